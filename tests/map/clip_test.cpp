#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"
#include "engine/map/clip.h"
#include "engine/map/mapdata.h"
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

namespace {

class ClipTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        log.attach();
    }
    void load(const GenMap& map) { ASSERT_GE(testmap_load(map, tempDir()), 0); }
    LogCapture log{LOG_ERROR};
};

std::vector<GenPoint> square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

GenMap bigRoom() {
    GenMap map;
    genmap_addSector(map, square(-16384, -16384, 16384, 16384));
    return map;
}

// Two rooms side by side (sector 0 left of x = 0, sector 1 right of it); sector 1's floor lies 12000
// units higher, and the shared wall carries `cstat` on both sides.
GenMap steppedRooms(uint16_t cstat) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorz = -12000;
    for (GenWall& w : map.walls)
        if (w.nextwall >= 0) w.cstat = cstat;
    return map;
}

// A triangle room with its apex at (2048, 0): the top wall runs into the apex, the bottom wall away
// from it.
GenMap wedgeRoom() {
    GenMap map;
    genmap_addSector(map, {{-2048, -1024}, {2048, 0}, {-2048, 1024}});
    return map;
}

// A room far out in the map with a notch: its bottom wall turns in at (-299300, 411300), an outer corner
// of the wall that runs from there down to the left, and both walls meeting there are slanted.
GenMap notchedRoom() {
    GenMap map;
    genmap_addSector(
        map, {{-306000, 404900}, {-294700, 404400}, {-293900, 414900}, {-299300, 411300}, {-305200, 415400}});
    return map;
}

// Room C (sector 0, x 4000..5000, y 0..2000) joins room A (sector 1, x 0..4000, y 0..2000) on its left
// and room B (sector 2) on part of its right wall (y 500..1500). B is an arch: from that wall it rises
// beside C, runs left above A and comes down over A (x 2200..2800, down to y 1500) without a wall of its
// own into A, so around (2500, 1000) the two rooms overlap.
GenMap overlapRooms() {
    GenMap map;
    genmap_addSector(map, {{4000, 0}, {5000, 0}, {5000, 500}, {5000, 1500}, {5000, 2000}, {4000, 2000}});
    genmap_addSector(map, square(0, 0, 4000, 2000));
    genmap_addSector(map, {{2200, -800},
                           {5300, -800},
                           {5300, 1500},
                           {5000, 1500},
                           {5000, 500},
                           {5000, -500},
                           {2800, -500},
                           {2800, 1500},
                           {2200, 1500}});
    EXPECT_EQ(genmap_joinSectors(map, 0, 1), 1);
    EXPECT_EQ(genmap_joinSectors(map, 0, 2), 1);
    return map;
}

// A big room (sector 0) with a second room drawn over part of its ground but joined to it by no wall
// (another level, reached some other way, 20000 units lower). The second room is a slanted quad whose
// walls follow sector 0's in the wall array, so its first wall comes right after sector 0's last one.
GenMap roomOverUnjoinedRoom() {
    GenMap map = bigRoom();
    genmap_addSector(map, {{-1500, -700}, {2300, -400}, {1900, 2600}, {-1200, 2100}}, 20000, 12000);
    return map;
}

// genmap_boxRoom with a face sprite (clipdist 64: a box of half-size 128 + 256 = 384 for walldist 128)
// at (-670, 150), its box reaching 30 units through the left wall (x = -1024); its bottom lies 500
// below the movers of the move table, so it spans their height whatever its picture.
GenMap spriteByTheLeftWall() {
    GenMap map = genmap_boxRoom();
    const int i = genmap_addSprite(map, 0, -670, 150, -8192 + 500, 1);
    map.sprites[i].cstat = 1;
    map.sprites[i].clipdist = 64;
    return map;
}

// overlapRooms with a fourth room D (x -1000..0) joined to A on its left, added after B and drawn from
// the shared wall, so the wall after B's last one leads into A.
GenMap overlapRoomsAndARoomLeft() {
    GenMap map = overlapRooms();
    genmap_addSector(map, {{0, 0}, {0, 2000}, {-1000, 2000}, {-1000, 0}});
    EXPECT_EQ(genmap_joinSectors(map, 1, 3), 1);
    return map;
}

// A room S (sector 0) overlapped by a room O (sector 1) that borders it only through O's last wall: O
// runs from S's upper right wall (its last wall, back along that wall) right and down, round below S and
// back up over S's lower part, whose ground it shares (x 1980..4150, y 2100..4100) with no wall of its
// own into S there. Off the origin, with every wall slanted a little.
GenMap overlapBorderingThroughItsLastWall() {
    const int32_t ox = -402000, oy = 377000;
    auto at = [&](int32_t x, int32_t y) { return GenPoint{ox + x, oy + y}; };
    GenMap map;
    genmap_addSector(map, {at(0, 0), at(4100, -120), at(4150, 2050), at(4180, 4030), at(-60, 4100)});
    genmap_addSector(map, {at(4100, -120), at(8200, -300), at(8300, 6000), at(2050, 6100), at(1980, 2100),
                           at(4150, 2050)});
    EXPECT_EQ(genmap_joinSectors(map, 0, 1), 1);
    return map;
}

// A room S (sector 0) whose first wall starts at a reflex corner, rising slightly to the right from
// (0, 0); the wall that ends at that corner comes down into it from above and opens into a room N
// (sector 1) whose own walls at the corner face away from S's part left of the corner. So the first
// line gathered for a move (the side, facing the move, of the walldist box around the first wall's
// start: x = -128 for a move with no x) is the only one near a point just right of it and left of the
// corner.
GenMap reflexCornerBesideAnOpening() {
    const int32_t ox = 218000, oy = -305000;
    auto at = [&](int32_t x, int32_t y) { return GenPoint{ox + x, oy + y}; };
    GenMap map;
    genmap_addSector(
        map, {at(0, 0), at(1400, -60), at(1450, 1500), at(-1500, 1480), at(-1480, -1300), at(-40, -1320)});
    genmap_addSector(map, {at(-40, -1320), at(1300, -1350), at(1350, -700), at(0, 0)});
    EXPECT_EQ(genmap_joinSectors(map, 0, 1), 1);
    return map;
}

struct MoveCase {
    const char* name;
    std::function<GenMap()> build;
    int32_t x, y;
    int32_t dx, dy; // the move in map units (the vector is this << 14)
    int32_t walldist;
    // Expected: the wall hit (from its two points, or none), the sector and the end box.
    int32_t wallX1, wallY1, wallX2, wallY2;
    bool hitsWall;
    int16_t sector;
    int32_t minX, maxX, minY, maxY;
    uint32_t cliptype = 0x10001;
    int16_t start = 0; // the sector the move starts in
};

const MoveCase kMoveCases[] = {
    // Nothing within reach: the move ends exactly at its goal.
    {"OpenRoomEndsAtGoal", bigRoom, 0, 0, 1000, 500, 128, 0, 0, 0, 0, false, 0, 1000, 1000, 500, 500},
    // Straight into a one-sided wall: the face line lies walldist in front of the wall (x = 896), and the
    // mover stops strictly in front of it.
    {"OneSidedWallStopsAtFaceLine", genmap_boxRoom, 0, 0, 2048, 0, 128, 1024, -1024, 1024, 1024, true, 0, 895,
     895, 0, 0},
    // Already closer than walldist (64 from the wall): the face line moves in by half, to x = 960.
    {"CloseStartHalvesFaceLine", genmap_boxRoom, 960, 0, 512, 0, 128, 1024, -1024, 1024, 1024, true, 0, 950,
     959, 0, 0},
    // A two-sided wall never blocks for height: the mover walks into the room with the high floor.
    {"TwoSidedWallPassesWhateverTheHeights", [] { return steppedRooms(0); }, -1024, 0, 2048, 0, 128, 0, 0, 0,
     0, false, 1, 1024, 1024, 0, 0},
    // The same wall with a cstat bit of the wall mask blocks like a one-sided wall (face line x = -128).
    {"MaskedWallBlocks", [] { return steppedRooms(1); }, -1024, 0, 2048, 0, 128, 0, -1024, 0, 1024, true, 0,
     -129, -129, 0, 0},
    // A glancing move into a square corner: the slide along the right wall would meet the bottom wall,
    // whose slide runs against the move, so the call ends at the first hit, where the move meets the
    // right wall's face line (x = 896, y = 448), strictly in front of it.
    {"GlancingMoveIntoCornerStopsAtFirstHit", genmap_boxRoom, 0, 0, 2048, 1024, 128, 1024, -1024, 1024, 1024,
     true, 0, 895, 895, 446, 448},
    // The same room and move far out in the map, where the walls' x and y differ by far more than the
    // room's size: whether the slide turns back is still judged along the walls.
    {"GlancingMoveIntoCornerFarOutStopsAtFirstHit",
     [] {
         GenMap map;
         genmap_addSector(map, square(371000 - 1024, -263000 - 1024, 371000 + 1024, -263000 + 1024));
         return map;
     },
     371000, -263000, 2048, 1024, 128, 371000 + 1024, -263000 - 1024, 371000 + 1024, -263000 + 1024, true, 0,
     371000 + 895, 371000 + 895, -263000 + 446, -263000 + 448},
    // A move off the axes aimed exactly at the corner of the walldist box around the notch's corner (128
    // up and left of it), where the face line of the wall running down-left from it begins and the box's
    // side facing the move begins too: both are crossed at the same distance. Lines are traced from the
    // last added, the face line coming after the boxes' sides, and the move cut short at the face line no
    // longer reaches the side: the face line is the one hit, and the rest of the move, (1000, 300), slides
    // along the wall's direction (-5900, 4100): the mover goes on up and right, around the corner, to
    // (-298894.2, 410801.1). Had the box's side been taken, the rest would turn down along that side, into
    // the wall's face line, and the mover would end below and left of the corner.
    {"MoveThroughTheCornerOfAWallsEndSlidesAlongItsFace", notchedRoom, -300428, 410872, 2000, 600, 128,
     -299300, 411300, -305200, 415400, true, 0, -298897, -298891, 410798, 410804},
    // The wall mask alone (cliptype 1, no sprite bits) still collects the sectors beyond the start's
    // openings: the mover crosses into the neighbour and stops at the neighbour's own far wall (face line
    // x = 1920, or -1920 going the other way).
    {"WallMaskOnlyStopsAtTheNeighboursWall", [] { return steppedRooms(0); }, -1024, 300, 4000, 0, 128, 2048,
     -1024, 2048, 1024, true, 1, 1919, 1919, 300, 300, 1},
    {"WallMaskOnlyStopsAtTheNeighboursWallGoingLeft", [] { return steppedRooms(0); }, 1500, -400, -4000, 0,
     128, -2048, 1024, -2048, -1024, true, 0, -1919, -1919, -400, -400, 1, 1},
    // Bit 0x40 of the wall mask blocks a wall that carries it and passes one that carries only 0x1.
    {"WallMaskBit40Blocks", [] { return steppedRooms(0x40); }, -1024, 300, 2048, 0, 128, 0, -1024, 0, 1024,
     true, 0, -129, -129, 300, 300, 0x40},
    {"WallMaskBit40PassesABit1Wall", [] { return steppedRooms(1); }, -1024, 300, 2048, 0, 128, 0, 0, 0, 0,
     false, 1, 1024, 1024, 300, 300, 0x40},
    // Sprite bits only: the wall mask is empty, so a two-sided wall never blocks, whatever its cstat, while
    // the neighbour's one-sided wall still does.
    {"SpriteBitsOnlyStopAtOneSidedWalls", [] { return steppedRooms(0xFFFF); }, -1024, 300, 4000, 0, 128, 2048,
     -1024, 2048, 1024, true, 1, 1919, 1919, 300, 300, 0x10000},
    // Overlapping rooms (overlapRooms): a room that holds the start point but is reached only around
    // through another room adds none of its walls, so a mover in room A walks through room B's wall at
    // y = 1500 to A's own bottom wall (face line y = 1872); starting in B, B's wall stops it (face line
    // y = 1372). The rest of each move slides along x.
    {"OverlappingRoomReachedAroundIsSilent", overlapRooms, 2500, 1000, 150, 1400, 128, 4000, 2000, 0, 2000,
     true, 1, 2600, 2652, 1871, 1872, 0x10001, 1},
    // Whether B borders A is asked of B's own walls only, not of the next room's first wall.
    {"OverlappingRoomReachedAroundIsSilentBeforeARoomIntoTheStart", overlapRoomsAndARoomLeft, 2500, 1000, 150,
     1400, 128, 4000, 2000, 0, 2000, true, 1, 2600, 2652, 1871, 1872, 0x10001, 1},
    // A room that holds the start point and borders the start through its last wall only adds its walls:
    // the mover in S walking left through O's ground stops at the face line of O's left wall (from
    // (2050, 6100) to (1980, 2100), face line 128 right of it and 128 up: x 2127 at y 3056) and slides
    // down along it by about 25 (the rest of the move, (-528, 34), taken along the wall).
    {"OverlappingRoomBorderingThroughItsLastWallBlocks", overlapBorderingThroughItsLastWall, -402000 + 3000,
     377000 + 3000, -1400, 90, 128, -402000 + 2050, 377000 + 6100, -402000 + 1980, 377000 + 2100, true, 0,
     -402000 + 2126, -402000 + 2131, 377000 + 3070, 377000 + 3092},
    // Starting 28 behind the first line gathered (x = -128, from y -128 to 128) and within walldist of it
    // only: the push-out takes the mover in front of it (x = -129), and the move down, drifting right,
    // then meets that line and slides along it to y = 460.
    {"PushedOffTheFirstLineGathered", reflexCornerBesideAnOpening, 218000 - 100, -305000 + 60, 0, 400, 128,
     218000, -305000, 218000 + 1400, -305000 - 60, true, 0, 218000 - 130, 218000 - 129, -305000 + 458,
     -305000 + 461},
    {"OverlappingStartRoomsWallsBlock", overlapRooms, 2500, 1000, 150, 1400, 128, 2800, 1500, 2200, 1500,
     true, 2, 2600, 2652, 1371, 1372, 0x10001, 2},
    // Only the start sector's own walls block: the unjoined room's first wall (from (-1500, -700) to
    // (2300, -400)) faces the mover and lies across its path at about (531, -540), yet belongs to
    // another sector, so the move ends at its goal.
    // Squeezed between the left wall and the sprite's box side (x = -1054), 50 inside that side: pushing
    // the mover out in front of the side would put it outside the room, so it stays, and the move, which
    // starts behind the side, runs to its goal.
    {"NotPushedOutOfTheRoomByASpriteAgainstTheWall", spriteByTheLeftWall, -1004, 137, 600, 90, 128, 0, 0, 0,
     0, false, 0, -404, -404, 227, 227},
    {"WallOfTheNextSectorInTheArrayDoesNotBlock", roomOverUnjoinedRoom, 300, 500, 400, -1800, 128, 0, 0, 0, 0,
     false, 0, 700, 700, -1300, -1300},
};

class ClipMoveCaseTest : public ClipTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ClipMoveCaseTest, EndsWhereExpected) {
    const MoveCase& c = GetParam();
    const GenMap map = c.build();
    load(map);
    vec3_t pos{c.x, c.y, -8192};
    int16_t sector = c.start;
    ASSERT_EQ(sectorContainsPoint(c.x, c.y, c.start), 1);
    const uint32_t result =
        clipmove(&pos, &sector, c.dx << 14, c.dy << 14, c.walldist, 1024, 1024, c.cliptype);
    const int wall = c.hitsWall ? genmap_findWall(map, c.wallX1, c.wallY1, c.wallX2, c.wallY2) : -1;
    EXPECT_EQ(result, c.hitsWall ? 32768u + wall : 0u);
    EXPECT_EQ(sector, c.sector);
    EXPECT_GE(pos.x, c.minX);
    EXPECT_LE(pos.x, c.maxX);
    EXPECT_GE(pos.y, c.minY);
    EXPECT_LE(pos.y, c.maxY);
    EXPECT_EQ(pos.z, -8192);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipMoveCaseTest, ::testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipTest, ZeroVectorOrBadSectorChangesNothing) {
    load(genmap_boxRoom());
    for (int16_t start : {int16_t(-1), int16_t(1), int16_t(4096)}) {
        vec3_t pos{0, 0, 0};
        int16_t sector = start;
        EXPECT_EQ(clipmove(&pos, &sector, 1 << 24, 0, 128, 1024, 1024, 0x10001), 0u);
        EXPECT_EQ(pos.x, 0);
        EXPECT_EQ(sector, start);
    }
    vec3_t pos{0, 0, 0};
    int16_t sector = 0;
    EXPECT_EQ(clipmove(&pos, &sector, 0, 0, 128, 1024, 1024, 0x10001), 0u);
    EXPECT_EQ(pos.x, 0);
}

// Moving into the apex of a wedge: the slide along the top wall would meet the bottom wall, whose slide
// runs back against the move, so the call ends where the first slide began: on the straight line of the
// move, short of the goal.
TEST_F(ClipTest, SlideTurningBackEndsTheCall) {
    const GenMap map = wedgeRoom();
    load(map);
    vec3_t pos{0, 0, 0};
    int16_t sector = 0;
    const int32_t dx = 3000, dy = -300;
    const uint32_t result = clipmove(&pos, &sector, dx << 14, dy << 14, 128, 1024, 1024, 0x10001);
    EXPECT_EQ(result, 32768u + genmap_findWall(map, -2048, -1024, 2048, 0));
    // On the line of the move (cross product within 2 units of its length) and short of the goal.
    const double cross = (double(pos.x) * dy - double(pos.y) * dx) / std::hypot(dx, dy);
    EXPECT_LE(std::fabs(cross), 2.0) << pos.x << "," << pos.y;
    EXPECT_LT(pos.x, 2048 - 128);
    EXPECT_GT(pos.x, 1000);
    EXPECT_EQ(sector, 0);
}

// A glancing move along the right wall of a room whose next wall turns in at an obtuse angle: the
// slides go on along both walls, and only the first hit is reported.
TEST_F(ClipTest, GlancingMoveSlidesAlongSeveralWalls) {
    GenMap map;
    genmap_addSector(map, {{-1024, -1024}, {1024, -1024}, {1024, 0}, {512, 2048}, {-1024, 2048}});
    load(map);
    vec3_t pos{0, -1500, 0};
    int16_t sector = 0;
    const uint32_t result = clipmove(&pos, &sector, 2048 << 14, 2048 << 14, 128, 1024, 1024, 0x10001);
    EXPECT_EQ(result, 32768u + genmap_findWall(map, 1024, -1024, 1024, 0));
    // Past the corner at (1024, 0): beside the slanted wall, about walldist in front of it (the face line
    // is offset along both axes), and well below the first hit at y = -605.
    const double ex = 512 - 1024, ey = 2048 - 0, len = std::hypot(ex, ey);
    const double distance = ((pos.x - 1024) * ey - (pos.y - 0) * ex) / len; // negative: inside the room
    EXPECT_LT(distance, -60) << pos.x << "," << pos.y;
    EXPECT_GT(distance, -200) << pos.x << "," << pos.y;
    EXPECT_GT(pos.y, 200);
    EXPECT_EQ(sector, 0);
}

// 600 wedges around one point all lie within reach of a mover near it: the list fills at 512 sectors,
// the rest are dropped, and the message follows every list entry processed after the list filled.
TEST_F(ClipTest, RingMapReachesSectorLimit) {
    const GenMap map = genmap_ring(600, 4096);
    load(map);
    vec3_t pos{map.startX, map.startY, -8192};
    int16_t sector = 0;
    ASSERT_EQ(sectorContainsPoint(pos.x, pos.y, 0), 1);
    clipmove(&pos, &sector, 64 << 14, 32 << 14, 128, 1024, 1024, 0x10001);
    EXPECT_EQ(clipsectnum, MAXCLIPSECTORS);
    EXPECT_TRUE(clipLimitFlags & 1);
    char expected[160];
    snprintf(expected, sizeof(expected),
             "clipmove: clipsectnum >= MAXCLIPSECTORS at (%d,%d,%d) with vector (%d,%d)!", map.startX,
             map.startY, -8192, 64 << 14, 32 << 14);
    const int count = log.count(expected);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, MAXCLIPSECTORS);
    EXPECT_EQ(count, static_cast<int>(log.entries().size())); // nothing else was logged
    // The list holds each sector once.
    std::vector<int> seen(600, 0);
    for (int i = 0; i < clipsectnum; ++i)
        ASSERT_EQ(seen[clipsectorlist[i]]++, 0);
    EXPECT_GE(sector, 0);
}

// A round room of 1000 one-sided walls gives 5000 lines, more than the line list holds; a sprite's own
// position passed as pos names the sprite and its tile in the message.
TEST_F(ClipTest, LineLimitNamesTheSprite) {
    GenMap map;
    std::vector<GenPoint> circle;
    for (int k = 0; k < 1000; ++k) {
        const double a = 2 * M_PI * k / 1000;
        circle.push_back({int32_t(std::lround(900 * std::cos(a))), int32_t(std::lround(900 * std::sin(a)))});
    }
    genmap_addSector(map, circle);
    genmap_addSprite(map, 0, 0, 0, -4096, 77);
    load(map);
    ASSERT_EQ(sprites[0].picnum, 77);
    int16_t sector = 0;
    clipmove(reinterpret_cast<vec3_t*>(&sprites[0]), &sector, 100 << 14, 0, 128, 1024, 1024, 0x10001);
    EXPECT_EQ(clipnum, MAXCLIPNUM);
    EXPECT_TRUE(clipLimitFlags & 2);
    EXPECT_TRUE(log.contains("clipmove: clipnum >= MAXCLIPNUM at ("));
    EXPECT_TRUE(log.contains(" for sprite 0 (tile 77) with vector (1638400,0)!"));
    EXPECT_FALSE(log.contains("clipsectnum"));
    // The mover still stops inside the room.
    EXPECT_EQ(sectorContainsPoint(sprites[0].x, sprites[0].y, 0), 1);
}

// A start far outside its sector: the second search pass follows walls within 32775 units of the point
// (the start lies farther away than the reach), and no farther.
TEST_F(ClipTest, UpdateSectorFollowsWallsWithinTheFarLimit) {
    load(genmap_grid(40, 1024, 40)); // one row of 40 cells along x
    clipsectnum = 0;
    int16_t sector = 0;
    EXPECT_EQ(clipUpdateSector(7 * 1024 + 512, 512, &sector, 100), 0);
    EXPECT_EQ(sector, 7);
    EXPECT_EQ(clipsectorlist[clipsectnum - 1], 7); // appended by the second pass
    sector = 0;
    EXPECT_EQ(clipUpdateSector(39 * 1024 + 512, 512, &sector, 100), 1); // the start's walls lie too far
    EXPECT_EQ(sector, 0);
}

// Room over room: lower room A under upper room B (same outline) in a bunch; room C stands beside the
// stack, joined to B only. A's right wall is one-sided, but the wall above it opens into C.
// With `upperFirst` the room above A comes first in the map (sector 0, A sector 1), its outline starting
// at (1024, 0), so that the wall above A's passage wall is wall 0.
GenMap passageMap(int32_t roomCFloor, bool upperFirst = false) {
    GenMap map;
    int a, b;
    if (upperFirst) {
        b = genmap_addSector(map, {{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}, -16384, -32768);
        a = genmap_addSector(map, square(0, 0, 1024, 1024), 0, -16384);
    } else {
        a = genmap_addSector(map, square(0, 0, 1024, 1024), 0, -16384);
        b = genmap_addSector(map, square(0, 0, 1024, 1024), -16384, -32768);
    }
    const int c = genmap_addSector(map, square(1024, 0, 2048, 1024), roomCFloor, -32768);
    genmap_stackSectors(map, a, b, 0);
    genmap_joinSectors(map, b, c);
    return map;
}

TEST_F(ClipTest, RoomOverRoomPassageLetsTheMoverThrough) {
    const GenMap open = passageMap(0);
    load(open);
    vec3_t pos{512, 512, -4096};
    int16_t sector = 0;
    EXPECT_EQ(clipmove(&pos, &sector, 1024 << 14, 0, 128, 1024, 1024, 0x10001), 0u);
    EXPECT_EQ(pos.x, 1536);
    EXPECT_EQ(sector, 2);

    // C's floor 8192 above A's: the step test finds it closed for a mover at this height.
    const GenMap closed = passageMap(-8192);
    load(closed);
    pos = {512, 512, -4096};
    sector = 0;
    EXPECT_EQ(clipmove(&pos, &sector, 1024 << 14, 0, 128, 1024, 1024, 0x10001),
              32768u + genmap_findWall(closed, 1024, 0, 1024, 1024));
    EXPECT_EQ(pos.x, 1024 - 129);
    EXPECT_EQ(sector, 0);
}

// The step test of a passage, one rule at a time. The mover stands in A (floor 0, ceiling -16384) at z
// -4096 with ceildist and flordist 1024 and moves into A's one-sided wall at x = 1024, under which room C
// opens beside the room above A.
struct PassageCase {
    const char* name;
    int32_t floorC, ceilingC;
    uint16_t floorstatC, ceilingstatC;
    uint16_t ceilingstatA; // added to A's bunch ceiling
    uint16_t passageCstat; // on the wall between the room above A and C (both sides)
    bool passes;
    int32_t ceilingA = -16384;
    bool upperRoomFirst = false; // passageMap's `upperFirst`
    uint32_t cliptype = 0x10001;
};

const PassageCase kPassageCases[] = {
    {"Open", 0, -32768, 0, 0, 0, 0, true},
    // A floor step: blocks when z >= floor - flordist + 1 and the floor lies more than 256 above A's.
    {"FloorStepJustLowEnough", -3072, -32768, 0, 0, 0, 0, true},
    {"FloorStepJustTooHigh", -3073, -32768, 0, 0, 0, 0, false},
    {"ParallaxedFloorIsNoStep", -8192, -32768, 1, 0, 0, 0, true},
    // A ceiling step: blocks when z <= ceiling + ceildist - 1 and the ceiling lies more than 256 below A's.
    {"CeilingJustHighEnough", 0, -5120, 0, 0, 0, 0, true},
    {"CeilingJustTooLow", 0, -5119, 0, 0, 0, 0, false},
    {"ParallaxedCeilingIsNoStep", 0, -5119, 0, 1, 0, 0, true},
    // A gap narrower than A's and than ceildist + 512 = 1536 (the step rules held off by parallax).
    {"GapWideEnough", 0, -1536, 1, 1, 0, 0, true},
    {"GapTooNarrow", 0, -1535, 1, 1, 0, 0, false},
    // Under 1536 but no narrower than A itself (A's ceiling lowered to -1000): open; narrower: closed.
    {"NarrowGapNoNarrowerThanTheRoomLeft", 0, -1000, 1, 1, 0, 0, true, -1000},
    {"NarrowGapNarrowerThanTheRoomLeft", 0, -999, 1, 1, 0, 0, false, -1000},
    // A floor above its ceiling closes C, however wide the difference.
    {"FloorAboveCeiling", -20000, -2000, 1, 1, 0, 0, false},
    // A's bunch ceiling with a bit of the bunch mask (0x200 for cliptype bit 0x1) is solid; 0x800 is in
    // the mask only for cliptype bit 0x40.
    {"BunchMaskBitMakesCeilingSolid", 0, -32768, 0, 0, 0x200, 0, false},
    {"OtherBunchBitKeepsItOpen", 0, -32768, 0, 0, 0x800, 0, true},
    // The wall above that leads to C blocks with a bit of the wall mask.
    {"MaskedWallAboveBlocks", 0, -32768, 0, 0, 0, 1, false},
    {"OtherWallBitAboveKeepsItOpen", 0, -32768, 0, 0, 0, 0x40, true},
    // The wall above is the map's first wall (index 0): a wall like any other.
    {"WallAboveIsTheMapsFirst", 0, -32768, 0, 0, 0, 0, true, -16384, true},
    // The editor's cliptype 0x1000040 (wall mask 0x40, no bit 0x1): its bunch mask is 0x800 alone.
    {"Bit800SolidForCliptype40", 0, -32768, 0, 0, 0x800, 0, false, -16384, false, 0x1000040},
    {"Bit200OpenForCliptype40", 0, -32768, 0, 0, 0x200, 0, true, -16384, false, 0x1000040},
};

class PassageCaseTest : public ClipTest, public ::testing::WithParamInterface<PassageCase> {};

TEST_P(PassageCaseTest, StepTestDecides) {
    const PassageCase& c = GetParam();
    GenMap map = passageMap(c.floorC, c.upperRoomFirst);
    const int16_t roomA = c.upperRoomFirst ? 1 : 0;
    map.sectors[2].ceilingz = c.ceilingC;
    map.sectors[2].floorstat |= c.floorstatC;
    map.sectors[2].ceilingstat |= c.ceilingstatC;
    map.sectors[roomA].ceilingstat |= c.ceilingstatA;
    map.sectors[roomA].ceilingz = c.ceilingA;
    for (GenWall& w : map.walls)
        if (w.nextwall >= 0) w.cstat |= c.passageCstat;
    load(map);
    vec3_t pos{512, 512, -4096};
    int16_t sector = roomA;
    const uint32_t result = clipmove(&pos, &sector, 1024 << 14, 0, 128, 1024, 1024, c.cliptype);
    if (c.passes) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(pos.x, 1536);
        EXPECT_EQ(sector, 2);
    } else {
        EXPECT_EQ(result, 32768u + genmap_findWall(map, 1024, 0, 1024, 1024));
        EXPECT_EQ(pos.x, 1024 - 129);
        EXPECT_EQ(sector, roomA);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PassageCaseTest, ::testing::ValuesIn(kPassageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged maps: a nextsector, nextwall or point2 outside the map counts as none; a sprite list that
// loops back on itself is walked a bounded number of steps.
TEST_F(ClipTest, DamagedIndicesAreNotFollowed) {
    load(genmap_twoRooms());
    walls[1].nextsector = 3000; // shared wall of sector 0 points past the map
    walls[2].point2 = 9000;     // a wall whose end is not a wall of the map
    const int spriteA = insertsprite(0, 0), spriteB = insertsprite(0, 0);
    sprites[spriteA].cstat = sprites[spriteB].cstat = 1;
    sprites[spriteA].x = sprites[spriteB].x = -1500;
    nextspritesect[spriteA] = static_cast<int16_t>(spriteB); // a cycle between the two
    nextspritesect[spriteB] = static_cast<int16_t>(spriteA);
    vec3_t pos{-1024, 0, -4096};
    int16_t sector = 0;
    const uint32_t result = clipmove(&pos, &sector, 2048 << 14, 300 << 14, 128, 1024, 1024, 0x10001);
    EXPECT_NE(result, 0u); // the shared wall now blocks like a one-sided one
    EXPECT_EQ(sector, 0);
    EXPECT_EQ(sectorContainsPoint(pos.x, pos.y, 0), 1);
}

// --- 10,000 seeded moves checked against exact geometry ---------------------------------------------

// A walk through rooms, corridors and pillars: chains of random moves, each starting where the last one
// ended. After every move the end point must lie in the sector clipmove reports (exact even-odd test; a
// point on that sector's boundary counts), and the straight path from start to end must not cross a
// one-sided wall.
TEST_F(ClipTest, RandomMovesNeverPassOneSidedWalls) {
    GenMap map = genmap_roomsCorridorsPillars(3, 3);
    // A few face sprites that block cliptype 0x10001's sprite mask.
    for (int room = 0; room < 9; ++room) {
        const int i = genmap_addSprite(map, room, (room % 3) * 5120 + 1000, (room / 3) * 5120 + 3000, -4096);
        map.sprites[i].cstat = 1;
    }
    load(map);
    testtiles_set(0, 32, 32);
    testtiles_install();
    const std::vector<ref::Seg> segs = ref::segments(map);
    std::mt19937 rng(18);
    std::uniform_int_distribution<int32_t> coord(0, 3 * 5120), length(0, 1400), angle(0, 2047);
    int moves = 0, bad = 0, wrongSector = 0, crossed = 0, hits = 0;
    vec3_t pos{};
    int16_t sector = -1;
    while (moves < 10000) {
        if (moves % 25 == 0) {
            // A new chain from a random point inside a sector, away from its walls.
            for (;;) {
                const int32_t x = coord(rng), y = coord(rng);
                const std::vector<int> holders = ref::sectorsHolding(map, x, y, false);
                if (holders.size() != 1) continue;
                bool clear = true;
                for (const ref::Seg& s : segs)
                    clear = clear && ref::distanceToSegment(x, y, s) > 130;
                if (!clear) continue;
                pos = {x, y, -4096};
                sector = static_cast<int16_t>(holders[0]);
                break;
            }
        }
        const int a = angle(rng), len = length(rng);
        const int32_t xvect = int32_t(len * std::cos(a * M_PI / 1024) * 16384);
        const int32_t yvect = int32_t(len * std::sin(a * M_PI / 1024) * 16384);
        const vec3_t start = pos;
        hits += clipmove(&pos, &sector, xvect, yvect, 128, 1024, 1024, 0x10001) != 0;
        ++moves;
        bool ok = true;
        const ref::Where where = ref::pointInSector(map, sector, pos.x, pos.y);
        if (where == ref::Where::Outside) {
            ++wrongSector;
            ok = false;
        }
        for (const ref::Seg& s : segs) {
            if (s.nextsector >= 0) continue;
            if (ref::crossing(start.x, start.y, pos.x, pos.y, s) == ref::Cross::Proper) {
                ++crossed;
                ok = false;
                break;
            }
        }
        if (!ok) {
            ++bad;
            ADD_FAILURE() << "move " << moves << " from (" << start.x << "," << start.y << ") by ("
                          << (xvect >> 14) << "," << (yvect >> 14) << ") ended at (" << pos.x << "," << pos.y
                          << ") in " << sector;
            if (bad > 5) break;
            pos = start; // keep the chain going from a good point
        }
    }
    EXPECT_EQ(bad, 0) << wrongSector << " in the wrong sector, " << crossed << " across a wall";
    EXPECT_GT(hits, 1000); // the walk really meets walls
    printf("clipmove: %d of %d moves agree with the exact test (%d hit something)\n", moves - bad, moves,
           hits);
}

} // namespace

namespace {
TEST_F(ClipTest, LoadingTheClipMapsFindsNoneAndChangesNothing) {
    load(bigRoom());
    const std::vector<uint8_t> sectorsBefore(reinterpret_cast<const uint8_t*>(sectors),
                                             reinterpret_cast<const uint8_t*>(sectors + numsectors));
    const std::vector<uint8_t> wallsBefore(reinterpret_cast<const uint8_t*>(walls),
                                           reinterpret_cast<const uint8_t*>(walls + numwalls));
    const int sectorCount = numsectors, wallCount = numwalls;
    EXPECT_EQ(clip_loadMaps(), 0);
    clip_clearMapNames();
    EXPECT_EQ(clip_loadMaps(), 0);
    EXPECT_EQ(numsectors, sectorCount);
    EXPECT_EQ(numwalls, wallCount);
    EXPECT_EQ(sectorChangeCount[0], 0u);
    EXPECT_TRUE(std::equal(wallsBefore.begin(), wallsBefore.end(), reinterpret_cast<const uint8_t*>(walls)));
    EXPECT_TRUE(
        std::equal(sectorsBefore.begin(), sectorsBefore.end(), reinterpret_cast<const uint8_t*>(sectors)));
    EXPECT_TRUE(log.lines().empty());
}
} // namespace

// --- Moves from every sector ------------------------------------------------------------------------

namespace {

// A rigid placement of a fixture: rotate by `angle` (radians) about the origin, mirror y when asked,
// then shift by (dx, dy); points are rounded to whole units after the transform.
struct Placement {
    const char* name;
    double angle;
    bool mirror;
    int32_t dx, dy;
    GenPoint point(double x, double y) const {
        if (mirror) y = -y;
        const double c = std::cos(angle), s = std::sin(angle);
        return {int32_t(std::lround(x * c - y * s)) + dx, int32_t(std::lround(x * s + y * c)) + dy};
    }
    // A direction (not rounded), in the placed frame.
    void direction(double x, double y, double* ox, double* oy) const {
        if (mirror) y = -y;
        const double c = std::cos(angle), s = std::sin(angle);
        *ox = x * c - y * s;
        *oy = x * s + y * c;
    }
};

const Placement kPlacements[] = {
    {"Origin", 0, false, 0, 0},
    {"FarOutTurned", 0.3, false, 421000, -409000},
    {"FarOutSecondQuadrant", 2.2, false, -466000, 388000},
    {"FarOutMirroredThirdQuadrant", 3.9, true, -333000, -452000},
};

// Sector 0 is the square -2048..2048 with an arm on each side, each arm a sector of its own joined to
// sector 0 through an opening that covers only part of that side: the left arm (sector 1) at y
// -1800..-800, the right arm (2) at y 800..1800, the top arm (3) at x 800..1800, the bottom arm (4) at x
// -1800..-800. Every other wall is one-sided, so a move across sector 0 from an arm meets sector 0's own
// wall on the far side.
GenMap armsMap(const Placement& p) {
    auto loop = [&](std::initializer_list<std::pair<double, double>> pts) {
        std::vector<GenPoint> out;
        for (const auto& [x, y] : pts)
            out.push_back(p.point(x, y));
        return out;
    };
    GenMap map;
    genmap_addSector(map, loop({{-2048, -2048},
                                {800, -2048},
                                {1800, -2048},
                                {2048, -2048},
                                {2048, 800},
                                {2048, 1800},
                                {2048, 2048},
                                {-800, 2048},
                                {-1800, 2048},
                                {-2048, 2048},
                                {-2048, -800},
                                {-2048, -1800}}));
    genmap_addSector(map, loop({{-4096, -1800}, {-2048, -1800}, {-2048, -800}, {-4096, -800}}));
    genmap_addSector(map, loop({{2048, 800}, {4096, 800}, {4096, 1800}, {2048, 1800}}));
    genmap_addSector(map, loop({{800, -4096}, {1800, -4096}, {1800, -2048}, {800, -2048}}));
    genmap_addSector(map, loop({{-1800, 2048}, {-800, 2048}, {-800, 4096}, {-1800, 4096}}));
    for (int arm = 1; arm <= 4; ++arm)
        EXPECT_EQ(genmap_joinSectors(map, 0, arm), 1);
    return map;
}

// A move in the unplaced frame: from (x, y) in `from`, along an axis by `length`, ending against the
// one-sided wall through (wx1, wy1)-(wx2, wy2) inside sector `to`.
struct ArmMove {
    const char* name;
    int from;
    double x, y;
    double ux, uy; // unit direction, along an axis before placing
    int to;
    double wx1, wy1, wx2, wy2; // the wall met (any two of its points)
};

const ArmMove kArmMoves[] = {
    // Into sector 0 from each arm, across it to its far wall.
    {"LeftArmIntoSector0", 1, -3500, -1300, 1, 0, 0, 2048, -2048, 2048, 800},
    {"RightArmIntoSector0", 2, 3500, 1350, -1, 0, 0, -2048, 2048, -2048, -800},
    {"TopArmIntoSector0", 3, 1250, -3500, 0, 1, 0, 2048, 2048, -800, 2048},
    {"BottomArmIntoSector0", 4, -1350, 3500, 0, -1, 0, -2048, -2048, 800, -2048},
    // From sector 0 into each arm, to the arm's far wall.
    {"Sector0IntoLeftArm", 0, 1000, -1250, -1, 0, 1, -4096, -800, -4096, -1800},
    {"Sector0IntoRightArm", 0, -1000, 1300, 1, 0, 2, 4096, 800, 4096, 1800},
    {"Sector0IntoTopArm", 0, 1350, 1000, 0, -1, 3, 800, -4096, 1800, -4096},
    {"Sector0IntoBottomArm", 0, -1300, -1000, 0, 1, 4, -1800, 4096, -800, 4096},
    // Inside an arm, against its own side wall.
    {"LeftArmOwnWall", 1, -3000, -1400, 0, -1, 1, -4096, -1800, -2048, -1800},
    {"BottomArmOwnWall", 4, -1250, 3000, -1, 0, 4, -1800, 2048, -1800, 4096},
};

class ArmMoveTest : public ClipTest, public ::testing::WithParamInterface<std::tuple<Placement, ArmMove>> {};

// The mover stops in front of the far wall by the face line's distance, on the line of its move, in
// the sector that holds it: walldist along each axis gives walldist * (|ex| + |ey|) / |e| across the
// wall (walldist itself on an axis-aligned wall).
TEST_P(ArmMoveTest, StopsInFrontOfTheFarWallInTheRightSector) {
    const Placement& p = std::get<0>(GetParam());
    const ArmMove& c = std::get<1>(GetParam());
    const GenMap map = armsMap(p);
    load(map);
    const GenPoint start = p.point(c.x, c.y);
    ASSERT_EQ(ref::sectorsHolding(map, start.x, start.y, true), std::vector<int>{c.from});
    double ux, uy;
    p.direction(c.ux, c.uy, &ux, &uy);
    const double length = 9000; // well past the wall
    const int32_t xvect = int32_t(std::lround(ux * length)) << 14, yvect = int32_t(std::lround(uy * length))
                                                                           << 14;
    const int32_t walldist = 128;

    vec3_t pos{start.x, start.y, -4096};
    int16_t sector = static_cast<int16_t>(c.from);
    const uint32_t result = clipmove(&pos, &sector, xvect, yvect, walldist, 1024, 1024, 0x10001);

    const GenPoint w1 = p.point(c.wx1, c.wy1), w2 = p.point(c.wx2, c.wy2);
    // The wall (found by its placed points lying on a one-sided wall's segment) is the one reported.
    int wall = -1;
    for (const ref::Seg& s : ref::segments(map)) {
        if (s.nextsector >= 0 || s.sector != c.to) continue;
        if (ref::orient(s.x1, s.y1, s.x2, s.y2, w1.x, w1.y) == 0 &&
            ref::orient(s.x1, s.y1, s.x2, s.y2, w2.x, w2.y) == 0 &&
            ref::distanceToSegment(pos.x, pos.y, s) < 400)
            wall = s.wall;
    }
    ASSERT_GE(wall, 0);
    EXPECT_EQ(result, 32768u + wall);
    EXPECT_EQ(sector, c.to);
    EXPECT_EQ(ref::pointInSector(map, c.to, pos.x, pos.y), ref::Where::Inside);
    EXPECT_EQ(pos.z, -4096);

    const double ex = w2.x - w1.x, ey = w2.y - w1.y, len = std::hypot(ex, ey);
    const double across = std::fabs((pos.x - w1.x) * ey - (pos.y - w1.y) * ex) / len;
    const double faceDistance = walldist * (std::fabs(ex) + std::fabs(ey)) / len;
    EXPECT_GE(across, faceDistance - 1) << pos.x << "," << pos.y;
    EXPECT_LE(across, faceDistance + 4) << pos.x << "," << pos.y;
    // On the line of the move (the walls are perpendicular to it up to rounding).
    const double offLine = std::fabs((pos.x - start.x) * uy - (pos.y - start.y) * ux);
    EXPECT_LE(offLine, 4) << pos.x << "," << pos.y;
}

INSTANTIATE_TEST_SUITE_P(Cases, ArmMoveTest,
                         ::testing::Combine(::testing::ValuesIn(kPlacements), ::testing::ValuesIn(kArmMoves)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace

namespace {

// A room whose right wall leans (direction (1, -2) going up) and a pillar beside that wall. A move
// straight along x from the start meets the leaning wall and slides up along it; the pillar's near
// edge crosses the slide's path. Seen from the start the pillar's near edge faces away (the start lies
// on the pillar's side of that edge's line), so only lines collected again where the slide begins can
// stop the mover there. The pillar's near edge runs through X = (2307, -1000) with direction
// (1407, -1000), from 400 units before X to 180 units past it, 400 units deep.
struct PillarRoom {
    GenMap map;
    GenPoint start;
    GenPoint edge1, edge2; // the near edge's ends, placed
    GenPoint inside;       // a point inside the pillar
    double ux, uy;         // the move's direction, placed
};

PillarRoom pillarRoom(const Placement& p) {
    PillarRoom r;
    genmap_addSector(
        r.map, {p.point(-3000, -4000), p.point(4000, -4000), p.point(1000, 2000), p.point(-3000, 2000)});
    const double ux = 1407 / std::hypot(1407.0, 1000.0), uy = -1000 / std::hypot(1407.0, 1000.0);
    const double nx = -uy, ny = ux; // the pillar lies this way from its near edge: towards the start
    const double a0 = -400, a1 = 180, depth = 400;
    auto at = [&](double a, double b) { return p.point(2307 + a * ux - b * nx, -1000 + a * uy - b * ny); };
    r.inside = at(0, depth / 2);
    r.edge1 = at(a0, 0);
    r.edge2 = at(a1, 0);
    genmap_addLoop(r.map, 0, {at(a0, 0), at(a1, 0), at(a1, depth), at(a0, depth)});
    r.start = p.point(0, 0);
    p.direction(1, 0, &r.ux, &r.uy);
    return r;
}

// The eight ways of placing the square's axes (turns by quarter turns, with and without a mirror), so
// that the move stays along an axis: +x, -x, +y and -y, the slide going each way; the far-out ones
// at map range.
const Placement kAxisPlacements[] = {
    {"PlusX", 0, false, 0, 0},
    {"PlusY", M_PI / 2, false, 300000, 0},
    {"MinusX", M_PI, false, 0, -500000},
    {"MinusYFarOut", 3 * M_PI / 2, false, -510000, 505000},
    {"PlusXMirrored", 0, true, 480000, 470000},
    {"PlusYMirrored", M_PI / 2, true, 0, 0},
    {"MinusXMirroredFarOut", M_PI, true, -500000, -500000},
    {"MinusYMirrored", 3 * M_PI / 2, true, 12345, -6789},
};

class PillarSlideTest : public ClipTest, public ::testing::WithParamInterface<Placement> {};

// The first leg runs along an axis, so the slide begins on the start's own row or column. The slide
// must stop in front of the pillar's near edge, never pass through the pillar.
TEST_P(PillarSlideTest, SlideAfterAnAxisParallelMoveStopsAtThePillar) {
    const Placement& p = GetParam();
    const PillarRoom r = pillarRoom(p);
    load(r.map);
    ASSERT_EQ(ref::pointInSector(r.map, 0, r.start.x, r.start.y), ref::Where::Inside);
    // The start lies behind the near edge (on the pillar's side of its line).
    const ref::Seg edge{r.edge1.x, r.edge1.y, r.edge2.x, r.edge2.y, 0, 0, -1};
    const int64_t ex = edge.x2 - edge.x1, ey = edge.y2 - edge.y1;
    auto side = [&](double x, double y) {
        return ((y - edge.y1) * ex - (x - edge.x1) * ey) / std::hypot(double(ex), double(ey));
    };
    // The distance from the near edge's line, > 0 on the side away from the pillar.
    auto frontDistance = [&](double x, double y) {
        return side(r.inside.x, r.inside.y) < 0 ? side(x, y) : -side(x, y);
    };
    ASSERT_LT(frontDistance(r.start.x, r.start.y), 0);

    vec3_t pos{r.start.x, r.start.y, -4096};
    int16_t sector = 0;
    const int32_t length = 7000;
    const uint32_t result = clipmove(&pos, &sector, int32_t(std::lround(r.ux * length)) << 14,
                                     int32_t(std::lround(r.uy * length)) << 14, 128, 1024, 1024, 0x10001);
    // The first hit is the leaning wall, whichever way the placement left it running.
    const GenPoint top = p.point(4000, -4000), bottom = p.point(1000, 2000);
    const int leaning = std::max(genmap_findWall(r.map, top.x, top.y, bottom.x, bottom.y),
                                 genmap_findWall(r.map, bottom.x, bottom.y, top.x, top.y));
    ASSERT_GE(leaning, 0);
    EXPECT_EQ(result, 32768u + leaning);
    EXPECT_EQ(sector, 0);
    EXPECT_EQ(ref::pointInSector(r.map, 0, pos.x, pos.y), ref::Where::Inside) << pos.x << "," << pos.y;
    // Stopped on the slide's side of the near edge: where the first leg met the leaning wall (the
    // slide would run into the edge's face line, whose slide turns back against the leaning wall's, so
    // the call ends there) or up to the edge's face line, never past it.
    const double d = frontDistance(pos.x, pos.y);
    EXPECT_GE(d, 100) << pos.x << "," << pos.y;
    EXPECT_LE(d, 600) << pos.x << "," << pos.y;
    // And at the leaning wall's face line: walldist along each axis, 128 * 3 / sqrt(5) across it.
    const double lx = bottom.x - top.x, ly = bottom.y - top.y;
    const double across = std::fabs((pos.x - top.x) * ly - (pos.y - top.y) * lx) / std::hypot(lx, ly);
    EXPECT_NEAR(across, 128 * 3 / std::sqrt(5.0) + 1.5, 2.5) << pos.x << "," << pos.y;
}

INSTANTIATE_TEST_SUITE_P(Placements, PillarSlideTest, ::testing::ValuesIn(kAxisPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The passage map with the room beside the stack numbered first: C is sector 0, the lower room A
// sector 1, the upper room B sector 2. A move from A through the passage ends in sector 0.
TEST_F(ClipTest, RoomOverRoomPassageLeadsIntoSector0) {
    GenMap map;
    const int c = genmap_addSector(map, square(1024, 0, 2048, 1024), 0, -32768);
    const int a = genmap_addSector(map, square(0, 0, 1024, 1024), 0, -16384);
    const int b = genmap_addSector(map, square(0, 0, 1024, 1024), -16384, -32768);
    genmap_stackSectors(map, a, b, 0);
    genmap_joinSectors(map, b, c);
    load(map);
    vec3_t pos{400, 300, -4096};
    int16_t sector = int16_t(a);
    EXPECT_EQ(clipmove(&pos, &sector, 1100 << 14, 450 << 14, 128, 1024, 1024, 0x10001), 0u);
    EXPECT_EQ(pos.x, 1500);
    EXPECT_EQ(pos.y, 750);
    EXPECT_EQ(sector, 0);
}

// The step test takes a sloped floor's height where the move crosses the passage's wall. C's floor
// rises towards +y (heinum 400: 1.5625 units per unit, -4224 at y = 0); a move from (300, 600) by
// (1024, 250) crosses x = 1024 at y = 776.8, where C's floor lies at -3010: open for a mover at -4096
// with flordist 1024. At y = 703 (where the same move from (600, 600) would cross) it would lie at
// -3125: a step too high.
TEST_F(ClipTest, PassageStepTestTakesTheSlopeWhereTheMoveCrosses) {
    GenMap map = passageMap(-4224);
    genmap_setSlopes(map, 2, 0, 400);
    load(map);
    ASSERT_NEAR(ref::planeZ(map, 2, 1, 1024, 776.8), -3010, 1);
    vec3_t pos{300, 600, -4096};
    int16_t sector = 0;
    EXPECT_EQ(clipmove(&pos, &sector, 1024 << 14, 250 << 14, 128, 1024, 1024, 0x10001), 0u);
    EXPECT_EQ(pos.x, 1324);
    EXPECT_EQ(pos.y, 850);
    EXPECT_EQ(sector, 2);
    // From (600, 600) the move crosses where the step is too high: A's wall stops it.
    pos = {600, 600, -4096};
    sector = 0;
    EXPECT_EQ(clipmove(&pos, &sector, 1024 << 14, 250 << 14, 128, 1024, 1024, 0x10001),
              32768u + genmap_findWall(map, 1024, 0, 1024, 1024));
    EXPECT_EQ(sector, 0);
    EXPECT_LT(pos.x, 1024 - 128);
}

// The mover's own room is measured where the move crosses the passage's wall as well. A's floor is a
// ramp rising towards +y (heinum -440, -1660 at y = 0): under the mover's start (300, 600) it lies at
// -2691, where the move by (1024, 250) crosses x = 1024 (y = 776.8) at -2995. C's floor at -3100 is a
// step of 105 over the ramp there, low enough; measured against the floor under the start it would be
// 409, too high for a mover at -4096 with flordist 1024.
TEST_F(ClipTest, PassageStepTestTakesTheRoomsOwnSlopeWhereTheMoveCrosses) {
    GenMap map = passageMap(-3100);
    map.sectors[0].floorz = -1660;
    genmap_setSlopes(map, 0, 0, -440);
    load(map);
    ASSERT_NEAR(ref::planeZ(map, 0, 1, 300, 600), -2691, 1);
    ASSERT_NEAR(ref::planeZ(map, 0, 1, 1024, 776.8), -2995, 1);
    vec3_t pos{300, 600, -4096};
    int16_t sector = 0;
    EXPECT_EQ(clipmove(&pos, &sector, 1024 << 14, 250 << 14, 128, 1024, 1024, 0x10001), 0u);
    EXPECT_EQ(pos.x, 1324);
    EXPECT_EQ(pos.y, 850);
    EXPECT_EQ(sector, 2);
}

// A sprite's own position passed as pos names the sprite in the sector-limit message too, with the
// move's two components in their places.
TEST_F(ClipTest, SectorLimitNamesTheSprite) {
    GenMap map = genmap_ring(600, 4096);
    genmap_addSprite(map, 0, map.startX, map.startY, -8192, 93);
    load(map);
    int16_t sector = 0;
    clipmove(reinterpret_cast<vec3_t*>(&sprites[0]), &sector, 64 << 14, 32 << 14, 128, 1024, 1024, 0x10001);
    EXPECT_TRUE(clipLimitFlags & 1);
    char expected[200];
    snprintf(
        expected, sizeof(expected),
        "clipmove: clipsectnum >= MAXCLIPSECTORS at (%d,%d,%d) for sprite 0 (tile 93) with vector (%d,%d)!",
        map.startX, map.startY, -8192, 64 << 14, 32 << 14);
    EXPECT_GE(log.count(expected), 1);
}

} // namespace

namespace {

// Three rooms of one outline (a 4096 square far out in the map) stacked through two bunches: storey 0 at
// the bottom (floor 0, ceiling -16384), storey 1 above it, 36000 high (up to -52384), storey 2 on top
// (up to -68768). A face sprite of clipdist 32 stands at (3968, 3300) from the square's corner, listed
// in one storey; by default it is tall (65280 units, its bottom on the ground, so it spans every
// storey's height). A mover 8000 above its storey's floor, with ceildist 300 and flordist 2500, heads
// down and right by (6000, 3000) from (1000, 1000): its first leg meets the right wall's face line
// (x = 3968) at y = 2484, clear of the sprite's square (half-size 128 + 4 x 32 = 256); the slide then
// runs down along the wall into the square's near side at y = 3044. Only a sprite that is still
// collected when the slide starts stops it there; else the slide goes on to the bottom wall's face line
// (y = 3968). The rooms across a bunch are followed further while the mover lies within 32767 of their
// floor (looking up) or ceiling (looking down): storey 1's far side lies farther than that. They are
// followed only while they are near the mover, too: holding its position, or with a wall closer than
// 8192 (|dx| + |dy|). Storey 1 can be moved to the right, beside the mover rather than over it; its left
// wall then lies (shift - 1000) from the mover, while storeys 0 and 2 stay where they are.
struct StackedSpriteCase {
    const char* name;
    int moverStorey, spriteStorey;
    uint16_t spriteCstat;
    bool blocks;
    int32_t spriteZ = 0;         // the sprite's bottom
    uint8_t spriteYrepeat = 255; // 4 x 64 x yrepeat high
    int32_t middleShiftX = 0;    // storey 1's outline moved right by this much
    int16_t spriteAng = 0;
    int32_t stopMinY = 2990, stopMaxY = 3044; // where a blocking sprite stops the slide (exclusive)
};

const StackedSpriteCase kStackedSpriteCases[] = {
    {"OwnStorey", 1, 1, 1, true},
    {"OneStoreyUp", 0, 1, 1, true},
    {"TwoStoreysUp", 0, 2, 1, true},
    {"OneStoreyDown", 1, 0, 1, true},
    {"TwoStoreysDown", 2, 0, 1, true},
    {"NoMaskBitAcrossTheBunch", 0, 1, 0x100, false},
    // A short sprite (5120 high) across the bunch blocks while the mover's head (z - ceildist) is above
    // its bottom and its feet (z + flordist) below its top: 1000 below the bottom it passes, 1000 above
    // the top it is stopped.
    {"BelowTheSpriteByMoreThanCeildist", 0, 1, 1, false, -9000, 20},
    {"AboveTheSpriteWithinFlordist", 0, 1, 1, true, -1880, 20},
    // Storey 1 beside the mover, not holding its position: a wall within 8192 still makes it near, so the
    // storey above it is searched; 8192 away or more it is not, and the sprite two storeys away is missed.
    {"TwoStoreysUpPastARoomBeside", 0, 2, 1, true, 0, 255, 4096},
    {"TwoStoreysDownPastARoomBeside", 2, 0, 1, true, 0, 255, 4096},
    {"TwoStoreysUpPastARoomJustNearEnough", 0, 2, 1, true, 0, 255, 9191},
    {"TwoStoreysUpPastARoomTooFarBeside", 0, 2, 1, false, 0, 255, 9192},
    {"TwoStoreysDownPastARoomTooFarBeside", 2, 0, 1, false, 0, 255, 12000},
    // A wall sprite two storeys up, turned across the slide (angle 512: from x 3456 to 4480 at y 3300).
    // The mover lies behind it and closer to its line than walldist, so its face line is offset by half
    // of (-90.5, 90.5): it runs from (4526, 3255) to (3411, 3254), and the slide stops just above it.
    {"WallSpriteTwoStoreysUp", 0, 2, 0x11, true, 0, 255, 0, 512, 3245, 3255},
};

class StackedSpriteTest : public ClipTest, public ::testing::WithParamInterface<StackedSpriteCase> {};

TEST_P(StackedSpriteTest, SpritesAcrossBunchesKeepBlockingAfterTheFirstSlide) {
    const StackedSpriteCase& c = GetParam();
    constexpr int32_t kX = 300000, kY = -200000;
    const int32_t floors[3] = {0, -16384, -52384}, ceilings[3] = {-16384, -52384, -68768};
    GenMap map;
    for (int storey = 0; storey < 3; ++storey) {
        const int32_t x0 = kX + (storey == 1 ? c.middleShiftX : 0);
        genmap_addSector(map, square(x0, kY, x0 + 4096, kY + 4096), floors[storey], ceilings[storey]);
    }
    genmap_stackSectors(map, 0, 1, 0);
    genmap_stackSectors(map, 1, 2, 1);
    const int i = genmap_addSprite(map, c.spriteStorey, kX + 3968, kY + 3300, c.spriteZ, 1);
    map.sprites[i].cstat = c.spriteCstat;
    map.sprites[i].yrepeat = c.spriteYrepeat;
    map.sprites[i].clipdist = 32;
    map.sprites[i].ang = c.spriteAng;
    load(map);
    testtiles_set(1, 64, 64);
    testtiles_install();
    // The right wall: the second wall of each storey's square.
    const int rightWall = map.sectors[c.moverStorey].wallptr + 1;
    ASSERT_EQ(map.walls[rightWall].x, kX + 4096);
    ASSERT_EQ(map.walls[rightWall].y, kY);

    const int32_t z = floors[c.moverStorey] - 8000;
    vec3_t pos{kX + 1000, kY + 1000, z};
    int16_t sector = static_cast<int16_t>(c.moverStorey);
    EXPECT_EQ(clipmove(&pos, &sector, 6000 << 14, 3000 << 14, 128, 300, 2500, 0x10001), 32768u + rightWall);
    EXPECT_EQ(sector, c.moverStorey);
    EXPECT_GE(pos.x - kX, 3960);
    EXPECT_LE(pos.x - kX, 3967);
    if (c.blocks) {
        EXPECT_GT(pos.y - kY, c.stopMinY);
        EXPECT_LT(pos.y - kY, c.stopMaxY);
    } else {
        EXPECT_GT(pos.y - kY, 3900);
        EXPECT_LT(pos.y - kY, 3968);
    }
    EXPECT_EQ(pos.z, z);
}

INSTANTIATE_TEST_SUITE_P(Cases, StackedSpriteTest, ::testing::ValuesIn(kStackedSpriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
