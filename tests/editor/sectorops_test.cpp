#include "editor/mapops/sectorops.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <vector>

namespace {

class SectorOpsTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
    }
    // Draws a closed outline behind the map's walls.
    static void draw(const TestLoop& points) {
        newnumwalls = numwalls;
        for (const auto& [x, y] : points)
            editor_addDrawnPoint(x, y);
        walls[newnumwalls - 1].point2 = numwalls;
    }
    LogCapture log{LOG_INFO};
};

const TestLoop clockwiseSquare = {{-128, -128}, {128, -128}, {128, 128}, {-128, 128}};

TEST_F(SectorOpsTest, AClockwiseLoopInsideAPlainSectorBecomesAnInnerLoop) {
    testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
    testmap_addSector({{{2048, 0}, {3072, 0}, {3072, 1024}}});
    walls[0].picnum = 17;
    walls[0].cstat = 0xF5; // blocking, bottom-aligned, masked, one-way, flipped: only 0x8E goes along
    draw(clockwiseSquare);
    EXPECT_EQ(AddLoopToSector(0, nullptr), 0);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(numwalls, 11);
    EXPECT_EQ(sectors[0].wallnum, 8);
    EXPECT_EQ(sectors[1].wallptr, 8);
    // The old first wall is first again, and the inner loop runs counter-clockwise behind the outer one.
    EXPECT_EQ(walls[0].x, -1024);
    EXPECT_EQ(walls[0].y, -1024);
    EXPECT_EQ(editor_loopOrientation(0), 0);
    EXPECT_EQ(editor_loopOrientation(4), 1);
    EXPECT_EQ(walls[4].picnum, 17);
    for (int w = 4; w < 8; ++w)
        EXPECT_EQ(walls[w].cstat & 0xFF, 0xF5 & 0x8E) << w;
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(sectorContainsPoint(0, 0, 0), 0);
    EXPECT_EQ(sectorContainsPoint(512, 512, 0), 1);
}

// The circle tool's wall behind the sector moves up with the walls after the loop; one of the sector's
// own walls is let go (the first-wall rotation renumbers them), and a wall before the sector stays.
TEST_F(SectorOpsTest, TheCircleToolsWallMovesWithTheWallsBehindTheLoop) {
    struct Case {
        int sector, circle, expected;
    };
    const Case cases[] = {
        {0, 4, 8},   // sector 1's first wall
        {0, 0, -1},  // sector 0's first wall
        {0, 3, -1},  // and its last
        {1, 3, 3},   // before sector 1
        {1, 4, -1},  // sector 1's first wall
        {1, -1, -1}, // no circle
    };
    const TestLoop inTriangle = {{2700, 100}, {2900, 100}, {2900, 300}, {2700, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sector << " " << c.circle);
        mapdata_clear();
        testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
        testmap_addSector({{{2048, 0}, {3072, 0}, {3072, 1024}}});
        circleWall = int16_t(c.circle);
        draw(c.sector == 0 ? clockwiseSquare : inTriangle);
        EXPECT_EQ(AddLoopToSector(c.sector, nullptr), 0);
        EXPECT_EQ(circleWall, c.expected);
        EXPECT_EQ(editops_structureFaults(), "");
    }
    circleWall = -1;
}

// A loop whose walls end exactly at the wall limit is still added.
TEST_F(SectorOpsTest, ALoopEndingAtExactlyTheWallLimitIsAdded) {
    testmap_grid(4094, 1, 256, -524288, 4096); // 16376 walls out of the way
    testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
    const int s = numsectors - 1;
    ASSERT_EQ(numwalls, MAXWALLS - 4);
    draw(clockwiseSquare);
    ASSERT_EQ(newnumwalls, MAXWALLS);
    EXPECT_EQ(AddLoopToSector(s, nullptr), 0);
    EXPECT_EQ(numwalls, MAXWALLS);
    EXPECT_EQ(sectors[s].wallnum, 8);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(SectorOpsTest, WithACountTheLoopStaysFirst) {
    testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
    draw(clockwiseSquare);
    int32_t count = 0;
    EXPECT_EQ(AddLoopToSector(0, &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(editor_loopOrientation(0), 1);
    EXPECT_EQ(editor_loopOrientation(4), 0);
}

TEST_F(SectorOpsTest, ASlopedExtendedFloorRefusesTheLoop) {
    // Sector 1's floor and sector 0's ceiling are in bunch 0: each sloped side refuses.
    for (const int s : {1, 0}) {
        SCOPED_TRACE(s);
        mapdata_clear();
        ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
        sectorSetSlope(s, s, 512);
        draw(clockwiseSquare);
        const int drawnEnd = newnumwalls;
        const MapSnapshot before = MapSnapshot::take(drawnEnd);
        statusLineText[0] = 0;
        EXPECT_EQ(AddLoopToSector(s, nullptr), -1);
        EXPECT_STREQ(statusLineText, "Sloped extended sectors cannot be subdivided.");
        EXPECT_EQ(newnumwalls, drawnEnd - 1);
        EXPECT_TRUE(MapSnapshot::take(drawnEnd) == before);
        newnumwalls = -1;
    }
}

// Only an extended side may not be sloped: sector 0's floor and sector 1's ceiling lie in no bunch, and
// a slope there lets the loop in.
TEST_F(SectorOpsTest, ASlopeOnASideNotExtendedLetsTheLoopIn) {
    for (const int s : {0, 1}) {
        SCOPED_TRACE(s);
        mapdata_clear();
        ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
        sectorSetSlope(s, 1 - s, 512);
        draw(clockwiseSquare);
        EXPECT_EQ(AddLoopToSector(s, nullptr), 1);
        EXPECT_EQ(numsectors, 3);
        EXPECT_EQ(newnumwalls, -1);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

TEST_F(SectorOpsTest, ALoopInAnExtendedSectorGetsANewSectorInTheSameBunch) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    const int inside = insertsprite(0, 0), outside = insertsprite(0, 0);
    sprites[inside].x = sprites[inside].y = 10;
    sprites[outside].x = sprites[outside].y = 700;
    // Off the diagonal: inside the hole only by its x, and inside it by x and y.
    const int beside = insertsprite(0, 0), within = insertsprite(0, 0);
    sprites[beside].x = 60;
    sprites[beside].y = 700;
    sprites[within].x = -100;
    sprites[within].y = 60;
    draw(clockwiseSquare);
    EXPECT_EQ(AddLoopToSector(0, nullptr), 1);
    EXPECT_EQ(numsectors, 3);
    EXPECT_EQ(numwalls, 16);
    EXPECT_EQ(sectors[2].wallptr, 12);
    EXPECT_EQ(sectors[2].wallnum, 4);
    EXPECT_EQ(yaxGetBunch(2, 0), yaxGetBunch(0, 0));
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(sectorContainsPoint(0, 0, 2), 1);
    EXPECT_EQ(sprites[inside].sectnum, 2);
    EXPECT_EQ(sprites[outside].sectnum, 0);
    EXPECT_EQ(sprites[beside].sectnum, 0);
    EXPECT_EQ(sprites[within].sectnum, 2);
    for (int w = 12; w < 16; ++w)
        EXPECT_EQ(walls[w].nextsector, 0) << w;
}

TEST_F(SectorOpsTest, TheLimitsRefuseAnInnerSector) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    numsectors = MAXSECTORS; // pretend the sector array is full
    draw(clockwiseSquare);
    const int drawnEnd = newnumwalls;
    EXPECT_EQ(AddLoopToSector(0, nullptr), -2);
    EXPECT_TRUE(
        log.has(LOG_INFO, "Automatically adding inner sector to new extended sector would exceed limits!"));
    EXPECT_EQ(newnumwalls, drawnEnd - 1);
    EXPECT_EQ(sectors[0].wallnum, 4);
}

TEST_F(SectorOpsTest, DeletingSectorZeroOfThreeRenumbersTheRest) {
    testmap_grid(3, 1, 1024); // 1<->7, 5<->11
    const int s0 = insertsprite(0, 0), s1 = insertsprite(1, 0), s2 = insertsprite(2, 0);
    editorSector = 2;
    const wall far = walls[8];
    editor_deleteSector(0);
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(numwalls, 8);
    EXPECT_EQ(sectors[0].wallptr, 0);
    EXPECT_EQ(sectors[1].wallptr, 4);
    EXPECT_EQ(walls[4].x, far.x);
    EXPECT_EQ(sprites[s0].statnum, MAXSTATUS);
    EXPECT_EQ(sprites[s1].sectnum, 0);
    EXPECT_EQ(sprites[s2].sectnum, 1);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[1].nextsector, 1);
    EXPECT_EQ(walls[7].nextsector, 0);
    EXPECT_EQ(walls[3].nextwall, -1); // faced the deleted sector
    EXPECT_EQ(editorSector, -1);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(SectorOpsTest, DeletingASectorWithADamagedRangeLeavesTheOthersWalls) {
    testmap_grid(3, 1, 1024);
    const MapSnapshot before = MapSnapshot::take();
    for (int16_t bad : {int16_t(-7), int16_t(500)}) {
        numsectors = numwalls = 0;
        testmap_grid(3, 1, 1024);
        sectors[1].wallptr = bad;
        editor_deleteSector(1);
        EXPECT_EQ(numsectors, 2) << bad;
        EXPECT_EQ(numwalls, 12) << bad;
        EXPECT_EQ(sectors[0].wallptr, 0) << bad;
        EXPECT_EQ(sectors[1].wallptr, 8) << bad; // sector 2's walls were not touched
        for (int w = 8; w < 12; ++w) {
            EXPECT_EQ(walls[w].x, before.wallRecords[w].x) << bad;
            EXPECT_EQ(walls[w].point2, before.wallRecords[w].point2) << bad;
        }
    }
}

// A wall count running past the last wall: the sector's walls end where the nearest sector after it
// begins, not where some later one does.
TEST_F(SectorOpsTest, DeletingTheFirstSectorWithAnOverlongWallCountKeepsItsNeighboursWalls) {
    testmap_grid(3, 1, 1024);
    const MapSnapshot before = MapSnapshot::take();
    sectors[0].wallnum = 20;
    editor_deleteSector(0);
    ASSERT_EQ(numsectors, 2);
    EXPECT_EQ(numwalls, 8);
    EXPECT_EQ(sectors[0].wallptr, 0);
    EXPECT_EQ(sectors[0].wallnum, 4);
    EXPECT_EQ(sectors[1].wallptr, 4);
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(walls[w].x, before.wallRecords[w + 4].x) << w;
        EXPECT_EQ(walls[w].y, before.wallRecords[w + 4].y) << w;
    }
}

TEST_F(SectorOpsTest, HighlightedSectorGroups) {
    struct Case {
        std::vector<int> highlighted;
        int result;
    };
    // Sectors 0 and 1 are joined; 2 and 3 stand alone.
    const Case cases[] = {{{0}, 1}, {{0, 1}, 1}, {{0, 2}, 2}, {{1, 2, 0}, 2}, {{0, 2, 3}, 3}, {{}, 0}};
    for (const Case& c : cases) {
        numsectors = numwalls = 0;
        testmap_grid(2, 1, 1024);
        testmap_addSector({{{5000, 0}, {6000, 0}, {6000, 1000}}});
        testmap_addSector({{{9000, 0}, {10000, 0}, {10000, 1000}}});
        editor_clearSectorHighlights();
        for (int s : c.highlighted)
            editor_setSectorHighlight(s, 0, 1);
        updatehighlightsector();
        EXPECT_EQ(editor_classifyHighlightedComponents(selSectorCount, 0, 0), c.result)
            << c.highlighted.size();
    }
    // The groups of the last case with highlights, {0, 2, 3}: sectors 0 and 1, then sector 2.
    EXPECT_EQ(sectorComponents[0].count, 2);
    EXPECT_EQ(sectorComponents[1].count, 1);
    EXPECT_EQ(sectorComponents[1].list[0], 2);
}

TEST_F(SectorOpsTest, ComponentsFollowBunchesAndDetachedWallsOnlyWhenAsked) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    int16_t list[MAXSECTORS], count;
    uint8_t bits[MAXSECTORS / 8];
    EXPECT_EQ(editor_sectorComponent(list, bits, &count, 0, 0, 0), 1);
    EXPECT_EQ(editor_sectorComponent(list, bits, &count, 0, 1, 0), 2);
    EXPECT_EQ(list[1], 1);
    EXPECT_EQ(editor_sectorComponent(list, bits, &count, 1, 1, 0), 2); // up to sector 0's ceiling
    EXPECT_EQ(list[1], 0);

    numsectors = numwalls = 0;
    testmap_grid(2, 1, 1024);
    detachedNextWallTable[1] = 7;
    walls[1].nextwall = walls[1].nextsector = walls[7].nextwall = walls[7].nextsector = -1;
    EXPECT_EQ(editor_sectorComponent(list, bits, &count, 0, 0, 0), 1);
    EXPECT_EQ(editor_sectorComponent(list, bits, &count, 0, 0, 1), 2);
}

TEST_F(SectorOpsTest, TracingTheOuterLoopOfTwoRooms) {
    testmap_grid(2, 1, 1024);
    EXPECT_EQ(editor_traceOuterLoop(1, nullptr, nullptr, -1), 0); // a red wall
    EXPECT_EQ(editor_traceOuterLoop(0, nullptr, nullptr, -1), numwalls + 6);
    // The copies run around the boundary: (0,0) (1024,0) (2048,0) (2048,1024) (1024,1024) (0,1024).
    const TestPoint expected[] = {{0, 0}, {1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}, {0, 1024}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(walls[numwalls + i].x, expected[i].first) << i;
        EXPECT_EQ(walls[numwalls + i].y, expected[i].second) << i;
        EXPECT_EQ(walls[numwalls + i].nextwall, -1);
        EXPECT_EQ(walls[numwalls + i].point2, numwalls + i + 1);
    }
    EXPECT_EQ(editor_traceOuterLoop(0, nullptr, nullptr, -1), 0); // already traced

    // Without a flag pointer no sector is looked for, and the sector pointer is not written.
    memset(traceWallBits, 0, sizeof traceWallBits);
    int16_t untouched = 5;
    EXPECT_EQ(editor_traceOuterLoop(0, nullptr, &untouched, -1), numwalls + 6);
    EXPECT_EQ(untouched, 5);

    memset(traceWallBits, 0, sizeof traceWallBits);
    int16_t skipped = -1, found = -1;
    // Only the walls starting in sector 0 (its edges included) are copied: (0,0) and (1024,0).
    EXPECT_EQ(editor_traceOuterLoop(0, &skipped, &found, -1), numwalls + 2);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(skipped, 1);
}

} // namespace

namespace {

// A hole half filled by a sector: the loop traced for a new sector takes the open half, and along the
// filled half the filling sector's one-sided wall, not the hole's red walls behind it.
TEST_F(SectorOpsTest, ANewSectorFromAHalfFilledHoleTakesTheOpenHalf) {
    // Hole walls 4..9: 4, 5 and 9 border sector 1; 6 (2048,2048)->(3072,2048), 7 and 8 are open.
    testmap_addSector({{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}},
                       {{1024, 1024}, {1024, 2048}, {2048, 2048}, {3072, 2048}, {3072, 1024}, {2048, 1024}}});
    testmap_addSector({{{1024, 1024}, {2048, 1024}, {2048, 2048}, {1024, 2048}}}); // 11: x = 2048, one-sided
    testmap_linkWalls();
    ASSERT_EQ(walls[5].nextsector, 1);
    ASSERT_EQ(walls[11].nextwall, -1);
    const int first = numwalls;
    EXPECT_EQ(editor_newSectorFromLoop(0, 6), first + 4);
    std::vector<int> partners;
    for (int w = first; w < first + 4; ++w)
        partners.push_back(walls[w].nextwall);
    std::sort(partners.begin(), partners.end());
    EXPECT_EQ(partners, (std::vector<int>{6, 7, 8, 11}));
}

// Sector 0's loop starts with the wall it shares with sector 1: a trace from its top wall crosses wall 0
// at once and copies the same outline as from any other white wall.
TEST_F(SectorOpsTest, TracingTheOuterLoopAcrossWallZero) {
    testmap_addSector({{{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}});
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[0].nextwall, 7);
    EXPECT_EQ(editor_traceOuterLoop(3, nullptr, nullptr, -1), numwalls + 6);
    const TestPoint expected[] = {{0, 0}, {1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}, {0, 1024}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(walls[numwalls + i].x, expected[i].first) << i;
        EXPECT_EQ(walls[numwalls + i].y, expected[i].second) << i;
    }
}

// A deletion leaves the record of the sector that was last in the slot behind the map (here naming wall
// 8, inside the walls of the sector now last): deleting that sector takes all its walls all the same.
TEST_F(SectorOpsTest, ARecordBehindTheLastSectorDoesNotShortenADeletion) {
    const int32_t x = 520000, y = -524288;
    testmap_addSector({{{x, y}, {x + 1024, y}, {x + 1024, y + 1024}, {x, y + 1024}}});
    testmap_addSector({{{x, y + 2048}, {x + 1024, y + 2048}, {x + 1024, y + 3072}, {x, y + 3072}}});
    testmap_addSector({{{x, y + 4096},
                        {x + 512, y + 4096},
                        {x + 1024, y + 4096},
                        {x + 1024, y + 4608},
                        {x + 1024, y + 5120},
                        {x + 512, y + 5120},
                        {x, y + 5120},
                        {x, y + 4608}}});
    ASSERT_EQ(numwalls, 16);
    editor_deleteSector(0);
    ASSERT_EQ(numsectors, 2);
    editor_deleteSector(1);
    EXPECT_EQ(numsectors, 1);
    EXPECT_EQ(numwalls, 4);
    EXPECT_EQ(sectors[0].wallnum, 4);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A component reaches the neighbours of its own walls only, not those of the next sector's first wall.
TEST_F(SectorOpsTest, AComponentStopsAtItsOwnWalls) {
    const int32_t x = -524288, y = 520000;
    testmap_addSector({{{x, y}, {x + 1024, y}, {x + 1024, y + 1024}, {x, y + 1024}}}); // alone
    // Sector 1's first wall is the one it shares with sector 2.
    testmap_addSector({{{x + 3072, y}, {x + 3072, y + 1024}, {x + 2048, y + 1024}, {x + 2048, y}}});
    testmap_addSector({{{x + 3072, y}, {x + 4096, y}, {x + 4096, y + 1024}, {x + 3072, y + 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextsector, 2);
    int16_t list[MAXSECTORS], count;
    uint8_t bits[MAXSECTORS / 8];
    EXPECT_EQ(editor_sectorComponent(list, bits, &count, 0, 1, 0), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(editor_sectorComponent(list, bits, &count, 1, 1, 0), 2);
}

// Tracing copies the outer loop behind the last wall; its last copy may take the last wall slot, one
// more is refused with a message.
TEST_F(SectorOpsTest, TracingTheOuterLoopStopsAtTheWallLimit) {
    struct Case {
        int squares; // unlinked filler sectors of four walls
        TestLoop last;
        int expected;
    };
    const TestLoop hexagon = {{0, 0}, {100, 0}, {200, 50}, {200, 100}, {100, 100}, {0, 50}};
    const TestLoop triangle = {{0, 0}, {100, 0}, {0, 100}};
    const Case cases[] = {{4091, hexagon, MAXWALLS}, {4092, triangle, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        mapdata_clear();
        memset(traceWallBits, 0, sizeof traceWallBits);
        testmap_grid(2, 1, 1024, 400000, 400000); // the two rooms to trace: six walls around them
        for (int k = 0; k < c.squares; ++k) {
            const int32_t fx = -524288 + (k % 1000) * 256, fy = -524288 + (k / 1000) * 256;
            testmap_addSector({{{fx, fy}, {fx + 200, fy}, {fx + 200, fy + 200}, {fx, fy + 200}}});
        }
        TestLoop last = c.last;
        for (TestPoint& p : last)
            p.second -= 400000;
        testmap_addSector({last});
        ASSERT_EQ(numwalls + 6, c.expected == MAXWALLS ? MAXWALLS : MAXWALLS + 1);
        log.clear();
        EXPECT_EQ(editor_traceOuterLoop(0, nullptr, nullptr, -1), c.expected);
        EXPECT_EQ(log.contains("Wall limits exceeded while tracing outer loop."), c.expected < 0);
    }
}

// A new sector's walls go no further than the last wall slot: with 16382 walls in the map a loop of four
// has room for two of them, and the limit's answer comes back.
TEST_F(SectorOpsTest, ANewSectorFromALoopStopsAtTheWallLimit) {
    testmap_addSector({{{-300000, 200000}, {-299000, 200300}, {-299200, 201400}, {-300100, 201000}}});
    for (int k = 0; k < 4093; ++k) {
        const int32_t fx = -524288 + (k % 1000) * 256, fy = -524288 + (k / 1000) * 256;
        testmap_addSector({{{fx, fy}, {fx + 200, fy}, {fx + 200, fy + 200}, {fx, fy + 200}}});
    }
    testmap_addSector({{{0, 0}, {100, 0}, {200, 50}, {200, 100}, {100, 100}, {0, 50}}});
    ASSERT_EQ(numwalls, MAXWALLS - 2);
    const int16_t sectorsBefore = numsectors;
    EXPECT_EQ(editor_newSectorFromLoop(0, 0), MAXWALLS + 1);
    EXPECT_EQ(numsectors, sectorsBefore);
}

} // namespace

namespace {

// Deleting a sector unjoins the partners of its own walls only, not the partner of the next sector's
// first wall.
TEST_F(SectorOpsTest, DeletingASectorKeepsTheNextSectorsFirstWallJoined) {
    const int32_t x = -524288, y = 520000;
    testmap_addSector({{{x, y}, {x + 1024, y}, {x + 1024, y + 1024}, {x, y + 1024}}}); // alone
    testmap_addSector({{{x + 3072, y}, {x + 3072, y + 1024}, {x + 2048, y + 1024}, {x + 2048, y}}});
    testmap_addSector({{{x + 3072, y}, {x + 4096, y}, {x + 4096, y + 1024}, {x + 3072, y + 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextwall, 11);
    editor_deleteSector(0);
    ASSERT_EQ(numsectors, 2);
    ASSERT_EQ(numwalls, 8);
    EXPECT_EQ(walls[0].nextwall, 7);
    EXPECT_EQ(walls[0].nextsector, 1);
    EXPECT_EQ(walls[7].nextwall, 0);
    EXPECT_EQ(walls[7].nextsector, 0);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A wall of the next sector that names the deleted one without a partner in it (a damaged link) loses
// the link, instead of naming the sector that takes the deleted one's number.
TEST_F(SectorOpsTest, DeletingASectorDropsADamagedLinkToIt) {
    testmap_grid(3, 1, 1024);
    // Sector 1's first wall borders nothing; with a partner it is not that partner's partner.
    for (const int16_t partner : {int16_t(-1), int16_t(11)}) {
        SCOPED_TRACE(partner);
        mapdata_clear();
        testmap_grid(3, 1, 1024); // 5 <-> 11
        walls[4].nextsector = 0;
        walls[4].nextwall = partner;
        editor_deleteSector(0);
        ASSERT_EQ(numsectors, 2);
        EXPECT_EQ(walls[0].nextsector, -1);
        EXPECT_EQ(walls[0].nextwall, -1);
        EXPECT_EQ(walls[1].nextwall, 7); // sectors 1 and 2, now 0 and 1, stay joined
        EXPECT_EQ(walls[7].nextwall, 1);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

// The walls above the sector link to its walls by number: they follow the walls the loop moves up.
TEST_F(SectorOpsTest, AddLoopKeepsTheLinksAboveInStep) {
    // With a count the loop stays first; without, the old first wall is made first again.
    for (const bool withCount : {true, false}) {
        SCOPED_TRACE(withCount);
        mapdata_clear();
        ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
        draw(clockwiseSquare);
        int32_t count = 0;
        ASSERT_EQ(AddLoopToSector(0, withCount ? &count : nullptr), 1);
        const WallRange upper = sectorWalls(1);
        ASSERT_EQ(upper.end - upper.first, 4);
        for (int w = upper.first; w < upper.end; ++w) {
            const int below = yaxGetNextWall(w, 1);
            ASSERT_GE(below, 0) << w;
            EXPECT_EQ(sectorofwall(below), 0) << w;
            EXPECT_EQ(yaxGetNextWall(below, 0), w) << w;
            EXPECT_EQ(walls[below].x, walls[w].x) << w;
            EXPECT_EQ(walls[below].y, walls[w].y) << w;
        }
    }
}

// A damaged link that leads round and round one corner: the walk gives up after its step budget.
TEST_F(SectorOpsTest, TracingADamagedCornerStopsAtTheStepBudget) {
    testmap_grid(2, 1, 1024);
    walls[1].nextwall = 0; // wall 1's partner ends where wall 1 starts: crossing it comes back to wall 1
    log.clear();
    EXPECT_EQ(editor_traceOuterLoop(0, nullptr, nullptr, -1), -3);
    EXPECT_TRUE(log.contains("internal error while tracing outer loop: didn't reach refwall"));
}

// A bunch's sector list that runs in a circle is followed once round.
TEST_F(SectorOpsTest, AComponentThroughACircularBunchListEnds) {
    testmap_grid(2, 1, 1024, -524288, -524288);
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(2, 1, 0);
    yaxRecompute(0);
    ASSERT_EQ(yaxBunchFirstSector[1][0], 2);
    yaxBunchNextSector[1][2] = 2;
    int16_t list[MAXSECTORS], count;
    uint8_t bits[MAXSECTORS / 8];
    EXPECT_EQ(editor_sectorComponent(list, bits, &count, 0, 1, 0), 3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list[2], 2);
}

// A drawn loop that fills every wall slot is refused: the map stays and the last point goes.
TEST_F(SectorOpsTest, ALoopFillingEveryWallSlotIsRefused) {
    testmap_addSector({{{-524288, -524288}, {524287, -524288}, {524287, 524287}, {-524288, 524287}}});
    const MapSnapshot before = MapSnapshot::take();
    for (int i = numwalls; i < WALL_SLOTS; ++i) {
        walls[i] = {};
        walls[i].x = -500000 + (i - numwalls) * 50;
        walls[i].y = (i - numwalls) % 2 ? 1000 : 0;
        walls[i].point2 = int16_t(i + 1 < WALL_SLOTS ? i + 1 : numwalls);
        walls[i].nextwall = walls[i].nextsector = -1;
    }
    newnumwalls = WALL_SLOTS;
    EXPECT_EQ(AddLoopToSector(0, nullptr), -2);
    EXPECT_EQ(newnumwalls, WALL_SLOTS - 1);
    EXPECT_TRUE(MapSnapshot::take() == before);
    newnumwalls = -1;
}

} // namespace

namespace {

// What is not a closed loop of three walls or more behind the map's walls, or a sector whose walls are
// not all in the map, is refused with nothing changed.
TEST_F(SectorOpsTest, AddLoopRefusesWhatIsNoLoopAndADamagedSector) {
    struct Case {
        const char* name;
        TestLoop points;
        bool closed;
        int16_t wallnum; // of sector 0
        int result;
    };
    const TestLoop triangle = {{-128, -128}, {128, -128}, {128, 128}};
    const Case cases[] = {
        {"a triangle", triangle, true, 4, 0},
        {"two points", {{-128, -128}, {128, -128}}, true, 4, -2},
        {"an open chain", clockwiseSquare, false, 4, -2},
        {"walls past the map", clockwiseSquare, true, 5, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
        sectors[0].wallnum = c.wallnum;
        draw(c.points);
        if (!c.closed) walls[newnumwalls - 1].point2 = int16_t(newnumwalls);
        const int drawnEnd = newnumwalls;
        const MapSnapshot before = MapSnapshot::take(drawnEnd);
        EXPECT_EQ(AddLoopToSector(0, nullptr), c.result);
        if (c.result == 0) {
            EXPECT_EQ(numwalls, 7);
            EXPECT_EQ(editops_structureFaults(), "");
        } else {
            EXPECT_EQ(newnumwalls, drawnEnd);
            EXPECT_TRUE(MapSnapshot::take(drawnEnd) == before);
        }
        newnumwalls = -1;
    }
}

// The sector's first wall is joined to a neighbour: the neighbour's nextwall follows it.
TEST_F(SectorOpsTest, AddLoopToASectorWhoseFirstWallIsJoined) {
    const int32_t x = -524288, y = 520000;
    testmap_addSector({{{x, y}, {x + 1024, y}, {x + 1024, y + 1024}, {x, y + 1024}}});
    testmap_addSector({{{x + 3072, y}, {x + 3072, y + 1024}, {x + 2048, y + 1024}, {x + 2048, y}}});
    testmap_addSector({{{x + 3072, y}, {x + 4096, y}, {x + 4096, y + 1024}, {x + 3072, y + 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[11].nextwall, 4);
    draw({{x + 2432, y + 384}, {x + 2688, y + 384}, {x + 2688, y + 640}, {x + 2432, y + 640}});
    // With a count the loop stays first: the old first wall sits behind it.
    int32_t count = 0;
    EXPECT_EQ(AddLoopToSector(1, &count), 0);
    EXPECT_EQ(sectors[1].wallnum, 8);
    EXPECT_EQ(walls[sectors[2].wallptr + 3].nextwall, 4 + count);
    EXPECT_EQ(editops_structureFaults(), "");
}

// The marks of the walls behind the loop move up with them; the loop's own slots carry none.
TEST_F(SectorOpsTest, WallMarksMoveWithTheWallsBehindTheLoop) {
    testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
    highlightSetBit(wallMarks, 0, true);
    highlightSetBit(wallMarks, 2, true);
    draw(clockwiseSquare);
    int32_t count = 0;
    ASSERT_EQ(AddLoopToSector(0, &count), 0);
    ASSERT_EQ(count, 4);
    std::vector<int> marks;
    for (int w = 0; w < numwalls; ++w)
        if (highlightBit(wallMarks, w)) marks.push_back(w);
    EXPECT_EQ(marks, (std::vector<int>{4, 6}));
}

TEST_F(SectorOpsTest, TracingFromAPointInNoSectorIsRefused) {
    testmap_grid(1, 1, 1024);
    highlightSetBit(traceSkipSectors, 0, true);
    int16_t flag = 7, sector = 7;
    EXPECT_EQ(editor_traceOuterLoop(0, &flag, &sector, -1), -1);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(sector, 7);
}

// With a side, each copy is linked on that side to the wall it copies.
TEST_F(SectorOpsTest, TracedCopiesLinkToTheirWallsOnTheGivenSide) {
    const int sources[] = {0, 4, 5, 6, 2, 3}; // around the two rooms from wall 0
    for (const int side : {0, 1}) {
        SCOPED_TRACE(side);
        mapdata_clear();
        memset(traceWallBits, 0, sizeof traceWallBits);
        testmap_grid(2, 1, 1024);
        ASSERT_EQ(editor_traceOuterLoop(0, nullptr, nullptr, side), numwalls + 6);
        for (int i = 0; i < 6; ++i) {
            const wall& copy = walls[numwalls + i];
            EXPECT_EQ(copy.cstat & 0xC00, side == 0 ? 0x400 : 0x800) << i;
            EXPECT_EQ(side == 0 ? copy.lotag : copy.extra, sources[i]) << i;
        }
    }
}

TEST_F(SectorOpsTest, HighlightedGroupsInListOrderAndDamagedLinks) {
    // Sectors 0 and 1 are joined, 2 stands alone.
    testmap_grid(2, 1, 1024);
    testmap_addSector({{{5000, 0}, {6000, 0}, {6000, 1000}}});
    const int16_t order[] = {2, 0, 1};
    std::copy(std::begin(order), std::end(order), selSectorList);
    EXPECT_EQ(editor_classifyHighlightedComponents(0, 0, 0), 0);
    // Sector 2 first: sector 0 is the first outside its group.
    EXPECT_EQ(editor_classifyHighlightedComponents(2, 0, 0), 2);
    // Only the first n entries count: sector 2 behind them is no highlight.
    selSectorList[0] = 0;
    selSectorList[1] = 1;
    selSectorList[2] = 2;
    EXPECT_EQ(editor_classifyHighlightedComponents(2, 0, 0), 1);
    // The second group starts at the first highlighted sector outside the first group: sector 0.
    selSectorList[0] = 2;
    selSectorList[1] = 0;
    selSectorList[2] = 1;
    EXPECT_EQ(editor_classifyHighlightedComponents(3, 0, 0), 2);
    EXPECT_EQ(sectorComponents[1].list[0], 0);
    selSectorList[0] = 0;
    selSectorList[1] = 1;
    selSectorList[2] = 2;
    // A wall of sector 2 names sector 0 without being joined to it: sector 2's group reaches sector 0,
    // sector 0's does not reach sector 2; the groups overlap.
    walls[8].nextsector = 0;
    selSectorList[1] = 2;
    EXPECT_EQ(editor_classifyHighlightedComponents(2, 0, 0), -1);
}

} // namespace

namespace {

// The traced-walls bitmap is shared by the traces of one command: a walk that comes to a wall an earlier
// trace took copies nothing more, and says so.
TEST_F(SectorOpsTest, ATraceStopsCopyingAtAWallTracedBefore) {
    testmap_grid(2, 1, 1024);
    ASSERT_EQ(editor_traceOuterLoop(0, nullptr, nullptr, -1), numwalls + 6);
    highlightSetBit(traceWallBits, 0, false);
    EXPECT_EQ(editor_traceOuterLoop(0, nullptr, nullptr, -1), numwalls + 1);
    highlightSetBit(traceWallBits, 0, false);
    int16_t flag = 0, sector = -1;
    EXPECT_EQ(editor_traceOuterLoop(0, &flag, &sector, -1), numwalls + 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(sector, 0);
}

} // namespace
