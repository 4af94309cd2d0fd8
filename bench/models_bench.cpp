// The model store's loaders against the least any loader must do, reading the file's bytes:
// model_readFile of an MD3 of 10 surfaces x 1,000 vertices x 200 frames and of an MD2 of 21,845
// triangles x 200 frames (converted into 65,535 vertices a frame); the lit-renderer records of the MD3
// against the same read. Unfriendly cases: one MD3 surface of 65,535 triangles, and tile look-ups
// through palette chains 8 entries deep. Counters: ours_ms, read_ms and ratio (ours / read). Run with
// --benchmark_repetitions=3 for medians.

#include "bench/bench_common.h"
#include "engine/files/vfs.h"
#include "engine/models/md3file.h"
#include "engine/models/model.h"
#include "engine/models/modellight.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> madeFiles;

std::string tempPath(const char* name) {
    const std::string path = "/tmp/ostravel_models_bench_" + std::to_string(getpid()) + "_" + name;
    madeFiles.push_back(path);
    return path;
}

// A surface of `vertices` vertices per frame on a wavy sheet, with triangles (i, i + 1, i + 2).
GenMd3Surface sheet(int vertices, int triangles, int frames) {
    GenMd3Surface s;
    s.frameCount = frames;
    for (int i = 0; i < vertices; i++)
        s.texCoords.push_back({float(i % 37) / 37.0f, float(i % 91) / 91.0f});
    for (int t = 0; t < triangles; t++)
        s.triangles.push_back(
            {uint32_t(t % vertices), uint32_t((t + 1) % vertices), uint32_t((t + 2) % vertices)});
    for (int f = 0; f < frames; f++)
        for (int i = 0; i < vertices; i++) {
            GenMd3Vertex v;
            v.x = int16_t((i * 7 + f * 3) % 4000 - 2000);
            v.y = int16_t((i * 13) % 3000 - 1500);
            v.z = int16_t(((i * i + f) % 997) - 498);
            v.longitude = uint8_t(i * 5 + f);
            v.latitude = uint8_t(i * 3);
            s.vertices.push_back(v);
        }
    return s;
}

std::vector<std::string> frameNames(int frames) {
    std::vector<std::string> names;
    for (int f = 0; f < frames; f++)
        names.push_back("frame" + std::to_string(f));
    return names;
}

const std::string& md3Path() {
    static const std::string path = [] {
        GenMd3 md3;
        md3.frameNames = frameNames(200);
        for (int s = 0; s < 10; s++)
            md3.surfaces.push_back(sheet(1000, 1800, 200));
        const std::string p = tempPath("large.md3");
        genmd3_writeFile(p, md3);
        return p;
    }();
    return path;
}

const std::string& md2Path() {
    static const std::string path = [] {
        GenMd2 md2;
        const int vertices = 11000;
        for (int i = 0; i < vertices; i++)
            md2.texCoords.push_back({int16_t(i % 64), int16_t(i % 32)});
        for (int t = 0; t < 21845; t++) {
            const uint16_t a = uint16_t(t % vertices), b = uint16_t((t + 1) % vertices),
                           c = uint16_t((t + 2) % vertices);
            md2.triangles.push_back({{a, b, c}, {a, b, c}});
        }
        for (int f = 0; f < 200; f++) {
            GenMd2Frame frame;
            frame.name = "frame" + std::to_string(f);
            frame.scale[0] = frame.scale[1] = frame.scale[2] = 0.5f;
            for (int i = 0; i < vertices; i++)
                frame.vertices.push_back({uint8_t(i + f), uint8_t(i * 3), uint8_t(i * 7), 0});
            md2.frames.push_back(frame);
        }
        const std::string p = tempPath("large.md2");
        genmd2_writeFile(p, md2);
        return p;
    }();
    return path;
}

const std::string& bigSurfacePath() {
    static const std::string path = [] {
        GenMd3 md3;
        md3.frameNames = frameNames(4);
        md3.surfaces.push_back(sheet(65535, 65535, 4));
        const std::string p = tempPath("big.md3");
        genmd3_writeFile(p, md3);
        return p;
    }();
    return path;
}

// The peer: open, read the whole file into a fresh buffer, close.
size_t readBytes(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    const off_t length = lseek(fd, 0, SEEK_END);
    std::vector<uint8_t> bytes(size_t(length > 0 ? length : 0));
    if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) bytes.clear();
    close(fd);
    benchmark::DoNotOptimize(bytes.data());
    return bytes.size();
}

void report(benchmark::State& state, double ours, double peer) {
    if (state.iterations() <= 0 || peer <= 0) return;
    state.counters["ours_ms"] = ours * 1e3 / double(state.iterations());
    state.counters["read_ms"] = peer * 1e3 / double(state.iterations());
    state.counters["ratio"] = ours / peer;
}

void readVersusBytes(benchmark::State& state, const std::string& path) {
    pathsearchmode = 1; // names are paths
    double ours = 0, peer = 0;
    for (auto _ : state) {
        Model* model = nullptr;
        ours += secondsOf([&] { model = model_readFile(path.c_str()); });
        peer += secondsOf([&] { readBytes(path); });
        if (!model) {
            state.SkipWithError("the model did not load");
            break;
        }
        model_freeMd3(reinterpret_cast<md3model*>(model));
    }
    report(state, ours, peer);
}

void BM_ReadMd3VersusReadingItsBytes(benchmark::State& state) {
    readVersusBytes(state, md3Path());
}
BENCHMARK(BM_ReadMd3VersusReadingItsBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadMd2VersusReadingItsBytes(benchmark::State& state) {
    readVersusBytes(state, md2Path());
}
BENCHMARK(BM_ReadMd2VersusReadingItsBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadMd3OneSurfaceOf65535TrianglesVersusReadingItsBytes(benchmark::State& state) {
    readVersusBytes(state, bigSurfacePath());
}
BENCHMARK(BM_ReadMd3OneSurfaceOf65535TrianglesVersusReadingItsBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LightingRecordsVersusReadingTheFile(benchmark::State& state) {
    pathsearchmode = 1;
    md3model* model = reinterpret_cast<md3model*>(model_readFile(md3Path().c_str()));
    if (!model) {
        state.SkipWithError("the model did not load");
        return;
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours += secondsOf([&] { model_prepareLightingVertices(model); });
        peer += secondsOf([&] { readBytes(md3Path()); });
        // Forget the records so the next round makes them again.
        model_freeMd3(model);
        model = reinterpret_cast<md3model*>(model_readFile(md3Path().c_str()));
    }
    model_freeMd3(model);
    report(state, ours, peer);
}
BENCHMARK(BM_LightingRecordsVersusReadingTheFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// 250 tiles, each with its own entry and 7 palette variants; looking every tile up for the palette at
// the end of its chain and for one it does not have walks the whole chain.
void BM_LookupThroughEightDeepPaletteChains(benchmark::State& state) {
    pathsearchmode = 1;
    model_init();
    const int32_t id = model_load(bigSurfacePath().c_str());
    if (id < 0) {
        state.SkipWithError("the model did not load");
        return;
    }
    constexpr int TILES = 250; // 250 x 7 variants fit the 1,791 extra entries
    for (int tile = 0; tile < TILES; tile++)
        for (int palette = 0; palette < 8; palette++)
            model_defineFrame(id, "frame1", tile, 0, palette, 0);
    int64_t found = 0;
    for (auto _ : state) {
        for (int tile = 0; tile < TILES; tile++)
            found += model_lookupForTile(tile, 7) + model_lookupForTile(tile, 200);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * TILES * 2);
    model_freeAll();
}
BENCHMARK(BM_LookupThroughEightDeepPaletteChains);

struct RemoveFiles {
    ~RemoveFiles() {
        for (const std::string& path : madeFiles)
            std::remove(path.c_str());
    }
} removeFiles;

} // namespace
