// Voxel models drawn in Prism, against a recording GL: refusals, blending, the per-palette textures,
// shade by distance in the indexed way, and buffers uploaded at draw time.
#include "engine/art/defs_palette.h"
#include "engine/art/palette.h"
#include "engine/core/tables.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/map/mapdata.h"
#include "engine/art/voxel.h"
#include "engine/art/hightile.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/spriteext.h"
#include "engine/models/modeldraw.h"
#include "engine/models/modelskin.h"
#include "engine/models/voxdraw.h"
#include "engine/models/voxmodel.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_sprite.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "tests/models/models_testutil.h"
#include "tests/prism/prism_fakegl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>
#include <cstring>

namespace {

using modeltest::ModelTest;

std::vector<std::string>& calls() {
    return fakegl::state().calls;
}
int countOf(const std::string& prefix) {
    return int(std::count_if(calls().begin(), calls().end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}
// The same count over the calls before the voxel is drawn: the state it is drawn in, not the state it
// puts back afterwards.
int countAtDraw(const std::string& prefix) {
    const auto draw = std::find_if(calls().begin(), calls().end(),
                                   [](const std::string& c) { return c.rfind("drawElements", 0) == 0; });
    return int(
        std::count_if(calls().begin(), draw, [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

class VoxelDrawTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        initLookupTables(); // the brightness levels among them: level 0 leaves every colour as it is
        fakegl::install();
        gl.blendFunc = [](GLenum s, GLenum d) { fakegl::record("blendFunc %#x %#x", s, d); };
        gl.enable = [](GLenum c) { fakegl::record("enable %#x", c); };
        gl.disable = [](GLenum c) { fakegl::record("disable %#x", c); };
        gl.frontFace = [](GLenum m) { fakegl::record("frontFace %#x", m); };
        gl.cullFace = [](GLenum) {};
        gl.matrixMode = [](GLenum) {};
        gl.loadIdentity = [] {};
        gl.loadMatrixf = [](const GLfloat*) { fakegl::record("loadMatrixf"); };
        gl.getIntegerv = [](GLenum, GLint* v) { *v = 0; };
        gl.drawElements = [](GLenum, GLsizei count, GLenum, const void*) {
            fakegl::record("drawElements %d", count);
        };
        gl.bindBuffer = [](GLenum target, GLuint name) {
            if (target == GL_ARRAY_BUFFER) fakegl::record("bindArrayBuffer %u", name);
        };
        viewRangeFloat = 65536.0f;
        viewWidthFloat = 320.0f;
        prismXyAspect = 1.0;
        prismRangeCorrection = 1.0f;
        shadeCount = 32;
        currentRendmode = 3;
        drawCstat = 0;
        drawShade = 0;
        drawPal = 0;
        GenVox vox = genvox_empty(2, 3, 4);
        std::fill(vox.cells.begin(), vox.cells.end(), 17);
        const std::vector<uint8_t> bytes = genvox_write(vox);
        model = voxel_meshMemory("box.vox", bytes.data(), int64_t(bytes.size()));
        ASSERT_NE(model, nullptr);
        tspr = tsprite{};
        tspr.xrepeat = tspr.yrepeat = 64;
        tspr.owner = -1;
        tspr.picnum = 5;
    }
    void TearDown() override {
        voxel_freeModel(model);
        ModelTest::TearDown();
    }
    // Draws the sprite in the indexed way from so far that the distance term passes 32 bits: the shade
    // must clamp to the last row whatever it was before.
    void drawFarWithShade(int32_t shade) {
        r_useindexedcolortextures = 1;
        r_texfilter = 0;
        prismCosAngRange = 1.0f;
        drawVisibility = 1 << 30;
        viewXScaleInv = 1 << 30;
        tspr.x = 500000;
        drawShade = shade;
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        EXPECT_EQ(drawShade, 31);
    }
    VoxelModel* model = nullptr;
    tsprite tspr{};
};

TEST_F(VoxelDrawTest, RefusalsDrawNothing) {
    tspr.cstat = 0x20;
    EXPECT_EQ(prism_voxdraw(model, &tspr), 0);
    EXPECT_EQ(prism_voxdraw(nullptr, &tspr), 0);
    tspr.cstat = 0;
    EXPECT_EQ(prism_voxdraw(reinterpret_cast<VoxelModel*>(~uintptr_t(0)), &tspr), 0);
    EXPECT_EQ(countOf("drawElements"), 0);
    EXPECT_EQ(countOf("loadMatrixf"), 0);
    EXPECT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_EQ(countOf("drawElements " + std::to_string(model->mesh.quadCount * 6)), 1);
}

TEST_F(VoxelDrawTest, BlendingByTranslucencyAndSlotFlags) {
    struct Case {
        const char* what;
        uint16_t cstat;
        uint8_t renderFlags;
        bool slotOpaque;
        float extensionAlpha;
        const char* blend; // expected blendFunc line
        bool blendOn;
        float alpha;
    };
    glBlendModes[3][0] = {1.0f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    glBlendModes[3][1] = {0.25f, GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
    const Case cases[] = {
        {"translucent, alpha 1, additive", 0x2, 0, false, 0, "blendFunc 0x1 0x1", true, 1.0f},
        {"translucent variant 2", 0x202, 0, false, 0, "blendFunc 0x302 0x303", true, 0.25f},
        {"opaque", 0, 0, false, 0, "blendFunc 0x302 0x303", false, 1.0f},
        {"opaque sprite, half-transparent extension", 0, 0, false, 0.5f, "blendFunc 0x302 0x303", true, 0.5f},
        {"depth-only render flag", 0x2, 0x01, false, 0, "blendFunc 0x302 0x303", true, 1.0f},
        {"translucent sprite of a slot drawn opaque", 0x2, 0x10, true, 0.5f, nullptr, true, 1.0f},
    };
    static SpriteExtension extension;
    SpriteExtension* saved = spriteExtension;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        extension = SpriteExtension{};
        extension.alpha = c.extensionAlpha;
        spriteExtension = &extension; // owner 0 reads this record
        tspr.owner = 0;
        tspr.cstat = c.cstat;
        tspr.blend = 3;
        tspr.clipdist = c.renderFlags;
        voxelFlags[tspr.picnum] = c.slotOpaque ? 1 : 0;
        calls().clear();
        glstate_resetCache();
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        if (c.blend)
            EXPECT_EQ(countAtDraw(c.blend), 1);
        else
            EXPECT_EQ(countAtDraw("blendFunc"), 0);
        EXPECT_EQ(countAtDraw("enable 0xbe2"), c.blendOn ? 1 : 0);
        EXPECT_EQ(countAtDraw("disable 0xbe2"), c.blendOn ? 0 : 1);
        bool alphaSeen = false;
        for (const std::string& line : calls())
            if (line.rfind("color4f", 0) == 0) {
                float r, g, b, a;
                ASSERT_EQ(sscanf(line.c_str(), "color4f %f %f %f %f", &r, &g, &b, &a), 4);
                EXPECT_FLOAT_EQ(a, c.alpha);
                alphaSeen = true;
            }
        EXPECT_TRUE(alphaSeen);
    }
    spriteExtension = saved;
}

TEST_F(VoxelDrawTest, PaletteTextureMadeOnceUntilSkinTexturesAreDeleted) {
    r_useindexedcolortextures = 0;
    drawPal = 5;
    const int slot = 9;
    voxelModels[slot] = model;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(voxel_drawSlot(slot, &tspr), 1);
    EXPECT_EQ(countOf("texImage2D 0x1908 32x32"), 1);
    const uint32_t texture = model->head.textures[5];
    EXPECT_NE(texture, 0u);
    drawPal = 6;
    ASSERT_EQ(voxel_drawSlot(slot, &tspr), 1);
    EXPECT_EQ(countOf("texImage2D 0x1908 32x32"), 2) << "another palette, another texture";
    model_deleteSkinTextures(1);
    EXPECT_EQ(model->head.textures[5], 0u);
    drawPal = 5;
    ASSERT_EQ(voxel_drawSlot(slot, &tspr), 1);
    EXPECT_EQ(countOf("texImage2D 0x1908 32x32"), 3);
    voxelModels[slot] = nullptr;
}

TEST_F(VoxelDrawTest, IndexedWayShadesDarkerWithDistance) {
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    prismCosAngRange = 1.0f;
    prismSinAngRange = 0.0f;
    drawVisibility = 512;
    viewXScaleInv = 65536;
    viewPosX = viewPosY = 0;
    int32_t shades[2];
    const int32_t distances[2] = {200, 1500};
    for (int i = 0; i < 2; i++) {
        drawShade = 0;
        tspr.x = distances[i];
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        shades[i] = drawShade;
    }
    EXPECT_EQ(countOf("color4f 1 1 1 1"), 2);
    // 200 · 512 · 65536 / 2^31 = 3.1; 1500 · 512 · 65536 / 2^31 = 23.4.
    EXPECT_EQ(shades[0], 3);
    EXPECT_EQ(shades[1], 23);
    // The slot texture is one channel, width and height swapped (the texture is 32 x 32 here: the
    // format says it).
    EXPECT_EQ(countOf("texImage2D 0x1903"), 1);
    // Far beyond: held at the last shade.
    drawShade = 0;
    tspr.x = 400000;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_EQ(drawShade, 31);
}

TEST_F(VoxelDrawTest, BuffersMissingAtDrawTimeAreUploaded) {
    ASSERT_EQ(model->vertexBuffer, 0u);
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_NE(model->vertexBuffer, 0u);
    EXPECT_EQ(countOf("bindArrayBuffer " + std::to_string(model->vertexBuffer)), 2)
        << "once for the upload, once for the draw";
    // After the buffers were deleted for a new context, the next draw uploads them again and draws from
    // them instead of from buffer 0.
    voxel_freeBuffers(model);
    calls().clear();
    glstate_resetCache();
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_NE(model->vertexBuffer, 0u);
    EXPECT_EQ(countOf("bufferData"), 2);
    std::string lastBind;
    for (const std::string& line : calls()) {
        if (line.rfind("bindArrayBuffer", 0) == 0) lastBind = line;
        if (line.rfind("drawElements", 0) == 0) break;
    }
    EXPECT_EQ(lastBind, "bindArrayBuffer " + std::to_string(model->vertexBuffer));
}

TEST_F(VoxelDrawTest, SpriteHooksAreInstalled) {
    EXPECT_EQ(prismModelHooks.voxdraw, voxel_drawSlot);
    EXPECT_EQ(prismModelHooks.voxelModel, voxel_slotExtent);
    EXPECT_EQ(modelVoxelDrawHook.draw, voxel_drawListModel);
    EXPECT_EQ(voxel_drawListModel(&model->head, &tspr), 1);
    EXPECT_EQ(voxel_drawListModel(nullptr, &tspr), 0);
    // A model of another kind is not drawn as a voxel.
    static VoxelModel other{};
    other.head.kind = MODEL_KIND_MD3;
    EXPECT_EQ(voxel_drawListModel(&other.head, &tspr), 0);
    float x, z, off, scale;
    EXPECT_EQ(voxel_slotExtent(4, &x, &z, &off, &scale), 0);
    voxelModels[4] = model;
    model->head.baseScale = 0.5f;
    ASSERT_EQ(voxel_slotExtent(4, &x, &z, &off, &scale), 1);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(z, 4.0f);
    EXPECT_EQ(off, 2.0f);
    EXPECT_EQ(scale, 0.5f);
    voxelModels[4] = nullptr;
    EXPECT_EQ(voxel_drawSlot(4, &tspr), 0);
    EXPECT_EQ(voxel_drawSlot(-1, &tspr), 0);
    // The first and the last slot are drawn.
    for (const int slot : {0, MAXVOXELS - 1}) {
        voxelModels[slot] = model;
        EXPECT_EQ(voxel_drawSlot(slot, &tspr), 1) << slot;
        EXPECT_EQ(voxel_slotExtent(slot, &x, &z, &off, &scale), 1) << slot;
        voxelModels[slot] = nullptr;
    }
}

TEST_F(VoxelDrawTest, WallAlignedOwnerWidensBy125) {
    // The matrix's x column (column 0) grows by 1.25 for a wall-aligned owner sprite; y (column 1) too.
    static float loaded[16];
    gl.loadMatrixf = [](const GLfloat* m) { memcpy(loaded, m, sizeof loaded); };
    ASSERT_EQ(initLookupTables(), 0);
    prismCosPitch = 1.0f;
    prismCosTilt = 1.0f;
    prismCosAng = 1.0f;
    prismCosAngRange = 1.0f;
    ASSERT_NE(sprites, nullptr);
    tspr.owner = 7;
    sprites[7].cstat = 0;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    float plain[16];
    memcpy(plain, loaded, sizeof plain);
    sprites[7].cstat = 0x10;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    int compared = 0;
    for (int i : {0, 1, 2, 4, 5, 6}) {
        if (plain[i] == 0.0f) continue;
        EXPECT_FLOAT_EQ(loaded[i] / plain[i], 1.25f) << i;
        compared++;
    }
    EXPECT_GT(compared, 0);
    for (int i : {8, 9, 10})
        EXPECT_FLOAT_EQ(loaded[i], plain[i]) << "the height column keeps its scale";
    sprites[7].cstat = 0x20; // floor-aligned owner: no widening
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    for (int i : {0, 1, 2})
        EXPECT_FLOAT_EQ(loaded[i], plain[i]);
}

// Sprite 0 is an owner like any other; an owner number past the sprites, or -1, has no owner sprite.
TEST_F(VoxelDrawTest, OwnersAtTheEndsOfTheSprites) {
    static float loaded[16];
    gl.loadMatrixf = [](const GLfloat* m) { memcpy(loaded, m, sizeof loaded); };
    ASSERT_EQ(initLookupTables(), 0);
    prismCosPitch = 1.0f;
    prismCosTilt = 1.0f;
    prismCosAng = 1.0f;
    prismCosAngRange = 1.0f;
    spriteExtension[0] = {};
    spriteExtension[MAXSPRITES] = {};
    // The sprites with one more record before them and one behind them, wall-aligned like sprite 0:
    // neither owner -1 nor the owner past the last sprite may reach them.
    std::vector<sprite> wider(MAXSPRITES + 2);
    sprite* const saved = sprites;
    sprites = wider.data() + 1;
    tspr.owner = -1;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    float plain[16];
    memcpy(plain, loaded, sizeof plain);
    ASSERT_NE(plain[0], 0.0f);
    wider[0].cstat = sprites[0].cstat = sprites[MAXSPRITES].cstat = 0x10;
    const struct {
        int16_t owner;
        float widening;
    } rows[] = {{0, 1.25f}, {int16_t(MAXSPRITES), 1.0f}, {-1, 1.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.owner);
        tspr.owner = row.owner;
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        EXPECT_FLOAT_EQ(loaded[0] / plain[0], row.widening);
    }
    sprites = saved;
}

// Voxel slot 0 with its opaque flag is drawn opaque like any other slot.
TEST_F(VoxelDrawTest, SlotZeroTakesItsFlags) {
    tileToVoxel[5] = 0;
    voxelFlags[0] = 1;
    tspr.picnum = 5;
    tspr.cstat = 0x2;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_EQ(countAtDraw("blendFunc"), 0);
    voxelFlags[0] = 0;
    tileToVoxel[5] = -1;
}

// Blending is on for a translucent voxel even when its table alpha is 1, and for an extension alpha too
// faint to lower the colour's alpha.
TEST_F(VoxelDrawTest, BlendingForTranslucencyAndAnyExtensionAlpha) {
    glBlendModes[6][0] = {1.0f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    const struct {
        const char* what;
        uint16_t cstat;
        float extensionAlpha;
        bool blending;
    } rows[] = {{"translucent, table alpha 1", 0x2, 0.0f, true},
                {"faint extension alpha", 0, 1e-9f, true},
                {"opaque", 0, 0.0f, false}};
    tspr.blend = 6;
    tspr.owner = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        spriteExtension[0] = {};
        spriteExtension[0].alpha = row.extensionAlpha;
        tspr.cstat = row.cstat;
        glstate_resetCache();
        calls().clear();
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        EXPECT_EQ(countAtDraw("enable 0xbe2"), row.blending ? 1 : 0);
    }
    spriteExtension[0] = {};
    glBlendModes[6][0] = {};
}

// Picture 0's voxel slot is found like any other's; a shade beyond any distance still ends at the last.
TEST_F(VoxelDrawTest, PictureZerosSlotAndAHugeShade) {
    tileToVoxel[0] = 11;
    voxelFlags[11] = 1;
    tspr.picnum = 0;
    tspr.cstat = 0x2;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_EQ(countAtDraw("blendFunc"), 0);
    tileToVoxel[0] = -1;
    voxelFlags[11] = 0;
    drawFarWithShade(2000000000);
}

TEST_F(VoxelDrawTest, ColourTintsAndBlendCodes) {
    // Palette 255's tint acts on every colour; a blend code past the table gives GL_ONE.
    hightile_setTint(0, 255, 255, 255, 0, 0, 0, 0);
    hightile_setTint(255, 128, 255, 255, 0, 0, 0, 0);
    glBlendModes[4][0] = {1.0f, GLBLEND_FACTOR_COUNT, GLBLEND_ZERO, 0, 0};
    tspr.cstat = 0x2;
    tspr.blend = 4;
    r_usetileshades = 0;
    r_useindexedcolortextures = 0;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_EQ(countOf("blendFunc 0x1 0"), 1);
    float r = -1, g = -1, b = -1, a = -1;
    for (const std::string& line : calls())
        if (line.rfind("color4f", 0) == 0) {
            ASSERT_EQ(sscanf(line.c_str(), "color4f %f %f %f %f", &r, &g, &b, &a), 4);
        }
    EXPECT_NEAR(r, 128.0f / 255.0f, 1e-5);
    EXPECT_FLOAT_EQ(g, 1.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);

    // Any channel of palette 255's tint below 255 makes it act, and each acts on its own channel.
    for (int channel = 0; channel < 3; channel++) {
        SCOPED_TRACE(channel);
        uint8_t global[3] = {255, 255, 255};
        global[channel] = 64;
        hightile_setTint(255, global[0], global[1], global[2], 0, 0, 0, 0);
        calls().clear();
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        float c[4] = {-1, -1, -1, -1};
        for (const std::string& line : calls())
            if (line.rfind("color4f", 0) == 0) {
                ASSERT_EQ(sscanf(line.c_str(), "color4f %f %f %f %f", &c[0], &c[1], &c[2], &c[3]), 4);
            }
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(c[k], k == channel ? 64.0f / 255.0f : 1.0f, 1e-5) << k;
    }
    hightile_setTint(255, 255, 255, 255, 0, 0, 0, 0);
}

TEST_F(VoxelDrawTest, SlotFlagsThroughTheTileAndFarShades) {
    // A tile's voxel slot (no render flag 0x10) with its opaque flag: alpha 1 despite the extension.
    tileToVoxel[5] = 11;
    voxelFlags[11] = 1;
    tspr.picnum = 5;
    tspr.cstat = 0x2;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_EQ(countAtDraw("blendFunc"), 0);
    drawFarWithShade(0);
}

TEST_F(VoxelDrawTest, SamplerObjectsByWay) {
    static std::vector<GLuint> bound;
    bound.clear();
    gl.bindSampler = [](GLuint unit, GLuint sampler) {
        if (unit == 0) bound.push_back(sampler);
    };
    glInfo.features |= GLFEATURE_SAMPLER_OBJECTS;
    r_usesamplerobjects = 1;
    for (int i = 1; i < GLSTATE_SAMPLERS; i++)
        glSamplers[i] = GLuint(100 + i);
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    r_useindexedcolortextures = 0;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    // Filtered textures leave the indexed way even with indexed colour on; so does render mode 4, whose
    // true-colour way takes its own sampler.
    r_useindexedcolortextures = 1;
    r_texfilter = 2;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    r_texfilter = 0;
    currentRendmode = 4;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    currentRendmode = 3;
    EXPECT_EQ(bound, (std::vector<GLuint>{106, 105, 105, 101}));
    EXPECT_EQ(voxel_drawSlot(MAXVOXELS, &tspr), 0);
    float x, z, off, scale;
    EXPECT_EQ(voxel_slotExtent(MAXVOXELS, &x, &z, &off, &scale), 0);
}

} // namespace

namespace {

// The indexed way's slot texture holds the palette index of every texel (the mesh texel's top byte):
// the box's faces show its index 17 and nothing else, and the texture is stored transposed, texel (x, y)
// of the mesh at (y, x).
// The true-colour way's texture holds every texel's own colour in its own place: the base palette's colour
// of the texel's palette index (palette 0 without a shade table takes the index as it is).
TEST_F(VoxelDrawTest, TrueColourTextureHoldsEachTexelsColour) {
    static std::vector<uint8_t> uploaded;
    uploaded.clear();
    gl.texImage2D = [](GLenum, GLint, GLint format, GLsizei w, GLsizei h, GLint, GLenum, GLenum,
                       const void* data) {
        if (format != GL_RGBA) return;
        const auto* bytes = static_cast<const uint8_t*>(data);
        uploaded.assign(bytes, bytes + size_t(w) * size_t(h) * 4);
    };
    r_useindexedcolortextures = 0;
    r_usetileshades = 0;
    ASSERT_EQ(model->paletteIndexed, 1);
    const int32_t w = model->mesh.textureWidth, h = model->mesh.textureHeight;
    auto* texels = reinterpret_cast<uint32_t*>(model->mesh.texels);
    const auto indexAt = [](int32_t x, int32_t y) { return uint8_t(x * 7 + y * 3 + (x > y ? 100 : 0)); };
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            texels[size_t(y) * size_t(w) + size_t(x)] = uint32_t(indexAt(x, y)) << 24 | 0x123456;
    std::vector<uint8_t> savedPalette(defaultPalette, defaultPalette + PALETTE_BYTES);
    for (int i = 0; i < 256; i++) {
        defaultPalette[i * 3] = uint8_t(i);
        defaultPalette[i * 3 + 1] = uint8_t(255 - i);
        defaultPalette[i * 3 + 2] = uint8_t(i ^ 0x55);
    }
    uint8_t* const savedLookup = palookup[0];
    palookup[0] = nullptr;
    const int savedGamma = sdlayer_gammaWorks;
    sdlayer_gammaWorks = 1; // the display applies brightness: level 0
    drawPal = 0;
    const bool drawn = prism_voxdraw(model, &tspr) == 1;
    palookup[0] = savedLookup;
    std::copy(savedPalette.begin(), savedPalette.end(), defaultPalette);
    sdlayer_gammaWorks = savedGamma;
    ASSERT_TRUE(drawn);
    ASSERT_EQ(uploaded.size(), size_t(w) * size_t(h) * 4);
    int wrong = 0;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const uint8_t i = indexAt(x, y);
            const uint8_t* p = &uploaded[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const uint8_t* level0 = brightnessTable[0];
            wrong += p[0] != level0[i] || p[1] != level0[255 - i] || p[2] != level0[i ^ 0x55] || p[3] != 255;
        }
    EXPECT_EQ(wrong, 0);
}

// The RGBA texture the true-colour way uploads for the next draws.
std::vector<uint8_t>& trueColourUpload() {
    static std::vector<uint8_t> uploaded;
    gl.texImage2D = [](GLenum, GLint, GLint format, GLsizei w, GLsizei h, GLint, GLenum, GLenum,
                       const void* data) {
        if (format != GL_RGBA) return;
        const auto* bytes = static_cast<const uint8_t*>(data);
        uploaded.assign(bytes, bytes + size_t(w) * size_t(h) * 4);
    };
    uploaded.clear();
    return uploaded;
}

// A KV6 voxel keeps its own colour: the file's blue, green, red bytes land as red, green and blue in the
// texture, never swapped.
TEST_F(VoxelDrawTest, TrueColourModelTextureKeepsRedGreenAndBlue) {
    GenKv6 kv6 = genkv6_empty(1, 1, 1);
    kv6.columns[0].push_back({0x1E64C8, 0, 0x3F, 0});
    const std::vector<uint8_t> bytes = genkv6_write(kv6);
    VoxelModel* coloured = voxel_meshMemory("one.kv6", bytes.data(), int64_t(bytes.size()));
    ASSERT_NE(coloured, nullptr);
    ASSERT_EQ(coloured->paletteIndexed, 0);
    const std::vector<uint8_t>& uploaded = trueColourUpload();
    r_useindexedcolortextures = 0;
    r_usetileshades = 0;
    const int savedGamma = sdlayer_gammaWorks;
    sdlayer_gammaWorks = 1; // the display applies brightness: level 0
    const bool drawn = prism_voxdraw(coloured, &tspr) == 1;
    sdlayer_gammaWorks = savedGamma;
    voxel_freeModel(coloured);
    ASSERT_TRUE(drawn);
    ASSERT_FALSE(uploaded.empty());
    int voxelTexels = 0, others = 0;
    for (size_t i = 0; i < uploaded.size(); i += 4) {
        const uint8_t* p = &uploaded[i];
        if (p[0] == 0x1E && p[1] == 0x64 && p[2] == 0xC8 && p[3] == 255)
            voxelTexels++;
        else if (!(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255))
            others++;
    }
    EXPECT_GT(voxelTexels, 0);
    EXPECT_EQ(others, 0) << "a texel of neither the voxel's colour nor the unused black";
}

// A palette-indexed model's true-colour texture goes through the palette's shade table (its first row):
// palette 0's own, a palette's own, and palette 0's for a palette without a table.
TEST_F(VoxelDrawTest, TrueColourTextureOfAnIndexedModelGoesThroughTheShadeTable) {
    const std::vector<uint8_t>& uploaded = trueColourUpload();
    r_useindexedcolortextures = 0;
    r_usetileshades = 0;
    ASSERT_EQ(model->paletteIndexed, 1);
    const int32_t w = model->mesh.textureWidth, h = model->mesh.textureHeight;
    auto* texels = reinterpret_cast<uint32_t*>(model->mesh.texels);
    std::fill(texels, texels + size_t(w) * size_t(h), uint32_t(17) << 24);
    std::vector<uint8_t> savedPalette(defaultPalette, defaultPalette + PALETTE_BYTES);
    for (int i = 0; i < 256; i++) {
        defaultPalette[i * 3] = uint8_t(i);
        defaultPalette[i * 3 + 1] = uint8_t(255 - i);
        defaultPalette[i * 3 + 2] = uint8_t(i ^ 0x55);
    }
    std::vector<uint8_t> zeroTable(256 * 32, 0), ownTable(256 * 32, 0);
    zeroTable[17] = 90;
    ownTable[17] = 150;
    uint8_t* const saved[3] = {palookup[0], palookup[9], palookup[10]};
    palookup[0] = zeroTable.data();
    palookup[9] = nullptr;
    palookup[10] = ownTable.data();
    const int savedGamma = sdlayer_gammaWorks;
    sdlayer_gammaWorks = 1;
    const struct {
        int palette;
        uint8_t index;
    } rows[] = {{0, 90}, {9, 90}, {10, 150}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.palette);
        drawPal = row.palette;
        const bool drawn = prism_voxdraw(model, &tspr) == 1;
        EXPECT_TRUE(drawn);
        if (uploaded.size() != size_t(w) * size_t(h) * 4) {
            ADD_FAILURE() << "no texture of the model's size";
            continue;
        }
        const uint8_t i = row.index;
        int wrong = 0;
        for (size_t t = 0; t < uploaded.size(); t += 4)
            wrong += uploaded[t] != i || uploaded[t + 1] != 255 - i || uploaded[t + 2] != (i ^ 0x55) ||
                     uploaded[t + 3] != 255;
        EXPECT_EQ(wrong, 0);
    }
    drawPal = 0;
    sdlayer_gammaWorks = savedGamma;
    palookup[0] = saved[0], palookup[9] = saved[1], palookup[10] = saved[2];
    std::copy(savedPalette.begin(), savedPalette.end(), defaultPalette);
}

// The slot texture asks for anisotropy 1 (nearest texels, no filtering across them) wherever the driver
// knows anisotropy at all: a largest value of 1 too, and only there.
TEST_F(VoxelDrawTest, SlotTextureAnisotropyIsOneWhereTheDriverHasIt) {
    static std::vector<float> anisotropy;
    gl.texParameterf = [](GLenum, GLenum name, GLfloat value) {
        if (name == GL_TEXTURE_MAX_ANISOTROPY_EXT) anisotropy.push_back(value);
    };
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    currentRendmode = 3;
    const float saved = glInfo.maxAnisotropy;
    for (const float largest : {0.0f, 0.5f, 1.0f, 16.0f}) {
        SCOPED_TRACE(largest);
        glInfo.maxAnisotropy = largest;
        anisotropy.clear();
        voxel_deleteTextures(model);
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        ASSERT_NE(model->slotTexture, 0u);
        EXPECT_EQ(anisotropy, largest >= 1.0f ? std::vector<float>{1.0f} : std::vector<float>{});
    }
    glInfo.maxAnisotropy = saved;
}

TEST_F(VoxelDrawTest, IndexedWaySlotTextureHoldsThePaletteIndices) {
    static std::vector<uint8_t> uploaded;
    static GLint uploadFormat;
    static GLsizei uploadWidth, uploadHeight;
    uploaded.clear();
    gl.texImage2D = [](GLenum, GLint, GLint format, GLsizei w, GLsizei h, GLint, GLenum, GLenum,
                       const void* data) {
        uploadFormat = format;
        uploadWidth = w;
        uploadHeight = h;
        const auto* bytes = static_cast<const uint8_t*>(data);
        uploaded.assign(bytes, bytes + size_t(w) * size_t(h) * (format == GL_RED ? 1 : 4));
    };
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    currentRendmode = 3;
    ASSERT_EQ(model->paletteIndexed, 1);
    const int slot = 12;
    voxelModels[slot] = model;
    ASSERT_EQ(voxel_drawSlot(slot, &tspr), 1);
    ASSERT_EQ(uploadFormat, GL_RED);
    const int32_t w = model->mesh.textureWidth, h = model->mesh.textureHeight;
    ASSERT_EQ(uploadWidth, h);
    ASSERT_EQ(uploadHeight, w);
    // The box of 2 x 3 x 4 voxels has 2 (12 + 8 + 6) = 52 face texels, each with its border.
    int faceTexels = 0;
    for (uint8_t index : uploaded) {
        EXPECT_TRUE(index == 0 || index == 17) << int(index);
        faceTexels += index == 17;
    }
    EXPECT_GE(faceTexels, 52);

    // Made again after the voxel textures were deleted, from texels with an index of their own each.
    model_deleteSkinTextures(1);
    ASSERT_EQ(model->slotTexture, 0u);
    auto* texels = reinterpret_cast<uint32_t*>(model->mesh.texels);
    const auto indexAt = [](int32_t x, int32_t y) { return uint8_t(x * 7 + y * 3 + (x > y ? 100 : 0)); };
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            texels[size_t(y) * size_t(w) + size_t(x)] = uint32_t(indexAt(x, y)) << 24 | 0x123456;
    ASSERT_EQ(voxel_drawSlot(slot, &tspr), 1);
    ASSERT_EQ(uploaded.size(), size_t(w) * size_t(h));
    int wrong = 0;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            wrong += uploaded[size_t(x) * size_t(h) + size_t(y)] != indexAt(x, y);
    EXPECT_EQ(wrong, 0);
    voxelModels[slot] = nullptr;
}

// A y-flipped voxel (cstat bit 3) is the unflipped voxel turned upside down inside its own box: the flipped
// matrix takes (x, y, z) where the plain one takes (x, y, size z - z). The z add and, for an owner with
// alignment bits, the y offset move it the other way; the front face changes so culling keeps the outside.
class VoxelFlipTest : public VoxelDrawTest {
protected:
    void SetUp() override {
        VoxelDrawTest::SetUp();
        gl.loadMatrixf = [](const GLfloat* m) { memcpy(loaded, m, sizeof loaded); };
        // The front face the voxel is drawn with, not the one it puts back afterwards.
        gl.frontFace = [](GLenum mode) {
            if (!drawn) frontFace = mode;
        };
        gl.drawElements = [](GLenum, GLsizei, GLenum, const void*) { drawn = true; };
        ASSERT_EQ(initLookupTables(), 0);
        prismCosPitch = 1.0f;
        prismCosTilt = 1.0f;
        prismCosAng = 1.0f;
        prismCosAngRange = 1.0f;
        prismRecipHalfXSigned = 1.0f / 160.0f;
        viewPosX = viewPosY = 0;
        viewPosZ = 0;
        tspr.x = 3000;
        tspr.y = 500;
        tspr.z = -2000;
        tspr.ang = 300;
        tspr.owner = 7;
        sprites[7] = {};
        r_useindexedcolortextures = 0;
    }
    // Where the matrix of a draw with these cstat bits takes the voxel point.
    std::array<double, 3> place(uint16_t cstat, double x, double y, double z) {
        drawCstat = cstat;
        tspr.cstat = cstat;
        drawn = false;
        EXPECT_EQ(prism_voxdraw(model, &tspr), 1);
        std::array<double, 3> out{};
        for (int r = 0; r < 3; r++)
            out[r] = double(loaded[r]) * x + double(loaded[4 + r]) * y + double(loaded[8 + r]) * z +
                     double(loaded[12 + r]);
        return out;
    }
    static void expectSame(const std::array<double, 3>& a, const std::array<double, 3>& b) {
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(a[r], b[r], 1e-4 * (1.0 + std::fabs(b[r]))) << r;
    }
    static double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    }
    static float loaded[16];
    static GLenum frontFace;
    static bool drawn;
};
float VoxelFlipTest::loaded[16];
GLenum VoxelFlipTest::frontFace;
bool VoxelFlipTest::drawn;

TEST_F(VoxelFlipTest, FlippedIsUpsideDownInItsOwnBox) {
    const double sizeZ = model->size[2];
    ASSERT_EQ(sizeZ, 4.0);
    // The plain matrix is not flat in z, or the comparison below would prove nothing.
    EXPECT_GT(distance(place(0, 0, 0, 0), place(0, 0, 0, sizeZ)), 1e-3);
    for (const auto& p : {std::array<double, 3>{0, 0, 0}, {2, 3, 4}, {1, 0, 3}, {0, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
        expectSame(place(0x8, p[0], p[1], p[2]), place(0, p[0], p[1], sizeZ - p[2]));
        // With the x-flip as well, x mirrors alone.
        expectSame(place(0xC, p[0], p[1], p[2]), place(0x4, p[0], p[1], sizeZ - p[2]));
    }
}

// A mirror pass (negative reciprocal half width) negates the matrix's first row and turns the front face.
TEST_F(VoxelFlipTest, MirrorPassNegatesTheFirstRow) {
    place(0, 0, 0, 0);
    float plain[16];
    memcpy(plain, loaded, sizeof plain);
    const GLenum plainFace = frontFace;
    prismRecipHalfXSigned = -1.0f / 160.0f;
    place(0, 0, 0, 0);
    for (int c = 0; c < 4; c++) {
        EXPECT_FLOAT_EQ(loaded[c * 4], -plain[c * 4]) << c;
        for (int r = 1; r < 4; r++)
            EXPECT_FLOAT_EQ(loaded[c * 4 + r], plain[c * 4 + r]) << c << " " << r;
    }
    EXPECT_NE(frontFace, plainFace);
    // Facing +x, map +y lies to the right: eye x grows with it, and the mirror pass turns that round.
    const auto eyeX = [&](int32_t y) {
        tspr.y = y;
        return place(0, 1, 1.5, 2)[0];
    };
    EXPECT_GT(eyeX(-500), eyeX(500)) << "mirror pass";
    prismRecipHalfXSigned = 1.0f / 160.0f;
    EXPECT_LT(eyeX(-500), eyeX(500)) << "plain pass";
}

// A reciprocal half width of 0 is no mirror pass: the matrix and the front face are the plain pass's.
TEST_F(VoxelFlipTest, AZeroMirrorFactorIsNoMirrorPass) {
    for (const uint16_t cstat : {uint16_t(0), uint16_t(0x4), uint16_t(0x8)}) {
        SCOPED_TRACE(cstat);
        prismRecipHalfXSigned = 1.0f / 160.0f;
        place(cstat, 0, 0, 0);
        float plain[16];
        memcpy(plain, loaded, sizeof plain);
        const GLenum plainFace = frontFace;
        prismRecipHalfXSigned = 0.0f;
        place(cstat, 0, 0, 0);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(loaded[i], plain[i]) << i;
        EXPECT_EQ(frontFace, plainFace);
    }
    prismRecipHalfXSigned = 1.0f / 160.0f;
}

TEST_F(VoxelFlipTest, FrontFaceFollowsTheFlips) {
    place(0, 0, 0, 0);
    const GLenum plain = frontFace;
    place(0x8, 0, 0, 0);
    EXPECT_NE(frontFace, plain);
    place(0x4, 0, 0, 0);
    EXPECT_NE(frontFace, plain);
    place(0xC, 0, 0, 0);
    EXPECT_EQ(frontFace, plain);
}

// Through the matrix and Prism's projection (eye x to the right, eye y up, depth along eye z, the screen
// point (x / z, y / z)) the box's faces turned toward the camera must be the ones GL keeps as front faces:
// counter-clockwise on the screen under GL_CCW, clockwise under GL_CW. In every flip and in a mirror pass.
TEST_F(VoxelFlipTest, FrontFacesAreTheFacesTowardTheCamera) {
    const struct {
        uint16_t cstat;
        bool mirror;
    } rows[] = {{0, false}, {0x4, false}, {0x8, false}, {0xC, false}, {0, true}, {0x8, true}};
    using Point = std::array<double, 3>;
    const auto minus = [](const Point& a, const Point& b) {
        return Point{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    const auto dot = [](const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat " << row.cstat << (row.mirror ? ", mirror pass" : ""));
        prismRecipHalfXSigned = row.mirror ? -1.0f / 160.0f : 1.0f / 160.0f;
        place(row.cstat, 0, 0, 0);
        const auto eye = [&](const float* v) {
            Point out{};
            for (int r = 0; r < 3; r++)
                out[r] = double(loaded[r]) * v[0] + double(loaded[4 + r]) * v[1] +
                         double(loaded[8 + r]) * v[2] + double(loaded[12 + r]);
            return out;
        };
        const float middle[3] = {float(model->size[0]) / 2, float(model->size[1]) / 2,
                                 float(model->size[2]) / 2};
        const Point centre = eye(middle);
        int counterClockwise = 0, clockwise = 0;
        for (int t = 0; t < model->mesh.quadCount * 2; t++) {
            Point p[3];
            for (int k = 0; k < 3; k++) {
                p[k] = eye(model->mesh.vertices + size_t(model->mesh.indices[t * 3 + k]) * 5);
                ASSERT_GT(p[k][2], 0.0) << "the box stands in front of the camera";
            }
            const Point e1 = minus(p[1], p[0]), e2 = minus(p[2], p[0]);
            Point normal = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
            const Point g = {(p[0][0] + p[1][0] + p[2][0]) / 3, (p[0][1] + p[1][1] + p[2][1]) / 3,
                             (p[0][2] + p[1][2] + p[2][2]) / 3};
            if (dot(normal, minus(g, centre)) < 0) normal = {-normal[0], -normal[1], -normal[2]}; // outward
            if (dot(normal, g) >= 0) continue; // turned away from the camera
            const double ax = p[1][0] / p[1][2] - p[0][0] / p[0][2],
                         ay = p[1][1] / p[1][2] - p[0][1] / p[0][2];
            const double bx = p[2][0] / p[2][2] - p[0][0] / p[0][2],
                         by = p[2][1] / p[2][2] - p[0][1] / p[0][2];
            (ax * by - ay * bx > 0 ? counterClockwise : clockwise)++;
        }
        ASSERT_GT(counterClockwise + clockwise, 0);
        EXPECT_EQ(frontFace == GL_CCW ? clockwise : counterClockwise, 0)
            << (frontFace == GL_CCW ? "GL_CCW" : "GL_CW") << ": " << counterClockwise
            << " counter-clockwise, " << clockwise << " clockwise";
    }
    prismRecipHalfXSigned = 1.0f / 160.0f;
}

TEST_F(VoxelFlipTest, ZAddAndAlignedOwnersYOffsetMoveTheFlippedVoxelTheOtherWay) {
    const auto shift = [&](uint16_t cstat, const std::function<void()>& change,
                           const std::function<void()>& undo) {
        const std::array<double, 3> before = place(cstat, 1, 1, 1);
        change();
        const std::array<double, 3> after = place(cstat, 1, 1, 1);
        undo();
        return std::array<double, 3>{after[0] - before[0], after[1] - before[1], after[2] - before[2]};
    };
    const auto negated = [](const std::array<double, 3>& a) {
        return std::array<double, 3>{-a[0], -a[1], -a[2]};
    };
    const auto zadd = [&] { model->head.zadd = 3.0f; };
    const auto noZadd = [&] { model->head.zadd = 0.0f; };
    const std::array<double, 3> up = shift(0, zadd, noZadd);
    EXPECT_GT(std::hypot(up[0], up[1], up[2]), 1e-3);
    expectSame(shift(0x8, zadd, noZadd), negated(up));

    const auto yoffset = [&] { tspr.yoffset = 10; };
    const auto noYoffset = [&] { tspr.yoffset = 0; };
    // A face sprite's y offset moves both the same way.
    sprites[7].cstat = 0;
    const std::array<double, 3> face = shift(0, yoffset, noYoffset);
    EXPECT_GT(std::hypot(face[0], face[1], face[2]), 1e-3);
    expectSame(shift(0x8, yoffset, noYoffset), face);
    // An owner with alignment bits: the flipped one the other way.
    sprites[7].cstat = 0x10;
    const std::array<double, 3> aligned = shift(0, yoffset, noYoffset);
    EXPECT_GT(std::hypot(aligned[0], aligned[1], aligned[2]), 1e-3);
    expectSame(shift(0x8, yoffset, noYoffset), negated(aligned));
}

// Render flag 0x01 draws the voxel one unit higher (z grows downward): as the plain sprite at z - 1.
TEST_F(VoxelFlipTest, RenderFlagOneRaisesTheVoxelByOneUnit) {
    tspr.clipdist = 0x01;
    const std::array<double, 3> flagged = place(0, 1, 1, 1);
    tspr.clipdist = 0;
    tspr.z -= 1;
    const std::array<double, 3> raised = place(0, 1, 1, 1);
    tspr.z += 1;
    const std::array<double, 3> plain = place(0, 1, 1, 1);
    // Compared as moves from the plain sprite: a unit is small beside the sprite's distance.
    const double step = std::hypot(raised[0] - plain[0], raised[1] - plain[1], raised[2] - plain[2]);
    ASSERT_GT(step, 0);
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(flagged[r] - plain[r], raised[r] - plain[r], step / 100) << r;
}

// The x offset moves the voxel across by the offset turned by the extension's angle offset; x-flipped,
// the other way, whatever that angle.
TEST_F(VoxelFlipTest, TheXOffsetMovesTheXFlippedVoxelTheOtherWay) {
    for (const int16_t angoff : {0, 300}) {
        SCOPED_TRACE(angoff);
        spriteExtension[7].angoff = angoff;
        const auto shift = [&](uint16_t cstat) {
            const std::array<double, 3> before = place(cstat, 1, 1, 1);
            tspr.xoffset = 12;
            const std::array<double, 3> after = place(cstat, 1, 1, 1);
            tspr.xoffset = 0;
            return std::array<double, 3>{after[0] - before[0], after[1] - before[1], after[2] - before[2]};
        };
        const std::array<double, 3> plain = shift(0);
        EXPECT_GT(std::hypot(plain[0], plain[1], plain[2]), 1e-3);
        expectSame(shift(0x4), std::array<double, 3>{-plain[0], -plain[1], -plain[2]});
    }
    spriteExtension[7].angoff = 0;
}

// Where the voxels land in the world, told in world terms through a camera turned off the axes: a voxel
// is 16 w m map units across, m = 0.8 xrepeat s / 64 (a quarter wider for a wall-aligned owner), and
// 256 w yrepeat s / 64 z units tall (z grows downward, as the voxel's own z); its x axis points to the
// sprite's left ((sin, -cos) of the yaw on the map; to its right when x-flipped) and its y axis forward.
// The pivot (x, y and the height pivot) lands on the sprite's place: the height pivot is the model's
// pivot z, or its middle for a tsprite with cstat bit 15 whose picture is a voxel slot (render flag
// 0x10); y-flipped, the voxel turns upside down about the layer size z - that height. The tsprite's x
// offset moves the voxel o x 16 m map units to the right of the sprite's angle, whatever the extension's
// angle offset (to the left when x-flipped), its y offset up by 4 yrepeat s z units per row (down for a
// y-flipped voxel of an aligned owner), and the z add up by z add x 256 w yrepeat s z units (down when
// y-flipped). The pivot sits off the box's middle in every axis, each repeat differs from the other, base
// scale and scale are off 1, and the rows take every combination of the flips, the height pivot's two
// flags and both owners.
TEST_F(VoxelFlipTest, WorldPlacementInGeneralPosition) {
    const double w = 1.25, s = 0.8, zadd = 0.1;
    model->head.baseScale = float(w);
    model->head.scale = float(s);
    model->head.zadd = float(zadd);
    const double pivot[3] = {0.5, 2.25, 3.25};
    for (int i = 0; i < 3; i++)
        model->pivot[i] = float(pivot[i]);
    const struct {
        uint16_t cstat;
        uint8_t renderFlags;
        uint16_t ownerCstat;
        double theta; // the camera's yaw in radians
        int16_t ang, angoff;
        int8_t xoffset, yoffset;
        int32_t x, y, z, camX, camY, camZ;
    } rows[] = {
        {0, 0, 0, 0.3, 300, 37, 0, 0, 3000, -2000, -9000, -1000, 1500, -4000},
        {0x8000, 0x10, 0, 2.2, 1700, -90, 9, -5, -4000, 3000, 2000, 500, -500, -6000},
        {0x8000, 0, 0x10, -0.9, 800, 200, -6, 11, 2000, 5000, -20000, -2000, 1000, -16000},
        {0x10, 0x10, 0x10, 4.0, 1200, 0, 0, 7, -5000, -4000, 8000, 400, -300, 1000},
        {0x8, 0, 0x20, 1.1, 90, 400, 5, -9, 1000, 2000, -7000, -3000, -1000, -3000},
        {0x8008, 0x10, 0, -2.5, 2000, -700, -12, 6, 500000, -480000, -40000, 499000, -481000, -36000},
        {0x800C, 0, 0x10, 0.05, 1024, 511, 8, 3, -523000, 520000, 6000, -524000, 521000, 2000},
        {0x4, 0x10, 0, 1.9, 1500, 1000, -10, -4, 4000, 4000, 0, 0, 0, -5000},
    };
    const double k = 1.6, kz = 0.1; // 2^25 / (65536 x 320) and 32 / 320
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat " << row.cstat << " render flags " << int(row.renderFlags)
                                        << " owner cstat " << row.ownerCstat);
        prismCosAng = prismCosAngRange = float(std::cos(row.theta));
        prismSinAng = prismSinAngRange = float(std::sin(row.theta));
        viewPosX = row.camX, viewPosY = row.camY, viewPosZ = row.camZ;
        sprites[7].cstat = row.ownerCstat;
        spriteExtension[7] = {};
        spriteExtension[7].angoff = row.angoff;
        spriteExtension[7].positionOffsetX = -45, spriteExtension[7].positionOffsetY = 28;
        spriteExtension[7].positionOffsetZ = -640;
        tspr.x = row.x, tspr.y = row.y, tspr.z = row.z;
        tspr.ang = row.ang;
        tspr.xrepeat = 40, tspr.yrepeat = 72;
        tspr.xoffset = row.xoffset, tspr.yoffset = row.yoffset;
        tspr.clipdist = row.renderFlags;

        const bool xflip = row.cstat & 4, yflip = row.cstat & 8;
        const double m = 0.8 * 40 * s / 64 * ((row.ownerCstat & 0x30) == 0x10 ? 1.25 : 1.0);
        const double across = 16 * w * m, tall = 256 * w * 72 * s / 64;
        const auto table = [](int a, bool cosine) {
            const double r = (a & 2047) * 2.0 * M_PI / 2048.0;
            return std::round((cosine ? std::cos(r) : std::sin(r)) * 16384.0) / 16384.0;
        };
        const int yaw = (row.ang + row.angoff) & 2047;
        const double c = table(yaw, true), sn = table(yaw, false);
        const double side = xflip ? -1 : 1;
        // The x offset moves the voxel to the right of the sprite's own angle, whatever the angle offset.
        const double originX = row.x - 45 - side * row.xoffset * 16 * m * table(row.ang, false);
        const double originY = row.y + 28 + side * row.xoffset * 16 * m * table(row.ang, true);
        const bool aligned = row.ownerCstat & 0x30;
        const double originZ = row.z - 640 - (yflip && aligned ? -4 : 4) * 72 * row.yoffset * s -
                               (yflip ? -1 : 1) * zadd * 256 * w * 72 * s;
        double height = (row.cstat & 0x8000) && (row.renderFlags & 0x10) ? 2.0 : pivot[2];
        if (yflip) height = 4.0 - height;
        for (const auto& v : {std::array<double, 3>{0, 0, 0}, {2, 3, 4}, {2, 0, 1}, {0, 3, 4}, {1, 2, 0}}) {
            SCOPED_TRACE(testing::Message() << v[0] << " " << v[1] << " " << v[2]);
            const double along = (v[0] - pivot[0]) * across * side, ahead = (v[1] - pivot[1]) * across;
            const double wx = originX + along * sn + ahead * c, wy = originY - along * c + ahead * sn;
            const double wz = originZ + (yflip ? -1 : 1) * (v[2] - height) * tall;
            const double dx = wx - row.camX, dy = wy - row.camY, dz = wz - row.camZ;
            const double expected[3] = {(-std::sin(row.theta) * dx + std::cos(row.theta) * dy) * k / 1024,
                                        -dz * kz / 16384,
                                        (std::cos(row.theta) * dx + std::sin(row.theta) * dy) * k / 1024};
            const std::array<double, 3> got = place(row.cstat, v[0], v[1], v[2]);
            for (int r = 0; r < 3; r++)
                EXPECT_NEAR(got[r], expected[r], (r == 1 ? 2e-5 : 2e-4) + 2e-6 * std::fabs(expected[r]))
                    << "eye axis " << r;
        }
        spriteExtension[7] = {};
    }
    sprites[7] = {};
    tspr.clipdist = 0;
}

} // namespace

namespace {

// The colour and alpha the last draw handed the driver.
std::array<float, 4> lastColour() {
    std::array<float, 4> c{-1, -1, -1, -1};
    for (const std::string& line : calls())
        if (line.rfind("color4f", 0) == 0) {
            EXPECT_EQ(sscanf(line.c_str(), "color4f %f %f %f %f", &c[0], &c[1], &c[2], &c[3]), 4);
        }
    return c;
}

// A tile's voxel slot without the opaque flag leaves a translucent sprite to the blend table.
TEST_F(VoxelDrawTest, SlotWithoutTheOpaqueFlagBlendsByTheTable) {
    glBlendModes[3][0] = {0.25f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    tileToVoxel[5] = 11;
    voxelFlags[11] = 0;
    tspr.picnum = 5;
    tspr.cstat = 0x2;
    tspr.blend = 3;
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_EQ(countOf("blendFunc 0x1 0x1"), 1);
    EXPECT_FLOAT_EQ(lastColour()[3], 0.25f);
    // A picture outside the tiles has no slot, not even slot 0 with its opaque flag: the table again.
    voxelFlags[0] = 1;
    for (int16_t picture : {int16_t(-1), int16_t(MAXTILES)}) {
        tspr.picnum = picture;
        calls().clear();
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        EXPECT_FLOAT_EQ(lastColour()[3], 0.25f) << picture;
    }
    voxelFlags[0] = 0;
}

// An owner past the extension records (a HUD owner) reads the last record.
// An owner past the records, and an owner of -1 (read as an unsigned number, as the sprite matrix reads
// it), take the last record; sprite 0's record is not theirs.
TEST_F(VoxelDrawTest, OwnerPastTheRecordsReadsTheLastOne) {
    ASSERT_NE(spriteExtension, nullptr);
    SpriteExtension& last = spriteExtension[SPRITE_SIDE_RECORDS - 1];
    const SpriteExtension saved = last, savedFirst = spriteExtension[0];
    last = SpriteExtension{};
    last.alpha = 0.5f;
    spriteExtension[0] = SpriteExtension{};
    spriteExtension[0].alpha = 0.25f;
    for (const int16_t owner : {int16_t(SPRITE_SIDE_RECORDS + 40), int16_t(-1)}) {
        SCOPED_TRACE(owner);
        tspr.owner = owner;
        calls().clear();
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        EXPECT_FLOAT_EQ(lastColour()[3], 0.5f);
    }
    last = saved;
    spriteExtension[0] = savedFirst;
}

// In the true-colour way the tile shades by distance too while r_usetileshades is on and the DEF scripts
// did not switch tile shading off; otherwise the colour carries the shade and drawShade stays.
TEST_F(VoxelDrawTest, TrueColourWayShadesByDistanceWithTileShades) {
    for (int p = 0; p < 256; p++)
        hightile_setTint(p, 255, 255, 255, 0, 0, 0, 0);
    r_shadescale = 1.0f;
    r_useindexedcolortextures = 0;
    prismCosAngRange = 1.0f;
    prismSinAngRange = 0.0f;
    drawVisibility = 512;
    viewXScaleInv = 65536;
    viewPosX = viewPosY = 0;
    tspr.x = 1500; // 1500 · 512 · 65536 / 2^31 = 23.4
    const struct {
        int tileShades, flags;
        int32_t shade;
        float colour;
    } rows[] = {{1, 0, 23, 1.0f}, {0, 0, 0, 1.0f}, {1, 1, 0, 1.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.tileShades << " " << row.flags);
        r_usetileshades = row.tileShades;
        globalflags = row.flags;
        drawShade = 0;
        calls().clear();
        ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
        EXPECT_EQ(drawShade, row.shade);
        EXPECT_FLOAT_EQ(lastColour()[0], row.colour);
    }
    // A shade in the colour when tile shading is off: 8 of 32 shades.
    r_usetileshades = 0;
    globalflags = 0;
    drawShade = 8;
    calls().clear();
    ASSERT_EQ(prism_voxdraw(model, &tspr), 1);
    EXPECT_EQ(drawShade, 8);
    EXPECT_FLOAT_EQ(lastColour()[0], 24.0f / 32.0f);
    globalflags = 0;
}

} // namespace

namespace {

// Slot numbers outside the voxel slots have no model: nothing is drawn and no extent is given.
TEST_F(VoxelDrawTest, SlotsOutsideTheTableHaveNoModel) {
    float xSize = -1, zSize = -1, zOffset = -1, scale = -1;
    for (const int slot : {-1, -2048, MAXVOXELS, MAXVOXELS + 1}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(voxel_drawSlot(slot, &tspr), 0);
        EXPECT_EQ(voxel_slotExtent(slot, &xSize, &zSize, &zOffset, &scale), 0);
    }
    EXPECT_EQ(xSize, -1);
    EXPECT_EQ(countOf("drawElements"), 0);
}

} // namespace
