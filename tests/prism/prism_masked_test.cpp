// Prism's masked walls and the mirror's stencil mask over a recording GL stand-in: the tile, the
// refusals (damaged walls, edge-on and near walls), the polygon cut to the opening, the draw methods and
// blend factors, and the stencil calls of a mirror and where they end.

#include "engine/prism/prism_masked.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/geometry.h"
#include "engine/map/spriteext.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_inputs.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_walls.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_view.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/view3d/render_testutil.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

struct Drawn {
    std::vector<PrismPoint> points;
    int method;
    int tile;
    TexPlane x, y, o; // the texture planes the polygon is drawn with
};
std::vector<Drawn> drawn;
std::vector<std::string> calls;

void recordDraw(const PrismPoint* p, int n, int method) {
    drawn.push_back({std::vector<PrismPoint>(p, p + n), method, drawPicnum, texMapX, texMapY, texMapOrigin});
}

class PrismMaskedTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        fakegl::install();
        calls.clear();
        drawn.clear();
        gl.enable = [](GLenum c) { calls.push_back("enable " + std::to_string(c)); };
        gl.disable = [](GLenum c) { calls.push_back("disable " + std::to_string(c)); };
        gl.clear = [](GLbitfield m) { calls.push_back("clear " + std::to_string(m)); };
        gl.stencilOp = [](GLenum a, GLenum b, GLenum c) {
            calls.push_back("stencilOp " + std::to_string(a) + " " + std::to_string(b) + " " +
                            std::to_string(c));
        };
        gl.stencilFunc = [](GLenum f, GLint r, GLuint m) {
            calls.push_back("stencilFunc " + std::to_string(f) + " " + std::to_string(r) + " " +
                            std::to_string(m));
        };
        gl.blendFunc = [](GLenum s, GLenum d) {
            calls.push_back("blendFunc " + std::to_string(s) + " " + std::to_string(d));
        };
        gl.viewport = [](GLint, GLint, GLsizei, GLsizei) {};
        gl.depthFunc = [](GLenum) {};
        gl.alphaFunc = [](GLenum, GLclampf) {};
        gl.polygonMode = [](GLenum, GLenum) {};
        gl.matrixMode = [](GLenum) {};
        gl.loadIdentity = [] {};
        gl.loadMatrixf = [](const GLfloat*) {};
        gl.clearColor = [](GLclampf, GLclampf, GLclampf, GLclampf) {};
        glstate_resetCache();
        prismMaskedDraw = recordDraw;
        r_projectionhack = 0;
        load(genmap_twoRooms());
        // Sector 0 (x -2048..0) sees sector 1 through wall 1 on x = 0.
        ASSERT_EQ(walls[1].nextsector, 1);
        ASSERT_EQ(walls[walls[1].nextwall].nextsector, 0);
        ASSERT_EQ(walls[1].x, 0);
        sectors[0].ceilingz = -16384;
        sectors[0].floorz = 0;
        sectors[1].ceilingz = -16384;
        sectors[1].floorz = 0;
        walls[1].cstat = 0x10;
        walls[1].overpicnum = 5;
        walls[1].xrepeat = 8;
        walls[1].yrepeat = 8;
        openFrame(320, 240);
        currentRendmode = 3;
    }
    void TearDown() override {
        currentRendmode = 0;
        RenderTest::TearDown();
    }
    void pose(int32_t x, int32_t y, int32_t z, int16_t angle) {
        classicSetCamera(x, y, z, int32_t(angle) << 16, 100 << 16);
        ASSERT_TRUE(prism_computeProjection());
    }
    void expectSlopedSideCornerOnce(bool floorSide);
    static float minY(const Drawn& d) {
        float m = d.points[0].y;
        for (const PrismPoint& p : d.points)
            m = std::min(m, p.y);
        return m;
    }
    static float maxY(const Drawn& d) {
        float m = d.points[0].y;
        for (const PrismPoint& p : d.points)
            m = std::max(m, p.y);
        return m;
    }
};

TEST_F(PrismMaskedTest, TheTileIsTheOverPictureOrTileZeroPastTheLastTile) {
    pose(-1024, 0, -8192, 0);
    const struct {
        int16_t overpicnum;
        int tile;
    } cases[] = {{5, 5}, {0, 0}, {30719, 30719}, {int16_t(30720), 0}, {int16_t(-1), 0}, {int16_t(-30000), 0}};
    for (const auto& c : cases) {
        drawn.clear();
        walls[1].overpicnum = c.overpicnum;
        prism_drawmaskwallinternal(1);
        ASSERT_EQ(drawn.size(), 1u) << c.overpicnum;
        EXPECT_EQ(drawn[0].tile, c.tile) << c.overpicnum;
    }
}

TEST_F(PrismMaskedTest, EdgeOnNearBehindAndDamagedWallsDrawNothing) {
    const struct {
        int32_t x, y;
        int16_t angle;
        bool drawn;
    } poses[] = {
        {-1024, 0, 0, true},     // facing it
        {-1024, 0, 1024, false}, // behind the camera
        {0, -2048, 512, false},  // on its line: edge-on
        {0, 0, 0, false},        // at depth 0 over its whole length
        {-15, 0, 0, false},      // depth 15/16 over its whole length
        {-16, 0, 0, true},       // depth 1
        {-16, 900, 0, true},     // off the centre, at depth 1
        {1024, 0, 1024, false},  // from the other side: its back
        {-100, 0, 256, true},    // one end behind the camera: the part in front is drawn
        {-100, 0, 1792, true},   // the other end behind the camera
    };
    for (const auto& p : poses) {
        drawn.clear();
        pose(p.x, p.y, -8192, p.angle);
        prism_drawmaskwallinternal(1);
        EXPECT_EQ(!drawn.empty(), p.drawn) << p.x << "," << p.y << " " << p.angle;
    }
    pose(-1024, 0, -8192, 0);
    drawn.clear();
    for (int w : {-1, 8, 16383, 20000})
        prism_drawmaskwallinternal(w);
    walls[1].nextwall = -1;
    prism_drawmaskwallinternal(1);
    walls[1].nextwall = 9000;
    prism_drawmaskwallinternal(1);
    walls[1].nextwall = 7;
    walls[1].nextsector = 77;
    prism_drawmaskwallinternal(1);
    walls[1].nextsector = 1;
    walls[7].nextsector = -1;
    prism_drawmaskwallinternal(1);
    EXPECT_TRUE(drawn.empty());
    walls[7].nextsector = 0;
    prism_drawmaskwallinternal(1);
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(PrismMaskedTest, ThePolygonKeepsToTheOpening) {
    // Facing the wall square on, every height is one screen row: row - horizon is proportional to
    // z - camera z. The picture spans from the lower ceiling to the higher floor.
    const int32_t camZ = -6000;
    const struct {
        int32_t ceiling0, floor0, ceiling1, floor1;
        int32_t top, bottom;
    } cases[] = {
        {-16384, 0, -16384, 0, -16384, 0},
        {-16384, 0, -8192, -2048, -8192, -2048}, // the neighbour's opening is smaller
        {-8192, -2048, -16384, 0, -8192, -2048}, // this side's is smaller
        {-12000, 0, -16384, -1000, -12000, -1000},
    };
    for (const auto& c : cases) {
        sectors[0].ceilingz = c.ceiling0;
        sectors[0].floorz = c.floor0;
        sectors[1].ceilingz = c.ceiling1;
        sectors[1].floorz = c.floor1;
        pose(-1024, 0, camZ, 0);
        drawn.clear();
        prism_drawmaskwallinternal(1);
        ASSERT_EQ(drawn.size(), 1u);
        const float top = minY(drawn[0]) - prismHorizY, bottom = maxY(drawn[0]) - prismHorizY;
        EXPECT_NEAR(top / bottom, double(c.top - camZ) / (c.bottom - camZ), 1e-4) << c.top << " " << c.bottom;
        // A corner on this side's ceiling or floor line is kept once: no crossing is added at it.
        for (size_t k = 0; k < drawn[0].points.size(); k++) {
            const PrismPoint& p = drawn[0].points[k];
            const PrismPoint& q = drawn[0].points[(k + 1) % drawn[0].points.size()];
            EXPECT_FALSE(p.x == q.x && p.y == q.y) << "point " << k << " repeated";
        }
        // The wall's two ends lie symmetric about the centre column.
        float left = drawn[0].points[0].x, right = left;
        for (const PrismPoint& p : drawn[0].points)
            left = std::min(left, p.x), right = std::max(right, p.x);
        EXPECT_NEAR(left + right, 2.0f * prismHalfX, 1e-3);
    }
    // Openings that do not overlap leave nothing.
    sectors[0].ceilingz = -16384;
    sectors[0].floorz = -12000;
    sectors[1].ceilingz = -8192;
    sectors[1].floorz = 0;
    drawn.clear();
    prism_drawmaskwallinternal(1);
    EXPECT_TRUE(drawn.empty());
}

// The picture's rows are anchored at the lower of the two ceilings, or with cstat bit 2 at the higher of
// the two floors, whichever side holds it: a row boundary of the 16-row tile (v a whole multiple of 16
// at panning 0) runs along that edge of the opening, and not along the other one, 15,360 units away.
TEST_F(PrismMaskedTest, ThePictureIsAnchoredAtTheLowerCeilingOrTheHigherFloor) {
    const struct {
        uint16_t cstat;
        int32_t ceiling0, floor0, ceiling1, floor1;
        bool bottom; // the anchored edge: the opening's bottom (else its top)
    } rows[] = {
        {0x14, -16384, 0, -16384, -1024, true},
        {0x14, -16384, -1024, -16384, 0, true},
        {0x10, -16384, 0, -15360, 0, false},
        {0x10, -15360, 0, -16384, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat " << row.cstat << " floors " << row.floor0 << " "
                                        << row.floor1 << " ceilings " << row.ceiling0 << " " << row.ceiling1);
        sectors[0].ceilingz = row.ceiling0;
        sectors[0].floorz = row.floor0;
        sectors[1].ceilingz = row.ceiling1;
        sectors[1].floorz = row.floor1;
        walls[1].cstat = row.cstat;
        pose(-1024, 300, -6000, 40);
        drawn.clear();
        prism_drawmaskwallinternal(1);
        ASSERT_EQ(drawn.size(), 1u);
        const Drawn& d = drawn[0];
        const auto rowOf = [&](const PrismPoint& p) {
            const double depth = p.x * d.x.d + p.y * d.y.d + d.o.d;
            const double v = (p.x * d.x.v + p.y * d.y.v + d.o.v) / depth;
            const double r = std::fmod(v, 16.0);
            return std::min(std::fabs(r), 16 - std::fabs(r)); // the distance to a row boundary
        };
        // The corners on the opening's top and bottom edges.
        const float top = minY(d), bottom = maxY(d);
        for (const PrismPoint& p : d.points) {
            const bool onBottom = std::fabs(p.y - bottom) < std::fabs(p.y - top);
            if (onBottom == row.bottom)
                EXPECT_NEAR(rowOf(p), 0.0, 0.02) << "anchored corner " << p.x << " " << p.y;
            else
                EXPECT_GT(rowOf(p), 1.0) << "other corner " << p.x << " " << p.y;
        }
    }
    walls[1].cstat = 0x10;
}

// An x-flipped masked wall shows its picture mirrored along the wall, the panning still moving it the
// same way: the u at each end is the unflipped wall's u at the other end. Seen off the axes, both ways.
TEST_F(PrismMaskedTest, AnXFlippedPictureIsMirroredAlongTheWallWithItsPanning) {
    walls[1].xpanning = 5;
    walls[1].xrepeat = 12;
    for (const int16_t angle : {int16_t(40), int16_t(2000)}) {
        SCOPED_TRACE(angle);
        pose(-1024, 200, -6000, angle);
        const auto endsU = [&](uint16_t cstat) {
            walls[1].cstat = cstat;
            drawn.clear();
            prism_drawmaskwallinternal(1);
            EXPECT_EQ(drawn.size(), 1u);
            if (drawn.empty()) return std::array<double, 2>{};
            const Drawn& d = drawn[0];
            float left = d.points[0].x, right = left;
            for (const PrismPoint& p : d.points)
                left = std::min(left, p.x), right = std::max(right, p.x);
            const auto uAt = [&](double x) {
                const double y = prismHorizY;
                return (x * d.x.u + y * d.y.u + d.o.u) / (x * d.x.d + y * d.y.d + d.o.d);
            };
            return std::array<double, 2>{uAt(left), uAt(right)};
        };
        const std::array<double, 2> plain = endsU(0x10), flipped = endsU(0x18);
        EXPECT_GT(std::fabs(plain[1] - plain[0]), 1.0);
        EXPECT_NEAR(flipped[0], plain[1], 0.02);
        EXPECT_NEAR(flipped[1], plain[0], 0.02);
    }
    walls[1].cstat = 0x10;
    walls[1].xpanning = 0;
    walls[1].xrepeat = 8;
}

TEST_F(PrismMaskedTest, DrawMethodsAndBlendFactors) {
    pose(-1024, 0, -8192, 0);
    wallBlend[1] = 3;
    glBlendModes[3][0] = {0.5f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    glBlendModes[3][1] = {0.25f, GLBLEND_DST_COLOR, GLBLEND_ZERO, 0, 0};
    const struct {
        uint16_t cstat;
        int method;
        GLenum source, destination;
    } cases[] = {
        {0x10, 0x21, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {0x10 | 0x200, 0x21, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, // the level alone does nothing
        {0x10 | 0x80, 0x22, GL_ONE, GL_ONE},
        {0x10 | 0x80 | 0x200, 0x23, GL_DST_COLOR, GL_ZERO},
    };
    for (const auto& c : cases) {
        drawn.clear();
        calls.clear();
        walls[1].cstat = c.cstat;
        prism_drawmaskwallinternal(1);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].method, c.method) << c.cstat;
        EXPECT_EQ(drawpolyBlend, 3);
        const std::string want =
            "blendFunc " + std::to_string(c.source) + " " + std::to_string(c.destination);
        EXPECT_NE(std::find(calls.begin(), calls.end(), want), calls.end()) << c.cstat;
    }
}

TEST_F(PrismMaskedTest, QueueEntriesNameScanEntries) {
    pose(-1024, 0, -8192, 0);
    scanWall[40] = 1;
    maskedWallList[0] = 40;
    maskedWallList[1] = -3;
    maskedWallCount = 2;
    maskedWallList[2] = 40; // past the queue's end: not an entry
    prism_drawMaskWallByIndex(0);
    EXPECT_EQ(drawn.size(), 1u);
    for (int i : {1, 2, -1, 9000})
        prism_drawMaskWallByIndex(i);
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(PrismMaskedTest, AimCandidateIsTheMaskedWall) {
    pose(-1024, 0, -8192, 0);
    aimRequest = 2;
    prismMaskedDraw = [](const PrismPoint*, int, int) {
        EXPECT_EQ(aimTestOn, 1);
        EXPECT_EQ(aimCandidateSector, 0);
        EXPECT_EQ(aimCandidateIndex, 1);
        EXPECT_EQ(aimCandidateKind, 4);
        drawn.push_back({});
    };
    prism_drawmaskwallinternal(1);
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_EQ(aimTestOn, 0);
    // Without a request the wall takes no part in the aim.
    aimRequest = 0;
    prismMaskedDraw = [](const PrismPoint*, int, int) {
        EXPECT_EQ(aimTestOn, 0);
        drawn.push_back({});
    };
    prism_drawmaskwallinternal(1);
    EXPECT_EQ(drawn.size(), 2u);
}

TEST_F(PrismMaskedTest, MirrorMarksTheStencilAndTheNextPlainViewEndsIt) {
    const std::string stencil = std::to_string(GL_STENCIL_TEST);
    prism_prepareMirror(-1024, 0, -8192, 0, 100 << 16, 1);
    const std::vector<std::string> expected = {
        "enable " + stencil,
        "clear " + std::to_string(GL_STENCIL_BUFFER_BIT),
        "stencilOp " + std::to_string(GL_REPLACE) + " " + std::to_string(GL_REPLACE) + " " +
            std::to_string(GL_REPLACE),
        "stencilFunc " + std::to_string(GL_ALWAYS) + " 1 255",
        "disable " + std::to_string(GL_ALPHA_TEST),
        "disable " + std::to_string(GL_DEPTH_TEST),
        "blendFunc " + std::to_string(GL_SRC_ALPHA) + " " + std::to_string(GL_ONE_MINUS_SRC_ALPHA),
        "enable " + std::to_string(GL_ALPHA_TEST),
        "enable " + std::to_string(GL_DEPTH_TEST),
        "stencilFunc " + std::to_string(GL_EQUAL) + " 1 255",
        "stencilOp " + std::to_string(GL_KEEP) + " " + std::to_string(GL_KEEP) + " " +
            std::to_string(GL_KEEP),
    };
    std::vector<std::string> seen;
    for (const std::string& c : calls)
        if (c.rfind("stencil", 0) == 0 || c.rfind("clear", 0) == 0 || c.rfind("enable", 0) == 0 ||
            c.rfind("disable", 0) == 0 || c.rfind("blendFunc", 0) == 0)
            seen.push_back(c);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(prismRecipHalfXSigned, prismRecipHalfX);
    EXPECT_EQ(viewPosX, -1024);
    EXPECT_TRUE(prism_mirrorStencilOn());

    // The reflected view keeps the mask; the next plain view switches it off.
    auto stencilOff = [&] {
        return std::find(calls.begin(), calls.end(), "disable " + stencil) != calls.end();
    };
    calls.clear();
    mirrorPass = 1;
    prism_drawView();
    EXPECT_FALSE(stencilOff());
    EXPECT_TRUE(prism_mirrorStencilOn());
    mirrorPass = 0;
    prism_drawView();
    EXPECT_TRUE(stencilOff());
    EXPECT_FALSE(prism_mirrorStencilOn());

    // A presented frame ends it too, and with no mirror nothing is switched.
    prism_prepareMirror(-1024, 0, -8192, 0, 100 << 16, 1);
    calls.clear();
    prism_resetFrameState();
    EXPECT_TRUE(stencilOff());
    calls.clear();
    prism_resetFrameState();
    prism_drawView();
    EXPECT_FALSE(stencilOff());
}

// The wall's rotated picture (cstat 0x1000) is its tile's rotated copy where the tile has one; a picture
// animated past the last tile draws nothing.
TEST_F(PrismMaskedTest, RotatedCopyAndAnimationPastTheLastTile) {
    pose(-1024, 0, -8192, 0);
    const struct {
        int16_t overpicnum;
        uint16_t cstat;
        int16_t copy;
        int tile; // -1: nothing drawn
    } cases[] = {
        {5, 0x10, 40, 5},      {5, 0x1010, 40, 40},
        {5, 0x1010, -1, 5},    {5, 0x1010, 0, 0}, // tile 0 is a rotated copy like any other
        {30719, 0x10, -1, -1},                    // counting up from the last tile
    };
    tileAnim[30719] = {4, 0, 0, 2 << 6, 0};
    frameClock = 3;
    for (const auto& c : cases) {
        drawn.clear();
        walls[1].overpicnum = c.overpicnum;
        walls[1].cstat = c.cstat;
        tileRotatedCopy[5].copy = c.copy;
        prism_drawmaskwallinternal(1);
        if (c.tile < 0) {
            EXPECT_TRUE(drawn.empty()) << c.overpicnum;
        } else {
            ASSERT_EQ(drawn.size(), 1u) << c.overpicnum << " " << c.cstat;
            EXPECT_EQ(drawn[0].tile, c.tile) << c.overpicnum << " " << c.cstat << " " << c.copy;
        }
    }
    // One frame on from the last tile is past the table already: nothing is drawn.
    frameClock = 1;
    drawn.clear();
    walls[1].overpicnum = 30719;
    walls[1].cstat = 0x10;
    prism_drawmaskwallinternal(1);
    EXPECT_TRUE(drawn.empty());
    tileRotatedCopy[5].copy = -1;
    tileAnim[30719] = {};
}

// Outside indexed colour drawing the masked wall is fogged as it is drawn; in indexed colour drawing
// (without a replacement texture) the shader fogs it.
TEST_F(PrismMaskedTest, FoggedOnlyOutsideIndexedColourDrawing) {
    r_nofog = 0;
    fakegl::forEachIndexedFogCase([this](bool fogged) {
        pose(-1024, 0, -8192, 0);
        fakegl::clear();
        drawn.clear();
        prism_drawmaskwallinternal(1);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(fakegl::callsStarting("fogColor").empty(), !fogged);
    });
}

// The wall's shade fogs it unless the render flags or its palette's tint ask for no shading: then it is
// fogged as a wall of shade 0.
TEST_F(PrismMaskedTest, TheFogTakesShadeZeroForUnshadedWalls) {
    r_nofog = 0;
    r_useindexedcolortextures = 0;
    walls[1].pal = 7;
    auto fogFor = [this](int8_t shade, int32_t flags, uint16_t tint) {
        walls[1].shade = shade;
        globalflags = flags;
        hightileTints[7].flags = tint;
        pose(-1024, 0, -8192, 0);
        viewVisibilityFactor = 1000; // a view with fog
        fakegl::clear();
        prism_drawmaskwallinternal(1);
        return fakegl::callsStarting("fogf");
    };
    const std::vector<std::string> plain = fogFor(0, 0, 0), shaded = fogFor(20, 0, 0);
    ASSERT_FALSE(plain.empty());
    ASSERT_NE(plain, shaded);
    EXPECT_EQ(fogFor(20, 4, 0), plain);
    EXPECT_EQ(fogFor(20, 0, 0x200), plain);
    EXPECT_EQ(fogFor(20, 1, 0x100), shaded);
    globalflags = 0;
    hightileTints[7].flags = 0;
    r_useindexedcolortextures = 1;
}

// A masked wall's fog takes the fog palette of the sector on the camera's side, else that sector's floor
// palette; the other sector's palettes, set otherwise, play no part.
TEST_F(PrismMaskedTest, TheFogTakesTheNearSectorsFogPaletteElseItsFloorPalette) {
    r_nofog = 0;
    r_useindexedcolortextures = 0;
    for (int p : {3, 4, 5, 6})
        for (int c = 0; c < 3; c++)
            paletteFogColors[p][c] = uint8_t(p * 40 + c * 10);
    prism_fillFogColorTable();
    const int near = walls[walls[1].nextwall].nextsector, far = walls[1].nextsector;
    ASSERT_NE(near, far);
    for (const auto& c : {std::pair<uint8_t, int>{5, 5}, std::pair<uint8_t, int>{0, 3}}) {
        SCOPED_TRACE(int(c.first));
        sectors[near].fogpal = c.first;
        sectors[near].floorpal = 3;
        sectors[near].ceilingpal = 4;
        sectors[far].fogpal = 6;
        sectors[far].floorpal = 4;
        pose(-1024, 0, -8192, 0);
        std::fill(currentFogColor, currentFogColor + 4, -1.0f);
        prism_drawmaskwallinternal(1);
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(currentFogColor[k], float(c.second * 40 + k * 10) / 255.0f) << k;
    }
    r_useindexedcolortextures = 1;
}

// Blend factor codes past the ten that name a GL factor are GL_ONE.
TEST_F(PrismMaskedTest, BlendFactorCodesPastTheTableAreOne) {
    pose(-1024, 0, -8192, 0);
    wallBlend[1] = 4;
    walls[1].cstat = 0x10 | 0x80;
    const struct {
        uint8_t source, destination;
        GLenum expectedSource, expectedDestination;
    } cases[] = {
        {GLBLEND_FACTOR_COUNT - 1, GLBLEND_FACTOR_COUNT, GL_ONE_MINUS_DST_COLOR, GL_ONE},
        {GLBLEND_FACTOR_COUNT, 255, GL_ONE, GL_ONE},
        {0, GLBLEND_FACTOR_COUNT + 1, GL_ZERO, GL_ONE},
    };
    for (const auto& c : cases) {
        glBlendModes[4][0] = {0.5f, c.source, c.destination, 0, 0};
        calls.clear();
        prism_drawmaskwallinternal(1);
        const std::string want =
            "blendFunc " + std::to_string(c.expectedSource) + " " + std::to_string(c.expectedDestination);
        EXPECT_NE(std::find(calls.begin(), calls.end(), want), calls.end()) << int(c.source);
    }
}

// Where this side's opening lies within the neighbour's, the polygon is this side's opening: the same
// four corners as when both openings are equal, every edge of the neighbour's cut where it crosses.
TEST_F(PrismMaskedTest, AWiderNeighbourOpeningIsCutToThisSidesCorners) {
    const int32_t camZ = -6000;
    auto corners = [this, camZ](int32_t ceiling1, int32_t floor1) {
        sectors[0].ceilingz = -12000;
        sectors[0].floorz = -1000;
        sectors[1].ceilingz = ceiling1;
        sectors[1].floorz = floor1;
        pose(-1024, 300, camZ, 100); // oblique: the ceiling and floor lines slope on screen
        drawn.clear();
        prism_drawmaskwallinternal(1);
        std::vector<std::pair<float, float>> points;
        if (drawn.size() == 1)
            for (const PrismPoint& p : drawn[0].points)
                points.push_back({p.x, p.y});
        std::sort(points.begin(), points.end());
        return points;
    };
    const auto reference = corners(-12000, -1000);
    ASSERT_EQ(reference.size(), 4u);
    ASSERT_GT(std::fabs(reference[0].second - reference[2].second), 1.0f); // sloping on screen
    for (const auto& [ceiling, floor] :
         {std::pair{-16384, 0}, std::pair{-12000, 0}, std::pair{-16384, -1000}}) {
        SCOPED_TRACE(testing::Message() << ceiling << " " << floor);
        const auto cut = corners(ceiling, floor);
        ASSERT_EQ(cut.size(), 4u);
        for (size_t k = 0; k < 4; k++) {
            EXPECT_NEAR(cut[k].first, reference[k].first, 1e-2) << k;
            EXPECT_NEAR(cut[k].second, reference[k].second, 1e-2) << k;
        }
    }
}

// With the Prism program current the rotation uniform holds the view's pitch while the wall is drawn and
// is the identity again afterwards.
TEST_F(PrismMaskedTest, TheRotationIsTheIdentityAgainAfterAMaskedWall) {
    ASSERT_NO_FATAL_FAILURE(fakegl::setUpPitchedView(-1024, -8192));
    static float during = 0;
    prismMaskedDraw = [](const PrismPoint* p, int n, int method) {
        during = prismProgram.values[PRISM_U_ROT_MATRIX][6];
        recordDraw(p, n, method);
    };
    prism_drawmaskwallinternal(1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NE(during, 0.0f);
    fakegl::expectRotationIsIdentity();
}

// Queue entries and scan entries past their tables name nothing, whatever lies beyond them.
TEST_F(PrismMaskedTest, EntriesPastTheQueueAndTheScanTablesDrawNothing) {
    pose(-1024, 0, -8192, 0);
    scanWall[40] = 1;
    spriteClipRowCount = 40;
    scanSector[0] = 1;
    maskedWallCount = MASKED_WALL_CAPACITY + 2;
    maskedWallList[0] = SCAN_CAPACITY;
    maskedWallList[1] = SCAN_CAPACITY - 1;
    scanWall[SCAN_CAPACITY - 1] = 1;
    prism_drawMaskWallByIndex(MASKED_WALL_CAPACITY);
    prism_drawMaskWallByIndex(0);
    EXPECT_TRUE(drawn.empty());
    // The last entry of each table is an entry.
    prism_drawMaskWallByIndex(1);
    EXPECT_EQ(drawn.size(), 1u);
    maskedWallList[MASKED_WALL_CAPACITY - 1] = 40;
    prism_drawMaskWallByIndex(MASKED_WALL_CAPACITY - 1);
    EXPECT_EQ(drawn.size(), 2u);
    maskedWallCount = 0;
    spriteClipRowCount = 0;
}

// The sector's visibility byte v scales both visibilities by (v + 16) / 16, in 64 bits; 0 leaves them.
TEST_F(PrismMaskedTest, TheSectorsVisibilityByteScalesBothVisibilities) {
    const struct {
        uint8_t visibility;
        int64_t factor;
    } cases[] = {{0, 1}, {16, 2}, {224, 15}, {240, 0}};
    int32_t plainShader = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.visibility));
        sectors[0].visibility = c.visibility;
        pose(-1024, 0, -8192, 0);
        viewGlobalVisibility = 10000000;
        viewGlobalVisibility2 = 8000000;
        prism_drawmaskwallinternal(1);
        if (c.visibility == 0) plainShader = drawVisibilityShader;
        ASSERT_GT(plainShader, 8000000);
        EXPECT_EQ(int64_t(drawVisibility), 10000000 * c.factor);
        EXPECT_EQ(int64_t(drawVisibilityShader), int64_t(plainShader) * c.factor);
    }
    sectors[0].visibility = 0;
}

// Sector 1's first wall runs along y = -1024, through the masked wall's first end (0, -1024): its sloped
// ceiling (or floor) meets sector 0's there and rises or falls toward the wall's other end. The opening is
// drawn as one quadrilateral with no corner repeated.
void PrismMaskedTest::expectSlopedSideCornerOnce(bool floorSide) {
    for (const int16_t slope : {int16_t(512), int16_t(-512)}) {
        SCOPED_TRACE(slope);
        int32_t atFirst = 0, atSecond = 0;
        if (floorSide) {
            sectors[1].floorstat = 2;
            sectors[1].floorheinum = slope;
            sectorGetCeilFlorZ(1, 0, -1024, nullptr, &atFirst);
            sectorGetCeilFlorZ(1, 0, 1024, nullptr, &atSecond);
        } else {
            sectors[1].ceilingstat = 2;
            sectors[1].ceilingheinum = slope;
            sectorGetCeilFlorZ(1, 0, -1024, &atFirst, nullptr);
            sectorGetCeilFlorZ(1, 0, 1024, &atSecond, nullptr);
        }
        const int32_t line = floorSide ? sectors[0].floorz : sectors[0].ceilingz;
        ASSERT_EQ(atFirst, line);
        ASSERT_NE(atSecond, line);
        pose(-1024, 0, -6000, 0);
        drawn.clear();
        prism_drawmaskwallinternal(1);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].points.size(), 4u);
        for (size_t k = 0; k < drawn[0].points.size(); k++) {
            const PrismPoint& p = drawn[0].points[k];
            const PrismPoint& q = drawn[0].points[(k + 1) % drawn[0].points.size()];
            EXPECT_FALSE(p.x == q.x && p.y == q.y) << "point " << k << " repeated";
        }
    }
}

// A neighbour's ceiling that slopes up from this side's ceiling line at the wall's first end: that corner
// lies on the line and is kept once, the crossing is added only where the far edge passes the line.
TEST_F(PrismMaskedTest, ACornerOnTheLineWithTheNextCornerBeyondItIsKeptOnce) {
    expectSlopedSideCornerOnce(false);
}

// The same with sector 1's floor meeting sector 0's at the wall's first end: where it falls away toward
// the other end, the corner below the floor line comes just before the corner on it, which is still kept
// once.
TEST_F(PrismMaskedTest, ACornerOnTheFloorLineAfterOneBelowItIsKeptOnce) {
    expectSlopedSideCornerOnce(true);
}

// This side's ceiling sloped across the opening (its hinge is the wall on y = -1024): at one end of the
// wall between the neighbour's ceiling and floor, at the other below the neighbour's (raised) floor.
// Cut below that ceiling line, the neighbour's opening keeps one corner and two crossings: a triangle,
// which is drawn, each of its corners inside the opening.
TEST_F(PrismMaskedTest, AnOpeningCutToATriangleIsDrawn) {
    sectors[1].ceilingz = -16384;
    sectors[1].floorz = -8192;
    sectors[0].floorz = 0;
    sectors[0].ceilingz = -12000;
    sectors[0].ceilingstat |= 2;
    sectors[0].ceilingheinum = 1000;
    if (getceilzofslope(0, -1, 1024) < getceilzofslope(0, -1, -1024)) sectors[0].ceilingheinum = -1000;
    const int32_t near = getceilzofslope(0, -1, -1024), far = getceilzofslope(0, -1, 1024);
    ASSERT_GT(near, sectors[1].ceilingz);
    ASSERT_LT(near, sectors[1].floorz);
    ASSERT_GT(far, sectors[1].floorz);
    ASSERT_LT(far, sectors[0].floorz);
    pose(-1024, 0, -6000, 0);
    drawn.clear();
    prism_drawmaskwallinternal(1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].points.size(), 3u);
    // Rows of the neighbour's ceiling and floor at the wall's distance, facing it square on.
    const float rowOf = prismYxScale * 16.0f / 1024;
    const float topRow = float(sectors[1].ceilingz + 6000) * rowOf + prismHorizY;
    const float bottomRow = float(sectors[1].floorz + 6000) * rowOf + prismHorizY;
    for (const PrismPoint& p : drawn[0].points) {
        EXPECT_GE(p.y, topRow - 0.01f);
        EXPECT_LE(p.y, bottomRow + 0.01f);
    }
}

} // namespace
