#include "editor/mapops/wallpoints.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/wallblocks.h"
#include "engine/map/dragpoint.h"
#include "engine/map/ror.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

namespace {

class WallPointsTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
        testtiles_set(0, 64, 64);
        testtiles_install();
    }
    LogCapture log{LOG_INFO};
};

TEST_F(WallPointsTest, SplittingAWhiteWallKeepsTheTextureScaleAndPanning) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{2048, 0}, {3072, 0}, {3072, 1024}}});
    walls[0].xrepeat = 8;
    walls[0].yrepeat = 8;
    int32_t index = 2;
    editor_splitWall(0, 512, 0, &index);
    EXPECT_EQ(numwalls, 8);
    EXPECT_EQ(sectors[0].wallnum, 5);
    EXPECT_EQ(sectors[1].wallptr, 5);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(walls[0].point2, 1);
    EXPECT_EQ(walls[1].x, 512);
    EXPECT_EQ(walls[1].point2, 2);
    EXPECT_EQ(walls[0].xrepeat, 4);
    EXPECT_EQ(walls[1].xrepeat, 4);
    // 4 repeats of 8 pixels on the first half: the second half starts 32 pixels into the 64-pixel tile.
    EXPECT_EQ(walls[1].xpanning, 32);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(WallPointsTest, AWallWithoutRepeatSplitsLikeRepeatOne) {
    for (int repeat : {0, 1}) {
        numsectors = numwalls = 0;
        testmap_addSector({{{0, 0}, {8192, 0}, {8192, 8192}, {0, 8192}}});
        walls[0].xrepeat = uint8_t(repeat);
        editor_splitWall(0, 4096, 0, nullptr);
        EXPECT_EQ(walls[0].xrepeat, 1) << repeat;
        EXPECT_EQ(walls[1].xrepeat, 1) << repeat;
    }
}

TEST_F(WallPointsTest, SplitHalvesRoundTheirRepeatsAndLongWallsKeepTheirScale) {
    // Wall 0 runs from x0 to x1 along y = 0 and is split at xs. The expected repeats were worked out by
    // hand: half-texel rounding lifts 100 repeats and a bit to 101, and walls over 524,288 units long
    // need 64 bits for length x 4096.
    struct Case {
        int32_t x0, x1, xs;
        uint8_t xrepeat, first, second;
    };
    const Case cases[] = {
        {0, 100, 50, 200, 101, 101},              // K = 2048: 50 x 4096 + 2048 over K is 101
        {0, 1000, 333, 10, 3, 6},                 // 3.33 and 6.67 repeats
        {-500000, 500000, 100000, 200, 120, 80},  // L = 1,000,000: K = 20,480,000
        {-500000, 500000, -400000, 255, 25, 229}, // 100,000 and 900,000 of 1,000,000 at 255
        {-262144, 262144, 0, 64, 32, 32},         // 2^19 units: 2^31 after the multiplication
        {0, 100, 400, 200, 255, 255},             // a point past the end: 800 and 600, at most 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << ".." << c.x1 << " at " << c.xs);
        numsectors = numwalls = 0;
        testmap_addSector({{{c.x0, 0}, {c.x1, 0}, {c.x1, 8192}, {c.x0, 8192}}});
        walls[0].xrepeat = c.xrepeat;
        editor_splitWall(0, c.xs, 0, nullptr);
        EXPECT_EQ(walls[0].xrepeat, c.first);
        EXPECT_EQ(walls[1].xrepeat, c.second);
    }
}

TEST_F(WallPointsTest, SplittingARedWallSplitsTheWallBehindAndPairsTheHalvesCrosswise) {
    testmap_grid(2, 1, 1024); // wall 1 (sector 0's right side) faces wall 7
    EXPECT_EQ(editor_splitWallPair(1, 1024, 512, nullptr), 2);
    EXPECT_EQ(numwalls, 10);
    EXPECT_EQ(sectors[0].wallnum, 5);
    EXPECT_EQ(sectors[1].wallnum, 5);
    EXPECT_EQ(editops_structureFaults(), "");
    // Each half faces the half of the other wall that runs back along it.
    EXPECT_EQ(walls[walls[1].nextwall].y, 512);
    EXPECT_EQ(walls[walls[2].nextwall].y, 1024);
}

TEST_F(WallPointsTest, InsertPointRefusesAtTheWallLimit) {
    testmap_grid(64, 64, 64);
    ASSERT_EQ(numwalls, MAXWALLS);
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_insertPoint(0, 32, 0, -1, nullptr), 0);
    EXPECT_EQ(editor_insertPoint(1, 64, 32, -1, nullptr), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
    // The split itself refuses too.
    int32_t index = -7;
    editor_splitWall(0, 32, 0, &index);
    EXPECT_EQ(numwalls, MAXWALLS);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(WallPointsTest, InsertPointRespectsTheHint) {
    testmap_grid(2, 1, 1024);
    EXPECT_EQ(editor_insertPoint(0, 512, 0, MAXWALLS, nullptr), 0);
    EXPECT_EQ(editor_insertPoint(0, 512, 0, MAXWALLS - 1, nullptr), 1);
    EXPECT_EQ(numwalls, 9);
}

TEST_F(WallPointsTest, InsertPointSplitsEveryWallStackedAboveAndBelow) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0); // walls 0-3 below, 4-7 above
    const int upper = yaxGetNextWall(0, 0);
    ASSERT_EQ(upper, 4);
    EXPECT_EQ(editor_insertPoint(0, 0, -1024, -1, nullptr), 2);
    EXPECT_EQ(numwalls, 10);
    EXPECT_EQ(editops_structureFaults(), "");
    // First halves stay linked with first halves, second halves with second halves.
    EXPECT_EQ(yaxGetNextWall(0, 0), 5);
    EXPECT_EQ(yaxGetNextWall(1, 0), 6);
    EXPECT_EQ(yaxGetNextWall(5, 1), 0);
    EXPECT_EQ(yaxGetNextWall(6, 1), 1);
    EXPECT_EQ(walls[1].x, walls[6].x);
    EXPECT_EQ(walls[1].y, walls[6].y);
    for (int w = 0; w < numwalls; ++w)
        EXPECT_FALSE(highlightBit(wallMarks, w)) << w;
}

TEST_F(WallPointsTest, DeletingACornerOfATriangleIsRefused) {
    testmap_addSector({{{0, 0}, {1024, 0}, {0, 1024}}});
    dragpoint(1, 0, 0, 0); // wall 0 collapses
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_deletePoints(0, 0), 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Deleting wall 0 would leave sector 0 with 2 walls."));
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(WallPointsTest, DeletingSeveralPointsOfOneSectorCountsThemAll) {
    // Five walls, three collapsed at once: removing them would leave two.
    testmap_addSector({{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1024, 1024}}});
    const MapSnapshot before = MapSnapshot::take();
    editor_deletePoints(0, 0);
    EXPECT_TRUE(log.hasPrefix(LOG_INFO, "Deleting wall "));
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(WallPointsTest, DeletingAPointOfATriangularHoleIsRefused) {
    testmap_addSector(
        {{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, {{0, 0}, {0, 100}, {100, 0}}});
    dragpoint(5, 0, 0, 0); // wall 5 starts at (0,100): wall 4, from (0,0) to there, collapses
    const MapSnapshot before = MapSnapshot::take();
    editor_deletePoints(0, 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Deleting wall 4 would leave a loop of sector 0 with 2 walls."));
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(WallPointsTest, DeletingCollapsedWallsJoinsTheirNeighbours) {
    testmap_grid(2, 1, 1024);
    insertsprite(0, 0);
    ASSERT_EQ(editor_insertPoint(1, 1024, 512, -1, nullptr), 1); // sectors of 5 walls each
    dragpoint(2, 1024, 1024, 0);                                 // the new point back onto the corner
    EXPECT_EQ(editor_deletePoints(1024, 1024), 0);
    EXPECT_EQ(numwalls, 8);
    EXPECT_EQ(sectors[0].wallnum, 4);
    EXPECT_EQ(sectors[1].wallptr, 4);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_TRUE(log.has(LOG_INFO, "Deleted 2 points"));
    EXPECT_EQ(mapChanged, 1);
}

TEST_F(WallPointsTest, DeletingOnePointReportsOnTheStatusLine) {
    testmap_addSector({{{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    dragpoint(1, 1024, 0, 0);
    editor_deletePoints(1024, 0);
    EXPECT_EQ(numwalls, 4);
    EXPECT_STREQ(statusLineText, "Point deleted");
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(WallPointsTest, DeletingWithNothingCollapsedRejoinsTheWallsAtThePoint) {
    testmap_grid(2, 1, 1024);
    walls[1].nextwall = walls[1].nextsector = walls[7].nextwall = walls[7].nextsector = -1;
    editor_deletePoints(1024, 0);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[7].nextwall, 1);
    EXPECT_EQ(walls[1].nextsector, 1);
    EXPECT_EQ(mapChanged, 1);
}

// A wall that only ends at the point is rejoined too: its partner, the one wall starting there, is greyed
// out. In the 2 x 1 grid wall 7 runs from (1024,1024) to (1024,0); in the second map the right room comes
// first, and its last wall, 3, runs from (1024,1024) to (1024,0), back to wall 0.
TEST_F(WallPointsTest, DeletingWithNothingCollapsedRejoinsAWallEndingAtThePoint) {
    struct Case {
        bool rightRoomFirst;
        int ending, greyed, sector; // the wall ending at (1024,0), its partner, the partner's sector
    };
    for (const Case& c : {Case{false, 7, 1, 0}, Case{true, 3, 5, 1}}) {
        SCOPED_TRACE(c.ending);
        mapdata_clear();
        const TestLoop left = {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}};
        const TestLoop right = {{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}};
        testmap_addSector({c.rightRoomFirst ? right : left});
        testmap_addSector({c.rightRoomFirst ? left : right});
        memset(wallMarks, 0xFF, 4);
        highlightSetBit(yaxGrayWalls, c.greyed, true);
        mapChanged = 0;
        editor_deletePoints(1024, 0);
        highlightSetBit(yaxGrayWalls, c.greyed, false);
        EXPECT_EQ(walls[c.ending].nextwall, c.greyed);
        EXPECT_EQ(walls[c.ending].nextsector, c.sector);
        EXPECT_EQ(mapChanged, 1);
        // The marks are scratch of each deletion: none is left behind.
        for (int w = 0; w < 32; ++w)
            EXPECT_FALSE(highlightBit(wallMarks, w)) << w;
    }
}

// Only walls starting or ending at the point are rejoined: the unjoined pair 1/7 runs from (1024,0) to
// (1024,1024), so points sharing only one coordinate with its ends leave it alone.
TEST_F(WallPointsTest, DeletingWithNothingCollapsedLeavesWallsAwayFromThePointAlone) {
    for (TestPoint at : {TestPoint{0, 0}, TestPoint{1024, 5000}}) {
        SCOPED_TRACE(at.first * 100000 + at.second);
        numsectors = numwalls = 0;
        testmap_grid(2, 1, 1024);
        walls[1].nextwall = walls[1].nextsector = walls[7].nextwall = walls[7].nextsector = -1;
        editor_deletePoints(at.first, at.second);
        EXPECT_EQ(walls[1].nextwall, -1);
        EXPECT_EQ(walls[7].nextwall, -1);
    }
}

// A loop of four walls may lose one: three walls still enclose a room, in a sector of its own or as a
// hole in a larger one.
TEST_F(WallPointsTest, AFourWallLoopMayLoseAPoint) {
    struct Case {
        std::vector<TestLoop> loops;
        int moved, wallsAfter;
    } cases[] = {
        {{{{0, 0}, {512, 0}, {1024, 0}, {0, 1024}}}, 1, 3},
        {{{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}},
          {{0, 0}, {0, 100}, {100, 100}, {100, 0}}},
         5,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wallsAfter);
        numsectors = numwalls = 0;
        testmap_addSector(c.loops);
        const int32_t x = walls[c.moved - 1].x, y = walls[c.moved - 1].y;
        dragpoint(c.moved, x, y, 0); // the wall before the moved point collapses
        editor_deletePoints(x, y);
        EXPECT_STREQ(statusLineText, "Point deleted");
        EXPECT_EQ(numwalls, c.wallsAfter);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

TEST_F(WallPointsTest, DeletingAPointKeepsTheDrawnWallsUnlessTheDrawingUsedIt) {
    testmap_addSector({{{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    newnumwalls = numwalls;
    editor_addDrawnPoint(2000, 2000);
    editor_addDrawnPoint(3000, 2000);
    ASSERT_EQ(editor_backupDrawnWalls(0), 0);
    dragpoint(1, 1024, 0, 0);
    EXPECT_EQ(editor_deletePoints(1024, 0), 0);
    EXPECT_EQ(newnumwalls, numwalls + 2); // restored behind the map's walls
    EXPECT_EQ(walls[numwalls].x, 2000);

    // The drawing's template wall collapses: the drawn walls are dropped.
    numsectors = numwalls = 0;
    testmap_addSector({{{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    newnumwalls = numwalls;
    editor_addDrawnPoint(512, 0);
    EXPECT_EQ(drawTemplateWall, 1);
    ASSERT_EQ(editor_backupDrawnWalls(0), 0);
    newnumwalls = numwalls; // the drawing is still going on
    dragpoint(1, 1024, 0, 0);
    editor_deletePoints(1024, 0);
    EXPECT_STREQ(statusLineText, "Point deleted, cleared drawn walls");
    EXPECT_EQ(editor_drawnWallsBackupCount(), 0);
}

// A removed wall below the drawing's template wall and split start lowers them by one while a drawing
// is going on (the split start only while a split is pending); with no drawing, the indices are left as
// they stand (a new drawing sets its own).
TEST_F(WallPointsTest, ARemovedWallLowersTheDrawingsWallIndicesOnlyWhileDrawing) {
    struct Case {
        bool drawing;
        uint8_t pending;
        int16_t templateWall, splitStart;
    } cases[] = {{true, 1, 3, 2}, {true, 0, 3, 3}, {false, 1, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawing * 10 + c.pending);
        numsectors = numwalls = 0;
        testmap_addSector({{{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
        newnumwalls = c.drawing ? numwalls : -1;
        drawTemplateWall = 4;
        drawSplitPending = c.pending;
        drawSplitStartWall = 3;
        dragpoint(1, 1024, 0, 0); // wall 1 collapses
        editor_deletePoints(1024, 0);
        EXPECT_STREQ(statusLineText, "Point deleted");
        EXPECT_EQ(numwalls, 4);
        EXPECT_EQ(drawTemplateWall, c.templateWall);
        EXPECT_EQ(drawSplitStartWall, c.splitStart);
    }
    drawSplitPending = 0;
}

TEST_F(WallPointsTest, AddDrawnPointTakesTheLastWallStartingThere) {
    testmap_grid(2, 1, 1024);
    newnumwalls = numwalls;
    editor_addDrawnPoint(1024, 0); // walls 1 (sector 0) and 4 (sector 1) start there
    EXPECT_EQ(drawTemplateWall, 4);
    EXPECT_EQ(newnumwalls, numwalls + 1);
    EXPECT_EQ(walls[numwalls].point2, numwalls + 1);
    EXPECT_EQ(walls[numwalls].nextwall, -1);
    EXPECT_EQ(walls[numwalls].extra, -1);
    editor_addDrawnPoint(5000, 5000);
    EXPECT_EQ(drawTemplateWall, 4);
}

TEST_F(WallPointsTest, CarryPanningMeasuresFromTheReferenceHeights) {
    // A 64 x 64 tile at yrepeat 8: one pixel of panning per 8 * 64 / 8 = 64 units of height.
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -8192, 8192);
    walls[0].yrepeat = 8;
    walls[0].xrepeat = 2;
    walls[0].xpanning = 60;
    walls[0].ypanning = 3;
    walls[1].cstat = 4; // measured from the floor: 16384 units below the ceiling
    editor_carryPanning(0);
    EXPECT_EQ(walls[1].xpanning, (60 + 16) % 64);
    EXPECT_EQ(walls[1].yrepeat, 8);
    EXPECT_EQ(walls[1].ypanning, uint8_t(3 + 16384 * 8 / (8 * 64)));
}

// A tile neither square nor a power of two, 40 wide and 72 high, and unequal repeats: the width wraps the
// x-panning, the height scales the y-panning. Wall 1 is measured from the floor, 16384 units below the
// ceiling: 16384 x 6 / (8 x 72) = 170.67 pixels, truncated; (30 + 8 x 3) mod 40 = 14.
TEST_F(WallPointsTest, CarryPanningTakesTheTilesWidthAcrossAndItsHeightDown) {
    testtiles_set(3, 40, 72);
    testtiles_install();
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -8192, 8192);
    walls[0].picnum = 3;
    walls[0].xrepeat = 3;
    walls[0].yrepeat = 6;
    walls[0].xpanning = 30;
    walls[0].ypanning = 5;
    walls[1].cstat = 4;
    editor_carryPanning(0);
    EXPECT_EQ(walls[1].xpanning, 14);
    EXPECT_EQ(walls[1].yrepeat, 6);
    EXPECT_EQ(walls[1].ypanning, 5 + 170);
}

TEST_F(WallPointsTest, SplittingAWallFacingSectorZeroSplitsBoth) {
    testmap_grid(2, 1, 1024); // wall 7 (sector 1's left side) faces wall 1 of sector 0
    ASSERT_EQ(walls[7].nextsector, 0);
    EXPECT_EQ(editor_splitWallPair(7, 1024, 512, nullptr), 2);
    EXPECT_EQ(numwalls, 10);
    EXPECT_EQ(sectors[0].wallnum, 5);
    EXPECT_EQ(sectors[1].wallnum, 5);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A map of exactly `total` walls: a 2 x 1 grid (walls 1 and 7 face each other) and one sector whose
// outline takes the rest, a row of points along a line far below the grid.
void fillToWalls(int total) {
    testmap_grid(2, 1, 1024);
    const int rest = total - numwalls;
    TestLoop loop;
    for (int i = 0; i < rest - 2; ++i)
        loop.push_back({-500000 + 16 * i, -400000});
    loop.push_back({-500000 + 16 * (rest - 2), -500000});
    loop.push_back({-500000, -500000});
    testmap_addSector({loop});
    ASSERT_EQ(numwalls, total);
}

TEST_F(WallPointsTest, AWallPairSplitsWhenItJustFitsTheWallLimit) {
    fillToWalls(MAXWALLS - 2);
    EXPECT_EQ(editor_splitWallPair(1, 1024, 512, nullptr), 2);
    EXPECT_EQ(numwalls, MAXWALLS);
    EXPECT_EQ(editops_structureFaults(), "");
    // One slot short: nothing changes.
    numsectors = numwalls = 0;
    fillToWalls(MAXWALLS - 1);
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_splitWallPair(1, 1024, 512, nullptr), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(WallPointsTest, InsertPointIntoAnUpperWallSplitsTheWallZeroBelowIt) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0); // walls 0-3 below, 4-7 above
    ASSERT_EQ(yaxGetNextWall(4, 1), 0);
    for (int w = 0; w < 8; ++w)
        walls[w].cstat |= 0x1000; // the flag above the two link bits is no link
    EXPECT_EQ(editor_insertPoint(4, 0, -1024, -1, nullptr), 2);
    EXPECT_EQ(numwalls, 10);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(yaxGetNextWall(0, 0), 5);
    EXPECT_EQ(yaxGetNextWall(1, 0), 6);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(yaxGetNextWall(5 + k, 1), k) << k;
}

TEST_F(WallPointsTest, InsertPointIntoStackedWallsRespectsTheHint) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    const MapSnapshot before = MapSnapshot::take();
    // Two walls to split: one slot left is not enough.
    EXPECT_EQ(editor_insertPoint(0, 0, -1024, MAXWALLS - 1, nullptr), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
    for (int w = 0; w < MAXWALLS; ++w)
        ASSERT_FALSE(highlightBit(wallMarks, w)) << w;
    EXPECT_EQ(editor_insertPoint(0, 0, -1024, MAXWALLS - 2, nullptr), 2);
}

TEST_F(WallPointsTest, CarryPanningLeavesAWallWithASizelessTileAlone) {
    testtiles_set(1, 0, 64);
    testtiles_set(2, 64, 0);
    testtiles_install();
    for (int tile : {1, 2}) {
        SCOPED_TRACE(tile);
        numsectors = numwalls = 0;
        testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
        walls[0].picnum = int16_t(tile);
        walls[0].xrepeat = 8;
        walls[0].yrepeat = 8;
        walls[0].xpanning = 5;
        const MapSnapshot before = MapSnapshot::take();
        editor_carryPanning(0);
        EXPECT_TRUE(MapSnapshot::take() == before);
    }
}

} // namespace

namespace {

// Wall 1 of sector 0 (ceiling -8192, floor 8192) faces sector 1; wall 0 is white, measured from the
// ceiling. The red wall's height: 0, the neighbour's ceiling when it hangs lower, then the neighbour's
// floor when it stands higher; with cstat bit 2 our ceiling. At yrepeat 5 on the 64-pixel tile a pixel
// is 512 / 5 units of height, so no two of these heights give panning a whole 256 pixels apart.
TEST_F(WallPointsTest, CarryPanningOntoARedWallMeasuresFromTheNeighbour) {
    struct Case {
        int32_t ceilingZ, floorZ; // of the neighbour
        uint16_t cstat;           // of the red wall
        int32_t reference;
    };
    const Case cases[] = {
        {-8192, 8192, 0, 0},    {-4096, 8192, 0, -4096}, {-8192, 4096, 0, 4096},
        {-4096, 4096, 0, 4096}, {-12288, 12288, 0, 0},   {-4096, 4096, 4, -8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ceilingZ << " " << c.floorZ << " " << c.cstat);
        mapdata_clear();
        testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -8192, 8192);
        testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}}, c.ceilingZ, c.floorZ);
        testmap_linkWalls();
        ASSERT_EQ(walls[1].nextsector, 1);
        walls[0].yrepeat = 5;
        walls[0].ypanning = 3;
        walls[1].cstat = c.cstat;
        editor_carryPanning(0);
        EXPECT_EQ(walls[1].ypanning, uint8_t(3 + (c.reference + 8192) * 5 / 512));
    }
}

// The last wall of the map's first loop carries its texture on to wall 0.
TEST_F(WallPointsTest, CarryPanningOntoWallZero) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -8192, 8192);
    walls[3].xrepeat = 2;
    walls[3].xpanning = 10;
    walls[3].yrepeat = 9;
    editor_carryPanning(3);
    EXPECT_EQ(walls[0].xpanning, 10 + 16);
    EXPECT_EQ(walls[0].yrepeat, 9);
}

// An index kept current moves up only when it named a wall behind the split one.
TEST_F(WallPointsTest, SplittingKeepsAnIndexCurrent) {
    const int32_t cases[][2] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}};
    for (const auto& c : cases) {
        mapdata_clear();
        testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
        int32_t index = c[0];
        editor_splitWall(1, 1024, 512, &index);
        EXPECT_EQ(index, c[1]) << c[0];
    }
}

// The last wall of the first loop collapses onto wall 0's point: its end is wall 0.
TEST_F(WallPointsTest, AWallEndingAtWallZeroCollapses) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    walls[3].y = 0;
    editor_deletePoints(0, 0);
    EXPECT_EQ(numwalls, 3);
    EXPECT_STREQ(statusLineText, "Point deleted");
    EXPECT_EQ(editops_structureFaults(), "");
}

// A drawn point needs the slot behind it for its point2: the last slot takes none.
TEST_F(WallPointsTest, ADrawnPointNeedsASlotBehindIt) {
    testmap_grid(1, 1, 1024);
    newnumwalls = WALL_SLOTS - 2;
    editor_addDrawnPoint(5000, 5000);
    EXPECT_EQ(newnumwalls, WALL_SLOTS - 1);
    EXPECT_EQ(walls[WALL_SLOTS - 2].x, 5000);
    const wall last = walls[WALL_SLOTS - 1];
    editor_addDrawnPoint(6000, 5000);
    EXPECT_EQ(newnumwalls, WALL_SLOTS - 1);
    EXPECT_EQ(memcmp(&walls[WALL_SLOTS - 1], &last, sizeof last), 0);
    newnumwalls = -1;
}

} // namespace

namespace {

// Two walls of a four-wall hole collapse at once: the hole would keep two walls.
TEST_F(WallPointsTest, TwoCollapsedWallsOfOneHoleAreCountedTogether) {
    testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}},
                       {{0, 0}, {0, 100}, {100, 100}, {100, 0}}});
    walls[5].y = 0;   // wall 4 runs from (0, 0) to (0, 0)
    walls[7].y = 100; // wall 6 runs from (100, 100) to (100, 100)
    const MapSnapshot before = MapSnapshot::take();
    editor_deletePoints(0, 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Deleting wall 6 would leave a loop of sector 0 with 2 walls."))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// A wall outside every sector's range (a damaged wall count) is not split.
TEST_F(WallPointsTest, InsertPointRefusesAWallOfNoSector) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    sectors[0].wallnum = 3;
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_insertPoint(3, 0, 512, -1, nullptr), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

} // namespace

namespace {

// A drawing in an empty map starts at slot 0.
TEST_F(WallPointsTest, TheFirstDrawnPointOfAnEmptyMapTakesSlotZero) {
    ASSERT_EQ(numwalls, 0);
    newnumwalls = 0;
    editor_addDrawnPoint(-524288, 524287);
    EXPECT_EQ(newnumwalls, 1);
    EXPECT_EQ(walls[0].x, -524288);
    EXPECT_EQ(walls[0].y, 524287);
    EXPECT_EQ(walls[0].point2, 1);
    newnumwalls = -1;
}

} // namespace
