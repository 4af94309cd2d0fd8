#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/intersect.h"
#include "engine/map/cansee.h"
#include "engine/map/clipstate.h"
#include "engine/map/mapdata.h"
#include "tests/map/map_reference.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

class CanseeTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
};

// --- Segment and ray crossings ----------------------------------------------------------------------

struct LineCase {
    const char* name;
    int32_t x1, y1, z1, x2, y2, z2, x3, y3, x4, y4;
    int result;
    int reversed; // the same with the wall's ends swapped (the point stays)
    int32_t ix, iy, iz;
};

const LineCase kLineCases[] = {
    {"CrossesMiddle", 0, 0, 0, 100, 0, 1000, 50, -10, 50, 10, 1, 1, 50, 0, 500},
    // The segment ends exactly on the wall's end point (on its first point, with the wall reversed, it
    // misses).
    {"TouchesWallEnd", 0, 0, 0, 100, 100, 0, 200, 0, 100, 100, 1, 0, 100, 100, 0},
    {"ParallelBesideWall", 0, 0, 0, 100, 0, 0, 0, 10, 100, 10, 0, 0, 0, 0, 0},
    {"StopsShortOfWall", 0, 0, 0, 40, 0, 0, 50, -10, 50, 10, 0, 0, 0, 0, 0},
    {"WallMissesSegment", 0, 0, 0, 100, 0, 0, 50, 5, 50, 10, 0, 0, 0, 0, 0},
    // Collinear: the overlap's nearest point to the segment's start.
    {"CollinearOverlapAhead", 0, 0, 0, 128, 0, 128, 32, 0, 200, 0, 1, 1, 32, 0, 32},
    {"CollinearWallRunsBackPastStart", 0, 0, 0, 100, 0, 100, 50, 0, -50, 0, 1, 1, 0, 0, 0},
    {"CollinearBeyondEnd", 0, 0, 0, 100, 0, 0, 150, 0, 200, 0, 0, 0, 0, 0, 0},
    {"SegmentOfNoLength", 50, 0, 0, 50, 0, 0, 50, -10, 50, 10, 0, 0, 0, 0, 0},
    // Long walls at the map's edges: the products pass 32 bits.
    {"LongSegments", -500000, 0, 0, 500000, 0, 0, 0, -500000, 0, 500000, 1, 1, 0, 0, 0},
    // Off both axes, across the map: the segment crosses the wall 3/8 of the way along, in both directions.
    {"OffAxisAcrossTheMap", -300000, 410000, -20000, 500000, -230000, 44000, -350000, 40000, 70000, 196000, 1,
     1, 0, 170000, 4000},
    {"OffAxisBackwards", 500000, -230000, 44000, -300000, 410000, -20000, -350000, 40000, 70000, 196000, 1, 1,
     0, 170000, 4000},
    {"OffAxisEndsOnTheWall", -300000, 410000, -20000, 0, 170000, 4000, -350000, 40000, 70000, 196000, 1, 1, 0,
     170000, 4000},
    {"OffAxisWallEndsOnTheSegment", -300000, 410000, -20000, 500000, -230000, 44000, -350000, 40000, 0,
     170000, 1, 0, 0, 170000, 4000},
    {"OffAxisWallEndsShort", -300000, 410000, -20000, 500000, -230000, 44000, -350000, 40000, -70000, 144000,
     0, 0, 0, 0, 0},
    {"OffAxisSegmentEndsShort", -300000, 410000, -20000, -100000, 250000, -4000, -350000, 40000, 70000,
     196000, 0, 0, 0, 0, 0},
    {"OffAxisWallBehindTheStart", 100000, 90000, 12000, 500000, -230000, 44000, -350000, 40000, 70000, 196000,
     0, 0, 0, 0, 0},
    // Starting exactly on the wall: a start on the wall's line counts only when the wall runs one way (0
    // counts with the positive values in the sign tests), as does a segment through the wall's first point.
    {"OffAxisStartsOnTheWall", 0, 170000, 4000, 500000, -230000, 44000, -350000, 40000, 70000, 196000, 1, 0,
     0, 170000, 4000},
    // Both over a million units long, crossing half way along the segment.
    {"MillionUnitWall", -368000, 500000, 0, 432000, -460000, 96000, -480000, -364000, 512000, 380000, 1, 1,
     32000, 20000, 48000},
    // Collinear off the axes: the segment runs over eight steps of (30000, -40000) from (-120000, 250000);
    // the wall's ends are given in steps along the same line.
    {"CollinearWallStartsBehind", -120000, 250000, 1000, 120000, -70000, 81000, -180000, 330000, -30000,
     130000, 1, 1, -120000, 250000, 1000},
    {"CollinearWallRunsBackInside", -120000, 250000, 1000, 120000, -70000, 81000, 30000, 50000, -60000,
     170000, 1, 1, -60000, 170000, 21000},
    {"CollinearWallComesBackFromBeyond", -120000, 250000, 1000, 120000, -70000, 81000, 210000, -190000, 60000,
     10000, 1, 1, 60000, 10000, 61000},
    {"CollinearWallFromBeyondToTheEnd", -120000, 250000, 1000, 120000, -70000, 81000, 210000, -190000, 120000,
     -70000, 1, 1, 120000, -70000, 81000},
    {"CollinearWallEndsAtTheStart", -120000, 250000, 1000, 120000, -70000, 81000, -210000, 370000, -120000,
     250000, 1, 1, -120000, 250000, 1000},
    {"CollinearPastTheEnd", -120000, 250000, 1000, 120000, -70000, 81000, 150000, -110000, 240000, -230000, 0,
     0, 0, 0, 0},
    {"CollinearBehind", -120000, 250000, 1000, 120000, -70000, 81000, -150000, 290000, -240000, 410000, 0, 0,
     0, 0, 0},
    {"ParallelBesideAnOffAxisSegment", -120000, 250000, 1000, 120000, -70000, 81000, -56000, 173000, 64000,
     13000, 0, 0, 0, 0, 0},
};

class LineCaseTest : public CanseeTest, public ::testing::WithParamInterface<LineCase> {};

// Each case also with the wall's ends swapped: where they meet, the point is the same.
TEST_P(LineCaseTest, Lineintersect) {
    const LineCase& c = GetParam();
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "wall reversed" : "wall as given");
        const int expected = reversed ? c.reversed : c.result;
        int32_t ix = 0, iy = 0, iz = 0;
        const int result =
            reversed
                ? lineintersect(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, c.x4, c.y4, c.x3, c.y3, &ix, &iy, &iz)
                : lineintersect(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, c.x3, c.y3, c.x4, c.y4, &ix, &iy, &iz);
        EXPECT_EQ(result, expected);
        if (expected) {
            EXPECT_EQ(ix, c.ix);
            EXPECT_EQ(iy, c.iy);
            EXPECT_EQ(iz, c.iz);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineCaseTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RayCrossingCase {
    const char* name;
    int32_t x1, y1, z1, vx, vy, vz, x3, y3, x4, y4;
    int32_t result;   // fraction along the wall, or -1
    int32_t reversed; // the same with the wall's ends swapped
    int32_t ix, iy, iz;
};

const RayCrossingCase kRayCrossingCases[] = {
    {"CrossesQuarterAlong", 0, 0, 0, 10, 0, 5, 100, -25, 100, 75, 16384, 49152, 100, 0, 50},
    {"WallBehindOrigin", 0, 0, 0, 10, 0, 0, -100, -25, -100, 75, -1, -1, 0, 0, 0},
    {"ParallelToWall", 0, 0, 0, 10, 0, 0, 0, 5, 100, 5, -1, -1, 0, 0, 0},
    {"CrossedAtFirstPoint", 0, 0, 0, 10, 0, 0, 100, 0, 100, 75, 0, -1, 100, 0, 0},
    {"CrossedAtSecondPointMisses", 0, 0, 0, 10, 0, 0, 100, -75, 100, 0, -1, 0, 100, 0, 0},
    {"CrossedAtSecondPointOfAWallTheOtherWayMisses", 0, 0, 0, 10, 0, 0, 100, 75, 100, 0, -1, 0, 100, 0, 0},
    {"CrossedJustBeforeTheSecondPoint", 0, 0, 0, 10, 0, 0, 100, 75, 100, -1, 64673, 862, 100, 0, 0},
    {"FarBeyondTheVector", 0, 0, 0, 1, 0, 0, 400000, -1, 400000, 1, 32768, 32768, 400000, 0, 0},
    // Off both axes, each way along the ray and each way along the wall: a quarter of the way along the wall.
    {"OffAxisQuarterAlong", -200000, 300000, -5000, 3000, -1000, 500, -110000, 210000, 10000, 410000, 16384,
     49152, -80000, 260000, 15000},
    {"OffAxisTheOtherWay", 40000, 220000, 35000, -3000, 1000, -500, -110000, 210000, 10000, 410000, 16384,
     49152, -80000, 260000, 15000},
    {"OffAxisWallBehindTheRay", -50000, 250000, 20000, 3000, -1000, 500, -110000, 210000, 10000, 410000, -1,
     -1, 0, 0, 0},
    {"OffAxisPastTheWallsEnd", -200000, 300000, -5000, 3000, -1000, 500, -140000, 160000, -110000, 210000, -1,
     -1, 0, 0, 0},
    // A short vector reaching across the map, and a wall over a million units long (16/31 of it).
    {"AcrossTheMap", -500000, -400000, 0, 7, 5, 1, 350000, -100000, 50000, 300000, 32768, 32768, 200000,
     100000, 100000},
    {"MillionUnitWall", -368000, 500000, 0, 1000, -1200, 120, -480000, -364000, 512000, 380000, 33825, 31710,
     32000, 20000, 48000},
};

class RayCrossingTest : public CanseeTest, public ::testing::WithParamInterface<RayCrossingCase> {};

// The wall reversed: the fraction is counted from the other end and the crossing point stays.
TEST_P(RayCrossingTest, Rayintersect) {
    const RayCrossingCase& c = GetParam();
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "wall reversed" : "wall as given");
        const int32_t x3 = reversed ? c.x4 : c.x3, y3 = reversed ? c.y4 : c.y3;
        const int32_t x4 = reversed ? c.x3 : c.x4, y4 = reversed ? c.y3 : c.y4;
        const int32_t expected = reversed ? c.reversed : c.result;
        int32_t ix = 0, iy = 0, iz = 0;
        EXPECT_EQ(rayintersect(c.x1, c.y1, c.z1, c.vx, c.vy, c.vz, x3, y3, x4, y4, &ix, &iy, &iz), expected);
        if (expected != -1) {
            EXPECT_EQ(ix, c.ix);
            EXPECT_EQ(iy, c.iy);
            EXPECT_EQ(iz, c.iz);
        }
        EXPECT_EQ(rayintersectTest(c.x1, c.y1, c.z1, c.vx, c.vy, c.vz, x3, y3, x4, y4, &ix, &iy, &iz),
                  expected != -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RayCrossingTest, ::testing::ValuesIn(kRayCrossingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Line of sight ----------------------------------------------------------------------------------

// genmap_twoRooms with the shared wall's opening in sector 1 limited to z -12000 .. -2000.
GenMap window() {
    GenMap map = genmap_twoRooms();
    map.sectors[1].ceilingz = -12000;
    map.sectors[1].floorz = -2000;
    return map;
}

struct SightCase {
    const char* name;
    GenMap (*build)();
    int32_t x1, y1, z1;
    int16_t s1;
    int32_t x2, y2, z2;
    int16_t s2;
    int expected;
};

const SightCase kSightCases[] = {
    {"SameSectorNothingBetween", genmap_boxRoom, -500, -500, -8000, 0, 500, 300, -1000, 0, 1},
    {"AcrossOneSidedWall", genmap_sectorWithHole, -1024, 0, -8000, 0, 1024, 0, -8000, 0, 0},
    {"AroundTheHole", genmap_sectorWithHole, -1024, -1024, -8000, 0, 1024, -1024, -8000, 0, 1},
    {"ThroughOpening", window, -1024, 0, -8000, 0, 1024, 0, -8000, 1, 1},
    // The opening lies entirely above the line (the line crosses at z -1000, below the floor -2000).
    {"OpeningAboveTheLine", window, -1024, 0, -1000, 0, 1024, 0, -1000, 1, 0},
    {"OpeningBelowTheLine", window, -1024, 0, -14000, 0, 1024, 0, -14000, 1, 0},
    // A line exactly at the opening's floor or ceiling height does not pass it.
    {"OnTheOpeningsFloor", window, -1024, 0, -2000, 0, 1024, 0, -2000, 1, 0},
    {"OnTheOpeningsCeiling", window, -1024, 0, -12000, 0, 1024, 0, -12000, 1, 0},
    {"JustInsideTheOpening", window, -1024, 0, -2001, 0, 1024, 0, -2001, 1, 1},
    // Equal x and y at both ends: 1 exactly when the sectors are equal.
    {"SamePointSameSector", genmap_boxRoom, 10, 10, -100, 0, 10, 10, -9000, 0, 1},
    {"SamePointOtherSector", window, 0, 0, -8000, 0, 0, 0, -8000, 1, 0},
    {"BadSector", genmap_boxRoom, 0, 0, -8000, 0, 10, 10, -8000, 5, 0},
};

class SightCaseTest : public CanseeTest, public ::testing::WithParamInterface<SightCase> {};

TEST_P(SightCaseTest, Cansee) {
    const SightCase& c = GetParam();
    ASSERT_GE(testmap_load(c.build(), tempDir()), 0);
    EXPECT_EQ(cansee(c.x1, c.y1, c.z1, c.s1, c.x2, c.y2, c.z2, c.s2, 0x1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SightCaseTest, ::testing::ValuesIn(kSightCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CanseeTest, WallMaskBlocks) {
    GenMap map = window();
    for (GenWall& w : map.walls)
        if (w.nextwall >= 0) w.cstat = 0x1;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    EXPECT_EQ(cansee(-1024, 0, -8000, 0, 1024, 0, -8000, 1, 0x1), 0);
    EXPECT_EQ(cansee(-1024, 0, -8000, 0, 1024, 0, -8000, 1, 0x10), 1);
}

// Up through a bunch: from the lower room to a point in the room above.
TEST_F(CanseeTest, ThroughARoomOverRoomBunch) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    EXPECT_EQ(cansee(-500, -500, -8000, 0, 500, 500, -24000, 1, 0x1), 1);
    EXPECT_EQ(cansee(500, 500, -24000, 1, -500, -500, -8000, 0, 0x1), 1);
    // A point given in the lower room but lying above its ceiling is moved to the room above first.
    EXPECT_EQ(canseeAdjustSector(0, 0, -24000, 0), 1);
    EXPECT_EQ(canseeAdjustSector(0, 0, -8000, 0), 0);
    EXPECT_EQ(canseeAdjustSector(0, 0, -8000, 4096), 4096);
    // A point exactly on the bunch's plane stays in the room it is given in, either side; a line starting
    // there runs along the plane's edge, not through it, as a line at an opening's edge does not pass it.
    EXPECT_EQ(canseeAdjustSector(0, 0, -16384, 0), 0);
    EXPECT_EQ(canseeAdjustSector(0, 0, -16384, 1), 1);
    EXPECT_EQ(cansee(-500, -500, -16384, 0, 500, 500, -24000, 1, 0x1), 0);
    EXPECT_EQ(cansee(500, 500, -16384, 1, -500, -500, -8000, 0, 0x1), 0);
    // The far point's sector is adjusted too: given as the upper room, it lies in the lower one.
    EXPECT_EQ(cansee(-500, -500, -8000, 0, 500, 500, -9000, 1, 0x1), 1);
}

// Down through a bunch floor and on beyond the upper room's outline: the line leaves the small upper
// room through its floor before it reaches the room's wall, and ends in the wide room below.
TEST_F(CanseeTest, DownThroughABunchFloorBeforeAWall) {
    GenMap map;
    genmap_addSector(map, {{-2048, -1024}, {2048, -1024}, {2048, 1024}, {-2048, 1024}}, 0, -16384);
    genmap_addSector(map, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, -16384, -32768);
    genmap_stackSectors(map, 0, 1, 0);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    EXPECT_EQ(cansee(0, 0, -20000, 1, 1800, 0, -8000, 0, 0x1), 1);
    // Level with the upper room's floor all the way, it meets the wall first.
    EXPECT_EQ(cansee(0, 0, -20000, 1, 1800, 0, -20000, 0, 0x1), 0);
}

// A line through the point where the wedges of a ring meet goes from wedge to wedge through every spoke
// there. With 600 wedges the wedge opposite is the 300th queued; with 1100 it would be the 550th, past
// the queue's 512 entries, so it counts as not reached.
TEST_F(CanseeTest, RingCentreStaysWithinTheQueue) {
    ASSERT_GE(testmap_load(genmap_ring(600, 4096), tempDir()), 0);
    EXPECT_EQ(cansee(600, 1, -8000, 0, -600, -1, -8000, 300, 0x1), 1);
    ASSERT_GE(testmap_load(genmap_ring(1100, 8192), tempDir()), 0);
    EXPECT_EQ(cansee(600, 1, -8000, 0, -600, -1, -8000, 550, 0x1), 0);
}

// A damaged map: a wall's nextsector outside the map blocks like a one-sided wall; a point2 outside it
// drops that wall.
TEST_F(CanseeTest, DamagedIndicesBlock) {
    ASSERT_GE(testmap_load(window(), tempDir()), 0);
    walls[1].nextsector = 5000;
    EXPECT_EQ(cansee(-1024, 0, -8000, 0, 1024, 0, -8000, 1, 0x1), 0);
    walls[1].nextsector = 1;
    walls[1].point2 = -7;
    EXPECT_EQ(cansee(-1024, 0, -8000, 0, 1024, 0, -8000, 1, 0x1), 0);
}

// --- 10,000 random pairs against an exact segment test ---------------------------------------------

// Rooms with windows: two points see each other when the segment between them crosses no one-sided wall,
// and crosses every window's two-sided walls at a height strictly inside the window's opening. Crossings
// are found with exact 64-bit orientation tests; the height at a crossing is compared as a fraction in
// 128 bits. Pairs where the segment touches a wall's end point, or crosses within 2 units (in z) of an
// opening's edge, lie within the rounding of the line-of-sight test's integer arithmetic, which may
// decide them either way; they are counted apart.
TEST_F(CanseeTest, RandomPairsAgreeWithAnExactSegmentTest) {
    const GenMap map = genmap_roomsWithWindows(3, 3);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const std::vector<ref::Seg> segs = ref::segments(map);
    std::mt19937 rng(132);
    std::uniform_int_distribution<int> roomOf(0, 8);
    std::uniform_int_distribution<int32_t> inRoom(1, 4095), height(-16383, -1);
    int agree = 0, exceptions = 0, visible = 0;
    const int pairs = 10000;
    for (int n = 0; n < pairs; ++n) {
        const int r1 = roomOf(rng), r2 = roomOf(rng);
        const int64_t x1 = (r1 % 3) * 5120 + inRoom(rng), y1 = (r1 / 3) * 5120 + inRoom(rng),
                      z1 = height(rng);
        const int64_t x2 = (r2 % 3) * 5120 + inRoom(rng), y2 = (r2 / 3) * 5120 + inRoom(rng),
                      z2 = height(rng);
        bool clear = true, degenerate = false;
        for (const ref::Seg& s : segs) {
            const ref::Cross c = ref::crossing(x1, y1, x2, y2, s);
            if (c == ref::Cross::None) continue;
            if (c == ref::Cross::Touch) {
                degenerate = true;
                continue;
            }
            if (s.nextsector < 0) {
                clear = false;
                continue;
            }
            // The crossing's height: z1 + (z2 - z1) * a / (a - b), with a and b the signed areas of the
            // two ends against the wall's line.
            const __int128 a = (s.x2 - s.x1) * (y1 - s.y1) - (s.y2 - s.y1) * (x1 - s.x1);
            const __int128 b = (s.x2 - s.x1) * (y2 - s.y1) - (s.y2 - s.y1) * (x2 - s.x1);
            const __int128 den = a - b; // non-zero: the ends lie on opposite sides
            const __int128 num = __int128(z1) * den + __int128(z2 - z1) * a; // z * den
            for (int side : {s.sector, s.nextsector}) {
                const __int128 ceiling = __int128(map.sectors[side].ceilingz) * den;
                const __int128 floor = __int128(map.sectors[side].floorz) * den;
                const __int128 margin = 2 * (den < 0 ? -den : den);
                // Inside strictly: ceiling < z < floor (with den > 0; the signs flip with den < 0).
                const bool inside = den > 0 ? (ceiling < num && num < floor) : (ceiling > num && num > floor);
                const __int128 dc = num - ceiling, df = num - floor;
                if ((dc < 0 ? -dc : dc) <= margin || (df < 0 ? -df : df) <= margin) degenerate = true;
                if (!inside) clear = false;
            }
        }
        const int engine = cansee(int32_t(x1), int32_t(y1), int32_t(z1), int16_t(r1), int32_t(x2),
                                  int32_t(y2), int32_t(z2), int16_t(r2), 0x1);
        visible += clear;
        if (engine == int(clear)) {
            ++agree;
        } else if (degenerate) {
            ++exceptions;
        } else {
            ADD_FAILURE() << "(" << x1 << "," << y1 << "," << z1 << ") in " << r1 << " to (" << x2 << ","
                          << y2 << "," << z2 << ") in " << r2 << ": cansee " << engine << ", exact " << clear;
        }
    }
    EXPECT_GT(visible, 1000);
    EXPECT_LT(visible, 9000);
    printf("cansee: %d of %d pairs agree with the exact segment test (%.2f%%); %d disagreements at a wall's "
           "end point or an opening's edge; %d pairs visible\n",
           agree, pairs, 100.0 * agree / pairs, exceptions, visible);
}

// --- Sloped and stacked rooms far out in the map, against a walk through the map's records ---------

// The map turned by `angle` about the origin and moved by (ox, oy), each point rounded to whole units;
// the rooms' walls and slope hinges leave the axes, and the coordinates reach the map's far range.
GenMap turnedAndMoved(GenMap map, double angle, int32_t ox, int32_t oy) {
    const double c = std::cos(angle), s = std::sin(angle);
    auto move = [&](int32_t& x, int32_t& y) {
        const double u = x, v = y;
        x = ox + int32_t(std::lround(u * c - v * s));
        y = oy + int32_t(std::lround(u * s + v * c));
    };
    for (GenWall& w : map.walls)
        move(w.x, w.y);
    for (GenSprite& p : map.sprites)
        move(p.x, p.y);
    move(map.startX, map.startY);
    return map;
}

// Apart: a line that climbs or drops through a bunch and then passes a wall into a sector whose walls
// its part before the bunch also crosses, seen from above or below. The engine's test takes every
// crossing of a sector's walls along the whole line, at the heights there, so it answers No for such
// a line even where the way is clear.
enum class Seen { No, Yes, Unsure, Apart };

// Follows the segment p-q from sector `from` through the map in doubles, from event to event: the first
// wall it crosses (one-sided: blocked; two-sided: the height there must lie strictly inside the next
// sector's planes), or the first ceiling or floor plane it passes (a plane in a bunch hands on to the
// sector across that bunch holding the point; any other blocks). The far end must be reached in `goal`.
// Two events within a few units of each other, a crossing near a wall's end point, or a height near a
// plane lie within the rounding of the engine's integer arithmetic: Unsure.
Seen followSight(const GenMap& map, const double p[3], int from, const double q[3], int goal) {
    const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double slack = 3.0 / length; // of the segment, as a fraction
    int cur = from;
    double t0 = 0, firstBunch = -1;
    // Where the segment's line meets wall w's: t along the segment, u along the wall, and the wall's
    // length; false when the two are parallel.
    auto meet = [&](int w, double& t, double& u, double& wallLength) {
        const GenWall& a = map.walls[size_t(w)];
        const GenWall& b = map.walls[size_t(a.point2)];
        const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
        const double den = d[0] * ey - d[1] * ex;
        if (std::fabs(den) < 1e-9) return false;
        t = ((a.x - p[0]) * ey - (a.y - p[1]) * ex) / den;
        u = ((a.x - p[0]) * d[1] - (a.y - p[1]) * d[0]) / den;
        wallLength = std::hypot(ex, ey);
        return true;
    };
    // Whether the segment's part before fraction `tmax` crosses a wall of sector s.
    auto crossesBefore = [&](int s, double tmax) {
        const GenSector& sec = map.sectors[size_t(s)];
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; ++w) {
            double t, u, wallLength;
            if (meet(w, t, u, wallLength) && t > 0 && t < tmax && u >= 0 && u <= 1) return true;
        }
        return false;
    };
    for (int step = 0; step < 64; ++step) {
        const GenSector& sec = map.sectors[size_t(cur)];
        struct Event {
            double t;
            int kind; // 0 wall, 1 ceiling, 2 floor
            int wall;
        };
        std::vector<Event> events;
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; ++w) {
            double t, u, wallLength;
            if (!meet(w, t, u, wallLength)) continue;
            const double uSlack = 3.0 / wallLength;
            if (t <= t0 + slack || u < -uSlack || u > 1 + uSlack) continue;
            if (t <= 1 + slack && (u < uSlack || u > 1 - uSlack)) return Seen::Unsure;
            events.push_back({t, 0, w});
        }
        for (int cf = 0; cf < 2; ++cf) {
            // The height above the plane is linear along the segment.
            const double h0 = p[2] - ref::planeZ(map, cur, cf, p[0], p[1]);
            const double h1 = q[2] - ref::planeZ(map, cur, cf, q[0], q[1]);
            if (cf == 0 ? h1 >= h0 : h1 <= h0) continue; // moving away from the plane
            const double t = h0 / (h0 - h1);
            if (t > t0 - slack) events.push_back({t, 1 + cf, -1});
        }
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
        if (events.empty() || events[0].t > 1 + slack) return cur == goal ? Seen::Yes : Seen::No;
        if (events[0].t >= 1 - slack || events[0].t <= t0 + slack) return Seen::Unsure;
        if (events.size() > 1 && events[1].t - events[0].t < slack) return Seen::Unsure;
        const Event& e = events[0];
        const double x = p[0] + d[0] * e.t, y = p[1] + d[1] * e.t, z = p[2] + d[2] * e.t;
        if (e.kind == 0) {
            const int next = map.walls[size_t(e.wall)].nextsector;
            if (next < 0) return Seen::No;
            const double c = ref::planeZ(map, next, 0, x, y), f = ref::planeZ(map, next, 1, x, y);
            if (std::fabs(z - c) < 2 || std::fabs(z - f) < 2) return Seen::Unsure;
            if (!(c < z && z < f)) return Seen::No;
            if (firstBunch >= 0 && crossesBefore(next, firstBunch)) return Seen::Apart;
            cur = next;
        } else {
            const int cf = e.kind - 1;
            if (!((cf == 0 ? sec.ceilingstat : sec.floorstat) & 0x400)) return Seen::No;
            const int bunch = cf == 0 ? sec.ceilingxpanning : sec.floorxpanning;
            int across = -1;
            for (size_t s = 0; s < map.sectors.size(); ++s) {
                const GenSector& o = map.sectors[s];
                if (!((cf == 0 ? o.floorstat : o.ceilingstat) & 0x400)) continue;
                if ((cf == 0 ? o.floorxpanning : o.ceilingxpanning) != bunch) continue;
                // Within the rounding of the crossing point from one of the bunch's outlines.
                for (int w = o.wallptr; w < o.wallptr + o.wallnum; ++w) {
                    const GenWall& a = map.walls[size_t(w)];
                    const GenWall& b = map.walls[size_t(a.point2)];
                    if (ref::distanceToSegment(x, y, {a.x, a.y, b.x, b.y, int(s), w, -1}) < 3)
                        return Seen::Unsure;
                }
                const ref::Where where =
                    ref::pointInSector(map, int(s), int64_t(std::lround(x)), int64_t(std::lround(y)));
                if (where == ref::Where::Boundary) return Seen::Unsure;
                if (where == ref::Where::Inside) across = int(s);
            }
            if (across < 0) return Seen::No;
            if (firstBunch < 0) firstBunch = e.t;
            cur = across;
        }
        t0 = e.t;
    }
    return Seen::Unsure;
}

// A point strictly inside a random sector of the map, at least 16 units from every wall and plane.
struct SightEnd {
    int32_t x, y, z;
    int sector;
};
SightEnd randomEnd(const GenMap& map, const std::vector<ref::Seg>& segs, std::mt19937& rng) {
    for (;;) {
        const int s = int(rng() % map.sectors.size());
        const GenSector& sec = map.sectors[size_t(s)];
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; ++w) {
            x0 = std::min(x0, map.walls[size_t(w)].x), x1 = std::max(x1, map.walls[size_t(w)].x);
            y0 = std::min(y0, map.walls[size_t(w)].y), y1 = std::max(y1, map.walls[size_t(w)].y);
        }
        const int32_t x = x0 + int32_t(rng() % uint32_t(x1 - x0)),
                      y = y0 + int32_t(rng() % uint32_t(y1 - y0));
        if (ref::pointInSector(map, s, x, y) != ref::Where::Inside) continue;
        bool clear = true;
        for (const ref::Seg& g : segs)
            clear = clear && ref::distanceToSegment(x, y, g) >= 16;
        const double c = ref::planeZ(map, s, 0, x, y) + 16, f = ref::planeZ(map, s, 1, x, y) - 16;
        if (!clear || f - c < 64) continue;
        return {x, y, int32_t(std::ceil(c) + double(rng() % uint32_t(std::floor(f) - std::ceil(c)))), s};
    }
}

// Three levels over one square, each split in two on its own line, so that where a line passes a bunch
// decides the sector it goes on in: below, D1 (sector 0, concave where the kinked split bends into it)
// and D2, joined, with floors of their own slopes and heights; in the middle M1 and M2, not joined, their
// ceilings and floors in the two bunches; above, U1 and U2, not joined, with ceilings of their own
// slopes and heights.
GenMap splitBunches() {
    GenMap map;
    const int d1 = genmap_addSector(
        map, {{-2048, -2048}, {300, -2048}, {-900, 0}, {-500, 2048}, {-2048, 2048}}, 4096, 0);
    const int d2 =
        genmap_addSector(map, {{300, -2048}, {2048, -2048}, {2048, 2048}, {-500, 2048}, {-900, 0}}, 3000, 0);
    const int m1 =
        genmap_addSector(map, {{-2048, -2048}, {2048, -2048}, {2048, -400}, {-2048, 1300}}, 0, -4096);
    const int m2 =
        genmap_addSector(map, {{-2048, 1300}, {2048, -400}, {2048, 2048}, {-2048, 2048}}, 0, -4096);
    const int u1 =
        genmap_addSector(map, {{-2048, -2048}, {2048, -2048}, {2048, 900}, {-2048, -700}}, -4096, -8192);
    const int u2 =
        genmap_addSector(map, {{-2048, -700}, {2048, 900}, {2048, 2048}, {-2048, 2048}}, -4096, -7000);
    genmap_joinSectors(map, d1, d2);
    for (int m : {m1, m2}) {
        genmap_stackSectors(map, d1, m, 1);
        genmap_stackSectors(map, d2, m, 1);
        genmap_stackSectors(map, m, u1, 0);
        genmap_stackSectors(map, m, u2, 0);
    }
    genmap_setSlopes(map, d1, 0, 250);
    genmap_setSlopes(map, d2, 0, -180);
    genmap_setSlopes(map, u1, -200, 0);
    genmap_setSlopes(map, u2, 150, 0);
    map.startSector = int16_t(m1);
    map.startZ = -2048;
    return map;
}

struct FarSightCase {
    const char* name;
    GenMap (*build)();
    int minVisible, maxVisible; // of 2500 pairs
};

const FarSightCase kFarSightCases[] = {
    // Rooms, corridors and pillars with sloped ceilings and floors, turned 23 degrees, far to the
    // north-west.
    {"SlopedRooms", [] { return turnedAndMoved(genmap_slopedRooms(3, 2), 0.4014, -431000, 377000); }, 150,
     1500},
    // Windows whose openings are met at heights along the walls, turned 61 degrees, far to the south-east.
    {"WindowedRooms", [] { return turnedAndMoved(genmap_roomsWithWindows(3, 2), 1.0647, 455000, -398000); },
     150, 1500},
    // A shaft of five storeys whose bunch planes slope, seen up and down through them, turned 137 degrees.
    {"SlopedStoreys", [] { return turnedAndMoved(genmap_stackedStoreys(5, 100), 2.3911, 301000, 419000); },
     300, 2200},
    // Bunches with two sectors on one side, where the crossing point decides the sector across, turned
    // 230 degrees, far to the south-west.
    {"SplitBunches", [] { return turnedAndMoved(splitBunches(), 4.0143, -377000, -455000); }, 100, 2400},
};

class FarSightTest : public CanseeTest, public ::testing::WithParamInterface<FarSightCase> {};

TEST_P(FarSightTest, AgreesWithAWalkThroughTheMap) {
    const GenMap map = GetParam().build();
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const std::vector<ref::Seg> segs = ref::segments(map);
    std::mt19937 rng(4049);
    int visible = 0, unsure = 0, apart = 0, up = 0, down = 0;
    for (int n = 0; n < 2500; ++n) {
        const SightEnd a = randomEnd(map, segs, rng), b = randomEnd(map, segs, rng);
        const double p[3] = {double(a.x), double(a.y), double(a.z)},
                     q[3] = {double(b.x), double(b.y), double(b.z)};
        const Seen expected = followSight(map, p, a.sector, q, b.sector);
        const int engine = cansee(a.x, a.y, a.z, int16_t(a.sector), b.x, b.y, b.z, int16_t(b.sector), 0x1);
        if (expected == Seen::Unsure || expected == Seen::Apart) {
            unsure += expected == Seen::Unsure;
            apart += expected == Seen::Apart;
            continue;
        }
        EXPECT_EQ(engine, int(expected == Seen::Yes))
            << "(" << a.x << "," << a.y << "," << a.z << ") in " << a.sector << " to (" << b.x << "," << b.y
            << "," << b.z << ") in " << b.sector;
        if (expected == Seen::Yes) {
            ++visible;
            up += b.z < a.z - 2048;
            down += b.z > a.z + 2048;
        }
    }
    EXPECT_GE(visible, GetParam().minVisible);
    EXPECT_LE(visible, GetParam().maxVisible);
    EXPECT_LT(unsure, 125);
    printf("%s: %d of 2500 pairs visible (%d looking up, %d down, by more than a storey of 2048), %d unsure, "
           "%d apart\n",
           GetParam().name, visible, up, down, unsure, apart);
}

INSTANTIATE_TEST_SUITE_P(Cases, FarSightTest, ::testing::ValuesIn(kFarSightCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sector's walls are judged by its own heights: a line rising through a low window sector into a tall
// room and on, crossing the tall room's first wall (the next sector's in index order) above the window's
// ceiling.
TEST_F(CanseeTest, EachSectorsWallsAreJudgedByItsOwnHeights) {
    GenMap map;
    genmap_addSector(map, {{-3000, -1024}, {-2000, -1024}, {-2000, 1024}, {-3000, 1024}}, -2000, -6000);
    genmap_addSector(map, {{0, -1024}, {0, 1024}, {-2000, 1024}, {-2000, -1024}}, 0, -16384);
    genmap_addSector(map, {{0, -1024}, {2000, -1024}, {2000, 1024}, {0, 1024}}, 0, -16384);
    genmap_joinSectors(map, 0, 1);
    genmap_joinSectors(map, 1, 2);
    map = turnedAndMoved(map, 5.5, 497000, -263000);
    ASSERT_EQ(map.walls[size_t(map.sectors[1].wallptr)].nextsector, 2);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const double c = std::cos(5.5), s = std::sin(5.5);
    auto at = [&](double x, double y, int32_t* ox, int32_t* oy) {
        *ox = 497000 + int32_t(std::lround(x * c - y * s));
        *oy = -263000 + int32_t(std::lround(x * s + y * c));
    };
    int32_t x1, y1, x2, y2;
    at(-2500, 0, &x1, &y1);
    at(1500, 300, &x2, &y2);
    // Through the window at about -5250, over the next wall at about -10250.
    EXPECT_EQ(cansee(x1, y1, -4000, 0, x2, y2, -14000, 2, 0x1), 1);
    EXPECT_EQ(cansee(x2, y2, -14000, 2, x1, y1, -4000, 0, 0x1), 1);
    // Through the window's ceiling first.
    EXPECT_EQ(cansee(x1, y1, -5000, 0, x2, y2, -16000, 2, 0x1), 0);
}

// A point given in the wrong storey of a sloped shaft is moved, up or down, to the storey whose planes
// hold it, measured under the point itself.
TEST_F(CanseeTest, AdjustSectorClimbsAndDescendsSlopedStoreys) {
    const GenMap map = turnedAndMoved(genmap_stackedStoreys(5, 100), 2.3911, 301000, 419000);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    std::mt19937 rng(77);
    int moved = 0;
    for (int n = 0; n < 400; ++n) {
        // Inside the openings' outline (-1024..1024 before the turn), well clear of its walls.
        const double u = int(rng() % 1800) - 900, v = int(rng() % 1800) - 900;
        const double c = std::cos(2.3911), s = std::sin(2.3911);
        const int32_t x = 301000 + int32_t(std::lround(u * c - v * s)),
                      y = 419000 + int32_t(std::lround(u * s + v * c));
        const int storey = int(rng() % 5), given = int(rng() % 5);
        const int opening = 2 * storey + 1;
        const double top = ref::planeZ(map, opening, 0, x, y), bottom = ref::planeZ(map, opening, 1, x, y);
        const int32_t z = int32_t(top + 8 + double(rng() % uint32_t(bottom - top - 16)));
        EXPECT_EQ(canseeAdjustSector(x, y, z, 2 * given + 1), opening) << x << "," << y << "," << z;
        moved += given != storey;
    }
    EXPECT_GT(moved, 250);
}

} // namespace
