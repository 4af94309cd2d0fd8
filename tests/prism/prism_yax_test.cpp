// Prism's room-over-room hole spans: the boundary lines a gathering pass builds from hole records (one
// hole, the union of several, the pool running out), the side mask, the per-wall processing and the
// seeding of a pass through a bunch.

#include "engine/prism/prism_yax.h"

#include "engine/core/log.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/prism/prism_span.h"
#include "engine/view3d/classic_ror.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

class PrismYaxTest : public OstravelTest {
protected:
    LogCapture log{LOG_MAX};
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        // A view box of 0..200 x 0..100.
        const float sx[4] = {0, 200, 200, 0}, sy[4] = {0, 0, 100, 100};
        prism_initSpans(sx, sy, 4);
        yaxBunchCount = 4;
        prism_yaxResizeBuffers();
    }
    static float upper(int b, float x) { return prism_yaxLineAt(2 * b, x); }
    static float lower(int b, float x) { return prism_yaxLineAt(2 * b + 1, x); }
    // Records one hole (a band over x0..x1) through the two clips of the per-wall processing.
    static void addHole(int b, const YaxHole& h) {
        prism_yaxClipSpanBuffer(2 * b, h.x0, h.top0, h.x1, h.top1);
        prism_yaxClipSpanBuffer(2 * b + 1, h.x1, h.bottom1, h.x0, h.bottom0);
    }
};

TEST_F(PrismYaxTest, AResetBunchHasAnEmptyHole) {
    prism_yaxResetBunch(1);
    for (float x : {0.0f, 50.0f, 200.0f}) {
        EXPECT_FLOAT_EQ(upper(1, x), 100); // the upper line at the bottom of the view
        EXPECT_FLOAT_EQ(lower(1, x), 0);   // the lower line at the top
    }
    EXPECT_TRUE(std::isnan(upper(1, 201)));
    const YaxSpanNode* n = yaxSpanBuffers[2];
    EXPECT_EQ(n[0].next, 1);
    EXPECT_EQ(n[1].next, 2);
    EXPECT_EQ(n[2].next, 0);
    EXPECT_EQ(n[0].tag, 0);
    EXPECT_EQ(n[YAX_SPAN_FREE_HEAD].next, 3);
    EXPECT_EQ(prismYaxState.freeCounts[2], YAX_SPAN_FREE_HEAD - 3);
}

TEST_F(PrismYaxTest, OneHoleMovesBothLines) {
    prism_yaxResetBunch(0);
    addHole(0, {40, 120, 30, 50, 70, 60});
    EXPECT_NEAR(upper(0, 40.5f), 30.125f - 0.01f, 1e-3);
    EXPECT_NEAR(upper(0, 80), 40 - 0.01f, 1e-3); // the top edge rises from 30 to 50
    EXPECT_NEAR(upper(0, 120), 50 - 0.01f, 1e-3);
    EXPECT_FLOAT_EQ(upper(0, 20), 100);
    EXPECT_FLOAT_EQ(upper(0, 150), 100);
    EXPECT_NEAR(lower(0, 40.5f), 69.9375f + 0.01f, 1e-3);
    EXPECT_NEAR(lower(0, 120), 60 + 0.01f, 1e-3);
    EXPECT_FLOAT_EQ(lower(0, 20), 0);
    EXPECT_FLOAT_EQ(lower(0, 150), 0);
}

TEST_F(PrismYaxTest, HolesSeenThroughSeveralWallsAreTheirUnion) {
    // Random holes: the upper line is the topmost top edge over each x, the lower line the bottommost
    // bottom edge (each 0.01 beyond), away from the holes' ends.
    std::mt19937 random(117);
    std::uniform_real_distribution<float> xs(-20, 220), ys(5, 95);
    for (int trial = 0; trial < 40; trial++) {
        prism_yaxResetBunch(2);
        std::vector<YaxHole> holes;
        const int count = 1 + trial % 8;
        for (int k = 0; k < count; k++) {
            float x0 = xs(random), x1 = xs(random);
            if (x0 > x1) std::swap(x0, x1);
            if (x1 - x0 < 1) x1 = x0 + 1;
            const float t0 = ys(random), t1 = ys(random);
            const float b0 = std::fmin(95, t0 + 10 + ys(random) / 4),
                        b1 = std::fmin(95, t1 + 10 + ys(random) / 4);
            holes.push_back({x0, x1, t0, t1, b0, b1});
            addHole(2, holes.back());
        }
        for (float x = 0.5f; x < 200; x += 1.37f) {
            float top = 100, bottom = 0;
            bool nearEnd = false;
            for (const YaxHole& h : holes) {
                if (std::fabs(x - h.x0) < 0.05f || std::fabs(x - h.x1) < 0.05f) nearEnd = true;
                if (x < h.x0 || x > h.x1) continue;
                const float t = (x - h.x0) / (h.x1 - h.x0);
                top = std::fmin(top, h.top0 + t * (h.top1 - h.top0) - 0.01f);
                bottom = std::fmax(bottom, h.bottom0 + t * (h.bottom1 - h.bottom0) + 0.01f);
            }
            if (nearEnd) continue;
            ASSERT_NEAR(upper(2, x), top, 0.02f) << "trial " << trial << " x " << x;
            ASSERT_NEAR(lower(2, x), bottom, 0.02f) << "trial " << trial << " x " << x;
        }
    }
}

TEST_F(PrismYaxTest, ARunOutPoolStopsSplittingAndIsReportedOnceAFrame) {
    prism_yaxResetBunch(3);
    // A saw of 3000 teeth: far more pieces than a buffer's nodes.
    for (int k = 0; k < 3000; k++) {
        const float x = float(k) * 200.0f / 3000.0f;
        prism_yaxClipSpanBuffer(6, x, 50 - float(k % 2) * 20, x + 0.05f, 50 - float(k % 2) * 20);
    }
    EXPECT_LE(prismYaxState.freeCounts[6], 2); // the last clips needed more than were left
    EXPECT_GT(yaxSplitsRefused, 0);
    auto logged = [this] {
        int lines = 0;
        for (const std::string& l : log.lines())
            if (l.find("Room-over-room span buffer full") != std::string::npos) lines++;
        return lines;
    };
    EXPECT_EQ(logged(), 1);
    // The count is per frame: the next frame's gathering pass starts it from 0, and the frame logs again.
    videoFrameCount++;
    yaxNoDraw = 1;
    yaxDrawLevel = 8;
    prism_yaxSeedSpans();
    EXPECT_EQ(yaxSplitsRefused, 0);
    for (int k = 0; k < 40; k++)
        prism_yaxClipSpanBuffer(6, 3 + k * 0.1f, 10, 3.02f + k * 0.1f, 10);
    EXPECT_GT(yaxSplitsRefused, 0);
    EXPECT_LT(yaxSplitsRefused, 100);
    EXPECT_EQ(logged(), 2);
    // The line is still whole: every x of the view has a height within the view.
    for (float x = 0.25f; x < 200; x += 0.5f) {
        const float y = upper(3, x);
        ASSERT_FALSE(std::isnan(y)) << x;
        ASSERT_GE(y, 29);
        ASSERT_LE(y, 100);
    }
}

TEST_F(PrismYaxTest, RepeatedHolesGiveTheirNodesBack) {
    // The same holes again and again: the pieces a clip splits off without moving them join their
    // neighbours again, so the pool never runs out.
    prism_yaxResetBunch(1);
    for (int k = 0; k < 3000; k++) {
        addHole(1, {40, 120, 30, 50, 70, 60});
        addHole(1, {100, 160, 20, 20, 80, 80});
    }
    EXPECT_EQ(yaxSplitsRefused, 0);
    EXPECT_GT(prismYaxState.freeCounts[2], YAX_SPAN_FREE_HEAD - 3 - 16);
    EXPECT_NEAR(upper(1, 110), 20 - 0.01f, 1e-3);
    EXPECT_NEAR(lower(1, 110), 80 + 0.01f, 1e-3);
}

TEST_F(PrismYaxTest, SideMask) {
    struct Case {
        int16_t noDraw, level, side;
        int cb, fb;
        int mask;
    };
    const Case cases[] = {
        {0, 8, -1, 1, 2, 0},  // drawing, not gathering
        {1, 8, -1, 1, 2, 3},  // the camera's level: both sides
        {1, 8, -1, -1, 2, 2}, // no ceiling bunch
        {1, 8, -1, 1, -1, 1}, // no floor bunch
        {1, 8, -1, 0, 0, 3},  // bunch 0 on both sides
        {1, 7, 0, 1, 2, 1},   // a later pass going up: ceilings only
        {1, 9, 1, 1, 2, 2},   // going down: floors only
        {1, 9, 1, 1, -1, 0},
    };
    for (const Case& c : cases) {
        yaxNoDraw = c.noDraw;
        yaxDrawLevel = c.level;
        yaxDrawSide = c.side;
        EXPECT_EQ(prism_yaxSideMask(c.cb, c.fb), c.mask)
            << c.noDraw << " " << c.level << " " << c.side << " " << c.cb << " " << c.fb;
    }
}

TEST_F(PrismYaxTest, WallsRecordBothSidesInTheMainPassAndOneSideLater) {
    numsectors = 1;
    yaxSetBunches(0, 1, 2);
    ASSERT_EQ(yaxGetBunch(0, 0), 1);
    ASSERT_EQ(yaxGetBunch(0, 1), 2);
    auto record = [] {
        yaxHoleCount[0] = yaxHoleCount[1] = 1;
        yaxHoles[0][0] = {50, 150, 10, 10, 20, 20}; // the ceiling's polygon
        yaxHoles[1][0] = {60, 140, 80, 80, 90, 90}; // the floor's
        prism_yaxProcessWall(0);
    };
    yaxNoDraw = 1;
    yaxDrawLevel = 8;
    yaxDrawSide = -1;
    prism_yaxSeedSpans(); // a new frame
    // A stale record past the count is not read.
    yaxHoles[0][1] = {0, 200, 1, 1, 99, 99};
    record();
    EXPECT_NEAR(upper(1, 100), 10 - 0.01f, 1e-3);
    EXPECT_NEAR(lower(1, 100), 20 + 0.01f, 1e-3);
    EXPECT_NEAR(upper(2, 100), 80 - 0.01f, 1e-3);
    EXPECT_NEAR(lower(2, 100), 90 + 0.01f, 1e-3);

    // The next frame's main pass starts the records afresh; a later pass going up records ceilings only.
    prism_yaxSeedSpans();
    yaxDrawLevel = 7;
    yaxDrawSide = 0;
    yaxHoleCount[0] = yaxHoleCount[1] = 1;
    yaxHoles[0][0] = {50, 150, 30, 30, 40, 40};
    yaxHoles[1][0] = {60, 140, 70, 70, 95, 95};
    prism_yaxProcessWall(0);
    EXPECT_NEAR(upper(1, 100), 30 - 0.01f, 1e-3);
    EXPECT_TRUE(yaxBunchInitialised[0] & 2);
    EXPECT_FALSE(yaxBunchInitialised[0] & 4);
    // Drawing passes record nothing.
    yaxNoDraw = 0;
    yaxHoles[0][0] = {50, 150, 5, 5, 60, 60};
    prism_yaxProcessWall(0);
    EXPECT_NEAR(upper(1, 100), 30 - 0.01f, 1e-3);
}

TEST_F(PrismYaxTest, APassThroughABunchOpensExactlyItsHole) {
    numsectors = 1;
    yaxSetBunches(0, 1, -1);
    yaxNoDraw = 1;
    yaxDrawLevel = 8;
    prism_yaxSeedSpans();
    // Two walls' records of one hole, split at x = 100 (the lines keep a node there).
    yaxHoleCount[0] = 1;
    yaxHoleCount[1] = 0;
    yaxHoles[0][0] = {50, 100, 20, 30, 60, 60};
    prism_yaxProcessWall(0);
    yaxHoles[0][0] = {100, 150, 30, 40, 60, 60};
    prism_yaxProcessWall(0);

    // The pass through bunch 1: a fresh span list, seeded.
    const float sx[4] = {0, 200, 200, 0}, sy[4] = {0, 0, 100, 100};
    prism_initSpans(sx, sy, 4);
    yaxNoDraw = 0;
    yaxDrawLevel = 7;
    yaxDrawSide = 0;
    yaxDrawBunch = 1;
    prism_yaxSeedSpans();
    EXPECT_EQ(yaxNoDraw, 0);
    float top = 0, bottom = 0;
    ASSERT_EQ(prism_spanOpenAt(100, &top, &bottom), 1);
    EXPECT_NEAR(top, 30, 0.05);
    EXPECT_NEAR(bottom, 60, 0.05);
    EXPECT_EQ(prism_spanOpenAt(30, &top, &bottom), 0);
    EXPECT_EQ(prism_spanOpenAt(170, &top, &bottom), 0);
    // Seeding cut the spans at every node of both lines; the pieces that continue each other are joined
    // again: the open hole is one piece (both of its lines are straight across x = 100).
    int nodes = 0;
    for (int i = spanNodes[0].next; i != 0; i = spanNodes[i].next)
        nodes++;
    EXPECT_LE(nodes, 4);

    // A bunch no gathering pass saw: nothing of the view is open.
    prism_initSpans(sx, sy, 4);
    yaxDrawBunch = 3;
    prism_yaxSeedSpans();
    for (float x = 1; x < 200; x += 7)
        EXPECT_EQ(prism_spanOpenAt(x, &top, &bottom), 0) << x;
}

TEST_F(PrismYaxTest, BuffersFollowTheBunchCount) {
    EXPECT_EQ(prismYaxState.bufferCount, 9);
    yaxBunchCount = 1;
    prism_yaxResizeBuffers();
    EXPECT_EQ(prismYaxState.bufferCount, 3);
    yaxBunchCount = 0;
    prism_yaxResizeBuffers();
    EXPECT_EQ(prismYaxState.bufferCount, 1);
}

// The clips of one pass share the span list's call count, tens of thousands on a large map: a piece
// moved by the 32,768th call or later still moves again.
TEST_F(PrismYaxTest, APieceMovedAfterThirtyTwoThousandCallsStillMoves) {
    prism_yaxResetBunch(0);
    spanTag = 32767;
    for (float y : {60.0f, 45.0f, 30.0f})
        prism_yaxClipSpanBuffer(0, 40, y, 120, y);
    EXPECT_EQ(spanTag, 32770);
    EXPECT_NEAR(upper(0, 80), 30 - 0.01f, 1e-3);
}

} // namespace
