#include "editor/mapops/select2d.h"

#include "editor/services/corruptcheck.h"
#include "editor/mapops/drag2d.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/wallblocks.h"
#include "engine/map/ror.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <string>

namespace {

class Select2dTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
    }
    LogCapture log{LOG_INFO};
};

TEST_F(Select2dTest, TheModifiersPickTheMode) {
    EXPECT_EQ(editor_selectMode(0, 0), SELECT_REPLACE);
    EXPECT_EQ(editor_selectMode(1, 0), SELECT_ADD);
    EXPECT_EQ(editor_selectMode(0, 1), SELECT_REMOVE);
    EXPECT_EQ(editor_selectMode(1, 1), SELECT_ADD);
}

// Two rooms side by side sharing x = 0; a sprite in the right room near the shared wall, and one in use
// without a sector.
TEST_F(Select2dTest, PointBoxesReplaceAddAndRemove) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    const int inRoom = edit2dtest_sprite(1, 10, 10);
    const int noSector = insertsprite(MAXSECTORS, 0);
    sprites[noSector].x = 12;
    sprites[noSector].y = 12;
    struct Case {
        int32_t x1, y1, x2, y2;
        SelectMode mode;
        int expected; // selWallSpriteCount
        bool spriteSelected;
    };
    const Case cases[] = {
        {-10, -2000, 20, 2000, SELECT_REPLACE, 5, true},     // the 4 points on x = 0 and the sprite
        {2000, -2000, 2100, 2000, SELECT_ADD, 7, true},      // ' adds the right room's outer corners
        {-10, -1100, 10, -1000, SELECT_REMOVE, 5, true},     // ; removes the two points at (0, -1024)
        {0, 0, 100, 100, SELECT_REMOVE, 4, false},           // and the sprite
        {5000, 5000, 6000, 6000, SELECT_REPLACE, -1, false}, // an empty box empties the highlight
        {20, 2000, -10, -2000, SELECT_REPLACE, 5, true},     // corners in any order
        {0, -1024, 0, -1024, SELECT_REPLACE, 2, false},      // edges count
        {-2048, -1024, 2048, 1024, SELECT_REPLACE, 9, true}, // everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " " << c.mode);
        EXPECT_EQ(editor_selectPointsInBox(c.x1, c.y1, c.x2, c.y2, c.mode, 0), c.expected);
        EXPECT_EQ(selWallSpriteCount, c.expected);
        EXPECT_EQ(highlightBit(selSprites, inRoom), c.spriteSelected);
        EXPECT_FALSE(highlightBit(selSprites, noSector));
    }
    // The list holds the walls in order, then the sprites.
    EXPECT_EQ(selWallSpriteList[0], 0);
    EXPECT_EQ(selWallSpriteList[8], inRoom | 0x4000);
}

TEST_F(Select2dTest, ACtrlClickTakesTheWholeLoopAndThePointsOnIt) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    // Sector 0's loop and the two walls of sector 1 that start on its points.
    EXPECT_EQ(editor_selectLoop(0, SELECT_REPLACE), 6);
    // Removing sector 1's loop also removes sector 0's walls on x = 0: the two at x = -2048 stay.
    EXPECT_EQ(editor_selectLoop(4, SELECT_REMOVE), 2);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(walls[selWallSpriteList[k]].x, -2048);
    EXPECT_EQ(editor_selectLoop(-1, SELECT_REPLACE), -1);
}

// A Ctrl-click takes the points on the loop's own points only: a sector with the same x values further
// down, or the same y values further right, is left alone.
TEST_F(Select2dTest, ACtrlClickLeavesPointsThatShareOnlyOneCoordinate) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{0, 2048}, {1024, 2048}, {1024, 3072}, {0, 3072}}});
    testmap_addSector({{{2048, 0}, {3072, 0}, {3072, 1024}, {2048, 1024}}});
    EXPECT_EQ(editor_selectLoop(0, SELECT_REPLACE), 4);
    for (int w = 0; w < numwalls; ++w)
        EXPECT_EQ(highlightBit(selWalls, w), w < 4) << w;
}

// A Ctrl-click on a wall other than its loop's first takes the whole loop, round past the first wall.
TEST_F(Select2dTest, ACtrlClickFromTheMiddleOfALoopTakesItWhole) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    for (int start = 1; start < 4; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(editor_selectLoop(start, SELECT_REPLACE), 4);
    }
}

// A Ctrl-click on a loop whose point2 chain breaks off (a point2 past the map's walls) takes the walls up
// to the break and stops there: no bit is set for the slot the broken point2 names, or for any slot
// before the walls.
TEST_F(Select2dTest, ACtrlClickOnABrokenLoopStopsAtTheBreak) {
    testmap_addSector({{{-524288, 0}, {524287, 0}, {524287, 524287}, {-524288, 524287}}});
    testmap_addSector({{{-524288, -4096}, {-520192, -4096}, {-520192, -1024}, {-524288, -1024}}});
    walls[2].point2 = int16_t(numwalls + 100);
    EXPECT_EQ(editor_selectLoop(0, SELECT_REPLACE), 3);
    for (int w = 0; w < numwalls; ++w)
        EXPECT_EQ(highlightBit(selWalls, w), w < 3) << w;
    EXPECT_FALSE(highlightBit(selWalls, numwalls + 100));
}

// A Ctrl-click compares the loop's points with the map's walls only. A stale slot just past the last wall
// that still lies on a loop point keeps its bit clear: the next wall drawn goes into that slot and would
// otherwise come highlighted.
TEST_F(Select2dTest, ACtrlClickLeavesTheSlotPastTheLastWallUnmarked) {
    testmap_addSector({{{-524288, -524288}, {524287, -524288}, {524287, 524287}, {-524288, 524287}}});
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        walls[numwalls] = walls[corner];
        EXPECT_EQ(editor_selectLoop(0, SELECT_REPLACE), 4);
        EXPECT_FALSE(highlightBit(selWalls, numwalls));
        // The wall then drawn into the slot is not in the highlight.
        ++numwalls;
        EXPECT_EQ(updatehighlight(), 4);
        --numwalls;
    }
}

// The side view: a stand-in projection that draws a point at height z that many units lower on screen.
void sideProject(int32_t x, int32_t y, int32_t z, int32_t* sx, int32_t* sy) {
    *sx = x;
    *sy = y + z;
}

// In the side view a box takes what is drawn in it: wall points at their sector's floor, sprites at their
// own height. Sector 0's floor is at -512, sector 1's at 8192: its points are drawn below the box. A stale
// sector record behind the map's sectors that names sector 1's walls with a floor at 0 is no sector of
// the map.
TEST_F(Select2dTest, SideViewBoxesTakeWhatIsDrawnInThem) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -8192, -512);
    testmap_addSector({{{4096, 0}, {5120, 0}, {5120, 1024}, {4096, 1024}}}, -8192, 8192);
    sectors[numsectors] = sectors[0];
    sectors[numsectors].wallptr = 4;
    const int high = edit2dtest_sprite(1, 4500, 500, 0);  // drawn at 500: in the box
    const int low = edit2dtest_sprite(0, 500, 500, 4096); // drawn at 4596: below it
    const SelectView view{sideProject, nullptr};
    // Sector 0's points are drawn at -512 and 512.
    EXPECT_EQ(editor_selectPointsInBox(-10, -600, 6000, 600, SELECT_REPLACE, 0, &view), 5);
    for (int w = 0; w < numwalls; ++w)
        EXPECT_EQ(highlightBit(selWalls, w), w < 4) << w;
    EXPECT_TRUE(highlightBit(selSprites, high));
    EXPECT_FALSE(highlightBit(selSprites, low));
    // The top view takes the four points at y = 0 and both sprites.
    EXPECT_EQ(editor_selectPointsInBox(-10, -600, 6000, 600, SELECT_REPLACE, 0), 6);
    // Sectors whose points are all drawn in the box.
    EXPECT_EQ(editor_selectSectors(-10, -600, 6000, 600, SELECT_REPLACE, 0, 0, -1, &view), 1);
    EXPECT_EQ(selSectorList[0], 0);
    EXPECT_EQ(editor_selectSectors(-10, -600, 6000, 600, SELECT_REPLACE, 0, 0, -1), -1);
}

// Two storeys: at the lower storey's height the upper opening (sector 3) is greyed out.
class Select2dStoreysTest : public Select2dTest {
protected:
    void SetUp() override {
        Select2dTest::SetUp();
        ASSERT_GE(testmap_load(genmap_stackedStoreys(2), tempDir()), 0);
        yaxUpdateEditorMask(-1024);
        ASSERT_TRUE(highlightBit(yaxGraySectors, 3));
        ASSERT_FALSE(highlightBit(yaxGraySectors, 1));
    }
    static int wallOf(int s, int32_t x, int32_t y) {
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
            if (walls[w].x == x && walls[w].y == y) return w;
        return -1;
    }
};

TEST_F(Select2dStoreysTest, WithALevelGreyedOutAPointSelectsEveryPointJoinedToIt) {
    const int hidden = edit2dtest_sprite(3, 0, 0, -3000);
    editor_selectPointsInBox(-1030, -1030, -1020, -1020, SELECT_REPLACE, 0);
    // The corner (-1024, -1024): the lower ring and opening, and through the bunch the upper ones.
    EXPECT_EQ(selWallSpriteCount, 4);
    const int upper = wallOf(3, -1024, -1024);
    ASSERT_GE(upper, 0);
    EXPECT_TRUE(highlightBit(selWalls, upper));
    for (int w = 0; w < numwalls; ++w)
        EXPECT_FALSE(highlightBit(wallMarks, w));
    // A sprite in a greyed-out sector is taken only with End.
    EXPECT_EQ(editor_selectPointsInBox(-10, -10, 10, 10, SELECT_REPLACE, 0), -1);
    EXPECT_EQ(editor_selectPointsInBox(-10, -10, 10, 10, SELECT_REPLACE, 1), 1);
    EXPECT_TRUE(highlightBit(selSprites, hidden));
}

// A greyed-out point that no shown point is joined to is not taken by a box around it; shown, it is.
TEST_F(Select2dStoreysTest, AGreyedOutPointOfItsOwnIsNotTaken) {
    const int s = testmap_addSector({{{20000, 20000}, {21000, 20100}, {20900, 21100}, {19900, 21000}}});
    const int corner = sectors[s].wallptr + 1; // (21000, 20100)
    for (const bool grey : {true, false}) {
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + 4; ++w)
            highlightSetBit(yaxGrayWalls, w, grey);
        highlightSetBit(yaxGraySectors, s, grey);
        EXPECT_EQ(editor_selectPointsInBox(20990, 20090, 21010, 20110, SELECT_REPLACE, 0), grey ? -1 : 1);
        EXPECT_EQ(highlightBit(selWalls, corner), !grey);
    }
}

TEST_F(Select2dStoreysTest, SectorBoxesTakeBunchesWithHomeAndEnd) {
    struct Case {
        int force, bunchSide;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, -1, {1}},    // the upper opening is greyed out
        {1, -1, {1, 3}}, // Shift forces it
        {0, 0, {1, 3}},  // Home: the lower opening's ceiling bunch holds the upper opening's floor
        {0, 1, {1}},     // End: the lower opening's floor is in no bunch, the upper one is greyed out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.force << " " << c.bunchSide);
        editor_selectSectors(-1100, -1100, 1100, 1100, SELECT_REPLACE, 0, c.force, c.bunchSide);
        EXPECT_EQ(std::vector<int>(selSectorList, selSectorList + std::max<int>(selSectorCount, 0)),
                  c.expected);
        editor_clearSectorHighlights();
        editor_detachHighlightedSectors(1);
    }
}

// A box around every point of a four-sided sector but its last, (19900, 21000): that point is not taken,
// nor is the sector, which needs all its points in the box. Moved left past it, the box takes both.
TEST_F(Select2dTest, ABoxMissingOnlyTheLastPointTakesNeitherItNorTheSector) {
    const int s = testmap_addSector({{{20000, 20000}, {21000, 20100}, {20900, 21100}, {19900, 21000}}});
    const int last = sectors[s].wallptr + 3;
    ASSERT_EQ(walls[last].x, 19900);
    struct Case {
        int32_t left;
        int points, sectors;
    };
    const Case cases[] = {{19950, 3, -1}, {19890, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(editor_selectPointsInBox(c.left, 19950, 21050, 21150, SELECT_REPLACE, 0), c.points);
        EXPECT_EQ(highlightBit(selWalls, last), c.points == 4);
        EXPECT_EQ(editor_selectSectors(c.left, 19950, 21050, 21150, SELECT_REPLACE, 0, 0, -1), c.sectors);
        EXPECT_EQ(highlightBit(selSectors, s), c.sectors == 1);
    }
}

TEST_F(Select2dTest, SectorBoxesAndClicksHighlightAndDetach) {
    testmap_grid(3, 1, 1024); // 0 | 1 | 2
    // A box around the first two sectors.
    EXPECT_EQ(editor_selectSectors(-10, -10, 2050, 1030, SELECT_REPLACE, 0, 0, -1), 2);
    EXPECT_EQ(selSectorWallTotal, 8);
    // The wall between them stays red; the one towards sector 2 is cut on both sides and remembered.
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[5].nextwall, -1);
    EXPECT_EQ(walls[11].nextwall, -1);
    ASSERT_NE(detachedNextWalls, nullptr);
    EXPECT_EQ(detachedNextWalls[5], 11);
    EXPECT_EQ(editops_structureFaults(), "");

    // Ctrl+click: the sector under the pointer, added with '.
    EXPECT_EQ(editor_selectSectors(0, 0, 2500, 500, SELECT_ADD, 1, 0, -1), 3);
    // Removing with ; re-joins the removed sector with its neighbours, which are then detached from it
    // as the rest of the highlight.
    editor_placementCheck(1, nullptr);
    EXPECT_EQ(editor_selectSectors(0, 0, 1500, 500, SELECT_REMOVE, 1, 0, -1), 2);
    EXPECT_EQ(selSectorList[0], 0);
    EXPECT_EQ(selSectorList[1], 2);
    EXPECT_EQ(walls[1].nextwall, -1);
    EXPECT_EQ(walls[11].nextwall, -1);
    EXPECT_EQ(detachedNextWalls[1], 7);
    EXPECT_EQ(detachedNextWalls[11], 5);
    EXPECT_EQ(editops_structureFaults(), "");
    // A box that holds no whole sector empties the highlight, and the sectors it held join their
    // neighbours again.
    EXPECT_EQ(editor_selectSectors(100, 100, 900, 900, SELECT_REPLACE, 0, 0, -1), -1);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[11].nextwall, 5);
    EXPECT_EQ(editops_structureFaults(), "");
}

std::string asked;
int answerYes(const char* question) {
    asked = question;
    return 1;
}
int answerNo(const char* question) {
    asked = question;
    return 0;
}

// A big room and a small one far away; the small one is highlighted and dragged into the big one.
class PlacementCheckTest : public Select2dTest {
protected:
    void SetUp() override {
        Select2dTest::SetUp();
        testmap_addSector({{{-8192, -8192}, {8192, -8192}, {8192, 8192}, {-8192, 8192}}});
        testmap_addSector({{{20000, 0}, {21024, 0}, {21024, 1024}, {20000, 1024}}});
        for (int w = 0; w < numwalls; ++w)
            walls[w].picnum = int16_t(w);
        asked.clear();
        ASSERT_EQ(editor_selectSectors(19000, -100, 22000, 2000, SELECT_REPLACE, 0, 0, -1), 1);
        ASSERT_EQ(editor_sectorDragBegin(20500, 500, 0), 1);
        ASSERT_EQ(editor_sectorDragMove(500, 500, 0), 0);
        ASSERT_EQ(walls[4].x, 0);
    }
};

TEST_F(PlacementCheckTest, YesJoinsTheGroupToTheSectorAroundItWithAnOuterLoop) {
    const int64_t bigArea = edit2dtest_sectorArea2(0), smallArea = edit2dtest_sectorArea2(1);
    // The record past the last sector is no sector of the map: the walls moving up leave it alone.
    sectors[numsectors].wallptr = 1234;
    EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    EXPECT_TRUE(log.has(LOG_INFO, "Attached new inner loop to sector 0"));
    EXPECT_EQ(mapChanged, 1);
    EXPECT_EQ(sectors[0].wallnum, 8);
    EXPECT_EQ(sectors[1].wallptr, 8);
    EXPECT_EQ(numwalls, 12);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(edit2dtest_sectorArea2(0), bigArea - smallArea);
    EXPECT_EQ(edit2dtest_windingFaults(), "");
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
    for (int w = sectors[1].wallptr; w < sectors[1].wallptr + 4; ++w)
        EXPECT_EQ(walls[w].nextsector, 0) << w;
    // The new walls are copies of the small room's walls, the pictures with them.
    std::vector<int> pictures;
    for (int w = 4; w < 8; ++w)
        pictures.push_back(walls[w].picnum);
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures, (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(sectors[numsectors].wallptr, 1234);
}

// Outside the room-over-room case the new walls keep what the trace gave them: the small room's
// repeats as they were, not fitted again to the walls' length (8 * 1024 >> 10 = 8).
TEST_F(PlacementCheckTest, AFlatJoinLeavesTheNewWallsAttributesAsTraced) {
    for (int w = 4; w < 8; ++w) {
        walls[w].xrepeat = 3;
        walls[w].yrepeat = 8;
    }
    EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
    ASSERT_EQ(sectors[0].wallnum, 8);
    for (int w = 4; w < 8; ++w) {
        ASSERT_GE(walls[w].nextwall, 8) << w;
        EXPECT_EQ(walls[w].xrepeat, 3) << w;
        EXPECT_EQ(walls[w].yrepeat, 8) << w;
    }
}

TEST_F(PlacementCheckTest, NoCtrlOrAPointOutsideLeavesTheGroupAlone) {
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_placementCheck(0, answerNo), 0);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    EXPECT_TRUE(MapSnapshot::take() == before);
    asked.clear();
    EXPECT_EQ(editor_placementCheck(1, answerYes), 0);
    EXPECT_EQ(asked, "");
    // Half outside the big room: nothing asked.
    ASSERT_EQ(editor_sectorDragBegin(500, 500, 0), 1);
    ASSERT_EQ(editor_sectorDragMove(8192, 500, 0), 0);
    EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
    EXPECT_EQ(asked, "");
    // While an outline is drawn: nothing asked, and the outline is dropped.
    ASSERT_EQ(editor_sectorDragBegin(8192, 500, 0), 1);
    ASSERT_EQ(editor_sectorDragMove(500, 500, 0), 0);
    newnumwalls = int16_t(numwalls + 1);
    EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
    EXPECT_EQ(asked, "");
    EXPECT_EQ(newnumwalls, -1);
}

// Only the highlighted sectors' own points are tested: a slot past the list's end (left from an earlier,
// longer highlight) naming a room hidden by the room-over-room display, whose points lie in no sector that
// counts, does not stop the question.
TEST_F(PlacementCheckTest, OnlyTheListedSectorsPointsMustLieInside) {
    testmap_addSector({{{40000, 0}, {41024, 0}, {41024, 1024}, {40000, 1024}}});
    highlightSetBit(yaxGraySectors, 2, true);
    ASSERT_EQ(selSectorCount, 1);
    selSectorList[1] = 2;
    EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
}

// A group lying across the wall between two rooms lies in no single sector: asked, nothing is joined.
TEST_F(Select2dTest, AGroupAcrossTwoSectorsGetsNoOuterLoop) {
    testmap_grid(2, 1, 4096);
    testmap_addSector({{{10000, 0}, {10256, 0}, {10256, 256}, {10000, 256}}});
    editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1);
    ASSERT_EQ(editor_sectorDragBegin(10100, 100, 0), 2);
    ASSERT_EQ(editor_sectorDragMove(4096, 1000, 0), 0); // x 3996 .. 4252
    const MapSnapshot before = MapSnapshot::take();
    asked.clear();
    EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A pentagon with four corners in the left room and one in the right: tracing its outline from its first
// wall copies four walls before it meets the corner outside, and that partial outline is no loop to
// insert either.
TEST_F(Select2dTest, AGroupWithOneCornerInTheNextSectorGetsNoOuterLoop) {
    testmap_grid(2, 1, 4096);
    testmap_addSector({{{3500, 2000}, {3000, 2000}, {3000, 1000}, {3500, 1000}, {4200, 1500}}});
    ASSERT_EQ(editor_selectSectors(2990, 990, 4210, 2010, SELECT_REPLACE, 0, 0, -1), 1);
    ASSERT_EQ(selSectorList[0], 2);
    const MapSnapshot before = MapSnapshot::take();
    asked.clear();
    log.clear();
    EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    EXPECT_FALSE(log.contains("Attached new inner loop")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A group in the west half of a room's hole, whose loop comes first in the room: the group's west wall
// finds the hole's wall 0 as its partner, and a group joined to its neighbours again is asked nothing.
TEST_F(Select2dTest, AGroupPutBackAgainstWallZeroIsAskedNothing) {
    const TestLoop pillar = {{1000, 1000}, {1000, 2000}, {2000, 2000}, {2000, 1000}};
    testmap_addSector({pillar, {{-8192, -8192}, {8192, -8192}, {8192, 8192}, {-8192, 8192}}});
    // The group fills the pillar's west half; its west wall runs up the pillar's wall 0.
    testmap_addSector({{{1000, 1000}, {1500, 1000}, {1500, 2000}, {1000, 2000}}});
    ASSERT_EQ(editor_selectSectors(990, 990, 1510, 2010, SELECT_REPLACE, 0, 0, -1), 1);
    ASSERT_EQ(walls[0].nextwall, -1);
    asked.clear();
    EXPECT_EQ(editor_placementCheck(0, answerNo), 0);
    EXPECT_EQ(walls[0].nextwall, 11);
    EXPECT_EQ(asked, "");
}

// Groups standing free inside a room far out on the map: the one-sector triangle's outline has three
// walls, and the pair's first wall is the one they share, which has no outline of its own to trace.
TEST_F(Select2dTest, TheOuterLoopOfATriangleOrOfAPairStartingWithItsSharedWallIsInserted) {
    struct Case {
        const char* name;
        std::vector<TestLoop> sectorsOfGroup;
        int outline; // walls
        int64_t area2;
    };
    const Case cases[] = {
        {"triangle", {{{500000, 500000}, {501024, 500000}, {500000, 501024}}}, 3, int64_t(1024) * 1024},
        {"pair",
         {{{501024, 501024}, {501024, 500000}, {502048, 500000}, {502048, 501024}},
          {{500000, 500000}, {501024, 500000}, {501024, 501024}, {500000, 501024}}},
         6,
         2 * 2 * int64_t(1024) * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numsectors = numwalls = 0;
        testmap_addSector({{{-524288, -524288}, {524287, -524288}, {524287, 524287}, {-524288, 524287}}});
        for (const TestLoop& loop : c.sectorsOfGroup)
            testmap_addSector({loop});
        testmap_linkWalls();
        const int64_t roomArea = edit2dtest_sectorArea2(0);
        memset(selSectors, 0, sizeof selSectors);
        for (int s = 1; s < numsectors; ++s)
            highlightSetBit(selSectors, s, true);
        updatehighlightsector();
        int64_t groupArea = 0;
        for (int s = 1; s < numsectors; ++s)
            groupArea += edit2dtest_sectorArea2(s);
        ASSERT_EQ(groupArea, c.area2);
        log.clear();
        EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
        EXPECT_TRUE(log.has(LOG_INFO, "Attached new inner loop to sector 0"));
        EXPECT_EQ(sectors[0].wallnum, 4 + c.outline);
        EXPECT_EQ(edit2dtest_sectorArea2(0), roomArea - c.area2);
        EXPECT_EQ(edit2dtest_windingFaults(), "");
        EXPECT_EQ(editops_structureFaults(), "");
        EXPECT_EQ(editor_checkCorruption(4, 0), 0);
        for (int w = 4; w < 4 + c.outline; ++w)
            EXPECT_GE(walls[w].nextsector, 1) << w;
    }
}

// Sector 1 lies between two highlighted sectors in the numbering, and its first wall is the one cut from
// sector 2: the re-join gives it back to sector 2, each side naming its own owner.
TEST_F(Select2dTest, ThePlacementCheckRejoinsEachCutWallWithItsOwnSector) {
    testmap_addSector({{{500000, 500000}, {501024, 500000}, {501024, 501024}, {500000, 501024}}});
    testmap_addSector({{{503048, 501024}, {503048, 500000}, {504072, 500000}, {504072, 501024}}});
    testmap_addSector({{{502024, 500000}, {503048, 500000}, {503048, 501024}, {502024, 501024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextwall, 9);
    edit2dtest_highlight({0, 2});
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[4].nextwall, -1);
    asked.clear();
    EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
    EXPECT_EQ(asked, "");
    EXPECT_EQ(walls[4].nextwall, 9);
    EXPECT_EQ(walls[4].nextsector, 2);
    EXPECT_EQ(walls[9].nextwall, 4);
    EXPECT_EQ(walls[9].nextsector, 1);
    EXPECT_EQ(editops_structureFaults(), "");
}

// The pair comes first in the map, joined through wall 0; the room around it comes last. The joined walls
// count as red: nothing is re-joined, and the outline is added.
TEST_F(Select2dTest, APairJoinedThroughWallZeroGetsItsOuterLoop) {
    testmap_addSector({{{501024, 501024}, {501024, 500000}, {502048, 500000}, {502048, 501024}}});
    testmap_addSector({{{500000, 500000}, {501024, 500000}, {501024, 501024}, {500000, 501024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[5].nextwall, 0);
    const int room =
        testmap_addSector({{{-524288, -524288}, {524287, -524288}, {524287, 524287}, {-524288, 524287}}});
    edit2dtest_highlight({0, 1});
    asked.clear();
    EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    EXPECT_TRUE(log.has(LOG_INFO, "Attached new inner loop to sector 2"));
    EXPECT_EQ(sectors[room].wallnum, 4 + 6);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(edit2dtest_windingFaults(), "");
}

// With nothing highlighted (-1), or while a new box is being drawn (0), there is no group to place.
TEST_F(Select2dTest, WithoutAHighlightedSectorThePlacementCheckAsksNothing) {
    testmap_addSector({{{-8192, -8192}, {8192, -8192}, {8192, 8192}, {-8192, 8192}}});
    for (int16_t count : {int16_t(-1), int16_t(0)}) {
        SCOPED_TRACE(count);
        selSectorCount = count;
        asked.clear();
        const MapSnapshot before = MapSnapshot::take();
        EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
        EXPECT_EQ(asked, "");
        EXPECT_TRUE(MapSnapshot::take() == before);
    }
}

// A map one wall short of the limit: the triangle's three-wall outline does not fit, the placement is
// refused and the map stays as it was.
TEST_F(Select2dTest, AnOuterLoopBeyondTheWallLimitIsRefused) {
    testmap_grid(4094, 1, 128, -524288, 0); // 16376 walls
    testmap_addSector({{{100000, 100000}, {200000, 100000}, {200000, 200000}, {100000, 200000}}});
    const int triangle = testmap_addSector({{{150000, 150000}, {151024, 150000}, {150000, 151024}}});
    ASSERT_EQ(numwalls, MAXWALLS - 1);
    edit2dtest_highlight({triangle});
    asked.clear();
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_placementCheck(0, answerYes), -1);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    EXPECT_TRUE(log.has(LOG_INFO, "Wall limits exceeded while tracing outer loop."));
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(newnumwalls, -1);
}

TEST_F(Select2dTest, ThePlacementCheckRejoinsAGroupPutBackAgainstItsNeighbours) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    editor_selectSectors(0, 0, 100, 100, SELECT_REPLACE, 1, 0, -1);
    ASSERT_EQ(walls[1].nextwall, -1);
    asked.clear();
    EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
    EXPECT_EQ(asked, "");
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[7].nextwall, 1);
}

} // namespace

namespace {

// The stacked rooms, seen from the lower one (the upper room is greyed out), and small rooms far away.
class PlacementCheckStackedTest : public Select2dTest {
protected:
    void SetUp() override {
        Select2dTest::SetUp();
        ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
        testmap_addSector({{{10000, 0}, {10256, 0}, {10256, 256}, {10000, 256}}}, -4096, 0);
        testmap_addSector({{{10500, 0}, {10756, 0}, {10756, 256}, {10500, 256}}}, -4096, 0);
        yaxUpdateEditorMask(-8000);
        ASSERT_TRUE(highlightBit(yaxGraySectors, 1));
        asked.clear();
    }
    void moveIntoTheLowerRoom() {
        ASSERT_EQ(editor_sectorDragBegin(10100, 100, 0), 2);
        ASSERT_EQ(editor_sectorDragMove(-400, 100, 0), 0);
    }
};

// Home on the lower room (sector 0, the first of its bunch's ceiling list) takes the bunch: the lower room
// and the greyed-out upper room over it.
TEST_F(PlacementCheckStackedTest, HomeTakesTheBunchOfTheFirstSector) {
    ASSERT_EQ(yaxBunchFirstSector[0][0], 0);
    EXPECT_EQ(editor_selectSectors(-1100, -1100, 1100, 1100, SELECT_REPLACE, 0, 0, 0), 2);
    EXPECT_EQ(std::vector<int>(selSectorList, selSectorList + 2), (std::vector<int>{0, 1}));
}

TEST_F(PlacementCheckStackedTest, AGroupJoinedToAnExtendedSectorTakesItsBunch) {
    ASSERT_EQ(editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1), 1);
    moveIntoTheLowerRoom();
    EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
    EXPECT_TRUE(log.has(LOG_INFO, "Attached new inner loop to ceiling-extended sector 0"));
    EXPECT_EQ(yaxGetBunch(2, 0), 0);
    // The bunch's ceiling list, counted again, holds the group.
    std::vector<int> ceilings;
    for (int t = yaxBunchFirstSector[0][0]; t >= 0; t = yaxBunchNextSector[0][t])
        ceilings.push_back(t);
    EXPECT_EQ(ceilings, (std::vector<int>{0, 2}));
    EXPECT_EQ(sectors[2].ceilingz, -16384);
    EXPECT_EQ(sectors[0].wallnum, 8);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(edit2dtest_windingFaults(), "");
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

// A group whose ceiling or floor is in bunch 0, standing inside the lower room: an extended group gets
// no outer loop, so nothing is asked.
TEST_F(PlacementCheckStackedTest, AGroupInBunchZeroIsAskedNothing) {
    const int group = testmap_addSector({{{-500, 0}, {-244, 0}, {-244, 256}, {-500, 256}}}, -4096, 0);
    for (const int cf : {0, 1}) {
        SCOPED_TRACE(cf);
        yaxSetBunch(group, 1 - cf, -1);
        yaxSetBunch(group, cf, 0);
        yaxRecompute(0);
        memset(yaxGraySectors, 0, sizeof yaxGraySectors);
        memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
        ASSERT_EQ(yaxGetBunch(group, cf), 0);
        ASSERT_EQ(editor_selectSectors(-510, -10, -234, 266, SELECT_REPLACE, 0, 0, -1), 1);
        ASSERT_EQ(selSectorList[0], group);
        asked.clear();
        EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
        EXPECT_EQ(asked, "");
    }
}

TEST_F(PlacementCheckStackedTest, AGroupJoinedToAFloorExtendedSectorTakesItsBunch) {
    // Seen from the upper room, whose floor is the plane: the lower room is greyed out.
    yaxUpdateEditorMask(-24000);
    ASSERT_TRUE(highlightBit(yaxGraySectors, 0));
    ASSERT_FALSE(highlightBit(yaxGraySectors, 1));
    ASSERT_EQ(yaxGetBunch(1, 1), 0);
    ASSERT_EQ(editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1), 1);
    moveIntoTheLowerRoom(); // the same outline as the upper room's
    EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
    EXPECT_TRUE(log.has(LOG_INFO, "Attached new inner loop to floor-extended sector 1"));
    EXPECT_EQ(yaxGetBunch(2, 1), 0);
    EXPECT_EQ(yaxGetBunch(2, 0), -1);
    EXPECT_EQ(sectors[2].floorz, -16384);
    EXPECT_EQ(sectors[1].wallnum, 8);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(edit2dtest_windingFaults(), "");
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

// Joined to a floor, the group's ceiling moves up out of the way by whole steps of 4096: 12288 of overlap
// and 8192 of room make 20480. A sector highlighted before, no longer in the highlight, stays.
TEST_F(PlacementCheckStackedTest, AGroupJoinedToAFloorMovesItsCeilingUpAndNothingElse) {
    yaxUpdateEditorMask(-24000);
    ASSERT_EQ(editor_selectSectors(9990, -10, 10800, 300, SELECT_REPLACE, 0, 0, -1), 2);
    ASSERT_EQ(editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1), 1);
    ASSERT_EQ(selSectorList[1], 3); // the list's stale entry
    moveIntoTheLowerRoom();
    EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
    EXPECT_EQ(sectors[2].floorz, -16384);
    EXPECT_EQ(sectors[2].ceilingz, -4096 - 20480);
    EXPECT_EQ(sectors[3].ceilingz, -4096);
    EXPECT_EQ(sectors[3].floorz, 0);
}

// The upper room's first wall is joined to a room beside it with another picture: attaching the group to
// the lower room moves that wall up in the wall list, and it keeps its own picture.
TEST_F(PlacementCheckStackedTest, TheWallsAfterTheAttachedLoopKeepTheirAttributes) {
    const int side =
        testmap_addSector({{{-1024, -2048}, {1024, -2048}, {1024, -1024}, {-1024, -1024}}}, -32768, -16384);
    // Joined by hand: the lower room's first wall lies under the same segment.
    const int first = sectors[1].wallptr, beside = sectors[side].wallptr + 2;
    ASSERT_EQ(walls[beside].x, walls[walls[first].point2].x);
    ASSERT_EQ(walls[beside].y, walls[walls[first].point2].y);
    walls[first].nextwall = int16_t(beside);
    walls[first].nextsector = int16_t(side);
    walls[beside].nextwall = int16_t(first);
    walls[beside].nextsector = 1;
    ASSERT_EQ(editops_structureFaults(), "");
    walls[first].picnum = 5;
    walls[walls[first].nextwall].picnum = 77;
    walls[walls[first].nextwall].shade = 9;
    ASSERT_EQ(editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1), 1);
    moveIntoTheLowerRoom();
    EXPECT_EQ(editor_placementCheck(0, answerYes), 1);
    EXPECT_TRUE(log.has(LOG_INFO, "Attached new inner loop to ceiling-extended sector 0"));
    const int moved = sectors[1].wallptr;
    ASSERT_EQ(moved, first + 4);
    EXPECT_EQ(walls[moved].picnum, 5);
    EXPECT_EQ(walls[moved].shade, 0);
    EXPECT_EQ(walls[walls[moved].nextwall].picnum, 77);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(PlacementCheckStackedTest, AnExtendedGroupIsNotAskedAndASectorExtendedBothWaysRefuses) {
    ASSERT_EQ(editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1), 1);
    moveIntoTheLowerRoom();
    yaxSetBunch(2, 1, 5);
    EXPECT_EQ(editor_placementCheck(0, answerYes), 0);
    EXPECT_EQ(asked, "");
    yaxSetBunch(2, 1, -1);
    yaxSetBunch(0, 1, 6);
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_placementCheck(0, answerYes), -1);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(PlacementCheckStackedTest, ASlopedExtendedSideRefusesTheJoin) {
    ASSERT_EQ(editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1), 1);
    moveIntoTheLowerRoom();
    sectors[0].ceilingstat |= 2;
    sectors[0].ceilingheinum = 100;
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_placementCheck(0, answerYes), -1);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(PlacementCheckStackedTest, ASplitGroupIsNotJoinedToAnExtendedSector) {
    ASSERT_EQ(editor_selectSectors(9990, -10, 10800, 300, SELECT_REPLACE, 0, 0, -1), 2);
    moveIntoTheLowerRoom();
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_placementCheck(0, answerYes), -1);
    EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
    EXPECT_STREQ(statusLineText, "Highlighted sectors must be in one connected component");
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// The sector around is extended both ways, one side in bunch 0: the join stops all the same.
TEST_F(PlacementCheckStackedTest, ASectorExtendedBothWaysRefusesWithEitherSideInBunchZero) {
    ASSERT_EQ(editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1), 1);
    moveIntoTheLowerRoom();
    for (const auto& [ceiling, floor] : {std::pair{0, 6}, std::pair{6, 0}}) {
        SCOPED_TRACE(floor);
        yaxSetBunch(0, 0, ceiling);
        yaxSetBunch(0, 1, floor);
        asked.clear();
        const MapSnapshot before = MapSnapshot::take();
        EXPECT_EQ(editor_placementCheck(0, answerYes), -1);
        EXPECT_EQ(asked, "Insert outer loop and make red walls? (Y/N)");
        EXPECT_TRUE(MapSnapshot::take() == before);
    }
}

// Joined to a ceiling- or floor-extended sector, every wall of the new loop takes the attributes of the
// group's wall it faces: its picture, and a repeat made again from that wall's y repeat and its own
// length (8 * 256 / 1024 = 2, where the group's walls carry 200).
TEST_F(PlacementCheckStackedTest, TheLoopJoinedToAnExtendedSectorTakesTheGroupsWallAttributes) {
    for (const int side : {0, 1}) {
        SCOPED_TRACE(side);
        if (side == 1) {
            editor_dropSectorHighlights();
            ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
            testmap_addSector({{{10000, 0}, {10256, 0}, {10256, 256}, {10000, 256}}}, -4096, 0);
            testmap_addSector({{{10500, 0}, {10756, 0}, {10756, 256}, {10500, 256}}}, -4096, 0);
            yaxUpdateEditorMask(-24000); // the upper room's floor is the plane
        }
        for (int w = sectors[2].wallptr; w < sectors[2].wallptr + 4; ++w) {
            walls[w].picnum = int16_t(300 + w);
            walls[w].xrepeat = 200;
            walls[w].yrepeat = 8;
        }
        ASSERT_EQ(editor_selectSectors(9990, -10, 10300, 300, SELECT_REPLACE, 0, 0, -1), 1);
        moveIntoTheLowerRoom();
        ASSERT_EQ(editor_placementCheck(0, answerYes), 1);
        const int around = side; // the lower room's ceiling or the upper room's floor
        ASSERT_EQ(sectors[around].wallnum, 8);
        const int group = sectors[2].wallptr;
        for (int v = sectors[around].wallptr + 4; v < sectors[around].wallptr + 8; ++v) {
            const int p = walls[v].nextwall;
            ASSERT_GE(p, group) << v;
            ASSERT_LT(p, group + 4) << v;
            EXPECT_EQ(walls[v].picnum, walls[p].picnum) << v;
            EXPECT_EQ(walls[v].xrepeat, 2) << v;
            EXPECT_EQ(walls[v].yrepeat, 8) << v;
        }
    }
}

} // namespace
