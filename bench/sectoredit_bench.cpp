// Splitting, deleting and cutting into sectors of the large grid maps from the 2D view, against the
// least each must do.
//
// - Split: 1,000 sectors of the 3072-sector grid split along their diagonal, each by two drawing steps
//   (Space at one corner, Space at the opposite corner). The 4096-sector grid already holds the sectors
//   and walls the map allows, so nothing of it can be split; the 3072-sector grid is the largest with room
//   for 1,000 more sectors and 2,000 more walls. Peer: one memmove of the wall array per split (the walls
//   behind the split sector moved two slots up).
// - Delete: 1,000 sectors of the 4096-sector grid deleted with Ctrl+D, the pointer in the middle of a
//   cell each time, against one memmove of the wall array per deletion (the walls behind moved four slots
//   down).
// - Batch insertion: Enter at the end of a 64-segment zigzag drawn across the 3072-sector grid (each
//   segment crosses some 25 rows of cells), putting a point into every wall it crosses, against a brute
//   force test of every wall against every segment (the crossings found, nothing inserted).
// Each batch starts from a fresh copy of the map; the copying is not timed. Medians of 3 repetitions; the
// program ends with the ratios ours / peer.

#include "bench/bench_common.h"
#include "bench/gridmap_bench.h"
#include "editor/services/command2d.h"
#include "editor/mapops/delete2d.h"
#include "editor/mapops/drawsector.h"
#include "editor/services/editstate.h"
#include "editor/mapops/pointinsert.h"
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
constexpr int EDITS = 1000;
constexpr int PATH_SEGMENTS = 64;

// A loaded grid map kept as records, put back into the map arrays before each batch.
struct MapCopy : BenchGridMap {
    int columns = 0;
    void restore() const { restoreRecords(); }
};

MapCopy loadGrid(int sectorCount) {
    MapCopy copy;
    static_cast<BenchGridMap&>(copy) = benchLoadGrid(sectorCount);
    copy.columns = 1;
    while (copy.columns * copy.columns < sectorCount)
        ++copy.columns;
    return copy;
}

const MapCopy& grid3072() {
    static const MapCopy grid = loadGrid(3072);
    return grid;
}
const MapCopy& grid4096() {
    static const MapCopy grid = loadGrid(4096);
    return grid;
}

// The top-left corner of cell k of a grid.
int32_t cellX(const MapCopy& grid, int k) {
    return (k % grid.columns) * CELL;
}
int32_t cellY(const MapCopy& grid, int k) {
    return (k / grid.columns) * CELL;
}

// Scratch wall arrays for the peers, so that the map stays as loaded.
std::vector<wall>& peerWalls() {
    static std::vector<wall> scratch(MAXWALLS + 8);
    return scratch;
}

void BM_SplitSectors(benchmark::State& state) {
    const MapCopy& grid = grid3072();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        grid.restore();
        state.ResumeTiming();
        for (int k = 0; k < EDITS; ++k) {
            Command2D command;
            command.mapX = cellX(grid, k);
            command.mapY = cellY(grid, k);
            editor_drawStep(command);
            command.mapX += CELL;
            command.mapY += CELL;
            editor_drawStep(command);
        }
        state.PauseTiming();
        if (numsectors != int(grid.sectorRecords.size()) + EDITS) {
            state.SkipWithError("the sectors were not split");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplitSectors)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_SplitPeerMemmove(benchmark::State& state) {
    const MapCopy& grid = grid3072();
    std::vector<wall>& scratch = peerWalls();
    for (auto _ : state) {
        int count = int(grid.wallRecords.size());
        memcpy(scratch.data(), grid.wallRecords.data(), size_t(count) * sizeof(wall));
        for (int k = 0; k < EDITS; ++k) {
            const int at = 4 * k + 4;
            memmove(&scratch[size_t(at) + 2], &scratch[size_t(at)], size_t(count - at) * sizeof(wall));
            count += 2;
        }
        benchmark::DoNotOptimize(scratch.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SplitPeerMemmove)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DeleteSectors(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        grid.restore();
        state.ResumeTiming();
        for (int k = 0; k < EDITS; ++k) {
            Command2D command;
            command.mapX = cellX(grid, k) + CELL / 2;
            command.mapY = cellY(grid, k) + CELL / 2;
            command.ctrl = command.leftCtrl = true;
            editor_deleteSectorsAtPointer(command, nullptr);
        }
        state.PauseTiming();
        if (numsectors != int(grid.sectorRecords.size()) - EDITS) {
            state.SkipWithError("the sectors were not deleted");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteSectors)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DeletePeerMemmove(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    std::vector<wall>& scratch = peerWalls();
    for (auto _ : state) {
        int count = int(grid.wallRecords.size());
        memcpy(scratch.data(), grid.wallRecords.data(), size_t(count) * sizeof(wall));
        for (int k = 0; k < EDITS; ++k) {
            const int at = 4 * (k / 2); // the first of the walls left, as the deletions walk the grid
            memmove(&scratch[size_t(at)], &scratch[size_t(at) + 4], size_t(count - at - 4) * sizeof(wall));
            count -= 4;
        }
        benchmark::DoNotOptimize(scratch.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DeletePeerMemmove)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The zigzag path: 65 points, x across the grid, y between the first row and the 25th, none on a grid
// line.
std::vector<std::pair<int32_t, int32_t>> zigzag() {
    std::vector<std::pair<int32_t, int32_t>> path;
    for (int k = 0; k <= PATH_SEGMENTS; ++k)
        path.emplace_back(300 + k * 880, k % 2 ? 24 * CELL + 300 : 300);
    return path;
}

int64_t cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return ax * by - ay * bx;
}

void BM_BatchInsert(benchmark::State& state) {
    const MapCopy& grid = grid3072();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    const auto path = zigzag();
    int inserted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grid.restore();
        // The drawn outline: every point of the path but the last, which is the pointer.
        newnumwalls = numwalls;
        for (int k = 0; k < PATH_SEGMENTS; ++k) {
            wall& w = walls[newnumwalls];
            w = wall{};
            w.x = path[size_t(k)].first;
            w.y = path[size_t(k)].second;
            w.point2 = int16_t(newnumwalls + 1);
            w.nextwall = w.nextsector = -1;
            ++newnumwalls;
        }
        Command2D command;
        command.mapX = path.back().first;
        command.mapY = path.back().second;
        state.ResumeTiming();
        inserted = editor_batchInsertPoints(command);
        state.PauseTiming();
        if (inserted <= 0) {
            state.SkipWithError("no point was inserted");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["points"] = inserted;
    state.counters["walls_after"] = numwalls;
}
BENCHMARK(BM_BatchInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_BatchInsertPeerBruteForce(benchmark::State& state) {
    const MapCopy& grid = grid3072();
    const auto path = zigzag();
    const std::vector<wall>& w = grid.wallRecords;
    const int count = int(w.size());
    int crossings = 0;
    for (auto _ : state) {
        crossings = 0;
        for (size_t k = 0; k + 1 < path.size(); ++k) {
            const int64_t px = path[k].first, py = path[k].second;
            const int64_t dx = path[k + 1].first - px, dy = path[k + 1].second - py;
            for (int i = 0; i < count; ++i) {
                const wall& a = w[size_t(i)];
                const wall& b = w[size_t(a.point2)];
                const int64_t ex = int64_t(b.x) - a.x, ey = int64_t(b.y) - a.y;
                const int64_t d1 = cross(dx, dy, a.x - px, a.y - py), d2 = cross(dx, dy, b.x - px, b.y - py);
                const int64_t d3 = cross(ex, ey, px - a.x, py - a.y),
                              d4 = cross(ex, ey, px + dx - a.x, py + dy - a.y);
                if (((d1 < 0) != (d2 < 0)) && ((d3 < 0) != (d4 < 0))) ++crossings;
            }
        }
        benchmark::DoNotOptimize(crossings);
    }
    state.counters["crossings"] = crossings;
}
BENCHMARK(BM_BatchInsertPeerBruteForce)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    console.printRatio("BM_SplitSectors", "BM_SplitPeerMemmove");
    console.printRatio("BM_DeleteSectors", "BM_DeletePeerMemmove");
    console.printRatio("BM_BatchInsert", "BM_BatchInsertPeerBruteForce");
    return 0;
}
