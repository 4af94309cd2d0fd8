// Writing a 1920 x 1080 8-bit paletted frame as PNG: the engine's writer against libpng at the same zlib
// level (the default, 6) and the same row filter (none), both to an unbuffered temporary file. The
// "scene" frame compresses like a rendered view (runs of texture with shading bands); the "noise" frame
// is the unfriendly case that barely compresses.
#include "engine/video/pngwriter.h"
#include "tests/support/testtools.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080;

std::vector<uint8_t> frameOf(bool noise) {
    if (noise) return pseudoRandomBytes(size_t(W) * H, 5);
    std::vector<uint8_t> frame(size_t(W) * H);
    const std::vector<uint8_t> texture = pseudoRandomBytes(64 * 64, 6);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            frame[size_t(y) * W + x] =
                uint8_t((texture[((y / 3) & 63) * 64 + ((x / 3) & 63)] & 15) + 16 * (y / 68));
    return frame;
}

void BM_PngWriter(benchmark::State& state) {
    const std::vector<uint8_t> frame = frameOf(state.range(0));
    const std::vector<uint8_t> palette = pseudoRandomBytes(768, 7);
    for (auto _ : state) {
        FILE* file = std::tmpfile();
        pngwriter_setPalette(palette.data(), 256);
        pngwriter_setText("Software", "benchmark");
        if (pngwriter_write(file, W, H, PNG_COLOUR_PALETTE, frame.data()) != 0)
            state.SkipWithError("write failed");
        state.counters["bytes"] = double(std::ftell(file));
        std::fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

void BM_Libpng(benchmark::State& state) {
    const std::vector<uint8_t> frame = frameOf(state.range(0));
    const std::vector<uint8_t> palette = pseudoRandomBytes(768, 7);
    std::vector<png_bytep> rows(H);
    for (int y = 0; y < H; y++)
        rows[y] = const_cast<png_bytep>(&frame[size_t(y) * W]);
    for (auto _ : state) {
        FILE* file = std::tmpfile();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            break;
        }
        png_init_io(png, file);
        png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, reinterpret_cast<const png_color*>(palette.data()), 256);
        png_text text = {};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Software");
        text.text = const_cast<char*>("benchmark");
        png_set_text(png, info, &text, 1);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        state.counters["bytes"] = double(std::ftell(file));
        std::fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

} // namespace

// Argument 0: the scene frame; 1: the noise frame.
BENCHMARK(BM_PngWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
