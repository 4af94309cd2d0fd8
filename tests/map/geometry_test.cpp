#include "engine/core/upcalls.h"
#include "engine/core/divide.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/core/tables.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <cmath>
#include <set>

namespace {

class GeometryTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
};

// Every wall's point2 stays in its sector, following point2 from any wall returns to it within the
// sector's wall count, and every nextwall link is mutual with matching sectors.
void expectConsistentMap() {
    for (int s = 0; s < numsectors; ++s) {
        const int f = sectors[s].wallptr, n = sectors[s].wallnum;
        for (int w = f; w < f + n; ++w) {
            ASSERT_GE(walls[w].point2, f);
            ASSERT_LT(walls[w].point2, f + n);
            int steps = 1, v = walls[w].point2;
            while (v != w && steps <= n)
                v = walls[v].point2, ++steps;
            EXPECT_EQ(v, w) << "loop of wall " << w << " does not close";
            const int o = walls[w].nextwall;
            if (o >= 0) {
                EXPECT_EQ(walls[o].nextwall, w);
                EXPECT_EQ(walls[o].nextsector, s);
                EXPECT_EQ(sectorofwall(o), walls[w].nextsector);
                // The two walls run between the same points, reversed.
                EXPECT_EQ(walls[o].x, walls[walls[w].point2].x);
                EXPECT_EQ(walls[walls[o].point2].x, walls[w].x);
            }
        }
    }
}

TEST_F(GeometryTest, EngineSqrtWithinOneBelow2To20) {
    int worst = 0;
    for (uint32_t n = 0; n < (1u << 20); ++n) {
        const int exact = static_cast<int>(std::sqrt(static_cast<double>(n)));
        const int diff = std::abs(engineSqrt(n) - exact);
        if (diff > worst) worst = diff;
        if (diff > 1)
            ADD_FAILURE() << "engineSqrt(" << n << ") = " << engineSqrt(n) << ", floor sqrt " << exact;
        if (diff > 1) break;
    }
    EXPECT_LE(worst, 1);
    // Large inputs stay close in relative terms.
    for (uint32_t n : {1u << 24, 123456789u, 0xFFFFFFFFu})
        EXPECT_NEAR(engineSqrt(n), std::sqrt(double(n)), std::sqrt(double(n)) / 256 + 2) << n;
}

TEST_F(GeometryTest, GetangleDocumentedValues) {
    struct Case {
        int dx, dy, angle;
    } const cases[] = {{100, 50, 151}, {50, 100, 361}, {-100, 50, 873}, {100, -50, 1897}, {3, 4, 302},
                       {0, 0, 0},      {0, 7, 512},    {0, -7, 1536},   {7, 0, 0},        {-7, 0, 1024},
                       {5, 5, 256},    {-5, -5, 1280}, {-5, 5, 768},    {5, -5, 1792}};
    for (const Case& c : cases)
        EXPECT_EQ(getangle(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;
    // Agreement with the true angle around the circle, within the table's resolution.
    for (int a = 0; a < 2048; a += 7) {
        const double r = a * M_PI / 1024;
        const int dx = int(std::lround(100000 * std::cos(r))), dy = int(std::lround(100000 * std::sin(r)));
        const int got = getangle(dx, dy);
        const int diff = std::abs(((got - a + 1024) & 2047) - 1024);
        EXPECT_LE(diff, 3) << a; // the table steps in 1/160 of the tangent
    }
}

TEST_F(GeometryTest, AngleDeltaAndQ16Angles) {
    EXPECT_EQ(angleDeltaQ16(0, 0x4000000), 0x4000000);
    EXPECT_EQ(angleDeltaQ16(0x4000000, 0), -0x4000000);
    EXPECT_EQ(angleDeltaQ16(0x7F00000, 0x100000), 0x200000);
    EXPECT_EQ(angleOfVectorQ16(0, 9), 0x2000000);
    EXPECT_EQ(angleOfVectorQ16(-9, 9), 0x3000000);
    // The Q16 angle agrees with getangle to within one unit of 2048.
    for (auto [dx, dy] : {std::pair{100, 50}, {-3, 70}, {-100, -1}, {40, -900}}) {
        const int32_t q = angleOfVectorQ16(dx, dy);
        EXPECT_LE(std::abs(((q >> 16) - getangle(dx, dy) + 1024) % 2048 - 1024), 1) << dx << "," << dy;
    }
}

TEST_F(GeometryTest, RotatepointQuarterAndHalfTurns) {
    int32_t x, y;
    rotatepoint(10, 20, 110, 20, 512, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 120);
    rotatepoint(0, 0, 300, -40, 1024, &x, &y);
    EXPECT_EQ(x, -300);
    EXPECT_EQ(y, 40);
}

TEST_F(GeometryTest, SlopeHeights) {
    // First wall along +x from (0, 0) to (1024, 0); heinum 4096 rises one xy unit per xy unit away from
    // the hinge, and z is 16 times finer than x and y.
    const int s = testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -4096, 4096);
    EXPECT_EQ(getceilzofslope(s, 500, 700), -4096); // not sloped
    sectorSetSlope(s, 0, 4096);
    EXPECT_EQ(sectors[s].ceilingstat & 2, 2);
    EXPECT_EQ(getceilzofslope(s, 512, 1024), -4096 + 16384);
    EXPECT_EQ(getceilzofslope(s, 300, 0), -4096); // on the hinge line
    sectorSetSlope(s, 1, -2048);
    int32_t c, f;
    sectorGetCeilFlorZ(s, 77, 512, &c, &f);
    EXPECT_EQ(c, -4096 + 8192);
    EXPECT_EQ(f, 4096 - 4096);
    EXPECT_EQ(getflorzofslope(s, 77, 512), f);
    sectorSetSlope(s, 1, 0);
    EXPECT_EQ(sectors[s].floorstat & 2, 0);
    EXPECT_EQ(sectors[s].floorheinum, 0);

    // Aligning makes the plane pass through the point, and back through the hinge.
    alignflorslope(s, 600, 512, 4096 + 8192);
    EXPECT_NEAR(getflorzofslope(s, 600, 512), 4096 + 8192, 32);
    EXPECT_EQ(sectors[s].floorheinum, 4096);
    // On the hinge line nothing changes; at the unsloped height elsewhere the slope is cleared.
    const uint32_t before = sectorChangeCount[s];
    alignflorslope(s, 200, 0, 99999);
    EXPECT_EQ(sectorChangeCount[s], before);
    alignflorslope(s, 200, 300, 4096);
    EXPECT_EQ(sectors[s].floorstat & 2, 0);
    EXPECT_EQ(sectors[s].floorheinum, 0);
    // The same for the ceiling.
    alignceilslope(s, 100, 1024, -4096 + 4096);
    EXPECT_EQ(sectors[s].ceilingheinum, 1024);
    EXPECT_EQ(sectors[s].ceilingstat & 2, 2);
    const uint32_t beforeCeiling = sectorChangeCount[s];
    alignceilslope(s, 900, 0, 12345);
    EXPECT_EQ(sectorChangeCount[s], beforeCeiling);
    alignceilslope(s, 900, 700, -4096);
    EXPECT_EQ(sectors[s].ceilingstat & 2, 0);
}

TEST_F(GeometryTest, SlopeOverZeroLengthFirstWallIsFlat) {
    const int s = testmap_addSector({{{0, 0}, {0, 0}, {1024, 1024}, {0, 1024}}}, -100, 200);
    sectorSetSlope(s, 0, 3000);
    sectorSetSlope(s, 1, -3000);
    int32_t c, f;
    sectorGetCeilFlorZ(s, 10, 900, &c, &f);
    EXPECT_EQ(c, -100);
    EXPECT_EQ(f, 200);
    EXPECT_EQ(getceilzofslope(s, 10, 900), -100);
}

TEST_F(GeometryTest, WallDistances) {
    testmap_addSector({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}});
    int32_t nx, ny;
    EXPECT_EQ(wallDistanceToPoint(500, -30, 0, &nx, &ny), 30);
    EXPECT_EQ(nx, 500);
    EXPECT_EQ(ny, 0);
    EXPECT_EQ(wallDistanceToPoint(-10, -20, 0, &nx, &ny), 30); // before A: nearest is A
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(wallDistanceToPoint(1100, 5, 0, &nx, &ny), 105); // past B: nearest is B
    EXPECT_EQ(nx, 1000);
    EXPECT_EQ(wallDistance(1100, 5, 0), 105);
    EXPECT_EQ(sectorClosestPoint(400, 400, 0, &nx, &ny), 0);
    EXPECT_EQ(nx, 400);
    EXPECT_EQ(sectorClosestPoint(1200, 500, 0, &nx, &ny), 200);
    EXPECT_EQ(nx, 1000);
    EXPECT_EQ(ny, 500);
    EXPECT_EQ(wallLength(0), 1000);
    walls[1].x = 1000 + 3;
    walls[1].y = 4;
    EXPECT_NEAR(wallLength(0), 1003, 1); // sqrt(1003^2 + 16) = 1003.008, through the table root
    walls[1].x = 70000;                  // a squared length past 32 bits takes the exact root
    walls[1].y = 0;
    EXPECT_EQ(wallLength(0), 70000);
}

TEST_F(GeometryTest, WallListQueries) {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    testmap_addSector({{{100, 0}, {200, 0}, {200, 100}, {100, 100}}, {{150, 50}}}); // a one-wall loop
    testmap_linkWalls();
    EXPECT_EQ(lastwall(0), 3);
    EXPECT_EQ(lastwall(2), 1);
    EXPECT_EQ(lastwall(8), 8);
    EXPECT_EQ(sectorofwall(1), 0);
    EXPECT_EQ(sectorofwall(7), 1);
    EXPECT_EQ(sectorofwall(8), 1);
    EXPECT_EQ(sectorofwall(numwalls), -1);
    EXPECT_EQ(sectorofwall(-1), -1);
    EXPECT_EQ(wallSectorBinarySearch(6), 1);
    EXPECT_EQ(wallLoopIndex(1, 8), 1);
    EXPECT_EQ(wallLoopIndex(1, 5), 0);
    EXPECT_EQ(wallLoopIndex(0, 5), -1);
}

TEST_F(GeometryTest, BinarySearchFindsTheOwnerInABigMap) {
    testmap_grid(37, 11, 64);
    for (int w = 0; w < numwalls; ++w)
        ASSERT_EQ(wallSectorBinarySearch(w), w / 4) << w;
}

TEST_F(GeometryTest, FindNextWallKeepsARightLinkAndPrefersTheLargerOpening) {
    // Sector 0 on the left; sectors 1 and 2 both lie to its right with a wall opposite 0's right wall.
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, -1000, 1000);
    testmap_addSector({{{100, 0}, {200, 0}, {200, 100}, {100, 100}}}, -200, 200);
    testmap_addSector({{{100, 0}, {150, 0}, {150, 100}, {100, 100}}}, -900, 900);
    testmap_linkWalls();
    // linkWalls links wall 1 to the last opposite wall found (sector 2's); relink from scratch.
    walls[1].nextwall = walls[1].nextsector = -1;
    walls[7].nextwall = walls[7].nextsector = -1;
    walls[11].nextwall = walls[11].nextsector = -1;
    EXPECT_EQ(wallFindNextWall(1, -2), 2); // count only
    EXPECT_EQ(walls[1].nextwall, -1);
    EXPECT_EQ(wallFindNextWall(1, 0), 2);
    EXPECT_EQ(walls[1].nextwall, 11);
    EXPECT_EQ(walls[1].nextsector, 2);
    EXPECT_EQ(walls[11].nextwall, 1);
    EXPECT_EQ(walls[11].nextsector, 0);
    const uint32_t before = wallChangeCount[1] + wallChangeCount[11];
    EXPECT_EQ(wallFindNextWall(1, 0), 0);
    EXPECT_EQ(wallChangeCount[1] + wallChangeCount[11], before);
}

int16_t hintTable[WALL_SLOTS];
const int16_t* hints() {
    return hintTable;
}

TEST_F(GeometryTest, FindNextWallTakesTheEditorsHint) {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, -1000, 1000);
    testmap_addSector({{{100, 0}, {200, 0}, {200, 100}, {100, 100}}}, -200, 200);
    testmap_addSector({{{100, 0}, {150, 0}, {150, 100}, {100, 100}}}, -900, 900);
    for (auto& h : hintTable)
        h = -1;
    hintTable[1] = 7;
    editorCalls.wallHintTable = hints;
    EXPECT_EQ(wallFindNextWall(1, 0), 1);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[1].nextsector, 1);
    EXPECT_EQ(walls[7].nextwall, 1);
    expectConsistentMap();
}

TEST_F(GeometryTest, SetFirstWallWithASecondLoopWall) {
    // A sector with a hole (the second loop) and a sector filling the hole; plus a neighbour on the right.
    const int outer = testmap_addSector(
        {{{0, 0}, {300, 0}, {300, 300}, {0, 300}}, {{100, 100}, {100, 200}, {200, 200}, {200, 100}}});
    testmap_addSector({{{100, 100}, {200, 100}, {200, 200}, {100, 200}}});
    testmap_addSector({{{300, 0}, {400, 0}, {400, 300}, {300, 300}}});
    testmap_linkWalls();
    expectConsistentMap();
    const int32_t kx = walls[6].x, ky = walls[6].y; // second loop, its third wall
    setfirstwall(outer, 6);
    EXPECT_EQ(walls[0].x, kx);
    EXPECT_EQ(walls[0].y, ky);
    EXPECT_EQ(wallLoopIndex(outer, 0), 0);
    // The first loop is now the former hole: four walls closing on wall 0.
    EXPECT_EQ(walls[3].point2, 0);
    expectConsistentMap();
    // And a plain rotation within the first loop.
    setfirstwall(outer, 2);
    expectConsistentMap();
    // A wall of another sector is ignored.
    const uint32_t before = wallChangeCount[0];
    setfirstwall(outer, 9);
    EXPECT_EQ(wallChangeCount[0], before);
}

TEST_F(GeometryTest, RandomRelinkingKeepsLoopsAndLinks) {
    testmap_grid(6, 5, 128);
    std::srand(7);
    for (int step = 0; step < 300; ++step) {
        const int s = std::rand() % numsectors;
        const int w = sectors[s].wallptr + std::rand() % sectors[s].wallnum;
        if (step % 2) {
            setfirstwall(s, w);
        } else {
            // Cut the wall's link on both sides, then have it found again.
            const int o = walls[w].nextwall;
            if (o >= 0) walls[o].nextwall = walls[o].nextsector = -1;
            walls[w].nextwall = walls[w].nextsector = -1;
            EXPECT_EQ(wallFindNextWall(w, s), o >= 0 ? 1 : 0);
        }
    }
    expectConsistentMap();
    int twoSided = 0;
    for (int w = 0; w < numwalls; ++w)
        twoSided += walls[w].nextwall >= 0;
    EXPECT_EQ(twoSided, 2 * (5 * 5 + 6 * 4));
}

TEST_F(GeometryTest, DamagedIndicesCountAsNone) {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    walls[1].point2 = 20000;
    walls[2].nextwall = -5000;
    walls[2].nextsector = 30000;
    walls[3].nextwall = 12000;
    EXPECT_EQ(lastwall(2), 2);
    EXPECT_EQ(sectorofwall(3), 0);
    EXPECT_EQ(wallLength(1), 0);
    int32_t nx, ny;
    EXPECT_EQ(wallDistanceToPoint(110, 0, 1, &nx, &ny), 10);
    EXPECT_EQ(wallFacesPoint(50, 50, 1), 0);
    EXPECT_EQ(wallFindNextWall(2, 0), 0);
    setfirstwall(0, 2); // damaged loops: left alone
    EXPECT_EQ(walls[1].point2, 20000);
    EXPECT_EQ(walls[3].nextwall, 12000);
    sectors[0].wallnum = 900;
    EXPECT_EQ(wallLoopIndex(0, 3), 0);
    EXPECT_EQ(sectorContainsPoint(50, 50, 0) >= 0, true);
}

} // namespace
