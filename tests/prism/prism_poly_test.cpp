// Prism's polygon submission against the recording GL driver: what is refused, what reaches the stream
// buffer, the aim test, the texture lookup's shade, a tile without pixels and a missing texture.

#include "engine/prism/prism_poly.h"

#include "engine/art/defs_palette.h"
#include "engine/art/defs_tiles.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_sky.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_texcache.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_view.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/support/testtools.h"
#include "tests/view3d/render_testutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    // An ART file of one w x h tile of colour 40 in the test's folder, for replacement textures; 0 when
    // written.
    int writeArt(const char* name, int16_t w, int16_t h) {
        std::vector<uint8_t> art(24, 0);
        const int32_t header[4] = {1, 0, 0, 0};
        memcpy(art.data(), header, 16);
        const int16_t size[2] = {w, h};
        memcpy(art.data() + 16, size, 4);
        art.resize(art.size() + size_t(w) * size_t(h), 40);
        return writeFile(tempDir() + "/" + name, art);
    }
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
    // Two points are no surface, even with the aim point on the line through them.
    const PrismPoint line[2] = {{100, 200}, {140, 200}};
    prismAimX = 120;
    prismAimY = 200;
    aimCandidateIndex = 10;
    prism_drawpoly(line, 2, 0);
    EXPECT_EQ(aimIndex, 8);
}

// Where the span list cuts a polygon at a line, it makes two points that stand apart by a rounding error
// (here 2^-15 of a pixel, the spacing of floats near 500). The polygon is the triangle
// (-65.04, 510.44), (33, 98), (33, 463.74) of a pitched view's left edge; the aim test still finds every
// point of it, wherever the pair stands in the list and whichever way the pair's tiny edge points, and
// still finds no point outside it. Rows: the aim point (inside, left of the long slanted edge, below the
// bottom edge, on the vertical edge, a NaN) and whether it lies in the triangle, worked out by hand from
// the three edges' lines.
TEST_F(PrismPolyTest, TwoPointsARoundingErrorApartDoNotShutTheAimOut) {
    struct Aim {
        const char* what;
        float x, y;
        bool inside;
    };
    const Aim aims[] = {
        {"inside", 10.6f, 283.3f, true},
        {"left of the slanted edge (x -11 there)", -30, 283.3f, false},
        {"below the bottom edge (y 469.9 there)", 20, 480, false},
        {"on the vertical edge", 32.999054f, 300, true},
        {"just right of the vertical edge", 33.01f, 300, false},
        {"NaN", std::nanf(""), 300, false},
    };
    const float tiny = 1.0f / 32768;
    const PrismPoint a = {-65.0413055f, 510.442291f}, b = {32.999054f, 97.9918747f},
                     c = {32.999054f, 463.739105f};
    for (const float dx : {0.0f, tiny, -tiny})
        for (const float dy : {tiny, -tiny, 0.0f}) {
            // The pair: the first corner and its copy a rounding error off, last in the list.
            const std::vector<PrismPoint> base = {a, b, c, {a.x + dx, a.y + dy}};
            for (int turn = 0; turn < 4; turn++) {
                std::vector<PrismPoint> poly = base;
                std::rotate(poly.begin(), poly.begin() + turn, poly.end());
                for (const Aim& aim : aims) {
                    SCOPED_TRACE(testing::Message() << aim.what << ", pair off by (" << dx << ", " << dy
                                                    << "), list turned by " << turn);
                    aimRequest = 2;
                    aimTestOn = 1;
                    aimBestDepth = 0;
                    aimKind = -1;
                    aimCandidateSector = 0, aimCandidateIndex = 8, aimCandidateKind = 0;
                    prismAimX = aim.x;
                    prismAimY = aim.y;
                    prism_aimTest(poly.data(), 4);
                    EXPECT_EQ(aimKind, aim.inside ? 0 : -1);
                    EXPECT_EQ(aimRequest, aim.inside ? 1 : 2);
                    // Drawn the other way round the polygon faces away and holds no point.
                    std::reverse(poly.begin(), poly.end());
                    aimKind = -1;
                    aimRequest = 2;
                    prism_aimTest(poly.data(), 4);
                    EXPECT_EQ(aimKind, -1) << "reversed";
                    std::reverse(poly.begin(), poly.end());
                }
            }
        }
    // The triangle without the pair, and what is no polygon or no point at all.
    const PrismPoint triangle[3] = {a, b, c};
    for (const Aim& aim : aims)
        EXPECT_EQ(prism_aimInside(triangle, 3, aim.x, aim.y), aim.inside) << aim.what;
    EXPECT_FALSE(prism_aimInside(triangle, 2, 32.999054f, 300)) << "two points";
    EXPECT_FALSE(prism_aimInside(triangle, 3, std::nanf(""), std::nanf(""))) << "NaN";
    EXPECT_FALSE(prism_aimInside(triangle, 3, 10.6f, std::nanf(""))) << "NaN";
    aimRequest = 0;
    aimTestOn = 0;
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

// In render mode 4 with the ART mapping on, ART tiles below 30464 are drawn white (that program shades
// them itself); from tile 30464 on the colour carries the shade factor as in every other case.
TEST_F(PrismPolyTest, TheArtMappingLeavesTheShadeToItsProgramBelowTile30464) {
    currentRendmode = 4;
    r_pr_artmapping = 1;
    r_texfilter = 0;
    drawShade = 12;
    const float f = prism_shadeFactor(12);
    ASSERT_LT(f, 0.9f);
    const struct {
        int16_t tile;
        float colour;
    } cases[] = {{30463, 1.0f}, {30464, f}};
    for (const auto& c : cases) {
        drawPicnum = c.tile;
        fakegl::clear();
        prism_drawpoly(clockwiseSquare.data(), 4, 0);
        const std::vector<std::string> colours = fakegl::callsStarting("color4f");
        ASSERT_EQ(colours.size(), 1u) << c.tile;
        float r, g, b, a;
        ASSERT_EQ(sscanf(colours[0].c_str(), "color4f %f %f %f %f", &r, &g, &b, &a), 4);
        EXPECT_NEAR(r, c.colour, 1e-4) << c.tile;
        EXPECT_NEAR(b, c.colour, 1e-4) << c.tile;
    }
    currentRendmode = 3;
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
        if (c.blend) {
            EXPECT_EQ(fakegl::callsStarting("blendFunc"), std::vector<std::string>{c.blend});
        }
        if (c.alpha) {
            EXPECT_EQ(fakegl::callsStarting("alphaFunc"), std::vector<std::string>{c.alpha});
        }
    }
}

// The shade darkens towards the tint's shadow colour, channel by channel: a white shadow leaves the
// polygon white, a black one gives the plain shade factor, a red one keeps red full. Tint flag 0x100
// alone tints an ART polygon as 0x08 does.
TEST_F(PrismPolyTest, ShadeDarkensTowardsTheShadowColour) {
    r_useindexedcolortextures = 0;
    r_usetileshades = 0;
    r_fullbrights = 0;
    drawShade = 12;
    const float f = prism_shadeFactor(12);
    ASSERT_LT(f, 0.9f);
    ASSERT_GT(f, 0.1f);
    const struct {
        uint8_t shadow[3];
        uint16_t flags;
        float colour[3];
    } cases[] = {{{255, 255, 255}, 0, {1, 1, 1}},
                 {{0, 0, 0}, 0, {f, f, f}},
                 {{255, 0, 0}, 0, {1, f, f}},
                 {{0, 0, 0}, 0x100, {f * 128 / 255.0f, f * 64 / 255.0f, f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        hightileTints[0] = {};
        hightileTints[0].r = 128, hightileTints[0].g = 64, hightileTints[0].b = 255;
        hightileTints[0].shadeR = c.shadow[0], hightileTints[0].shadeG = c.shadow[1];
        hightileTints[0].shadeB = c.shadow[2];
        hightileTints[0].flags = c.flags;
        fakegl::clear();
        prism_drawpoly(clockwiseSquare.data(), 4, 0);
        const std::vector<std::string> colours = fakegl::callsStarting("color4f");
        ASSERT_EQ(colours.size(), 1u);
        float r, g, b, a;
        ASSERT_EQ(sscanf(colours[0].c_str(), "color4f %f %f %f %f", &r, &g, &b, &a), 4);
        EXPECT_NEAR(r, c.colour[0], 1e-4);
        EXPECT_NEAR(g, c.colour[1], 1e-4);
        EXPECT_NEAR(b, c.colour[2], 1e-4);
    }
    hightileTints[0] = {};
}

// The shade factor is 1 (the shade is left to the indexed-colour shader or to the shaded tile) in
// render mode 3 with indexed colour drawing, which filtered textures turn off, or with tile shades; else
// the shade darkens.
TEST_F(PrismPolyTest, TheShadeFactorIsOneForIndexedColourOrTileShadesAlone) {
    const struct {
        int32_t mode, indexed, filter, tileShades;
        bool one;
    } rows[] = {{3, 0, 0, 0, false}, {3, 1, 0, 0, true},  {3, 1, 2, 0, false}, {3, 1, 5, 1, true},
                {3, 0, 1, 1, true},  {4, 1, 0, 0, false}, {4, 0, 0, 1, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " indexed " << row.indexed << " filter "
                                        << row.filter << " tile shades " << row.tileShades);
        currentRendmode = row.mode;
        r_useindexedcolortextures = row.indexed;
        r_texfilter = row.filter;
        r_usetileshades = row.tileShades;
        const float f = prism_shadeFactor(12);
        if (row.one)
            EXPECT_EQ(f, 1.0f);
        else
            EXPECT_LT(f, 0.9f);
    }
    currentRendmode = 3;
    r_texfilter = 0;
    r_usetileshades = 0;
}

// A texture with fullbright colours is drawn twice: shaded, then its fullbright companion at full
// brightness whatever the polygon's shade.
TEST_F(PrismPolyTest, TheFullbrightPassIsUnshaded) {
    r_useindexedcolortextures = 0;
    r_usetileshades = 0;
    r_fullbrights = 1;
    drawShade = 12;
    struct SavedBits {
        uint8_t bits[sizeof fullbrightBits];
        SavedBits() { memcpy(bits, fullbrightBits, sizeof bits); }
        ~SavedBits() { memcpy(fullbrightBits, bits, sizeof bits); }
    } saved;
    memset(fullbrightBits, 0xff, sizeof fullbrightBits); // every colour fullbright
    prism_resetUniformCache();
    prism_setupGL(); // the Prism program current, so that its uniforms are seen
    const float f = prism_shadeFactor(12);
    ASSERT_LT(f, 0.9f);
    fakegl::clear();
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    const std::vector<std::string> colours = fakegl::callsStarting("color4f");
    ASSERT_EQ(colours.size(), 2u) << "no fullbright companion";
    float r, g, b, a;
    ASSERT_EQ(sscanf(colours[0].c_str(), "color4f %f %f %f %f", &r, &g, &b, &a), 4);
    EXPECT_NEAR(r, f, 1e-4);
    ASSERT_EQ(sscanf(colours[1].c_str(), "color4f %f %f %f %f", &r, &g, &b, &a), 4);
    EXPECT_NEAR(r, 1.0f, 1e-4);
    EXPECT_NEAR(g, 1.0f, 1e-4);
    EXPECT_NEAR(b, 1.0f, 1e-4);
    EXPECT_EQ(drawShade, 12);
    // Fog is off for the fullbright pass only, so the glowing colours are not fogged.
    std::vector<std::string> fogAndDraws;
    for (const std::string& call : fakegl::state().calls)
        if (call.rfind("uniform u_fogEnabled", 0) == 0)
            fogAndDraws.push_back(call);
        else if (call.rfind("drawArrays", 0) == 0)
            fogAndDraws.push_back("draw");
    EXPECT_EQ(fogAndDraws,
              (std::vector<std::string>{"draw", "uniform u_fogEnabled 0", "draw", "uniform u_fogEnabled 1"}));
    // With fullbright colours turned off the same texture is drawn once, shaded.
    r_fullbrights = 0;
    fakegl::clear();
    prism_drawpoly(clockwiseSquare.data(), 4, 0);
    EXPECT_EQ(fakegl::callsStarting("color4f").size(), 1u);
    r_fullbrights = 1;
}

// A glow map (a replacement for palette 254) and a detail map (palette 255) of the polygon's tile are
// bound to units 4 and 3 while their settings and replacement textures are on, and not otherwise; a
// sprite whose render flags have 0x20 takes no glow.
TEST_F(PrismPolyTest, GlowAndDetailMapsOnlyWhileTurnedOn) {
    ASSERT_EQ(writeArt("map.art", 1, 1), 0);
    hightile_reset();
    ASSERT_EQ(hightile_setReplacement(drawPicnum, 254, "map.art", 0, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(drawPicnum, 255, "map.art", 0, 0.5f, 1, 1, 0, 0), 0);
    const struct {
        int32_t hightile, glow, detail;
        uint8_t tsprFlags;
        bool glowBound, detailBound;
    } cases[] = {{1, 1, 1, 0, true, true},
                 {1, 0, 1, 0, false, true},
                 {1, 1, 0, 0, true, false},
                 {0, 1, 1, 0, false, false},
                 {1, 1, 1, 0x20, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hightile << c.glow << c.detail << " " << int(c.tsprFlags));
        r_hightile = c.hightile;
        r_glowmapping = c.glow;
        r_detailmapping = c.detail;
        drawTsprFlags = c.tsprFlags;
        fakegl::clear();
        prism_drawpoly(clockwiseSquare.data(), 4, 0);
        const std::vector<std::string> units = fakegl::callsStarting("activeTexture");
        EXPECT_EQ(std::count(units.begin(), units.end(), "activeTexture 4") > 0, c.glowBound);
        EXPECT_EQ(std::count(units.begin(), units.end(), "activeTexture 3") > 0, c.detailBound);
    }
    hightile_reset();
    r_hightile = 1;
    drawTsprFlags = 0;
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
    // Scaled past the tables, a shade inside them stops at the last shade's brightness; unbounded, or
    // from a shade past them, it goes dark.
    r_shadescale = 2;
    EXPECT_FLOAT_EQ(prism_shadeFactor(shadeCount - 1), 1 / n);
    EXPECT_FLOAT_EQ(prism_shadeFactor(shadeCount), 0);
    r_shadescale_unbounded = 1;
    EXPECT_FLOAT_EQ(prism_shadeFactor(shadeCount - 1), 0);
    r_shadescale_unbounded = 0;
    r_shadescale = 1;
    r_usenewshading = 4;
    EXPECT_FLOAT_EQ(prism_shadeFactor(8), 1 - 8 / n);
    EXPECT_FLOAT_EQ(prism_shadeFactor(100), 0);
    currentRendmode = 3;
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    EXPECT_FLOAT_EQ(prism_shadeFactor(8), 1);
}

// The sky path: a polygon marked for panel splitting, in the span space of a pitched view (Prism tilts
// the view, r_yshearing 0), drawn as one piece per sky panel with the sky's own mapping.
struct SkyFan {
    int tile;
    int32_t tsprFlags;
    std::vector<float> vertices; // x, y, z, u, v per vertex, as streamed
};
std::vector<SkyFan> skyFans;

class PrismPolySkyTest : public PrismPolyTest {
protected:
    void SetUp() override {
        PrismPolyTest::SetUp();
        skyFans.clear();
        gl.bufferSubData = [](GLenum, GLintptr, GLsizeiptr size, const void* data) {
            const float* f = static_cast<const float*>(data);
            skyFans.push_back({drawPicnum, drawTsprFlags, std::vector<float>(f, f + size / sizeof(float))});
        };
        gl.colorMask = [](GLboolean r, GLboolean, GLboolean, GLboolean) {
            fakegl::record("colorMask %d", r);
        };
        openFrame(320, 240);
        r_yshearing = 0;
        r_parallaxskypanning = 1;
    }
    void pose(int16_t angle, int32_t horizon) {
        classicSetCamera(0, 0, -8192, int32_t(angle) << 16, horizon << 16);
        ASSERT_TRUE(prism_computeProjection());
    }
    // A point of span space on the screen: its view ray turned by the view's pitch (down by the angle
    // whose sine is prismSinPitch), projected again.
    static void toScreen(double x, double y, double* sx, double* sy) {
        const double f = prismHalfX / double(prismRangeCorrection);
        const double pitch = std::asin(double(prismSinPitch));
        const double dx = x - prismHalfX, dy = y - prismHalfY;
        const double ry = dy * std::cos(pitch) - f * std::sin(pitch);
        const double rz = dy * std::sin(pitch) + f * std::cos(pitch);
        *sx = dx * f / rz + prismHalfX;
        *sy = ry * f / rz + prismHalfY;
    }
    // A streamed vertex back in span space.
    static void spanPoint(const float* v, double* x, double* y) {
        const double r = double(v[2]) * 1024;
        *x = v[0] / (r * prismRecipHalfX) + prismHalfX;
        *y = prismHalfY - v[1] / (r * prismRecipHalfX);
    }
    static double area(const std::vector<double>& xs, const std::vector<double>& ys) {
        double a = 0;
        for (size_t k = 0; k < xs.size(); k++) {
            const size_t n = (k + 1) % xs.size();
            a += xs[k] * ys[n] - xs[n] * ys[k];
        }
        return std::fabs(a) / 2;
    }
};

const std::vector<PrismPoint> skyQuad = {{4, 6}, {316, 6}, {316, 96}, {4, 96}};

TEST_F(PrismPolySkyTest, PanelsCarryTheSkysOwnMappingThroughThePitch) {
    struct Case {
        const char* what;
        int16_t angle;
        int32_t horizon;
        int panelBits; // -1: no sky record
        int32_t horizfrac, yoffset, yscale;
        uint8_t xpan, ypan;
        int pieces;
    };
    const Case cases[] = {
        {"level view, no record", 300, 100, -1, 0, 0, 0, 0, 0, 1},
        {"pitched down, 8 panels", 1500, 60, 3, 65536, 0, 65536, 0, 0, 3},
        {"pitched up, 16 panels, half horizon", 40, 170, 4, 32768, 5, 65536, 0, 0, 5},
        {"4 panels, y scale, panning", 2000, 80, 2, 65536, -3, 98304, 40, 64, 2},
        {"one panel across angle 0", 2040, 120, 0, 65536, 0, 65536, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parallaxSkyFreeAll();
        ParallaxSky* sky = nullptr;
        if (c.panelBits >= 0) {
            sky = parallaxSkyFindOrAdd(5);
            sky->lognumtiles = int8_t(c.panelBits);
            for (int k = 0; k < 16; k++)
                sky->panelOffset[k] = int8_t(k * 3 % 7);
            sky->horizfrac = c.horizfrac;
            sky->yoffset = c.yoffset;
            sky->yscale = c.yscale;
        }
        prismSkyState.xPanning = c.xpan;
        prismSkyState.yPanning = c.ypan;
        pose(c.angle, c.horizon);
        skyFans.clear();
        drawPicnum = 5;
        drawTsprFlags = 0x20;
        skyPanelSplit = 1;
        const float horizon = prismHorizY;
        prism_drawpoly(skyQuad.data(), 4, 0);
        EXPECT_EQ(skyPanelSplit, 1);
        EXPECT_EQ(drawPicnum, 5);
        EXPECT_EQ(drawTsprFlags, 0x20);
        EXPECT_FLOAT_EQ(prismHorizY, horizon);
        ASSERT_FALSE(skyFans.empty());

        // The view's angle at a screen column as the software renderer's sky takes it (2048 a turn).
        const double K = double((viewWidthRecip * viewRange) >> 16);
        auto angleAt = [&](double x) { return ((x - halfViewWidth) * K / 128 + viewAngleQ16) / 65536; };
        const int bits = c.panelBits < 0 ? 0 : c.panelBits;
        const double panelAngle = 2048.0 / (1 << bits);
        const double f = sky ? c.horizfrac : 65536;
        const double H = f * (viewHorizonQ16 / 65536.0 - 120) / 65536 + 120;
        const double rowsPerTexel =
            65536.0 * (sky ? c.yscale : 65536) / (double(viewXScaleInv) * viewRangeFloat);
        const double panU = c.xpan, panV = 16.0 * c.ypan / 256;

        std::vector<double> quadX, quadY;
        for (const PrismPoint& p : skyQuad) {
            double sx, sy;
            toScreen(p.x, p.y, &sx, &sy);
            quadX.push_back(sx), quadY.push_back(sy);
        }
        double covered = 0;
        for (const SkyFan& fan : skyFans) {
            const size_t n = fan.vertices.size() / 5;
            ASSERT_GE(n, 3u);
            EXPECT_EQ(fan.tsprFlags, 0);
            std::vector<double> xs, ys;
            double centre = 0;
            for (size_t k = 0; k < n; k++) {
                double x, y, sx, sy;
                spanPoint(&fan.vertices[k * 5], &x, &y);
                toScreen(x, y, &sx, &sy);
                xs.push_back(sx), ys.push_back(sy);
                centre += sx / double(n);
            }
            // Each piece lies in one panel; its texel column counts from the panel's start.
            const double panel = std::floor(angleAt(centre) / panelAngle);
            for (size_t k = 0; k < n; k++) {
                const float* v = &fan.vertices[k * 5];
                const double angle = angleAt(xs[k]);
                EXPECT_GE(angle, panel * panelAngle - 0.01);
                EXPECT_LE(angle, (panel + 1) * panelAngle + 0.01);
                EXPECT_NEAR(double(v[3]) * 16, (angle - panel * panelAngle) * 16 / panelAngle + panU, 0.05)
                    << xs[k];
                EXPECT_NEAR(double(v[4]) * 16, 8 + (sky ? c.yoffset : 0) + (ys[k] - H) / rowsPerTexel + panV,
                            0.05)
                    << ys[k];
            }
            covered += area(xs, ys);
            const int expectedTile = 5 + (sky ? sky->panelOffset[int64_t(panel) & ((1 << bits) - 1)] : 0);
            EXPECT_EQ(fan.tile, expectedTile);
        }
        // The pieces cover the polygon once, one for each panel it reaches.
        EXPECT_NEAR(covered, area(quadX, quadY), 0.5);
        const double left = std::min(quadX[0], quadX[3]), right = std::max(quadX[1], quadX[2]);
        const double panels =
            std::floor(angleAt(right) / panelAngle) - std::floor(angleAt(left) / panelAngle) + 1;
        EXPECT_EQ(double(skyFans.size()), panels);
        EXPECT_EQ(int(skyFans.size()), c.pieces);
    }
}

TEST_F(PrismPolySkyTest, EachPanelHasItsDepthPassAndTheClampIsUndone) {
    currentRendmode = 3;
    prism_resetUniformCache();
    prism_setupGL();
    ParallaxSky* sky = parallaxSkyFindOrAdd(5);
    sky->lognumtiles = 3;
    pose(1500, 100);
    r_skyzbufferhack = 1;
    skyDepthWanted = 1;
    skyDepthMapping[0] = {0, 0, 0};
    skyDepthMapping[1] = {0, 0, 0};
    skyDepthMapping[2] = {2, 0, 0};
    struct Case {
        const char* what;
        uint8_t xpan;
        const char* clamp; // u_clamp while the panels are drawn (the texture's t runs along the tile's x)
    };
    const Case cases[] = {{"no panning", 0, "uniform u_clamp 0 1"}, {"x panning", 7, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prismSkyState.xPanning = c.xpan;
        fakegl::clear();
        skyFans.clear();
        drawPicnum = 5;
        skyPanelSplit = 1;
        prism_drawpoly(skyQuad.data(), 4, 0);
        // Three panels, each drawn and then written to depth only, with the wall's planes (d = 2).
        ASSERT_EQ(skyFans.size(), 6u);
        for (size_t k = 1; k < skyFans.size(); k += 2)
            EXPECT_FLOAT_EQ(skyFans[k].vertices[2] * 1024, 0.5f);
        const std::vector<std::string> masks = fakegl::callsStarting("colorMask");
        EXPECT_EQ(masks.size(), 6u);
        EXPECT_EQ(skyDepthPass, 0);
        const std::vector<std::string> clamps = fakegl::callsStarting("uniform u_clamp");
        if (c.clamp) {
            ASSERT_EQ(clamps.size(), 2u);
            EXPECT_EQ(clamps[0], c.clamp);
        }
        EXPECT_EQ(prism_getClampMode(), 0);
    }
    // In the depth pass itself a marked polygon is drawn as it stands.
    skyDepthPass = 1;
    skyFans.clear();
    prism_drawpoly(skyQuad.data(), 4, 0);
    EXPECT_EQ(skyFans.size(), 1u);
    skyDepthPass = 0;
    r_skyzbufferhack = 0;
    skyDepthWanted = 0;
}

// A piece of more than 8 points after the panel cut (the stream buffer's limit) is drawn as fans that
// share its first point, covering it once.
TEST_F(PrismPolySkyTest, APanelPieceOfMoreThanEightPointsIsDrawnWhole) {
    // Eight panels, the view's angle 128 units past a panel's start: panel edges at x = 80 and 240.
    ParallaxSky* sky = parallaxSkyFindOrAdd(5);
    sky->lognumtiles = 3;
    pose(1152, 100);
    // Six of its points lie between the two edges: the middle piece has 6 + 4 points.
    const std::vector<PrismPoint> octagon = {{0, 60},   {100, 20},  {160, 10},  {220, 20},
                                             {320, 60}, {220, 100}, {160, 110}, {100, 100}};
    skyFans.clear();
    skyPanelSplit = 1;
    prism_drawpoly(octagon.data(), 8, 0);
    std::vector<double> xs, ys;
    for (const PrismPoint& p : octagon)
        xs.push_back(p.x), ys.push_back(p.y);
    const double whole = area(xs, ys);
    double covered = 0;
    size_t largest = 0;
    for (const SkyFan& fan : skyFans) {
        xs.clear(), ys.clear();
        for (size_t k = 0; k < fan.vertices.size() / 5; k++) {
            double x, y;
            spanPoint(&fan.vertices[k * 5], &x, &y);
            xs.push_back(x), ys.push_back(y);
        }
        covered += area(xs, ys);
        largest = std::max(largest, xs.size());
    }
    // Left piece, the middle one as two fans (8 points, then 4 sharing its first point), right piece.
    EXPECT_EQ(skyFans.size(), 4u);
    EXPECT_EQ(largest, 8u);
    EXPECT_NEAR(covered, whole, 0.5);
}

} // namespace

// Where a replacement texture stands in for the tile, the shader's shading does not reach it: the shade
// factor darkens the polygon instead. A replacement while replacements are turned off changes nothing.
TEST_F(PrismPolyTest, ShadeFactorOfAReplacedTileOnlyWhileReplacementsAreOn) {
    ASSERT_EQ(writeArt("shaded.art", 1, 1), 0);
    hightile_reset();
    ASSERT_EQ(hightile_setReplacement(drawPicnum, 0, "shaded.art", 0, 0.5f, 1, 1, 0, 0), 0);
    currentRendmode = 3;
    r_useindexedcolortextures = 0;
    r_usetileshades = 1;
    globalflags = 0;
    r_usenewshading = 3;
    r_shadescale = 1;
    r_shadescale_unbounded = 0;
    const float n = float(shadeCount);
    r_hightile = 1;
    EXPECT_FLOAT_EQ(prism_shadeFactor(8), (n - 8) / n);
    r_hightile = 0;
    EXPECT_FLOAT_EQ(prism_shadeFactor(8), 1);
    hightile_reset();
    r_hightile = 1;
    EXPECT_FLOAT_EQ(prism_shadeFactor(8), 1);
}

// The shader's repeat emulation of a wall texture whose height is not a power of two: only for walls,
// only with the setting at 2 on a driver with NPOT textures, not for tiles flagged to go without it, and
// never for a tile whose height is a power of two.
TEST_F(PrismPolyTest, HeightEmulationOnlyForWallsOfOtherHeights) {
    prism_setupGL();
    const TileSize saved = tileSize[drawPicnum];
    const TileAnim savedAnim = tileAnim[drawPicnum];
    const struct {
        const char* what;
        int method;
        uint32_t features;
        int32_t mode;
        int16_t height;
        uint8_t extraFlags;
        const char* sent; // the value sent while the polygon is drawn, or nullptr for none
    } cases[] = {
        {"wall, height 12", DRAWMETHOD_WALL, GLFEATURE_NPOT, 2, 12, 0,
         "uniform u_npotEmulation 0.0625 1.33333 1 0.75"},
        {"not a wall", 0, GLFEATURE_NPOT, 2, 12, 0, nullptr},
        {"no NPOT textures", DRAWMETHOD_WALL, 0, 2, 12, 0, nullptr},
        {"setting 1", DRAWMETHOD_WALL, GLFEATURE_NPOT, 1, 12, 0, nullptr},
        {"tile flagged without", DRAWMETHOD_WALL, GLFEATURE_NPOT, 2, 12, 2, nullptr},
        {"height 16", DRAWMETHOD_WALL, GLFEATURE_NPOT, 2, 16, 0, nullptr},
        {"height 1", DRAWMETHOD_WALL, GLFEATURE_NPOT, 2, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tileSize[drawPicnum] = {16, c.height};
        tileAnim[drawPicnum].extraFlags = c.extraFlags;
        glInfo.features = c.features;
        r_npotwallmode = c.mode;
        prism_setUniformNpotEmulation(0, 1.0f, 0);
        fakegl::clear();
        prism_drawpoly(clockwiseSquare.data(), 4, c.method);
        ASSERT_EQ(draws(), 1u);
        std::vector<std::string> sent = fakegl::callsStarting("uniform u_npotEmulation");
        if (c.sent) {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0], c.sent);
            EXPECT_EQ(sent[1], "uniform u_npotEmulation 0 1 0 1"); // off again after the polygon
        } else {
            EXPECT_TRUE(sent.empty()) << sent[0];
        }
    }
    tileSize[drawPicnum] = saved;
    tileAnim[drawPicnum] = savedAnim;
}

// Without NPOT textures a wall tile 12 texels wide sits in a 16-texel texture; a wall repeating it is cut
// into one piece per repeat, each sampling the tile's one copy at the start of the texture. The pieces
// cover the polygon once, none has a repeated point, and each carries one whole repeat's texels.
TEST_F(PrismPolyTest, SplitRepeatsEachSampleTheTilesOneCopy) {
    static std::vector<std::vector<float>> fans;
    fans.clear();
    gl.bufferSubData = [](GLenum, GLintptr, GLsizeiptr size, const void* data) {
        const float* f = static_cast<const float*>(data);
        fans.emplace_back(f, f + size / sizeof(float));
    };
    const TileSize saved = tileSize[drawPicnum];
    tileSize[drawPicnum] = {12, 16};
    glInfo.features = 0;
    r_useindexedcolortextures = 0;
    drawpolyNpotSplit = 1;
    texMapX = {0, 1, 0}; // u = x texels, d = 1
    texMapY = {0, 0, 1};
    texMapOrigin = {1, 0, 0};
    struct Case {
        const char* what;
        std::vector<PrismPoint> polygon;
        double area;
        std::vector<int> repeats;
    };
    const Case cases[] = {
        {"square", clockwiseSquare, 1600, {8, 9, 10, 11}},
        // A corner exactly on the line between repeats 9 and 10 (texel 120 at x 119.5).
        {"pentagon",
         {{99.5f, 100}, {119.5f, 90}, {139.5f, 100}, {139.5f, 140}, {99.5f, 140}},
         1800,
         {8, 9, 10, 11}},
        // Ends exactly on repeat lines.
        {"texels 96 to 120", {{95.5f, 100}, {119.5f, 100}, {119.5f, 140}, {95.5f, 140}}, 960, {8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fans.clear();
        fakegl::clear();
        prism_drawpoly(c.polygon.data(), int(c.polygon.size()), DRAWMETHOD_WALL);
        ASSERT_EQ(draws(), c.repeats.size());
        ASSERT_EQ(fans.size(), c.repeats.size());
        double area = 0;
        for (size_t f = 0; f < fans.size(); f++) {
            const std::vector<float>& fan = fans[f];
            const size_t count = fan.size() / 5;
            ASSERT_GE(count, 3u);
            std::vector<double> xs, ys;
            for (size_t k = 0; k < count; k++) {
                const float* v = &fan[k * 5];
                const double r = double(v[2]) * 1024;
                const double x = v[0] / (r * prismRecipHalfX) + prismHalfX,
                             y = prismHalfY - v[1] / (r * prismRecipHalfX);
                xs.push_back(x);
                ys.push_back(y);
                const double texel = double(v[3]) * 16 / r; // within the 16-texel texture
                EXPECT_GE(texel, -1e-3);
                EXPECT_LE(texel, 12 + 1e-3);
                // The pieces' planes take the first point's values at its pixel corner, half a pixel up
                // and left: the texel at x is x + 0.5 less whole repeats of the tile, this piece's repeat.
                EXPECT_NEAR((x + 0.5 - texel) / 12, c.repeats[f], 1e-3) << "piece " << f << " point " << k;
                // Down the tile, v = y: 16 texels high, a power of two, so the texture is 16 high too.
                EXPECT_NEAR(double(v[4]) * 16 / r, y + 0.5, 1e-3) << "piece " << f << " point " << k;
            }
            for (size_t k = 0; k < count; k++) {
                const size_t next = (k + 1) % count;
                EXPECT_FALSE(std::fabs(xs[k] - xs[next]) < 1e-3 && std::fabs(ys[k] - ys[next]) < 1e-3)
                    << "piece " << f << " repeats point " << k;
                area += xs[k] * ys[next] - xs[next] * ys[k];
            }
        }
        EXPECT_NEAR(std::fabs(area) / 2, c.area, 0.05);
    }
    tileSize[drawPicnum] = saved;
    drawpolyNpotSplit = 0;
}

// Without sampler objects a sprite's panning asks for repeat wrapping on the bound texture for the one
// polygon; a polygon that asks for nothing leaves the texture's wrapping alone.
TEST_F(PrismPolyTest, RepeatWrappingOnlyForTheAxesAskedFor) {
    gl.texParameteri = [](GLenum, GLenum name, GLint value) {
        if (name == GL_TEXTURE_WRAP_S || name == GL_TEXTURE_WRAP_T)
            fakegl::record("wrap %s %s", name == GL_TEXTURE_WRAP_S ? "s" : "t",
                           value == GL_REPEAT          ? "repeat"
                           : value == GL_CLAMP_TO_EDGE ? "clamp"
                                                       : "other");
    };
    glInfo.features = GLFEATURE_NPOT;             // no sampler objects
    prism_drawpoly(clockwiseSquare.data(), 4, 0); // the texture is made (with its own wrapping) first
    const struct {
        uint8_t s, t;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0, {}},
        {1, 0, {"wrap s repeat", "wrap s clamp"}},
        {0, 1, {"wrap t repeat", "wrap t clamp"}},
        {1, 1, {"wrap s repeat", "wrap t repeat", "wrap s clamp", "wrap t clamp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.s) << int(c.t));
        drawpolyRepeatS = c.s;
        drawpolyRepeatT = c.t;
        fakegl::clear();
        prism_drawpoly(clockwiseSquare.data(), 4, 0);
        ASSERT_EQ(draws(), 1u);
        EXPECT_EQ(fakegl::callsStarting("wrap"), c.calls);
    }
    drawpolyRepeatS = drawpolyRepeatT = 0;
}

// A replacement image of another size than its tile is drawn through a texture matrix scaling by the
// two ratios, loaded for the polygon and taken back after it; one of the tile's own size needs none.
// The tint of palette 255 falls on replacement textures only.
TEST_F(PrismPolyTest, ReplacementScaleAndTheGlobalTint) {
    static std::vector<std::string> matrices;
    gl.loadMatrixf = [](const GLfloat* m) {
        char text[64];
        snprintf(text, sizeof text, "scale %g %g", double(m[0]), double(m[5]));
        matrices.emplace_back(text);
    };
    ASSERT_EQ(writeArt("narrow.art", 8, 16), 0);
    ASSERT_EQ(writeArt("same.art", 16, 16), 0);
    ASSERT_EQ(writeArt("short.art", 16, 4), 0);
    r_hightile = 1;
    r_useindexedcolortextures = 0;
    const struct {
        const char* file; // nullptr: the ART tile
        std::vector<std::string> matrices;
    } cases[] = {
        {"narrow.art", {"scale 0.5 1"}},
        {"short.art", {"scale 1 0.25"}},
        {"same.art", {}},
        {nullptr, {}},
    };
    const HightileTint saved0 = hightileTints[0], saved255 = hightileTints[255];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "ART");
        hightile_reset();
        prism_resetTextures();
        hightileTints[255] = {};
        hightileTints[255].r = 128, hightileTints[255].g = 255, hightileTints[255].b = 255;
        if (c.file) {
            ASSERT_EQ(hightile_setReplacement(drawPicnum, 0, c.file, 0, 0.5f, 1, 1, 0, 0), 0);
        }
        for (uint16_t flags : {0, 0x04}) {
            SCOPED_TRACE(flags);
            hightileTints[0] = {};
            hightileTints[0].r = hightileTints[0].g = hightileTints[0].b = 255;
            hightileTints[0].flags = flags;
            matrices.clear();
            fakegl::clear();
            prism_drawpoly(clockwiseSquare.data(), 4, 0);
            ASSERT_EQ(draws(), 1u);
            EXPECT_EQ(matrices, c.matrices);
            EXPECT_EQ(fakegl::callsStarting("loadIdentity").size(), c.file ? 1u : 0u);
            const std::vector<std::string> colours = fakegl::callsStarting("color4f");
            ASSERT_EQ(colours.size(), 1u);
            EXPECT_EQ(colours[0], c.file ? "color4f 0.501961 1 1 1" : "color4f 1 1 1 1");
        }
    }
    hightile_reset();
    hightileTints[0] = saved0;
    hightileTints[255] = saved255;
}
