// The table and cached-divider division routines against the processor's division instruction, on
// random divisors (each call a different one) and on one divisor repeated, on both sides of the table
// bound. Each benchmark divides the same 4096 numerators; items/s compare directly.

#include "engine/core/divide.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr size_t COUNT = 4096;

enum DivisorKind { SMALL_RANDOM, LARGE_RANDOM, SMALL_REPEATED, LARGE_REPEATED };

template <typename Int> struct Pairs { std::vector<Int> numerators, divisors; };

template <typename Int> Pairs<Int> makePairs(DivisorKind kind) {
    std::mt19937_64 random(1234);
    Pairs<Int> pairs;
    const Int repeatedSmall = 1237, repeatedLarge = 987654;
    for (size_t i = 0; i < COUNT; i++) {
        pairs.numerators.push_back(static_cast<Int>(random() >> 2) * (random() % 2 ? 1 : -1));
        Int d;
        switch (kind) {
        case SMALL_RANDOM:
            d = static_cast<Int>(1 + random() % (DIVISION_TABLE_SIZE - 1));
            break;
        case LARGE_RANDOM:
            d = static_cast<Int>(DIVISION_TABLE_SIZE + random() % 1000000000);
            break;
        case SMALL_REPEATED:
            d = repeatedSmall;
            break;
        default:
            d = repeatedLarge;
            break;
        }
        pairs.divisors.push_back(static_cast<Int>(random() % 4 ? d : -d));
        if (kind == SMALL_REPEATED || kind == LARGE_REPEATED) pairs.divisors.back() = d;
    }
    return pairs;
}

// Throughput: the divisions are independent. Chained: each numerator depends on the previous quotient,
// so the latency of one division is what counts (a column loop that feeds one step into the next).
template <typename Int, bool useTables, bool chained = false> void divide(benchmark::State& state) {
    initDivisionTables();
    const Pairs<Int> pairs = makePairs<Int>(static_cast<DivisorKind>(state.range(0)));
    for (auto _ : state) {
        Int sum = 0, q = 0;
        for (size_t i = 0; i < COUNT; i++) {
            const Int n = chained ? pairs.numerators[i] ^ (q & 1) : pairs.numerators[i];
            if constexpr (!useTables)
                q = n / pairs.divisors[i];
            else if constexpr (sizeof(Int) == 8)
                q = divideS64Table(n, pairs.divisors[i]);
            else
                q = divideS32Table(n, pairs.divisors[i]);
            sum += q;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}

template <bool useCache> void divideUnsigned(benchmark::State& state) {
    const Pairs<int32_t> pairs = makePairs<int32_t>(static_cast<DivisorKind>(state.range(0)));
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t i = 0; i < COUNT; i++) {
            const uint32_t n = static_cast<uint32_t>(pairs.numerators[i]);
            const uint32_t d = static_cast<uint32_t>(pairs.divisors[i]);
            sum += useCache ? divideU32Cached(n, d) : n / d;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}

void kinds(benchmark::internal::Benchmark* b) {
    b->ArgName("kind"); // 0 small random, 1 large random, 2 small repeated, 3 large repeated
    for (int kind = SMALL_RANDOM; kind <= LARGE_REPEATED; kind++)
        b->Arg(kind);
}

} // namespace

BENCHMARK(divide<int64_t, true>)->Name("S64/table")->Apply(kinds);
BENCHMARK(divide<int64_t, false>)->Name("S64/plain")->Apply(kinds);
BENCHMARK(divide<int64_t, true, true>)->Name("S64/table/chained")->Apply(kinds);
BENCHMARK(divide<int64_t, false, true>)->Name("S64/plain/chained")->Apply(kinds);
BENCHMARK(divide<int32_t, true>)->Name("S32/table")->Apply(kinds);
BENCHMARK(divide<int32_t, false>)->Name("S32/plain")->Apply(kinds);
BENCHMARK(divide<int32_t, true, true>)->Name("S32/table/chained")->Apply(kinds);
BENCHMARK(divide<int32_t, false, true>)->Name("S32/plain/chained")->Apply(kinds);
BENCHMARK(divideUnsigned<true>)->Name("U32/cached")->Apply(kinds);
BENCHMARK(divideUnsigned<false>)->Name("U32/plain")->Apply(kinds);
