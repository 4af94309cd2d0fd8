// Prism's span list: the initial list from the view trapezoid, prism_domost's cutting, emitting and
// tidying, the band cut, and the pool and hole limits. The oracle test keeps its own [ceiling, floor]
// per sampled column and checks that each call's polygons cover exactly the area the call closed, plus
// the overlap they are drawn with past the edge.

#include "engine/prism/prism_span.h"

#include "engine/core/upcalls.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/prism/prism_poly.h"
#include "engine/video/engine.h"
#include "engine/view3d/classic_ror.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

std::vector<std::vector<PrismPoint>> spanDrawn;

void spanRecordPolygon(const PrismPoint* points, int n, int) {
    spanDrawn.emplace_back(points, points + n);
}

class PrismSpanTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        spanDrawn.clear();
        prismSpanDraw = spanRecordPolygon;
        yaxNoDraw = 0;
        yaxHoleSide = -1;
    }
    // A trapezoid with vertical sides at l and r: top t0 -> t1, bottom b0 -> b1 (clockwise, y down).
    static void trapezoid(float l, float r, float t0, float t1, float b0, float b1) {
        const float sx[4] = {l, r, r, l}, sy[4] = {t0, t1, b1, b0};
        prism_initSpans(sx, sy, 4);
    }
};

struct Snapshot {
    float x, cy0, cy1, fy0, fy1;
    int ctag, ftag;
    bool operator==(const Snapshot&) const = default;
};

std::vector<Snapshot> listOf() {
    std::vector<Snapshot> out;
    int guard = 0;
    for (int i = spanNodes[0].next; i != 0 && guard < SPAN_NODE_COUNT; i = spanNodes[i].next, guard++) {
        const SpanNode& n = spanNodes[i];
        out.push_back({n.x, n.cy[0], n.cy[1], n.fy[0], n.fy[1], n.ctag, n.ftag});
    }
    return out;
}

// The x values of the list's nodes, left to right; fails the test when they are not in order.
std::vector<float> nodeXs() {
    std::vector<float> xs;
    for (const Snapshot& s : listOf())
        xs.push_back(s.x);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    return xs;
}

// Every node of the list and of the free pool is its next node's previous one.
void expectSpanLinksAgree() {
    int guard = 0;
    for (int i = 0; guard < SPAN_NODE_COUNT; guard++) {
        const int n = spanNodes[i].next;
        EXPECT_EQ(spanNodes[n].prev, i) << "after node " << i;
        i = n;
        if (i == 0) break;
    }
    guard = 0;
    for (int i = SPAN_FREE_HEAD; guard < SPAN_NODE_COUNT; guard++) {
        const int n = spanNodes[i].next;
        if (n >= SPAN_FREE_HEAD || n == 0) break;
        EXPECT_EQ(spanNodes[n].prev, i) << "after free node " << i;
        i = n;
    }
}

// The vertical extent of a convex polygon at column x (false when the column misses it).
bool polygonColumn(const std::vector<PrismPoint>& p, float x, float* top, float* bottom) {
    bool any = false;
    for (size_t k = 0; k < p.size(); k++) {
        const PrismPoint& a = p[k];
        const PrismPoint& b = p[(k + 1) % p.size()];
        if (a.x == b.x) continue;
        const float lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
        if (x < lo || x > hi) continue;
        const float y = a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
        if (!any) *top = *bottom = y;
        *top = std::min(*top, y);
        *bottom = std::max(*bottom, y);
        any = true;
    }
    return any;
}

TEST_F(PrismSpanTest, RectangleMakesOneSpanBetweenTwoTrapezoidNodes) {
    trapezoid(10, 110, 5, 5, 95, 95);
    EXPECT_EQ(spanViewportCount, 3);
    EXPECT_EQ(spanTag, 3);
    const std::vector<Snapshot> list = listOf();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (Snapshot{10, 5, 5, 95, 95, 1, 1}));
    EXPECT_FLOAT_EQ(list[1].x, 110);
    EXPECT_FLOAT_EQ(spanBoundLeft, 10);
    EXPECT_FLOAT_EQ(spanBoundRight, 110);
    EXPECT_FLOAT_EQ(spanBoundTop, 5);
    EXPECT_FLOAT_EQ(spanBoundBottom, 95);
    EXPECT_EQ(spanFreeCount, SPAN_NODE_COUNT - 1 - 3);
    expectSpanLinksAgree();
}

TEST_F(PrismSpanTest, PentagonGetsANodeAtEveryCornerWithTheOtherChainInterpolated) {
    // Upper chain (0,50) -> (40,0) -> (100,20); lower chain (0,50) -> (60,100) -> (100,20).
    const float sx[5] = {0, 40, 100, 60, 0}, sy[5] = {50, 0, 20, 100, 50};
    prism_initSpans(sx, sy, 4 + 1 - 1 + 1 - 1); // the first four corners and the repeated start
    const std::vector<Snapshot> list = listOf();
    ASSERT_GE(list.size(), 4u);
    EXPECT_FLOAT_EQ(list[0].x, 0);
    EXPECT_FLOAT_EQ(list[1].x, 40);
    EXPECT_FLOAT_EQ(list[1].cy0, 0);
    EXPECT_NEAR(list[1].fy0, 50 + 40 * (50.0 / 60), 1e-4); // the lower chain at x = 40
    EXPECT_FLOAT_EQ(list[2].x, 60);
    EXPECT_NEAR(list[2].cy0, 0 + 20 * (20.0 / 60), 1e-4); // the upper chain at x = 60
    EXPECT_FLOAT_EQ(list[2].fy0, 100);
    EXPECT_FLOAT_EQ(list.back().x, 100);
    // Each span's right end is the next node's left end.
    for (size_t k = 0; k + 2 < list.size(); k++) {
        EXPECT_FLOAT_EQ(list[k].cy1, list[k + 1].cy0);
        EXPECT_FLOAT_EQ(list[k].fy1, list[k + 1].fy0);
    }
}

// The view polygon's leftmost corner may be its last one: the upper chain runs on from the first corner.
// A diamond (clockwise, y down) with its left corner last, and a value past the corners that must not
// be read.
TEST_F(PrismSpanTest, ALeftmostCornerLastInTheListStartsBothChains) {
    const float sx[5] = {100, 200, 100, 0, 50}, sy[5] = {0, 120, 240, 120, 7};
    prism_initSpans(sx, sy, 4);
    const std::vector<Snapshot> list = listOf();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (Snapshot{0, 120, 0, 120, 240, 1, 1}));
    EXPECT_EQ(list[1], (Snapshot{100, 0, 120, 240, 120, 2, 2}));
    EXPECT_FLOAT_EQ(list[2].x, 200);
    EXPECT_FLOAT_EQ(spanBoundLeft, 0);
    EXPECT_FLOAT_EQ(spanBoundBottom, 240);
    expectSpanLinksAgree();
}

TEST_F(PrismSpanTest, EdgeCases) {
    constexpr float kNoHeight = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        int rejects;
        int polygons;
        bool closesAll;
    };
    const Case cases[] = {
        {"left of the bounds", -50, 50, -10, 50, 1, 0, false},
        {"right of the bounds", 150, 50, 200, 60, 1, 0, false},
        {"vertical edge: ignored before the bounds test", -50, 10, -50, 90, 0, 0, false},
        {"vertical edge inside", 50, 10, 50, 90, 0, 0, false},
        {"floor edge above the gap closes it", 0, -20, 120, -20, 0, 1, true},
        {"ceiling edge below the gap closes it", 120, 200, 0, 200, 0, 1, true},
        {"floor edge below the gap covers nothing", 0, 200, 120, 200, 0, 0, false},
        {"ceiling edge above the gap covers nothing", 120, -20, 0, -20, 0, 0, false},
        // A degenerate projection: an edge over the whole gap with one end without a height cannot be
        // placed on the list.
        {"floor edge, no height at its left end", 0, kNoHeight, 120, 50, 0, 0, false},
        {"floor edge, no height at its right end", 0, 50, 120, kNoHeight, 0, 0, false},
        {"ceiling edge, no height at its right end", 120, 50, 0, kNoHeight, 0, 0, false},
        {"ceiling edge, no height at its left end", 120, kNoHeight, 0, 50, 0, 0, false},
        {"no place for its left end", kNoHeight, 50, 60, 50, 0, 0, false},
        {"no place for its right end", 60, 50, kNoHeight, 50, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spanDrawn.clear();
        trapezoid(10, 110, 5, 5, 95, 95);
        prism_domost(c.x0, c.y0, c.x1, c.y1, 0, -1, 0, -1);
        EXPECT_EQ(prismRejectCount, c.rejects);
        EXPECT_EQ(int(spanDrawn.size()), c.polygons);
        float top, bottom;
        EXPECT_EQ(prism_spanOpenAt(60, &top, &bottom), c.closesAll ? 0 : 1);
        if (c.closesAll) {
            ASSERT_EQ(spanDrawn.size(), 1u);
            float pt, pb;
            ASSERT_TRUE(polygonColumn(spanDrawn[0], 60, &pt, &pb));
            EXPECT_FLOAT_EQ(pt, 5);
            EXPECT_FLOAT_EQ(pb, 95);
        }
    }
}

TEST_F(PrismSpanTest, FloorEdgeAcrossTheGapMovesTheFloorLineAndDrawsTheBandBelow) {
    trapezoid(10, 110, 5, 5, 95, 95);
    prism_domost(30, 60, 90, 60, 0, -1, 0, -1);
    float top, bottom;
    ASSERT_EQ(prism_spanOpenAt(60, &top, &bottom), 1);
    EXPECT_FLOAT_EQ(top, 5);
    EXPECT_NEAR(bottom, 60 - SPAN_EPSILON, 1e-5);
    ASSERT_EQ(prism_spanOpenAt(20, &top, &bottom), 1);
    EXPECT_FLOAT_EQ(bottom, 95);
    ASSERT_EQ(spanDrawn.size(), 1u);
    float pt, pb;
    ASSERT_TRUE(polygonColumn(spanDrawn[0], 60, &pt, &pb));
    // The polygon drawn reaches SPAN_OVERLAP past the line the list keeps, into the area still open.
    EXPECT_NEAR(pt, 60 - SPAN_EPSILON - SPAN_OVERLAP, 1e-5);
    EXPECT_FLOAT_EQ(pb, 95);
    // Only the edge's range was split off: the nodes at 30 and 90 (widened by epsilon), between the
    // trapezoid's own.
    const std::vector<float> xs = nodeXs();
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_NEAR(xs[1], 30 - SPAN_EPSILON, 1e-5);
    EXPECT_NEAR(xs[2], 90 + SPAN_EPSILON, 1e-5);
}

// A ceiling edge that starts exactly on the ceiling line (the common case of a wall whose top goes on
// from where the last one's ended) still splits there and covers the wedge below the line.
TEST_F(PrismSpanTest, ACeilingEdgeStartingOnTheCeilingLineCoversTheWedgeBelowIt) {
    trapezoid(0, 100, 10, 10, 90, 90);
    // The start height whose widened end (epsilon lower, then epsilon further left along the edge)
    // lies on the line exactly.
    const float end = 50 - SPAN_EPSILON;
    float start = 9.996f;
    PrismPoint m0{}, m1{};
    for (int k = 0; k < 4000; k++, start = std::nextafter(start, 11.0f)) {
        prism_extendEdge(20, start + SPAN_EPSILON, 80, end + SPAN_EPSILON, &m0, &m1);
        if (m0.y == 10.0f) break;
    }
    ASSERT_EQ(m0.y, 10.0f);
    // Given right to left, as a ceiling edge: from (80, 50) up to (20, 10).
    prism_domost(80, end, 20, start, 0, -1, 0, -1);
    ASSERT_EQ(spanDrawn.size(), 1u);
    float pt, pb;
    ASSERT_TRUE(polygonColumn(spanDrawn[0], 50, &pt, &pb));
    EXPECT_NEAR(pt, 10, 1e-4);
    EXPECT_GT(pb, 29);
    float top, bottom;
    ASSERT_EQ(prism_spanOpenAt(50, &top, &bottom), 1);
    EXPECT_NEAR(top, 30, 0.05);
    EXPECT_FLOAT_EQ(bottom, 90);
}

TEST_F(PrismSpanTest, NeighboursMovedByOneCallMergeButTrapezoidNodesStay) {
    // Two spans from the trapezoid (a corner at x = 60): one edge over both moves both floor lines with
    // one tag, yet the trapezoid's node at 60 is kept.
    const float sx[5] = {10, 60, 110, 110, 10}, sy[5] = {5, 0, 5, 95, 95};
    prism_initSpans(sx, sy, 5);
    ASSERT_EQ(spanViewportCount, 4);
    prism_domost(0, 50, 120, 50, 0, -1, 0, -1);
    std::vector<float> xs = nodeXs();
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_FLOAT_EQ(xs[1], 60);

    // Two edges side by side split the span into pieces; a third edge over both moves them with one
    // tag, and the split nodes between them are merged away.
    trapezoid(10, 110, 5, 5, 95, 95);
    prism_domost(30, 70, 60, 70, 0, -1, 0, -1);
    prism_domost(60, 80, 90, 80, 0, -1, 0, -1);
    EXPECT_EQ(nodeXs().size(), 5u);
    prism_domost(0, 40, 120, 40, 0, -1, 0, -1);
    xs = nodeXs();
    EXPECT_EQ(xs.size(), 2u);
    float top, bottom;
    ASSERT_EQ(prism_spanOpenAt(50, &top, &bottom), 1);
    EXPECT_NEAR(bottom, 40 - SPAN_EPSILON, 1e-5);
}

// A wall part's band runs through its edge's end points: the line the list takes is that line at every
// column (reaching epsilon further along itself at both ends), and the part is drawn SPAN_OVERLAP past
// it, uncut by the band, into what is drawn behind it later.
TEST_F(PrismSpanTest, AWallPartAndTheListMeetAlongTheEdgeItsBandRunsThrough) {
    struct Case {
        const char* name;
        bool floor;
    };
    for (const Case& c :
         {Case{"floor edge, band below it", true}, Case{"ceiling edge, band above it", false}}) {
        SCOPED_TRACE(c.name);
        trapezoid(10, 110, 5, 5, 95, 95);
        spanDrawn.clear();
        // The edge runs from (30, 40) to (90, 70) on screen.
        if (c.floor)
            prism_domost(30, 40, 90, 70, 40, 95, 70, 95);
        else
            prism_domost(90, 70, 30, 40, 5, 70, 5, 40);
        const float side = c.floor ? -SPAN_EPSILON : SPAN_EPSILON;
        const float out = c.floor ? -SPAN_OVERLAP : SPAN_OVERLAP;
        for (const float x : {30 - SPAN_EPSILON / 2, 30.5f, 45.0f, 60.0f, 77.0f, 89.5f}) {
            SCOPED_TRACE(x);
            const float line = 40 + (x - 30) * 0.5f + side;
            float top, bottom;
            ASSERT_EQ(prism_spanOpenAt(x, &top, &bottom), 1);
            EXPECT_NEAR(c.floor ? bottom : top, line, 2e-4);
            if (x < 30) continue; // the piece there is narrower than the test's sampling
            bool found = false;
            for (const auto& p : spanDrawn) {
                float pt, pb;
                if (!polygonColumn(p, x, &pt, &pb)) continue;
                found = true;
                EXPECT_NEAR(c.floor ? pt : pb, line + out, 2e-4);
                EXPECT_NEAR(c.floor ? pb : pt, c.floor ? 95 : 5, 2e-4);
            }
            EXPECT_TRUE(found);
        }
    }
}

// Ends closer than float precision give no finite slope: the edge keeps its heights at both ends and
// the list stays finite.
TEST_F(PrismSpanTest, AnEdgeNarrowerThanFloatPrecisionLeavesTheListFinite) {
    trapezoid(-10, 110, 5, 5, 95, 95);
    const float tiny = std::numeric_limits<float>::denorm_min();
    prism_domost(0, 20, tiny, 80, 0, -1, 0, -1);
    PrismPoint m0, m1;
    EXPECT_TRUE(std::isfinite(prism_extendEdge(0, 20, tiny, 80, &m0, &m1)));
    EXPECT_FLOAT_EQ(m0.y, 20);
    EXPECT_FLOAT_EQ(m1.y, 80);
    for (const Snapshot& n : listOf())
        EXPECT_TRUE(std::isfinite(n.cy0) && std::isfinite(n.cy1) && std::isfinite(n.fy0) &&
                    std::isfinite(n.fy1))
            << n.x;
    for (const auto& p : spanDrawn)
        for (const PrismPoint& q : p)
            EXPECT_TRUE(std::isfinite(q.y));
    float top, bottom;
    ASSERT_EQ(prism_spanOpenAt(60, &top, &bottom), 1);
    EXPECT_FLOAT_EQ(bottom, 95);
}

// A span narrower than epsilon that a call leaves behind is merged into its right neighbour, and the
// span on its left then reaches that neighbour: its lines go on along their own slopes.
TEST_F(PrismSpanTest, ASpanMergedAwayLeavesTheLineOnItsLeftOnItsSlope) {
    trapezoid(10, 110, 5, 5, 95, 95);
    prism_domost(20, 80, 70, 80, 0, -1, 0, -1);
    // This edge crosses the first one's line at x = 70.003, inside the first edge's epsilon: the span
    // from there to 70.01 keeps the first line and is merged away.
    prism_domost(40, 60, 70, 79.998f, 0, -1, 0, -1);
    for (const float x : nodeXs())
        EXPECT_FALSE(x > 70.0f && x < 70.009f) << x;
    const float slope = 19.998f / 30;
    for (const float x : {45.0f, 60.0f, 69.0f, 69.9f, 70.002f}) {
        float top, bottom;
        ASSERT_EQ(prism_spanOpenAt(x, &top, &bottom), 1);
        EXPECT_NEAR(bottom, 60 - SPAN_EPSILON + (x - 40) * slope, 5e-4) << x;
    }
}

TEST_F(PrismSpanTest, DefaultBandNeverCutsAndABandCutsToItsLines) {
    PrismPoint square[6] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    int count = 4;
    prism_clipPolygonToSpan(square, &count, 0, 10, 0, -1, 0, -1);
    EXPECT_EQ(count, 4);
    // Band 2 .. 7 on the left, 4 .. 9 on the right.
    prism_clipPolygonToSpan(square, &count, 0, 10, 2, 7, 4, 9);
    ASSERT_EQ(count, 4);
    float top, bottom;
    const std::vector<PrismPoint> cut(square, square + count);
    ASSERT_TRUE(polygonColumn(cut, 5, &top, &bottom));
    EXPECT_NEAR(top, 3, 1e-5);
    EXPECT_NEAR(bottom, 8, 1e-5);
    // A line through two corners: the corners on it are kept once each, with no added copies.
    PrismPoint diagonal[6] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    count = 4;
    prism_clipPolygonToSpan(diagonal, &count, 0, 10, 10, 100, 0, 100); // below y = 10 - x
    EXPECT_EQ(count, 3);
    PrismPoint diagonal2[6] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    count = 4;
    prism_clipPolygonToSpan(diagonal2, &count, 0, 10, -100, 10, -100, 0); // above y = 10 - x
    EXPECT_EQ(count, 3);
    // A band wholly above the polygon leaves nothing.
    PrismPoint low[6] = {{0, 20}, {10, 20}, {10, 30}, {0, 30}};
    count = 4;
    prism_clipPolygonToSpan(low, &count, 0, 10, 0, 5, 0, 5);
    EXPECT_EQ(count, 0);
}

// The random oracle: random edges on random trapezoids.
TEST_F(PrismSpanTest, RandomEdgesTileExactlyTheAreaEachCallClosesAndAGatheringPassMatches) {
    std::mt19937 random(49);
    std::uniform_real_distribution<float> unit(0, 1);
    int checkedColumns = 0;
    for (int trial = 0; trial < 40; trial++) {
        const float l = unit(random) * 50, r = l + 100 + unit(random) * 500;
        const float t0 = unit(random) * 100, t1 = unit(random) * 100;
        const float b0 = 300 + unit(random) * 200, b1 = 300 + unit(random) * 200;
        struct Edge {
            float x0, y0, x1, y1;
        };
        std::vector<Edge> edges;
        for (int e = 0; e < 60; e++) {
            float x0 = l - 50 + unit(random) * (r - l + 100), x1 = l - 50 + unit(random) * (r - l + 100);
            if (std::fabs(x1 - x0) < 1) x1 = x0 + 1;
            edges.push_back({x0, -50 + unit(random) * 600, x1, -50 + unit(random) * 600});
        }

        // Sampled columns with the test's own [ceiling, floor].
        std::vector<float> cols;
        for (int k = 0; k < 200; k++)
            cols.push_back(l + (r - l) * (k + 0.5f) / 200);
        std::vector<float> ceil(cols.size()), floor(cols.size());
        for (size_t k = 0; k < cols.size(); k++) {
            const float t = (cols[k] - l) / (r - l);
            ceil[k] = t0 + (t1 - t0) * t;
            floor[k] = b0 + (b1 - b0) * t;
        }
        std::vector<bool> tracked(cols.size(), true);

        trapezoid(l, r, t0, t1, b0, b1);
        std::vector<std::vector<Snapshot>> lists;
        std::vector<size_t> polygonCounts;
        for (const Edge& e : edges) {
            std::vector<bool> openBefore(cols.size());
            std::vector<float> topBefore(cols.size()), bottomBefore(cols.size());
            for (size_t k = 0; k < cols.size(); k++)
                openBefore[k] = prism_spanOpenAt(cols[k], &topBefore[k], &bottomBefore[k]);
            const std::vector<float> xsBefore = nodeXs();
            spanDrawn.clear();
            prism_domost(e.x0, e.y0, e.x1, e.y1, 0, -1, 0, -1);
            polygonCounts.push_back(spanDrawn.size());
            lists.push_back(listOf());
            const std::vector<float> xsAfter = nodeXs();

            const float lo = std::min(e.x0, e.x1), hi = std::max(e.x0, e.x1);
            const bool floorEdge = e.x0 < e.x1;
            for (size_t k = 0; k < cols.size(); k++) {
                const float x = cols[k];
                auto nearAny = [x](const std::vector<float>& xs) {
                    for (float v : xs)
                        if (std::fabs(v - x) < 0.05f) return true;
                    return false;
                };
                const bool nearEnd = std::fabs(x - lo) < 0.05f || std::fabs(x - hi) < 0.05f;
                float top = 0, bottom = 0;
                const bool open = prism_spanOpenAt(x, &top, &bottom);

                // The test's own model of the column.
                if (x > lo && x < hi && !nearEnd) {
                    // The edge as the list takes it: the line through its ends (which a wall part's band
                    // runs through too), reaching epsilon further along itself at both ends.
                    const float ylo = floorEdge ? e.y0 : e.y1, yhi = floorEdge ? e.y1 : e.y0;
                    const float y = ylo + (x - lo) * (yhi - ylo) / (hi - lo);
                    if (floorEdge)
                        floor[k] = std::max(ceil[k], std::min(floor[k], y - SPAN_EPSILON));
                    else
                        ceil[k] = std::min(floor[k], std::max(ceil[k], y + SPAN_EPSILON));
                } else if (nearEnd && x > lo - 0.05f && x < hi + 0.05f) {
                    tracked[k] = false; // the epsilon widening makes the column's fate uncertain here
                }
                if (tracked[k]) {
                    if (open) {
                        EXPECT_NEAR(top, ceil[k], 0.05f) << "trial " << trial << " x " << x;
                        EXPECT_NEAR(bottom, floor[k], 0.05f) << "trial " << trial << " x " << x;
                    } else {
                        EXPECT_LT(floor[k] - ceil[k], 0.05f) << "trial " << trial << " x " << x;
                    }
                }

                if (nearAny(xsBefore) || nearAny(xsAfter) || nearEnd) continue;
                // The polygons at this column: no overlap, inside the open interval, and together exactly
                // what the call closed.
                std::vector<std::pair<float, float>> spans;
                for (const auto& p : spanDrawn) {
                    float pt, pb;
                    if (polygonColumn(p, x, &pt, &pb) && pb > pt) spans.push_back({pt, pb});
                }
                std::sort(spans.begin(), spans.end());
                float covered = 0;
                for (size_t s = 0; s < spans.size(); s++) {
                    covered += spans[s].second - spans[s].first;
                    if (s > 0) {
                        EXPECT_LT(spans[s - 1].second - spans[s].first, 0.02f) << "overlap";
                    }
                    EXPECT_GT(spans[s].first, topBefore[k] - 0.02f);
                    EXPECT_LT(spans[s].second, bottomBefore[k] + 0.02f);
                    // What is drawn beyond the closed area reaches no further than SPAN_OVERLAP into
                    // the area left open.
                    if (open && floorEdge) {
                        EXPECT_GT(spans[s].first, bottom - SPAN_OVERLAP - 0.02f);
                    } else if (open) {
                        EXPECT_LT(spans[s].second, top + SPAN_OVERLAP + 0.02f);
                    }
                }
                const float before = openBefore[k] ? bottomBefore[k] - topBefore[k] : 0;
                const float after = open ? bottom - top : 0;
                // Exactly the area the call closed, and up to SPAN_OVERLAP of what stays open beside
                // the edge (less towards a point where the edge meets a line of the list).
                const float reach = open && !spans.empty() ? SPAN_OVERLAP : 0;
                EXPECT_GT(covered, before - after - 0.02f) << "trial " << trial << " x " << x;
                EXPECT_LT(covered, before - after + reach + 0.02f) << "trial " << trial << " x " << x;
                checkedColumns++;
            }
        }

        // The same edges in a gathering pass: nothing drawn, the same lists, one hole per polygon.
        trapezoid(l, r, t0, t1, b0, b1);
        yaxNoDraw = 1;
        yaxHoleSide = 0;
        spanDrawn.clear();
        for (size_t e = 0; e < edges.size(); e++) {
            yaxHoleCount[0] = 0;
            prism_domost(edges[e].x0, edges[e].y0, edges[e].x1, edges[e].y1, 0, -1, 0, -1);
            EXPECT_EQ(listOf(), lists[e]) << "trial " << trial << " edge " << e;
            EXPECT_EQ(size_t(yaxHoleCount[0]), polygonCounts[e]);
        }
        EXPECT_TRUE(spanDrawn.empty());
        yaxNoDraw = 0;
        yaxHoleSide = -1;
    }
    EXPECT_GT(checkedColumns, 100000);
}

// A gathering pass draws nothing but still answers the editor's pick, for a triangular piece too: the
// part of a floor edge past the point where it dips below the floor line.
TEST_F(PrismSpanTest, AGatheringPassPicksTheTriangleItWouldHaveDrawn) {
    mapCalls.yaxInMap = [] { return 1; };
    trapezoid(10, 110, 5, 5, 95, 95);
    yaxNoDraw = 1;
    texMapX = {0, 0, 0};
    texMapY = {0, 0, 0};
    texMapOrigin = {1, 0, 0};
    aimTestOn = 1;
    aimRequest = 2;
    aimBestDepth = 0;
    aimCandidateKind = 2;
    prismAimX = 85;
    prismAimY = 92;
    // From (30, 110) below the floor line up to (90, 80): the piece right of x = 60 is the triangle
    // (60, 95), (90, 80), (90, 95).
    prism_domost(30, 110, 90, 80, 0, -1, 0, -1);
    EXPECT_TRUE(spanDrawn.empty());
    EXPECT_EQ(aimRequest, 1);
    EXPECT_EQ(aimKind, 2);
    EXPECT_FLOAT_EQ(aimBestDepth, 1);
    yaxNoDraw = 0;
    aimTestOn = 0;
}

TEST_F(PrismSpanTest, AHoleRecordsTheBandOfEachPolygon) {
    trapezoid(10, 110, 5, 5, 95, 95);
    yaxNoDraw = 1;
    yaxHoleSide = 1;
    prism_domost(30, 40, 90, 70, 0, -1, 0, -1);
    ASSERT_EQ(yaxHoleCount[1], 1);
    const YaxHole& h = yaxHoles[1][0];
    EXPECT_NEAR(h.x0, 30 - SPAN_EPSILON, 1e-4);
    EXPECT_NEAR(h.x1, 90 + SPAN_EPSILON, 1e-4);
    EXPECT_NEAR(h.top0, 40 - SPAN_EPSILON - 0.5f * SPAN_EPSILON, 0.01);
    // The edge at its right end, x1: half a unit down for each unit right, less the edge's epsilon.
    EXPECT_NEAR(h.top1, 70 + 0.5f * SPAN_EPSILON - SPAN_EPSILON, 0.01);
    EXPECT_FLOAT_EQ(h.bottom0, 95);
    EXPECT_FLOAT_EQ(h.bottom1, 95);
    EXPECT_TRUE(spanDrawn.empty());
    // A drawing pass records no holes, whatever side is named.
    trapezoid(10, 110, 5, 5, 95, 95);
    yaxNoDraw = 0;
    yaxHoleCount[1] = 0;
    prism_domost(30, 40, 90, 70, 0, -1, 0, -1);
    EXPECT_EQ(yaxHoleCount[1], 0);
    EXPECT_EQ(spanDrawn.size(), 1u);
}

TEST_F(PrismSpanTest, AFullHoleArrayKeepsItsRecordsAndSaysSoOnceAFrame) {
    LogCapture log;
    yaxNoDraw = 1;
    yaxHoleSide = 0;
    yaxHoleCount[0] = YAX_HOLE_CAPACITY - 1;
    for (int frame = 0; frame < 2; frame++) {
        for (int k = 0; k < 3; k++) {
            trapezoid(10, 110, 5, 5, 95, 95);
            prism_domost(0, 50, 120, 50, 0, -1, 0, -1);
        }
        videoFrameCount++;
    }
    EXPECT_EQ(yaxHoleCount[0], YAX_HOLE_CAPACITY);
    EXPECT_EQ(log.count("room-over-room hole records"), 2);
}

TEST_F(PrismSpanTest, AnEmptyNodePoolStopsSplittingWithoutWritingOutsideIt) {
    LogCapture log;
    trapezoid(0, 4000, 0, 0, 1000, 1000);
    // Short floor edges at alternating heights: each splits off two nodes the tidy cannot merge.
    for (int k = 0; k < 1500; k++) {
        const float x = 1 + k * 2.5f;
        prism_domost(x, 500 + (k % 2) * 100, x + 1, 500 + (k % 2) * 100, 0, -1, 0, -1);
    }
    EXPECT_EQ(spanFreeCount, 0);
    EXPECT_EQ(log.count("spans are no longer split"), 1);
    // The list is still a list: sorted, finite, and no longer than the pool.
    const std::vector<float> xs = nodeXs();
    EXPECT_LE(xs.size(), size_t(SPAN_NODE_COUNT - 1));
    // Later edges still cover what they cover, unsplit.
    spanDrawn.clear();
    prism_domost(-10, -10, 4010, -10, 0, -1, 0, -1);
    float top, bottom;
    EXPECT_EQ(prism_spanOpenAt(2000.2f, &top, &bottom), 0);
}

// A view of a large map makes tens of thousands of calls in one pass: a ceiling moved by call 32,768 or
// later still leaves its span open below it.
TEST_F(PrismSpanTest, ASpanMovedAfterThirtyTwoThousandCallsStaysOpen) {
    trapezoid(0, 100, 0, 0, 1000, 1000);
    const int calls = 33000;
    float y = 0;
    for (int k = 0; k < calls; k++) {
        y = 1 + float(k) * 0.02f;
        prism_domost(99, y, 1, y, 0, -1, 0, -1); // a ceiling edge, each a little lower
    }
    ASSERT_GT(spanTag, 32768);
    float top, bottom;
    ASSERT_EQ(prism_spanOpenAt(50, &top, &bottom), 1);
    EXPECT_NEAR(top, y + SPAN_EPSILON, 1e-2);
    EXPECT_FLOAT_EQ(bottom, 1000);
    // The span still takes a floor edge: the band between the two lines is drawn.
    spanDrawn.clear();
    prism_domost(1, 900, 99, 900, 0, -1, 0, -1);
    EXPECT_EQ(spanDrawn.size(), 1u);
}

} // namespace

// The tidy after a call looks at the spans the call reached only: a span right of the edge's end keeps
// its tags even where its lines have met.
TEST_F(PrismSpanTest, TheTidyStopsAtTheEdgesEnd) {
    trapezoid(0, 100, 10, 10, 90, 90);
    prism_domost(40, 50, 60, 50, 0, -1, 0, -1); // splits [0, 100] at 39.99 and 60.01
    int right = -1;
    for (int i = spanNodes[0].next; i != 0; i = spanNodes[i].next)
        if (spanNodes[i].x > 60 && spanNodes[i].next != 0) right = i;
    ASSERT_GE(right, 0);
    ASSERT_GT(spanNodes[right].ctag, 0);
    // Lines that have met (as a later call would have left them), tags still open.
    SpanNode& r = spanNodes[right];
    r.cy[0] = r.cy[1] = 90;
    const int ctag = r.ctag, ftag = r.ftag;
    prism_domost(5, 30, 20, 30, 0, -1, 0, -1); // wholly left of it
    EXPECT_EQ(r.ctag, ctag);
    EXPECT_EQ(r.ftag, ftag);
    // An edge reaching over it closes it.
    prism_domost(5, 20, 95, 20, 0, -1, 0, -1);
    bool closedOver90 = false;
    for (int i = spanNodes[0].next; i != 0 && spanNodes[i].next != 0; i = spanNodes[i].next)
        if (spanNodes[i].x > 60 && spanNodes[i].x < 95 && spanNodes[i].ctag == -1) closedOver90 = true;
    EXPECT_TRUE(closedOver90);
}

// The tidy closes a span whose ceiling line has come within 2 SPAN_EPSILON of its floor line at both
// ends, 2 SPAN_EPSILON included; a hair more at either end leaves it open. The call that runs the tidy
// is a floor edge below the whole list: it draws and cuts nothing.
TEST_F(PrismSpanTest, TheTidyClosesASpanWhoseLinesComeWithinTwoEpsilonAtBothEnds) {
    const float ceiling = 50;
    const float met = ceiling + 2 * SPAN_EPSILON; // in float, as the list's lines are kept
    const float over = std::nextafter(met, 1000.0f);
    const struct {
        const char* what;
        float floor0, floor1;
        bool closed;
    } rows[] = {
        {"2 epsilon apart at both ends", met, met, true},
        {"met at both ends", ceiling, ceiling, true},
        {"a hair more at the left end", over, met, false},
        {"a hair more at the right end", met, over, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        trapezoid(0, 100, 10, 10, 90, 90);
        SpanNode& span = spanNodes[spanNodes[0].next];
        span.cy[0] = span.cy[1] = ceiling;
        span.fy[0] = row.floor0;
        span.fy[1] = row.floor1;
        spanDrawn.clear();
        prism_domost(5, 200, 95, 200, 0, -1, 0, -1);
        EXPECT_TRUE(spanDrawn.empty());
        EXPECT_EQ(span.ctag, row.closed ? -1 : 1);
        EXPECT_EQ(span.ftag, row.closed ? -1 : 1);
    }
}

// A span holds its left end and not its right: at a node's own x the span to its right answers, with
// that node's lines. A floor edge at y = 50 from 40 to 60 splits the rectangle's span at 40 and 60
// (each SPAN_EPSILON further out) and lifts the middle one's floor to the edge.
TEST_F(PrismSpanTest, ASpanIsOpenFromItsLeftNodeToBeforeItsRightOne) {
    trapezoid(10, 110, 5, 5, 95, 95);
    prism_domost(40, 50, 60, 50, 0, -1, 0, -1);
    const std::vector<float> xs = nodeXs();
    ASSERT_EQ(xs.size(), 4u);
    const float wantBottom[3] = {95, 50 - SPAN_EPSILON, 95};
    for (size_t k = 0; k < 3; k++) {
        SCOPED_TRACE(xs[k]);
        float top = -1, bottom = -1;
        ASSERT_EQ(prism_spanOpenAt(xs[k], &top, &bottom), 1);
        EXPECT_EQ(top, 5);
        EXPECT_NEAR(bottom, wantBottom[k], 1e-4);
        // Just before the node, the span to its left (none left of the first).
        top = bottom = -1;
        const int before = prism_spanOpenAt(std::nextafter(xs[k], -1000.0f), &top, &bottom);
        EXPECT_EQ(before, k == 0 ? 0 : 1);
        if (k > 0) {
            EXPECT_NEAR(bottom, wantBottom[k - 1], 1e-3);
        }
    }
    float top, bottom;
    EXPECT_EQ(prism_spanOpenAt(110, &top, &bottom), 0);
    EXPECT_EQ(prism_spanOpenAt(std::nextafter(110.0f, 0.0f), &top, &bottom), 1);
}

// Each cut closes the polygon from its last point back to its first, whatever the caller's array holds
// past the last point.
TEST_F(PrismSpanTest, TheBandCutClosesEachPolygonOnItsFirstPoint) {
    struct Case {
        const char* what;
        float y0top, y0bot, y1top, y1bot;
        std::vector<PrismPoint> want;
    };
    // The rectangle (2, 1) .. (10, 10); the slot after its last point holds a point far off.
    const Case cases[] = {
        {"top line y = 5", 5, 100, 5, 100, {{10, 5}, {10, 10}, {2, 10}, {2, 5}}},
        {"bottom line y = 5", -100, 5, -100, 5, {{2, 1}, {10, 1}, {10, 5}, {2, 5}}},
        // Lines y = 5 - x / 2 and y = 5 + x / 2, meeting at the band's left end: still cut to them.
        {"a band of no height at its left end", 5, 5, 0, 10, {{8, 1}, {10, 1}, {10, 10}, {2, 6}, {2, 4}}},
        // A band upside down at either end is no band: the polygon stays as it is.
        {"a band upside down at its left end", 6, 4, 0, 10, {{2, 1}, {10, 1}, {10, 10}, {2, 10}}},
        {"a band upside down at its right end", 0, 10, 6, 4, {{2, 1}, {10, 1}, {10, 10}, {2, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrismPoint points[8] = {{2, 1}, {10, 1}, {10, 10}, {2, 10}, {50, -50}, {-50, 50}};
        int count = 4;
        prism_clipPolygonToSpan(points, &count, 0, 10, c.y0top, c.y0bot, c.y1top, c.y1bot);
        ASSERT_EQ(count, int(c.want.size()));
        for (int k = 0; k < count; k++) {
            EXPECT_NEAR(points[k].x, c.want[size_t(k)].x, 1e-5) << k;
            EXPECT_NEAR(points[k].y, c.want[size_t(k)].y, 1e-5) << k;
        }
    }
}
