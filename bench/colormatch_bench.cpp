// The closest-colour search against the plain answer: a brute-force scan of the 256 palette colours.
// - cache miss: a stream of colours never asked before, with the 4096-answer cache full, so every query
//   first searches the whole cache in vain (the unfriendly case), then the grid (or the whole palette);
// - cache hit: colours asked before, anywhere in the full cache;
// - brute force: the scan over 256 colours the search must equal.
// Counters: ns_per_query, and ratio (brute-force time / search time; above 1 means faster than the scan).
// Also the load of a 64-shade palette.dat with two extra blending tables.

#include "bench/bench_common.h"
#include "engine/art/colormatch.h"
#include "engine/art/palette.h"
#include "engine/files/vfs.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kQueries = 1 << 16;

// A game-like palette: the generator's 8 ramps of 32 levels, in 8-bit components.
const std::vector<uint8_t>& benchPalette() {
    static const std::vector<uint8_t> palette = [] {
        const GenPalette source = genpal_default(32);
        std::vector<uint8_t> p(768);
        for (int i = 0; i < 768; i++)
            p[i] = uint8_t(source.rgb[i] * 4);
        return p;
    }();
    return palette;
}

// kQueries distinct colours in a scattered order: random colours, most of them far from the palette's
// ramps, so that the grid finds nothing near enough and the whole palette is scanned (the unfriendly case).
const std::vector<uint32_t>& distinctColours() {
    static const std::vector<uint32_t> colours = [] {
        std::vector<uint32_t> c(kQueries);
        for (uint32_t i = 0; i < uint32_t(kQueries); i++)
            c[i] = (i * 2654435761u) & 0xFFFFFF;
        return c;
    }();
    return colours;
}

// kQueries distinct colours within 3 steps of a palette colour in each component: what making a shade
// table asks, where the grid answers.
const std::vector<uint32_t>& nearColours() {
    static const std::vector<uint32_t> colours = [] {
        const uint8_t* palette = benchPalette().data();
        std::vector<uint32_t> c;
        std::vector<bool> seen(1 << 24);
        for (uint32_t i = 0; c.size() < size_t(kQueries); i++) {
            const uint32_t h = i * 2654435761u;
            const int index = int(h >> 24);
            const int r = std::clamp(palette[index * 3] + int(h & 7) - 3, 0, 255);
            const int g = std::clamp(palette[index * 3 + 1] + int(h >> 3 & 7) - 3, 0, 255);
            const int b = std::clamp(palette[index * 3 + 2] + int(h >> 6 & 7) - 3, 0, 255);
            const uint32_t key = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
            if (!seen[key]) seen[key] = true, c.push_back(key);
        }
        return c;
    }();
    return colours;
}

int bruteForce(const uint8_t* palette, int r, int g, int b) {
    int best = INT_MAX, result = -1;
    for (int i = 0; i < 256; i++) {
        const int dr = palette[i * 3] - r, dg = palette[i * 3 + 1] - g, db = palette[i * 3 + 2] - b;
        const int distance = 30 * dr * dr + 59 * dg * dg + 11 * db * db;
        if (distance < best) best = distance, result = i;
    }
    return result;
}

double bruteForceSeconds(const std::vector<uint32_t>& colours, int count) {
    const uint8_t* palette = benchPalette().data();
    int sum = 0;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < count; i++) {
            const uint32_t c = colours[size_t(i) % colours.size()];
            sum += bruteForce(palette, c & 255, c >> 8 & 255, c >> 16);
        }
    });
    benchmark::DoNotOptimize(sum);
    return seconds;
}

void report(benchmark::State& state, double oursSeconds, double peerSeconds, int64_t queries) {
    if (queries == 0 || oursSeconds <= 0) return;
    state.counters["ns_per_query"] = oursSeconds * 1e9 / double(queries);
    state.counters["brute_ns_per_query"] = peerSeconds * 1e9 / double(queries);
    state.counters["ratio"] = peerSeconds / oursSeconds;
}

void cacheMisses(benchmark::State& state, const std::vector<uint32_t>& colours) {
    colormatch_initWeights(30, 59, 11);
    colormatch_initOffsets();
    colormatch_setPalette(benchPalette().data());
    // Fill the cache with colours the measured stream never asks.
    for (int i = 0; i < COLORMATCH_CACHE_SIZE; i++)
        getclosestcol(i & 255, 255 - (i >> 8), 1, 255, nullptr);
    double ours = 0, peer = 0;
    int64_t queries = 0;
    size_t next = 0;
    for (auto _ : state) {
        constexpr int batch = 4096;
        int sum = 0;
        ours += secondsOf([&] {
            for (int i = 0; i < batch; i++) {
                const uint32_t c = colours[(next + size_t(i)) % colours.size()];
                sum += getclosestcol(c & 255, c >> 8 & 255, c >> 16, 255, nullptr);
            }
        });
        next += batch;
        peer += bruteForceSeconds(colours, batch);
        queries += batch;
        benchmark::DoNotOptimize(sum);
    }
    report(state, ours, peer, queries);
}

void BM_ClosestColourCacheMissVersusBruteForce(benchmark::State& state) {
    cacheMisses(state, distinctColours());
}
BENCHMARK(BM_ClosestColourCacheMissVersusBruteForce)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClosestColourCacheMissNearPaletteVersusBruteForce(benchmark::State& state) {
    cacheMisses(state, nearColours());
}
BENCHMARK(BM_ClosestColourCacheMissNearPaletteVersusBruteForce)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClosestColourCacheHitVersusBruteForce(benchmark::State& state) {
    colormatch_setPalette(benchPalette().data());
    const std::vector<uint32_t>& colours = distinctColours();
    const std::vector<uint32_t> cached(colours.begin(), colours.begin() + COLORMATCH_CACHE_SIZE);
    for (uint32_t c : cached)
        getclosestcol(c & 255, c >> 8 & 255, c >> 16, 255, nullptr);
    double ours = 0, peer = 0;
    int64_t queries = 0;
    for (auto _ : state) {
        int sum = 0;
        // Every other colour of the cache, so no query is the most recent answer.
        ours += secondsOf([&] {
            for (size_t i = 0; i < cached.size(); i++) {
                const uint32_t c = cached[(i * 2) % cached.size() + (i * 2 / cached.size())];
                sum += getclosestcol(c & 255, c >> 8 & 255, c >> 16, 255, nullptr);
            }
        });
        peer += bruteForceSeconds(cached, int(cached.size()));
        queries += int64_t(cached.size());
        benchmark::DoNotOptimize(sum);
    }
    report(state, ours, peer, queries);
}
BENCHMARK(BM_ClosestColourCacheHitVersusBruteForce)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One palette.dat through the file system: the palette, 64 shade tables, the translucency table and two
// more blending tables (about 200 KB).
void BM_PaletteLoad(benchmark::State& state) {
    const std::string folder = "/tmp/ostravel_palette_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    GenPalette source = genpal_default(64);
    source.extraTables.push_back({1, pseudoRandomBytes(65536, 1)});
    source.extraTables.push_back({2, pseudoRandomBytes(65536, 2)});
    source.lognumalphatabs = 5;
    genpal_writeFile(folder + "/palette.dat", source);
    vfs_addSearchDir(folder.c_str(), 0x40000);
    for (auto _ : state) {
        palette_load();
        if (paletteLoadFlags != 7) {
            state.SkipWithError("palette.dat did not load");
            break;
        }
    }
    vfs_removeSearchDirs(0x40000);
    palette_freeTables();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PaletteLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
