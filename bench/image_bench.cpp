// Image decoding speed against the reference libraries on the same files: a 4096 x 4096 RGBA PNG
// against libpng and a 4096 x 4096 baseline 4:2:0 JPEG against libjpeg-turbo (ours at each vector
// level this processor has, 0 being the plain kernels). After the runs the ratios of the medians (our
// time / peer time, lower is better) are printed; run with --benchmark_repetitions=3.
#include "bench/bench_common.h"
#include "engine/core/cpuid.h"
#include "engine/image/image.h"
#include "engine/image/image_jpeg_kernels.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Both test files and the shared output use this side, so one decoded picture is 4096 * 4096 * 4 =
// 67,108,864 bytes and a row is SIDE * 4 = 16,384 bytes.
constexpr int SIDE = 4096;

// A photograph-like test card: smooth gradients with mild noise, so that both codecs see realistic data.
std::vector<uint8_t> testCard(int channels) {
    std::vector<uint8_t> pixels(size_t(SIDE) * SIDE * channels);
    uint32_t seed = 12345;
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            // The generator relies on unsigned wrap-around, and its fixed start gives the same
            // pixels in every run. The top three bits are 0 to 7, so the noise is -4 to 3. One
            // value serves the first three channels of a pixel, and the fourth stays smooth.
            seed = seed * 1664525u + 1013904223u;
            int noise = int(seed >> 29) - 4;
            uint8_t* p = &pixels[(size_t(y) * SIDE + x) * channels];
            double fx = x / double(SIDE), fy = y / double(SIDE);
            int values[4] = {int(128 + 100 * std::sin(fx * 9 + fy * 4)) + noise, int(255 * fx * fy) + noise,
                             int(128 + 90 * std::cos(fy * 13 - fx * 3)) + noise,
                             int(200 + 50 * std::sin(fx * 20))};
            // Noise can push a value out of the byte range, where a bare cast would wrap. At x = y
            // = 0 the second channel is 0 + noise, so -4 would become 252 instead of 0. At the far
            // corner it is 254 + 3 = 257, which would become 1 instead of 255.
            for (int c = 0; c < channels; c++)
                p[c] = uint8_t(values[c] < 0 ? 0 : values[c] > 255 ? 255 : values[c]);
        }
    }
    return pixels;
}

const std::vector<uint8_t>& pngFile() {
    // Encoded on the first call and kept. The benchmarks take the reference ahead of their loops
    // so that the encoding is not timed.
    static std::vector<uint8_t> file = [] {
        std::vector<uint8_t> pixels = testCard(4);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = SIDE;
        image.height = SIDE;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // With no buffer this call only works out the size needed. The second call writes the file
        // and sets size to the bytes really used, hence the last resize. A row stride of 0 means
        // tightly packed rows.
        png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
        std::vector<uint8_t> out(size);
        png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
        out.resize(size);
        return out;
    }();
    return file;
}

const std::vector<uint8_t>& jpegFile() {
    static std::vector<uint8_t> file = [] {
        std::vector<uint8_t> pixels = testCard(3);
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        // The error handler has to be in place before the compressor is created, because creation
        // can already report errors. The standard handler ends the process on a fatal error, so
        // the calls below have no result checks.
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        // A null buffer of size 0 makes jpeg_mem_dest allocate the memory itself and enlarge it as
        // needed. The caller owns the result, and jpeg_destroy_compress does not release it, hence
        // the free below.
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = SIDE;
        info.image_height = SIDE;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults are derived from in_color_space, so that field must be set first. The
        // quality call then adjusts the tables the defaults installed.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE); // defaults: baseline, 2x2 luma sampling (4:2:0)
        jpeg_start_compress(&info, TRUE);
        // jpeg_write_scanlines advances next_scanline, which is the loop's only counter. Row 1
        // starts at byte 1 * 4096 * 3 = 12,288.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = &pixels[size_t(info.next_scanline) * SIDE * 3];
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Finishing flushes the last data and stores the final buffer and size, so the copy may
        // only be taken after it.
        jpeg_finish_compress(&info);
        std::vector<uint8_t> out(buffer, buffer + size);
        jpeg_destroy_compress(&info);
        free(buffer);
        return out;
    }();
    return file;
}

// One buffer serves all four decoders, so they write to the same memory and allocation is paid
// only on the first call. Its elements are whole 4-byte pixels, so indexes into it count pixels,
// not bytes.
std::vector<uint32_t>& output() {
    static std::vector<uint32_t> pixels(size_t(SIDE) * SIDE);
    return pixels;
}

void BM_PngOstravel(benchmark::State& state) {
    const std::vector<uint8_t>& file = pngFile();
    for (auto _ : state) {
        int result = image_decode(file.data(), int32_t(file.size()),
                                  reinterpret_cast<uint8_t*>(output().data()), SIDE * 4, SIDE, SIDE);
        if (result != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(output().data());
    }
    // The rate counts decoded pixel bytes, not file bytes, which keeps PNG and JPEG results
    // comparable although their files differ in size.
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * 4);
}

void BM_PngLibpng(benchmark::State& state) {
    const std::vector<uint8_t>& file = pngFile();
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        // Reading the header fills in the image's fields, format included, so the wanted output
        // format has to be set after this call and before the finishing one.
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        image.format = PNG_FORMAT_BGRA; // the same byte order as our output
        if (!png_image_finish_read(&image, nullptr, output().data(), 0, nullptr))
            state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(output().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * 4);
}

// Range: the widest vector level the decoder may use (a CpuidSimd value).
void BM_JpegOstravel(benchmark::State& state) {
    const std::vector<uint8_t>& file = jpegFile();
    // This limit is a global that outlives the benchmark. It is set before the loop and put back
    // to AVX2 afterwards, so that a low level does not carry over to later decodes.
    image_jpegSimdLimit = int(state.range(0));
    for (auto _ : state) {
        int result = image_decode(file.data(), int32_t(file.size()),
                                  reinterpret_cast<uint8_t*>(output().data()), SIDE * 4, SIDE, SIDE);
        if (result != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(output().data());
    }
    image_jpegSimdLimit = CPUID_SIMD_AVX2;
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * 4);
}

void BM_JpegLibjpegTurbo(benchmark::State& state) {
    const std::vector<uint8_t>& file = jpegFile();
    for (auto _ : state) {
        // The decompressor is created and destroyed in every iteration, so its setup is part of
        // the measured time.
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        // jpeg_read_header chooses a default output colour space and jpeg_start_decompress acts on
        // it, so the override belongs between the two.
        info.out_color_space = JCS_EXT_BGRA; // the same byte order as our output
        jpeg_start_decompress(&info);
        // jpeg_read_scanlines advances output_scanline. Row 2 goes to pixel index 2 * 4096 = 8192.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(&output()[size_t(info.output_scanline) * SIDE]);
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(output().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * 4);
}

BENCHMARK(BM_PngOstravel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);
// Each argument becomes part of the benchmark's name, as in BM_JpegOstravel/0, and main builds the
// same names to look up the ratios. A level added or removed here has to match the loop there.
BENCHMARK(BM_JpegOstravel)
    ->Arg(CPUID_SIMD_AVX2)
    ->Arg(CPUID_SIMD_SSE41)
    ->Arg(CPUID_SIMD_SSE2)
    ->Arg(CPUID_SIMD_NONE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpegTurbo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // If a filter skipped the benchmarks that use a file, asking for its size here encodes it now.
    printf("PNG %zu bytes, JPEG %zu bytes; the processor's vector level is %d\n", pngFile().size(),
           jpegFile().size(), int(cpuid_simdLevel()));
    reporter.printRatio("BM_PngOstravel", "BM_PngLibpng");
    for (int level = CPUID_SIMD_AVX2; level >= CPUID_SIMD_NONE; level--)
        reporter.printRatio("BM_JpegOstravel/" + std::to_string(level), "BM_JpegLibjpegTurbo");
    return 0;
}
