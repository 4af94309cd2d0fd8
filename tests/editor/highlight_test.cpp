#include "editor/services/highlight.h"

#include "editor/mapops/clipboard.h"
#include "editor/mapops/delete2d.h"
#include "editor/mapops/drawsector.h"
#include "editor/services/messages.h"

#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

class HighlightTest : public OstravelTest {};

// An empty map with nothing highlighted, for a test that builds several maps.
void freshMap() {
    mapdata_clear();
    editor_clearHighlightBitmaps();
}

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
    highlightSetBit(selSectors, 3, true); // a stale bit beyond numsectors: not listed
    sectors[3].floorz = -9000;
    sectors[3].wallnum = 7;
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

// A highlighted sector joined to wall 0 of another is cut from it like from any other wall.
// A highlighted sector moved away while detached is not joined back to the partners it was cut from: they
// no longer run along its walls. Put back in place, it is.
TEST_F(HighlightTest, ARejoinLinksFormerPartnersOnlyWhereTheyStillLineUp) {
    for (const int32_t away : {5000, 0}) {
        SCOPED_TRACE(away);
        mapdata_clear();
        testmap_grid(2, 1, 1024); // walls 1 and 7 are the shared wall
        highlightSetBit(selSectors, 0, true);
        updatehighlightsector();
        editor_detachHighlightedSectors(0);
        ASSERT_EQ(walls[1].nextwall, -1);
        for (int w = 0; w < 4; ++w) {
            walls[w].x -= away;
            walls[w].y -= away;
        }
        editor_clearSectorHighlights();
        EXPECT_EQ(walls[1].nextwall, away ? -1 : 7);
        EXPECT_EQ(walls[7].nextwall, away ? -1 : 1);
    }
}

TEST_F(HighlightTest, DetachCutsAWallJoinedToWallZero) {
    testmap_addSector({{{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}}); // wall 0 is its right side
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[7].nextwall, 0);
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    EXPECT_EQ(walls[7].nextwall, -1);
    EXPECT_EQ(walls[0].nextwall, -1);
    EXPECT_EQ(detachedNextWalls[7], 0);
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

TEST_F(HighlightTest, ClearingTheSectorHighlightJoinsItsSectorsFirst) {
    testmap_grid(3, 1, 1024);
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[1].nextwall, -1);
    ASSERT_EQ(walls[5].nextwall, -1);
    EXPECT_EQ(editor_sectorsDetached(), 1);
    // Even without the record of former partners, which most commands drop.
    detachedNextWalls = nullptr;
    editor_clearSectorHighlights();
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_EQ(editor_sectorsDetached(), 0);
    EXPECT_EQ(detachedNextWalls, nullptr);
    for (auto [a, b] : {std::pair{1, 7}, std::pair{5, 11}}) {
        EXPECT_EQ(walls[a].nextwall, b);
        EXPECT_EQ(walls[b].nextwall, a);
    }
}

// Sectors 2 and 3 touch along a wall the user left unjoined on both sides. Sector 2 was highlighted and
// then dropped from the highlight, so the list's slot behind its end still names it: the re-join after
// a detach of sector 0 leaves 2 and 3 apart.
TEST_F(HighlightTest, TheRejoinTouchesOnlyTheSectorsHighlightedNow) {
    testmap_grid(2, 1, 1024);
    testmap_addSector({{{500000, 500000}, {501024, 500000}, {501024, 501024}, {500000, 501024}}});
    testmap_addSector({{{501024, 500000}, {502048, 500000}, {502048, 501024}, {501024, 501024}}});
    ASSERT_EQ(walls[9].nextwall, -1);
    editor_setSectorHighlight(0, 0, 0);
    editor_setSectorHighlight(2, 0, 0);
    updatehighlightsector();
    ASSERT_EQ(selSectorCount, 2);
    highlightSetBit(selSectors, 2, false);
    updatehighlightsector();
    ASSERT_EQ(selSectorCount, 1);
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[1].nextwall, -1);
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[7].nextwall, 1);
    for (int w = 8; w < 16; ++w)
        EXPECT_EQ(walls[w].nextwall, -1) << w;
}

TEST_F(HighlightTest, ADeletedSectorTakesItsBitAlongAndMovesTheOthersDown) {
    testmap_grid(4, 1, 1024);
    for (int s : {0, 1, 3})
        highlightSetBit(selSectors, s, true);
    highlightSetBit(selSectors, MAXSECTORS - 1, true);
    updatehighlightsector();
    editor_highlightSectorDeleted(1);
    EXPECT_TRUE(highlightBit(selSectors, 0));
    EXPECT_FALSE(highlightBit(selSectors, 1));
    EXPECT_TRUE(highlightBit(selSectors, 2));
    EXPECT_FALSE(highlightBit(selSectors, 3));
    EXPECT_TRUE(highlightBit(selSectors, MAXSECTORS - 2));
    EXPECT_FALSE(highlightBit(selSectors, MAXSECTORS - 1));
    // The list is rebuilt (the map itself still has its four sectors here).
    ASSERT_EQ(selSectorCount, 2);
    EXPECT_EQ(selSectorList[0], 0);
    EXPECT_EQ(selSectorList[1], 2);
}

// Grid 3 x 1: sector 2 (walls 8 to 11) is cut off from sector 1 between walls 11 and 5.
TEST_F(HighlightTest, TheRecordOfFormerPartnersMovesWithTheWalls) {
    testmap_grid(3, 1, 1024);
    editor_setSectorHighlight(2, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(detachedNextWallTable[11], 5);
    auto recorded = [] {
        std::vector<std::pair<int, int>> list;
        for (int w = 0; w < MAXWALLS; ++w)
            if (detachedNextWallTable[w] != -1) list.push_back({w, detachedNextWallTable[w]});
        return list;
    };
    using Pairs = std::vector<std::pair<int, int>>;
    // Two slots opened before wall 5: both walls move up.
    editor_highlightWallsMoved(4, 2);
    EXPECT_EQ(recorded(), (Pairs{{13, 7}}));
    // Slots opened between the two: only the wall behind them moves.
    editor_highlightWallsMoved(9, 3);
    EXPECT_EQ(recorded(), (Pairs{{16, 7}}));
    // Removed before both, then between them.
    editor_highlightWallsMoved(0, -2);
    EXPECT_EQ(recorded(), (Pairs{{14, 5}}));
    editor_highlightWallsMoved(6, -3);
    EXPECT_EQ(recorded(), (Pairs{{11, 5}}));
    // The partner removed: nothing to re-join to any more.
    editor_highlightWallsMoved(4, -4);
    EXPECT_EQ(recorded(), (Pairs{}));

    // Without a record the table is scratch space of other operations and stays as it is.
    detachedNextWalls = nullptr;
    detachedNextWallTable[20] = 3;
    editor_highlightWallsMoved(0, 5);
    EXPECT_EQ(recorded(), (Pairs{{20, 3}}));
}

TEST_F(HighlightTest, AWallIsCutOffWhenItOrTheWallAlongItBelongsToAHighlightedSector) {
    testmap_grid(3, 1, 1024);
    // Sector 3 lies on sector 2, its loop run the other way: free walls along free walls, neither of
    // them highlighted.
    testmap_addSector({{{2048, 0}, {2048, 1024}, {3072, 1024}, {3072, 0}}});
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    // 1 and 7, 5 and 11: cut pairs; 0: outer wall of sector 0; 9: sector 2's outer wall, with sector 3's
    // wall along it.
    struct Case {
        int wall, cutOff;
    } cases[] = {{1, 1}, {7, 1}, {5, 1}, {11, 1}, {0, 0}, {9, 0}, {-1, 0}, {16, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(editor_wallCutOff(c.wall), c.cutOff) << c.wall;
    editor_clearSectorHighlights();
    // Joined again: two-sided walls are not cut off.
    EXPECT_EQ(editor_wallCutOff(1), 0);
}

// A sector list of no entries (a count of 0, as a script may leave it) detaches nothing and reports
// nothing cut off, as a count of -1 does.
TEST_F(HighlightTest, AnEmptyListOfCountZeroIsNotDetached) {
    testmap_grid(2, 1, 1024);
    editor_setSectorHighlight(0, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(editor_sectorsDetached(), 1);
    selSectorCount = 0;
    EXPECT_EQ(editor_sectorsDetached(), 0);
    EXPECT_EQ(editor_wallCutOff(1), 0); // cut and still free, but no sector counts as highlighted
    EXPECT_EQ(editor_detachHighlightedSectors(0), nullptr);
    EXPECT_EQ(detachedNextWalls, nullptr);
    // That detach cut nothing: the list rebuilt, the highlight does not count as cut off.
    updatehighlightsector();
    ASSERT_EQ(selSectorCount, 1);
    EXPECT_EQ(editor_sectorsDetached(), 0);
}

// Sector 0, whose wall 3 ends at wall 0 (the last wall of the map's first loop), joined by that wall to
// sector 2's wall 11; sector 1 lies on sector 2, the same square, and is joined to nothing.
static void highlightAddSectorsJoinedAtWallZero() {
    const TestLoop right = {{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}};
    testmap_addSector({{{1024, 1024}, {0, 1024}, {0, 0}, {1024, 0}}}); // wall 3: (1024, 0) to (1024, 1024)
    testmap_addSector({right});
    testmap_addSector({right});
    ASSERT_EQ(walls[3].point2, 0);
    walls[3].nextwall = 11;
    walls[3].nextsector = 2;
    walls[11].nextwall = 3;
    walls[11].nextsector = 0;
}

// As above, with the partner the last wall of the map's first loop (its end is wall 0): the recorded pair
// is still taken back before the copy could search.
TEST_F(HighlightTest, APartnerEndingAtWallZeroGoesBackToItsOwnWall) {
    ASSERT_NO_FATAL_FAILURE(highlightAddSectorsJoinedAtWallZero());
    for (int s : {1, 2})
        highlightSetBit(selSectors, s, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[3].nextwall, -1);
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[3].nextwall, 11);
    EXPECT_EQ(walls[11].nextwall, 3);
    EXPECT_EQ(walls[7].nextwall, -1);
}

// The cut wall may end at wall 0 (the last wall of the first loop).
TEST_F(HighlightTest, ACutWallEndingAtWallZeroIsCutOff) {
    testmap_addSector({{{1024, 1024}, {0, 1024}, {0, 0}, {1024, 0}}}); // wall 3 the right side
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[3].point2, 0);
    ASSERT_EQ(walls[3].nextwall, 7);
    editor_setSectorHighlight(0, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    EXPECT_EQ(editor_wallCutOff(3), 1);
    EXPECT_EQ(editor_wallCutOff(7), 1);
}

// A two-sided wall is never cut off, also when it is joined to wall 0 and a free wall of a highlighted
// sector runs back along it.
TEST_F(HighlightTest, AWallJoinedToWallZeroIsNotCutOff) {
    testmap_addSector({{{0, 1024}, {1024, 1024}, {1024, 2048}, {0, 2048}}}); // walls 0-3
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});       // wall 6 along wall 0
    testmap_addSector({{{0, 1024}, {1024, 1024}, {1024, 2048}, {0, 2048}}}); // lies on sector 0
    walls[0].nextwall = 6;
    walls[0].nextsector = 1;
    walls[6].nextwall = 0;
    walls[6].nextsector = 0;
    editor_setSectorHighlight(2, 0, 0);
    updatehighlightsector();
    EXPECT_EQ(editor_wallCutOff(6), 0);
    EXPECT_EQ(editor_wallCutOff(0), 0);
    // Cut it: now wall 6 is free, with the highlighted sector 2's free wall 8 along it.
    walls[0].nextwall = walls[6].nextwall = -1;
    walls[0].nextsector = walls[6].nextsector = -1;
    EXPECT_EQ(editor_wallCutOff(6), 1);
}

TEST_F(HighlightTest, TheMapLoaderDropsTheSectorHighlightOfTheMapItReplaces) {
    testmap_grid(3, 1, 1024);
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    mapFileCalls.clearEditorBitmaps();
    EXPECT_FALSE(highlightBit(selSectors, 1));
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_EQ(detachedNextWalls, nullptr);
    EXPECT_EQ(editor_sectorsDetached(), 0);
    // The walls now are the new map's: nothing is re-joined.
    EXPECT_EQ(walls[1].nextwall, -1);
}

// The room-over-room display greys out sectors of other levels, and the wall search passes over them:
// the pairs a detach cut must be found again without a search, also after the command that followed
// dropped detachedNextWalls. Grid 3 x 1: sector 1 is cut off from sector 0 between walls 7 and 1.
TEST_F(HighlightTest, CutOffSectorsFindTheirGreyedOutNeighboursAgain) {
    for (int unhighlight : {0, 1}) {
        SCOPED_TRACE(unhighlight ? "unhighlighting the sector" : "re-joining the highlight");
        freshMap();
        testmap_grid(3, 1, 1024);
        editor_setSectorHighlight(1, 0, 0);
        updatehighlightsector();
        editor_detachHighlightedSectors(0);
        detachedNextWalls = nullptr;
        highlightSetBit(yaxGraySectors, 0, true);
        if (unhighlight)
            editor_setSectorHighlight(1, 1, 0);
        else
            editor_rejoinDetachedSectors();
        EXPECT_EQ(walls[7].nextwall, 1);
        EXPECT_EQ(walls[1].nextwall, 7);
        EXPECT_EQ(walls[1].nextsector, 1);
        EXPECT_EQ(walls[5].nextwall, 11);
        highlightSetBit(yaxGraySectors, 0, false);
    }
}

// Sector 1 is a free-standing copy lying exactly on sector 2, which shares a wall with sector 0; both 1
// and 2 are highlighted. Re-joined, the shared wall goes back to sector 2, whose wall was cut from it,
// not to the copy that comes first in the list.
TEST_F(HighlightTest, OverlappingHighlightedLoopsGetTheirOwnPartnersBack) {
    for (int dropped : {0, 1}) {
        SCOPED_TRACE(dropped ? "record dropped" : "record kept");
        freshMap();
        const TestLoop right = {{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}};
        testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
        testmap_addSector({right});
        testmap_addSector({right});
        // Wall 1 runs (1024, 0) to (1024, 1024); wall 11 back along it.
        walls[1].nextwall = 11;
        walls[1].nextsector = 2;
        walls[11].nextwall = 1;
        walls[11].nextsector = 0;
        for (int s : {1, 2})
            highlightSetBit(selSectors, s, true);
        updatehighlightsector();
        editor_detachHighlightedSectors(0);
        ASSERT_EQ(walls[1].nextwall, -1);
        if (dropped) detachedNextWalls = nullptr;
        editor_rejoinDetachedSectors();
        EXPECT_EQ(walls[1].nextwall, 11);
        EXPECT_EQ(walls[11].nextwall, 1);
        EXPECT_EQ(walls[7].nextwall, -1);
    }
}

// An inner loop drawn into sector 0 moves the walls of the sectors behind it up: the kept pair of the
// highlighted sector 2 moves with them. Sector 1 is greyed out, so only the pair finds it again.
TEST_F(HighlightTest, TheKeptPairsMoveWithAnInnerLoopAddedBeforeThem) {
    // The drawing measures walls.
    initDivisionTables();
    initLookupTables();
    testmap_grid(3, 1, 1024);
    editor_setSectorHighlight(2, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    for (auto [x, y] : TestLoop{{256, 256}, {768, 256}, {768, 768}, {256, 768}, {256, 256}}) {
        Command2D c;
        c.mapX = x;
        c.mapY = y;
        editor_drawStep(c);
    }
    ASSERT_EQ(numwalls, 16);
    ASSERT_EQ(sectors[2].wallptr, 12);
    ASSERT_EQ(detachedNextWalls, nullptr);
    highlightSetBit(yaxGraySectors, 1, true);
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[15].nextwall, 9);
    EXPECT_EQ(walls[9].nextwall, 15);
}

// Entries next to the moved block's ends: a partner right behind a removed block, a partner at its
// first wall, a partner at the first wall of opened slots, and an entry that lands right behind them.
TEST_F(HighlightTest, RecordsAtTheEdgesOfMovedWallsMoveExactly) {
    using Pairs = std::vector<std::pair<int, int>>;
    struct Case {
        int first, delta;
        Pairs before, after;
    } cases[] = {
        {4, -2, {{1, 6}, {2, 5}, {4, 7}, {6, 1}, {7, 4}}, {{1, 4}, {4, 1}}},
        {4, 2, {{2, 3}, {3, 4}, {4, 4}}, {{2, 3}, {3, 6}, {6, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ", " << c.delta);
        for (int16_t& entry : detachedNextWallTable)
            entry = -1;
        for (auto [w, partner] : c.before)
            detachedNextWallTable[w] = int16_t(partner);
        detachedNextWalls = detachedNextWallTable;
        editor_highlightWallsMoved(c.first, c.delta);
        Pairs after;
        for (int w = 0; w < MAXWALLS; ++w)
            if (detachedNextWallTable[w] != -1) after.push_back({w, detachedNextWallTable[w]});
        EXPECT_EQ(after, c.after);
    }
}

// Grid 3 x 1, sector 1 cut off. A point of it moved so that a wall of it no longer runs along its former
// partner: that pair stays apart, the others join again.
TEST_F(HighlightTest, AWallMovedOffItsFormerPartnerStaysApart) {
    struct Case {
        int wall; // whose start point moves
        int32_t x, y;
    } cases[] = {{7, 1100, 1024}, {4, 1024, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wall);
        freshMap();
        testmap_grid(3, 1, 1024);
        editor_setSectorHighlight(1, 0, 0);
        updatehighlightsector();
        editor_detachHighlightedSectors(0);
        walls[c.wall].x = c.x;
        walls[c.wall].y = c.y;
        editor_rejoinDetachedSectors();
        EXPECT_EQ(walls[7].nextwall, -1);
        EXPECT_EQ(walls[1].nextwall, -1);
        EXPECT_EQ(walls[5].nextwall, 11);
    }
}

// Sector 3 is a copy of sector 1 lying on it; after sector 1 was cut off, sector 0's wall was joined with
// the copy. The former partner is taken: sector 1 does not take it back.
TEST_F(HighlightTest, AFormerPartnerJoinedElsewhereIsLeftThere) {
    testmap_grid(3, 1, 1024);
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}});
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    walls[1].nextwall = 15;
    walls[1].nextsector = 3;
    walls[15].nextwall = 1;
    walls[15].nextsector = 0;
    // Nothing runs free along sector 1's wall any more: it is not cut off, only one-sided.
    EXPECT_EQ(editor_wallCutOff(7), 0);
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[1].nextwall, 15);
    EXPECT_EQ(walls[15].nextwall, 1);
    EXPECT_EQ(walls[7].nextwall, -1);
}

TEST_F(HighlightTest, DeletingSectorZeroMovesEveryBitDownAndNumbersOutsideChangeNothing) {
    testmap_grid(4, 1, 1024);
    for (int s : {0, 1, 3, MAXSECTORS - 1})
        highlightSetBit(selSectors, s, true);
    auto bits = [] { return std::vector<uint8_t>(selSectors, selSectors + MAXSECTORS / 8); };
    const std::vector<uint8_t> before = bits();
    for (int s : {-1, -8, MAXSECTORS, MAXSECTORS + 8}) {
        editor_highlightSectorDeleted(s);
        EXPECT_EQ(bits(), before) << s;
    }
    editor_highlightSectorDeleted(0);
    EXPECT_TRUE(highlightBit(selSectors, 0));
    EXPECT_FALSE(highlightBit(selSectors, 1));
    EXPECT_TRUE(highlightBit(selSectors, 2));
    EXPECT_FALSE(highlightBit(selSectors, 3));
    EXPECT_TRUE(highlightBit(selSectors, MAXSECTORS - 2));
    EXPECT_FALSE(highlightBit(selSectors, MAXSECTORS - 1));
}

// Grid 3 x 1, sector 2 cut off: wall 11's partner was 5. Wall numbers outside the wall array, in moves
// or copies, touch neither record; a copy from or to wall 0 is carried out.
TEST_F(HighlightTest, MovesAndCopiesOutsideTheWallArrayLeaveTheRecordsAlone) {
    testmap_grid(3, 1, 1024);
    editor_setSectorHighlight(2, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    const int32_t wallTotal = selSectorWallTotal;
    using Pairs = std::vector<std::pair<int, int>>;
    auto recorded = [](const int16_t* table) {
        Pairs list;
        for (int w = 0; w < MAXWALLS; ++w)
            if (table[w] != -1) list.push_back({w, table[w]});
        return list;
    };
    auto outOfRange = [] {
        for (int first : {-1, -3, MAXWALLS, MAXWALLS + 2})
            for (int delta : {-2, 2})
                editor_highlightWallsMoved(first, delta);
        editor_highlightWallsMoved(5, 0);
        for (auto [from, to] : Pairs{{-1, 3}, {MAXWALLS, 3}, {11, -1}, {11, MAXWALLS}, {MAXWALLS, MAXWALLS}})
            editor_highlightWallCopied(from, to);
    };

    // While detachedNextWalls holds the cut partners.
    outOfRange();
    ASSERT_EQ(detachedNextWalls, detachedNextWallTable);
    EXPECT_EQ(editor_wallHintTable(), detachedNextWallTable);
    EXPECT_EQ(recorded(detachedNextWallTable), (Pairs{{11, 5}}));
    EXPECT_EQ(editor_sectorsDetached(), 1);
    EXPECT_EQ(selSectorWallTotal, wallTotal);

    // The kept pairs alone, after detachedNextWalls was dropped.
    detachedNextWalls = nullptr;
    outOfRange();
    EXPECT_EQ(detachedNextWalls, nullptr);
    ASSERT_EQ(editor_sectorsDetached(), 1);
    const int16_t* kept = editor_wallHintTable();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(recorded(kept), (Pairs{{11, 5}}));

    // Wall 0 is a wall like any other.
    editor_highlightWallCopied(11, 0);
    editor_highlightWallCopied(0, 1);
    EXPECT_EQ(recorded(kept), (Pairs{{0, 5}, {1, 5}, {11, 5}}));
    editor_highlightWallsMoved(0, 1);
    EXPECT_EQ(recorded(kept), (Pairs{{1, 6}, {2, 6}, {12, 6}}));

    // Slots opened while detachedNextWalls is set again: both tables move, and nothing past their ends.
    detachedNextWalls = detachedNextWallTable;
    editor_highlightWallsMoved(0, 1);
    EXPECT_EQ(detachedNextWalls, detachedNextWallTable);
    // The table was scratch space (left alone) while detachedNextWalls was null: it still held {11, 5}.
    EXPECT_EQ(recorded(detachedNextWallTable), (Pairs{{12, 6}}));
    EXPECT_EQ(recorded(editor_wallHintTable()), (Pairs{{12, 6}}));
    detachedNextWalls = nullptr;
    EXPECT_EQ(recorded(editor_wallHintTable()), (Pairs{{2, 7}, {3, 7}, {13, 7}}));
    EXPECT_EQ(editor_sectorsDetached(), 1);
    EXPECT_EQ(selSectorWallTotal, wallTotal);
}

// Sector 0's first wall is its right side. Sector 1 lies right of it (its wall 7 runs back along wall 0);
// sector 2 is a copy of sector 0 lying on it (wall 8 runs along wall 0). No wall is joined.
void squaresWithACopy() {
    testmap_addSector({{{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}});
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}});
    testmap_addSector({{{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}});
    for (int w = 0; w < numwalls; ++w)
        walls[w].nextwall = walls[w].nextsector = -1;
}
void join(int a, int b) {
    walls[a].nextwall = int16_t(b);
    walls[a].nextsector = int16_t(sectorofwall(b));
    walls[b].nextwall = int16_t(a);
    walls[b].nextsector = int16_t(sectorofwall(a));
}

TEST_F(HighlightTest, AWallAlongAHighlightedOneIsTakenWhenJoinedToWallZero) {
    squaresWithACopy();
    join(7, 0);
    editor_setSectorHighlight(2, 0, 0);
    updatehighlightsector();
    // Wall 7 runs back along wall 8 but is joined to wall 0: wall 8 is one-sided, not cut off.
    EXPECT_EQ(editor_wallCutOff(8), 0);
    walls[0].nextwall = walls[0].nextsector = walls[7].nextwall = walls[7].nextsector = -1;
    EXPECT_EQ(editor_wallCutOff(8), 1);
}

TEST_F(HighlightTest, AWallJoinedToWallZeroSinceTheDetachKeepsThatPartner) {
    squaresWithACopy();
    join(7, 8);
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(detachedNextWallTable[7], 8);
    join(7, 0);
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[7].nextwall, 0);
    EXPECT_EQ(walls[0].nextwall, 7);
    EXPECT_EQ(walls[8].nextwall, -1);
}

TEST_F(HighlightTest, AFormerPartnerJoinedToWallZeroSinceTheDetachStaysThere) {
    squaresWithACopy();
    join(8, 7);
    editor_setSectorHighlight(2, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(detachedNextWallTable[8], 7);
    join(7, 0);
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[8].nextwall, -1);
    EXPECT_EQ(walls[7].nextwall, 0);
    EXPECT_EQ(walls[0].nextwall, 7);
}

TEST_F(HighlightTest, AHighlightNotCutOffIsNotReportedDetached) {
    testmap_grid(3, 1, 1024);
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    ASSERT_EQ(selSectorCount, 1);
    EXPECT_EQ(editor_sectorsDetached(), 0);
    EXPECT_EQ(editor_wallHintTable(), nullptr);
    editor_detachHighlightedSectors(0);
    EXPECT_EQ(editor_sectorsDetached(), 1);
    detachedNextWalls = nullptr;
    editor_rejoinDetachedSectors();
    EXPECT_EQ(selSectorCount, 1);
    EXPECT_EQ(editor_sectorsDetached(), 0);
    EXPECT_EQ(editor_wallHintTable(), nullptr);
}

// Grid 3 x 1 with sectors 0 and 2 cut off; sector 2 then leaves the highlight without a re-join, so the
// list's slot behind its end still names it. The re-join of sector 0 leaves sector 2's kept pair alone.
TEST_F(HighlightTest, TheRejoinSkipsTheKeptPairsOfASectorNoLongerHighlighted) {
    testmap_grid(3, 1, 1024);
    editor_setSectorHighlight(0, 0, 0);
    editor_setSectorHighlight(2, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[11].nextwall, -1);
    highlightSetBit(selSectors, 2, false);
    updatehighlightsector();
    ASSERT_EQ(selSectorCount, 1);
    ASSERT_EQ(selSectorList[1], 2);
    detachedNextWalls = nullptr;
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[11].nextwall, -1);
    EXPECT_EQ(walls[5].nextwall, -1);
}

// Three squares in a row, A (walls 0-3), B (4-7) and C (8-11), B's first wall being the one it shares
// with C (wall 11 along it): walls joined across a sector boundary name the sectors they face.
void rowOfThreeWithBsFirstWallTowardsC() {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{2048, 0}, {2048, 1024}, {1024, 1024}, {1024, 0}}});
    testmap_addSector({{{2048, 0}, {3072, 0}, {3072, 1024}, {2048, 1024}}});
    testmap_linkWalls();
}

TEST_F(HighlightTest, ARelinkGivesEveryWallTheSectorItFaces) {
    rowOfThreeWithBsFirstWallTowardsC();
    ASSERT_EQ(walls[4].nextwall, 11);
    for (const int w : {4, 11})
        walls[w].nextwall = walls[w].nextsector = -1;
    updatehighlightsector();
    editor_detachHighlightedSectors(1);
    EXPECT_EQ(walls[4].nextwall, 11);
    EXPECT_EQ(walls[4].nextsector, 2);
    EXPECT_EQ(walls[11].nextwall, 4);
    EXPECT_EQ(walls[11].nextsector, 1);
    EXPECT_EQ(walls[1].nextsector, 1);
    EXPECT_EQ(walls[6].nextsector, 0);
}

TEST_F(HighlightTest, ARejoinGivesEveryWallTheSectorItFaces) {
    rowOfThreeWithBsFirstWallTowardsC();
    for (const int s : {0, 1})
        editor_setSectorHighlight(s, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[4].nextwall, -1);
    ASSERT_EQ(walls[11].nextwall, -1);
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[4].nextwall, 11);
    EXPECT_EQ(walls[4].nextsector, 2);
    EXPECT_EQ(walls[11].nextwall, 4);
    EXPECT_EQ(walls[11].nextsector, 1);
}

// Only free walls count: a wall running back along a highlighted one but joined to a third wall lying on
// it does not make the highlighted wall cut off, and a highlighted wall of no length does not run back
// along itself.
TEST_F(HighlightTest, JoinedWallsAndAWallOfNoLengthDoNotCutOffAWall) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});       // wall 1 the right side
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}}); // wall 7 back along it
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});       // wall 9 lies on wall 1
    walls[7].nextwall = 9;
    walls[7].nextsector = 2;
    walls[9].nextwall = 7;
    walls[9].nextsector = 1;
    editor_setSectorHighlight(0, 0, 0);
    updatehighlightsector();
    EXPECT_EQ(editor_wallCutOff(1), 0);
    walls[7].nextwall = walls[7].nextsector = -1; // free again: wall 1 is cut off
    EXPECT_EQ(editor_wallCutOff(1), 1);

    freshMap();
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}); // wall 1 has no length
    editor_setSectorHighlight(0, 0, 0);
    updatehighlightsector();
    EXPECT_EQ(editor_wallCutOff(1), 0);
}

TEST_F(HighlightTest, WallsBehindTheMapDoNotCutOffAWall) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    editor_setSectorHighlight(0, 0, 0);
    updatehighlightsector();
    // The outline being drawn runs back along wall 0.
    for (auto [slot, x, y, next] :
         {std::tuple{numwalls + 0, 1024, 0, numwalls + 1}, std::tuple{numwalls + 1, 0, 0, numwalls + 0}}) {
        walls[slot] = wall{};
        walls[slot].x = x;
        walls[slot].y = y;
        walls[slot].point2 = int16_t(next);
        walls[slot].nextwall = walls[slot].nextsector = -1;
    }
    EXPECT_EQ(editor_wallCutOff(0), 0);
    // A leftover wall in the slot behind the map, ending at a map wall, runs back along wall 0.
    walls[numwalls].point2 = 0;
    EXPECT_EQ(editor_wallCutOff(0), 0);
}

// The highlighted wall may itself end at wall 0 (the last wall of the map's first loop): the partner kept
// since the first detach, in one of two sectors lying on each other, is still taken back. A second detach
// records nothing for the wall (it is free by then), so the search alone would take the first of the two.
TEST_F(HighlightTest, AWallEndingAtWallZeroGetsItsRecordedPartnerBack) {
    ASSERT_NO_FATAL_FAILURE(highlightAddSectorsJoinedAtWallZero());
    highlightSetBit(selSectors, 0, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[3].nextwall, -1);
    ASSERT_EQ(walls[11].nextwall, -1);
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(detachedNextWalls[3], -1);
    editor_rejoinDetachedSectors();
    EXPECT_EQ(walls[3].nextwall, 11);
    EXPECT_EQ(walls[11].nextwall, 3);
    EXPECT_EQ(walls[7].nextwall, -1);
}

// Clearing the highlight of a sector re-links that sector's walls only: sector 1, still highlighted and
// cut off, begins with the wall towards sector 2 right behind sector 0's walls, and stays cut off when
// sector 0 (never highlighted) is cleared.
TEST_F(HighlightTest, ClearingASectorLeavesTheNextSectorsWallsAlone) {
    const int32_t x0 = -524288, y0 = 520192;
    testmap_addSector({{{x0, y0}, {x0 + 1024, y0}, {x0 + 1024, y0 + 1024}, {x0, y0 + 1024}}});
    testmap_addSector({{{x0 + 2048, y0}, {x0 + 2048, y0 + 1024}, {x0 + 1024, y0 + 1024}, {x0 + 1024, y0}}});
    testmap_addSector({{{x0 + 2048, y0}, {x0 + 3072, y0}, {x0 + 3072, y0 + 1024}, {x0 + 2048, y0 + 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextwall, 11);
    editor_setSectorHighlight(1, 0, 0);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[4].nextwall, -1);
    ASSERT_EQ(walls[11].nextwall, -1);
    editor_setSectorHighlight(0, 1, 0);
    EXPECT_TRUE(highlightBit(selSectors, 1));
    for (const int w : {4, 11}) {
        EXPECT_EQ(walls[w].nextwall, -1) << w;
        EXPECT_EQ(walls[w].nextsector, -1) << w;
    }
}

} // namespace

namespace {

// Walls and sprites highlighted past index 8191 (a map of 12,000 walls and 9,000 sprites): the list holds
// them in order, the sprite copies and the sector duplicate take them whole, and deleting one leaves the
// others listed. A list or bitmap cut at 13 bits would name walls and sprites 8192 lower.
TEST_F(HighlightTest, HighlightsPastIndex8191ReachTheListTheCopiesAndTheDeletion) {
    GenMap map = genmap_grid(3000, 512, 60);
    genmap_fillSprites(map, 9000);
    ASSERT_EQ(map.sprites[8999].sectnum, 2999); // sprite i in sector i % 3000
    for (size_t i = 0; i < map.sprites.size(); i++) {
        map.sprites[i].picnum = int16_t(i % 7000);
        map.sprites[i].lotag = int16_t(i);
        map.sprites[i].xrepeat = uint8_t(i);
    }
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].hitag = int16_t(w);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    ASSERT_EQ(numwalls, 12000);
    ASSERT_EQ(Numsprites, 9000);
    for (int w : {8191, 8192, 11999})
        highlightSetBit(selWalls, w, true);
    for (int s : {8191, 8192, 8999})
        highlightSetBit(selSprites, s, true);
    EXPECT_EQ(updatehighlight(), 6);
    const std::vector<int16_t> listed = {8191, 8192, 11999, 8191 | 0x4000, 8192 | 0x4000, 8999 | 0x4000};
    EXPECT_EQ(wallSpriteList(), listed);

    // The copies go to the first free slots, in list order, each the whole record of its sprite.
    editor_duplicateHighlightedSprites();
    EXPECT_EQ(Numsprites, 9003);
    const int copied[] = {8191, 8192, 8999};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(memcmp(&sprites[9000 + k], &sprites[copied[k]], sizeof(sprite)), 0) << copied[k];
        bool inList = false;
        for (int i = headspritesect[sprites[copied[k]].sectnum]; i >= 0; i = nextspritesect[i])
            inList |= i == 9000 + k;
        EXPECT_TRUE(inList) << copied[k];
    }

    // Deleting the last listed sprite keeps the walls and the other sprites listed.
    EXPECT_EQ(editor_deleteSpriteAt(8999), 1);
    EXPECT_EQ(sprites[8999].statnum, MAXSTATUS);
    const std::vector<int16_t> after = {8191, 8192, 11999, 8191 | 0x4000, 8192 | 0x4000};
    EXPECT_EQ(wallSpriteList(), after);
    EXPECT_FALSE(highlightBit(selSprites, 8999));
    EXPECT_TRUE(highlightBit(selSprites, 8192));

    // Sectors 2047 and 2048 (walls 8188 .. 8195, side by side) and 2999 (walls 11996 .. 11999) duplicated:
    // the copies follow the map's walls, each wall a moved copy of its own, the wall between the two
    // neighbours still joined inside the copy.
    memset(selSectors, 0, sizeof selSectors);
    for (int s : {2047, 2048, 2999})
        highlightSetBit(selSectors, s, true);
    updatehighlightsector();
    const std::vector<wall> before(walls, walls + numwalls);
    editor_duplicateHighlightedSectors(3);
    ASSERT_EQ(numsectors, 3003);
    ASSERT_EQ(numwalls, 12012);
    const int originals[] = {8188, 8189, 8190, 8191, 8192, 8193, 8194, 8195, 11996, 11997, 11998, 11999};
    const int32_t dx = walls[12000].x - before[8188].x, dy = walls[12000].y - before[8188].y;
    EXPECT_EQ(std::abs(dx), 256);
    EXPECT_EQ(std::abs(dy), 256);
    for (int k = 0; k < 12; k++) {
        const wall& copy = walls[12000 + k];
        const wall& from = before[originals[k]];
        EXPECT_EQ(copy.x, from.x + dx) << k;
        EXPECT_EQ(copy.y, from.y + dy) << k;
        EXPECT_EQ(copy.hitag, originals[k]) << k;
        EXPECT_EQ(copy.point2, 12000 + (k / 4) * 4 + (k + 1) % 4) << k;
    }
    // 2047's right wall (its second) and 2048's left wall (its fourth) face each other in the copy.
    EXPECT_EQ(walls[12001].nextwall, 12007);
    EXPECT_EQ(walls[12007].nextwall, 12001);
    EXPECT_EQ(walls[12001].nextsector, 3001);
    EXPECT_EQ(walls[12007].nextsector, 3000);
    // Every other copied wall faces nothing: its neighbours were not copied.
    for (int k = 0; k < 12; k++) {
        if (k != 1 && k != 7) {
            EXPECT_EQ(walls[12000 + k].nextwall, -1) << k;
        }
    }
    // The copies' sprites: those of 2047, 2048 and 2999 (8999 is gone), in the new sectors.
    std::vector<int> copiedLotags;
    for (int s = 3000; s < 3003; s++)
        for (int i = headspritesect[s]; i >= 0; i = nextspritesect[i])
            copiedLotags.push_back(sprites[i].lotag);
    std::sort(copiedLotags.begin(), copiedLotags.end());
    // (The copy of 8999 made above stands in 2999 too.)
    const std::vector<int> expectedLotags = {2047, 2048, 2999, 5047, 5048, 5999, 8047, 8048, 8999};
    EXPECT_EQ(copiedLotags, expectedLotags);
}

// The same at the last slots of a map at every limit (4096 sectors, 16384 walls, 16384 sprites): wall
// and sprite 16383 listed beside 8192, the copies refused at the limits with nothing changed, and room
// made by deletions taken by the one copy that fits.
TEST_F(HighlightTest, HighlightsAtTheLastSlotsReachTheListTheLimitsAndTheDeletion) {
    GenMap map = genmap_maximal();
    for (size_t i = 0; i < map.sprites.size(); i++)
        map.sprites[i].lotag = int16_t(i);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    ASSERT_EQ(numwalls, MAXWALLS);
    ASSERT_EQ(Numsprites, MAXSPRITES);
    for (int i : {8192, MAXWALLS - 1})
        highlightSetBit(selWalls, i, true);
    for (int i : {8192, MAXSPRITES - 1})
        highlightSetBit(selSprites, i, true);
    EXPECT_EQ(updatehighlight(), 4);
    EXPECT_EQ(wallSpriteList(), (std::vector<int16_t>{8192, 16383, 8192 | 0x4000, 16383 | 0x4000}));

    editor_duplicateHighlightedSprites();
    EXPECT_STREQ(statusLineText, "Copying sprites would exceed sprite limit.");
    EXPECT_EQ(Numsprites, MAXSPRITES);
    memset(selSectors, 0, sizeof selSectors);
    for (int s : {2048, MAXSECTORS - 1})
        highlightSetBit(selSectors, s, true);
    updatehighlightsector();
    editor_duplicateHighlightedSectors(3);
    EXPECT_STREQ(statusLineText, "Copying sectors would exceed sector or wall limit.");
    EXPECT_EQ(numsectors, MAXSECTORS);
    EXPECT_EQ(numwalls, MAXWALLS);
    EXPECT_EQ(Numsprites, MAXSPRITES);

    EXPECT_EQ(editor_deleteSpriteAt(MAXSPRITES - 1), 1);
    EXPECT_EQ(wallSpriteList(), (std::vector<int16_t>{8192, 16383, 8192 | 0x4000}));
    // One slot free besides the deleted sprite's: the one listed sprite is copied into one of the two.
    deletesprite(0);
    editor_duplicateHighlightedSprites();
    EXPECT_EQ(Numsprites, MAXSPRITES - 1);
    const int copy = sprites[0].statnum < MAXSTATUS ? 0 : MAXSPRITES - 1;
    ASSERT_LT(sprites[copy].statnum, MAXSTATUS);
    EXPECT_EQ(memcmp(&sprites[copy], &sprites[8192], sizeof(sprite)), 0);
    EXPECT_EQ(sprites[copy].lotag, 8192);
}

} // namespace
