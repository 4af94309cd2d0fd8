// The game extension's per-frame and start-up costs against the least they could do.
//
// - gameext_fixupMap on a full map (16384 sprites, 16384 walls) against one read pass over the sprites
//   (the peer: it reads the same three fields of every sprite slot and writes nothing). Friendly: the map
//   is already normalised, as on every frame after the first, so nothing is written. Unfriendly: every
//   sprite needs its owner and extra written and the wall count changed, so every wall's extra is
//   cleared (the map is put back outside the timing).
// - The group-file scan of four 16 MB group files: warm (every file's line is in "grpfiles.cache", so no
//   file is read) against cold (no cache: every file is read whole for its CRC-32).
// - The 2D sprite captions of a full map (16384 sprites: markers, items, keys, plain tiles, all with tags)
//   at level 4, as one 2D frame asks for them, against snprintf of the same ten numbers per sprite (the
//   peer: the formatting alone, without the name lookups).
// Medians of 3 repetitions (--benchmark_repetitions=3).

#include "bench/bench_common.h"
#include "engine/core/log.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "game/captions.h"
#include "game/gameext.h"
#include "game/grpscan.h"
#include "game/tagnames.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// A full map whose sprites all need normalising: owners 5 on ordinary tiles, -1 on markers, extra -1.
void untidyMap() {
    numwalls = MAXWALLS;
    for (int i = 0; i < MAXSPRITES; i++) {
        sprites[i].picnum = int16_t(i % 16 == 0 ? GAMEEXT_MARKER_TILE : i % 1000);
        sprites[i].owner = int16_t(i % 16 == 0 ? -1 : 5);
        sprites[i].extra = -1;
    }
    for (int i = 0; i < MAXWALLS; i++) {
        walls[i].extra = int16_t(i & 7);
        walls[i].cstat = uint16_t(i % 64 == 0 ? 0x800 : 0);
    }
}

// Every sprite slot captioned: markers of named tags, items, keys and tiles without a name, all tagged.
void captionedMap() {
    static const int16_t pictures[] = {GAMEEXT_MARKER_TILE, 1797, 1766, 3030, 4096, 1950, 17, 1846};
    gameext_fillTagNames();
    for (int i = 0; i < MAXSPRITES; i++) {
        sprite& s = sprites[i];
        s.picnum = pictures[i % 8];
        s.hitag = int16_t(s.picnum == GAMEEXT_MARKER_TILE ? 120 + i % 30 : 1 + i % 8);
        s.lotag = int16_t(i);
        s.clipdist = uint8_t(i);
        s.ang = int16_t(i & 2047);
        s.xvel = int16_t(-i);
        s.yvel = int16_t(i * 3);
        s.zvel = int16_t(i * 7);
        s.owner = int16_t(i % 16);
        s.extra = int16_t(i % 5);
    }
}

void BM_CaptionsLevel4(benchmark::State& state) {
    captionedMap();
    gameext_captionLevel = 4;
    for (auto _ : state) {
        size_t length = 0;
        for (int i = 0; i < MAXSPRITES; i++)
            length += strlen(gameext_spriteText2D(i));
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_CaptionsLevel4)->Unit(benchmark::kMicrosecond);

void BM_SnprintfCaptionNumbers(benchmark::State& state) {
    captionedMap();
    char text[CAPTION_BYTES];
    for (auto _ : state) {
        size_t length = 0;
        for (int i = 0; i < MAXSPRITES; i++) {
            const sprite& s = sprites[i];
            length += size_t(snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", s.hitag, s.lotag,
                                      s.clipdist, s.ang, s.xvel, s.yvel, uint16_t(s.zvel) >> 8, s.zvel & 0xFF,
                                      uint16_t(s.owner) >> 8, s.owner & 0xFF));
        }
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_SnprintfCaptionNumbers)->Unit(benchmark::kMicrosecond);

void BM_FixupTidyMap(benchmark::State& state) {
    untidyMap();
    gameext_fixupMap();
    for (auto _ : state) {
        gameext_fixupMap();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FixupTidyMap);

void BM_FixupUntidyMap(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        untidyMap();
        gameext_savedWallCount = 0;
        state.ResumeTiming();
        gameext_fixupMap();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FixupUntidyMap);

void BM_ReadEverySprite(benchmark::State& state) {
    untidyMap();
    for (auto _ : state) {
        int32_t sum = 0;
        for (int i = 0; i < MAXSPRITES; i++)
            sum += sprites[i].picnum ^ sprites[i].owner ^ sprites[i].extra;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadEverySprite);

// A folder of four 16 MB group-named files, made once; the scan runs with it as working directory.
const std::string& scanFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/ostravel-scan-bench-XXXXXX";
        const std::string made = mkdtemp(pattern) ? pattern : "/tmp";
        const std::vector<uint8_t> bytes = pseudoRandomBytes(size_t(16) << 20, 5);
        for (const char* name : {"one.grp", "two.grp", "three.dat", "four.zip"}) {
            FILE* file = fopen((made + "/" + name).c_str(), "wb");
            if (!file) continue;
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
        return made;
    }();
    return folder;
}

void BM_ScanCold(benchmark::State& state) {
    if (chdir(scanFolder().c_str()) != 0) state.SkipWithError("no folder");
    for (auto _ : state) {
        state.PauseTiming();
        remove(GAMEEXT_GROUP_CACHE);
        state.ResumeTiming();
        gameext_scanGroupFiles();
    }
}
BENCHMARK(BM_ScanCold)->Unit(benchmark::kMillisecond);

void BM_ScanWarm(benchmark::State& state) {
    if (chdir(scanFolder().c_str()) != 0) state.SkipWithError("no folder");
    gameext_scanGroupFiles();
    for (auto _ : state)
        gameext_scanGroupFiles();
}
BENCHMARK(BM_ScanWarm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    log_setStderrVerbosity(LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better):\n");
    reporter.printRatio("BM_FixupTidyMap", "BM_ReadEverySprite");
    reporter.printRatio("BM_FixupUntidyMap", "BM_ReadEverySprite");
    reporter.printRatio("BM_ScanWarm", "BM_ScanCold");
    reporter.printRatio("BM_CaptionsLevel4", "BM_SnprintfCaptionNumbers");
    for (const char* name : {"one.grp", "two.grp", "three.dat", "four.zip", GAMEEXT_GROUP_CACHE})
        remove((scanFolder() + "/" + name).c_str());
    rmdir(scanFolder().c_str());
    return 0;
}
