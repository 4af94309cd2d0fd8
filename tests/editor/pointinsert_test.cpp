#include "editor/mapops/pointinsert.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/sectorops.h"
#include "editor/services/settings.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/map/intersect.h"
#include "engine/map/ror.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <cmath>
#include <random>

namespace {

class PointInsertTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
        editorgridextent = 524288;
    }
    LogCapture log{LOG_INFO};
};

// The box room's top wall runs from (-1024,-1024) to (1024,-1024).
int topWall() {
    return edit2d_wallAt(-1024, -1024);
}

// The centre and radius of the circle through three points, in long double.
struct Circle {
    long double x, y, r;
};
Circle circleThrough(long double ax, long double ay, long double bx, long double by, long double cx,
                     long double cy) {
    const long double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    const long double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const long double ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    const long double uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
    return {ux, uy, std::hypot(ax - ux, ay - uy)};
}

TEST_F(PointInsertTest, TheCircleToolChoosesAWallAndLetsGo) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    EXPECT_EQ(circleWall, -1);
    EXPECT_EQ(circlePointCount, 7);
    EXPECT_EQ(editor_circleToggle(-1), 0);
    EXPECT_EQ(editor_circleToggle(2), 1);
    EXPECT_EQ(circleWall, 2);
    EXPECT_EQ(editor_circleToggle(1), 1);
    EXPECT_EQ(circleWall, -1);
    sideView = 1; // no circle tool in the side view
    EXPECT_EQ(editor_circleToggle(2), 0);
}

TEST_F(PointInsertTest, ThePointCountStaysWithinItsRange) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    EXPECT_EQ(editor_circleCountStep(1), 0); // the tool is off
    circleWall = 0;
    for (int i = 0; i < 100; ++i)
        editor_circleCountStep(-1);
    EXPECT_EQ(circlePointCount, 1);
    EXPECT_EQ(editor_circleCountStep(-1), 0);
    for (int i = 0; i < 100; ++i)
        editor_circleCountStep(1);
    EXPECT_EQ(circlePointCount, CIRCLE_POINTS_MAX);
    EXPECT_EQ(editor_circleCountStep(1), 0);
    EXPECT_EQ(editor_circleCountStep(-1), 1);
    EXPECT_EQ(circlePointCount, CIRCLE_POINTS_MAX - 1);
}

TEST_F(PointInsertTest, APointerOnTheWallsLineGivesNoArc) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    circleWall = topWall();
    const MapSnapshot before = MapSnapshot::take();
    const CircleArc arc = editor_circlePass(edit2d_pointer(3000, -1024), true);
    EXPECT_FALSE(arc.valid);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(circleWall, topWall());
}

// The arc bends towards the pointer's side of the wall and its points lie on the circle through the
// wall's ends and the pointer; near the map's corners too, where the products pass 32 bits.
TEST_F(PointInsertTest, TheArcLiesOnThePointersSideOnTheCircleThroughIt) {
    struct Case {
        int32_t x1, y1, x2, y2, mx, my;
    };
    const Case cases[] = {
        {-1024, -1024, 1024, -1024, 0, -1500},
        {-1024, -1024, 1024, -1024, 300, -600},
        {-300000, 0, 300000, 0, 100000, -250000},
        {-300000, 0, 300000, 0, -50000, 200000},
        {200000, 500000, 520000, 500000, 400000, 300000},
        {-520000, -520000, -100000, -400000, -300000, -500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " pointer "
                                        << c.mx << "," << c.my);
        TearDown();
        SetUp();
        testmap_addSector({{{c.x1, c.y1}, {c.x2, c.y2}, {c.x2 + 7, c.y2 + 900001}}});
        circleWall = 0;
        circlePointCount = 9;
        const CircleArc arc = editor_circleArc(edit2d_pointer(c.mx, c.my));
        ASSERT_TRUE(arc.valid);
        ASSERT_EQ(arc.count, 9);
        const Circle exact = circleThrough(c.x1, c.y1, c.x2, c.y2, c.mx, c.my);
        EXPECT_NEAR(double(arc.centreX), double(exact.x), 2.0 + double(exact.r) * 1e-6);
        EXPECT_NEAR(double(arc.centreY), double(exact.y), 2.0 + double(exact.r) * 1e-6);
        const auto side = [&](long double px, long double py) {
            return (c.x2 - c.x1) * (py - c.y1) - (c.y2 - c.y1) * (px - c.x1);
        };
        const bool pointerSide = side(c.mx, c.my) > 0;
        for (int i = 0; i < arc.count; ++i) {
            const long double px = arc.points[i][0], py = arc.points[i][1];
            EXPECT_NEAR(double(std::hypot(px - exact.x, py - exact.y)), double(exact.r),
                        8 + double(exact.r) / 2048)
                << "point " << i;
            EXPECT_EQ(side(px, py) > 0, pointerSide) << "point " << i;
        }
        // Along the arc from the wall's first point towards its second.
        const long double d1 =
            std::hypot(arc.points[0][0] - (long double)c.x1, arc.points[0][1] - (long double)c.y1);
        const long double d2 =
            std::hypot(arc.points[0][0] - (long double)c.x2, arc.points[0][1] - (long double)c.y2);
        EXPECT_LT(d1, d2);
    }
}

// A half circle over a wall of length 524292: the centre is the wall's middle, and the radius is four
// times the integer square root of (262146^2 >> 4) = 65536^2 + 65536, i.e. 4 * 65536 (65537^2 is more).
// The one point lies on the centre's row at the radius.
TEST_F(PointInsertTest, TheRadiusIsFourTimesTheIntegerRootOfTheSixteenthOfTheSquare) {
    testmap_addSector({{{0, -262146}, {0, 262146}, {-300000, 0}}});
    circleWall = 0;
    circlePointCount = 1;
    const CircleArc arc = editor_circleArc(edit2d_pointer(262146, 0));
    ASSERT_TRUE(arc.valid);
    EXPECT_EQ(arc.centreX, 0);
    EXPECT_EQ(arc.centreY, 0);
    ASSERT_EQ(arc.count, 1);
    EXPECT_EQ(arc.points[0][0], 4 * 65536);
    EXPECT_EQ(arc.points[0][1], 0);
}

TEST_F(PointInsertTest, APointerNearlyOnALongWallStillGivesPointsInTheMap) {
    testmap_addSector({{{-524288, 0}, {524288, 0}, {0, 524288}}});
    circleWall = 0;
    for (int32_t my : {-16, -17, 16, 300}) {
        const CircleArc arc = editor_circleArc(edit2d_pointer(1, my));
        ASSERT_TRUE(arc.valid) << my;
        for (int i = 0; i < arc.count; ++i) {
            EXPECT_LE(std::abs(arc.points[i][0]), 524288);
            EXPECT_LE(std::abs(arc.points[i][1]), 524288);
        }
    }
}

TEST_F(PointInsertTest, SpaceInsertsTheArcsPointsInOrder) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const int w = topWall();
    circleWall = w;
    const CircleArc arc = editor_circlePass(edit2d_pointer(0, -1500), true);
    ASSERT_TRUE(arc.valid);
    EXPECT_STREQ(statusLineText, "Circle points inserted.");
    EXPECT_EQ(numwalls, 4 + 7);
    EXPECT_EQ(circleWall, -1);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(walls[w + 1 + i].x, arc.points[i][0]) << i;
        EXPECT_EQ(walls[w + 1 + i].y, arc.points[i][1]) << i;
    }
    EXPECT_EQ(walls[w + 8].x, 1024);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(mapChanged, 1);
}

TEST_F(PointInsertTest, TheTiltedSideViewShowsTheArcButInsertsNothing) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    circleWall = topWall();
    sideView = 1;
    sideViewElevation = 300;
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_TRUE(editor_circlePass(edit2d_pointer(0, -1500), true).valid);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(circleWall, topWall());
}

TEST_F(PointInsertTest, ACircleOnARedWallNeedsTwiceThePoints) {
    testmap_grid(4092, 1, 128, -524288, 0); // 16368 walls; wall 1 is red
    testmap_addSector({{{0, 8192}, {1024, 8192}, {1024, 9216}}});
    ASSERT_EQ(numwalls, 16371);
    circleWall = 1;
    const MapSnapshot before = MapSnapshot::take();
    const Command2D pointer = edit2d_pointer(walls[1].x + 40, walls[1].y + 64);
    editor_circlePass(pointer, true); // 16371 + 2 * 7 = 16385
    EXPECT_STREQ(statusLineText, "Inserting circle points would exceed wall limit.");
    EXPECT_EQ(circleWall, 1);
    EXPECT_TRUE(MapSnapshot::take() == before);
    editor_circleCountStep(-1);
    editor_circlePass(pointer, true);
    EXPECT_STREQ(statusLineText, "Circle points inserted.");
    EXPECT_EQ(numwalls, MAXWALLS - 1);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(PointInsertTest, RemovingWallsTurnsTheCircleToolOff) {
    testmap_grid(3, 1, 1024);
    circleWall = 9; // a wall of sector 2
    editor_deleteSector(0);
    EXPECT_EQ(circleWall, -1);
    const MapSnapshot before = MapSnapshot::take();
    editor_circlePass(edit2d_pointer(1500, 1500), true);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(PointInsertTest, InsertedWallsLeaveTheCircleOnItsWall) {
    testmap_grid(3, 1, 1024);
    circleWall = 9;
    const wall chosen = walls[9];
    editor_insertPoint(0, 512, 0, -1, nullptr); // sector 0's white bottom wall
    EXPECT_EQ(circleWall, 10);
    EXPECT_EQ(walls[circleWall].x, chosen.x);
    EXPECT_EQ(walls[circleWall].y, chosen.y);
}

TEST_F(PointInsertTest, IInsertsThePointersProjection) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const int64_t area = edit2d_twiceArea(0);
    editor_insertPointAtPointer(edit2d_pointer(100, -1000), topWall());
    EXPECT_STREQ(statusLineText, "Point inserted.");
    ASSERT_EQ(numwalls, 5);
    EXPECT_EQ(walls[topWall() + 1].x, 100);
    EXPECT_EQ(walls[topWall() + 1].y, -1024);
    EXPECT_EQ(edit2d_twiceArea(0), area);
    EXPECT_EQ(editops_structureFaults(), "");
}

// Stacked rooms seen from below: the upper room's walls are greyed out. A point inserted into the lower
// room moves them up a slot, and the grey-out moves with them; the record of a detached highlight's
// former partners, whose indices no longer hold, is dropped.
TEST_F(PointInsertTest, IMovesTheGreyOutWithTheWallsAndDropsTheDetachRecord) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    editorPos.z = -8000;
    yaxUpdateEditorMask(editorPos.z);
    for (int w = 0; w < 8; ++w)
        ASSERT_EQ(highlightBit(yaxGrayWalls, w), w >= 4) << w;
    highlightSetBit(selSectors, 0, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_NE(detachedNextWalls, nullptr);
    editor_insertPointAtPointer(edit2d_pointer(100, -1000), topWall());
    // The wall is linked to the upper room's wall above it, which takes a point too.
    EXPECT_TRUE(log.has(LOG_INFO, "Inserted 2 points for constrained wall."));
    ASSERT_EQ(numwalls, 10);
    ASSERT_EQ(sectors[1].wallptr, 5);
    for (int w = 0; w < 10; ++w)
        EXPECT_EQ(highlightBit(yaxGrayWalls, w), w >= 5) << w;
    EXPECT_EQ(detachedNextWalls, nullptr);
}

TEST_F(PointInsertTest, IAtAnEndOfTheWallInsertsNothingButMarksTheMap) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const MapSnapshot before = MapSnapshot::take();
    editor_insertPointAtPointer(edit2d_pointer(1500, -1100), topWall()); // projects past the second end
    EXPECT_STREQ(statusLineText, "Point not inserted.");
    Command2D snapping = edit2d_pointer(-1020, -1000);
    snapping.gridLock = true;
    snapping.gridLevel = 4;
    statusLineText[0] = 0;
    editor_insertPointAtPointer(snapping, topWall()); // (-1020,-1024) snaps onto the first end
    EXPECT_STREQ(statusLineText, "Point not inserted.");
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(mapChanged, 1);
}

TEST_F(PointInsertTest, ADrawingSurvivesIAtTheSameIndicesBehindTheGrownMap) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    newnumwalls = numwalls;
    editor_addDrawnPoint(5000, 5000);
    editor_addDrawnPoint(6000, 5000);
    const int red = edit2d_wallAt(0, -1024); // sector 0's right wall, two-sided
    ASSERT_GE(walls[red].nextwall, 0);
    editor_insertPointAtPointer(edit2d_pointer(10, 0), red);
    EXPECT_STREQ(statusLineText, "Point inserted.");
    ASSERT_EQ(numwalls, 10);
    EXPECT_EQ(newnumwalls, 12);
    EXPECT_EQ(walls[10].x, 5000);
    EXPECT_EQ(walls[11].x, 6000);
    EXPECT_EQ(walls[10].point2, 11);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(PointInsertTest, ADrawingThatNoLongerFitsIsDropped) {
    testmap_grid(4095, 1, 128, -524288, 0); // 16380 walls; wall 0 is white
    newnumwalls = numwalls;
    for (int i = 0; i < 3; ++i)
        editor_addDrawnPoint(5000 + i, 5000);
    editor_insertPointAtPointer(edit2d_pointer(walls[0].x + 64, walls[0].y), 0);
    EXPECT_STREQ(statusLineText, "Point inserted.");
    EXPECT_EQ(numwalls, 16381);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(editor_drawnWallsBackupCount(), 0);
}

TEST_F(PointInsertTest, IOnARedWallAtTheWallLimitIsRefused) {
    testmap_grid(4095, 1, 128, -524288, 0);                       // 16380 walls
    testmap_addSector({{{0, 8192}, {1024, 8192}, {1024, 9216}}}); // 16383
    const MapSnapshot before = MapSnapshot::take();
    editor_insertPointAtPointer(edit2d_pointer(walls[1].x, walls[1].y + 64), 1);
    EXPECT_STREQ(statusLineText, "Inserting point would exceed wall limit.");
    EXPECT_TRUE(MapSnapshot::take() == before);
    editor_insertPointAtPointer(edit2d_pointer(64, 8192), numwalls - 3); // a white wall still fits
    EXPECT_STREQ(statusLineText, "Point inserted.");
    EXPECT_EQ(numwalls, MAXWALLS);
}

// In the side view the pointer is projected onto the wall's screen image: a quarter of the way along the
// image is a quarter of the way along the wall.
TEST_F(PointInsertTest, InTheSideViewIProjectsOntoTheWallsScreenImage) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const int w = topWall(), second = walls[w].point2;
    sideView = 1;
    sideViewWallScreen[w][0] = 100;
    sideViewWallScreen[w][1] = 200;
    sideViewWallScreen[second][0] = 300;
    sideViewWallScreen[second][1] = 200;
    Command2D c = edit2d_pointer(0, 0);
    c.screenX = 150;
    c.screenY = 210;
    editor_insertPointAtPointer(c, w);
    EXPECT_STREQ(statusLineText, "Point inserted.");
    EXPECT_EQ(walls[w + 1].x, -512);
    EXPECT_EQ(walls[w + 1].y, -1024);
    c.screenX = 90; // before the image's start: nothing along it
    editor_insertPointAtPointer(c, w);
    EXPECT_STREQ(statusLineText, "Point not inserted.");
    EXPECT_EQ(numwalls, 5);
}

TEST_F(PointInsertTest, AnInconsistentDrawingIsReportedAndNothingInserted) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    newnumwalls = numwalls; // drawing, with no point drawn
    const MapSnapshot before = MapSnapshot::take();
    editor_insertPointAtPointer(edit2d_pointer(0, -1024), topWall());
    EXPECT_TRUE(log.has(LOG_INFO, "Error backing up drawn walls (code 2)!"));
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// --- Batch insertion -------------------------------------------------------------------------------

// Puts the path's points but the last as the outline being drawn; the last is the pointer.
Command2D drawPath(const std::vector<TestPoint>& path) {
    newnumwalls = numwalls;
    for (size_t i = 0; i + 1 < path.size(); ++i)
        editor_addDrawnPoint(path[i].first, path[i].second);
    return edit2d_pointer(path.back().first, path.back().second);
}

TEST_F(PointInsertTest, APathCrossingNothingInsertsNothingAndEndsTheDrawing) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    EXPECT_EQ(editor_batchInsertPoints(drawPath({{-500, -500}, {500, 500}})), 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Batch-inserted 0 points in total"));
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(numwalls, 4);
}

TEST_F(PointInsertTest, APathAcrossARedWallSplitsBothSidesOnce) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    EXPECT_EQ(editor_batchInsertPoints(drawPath({{-1000, 10}, {1000, 10}})), 1);
    EXPECT_TRUE(log.has(LOG_INFO, "Batch-inserted 1 points in total"));
    EXPECT_EQ(numwalls, 10);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(mapChanged, 1);
}

// Two storeys drawn over each other (sector 1 inside sector 0's outline): a path across both right walls
// splits only the walls shown, passing over the greyed-out storey's, each way round.
TEST_F(PointInsertTest, ABatchInsertionPassesOverAGreyedOutStorey) {
    for (const int grey : {0, 1}) {
        SCOPED_TRACE(grey);
        mapdata_clear();
        testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
        testmap_addSector({{{-900, -700}, {900, -800}, {900, 800}, {-900, 700}}}, -24576, -8192);
        for (int w = 0; w < numwalls; w++)
            highlightSetBit(yaxGrayWalls, w, (w < 4) == (grey == 0));
        EXPECT_EQ(editor_batchInsertPoints(drawPath({{0, 0}, {2000, 37}})), 1);
        EXPECT_EQ(sectors[0].wallnum, grey == 0 ? 4 : 5);
        EXPECT_EQ(sectors[1].wallnum, grey == 0 ? 5 : 4);
        memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    }
}

// Sector 1's left wall (its last, two-sided with sector 0's wall 1) and its top wall before it are both
// crossed: splitting the partner below them moves the top wall up just before it would be visited.
TEST_F(PointInsertTest, AWallBesideASplitPartnerIsNotPassedOver) {
    testmap_grid(2, 1, 1024);
    EXPECT_EQ(editor_batchInsertPoints(drawPath({{900, 900}, {1200, 1100}})), 2);
    EXPECT_EQ(numwalls, 8 + 3);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(PointInsertTest, APathThroughACornerInsertsNothingThere) {
    testmap_grid(2, 1, 1024);
    EXPECT_EQ(editor_batchInsertPoints(drawPath({{512, 512}, {1536, -512}})), 0);
    EXPECT_EQ(numwalls, 8);
}

// The path crosses wall 1 (x = 1024) a twentyfifth of a unit below its first point, and the crossing
// rounds onto that point: no wall is split there; the crossing of wall 4 (y = 0) at x = 1025 goes in.
TEST_F(PointInsertTest, ACrossingRoundedOntoAWallsEndIsLeftOut) {
    testmap_grid(2, 1, 1024);
    int32_t ix, iy, iz;
    ASSERT_EQ(lineintersect(1100, -3, 0, 1000, 1, 0, 1024, 0, 1024, 1024, &ix, &iy, &iz), 1);
    ASSERT_EQ(ix, 1024);
    ASSERT_EQ(iy, 0);
    EXPECT_EQ(editor_batchInsertPoints(drawPath({{1100, -3}, {1000, 1}})), 1);
    EXPECT_EQ(numwalls, 9);
    for (int w = 0; w < numwalls; ++w) {
        const wall& end = walls[walls[w].point2];
        EXPECT_FALSE(walls[w].x == end.x && walls[w].y == end.y) << "wall " << w << " has no length";
    }
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

// The exact crossing test of the oracle: segment ab crosses cd at a point inside both.
int pointInsertOrientation(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    const int64_t v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return (v > 0) - (v < 0);
}

class BatchOracle : public PointInsertTest, public ::testing::WithParamInterface<TestPoint> {};

INSTANTIATE_TEST_SUITE_P(Offsets, BatchOracle,
                         ::testing::Values(TestPoint{0, 0}, TestPoint{516096, -516096},
                                           TestPoint{-516096, 516096}));

// Random paths over a grid: the walls grow by exactly the walls that an exact test says the path crosses
// (both sides of a two-sided wall), and the map stays sound.
TEST_P(BatchOracle, OnePointPerCrossedWall) {
    const auto [ox, oy] = GetParam();
    std::mt19937 random(4077);
    auto between = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
    int runs = 0, crossingsSeen = 0;
    for (int attempt = 0; attempt < 400 && runs < 40; ++attempt) {
        ASSERT_GE(edit2d_loadMoved(genmap_grid(36, 1024, 6), ox, oy, tempDir()), 0);
        const bool axes = attempt % 3 == 0; // some paths run along the axes, through grid corners' lines
        std::vector<TestPoint> path;
        const int points = 2 + int(random() % 3);
        for (int i = 0; i < points; ++i) {
            int32_t x = between(-500, 6644), y = between(-500, 6644);
            if (axes && i > 0) {
                if (random() & 1)
                    x = path.back().first - ox;
                else
                    y = path.back().second - oy;
            }
            path.push_back({x + ox, y + oy});
        }
        // The oracle, against the walls as they are: crossings strictly inside both, far from wall ends, each
        // wall crossed by one segment at most.
        std::vector<int> crossedBy(size_t(numwalls), -1);
        int expected = 0;
        bool usable = true;
        for (size_t k = 0; k + 1 < path.size() && usable; ++k) {
            const auto [ax, ay] = path[k];
            const auto [bx, by] = path[k + 1];
            if (ax == bx && ay == by) usable = false;
            for (int w = 0; w < numwalls && usable; ++w) {
                const wall& c = walls[w];
                const wall& d = walls[c.point2];
                const int o1 = pointInsertOrientation(ax, ay, bx, by, c.x, c.y),
                          o2 = pointInsertOrientation(ax, ay, bx, by, d.x, d.y);
                const int o3 = pointInsertOrientation(c.x, c.y, d.x, d.y, ax, ay),
                          o4 = pointInsertOrientation(c.x, c.y, d.x, d.y, bx, by);
                if (o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0) {
                    // Touching a wall's end or running along it: not a case for the oracle.
                    if (std::max(ax, bx) >= std::min(c.x, d.x) && std::min(ax, bx) <= std::max(c.x, d.x) &&
                        std::max(ay, by) >= std::min(c.y, d.y) && std::min(ay, by) <= std::max(c.y, d.y))
                        usable = false;
                    continue;
                }
                if (o1 == o2 || o3 == o4) continue;
                // Far enough from the wall's ends that the rounded crossing is not one of them.
                const long double t =
                    (long double)((bx - ax) * int64_t(c.y - ay) - (by - ay) * int64_t(c.x - ax)) /
                    (long double)((bx - ax) * int64_t(c.y - d.y) - (by - ay) * int64_t(c.x - d.x));
                const long double along = t * std::hypot((long double)(d.x - c.x), (long double)(d.y - c.y));
                if (along < 3 || along > std::hypot((long double)(d.x - c.x), (long double)(d.y - c.y)) - 3)
                    usable = false;
                if (crossedBy[size_t(w)] >= 0) usable = false;
                crossedBy[size_t(w)] = int(k);
                ++expected;
            }
        }
        if (!usable) continue;
        ++runs;
        crossingsSeen += expected;
        const int before = numwalls;
        const int64_t area = edit2d_mapTwiceArea();
        editor_batchInsertPoints(drawPath(path));
        EXPECT_EQ(numwalls - before, expected) << "attempt " << attempt;
        EXPECT_EQ(editops_structureFaults(), "") << "attempt " << attempt;
        EXPECT_EQ(editor_checkCorruption(4, 0), 0) << "attempt " << attempt;
        // The crossings are the engine's line intersections, rounded along the path: a point may sit a unit
        // off its wall, so the area changes by at most a unit strip per crossing.
        EXPECT_LE(std::llabs(edit2d_mapTwiceArea() - area), int64_t(expected) * 2 * 2048)
            << "attempt " << attempt;
        if (HasFailure()) return;
    }
    EXPECT_GE(runs, 30);
    EXPECT_GT(crossingsSeen, 100);
}

} // namespace

namespace {

// With the pointer a unit or two off a long wall the circle's centre lies billions of units away: it is
// still the centre of the circle through the wall's ends and the pointer, (L^2 - d^2) / 2d from the
// wall's middle for half-length L and distance d (to within the sixteenths the products drop).
TEST_F(PointInsertTest, AFarCentreKeepsItsWholeValue) {
    testmap_addSector({{{-400000, 0}, {400000, 0}, {0, 400000}}});
    testmap_addSector({{{500000, -400000}, {500000, 400000}, {100000, 0}}});
    for (int32_t d : {1, 2, 16}) {
        SCOPED_TRACE(d);
        const double away = (400000.0 * 400000.0 - double(d) * d) / (2.0 * d);
        circleWall = 0;
        CircleArc arc = editor_circleArc(edit2d_pointer(0, -d));
        ASSERT_TRUE(arc.valid);
        EXPECT_EQ(arc.centreX, 0);
        EXPECT_NEAR(double(arc.centreY), away, 1000.0);
        circleWall = 3;
        arc = editor_circleArc(edit2d_pointer(500000 + d, 0));
        ASSERT_TRUE(arc.valid);
        EXPECT_NEAR(double(arc.centreX), 500000.0 - away, 1000.0);
        EXPECT_EQ(arc.centreY, 0);
    }
}

// The circle's points may take the wall slots up to the last one.
TEST_F(PointInsertTest, ACircleMayFillTheWallsToTheLimit) {
    testmap_grid(4092, 1, 128, -524288, 0);                       // 16368 walls; wall 0 is white
    testmap_addSector({{{0, 8192}, {1024, 8192}, {1024, 9216}}}); // 16371
    circleWall = 0;
    circlePointCount = MAXWALLS - numwalls;
    editor_circlePass(edit2d_pointer(walls[0].x + 64, walls[0].y - 40), true);
    EXPECT_STREQ(statusLineText, "Circle points inserted.");
    EXPECT_EQ(numwalls, MAXWALLS);
    EXPECT_EQ(editops_structureFaults(), "");
}

} // namespace

namespace {

// The tool on wall 0 lets go like on any wall; a step of no points changes nothing.
TEST_F(PointInsertTest, TheToolOnWallZeroLetsGoAndAStepOfNothingChangesNothing) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    EXPECT_EQ(editor_circleToggle(0), 1);
    EXPECT_EQ(circleWall, 0);
    EXPECT_EQ(editor_circleCountStep(0), 0);
    EXPECT_EQ(circlePointCount, 7);
    EXPECT_EQ(editor_circleToggle(2), 1);
    EXPECT_EQ(circleWall, -1);
}

// The wall that closes the first loop (its point2 is wall 0) bends like any other; a wall slot behind
// the map gives no arc, and a pass turns the tool off from it, also from wall 0 of an empty map.
TEST_F(PointInsertTest, TheClosingWallBendsAndStaleWallsTurnTheToolOff) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const int closing = numwalls - 1;
    ASSERT_EQ(walls[closing].point2, 0);
    circleWall = closing;
    EXPECT_TRUE(editor_circleArc(edit2d_pointer(-1500, 0)).valid);
    walls[numwalls] = walls[0];
    walls[numwalls].point2 = 1; // a stale record behind the map, pointing into it
    circleWall = numwalls;
    EXPECT_FALSE(editor_circleArc(edit2d_pointer(0, -1500)).valid);
    const MapSnapshot before = MapSnapshot::take();
    editor_circlePass(edit2d_pointer(0, -1500), true);
    EXPECT_EQ(circleWall, -1);
    EXPECT_TRUE(MapSnapshot::take() == before);
    mapdata_clear();
    circleWall = 0;
    editor_circlePass(edit2d_pointer(0, -1500), false);
    EXPECT_EQ(circleWall, -1);
}

// Points go in only with Space, and only a tilted side view refuses them: the top view with a tilt left
// from an earlier side view, and the side view from straight above, take them.
TEST_F(PointInsertTest, OnlySpaceInsertsAndOnlyATiltedSideViewRefuses) {
    struct Case {
        const char* name;
        bool space;
        int32_t side, elevation;
        bool inserted;
    };
    const Case cases[] = {
        {"no Space", false, 0, 512, false},
        {"top view, tilt kept from the side view", true, 0, 300, true},
        {"side view from straight above", true, 1, 512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
        circleWall = topWall();
        sideView = c.side;
        sideViewElevation = c.elevation;
        editor_circlePass(edit2d_pointer(0, -1500), c.space);
        EXPECT_EQ(numwalls, c.inserted ? 4 + 7 : 4);
        EXPECT_EQ(circleWall, c.inserted ? -1 : topWall());
        sideView = 0;
        sideViewElevation = 512;
        circleWall = -1;
    }
}

// I on the wall that closes the first loop inserts there; I on a wall slot behind the map changes
// nothing, not even the changed flag.
TEST_F(PointInsertTest, IOnTheClosingWallAndOnAStaleSlot) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const int closing = numwalls - 1; // from (-1024,1024) to (-1024,-1024)
    ASSERT_EQ(walls[closing].point2, 0);
    editor_insertPointAtPointer(edit2d_pointer(-1034, 100), closing);
    EXPECT_STREQ(statusLineText, "Point inserted.");
    ASSERT_EQ(numwalls, 5);
    EXPECT_EQ(walls[closing + 1].x, -1024);
    EXPECT_EQ(walls[closing + 1].y, 100);
    walls[numwalls] = walls[0];
    walls[numwalls].point2 = 1;
    mapChanged = 0;
    statusLineText[0] = 0;
    const MapSnapshot before = MapSnapshot::take();
    editor_insertPointAtPointer(edit2d_pointer(0, -1030), numwalls);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(mapChanged, 0);
    EXPECT_STREQ(statusLineText, "");
}

// A full map takes no point, not even into a one-sided wall.
TEST_F(PointInsertTest, IAtTheFullWallCountIsRefused) {
    testmap_grid(4096, 1, 128, -524288, 0); // 16384 walls; wall 0 is white
    ASSERT_EQ(numwalls, MAXWALLS);
    const MapSnapshot before = MapSnapshot::take();
    editor_insertPointAtPointer(edit2d_pointer(walls[0].x + 64, walls[0].y), 0);
    EXPECT_STREQ(statusLineText, "Inserting point would exceed wall limit.");
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// In the side view, an offset whose two components round to the same value is measured along the
// image's x: the image runs 1000 across and 1001 down, the pointer's projection lies 3277/32768 along it,
// both offsets are 100, and the point goes (100 << 24) / 1000 = 1677721 parts in 2^24 along the wall.
TEST_F(PointInsertTest, InTheSideViewEqualOffsetsAreMeasuredAcross) {
    testmap_addSector({{{-400000, 0}, {400000, 0}, {0, 400000}}});
    sideView = 1;
    sideViewWallScreen[0][0] = 100;
    sideViewWallScreen[0][1] = 100;
    sideViewWallScreen[1][0] = 1100;
    sideViewWallScreen[1][1] = 1101;
    Command2D c = edit2d_pointer(0, 0);
    c.screenX = 80;
    c.screenY = 320;
    editor_insertPointAtPointer(c, 0);
    EXPECT_STREQ(statusLineText, "Point inserted.");
    EXPECT_EQ(walls[1].x, -400000 + int32_t((int64_t(800000) * 1677721) >> 24)); // -320001
    EXPECT_EQ(walls[1].y, 0);
    sideView = 0;
}

// In the side view a wall off the axes, whose screen image runs mostly across in one row and mostly down
// in the other: the point goes along the wall by the image's larger offset over the image's extent on
// that axis, in x and in y alike. Worked by hand from the projection: row 1 lies 13107/32768 along an
// image of (500, -250), offsets (199, -100), q = (199 << 24) / 500; row 2 lies 17825/32768 along (250,
// 500), offsets (135, 271), q = (271 << 24) / 500.
TEST_F(PointInsertTest, InTheSideViewAWallOffTheAxesTakesTheLargerOffset) {
    struct Case {
        int32_t s1x, s1y, s2x, s2y, px, py;
        int32_t x, y;
    };
    const Case cases[] = {
        {120, 400, 620, 150, 320, 300, -101001, 500},
        {120, 150, 370, 650, 300, 400, -29001, -35500},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.s2x << "," << k.s2y);
        mapdata_clear();
        testmap_addSector({{{-300000, 100000}, {200000, -150000}, {250000, 300000}}});
        sideView = 1;
        sideViewWallScreen[0][0] = k.s1x;
        sideViewWallScreen[0][1] = k.s1y;
        sideViewWallScreen[1][0] = k.s2x;
        sideViewWallScreen[1][1] = k.s2y;
        Command2D c = edit2d_pointer(0, 0);
        c.screenX = k.px;
        c.screenY = k.py;
        editor_insertPointAtPointer(c, 0);
        EXPECT_STREQ(statusLineText, "Point inserted.");
        EXPECT_EQ(walls[1].x, k.x);
        EXPECT_EQ(walls[1].y, k.y);
        sideView = 0;
    }
}

// Enter on a drawing that has only its free end ends it with nothing inserted, and the map is not
// marked changed.
TEST_F(PointInsertTest, EnterOnADrawingOfOnlyItsFreeEndEndsIt) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    mapChanged = 0;
    newnumwalls = numwalls;
    EXPECT_EQ(editor_batchInsertPoints(edit2d_pointer(0, 0)), 0);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_TRUE(log.has(LOG_INFO, "Batch-inserted 0 points in total"));
    EXPECT_EQ(mapChanged, 0);
}

// A path across a wall of the lower of two stacked rooms, with both levels shown: the upper room's wall
// on the same line is split with it, once, and not again when the loop comes to it.
TEST_F(PointInsertTest, APathAcrossStackedWallsSplitsEachOnce) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    EXPECT_EQ(editor_batchInsertPoints(drawPath({{10, 0}, {10, -2000}})), 2);
    EXPECT_EQ(numwalls, 10);
    for (int w = 0; w < numwalls; ++w) {
        const wall& end = walls[walls[w].point2];
        EXPECT_FALSE(walls[w].x == end.x && walls[w].y == end.y) << "wall " << w << " has no length";
    }
    EXPECT_EQ(editops_structureFaults(), "");
}

} // namespace

namespace {

// The box room's first wall (its top) and the wall that closes its loop (its left, whose point2 is wall
// 0) are crossed like any others.
TEST_F(PointInsertTest, APathCrossesTheFirstWallAndTheWallClosingTheLoop) {
    struct Case {
        const char* name;
        std::vector<TestPoint> path;
        int wall;     // the new wall
        int32_t x, y; // its point, to a unit along the path (the crossing is rounded)
    };
    const Case cases[] = {
        {"the first wall", {{10, -2000}, {10, 0}}, 1, 10, -1024},
        {"the closing wall", {{-2000, 10}, {0, 10}}, 4, -1024, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
        EXPECT_EQ(editor_batchInsertPoints(drawPath(c.path)), 1);
        ASSERT_EQ(numwalls, 5);
        EXPECT_NEAR(walls[c.wall].x, c.x, 1);
        EXPECT_NEAR(walls[c.wall].y, c.y, 1);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

} // namespace
namespace {

// The side tests drop sixteenths: a pointer a unit below a wall 15 long gives 0 on both sides, and a tie
// runs the arc forward from the first point's angle, here round over the top of the circle.
TEST_F(PointInsertTest, ASideTieRunsTheArcForward) {
    testmap_addSector({{{0, 0}, {15, 0}, {15, 900}}});
    circleWall = 0;
    const CircleArc arc = editor_circleArc(edit2d_pointer(7, 1));
    ASSERT_TRUE(arc.valid);
    ASSERT_EQ(arc.count, 7);
    for (int i = 0; i < arc.count; ++i)
        EXPECT_LT(arc.points[i][1], 0) << "point " << i;
}

} // namespace

namespace {

// Batch insertion into the lower of two stacked rooms seen from below: the upper room's wall on the
// same line is split with it, the grey-out moves with the upper room's walls, and the record of a
// detached highlight's former partners is dropped.
TEST_F(PointInsertTest, BatchInsertionMovesTheGreyOutAndDropsTheDetachRecord) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    editorPos.z = -8000;
    yaxUpdateEditorMask(editorPos.z);
    highlightSetBit(selSectors, 0, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_NE(detachedNextWalls, nullptr);
    EXPECT_EQ(editor_batchInsertPoints(drawPath({{10, 0}, {10, -2000}})), 2);
    ASSERT_EQ(numwalls, 10);
    ASSERT_EQ(sectors[1].wallptr, 5);
    for (int w = 0; w < 10; ++w)
        EXPECT_EQ(highlightBit(yaxGrayWalls, w), w >= 5) << w;
    EXPECT_EQ(detachedNextWalls, nullptr);
}

// The circle tool's points leave a drawing in progress as it was, behind the grown map, and drop the
// record of a detached highlight's former partners.
TEST_F(PointInsertTest, ADrawingSurvivesTheCircleToolAndTheDetachRecordIsDropped) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    highlightSetBit(selSectors, 1, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_NE(detachedNextWalls, nullptr);
    newnumwalls = numwalls;
    editor_addDrawnPoint(5000, 5000);
    editor_addDrawnPoint(6000, 5000);
    circleWall = edit2d_wallAt(-2048, -1024); // sector 0's top wall
    ASSERT_GE(circleWall, 0);
    editor_circlePass(edit2d_pointer(-1024, -1500), true);
    EXPECT_STREQ(statusLineText, "Circle points inserted.");
    ASSERT_EQ(numwalls, 8 + 7);
    EXPECT_EQ(newnumwalls, 17);
    EXPECT_EQ(walls[15].x, 5000);
    EXPECT_EQ(walls[16].x, 6000);
    EXPECT_EQ(walls[15].point2, 16);
    EXPECT_EQ(detachedNextWalls, nullptr);
    EXPECT_EQ(editops_structureFaults(), "");
}

} // namespace
