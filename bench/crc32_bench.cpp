// CRC-32 throughput of crc32_update against zlib's crc32 over one 64 MiB buffer.
// Counters: ours_MBps, zlib_MBps and ratio (ours / zlib; 1.0 or more means no slower than zlib).

#include "engine/core/crc32.h"

#include "bench/bench_common.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

// The buffer is built on the first call and kept, so making the data stays outside the timed
// calls.
const std::vector<uint8_t>& testBuffer() {
    static const std::vector<uint8_t> buffer = benchRandomBuffer(12345);
    return buffer;
}

void BM_Crc32VersusZlib(benchmark::State& state) {
    const std::vector<uint8_t>& data = testBuffer();
    // Runs ahead of the loop so that its cost enters neither total.
    crc32_init();
    double oursSeconds = 0, zlibSeconds = 0;
    for (auto _ : state) {
        uint32_t ours = 0;
        uLong theirs = 0;
        oursSeconds +=
            secondsOf([&] { ours = crc32_update(data.data(), static_cast<int32_t>(data.size()), 0); });
        zlibSeconds += secondsOf([&] { theirs = crc32(0L, data.data(), static_cast<uInt>(data.size())); });
        benchmark::DoNotOptimize(ours);
        benchmark::DoNotOptimize(theirs);
        // Checked on every iteration, outside both timings: a fast but wrong checksum ends the run
        // with an error.
        if (ours != theirs) {
            state.SkipWithError("CRC-32 differs from zlib's");
            break;
        }
    }
    if (state.iterations() == 0 || oursSeconds <= 0) return;
    // Decimal megabytes: a 64 MiB buffer counts as about 67.1 per iteration.
    const double megabytes = double(data.size()) * double(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = megabytes / oursSeconds;
    state.counters["zlib_MBps"] = megabytes / zlibSeconds;
    // Both sides read the same bytes, so the speed ratio is the inverted time ratio: 2 s against
    // zlib's 3 s gives 1.5.
    state.counters["ratio"] = zlibSeconds / oursSeconds;
    // Doubled because each iteration reads the buffer twice, once per checksum.
    state.SetBytesProcessed(int64_t(data.size()) * 2 * state.iterations());
}
BENCHMARK(BM_Crc32VersusZlib)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
