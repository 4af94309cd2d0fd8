// The lit renderer's plane drawing in a real GL context (run under an X server, e.g.
// xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/luster_planes_bench). Medians of 3 runs
// (--benchmark_repetitions=3), with ratios; note the machine's load beside the numbers.
// - 10^4 quads of one unlit material drawn directly (one draw each), bucketed (appended, one flush),
//   and as one plain glDrawElements of the same indices.
// - The 64 commonest bit sets assembled into programs, beside one program compiled 64 times.
// - Unfriendly: a plane reached by 31 lights (31 passes at r_pr_maxlightpasses 32), 1,000 materials
//   of one quad each in buckets, and a 70,000-index flush (drawn in two pieces).

#define GL_GLEXT_PROTOTYPES 1
#include "engine/core/memory.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_programs.h"
#include "engine/platform/baselayer_glinfo.h"

#include "bench/bench_common.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <chrono>
#include <vector>

namespace {

// Quads in each pass of the first benchmark. At 100 by 100 they cover the window exactly once.
constexpr int kQuads = 10000;
constexpr int kSize = 128;

// Tries once and remembers the result, so after a failure every later benchmark skips at once. SDL
// makes the new context current, which resolving the GL functions and detecting the features both
// depend on.
bool openContext() {
    static bool tried = false, ok = false;
    if (tried) return ok;
    tried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_Window* window =
        SDL_CreateWindow("luster bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) return false;
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    glstate_resetCache();
    // Without buffer storage the persistently mapped index buffer of scene() cannot be made, so
    // such a context counts as a failure.
    ok = (glInfo.features & GLFEATURE_BUFFER_STORAGE) != 0;
    return ok;
}

// A map vertex buffer of 4 x (kQuads + 20000) vertices (tiny quads over the window) and the mapped
// index buffer; planes and their buckets.
struct Scene {
    std::vector<LusterPlane> planes;
    // Planes point to these buckets, which are also linked into the global lusterBuckets list.
    std::vector<LusterBucket*> buckets;
    GLuint texture = 0;
};

// Makes a bucket by hand from zeroed memory and puts it at the head of lusterBuckets. The capacity
// counts indices and must equal the length of the array allocated below.
LusterBucket* makeBucket(const LusterMaterial& material) {
    auto* bucket = static_cast<LusterBucket*>(memory_calloc(1, sizeof(LusterBucket)));
    bucket->material = material;
    bucket->capacity = 1024;
    bucket->indices = static_cast<uint32_t*>(memory_calloc(1024, sizeof(uint32_t)));
    bucket->next = lusterBuckets;
    lusterBuckets = bucket;
    return bucket;
}

// Builds the shared buffers, planes and buckets on the first call and returns the same object
// afterwards. A GL context must be current, so callers go through openContext() first.
Scene& scene() {
    static Scene s;
    static bool made = false;
    if (made) return s;
    made = true;
    const int quads = 20000;
    std::vector<LusterVertex> vertices(size_t(quads) * 4);
    for (int i = 0; i < quads; i++) {
        // Places quad i on a grid of 100 by 100 over -1..1: quad 250 starts at x = 50/50 - 1 = 0
        // and y = 2/50 - 1 = -0.96. Quad 10,000 falls on quad 0 again.
        const float x = float(i % 100) / 50.0f - 1.0f, y = float(i / 100 % 100) / 50.0f - 1.0f;
        const float corners[4][2] = {{0, 0}, {0.02f, 0}, {0.02f, 0.02f}, {0, 0.02f}};
        for (int k = 0; k < 4; k++)
            vertices[size_t(4 * i + k)] = {x + corners[k][0], y + corners[k][1], 0,
                                           corners[k][0],     corners[k][1],     0};
    }
    gl.genBuffers(1, &lusterState.mapVertexBuffer);
    glstate_bindBuffer(GL_ARRAY_BUFFER, lusterState.mapVertexBuffer);
    gl.bufferData(GL_ARRAY_BUFFER, long(vertices.size() * sizeof(LusterVertex)), vertices.data(),
                  GL_STATIC_DRAW);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    gl.genBuffers(1, &lusterState.mapIndexBuffer);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, lusterState.mapIndexBuffer);
    // The storage flags must include every bit that the mapping below asks for, or the mapping
    // fails.
    gl.bufferStorage(GL_ELEMENT_ARRAY_BUFFER, LUSTER_MAP_INDEX_BYTES, nullptr,
                     GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT);
    // The persistent mapping stays valid after the unbind and while GL draws from the buffer.
    // Being coherent, it shows written indices to later draws without an explicit flush.
    lusterState.mapIndexMapping =
        gl.mapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, LUSTER_MAP_INDEX_BYTES,
                          GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &s.texture);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The texture calls above went to GL directly, past the glstate functions, so their remembered
    // state is dropped.
    glstate_resetCache();

    LusterMaterial material = {};
    material.nextFrameData = LUSTER_NO_FRAME;
    material.diffuseMap = s.texture;
    material.diffuseScale[0] = material.diffuseScale[1] = material.detailScale[0] = material.detailScale[1] =
        1;
    material.specMaterial[0] = 15;
    material.specMaterial[1] = 1;
    // The tint is four bytes, each set to 255.
    memset(material.diffuseModulation, 255, 4);
    // All 1,000 buckets hold the same material, so using many of them costs separate batches, not
    // different textures.
    for (int i = 0; i < 1000; i++)
        s.buckets.push_back(makeBucket(material));
    s.planes.resize(size_t(quads));
    for (int i = 0; i < quads; i++) {
        LusterPlane& plane = s.planes[size_t(i)];
        plane = {};
        plane.material = material;
        // Counted in vertices, four to a quad: plane 3 starts at vertex 12.
        plane.mapOffset = 4 * i;
        plane.plane[2] = 1;
        plane.bucket = s.buckets[0];
        // -1 marks an unused light entry, so these planes start unlit.
        for (int16_t& entry : plane.lights)
            entry = -1;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glViewport(0, 0, kSize, kSize);
    return s;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Draws the same 10,000 quads in three ways per iteration and times each on its own. The library's
// own time covers all three together, so the counters carry the result.
void BM_PlanesDirectBucketedPlain(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL context with buffer storage");
    Scene& s = scene();
    r_pr_buckets = 1;
    double direct = 0, bucketed = 0, plain = 0;
    std::vector<uint32_t> indices;
    // Splits each quad into two triangles sharing a diagonal. Quad 1 gives 4, 5, 6 and 4, 6, 7,
    // and the whole list has 60,000 indices.
    for (int i = 0; i < kQuads; i++)
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(uint32_t(4 * i) + k);
    GLuint plainIndices = 0;
    glGenBuffers(1, &plainIndices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, plainIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, long(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        lusterCanBucket = 0;
        for (int i = 0; i < kQuads; i++)
            luster_renderPlane(&s.planes[size_t(i)]);
        // GL may queue its work, so the clock is read only after glFinish. Otherwise this pass's
        // drawing would be charged to the next one.
        glFinish();
        direct += seconds(t);

        t = std::chrono::steady_clock::now();
        lusterCanBucket = 1;
        for (int i = 0; i < kQuads; i++)
            luster_renderPlane(&s.planes[size_t(i)]);
        // Bucketed planes are drawn only here, so the flush has to fall inside the timed span.
        luster_flushBuckets();
        glFinish();
        bucketed += seconds(t);

        t = std::chrono::steady_clock::now();
        // Uses the planes' own material, so only the way of submitting differs. The returned bits
        // must go to luster_releaseMaterial after the draw.
        const int bits = luster_applyMaterial(&s.planes[0].material, nullptr, 0);
        glstate_bindBuffer(GL_ARRAY_BUFFER, lusterState.mapVertexBuffer);
        glVertexPointer(3, GL_FLOAT, 24, nullptr);
        // A vertex is 24 bytes: three floats of position, then the texture coordinates from byte
        // 12.
        glTexCoordPointer(2, GL_FLOAT, 24, reinterpret_cast<const void*>(12));
        glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, plainIndices);
        glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
        glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
        luster_releaseMaterial(bits);
        glFinish();
        plain += seconds(t);
    }
    glDeleteBuffers(1, &plainIndices);
    const double n = double(state.iterations());
    state.counters["direct_ms"] = direct / n * 1000;
    state.counters["bucketed_ms"] = bucketed / n * 1000;
    state.counters["plain_ms"] = plain / n * 1000;
    state.counters["direct_vs_plain"] = direct / plain;
    state.counters["bucketed_vs_plain"] = bucketed / plain;
}
BENCHMARK(BM_PlanesDirectBucketedPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

// Compares 64 different programs with one program assembled 64 times under different keys, which
// shows what the variety itself costs.
void BM_AssembleCommonBitSets(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL context");
    // 64 bit sets: art map or diffuse, with fog, each optional map and light kind.
    std::vector<uint32_t> sets;
    const uint32_t surfaces[] = {0x10, 0x120 | 0x2000};
    const uint32_t extras[] = {0, 0x8, 0x40, 0x200, 0x400, 0x800, 0x4000, 0x48};
    const uint32_t lights[] = {0, 0x80000, 0xC0000, 0xD8000};
    // Combines 2 surfaces, 8 extras and 4 light sets into 64. For example, 0x10, 0x8 and 0x80000
    // with the fixed 0x80 give 0x80098, plus the header and footer bits.
    for (uint32_t surface : surfaces)
        for (uint32_t extra : extras)
            for (uint32_t light : lights)
                sets.push_back(surface | extra | light | 0x80 | PR_BIT_HEADER | PR_BIT_FOOTER);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        luster_freePrograms();
        auto t = std::chrono::steady_clock::now();
        for (uint32_t bits : sets)
            luster_assembleProgram(bits);
        ours += seconds(t);
        // The second loop starts with sets[0] itself, which the first loop has already assembled,
        // so the programs are freed in between.
        luster_freePrograms();
        t = std::chrono::steady_clock::now();
        // The counter goes in from bit 21 upwards: i = 3 adds 0x600000, and i = 63 needs six bits.
        for (size_t i = 0; i < sets.size(); i++)
            luster_assembleProgram(sets[0] + uint32_t(i << 21)); // the same texts, new keys
        peer += seconds(t);
        luster_freePrograms();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["peer_ms"] = peer / n * 1000;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_AssembleCommonBitSets)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Unfriendly(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL context with buffer storage");
    Scene& s = scene();
    r_pr_buckets = 1;
    r_pr_maxlightpasses = lusterMaxLightPasses = 32;
    // A copy, so the lights added below do not touch the shared plane that other passes draw.
    LusterPlane lit = s.planes[0];
    for (int i = 0; i < 31; i++) {
        lusterLights[i] = {};
        lusterLights[i].flags = LIGHT_ACTIVE;
        lusterLights[i].range = 4000;
        lusterLights[i].r = lusterLights[i].g = lusterLights[i].b = 64;
        lusterLights[i].rtindex = -1;
        lit.lights[i] = int16_t(i);
    }
    // Must match the number of entries filled in above.
    lit.lightcount = 31;
    double lights = 0, materials = 0, flush = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        lusterCanBucket = 0;
        luster_renderPlane(&lit);
        glFinish();
        lights += seconds(t);

        t = std::chrono::steady_clock::now();
        lusterCanBucket = 1;
        for (int i = 0; i < 1000; i++) {
            LusterPlane plane = s.planes[size_t(i)];
            // Each plane copy gets a bucket of its own, so every batch holds a single quad. The
            // copy is gone before the flush, so this relies on luster_renderPlane not keeping its
            // address.
            plane.bucket = s.buckets[size_t(i)];
            luster_renderPlane(&plane);
        }
        luster_flushBuckets();
        glFinish();
        materials += seconds(t);

        t = std::chrono::steady_clock::now();
        lusterCanBucket = 1;
        // 11,667 quads of six indices make 70,002, the first count to pass 70,000. All of them go
        // into bucket 0, the one scene() gave every plane.
        for (int i = 0; i < 11667; i++)
            luster_renderPlane(&s.planes[size_t(i)]);
        luster_flushBuckets();
        glFinish();
        flush += seconds(t);
    }
    const double n = double(state.iterations());
    state.counters["lights31_ms"] = lights / n * 1000;
    state.counters["materials1000_ms"] = materials / n * 1000;
    state.counters["flush70000_ms"] = flush / n * 1000;
}
BENCHMARK(BM_Unfriendly)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
