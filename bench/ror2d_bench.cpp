// Room over room in 2D on large groups of grid sectors.
//
// - Extending all 1,024 sectors of a 32 x 32 grid above, against extracting the group's outer boundary
//   by hashing its directed wall edges (an edge is on the boundary when its reverse is not in the set).
// - Ctrl+J of two 1,000-sector grids of the same outline (25 x 40 cells, the second one level up and
//   beside the first), against std::sort of the two outer-wall lists by start point.
// Each iteration starts from a fresh copy of the map (not timed). Medians of 3 repetitions; the program
// ends with the ratios ours / peer.

#include "bench/bench_common.h"
#include "bench/gridmap_bench.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/input/ror2d.h"
#include "editor/mapops/wallblocks.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

struct MapCopy : BenchGridMap {
    // Puts the map back with every sector highlighted and no bunch.
    void restore() const {
        restoreRecords();
        yaxRecompute(1);
        detachedNextWalls = nullptr;
        benchHighlightAllSectors();
    }
};

MapCopy loadGrid(int sectorCount, int columns) {
    MapCopy copy;
    static_cast<BenchGridMap&>(copy) = benchLoadGrid(sectorCount, columns);
    return copy;
}

const MapCopy& grid1024() {
    static const MapCopy grid = loadGrid(1024, 32);
    return grid;
}

// Two 1,000-sector grids side by side: the lower one (ceiling -32768, floor 0) and, 65536 units east, a
// copy one level up (ceiling -65536, floor -32768).
const MapCopy& twoGrids() {
    static const MapCopy maps = [] {
        MapCopy one = loadGrid(1000, 25);
        if (!one.loaded) return one;
        const int16_t ns = int16_t(one.sectorRecords.size()), nw = int16_t(one.wallRecords.size());
        for (sector& s : one.sectorRecords) {
            s.ceilingz = -32768;
            s.floorz = 0;
        }
        std::vector<sector> upper = one.sectorRecords;
        std::vector<wall> upperWalls = one.wallRecords;
        for (sector& s : upper) {
            s.wallptr = int16_t(s.wallptr + nw);
            s.ceilingz = -65536;
            s.floorz = -32768;
        }
        for (wall& w : upperWalls) {
            w.x += 65536;
            w.point2 = int16_t(w.point2 + nw);
            if (w.nextwall >= 0) {
                w.nextwall = int16_t(w.nextwall + nw);
                w.nextsector = int16_t(w.nextsector + ns);
            }
        }
        one.sectorRecords.insert(one.sectorRecords.end(), upper.begin(), upper.end());
        one.wallRecords.insert(one.wallRecords.end(), upperWalls.begin(), upperWalls.end());
        return one;
    }();
    return maps;
}

int32_t answerAbove(const char*, const char*, int32_t) {
    return 0;
}

void BM_ExtendGrid(benchmark::State& state) {
    const MapCopy& grid = grid1024();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        grid.restore();
        state.ResumeTiming();
        const int r = editor_extendSectors(answerAbove);
        state.PauseTiming();
        if (r != 1 || numsectors != 1025) {
            state.SkipWithError("the sectors were not extended");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExtendGrid)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

void BM_ExtendPeerEdgeHash(benchmark::State& state) {
    const MapCopy& grid = grid1024();
    const std::vector<wall>& w = grid.wallRecords;
    auto key = [](const wall& a, const wall& b) {
        return (uint64_t(uint32_t(a.x)) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uint32_t(a.y)) << 21) ^
               (uint64_t(uint32_t(b.x)) << 42) ^ uint64_t(uint32_t(b.y));
    };
    size_t boundary = 0;
    for (auto _ : state) {
        std::unordered_set<uint64_t> edges;
        edges.reserve(w.size() * 2);
        for (const wall& a : w)
            edges.insert(key(a, w[a.point2]));
        boundary = 0;
        for (const wall& a : w)
            boundary += edges.count(key(w[a.point2], a)) == 0;
        benchmark::DoNotOptimize(boundary);
    }
    state.counters["boundary"] = double(boundary);
}
BENCHMARK(BM_ExtendPeerEdgeHash)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

int32_t answerJoin(const char* question, const char*, int32_t) {
    // "1": yellow ceiling with blue floor; "b": the blue grid moves.
    return question[0] == 'C' ? 0 : 1;
}

void BM_JoinTwoGrids(benchmark::State& state) {
    const MapCopy& maps = twoGrids();
    if (!maps.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    RorPrompts prompts;
    prompts.ask = answerJoin;
    prompts.fade = [](int32_t) {};
    prompts.fill = [](int32_t, int32_t) {};
    prompts.showLine = [](const char*) {};
    for (auto _ : state) {
        state.PauseTiming();
        maps.restore();
        state.ResumeTiming();
        const int r = editor_joinHighlightedToBunch(prompts);
        state.PauseTiming();
        if (r != 1) {
            state.SkipWithError("the grids were not joined");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JoinTwoGrids)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_JoinPeerSortOuterWalls(benchmark::State& state) {
    const MapCopy& maps = twoGrids();
    const std::vector<wall>& w = maps.wallRecords;
    const size_t half = w.size() / 2;
    std::vector<int16_t> lists[2];
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i].nextwall < 0) lists[i < half ? 0 : 1].push_back(int16_t(i));
    auto before = [&w](int16_t a, int16_t b) { return w[a].x != w[b].x ? w[a].x < w[b].x : w[a].y < w[b].y; };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int16_t> a = lists[0], b = lists[1];
        state.ResumeTiming();
        std::sort(a.begin(), a.end(), before);
        std::sort(b.begin(), b.end(), before);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_JoinPeerSortOuterWalls)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    console.printRatio("BM_ExtendGrid", "BM_ExtendPeerEdgeHash");
    console.printRatio("BM_JoinTwoGrids", "BM_JoinPeerSortOuterWalls");
    return 0;
}
