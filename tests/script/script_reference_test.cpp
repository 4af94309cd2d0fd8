// The math and geometry keywords against answers worked out here without the engine: floating-point
// trigonometry and plane geometry, each argument given a value of its own (two sectors that differ,
// x apart from y, angles in all four quadrants), so that an argument read in another's place fails.
#include "tests/script/script_testutil.h"

#include "engine/map/spritelist.h"
#include "tests/map/map_reference.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <cmath>
#include <initializer_list>
#include <string>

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

} // namespace
