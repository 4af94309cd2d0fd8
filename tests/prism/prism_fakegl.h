/*
 * Replaces the entries of `gl` with fakes that share one State, so a test can script what the
 * driver answers, run Prism's code and then read what was called. install() has to come first,
 * because it resets that State and fills the table; scripted answers are set after it, and the
 * fake2d layer replaces some entries once it has run. Most fakes pass through record(), and tests
 * read the lines back with callsStarting(). The helpers at the end drive Prism through these fakes
 * and check its fog and rotation state.
 */
#pragma once
// A recording stand-in for the GL driver under Prism's tests: every `gl` entry Prism calls is replaced
// by a fake that writes one line per call into `FakeGl::calls` (uniform values with their uniform's
// name), hands out object names, maps the stream buffer into plain memory and answers fence waits from
// a script. No display is needed.

#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_scenestate.h"
#include "engine/prism/prism_shader.h"
#include "engine/view3d/classic_view.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace fakegl {

struct State {
    std::vector<std::string> calls;
    std::set<GLuint> programs, textures, buffers, shaders;
    // One counter serves every kind of object, so a texture and a buffer never share a number. It
    // starts at 1 because GL uses 0 for "no object".
    GLuint nextName = 1;
    GLint compileStatus = GL_TRUE;
    GLint linkStatus = GL_TRUE;
    // Shaders and programs share this log; its length is reported with the terminator, so an empty
    // log has length 1.
    std::string infoLog;
    bool createShaderFails = false;
    // 960 zeroed floats that stand in until bufferStorage sizes the mapping itself.
    std::vector<float> mapping = std::vector<float>(size_t(3) * 64 * 5);
    std::deque<GLenum> waitResults; // answers of clientWaitSync; GL_ALREADY_SIGNALED when empty
    // Starts at 1 so that the first handle is not a null GLsync.
    uintptr_t nextFence = 1;
    // Reading does not reset it as a real driver would, so code that loops until GL_NO_ERROR needs
    // this set to 0 first.
    GLenum error = 0x505;
};
inline State& state() {
    static State s;
    return s;
}

// Declared apart from the definition because GCC does not accept the attribute in this position on
// a definition. It lets the compiler check arguments against the format.
inline void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void record(const char* format, ...) {
    // A line longer than 255 characters is cut, and still terminated, by vsnprintf.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    state().calls.emplace_back(text);
}

// A uniform location is program * 100 + the uniform's index (samplers follow the uniforms).
inline const char* locationName(GLint location) {
    if (location < 0) return "none";
    // Location 302 is program 3, index 2. This decoding holds only while uniforms and samplers
    // together number at most 100.
    const int index = location % 100;
    if (index < PRISM_UNIFORM_COUNT) return prismUniforms[index].name;
    if (index < int(PRISM_UNIFORM_COUNT) + int(PRISM_SAMPLER_COUNT))
        return prismSamplerNames[index - PRISM_UNIFORM_COUNT];
    return "unknown";
}

inline GLint getUniformLocation(GLuint program, const GLchar* name) {
    for (int i = 0; i < PRISM_UNIFORM_COUNT; i++)
        if (strcmp(name, prismUniforms[i].name) == 0) return GLint(program * 100 + i);
    for (int i = 0; i < PRISM_SAMPLER_COUNT; i++)
        if (strcmp(name, prismSamplerNames[i]) == 0) return GLint(program * 100 + PRISM_UNIFORM_COUNT + i);
    // As in GL, an unknown name gives -1, which locationName() prints as "none".
    return -1;
}

inline GLuint newName(std::set<GLuint>& into) {
    const GLuint name = state().nextName++;
    into.insert(name);
    return name;
}

// Installs the fakes and forgets everything recorded.
inline void install() {
    // This also frees the old mapping, so pointers from an earlier mapBufferRange dangle. Names
    // restart at 1, and names from before the reset count as unknown until they are handed out
    // again.
    state() = State{};
    gl.useProgram = [](GLuint p) { record("useProgram %u", p); };
    gl.getUniformLocation = getUniformLocation;
    // The prefix differs from the float uniforms' on purpose of matching: "uniform " with its
    // space finds only float and matrix uploads, "uniform" finds these too.
    gl.uniform1i = [](GLint l, GLint v) { record("uniform1i %s %d", locationName(l), v); };
    gl.uniform1f = [](GLint l, GLfloat v) { record("uniform %s %g", locationName(l), double(v)); };
    gl.uniform2f = [](GLint l, GLfloat x, GLfloat y) {
        record("uniform %s %g %g", locationName(l), double(x), double(y));
    };
    gl.uniform4f = [](GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
        record("uniform %s %g %g %g %g", locationName(l), double(x), double(y), double(z), double(w));
    };
    // Only the first and last elements of the first matrix are kept; a check of the others has to
    // read Prism's own copy.
    gl.uniformMatrix4fv = [](GLint l, GLsizei, GLboolean, const GLfloat* v) {
        record("uniform %s %g .. %g", locationName(l), double(v[0]), double(v[15]));
    };
    gl.createProgram = [] {
        const GLuint p = newName(state().programs);
        record("createProgram %u", p);
        return p;
    };
    gl.isProgram = [](GLuint p) -> GLboolean { return state().programs.count(p) ? GL_TRUE : GL_FALSE; };
    gl.createShader = [](GLenum type) -> GLuint {
        if (state().createShaderFails) return 0;
        const GLuint s = newName(state().shaders);
        record("createShader %#x %u", type, s);
        return s;
    };
    gl.shaderSource = [](GLuint, GLsizei, const GLchar* const*, const GLint*) {};
    gl.compileShader = [](GLuint) {};
    gl.getShaderiv = [](GLuint, GLenum name, GLint* value) {
        *value = name == GL_COMPILE_STATUS ? state().compileStatus : GLint(state().infoLog.size() + 1);
    };
    gl.getShaderInfoLog = [](GLuint, GLsizei size, GLsizei* length, GLchar* log) {
        // snprintf cuts the log to the caller's buffer, and the length stored next leaves out the
        // terminator, as GL does.
        snprintf(log, size_t(size), "%s", state().infoLog.c_str());
        *length = GLsizei(strlen(log));
    };
    gl.getProgramiv = [](GLuint, GLenum name, GLint* value) {
        *value = name == GL_LINK_STATUS ? state().linkStatus : GLint(state().infoLog.size() + 1);
    };
    // Has to follow the assignment of getShaderInfoLog, whose value it copies.
    gl.getProgramInfoLog = gl.getShaderInfoLog;
    gl.attachShader = [](GLuint p, GLuint s) { record("attachShader %u %u", p, s); };
    gl.detachShader = [](GLuint, GLuint) {};
    gl.linkProgram = [](GLuint p) { record("linkProgram %u", p); };
    // The name stays in `shaders`; only buffers are removed from their set on deletion.
    gl.deleteShader = [](GLuint s) { record("deleteShader %u", s); };
    // These names pass isTexture at once, whereas a real driver waits for the first bind.
    gl.genTextures = [](GLsizei n, GLuint* names) {
        for (int i = 0; i < n; i++)
            names[i] = newName(state().textures);
    };
    gl.isTexture = [](GLuint t) -> GLboolean { return state().textures.count(t) ? GL_TRUE : GL_FALSE; };
    gl.bindTexture = [](GLenum, GLuint t) { record("bindTexture %u", t); };
    gl.activeTexture = [](GLenum u) { record("activeTexture %u", u - GL_TEXTURE0); };
    gl.texParameteri = [](GLenum, GLenum, GLint) {};
    gl.texParameterf = [](GLenum, GLenum, GLfloat) {};
    gl.texImage2D = [](GLenum, GLint, GLint format, GLsizei w, GLsizei h, GLint, GLenum, GLenum,
                       const void*) { record("texImage2D %#x %dx%d", format, w, h); };
    gl.texSubImage2D = [](GLenum, GLint, GLint x, GLint y, GLsizei w, GLsizei h, GLenum, GLenum,
                          const void*) { record("texSubImage2D %d %d %dx%d", x, y, w, h); };
    gl.enable = [](GLenum c) { record("enable %#x", c); };
    gl.disable = [](GLenum) {};
    gl.hint = [](GLenum, GLenum) {};
    gl.fogi = [](GLenum name, GLint v) { record("fogi %#x %#x", name, v); };
    // Any name other than density or start is recorded as "end".
    gl.fogf = [](GLenum name, GLfloat v) {
        record("fogf %s %g",
               name == GL_FOG_DENSITY ? "density"
               : name == GL_FOG_START ? "start"
                                      : "end",
               double(v));
    };
    gl.fogfv = [](GLenum, const GLfloat* v) {
        record("fogColor %g %g %g %g", double(v[0]), double(v[1]), double(v[2]), double(v[3]));
    };
    gl.blendFunc = [](GLenum, GLenum) {};
    gl.pixelStorei = [](GLenum, GLint) {};
    gl.bindSampler = [](GLuint, GLuint) {};
    gl.debugMessageInsert = [](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*) {};
    gl.enableClientState = [](GLenum) {};
    gl.clientActiveTexture = [](GLenum) {};
    gl.vertexPointer = [](GLint, GLenum, GLsizei, const void*) {};
    gl.texCoordPointer = [](GLint, GLenum, GLsizei, const void*) {};
    gl.color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        record("color4f %g %g %g %g", double(r), double(g), double(b), double(a));
    };
    gl.recti = [](GLint x1, GLint y1, GLint x2, GLint y2) { record("recti %d %d %d %d", x1, y1, x2, y2); };
    gl.genBuffers = [](GLsizei n, GLuint* names) {
        for (int i = 0; i < n; i++)
            names[i] = newName(state().buffers);
    };
    gl.isBuffer = [](GLuint b) -> GLboolean { return state().buffers.count(b) ? GL_TRUE : GL_FALSE; };
    gl.deleteBuffers = [](GLsizei n, const GLuint* names) {
        for (int i = 0; i < n; i++)
            state().buffers.erase(names[i]);
    };
    gl.bindBuffer = [](GLenum, GLuint) {};
    gl.bufferData = [](GLenum, GLsizeiptr size, const void*, GLenum) {
        record("bufferData %ld", long(size));
    };
    gl.bufferSubData = [](GLenum, GLintptr offset, GLsizeiptr size, const void*) {
        record("bufferSubData %ld %ld", long(offset), long(size));
    };
    gl.bufferStorage = [](GLenum, GLsizeiptr size, const void*, GLbitfield) {
        record("bufferStorage %ld", long(size));
        // Filled with -1 so that floats Prism has not written differ from written zeros. An
        // 80-byte buffer gives 20 floats.
        state().mapping.assign(size_t(size) / sizeof(float), -1.0f);
    };
    // The offset is ignored, so the result is the start of the mapping; it stays valid until the
    // next bufferStorage or install().
    gl.mapBufferRange = [](GLenum, GLintptr, GLsizeiptr, GLbitfield) -> void* {
        return state().mapping.data();
    };
    gl.drawArrays = [](GLenum mode, GLint first, GLsizei count) {
        record("drawArrays %u %d %d", mode, first, count);
    };
    gl.fenceSync = [](GLenum, GLbitfield) {
        const uintptr_t fence = state().nextFence++;
        record("fenceSync %lu", static_cast<unsigned long>(fence));
        // The handle is just the number cast to a pointer type, so it must not be dereferenced; it
        // lets a test match waits and deletions to their fence.
        return reinterpret_cast<GLsync>(fence);
    };
    gl.clientWaitSync = [](GLsync fence, GLbitfield, GLuint64) -> GLenum {
        record("wait %lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fence)));
        // With one GL_TIMEOUT_EXPIRED queued, the first wait times out and the second is already
        // signalled.
        if (state().waitResults.empty()) return GL_ALREADY_SIGNALED;
        const GLenum result = state().waitResults.front();
        state().waitResults.pop_front();
        return result;
    };
    gl.deleteSync = [](GLsync fence) {
        record("deleteSync %lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fence)));
    };
    gl.isSync = [](GLsync) -> GLboolean { return GL_TRUE; };
    gl.getError = [] { return state().error; };
}

// The recorded calls that start with `prefix`.
inline std::vector<std::string> callsStarting(const std::string& prefix) {
    // Matching is purely textual: "bindTexture 1" also finds "bindTexture 12". The result is a
    // copy and survives clear().
    std::vector<std::string> out;
    for (const std::string& c : state().calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// Drops the recorded lines only; object names, scripted answers and the mapping stay.
inline void clear() {
    state().calls.clear();
}

// Runs `check(fogged)` with indexed colour drawing off, on, and on with filtered textures; `fogged` says
// whether a draw there is fogged as it is drawn (outside indexed colour drawing) rather than by the
// shader. The recorded calls are cleared before each. Leaves indexed drawing on and filtering off.
template <class Check> void forEachIndexedFogCase(Check check) {
    const struct {
        int32_t indexed, filter;
        bool fogged;
    } cases[] = {{0, 0, true}, {1, 0, false}, {1, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "indexed " << c.indexed << ", filter " << c.filter);
        r_useindexedcolortextures = c.indexed;
        r_texfilter = c.filter;
        clear();
        check(c.fogged);
    }
    // A failed ASSERT inside `check` returns from `check` alone, so the later cases and this reset
    // still run.
    r_texfilter = 0;
    r_useindexedcolortextures = 1;
}

// The Prism program current and a view from (x, 0, z) looking along angle 0 and pitched, so that the
// rotation uniform differs from the identity while something is drawn in it.
inline void setUpPitchedView(int32_t x, int32_t z) {
    // Calls through `gl`, so install() must have run.
    prism_setupGL();
    classicSetCamera(x, 0, z, 0, 60 << 16);
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(prism_computeProjection());
    ASSERT_NE(prismSinPitch, 0.0f);
}

// The rotation uniform is the identity.
inline void expectRotationIsIdentity() {
    // k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal of the 4x4 matrix.
    const float* rotation = prismProgram.values[PRISM_U_ROT_MATRIX];
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(rotation[k], k % 5 == 0 ? 1.0f : 0.0f) << k;
}

} // namespace fakegl
