// The lit renderer's sprites, models and 3D pick against the stand-in GL driver with a small matrix
// stack: quads and their records, the hash that spares static sprites a rebuild, wall snapping, slopes,
// alpha, lights, the pick colours, and the decoding of a pick frame's pixel.
#include "engine/luster/luster_sprites.h"
#include "engine/art/defs_tiles.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_scene.h"
#include "engine/luster/luster_view.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spriteext.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_wallsprite.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/art/hightile.h"
#include "engine/art/palette_display.h"
#include "engine/models/model.h"
#include "engine/models/modelskin.h"
#include "engine/models/modeltypes.h"
#include "tests/luster/luster_testutil.h"
#include "tests/models/models_testutil.h"
#include "tools/gen/gen_md3.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using lustergl::installRecorder;
using lustergl::rec;

// What the sprite, model and pick code hands the driver besides the plane draws.
struct Extra {
    std::vector<std::pair<float, float>> offsets; // polygonOffset
    std::vector<GLenum> disabled;
    std::vector<std::array<float, 4>> uniforms4; // uniform4f values
    float clear[4] = {};
    uint8_t pixel[3] = {255, 0, 0}; // the colour readPixels answers
    float depth = 0.5f;
    std::vector<std::pair<int, int>> reads; // colour read positions
    int subData = 0;                        // bufferSubData calls
};
Extra extra;

void installExtra() {
    extra = Extra{};
    gl.polygonOffset = [](GLfloat f, GLfloat u) { extra.offsets.push_back({f, u}); };
    static void (*disableFake)(GLenum) = nullptr;
    disableFake = gl.disable;
    gl.disable = [](GLenum cap) {
        extra.disabled.push_back(cap);
        disableFake(cap);
    };
    gl.uniform4f = [](GLint, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
        extra.uniforms4.push_back({a, b, c, d});
    };
    gl.clearColor = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        extra.clear[0] = r, extra.clear[1] = g, extra.clear[2] = b, extra.clear[3] = a;
    };
    gl.readPixels = [](GLint x, GLint y, GLsizei, GLsizei, GLenum format, GLenum, void* out) {
        if (format == GL_DEPTH_COMPONENT) {
            memcpy(out, &extra.depth, sizeof(float));
            return;
        }
        extra.reads.push_back({x, y});
        memcpy(out, extra.pixel, 3);
    };
    gl.getIntegerv = [](GLenum name, GLint* out) {
        if (name == GL_VIEWPORT) {
            out[0] = 0, out[1] = 0, out[2] = xdim, out[3] = ydim;
        } else {
            out[0] = 0;
        }
    };
    gl.normalPointer = [](GLenum, GLsizei, const void*) {};
    gl.disableClientState = [](GLenum) {};
    static void (*subDataFake)(GLenum, GLintptr, GLsizeiptr, const void*) = nullptr;
    subDataFake = gl.bufferSubData;
    gl.bufferSubData = [](GLenum t, GLintptr o, GLsizeiptr s, const void* d) {
        extra.subData++;
        subDataFake(t, o, s, d);
    };
}

class LusterSpritesTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        initDivisionTables();
        initLookupTables();
        lustergl::install();
        installRecorder();
        installExtra();
        lustergl::setFullView();
        tiles_setSize(0, 64, 64);
        tiles_setSize(1, 32, 32);
        r_models = 0;
    }
    void start(const GenMap& map) {
        lustergl::loadMap(map);
        yaxRecompute(0);
        ASSERT_EQ(luster_startup(), 1);
        luster_setProjection(512);
        rec.mode = GL_MODELVIEW;
    }
    void view(int32_t x, int32_t y, int32_t z, int angle, int16_t sector, int32_t horizon = 100 << 16) {
        viewPosX = x, viewPosY = y, viewPosZ = z;
        viewPosXF = float(x), viewPosYF = float(y), viewPosZF = float(z);
        luster_drawScene(x, y, z, angle << 16, horizon, sector);
        rec.drawn.clear();
    }
    // Wall and floor sprites of a picture of artW x artH with tile offsets (3, -2) and DEF size and offsets
    // `def` (none when its width is 0), with replacements on or off, against their corners in the map.
    // Each call draws sprites of owners not drawn before (a static sprite's quad is rebuilt only when its
    // own fields change).
    void floorAndWallSprites(int artW, int artH, TileSetup def, int hightile);
    int16_t nextOwner = 40;
    // A tsprite of map sprite `owner` in the draw order's slot 0, drawn.
    tsprite& put(int16_t owner, int32_t x, int32_t y, int32_t z, uint16_t cstat, int16_t ang = 0) {
        sprites[owner] = {};
        sprites[owner].x = x, sprites[owner].y = y, sprites[owner].z = z;
        sprites[owner].sectnum = 0;
        sprites[owner].statnum = 0;
        tspr = sprites[owner];
        tspr.cstat = cstat;
        tspr.picnum = 0;
        tspr.xrepeat = tspr.yrepeat = 64;
        tspr.ang = ang;
        tspr.owner = owner;
        tspriteDrawOrder[0] = &tspr;
        return tspr;
    }
    const LusterPlane& planeOf(int owner) { return lusterSprites[owner]->plane; }
    void TearDown() override {
        tspriteDrawOrder[0] = nullptr;
        luster_shutdown();
        OstravelTest::TearDown();
    }
    tsprite tspr = {};
    LogCapture log;
};

// The normal of a quad from its first three vertices (GL space), normalised.
std::array<double, 3> normalOf(const LusterPlane& p) {
    const LusterVertex* v = p.buffer;
    const double ax = v[1].x - v[0].x, ay = v[1].y - v[0].y, az = v[1].z - v[0].z;
    const double bx = v[2].x - v[0].x, by = v[2].y - v[0].y, bz = v[2].z - v[0].z;
    double n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return {n[0] / l, n[1] / l, n[2] / l};
}

// Render flag 0x8 draws only into shadow maps, 0x4 keeps a sprite out of them.
TEST_F(LusterSpritesTest, ShadowMapOnlyAndNoShadowFlags) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    struct Case {
        uint8_t flags;
        bool shadowPass;
        bool drawn;
    };
    const Case cases[] = {{0x8, false, false}, {0x8, true, true}, {0x4, false, true},
                          {0x4, true, false},  {0, false, true},  {0, true, true}};
    int16_t owner = 10;
    for (const Case& c : cases) {
        LusterPlane shadowPlane = {};
        lusterDepth = c.shadowPass ? 1 : 0;
        lusterMirrorStack[0].plane = nullptr;
        (void)shadowPlane;
        tsprite& t = put(owner, 512, 0, -4096, 0x10);
        t.clipdist = c.flags;
        luster_renderSprite(0);
        EXPECT_EQ(lusterSprites[owner] != nullptr, c.drawn) << int(c.flags) << " " << c.shadowPass;
        owner++;
    }
    lusterDepth = 0;
}

// Billboarding: a face sprite becomes an upright wall sprite facing the camera, without pitch.
TEST_F(LusterSpritesTest, BillboardingIsUprightAndFacesTheCamera) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 300, 0, 60 << 16); // pitched view
    r_pr_billboardingmode = 1;
    tsprite& t = put(3, 512, 0, -4096, 0);
    luster_renderSprite(0);
    r_pr_billboardingmode = 0;
    EXPECT_TRUE(t.cstat & 0x10);
    EXPECT_EQ(t.ang, 300 ^ 1024);
    const auto n = normalOf(planeOf(3));
    EXPECT_NEAR(n[1], 0.0, 1e-6); // upright: the normal is horizontal
    // Facing the camera: the normal lies along the view direction (GL x = engine y, GL z = -engine x).
    const double a = 300 * 2 * M_PI / 2048;
    EXPECT_NEAR(std::fabs(n[0] * std::sin(a) - n[2] * std::cos(a)), 1.0, 1e-5);
}

// Floor and wall sprites of a picture that is neither square nor a power of two, with repeats that differ,
// picture and sprite offsets and every flip, at angles off the axes: each corner of the quad lies where
// the world point of the texel it carries is, as in the software renderer and Prism. On the map, a floor
// sprite lies with the top of its picture toward its facing and its u axis to the facing's right, a wall
// sprite's u axis runs to the facing's left; a texel is xrepeat / 4 map units across and yrepeat / 4 deep
// (a floor sprite) or yrepeat x 4 z units tall (a wall sprite). The picture's point (w / 2 + x offset,
// h / 2 + y offset) sits on the sprite's place (a wall sprite's foot row h, raised by its y offset, or its
// middle row when centred); an x-flip mirrors the texture across and negates the x offset, a y-flip
// negates the y offset and turns a wall sprite's texture upside down. A floor sprite floats one z unit
// in 16 above its plane.
TEST_F(LusterSpritesTest, FloorAndWallSpritesInGeneralPosition) {
    start(genmap_boxRoom());
    view(-900, 200, -4096, 100, 0);
    floorAndWallSprites(24, 10, {}, 0);
}

// A DEF size and offsets of a sprite's tile (width apart from height, x offset apart from y offset) take
// the place of the picture's own while replacements are on, for wall and floor sprites alike; with
// replacements off, or a DEF width of 0, the picture's own size and offsets hold.
TEST_F(LusterSpritesTest, DefSizesAndOffsetsOfSpriteTilesWithReplacementsOnAndOff) {
    start(genmap_boxRoom());
    view(-900, 200, -4096, 100, 0);
    for (const int hightile : {1, 0}) {
        floorAndWallSprites(24, 10, {14, 30, -4, 7}, hightile);
        floorAndWallSprites(24, 10, {34, 18, 6, -5}, hightile);
    }
    floorAndWallSprites(24, 10, {0, 30, -4, 7}, 1);
}

void LusterSpritesTest::floorAndWallSprites(const int artW, const int artH, const TileSetup def,
                                            const int hightile) {
    const bool replaced = hightile && def.width;
    const int w = replaced ? def.width : artW, h = replaced ? def.height : artH;
    const int tileXo = replaced ? def.xOffset : 3, tileYo = replaced ? def.yOffset : -2;
    SCOPED_TRACE(testing::Message() << "DEF " << def.width << " x " << def.height << " at "
                                    << int(def.xOffset) << ", " << int(def.yOffset) << ", replacements "
                                    << hightile);
    tiles_setSize(0, artW, artH);
    const TileAnim savedAnim = tileAnim[0];
    const TileSetup savedSetup = tileSetup[0];
    const int savedHightile = r_hightile;
    tileAnim[0].xOffset = 3;
    tileAnim[0].yOffset = -2;
    tileSetup[0] = def;
    r_hightile = hightile;
    const struct {
        uint16_t cstat;
        int16_t angle;
        int32_t x, y, z;
        int8_t xoffset, yoffset;
    } rows[] = {
        {0x20, 300, -200, 150, -1000, 4, -3}, {0x24, 1700, 100, -250, -1000, -5, 2},
        {0x28, 900, -100, 300, -9000, 2, 6},  {0x2C, 2000, 300, 50, -8000, -6, -4},
        {0x10, 300, -150, 200, -1000, 4, -3}, {0x14, 1300, 200, -200, -2000, -5, 2},
        {0x18, 700, 0, 350, -500, 2, 6},      {0x9C, 1900, 300, 0, -3000, -6, -4},
    };
    const auto table = [](int a, bool cosine) {
        const double r = (a & 2047) * 2.0 * M_PI / 2048.0;
        return std::round((cosine ? std::cos(r) : std::sin(r)) * 16384.0) / 16384.0;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "cstat 0x" << std::hex << row.cstat << std::dec << " angle " << row.angle);
        const int16_t owner = nextOwner++;
        prism_clearWallSpriteCache();
        tsprite& t = put(owner, row.x, row.y, row.z, row.cstat, row.angle);
        t.xrepeat = 40;
        t.yrepeat = 24;
        t.xoffset = row.xoffset;
        t.yoffset = row.yoffset;
        luster_renderSprite(0);
        ASSERT_NE(lusterSprites[owner], nullptr);
        const LusterPlane& plane = planeOf(owner);

        const bool floor = (row.cstat & 0x30) == 0x20, xflip = row.cstat & 4, yflip = row.cstat & 8;
        const double xo = (xflip ? -1 : 1) * (tileXo + row.xoffset),
                     yo = (yflip ? -1 : 1) * (tileYo + row.yoffset);
        const double c = table(row.angle, true), sn = table(row.angle, false);
        int corners = 0;
        for (int i = 0; i < 4; i++) {
            const LusterVertex& v = plane.buffer[i];
            const int cu = v.u < 0.5f ? 0 : 1, cv = v.v < 0.5f ? 0 : 1;
            EXPECT_NEAR(v.u, cu, 1e-6);
            EXPECT_NEAR(v.v, cv, 1e-6);
            corners |= 1 << (cu * 2 + cv);
            const double ug = xflip ? w - cu * w : cu * w;
            double ex, ey, ez;
            if (floor) {
                const double across = (ug - (w / 2 + xo)) * 40 / 4, along = (h / 2 + yo - cv * h) * 24 / 4;
                ex = row.x + along * c - across * sn;
                ey = row.y + along * sn + across * c;
                ez = row.z - 16.0;
            } else {
                const double vg = yflip ? h - cv * h : cv * h;
                const double across = (ug - (w / 2 + xo)) * 40 / 4;
                double foot = row.z - yo * 24 * 4;
                if (row.cstat & 0x80) foot += h * 24 * 2;
                ex = row.x + across * sn;
                ey = row.y - across * c;
                ez = foot - (h - vg) * 24 * 4;
            }
            // GL x is the map's y, GL y the height in 16ths (upward), GL z the map's -x.
            EXPECT_NEAR(-v.z, ex, 0.05) << "corner " << cu << cv;
            EXPECT_NEAR(v.x, ey, 0.05) << "corner " << cu << cv;
            EXPECT_NEAR(-16.0 * v.y, ez, 0.5) << "corner " << cu << cv;
        }
        EXPECT_EQ(corners, 15);
    }
    tileAnim[0] = savedAnim;
    tileSetup[0] = savedSetup;
    r_hightile = savedHightile;
    tiles_setSize(0, 64, 64);
}

// A wall sprite within 4.5 angle units of the facing of the wall it stands on takes the wall's facing
// exactly; 6 units off it keeps its own.
TEST_F(LusterSpritesTest, WallSpriteSnapsToTheWallItStandsOn) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    prism_clearWallSpriteCache();
    // Find the wall on x = 1024 and the facing the cache would give it.
    int east = -1;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].x == 1024 && walls[walls[w].point2].x == 1024) east = w;
    ASSERT_GE(east, 0);
    const wall& p1 = walls[east];
    const wall& p2 = walls[p1.point2];
    const int32_t b = (angleOfVectorQ16(p1.x - p2.x, p1.y - p2.y) + 1536 * 65536) & 0x7ffffff;
    const int wallFacing = (b >> 16) & 2047;
    struct Case {
        int offset;
        bool snapped;
    };
    for (const Case c : {Case{3, true}, Case{-4, true}, Case{6, false}}) {
        const int16_t owner = int16_t(20 + c.offset + 10);
        tsprite& t = put(owner, 1024, 100, -4096, 0x10, int16_t((wallFacing + c.offset) & 2047));
        (void)t;
        luster_renderSprite(0);
        const auto n = normalOf(planeOf(owner));
        // The wall runs along engine y (GL x): a quad on it faces along GL z exactly.
        if (c.snapped)
            EXPECT_NEAR(std::fabs(n[2]), 1.0, 1e-6) << c.offset;
        else
            EXPECT_NEAR(std::fabs(n[2]), std::cos(c.offset * M_PI / 1024), 1e-5) << c.offset;
        // And to the same side as the sprite's own facing: a quad turned by -A about GL y (A the facing
        // in degrees, its angle XOR 1024) has the normal (-sin A, 0, cos A); snapped, A is the wall's.
        const int facing = c.snapped ? wallFacing : (wallFacing + c.offset) & 2047;
        const double a = ((facing ^ 1024) & 2047) * M_PI / 1024;
        EXPECT_NEAR(n[0], -std::sin(a), 1e-5) << c.offset;
        EXPECT_NEAR(n[2], std::cos(a), 1e-5) << c.offset;
    }
}

// The east wall of the box room (x = 1024, from y -1024 to 1024) and the facing a sprite on it snaps to.
struct EastWall {
    int index;
    int facing; // in 2048 units per turn
};
EastWall eastWallOfTheBox() {
    EastWall e = {-1, 0};
    for (int w = 0; w < numwalls; w++)
        if (walls[w].x == 1024 && walls[walls[w].point2].x == 1024) e.index = w;
    if (e.index < 0) return e;
    const wall& p1 = walls[e.index];
    const wall& p2 = walls[p1.point2];
    e.facing = ((angleOfVectorQ16(p1.x - p2.x, p1.y - p2.y) + 1536 * 65536) >> 16) & 2047;
    return e;
}

// A narrow sprite 1 unit in front of a wall, level with the wall's midpoint along the wall, snaps
// though its short, slightly turned quad does not reach the wall: the midpoint test alone lets it.
TEST_F(LusterSpritesTest, ANarrowSpriteLevelWithTheWallsMidpointSnaps) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    prism_clearWallSpriteCache();
    struct Case {
        int32_t x, y;  // the sprite
        int32_t wallX; // the wall's x, or
        int32_t wallY; // its y (the other 0)
        int axis;      // the GL axis of the wall's normal
    };
    const Case cases[] = {{1023, 0, 1024, 0, 2}, {0, -1023, 0, -1024, 0}};
    int16_t owner = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(owner);
        int found = -1;
        for (int w = 0; w < numwalls; w++) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            if (c.wallX && a.x == c.wallX && b.x == c.wallX) found = w;
            if (c.wallY && a.y == c.wallY && b.y == c.wallY) found = w;
        }
        ASSERT_GE(found, 0);
        const wall& p1 = walls[found];
        const wall& p2 = walls[p1.point2];
        const int facing = ((angleOfVectorQ16(p1.x - p2.x, p1.y - p2.y) + 1536 * 65536) >> 16) & 2047;
        tsprite& t = put(owner, c.x, c.y, -4096, 0x10, int16_t((facing + 3) & 2047));
        t.xrepeat = 1;
        luster_renderSprite(0);
        EXPECT_NEAR(std::fabs(normalOf(planeOf(owner))[size_t(c.axis)]), 1.0, 1e-6);
        owner++;
    }
}

// A sprite standing on a wall (1 unit in front of it), turned 3 units off the wall's facing, snaps when
// it stands level with the wall's midpoint or when its horizontal extent crosses the wall; the extent
// runs through the sprite, 8159 units to either side for an x repeat of 128 (the y repeat does not
// count), and crosses the wall 109 units from the sprite towards the wall's first point, so near the
// first point it crosses beyond the wall's end. A room of 4096 x 2048 away from the origin, whose walls
// tell x from y and first from second points (sides of powers of two: the search for the wall a sprite
// stands on finds the point nearest the sprite exactly).
TEST_F(LusterSpritesTest, ASpriteOnAWallSnapsLevelWithItsMidpointOrWhenItsExtentCrossesIt) {
    GenMap map;
    genmap_addSector(map, {{30000, -21000}, {34096, -21000}, {34096, -18952}, {30000, -18952}});
    start(map);
    view(31000, -20000, -8192, 0, 0);
    prism_clearWallSpriteCache();
    struct Case {
        const char* name;
        int32_t x, y;   // the sprite
        bool eastWall;  // the wall x = 34096 (facing west), else y = -21000 (facing south)
        uint8_t xr, yr; // repeats
        bool snapped;
    };
    const Case cases[] = {
        {"east, level with the midpoint", 34095, -19976, true, 1, 128, true},
        {"east, crossing", 34095, -19500, true, 128, 1, true},
        {"east, crossing near the second point", 34095, -19000, true, 128, 1, true},
        {"east, crossing beyond the first point", 34095, -20950, true, 128, 1, false},
        {"east, too narrow", 34095, -19500, true, 1, 128, false},
        {"north, level with the midpoint", 32048, -20999, false, 1, 128, true},
        {"north, crossing", 31000, -20999, false, 128, 1, true},
        {"north, crossing near the second point", 34050, -20999, false, 128, 1, true},
        {"north, crossing beyond the first point", 30050, -20999, false, 128, 1, false},
        {"north, too narrow", 31000, -20999, false, 1, 128, false},
    };
    int16_t owner = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int found = -1;
        for (int w = 0; w < numwalls; w++) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            if (c.eastWall ? (a.x == 34096 && b.x == 34096) : (a.y == -21000 && b.y == -21000)) found = w;
        }
        ASSERT_GE(found, 0);
        const int wallFacing = c.eastWall ? 1024 : 512;
        tsprite& t = put(owner, c.x, c.y, -4096, 0x10, int16_t(wallFacing + 3));
        t.xrepeat = c.xr;
        t.yrepeat = c.yr;
        luster_renderSprite(0);
        ASSERT_EQ(wallSpriteCache[owner].wall, found) << "the sprite stands on the wall";
        const auto n = normalOf(planeOf(owner));
        // A quad turned by -A about GL y (A the facing in degrees, its angle XOR 1024) has the normal
        // (-sin A, 0, cos A); three units of turn move its small component by 0.009, the rounding of a
        // narrow quad's corners to floats this far out by up to 0.0003.
        const int facing = c.snapped ? wallFacing : wallFacing + 3;
        const double a = ((facing ^ 1024) & 2047) * M_PI / 1024;
        EXPECT_NEAR(n[0], -std::sin(a), 1e-3);
        EXPECT_NEAR(n[2], std::cos(a), 1e-3);
        owner++;
    }
}

// A wall whose second point lies outside the map has no direction: a wall sprite on its one point keeps
// its own facing, whatever the record past the map's walls holds.
TEST_F(LusterSpritesTest, AWallWithoutASecondPointGivesNoFacingToSnapTo) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    prism_clearWallSpriteCache();
    const EastWall east = eastWallOfTheBox();
    ASSERT_GE(east.index, 0);
    ASSERT_LT(numwalls, MAXWALLS);
    walls[numwalls] = walls[walls[east.index].point2]; // what the wall's end would be
    walls[east.index].point2 = int16_t(numwalls);
    put(40, 1024, -1023, -4096, 0x10, int16_t((east.facing + 4) & 2047));
    luster_renderSprite(0);
    ASSERT_EQ(wallSpriteCache[40].wall, east.index) << "the cache holds the wall by its one point";
    EXPECT_NEAR(std::fabs(normalOf(planeOf(40))[2]), std::cos(4 * M_PI / 1024), 1e-6);
}

// Once a sprite has snapped to its wall, the cache keeps the wall and the sprite keeps snapping
// without the on-the-wall test, also where its drawn position strays from the wall.
TEST_F(LusterSpritesTest, ASnappedSpriteKeepsItsWallWhenItsDrawnPositionStrays) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    prism_clearWallSpriteCache();
    const EastWall east = eastWallOfTheBox();
    ASSERT_GT(east.index, 0) << "wall 0 would be searched anew on every draw";
    tsprite& t = put(41, 1024, 100, -4096, 0x10, int16_t((east.facing + 3) & 2047));
    luster_renderSprite(0);
    EXPECT_NEAR(std::fabs(normalOf(planeOf(41))[2]), 1.0, 1e-6);
    EXPECT_EQ(wallSpriteCache[41].recompute, 0);
    // 200 units into the room: the quad, nearly parallel to the wall, does not reach it.
    t.x = 824;
    luster_renderSprite(0);
    EXPECT_NEAR(normalOf(planeOf(41))[2] * normalOf(planeOf(41))[2], 1.0, 1e-6);
    EXPECT_NEAR(planeOf(41).buffer[0].z, -824.0, 1.0) << "the quad was rebuilt where the sprite is now";
}

// A real-centred face or wall sprite (cstat 0x80) is centred on its height: its quad reaches as far
// above its z as below.
TEST_F(LusterSpritesTest, RealCentredSpritesAreCentredOnTheirHeight) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedBillboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = 0; // the face sprite drawn as one
    int16_t owner = 60;
    for (const uint16_t cstat : {uint16_t(0x80), uint16_t(0x90)}) {
        SCOPED_TRACE(cstat);
        put(owner, 512, 0, -4096, cstat, 1024);
        luster_renderSprite(0);
        const LusterPlane& plane = planeOf(owner);
        float low = plane.buffer[0].y, high = low;
        for (int i = 1; i < 4; i++) {
            low = std::min(low, plane.buffer[i].y);
            high = std::max(high, plane.buffer[i].y);
        }
        EXPECT_GT(high - low, 1.0f);
        EXPECT_NEAR((low + high) / 2, 4096.0f / 16, 1e-3);
        owner++;
    }
    r_pr_billboardingmode = savedBillboarding;
}

// One-sided (cstat 0x40) wall and floor sprites are drawn with face culling; a face sprite, which
// always faces the camera, is not.
TEST_F(LusterSpritesTest, OnlyFlatOneSidedSpritesCullTheirBack) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    static int cullEnables;
    static void (*enableFake)(GLenum) = nullptr;
    enableFake = gl.enable;
    gl.enable = [](GLenum cap) {
        cullEnables += cap == GL_CULL_FACE;
        enableFake(cap);
    };
    const int savedBillboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = 0; // a billboarded face sprite is drawn as a wall sprite
    int16_t owner = 70;
    for (const uint16_t cstat : {uint16_t(0x40), uint16_t(0x50), uint16_t(0x60), uint16_t(0x10)}) {
        SCOPED_TRACE(cstat);
        glstate_resetCache();
        cullEnables = 0;
        put(owner++, 512, 0, -4096, cstat);
        luster_renderSprite(0);
        EXPECT_EQ(cullEnables, (cstat & 0x40) && (cstat & 0x30) ? 1 : 0);
    }
    r_pr_billboardingmode = savedBillboarding;
    gl.enable = enableFake;
}

// Y-flip mirrors a wall sprite's vertical offset: flipped with offset +8 it stands where the unflipped one
// with -8 stands. A face sprite's offset is not mirrored: flipped or not, +8 puts it at the same height.
TEST_F(LusterSpritesTest, YFlipMirrorsTheOffsetOfWallSpritesOnly) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedBillboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = 0;
    const auto heights = [&](int16_t owner, uint16_t cstat, int8_t yoffset) {
        tsprite& t = put(owner, 512, 0, -4096, cstat);
        t.yoffset = yoffset;
        luster_renderSprite(0);
        const LusterPlane& plane = planeOf(owner);
        std::vector<float> ys;
        for (int i = 0; i < plane.vertcount; i++)
            ys.push_back(plane.buffer[i].y);
        std::sort(ys.begin(), ys.end());
        return ys;
    };
    const std::vector<float> wallPlain = heights(70, 0x10, -8), wallFlipped = heights(71, 0x18, 8);
    ASSERT_EQ(wallPlain.size(), 4u);
    EXPECT_EQ(wallFlipped, wallPlain);
    EXPECT_NE(heights(72, 0x10, 8), wallPlain) << "the offset moves the sprite";
    const std::vector<float> facePlain = heights(73, 0, 8), faceFlipped = heights(74, 0x8, 8);
    ASSERT_EQ(facePlain.size(), 4u);
    EXPECT_EQ(faceFlipped, facePlain);
    r_pr_billboardingmode = savedBillboarding;
}

// Real centring (0x80) moves a face or wall sprite down by half its height (tile 0: 64 texels, y repeat
// 64: 1,024 GL units), so that its z is its middle; a floor sprite is not moved.
TEST_F(LusterSpritesTest, RealCentringMovesFaceAndWallSpritesDownByHalfTheirHeight) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedBillboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = 0;
    const struct {
        uint16_t plain, centred;
        float shift;
    } rows[] = {{0x10, 0x90, -512.0f}, {0, 0x80, -512.0f}, {0x20, 0xA0, 0.0f}};
    int16_t owner = 80;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat " << row.plain);
        put(owner, 512, 0, -4096, row.plain);
        luster_renderSprite(0);
        put(int16_t(owner + 1), 512, 0, -4096, row.centred);
        luster_renderSprite(0);
        const LusterPlane &plain = planeOf(owner), &centred = planeOf(owner + 1);
        ASSERT_EQ(plain.vertcount, 4);
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(centred.buffer[i].y, plain.buffer[i].y + row.shift) << i;
            EXPECT_FLOAT_EQ(centred.buffer[i].x, plain.buffer[i].x) << i;
        }
        owner = int16_t(owner + 2);
    }
    r_pr_billboardingmode = savedBillboarding;
}

// The x offset (8 texels, x repeat 64: 128 GL units) moves a wall sprite facing angle 1024 (no turn)
// along -x, and an x-flipped one along +x; a floor sprite the other way round.
TEST_F(LusterSpritesTest, XOffsetDirectionOfWallAndFloorSpritesFlippedOrNot) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const struct {
        uint16_t cstat;
        float shift;
    } rows[] = {{0x10, -128.0f}, {0x14, 128.0f}, {0x20, 128.0f}, {0x24, -128.0f}};
    int16_t owner = 90;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat " << row.cstat);
        put(owner, 512, 0, -4096, row.cstat, 1024);
        luster_renderSprite(0);
        tsprite& moved = put(int16_t(owner + 1), 512, 0, -4096, row.cstat, 1024);
        moved.xoffset = 8;
        luster_renderSprite(0);
        const LusterPlane &still = planeOf(owner), &shifted = planeOf(owner + 1);
        ASSERT_EQ(still.vertcount, 4);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(shifted.buffer[i].x, still.buffer[i].x + row.shift, 1e-3) << i;
            EXPECT_NEAR(shifted.buffer[i].z, still.buffer[i].z, 1e-3) << i;
        }
        owner = int16_t(owner + 2);
    }
}

// A floor sprite with slope 4096 is pitched 45 degrees; slope 0 lies flat.
TEST_F(LusterSpritesTest, SlopeOf4096PitchesFortyFiveDegrees) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    tsprite& t = put(5, 256, 0, -1024, 0x30);
    t.xoffset = 0;
    t.yoffset = 0x10; // 0x1000
    luster_renderSprite(0);
    auto n = normalOf(planeOf(5));
    EXPECT_NEAR(std::fabs(n[1]), std::cos(M_PI / 4), 1e-5);
    tsprite& flat = put(6, 256, 0, -1024, 0x30);
    (void)flat;
    luster_renderSprite(0);
    n = normalOf(planeOf(6));
    EXPECT_NEAR(std::fabs(n[1]), 1.0, 1e-6);
}

// Alpha: translucent sprites take 170 (85 with 0x200), scaled by the extension's opacity.
TEST_F(LusterSpritesTest, TranslucencyAndExtensionAlpha) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    struct Case {
        uint16_t cstat;
        float alpha;
        int expected;
    };
    const Case cases[] = {
        {0x2, 0.5f, 85}, {0x202, 0.5f, 42}, {0x2, 0.0f, 170}, {0x202, 0.0f, 85}, {0, 0.0f, 255}};
    int16_t owner = 40;
    for (const Case& c : cases) {
        spriteExtension[owner].alpha = c.alpha;
        put(owner, 512, 0, -4096, uint16_t(c.cstat | 0x10));
        luster_renderSprite(0);
        EXPECT_EQ(planeOf(owner).material.diffuseModulation[3], c.expected) << c.cstat << " " << c.alpha;
        owner++;
    }
}

// A sprite takes its sector's visibility into its material (the byte + 16). A sector number out of
// range (a stale or hand-edited record) reads no sector record at all, not the records just before or
// after the ones in use: the sprite is still drawn, lit as in a sector of visibility 0.
TEST_F(LusterSpritesTest, SectorVisibilityOnlyFromASectorInRange) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    ASSERT_EQ(numsectors, 1);
    // The sector table moved into a copy with a record on either side, both of a visibility no
    // sprite may show.
    sector* const saved = sectors;
    std::vector<sector> padded(size_t(numsectors) + 2);
    std::copy(saved, saved + numsectors, padded.begin() + 1);
    padded.front().visibility = 200;
    padded.back().visibility = 200;
    padded[1].visibility = 40;
    sectors = padded.data() + 1;
    const struct {
        int16_t sector;
        float visibility;
    } rows[] = {{0, 56.0f}, {-1, 16.0f}, {1, 16.0f}};
    int16_t owner = 60;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sector);
        tsprite& t = put(owner, 512, 0, -4096, 0x10);
        t.sectnum = row.sector;
        rec.drawn.clear();
        luster_renderSprite(0);
        EXPECT_FALSE(rec.drawn.empty());
        ASSERT_NE(lusterSprites[owner], nullptr);
        EXPECT_EQ(planeOf(owner).material.visibility, row.visibility);
        owner++;
    }
    sectors = saved;
}

// Texture coordinates of wall and floor sprites, corner by corner from their quads: the wall quad runs
// (0, 1) (1, 1) (1, 0) (0, 0) and the floor quad (0, 0) (1, 0) (1, 1) (0, 1). Exactly one of x-flip and
// the floor bit mirrors u; y-flip mirrors v on wall sprites only (a floor sprite flips by its offset).
TEST_F(LusterSpritesTest, TextureCoordinatesOfWallAndFloorSprites) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const struct {
        uint16_t cstat;
        float u[4], v[4];
    } rows[] = {
        {0x10, {0, 1, 1, 0}, {1, 1, 0, 0}}, {0x18, {0, 1, 1, 0}, {0, 0, 1, 1}},
        {0x14, {1, 0, 0, 1}, {1, 1, 0, 0}}, {0x20, {1, 0, 0, 1}, {0, 0, 1, 1}},
        {0x28, {1, 0, 0, 1}, {0, 0, 1, 1}}, {0x24, {0, 1, 1, 0}, {0, 0, 1, 1}},
    };
    int16_t owner = 70;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.cstat);
        put(owner, 512, 0, -4096, row.cstat);
        luster_renderSprite(0);
        ASSERT_NE(lusterSprites[owner], nullptr);
        const LusterVertex* v = planeOf(owner).buffer;
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(v[i].u, row.u[i]) << i;
            EXPECT_EQ(v[i].v, row.v[i]) << i;
        }
        owner++;
    }
}

// A translucent floor drained after an additive sprite is blended with plain alpha, not additively:
// the drain sets SRC_ALPHA, ONE_MINUS_SRC_ALPHA before it draws.
TEST_F(LusterSpritesTest, MaskedFloorAfterAnAdditiveSpriteBlendsWithAlpha) {
    GenMap map = genmap_boxRoom();
    map.sectors[0].floorstat = 0x80;
    start(map);
    view(0, 0, -8192, 0, 0);
    ASSERT_NE(lusterRooms.maskedSectorCount, nullptr);
    ASSERT_EQ(*lusterRooms.maskedSectorCount, 1);
    glBlendModes[7][0] = {0.5f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    tsprite& t = put(50, 512, 0, -4096, 0x2 | 0x10);
    t.blend = 7;
    rec.blends.clear();
    luster_renderSprite(0);
    ASSERT_EQ(rec.blends.size(), 2u);
    EXPECT_EQ(rec.blends.front(), std::make_pair(GLenum(GL_ONE), GLenum(GL_ONE)));
    // put back to plain alpha after the sprite
    EXPECT_EQ(rec.blends.back(), std::make_pair(GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)));
    rec.blends.clear(); // the floors below must set plain alpha themselves
    rec.drawn.clear();
    luster_drawMaskedSectors();
    ASSERT_FALSE(rec.blends.empty());
    EXPECT_EQ(rec.blends.back(), std::make_pair(GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)));
    const void* floor = reinterpret_cast<const void*>(intptr_t(lusterSectors[0]->floor.mapOffset) * 24);
    EXPECT_EQ(std::count(rec.drawn.begin(), rec.drawn.end(), floor), 1);
}

// A HUD owner (uniqid + 16384) is drawn from the per-frame plane: no record, no write past the table,
// its extension read from the last record.
TEST_F(LusterSpritesTest, HudOwnersHaveNoRecord) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    LusterSprite* before[MAXSPRITES];
    memcpy(before, lusterSprites, sizeof before);
    for (int owner : {16384, 16500, 32767}) {
        put(0, 512, 0, -4096, 0);
        tspr.owner = int16_t(owner);
        luster_renderSprite(0);
        EXPECT_FALSE(rec.drawn.empty()) << owner;
        rec.drawn.clear();
        EXPECT_EQ(memcmp(before, lusterSprites, sizeof before), 0) << owner;
    }
    EXPECT_EQ(luster_hudSpritePlane()->vbo, 0u);
    // The owners past the side records share the last record.
    spriteExtension[SPRITE_SIDE_RECORDS - 1].alpha = 0.5f;
    put(0, 512, 0, -4096, 0);
    tspr.owner = 32767;
    luster_renderSprite(0);
    EXPECT_EQ(luster_hudSpritePlane()->material.diffuseModulation[3], 127);
    spriteExtension[SPRITE_SIDE_RECORDS - 1] = {};
}

// A face sprite under 40 lights keeps 31 of them and the list's end marker: billboarded (linked as a
// wall sprite) or not (its lights gathered afresh each draw).
TEST_F(LusterSpritesTest, FaceSpriteLightsStopAtThirtyOne) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedPriority = r_pr_maxlightpriority;
    r_pr_maxlightpriority = 6;
    for (int i = 0; i < 40; i++) {
        light& l = lusterLights[i];
        l = {};
        l.x = 512, l.y = 0, l.z = -4096;
        l.range = 4096;
        l.sector = 0;
        l.flags = LIGHT_ACTIVE;
    }
    const int savedBillboarding = r_pr_billboardingmode;
    for (const int billboarding : {1, 0}) {
        r_pr_billboardingmode = billboarding;
        put(7, 512, 0, -4096, 0);
        luster_renderSprite(0);
        EXPECT_EQ(planeOf(7).lightcount, 31) << billboarding;
        EXPECT_EQ(planeOf(7).lights[31], -1) << billboarding;
    }
    r_pr_billboardingmode = savedBillboarding;
    // The lights' planelists go back to the free list before the records are cleared.
    for (int i = 0; i < 40; i++) {
        luster_unlinkLight(lusterLights[i]);
        lusterLights[i] = {};
    }
    r_pr_maxlightpriority = savedPriority;
}

// A face sprite drawn as one takes a light only when both hold: the light is near by the distance
// estimate (under its range + 256) and its box touches the quad. The sprite stands at (512, 0), its
// quad across y from -512 to 512 (the camera looks along x).
TEST_F(LusterSpritesTest, AFaceSpriteTakesLightsNearByTheEstimateThatTouchItsQuad) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedBillboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = 0;
    const struct {
        const char* what;
        int32_t dx, dy, range;
        int lights;
        int32_t rise = 0; // the light's height above the sprite's z
    } rows[] = {
        // E(1500, 1000, 0) = 1,782 >= 1,456; the box reaches x 512 and y 512.
        {"touching but too far by the estimate", 1000, 1500, 1200, 0},
        // E(1300, 0, 0) = 1,219 < 1,456; the box starts at x 612, past the quad.
        {"near by the estimate but not touching", 1300, 0, 1200, 0},
        {"near and touching", 500, 0, 1200, 1},
        // Off every axis: E(300, 1200, 3200 >> 4) = 500 / 4 + 500 / 8 + 1200 - 1200 / 16 = 1,312, one
        // short of 1,057 + 256, then exactly 1,056 + 256; the box touches the quad in both.
        {"just inside its range + 256", 300, 1200, 1057, 1, 3200},
        {"just outside its range + 256", 300, 1200, 1056, 0, 3200},
    };
    int16_t owner = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        light& l = lusterLights[0];
        l = {};
        l.x = 512 + row.dx, l.y = row.dy, l.z = -4096 - row.rise;
        l.range = row.range;
        l.sector = 0;
        l.flags = LIGHT_ACTIVE;
        put(owner, 512, 0, -4096, 0);
        luster_renderSprite(0);
        EXPECT_EQ(planeOf(owner).lightcount, row.lights);
        owner++;
    }
    lusterLights[0] = {};
    r_pr_billboardingmode = savedBillboarding;
}

// The depth bias of a sprite at the camera stays finite (its distance estimate is 0 there).
TEST_F(LusterSpritesTest, DepthBiasAtTheCameraIsFinite) {
    start(genmap_boxRoom());
    view(100, 100, -4096, 0, 0);
    for (uint16_t cstat : {uint16_t(0x10), uint16_t(0x20)}) {
        extra.offsets.clear();
        put(int16_t(8 + (cstat >> 5)), 101, 100, -4096, cstat);
        luster_renderSprite(0);
        ASSERT_FALSE(extra.offsets.empty());
        EXPECT_TRUE(std::isfinite(extra.offsets.back().first)) << cstat;
        EXPECT_FLOAT_EQ(extra.offsets.back().first, -1.0f) << cstat;
        EXPECT_FLOAT_EQ(extra.offsets.back().second, -64.0f);
    }
    // Far away: 1 / 2048.
    extra.offsets.clear();
    put(12, 100 + 2048 * 8, 100, -4096, 0x10);
    luster_renderSprite(0);
    EXPECT_FLOAT_EQ(extra.offsets.back().first, -1.0f / 2048.0f);
}

// Wall sprites at 200 distances set only a handful of depth-bias factors (a driver may build a
// rasteriser variant per factor: llvmpipe compiled one for every sprite), each a power of two's reciprocal
// no weaker than the distance's own 1/d and less than twice it (d = dx / 4 straight ahead), and never
// weaker for a nearer sprite.
TEST_F(LusterSpritesTest, DepthBiasFactorsAreFewAndFollowTheDistance) {
    start(genmap_boxRoom());
    view(0, 0, -4096, 0, 0);
    std::set<float> factors;
    float previous = 2.0f;
    for (int i = 1; i <= 200; i++) {
        const int32_t dx = 41 * i + 7; // d from 12 to 2051 (capped at 2048)
        extra.offsets.clear();
        put(int16_t(20 + i), dx, 0, -4096, 0x10);
        luster_renderSprite(0);
        ASSERT_EQ(extra.offsets.size(), 1u) << dx;
        const float f = -extra.offsets[0].first;
        const double d = std::min(dx / 4, 2048);
        factors.insert(f);
        EXPECT_GE(f, 1.0 / d) << dx;
        EXPECT_LT(f, 2.0 / d) << dx;
        EXPECT_EQ(f, std::exp2(std::round(std::log2(f)))) << dx; // a power of two
        EXPECT_LE(f, previous) << dx;
        previous = f;
        EXPECT_FLOAT_EQ(extra.offsets[0].second, -64.0f);
    }
    EXPECT_LE(factors.size(), 9u); // 1/8 .. 1/2048
}

// GL work that is the material's, not the sprite's, is done once: a second sprite of the same picture
// compiles, links and uploads nothing (a wall sprite makes its own small vertex buffer once), and a
// second frame of the same sprites makes no object at all.
TEST_F(LusterSpritesTest, ASecondSpriteOfTheSameMaterialCompilesAndUploadsNothing) {
    struct Counts {
        int shaders = 0, links = 0, images = 0, textures = 0, buffers = 0, bufferData = 0;
    };
    static Counts counts;
    counts = {};
    static void (*imageFake)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) =
        nullptr;
    static void (*texturesFake)(GLsizei, GLuint*) = nullptr;
    static void (*buffersFake)(GLsizei, GLuint*) = nullptr;
    static void (*dataFake)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;
    imageFake = gl.texImage2D, texturesFake = gl.genTextures, buffersFake = gl.genBuffers;
    dataFake = gl.bufferData;
    gl.createShader = [](GLenum) -> GLuint {
        counts.shaders++;
        return lustergl::state().nextName++;
    };
    gl.linkProgram = [](GLuint) { counts.links++; };
    gl.texImage2D = [](GLenum t, GLint l, GLint f, GLsizei w, GLsizei h, GLint b, GLenum fo, GLenum ty,
                       const void* d) {
        counts.images++;
        imageFake(t, l, f, w, h, b, fo, ty, d);
    };
    gl.genTextures = [](GLsizei n, GLuint* names) {
        counts.textures += n;
        texturesFake(n, names);
    };
    gl.genBuffers = [](GLsizei n, GLuint* names) {
        counts.buffers += n;
        buffersFake(n, names);
    };
    gl.bufferData = [](GLenum t, GLsizeiptr s, const void* d, GLenum u) {
        counts.bufferData++;
        dataFake(t, s, d, u);
    };
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    struct Sprite {
        int16_t owner;
        int32_t x, y;
        uint16_t cstat;
    };
    const Sprite first[] = {{30, 300, -200, 0}, {31, 400, 0, 0x10}, {32, 500, 200, 0x20}};
    const Sprite second[] = {{33, 600, -300, 0}, {34, 700, 100, 0x10}, {35, 800, 300, 0x20}};
    for (const Sprite& s : first) {
        put(s.owner, s.x, s.y, -4096, s.cstat);
        luster_renderSprite(0);
    }
    ASSERT_GT(counts.links, 0); // the material's programs were made for the first sprites
    for (const Sprite& s : second) {
        counts = {};
        put(s.owner, s.x, s.y, -4096, s.cstat);
        luster_renderSprite(0);
        EXPECT_EQ(counts.shaders, 0) << s.cstat;
        EXPECT_EQ(counts.links, 0) << s.cstat;
        EXPECT_EQ(counts.images, 0) << s.cstat;
        EXPECT_EQ(counts.textures, 0) << s.cstat;
        EXPECT_EQ(counts.buffers, s.cstat ? 1 : 0) << s.cstat;
        EXPECT_EQ(counts.bufferData, s.cstat ? 1 : 0) << s.cstat;
    }
    // The next frame: the same six sprites again.
    view(0, 0, -8192, 0, 0);
    counts = {};
    for (const auto* list : {first, second})
        for (int k = 0; k < 3; k++) {
            put(list[k].owner, list[k].x, list[k].y, -4096, list[k].cstat);
            luster_renderSprite(0);
        }
    EXPECT_EQ(counts.shaders + counts.links + counts.images + counts.textures, 0);
    EXPECT_EQ(counts.buffers + counts.bufferData, 0);
}

// A static wall sprite is rebuilt only when its first 30 bytes change.
TEST_F(LusterSpritesTest, StaticWallSpritesRebuildOnlyOnChange) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    put(9, 512, 0, -4096, 0x10);
    extra.subData = 0;
    luster_renderSprite(0);
    const int first = extra.subData;
    EXPECT_EQ(first, 1);
    luster_renderSprite(0);
    EXPECT_EQ(extra.subData, first);
    tspr.shade = 5;
    luster_renderSprite(0);
    EXPECT_EQ(extra.subData, first + 1);
    // Bytes past the 30th (owner, velocities) do not count.
    tspr.hitag = 77;
    luster_renderSprite(0);
    EXPECT_EQ(extra.subData, first + 1);
}

// Every field of the first 30 bytes a drawn wall sprite changes between frames makes its quad be built
// and uploaded again, down to a turn that changes only the angle's high byte.
TEST_F(LusterSpritesTest, EachDrawnFieldOfAStaticWallSpriteRebuildsIt) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const struct {
        const char* name;
        void (*edit)(tsprite&);
    } edits[] = {
        {"x", [](tsprite& t) { t.x += 1; }},
        {"y", [](tsprite& t) { t.y += 1; }},
        {"z", [](tsprite& t) { t.z += 1; }},
        {"x-flip", [](tsprite& t) { t.cstat ^= 0x4; }},
        {"picture", [](tsprite& t) { t.picnum = 1; }},
        {"palette", [](tsprite& t) { t.pal = 2; }},
        {"blend", [](tsprite& t) { t.blend = 1; }},
        {"xrepeat", [](tsprite& t) { t.xrepeat = 40; }},
        {"yrepeat", [](tsprite& t) { t.yrepeat = 40; }},
        {"xoffset", [](tsprite& t) { t.xoffset = 5; }},
        {"yoffset", [](tsprite& t) { t.yoffset = 5; }},
        {"turned by 256", [](tsprite& t) { t.ang = int16_t(t.ang + 256); }},
        {"turned by 1", [](tsprite& t) { t.ang = int16_t(t.ang + 1); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        put(9, 512, 0, -4096, 0x10, 100);
        luster_renderSprite(0);
        const int uploads = extra.subData;
        luster_renderSprite(0);
        ASSERT_EQ(extra.subData, uploads) << "unchanged: kept";
        e.edit(tspr);
        luster_renderSprite(0);
        EXPECT_EQ(extra.subData, uploads + 1);
    }
}

// Under r_pr_nullrender 2 a changed wall sprite is rebuilt without touching its buffer; below that its
// quad is uploaded.
TEST_F(LusterSpritesTest, NullRenderTwoUploadsNoQuad) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    put(9, 512, 0, -4096, 0x10);
    extra.subData = 0;
    luster_renderSprite(0);
    EXPECT_EQ(extra.subData, 1);
    const int saved = r_pr_nullrender;
    r_pr_nullrender = 2;
    tspr.shade = 5;
    luster_renderSprite(0);
    EXPECT_EQ(extra.subData, 1);
    r_pr_nullrender = 1;
    tspr.shade = 6;
    luster_renderSprite(0);
    EXPECT_EQ(extra.subData, 2);
    r_pr_nullrender = saved;
}

// A sprite is drawn with the polygon offset in the main view, not in a shadow map's pass and not
// with r_pr_ati_nodepthoffset.
TEST_F(LusterSpritesTest, PolygonOffsetOnlyInTheViewAndNotWhenTurnedOff) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    static int enables;
    static void (*enableFake)(GLenum) = nullptr;
    enableFake = gl.enable;
    gl.enable = [](GLenum cap) {
        enables += cap == GL_POLYGON_OFFSET_FILL;
        enableFake(cap);
    };
    // A mirror pass is a pass of depth 1 whose stack entry has a plane.
    LusterPlane mirror = {};
    const struct {
        bool shadowPass;
        int32_t noOffset;
        int want;
        bool mirror = false;
    } cases[] = {{false, 0, 1}, {false, 1, 0}, {true, 0, 0}, {true, 1, 0}, {true, 0, 1, true}};
    const int saved = r_pr_ati_nodepthoffset;
    int16_t owner = 10;
    for (const auto& c : cases) {
        for (const uint16_t cstat : {uint16_t(0x10), uint16_t(0x20)}) {
            SCOPED_TRACE(testing::Message() << c.shadowPass << " " << c.noOffset << " " << cstat);
            lusterDepth = c.shadowPass ? 1 : 0;
            lusterMirrorStack[0].plane = c.mirror ? &mirror : nullptr;
            r_pr_ati_nodepthoffset = c.noOffset;
            glstate_resetCache();
            enables = 0;
            put(owner++, 512, 0, -4096, cstat);
            extra.offsets.clear();
            luster_renderSprite(0);
            EXPECT_EQ(enables, c.want);
            // The bias itself is set for the view's flat sprites only.
            EXPECT_EQ(extra.offsets.size(), c.shadowPass && !c.mirror ? 0u : 1u);
        }
    }
    lusterMirrorStack[0].plane = nullptr;
    // A face sprite keeps the offset last set.
    lusterDepth = 0;
    r_pr_ati_nodepthoffset = 0;
    const int savedBillboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = 0;
    put(owner, 512, 0, -4096, 0);
    extra.offsets.clear();
    luster_renderSprite(0);
    EXPECT_TRUE(extra.offsets.empty());
    r_pr_billboardingmode = savedBillboarding;
    r_pr_ati_nodepthoffset = saved;
}

// A wall sprite that becomes a face sprite drops the buffer of its quad, which a face sprite does not
// use; under r_pr_nullrender 2 buffers are left alone.
TEST_F(LusterSpritesTest, AFaceSpriteDropsItsBufferUnlessNullRendering) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedNull = r_pr_nullrender, savedBillboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = 0;
    for (const int nullrender : {0, 2}) {
        SCOPED_TRACE(nullrender);
        const int16_t owner = int16_t(20 + nullrender);
        r_pr_nullrender = 0;
        put(owner, 512, 0, -4096, 0x10);
        luster_renderSprite(0);
        const GLuint buffer = planeOf(owner).vbo;
        ASSERT_NE(buffer, 0u);
        r_pr_nullrender = nullrender;
        put(owner, 512, 0, -4096, 0);
        luster_renderSprite(0);
        EXPECT_EQ(planeOf(owner).vbo, nullrender ? buffer : 0u);
        EXPECT_EQ(lustergl::state().buffers.count(buffer), nullrender ? 1u : 0u);
    }
    r_pr_nullrender = savedNull;
    r_pr_billboardingmode = savedBillboarding;
}

// Entries of the light's planelist that name the plane.
int planelistEntries(const light& l, const LusterPlane* plane) {
    int n = 0;
    for (const PlanelistNode* node = l.planelist; node; node = node->next)
        n += node->plane == plane;
    return n;
}

// A wall or floor sprite that moves every frame keeps one planelist entry per light that reaches it,
// however many frames it is rebuilt; leaving the lights' reach, or turning into a face sprite (whose
// lights are gathered each draw unless it is billboarded), takes it out of their planelists.
TEST_F(LusterSpritesTest, MovingSpritesKeepTheirPlanelistsSmall) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedPriority = r_pr_maxlightpriority;
    r_pr_maxlightpriority = 6;
    for (int i = 0; i < 3; i++) {
        light& l = lusterLights[i];
        l = {};
        l.x = 512, l.y = 0, l.z = -4096;
        l.range = 4096;
        l.sector = 0;
        l.priority = uint8_t(i);
        l.flags = LIGHT_ACTIVE;
    }
    struct Case {
        uint16_t cstat;
        int16_t owner;
    };
    for (const Case c : {Case{0x10, 20}, Case{0x20, 21}}) {
        for (int frame = 0; frame < 300; frame++) {
            put(c.owner, 512 + (frame % 13) * 16, (frame % 7) * 16, -4096, c.cstat);
            luster_renderSprite(0);
        }
        const LusterPlane* plane = &planeOf(c.owner);
        EXPECT_EQ(plane->lightcount, 3) << c.cstat;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(planelistEntries(lusterLights[i], plane), 1) << c.cstat << " light " << i;
            EXPECT_EQ(plane->lights[i], i) << c.cstat;
        }
        // Out of every light's reach.
        put(c.owner, 512 + 200000, 0, -4096, c.cstat);
        luster_renderSprite(0);
        EXPECT_EQ(plane->lightcount, 0) << c.cstat;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(planelistEntries(lusterLights[i], plane), 0) << c.cstat << " light " << i;
        // Back in reach, then a face sprite.
        put(c.owner, 512, 0, -4096, c.cstat);
        luster_renderSprite(0);
        EXPECT_EQ(planelistEntries(lusterLights[0], plane), 1) << c.cstat;
        // A billboarded face sprite is rebuilt as a wall sprite on every draw and stays linked once; an
        // unbillboarded one leaves the planelists.
        const int savedBillboarding = r_pr_billboardingmode;
        for (int billboarding : {1, 0}) {
            r_pr_billboardingmode = billboarding;
            for (int frame = 0; frame < 100; frame++) {
                put(c.owner, 520 + (frame % 5) * 16, 0, -4096, 0);
                luster_renderSprite(0);
            }
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(planelistEntries(lusterLights[i], plane), billboarding)
                    << c.cstat << " billboarding " << billboarding << " light " << i;
        }
        r_pr_billboardingmode = savedBillboarding;
    }
    // Only what is lit stays in the planelists: nothing, after both sprites turned into face sprites.
    for (int i = 0; i < 3; i++) {
        int total = 0;
        for (const PlanelistNode* node = lusterLights[i].planelist; node; node = node->next)
            total++;
        EXPECT_EQ(total, 0) << "light " << i;
        luster_unlinkLight(lusterLights[i]);
        lusterLights[i] = {};
    }
    r_pr_maxlightpriority = savedPriority;
}

// The nodes of the light's planelist, head first.
std::vector<const PlanelistNode*> planelistNodes(const light& l) {
    std::vector<const PlanelistNode*> nodes;
    for (const PlanelistNode* node = l.planelist; node; node = node->next)
        nodes.push_back(node);
    return nodes;
}

// A sprite rebuilt with the lights it had (a billboarded face sprite is rebuilt on every draw) keeps its
// planelist links as they are: leaving and rejoining a planelist means searching it, and a planelist
// holds every sprite the light reaches, which made a frame of many such sprites quadratic. When its
// lights change it is linked anew; a face sprite's list, gathered outside the planelists, is linked
// when the sprite turns into a wall sprite, even with the same lights.
TEST_F(LusterSpritesTest, UnchangedLightsKeepTheirPlanelistLinks) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedPriority = r_pr_maxlightpriority, savedBillboarding = r_pr_billboardingmode;
    r_pr_maxlightpriority = 6;
    for (int i = 0; i < 4; i++) {
        light& l = lusterLights[i];
        l = {};
        l.x = 512, l.y = 0, l.z = -4096;
        l.range = i == 3 ? 300 : 4096; // light 3 reaches only sprites near (512, 0)
        l.sector = 0;
        l.priority = uint8_t(i / 2); // two lights of priority 0, two of priority 1
        l.flags = LIGHT_ACTIVE;
    }
    r_pr_billboardingmode = 1;
    for (int16_t owner = 40; owner < 50; owner++) {
        put(owner, 600 + owner * 40, 0, -4096, 0);
        luster_renderSprite(0);
    }
    const LusterPlane* first = &planeOf(40);
    ASSERT_EQ(first->lightcount, 3);
    const int16_t expected[] = {1, 0, 2}; // priority 0 in descending slots, then priority 1
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(first->lights[i], expected[i]);
    std::vector<std::vector<const PlanelistNode*>> before;
    for (int i = 0; i < 4; i++)
        before.push_back(planelistNodes(lusterLights[i]));
    EXPECT_EQ(before[0].size(), 10u);
    // The next frame: every sprite rebuilt, no link moves.
    view(0, 0, -8192, 0, 0);
    for (int16_t owner = 40; owner < 50; owner++) {
        put(owner, 600 + owner * 40, 0, -4096, 0);
        luster_renderSprite(0);
    }
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(planelistNodes(lusterLights[i]), before[i]) << "light " << i;
    // Sprite 40 moves into light 3's reach: linked anew, once per light.
    put(40, 512, 0, -4096, 0);
    luster_renderSprite(0);
    ASSERT_EQ(first->lightcount, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(planelistEntries(lusterLights[i], first), 1) << "light " << i;
    EXPECT_EQ(planelistNodes(lusterLights[3]).size(), 1u);
    // Light 1 goes out; unbillboarded, sprite 41 gathers lights 0 and 2 outside the planelists, in the
    // order linking gives them too; as a wall sprite again it must join their planelists.
    // Sprite 0 (a number like any other) goes the same way from its first draw.
    luster_unlinkLight(lusterLights[1]);
    lusterLights[1].flags = 0;
    r_pr_billboardingmode = 0;
    for (const int16_t owner : {int16_t(41), int16_t(0)}) {
        SCOPED_TRACE(testing::Message() << "sprite " << owner);
        const int32_t x = owner ? 600 + 41 * 40 : 2280;
        put(owner, x, 0, -4096, 0);
        luster_renderSprite(0);
        const LusterPlane* second = &planeOf(owner);
        ASSERT_EQ(second->lightcount, 2);
        EXPECT_EQ(second->lights[0], 0);
        EXPECT_EQ(second->lights[1], 2);
        for (int i : {0, 2})
            EXPECT_EQ(planelistEntries(lusterLights[i], second), 0) << "light " << i;
        put(owner, x, 0, -4096, 0x10, 512);
        luster_renderSprite(0);
        EXPECT_EQ(second->lightcount, 2);
        for (int i : {0, 2})
            EXPECT_EQ(planelistEntries(lusterLights[i], second), 1) << "light " << i;
    }
    for (int i = 0; i < 4; i++) {
        luster_unlinkLight(lusterLights[i]);
        lusterLights[i] = {};
    }
    r_pr_maxlightpriority = savedPriority;
    r_pr_billboardingmode = savedBillboarding;
}

// A draw-order slot outside the list, or one already drawn (null), draws nothing and makes no record.
TEST_F(LusterSpritesTest, SlotsOutsideTheDrawOrderOrEmptyDrawNothing) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    put(3, 512, 0, -4096, 0x10);
    tspriteDrawOrder[0] = nullptr;
    for (const int index : {0, -1, MAXSPRITESONSCREEN + 1})
        luster_renderSprite(index);
    EXPECT_EQ(lusterSprites[3], nullptr);
    EXPECT_TRUE(rec.drawn.empty());
    tspriteDrawOrder[0] = &tspr;
    luster_renderSprite(0);
    EXPECT_NE(lusterSprites[3], nullptr);
    EXPECT_EQ(rec.drawn.size(), 1u);
}

// The last tile animated one frame on would show a tile past the table: the sprite is not drawn. One
// step short of the end it is.
TEST_F(LusterSpritesTest, ASpriteAnimatedPastTheLastTileIsNotDrawn) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int last = MAXTILES - 1;
    tiles_setSize(last, 16, 16);
    tiles_setSize(last - 1, 16, 16);
    const int32_t savedClock = frameClock;
    frameClock = 1;
    struct Row {
        int tile;
        bool drawn;
    };
    const Row rows[] = {{last, false}, {last - 1, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tile);
        tileAnim[row.tile] = {};
        tileAnim[row.tile].frames = 1;
        tileAnim[row.tile].typeSpeed = 2 << 6; // forward, one frame per clock tick
        const int16_t owner = int16_t(row.drawn ? 5 : 4);
        put(owner, 512, 0, -4096, 0x10).picnum = int16_t(row.tile);
        rec.drawn.clear();
        luster_renderSprite(0);
        EXPECT_EQ(lusterSprites[owner] != nullptr, row.drawn);
        EXPECT_EQ(rec.drawn.size(), row.drawn ? 1u : 0u);
        tileAnim[row.tile] = {};
    }
    frameClock = savedClock;
}

// Only lights of a priority below r_pr_maxlightpriority light a sprite: four lights of priorities 0 to
// 3 at one spot, the limit 2; a wall sprite (linked through the planelists) and an unbillboarded face
// sprite (its lights gathered afresh) both take the first two alone.
TEST_F(LusterSpritesTest, LightsOfThePriorityLimitAndAboveLightNoSprite) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedPriority = r_pr_maxlightpriority, savedBillboarding = r_pr_billboardingmode;
    r_pr_maxlightpriority = 2;
    r_pr_billboardingmode = 0;
    for (int i = 0; i < 4; i++) {
        light& l = lusterLights[i];
        l = {};
        l.x = 512, l.y = 0, l.z = -4096;
        l.range = 4096;
        l.sector = 0;
        l.priority = uint8_t(i);
        l.flags = LIGHT_ACTIVE;
    }
    const struct {
        uint16_t cstat;
        int16_t owner;
    } cases[] = {{0x10, 60}, {0, 61}};
    for (const auto& c : cases) {
        put(c.owner, 600, 0, -4096, c.cstat);
        luster_renderSprite(0);
        const LusterPlane& plane = planeOf(c.owner);
        ASSERT_EQ(plane.lightcount, 2) << c.cstat;
        EXPECT_EQ(plane.lights[0], 0) << c.cstat;
        EXPECT_EQ(plane.lights[1], 1) << c.cstat;
        EXPECT_EQ(plane.lights[2], -1) << c.cstat;
    }
    for (int i = 0; i < 4; i++) {
        luster_unlinkLight(lusterLights[i]);
        lusterLights[i] = {};
    }
    r_pr_maxlightpriority = savedPriority;
    r_pr_billboardingmode = savedBillboarding;
}

// Picking: kind 3 and the owner in the colour, no blending, and a rebuild on the next frame.
TEST_F(LusterSpritesTest, PickColourOfASprite) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    put(0x1234 & 0x3fff, 512, 0, -4096, 0x12).blend = 1; // an additive translucent wall sprite
    glBlendModes[1][0] = {1.0f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    const int16_t owner = 0x1234 & 0x3fff;
    glstate_enable(GL_BLEND);
    aimRequest = 2;
    extra.disabled.clear();
    rec.blends.clear();
    luster_renderSprite(0);
    aimRequest = 0;
    const uint8_t* c = planeOf(owner).material.diffuseModulation;
    EXPECT_EQ(c[0], 3);
    EXPECT_EQ(c[1], owner & 0xff);
    EXPECT_EQ(c[2], owner >> 8);
    EXPECT_EQ(c[3], 255);
    EXPECT_EQ(uint32_t(lusterSprites[owner]->hash), 0xdeadbeefu);
    EXPECT_TRUE(rec.blends.empty());
    EXPECT_NE(std::find(extra.disabled.begin(), extra.disabled.end(), GLenum(GL_BLEND)),
              extra.disabled.end());
    // The next frame rebuilds with the real colour.
    luster_renderSprite(0);
    EXPECT_NE(planeOf(owner).material.diffuseModulation[0], 3);
}

// Pick frames: the background is red 255 and colour correction is neutral.
TEST_F(LusterSpritesTest, PickFramesClearToRedAndSkipCorrection) {
    start(genmap_boxRoom());
    aimRequest = 2;
    luster_beginFrame();
    EXPECT_EQ(extra.clear[0], 1.0f);
    aimRequest = 0;
    luster_beginFrame();
    EXPECT_EQ(extra.clear[0], 0.0f);

    colorCorrection[0] = 1.2f; // vid_gamma 1.2
    const auto gammaSeen = [] {
        for (const auto& u : extra.uniforms4)
            if (u[0] == 1.2f) return true;
        return false;
    };
    aimRequest = 2;
    extra.uniforms4.clear();
    view(0, 0, -8192, 0, 0);
    EXPECT_FALSE(gammaSeen());
    aimRequest = 0;
    extra.uniforms4.clear();
    view(0, 0, -8192, 0, 0);
    EXPECT_TRUE(gammaSeen());
    colorCorrection[0] = 1.0f;
}

class LusterPickTest : public LusterSpritesTest {};

// The pick point's row counts from the bottom: ydim - 1 - y, kept inside the frame.
TEST_F(LusterPickTest, PickRowAndClamp) {
    start(genmap_boxRoom());
    struct Case {
        int32_t x, y;
        int rx, ry;
    };
    for (const Case c : {Case{320, 240, 320, 239}, Case{0, 0, 0, 479}, Case{639, 479, 639, 0},
                         Case{-5, -3, 0, 479}, Case{700, 900, 639, 0}}) {
        aimPointX = c.x, aimPointY = c.y;
        aimRequest = 2;
        extra.reads.clear();
        luster_pickObject();
        ASSERT_EQ(extra.reads.size(), 1u);
        EXPECT_EQ(extra.reads[0], std::make_pair(c.rx, c.ry)) << c.x << "," << c.y;
        EXPECT_EQ(aimRequest, 0);
    }
}

// Decoding: wall kinds, sprites, the background, and numbers that name nothing.
TEST_F(LusterPickTest, DecodingTable) {
    start(genmap_twoRooms());
    sprites[77] = {};
    sprites[77].sectnum = 1;
    sprites[77].statnum = 0;
    sprites[78] = {};
    sprites[78].sectnum = MAXSECTORS;
    sprites[78].statnum = MAXSTATUS;
    struct Case {
        uint8_t r, g, b;
        int kind, sector, index; // expected; -9: unchanged
    };
    const Case cases[] = {
        {0, 5, 0, 0, 1, 5},           // upper part of wall 5 (sector 1)
        {5, 2, 0, 0, 0, 2},           // lower part: kind 0
        {4, 6, 0, 4, 1, 6},           // masked wall
        {3, 77, 0, 3, 1, 77},         // sprite
        {255, 0, 0, 255, -9, -9},     // background
        {6, 0, 0, 6, -9, -9},         // sky
        {0, 0x30, 0x75, 255, -9, -9}, // wall 30000: no such wall
        {3, 78, 0, 255, -9, -9},      // a free sprite
        {1, 9, 0, 255, -9, -9},       // sector 9: none
        {2, 2, 0, 255, -9, -9},       // sector 2, just past the two in use
        {3, 79, 0, 255, -9, -9},      // a sprite whose sector is just past the two in use
        {3, 0x00, 0x40, 255, -9, -9}, // sprite 16384: past the table
        {3, 0, 0, 3, 0, 0},           // sprite 0, in sector 0
    };
    // The sprite table moved into a copy with one record more, in use: a sprite number past the table
    // must not reach it.
    sprite* const savedSprites = sprites;
    std::vector<sprite> padded(savedSprites, savedSprites + MAXSPRITES);
    padded.push_back(sprite{});
    padded[MAXSPRITES].sectnum = 1;
    padded[MAXSPRITES].statnum = 0;
    padded[0] = {};
    padded[0].sectnum = 0;
    padded[0].statnum = 0;
    padded[79] = {};
    padded[79].sectnum = 2;
    padded[79].statnum = 0;
    sprites = padded.data();
    for (const Case& c : cases) {
        aimSector = 123, aimIndex = 456, aimKind = -1;
        extra.pixel[0] = c.r, extra.pixel[1] = c.g, extra.pixel[2] = c.b;
        aimRequest = 2;
        luster_pickObject();
        EXPECT_EQ(aimKind, c.kind) << int(c.r) << " " << int(c.g);
        EXPECT_EQ(aimSector, c.sector == -9 ? 123 : c.sector) << int(c.r) << " " << int(c.g);
        EXPECT_EQ(aimIndex, c.index == -9 ? 456 : c.index) << int(c.r) << " " << int(c.g);
    }
    sprites = savedSprites;
}

// Floor picks: without a record the sector's first wall; with one the wall the pointer's ray meets
// first ahead of the hit point; the first wall when none lies ahead.
TEST_F(LusterPickTest, FloorPickFindsTheWallAhead) {
    start(genmap_twoRooms());
    view(-1024, 0, -4096, 0, 0); // looking along +x in sector 0 (x -2048..0)
    int east = -1;
    for (int k = 0; k < sectors[0].wallnum; k++) {
        const int w = sectors[0].wallptr + k;
        if (walls[w].x == 0 && walls[walls[w].point2].x == 0) east = w;
    }
    ASSERT_GE(east, 0);
    ASSERT_NE(east, sectors[0].wallptr);
    extra.pixel[0] = 2, extra.pixel[1] = 0, extra.pixel[2] = 0;
    // Below the centre: the floor inside the room, the east wall ahead.
    aimPointX = 320, aimPointY = 470;
    aimRequest = 2;
    luster_pickObject();
    EXPECT_EQ(aimKind, 2);
    EXPECT_EQ(aimSector, 0);
    EXPECT_EQ(aimIndex, east);
    // Just below the horizon: the floor plane is met far beyond every wall: the first wall.
    aimPointX = 320, aimPointY = 240;
    aimRequest = 2;
    luster_pickObject();
    EXPECT_EQ(aimIndex, sectors[0].wallptr);
    // No record: the first wall.
    LusterSector* record = lusterSectors[0];
    lusterSectors[0] = nullptr;
    aimPointY = 470;
    aimRequest = 2;
    luster_pickObject();
    lusterSectors[0] = record;
    EXPECT_EQ(aimIndex, sectors[0].wallptr);
}

// A floor pick looks at the sector's own walls only, even when a damaged wall count runs past the map's
// last wall: what lies in the wall array behind it is not a wall, however near the ray it would be.
TEST_F(LusterPickTest, FloorPickStopsAtTheMapsLastWall) {
    start(genmap_twoRooms());
    ASSERT_EQ(sectors[1].wallptr + sectors[1].wallnum, numwalls);
    view(100, 0, -4096, 0, 1); // looking along +x in sector 1 (x 0..2048)
    int east = -1;
    for (int k = 0; k < sectors[1].wallnum; k++) {
        const int w = sectors[1].wallptr + k;
        if (walls[w].x == 2048 && walls[walls[w].point2].x == 2048) east = w;
    }
    ASSERT_GE(east, 0);
    extra.pixel[0] = 2, extra.pixel[1] = 1, extra.pixel[2] = 0;
    aimPointX = 320, aimPointY = 470;
    aimRequest = 2;
    luster_pickObject();
    ASSERT_EQ(aimSector, 1);
    ASSERT_EQ(aimIndex, east);
    // Behind the last wall: a slanted copy of the east wall 1,000 units nearer at its start, which a
    // search past the end would take as the wall ahead.
    const wall saved = walls[numwalls];
    walls[numwalls] = walls[east];
    walls[numwalls].x = 1000;
    sectors[1].wallnum++;
    aimRequest = 2;
    luster_pickObject();
    sectors[1].wallnum--;
    walls[numwalls] = saved;
    EXPECT_EQ(aimSector, 1);
    EXPECT_EQ(aimIndex, east);
}

// The wall that closes the loop (its second point is the sector's first wall, wall 0 here) is found
// like any other: looking west, the west wall.
TEST_F(LusterPickTest, FloorPickFindsTheWallThatClosesTheLoop) {
    start(genmap_twoRooms());
    view(-1024, 0, -4096, 1024, 0); // looking along -x in sector 0 (x -2048..0)
    int west = -1;
    for (int k = 0; k < sectors[0].wallnum; k++) {
        const int w = sectors[0].wallptr + k;
        if (walls[w].x == -2048 && walls[walls[w].point2].x == -2048) west = w;
    }
    ASSERT_GE(west, 0);
    ASSERT_EQ(walls[west].point2, 0);
    ASSERT_NE(west, sectors[0].wallptr);
    extra.pixel[0] = 2, extra.pixel[1] = 0, extra.pixel[2] = 0;
    aimPointX = 320, aimPointY = 470;
    aimRequest = 2;
    luster_pickObject();
    EXPECT_EQ(aimSector, 0);
    EXPECT_EQ(aimIndex, west);
}

// Nor does it take the next sector's first wall, the one after its own: here a slanted copy of sector
// 0's east wall, 250 units nearer where the ray meets it.
TEST_F(LusterPickTest, FloorPickIgnoresTheNextSectorsFirstWall) {
    start(genmap_twoRooms());
    view(-1024, 0, -4096, 0, 0); // looking along +x in sector 0 (x -2048..0)
    int east = -1;
    for (int k = 0; k < sectors[0].wallnum; k++) {
        const int w = sectors[0].wallptr + k;
        if (walls[w].x == 0 && walls[walls[w].point2].x == 0) east = w;
    }
    ASSERT_GE(east, 0);
    const int following = sectors[0].wallptr + sectors[0].wallnum;
    ASSERT_EQ(following, sectors[1].wallptr);
    const wall saved = walls[following];
    walls[following] = walls[east];
    walls[following].x = -500;
    extra.pixel[0] = 2, extra.pixel[1] = 0, extra.pixel[2] = 0;
    aimPointX = 320, aimPointY = 470;
    aimRequest = 2;
    luster_pickObject();
    walls[following] = saved;
    EXPECT_EQ(aimSector, 0);
    EXPECT_EQ(aimIndex, east);
}

// The engine's distance estimates against their integer formulas on a few values.
TEST_F(LusterSpritesTest, DistanceEstimates) {
    EXPECT_EQ(luster_distance2(0, 100), 100u);
    EXPECT_EQ(luster_distance2(100, 0), 100u);
    // b = 1000, a = 1000: 1000 - 31 - 7 + 1500/4 + 1500/64 = 962 + 375 + 23
    EXPECT_EQ(luster_distance2(1000, 1000), 1360u);
    // m = 1600, s = 800: 200 + 100 + 1600 - 100
    EXPECT_EQ(luster_distance3(400, 1600, 400), 1800u);
    EXPECT_EQ(luster_distance3(0, 0, 0), 0u);
    // Map-range values: s = 1048576, m = 524288: 262144 + 131072 + 524288 - 32768.
    EXPECT_EQ(luster_distance3(524288, 524288, 524288), 884736u);
}

// What the model draws hand the driver: per draw, the colour and the cull face in force.
struct ModelDraw {
    std::array<uint8_t, 4> colour;
    uint32_t cullFace;
    GLsizei count;
};
std::vector<ModelDraw> modelDraws;
std::array<uint8_t, 4> lastColour;

class LusterModelTest : public modeltest::ModelTest {
protected:
    static constexpr int TILE = 40;
    void SetUp() override {
        ModelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        lustergl::install();
        installRecorder();
        installExtra();
        modelDraws.clear();
        gl.color4ub = [](GLubyte r, GLubyte g, GLubyte b, GLubyte a) { lastColour = {r, g, b, a}; };
        gl.drawElements = [](GLenum, GLsizei count, GLenum type, const void*) {
            if (type == GL_UNSIGNED_INT && lustergl::state().bound[GL_ELEMENT_ARRAY_BUFFER] != 0)
                modelDraws.push_back({lastColour, lusterCullFace, count});
        };
        gl.texEnvf = [](GLenum, GLenum, GLfloat) {};
        gl.getTexLevelParameteriv = [](GLenum, GLint, GLenum, GLint* v) { *v = 0; };
        gl.texSubImage2D = [](GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {};
        glInfo.maxTextureSize = 16384;
        lustergl::setFullView();
        palette_setCurrent(0, 0, 0);
        hightile_reset();
        for (int p = 0; p < 256; p++)
            hightile_setTint(p, 255, 255, 255, 0, 0, 0, 0);
        model_init();
        tiles_setSize(0, 64, 64);
        tiles_setSize(TILE, 32, 32);
        r_models = 1;
        shadeCount = 32;
        r_shadescale = 1.0f;
        lustergl::loadMap(genmap_boxRoom());
        yaxRecompute(0);
        ASSERT_EQ(luster_startup(), 1);
        luster_setProjection(512);
        viewPosX = 0, viewPosY = 0, viewPosZ = -8192;
        viewPosXF = 0, viewPosYF = 0, viewPosZF = -8192;
        luster_drawScene(0, 0, -8192, 0, 100 << 16, 0);
    }
    void TearDown() override {
        tspriteDrawOrder[0] = nullptr;
        r_pr_overridemodelscale = 0;
        luster_shutdown();
        model_freeAll();
        ModelTest::TearDown();
    }
    // The cube with a skin of width x height texels.
    int32_t cube(int width = 4, int height = 4) {
        const int32_t id = load("cube.md3", genmd3_write(modeltest::namedCube()));
        EXPECT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = uint8_t(width);
        bytes[14] = uint8_t(height);
        bytes[16] = 32;
        bytes[17] = 0x28;
        for (int i = 0; i < width * height; i++)
            bytes.insert(bytes.end(), {200, 100, 50, 255});
        EXPECT_EQ(gen_writeFile(dir + "/skin.tga", bytes), 0);
        EXPECT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
        return id;
    }
    tsprite& put(int16_t owner, uint16_t cstat) {
        sprites[owner] = {};
        sprites[owner].sectnum = 0;
        tspr = {};
        tspr.x = 512;
        tspr.z = -4096;
        tspr.picnum = TILE;
        tspr.cstat = cstat;
        tspr.xrepeat = tspr.yrepeat = 64;
        tspr.owner = owner;
        tspr.sectnum = 0;
        tspriteDrawOrder[0] = &tspr;
        return tspr;
    }
    static double columnLength(int c) {
        const float* m = lusterModelMatrix + 4 * c;
        return std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2]);
    }
    tsprite tspr = {};
};

// r_pr_overridemodelscale 2 doubles the model whatever its own scale.
TEST_F(LusterModelTest, OverrideScaleDoublesTheModel) {
    const int32_t id = cube();
    ASSERT_EQ(model_setParameters(id, 0, 0, 3.0f, 0.0f, 0.0f), 0);
    put(1, 0);
    r_pr_overridemodelscale = 1.0f;
    luster_renderSprite(0);
    const double one = columnLength(0);
    r_pr_overridemodelscale = 2.0f;
    luster_renderSprite(0);
    EXPECT_NEAR(columnLength(0) / one, 2.0, 1e-5);
    EXPECT_NEAR(columnLength(2) / one, 2.0, 1e-5);
    // A cube of 64 file units at base scale 0.01 x 0.25 and repeat 64 over 10.24 map units per 64.
    r_pr_overridemodelscale = 1.0f;
    luster_renderSprite(0);
    EXPECT_NEAR(columnLength(0), 64 * 0.01 * 0.25, 1e-5);
    EXPECT_FALSE(modelDraws.empty());
}

// A centred upright model moves down by half the height its tile stands for (32 rows x repeat 64 x 4
// map z units = 8192, half of it 256 GL units); a centred floor-aligned one does not move.
TEST_F(LusterModelTest, CentredUprightModelsMoveDownByHalfTheTileHeight) {
    cube();
    const struct {
        uint16_t cstat;
        float drop;
    } rows[] = {{0x80, 256.0f}, {0xa0, 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cstat);
        put(1, uint16_t(row.cstat & ~0x80));
        luster_renderSprite(0);
        const std::array<float, 3> plain = {lusterModelMatrix[12], lusterModelMatrix[13],
                                            lusterModelMatrix[14]};
        put(1, row.cstat);
        luster_renderSprite(0);
        EXPECT_NEAR(lusterModelMatrix[12], plain[0], 1e-3);
        EXPECT_NEAR(lusterModelMatrix[13], plain[1] - row.drop, 1e-3);
        EXPECT_NEAR(lusterModelMatrix[14], plain[2], 1e-3);
    }
    EXPECT_FALSE(modelDraws.empty());
}

// A floor-aligned model stands an eighth of its tile's height times its y repeat (32 x 64 / 8 = 256 GL
// units) off its position, level with it, along the way it faces: +z at angle 0, -x a quarter turn on.
TEST_F(LusterModelTest, AFloorAlignedModelStandsAnEighthOfItsHeightOffAlongItsFacing) {
    cube();
    const struct {
        int16_t ang;
        float x, y, z;
    } rows[] = {{0, 0, 256, -512 + 256}, {512, -256, 256, -512}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ang);
        put(1, 0x20).ang = row.ang;
        luster_renderSprite(0);
        EXPECT_NEAR(lusterModelMatrix[12], row.x, 1e-3);
        EXPECT_NEAR(lusterModelMatrix[13], row.y, 1e-3);
        EXPECT_NEAR(lusterModelMatrix[14], row.z, 1e-3);
    }
}

// The model's z add moves it along its own z axis by 64 times the add, after its scale: by 64 x 1.5
// times the matrix's third column.
TEST_F(LusterModelTest, ZAddMovesTheModelAlongItsOwnZAxis) {
    const int32_t id = cube();
    put(1, 0);
    luster_renderSprite(0);
    float plain[16];
    memcpy(plain, lusterModelMatrix, sizeof plain);
    ASSERT_EQ(model_setParameters(id, 0, 0, 1.0f, 1.5f, 0.0f), 0);
    put(1, 0);
    luster_renderSprite(0);
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(lusterModelMatrix[12 + r] - plain[12 + r], 64 * 1.5 * plain[8 + r],
                    1e-4 * (1 + std::fabs(plain[8 + r])))
            << r;
    EXPECT_GT(std::fabs(plain[8]) + std::fabs(plain[9]) + std::fabs(plain[10]), 1e-6);
}

// With models on, a sprite is drawn as its tile's model only when the tile's entry names both a model
// and a frame: a tile without a model, or an entry whose frame is unset, gives a quad with a record.
TEST_F(LusterModelTest, OnlyATileWithAModelAndAFrameIsDrawnAsAModel) {
    cube();
    const int32_t entry = model_lookupForTile(TILE, 0);
    ASSERT_GE(entry, 0);
    const int16_t frame = tileModels[entry].frame;
    ASSERT_GE(frame, 0);
    const struct {
        const char* what;
        int16_t picnum;
        bool unsetFrame, model;
    } rows[] = {
        {"a tile without a model", 0, false, false},
        {"an entry without a frame", TILE, true, false},
        {"the model's tile", TILE, false, true},
    };
    int16_t owner = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tileModels[entry].frame = row.unsetFrame ? int16_t(-1) : frame;
        modelDraws.clear();
        put(owner, 0x10).picnum = row.picnum;
        luster_renderSprite(0);
        EXPECT_EQ(!modelDraws.empty(), row.model);
        EXPECT_EQ(lusterSprites[owner] != nullptr, !row.model);
        owner++;
    }
    tileModels[entry].frame = frame;
}

// Where a model of uneven extents lands in the world, told in world terms as for Prism's models (the two
// renderers must place a model alike): one file unit is b s xrepeat / 4 map units across (forward and
// left) and b s yrepeat x 4 z units up, b the base scale (0.01 for MD3) and s the DEF scale; forward is
// the yaw (angle + the extension's angle offset) on the map, left 90 degrees from it toward -y. The DEF y
// offset and z add raise the model by that many model units of 64 file units (the z add lowers a
// y-flipped one); a y-flipped model hangs upside down from the top of its sprite (its picture's height x
// yrepeat x 4 z units higher), a centred one stands half that lower; the x-flip mirrors the left axis;
// the extension's position offsets move it. Every term is off its default and the repeats differ.
TEST_F(LusterModelTest, WorldPlacementInGeneralPosition) {
    GenMd3 md3 = modeltest::namedCube();
    for (int i = 0; i < 8; i++) {
        GenMd3Vertex& v = md3.surfaces[0].vertices[size_t(i)];
        v.x = (i & 1) ? 2600 : -1500;
        v.y = (i & 2) ? 1900 : -900;
        v.z = (i & 4) ? 3100 : -700;
    }
    const int32_t id = load("uneven.md3", genmd3_write(md3));
    ASSERT_GE(model_defineFrame(id, "idle", TILE, 0, 0, 0.0f), 0);
    std::vector<uint8_t> skin(18, 0);
    skin[2] = 2, skin[12] = 2, skin[14] = 2, skin[16] = 32, skin[17] = 0x28;
    for (int i = 0; i < 4; i++)
        skin.insert(skin.end(), {200, 100, 50, 255});
    ASSERT_EQ(gen_writeFile(dir + "/skin.tga", skin), 0);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    const double defScale = 1.5, zadd = 2.5, defYoffset = 1.25, b = 0.01;
    ASSERT_EQ(model_setParameters(id, 3, 0, float(defScale), float(zadd), float(defYoffset)), 0);
    const int tileHeight = 24;
    tiles_setSize(TILE, 40, tileHeight);
    const struct {
        uint16_t cstat;
        int16_t ang, angoff;
        int32_t x, y, z;
    } rows[] = {
        {0, 300, 37, 700, -400, -3000},
        {0x4, 1700, -90, -500, 600, -5000},
        {0x8, 800, 0, 200, 900, -9000},
        {0xC, 1200, 5, -700, -800, -1000},
        {0x8C, 2000, -700, 500000, -480000, -40000},
        {0x80, 90, 400, -523000, 520000, 6000},
    };
    int16_t owner = 5;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat " << row.cstat << " angle " << row.ang);
        tsprite& t = put(owner, row.cstat);
        t.x = row.x, t.y = row.y, t.z = row.z;
        t.ang = row.ang;
        t.xrepeat = 48, t.yrepeat = 80;
        SpriteExtension& ext = spriteExtension[owner];
        ext = {};
        ext.angoff = row.angoff;
        ext.positionOffsetX = 33, ext.positionOffsetY = -71, ext.positionOffsetZ = 1200;
        modelDraws.clear();
        luster_renderSprite(0);
        ext = {};
        ASSERT_FALSE(modelDraws.empty());
        owner++;

        const bool xflip = row.cstat & 4, yflip = row.cstat & 8;
        const int yaw = (row.ang + row.angoff) & 2047;
        const double c = std::cos(yaw * 2.0 * M_PI / 2048.0), sn = std::sin(yaw * 2.0 * M_PI / 2048.0);
        const double across = b * defScale * 48 / 4, up = b * defScale * 80 * 4;
        double originZ = row.z + 1200.0;
        if ((row.cstat & 0xA0) == 0x80) originZ += 2.0 * tileHeight * 80;
        if (yflip) originZ -= 4.0 * tileHeight * 80;
        originZ -= (defYoffset + (yflip ? -zadd : zadd)) * 64 * up;
        for (int i = 0; i < 8; i++) {
            SCOPED_TRACE(i);
            const double fx = (i & 1) ? 2600 : -1500, fy = (i & 2) ? 1900 : -900, fz = (i & 4) ? 3100 : -700;
            const double left = xflip ? -fy : fy;
            const double wx = row.x + 33 + across * (fx * c + left * sn);
            const double wy = row.y - 71 + across * (fx * sn - left * c);
            const double wz = originZ - up * (yflip ? -fz : fz);
            // GL x is the map's y, GL y the height in 16ths (upward), GL z the map's -x.
            const double expected[3] = {wy, -wz / 16, -wx};
            const float* m = lusterModelMatrix;
            for (int r = 0; r < 3; r++) {
                const double got =
                    double(m[r]) * fx + double(m[4 + r]) * fy + double(m[8 + r]) * fz + m[12 + r];
                EXPECT_NEAR(got, expected[r], 0.02 + 2e-7 * std::fabs(expected[r])) << "GL axis " << r;
            }
        }
    }
    tiles_setSize(TILE, 32, 32);
}

// One flip swaps the cull face for the draw, two keep it.
TEST_F(LusterModelTest, FlipsAndTheCullFace) {
    cube();
    const uint32_t normal = lusterCullFace;
    struct Case {
        uint16_t cstat;
        bool swapped;
    };
    for (const Case c : {Case{0, false}, Case{0x4, true}, Case{0x8, true}, Case{0xc, false}}) {
        modelDraws.clear();
        put(2, c.cstat);
        luster_renderSprite(0);
        ASSERT_FALSE(modelDraws.empty()) << c.cstat;
        // The sprite path swaps once for every model; a single flip swaps once more.
        const uint32_t expected = (normal == GL_BACK) != c.swapped ? GL_FRONT : GL_BACK;
        EXPECT_EQ(modelDraws[0].cullFace, expected) << c.cstat;
        EXPECT_EQ(lusterCullFace, normal) << c.cstat;
    }
}

// Alpha of translucent models and the pick colour.
TEST_F(LusterModelTest, AlphaAndPickColour) {
    cube();
    struct Case {
        uint16_t cstat;
        int alpha;
    };
    for (const Case c : {Case{0x2, 170}, Case{0x202, 85}, Case{0, 255}}) {
        modelDraws.clear();
        spriteExtension[3].alpha = 0;
        put(3, c.cstat);
        luster_renderSprite(0);
        ASSERT_FALSE(modelDraws.empty());
        EXPECT_EQ(modelDraws[0].colour[3], c.alpha) << c.cstat;
    }
    modelDraws.clear();
    put(0x123, 0x2);
    aimRequest = 2;
    luster_renderSprite(0);
    aimRequest = 0;
    ASSERT_FALSE(modelDraws.empty());
    EXPECT_EQ(modelDraws[0].colour, (std::array<uint8_t, 4>{3, 0x23, 0x01, 255}));
}

// Palette 255's tint acts on every model: each channel not at 255 scales the colour.
TEST_F(LusterModelTest, TheGlobalTintColoursEveryModel) {
    cube();
    r_pr_highpalookups = 0; // a high palookup of the palette would take the place of every tint
    const HightileTint saved = hightileTints[255];
    const std::array<uint8_t, 3> tints[] = {{255, 255, 128}, {128, 255, 255}, {255, 64, 255}};
    for (const auto& tint : tints) {
        hightileTints[255].r = tint[0];
        hightileTints[255].g = tint[1];
        hightileTints[255].b = tint[2];
        modelDraws.clear();
        put(3, 0);
        luster_renderSprite(0);
        ASSERT_FALSE(modelDraws.empty());
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(modelDraws[0].colour[size_t(k)], tint[size_t(k)]) << k;
    }
    hightileTints[255] = saved;
}

// The model matrix's inverse: a scale and a shift undone exactly; a matrix that scales to nothing or
// holds a value that is not finite has none, and the output is left as it was.
TEST(LusterMatrixInverse, UndoesAScaleAndShiftAndRefusesWhatHasNone) {
    // Column-major: scale (2, 4, 8), then shift by (1, -2, 3).
    const float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, -2, 3, 1};
    float inv[16] = {};
    ASSERT_TRUE(luster_invertMatrix(m, inv));
    const float expected[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, 0.5f, -0.375f, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(inv[i], expected[i]) << i;

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}; // z scaled to nothing
    const float endless[16] = {inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float broken[16] = {1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const float* bad : {flat, endless, broken}) {
        float out[16];
        for (float& v : out)
            v = 7;
        EXPECT_FALSE(luster_invertMatrix(bad, out));
        for (float v : out)
            EXPECT_EQ(v, 7);
    }
}

// A model never prepared for lighting (a mode set straight into render mode 4) gets its records at the
// first draw; its frame buffer holds them.
TEST_F(LusterModelTest, LightingRecordsPreparedAtTheFirstDraw) {
    const int32_t id = cube();
    md3model* m = model_findMd3(id);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->surfaces[0].lighting, nullptr);
    put(4, 0);
    luster_renderSprite(0);
    ASSERT_NE(m->surfaces[0].lighting, nullptr);
    ASSERT_NE(m->lusterFrameBuffers, nullptr);
    const auto& bytes = lustergl::bytes(m->lusterFrameBuffers[0]);
    const size_t size = size_t(m->head.frameCount) * m->surfaces[0].header.vertexCount *
                        LIGHTING_RECORD_FLOATS * sizeof(float);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(memcmp(bytes.data(), m->surfaces[0].lighting, size), 0);
    EXPECT_FALSE(modelDraws.empty());
}

// The texture-coordinate buffer holds the coordinates after the first skin rescaled them (a skin that
// does not fill its power-of-two texture).
TEST_F(LusterModelTest, TexCoordsAfterTheSkinRescales) {
    glInfo.features &= ~uint32_t(GLFEATURE_NPOT);
    const int32_t id = cube(3, 5);
    md3model* m = model_findMd3(id);
    const std::vector<float> before(&m->surfaces[0].texCoords[0].u,
                                    &m->surfaces[0].texCoords[0].u + 2 * m->surfaces[0].header.vertexCount);
    put(5, 0);
    luster_renderSprite(0);
    ASSERT_NE(m->lusterTexCoordBuffers, nullptr);
    const auto& bytes = lustergl::bytes(m->lusterTexCoordBuffers[0]);
    ASSERT_EQ(bytes.size(), size_t(m->surfaces[0].header.vertexCount) * 8);
    EXPECT_EQ(memcmp(bytes.data(), m->surfaces[0].texCoords, bytes.size()), 0);
    // The skin did rescale them, so filling before the skin would have kept the old ones.
    EXPECT_NE(memcmp(bytes.data(), before.data(), bytes.size()), 0);
}

// GPU smoothing hands the vertex stage the next frame's records; with it off only the current frame is
// drawn.
std::vector<const void*> nextFramePointers;
TEST_F(LusterModelTest, SmoothingOffDrawsTheCurrentFrameOnly) {
    const int32_t id = cube();
    ASSERT_GE(model_defineFrame(id, "walk2", TILE, 0, 0, 0.0f), 0); // frame 2, not at offset 0
    md3model* m = model_findMd3(id);
    gl.vertexAttribPointer = [](GLuint, GLint, GLenum, GLboolean, GLsizei stride, const void* p) {
        if (stride == 60) nextFramePointers.push_back(p);
    };
    const intptr_t frameBytes = intptr_t(m->surfaces[0].header.vertexCount) * LIGHTING_RECORD_FLOATS * 4;
    const int saved = r_pr_gpusmoothing;
    for (int smoothing : {1, 0}) {
        r_pr_gpusmoothing = smoothing;
        nextFramePointers.clear();
        put(6, 0);
        luster_renderSprite(0);
        ASSERT_FALSE(modelDraws.empty());
        if (smoothing) {
            ASSERT_FALSE(nextFramePointers.empty());
            EXPECT_EQ(nextFramePointers[0], reinterpret_cast<const void*>(m->nextFrame * frameBytes));
        } else {
            EXPECT_TRUE(nextFramePointers.empty());
        }
    }
    r_pr_gpusmoothing = saved;
}

// A model blending from frame 1 back to frame 0 draws with frame blending on: frame 0's records sit at
// offset 0 of the frame buffer, which must still count as a next frame.
TEST_F(LusterModelTest, BlendingTowardsFrameZeroIsDrawn) {
    const int32_t id = cube();
    ASSERT_GE(model_defineFrame(id, "walk1", TILE + 1, 0, 0, 1.0f), 0);
    ASSERT_GE(model_defineFrame(id, "idle", TILE + 2, 0, 0, 1.0f), 0);
    tiles_setSize(TILE + 1, 32, 32);
    tiles_setSize(TILE + 2, 32, 32);
    md3model* m = model_findMd3(id);
    gl.vertexAttribPointer = [](GLuint, GLint, GLenum, GLboolean, GLsizei stride, const void* p) {
        if (stride == 60) nextFramePointers.push_back(p);
    };
    const int savedSmoothing = r_pr_gpusmoothing, savedAnim = r_animsmoothing;
    r_pr_gpusmoothing = 1;
    r_animsmoothing = 1;
    put(6, 0).picnum = TILE + 1;
    luster_renderSprite(0);
    put(6, 0).picnum = TILE + 2; // shown frame 1 last; now frame 0, blended over a second
    nextFramePointers.clear();
    modelDraws.clear();
    luster_renderSprite(0);
    EXPECT_EQ(m->currentFrame, 1);
    EXPECT_EQ(m->nextFrame, 0);
    ASSERT_FALSE(modelDraws.empty());
    ASSERT_FALSE(nextFramePointers.empty());
    EXPECT_EQ(nextFramePointers[0], nullptr);
    r_pr_gpusmoothing = savedSmoothing;
    r_animsmoothing = savedAnim;
}

// Render flag 0x1 draws a model with its diffuse skin alone: the glow and detail skins it has are
// bound without the flag and never with it, while the diffuse skin is bound either way.
std::set<GLuint> modelTextures;
TEST_F(LusterModelTest, RenderFlagOneDrawsTheDiffuseSkinOnly) {
    const int32_t id = cube();
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2, bytes[12] = 4, bytes[14] = 4, bytes[16] = 32, bytes[17] = 0x28;
    for (int i = 0; i < 16; i++)
        bytes.insert(bytes.end(), {10, 20, 30, 255});
    ASSERT_EQ(gen_writeFile(dir + "/glow.tga", bytes), 0);
    ASSERT_EQ(gen_writeFile(dir + "/detail.tga", bytes), 0);
    ASSERT_EQ(model_defineSkin(id, "glow.tga", 254, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_defineSkin(id, "detail.tga", 255, 0, 0, 0, 2.0f, 0, 0), 0);
    md3model* m = model_findMd3(id);
    const GLuint diffuse = model_loadSkinTexture(m, 0, 0, 0);
    const GLuint glow = model_loadSkinTexture(m, 0, 254, 0);
    const GLuint detail = model_loadSkinTexture(m, 0, 255, 0);
    ASSERT_NE(diffuse, 0u);
    ASSERT_NE(glow, 0u);
    ASSERT_NE(detail, 0u);
    ASSERT_EQ(std::set<GLuint>({diffuse, glow, detail}).size(), 3u);
    gl.bindTexture = [](GLenum target, GLuint t) {
        lustergl::state().boundTexture[target] = t;
        modelTextures.insert(t);
    };
    const int savedGlow = r_glowmapping, savedDetail = r_detailmapping;
    r_glowmapping = r_detailmapping = 1;
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        modelTextures.clear();
        modelDraws.clear();
        put(6, 0).clipdist = uint8_t(flags);
        glstate_resetCache(); // every texture the draw wants is bound again
        luster_renderSprite(0);
        ASSERT_FALSE(modelDraws.empty());
        EXPECT_EQ(modelTextures.count(diffuse), 1u);
        EXPECT_EQ(modelTextures.count(glow), flags ? 0u : 1u);
        EXPECT_EQ(modelTextures.count(detail), flags ? 0u : 1u);
    }
    r_glowmapping = savedGlow;
    r_detailmapping = savedDetail;
}

// The lit renderer asks for the model's normal map (skin palette 252) and specular map (253) and binds
// them; the depth-only render flag asks for neither.
TEST_F(LusterModelTest, NormalAndSpecularSkinsAreBound) {
    const int32_t id = cube();
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2, bytes[12] = 4, bytes[14] = 4, bytes[16] = 32, bytes[17] = 0x28;
    for (int i = 0; i < 16; i++)
        bytes.insert(bytes.end(), {128, 128, 255, 255});
    ASSERT_EQ(gen_writeFile(dir + "/normal.tga", bytes), 0);
    ASSERT_EQ(gen_writeFile(dir + "/shine.tga", bytes), 0);
    ASSERT_EQ(model_defineSkin(id, "normal.tga", 252, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_defineSkin(id, "shine.tga", 253, 0, 0, 0, 1.0f, 0, 0), 0);
    md3model* m = model_findMd3(id);
    const GLuint diffuse = model_loadSkinTexture(m, 0, 0, 0);
    const GLuint normal = model_loadSkinTexture(m, 0, 252, 0);
    const GLuint specular = model_loadSkinTexture(m, 0, 253, 0);
    ASSERT_EQ(std::set<GLuint>({0, diffuse, normal, specular}).size(), 4u);
    gl.bindTexture = [](GLenum target, GLuint t) {
        lustergl::state().boundTexture[target] = t;
        modelTextures.insert(t);
    };
    const int savedNormal = r_pr_normalmapping, savedSpecular = r_pr_specularmapping;
    r_pr_normalmapping = r_pr_specularmapping = 1;
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        modelTextures.clear();
        modelDraws.clear();
        put(6, 0).clipdist = uint8_t(flags);
        glstate_resetCache();
        luster_renderSprite(0);
        ASSERT_FALSE(modelDraws.empty());
        EXPECT_EQ(modelTextures.count(diffuse), 1u);
        EXPECT_EQ(modelTextures.count(normal), flags ? 0u : 1u);
        EXPECT_EQ(modelTextures.count(specular), flags ? 0u : 1u);
    }
    r_pr_normalmapping = savedNormal;
    r_pr_specularmapping = savedSpecular;
}

// With high palookup tables on and a base palette other than 0 current, a model drawn in palette 3
// takes the base palette's skin through the table of (base palette, palette 3): the table's texture is
// bound for the draw. In base palette 0 the skin found for palette 3 (here the base palette's, as a
// fallback) is drawn as it is, and without tables no table is bound either way.
TEST_F(LusterModelTest, HighPalookupTablesRecolourSkinsUnderAnotherBasePalette) {
    cube();
    std::vector<HighPalookupSlot> slots0(LUSTER_PALETTES, HighPalookupSlot{nullptr, 0});
    std::vector<HighPalookupSlot> slots1(LUSTER_PALETTES, HighPalookupSlot{nullptr, 0});
    slots0[3].texture = 4240; // names no other texture of the test has
    slots1[3].texture = 4241;
    highPalookups[0] = slots0.data();
    highPalookups[1] = slots1.data();
    std::vector<uint8_t> colours(768);
    for (int i = 0; i < 768; i++)
        colours[size_t(i)] = uint8_t(i % 64);
    palette_setBasePalette(1, colours.data());
    gl.bindTexture = [](GLenum target, GLuint t) {
        lustergl::state().boundTexture[target] = t;
        modelTextures.insert(t);
    };
    const int savedTables = r_pr_highpalookups;
    const struct {
        const char* name;
        int basePalette, tables;
        GLuint wantTable; // 0: none
        bool tinted;      // palette 3's tint colours the draw: only where no table exists for it
    } cases[] = {
        {"base 1", 1, 1, 4241, false}, {"base 0", 0, 1, 0, false}, {"base 1 tables off", 1, 0, 0, true}};
    hightile_setTint(3, 255, 64, 255, 0, 0, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        palette_setCurrent(0, c.basePalette, 0);
        ASSERT_EQ(palette_currentBasePalette(), c.basePalette);
        r_pr_highpalookups = c.tables;
        modelTextures.clear();
        modelDraws.clear();
        put(7, 0).pal = 3;
        glstate_resetCache();
        luster_renderSprite(0);
        ASSERT_FALSE(modelDraws.empty());
        EXPECT_EQ(modelTextures.count(4241), c.wantTable == 4241 ? 1u : 0u);
        EXPECT_EQ(modelTextures.count(4240), 0u);
        EXPECT_EQ(modelDraws[0].colour[1], c.tinted ? 64 : 255);
    }
    hightile_setTint(3, 255, 255, 255, 0, 0, 0, 0);
    palette_setCurrent(0, 0, 0);
    r_pr_highpalookups = savedTables;
    highPalookups[0] = highPalookups[1] = nullptr;
}

// A model takes, in priority order, the active lights whose range reaches its bounding sphere: one
// light pass per light.
TEST_F(LusterModelTest, LightsReachingTheBoundingSphereGivePasses) {
    cube();
    const int savedPriority = r_pr_maxlightpriority;
    r_pr_maxlightpriority = 6;
    struct Spot {
        int32_t x;
        uint8_t flags, priority;
    };
    // Near and active (priorities 0 and 1), far, inactive, and of a priority past the limit or at it.
    const Spot spots[] = {{512, LIGHT_ACTIVE, 0},          {512, LIGHT_ACTIVE, 1},
                          {512 + 200000, LIGHT_ACTIVE, 0}, {512, 0, 0},
                          {512, LIGHT_ACTIVE, 7},          {512, LIGHT_ACTIVE, 6}};
    for (int i = 0; i < 6; i++) {
        light& l = lusterLights[i];
        l = {};
        l.x = spots[i].x, l.z = -4096;
        l.range = 1000;
        l.sector = 0;
        l.flags = spots[i].flags;
        l.priority = spots[i].priority;
    }
    lusterLightCount = 5;
    put(7, 0);
    luster_renderSprite(0);
    const int surfaces =
        model_findMd3(model_lookupForTile(TILE, 0) >= 0 ? tileModels[model_lookupForTile(TILE, 0)].modelId
                                                        : 0)
            ->header.surfaceCount;
    EXPECT_EQ(int(modelDraws.size()), 2 * surfaces);
    for (int i = 0; i < 6; i++)
        lusterLights[i] = {};
    lusterLightCount = 0;
    r_pr_maxlightpriority = savedPriority;
}

// The HUD owner's model is drawn without a record.
// The owner's pitch turns the model a quarter turn about its y axis at 512, its roll a quarter turn
// about its x axis: pitch alone moves the x axis off itself and keeps y, roll alone the other way.
TEST_F(LusterModelTest, PitchAndRollEachTurnTheModel) {
    cube();
    put(1, 0);
    spriteExtension[1] = {};
    luster_renderSprite(0);
    float plain[16];
    memcpy(plain, lusterModelMatrix, sizeof plain);
    const auto cosine = [&plain](int c) {
        const float* a = plain + 4 * c;
        const float* b = lusterModelMatrix + 4 * c;
        const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
        return dot /
               (columnLength(c) * std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]));
    };
    const struct {
        int16_t pitch, roll;
        double x, y; // cosines between the turned and the plain x and y axes
    } cases[] = {{512, 0, 0.0, 1.0}, {0, 512, 1.0, 0.0}, {0, 0, 1.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.roll);
        spriteExtension[1].pitch = c.pitch;
        spriteExtension[1].roll = c.roll;
        put(1, 0);
        luster_renderSprite(0);
        EXPECT_NEAR(cosine(0), c.x, 1e-4);
        EXPECT_NEAR(cosine(1), c.y, 1e-4);
    }
    // A roll of a quarter turn takes the model's y axis onto the opposite of its plain z axis (the turn
    // is about -x); a pitch takes its x axis onto the opposite of its plain z axis (the turn is about +y).
    const auto across = [&plain](int turned, int fixed) {
        const float* a = plain + 4 * fixed;
        const float* b = lusterModelMatrix + 4 * turned;
        const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
        return dot / (columnLength(turned) *
                      std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]));
    };
    spriteExtension[1].pitch = 0;
    spriteExtension[1].roll = 512;
    put(1, 0);
    luster_renderSprite(0);
    EXPECT_NEAR(across(1, 2), -1.0, 1e-4);
    spriteExtension[1].pitch = 512;
    spriteExtension[1].roll = 0;
    put(1, 0);
    luster_renderSprite(0);
    EXPECT_NEAR(across(0, 2), -1.0, 1e-4);
    spriteExtension[1] = {};
}

// A HUD model whose position is not a number in any one of its axes is drawn at the camera rather
// than lost.
TEST_F(LusterModelTest, HudModelWithoutAPositionIsDrawnAtTheCamera) {
    cube();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(axis);
        put(0, 0);
        tspr.owner = 16500;
        const float position[3] = {axis == 0 ? nan : 0.0f, axis == 1 ? nan : 0.0f, axis == 2 ? nan : 0.0f};
        memcpy(&tspr.x, &position[0], 4);
        memcpy(&tspr.y, &position[1], 4);
        memcpy(&tspr.z, &position[2], 4);
        modelDraws.clear();
        luster_renderSprite(0);
        EXPECT_FALSE(modelDraws.empty());
        for (int i = 0; i < 16; i++)
            EXPECT_TRUE(std::isfinite(lusterModelMatrix[i])) << i;
    }
}

// A HUD model's position is carried relative to the camera and back: with a level view it lands where
// its tsprite says (GL y, -z / 16, -x), wherever the camera stands; camera and position off the axes.
TEST_F(LusterModelTest, HudModelLandsAtItsPositionFromAnyCamera) {
    cube();
    const float position[3] = {3100.5f, -1900.25f, -4000.0f};
    std::vector<std::array<float, 16>> matrices;
    for (const auto& camera : {std::array<float, 3>{0, 0, -8192}, std::array<float, 3>{3000, -2000, -4096}}) {
        SCOPED_TRACE(camera[0]);
        viewPosXF = camera[0], viewPosYF = camera[1], viewPosZF = camera[2];
        lusterRooms.viewHorizonAngle = 0;
        put(0, 0);
        tspr.owner = 16500;
        memcpy(&tspr.x, &position[0], 4);
        memcpy(&tspr.y, &position[1], 4);
        memcpy(&tspr.z, &position[2], 4);
        modelDraws.clear();
        luster_renderSprite(0);
        ASSERT_FALSE(modelDraws.empty());
        matrices.emplace_back();
        memcpy(matrices.back().data(), lusterModelMatrix, sizeof(float) * 16);
    }
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(matrices[1][size_t(i)], matrices[0][size_t(i)],
                    1e-3f * (1 + std::fabs(matrices[0][size_t(i)])))
            << i;
}

// Every owner from 16384 on is the HUD's: the first of them is placed like any other. The pivot turn
// by the extension's pitch is for map sprites only: a HUD model with a pitch is placed the same.
TEST_F(LusterModelTest, HudOwnerModelIsDrawn) {
    cube();
    spriteExtension[16500].pitch = 512;
    std::vector<std::array<float, 16>> matrices;
    for (const int16_t owner : {int16_t(16500), int16_t(16384)}) {
        SCOPED_TRACE(owner);
        put(0, 0);
        tspr.owner = owner;
        LusterSprite* before[MAXSPRITES];
        memcpy(before, lusterSprites, sizeof before);
        modelDraws.clear();
        luster_renderSprite(0);
        EXPECT_FALSE(modelDraws.empty());
        EXPECT_EQ(memcmp(before, lusterSprites, sizeof before), 0);
        matrices.emplace_back();
        memcpy(matrices.back().data(), lusterModelMatrix, sizeof(float) * 16);
    }
    spriteExtension[16500].pitch = 0;
    EXPECT_EQ(matrices[0], matrices[1]);
}

// A sprite is drawn as its tile's model only when its owner allows models and the model is not a voxel
// model; otherwise it is a quad with a record of its own.
TEST_F(LusterModelTest, OwnersRefusingModelsAndVoxelModelsAreDrawnAsQuads) {
    const int32_t id = cube();
    Model* model = model_find(id);
    ASSERT_NE(model, nullptr);
    const int32_t kind = model->kind;
    struct Row {
        const char* what;
        int16_t owner;
        uint16_t flags;
        int32_t kind;
        bool asModel;
    };
    const Row rows[] = {{"a model", 2, 0, MODEL_KIND_MD3, true},
                        {"an owner refusing models", 3, SPREXT_NOMODEL, MODEL_KIND_MD3, false},
                        {"a voxel model", 4, 0, MODEL_KIND_VOXEL, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        spriteExtension[row.owner] = {};
        spriteExtension[row.owner].flags = row.flags;
        model->kind = row.kind;
        put(row.owner, 0);
        modelDraws.clear();
        luster_renderSprite(0);
        model->kind = kind;
        EXPECT_EQ(!modelDraws.empty(), row.asModel);
        EXPECT_EQ(lusterSprites[row.owner] != nullptr, !row.asModel);
        spriteExtension[row.owner] = {};
    }
}

// A pitched or rolled model turns about the owner's pivot: the pivot point lands where it lies in the
// unturned model, while the model's origin moves.
TEST_F(LusterModelTest, PitchAndRollTurnAboutThePivot) {
    cube();
    const auto placed = [](const float* m, const double v[3]) {
        std::array<double, 3> out{};
        for (int r = 0; r < 3; r++)
            out[size_t(r)] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
        return out;
    };
    const struct { int16_t pitch, roll; } turns[] = {{512, 0}, {0, 300}, {-200, 700}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(testing::Message() << turn.pitch << " " << turn.roll);
        spriteExtension[1] = {};
        spriteExtension[1].pivotOffsetX = 1000;
        spriteExtension[1].pivotOffsetY = -600;
        put(1, 0);
        luster_renderSprite(0);
        float plain[16];
        memcpy(plain, lusterModelMatrix, sizeof plain);
        // The pivot in model units: its offsets over the model's scale along x (the column's length).
        const double q = columnLength(0);
        const double pivot[3] = {1000 / q, -600 / q, 0};
        const double origin[3] = {0, 0, 0};
        spriteExtension[1].pitch = turn.pitch;
        spriteExtension[1].roll = turn.roll;
        put(1, 0);
        luster_renderSprite(0);
        const auto before = placed(plain, pivot), after = placed(lusterModelMatrix, pivot);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(after[size_t(i)], before[size_t(i)], 0.05) << i;
        const auto from = placed(plain, origin), to = placed(lusterModelMatrix, origin);
        EXPECT_GT(std::abs(to[0] - from[0]) + std::abs(to[1] - from[1]) + std::abs(to[2] - from[2]), 10.0);
    }
    spriteExtension[1] = {};
}

// A model keeps at most 31 lights, one pass each, however many reach it; the pass limit the console shows
// cuts them further (the cvar's default of 5 before anything sets it).
TEST_F(LusterModelTest, ModelLightsStopAtThirtyOne) {
    cube();
    const int savedPriority = r_pr_maxlightpriority;
    r_pr_maxlightpriority = 6;
    for (int i = 0; i < 40; i++) {
        light& l = lusterLights[i];
        l = {};
        l.x = 512, l.z = -4096;
        l.range = 1000;
        l.sector = 0;
        l.flags = LIGHT_ACTIVE;
    }
    lusterLightCount = 40;
    const int surfaces = model_findMd3(tileModels[model_lookupForTile(TILE, 0)].modelId)->header.surfaceCount;
    ASSERT_GT(surfaces, 0);
    // Passes allowed (0: none set) -> passes drawn per surface.
    ASSERT_EQ(r_pr_maxlightpasses, 5);
    const int rows[][2] = {{0, 5}, {32, 31}, {3, 3}};
    for (const auto& row : rows) {
        if (row[0]) lusterMaxLightPasses = row[0];
        put(7, 0);
        modelDraws.clear();
        luster_renderSprite(0);
        EXPECT_EQ(int(modelDraws.size()), row[1] * surfaces) << row[0];
    }
    for (int i = 0; i < 40; i++)
        lusterLights[i] = {};
    lusterLightCount = 0;
    r_pr_maxlightpriority = savedPriority;
}

// Quad corners in GL space for a sprite at engine (512, 0, -4096) (GL (0, 256, -512)) seen from a level
// camera facing angle 0: tile 0 is 64 x 64 texels, both repeats 64. A face sprite is 64 x 64 x 0.2 =
// 819 units wide and 1,024 high, standing on its z; a floor sprite (facing 1024: no turn) is 1,024 x
// 1,024 and lies one GL unit (16 engine units) above its z, its y offset (8 texels: 128 units) moving it
// along +z, or along -z when it is y-flipped.
TEST_F(LusterSpritesTest, QuadCornersOfFaceAndFloorSprites) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const int savedBillboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = 0;
    const struct {
        uint16_t cstat;
        int16_t ang;
        int8_t yoffset;
        float corners[4][3];
    } rows[] = {
        {0x00,
         0,
         0,
         {{-409.5f, 256, -512}, {409.5f, 256, -512}, {409.5f, 1280, -512}, {-409.5f, 1280, -512}}},
        {0x20, 1024, 8, {{-512, 257, 128}, {512, 257, 128}, {512, 257, -896}, {-512, 257, -896}}},
        {0x28, 1024, 8, {{-512, 257, -128}, {512, 257, -128}, {512, 257, -1152}, {-512, 257, -1152}}},
    };
    int16_t owner = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat " << std::hex << row.cstat);
        tsprite& t = put(owner, 512, 0, -4096, row.cstat, row.ang);
        t.yoffset = row.yoffset;
        luster_renderSprite(0);
        ASSERT_NE(lusterSprites[owner], nullptr);
        const LusterPlane& plane = planeOf(owner);
        ASSERT_EQ(plane.vertcount, 4);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(plane.buffer[i].x, row.corners[i][0], 1e-2) << i;
            EXPECT_NEAR(plane.buffer[i].y, row.corners[i][1], 1e-2) << i;
            EXPECT_NEAR(plane.buffer[i].z, row.corners[i][2], 1e-2) << i;
        }
        owner++;
    }
    r_pr_billboardingmode = savedBillboarding;
}

} // namespace

namespace {

// The extension's away flags push a wall or floor sprite two units along its facing direction (away1) or
// against it (away2): the same quad as the unflagged sprite placed there. At the square angles the push
// is whole units.
TEST_F(LusterSpritesTest, AwayFlagsPushTheSpriteTwoUnitsAlongItsFacing) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    const struct {
        int16_t angle;
        int32_t dx, dy; // the push of away1
    } pushes[] = {{0, 2, 0}, {512, 0, 2}, {1024, -2, 0}, {1536, 0, -2}};
    int16_t owner = 100;
    for (const uint16_t kind : {0x10, 0x20}) {
        for (const auto& p : pushes) {
            for (const uint16_t flag : {SPREXT_AWAY1, SPREXT_AWAY2}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << " angle " << p.angle << " flag " << flag);
                const int32_t sign = flag == SPREXT_AWAY1 ? 1 : -1;
                spriteExtension[owner].flags = flag;
                put(owner, 512, 40, -4096, kind, p.angle);
                luster_renderSprite(0);
                put(int16_t(owner + 1), 512 + sign * p.dx, 40 + sign * p.dy, -4096, kind, p.angle);
                luster_renderSprite(0);
                spriteExtension[owner].flags = 0;
                const LusterPlane &pushed = planeOf(owner), &placed = planeOf(owner + 1);
                ASSERT_EQ(pushed.vertcount, 4);
                for (int i = 0; i < 4; i++) {
                    EXPECT_NEAR(pushed.buffer[i].x, placed.buffer[i].x, 1e-3) << i;
                    EXPECT_NEAR(pushed.buffer[i].y, placed.buffer[i].y, 1e-3) << i;
                    EXPECT_NEAR(pushed.buffer[i].z, placed.buffer[i].z, 1e-3) << i;
                }
                owner = int16_t(owner + 2);
            }
        }
    }
}

} // namespace

namespace {

// A one-sided floor sprite that is also y-flipped is seen from below: it culls the front face for its
// draw and the back face again afterwards. No other one-sided sprite changes the culled face, a
// y-flipped wall sprite neither.
TEST_F(LusterSpritesTest, OnlyAYFlippedFloorSpriteCullsTheOtherFace) {
    start(genmap_boxRoom());
    view(0, 0, -8192, 0, 0);
    static std::vector<GLenum> faces;
    static void (*cullFake)(GLenum) = nullptr;
    cullFake = gl.cullFace;
    gl.cullFace = [](GLenum mode) {
        faces.push_back(mode);
        if (cullFake) cullFake(mode);
    };
    const struct {
        uint16_t cstat;
        std::vector<GLenum> faces;
    } cases[] = {{0x50, {}}, {0x58, {}}, {0x60, {}}, {0x68, {GL_FRONT, GL_BACK}}};
    int16_t owner = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cstat);
        faces.clear();
        put(owner++, 512, 0, -4096, c.cstat, 1024);
        luster_renderSprite(0);
        EXPECT_EQ(faces, c.faces);
    }
    gl.cullFace = cullFake;
}

} // namespace
