#include "editor/mapops/wallblocks.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cstdlib>

namespace {

class WallBlocksTest : public EditOpsTest {};

struct LoopCase {
    const char* name;
    TestLoop points;
    int orientation;
};

// Loops given in drawing order; y grows downwards on screen.
const LoopCase loopCases[] = {
    {"square drawn across the top, then down the right side",
     {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}},
     0},
    {"the same square drawn the other way", {{-10, -10}, {-10, 10}, {10, 10}, {10, -10}}, 1},
    // Large enough that the products of coordinate differences pass 2^31.
    {"large triangle, leftmost point at the top", {{-100000, -100000}, {100000, -90000}, {90000, 100000}}, 0},
    {"the large triangle reversed", {{-100000, -100000}, {90000, 100000}, {100000, -90000}}, 1},
    {"large triangle, leftmost point at the bottom",
     {{-300000, 300000}, {300000, -280000}, {290000, 300000}},
     0},
};

TEST_F(WallBlocksTest, LoopOrientation) {
    for (const LoopCase& c : loopCases) {
        numsectors = numwalls = 0;
        testmap_addSector({c.points});
        EXPECT_EQ(editor_loopOrientation(0), c.orientation) << c.name;
    }
}

// Wall points compare by x, then by y; two walls on one point are equal.
TEST_F(WallBlocksTest, WallPointsCompareByXThenY) {
    testmap_addSector({{{0, 0}, {0, 5}, {3, -9}, {0, 0}}});
    const auto compare = [](int16_t a, int16_t b) { return editor_compareWallPoints(&a, &b); };
    EXPECT_EQ(compare(0, 1), -1);
    EXPECT_EQ(compare(1, 0), 1);
    EXPECT_EQ(compare(1, 2), -1);
    EXPECT_EQ(compare(2, 1), 1);
    EXPECT_EQ(compare(0, 3), 0);
    EXPECT_EQ(compare(1, 1), 0);
}

TEST_F(WallBlocksTest, PointInsideLoopOnBothSidesOfTheAxis) {
    struct Case {
        int32_t x, y;
        int inside;
    };
    const Case cases[] = {{0, 0, 1},   {-5, 5, 1}, {5, -5, 1}, {15, 0, 0},
                          {-15, 0, 0}, {0, 15, 0}, {0, -15, 0}};
    testmap_addSector({{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}}); // clockwise: walls 0-3
    testmap_addSector({{{-10, -10}, {-10, 10}, {10, 10}, {10, -10}}}); // counter-clockwise: walls 4-7
    for (const Case& c : cases) {
        EXPECT_EQ(editor_pointInsideLoop(c.x, c.y, 0), c.inside) << c.x << "," << c.y;
        // The inner side of a counter-clockwise loop is its outside.
        EXPECT_EQ(editor_pointInsideLoop(c.x, c.y, 4), 1 - c.inside) << c.x << "," << c.y;
    }
}

TEST_F(WallBlocksTest, PointInsideLoopWithLargeCoordinates) {
    testmap_addSector({{{-300000, -300000}, {300000, -300000}, {300000, 300000}, {-300000, 300000}}});
    EXPECT_EQ(editor_pointInsideLoop(0, 0, 0), 1);
    EXPECT_EQ(editor_pointInsideLoop(299999, -299999, 0), 1);
    EXPECT_EQ(editor_pointInsideLoop(-300001, 0, 0), 0);
    EXPECT_EQ(editor_pointInsideLoop(0, 300001, 0), 0);
}

TEST_F(WallBlocksTest, RemovingABlockKeepsLinksAndMarksOnTheirWalls) {
    testmap_grid(3, 1, 1024); // walls 0-3, 4-7, 8-11; 1<->7 and 5<->11 joined
    highlightSetBit(wallMarks, 9, true);
    const wall far = walls[11];
    // The caller unlinks the walls that point into the block and fixes the sectors.
    walls[7].nextwall = walls[7].nextsector = -1;
    editor_moveWalls(0, -4);
    EXPECT_EQ(numwalls, 8);
    EXPECT_EQ(walls[1].nextwall, 7); // wall 5 became 1 and still faces old wall 11, now 7
    EXPECT_EQ(walls[7].x, far.x);
    EXPECT_EQ(walls[7].y, far.y);
    EXPECT_EQ(walls[7].nextwall, 1);
    EXPECT_EQ(walls[4].point2, 5);
    EXPECT_EQ(walls[7].point2, 4);
    EXPECT_TRUE(highlightBit(wallMarks, 5));
    EXPECT_FALSE(highlightBit(wallMarks, 9));
}

TEST_F(WallBlocksTest, InsertingABlockMovesWallsMarksDrawingWallsAndRoomOverRoomLinks) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0); // walls 0-3 below, 4-7 above
    ASSERT_EQ(yaxGetNextWall(0, 0), 4);
    highlightSetBit(wallMarks, 5, true);
    drawSplitPending = 1;
    drawTemplateWall = 6;
    drawSplitStartWall = 2;
    editor_moveWalls(4, 2);
    EXPECT_EQ(numwalls, 10);
    EXPECT_EQ(yaxGetNextWall(0, 0), 6);
    EXPECT_EQ(yaxGetNextWall(6, 1), 0);
    EXPECT_EQ(walls[9].point2, 6);
    EXPECT_TRUE(highlightBit(wallMarks, 7));
    EXPECT_EQ(drawTemplateWall, 8);
    EXPECT_EQ(drawSplitStartWall, 2);
}

TEST_F(WallBlocksTest, CopyLoopStopsAtTheLastSlot) {
    testmap_addSector({{{0, 0}, {64, 0}, {64, 64}, {0, 64}}});
    int16_t dst = WALL_SLOTS - 2;
    EXPECT_EQ(editor_copyLoop(0, 0, &dst, -1), 1);
    EXPECT_EQ(dst, WALL_SLOTS);
    EXPECT_EQ(walls[WALL_SLOTS - 1].x, 64);
    EXPECT_EQ(walls[WALL_SLOTS - 1].y, 0);

    dst = 10;
    EXPECT_EQ(editor_copyLoop(1, 3, &dst, 10), 0); // walls 1 and 2
    EXPECT_EQ(dst, 12);
    EXPECT_EQ(walls[10].point2, 11);
    EXPECT_EQ(walls[11].point2, 10);
    EXPECT_EQ(walls[11].x, 64);
    EXPECT_EQ(walls[11].y, 64);
}

TEST_F(WallBlocksTest, DrawnWallsBackupAndRestore) {
    EXPECT_EQ(editor_backupDrawnWalls(0), 0); // nothing drawn
    numwalls = MAXWALLS - 5;
    newnumwalls = numwalls;
    EXPECT_EQ(editor_backupDrawnWalls(0), 2);
    for (int i = 0; i < 4; ++i)
        walls[numwalls + i].x = 100 + i;
    newnumwalls = int16_t(numwalls + 4);
    EXPECT_EQ(editor_backupDrawnWalls(0), 0);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(editor_drawnWallsBackupCount(), 4);
    walls[numwalls].x = 0;
    EXPECT_EQ(editor_backupDrawnWalls(1), 0); // 16379 + 4 walls fit
    EXPECT_EQ(newnumwalls, MAXWALLS - 1);
    EXPECT_EQ(walls[numwalls].x, 100);
    EXPECT_EQ(walls[numwalls + 3].point2, numwalls + 4);
    EXPECT_EQ(editor_drawnWallsBackupCount(), 0);

    // One wall more and the restore would reach 16384 walls: the backup is dropped.
    EXPECT_EQ(editor_backupDrawnWalls(0), 0);
    ++numwalls;
    EXPECT_EQ(editor_backupDrawnWalls(1), 0);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(editor_drawnWallsBackupCount(), 0);
}

TEST_F(WallBlocksTest, CopyWallAttributesFitsTheRepeatToTheLength) {
    testmap_addSector({{{0, 0}, {2048, 0}, {2048, 64}, {0, 64}}});
    wall& src = walls[2];
    src.cstat = 0x1FF;
    src.picnum = 7;
    src.overpicnum = 9;
    src.shade = -3;
    src.pal = 4;
    src.yrepeat = 8;
    src.xpanning = 5;
    src.ypanning = 6;
    src.lotag = 11;
    walls[0].cstat = 0xC01;
    walls[0].lotag = 3;
    walls[0].nextwall = 5;
    editor_copyWallAttributes(0, 2, 0);
    EXPECT_EQ(walls[0].cstat, (0xC01 & ~0x10C) | (0x1FF & 0x10C));
    EXPECT_EQ(walls[0].xrepeat, 16); // 2048 units at yrepeat 8
    EXPECT_EQ(walls[0].picnum, 7);
    EXPECT_EQ(walls[0].overpicnum, 9);
    EXPECT_EQ(walls[0].shade, -3);
    EXPECT_EQ(walls[0].pal, 4);
    EXPECT_EQ(walls[0].xpanning, 5);
    EXPECT_EQ(walls[0].ypanning, 6);
    EXPECT_EQ(walls[0].lotag, 3);
    EXPECT_EQ(walls[0].nextwall, 5);
    EXPECT_EQ(mapChanged, 1);

    editor_copyWallAttributes(0, 2, 1);
    EXPECT_EQ(walls[0].cstat, 0x1FF);
    EXPECT_EQ(walls[0].lotag, 0);
    EXPECT_EQ(walls[0].nextwall, -1);
    EXPECT_EQ(walls[0].nextsector, -1);
    EXPECT_EQ(walls[0].extra, -1);

    editor_copyWallAttributes(1, -1, 1); // the defaults: 64 units at yrepeat 8 gives 0, raised to 1
    EXPECT_EQ(walls[1].yrepeat, 8);
    EXPECT_EQ(walls[1].xrepeat, 1);
    EXPECT_EQ(walls[1].picnum, 0);
}

TEST_F(WallBlocksTest, ReverseLoopPointsTurnsTheLoopAndItsDetachedEntries) {
    testmap_addSector({{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}});
    detachedNextWallTable[0] = 40;
    detachedNextWallTable[3] = 43;
    editor_reverseLoopPoints(0, 4);
    EXPECT_EQ(editor_loopOrientation(0), 1);
    EXPECT_EQ(walls[0].x, -10);
    EXPECT_EQ(walls[0].y, 10);
    EXPECT_EQ(walls[3].y, -10);
    EXPECT_EQ(detachedNextWallTable[0], 43);
    EXPECT_EQ(detachedNextWallTable[3], 40);
}

TEST_F(WallBlocksTest, SortingWallsByStartPointHandlesTheWholeRange) {
    walls[0].x = INT32_MAX;
    walls[1].x = INT32_MIN;
    walls[2].x = 0;
    walls[2].y = 5;
    walls[3].x = 0;
    walls[3].y = -5;
    int16_t list[] = {0, 1, 2, 3};
    qsort(list, 4, sizeof list[0], editor_compareWallPoints);
    EXPECT_EQ(std::vector<int16_t>(list, list + 4), (std::vector<int16_t>{1, 3, 2, 0}));
}

} // namespace

namespace {

// Marks travel with their walls in both directions, and no wall gains one.
TEST_F(WallBlocksTest, MovedWallsCarryOnlyTheirOwnMarks) {
    auto marked = [] {
        std::vector<int> list;
        for (int w = 0; w < MAXWALLS; ++w)
            if (highlightBit(wallMarks, w)) list.push_back(w);
        return list;
    };
    testmap_grid(3, 1, 1024, -524288, 520000);
    highlightSetBit(wallMarks, 9, true);
    walls[7].nextwall = walls[7].nextsector = -1;
    editor_moveWalls(0, -4);
    EXPECT_EQ(marked(), std::vector<int>{5});
    editor_moveWalls(2, 3);
    EXPECT_EQ(marked(), std::vector<int>{8});
}

} // namespace
