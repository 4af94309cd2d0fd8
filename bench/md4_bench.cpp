// MD4 throughput of md4_digest against OpenSSL's MD4 (from OpenSSL 3's legacy provider, through EVP)
// over one 64 MiB buffer. Counters: ours_MBps, openssl_MBps and ratio (openssl time / our time; 1.0 or
// more means no slower than OpenSSL, 0.77 is 1.3 times slower).

#include "engine/core/md4.h"

#include "bench/bench_common.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Hashes one shared buffer with both implementations in each iteration and times the two calls
// separately, so the ratio rests on paired runs and not on the framework's own iteration time. The
// two digests are compared in the same round, and a difference ends the run with an error.
const std::vector<uint8_t>& testBuffer() {
    static const std::vector<uint8_t> buffer = benchRandomBuffer(54321);
    return buffer;
}

void BM_Md4VersusOpenssl(benchmark::State& state) {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // In OpenSSL 3, loading a provider explicitly stops the default one from loading by itself, so
    // it is loaded by name too.
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
    if (!legacy || !standard || !md4) {
        state.SkipWithError("OpenSSL's legacy provider has no MD4 here");
        return;
    }
    const std::vector<uint8_t>& data = testBuffer();
    double oursSeconds = 0, opensslSeconds = 0;
    for (auto _ : state) {
        uint8_t ours[16], theirs[EVP_MAX_MD_SIZE];
        unsigned int theirLength = 0;
        oursSeconds += secondsOf([&] { md4_digest(data.data(), static_cast<uint32_t>(data.size()), ours); });
        opensslSeconds +=
            secondsOf([&] { EVP_Digest(data.data(), data.size(), theirs, &theirLength, md4, nullptr); });
        benchmark::DoNotOptimize(ours);
        benchmark::DoNotOptimize(theirs);
        if (theirLength != 16 || memcmp(ours, theirs, 16) != 0) {
            state.SkipWithError("MD4 differs from OpenSSL's");
            break;
        }
    }
    if (state.iterations() > 0 && oursSeconds > 0) {
        // Megabytes are decimal: one pass over 64 MiB counts as about 67.1.
        const double megabytes = double(data.size()) * double(state.iterations()) / 1e6;
        state.counters["ours_MBps"] = megabytes / oursSeconds;
        state.counters["openssl_MBps"] = megabytes / opensslSeconds;
        state.counters["ratio"] = opensslSeconds / oursSeconds;
        // Doubled because each iteration hashes the buffer twice, once per implementation.
        state.SetBytesProcessed(int64_t(data.size()) * 2 * state.iterations());
    }
    // The fetched method belongs to a provider, so it is released before they are unloaded.
    EVP_MD_free(md4);
    OSSL_PROVIDER_unload(standard);
    OSSL_PROVIDER_unload(legacy);
}
BENCHMARK(BM_Md4VersusOpenssl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
