// prism_md3draw through a recording stand-in for `gl`: the matrix against a double-precision recoding,
// flips, floor alignment and the mirror pass; surfaces without a skin; immediate mode against vertex
// arrays; triangle order of translucent and opaque models; extension alpha; the streaming ring when a
// larger model is loaded later; a zero scale.

#include "engine/models/modeldraw.h"

#include "engine/art/defs_tiles.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/core/tables.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/spriteext.h"
#include "engine/models/md3file.h"
#include "engine/models/model.h"
#include "engine/core/upcalls.h"
#include "engine/models/modelhud.h"
#include "engine/models/modelskin.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_sprite.h"
#include "engine/prism/prism_texcache.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "tests/models/models_testutil.h"
#include "tests/prism/prism_gltest.h"

#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

using modeltest::ModelTest;

constexpr int TILE = 300;

struct DrawCall {
    std::vector<uint16_t> indices; // vertex arrays: the index buffer's contents
    std::vector<float> vertices;   // vertex arrays: the vertex buffer's contents (3 floats each)
    std::vector<float> immediate;  // immediate mode: the vertices in order
    std::vector<float> texCoords;  // immediate mode: unit 0's coordinates in order
};

struct Rec {
    std::map<GLuint, std::vector<uint8_t>> buffers;
    std::map<GLenum, GLuint> bound;
    GLuint nextBuffer = 1000;
    GLenum matrixMode = GL_MODELVIEW;
    std::vector<std::array<float, 16>> modelview;
    std::vector<std::array<float, 16>> textureMatrices;
    std::vector<GLuint> mappedVertexBuffers; // the vertex buffer of each surface, in order
    int clears = 0;
    std::vector<GLenum> frontFaces;
    std::vector<std::array<float, 4>> colours;
    std::vector<GLenum> enabled;
    std::vector<DrawCall> draws;
    bool overflow = false;
    std::vector<uint8_t> spill;
    DrawCall building;
};
Rec rec;

// Forgets what was drawn; the buffers and bindings stay, as they do in the driver.
void fresh() {
    rec.modelview.clear();
    rec.frontFaces.clear();
    rec.colours.clear();
    rec.enabled.clear();
    rec.draws.clear();
    rec.textureMatrices.clear();
    rec.mappedVertexBuffers.clear();
    rec.clears = 0;
}

void installDrawFakes() {
    rec = {};
    gl.enable = [](GLenum c) { rec.enabled.push_back(c); };
    gl.disable = [](GLenum) {};
    gl.frontFace = [](GLenum m) { rec.frontFaces.push_back(m); };
    gl.cullFace = [](GLenum) {};
    gl.clear = [](GLbitfield) { rec.clears++; };
    gl.viewport = [](GLint, GLint, GLsizei, GLsizei) {};
    gl.blendFunc = [](GLenum, GLenum) {};
    gl.alphaFunc = [](GLenum, GLclampf) {};
    gl.depthFunc = [](GLenum) {};
    gl.color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) { rec.colours.push_back({r, g, b, a}); };
    gl.matrixMode = [](GLenum m) { rec.matrixMode = m; };
    gl.loadIdentity = [] {};
    gl.loadMatrixf = [](const GLfloat* m) {
        std::array<float, 16> a;
        std::copy(m, m + 16, a.begin());
        if (rec.matrixMode == GL_MODELVIEW) rec.modelview.push_back(a);
        if (rec.matrixMode == GL_TEXTURE) rec.textureMatrices.push_back(a);
    };
    gl.genBuffers = [](GLsizei n, GLuint* names) {
        for (GLsizei i = 0; i < n; i++)
            names[i] = rec.nextBuffer++;
    };
    gl.deleteBuffers = [](GLsizei n, const GLuint* names) {
        for (GLsizei i = 0; i < n; i++)
            rec.buffers.erase(names[i]);
    };
    gl.bindBuffer = [](GLenum target, GLuint name) { rec.bound[target] = name; };
    gl.bufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum) {
        auto& b = rec.buffers[rec.bound[target]];
        b.assign(size_t(size), 0);
        if (data) memcpy(b.data(), data, size_t(size));
    };
    gl.mapBufferRange = [](GLenum target, GLintptr, GLsizeiptr length, GLbitfield) -> void* {
        if (target == GL_ARRAY_BUFFER) rec.mappedVertexBuffers.push_back(rec.bound[target]);
        auto& b = rec.buffers[rec.bound[target]];
        if (size_t(length) > b.size()) {
            rec.overflow = true;
            rec.spill.assign(size_t(length), 0);
            return rec.spill.data();
        }
        return b.data();
    };
    gl.unmapBuffer = [](GLenum) -> GLboolean { return GL_TRUE; };
    gl.clientActiveTexture = [](GLenum) {};
    gl.enableClientState = [](GLenum) {};
    gl.disableClientState = [](GLenum) {};
    gl.texCoordPointer = [](GLint, GLenum, GLsizei, const void*) {};
    gl.vertexPointer = [](GLint, GLenum, GLsizei, const void*) {};
    gl.drawElements = [](GLenum, GLsizei count, GLenum, const void*) {
        DrawCall call;
        const auto& ib = rec.buffers[rec.bound[GL_ELEMENT_ARRAY_BUFFER]];
        const auto* idx = reinterpret_cast<const uint16_t*>(ib.data());
        call.indices.assign(idx, idx + count);
        const auto& vb = rec.buffers[rec.bound[GL_ARRAY_BUFFER]];
        const auto* v = reinterpret_cast<const float*>(vb.data());
        call.vertices.assign(v, v + vb.size() / 4);
        rec.draws.push_back(call);
    };
    gl.begin = [](GLenum) { rec.building = {}; };
    gl.end = [] { rec.draws.push_back(rec.building); };
    gl.multiTexCoord2f = [](GLenum unit, GLfloat s, GLfloat t) {
        if (unit != GL_TEXTURE0) return;
        rec.building.texCoords.push_back(s);
        rec.building.texCoords.push_back(t);
    };
    gl.vertex3f = [](GLfloat x, GLfloat y, GLfloat z) {
        rec.building.immediate.insert(rec.building.immediate.end(), {x, y, z});
    };
    gl.texEnvf = [](GLenum, GLenum, GLfloat) {};
    gl.debugMessageInsert = [](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*) {};
    gl.getTexLevelParameteriv = [](GLenum, GLint, GLenum, GLint* v) { *v = 0; };
}

// An uncompressed top-down 32-bit TGA of one colour.
std::vector<uint8_t> tga(int width, int height, uint8_t alpha) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width);
    bytes[14] = uint8_t(height);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int i = 0; i < width * height; i++)
        bytes.insert(bytes.end(), {200, 100, 50, alpha});
    return bytes;
}

// Resolves the triangles a draw emitted into corner positions, in emission order.
std::vector<float> corners(const DrawCall& call) {
    if (!call.immediate.empty()) return call.immediate;
    std::vector<float> out;
    for (uint16_t i : call.indices)
        out.insert(out.end(), call.vertices.begin() + i * 3, call.vertices.begin() + i * 3 + 3);
    return out;
}

class ModelDrawTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        prismgl::installFakes();
        installDrawFakes();
        glInfo.features = GLFEATURE_BGRA | GLFEATURE_NPOT;
        glInfo.maxTextureSize = 16384;
        initLookupTables();
        palette_setCurrent(0, 0, 0);
        hightile_reset();
        for (int p = 0; p < 256; p++)
            hightile_setTint(p, 255, 255, 255, 0, 0, 0, 0);
        model_init();
        tiles_setSize(TILE, 32, 32);
        glstate_resetCache(); // no capability is taken as already on
        r_models = 1;
        shadeCount = 32;
        r_shadescale = 1.0f;
        viewRangeFloat = 65536.0f;
        viewWidthFloat = 320.0f;
        prismXyAspect = 1.0;
        prismRangeCorrection = 1.0f;
        prismCosAng = 1, prismSinAng = 0;
        prismCosAngRange = 1, prismSinAngRange = 0;
        prismCosPitch = 1, prismSinPitch = 0;
        prismCosTilt = 1, prismSinTilt = 0;
        prismRecipHalfXSigned = 1.0f / 160.0f;
        viewPosX = viewPosY = viewPosZ = 0;
        viewPosYF = viewPosZF = 0;
        drawShade = 0;
        drawPal = 0;
        drawCstat = 0;
        drawPicnum = TILE;
        spr = {};
        spr.picnum = TILE;
        spr.x = 4096;
        spr.y = 1024;
        spr.z = -8192;
        spr.xrepeat = spr.yrepeat = 64;
        spr.owner = -1; // its extension is the last record
        spr.ang = 512;
    }
    int32_t cubeModel(const char* file, uint8_t skinAlpha = 255) {
        const int32_t id = load(file, genmd3_write(modeltest::namedCube()));
        EXPECT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
        EXPECT_EQ(gen_writeFile(dir + "/skin.tga", tga(4, 4, skinAlpha)), 0);
        EXPECT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
        return id;
    }
    // The tile's cube model (one surface) under palette 0, and a model of two surfaces under palette 5.
    void cubeAndTwoSurfaceModels() {
        cubeModel("cube.md3");
        GenMd3 md3 = modeltest::namedCube();
        md3.surfaces.push_back(md3.surfaces[0]);
        const int32_t two = load("two.md3", genmd3_write(md3));
        ASSERT_GE(model_defineFrame(two, "idle", TILE, 0, 5, 0.0f), 0);
        ASSERT_EQ(model_defineSkin(two, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
        ASSERT_EQ(model_defineSkin(two, "skin.tga", 0, 0, 1, 0, 1.0f, 0, 0), 0);
    }
    SpriteExtension& extension() { return spriteExtension[SPRITE_SIDE_RECORDS - 1]; }
    tsprite spr{};
};

// The matrix recoded in double precision from the same view values, for several angles and positions.
TEST_F(ModelDrawTest, SpriteMatrixAgainstDoubleRecoding) {
    const struct {
        int ang, angoff, x, y, camX, camY;
        float cosA, sinA, pitchC, pitchS, tiltC, tiltS, range;
    } rows[] = {
        {0, 0, 1000, 2000, 0, 0, 1, 0, 1, 0, 1, 0, 1},
        {512, 37, -524288, 524287, 524287, -524288, 0.6f, 0.8f, 0.96f, 0.28f, 1, 0, 0.75f},
        {1777, -300, 12345, -54321, -1000, 777, -0.28f, 0.96f, 0.8f, -0.6f, 0.98f, 0.199f, 1.25f},
    };
    for (const auto& r : rows) {
        prismCosAng = r.cosA, prismSinAng = r.sinA;
        prismCosAngRange = r.cosA * r.range, prismSinAngRange = r.sinA * r.range;
        prismCosPitch = r.pitchC, prismSinPitch = r.pitchS;
        prismCosTilt = r.tiltC, prismSinTilt = r.tiltS;
        prismRangeCorrection = r.range;
        viewPosX = r.camX, viewPosY = r.camY;
        spr.ang = int16_t(r.ang);
        spr.x = r.x, spr.y = r.y;
        extension() = {};
        extension().angoff = int16_t(r.angoff);
        const float origin[3] = {0.5f, -1.25f, 2.0f};
        const float k = 1.6f;
        float m[16] = {};
        model_computeSpriteMatrix(&spr, origin, m, k);

        // The yaw's cosine and negated sine as the engine's sine table holds them.
        const int a = (r.ang + r.angoff) & 2047;
        const double c = std::round(std::cos(a * 2.0 * M_PI / 2048.0) * 16384.0) / 16384.0;
        const double n = -std::round(std::sin(a * 2.0 * M_PI / 2048.0) * 16384.0) / 16384.0;
        const double dx = double(r.x - r.camX) * k / 1024.0, dy = double(r.y - r.camY) * k / 1024.0;
        const double P = dx * (1 - n) + dy * c, Q = dy * (1 - n) - dx * c;
        const double cR = double(prismCosAngRange) * r.pitchS / r.range;
        const double sR = double(prismSinAngRange) * r.pitchS / r.range;
        const double U[2] = {cR * r.tiltS - double(r.sinA) * r.tiltC,
                             sR * r.tiltS + double(r.cosA) * r.tiltC};
        const double W[2] = {cR * r.tiltC + double(r.sinA) * r.tiltS,
                             sR * r.tiltC - double(r.cosA) * r.tiltS};
        const double X[2] = {double(prismCosAngRange) * r.pitchC, double(prismSinAngRange) * r.pitchC};
        const double* rows3[3] = {U, W, X};
        const double col1[3] = {double(r.pitchC) * r.tiltS, double(r.pitchC) * r.tiltC,
                                -double(r.pitchS) * r.range};
        for (int i = 0; i < 3; i++) {
            const double c0 = c * rows3[i][1] + n * rows3[i][0];
            const double c2 = n * rows3[i][1] - c * rows3[i][0];
            const double t =
                rows3[i][1] * Q + rows3[i][0] * P + c0 * origin[1] + c2 * origin[0] + col1[i] * origin[2];
            const double tol = 1e-4 * (1 + std::fabs(t));
            EXPECT_NEAR(m[i], c0, 2e-4) << r.ang << " row " << i;
            EXPECT_NEAR(m[4 + i], col1[i], 1e-6) << r.ang << " row " << i;
            EXPECT_NEAR(m[8 + i], c2, 2e-4) << r.ang << " row " << i;
            EXPECT_NEAR(m[12 + i], t, tol * 10) << r.ang << " row " << i;
        }
    }
}

// The matrix fills its three rows (12 floats); the bottom row (elements 3, 7, 11 and 15) is the caller's.
TEST_F(ModelDrawTest, SpriteMatrixLeavesTheBottomRowAlone) {
    const float origin[3] = {0.5f, -1.25f, 2.0f};
    float m[16];
    std::fill(m, m + 16, 7.0f);
    extension() = {};
    model_computeSpriteMatrix(&spr, origin, m, 1.6f);
    for (const int i : {3, 7, 11, 15})
        EXPECT_EQ(m[i], 7.0f) << i;
    for (const int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14})
        EXPECT_NE(m[i], 7.0f) << i;
}

// The HUD model's tsprite keeps the angle in Q16: a quarter of a unit turns it.
TEST_F(ModelDrawTest, HudMatrixKeepsQ16Angle) {
    const float origin[3] = {0, 0, 0};
    float plain[16], hud[16];
    viewAngle = 0;
    viewAngleQ16 = 32768; // half a unit
    spr.ang = 0;
    extension() = {};
    model_computeSpriteMatrix(&spr, origin, plain, 1.0f);
    const int32_t saved = r_maxspritesonscreen;
    r_maxspritesonscreen = MAXSPRITESONSCREEN;
    tspriteDrawOrder[MAXSPRITESONSCREEN] = &spr;
    model_computeSpriteMatrix(&spr, origin, hud, 1.0f);
    tspriteDrawOrder[MAXSPRITESONSCREEN] = nullptr;
    r_maxspritesonscreen = saved;
    const double a = 0.5 * 2 * M_PI / 2048;
    EXPECT_FLOAT_EQ(plain[0], 1.0f);
    EXPECT_NEAR(hud[0], std::cos(a), 1e-6);
    EXPECT_NEAR(hud[8], -std::sin(a), 1e-6);
}

// A model's axes are forward (x), left (y) and up (z): a sprite facing the way the view looks (east)
// shows the model's forward side away from the camera, its left side on the view's left and its top up.
// Eye x grows to the right, eye y upwards and eye z with depth. Mirroring the left side to the right
// would also turn the winding of its triangles over, so that culling kept the inner faces.
TEST_F(ModelDrawTest, ModelAxesAreForwardLeftAndUp) {
    cubeModel("cube.md3");
    spr.ang = 0;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    ASSERT_FALSE(rec.modelview.empty());
    const std::array<float, 16> m = rec.modelview.back();
    const std::vector<float>& v = rec.draws.at(0).vertices;
    ASSERT_GE(v.size(), 24u);
    // Corner i of the cube's first frame has x, y, z negative or positive by its bits 0, 1 and 2.
    double eye[8][3];
    for (int i = 0; i < 8; i++)
        for (int r = 0; r < 3; r++)
            eye[i][r] = m[r] * v[i * 3] + m[4 + r] * v[i * 3 + 1] + m[8 + r] * v[i * 3 + 2] + m[12 + r];
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_GT(eye[i | 1][2], eye[i & ~1][2]); // forward: deeper
        EXPECT_LT(eye[i | 2][0], eye[i & ~2][0]); // left: further left
        EXPECT_GT(eye[i | 4][1], eye[i & ~4][1]); // up: higher
    }
}

// Floor alignment swaps columns 1 and 2 (scaled); a mirror pass negates row 0; x-flip mirrors the model
// and turns the front face so culling still removes back faces.
TEST_F(ModelDrawTest, FlipsFloorAlignmentAndMirror) {
    cubeModel("cube.md3");
    ASSERT_EQ(prism_md3draw(&spr), 1);
    ASSERT_FALSE(rec.modelview.empty());
    const std::array<float, 16> base = rec.modelview.back();
    const std::vector<float> baseCorners = corners(rec.draws.at(0));
    // Seen in a plain pass the model's winding is clockwise.
    EXPECT_EQ(rec.frontFaces.back(), GLenum(GL_CW));

    fresh();
    drawCstat = 0x4;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    EXPECT_EQ(rec.frontFaces.back(), GLenum(GL_CCW));
    const std::vector<float> flipped = corners(rec.draws.at(0));
    ASSERT_EQ(flipped.size(), baseCorners.size());
    for (size_t i = 0; i < flipped.size(); i += 3) // the same triangles, eye x mirrored
        EXPECT_FLOAT_EQ(flipped[i], -baseCorners[i]) << i;

    fresh();
    drawCstat = 0x8; // y-flip alone turns the face too
    ASSERT_EQ(prism_md3draw(&spr), 1);
    EXPECT_EQ(rec.frontFaces.back(), GLenum(GL_CCW));
    fresh();
    drawCstat = 0xC;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    EXPECT_EQ(rec.frontFaces.back(), GLenum(GL_CW));

    fresh();
    drawCstat = 0;
    prismRecipHalfXSigned = -1.0f / 160.0f;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const std::array<float, 16> mirrored = rec.modelview.at(0);
    for (int c = 0; c < 4; c++) {
        EXPECT_FLOAT_EQ(mirrored[c * 4], -base[c * 4]) << c;
        EXPECT_FLOAT_EQ(mirrored[c * 4 + 1], base[c * 4 + 1]) << c;
    }
    EXPECT_EQ(rec.frontFaces.back(), GLenum(GL_CCW));
    // Only a negative factor is a mirror pass: at 0 the winding is the plain pass's.
    fresh();
    prismRecipHalfXSigned = 0.0f;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    EXPECT_EQ(rec.frontFaces.back(), GLenum(GL_CW));

    fresh();
    prismRecipHalfXSigned = 1.0f / 160.0f;
    drawCstat = 0x20;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const std::array<float, 16> floor = rec.modelview.at(0);
    for (int r = 0; r < 3; r++) {
        EXPECT_FLOAT_EQ(floor[4 + r], base[8 + r] * 16.0f) << r;
        EXPECT_FLOAT_EQ(floor[8 + r], base[4 + r] * (-1.0f / 16.0f)) << r;
    }
}

// A surface whose skin is missing is not drawn; the others are.
TEST_F(ModelDrawTest, MissingSkinSkipsOnlyItsSurface) {
    GenMd3 md3 = modeltest::namedCube();
    md3.surfaces.push_back(md3.surfaces[0]);
    const int32_t id = load("two.md3", genmd3_write(md3));
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
    ASSERT_EQ(gen_writeFile(dir + "/skin.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "missing.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 1, 0, 1.0f, 0, 0), 0);
    EXPECT_EQ(prism_md3draw(&spr), 1);
    EXPECT_EQ(rec.draws.size(), 1u);
    EXPECT_EQ(rec.draws[0].indices.size(), 36u);
}

// Immediate mode emits the same corners and coordinates as the vertex arrays, also after a 100 x 50 skin
// has rescaled the coordinates (the buffers made at the first draw hold the rescaled ones).
TEST_F(ModelDrawTest, ImmediateModeEqualsVertexArrays) {
    glInfo.features = GLFEATURE_BGRA; // 100 x 50 in a 128 x 64 texture
    const int32_t id = load("cube.md3", genmd3_write(modeltest::namedCube()));
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
    ASSERT_EQ(gen_writeFile(dir + "/wide.tga", tga(100, 50, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "wide.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    r_vertexarrays = 1;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    ASSERT_EQ(rec.draws.size(), 1u);
    const DrawCall arrays = rec.draws[0];
    md3model* model = model_findMd3(id);
    const auto& coords = rec.buffers[model->texCoordBuffers[0]];
    const auto* uv = reinterpret_cast<const float*>(coords.data());
    std::vector<float> arrayUv;
    for (uint16_t i : arrays.indices)
        arrayUv.insert(arrayUv.end(), {uv[i * 2], uv[i * 2 + 1]});

    fresh();
    r_vertexarrays = 0;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    r_vertexarrays = 1;
    ASSERT_EQ(rec.draws.size(), 1u);
    EXPECT_EQ(corners(rec.draws[0]), corners(arrays));
    EXPECT_EQ(rec.draws[0].texCoords, arrayUv);
    // Corner (1, 0) of the skin sits at 100/128 once rescaled.
    EXPECT_NE(std::find(arrayUv.begin(), arrayUv.end(), 0.78125f), arrayUv.end());
}

// A translucent skin: triangles far to near; an opaque one: last to first.
TEST_F(ModelDrawTest, TriangleOrder) {
    const int32_t id = cubeModel("cube.md3", 128);
    ASSERT_EQ(prism_md3draw(&spr), 1);
    md3model* model = model_findMd3(id);
    ASSERT_EQ(model->usesAlpha, 1);
    const std::array<float, 16> m = rec.modelview.at(0);
    const std::vector<float> c = corners(rec.draws.at(0));
    const auto nearest = [&](size_t t) {
        float best = INFINITY;
        for (int k = 0; k < 3; k++) {
            const float* p = &c[(t * 3 + k) * 3];
            float sq = 0;
            for (int r = 0; r < 3; r++) {
                const float e = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
                sq += e * e;
            }
            best = std::min(best, sq);
        }
        return best;
    };
    for (size_t t = 1; t < c.size() / 9; t++)
        EXPECT_GE(nearest(t - 1), nearest(t)) << t;
    EXPECT_NE(std::find(rec.enabled.begin(), rec.enabled.end(), GLenum(GL_BLEND)), rec.enabled.end());

    // Opaque: the file's triangles from the last to the first.
    model_freeAll();
    model_init();
    fresh();
    const int32_t opaque = cubeModel("solid.md3", 255);
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const Md3Surface& s = model_findMd3(opaque)->surfaces[0];
    const std::vector<uint16_t>& idx = rec.draws.at(0).indices;
    ASSERT_EQ(idx.size(), size_t(s.header.triangleCount) * 3);
    for (int32_t i = 0; i < s.header.triangleCount; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(idx[i * 3 + k], s.triangles[s.header.triangleCount - 1 - i].index[k]);
}

// Triangles of a translucent model at equal depths keep the file's order: a model whose vertices all lie
// on one point is emitted first triangle first.
TEST_F(ModelDrawTest, TrianglesOfEqualDepthKeepTheFileOrder) {
    GenMd3 flat = modeltest::namedCube();
    for (GenMd3Vertex& v : flat.surfaces[0].vertices)
        v.x = v.y = v.z = 0;
    const int32_t id = load("flat.md3", genmd3_write(flat));
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
    ASSERT_EQ(gen_writeFile(dir + "/skin.tga", tga(4, 4, 128)), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const md3model* model = model_findMd3(id);
    ASSERT_EQ(model->usesAlpha, 1);
    const Md3Surface& s = model->surfaces[0];
    const std::vector<uint16_t>& idx = rec.draws.at(0).indices;
    ASSERT_EQ(idx.size(), size_t(s.header.triangleCount) * 3);
    for (int32_t i = 0; i < s.header.triangleCount; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(idx[i * 3 + k], s.triangles[i].index[k]) << i;
}

// Extension alpha 0.5: alpha 0.5 and blending on, whatever the cstat.
TEST_F(ModelDrawTest, ExtensionAlpha) {
    cubeModel("cube.md3");
    extension() = {};
    extension().alpha = 0.5f;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    extension() = {};
    ASSERT_FALSE(rec.colours.empty());
    EXPECT_FLOAT_EQ(rec.colours.back()[3], 0.5f);
    EXPECT_NE(std::find(rec.enabled.begin(), rec.enabled.end(), GLenum(GL_BLEND)), rec.enabled.end());
    // Opaque without it: no blending asked for.
    fresh();
    ASSERT_EQ(prism_md3draw(&spr), 1);
    EXPECT_FLOAT_EQ(rec.colours.back()[3], 1.0f);
}

// A translucent model (cstat bit 1) takes its alpha and blend factors from the blend table entry of its
// blend number, the variant chosen by cstat bit 9, times what the extension record's alpha leaves; an
// opaque one ignores the table.
TEST_F(ModelDrawTest, TranslucentModelsUseTheBlendTable) {
    cubeModel("cube.md3");
    static std::vector<std::pair<GLenum, GLenum>> factors;
    gl.blendFunc = [](GLenum source, GLenum destination) { factors.push_back({source, destination}); };
    glBlendModes[3][0] = {0.4f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    glBlendModes[3][1] = {0.25f, GLBLEND_DST_COLOR, GLBLEND_ZERO, 0, 0};
    const struct {
        const char* what;
        uint16_t cstat;
        float extensionAlpha, alpha;
        GLenum source, destination;
        bool blending;
    } cases[] = {
        {"translucent", 0x2, 0.0f, 0.4f, GL_ONE, GL_ONE, true},
        {"translucent, second variant", 0x202, 0.0f, 0.25f, GL_DST_COLOR, GL_ZERO, true},
        {"translucent, half-transparent extension", 0x2, 0.5f, 0.2f, GL_ONE, GL_ONE, true},
        {"opaque with the variant bit", 0x200, 0.0f, 1.0f, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false},
        {"opaque", 0, 0.0f, 1.0f, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false},
        // Too little to lower the alpha, but above 0: blended all the same.
        {"opaque, faint extension alpha", 0, 1e-9f, 1.0f, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true},
    };
    spr.blend = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        extension() = {};
        extension().alpha = c.extensionAlpha;
        spr.cstat = c.cstat;
        fresh();
        factors.clear();
        glstate_resetCache();
        ASSERT_EQ(prism_md3draw(&spr), 1);
        ASSERT_FALSE(rec.colours.empty());
        EXPECT_FLOAT_EQ(rec.colours.back()[3], c.alpha);
        ASSERT_FALSE(factors.empty());
        EXPECT_EQ(factors.back(), std::make_pair(c.source, c.destination));
        EXPECT_EQ(std::find(rec.enabled.begin(), rec.enabled.end(), GLenum(GL_BLEND)) != rec.enabled.end(),
                  c.blending);
    }
    // A factor code past the table's end stands for GL_ONE.
    const GlBlendMode saved = glBlendModes[5][0];
    glBlendModes[5][0] = {1.0f, GLBLEND_FACTOR_COUNT, GLBLEND_ZERO, 0, 0};
    spr.blend = 5;
    spr.cstat = 0x2;
    extension() = {};
    fresh();
    factors.clear();
    glstate_resetCache();
    ASSERT_EQ(prism_md3draw(&spr), 1);
    ASSERT_FALSE(factors.empty());
    EXPECT_EQ(factors.back(), std::make_pair(GLenum(GL_ONE), GLenum(GL_ZERO)));
    EXPECT_NE(std::find(rec.enabled.begin(), rec.enabled.end(), GLenum(GL_BLEND)), rec.enabled.end())
        << "translucent with a table alpha of 1";
    glBlendModes[5][0] = saved;
    extension() = {};
    spr.cstat = 0;
    spr.blend = 0;
}

// A model larger than the ring was made for: the ring is made again, nothing is written past a buffer.
TEST_F(ModelDrawTest, RingGrowsWithLaterModels) {
    cubeModel("cube.md3");
    r_vbocount = 2;
    static int streamBuffers;
    streamBuffers = 0;
    const auto bufferData = gl.bufferData;
    gl.bufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        if (usage == GL_STREAM_DRAW) streamBuffers++;
        auto& b = rec.buffers[rec.bound[target]];
        b.assign(size_t(size), 0);
        if (data) memcpy(b.data(), data, size_t(size));
    };
    ASSERT_EQ(prism_md3draw(&spr), 1);
    EXPECT_EQ(streamBuffers, 4); // an index and a vertex buffer for each of the two places
    gl.bufferData = bufferData;
    // A second model with a surface of 200 vertices and 100 triangles on another tile.
    GenMd3 big = modeltest::namedCube();
    GenMd3Surface& s = big.surfaces[0];
    const size_t perFrame = 200;
    s.texCoords.assign(perFrame, {0.5f, 0.5f});
    std::vector<GenMd3Vertex> vertices;
    for (int f = 0; f < s.frameCount; f++)
        for (size_t i = 0; i < perFrame; i++)
            vertices.push_back({int16_t(i), int16_t(f), 64, 0, 0});
    s.vertices = vertices;
    s.triangles.clear();
    for (uint32_t t = 0; t < 100; t++)
        s.triangles.push_back({t, t + 1, t + 2});
    const int32_t id = load("big.md3", genmd3_write(big));
    ASSERT_GE(id, 0);
    ASSERT_GE(model_defineFrame(id, "idle", TILE + 1, 0, 0, 0.0f), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    tsprite other = spr;
    other.picnum = TILE + 1;
    tiles_setSize(TILE + 1, 32, 32);
    fresh();
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(prism_md3draw(&other), 1);
    r_vbocount = 64;
    EXPECT_FALSE(rec.overflow);
    // Successive surfaces take turns in the ring's two buffers.
    ASSERT_EQ(rec.mappedVertexBuffers.size(), 3u);
    for (size_t i = 1; i < rec.mappedVertexBuffers.size(); i++)
        EXPECT_NE(rec.mappedVertexBuffers[i], rec.mappedVertexBuffers[i - 1]) << i;
    EXPECT_EQ(rec.mappedVertexBuffers[0], rec.mappedVertexBuffers[2]);
    EXPECT_EQ(modelDrawState.ringVertices, 200);
    EXPECT_EQ(modelDrawState.ringCount, 2);
}

// The ring is made again when a later model has more vertices, or more triangles, than it was made for:
// either alone is enough.
TEST_F(ModelDrawTest, RingGrowsForMoreVerticesOrMoreTrianglesAlone) {
    cubeModel("cube.md3");
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const int32_t cubeTriangles = modelDrawState.ringTriangles;
    const struct {
        const char* file;
        size_t vertices;
        uint32_t triangles;
    } models[] = {{"wide.md3", 200, uint32_t(cubeTriangles)}, {"dense.md3", 150, 100}};
    int tile = TILE + 1;
    for (const auto& m : models) {
        SCOPED_TRACE(m.file);
        GenMd3 shape = modeltest::namedCube();
        GenMd3Surface& surface = shape.surfaces[0];
        surface.texCoords.assign(m.vertices, {0.5f, 0.5f});
        std::vector<GenMd3Vertex> vertices;
        for (int f = 0; f < surface.frameCount; f++)
            for (size_t i = 0; i < m.vertices; i++)
                vertices.push_back({int16_t(i), int16_t(f), 64, 0, 0});
        surface.vertices = vertices;
        surface.triangles.clear();
        for (uint32_t t = 0; t < m.triangles; t++)
            surface.triangles.push_back({t % 100, t % 100 + 1, t % 100 + 2});
        const int32_t id = load(m.file, genmd3_write(shape));
        ASSERT_GE(id, 0);
        ASSERT_GE(model_defineFrame(id, "idle", tile, 0, 0, 0.0f), 0);
        ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
        tiles_setSize(tile, 32, 32);
        tsprite other = spr;
        other.picnum = int16_t(tile++);
        fresh();
        rec.overflow = false;
        ASSERT_EQ(prism_md3draw(&other), 1);
        EXPECT_FALSE(rec.overflow) << "a ring buffer was too small";
        EXPECT_EQ(modelDrawState.ringVertices, 200);
        EXPECT_EQ(modelDrawState.ringTriangles, std::max<int32_t>(cubeTriangles, int32_t(m.triangles)));
    }
}

// A DEF scale of 0 draws nothing.
TEST_F(ModelDrawTest, ZeroScaleDrawsNothing) {
    const int32_t id = cubeModel("cube.md3");
    ASSERT_EQ(model_setParameters(id, 0, 0, 0.0f, 0.0f, 0.0f), 0);
    extension() = {};
    extension().pitch = 100;
    EXPECT_EQ(prism_md3draw(&spr), 0);
    extension() = {};
    EXPECT_TRUE(rec.draws.empty());
}

// Pitch and roll turn the model about the pivot: a pivot at the model's origin keeps distances to it.
TEST_F(ModelDrawTest, PitchAndRollKeepDistances) {
    cubeModel("cube.md3");
    extension() = {};
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const std::vector<float> still = corners(rec.draws.at(0));
    // Every cube corner of frame 0 is (+-64, +-64, +-64): the still corners give each axis' factor.
    const float factor[3] = {std::fabs(still[0]) / 64.0f, std::fabs(still[1]) / 64.0f,
                             std::fabs(still[2]) / 64.0f};
    // Both together, and each alone, turn the model.
    for (const auto& turn : {std::array<int16_t, 2>{256, 128}, {256, 0}, {0, 128}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << turn[0] << " roll " << turn[1]);
        fresh();
        extension().pitch = turn[0];
        extension().roll = turn[1];
        ASSERT_EQ(prism_md3draw(&spr), 1);
        extension() = {};
        const std::vector<float> turned = corners(rec.draws.at(0));
        ASSERT_EQ(turned.size(), still.size());
        bool moved = false;
        for (size_t i = 0; i < still.size(); i += 3) {
            double length = 0;
            for (int a = 0; a < 3; a++) {
                const double model = turned[i + a] / factor[a];
                length += model * model;
                moved = moved || std::fabs(turned[i + a] - still[i + a]) > 1e-3f * factor[a];
            }
            EXPECT_NEAR(std::sqrt(length), 64.0 * std::sqrt(3.0), 0.05) << i;
        }
        EXPECT_TRUE(moved);
    }
}

// A turned model whose pivot lies at infinity on one axis (a size of 0 there, or a scale so small that an
// offset overflows) has its pivot dropped as a whole and is drawn about its origin, every corner a number.
// A repeat of 0 in the colour pass loses the height pivot alone, a repeat of 0 in the depth pass (no
// height pivot) the two others; a tiny scale with a forward offset alone loses just that one.
TEST_F(ModelDrawTest, PivotAtInfinityIsDropped) {
    const int32_t id = cubeModel("cube.md3");
    const struct {
        uint8_t xrepeat, yrepeat, flags;
        float scale;
        int32_t pivot[3];
    } rows[] = {{64, 0, 0, 1.0f, {300, -200, 100}},
                {0, 64, 1, 1.0f, {300, -200, 100}},
                {64, 64, 0, 1e-37f, {100000, 0, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.xrepeat) << " " << int(row.yrepeat) << " "
                                        << int(row.flags) << " " << row.scale);
        ASSERT_EQ(model_setParameters(id, 0, 0, row.scale, 0.0f, 0.0f), 0);
        fresh();
        extension() = {};
        extension().pitch = 256;
        extension().roll = 128;
        extension().pivotOffsetX = row.pivot[0];
        extension().pivotOffsetY = row.pivot[1];
        extension().pivotOffsetZ = row.pivot[2];
        tsprite flat = spr;
        flat.xrepeat = row.xrepeat;
        flat.yrepeat = row.yrepeat;
        flat.clipdist = row.flags;
        const int drawn = prism_md3draw(&flat);
        extension() = {};
        ASSERT_EQ(drawn, 1);
        const std::vector<float> c = corners(rec.draws.at(0));
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(std::count_if(c.begin(), c.end(), [](float v) { return !std::isfinite(v); }), 0);
    }
}

// The glow map is drawn only while r_glowmapping is on and the tsprite's render flag 0x20 is clear.
TEST_F(ModelDrawTest, GlowMapByCvarAndRenderFlag) {
    const int32_t id = cubeModel("cube.md3");
    ASSERT_EQ(gen_writeFile(dir + "/glow.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "glow.tga", SKIN_PAL_GLOW, 0, 0, 0, 1.0f, 0, 0), 0);
    const uint32_t glow = model_loadSkinTexture(model_findMd3(id), 0, SKIN_PAL_GLOW, 0);
    ASSERT_NE(glow, 0u);
    static std::vector<GLuint> bound;
    gl.bindTexture = [](GLenum, GLuint name) { bound.push_back(name); };
    const int saved = r_glowmapping;
    const struct {
        int cvar;
        uint8_t flags;
        bool drawn;
    } rows[] = {{1, 0, true}, {0, 0, false}, {1, 0x20, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cvar << " " << int(row.flags));
        r_glowmapping = row.cvar;
        spr.clipdist = row.flags;
        bound.clear();
        glstate_resetCache();
        ASSERT_EQ(prism_md3draw(&spr), 1);
        EXPECT_EQ(std::count(bound.begin(), bound.end(), glow) > 0, row.drawn);
    }
    r_glowmapping = saved;
    spr.clipdist = 0;
}

// Without a model for the tile, or with a tile entry that has none, nothing is drawn.
TEST_F(ModelDrawTest, TileWithoutModel) {
    EXPECT_EQ(prism_md3draw(&spr), 0);
    EXPECT_EQ(model_tileHasModel(TILE, 0), 0);
    cubeModel("cube.md3");
    EXPECT_EQ(model_tileHasModel(TILE, 0), 1);
    // The masked pass's sorting asks Prism, which asks the model layer.
    prismSortHooks.tileHasModel = model_tileHasModel;
    EXPECT_EQ(prism_spriteDrawnAsModel(&spr), 1);
    spriteExtension[7].flags = SPREXT_NOMODEL;
    tsprite owned = spr;
    owned.owner = 7;
    EXPECT_EQ(prism_spriteDrawnAsModel(&owned), 0);
    spriteExtension[7].flags = 0;
    r_models = 0;
    EXPECT_EQ(model_tileHasModel(TILE, 0), 0);
    EXPECT_EQ(prism_spriteDrawnAsModel(&spr), 0);
    r_models = 1;
    prismSortHooks.tileHasModel = nullptr;
}

// Render flag 0x01 (the depth pass) feeds texture unit 0 only and emits the file's triangles from the
// last to the first; the colour pass feeds units 0 to 4. Both with vertex arrays and in immediate mode.
TEST_F(ModelDrawTest, TextureUnitsAndOrderOfTheDepthAndColourPasses) {
    const int32_t id = cubeModel("cube.md3", 128); // a translucent skin: the colour pass sorts
    static std::vector<GLenum> pointed;            // units whose coordinate array was set up
    static GLenum active = GL_TEXTURE0;
    static std::map<GLenum, int> immediate; // immediate-mode coordinates per unit
    // A first draw makes the model's coordinate buffer; only arrays pointed into it count.
    ASSERT_EQ(prism_md3draw(&spr), 1);
    static GLuint coordinates = 0;
    coordinates = model_findMd3(id)->texCoordBuffers[0];
    gl.clientActiveTexture = [](GLenum unit) { active = unit; };
    gl.texCoordPointer = [](GLint, GLenum, GLsizei, const void*) {
        if (rec.bound[GL_ARRAY_BUFFER] == coordinates) pointed.push_back(active);
    };
    gl.multiTexCoord2f = [](GLenum unit, GLfloat, GLfloat) { immediate[unit]++; };
    const Md3Surface& s = model_findMd3(id)->surfaces[0];
    const int32_t n = s.header.triangleCount;
    for (const int arrays : {1, 0}) {
        for (const uint8_t flags : {uint8_t(1), uint8_t(0)}) {
            SCOPED_TRACE(testing::Message() << "arrays " << arrays << " render flags " << int(flags));
            r_vertexarrays = arrays;
            spr.clipdist = flags;
            pointed.clear();
            immediate.clear();
            fresh();
            ASSERT_EQ(prism_md3draw(&spr), 1);
            ASSERT_EQ(rec.draws.size(), 1u);
            const int lastUnit = flags ? 0 : 4;
            std::vector<GLenum> expected;
            for (int unit = 0; arrays && unit <= lastUnit; unit++)
                expected.push_back(GLenum(GL_TEXTURE0 + unit));
            EXPECT_EQ(pointed, expected);
            for (int unit = 0; unit <= 4; unit++)
                EXPECT_EQ(immediate[GLenum(GL_TEXTURE0 + unit)], !arrays && unit <= lastUnit ? 3 * n : 0)
                    << "unit " << unit;
            if (flags && arrays) {
                const std::vector<uint16_t>& idx = rec.draws[0].indices;
                ASSERT_EQ(idx.size(), size_t(n) * 3);
                for (int32_t i = 0; i < n; i++)
                    for (int k = 0; k < 3; k++)
                        EXPECT_EQ(idx[i * 3 + k], s.triangles[n - 1 - i].index[k]) << "triangle " << i;
            }
        }
    }
    r_vertexarrays = 1;
    spr.clipdist = 0;
}

// A model file with no surfaces has nothing to draw: the drawer says so.
TEST_F(ModelDrawTest, AModelWithoutSurfacesIsNotDrawn) {
    GenMd3 md3 = modeltest::namedCube();
    md3.surfaces.clear();
    const int32_t id = load("empty.md3", genmd3_write(md3));
    ASSERT_GE(id, 0);
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
    EXPECT_EQ(prism_md3draw(&spr), 0);
    EXPECT_TRUE(rec.draws.empty());
}

// A tsprite with no owner sprite (owner -1) looks its model up under its own palette: palette 5 has a
// model of two surfaces, palette 0 one of one.
TEST_F(ModelDrawTest, AnOwnerlessTspriteUsesItsOwnPalette) {
    ASSERT_NO_FATAL_FAILURE(cubeAndTwoSurfaceModels());
    spr.owner = -1;
    for (const uint8_t palette : {uint8_t(5), uint8_t(0)}) {
        SCOPED_TRACE(int(palette));
        spr.pal = palette;
        fresh();
        ASSERT_EQ(prism_md3draw(&spr), 1);
        EXPECT_EQ(rec.draws.size(), palette == 5 ? 2u : 1u);
    }
    spr.pal = 0;
}

// A tsprite with an owner sprite looks its model up under the owner's palette, from sprite 0 to the last
// sprite; an owner number past the sprites has no owner sprite, and the tsprite's own palette serves.
// Palette 5 has a model of two surfaces, palette 0 one of one.
TEST_F(ModelDrawTest, OwnersLookTheModelUpUnderTheOwnerSpritesPalette) {
    ASSERT_NO_FATAL_FAILURE(cubeAndTwoSurfaceModels());
    // The sprites with one more record behind them, so that an owner just past the last sprite could be
    // read by mistake.
    std::vector<sprite> wider(sprites, sprites + MAXSPRITES);
    wider.push_back(sprite{});
    sprite* const saved = sprites;
    sprites = wider.data();
    const struct {
        int16_t owner;
        uint8_t ownerPalette, ownPalette;
        size_t draws;
    } cases[] = {
        {0, 5, 0, 2},          {0, 0, 5, 1},          {MAXSPRITES - 1, 5, 0, 2}, {MAXSPRITES - 1, 0, 5, 1},
        {MAXSPRITES, 5, 0, 1}, {MAXSPRITES, 0, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "owner " << c.owner << ", owner palette " << int(c.ownerPalette));
        wider[size_t(c.owner)].pal = c.ownerPalette;
        wider[size_t(c.owner)].picnum = TILE;
        tsprite t = spr;
        t.owner = c.owner;
        t.pal = c.ownPalette;
        fresh();
        EXPECT_EQ(prism_md3draw(&t), 1);
        EXPECT_EQ(rec.draws.size(), c.draws);
        wider[size_t(c.owner)] = {};
    }
    sprites = saved;
}

// A translucent skin tests alpha against the tile's alpha cut; a tile number outside the tiles takes
// tile 0's.
TEST_F(ModelDrawTest, AlphaCutOfTheDrawnTile) {
    cubeModel("cube.md3", 128);
    static std::vector<float> references;
    gl.alphaFunc = [](GLenum, GLclampf reference) { references.push_back(reference); };
    tileAlphaCut[0] = 51;
    tileAlphaCut[TILE] = 102;
    const struct {
        int32_t tile;
        float reference;
    } rows[] = {{TILE, 0.4f}, {MAXTILES, 0.2f}, {-1, 0.2f}, {0, 0.2f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tile);
        drawPicnum = row.tile;
        references.clear();
        glstate_resetCache();
        ASSERT_EQ(prism_md3draw(&spr), 1);
        ASSERT_EQ(references.size(), 1u);
        EXPECT_FLOAT_EQ(references[0], row.reference);
    }
    tileAlphaCut[0] = tileAlphaCut[TILE] = 0;
    drawPicnum = TILE;
}

// A model of one frame keeps whatever frame numbers it was left with (the animation does not touch them):
// the draw brings them back to its only frame and draws it.
TEST_F(ModelDrawTest, FrameNumbersOutOfRangeDrawTheOnlyFrame) {
    const int32_t id = load("single.md3", genmd3_write(genmd3_cube({"idle"})));
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
    ASSERT_EQ(gen_writeFile(dir + "/skin.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const std::vector<float> still = corners(rec.draws.at(0));
    md3model* model = model_findMd3(id);
    for (const auto& frames : {std::array<int32_t, 2>{5, 7}, {-3, 1}, {1, -1}}) {
        SCOPED_TRACE(testing::Message() << frames[0] << " " << frames[1]);
        model->currentFrame = frames[0];
        model->nextFrame = frames[1];
        fresh();
        ASSERT_EQ(prism_md3draw(&spr), 1);
        EXPECT_EQ(model->currentFrame, 0);
        EXPECT_EQ(model->nextFrame, 0);
        EXPECT_EQ(corners(rec.draws.at(0)), still);
    }
}

// The skins are loaded for the model's own surfaces only: a translucent skin named for a surface the model
// does not have leaves the model opaque (no blending, triangles in the file's reverse order).
TEST_F(ModelDrawTest, ASkinForASurfaceTheModelLacksIsNotLoaded) {
    const int32_t id = cubeModel("cube.md3", 255);
    ASSERT_EQ(gen_writeFile(dir + "/glass.tga", tga(4, 4, 100)), 0);
    ASSERT_EQ(model_defineSkin(id, "glass.tga", 0, 0, 1, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(prism_md3draw(&spr), 1);
    EXPECT_EQ(model_findMd3(id)->usesAlpha, 0);
    EXPECT_EQ(std::find(rec.enabled.begin(), rec.enabled.end(), GLenum(GL_BLEND)), rec.enabled.end());
    const Md3Surface& s = model_findMd3(id)->surfaces[0];
    const std::vector<uint16_t>& idx = rec.draws.at(0).indices;
    ASSERT_EQ(idx.size(), size_t(s.header.triangleCount) * 3);
    EXPECT_EQ(idx[0], s.triangles[s.header.triangleCount - 1].index[0]);
}

// A y-flipped sprite moves by its y offset the other way when its owner sprite is wall or floor aligned:
// the aligned owner with offset +10 stands where a face sprite with offset -10 stands. A tsprite without
// an owner sprite, or whose owner lies past the sprites, counts as a face sprite.
TEST_F(ModelDrawTest, YFlippedModelsMoveByTheOffsetAsTheirOwnerIsAligned) {
    cubeModel("cube.md3");
    for (int i : {0, 4}) {
        sprites[i] = {};
        spriteExtension[i] = {};
    }
    sprites[0].cstat = 0x10;
    spriteExtension[MAXSPRITES + 100] = {};
    extension() = {};
    drawCstat = 0x8;
    const auto matrix = [&](int16_t owner, int8_t yoffset) {
        tsprite t = spr;
        t.owner = owner;
        t.yoffset = yoffset;
        fresh();
        EXPECT_EQ(prism_md3draw(&t), 1);
        return rec.modelview.empty() ? std::array<float, 16>{} : rec.modelview.back();
    };
    const std::array<float, 16> face = matrix(-1, -10);
    EXPECT_EQ(matrix(int16_t(MAXSPRITES + 100), -10), face);
    // The sprites with one more, aligned, record behind them: an owner just past the last sprite is none.
    std::vector<sprite> wider(sprites, sprites + MAXSPRITES);
    wider.push_back(sprites[0]);
    sprite* const saved = sprites;
    sprites = wider.data();
    spriteExtension[MAXSPRITES] = {};
    const std::array<float, 16> justPast = matrix(int16_t(MAXSPRITES), -10);
    sprites = saved;
    EXPECT_EQ(justPast, face);
    EXPECT_EQ(matrix(0, 10), face);
    EXPECT_NE(matrix(4, 10), face);
    EXPECT_EQ(matrix(4, -10), face);
    drawCstat = 0;
    sprites[0] = {};
}

// The sampler of a surface follows the forced-filtering flag of the skin map that serves it: the exact
// map, or for palettes up to 251 a fallback of rank 1 or better. A request for skin 1 under palette 251
// finds the palette-0 skin 0 of the other surface only at rank 0: that surface's texture comes from it,
// but its sampler is the plain one.
TEST_F(ModelDrawTest, SamplerFollowsTheServingSkinMap) {
    GenMd3 md3 = modeltest::namedCube();
    md3.surfaces.push_back(md3.surfaces[0]);
    const int32_t id = load("two.md3", genmd3_write(md3));
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 1, 0, 0.0f), 0);
    ASSERT_EQ(gen_writeFile(dir + "/skin.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 2, 1.0f, 0, 0), 0); // forced filtering
    static std::vector<GLuint> bound;
    gl.bindSampler = [](GLuint unit, GLuint sampler) {
        if (unit == 0 && sampler != 0) bound.push_back(sampler);
    };
    glInfo.features |= GLFEATURE_SAMPLER_OBJECTS;
    const int32_t savedSamplers = r_usesamplerobjects;
    r_usesamplerobjects = 1;
    for (int i = 1; i < GLSTATE_SAMPLERS; i++)
        glSamplers[i] = GLuint(100 + i);
    const GLuint forced = glSamplers[glstate_samplerIndexForKey(66)];
    const GLuint plain = glSamplers[glstate_samplerIndexForKey(2)];
    ASSERT_NE(forced, plain);
    const struct {
        uint8_t palette;
        std::vector<GLuint> samplers; // as bound, surface by surface (an unchanged one is not bound again)
    } rows[] = {
        {0, {forced}},          // surface 1: rank 1 (palette 0, skin 0)
        {251, {forced, plain}}, // surface 1: rank 0
        {250, {forced, plain}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.palette));
        drawPal = row.palette;
        glstate_resetCache();
        bound.clear();
        fresh();
        ASSERT_EQ(prism_md3draw(&spr), 1);
        EXPECT_EQ(rec.draws.size(), 2u);
        EXPECT_EQ(bound, row.samplers);
    }
    drawPal = 0;
    r_usesamplerobjects = savedSamplers;
}

// While the Prism program is current the draw sets the clamp to none, the palette off and the texture
// rectangle to the whole texture, switches to the extended program for a detail map, and puts the clamp,
// the palette and the detail switch back afterwards.
TEST_F(ModelDrawTest, PrismProgramUniformsDuringAndAfterTheDraw) {
    const int32_t id = cubeModel("cube.md3");
    ASSERT_EQ(gen_writeFile(dir + "/detail.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "detail.tga", SKIN_PAL_DETAIL, 0, 0, 0, 2.0f, 0, 0), 0);
    gl.useProgram = [](GLuint) {};
    gl.getUniformLocation = [](GLuint, const GLchar*) -> GLint { return 1; };
    gl.uniform1f = [](GLint, GLfloat) {};
    gl.uniform2f = [](GLint, GLfloat, GLfloat) {};
    gl.uniform4f = [](GLint, GLfloat, GLfloat, GLfloat, GLfloat) {};
    gl.uniformMatrix4fv = [](GLint, GLsizei, GLboolean, const GLfloat*) {};
    struct Seen {
        uint32_t program;
        float clamp[2], usePalette, detail, posSize[4];
    };
    static std::vector<Seen> seen;
    seen.clear();
    gl.drawElements = [](GLenum, GLsizei, GLenum, const void*) {
        const auto& v = prismProgram.values;
        seen.push_back({prismProgram.currentProgram,
                        {v[PRISM_U_CLAMP][0], v[PRISM_U_CLAMP][1]},
                        v[PRISM_U_USE_PALETTE][0],
                        v[PRISM_U_USE_DETAIL][0],
                        {v[PRISM_U_TEXTURE_POS_SIZE][0], v[PRISM_U_TEXTURE_POS_SIZE][1],
                         v[PRISM_U_TEXTURE_POS_SIZE][2], v[PRISM_U_TEXTURE_POS_SIZE][3]}});
    };
    const PrismProgramState saved = prismProgram;
    const int32_t savedMode = currentRendmode;
    const int32_t savedDetail = r_detailmapping;
    r_detailmapping = 1;
    currentRendmode = 3;
    prismProgram.basicProgram = 7;
    prismProgram.extendedProgram = 8;
    prism_setCurrentShaderProgram(7);
    prism_setUniformClamp(3);
    prism_setUniformUsePalette(1);
    const float tile[4] = {0.25f, 0.5f, 0.125f, 0.0625f};
    prism_setUniformTexturePosSize(tile);
    const int drawn = prism_md3draw(&spr);
    const float clampAfter[2] = {prismProgram.values[PRISM_U_CLAMP][0],
                                 prismProgram.values[PRISM_U_CLAMP][1]};
    const float paletteAfter = prismProgram.values[PRISM_U_USE_PALETTE][0];
    const float detailAfter = prismProgram.values[PRISM_U_USE_DETAIL][0];
    // Turned on before the draw, the detail switch stays on after it.
    prism_setUniformDetailMapping(1);
    const int drawnAgain = prism_md3draw(&spr);
    const float detailKept = prismProgram.values[PRISM_U_USE_DETAIL][0];
    prismProgram = saved;
    currentRendmode = savedMode;
    r_detailmapping = savedDetail;
    ASSERT_EQ(drawn, 1);
    ASSERT_EQ(drawnAgain, 1);
    EXPECT_EQ(detailKept, 1.0f);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].program, 8u);
    EXPECT_EQ(seen[0].clamp[0], 0.0f);
    EXPECT_EQ(seen[0].clamp[1], 0.0f);
    EXPECT_EQ(seen[0].usePalette, 0.0f);
    EXPECT_EQ(seen[0].detail, 1.0f);
    EXPECT_EQ(std::vector<float>(seen[0].posSize, seen[0].posSize + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(clampAfter[0], 1.0f);
    EXPECT_EQ(clampAfter[1], 1.0f);
    EXPECT_EQ(paletteAfter, 1.0f);
    EXPECT_EQ(detailAfter, 0.0f);
}

} // namespace

namespace {

class HudModelTest : public ModelDrawTest {
protected:
    void SetUp() override {
        ModelDrawTest::SetUp();
        savedX = xdim, savedY = ydim;
        xdim = 640, ydim = 400;
        xdimFloat = 640, ydimFloat = 400;
        currentRendmode = 3;
        model = cubeModel("cube.md3");
        spriteExtension[SPRITE_SIDE_RECORDS - 1] = {};
    }
    void TearDown() override {
        xdim = savedX, ydim = savedY;
        currentRendmode = 0;
        ModelDrawTest::TearDown();
    }
    int hud(int32_t sx, int32_t sy, int32_t dastat, uint8_t alpha = 0, int32_t uniqid = 1000) {
        return model_drawHudModel(sx, sy, 65536, 0, TILE, 0, 0, dastat, alpha, 0, uniqid);
    }
    int32_t model = -1;
    int32_t savedX = 0, savedY = 0;
};

// A placement draws the model; uniqid 1000 (owner 17384) writes the last extension record.
TEST_F(HudModelTest, PlacementDrawsTheModelAndCapsTheOwnerRecord) {
    EXPECT_EQ(hud(0, 0, 0), 0); // no placement yet: the screen path
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, -1, 0.0f, 0.0f, 1.0f), 0);
    const SpriteExtension before = spriteExtension[16638];
    EXPECT_EQ(hud(320 << 16, 200 << 16, 0, 51), 1);
    EXPECT_EQ(rec.draws.size(), 1u);
    EXPECT_FLOAT_EQ(spriteExtension[SPRITE_SIDE_RECORDS - 1].alpha, 0.2f);
    EXPECT_EQ(memcmp(&before, &spriteExtension[16638], sizeof before), 0);
    EXPECT_EQ(tspriteDrawOrder[MAXSPRITESONSCREEN], nullptr); // the slot is cleared again
    // The drawing globals are back.
    EXPECT_EQ(drawPicnum, TILE);
    EXPECT_FLOAT_EQ(viewRangeFloat, 65536.0f);
    EXPECT_FLOAT_EQ(prismCosTilt, 1.0f);
    // r_models off: the screen path.
    r_models = 0;
    EXPECT_EQ(hud(0, 0, 0), 0);
    r_models = 1;
}

// Render mode 4: the tsprite goes to the lit renderer with its position as floats in front of the
// camera, the placement's field of view around the draw and the roll and scale in the extension record.
struct LitHudCall {
    int slot;
    float x, y, z;
    int16_t roll;
    int32_t pivotZ;
    uint8_t repeat;
};
std::vector<LitHudCall> litCalls;
std::vector<int> litProjections;

TEST_F(HudModelTest, RenderModeFourHandsTheSpriteToTheLitRenderer) {
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, 300, 0.0f, 0.0f, 1.0f), 0);
    litCalls.clear();
    litProjections.clear();
    lusterCalls.setProjection = [](int fov) { litProjections.push_back(fov); };
    lusterCalls.renderSprite = [](int slot) {
        const tsprite* t = tspriteDrawOrder[slot];
        ASSERT_NE(t, nullptr);
        LitHudCall c{slot, 0, 0, 0, 0, 0, t->xrepeat};
        memcpy(&c.x, &t->x, 4);
        memcpy(&c.y, &t->y, 4);
        memcpy(&c.z, &t->z, 4);
        const SpriteExtension& e = spriteExtension[SPRITE_SIDE_RECORDS - 1];
        c.roll = e.roll;
        c.pivotZ = e.pivotOffsetZ;
        litCalls.push_back(c);
    };
    viewPosXF = 1000.5f, viewPosYF = -2000.25f, viewPosZF = -8192.0f;
    currentRendmode = 4;
    // At the screen's centre the offsets are the placement's alone: 1 ahead (x at angle 0) x 2560.
    EXPECT_EQ(model_drawHudModel(320 << 16, 200 << 16, 70000, 100, TILE, 0, 0, 0, 0, 0, 1000), 1);
    currentRendmode = 3;
    lusterCalls.setProjection = nullptr;
    lusterCalls.renderSprite = nullptr;
    ASSERT_EQ(litCalls.size(), 1u);
    EXPECT_TRUE(rec.draws.empty()); // Prism drew nothing
    EXPECT_EQ(litCalls[0].slot, std::clamp<int32_t>(r_maxspritesonscreen, 0, MAXSPRITESONSCREEN));
    EXPECT_FLOAT_EQ(litCalls[0].x, 1000.5f + 2560.0f);
    EXPECT_FLOAT_EQ(litCalls[0].y, -2000.25f);
    EXPECT_FLOAT_EQ(litCalls[0].z, -8192.0f);
    EXPECT_EQ(litCalls[0].repeat, 5);
    EXPECT_EQ(litCalls[0].roll, 100);
    EXPECT_EQ(litCalls[0].pivotZ, 70000);
    EXPECT_EQ(litProjections, (std::vector<int>{300, 512}));
    EXPECT_EQ(spriteExtension[SPRITE_SIDE_RECORDS - 1].roll, 0);
    EXPECT_EQ(spriteExtension[SPRITE_SIDE_RECORDS - 1].pivotOffsetZ, 0);
}

// A hidden placement, or a flip without one, takes the call and draws nothing.
TEST_F(HudModelTest, HiddenDrawsNothing) {
    ASSERT_EQ(model_defineHud(model, TILE, 0, 1, -1, 0.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(hud(0, 0, 0), 1);
    EXPECT_TRUE(rec.draws.empty());
    EXPECT_EQ(hud(0, 0, 0x4), 0); // no flipped placement: the screen path
}

// 0x2 at (160, 100) of the 320 x 200 space and pixels at the screen's centre place the model alike.
TEST_F(HudModelTest, ScreenCentreInBothUnits) {
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, -1, 0.25f, -0.5f, 1.0f), 0);
    ASSERT_EQ(hud(160 << 16, 100 << 16, 0x2), 1);
    const std::array<float, 16> scaled = rec.modelview.at(0);
    fresh();
    ASSERT_EQ(hud(320 << 16, 200 << 16, 0), 1);
    const std::array<float, 16> pixels = rec.modelview.at(0);
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(scaled[i], pixels[i]) << i;
    // Elsewhere on the screen the model moves.
    fresh();
    ASSERT_EQ(hud(100 << 16, 200 << 16, 0), 1);
    EXPECT_NE(rec.modelview.at(0), pixels);
}

} // namespace

namespace {

// Brightness from the shade and the model's shade offset, the palette's tint, the tint-effect palettes
// and the no-tint flag, and palette 255's tint over all.
TEST_F(ModelDrawTest, ColourFromShadeAndTints) {
    const int32_t id = cubeModel("cube.md3");
    hightile_setTint(3, 128, 255, 64, 0, 0, 0, 0);
    hightile_setTint(4, 128, 255, 64, 0, 0, 0, 0x4);
    const struct {
        int shade, palette, modelFlags, shadeOffset;
        uint8_t global[3]; // palette 255's tint
        float r, g, b;
    } rows[] = {
        {8, 0, 0, 0, {255, 255, 255}, 0.75f, 0.75f, 0.75f},
        {8, 3, 0, 0, {255, 255, 255}, 0.75f * 128 / 255, 0.75f, 0.75f * 64 / 255},
        {8, 4, 0, 0, {255, 255, 255}, 0.75f, 0.75f, 0.75f}, // colourised by the skin texture
        {8, 3, 1, 0, {255, 255, 255}, 0.75f, 0.75f, 0.75f}, // drawn without the palette's tint
        {8, 0, 0, 8, {255, 255, 255}, 0.5f, 0.5f, 0.5f},    // the model's shade offset
        {-5, 0, 0, 0, {255, 255, 255}, 1.0f, 1.0f, 1.0f},   // at least shade 0
        {40, 0, 0, 0, {255, 255, 255}, 0.0f, 0.0f, 0.0f},   // beyond the last shade
        // Palette 255's tint over all, as soon as any of its channels is below 255.
        {0, 0, 0, 0, {255, 128, 255}, 1.0f, 128.0f / 255, 1.0f},
        {0, 0, 0, 0, {64, 255, 255}, 64.0f / 255, 1.0f, 1.0f},
        {0, 0, 0, 0, {255, 255, 32}, 1.0f, 1.0f, 32.0f / 255},
    };
    for (const auto& row : rows) {
        fresh();
        drawShade = row.shade;
        drawPal = row.palette;
        ASSERT_EQ(model_setParameters(id, row.shadeOffset, row.modelFlags, 1.0f, 0, 0), 0);
        hightile_setTint(255, row.global[0], row.global[1], row.global[2], 0, 0, 0, 0);
        ASSERT_EQ(prism_md3draw(&spr), 1);
        ASSERT_FALSE(rec.colours.empty());
        const auto& c = rec.colours.back();
        EXPECT_NEAR(c[0], row.r, 1e-5) << row.shade << " " << row.palette;
        EXPECT_NEAR(c[1], row.g, 1e-5) << row.shade << " " << row.palette;
        EXPECT_NEAR(c[2], row.b, 1e-5) << row.shade << " " << row.palette;
        EXPECT_EQ(model_drawingActive(), 0); // the no-effect state ends with the draw
    }
    hightile_setTint(255, 255, 255, 255, 0, 0, 0, 0);
}

// A sprite with cstat bit 7 (and not floor-aligned) stands twice its picture's height higher in z: the
// same as the plain sprite moved by that much.
TEST_F(ModelDrawTest, CentredSpritesMoveByTwiceTheirHeight) {
    cubeModel("cube.md3");
    extension() = {};
    const auto matrix = [&](uint16_t cstat, int32_t z) {
        drawCstat = cstat;
        tsprite t = spr;
        t.z = z;
        fresh();
        EXPECT_EQ(prism_md3draw(&t), 1);
        drawCstat = 0;
        return rec.modelview.empty() ? std::array<float, 16>{} : rec.modelview.back();
    };
    const int32_t twice = 2 * 32 * 64; // twice the tile's 32 rows at a y repeat of 64
    EXPECT_EQ(matrix(0x80, spr.z), matrix(0, spr.z + twice));
    EXPECT_NE(matrix(0x80, spr.z), matrix(0, spr.z));
    EXPECT_EQ(matrix(0xA0, spr.z), matrix(0x20, spr.z)); // floor-aligned: no move
}

// A model on tile 0 is a model like any other.
TEST_F(ModelDrawTest, TileZeroHasItsModel) {
    const int32_t id = load("zero.md3", genmd3_write(modeltest::namedCube()));
    ASSERT_GE(model_defineFrame(id, "idle", 0, 0, 0, 0.0f), 0);
    EXPECT_EQ(model_tileHasModel(0, 0), 1);
}

} // namespace

namespace {

// A detail map: its texture matrix is scaled by the map's parameter and panned like the skin's.
TEST_F(ModelDrawTest, DetailMapTextureMatrix) {
    const int32_t id = cubeModel("cube.md3");
    ASSERT_EQ(gen_writeFile(dir + "/detail.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "detail.tga", SKIN_PAL_DETAIL, 0, 0, 0, 3.0f, 0, 0), 0);
    extension() = {};
    extension().xpanning = 64;
    r_detailmapping = 1;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    extension() = {};
    bool scaled = false, panned = false;
    for (const auto& m : rec.textureMatrices) {
        scaled = scaled || (m[0] == 3.0f && m[5] == 3.0f && m[12] == 0.25f);
        panned = panned || (m[0] == 1.0f && m[12] == 0.25f);
    }
    EXPECT_TRUE(scaled);
    EXPECT_TRUE(panned);
    // Without detail mapping no matrix is scaled.
    fresh();
    r_detailmapping = 0;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    for (const auto& m : rec.textureMatrices)
        EXPECT_NE(m[0], 3.0f);
    r_detailmapping = 1;
}

// The depth buffer is cleared for the first HUD model of a frame only.
TEST_F(HudModelTest, DepthClearedOncePerFrame) {
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, -1, 0.0f, 0.0f, 1.0f), 0);
    ASSERT_EQ(hud(0, 0, 0), 1);
    ASSERT_EQ(hud(0, 0, 0), 1);
    EXPECT_EQ(rec.clears, 1);
    videoFrameCount++;
    ASSERT_EQ(hud(0, 0, 0), 1);
    EXPECT_EQ(rec.clears, 2);
    // A placement without depth test clears nothing.
    ASSERT_EQ(model_defineHud(model, TILE, 0, 8, -1, 0.0f, 0.0f, 1.0f), 0);
    videoFrameCount++;
    ASSERT_EQ(hud(0, 0, 0), 1);
    EXPECT_EQ(rec.clears, 2);
}

} // namespace

namespace {

// A placement ignoring the screen position (flag 2) with depth 1 and sideways 0.5 puts the model 16384
// units ahead of the camera and 8192 to the side: the same matrix as a model sprite standing there, drawn
// with the HUD's view values.
TEST_F(HudModelTest, PlacementPutsTheModelInFrontOfTheCamera) {
    ASSERT_EQ(model_defineHud(model, TILE, 100, 2, -1, 0.5f, 0.0f, 1.0f), 0);
    viewPosX = 1000, viewPosY = -2000, viewPosZ = -6000;
    viewPosYF = -2000, viewPosZF = -6000;
    viewAngle = 0;
    viewAngleQ16 = 0;
    ASSERT_EQ(hud(0, 0, 0), 1);
    const std::array<float, 16> placed = rec.modelview.at(0);

    fresh();
    tsprite t{};
    t.x = 1000 + 16384; // depth along the view (angle 0: +x)
    t.y = -2000 + 8192;
    t.z = -6000;
    t.xrepeat = t.yrepeat = 32;
    t.picnum = TILE;
    t.owner = int16_t(1000 + 16384);
    t.ang = int16_t(100 + 2048); // the placement's angle keeps bit 11
    prismXyAspect = 1.0;
    viewRangeFloat = 65536.0f;
    prismRangeCorrection = 1.0f;
    prismCosTilt = 1.0f, prismSinTilt = 0.0f;
    spriteExtension[SPRITE_SIDE_RECORDS - 1].alpha = 0;
    tspriteDrawOrder[MAXSPRITESONSCREEN] = &t;
    const int32_t saved = r_maxspritesonscreen;
    r_maxspritesonscreen = MAXSPRITESONSCREEN;
    ASSERT_EQ(prism_md3draw(&t), 1);
    r_maxspritesonscreen = saved;
    tspriteDrawOrder[MAXSPRITESONSCREEN] = nullptr;
    const std::array<float, 16> direct = rec.modelview.at(0);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(placed[i], direct[i], 1e-4 * (1 + std::fabs(direct[i]))) << i;
}

} // namespace

namespace {

// Seen from a camera turned off the axes, the HUD model stands z add x 16384 map units ahead of the camera
// and x add x 16384 to the right of the view, y add x 13107.2 z units lower, turned by the placement's
// angle from the view's: as the tsprite placed there by hand. A screen picture drawn y-flipped (dastat 4)
// takes the flipped placement, with its x and y adds negated, and draws the model y-flipped.
TEST_F(HudModelTest, PlacementBeforeATurnedCameraPlainAndFlipped) {
    ASSERT_EQ(model_defineHud(model, TILE, 100, 2, -1, 0.5f, 0.25f, 1.0f), 0);
    ASSERT_EQ(model_defineHud(model, TILE, 40, 2 | 4, -1, 0.3f, -0.2f, 0.75f), 0);
    const struct {
        int16_t angle;
        int32_t dastat;
        double x, y, zadd;
        int16_t angleAdd;
        uint16_t cstat;
    } rows[] = {{300, 0, 0.5, 0.25, 1.0, 100, 0}, {1500, 4, -0.3, 0.2, 0.75, 40, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "angle " << row.angle << " dastat " << row.dastat);
        const double a = row.angle * 2.0 * M_PI / 2048.0;
        viewPosX = 1000, viewPosY = -2000, viewPosZ = -6000;
        viewPosYF = -2000, viewPosZF = -6000;
        viewAngle = row.angle;
        viewAngleQ16 = int32_t(row.angle) << 16;
        prismCosAng = prismCosAngRange = float(std::cos(a));
        prismSinAng = prismSinAngRange = float(std::sin(a));
        fresh();
        ASSERT_EQ(hud(0, 0, row.dastat), 1);
        ASSERT_FALSE(rec.modelview.empty());
        const std::array<float, 16> placed = rec.modelview.at(0);

        fresh();
        tsprite t{};
        t.x = 1000 + int32_t(std::lround((row.zadd * std::cos(a) - row.x * std::sin(a)) * 16384));
        t.y = -2000 + int32_t(std::lround((row.zadd * std::sin(a) + row.x * std::cos(a)) * 16384));
        t.z = -6000 + int32_t(std::lround(row.y * 13107.2));
        t.xrepeat = t.yrepeat = 32;
        t.picnum = TILE;
        t.owner = int16_t(1000 + 16384);
        t.ang = int16_t(row.angleAdd + 2048 + row.angle); // the placement's angle keeps bit 11
        t.cstat = row.cstat;
        drawCstat = row.cstat;
        prismXyAspect = 1.0;
        viewRangeFloat = 65536.0f;
        prismRangeCorrection = 1.0f;
        prismCosTilt = 1.0f, prismSinTilt = 0.0f;
        tspriteDrawOrder[MAXSPRITESONSCREEN] = &t;
        const int32_t saved = r_maxspritesonscreen;
        r_maxspritesonscreen = MAXSPRITESONSCREEN;
        ASSERT_EQ(prism_md3draw(&t), 1);
        r_maxspritesonscreen = saved;
        tspriteDrawOrder[MAXSPRITESONSCREEN] = nullptr;
        drawCstat = 0;
        const std::array<float, 16> direct = rec.modelview.at(0);
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(placed[i], direct[i], 1e-4 * (1 + std::fabs(direct[i]))) << i;
    }
    viewAngle = 0;
    viewAngleQ16 = 0;
}

// While the Prism program is current the HUD model is drawn without fog; fog comes back afterwards
// unless it is switched off for good.
TEST_F(HudModelTest, FogIsOffDuringTheDrawAndBackAfterIt) {
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, -1, 0.0f, 0.0f, 1.0f), 0);
    gl.useProgram = [](GLuint) {};
    gl.getUniformLocation = [](GLuint, const GLchar*) -> GLint { return 1; };
    gl.uniform1f = [](GLint, GLfloat) {};
    static std::vector<float> fogSeen;
    fogSeen.clear();
    gl.drawElements = [](GLenum, GLsizei, GLenum, const void*) {
        fogSeen.push_back(prismProgram.values[PRISM_U_FOG_ENABLED][0]);
    };
    const PrismProgramState saved = prismProgram;
    const int32_t savedNoFog = r_nofog;
    prismProgram.basicProgram = 7;
    prism_setCurrentShaderProgram(7);
    prism_setUniformFogEnabled(1);
    r_nofog = 0;
    const int drawn = hud(0, 0, 0);
    const float fogAfter = prismProgram.values[PRISM_U_FOG_ENABLED][0];
    r_nofog = 1;
    prism_setUniformFogEnabled(1);
    const int drawnNoFog = hud(0, 0, 0);
    const float fogAfterNoFog = prismProgram.values[PRISM_U_FOG_ENABLED][0];
    r_nofog = savedNoFog;
    prismProgram = saved;
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(drawnNoFog, 1);
    ASSERT_EQ(fogSeen.size(), 2u);
    EXPECT_EQ(fogSeen[0], 0.0f);
    EXPECT_EQ(fogSeen[1], 0.0f);
    EXPECT_EQ(fogAfter, 1.0f);
    EXPECT_EQ(fogAfterNoFog, 0.0f);
}

// A placement on a tile whose entry lost its model (the frame stays) takes the call and touches
// nothing: no draw and no depth clear.
TEST_F(HudModelTest, APlacementWithoutAModelDrawsNothing) {
    ASSERT_EQ(model_clearTileModel(TILE), 0);
    ASSERT_EQ(tileModels[TILE].modelId, -1);
    ASSERT_GE(tileModels[TILE].frame, 0);
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, -1, 0.0f, 0.0f, 1.0f), 0);
    videoFrameCount++; // a drawn model would clear the depth buffer
    EXPECT_EQ(hud(0, 0, 0), 1);
    EXPECT_TRUE(rec.draws.empty());
    EXPECT_EQ(rec.clears, 0);
}

// Render mode 4 without both of the lit renderer's calls takes the call and calls neither.
TEST_F(HudModelTest, RenderModeFourNeedsBothLitCalls) {
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, -1, 0.0f, 0.0f, 1.0f), 0);
    static int hudLitCalls;
    hudLitCalls = 0;
    currentRendmode = 4;
    lusterCalls.setProjection = [](int) { hudLitCalls++; };
    lusterCalls.renderSprite = nullptr;
    EXPECT_EQ(hud(0, 0, 0), 1);
    lusterCalls.setProjection = nullptr;
    lusterCalls.renderSprite = [](int) { hudLitCalls++; };
    EXPECT_EQ(hud(0, 0, 0), 1);
    lusterCalls.renderSprite = nullptr;
    currentRendmode = 3;
    EXPECT_EQ(hudLitCalls, 0);
    EXPECT_TRUE(rec.draws.empty());
    EXPECT_EQ(rec.clears, 0);
}

// In 320 x 200 units (0x2 without 0x8) the model is drawn in the 3D view window with a projection
// from the placement's field of view; otherwise over the whole screen with the flat projection.
TEST_F(HudModelTest, ViewportAndProjectionFollowTheUnitsAndTheFieldOfView) {
    static std::vector<std::array<float, 16>> projections;
    projections.clear();
    gl.loadMatrixf = [](const GLfloat* m) {
        std::array<float, 16> a;
        std::copy(m, m + 16, a.begin());
        if (rec.matrixMode == GL_PROJECTION) projections.push_back(a);
        if (rec.matrixMode == GL_MODELVIEW) rec.modelview.push_back(a);
    };
    const int32_t saved[6] = {viewWindowX1, viewWindowY2,     viewWidth,
                              viewHeight,   r_pr_overridehud, r_pr_hudfov};
    const float savedFloats[2] = {viewWidthFloat, viewHeightFloat};
    viewWindowX1 = 10, viewWindowY2 = 299, viewWidth = 600, viewHeight = 280;
    viewWidthFloat = 600.0f, viewHeightFloat = 280.0f;
    struct Case {
        int16_t fov;
        int32_t dastat;
        int32_t override;
        int32_t viewport[4];
        float m0, m5;
    } const cases[] = {
        {-1, 0x2, 0, {10, 100, 600, 280}, 280.0f, 600.0f},
        {512, 0x2, 0, {10, 100, 600, 280}, 280.0f * 0.6346193f, 600.0f * 0.6346193f},
        {-1, 0x2, 1, {10, 100, 600, 280}, 280.0f * 0.6346193f, 600.0f * 0.6346193f}, // r_pr_hudfov 512
        {512, 0xA, 0, {0, 0, 640, 400}, 1.0f, 1.6f},
        {512, 0x0, 0, {0, 0, 640, 400}, 1.0f, 1.6f},
    };
    r_pr_hudfov = 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "fov " << c.fov << " dastat " << c.dastat << " override " << c.override);
        ASSERT_EQ(model_defineHud(model, TILE, 0, 0, c.fov, 0.0f, 0.0f, 1.0f), 0);
        r_pr_overridehud = c.override;
        projections.clear();
        glstate_resetCache();
        EXPECT_EQ(hud(160 << 16, 100 << 16, c.dastat), 1);
        EXPECT_EQ(std::vector<int32_t>(glState.viewport, glState.viewport + 4),
                  std::vector<int32_t>(c.viewport, c.viewport + 4));
        ASSERT_EQ(projections.size(), 1u);
        const std::array<float, 16>& m = projections[0];
        EXPECT_NEAR(m[0], c.m0, 1e-3f);
        EXPECT_NEAR(m[5], c.m5, 1e-3f);
        if (c.dastat == 0x2) {
            EXPECT_EQ(m[2], 1.0f);
            EXPECT_EQ(m[6], 1.0f);
            EXPECT_EQ(m[10], 1.0f);
            EXPECT_EQ(m[11], 280.0f);
            EXPECT_EQ(m[14], -1.0f);
        } else {
            EXPECT_EQ(m[2], 0.0f);
            EXPECT_FLOAT_EQ(m[10], 1.0001f);
            EXPECT_EQ(m[11], 1.0f);
            EXPECT_NEAR(m[14], -0.0001f, 1e-6f);
        }
    }
    viewWindowX1 = saved[0], viewWindowY2 = saved[1], viewWidth = saved[2], viewHeight = saved[3];
    r_pr_overridehud = saved[4], r_pr_hudfov = saved[5];
    viewWidthFloat = savedFloats[0], viewHeightFloat = savedFloats[1];
}

// With 0x10 the position is the tile's top-left corner: the model moves back by the tile's centre
// (16, 16 for the 32 x 32 tile) and the offsets, the horizontal part widened by the x aspect unless 0x8
// alone asks for none. Compared with a plain call at the moved position.
TEST_F(HudModelTest, TopLeftPositionMovesBackByTheTileCentre) {
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, -1, 0.0f, 0.0f, 1.0f), 0);
    const int32_t savedRecip = viewAspectRecip;
    viewAspectRecip = 2 * 65536;
    tileAnim[TILE].xOffset = 4;
    tileAnim[TILE].yOffset = -2;
    struct Case {
        int32_t dastat, plainDastat, dx, dy;
    } const cases[] = {
        {0x10, 0x0, (16 + 4) * 2, 16 - 2}, // aspect 2 widens the horizontal move
        {0x18, 0x8, 16 + 4, 16 - 2},       // 0x8 without 0x2: no aspect
        {0x12, 0x2, (16 + 4) * 2, 16 - 2}, // 320 x 200 units keep the aspect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dastat);
        fresh();
        ASSERT_EQ(hud(200 << 16, 150 << 16, c.dastat), 1);
        const std::array<float, 16> corner = rec.modelview.at(0);
        fresh();
        ASSERT_EQ(hud((200 - c.dx) << 16, (150 - c.dy) << 16, c.plainDastat), 1);
        const std::array<float, 16> moved = rec.modelview.at(0);
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(corner[i], moved[i], 1e-3 * (1 + std::fabs(moved[i]))) << i;
    }
    tileAnim[TILE].xOffset = 0;
    tileAnim[TILE].yOffset = 0;
    viewAspectRecip = savedRecip;
}

// Tile 0 is a tile like any other.
TEST_F(HudModelTest, TileZeroHasItsPlacement) {
    ASSERT_GE(model_defineFrame(model, "idle", 0, 0, 0, 0.0f), 0);
    ASSERT_EQ(model_defineHud(model, 0, 0, 0, -1, 0.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(model_drawHudModel(0, 0, 65536, 0, 0, 0, 0, 0, 0, 0, 1000), 1);
    EXPECT_EQ(rec.draws.size(), 1u);
    // Tiles outside the table take the screen path.
    EXPECT_EQ(model_drawHudModel(0, 0, 65536, 0, -1, 0, 0, 0, 0, 0, 1000), 0);
    EXPECT_EQ(model_drawHudModel(0, 0, 65536, 0, 32767, 0, 0, 0, 0, 0, 1000), 0);
}

// A palette with its own variant entry draws that entry's placement; a variant has none, so the tile's
// placement does not stand in for it: nothing is drawn, and the screen sprite is not drawn either.
TEST_F(HudModelTest, APaletteVariantWithoutAPlacementDrawsNothing) {
    ASSERT_GE(model_defineFrame(model, "walk1", TILE, 0, 5, 0.0f), 0);
    ASSERT_EQ(model_defineHud(model, TILE, 0, 0, -1, 0.0f, 0.0f, 1.0f), 0);
    videoFrameCount++;
    EXPECT_EQ(model_drawHudModel(0, 0, 65536, 0, TILE, 0, 5, 0, 0, 0, 1000), 1);
    EXPECT_TRUE(rec.draws.empty());
    EXPECT_EQ(rec.clears, 0);
    // Palette 0 has no variant: the tile's own entry and its placement.
    EXPECT_EQ(model_drawHudModel(0, 0, 65536, 0, TILE, 0, 0, 0, 0, 0, 1000), 1);
    EXPECT_EQ(rec.draws.size(), 1u);
}

} // namespace

namespace {

// The largest coordinate of the last draw's vertices: the cube's half size, scaled.
float largestCoordinate() {
    float most = 0;
    if (rec.draws.empty()) return 0;
    for (const float v : corners(rec.draws.back()))
        most = std::max(most, std::abs(v));
    return most;
}

// The drawn vertices blend the current and the next frame by the interpolation: the cube's frames walk1
// and walk2 are 128 and 192 units across (half sizes), so at ten frames a second (655 in 16.16 per
// millisecond), 50 ms into "walk1" -> "walk2" the cube is (128 + 64 x 32750/65536) / 128 times its size
// at the start; 125 ms in (past walk2, blending back to walk1) (192 - 64 x 16339/65536) / 128 times.
TEST_F(ModelDrawTest, VerticesBlendTheTwoFramesByTheInterpolation) {
    const int32_t id = load("cube.md3", genmd3_write(modeltest::namedCube()));
    ASSERT_GE(model_defineFrame(id, "walk1", TILE, 0, 0, 0.0f), 0);
    ASSERT_EQ(gen_writeFile(dir + "/skin.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_defineAnimation(id, "walk1", "walk2", 655, 0), 0);
    extension() = {};
    r_animsmoothing = 0;
    frameTimeMs = 10000;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const float start = largestCoordinate();
    ASSERT_GT(start, 0);
    const struct {
        int64_t ms;
        double ratio;
    } cases[] = {{0, 1},
                 {50, (128 + 64 * 32750.0 / 65536) / 128},
                 {100, (128 + 64 * 65500.0 / 65536) / 128},
                 {125, (192 - 64 * 16339.0 / 65536) / 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        fresh();
        frameTimeMs = 10000 + c.ms;
        ASSERT_EQ(prism_md3draw(&spr), 1);
        EXPECT_NEAR(largestCoordinate() / start, c.ratio, 1e-4);
    }
    r_animsmoothing = 1;
    frameTimeMs = 0;
    extension() = {};
}

// The extension's panning bytes move the skin's texture matrix by their 256ths of the texture: x panning
// 64 a quarter across, y panning 32 an eighth down.
TEST_F(ModelDrawTest, PanningMovesTheSkinBothWays) {
    cubeModel("cube.md3");
    extension() = {};
    extension().xpanning = 64;
    extension().ypanning = 32;
    r_detailmapping = 0;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    extension() = {};
    r_detailmapping = 1;
    bool panned = false;
    for (const auto& m : rec.textureMatrices)
        panned = panned || (m[0] == 1.0f && m[12] == 0.25f && m[13] == 0.125f);
    EXPECT_TRUE(panned);
}

// A floor-aligned model stands an eighth of its picture's height (32 rows x y repeat 64 / 8 = 256 units)
// further along y. Facing angle 512 with the camera looking along x unturned, that moves the matrix's
// first row of the translation by -256 / 1024 x k, k = 2^25 / (65536 x 320) = 1.6: -0.4; the other rows
// stay.
TEST_F(ModelDrawTest, AFloorAlignedModelsOriginMovesAnEighthOfItsHeightAlongY) {
    const int32_t id = cubeModel("cube.md3");
    extension() = {};
    const auto translation = [&](uint16_t cstat) {
        drawCstat = cstat;
        fresh();
        EXPECT_EQ(prism_md3draw(&spr), 1);
        drawCstat = 0;
        const std::array<float, 16> m =
            rec.modelview.empty() ? std::array<float, 16>{} : rec.modelview.back();
        return std::array<float, 3>{m[12], m[13], m[14]};
    };
    const std::array<float, 3> plain = translation(0), floor = translation(0x20);
    EXPECT_NEAR(floor[0] - plain[0], -0.4f, 1e-4);
    EXPECT_NEAR(floor[1] - plain[1], 0, 1e-4);
    EXPECT_NEAR(floor[2] - plain[2], 0, 1e-4);

    // The model's own y offset raises a standing model (the second row, through kz = 32 / 320) and moves
    // a floor-aligned one along its first row instead (through k = 1.6): 16 times as far, the other way.
    ASSERT_EQ(model_setParameters(id, 0, 0, 1.0f, 0.0f, 100.0f), 0);
    const std::array<float, 3> plainRaised = translation(0), floorMoved = translation(0x20);
    const float up = plainRaised[1] - plain[1];
    EXPECT_GT(std::abs(up), 1e-3f);
    EXPECT_NEAR(plainRaised[0] - plain[0], 0, 1e-4);
    EXPECT_NEAR(floorMoved[1] - floor[1], 0, 1e-4);
    EXPECT_NEAR((floorMoved[0] - floor[0]) / up, -16.0f, 1e-3);
}

} // namespace

namespace {

// Where a model of uneven extents lands in the world, told in world terms and seen through a camera
// turned off the axes: the tsprite's x repeat scales the model across (forward and left), its y repeat
// up; a model unit is 64 file units, scaled by the base scale (0.01 for MD3) and the DEF scale, so that
// one file unit is b s xrepeat / 4 map units across and b s yrepeat x 4 z units (16 to a map unit) up.
// The DEF y offset and z add raise the model by that many model units (the z add lowers a y-flipped
// one), the tsprite's y offset by 4 x yrepeat z units per row (lowers a y-flipped model of a wall- or
// floor-aligned owner); a y-flipped model hangs upside down from the top of its sprite (its picture's
// height x yrepeat x 4 higher), a centred one (cstat 0x80) stands half that height lower. The x-flip
// mirrors the left axis, a mirror pass the eye's x. Every term is off its default, each repeat differs
// from the other, the tile is not square, and the rows cover both flips, both owners and map-range
// positions.
TEST_F(ModelDrawTest, WorldPlacementInGeneralPosition) {
    GenMd3 md3 = modeltest::namedCube();
    // Corner i of the first frame: x, y and z from its bits 0, 1 and 2, each axis of its own extents.
    for (int i = 0; i < 8; i++) {
        GenMd3Vertex& v = md3.surfaces[0].vertices[size_t(i)];
        v.x = (i & 1) ? 2600 : -1500;
        v.y = (i & 2) ? 1900 : -900;
        v.z = (i & 4) ? 3100 : -700;
    }
    const int32_t id = load("uneven.md3", genmd3_write(md3));
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
    ASSERT_EQ(gen_writeFile(dir + "/skin.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    const double defScale = 1.5, zadd = 2.5, defYoffset = 1.25, b = 0.01;
    ASSERT_EQ(model_setParameters(id, 3, 0, float(defScale), float(zadd), float(defYoffset)), 0);
    const int tileHeight = 24;
    tiles_setSize(TILE, 40, tileHeight);
    sprites[9] = {};

    const struct {
        uint16_t cstat;
        int16_t owner; // -1: none (a face sprite); 9: a sprite whose cstat is ownerCstat
        uint16_t ownerCstat;
        bool mirror;
        double theta; // the camera's yaw in radians
        int16_t ang, angoff;
        int32_t x, y, z, camX, camY, camZ;
    } rows[] = {
        {0, -1, 0, false, 0.3, 300, 37, 12345, -6789, -20000, -3000, 2500, -9000},
        {0x4, -1, 0, false, 2.2, 1700, -90, -5000, 4000, 3000, 1000, -1500, -12000},
        {0x8, 9, 0, false, -0.9, 800, 0, 2000, 9000, -30000, -4000, 3000, -26000},
        {0x8, 9, 0x10, false, 4.0, 1200, 5, -7000, -8000, 10000, 500, -500, 0},
        {0x8, 9, 0x20, true, 1.1, 90, 400, 3000, -2000, -5000, -2000, 1000, -7000},
        {0x8C, -1, 0, false, -2.5, 2000, -700, 500000, -480000, -40000, 499000, -481000, -38000},
        {0x80, 9, 0x10, true, 0.05, 1024, 511, -523000, 520000, 6000, -524000, 521000, 2000},
    };
    const double k = 1.6, kz = 0.1; // 2^25 / (65536 x 320) and 32 / 320
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat " << row.cstat << " owner " << row.owner << " ownerCstat "
                                        << row.ownerCstat << (row.mirror ? " mirror" : ""));
        fresh();
        prismCosAng = prismCosAngRange = float(std::cos(row.theta));
        prismSinAng = prismSinAngRange = float(std::sin(row.theta));
        prismRecipHalfXSigned = row.mirror ? -1.0f / 160.0f : 1.0f / 160.0f;
        viewPosX = row.camX, viewPosY = row.camY, viewPosZ = row.camZ;
        viewPosYF = float(row.camY), viewPosZF = float(row.camZ);
        sprites[9].cstat = row.ownerCstat;
        SpriteExtension& ext = spriteExtension[row.owner < 0 ? SPRITE_SIDE_RECORDS - 1 : row.owner];
        ext = {};
        ext.angoff = row.angoff;
        ext.positionOffsetX = 33, ext.positionOffsetY = -71, ext.positionOffsetZ = 1200;
        tsprite t = spr;
        t.owner = row.owner;
        t.x = row.x, t.y = row.y, t.z = row.z;
        t.ang = row.ang;
        t.xrepeat = 48, t.yrepeat = 80;
        t.yoffset = -7;
        t.cstat = row.cstat;
        drawCstat = row.cstat;
        ASSERT_EQ(prism_md3draw(&t), 1);
        ext = {};
        ASSERT_FALSE(rec.modelview.empty());
        ASSERT_FALSE(rec.draws.empty());
        const std::array<float, 16> m = rec.modelview.back();
        const std::vector<float>& eyePoints = rec.draws[0].vertices;
        ASSERT_GE(eyePoints.size(), 24u);

        const bool xflip = row.cstat & 4, yflip = row.cstat & 8;
        const int yaw = (row.ang + row.angoff) & 2047;
        const double c = std::round(std::cos(yaw * 2.0 * M_PI / 2048.0) * 16384.0) / 16384.0;
        const double sn = std::round(std::sin(yaw * 2.0 * M_PI / 2048.0) * 16384.0) / 16384.0;
        const double across = b * defScale * 48 / 4, up = b * defScale * 80 * 4;
        double originZ = row.z + 1200.0;
        const bool ownerAligned = row.owner >= 0 && (row.ownerCstat & 0x30);
        originZ -= (yflip && ownerAligned ? -1 : 1) * 4.0 * -7 * 80;
        if ((row.cstat & 0xA0) == 0x80) originZ += 2.0 * tileHeight * 80;
        if (yflip) originZ -= 4.0 * tileHeight * 80;
        originZ -= (defYoffset + (yflip ? -zadd : zadd)) * 64 * up;
        for (int i = 0; i < 8; i++) {
            SCOPED_TRACE(i);
            const double fx = (i & 1) ? 2600 : -1500, fy = (i & 2) ? 1900 : -900, fz = (i & 4) ? 3100 : -700;
            const double left = xflip ? -fy : fy;
            // Forward is (cos, sin) of the yaw on the map, left (sin, -cos) (map y grows southward).
            const double wx = row.x + 33 + across * (fx * c + left * sn);
            const double wy = row.y - 71 + across * (fx * sn - left * c);
            const double wz = originZ - up * (yflip ? -fz : fz);
            const double dx = wx - row.camX, dy = wy - row.camY, dz = wz - row.camZ;
            double expected[3] = {(-std::sin(row.theta) * dx + std::cos(row.theta) * dy) * k / 1024,
                                  -dz * kz / 16384,
                                  (std::cos(row.theta) * dx + std::sin(row.theta) * dy) * k / 1024};
            if (row.mirror) expected[0] = -expected[0];
            const float* p = eyePoints.data() + i * 3;
            for (int r = 0; r < 3; r++) {
                const double got = double(m[r]) * p[0] + double(m[4 + r]) * p[1] + double(m[8 + r]) * p[2] +
                                   double(m[12 + r]);
                EXPECT_NEAR(got, expected[r], (r == 1 ? 2e-5 : 2e-4) + 2e-6 * std::fabs(expected[r]))
                    << "eye axis " << r;
            }
        }
    }
    drawCstat = 0;
    sprites[9] = {};
}

} // namespace

namespace {

// Pitch and roll turn the model about the extension's pivot, which lies pivot x map units forward, pivot
// y map units to the left and pivot z units below the model's origin, whatever the model's scales: the
// model's point there stays where it is, the others move. With repeats 48 and 80 and DEF scale 1.5 (and
// the MD3 base scale 0.01), a pivot of (90, -36, 960) is the model's point (500, -200, -200) in file
// units: 90 map units are 90 x 4 / (0.01 x 48 x 1.5) file units, 960 z units 960 / (0.01 x 80 x 1.5 x 4).
TEST_F(ModelDrawTest, PitchAndRollTurnAboutThePivot) {
    GenMd3 md3 = modeltest::namedCube();
    md3.surfaces[0].vertices[0].x = 500;
    md3.surfaces[0].vertices[0].y = -200;
    md3.surfaces[0].vertices[0].z = -200;
    const int32_t id = load("pivot.md3", genmd3_write(md3));
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
    ASSERT_EQ(gen_writeFile(dir + "/skin.tga", tga(4, 4, 255)), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_setParameters(id, 0, 0, 1.5f, 0.0f, 0.0f), 0);
    spr.xrepeat = 48;
    spr.yrepeat = 80;
    extension() = {};
    extension().pivotOffsetX = 90, extension().pivotOffsetY = -36, extension().pivotOffsetZ = 960;
    ASSERT_EQ(prism_md3draw(&spr), 1);
    const std::vector<float> still = rec.draws.at(0).vertices;
    for (const auto& turn : {std::array<int16_t, 2>{300, -200}, {-150, 0}, {0, 410}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << turn[0] << " roll " << turn[1]);
        fresh();
        extension().pitch = turn[0];
        extension().roll = turn[1];
        ASSERT_EQ(prism_md3draw(&spr), 1);
        const std::vector<float>& turned = rec.draws.at(0).vertices;
        ASSERT_GE(turned.size(), 24u);
        double pivotMoved = 0, cornerMoved = 0;
        for (int a = 0; a < 3; a++) {
            pivotMoved += std::fabs(turned[size_t(a)] - still[size_t(a)]);
            cornerMoved += std::fabs(turned[size_t(21 + a)] - still[size_t(21 + a)]);
        }
        EXPECT_LT(pivotMoved, 1e-5);
        EXPECT_GT(cornerMoved, 1e-3);
    }
    extension() = {};
}

} // namespace
