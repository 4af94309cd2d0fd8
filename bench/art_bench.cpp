// The ART tile store's costs.
// - Loading 200 ART files of 64 tiles each at start-up (tiles_loadArtFiles: header and tables of every
//   file; the pixels stay in the files) against the least any loader must do: open each file, read the
//   same header and table bytes with plain read(2), close it. Counters: load_ms, read_ms, ratio (aim 1.5
//   or less); and vfs_read_ms, ratio_vs_vfs: the same bytes read through vfs_open and vfs_read, which
//   find each file in the search folders as the loader does, so that the ratio shows the loader's own
//   share.
// - A tile-pixel request on a resident tile (tiles_loadTile: the block is there, the pixels are read
//   again from the open file) and, the unfriendly case, on a tile whose block was evicted (a 64 KiB
//   cache cycling through more tiles than it holds: every request allocates, evicts and reads), each
//   beside pread(2) of the same bytes. Counters: ns per request, pread_ns, ratio.
// Medians of 3 runs.

#include "bench/bench_common.h"
#include "engine/art/cache1d.h"
#include "engine/art/tiles.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 200;
constexpr int kTilesPerFile = 64;
constexpr int kTileSide = 32;

const std::string& folder() {
    static const std::string path = [] {
        const std::string p = "/tmp/ostravel_art_bench_" + std::to_string(getpid());
        mkdir(p.c_str(), 0700);
        for (int file = 0; file < kFiles; ++file) {
            GenArt art;
            art.firstTile = file * kTilesPerFile;
            for (int i = 0; i < kTilesPerFile; ++i)
                art.tiles.push_back(genart_patternTile(kTileSide, kTileSide, uint8_t(file + i)));
            char name[32];
            snprintf(name, sizeof name, "/tiles%03d.art", file);
            genart_writeFile(p + name, art);
        }
        return p;
    }();
    return path;
}

std::string filePath(int file) {
    char name[32];
    snprintf(name, sizeof name, "/tiles%03d.art", file);
    return folder() + name;
}

// The engine set up afresh with the bench folder as its search folder.
void freshStore() {
    testreset_all();
    vfs_addSearchDir(folder().c_str(), 1);
}

void BM_LoadArtFilesVersusRead(benchmark::State& state) {
    std::vector<std::string> paths;
    for (int file = 0; file < kFiles; ++file)
        paths.push_back(filePath(file));
    const size_t headerAndTables = 16 + 8 * kTilesPerFile;
    std::vector<uint8_t> buffer(headerAndTables);
    freshStore();
    double loadSeconds = 0, peerSeconds = 0, vfsSeconds = 0;
    for (auto _ : state) {
        loadSeconds += secondsOf([] { tiles_loadArtFiles("tiles000.art", 0); });
        peerSeconds += secondsOf([&] {
            for (const std::string& p : paths) {
                const int fd = open(p.c_str(), O_RDONLY);
                if (read(fd, buffer.data(), buffer.size()) != ssize_t(buffer.size()))
                    state.SkipWithError("short");
                close(fd);
            }
        });
        vfsSeconds += secondsOf([&] {
            for (int file = 0; file < kFiles; ++file) {
                char name[16];
                snprintf(name, sizeof name, "tiles%03d.art", file);
                const VfsHandle handle = vfs_open(name, 0);
                if (vfs_read(handle, buffer.data(), int32_t(buffer.size())) != int32_t(buffer.size()))
                    state.SkipWithError("short");
                vfs_close(handle);
            }
        });
        benchmark::DoNotOptimize(buffer.data());
    }
    if (tileSize[kFiles * kTilesPerFile - 1].x != kTileSide) state.SkipWithError("the files did not load");
    state.counters["load_ms"] = loadSeconds * 1e3 / double(state.iterations());
    state.counters["read_ms"] = peerSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = loadSeconds / peerSeconds;
    state.counters["vfs_read_ms"] = vfsSeconds * 1e3 / double(state.iterations());
    state.counters["ratio_vs_vfs"] = loadSeconds / vfsSeconds;
    testreset_all();
}
BENCHMARK(BM_LoadArtFilesVersusRead)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// state.range(0): 1 the tile stays resident, 0 every request finds its block evicted.
void BM_TileRequest(benchmark::State& state) {
    const bool resident = state.range(0) == 1;
    freshStore();
    // A cache of 64 KiB holds 64 tiles of 1 KiB; the miss case cycles through 4 times as many.
    tiles_loadArtFiles("tiles000.art", 64 * 1024);
    const int cycle = resident ? 1 : 4 * 64;
    const int fd = open(filePath(0).c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(kTileSide * kTileSide);
    const off_t firstPixels = 16 + 8 * kTilesPerFile;
    int next = 0;
    int64_t requests = 0;
    double engineSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        engineSeconds += secondsOf([&] {
            for (int i = 0; i < 1000; ++i) {
                benchmark::DoNotOptimize(tiles_loadTile(next));
                if (++next == cycle) next = 0;
            }
        });
        peerSeconds += secondsOf([&] {
            for (int i = 0; i < 1000; ++i)
                if (pread(fd, buffer.data(), buffer.size(),
                          firstPixels + off_t(i % 64) * off_t(buffer.size())) < 0)
                    state.SkipWithError("pread");
        });
        requests += 1000;
    }
    close(fd);
    if (resident && !tilePixels[0]) state.SkipWithError("the tile left the cache");
    state.counters["ns"] = engineSeconds * 1e9 / double(requests);
    state.counters["pread_ns"] = peerSeconds * 1e9 / double(requests);
    state.counters["ratio"] = engineSeconds / peerSeconds;
    testreset_all();
}
BENCHMARK(BM_TileRequest)
    ->Arg(1)
    ->Arg(0)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

struct RemoveFolder {
    ~RemoveFolder() {
        for (int file = 0; file < kFiles; ++file)
            std::remove(filePath(file).c_str());
        rmdir(folder().c_str());
    }
} removeFolder;

} // namespace
