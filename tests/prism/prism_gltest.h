#pragma once
// Fake GL entries for Prism's texture tests: every texture call that reaches `gl` is recorded, level
// uploads with a copy of their pixels, so the tests see what a driver would have been given.

#include "engine/gl/glapi.h"

#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#include <cstdint>
#include <string>
#include <vector>

namespace prismgl {

struct Upload {
    bool sub;         // glTexSubImage2D rather than glTexImage2D
    uint32_t texture; // bound at the time
    int32_t level, x, y, width, height;
    int32_t internalFormat; // glTexImage2D only
    uint32_t format, type;
    std::vector<uint8_t> pixels; // width x height x (1 for GL_RED, else 4) bytes
};

struct Recorder {
    std::vector<Upload> uploads;
    std::vector<uint32_t> deleted;
    std::vector<std::string> calls; // parameters, client state and sampler calls, in order
    uint32_t nextName = 100;
    uint32_t bound = 0;
};

// Puts the fakes into `gl` (the fixture restores the real entries before the next test).

inline Recorder recorder;

namespace {

void addCall(const char* format, unsigned a, long b) {
    char text[96];
    snprintf(text, sizeof text, format, a, b);
    recorder.calls.emplace_back(text);
}

size_t bytesPerTexel(GLenum format) {
    return format == GL_RED ? 1 : 4;
}

void genTextures(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; i++)
        names[i] = recorder.nextName++;
}
void deleteTextures(GLsizei count, const GLuint* names) {
    for (GLsizei i = 0; i < count; i++)
        recorder.deleted.push_back(names[i]);
}
GLboolean isTexture(GLuint name) {
    return name != 0 && name < recorder.nextName;
}
void bindTexture(GLenum, GLuint name) {
    recorder.bound = name;
}
void activeTexture(GLenum unit) {
    addCall("activeTexture %#x %ld", unit, 0);
}
void texParameteri(GLenum, GLenum name, GLint value) {
    addCall("texParameteri %#x %ld", name, value);
}
void texParameterf(GLenum, GLenum name, GLfloat value) {
    addCall("texParameterf %#x %ld", name, long(value * 1000));
}
void texImage2D(GLenum, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint,
                GLenum format, GLenum type, const void* pixels) {
    Upload upload{false, recorder.bound, level, 0, 0, width, height, internalFormat, format, type, {}};
    if (pixels) {
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        upload.pixels.assign(bytes, bytes + size_t(width) * height * bytesPerTexel(format));
    }
    recorder.uploads.push_back(std::move(upload));
}
void texSubImage2D(GLenum, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                   GLenum type, const void* pixels) {
    Upload upload{true, recorder.bound, level, x, y, width, height, 0, format, type, {}};
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    upload.pixels.assign(bytes, bytes + size_t(width) * height * bytesPerTexel(format));
    recorder.uploads.push_back(std::move(upload));
}
void clientActiveTexture(GLenum unit) {
    addCall("clientActiveTexture %#x %ld", unit, 0);
}
void enableClientState(GLenum array) {
    addCall("enableClientState %#x %ld", array, 0);
}
void bindSampler(GLuint unit, GLuint sampler) {
    addCall("bindSampler %u %ld", unit, sampler);
}

} // namespace

inline void installFakes() {
    recorder = {};
    gl.genTextures = genTextures;
    gl.deleteTextures = deleteTextures;
    gl.isTexture = isTexture;
    gl.bindTexture = bindTexture;
    gl.activeTexture = activeTexture;
    gl.texParameteri = texParameteri;
    gl.texParameterf = texParameterf;
    gl.texImage2D = texImage2D;
    gl.texSubImage2D = texSubImage2D;
    gl.clientActiveTexture = clientActiveTexture;
    gl.enableClientState = enableClientState;
    gl.bindSampler = bindSampler;
}

// The bytes of an ART file holding tiles `first`..`last`, the first of them width x height with every
// texel `index` (the others empty).
inline std::vector<uint8_t> artFile(int first, int last, int16_t width, int16_t height, uint8_t index) {
    std::vector<uint8_t> bytes(24, 0);
    const int32_t header[4] = {1, 0, first, last};
    memcpy(bytes.data(), header, 16);
    memcpy(bytes.data() + 16, &width, 2);
    memcpy(bytes.data() + 18, &height, 2);
    if (width > 0 && height > 0) bytes.resize(24 + size_t(width) * height, index);
    return bytes;
}

} // namespace prismgl
