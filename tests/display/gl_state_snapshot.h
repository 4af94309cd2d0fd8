#pragma once
// The GL state one draw hands to the next, read back from GL itself (glGet*, glIsEnabled), never from
// the program's state cache: culling, blending, alpha test, polygon offset, depth, colour mask, the
// textures and sampler objects bound on the units the renderers use, the current program and the bound
// buffers, the frame buffer drawn into, the matrix mode and the modelview and projection matrices. A pass
// that leaves any of it other than it found it makes the next draw wrong; so does a state cache whose idea of
// it differs from GL's (the next change it skips is then lost).

#include "engine/gl/glstate.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// The units the renderers bind textures on (Prism: the tile, palette, shade tables, detail and glow
// maps; the lit renderer: up to seven maps of a material) and one beyond.
constexpr int GL_SNAPSHOT_UNITS = 8;

struct GlStateSnapshot {
    GLboolean cull = 0;
    GLint cullFace = 0, frontFace = 0;
    GLboolean blend = 0;
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0, blendEquation = 0;
    GLboolean alphaTest = 0;
    GLint alphaFunc = 0;
    GLfloat alphaRef = 0;
    GLboolean polygonOffsetFill = 0;
    GLfloat offsetFactor = 0, offsetUnits = 0;
    GLboolean depthTest = 0;
    GLint depthFunc = 0;
    GLboolean depthMask = 0;
    GLboolean colourMask[4] = {};
    GLboolean stencilTest = 0, scissorTest = 0, clipPlane0 = 0;
    GLint polygonMode[2] = {};
    GLint activeUnit = 0;
    GLint texture2d[GL_SNAPSHOT_UNITS] = {};
    GLint texture3d[GL_SNAPSHOT_UNITS] = {};
    GLint textureRectangle[GL_SNAPSHOT_UNITS] = {};
    GLint sampler[GL_SNAPSHOT_UNITS] = {};
    GLint program = 0;
    GLint arrayBuffer = 0, elementBuffer = 0;
    GLint viewport[4] = {};
    GLint framebuffer = 0;
    GLint matrixMode = 0;
    GLfloat modelview[16] = {}, projection[16] = {};
};

// Reads the whole list. The active unit is put back as it was, so the state cache stays right.
inline GlStateSnapshot glSnapshot() {
    GlStateSnapshot s;
    s.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFace);
    glGetIntegerv(GL_FRONT_FACE, &s.frontFace);
    s.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendDstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquation);
    s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &s.alphaFunc);
    glGetFloatv(GL_ALPHA_TEST_REF, &s.alphaRef);
    s.polygonOffsetFill = glIsEnabled(GL_POLYGON_OFFSET_FILL);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &s.offsetFactor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &s.offsetUnits);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    s.clipPlane0 = glIsEnabled(GL_CLIP_PLANE0);
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeUnit);
    for (int u = 0; u < GL_SNAPSHOT_UNITS; u++) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture2d[u]);
        glGetIntegerv(GL_TEXTURE_BINDING_3D, &s.texture3d[u]);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &s.textureRectangle[u]);
        glGetIntegerv(GL_SAMPLER_BINDING, &s.sampler[u]);
    }
    glActiveTexture(GLenum(s.activeUnit));
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    return s;
}

// Fields a comparison may leave out, each for a reason the caller names:
enum GlSnapshotSkip : unsigned {
    // The textures and sampler objects bound on the units: every draw binds its own through the state
    // cache before it draws, so what one leaves bound is no other's concern as long as the cache
    // agrees with GL (glCacheDisagreements).
    GL_SKIP_BINDINGS = 1,
    // The polygon offset's factor and units: each wall and floor sprite of the lit renderer sets its
    // own depth bias, and the face sprites after it keep that bias by design.
    GL_SKIP_OFFSET_VALUES = 2,
    // The alpha function and reference: every draw of Prism's masked pass sets its own cut-out.
    GL_SKIP_ALPHA_FUNCTION = 4,
};

// The fields of the list that differ between two snapshots, one line each ("name: before -> after");
// empty when they are alike.
inline std::string glSnapshotChanges(const GlStateSnapshot& a, const GlStateSnapshot& b, unsigned skip = 0) {
    std::ostringstream out;
    auto field = [&out](const char* name, double x, double y) {
        if (x != y) out << name << ": " << x << " -> " << y << "\n";
    };
    auto unitField = [&out](const char* name, int unit, double x, double y) {
        if (x != y) out << name << "[" << unit << "]: " << x << " -> " << y << "\n";
    };
    field("cull face on", a.cull, b.cull);
    field("cull face", a.cullFace, b.cullFace);
    field("front face", a.frontFace, b.frontFace);
    field("blend on", a.blend, b.blend);
    field("blend source rgb", a.blendSrcRgb, b.blendSrcRgb);
    field("blend destination rgb", a.blendDstRgb, b.blendDstRgb);
    field("blend source alpha", a.blendSrcAlpha, b.blendSrcAlpha);
    field("blend destination alpha", a.blendDstAlpha, b.blendDstAlpha);
    field("blend equation", a.blendEquation, b.blendEquation);
    field("alpha test on", a.alphaTest, b.alphaTest);
    if (!(skip & GL_SKIP_ALPHA_FUNCTION)) {
        field("alpha function", a.alphaFunc, b.alphaFunc);
        field("alpha reference", a.alphaRef, b.alphaRef);
    }
    field("polygon offset fill on", a.polygonOffsetFill, b.polygonOffsetFill);
    if (!(skip & GL_SKIP_OFFSET_VALUES)) {
        field("polygon offset factor", a.offsetFactor, b.offsetFactor);
        field("polygon offset units", a.offsetUnits, b.offsetUnits);
    }
    field("depth test on", a.depthTest, b.depthTest);
    field("depth function", a.depthFunc, b.depthFunc);
    field("depth mask", a.depthMask, b.depthMask);
    for (int c = 0; c < 4; c++)
        unitField("colour mask", c, a.colourMask[c], b.colourMask[c]);
    field("stencil test on", a.stencilTest, b.stencilTest);
    field("scissor test on", a.scissorTest, b.scissorTest);
    field("clip plane 0 on", a.clipPlane0, b.clipPlane0);
    field("polygon mode front", a.polygonMode[0], b.polygonMode[0]);
    field("polygon mode back", a.polygonMode[1], b.polygonMode[1]);
    field("active unit", a.activeUnit, b.activeUnit);
    for (int u = 0; u < GL_SNAPSHOT_UNITS && !(skip & GL_SKIP_BINDINGS); u++) {
        unitField("2D texture", u, a.texture2d[u], b.texture2d[u]);
        unitField("3D texture", u, a.texture3d[u], b.texture3d[u]);
        unitField("rectangle texture", u, a.textureRectangle[u], b.textureRectangle[u]);
        unitField("sampler", u, a.sampler[u], b.sampler[u]);
    }
    field("program", a.program, b.program);
    field("array buffer", a.arrayBuffer, b.arrayBuffer);
    field("element buffer", a.elementBuffer, b.elementBuffer);
    for (int i = 0; i < 4; i++)
        unitField("viewport", i, a.viewport[i], b.viewport[i]);
    field("framebuffer", a.framebuffer, b.framebuffer);
    field("matrix mode", a.matrixMode, b.matrixMode);
    for (int i = 0; i < 16; i++) {
        unitField("modelview matrix", i, a.modelview[i], b.modelview[i]);
        unitField("projection matrix", i, a.projection[i], b.projection[i]);
    }
    return out.str();
}

// Where the GL state cache's idea of the state differs from GL's, one line each; empty when every value
// the cache holds is GL's. A value the cache does not hold (a key it forgot, -1, or the active unit 0
// after a reset) never disagrees: the cache then calls GL whatever it is asked.
inline std::string glCacheDisagreements(const GlStateSnapshot& s) {
    std::ostringstream out;
    if (glState.currentProgram != uint32_t(s.program))
        out << "program: cache " << glState.currentProgram << ", GL " << s.program << "\n";
    if (glState.activeUnit != 0 && glState.activeUnit != uint32_t(s.activeUnit))
        out << "active unit: cache " << glState.activeUnit << ", GL " << s.activeUnit << "\n";
    struct Capability {
        const char* name;
        GLenum cap;
        GLboolean on;
    };
    const Capability capabilities[] = {
        {"cull face on", GL_CULL_FACE, s.cull},
        {"blend on", GL_BLEND, s.blend},
        {"alpha test on", GL_ALPHA_TEST, s.alphaTest},
        {"polygon offset fill on", GL_POLYGON_OFFSET_FILL, s.polygonOffsetFill},
        {"depth test on", GL_DEPTH_TEST, s.depthTest},
        {"stencil test on", GL_STENCIL_TEST, s.stencilTest},
        {"scissor test on", GL_SCISSOR_TEST, s.scissorTest},
        {"clip plane 0 on", GL_CLIP_PLANE0, s.clipPlane0},
    };
    for (const Capability& c : capabilities) {
        const int64_t cached = inthash_find(&glState.capabilities, c.cap);
        if (cached >= 0 && cached != (c.on ? 1 : 0))
            out << c.name << ": cache " << cached << ", GL " << int(c.on) << "\n";
    }
    const int64_t depthFunc = inthash_find(&glState.capabilities, GL_DEPTH_FUNC);
    if (depthFunc >= 0 && depthFunc != s.depthFunc)
        out << "depth function: cache " << depthFunc << ", GL " << s.depthFunc << "\n";
    const int64_t alphaFunc = inthash_find(&glState.capabilities, GL_ALPHA_TEST_FUNC);
    if (alphaFunc >= 0 && alphaFunc != s.alphaFunc)
        out << "alpha function: cache " << alphaFunc << ", GL " << s.alphaFunc << "\n";
    const int64_t alphaRef = inthash_find(&glState.capabilities, GL_ALPHA_TEST_REF);
    if (alphaRef >= 0) {
        float ref;
        const uint32_t bits = uint32_t(alphaRef);
        std::memcpy(&ref, &bits, sizeof ref);
        if (ref != s.alphaRef) out << "alpha reference: cache " << ref << ", GL " << s.alphaRef << "\n";
    }
    for (int u = 0; u < GL_SNAPSHOT_UNITS; u++) {
        struct Binding {
            const char* name;
            GLenum target;
            GLint bound;
        };
        // A buffer binding is GL's, not a unit's: every unit's record of one must be GL's.
        const Binding bindings[] = {
            {"2D texture", GL_TEXTURE_2D, s.texture2d[u]},
            {"3D texture", GL_TEXTURE_3D, s.texture3d[u]},
            {"rectangle texture", GL_TEXTURE_RECTANGLE, s.textureRectangle[u]},
            {"array buffer", GL_ARRAY_BUFFER, s.arrayBuffer},
            {"element buffer", GL_ELEMENT_ARRAY_BUFFER, s.elementBuffer},
        };
        for (const Binding& b : bindings) {
            const int64_t cached = inthash_find(&glState.unitBindings[u], b.target);
            if (cached >= 0 && cached != b.bound)
                out << b.name << "[" << u << "]: cache " << cached << ", GL " << b.bound << "\n";
        }
        const int32_t sampler = glState.unitSampler[u];
        if (sampler >= 0 && sampler < GLSTATE_SAMPLERS && GLint(glSamplers[sampler]) != s.sampler[u])
            out << "sampler[" << u << "]: cache " << glSamplers[sampler] << ", GL " << s.sampler[u] << "\n";
    }
    const int32_t* v = glState.viewport;
    if ((v[2] != 0 || v[3] != 0) &&
        (v[0] != s.viewport[0] || v[1] != s.viewport[1] || v[2] != s.viewport[2] || v[3] != s.viewport[3]))
        out << "viewport: cache " << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << ", GL "
            << s.viewport[0] << " " << s.viewport[1] << " " << s.viewport[2] << " " << s.viewport[3] << "\n";
    return out.str();
}
