// Floor-sprite rows in nanoseconds per pixel: the row scanner and row drawer filling a trapezoid of
// open rows below the horizon (every row set up from its own depth), against the plain span loop
// filling the same spans with fixed texture steps. Friendly: a 64 x 64 tile and masked spans.
// Unfriendly: a 48 x 64 tile (the non-power-of-two addressing) and translucent spans.
#include "engine/art/palette.h"
#include "engine/view3d/classic_floorsprite.h"
#include "engine/view3d/classic_view.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/sdlayer_video.h"
#include "tests/support/testtools.h"
#include "tools/render/render_view.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int W = 1280, H = 800;

struct Scene {
    std::vector<uint8_t> tile = pseudoRandomBytes(64 * 64, 1);
    std::vector<uint8_t> shades = pseudoRandomBytes(256 * 33, 2);
    std::vector<uint8_t> blend = pseudoRandomBytes(65536, 3);
    int64_t pixels = 0;
    bool unfriendly;

    explicit Scene(bool hard) : unfriendly(hard) {
        renderview_initEngine();
        renderview_openFrame(W, H);
        sdlayer_lockFrame();
        viewOrigin = frameBuffer;
        classicSetCamera(0, 0, -8192, 0, 100 << 16);
        classicUpdateResolutionTables();
        shadeCount = 32;
        palookup[0] = shades.data();
        for (uint8_t& t : tile)
            if (t == 255) t = 0;
        planePixels = tile.data();
        loopTexXBits = 6;
        loopTexY = 6;
        floorTexWidth = hard ? 48 : 64;
        floorTexHeight = 64;
        floorTexPow2 = hard ? 0 : 1;
        drawOrientation = hard ? 0x2 : 0;
        loopBlendTable = blend.data();
        drawPal = 0;
        drawShade = 3;
        drawVisibility = 1 << 16;
        drawStartV = int64_t(1) << 30;
        planeStepU = 1 << 20, planeBaseV = 3 << 12, planeBaseU = 1 << 19, planeStepV = 5 << 12;
        drawPanU = drawPanV = 0;
        // A trapezoid: narrow at the horizon, the full width at the bottom.
        for (int x = 0; x < W; x++) {
            const int edge = std::abs(x - W / 2) * (H / 2) / (W / 2);
            clipTop[x] = int16_t(H / 2 + 1 + edge / 2);
            clipBottom[x] = int16_t(H);
            pixels += H - clipTop[x];
        }
    }
    ~Scene() {
        sdlayer_unlockFrame();
        renderview_closeFrame();
    }
};

void counters(benchmark::State& state, double pixels) {
    state.counters["ns_per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FloorSpriteRows(benchmark::State& state) {
    Scene s(state.range(0) != 0);
    for (auto _ : state) {
        classicFloorSpriteScan(0, W - 1);
        benchmark::ClobberMemory();
    }
    counters(state, double(s.pixels));
}

// The same spans, row by row from each row's first open column, with the span loop alone.
void BM_PlainSpans(benchmark::State& state) {
    Scene s(state.range(0) != 0);
    std::vector<int> first(H, W), last(H, -1);
    for (int x = 0; x < W; x++)
        for (int y = clipTop[x]; y < clipBottom[x]; y++)
            first[y] = std::min(first[y], x), last[y] = std::max(last[y], x);
    loopArgA = 0x01234567;
    loopArgB = 0x00765432;
    loopArgC = int64_t(reinterpret_cast<intptr_t>(s.shades.data() + 256 * 3));
    loopShade = s.shades.data() + 256 * 3;
    for (auto _ : state) {
        for (int y = 0; y < H; y++) {
            if (last[y] < first[y]) continue;
            uint8_t* dest = viewOrigin + frameRowOffsets[y] + first[y];
            const int32_t count16 = (last[y] - first[y]) << 16;
            if (s.unfriendly)
                classicTransSpanNpot(s.tile.data(), uint32_t(y) * 12345u, count16, uint32_t(y) * 777u, dest);
            else
                classicMaskedSpan(s.tile.data(), uint32_t(y) * 12345u, count16, uint32_t(y) * 777u, dest);
        }
        benchmark::ClobberMemory();
    }
    counters(state, double(s.pixels));
}

BENCHMARK(BM_FloorSpriteRows)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainSpans)->Arg(0)->Arg(1);

} // namespace
