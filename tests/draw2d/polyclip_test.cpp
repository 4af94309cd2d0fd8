// Clipping a screen tile's quadrilateral to the clip rectangle: hand-worked cases (a quadrilateral
// inside, one exactly filling the rectangle, corners on the low and high bounds, one wholly outside, an
// edge across both bounds, a degenerate one at the arrays' capacity, corners far apart), and random
// convex quadrilaterals whose clipped polygon, scan converted, covers the same pixels as testing every
// pixel against the quadrilateral and the rectangle directly.

#include "engine/draw2d/polyclip.h"
#include "engine/core/divide.h"
#include "tests/support/fixture.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

class PolyClipTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
    }
};

struct Point {
    int32_t x, y;
    bool operator==(const Point&) const = default;
};

constexpr int32_t ONE = 65536;

int clip(const Point (&quad)[4], int32_t xlo, int32_t ylo, int32_t xhi, int32_t yhi,
         std::vector<Point>& out) {
    for (int i = 0; i < 4; i++) {
        rotPolyX[i] = quad[i].x;
        rotPolyY[i] = quad[i].y;
    }
    const int n = rotatespriteClipPolygon(xlo, ylo, xhi, yhi);
    out.clear();
    for (int i = 0; i < n; i++)
        out.push_back({rotPolyX[i], rotPolyY[i]});
    return n;
}

TEST_F(PolyClipTest, QuadrilateralInsideComesBackUnchanged) {
    const Point quad[4] = {
        {10 * ONE, 5 * ONE}, {30 * ONE + 7, 8 * ONE}, {25 * ONE, 20 * ONE}, {12 * ONE, 18 * ONE}};
    std::vector<Point> out;
    EXPECT_EQ(clip(quad, 0, 0, 64 * ONE, 64 * ONE, out), 4);
    EXPECT_EQ(out, std::vector<Point>(quad, quad + 4));
}

TEST_F(PolyClipTest, SpriteThatExactlyFillsTheRectangleGivesEightPoints) {
    // Corners on the low bounds are emitted as points and once more as crossings of their two edges;
    // those on the high bounds once.
    const int32_t lo = 4 * ONE, hi = 20 * ONE;
    const Point quad[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    std::vector<Point> out;
    ASSERT_EQ(clip(quad, lo, lo, hi, hi, out), 8);
    // Every point is a corner of the rectangle; the low corner appears three times.
    EXPECT_EQ(std::count(out.begin(), out.end(), Point{lo, lo}), 3);
    for (const Point& p : out) {
        EXPECT_TRUE(p.x == lo || p.x == hi);
        EXPECT_TRUE(p.y == lo || p.y == hi);
    }
}

TEST_F(PolyClipTest, CornerOnALowBoundComesThreeTimesOnAHighBoundOnce) {
    // A diamond with its left corner on xlo and its right corner on xhi; rows unbounded.
    const int32_t xlo = 10 * ONE, xhi = 30 * ONE;
    const Point quad[4] = {{xlo, 20 * ONE}, {20 * ONE, 10 * ONE}, {xhi, 20 * ONE}, {20 * ONE, 30 * ONE}};
    std::vector<Point> out;
    const int n = clip(quad, xlo, -100 * ONE, xhi, 100 * ONE, out);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(std::count(out.begin(), out.end(), quad[0]), 3);
    EXPECT_EQ(std::count(out.begin(), out.end(), quad[2]), 1);
}

TEST_F(PolyClipTest, QuadrilateralLeftOfTheRectangleGivesNothing) {
    const Point quad[4] = {{-30 * ONE, 0}, {-5 * ONE, 0}, {-5 * ONE, 9 * ONE}, {-30 * ONE, 9 * ONE}};
    std::vector<Point> out;
    EXPECT_EQ(clip(quad, 0, 0, 64 * ONE, 64 * ONE, out), 0);
    // The arrays are left as they were.
    EXPECT_EQ(rotPolyX[1], -5 * ONE);
}

TEST_F(PolyClipTest, EdgeAcrossBothBoundsGivesBothCrossings) {
    // A wide flat quadrilateral: its top and bottom edges cross both column bounds.
    const Point quad[4] = {
        {-10 * ONE, 10 * ONE}, {50 * ONE, 10 * ONE}, {50 * ONE, 12 * ONE}, {-10 * ONE, 12 * ONE}};
    std::vector<Point> out;
    ASSERT_EQ(clip(quad, 0, 0, 40 * ONE, 40 * ONE, out), 4);
    const std::vector<Point> expected = {
        {0, 10 * ONE}, {40 * ONE, 10 * ONE}, {40 * ONE, 12 * ONE}, {0, 12 * ONE}};
    EXPECT_EQ(out, expected);
    // A slanted edge crossing xlo then xhi, with the crossings interpolated and truncated toward zero.
    const Point slanted[4] = {{-ONE, 0}, {41 * ONE, 21 * ONE}, {41 * ONE, 30 * ONE}, {-ONE, 30 * ONE}};
    ASSERT_GE(clip(slanted, 0, 0, 40 * ONE, 40 * ONE, out), 2);
    EXPECT_EQ(out[0], (Point{0, ONE / 2}));
    EXPECT_EQ(out[1], (Point{40 * ONE, 20 * ONE + ONE / 2}));
}

TEST_F(PolyClipTest, DegenerateQuadrilateralStopsAtTheArraysCapacity) {
    // Two corners on the low corner of the rectangle and the others beyond it: the edges run back and
    // forth across the bounds and would give 14 points after the rows, more than the arrays hold. The
    // clipper keeps the first 12 (under AddressSanitizer a write past the arrays fails the test).
    const Point quad[4] = {{0, 0}, {52 * ONE, 83 * ONE}, {0, 0}, {90 * ONE, 90 * ONE}};
    std::vector<Point> out;
    EXPECT_EQ(clip(quad, 0, 0, 40 * ONE, 40 * ONE, out), ROTPOLY_CAPACITY);
    for (const Point& p : out) {
        EXPECT_TRUE(p.x >= 0 && p.x <= 40 * ONE && p.y >= 0 && p.y <= 40 * ONE) << p.x << "," << p.y;
    }
}

// A tile zoomed past 16,384 pixels either side has corners more than 2^31 units apart: the clip's
// differences must not wrap. Each case gives the quadrilateral in whole pixels and the polygon expected
// around the rectangle (0..40 x 0..30 pixels).
TEST_F(PolyClipTest, CornersFarApartStillClipToTheRectangle) {
    const int32_t xlo = 0, ylo = 0, xhi = 40 * ONE, yhi = 30 * ONE;
    const struct {
        const char* name;
        int32_t quad[4][2];               // pixels
        int32_t left, right, top, bottom; // expected extent of the clipped polygon, pixels
        int32_t cornerX, cornerY;         // a quadrilateral corner inside the rectangle that must come back
    } cases[] = {
        {"square of half-side 20,000",
         {{-20000, -20000}, {20000, -20000}, {20000, 20000}, {-20000, 20000}},
         0,
         40,
         0,
         30,
         -1,
         -1},
        {"square of half-side 32,000",
         {{-32000, -32000}, {32000, -32000}, {32000, 32000}, {-32000, 32000}},
         0,
         40,
         0,
         30,
         -1,
         -1},
        {"square from -16,400 to 16,400",
         {{-16400, -10}, {16400, -10}, {16400, 100}, {-16400, 100}},
         0,
         40,
         0,
         30,
         -1,
         -1},
        {"band 34,000 pixels long at a slope of 1/10",
         {{-16980, -1685}, {17020, 1715}, {17020, 1725}, {-16980, -1675}},
         0,
         40,
         13,
         27,
         -1,
         -1},
        {"diamond around the rectangle",
         {{-30000, 15}, {20, -30000}, {30000, 15}, {20, 30000}},
         0,
         40,
         0,
         30,
         -1,
         -1},
        {"diamond with its right corner inside",
         {{-31980, 20}, {-15980, -15980}, {20, 20}, {-15980, 16020}},
         0,
         20,
         0,
         30,
         20,
         20},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Point quad[4];
        for (int i = 0; i < 4; i++)
            quad[i] = {k.quad[i][0] * ONE, k.quad[i][1] * ONE};
        std::vector<Point> out;
        const int n = clip(quad, xlo, ylo, xhi, yhi, out);
        ASSERT_GE(n, 3);
        int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
        for (const Point& p : out) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        EXPECT_EQ(left, k.left * ONE);
        EXPECT_EQ(right, k.right * ONE);
        EXPECT_EQ(top, k.top * ONE);
        EXPECT_EQ(bottom, k.bottom * ONE);
        if (k.cornerX >= 0) {
            EXPECT_EQ(std::count(out.begin(), out.end(), Point{k.cornerX * ONE, k.cornerY * ONE}), 1);
        }
    }
}

// A crossing whose two differences both pass 2^31 units: their product passes 64 bits. A band along the
// diagonal from (-32000, -32000) to (32000, 32000) pixels, clipped near its far end.
TEST_F(PolyClipTest, CrossingOfADiagonalSpanningTheWholeRange) {
    const Point quad[4] = {{-32000 * ONE, -32010 * ONE},
                           {32000 * ONE, 31990 * ONE},
                           {32000 * ONE, 32010 * ONE},
                           {-32000 * ONE, -31990 * ONE}};
    std::vector<Point> out;
    const int n = clip(quad, 31000 * ONE, 31000 * ONE, 31040 * ONE, 31030 * ONE, out);
    ASSERT_GE(n, 3);
    // Between the lines y = x - 10 and y = x + 10 inside the rectangle, with its corners where the lines
    // meet the bounds exactly.
    for (const Point& p : out) {
        EXPECT_GE(p.y, p.x - 10 * ONE) << p.x / double(ONE) << "," << p.y / double(ONE);
        EXPECT_LE(p.y, p.x + 10 * ONE) << p.x / double(ONE) << "," << p.y / double(ONE);
    }
    EXPECT_GE(std::count(out.begin(), out.end(), Point{31000 * ONE, 31000 * ONE}), 1);
    EXPECT_GE(std::count(out.begin(), out.end(), Point{31010 * ONE, 31000 * ONE}), 1);
    EXPECT_GE(std::count(out.begin(), out.end(), Point{31040 * ONE, 31030 * ONE}), 1);
    EXPECT_GE(std::count(out.begin(), out.end(), Point{31020 * ONE, 31030 * ONE}), 1);
}

// ---- random quadrilaterals against per-pixel clipping ----

int64_t cross(Point a, Point b, int64_t px, int64_t py) {
    return int64_t(b.x - a.x) * (py - a.y) - int64_t(b.y - a.y) * (px - a.x);
}

// Distance (in 1/65536 pixel) from (px, py) to the line through a and b is below `units`.
bool nearLine(Point a, Point b, int64_t px, int64_t py, double units) {
    const double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
    if (length == 0) return false;
    return std::fabs(double(cross(a, b, px, py))) < units * length;
}

TEST_F(PolyClipTest, RandomConvexQuadrilateralsCoverTheSamePixelsAsPerPixelClipping) {
    std::mt19937 rng(127);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int compared = 0, covered = 0;
    for (int c = 0; c < 100000; c++) {
        Point quad[4];
        if (c & 1) {
            // A rotated, scaled tile rectangle (what the tile drawer clips).
            const double cx = range(-20, 80) * double(ONE) + range(0, ONE - 1);
            const double cy = range(-20, 80) * double(ONE) + range(0, ONE - 1);
            const double w = range(ONE / 4, 40 * ONE), h = range(ONE / 4, 40 * ONE);
            const double a = range(0, 2047) * M_PI / 1024;
            const double dx[4] = {-w, w, w, -w}, dy[4] = {-h, -h, h, h};
            for (int i = 0; i < 4; i++)
                quad[i] = {int32_t(cx + dx[i] * std::cos(a) - dy[i] * std::sin(a)),
                           int32_t(cy + dx[i] * std::sin(a) + dy[i] * std::cos(a))};
        } else {
            // Four random corners in convex position, in either direction around.
            for (;;) {
                Point p[4];
                for (auto& q : p)
                    q = {range(-20 * ONE, 80 * ONE), range(-20 * ONE, 80 * ONE)};
                // Sort around the centroid and keep the set only when it is strictly convex.
                const double mx = (double(p[0].x) + p[1].x + p[2].x + p[3].x) / 4;
                const double my = (double(p[0].y) + p[1].y + p[2].y + p[3].y) / 4;
                std::sort(p, p + 4, [&](Point a, Point b) {
                    return std::atan2(a.y - my, a.x - mx) < std::atan2(b.y - my, b.x - mx);
                });
                bool convex = true;
                for (int i = 0; i < 4; i++)
                    convex = convex && cross(p[i], p[(i + 1) % 4], p[(i + 2) % 4].x, p[(i + 2) % 4].y) > 0;
                if (!convex) continue;
                if (range(0, 1)) std::reverse(p, p + 4);
                std::copy(p, p + 4, quad);
                break;
            }
        }
        const int x1 = range(0, 40), y1 = range(0, 40);
        const int x2 = x1 + range(0, 30), y2 = y1 + range(0, 30);
        const int32_t xlo = x1 * ONE, ylo = y1 * ONE, xhi = x2 * ONE + ONE, yhi = y2 * ONE + ONE;
        std::vector<Point> poly;
        const int n = clip(quad, xlo, ylo, xhi, yhi, poly);
        ASSERT_LE(n, ROTPOLY_CAPACITY);
        const int64_t area = cross(quad[0], quad[1], quad[2].x, quad[2].y);
        for (int py = y1; py <= y2; py++) {
            const int64_t yc = int64_t(py) * ONE + ONE / 2;
            // Scan conversion of the clipped polygon: the span of the row between its edges' crossings.
            double spanLo = 1e18, spanHi = -1e18;
            for (int i = 0; i < (n >= 3 ? n : 0); i++) {
                const Point a = poly[i], b = poly[(i + 1) % n];
                if (a.y == b.y || yc < std::min(a.y, b.y) || yc >= std::max(a.y, b.y)) continue;
                const double x = a.x + double(yc - a.y) * (b.x - a.x) / double(b.y - a.y);
                spanLo = std::min(spanLo, x);
                spanHi = std::max(spanHi, x);
            }
            for (int px = x1; px <= x2; px++) {
                const int64_t xc = int64_t(px) * ONE + ONE / 2;
                // Pixel centres within a few units of an edge line are not compared: the clipped
                // polygon's crossing points are truncated to whole units.
                bool ambiguous = false;
                for (int i = 0; i < 4; i++)
                    ambiguous = ambiguous || nearLine(quad[i], quad[(i + 1) % 4], xc, yc, 8);
                if (ambiguous) continue;
                bool inside = true;
                for (int i = 0; i < 4; i++) {
                    const int64_t s = cross(quad[i], quad[(i + 1) % 4], xc, yc);
                    inside = inside && (area > 0 ? s > 0 : s < 0);
                }
                const bool scanned = spanLo <= double(xc) && double(xc) <= spanHi;
                ASSERT_EQ(scanned, inside) << "case " << c << " pixel " << px << "," << py;
                compared++;
                covered += inside;
            }
        }
    }
    // The cases must have exercised both outcomes plentifully.
    EXPECT_GT(covered, compared / 20);
    EXPECT_LT(covered, compared - compared / 20);
}

} // namespace
