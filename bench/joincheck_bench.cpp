// Joining sectors and the full wall pointer check on the 4096-sector grid map (16384 walls), each
// against a peer that does the least the command must do:
// - the full pointer check (every link cleared and found again from the geometry) against a
//   sort-and-match of the walls by their end points written here;
// - 1,000 joins of adjacent pairs (each copies both sectors' walls and deletes the two, moving every wall
//   behind them) against copying both sectors' walls once each.
// Counters: check_ms and peer_ms, join_us and copy_us, and each ratio. Medians of 3 repetitions.

#include "bench/bench_common.h"
#include "editor/mapops/joinsectors.h"
#include "editor/mapops/wallcheck.h"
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
#include <tuple>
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

const MapCopy& grid4096() {
    static MapCopy copy;
    if (copy.loaded) return copy;
    initDivisionTables();
    initLookupTables();
    pathsearchmode = 1;
    const std::string path = "/tmp/ostravel_joincheck_bench_" + std::to_string(getpid()) + ".map";
    genmap_writeFile(path, genmap_grid(4096), 8);
    int32_t position[3];
    int16_t angle, sect;
    const int result =
        engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect);
    std::remove(path.c_str());
    if (result != 0 || numsectors != 4096) return copy;
    copy.sectorRecords.assign(sectors, sectors + numsectors);
    copy.wallRecords.assign(walls, walls + numwalls);
    copy.loaded = true;
    return copy;
}

// The peer of the full check: walls keyed by (start, end), partners found by the reversed key.
void sortAndMatch(std::vector<int16_t>& partner) {
    using Key = std::tuple<int32_t, int32_t, int32_t, int32_t, int>;
    static std::vector<Key> keys;
    keys.clear();
    for (int w = 0; w < numwalls; ++w) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        keys.push_back({a.x, a.y, b.x, b.y, w});
    }
    std::sort(keys.begin(), keys.end());
    partner.assign(size_t(numwalls), -1);
    for (const Key& k : keys) {
        const Key reversed{std::get<2>(k), std::get<3>(k), std::get<0>(k), std::get<1>(k), -1};
        const auto it = std::lower_bound(keys.begin(), keys.end(), reversed);
        if (it != keys.end() && std::get<0>(*it) == std::get<0>(reversed) &&
            std::get<1>(*it) == std::get<1>(reversed) && std::get<2>(*it) == std::get<2>(reversed) &&
            std::get<3>(*it) == std::get<3>(reversed))
            partner[size_t(std::get<4>(k))] = int16_t(std::get<4>(*it));
    }
}

void BM_FullPointerCheckOfThe4096SectorGrid(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    yaxRecompute(1);
    double checkSeconds = 0, peerSeconds = 0;
    std::vector<int16_t> partner;
    for (auto _ : state) {
        grid.restore();
        checkSeconds += secondsOf([] { editor_checkAllPointers(nullptr); });
        peerSeconds += secondsOf([&] { sortAndMatch(partner); });
        for (int w = 0; w < numwalls; ++w)
            if (walls[w].nextwall != partner[size_t(w)]) {
                state.SkipWithError("the check and its peer disagree");
                return;
            }
    }
    if (state.iterations() > 0 && peerSeconds > 0) {
        state.counters["check_ms"] = checkSeconds * 1e3 / double(state.iterations());
        state.counters["peer_ms"] = peerSeconds * 1e3 / double(state.iterations());
        state.counters["ratio"] = checkSeconds / peerSeconds;
    }
}
BENCHMARK(BM_FullPointerCheckOfThe4096SectorGrid)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_Join1000AdjacentPairsOfThe4096SectorGrid(benchmark::State& state) {
    const MapCopy& grid = grid4096();
    if (!grid.loaded) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    yaxRecompute(1);
    static std::vector<wall> scratch(WALL_SLOTS);
    double joinSeconds = 0, copySecondsTotal = 0;
    for (auto _ : state) {
        grid.restore();
        // The pairs: sector 0 and the neighbour across its first red wall, each time afresh.
        std::vector<std::pair<int, int>> pairs;
        int joined = 0;
        joinSeconds += secondsOf([&] {
            for (int k = 0; k < 1000; ++k) {
                int s1 = -1;
                for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; ++w)
                    if (walls[w].nextsector >= 0) {
                        s1 = walls[w].nextsector;
                        break;
                    }
                if (s1 < 0) break;
                pairs.push_back({sectors[0].wallnum, sectors[s1].wallnum});
                joined += editor_joinSectors(0, s1);
            }
        });
        copySecondsTotal += secondsOf([&] {
            int offset = 0;
            for (const auto& [a, b] : pairs) {
                memcpy(scratch.data(), walls + offset, size_t(a) * sizeof(wall));
                memcpy(scratch.data() + a, walls + offset + a, size_t(b) * sizeof(wall));
                offset = (offset + 8) % 8192;
                benchmark::ClobberMemory();
            }
        });
        if (joined != 1000) {
            state.SkipWithError("not every pair was joined");
            return;
        }
    }
    if (state.iterations() > 0 && copySecondsTotal > 0) {
        state.counters["join_us"] = joinSeconds * 1e6 / (1000.0 * double(state.iterations()));
        state.counters["copy_us"] = copySecondsTotal * 1e6 / (1000.0 * double(state.iterations()));
        state.counters["ratio"] = joinSeconds / copySecondsTotal;
    }
}
BENCHMARK(BM_Join1000AdjacentPairsOfThe4096SectorGrid)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
