// The math and geometry keywords against answers worked out here without the engine: floating-point
// trigonometry and plane geometry, each argument given a value of its own (two sectors that differ,
// x apart from y, angles in all four quadrants), so that an argument read in another's place fails.
#include "tests/script/script_testutil.h"

#include "engine/map/spritelist.h"
#include "tests/map/map_reference.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

class ScriptReferenceTest : public ScriptTest {
protected:
    // Runs one keyword whose operands are the variables listed (their values set first), in event 0.
    bool one(int32_t keyword, std::initializer_list<std::pair<int, int32_t>> inputs,
             std::initializer_list<int32_t> operands, int sprite = -1) {
        for (const auto& [n, value] : inputs)
            setGv(n, value);
        ScriptAsm a;
        a.label("e").ins(keyword, operands).ins(K_ENDEVENT);
        return run(a, sprite);
    }
};

constexpr double kTurn = 2 * M_PI / 2048;

// Angles in each quadrant, off the axes and the diagonals, and some outside 0..2047.
const int32_t kAngles[] = {37, 300, 600, 901, 1100, 1450, 1700, 2000, -300, 2048 + 700, -2048 * 3 + 1234};

TEST_F(ScriptReferenceTest, TrigonometryInEveryQuadrant) {
    for (const int32_t a : kAngles) {
        SCOPED_TRACE(a);
        const double c = 16384 * std::cos(a * kTurn), s = 16384 * std::sin(a * kTurn);
        setGv(20, a);
        setGv(1, 7), setGv(2, 7), setGv(3, 7), setGv(4, 7);
        ScriptAsm prog;
        prog.label("e")
            .ins(K_SIN, {var(1), var(20)})
            .ins(K_COS, {var(2), var(20)})
            .ins(K_A2XY, {var(20), var(3), var(4)})
            .ins(K_ENDEVENT);
        ASSERT_TRUE(run(prog)) << allLines();
        EXPECT_NEAR(gv(1), s, 1.01);
        EXPECT_NEAR(gv(2), c, 1.01);
        EXPECT_NEAR(gv(3), c, 1.01);
        EXPECT_NEAR(gv(4), s, 1.01);
    }
}

// ah2xyz: the horizon h tilts the unit vector of angle a by atan((h - 100) / 200), up for h above
// 100 (z grows downwards).
TEST_F(ScriptReferenceTest, AngleAndHorizonInEveryQuadrant) {
    for (const int32_t a : kAngles) {
        for (const int32_t h : {163, 41, 100 + 387}) {
            SCOPED_TRACE(std::to_string(a) + ", " + std::to_string(h));
            const double k = h - 100, n = std::sqrt(k * k + 40000);
            const double flat = 16384 * 200 / n; // the length in the plane
            ASSERT_TRUE(one(K_AH2XYZ, {{20, a}, {21, h}}, {var(20), var(21), var(1), var(2), var(3)}))
                << allLines();
            // The square root is taken in whole units: the lengths may be off by up to 1 / n of themselves.
            const double slack = 3 + 16384 * 1.5 / n;
            EXPECT_NEAR(gv(1), flat * std::cos(a * kTurn), slack);
            EXPECT_NEAR(gv(2), flat * std::sin(a * kTurn), slack);
            EXPECT_NEAR(gv(3), -16384 * k / n, slack);
        }
    }
}

// rotatepoint about a pivot off the origin, with the point's offsets unequal, by angles of every
// quadrant, also at map range.
TEST_F(ScriptReferenceTest, RotatePointInEveryQuadrant) {
    struct Pivot {
        int32_t px, py, x, y;
    };
    const Pivot pivots[] = {{300, -700, 1300, -250}, {-410000, 380000, -409200, 381900}, {5, 9, -40, 3000}};
    for (const Pivot& p : pivots) {
        for (const int32_t a : kAngles) {
            SCOPED_TRACE(std::to_string(p.px) + ": " + std::to_string(a));
            ASSERT_TRUE(one(K_ROTATEPOINT, {{10, p.px}, {11, p.py}, {12, p.x}, {13, p.y}, {14, a}},
                            {var(10), var(11), var(12), var(13), var(14), var(1), var(2)}));
            const double dx = p.x - p.px, dy = p.y - p.py, c = std::cos(a * kTurn), s = std::sin(a * kTurn);
            // The table's sines are rounded to 1/16384: within |d| / 16384 + 1 of the exact turn.
            const double slack = (std::fabs(dx) + std::fabs(dy)) / 16384 + 1.5;
            EXPECT_NEAR(gv(1), p.px + dx * c - dy * s, slack);
            EXPECT_NEAR(gv(2), p.py + dx * s + dy * c, slack);
        }
    }
}

// getangle, getincangle and calchypotenuse with unequal arguments, in every quadrant.
TEST_F(ScriptReferenceTest, AnglesAndLengthsOfVectors) {
    for (const int32_t a : kAngles) {
        const double length = 5000 + 37 * (a & 63);
        const int32_t vx = int32_t(std::lround(length * std::cos(a * kTurn)));
        const int32_t vy = int32_t(std::lround(length * std::sin(a * kTurn)));
        SCOPED_TRACE(std::to_string(vx) + ", " + std::to_string(vy));
        ASSERT_TRUE(one(K_GETANGLE, {{10, vx}, {11, vy}}, {var(1), var(10), var(11)}));
        const double exact = std::atan2(double(vy), double(vx)) / kTurn;
        // The engine's arctangent comes from a table: within a few units of a turn of 2048.
        EXPECT_NEAR(std::remainder(gv(1) - exact, 2048.0), 0, 2.5) << gv(1);
        EXPECT_GE(gv(1), 0);
        EXPECT_LT(gv(1), 2048);
        ASSERT_TRUE(one(K_CALCHYPOTENUSE, {{10, vx}, {11, vy}}, {var(1), var(10), var(11)}));
        EXPECT_NEAR(gv(1), std::hypot(double(vx), double(vy)), 1.01); // a whole-unit square root
        // The signed turn from angle a to angles on either side of it, the short way round.
        for (const int32_t turn : {-1000, -333, 17, 650, 1023}) {
            const int32_t b = a + turn + 2048 * ((a & 1) ? 1 : -2); // whole turns added to b
            ASSERT_TRUE(one(K_GETINCANGLE, {{10, a}, {11, b}}, {var(1), var(10), var(11)}));
            EXPECT_EQ(gv(1), turn) << a << " to " << b;
        }
    }
}

// mulscale, divscale and scalevar with three unequal operands, against exact 128-bit arithmetic.
TEST_F(ScriptReferenceTest, ScalingWithUnequalOperands) {
    struct Case {
        int32_t v, w, s;
    };
    const Case cases[] = {{300001, -7, 3}, {-123457, 98765, 17}, {77, 1 << 20, 9}, {-5, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.v) + ", " + std::to_string(c.w) + ", " + std::to_string(c.s));
        const auto floorShift = [](__int128 n, int s) { return n >> s; };
        ASSERT_TRUE(one(K_MULSCALE, {{10, c.v}, {11, c.w}, {12, c.s}}, {var(1), var(10), var(11), var(12)}));
        EXPECT_EQ(gv(1), int32_t(floorShift(__int128(c.v) * c.w, c.s)));
        ASSERT_TRUE(one(K_DIVSCALE, {{10, c.v}, {11, c.w}, {12, c.s}}, {var(1), var(10), var(11), var(12)}));
        EXPECT_EQ(gv(1), int32_t((__int128(c.v) << c.s) / c.w));
        ASSERT_TRUE(one(K_SCALEVAR, {{10, c.v}, {11, c.w}, {12, c.s}}, {var(1), var(10), var(11), var(12)}));
        EXPECT_EQ(gv(1), int32_t(__int128(c.v) * c.w / c.s));
    }
}

// --- Geometry on a row of three rooms ----------------------------------------------------------------

// Three rooms in a row along a slanted line far out in the map: room 0, then room 1, a window with a
// raised floor and a lowered ceiling, then room 2. The rooms' floors and ceilings all differ.
struct RowMap {
    GenMap map;
    // Heights of each room (flat).
    int32_t ceiling[3], floor[3];
};

RowMap rowMap(uint16_t windowCstat = 0) {
    RowMap r;
    const int32_t ceilings[3] = {-20000, -9000, -18000}, floors[3] = {1000, -3000, 2500};
    const int32_t x0 = 400000, y0 = -300000;
    // Each room a parallelogram: its left and right walls lean (dx 300 over the height of 2000).
    for (int k = 0; k < 3; ++k) {
        const int32_t left = x0 + k * 3000, right = left + 3000;
        genmap_addSector(r.map, {{left, y0}, {right, y0}, {right + 300, y0 + 2000}, {left + 300, y0 + 2000}},
                         floors[k], ceilings[k]);
        r.ceiling[k] = ceilings[k], r.floor[k] = floors[k];
    }
    genmap_joinSectors(r.map, 0, 1);
    genmap_joinSectors(r.map, 1, 2);
    for (GenWall& w : r.map.walls)
        if (w.nextsector >= 0) w.cstat = windowCstat;
    return r;
}

// Whether the straight line between the points passes every wall between the rooms strictly inside
// both rooms' heights: the reference for cansee on the row map.
bool rowVisible(const RowMap& r, double x1, double y1, double z1, double x2, double y2, double z2) {
    for (const ref::Seg& s : ref::segments(r.map)) {
        if (s.nextsector < 0 || s.sector > s.nextsector) continue;
        // Where the line meets the wall's line, as a fraction of the line.
        const double ex = double(s.x2 - s.x1), ey = double(s.y2 - s.y1);
        const double dx = x2 - x1, dy = y2 - y1;
        const double den = dx * ey - dy * ex;
        if (den == 0) continue;
        const double t = ((s.x1 - x1) * ey - (s.y1 - y1) * ex) / den;
        const double u = ((s.x1 - x1) * dy - (s.y1 - y1) * dx) / den;
        if (t <= 0 || t >= 1 || u < 0 || u > 1) continue;
        const double z = z1 + t * (z2 - z1);
        for (const int k : {s.sector, s.nextsector})
            if (!(r.ceiling[k] < z && z < r.floor[k])) return false;
    }
    return true;
}

struct SightCase {
    const char* name;
    int s1;
    int32_t x1, y1, z1;
    int s2;
    int32_t x2, y2, z2;
};

// Points in rooms 0 and 2 (and 1), looking through the window in both directions, over and under it;
// the rising and falling lines pass the window only with each height at its own end.
const SightCase kSightCases[] = {
    {"ThroughTheWindowRightwards", 0, 401000, -299500, -6000, 2, 407900, -298300, -5000},
    {"ThroughTheWindowLeftwards", 2, 408100, -299300, -4500, 0, 400700, -298600, -6500},
    {"FromLowToHighThroughIt", 0, 402800, -299700, -3100, 2, 408900, -298500, -13400},
    {"FromHighToLowThroughIt", 2, 408900, -298400, -13300, 0, 402700, -299600, -3200},
    {"OverTheWindow", 0, 401000, -299500, -12000, 2, 407900, -298300, -11000},
    {"UnderTheWindow", 2, 408100, -299300, -1000, 0, 400700, -298600, -2000},
    {"FromTheWindowOut", 1, 404500, -299000, -6000, 2, 408000, -298200, -12000},
    {"IntoTheWindow", 0, 400900, -298500, -7000, 1, 404600, -299700, -4000},
};

class SightTest : public ScriptReferenceTest, public ::testing::WithParamInterface<SightCase> {};

// cansee with every argument its own value, and canseespr between sprites standing at the same
// points, against the straight line's heights at the two windows' walls.
TEST_P(SightTest, CanseeAndCanseesprAgreeWithTheLineOfSight) {
    const SightCase& c = GetParam();
    for (const uint16_t cstat : {uint16_t(0), uint16_t(16), uint16_t(32)}) {
        SCOPED_TRACE(cstat);
        const RowMap r = rowMap(cstat);
        ASSERT_GE(testmap_load(r.map, tempDir()), 0);
        ASSERT_EQ(ref::pointInSector(r.map, c.s1, c.x1, c.y1), ref::Where::Inside);
        ASSERT_EQ(ref::pointInSector(r.map, c.s2, c.x2, c.y2), ref::Where::Inside);
        const bool sameRoom = c.s1 == c.s2;
        const bool expected =
            (cstat & 32) && !sameRoom ? false : rowVisible(r, c.x1, c.y1, c.z1, c.x2, c.y2, c.z2);
        setGv(1, 77);
        ASSERT_TRUE(one(
            K_CANSEE,
            {{10, c.x1}, {11, c.y1}, {12, c.z1}, {13, c.s1}, {14, c.x2}, {15, c.y2}, {16, c.z2}, {17, c.s2}},
            {var(10), var(11), var(12), var(13), var(14), var(15), var(16), var(17), var(1)}))
            << allLines();
        EXPECT_EQ(gv(1), expected ? 1 : 0);

        spriteListsReset();
        const int a = insertsprite(int16_t(c.s1), 0), b = insertsprite(int16_t(c.s2), 0);
        sprites[a].x = c.x1, sprites[a].y = c.y1, sprites[a].z = c.z1;
        sprites[b].x = c.x2, sprites[b].y = c.y2, sprites[b].z = c.z2;
        setGv(1, 77);
        ASSERT_TRUE(one(K_CANSEESPR, {{10, a}, {11, b}}, {var(10), var(11), var(1)})) << allLines();
        EXPECT_EQ(gv(1), expected ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SightTest, ::testing::ValuesIn(kSightCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The slope keywords, getzrange and hitscan on a room with its ceiling and floor sloped unequally,
// hinged on a wall off the axes; every query point has x apart from y.
TEST_F(ScriptReferenceTest, SlopesRangesAndRaysAgreeWithThePlanes) {
    GenMap map;
    // A slanted quadrilateral far out in the map; its first wall (the hinge) runs off the axes.
    genmap_addSector(map, {{-300000, 200000}, {-294000, 201500}, {-295000, 207000}, {-301000, 206000}}, 0,
                     -40000);
    genmap_setSlopes(map, 0, -300, 700);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const int32_t points[][2] = {{-299000, 201000}, {-296000, 205500}, {-297500, 203100}};
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
        const double ceiling = ref::planeZ(map, 0, 0, p[0], p[1]), floor = ref::planeZ(map, 0, 1, p[0], p[1]);
        ASSERT_LT(ceiling + 2000, floor);
        ASSERT_TRUE(
            one(K_GETCEILZOFSLOPE, {{10, 0}, {11, p[0]}, {12, p[1]}}, {var(10), var(11), var(12), var(1)}));
        EXPECT_NEAR(gv(1), ceiling, 4);
        ASSERT_TRUE(
            one(K_GETFLORZOFSLOPE, {{10, 0}, {11, p[0]}, {12, p[1]}}, {var(10), var(11), var(12), var(1)}));
        EXPECT_NEAR(gv(1), floor, 4);
        // getzrange: ceiling and floor heights at the point, both hits the sector (16384 + 0).
        const int32_t z = int32_t((ceiling + floor) / 2);
        ASSERT_TRUE(
            one(K_GETZRANGE, {{10, p[0]}, {11, p[1]}, {12, z}, {13, 0}, {14, 64}, {15, 0x10001}},
                {var(10), var(11), var(12), var(13), var(1), var(2), var(3), var(4), var(14), var(15)}))
            << allLines();
        EXPECT_NEAR(gv(1), ceiling, 4);
        EXPECT_EQ(gv(2), 16384);
        EXPECT_NEAR(gv(3), floor, 4);
        EXPECT_EQ(gv(4), 16384);
        // hitscan straight-ish up and down, its vector's three components unequal: the ray meets the
        // plane where the line through the point does.
        for (const int32_t vz : {-25000, 31000}) {
            const int32_t vx = 700, vy = 400;
            // Solve z(t) = plane(x(t), y(t)) by bisection on the reference plane.
            const int cf = vz < 0 ? 0 : 1;
            double lo = 0, hi = 2;
            for (int i = 0; i < 100; ++i) {
                const double t = (lo + hi) / 2;
                const double d = z + vz * t - ref::planeZ(map, 0, cf, p[0] + vx * t, p[1] + vy * t);
                if ((cf == 0) == (d > 0))
                    lo = t;
                else
                    hi = t;
            }
            const double t = (lo + hi) / 2;
            ASSERT_TRUE(
                one(K_HITSCAN,
                    {{10, p[0]}, {11, p[1]}, {12, z}, {13, 0}, {14, vx}, {15, vy}, {16, vz}, {17, 0x10001}},
                    {var(10), var(11), var(12), var(13), var(14), var(15), var(16), var(1), var(2), var(3),
                     var(4), var(5), var(6), var(17)}))
                << allLines();
            EXPECT_EQ(gv(1), 0);  // sector
            EXPECT_EQ(gv(2), -1); // no wall
            EXPECT_EQ(gv(3), -1); // no sprite
            EXPECT_NEAR(gv(4), p[0] + vx * t, 3);
            EXPECT_NEAR(gv(5), p[1] + vy * t, 3);
            EXPECT_NEAR(gv(6), z + vz * t, 6);
        }
    }
}

// clipmove reads x and y from their own targets and writes them back to the same ones: a move into a
// slanted wall ends at the wall's face line, the rest of the move slid along the wall.
TEST_F(ScriptReferenceTest, ClipmoveEndsAtTheWallsFaceLine) {
    GenMap map;
    genmap_addSector(map, {{100000, -50000}, {104000, -49000}, {103500, -45000}, {99500, -46000}});
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    // From (101000, -48000) towards the right wall (104000, -49000)-(103500, -45000), off the axes.
    const int32_t x = 101000, y = -48000, dx = 5000, dy = 900;
    ASSERT_TRUE(
        one(K_CLIPMOVE,
            {{1, 55},
             {2, x},
             {3, y},
             {4, 0},
             {10, -8000},
             {11, dx << 14},
             {12, dy << 14},
             {13, 128},
             {14, 1024},
             {15, 1024},
             {16, 0x10001}},
            {var(1), var(2), var(3), var(10), var(4), var(11), var(12), var(13), var(14), var(15), var(16)}))
        << allLines();
    EXPECT_EQ(gv(1), 32768 + genmap_findWall(map, 104000, -49000, 103500, -45000));
    EXPECT_EQ(gv(4), 0);
    const double ex = -500, ey = 4000, len = std::hypot(ex, ey);
    const double across = std::fabs((gv(2) - 104000.0) * ey - (gv(3) + 49000.0) * ex) / len;
    // Not on the line of the move: the rest slides along the wall; but it stays at the face line.
    EXPECT_NEAR(across, 128 * (std::fabs(ex) + std::fabs(ey)) / len, 3) << gv(2) << "," << gv(3);
    EXPECT_GT(gv(3), y); // slid along the wall in the move's y direction
}

// ifinside against the even-odd rule on four slanted rooms, one in each quadrant of the map: every
// room asked about every point, the points' x apart from their y, so that a swapped pair or the wrong
// sector fails.
TEST_F(ScriptReferenceTest, IfinsideInEveryQuadrant) {
    GenMap map;
    genmap_addSector(map, {{300000, 200000}, {306000, 201200}, {305100, 207300}, {299400, 206100}});
    genmap_addSector(map, {{-256000, 180000}, {-249500, 179100}, {-248800, 186400}, {-255100, 187000}});
    genmap_addSector(map, {{-312000, -224000}, {-305200, -223100}, {-306000, -216500}, {-311300, -217700}});
    genmap_addSector(map, {{268000, -193000}, {274500, -192200}, {273600, -185300}, {268700, -186400}});
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    // Inside each room, and just outside one of its slanted walls.
    const int32_t points[][2] = {{302500, 203900},   {305900, 206000},   {-252300, 183600}, {-249000, 179200},
                                 {-308700, -220100}, {-305300, -217000}, {271100, -189000}, {274400, -192500},
                                 {203900, 302500},   {-220100, -308700}};
    int inside = 0;
    for (const auto& p : points)
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]) + " in " + std::to_string(s));
            const ref::Where where = ref::pointInSector(map, s, p[0], p[1]);
            ASSERT_NE(where, ref::Where::Boundary);
            inside += where == ref::Where::Inside;
            setGv(1, 0);
            ScriptAsm a;
            a.label("e")
                .ins(K_IFINSIDE, {var(10), var(11), var(12)})
                .rel("no")
                .ins(K_SETVAR, {var(1), 1})
                .label("no")
                .ins(K_ENDEVENT);
            setGv(10, p[0]);
            setGv(11, p[1]);
            setGv(12, s);
            ASSERT_TRUE(run(a)) << allLines();
            EXPECT_EQ(gv(1), where == ref::Where::Inside ? 1 : 0);
        }
    EXPECT_EQ(inside, 4); // one point inside each room; the others just outside every room
}

// dist and ldist between sprites standing in each direction from one another, every coordinate its
// own value: against the octagonal approximations worked out here from their definitions (the 3D one
// counting a sixteenth of the height difference, shifted before its size is taken), and within a few
// percent of the straight-line distance.
TEST_F(ScriptReferenceTest, DistancesInEveryQuadrant) {
    testmap_grid(2, 1, 1024);
    spriteListsReset();
    struct Place {
        int32_t x, y, z;
    };
    // Sprite 0 is the hub; the others lie north-east, north-west, south-west and south-east of it, with
    // heights above and below.
    const Place places[] = {{-301234, 205678, -12345},
                            {-298011, 203777, 40000},
                            {-305900, 202300, -90100},
                            {-303311, 209123, 17}, // closer in x than in y
                            {-297100, 206901, -12346}};
    int sprite[5];
    for (int k = 0; k < 5; ++k) {
        sprite[k] = insertsprite(0, 0);
        sprites[sprite[k]].x = places[k].x, sprites[sprite[k]].y = places[k].y,
        sprites[sprite[k]].z = places[k].z;
    }
    auto approx2d = [](int64_t dx, int64_t dy) {
        dx = std::llabs(dx), dy = std::llabs(dy);
        if (dx == 0) return dy;
        if (dy == 0) return dx;
        const int64_t m = std::max(dx, dy), n = std::min(dx, dy) + std::min(dx, dy) / 2;
        return m + n / 4 + n / 64 - m / 32 - m / 128;
    };
    auto approx3d = [](int64_t dx, int64_t dy, int64_t dzRaw) {
        dx = std::llabs(dx), dy = std::llabs(dy);
        const int64_t dz = std::llabs(dzRaw >> 4);
        const int64_t m = std::max(dx, dy), t = std::min(dx, dy) + std::min(m, dz), b = std::max(m, dz);
        return t / 4 + t / 8 + b - b / 16;
    };
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) {
            if (a == b) continue;
            SCOPED_TRACE(std::to_string(a) + " to " + std::to_string(b));
            const Place &p = places[a], &q = places[b];
            const int64_t dx = int64_t(p.x) - q.x, dy = int64_t(p.y) - q.y, dz = int64_t(p.z) - q.z;
            ASSERT_TRUE(one(K_LDIST, {{20, sprite[a]}, {21, sprite[b]}}, {var(1), var(20), var(21)}))
                << allLines();
            ASSERT_TRUE(one(K_DIST, {}, {var(2), var(20), var(21)})) << allLines();
            EXPECT_EQ(gv(1), approx2d(dx, dy));
            EXPECT_EQ(gv(2), approx3d(dx, dy, dz));
            const double flat = std::hypot(double(dx), double(dy));
            EXPECT_NEAR(gv(1), flat, flat * 0.05);
            const double solid = std::sqrt(flat * flat + double(dz / 16) * double(dz / 16));
            EXPECT_NEAR(gv(2), solid, solid * 0.13);
        }
}

// alignceilslope and alignflorslope on the second of two rooms, hinged on a wall off the axes: the
// aligned plane passes through the point asked for, on either side of the hinge, above and below the
// plane's height, while the other plane and the other room stay as they were.
TEST_F(ScriptReferenceTest, AlignedSlopesPassThroughThePoint) {
    GenMap map;
    genmap_addSector(map, {{150000, -80000}, {156000, -79000}, {155500, -73000}, {149500, -74200}}, 4000,
                     -20000);
    genmap_addSector(map, {{-120400, 90300}, {-114100, 88900}, {-113300, 95600}, {-119800, 96400}}, 7000,
                     -30000);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    struct Case {
        int cf; // 0 ceiling, 1 floor
        int32_t x, y, z;
    };
    const Case cases[] = {
        {0, -116000, 94100, -36100}, {0, -118700, 93500, -25500}, {0, -114900, 90900, -31900},
        {1, -115200, 95000, 11200},  {1, -119000, 92700, 1900},   {1, -117100, 91300, 5200},
    };
    const sector room0 = sectors[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cf) + ": " + std::to_string(c.x) + ", " + std::to_string(c.y));
        const sector before = sectors[1];
        ASSERT_TRUE(one(c.cf == 0 ? K_ALIGNCEILSLOPE : K_ALIGNFLORSLOPE,
                        {{10, 1}, {11, c.x}, {12, c.y}, {13, c.z}}, {var(10), var(11), var(12), var(13)}))
            << allLines();
        const sector& s = sectors[1];
        GenMap aligned = map;
        GenSector& g = aligned.sectors[1];
        g.ceilingstat = s.ceilingstat, g.floorstat = s.floorstat;
        g.ceilingheinum = s.ceilingheinum, g.floorheinum = s.floorheinum;
        // The heinum is whole and the hinge's length an integer root: the plane can miss the point by a
        // unit of slope over the distance and a fraction of the height it climbs.
        const double across = ref::distanceToSegment(c.x, c.y, ref::segments(map)[4]);
        const double climb = std::fabs(c.z - double(c.cf == 0 ? before.ceilingz : before.floorz));
        EXPECT_NEAR(ref::planeZ(aligned, 1, c.cf, c.x, c.y), c.z, across / 256 + climb / 128 + 2);
        EXPECT_EQ(((c.cf == 0 ? s.ceilingstat : s.floorstat) & 2), 2);
        EXPECT_EQ(s.ceilingz, before.ceilingz);
        EXPECT_EQ(s.floorz, before.floorz);
        if (c.cf == 0) {
            EXPECT_EQ(s.floorheinum, before.floorheinum);
            EXPECT_EQ(s.floorstat, before.floorstat);
        } else {
            EXPECT_EQ(s.ceilingheinum, before.ceilingheinum);
            EXPECT_EQ(s.ceilingstat, before.ceilingstat);
        }
        EXPECT_EQ(memcmp(&sectors[0], &room0, sizeof room0), 0);
    }
}

// neartag from points of one room into all four quadrants, every operand its own value: against a
// search worked out here along the straight ray, walls and rooms tagged by lotag or hitag, face
// sprites in the way, the search carried into the next room, the sprites skipped on request, and only
// the low byte of the tag flags read.
TEST_F(ScriptReferenceTest, NeartagInEveryQuadrant) {
    constexpr int kTile = 7;
    testtiles_set(kTile, 64, 64);
    testtiles_install();
    const GenPoint A{-214000, 166500}, B{-206500, 165800}, C{-205800, 173600}, D{-213200, 174300};
    GenMap map;
    genmap_addSector(map, {A, B, C, D});
    genmap_addSector(map, {B, {-201000, 166400}, {-200500, 172900}, C});
    genmap_joinSectors(map, 0, 1);
    const int ab = genmap_findWall(map, A.x, A.y, B.x, B.y), cd = genmap_findWall(map, C.x, C.y, D.x, D.y);
    const int da = genmap_findWall(map, D.x, D.y, A.x, A.y);
    ASSERT_GE(ab, 0);
    ASSERT_GE(cd, 0);
    ASSERT_GE(da, 0);
    map.walls[ab].lotag = 21;
    map.walls[cd].hitag = 23;
    map.walls[da].lotag = 24, map.walls[da].hitag = 25;
    map.sectors[1].lotag = 31;
    genmap_addSprite(map, 0, -209000, 170000, 0, kTile); // untagged
    const int p = genmap_addSprite(map, 0, -207996, 168001, 0, kTile);
    const int q = genmap_addSprite(map, 0, -211982, 172490, 0, kTile);
    const int r = genmap_addSprite(map, 1, -205652, 166875, 0, kTile);
    map.sprites[p].lotag = 41;
    map.sprites[q].hitag = 42;
    map.sprites[r].hitag = 44;
    ASSERT_GE(testmap_load(map, tempDir()), 0);

    struct Found {
        int sector, wall, sprite;
        double distance;
    };
    // The search along the ray from (x, y) at angle `ang` over `range`: rooms entered through the walls
    // the ray crosses; a wall counts when it or the room behind it carries a tag the flags ask for and
    // the point sees its front; a face sprite counts when the ray passes within its half width; each
    // hit shortens the ray.
    auto search = [&](double x, double y, int ang, int range, int flags) {
        const double ux = std::cos(ang * kTurn), uy = std::sin(ang * kTurn);
        auto tagged = [&](int lotag, int hitag) { return ((flags & 1) && lotag) || ((flags & 2) && hitag); };
        Found f{-1, -1, -1, 0};
        double reach = range;
        std::vector<int> queue{0};
        for (size_t head = 0; head < queue.size(); ++head) {
            const int room = queue[head];
            for (const ref::Seg& w : ref::segments(map)) {
                if (w.sector != room) continue;
                const bool wallTagged = tagged(map.walls[w.wall].lotag, map.walls[w.wall].hitag);
                const bool nextTagged = w.nextsector >= 0 && tagged(map.sectors[w.nextsector].lotag,
                                                                    map.sectors[w.nextsector].hitag);
                if (w.nextsector < 0 && !wallTagged) continue;
                const double ex = double(w.x2 - w.x1), ey = double(w.y2 - w.y1);
                if (ex * (y - w.y1) - ey * (x - w.x1) < 0) continue; // seen from behind
                const double den = ux * ey - uy * ex;
                if (den == 0) continue;
                const double t = ((w.x1 - x) * ey - (w.y1 - y) * ex) / den;
                const double u = ((w.x1 - x) * uy - (w.y1 - y) * ux) / den;
                if (t < 0 || t > reach || u < 0 || u > 1) continue;
                if (wallTagged || nextTagged) {
                    if (wallTagged) f.wall = w.wall;
                    if (nextTagged) f.sector = w.nextsector;
                    f.distance = reach = t;
                }
                if (w.nextsector >= 0 && std::find(queue.begin(), queue.end(), w.nextsector) == queue.end())
                    queue.push_back(w.nextsector);
            }
            if (flags & 4) continue;
            for (size_t i = 0; i < map.sprites.size(); ++i) {
                const GenSprite& sp = map.sprites[i];
                if (sp.sectnum != room || !tagged(sp.lotag, sp.hitag)) continue;
                const double along = (sp.x - x) * ux + (sp.y - y) * uy;
                const double aside = std::fabs((sp.y - y) * ux - (sp.x - x) * uy);
                // Half the strip: 64 texels at repeat 64 are 1024 units wide; well inside it.
                if (along <= 0 || along >= reach - 1 || aside > 300) continue;
                f.sprite = int(i);
                f.distance = reach = along;
            }
        }
        return f;
    };

    struct Case {
        const char* name;
        int32_t x, y, ang, range, tagsearch;
        int sector, wall, sprite; // as the search above must also find them
    };
    const Case cases[] = {
        // North-east: the sprite first, then the tagged room behind the untagged wall.
        {"north-east, sprite before the tagged room", -210700, 169300, 1902, 6000, 1, 1, -1, p},
        {"north-east, sprites skipped", -210700, 169300, 1902, 6000, 5, 1, -1, -1},
        // By hitag the way is open into the next room, where a sprite waits.
        {"north-east by hitag into the next room", -210700, 169300, 1902, 7000, 2, -1, -1, r},
        // South-west: the sprite before the wall with both tags; only the low byte of the flags counts.
        {"south-west by hitag", -209400, 170600, 818, 8000, 2, -1, da, q},
        {"south-west, flags past the low byte", -209400, 170600, 818, 8000, 0x102, -1, da, q},
        {"south-west by lotag", -209400, 170600, 818, 8000, 1, -1, da, -1},
        // North-west and south-east: walls alone; a short range finds nothing.
        {"north-west", -210900, 170900, 1400, 7000, 1, -1, ab, -1},
        {"south-east by either tag", -211300, 169100, 300, 8000, 3, -1, cd, -1},
        {"south-east out of reach", -211300, 169100, 300, 2000, 3, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found f = search(c.x, c.y, c.ang, c.range, c.tagsearch & 255);
        ASSERT_EQ(f.sector, c.sector);
        ASSERT_EQ(f.wall, c.wall);
        ASSERT_EQ(f.sprite, c.sprite);
        for (int k = 1; k <= 4; ++k)
            setGv(k, 777);
        ASSERT_TRUE(one(
            K_NEARTAG,
            {{10, c.x}, {11, c.y}, {12, -8000}, {13, 0}, {14, c.ang}, {15, c.range}, {16, c.tagsearch}},
            {var(10), var(11), var(12), var(13), var(14), var(1), var(2), var(3), var(4), var(15), var(16)}))
            << allLines();
        EXPECT_EQ(gv(1), c.sector);
        EXPECT_EQ(gv(2), c.wall);
        EXPECT_EQ(gv(3), c.sprite);
        EXPECT_NEAR(gv(4), f.distance, 3);
    }
}

} // namespace
