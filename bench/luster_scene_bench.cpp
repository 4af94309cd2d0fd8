// Luster's frame (render mode 4) against Prism's (mode 3) and the software renderer's (mode 0) on the same
// frames, at 640x480 and 1920x1080. Run under an X server with at most two rendering threads, e.g.
//   LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/luster_scene_bench
// (three repetitions, medians reported; note the machine's load beside the numbers).
//
// Scenes, all with the demo's textures and palette (build/demo, made by the demo data target):
// - Demo: the seven demo views of tools/demo/views.txt on the demo map.
// - Grid: genmap_grid of 1000 sectors, floors at five heights; 64 poses.
// - City: the 1024-sector city of prism_scene_bench (streets between raised blocks); 64 poses.
// And the cases unfriendly to Luster:
// - QueryGrid: a 32 x 32 grid whose every cell has a pillar, so every sector has a one-sided wall and
//   every opening it passes is tested with an occlusion query whose result is waited for.
// - Maximal, MaximalBuckets: genmap_maximal (4096 sectors in one flat open grid, 16384 sprites) from
//   inside, with r_pr_buckets 0 and 1 (buckets: every plane is drawn twice, batched and then direct);
//   8 poses.
// - Mirrors: a room with ten one-way mirror walls (over-picture 560) in view; the other modes draw them
//   as plain one-way walls, so their frames are the cost of the room alone.
// - Outside: genmap_maximal from beyond its edge, outside every sector: Luster's external view draws
//   every sector and wall. The software renderer draws nothing from there and Prism only what it reaches
//   from the sector it is given, so their numbers are no like-for-like comparison.
//
// A frame: software renderview_drawView (the storeys, drawrooms, drawmasked into the 8-bit frame in
// memory); Prism clear, yaxPrepareDraw, drawrooms, yaxDrawRooms, drawmasked and glFinish; Luster clear,
// drawrooms, drawmasked and glFinish (as the render tool draws them). Times are wall-clock (the GL work
// runs on the driver's threads). Counters of the GL modes, per frame: glCalls (every call through the
// `gl` table), draws (drawArrays and drawElements) and queryWaits (occlusion query results read).

#define GL_GLEXT_PROTOTYPES 1
#include "bench/render_common.h"

#include "engine/art/palette_display.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string kDemo = OSTRAVEL_DEMO_DIR;

enum Scene { DEMO, GRID, CITY, QUERY_GRID, MAXIMAL, MIRRORS, OUTSIDE };

std::string folder() {
    static std::string f;
    if (f.empty()) f = benchMakeFolder("luster-scene-bench");
    return f;
}

// Walls in the demo's wall textures (bricks to flagstones), floors of planks, ceilings of panels.
void paint(GenMap& map) {
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].picnum = int16_t(w % 7);
    for (GenSector& s : map.sectors) {
        s.floorpicnum = 1;
        s.ceilingpicnum = 4;
    }
}

// A columns x rows grid of 1024-unit cells, each with a 128-unit square pillar at its centre (one-sided
// walls), neighbours joined through their shared wall, floors at five heights.
GenMap pillarGrid(int columns, int rows) {
    GenMap map;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const int32_t x = c * 1024, y = r * 1024;
            const int s = genmap_addSector(map, {{x, y}, {x + 1024, y}, {x + 1024, y + 1024}, {x, y + 1024}},
                                           -int32_t((r * columns + c) % 5) * 512);
            genmap_addLoop(map, s,
                           {{x + 448, y + 448}, {x + 576, y + 448}, {x + 576, y + 576}, {x + 448, y + 576}});
        }
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            if (c + 1 < columns) genmap_joinSectors(map, r * columns + c, r * columns + c + 1);
            if (r + 1 < rows) genmap_joinSectors(map, r * columns + c, (r + 1) * columns + c);
        }
    return map;
}

// A room of 8192 units square with ten alcoves off its wall at y = 0; the room's side of each alcove's
// opening is a one-way wall with over-picture 560, a mirror.
GenMap mirrorRoom() {
    GenMap map;
    std::vector<GenPoint> outline{{0, 0}};
    for (int k = 0; k < 10; k++)
        outline.insert(outline.end(), {{150 + k * 800, 0}, {750 + k * 800, 0}});
    outline.insert(outline.end(), {{8192, 0}, {8192, 8192}, {0, 8192}});
    const int room = genmap_addSector(map, outline, 0, -16384);
    for (int k = 0; k < 10; k++) {
        const int32_t x1 = 150 + k * 800, x2 = 750 + k * 800;
        const int alcove = genmap_addSector(map, {{x1, -512}, {x2, -512}, {x2, 0}, {x1, 0}}, 0, -16384);
        genmap_joinSectors(map, room, alcove);
        for (GenWall& w : map.walls)
            if (w.nextsector == alcove) {
                w.cstat |= 0x20;
                w.overpicnum = 560;
            }
    }
    return map;
}

// Loads the map (written into the bench folder) with the demo's art.
void loadGenerated(const GenMap& map) {
    GenMap painted = map;
    paint(painted);
    benchLoadMap(folder(), "scene.map", painted, kDemo);
}

// Random poses standing in the sectors `allowed` accepts, 6144 above the floor, horizons 90..110.
template <typename Allowed> std::vector<BenchPose> randomPoses(int count, int32_t cell, Allowed allowed) {
    std::vector<BenchPose> poses;
    std::mt19937 rng(99);
    while (int(poses.size()) < count) {
        const int s = int(rng() % uint32_t(numsectors));
        if (!allowed(s)) continue;
        const wall& corner = walls[sectors[s].wallptr];
        const int32_t margin = cell / 16;
        int32_t x = corner.x + margin + int32_t(rng() % uint32_t(cell - 2 * margin));
        int32_t y = corner.y + margin + int32_t(rng() % uint32_t(cell - 2 * margin));
        int16_t sector = int16_t(s);
        updatesector(x, y, &sector);
        if (sector != s) continue; // in a pillar
        poses.push_back({x, y, sectors[s].floorz - 6144, int32_t(rng() % (2048u << 16)),
                         (90 << 16) + int32_t(rng() % (20u << 16)), sector});
    }
    return poses;
}

std::vector<BenchPose> loadScene(Scene scene) {
    std::vector<BenchPose> poses;
    const auto any = [](int) { return true; };
    switch (scene) {
    case DEMO: {
        int32_t x, y, z;
        int16_t a, start;
        app_install();
        renderview_initEngine();
        renderview_loadArt(kDemo);
        renderview_loadMap(kDemo + "/demo.map", &x, &y, &z, &a, &start);
        std::FILE* views = std::fopen(OSTRAVEL_SOURCE_DIR "/tools/demo/views.txt", "r");
        char line[256];
        while (views && std::fgets(line, sizeof line, views)) {
            char name[64];
            int vx, vy, vz, angle, horizon;
            if (line[0] == '#' ||
                std::sscanf(line, "%63s %d %d %d %d %d", name, &vx, &vy, &vz, &angle, &horizon) != 6)
                continue;
            int16_t sector = start;
            updatesector(vx, vy, &sector);
            poses.push_back({vx, vy, vz, angle << 16, horizon << 16, sector});
        }
        if (views) std::fclose(views);
        return poses;
    }
    case GRID: {
        GenMap map = genmap_grid(1000, 1024);
        for (size_t s = 0; s < map.sectors.size(); s++)
            map.sectors[s].floorz = -int32_t(s % 5) * 512;
        loadGenerated(map);
        return randomPoses(64, 1024, any);
    }
    case CITY:
        loadGenerated(benchCityMap());
        return randomPoses(64, 1024, [](int s) { return sectors[s].floorz == 0; });
    case QUERY_GRID:
        loadGenerated(pillarGrid(32, 32));
        return randomPoses(64, 1024, any);
    case MAXIMAL:
        loadGenerated(genmap_maximal());
        return randomPoses(8, 1024, any);
    case MIRRORS: {
        loadGenerated(mirrorRoom());
        // Across the room from the mirrors, facing them (angle 1536: towards -y): all ten in view.
        for (int k = 0; k < 8; k++)
            poses.push_back(
                {3600 + 128 * k, 6400 + 64 * k, -8192, (1536 - 24 + 6 * k) << 16, (96 + k) << 16, 0});
        return poses;
    }
    case OUTSIDE:
        loadGenerated(genmap_maximal());
        // Beyond the grid's west edge, above its ceilings, looking east and down over it.
        for (int k = 0; k < 8; k++)
            poses.push_back({-8192, 4096 + 8192 * k, -65536, (0 + 24 * (k - 4)) << 16, 140 << 16, 0});
        return poses;
    }
    return poses;
}

void drawFrame(int mode, const BenchPose& p) {
    if (mode == 0) {
        renderview_drawView(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Luster reaches the other storeys through the bunches itself.
    if (mode == 3) yaxPrepareDraw();
    drawrooms(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
    if (mode == 3) yaxDrawRooms(nullptr, p.sector, 0, 0);
    drawmasked();
    glFinish();
}

struct Case {
    const char* name;
    Scene scene;
    int mode; // 0 the software renderer, 3 Prism, 4 Luster
    bool buckets;
};

void frames(benchmark::State& state, const Case& c) {
    const int width = int(state.range(0)), height = int(state.range(1));
    if (c.mode != 0 && !benchOpenGlWindow(width, height)) return state.SkipWithError("no GL context");
    const std::vector<BenchPose> poses = loadScene(c.scene);
    if (poses.empty()) return state.SkipWithError("no poses (is the demo data built?)");
    renderview_openFrame(width, height);
    if (c.mode != 0) {
        // Leaves no texture cache files behind in the folder the program runs in.
        r_texcache = 0;
        r_texfilter = 0;
        r_pr_buckets = c.buckets ? 1 : 0; // read when Luster starts
        currentRendmode = c.mode;
        bpp = 32;
        palette_setCurrent(0, 0, 0);
        prism_resetUniformCache();
        prism_setupGL();
        if (c.mode == 4 && (!lusterCalls.startup || !lusterCalls.startup())) {
            bpp = 8;
            currentRendmode = 0;
            r_pr_buckets = 0;
            return state.SkipWithError("Luster did not start");
        }
    }
    // One pass first: geometry, textures and tiles are made outside the measurement.
    for (const BenchPose& p : poses)
        drawFrame(c.mode, p);
    if (c.mode != 0) benchCountGlCalls();
    size_t i = 0;
    for (auto _ : state)
        drawFrame(c.mode, poses[i++ % poses.size()]);
    if (c.mode != 0) {
        const double n = double(state.iterations());
        state.counters["glCalls"] = double(benchGlCounts.calls) / n;
        state.counters["draws"] = double(benchGlCounts.draws) / n;
        state.counters["queryWaits"] = double(benchGlCounts.queryWaits) / n;
        benchStopCountingGl();
        if (c.mode == 4 && lusterCalls.shutdown) lusterCalls.shutdown();
        bpp = 8;
        currentRendmode = 0;
        r_pr_buckets = 0;
    }
    renderview_closeFrame();
}

const Case kCases[] = {
    {"Software_Demo", DEMO, 0, false},
    {"Prism_Demo", DEMO, 3, false},
    {"Luster_Demo", DEMO, 4, false},
    {"Software_Grid1000", GRID, 0, false},
    {"Prism_Grid1000", GRID, 3, false},
    {"Luster_Grid1000", GRID, 4, false},
    {"Software_City", CITY, 0, false},
    {"Prism_City", CITY, 3, false},
    {"Luster_City", CITY, 4, false},
    {"Software_QueryGrid", QUERY_GRID, 0, false},
    {"Prism_QueryGrid", QUERY_GRID, 3, false},
    {"Luster_QueryGrid", QUERY_GRID, 4, false},
    {"Luster_QueryGridBuckets", QUERY_GRID, 4, true},
    {"Software_Maximal", MAXIMAL, 0, false},
    {"Prism_Maximal", MAXIMAL, 3, false},
    {"Luster_Maximal", MAXIMAL, 4, false},
    {"Luster_MaximalBuckets", MAXIMAL, 4, true},
    {"Software_Mirrors", MIRRORS, 0, false},
    {"Prism_Mirrors", MIRRORS, 3, false},
    {"Luster_Mirrors", MIRRORS, 4, false},
    {"Software_Outside", OUTSIDE, 0, false},
    {"Prism_Outside", OUTSIDE, 3, false},
    {"Luster_Outside", OUTSIDE, 4, false},
};

// Each case at both sizes, three repetitions of a pass over its poses (the demo's seven views four
// times, genmap_maximal's eight poses once).
[[maybe_unused]] const bool registered = [] {
    for (const Case& c : kCases) {
        const int iterations = c.scene == DEMO                            ? 28
                               : c.scene == MAXIMAL                       ? 8
                               : c.scene == MIRRORS || c.scene == OUTSIDE ? 16
                                                                          : 64;
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) { frames(state, c); })
            ->Args({640, 480})
            ->Args({1920, 1080})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Iterations(iterations);
    }
    return true;
}();

} // namespace
