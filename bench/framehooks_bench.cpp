// The game's per-frame work with no key down against the least it could do.
//
// - gameext_frameKeys plus gameext_prepareViewSprites on a full map (4096 sectors, 16384 walls, 16384
//   sprites) with 4096 tsprites, in the 3D mode (the editor's own input and crosshair left out), against
//   the peer: one read pass over the sprites (the three fields the fix-up reads) and the tsprites (the
//   fields the sprite pass reads). After the first frame nothing is left to normalise, so no change
//   counter may move; the run fails when one does.
// Medians of 3 repetitions (--benchmark_repetitions=3).

#include "bench/bench_common.h"
#include "engine/core/log.h"
#include "engine/map/mapdata.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "game/framehooks.h"
#include "game/gameext.h"
#include "game/viewsprites.h"
#include "game/voxellist.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

void fullMap() {
    numsectors = MAXSECTORS;
    numwalls = MAXWALLS;
    for (int s = 0; s < MAXSECTORS; s++) {
        sectors[s].ceilingstat = uint16_t(s & 1);
        sectors[s].ceilingshade = int8_t(s % 40 - 20);
        sectors[s].floorshade = int8_t(s % 30);
    }
    for (int i = 0; i < MAXSPRITES; i++) {
        sprites[i].picnum = int16_t(i % 16 == 0 ? GAMEEXT_MARKER_TILE : 1760 + i % 100);
        sprites[i].sectnum = int16_t(i % MAXSECTORS);
        sprites[i].statnum = 0;
        sprites[i].owner = int16_t(i % 16 == 0 ? 0 : -1);
        sprites[i].extra = 0;
    }
    tspriteCount = MAXSPRITESONSCREEN;
    for (int i = 0; i < MAXSPRITESONSCREEN; i++)
        tsprites[i] = sprites[i * 4];
    videoModeTag = VIDEO_MODE_TAG_3D;
    viewVisibility = 512;
    frameHook_services = {nullptr, nullptr};
    gameext_frameKeys();
}

uint64_t counterSum() {
    uint64_t sum = std::accumulate(std::begin(sectorChangeCount), std::end(sectorChangeCount), uint64_t(0));
    sum = std::accumulate(std::begin(wallChangeCount), std::end(wallChangeCount), sum);
    return std::accumulate(std::begin(spriteChangeCount), std::end(spriteChangeCount), sum);
}

void BM_FrameHooksIdle(benchmark::State& state) {
    fullMap();
    const uint64_t before = counterSum();
    for (auto _ : state) {
        gameext_frameKeys();
        gameext_prepareViewSprites();
        benchmark::ClobberMemory();
    }
    if (counterSum() != before) state.SkipWithError("a change counter moved on an idle frame");
}
BENCHMARK(BM_FrameHooksIdle);

void BM_ReadSpritesAndTsprites(benchmark::State& state) {
    fullMap();
    for (auto _ : state) {
        int32_t sum = 0;
        for (int i = 0; i < MAXSPRITES; i++)
            sum += sprites[i].picnum ^ sprites[i].owner ^ sprites[i].extra;
        for (int i = 0; i < tspriteCount; i++)
            sum += tsprites[i].picnum ^ tsprites[i].shade ^ sectors[tsprites[i].sectnum].ceilingstat;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadSpritesAndTsprites);

} // namespace

int main(int argc, char** argv) {
    log_setStderrVerbosity(LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better):\n");
    reporter.printRatio("BM_FrameHooksIdle", "BM_ReadSpritesAndTsprites");
    return 0;
}
