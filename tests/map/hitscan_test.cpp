#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"
#include "engine/map/clip_sprites.h"
#include "engine/map/zrange.h"
#include "engine/map/clip.h"
#include "engine/map/hitscan.h"
#include "engine/map/mapdata.h"
#include "engine/map/neartag.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"
#include "tests/map/map_reference.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <tuple>

namespace {

constexpr int kFaceTile = 1;   // 64 x 64
constexpr int kMaskedTile = 3; // 16 x 16, marked for the pixel test: columns 0-7 opaque, 8-15 colour 255
constexpr int kBlankTile = 4;  // the same without pixels

class HitscanTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        std::vector<uint8_t> pixels(16 * 16, 1);
        for (int column = 8; column < 16; ++column)
            for (int row = 0; row < 16; ++row)
                pixels[column * 16 + row] = 255;
        testtiles_set(kFaceTile, 64, 64);
        testtiles_set(kMaskedTile, 16, 16, 0, 0, 0x20000000u, pixels);
        testtiles_set(kBlankTile, 16, 16, 0, 0, 0x20000000u);
        testtiles_install();
        log.attach();
    }
    LogCapture log{LOG_ERROR};
};

// genmap_twoRooms with sector 1 (x 0 .. 2048) lower-ceilinged (-12000) and higher-floored (-2000); the
// shared wall carries `cstat`.
GenMap neighbours(uint16_t cstat = 0) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].ceilingz = -12000;
    map.sectors[1].floorz = -2000;
    for (GenWall& w : map.walls)
        if (w.nextwall >= 0) w.cstat = cstat;
    return map;
}

// genmap_boxRoom with a wall sprite at the origin facing -x (angle 0, picture from (0, 128) to (0, -128))
// spanning z -10096 .. -6000.
GenMap boxWithWallSprite(int16_t tile) {
    GenMap map = genmap_boxRoom();
    const int i = genmap_addSprite(map, 0, 0, 0, -6000, tile);
    map.sprites[i].cstat = 0x110;
    return map;
}

GenMap boxWithFaceSprite() {
    GenMap map = genmap_boxRoom();
    const int i = genmap_addSprite(map, 0, 500, 0, 0, kFaceTile);
    map.sprites[i].cstat = 0x100;
    const int floorSprite = genmap_addSprite(map, 0, -500, 0, -8000, kFaceTile);
    map.sprites[floorSprite].cstat = 0x120; // flat in the ray's plane: never hit by a level ray
    return map;
}

// genmap_stackedRooms moved to (400000, -300000); `lowerCeiling` and `upperFloor` are added to the stats
// of the bunch's two planes (0x800 makes a plane stop rays).
GenMap farStack(uint16_t lowerCeiling, uint16_t upperFloor) {
    GenMap map;
    const int32_t ox = 400000, oy = -300000;
    const std::vector<GenPoint> square = {
        {ox - 1024, oy - 1024}, {ox + 1024, oy - 1024}, {ox + 1024, oy + 1024}, {ox - 1024, oy + 1024}};
    genmap_addSector(map, square, 0, -16384);
    genmap_addSector(map, square, -16384, -32768);
    genmap_stackSectors(map, 0, 1, 0);
    map.sectors[0].ceilingstat |= lowerCeiling;
    map.sectors[1].floorstat |= upperFloor;
    return map;
}

// farStack with a third room of the same outline on top (ceiling -49152), over a second bunch.
GenMap farTower() {
    GenMap map = farStack(0, 0);
    const int top = genmap_addSector(map,
                                     {{400000 - 1024, -300000 - 1024},
                                      {400000 + 1024, -300000 - 1024},
                                      {400000 + 1024, -300000 + 1024},
                                      {400000 - 1024, -300000 + 1024}},
                                     -32768, -49152);
    genmap_stackSectors(map, 1, top, 1);
    return map;
}

// A sector whose first wall has no length, with a sloped ceiling.
GenMap degenerateHinge() {
    GenMap map;
    genmap_addSector(map, {{-1024, -1024}, {-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}});
    genmap_setSlopes(map, 0, 512, 0);
    return map;
}

enum class Expect { Nothing, Ceiling, Floor, Wall, Sprite };

struct RayCase {
    const char* name;
    std::function<GenMap()> build;
    int32_t x, y, z;
    int32_t vx, vy, vz;
    uint32_t cliptype;
    Expect kind;
    int16_t sector;
    int32_t hx, hy, hz;                     // expected hit position (for anything but Nothing)
    int32_t wallX1, wallY1, wallX2, wallY2; // the wall expected (Wall)
    int16_t start = 0;                      // the sector the ray starts in
};

constexpr uint32_t kEditor = 0x1000040;

const RayCase kRayCases[] = {
    // Straight up: the ceiling above the start, within twice the vector...
    {"StraightUpHitsCeiling", [] { return neighbours(); }, -1024, 0, -8000, 0, 0, -8192, kEditor,
     Expect::Ceiling, 0, -1024, 0, -16384, 0, 0, 0, 0},
    // ... and not beyond it (8384 away, twice 4000 is 8000): nothing is hit.
    {"CeilingBeyondTwiceTheVector", [] { return neighbours(); }, -1024, 0, -8000, 0, 0, -4000, kEditor,
     Expect::Nothing, -1, 0, 0, 0, 0, 0, 0, 0},
    // A level ray meets no plane and no floor sprite; it stops at the face sprite's strip at x = 500.
    {"LevelRayHitsFaceSpriteNotFloorSprite", boxWithFaceSprite, -900, 0, -8000, 4096, 0, 0, kEditor,
     Expect::Sprite, 0, 500, 0, -8000, 0, 0, 0, 0},
    {"LevelRayHitsWall", boxWithFaceSprite, -900, 0, -8000, -4096, 0, 0, kEditor, Expect::Wall, 0, -1024, 0,
     -8000, -1024, 1024, -1024, -1024},
    // A level ray exactly at the room's own floor or ceiling height still meets the wall: the plane is
    // not crossed before it.
    {"LevelRayOnTheFloorHitsWall", boxWithFaceSprite, -900, 100, 0, -4096, 0, 0, kEditor, Expect::Wall, 0,
     -1024, 100, 0, -1024, 1024, -1024, -1024},
    {"LevelRayOnTheCeilingHitsWall", boxWithFaceSprite, -900, -100, -16384, -4096, 0, 0, kEditor,
     Expect::Wall, 0, -1024, -100, -16384, -1024, 1024, -1024, -1024},
    // Through an opening that is open at the crossing height, on to the far room's wall.
    {"OpenTwoSidedWallContinues", [] { return neighbours(); }, -1024, 0, -8000, 4096, 0, 0, kEditor,
     Expect::Wall, 1, 2048, 0, -8000, 2048, -1024, 2048, 1024},
    // Crossing above the far room's ceiling (-12000) or below its floor (-2000): the wall is hit.
    {"CrossingAboveFarCeilingHitsWall", [] { return neighbours(); }, -1024, 0, -14000, 4096, 0, 0, kEditor,
     Expect::Wall, 0, 0, 0, -14000, 0, -1024, 0, 1024},
    {"CrossingBelowFarFloorHitsWall", [] { return neighbours(); }, -1024, 0, -1000, 4096, 0, 0, kEditor,
     Expect::Wall, 0, 0, 0, -1000, 0, -1024, 0, 1024},
    // Crossing exactly at the far room's ceiling or floor height: the opening is open only strictly
    // between them, so the wall is hit.
    {"CrossingAtFarCeilingHitsWall", [] { return neighbours(); }, -1024, 300, -12000, 4096, -200, 0, kEditor,
     Expect::Wall, 0, 0, 250, -12000, 0, -1024, 0, 1024},
    {"CrossingAtFarFloorHitsWall", [] { return neighbours(); }, -1024, -300, -2000, 4096, 200, 0, kEditor,
     Expect::Wall, 0, 0, -250, -2000, 0, -1024, 0, 1024},
    // A wall with a bit of the wall mask is hit even where the room behind is open.
    {"MaskedWallIsHit", [] { return neighbours(0x40); }, -1024, 0, -8000, 4096, 0, 0, kEditor, Expect::Wall,
     0, 0, 0, -8000, 0, -1024, 0, 1024},
    // A wall sprite marked for the pixel test: its opaque half stops the ray, its transparent half (colour
    // 255) lets it through to the wall behind; without pixels the sprite is hit anyway.
    {"OpaquePixelHitsSprite", [] { return boxWithWallSprite(kMaskedTile); }, -800, 64, -8000, 4096, 0, 0,
     kEditor, Expect::Sprite, 0, 0, 64, -8000, 0, 0, 0, 0},
    {"TransparentPixelPasses", [] { return boxWithWallSprite(kMaskedTile); }, -800, -64, -8000, 4096, 0, 0,
     kEditor, Expect::Wall, 0, 1024, -64, -8000, 1024, -1024, 1024, 1024},
    {"NoPixelsNoTest", [] { return boxWithWallSprite(kBlankTile); }, -800, -64, -8000, 4096, 0, 0, kEditor,
     Expect::Sprite, 0, 0, -64, -8000, 0, 0, 0, 0},
    // Up through a bunch ceiling: with a sprite mask the room above is searched; with none it is not.
    {"UpThroughBunch", genmap_stackedRooms, 0, 0, -8000, 0, 0, -20000, kEditor, Expect::Ceiling, 1, 0, 0,
     -32768, 0, 0, 0, 0},
    {"NoSpriteMaskNoBunch", genmap_stackedRooms, 0, 0, -8000, 0, 0, -20000, 0x40, Expect::Nothing, -1, 0, 0,
     0, 0, 0, 0, 0},
    // Slanted rays through the bunch of farStack, up from the lower room and down from the upper one: an
    // open plane lets the ray on to the far room's surface; with 0x800 the plane itself is hit. Hit points
    // by hand: pos + v * (plane z - pos.z) / vz.
    {"SlantedUpThroughBunch", [] { return farStack(0, 0); }, 399700, -299800, -8000, 300, -170, -20000,
     kEditor, Expect::Ceiling, 1, 400071, -300010, -32768, 0, 0, 0, 0},
    {"BlockingBunchCeilingStopsRay", [] { return farStack(0x800, 0); }, 399700, -299800, -8000, 300, -170,
     -20000, kEditor, Expect::Ceiling, 0, 399826, -299871, -16384, 0, 0, 0, 0},
    {"SlantedDownThroughBunch", [] { return farStack(0, 0); }, 400250, -300400, -24000, -250, 333, 20000,
     kEditor, Expect::Floor, 0, 399950, -300000, 0, 0, 0, 0, 0, 1},
    {"BlockingBunchFloorStopsRay", [] { return farStack(0, 0x800); }, 400250, -300400, -24000, -250, 333,
     20000, kEditor, Expect::Floor, 1, 400155, -300273, -16384, 0, 0, 0, 0, 1},
    // Up from the bottom room through both bunches of a three-storey stack to the top room's ceiling.
    {"SlantedUpThroughTwoBunches", farTower, 399700, -299800, -8000, 300, -170, -30000, kEditor,
     Expect::Ceiling, 2, 400111, -300033, -49152, 0, 0, 0, 0},
    // A sloped ceiling whose hinge wall has no length: the sector is left at once (walls too).
    {"ZeroLengthHingeSkipsSector", degenerateHinge, 0, 0, -8000, 4096, 0, 0, kEditor, Expect::Nothing, -1, 0,
     0, 0, 0, 0, 0, 0},
};

class RayCaseTest : public HitscanTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(RayCaseTest, HitsTheExpectedSurface) {
    const RayCase& c = GetParam();
    const GenMap map = c.build();
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    hitscanHit hit{};
    hit.z = 12345;
    ASSERT_EQ(hitscan({c.x, c.y, c.z}, c.start, c.vx, c.vy, c.vz, &hit, c.cliptype), 0);
    if (c.kind == Expect::Nothing) {
        EXPECT_EQ(hit.sector, -1);
        EXPECT_EQ(hit.wall, -1);
        EXPECT_EQ(hit.sprite, -1);
        EXPECT_EQ(hit.x, HITSCAN_NOTHING);
        EXPECT_EQ(hit.y, HITSCAN_NOTHING);
        EXPECT_EQ(hit.z, 12345);
        return;
    }
    EXPECT_EQ(hit.sector, c.sector);
    EXPECT_EQ(hit.wall,
              c.kind == Expect::Wall ? genmap_findWall(map, c.wallX1, c.wallY1, c.wallX2, c.wallY2) : -1);
    EXPECT_EQ(hit.sprite >= 0, c.kind == Expect::Sprite);
    EXPECT_NEAR(hit.x, c.hx, 1);
    EXPECT_NEAR(hit.y, c.hy, 1);
    EXPECT_NEAR(hit.z, c.hz, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RayCaseTest, ::testing::ValuesIn(kRayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Sprites of every alignment, far out in the map -------------------------------------------------

// One square room of 8192 units centred on (kFarX, kFarY), floor 0, ceiling -32768, with one sprite
// of tile kFaceTile (64 x 64; at repeat 64 a floor sprite covers 1024 x 1024 units around its position
// and an upright one is 16384 high).
constexpr int32_t kFarX = 400000, kFarY = -300000;

struct SpriteSetup {
    uint16_t cstat;
    int32_t dx, dy, z; // position relative to the room's centre
    int8_t xoffset = 0, yoffset = 0;
    uint8_t xrepeat = 64, yrepeat = 64;
};

GenMap farRoomWithSprite(const SpriteSetup& setup) {
    GenMap map;
    genmap_addSector(map,
                     {{kFarX - 4096, kFarY - 4096},
                      {kFarX + 4096, kFarY - 4096},
                      {kFarX + 4096, kFarY + 4096},
                      {kFarX - 4096, kFarY + 4096}},
                     0, -32768);
    const int i = genmap_addSprite(map, 0, kFarX + setup.dx, kFarY + setup.dy, setup.z, kFaceTile);
    map.sprites[i].cstat = setup.cstat;
    map.sprites[i].xoffset = setup.xoffset;
    map.sprites[i].yoffset = setup.yoffset;
    map.sprites[i].xrepeat = setup.xrepeat;
    map.sprites[i].yrepeat = setup.yrepeat;
    return map;
}

struct SpriteRayCase {
    const char* name;
    SpriteSetup sprite;
    bool allSprites; // hitAllSprites set around the call
    int32_t x, y, z; // start, relative to the room's centre in x and y
    int32_t vx, vy, vz;
    Expect kind;        // Sprite, Ceiling, Floor or Wall (the room's own surfaces behind the sprite)
    int32_t hx, hy, hz; // expected hit, x and y relative to the centre
};

const SpriteRayCase kSpriteRayCases[] = {
    // A two-sided floor sprite (+-512 around its position) is hit from below and from above.
    {"FloorSpriteFromBelow",
     {0x120, 0, 0, -8000},
     false,
     100,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     100,
     50,
     -8000},
    {"FloorSpriteFromAbove",
     {0x120, 0, 0, -8000},
     false,
     100,
     50,
     -12000,
     0,
     0,
     16384,
     Expect::Sprite,
     100,
     50,
     -8000},
    // Beside it (600 > 512) the ray goes on to the ceiling, 28768 up and within twice the vector.
    {"FloorSpriteMissedBeside",
     {0x120, 0, 0, -8000},
     false,
     600,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Ceiling,
     600,
     50,
     -32768},
    // A sloping ray: from z -4000 up 4000 at (1, 0, -1), x moves as far as z.
    {"FloorSpriteSlopingRay",
     {0x120, 0, 0, -8000},
     false,
     -3900,
     0,
     -4000,
     4096,
     0,
     -4096,
     Expect::Sprite,
     100,
     0,
     -8000},
    // Its plane is met beyond the wall the ray hits first (the sprite reaches 312 units past the wall).
    {"FloorSpriteBeyondTheWall",
     {0x120, 3896, 0, -8000},
     false,
     3000,
     0,
     -4000,
     1296,
     0,
     -4000,
     Expect::Wall,
     4096,
     0,
     -7383},
    // The crossing's products k x vx are formed in 32 bits and wrap: 20000 up along (131072, 0, -26214400)
    // the plane is met 100 units along x, but -20000 x 131072 wraps to 1673527296, which puts the hit at
    // -63 (1673527296 / -26214400, toward zero).
    {"FloorSpriteWrappedProduct",
     {0x120, 0, 0, -22000},
     false,
     0,
     0,
     -2000,
     131072,
     0,
     -26214400,
     Expect::Sprite,
     -63,
     0,
     -22000},
    // One-sided (0x40): seen only from above, or only from below when y-flipped (0x8).
    {"OneSidedFloorSpriteFromAbove",
     {0x160, 0, 0, -8000},
     false,
     100,
     50,
     -12000,
     0,
     0,
     16384,
     Expect::Sprite,
     100,
     50,
     -8000},
    {"OneSidedFloorSpriteFromBelow",
     {0x160, 0, 0, -8000},
     false,
     100,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Ceiling,
     100,
     50,
     -32768},
    {"FlippedOneSidedFloorSpriteFromBelow",
     {0x168, 0, 0, -8000},
     false,
     100,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     100,
     50,
     -8000},
    {"FlippedOneSidedFloorSpriteFromAbove",
     {0x168, 0, 0, -8000},
     false,
     100,
     50,
     -12000,
     0,
     0,
     16384,
     Expect::Floor,
     100,
     50,
     0},
    // A sloped sprite of slope 256 at angle 0: its plane falls 1 unit per unit of x, so 100 units to the
    // right of its position it lies 100 higher.
    {"SlopedSpriteFromBelow",
     {0x130, 0, 0, -8000, 0, 1},
     false,
     100,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     100,
     50,
     -8100},
    {"SlopedSpriteFromAbove",
     {0x130, 0, 0, -8000, 0, 1},
     false,
     -200,
     50,
     -12000,
     0,
     0,
     16384,
     Expect::Sprite,
     -200,
     50,
     -7800},
    {"OneSidedSlopedSpriteFromAbove",
     {0x170, 0, 0, -8000, 0, 1},
     false,
     -200,
     50,
     -12000,
     0,
     0,
     16384,
     Expect::Sprite,
     -200,
     50,
     -7800},
    {"OneSidedSlopedSpriteFromBelow",
     {0x170, 0, 0, -8000, 0, 1},
     false,
     100,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Ceiling,
     100,
     50,
     -32768},
    {"FlippedOneSidedSlopedSpriteFromBelow",
     {0x178, 0, 0, -8000, 0, 1},
     false,
     100,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     100,
     50,
     -8100},
    // The sprite's own offsets move a flat floor sprite's outline (yoffset 10 at repeat 64: 160 units
    // along x at angle 0, from -512 .. 512 to -352 .. 672), the other way when it is y-flipped.
    {"FloorSpriteOffsetMovesIt",
     {0x120, 0, 0, -8000, 0, 10},
     false,
     600,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     600,
     50,
     -8000},
    {"FloorSpriteOffsetMovesItAway",
     {0x120, 0, 0, -8000, 0, 10},
     false,
     -400,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Ceiling,
     -400,
     50,
     -32768},
    {"FlippedFloorSpriteOffset",
     {0x128, 0, 0, -8000, 0, 10},
     false,
     -600,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     -600,
     50,
     -8000},
    // A sloped sprite's offsets are its slope, not an offset: its outline stays centred (-511 .. 511).
    {"SlopedSpriteOutlineStaysCentred",
     {0x130, 0, 0, -8000, 0, 1},
     false,
     -505,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     -505,
     50,
     -8000 + 505},
    // A wall sprite at angle 0 runs from (0, 512) to (0, -512); one-sided, it is seen from +x only.
    {"OneSidedWallSpriteFront",
     {0x150, 0, 0, 0},
     false,
     800,
     100,
     -8000,
     -4096,
     0,
     0,
     Expect::Sprite,
     0,
     100,
     -8000},
    {"OneSidedWallSpriteBack",
     {0x150, 0, 0, 0},
     false,
     -800,
     100,
     -8000,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     100,
     -8000},
    // The sprite's x offset (16, at repeat 64: 256 units) moves it along its length to y -256 .. 768.
    {"WallSpriteOffsetMovesIt",
     {0x110, 0, 0, 0, 16, 0},
     false,
     -800,
     600,
     -8000,
     4096,
     0,
     0,
     Expect::Sprite,
     0,
     600,
     -8000},
    {"WallSpriteOffsetMovesItAway",
     {0x110, 0, 0, 0, 16, 0},
     false,
     -800,
     -400,
     -8000,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     -400,
     -8000},
    {"TwoSidedWallSpriteBack",
     {0x110, 0, 0, 0},
     false,
     -800,
     100,
     -8000,
     4096,
     0,
     0,
     Expect::Sprite,
     0,
     100,
     -8000},
    // A wall sprite spans z -16384 .. 0 exclusive; a ray just inside is stopped, one on its top edge not.
    {"WallSpriteTopEdgeInside",
     {0x110, 0, 0, 0},
     false,
     -800,
     100,
     -16383,
     4096,
     0,
     0,
     Expect::Sprite,
     0,
     100,
     -16383},
    {"WallSpriteTopEdgeExact",
     {0x110, 0, 0, 0},
     false,
     -800,
     100,
     -16384,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     100,
     -16384},
    // A face sprite is a strip whose half width is sqrt((64 x 64)^2 / 128) = 362.04 units across the ray:
    // 362 to the side is hit, 363 missed.
    {"FaceSpriteEdgeHit",
     {0x100, 500, 362, 0},
     false,
     -900,
     0,
     -8000,
     4096,
     0,
     0,
     Expect::Sprite,
     500,
     0,
     -8000},
    {"FaceSpriteEdgeMissed",
     {0x100, 500, 363, 0},
     false,
     -900,
     0,
     -8000,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     0,
     -8000},
    // Unequal repeats: the strip's half width comes from xrepeat alone, sqrt((40 x 64)^2 / 128) = 226.27,
    // its height from yrepeat alone, 4 x 64 x 90 = 23040 above its bottom.
    {"FaceSpriteWidthFromXrepeatHeightFromYrepeat",
     {0x100, 500, 226, 0, 0, 0, 40, 90},
     false,
     -900,
     0,
     -22000,
     4096,
     0,
     0,
     Expect::Sprite,
     500,
     0,
     -22000},
    {"FaceSpriteBeyondItsXrepeatWidth",
     {0x100, 500, -227, 0, 0, 0, 40, 90},
     false,
     -900,
     0,
     -8000,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     0,
     -8000},
    {"FaceSpriteAboveItsYrepeatHeight",
     {0x100, 500, 100, 0, 0, 0, 40, 90},
     false,
     -900,
     0,
     -23100,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     0,
     -23100},
    // A floor sprite at angle 0 reaches 8 x yrepeat = 720 along x and 8 x xrepeat = 320 along y.
    {"FloorSpriteLengthFromYrepeat",
     {0x120, 0, 0, -8000, 0, 0, 40, 90},
     false,
     700,
     50,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     700,
     50,
     -8000},
    {"FloorSpriteWidthFromXrepeat",
     {0x120, 0, 0, -8000, 0, 0, 40, 90},
     false,
     -700,
     -310,
     -4000,
     0,
     0,
     -16384,
     Expect::Sprite,
     -700,
     -310,
     -8000},
    {"FloorSpriteBeyondItsXrepeatWidth",
     {0x120, 0, 0, -8000, 0, 0, 40, 90},
     false,
     100,
     330,
     -4000,
     0,
     0,
     -16384,
     Expect::Ceiling,
     100,
     330,
     -32768},
    // A ray that starts on a one-sided floor sprite's plane counts as above it: the sprite is met at the
    // start when it is not y-flipped, and passed when it is.
    {"OneSidedFloorSpriteFromItsOwnPlane",
     {0x160, 0, 0, -8000},
     false,
     150,
     -70,
     -8000,
     0,
     0,
     16384,
     Expect::Sprite,
     150,
     -70,
     -8000},
    {"FlippedOneSidedFloorSpriteFromItsOwnPlane",
     {0x168, 0, 0, -8000},
     false,
     150,
     -70,
     -8000,
     0,
     0,
     16384,
     Expect::Floor,
     150,
     -70,
     0},
    // A wall sprite flat on the room's wall is met at the same distance as the wall, and a sprite met
    // no farther than what was hit before takes its place.
    {"WallSpriteFlatOnTheWall",
     {0x110, 4096, 0, 0},
     false,
     -900,
     100,
     -8000,
     4096,
     0,
     0,
     Expect::Sprite,
     4096,
     100,
     -8000},
    {"FaceSpriteEdgeMissedOtherSide",
     {0x100, 500, -363, 0},
     false,
     -900,
     0,
     -8000,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     0,
     -8000},
    // Its height: z -16384 .. 0 inclusive.
    {"FaceSpriteTopInclusive",
     {0x100, 500, 0, 0},
     false,
     -900,
     0,
     -16384,
     4096,
     0,
     0,
     Expect::Sprite,
     500,
     0,
     -16384},
    {"FaceSpriteAboveTop",
     {0x100, 500, 0, 0},
     false,
     -900,
     0,
     -16385,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     0,
     -16385},
    // Centred (0x80): the picture moves down by half its height, its top to -8192.
    {"CentredFaceSpriteAboveTop",
     {0x180, 500, 0, 0},
     false,
     -900,
     0,
     -8193,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     0,
     -8193},
    {"CentredFaceSpriteTop",
     {0x180, 500, 0, 0},
     false,
     -900,
     0,
     -8192,
     4096,
     0,
     0,
     Expect::Sprite,
     500,
     0,
     -8192},
    // A sprite without the hitscan bit is passed, unless every sprite is tested.
    {"SpriteWithoutTheBitIsPassed",
     {0x000, 500, 0, 0},
     false,
     -900,
     0,
     -8000,
     4096,
     0,
     0,
     Expect::Wall,
     4096,
     0,
     -8000},
    {"HitAllSpritesTestsIt",
     {0x000, 500, 0, 0},
     true,
     -900,
     0,
     -8000,
     4096,
     0,
     0,
     Expect::Sprite,
     500,
     0,
     -8000},
};

class SpriteRayCaseTest : public HitscanTest, public ::testing::WithParamInterface<SpriteRayCase> {
protected:
    void TearDown() override {
        hitAllSprites = 0;
        HitscanTest::TearDown();
    }
};

TEST_P(SpriteRayCaseTest, HitsTheSpriteOrWhatLiesBehind) {
    const SpriteRayCase& c = GetParam();
    ASSERT_GE(testmap_load(farRoomWithSprite(c.sprite), tempDir()), 0);
    hitAllSprites = c.allSprites ? 1 : 0;
    hitscanHit hit{};
    ASSERT_EQ(hitscan({kFarX + c.x, kFarY + c.y, c.z}, 0, c.vx, c.vy, c.vz, &hit, kEditor), 0);
    hitAllSprites = 0;
    EXPECT_EQ(hit.sector, 0);
    EXPECT_EQ(hit.sprite, c.kind == Expect::Sprite ? 0 : -1);
    EXPECT_EQ(hit.wall >= 0, c.kind == Expect::Wall);
    EXPECT_NEAR(hit.x, kFarX + c.hx, 1);
    EXPECT_NEAR(hit.y, kFarY + c.hy, 1);
    EXPECT_NEAR(hit.z, c.hz, 1);
    if (c.kind == Expect::Ceiling || c.kind == Expect::Floor) {
        EXPECT_EQ(hit.z, c.hz);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpriteRayCaseTest, ::testing::ValuesIn(kSpriteRayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HitscanTest, BadSectorReturnsMinusOne) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    hitscanHit hit{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(hitscan({0, 0, 0}, -1, 1, 0, 0, &hit, kEditor), -1);
    EXPECT_EQ(hit.sector, -1);
    EXPECT_EQ(hit.wall, -1);
    EXPECT_EQ(hit.sprite, -1);
    EXPECT_EQ(hit.x, 1); // the position is left as it was
    EXPECT_EQ(hitscan({0, 0, 0}, 1, 1, 0, 0, &hit, kEditor), -1);
}

// The quadrilateral test by the even-odd rule: the square from (-1, -1) to (1, 1) holds the origin, squares
// beside it do not.
TEST_F(HitscanTest, QuadContainsOrigin) {
    EXPECT_EQ(clipQuadContainsOrigin(-1, -1, 1, -1, 1, 1, -1, 1), 1);
    EXPECT_EQ(clipQuadContainsOrigin(1, -1, 3, -1, 3, 1, 1, 1), 0);
    EXPECT_EQ(clipQuadContainsOrigin(-3, -1, -1, -1, -1, 1, -3, 1), 0);
    EXPECT_EQ(clipQuadContainsOrigin(-10, -1, 10, -2, 10, 5, -10, 3), 1);
}

// A ray through the point where 1100 wedges meet crosses every spoke there that faces it (half of them):
// the queue stops at 512 with its message, and nothing is written past it.
TEST_F(HitscanTest, RingCentreFillsTheQueue) {
    const GenMap map = genmap_ring(1100, 8192);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    hitscanHit hit{};
    // From (600, 1) in wedge 0 straight through the origin, where every spoke starts.
    hitscan({600, 1, -8000}, 0, -600 * 16, -1 * 16, 0, &hit, kEditor);
    EXPECT_EQ(clipsectnum, MAXCLIPSECTORS);
    EXPECT_TRUE(log.contains("hitscan: tempshortnum >= MAXCLIPSECTORS at (600,1,-8000)!"));
}

// A damaged map: links outside the map, a sprite list that loops, a sprite whose sector is out of range
// and a bunch list that loops. Every query answers from what lies inside the arrays and returns.
TEST_F(HitscanTest, DamagedMapAnswersWithinTheArrays) {
    GenMap map = genmap_stackedRooms();
    for (int k = 0; k < 3; ++k) {
        const int i = genmap_addSprite(map, 0, 100 * k, 0, -8000, kFaceTile);
        map.sprites[i].cstat = 0x101;
        map.sprites[i].lotag = 1;
    }
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    walls[0].nextsector = 30000;
    walls[1].point2 = 30000;
    walls[2].nextsector = -30000;
    walls[2].nextwall = 30000;
    nextspritesect[0] = 1; // sector 0's list: 2 -> 1 -> 0 -> 1 -> 0 ...
    nextspritesect[1] = 0;
    sprites[2].sectnum = 9999;
    yaxBunchNextSector[1][1] = 1; // the bunch's floor list loops on itself
    const vec3_t pos{0, 0, -8000};
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange(pos, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_LE(ceilz, florz);
    hitscanHit hit{};
    EXPECT_EQ(hitscan(pos, 0, 4096, 100, -3000, &hit, kEditor), 0);
    EXPECT_EQ(hitscan(pos, 0, 0, 0, -30000, &hit, kEditor), 0);
    int16_t tagSector, tagWall, tagSprite;
    int32_t distance;
    neartag(pos.x, pos.y, pos.z, 0, 0, &tagSector, &tagWall, &tagSprite, &distance, 4096, NEARTAG_LOTAG,
            nullptr);
    EXPECT_GE(tagSprite, 0);
    vec3_t mover = pos;
    int16_t sector = 0;
    clipmove(&mover, &sector, 4096 << 14, 0, 128, 1024, 1024, 0x10001);
    EXPECT_EQ(sectorContainsPoint(mover.x, mover.y, sector), 1);
}

// The pixel test picks the row from the crossing's depth below the picture's top and, for an animated
// tile (type in bits 6 and 7 of byte 3), the frame at animationClock: frames n = 3 at speed shift 2,
// worked out by hand. Only the frame expected is see-through in its top half (rows 0 to 7 colour 255):
// a ray through the top half passes only when that frame is drawn, one through the bottom half is
// always stopped.
TEST_F(HitscanTest, PixelTestPicksTheRowAndTheAnimationFrame) {
    struct Case {
        uint32_t type; // bits 6 and 7 of byte 3
        int32_t clock;
        int frame; // offset from the sprite's tile
    };
    const Case cases[] = {
        {0, 28, 0},  // no animation type: the tile itself
        {1, 16, 2},  // oscillating: c = 4, m = 4 mod 6 = 4, past n: 6 - 4
        {1, 4, 1},   // c = 1: m = 1
        {2, 28, 3},  // c = 7: 7 mod 4
        {3, 24, -2}, // c = 6: -(6 mod 4)
    };
    constexpr int base = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " clock " << c.clock);
        for (int t = base - 3; t <= base + 3; ++t) {
            std::vector<uint8_t> pixels(16 * 16, 1);
            if (t == base + c.frame)
                for (int column = 0; column < 16; ++column)
                    for (int row = 0; row < 8; ++row)
                        pixels[column * 16 + row] = 255;
            const uint32_t anim = t == base ? 3u | ((0x20u | (c.type << 6) | 2u) << 24) : 0x20000000u;
            testtiles_set(t, 16, 16, 0, 0, anim, pixels);
        }
        testtiles_install();
        ASSERT_GE(testmap_load(boxWithWallSprite(base), tempDir()), 0);
        animationClock = c.clock;
        // The picture spans z -10096 .. -6000: -9500 lies in row 2, -6500 in row 14.
        hitscanHit hit{};
        hitscan({-800, 40, -9500}, 0, 4096, 0, 0, &hit, kEditor);
        EXPECT_EQ(hit.sprite, -1) << "through the see-through top half";
        EXPECT_GE(hit.wall, 0);
        hitscan({-800, 40, -6500}, 0, 4096, 0, 0, &hit, kEditor);
        EXPECT_EQ(hit.sprite, 0) << "stopped by the bottom half";
        // A frame other than the expected one is opaque everywhere.
        animationClock = c.clock + 4;
        if (c.type != 0) {
            hitscan({-800, 40, -9500}, 0, 4096, 0, 0, &hit, kEditor);
            EXPECT_EQ(hit.sprite, 0) << "the next frame is opaque";
        }
        animationClock = 0;
    }
}

// A ray starting on a flat ceiling or floor and going into it meets it at once, where it starts.
TEST_F(HitscanTest, RayStartingOnAPlaneMeetsItAtTheStart) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    for (auto [z, vz] : {std::pair{-16384, -4000}, {0, 3000}}) {
        hitscanHit hit{};
        hitscan({-300, 170, z}, 0, 900, -400, vz, &hit, kEditor);
        EXPECT_EQ(hit.sector, 0) << z;
        EXPECT_EQ(hit.wall, -1) << z;
        EXPECT_EQ(hit.x, -300) << z;
        EXPECT_EQ(hit.y, 170) << z;
        EXPECT_EQ(hit.z, z);
    }
}

// A face sprite met by a rising or falling ray is hit at the height the ray has where it passes the
// sprite: z + vz x t, with t the ray's progress to the sprite's position.
TEST_F(HitscanTest, FaceSpriteHitHeightFollowsTheRay) {
    ASSERT_GE(testmap_load(farRoomWithSprite({0x100, 500, -300, 0}), tempDir()), 0);
    for (auto [vx, vy, vz] : {std::tuple{4000, -800, -3000}, {2000, -600, 2500}}) {
        const vec3_t pos{kFarX - 900, kFarY - 20, -8000};
        hitscanHit hit{};
        hitscan(pos, 0, vx, vy, vz, &hit, kEditor);
        ASSERT_EQ(hit.sprite, 0) << vz;
        // The sprite's position projected on the ray.
        const double dx = 1400, dy = -280, t = (dx * vx + dy * vy) / (double(vx) * vx + double(vy) * vy);
        EXPECT_NEAR(hit.z, -8000 + t * vz, 2) << vz;
        EXPECT_NEAR(hit.x, pos.x + t * vx, 2);
        EXPECT_NEAR(hit.y, pos.y + t * vy, 2);
    }
}

// A sloped sprite off the axes (angle 300, slope 1500, a 64 x 64 tile at repeats 40 and 90) hit by
// oblique rays from above and from below, against the plane worked out here in floating point: its
// height falls by h / 256 per unit along the angle; the ray meets it at
// t = (z - pz - along(p) h / 256) / (vz + along(v) h / 256), and only within twice the vector.
TEST_F(HitscanTest, SlopedSpriteOffTheAxesIsHitWhereThePlaneIs) {
    const int32_t sx = kFarX + 300, sy = kFarY - 200, sz = -12000;
    GenMap map;
    genmap_addSector(map,
                     {{kFarX - 4096, kFarY - 4096},
                      {kFarX + 4096, kFarY - 4096},
                      {kFarX + 4096, kFarY + 4096},
                      {kFarX - 4096, kFarY + 4096}},
                     0, -32768);
    const int i = genmap_addSprite(map, 0, sx, sy, sz, kFaceTile);
    map.sprites[i].cstat = 0x130;
    map.sprites[i].ang = 300;
    map.sprites[i].xrepeat = 40;
    map.sprites[i].yrepeat = 90;
    map.sprites[i].xoffset = static_cast<int8_t>(1500 & 0xFF);
    map.sprites[i].yoffset = static_cast<int8_t>(1500 >> 8);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const double a = 300 * 2 * M_PI / 2048, cs = std::cos(a), sn = std::sin(a);
    auto along = [&](double x, double y) { return x * cs + y * sn; };
    struct Ray {
        double ux, uv;      // target on the picture: across (u) and along (v) from the sprite
        int32_t dx, dy, dz; // start relative to the target's point on the plane
    };
    const Ray rays[] = {{100, 150, -1700, 900, -6000},
                        {-200, -300, 1300, 1100, -4000},
                        {50, 400, -900, -1600, 5000},
                        {-150, -500, 2000, -300, 3500}};
    for (const Ray& r : rays) {
        // The target: u along (-sin a, cos a), v along (cos a, sin a).
        const double tx = sx - r.ux * sn + r.uv * cs, ty = sy + r.ux * cs + r.uv * sn;
        const double tz = sz - along(tx - sx, ty - sy) * 1500 / 256;
        const vec3_t pos{int32_t(std::lround(tx + r.dx)), int32_t(std::lround(ty + r.dy)),
                         int32_t(std::lround(tz + r.dz))};
        // The vector reaches 3/4 of the way: the plane lies within twice it.
        const int32_t vx = int32_t(-r.dx * 4 / 3), vy = int32_t(-r.dy * 4 / 3), vz = int32_t(-r.dz * 4 / 3);
        const double t =
            (sz - pos.z - along(pos.x - sx, pos.y - sy) * 1500 / 256) / (vz + along(vx, vy) * 1500 / 256);
        SCOPED_TRACE(testing::Message() << "target " << r.ux << "," << r.uv << " t " << t);
        hitscanHit hit{};
        hitscan(pos, 0, vx, vy, vz, &hit, kEditor);
        EXPECT_EQ(hit.sprite, i);
        EXPECT_NEAR(hit.x, pos.x + t * vx, 3);
        EXPECT_NEAR(hit.y, pos.y + t * vy, 3);
        EXPECT_NEAR(hit.z, pos.z + t * vz, 24);
    }
}

// --- 10,000 random rays against a floating-point ray tracer -----------------------------------------

enum class Surface { None, Ceiling, Floor, Wall };

struct Traced {
    Surface kind = Surface::None;
    int sector = -1, wall = -1;
    double x = 0, y = 0, z = 0;
    double margin = 1e300; // how far, in map units, the decision was from going another way
};

// Walks the ray through the map in doubles: in each sector the nearest of its ceiling, its floor (each
// only within twice the vector, t < 2) and the wall it leaves through; at a wall the ray goes on when the
// crossing lies above the sector's ceiling or below its floor (a plane beyond reach was crossed), or
// strictly inside the next sector's opening, and hits the wall otherwise.
Traced trace(const GenMap& map, const std::vector<ref::Seg>& segs, int sector, double px, double py,
             double pz, double vx, double vy, double vz) {
    Traced out;
    const double speed = std::hypot(vx, vy);
    double t0 = 0;
    auto note = [&](double m) { out.margin = std::min(out.margin, m); };
    for (int steps = 0; steps < 64 && sector >= 0; ++steps) {
        // The wall the ray leaves through.
        double tw = 1e300;
        int wall = -1;
        for (const ref::Seg& s : segs) {
            if (s.sector != sector) continue;
            const double ex = double(s.x2 - s.x1), ey = double(s.y2 - s.y1);
            const double den = vx * ey - vy * ex;
            if (den == 0) continue;
            const double t = ((s.x1 - px) * ey - (s.y1 - py) * ex) / den;
            const double u = ((s.x1 - px) * vy - (s.y1 - py) * vx) / den;
            if (u < 0 || u > 1 || t <= t0 + 1e-9) continue;
            const double cx = px + t * vx, cy = py + t * vy;
            note(std::min(std::hypot(cx - s.x1, cy - s.y1), std::hypot(cx - s.x2, cy - s.y2)));
            if (t < tw) {
                if (wall >= 0) note((tw - t) * speed);
                tw = t;
                wall = s.wall;
            } else {
                note((t - tw) * speed);
            }
        }
        if (wall < 0) return out;
        // The planes of this sector (z = a + bx x + by y).
        double best = tw;
        Surface plane = Surface::None;
        for (int cf = 0; cf < 2; ++cf) {
            const double a0 = ref::planeZ(map, sector, cf, 0, 0);
            const double bx = ref::planeZ(map, sector, cf, 1, 0) - a0,
                         by = ref::planeZ(map, sector, cf, 0, 1) - a0;
            const double den = vz - bx * vx - by * vy;
            if (den == 0) continue;
            const double t = (a0 + bx * px + by * py - pz) / den;
            if (t <= t0) continue; // met before the ray entered this sector
            note(std::fabs(t - 2) * speed);
            if (t >= 2) continue;
            note(std::fabs(t - t0) * speed);
            note(std::fabs(t - tw) * speed);
            if (t < best) {
                best = t;
                plane = cf == 0 ? Surface::Ceiling : Surface::Floor;
            }
        }
        if (plane != Surface::None) {
            out.kind = plane;
            out.sector = sector;
            out.x = px + best * vx, out.y = py + best * vy, out.z = pz + best * vz;
            return out;
        }
        const double cx = px + tw * vx, cy = py + tw * vy, cz = pz + tw * vz;
        const double ceiling = ref::planeZ(map, sector, 0, cx, cy),
                     floor = ref::planeZ(map, sector, 1, cx, cy);
        note(std::fabs(cz - ceiling) / 16), note(std::fabs(cz - floor) / 16);
        const int next = map.walls[wall].nextsector;
        bool goOn = cz < ceiling || cz > floor;
        if (!goOn && next >= 0) {
            const double nc = ref::planeZ(map, next, 0, cx, cy), nf = ref::planeZ(map, next, 1, cx, cy);
            note(std::fabs(cz - nc) / 16), note(std::fabs(cz - nf) / 16);
            goOn = nc < cz && cz < nf;
        }
        if (!goOn) {
            out.kind = Surface::Wall;
            out.sector = sector;
            out.wall = wall;
            out.x = cx, out.y = cy, out.z = cz;
            return out;
        }
        sector = next;
        t0 = tw;
    }
    return out;
}

TEST_F(HitscanTest, RandomRaysAgreeWithAFloatingPointTracer) {
    const GenMap map = genmap_slopedRooms(3, 3);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const std::vector<ref::Seg> segs = ref::segments(map);
    std::mt19937 rng(122);
    std::uniform_real_distribution<double> unit(0, 1);
    const int rays = 10000;
    int agree = 0, exceptions = 0, exceptionsAgreeing = 0, planes = 0, wallsHit = 0;
    for (int n = 0; n < rays; ++n) {
        // A start inside a random room, between its floor and ceiling.
        const int room = int(unit(rng) * 9);
        const double x = (room % 3) * 5120 + 64 + unit(rng) * (4096 - 128);
        const double y = (room / 3) * 5120 + 64 + unit(rng) * (4096 - 128);
        if (ref::pointInSector(map, room, int64_t(x), int64_t(y)) != ref::Where::Inside) {
            --n;
            continue;
        }
        const double ceiling = ref::planeZ(map, room, 0, int32_t(x), int32_t(y));
        const double floor = ref::planeZ(map, room, 1, int32_t(x), int32_t(y));
        const vec3_t pos{int32_t(x), int32_t(y),
                         int32_t(ceiling + 256 + unit(rng) * (floor - ceiling - 512))};
        const double heading = unit(rng) * 2 * M_PI, elevation = (unit(rng) - 0.5) * M_PI / 2;
        const int32_t vx = int32_t(16384 * std::cos(heading)), vy = int32_t(16384 * std::sin(heading));
        const int32_t vz = int32_t(16384 * 16 * std::tan(elevation));

        const Traced ref = trace(map, segs, room, pos.x, pos.y, pos.z, vx, vy, vz);
        hitscanHit hit{};
        hitscan(pos, int16_t(room), vx, vy, vz, &hit, kEditor);
        Surface kind = Surface::None;
        if (hit.sector >= 0) {
            if (hit.wall >= 0) {
                kind = Surface::Wall;
            } else {
                const double c = ref::planeZ(map, hit.sector, 0, hit.x, hit.y);
                const double f = ref::planeZ(map, hit.sector, 1, hit.x, hit.y);
                kind = std::fabs(hit.z - c) < std::fabs(hit.z - f) ? Surface::Ceiling : Surface::Floor;
            }
        }
        planes += kind == Surface::Ceiling || kind == Surface::Floor;
        wallsHit += kind == Surface::Wall;
        const bool same =
            kind == ref.kind && hit.sector == ref.sector && (kind != Surface::Wall || hit.wall == ref.wall) &&
            (kind == Surface::None ||
             (std::hypot(hit.x - ref.x, hit.y - ref.y) <= 2 && std::fabs(hit.z - ref.z) <= 2 * 16));
        // Decisions closer than 2 units to going another way (a ray through a corner, a plane met just
        // at a wall or just at twice the vector, a crossing at an opening's edge) lie within the
        // rounding of the ray test's integer arithmetic, which may decide them either way.
        const bool exception = ref.margin < 2;
        agree += same;
        exceptions += exception;
        exceptionsAgreeing += exception && same;
        if (!same && !exception)
            ADD_FAILURE() << "ray " << n << " from (" << pos.x << "," << pos.y << "," << pos.z << ") along ("
                          << vx << "," << vy << "," << vz << "): engine " << int(kind) << " s" << hit.sector
                          << " w" << hit.wall << " at (" << hit.x << "," << hit.y << "," << hit.z
                          << "), reference " << int(ref.kind) << " s" << ref.sector << " w" << ref.wall
                          << " at (" << ref.x << "," << ref.y << "," << ref.z << ")";
    }
    EXPECT_GT(planes, 2000);
    EXPECT_GT(wallsHit, 2000);
    printf(
        "hitscan: %d of %d rays agree with the floating-point tracer (%.2f%%); %d near-decision rays, %d of "
        "them agreeing\n",
        agree, rays, 100.0 * agree / rays, exceptions, exceptionsAgreeing);
}

} // namespace

namespace {

// Rays up and down past flat and sloped floor sprites on both sides of the eye: one sprite above the
// eye and one below, the one behind the ray nearer to the eye than the one ahead, so that a sprite
// taken behind the start would win. Far out in the map, the rays slanted (x apart from y).
struct BothSidesCase {
    const char* name;
    uint16_t cstat;       // both sprites' alignment and sides
    int32_t above, below; // the sprites' heights; the eye is at -16000
    int32_t vx, vy, vz;
    // Expected: the sprite above (0), the one below (1), the ceiling (2) or the floor (3).
    int expected;
};

const BothSidesCase kBothSidesCases[] = {
    {"DownPastAFlatSpriteAbove", 0x20, -17000, -12000, 600, -400, 9000, 1},
    {"UpPastAFlatSpriteBelow", 0x20, -20000, -15000, -500, 700, -9000, 0},
    {"DownPastASlopedSpriteAbove", 0x30, -17000, -12000, 600, -400, 9000, 1},
    {"UpPastASlopedSpriteBelow", 0x30, -20000, -15000, -500, 700, -9000, 0},
    // One-sided, not flipped: seen from above only. Going down, the one below is hit; going up, the
    // one above is seen from behind and passed, and the ray goes on to the ceiling.
    {"OneSidedDown", 0x60, -17000, -12000, 600, -400, 9000, 1},
    {"OneSidedUpSeesTheOneAboveFromBehind", 0x60, -20000, -15000, -500, 700, -9000, 2},
    {"OneSidedSlopedUpSeesTheOneAboveFromBehind", 0x70, -20000, -15000, -500, 700, -9000, 2},
    // Flipped: seen from below only. Going up, the one above is hit; going down, the one below is seen
    // from behind and the ray goes on to the floor.
    {"FlippedUp", 0x68, -20000, -15000, -500, 700, -9000, 0},
    {"FlippedDownSeesTheOneBelowFromBehind", 0x68, -17000, -12000, 600, -400, 9000, 3},
    {"FlippedSlopedDownSeesTheOneBelowFromBehind", 0x78, -17000, -12000, 600, -400, 9000, 3},
};

class BothSidesTest : public HitscanTest, public ::testing::WithParamInterface<BothSidesCase> {};

TEST_P(BothSidesTest, TheRayMeetsWhatLiesAheadOfIt) {
    const BothSidesCase& c = GetParam();
    const int32_t ox = -377000, oy = 421000, eyeZ = -16000;
    GenMap map;
    genmap_addSector(
        map, {{ox - 4096, oy - 4096}, {ox + 4096, oy - 4096}, {ox + 4096, oy + 4096}, {ox - 4096, oy + 4096}},
        0, -32768);
    // Both sprites 1024 x 1024 around (ox, oy); the sloped ones with slope 64 at angle 300 (a gentle
    // plane, a quarter unit of height per unit): the ray's heights below are taken where it meets them.
    const int32_t heights[2] = {c.above, c.below};
    for (const int32_t z : heights) {
        const int i = genmap_addSprite(map, 0, ox, oy, z, kFaceTile);
        map.sprites[i].cstat = c.cstat | 0x100; // the bit of the editor's sprite mask
        map.sprites[i].ang = 300;
        if ((c.cstat & 0x30) == 0x30) map.sprites[i].xoffset = 64; // the slope's low byte
    }
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const int32_t sx = ox + 20, sy = oy - 10;
    hitscanHit hit{};
    ASSERT_EQ(hitscan({sx, sy, eyeZ}, 0, c.vx, c.vy, c.vz, &hit, kEditor), 0);
    // Where the ray's line meets the height z (the sloped planes: by bisection on the plane's height
    // along the ray, from the slope's definition: 64/256 of a unit per unit, falling towards the angle).
    auto plane = [&](int which, double x, double y) {
        const double z0 = heights[which];
        if ((c.cstat & 0x30) != 0x30) return z0;
        const double a = 300 * 2 * M_PI / 2048;
        const double along = (x - ox) * std::cos(a) + (y - oy) * std::sin(a);
        return z0 - along * 64 / 256.0;
    };
    auto meet = [&](int which, double* x, double* y, double* z) {
        double lo = 0, hi = 4;
        const auto above = [&](double t) {
            return eyeZ + c.vz * t < plane(which, sx + c.vx * t, sy + c.vy * t);
        };
        const bool startAbove = above(0);
        for (int i = 0; i < 200; ++i) {
            const double t = (lo + hi) / 2;
            (above(t) == startAbove ? lo : hi) = t;
        }
        *x = sx + c.vx * lo, *y = sy + c.vy * lo, *z = eyeZ + c.vz * lo;
    };
    EXPECT_EQ(hit.sector, 0);
    EXPECT_EQ(hit.wall, -1);
    double x, y, z;
    if (c.expected < 2) {
        EXPECT_EQ(hit.sprite, c.expected);
        meet(c.expected, &x, &y, &z);
        EXPECT_NEAR(hit.x, x, 2);
        EXPECT_NEAR(hit.y, y, 2);
        EXPECT_NEAR(hit.z, z, 2);
    } else {
        EXPECT_EQ(hit.sprite, -1);
        const double t = ((c.expected == 2 ? -32768 : 0) - eyeZ) / double(c.vz);
        EXPECT_NEAR(hit.x, sx + c.vx * t, 2);
        EXPECT_NEAR(hit.y, sy + c.vy * t, 2);
        EXPECT_EQ(hit.z, c.expected == 2 ? -32768 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BothSidesTest, ::testing::ValuesIn(kBothSidesCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The pixel test on a tile that is not square (12 wide, 20 high, marked for the test): columns 8 and
// up and rows 0 to 4 are see-through. The wall sprite at the origin facing -x spans y 96 .. -96 (16
// units a column, the first column at y 96) and z -11120 .. -6000 (256 units a row, row 0 at the top).
TEST_F(HitscanTest, PixelTestOnATileThatIsNotSquare) {
    constexpr int kTile = 7;
    std::vector<uint8_t> pixels(12 * 20, 1);
    for (int column = 0; column < 12; ++column)
        for (int row = 0; row < 20; ++row)
            if (column >= 8 || row < 5) pixels[column * 20 + row] = 255;
    testtiles_set(kTile, 12, 20, 0, 0, 0x20000000u, pixels);
    testtiles_install();
    ASSERT_GE(testmap_load(boxWithWallSprite(kTile), tempDir()), 0);
    const struct {
        int32_t y, z;
        bool hit;
    } cases[] = {
        {88, -8000, true},   // column 0, row 12
        {40, -9000, true},   // column 3, row 8
        {-24, -6100, true},  // column 7, row 19
        {-40, -8000, false}, // column 8
        {-88, -6100, false}, // column 11, row 19
        {88, -10000, false}, // row 4
        {8, -9800, true},    // column 5, row 5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << ", " << c.z);
        hitscanHit hit{};
        hitscan({-800, c.y, c.z}, 0, 4096, 0, 0, &hit, kEditor);
        EXPECT_EQ(hit.sprite, c.hit ? 0 : -1);
        EXPECT_EQ(hit.wall >= 0, !c.hit);
    }
}

} // namespace
