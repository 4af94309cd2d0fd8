#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <random>
#include <tuple>

namespace {

class GeometryTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
};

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
    // Exactly half a turn apart with the later angle past the half turn: taken the other way round.
    EXPECT_EQ(angleDeltaQ16(0x1000000, 0x5000000), -0x4000000);
    EXPECT_EQ(angleDeltaQ16(0x5000000, 0x1000000), 0x4000000);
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

// Slopes hinged on a first wall off the axes, at map-range coordinates, against a plane worked out here in
// floating point: heinum h rises h / 256 z units per unit of distance from the hinge line, towards the
// side the loop lies on (left of the first wall as it runs). Ceiling and floor slope apart (different
// heinums, one of each sign), and aligning either through a point gives back the plane through it.
TEST_F(GeometryTest, SlopesHingedOffTheAxesAgreeWithAPlane) {
    struct Case {
        int32_t x1, y1, x2, y2; // the hinge; the loop turns left from it
        int16_t ceilingHeinum, floorHeinum;
    };
    const Case cases[] = {
        {-400000, 300000, -397000, 301300, 3000, -700},
        {250000, -410000, 249200, -413000, -1500, 2200},
        {10000, 20000, 8900, 20700, 800, 4500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hinge " << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        const double ex = c.x2 - c.x1, ey = c.y2 - c.y1, len = std::hypot(ex, ey);
        // The loop: the hinge, then 4000 units to its left, and back.
        const double nx = -ey / len, ny = ex / len;
        const int32_t x3 = int32_t(std::lround(c.x2 + 4000 * nx)),
                      y3 = int32_t(std::lround(c.y2 + 4000 * ny));
        const int32_t x4 = int32_t(std::lround(c.x1 + 4000 * nx)),
                      y4 = int32_t(std::lround(c.y1 + 4000 * ny));
        const int s = testmap_addSector({{{c.x1, c.y1}, {c.x2, c.y2}, {x3, y3}, {x4, y4}}}, -20000, 30000);
        sectorSetSlope(s, 0, c.ceilingHeinum);
        sectorSetSlope(s, 1, c.floorHeinum);
        auto plane = [&](int32_t base, int16_t heinum, double px, double py) {
            const double distance = ((px - c.x1) * ey - (py - c.y1) * ex) / -len; // left of the hinge > 0
            return base + heinum * distance / 256;
        };
        for (auto [f, g] : {std::pair{0.3, 0.2}, {0.8, 0.9}, {-0.5, 0.6}, {1.7, 0.05}}) {
            const int32_t px = int32_t(std::lround(c.x1 + f * ex + g * 4000 * nx));
            const int32_t py = int32_t(std::lround(c.y1 + f * ey + g * 4000 * ny));
            const double ce = plane(-20000, c.ceilingHeinum, px, py),
                         fe = plane(30000, c.floorHeinum, px, py);
            // The hinge's length comes from the table root, within a unit: the error grows with the rise.
            const double ct = 24 + std::fabs(ce + 20000) * 2 / len, ft = 24 + std::fabs(fe - 30000) * 2 / len;
            EXPECT_NEAR(getceilzofslope(s, px, py), ce, ct) << px << "," << py;
            EXPECT_NEAR(getflorzofslope(s, px, py), fe, ft) << px << "," << py;
            int32_t cz, fz;
            sectorGetCeilFlorZ(s, px, py, &cz, &fz);
            EXPECT_NEAR(cz, ce, ct) << px << "," << py;
            EXPECT_NEAR(fz, fe, ft) << px << "," << py;
        }
        // Aligning through a point 3000 from the hinge: the plane passes through it.
        const int32_t ax = int32_t(std::lround(c.x1 + 0.4 * ex + 3000 * nx));
        const int32_t ay = int32_t(std::lround(c.y1 + 0.4 * ey + 3000 * ny));
        alignflorslope(s, ax, ay, 30000 + 9000);
        EXPECT_NEAR(sectors[s].floorheinum, 9000 * 256 / 3000.0, 2);
        EXPECT_NEAR(getflorzofslope(s, ax, ay), 39000, 24);
        alignceilslope(s, ax, ay, -20000 - 2500);
        EXPECT_NEAR(sectors[s].ceilingheinum, -2500 * 256 / 3000.0, 2);
        EXPECT_NEAR(getceilzofslope(s, ax, ay), -22500, 24);
        EXPECT_NEAR(sectors[s].floorheinum, 9000 * 256 / 3000.0, 2) << "the floor stays";
    }
}

// A hinge of exact length (3000, 4000: 5000 units) off the axes: 1000 units from it along its normal
// (-0.8, 0.6) the planes lie heinum x 1000 / 256 from their base heights; moving the point one unit
// along the hinge's direction changes nothing, one unit across it 16 z units at heinum 4096.
TEST_F(GeometryTest, SlopeOverAHingeOfExactLength) {
    const int32_t x1 = -400000, y1 = 100000;
    const int s = testmap_addSector(
        {{{x1, y1}, {x1 + 3000, y1 + 4000}, {x1 + 3000 - 4000, y1 + 4000 + 3000}, {x1 - 4000, y1 + 3000}}},
        -30000, 20000);
    sectorSetSlope(s, 0, 4096);
    sectorSetSlope(s, 1, -1024);
    for (auto [px, py, distance] : {std::tuple{x1 - 800, y1 + 600, 1000},
                                    {x1 + 1500 - 1600, y1 + 2000 + 1200, 2000},
                                    {x1 + 3000 - 2400, y1 + 4000 + 1800, 3000}}) {
        int32_t c, f;
        sectorGetCeilFlorZ(s, px, py, &c, &f);
        // The table root of 5000^2 may be a unit short: the rise grows by up to 1 / 5000 of itself.
        EXPECT_NEAR(c, -30000 + 16 * distance, 4 + 16.0 * distance / 5000) << px << "," << py;
        EXPECT_NEAR(f, 20000 - 4 * distance, 4 + 4.0 * distance / 5000) << px << "," << py;
    }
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
    // A point on a wall faces it (its ends lie exactly half a turn apart as seen from it).
    EXPECT_EQ(wallFacesPoint(500, 0, 0), 1);
    EXPECT_EQ(wallFacesPoint(500, 1, 0), 1);
    EXPECT_EQ(wallFacesPoint(500, -1, 0), 0);
    walls[1].x = 1000 + 3;
    walls[1].y = 4;
    EXPECT_NEAR(wallLength(0), 1003, 1); // sqrt(1003^2 + 16) = 1003.008, through the table root
    walls[1].x = 70000;                  // a squared length past 32 bits takes the exact root
    walls[1].y = 0;
    EXPECT_EQ(wallLength(0), 70000);
}

// A wall off the axes faces the points on its inner (left) side, by the sign of a cross product worked
// out here in 64 bits, and the nearest point on it agrees with a projection in floating point.
TEST_F(GeometryTest, WallFacingAndNearestPointOffTheAxes) {
    testmap_addSector({{{-300000, 410000}, {-296500, 411700}, {-297900, 415000}, {-301000, 413000}}});
    const double x1 = -300000, y1 = 410000, ex = 3500, ey = 1700;
    for (auto [px, py] : {std::pair{-298000, 411500},
                          {-298000, 410400},
                          {-299500, 409000},
                          {-295000, 412500},
                          {-302000, 411000},
                          {-297000, 408000}}) {
        const double cross = ex * (py - y1) - ey * (px - x1);
        EXPECT_EQ(wallFacesPoint(px, py, 0), cross > 0 ? 1 : 0) << px << "," << py;
        double t = ((px - x1) * ex + (py - y1) * ey) / (ex * ex + ey * ey);
        t = std::clamp(t, 0.0, 1.0);
        int32_t nx, ny;
        const int32_t d = wallDistanceToPoint(px, py, 0, &nx, &ny);
        EXPECT_NEAR(nx, x1 + t * ex, 2) << px << "," << py;
        EXPECT_NEAR(ny, y1 + t * ey, 2) << px << "," << py;
        EXPECT_NEAR(d, std::fabs(px - (x1 + t * ex)) + std::fabs(py - (y1 + t * ey)), 3);
    }
    // A point inside is its own closest point.
    int32_t cx, cy;
    EXPECT_EQ(sectorClosestPoint(-298700, 412100, 0, &cx, &cy), 0);
    EXPECT_EQ(cx, -298700);
    EXPECT_EQ(cy, 412100);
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
    // A one-wall loop closes no loop by the count (its point2 is not below its own number): the loop
    // after it has the same number.
    testmap_addSector(
        {{{300, 0}, {400, 0}, {400, 100}, {300, 100}}, {{350, 50}}, {{320, 20}, {330, 20}, {320, 30}}});
    EXPECT_EQ(wallLoopIndex(2, 13), 1);
    EXPECT_EQ(wallLoopIndex(2, 14), 1);
    EXPECT_EQ(wallLoopIndex(2, 16), 1);
}

// Outside a sector at the same distance from two walls, the nearest point is taken on the first of them.
TEST_F(GeometryTest, ClosestPointTiesGoToTheFirstWall) {
    // An L: the notch's corner at (1024, 1024); walls 2 and 3 meet there.
    testmap_addSector({{{0, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}, {1024, 2048}, {0, 2048}}});
    int32_t nx, ny;
    EXPECT_EQ(sectorClosestPoint(1536, 1536, 0, &nx, &ny), 512);
    EXPECT_EQ(nx, 1536);
    EXPECT_EQ(ny, 1024);
}

TEST_F(GeometryTest, BinarySearchFindsTheOwnerInABigMap) {
    testmap_grid(37, 11, 64);
    for (int w = 0; w < numwalls; ++w)
        ASSERT_EQ(wallSectorBinarySearch(w), w / 4) << w;
}

// An exact even-odd test over the sector's loops, for points that lie on no edge: a ray towards +x
// crosses an edge when its ends lie strictly on different sides of y = py (half-open rule) and the
// crossing lies right of the point, decided by the sign of a 64-bit cross product.
bool evenOddInside(const std::vector<TestLoop>& loops, int64_t px, int64_t py) {
    bool inside = false;
    for (const TestLoop& loop : loops) {
        for (size_t i = 0; i < loop.size(); ++i) {
            const TestPoint& a = loop[i];
            const TestPoint& b = loop[(i + 1) % loop.size()];
            if ((a.second > py) == (b.second > py)) continue;
            // x of the crossing > px  <=>  (b.x - a.x)(py - a.y) / (b.y - a.y) + a.x > px
            const int64_t num = int64_t(b.first - a.first) * (py - a.second);
            const int64_t den = b.second - a.second;
            const bool right = den > 0 ? num > (px - a.first) * den : num < (px - a.first) * den;
            if (right) inside = !inside;
        }
    }
    return inside;
}

// Smallest Euclidean distance from the point to any edge, in doubles.
double distanceToEdges(const std::vector<TestLoop>& loops, double px, double py) {
    double best = 1e300;
    for (const TestLoop& loop : loops) {
        for (size_t i = 0; i < loop.size(); ++i) {
            const double ax = loop[i].first, ay = loop[i].second;
            const double bx = loop[(i + 1) % loop.size()].first, by = loop[(i + 1) % loop.size()].second;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            best = std::min(best, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
        }
    }
    return best;
}

// Compares the sectors with the exact test on random points at least 2 units off every edge (the
// engine's second test point lies one unit off in x and y, so nearer points may count as on the edge).
void compareRandomPoints(const std::vector<std::vector<TestLoop>>& sectorLoops, int32_t lo, int32_t hi,
                         int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> coord(lo, hi);
    // Bounding boxes, grown by 3, spare the distance test for sectors far from the point.
    std::vector<std::array<int32_t, 4>> boxes;
    for (const auto& loops : sectorLoops) {
        std::array<int32_t, 4> box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const TestLoop& loop : loops)
            for (const TestPoint& p : loop) {
                box[0] = std::min(box[0], p.first - 3), box[1] = std::min(box[1], p.second - 3);
                box[2] = std::max(box[2], p.first + 3), box[3] = std::max(box[3], p.second + 3);
            }
        boxes.push_back(box);
    }
    int tested = 0, insideCount = 0;
    while (tested < count) {
        const int32_t x = coord(rng), y = coord(rng);
        bool nearEdge = false;
        for (size_t s = 0; s < sectorLoops.size() && !nearEdge; ++s) {
            const auto& b = boxes[s];
            if (x < b[0] || y < b[1] || x > b[2] || y > b[3]) continue;
            nearEdge = distanceToEdges(sectorLoops[s], x, y) <= 2.0;
        }
        if (nearEdge) continue;
        ++tested;
        for (size_t s = 0; s < sectorLoops.size(); ++s) {
            const bool expected = evenOddInside(sectorLoops[s], x, y);
            insideCount += expected;
            ASSERT_EQ(sectorContainsPoint(x, y, int(s)), expected ? 1 : 0)
                << "sector " << s << " at " << x << "," << y;
        }
    }
    EXPECT_GT(insideCount, count / 10); // the sample reaches inside, not just around
}

TEST_F(GeometryTest, PointInSectorMatchesEvenOddOnAGrid) {
    std::vector<std::vector<TestLoop>> loops;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int32_t x = -2048 + c * 512, y = -2048 + r * 512;
            loops.push_back({{{x, y}, {x + 512, y}, {x + 512, y + 512}, {x, y + 512}}});
        }
    testmap_grid(8, 8, 512, -2048, -2048);
    compareRandomPoints(loops, -2300, 2300, 100000, 1);
}

TEST_F(GeometryTest, PointInSectorMatchesEvenOddOnAConcaveSector) {
    // A star-like concave outline with diagonal edges.
    const std::vector<TestLoop> star = {{{0, -3000},
                                         {700, -700},
                                         {3100, -400},
                                         {900, 500},
                                         {1800, 2900},
                                         {0, 1100},
                                         {-1700, 3000},
                                         {-1000, 300},
                                         {-2900, -500},
                                         {-650, -800}}};
    testmap_addSector(star);
    compareRandomPoints({star}, -3300, 3300, 100000, 2);
}

TEST_F(GeometryTest, PointInSectorMatchesEvenOddWithAHole) {
    const std::vector<TestLoop> ring = {{{-2000, -2000}, {2000, -2000}, {2000, 2000}, {-2000, 2000}},
                                        {{-700, -900}, {-800, 600}, {300, 1100}, {900, -300}}};
    const std::vector<TestLoop> hole = {{{-700, -900}, {900, -300}, {300, 1100}, {-800, 600}}};
    testmap_addSector(ring);
    testmap_addSector(hole);
    compareRandomPoints({ring, hole}, -2200, 2200, 100000, 3);
}

TEST_F(GeometryTest, PointInSectorMatchesEvenOddOnAMapWideSector) {
    // Coordinates to +-524288: products of coordinate differences pass 32 bits.
    const std::vector<TestLoop> wide = {{{0, -500000},
                                         {150000, -120000},
                                         {510000, -60000},
                                         {90000, 40000},
                                         {300000, 480000},
                                         {-20000, 110000},
                                         {-400000, 450000},
                                         {-160000, 20000},
                                         {-520000, -90000},
                                         {-110000, -130000}}};
    testmap_addSector(wide);
    compareRandomPoints({wide}, -524288, 524288, 20000, 4);
}

TEST_F(GeometryTest, SlopeOverAHingeOf65536UnitsAndMore) {
    // heinum 4096 rises one xy unit (16 z units) per unit away from the hinge, whatever its length.
    const int s = testmap_addSector({{{0, 0}, {131072, 0}, {131072, 131072}, {0, 131072}}}, 0, 0);
    sectorSetSlope(s, 0, 4096);
    EXPECT_NEAR(getceilzofslope(s, 1000, 65536), 65536 * 16, 64);
    EXPECT_NEAR(getceilzofslope(s, 131072, 100000), 100000 * 16, 64);
    // Aligning through a point far from the hinge gives the slope that passes through it.
    alignflorslope(s, 70000, 50000, 50000 * 8);
    EXPECT_EQ(sectors[s].floorheinum, 2048);
    EXPECT_NEAR(getflorzofslope(s, 70000, 50000), 50000 * 8, 64);
}

TEST_F(GeometryTest, SectorAndWallNumbersOutsideTheMapAreRefused) {
    const int s = testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -4096, 4096);
    sectorSetSlope(s, 0, 4096);
    sectorSetSlope(s, 1, 4096);
    // The slots past the map hold a sloped sector that must be neither read nor written.
    sectors[numsectors] = sectors[s];
    sectors[numsectors].ceilingz = 777;
    const sector past = sectors[numsectors];
    for (int bad : {-1, int(numsectors), int(MAXSECTORS)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(getceilzofslope(bad, 10, 10), 0);
        EXPECT_EQ(getflorzofslope(bad, 10, 10), 0);
        int32_t c = 1, f = 1;
        sectorGetCeilFlorZ(bad, 10, 10, &c, &f);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(f, 0);
        c = f = 1;
        yaxGetCeilFlorZ(bad, 10, 10, &c, &f);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(f, 0);
        sectorSetSlope(bad, 0, 100);
        alignflorslope(bad, 10, 10, 10);
    }
    EXPECT_EQ(memcmp(&sectors[numsectors], &past, sizeof(sector)), 0);
    for (int bad : {-1, int(numwalls), int(MAXWALLS)}) {
        int32_t nx = 0, ny = 0;
        EXPECT_EQ(wallDistanceToPoint(5, 6, bad, &nx, &ny), INT32_MAX) << bad;
        EXPECT_EQ(nx, 5);
        EXPECT_EQ(ny, 6);
    }
}

TEST_F(GeometryTest, EdgesAndVerticesOfAnAxisAlignedSectorAreInside) {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    for (auto [x, y] : {std::pair{0, 0}, {100, 100}, {0, 50}, {100, 50}, {50, 0}, {50, 100}})
        EXPECT_EQ(sectorContainsPoint(x, y, 0), 1) << x << "," << y;
    EXPECT_EQ(sectorContainsPoint(101, 50, 0), 0);
    EXPECT_EQ(sectorContainsPoint(-1, 50, 0), 0);
    EXPECT_EQ(sectorContainsPoint(50, 50, -1), -1);
    EXPECT_EQ(sectorContainsPoint(50, 50, numsectors), -1);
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
    sectors[0].wallnum = 900;
    EXPECT_EQ(wallLoopIndex(0, 3), 0);
    EXPECT_EQ(sectorContainsPoint(50, 50, 0) >= 0, true);
}

} // namespace

namespace {

// The lower edge of a sprite's picture below its z, and the picture's height, worked out by hand from
// the rule: h = tile height x yrepeat, height 4h, 2h when centred (cstat 0x80), less
// 4 x yrepeat x the tile's y offset when the flag asks for it.
TEST_F(GeometryTest, SpriteHeightOffsetFollowsTheTileAndTheFlags) {
    struct Case {
        int tile;
        uint8_t yrepeat;
        uint16_t cstat;
        int flag;
        int32_t offset, height;
    };
    testtiles_set(5, 8, 32, 0, -3);
    testtiles_set(6, 4, 1000, 0, 7);
    testtiles_install();
    const Case cases[] = {
        {5, 16, 0x00, 0, 0, 2048},
        {5, 16, 0x80, 0, 1024, 2048},
        {5, 16, 0x00, 1, 192, 2048},
        {5, 16, 0x80, 1, 1216, 2048},
        {6, 255, 0x80, 1, 502860, 1020000},
        {6, 255, 0x00, 1, -7140, 1020000},
        {6, 0, 0x80, 1, 0, 0},
        {7, 64, 0x80, 1, 0, 0}, // a tile without a size
    };
    for (const Case& c : cases) {
        sprite s{};
        s.picnum = int16_t(c.tile);
        s.yrepeat = c.yrepeat;
        s.cstat = c.cstat;
        int32_t height = -1;
        EXPECT_EQ(spriteHeightOffset(&s, &height, c.flag), c.offset)
            << c.tile << " " << int(c.yrepeat) << " " << c.cstat << " " << c.flag;
        EXPECT_EQ(height, c.height) << c.tile << " " << int(c.yrepeat);
        EXPECT_EQ(spriteHeightOffset(&s, nullptr, c.flag), c.offset) << "the height may be left out";
    }
    testtiles_clear();
}

} // namespace
