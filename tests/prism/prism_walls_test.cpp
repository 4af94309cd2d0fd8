// Prism's walls, floors and ceilings on small maps, with every polygon recorded with the tile it was
// drawn with: the slope functions, the surfaces that must not be drawn, the one-way wall, the lower part
// taken from the next wall, the masked-wall queue, and the wall lengths of map-range walls.

#include "engine/prism/prism_walls.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/core/log.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/platform/timer.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_span.h"
#include "engine/prism/prism_stream.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/prism/prism_rorcases.h"
#include "tests/view3d/render_testutil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using namespace rendertest;

namespace {

std::vector<int> drawnTiles;

// The fields a polygon was drawn with, beside its tile.
struct DrawnSurface {
    int tile, shade, palette, method;
    int32_t visibility;
    float fogRed; // the red of the fog colour set for it
};
std::vector<DrawnSurface> drawnSurfaces;

void recordTile(const PrismPoint* p, int n, int method) {
    // As the drawer set them, before the polygon submission reads them.
    const DrawnSurface surface{drawPicnum, drawShade, drawPal, method, drawVisibility, currentFogColor[0]};
    prism_drawpoly(p, n, method);
    if (n >= 3 && method != -1) {
        drawnTiles.push_back(drawPicnum);
        drawnSurfaces.push_back(surface);
    }
}

class PrismWallsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        fakegl::install();
        gl.colorMask = [](GLboolean, GLboolean, GLboolean, GLboolean) {};
        gl.matrixMode = [](GLenum) {};
        gl.loadMatrixf = [](const GLfloat*) {};
        gl.loadIdentity = [] {};
        gl.viewport = [](GLint, GLint, GLsizei, GLsizei) {};
        gl.alphaFunc = [](GLenum, GLclampf) {};
        gl.depthFunc = [](GLenum) {};
        gl.clear = [](GLbitfield) {};
        gl.polygonMode = [](GLenum, GLenum) {};
        gl.disableClientState = [](GLenum) {};
        glstate_resetCache();
        r_persistentStreamBuffer = 0;
        prism_initStreamBuffer();
        r_projectionhack = 0;
        drawnTiles.clear();
        prismSpanDraw = recordTile;
        load(genmap_twoRooms());
        openFrame(320, 240);
        portal = findWall(0, -1024, 0, 1024);
        if (portal < 0) portal = findWall(0, 1024, 0, -1024);
    }
    void draw(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector = 0) {
        drawnTiles.clear();
        drawnSurfaces.clear();
        currentRendmode = 3;
        bpp = 32;
        drawrooms(x, y, z, int32_t(angle) << 16, 100 << 16, sector);
        bpp = 8;
    }
    // Draws the view asking for the pick at screen point (px, py): what is there ends up in aimKind,
    // aimSector and aimIndex, all -1 before.
    void drawPicking(int px, int py, int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16,
                     int16_t sector) {
        aimPointX = px;
        aimPointY = py;
        aimRequest = 2;
        aimKind = -1;
        aimSector = aimIndex = -1;
        currentRendmode = 3;
        bpp = 32;
        drawrooms(x, y, z, angleQ16, horizonQ16, sector);
        bpp = 8;
    }
    bool drew(int tile) const {
        for (int t : drawnTiles)
            if (t == tile) return true;
        return false;
    }
    static int findWall(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        for (int w = 0; w < numwalls; w++)
            if (walls[w].x == x1 && walls[w].y == y1 && walls[walls[w].point2].x == x2 &&
                walls[walls[w].point2].y == y2)
                return w;
        return -1;
    }
    int portal = -1;
};

TEST_F(PrismWallsTest, SlopeHeightsFollowTheDistanceFromTheHingeWall) {
    // Sector 0's first wall is its hinge; a slope of heinum h rises h / 256 z units per unit of distance.
    sector& sec = sectors[0];
    const wall& w = walls[sec.wallptr];
    const wall& w2 = walls[w.point2];
    sec.floorstat |= 2;
    sec.floorheinum = 4096;
    sec.ceilingstat |= 2;
    sec.ceilingheinum = -1024;
    // The middle of the room, and its distance from the hinge wall's line.
    const float px = -1024, py = 0;
    const double dx = double(w2.x) - w.x, dy = double(w2.y) - w.y;
    const double distance = std::fabs((py - w.y) * dx - (px - w.x) * dy) / std::sqrt(dx * dx + dy * dy);
    EXPECT_NEAR(std::fabs(prism_floorZAt(sec, px, py) - float(sec.floorz)), 4096 * distance / 256, 0.5);
    EXPECT_NEAR(std::fabs(prism_ceilingZAt(sec, px, py) - float(sec.ceilingz)), 1024 * distance / 256, 0.5);
    float c, f;
    prism_sectorZsAt(sec, px, py, &c, &f);
    EXPECT_FLOAT_EQ(c, prism_ceilingZAt(sec, px, py));
    EXPECT_FLOAT_EQ(f, prism_floorZAt(sec, px, py));
    // Flat sides ignore the slope values.
    sec.floorstat &= uint16_t(~2);
    EXPECT_FLOAT_EQ(prism_floorZAt(sec, px, py), float(sec.floorz));
}

TEST_F(PrismWallsTest, AHingeWallLongerThan46341UnitsKeepsItsSlope) {
    // A 60000-unit hinge wall: its squared length does not fit 32 bits.
    sector& sec = sectors[0];
    wall& w = walls[sec.wallptr];
    wall& w2 = walls[w.point2];
    w.x = -30000, w.y = 0;
    w2.x = 30000, w2.y = 0;
    sec.floorstat |= 2;
    sec.floorheinum = 4096;
    EXPECT_NEAR(std::fabs(prism_floorZAt(sec, 0, 1000) - float(sec.floorz)), 4096 * 1000.0 / 256, 1.0);
    EXPECT_NEAR(std::fabs(prism_floorZAt(sec, 5000, -1000) - float(sec.floorz)), 4096 * 1000.0 / 256, 1.0);
}

TEST_F(PrismWallsTest, RelativeAlignmentOnAHingeWallWithoutLengthStaysFinite) {
    sector& sec = sectors[0];
    wall& w = walls[sec.wallptr];
    wall& w2 = walls[w.point2];
    w2.x = w.x, w2.y = w.y;
    for (int stat : {0x40, 0x42}) {
        SCOPED_TRACE(stat);
        classicSetCamera(-1024, 0, -8192, 0, 100 << 16);
        ASSERT_TRUE(prism_computeProjection());
        drawPicnum = 4;
        drawCstat = stat;
        prismWallState.cfZ = sec.floorz;
        prismWallState.cfZAtFunction = prism_floorZAt;
        sec.floorstat = uint16_t(stat);
        prismWallState.cfHeinum = 1024;
        sec.floorheinum = 1024;
        prism_internal_nonparallaxed({-2048, -1024}, {-2048, 1024}, 0.01f, 0.01f, 10, 300, 200, 200, 0x1000);
        for (double value : {texMapX.d, texMapX.u, texMapX.v, texMapY.d, texMapY.u, texMapY.v, texMapOrigin.d,
                             texMapOrigin.u, texMapOrigin.v})
            EXPECT_TRUE(std::isfinite(value));
    }
}

TEST_F(PrismWallsTest, SurfacesSeenFromTheWrongSideAreNotDrawn) {
    draw(-1500, 0, -8192, 0);
    ASSERT_TRUE(drew(floorColour(0)));
    ASSERT_TRUE(drew(ceilingColour(0)));
    // Under the floor: no floor; over the ceiling: no ceiling.
    draw(-1500, 0, 1000, 0);
    EXPECT_FALSE(drew(floorColour(0)));
    EXPECT_TRUE(drew(ceilingColour(0)));
    draw(-1500, 0, sectors[0].ceilingz - 1000, 0);
    EXPECT_FALSE(drew(ceilingColour(0)));
    EXPECT_TRUE(drew(floorColour(0)));
    // Exactly level with the floor (or the ceiling) the camera is not behind it: both are drawn.
    for (const int32_t z : {sectors[0].floorz, sectors[0].ceilingz}) {
        SCOPED_TRACE(z);
        draw(-1500, 0, z, 0);
        EXPECT_TRUE(drew(floorColour(0)));
        EXPECT_TRUE(drew(ceilingColour(0)));
    }
}

TEST_F(PrismWallsTest, AWallWhollyNearerThanDepthOneDrawsNothing) {
    const int west = findWall(-2048, 1024, -2048, -1024);
    ASSERT_GE(west, 0);
    // 8 units from the west wall, looking at it: both its ends lie nearer than depth 1.
    draw(-2040, 0, -8192, 1024);
    EXPECT_FALSE(prismWallDrawn[west >> 3] & (1 << (west & 7)));
    EXPECT_FALSE(drew(wallColour(west)));
    // From farther away it is drawn.
    draw(-1000, 0, -8192, 1024);
    EXPECT_TRUE(prismWallDrawn[west >> 3] & (1 << (west & 7)));
    EXPECT_TRUE(drew(wallColour(west)));
    // Exactly 16 units from a wall straight ahead both its ends lie at depth 1: it is drawn.
    const int east = findWall(2048, -1024, 2048, 1024);
    ASSERT_GE(east, 0);
    draw(2032, 0, -8192, 0, 1);
    EXPECT_TRUE(drew(wallColour(east)));
    draw(2033, 0, -8192, 0, 1);
    EXPECT_FALSE(drew(wallColour(east)));
}

TEST_F(PrismWallsTest, NeighbouringSkiesDrawNoWallPartBetweenThem) {
    ASSERT_GE(portal, 0);
    sectors[1].ceilingz = sectors[0].ceilingz + 4096; // an upper part on the portal
    draw(-1500, 0, -8192, 0);
    EXPECT_TRUE(drew(wallColour(portal)));
    sectors[0].ceilingstat |= 1;
    draw(-1500, 0, -8192, 0);
    EXPECT_TRUE(drew(wallColour(portal)));
    sectors[1].ceilingstat |= 1;
    draw(-1500, 0, -8192, 0);
    EXPECT_FALSE(drew(wallColour(portal)));
}

TEST_F(PrismWallsTest, ALowerPartTakesItsPictureFromTheNextWallWithCstatBitOne) {
    ASSERT_GE(portal, 0);
    sectors[1].floorz = sectors[0].floorz - 4096; // a lower part on the portal
    const int other = walls[portal].nextwall;
    ASSERT_GE(other, 0);
    walls[other].picnum = 200;
    draw(-1500, 0, -8192, 0);
    EXPECT_TRUE(drew(wallColour(portal)));
    EXPECT_FALSE(drew(200));
    walls[portal].cstat |= 2;
    draw(-1500, 0, -8192, 0);
    EXPECT_TRUE(drew(200));
    EXPECT_FALSE(drew(wallColour(portal)));
}

// Every surface of a wall entry draws with its own fields, all of them different here: the floor and the
// ceiling with their own shade, palette and translucency level; the upper part with the wall's own shade
// and palette; the lower part of a wall with swapped bottoms with the next wall's; and every part of
// sector 0 with sector 0's visibility, not the visibility of the room behind the portal.
TEST_F(PrismWallsTest, EachSurfaceDrawsWithItsOwnShadePaletteAndTranslucency) {
    ASSERT_GE(portal, 0);
    const int other = walls[portal].nextwall;
    ASSERT_GE(other, 0);
    sectors[1].floorz = sectors[0].floorz - 4096;     // a lower part
    sectors[1].ceilingz = sectors[0].ceilingz + 4096; // and an upper part
    viewVisibility = 512;
    sectors[0].visibility = 40;
    sectors[1].visibility = 200;
    walls[portal].picnum = 210, walls[portal].shade = 5, walls[portal].pal = 2;
    walls[portal].cstat = 2;
    walls[other].picnum = 211, walls[other].shade = 9, walls[other].pal = 4;
    sector& room = sectors[0];
    room.floorpicnum = 212, room.floorshade = 3, room.floorpal = 6, room.floorstat = 0x100;
    room.ceilingpicnum = 213, room.ceilingshade = 7, room.ceilingpal = 8, room.ceilingstat = 0x180;
    draw(-1500, 300, -8192, 40);
    const struct {
        int tile, shade, palette, level;
    } expected[] = {{210, 5, 2, 0}, {211, 9, 4, 0}, {212, 3, 6, 2}, {213, 7, 8, 3}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.tile);
        int seen = 0;
        for (const DrawnSurface& d : drawnSurfaces)
            if (d.tile == e.tile) {
                seen++;
                EXPECT_EQ(d.shade, e.shade);
                EXPECT_EQ(d.palette, e.palette);
                EXPECT_EQ(d.method & 3, e.level);
            }
        EXPECT_GT(seen, 0);
    }
    // The parts on the portal share the visibility of sector 0's one-sided walls.
    int32_t roomWalls = -1;
    for (const DrawnSurface& d : drawnSurfaces)
        for (int w = 0; w < 4; w++)
            if (w != portal && d.tile == wallColour(w)) roomWalls = d.visibility;
    ASSERT_NE(roomWalls, -1);
    for (const DrawnSurface& d : drawnSurfaces)
        if (d.tile == 210 || d.tile == 211) {
            EXPECT_EQ(d.visibility, roomWalls) << d.tile;
        }
}

// Outside indexed colour drawing each surface is fogged towards its sector's fog palette; without one, a
// floor or ceiling towards its own palette and a wall towards its sector's floor palette (not the wall's
// own). Every palette's fog colour differs.
TEST_F(PrismWallsTest, EachSurfaceIsFoggedInTheFogPaletteOrElseItsOwn) {
    r_nofog = 0;
    r_useindexedcolortextures = 0;
    for (int p = 0; p < 8; p++)
        paletteFogColors[p][0] = uint8_t(p * 30);
    prism_fillFogColorTable();
    auto red = [](int palette) { return float(palette * 30) / 255.0f; };
    const struct {
        uint8_t fogpal;
        int floor, ceiling, wall;
    } cases[] = {{5, 5, 5, 5}, {0, 3, 4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fogpal));
        sector& room = sectors[0];
        room.fogpal = c.fogpal;
        room.floorpal = 3, room.ceilingpal = 4;
        room.floorpicnum = 212, room.ceilingpicnum = 213;
        for (int w = 0; w < 4; w++)
            walls[w].pal = 6;
        draw(-1500, 300, -8192, 40);
        int seen = 0;
        for (const DrawnSurface& d : drawnSurfaces) {
            int want = -1;
            if (d.tile == 212) want = c.floor, seen |= 1;
            if (d.tile == 213) want = c.ceiling, seen |= 2;
            for (int w = 0; w < 4; w++)
                if (w != portal && d.tile == wallColour(w)) want = c.wall, seen |= 4;
            if (want >= 0) {
                EXPECT_FLOAT_EQ(d.fogRed, red(want)) << d.tile;
            }
        }
        EXPECT_EQ(seen, 7);
    }
}

TEST_F(PrismWallsTest, AOneWayWallIsSolidExceptWithin128UnitsOfTheCamera) {
    ASSERT_GE(portal, 0);
    walls[portal].cstat |= 0x20;
    walls[portal].overpicnum = 201;
    draw(-1500, 0, -8192, 0);
    EXPECT_TRUE(drew(201));
    EXPECT_FALSE(drew(floorColour(1))); // nothing is seen through it
    EXPECT_FALSE(sectorSeen[0] & 2);    // nor is the room behind it gathered
    draw(-100, 0, -8192, 0);
    EXPECT_FALSE(drew(201));
    EXPECT_TRUE(sectorSeen[0] & 2);
    // The nearest point of the wall is (0, 0): 128 units off it is still within, 129 is not.
    draw(-128, 0, -8192, 0);
    EXPECT_FALSE(drew(201));
    draw(-129, 0, -8192, 0);
    EXPECT_TRUE(drew(201));
}

// An animated tile draws the frame the timer has reached, on walls, floors and ceilings alike.
TEST_F(PrismWallsTest, AnimatedTilesDrawTheirCurrentFrame) {
    const int west = findWall(-2048, 1024, -2048, -1024);
    ASSERT_GE(west, 0);
    const int tiles[3] = {wallColour(west), floorColour(0), ceilingColour(0)};
    for (int t : tiles) {
        tileAnim[t].frames = 3;
        tileAnim[t].typeSpeed = 2 << 6; // forward, one frame a tick
    }
    timer_tickClock = uint64_t(2) << 32;
    draw(-1000, 0, -8192, 1024);
    for (int t : tiles) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(drew(t + 2));
        EXPECT_FALSE(drew(t));
    }
    timer_tickClock = 0;
}

// A wall with cstat bit 0x1000 draws its tile's rotated copy; one without draws the tile itself.
TEST_F(PrismWallsTest, OnlyAWallWithTheRotationBitTakesTheRotatedCopy) {
    const int west = findWall(-2048, 1024, -2048, -1024);
    ASSERT_GE(west, 0);
    const int tile = wallColour(west);
    tileRotatedCopy[tile].copy = 203;
    draw(-1000, 0, -8192, 1024);
    EXPECT_TRUE(drew(tile));
    EXPECT_FALSE(drew(203));
    walls[west].cstat |= 0x1000;
    draw(-1000, 0, -8192, 1024);
    EXPECT_TRUE(drew(203));
    EXPECT_FALSE(drew(tile));
    tileRotatedCopy[tile].copy = -1;
}

// The neighbour's ceiling sloped across the opening: lower than this room's at one end of the opening
// and higher at the other, so the upper part shows over one end only, and is drawn.
TEST_F(PrismWallsTest, AnUpperPartShowingOverOneEndOfTheOpeningIsDrawn) {
    ASSERT_GE(portal, 0);
    sector& next = sectors[1];
    ASSERT_EQ(walls[next.wallptr].y, walls[walls[next.wallptr].point2].y); // its hinge runs across x
    next.ceilingz = sectors[0].ceilingz + 2048;
    next.ceilingstat |= 2;
    next.ceilingheinum = 512;
    if (prism_ceilingZAt(next, 0, 1024) > float(next.ceilingz)) next.ceilingheinum = -512;
    const float at[2] = {prism_ceilingZAt(next, 0, -1024), prism_ceilingZAt(next, 0, 1024)};
    ASSERT_GT(std::max(at[0], at[1]), float(sectors[0].ceilingz));
    ASSERT_LT(std::min(at[0], at[1]), float(sectors[0].ceilingz));
    draw(-1500, 0, -8192, 0);
    EXPECT_TRUE(drew(wallColour(portal)));
    // Level everywhere with this room's ceiling: no upper part.
    next.ceilingstat &= uint16_t(~2);
    next.ceilingz = sectors[0].ceilingz;
    draw(-1500, 0, -8192, 0);
    EXPECT_FALSE(drew(wallColour(portal)));
}

// Without the shader's height emulation a wall tile 24 high repeats every 32 rows; with its bottom
// aligned (the adjust flag) a vertical panning past 256 - B, B = 255 / 32 * (32 - 24) rounded = 64, is
// taken B lower.
TEST_F(PrismWallsTest, AlignedPanningOfAWallTileOfAHeightNoPowerOfTwo) {
    const int tile = 210;
    tiles_setSize(tile, 16, 24);
    drawPicnum = tile;
    glInfo.features |= GLFEATURE_NPOT;
    r_hightile = 0;
    auto mapping = [](uint8_t ypanning, bool adjust) {
        texMapX = {0.01, 0, 0};
        texMapY = {0, 0, 0};
        texMapOrigin = {1, 0, 0};
        prism_setWallVMapping(-4096, ypanning, 8, adjust, 0.01f, 0.012f, 10, 100);
        return std::vector<double>{texMapX.v, texMapY.v, texMapOrigin.v};
    };
    // Without emulation (r_npotwallmode 0), and without non-power-of-two textures at all.
    for (const bool npot : {true, false}) {
        SCOPED_TRACE(npot);
        r_npotwallmode = npot ? 0 : 2;
        if (!npot) glInfo.features &= ~GLFEATURE_NPOT;
        EXPECT_EQ(mapping(250, true), mapping(186, false));
        EXPECT_EQ(mapping(193, true), mapping(129, false));
        EXPECT_EQ(mapping(192, true), mapping(192, false));
        EXPECT_EQ(mapping(100, true), mapping(100, false));
        glInfo.features |= GLFEATURE_NPOT;
    }
    // Emulated in the shader (2) or in a texture grown to 32 rows (1): no panning is moved.
    for (const int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        r_npotwallmode = mode;
        EXPECT_EQ(mapping(250, true), mapping(250, false));
        EXPECT_NE(mapping(250, true), mapping(186, false));
    }
    r_hightile = 1;
}

// A bunch number past the bunches of the frame draws no wall.
TEST_F(PrismWallsTest, ABunchPastTheFramesBunchesDrawsNothing) {
    draw(-1500, 0, -8192, 0);
    ASSERT_GT(bunchStart[0], -1);
    std::memset(prismWallDrawn, 0, sizeof prismWallDrawn);
    drawnTiles.clear();
    bunchCount = 0;
    prism_drawalls(0);
    for (int w = 0; w < numwalls; w++)
        EXPECT_FALSE(prismWallDrawn[w >> 3] & (1 << (w & 7))) << w;
    EXPECT_TRUE(drawnTiles.empty());
}

// Seen from sector 1: the neighbour behind the portal is sector 0, a sector like any other.
TEST_F(PrismWallsTest, PartsTowardsSectorZeroAreDrawnLikeAnyOther) {
    const int back = walls[portal].nextwall;
    ASSERT_GE(back, 0);
    ASSERT_EQ(walls[back].nextsector, 0);
    sectors[0].ceilingz = sectors[1].ceilingz + 4096; // an upper part on sector 1's side
    draw(1500, 0, -8192, 1024, 1);
    EXPECT_TRUE(drew(wallColour(back)));
    walls[back].cstat |= 0x20;
    walls[back].overpicnum = 202;
    draw(1500, 0, -8192, 1024, 1);
    EXPECT_TRUE(drew(202));
    draw(100, 0, -8192, 1024, 1);
    EXPECT_FALSE(drew(202));
}

TEST_F(PrismWallsTest, AOneWayWallAtTheEdgeOfTheMapMeasuresItsDistanceIn64Bits) {
    // Two rooms 480,000 units long, joined on x = 0; the camera 100 units from the one-way wall.
    for (int w = 0; w < numwalls; w++) {
        if (walls[w].y == 1024) walls[w].y = 480000;
        if (walls[w].y == -1024) walls[w].y = -480000;
    }
    walls[portal].cstat |= 0x20;
    walls[portal].overpicnum = 201;
    draw(-100, 300000, -8192, 0);
    EXPECT_FALSE(drew(201));
    draw(-1500, 300000, -8192, 0);
    EXPECT_TRUE(drew(201));
}

// The shader's visibility factor of a wall: the view's visibility for walls (which grows with the view's
// y/x aspect) times 1.25 / aspect, times the viewing range over 2^22: a visibility of 512 at the unit
// range gives 10 shade rows per depth unit of the shader's distance at every aspect.
TEST_F(PrismWallsTest, TheVisibilityFactorReachesTheShaderScaledOnce) {
    currentRendmode = 3;
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    prism_setupGL();
    viewVisibility = 512;
    const struct {
        int32_t yxAspect;
        int32_t visibility2;
    } cases[] = {{81920, 640}, {65536, 512}, {98304, 768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yxAspect);
        setaspect(65536, c.yxAspect);
        prism_resetUniformCache();
        fakegl::clear();
        draw(-1500, 0, -8192, 0);
        ASSERT_EQ(viewGlobalVisibility2, c.visibility2);
        const std::vector<std::string> sent = fakegl::callsStarting("uniform u_visFactor");
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(std::find(sent.begin(), sent.end(), "uniform u_visFactor 10"), sent.end()) << sent[0];
    }
}

TEST_F(PrismWallsTest, AnEdgeMayShowOnlyWhereItMeetsTheOpenArea) {
    const float sx[4] = {10, 110, 110, 10}, sy[4] = {5, 5, 95, 95};
    prism_initSpans(sx, sy, 4);
    struct Case {
        const char* what;
        int level;
        float x0, y0, x1, y1;
        int shows;
    };
    const Case cases[] = {
        {"floor edge, level 8: always", 8, 20, 200, 100, 200, 1},
        {"ceiling edge, level 8: always", 8, 100, -50, 20, -50, 1},
        {"vertical edge: always", 9, 50, 10, 50, 90, 1},
        {"floor edge below the open area, level 7", 7, 20, 200, 100, 200, 0},
        {"floor edge inside it, level 7", 7, 20, 50, 100, 50, 1},
        // The bottom of a lower wall part above the open area: the whole part lies above it.
        {"floor edge above it, level 7", 7, 20, -50, 100, -50, 0},
        {"ceiling edge above the open area, level 9", 9, 100, -50, 20, -50, 0},
        {"ceiling edge inside it, level 9", 9, 100, 50, 20, 50, 1},
        {"ceiling edge crossing the floor line, level 9", 9, 100, 200, 20, 50, 1},
        {"floor edge left of the view, level 7", 7, -50, 50, -20, 50, 1},
        // Edges over the open area's whole width, wholly on the far side of its other line.
        {"floor edge above it over its whole width, level 7", 7, 0, -50, 120, -50, 0},
        {"ceiling edge below it over its whole width, level 9", 9, 120, 200, 0, 200, 0},
        {"floor edge inside it over its whole width, level 7", 7, 0, 50, 120, 50, 1},
        {"ceiling edge inside it over its whole width, level 9", 9, 120, 50, 0, 50, 1},
        // Taken along its own line (as prism_domost takes it), this steep edge reaches below the
        // ceiling line within epsilon of its left end.
        {"steep floor edge reaching into the open area past its end, level 7", 7, 50, 4.5f, 51, -95.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        yaxDrawLevel = int16_t(c.level);
        const std::vector<SpanNode> before(spanNodes, spanNodes + SPAN_NODE_COUNT);
        EXPECT_EQ(prism_edgeMayShow(c.x0, c.y0, c.x1, c.y1), c.shows);
        // It changes nothing.
        EXPECT_EQ(std::memcmp(before.data(), spanNodes, sizeof spanNodes), 0);
    }
    yaxDrawLevel = 8;
}

TEST_F(PrismWallsTest, MaskedWallsAreQueuedOnlyAsMasked) {
    ASSERT_GE(portal, 0);
    struct Case {
        uint16_t bits;
        int queued;
    };
    for (const Case c : {Case{0x10, 1}, Case{0x30, 0}, Case{0, 0}}) {
        walls[portal].cstat = uint16_t((walls[portal].cstat & ~0x30) | c.bits);
        draw(-1500, 0, -8192, 0);
        EXPECT_EQ(maskedWallCount, c.queued) << c.bits;
        if (c.queued) {
            EXPECT_EQ(scanWall[maskedWallList[0]], portal);
        }
    }
}

// In the first drawing of a storey pass a portal whose room-over-room next wall, on the side the pass
// looks through (the floor side unless the pass draws the ceiling side), is itself a portal is left to
// the second drawing: its upper and lower parts are not drawn and the second drawing is asked for.
TEST_F(PrismWallsTest, TheFirstDrawingOfAPassLeavesPortalsOverPortalsToTheSecond) {
    ASSERT_GE(portal, 0);
    const int back = walls[portal].nextwall;
    ASSERT_GE(back, 0);
    ASSERT_EQ(walls[back].nextsector, 0);
    // Both an upper and a lower part: the room behind has a lower ceiling and a higher floor.
    sectors[1].ceilingz += 2048;
    sectors[1].floorz -= 2048;
    for (const auto& c : prismror::kPortalLinkCases) {
        SCOPED_TRACE(c.what);
        const prismror::PortalLink linked(c, portal, back);
        ASSERT_EQ(yaxGetNextWall(portal, c.linkSide), linked.next());
        yaxFirstMaskDraw = 1;
        yaxDrawSide = c.drawSide;
        yaxSecondDrawNeeded = 0;
        draw(-1500, 0, -8192, 0);
        EXPECT_EQ(drew(wallColour(portal)), c.handled);
        EXPECT_EQ(yaxSecondDrawNeeded, c.handled ? 0 : 1);
        yaxFirstMaskDraw = 0;
        yaxDrawSide = -1;
        // Outside a first drawing the link is not looked at.
        draw(-1500, 0, -8192, 0);
        EXPECT_TRUE(drew(wallColour(portal)));
    }
}

// A one-sided wall's tile of a height no power of two (24, repeating every 32 rows without the
// shader's emulation) is aligned at its bottom unless cstat bit 2 is set: a vertical panning past 256 - B
// (B = 64) is then taken B lower, so 250 draws as 186 does. A one-way wall (into sector 0 here) is never
// so aligned.
TEST_F(PrismWallsTest, OnlyAOneSidedWallAlignsItsPanningToATileOfAHeightNoPowerOfTwo) {
    const int tile = 211;
    tiles_setSize(tile, 16, 24);
    glInfo.features |= GLFEATURE_NPOT;
    r_hightile = 0;
    r_npotwallmode = 0;
    const int back = walls[portal].nextwall;
    const int east = findWall(2048, -1024, 2048, 1024);
    ASSERT_GE(back, 0);
    ASSERT_GE(east, 0);
    ASSERT_EQ(walls[back].nextsector, 0);
    static std::vector<double> mapped;
    prismSpanDraw = [](const PrismPoint* p, int n, int method) {
        prism_drawpoly(p, n, method);
        if (n >= 3 && method != -1 && drawPicnum == 211 && mapped.empty())
            mapped = {texMapX.v, texMapY.v, texMapOrigin.v};
    };
    const struct {
        const char* what;
        bool oneWay;
        uint16_t bits;
        bool aligned;
    } cases[] = {
        {"one-sided wall", false, 0, true},
        {"one-sided wall aligned at its top", false, 4, false},
        {"one-way wall into sector 0", true, 0, false},
        {"one-way wall into sector 0 aligned at its top", true, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int w = c.oneWay ? back : east;
        walls[w].cstat = uint16_t((walls[w].cstat & ~0x24) | c.bits | (c.oneWay ? 0x20 : 0));
        walls[w].picnum = walls[w].overpicnum = int16_t(tile);
        std::vector<double> at[2];
        const uint8_t panning[2] = {250, 186};
        for (int k = 0; k < 2; k++) {
            walls[w].ypanning = panning[k];
            mapped.clear();
            draw(1000, 0, -8192, c.oneWay ? 1024 : 0, 1);
            ASSERT_EQ(mapped.size(), 3u);
            at[k] = mapped;
        }
        EXPECT_EQ(at[0] == at[1], c.aligned);
        walls[w].cstat = uint16_t(walls[w].cstat & ~0x24);
        walls[w].picnum = walls[w].overpicnum = int16_t(wallColour(w));
    }
    r_hightile = 1;
}

// A one-sided wall of a room whose floor lies above the camera, standing over a portal of the storey
// below (its room-over-room next wall on the floor side leads on), closes the view only from its floor
// line up: below that line the storey underneath still shows. Any other one-sided wall closes it from its
// ceiling line down.
TEST_F(PrismWallsTest, AWallOverAPortalOfTheStoreyBelowLeavesTheViewUnderItsFloorOpen) {
    const int west = findWall(-2048, 1024, -2048, -1024);
    const int back = walls[portal].nextwall;
    ASSERT_GE(west, 0);
    ASSERT_GE(back, 0);
    ASSERT_EQ(walls[back].nextsector, 0);
    const struct {
        const char* what;
        int32_t z;
        int next;
        int open;
    } cases[] = {
        {"camera under the floor, the wall over a portal into sector 0", 2048, -2, 1},
        {"camera under the floor, the wall over wall 0 made a portal", 2048, 0, 1},
        {"camera under the floor, the wall over nothing", 2048, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t savedNext = walls[0].nextsector;
        if (c.next == 0) walls[0].nextsector = 1;
        yaxSetNextWall(west, 1, c.next == -2 ? back : c.next);
        draw(-1000, 0, c.z, 1024);
        EXPECT_TRUE(drew(wallColour(west)));
        // A floor edge along the bottom rows of the middle of the view meets the open area or not.
        yaxDrawLevel = 7;
        EXPECT_EQ(prism_edgeMayShow(140, 238, 180, 238), c.open);
        yaxDrawLevel = 8;
        walls[0].nextsector = savedNext;
    }
    yaxSetNextWall(west, 1, -1);
}

// A relatively aligned floor whose first wall ends outside the map (a damaged map) takes no hinge from
// the wall slots past the map's walls: it maps as it does with any other end outside the map.
TEST_F(PrismWallsTest, ARelativeAlignmentWithoutAHingeEndReadsNoSlotPastTheMap) {
    sectors[0].floorstat |= 0x40;
    static std::vector<double> mapped;
    static int floorTile;
    floorTile = floorColour(0);
    prismSpanDraw = [](const PrismPoint* p, int n, int method) {
        prism_drawpoly(p, n, method);
        if (n >= 3 && drawPicnum == floorTile && mapped.empty())
            mapped = {texMapX.u, texMapY.u, texMapOrigin.u, texMapX.v, texMapY.v, texMapOrigin.v};
    };
    // The slot past the last wall holds a point of its own.
    walls[numwalls].x = 5000;
    walls[numwalls].y = 7000;
    std::vector<double> at[2];
    const int16_t ends[2] = {int16_t(numwalls), -5};
    for (int k = 0; k < 2; k++) {
        walls[sectors[0].wallptr].point2 = ends[k];
        mapped.clear();
        draw(-1000, 0, -8192, 512);
        ASSERT_EQ(mapped.size(), 6u) << ends[k];
        for (double v : mapped)
            EXPECT_TRUE(std::isfinite(v));
        at[k] = mapped;
    }
    EXPECT_EQ(at[0], at[1]);
}

// A parallaxed floor or ceiling draws its sky over a portal wall whose neighbour's is not parallaxed:
// seen from close to the opening, the only wall in view, looking up or down, the sky tile is drawn.
TEST_F(PrismWallsTest, ASkyIsDrawnOverAPortalToARoomWithoutOne) {
    for (const bool floor : {false, true}) {
        SCOPED_TRACE(floor ? "floor" : "ceiling");
        uint16_t& stat = floor ? sectors[0].floorstat : sectors[0].ceilingstat;
        const int tile = floor ? sectors[0].floorpicnum : sectors[0].ceilingpicnum;
        stat |= 1;
        drawnTiles.clear();
        // The pick at the top (or bottom) of the middle column answers the sky over the opening.
        mapCalls.yaxInMap = [] { return 1; };
        drawPicking(160, floor ? 235 : 5, -300, 0, -8192, 0, (floor ? -100 : 300) << 16, 0);
        EXPECT_TRUE(drew(tile));
        EXPECT_EQ(aimKind, floor ? 2 : 1);
        EXPECT_EQ(aimSector, 0);
        EXPECT_EQ(aimIndex, portal);
        aimRequest = 0;
        stat &= uint16_t(~1);
    }
}

// The neighbour's floor sloped across the opening: higher than this room's at one end and lower at the
// other, so the lower part shows under one end only, and is drawn.
TEST_F(PrismWallsTest, ALowerPartShowingUnderOneEndOfTheOpeningIsDrawn) {
    ASSERT_GE(portal, 0);
    sector& next = sectors[1];
    next.floorz = sectors[0].floorz - 2048;
    next.floorstat |= 2;
    next.floorheinum = 512;
    const float at[2] = {prism_floorZAt(next, 0, -1024), prism_floorZAt(next, 0, 1024)};
    ASSERT_LT(std::min(at[0], at[1]), float(sectors[0].floorz));
    ASSERT_GT(std::max(at[0], at[1]), float(sectors[0].floorz));
    draw(-1500, 0, -8192, 0);
    EXPECT_TRUE(drew(wallColour(portal)));
    next.floorstat &= uint16_t(~2);
    next.floorz = sectors[0].floorz;
    draw(-1500, 0, -8192, 0);
    EXPECT_FALSE(drew(wallColour(portal)));
}

// A one-way wall's picture hangs from the neighbour's ceiling, or with cstat bit 2 from its own sector's
// ceiling: moving the other ceiling leaves its texture where it was.
TEST_F(PrismWallsTest, AOneWayWallHangsItsPictureFromTheNeighboursCeilingOrItsOwn) {
    const int back = walls[portal].nextwall;
    ASSERT_GE(back, 0);
    ASSERT_EQ(walls[back].nextsector, 0);
    walls[back].cstat |= 0x20;
    walls[back].overpicnum = 212;
    static std::vector<double> mapped;
    prismSpanDraw = [](const PrismPoint* p, int n, int method) {
        prism_drawpoly(p, n, method);
        if (n >= 3 && drawPicnum == 212 && mapped.empty()) mapped = {texMapX.v, texMapY.v, texMapOrigin.v};
    };
    auto mapping = [&] {
        mapped.clear();
        draw(1000, 0, -8192, 1024, 1);
        EXPECT_EQ(mapped.size(), 3u);
        return mapped;
    };
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own ceiling" : "neighbour's ceiling");
        walls[back].cstat = uint16_t(own ? walls[back].cstat | 4 : walls[back].cstat & ~4);
        const std::vector<double> before = mapping();
        sectors[1].ceilingz -= 1024; // this room's
        const std::vector<double> ownMoved = mapping();
        sectors[1].ceilingz += 1024;
        sectors[0].ceilingz -= 1024; // the neighbour's
        const std::vector<double> neighbourMoved = mapping();
        sectors[0].ceilingz += 1024;
        EXPECT_EQ(before == ownMoved, !own);
        EXPECT_EQ(before == neighbourMoved, own);
    }
}

} // namespace

namespace {

// The planes and the screen extent of every polygon drawn with one picture.
struct WallsPictureSeen {
    int16_t tile = -1;
    bool seen = false;
    TexPlane x, y, o;
    float left = 1e9f, right = -1e9f;
};
WallsPictureSeen wallsPictureSeen;

void wallsRecordPicture(const PrismPoint* p, int n, int method) {
    prism_drawpoly(p, n, method);
    WallsPictureSeen& seen = wallsPictureSeen;
    if (n < 3 || drawPicnum != seen.tile) return;
    if (!seen.seen) seen.x = texMapX, seen.y = texMapY, seen.o = texMapOrigin;
    seen.seen = true;
    for (int i = 0; i < n; i++)
        seen.left = std::min(seen.left, p[i].x), seen.right = std::max(seen.right, p[i].x);
}

} // namespace

// A one-sided wall's picture hangs from its sector's ceiling, or with cstat bit 2 stands on its floor:
// its v planes follow that height alone.
TEST_F(PrismWallsTest, AOneSidedWallsPictureHangsFromTheCeilingOrStandsOnTheFloor) {
    const int west = findWall(-2048, 1024, -2048, -1024);
    ASSERT_GE(west, 0);
    walls[west].picnum = 214;
    wallsPictureSeen = {};
    wallsPictureSeen.tile = 214;
    prismSpanDraw = wallsRecordPicture;
    const auto mapping = [&] {
        wallsPictureSeen.seen = false;
        draw(-1000, 300, -8192, 1000);
        EXPECT_TRUE(wallsPictureSeen.seen);
        const WallsPictureSeen& m = wallsPictureSeen;
        return std::vector<double>{m.x.v, m.y.v, m.o.v};
    };
    for (const bool onFloor : {false, true}) {
        SCOPED_TRACE(onFloor ? "standing on the floor" : "hanging from the ceiling");
        walls[west].cstat = onFloor ? 4 : 0;
        const std::vector<double> before = mapping();
        sectors[0].ceilingz -= 1024;
        const std::vector<double> ceilingMoved = mapping();
        sectors[0].ceilingz += 1024;
        sectors[0].floorz -= 1024;
        const std::vector<double> floorMoved = mapping();
        sectors[0].floorz += 1024;
        EXPECT_EQ(before == ceilingMoved, onFloor);
        EXPECT_EQ(before == floorMoved, !onFloor);
    }
    walls[west].cstat = 0;
}

// The lower part of a wall with swapped bottoms (cstat bit 1) shows the next wall's picture with the
// next wall's panning p: u runs from p to p + 8 xrepeat along the wall. X-flipped (cstat bit 3) it runs
// back over the same texels, so at any point of the wall the two u add up to 2 p + 8 xrepeat.
TEST_F(PrismWallsTest, AnXFlippedSwappedBottomIsMirroredAlongTheWallWithTheNextWallsPanning) {
    const int back = walls[portal].nextwall;
    ASSERT_GE(back, 0);
    sectors[1].floorz = -2048; // a step up: the portal has a lower part
    walls[back].picnum = 215;
    walls[back].xpanning = 7;
    walls[portal].xpanning = 2;
    walls[portal].xrepeat = 12;
    wallsPictureSeen = {};
    wallsPictureSeen.tile = 215;
    prismSpanDraw = wallsRecordPicture;
    const auto endsU = [&](uint16_t cstat) {
        walls[portal].cstat = cstat;
        wallsPictureSeen.seen = false;
        wallsPictureSeen.left = 1e9f, wallsPictureSeen.right = -1e9f;
        draw(-1000, 300, -8192, 40);
        EXPECT_TRUE(wallsPictureSeen.seen);
        const WallsPictureSeen& m = wallsPictureSeen;
        const auto uAt = [&](double x) { return (x * m.x.u + m.o.u) / (x * m.x.d + m.o.d); };
        return std::array<double, 2>{uAt(m.left), uAt(m.right)};
    };
    const std::array<double, 2> plain = endsU(0x2), flipped = endsU(0xA);
    EXPECT_GT(std::fabs(plain[1] - plain[0]), 1.0);
    EXPECT_NEAR(plain[0] + flipped[0], 2 * 7 + 8 * 12, 0.02);
    EXPECT_NEAR(plain[1] + flipped[1], 2 * 7 + 8 * 12, 0.02);
    walls[portal].cstat = 0;
}

// A sector's visibility byte v scales the view's visibility by (v + 16) / 16 on its walls; a very high
// view visibility times that factor passes 2^31 before the division and must not wrap.
TEST_F(PrismWallsTest, ASectorsVisibilityByteScalesAVeryHighViewVisibilityWithoutWrapping) {
    const int west = findWall(-2048, 1024, -2048, -1024);
    ASSERT_GE(west, 0);
    static int32_t seen;
    seen = -1;
    prismSpanDraw = [](const PrismPoint* p, int n, int method) {
        prism_drawpoly(p, n, method);
        if (n >= 3 && drawPicnum == wallColour(findWall(-2048, 1024, -2048, -1024))) seen = drawVisibility;
    };
    sectors[0].visibility = 224; // a factor of 240 / 16 = 15
    viewVisibility = 100000;
    draw(-1000, 0, -8192, 1024);
    ASSERT_GT(int64_t(viewGlobalVisibility) * 240, int64_t(INT32_MAX));
    EXPECT_EQ(int64_t(seen), int64_t(viewGlobalVisibility) * 15);
}

namespace {

// Whether fog was set up since the previous polygon, for each tile drawn (floor, ceiling, wall).
std::vector<std::pair<int, bool>> foggedTiles;

// Outside indexed colour drawing floors, ceilings and walls are fogged as they are drawn; in indexed
// colour drawing (without replacement textures) the shader fogs them.
TEST_F(PrismWallsTest, SurfacesAreFoggedOnlyOutsideIndexedColourDrawing) {
    const int west = findWall(-2048, 1024, -2048, -1024);
    ASSERT_GE(west, 0);
    r_nofog = 0;
    prismSpanDraw = [](const PrismPoint* p, int n, int method) {
        prism_drawpoly(p, n, method);
        if (n >= 3 && method != -1)
            foggedTiles.push_back({drawPicnum, !fakegl::callsStarting("fogColor").empty()});
        fakegl::clear();
    };
    fakegl::forEachIndexedFogCase([this, west](bool fogged) {
        foggedTiles.clear();
        draw(-1000, 0, -8192, 1024);
        for (const int tile : {floorColour(0), ceilingColour(0), wallColour(west)}) {
            SCOPED_TRACE(tile);
            const auto it = std::find_if(foggedTiles.begin(), foggedTiles.end(),
                                         [tile](const std::pair<int, bool>& f) { return f.first == tile; });
            ASSERT_NE(it, foggedTiles.end());
            EXPECT_EQ(it->second, fogged);
        }
    });
}

} // namespace

namespace {

// The texture coordinates (u / d, v / d) at the corners of the first polygon drawn with a given tile.
int mappedTileWanted = -1;
std::vector<std::pair<double, double>> mappedCorners;

void recordMappedCorners(const PrismPoint* p, int n, int method) {
    prism_drawpoly(p, n, method);
    if (n < 3 || method == -1 || drawPicnum != mappedTileWanted || !mappedCorners.empty()) return;
    for (int k = 0; k < n; k++) {
        const double x = p[k].x, y = p[k].y;
        const double d = x * texMapX.d + y * texMapY.d + texMapOrigin.d;
        const double u = x * texMapX.u + y * texMapY.u + texMapOrigin.u;
        const double v = x * texMapX.v + y * texMapY.v + texMapOrigin.v;
        mappedCorners.push_back({u / d, v / d});
    }
}

} // namespace

// A wall with one end behind the camera (nearer than depth 1) and the other in front is cut at depth 1
// and drawn, not dropped with walls wholly behind.
TEST_F(PrismWallsTest, AWallReachingBehindTheCameraIsDrawn) {
    const int north = findWall(-2048, -1024, 0, -1024);
    const int south = findWall(0, 1024, -2048, 1024);
    ASSERT_GE(north, 0);
    ASSERT_GE(south, 0);
    // Looking east from 548 units east of the west wall: both side walls start behind the camera.
    draw(-1500, 0, -8192, 0);
    for (const int w : {north, south}) {
        SCOPED_TRACE(w);
        EXPECT_TRUE(prismWallDrawn[w >> 3] & (1 << (w & 7)));
        EXPECT_TRUE(drew(wallColour(w)));
    }
}

// The sloped mapping re-solves the planes through three points of the plane; a floor flagged as sloped
// but without slope therefore shows its texture exactly where the flat floor does.
TEST_F(PrismWallsTest, AFloorFlaggedSlopedWithoutSlopeMapsLikeTheFlatFloor) {
    mappedTileWanted = floorColour(0);
    prismSpanDraw = recordMappedCorners;
    sectors[0].floorheinum = 0;
    std::vector<std::pair<double, double>> flat;
    for (const bool sloped : {false, true}) {
        SCOPED_TRACE(sloped);
        sectors[0].floorstat = uint16_t(sloped ? (sectors[0].floorstat | 2) : (sectors[0].floorstat & ~2));
        mappedCorners.clear();
        draw(-1500, 300, -8192, 200);
        ASSERT_GE(mappedCorners.size(), 3u);
        for (const auto& c : mappedCorners) {
            EXPECT_TRUE(std::isfinite(c.first));
            EXPECT_TRUE(std::isfinite(c.second));
        }
        if (!sloped) {
            flat = mappedCorners;
            continue;
        }
        ASSERT_EQ(mappedCorners.size(), flat.size());
        for (size_t k = 0; k < flat.size(); k++) {
            EXPECT_NEAR(mappedCorners[k].first, flat[k].first, 1e-3 * (1 + std::fabs(flat[k].first))) << k;
            EXPECT_NEAR(mappedCorners[k].second, flat[k].second, 1e-3 * (1 + std::fabs(flat[k].second))) << k;
        }
    }
}

// Looking from sector 1 at the opening into sector 0, both rooms parallaxed on the side looked at: no
// sky of sector 1 is drawn over the opening, and the pick there finds sector 0's sky behind it.
TEST_F(PrismWallsTest, NoSkyIsDrawnOverAnOpeningIntoSectorZeroWhenItsSideIsParallaxedToo) {
    const int back = walls[portal].nextwall;
    ASSERT_GE(back, 0);
    ASSERT_EQ(walls[back].nextsector, 0);
    for (const bool floor : {false, true}) {
        SCOPED_TRACE(floor ? "floor" : "ceiling");
        for (const int s : {0, 1})
            (floor ? sectors[s].floorstat : sectors[s].ceilingstat) |= 1;
        mapCalls.yaxInMap = [] { return 1; };
        drawPicking(160, floor ? 235 : 5, 300, 0, -8192, int32_t(1024) << 16, (floor ? -100 : 300) << 16, 1);
        EXPECT_EQ(aimKind, floor ? 2 : 1);
        EXPECT_EQ(aimSector, 0);
        EXPECT_NE(aimIndex, back);
        aimRequest = 0;
        for (const int s : {0, 1})
            (floor ? sectors[s].floorstat : sectors[s].ceilingstat) &= uint16_t(~1);
    }
}

// In the normal view a ceiling that opens onto a storey above is no pick candidate, unless it is also
// drawn as a surface of its own (ceilingstat bit 7 or 8).
TEST_F(PrismWallsTest, ACeilingOpeningOntoAStoreyAboveIsPickedOnlyWhenDrawnAsASurface) {
    const struct {
        const char* what;
        int bunch;
        uint16_t bits;
        bool picked;
    } cases[] = {
        {"no storey above", -1, 0, true},
        {"a storey above", 0, 0, false},
        {"a storey above, bit 7", 0, 0x80, true},
        {"a storey above, bit 8", 0, 0x100, true},
    };
    mapCalls.yaxInMap = [] { return 1; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        yaxSetBunch(0, 0, c.bunch);
        sectors[0].ceilingstat = uint16_t((sectors[0].ceilingstat & ~0x180) | c.bits);
        ASSERT_EQ(yaxDrawLevel, 8);
        drawPicking(160, 5, -1500, 0, -8192, 0, 300 << 16, 0);
        EXPECT_EQ(aimKind == 1 && aimSector == 0, c.picked) << aimKind << " " << aimSector;
        aimRequest = 0;
    }
    yaxSetBunch(0, 0, -1);
    sectors[0].ceilingstat &= uint16_t(~0x180);
}

// Spans [10, 60] (closed: both tags cleared) and [60, 110] (open, ceiling line 5, floor line 95); gives
// the nodes that start them.
static void prismWallsSetClosedAndOpenSpans(int* closed, int* open) {
    const float sx[6] = {10, 60, 110, 110, 60, 10}, sy[6] = {5, 5, 5, 95, 95, 95};
    prism_initSpans(sx, sy, 6);
    *closed = *open = -1;
    for (int i = spanNodes[0].next; i != 0; i = spanNodes[i].next) {
        if (spanNodes[i].x == 10) *closed = i;
        if (spanNodes[i].x == 60) *open = i;
    }
    ASSERT_GE(*closed, 0);
    ASSERT_GE(*open, 0);
    ASSERT_EQ(spanNodes[spanNodes[*open].next].x, 110);
    spanNodes[*closed].ctag = spanNodes[*closed].ftag = -1;
}

// Spans [10, 60] (closed) and [60, 110] (open, ceiling line 5, floor line 95): the cases that turn on
// where the edge's ends and crossings fall, away from the level that accepts every floor edge.
TEST_F(PrismWallsTest, AnEdgeMayShowOnlyOverAnOpenSpan) {
    int closed = -1, open = -1;
    ASSERT_NO_FATAL_FAILURE(prismWallsSetClosedAndOpenSpans(&closed, &open));
    yaxDrawLevel = 7;
    struct Case {
        const char* what;
        float x0, y0, x1, y1;
        int shows;
    };
    const Case cases[] = {
        // Below the ceiling line only over the closed span, above it over the open one.
        {"floor edge entering the open span above its ceiling line", 20, 50, 100, -50, 0},
        {"floor edge starting at the right bound, above the open area", 110, -50, 130, -50, 0},
        // Its left end within epsilon under the ceiling line, its right end well inside.
        {"floor edge leaving the ceiling line into the open area", 70, 5.02f, 100, 8, 1},
        {"floor edge above the open area", 70, -20, 100, -10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(prism_edgeMayShow(c.x0, c.y0, c.x1, c.y1), c.shows);
    }
    {
        // A floor edge from above whose end, as the edge is extended, lies exactly on the ceiling line:
        // it touches the open area nowhere.
        SCOPED_TRACE("floor edge ending exactly on the ceiling line");
        PrismPoint m0, m1;
        prism_extendEdge(70, -20 - SPAN_EPSILON, 100, 4 - SPAN_EPSILON, &m0, &m1);
        spanNodes[open].cy[0] = spanNodes[open].cy[1] = m1.y;
        EXPECT_EQ(prism_edgeMayShow(70, -20, 100, 4), 0);
    }
    yaxDrawLevel = 8;
}

// The same spans, with the edge placed exactly on a boundary of the test: an edge that, as extended,
// starts exactly on the open span's left end on its ceiling line and rises shows nowhere; a ceiling edge
// that starts exactly epsilon above the floor line and falls by less than epsilon over the span shows.
TEST_F(PrismWallsTest, AnEdgeMayShowExactlyAtItsBounds) {
    int closed = -1, open = -1;
    ASSERT_NO_FATAL_FAILURE(prismWallsSetClosedAndOpenSpans(&closed, &open));
    const std::vector<SpanNode> fresh(spanNodes, spanNodes + SPAN_NODE_COUNT);
    {
        SCOPED_TRACE("floor edge rising from the ceiling line at the span's left end");
        yaxDrawLevel = 7;
        PrismPoint m0, m1;
        prism_extendEdge(70, 50 - SPAN_EPSILON, 100, 20 - SPAN_EPSILON, &m0, &m1);
        spanNodes[open].x = m0.x;
        spanNodes[open].cy[0] = spanNodes[open].cy[1] = m0.y;
        ASSERT_GT(m0.x, 10);
        EXPECT_EQ(prism_edgeMayShow(70, 50, 100, 20), 0);
    }
    std::copy(fresh.begin(), fresh.end(), spanNodes);
    {
        SCOPED_TRACE("ceiling edge exactly epsilon above the floor line");
        yaxDrawLevel = 9;
        // Passed right to left; taken left to right, each end epsilon lower.
        PrismPoint m0, m1;
        prism_extendEdge(70, 50 + SPAN_EPSILON, 130, 50.0005f + SPAN_EPSILON, &m0, &m1);
        float floorLine = m0.y + SPAN_EPSILON;
        for (int k = 0; k < 64 && floorLine - SPAN_EPSILON != m0.y; k++)
            floorLine = std::nextafter(floorLine, floorLine - SPAN_EPSILON > m0.y ? -1e9f : 1e9f);
        ASSERT_EQ(floorLine - SPAN_EPSILON, m0.y);
        spanNodes[open].fy[0] = spanNodes[open].fy[1] = floorLine;
        EXPECT_EQ(prism_edgeMayShow(130, 50.0005f, 70, 50), 1);
    }
    yaxDrawLevel = 8;
}

// From above this room's ceiling (which is then not drawn), with the neighbour's ceiling level with it
// at the opening's first end and higher at the other: nowhere is this ceiling above the neighbour's, so
// the portal has no upper part and its tile is not drawn.
TEST_F(PrismWallsTest, APortalWhoseNeighboursCeilingIsNowhereLowerHasNoUpperPartEvenSeenFromAbove) {
    ASSERT_GE(portal, 0);
    sector& next = sectors[1];
    ASSERT_EQ(walls[next.wallptr].y, -1024); // its hinge runs along y = -1024, through the opening's end
    next.ceilingz = sectors[0].ceilingz;
    next.ceilingstat |= 2;
    next.ceilingheinum = -512;
    if (prism_ceilingZAt(next, 0, 1024) > float(next.ceilingz)) next.ceilingheinum = 512;
    ASSERT_EQ(prism_ceilingZAt(next, 0, -1024), float(sectors[0].ceilingz));
    ASSERT_LT(prism_ceilingZAt(next, 0, 1024), float(sectors[0].ceilingz));
    draw(-1500, 0, sectors[0].ceilingz - 2048, 0);
    EXPECT_FALSE(drew(ceilingColour(0)));
    EXPECT_FALSE(drew(wallColour(portal)));
    // Lower at the far end instead: the upper part is drawn.
    next.ceilingheinum = int16_t(-next.ceilingheinum);
    draw(-1500, 0, sectors[0].ceilingz - 2048, 0);
    EXPECT_TRUE(drew(wallColour(portal)));
}

// The floor twin of the ceiling case above: in the main pass a floor over a storey below is picked only
// when it is drawn as a surface (bit 7 or 8).
TEST_F(PrismWallsTest, AFloorOverAStoreyBelowIsPickedOnlyWhenDrawnAsASurface) {
    const struct {
        const char* what;
        int bunch;
        uint16_t bits;
        bool picked;
    } cases[] = {
        {"no storey below", -1, 0, true},
        {"a storey below", 0, 0, false},
        {"a storey below, bit 7", 0, 0x80, true},
        {"a storey below, bit 8", 0, 0x100, true},
    };
    mapCalls.yaxInMap = [] { return 1; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        yaxSetBunch(0, 1, c.bunch);
        sectors[0].floorstat = uint16_t((sectors[0].floorstat & ~0x180) | c.bits);
        ASSERT_EQ(yaxDrawLevel, 8);
        drawPicking(160, 235, -1500, 0, -8192, 0, -100 << 16, 0);
        EXPECT_EQ(aimKind == 2 && aimSector == 0, c.picked) << aimKind << " " << aimSector;
        aimRequest = 0;
    }
    yaxSetBunch(0, 1, -1);
    sectors[0].floorstat &= uint16_t(~0x180);
}

// The same spans with the closed one's tag 0 instead of -1: a tag of 0 closes a span as well.
TEST_F(PrismWallsTest, AnEdgeMayShowTakesASpanTaggedZeroAsClosed) {
    int closed = -1, open = -1;
    ASSERT_NO_FATAL_FAILURE(prismWallsSetClosedAndOpenSpans(&closed, &open));
    yaxDrawLevel = 7;
    for (const int16_t tag : {int16_t(-1), int16_t(0), int16_t(1)}) {
        SCOPED_TRACE(tag);
        spanNodes[closed].ctag = spanNodes[closed].ftag = tag;
        // Under the ceiling line only over the first span, above it over the open one.
        EXPECT_EQ(prism_edgeMayShow(20, 50, 100, -50), tag > 0 ? 1 : 0);
    }
    yaxDrawLevel = 8;
}

// A wall part between two floors (or two ceilings) is left out only when both are parallaxed; one sky on
// either side still leaves the step drawn.
TEST_F(PrismWallsTest, OnlyTwoNeighbouringSkiesLeaveOutTheStepBetweenThem) {
    ASSERT_GE(portal, 0);
    for (const bool floor : {false, true}) {
        SCOPED_TRACE(floor ? "lower part" : "upper part");
        if (floor)
            sectors[1].floorz = sectors[0].floorz - 4096;
        else
            sectors[1].ceilingz = sectors[0].ceilingz + 4096;
        const struct {
            bool here, there, drawn;
        } cases[] = {{false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.here << c.there);
            uint16_t& here = floor ? sectors[0].floorstat : sectors[0].ceilingstat;
            uint16_t& there = floor ? sectors[1].floorstat : sectors[1].ceilingstat;
            here = uint16_t(c.here ? here | 1 : here & ~1);
            there = uint16_t(c.there ? there | 1 : there & ~1);
            draw(-1500, 0, -8192, 0);
            EXPECT_EQ(drew(wallColour(portal)), c.drawn);
        }
        sectors[0].floorstat &= uint16_t(~1), sectors[1].floorstat &= uint16_t(~1);
        sectors[0].ceilingstat &= uint16_t(~1), sectors[1].ceilingstat &= uint16_t(~1);
        sectors[1].floorz = sectors[0].floorz, sectors[1].ceilingz = sectors[0].ceilingz;
    }
}

// Tile 0 is a tile like any other: with the rotation bit a wall of tile 0 draws its rotated copy.
TEST_F(PrismWallsTest, AWallOfTileZeroTakesItsRotatedCopy) {
    const int west = findWall(-2048, 1024, -2048, -1024);
    ASSERT_GE(west, 0);
    walls[west].picnum = 0;
    walls[west].cstat |= 0x1000;
    tileRotatedCopy[0].copy = 204;
    draw(-1000, 0, -8192, 1024);
    EXPECT_TRUE(drew(204));
    tileRotatedCopy[0].copy = -1;
    draw(-1000, 0, -8192, 1024);
    EXPECT_FALSE(drew(204));
}

// The neighbour's ceiling (or floor) level with this room's at one end of the opening and farther out at
// the other: nowhere does this room's side pass the neighbour's, so there is no part to draw, whichever
// end is the level one. The neighbour slopes from its hinge on y = -1024 (2048 units from the far end).
TEST_F(PrismWallsTest, APortalLevelAtEitherEndAndOpenAtTheOtherHasNoPart) {
    ASSERT_GE(portal, 0);
    sector& next = sectors[1];
    ASSERT_EQ(walls[next.wallptr].y, -1024);
    ASSERT_EQ(walls[walls[next.wallptr].point2].y, -1024);
    for (const bool floor : {false, true}) {
        for (const bool levelAtHinge : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (floor ? "floor" : "ceiling") << " level at y " << (levelAtHinge ? -1024 : 1024));
            const int32_t own = floor ? sectors[0].floorz : sectors[0].ceilingz;
            // Farther out: above this ceiling, below this floor, by 4096 at the end away from the level one.
            const int32_t out = floor ? 4096 : -4096;
            uint16_t& stat = floor ? next.floorstat : next.ceilingstat;
            int16_t& heinum = floor ? next.floorheinum : next.ceilingheinum;
            int32_t& z = floor ? next.floorz : next.ceilingz;
            stat |= 2;
            // 2048 units from the hinge a heinum of 512 moves the height by 2048 * 512 / 256 = 4096.
            heinum = 512;
            z = 0;
            const float rise = (floor ? prism_floorZAt : prism_ceilingZAt)(next, 0, 1024);
            ASSERT_EQ(std::fabs(rise), 4096.0f);
            if ((rise > 0) != (levelAtHinge ? out > 0 : out < 0)) heinum = -512;
            z = levelAtHinge ? own : own + out;
            auto zAt = [&](float y) { return (floor ? prism_floorZAt : prism_ceilingZAt)(next, 0, y); };
            ASSERT_EQ(zAt(levelAtHinge ? -1024 : 1024), float(own));
            ASSERT_EQ(zAt(levelAtHinge ? 1024 : -1024), float(own + out));
            // From between the two surfaces, and from beyond this room's side (which is then not drawn).
            for (const int32_t camZ :
                 {-8192, floor ? sectors[0].floorz + 2048 : sectors[0].ceilingz - 2048}) {
                draw(-1500, 0, camZ, 0);
                EXPECT_FALSE(drew(wallColour(portal))) << camZ;
            }
            stat &= uint16_t(~2);
            heinum = 0;
            z = own;
        }
    }
}

// A one-way wall hides only while the camera is within 128 units of the wall segment itself: near the
// line the wall lies on, but beyond either end of the wall, the wall is drawn. Room 0 of the corridor
// map opens into its corridor through the wall on x = 4096 from y = 1792 to 2304.
TEST_F(PrismWallsTest, AOneWayWallHidesOnlyNearItsSegmentNotNearItsLine) {
    load(genmap_roomsCorridorsPillars(2, 1));
    int door = -1;
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
        if (walls[w].x == 4096 && walls[walls[w].point2].x == 4096 && walls[w].nextsector >= 0) door = w;
    ASSERT_GE(door, 0);
    walls[door].cstat |= 0x20;
    walls[door].overpicnum = 205;
    const struct {
        const char* what;
        int32_t y;
        int16_t angle;
        bool drawn;
    } cases[] = {
        {"50 units off the line, 192 short of the first end", 1600, 256, true},
        {"50 units off the wall", 2000, 0, false},
        {"50 units off the line, 196 past the second end", 2500, 2048 - 256, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        draw(4046, c.y, -8192, c.angle);
        EXPECT_EQ(drew(205), c.drawn);
    }
}

// A camera within 16 units of a portal gathers the room behind it at once; the portal, drawn later, must
// not gather that room a second time (its sprites would be listed twice).
TEST_F(PrismWallsTest, ARoomGatheredNearTheCameraIsNotGatheredAgainBehindItsPortal) {
    const int i = insertsprite(1, 0);
    ASSERT_GE(i, 0);
    sprites[i].x = 500;
    sprites[i].y = 0;
    sprites[i].z = 0;
    sprites[i].xrepeat = sprites[i].yrepeat = 64;
    sprites[i].picnum = 206;
    yaxCollectSprites = 1;
    for (const int32_t x : {-10, -500}) {
        SCOPED_TRACE(x);
        tspriteCount = 0;
        draw(x, -900, -8192, 512);
        EXPECT_TRUE(sectorSeen[0] & 2);
        EXPECT_EQ(tspriteCount, 1);
    }
}

// A sloped sector whose hinge wall ends outside the map (a damaged map) has no hinge: its floor and
// ceiling stay flat, whatever the wall slot past the map's walls holds.
TEST_F(PrismWallsTest, ASlopeWithoutAHingeEndInTheMapIsFlat) {
    sector& sec = sectors[0];
    sec.floorstat |= 2;
    sec.floorheinum = 4096;
    sec.ceilingstat |= 2;
    sec.ceilingheinum = -1024;
    walls[numwalls].x = 5000;
    walls[numwalls].y = 7000;
    walls[sec.wallptr].point2 = numwalls;
    EXPECT_EQ(prism_floorZAt(sec, -1024, 0), float(sec.floorz));
    EXPECT_EQ(prism_ceilingZAt(sec, -1024, 0), float(sec.ceilingz));
    float c = 0, f = 0;
    prism_sectorZsAt(sec, -1024, 0, &c, &f);
    EXPECT_EQ(c, float(sec.ceilingz));
    EXPECT_EQ(f, float(sec.floorz));
}

// A picture number past the tile table (a damaged map) maps walls, floors and ceilings as tile 0 does
// (16 x 16 like every tile of the fixture's art) instead of reading past the tables.
TEST_F(PrismWallsTest, APictureNumberPastTheTileTableMapsAsTileZero) {
    prismSpanDraw = [](const PrismPoint*, int, int) {};
    classicSetCamera(-1024, 0, -8192, 0, 100 << 16);
    ASSERT_TRUE(prism_computeProjection());
    const float sx[4] = {0, 320, 320, 0}, sy[4] = {0, 0, 240, 240};
    auto wallMapping = [](int tile) {
        drawPicnum = int16_t(tile);
        texMapX = {0.01, 0, 0};
        texMapY = {0, 0, 0};
        texMapOrigin = {1, 0, 0};
        prism_setWallVMapping(-4096, 100, 8, true, 0.01f, 0.012f, 10, 100);
        return std::vector<double>{texMapX.v, texMapY.v, texMapOrigin.v};
    };
    auto floorMapping = [&](int tile) {
        prism_initSpans(sx, sy, 4);
        drawPicnum = int16_t(tile);
        drawCstat = 0;
        prismWallState.cfZ = sectors[0].floorz;
        prismWallState.cfXPanning = 96;
        prismWallState.cfYPanning = 160;
        prismWallState.cfHeinum = 0;
        prismWallState.cfZAtFunction = prism_floorZAt;
        prism_internal_nonparallaxed({-2048, -1024}, {-2048, 1024}, 0.01f, 0.01f, 10, 300, 200, 200, 0x1000);
        return std::vector<double>{texMapX.u, texMapY.u, texMapOrigin.u,
                                   texMapX.v, texMapY.v, texMapOrigin.v};
    };
    for (const int past : {MAXTILES, MAXTILES + 1000, 32767}) {
        SCOPED_TRACE(past);
        EXPECT_EQ(wallMapping(past), wallMapping(0));
        EXPECT_EQ(floorMapping(past), floorMapping(0));
    }
}

// The hinge wall's second point may be wall 0 like any other wall: sector 1's slope then hinges on the
// line from its first wall's point (0, -1024) to wall 0's (-2048, -1024), the line y = -1024.
TEST_F(PrismWallsTest, AHingeEndingAtWallZeroSlopes) {
    sector& sec = sectors[1];
    wall& hinge = walls[sec.wallptr];
    ASSERT_EQ(walls[0].x, -2048);
    ASSERT_EQ(walls[0].y, -1024);
    hinge.x = 0, hinge.y = -1024;
    hinge.point2 = 0;
    sec.floorstat |= 2;
    sec.floorheinum = 512;
    // 1024 units off the hinge line: 1024 * 512 / 256 = 2048 units of height.
    EXPECT_EQ(std::fabs(prism_floorZAt(sec, 1000, 0) - float(sec.floorz)), 2048.0f);
}

namespace {
int prismWallsTwiceWarnings = 0;
void prismWallsCountTwice(void*, const LogMessage& message) {
    if (std::strstr(message.message, "twice")) prismWallsTwiceWarnings++;
}
} // namespace

// Every wall entry of a bunch is drawn once: a frame of a map of rooms and corridors warns of no wall
// drawn twice, and each bunch's walls are marked drawn.
TEST_F(PrismWallsTest, AFrameDrawsEveryWallOnceWithoutWarning) {
    load(genmap_roomsCorridorsPillars(2, 2));
    ASSERT_EQ(log_addCallback("prismWallsTwice", prismWallsCountTwice, nullptr, LOG_WARNING), 0);
    for (const int16_t angle : {0, 256, 512, 1536}) {
        SCOPED_TRACE(angle);
        prismWallsTwiceWarnings = 0;
        draw(1000, 1000, -8192, angle);
        EXPECT_EQ(prismWallsTwiceWarnings, 0);
        EXPECT_FALSE(drawnTiles.empty());
    }
    log_removeCallback("prismWallsTwice");
}
