// Reading a 64 MiB deflated ZIP member through the file system in 64 KiB calls, against zlib's inflate
// of the same raw stream into 64 KiB buffers. Listings and lookups are in listing_bench.
#include "bench/bench_common.h"
#include "engine/files/grp.h"
#include "engine/files/inflate.h"
#include "engine/files/vfs.h"
#include "engine/files/zip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A full read takes 67,108,864 / 65,536 = 1024 full calls. The size must also fit the 32-bit
// counts used for zlib and the ZIP entry.
constexpr size_t kSize = 64u << 20;
constexpr size_t kCall = 64u << 10;

const std::string& folder() {
    static const std::string path = [] {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // rather than a pointer to a literal.
        char pattern[] = "/tmp/ostravel-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return path;
}

// Text-like data: words from a small vocabulary with numbers, compressing roughly 3:1 to 5:1.
const std::vector<uint8_t>& plainData() {
    static const std::vector<uint8_t> data = [] {
        static const char* words[] = {"sector ", "wall ",   "sprite ", "ceiling ", "floor ", "picnum ",
                                      "shade ",  "lotag\n", "hitag ",  "x=",       "y=",     "z="};
        std::vector<uint8_t> out;
        out.reserve(kSize);
        uint32_t seed = 12345;
        while (out.size() < kSize) {
            // One seed drives three choices through different shifts: the word, whether a number
            // follows (about one word in three), and the number itself. The fixed start makes the
            // data the same in each run.
            seed = seed * 1103515245u + 12345u;
            const char* word = words[(seed >> 16) % 12];
            out.insert(out.end(), word, word + strlen(word));
            if ((seed >> 8) % 3 == 0) {
                // The remainder is at most 99999, so the longest text is five digits and a space,
                // well within 16 bytes.
                char number[16];
                const int n = snprintf(number, sizeof number, "%u ", (seed >> 4) % 100000);
                out.insert(out.end(), number, number + n);
            }
        }
        // The last word or number may run past the end. Cutting to exactly kSize matters because
        // the benchmarks compare their totals with it.
        out.resize(kSize);
        return out;
    }();
    return data;
}

std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data, int level) {
    z_stream z{};
    // Negative window bits select a raw deflate stream with a 32 KiB window and no zlib header or
    // checksum, the form a ZIP member holds. The inflating side has to pass -15 as well.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
    std::vector<uint8_t> out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const std::vector<uint8_t>& compressed(int level) {
    // Indexed directly by level, so only 0 to 9 are valid. An empty slot means not yet compressed,
    // since a finished deflate stream has at least one byte.
    static std::vector<uint8_t> streams[10];
    if (streams[level].empty()) streams[level] = deflateRaw(plainData(), level);
    return streams[level];
}

void BM_VfsDeflatedMember(benchmark::State& state) {
    const int level = int(state.range(0));
    const std::string path = folder() + "/level" + std::to_string(level) + ".zip";
    // Method 8 is deflate in the ZIP format. The stream is compressed here, before the timed loop.
    benchWriteZip(path, {{"data.bin", 8, &compressed(level), uint32_t(kSize)}});
    // Every level's archive names its member data.bin, so the previous level's registration has to
    // go before this archive is added.
    vfs_reset();
    archive_reset();
    archive_add(path.c_str());
    std::vector<uint8_t> buffer(kCall);
    for (auto _ : state) {
        const VfsHandle handle = vfs_open("data.bin", 2);
        size_t total = 0;
        int32_t n;
        // Both the end of the member and a negative result stop the loop. The comparison of the
        // total with kSize is what tells a complete read from a broken one.
        while ((n = vfs_read(handle, buffer.data(), int32_t(kCall))) > 0)
            total += size_t(n);
        vfs_close(handle);
        if (total != kSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    // Compressed size over plain size, so 0.25 stands for 4:1.
    state.counters["ratio"] = double(compressed(level).size()) / double(kSize);
    unlink(path.c_str());
}

void BM_ZlibInflate(benchmark::State& state) {
    const std::vector<uint8_t>& stream = compressed(int(state.range(0)));
    std::vector<uint8_t> buffer(kCall);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<uint8_t*>(stream.data());
        z.avail_in = uInt(stream.size());
        size_t total = 0;
        int result = Z_OK;
        // Each call refills the same buffer from its start while next_in moves on through the
        // stream. Z_STREAM_END ends the loop, and so does an error. The last call may fill only
        // part of the buffer, so just kCall - avail_out is added.
        while (result == Z_OK) {
            z.next_out = buffer.data();
            z.avail_out = uInt(kCall);
            result = inflate(&z, Z_NO_FLUSH);
            total += kCall - z.avail_out;
        }
        inflateEnd(&z);
        if (total != kSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// Decodes into one 64 MiB buffer in a single call, which leaves out the cost of stopping and
// resuming every 64 KiB that the other two benchmarks include.
void BM_InflateBufferWhole(benchmark::State& state) {
    const std::vector<uint8_t>& stream = compressed(int(state.range(0)));
    std::vector<uint8_t> out(kSize);
    for (auto _ : state) {
        if (inflate_buffer(stream.data(), stream.size(), out.data(), out.size()) != int64_t(kSize))
            state.SkipWithError("bad decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

} // namespace

BENCHMARK(BM_VfsDeflatedMember)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateBufferWhole)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
