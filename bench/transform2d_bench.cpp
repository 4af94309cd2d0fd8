// Flipping, turning, duplicating and box-selecting highlighted sectors on the large grid maps, every
// sector highlighted (the unfriendly case: nothing of the map is left out).
//
// - Flip in x and quarter turn of all 4096 sectors of the 4096-sector grid (16384 walls), against one
//   pass rewriting every wall coordinate (mirroring x, or turning (x, y) into (-y, x)).
// - Duplication of all 2048 sectors of the 2048-sector grid (the 4096-sector grid holds the sectors and
//   walls the map allows, so it cannot be copied; 2048 sectors and 8192 walls are the largest grid whose
//   copy fits), against memcpy of the sector and wall records to the end of the arrays.
// - A box over all 16,384 wall points of the 4096-sector grid, against a plain rectangle test of every
//   point setting its highlight bit.
// Flips and turns are repeated on the same map (two flips or four turns bring it back); duplication
// starts each batch from a fresh copy of the map, not timed. Medians of 3 repetitions; the program ends
// with the ratios ours / peer.

#include "bench/bench_common.h"
#include "bench/gridmap_bench.h"
#include "editor/mapops/clipboard.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/mapops/select2d.h"
#include "editor/mapops/transform2d.h"
#include "editor/mapops/wallblocks.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t CELL = 1024;

// A loaded grid map kept as records, put back into the map arrays with every sector highlighted.
struct MapCopy : BenchGridMap {
    void restore() const {
        restoreRecords();
        detachedNextWalls = nullptr;
        editor_clearSectorHighlights();
        benchHighlightAllSectors();
    }
};

MapCopy loadGrid(int sectorCount) {
    MapCopy copy;
    static_cast<BenchGridMap&>(copy) = benchLoadGrid(sectorCount);
    return copy;
}

const MapCopy& grid2048() {
    static const MapCopy grid = loadGrid(2048);
    return grid;
}
const MapCopy& grid4096() {
    static const MapCopy grid = loadGrid(4096);
    return grid;
}

void BM_FlipAll(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    grid.restore();
    // One flip and back, untimed: the operation must not have been refused.
    const int32_t before = walls[0].x;
    editor_flipHighlightedSectors(1, 0, 0);
    const bool flipped = walls[0].x != before;
    editor_flipHighlightedSectors(1, 0, 0);
    if (!flipped || walls[0].x != before) {
        state.SkipWithError("the sectors were not flipped");
        return;
    }
    for (auto _ : state)
        editor_flipHighlightedSectors(1, 0, 0);
    if (selSectorCount != numsectors) state.SkipWithError("the highlight was lost");
}
BENCHMARK(BM_FlipAll)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

void BM_RotateAll(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    grid.restore();
    int result = 0;
    for (auto _ : state)
        result |= editor_rotateHighlightedSectors(512, 0);
    if (result != 0) state.SkipWithError("the sectors were not turned");
    if (selSectorCount != numsectors) state.SkipWithError("the highlight was lost");
}
BENCHMARK(BM_RotateAll)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

// The peers work on a copy of the walls, so that the map stays as loaded.
std::vector<wall>& peerWalls() {
    static std::vector<wall> scratch(MAXWALLS);
    return scratch;
}

void BM_FlipPeerOnePass(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    std::vector<wall>& w = peerWalls();
    const size_t count = grid.wallRecords.size();
    memcpy(w.data(), grid.wallRecords.data(), count * sizeof(wall));
    const int32_t centre = 32 * CELL;
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i)
            w[i].x = 2 * centre - w[i].x;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlipPeerOnePass)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

void BM_RotatePeerOnePass(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    std::vector<wall>& w = peerWalls();
    const size_t count = grid.wallRecords.size();
    memcpy(w.data(), grid.wallRecords.data(), count * sizeof(wall));
    const int32_t c = 32 * CELL;
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            const int32_t x = w[i].x - c, y = w[i].y - c;
            w[i].x = c - y;
            w[i].y = c + x;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RotatePeerOnePass)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

void BM_DuplicateAll(benchmark::State& state) {
    const MapCopy& grid = grid2048();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        grid.restore();
        state.ResumeTiming();
        editor_duplicateHighlightedSectors(0);
        state.PauseTiming();
        if (numsectors != 2 * int(grid.sectorRecords.size())) {
            state.SkipWithError("the sectors were not duplicated");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DuplicateAll)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_DuplicatePeerMemcpy(benchmark::State& state) {
    const MapCopy& grid = grid2048();
    static std::vector<sector> sectorScratch(MAXSECTORS);
    std::vector<wall>& wallScratch = peerWalls();
    const size_t ns = grid.sectorRecords.size(), nw = grid.wallRecords.size();
    memcpy(sectorScratch.data(), grid.sectorRecords.data(), ns * sizeof(sector));
    memcpy(wallScratch.data(), grid.wallRecords.data(), nw * sizeof(wall));
    for (auto _ : state) {
        memcpy(&sectorScratch[ns], sectorScratch.data(), ns * sizeof(sector));
        memcpy(&wallScratch[nw], wallScratch.data(), nw * sizeof(wall));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DuplicatePeerMemcpy)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_SelectBox(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    grid.restore();
    editor_clearSectorHighlights();
    int selected = 0;
    for (auto _ : state)
        selected = editor_selectPointsInBox(-1, -1, 64 * CELL + 1, 64 * CELL + 1, SELECT_REPLACE, 0);
    state.counters["points"] = selected;
}
BENCHMARK(BM_SelectBox)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(3);

void BM_SelectBoxPeerRectangle(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    const std::vector<wall>& w = grid.wallRecords;
    static uint8_t bits[MAXWALLS / 8];
    const int32_t x1 = -1, y1 = -1, x2 = 64 * CELL + 1, y2 = 64 * CELL + 1;
    for (auto _ : state) {
        memset(bits, 0, sizeof bits);
        for (size_t i = 0; i < w.size(); ++i)
            if (w[i].x >= x1 && w[i].x <= x2 && w[i].y >= y1 && w[i].y <= y2)
                highlightSetBit(bits, int(i), true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SelectBoxPeerRectangle)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    console.printRatio("BM_FlipAll", "BM_FlipPeerOnePass");
    console.printRatio("BM_RotateAll", "BM_RotatePeerOnePass");
    console.printRatio("BM_DuplicateAll", "BM_DuplicatePeerMemcpy");
    console.printRatio("BM_SelectBox", "BM_SelectBoxPeerRectangle");
    return 0;
}
