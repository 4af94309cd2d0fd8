// Screen tiles on a 640 x 480 8-bit frame: a 64 x 64 tile at zoom 65536 and angle 0 (the friendly
// case), opaque and masked, against the plain column loop classicColumn drawing the same 4096 pixels
// from the same tile; and the unfriendly case, the tile turned by 300 units and zoomed to 2.3 times,
// where every column is a sloped run. Counter: pixels per second (for the turned case the pixels the
// tile covers, about 64 x 64 x 2.3 x 2.3). Medians of 3 runs (--benchmark_repetitions=3).

#include "app/install.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/loops.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/video/videomode.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int W = 640, H = 480;

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    app_install();
    renderview_initEngine();
    char pattern[] = "/tmp/ostravel-rotatesprite-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    GenArt art;
    art.tiles.push_back(genart_patternTile(64, 64, 3));
    genart_writeFile(folder + "/tiles000.art", art);
    genpal_writeFile(folder + "/palette.dat", genpal_default(32));
    renderview_loadArt(folder);
    renderview_openFrame(W, H);
}

void BM_RotatespriteUnitZoom(benchmark::State& state) {
    setUp();
    const int32_t dastat = RS_TOPLEFT | RS_FULLSCREEN | (state.range(0) ? RS_OPAQUE : 0);
    for (auto _ : state)
        rotatesprite(100 << 16, 100 << 16, 65536, 0, 0, 0, 0, dastat, 0, 0, 0, 0, W - 1, H - 1);
    benchmark::DoNotOptimize(renderview_frame()[100 * W + 100]);
    state.counters["pixels_per_s"] =
        benchmark::Counter(4096.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// The peer: 64 columns of 64 rows through classicColumn, tile column c at frame column 100 + c.
void BM_ClassicColumnPeer(benchmark::State& state) {
    setUp();
    int32_t shifts = 0;
    const uint8_t* pixels = classicGetTilePixels(0, &shifts);
    const uint8_t* shade = palookup[0];
    uint8_t* frame = renderview_frame();
    loopPitch = W;
    loopTexY = 26; // row = pos >> 26: 64 rows over the 32-bit position
    for (auto _ : state)
        for (int c = 0; c < 64; c++)
            classicColumn(1u << 26, shade, 63, 0, pixels + c * 64, frame + 100 * W + 100 + c);
    benchmark::DoNotOptimize(frame[100 * W + 100]);
    state.counters["pixels_per_s"] =
        benchmark::Counter(4096.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_RotatespriteTurnedZoomed(benchmark::State& state) {
    setUp();
    const int32_t z = 150733; // 2.3
    for (auto _ : state)
        rotatesprite(320 << 16, 240 << 16, z, 300, 0, 0, 0, RS_FULLSCREEN | RS_OPAQUE, 0, 0, 0, 0, W - 1,
                     H - 1);
    benchmark::DoNotOptimize(renderview_frame()[240 * W + 320]);
    const double covered = 64.0 * 64.0 * 2.3 * 2.3;
    state.counters["pixels_per_s"] =
        benchmark::Counter(covered * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RotatespriteUnitZoom)->Arg(1)->Arg(0);
BENCHMARK(BM_ClassicColumnPeer);
BENCHMARK(BM_RotatespriteTurnedZoomed);

} // namespace
