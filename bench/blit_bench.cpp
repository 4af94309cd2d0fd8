// The software surface's 8-bit to 32-bit blit, in nanoseconds per output pixel, against memcpy of the
// output size and against SDL_BlitScaled from an 8-bit paletted surface.
#include "engine/platform/softsurface.h"
#include "engine/core/divide.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// The frame is the 8-bit source and the output the 32-bit destination, both measured in pixels.
struct Sizes {
    int frameWidth, frameHeight, outputWidth, outputHeight;
};
// Indexed by state.range(0), so the Arg values registered at the end of the file must stay within
// this array.
constexpr Sizes sizeCases[] = {{640, 480, 1920, 1080}, {1920, 1080, 1920, 1080}};

void setCounters(benchmark::State& state, const Sizes& s) {
    double pixels = double(s.outputWidth) * s.outputHeight;
    // Pixels times iterations over elapsed time, inverted, gives seconds per pixel; the console's
    // n suffix turns that into nanoseconds. A 1920x1080 output taking 2.0736 ms has 2,073,600
    // pixels and shows as 1n.
    state.counters["ns_per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels) * 4);
}

void blit32(benchmark::State& state, bool wide) {
    const Sizes& s = sizeCases[state.range(0)];
    swsurface_allowWideBlit = wide;
    initDivisionTables();
    swsurface_create(s.frameWidth, s.frameHeight, s.outputWidth, s.outputHeight);
    // 256 palette entries of 4 bytes each.
    std::vector<uint8_t> rgba(1024);
    for (int i = 0; i < 1024; i++)
        rgba[i] = uint8_t(i * 7);
    // The masks put red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, the layout of the
    // SDL benchmark's RGB888 output.
    swsurface_setPalette(rgba.data(), 0xFF0000, 0xFF00, 0xFF);
    uint8_t* frame = swsurface_getBuffer();
    // i * 31 alone would repeat every 256 pixels in a byte; adding i / 7 breaks that period.
    for (int i = 0; i < s.frameWidth * s.frameHeight; i++)
        frame[i] = uint8_t(i * 31 + i / 7);
    std::vector<uint32_t> out(size_t(s.outputWidth) * s.outputHeight);
    for (auto _ : state) {
        swsurface_blit(out.data(), s.outputWidth * 4, 32);
        // These two calls make the compiler treat the output as read, so it cannot drop the blit.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, s);
    swsurface_destroy();
    // The switch is global, so it is set back for whichever benchmark runs next.
    swsurface_allowWideBlit = true;
}

void BM_SoftSurfaceBlit32(benchmark::State& state) {
    blit32(state, true);
}
// The same without the 512-bit permutes, as on processors that lack them.
void BM_SoftSurfaceBlit32Plain(benchmark::State& state) {
    blit32(state, false);
}

void BM_MemcpyOutput(benchmark::State& state) {
    const Sizes& s = sizeCases[state.range(0)];
    size_t bytes = size_t(s.outputWidth) * s.outputHeight * 4;
    // Both vectors are written when constructed, so their first-touch page faults fall outside the
    // timed loop.
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, s);
}

void BM_SdlBlitScaled(benchmark::State& state) {
    const Sizes& s = sizeCases[state.range(0)];
    SDL_Surface* frame =
        SDL_CreateRGBSurfaceWithFormat(0, s.frameWidth, s.frameHeight, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_Surface* out =
        SDL_CreateRGBSurfaceWithFormat(0, s.outputWidth, s.outputHeight, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Color colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = {uint8_t(i * 7), uint8_t(i * 7 + 1), uint8_t(i * 7 + 2), 255};
    SDL_SetPaletteColors(frame->format->palette, colours, 0, 256);
    auto* pixels = static_cast<uint8_t*>(frame->pixels);
    // Rows are addressed through pitch, since SDL may pad them beyond the frame width.
    for (int y = 0; y < s.frameHeight; y++)
        for (int x = 0; x < s.frameWidth; x++)
            pixels[y * frame->pitch + x] = uint8_t(x * 31 + y * 7);
    // SDL scales only between surfaces of one format: a scaled frame is converted to 32 bits at its
    // own size first, as a program showing it through SDL would do.
    const bool scaled = s.frameWidth != s.outputWidth || s.frameHeight != s.outputHeight;
    SDL_Surface* converted =
        SDL_CreateRGBSurfaceWithFormat(0, s.frameWidth, s.frameHeight, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Rect destination = {0, 0, s.outputWidth, s.outputHeight};
    // Yields 0 on success and a negative value on failure, as SDL's own blits do.
    auto blit = [&] {
        if (!scaled) return SDL_BlitScaled(frame, nullptr, out, &destination);
        if (SDL_BlitSurface(frame, nullptr, converted, nullptr) != 0) return -1;
        return SDL_BlitScaled(converted, nullptr, out, &destination);
    };
    // One untimed blit reports a failure before measuring and lets SDL build its palette mapping,
    // so the loop times repeated blits only.
    if (blit() != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state) {
        blit();
        benchmark::DoNotOptimize(out->pixels);
        benchmark::ClobberMemory();
    }
    setCounters(state, s);
    SDL_FreeSurface(converted);
    SDL_FreeSurface(out);
    SDL_FreeSurface(frame);
}

} // namespace

// Argument 0: 640x480 shown at 1920x1080; argument 1: 1920x1080 shown 1:1.
BENCHMARK(BM_SoftSurfaceBlit32)->Arg(0)->Arg(1);
BENCHMARK(BM_SoftSurfaceBlit32Plain)->Arg(0)->Arg(1);
BENCHMARK(BM_MemcpyOutput)->Arg(0)->Arg(1);
BENCHMARK(BM_SdlBlitScaled)->Arg(0)->Arg(1);
