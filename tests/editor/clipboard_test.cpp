#include "editor/mapops/clipboard.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>

namespace {

class ClipboardTest : public EditOpsTest {};

TEST_F(ClipboardTest, ACopyKeepsInnerRedWallsAndWhitensTheOthers) {
    testmap_grid(3, 1, 1024); // sectors 0 | 1 | 2
    edit2dtest_highlight({0, 1});
    SectorClipboard c;
    ASSERT_EQ(editor_copyHighlightedSectors(&c), 0);
    EXPECT_EQ(c.sectorCount, 2);
    EXPECT_EQ(c.wallCount, 8);
    EXPECT_EQ(c.bunchCount, 0);
    // Sector 0's right wall (1) faces sector 1's left wall (7); sector 1's right wall (5) faced sector 2.
    EXPECT_EQ(c.walls[1].nextwall, 7);
    EXPECT_EQ(c.walls[1].nextsector, 1);
    EXPECT_EQ(c.walls[7].nextwall, 1);
    EXPECT_EQ(c.walls[7].nextsector, 0);
    EXPECT_EQ(c.walls[5].nextwall, -1);
    EXPECT_EQ(c.walls[5].nextsector, -1);
    EXPECT_EQ(c.sectors[1].wallptr, 4);
    EXPECT_EQ(c.walls[3].point2, 0);
    editor_freeClipboard(&c);
    EXPECT_EQ(c.walls, nullptr);

    // A damaged pair whose next sector and next wall disagree about being copied stays red only when
    // both are: wall 1 naming sector 1 with a wall of sector 2, then sector 2 with a wall of sector 1.
    struct Damage {
        int16_t nextsector, nextwall;
    };
    for (const Damage& d : {Damage{1, 9}, Damage{2, 7}}) {
        walls[1].nextsector = d.nextsector;
        walls[1].nextwall = d.nextwall;
        ASSERT_EQ(editor_copyHighlightedSectors(&c), 0);
        EXPECT_EQ(c.walls[1].nextwall, -1) << d.nextsector << " " << d.nextwall;
        EXPECT_EQ(c.walls[1].nextsector, -1) << d.nextsector << " " << d.nextwall;
        editor_freeClipboard(&c);
    }

    edit2dtest_highlight({});
    EXPECT_EQ(editor_copyHighlightedSectors(&c), -1);
    EXPECT_EQ(c.sectors, nullptr);

    // A red wall facing the copy's first wall, of its first sector, stays red: sector 0's first wall is
    // the shared one, slanted, and sector 1's first wall runs back along it.
    mapdata_clear();
    testmap_addSector({{{1024, 0}, {1324, 1100}, {0, 1024}, {-200, -100}}});
    testmap_addSector({{{1324, 1100}, {1024, 0}, {2048, -300}, {2200, 1000}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextwall, 0);
    edit2dtest_highlight({0, 1});
    ASSERT_EQ(editor_copyHighlightedSectors(&c), 0);
    EXPECT_EQ(c.walls[4].nextwall, 0);
    EXPECT_EQ(c.walls[4].nextsector, 0);
    EXPECT_EQ(c.walls[0].nextwall, 4);
    EXPECT_EQ(c.walls[0].nextsector, 1);
    editor_freeClipboard(&c);
}

TEST_F(ClipboardTest, WithoutBunchesThePastedWallsLoseStrayRoomOverRoomBits) {
    testmap_grid(2, 1, 1024); // sectors 0 | 1, no bunch
    const int w = sectors[0].wallptr;
    walls[w].cstat = 0x400 | 0x800 | 0x1; // stray link bits beside a blocking bit
    walls[w].lotag = 7;
    walls[w].extra = 9;
    edit2dtest_highlight({0});
    SectorClipboard c;
    ASSERT_EQ(editor_copyHighlightedSectors(&c), 0);
    ASSERT_EQ(c.wallLinks, nullptr);
    const int first = numwalls;
    ASSERT_EQ(editor_pasteSectors(&c), 0);
    EXPECT_EQ(walls[first].cstat, 0x1);
    EXPECT_EQ(walls[first].lotag, 7); // only the bits go
    EXPECT_EQ(walls[first].extra, 9);
    EXPECT_EQ(yaxGetNextWall(first, 0), -1);
    EXPECT_EQ(yaxGetNextWall(first, 1), -1);
}

TEST_F(ClipboardTest, TheDuplicateStepFollowsTheGrid) {
    struct Case {
        int gridLevel;
        int32_t step;
    };
    const Case cases[] = {{0, 512}, {1, 1024}, {3, 256}, {4, 128}, {5, 128}, {8, 128}, {9, 512}, {-1, 512}};
    for (const Case& c : cases)
        EXPECT_EQ(editor_duplicateStep(c.gridLevel), c.step) << c.gridLevel;
}

TEST_F(ClipboardTest, TheCopyLandsOneStepRightAndUpOrTheOtherWayAtTheEdge) {
    struct Case {
        int32_t x, y; // the sector's top-left corner; it is 1024 units square
        int gridLevel;
        int32_t dx, dy;
    };
    const int32_t e = 131072;
    const Case cases[] = {
        {0, 0, 4, 128, -128},
        {0, 0, 0, 512, -512},
        {e - 1024 - 512, 0, 0, -512, -512}, // the right edge: to the left
        {e - 1024 - 513, 0, 0, 512, -512},
        {-e + 1, -e + 512, 0, 512, 512}, // the top edge: down
        {0, -e + 512, 0, 512, 512},      // the top edge alone: down
        {-e + 100, 0, 0, 512, -512},     // the left edge alone: still up
        {0, e + 512, 0, 512, 512},       // below the extent: down
        {0, e - 512, 0, 512, 512},       // the bottom edge one step below E: down
        {0, e - 513, 0, 512, -512},      // one unit less: up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " grid " << c.gridLevel);
        numsectors = numwalls = 0;
        spriteListsReset();
        testmap_addSector({{{c.x, c.y}, {c.x + 1024, c.y}, {c.x + 1024, c.y + 1024}, {c.x, c.y + 1024}}});
        edit2dtest_highlight({0});
        editor_duplicateHighlightedSectors(c.gridLevel);
        ASSERT_EQ(numsectors, 2);
        EXPECT_EQ(walls[4].x - walls[0].x, c.dx);
        EXPECT_EQ(walls[4].y - walls[0].y, c.dy);
        EXPECT_STREQ(statusLineText, "Sectors duplicated.");
        EXPECT_EQ(selSectorCount, 1);
        EXPECT_EQ(selSectorList[0], 1);
    }
}

// Only the highlighted sectors' points decide the side: the sector after the highlighted one, reaching
// the right edge, does not send the copy to the left.
TEST_F(ClipboardTest, TheSectorAfterTheHighlightDoesNotTurnTheCopy) {
    const int32_t e = 131072;
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{e - 400, 0}, {e - 100, 0}, {e - 100, 1024}, {e - 400, 1024}}});
    edit2dtest_highlight({0});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 3);
    EXPECT_EQ(walls[8].x - walls[0].x, 512);
    EXPECT_EQ(walls[8].y - walls[0].y, -512);
    EXPECT_EQ(walls[4].x, e - 400);
}

// The independent property: a duplicate is its originals moved by (dx, dy), record by record, with every
// index rebased, and the same exact areas.
TEST_F(ClipboardTest, ADuplicateEqualsItsOriginalsMoved) {
    GenMap map = genmap_roomsCorridorsPillars(2, 2);
    genmap_fillSprites(map, 24);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    auto redWalls = [](int s) {
        int red = 0;
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
            red += walls[w].nextwall >= 0;
        return red;
    };
    const int redBefore = redWalls(0);
    edit2dtest_highlight({0, 1, 4});
    editor_detachHighlightedSectors(0);
    ASSERT_LT(redWalls(0), redBefore);
    const std::vector<sector> sectorsBefore(sectors, sectors + numsectors);
    const std::vector<sector> originals = {sectors[0], sectors[1], sectors[4]};
    const std::vector<int64_t> areas = {edit2dtest_sectorArea2(0), edit2dtest_sectorArea2(1),
                                        edit2dtest_sectorArea2(4)};
    const int S = numsectors, W = numwalls, spritesBefore = Numsprites;
    std::vector<std::pair<int, sprite>> originalSprites; // copy sector, record
    for (int k = 0; k < 3; ++k)
        for (int i = headspritesect[selSectorList[k]]; i >= 0; i = nextspritesect[i])
            originalSprites.push_back({k, sprites[i]});
    // The originals' walls in copy order, as they are before the re-join.
    std::vector<int> originalWalls;
    for (int s : {0, 1, 4})
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
            originalWalls.push_back(w);
    std::vector<wall> wallsBefore(walls, walls + numwalls);

    editor_duplicateHighlightedSectors(4);
    EXPECT_STREQ(statusLineText, "Sectors duplicated.");
    const int32_t dx = 128, dy = -128;
    ASSERT_EQ(numsectors, S + 3);
    ASSERT_EQ(numwalls, W + int(originalWalls.size()));
    EXPECT_EQ(Numsprites, spritesBefore + int(originalSprites.size()));
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
    EXPECT_EQ(detachedNextWalls, nullptr);
    // The originals are joined to their neighbours again, and the copies are cut off from nothing: no
    // partners of the originals are offered to the wall search any more.
    EXPECT_EQ(redWalls(0), redBefore);
    EXPECT_EQ(editor_sectorsDetached(), 0);
    EXPECT_EQ(editor_wallHintTable(), nullptr);

    // Index maps: original wall -> its copy.
    std::vector<int> copyOf(W, -1);
    for (size_t k = 0; k < originalWalls.size(); ++k)
        copyOf[originalWalls[k]] = W + int(k);
    const int copySector[] = {S, S + 1, -1, -1, S + 2};
    for (int k = 0; k < 3; ++k) {
        const int s = S + k;
        sector expected = originals[k];
        expected.wallptr = int16_t(copyOf[originals[k].wallptr]);
        EXPECT_EQ(memcmp(&sectors[s], &expected, sizeof(sector)), 0) << "sector " << s;
        EXPECT_EQ(edit2dtest_sectorArea2(s), areas[k]);
    }
    for (size_t k = 0; k < originalWalls.size(); ++k) {
        wall expected = wallsBefore[originalWalls[k]];
        expected.x += dx;
        expected.y += dy;
        expected.point2 = int16_t(copyOf[expected.point2]);
        if (expected.nextwall >= 0) {
            expected.nextwall = int16_t(copyOf[expected.nextwall]);
            expected.nextsector = int16_t(copySector[expected.nextsector]);
        }
        EXPECT_EQ(memcmp(&walls[W + k], &expected, sizeof(wall)), 0) << "wall " << W + k;
    }
    // Sprites: the same records, moved, in the copied sectors.
    std::vector<std::vector<uint8_t>> expectedSprites, copiedSprites;
    for (auto [k, record] : originalSprites) {
        record.x += dx;
        record.y += dy;
        record.sectnum = int16_t(S + k);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        expectedSprites.emplace_back(bytes, bytes + sizeof(sprite));
    }
    for (int s = S; s < S + 3; ++s)
        for (int i = headspritesect[s]; i >= 0; i = nextspritesect[i]) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&sprites[i]);
            copiedSprites.emplace_back(bytes, bytes + sizeof(sprite));
        }
    std::sort(expectedSprites.begin(), expectedSprites.end());
    std::sort(copiedSprites.begin(), copiedSprites.end());
    EXPECT_TRUE(expectedSprites == copiedSprites);
    // Only the copies stay highlighted.
    EXPECT_EQ(selSectorCount, 3);
    EXPECT_EQ(selSectorList[0], S);
    std::vector<int> marked;
    for (int s = 0; s < MAXSECTORS; ++s)
        if (highlightBit(selSectors, s)) marked.push_back(s);
    EXPECT_EQ(marked, (std::vector<int>{S, S + 1, S + 2}));
    for (int s = 0; s < S; ++s)
        EXPECT_EQ(memcmp(&sectors[s], &sectorsBefore[s], sizeof(sector)), 0);
}

TEST_F(ClipboardTest, AWholeBunchIsCarriedAndAPartOfOneIsDropped) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    ASSERT_EQ(yaxBunchCount, 1);
    sectors[0].floorxpanning = 7; // the lower room's floor is in no bunch: its panning is its own
    walls[0].extra = 9;           // and its walls' extra is no floor-side link
    edit2dtest_highlight({0, 1});
    editor_duplicateHighlightedSectors(0);
    EXPECT_STREQ(statusLineText, "Sectors duplicated, creating 1 new bunches.");
    EXPECT_EQ(yaxBunchCount, 2);
    EXPECT_EQ(yaxGetBunch(2, 0), 1);
    EXPECT_EQ(yaxGetBunch(3, 1), 1);
    int links = 0;
    for (int w = sectors[2].wallptr; w < sectors[2].wallptr + 4; ++w) {
        const int up = yaxGetNextWall(w, 0);
        ASSERT_GE(up, sectors[3].wallptr);
        EXPECT_EQ(yaxGetNextWall(up, 1), w);
        EXPECT_EQ(walls[up].x, walls[w].x);
        ++links;
    }
    EXPECT_EQ(links, 4);
    EXPECT_EQ(sectors[2].floorxpanning, 7);
    EXPECT_EQ(walls[sectors[2].wallptr].extra, 9);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);

    // Only the lower room: its ceiling's bunch stays behind.
    edit2dtest_highlight({0});
    editor_duplicateHighlightedSectors(0);
    EXPECT_STREQ(statusLineText, "Sectors duplicated.");
    EXPECT_EQ(numsectors, 5);
    EXPECT_EQ(yaxGetBunch(4, 0), -1);
    EXPECT_EQ(sectors[4].ceilingstat & 0x400, 0);
    for (int w = sectors[4].wallptr; w < sectors[4].wallptr + 4; ++w) {
        EXPECT_EQ(walls[w].cstat & 0xC00, 0);
        EXPECT_EQ(walls[w].lotag, 0);
    }
    EXPECT_EQ(yaxBunchCount, 2);
    EXPECT_EQ(sectors[4].floorxpanning, 7);
    EXPECT_EQ(walls[sectors[4].wallptr].extra, 9);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);

    // Only the upper room: its floor's links down to the lower room's walls go.
    edit2dtest_highlight({1});
    editor_duplicateHighlightedSectors(0);
    EXPECT_EQ(numsectors, 6);
    EXPECT_EQ(yaxGetBunch(5, 1), -1);
    for (int w = sectors[5].wallptr; w < sectors[5].wallptr + 4; ++w) {
        EXPECT_EQ(walls[w].cstat & 0xC00, 0);
        EXPECT_EQ(walls[w].extra, -1);
    }
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);

    // The first copy's rooms alone, each leaving bunch 1 behind: the bunch number lived in the side's
    // x-panning, which the copy's plain side gets back as 0.
    ASSERT_EQ(sectors[2].ceilingxpanning, 1);
    ASSERT_EQ(sectors[3].floorxpanning, 1);
    edit2dtest_highlight({2});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 7);
    EXPECT_EQ(sectors[6].ceilingstat & 0x400, 0);
    EXPECT_EQ(sectors[6].ceilingxpanning, 0);
    EXPECT_EQ(sectors[6].floorxpanning, 7);
    edit2dtest_highlight({3});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 8);
    EXPECT_EQ(sectors[7].floorstat & 0x400, 0);
    EXPECT_EQ(sectors[7].floorxpanning, 0);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

// Duplicating a shaft of three storeys carries its two bunches, numbered on after the map's two: each
// copied sector's sides lie in its original's bunches plus 2, and the copy is sound.
TEST_F(ClipboardTest, CarriedBunchesAreNumberedAfterTheMapsOwn) {
    ASSERT_GE(testmap_load(genmap_stackedStoreys(3), tempDir()), 0);
    ASSERT_EQ(yaxBunchCount, 2);
    ASSERT_EQ(numsectors, 6);
    edit2dtest_highlight({0, 1, 2, 3, 4, 5});
    editor_duplicateHighlightedSectors(0);
    EXPECT_STREQ(statusLineText, "Sectors duplicated, creating 2 new bunches.");
    ASSERT_EQ(numsectors, 12);
    EXPECT_EQ(yaxBunchCount, 4);
    for (int s = 0; s < 6; ++s)
        for (int cf = 0; cf < 2; ++cf) {
            const int b = yaxGetBunch(s, cf);
            EXPECT_EQ(yaxGetBunch(6 + s, cf), b < 0 ? -1 : b + 2) << s << " " << cf;
        }
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

// A bunch with a member left behind is not carried, yet the links between copied walls stay in the copy's
// records as they were, also the upper room's link down to the copy's first wall; only links to walls
// left behind are cleared.
TEST_F(ClipboardTest, LinksBetweenCopiedWallsOfABunchLeftBehindStayInTheRecords) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0); // walls 0-3 below, 4-7 above
    testmap_addSector({{{5000, 5000}, {6000, 5000}, {6000, 6000}, {5000, 6000}}});
    yaxSetBunch(2, 1, 0);
    yaxRecompute(0);
    ASSERT_EQ(yaxGetNextWall(4, 1), 0);
    const int16_t up = walls[0].lotag;
    edit2dtest_highlight({0, 1});
    SectorClipboard c;
    ASSERT_EQ(editor_copyHighlightedSectors(&c), 0);
    EXPECT_EQ(c.bunchCount, 0);
    EXPECT_EQ(c.walls[4].extra, 0);
    EXPECT_EQ(c.walls[0].lotag, up);
    editor_freeClipboard(&c);
}

// In the copy itself a carried bunch keeps its sides extended, also the bunch numbered 0 in the copy.
TEST_F(ClipboardTest, ACopyKeepsTheSidesOfACarriedBunch) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    edit2dtest_highlight({0, 1});
    SectorClipboard c;
    ASSERT_EQ(editor_copyHighlightedSectors(&c), 0);
    ASSERT_EQ(c.bunchCount, 1);
    ASSERT_NE(c.sectorBunches, nullptr);
    EXPECT_EQ(c.sectorBunches[0], 0); // the lower room's ceiling
    EXPECT_EQ(c.sectorBunches[3], 0); // the upper room's floor
    EXPECT_EQ(c.sectors[0].ceilingstat & 0x400, 0x400);
    EXPECT_EQ(c.sectors[1].floorstat & 0x400, 0x400);
    EXPECT_EQ(c.sectors[0].ceilingxpanning, sectors[0].ceilingxpanning);
    editor_freeClipboard(&c);
}

TEST_F(ClipboardTest, ThePasteRefusesAtTheLimitsAndFreesTheClipboard) {
    testmap_grid(2, 1, 1024);
    edit2dtest_highlight({0, 1});
    struct Case {
        int16_t sectorsIn;
        int16_t wallsIn;
        int32_t spritesIn;
        bool fits;
    };
    const Case cases[] = {{MAXSECTORS - 2, 8, 0, true},
                          {MAXSECTORS - 1, 8, 0, false},
                          {4, MAXWALLS - 8, 0, true},
                          {4, MAXWALLS - 7, 0, false},
                          {4, 8, MAXSPRITES, true}}; // no sprites to copy
    for (const Case& c : cases) {
        SectorClipboard clip;
        ASSERT_EQ(editor_copyHighlightedSectors(&clip), 0);
        const int16_t realSectors = numsectors, realWalls = numwalls;
        numsectors = c.sectorsIn;
        numwalls = c.wallsIn;
        Numsprites = c.spritesIn;
        const MapSnapshot before = MapSnapshot::take();
        EXPECT_EQ(editor_pasteSectors(&clip), c.fits ? 0 : -1) << c.sectorsIn << " " << c.wallsIn;
        EXPECT_EQ(clip.sectors, nullptr);
        if (!c.fits) {
            EXPECT_TRUE(MapSnapshot::take() == before);
        }
        numsectors = realSectors;
        numwalls = realWalls;
        Numsprites = 0;
        edit2dtest_highlight({0, 1});
    }

    // Two sprites in sector 1 go with the copy: they fit up to the sprite limit and not one past it.
    edit2dtest_sprite(1, 1500, 300);
    edit2dtest_sprite(1, 1700, 600);
    for (const bool fits : {true, false}) {
        SectorClipboard clip;
        ASSERT_EQ(editor_copyHighlightedSectors(&clip), 0);
        ASSERT_EQ(clip.spriteCount, 2);
        const int16_t realSectors = numsectors, realWalls = numwalls;
        const int32_t realSprites = Numsprites;
        Numsprites = fits ? MAXSPRITES - 2 : MAXSPRITES - 1;
        const MapSnapshot before = MapSnapshot::take();
        EXPECT_EQ(editor_pasteSectors(&clip), fits ? 0 : -1) << fits;
        if (!fits) {
            EXPECT_TRUE(MapSnapshot::take() == before);
        }
        for (int i = 0; i < MAXSPRITES; ++i)
            if (sprites[i].sectnum >= realSectors && sprites[i].statnum < MAXSTATUS) deletesprite(i);
        numsectors = realSectors;
        numwalls = realWalls;
        Numsprites = realSprites;
        edit2dtest_highlight({0, 1});
    }

    // The duplicate says so and changes nothing.
    numwalls = MAXWALLS - 4;
    sectors[1].wallnum = int16_t(numwalls - 4); // sector 1 owns the rest
    edit2dtest_highlight({0, 1});
    const MapSnapshot before = MapSnapshot::take();
    editor_duplicateHighlightedSectors(0);
    EXPECT_STREQ(statusLineText, "Copying sectors would exceed sector or wall limit.");
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// An outline being drawn lies right behind the map's walls, where the copy goes: it must come back
// behind the copy, with every point in place.
TEST_F(ClipboardTest, AnOutlineBeingDrawnSurvivesADuplicate) {
    testmap_grid(2, 1, 1024);
    newnumwalls = numwalls;
    const TestLoop drawn = {{5000, 5000}, {6000, 5000}, {6000, 6000}};
    for (const auto& [x, y] : drawn)
        editor_addDrawnPoint(x, y);
    edit2dtest_highlight({0, 1});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numwalls, 16);
    ASSERT_EQ(newnumwalls, 16 + 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(walls[16 + k].x, drawn[k].first);
        EXPECT_EQ(walls[16 + k].y, drawn[k].second);
    }
    EXPECT_EQ(walls[16].point2, 17);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(ClipboardTest, HighlightedSpritesAreDuplicatedInPlace) {
    testmap_grid(1, 1, 1024);
    const int a = edit2dtest_sprite(0, 100, 200, -50, 300, 0x10), b = edit2dtest_sprite(0, 400, 500);
    sprites[a].statnum = 0;
    changespritestat(b, 7);
    highlightSetBit(selSprites, a, true);
    highlightSetBit(selSprites, b, true);
    updatehighlight();
    editor_duplicateHighlightedSprites();
    EXPECT_STREQ(statusLineText, "Sprites duplicated.");
    EXPECT_EQ(Numsprites, 4);
    EXPECT_EQ(mapChanged, 1);
    int copies = 0;
    for (int i = 0; i < MAXSPRITES; ++i) {
        if (i == a || i == b || sprites[i].statnum >= MAXSTATUS) continue;
        ++copies;
        const int from = sprites[i].x == 100 ? a : b;
        EXPECT_EQ(memcmp(&sprites[i], &sprites[from], sizeof(sprite)), 0);
    }
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);

    // With no sprite listed the message still shows.
    editor_clearHighlights();
    editor_duplicateHighlightedSprites();
    EXPECT_STREQ(statusLineText, "Sprites duplicated.");
    EXPECT_EQ(Numsprites, 4);
}

TEST_F(ClipboardTest, SpriteDuplicationStopsAtTheLimitAndSkipsFreedSprites) {
    testmap_grid(1, 1, 1024);
    for (int i = 0; i < MAXSPRITES; ++i)
        edit2dtest_sprite(0, 10 + i % 1000, 10);
    ASSERT_EQ(Numsprites, MAXSPRITES);
    highlightSetBit(selSprites, 5, true);
    highlightSetBit(selSprites, 6, true);
    updatehighlight();
    ASSERT_EQ(selWallSpriteCount, 2);
    editor_duplicateHighlightedSprites();
    EXPECT_STREQ(statusLineText, "Copying sprites would exceed sprite limit.");
    EXPECT_EQ(Numsprites, MAXSPRITES);

    // One listed sprite is deleted after the list was made: the other still fits and is copied, and the
    // freed one is not copied into a sector that does not exist.
    deletesprite(6);
    editor_duplicateHighlightedSprites();
    EXPECT_STREQ(statusLineText, "Sprites duplicated.");
    EXPECT_EQ(Numsprites, MAXSPRITES);
    EXPECT_EQ(memcmp(&sprites[6], &sprites[5], sizeof(sprite)), 0); // the only free slot took the copy
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

} // namespace

namespace {

// The carried bunches count against the bunch limit like the sectors and walls against theirs.
TEST_F(ClipboardTest, ThePasteRefusesAtTheBunchLimit) {
    for (const auto& [bunchesIn, fits] :
         {std::pair{MAXYAXBUNCHES - 1, true}, std::pair{MAXYAXBUNCHES, false}}) {
        SCOPED_TRACE(bunchesIn);
        ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
        edit2dtest_highlight({0, 1});
        SectorClipboard clip;
        ASSERT_EQ(editor_copyHighlightedSectors(&clip), 0);
        ASSERT_EQ(clip.bunchCount, 1);
        yaxBunchCount = int16_t(bunchesIn);
        const MapSnapshot before = MapSnapshot::take();
        EXPECT_EQ(editor_pasteSectors(&clip), fits ? 0 : -1);
        EXPECT_EQ(numsectors, fits ? 4 : 2);
        if (!fits) {
            EXPECT_TRUE(MapSnapshot::take() == before);
        }
    }
}

// Highlighted sectors that are no longer in the map give nothing to copy.
TEST_F(ClipboardTest, NothingToCopyWhenNoHighlightedSectorIsInTheMap) {
    testmap_grid(2, 1, 1024, -524288, -524288);
    edit2dtest_highlight({1});
    numsectors = 1;
    SectorClipboard clip;
    EXPECT_EQ(editor_copyHighlightedSectors(&clip), -1);
}

// A sector named twice in the highlight list (the first one copied, whose copy is number 0) is copied
// once.
TEST_F(ClipboardTest, ASectorListedTwiceIsCopiedOnce) {
    testmap_grid(2, 1, 1024, -524288, -524288);
    edit2dtest_highlight({1});
    ASSERT_EQ(selSectorCount, 1);
    selSectorList[1] = selSectorList[0];
    selSectorCount = 2;
    SectorClipboard clip;
    ASSERT_EQ(editor_copyHighlightedSectors(&clip), 0);
    EXPECT_EQ(clip.sectorCount, 1);
    EXPECT_EQ(clip.wallCount, 4);
    editor_freeClipboard(&clip);
}

// A paste writes the copies' records and nothing past them: the sector slot behind the new last sector
// keeps its record and its change counter.
TEST_F(ClipboardTest, APasteWritesNoSectorPastTheCopies) {
    testmap_grid(2, 1, 1024, 520192, 520192);
    edit2dtest_highlight({0, 1});
    const sector behind = sectors[4];
    const uint32_t counted = sectorChangeCount[4], countedCopy = sectorChangeCount[3];
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 4);
    EXPECT_NE(sectorChangeCount[3], countedCopy);
    EXPECT_EQ(sectorChangeCount[4], counted);
    EXPECT_EQ(memcmp(&sectors[4], &behind, sizeof(sector)), 0);
}

// Nor a wall past the copied walls: the record there, and its change counter, stay as they were.
TEST_F(ClipboardTest, APasteWritesNoWallPastTheCopies) {
    testmap_grid(2, 1, 1024, 520192, 520192); // walls 0-7, the copies 8-15
    walls[16].picnum = 777;
    walls[16].x = 12345;
    walls[16].point2 = 3;
    const wall behind = walls[16];
    const uint32_t counted = wallChangeCount[16];
    edit2dtest_highlight({0, 1});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numwalls, 16);
    EXPECT_EQ(wallChangeCount[16], counted);
    EXPECT_EQ(memcmp(&walls[16], &behind, sizeof(wall)), 0);
}

// The copy's sprites move with it; a sprite left listed in the sector slot right past the copies
// (one the map does not have) stays where it is.
TEST_F(ClipboardTest, ADuplicateMovesNoSpriteOfASlotPastTheCopies) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    const int inside = edit2dtest_sprite(0, 500, 500);
    const int stray = insertsprite(2, 0);
    ASSERT_GE(stray, 0);
    sprites[stray].x = 700;
    sprites[stray].y = 300;
    edit2dtest_highlight({0});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 2);
    const int copied = headspritesect[1];
    ASSERT_GE(copied, 0);
    EXPECT_EQ(nextspritesect[copied], -1);
    EXPECT_EQ(sprites[copied].x, 500 + 512);
    EXPECT_EQ(sprites[copied].y, 500 - 512);
    EXPECT_EQ(sprites[inside].x, 500);
    EXPECT_EQ(sprites[stray].x, 700);
    EXPECT_EQ(sprites[stray].y, 300);
}

// A copy that would cross the left edge after turning back from the right one goes right after all; the
// same across the top and bottom. The room is no rectangle and its last point is neither the leftmost nor
// the topmost: the bounds are the extremes over every point, not the points last visited.
TEST_F(ClipboardTest, ACopyTooWideForBothEdgesGoesRight) {
    const int32_t e = 131072;
    testmap_addSector({{{-e + 512, 0}, {e - 512, 0}, {e - 512, 1024}, {-e + 512, 1024}}});
    edit2dtest_highlight({0});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 2);
    EXPECT_EQ(walls[4].x - walls[0].x, 512);

    // Right: e - 300 + 512 passes e (turn left); left: -e + 400 - 512 passes -e (turn back right). Up:
    // 1700 - 512 stays short of e (go up); top: -e + 300 - 512 passes -e (turn back down).
    numsectors = numwalls = 0;
    spriteListsReset();
    const int32_t quad[4][2] = {{-e + 400, -e + 300}, {e - 300, -e + 450}, {e - 700, 1300}, {1000, 1700}};
    testmap_addSector({{{quad[0][0], quad[0][1]},
                        {quad[1][0], quad[1][1]},
                        {quad[2][0], quad[2][1]},
                        {quad[3][0], quad[3][1]}}});
    edit2dtest_highlight({0});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(walls[4 + i].x, quad[i][0] + 512) << i;
        EXPECT_EQ(walls[4 + i].y, quad[i][1] + 512) << i;
    }

    // Below the extent by its bottom point alone, which is neither the first nor the last: down.
    numsectors = numwalls = 0;
    spriteListsReset();
    const int32_t low[4][2] = {{100, 200}, {1100, 100}, {1200, e + 600}, {300, 400}};
    testmap_addSector(
        {{{low[0][0], low[0][1]}, {low[1][0], low[1][1]}, {low[2][0], low[2][1]}, {low[3][0], low[3][1]}}});
    edit2dtest_highlight({0});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(walls[4 + i].x, low[i][0] + 512) << i;
        EXPECT_EQ(walls[4 + i].y, low[i][1] + 512) << i;
    }
}

// The first sprite slot takes a copy like any other.
// A duplicated sector's sprite while slot 0 is the only free one: the copy takes slot 0.
TEST_F(ClipboardTest, ADuplicatedSectorsSpriteMayTakeSlotZero) {
    testmap_grid(2, 1, 1024);
    for (int i = 0; i < MAXSPRITES; ++i)
        edit2dtest_sprite(i == 5 ? 0 : 1, i == 5 ? 500 : 1034 + i % 900, 10 + i / 900);
    ASSERT_EQ(sprites[5].sectnum, 0);
    deletesprite(0);
    edit2dtest_highlight({0});
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 3);
    EXPECT_EQ(Numsprites, MAXSPRITES);
    EXPECT_EQ(sprites[0].sectnum, 2);
    // The copy of sprite 5, moved with its sector.
    EXPECT_EQ(sprites[0].x - walls[sectors[2].wallptr].x, sprites[5].x - walls[sectors[0].wallptr].x);
    EXPECT_EQ(sprites[0].y - walls[sectors[2].wallptr].y, sprites[5].y - walls[sectors[0].wallptr].y);
}

TEST_F(ClipboardTest, ASpriteCopyMayTakeSlotZero) {
    testmap_grid(1, 1, 1024);
    for (int i = 0; i < MAXSPRITES; ++i)
        edit2dtest_sprite(0, 10 + i % 1000, 10 + i / 1000);
    highlightSetBit(selSprites, 5, true);
    updatehighlight();
    deletesprite(0); // the only free slot
    editor_duplicateHighlightedSprites();
    EXPECT_STREQ(statusLineText, "Sprites duplicated.");
    EXPECT_EQ(Numsprites, MAXSPRITES);
    EXPECT_EQ(memcmp(&sprites[0], &sprites[5], sizeof(sprite)), 0);
}

} // namespace

namespace {

// The originals go back against the neighbours they were cut from when highlighted: both sides of the
// shared wall name each other again.
TEST_F(ClipboardTest, ADuplicateRejoinsTheOriginalsToTheirNeighbours) {
    testmap_grid(2, 1, 1024); // wall 1 (sector 0's right side) faces wall 7
    edit2dtest_highlight({0});
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[1].nextwall, -1);
    ASSERT_EQ(walls[7].nextwall, -1);
    editor_duplicateHighlightedSectors(0);
    ASSERT_EQ(numsectors, 3);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[7].nextwall, 1);
    EXPECT_EQ(walls[7].nextsector, 0);
    EXPECT_EQ(editops_structureFaults(), "");
}

// Only the listed sprites are copied: a slot past the list's end that still names a sprite from an
// earlier, longer highlight is not.
TEST_F(ClipboardTest, SpriteDuplicationCopiesOnlyTheListedSprites) {
    testmap_grid(1, 1, 1024);
    const int a = edit2dtest_sprite(0, 100, 200), b = edit2dtest_sprite(0, 400, 500);
    edit2dtest_highlightThenDropSprite(a, b);
    ASSERT_EQ(selWallSpriteCount, 1);
    ASSERT_EQ(selWallSpriteList[1], b | 0x4000);
    editor_duplicateHighlightedSprites();
    EXPECT_EQ(Numsprites, 3);
    int copiesOfB = 0;
    for (int i = 0; i < MAXSPRITES; ++i)
        copiesOfB += i != b && sprites[i].statnum < MAXSTATUS && sprites[i].x == 400;
    EXPECT_EQ(copiesOfB, 0);
}

// Sectors carried over to another map are pasted there and highlighted; only a paste that does not fit
// says so and drops the highlight.
TEST_F(ClipboardTest, CarriedSectorsArePastedIntoTheNextMap) {
    testmap_grid(2, 1, 1024);
    edit2dtest_highlight({0, 1});
    SectorClipboard copy;
    bool usable = false;
    editor_carryHighlightedSectors(&copy, &usable);
    ASSERT_TRUE(usable);
    numsectors = numwalls = 0;
    LogCapture log;
    log.attach();
    editor_pasteCarriedSectors(&copy, usable);
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(selSectorCount, 2);
    EXPECT_FALSE(log.contains("limits exceeded")) << testing::PrintToString(log.lines());

    edit2dtest_highlight({0, 1});
    editor_carryHighlightedSectors(&copy, &usable);
    ASSERT_TRUE(usable);
    numsectors = MAXSECTORS - 1;
    editor_pasteCarriedSectors(&copy, usable);
    EXPECT_EQ(numsectors, MAXSECTORS - 1);
    EXPECT_TRUE(log.contains("Can't copy highlighted portion of old map: limits exceeded."))
        << testing::PrintToString(log.lines());
    EXPECT_LT(selSectorCount, 1);
    EXPECT_FALSE(highlightBit(selSectors, 0));
    EXPECT_FALSE(highlightBit(selSectors, 1));
    numsectors = 2;
}

} // namespace
