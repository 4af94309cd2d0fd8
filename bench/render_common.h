#pragma once
// What the renderer's benchmarks share: a folder of generated art made once per run, and a map loaded
// into the engine through the headless view.

#include "app/install.h"
#include "engine/gl/glapi.h"
#include "engine/platform/baselayer_glinfo.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A new folder /tmp/ostravel-NAME-XXXXXX.
inline std::string benchMakeFolder(const std::string& name) {
    std::string pattern = "/tmp/ostravel-" + name + "-XXXXXX";
    return mkdtemp(pattern.data());
}

// Tiles 0..15: 64 x 64 pattern tiles whose colours start at 16 k.
inline GenArt benchPatternArt() {
    GenArt art;
    for (int k = 0; k < 16; k++)
        art.tiles.push_back(genart_patternTile(64, 64, uint8_t(k * 16)));
    return art;
}

// Sets the program up, loads the art of `artFolder` (`folder` when empty) and the map (written into
// `folder` as `fileName`).
inline void benchLoadMap(const std::string& folder, const std::string& fileName, const GenMap& map,
                         const std::string& artFolder = "") {
    app_install();
    renderview_initEngine();
    renderview_loadArt(artFolder.empty() ? folder : artFolder);
    const std::string path = folder + "/" + fileName;
    genmap_writeFile(path, map);
    int32_t x, y, z;
    int16_t a, s;
    renderview_loadMap(path, &x, &y, &z, &a, &s);
}

// One camera pose of a frame benchmark: position, angle and horizon in Q16 units, and the sector.
struct BenchPose {
    int32_t x, y, z, angleQ16, horizonQ16;
    int16_t sector;
};

// The 1024-sector city: 32 x 32 blocks of 1024 units under a high ceiling, every fourth row and column a
// street at floor 0, the blocks between them raised to one of seven heights.
inline GenMap benchCityMap() {
    GenMap map = genmap_grid(1024, 1024, 32);
    for (int s = 0; s < 1024; s++) {
        const int row = s / 32, column = s % 32;
        map.sectors[s].ceilingz = -32768;
        map.sectors[s].floorz =
            (row % 4 == 0 || column % 4 == 0) ? 0 : -4096 * (1 + (row * 7 + column * 3) % 7);
    }
    return map;
}

// The GL calls that went through the `gl` table while counting was on (see benchCountGlCalls).
struct BenchGlCounts {
    int64_t calls = 0;      // every entry
    int64_t draws = 0;      // drawArrays and drawElements
    int64_t queryWaits = 0; // getQueryObjectuiv: an occlusion query's result, read waiting for it
};
inline BenchGlCounts benchGlCounts;

// Every entry of the `gl` table, for the counting layer.
// clang-format off
#define BENCH_GL_ENTRIES(X) \
    X(enable) X(disable) X(viewport) X(depthFunc) X(alphaFunc) X(fogi) X(pixelStorei) X(activeTexture) \
    X(genTextures) X(deleteTextures) X(isTexture) X(bindTexture) X(texParameteri) X(texParameterf) \
    X(texImage2D) X(texSubImage2D) X(drawArrays) X(fogf) X(fogfv) X(hint) X(blendFunc) X(color4f) X(recti) \
    X(getError) X(clear) X(clearColor) X(polygonMode) X(colorMask) X(depthMask) X(begin) X(end) X(vertex2f) \
    X(vertex2i) X(texCoord2f) X(getTexLevelParameteriv) X(getCompressedTexImage) X(compressedTexImage2D) \
    X(stencilOp) X(stencilFunc) X(texEnvf) X(vertex3f) X(multiTexCoord2f) X(drawElements) X(matrixMode) \
    X(loadIdentity) X(loadMatrixf) X(pushMatrix) X(popMatrix) X(genBuffers) X(deleteBuffers) X(isBuffer) \
    X(bindBuffer) X(bufferData) X(vertexAttribPointer) X(enableVertexAttribArray) X(disableVertexAttribArray) \
    X(bufferSubData) X(bufferStorage) X(mapBufferRange) X(unmapBuffer) X(enableClientState) \
    X(disableClientState) X(clientActiveTexture) X(vertexPointer) X(texCoordPointer) X(getIntegerv) \
    X(fenceSync) X(clientWaitSync) X(deleteSync) X(isSync) X(createShader) X(shaderSource) X(compileShader) \
    X(getShaderiv) X(getShaderInfoLog) X(deleteShader) X(createProgram) X(isProgram) X(attachShader) \
    X(detachShader) X(bindAttribLocation) X(linkProgram) X(deleteProgram) X(useProgram) X(getUniformLocation) \
    X(uniform1i) X(uniform4f) X(getProgramiv) X(getProgramInfoLog) X(uniform1f) X(uniform2f) \
    X(uniformMatrix4fv) X(genSamplers) X(deleteSamplers) X(isSampler) X(bindSampler) X(samplerParameteri) \
    X(samplerParameterf) X(debugMessageInsert) X(texImage3D) X(genFramebuffers) X(deleteFramebuffers) \
    X(bindFramebuffer) X(framebufferTexture2D) X(checkFramebufferStatus) X(drawBuffer) X(readBuffer) \
    X(clearStencil) X(cullFace) X(frontFace) X(getAttribLocation) X(uniform3f) X(vertexAttrib3fv) \
    X(pushAttrib) X(popAttrib) X(blendEquation) X(lightfv) X(lightf) X(color4ub) X(normal3f) X(genQueries) \
    X(deleteQueries) X(beginQuery) X(endQuery) X(getQueryObjectuiv) X(clipPlane) X(getFloatv) X(multMatrixf) \
    X(rotatef) X(scalef) X(translatef) X(polygonOffset) X(normalPointer) X(readPixels)
// clang-format on

namespace benchgl {

template <auto A, auto B> constexpr bool sameEntry = false;
template <auto A> constexpr bool sameEntry<A, A> = true;

// Puts a counting forwarder in front of one entry (the member pointer keeps the forwarders apart).
template <auto Member, typename R, typename... Args> void wrap(R (*&slot)(Args...)) {
    static R (*next)(Args...) = nullptr;
    next = slot;
    slot = [](Args... args) -> R {
        benchGlCounts.calls++;
        if constexpr (sameEntry<Member, &GlApi::drawArrays> || sameEntry<Member, &GlApi::drawElements>)
            benchGlCounts.draws++;
        if constexpr (sameEntry<Member, &GlApi::getQueryObjectuiv>) benchGlCounts.queryWaits++;
        return next(args...);
    };
}

inline GlApi& plain() {
    static GlApi table;
    return table;
}
inline bool& counting() {
    static bool on = false;
    return on;
}

} // namespace benchgl

// Puts the counting layer round every entry of `gl` (after glapi_resolve, which replaces the entries)
// and clears the counts. Entries added to the table since this list was written are not counted; the
// number of them is printed once.
inline void benchCountGlCalls() {
    if (!benchgl::counting()) benchgl::plain() = gl;
    gl = benchgl::plain();
#define BENCH_GL_WRAP(name) benchgl::wrap<&GlApi::name>(gl.name);
    BENCH_GL_ENTRIES(BENCH_GL_WRAP)
#undef BENCH_GL_WRAP
    benchgl::counting() = true;
    benchGlCounts = {};
    static bool told = false;
    int listed = 0;
#define BENCH_GL_ONE(name) listed++;
    BENCH_GL_ENTRIES(BENCH_GL_ONE)
#undef BENCH_GL_ONE
    if (!told && size_t(listed) * sizeof(void (*)()) != sizeof(GlApi))
        std::fprintf(stderr, "bench: %d gl entries are not counted\n",
                     int(sizeof(GlApi) / sizeof(void (*)())) - listed);
    told = true;
}

// Takes the counting layer away again.
inline void benchStopCountingGl() {
    if (benchgl::counting()) gl = benchgl::plain();
    benchgl::counting() = false;
}

// A hidden OpenGL window of the size with a 24-bit depth buffer, its context current and `gl` resolved
// for it; replaces the window made before. False when there is none (no X server).
// The window benchOpenGlWindow made last (null before the first).
inline SDL_Window*& benchGlWindow() {
    static SDL_Window* window = nullptr;
    return window;
}

inline bool benchOpenGlWindow(int width, int height) {
    SDL_Window*& window = benchGlWindow();
    static SDL_GLContext context = nullptr;
    benchStopCountingGl();
    if (context) {
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        context = nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window = SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    return true;
}
