/*
 * Each fake is a lambda without captures stored in the global gl table, so what it records goes
 * into one shared State, and for the second layer into one shared Recorder. install() resets State
 * and fills the table. installRecorder() then replaces some entries with a working matrix stack
 * and with recorders of draws, queries and blends, and adds shader entries that succeed. Entries
 * it leaves alone go on writing State, and its bindFramebuffer passes the call down to the fake it
 * found, so install() has to run first. The other helpers set the view variables, write a small
 * ART file and copy a generated map.
 */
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
#include "engine/video/videomode.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"

#include <GL/glext.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lustergl {

// What the latest texImage2D or texImage3D call said about a texture. The texels and the mip level
// are not kept, so a call for a further level replaces the record of the one before.
struct TextureImage {
    GLenum target;
    GLint internalFormat;
    int width, height, depth;
    // Filled in by texImage3D only; a texture specified through texImage2D has 0 here.
    GLenum pixelFormat = 0; // the layout of the texels handed over
};

// Everything the fakes record. The default values describe a fresh driver, which makes assigning
// State{} a full reset.
struct State {
    // isBuffer, isTexture and getError do not add to this. Neither do the entries that
    // installRecorder() puts in, except bindFramebuffer, which still reaches the counting fake.
    int calls = 0; // every GL call
    // One counter serves buffers, textures, frame buffers, samplers, shaders and programs, so a
    // name stands for one object across all these kinds. It starts at 1 because 0 means no object
    // in GL.
    GLuint nextName = 1;
    std::set<GLuint> buffers, textures, framebuffers;
    std::map<GLuint, std::vector<uint8_t>> bufferBytes;
    // Written by bufferStorage only. Deleting the buffer leaves its entry here.
    std::map<GLuint, GLbitfield> storageFlags;
    std::map<GLenum, GLuint> bound; // buffer target -> name
    std::map<GLuint, TextureImage> images;
    std::map<GLuint, std::map<GLenum, GLint>> texParams; // texture -> parameter -> last value
    // One slot for each target: activeTexture is not tracked, so binds on different texture units
    // overwrite each other.
    std::map<GLenum, GLuint> boundTexture;
    GLuint boundFramebuffer = 0;
    std::map<GLuint, std::pair<GLuint, GLuint>> attachments; // framebuffer -> colour, depth
    // The answer for a frame buffer that incompleteFramebuffers does not list; changing it fails
    // all the others at once.
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    std::vector<GLuint> incompleteFramebuffers; // status answered for these: incomplete
    bool mapFails = false;
    int outOfRangeWrites = 0;
    std::vector<std::string> log; // selected calls, one line each
    GLenum matrixMode = 0;
    // Set by loadMatrixf and loadIdentity whatever the matrix mode, so read it together with
    // matrixMode.
    float loaded[16] = {};
    int viewport[4] = {};
    GLenum polygonMode = 0;
    std::vector<std::pair<GLintptr, GLsizeiptr>> subData; // (offset, size) of every bufferSubData
};
// The static is built on first use, and as the function is inline, all source files that include
// this header share it. The fakes need such a global because they cannot capture anything.
inline State& state() {
    static State s;
    return s;
}

// Takes the next number and enters it in the given set of live names. The counter only rises
// between two installs, so a deleted name does not come back and a stale one stays recognisable.
inline GLuint newName(std::set<GLuint>& into) {
    const GLuint name = state().nextName++;
    into.insert(name);
    return name;
}

// The bytes of a buffer as the fake driver holds them.
inline const std::vector<uint8_t>& bytes(GLuint buffer) {
    // The lookup creates an empty entry for a name it does not find, so an unknown or deleted
    // buffer reads as an empty vector, not as an error.
    return state().bufferBytes[buffer];
}

// A test can compare this before and after some work to find a leak: two buffers and a texture
// give 3, and deleting the texture gives 2. Samplers, shaders and programs are not included.
inline int liveObjects() {
    return int(state().buffers.size() + state().textures.size() + state().framebuffers.size());
}

// Installs the fakes, forgets everything recorded and gives the driver every feature the renderer
// needs (and buffer storage).
inline void install() {
    // Replaces the whole record, so nothing from an earlier test stays. Numbering starts at 1
    // again, which means that names are unique within one install only.
    state() = State{};
    // An assignment, not an or: feature bits set before are dropped.
    glInfo.features = 0x93f0 | GLFEATURE_BUFFER_STORAGE;
// Undefined again after the last fake, so that the name does not reach the files that include this
// header.
#define COUNT state().calls++
    gl.genBuffers = [](GLsizei n, GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++)
            names[i] = newName(state().buffers);
    };
    gl.deleteBuffers = [](GLsizei n, const GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++) {
            // Erasing a name that is not there does nothing, in line with GL, which ignores 0 and
            // unknown names. The entries in bound are left alone.
            state().buffers.erase(names[i]);
            state().bufferBytes.erase(names[i]);
        }
    };
    // Answers from the live set, so a name counts as a buffer from genBuffers on; GL itself waits
    // for the first bind.
    gl.isBuffer = [](GLuint b) -> GLboolean { return state().buffers.count(b) ? GL_TRUE : GL_FALSE; };
    gl.bindBuffer = [](GLenum target, GLuint b) {
        COUNT;
        state().bound[target] = b;
    };
    gl.bufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum) {
        COUNT;
        auto& bytes = state().bufferBytes[state().bound[target]];
        // Old content goes, as with a real reallocation. Without data the bytes read as zero,
        // where GL leaves them undefined, so a test gets the same result on every run.
        bytes.assign(size_t(size), 0);
        if (data) memcpy(bytes.data(), data, size_t(size));
    };
    gl.bufferSubData = [](GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
        COUNT;
        // Recorded before the range check, so a refused write is in this list as well.
        state().subData.push_back({offset, size});
        auto& bytes = state().bufferBytes[state().bound[target]];
        // The sign is tested first because the sum is cast to unsigned: offset -4 with size 8
        // would otherwise pass as 4. A write may end exactly at the end: in a 64-byte buffer,
        // offset 48 with size 16 gives 64 and is accepted, while size 17 gives 65 and is refused
        // with the bytes untouched.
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
    // The pointer leads straight into the kept bytes, so what is written through a mapping shows
    // in bytes() at once, without a flush or an unmap. Specifying the buffer again or deleting it
    // can free that memory, and the pointer must not be used after that. mapFails lets a test take
    // the path where mapping is refused.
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
        // Only the live set changes; images and texParams keep their entries, so the record of a
        // deleted texture can still be read.
        for (int i = 0; i < n; i++)
            state().textures.erase(names[i]);
    };
    gl.isTexture = [](GLuint t) -> GLboolean { return state().textures.count(t) ? GL_TRUE : GL_FALSE; };
    gl.bindTexture = [](GLenum target, GLuint t) {
        COUNT;
        state().boundTexture[target] = t;
    };
    gl.texParameteri = [](GLenum target, GLenum pname, GLint value) {
        COUNT;
        // Filed under the texture bound to this target, or under 0, GL's default texture, when
        // none is bound.
        state().texParams[state().boundTexture[target]][pname] = value;
    };
    // Counted but not kept: texParams shows only what was set through texParameteri.
    gl.texParameterf = [](GLenum, GLenum, GLfloat) { COUNT; };
    gl.texImage2D = [](GLenum target, GLint, GLint format, GLsizei w, GLsizei h, GLint, GLenum, GLenum,
                       const void*) {
        COUNT;
        state().images[state().boundTexture[target]] = {target, format, w, h, 1};
    };
    gl.texImage3D = [](GLenum target, GLint, GLint format, GLsizei w, GLsizei h, GLsizei d, GLint,
                       GLenum pixelFormat, GLenum, const void*) {
        COUNT;
        state().images[state().boundTexture[target]] = {target, format, w, h, d, pixelFormat};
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
        // The pair belongs to the frame buffer bound now. Any attachment point but
        // GL_COLOR_ATTACHMENT0 goes to the second slot: colour texture 5 and depth texture 6 leave
        // {5, 6}.
        auto& pair = state().attachments[state().boundFramebuffer];
        (attachment == GL_COLOR_ATTACHMENT0 ? pair.first : pair.second) = texture;
    };
    gl.checkFramebufferStatus = [](GLenum) -> GLenum {
        COUNT;
        // The list of names comes before the general status, so a test can fail one frame buffer
        // while the others stay complete.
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
        // Only the last viewport is kept. A test may overwrite it by hand to see whether the
        // renderer sets it again.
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
    // The names come from the shared counter but enter no live set, so samplers do not change
    // liveObjects().
    gl.genSamplers = [](GLsizei n, GLuint* names) {
        COUNT;
        for (int i = 0; i < n; i++)
            names[i] = state().nextName++;
    };
    gl.samplerParameteri = [](GLuint, GLenum, GLint) { COUNT; };
    gl.samplerParameterf = [](GLuint, GLenum, GLfloat) { COUNT; };
    gl.fenceSync = [](GLenum, GLbitfield) -> GLsync {
        COUNT;
        // Null is GL's own answer when no fence could be made, so there is no fence to wait for.
        return nullptr;
    };
    gl.deleteSync = [](GLsync) { COUNT; };
    // No error is reported even after a refused bufferSubData; outOfRangeWrites tells of that.
    gl.getError = []() -> GLenum { return GL_NO_ERROR; };
#undef COUNT
}

// A full 640 x 480 view in render mode 4, at the normal field of view.
inline void setFullView() {
    xdim = 640;
    ydim = 480;
    // The window edges are inclusive: 639 - 0 + 1 = 640 columns and 479 - 0 + 1 = 480 rows.
    viewWindowX1 = 0, viewWindowY1 = 0, viewWindowX2 = 639, viewWindowY2 = 479;
    viewRangeFloat = 65536;
    viewRange = 65536;
    currentRendmode = 4;
}

// A one-tile ART file of a single texel (colour 9) at `path`, which serves a test as a replacement image.
inline int writeOneTexelArt(const std::string& path) {
    // The result of genart_writeFile is passed on, so the caller has to check it.
    GenArt art;
    art.tiles.push_back(GenTile{1, 1, 0, {9}});
    return genart_writeFile(path, art);
}

// Puts a generated map into the map arrays (the records are laid out alike), with zeroed change counts.
inline void loadMap(const GenMap& map) {
    // The records are copied as raw bytes, so a change of size on either side must stop the build
    // here. Equal sizes do not prove an equal order of fields.
    static_assert(sizeof(GenSector) == sizeof(sector) && sizeof(GenWall) == sizeof(wall));
    // Clearing has to come before the copies, which fill only as many records as the map has.
    mapdata_clear();
    mapdata_clearChangeCounts();
    numsectors = int16_t(map.sectors.size());
    numwalls = int16_t(map.walls.size());
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!map.sectors.empty()) memcpy(sectors, map.sectors.data(), map.sectors.size() * sizeof(sector));
    if (!map.walls.empty()) memcpy(walls, map.walls.data(), map.walls.size() * sizeof(wall));
}

// A small matrix stack and a recorder on top of the stand-in driver, so that the frustum is the
// camera's: the draws (by vertex pointer), the occlusion queries, blends, clip planes and frame buffer
// binds. Install it after install().
struct Recorder {
    // Stored by columns as in GL: the element at a row and column is at column * 4 + row, so a
    // translation sits in 12, 13 and 14. installRecorder() sets both to the identity.
    float modelview[16], projection[16];
    // Both matrix modes share this one stack, so a pop has to be made in the mode of its push.
    std::vector<std::array<float, 16>> stack;
    GLenum mode = GL_MODELVIEW;
    const void* pointer = nullptr;
    std::vector<const void*> drawn; // vertex pointers of the draws, in order
    int queries = 0, queryReads = 0, queryDeletes = 0;
    // The parameter name of the request is ignored, so this also answers whether a result is
    // available: 0 reads as not ready as well as nothing seen.
    GLuint samples = 1; // what every query answers
    std::vector<std::pair<GLenum, GLenum>> blends;
    int clipPlanes = 0, framebufferBinds = 0;
    // The sum of the index counts of the 32-bit draws, which are left out of drawn.
    int64_t bucketIndices = 0;
};
inline Recorder rec;

// Any mode but GL_PROJECTION selects the modelview matrix.
inline float* current() {
    return rec.mode == GL_PROJECTION ? rec.projection : rec.modelview;
}
inline void setIdentity(float* m) {
    // The diagonal of a 4 x 4 array lies at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
// Sets the current matrix to current x b, the order of glMultMatrixf, so the transform added last
// acts on a vertex first. For example, a scale by 2 followed by a translation of 3 along x leaves
// 2 x 3 = 6 in element 12.
inline void multiplyBy(const float* b) {
    float* a = current();
    // The product is built apart, since later sums still need the old elements of the current
    // matrix.
    float r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = sum;
        }
    memcpy(a, r, sizeof r);
}

inline void installRecorder() {
    rec = Recorder{};
    setIdentity(rec.modelview);
    setIdentity(rec.projection);
    // From here on the matrix calls work on rec alone; the matrix and mode in State keep what they
    // held.
    gl.matrixMode = [](GLenum m) { rec.mode = m; };
    gl.loadIdentity = [] { setIdentity(current()); };
    gl.loadMatrixf = [](const GLfloat* m) { memcpy(current(), m, 64); };
    gl.multMatrixf = [](const GLfloat* m) { multiplyBy(m); };
    gl.pushMatrix = [] {
        std::array<float, 16> a;
        memcpy(a.data(), current(), 64);
        rec.stack.push_back(a);
    };
    gl.popMatrix = [] {
        // Needs an earlier push: back() of an empty vector is undefined.
        memcpy(current(), rec.stack.back().data(), 64);
        rec.stack.pop_back();
    };
    gl.rotatef = [](GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
        // The axis may have any length but zero, which would divide 0 by 0 and fill the current
        // matrix with NaN.
        const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const double ux = x / len, uy = y / len, uz = z / len;
        // The matrix of glRotatef, one column after another. For 90 degrees about z, c is 0 and s
        // is 1, so the first column is (0, 1, 0): the x axis is carried onto the y axis.
        const float m[16] = {float(ux * ux * (1 - c) + c),
                             float(uy * ux * (1 - c) + uz * s),
                             float(ux * uz * (1 - c) - uy * s),
                             0,
                             float(ux * uy * (1 - c) - uz * s),
                             float(uy * uy * (1 - c) + c),
                             float(uy * uz * (1 - c) + ux * s),
                             0,
                             float(ux * uz * (1 - c) + uy * s),
                             float(uy * uz * (1 - c) - ux * s),
                             float(uz * uz * (1 - c) + c),
                             0,
                             0,
                             0,
                             0,
                             1};
        multiplyBy(m);
    };
    gl.scalef = [](GLfloat x, GLfloat y, GLfloat z) {
        const float m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
        multiplyBy(m);
    };
    gl.translatef = [](GLfloat x, GLfloat y, GLfloat z) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        multiplyBy(m);
    };
    gl.getFloatv = [](GLenum name, GLfloat* out) {
        if (name == GL_PROJECTION_MATRIX || name == GL_MODELVIEW_MATRIX)
            memcpy(out, name == GL_PROJECTION_MATRIX ? rec.projection : rec.modelview, 64);
        else
            *out = 0; // one value (the polygon offset's factor or units)
    };
    // Only draws from the map vertex buffer name a plane (the sky streams its own vertices).
    gl.vertexPointer = [](GLint, GLenum, GLsizei, const void* p) {
        // With a vertex buffer bound, p is a byte offset into it and so identifies the plane.
        // Offset 0 is a valid one, which is why other draws are marked -1, not null. The test
        // against 0 matters while the map buffer does not exist: no bound buffer would then
        // compare equal to it.
        const bool map =
            state().bound[GL_ARRAY_BUFFER] == lusterState.mapVertexBuffer && lusterState.mapVertexBuffer != 0;
        rec.pointer = map ? p : reinterpret_cast<const void*>(intptr_t(-1));
    };
    gl.texCoordPointer = [](GLint, GLenum, GLsizei, const void*) {};
    gl.drawArrays = [](GLenum, GLint, GLsizei) { rec.drawn.push_back(rec.pointer); };
    // Buckets draw 32-bit indices; a plane draws 16-bit ones or a quad.
    gl.drawElements = [](GLenum, GLsizei count, GLenum type, const void*) {
        if (type == GL_UNSIGNED_INT)
            rec.bucketIndices += count;
        else
            rec.drawn.push_back(rec.pointer);
    };
    // Programs build and link.
    gl.createShader = [](GLenum) -> GLuint { return state().nextName++; };
    gl.shaderSource = [](GLuint, GLsizei, const GLchar* const*, const GLint*) {};
    gl.compileShader = [](GLuint) {};
    // One answer for every parameter: the compile status reads as true, and a log length of 1 is
    // just the terminator.
    gl.getShaderiv = [](GLuint, GLenum, GLint* value) { *value = 1; };
    gl.getShaderInfoLog = [](GLuint, GLsizei, GLsizei*, GLchar* text) { text[0] = '\0'; };
    gl.deleteShader = [](GLuint) {};
    gl.createProgram = []() -> GLuint { return state().nextName++; };
    gl.attachShader = [](GLuint, GLuint) {};
    gl.linkProgram = [](GLuint) {};
    gl.getProgramiv = [](GLuint, GLenum, GLint* value) { *value = 1; };
    gl.getProgramInfoLog = [](GLuint, GLsizei, GLsizei*, GLchar* text) { text[0] = '\0'; };
    gl.deleteProgram = [](GLuint) {};
    gl.useProgram = [](GLuint) {};
    // Any location but -1 means that the name was found. All uniforms may share one number because
    // the setters record nothing.
    gl.getUniformLocation = [](GLuint, const GLchar*) -> GLint { return 1; };
    gl.getAttribLocation = [](GLuint, const GLchar*) -> GLint { return 2; };
    gl.uniform1i = [](GLint, GLint) {};
    gl.uniform1f = [](GLint, GLfloat) {};
    gl.uniform2f = [](GLint, GLfloat, GLfloat) {};
    gl.uniform3f = [](GLint, GLfloat, GLfloat, GLfloat) {};
    gl.uniform4f = [](GLint, GLfloat, GLfloat, GLfloat, GLfloat) {};
    gl.uniformMatrix4fv = [](GLint, GLsizei, GLboolean, const GLfloat*) {};
    gl.enableVertexAttribArray = [](GLuint) {};
    gl.disableVertexAttribArray = [](GLuint) {};
    gl.vertexAttribPointer = [](GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) {};
    gl.vertexAttrib3fv = [](GLuint, const GLfloat*) {};
    gl.blendEquation = [](GLenum) {};
    gl.lightfv = [](GLenum, GLenum, const GLfloat*) {};
    gl.lightf = [](GLenum, GLenum, GLfloat) {};
    gl.color4ub = [](GLubyte, GLubyte, GLubyte, GLubyte) {};
    gl.normal3f = [](GLfloat, GLfloat, GLfloat) {};
    gl.pixelStorei = [](GLenum, GLint) {};
    gl.texSubImage2D = [](GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {};
    gl.color4f = [](GLfloat, GLfloat, GLfloat, GLfloat) {};
    gl.colorMask = [](GLboolean, GLboolean, GLboolean, GLboolean) {};
    gl.depthMask = [](GLboolean) {};
    gl.genQueries = [](GLsizei n, GLuint* names) {
        // The names run 1000, 1001 and so on; rec.queries is both the count and the next number.
        for (int i = 0; i < n; i++)
            names[i] = GLuint(1000 + rec.queries++);
    };
    gl.beginQuery = [](GLenum, GLuint) {};
    gl.endQuery = [](GLenum) {};
    gl.getQueryObjectuiv = [](GLuint, GLenum, GLuint* v) {
        rec.queryReads++;
        *v = rec.samples;
    };
    // Adds names, not calls: deleting three queries at once adds 3.
    gl.deleteQueries = [](GLsizei n, const GLuint*) { rec.queryDeletes += n; };
    gl.clipPlane = [](GLenum, const GLdouble*) { rec.clipPlanes++; };
    gl.pushAttrib = [](GLbitfield) {};
    gl.popAttrib = [] {};
    gl.blendFunc = [](GLenum s, GLenum d) { rec.blends.push_back({s, d}); };
    const auto bind = gl.bindFramebuffer;
    // Static, so that the lambda below can use it without a capture. It is assigned on a line of
    // its own because a static's initialiser runs only once, while each install must store the
    // fake found then. Without a fresh install() before it, a second installRecorder() would store
    // its own function here and a bind would call itself without end.
    static void (*bindFake)(GLenum, GLuint) = nullptr;
    bindFake = bind;
    gl.bindFramebuffer = [](GLenum t, GLuint f) {
        rec.framebufferBinds++;
        bindFake(t, f);
    };
}

} // namespace lustergl
