// Prism's textures against plain peers:
// - packing 30720 random tiles into sheets, against sorting the same rectangles by size (the least any
//   largest-first packer does); unfriendly: 30720 strips one texel wide;
// - the CPU side of RGBA uploads: a 2048 x 2048 replacement with r_downsize 2 (three levels halved
//   before the first upload), and the edge fill of an all-transparent masked tile;
// - with an X display (Mesa's software driver under xvfb-run): indexed uploads of 30720 64 x 64 tiles
//   into their sheets against a plain glTexImage2D loop of the same bytes, and RGBA uploads with their
//   CPU mip chains against glTexImage2D + glGenerateMipmap.
// Run with --benchmark_repetitions=3; the ratios of medians are printed at the end.

#define GL_GLEXT_PROTOTYPES 1
#include "bench/bench_common.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_tilesheet.h"
#include "engine/prism/prism_upload.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// One tile's width and height in texels; randomSizes makes them from 1 up, so no rectangle is
// empty.
struct Size {
    int w, h;
};

// The fixed seed gives the same sizes on every call, so the packing and sorting benchmarks work on
// equal input. Taking the remainder of the raw generator output, with no standard distribution,
// also keeps the sizes equal across standard libraries. Strips are 1 wide and 1 to 512 high; other
// tiles are 1 to 96 on each side.
std::vector<Size> randomSizes(bool strips) {
    std::mt19937 random(48);
    std::vector<Size> sizes(MAXTILES);
    for (Size& s : sizes) {
        if (strips)
            s = {1, 1 + int(random() % 512)};
        else
            s = {1 + int(random() % 96), 1 + int(random() % 96)};
    }
    return sizes;
}

// Needs at least MAXTILES entries in `sizes`, since it indexes by tile number.
void setSizes(const std::vector<Size>& sizes) {
    for (int tile = 0; tile < MAXTILES; tile++)
        tiles_setSize(tile, sizes[tile].w, sizes[tile].h);
}

// Each iteration starts from reset state with the sizes set again, both outside the timing, so
// that only the packing call is measured.
void packing(benchmark::State& state, bool strips) {
    const std::vector<Size> sizes = randomSizes(strips);
    for (auto _ : state) {
        state.PauseTiming();
        testreset_all();
        setSizes(sizes);
        state.ResumeTiming();
        tilesheet_packAllTiles(4096);
        benchmark::DoNotOptimize(tilesheetCount);
    }
}
void BM_PackTiles(benchmark::State& state) {
    packing(state, false);
}
void BM_PackStrips(benchmark::State& state) {
    packing(state, true);
}
BENCHMARK(BM_PackTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackStrips)->Unit(benchmark::kMillisecond);

void BM_SortRectangles(benchmark::State& state) {
    const std::vector<Size> sizes = randomSizes(false);
    for (auto _ : state) {
        // Each iteration sorts a fresh copy; otherwise every round after the first would sort a
        // list already in order. The copy is part of the measured time.
        std::vector<Size> order = sizes;
        // The longer side decides, largest first: 10 x 90 comes before 80 x 80, because 90 > 80.
        std::sort(order.begin(), order.end(),
                  [](const Size& a, const Size& b) { return std::max(a.w, a.h) > std::max(b.w, b.h); });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_SortRectangles)->Unit(benchmark::kMillisecond);

// GL entries that do nothing: the CPU side alone.
void noTexImage(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {}
void noTexParameteri(GLenum, GLenum, GLint) {}

void BM_DownsizedReplacementCpu(benchmark::State& state) {
    // Uploads that go through the `gl` table now end in the empty functions, so this benchmark
    // needs neither a display nor a context.
    gl.texImage2D = noTexImage;
    gl.texParameteri = noTexParameteri;
    glInfo.maxTextureSize = 16384;
    r_downsize = 2;
    std::vector<uint8_t> source(size_t(2048) * 2048 * 4);
    // Fills the image with repeatable, varied bytes by keeping bits 24 to 31 of the product: i = 1
    // gives 0x9E3779B1 and so 0x9E, i = 2 gives 0x13C6EF362 and so 0x3C.
    for (size_t i = 0; i < source.size(); i++)
        source[i] = uint8_t(i * 2654435761u >> 24);
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        // The upload takes a writable buffer, so each round begins with the full source again.
        // This 16 MiB copy is timed too.
        pixels = source;
        prism_uploadTextureMipmapped(true, 2048, 2048, GL_BGRA, pixels.data(), 2048, 2048,
                                     UPLOAD_DOWNSIZABLE | UPLOAD_NOEDGEFILL);
    }
    // The settings changed above are globals shared with the benchmarks that run later.
    testreset_all();
}
BENCHMARK(BM_DownsizedReplacementCpu)->Unit(benchmark::kMillisecond);

void BM_EdgeFillAllTransparent(benchmark::State& state) {
    std::vector<uint8_t> pixels(size_t(256) * 256 * 4, 0);
    for (auto _ : state) {
        prism_fillTransparentEdges(pixels.data(), 256, 256, 256, 256, 1);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_EdgeFillAllTransparent)->Unit(benchmark::kMicrosecond);

// A hidden window with a GL context, when there is a display.
bool glReady() {
    // The window and context are tried once per process, and a failure is remembered too, so later
    // GL benchmarks are skipped without another attempt. On success both stay open until the
    // program ends.
    static const bool ready = [] {
        if (!getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        SDL_Window* window =
            SDL_CreateWindow("prism bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window || !SDL_GL_CreateContext(window)) return false;
        return true;
    }();
    if (ready) {
        // Runs on every successful call, not just the first, because BM_DownsizedReplacementCpu
        // may have put its empty functions into `gl` in the meantime.
        glapi_resolve(nullptr);
        baselayer_detectGlInfo();
        // With the default alignment of 4, GL expects padding after rows whose byte count is no
        // multiple of 4. The 64-byte rows used here fit either way.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    return ready;
}

constexpr int kTileSide = 64;

void BM_IndexedUploads(benchmark::State& state) {
    if (!glReady()) return state.SkipWithError("no display");
    std::vector<uint8_t> bytes(size_t(kTileSide) * kTileSide);
    // Values run from 0 to 254 and start again, so byte 255 never occurs.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i % 255);
    for (auto _ : state) {
        state.PauseTiming();
        // Frees the sheets left by an earlier repetition while their names are still at hand; 0
        // marks an entry without a texture.
        for (uint32_t texture : tilesheetTextures)
            if (texture) glDeleteTextures(1, &texture);
        testreset_all();
        glapi_resolve(nullptr);
        baselayer_detectGlInfo();
        for (int tile = 0; tile < MAXTILES; tile++) {
            tiles_setSize(tile, kTileSide, kTileSide);
            // All tiles borrow the same local buffer, so the pointers must be cleared before this
            // function returns.
            tilePixels[tile] = bytes.data();
        }
        prism_setupTileSheets();
        state.ResumeTiming();
        for (int tile = 0; tile < MAXTILES; tile++)
            texcache_getArtTexture(tile, 0, 0, DRAWMETHOD_INDEXED);
        // GL may queue commands; waiting for them to finish puts the uploads themselves inside the
        // measured time.
        glFinish();
        state.PauseTiming();
        for (int tile = 0; tile < MAXTILES; tile++)
            tilePixels[tile] = nullptr;
        state.ResumeTiming();
    }
}
// A fixed iteration count adds "/iterations:1" to the reported name, which main has to spell out
// when it asks for the ratio.
BENCHMARK(BM_IndexedUploads)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainTexImageLoop(benchmark::State& state) {
    if (!glReady()) return state.SkipWithError("no display");
    std::vector<uint8_t> bytes(size_t(kTileSide) * kTileSide, 7);
    std::vector<GLuint> names(MAXTILES);
    for (auto _ : state) {
        glGenTextures(MAXTILES, names.data());
        for (GLuint name : names) {
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, kTileSide, kTileSide, 0, GL_RED, GL_UNSIGNED_BYTE,
                         bytes.data());
        }
        glFinish();
        // Deleting the textures is not timed, but it keeps them from piling up over the
        // iterations.
        state.PauseTiming();
        glDeleteTextures(MAXTILES, names.data());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainTexImageLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

// At 64 x 64 x 4 = 16384 bytes a tile, the base levels come to 32 MiB per iteration.
constexpr int kRgbaTiles = 2048;

void BM_RgbaUploadsWithMipChains(benchmark::State& state) {
    if (!glReady()) return state.SkipWithError("no display");
    r_texcompr = 0;
    std::vector<uint8_t> source(size_t(kTileSide) * kTileSide * 4, 200);
    std::vector<uint8_t> pixels;
    std::vector<GLuint> names(kRgbaTiles);
    for (auto _ : state) {
        glGenTextures(kRgbaTiles, names.data());
        for (GLuint name : names) {
            // The upload function is given no texture name; it works on the texture bound here.
            glBindTexture(GL_TEXTURE_2D, name);
            pixels = source;
            prism_uploadTextureMipmapped(true, kTileSide, kTileSide, GL_BGRA, pixels.data(), kTileSide,
                                         kTileSide, 1);
        }
        glFinish();
        state.PauseTiming();
        glDeleteTextures(kRgbaTiles, names.data());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RgbaUploadsWithMipChains)->Unit(benchmark::kMillisecond);

void BM_TexImageAndGenerateMipmap(benchmark::State& state) {
    if (!glReady()) return state.SkipWithError("no display");
    std::vector<uint8_t> source(size_t(kTileSide) * kTileSide * 4, 200);
    std::vector<GLuint> names(kRgbaTiles);
    for (auto _ : state) {
        glGenTextures(kRgbaTiles, names.data());
        for (GLuint name : names) {
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTileSide, kTileSide, 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, source.data());
            // Builds the six levels from 32 x 32 down to 1 x 1 from the base level just uploaded.
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        glFinish();
        state.PauseTiming();
        glDeleteTextures(kRgbaTiles, names.data());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TexImageAndGenerateMipmap)->Unit(benchmark::kMillisecond);

} // namespace

// The ratios can only be printed after the run, when the reporter has the medians. The downsizing
// and edge fill benchmarks have no peer and so appear only in the normal output.
int main(int argc, char** argv) {
    log_setStderrVerbosity(LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better):\n");
    reporter.printRatio("BM_PackTiles", "BM_SortRectangles");
    reporter.printRatio("BM_PackStrips", "BM_SortRectangles");
    reporter.printRatio("BM_IndexedUploads/iterations:1", "BM_PlainTexImageLoop/iterations:1");
    reporter.printRatio("BM_RgbaUploadsWithMipChains", "BM_TexImageAndGenerateMipmap");
    return 0;
}
