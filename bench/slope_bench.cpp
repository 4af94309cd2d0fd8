// Sloped floors against the flat floor they replace: ns per plane pixel (1e9 over the "planePixels"
// rate) of the floating-point drawer (r_fpgrouscan 1), the per-pixel inverse drawer (r_fpgrouscan 0) and
// the flat-plane walk, at 640x480 on one large room. Friendly: the camera looks steeply down at the
// floor near it (texels magnified, long columns). Unfriendly: the camera looks level, so half the frame
// is floor receding to the horizon (texels minified, scattered texture reads, short groups).
#include "bench/render_common.h"

#include "app/install.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 480;

enum Kind { FLAT, SLOPE_FLOAT, SLOPE_FIXED };

// Tile 0: walls and ceiling, colour 0. Tile 1: the floor, 64 x 64, colours 1..255.
std::string benchFolder() {
    static std::string folder;
    if (folder.empty()) {
        folder = benchMakeFolder("slope-bench");
        GenArt art;
        GenTile walls;
        walls.width = walls.height = 16;
        walls.pixels.assign(256, 0);
        art.tiles.push_back(walls);
        GenTile floor;
        floor.width = floor.height = 64;
        for (int x = 0; x < 64; x++)
            for (int y = 0; y < 64; y++)
                floor.pixels.push_back(uint8_t(1 + (x * 7 + y * 13) % 255));
        art.tiles.push_back(floor);
        genart_writeFile(folder + "/tiles000.art", art);
        genpal_writeFile(folder + "/palette.dat", genpal_default(32));
    }
    return folder;
}

void setUp(Kind kind) {
    GenMap map;
    genmap_addSector(map, {{-16384, -16384}, {16384, -16384}, {16384, 16384}, {-16384, 16384}}, 0, -262144);
    map.sectors[0].floorpicnum = 1;
    if (kind != FLAT) genmap_setSlopes(map, 0, 0, 256);
    benchLoadMap(benchFolder(), "slope.map", map);
    renderview_openFrame(kWidth, kHeight);
    r_fpgrouscan = kind == SLOPE_FIXED ? 0 : 1;
}

void drawFloor(benchmark::State& state, Kind kind, int horizon) {
    setUp(kind);
    // 256 units above the floor at the camera (the sloped floor is at its hinge height 32768 units
    // away, 16384 z units lower here). Angle 256: the view runs across the slope and along it at once.
    const int32_t z = getflorzofslope(0, 0, 0) - 4096;
    auto frame = [&] { renderview_draw(0, 0, z, 256 << 16, horizon << 16, 0); };
    frame();
    int64_t planePixels = 0;
    for (int k = 0; k < kWidth * kHeight; k++)
        planePixels += renderview_frame()[k] != 0;
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(renderview_frame()[0]);
    }
    state.counters["planePixels"] =
        benchmark::Counter(double(planePixels), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["share"] = double(planePixels) / (kWidth * kHeight);
    renderview_closeFrame();
}

// Friendly: looking down (horizon -60); unfriendly: level (horizon 100).
void BM_FlatFloor(benchmark::State& state) {
    drawFloor(state, FLAT, int(state.range(0)));
}
void BM_SlopedFloorFloat(benchmark::State& state) {
    drawFloor(state, SLOPE_FLOAT, int(state.range(0)));
}
void BM_SlopedFloorFixed(benchmark::State& state) {
    drawFloor(state, SLOPE_FIXED, int(state.range(0)));
}

} // namespace

BENCHMARK(BM_FlatFloor)->Arg(-60)->Arg(100);
BENCHMARK(BM_SlopedFloorFloat)->Arg(-60)->Arg(100);
BENCHMARK(BM_SlopedFloorFixed)->Arg(-60)->Arg(100);
