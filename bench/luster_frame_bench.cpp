// The lit renderer's whole frame with dynamic lights in a real GL context (run under an X server, e.g.
// xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/luster_frame_bench; medians of 3 runs with
// --benchmark_repetitions=3; note the machine's load beside the numbers). The square room with a
// pillar, 640x480, the camera in a corner looking across it:
// - 0, 1, 8 and 31 point lights in the room (each reaching every wall), against the same frame without
//   lights and against Prism's frame of the pose (counters ours_ms, nolights_ms, prism_ms, ratio_nolights,
//   ratio_prism, and level_gain, the mean colour level the lights add to the frame);
// - 5 shadow-casting spot lights with r_pr_shadowdetail 4 (2048x2048 maps) and 5 (4096x4096), against
//   the same lights with r_pr_shadows 0 (ours_ms, peer_ms, ratio).
// A frame is two frames' work as the render tool does it: drawrooms, drawmasked and glFinish.

#define GL_GLEXT_PROTOTYPES 1
#include "bench/render_common.h"

#include "engine/art/palette_display.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/lights.h"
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
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

bool openWindow() {
    static bool tried = false, ok = false;
    if (tried) return ok;
    tried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window =
        SDL_CreateWindow("luster frame bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    ok = true;
    return ok;
}

void loadRoom() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const std::string folder = benchMakeFolder("luster-frame-bench");
    genart_writeFile(folder + "/tiles000.art", benchPatternArt());
    genpal_writeFile(folder + "/palette.dat", genpal_default(32));
    GenMap map = genmap_sectorWithHole();
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].picnum = int16_t(w % 16);
    benchLoadMap(folder, "room.map", map);
    renderview_openFrame(kWidth, kHeight);
}

// From the corner (-1900, -1900) looking across the room towards the opposite corner.
void drawFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawrooms(-1900, -1900, -8192, 256 << 16, 100 << 16, 0);
    drawmasked();
    glFinish();
}

double msPerFrame(int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        drawFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           frames;
}

// Mean of the frame's colour channels (0..255): shows that the lights reached the frame.
double meanLevel() {
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    double sum = 0;
    for (size_t i = 0; i < rgba.size(); i++)
        if (i % 4 != 3) sum += rgba[i];
    return sum / (double(kWidth) * kHeight * 3);
}

bool enter(int mode) {
    // Leaves no texture cache files behind in the folder the program runs in.
    r_texcache = 0;
    currentRendmode = mode;
    bpp = 32;
    palette_setCurrent(0, 0, 0);
    prism_setupGL();
    if (mode == 4 && (!lusterCalls.startup || !lusterCalls.startup())) return false;
    return true;
}

void leave(int mode) {
    if (mode == 4 && lusterCalls.shutdown) lusterCalls.shutdown();
    bpp = 8;
    currentRendmode = 0;
}

light roomLight(int i, bool spot) {
    light l = {};
    l.sector = 0;
    // Around the pillar on a ring of radius 1,400, not inside it.
    const int32_t xs[8] = {1400, 990, 0, -990, -1400, -990, 0, 990};
    const int32_t ys[8] = {0, 990, 1400, 990, 0, -990, -1400, -990};
    l.x = xs[i % 8] + (i / 8) * 50;
    l.y = ys[i % 8] + (i / 8) * 50;
    l.z = -8192;
    l.range = spot ? 8192 : 4096;
    l.r = l.g = l.b = 200;
    l.horiz = 100;
    l.priority = 0;
    if (spot) {
        l.radius = 200;
        l.faderadius = 100;
        l.angle = int16_t((i * 409) & 2047);
        l.publicFlags = LIGHT_PUBLIC_SHADOW;
    }
    return l;
}

void BM_LusterFrameWithPointLights(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    loadRoom();
    const int count = int(state.range(0));
    r_pr_maxlightpriority = 6;
    double prism = 0;
    if (!enter(3)) return state.SkipWithError("Prism cannot start");
    msPerFrame(3);
    prism = msPerFrame(20);
    leave(3);
    if (!enter(4)) return state.SkipWithError("the lit renderer cannot start on this driver");
    msPerFrame(3);
    const double none = msPerFrame(20);
    const double darkLevel = meanLevel();
    for (int i = 0; i < count; i++)
        luster_insertLight(roomLight(i, false));
    msPerFrame(3);
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drawFrame();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ours += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    ours /= double(state.iterations());
    state.counters["level"] = darkLevel;
    state.counters["level_gain"] = meanLevel() - darkLevel;
    leave(4);
    state.counters["ours_ms"] = ours;
    state.counters["nolights_ms"] = none;
    state.counters["prism_ms"] = prism;
    state.counters["ratio_nolights"] = none > 0 ? ours / none : 0;
    state.counters["ratio_prism"] = prism > 0 ? ours / prism : 0;
}
BENCHMARK(BM_LusterFrameWithPointLights)
    ->Arg(0)
    ->Arg(1)
    ->Arg(8)
    ->Arg(31)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

void BM_LusterShadowMaps(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    loadRoom();
    r_pr_maxlightpriority = 6;
    r_pr_shadowdetail = int32_t(state.range(0));
    r_pr_shadowcount = 5;
    if (!enter(4)) return state.SkipWithError("the lit renderer cannot start on this driver");
    for (int i = 0; i < 5; i++)
        luster_insertLight(roomLight(i, true));
    r_pr_shadows = 0;
    msPerFrame(3);
    const double peer = msPerFrame(10);
    r_pr_shadows = 1;
    msPerFrame(3);
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drawFrame();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ours += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    ours /= double(state.iterations());
    leave(4);
    state.counters["ours_ms"] = ours;
    state.counters["peer_ms"] = peer;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_LusterShadowMaps)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace
