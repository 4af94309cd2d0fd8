// Collision and ray queries on the largest map: a 64 x 64 grid of 1024-unit sectors (4096 sectors, 16384
// walls, every inner wall two-sided). The same 1,000,000 random queries go through clipmove, hitscan,
// getzrange and cansee; each query is a segment from a point inside the map by up to 4096 units in a
// random direction (hitscan's ray meets the floor or ceiling at the segment's end; getzrange uses the
// start only). The peer is the brute force a program without sector links would run: a plain loop over
// every wall of the map testing the same segment for a crossing.
// Counters: ns per call of ours, ns per query of the peer, and ratio (peer / ours; above 1 means faster
// than the brute force). Each benchmark runs the whole query set once per repetition; medians of 3.

#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/map/zrange.h"
#include "engine/map/cansee.h"
#include "engine/map/clip.h"
#include "engine/map/hitscan.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "tools/gen/gen_map.h"

#include "bench/bench_common.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kQueries = 1000000;
constexpr int32_t kCell = 1024, kSide = 64;

struct Query {
    int32_t x, y, z;
    int16_t sector;
    int32_t dx, dy; // the segment, in map units
    int32_t vz;     // hitscan: reaches the floor (or ceiling) at the segment's end
};

bool loadGrid() {
    static int loaded = -1;
    if (loaded >= 0) return loaded == 1;
    initDivisionTables();
    initLookupTables();
    char path[] = "/tmp/ostravel-clipbench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return (loaded = 0);
    close(fd);
    const GenMap map = genmap_grid(kSide * kSide, kCell, kSide);
    int32_t start[3];
    int16_t angle, sector;
    pathsearchmode = 1;
    const bool ok =
        genmap_writeFile(path, map) == 0 &&
        engineReadMap(path, MAPREAD_SKIP_LUSTER | MAPREAD_SKIP_EXTRAS, start, &angle, &sector) >= 0;
    unlink(path);
    loaded = ok ? 1 : 0;
    return ok;
}

const std::vector<Query>& queries() {
    static const std::vector<Query> list = [] {
        std::vector<Query> out(kQueries);
        std::mt19937 rng(2121);
        std::uniform_int_distribution<int32_t> coord(1, kCell * kSide - 1), length(1, 4096),
            height(-16000, -400);
        std::uniform_real_distribution<double> turn(0, 2 * M_PI);
        for (Query& q : out) {
            q.x = coord(rng);
            q.y = coord(rng);
            q.z = height(rng);
            q.sector = static_cast<int16_t>((q.y / kCell) * kSide + q.x / kCell);
            const double a = turn(rng);
            const int32_t len = length(rng);
            q.dx = int32_t(len * std::cos(a));
            q.dy = int32_t(len * std::sin(a));
            // Floor 0 or ceiling -16384 (genmap_grid's heights), met at the end of the segment.
            q.vz = (rng() & 1) ? -q.z : -16384 - q.z;
        }
        return out;
    }();
    return list;
}

// The peer: every wall of the map tested against the segment, exact in 64 bits.
struct WallTable {
    std::vector<int64_t> x1, y1, x2, y2;
};
const WallTable& wallTable() {
    static const WallTable table = [] {
        WallTable t;
        for (int w = 0; w < numwalls; ++w) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            t.x1.push_back(a.x), t.y1.push_back(a.y), t.x2.push_back(b.x), t.y2.push_back(b.y);
        }
        return t;
    }();
    return table;
}

int bruteForceCrossings(const Query& q) {
    const WallTable& t = wallTable();
    const int64_t px = q.x, py = q.y, qx = int64_t(q.x) + q.dx, qy = int64_t(q.y) + q.dy;
    int count = 0;
    const size_t n = t.x1.size();
    for (size_t w = 0; w < n; ++w) {
        const int64_t d1 = (qx - px) * (t.y1[w] - py) - (qy - py) * (t.x1[w] - px);
        const int64_t d2 = (qx - px) * (t.y2[w] - py) - (qy - py) * (t.x2[w] - px);
        const int64_t d3 = (t.x2[w] - t.x1[w]) * (py - t.y1[w]) - (t.y2[w] - t.y1[w]) * (px - t.x1[w]);
        const int64_t d4 = (t.x2[w] - t.x1[w]) * (qy - t.y1[w]) - (t.y2[w] - t.y1[w]) * (qx - t.x1[w]);
        count += ((d1 ^ d2) < 0) & ((d3 ^ d4) < 0);
    }
    return count;
}

// Nanoseconds per query of the peer, measured once over the whole query set.
double peerNanoseconds() {
    static const double ns = [] {
        const std::vector<Query>& list = queries();
        int64_t total = 0;
        const double seconds = secondsOf([&] {
            for (const Query& q : list)
                total += bruteForceCrossings(q);
        });
        benchmark::DoNotOptimize(total);
        return seconds * 1e9 / double(list.size());
    }();
    return ns;
}

template <typename Call> void runQueries(benchmark::State& state, Call call) {
    if (!loadGrid()) {
        state.SkipWithError("the grid map did not load");
        return;
    }
    const std::vector<Query>& list = queries();
    const double peer = peerNanoseconds();
    double seconds = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        seconds += secondsOf([&] {
            for (const Query& q : list)
                sum += call(q);
        });
        benchmark::DoNotOptimize(sum);
    }
    const double ours = seconds * 1e9 / (double(list.size()) * double(state.iterations()));
    state.counters["ns_per_call"] = ours;
    state.counters["peer_ns_per_query"] = peer;
    state.counters["ratio"] = peer / ours;
    state.SetItemsProcessed(int64_t(list.size()) * state.iterations());
}

void BM_Clipmove(benchmark::State& state) {
    runQueries(state, [](const Query& q) {
        vec3_t pos{q.x, q.y, q.z};
        int16_t sector = q.sector;
        return int64_t(clipmove(&pos, &sector, q.dx << 14, q.dy << 14, 128, 1024, 1024, 0x10001)) + pos.x;
    });
}

void BM_Hitscan(benchmark::State& state) {
    runQueries(state, [](const Query& q) {
        hitscanHit hit;
        hitscan({q.x, q.y, q.z}, q.sector, q.dx, q.dy, q.vz, &hit, 0x1000040);
        return int64_t(hit.sector) + hit.x;
    });
}

void BM_Getzrange(benchmark::State& state) {
    runQueries(state, [](const Query& q) {
        int32_t ceilz, ceilhit, florz, florhit;
        getzrange({q.x, q.y, q.z}, q.sector, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
        return int64_t(ceilz) + florz;
    });
}

void BM_Cansee(benchmark::State& state) {
    runQueries(state, [](const Query& q) {
        const int32_t x2 = std::clamp(q.x + q.dx, 1, kCell * kSide - 1);
        const int32_t y2 = std::clamp(q.y + q.dy, 1, kCell * kSide - 1);
        const int16_t s2 = static_cast<int16_t>((y2 / kCell) * kSide + x2 / kCell);
        return int64_t(cansee(q.x, q.y, q.z, q.sector, x2, y2, q.z, s2, 0x1));
    });
}

BENCHMARK(BM_Clipmove)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hitscan)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Getzrange)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cansee)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);

} // namespace
