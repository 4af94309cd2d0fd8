// Prism's per-draw costs in a real GL context (run under an X server, e.g.
// xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/prism_bench). Medians of 3 runs, with ratios.
// - 10^6 calls of a cached uniform setter with an unchanged value (Arg 0: nothing reaches GL) and with
//   a value that changes every call (Arg 1), beside 10^6 plain glUniform1f calls.
// - 10^5 four-vertex polygons through the stream buffer in the persistent mode (Arg 1) and the
//   orphaning mode (Arg 0), beside an immediate-mode loop and beside one glBufferData of all vertices
//   with one glDrawArrays. The unfriendly case: segments of 8 vertices (r_drawpolyVertsBufferLength 8),
//   a fence and a wait every other polygon in the persistent mode.

#define GL_GLEXT_PROTOTYPES 1
#include "engine/art/palette.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_stream.h"
#include "engine/video/videomode.h"

#include "bench/bench_common.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <vector>

namespace {

constexpr int kSetterCalls = 1000000;
constexpr int kPolygons = 100000;
constexpr int kSize = 256;

bool openContext() {
    static bool tried = false, ok = false;
    if (tried) return ok;
    tried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_Window* window =
        SDL_CreateWindow("prism bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) return false;
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    currentRendmode = 3;
    shadeCount = 32;
    maybe_alloc_palookup(0);
    ok = true;
    return ok;
}

// Prism set up with the stream buffer in the given mode and segment length.
bool setUp(int persistent, int segmentLength) {
    if (!openContext()) return false;
    r_persistentStreamBuffer = persistent;
    r_drawpolyVertsBufferLength = segmentLength;
    prism_setupGL();
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    prism_resetState();
    return true;
}

// Polygon i: a 2 x 2 square somewhere in the window.
float cornerX(int i) {
    return float((i * 7) % (kSize - 2));
}
float cornerY(int i) {
    return float((i * 13) % (kSize - 2));
}

void BM_CachedSetter(benchmark::State& state) {
    if (!setUp(1, 30000)) return state.SkipWithError("no GL context");
    const bool changing = state.range(0) != 0;
    for (auto _ : state) {
        for (int i = 0; i < kSetterCalls; i++)
            prism_setUniformShadeInterpolate(changing ? float(i & 1) : 1.0f);
        glFinish();
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(double(kSetterCalls) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PlainUniform1f(benchmark::State& state) {
    if (!setUp(1, 30000)) return state.SkipWithError("no GL context");
    const GLint location = glGetUniformLocation(prismProgram.currentProgram, "u_shadeInterpolate");
    for (auto _ : state) {
        for (int i = 0; i < kSetterCalls; i++)
            glUniform1f(location, float(i & 1));
        glFinish();
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(double(kSetterCalls) * state.iterations(), benchmark::Counter::kIsRate);
}

void streamPolygons(benchmark::State& state, int segmentLength) {
    if (!setUp(int(state.range(0)), segmentLength)) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        for (int i = 0; i < kPolygons; i++) {
            const float x = cornerX(i), y = cornerY(i);
            prism_streamReserve(4);
            prism_streamVertex(x, y, 0, 0, 0);
            prism_streamVertex(x + 2, y, 0, 1, 0);
            prism_streamVertex(x + 2, y + 2, 0, 1, 1);
            prism_streamVertex(x, y + 2, 0, 0, 1);
            prism_streamDraw(GL_TRIANGLE_FAN);
        }
        glFinish();
    }
    state.counters["polygons_per_s"] =
        benchmark::Counter(double(kPolygons) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_StreamPolygons(benchmark::State& state) {
    streamPolygons(state, 30000);
}

void BM_StreamPolygonsSegmentOf8(benchmark::State& state) {
    streamPolygons(state, 8);
}

void BM_ImmediateMode(benchmark::State& state) {
    if (!setUp(1, 30000)) return state.SkipWithError("no GL context");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (auto _ : state) {
        for (int i = 0; i < kPolygons; i++) {
            const float x = cornerX(i), y = cornerY(i);
            glBegin(GL_TRIANGLE_FAN);
            glTexCoord2f(0, 0);
            glVertex3f(x, y, 0);
            glTexCoord2f(1, 0);
            glVertex3f(x + 2, y, 0);
            glTexCoord2f(1, 1);
            glVertex3f(x + 2, y + 2, 0);
            glTexCoord2f(0, 1);
            glVertex3f(x, y + 2, 0);
            glEnd();
        }
        glFinish();
    }
    glstate_resetCache();
    state.counters["polygons_per_s"] =
        benchmark::Counter(double(kPolygons) * state.iterations(), benchmark::Counter::kIsRate);
}

// Every polygon's vertices in one array, uploaded with one glBufferData and drawn as quads at once.
void BM_OneBufferOneDraw(benchmark::State& state) {
    if (!setUp(0, 30000)) return state.SkipWithError("no GL context");
    std::vector<StreamVertex> vertices(size_t(kPolygons) * 4);
    for (int i = 0; i < kPolygons; i++) {
        const float x = cornerX(i), y = cornerY(i);
        vertices[size_t(i) * 4 + 0] = {x, y, 0, 0, 0};
        vertices[size_t(i) * 4 + 1] = {x + 2, y, 0, 1, 0};
        vertices[size_t(i) * 4 + 2] = {x + 2, y + 2, 0, 1, 1};
        vertices[size_t(i) * 4 + 3] = {x, y + 2, 0, 0, 1};
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexPointer(3, GL_FLOAT, sizeof(StreamVertex), nullptr);
    glTexCoordPointer(2, GL_FLOAT, sizeof(StreamVertex), reinterpret_cast<const void*>(3 * sizeof(float)));
    for (auto _ : state) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(StreamVertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_QUADS, 0, GLsizei(vertices.size()));
        glFinish();
    }
    glDeleteBuffers(1, &buffer);
    glstate_resetCache();
    state.counters["polygons_per_s"] =
        benchmark::Counter(double(kPolygons) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_CachedSetter)->Arg(0)->Arg(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainUniform1f)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamPolygons)->Arg(1)->Arg(0)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamPolygonsSegmentOf8)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImmediateMode)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneBufferOneDraw)->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    console.printRatio("BM_CachedSetter/0", "BM_PlainUniform1f");
    console.printRatio("BM_CachedSetter/1", "BM_PlainUniform1f");
    for (const char* mode : {"/1", "/0"}) {
        console.printRatio(std::string("BM_StreamPolygons") + mode, "BM_ImmediateMode");
        console.printRatio(std::string("BM_StreamPolygons") + mode, "BM_OneBufferOneDraw");
        console.printRatio(std::string("BM_StreamPolygonsSegmentOf8") + mode,
                           std::string("BM_StreamPolygons") + mode);
    }
    return 0;
}
