// Prism's frame against the software renderer's (run under an X server, e.g.
// xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/prism_scene_bench; medians of 3 runs). The same
// maps and 256 poses as render_bench: the 4096-sector grid and the 1024-sector city, at 640x480 and
// 1920x1080, plus the unfriendly cases: a map whose view fills the 8191 scan entries (thousands of tiny
// sectors) and a grid whose every floor and ceiling is sloped.
// Prism's frame is prism_drawrooms and glFinish; the software renderer's is the drawing into its 8-bit
// buffer alone. The counters: "polygons" (per frame: the triangle fans the stream buffer took), "draws"
// (per frame: glDrawArrays and glDrawElements; batching makes them fewer than the polygons),
// "calls/polygon" (GL calls reaching `gl` per polygon, counted by the layer of render_common.h round
// every entry) and "fragments/pixel" (samples written per window pixel, over the first 64 poses: how
// many times a pixel is shaded).
// The "Shown" cases time the frame a user sees in a GL window, on both sides: the software renderer's
// frame also goes through the 8-bit GL surface (index texture upload and the palette pass over the
// window, as the program shows it), and both sides swap the window's buffers and wait with glFinish.
// The copy of the software frame into the surface's buffer is not timed: the program draws into that
// buffer directly.

#define GL_GLEXT_PROTOTYPES 1
#include "bench/render_common.h"

#include "engine/art/palette_display.h"
#include "engine/gl/glframe.h"
#include "engine/gl/glapi.h"
#include "engine/map/mapdata.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_stream.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_view.h"

#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string folder() {
    static std::string f;
    if (f.empty()) {
        f = benchMakeFolder("prism-scene-bench");
        genart_writeFile(f + "/tiles000.art", benchPatternArt());
        genpal_writeFile(f + "/palette.dat", genpal_default(32));
    }
    return f;
}

enum MapKind { GRID, CITY, TINY, SLOPES };

GenMap makeMap(MapKind kind) {
    if (kind == CITY) return benchCityMap();
    GenMap map = genmap_grid(4096, kind == TINY ? 64 : 1024);
    for (size_t s = 0; s < map.sectors.size(); s++) {
        map.sectors[s].floorz = -int32_t(s % 5) * (kind == TINY ? 32 : 512);
        if (kind == SLOPES) {
            map.sectors[s].floorstat |= 2;
            map.sectors[s].floorheinum = int16_t(256 + (s * 97) % 1024);
            map.sectors[s].ceilingstat |= 2;
            map.sectors[s].ceilingheinum = int16_t(-256 - int(s * 61) % 1024);
        }
    }
    return map;
}

std::vector<BenchPose> loadScene(MapKind kind, int width, int height) {
    benchLoadMap(folder(), "scene.map", makeMap(kind));
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = int16_t(w % 16);
    renderview_openFrame(width, height);
    std::vector<BenchPose> poses;
    std::mt19937 rng(99);
    const int32_t cell = kind == TINY ? 64 : 1024;
    while (poses.size() < 256) {
        const int sector = int(rng() % uint32_t(numsectors));
        if (kind == CITY && sectors[sector].floorz != 0) continue;
        const wall& corner = walls[sectors[sector].wallptr];
        const int32_t margin = cell / 16;
        const int32_t px = corner.x + margin + int32_t(rng() % uint32_t(cell - 2 * margin));
        const int32_t py = corner.y + margin + int32_t(rng() % uint32_t(cell - 2 * margin));
        poses.push_back({px, py, sectors[sector].floorz - (kind == TINY ? 512 : 6144),
                         int32_t(rng() % (2048u << 16)), (90 << 16) + int32_t(rng() % (20u << 16)),
                         int16_t(sector)});
    }
    return poses;
}

// Samples written per window pixel over the first 64 poses (a GL_SAMPLES_PASSED query round each).
template <typename Draw>
double fragmentsPerPixel(const std::vector<BenchPose>& poses, Draw draw, int pixels) {
    GLuint query = 0;
    glGenQueries(1, &query);
    double total = 0;
    const size_t count = poses.size() < 64 ? poses.size() : 64;
    for (size_t k = 0; k < count; k++) {
        glBeginQuery(GL_SAMPLES_PASSED, query);
        draw(poses[k]);
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        total += samples;
    }
    glDeleteQueries(1, &query);
    return count ? total / double(count) / pixels : 0;
}

void frames(benchmark::State& state, MapKind kind, bool prism, bool shown = false) {
    const int width = int(state.range(0)), height = int(state.range(1));
    if ((prism || shown) && !benchOpenGlWindow(width, height)) return state.SkipWithError("no GL context");
    const std::vector<BenchPose> poses = loadScene(kind, width, height);
    if (prism) {
        currentRendmode = 3;
        bpp = 32;
        r_texfilter = 0;
        palette_setCurrent(0, 0, 0);
        prism_resetUniformCache();
        prism_setupGL();
    } else if (shown) {
        palette_setCurrent(0, 0, 0);
        glframe_create(width, height);
    }
    auto present = [&] {
        SDL_GL_SwapWindow(benchGlWindow());
        glFinish();
    };
    bool timing = false;
    auto drawOne = [&](const BenchPose& p) {
        if (prism) {
            drawrooms(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
            if (shown)
                present();
            else
                glFinish();
        } else {
            renderview_draw(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
            if (!shown) return;
            if (timing) state.PauseTiming();
            memcpy(glFrame.buffer, renderview_frame(), size_t(width) * size_t(height));
            if (timing) state.ResumeTiming();
            glframe_blit();
            present();
        }
    };
    // One pass first: textures and tiles are made outside the measurement.
    for (const BenchPose& p : poses)
        drawOne(p);
    if (prism && !shown) {
        state.counters["fragments/pixel"] = fragmentsPerPixel(
            poses, [&](const BenchPose& p) { drawOne(p); }, width * height);
    }
    if (prism) benchCountGlCalls();
    const int64_t fansBefore = streamBuffer.fansTaken;
    size_t i = 0;
    timing = true;
    for (auto _ : state)
        drawOne(poses[i++ % poses.size()]);
    if (prism) {
        const int64_t polygons = streamBuffer.fansTaken - fansBefore;
        state.counters["polygons"] = double(polygons) / double(state.iterations());
        state.counters["draws"] = double(benchGlCounts.draws) / double(state.iterations());
        state.counters["calls/polygon"] = polygons ? double(benchGlCounts.calls) / double(polygons) : 0;
        benchStopCountingGl();
        bpp = 8;
        currentRendmode = 0;
    } else if (shown) {
        glframe_destroy();
    }
    renderview_closeFrame();
}

void BM_SoftwareGrid(benchmark::State& state) {
    frames(state, GRID, false);
}
void BM_PrismGrid(benchmark::State& state) {
    frames(state, GRID, true);
}
void BM_SoftwareCity(benchmark::State& state) {
    frames(state, CITY, false);
}
void BM_PrismCity(benchmark::State& state) {
    frames(state, CITY, true);
}
void BM_SoftwareTinySectors(benchmark::State& state) {
    frames(state, TINY, false);
}
void BM_PrismTinySectors(benchmark::State& state) {
    frames(state, TINY, true);
}
void BM_SoftwareSlopes(benchmark::State& state) {
    frames(state, SLOPES, false);
}
void BM_PrismSlopes(benchmark::State& state) {
    frames(state, SLOPES, true);
}

void BM_SoftwareGridShown(benchmark::State& state) {
    frames(state, GRID, false, true);
}
void BM_PrismGridShown(benchmark::State& state) {
    frames(state, GRID, true, true);
}
void BM_SoftwareCityShown(benchmark::State& state) {
    frames(state, CITY, false, true);
}
void BM_PrismCityShown(benchmark::State& state) {
    frames(state, CITY, true, true);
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
BENCHMARK(BM_SoftwareCity)->Apply(sizes);
BENCHMARK(BM_PrismCity)->Apply(sizes);
BENCHMARK(BM_SoftwareTinySectors)->Apply(sizes);
BENCHMARK(BM_PrismTinySectors)->Apply(sizes);
BENCHMARK(BM_SoftwareSlopes)->Apply(sizes);
BENCHMARK(BM_PrismSlopes)->Apply(sizes);
BENCHMARK(BM_SoftwareGridShown)->Apply(sizes);
BENCHMARK(BM_PrismGridShown)->Apply(sizes);
BENCHMARK(BM_SoftwareCityShown)->Apply(sizes);
BENCHMARK(BM_PrismCityShown)->Apply(sizes);

} // namespace
