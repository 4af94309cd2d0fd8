// The texture cache files against their peers (medians of --benchmark_repetitions=3, ratios printed at
// the end):
//   BM_Dedxtfilter/lz4 against BM_MemcpyLevel: rebuilding a 1024 x 1024 DXT5 level (1 MiB) from its
//     planes in the data file, plain and LZ4-compressed, against copying the level;
//   BM_LoadIndex100k: opening the files and reading an index of 100,000 lines;
//   BM_RandomLevelPack: the unfriendly case of packing incompressible (random) levels with LZ4 on;
//   BM_LoadFromLargeFile/memcache: 64 entries spread over a 1 GiB (sparse) data file, loaded with
//     r_memcache 1 (the map) and 0 (file reads);
//   BM_HightilesFromCache against BM_HightilesAnew: 1,000 replacement pictures (64 x 64 PNG) loaded from
//     the cache into GL textures, against decoding, compressing (the driver) and uploading them anew.
//     Needs an X display (xvfb-run); skipped without one.
// The levels of the first four are uploaded to a stand-in driver that accepts them.

#include "engine/core/memory.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/image/image.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/dxtfilter.h"
#include "engine/prism/prism_upload.h"
#include "engine/prism/texcache.h"
#include "engine/prism/texcache_local.h"
#include "engine/video/pngwriter.h"

#include "bench/bench_common.h"

#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// The temporary directory main makes and enters before the benchmarks run, kept so that it can be
// removed at the end.
std::string folder;

GLint lastFormat;
GLenum noError() {
    return GL_NO_ERROR;
}
void acceptLevel(GLenum, GLint, GLenum format, GLsizei, GLsizei, GLint, GLsizei, const void*) {
    lastFormat = GLint(format);
}
void reportLevel(GLenum, GLint, GLenum name, GLint* value) {
    *value = name == GL_TEXTURE_INTERNAL_FORMAT ? lastFormat : 0;
}
void makeNames(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; i++)
        names[i] = 1;
}
void bindNothing(GLenum, GLuint) {}

// A fresh folder of its own for the cache files, with the cache on and a stand-in driver.
void freshCache(int texcache, int memcache) {
    // The files are closed before they are removed, so that no open handle goes on using the
    // deleted ones. The settings and the driver functions are in place before texcache_setupFiles
    // opens new files. The gl pointers stay replaced until glReady resolves them again.
    texcache_closeAll();
    std::error_code error;
    std::filesystem::remove(TEXCACHE_DATA_NAME, error);
    std::filesystem::remove(TEXCACHE_INDEX_NAME, error);
    glInfo.features = GLFEATURE_TEXTURE_COMPRESSION | GLFEATURE_NPOT;
    glInfo.maxTextureSize = 16384;
    r_texcompr = 1;
    r_texcache = texcache;
    r_memcache = memcache;
    gl.getError = noError;
    gl.compressedTexImage2D = acceptLevel;
    gl.getTexLevelParameteriv = reportLevel;
    gl.genTextures = makeNames;
    gl.bindTexture = bindNothing;
    texcache_setupFiles();
}

// A DXT5 level of 1024 x 1024 with texture-like content: smooth endpoints, repeating index rows.
std::vector<uint8_t> likelyLevel() {
    std::vector<uint8_t> level(size_t(1024) * 1024);
    std::mt19937 random(9);
    // DXT5 stores 4 x 4 texels in 16 bytes, one byte per texel, so the level has 65,536 blocks.
    // Bytes 0 to 7 are alpha (two endpoints, six index bytes), 8 to 11 the two colour endpoints,
    // 12 to 15 the colour indices.
    for (size_t b = 0; b < level.size() / 16; b++) {
        uint8_t* block = &level[b * 16];
        block[0] = 255;
        block[1] = 200;
        for (int i = 2; i < 8; i++)
            block[i] = uint8_t(random() % 4 == 0 ? random() : 0);
        // The endpoints repeat every 64 blocks, and c0 is always the greater: it runs from 0x8410
        // to 0x8C2F, and c1 lies 0x0821 below it.
        const uint16_t c0 = uint16_t(0x8410 + (b % 64) * 33), c1 = uint16_t(c0 - 0x0821);
        memcpy(block + 8, &c0, 2);
        memcpy(block + 10, &c1, 2);
        for (int i = 12; i < 16; i++)
            block[i] = uint8_t((b + i) % 3 == 0 ? 0x55 : 0xE4);
    }
    return level;
}

void BM_Dedxtfilter(benchmark::State& state) {
    // The argument sets how the planes are stored (r_texcache 2 with LZ4, 1 plain) and is also
    // passed to dedxtfilter below. The two must agree, or the stored bytes would be read in the
    // wrong form.
    freshCache(state.range(0) ? 2 : 1, 1);
    const std::vector<uint8_t> level = likelyLevel();
    const int32_t size = int32_t(level.size());
    TexcacheMipHeader mip = {size, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1024, 1024, 0, 1};
    std::vector<uint8_t> out(level.size()), work1(level.size()), work2(level.size());
    dxt_packPlanes(&mip, level.data(), work1.data(), work2.data(), size);
    // The file was empty before the packing, so its length is now the size of the stored planes.
    // The mapping comes after the packing so that it covers these bytes.
    const int64_t end = texcacheFiles.dataLength;
    texcache_mapDataFile();
    for (auto _ : state) {
        // Each pass reads the same planes again, so the read position goes back to 0 first.
        texcache_beginRead(0, end);
        if (dedxtfilter(&mip, out.data(), work1.data(), work2.data(), int(state.range(0))) != 0) {
            state.SkipWithError("dedxtfilter failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Compared once after the loop, outside the timing: packing and rebuilding must return the
    // level byte for byte.
    if (out != level) state.SkipWithError("the level did not come back");
    state.counters["stored_bytes"] = double(end);
    state.SetBytesProcessed(int64_t(size) * state.iterations());
}
BENCHMARK(BM_Dedxtfilter)->Arg(0)->Arg(1)->ArgName("lz4")->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyLevel(benchmark::State& state) {
    const std::vector<uint8_t> level = likelyLevel();
    std::vector<uint8_t> out(level.size());
    for (auto _ : state) {
        memcpy(out.data(), level.data(), level.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as used, so that it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(level.size()) * state.iterations());
}
BENCHMARK(BM_MemcpyLevel)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LoadIndex100k(benchmark::State& state) {
    freshCache(2, 1);
    // freshCache has opened the files, but this benchmark writes the index itself, so they are
    // closed again first.
    texcache_closeAll();
    {
        FILE* index = fopen(TEXCACHE_INDEX_NAME, "w");
        fputs("// automatically generated by the engine, DO NOT MODIFY!\n", index);
        for (int i = 0; i < 100000; i++)
            fprintf(index, "%016llx %d %d\n", (unsigned long long)(i * 0x9E3779B97F4A7C15ull), i * 100, 100);
        fclose(index);
    }
    for (auto _ : state) {
        // Closing first makes each pass open the files and read the index from the start. The
        // closing is part of the measured time.
        texcache_closeAll();
        texcache_openDataAndIndex();
        texcache_loadIndex();
        if (texcacheFiles.entryCount != 100000) {
            state.SkipWithError("the index did not load whole");
            break;
        }
    }
}
BENCHMARK(BM_LoadIndex100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RandomLevelPack(benchmark::State& state) {
    freshCache(2, 0);
    std::vector<uint8_t> level(size_t(1024) * 1024);
    std::mt19937 random(3);
    for (uint8_t& byte : level)
        byte = uint8_t(random());
    TexcacheMipHeader mip = {int32_t(level.size()), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1024, 1024, 0, 1};
    std::vector<uint8_t> work1(level.size()), work2(level.size());
    for (auto _ : state) {
        // Each pass appends about 1 MiB to the data file. Past 256 MiB the cache is started afresh
        // with the clock stopped, which bounds the disk space however many iterations run.
        if (texcacheFiles.dataLength > (int64_t(256) << 20)) {
            state.PauseTiming();
            freshCache(2, 0);
            state.ResumeTiming();
        }
        dxt_packPlanes(&mip, level.data(), work1.data(), work2.data(), int32_t(level.size()));
    }
    state.SetBytesProcessed(int64_t(level.size()) * state.iterations());
}
BENCHMARK(BM_RandomLevelPack)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Entries written with the plain format at 64 places of a sparse 1 GiB data file: 256 x 256 DXT1 chains.
void writeLargeCache() {
    texcache_closeAll();
    std::error_code error;
    std::filesystem::remove(TEXCACHE_DATA_NAME, error);
    std::filesystem::remove(TEXCACHE_INDEX_NAME, error);
    FILE* data = fopen(TEXCACHE_DATA_NAME, "wb");
    FILE* index = fopen(TEXCACHE_INDEX_NAME, "w");
    fputs("// automatically generated by the engine, DO NOT MODIFY!\n", index);
    std::mt19937 random(1);
    for (int e = 0; e < 64; e++) {
        // The entries start 16 MiB apart, the last at 1008 MiB. Seeking past the end and writing
        // there leaves a hole, so little disk space is used.
        const long offset = long(e) * (16 << 20);
        fseek(data, offset, SEEK_SET);
        std::vector<uint8_t> entry = {'L', 'Z', '4', '1'};
        // Appends a 32-bit value with its low byte first, whatever the byte order of the machine:
        // 256 becomes 0, 1, 0, 0.
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; i++)
                entry.push_back(uint8_t(v >> (8 * i)));
        };
        put(256), put(256), put(0x8), put(0);
        // There is no end condition because the 1 x 1 level must still be written; the break below
        // ends the loop after it. That makes nine levels from 256 down to 1.
        for (int w = 256;; w /= 2) {
            // Blocks cover 4 x 4 texels, rounded up: 256 gives 64 x 64 = 4096 blocks, and 2 and 1
            // still give one. At 8 bytes a DXT1 block, the largest level has 32,768 bytes.
            const uint32_t blocks = uint32_t((w + 3) / 4 * ((w + 3) / 4));
            put(blocks * 8), put(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), put(uint32_t(w)), put(uint32_t(w)),
                put(0), put(1);
            // Each plane holds 4 bytes per block behind its own length, so the two together make
            // up the blocks * 8 bytes given in the level's header.
            for (int plane = 0; plane < 2; plane++) {
                put(blocks * 4);
                for (uint32_t i = 0; i < blocks * 4; i++)
                    entry.push_back(uint8_t(random()));
            }
            if (w == 1) break;
        }
        fwrite(entry.data(), 1, entry.size(), data);
        // The ids e00 to e63 are formed again in BM_LoadFromLargeFile; both formats must stay the
        // same, or the lookup fails.
        fprintf(index, "e%02d %ld %d\n", e, offset, int(entry.size()));
    }
    // One byte at the last position stretches the file to exactly 1 GiB without writing what lies
    // between.
    fseek(data, (1L << 30) - 1, SEEK_SET);
    fputc(0, data);
    fclose(data);
    fclose(index);
}

void BM_LoadFromLargeFile(benchmark::State& state) {
    freshCache(1, int(state.range(0)));
    writeLargeCache();
    texcache_setupFiles();
    for (auto _ : state) {
        for (int e = 0; e < 64; e++) {
            char id[8];
            snprintf(id, sizeof id, "e%02d", e);
            TexcacheEntryHeader header;
            // Unlike in BM_HightilesFromCache, the flags do not ask for a new texture, so the call
            // is given a name: 1, the one makeNames hands out.
            int32_t flags = 0, width, height;
            uint32_t name = 1;
            if (!texcache_readEntryHeader(id, &header, 0) ||
                texcache_loadModelSkin(&header, &flags, &name, &width, &height) != 0) {
                state.SkipWithError("an entry did not load");
                return;
            }
        }
    }
    // Shows whether a map was really in use, so that a run with memcache 1 can be told from one
    // that read the file.
    state.counters["mapped"] = texcacheFiles.map ? 1 : 0;
}
BENCHMARK(BM_LoadFromLargeFile)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("memcache")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A real GL context for the replacement benchmarks, made once; null without a display.
SDL_Window* glWindow;
bool glReady() {
    // The static makes the window and the context on the first call only. A failure is remembered
    // too, so later calls return false without trying again.
    static const bool ready = [] {
        if (!getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        glWindow = SDL_CreateWindow("texcache bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        return glWindow && SDL_GL_CreateContext(glWindow) != nullptr;
    }();
    if (ready) {
        glapi_resolve(nullptr);
        glstate_resetCache();
        baselayer_detectGlInfo();
    }
    return ready;
}

constexpr int kPictures = 1000;

// 1,000 PNG files of 64 x 64 RGB pictures with smooth gradients and some noise.
const std::vector<std::vector<uint8_t>>& pictures() {
    static const std::vector<std::vector<uint8_t>> files = [] {
        std::vector<std::vector<uint8_t>> out;
        std::mt19937 random(4);
        std::vector<uint8_t> rgb(64 * 64 * 3);
        for (int p = 0; p < kPictures; p++) {
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++) {
                    uint8_t* t = &rgb[size_t(y * 64 + x) * 3];
                    // The sums wrap at 256: x = 63 in picture 10 gives 262, stored as 6. The
                    // picture number shifts red and blue, and the noise in green makes the files
                    // differ further.
                    t[0] = uint8_t(x * 4 + p);
                    t[1] = uint8_t(y * 4 + (random() & 7));
                    t[2] = uint8_t((x + y) * 2 + p * 3);
                }
            FILE* file = tmpfile();
            pngwriter_write(file, 64, 64, PNG_COLOUR_RGB, rgb.data());
            // The position after writing is the length of the PNG, so it is taken before the
            // rewind. The temporary file disappears when it is closed.
            std::vector<uint8_t> bytes(size_t(ftell(file)));
            rewind(file);
            if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) abort();
            fclose(file);
            out.push_back(std::move(bytes));
        }
        return out;
    }();
    return files;
}

// Decodes, uploads with driver compression and stores picture p under its id; the texture name.
GLuint makeAnew(int p, bool store) {
    const std::vector<uint8_t>& file = pictures()[size_t(p)];
    std::vector<uint8_t> pixels(64 * 64 * 4);
    // Name 0 tells the caller that the picture could not be decoded; nothing has been generated or
    // stored by then.
    if (image_decode(file.data(), int32_t(file.size()), pixels.data(), 64 * 4, 64, 64) != 0) return 0;
    GLuint name = 0;
    gl.genTextures(1, &name);
    glstate_bindTexture(GL_TEXTURE_2D, name);
    prism_uploadTextureMipmapped(true, 64, 64, GL_BGRA, pixels.data(), 64, 64, UPLOAD_DOWNSIZABLE);
    if (store) {
        char id[TEXCACHE_ID_CHARS];
        // BM_HightilesFromCache builds the id from the same arguments to find the entry again, so
        // a change here has to be made there too.
        texcache_makeEntryId(id, uint32_t(p), 0, 0, "bench");
        const TexcacheEntryHeader header = {{'L', 'Z', '4', '1'}, 64, 64, TEXCACHE_NODOWNSIZE, 0};
        // The call is given neither pixels nor a texture name, so it has to come while the texture
        // just uploaded is still bound.
        texcache_storeTexture(id, &header);
    }
    return name;
}

void BM_HightilesAnew(benchmark::State& state) {
    if (!glReady()) {
        state.SkipWithError("no display");
        return;
    }
    r_texcompr = 2;
    std::vector<GLuint> names(kPictures);
    // Builds the PNG files before the loop; otherwise the first timed pass would include making
    // all 1,000 of them.
    pictures();
    for (auto _ : state) {
        for (int p = 0; p < kPictures; p++)
            names[size_t(p)] = makeAnew(p, false);
        // Deleting the textures is timed here and in BM_HightilesFromCache, so it weighs on both
        // sides of the ratio.
        gl.deleteTextures(kPictures, names.data());
    }
}
BENCHMARK(BM_HightilesAnew)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HightilesFromCache(benchmark::State& state) {
    if (!glReady()) {
        state.SkipWithError("no display");
        return;
    }
    texcache_closeAll();
    std::error_code error;
    std::filesystem::remove(TEXCACHE_DATA_NAME, error);
    std::filesystem::remove(TEXCACHE_INDEX_NAME, error);
    r_texcompr = 2;
    r_texcache = 2;
    r_memcache = 1;
    texcache_setupFiles();
    std::vector<GLuint> names(kPictures);
    // Fills the cache before the timing starts: each picture is compressed by the driver once and
    // stored.
    for (int p = 0; p < kPictures; p++)
        names[size_t(p)] = makeAnew(p, true);
    gl.deleteTextures(kPictures, names.data());
    // Sets the files up again after the writes, so that the timed loads start from the finished
    // cache.
    texcache_setupFiles();
    for (auto _ : state) {
        for (int p = 0; p < kPictures; p++) {
            char id[TEXCACHE_ID_CHARS];
            texcache_makeEntryId(id, uint32_t(p), 0, 0, "bench");
            TexcacheEntryHeader header;
            // With this flag the load makes a texture of its own and returns its name, so name
            // starts at 0 and is kept for the deletion.
            int32_t flags = TEXCACHE_LOAD_NEWTEXTURE, width, height;
            uint32_t name = 0;
            if (!texcache_readEntryHeader(id, &header, 0) ||
                texcache_loadModelSkin(&header, &flags, &name, &width, &height) != 0) {
                state.SkipWithError("a picture did not load from the cache");
                return;
            }
            names[size_t(p)] = name;
        }
        gl.deleteTextures(kPictures, names.data());
    }
}
BENCHMARK(BM_HightilesFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/texcache-bench-XXXXXX";
    // mkdtemp replaces the X's in pattern in place, so pattern then holds the real path. Entering
    // it puts cache files with relative names there.
    if (!mkdtemp(pattern) || chdir(pattern) != 0) return 1;
    folder = pattern;
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    // The names must match the registered ones: ArgName turns the argument 0 into "/lz4:0".
    console.printRatio("BM_Dedxtfilter/lz4:0", "BM_MemcpyLevel");
    console.printRatio("BM_Dedxtfilter/lz4:1", "BM_MemcpyLevel");
    console.printRatio("BM_LoadFromLargeFile/memcache:1", "BM_LoadFromLargeFile/memcache:0");
    console.printRatio("BM_HightilesFromCache", "BM_HightilesAnew");
    // The cache lets go of its files before the directory is removed. With the error code, a
    // failed removal is ignored instead of throwing.
    texcache_closeAll();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
