// A frame of a 4-storey room-over-room shaft (the collect pass, one pass per storey seen, the camera
// pass) against its peer: the same four storeys as four separate maps, each drawn alone from the same
// place in its storey (four ordinary frames). At 640x480, level (friendly: little of the frame is seen
// through the openings) and tilted up (unfriendly: most of it is, through every storey). Compare the
// median time per frame of BM_StackedShaft with that of BM_SeparateStoreys at the same view.
#include "bench/render_common.h"

#include "app/install.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_view.h"
#include "engine/map/mapdata.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int STOREYS = 4, WIDTH = 640, HEIGHT = 480;
constexpr int32_t STOREY_HEIGHT = 2048, APART = 16384;

std::string benchFolder() {
    static std::string folder;
    if (folder.empty()) {
        folder = benchMakeFolder("ror-bench");
        GenArt art = benchPatternArt();
        // Tile 13 has no size: a bunch's hidden near side draws nothing.
        art.tiles[13] = GenTile{};
        genart_writeFile(folder + "/tiles000.art", art);
        genpal_writeFile(folder + "/palette.dat", genpal_default(32));
    }
    return folder;
}

// The storeys of the shaft side by side, APART units from each other, each at its own height and
// joined to nothing: storey k is sectors 2k (ring) and 2k + 1 (opening).
GenMap separateStoreys() {
    GenMap map;
    for (int k = 0; k < STOREYS; k++) {
        const int32_t ox = k * APART;
        const int32_t floorz = -k * STOREY_HEIGHT, ceilingz = -(k + 1) * STOREY_HEIGHT;
        const int ring = genmap_addSector(
            map, {{ox - 2048, -2048}, {ox + 2048, -2048}, {ox + 2048, 2048}, {ox - 2048, 2048}}, floorz,
            ceilingz);
        genmap_addLoop(map, ring,
                       {{ox - 1024, -1024}, {ox + 1024, -1024}, {ox + 1024, 1024}, {ox - 1024, 1024}});
        const int opening = genmap_addSector(
            map, {{ox - 1024, -1024}, {ox + 1024, -1024}, {ox + 1024, 1024}, {ox - 1024, 1024}}, floorz,
            ceilingz);
        genmap_joinSectors(map, ring, opening);
    }
    return map;
}

void loadMap(const GenMap& map) {
    benchLoadMap(benchFolder(), "scene.map", map);
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = int16_t(1 + w % 12);
    for (int s2 = 0; s2 < numsectors; s2++) {
        sectors[s2].ceilingpicnum = int16_t(1 + (s2 * 5) % 12);
        sectors[s2].floorpicnum = int16_t(1 + (s2 * 7) % 12);
    }
    renderview_openFrame(WIDTH, HEIGHT);
}

// The camera in the lowest storey's opening, 1024 above its floor, turning a little per frame.
int32_t angleOf(int frame) {
    return (frame * 37 % 2048) << 16;
}

void BM_StackedShaft(benchmark::State& state) {
    const int horizon = int(state.range(0));
    loadMap(genmap_stackedStoreys(STOREYS));
    int frame = 0;
    for (auto _ : state) {
        yaxPrepareDraw();
        drawrooms(0, 0, -1024, angleOf(frame), horizon << 16, 1);
        yaxDrawRooms(nullptr, 1, 0, 0);
        frame++;
        benchmark::DoNotOptimize(renderview_frame()[0]);
    }
    renderview_closeFrame();
}

void BM_SeparateStoreys(benchmark::State& state) {
    const int horizon = int(state.range(0));
    loadMap(separateStoreys());
    int frame = 0;
    for (auto _ : state) {
        for (int k = 0; k < STOREYS; k++)
            renderview_draw(k * APART, 0, -k * STOREY_HEIGHT - 1024, angleOf(frame), horizon << 16,
                            int16_t(2 * k + 1));
        frame++;
        benchmark::DoNotOptimize(renderview_frame()[0]);
    }
    renderview_closeFrame();
}

void views(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(250)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_StackedShaft)->Apply(views)->Iterations(200);
BENCHMARK(BM_SeparateStoreys)->Apply(views)->Iterations(200);

} // namespace
