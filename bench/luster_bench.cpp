// The lit renderer's map records against the map loader: luster_prepareMap of the largest map (4096
// sectors, 16384 walls) and of a 4096-sector grid against engineReadMap of the same file; a refresh of
// every sector and wall of an unchanged map against a bare loop that reads the same records. Unfriendly
// case: one sector of 1,000 walls in 50 loops with a point moved every frame, which triangulates the
// floor again each time. GL calls go to a stand-in driver (no display) that does nothing with them. Counters:
// ours_ms, peer_ms and ratio (ours / peer). Run with --benchmark_repetitions=3 for medians; note the
// machine's load beside the numbers.

#include "bench/bench_common.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_geometry.h"
#include "engine/map/mapfile.h"
#include "tests/luster/luster_testutil.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> madeFiles;

// The stand-in driver with its buffers, textures and frame buffers as plain counters: the uploads cost
// nothing, so the numbers are those of the renderer's own work.
void installCheapDriver() {
    lustergl::install();
    static GLuint next = 1;
    gl.genBuffers = [](GLsizei n, GLuint* names) {
        for (int i = 0; i < n; i++)
            names[i] = next++;
    };
    gl.genTextures = gl.genBuffers;
    gl.genFramebuffers = gl.genBuffers;
    gl.deleteBuffers = [](GLsizei, const GLuint*) {};
    gl.deleteTextures = gl.deleteBuffers;
    gl.deleteFramebuffers = gl.deleteBuffers;
    gl.bindBuffer = [](GLenum, GLuint) {};
    gl.bufferData = [](GLenum, GLsizeiptr, const void*, GLenum) {};
    gl.bufferSubData = [](GLenum, GLintptr, GLsizeiptr, const void*) {};
}

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    initDivisionTables();
    initLookupTables();
    pathsearchmode = 1;
}

const std::string& mapPath(int which) {
    static std::string paths[2];
    if (paths[which].empty()) {
        paths[which] =
            "/tmp/ostravel_luster_bench_" + std::to_string(getpid()) + "_" + std::to_string(which) + ".map";
        genmap_writeFile(paths[which], which == 0 ? genmap_maximal() : genmap_grid(4096, 2048), 8);
        madeFiles.push_back(paths[which]);
    }
    return paths[which];
}

bool readMap(const std::string& path) {
    int32_t position[3];
    int16_t angle, sector;
    return engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS, position, &angle, &sector) == 0;
}

void report(benchmark::State& state, double ours, double peer) {
    if (state.iterations() <= 0 || peer <= 0) return;
    state.counters["ours_ms"] = ours * 1e3 / double(state.iterations());
    state.counters["peer_ms"] = peer * 1e3 / double(state.iterations());
    state.counters["ratio"] = ours / peer;
}

// Arg 0: the largest map; 1: the 4096-sector grid.
void BM_PrepareMapVersusReadMap(benchmark::State& state) {
    setup();
    installCheapDriver();
    const std::string& path = mapPath(int(state.range(0)));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        bool read = false;
        peer += secondsOf([&] { read = readMap(path); });
        if (!read) {
            state.SkipWithError("the map did not load");
            break;
        }
        ours += secondsOf([] { luster_prepareMap(); });
    }
    report(state, ours, peer);
    luster_releaseMap();
}
BENCHMARK(BM_PrepareMapVersusReadMap)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// A refresh of an unchanged map is comparisons only; the peer reads the fields the comparisons read.
void BM_RefreshUnchangedVersusBareLoop(benchmark::State& state) {
    setup();
    installCheapDriver();
    if (!readMap(mapPath(0))) {
        state.SkipWithError("the map did not load");
        return;
    }
    luster_prepareMap();
    double ours = 0, peer = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        ours += secondsOf([] {
            for (int s = 0; s < numsectors; s++)
                luster_refreshSector(int16_t(s));
            for (int w = 0; w < numwalls; w++)
                luster_refreshWall(int16_t(w));
        });
        peer += secondsOf([&] {
            for (int s = 0; s < numsectors; s++) {
                const sector& sec = sectors[s];
                sum += sec.floorz + sec.ceilingz + sec.floorheinum + sec.ceilingheinum + sec.visibility +
                       sec.floorpicnum + sec.ceilingpicnum + sectorChangeCount[s];
                for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++)
                    sum += walls[w].x + walls[w].y;
            }
            for (int w = 0; w < numwalls; w++)
                sum += walls[w].picnum + walls[w].overpicnum + wallChangeCount[w];
        });
        benchmark::DoNotOptimize(sum);
    }
    report(state, ours, peer);
    luster_releaseMap();
}
BENCHMARK(BM_RefreshUnchangedVersusBareLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One sector of 1,000 walls: an outline of 20 points around 49 holes of 20 points, a point of a hole
// moved by one unit every frame. The peer is the same frame with nothing moved.
void BM_UnfriendlySectorPointMovedEveryFrame(benchmark::State& state) {
    setup();
    installCheapDriver();
    GenMap map;
    std::vector<GenPoint> outline;
    for (int i = 0; i < 20; i++) {
        const double a = -2 * M_PI * i / 20;
        outline.push_back(
            {int32_t(std::lround(300000 * std::cos(a))), int32_t(std::lround(300000 * std::sin(a)))});
    }
    genmap_addSector(map, outline);
    for (int h = 0; h < 49; h++) {
        const int32_t cx = -150000 + (h % 7) * 50000, cy = -150000 + (h / 7) * 50000;
        std::vector<GenPoint> hole;
        for (int i = 0; i < 20; i++) {
            const double a = 2 * M_PI * i / 20;
            hole.push_back({cx + int32_t(std::lround(15000 * std::cos(a))),
                            cy + int32_t(std::lround(15000 * std::sin(a)))});
        }
        genmap_addLoop(map, 0, hole);
    }
    lustergl::loadMap(map);
    luster_prepareMap();
    double ours = 0, peer = 0;
    int frame = 0;
    for (auto _ : state) {
        walls[25].x += (frame++ & 1) ? 1 : -1;
        ours += secondsOf([] { luster_refreshSector(0); });
        peer += secondsOf([] { luster_refreshSector(0); });
    }
    state.counters["walls"] = numwalls;
    report(state, ours, peer);
    luster_releaseMap();
}
BENCHMARK(BM_UnfriendlySectorPointMovedEveryFrame)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

struct RemoveFiles {
    ~RemoveFiles() {
        for (const std::string& path : madeFiles)
            std::remove(path.c_str());
    }
} removeFiles;

} // namespace
