#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/zrange.h"
#include "engine/map/clip.h"
#include "engine/map/hitscan.h"
#include "engine/map/mapdata.h"
#include "tests/map/map_reference.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>

namespace {

constexpr int kZrangeTile = 1; // 64 x 64: a face sprite at repeat 64 is 16384 high

class ZRangeTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        testtiles_set(kZrangeTile, 64, 64);
        testtiles_install();
    }
};

std::vector<GenPoint> zrangeSquare(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Sector 0 (x -2048 .. 0) and sector 1 (0 .. 2048) side by side; sector 1's ceiling is lower (-12000)
// and its floor higher (-2000) than sector 0's (-16384, 0).
GenMap zrangeNeighbours() {
    GenMap map = genmap_twoRooms();
    map.sectors[1].ceilingz = -12000;
    map.sectors[1].floorz = -2000;
    return map;
}

// Sector 0 of genmap_twoRooms with a floor sloped by heinum 1024 (its hinge: the top wall, y = -1024).
GenMap slopedLeftRoom() {
    GenMap map = zrangeNeighbours();
    genmap_setSlopes(map, 0, 0, 1024);
    return map;
}

// A face sprite (cstat 1, clipdist 32) at (-1024 + dx, 0) with its bottom at z.
GenMap roomWithSprite(int32_t dx, int32_t z) {
    GenMap map = genmap_twoRooms();
    const int i = genmap_addSprite(map, 0, -1024 + dx, 0, z, kZrangeTile);
    map.sprites[i].cstat = 1;
    return map;
}

// zrangeNeighbours with the shared wall (both sides) carrying `cstat`.
GenMap neighboursWithWallCstat(uint16_t cstat) {
    GenMap map = zrangeNeighbours();
    for (GenWall& w : map.walls)
        if (w.nextwall >= 0) w.cstat = cstat;
    return map;
}

// A face sprite of clipdist 255 (reach 128 + 1 + 1020 = 1149) in sector 1 at (100, 0) with its bottom at
// -9000; the shared wall carries `cstat`.
GenMap spriteBeyondTheOpening(uint16_t cstat) {
    GenMap map = neighboursWithWallCstat(cstat);
    const int i = genmap_addSprite(map, 1, 100, 0, -9000, kZrangeTile);
    map.sprites[i].cstat = 1;
    map.sprites[i].clipdist = 255;
    return map;
}

// A floor sprite (1024 x 1024 around its position) in sector 0 at (-1024, 0, z) with `cstat` (plus the
// blocking bit 1) and slope `slope`.
GenMap roomWithFloorSprite(uint16_t cstat, int32_t z, int16_t slope = 0) {
    GenMap map = zrangeNeighbours();
    const int i = genmap_addSprite(map, 0, -1024, 0, z, kZrangeTile);
    map.sprites[i].cstat = cstat | 1;
    map.sprites[i].xoffset = static_cast<int8_t>(slope & 0xFF);
    map.sprites[i].yoffset = static_cast<int8_t>(slope >> 8);
    return map;
}

struct RangeCase {
    const char* name;
    std::function<GenMap()> build;
    int32_t x, y, z;
    int16_t sector;
    int32_t ceilz, ceilhit, florz, florhit;
};

const RangeCase kRangeCases[] = {
    // Nothing near: the sector's own heights, hits 16384 + the sector.
    {"PlainSector", zrangeNeighbours, -1024, 0, -8000, 0, -16384, 16384, 0, 16384},
    // Outside its sector (x = 500 lies in sector 1): sector 0's sloped floor is taken at the nearest
    // point of its walls, (0, 300) on the shared wall: 1324 below the hinge, z = 1024 * 1324 / 256.
    {"OutsideTakesNearestWallPoint", slopedLeftRoom, 500, 300, -8000, 0, -16384, 16384, 5296, 16384},
    // The opening at x = 0 lies within walldist + 1 = 129 of x = -100: the neighbour's lower ceiling and
    // higher floor count.
    {"NearOpeningCounts", zrangeNeighbours, -100, 0, -8000, 0, -12000, 16385, -2000, 16385},
    // At x = -200 the opening is 200 away: beyond walldist + 1.
    {"FarOpeningAddsNothing", zrangeNeighbours, -200, 0, -8000, 0, -16384, 16384, 0, 16384},
    // A face sprite 200 away (within 128 + 1 + 4 * 32) whose bottom (-9000) lies above the point lowers
    // the ceiling to it.
    {"SpriteAboveLowersCeiling", [] { return roomWithSprite(200, -9000); }, -1024, 0, -8000, 0, -9000, 49152,
     0, 16384},
    // A sprite entirely below the point (bottom 15000, top 15000 - 16384) raises the floor to its top.
    {"SpriteBelowRaisesFloor", [] { return roomWithSprite(200, 15000); }, -1024, 0, -8000, 0, -16384, 16384,
     15000 - 16384, 49152},
    // A sprite whose top lies at the point's height is no floor, one whose bottom lies there no ceiling.
    {"SpriteTopAtThePointIsNoFloor", [] { return roomWithSprite(200, -8000 + 16384); }, -1024, 0, -8000, 0,
     -16384, 16384, 0, 16384},
    {"SpriteBottomAtThePointIsNoCeiling", [] { return roomWithSprite(200, -8000); }, -1024, 0, -8000, 0,
     -16384, 16384, 0, 16384},
    // With clipdist 0 the sprite must lie within 129: 200 is too far.
    {"SpriteTooFar",
     [] {
         GenMap map = roomWithSprite(200, -9000);
         map.sprites[0].clipdist = 0;
         return map;
     },
     -1024, 0, -8000, 0, -16384, 16384, 0, 16384},
    // A sprite whose bottom equals the ceiling does not replace a plain ceiling.
    {"EqualHeightKeepsPlainCeiling", [] { return roomWithSprite(0, -16384); }, -1024, 0, -8000, 0, -16384,
     16384, 0, 16384},
    // Nor does a sprite whose top lies level with a plain floor replace that floor.
    {"EqualHeightKeepsPlainFloor", [] { return roomWithSprite(-150, 16384); }, -1024, 0, -8000, 0, -16384,
     16384, 0, 16384},
    // A two-sided wall whose cstat shares a bit with the wall mask (cliptype 0x10001: bit 0x1) is no
    // opening: the neighbour's heights do not count even within walldist; a bit outside the mask does
    // not close it.
    {"BlockingOpeningAddsNothing", [] { return neighboursWithWallCstat(1); }, -100, 0, -8000, 0, -16384,
     16384, 0, 16384},
    {"OtherWallBitsKeepTheOpening", [] { return neighboursWithWallCstat(0x40); }, -100, 0, -8000, 0, -12000,
     16385, -2000, 16385},
    // An opening between the inner and the outer box adds its sector without its heights: the sprites of
    // that sector then count. Closed by the wall mask, it adds neither.
    {"SpriteBeyondAFarOpening", [] { return spriteBeyondTheOpening(0); }, -300, 0, -8000, 0, -9000, 49152, 0,
     16384},
    {"SpriteBeyondABlockingOpening", [] { return spriteBeyondTheOpening(1); }, -300, 0, -8000, 0, -16384,
     16384, 0, 16384},
    // Floor sprites: a two-sided one above the point lowers the ceiling to it, below it raises the floor.
    {"FloorSpriteAbove", [] { return roomWithFloorSprite(0x20, -9000); }, -1000, 100, -8000, 0, -9000, 49152,
     0, 16384},
    {"FloorSpriteBelow", [] { return roomWithFloorSprite(0x20, -4000); }, -1000, 100, -8000, 0, -16384, 16384,
     -4000, 49152},
    // Its outline is widened by walldist + 4 = 132 along its diagonals (93 and 94 units in x and y):
    // 600 from its position the point is within, 610 beyond.
    {"FloorSpriteEdgeInside", [] { return roomWithFloorSprite(0x20, -4000); }, -1024 + 600, 0, -8000, 0,
     -16384, 16384, -4000, 49152},
    {"FloorSpriteEdgeOutside", [] { return roomWithFloorSprite(0x20, -4000); }, -1024 + 610, 0, -8000, 0,
     -16384, 16384, 0, 16384},
    // One-sided (0x40): seen from above only (a floor under the point), or from below only when y-flipped.
    {"OneSidedFloorSpriteAbove", [] { return roomWithFloorSprite(0x60, -9000); }, -1000, 100, -8000, 0,
     -16384, 16384, 0, 16384},
    {"OneSidedFloorSpriteBelow", [] { return roomWithFloorSprite(0x60, -4000); }, -1000, 100, -8000, 0,
     -16384, 16384, -4000, 49152},
    {"FlippedOneSidedFloorSpriteAbove", [] { return roomWithFloorSprite(0x68, -9000); }, -1000, 100, -8000, 0,
     -9000, 49152, 0, 16384},
    {"FlippedOneSidedFloorSpriteBelow", [] { return roomWithFloorSprite(0x68, -4000); }, -1000, 100, -8000, 0,
     -16384, 16384, 0, 16384},
    // A sloped sprite of slope 256 at angle 0 falls one unit per unit of x: over the square of
    // walldist + 4 = 132 around the point its plane spans z - 132 .. z + 132; the ceiling takes the lowest
    // of those, the floor the highest.
    {"SlopedSpriteAbove", [] { return roomWithFloorSprite(0x30, -9000, 256); }, -1024, 0, -8000, 0,
     -9000 + 132, 49152, 0, 16384},
    {"SlopedSpriteBelow", [] { return roomWithFloorSprite(0x30, -4000, 256); }, -1024, 0, -8000, 0, -16384,
     16384, -4000 - 132, 49152},
    // A wall sprite (angle 0, from (x, y + 512) to (x, y - 512)) counts when it passes through the square
    // of half-size walldist + 1 = 129 around the point (its edge excluded).
    {"WallSpriteNear", [] { return roomWithFloorSprite(0x10, -9000); }, -1024 - 128, 300, -8000, 0, -9000,
     49152, 0, 16384},
    {"WallSpriteFar", [] { return roomWithFloorSprite(0x10, -9000); }, -1024 - 129, 300, -8000, 0, -16384,
     16384, 0, 16384},
};

class RangeCaseTest : public ZRangeTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeCaseTest, FindsCeilingAndFloor) {
    const RangeCase& c = GetParam();
    ASSERT_GE(testmap_load(c.build(), tempDir()), 0);
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange({c.x, c.y, c.z}, c.sector, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(ceilz, c.ceilz);
    EXPECT_EQ(ceilhit, c.ceilhit);
    EXPECT_EQ(florz, c.florz);
    EXPECT_EQ(florhit, c.florhit);
}

INSTANTIATE_TEST_SUITE_P(Cases, RangeCaseTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A face sprite counts while it lies within walldist + 1 + 4 x clipdist of the point in x and in y
// separately (a square, not a circle), here at map-range coordinates with unequal offsets in x and y.
// Its picture (tile 40 x 56, y offset -5, yrepeat 24, xrepeat 9) is 56 x 24 x 4 = 5376 high, its bottom
// 5 x 24 x 4 = 480 below z: above the point it lowers the ceiling to z + 480, below it raises the floor
// to z + 480 - 5376.
TEST_F(ZRangeTest, FaceSpriteReachIsASquareInGeneralPosition) {
    testtiles_set(2, 40, 56, 3, -5);
    testtiles_install();
    const int32_t px = 401234, py = -377777;
    struct Case {
        int32_t dx, dy, z;
        bool counts;
    };
    // r = 128 + 1 + 4 x 40 = 289.
    const Case cases[] = {{250, -280, -12000, true},  {289, 289, -12000, true}, {250, -290, -12000, false},
                          {-290, 100, -12000, false}, {-280, 260, 3000, true},  {30, 290, 3000, false},
                          {-289, -17, 3000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " z " << c.z);
        GenMap map;
        genmap_addSector(map, zrangeSquare(px - 3000, py - 3000, px + 3000, py + 3000), 8000, -30000);
        genmap_addSprite(map, 0, px - 2000, py + 1500, -9000, kZrangeTile); // blocking bit clear
        const int i = genmap_addSprite(map, 0, px + c.dx, py + c.dy, c.z, 2);
        map.sprites[i].cstat = 1;
        map.sprites[i].clipdist = 40;
        map.sprites[i].xrepeat = 9;
        map.sprites[i].yrepeat = 24;
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        int32_t ceilz, ceilhit, florz, florhit;
        getzrange({px, py, -5000}, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
        const bool above = c.z + 480 < -5000;
        EXPECT_EQ(ceilz, c.counts && above ? c.z + 480 : -30000);
        EXPECT_EQ(ceilhit, c.counts && above ? 49152 + i : 16384);
        EXPECT_EQ(florz, c.counts && !above ? c.z + 480 - 5376 : 8000);
        EXPECT_EQ(florhit, c.counts && !above ? 49152 + i : 16384);
    }
}

// A sloped sprite turned to 135 degrees (angle 768, slope 256: one z unit per unit along the angle) is
// steepest along the square's diagonal: over the square of walldist + 4 = 132 around the point its plane
// spans z -+ 132 x sqrt 2 = 186.7, reached at the corners (-e, +e) and (+e, -e). Turned the other way
// (angle 256) the extremes lie at the other two corners.
TEST_F(ZRangeTest, TurnedSlopedSpriteTakesTheSquaresDiagonalCorners) {
    for (int16_t ang : {768, 256, 1792}) {
        for (bool below : {true, false}) {
            GenMap map = roomWithFloorSprite(0x30, below ? -4000 : -9000, 256);
            map.sprites[0].ang = ang;
            ASSERT_GE(testmap_load(map, tempDir()), 0);
            int32_t ceilz, ceilhit, florz, florhit;
            getzrange({-1024, 0, -8000}, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
            if (below) {
                EXPECT_NEAR(florz, -4000 - 132 * std::sqrt(2.0), 1.5) << ang;
                EXPECT_EQ(florhit, 49152);
            } else {
                EXPECT_NEAR(ceilz, -9000 + 132 * std::sqrt(2.0), 1.5) << ang;
                EXPECT_EQ(ceilhit, 49152);
            }
        }
    }
}

// One upper room over two lower rooms (split by a diagonal wall) through one bunch: looking down from
// the upper room, the floor is that of whichever lower room holds the point, the second on the bunch's
// list as well as the first.
TEST_F(ZRangeTest, ABunchOverTwoRoomsLeadsToTheOneHoldingThePoint) {
    const int32_t ox = 300000, oy = 200000;
    GenMap map;
    genmap_addSector(map, {{ox - 2000, oy - 2000}, {ox + 2000, oy - 2000}, {ox - 2000, oy + 2000}}, 3000,
                     -16384);
    genmap_addSector(map, {{ox + 2000, oy - 2000}, {ox + 2000, oy + 2000}, {ox - 2000, oy + 2000}}, 5000,
                     -16384);
    genmap_addSector(map, zrangeSquare(ox - 2000, oy - 2000, ox + 2000, oy + 2000), -16384, -40000);
    genmap_joinSectors(map, 0, 1);
    genmap_stackSectors(map, 0, 2, 0);
    genmap_stackSectors(map, 1, 2, 0);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    for (auto [x, y, below, floor] :
         {std::tuple{ox - 1000, oy - 700, 0, 3000}, {ox + 900, oy + 1200, 1, 5000}}) {
        int32_t ceilz, ceilhit, florz, florhit;
        getzrange({x, y, -30000}, 2, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
        EXPECT_EQ(ceilz, -40000);
        EXPECT_EQ(ceilhit, 16384 + 2);
        EXPECT_EQ(florz, floor) << below;
        EXPECT_EQ(florhit, 16384 + below);
        // And up from the lower room to the upper room's ceiling.
        getzrange({x, y, -2000}, int16_t(below), &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
        EXPECT_EQ(ceilz, -40000);
        EXPECT_EQ(ceilhit, 16384 + 2);
        EXPECT_EQ(florz, floor);
    }
}

TEST_F(ZRangeTest, BadSectorGivesNoRange) {
    ASSERT_GE(testmap_load(zrangeNeighbours(), tempDir()), 0);
    for (int16_t s : {int16_t(-1), int16_t(2), int16_t(4095)}) {
        int32_t ceilz = 1, ceilhit = 1, florz = 1, florhit = 1;
        getzrange({0, 0, 0}, s, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
        EXPECT_EQ(ceilz, INT32_MIN);
        EXPECT_EQ(florz, INT32_MAX);
        EXPECT_EQ(ceilhit, -1);
        EXPECT_EQ(florhit, -1);
    }
}

// Three rooms of the same outline stacked in two bunches (0 bottom, 1 middle, 2 top).
GenMap tower() {
    GenMap map;
    genmap_addSector(map, zrangeSquare(-1024, -1024, 1024, 1024), 0, -16384);
    genmap_addSector(map, zrangeSquare(-1024, -1024, 1024, 1024), -16384, -32768);
    genmap_addSector(map, zrangeSquare(-1024, -1024, 1024, 1024), -32768, -49152);
    genmap_stackSectors(map, 0, 1, 0);
    genmap_stackSectors(map, 1, 2, 1);
    return map;
}

// Under a bunch ceiling with nothing lower, the search goes up through both bunches to the top room's
// ceiling; above a bunch floor it goes down likewise.
TEST_F(ZRangeTest, BunchesLeadToTheRoomsAboveAndBelow) {
    ASSERT_GE(testmap_load(tower(), tempDir()), 0);
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange({0, 0, -8000}, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(ceilz, -49152);
    EXPECT_EQ(ceilhit, 16384 + 2);
    EXPECT_EQ(florz, 0);
    EXPECT_EQ(florhit, 16384 + 0);
    getzrange({0, 0, -40000}, 2, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(ceilz, -49152);
    EXPECT_EQ(florz, 0);
    EXPECT_EQ(florhit, 16384 + 0);
    // A bunch mask bit in the middle room's ceiling stops the upward search there (cliptype bit 0x1 adds
    // 0x200 to the mask).
    sectors[1].ceilingstat |= 0x200;
    getzrange({0, 0, -8000}, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(ceilz, -32768);
    EXPECT_EQ(ceilhit, 16384 + 1);
}

// From the middle storey of a slanted three-storey tower far out in the map, the ceiling is found up
// through one bunch and the floor down through the other; a bunch-mask bit (0x200, from cliptype bit 0x1)
// on the middle storey's ceiling or floor stops that search there and leaves the other direction alone;
// the same bits on the top storey's floor and the bottom storey's ceiling stop nothing.
TEST_F(ZRangeTest, MiddleStoreyLooksBothWays) {
    const int32_t ox = -431000, oy = 377000;
    const std::vector<GenPoint> outline = {
        {ox - 1500, oy - 900}, {ox + 1300, oy - 1400}, {ox + 1700, oy + 1100}, {ox - 1200, oy + 1600}};
    GenMap map;
    genmap_addSector(map, outline, -1000, -17000);
    genmap_addSector(map, outline, -17000, -33100);
    genmap_addSector(map, outline, -33100, -50300);
    genmap_stackSectors(map, 0, 1, 0);
    genmap_stackSectors(map, 1, 2, 1);
    struct Case {
        uint16_t middleCeilingStat, middleFloorStat, topFloorStat, bottomCeilingStat;
        int32_t ceilz, ceilhit, florz, florhit;
    };
    const Case cases[] = {
        {0, 0, 0, 0, -50300, 16384 + 2, -1000, 16384 + 0},
        {0x200, 0, 0, 0, -33100, 16384 + 1, -1000, 16384 + 0},
        {0, 0x200, 0, 0, -50300, 16384 + 2, -17000, 16384 + 1},
        // The mask bits of the storeys above and below are not the middle storey's: both searches go on.
        {0, 0, 0x200, 0x200, -50300, 16384 + 2, -1000, 16384 + 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "middle ceilingstat " << c.middleCeilingStat << " floorstat "
                                        << c.middleFloorStat << ", top floorstat " << c.topFloorStat
                                        << ", bottom ceilingstat " << c.bottomCeilingStat);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        sectors[1].ceilingstat |= c.middleCeilingStat;
        sectors[1].floorstat |= c.middleFloorStat;
        sectors[2].floorstat |= c.topFloorStat;
        sectors[0].ceilingstat |= c.bottomCeilingStat;
        for (const vec3_t pos : {vec3_t{ox + 200, oy - 300, -25000}, vec3_t{ox - 900, oy + 1100, -18000}}) {
            int32_t ceilz, ceilhit, florz, florhit;
            getzrange(pos, 1, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
            EXPECT_EQ(ceilz, c.ceilz);
            EXPECT_EQ(ceilhit, c.ceilhit);
            EXPECT_EQ(florz, c.florz);
            EXPECT_EQ(florhit, c.florhit);
        }
    }
}

// At equal heights a sprite replaces the sector's surface only when that surface is in a bunch.
TEST_F(ZRangeTest, SpriteAtBunchCeilingHeightReplacesIt) {
    GenMap map;
    genmap_addSector(map, zrangeSquare(-1024, -1024, 1024, 1024), 0, -16384);
    genmap_addSector(map, zrangeSquare(-1024, -1024, 1024, 1024), -16384, -32768);
    genmap_stackSectors(map, 0, 1, 0);
    const int i = genmap_addSprite(map, 0, 100, 0, -16384, kZrangeTile); // bottom at the bunch ceiling
    map.sprites[i].cstat = 1;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange({0, 0, -8000}, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(ceilz, -16384);
    EXPECT_EQ(ceilhit, 49152 + i);
}

// A floor sprite lying exactly on a bunch floor replaces it (and ends the search downwards); a
// neighbour's ceiling in a bunch is no ceiling for the point beside the opening.
TEST_F(ZRangeTest, BunchSurfacesAgainstSpritesAndNeighbours) {
    GenMap map;
    genmap_addSector(map, zrangeSquare(-1024, -1024, 1024, 1024), 0, -16384);
    genmap_addSector(map, zrangeSquare(-1024, -1024, 1024, 1024), -16384, -32768);
    genmap_stackSectors(map, 0, 1, 0);
    const int i = genmap_addSprite(map, 1, 100, 0, -16384, kZrangeTile);
    map.sprites[i].cstat = 0x21;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange({0, 0, -20000}, 1, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(florz, -16384);
    EXPECT_EQ(florhit, 49152 + i);
    EXPECT_EQ(ceilz, -32768);

    // Sector 1 of the neighbours has its lower ceiling (-12000) in a bunch with a room above: beside the
    // opening only its higher floor counts.
    map = zrangeNeighbours();
    genmap_addSector(map, zrangeSquare(0, -1024, 2048, 1024), -12000, -30000);
    genmap_stackSectors(map, 1, 2, 0);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    getzrange({-100, 0, -8000}, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(ceilz, -16384);
    EXPECT_EQ(ceilhit, 16384);
    EXPECT_EQ(florz, -2000);
    EXPECT_EQ(florhit, 16385);
}

// At the point where 600 wedges meet, every spoke is an opening within walldist: the sector list stops
// at 512 with its flag, the near lists stop at their capacity, and nothing is written past them.
TEST_F(ZRangeTest, RingCentreStaysWithinTheLists) {
    ASSERT_GE(testmap_load(genmap_ring(600, 4096), tempDir()), 0);
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange({2, 0, -8000}, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(ceilz, -16384);
    EXPECT_EQ(florz, 0);
    EXPECT_EQ(clipsectnum, MAXCLIPSECTORS);
    EXPECT_TRUE(clipLimitFlags & 1);
}

} // namespace

namespace {

// Two columns of rooms far out in the map, the wall between the columns slanted. Left: a lower room
// L (0) under an upper room U (1), stacked in bunch 0. Right, beside them and joined to them: an upper
// room V (2) beside U, whose ceiling is lower than U's and whose floor is level with U's, and a lower
// room W (3) beside L, whose floor is higher than L's and whose ceiling is level with V's floor (solid,
// no bunch). Looking up from L near the wall, the search goes through the bunch into U, and U's
// ceilings-only pass finds V's ceiling (V's floor is no floor for the point); looking down from U near
// the wall, it goes into L, whose floors-only pass finds W's floor (W's ceiling is no ceiling).
// A face sprite (8192 high) may be listed in one of the rooms: each room reached across the bunch has
// its sprites looked at too.
GenMap storeysSideBySide() {
    const int32_t ox = -402000, oy = 455000;
    const std::vector<GenPoint> left = {
        {ox, oy}, {ox + 3000, oy + 200}, {ox + 3300, oy + 3000}, {ox - 100, oy + 2800}};
    const std::vector<GenPoint> right = {
        {ox + 3000, oy + 200}, {ox + 6000, oy - 100}, {ox + 6200, oy + 3100}, {ox + 3300, oy + 3000}};
    GenMap map;
    genmap_addSector(map, left, 0, -16384);       // L
    genmap_addSector(map, left, -16384, -40000);  // U
    genmap_addSector(map, right, -16384, -30000); // V
    genmap_addSector(map, right, -2000, -16384);  // W
    genmap_stackSectors(map, 0, 1, 0);
    genmap_joinSectors(map, 1, 2);
    genmap_joinSectors(map, 0, 3);
    return map;
}

struct StoreyCase {
    const char* name;
    int sector;
    int32_t dx, dy, z; // from the map's corner
    int32_t ceilz, ceilhit, florz, florhit;
    int spriteSector = -1;
    int32_t spriteDx = 0, spriteDy = 0, spriteBottom = 0; // from the map's corner
};

const StoreyCase kStoreyCases[] = {
    // In L, 58 units from the wall: W's higher floor counts directly; up through the bunch, V's ceiling.
    {"UpNearTheNeighbourAbove", 0, 3080, 1500, -8000, -30000, 16384 + 2, -2000, 16384 + 3},
    // In L far from the wall: U's ceiling and L's floor.
    {"UpAwayFromIt", 0, 1500, 1500, -8000, -40000, 16384 + 1, 0, 16384 + 0},
    // In U near the wall: V's ceiling directly; down through the bunch, W's floor.
    {"DownNearTheNeighbourBelow", 1, 3080, 1500, -24000, -30000, 16384 + 2, -2000, 16384 + 3},
    {"DownAwayFromIt", 1, 1500, 1500, -24000, -40000, 16384 + 1, 0, 16384 + 0},
    // Away from the wall, a sprite in the room across the bunch, 20 units off the point: hanging in U
    // (bottom -25000) it is the ceiling for a point in L; standing in L (top -8192) the floor for a point
    // in U.
    {"UpToASpriteInTheRoomAbove", 0, 1500, 1500, -8000, -25000, 49152 + 0, 0, 16384 + 0, 1, 1520, 1490,
     -25000},
    {"DownToASpriteInTheRoomBelow", 1, 1500, 1500, -24000, -40000, 16384 + 1, -8192, 49152 + 0, 0, 1480, 1515,
     0},
};

class StoreyTest : public ZRangeTest, public ::testing::WithParamInterface<StoreyCase> {};

TEST_P(StoreyTest, OpeningsBesideTheRoomsAcrossABunch) {
    const StoreyCase& c = GetParam();
    GenMap map = storeysSideBySide();
    if (c.spriteSector >= 0) {
        const int i = genmap_addSprite(map, c.spriteSector, -402000 + c.spriteDx, 455000 + c.spriteDy,
                                       c.spriteBottom, kZrangeTile);
        map.sprites[i].cstat = 1;
        map.sprites[i].yrepeat = 32;
    }
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const int32_t x = -402000 + c.dx, y = 455000 + c.dy;
    ASSERT_EQ(ref::pointInSector(map, c.sector, x, y), ref::Where::Inside);
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange({x, y, c.z}, int16_t(c.sector), &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(ceilz, c.ceilz);
    EXPECT_EQ(ceilhit, c.ceilhit);
    EXPECT_EQ(florz, c.florz);
    EXPECT_EQ(florhit, c.florhit);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreyTest, ::testing::ValuesIn(kStoreyCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A face sprite listed in the upper room of a stack but standing lower, below the bunch floor (its top
// at -6384, under the upper room's floor at -16384): no floor for a point in the upper room, which
// finds the lower room's floor through the bunch. Only a sprite at the bunch floor's own height or above
// it replaces the bunch floor.
TEST_F(ZRangeTest, SpriteBelowABunchFloorIsNoFloor) {
    GenMap map = genmap_stackedRooms();
    const int i = genmap_addSprite(map, 1, 100, -60, 10000, kZrangeTile);
    map.sprites[i].cstat = 1;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange({0, 0, -24000}, 1, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
    EXPECT_EQ(florz, 0);
    EXPECT_EQ(florhit, 16384 + 0);
    EXPECT_EQ(ceilz, -32768);
    EXPECT_EQ(ceilhit, 16384 + 1);
}

} // namespace

namespace {

// The footprint of a floor sprite under a mover, corner by corner. The sprite (a 40 x 56 tile, xrepeat
// 30 and yrepeat 75, turned to angle 300, far out in the map) covers a rectangle built here in floating
// point: its picture's x axis runs along u = (-sin a, cos a), 150 units to each side (40 x 30 / 8), its
// y axis along v = (-cos a, -sin a), 525 to each side (56 x 75 / 8). getzrange widens it by walldist + 4
// = 132 along the rectangle's diagonals, 93.3 units along each axis; hitscan takes it as it is. Just
// inside each corner (8 units in along both axes) the sprite is the floor below the point and what a
// ray straight down meets; just outside (8 out along both) the room's floor is.
TEST_F(ZRangeTest, FloorSpriteFootprintHoldsAtEachCorner) {
    constexpr int32_t kX = -377000, kY = 451000;
    constexpr int kTile = 2;
    testtiles_set(kTile, 40, 56);
    testtiles_install();
    GenMap map;
    genmap_addSector(map, zrangeSquare(kX - 4096, kY - 4096, kX + 4096, kY + 4096), 0, -16384);
    const int i = genmap_addSprite(map, 0, kX, kY, -4000, kTile);
    map.sprites[i].cstat = 0x21;
    map.sprites[i].ang = 300;
    map.sprites[i].xrepeat = 30;
    map.sprites[i].yrepeat = 75;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const double a = 300 * 2 * M_PI / 2048;
    const double ux = -std::sin(a), uy = std::cos(a), vx = -std::cos(a), vy = -std::sin(a);
    const double grow = 132 / std::sqrt(2.0);
    for (const int su : {1, -1}) {
        for (const int sv : {1, -1}) {
            for (const bool widened : {true, false}) {
                for (const double margin : {-8.0, 8.0}) {
                    SCOPED_TRACE(testing::Message() << "corner " << su << "," << sv << " widened " << widened
                                                    << " margin " << margin);
                    const double hu = 150 + (widened ? grow : 0) + margin,
                                 hv = 525 + (widened ? grow : 0) + margin;
                    const int32_t x = kX + int32_t(std::lround(su * hu * ux + sv * hv * vx));
                    const int32_t y = kY + int32_t(std::lround(su * hu * uy + sv * hv * vy));
                    const bool inside = margin < 0;
                    if (widened) {
                        int32_t ceilz, ceilhit, florz, florhit;
                        getzrange({x, y, -8000}, 0, &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
                        EXPECT_EQ(florz, inside ? -4000 : 0);
                        EXPECT_EQ(florhit, inside ? 49152 + i : 16384);
                        EXPECT_EQ(ceilhit, 16384);
                    } else {
                        hitscanHit hit{};
                        ASSERT_EQ(hitscan({x, y, -8000}, 0, 0, 0, 16384, &hit, 0x10001), 0);
                        EXPECT_EQ(hit.sprite, inside ? i : -1);
                        EXPECT_EQ(hit.z, inside ? -4000 : 0);
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// Two rooms side by side, S (x 0..2000) and N (x 2000..4000), each over (or under) a room of its own
// through a bunch of its own; the room across N's bunch reaches back over (or under) S by 200 units, so
// the two rooms across the bunches overlap where the point stands, in S 50 units from the opening into
// N. Both rooms across hold the point: looking down the higher floor of the two is the one found,
// looking up the lower ceiling, whichever bunch leads to it, N's being reached only through the
// opening near the point.
TEST_F(ZRangeTest, OverlappingRoomsAcrossTwoBunchesNearThePoint) {
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "up");
        GenMap map;
        const int s = genmap_addSector(map, zrangeSquare(0, 0, 2000, 1500), 0, -16384);
        const int n = genmap_addSector(map, zrangeSquare(2000, 0, 4000, 1500), 0, -16384);
        ASSERT_EQ(genmap_joinSectors(map, s, n), 1);
        // Across S's bunch 20000 units on, across N's 10000.
        const int acrossS = down ? genmap_addSector(map, zrangeSquare(0, 0, 2000, 1500), 20000, 0)
                                 : genmap_addSector(map, zrangeSquare(0, 0, 2000, 1500), -16384, -36384);
        const int acrossN = down ? genmap_addSector(map, zrangeSquare(1800, 0, 4000, 1500), 10000, 0)
                                 : genmap_addSector(map, zrangeSquare(1800, 0, 4000, 1500), -16384, -26384);
        if (down) {
            genmap_stackSectors(map, acrossS, s, 0);
            genmap_stackSectors(map, acrossN, n, 1);
        } else {
            genmap_stackSectors(map, s, acrossS, 0);
            genmap_stackSectors(map, n, acrossN, 1);
        }
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        int32_t ceilz, ceilhit, florz, florhit;
        getzrange({1950, 700, -8000}, int16_t(s), &ceilz, &ceilhit, &florz, &florhit, 128, 0x10001);
        if (down) {
            EXPECT_EQ(florz, 10000);
            EXPECT_EQ(florhit, 16384 + acrossN);
            EXPECT_EQ(ceilz, -16384);
            EXPECT_EQ(ceilhit, 16384 + s);
        } else {
            EXPECT_EQ(ceilz, -26384);
            EXPECT_EQ(ceilhit, 16384 + acrossN);
            EXPECT_EQ(florz, 0);
            EXPECT_EQ(florhit, 16384 + s);
        }
    }
}

} // namespace
