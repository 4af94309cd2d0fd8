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
#include <utility>
#include <vector>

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
    src.hitag = 0x5A3; // tags never travel: the partial copy keeps the destination's, the full one clears
    walls[0].cstat = 0xC01;
    walls[0].lotag = 3;
    walls[0].hitag = 29;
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
    EXPECT_EQ(walls[0].hitag, 29);
    EXPECT_EQ(walls[0].nextwall, 5);
    EXPECT_EQ(mapChanged, 1);

    editor_copyWallAttributes(0, 2, 1);
    EXPECT_EQ(walls[0].cstat, 0x1FF);
    EXPECT_EQ(walls[0].lotag, 0);
    EXPECT_EQ(walls[0].hitag, 0);
    EXPECT_EQ(walls[2].hitag, 0x5A3);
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

namespace {

// Calls that do not fit the map change nothing: no wall, no count, no change counter. An insertion at
// the end of the map, a removal of its last walls and an insertion up to the last slot do fit.
TEST_F(WallBlocksTest, BlocksOutsideTheMapAreRefused) {
    struct Case {
        const char* name;
        int first, delta;
        int16_t wallsAfter; // -1: refused
    };
    const Case cases[] = {
        {"nothing to move", 4, 0, -1},
        {"before the first wall", -1, 2, -1},
        {"past the end", 13, 2, -1},
        {"a removal running past the end", 10, -3, -1},
        {"an insertion past the last slot", 4, WALL_SLOTS - 12 + 1, -1},
        {"an insertion at the end", 12, 2, 14},
        {"a removal of the last walls", 8, -4, 8},
        {"an insertion up to the last slot", 12, WALL_SLOTS - 12, int16_t(WALL_SLOTS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        testmap_grid(3, 1, 1024, 500000, -520000); // walls 0-11
        ASSERT_EQ(numwalls, 12);
        std::vector<uint32_t> counters(wallChangeCount, wallChangeCount + 12);
        const MapSnapshot before = MapSnapshot::take();
        editor_moveWalls(c.first, c.delta);
        if (c.wallsAfter < 0) {
            EXPECT_TRUE(MapSnapshot::take() == before);
            EXPECT_EQ(std::vector<uint32_t>(wallChangeCount, wallChangeCount + 12), counters);
        } else {
            EXPECT_EQ(numwalls, c.wallsAfter);
        }
    }
}

// The walls above the map's (an outline being drawn) stay as they are, links and marks included, while
// the map's walls grow into the slots below them and shrink away again.
TEST_F(WallBlocksTest, WallsAboveTheMapStayWhereTheyAre) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0); // walls 0-3 below, 4-7 above
    ASSERT_TRUE(yaxMapHasBunches());
    for (int w = 8; w < 14; ++w) {
        walls[w] = walls[0];
        walls[w].x = 7000 + w;
        walls[w].point2 = int16_t(w + 1);
        walls[w].nextwall = 5;
        walls[w].cstat = 0xC00; // room-over-room links on both sides, to walls 5 and 6
        walls[w].lotag = 5;
        walls[w].extra = 6;
    }
    highlightSetBit(wallMarks, 10, true);
    highlightSetBit(wallMarks, 12, true);
    const std::vector<wall> above(walls + 10, walls + 14);
    const auto unchanged = [&](int from) {
        for (int w = from; w < 14; ++w) {
            EXPECT_EQ(walls[w].x, above[size_t(w - 10)].x) << w;
            EXPECT_EQ(walls[w].point2, above[size_t(w - 10)].point2) << w;
            EXPECT_EQ(walls[w].nextwall, 5) << w;
            EXPECT_EQ(walls[w].lotag, 5) << w;
            EXPECT_EQ(walls[w].extra, 6) << w;
        }
        EXPECT_TRUE(highlightBit(wallMarks, 10));
        EXPECT_TRUE(highlightBit(wallMarks, 12));
    };
    editor_moveWalls(4, 2); // the upper room's walls move to 6-9
    EXPECT_EQ(numwalls, 10);
    unchanged(10);
    const uint32_t vacatedChanges = wallChangeCount[8];
    editor_moveWalls(4, -2);
    EXPECT_EQ(numwalls, 8);
    unchanged(10);
    EXPECT_EQ(wallChangeCount[8], vacatedChanges); // a vacated slot is not written
}

// Everything that names the wall at the insertion point follows it: a nextwall, the drawing's template
// and split walls, the circle tool's wall, a watched index and the wall's mark; what lies before stays.
TEST_F(WallBlocksTest, WhatNamesTheWallAtTheInsertionPointFollowsIt) {
    testmap_grid(3, 1, 1024, -524288, 524288 - 1024); // 1<->7 and 5<->11 joined
    highlightSetBit(wallMarks, 7, true);
    drawSplitPending = 1;
    drawTemplateWall = 7;
    drawSplitStartWall = 7;
    circleWall = 7;
    std::vector<int32_t> watched{7, 6};
    wallIndexWatch = &watched;
    editor_moveWalls(7, 2);
    wallIndexWatch = nullptr;
    EXPECT_EQ(walls[1].nextwall, 9);
    EXPECT_EQ(walls[9].nextwall, 1);
    EXPECT_EQ(drawTemplateWall, 9);
    EXPECT_EQ(drawSplitStartWall, 9);
    EXPECT_EQ(circleWall, 9);
    EXPECT_EQ(watched, (std::vector<int32_t>{9, 6}));
    EXPECT_TRUE(highlightBit(wallMarks, 9));
    EXPECT_FALSE(highlightBit(wallMarks, 6));
}

// Wall 0's mark moves with it like any other.
TEST_F(WallBlocksTest, TheMarkOfWallZeroMovesWithIt) {
    testmap_grid(2, 1, 1024);
    highlightSetBit(wallMarks, 0, true);
    editor_moveWalls(0, 3);
    EXPECT_TRUE(highlightBit(wallMarks, 3));
    EXPECT_EQ(walls[3].x, 0);
    EXPECT_EQ(walls[3].y, 0);
}

// A room-over-room link that ends up on wall 0 is a link like any other: removing the room before the
// stacked pair keeps the upper room's links down to the lower room's first wall.
TEST_F(WallBlocksTest, ALinkMovedOntoWallZeroIsKept) {
    GenMap map;
    genmap_addSector(map, {{100000, 100000}, {102048, 100000}, {102048, 102048}, {100000, 102048}});
    const int lower =
        genmap_addSector(map, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, 0, -16384);
    const int upper =
        genmap_addSector(map, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, -16384, -32768);
    ASSERT_EQ(genmap_stackSectors(map, lower, upper, 0), 4);
    ASSERT_GE(testmap_load(map, tempDir()), 0); // walls 0-3, lower 4-7, upper 8-11
    ASSERT_EQ(yaxGetNextWall(8, 1), 4);
    ASSERT_EQ(yaxGetNextWall(4, 0), 8);
    editor_moveWalls(0, -4);
    EXPECT_EQ(yaxGetNextWall(4, 1), 0);
    EXPECT_EQ(yaxGetNextWall(0, 0), 4);
    EXPECT_EQ(yaxGetNextWall(7, 1), 3);
}

// A wall whose point2 is not a wall slot has no length; a length of 2^16, whose square just leaves 32
// bits, is whole.
TEST_F(WallBlocksTest, WallLengthsAtTheEdgesOfTheirRange) {
    testmap_addSector({{{0, 0}, {65536, 0}, {65536, 65536}, {0, 65536}}});
    EXPECT_EQ(editor_wallLength(0), 65536);
    EXPECT_EQ(editor_wallLength(3), 65536);
    for (int16_t point2 : {int16_t(-1), int16_t(WALL_SLOTS), int16_t(32767)}) {
        walls[2].point2 = point2;
        EXPECT_EQ(editor_wallLength(2), 0) << point2;
    }
    EXPECT_EQ(editor_wallLength(-1), 0);
    EXPECT_EQ(editor_wallLength(WALL_SLOTS), 0);
}

// Attributes come from wall 0 like from any wall; a source or destination outside the wall slots
// changes nothing, not even the map's changed flag. A wall far longer than the map takes the largest
// repeat.
TEST_F(WallBlocksTest, CopyWallAttributesFromWallZeroAndFromNowhere) {
    testmap_addSector({{{0, 0}, {2048, 0}, {2048, 64}, {0, 64}}});
    walls[0].picnum = 33;
    walls[0].yrepeat = 16;
    walls[2].nextwall = 5;
    walls[2].lotag = 3;
    editor_copyWallAttributes(2, 0, 0);
    EXPECT_EQ(walls[2].picnum, 33);
    EXPECT_EQ(walls[2].xrepeat, 32); // 2048 units at yrepeat 16
    mapChanged = 0;
    const MapSnapshot before = MapSnapshot::take(WALL_SLOTS);
    for (const auto& [dst, src] :
         std::vector<std::pair<int, int>>{{2, WALL_SLOTS}, {2, -2}, {WALL_SLOTS, 0}, {-1, 0}}) {
        editor_copyWallAttributes(dst, src, 1);
        EXPECT_TRUE(MapSnapshot::take(WALL_SLOTS) == before) << dst << " from " << src;
        EXPECT_EQ(mapChanged, 0) << dst << " from " << src;
    }
    walls[0].x = -1000000000;
    walls[1].x = 1000000000;
    walls[0].yrepeat = 2; // 2 * 2e9 passes 2^31
    editor_copyWallAttributes(0, 0, 0);
    EXPECT_EQ(walls[0].xrepeat, 255);
}

// Two walls are the smallest loop that turns; an even loop swaps every pair once; a start before the
// first slot reverses nothing.
TEST_F(WallBlocksTest, ReversingSwapsEveryPairOnce) {
    testmap_addSector({{{0, 0}, {100, 0}, {200, 0}, {300, 0}, {300, 50}, {0, 50}}});
    editor_reverseLoopPoints(0, 2);
    EXPECT_EQ(walls[0].x, 100);
    EXPECT_EQ(walls[1].x, 0);
    editor_reverseLoopPoints(0, 2);
    editor_reverseLoopPoints(0, 6);
    const int32_t xs[] = {0, 300, 300, 200, 100, 0};
    const int32_t ys[] = {50, 50, 0, 0, 0, 0};
    for (int w = 0; w < 6; ++w) {
        EXPECT_EQ(walls[w].x, xs[w]) << w;
        EXPECT_EQ(walls[w].y, ys[w]) << w;
    }
    const MapSnapshot before = MapSnapshot::take();
    editor_reverseLoopPoints(-1, 3);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

} // namespace

namespace {

// Points on the square's edges: the right and top edges count as inside, the left and bottom ones not
// (each wall's lower end is in its span, its upper end not, and a point level with the wall's line is on
// its inner side).
TEST_F(WallBlocksTest, PointsOnTheEdgesOfALoop) {
    struct Case {
        int32_t x, y;
        int inside;
    };
    const Case cases[] = {{10, 0, 1}, {0, -10, 1}, {-10, 0, 0}, {0, 10, 0}};
    testmap_addSector({{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}});
    for (const Case& c : cases)
        EXPECT_EQ(editor_pointInsideLoop(c.x, c.y, 0), c.inside) << c.x << "," << c.y;
}

// The loop is judged at the end of its first wall when that end lies furthest left, also when a later
// end, less far left, would judge it the other way (a dent in the loop).
TEST_F(WallBlocksTest, TheFirstWallsEndMayBeTheLeftmost) {
    testmap_addSector({{{0, 0}, {-10, 5}, {0, 10}, {-5, 5}}});
    EXPECT_EQ(editor_loopOrientation(0), 1);
}

// A loop broken by a point2 outside the wall slots copies up to the break and fails.
TEST_F(WallBlocksTest, CopyLoopStopsAtABrokenLink) {
    for (int16_t point2 : {int16_t(-1), int16_t(WALL_SLOTS)}) {
        SCOPED_TRACE(point2);
        mapdata_clear();
        testmap_addSector({{{0, 0}, {64, 0}, {64, 64}, {0, 64}}});
        walls[2].point2 = point2;
        int16_t dst = 10;
        EXPECT_EQ(editor_copyLoop(0, 0, &dst, -1), 1);
        EXPECT_EQ(dst, 13);
        EXPECT_EQ(walls[12].x, 64);
        EXPECT_EQ(walls[12].y, 64);
    }
}

// Restoring with no backup draws nothing; any other mode drops a backup; a restore writes only its own
// walls.
TEST_F(WallBlocksTest, RestoringDrawsOnlyWhatWasBackedUp) {
    testmap_addSector({{{0, 0}, {64, 0}, {64, 64}, {0, 64}}});
    EXPECT_EQ(editor_backupDrawnWalls(1), 0);
    EXPECT_EQ(newnumwalls, -1);

    for (int i = 0; i < 2; ++i) {
        walls[numwalls + i] = walls[0];
        walls[numwalls + i].x = 500 + i;
    }
    newnumwalls = int16_t(numwalls + 2);
    ASSERT_EQ(editor_backupDrawnWalls(0), 0);
    EXPECT_EQ(editor_backupDrawnWalls(2), 0);
    EXPECT_EQ(editor_drawnWallsBackupCount(), 0);
    EXPECT_EQ(editor_backupDrawnWalls(1), 0);
    EXPECT_EQ(newnumwalls, -1);

    newnumwalls = int16_t(numwalls + 2);
    ASSERT_EQ(editor_backupDrawnWalls(0), 0);
    walls[numwalls + 2].x = 999;
    EXPECT_EQ(editor_backupDrawnWalls(1), 0);
    EXPECT_EQ(newnumwalls, numwalls + 2);
    EXPECT_EQ(walls[numwalls + 1].x, 501);
    EXPECT_EQ(walls[numwalls + 2].x, 999);
}

// The last two slots reverse like any others.
TEST_F(WallBlocksTest, TheLastSlotsReverse) {
    walls[WALL_SLOTS - 2].x = 1;
    walls[WALL_SLOTS - 1].x = 2;
    editor_reverseLoopPoints(WALL_SLOTS - 2, WALL_SLOTS);
    EXPECT_EQ(walls[WALL_SLOTS - 2].x, 2);
    EXPECT_EQ(walls[WALL_SLOTS - 1].x, 1);
}

} // namespace

namespace {

// Loops that double back along a line at their leftmost point follow the order of the three points'
// y: falling or level along them 0, rising 1, otherwise the turn's cross product (1 when it is 0).
TEST_F(WallBlocksTest, LoopsDoublingBackAtTheirLeftmostPoint) {
    const LoopCase cases[] = {
        {"back along a level line", {{10, 0}, {0, 0}, {5, 0}, {5, 10}}, 0},
        {"back down a vertical line", {{0, 10}, {0, 0}, {0, 5}, {5, 5}}, 1},
    };
    for (const LoopCase& c : cases) {
        numsectors = numwalls = 0;
        testmap_addSector({c.points});
        EXPECT_EQ(editor_loopOrientation(0), c.orientation) << c.name;
    }
}

// A wall moved down onto slot 0 brings its mark; a loop copy may close onto wall 0.
TEST_F(WallBlocksTest, SlotZeroTakesAMarkAndALoopMayCloseOntoIt) {
    testmap_grid(3, 1, 1024); // walls 0-3, 4-7, 8-11; 1<->7 and 5<->11 joined
    highlightSetBit(wallMarks, 4, true);
    walls[7].nextwall = walls[7].nextsector = -1;
    editor_moveWalls(0, -4);
    EXPECT_TRUE(highlightBit(wallMarks, 0));
    EXPECT_FALSE(highlightBit(wallMarks, 4));
    int16_t dst = 20;
    EXPECT_EQ(editor_copyLoop(0, 0, &dst, 0), 0);
    EXPECT_EQ(dst, 24);
    EXPECT_EQ(walls[23].point2, 0);
}

// Walls past the detached-partner table (the spare slots) have no entries there: reversing a block
// across its end swaps the points of every pair but the entries of none whose partner lies past it.
TEST_F(WallBlocksTest, ReversingAcrossTheEndOfTheDetachedTable) {
    for (int w = MAXWALLS - 4; w < MAXWALLS + 4; ++w)
        walls[w].x = w;
    for (int w = MAXWALLS - 4; w < MAXWALLS; ++w)
        detachedNextWallTable[w] = 7;
    editor_reverseLoopPoints(MAXWALLS - 4, MAXWALLS + 4);
    for (int w = MAXWALLS - 4; w < MAXWALLS + 4; ++w)
        EXPECT_EQ(walls[w].x, 2 * MAXWALLS - 1 - w) << w;
    for (int w = MAXWALLS - 4; w < MAXWALLS; ++w)
        EXPECT_EQ(detachedNextWallTable[w], 7) << w;
}

} // namespace

namespace {

// A chain of walls that never comes back to its first is judged on the walls up to the last map slot:
// the slots behind it, whose end lies further left, are not walked.
TEST_F(WallBlocksTest, AnOpenChainIsWalkedUpToTheLastMapSlot) {
    const int first = MAXWALLS - 4;
    const TestPoint points[] = {{0, 0}, {10, 0}, {10, 10}, {5, 20}, {0, 10}, {-1000, 50}, {-1000, 0}};
    for (int i = 0; i < 7; ++i) {
        walls[first + i] = wall{};
        walls[first + i].x = points[i].first;
        walls[first + i].y = points[i].second;
        walls[first + i].point2 = int16_t(first + i + 1);
    }
    // Judged at (0,10), the end of the last map slot's wall: turning from (5,20) towards (-1000,50).
    EXPECT_EQ(editor_loopOrientation(first), 1);
}

} // namespace
