// A frame of 256 sprites in the lit renderer (render mode 4) against the software renderer's frame of
// the same view, in a real GL context (run under an X server, e.g.
// xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/luster_sprites_bench --benchmark_repetitions=3;
// take the medians of the 3 runs and note the machine's load beside them). The square room with a
// pillar, 640x480, the camera in a corner looking across it at 256 sprites standing on the floor
// (one in four a wall sprite, one in eight a floor sprite, the rest facing sprites), no lights.
// Counters: ours_ms (mode 4, drawrooms, drawmasked and glFinish), software_ms (mode 0, drawrooms and
// drawmasked into the frame in memory), ratio (ours / software), and the same two frames with the
// sprites hidden (ours_empty_ms, software_empty_ms) so the sprites' own share shows.

#define GL_GLEXT_PROTOTYPES 1
#include "bench/render_common.h"

#include "engine/art/palette_display.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"

#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 480, kSprites = 256;

bool openWindow() {
    static bool tried = false, ok = false;
    if (tried) return ok;
    tried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow("luster sprites bench", 0, 0, kWidth, kHeight,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    ok = true;
    return ok;
}

// The room with 256 sprites scattered over its floor outside the pillar, seeded so every run sees the
// same frame.
void loadRoom() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const std::string folder = benchMakeFolder("luster-sprites-bench");
    genart_writeFile(folder + "/tiles000.art", benchPatternArt());
    genpal_writeFile(folder + "/palette.dat", genpal_default(32));
    GenMap map = genmap_sectorWithHole();
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].picnum = int16_t(w % 16);
    std::mt19937 rng(256);
    while (map.sprites.size() < size_t(kSprites)) {
        const int32_t x = -1900 + int32_t(rng() % 3800), y = -1900 + int32_t(rng() % 3800);
        if (x > -640 && x < 640 && y > -640 && y < 640) continue; // not in or against the pillar
        const int k = int(map.sprites.size());
        const int i = genmap_addSprite(map, 0, x, y, map.sectors[0].floorz, int16_t(k % 16));
        map.sprites[size_t(i)].xrepeat = map.sprites[size_t(i)].yrepeat = uint8_t(16 + rng() % 48);
        map.sprites[size_t(i)].ang = int16_t(rng() % 2048);
        if (k % 4 == 0)
            map.sprites[size_t(i)].cstat = 0x10;
        else if (k % 8 == 1)
            map.sprites[size_t(i)].cstat = 0x20;
    }
    benchLoadMap(folder, "sprites.map", map);
    renderview_openFrame(kWidth, kHeight);
}

void drawFrame(int mode) {
    if (mode == 4) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawrooms(-1900, -1900, -8192, 256 << 16, 100 << 16, 0);
    drawmasked();
    if (mode == 4) glFinish();
}

double msPerFrame(int mode, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        drawFrame(mode);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           frames;
}

bool enter(int mode) {
    // Leaves no texture cache files behind in the folder the program runs in.
    r_texcache = 0;
    currentRendmode = mode;
    if (mode == 0) return true;
    bpp = 32;
    palette_setCurrent(0, 0, 0);
    prism_setupGL();
    return lusterCalls.startup && lusterCalls.startup();
}

void leave(int mode) {
    if (mode == 4 && lusterCalls.shutdown) lusterCalls.shutdown();
    bpp = 8;
    currentRendmode = 0;
}

// Hides or shows every sprite (cstat bit 0x8000) so the empty room can be timed on the same map.
void showSprites(bool show) {
    for (int i = 0; i < kSprites; i++)
        sprites[i].cstat = uint16_t(show ? sprites[i].cstat & ~0x8000 : sprites[i].cstat | 0x8000);
}

void BM_LusterFrameWith256Sprites(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    loadRoom();
    enter(0);
    showSprites(false);
    msPerFrame(0, 3);
    const double softwareEmpty = msPerFrame(0, 20);
    showSprites(true);
    msPerFrame(0, 3);
    const double software = msPerFrame(0, 20);
    leave(0);
    if (!enter(4)) return state.SkipWithError("the lit renderer cannot start on this driver");
    showSprites(false);
    msPerFrame(4, 3);
    const double oursEmpty = msPerFrame(4, 20);
    showSprites(true);
    msPerFrame(4, 3);
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drawFrame(4);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ours += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    ours /= double(state.iterations());
    leave(4);
    state.counters["ours_ms"] = ours;
    state.counters["software_ms"] = software;
    state.counters["ratio"] = software > 0 ? ours / software : 0;
    state.counters["ours_empty_ms"] = oursEmpty;
    state.counters["software_empty_ms"] = softwareEmpty;
}
BENCHMARK(BM_LusterFrameWith256Sprites)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace
