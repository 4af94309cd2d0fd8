// The editor's structural edits on the largest grid maps against the least any of them must do: one copy
// of the whole wall array (each edit moves the walls behind the point it changes, and renumbers the
// indices that name them).
//
// - Splitting every wall once, front first (the unfriendly order: every split moves all the walls
//   behind it). The 4096-sector grid already holds the 16384 walls the map allows, so no wall of it can
//   be split; the 2048-sector grid (8192 walls) is the largest whose walls can all be split once.
// - Deleting 1,000 sectors of the 4096-sector grid, always the first one (every deletion moves every
//   sector and wall behind it).
// Counters: split_us and delete_us (per operation), copy_us (one copy of the 16384-wall array), and each
// ratio (operation time / copy time). Medians of 3 repetitions.

#include "bench/bench_common.h"
#include "editor/mapops/sectorops.h"
#include "editor/mapops/wallpoints.h"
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

struct MapCopy {
    std::vector<sector> sectorRecords;
    std::vector<wall> wallRecords;
    bool loaded = false;

    void restore() const {
        numsectors = int16_t(sectorRecords.size());
        numwalls = int16_t(wallRecords.size());
        memcpy(sectors, sectorRecords.data(), sectorRecords.size() * sizeof(sector));
        memcpy(walls, wallRecords.data(), wallRecords.size() * sizeof(wall));
    }
};

MapCopy loadGrid(int sectorCount) {
    MapCopy copy;
    initDivisionTables();
    initLookupTables();
    pathsearchmode = 1;
    const std::string path = "/tmp/ostravel_editops_bench_" + std::to_string(getpid()) + ".map";
    genmap_writeFile(path, genmap_grid(sectorCount), 8);
    int32_t position[3];
    int16_t angle, sector;
    const int result =
        engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sector);
    std::remove(path.c_str());
    if (result != 0 || numsectors != sectorCount) return copy;
    copy.sectorRecords.assign(sectors, sectors + numsectors);
    copy.wallRecords.assign(walls, walls + numwalls);
    copy.loaded = true;
    return copy;
}

// The floor: one copy of a full wall array.
double copySeconds() {
    static std::vector<wall> from(MAXWALLS), to(MAXWALLS);
    return secondsOf([] {
        memcpy(to.data(), from.data(), MAXWALLS * sizeof(wall));
        benchmark::ClobberMemory();
    });
}

void BM_SplitEveryWallOfThe2048SectorGrid(benchmark::State& state) {
    static const MapCopy grid = loadGrid(2048);
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    double splitSeconds = 0, floorSeconds = 0;
    int64_t splits = 0;
    for (auto _ : state) {
        grid.restore();
        splitSeconds += secondsOf([&] {
            // Each split of a red wall splits the wall behind too; both halves are skipped afterwards.
            for (int w = 0; w < numwalls; ++w) {
                const wall& a = walls[w];
                if (a.nextwall >= 0 && a.nextwall < w) continue;
                const wall& b = walls[a.point2];
                const int inserted = editor_insertPoint(w, (a.x + b.x) / 2, (a.y + b.y) / 2, -1, nullptr);
                if (inserted <= 0) break;
                ++splits;
                ++w;
            }
        });
        floorSeconds += copySeconds();
        if (numwalls != MAXWALLS) {
            state.SkipWithError("not every wall was split");
            break;
        }
    }
    if (splits > 0 && floorSeconds > 0) {
        const double perSplit = splitSeconds / double(splits),
                     perCopy = floorSeconds / double(state.iterations());
        state.counters["split_us"] = perSplit * 1e6;
        state.counters["copy_us"] = perCopy * 1e6;
        state.counters["ratio"] = perSplit / perCopy;
    }
}
BENCHMARK(BM_SplitEveryWallOfThe2048SectorGrid)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_Delete1000SectorsOfThe4096SectorGrid(benchmark::State& state) {
    static const MapCopy grid = loadGrid(4096);
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    double deleteSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        grid.restore();
        deleteSeconds += secondsOf([] {
            for (int k = 0; k < 1000; ++k)
                editor_deleteSector(0);
        });
        floorSeconds += copySeconds();
        if (numsectors != 4096 - 1000) {
            state.SkipWithError("the sectors were not deleted");
            break;
        }
    }
    if (state.iterations() > 0 && floorSeconds > 0) {
        const double perDelete = deleteSeconds / (1000.0 * double(state.iterations()));
        const double perCopy = floorSeconds / double(state.iterations());
        state.counters["delete_us"] = perDelete * 1e6;
        state.counters["copy_us"] = perCopy * 1e6;
        state.counters["ratio"] = perDelete / perCopy;
    }
}
BENCHMARK(BM_Delete1000SectorsOfThe4096SectorGrid)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
