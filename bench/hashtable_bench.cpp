// The hash tables against std::unordered_map, measured in the same run:
// - IntHashTable find and insert of 1,000,000 keys, sequential (0..n-1, as sprite and tile numbers
//   are) and random;
// - HashTable find of 10,000 string keys, in a table sized for them and in one of 257 buckets;
// - the console's symbol lookup (osd_findSymbol) with 500 symbols registered, as registered and in
//   other cases, against the same table shape with the console's former 257 buckets.
// Run with --benchmark_repetitions=3: the ratios printed at the end are of the medians.
#include "bench/bench_common.h"
#include "engine/console/osd.h"
#include "engine/console/osd_local.h"
#include "engine/core/hash.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Pairs of benchmarks run the same keys through two containers. The key lists are built on first
// use, then kept and shared, and the shuffles have fixed seeds, so both sides of a pair work
// through identical data in an identical order. Find benchmarks fill their container before the
// timed loop, while insert benchmarks build a new one in each iteration. The console pair takes
// its names from a live console, and its peer rebuilds those names in a plain HashTable. The names
// given at registration matter at the end, where main looks the medians up by them to print the
// ratios.
constexpr int kIntKeys = 1000000;

// Keys 0..n-1 (range 0) or random 64-bit keys (range 1), in insertion order.
const std::vector<uint64_t>& intKeys(bool random) {
    // Both lists are built on the first call, whichever one is asked for. Being static, they
    // outlive the callers' references.
    static const std::vector<uint64_t> sequential = [] {
        std::vector<uint64_t> keys(kIntKeys);
        for (int i = 0; i < kIntKeys; ++i)
            keys[size_t(i)] = uint64_t(i);
        return keys;
    }();
    static const std::vector<uint64_t> shuffled = [] {
        std::vector<uint64_t> keys(kIntKeys);
        std::mt19937_64 generator(99);
        // The shift clears the top bit, so random keys stay below 2^63.
        for (uint64_t& key : keys)
            key = generator() >> 1;
        return keys;
    }();
    return random ? shuffled : sequential;
}

// Lookups in an order unrelated to the insertion order.
std::vector<uint64_t> queryOrder(const std::vector<uint64_t>& keys) {
    // A copy, because the shuffle works in place and the key list is shared with the other
    // benchmarks.
    std::vector<uint64_t> queries = keys;
    std::shuffle(queries.begin(), queries.end(), std::mt19937(4321));
    return queries;
}

// The timing covers inthash_init as well as the adds, since a new table is set up in each
// iteration; only the freeing is left out.
void BM_IntHashInsert(benchmark::State& state) {
    const std::vector<uint64_t>& keys = intKeys(state.range(0) != 0);
    for (auto _ : state) {
        IntHashTable table{};
        // The size has to be set before inthash_init, which gets nothing but the table.
        table.size = kIntKeys;
        inthash_init(&table);
        for (size_t i = 0; i < keys.size(); ++i)
            inthash_add(&table, keys[i], int64_t(i), 1);
        benchmark::DoNotOptimize(table.items);
        state.PauseTiming();
        inthash_free(&table);
        state.ResumeTiming();
    }
}

void BM_UnorderedMapInsert(benchmark::State& state) {
    const std::vector<uint64_t>& keys = intKeys(state.range(0) != 0);
    for (auto _ : state) {
        // On the heap so that the delete can sit between PauseTiming and ResumeTiming. A local map
        // would be destroyed at the end of the loop body, inside the timing.
        std::unordered_map<uint64_t, int64_t>* map = new std::unordered_map<uint64_t, int64_t>;
        // Reserving is timed, like the table's init on the other side, and spares the map any
        // rehash during the inserts.
        map->reserve(kIntKeys);
        for (size_t i = 0; i < keys.size(); ++i)
            (*map)[keys[i]] = int64_t(i);
        benchmark::DoNotOptimize(map);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
}

// Fills the table once outside the timing, then looks up each key in shuffled order. Adding up the
// stored values gives the lookups a result that the compiler must keep.
void BM_IntHashFind(benchmark::State& state) {
    const std::vector<uint64_t>& keys = intKeys(state.range(0) != 0);
    const std::vector<uint64_t> queries = queryOrder(keys);
    IntHashTable table{};
    table.size = kIntKeys;
    inthash_init(&table);
    for (size_t i = 0; i < keys.size(); ++i)
        inthash_add(&table, keys[i], int64_t(i), 1);
    for (auto _ : state) {
        // 64 bits are needed: the values 0 to 999,999 add up to 499,999,500,000.
        int64_t sum = 0;
        for (uint64_t key : queries)
            sum += inthash_find(&table, key);
        benchmark::DoNotOptimize(sum);
    }
    inthash_free(&table);
}

// The result of find is dereferenced without a test against end(), which holds only because the
// queries are a permutation of the inserted keys.
void BM_UnorderedMapFind(benchmark::State& state) {
    const std::vector<uint64_t>& keys = intKeys(state.range(0) != 0);
    const std::vector<uint64_t> queries = queryOrder(keys);
    std::unordered_map<uint64_t, int64_t> map;
    map.reserve(kIntKeys);
    for (size_t i = 0; i < keys.size(); ++i)
        map[keys[i]] = int64_t(i);
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t key : queries)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
}

constexpr int kStringKeys = 10000;

const std::vector<std::string>& stringKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        // The numbers are scattered but distinct, as 37 and 100003 share no factor: i = 2702 gives
        // 99974 and i = 2703 gives 100011 % 100003 = 8.
        for (int i = 0; i < kStringKeys; ++i)
            out.push_back("textures/tile" + std::to_string(i * 37 % 100003) + "_Name");
        return out;
    }();
    return keys;
}

// HashTable find of every key; range: the bucket request (257, or 10,000 for one per key).
void BM_HashTableFind(benchmark::State& state) {
    const std::vector<std::string>& keys = stringKeys();
    HashTable table{};
    table.size = uint32_t(state.range(0));
    hash_init(&table);
    for (size_t i = 0; i < keys.size(); ++i)
        hash_add(&table, keys[i].c_str(), intptr_t(i), 1);
    // The seed matches the one in BM_UnorderedMapStringFind, so both sides ask for the strings in
    // the same order.
    const std::vector<std::string> queries = [&] {
        std::vector<std::string> q = keys;
        std::shuffle(q.begin(), q.end(), std::mt19937(5));
        return q;
    }();
    for (auto _ : state) {
        intptr_t sum = 0;
        for (const std::string& key : queries)
            sum += hash_find(&table, key.c_str());
        benchmark::DoNotOptimize(sum);
    }
    hash_free(&table);
}

// The map grows without a reserve, but that happens before the timed loop and costs the result
// nothing.
void BM_UnorderedMapStringFind(benchmark::State& state) {
    const std::vector<std::string>& keys = stringKeys();
    std::unordered_map<std::string, intptr_t> map;
    for (size_t i = 0; i < keys.size(); ++i)
        map[keys[i]] = intptr_t(i);
    std::vector<std::string> queries = keys;
    std::shuffle(queries.begin(), queries.end(), std::mt19937(5));
    for (auto _ : state) {
        intptr_t sum = 0;
        for (const std::string& key : queries)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
}

constexpr int kSymbols = 500;

// The names of a console holding 500 symbols: its own, then fillers.
std::vector<std::string> fillConsole() {
    osd_init();
    std::vector<std::string> names;
    // Static, so the name pointers passed to osd_registerCommand stay valid after this function
    // returns. The next call clears them, so the console must be shut down between calls, as both
    // callers do.
    static std::vector<std::string> fillers;
    fillers.clear();
    // Starts at the console's own count: with 20 built-in symbols the fillers would be numbered 20
    // to 499. The list is completed before anything is registered, because a growing vector may
    // move its strings and leave earlier pointers dangling.
    for (int i = osd->symbolCount; i < kSymbols; ++i)
        fillers.push_back("bench_Command" + std::to_string(i));
    for (const std::string& name : fillers)
        osd_registerCommand(name.c_str(), "", [](const OsdCommandArgs*) { return 0; });
    // Copied into strings, so the names can still be used after osd_shutdown.
    for (int i = 0; i < osd->symbolCount; ++i)
        names.push_back(osd->symbolArray[i]->name);
    return names;
}

// Every name looked up as registered and upper-cased (the second takes the lower-case entry).
std::vector<std::string> symbolQueries(const std::vector<std::string>& names) {
    std::vector<std::string> queries;
    for (const std::string& name : names) {
        queries.push_back(name);
        std::string upper = name;
        // The cast to uint8_t matters because toupper is undefined for negative values other than
        // EOF.
        for (char& c : upper)
            c = char(toupper(uint8_t(c)));
        queries.push_back(upper);
    }
    return queries;
}

// Ours: osd_findSymbol over the console's table.
void BM_OsdFindSymbol(benchmark::State& state) {
    const std::vector<std::string> queries = symbolQueries(fillConsole());
    for (auto _ : state) {
        int found = 0;
        for (const std::string& query : queries)
            found += osd_findSymbol(query.c_str()) != nullptr;
        // Two queries per name, so 500 symbols must give 1,000 hits in each pass.
        if (found != int(queries.size())) state.SkipWithError("symbol not found");
    }
    // Read before osd_shutdown, while the console still exists.
    state.counters["buckets"] = osd_symbolHash.size;
    state.counters["symbols"] = osd->symbolCount;
    osd_shutdown();
}

// The console's former table shape: the same names and lower-cased names in 257 buckets, looked up
// the way osd_findSymbol does (as given, then lower-cased).
void BM_SymbolTable257(benchmark::State& state) {
    const std::vector<std::string> names = fillConsole();
    const std::vector<std::string> queries = symbolQueries(names);
    osd_shutdown();
    HashTable table{};
    table.size = 256;
    hash_init(&table);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string lower = names[i];
        for (char& c : lower)
            c = char(tolower(uint8_t(c)));
        // A name already in lower case is added twice under the same key, but with the same index,
        // so either entry gives the same answer.
        hash_add(&table, names[i].c_str(), intptr_t(i), 1);
        hash_add(&table, lower.c_str(), intptr_t(i), 1);
    }
    for (auto _ : state) {
        int found = 0;
        for (const std::string& query : queries) {
            intptr_t index = hash_find(&table, query.c_str());
            // A negative index means not found. Lower-casing is part of the timed work, but only
            // for queries that miss as given.
            if (index < 0) {
                char lower[64];
                size_t i = 0;
                // Stops after 63 characters to leave room for the terminator, so a longer name
                // would be looked up cut short.
                for (; query[i] && i + 1 < sizeof lower; i++)
                    lower[i] = char(tolower(uint8_t(query[i])));
                lower[i] = 0;
                index = hash_find(&table, lower);
            }
            found += index >= 0;
        }
        if (found != int(queries.size())) state.SkipWithError("symbol not found");
    }
    hash_free(&table);
}

} // namespace

// The argument picks the key list through intKeys and becomes the "/0" or "/1" suffix of the name
// that main uses.
BENCHMARK(BM_IntHashInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntHashFind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The arguments become the suffixes "/257" and "/10000". Changing kStringKeys also means changing
// the name passed to printRatio.
BENCHMARK(BM_HashTableFind)->Arg(257)->Arg(kStringKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMapStringFind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OsdFindSymbol)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SymbolTable257)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    // Has to come before the printRatio calls, as the reporter gets its figures from this run.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better). Range 0: sequential keys, 1: random keys.\n");
    reporter.printRatio("BM_IntHashInsert/0", "BM_UnorderedMapInsert/0");
    reporter.printRatio("BM_IntHashInsert/1", "BM_UnorderedMapInsert/1");
    reporter.printRatio("BM_IntHashFind/0", "BM_UnorderedMapFind/0");
    reporter.printRatio("BM_IntHashFind/1", "BM_UnorderedMapFind/1");
    // Both table sizes are set against the same std::unordered_map run, so these two ratios can be
    // compared directly.
    reporter.printRatio("BM_HashTableFind/10000", "BM_UnorderedMapStringFind");
    reporter.printRatio("BM_HashTableFind/257", "BM_UnorderedMapStringFind");
    reporter.printRatio("BM_OsdFindSymbol", "BM_SymbolTable257");
    return 0;
}
