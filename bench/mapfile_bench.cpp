// Loading a map of the largest size (4096 sectors, 16384 walls, 16384 sprites, version 8) with
// engineReadMap against the least any loader must do: read the file and compute its MD4 digest.
// Counters: load_ms, read_md4_ms and ratio (load time / read-and-digest time; the aim is 2 or less).

#include "bench/bench_common.h"
#include "engine/core/md4.h"
#include "engine/files/vfs.h"
#include "engine/map/mapfile.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& mapPath() {
    static const std::string path = [] {
        const std::string p = "/tmp/ostravel_mapfile_bench_" + std::to_string(getpid()) + ".map";
        genmap_writeFile(p, genmap_maximal(), 8);
        return p;
    }();
    return path;
}

// The peer: open, read the whole file into a fresh buffer, digest it, close.
void readAndDigest(const std::string& path, uint8_t digest[16]) {
    const int fd = open(path.c_str(), O_RDONLY);
    const off_t length = lseek(fd, 0, SEEK_END);
    std::vector<uint8_t> bytes(size_t(length > 0 ? length : 0));
    if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) bytes.clear();
    close(fd);
    md4_digest(bytes.data(), uint32_t(bytes.size()), digest);
}

void BM_LoadMaximalMapVersusReadAndMd4(benchmark::State& state) {
    pathsearchmode = 1; // names are paths, as in the editor
    const std::string& path = mapPath();
    double loadSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        int32_t position[3];
        int16_t angle, sector;
        int result = -1;
        uint8_t digest[16];
        loadSeconds += secondsOf(
            [&] { result = engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS, position, &angle, &sector); });
        peerSeconds += secondsOf([&] { readAndDigest(path, digest); });
        benchmark::DoNotOptimize(digest);
        if (result != 0) {
            state.SkipWithError("the map did not load");
            break;
        }
    }
    if (state.iterations() > 0 && peerSeconds > 0) {
        state.counters["load_ms"] = loadSeconds * 1e3 / double(state.iterations());
        state.counters["read_md4_ms"] = peerSeconds * 1e3 / double(state.iterations());
        state.counters["ratio"] = loadSeconds / peerSeconds;
    }
}
BENCHMARK(BM_LoadMaximalMapVersusReadAndMd4)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

struct RemoveFile {
    ~RemoveFile() { std::remove(mapPath().c_str()); }
} removeFile;

} // namespace
