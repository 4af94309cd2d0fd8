#include "editor/mapops/drag2d.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/select2d.h"
#include "editor/services/settings.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "editor/views/view2d.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

namespace {

class Drag2dTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
    }
    // Drags the wall or sprite entry from press to release.
    static void drag(int entry, int32_t x, int32_t y, int gridLevel = 0) {
        editor_pointDragBegin(entry);
        editor_pointDragMove(entry, x, y, gridLevel);
        editor_pointDragDrop(entry);
    }
    LogCapture log{LOG_INFO};
};

void setXrepeats(uint8_t xrepeat) {
    for (int w = 0; w < numwalls; ++w) {
        walls[w].xrepeat = xrepeat;
        walls[w].yrepeat = 8;
    }
}

TEST_F(Drag2dTest, KeepTextureStretchScalesTheRepeatWithTheLength) {
    struct Case {
        TestLoop points;
        int wall; // its first point is dragged
        int32_t x, y;
        int fitted; // the wall whose xrepeat is checked
        uint8_t xrepeatBefore, xrepeatAfter;
    };
    const Case cases[] = {
        // 1024 units with x-repeat 8 made 2048 long: 16.
        {{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 1, 2048, 0, 0, 8, 16},
        // The other wall at the point: 1024 made 1448 long (the diagonal).
        {{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 1, 2048, 0, 1, 8, 11},
        // Shortened to a quarter.
        {{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 1, 256, 0, 0, 8, 2},
        // Not a whole multiple: 3 * 2389 / 1024 = 6.999 and 5 * 1638 / 1024 = 7.998 round up to 7 and 8.
        {{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 1, 2389, 0, 0, 3, 7},
        {{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 1, 1638, 0, 0, 5, 8},
        // A repeat of 0 counts as the length itself.
        {{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 1, 2048, 0, 0, 0, 2},
        // 127 doubled is 254, which is kept: only what lies above it becomes 255.
        {{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 1, 2048, 0, 0, 127, 254},
        // At most 255, at least 1.
        {{{0, 0}, {64, 0}, {64, 1024}, {0, 1024}}, 1, 100000, 0, 0, 255, 255},
        {{{0, 0}, {60000, 0}, {60000, 1024}, {0, 1024}}, 1, 1, 0, 0, 1, 1},
        // 600,000 units long: the length shifted by 12 needs 64 bits.
        {{{-300000, 0}, {300000, 0}, {0, 300000}}, 1, 0, 0, 0, 8, 4},
        {{{-300000, 0}, {300000, 0}, {0, 300000}}, 1, -150000, 0, 0, 8, 2},
        // A repeat of 0 on a wall 2^19 long: shifted by 12 the old length is 2^31. Doubled: 2.
        {{{-524288, 0}, {0, 0}, {0, 300000}}, 1, 524288, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points[1].first << " -> " << c.x << " wall " << c.fitted);
        numsectors = numwalls = 0;
        testmap_addSector({c.points});
        setXrepeats(8);
        walls[c.fitted].xrepeat = c.xrepeatBefore;
        drag(c.wall, c.x, c.y);
        EXPECT_EQ(walls[c.fitted].xrepeat, c.xrepeatAfter);
    }
    // Switched off: nothing changes.
    numsectors = numwalls = 0;
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    setXrepeats(8);
    keeptexturestretch = 0;
    drag(1, 2048, 0);
    EXPECT_EQ(walls[0].xrepeat, 8);
}

// A pick that names no point of the map any more: a freed sprite, or a wall index past the map's walls
// whose number a live sprite happens to have. Nothing moves.
TEST_F(Drag2dTest, APickOfNoPointInTheMapMovesNothing) {
    testmap_addSector({{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}});
    std::vector<int> sprites6;
    for (int k = 0; k < 6; ++k)
        sprites6.push_back(edit2dtest_sprite(0, 1000 + 100 * k, 1000));
    ASSERT_EQ(sprites6[5], 5);
    deletesprite(2);
    const MapSnapshot before = MapSnapshot::take();
    for (const int pick : {int(VIEW2D_SPRITE_BIT | 2), 5}) {
        SCOPED_TRACE(pick);
        editor_pointDragBegin(pick);
        EXPECT_EQ(editor_pointDragMove(pick, 3000, 3000, 0), -1);
        EXPECT_TRUE(MapSnapshot::take() == before);
    }
}

// With the stretch not kept, a drag that doubles a wall's length leaves every repeat as it was.
TEST_F(Drag2dTest, WithoutKeepTextureStretchARepeatStays) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    setXrepeats(8);
    keeptexturestretch = 0;
    drag(1, 2048, 0);
    keeptexturestretch = 1;
    ASSERT_EQ(walls[1].x, 2048);
    for (int w = 0; w < numwalls; ++w)
        EXPECT_EQ(walls[w].xrepeat, 8) << w;
}

// Keeping the texture stretch needs the wall's length before the drag: a wall that had none (0), or a
// wall not in the map, is left alone.
TEST_F(Drag2dTest, KeepTextureStretchWithoutAnOldLengthChangesNothing) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    setXrepeats(8);
    const MapSnapshot before = MapSnapshot::take();
    editor_keepTextureStretch(0, 0);
    editor_keepTextureStretch(numwalls, 1024);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(Drag2dTest, ARedWallAndTheWallBehindItAreBothFitted) {
    testmap_grid(2, 1, 1024); // wall 1 (sector 0's right side) faces wall 7
    setXrepeats(8);
    drag(2, 1024, 2048); // the shared wall's lower point: both halves grow to 2048
    EXPECT_EQ(walls[1].xrepeat, 16);
    EXPECT_EQ(walls[7].xrepeat, 16);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A wall is fitted once even when a bad record names it as its own neighbour: 1024 units with x-repeat 8
// made 2048 long gives 16, not that scaled a second time.
TEST_F(Drag2dTest, AWallNamingItselfAsItsNeighbourIsFittedOnce) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    setXrepeats(8);
    walls[1].nextwall = 1;
    walls[2].y = 2048;
    editor_keepTextureStretch(1, 1024);
    EXPECT_EQ(walls[1].xrepeat, 16);
}

// The walls stacked under a dragged point through the bunch move with it and are fitted as well.
TEST_F(Drag2dTest, StackedWallsAreFittedToo) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0); // walls 0-3 below 4-7
    setXrepeats(8);
    const int32_t x = walls[5].x, y = walls[5].y;
    const int32_t tx = x + (x - walls[4].x), ty = y + (y - walls[4].y); // wall 4 twice as long
    drag(5, tx, ty);
    ASSERT_EQ(walls[1].x, tx);
    EXPECT_EQ(walls[4].xrepeat, 16);
    EXPECT_EQ(walls[0].xrepeat, 16);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

// Only the two room-over-room bits make a wall's lotag and extra name partners: with a higher cstat bit
// set, the extra naming the wall before is no partner, and that wall is fitted once (16, not 32).
TEST_F(Drag2dTest, AHigherCstatBitMakesNoPartnerToFit) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0); // walls 0-3 below 4-7
    setXrepeats(8);
    walls[1].cstat |= 0x1000;
    walls[1].extra = 0;
    const int32_t x = walls[1].x, y = walls[1].y;
    const int32_t tx = x + (x - walls[0].x), ty = y + (y - walls[0].y); // wall 0 twice as long
    drag(1, tx, ty);
    ASSERT_EQ(walls[1].x, tx);
    EXPECT_EQ(walls[0].xrepeat, 16);
    EXPECT_EQ(walls[4].xrepeat, 16);
}

TEST_F(Drag2dTest, AJoinedPointMovesWithEveryWallOnIt) {
    testmap_grid(2, 2, 1024);
    drag(2, 1100, 900, 0); // the centre of the 2 x 2 grid
    int moved = 0;
    for (int w = 0; w < numwalls; ++w)
        moved += walls[w].x == 1100 && walls[w].y == 900;
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(mapChanged, 1);
    EXPECT_EQ(editops_structureFaults(), "");
    // With a grid the target snaps: level 3 is 256 units.
    drag(2, 1300, 700, 3);
    EXPECT_EQ(walls[2].x, 1280);
    EXPECT_EQ(walls[2].y, 768);
}

TEST_F(Drag2dTest, ThePointWhereTheDrawingStartedCannotBeDragged) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    newnumwalls = numwalls;
    editor_addDrawnPoint(1024, 1024);
    editor_addDrawnPoint(3000, 3000);
    const MapSnapshot before = MapSnapshot::take(newnumwalls);
    editor_pointDragBegin(2);
    EXPECT_EQ(editor_pointDragMove(2, 1500, 1500, 0), -1);
    EXPECT_STREQ(statusLineText, "Can't drag point where drawing started.");
    EXPECT_TRUE(MapSnapshot::take(newnumwalls) == before);
    // A drop with nothing dragged clears the marks of the map's walls only: a mark on a drawn wall
    // stays, and so does the drawing.
    highlightSetBit(wallMarks, 0, true);
    highlightSetBit(wallMarks, numwalls, true);
    EXPECT_EQ(editor_pointDragDrop(-1), 0);
    EXPECT_FALSE(highlightBit(wallMarks, 0));
    EXPECT_TRUE(highlightBit(wallMarks, numwalls));
    highlightSetBit(wallMarks, numwalls, false);
    EXPECT_EQ(newnumwalls, numwalls + 2);
    // Another point moves, and the drawing survives the drop.
    drag(1, 1100, 0);
    EXPECT_EQ(walls[1].x, 1100);
    EXPECT_EQ(newnumwalls, numwalls + 2);
    EXPECT_EQ(walls[numwalls].x, 1024);
    EXPECT_EQ(walls[numwalls + 1].x, 3000);
}

// A drawing with no point yet has no start point: the record behind the map's walls, left at the dragged
// point by an earlier drawing, does not hold the drag back.
TEST_F(Drag2dTest, ADrawingWithoutPointsHoldsNoPointBack) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    walls[numwalls].x = walls[numwalls].y = 1024;
    newnumwalls = numwalls;
    editor_pointDragBegin(2);
    EXPECT_EQ(editor_pointDragMove(2, 1500, 1500, 0), 0);
    EXPECT_EQ(walls[2].x, 1500);
    newnumwalls = -1;
}

TEST_F(Drag2dTest, AWallDraggedOntoItsNeighbourIsRemovedOnTheDrop) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 512}, {1024, 1024}, {0, 1024}}});
    drag(2, 1024, 0);
    EXPECT_EQ(numwalls, 4);
    EXPECT_EQ(sectors[0].wallnum, 4);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(edit2dtest_windingFaults(), "");
}

TEST_F(Drag2dTest, AFailedBackupOfTheDrawnWallsSkipsTheDrop) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 512}, {1024, 1024}, {0, 1024}}});
    editor_pointDragBegin(2);
    editor_pointDragMove(2, 1024, 0, 0);
    newnumwalls = numwalls; // a drawing with no walls cannot be backed up
    EXPECT_EQ(editor_pointDragDrop(2), -1);
    EXPECT_TRUE(log.has(LOG_INFO, "Error backing up drawn walls (code 2)!"));
    EXPECT_EQ(numwalls, 5); // the collapsed wall is still there
}

TEST_F(Drag2dTest, ASpriteDroppedOutsideEverySectorStaysInside) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    const int i = edit2dtest_sprite(0, -1000, 0, 0);
    const int entry = i | 0x4000;
    editor_pointDragBegin(entry);
    editor_pointDragMove(entry, -1500, 100, 0);
    EXPECT_EQ(sprites[i].x, -1500);
    editor_pointDragMove(entry, -5000, 100, 0); // outside the map: it stays
    EXPECT_EQ(sprites[i].x, -1500);
    EXPECT_EQ(sprites[i].y, 100);
    // Into the other room, whose floor is above the sprite: found without the height.
    sectors[1].floorz = -4096;
    sectors[1].ceilingz = -8192;
    editor_pointDragMove(entry, 1000, 100, 0);
    EXPECT_EQ(sprites[i].x, 1000);
    EXPECT_EQ(sprites[i].sectnum, 1);
    editor_pointDragDrop(entry);
    // Dropped: its z is brought into the room.
    EXPECT_GE(sprites[i].z, -8192);
    EXPECT_LE(sprites[i].z, -4096);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
    // Back into sector 0, whose floor is now above the sprite too: sector 0 is found without the
    // height like any other.
    sectors[0].floorz = -12288;
    sectors[0].ceilingz = -16384;
    editor_pointDragBegin(entry);
    editor_pointDragMove(entry, -1000, -300, 0);
    EXPECT_EQ(sprites[i].x, -1000);
    EXPECT_EQ(sprites[i].y, -300);
    EXPECT_EQ(sprites[i].sectnum, 0);
    editor_pointDragDrop(entry);
    EXPECT_GE(sprites[i].z, -16384);
    EXPECT_LE(sprites[i].z, -12288);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

TEST_F(Drag2dTest, AHighlightedPointDragsTheWholeHighlight) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    const int i = edit2dtest_sprite(1, 1000, 0, 0);
    const int outside = edit2dtest_sprite(0, -1000, 0, 0);
    // The right room's outer corners and the sprite.
    ASSERT_EQ(editor_selectPointsInBox(500, -2000, 2100, 2000, SELECT_REPLACE, 0), 3);
    const int grabbed = selWallSpriteList[0];
    const int32_t x0 = walls[grabbed].x, y0 = walls[grabbed].y;
    drag(grabbed, x0 + 100, y0 + 50);
    EXPECT_EQ(sprites[i].x, 1100);
    EXPECT_EQ(sprites[i].y, 50);
    EXPECT_EQ(sprites[outside].x, -1000);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(walls[selWallSpriteList[k]].x, 2148);
        EXPECT_EQ(std::abs(walls[selWallSpriteList[k]].y), k == 0 ? 974 : 1074);
    }
    EXPECT_EQ(editops_structureFaults(), "");
}

// The drop settles the listed sprites only: a slot past the list's end that still names a sprite from
// an earlier, longer highlight is left where it is, below its floor.
TEST_F(Drag2dTest, TheDropSettlesOnlyTheListedSprites) {
    testmap_addSector({{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}}, -8192, 8192);
    const int a = edit2dtest_sprite(0, 1000, 1000, 0), b = edit2dtest_sprite(0, 3000, 3000, 100000);
    edit2dtest_highlightThenDropSprite(a, b);
    ASSERT_EQ(selWallSpriteCount, 1);
    ASSERT_EQ(selWallSpriteList[1], b | 0x4000);
    drag(a | 0x4000, 1500, 1000);
    EXPECT_EQ(sprites[a].x, 1500);
    EXPECT_EQ(sprites[b].x, 3000);
    EXPECT_EQ(sprites[b].z, 100000);
}

TEST_F(Drag2dTest, APointOutsideTheHighlightMovesAlone) {
    testmap_grid(2, 2, 1024);
    ASSERT_EQ(editor_selectPointsInBox(2000, 2000, 2100, 2100, SELECT_REPLACE, 0), 1);
    const int highlighted = selWallSpriteList[0];
    drag(0, -100, -50);
    EXPECT_EQ(walls[0].x, -100);
    EXPECT_EQ(walls[0].y, -50);
    EXPECT_EQ(walls[highlighted].x, 2048);
    EXPECT_EQ(walls[highlighted].y, 2048);
}

TEST_F(Drag2dTest, HighlightedSectorsMoveWithTheirSprites) {
    testmap_grid(3, 1, 1024);
    const int i = edit2dtest_sprite(1, 1500, 500);
    editor_selectSectors(1000, -10, 2050, 1030, SELECT_REPLACE, 0, 0, -1);
    ASSERT_EQ(selSectorCount, 1);
    // Grabbed at (1100, 100), snapped to the 256-unit grid: (1024, 0).
    EXPECT_EQ(editor_sectorDragBegin(1100, 100, 3), 1);
    EXPECT_EQ(editor_sectorDragMove(1500, 700, 3), 0); // (1536, 768)
    EXPECT_EQ(walls[4].x, 1024 + 512);
    EXPECT_EQ(walls[4].y, 768);
    EXPECT_EQ(sprites[i].x, 2012);
    EXPECT_EQ(sprites[i].y, 1268);
    EXPECT_EQ(mapChanged, 1);
    // The neighbours keep their walls, also the first wall of the sector after it.
    EXPECT_EQ(walls[1].x, 1024);
    EXPECT_EQ(walls[1].y, 0);
    EXPECT_EQ(walls[8].x, 2048);
    EXPECT_EQ(walls[8].y, 0);
    EXPECT_EQ(editops_structureFaults(), "");
    // Nothing grabbed outside the highlight.
    EXPECT_EQ(editor_sectorDragBegin(100, 100, 3), -1);
    EXPECT_EQ(editor_sectorDragMove(600, 600, 3), -1);
}

// Highlighted sectors dragged straight down move too.
TEST_F(Drag2dTest, HighlightedSectorsDraggedAlongOneAxisMove) {
    testmap_grid(1, 1, 1024);
    editor_selectSectors(-10, -10, 1030, 1030, SELECT_REPLACE, 0, 0, -1);
    ASSERT_EQ(selSectorCount, 1);
    ASSERT_EQ(editor_sectorDragBegin(500, 500, 0), 0);
    EXPECT_EQ(editor_sectorDragMove(500, 800, 0), 0);
    EXPECT_EQ(walls[0].x, 0);
    EXPECT_EQ(walls[0].y, 300);
    EXPECT_EQ(editor_sectorDragMove(700, 800, 0), 0);
    EXPECT_EQ(walls[0].x, 200);
    EXPECT_EQ(walls[0].y, 300);
}

// Sectors still joined to their neighbours (a placement check re-joined them) are cut loose before they
// move, so the neighbours' walls are not torn.
TEST_F(Drag2dTest, JoinedHighlightedSectorsAreDetachedBeforeTheyMove) {
    testmap_grid(3, 1, 1024);
    edit2dtest_highlight({1});
    ASSERT_EQ(walls[5].nextwall, 11);
    EXPECT_EQ(editor_sectorDragBegin(1500, 500, 0), 1);
    EXPECT_EQ(editor_sectorDragMove(1600, 5000, 0), 0);
    EXPECT_EQ(editops_structureFaults(), "");
    ASSERT_NE(detachedNextWalls, nullptr);
    EXPECT_EQ(detachedNextWalls[5], 11);
    // Back in place, the placement check joins them again.
    EXPECT_EQ(editor_sectorDragBegin(1600, 5000, 0), 1);
    EXPECT_EQ(editor_sectorDragMove(1500, 500, 0), 0);
    editor_placementCheck(0, nullptr);
    EXPECT_EQ(walls[5].nextwall, 11);
    EXPECT_EQ(walls[7].nextwall, 1);
}

TEST_F(Drag2dTest, ASectorDragMustCarryWholeBunches) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    edit2dtest_highlight({0});
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_sectorDragBegin(0, 0, 0), 0);
    EXPECT_EQ(editor_sectorDragMove(500, 0, 0), -1);
    EXPECT_STREQ(statusLineText, "To drag extended sectors, all sectors of a bunch must be selected");
    EXPECT_TRUE(MapSnapshot::take() == before);
    edit2dtest_highlight({0, 1});
    EXPECT_EQ(editor_sectorDragBegin(0, 0, 0), 0);
    EXPECT_EQ(editor_sectorDragMove(500, 0, 0), 0);
    EXPECT_EQ(walls[0].x, -1024 + 500);
    EXPECT_EQ(walls[4].x, -1024 + 500);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

} // namespace

namespace {

// A sprite exactly as tall as its room fits at one height only: the drop puts it there.
TEST_F(Drag2dTest, ADroppedSpriteThatFillsTheRoomStandsOnTheFloor) {
    testtiles_set(1, 32, 64); // 64 high: with yrepeat 64 the sprite is 4 * 64 * 64 = 16384 tall
    testtiles_install();
    testmap_addSector({{{-524288, 0}, {-520192, 0}, {-520192, 4096}, {-524288, 4096}}}, 4000 - 16384, 4000);
    const int i = edit2dtest_sprite(0, -523000, 1000, -3000);
    sprites[i].picnum = 1;
    drag(i | 0x4000, -522000, 2000);
    EXPECT_EQ(sprites[i].x, -522000);
    EXPECT_EQ(sprites[i].z, 4000);
    testtiles_clear();
}

} // namespace
