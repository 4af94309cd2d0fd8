// The software renderer's hottest loops in nanoseconds per pixel: classicSpan, classicColumn and the
// translucent column, each against memset of the same bytes and against a naive per-pixel loop doing
// the same work (one texel, one shade lookup, one blend lookup per pixel), built by the same compiler.
// A small tile that stays in the cache is the friendly case; a 1024 x 1024 tile walked with steps that
// jump across it on every pixel is the unfriendly one.
#include "engine/view3d/loops.h"
#include "tests/support/testtools.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080;

struct Scene {
    std::vector<uint8_t> frame = std::vector<uint8_t>(size_t(W) * H);
    std::vector<uint8_t> tile;
    std::vector<uint8_t> shades = pseudoRandomBytes(256 * 32, 2);
    std::vector<uint8_t> blend = pseudoRandomBytes(65536, 3);
    int bits;
    uint32_t stepU, stepV;
    explicit Scene(bool unfriendly)
        : tile(pseudoRandomBytes(size_t(1) << (unfriendly ? 20 : 12), 1)), bits(unfriendly ? 10 : 6),
          // Friendly: about one texel per pixel along u. Unfriendly: a new column and row every pixel.
          stepU(unfriendly ? 0x0137F00Du : 1u << 26), stepV(unfriendly ? 0x00F1E3D5u : 1u << 24) {}
};

void counters(benchmark::State& state, double pixels) {
    state.counters["ns_per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels));
}

// ---- spans: every row of the frame, right to left ----

void BM_Span(benchmark::State& state) {
    Scene s(state.range(0));
    classicSetSpanTexture(s.bits, s.bits, s.tile.data());
    classicSetSpanShade(s.shades.data());
    loopArgA = s.stepU;
    loopArgB = s.stepV;
    for (auto _ : state) {
        for (int y = 0; y < H; y++)
            classicSpan(W - 1, 0, 256 * (y & 31), uint32_t(y) * 77777u, uint32_t(y) * 12345u,
                        &s.frame[size_t(y) * W + W - 1]);
        benchmark::ClobberMemory();
    }
    counters(state, double(W) * H);
}

__attribute__((noinline)) void naiveSpan(int count, const uint8_t* shade, const uint8_t* tex, int bits,
                                         uint32_t u, uint32_t v, uint32_t su, uint32_t sv, uint8_t* dest) {
    for (int i = 0; i <= count; i++, u -= su, v -= sv)
        dest[-i] = shade[tex[((u >> (32 - bits)) << bits) | (v >> (32 - bits))]];
}

void BM_SpanNaive(benchmark::State& state) {
    Scene s(state.range(0));
    for (auto _ : state) {
        for (int y = 0; y < H; y++)
            naiveSpan(W - 1, s.shades.data() + 256 * (y & 31), s.tile.data(), s.bits, uint32_t(y) * 12345u,
                      uint32_t(y) * 77777u, s.stepU, s.stepV, &s.frame[size_t(y) * W + W - 1]);
        benchmark::ClobberMemory();
    }
    counters(state, double(W) * H);
}

void BM_SpanMemset(benchmark::State& state) {
    Scene s(false);
    for (auto _ : state) {
        for (int y = 0; y < H; y++)
            std::memset(&s.frame[size_t(y) * W], y, W);
        benchmark::ClobberMemory();
    }
    counters(state, double(W) * H);
}

// ---- columns: every column of the frame, top to bottom ----

void BM_Column(benchmark::State& state) {
    Scene s(state.range(0));
    classicSetPitch(W);
    classicSetColumnShift(32 - s.bits);
    const uint32_t step = state.range(0) ? s.stepV : (1u << 26) / 9;
    for (auto _ : state) {
        for (int x = 0; x < W; x++)
            classicColumn(step, s.shades.data() + 256 * (x & 31), H - 1, uint32_t(x) * 999u,
                          &s.tile[size_t(x & ((1 << s.bits) - 1)) << s.bits], &s.frame[x]);
        benchmark::ClobberMemory();
    }
    counters(state, double(W) * H);
}

__attribute__((noinline)) uint32_t naiveColumn(uint32_t step, const uint8_t* shade, int count, uint32_t pos,
                                               const uint8_t* column, int shift, int pitch, uint8_t* dest) {
    for (int i = 0; i <= count; i++, pos += step)
        dest[size_t(i) * pitch] = shade[column[pos >> shift]];
    return pos;
}

void BM_ColumnNaive(benchmark::State& state) {
    Scene s(state.range(0));
    const uint32_t step = state.range(0) ? s.stepV : (1u << 26) / 9;
    for (auto _ : state) {
        for (int x = 0; x < W; x++)
            naiveColumn(step, s.shades.data() + 256 * (x & 31), H - 1, uint32_t(x) * 999u,
                        &s.tile[size_t(x & ((1 << s.bits) - 1)) << s.bits], 32 - s.bits, W, &s.frame[x]);
        benchmark::ClobberMemory();
    }
    counters(state, double(W) * H);
}

void BM_TransColumn(benchmark::State& state) {
    Scene s(state.range(0));
    classicSetPitch(W);
    classicSetTransColumn(32 - s.bits, 0);
    classicSetBlendTable(s.blend.data());
    classicSetBlendForward();
    const uint32_t step = state.range(0) ? s.stepV : (1u << 26) / 9;
    for (auto _ : state) {
        for (int x = 0; x < W; x++)
            classicTransColumn(step, s.shades.data() + 256 * (x & 31), H - 1, uint32_t(x) * 999u,
                               &s.tile[size_t(x & ((1 << s.bits) - 1)) << s.bits], &s.frame[x]);
        benchmark::ClobberMemory();
    }
    counters(state, double(W) * H);
}

__attribute__((noinline)) uint32_t naiveTransColumn(uint32_t step, const uint8_t* shade, int count,
                                                    uint32_t pos, const uint8_t* column, int shift, int pitch,
                                                    const uint8_t* blend, uint8_t* dest) {
    for (int i = 0; i <= count; i++, pos += step) {
        const uint8_t texel = column[pos >> shift];
        if (texel != 255) dest[size_t(i) * pitch] = blend[(dest[size_t(i) * pitch] << 8) | shade[texel]];
    }
    return pos;
}

void BM_TransColumnNaive(benchmark::State& state) {
    Scene s(state.range(0));
    const uint32_t step = state.range(0) ? s.stepV : (1u << 26) / 9;
    for (auto _ : state) {
        for (int x = 0; x < W; x++)
            naiveTransColumn(step, s.shades.data() + 256 * (x & 31), H - 1, uint32_t(x) * 999u,
                             &s.tile[size_t(x & ((1 << s.bits) - 1)) << s.bits], 32 - s.bits, W,
                             s.blend.data(), &s.frame[x]);
        benchmark::ClobberMemory();
    }
    counters(state, double(W) * H);
}

// memset of the same bytes, one frame column at a time would be meaningless; a row-wise memset of the
// whole frame is the floor any loop writing these pixels is measured against.
void BM_ColumnMemset(benchmark::State& state) {
    BM_SpanMemset(state);
}

} // namespace

// Argument 0: the friendly case (64 x 64 tile, smooth steps); 1: the unfriendly one.
BENCHMARK(BM_Span)->Arg(0)->Arg(1);
BENCHMARK(BM_SpanNaive)->Arg(0)->Arg(1);
BENCHMARK(BM_SpanMemset);
BENCHMARK(BM_Column)->Arg(0)->Arg(1);
BENCHMARK(BM_ColumnNaive)->Arg(0)->Arg(1);
BENCHMARK(BM_TransColumn)->Arg(0)->Arg(1);
BENCHMARK(BM_TransColumnNaive)->Arg(0)->Arg(1);
BENCHMARK(BM_ColumnMemset);
