// Prism's polygon submission against the recording GL driver: what is refused, what reaches the stream
// buffer, the aim test, the texture lookup's shade, a tile without pixels and a missing texture.

#include "engine/prism/prism_poly.h"

#include "engine/art/defs_tiles.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_texcache.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/view3d/render_testutil.h"

#include <vector>

using namespace rendertest;

namespace {

class PrismPolyTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        fakegl::install();
        gl.colorMask = [](GLboolean r, GLboolean, GLboolean, GLboolean) {
            fakegl::record("colorMask %d", r);
        };
        gl.matrixMode = [](GLenum m) { fakegl::record("matrixMode %#x", m); };
        gl.loadMatrixf = [](const GLfloat*) { fakegl::record("loadMatrixf"); };
        gl.loadIdentity = [] { fakegl::record("loadIdentity"); };
        gl.viewport = [](GLint, GLint, GLsizei, GLsizei) { fakegl::record("viewport"); };
        gl.alphaFunc = [](GLenum, GLclampf) {};
        gl.depthFunc = [](GLenum) {};
        gl.disableClientState = [](GLenum) {};
        glInfo.features = GLFEATURE_NPOT;
        r_persistentStreamBuffer = 0;
        prism_initStreamBuffer();
        currentRendmode = 3;
        mapCalls.yaxInMap = [] { return 1; };
        prismHalfX = 160;
        prismHalfY = 120;
        prismRecipHalfX = prismRecipHalfXSigned = 1.0f / (160 * 1024);
        texMapX = {0, 0, 0};
        texMapY = {0, 0, 0};
        texMapOrigin = {1, 0, 0};
        drawPicnum = 5;
        drawPal = 0;
        drawShade = 0;
        fakegl::clear();
    }
    static size_t draws() { return fakegl::callsStarting("drawArrays").size(); }
};

const std::vector<PrismPoint> clockwiseSquare = {{100, 100}, {140, 100}, {140, 140}, {100, 140}};

TEST_F(PrismPolyTest, RefusedPolygonsDrawNothing) {
    struct Case {
        const char* what;
        std::vector<PrismPoint> points;
        int tile;
        int method;
        size_t draws;
    };
    const std::vector<PrismPoint> counterClockwise(clockwiseSquare.rbegin(), clockwiseSquare.rend());
    const Case cases[] = {
        {"clockwise square", clockwiseSquare, 5, 0, 1},
        {"counter-clockwise square", counterClockwise, 5, 0, 0},
        {"clockwise triangle", {{100, 100}, {140, 100}, {100, 140}}, 5, 0, 1},
        {"counter-clockwise triangle", {{100, 100}, {100, 140}, {140, 100}}, 5, 0, 0},
        {"collinear triangle", {{100, 100}, {120, 100}, {140, 100}}, 5, 0, 0},
        {"two points", {{100, 100}, {140, 100}}, 5, 0, 0},
        {"repeats of the first point", {{100, 100}, {140, 100}, {100, 100}, {100, 100}}, 5, 0, 0},
        {"method -1", clockwiseSquare, 5, -1, 0},
        {"tile 30719", clockwiseSquare, 30719, 0, 1},
        {"tile 30720", clockwiseSquare, 30720, 0, 0},
        {"tile -1", clockwiseSquare, -1, 0, 0},
        {"tile -32768", clockwiseSquare, -32768, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakegl::clear();
        drawPicnum = int16_t(c.tile);
        prism_drawpoly(c.points.data(), int(c.points.size()), c.method);
        EXPECT_EQ(draws(), c.draws);
    }
}

TEST_F(PrismPolyTest, AGatheringPassDrawsNothing) {
    yaxNoDraw = 1;
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    EXPECT_EQ(draws(), 0u);
}

TEST_F(PrismPolyTest, OnePointAtOrBehindTheCameraDropsThePolygon) {
    // d = 1 - x / 120: zero at x = 120, negative beyond.
    texMapX.d = -1.0 / 120;
    const std::vector<PrismPoint> crossing = {{100, 100}, {130, 100}, {130, 140}, {100, 140}};
    prism_drawpoly(crossing.data(), 4, 0);
    EXPECT_EQ(draws(), 0u);
    const std::vector<PrismPoint> before = {{10, 100}, {110, 100}, {110, 140}, {10, 140}};
    prism_drawpoly(before.data(), 4, 0);
    EXPECT_EQ(draws(), 1u);
    // Exactly at the camera (d = 0 at x = 128) is as bad as behind it.
    texMapX.d = -1.0 / 128;
    const std::vector<PrismPoint> touching = {{28, 100}, {128, 100}, {128, 140}, {28, 140}};
    prism_drawpoly(touching.data(), 4, 0);
    EXPECT_EQ(draws(), 1u);
}

TEST_F(PrismPolyTest, ALastPointRepeatingTheFirstIsDropped) {
    const std::vector<PrismPoint> closed = {{100, 100}, {140, 100}, {140, 140}, {100, 100}};
    prism_drawpoly(closed.data(), 4, 0);
    const std::vector<std::string> calls = fakegl::callsStarting("drawArrays");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].substr(calls[0].rfind(' ') + 1), "3");
}

TEST_F(PrismPolyTest, TheAimTestRecordsTheNearestSurfaceEvenForARefusedTile) {
    aimRequest = 2;
    aimTestOn = 1;
    prismAimX = 120;
    prismAimY = 120;
    aimBestDepth = 0;
    aimCandidateSector = 3, aimCandidateIndex = 7, aimCandidateKind = 2;
    drawPicnum = 30720;
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    EXPECT_EQ(aimRequest, 1);
    EXPECT_EQ(aimSector, 3);
    EXPECT_EQ(aimIndex, 7);
    EXPECT_EQ(aimKind, 2);
    EXPECT_FLOAT_EQ(aimBestDepth, 1);
    // A farther surface (smaller d) does not replace it; a nearer one does; ties keep the first.
    texMapOrigin.d = 0.5;
    aimCandidateIndex = 8;
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    EXPECT_EQ(aimIndex, 7);
    texMapOrigin.d = 1;
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    EXPECT_EQ(aimIndex, 7);
    texMapOrigin.d = 2;
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    EXPECT_EQ(aimIndex, 8);
    // A point outside the polygon records nothing.
    prismAimX = 200;
    texMapOrigin.d = 9;
    aimCandidateIndex = 9;
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    EXPECT_EQ(aimIndex, 8);
}

TEST_F(PrismPolyTest, AShadeBeyondTheTablesLooksUpTheLastShade) {
    r_useindexedcolortextures = 0;
    drawShade = shadeCount + 40;
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    ASSERT_EQ(draws(), 1u);
    bool found = false;
    for (CachedTexture* b : texBuckets)
        for (CachedTexture* t = b; t; t = t->next)
            if (t->tile == 5) {
                EXPECT_EQ(t->shade, shadeCount - 1);
                found = true;
            }
    EXPECT_TRUE(found);
}

TEST_F(PrismPolyTest, ATileWithoutPixelsWritesDepthButNoColour) {
    drawPicnum = 1000; // no such tile in the art
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    const std::vector<std::string> masks = fakegl::callsStarting("colorMask");
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0], "colorMask 0");
    EXPECT_EQ(masks[1], "colorMask 1");
    EXPECT_EQ(draws(), 1u);
}

TEST_F(PrismPolyTest, AMissingTextureIsReportedAfterTheViewNotInIt) {
    uint8_t* saved = palookup[253];
    palookup[253] = palookup[0];
    drawPal = 253;
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    palookup[253] = saved;
    EXPECT_EQ(draws(), 0u);
    EXPECT_STREQ(prismPolyState.missingTexture, "pth==NULL! (bad pal?) pic=5 pal=253");
    // Nothing of the 2D projection was set in the middle of the view.
    EXPECT_TRUE(fakegl::callsStarting("matrixMode").empty());
    EXPECT_TRUE(fakegl::callsStarting("viewport").empty());
    prism_flushMissingTextureMessage();
    EXPECT_EQ(prismPolyState.missingTexture[0], 0);
}

TEST_F(PrismPolyTest, ColourTintAlphaAndBlendOfAPolygon) {
    gl.blendFunc = [](GLenum s, GLenum d) { fakegl::record("blendFunc %#x %#x", s, d); };
    gl.alphaFunc = [](GLenum f, GLclampf r) { fakegl::record("alphaFunc %#x %g", f, double(r)); };
    struct Case {
        const char* what;
        int method;
        uint16_t tintFlags;
        uint8_t cut;
        const char* colour;
        const char* blend;
        const char* alpha;
    };
    const Case cases[] = {
        {"opaque, no tint", 0, 0, 0, "color4f 1 1 1 1", nullptr, nullptr},
        {"ART tint (0x08)", 0, 0x08, 0, "color4f 0.501961 0.25098 1 1", nullptr, nullptr},
        {"tint made at upload (0x04 | 0x08)", 0, 0x0C, 0, "color4f 1 1 1 1", nullptr, nullptr},
        {"masked with the tile's cut-off", 1, 0, 128, "color4f 1 1 1 1", "blendFunc 0x302 0x303",
         "alphaFunc 0x204 0.501961"},
        {"first translucency level", 2, 0, 0, "color4f 1 1 1 0.25", "blendFunc 0x1 0x300",
         "alphaFunc 0x204 0"},
        {"second translucency level", 3, 0, 0, "color4f 1 1 1 0.375", "blendFunc 0x306 0",
         "alphaFunc 0x204 0"},
    };
    glBlendModes[3][0] = {0.5f, GLBLEND_ONE, GLBLEND_SRC_COLOR, 0, 0};
    glBlendModes[3][1] = {0.75f, GLBLEND_DST_COLOR, GLBLEND_ZERO, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hightileTints[0] = {};
        hightileTints[0].flags = c.tintFlags;
        hightileTints[0].r = 128, hightileTints[0].g = 64, hightileTints[0].b = 255;
        tileAlphaCut[5] = c.cut;
        drawpolyBlend = 3;
        drawpolyAlpha = 0.5f;
        if (c.method == 0 || c.method == 1) drawpolyAlpha = 0;
        glstate_resetCache();
        fakegl::clear();
        prism_drawpoly(clockwiseSquare.data(), 4, c.method);
        ASSERT_EQ(draws(), 1u);
        EXPECT_EQ(fakegl::callsStarting("color4f"), std::vector<std::string>{c.colour});
        if (c.blend) EXPECT_EQ(fakegl::callsStarting("blendFunc"), std::vector<std::string>{c.blend});
        if (c.alpha) EXPECT_EQ(fakegl::callsStarting("alphaFunc"), std::vector<std::string>{c.alpha});
    }
}

TEST_F(PrismPolyTest, ShadeFactorSteps) {
    currentRendmode = 0; // outside the shader's own shading
    r_usenewshading = 3;
    r_shadescale = 1;
    r_shadescale_unbounded = 0;
    const float n = float(shadeCount);
    EXPECT_FLOAT_EQ(prism_shadeFactor(0), 1);
    EXPECT_FLOAT_EQ(prism_shadeFactor(-10), 1);
    EXPECT_FLOAT_EQ(prism_shadeFactor(8), (n - 8) / n);
    EXPECT_FLOAT_EQ(prism_shadeFactor(shadeCount + 5), 0);
    EXPECT_FLOAT_EQ(prism_shadeFactor(shadeCount - 1), 1 / n);
    r_usenewshading = 4;
    EXPECT_FLOAT_EQ(prism_shadeFactor(8), 1 - 8 / n);
    EXPECT_FLOAT_EQ(prism_shadeFactor(100), 0);
    currentRendmode = 3;
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    EXPECT_FLOAT_EQ(prism_shadeFactor(8), 1);
}

} // namespace
