// The corruption checker on the largest map (4096 sectors, 16384 walls, 16384 sprites; sound, so every
// test runs to the end) against the least any such check must do: one pass that reads every sector,
// wall and sprite record. Counters: check_ms, read_ms and ratio (check time / read time).
// The unfriendly case: the already-referenced test on (the default), the slope test reporting, and the
// most verbose print threshold, over a map that gives no error to stop at.

#include "bench/bench_common.h"
#include "editor/services/corruptcheck.h"
#include "editor/services/settings.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool loadMaximalMap() {
    static const bool loaded = [] {
        pathsearchmode = 1; // names are paths, as in the editor
        const std::string path = "/tmp/ostravel_corruptcheck_bench_" + std::to_string(getpid()) + ".map";
        genmap_writeFile(path, genmap_maximal(), 8);
        int32_t position[3];
        int16_t angle, sector;
        const int result = engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS, position, &angle, &sector);
        std::remove(path.c_str());
        return result == 0 && numsectors == MAXSECTORS && numwalls == MAXWALLS && Numsprites == MAXSPRITES;
    }();
    return loaded;
}

// The peer: every byte of every record read once, added up 8 bytes at a time (the compiler may
// vectorise it), into a sum the compiler must compute.
uint64_t readEveryRecord() {
    uint64_t sum = 0;
    auto fold = [&sum](const void* records, size_t bytes) {
        const uint8_t* p = static_cast<const uint8_t*>(records);
        for (size_t k = 0; k + 8 <= bytes; k += 8) {
            uint64_t word;
            memcpy(&word, p + k, 8);
            sum += word;
        }
    };
    fold(sectors, sizeof(sector) * size_t(numsectors));
    fold(walls, sizeof(wall) * size_t(numwalls));
    fold(sprites, sizeof(sprite) * MAXSPRITES);
    return sum;
}

void BM_CheckMaximalMapVersusReadingEveryRecord(benchmark::State& state) {
    if (!loadMaximalMap()) {
        state.SkipWithError("the maximal map did not load");
        return;
    }
    corruptcheck_heinum = 2;
    corruptcheck_noalreadyrefd = 0;
    double checkSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        int32_t level = -1;
        uint64_t sum = 0;
        checkSeconds += secondsOf([&] { level = editor_checkCorruption(int32_t(state.range(0)), 0); });
        readSeconds += secondsOf([&] { sum = readEveryRecord(); });
        benchmark::DoNotOptimize(sum);
        if (level != 0) {
            state.SkipWithError("the maximal map is not sound");
            break;
        }
    }
    if (state.iterations() > 0 && readSeconds > 0) {
        state.counters["check_ms"] = checkSeconds * 1e3 / double(state.iterations());
        state.counters["read_ms"] = readSeconds * 1e3 / double(state.iterations());
        state.counters["ratio"] = checkSeconds / readSeconds;
    }
}
// Print threshold 4 as every caller passes, and 0, the most verbose.
BENCHMARK(BM_CheckMaximalMapVersusReadingEveryRecord)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

} // namespace
