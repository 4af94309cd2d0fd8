// Luster's frame of the grid map against the software renderer's and Prism's (run under an X server,
// e.g. xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/luster_scene_bench; medians of 3 runs; note
// the machine's load beside the numbers). The 4096-sector grid of render_bench and prism_scene_bench,
// 256 poses at 640x480 and 1920x1080, textured, no lights.
// A software frame is renderview_draw (the opaque world); Prism's is drawrooms and glFinish; Luster's is
// drawrooms, drawmasked and glFinish, as the render tool draws it (the grid has no masked walls).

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

#include <random>
#include <string>
#include <vector>

namespace {

struct Pose {
    int32_t x, y, z, angleQ16, horizonQ16;
    int16_t sector;
};

std::string folder() {
    static std::string f;
    if (f.empty()) {
        f = benchMakeFolder("luster-scene-bench");
        genart_writeFile(f + "/tiles000.art", benchPatternArt());
        genpal_writeFile(f + "/palette.dat", genpal_default(32));
    }
    return f;
}

bool openWindow(int width, int height) {
    static SDL_Window* window = nullptr;
    static SDL_GLContext context = nullptr;
    if (context) {
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        context = nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window =
        SDL_CreateWindow("luster scene bench", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    return true;
}

std::vector<Pose> loadGrid(int width, int height) {
    GenMap map = genmap_grid(4096, 1024);
    for (size_t s = 0; s < map.sectors.size(); s++)
        map.sectors[s].floorz = -int32_t(s % 5) * 512;
    benchLoadMap(folder(), "grid.map", map);
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = int16_t(w % 16);
    renderview_openFrame(width, height);
    std::vector<Pose> poses;
    std::mt19937 rng(99);
    while (poses.size() < 256) {
        const int sector = int(rng() % uint32_t(numsectors));
        const wall& corner = walls[sectors[sector].wallptr];
        const int32_t px = corner.x + 64 + int32_t(rng() % 896u);
        const int32_t py = corner.y + 64 + int32_t(rng() % 896u);
        poses.push_back({px, py, sectors[sector].floorz - 6144, int32_t(rng() % (2048u << 16)),
                         (90 << 16) + int32_t(rng() % (20u << 16)), int16_t(sector)});
    }
    return poses;
}

// mode: 0 the software renderer, 3 Prism, 4 Luster.
void frames(benchmark::State& state, int mode) {
    const int width = int(state.range(0)), height = int(state.range(1));
    if (mode != 0 && !openWindow(width, height)) return state.SkipWithError("no GL context");
    const std::vector<Pose> poses = loadGrid(width, height);
    if (mode != 0) {
        // Leaves no texture cache files behind in the folder the program runs in.
        r_texcache = 0;
        r_texfilter = 0;
        currentRendmode = mode;
        bpp = 32;
        palette_setCurrent(0, 0, 0);
        prism_resetUniformCache();
        prism_setupGL();
        if (mode == 4 && (!lusterCalls.startup || !lusterCalls.startup())) {
            bpp = 8;
            currentRendmode = 0;
            return state.SkipWithError("Luster did not start");
        }
    }
    auto drawOne = [&](const Pose& p) {
        if (mode == 0) {
            renderview_draw(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
            return;
        }
        drawrooms(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
        if (mode == 4) drawmasked();
        glFinish();
    };
    // One pass first: textures and tiles are made outside the measurement.
    for (const Pose& p : poses)
        drawOne(p);
    size_t i = 0;
    for (auto _ : state)
        drawOne(poses[i++ % poses.size()]);
    if (mode == 4 && lusterCalls.shutdown) lusterCalls.shutdown();
    bpp = 8;
    currentRendmode = 0;
    renderview_closeFrame();
}

void BM_SoftwareGrid(benchmark::State& state) {
    frames(state, 0);
}
void BM_PrismGrid(benchmark::State& state) {
    frames(state, 3);
}
void BM_LusterGrid(benchmark::State& state) {
    frames(state, 4);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})
        ->Args({1920, 1080})
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Iterations(256);
}

BENCHMARK(BM_SoftwareGrid)->Apply(sizes);
BENCHMARK(BM_PrismGrid)->Apply(sizes);
BENCHMARK(BM_LusterGrid)->Apply(sizes);

} // namespace
