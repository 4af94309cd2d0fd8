#pragma once
// A stand-in GL driver for the lit renderer's tests: every `gl` entry the renderer calls is replaced by a
// fake that counts the call, hands out names that are never reused, keeps every buffer's bytes (so a
// test reads back what was written), and keeps the live buffers, textures and frame buffers. No display
// is needed. Also: loading a generated map straight into the map arrays.

#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "tools/gen/gen_map.h"

#include <GL/glext.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lustergl {

struct TextureImage {
    GLenum target;
    GLint internalFormat;
    int width, height, depth;
};

struct State {
    int calls = 0; // every GL call
    GLuint nextName = 1;
    std::set<GLuint> buffers, textures, framebuffers;
    std::map<GLuint, std::vector<uint8_t>> bufferBytes;
    std::map<GLuint, GLbitfield> storageFlags;
    std::map<GLenum, GLuint> bound; // buffer target -> name
    std::map<GLuint, TextureImage> images;
    std::map<GLenum, GLuint> boundTexture;
    GLuint boundFramebuffer = 0;
    std::map<GLuint, std::pair<GLuint, GLuint>> attachments; // framebuffer -> colour, depth
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    std::vector<GLuint> incompleteFramebuffers; // status answered for these: incomplete
    bool mapFails = false;
    int outOfRangeWrites = 0;
    std::vector<std::string> log; // selected calls, one line each
    GLenum matrixMode = 0;
    float loaded[16] = {};
    int viewport[4] = {};
    GLenum polygonMode = 0;
    std::vector<std::pair<GLintptr, GLsizeiptr>> subData; // (offset, size) of every bufferSubData
};
inline State& state() {
    static State s;
    return s;
}

inline GLuint newName(std::set<GLuint>& into) {
    const GLuint name = state().nextName++;
    into.insert(name);
    return name;
}

// The bytes of a buffer as the fake driver holds them.
inline const std::vector<uint8_t>& bytes(GLuint buffer) {
    return state().bufferBytes[buffer];
}

inline int liveObjects() {
    return int(state().buffers.size() + state().textures.size() + state().framebuffers.size());
}

// Installs the fakes, forgets everything recorded and gives the driver every feature the renderer
// needs (and buffer storage).
inline void install() {
    state() = State{};
    glInfo.features = 0x93f0 | GLFEATURE_BUFFER_STORAGE;
#define COUNT state().calls++
    gl.genBuffers = [](GLsizei n, GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++)
            names[i] = newName(state().buffers);
    };
    gl.deleteBuffers = [](GLsizei n, const GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++) {
            state().buffers.erase(names[i]);
            state().bufferBytes.erase(names[i]);
        }
    };
    gl.isBuffer = [](GLuint b) -> GLboolean { return state().buffers.count(b) ? GL_TRUE : GL_FALSE; };
    gl.bindBuffer = [](GLenum target, GLuint b) {
        COUNT;
        state().bound[target] = b;
    };
    gl.bufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum) {
        COUNT;
        auto& bytes = state().bufferBytes[state().bound[target]];
        bytes.assign(size_t(size), 0);
        if (data) memcpy(bytes.data(), data, size_t(size));
    };
    gl.bufferSubData = [](GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
        COUNT;
        state().subData.push_back({offset, size});
        auto& bytes = state().bufferBytes[state().bound[target]];
        if (offset < 0 || size_t(offset + size) > bytes.size()) {
            state().outOfRangeWrites++;
            return;
        }
        memcpy(bytes.data() + offset, data, size_t(size));
    };
    gl.bufferStorage = [](GLenum target, GLsizeiptr size, const void*, GLbitfield flags) {
        COUNT;
        const GLuint b = state().bound[target];
        state().bufferBytes[b].assign(size_t(size), 0);
        state().storageFlags[b] = flags;
    };
    gl.mapBufferRange = [](GLenum target, GLintptr offset, GLsizeiptr, GLbitfield) -> void* {
        COUNT;
        if (state().mapFails) return nullptr;
        return state().bufferBytes[state().bound[target]].data() + offset;
    };
    gl.unmapBuffer = [](GLenum) -> GLboolean {
        COUNT;
        return GL_TRUE;
    };
    gl.genTextures = [](GLsizei n, GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++)
            names[i] = newName(state().textures);
    };
    gl.deleteTextures = [](GLsizei n, const GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++)
            state().textures.erase(names[i]);
    };
    gl.isTexture = [](GLuint t) -> GLboolean { return state().textures.count(t) ? GL_TRUE : GL_FALSE; };
    gl.bindTexture = [](GLenum target, GLuint t) {
        COUNT;
        state().boundTexture[target] = t;
    };
    gl.texParameteri = [](GLenum, GLenum, GLint) { COUNT; };
    gl.texParameterf = [](GLenum, GLenum, GLfloat) { COUNT; };
    gl.texImage2D = [](GLenum target, GLint, GLint format, GLsizei w, GLsizei h, GLint, GLenum, GLenum,
                       const void*) {
        COUNT;
        state().images[state().boundTexture[target]] = {target, format, w, h, 1};
    };
    gl.texImage3D = [](GLenum target, GLint, GLint format, GLsizei w, GLsizei h, GLsizei d, GLint, GLenum,
                       GLenum, const void*) {
        COUNT;
        state().images[state().boundTexture[target]] = {target, format, w, h, d};
    };
    gl.genFramebuffers = [](GLsizei n, GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++)
            names[i] = newName(state().framebuffers);
    };
    gl.deleteFramebuffers = [](GLsizei n, const GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++)
            state().framebuffers.erase(names[i]);
    };
    gl.bindFramebuffer = [](GLenum, GLuint f) {
        COUNT;
        state().boundFramebuffer = f;
    };
    gl.framebufferTexture2D = [](GLenum, GLenum attachment, GLenum, GLuint texture, GLint) {
        COUNT;
        auto& pair = state().attachments[state().boundFramebuffer];
        (attachment == GL_COLOR_ATTACHMENT0 ? pair.first : pair.second) = texture;
    };
    gl.checkFramebufferStatus = [](GLenum) -> GLenum {
        COUNT;
        for (GLuint f : state().incompleteFramebuffers)
            if (f == state().boundFramebuffer) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        return state().framebufferStatus;
    };
    gl.drawBuffer = [](GLenum) { COUNT; };
    gl.readBuffer = [](GLenum) { COUNT; };
    gl.matrixMode = [](GLenum mode) {
        COUNT;
        state().matrixMode = mode;
    };
    gl.loadIdentity = [] {
        COUNT;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(state().loaded, identity, sizeof identity);
    };
    gl.loadMatrixf = [](const GLfloat* m) {
        COUNT;
        memcpy(state().loaded, m, sizeof state().loaded);
    };
    gl.clear = [](GLbitfield) { COUNT; };
    gl.clearColor = [](GLclampf, GLclampf, GLclampf, GLclampf) { COUNT; };
    gl.clearStencil = [](GLint) { COUNT; };
    gl.viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
        COUNT;
        state().viewport[0] = x, state().viewport[1] = y, state().viewport[2] = w, state().viewport[3] = h;
    };
    gl.enable = [](GLenum) { COUNT; };
    gl.disable = [](GLenum) { COUNT; };
    gl.depthFunc = [](GLenum) { COUNT; };
    gl.alphaFunc = [](GLenum, GLclampf) { COUNT; };
    gl.polygonMode = [](GLenum, GLenum mode) {
        COUNT;
        state().polygonMode = mode;
    };
    gl.cullFace = [](GLenum) { COUNT; };
    gl.frontFace = [](GLenum) { COUNT; };
    gl.enableClientState = [](GLenum) { COUNT; };
    gl.activeTexture = [](GLenum) { COUNT; };
    gl.bindSampler = [](GLuint, GLuint) { COUNT; };
    gl.genSamplers = [](GLsizei n, GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++)
            names[i] = state().nextName++;
    };
    gl.samplerParameteri = [](GLuint, GLenum, GLint) { COUNT; };
    gl.samplerParameterf = [](GLuint, GLenum, GLfloat) { COUNT; };
    gl.fenceSync = [](GLenum, GLbitfield) -> GLsync {
        COUNT;
        return nullptr;
    };
    gl.deleteSync = [](GLsync) { COUNT; };
    gl.getError = []() -> GLenum { return GL_NO_ERROR; };
#undef COUNT
}

// Puts a generated map into the map arrays (the records are laid out alike), with zeroed change counts.
inline void loadMap(const GenMap& map) {
    static_assert(sizeof(GenSector) == sizeof(sector) && sizeof(GenWall) == sizeof(wall));
    mapdata_clear();
    mapdata_clearChangeCounts();
    numsectors = int16_t(map.sectors.size());
    numwalls = int16_t(map.walls.size());
    if (!map.sectors.empty()) memcpy(sectors, map.sectors.data(), map.sectors.size() * sizeof(sector));
    if (!map.walls.empty()) memcpy(walls, map.walls.data(), map.walls.size() * sizeof(wall));
}

} // namespace lustergl
