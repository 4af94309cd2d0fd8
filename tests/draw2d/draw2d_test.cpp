// The 2D primitives against hand-worked cases, a reference line walk written here (the pixel of step i
// lies floor(i * (minor + 1) / (major + 1)) off the major axis) and properties of circles and clears.

#include "engine/draw2d/draw2d.h"

#include "engine/art/palette.h"
#include "engine/video/videomode.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"
#include "tools/render/render_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pixels = std::set<std::pair<int, int>>;

class Draw2dTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
    void open(int width, int height, int area) {
        ASSERT_EQ(renderview_openFrame(width, height), 0);
        ydim2d = area;
        clear(0xEE);
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void clear(uint8_t value) {
        std::memset(renderview_frame(), value, size_t(renderview_width()) * renderview_height());
    }
    uint8_t at(int x, int y) { return renderview_frame()[size_t(y) * renderview_width() + x]; }
    // Every pixel that differs from `background`.
    Pixels drawn(uint8_t background = 0xEE) {
        Pixels set;
        for (int y = 0; y < renderview_height(); y++)
            for (int x = 0; x < renderview_width(); x++)
                if (at(x, y) != background) set.insert({x, y});
        return set;
    }
};

Pixels row(int y, int x0, int x1, int step = 1) {
    Pixels set;
    for (int x = x0; x <= x1; x += step)
        set.insert({x, y});
    return set;
}

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    int result;
    Pixels pixels;
};

TEST_F(Draw2dTest, LineClipAndResultTable) {
    open(640, 480, 454);
    const LineCase cases[] = {
        {"clipped at the left edge", -10, 5, 10, 5, 1, row(5, 0, 10)},
        {"wholly right of the screen", 700, 5, 800, 5, 0, {}},
        {"wholly left of the screen", -50, 5, -1, 9, 0, {}},
        {"wholly above", 10, -9, 30, -1, 0, {}},
        {"wholly in the status area", 10, 454, 30, 470, 0, {}},
        {"diagonal adx = ady is x-major", 0, 0, 3, 3, 1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"single point", 7, 8, 7, 8, 1, {{7, 8}}},
        {"right to left", 12, 3, 9, 3, 1, row(3, 9, 12)},
        {"vertical into the status area", 5, 450, 5, 470, 1, {{5, 450}, {5, 451}, {5, 452}, {5, 453}}},
        {"vertical from above", 6, -5, 6, 1, 1, {{6, 0}, {6, 1}}},
        {"clipped at the right edge", 636, 2, 700, 2, 1, row(2, 636, 639)},
        {"shallow line walks down late", 0, 0, 4, 1, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear(0xEE);
        EXPECT_EQ(drawline16(c.x1, c.y1, c.x2, c.y2, 9), c.result);
        EXPECT_EQ(drawn(), c.pixels);
    }
}

// The 2D area's height is set apart from the frame's: an area taller than the frame still ends at the
// frame's last row. The buffer here holds 48 rows while the frame says 40, so a row past the frame would
// show.
TEST_F(Draw2dTest, LinesStopAtTheFrameWhenTheAreaIsTallerThanIt) {
    open(64, 48, 60);
    ydim = 40;
    Pixels diagonal;
    for (int k = 0; k <= 9; k++)
        diagonal.insert({k, 30 + k});
    Pixels vertical;
    for (int y = 30; y < 40; y++)
        vertical.insert({5, y});
    const LineCase cases[] = {
        {"vertical past the frame", 5, 30, 5, 70, 1, vertical},
        {"vertical upward past the frame", 5, 70, 5, 30, 1, vertical},
        {"diagonal past the frame", 0, 30, 20, 50, 1, diagonal},
        {"wholly below the frame, inside the area", 5, 42, 9, 50, 0, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear(0xEE);
        EXPECT_EQ(drawline16(c.x1, c.y1, c.x2, c.y2, 9), c.result);
        EXPECT_EQ(drawn(), c.pixels);
    }
}

TEST_F(Draw2dTest, DashPatternRestartsAtTheClippedStart) {
    open(640, 480, 454);
    struct Case {
        int x1;
        Pixels pixels;
    } cases[] = {{0, row(5, 0, 20, 4)}, {-3, row(5, 0, 20, 4)}, {-1, row(5, 0, 20, 4)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        clear(0xEE);
        draw2d_linePattern = 0x11111111u;
        EXPECT_EQ(drawline16(c.x1, 5, 22, 5, 9), 1);
        EXPECT_EQ(drawn(), c.pixels);
    }
    // Vertical dashes count rows the same way.
    clear(0xEE);
    draw2d_linePattern = 0x3u;
    drawline16(4, 0, 4, 40, 9);
    Pixels expected = {{4, 0}, {4, 1}, {4, 32}, {4, 33}};
    EXPECT_EQ(drawn(), expected);
}

TEST_F(Draw2dTest, TranslucentLinesBlendThroughTableZero) {
    open(64, 48, 22);
    std::vector<uint8_t> table(65536);
    for (int p = 0; p < 256; p++)
        for (int c = 0; c < 256; c++)
            table[size_t(p) * 256 + c] = uint8_t((p * 7 + c * 3) & 255);
    palette_setBlendTable(0, table.data());
    struct Case {
        int colour, c;
    } cases[] = {{-1, 1}, {-40, 40}, {-255, 255}, {-300, 255}, {-70000, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        for (int x = 0; x < 64; x++)
            renderview_frame()[size_t(3) * 64 + x] = uint8_t(x * 4);
        EXPECT_EQ(drawline16(0, 3, 63, 3, c.colour), 1);
        for (int x = 0; x < 64; x++)
            EXPECT_EQ(at(x, 3), table[size_t(x * 4) * 256 + c.c]) << x;
    }
    // Colours above 255 are their low byte.
    clear(0);
    drawline16(0, 1, 10, 1, 256 + 17);
    EXPECT_EQ(at(5, 1), 17);
}

// The line clip: a segment wholly left or right of the columns draws nothing; otherwise it is cut at the
// left and right edges (x 0 and xdim - 1); what is then wholly above or below the rows draws nothing, the
// rest is cut at the top and bottom (y 0 and area - 1). Each cut moves the end's other coordinate along
// the segment's slope, the quotient truncated towards zero; an x so moved is held within the columns.
bool referenceClip(int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2, int xdimV, int area) {
    const int64_t dx = x2 - x1, dy = y2 - y1;
    int64_t *lx = &x1, *ly = &y1, *rx = &x2, *ry = &y2;
    if (x2 < x1) std::swap(lx, rx), std::swap(ly, ry);
    if (*lx >= xdimV || *rx < 0) return false;
    if (*lx < 0) *ly += dy ? (0 - *lx) * dy / dx : 0, *lx = 0;
    if (*rx >= xdimV) *ry += dy ? (xdimV - 1 - *rx) * dy / dx : 0, *rx = xdimV - 1;
    int64_t *tx = lx, *ty = ly, *bx = rx, *by = ry;
    if ((dx < 0) != (dy < 0)) std::swap(tx, bx), std::swap(ty, by);
    if (*ty >= area || *by < 0) return false;
    auto clampx = [&](int64_t v) { return std::min<int64_t>(std::max<int64_t>(v, 0), xdimV - 1); };
    if (*ty < 0) *tx = dx ? clampx(*tx + (0 - *ty) * dx / dy) : *tx, *ty = 0;
    if (*by >= area) *bx = dx ? clampx(*bx + (area - 1 - *by) * dx / dy) : *bx, *by = area - 1;
    return true;
}

TEST_F(Draw2dTest, RandomLinesMatchTheReferenceWalk) {
    const int W = 64, H = 48, AREA = 30;
    open(W, H, AREA);
    std::mt19937 rng(2025);
    std::vector<uint8_t> expected(size_t(W) * H);
    // 100,000 segments: mostly near the screen, some far outside it.
    for (int n = 0; n < 100000; n++) {
        const int span = n % 10 == 0 ? 200000 : 120;
        std::uniform_int_distribution<int> coord(-span, span + 64);
        int64_t x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        const int colour = 1 + n % 200;
        clear(0);
        std::fill(expected.begin(), expected.end(), 0);
        const int result = drawline16(int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2), colour);
        const bool inside = referenceClip(x1, y1, x2, y2, W, AREA);
        ASSERT_EQ(result, inside ? 1 : 0) << n;
        if (inside) {
            const int64_t adx = std::llabs(x2 - x1), ady = std::llabs(y2 - y1);
            const bool xMajor = adx >= ady;
            int64_t sx = x1, sy = y1, ex = x2, ey = y2;
            if (xMajor ? x2 < x1 : y2 < y1) std::swap(sx, ex), std::swap(sy, ey);
            const int64_t major = std::max(adx, ady), minor = std::min(adx, ady);
            for (int64_t i = 0; i <= major; i++) {
                const int64_t off = i * (minor + 1) / (major + 1);
                const int64_t px = xMajor ? sx + i : sx + (ex < sx ? -off : off);
                const int64_t py = xMajor ? sy + (ey < sy ? -off : off) : sy + i;
                ASSERT_TRUE(px >= 0 && px < W && py >= 0 && py < AREA) << n;
                expected[size_t(py) * W + px] = uint8_t(colour);
            }
        }
        ASSERT_EQ(0, std::memcmp(expected.data(), renderview_frame(), expected.size()))
            << "segment " << n << " (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";
    }
}

TEST_F(Draw2dTest, PolylineDrawsSolidAndRestoresThePattern) {
    open(64, 48, 22);
    const int32_t xs[] = {2, 6, 6, 2, 2}, ys[] = {2, 2, 5, 5, 2};
    draw2d_linePattern = 0x1u;
    draw2d_polyline(xs, ys, 5, 9);
    EXPECT_EQ(draw2d_linePattern, 0x1u);
    Pixels expected;
    for (int x = 2; x <= 6; x++)
        expected.insert({x, 2}), expected.insert({x, 5});
    for (int y = 2; y <= 5; y++)
        expected.insert({2, y}), expected.insert({6, y});
    EXPECT_EQ(drawn(), expected);
}

TEST_F(Draw2dTest, PlotPixelStaysInsideTheFrame) {
    open(64, 48, 22);
    const struct {
        int x, y;
        bool drawn;
    } cases[] = {{0, 0, true},   {63, 47, true}, {10, 40, true},
                 {0, -1, false}, {5, 48, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        clear(0xEE);
        draw2d_plotPixel(c.x, c.y, 3);
        EXPECT_EQ(drawn().size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
    }
    // Beyond the last column of the last row lies outside the frame's bytes.
    clear(0xEE);
    draw2d_plotPixel(64, 47, 3);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(Draw2dTest, CirclesStayInTheAreaAndKeepTheirShape) {
    open(128, 96, 70);
    drawcircle16(60, 35, -20, 16384, 5);
    const Pixels negative = drawn();
    clear(0xEE);
    drawcircle16(60, 35, 20, 16384, 5);
    const Pixels positive = drawn();
    EXPECT_EQ(negative, positive);
    EXPECT_TRUE(positive.count({80, 35}) && positive.count({40, 35}) && positive.count({60, 15}) &&
                positive.count({60, 55}));
    for (const auto& [x, y] : positive) {
        const double d = std::hypot(x - 60.0, y - 35.0);
        EXPECT_NEAR(d, 20.0, 1.0) << x << "," << y;
    }
    // Clipped at the area's bottom and the screen's right edge.
    clear(0xEE);
    drawcircle16(120, 65, 30, 16384, 5);
    for (const auto& [x, y] : drawn())
        EXPECT_TRUE(x < 128 && y < 70);
    // Squeezed: a 32-gon half as tall as wide.
    clear(0xEE);
    drawcircle16(60, 35, 40, 8192, 5 + 256);
    int minX = 999, maxX = -1, minY = 999, maxY = -1;
    for (const auto& [x, y] : drawn()) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
        maxY = std::max(maxY, y);
        EXPECT_EQ(at(x, y), 5);
    }
    EXPECT_EQ(maxX - minX, 80);
    EXPECT_EQ(maxY - minY, 40);
    // Wholly outside: nothing.
    clear(0xEE);
    drawcircle16(-40, 10, 20, 16384, 5);
    drawcircle16(10, 100, 20, 16384, 5);
    EXPECT_TRUE(drawn().empty());
}

// The raster circle's walk, every step of it, each point kept when it lies in the area: the reference
// for circles the drawing clips.
Pixels referenceCircle(int64_t x, int64_t y, int32_t radius, uint32_t pattern, int64_t columns,
                       int64_t rows) {
    Pixels set;
    auto put = [&](int64_t px, int64_t py) {
        if (px >= 0 && px < columns && py >= 0 && py < rows) set.insert({int(px), int(py)});
    };
    const int64_t r = std::llabs(int64_t(radius));
    if (pattern & 1u) {
        put(x + r, y), put(x - r, y), put(x, y + r), put(x, y - r);
    }
    int64_t X = r, Y = 0, d = 1 - r, e = 5 - 2 * r, g = 2;
    do {
        if (d >= 0) {
            X--;
            d += e;
            e += 4;
        } else {
            d += g;
            e += 2;
        }
        g += 2;
        Y++;
        if (pattern & (1u << (Y & 31))) {
            for (const int64_t sx : {-1, 1})
                for (const int64_t sy : {-1, 1}) {
                    put(x + sx * X, y + sy * Y);
                    put(x + sx * Y, y + sy * X);
                }
        }
    } while (Y < X);
    return set;
}

// A squeezed circle is the 32-gon through (x + (r sin a) >> 14, y + (((r cos a) >> 14) * e) >> 14) for a =
// 0, 64, ..., 1984, each side walked here as drawline16 walks a line (step i of the major axis lies
// floor(i * (minor + 1) / (major + 1)) off it, counted from the end with the smaller major coordinate);
// the picture matches pixel for pixel, for a squeeze in each direction and a negative radius.
TEST_F(Draw2dTest, SqueezedCircleIsItsPolygonPixelByPixel) {
    open(128, 96, 70);
    const struct {
        int32_t x, y, radius, eccentricity;
    } cases[] = {{61, 33, 37, 12000}, {58, 36, 23, 20000}, {64, 30, -29, 9000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " squeezed " << c.eccentricity);
        clear(0xEE);
        drawcircle16(c.x, c.y, c.radius, c.eccentricity, 5 + 512);
        int64_t px[32], py[32];
        for (int k = 0; k < 32; k++) {
            px[k] = c.x + ((int64_t(c.radius) * sineTable[(k * 64) & 2047]) >> 14);
            py[k] = c.y +
                    ((((int64_t(c.radius) * sineTable[(k * 64 + 512) & 2047]) >> 14) * c.eccentricity) >> 14);
        }
        Pixels expected;
        for (int k = 0; k < 32; k++) {
            int64_t sx = px[k], sy = py[k], ex = px[(k + 1) & 31], ey = py[(k + 1) & 31];
            const int64_t adx = std::llabs(ex - sx), ady = std::llabs(ey - sy);
            const bool xMajor = adx >= ady;
            if (xMajor ? ex < sx : ey < sy) std::swap(sx, ex), std::swap(sy, ey);
            const int64_t major = std::max(adx, ady), minor = std::min(adx, ady);
            for (int64_t i = 0; i <= major; i++) {
                const int64_t off = i * (minor + 1) / (major + 1);
                expected.insert({int(xMajor ? sx + i : sx + (ex < sx ? -off : off)),
                                 int(xMajor ? sy + (ey < sy ? -off : off) : sy + i)});
            }
        }
        EXPECT_EQ(drawn(), expected);
    }
}

TEST_F(Draw2dTest, ACircleCrossingTheAreaDrawsThePixelsOfTheWholeWalk) {
    open(64, 48, 40);
    struct Case {
        int32_t x, y, radius;
        uint32_t pattern;
    };
    std::vector<Case> cases = {
        {30, 20, 15, ~0u},                  // inside the area
        {-700, -700, 1000, ~0u},            // through the top left corner
        {-5000, 20, 5030, ~0u},             // the left side of a wide circle
        {30, 3030, 3010, ~0u},              // its top, from below the screen
        {-14132, -14132, 20000, ~0u},       // the diagonal, where the walk ends
        {14190, 14170, -20000, ~0u},        // the same from the other side, radius negative
        {-3000, -3000, 4257, 0x0F0F0F0Fu},  // dashed: the pattern follows the step, not the run
        {70, 50, 300000, 0x00FF00FFu},      // the area inside a large dashed circle: nothing
        {-212100, -212100, 300000, ~0u},    // a large circle's diagonal
        {-300000 + 10, 500, 300000, 0xF0u}, // and its left side, dashed
    };
    // Small circles around and across every edge and corner.
    for (int32_t r = 0; r <= 240; r++) {
        const int32_t c = int32_t(r / std::sqrt(2.0));
        for (const auto& [x, y] :
             {std::pair{-r + 3, 20}, std::pair{20, -r + 2}, std::pair{-c + 4, -c + 4},
              std::pair{64 + c - 5, 40 + c - 3}, std::pair{64 + r - 2, 10}, std::pair{30, 40 + r - 4}})
            cases.push_back({x, y, r, ~0u});
    }
    // Circles centred off the screen on every side, x and y unequal, whose arcs cross it.
    for (const int32_t x : {-90, -30, 30, 100, 160})
        for (const int32_t y : {-80, -20, 20, 70, 130})
            for (const int32_t r : {50, 90, 130, 170})
                cases.push_back({x, y, r, ~0u});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " radius " << c.radius);
        clear(0xEE);
        draw2d_linePattern = c.pattern;
        drawcircle16(c.x, c.y, c.radius, 16384, 5);
        ASSERT_EQ(drawn(), referenceCircle(c.x, c.y, c.radius, c.pattern, 64, 40));
    }
}

// The walk only visits the steps that can reach the area: a circle of any radius costs at most a few
// steps per row and column of the area, and still draws its arc through it.
TEST_F(Draw2dTest, AHugeCircleCostsNoMoreThanTheArea) {
    open(64, 48, 40);
    const int64_t limit = 2 * (64 + 40);
    struct Case {
        int32_t x, y, radius;
    };
    const int32_t big = 2147483647, offset = 1518500249; // big / sqrt(2), rounded down
    const Case cases[] = {
        {30, -big + 20, big},              // its bottom
        {-offset + 30, -offset + 20, big}, // its diagonal
        {-big + 40, 10, big},              // its right side
        {30, 20, big},                     // the area inside it
        {30, 20, -2147483647 - 1},         // the largest magnitude
        {-300000, 500000, 524288},         // map-range values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " radius " << c.radius);
        clear(0xEE);
        drawcircle16(c.x, c.y, c.radius, 16384, 5);
        EXPECT_LE(int64_t(draw2d_circleSteps), limit);
        // Every pixel drawn lies on the circle: within one unit of the radius from the centre.
        const __int128 r = std::llabs(int64_t(c.radius));
        for (const auto& [px, py] : drawn()) {
            const __int128 dx = px - int64_t(c.x), dy = py - int64_t(c.y);
            const __int128 squared = dx * dx + dy * dy;
            EXPECT_TRUE(squared >= (r - 1) * (r - 1) && squared <= (r + 1) * (r + 1)) << px << "," << py;
        }
    }
    // The first three cross the area.
    for (int k = 0; k < 3; k++) {
        clear(0xEE);
        drawcircle16(cases[k].x, cases[k].y, cases[k].radius, 16384, 5);
        EXPECT_GT(drawn().size(), 20u) << k;
    }
    // A circle inside the area walks its whole octant: about r / sqrt(2) steps.
    drawcircle16(30, 20, 15, 16384, 5);
    EXPECT_EQ(draw2d_circleSteps, 11u);
}

TEST_F(Draw2dTest, ClearKeepsTheStatusArea) {
    open(64, 48, 22);
    const struct { int area, clearedRows; } cases[] = {{22, 22}, {48, 48}, {10, 22}};
    for (const auto& c : cases) {
        clear(0xEE);
        ydim2d = c.area;
        draw2d_clear();
        for (int y = 0; y < 48; y++)
            EXPECT_EQ(at(7, y), y < c.clearedRows ? 0 : 0xEE) << c.area << " " << y;
    }
}

TEST_F(Draw2dTest, SideViewOperations) {
    int32_t sx = -1, sy = -1;
    draw2d_projectPoint(&sx, &sy, 100, -50, 8192);
    EXPECT_EQ(sx, 50);
    EXPECT_EQ(sy, -25);
    EXPECT_EQ(draw2d_sideScale(77), 77);

    // A quarter-turn view at full tilt: x becomes y.
    sideView = 1;
    sideViewAngle = 512;
    sideViewElevation = 512;
    draw2d_setupSideView();
    EXPECT_EQ(sideViewSin, 16384);
    EXPECT_EQ(sideViewCos, 0);
    draw2d_projectPoint(&sx, &sy, 100, 0, 16384);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 100);
    EXPECT_EQ(draw2d_sideHeightToScreen(1000, 16384), 0);

    // A tilt of 45 degrees.
    sideViewAngle = 0;
    sideViewElevation = 256;
    draw2d_setupSideView();
    EXPECT_EQ(draw2d_sideScale(16384), sineTable[256]);
    int32_t dx = 5, dy = 5;
    EXPECT_EQ(draw2d_sideScreenToMap(&dx, &dy, 1600), 0);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 100); // 45 degrees: cosine = sine, so 1600 / 16

    // Off the axes: the view turned by 300 and tilted by 200, against the rotation and the tilt in floating
    // point. A point turns by the angle and its row part shrinks by sin(elevation); a screen height h
    // goes back into the map as h * cos / sin / 16 units along (sin a, cos a); the depth of a map point is
    // -512 cos(elevation) (x sin a + y cos a) + 512 sin(elevation) z / 16, larger for what lies further.
    const double pi = std::acos(-1.0);
    for (const auto& [angle, elevation] : {std::pair{300, 200}, {1400, 450}, {1900, 90}}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle << " elevation " << elevation);
        sideViewAngle = int16_t(angle);
        sideViewElevation = elevation;
        draw2d_setupSideView();
        const double a = angle * 2 * pi / 2048, e = elevation * 2 * pi / 2048;
        draw2d_projectPoint(&sx, &sy, 3000, -1700, 8192);
        EXPECT_NEAR(sx, (3000 * std::cos(a) + 1700 * std::sin(a)) / 2, 1.5);
        EXPECT_NEAR(sy, (3000 * std::sin(a) - 1700 * std::cos(a)) / 2 * std::sin(e), 1.5);
        EXPECT_NEAR(draw2d_sideHeightToScreen(-9000, 12000), -9000 * 12000 * std::cos(e) / 262144, 1.0);
        EXPECT_EQ(draw2d_sideScreenToMap(&dx, &dy, 1600), 0);
        const double back = 1600 * std::cos(e) / std::sin(e) / 16;
        EXPECT_NEAR(dx, back * std::sin(a), 1.5);
        EXPECT_NEAR(dy, back * std::cos(a), 1.5);
        EXPECT_NEAR(sideViewDepth[0], -512 * std::sin(a) * std::cos(e), 2.0);
        EXPECT_NEAR(sideViewDepth[1], -512 * std::cos(a) * std::cos(e), 2.0);
        EXPECT_NEAR(sideViewDepth[2], 512 * std::sin(e), 1.0);
    }

    // No tilt: no conversion, outputs untouched.
    sideViewElevation = 0;
    draw2d_setupSideView();
    dx = 11;
    dy = 12;
    EXPECT_EQ(draw2d_sideScreenToMap(&dx, &dy, 500), 1);
    EXPECT_EQ(dx, 11);
    EXPECT_EQ(dy, 12);
}

} // namespace

namespace {

class Line256Test : public Draw2dTest {
protected:
    void window(int x1, int y1, int x2, int y2) {
        renderview_setWindow(x1, y1, x2, y2);
        viewWindowX1Q12 = x1 << 12;
        viewWindowY1Q12 = y1 << 12;
        viewWindowX2Q12 = (x2 + 1) << 12;
        viewWindowY2Q12 = (y2 + 1) << 12;
    }
};

TEST_F(Line256Test, SubPixelLinesKeepToTheWindowAndItsRows) {
    open(64, 48, 22);
    window(0, 0, 63, 47);
    drawline256(0, 0, 4095, 0, 9);
    EXPECT_EQ(drawn(), (Pixels{{0, 0}}));
    clear(0xEE);
    viewClipTop[0] = 1;
    drawline256(0, 0, 4095, 0, 9);
    EXPECT_TRUE(drawn().empty());
    viewClipTop[0] = 0;
    // The column's bottom row is the first row not drawn: a vertical line down column 10 stops there.
    viewClipBottom[10] = 20;
    drawline256((10 << 12) + 2048, 5 << 12, (10 << 12) + 2048, 30 << 12, 9);
    Pixels column = drawn();
    ASSERT_FALSE(column.empty());
    for (const auto& [x, y] : column) {
        EXPECT_EQ(x, 10);
        EXPECT_LT(y, 20);
    }
    EXPECT_EQ(column.size(), 15u); // rows 5..19
    clear(0xEE);
    viewClipBottom[10] = 48;
    // A single point and a zero-length line draw nothing.
    drawline256(5 << 12, 5 << 12, 5 << 12, 5 << 12, 9);
    drawline256(5 << 12, 5 << 12, 5 << 12, 5 << 12 | 100, 9);
    EXPECT_TRUE(drawn().empty());

    // Random lines in a smaller window: every pixel inside the window and within a pixel of the line.
    window(8, 6, 50, 40);
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> coord(-40 << 12, 100 << 12);
    for (int n = 0; n < 3000; n++) {
        clear(0xEE);
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        drawline256(x1, y1, x2, y2, 9);
        const double ax = x1 / 4096.0, ay = y1 / 4096.0, bx = x2 / 4096.0, by = y2 / 4096.0;
        const double len = std::hypot(bx - ax, by - ay);
        for (const auto& [x, y] : drawn()) {
            ASSERT_TRUE(x >= 8 && x <= 50 && y >= 6 && y <= 40) << n;
            const double px = x + 0.5, py = y + 0.5;
            const double dist = std::fabs((bx - ax) * (ay - py) - (ax - px) * (by - ay)) / len;
            ASSERT_LT(dist, 1.5) << n << " pixel " << x << "," << y;
            // Each column of a flat line (row of a steep one) shows the pixel the line crosses at its
            // centre, where that is not within a 50th of a pixel of a pixel edge.
            const bool xMajor = std::fabs(bx - ax) >= std::fabs(by - ay);
            const double along =
                xMajor ? ay + (px - ax) * (by - ay) / (bx - ax) : ax + (py - ay) * (bx - ax) / (by - ay);
            const double fraction = along - std::floor(along);
            if (fraction > 0.02 && fraction < 0.98) {
                ASSERT_EQ(xMajor ? y : x, int(std::floor(along))) << n << " pixel " << x << "," << y;
            }
        }
    }
}

} // namespace

namespace {

std::vector<uint32_t> disabledCapabilities;

TEST_F(Draw2dTest, GlViewOnlyInTheGlRenderModes) {
    disabledCapabilities.clear();
    glCalls.disableCapability = [](uint32_t capability) { disabledCapabilities.push_back(capability); };
    currentRendmode = 0;
    draw2d_setGlView();
    EXPECT_EQ(glProjection2dSet, 0);
    EXPECT_TRUE(disabledCapabilities.empty());
    // Without a GL context the GL calls themselves do nothing; the state changes are what is checked.
    currentRendmode = 3;
    draw2d_setGlView();
    currentRendmode = 0;
    EXPECT_EQ(glProjection2dSet, 1);
    EXPECT_EQ(disabledCapabilities, (std::vector<uint32_t>{0x0B71u, 0x0BE2u})); // depth test, blend
}

} // namespace
