// The polygon clip and fill: hand-worked clip cases; the fill's hand-worked cases (polygons sharing an
// edge, rows on pixel boundaries, an empty polygon, spans past the right edge, non-power-of-two tiles,
// translucency with and without a blend table, too many points, a point on the left edge); and random
// polygons (with holes) whose filled pixels must equal a point-in-polygon test written here.
//
// The reference test: pixel (c, r) is inside when the point (c * 4096 + 4096 - e, r * 4096 + 4095) is,
// e infinitesimal (just left of the pixel's right edge, on its last sub-pixel row), by crossing count:
// an edge from (xa, ya) to (xb, yb) crosses the point's row when min(ya, yb) <= y < max(ya, yb), and lies
// left of the point when its exact x there is below c * 4096 + 4096 (compared by cross-multiplying, no
// division). That is the fill's sampling rule: shared edges belong to exactly one side.

#include "engine/draw2d/polyfill.h"

#include "engine/view3d/classic_floorsprite.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tools/render/render_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint8_t BACKGROUND = 0xEE;

struct Pt {
    int32_t x, y;
};
using Loop = std::vector<Pt>;
using Polygon = std::vector<Loop>;

// Point-in-polygon at the sample point of pixel (c, r) (see the file comment).
bool insideReference(const Polygon& polygon, int c, int r) {
    const int64_t sy = int64_t(r) * 4096 + 4095, sx = int64_t(c) * 4096 + 4096;
    int crossings = 0;
    for (const Loop& loop : polygon)
        for (size_t i = 0; i < loop.size(); i++) {
            const Pt a = loop[i], b = loop[(i + 1) % loop.size()];
            if (a.y == b.y) continue;
            const Pt lo = a.y < b.y ? a : b, hi = a.y < b.y ? b : a;
            if (!(lo.y <= sy && sy < hi.y)) continue;
            // x(sy) < sx  <=>  lo.x * dy + (sy - lo.y) * dx < sx * dy, dy > 0.
            const __int128 dy = hi.y - lo.y, dx = int64_t(hi.x) - lo.x;
            if (__int128(lo.x) * dy + __int128(sy - lo.y) * dx < __int128(sx) * dy) crossings++;
        }
    return crossings & 1;
}

class PolyFillTest : public OstravelTest {
protected:
    uint8_t identity[256 * 2]{};
    uint8_t texture[64 * 64]{};
    uint8_t blend[65536]{};

    void SetUp() override {
        OstravelTest::SetUp();
        renderview_initEngine();
        open(160, 120);
        for (int i = 0; i < 256; i++)
            identity[i] = identity[256 + i] = uint8_t(i);
        std::memset(texture, 7, sizeof texture);
        for (int d = 0; d < 256; d++)
            for (int s = 0; s < 256; s++)
                blend[d * 256 + s] = uint8_t(d == BACKGROUND ? 100 + (s & 15) : 200 + (s & 15));
        setOpaque();
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void open(int w, int h) {
        ASSERT_EQ(renderview_openFrame(w, h), 0);
        clear();
    }
    void clear() {
        std::memset(renderview_frame(), BACKGROUND, size_t(renderview_width()) * renderview_height());
    }
    uint8_t at(int x, int y) { return renderview_frame()[size_t(y) * renderview_width() + x]; }

    // Opaque power-of-two span of a solid 16 x 16 tile: every filled pixel becomes 7.
    void setOpaque() {
        fillPolygonMode = 0;
        loopTexture = texture;
        loopTexXBits = 4;
        loopTexY = 4;
        loopSpanShadeBase = identity;
        drawShade = 0;
        flatMapping();
    }
    // Masked span over a tile of width x height (power of two or not).
    void setMasked(int width, int height) {
        fillPolygonMode = 1;
        planePixels = texture;
        loopArgC = reinterpret_cast<intptr_t>(identity);
        floorTexWidth = width;
        floorTexHeight = height;
        loopTexXBits = 4;
        loopTexY = 4;
        floorTexPow2 = ((width & (width - 1)) == 0 && (height & (height - 1)) == 0) ? 1 : 0;
        flatMapping();
    }
    void flatMapping() {
        viewPosX = viewPosY = 0;
        planeStepU = planeStepV = 0;
        loopArgA = loopArgB = 1 << 20;
    }
    // Puts the polygon in list A; returns its point count.
    int32_t load(const Polygon& polygon) {
        int32_t n = 0;
        for (const Loop& loop : polygon) {
            const int32_t first = n;
            for (const Pt& p : loop) {
                scanViewX1[n] = p.x;
                scanViewY1[n] = p.y;
                scanX1[n] = n + 1;
                n++;
            }
            scanX1[n - 1] = first;
        }
        return n;
    }
    void fill(const Polygon& polygon) { fillpolygon(load(polygon)); }
    int countDrawn() {
        int count = 0;
        for (int y = 0; y < renderview_height(); y++)
            for (int x = 0; x < renderview_width(); x++)
                count += at(x, y) != BACKGROUND;
        return count;
    }
    // The loops of list A after a clip, each as its points in link order starting at its lowest index.
    std::vector<Loop> loopsOfListA(int32_t n) {
        std::vector<Loop> loops;
        std::vector<bool> seen(size_t(n), false);
        for (int32_t i = 0; i < n; i++) {
            if (seen[size_t(i)]) continue;
            Loop loop;
            for (int32_t z = i; !seen[size_t(z)]; z = scanX1[z]) {
                seen[size_t(z)] = true;
                loop.push_back({scanViewX1[z], scanViewY1[z]});
            }
            loops.push_back(loop);
        }
        return loops;
    }
};

// A star-shaped loop around (cx, cy): `count` points at increasing angles (clockwise on the screen),
// spaced evenly with a jitter of up to 0.4 of the spacing, radii in [rmin, rmax]; reversed for a hole.
// With 6 or more points every edge keeps at least 0.58 * rmin from the centre.
Loop starLoop(std::mt19937& rng, double cx, double cy, double rmin, double rmax, int count, bool hole) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double spacing = 2 * M_PI / count, start = unit(rng) * spacing;
    Loop loop;
    for (int i = 0; i < count; i++) {
        const double a = start + spacing * (i + 0.4 * (unit(rng) - 0.5) * 2);
        const double r = rmin + (rmax - rmin) * unit(rng);
        loop.push_back(
            {int32_t(std::lround(cx + r * std::cos(a))), int32_t(std::lround(cy + r * std::sin(a)))});
    }
    if (hole) std::reverse(loop.begin(), loop.end());
    return loop;
}

TEST_F(PolyFillTest, RandomPolygonsWithHolesMatchThePointInPolygonTest) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    for (int trial = 0; trial < 10000; trial++) {
        const double radius = 4096.0 * (1 + pick(rng) % 40);
        const double cx = radius + 1 + pick(rng) % int(160 * 4096 - 2 * radius - 2);
        const double cy = radius + 1 + pick(rng) % int(120 * 4096 - 2 * radius - 2);
        Polygon polygon;
        const bool withHole = trial % 3 != 0;
        polygon.push_back(starLoop(rng, cx, cy, withHole ? radius * 0.6 : radius * 0.1, radius,
                                   (withHole ? 6 : 3) + pick(rng) % 14, false));
        if (withHole)
            polygon.push_back(starLoop(rng, cx, cy, radius * 0.05, radius * 0.33, 3 + pick(rng) % 8, true));
        clear();
        switch (trial % 3) {
        case 0:
            setOpaque();
            break;
        case 1:
            setMasked(16, 16);
            break;
        default:
            setMasked(48, 40);
            break;
        }
        fill(polygon);
        // Outside the outer loop's bounding box (one pixel wider) nothing may be drawn; inside it every
        // pixel is checked.
        int x0 = 160, x1 = 0, y0 = 120, y1 = 0;
        for (const Pt& p : polygon[0]) {
            x0 = std::min(x0, p.x / 4096 - 1);
            x1 = std::max(x1, p.x / 4096 + 1);
            y0 = std::min(y0, p.y / 4096 - 1);
            y1 = std::max(y1, p.y / 4096 + 1);
        }
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 159), y1 = std::min(y1, 119);
        int mismatches = 0, inBox = 0;
        for (int y = y0; y <= y1 && mismatches == 0; y++)
            for (int x = x0; x <= x1; x++) {
                inBox += at(x, y) != BACKGROUND;
                const bool drawn = at(x, y) != BACKGROUND;
                if (drawn != insideReference(polygon, x, y)) {
                    std::string dump;
                    for (const Loop& loop : polygon) {
                        for (const Pt& p : loop)
                            dump += "(" + std::to_string(p.x / 4096.0) + "," + std::to_string(p.y / 4096.0) +
                                    ") ";
                        dump += "| ";
                    }
                    ADD_FAILURE() << "trial " << trial << " pixel " << x << "," << y << " drawn " << drawn
                                  << ": " << dump;
                    mismatches++;
                    break;
                }
            }
        if (mismatches) break;
        ASSERT_EQ(countDrawn(), inBox) << "trial " << trial << ": pixels drawn outside the polygon's box";
    }
}

TEST_F(PolyFillTest, PolygonsSharingAnEdgeNeitherOverlapNorLeaveAGap) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<uint8_t> first(160 * 120);
    for (int trial = 0; trial < 2000; trial++) {
        // A convex polygon (points on an ellipse) cut along a chord into two.
        const int count = 4 + trial % 9;
        std::vector<double> angles;
        for (int i = 0; i < count; i++)
            angles.push_back(unit(rng) * 2 * M_PI);
        std::sort(angles.begin(), angles.end());
        const double cx = (40 + 80 * unit(rng)) * 4096, cy = (30 + 60 * unit(rng)) * 4096;
        const double rx = (5 + 30 * unit(rng)) * 4096, ry = (5 + 25 * unit(rng)) * 4096;
        Loop all;
        for (double a : angles)
            all.push_back({int32_t(cx + rx * std::cos(a)), int32_t(cy + ry * std::sin(a))});
        const int i = trial % count, j = (i + 2 + trial % (count - 2)) % count;
        Loop one, two;
        for (int k = i;; k = (k + 1) % count) {
            one.push_back(all[size_t(k)]);
            if (k == j) break;
        }
        for (int k = j;; k = (k + 1) % count) {
            two.push_back(all[size_t(k)]);
            if (k == i) break;
        }
        clear();
        fill({one});
        std::memcpy(first.data(), renderview_frame(), first.size());
        clear();
        fill({two});
        // The whole polygon lies within the ellipse's box; outside it both frames must be untouched.
        const int x0 = int((cx - rx) / 4096) - 1, x1 = int((cx + rx) / 4096) + 1;
        const int y0 = int((cy - ry) / 4096) - 1, y1 = int((cy + ry) / 4096) + 1;
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 160; x++) {
                const bool a = first[size_t(y) * 160 + x] != BACKGROUND, b = at(x, y) != BACKGROUND;
                ASSERT_FALSE(a && b) << "overlap at " << x << "," << y << " trial " << trial;
                const bool inBox = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                ASSERT_EQ(a || b, inBox && insideReference({all}, x, y))
                    << "gap at " << x << "," << y << " trial " << trial;
            }
    }
}

TEST_F(PolyFillTest, TriangleOnRowBoundariesCoversTopRowUpToNotIncludingBottom) {
    fill({{{10 * 4096, 10 * 4096}, {60 * 4096, 40 * 4096}, {10 * 4096, 40 * 4096}}});
    int firstRow = -1, lastRow = -1;
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++)
            if (at(x, y) != BACKGROUND) {
                if (firstRow < 0) firstRow = y;
                lastRow = y;
            }
    EXPECT_EQ(firstRow, 10);
    EXPECT_EQ(lastRow, 39);
}

TEST_F(PolyFillTest, NextEntryOutsideThePolygonReadsAsZero) {
    // A square whose last link points at 9: read as 0, the loop closes at the first point.
    const int32_t n = load(
        {{{10 * 4096, 10 * 4096}, {20 * 4096, 10 * 4096}, {20 * 4096, 20 * 4096}, {10 * 4096, 20 * 4096}}});
    scanX1[3] = 9;
    fillpolygon(n);
    EXPECT_EQ(countDrawn(), 100);
    EXPECT_EQ(at(10, 10), 7);
    EXPECT_EQ(at(19, 19), 7);
}

TEST_F(PolyFillTest, EmptyPolygonDrawsNothing) {
    fillpolygon(0);
    EXPECT_EQ(countDrawn(), 0);
}

TEST_F(PolyFillTest, SpanReachingPastTheRightEdgeIsSkippedWhole) {
    // Rows 10..19 end one column past the screen (R - 1 = 160); rows 20..29 end on the last column.
    fill({{{150 * 4096, 10 * 4096},
           {161 * 4096, 10 * 4096},
           {161 * 4096, 20 * 4096},
           {160 * 4096, 20 * 4096},
           {160 * 4096, 30 * 4096},
           {150 * 4096, 30 * 4096}}});
    EXPECT_EQ(at(155, 15), BACKGROUND);
    EXPECT_EQ(at(150, 25), 7);
    EXPECT_EQ(at(159, 25), 7);
}

TEST_F(PolyFillTest, NonPowerOfTwoSpansCoverAsManyPixelsAsPowerOfTwoOnes) {
    const Polygon square{
        {{10 * 4096, 10 * 4096}, {30 * 4096, 10 * 4096}, {30 * 4096, 20 * 4096}, {10 * 4096, 20 * 4096}}};
    setMasked(64, 64);
    fill(square);
    const int pow2 = countDrawn();
    clear();
    setMasked(48, 64);
    fill(square);
    EXPECT_EQ(pow2, 200);
    EXPECT_EQ(countDrawn(), pow2);
    EXPECT_EQ(at(29, 15), 7);
}

TEST_F(PolyFillTest, TranslucentOperandOrderFollowsBlendReverseForEveryTileSize) {
    const Polygon square{
        {{10 * 4096, 10 * 4096}, {20 * 4096, 10 * 4096}, {20 * 4096, 20 * 4096}, {10 * 4096, 20 * 4096}}};
    loopBlendTable = blend;
    for (int width : {16, 48})
        for (int reverse : {0, 1}) {
            clear();
            setMasked(width, 16);
            fillPolygonMode = 2;
            loopBlendReverse = uint8_t(reverse);
            drawOrientation = reverse ? 0 : 0x200; // the opposite of the wanted order: must not count
            fill(square);
            // forward reads blend[frame * 256 + colour] = 100 + 7; reversed blend[7 * 256 + frame] = 200 + 14
            EXPECT_EQ(at(15, 15), reverse ? 200 + (BACKGROUND & 15) : 107) << width << " " << reverse;
            EXPECT_EQ(countDrawn(), 100) << width << " " << reverse;
        }
}

TEST_F(PolyFillTest, TranslucentWithoutABlendTableIsDrawnMasked) {
    setMasked(16, 16);
    fillPolygonMode = 2;
    loopBlendTable = nullptr;
    fill({{{10 * 4096, 10 * 4096}, {20 * 4096, 10 * 4096}, {20 * 4096, 20 * 4096}, {10 * 4096, 20 * 4096}}});
    EXPECT_EQ(at(15, 15), 7);
    EXPECT_EQ(countDrawn(), 100);
}

TEST_F(PolyFillTest, TooManyPointsAreSkippedWithOneLogLine) {
    LogCapture log;
    // A count one past what the lists hold: the lists themselves are filled with a thin sawtooth up to
    // their end (nothing can be written past it), and the count alone must be refused.
    const int32_t n = POLY_CAPACITY + 1;
    for (int32_t i = 0; i < POLY_CAPACITY; i++) {
        scanViewX1[i] = 10 * 4096 + i * 16;
        scanViewY1[i] = (i & 1) ? 30 * 4096 : 20 * 4096;
        scanX1[i] = (i + 1) % POLY_CAPACITY;
    }
    fillpolygon(n);
    EXPECT_EQ(countDrawn(), 0);
    EXPECT_EQ(log.count(LOG_WARNING), 1);
    log.clear();
    EXPECT_EQ(clipPolygonToWindow(n, 8), 0);
    EXPECT_EQ(log.count(LOG_WARNING), 1);
}

TEST_F(PolyFillTest, ClipThatWouldOverflowTheListsGivesNothing) {
    LogCapture log;
    // A comb of POLY_CAPACITY - 2 points whose every tooth crosses the left edge: the cut adds a point per
    // crossing, which no longer fits.
    const int32_t n = POLY_CAPACITY - 2;
    for (int32_t i = 0; i < n; i++) {
        scanViewX1[i] = (i & 1) ? -4096 : 4096 * 5;
        scanViewY1[i] = 4096 * 10 + i * 8;
        scanX1[i] = (i + 1) % n;
    }
    EXPECT_EQ(clipPolygonToWindow(n, 8), 0);
    EXPECT_EQ(log.count(LOG_WARNING), 1);
}

TEST_F(PolyFillTest, ClipMaskBytes) {
    renderview_setWindow(10, 20, 99, 79);
    EXPECT_EQ(polygonPointMask(50 * 4096, 50 * 4096), 0xF0);
    EXPECT_EQ(polygonPointMask(10 * 4096, 20 * 4096), 0xF0);
    EXPECT_EQ(polygonPointMask(10 * 4096 - 1, 50 * 4096), 0x78); // left: 8 | (0xF0 ^ 0x80)
    EXPECT_EQ(polygonPointMask(99 * 4096 + 4096, 50 * 4096), 0xB4);
    EXPECT_EQ(polygonPointMask(50 * 4096, 20 * 4096 - 1), 0xD2);
    EXPECT_EQ(polygonPointMask(50 * 4096, 80 * 4096), 0xE1);
    EXPECT_EQ(polygonPointMask(0, 0), 0x5A);
}

TEST_F(PolyFillTest, SquareStraddlingTheLeftEdgeIsCutSquareCornered) {
    renderview_setWindow(10, 0, 159, 119);
    load({{{5 * 4096, 20 * 4096}, {30 * 4096, 20 * 4096}, {30 * 4096, 40 * 4096}, {5 * 4096, 40 * 4096}}});
    const int32_t n = clipPolygonToWindow(4, 8);
    ASSERT_EQ(n, 4);
    const std::vector<Loop> loops = loopsOfListA(n);
    ASSERT_EQ(loops.size(), 1u);
    int onEdge = 0;
    for (const Pt& p : loops[0]) {
        EXPECT_GE(p.x, 10 * 4096);
        onEdge += p.x == 10 * 4096;
    }
    EXPECT_EQ(onEdge, 2);
}

TEST_F(PolyFillTest, PointOnTheLeftEdgeCountsAsOutside) {
    renderview_setWindow(10, 0, 159, 119);
    // A triangle with one corner exactly on the edge: the corner is not copied, but the edges reaching it
    // from inside and leaving it back inside both yield it.
    load({{{10 * 4096, 30 * 4096}, {40 * 4096, 10 * 4096}, {40 * 4096, 50 * 4096}}});
    const int32_t n = clipPolygonToWindow(3, 8);
    ASSERT_EQ(n, 4);
    const Loop loop = loopsOfListA(n)[0];
    int atCorner = 0;
    for (const Pt& p : loop)
        atCorner += p.x == 10 * 4096 && p.y == 30 * 4096;
    EXPECT_EQ(atCorner, 2);
}

TEST_F(PolyFillTest, LoopLeftWithFewerThanThreePointsGivesNothing) {
    renderview_setWindow(10, 0, 159, 119);
    // Wholly left of the window but for nothing: every point outside.
    load({{{1 * 4096, 10 * 4096}, {9 * 4096, 10 * 4096}, {9 * 4096, 20 * 4096}}});
    EXPECT_EQ(clipPolygonToWindow(3, 8), 0);
}

TEST_F(PolyFillTest, UShapeLeavingThroughTheTopComesBackAsTwoLoops) {
    renderview_setWindow(0, 20, 159, 119);
    // An upside-down U (clockwise on the screen): its bar lies above row 20, its two arms reach down into
    // the window. Cut at the top, the arms are two pieces; the walk first links each arm's exit to the
    // other arm's entry, and the reconnection pairs each exit with its own arm again.
    const Loop u{{10 * 4096, 5 * 4096},  {50 * 4096, 5 * 4096},  {50 * 4096, 50 * 4096},
                 {40 * 4096, 50 * 4096}, {40 * 4096, 15 * 4096}, {20 * 4096, 15 * 4096},
                 {20 * 4096, 50 * 4096}, {10 * 4096, 50 * 4096}};
    load({u});
    const int32_t n = clipPolygonToWindow(8, 2);
    ASSERT_EQ(n, 8);
    const std::vector<Loop> loops = loopsOfListA(n);
    ASSERT_EQ(loops.size(), 2u);
    for (const Loop& loop : loops) {
        const bool leftArm = loop[0].x <= 20 * 4096;
        for (const Pt& p : loop) {
            EXPECT_GE(p.y, 20 * 4096);
            EXPECT_EQ(p.x <= 20 * 4096, leftArm);
        }
    }
    fillpolygon(n);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++)
            ASSERT_EQ(at(x, y) != BACKGROUND, y >= 20 && insideReference({u}, x, y)) << x << "," << y;
}

} // namespace

namespace {

// A numbered tile of width x height texels, stored column by column (texel (u, v) at u * height + v):
// colour 1 + (u * 7 + v * 3) % 240, never 0 and never the clear colour 255, and unequal for the
// neighbours of any texel, so a pixel read from a neighbouring column or row shows.
std::vector<uint8_t> numberedTile(int width, int height) {
    std::vector<uint8_t> tile(size_t(width) * height);
    for (int u = 0; u < width; u++)
        for (int v = 0; v < height; v++)
            tile[size_t(u) * height + v] = uint8_t(1 + (u * 7 + v * 3) % 240);
    return tile;
}

// Euclidean distance in sub-pixels from (px, py) to the nearest edge of the polygon.
double distanceToEdges(const Polygon& polygon, double px, double py) {
    double best = 1e300;
    for (const Loop& loop : polygon)
        for (size_t i = 0; i < loop.size(); i++) {
            const Pt a = loop[i], b = loop[(i + 1) % loop.size()];
            const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
            const double len2 = ex * ex + ey * ey;
            double t = len2 > 0 ? ((px - a.x) * ex + (py - a.y) * ey) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(a.x + t * ex - px, a.y + t * ey - py));
        }
    return best;
}

// Random polygons with holes, cut to a window away from the screen's edges and filled: a pixel is drawn
// exactly when its sample point lies inside both the polygon and the window. Pixels whose sample point
// lies within 3 sub-pixels of an edge are left out: the cut rounds its new points to whole sub-pixels.
TEST_F(PolyFillTest, PolygonsCutToAWindowAwayFromTheScreensEdgesFillOnlyInsideBoth) {
    std::mt19937 rng(44731);
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    int checked = 0, cutTrials = 0;
    for (int trial = 0; trial < 1500; trial++) {
        // Windows at least 3 pixels in from every screen edge, of unequal widths and heights.
        const int wx1 = 3 + pick(rng) % 60, wy1 = 3 + pick(rng) % 40;
        const int wx2 = std::min(156, wx1 + 20 + pick(rng) % 90),
                  wy2 = std::min(116, wy1 + 15 + pick(rng) % 70);
        renderview_setWindow(wx1, wy1, wx2, wy2);
        const double radius = 4096.0 * (4 + pick(rng) % 36);
        const double cx = 4096.0 * (wx1 - 10) + pick(rng) % (4096 * (wx2 - wx1 + 20));
        const double cy = 4096.0 * (wy1 - 10) + pick(rng) % (4096 * (wy2 - wy1 + 20));
        Polygon polygon;
        const bool withHole = trial % 2 == 0;
        polygon.push_back(starLoop(rng, cx, cy, withHole ? radius * 0.6 : radius * 0.2, radius,
                                   (withHole ? 6 : 3) + pick(rng) % 12, false));
        if (withHole)
            polygon.push_back(starLoop(rng, cx, cy, radius * 0.05, radius * 0.33, 3 + pick(rng) % 6, true));
        clear();
        if (trial % 2)
            setMasked(48, 40);
        else
            setOpaque();
        int32_t n = load(polygon);
        uint8_t mask = 0;
        for (int32_t i = 0; i < n; i++)
            mask |= polygonPointMask(scanViewX1[i], scanViewY1[i]);
        if ((mask & 0xF0) != 0xF0) continue; // every point beyond one side: nothing to draw
        if (mask & 0x0F) {
            cutTrials++;
            n = clipPolygonToWindow(n, mask);
        }
        if (n >= 3) fillpolygon(n);
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 160; x++) {
                const bool inWindow = x >= wx1 && x <= wx2 && y >= wy1 && y <= wy2;
                const double sx = x * 4096.0 + 4095.5, sy = y * 4096.0 + 4095;
                if (inWindow && distanceToEdges(polygon, sx, sy) <= 3) continue;
                const bool want = inWindow && insideReference(polygon, x, y);
                ASSERT_EQ(at(x, y) != BACKGROUND, want)
                    << "trial " << trial << " pixel " << x << "," << y << " window " << wx1 << "," << wy1
                    << " " << wx2 << "," << wy2;
                checked += want;
            }
    }
    EXPECT_GT(cutTrials, 500);
    EXPECT_GT(checked, 100000);
}

// The texel of every filled pixel against the mapping worked out per pixel here: u = u0 + p * RU + o *
// A and v = o * B - (v0 + p * RV) in 32 bits, o and p the pixel's column and row counted from one left of
// and one above the screen's centre, read as fractions of the tile's width and height. Opaque spans
// (drawn right to left), masked and translucent ones of power-of-two tiles and of tiles of any size, each
// with a tile wider than tall and one taller than wide, non-zero shades, on a slanted polygon.
TEST_F(PolyFillTest, EveryFillModeShowsTheTexelTheMappingGivesEachPixel) {
    const Polygon polygon{{{23 * 4096 + 517, 9 * 4096 + 2011},
                           {131 * 4096 + 3001, 21 * 4096 + 77},
                           {117 * 4096 + 1234, 103 * 4096 + 3333},
                           {61 * 4096 + 999, 111 * 4096 + 4000},
                           {11 * 4096 + 2222, 70 * 4096 + 12}}};
    // Shade s turns colour c into (c + 11 * s) % 256; the blend table into a colour telling both operands
    // apart: blend[d * 256 + s] = (d ^ 0x5A) + s * 3.
    std::vector<uint8_t> shades(256 * 4);
    for (int s = 0; s < 4; s++)
        for (int c = 0; c < 256; c++)
            shades[size_t(s) * 256 + c] = uint8_t((c + 11 * s) % 256);
    for (int d = 0; d < 256; d++)
        for (int s = 0; s < 256; s++)
            blend[d * 256 + s] = uint8_t((d ^ 0x5A) + s * 3);
    struct Case {
        const char* name;
        int mode, width, height, shade;
        bool reverse;
    };
    const Case cases[] = {
        {"opaque 32 x 8", 0, 32, 8, 2, false},   {"opaque 4 x 64", 0, 4, 64, 3, false},
        {"masked 32 x 8", 1, 32, 8, 1, false},   {"masked 8 x 64", 1, 8, 64, 2, false},
        {"masked 24 x 10", 1, 24, 10, 3, false}, {"masked 6 x 44", 1, 6, 44, 1, false},
        {"blend 16 x 4", 2, 16, 4, 2, false},    {"blend 16 x 4 reversed", 2, 16, 4, 2, true},
        {"blend 20 x 12", 2, 20, 12, 1, false},  {"blend 20 x 12 reversed", 2, 20, 12, 1, true},
    };
    // Column and row steps far from each other and from the axes; origins at odd values.
    const uint32_t A = 0x01234567u * 3, B = 0xF7654321u, U0 = 0x9ABCDEF1u, V0 = 0x13579BDFu;
    const int32_t SU = int32_t(0xFE876543u), SV = 0x02468ACE;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> tile = numberedTile(k.width, k.height);
        const bool pow2 = (k.width & (k.width - 1)) == 0 && (k.height & (k.height - 1)) == 0;
        int xbits = 0, ybits = 0;
        while ((1 << xbits) < k.width)
            xbits++;
        while ((1 << ybits) < k.height)
            ybits++;
        clear();
        fillPolygonMode = uint8_t(k.mode);
        loopTexture = planePixels = tile.data();
        loopTexXBits = xbits;
        loopTexY = ybits;
        loopSpanShadeBase = shades.data();
        drawShade = k.shade;
        loopArgC = reinterpret_cast<intptr_t>(shades.data() + 256 * k.shade);
        floorTexWidth = k.width;
        floorTexHeight = k.height;
        floorTexPow2 = pow2 ? 1 : 0;
        loopBlendTable = blend;
        loopBlendReverse = k.reverse ? 1 : 0;
        loopArgA = int32_t(A);
        loopArgB = int32_t(B);
        viewPosX = int32_t(U0);
        viewPosY = int32_t(V0);
        planeStepU = SU;
        planeStepV = SV;
        const int64_t RU = (int64_t(SU) * viewAspectRecip) >> 16, RV = (int64_t(SV) * viewAspectRecip) >> 16;
        fill(polygon);
        int drawn = 0, checked = 0;
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 160; x++) {
                const bool inside = insideReference(polygon, x, y);
                if (!inside) {
                    ASSERT_EQ(at(x, y), BACKGROUND) << x << "," << y;
                    continue;
                }
                drawn++;
                const uint32_t o = uint32_t(x + 1 - 80), p = uint32_t(y + 1 - 60);
                const uint32_t u = U0 + p * uint32_t(RU) + o * A;
                const uint32_t v = o * B - (V0 + p * uint32_t(RV));
                // The texel under the fractions u / 2^32 of the width and v / 2^32 of the height; a tile of
                // any size skips pixels within a 1/1000 texel of a border (its loop halves u and v first).
                const double fu = u / 4294967296.0 * k.width, fv = v / 4294967296.0 * k.height;
                if (!pow2 && (fu - std::floor(fu) < 1e-3 || fu - std::floor(fu) > 1 - 1e-3 ||
                              fv - std::floor(fv) < 1e-3 || fv - std::floor(fv) > 1 - 1e-3))
                    continue;
                const int tu = int(fu), tv = int(fv);
                const uint8_t colour = shades[size_t(k.shade) * 256 + tile[size_t(tu) * k.height + tv]];
                uint8_t want = colour;
                if (k.mode == 2)
                    want = k.reverse ? blend[colour * 256 + BACKGROUND] : blend[BACKGROUND * 256 + colour];
                ASSERT_EQ(at(x, y), want) << x << "," << y << " texel " << tu << "," << tv;
                checked++;
            }
        EXPECT_GT(drawn, 5000);
        EXPECT_GT(checked, drawn * 9 / 10);
    }
}

} // namespace

namespace {

// The twin of the right edge: rows whose span starts one column left of the screen are skipped whole,
// and rows starting on the first column are drawn; nothing lands at the end of the row above.
TEST_F(PolyFillTest, SpanReachingPastTheLeftEdgeIsSkippedWhole) {
    fill({{{-1 * 4096, 10 * 4096},
           {9 * 4096, 10 * 4096},
           {9 * 4096, 30 * 4096},
           {0, 30 * 4096},
           {0, 20 * 4096},
           {-1 * 4096, 20 * 4096}}});
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++)
            ASSERT_EQ(at(x, y), y >= 20 && y < 30 && x < 9 ? 7 : BACKGROUND) << x << "," << y;
}

// A link equal to the point count is outside the polygon as well: read as 0, not as the entry past the
// last point (here a point far away that would draw a large triangle).
TEST_F(PolyFillTest, NextEntryEqualToThePointCountReadsAsZero) {
    const int32_t n = load(
        {{{10 * 4096, 10 * 4096}, {20 * 4096, 10 * 4096}, {20 * 4096, 20 * 4096}, {10 * 4096, 20 * 4096}}});
    scanViewX1[n] = 150 * 4096;
    scanViewY1[n] = 100 * 4096;
    scanX1[n] = 0;
    scanX1[3] = n;
    fillpolygon(n);
    EXPECT_EQ(countDrawn(), 100);
    EXPECT_EQ(at(10, 10), 7);
    EXPECT_EQ(at(19, 19), 7);
}

// A frame whose crossing lists fill the scratch exactly (128 rows of 160 crossings: 160 * 128 entries):
// a polygon over every row is still drawn, its first and last rows included.
TEST_F(PolyFillTest, PolygonOverEveryRowOfAFrameThatFillsTheScratchExactly) {
    renderview_closeFrame();
    open(160, 128);
    ASSERT_EQ(int64_t(fillRowCapacity) * 128, spriteClipRowCapacity);
    fill({{{5 * 4096 + 100, -3000}, {150 * 4096, -2000}, {141 * 4096, 130 * 4096}, {9 * 4096, 129 * 4096}}});
    EXPECT_EQ(at(70, 0), 7);
    EXPECT_EQ(at(70, 127), 7);
    EXPECT_EQ(at(4, 60), BACKGROUND);
}

} // namespace
