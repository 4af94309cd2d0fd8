// updatesector on a 4096-sector map: a 64 x 64 grid of 512-unit square sectors, every inner wall
// two-sided. Three patterns: a point that stays in its sector, a point that moves to a neighbour (the
// breadth-first search), and a jump across the map from an unrelated sector (the outward scan).

#include "engine/core/divide.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/core/tables.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Each benchmark hands its pattern number to run, which builds the map, prepares 4096 queries for
// that pattern and then times one updatesector call per iteration. The map lives in the engine's
// global sector and wall arrays, so the first call makes it and the later ones share it. Preparing
// the queries beforehand keeps random number generation out of the measured loop.
constexpr int kSide = 64;
constexpr int32_t kSize = 512;

// Sector s lies at row s / 64, column s % 64 and owns walls 4s to 4s + 3, which lets makeQueries
// compute sector numbers from cells. The highest wall number, 16383, fits the 16-bit links.
void buildGrid() {
    static bool built = false;
    if (built) return;
    built = true;
    initDivisionTables();
    initLookupTables();
    numsectors = 0;
    numwalls = 0;
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            const int s = numsectors++;
            const int32_t x = c * kSize, y = r * kSize;
            const int32_t xs[4] = {x, x + kSize, x + kSize, x}, ys[4] = {y, y, y + kSize, y + kSize};
            sectors[s] = sector{};
            sectors[s].wallptr = numwalls;
            sectors[s].wallnum = 4;
            sectors[s].ceilingz = -8192;
            sectors[s].floorz = 8192;
            for (int i = 0; i < 4; ++i) {
                wall& w = walls[numwalls + i];
                w = wall{};
                w.x = xs[i];
                w.y = ys[i];
                w.point2 = static_cast<int16_t>(numwalls + (i + 1) % 4);
                w.nextwall = w.nextsector = -1;
            }
            numwalls += 4;
        }
    }
    // Joining needs a second pass because a cell also links to neighbours with higher numbers,
    // whose wallptr must already be set. Side 0 meets side 2 of the row before, side 1 meets side
    // 3 of the next column; walls on the map's edge keep -1.
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            const int s = r * kSide + c, w = sectors[s].wallptr;
            auto join = [&](int side, int other, int otherSide) {
                walls[w + side].nextsector = static_cast<int16_t>(other);
                walls[w + side].nextwall = static_cast<int16_t>(sectors[other].wallptr + otherSide);
            };
            if (r > 0) join(0, s - kSide, 2);
            if (c + 1 < kSide) join(1, s + 1, 3);
            if (r + 1 < kSide) join(2, s + kSide, 0);
            if (c > 0) join(3, s - 1, 1);
        }
    }
}

struct Query {
    int32_t x, y;
    int16_t start;
};

std::vector<Query> makeQueries(int pattern) {
    std::mt19937 rng(99);
    // Cells 1 to 62 keep a start sector one column away inside the same row, and offsets 1 to 511
    // keep every point off the walls.
    std::uniform_int_distribution<int32_t> cell(1, kSide - 2), offset(1, kSize - 1);
    std::vector<Query> queries(4096);
    for (Query& q : queries) {
        const int r = cell(rng), c = cell(rng);
        q.x = c * kSize + offset(rng);
        q.y = r * kSize + offset(rng);
        if (pattern == 0) q.start = static_cast<int16_t>(r * kSide + c);                        // same sector
        if (pattern == 1) q.start = static_cast<int16_t>(r * kSide + c + (rng() % 2 ? 1 : -1)); // neighbour
        if (pattern == 2) q.start = static_cast<int16_t>(rng() % (kSide * kSide));              // anywhere
    }
    return queries;
}

void run(benchmark::State& state, int pattern) {
    buildGrid();
    const std::vector<Query> queries = makeQueries(pattern);
    size_t i = 0;
    for (auto _ : state) {
        const Query& q = queries[i++ & 4095];
        // updatesector writes its answer through the pointer, so each call gets a copy and the
        // query keeps its start sector for the next round.
        int16_t s = q.start;
        benchmark::DoNotOptimize(updatesector(q.x, q.y, &s));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_UpdatesectorSameSector(benchmark::State& state) {
    run(state, 0);
}
void BM_UpdatesectorNeighbour(benchmark::State& state) {
    run(state, 1);
}
void BM_UpdatesectorFarJump(benchmark::State& state) {
    run(state, 2);
}

BENCHMARK(BM_UpdatesectorSameSector);
BENCHMARK(BM_UpdatesectorNeighbour);
BENCHMARK(BM_UpdatesectorFarJump);

} // namespace
