// Prism's scene driver with every GL entry replaced by a recorder: the projection values, the view
// trapezoid, the gathering of wall entries and bunches, the bunch order and its limits, and the editor's
// pick against the software renderer's.

#include "engine/prism/prism_scene.h"

#include "engine/core/upcalls.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_span.h"
#include "engine/prism/prism_stream.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_scan.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/prism/prism_rorcases.h"
#include "tests/support/logcapture.h"
#include "tests/view3d/render_testutil.h"

#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

std::vector<std::string> glLog;
std::vector<std::vector<PrismPoint>> polygons;

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    glLog.emplace_back(text);
}

// The recording driver of Prism's tests, with the calls these tests look at noted here.
void fakeGl() {
    fakegl::install();
    gl.enable = [](GLenum c) { note("enable %#x", c); };
    gl.disable = [](GLenum c) { note("disable %#x", c); };
    gl.viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) { note("viewport %d %d %d %d", x, y, w, h); };
    gl.depthFunc = [](GLenum f) { note("depthFunc %#x", f); };
    gl.alphaFunc = [](GLenum, GLclampf) { note("alphaFunc"); };
    gl.clear = [](GLbitfield m) { note("clear %#x", m); };
    gl.clearColor = [](GLclampf, GLclampf, GLclampf, GLclampf) { note("clearColor"); };
    gl.polygonMode = [](GLenum, GLenum m) { note("polygonMode %#x", m); };
    gl.colorMask = [](GLboolean, GLboolean, GLboolean, GLboolean) { note("colorMask"); };
    gl.matrixMode = [](GLenum m) { note("matrixMode %#x", m); };
    gl.loadIdentity = [] { note("loadIdentity"); };
    gl.loadMatrixf = [](const GLfloat* m) { note("loadMatrixf %g %g %g %g", m[0], m[5], m[10], m[14]); };
    gl.blendFunc = [](GLenum, GLenum) { note("blendFunc"); };
    gl.color4f = [](GLfloat, GLfloat, GLfloat, GLfloat) { note("color4f"); };
    gl.drawArrays = [](GLenum, GLint, GLsizei) { note("drawArrays"); };
    gl.bindTexture = [](GLenum, GLuint) { note("bindTexture"); };
    gl.activeTexture = [](GLenum) { note("activeTexture"); };
    gl.useProgram = [](GLuint) { note("useProgram"); };
    gl.bindSampler = [](GLuint, GLuint) {};
    gl.debugMessageInsert = [](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*) {};
}

void recordPolygon(const PrismPoint* p, int n, int method) {
    prism_drawpoly(p, n, method);
    polygons.emplace_back(p, p + n);
}

class PrismSceneTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        glLog.clear();
        polygons.clear();
        fakeGl();
        glstate_resetCache();
        r_persistentStreamBuffer = 0;
        prism_initStreamBuffer();
        prismSpanDraw = recordPolygon;
        mapCalls.yaxInMap = [] { return 1; };
        r_projectionhack = 0;
        load(genmap_twoRooms());
        openFrame(320, 240);
    }
    // A frame of Prism from the pose (the 3D view's drawrooms in render mode 3).
    void drawPrism(int32_t x, int32_t y, int32_t z, int16_t angle, int32_t horizon = 100,
                   int16_t sector = 0) {
        currentRendmode = 3;
        bpp = 32; // an OpenGL mode: no 8-bit frame
        drawrooms(x, y, z, int32_t(angle) << 16, horizon << 16, sector);
        bpp = 8;
    }
    // The camera, projection and span list of a pose, without drawing.
    void pose(int32_t x, int32_t y, int32_t z, int16_t angle, int32_t horizon = 100, int16_t sector = 0) {
        currentRendmode = 3;
        classicSetCamera(x, y, z, int32_t(angle) << 16, horizon << 16);
        viewSector = sector;
        ASSERT_TRUE(prism_computeProjection());
        float sx[8], sy[8];
        const int n = prism_viewTrapezoid(sx, sy);
        ASSERT_GE(n, 3);
        prism_initSpans(sx, sy, n);
        classicClearSectorSeen();
        scanCount = 0;
        bunchCount = 0;
    }
    bool lastDepthFuncIs(GLenum f) const {
        char want[32];
        snprintf(want, sizeof want, "depthFunc %#x", f);
        for (auto it = glLog.rbegin(); it != glLog.rend(); ++it)
            if (it->rfind("depthFunc", 0) == 0) return *it == want;
        return false;
    }
    static bool gathered(int s) { return sectorSeen[s >> 3] & (1 << (s & 7)); }
    // One storey pass of a GL frame from the pose: the pass walks `side`'s list of `bunch`; the camera's
    // level is back in place afterwards.
    static void drawStoreyPass(int16_t side, int16_t bunch) {
        yaxDrawLevel = 7;
        yaxDrawSide = side;
        yaxDrawBunch = bunch;
        currentRendmode = 3;
        bpp = 32;
        prism_drawrooms();
        bpp = 8;
        yaxDrawLevel = 8;
        yaxDrawSide = -1;
        yaxDrawBunch = -1;
    }
    // The camera at (-1024, 0, -8192) facing east at `horizon`, its projection made and then tilted by
    // `tilt` radians.
    static void tiltedCamera(int32_t horizon, float tilt) {
        classicSetCamera(-1024, 0, -8192, 0, horizon << 16);
        ASSERT_TRUE(prism_computeProjection());
        prismCosTilt = std::cos(tilt);
        prismSinTilt = std::sin(tilt);
    }
};

TEST_F(PrismSceneTest, RenderModeZeroDoesNothingAtAll) {
    currentRendmode = 0;
    prism_drawrooms();
    EXPECT_TRUE(glLog.empty());
    EXPECT_EQ(prismSceneState.drawroomsCalls, 0);
}

TEST_F(PrismSceneTest, ProjectionValuesOfALevelView) {
    pose(-1024, 0, -8192, 0, 100);
    EXPECT_EQ(prismHalfX, 160);
    EXPECT_EQ(prismHalfY, 120);
    EXPECT_FLOAT_EQ(prismRangeCorrection, 1.0f);
    EXPECT_FLOAT_EQ(prismRecipHalfX, 1.0f / (160 * 1024));
    EXPECT_FLOAT_EQ(prismHorizY, 120);
    EXPECT_FLOAT_EQ(prismCosAng, 16384.0f / 262144);
    EXPECT_FLOAT_EQ(prismSinAng, 0);
    // viewXScale = 65536 * 320 / 320 at a square aspect.
    EXPECT_FLOAT_EQ(prismYxScale, float(viewXScale) / 131072);
    EXPECT_DOUBLE_EQ(prismXyAspect, 65536.0 * double(viewAspectRecip) * 5 / 17179869184.0);
}

// The projection hack as the settings start (2): a window tall enough against its viewing range has its
// range narrowed by 2.5 t + 1, t = atan(v) 2 / pi + 0.6361136 - 0.95 with v the window span's height
// over its width times 5 / 4. The expected ranges were worked out apart from the program (Python's
// math.atan): 320 x 240 (spans 319 x 239) gives t = 0.165253 and 0.707648; 256 x 240 t = 0.236307 and
// 0.628628; 640 x 200 a t below 0 and no narrowing.
TEST_F(PrismSceneTest, TheStartingProjectionHackNarrowsTallViews) {
    r_projectionhack = 2; // the start value (the settings table's test holds it)
    const struct {
        int width, height;
        float range;
    } cases[] = {{320, 240, 0.707648f}, {256, 240, 0.628628f}, {640, 200, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        openFrame(c.width, c.height);
        pose(-1024, 0, -8192, 0, 100);
        EXPECT_NEAR(prismRangeCorrection, c.range, 2e-6);
    }
}

// The projection hack 1 widens a pitched view without y-shearing by ((1 - |cos pitch|) / 0.54097116)
// (v / tan((a - t) pi / 2) - 1) + 1, with v, a and t as above; the scene then draws at 1 over that
// scale. Worked out apart from the program (Python's math): 320 x 240 with the horizon 50 rows below
// the centre (cos pitch 160 / sqrt(50^2 + 160^2)) gives 1.0625168, a scale of 0.9411616. A level view,
// y-shearing, or another hack setting keeps the scale 1.
TEST_F(PrismSceneTest, TheWideningProjectionHackScalesPitchedViewsOnly) {
    const struct {
        int hack, yshearing, horizon;
        float scale;
    } cases[] = {{1, 0, 150, 0.9411616f}, {1, 0, 100, 1.0f}, {1, 1, 150, 1.0f}, {0, 0, 150, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hack << " " << c.yshearing << " " << c.horizon);
        r_projectionhack = c.hack;
        r_yshearing = c.yshearing;
        drawPrism(-1024, 0, -8192, 0, c.horizon);
        EXPECT_NEAR(prismSceneState.scale, c.scale, 2e-6);
    }
    r_projectionhack = 0;
    r_yshearing = 1;
}

TEST_F(PrismSceneTest, PitchWithoutShearingAndTheShiftWithIt) {
    // The horizon 50 rows above the centre at r_yshearing 0 tilts the view: sine r / sqrt(r^2 + 160^2).
    r_yshearing = 0;
    pose(-1024, 0, -8192, 0, 100);
    const float r = 120 - float(viewHorizonQ16) / 65536;
    classicSetCamera(-1024, 0, -8192, 0, (100 + 50) << 16);
    ASSERT_TRUE(prism_computeProjection());
    const float r2 = 120 - float(viewHorizonQ16) / 65536;
    EXPECT_FLOAT_EQ(r, 0);
    EXPECT_NEAR(prismSinPitch, r2 / std::sqrt(r2 * r2 + 160 * 160), 1e-6);
    EXPECT_NEAR(prismCosPitch * prismCosPitch + prismSinPitch * prismSinPitch, 1, 1e-6);
    EXPECT_FLOAT_EQ(prismHorizShift, 0);
    r_yshearing = 1;
    ASSERT_TRUE(prism_computeProjection());
    EXPECT_FLOAT_EQ(prismSinPitch, 0);
    EXPECT_FLOAT_EQ(prismCosPitch, 1);
    EXPECT_FLOAT_EQ(prismHorizShift, r2);
    EXPECT_FLOAT_EQ(prismHorizY, 120);
}

// With y-shearing the horizon's shift moves the projection centre by 2 shift / the view's height (plus
// half a pixel): 320 x 240 with the horizon 50 rows off the centre gives (2 x 50 + 1) / 240 in the
// matrix's third column, the view's width staying out of it.
TEST_F(PrismSceneTest, TheShearedHorizonShiftsTheProjectionByTheViewsHeight) {
    static float matrix[16];
    gl.loadMatrixf = [](const GLfloat* m) { memcpy(matrix, m, sizeof matrix); };
    r_yshearing = 1;
    r_projectionhack = 0;
    pose(-1024, 0, -8192, 0, 150);
    ASSERT_FLOAT_EQ(prismHorizShift, 120 - float(viewHorizonQ16) / 65536);
    prism_setupProjection();
    EXPECT_NEAR(matrix[9], (2 * prismHorizShift + 1) / 240, 1e-6);
    EXPECT_NEAR(matrix[8], 1.0f / 320, 1e-6);
    EXPECT_NEAR(matrix[5], 320.0f / 240, 1e-6);
}

TEST_F(PrismSceneTest, TrapezoidOfALevelViewIsTheWindowOnePixelBeyond) {
    pose(-1024, 0, -8192, 0, 100);
    float sx[8], sy[8];
    ASSERT_EQ(prism_viewTrapezoid(sx, sy), 4);
    EXPECT_FLOAT_EQ(sx[0], -1);
    EXPECT_FLOAT_EQ(sy[0], -1);
    EXPECT_FLOAT_EQ(sx[2], 322);
    EXPECT_FLOAT_EQ(sy[2], 242);
    EXPECT_FLOAT_EQ(spanBoundLeft, -1);
    EXPECT_FLOAT_EQ(spanBoundRight, 322);
}

TEST_F(PrismSceneTest, TooSmallAWindowDrawsNothingAndLeavesTheDepthTestAsItShould) {
    struct Case {
        int x2, y2;
    };
    for (const Case c : {Case{0, 100}, Case{100, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.x2 * 1000 + c.y2);
        glLog.clear();
        polygons.clear();
        renderview_setWindow(0, 0, c.x2, c.y2);
        drawPrism(-1024, 0, -8192, 0);
        EXPECT_TRUE(polygons.empty());
        EXPECT_EQ(scanCount, 0);
        EXPECT_TRUE(lastDepthFuncIs(GL_LEQUAL));
        EXPECT_EQ(frameLockDepth, 0);
        EXPECT_TRUE(std::isfinite(prismRecipHalfX) || prismHalfX == 0);
    }
}

TEST_F(PrismSceneTest, AViewBehindTheNearPlaneDrawsNothingAndUnlocks) {
    // A viewing range so wide that the whole window lies nearer than depth 1.
    setaspect(65536 * 1024, 65536);
    drawPrism(-1024, 0, -8192, 0);
    EXPECT_TRUE(polygons.empty());
    EXPECT_EQ(scanCount, 0);
    EXPECT_TRUE(lastDepthFuncIs(GL_LEQUAL));
    EXPECT_EQ(frameLockDepth, 0);
}

TEST_F(PrismSceneTest, ATinyTiltIsNoTiltWithACosineOfExactlyOne) {
    prismTilt = 0.0005f;
    drawPrism(-1024, 0, -8192, 0);
    EXPECT_EQ(prismSinTilt, 0.0f);
    EXPECT_EQ(prismCosTilt, 1.0f);
    // A sine of exactly 0.001 is kept.
    float t = 0.0009f;
    while (std::sin(t) < 0.001f)
        t = std::nextafter(t, 1.0f);
    if (std::sin(t) == 0.001f) {
        prismTilt = t;
        drawPrism(-1024, 0, -8192, 0);
        EXPECT_EQ(prismSinTilt, 0.001f);
    }
    prismTilt = 3.1410f;
    drawPrism(-1024, 0, -8192, 0);
    EXPECT_EQ(prismSinTilt, 0.0f);
    EXPECT_EQ(prismCosTilt, -1.0f);
}

// A mirror pass that gathers nothing (the camera's sector is not in the map) ends the mirror pass and
// leaves no bunch behind.
TEST_F(PrismSceneTest, AMirrorPassThatGathersNothingEndsTheMirrorPass) {
    pose(-1024, 0, -8192, 0, 100, int16_t(numsectors));
    mirrorPass = 1;
    bpp = 32;
    prism_drawrooms();
    bpp = 8;
    EXPECT_EQ(prismSceneState.drawroomsCalls, 1);
    EXPECT_EQ(mirrorPass, 0);
    EXPECT_EQ(bunchCount, 0);
    EXPECT_TRUE(polygons.empty());
    mirrorPass = 0;
}

TEST_F(PrismSceneTest, TheGlFrameHasNoEightBitFrameToPointInto) {
    uint8_t marker = 0;
    viewOrigin = &marker;
    drawPrism(-1024, 0, -8192, 0);
    EXPECT_EQ(viewOrigin, &marker);
}

TEST_F(PrismSceneTest, ALevelFrameDrawsWallsFloorsAndCeilingsAndEndsWithLequal) {
    drawPrism(-1500, 0, -8192, 0);
    EXPECT_EQ(prismSceneState.drawroomsCalls, 1);
    EXPECT_GT(polygons.size(), 4u);
    EXPECT_TRUE(lastDepthFuncIs(GL_LEQUAL));
    EXPECT_EQ(frameLockDepth, 0);
    EXPECT_EQ(bunchCount, 0);
    // Both rooms were reached: the second through the open portal.
    EXPECT_TRUE(gathered(0));
    EXPECT_TRUE(gathered(1));
    // Every drawn polygon lies within the view trapezoid (one pixel beyond the window).
    for (const auto& p : polygons)
        for (const PrismPoint& q : p) {
            EXPECT_GE(q.x, -1.1f);
            EXPECT_LE(q.x, 322.1f);
        }
}

TEST_F(PrismSceneTest, OnlyANearPortalPushesItsNeighbourAndOnlyInTheMainPass) {
    // The shared wall lies on x = 0.
    pose(-8, 0, -8192, 0);
    prism_collectSectorBunches(0);
    EXPECT_TRUE(gathered(1));
    pose(-100, 0, -8192, 0);
    prism_collectSectorBunches(0);
    EXPECT_FALSE(gathered(1));
    // Nearer than 16 units, not at 16.
    pose(-15, 0, -8192, 0);
    prism_collectSectorBunches(0);
    EXPECT_TRUE(gathered(1));
    pose(-16, 0, -8192, 0);
    prism_collectSectorBunches(0);
    EXPECT_FALSE(gathered(1));
    // A one-way wall shows nothing beyond it, however near.
    walls[1].cstat |= 0x20;
    pose(-8, 0, -8192, 0);
    prism_collectSectorBunches(0);
    EXPECT_FALSE(gathered(1));
    walls[1].cstat &= uint16_t(~0x20);
    // From room 1 back into room 0, a neighbour like any other.
    const int back = walls[1].nextwall;
    ASSERT_EQ(walls[back].nextsector, 0);
    pose(8, 0, -8192, 1024, 100, 1);
    prism_collectSectorBunches(1);
    EXPECT_TRUE(gathered(0));
    // A damaged wall leading past the last sector pushes nothing.
    walls[1].nextsector = int16_t(numsectors);
    pose(-8, 0, -8192, 0);
    prism_collectSectorBunches(0);
    EXPECT_FALSE(gathered(numsectors));
    walls[1].nextsector = 1;
    pose(-8, 0, -8192, 0);
    yaxDrawLevel = 7;
    prism_collectSectorBunches(0);
    EXPECT_FALSE(gathered(1));
    yaxDrawLevel = 8;
}

TEST_F(PrismSceneTest, EntriesOfOneRoomFormBunchesThatRunLeftToRight) {
    pose(-1500, 0, -8192, 0);
    prism_collectSectorBunches(0);
    ASSERT_GT(scanCount, 0);
    ASSERT_GT(bunchCount, 0);
    for (int b = 0; b < bunchCount; b++) {
        int e = bunchStart[b], steps = 0;
        float x = -1e30f;
        for (; e >= 0 && steps < scanCount; e = scanNext[e], steps++) {
            EXPECT_LT(scanLeftX[e], scanRightX[e]);
            EXPECT_GE(scanLeftX[e], x);
            x = scanRightX[e];
            if (scanNext[e] < 0) {
                EXPECT_EQ(e, bunchEnd[b]);
            }
        }
        EXPECT_LT(e, 0);
    }
}

TEST_F(PrismSceneTest, AOneSidedWallSpriteSeenFromBehindIsNotGathered) {
    const int i = insertsprite(0, 0);
    ASSERT_GE(i, 0);
    sprites[i].x = -500;
    sprites[i].y = 0;
    sprites[i].z = 0;
    sprites[i].xrepeat = sprites[i].yrepeat = 64;
    sprites[i].cstat = 0x50;
    yaxCollectSprites = 1;
    struct Case {
        int16_t ang;
        int gathered;
    };
    // The camera at x = -1500 looks along +x; a sprite of angle 0 faces +x (away from the camera); one of
    // angle 512 has the camera in its plane.
    for (const Case c : {Case{0, 0}, Case{1024, 1}, Case{512, 0}}) {
        sprites[i].ang = c.ang;
        tspriteCount = 0;
        pose(-1500, 0, -8192, 0);
        prism_collectSectorBunches(0);
        EXPECT_EQ(tspriteCount, c.gathered) << c.ang;
    }
    // The same 190,000 units from the camera, in a room stretched to the map's range.
    for (int w = 0; w < numwalls; w++)
        if (walls[w].x == -2048) walls[w].x = -300000;
    sprites[i].x = -100000;
    for (const Case c : {Case{0, 0}, Case{1024, 1}}) {
        sprites[i].ang = c.ang;
        tspriteCount = 0;
        pose(-290000, 0, -8192, 0);
        prism_collectSectorBunches(0);
        EXPECT_EQ(tspriteCount, c.gathered) << "far, " << c.ang;
    }
}

// Face sprites are gathered only in front of the camera (one exactly abreast of it is not); floor
// sprites and two-sided wall sprites wherever they stand in a gathered sector.
TEST_F(PrismSceneTest, OnlyFaceSpritesMustStandInFrontOfTheCamera) {
    const int i = insertsprite(0, 0);
    ASSERT_GE(i, 0);
    sprites[i].z = -4096;
    sprites[i].xrepeat = sprites[i].yrepeat = 64;
    yaxCollectSprites = 1;
    const struct {
        const char* what;
        uint16_t cstat;
        int32_t x, y;
        int gathered;
    } cases[] = {
        {"face sprite in front", 0, -1000, 0, 1},
        {"face sprite behind", 0, -1800, 0, 0},
        {"face sprite abreast", 0, -1500, 300, 0},
        {"floor sprite behind", 0x20, -1800, 0, 1},
        {"two-sided wall sprite behind", 0x10, -1800, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sprites[i].cstat = c.cstat;
        sprites[i].x = c.x;
        sprites[i].y = c.y;
        tspriteCount = 0;
        pose(-1500, 0, -8192, 0);
        prism_collectSectorBunches(0);
        EXPECT_EQ(tspriteCount, c.gathered);
    }
}

// In the first drawing of a storey pass, a portal whose room-over-room next wall on the side the pass
// looks through (the floor side unless the pass draws the ceiling side) is itself a portal pushes no
// neighbour, however near, and asks for the second drawing.
TEST_F(PrismSceneTest, APortalOverAPortalPushesNothingInTheFirstDrawing) {
    const int portal = 1, back = walls[1].nextwall;
    ASSERT_EQ(walls[portal].nextsector, 1);
    ASSERT_GE(back, 0);
    ASSERT_EQ(walls[back].nextsector, 0);
    for (const auto& c : prismror::kPortalLinkCases) {
        SCOPED_TRACE(c.what);
        const prismror::PortalLink linked(c, portal, back);
        yaxFirstMaskDraw = 1;
        yaxDrawSide = c.drawSide;
        yaxSecondDrawNeeded = 0;
        pose(-8, 0, -8192, 0);
        prism_collectSectorBunches(0);
        EXPECT_EQ(gathered(1), c.handled);
        EXPECT_EQ(yaxSecondDrawNeeded, c.handled ? 0 : 1);
        yaxFirstMaskDraw = 0;
        yaxDrawSide = -1;
    }
}

// An invisible sprite (cstat 0x8000) or one without width or height is not gathered.
TEST_F(PrismSceneTest, InvisibleAndSizelessSpritesAreNotGathered) {
    const int i = insertsprite(0, 0);
    ASSERT_GE(i, 0);
    sprites[i].x = -500;
    sprites[i].y = 0;
    sprites[i].z = -4096;
    yaxCollectSprites = 1;
    const struct {
        uint16_t cstat;
        uint8_t xrepeat, yrepeat;
        int gathered;
    } cases[] = {{0, 64, 64, 1}, {0x8000, 64, 64, 0}, {0, 0, 64, 0}, {0, 64, 0, 0}};
    for (const auto& c : cases) {
        sprites[i].cstat = c.cstat;
        sprites[i].xrepeat = c.xrepeat;
        sprites[i].yrepeat = c.yrepeat;
        tspriteCount = 0;
        pose(-1500, 0, -8192, 0);
        prism_collectSectorBunches(0);
        EXPECT_EQ(tspriteCount, c.gathered) << c.cstat << " " << int(c.xrepeat) << " " << int(c.yrepeat);
    }
}

// Two bunches of screen entries: the entries that face each other are the later-starting bunch's first
// and the other's first entry reaching past that start; bunches side by side face nothing.
TEST_F(PrismSceneTest, FacingEntriesOfTwoBunches) {
    struct Entry {
        float left, right;
        int16_t next;
    };
    // Bunch A: entries 0, 1 over 0..5..30. Bunch B: entries 2, 3, 4 over 10..12..25..40. Bunch C:
    // entry 5 over 30..50. Bunch D: entries 6, 7 over 0..10..40.
    // Bunch E: entry 8 over 15..20, within B's second entry.
    const Entry entries[] = {{0, 5, 1},    {5, 30, -1}, {10, 12, 3},  {12, 25, 4}, {25, 40, -1},
                             {30, 50, -1}, {0, 10, 7},  {10, 40, -1}, {15, 20, -1}};
    for (int e = 0; e < 9; e++) {
        scanLeftX[e] = entries[e].left;
        scanRightX[e] = entries[e].right;
        scanNext[e] = entries[e].next;
    }
    const struct {
        const char* what;
        int aFirst, aLast, bFirst, bLast;
        bool facing;
        int ea, eb;
    } cases[] = {
        {"A starts first: its entry reaching past 10", 0, 1, 2, 4, true, 1, 2},
        {"the same, asked the other way round", 2, 4, 0, 1, true, 2, 1},
        {"D's entry ending at 10 does not reach past it", 6, 7, 2, 4, true, 7, 2},
        {"the same, asked the other way round", 2, 4, 6, 7, true, 2, 7},
        {"C beside A", 0, 1, 5, 5, false, -1, -1},
        {"A beside C", 5, 5, 0, 1, false, -1, -1},
        {"C overlapping B", 2, 4, 5, 5, true, 4, 5},
        {"E starting inside B: B's entry under E's start, not B's last", 8, 8, 2, 4, true, 8, 3},
        {"the same, asked the other way round", 2, 4, 8, 8, true, 3, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int ea = -1, eb = -1;
        ASSERT_EQ(prism_facingEntries(c.aFirst, c.aLast, c.bFirst, c.bLast, &ea, &eb), c.facing);
        if (!c.facing) continue;
        EXPECT_EQ(ea, c.ea);
        EXPECT_EQ(eb, c.eb);
    }
}

// A full table stops the gathering at once: a neighbour pushed before the table ran out (the camera
// 8 units from the shared wall) is left unscanned, its sprites not gathered.
TEST_F(PrismSceneTest, AFullScanTableLeavesThePushedNeighbourUnscanned) {
    const int i = insertsprite(1, 0);
    ASSERT_GE(i, 0);
    sprites[i].x = 500;
    sprites[i].y = 0;
    sprites[i].z = -4096;
    sprites[i].xrepeat = sprites[i].yrepeat = 64;
    yaxCollectSprites = 1;
    // Room for one entry: sector 0's first wall takes it, the shared wall (the next) finds none left.
    const struct { int used, sprites; } cases[] = {{SCAN_CAPACITY - 2, 0}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        tspriteCount = 0;
        pose(-8, 0, -8192, 0);
        scanCount = int16_t(c.used);
        prism_collectSectorBunches(0);
        EXPECT_EQ(tspriteCount, c.sprites);
    }
}

TEST_F(PrismSceneTest, AFullScanTableDropsTheCutSectorAndSaysSoOnceAFrame) {
    LogCapture log;
    pose(-1500, 0, -8192, 0);
    scanCount = SCAN_CAPACITY - 2;
    prism_collectSectorBunches(0);
    EXPECT_EQ(scanCount, SCAN_CAPACITY - 2);
    EXPECT_EQ(bunchCount, 0);
    EXPECT_EQ(log.count("!!numscans"), 1);
    // Later gatherings in the same frame (the portals of the bunches drawn) stay quiet.
    classicClearSectorSeen();
    prism_collectSectorBunches(0);
    EXPECT_EQ(log.count("!!numscans"), 1);
    videoFrameCount++;
    classicClearSectorSeen();
    prism_collectSectorBunches(0);
    EXPECT_EQ(log.count("!!numscans"), 2);
}

// Every gathered entry lies in exactly one bunch, each bunch running left to right from its first entry
// to its last (whose link is -1), and every entry spans some screen width. Checked over poses all round
// two rooms and a triangular room (whose walls meet behind the camera), on maps whose loops are cut by
// a wall pointing out of the map or never closing, and with the links left over from an earlier frame.
TEST_F(PrismSceneTest, EveryGatheredEntryLiesInExactlyOneBunch) {
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        std::vector<int> seen(size_t(scanCount), 0);
        for (int e = 0; e < scanCount; e++) {
            EXPECT_LT(scanLeftX[e], scanRightX[e]) << "entry " << e;
            // The entry's wall is a wall of its sector, seen from the sector's side.
            const int s = scanSector[e], w = scanWall[e];
            ASSERT_TRUE(s >= 0 && s < numsectors) << "entry " << e;
            EXPECT_TRUE(gathered(s));
            EXPECT_GE(w, sectors[s].wallptr) << "entry " << e;
            EXPECT_LT(w, sectors[s].wallptr + sectors[s].wallnum) << "entry " << e;
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            const int64_t side =
                int64_t(b.x - a.x) * (viewPosY - a.y) - int64_t(b.y - a.y) * (viewPosX - a.x);
            EXPECT_GT(side, 0) << "entry " << e << ", wall " << w;
        }
        for (int b = 0; b < bunchCount; b++) {
            int e = bunchStart[b];
            float x = -1e30f;
            for (int steps = 0; steps <= scanCount; steps++) {
                ASSERT_GE(e, 0);
                ASSERT_LT(e, scanCount);
                seen[size_t(e)]++;
                EXPECT_GE(scanLeftX[e], x) << "entry " << e;
                x = scanRightX[e];
                if (scanNext[e] < 0) break;
                e = scanNext[e];
            }
            EXPECT_EQ(e, bunchEnd[b]);
            EXPECT_EQ(scanNext[e], -1);
        }
        for (int e = 0; e < scanCount; e++)
            EXPECT_EQ(seen[size_t(e)], 1) << "entry " << e << " of " << scanCount;
    };
    // Links left in the table by an earlier, larger gathering must not reach this one's bunches.
    auto gather = [&](int32_t x, int32_t y, int16_t angle, int16_t sector) {
        pose(x, y, -8192, angle, 100, sector);
        for (int e = 0; e < SCAN_CAPACITY; e++)
            scanNext[e] = 0;
        prism_collectSectorBunches(sector);
    };
    int total = 0;
    for (int16_t angle = 0; angle < 2048; angle += 64) {
        gather(-1500, 300, angle, 0);
        check("two rooms, room 0");
        total += scanCount;
        gather(1000, -700, angle, 1);
        check("two rooms, room 1");
        // Beside the shared wall: the room beyond is gathered too, its side of the wall seen from behind.
        gather(-8, 100, angle, 0);
        check("two rooms, beside the shared wall");
        gather(8, -100, angle, 1);
        check("two rooms, beside the shared wall from room 1");
    }
    EXPECT_GT(total, 32);

    GenMap triangle;
    genmap_addSector(triangle, {{0, -1024}, {0, 1024}, {-2048, 0}});
    load(triangle);
    for (int16_t angle : {int16_t(0), int16_t(50), int16_t(1998)}) {
        gather(-1800, 0, angle, 0);
        EXPECT_EQ(scanCount, 3);
        EXPECT_EQ(bunchCount, 1);
        check("triangle, its corner behind the camera");
    }

    for (int cut = 0; cut < 4; cut++) {
        load(genmap_twoRooms());
        walls[cut].point2 = int16_t(numwalls + 3);
        for (int16_t angle : {int16_t(0), int16_t(512), int16_t(1024), int16_t(1536)}) {
            gather(-1000, 0, angle, 0);
            check("a wall pointing out of the map");
        }
    }
    // A room with a pillar: two loops, either of them cut.
    for (int cut = 0; cut < 8; cut++) {
        load(genmap_sectorWithHole());
        walls[cut].point2 = int16_t(numwalls + 3);
        for (int16_t angle = 0; angle < 2048; angle += 256) {
            gather(-1024, 200, angle, 0);
            check("a room with a pillar, one of its walls pointing out of the map");
        }
    }
    load(genmap_sectorWithHole());
    for (int16_t angle = 0; angle < 2048; angle += 256) {
        gather(-1024, 200, angle, 0);
        check("a room with a pillar");
    }
    load(genmap_twoRooms());
    walls[3].point2 = 5;
    for (int16_t angle : {int16_t(0), int16_t(512), int16_t(1024), int16_t(1536)}) {
        gather(-1000, 0, angle, 0);
        check("a loop that never closes");
    }
}

// A wall end exactly at depth 1 is in front of the camera: it takes its own screen column, not the edge
// of the view. Two walls meet at a corner 1 unit straight ahead of the camera, seen with a viewing range
// of 256 (depth = distance ahead there): the left wall ends and the right one starts at the centre.
TEST_F(PrismSceneTest, AWallEndExactlyAtDepthOneTakesItsOwnColumn) {
    GenMap notch;
    genmap_addSector(notch, {{-1000, -1000}, {1000, -1000}, {1, 0}, {1000, 1000}, {-1000, 1000}});
    load(notch);
    setaspect(256, 65536);
    pose(0, 0, -8192, 0);
    prism_collectSectorBunches(0);
    int leftWall = -1, rightWall = -1;
    for (int e = 0; e < scanCount; e++) {
        const wall& w = walls[scanWall[e]];
        if (w.x == 1000 && w.y == -1000) leftWall = e;
        if (w.x == 1 && w.y == 0) rightWall = e;
    }
    ASSERT_GE(leftWall, 0);
    ASSERT_GE(rightWall, 0);
    EXPECT_FLOAT_EQ(scanRightX[leftWall], 160);
    EXPECT_FLOAT_EQ(scanLeftX[rightWall], 160);
}

// The polygon mode reaches GL only when the setting changed since it was last applied: lines for 1,
// points for 2, filled for 0 and 3. Any mode but 0 clears the frame to white first.
TEST_F(PrismSceneTest, ThePolygonModeIsAppliedWhenItChanges) {
    const struct {
        int32_t mode;
        const char* call;
    } frames[] = {{1, "polygonMode 0x1b01"}, {1, nullptr},
                  {2, "polygonMode 0x1b00"}, {3, "polygonMode 0x1b02"},
                  {0, "polygonMode 0x1b02"}, {0, nullptr}};
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << f.mode << " " << (f.call ? f.call : "none"));
        r_polygonmode = f.mode;
        glLog.clear();
        drawPrism(-1500, 0, -8192, 0);
        std::vector<std::string> modes, clears;
        for (const std::string& call : glLog) {
            if (call.rfind("polygonMode", 0) == 0) modes.push_back(call);
            if (call == "clear 0x4100") clears.push_back(call);
        }
        if (f.call) {
            ASSERT_EQ(modes.size(), 1u);
            EXPECT_EQ(modes[0], f.call);
        } else {
            EXPECT_TRUE(modes.empty());
        }
        EXPECT_EQ(clears.empty(), f.mode == 0);
    }
    r_polygonmode = 0;
}

// A view pitched nearly straight down (no y-shearing) and tilted so that only one corner of the window
// lies in front of the near plane: the trapezoid keeps three points, and the view is drawn.
TEST_F(PrismSceneTest, AViewWithOneCornerBeforeTheNearPlaneIsStillDrawn) {
    r_yshearing = 0;
    bool found = false;
    for (int32_t horizon = 30000; horizon >= 2000 && !found; horizon -= 2000) {
        for (float tilt = 0.60f; tilt < 0.70f && !found; tilt += 0.0001f) {
            ASSERT_NO_FATAL_FAILURE(tiltedCamera(horizon, tilt));
            prismSceneState.scale = 1;
            float sx[8], sy[8];
            if (prism_viewTrapezoid(sx, sy) != 3) continue;
            found = true;
            prismTilt = tilt;
            prismSceneState.drawroomsCalls = 0;
            drawPrism(-1024, 0, -8192, 0, horizon);
            EXPECT_EQ(prismSceneState.drawroomsCalls, 1) << horizon << " " << tilt;
            EXPECT_FALSE(polygons.empty());
        }
    }
    EXPECT_TRUE(found);
    // With one corner only behind the near plane the trapezoid has five points: that corner's two edges
    // are cut at the plane.
    bool five = false;
    for (int32_t horizon = 30000; horizon >= 500 && !five; horizon -= 500) {
        for (float tilt = 0; tilt < 1.5f && !five; tilt += 0.01f) {
            ASSERT_NO_FATAL_FAILURE(tiltedCamera(horizon, tilt));
            float sx[8], sy[8];
            five = prism_viewTrapezoid(sx, sy) == 5;
        }
    }
    EXPECT_TRUE(five);
    prismTilt = 0;
    r_yshearing = 1;
}

// A storey pass through a bunch number past the last possible one (bad input) gathers nothing.
TEST_F(PrismSceneTest, AStoreyPassThroughABunchPastTheLastGathersNothing) {
    load(genmap_stackedRooms());
    ASSERT_GE(yaxBunchFirstSector[1][0], 0); // bunch 0's floor side: the row after the last bunch's
    pose(0, 0, -8192, 0, 100, 0);
    drawStoreyPass(1, MAXYAXBUNCHES); // the ceiling side's list
    EXPECT_EQ(scanCount, 0);
    EXPECT_FALSE(gathered(0));
    EXPECT_FALSE(gathered(1));
    EXPECT_TRUE(polygons.empty());
}

// A storey pass gathers from every sector of its bunch's list, sector 0 among them: looking down into
// the lower room through bunch 0, the lower room (whose ceiling is the bunch) is gathered.
TEST_F(PrismSceneTest, AStoreyPassGathersSectorZeroOfItsBunchList) {
    load(genmap_stackedRooms());
    ASSERT_EQ(yaxBunchFirstSector[0][0], 0);
    pose(0, 0, -24576, 0, 100, 1);
    drawStoreyPass(1, 0); // the pass looks through the upper room's floor: the ceiling side's list
    EXPECT_TRUE(gathered(0));
    EXPECT_FALSE(gathered(1));
}

TEST_F(PrismSceneTest, ALoopThatNeverClosesStillEndsItsBunches) {
    // Sector 0's last wall points on into sector 1's walls: its loop never comes back.
    walls[3].point2 = 5;
    pose(-1500, 0, -8192, 0);
    prism_collectSectorBunches(0);
    for (int e = 0; e < scanCount; e++) {
        EXPECT_GE(scanNext[e], -1);
        EXPECT_LT(scanNext[e], scanCount);
    }
    for (int b = 0; b < bunchCount; b++)
        EXPECT_EQ(scanNext[bunchEnd[b]], -1);
}

TEST_F(PrismSceneTest, TheNearestBunchSearchStaysInsideItsFlags) {
    // 8191 bunches side by side: the flags of all of them, and not one byte more, are cleared.
    bunchCount = SCAN_CAPACITY - 1;
    for (int b = 0; b < bunchCount; b++) {
        bunchStart[b] = bunchEnd[b] = int16_t(b);
        scanNext[b] = -1;
        scanLeftX[b] = float(b) + 0.1f;
        scanRightX[b] = float(b) + 0.5f;
    }
    const float before = scanLeftX[0];
    EXPECT_EQ(prism_nearestBunch(), 0);
    EXPECT_EQ(scanLeftX[0], before);
}

TEST_F(PrismSceneTest, ProjectionSetUpReachesGlAfterTheTwoDimensionalView) {
    renderview_setWindow(10, 10, 309, 229);
    pose(-1500, 0, -8192, 0);
    prism_setupProjection();
    EXPECT_EQ(glProjection2dSet, 0);
    glLog.clear();
    draw2d_setGlView();
    EXPECT_EQ(glProjection2dSet, 1);
    glLog.clear();
    prism_setupProjection();
    // The 3D viewport is set again: the 2D view's went through the state cache.
    EXPECT_NE(std::find(glLog.begin(), glLog.end(), "viewport 10 10 300 220"), glLog.end());
    EXPECT_EQ(glProjection2dSet, 0);
}

// GL calls per polygon in a steady frame (every texture already made), with every entry a frame may call
// counted: at most 8.
TEST_F(PrismSceneTest, ASteadyFrameMakesFewGlCallsPerPolygon) {
    gl.disable = [](GLenum c) { note("disable %#x", c); };
    gl.blendFunc = [](GLenum, GLenum) { note("blendFunc"); };
    gl.bindSampler = [](GLuint, GLuint) { note("bindSampler"); };
    gl.texParameteri = [](GLenum, GLenum, GLint) { note("texParameteri"); };
    gl.bindBuffer = [](GLenum, GLuint) { note("bindBuffer"); };
    gl.clientActiveTexture = [](GLenum) { note("clientActiveTexture"); };
    gl.enableClientState = [](GLenum) { note("enableClientState"); };
    gl.disableClientState = [](GLenum) { note("disableClientState"); };
    gl.uniform1f = [](GLint, GLfloat) { note("uniform1f"); };
    gl.uniform2f = [](GLint, GLfloat, GLfloat) { note("uniform2f"); };
    gl.uniform4f = [](GLint, GLfloat, GLfloat, GLfloat, GLfloat) { note("uniform4f"); };
    gl.uniformMatrix4fv = [](GLint, GLsizei, GLboolean, const GLfloat*) { note("uniformMatrix4fv"); };
    gl.bufferSubData = [](GLenum, GLintptr, GLsizeiptr, const void*) { note("bufferSubData"); };
    gl.drawArrays = [](GLenum, GLint, GLsizei) { note("drawArrays"); };
    gl.texImage2D = [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {
        note("texImage2D");
    };
    gl.texSubImage2D = [](GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {
        note("texSubImage2D");
    };
    // Prism's program current, as after a mode set.
    currentRendmode = 3;
    prism_resetUniformCache();
    prism_setupGL();
    drawPrism(-1500, 0, -8192, 0);
    glLog.clear();
    polygons.clear();
    drawPrism(-1500, 0, -8192, 0);
    size_t draws = 0;
    for (const std::string& call : glLog)
        if (call == "drawArrays") draws++;
    ASSERT_GT(draws, 4u);
    EXPECT_LE(double(glLog.size()) / double(draws), 8.0)
        << glLog.size() << " calls for " << draws << " polygons";
}

// A map with room over room: the storey passes run Prism once each, and every pass ends cleanly.
TEST_F(PrismSceneTest, StoreyPassesOfAStackedMapEachEndCleanly) {
    load(genmap_stackedRooms());
    currentRendmode = 3;
    bpp = 32;
    yaxPrepareDraw();
    drawrooms(0, 0, -8192, 0, 100 << 16, 0);
    yaxDrawRooms(nullptr, 0, 0, 0);
    bpp = 8;
    EXPECT_GE(prismSceneState.drawroomsCalls, 1);
    EXPECT_EQ(frameLockDepth, 0);
    EXPECT_TRUE(lastDepthFuncIs(GL_LEQUAL));
    EXPECT_FALSE(polygons.empty());
    for (const auto& p : polygons)
        for (const PrismPoint& q : p)
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
}

// The editor's pick: Prism answers with the surface the software renderer finds under the pointer.
TEST_F(PrismSceneTest, PickMatchesTheSoftwareRenderer) {
    // The shared wall (sector 0's side) as a one-way wall.
    const int portal = 1;
    ASSERT_EQ(walls[portal].nextsector, 1);
    walls[portal].cstat |= 0x20;
    struct Case {
        const char* what;
        int x, y;
        int kind;
    };
    const Case cases[] = {
        {"one-way wall", 160, 120, 4},
        {"floor", 160, 230, 2},
        {"ceiling", 160, 10, 1},
        {"side wall", 3, 120, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aimPointX = c.x;
        aimPointY = c.y;
        aimRequest = 2;
        aimKind = -1;
        aimSector = aimIndex = -1;
        renderview_draw(-1800, 0, -8192, 0, 100 << 16, 0);
        const int sector = aimSector, index = aimIndex, kind = aimKind;
        EXPECT_EQ(aimRequest, 1);
        EXPECT_EQ(kind, c.kind);

        aimRequest = 2;
        aimKind = -1;
        aimSector = aimIndex = -1;
        drawPrism(-1800, 0, -8192, 0);
        EXPECT_EQ(aimRequest, 1);
        EXPECT_EQ(aimSector, sector);
        EXPECT_EQ(aimIndex, index);
        EXPECT_EQ(aimKind, kind);
    }
}

// A steeply pitched view: the rows on the far side (the top rows looking up, the bottom rows looking down)
// look past what the view trapezoid keeps and nothing is drawn there. A pointer there answers nothing,
// has no aim point and casts no ray (a ray through a point projected from behind the camera, or through
// a NaN, would be no ray); a pointer on the near side of the same view // picks what is drawn there. Rows:
// the horizon, the pointer, whether it lies on a drawn row.
TEST_F(PrismSceneTest, APointerPastWhatThePitchedViewDrawsAnswersNothing) {
    struct Case {
        int32_t horizon;
        int x, y;
        bool drawn;
    };
    // A window taller than wide, where the steepest pitch leaves rows 0 to 104 of a raised view, and rows
    // 296 to 399 of a lowered one, past what can be drawn.
    const Case cases[] = {
        {299, 100, 0, false}, {299, 237, 7, false},  {299, 120, 100, false}, {299, 210, 200, true},
        {299, 30, 110, true}, {-99, 47, 399, false}, {-99, 160, 330, false}, {-99, 239, 300, false},
        {-99, 130, 40, true}, {-99, 10, 290, true},
    };
    openFrame(240, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "horizon " << c.horizon << " at (" << c.x << ", " << c.y << ")");
        auto ask = [&c] {
            aimPointX = c.x;
            aimPointY = c.y;
            aimRequest = 2;
            aimKind = -1;
            aimSector = aimIndex = -1;
        };
        ask();
        aimHit = {1, 2, 3, 4, 5, 6};
        drawPrism(-1800, 0, -8192, 300, c.horizon);
        ASSERT_FALSE(polygons.empty());
        if (c.drawn) {
            EXPECT_EQ(aimRequest, 1);
            EXPECT_GE(aimKind, 0);
            EXPECT_TRUE(std::isfinite(prismAimX) && std::isfinite(prismAimY));
        } else {
            EXPECT_EQ(aimRequest, 2);
            EXPECT_EQ(aimKind, -1);
            EXPECT_TRUE(std::isnan(prismAimX) && std::isnan(prismAimY));
            EXPECT_EQ(aimHit.sector, -1);
            EXPECT_EQ(aimHit.wall, -1);
            EXPECT_EQ(aimHit.sprite, -1);
        }
    }
    aimRequest = 0;
}

// The aim ray goes where the pointer is: it hits the wall, ceiling or floor the pick names, with a video
// mode of the 4:3 shape (the ray as it is) and without any (a frame of the render tool or of a test, no
// screen to widen the ray by). Rows: the screen size, then the pointer.
TEST_F(PrismSceneTest, TheAimRayHitsWhatThePickNames) {
    const int pointers[][2] = {{37, 118}, {250, 61}, {301, 200}, {160, 121}, {90, 232}, {200, 9}};
    for (const float screen : {0.0f, 1.0f}) {
        xdimFloat = 320 * screen;
        ydimFloat = 240 * screen;
        for (const auto& [x, y] : pointers) {
            SCOPED_TRACE(testing::Message() << "screen " << xdimFloat << "x" << ydimFloat << ", pointer ("
                                            << x << ", " << y << ")");
            aimPointX = x;
            aimPointY = y;
            aimRequest = 2;
            aimKind = -1;
            aimHit = {};
            drawPrism(-1800, 300, -8192, 100);
            ASSERT_EQ(aimRequest, 1);
            if (aimKind == 0) {
                EXPECT_EQ(aimHit.wall, aimIndex);
            } else {
                EXPECT_EQ(aimHit.wall, -1) << "kind " << aimKind;
                EXPECT_EQ(aimHit.sector, aimSector);
                const int32_t plane = aimKind == 1 ? sectors[aimSector].ceilingz : sectors[aimSector].floorz;
                EXPECT_NEAR(aimHit.z, plane, 256) << "kind " << aimKind;
            }
        }
    }
    xdimFloat = ydimFloat = 0;
    aimRequest = 0;
}

// A floor or ceiling that opens onto another storey (a room-over-room bunch) is picked in the main pass
// only when it is masked or translucent, as the software renderer picks it: the ceiling of the lower
// room looking up, the floor of the upper room looking down.
TEST_F(PrismSceneTest, ABunchFloorOrCeilingIsPickedInTheMainPassOnlyWhenMaskedOrTranslucent) {
    load(genmap_stackedRooms()); // sector 0 below, sector 1 above, joined through bunch 0
    ASSERT_EQ(yaxGetBunch(0, 0), 0);
    ASSERT_EQ(yaxGetBunch(1, 1), 0);
    const struct {
        int16_t sector;
        int32_t z, horizon;
        bool floor;
    } views[] = {{0, -8192, 299, false}, {1, -24576, -99, true}};
    for (const auto& v : views) {
        for (const uint16_t stat : {uint16_t(0), uint16_t(0x80), uint16_t(0x100)}) {
            SCOPED_TRACE(testing::Message() << (v.floor ? "floor " : "ceiling ") << stat);
            uint16_t& cstat = v.floor ? sectors[v.sector].floorstat : sectors[v.sector].ceilingstat;
            cstat = uint16_t((cstat & ~0x180) | stat);
            aimPointX = 160;
            aimPointY = 120;
            aimRequest = 2;
            aimKind = -1;
            aimSector = aimIndex = -1;
            renderview_draw(0, 0, v.z, 0, v.horizon << 16, v.sector);
            const int sector = aimSector, kind = aimKind;
            if (stat != 0) {
                EXPECT_EQ(kind, v.floor ? 2 : 1);
                EXPECT_EQ(sector, v.sector);
            } else {
                EXPECT_NE(kind, v.floor ? 2 : 1);
            }

            aimRequest = 2;
            aimKind = -1;
            aimSector = aimIndex = -1;
            drawPrism(0, 0, v.z, 0, v.horizon, v.sector);
            EXPECT_EQ(aimKind, kind);
            EXPECT_EQ(aimSector, sector);
            cstat = uint16_t(cstat & ~0x180);
        }
    }
    aimRequest = 0;
}

// The one-way wall seen from sector 1 leads to sector 0, a neighbour like any other: picked as a one-way
// wall by both renderers.
TEST_F(PrismSceneTest, APickedOneWayWallIntoSectorZeroIsAOneWayWall) {
    const int back = walls[1].nextwall;
    ASSERT_GE(back, 0);
    ASSERT_EQ(walls[back].nextsector, 0);
    walls[back].cstat |= 0x20;
    aimPointX = 160;
    aimPointY = 120;
    aimRequest = 2;
    aimKind = -1;
    renderview_draw(1800, 0, -8192, 1024 << 16, 100 << 16, 1);
    EXPECT_EQ(aimKind, 4);
    EXPECT_EQ(aimIndex, back);

    aimRequest = 2;
    aimKind = -1;
    aimSector = aimIndex = -1;
    drawPrism(1800, 0, -8192, 1024, 100, 1);
    EXPECT_EQ(aimRequest, 1);
    EXPECT_EQ(aimKind, 4);
    EXPECT_EQ(aimIndex, back);
    EXPECT_EQ(aimSector, 1);
}

} // namespace

namespace {

std::vector<int> storeyTilesDrawn;

// The wall of `sectnum` running from (x1, y1) to (x2, y2), or -1.
int findWallOf(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int sectnum) {
    const auto& sec = sectors[sectnum];
    for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++)
        if (walls[w].x == x1 && walls[w].y == y1 && walls[walls[w].point2].x == x2 &&
            walls[walls[w].point2].y == y2)
            return w;
    return -1;
}

void recordStoreyTile(const PrismPoint* p, int n, int method) {
    prism_drawpoly(p, n, method);
    if (n >= 3 && method != -1) storeyTilesDrawn.push_back(drawPicnum);
}

bool storeyDrew(int tile) {
    for (const int t : storeyTilesDrawn)
        if (t == tile) return true;
    return false;
}

// Three rooms: sector 0 west of x = 0, sector 1 east of it, and sector 2, a narrow room reached through
// the middle of sector 1's east wall that reaches back west over sectors 1 and 0 (as rooms of another
// storey may): its north and south walls lie nearer to a camera in sector 0 than sector 1's.
GenMap storeyDropMap() {
    GenMap map;
    genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, 1024}, {-2048, 1024}});
    genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, -300}, {2048, 300}, {2048, 1024}, {0, 1024}});
    genmap_addSector(map, {{-1000, -300}, {2048, -300}, {2048, 300}, {-1000, 300}});
    genmap_joinSectors(map, 0, 1);
    return map;
}

} // namespace

// In a storey pass a bunch is drawn when a seed bunch (one gathered from the pass's own sectors) is the
// bunch itself or lies in front of it on screen; a bunch in front of every seed it meets is dropped.
TEST_F(PrismSceneTest, AStoreyPassDrawsOnlyWhatLiesBehindItsSeeds) {
    load(storeyDropMap());
    const int s1East = findWallOf(2048, -300, 2048, 300, 1), s2East = findWallOf(2048, -300, 2048, 300, 2);
    ASSERT_GE(s1East, 0);
    ASSERT_GE(s2East, 0);
    walls[s1East].nextsector = 2, walls[s1East].nextwall = int16_t(s2East);
    walls[s2East].nextsector = 1, walls[s2East].nextwall = int16_t(s1East);
    const int s0North = findWallOf(-2048, -1024, 0, -1024, 0), s0South = findWallOf(0, 1024, -2048, 1024, 0);
    const int s1Far[2] = {findWallOf(2048, -1024, 2048, -300, 1), findWallOf(2048, 300, 2048, 1024, 1)};
    const int s1North = findWallOf(0, -1024, 2048, -1024, 1), s1South = findWallOf(2048, 1024, 0, 1024, 1);
    const int s2North = findWallOf(-1000, -300, 2048, -300, 2),
              s2South = findWallOf(2048, 300, -1000, 300, 2);
    for (const int w : {s0North, s0South, s1Far[0], s1Far[1], s1North, s1South, s2North, s2South})
        ASSERT_GE(w, 0);
    prismSpanDraw = recordStoreyTile;
    yaxBunchFirstSector[1][0] = 0;
    yaxBunchNextSector[1][0] = -1;
    yaxBunchNextSector[1][1] = -1;
    const struct {
        const char* what;
        int16_t listed; // the one sector of the pass's list
        std::vector<int> drawn, dropped;
    } cases[] = {
        // The seeds surround the camera: sector 1's walls lie behind the opening, and sector 2's
        // behind sector 1's wall.
        {"the camera's room", 0, {s0North, s0South, s1North, s1South, s1Far[0], s1Far[1]}, {}},
        // Sector 1's walls are the seeds; sector 2, gathered through the opening in its east wall,
        // lies in front of them.
        {"the room beyond", 1, {s1North, s1South, s1Far[0], s1Far[1]}, {s2North, s2South}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        yaxBunchFirstSector[1][0] = c.listed;
        pose(-1500, 0, -8192, 0, 100, 0);
        storeyTilesDrawn.clear();
        drawStoreyPass(0, 0);
        if (c.listed == 1) {
            ASSERT_TRUE(gathered(2)); // sector 2 is gathered, and then dropped
        }
        for (const int w : c.drawn)
            EXPECT_TRUE(storeyDrew(wallColour(w))) << w;
        // A dropped bunch's walls are not even marked as drawn (its area may be covered already).
        for (const int w : c.dropped)
            EXPECT_FALSE(prismWallDrawn[w >> 3] & (1 << (w & 7))) << w;
    }
    // Seeds of an earlier pass left past the end of this pass's seeds have no say: with every slot
    // beyond them naming a dropped bunch of sector 2, that bunch is dropped all the same.
    int dropped = -1;
    for (int e = 0; e < scanCount && dropped < 0; e++) {
        bool linked = false;
        for (int t = 0; t < scanCount; t++)
            linked = linked || scanNext[t] == e;
        if (scanSector[e] == 2 && !linked) dropped = e;
    }
    ASSERT_GE(dropped, 0);
    for (int k = 0; k < SCAN_CAPACITY; k++)
        prismSceneState.seedStart[k] = prismSceneState.seedEnd[k] = int16_t(dropped);
    pose(-1500, 0, -8192, 0, 100, 0);
    drawStoreyPass(0, 0);
    ASSERT_TRUE(gathered(2));
    EXPECT_GT(prismSceneState.seedCount, 0);
    EXPECT_NE(prismSceneState.seedStart[0], dropped);
    for (const int w : {s2North, s2South})
        EXPECT_FALSE(prismWallDrawn[w >> 3] & (1 << (w & 7))) << w;
}

// The colour clear of the editor's view happens only for a map without storeys in the editor, and a
// program without the editor's answer is not asked.
TEST_F(PrismSceneTest, OnlyTheEditorsViewOfAMapWithoutStoreysClearsTheColour) {
    ASSERT_EQ(yaxBunchCount, 0);
    const struct {
        const char* what;
        int (*inMap)();
        bool cleared;
    } cases[] = {
        {"the editor", [] { return 1; }, true},
        {"outside the editor", [] { return 0; }, false},
        {"no answer", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mapCalls.yaxInMap = c.inMap;
        glLog.clear();
        drawPrism(-1500, 0, -8192, 0);
        bool cleared = false;
        for (const std::string& line : glLog)
            if (line == "clear 0x4000") cleared = true;
        EXPECT_EQ(cleared, c.cleared);
    }
}

// The tallest stack the generator makes: 128 storeys, 256 sectors, 127 bunches. From the lowest opening
// looking up the shaft, the passes reach eight storeys up and no further, and the frame ends cleanly.
TEST_F(PrismSceneTest, AStackOf256SectorsDrawsEightStoreysUpAndEndsCleanly) {
    load(genmap_stackedStoreys(128));
    ASSERT_EQ(numsectors, 256);
    // Every surface of storey k (sectors 2k and 2k + 1) shows tile 20 + k.
    for (int s = 0; s < numsectors; s++) {
        const int16_t tile = int16_t(20 + s / 2);
        sectors[s].ceilingpicnum = sectors[s].floorpicnum = tile;
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; w++)
            walls[w].picnum = walls[w].overpicnum = tile;
    }
    prismSpanDraw = [](const PrismPoint* p, int n, int method) {
        recordPolygon(p, n, method);
        if (n >= 3 && method != -1) storeyTilesDrawn.push_back(drawPicnum);
    };
    storeyTilesDrawn.clear();
    currentRendmode = 3;
    bpp = 32;
    yaxPrepareDraw();
    drawrooms(0, 0, sectors[1].floorz - 1024, 0, 300 << 16, 1);
    yaxDrawRooms(nullptr, 1, 1, 0);
    bpp = 8;
    EXPECT_EQ(frameLockDepth, 0);
    EXPECT_TRUE(lastDepthFuncIs(GL_LEQUAL));
    // Storeys 2 to 8 fill the view up the shaft; the ninth storey up and those above it are not drawn.
    for (int k = 2; k <= 8; k++)
        EXPECT_TRUE(storeyDrew(20 + k)) << k;
    for (int k = 9; k < 128; k++)
        EXPECT_FALSE(storeyDrew(20 + k)) << k;
    for (const auto& p : polygons)
        for (const PrismPoint& q : p)
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
}

// A viewing range that puts the near plane exactly through the window's corners (depth 1 = half the
// window's width over the range correction): every corner lies on the plane, counts as in front, and
// the trapezoid is the window one pixel beyond, with no crossing points added.
TEST_F(PrismSceneTest, CornersExactlyOnTheNearPlaneAreKept) {
    setaspect(160 * 65536, 65536);
    pose(-1024, 0, -8192, 0, 100);
    ASSERT_EQ(prismHalfX, 160);
    ASSERT_EQ(prismRangeCorrection, 160.0f);
    float sx[8], sy[8];
    ASSERT_EQ(prism_viewTrapezoid(sx, sy), 4);
    const float wantX[4] = {-1, 322, 322, -1}, wantY[4] = {-1, -1, 242, 242};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(sx[i], wantX[i]) << i;
        EXPECT_FLOAT_EQ(sy[i], wantY[i]) << i;
    }
}

// Without a pick asked for, a frame neither carries the pointer into span space nor casts the aim ray:
// the last pick's point and hit stay as they were.
TEST_F(PrismSceneTest, AFrameWithoutAPickCastsNoAimRay) {
    for (const int16_t request : {int16_t(0), int16_t(-1)}) {
        SCOPED_TRACE(request);
        aimRequest = request;
        aimPointX = 100;
        aimPointY = 50;
        prismAimX = -777;
        prismAimY = -555;
        aimHit = {1, 2, 3, 4, 5, 6};
        drawPrism(-1024, 0, -8192, 0);
        ASSERT_FALSE(polygons.empty());
        EXPECT_EQ(prismAimX, -777.0f);
        EXPECT_EQ(prismAimY, -555.0f);
        EXPECT_EQ(aimHit.x, 1);
        EXPECT_EQ(aimHit.sector, 6);
    }
    aimRequest = 0;
}
