#pragma once
// What the throughput benchmarks share: a large buffer of reproducible bytes and a wall-clock timer.

#include "tests/support/testtools.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// 64 MiB: far larger than any processor cache, so a throughput is that of memory-bound work.
constexpr size_t kBenchBufferSize = size_t(64) << 20;

// kBenchBufferSize bytes that are not a repeating pattern of any short period, the same for a seed on
// every run (the tests' generator).
inline std::vector<uint8_t> benchRandomBuffer(uint32_t seed) {
    return pseudoRandomBytes(kBenchBufferSize, seed);
}

// The wall-clock seconds `work()` takes.
inline double secondsOf(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
