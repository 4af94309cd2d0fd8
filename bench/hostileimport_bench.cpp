// Hostile inputs of the DEF tile imports, the colour lookups and the group files, each against the
// friendly input of the same statement or call:
// - `tilefromtexture` of a 33 KB 1-bit 16384 x 16384 PNG (refused from its header: larger than the tile
//   cache) against a 64 x 64 RGB PNG matched to the palette;
// - `copytile` of a dummy tile of 32767 x 32767 (refused) against a copy of a 64 x 64 tile;
// - `highpalookup` of sparse 2 GiB - 1 byte PNGs, one declaring 16384 x 16384 and one declaring the
//   right 4096 x 64 (refused by the whole-file limit), against a real 4096 x 64 lookup image;
// - a GRP of 2^27 entries and an .ssi of 2^24 entries on sparse 2 GiB files (refused by the entry
//   limit), and a GRP of the limit's 262,144 entries, against a group of 4,096 entries as games ship.
// Each runs three times; the program prints the ratios of the medians. The counter peak_rss_mib is the
// process's peak resident memory at the end of the case (its baseline included; reset before each
// iteration where the kernel allows it, else the peak of the run so far, which still bounds the case).

#include "engine/art/defs.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "bench/bench_common.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string& folder() {
    static const std::string path = [] {
        const std::string p = "/tmp/ostravel-hostileimport-bench-" + std::to_string(getpid());
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes, int64_t sparseLength = 0) {
    const int fd = open((folder() + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) perror(name.c_str());
    if (sparseLength > 0 && ftruncate(fd, sparseLength) != 0) perror(name.c_str());
    close(fd);
}

void writeText(const std::string& name, const std::string& text) {
    writeBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A PNG of the given size, bit depth and colour type whose rows (filter byte included) are `rows`.
std::vector<uint8_t> png(uint32_t width, uint32_t height, int depth, int colourType,
                         const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(data.size() >> shift));
        const size_t start = bytes.size();
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        const uint32_t crc = uint32_t(crc32(0, bytes.data() + start, uInt(bytes.size() - start)));
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(crc >> shift));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    for (int b : {depth, colourType, 0, 0, 0})
        header.push_back(uint8_t(b));
    chunk("IHDR", header);
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9);
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return bytes;
}

// Rows of `height` x `rowBytes` reproducible bytes, each after a filter byte of 0.
std::vector<uint8_t> randomRows(size_t height, size_t rowBytes, uint32_t seed) {
    const std::vector<uint8_t> noise = pseudoRandomBytes(height * rowBytes, seed);
    std::vector<uint8_t> rows;
    for (size_t y = 0; y < height; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), noise.begin() + long(y * rowBytes), noise.begin() + long((y + 1) * rowBytes));
    }
    return rows;
}

std::vector<uint8_t> grpHeader(int32_t count) {
    std::vector<uint8_t> b(16);
    memcpy(b.data(), "Quendravilix", 12);
    memcpy(&b[12], &count, 4);
    return b;
}

std::vector<uint8_t> ssiHeader(int32_t count) {
    std::vector<uint8_t> b(254, 0);
    b[0] = 1; // version 1
    memcpy(&b[4], &count, 4);
    return b;
}

void writeFiles() {
    genpal_writeFile(folder() + "/palette.dat", genpal_default());
    writeBytes("small.png", png(64, 64, 8, 2, randomRows(64, 64 * 3, 5)));
    writeBytes("huge.png", png(16384, 16384, 1, 0, std::vector<uint8_t>(size_t(16384) * 2049, 0)));
    writeBytes("lookup.png", png(4096, 64, 8, 6, randomRows(64, 4096 * 4, 9)));
    // Sparse 2 GiB - 1 byte PNGs: their header chunk only, then a hole.
    const std::vector<uint8_t> wrongHead = png(16384, 16384, 8, 6, {});
    writeBytes("wrong.png", std::vector<uint8_t>(wrongHead.begin(), wrongHead.begin() + 33), INT32_MAX);
    const std::vector<uint8_t> longHead = png(4096, 64, 8, 6, {});
    writeBytes("long.png", std::vector<uint8_t>(longHead.begin(), longHead.begin() + 33), INT32_MAX);
    // A shipped-size group: 4,096 named entries of 256 bytes each.
    std::vector<uint8_t> shipped = grpHeader(4096);
    for (int i = 0; i < 4096; ++i) {
        char name[13] = {};
        snprintf(name, sizeof name, "TILE%04d.ART", i);
        shipped.insert(shipped.end(), name, name + 12);
        const int32_t length = 256;
        shipped.insert(shipped.end(), reinterpret_cast<const uint8_t*>(&length),
                       reinterpret_cast<const uint8_t*>(&length) + 4);
    }
    shipped.resize(shipped.size() + 4096 * 256, 0x5A);
    writeBytes("shipped.grp", shipped);
    writeBytes("largest.grp", grpHeader(VFS_GROUP_MAX_ENTRIES), 16 + 16 * int64_t(VFS_GROUP_MAX_ENTRIES));
    writeBytes("huge.grp", grpHeader(1 << 27), 16 + 16 * (int64_t(1) << 27));
    writeBytes("huge.ssi", ssiHeader(1 << 24), 254 + 121 * (int64_t(1) << 24));
}

void setUp() {
    testreset_all();
    log_setStderrVerbosity(LOG_ERROR - 1);
    vfs_addSearchDir(folder().c_str(), 1);
    palette_load();
}

// The process's peak resident memory since the last resetPeakMemory, in MiB (Linux: VmHWM, reset
// through clear_refs); 0 when it cannot be read.
void resetPeakMemory() {
    if (FILE* refs = fopen("/proc/self/clear_refs", "w")) {
        fputs("5", refs);
        fclose(refs);
    }
}
double peakMemoryMiB() {
    double kib = 0;
    if (FILE* status = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, status))
            if (sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
        fclose(status);
    }
    return kib / 1024;
}

// Loads the DEF text given, once per iteration, from fresh tables.
void runDef(benchmark::State& state, const std::string& text) {
    setUp();
    writeText("bench.def", text);
    double peak = 0;
    for (auto _ : state) {
        resetPeakMemory();
        state.SetIterationTime(secondsOf([] { defs_loadFile("bench.def"); }));
        state.PauseTiming();
        peak = std::max(peak, peakMemoryMiB());
        setUp();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mib"] = peak;
}

void BM_TileFromTextureSmall(benchmark::State& state) {
    runDef(state, "tilefromtexture 100 { file small.png }\n");
}
void BM_TileFromTextureHuge(benchmark::State& state) {
    runDef(state, "tilefromtexture 100 { file huge.png }\n");
}
void BM_CopyTileSmall(benchmark::State& state) {
    runDef(state, "tilefromtexture 40 { file small.png }\ncopytile 41 { tile 40 }\n");
}
void BM_CopyTileHugeDummy(benchmark::State& state) {
    runDef(state, "dummytile 40 32767 32767\ncopytile 41 { tile 40 }\n");
}
void BM_HighPalookupRight(benchmark::State& state) {
    runDef(state, "highpalookup { basepal 0 pal 1 file lookup.png }\n");
}
void BM_HighPalookupSparseWrongSize(benchmark::State& state) {
    runDef(state, "highpalookup { basepal 0 pal 1 file wrong.png }\n");
}
void BM_HighPalookupSparseRightSize(benchmark::State& state) {
    runDef(state, "highpalookup { basepal 0 pal 1 file long.png }\n");
}

// Adds the group file, once per iteration, and closes it again.
void runGroup(benchmark::State& state, const char* name, bool accepted) {
    setUp();
    double peak = 0;
    for (auto _ : state) {
        int result = -1;
        resetPeakMemory();
        state.SetIterationTime(secondsOf([&] { result = vfs_addGroupFile(name); }));
        peak = std::max(peak, peakMemoryMiB());
        if ((result == 0) != accepted) state.SkipWithError("unexpected result");
        vfs_closeGroupFiles();
    }
    state.counters["peak_rss_mib"] = peak;
}

void BM_GroupShipped(benchmark::State& state) {
    runGroup(state, "shipped.grp", true);
}
void BM_GroupLargestAllowed(benchmark::State& state) {
    runGroup(state, "largest.grp", true);
}
void BM_GroupHugeGrp(benchmark::State& state) {
    runGroup(state, "huge.grp", false);
}
void BM_GroupHugeSsi(benchmark::State& state) {
    runGroup(state, "huge.ssi", false);
}

#define HOSTILE_BENCH(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)

HOSTILE_BENCH(BM_TileFromTextureSmall);
HOSTILE_BENCH(BM_TileFromTextureHuge);
HOSTILE_BENCH(BM_CopyTileSmall);
HOSTILE_BENCH(BM_CopyTileHugeDummy);
HOSTILE_BENCH(BM_HighPalookupRight);
HOSTILE_BENCH(BM_HighPalookupSparseWrongSize);
HOSTILE_BENCH(BM_HighPalookupSparseRightSize);
HOSTILE_BENCH(BM_GroupShipped);
HOSTILE_BENCH(BM_GroupLargestAllowed);
HOSTILE_BENCH(BM_GroupHugeGrp);
HOSTILE_BENCH(BM_GroupHugeSsi);

} // namespace

int main(int argc, char** argv) {
    writeFiles();
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    console.printRatio("BM_TileFromTextureHuge", "BM_TileFromTextureSmall");
    console.printRatio("BM_CopyTileHugeDummy", "BM_CopyTileSmall");
    console.printRatio("BM_HighPalookupSparseWrongSize", "BM_HighPalookupRight");
    console.printRatio("BM_HighPalookupSparseRightSize", "BM_HighPalookupRight");
    console.printRatio("BM_GroupLargestAllowed", "BM_GroupShipped");
    console.printRatio("BM_GroupHugeGrp", "BM_GroupShipped");
    console.printRatio("BM_GroupHugeSsi", "BM_GroupShipped");
    std::error_code error;
    std::filesystem::remove_all(folder(), error);
    return 0;
}
