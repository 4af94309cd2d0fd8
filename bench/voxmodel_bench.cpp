// Voxel meshing against the software renderer's KVX loader (qloadkvx) of the same file: a 64³ sphere.
// Unfriendly cases: a 3D checkerboard (no face merges, every rectangle 1 x 1, placement near its fill
// limit) and a field of full columns (256 x 256 x 255 voxels, as a VOX file).
// Counters: ours_ms, peer_ms and ratio (ours / peer) where a peer exists. Run with
// --benchmark_repetitions=3 for medians.

#include "bench/bench_common.h"
#include "engine/art/cache1d.h"
#include "engine/art/palette.h"
#include "engine/art/voxel.h"
#include "engine/files/vfs.h"
#include "engine/models/voxmodel.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A KVX of the size whose voxel (x, y, z) is solid when `solid` says so; its colour varies with x + y + z.
template <typename Solid> std::vector<uint8_t> kvxOf(int sx, int sy, int sz, Solid solid) {
    GenKvx kvx;
    GenVoxelLevel level;
    level.xsiz = sx, level.ysiz = sy, level.zsiz = sz;
    level.xpivot = sx << 7, level.ypivot = sy << 7, level.zpivot = sz << 7;
    level.columns.resize(size_t(sx) * size_t(sy));
    for (int x = 0; x < sx; x++)
        for (int y = 0; y < sy; y++)
            for (int z = 0; z < sz; z++) {
                if (!solid(x, y, z)) continue;
                auto& column = level.columns[size_t(x) * sy + y];
                if (column.empty() || column.back().ztop + column.back().colours.size() != size_t(z)) {
                    GenSlab slab;
                    slab.ztop = uint8_t(z);
                    slab.cull = 0x3F;
                    column.push_back(slab);
                }
                column.back().colours.push_back(uint8_t(1 + (x + y + z) % 250));
            }
    kvx.levels.push_back(level);
    for (int i = 0; i < 768; i++)
        kvx.palette[i] = uint8_t(i % 64);
    return genkvx_write(kvx);
}

const std::vector<uint8_t>& sphere() {
    static const std::vector<uint8_t> bytes = kvxOf(64, 64, 64, [](int x, int y, int z) {
        const int dx = 2 * x - 63, dy = 2 * y - 63, dz = 2 * z - 63;
        return dx * dx + dy * dy + dz * dz <= 63 * 63;
    });
    return bytes;
}

void meshOnce(benchmark::State& state, const char* name, const std::vector<uint8_t>& bytes) {
    VoxelModel* model = voxel_meshMemory(name, bytes.data(), int64_t(bytes.size()));
    if (!model) {
        state.SkipWithError("not meshed");
        return;
    }
    state.counters["quads"] = model->mesh.quadCount;
    state.counters["texture_side"] = model->mesh.textureWidth;
    voxel_freeModel(model);
}

// Meshing the sphere against qloadkvx of the same file (read through the file system into the block
// cache with its checks).
void BM_MeshSphereAgainstQloadkvx(benchmark::State& state) {
    static std::vector<uint8_t> arena(size_t(64) << 20);
    const std::vector<uint8_t> palette = genpal_write(genpal_default(32));
    palette_loadFromMemory(palette.data(), int64_t(palette.size()));
    palette_postLoadSetup();
    const std::string path = "/tmp/ostravel_voxmodel_bench_" + std::to_string(getpid()) + ".kvx";
    gen_writeFile(path, sphere());
    pathsearchmode = 1;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        meshOnce(state, "sphere.kvx", sphere());
        ours += millisSince(start);
        cache1d_init(&blockCache, arena.data(), int64_t(arena.size()));
        voxel_resetTables();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(qloadkvx(1, path.c_str()));
        peer += millisSince(start);
    }
    unlink(path.c_str());
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["peer_ms"] = peer / n;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_MeshSphereAgainstQloadkvx)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MeshCheckerboard(benchmark::State& state) {
    const int side = int(state.range(0));
    const std::vector<uint8_t> bytes =
        kvxOf(side, side, side, [](int x, int y, int z) { return (x + y + z) % 2 == 0; });
    for (auto _ : state)
        meshOnce(state, "board.kvx", bytes);
}
BENCHMARK(BM_MeshCheckerboard)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MeshColumnField(benchmark::State& state) {
    // As a VOX file: a KVX x plane of 256 full columns passes its 16-bit column offsets.
    GenVox vox = genvox_empty(256, 256, 255);
    for (size_t i = 0; i < vox.cells.size(); i++)
        vox.cells[i] = uint8_t(1 + i % 250);
    const std::vector<uint8_t> bytes = genvox_write(vox);
    for (auto _ : state)
        meshOnce(state, "field.vox", bytes);
}
BENCHMARK(BM_MeshColumnField)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
