// Prism's sprites over a recording GL stand-in: refusals and animation, face sprites cut at the sector's
// ceiling with their texture kept, wall sprites snapped onto a wall within 4.5 angle units and pulled in
// front of it, the depth bias, one-sided floor sprites, the texture corners of each kind, models and
// voxel slots through the model hooks, and the tile table left as it was whatever the sprite.

#include "engine/prism/prism_sprite.h"

#include "engine/art/defs_tiles.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/spriteext.h"
#include "engine/prism/prism_masked.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_wallsprite.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "engine/art/voxel.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/view3d/render_testutil.h"

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace rendertest;

namespace {

struct SpriteDrawn {
    std::vector<PrismPoint> points;
    int method;
    TexPlane x, y, o;
    int tile;
    int repeatS, repeatT;
};
std::vector<SpriteDrawn> spriteDrawn;
std::vector<int> modelDraws;

void spriteRecordDraw(const PrismPoint* p, int n, int method) {
    spriteDrawn.push_back({std::vector<PrismPoint>(p, p + n), method, texMapX, texMapY, texMapOrigin,
                           drawPicnum, drawpolyRepeatS, drawpolyRepeatT});
}

constexpr int SPRITE_TILE = 20; // 16 x 16 in the solid art

class PrismSpriteTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        fakegl::install();
        gl.viewport = [](GLint, GLint, GLsizei, GLsizei) {};
        gl.depthFunc = [](GLenum) {};
        gl.alphaFunc = [](GLenum, GLclampf) {};
        gl.polygonMode = [](GLenum, GLenum) {};
        gl.matrixMode = [](GLenum) {};
        gl.loadIdentity = [] {};
        gl.loadMatrixf = [](const GLfloat*) {};
        glstate_resetCache();
        spriteDrawn.clear();
        modelDraws.clear();
        prismMaskedDraw = spriteRecordDraw;
        r_projectionhack = 0;
        load(genmap_boxRoom()); // x, y -1024..1024; wall 1 runs (1024,-1024) -> (1024,1024)
        sectors[0].ceilingz = -16384;
        sectors[0].floorz = 0;
        openFrame(320, 240);
        currentRendmode = 3;
        pose(-900, 0, -4096, 0);
    }
    void TearDown() override {
        currentRendmode = 0;
        RenderTest::TearDown();
    }
    void pose(int32_t x, int32_t y, int32_t z, int16_t angle) {
        classicSetCamera(x, y, z, int32_t(angle) << 16, 100 << 16);
        ASSERT_TRUE(prism_computeProjection());
    }
    // Tsprite k (drawn as entry k) of a 16 x 16 tile.
    tsprite& sprite(int k, int32_t x, int32_t y, int32_t z, uint16_t cstat, int16_t angle = 0) {
        tsprite& t = tsprites[k];
        t = tsprite{};
        t.x = x;
        t.y = y;
        t.z = z;
        t.cstat = cstat;
        t.picnum = SPRITE_TILE;
        t.xrepeat = 32;
        t.yrepeat = 32;
        t.ang = angle;
        t.owner = int16_t(k);
        t.sectnum = 0;
        tspriteDrawOrder[k] = &t;
        return t;
    }
    // The sprites of every kind drawn from a picture of artW x artH with tile offsets (3, -2), whose DEF
    // size and offsets are `def` (none when its width is 0), with replacements on or off.
    void faceFloorAndWallSprites(int artW, int artH, TileSetup def = {}, int hightile = 0);
    static double depthAt(const SpriteDrawn& d, double x, double y) { return x * d.x.d + y * d.y.d + d.o.d; }
    static double uAt(const SpriteDrawn& d, double x, double y) {
        return (x * d.x.u + y * d.y.u + d.o.u) / depthAt(d, x, y);
    }
    static double vAt(const SpriteDrawn& d, double x, double y) {
        return (x * d.x.v + y * d.y.v + d.o.v) / depthAt(d, x, y);
    }
    // Every vertex of the polygon carries a corner of the 16 x 16 texture, each corner once.
    static void expectTextureCorners(const SpriteDrawn& d, double tolerance) {
        ASSERT_EQ(d.points.size(), 4u);
        int seen = 0;
        for (const PrismPoint& p : d.points) {
            const double u = uAt(d, p.x, p.y), v = vAt(d, p.x, p.y);
            const int cu = u < 8 ? 0 : 1, cv = v < 8 ? 0 : 1;
            EXPECT_NEAR(u, cu * 16, tolerance);
            EXPECT_NEAR(v, cv * 16, tolerance);
            seen |= 1 << (cu * 2 + cv);
        }
        EXPECT_EQ(seen, 15);
    }
};

TEST_F(PrismSpriteTest, RefusedPicturesOwnersAndSectors) {
    tileAnim[30719] = {4, 0, 0, 2 << 6, 0}; // counting up from the last tile
    frameClock = 3;
    const struct {
        int16_t picture, owner, sector;
    } cases[] = {{-1, 0, 0},           {-30000, 0, 0},       {30719, 0, 0},
                 {SPRITE_TILE, -1, 0}, {SPRITE_TILE, 0, -1}, {SPRITE_TILE, 0, 1}};
    for (const auto& c : cases) {
        tsprite& t = sprite(0, 0, 0, -2048, 0);
        t.picnum = c.picture;
        t.owner = c.owner;
        t.sectnum = c.sector;
        prism_drawsprite(0);
    }
    EXPECT_TRUE(spriteDrawn.empty());
    for (int i : {-1, MAXSPRITESONSCREEN, 7})
        prism_drawsprite(i); // outside, outside, empty entry
    EXPECT_TRUE(spriteDrawn.empty());
    sprite(0, 0, 0, -2048, 0);
    prism_drawsprite(0);
    EXPECT_EQ(spriteDrawn.size(), 1u);

    // Animated past the last tile: refused, and the tsprite keeps its picture.
    tsprite& t = sprite(0, 0, 0, -2048, 0);
    t.picnum = 30719;
    prism_drawsprite(0);
    EXPECT_EQ(t.picnum, 30719);
    // Tiles without a width or a height.
    spriteDrawn.clear();
    for (TileSize size : {TileSize{0, 16}, TileSize{16, 0}, TileSize{-4, 16}}) {
        tileSize[SPRITE_TILE] = size;
        sprite(0, 0, 0, -2048, 0);
        prism_drawsprite(0);
    }
    EXPECT_TRUE(spriteDrawn.empty());
    // The last tile itself, not animated, is drawn.
    tileAnim[30719] = {};
    tileSize[30719] = {16, 16};
    sprite(0, 0, 0, -2048, 0).picnum = 30719;
    prism_drawsprite(0);
    ASSERT_EQ(spriteDrawn.size(), 1u);
    EXPECT_EQ(spriteDrawn[0].tile, 30719);
}

TEST_F(PrismSpriteTest, RotatedCopyOnlyForTspritesWithoutAMapSprite) {
    tileRotatedCopy[SPRITE_TILE].copy = 40;
    for (int16_t owner : {int16_t(16383), int16_t(16384), int16_t(20000)}) {
        tsprite& t = sprite(0, 0, 0, -2048, 0x1000);
        t.owner = owner;
        prism_drawsprite(0);
        EXPECT_EQ(t.picnum, owner >= 16384 ? 40 : SPRITE_TILE) << owner;
    }
}

TEST_F(PrismSpriteTest, AnimationIsStoredAndAZeroCountIsNoAnimation) {
    const struct {
        uint8_t frames, typeSpeed;
        int32_t clock;
        int expected;
    } cases[] = {
        {0, 1 << 6, 5, SPRITE_TILE},           // oscillating with no frames: no animation
        {4, 1 << 6, 5, SPRITE_TILE + 3},       // 5 mod 8 = 5, mirrored above 4: 3
        {4, 2 << 6, 7, SPRITE_TILE + 2},       // 7 mod 5
        {4, 3 << 6, 7, SPRITE_TILE - 2},       // counting down
        {4, (2 << 6) | 1, 7, SPRITE_TILE + 3}, // speed 1: clock 7 >> 1 = 3
    };
    for (const auto& c : cases) {
        spriteDrawn.clear();
        tileAnim[SPRITE_TILE] = {c.frames, 0, 0, c.typeSpeed, 0};
        frameClock = c.clock;
        tsprite& t = sprite(0, 0, 0, -2048, 0);
        prism_drawsprite(0);
        EXPECT_EQ(t.picnum, c.expected) << int(c.frames) << " " << int(c.typeSpeed);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_EQ(spriteDrawn[0].tile, c.expected);
    }
}

TEST_F(PrismSpriteTest, FaceSpriteIsCutAtTheCeilingWithItsTextureKept) {
    // 16 texels x yrepeat 32 x 4 = 2048 units tall, bottom at z -15000: its top would be at -17048,
    // above the ceiling at -16384.
    const int32_t z = -15000, camZ = -4096;
    sprite(0, 0, 0, z, 0);
    prism_drawsprite(0);
    ASSERT_EQ(spriteDrawn.size(), 1u);
    const SpriteDrawn& d = spriteDrawn[0];
    const float top = d.points[0].y, bottom = d.points[2].y;
    EXPECT_NEAR((top - prismHorizY) / (bottom - prismHorizY), double(-16384 - camZ) / (z - camZ), 1e-5);
    // The texture is cut, not squeezed: the cut row shows v = 16 * (1 - 1384 / 2048).
    EXPECT_NEAR(vAt(d, d.points[0].x, top), 16.0 * (1 - 1384.0 / 2048), 0.01);
    EXPECT_NEAR(vAt(d, d.points[0].x, bottom), 16.0, 0.01);

    // A parallaxed ceiling does not cut.
    spriteDrawn.clear();
    sectors[0].ceilingstat = 1;
    sprite(0, 0, 0, z, 0);
    prism_drawsprite(0);
    ASSERT_EQ(spriteDrawn.size(), 1u);
    EXPECT_NEAR((spriteDrawn[0].points[0].y - prismHorizY) / (spriteDrawn[0].points[2].y - prismHorizY),
                double(z - 2048 - camZ) / (z - camZ), 1e-5);
    expectTextureCorners(spriteDrawn[0], 0.01);
}

// A face sprite is cut at its sector's ceiling and floor unless that plane is parallaxed or sloped; a
// wall sprite unless it is parallaxed (a sloped plane cuts it at its flat height). Each plane by its own
// stat: the other plane's stat is set otherwise in every row.
TEST_F(PrismSpriteTest, SpritesAreCutAtEachPlaneByThatPlanesOwnStat) {
    const int32_t camZ = -4096;
    const auto extent = [&](uint16_t cstat, int32_t z, uint16_t ceilingStat, uint16_t floorStat) {
        sectors[0].ceilingstat = ceilingStat;
        sectors[0].floorstat = floorStat;
        spriteDrawn.clear();
        sprite(0, 0, 0, z, cstat, 300);
        prism_drawsprite(0);
        EXPECT_EQ(spriteDrawn.size(), 1u);
        std::pair<float, float> e{1e9f, -1e9f};
        if (spriteDrawn.empty()) return e;
        for (const PrismPoint& p : spriteDrawn[0].points)
            e.first = std::min(e.first, p.y), e.second = std::max(e.second, p.y);
        return e;
    };
    const struct {
        uint16_t cstat;
        bool ceiling;
        uint16_t stat, otherStat;
        bool cut;
    } rows[] = {
        {0x00, true, 0, 1, true},  {0x00, true, 1, 0, false},  {0x00, true, 2, 0, false},
        {0x00, false, 0, 1, true}, {0x00, false, 1, 0, false}, {0x00, false, 2, 0, false},
        {0x00, false, 0, 2, true}, {0x10, true, 0, 1, true},   {0x10, true, 1, 0, false},
        {0x10, true, 2, 1, true},  {0x10, false, 0, 1, true},  {0x10, false, 1, 0, false},
        {0x10, false, 2, 1, true}, {0x10, true, 0, 2, true},
    };
    pose(-900, 0, camZ, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "cstat 0x" << std::hex << row.cstat << std::dec
                                        << (row.ceiling ? " ceiling" : " floor") << " stat " << row.stat
                                        << ", the other plane's " << row.otherStat);
        // 2048 units tall: across the ceiling at -16384 from z -15000, across the floor at 0 from 1000.
        const int32_t z = row.ceiling ? -15000 : 1000;
        const auto whole = extent(row.cstat, z, 1, 1);
        const auto got = row.ceiling ? extent(row.cstat, z, row.stat, row.otherStat)
                                     : extent(row.cstat, z, row.otherStat, row.stat);
        const float wholeEdge = row.ceiling ? whole.first : whole.second,
                    edge = row.ceiling ? got.first : got.second;
        if (row.cut)
            EXPECT_GT(std::abs(edge - wholeEdge), 2.0f);
        else
            EXPECT_NEAR(edge, wholeEdge, 1e-3f);
        // The other end is never cut.
        EXPECT_NEAR(row.ceiling ? got.second : got.first, row.ceiling ? whole.second : whole.first, 1e-3f);
    }
    sectors[0].ceilingstat = sectors[0].floorstat = 0;
}

TEST_F(PrismSpriteTest, TextureCornersOfEachKind) {
    const struct {
        uint16_t cstat;
        int32_t x, z;
        int16_t angle;
    } cases[] = {
        {0x00, 0, -2048, 0},    {0x04, 0, -2048, 0},    {0x08, 0, -2048, 0},    {0x80, 0, -2048, 0},
        {0x10, 0, -2048, 1024}, {0x14, 0, -2048, 1024}, {0x18, 0, -2048, 1024}, {0x10, 0, -2048, 0},
        {0x20, 0, -2048, 0},    {0x24, 0, -2048, 300},  {0x28, 0, -6000, 0},    {0x20, 0, -6000, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cstat << std::dec << " " << c.angle);
        spriteDrawn.clear();
        sprite(0, c.x, 0, c.z, c.cstat, c.angle);
        prism_drawsprite(0);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        expectTextureCorners(spriteDrawn[0], 0.02);
        EXPECT_EQ(spriteDrawn[0].method, 5);
    }
}

TEST_F(PrismSpriteTest, WallSpriteSnapsWithinFourAndAHalfUnits) {
    // Wall 1 runs (1024,-1024) -> (1024,1024); a sprite lying on it faces -x: angle 1024.
    ASSERT_EQ(walls[1].x, 1024);
    ASSERT_EQ(walls[2].x, 1024);
    const struct {
        int16_t angle;
        bool snapped;
    } cases[] = {{1024, true}, {1020, true}, {1028, true}, {1019, false}, {1029, false}, {0, false}};
    for (const auto& c : cases) {
        prism_clearWallSpriteCache();
        sprite(3, 1024, 0, -2048, 0x10, c.angle);
        spriteDrawn.clear();
        prism_drawsprite(3);
        ASSERT_EQ(spriteDrawn.size(), 1u) << c.angle;
        EXPECT_EQ(wallSpriteCache[3].wall, 1) << c.angle;
        EXPECT_EQ(wallSpriteCache[3].recompute, c.snapped ? 0 : 1) << c.angle;
        if (c.snapped) {
            EXPECT_NEAR(wallSpriteCache[3].dirX, 0, 1e-6);
            EXPECT_NEAR(wallSpriteCache[3].dirY, 1, 1e-6);
        }
    }

    // Snapped, it lies nearer by 1/2048 of its distance: the depth term at the centre column grows by
    // 2048/2047 against the same sprite turned 5 units (whose centre stays on the wall).
    prism_clearWallSpriteCache();
    sprite(3, 1024, 0, -2048, 0x10, 1029);
    spriteDrawn.clear();
    prism_drawsprite(3);
    sprite(3, 1024, 0, -2048, 0x10, 1024);
    prism_drawsprite(3);
    ASSERT_EQ(spriteDrawn.size(), 2u);
    const double centre = prismHalfX;
    EXPECT_NEAR(depthAt(spriteDrawn[1], centre, 100) / depthAt(spriteDrawn[0], centre, 100), 2048.0 / 2047,
                2e-6);
    // The cached direction is reused.
    EXPECT_EQ(wallSpriteCache[3].recompute, 0);
    spriteDrawn.clear();
    prism_drawsprite(3);
    ASSERT_EQ(spriteDrawn.size(), 1u);
    EXPECT_NEAR(depthAt(spriteDrawn[0], centre, 100) / depthAt(spriteDrawn[1 - 1], centre, 100), 1, 1e-9);
}

TEST_F(PrismSpriteTest, DepthBias) {
    r_spritedepth = 1.5f;
    r_spritedepthmul = 0.5f;
    const struct {
        int index;
        int32_t dx, dy, dz;
        double dist;
    } cases[] = {
        {0, 1000, 0, 0, 938},     // 1000 - 1000/16
        {0, 0, -1000, 0, 938},    //
        {0, 0, 0, 16000, 938},    // dz counts a sixteenth
        {0, 100, 100, 1600, 169}, // 100 - 6 + 3/8 of 200
        {4, 1000, 0, 0, 938},     // a later tsprite
        {0, 0, 0, 0, 1},          // at the camera: at least 1
        {0, 3, 0, 8, 3},          // 3 - 0 + 0
    };
    for (const auto& c : cases) {
        const float f = prism_spriteDepthBias(c.index, c.dx, c.dy, c.dz);
        EXPECT_FLOAT_EQ(f, float(1.5 + 0.5 / ((c.index + 1) * c.dist))) << c.dx << " " << c.dy << " " << c.dz;
        EXPECT_TRUE(std::isfinite(f));
    }
    // Two wall sprites at one place: the later tsprite lies deeper.
    sprite(0, 0, 0, -2048, 0x10, 1024);
    sprite(1, 0, 0, -2048, 0x10, 1024);
    prism_drawsprite(0);
    prism_drawsprite(1);
    ASSERT_EQ(spriteDrawn.size(), 2u);
    EXPECT_GT(depthAt(spriteDrawn[0], prismHalfX, 100), depthAt(spriteDrawn[1], prismHalfX, 100));
}

TEST_F(PrismSpriteTest, OneSidedFloorSprites) {
    const int32_t z = -4096;
    const struct {
        int32_t camZ;
        bool yflip, away;
    } cases[] = {
        {z + 100, false, true}, {z, false, false}, {z - 100, false, false},
        {z + 100, true, false}, {z, true, true},   {z - 100, true, true},
    };
    for (const auto& c : cases) {
        pose(-900, 0, c.camZ, 0);
        tsprite& t = sprite(0, 0, 0, z, 0x60 | (c.yflip ? 8 : 0));
        EXPECT_EQ(prism_floorSpriteFacesAway(&t), c.away) << c.camZ - z << " " << c.yflip;
        spriteDrawn.clear();
        prism_drawsprite(0);
        if (c.camZ != z) { // level, the plane is seen edge-on either way
            EXPECT_EQ(spriteDrawn.empty(), c.away) << c.camZ - z << " " << c.yflip;
        }
        t.cstat &= ~0x40;
        EXPECT_FALSE(prism_floorSpriteFacesAway(&t));
    }
    // A sloped sprite (angle 0, slope 4096: 16 z units per map unit, falling toward -x as the map's clipping
    // and hit scans take its plane): 900 units away, its plane under the camera lies 14,400 units below
    // the sprite's own z.
    const int32_t under = -4096 + 14400;
    for (const auto& c : {std::pair{under + 100, true}, std::pair{under - 100, false}}) {
        pose(-900, 0, c.first, 0);
        tsprite& t = sprite(0, 0, 0, -4096, 0x70);
        t.xoffset = 0;
        t.yoffset = 0x10; // slope 0x1000
        EXPECT_EQ(prism_floorSpriteFacesAway(&t), c.second) << c.first;
        t.cstat |= 8;
        EXPECT_EQ(prism_floorSpriteFacesAway(&t), !c.second) << c.first;
    }
}

// Face, floor and wall sprites of a picture that is neither square nor a power of two, with repeats that
// differ, picture and sprite offsets and every flip, at angles off the axes and seen from a camera turned
// off them: every drawn corner must be where the world point of the texel it carries projects. A face
// sprite stands square to the view, a texel xrepeat / 5 map units across, its x offset flipped with it
// and its y offset raising it whatever its flips. On the map, a floor sprite lies with the top of its
// picture toward its facing and its u axis to the facing's right, a wall sprite's u axis runs to the
// facing's left; a texel is xrepeat / 4 map units across and yrepeat / 4 deep (a floor sprite) or yrepeat
// x 4 z units tall (a wall sprite). The picture's point (w / 2 + x offset, h / 2 + y offset), halves
// rounded down, sits on the sprite's place (an upright sprite's foot row h, raised by its y offset, or
// its row h / 2 when centred); an x-flip mirrors the texture across and negates the x offset, a y-flip
// negates a wall or floor sprite's y offset and mirrors an upright sprite's texture upside down (a floor
// sprite's texture stays as it is). Pictures of even and of odd sizes.
TEST_F(PrismSpriteTest, FaceFloorAndWallSpritesInGeneralPosition) {
    for (const std::array<int, 2> size : {std::array<int, 2>{24, 10}, {23, 9}})
        faceFloorAndWallSprites(size[0], size[1]);
}

// A DEF size and offsets of a sprite's tile (width apart from height, x offset apart from y offset) take
// the place of the picture's own while replacements are on, for face, wall and floor sprites alike;
// with replacements off, or a DEF width of 0, the picture's own size and offsets hold.
TEST_F(PrismSpriteTest, DefSizesAndOffsetsOfSpriteTilesWithReplacementsOnAndOff) {
    // The room's ceiling and floor far off, so that no sprite of the DEF's larger sizes is cut by them.
    sectors[0].ceilingz = -(1 << 20);
    sectors[0].floorz = 1 << 20;
    for (const int hightile : {1, 0}) {
        faceFloorAndWallSprites(24, 10, {13, 30, -4, 7}, hightile);
        faceFloorAndWallSprites(23, 9, {34, 19, 6, -5}, hightile);
    }
    faceFloorAndWallSprites(24, 10, {0, 30, -4, 7}, 1);
}

void PrismSpriteTest::faceFloorAndWallSprites(const int artW, const int artH, const TileSetup def,
                                              const int hightile) {
    const bool replaced = hightile && def.width;
    const int w = replaced ? def.width : artW, h = replaced ? def.height : artH;
    const int tileXo = replaced ? def.xOffset : 3, tileYo = replaced ? def.yOffset : -2;
    SCOPED_TRACE(testing::Message() << "picture " << artW << " x " << artH << ", DEF " << def.width << " x "
                                    << def.height << " at " << int(def.xOffset) << ", " << int(def.yOffset)
                                    << ", replacements " << hightile);
    tiles_setSize(SPRITE_TILE, artW, artH);
    const TileAnim savedAnim = tileAnim[SPRITE_TILE];
    const TileSetup savedSetup = tileSetup[SPRITE_TILE];
    tileAnim[SPRITE_TILE].xOffset = 3;
    tileAnim[SPRITE_TILE].yOffset = -2;
    tileSetup[SPRITE_TILE] = def;
    const int savedHightile = r_hightile;
    r_hightile = hightile;
    const struct {
        uint16_t cstat;
        int16_t angle;
        int32_t x, y, z;
        int8_t xoffset, yoffset;
        int32_t camX, camY, camZ;
        int16_t camAngle;
    } rows[] = {
        {0x20, 300, -200, 150, -1000, 4, -3, -900, 200, -4096, 100},
        {0x24, 1700, 100, -250, -1000, -5, 2, -850, -300, -6000, 1950},
        {0x28, 900, -100, 300, -9000, 2, 6, -900, 100, -4096, 40},
        {0x2C, 2000, 300, 50, -8000, -6, -4, -950, 400, -3000, 2030},
        {0x10, 300, -150, 200, -1000, 4, -3, -900, 200, -4096, 100},
        {0x14, 1300, 200, -200, -2000, -5, 2, -850, -300, -6000, 1950},
        {0x18, 700, 0, 350, -500, 2, 6, -900, 100, -4096, 40},
        {0x9C, 1900, 300, 0, -3000, -6, -4, -950, 400, -3000, 2030},
        {0x00, 300, -150, 200, -1000, 4, -3, -900, 200, -4096, 100},
        {0x04, 1300, 200, -200, -2000, -5, 2, -850, -300, -6000, 1950},
        {0x08, 700, 0, 350, -500, 2, 6, -900, 100, -4096, 40},
        {0x8C, 1900, 300, 0, -3000, -6, -4, -950, 400, -3000, 2030},
    };
    const auto table = [](int a, bool cosine) {
        const double r = (a & 2047) * 2.0 * M_PI / 2048.0;
        return std::round((cosine ? std::cos(r) : std::sin(r)) * 16384.0) / 16384.0;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "cstat 0x" << std::hex << row.cstat << std::dec << " angle " << row.angle);
        pose(row.camX, row.camY, row.camZ, row.camAngle);
        spriteDrawn.clear();
        prism_clearWallSpriteCache();
        tsprite& t = sprite(0, row.x, row.y, row.z, row.cstat, row.angle);
        t.xrepeat = 40;
        t.yrepeat = 24;
        t.xoffset = row.xoffset;
        t.yoffset = row.yoffset;
        prism_drawsprite(0);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        const SpriteDrawn& d = spriteDrawn[0];
        ASSERT_EQ(d.points.size(), 4u);

        const bool floor = (row.cstat & 0x30) == 0x20, face = (row.cstat & 0x30) == 0;
        const bool xflip = row.cstat & 4, yflip = row.cstat & 8;
        const double xo = (xflip ? -1 : 1) * (tileXo + row.xoffset);
        // A face sprite's y offset always raises it.
        const double yo = (yflip && !face ? -1 : 1) * (tileYo + row.yoffset);
        const double c = table(row.angle, true), sn = table(row.angle, false);
        // The world point of the texel (u, v) the texture shows.
        const auto world = [&](double u, double v) {
            const double ug = xflip ? w - u : u;
            std::array<double, 3> p{};
            if (floor) {
                const double across = (ug - (w / 2 + xo)) * 40 / 4, along = (h / 2 + yo - v) * 24 / 4;
                p = {row.x + along * c - across * sn, row.y + along * sn + across * c, double(row.z)};
            } else {
                const double vg = yflip ? h - v : v;
                const double across = (ug - (w / 2 + xo)) * 40 / 4;
                double foot = row.z - yo * 24 * 4;
                if (row.cstat & 0x80) foot += (h + 1) / 2 * 24 * 4;
                p = {row.x + across * sn, row.y - across * c, foot - (h - vg) * 24 * 4};
            }
            return p;
        };
        int corners = 0;
        for (const PrismPoint& point : d.points) {
            const double u = uAt(d, point.x, point.y), v = vAt(d, point.x, point.y);
            const int cu = u < w / 2.0 ? 0 : 1, cv = v < h / 2.0 ? 0 : 1;
            EXPECT_NEAR(u, cu * w, 0.02);
            EXPECT_NEAR(v, cv * h, 0.02);
            corners |= 1 << (cu * 2 + cv);
            if (face) {
                // Upright and square to the view at the sprite's depth, a texel xrepeat / 5 map units
                // across and yrepeat x 4 z units tall.
                const double dx = row.x - row.camX, dy = row.y - row.camY;
                const double X = dy * prismCosAng - dx * prismSinAng;
                const double D = dx * prismCosAngRange + dy * prismSinAngRange;
                ASSERT_GT(D, 1);
                const double perMapUnit = std::hypot(prismCosAng, prismSinAng) * prismHalfX / D;
                const double ug = xflip ? w - cu * w : cu * w, vg = yflip ? h - cv * h : cv * h;
                double foot = row.z - yo * 24 * 4;
                if (row.cstat & 0x80) foot += (h + 1) / 2 * 24 * 4;
                const double z = foot - (h - vg) * 24 * 4;
                EXPECT_NEAR(point.x,
                            X * prismHalfX / D + prismHalfX + (ug - (w / 2 + xo)) * 40 / 5.0 * perMapUnit,
                            0.02)
                    << "corner " << cu << cv;
                EXPECT_NEAR(point.y, (z - row.camZ) * prismYxScale / D + prismHorizY, 0.02)
                    << "corner " << cu << cv;
                continue;
            }
            const std::array<double, 3> p = world(cu * w, cv * h);
            const double wx = p[0] - row.camX, wy = p[1] - row.camY, wz = p[2] - row.camZ;
            const double X = wy * prismCosAng - wx * prismSinAng;
            const double D = wx * prismCosAngRange + wy * prismSinAngRange;
            ASSERT_GT(D, 1);
            EXPECT_NEAR(point.x, X * prismHalfX / D + prismHalfX, 0.02) << "corner " << cu << cv;
            EXPECT_NEAR(point.y, wz * prismYxScale / D + prismHorizY, 0.02) << "corner " << cu << cv;
        }
        EXPECT_EQ(corners, 15);
        // The picture's size is its own again after the draw.
        EXPECT_EQ(tileSize[SPRITE_TILE].x, artW);
        EXPECT_EQ(tileSize[SPRITE_TILE].y, artH);
    }
    tileAnim[SPRITE_TILE] = savedAnim;
    tileSetup[SPRITE_TILE] = savedSetup;
    r_hightile = savedHightile;
    tiles_setSize(SPRITE_TILE, 16, 16);
}

TEST_F(PrismSpriteTest, ModelsAndVoxelSlotsThroughTheHooks) {
    // No model layer: a voxel-slot tsprite draws nothing, a tile draws flat.
    tsprite& v = sprite(0, 0, 0, -2048, 0);
    v.clipdist = 0x10;
    v.picnum = 5;
    prism_drawsprite(0);
    EXPECT_TRUE(spriteDrawn.empty());
    sprite(0, 0, 0, -2048, 0);
    prism_drawsprite(0);
    EXPECT_EQ(spriteDrawn.size(), 1u);

    prismModelHooks.tileHasModel = [](int tile, int) { return tile == SPRITE_TILE ? 1 : 0; };
    prismModelHooks.md3draw = [](tsprite* s) {
        modelDraws.push_back(s->picnum);
        return 1;
    };
    prismModelHooks.voxelModel = [](int slot, float* x, float* z, float* o, float* s) {
        *x = 8, *z = 8, *o = 0, *s = 1;
        return slot == 5 ? 1 : 0;
    };
    prismModelHooks.voxdraw = [](int slot, tsprite*) {
        modelDraws.push_back(10000 + slot);
        return 1;
    };
    spriteDrawn.clear();
    sprite(0, 0, 0, -2048, 0);
    prism_drawsprite(0);
    EXPECT_TRUE(spriteDrawn.empty());
    EXPECT_EQ(modelDraws, std::vector<int>{SPRITE_TILE});

    // The extension's no-model flag draws it flat.
    spriteExtension[0].flags = SPREXT_NOMODEL;
    sprite(0, 0, 0, -2048, 0);
    prism_drawsprite(0);
    EXPECT_EQ(spriteDrawn.size(), 1u);
    EXPECT_EQ(modelDraws.size(), 1u);
    spriteExtension[0].flags = 0;

    // A voxel slot with a model is drawn as the voxel; one without draws nothing.
    tsprite& v5 = sprite(0, 0, 0, -2048, 0);
    v5.clipdist = 0x10;
    v5.picnum = 5;
    prism_drawsprite(0);
    tsprite& v6 = sprite(0, 0, 0, -2048, 0);
    v6.clipdist = 0x10;
    v6.picnum = 6;
    prism_drawsprite(0);
    EXPECT_EQ(modelDraws, (std::vector<int>{SPRITE_TILE, 10005}));
    EXPECT_EQ(spriteDrawn.size(), 1u);

    // A tile mapped to voxel slot 5 is drawn as the voxel only while voxels are on.
    prismModelHooks.tileHasModel = nullptr;
    tileToVoxel[SPRITE_TILE] = 5;
    modelDraws.clear();
    spriteDrawn.clear();
    r_voxels = 1;
    sprite(0, 0, 0, -2048, 0);
    prism_drawsprite(0);
    EXPECT_EQ(modelDraws, std::vector<int>{10005});
    EXPECT_TRUE(spriteDrawn.empty());
    r_voxels = 0;
    sprite(0, 0, 0, -2048, 0);
    prism_drawsprite(0);
    EXPECT_EQ(modelDraws.size(), 1u);
    EXPECT_EQ(spriteDrawn.size(), 1u);
}

TEST_F(PrismSpriteTest, ModelsTakePartInTheAimByTheirScreenBox) {
    prismModelHooks.tileHasModel = [](int, int) { return 1; };
    prismModelHooks.md3draw = [](tsprite*) { return 1; };
    mapCalls.yaxInMap = [] { return 1; };
    // A 16 x 16 face sprite at (0, 0), bottom z -2048, 32 x 32 repeats: centred on the middle column,
    // standing on its bottom row.
    const float bottom = float((-2048.0 + 4096) * prismYxScale / ((0.0 + 900) / 16) + prismHorizY);
    const struct {
        int16_t request, level;
        float x, y;
        bool hit;
    } cases[] = {
        {2, 8, 160, bottom - 5, true},  {2, 8, 160, bottom + 5, false}, {2, 8, 20, bottom - 5, false},
        {1, 8, 160, bottom - 5, true},  {1, 3, 160, bottom - 5, false}, {2, 3, 160, bottom - 5, true},
        {0, 8, 160, bottom - 5, false},
    };
    for (const auto& c : cases) {
        aimRequest = c.request;
        yaxDrawLevel = c.level;
        prismAimX = c.x;
        prismAimY = c.y;
        aimBestDepth = 0;
        aimIndex = -1;
        tsprite& t = sprite(0, 0, 0, -2048, 0);
        t.owner = 12;
        prism_drawsprite(0);
        EXPECT_EQ(aimIndex == 12 && aimKind == 3 && aimRequest == 1, c.hit)
            << c.request << " " << c.level << " " << c.x << " " << c.y;
        // A nearer pick already made keeps its place.
        if (c.hit) {
            aimIndex = -1;
            aimRequest = 2;
            prism_drawsprite(0);
            EXPECT_EQ(aimIndex, -1);
        }
    }
    aimRequest = 0;
    yaxDrawLevel = 8;
}

TEST_F(PrismSpriteTest, TileSizeIsUnchangedAfterManySprites) {
    for (int t = 0; t < 64; t++) {
        tileSetup[t] = {int16_t(t % 3 ? 0 : 8 + t), int16_t(24 + t % 5), int8_t(t % 7 - 3),
                        int8_t(t % 5 - 2)};
        tileSize[t] = {int16_t(t % 4 == 1 ? 0 : 16), 16};
    }
    r_hightile = 1;
    std::vector<TileSize> before(tileSize, tileSize + MAXTILES);
    std::mt19937 random(50);
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int i = 0; i < 10000; i++) {
        int32_t x, y, z;
        switch (i % 4) {
        case 0: // behind the camera
            x = pick(-1024, -901), y = pick(-1024, 1024), z = pick(-16384, 0);
            break;
        case 1: // beside it
            x = pick(-905, -895), y = pick(-1024, 1024), z = pick(-8192, 0);
            break;
        case 2: // at it
            x = -900, y = 0, z = -4096;
            break;
        default:
            x = pick(-1024, 1024), y = pick(-1024, 1024), z = pick(-16384, 0);
        }
        const uint16_t cstat = uint16_t(pick(0, 0xffff) & 0x27e);
        tsprite& t = sprite(i % 64, x, y, z, uint16_t(cstat | (pick(0, 3) << 4)), int16_t(pick(0, 2047)));
        t.picnum = int16_t(pick(0, 63));
        t.xrepeat = uint8_t(pick(0, 255));
        t.yrepeat = uint8_t(pick(0, 255));
        t.xoffset = int8_t(pick(-128, 127));
        t.yoffset = int8_t(pick(-128, 127));
        prism_drawsprite(i % 64);
    }
    EXPECT_GT(spriteDrawn.size(), 1000u);
    EXPECT_EQ(std::memcmp(before.data(), tileSize, sizeof(TileSize) * MAXTILES), 0);
}

TEST_F(PrismSpriteTest, TranslucencyPicksTheMethodAndTheAimNamesTheSprite) {
    const struct {
        uint16_t cstat;
        int method;
    } cases[] = {{0, 5}, {0x200, 5}, {2, 6}, {0x202, 7}};
    // Blend definition 3: its first level adds (one, one), its second multiplies (destination colour,
    // zero); an opaque-masked sprite takes source alpha over its inverse whatever its definition.
    static std::vector<std::pair<GLenum, GLenum>> blends;
    gl.blendFunc = [](GLenum source, GLenum destination) { blends.push_back({source, destination}); };
    const GlBlendMode savedModes[2] = {glBlendModes[3][0], glBlendModes[3][1]};
    glBlendModes[3][0] = {1.0f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    glBlendModes[3][1] = {1.0f, GLBLEND_DST_COLOR, GLBLEND_ZERO, 0, 0};
    const std::pair<GLenum, GLenum> wantBlend[] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                                   {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                                   {GL_ONE, GL_ONE},
                                                   {GL_DST_COLOR, GL_ZERO}};
    for (size_t k = 0; k < std::size(cases); k++) {
        const auto& c = cases[k];
        spriteDrawn.clear();
        blends.clear();
        tsprite& t = sprite(0, 0, 0, -2048, c.cstat);
        t.blend = 3;
        prism_drawsprite(0);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_EQ(spriteDrawn[0].method, c.method) << c.cstat;
        ASSERT_FALSE(blends.empty()) << c.cstat;
        EXPECT_EQ(blends[0], wantBlend[k]) << c.cstat;
    }
    gl.blendFunc = [](GLenum, GLenum) {};
    glBlendModes[3][0] = savedModes[0];
    glBlendModes[3][1] = savedModes[1];
    aimRequest = 2;
    prismMaskedDraw = [](const PrismPoint*, int, int) {
        EXPECT_EQ(aimTestOn, 1);
        EXPECT_EQ(aimCandidateKind, 3);
        EXPECT_EQ(aimCandidateIndex, 9);
        spriteDrawn.push_back({});
    };
    spriteDrawn.clear();
    tsprite& t = sprite(0, 0, 0, -2048, 0);
    t.owner = 9;
    prism_drawsprite(0);
    EXPECT_EQ(spriteDrawn.size(), 1u);
    EXPECT_EQ(aimTestOn, 0);
    aimRequest = 0;
}

// A wall sprite found on a wall takes the wall's direction when it stands on the wall's middle line in x
// or in y, or crosses the wall; one beside the wall (within reach of the search, parallel to it) keeps
// its own.
TEST_F(PrismSpriteTest, WallSpriteSnapsOnEitherMiddleLineOrAcrossTheWall) {
    // Wall 1 runs (1024,-1024) -> (1024,1024) (sprites facing -x: angle 1024), wall 2 (1024,1024) ->
    // (-1024,1024) (angle 1536).
    const struct {
        const char* what;
        int32_t x, y;
        int16_t angle;
        int wall;
        bool snapped;
    } cases[] = {
        {"on wall 1, off its middle in y", 1024, 300, 1024, 1, true},
        {"on wall 2, off its middle in x", 300, 1024, 1536, 2, true},
        {"beside wall 1, parallel", 1023, 300, 1024, 1, false},
        // Wide enough that its half-length, turned 4 units, reaches across x = 1024.
        {"beside wall 1, turned across it", 1023, 300, 1028, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prism_clearWallSpriteCache();
        sprite(3, c.x, c.y, -2048, 0x10, c.angle).xrepeat = 255;
        spriteDrawn.clear();
        prism_drawsprite(3);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_EQ(wallSpriteCache[3].wall, c.wall);
        EXPECT_EQ(wallSpriteCache[3].recompute, c.snapped ? 0 : 1);
    }
}

// The same room moved so that wall 1 stands on x = 2^30: twice the sprite's x no longer fits 32 bits, and
// the sprite on the wall, off its middle in y, is still flush with it.
TEST_F(PrismSpriteTest, WallSpriteSnapsOnTheMiddleLineFarOut) {
    constexpr int32_t shift = (int32_t(1) << 30) - 1024;
    for (int w = 0; w < numwalls; w++)
        walls[w].x += shift;
    ASSERT_EQ(walls[1].x, int32_t(1) << 30);
    ASSERT_EQ(walls[2].x, int32_t(1) << 30);
    pose(shift - 900, 0, -4096, 0);
    for (int16_t angle : {int16_t(1024), int16_t(1019)}) {
        SCOPED_TRACE(angle);
        prism_clearWallSpriteCache();
        sprite(3, int32_t(1) << 30, 300, -2048, 0x10, angle).xrepeat = 255;
        spriteDrawn.clear();
        prism_drawsprite(3);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_EQ(wallSpriteCache[3].wall, 1);
        EXPECT_EQ(wallSpriteCache[3].recompute, angle == 1024 ? 0 : 1);
    }
}

// With the Prism program current, a sprite drawn in a pitched view leaves the rotation uniform at the
// identity for what is drawn after it.
TEST_F(PrismSpriteTest, TheRotationIsTheIdentityAgainAfterASprite) {
    ASSERT_NO_FATAL_FAILURE(fakegl::setUpPitchedView(-900, -4096));
    static float during = 0;
    prismMaskedDraw = [](const PrismPoint* p, int n, int method) {
        during = prismProgram.values[PRISM_U_ROT_MATRIX][6];
        spriteRecordDraw(p, n, method);
    };
    for (uint16_t cstat : {0x00, 0x10, 0x20}) {
        SCOPED_TRACE(cstat);
        during = 0;
        spriteDrawn.clear();
        sprite(0, 0, 0, -2048, cstat, 1024);
        prism_drawsprite(0);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_NE(during, 0.0f); // the view's pitch while the sprite is drawn
        fakegl::expectRotationIsIdentity();
    }
}

// Tile 0 is a picture like any other: drawn, and replaced by its rotated copy where one is asked for.
TEST_F(PrismSpriteTest, TileZeroIsDrawnAndHasItsRotatedCopy) {
    tileSize[0] = {16, 16};
    tileRotatedCopy[0].copy = 40;
    const struct {
        int16_t owner;
        uint16_t cstat;
        int expected;
    } cases[] = {{3, 0, 0}, {3, 0x1000, 0}, {16384, 0x1000, 40}, {16384, 0, 0}};
    for (const auto& c : cases) {
        spriteDrawn.clear();
        tsprite& t = sprite(0, 0, 0, -2048, c.cstat);
        t.picnum = 0;
        t.owner = c.owner;
        prism_drawsprite(0);
        EXPECT_EQ(t.picnum, c.expected) << c.owner << " " << c.cstat;
        ASSERT_EQ(spriteDrawn.size(), 1u) << c.owner << " " << c.cstat;
        EXPECT_EQ(spriteDrawn[0].tile, c.expected);
    }
    tileRotatedCopy[0].copy = -1;
}

// The box aim test of models takes the box's edges as inside: a model straight ahead at the camera's
// height has its bottom edge on the horizon row and, with a tile of no width (or no height), its sides
// (or top) on the middle column (or the horizon row).
TEST_F(PrismSpriteTest, TheModelBoxIncludesItsEdges) {
    prismModelHooks.tileHasModel = [](int, int) { return 1; };
    prismModelHooks.md3draw = [](tsprite*) { return 1; };
    mapCalls.yaxInMap = [] { return 1; };
    ASSERT_EQ(prismSinAng, 0.0f);
    const TileSize saved = tileSize[SPRITE_TILE];
    const struct {
        TileSize size;
        float dy; // from the horizon row
    } cases[] = {{{16, 16}, 0}, {{16, 16}, -1}, {{0, 16}, -1}, {{16, 0}, 0}};
    for (const auto& c : cases) {
        tileSize[SPRITE_TILE] = c.size;
        aimRequest = 2;
        aimBestDepth = 0;
        aimIndex = -1;
        prismAimX = float(prismHalfX);
        prismAimY = prismHorizY + c.dy;
        tsprite& t = sprite(0, 0, 0, -4096, 0);
        t.owner = 12;
        prism_drawsprite(0);
        EXPECT_EQ(aimIndex, 12) << c.size.x << " x " << c.size.y << " " << c.dy;
        EXPECT_EQ(aimRequest, 1);
    }
    tileSize[SPRITE_TILE] = saved;
    aimRequest = 0;
}

} // namespace

namespace {

int32_t spriteVisibilitySeen = -1;

// A sector's visibility byte v scales a sprite's visibility by (v + 16) / 16: the view's for face and
// wall sprites, the view's plane visibility for floor sprites; a very high visibility times the factor
// passes 2^31 before the division and must not wrap.
TEST_F(PrismSpriteTest, TheSectorsVisibilityByteScalesAVeryHighVisibilityWithoutWrapping) {
    prismMaskedDraw = [](const PrismPoint*, int, int) { spriteVisibilitySeen = drawVisibility; };
    sectors[0].visibility = 224; // a factor of 240 / 16 = 15
    const struct {
        uint16_t cstat;
        bool plane;
    } cases[] = {{0x00, false}, {0x20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cstat);
        viewGlobalVisibility = 10000000;
        viewPlaneVisibility = 9000000;
        spriteVisibilitySeen = -1;
        sprite(0, 0, 0, -2048, c.cstat);
        prism_drawsprite(0);
        EXPECT_EQ(int64_t(spriteVisibilitySeen), int64_t(c.plane ? 9000000 : 10000000) * 15);
    }
}

} // namespace

namespace {

// A wall sprite running from behind the camera to in front of it is cut at the near plane, not dropped:
// its visible part is drawn, reaching past a side of the screen.
TEST_F(PrismSpriteTest, AWallSpriteReachingBehindTheCameraDrawsItsPartInFront) {
    for (const int16_t side : {-200, 200}) {
        SCOPED_TRACE(side);
        spriteDrawn.clear();
        tsprite& t = sprite(0, -880, side, -2048, 0x10, 512); // 16 texels of 63.75 units along x
        t.xrepeat = 255;
        prism_drawsprite(0);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        float left = 1e9f, right = -1e9f;
        for (const PrismPoint& p : spriteDrawn[0].points)
            left = std::min(left, p.x), right = std::max(right, p.x);
        // It overlaps the screen, and its near end lies past one of the screen's sides.
        EXPECT_LT(left, 320.0f);
        EXPECT_GT(right, 0.0f);
        EXPECT_TRUE(left < 0 || right > 320) << left << " " << right;
    }
}

} // namespace

namespace {

// Outside indexed colour drawing a sprite is fogged as it is drawn; in indexed colour drawing (without
// a replacement texture) the shader fogs it.
TEST_F(PrismSpriteTest, ASpriteIsFoggedOnlyOutsideIndexedColourDrawing) {
    r_nofog = 0;
    const struct {
        int32_t indexed, filter;
        bool fogged;
    } cases[] = {{0, 0, true}, {1, 0, false}, {1, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.indexed * 2 + c.filter);
        r_useindexedcolortextures = c.indexed;
        r_texfilter = c.filter;
        spriteDrawn.clear();
        fakegl::clear();
        sprite(0, 0, 0, -2048, 0);
        prism_drawsprite(0);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_EQ(fakegl::callsStarting("fogColor").empty(), !c.fogged);
    }
    r_texfilter = 0;
    r_useindexedcolortextures = 1;
}

} // namespace

TEST_F(PrismSpriteTest, DepthOneIsTheNearLimitOfFaceFloorAndWallSprites) {
    // Depth becomes dx / 64 straight ahead, so whole map units land exactly on depth 1.
    prismCosAngRange = 1.0f / 64;
    prismSinAngRange = 0;
    const struct {
        uint16_t cstat;
        int32_t dx;
        size_t points; // 0: nothing drawn
    } cases[] = {
        {0x00, 64, 0}, // a face sprite at depth 1 is behind the near limit
        {0x00, 65, 4},
        // A 16 x 16 floor sprite at repeat 32 reaches 64 units either way along x: its far corners at
        // depth 3, its near ones exactly at depth 1, which still belong to the polygon.
        {0x20, 128, 4},
        {0x20, 100, 4}, // near corners behind the limit: cut, two new corners on it
        {0x20, -10, 0}, // wholly behind it
        // A wall sprite across the view (angle 0: along y), both ends exactly at depth 1: not drawn.
        {0x10, 64, 0},
        {0x10, 65, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cstat << std::dec << " " << c.dx);
        spriteDrawn.clear();
        sprite(0, -900 + c.dx, 0, c.cstat ? 0 : -2048, c.cstat);
        prism_drawsprite(0);
        if (c.points == 0) {
            EXPECT_TRUE(spriteDrawn.empty());
            continue;
        }
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_EQ(spriteDrawn[0].points.size(), c.points);
        for (const PrismPoint& p : spriteDrawn[0].points)
            EXPECT_GE(depthAt(spriteDrawn[0], p.x, p.y), 0.0);
    }
}

TEST_F(PrismSpriteTest, ATspriteBeyondTheSideRecordsHasNoExtension) {
    // One record more than the table holds, filled so that reading it would show: the no-model flag, a
    // push along the sprite's angle, an alpha and a panning.
    static std::vector<SpriteExtension> widerTable;
    widerTable.assign(SPRITE_SIDE_RECORDS + 1, SpriteExtension{});
    SpriteExtension& past = widerTable[SPRITE_SIDE_RECORDS];
    past.flags = SPREXT_NOMODEL | SPREXT_AWAY1;
    past.alpha = 0.5f;
    past.xpanning = 128;
    widerTable[SPRITE_SIDE_RECORDS - 1] = past;
    spriteExtension = widerTable.data();
    prismModelHooks.tileHasModel = [](int, int) { return 1; };
    prismModelHooks.md3draw = [](tsprite* s) {
        modelDraws.push_back(s->owner);
        return 1;
    };
    // The last record is read: drawn flat with its alpha.
    sprite(0, 0, 0, -2048, 0).owner = int16_t(SPRITE_SIDE_RECORDS - 1);
    prism_drawsprite(0);
    ASSERT_EQ(spriteDrawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawpolyAlpha, 0.5f);
    EXPECT_TRUE(modelDraws.empty());
    // One past it: a model.
    spriteDrawn.clear();
    sprite(0, 0, 0, -2048, 0).owner = int16_t(SPRITE_SIDE_RECORDS);
    prism_drawsprite(0);
    EXPECT_EQ(modelDraws, std::vector<int>{SPRITE_SIDE_RECORDS});
    EXPECT_TRUE(spriteDrawn.empty());
    // Drawn flat, it is drawn exactly as a sprite whose record is empty.
    prismModelHooks.tileHasModel = nullptr;
    sprite(0, 0, 0, -2048, 0).owner = 1;
    prism_drawsprite(0);
    drawpolyAlpha = 0.25f;
    sprite(0, 0, 0, -2048, 0).owner = int16_t(SPRITE_SIDE_RECORDS);
    prism_drawsprite(0);
    ASSERT_EQ(spriteDrawn.size(), 2u);
    EXPECT_EQ(drawpolyAlpha, 0.0f);
    expectTextureCorners(spriteDrawn[1], 0.01);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(spriteDrawn[1].points[i].x, spriteDrawn[0].points[i].x) << i;
        EXPECT_EQ(spriteDrawn[1].points[i].y, spriteDrawn[0].points[i].y) << i;
    }
}

// A voxel-slot tsprite names a slot of the voxel table: a number past the table asks the model layer
// nothing and draws no voxel, even when the layer would answer for any slot.
TEST_F(PrismSpriteTest, AVoxelSlotPastTheTableIsNotAskedFor) {
    static std::vector<int> asked;
    asked.clear();
    prismModelHooks.voxelModel = [](int slot, float* x, float* z, float* o, float* s) {
        asked.push_back(slot);
        *x = 8, *z = 8, *o = 0, *s = 1;
        return 1;
    };
    prismModelHooks.voxdraw = [](int slot, tsprite*) {
        modelDraws.push_back(10000 + slot);
        return 1;
    };
    for (const int16_t slot : {int16_t(MAXVOXELS), int16_t(MAXVOXELS + 1), int16_t(30000)}) {
        SCOPED_TRACE(slot);
        tsprite& v = sprite(0, 0, 0, -2048, 0);
        v.clipdist = 0x10;
        v.picnum = slot;
        prism_drawsprite(0);
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(modelDraws.empty());
    // The last slot of the table is asked for and drawn.
    tsprite& last = sprite(0, 0, 0, -2048, 0);
    last.clipdist = 0x10;
    last.picnum = MAXVOXELS - 1;
    prism_drawsprite(0);
    EXPECT_EQ(asked, std::vector<int>{MAXVOXELS - 1});
    EXPECT_EQ(modelDraws, std::vector<int>{10000 + MAXVOXELS - 1});
}

// A tile mapped to a voxel slot that has no model (or no voxel drawing at all) is drawn flat.
TEST_F(PrismSpriteTest, ATileMappedToAnEmptyVoxelSlotIsDrawnFlat) {
    r_voxels = 1;
    tileToVoxel[SPRITE_TILE] = 6;
    for (const bool hooks : {false, true}) {
        SCOPED_TRACE(hooks);
        if (hooks) {
            prismModelHooks.voxelModel = [](int slot, float* x, float* z, float* o, float* s) {
                *x = 8, *z = 8, *o = 0, *s = 1;
                return slot == 5 ? 1 : 0;
            };
            prismModelHooks.voxdraw = [](int slot, tsprite*) {
                modelDraws.push_back(10000 + slot);
                return 1;
            };
        }
        spriteDrawn.clear();
        sprite(0, 0, 0, -2048, 0);
        prism_drawsprite(0);
        EXPECT_EQ(spriteDrawn.size(), 1u);
        EXPECT_TRUE(modelDraws.empty());
    }
    tileToVoxel[SPRITE_TILE] = -1;
    r_voxels = 0;
}

// The box aim test of a model runs only in the editor and only while a pick is asked for: otherwise a
// model under the aim point records nothing.
TEST_F(PrismSpriteTest, AModelRecordsNoPickUnlessOneIsAskedForInTheEditor) {
    prismModelHooks.tileHasModel = [](int, int) { return 1; };
    prismModelHooks.md3draw = [](tsprite*) { return 1; };
    // The aim point just above the bottom of a 16 x 16 sprite at (0, 0), bottom z -2048, straight ahead.
    const float bottom = float((-2048.0 + 4096) * prismYxScale / ((0.0 + 900) / 16) + prismHorizY);
    const struct {
        const char* what;
        int16_t request;
        bool editor, hit;
    } cases[] = {
        {"asked, in the editor", 2, true, true},
        {"not asked, in the editor", 0, true, false},
        {"asked, outside the editor", 2, false, false},
        {"not asked, outside the editor", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.editor)
            mapCalls.yaxInMap = [] { return 1; };
        else
            mapCalls.yaxInMap = nullptr;
        aimRequest = c.request;
        prismAimX = 160;
        prismAimY = bottom - 5;
        aimBestDepth = 0;
        aimIndex = -1;
        aimKind = -1;
        tsprite& t = sprite(0, 0, 0, -2048, 0);
        t.owner = 12;
        prism_drawsprite(0);
        EXPECT_EQ(aimIndex == 12 && aimKind == 3, c.hit);
        EXPECT_EQ(aimRequest, c.hit ? 1 : c.request);
    }
    aimRequest = 0;
}

// The rotated copy of a tsprite without a map sprite: taken for the last picture too, and a picture
// without a copy keeps its own tile.
TEST_F(PrismSpriteTest, ARotatedCopyAtTheLastPictureAndNoneWithoutACopy) {
    const int last = 30719;
    tileSize[last] = {16, 16};
    tileRotatedCopy[last].copy = 40;
    tileRotatedCopy[SPRITE_TILE].copy = -1;
    const struct {
        int16_t picture;
        int expected;
    } cases[] = {{int16_t(last), 40}, {SPRITE_TILE, SPRITE_TILE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        spriteDrawn.clear();
        tsprite& t = sprite(0, 0, 0, -2048, 0x1000);
        t.picnum = c.picture;
        t.owner = 16384;
        prism_drawsprite(0);
        EXPECT_EQ(t.picnum, c.expected);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_EQ(spriteDrawn[0].tile, c.expected);
    }
    tileRotatedCopy[last].copy = -1;
}

// In indexed colour drawing only a sprite drawn by the shader's own lookup skips the fog: a tile with
// neither a replacement nor a model is fogged by the shader, whether or not models are switched on.
TEST_F(PrismSpriteTest, ModelsSwitchedOnDoNotFogASpriteWithoutAModel) {
    r_nofog = 0;
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    for (const int32_t models : {0, 1}) {
        SCOPED_TRACE(models);
        r_models = models;
        spriteDrawn.clear();
        fakegl::clear();
        sprite(0, 0, 0, -2048, 0);
        prism_drawsprite(0);
        ASSERT_EQ(spriteDrawn.size(), 1u);
        EXPECT_TRUE(fakegl::callsStarting("fogColor").empty());
    }
    r_models = 0;
}

// The extension's away flags push a sprite two units along its facing direction (away1) or against it
// (away2): the same polygon and mapping as the sprite placed there without the flag. At the four square
// angles the push is a whole number of units, so the unflagged sprite can stand exactly there. (A wall
// sprite at 512 or 1536 would be seen edge-on from the camera, which looks along x.)
TEST_F(PrismSpriteTest, AwayFlagsPushTheSpriteTwoUnitsAlongItsFacing) {
    const struct {
        int16_t angle;
        int32_t dx, dy; // the push of away1
    } pushes[] = {{0, 2, 0}, {512, 0, 2}, {1024, -2, 0}, {1536, 0, -2}};
    for (const uint16_t kind : {0x00, 0x10, 0x20}) {
        for (const auto& p : pushes) {
            if (kind == 0x10 && (p.angle == 512 || p.angle == 1536)) continue;
            for (const uint16_t flag : {SPREXT_AWAY1, SPREXT_AWAY2}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << " angle " << p.angle << " flag " << flag);
                const int32_t sign = flag == SPREXT_AWAY1 ? 1 : -1;
                spriteDrawn.clear();
                spriteExtension[0].flags = flag;
                sprite(0, 0, 40, -2048, kind, p.angle);
                prism_drawsprite(0);
                spriteExtension[0].flags = 0;
                sprite(0, sign * p.dx, 40 + sign * p.dy, -2048, kind, p.angle);
                prism_drawsprite(0);
                ASSERT_EQ(spriteDrawn.size(), 2u);
                ASSERT_EQ(spriteDrawn[0].points.size(), spriteDrawn[1].points.size());
                for (size_t i = 0; i < spriteDrawn[0].points.size(); i++) {
                    EXPECT_NEAR(spriteDrawn[0].points[i].x, spriteDrawn[1].points[i].x, 1e-3) << i;
                    EXPECT_NEAR(spriteDrawn[0].points[i].y, spriteDrawn[1].points[i].y, 1e-3) << i;
                }
                for (const auto& [a, b] : {std::pair{spriteDrawn[0].o, spriteDrawn[1].o},
                                           std::pair{spriteDrawn[0].x, spriteDrawn[1].x}}) {
                    EXPECT_NEAR(a.d, b.d, 1e-6 * std::abs(b.d) + 1e-9);
                    EXPECT_NEAR(a.u, b.u, 1e-6 * std::abs(b.u) + 1e-6);
                }
            }
        }
    }
}

// The extension's panning bytes shift the texture by their fraction of the tile (x panning 64 of 255
// is 4.0157 texels of the 16, y panning 128 is 8.0314) and ask for repeating texture coordinates; the
// outline is unchanged.
TEST_F(PrismSpriteTest, ExtensionPanningShiftsTheTextureByItsFractionOfTheTile) {
    for (const uint16_t kind : {0x00, 0x10, 0x20}) {
        SCOPED_TRACE(kind);
        spriteDrawn.clear();
        sprite(0, 0, 0, -2048, kind, kind == 0x10 ? 1024 : 300);
        prism_drawsprite(0);
        spriteExtension[0].xpanning = 64;
        spriteExtension[0].ypanning = 128;
        sprite(0, 0, 0, -2048, kind, kind == 0x10 ? 1024 : 300);
        prism_drawsprite(0);
        spriteExtension[0].xpanning = spriteExtension[0].ypanning = 0;
        ASSERT_EQ(spriteDrawn.size(), 2u);
        EXPECT_EQ(spriteDrawn[0].repeatS + spriteDrawn[0].repeatT, 0);
        EXPECT_EQ(spriteDrawn[1].repeatS, 1);
        EXPECT_EQ(spriteDrawn[1].repeatT, 1);
        ASSERT_EQ(spriteDrawn[0].points.size(), spriteDrawn[1].points.size());
        for (size_t i = 0; i < spriteDrawn[0].points.size(); i++) {
            const PrismPoint& q = spriteDrawn[1].points[i];
            EXPECT_EQ(q.x, spriteDrawn[0].points[i].x);
            EXPECT_NEAR(uAt(spriteDrawn[1], q.x, q.y) - uAt(spriteDrawn[0], q.x, q.y), -4.0157, 1e-3) << i;
            EXPECT_NEAR(vAt(spriteDrawn[1], q.x, q.y) - vAt(spriteDrawn[0], q.x, q.y), -8.0314, 1e-3) << i;
        }
    }
}

// A wall sprite snapped onto a wall of the box room, xrepeat 64 (16 units a texel), its centre in line
// with the camera: its first end is pulled toward the camera by 1/2048 of its distance and one unit back
// along the wall, 128 x 2047/2048 + 1 = 128.9375 units from the centre, so the centre column samples
// u = 128.9375 / 16 = 8.0586; flipped across, 16 - 8.0586. Once along y (wall x = 1024, looking along
// x) and once along x (wall y = 1024, looking along y).
TEST_F(PrismSpriteTest, ASnappedWallSpriteStartsOneUnitBackAlongTheWall) {
    const struct {
        int32_t x, y;
        int16_t camera, sprite; // angles
    } walls[] = {{1024, 0, 0, 1024}, {0, 1024, 512, 1536}};
    for (const auto& w : walls) {
        for (const bool flipped : {false, true}) {
            SCOPED_TRACE(testing::Message() << w.camera << " " << flipped);
            pose(0, 0, -4096, w.camera);
            prism_clearWallSpriteCache();
            spriteDrawn.clear();
            tsprite& t = sprite(3, w.x, w.y, -2048, uint16_t(flipped ? 0x14 : 0x10), w.sprite);
            t.xrepeat = 64;
            prism_drawsprite(3);
            ASSERT_EQ(spriteDrawn.size(), 1u);
            ASSERT_GE(wallSpriteCache[3].wall, 0);
            EXPECT_EQ(wallSpriteCache[3].recompute, 0) << "snapped";
            const double u = uAt(spriteDrawn[0], prismHalfX, 100);
            EXPECT_NEAR(u, flipped ? 16 - 8.0586 : 8.0586, 0.002);
        }
    }
}
