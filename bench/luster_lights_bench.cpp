// Dynamic lights of the lit renderer: culling 1,024 point lights, one per sector of a 1,024-sector grid
// (luster_collectLitPlanes through insertion) against a bare flood over the same sectors that only
// visits what each light's reach allows. Unfriendly cases: 1,024 lights in one room (every plane list
// fills up at 31), and 1,024 lights in a sector the view cannot reach, re-culled every frame by
// luster_updateLights. GL calls go to a stand-in driver that does nothing with them. Counters: ours_ms,
// peer_ms and ratio (ours / peer). Run with --benchmark_repetitions=3 for medians; note the machine's
// load beside the numbers.

#include "bench/bench_common.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/spritelist.h"
#include "engine/view3d/classic_state.h"
#include "tests/luster/luster_testutil.h"
#include "tools/gen/gen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

void startCheap(const GenMap& map) {
    static bool tables = false;
    if (!tables) {
        initDivisionTables();
        initLookupTables();
        tables = true;
    }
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
    xdim = 640;
    ydim = 480;
    r_pr_lighting = 1;
    r_pr_maxlightpriority = 6;
    lustergl::loadMap(map);
    spriteListsReset(); // empty sprite lists: the map has no sprites
    sectorConnectivityFree();
    viewSector = 0;
    luster_startup();
}

light pointLight(int sector, int32_t x, int32_t y, int32_t range) {
    light l = {};
    l.sector = int16_t(sector);
    l.x = x;
    l.y = y;
    l.z = -8192;
    l.range = range;
    l.horiz = 100;
    return l;
}

void removeAll() {
    for (int slot = 0; slot < LUSTER_MAX_LIGHTS; slot++)
        luster_removeLight(slot);
}

// The sector flood alone: from the light's sector through every two-sided wall to neighbours nearer
// than the reach, as the culling floods, without refreshing or linking anything.
int bareFlood(const light& l, std::vector<uint8_t>& visited, std::vector<int16_t>& queue) {
    std::fill(visited.begin(), visited.end(), 0);
    queue.clear();
    queue.push_back(l.sector);
    visited[size_t(l.sector)] = 1;
    for (size_t head = 0; head < queue.size(); head++) {
        const sector& sec = sectors[queue[head]];
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
            const int next = walls[w].nextsector;
            if (next < 0 || visited[size_t(next)]) continue;
            int64_t best = INT64_MAX;
            for (int v = sectors[next].wallptr; v < sectors[next].wallptr + sectors[next].wallnum; v++)
                best = std::min<int64_t>(best, wallDistanceToPoint(l.x, l.y, v, nullptr, nullptr));
            if (best < l.range) {
                visited[size_t(next)] = 1;
                queue.push_back(int16_t(next));
            }
        }
    }
    return int(queue.size());
}

void BM_CullGridLights(benchmark::State& state) {
    startCheap(genmap_grid(1024));
    std::vector<light> lights;
    for (int s = 0; s < 1024; s++)
        lights.push_back(pointLight(s, (s % 32) * 1024 + 512, (s / 32) * 1024 + 512, 2048));
    std::vector<uint8_t> visited(static_cast<size_t>(numsectors));
    std::vector<int16_t> queue;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const light& l : lights)
            benchmark::DoNotOptimize(luster_insertLight(l));
        auto t1 = std::chrono::steady_clock::now();
        int reached = 0;
        for (const light& l : lights)
            reached += bareFlood(l, visited, queue);
        benchmark::DoNotOptimize(reached);
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        peer += std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.PauseTiming();
        removeAll();
        state.ResumeTiming();
    }
    state.counters["ours_ms"] = ours / double(state.iterations());
    state.counters["peer_ms"] = peer / double(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    luster_shutdown();
}
BENCHMARK(BM_CullGridLights)->Unit(benchmark::kMillisecond);

void BM_ThousandLightsInOneRoom(benchmark::State& state) {
    startCheap(genmap_boxRoom());
    const light l = pointLight(0, 0, 0, 70000);
    for (auto _ : state) {
        for (int i = 0; i < LUSTER_MAX_LIGHTS; i++)
            benchmark::DoNotOptimize(luster_insertLight(l));
        state.PauseTiming();
        removeAll();
        state.ResumeTiming();
    }
    luster_shutdown();
}
BENCHMARK(BM_ThousandLightsInOneRoom)->Unit(benchmark::kMillisecond);

void BM_UnreachableLightsEveryFrame(benchmark::State& state) {
    GenMap map = genmap_boxRoom();
    genmap_addSector(map, {{4096, -1024}, {6144, -1024}, {6144, 1024}, {4096, 1024}});
    startCheap(map);
    for (int i = 0; i < LUSTER_MAX_LIGHTS; i++)
        luster_insertLight(pointLight(1, 5000, 0, 70000));
    for (auto _ : state)
        luster_updateLights();
    removeAll();
    luster_shutdown();
}
BENCHMARK(BM_UnreachableLightsEveryFrame)->Unit(benchmark::kMicrosecond);

} // namespace
