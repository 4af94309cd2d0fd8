// The 2D primitives' costs on a 1024 x 768 8-bit frame.
// - drawline16 over 4096 random segments inside the 2D area (the usual case) and over segments reaching
//   far outside it (the unfriendly case: most are clipped; the counter still counts the requested
//   length), beside a plain Bresenham loop drawing the inside segments. Counter: pixels per second.
// - printext16 of an 80-character line in the 8x8 font, opaque and with a translucent background
//   (every clear pixel read through the blend table). Counter: characters per second.
// Medians of 3 runs.

#include "engine/art/palette.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "tools/render/render_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int W = 1024, H = 768;

struct Segment {
    int x1, y1, x2, y2;
};

std::vector<Segment> segments(int low) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> x(low, W - 1 - low), y(low, H - 27 - low);
    std::vector<Segment> list(4096);
    for (Segment& s : list)
        s = {x(rng), y(rng), x(rng), y(rng)};
    return list;
}

void openFrame() {
    static bool opened = false;
    if (!opened) renderview_openFrame(W, H);
    opened = true;
    ydim2d = H - 26;
}

int64_t pixelsOf(const std::vector<Segment>& list) {
    int64_t n = 0;
    for (const Segment& s : list)
        n += std::max(std::abs(s.x2 - s.x1), std::abs(s.y2 - s.y1)) + 1;
    return n;
}

void BM_Drawline16(benchmark::State& state) {
    openFrame();
    const auto list = segments(state.range(0) ? -2000 : 0);
    for (auto _ : state)
        for (const Segment& s : list)
            benchmark::DoNotOptimize(drawline16(s.x1, s.y1, s.x2, s.y2, 31));
    state.counters["pixels_per_s"] =
        benchmark::Counter(double(pixelsOf(list)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PlainBresenham(benchmark::State& state) {
    openFrame();
    std::vector<uint8_t> frame(size_t(W) * H);
    const auto list = segments(0);
    for (auto _ : state) {
        for (const Segment& s : list) {
            int x = s.x1, y = s.y1;
            const int dx = std::abs(s.x2 - s.x1), dy = -std::abs(s.y2 - s.y1);
            const int sx = s.x1 < s.x2 ? 1 : -1, sy = s.y1 < s.y2 ? 1 : -1;
            int err = dx + dy;
            for (;;) {
                frame[size_t(y) * W + x] = 31;
                if (x == s.x2 && y == s.y2) break;
                const int e2 = 2 * err;
                if (e2 >= dy) err += dy, x += sx;
                if (e2 <= dx) err += dx, y += sy;
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels_per_s"] =
        benchmark::Counter(double(pixelsOf(list)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Printext16(benchmark::State& state) {
    openFrame();
    static std::vector<uint8_t> table(65536, 7);
    palette_setBlendTable(0, table.data());
    const char* line = "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTUVW";
    const int16_t background = state.range(0) ? -40 : 3;
    for (auto _ : state)
        for (int y = 0; y < 700; y += 10)
            benchmark::DoNotOptimize(printext16(0, y, 15, background, line, 0));
    state.counters["chars_per_s"] =
        benchmark::Counter(80.0 * 70 * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Drawline16)->Arg(0)->Arg(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainBresenham)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Printext16)->Arg(0)->Arg(1)->Repetitions(3)->ReportAggregatesOnly(true);
