#include "editor/highlight.h"

#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <vector>

namespace {

class HighlightTest : public OstravelTest {};

std::vector<int16_t> wallSpriteList() {
    return {selWallSpriteList, selWallSpriteList + (selWallSpriteCount > 0 ? selWallSpriteCount : 0)};
}

TEST_F(HighlightTest, NothingHighlightedCountsMinusOne) {
    testmap_grid(2, 1, 1024);
    EXPECT_EQ(updatehighlight(), -1);
    EXPECT_EQ(selWallSpriteCount, -1);
    updatehighlightsector();
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_EQ(selSectorMinFloorZ, 0);
    EXPECT_EQ(selSectorWallTotal, 0);
}

TEST_F(HighlightTest, TheListHoldsWallsThenSpritesInUse) {
    testmap_grid(2, 1, 1024);
    const int a = insertsprite(0, 0), b = insertsprite(1, 0), c = insertsprite(0, 0);
    highlightSetBit(selWalls, 6, true);
    highlightSetBit(selWalls, 2, true);
    highlightSetBit(selWalls, 9, true); // beyond numwalls: not listed
    for (int s : {a, b, c})
        highlightSetBit(selSprites, s, true);
    deletesprite(b); // a deleted sprite loses its bit
    EXPECT_EQ(updatehighlight(), 4);
    EXPECT_EQ(wallSpriteList(), (std::vector<int16_t>{2, 6, int16_t(a | 0x4000), int16_t(c | 0x4000)}));
    EXPECT_FALSE(highlightBit(selSprites, b));
    EXPECT_EQ(editor_clearHighlights(), -1);
    EXPECT_FALSE(highlightBit(selWalls, 2));
}

TEST_F(HighlightTest, SectorListWithLowestFloorAndWallTotal) {
    testmap_grid(3, 1, 1024);
    sectors[0].floorz = 4000;
    sectors[2].floorz = -300;
    sectors[2].wallnum = 4;
    highlightSetBit(selSectors, 2, true);
    highlightSetBit(selSectors, 0, true);
    updatehighlightsector();
    EXPECT_EQ(selSectorCount, 2);
    EXPECT_EQ(selSectorList[0], 0);
    EXPECT_EQ(selSectorList[1], 2);
    EXPECT_EQ(selSectorMinFloorZ, -300);
    EXPECT_EQ(selSectorWallTotal, 8);
    editor_clearSectorHighlights();
    EXPECT_EQ(selSectorCount, -1);
}

TEST_F(HighlightTest, AGreyedOutSectorIsHighlightedOnlyWhenForced) {
    testmap_grid(2, 1, 1024);
    highlightSetBit(yaxGraySectors, 1, true);
    editor_setSectorHighlight(1, 0, 0);
    EXPECT_FALSE(highlightBit(selSectors, 1));
    editor_setSectorHighlight(1, 0, 1);
    EXPECT_TRUE(highlightBit(selSectors, 1));
    editor_setSectorHighlight(0, 0, 0);
    EXPECT_TRUE(highlightBit(selSectors, 0));
}

// A row of three squares: walls 1/7 join sectors 0 and 1, walls 5/11 sectors 1 and 2.
TEST_F(HighlightTest, DetachCutsOnlyTheWallsTowardsSectorsNotHighlighted) {
    testmap_grid(3, 1, 1024);
    editor_setSectorHighlight(0, 0, 0);
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    EXPECT_EQ(editor_detachHighlightedSectors(0), detachedNextWallTable);
    EXPECT_EQ(detachedNextWalls, detachedNextWallTable);
    // The red wall between the two highlighted sectors stays.
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[7].nextwall, 1);
    // The wall towards sector 2 is cut on both sides, and remembered.
    EXPECT_EQ(walls[5].nextwall, -1);
    EXPECT_EQ(walls[5].nextsector, -1);
    EXPECT_EQ(walls[11].nextwall, -1);
    EXPECT_EQ(walls[11].nextsector, -1);
    EXPECT_EQ(detachedNextWalls[5], 11);
    for (int w = 0; w < numwalls; ++w)
        EXPECT_EQ(detachedNextWalls[w], w == 5 ? 11 : -1) << w;

    // Unhighlighting sector 1 joins it again, through the remembered partner.
    editor_setSectorHighlight(1, 1, 0);
    EXPECT_EQ(walls[5].nextwall, 11);
    EXPECT_EQ(walls[11].nextwall, 5);
    EXPECT_EQ(walls[11].nextsector, 1);
}

TEST_F(HighlightTest, DetachWithNothingHighlightedFillsTheTableAndRelinks) {
    testmap_grid(2, 1, 1024);
    detachedNextWallTable[3] = 77;
    walls[1].nextwall = walls[1].nextsector = -1;
    walls[7].nextwall = walls[7].nextsector = -1;
    updatehighlightsector();
    EXPECT_EQ(editor_detachHighlightedSectors(1), nullptr);
    EXPECT_EQ(detachedNextWalls, nullptr);
    EXPECT_EQ(detachedNextWallTable[3], -1);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[7].nextwall, 1);
}

TEST_F(HighlightTest, TheMapLoaderAndTheWallSearchReachTheEditorThroughTheirTables) {
    testmap_grid(3, 1, 1024);
    highlightSetBit(selWalls, 1, true);
    highlightSetBit(selSprites, 4, true);
    ASSERT_NE(mapFileCalls.clearEditorBitmaps, nullptr);
    mapFileCalls.clearEditorBitmaps();
    EXPECT_FALSE(highlightBit(selWalls, 1));
    EXPECT_FALSE(highlightBit(selSprites, 4));

    ASSERT_NE(editorCalls.wallHintTable, nullptr);
    EXPECT_EQ(editorCalls.wallHintTable(), nullptr);
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    EXPECT_EQ(editorCalls.wallHintTable(), detachedNextWallTable);
}

} // namespace
