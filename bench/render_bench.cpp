// drawrooms in render mode 0 on the 4096-sector grid and on a 1024-sector generated city, at 640x480
// and 1920x1080, over 256 fixed poses each: time per frame pixel, against two peers at the same size:
// memset of the frame (the floor of any renderer) and a naive loop that textures every pixel from one
// 64x64 tile through one shade row (the work a renderer without overdraw or set-up cannot beat by
// much). Compare the "pixels" rates (frame pixels per second) of the three at the same size.
#include "bench/render_common.h"

#include "app/install.h"
#include "engine/map/mapdata.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Frame pixels per second; 1e9 over it is the time per pixel in ns.
void countPixels(benchmark::State& state, int width, int height) {
    state.counters["pixels"] =
        benchmark::Counter(double(width) * height, benchmark::Counter::kIsIterationInvariantRate);
}

struct Pose {
    int32_t x, y, z, angleQ16, horizonQ16;
    int16_t sector;
};

std::string benchFolder() {
    static std::string folder;
    if (folder.empty()) {
        folder = benchMakeFolder("render-bench");
        GenArt art = benchPatternArt();
        genart_writeFile(folder + "/tiles000.art", art);
        genpal_writeFile(folder + "/palette.dat", genpal_default(32));
    }
    return folder;
}

GenMap gridMap() {
    GenMap map = genmap_grid(4096, 1024);
    for (size_t s = 0; s < map.sectors.size(); s++)
        map.sectors[s].floorz = -int32_t(s % 5) * 512;
    return map;
}

struct Scene {
    std::vector<Pose> poses;
    bool loaded = false;
};

// Loads the map (once per run of a benchmark) and makes 256 poses on its street or floor level.
void loadScene(const GenMap& map, bool streetsOnly, Scene& scene, int width, int height) {
    benchLoadMap(benchFolder(), "scene.map", map);
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = int16_t(w % 16);
    renderview_openFrame(width, height);
    scene.poses.clear();
    std::mt19937 rng(99);
    while (scene.poses.size() < 256) {
        const int sector = int(rng() % uint32_t(numsectors));
        if (streetsOnly && sectors[sector].floorz != 0) continue;
        const wall& corner = walls[sectors[sector].wallptr];
        const int32_t px = corner.x + 64 + int32_t(rng() % 896), py = corner.y + 64 + int32_t(rng() % 896);
        const int32_t pz = sectors[sector].floorz - 6144;
        scene.poses.push_back({px, py, pz, int32_t(rng() % (2048u << 16)),
                               (90 << 16) + int32_t(rng() % (20u << 16)), int16_t(sector)});
    }
}

void drawScene(benchmark::State& state, const GenMap& map, bool streetsOnly) {
    const int width = int(state.range(0)), height = int(state.range(1));
    Scene scene;
    loadScene(map, streetsOnly, scene, width, height);
    // One pass over the poses first: the tiles come into the cache outside the measurement.
    for (const Pose& p : scene.poses)
        renderview_draw(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
    size_t i = 0;
    for (auto _ : state) {
        const Pose& p = scene.poses[i++ % scene.poses.size()];
        renderview_draw(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
        benchmark::DoNotOptimize(renderview_frame()[0]);
    }
    countPixels(state, width, height);
    renderview_closeFrame();
}

void BM_DrawroomsGrid4096(benchmark::State& state) {
    static const GenMap map = gridMap();
    drawScene(state, map, false);
}

void BM_DrawroomsCity1024(benchmark::State& state) {
    static const GenMap map = benchCityMap();
    drawScene(state, map, true);
}

void BM_MemsetFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    std::vector<uint8_t> frame(size_t(width) * height);
    uint8_t value = 0;
    for (auto _ : state) {
        std::memset(frame.data(), value++, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    countPixels(state, width, height);
}

void BM_NaiveTexturedFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    std::vector<uint8_t> frame(size_t(width) * height);
    const GenTile tile = genart_patternTile(64, 64, 7);
    std::vector<uint8_t> shade(256);
    for (int c = 0; c < 256; c++)
        shade[c] = uint8_t(255 - c);
    int offset = 0;
    for (auto _ : state) {
        for (int y = 0; y < height; y++) {
            uint8_t* row = frame.data() + size_t(y) * width;
            const int v = (y + offset) & 63;
            for (int x = 0; x < width; x++)
                row[x] = shade[tile.pixels[(((x + offset) & 63) << 6) | v]];
        }
        offset++;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    countPixels(state, width, height);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})
        ->Args({1920, 1080})
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

// Each repetition draws every pose twice.
BENCHMARK(BM_DrawroomsGrid4096)->Apply(sizes)->Iterations(512);
BENCHMARK(BM_DrawroomsCity1024)->Apply(sizes)->Iterations(512);
BENCHMARK(BM_MemsetFrame)->Apply(sizes);
BENCHMARK(BM_NaiveTexturedFrame)->Apply(sizes);

} // namespace
