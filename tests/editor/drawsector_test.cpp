#include "editor/mapops/drawsector.h"

#include "editor/services/command2d.h"
#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/wallblocks.h"
#include "editor/services/yaxpartners.h"
#include "engine/draw2d/draw2d.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/editops_testutil.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <cmath>

namespace {

class DrawSectorTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
    }
    LogCapture log{LOG_INFO};
};

// The same drawings on maps moved near the corners of the map's range, where products of coordinate
// differences pass 32 bits.
class DrawSectorAtOffset : public DrawSectorTest, public ::testing::WithParamInterface<TestPoint> {
protected:
    int32_t ox() const { return GetParam().first; }
    int32_t oy() const { return GetParam().second; }
    void load(GenMap map) { ASSERT_GE(edit2d_loadMoved(map, ox(), oy(), tempDir()), 0); }
    void click(int32_t x, int32_t y) { editor_drawStep(edit2d_pointer(x + ox(), y + oy())); }
    void clicks(const TestLoop& points) {
        for (const auto& [x, y] : points)
            click(x, y);
    }
    int wallAt(int32_t x, int32_t y) const { return edit2d_wallAt(x + ox(), y + oy()); }
};

INSTANTIATE_TEST_SUITE_P(Offsets, DrawSectorAtOffset,
                         ::testing::Values(TestPoint{0, 0}, TestPoint{520192, -520192},
                                           TestPoint{-520192, 520192}));

TEST_P(DrawSectorAtOffset, AnOutlineTouchingNothingBecomesAFreeStandingSector) {
    load(genmap_boxRoom());
    click(3072, 3072);
    EXPECT_STREQ(statusLineText, "Sector drawing started.");
    EXPECT_EQ(newnumwalls, numwalls + 1);
    // Drawn counter-clockwise on screen: the sector still comes out clockwise.
    clicks({{3072, 4096}, {4096, 4096}, {4096, 3072}, {3072, 3072}});
    EXPECT_STREQ(statusLineText, "Created new sector 1");
    ASSERT_EQ(numsectors, 2);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(sectors[1].wallnum, 4);
    EXPECT_EQ(sectors[1].ceilingz, -8192);
    EXPECT_EQ(sectors[1].floorz, 8192);
    EXPECT_EQ(edit2d_twiceArea(1), 2 * int64_t(1024) * 1024);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(mapChanged, 1);
}

TEST_P(DrawSectorAtOffset, TwoPointsAndTheStartPointCloseNothing) {
    load(genmap_boxRoom());
    clicks({{3072, 3072}, {4096, 3072}, {3072, 3072}});
    EXPECT_EQ(numsectors, 1);
    EXPECT_EQ(newnumwalls, numwalls + 2);
}

TEST_P(DrawSectorAtOffset, AnOutlineInsideASectorBecomesItsInnerLoop) {
    load(genmap_boxRoom());
    const int64_t before = edit2d_twiceArea(0);
    clicks({{-512, -512}, {512, -512}, {512, 512}, {-512, 512}, {-512, -512}});
    EXPECT_STREQ(statusLineText, "Added inner loop to sector 0");
    EXPECT_EQ(numsectors, 1);
    EXPECT_EQ(sectors[0].wallnum, 8);
    EXPECT_EQ(edit2d_twiceArea(0), before - 2 * int64_t(1024) * 1024);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, AnOutlineReachingOutOfTheSectorIsNotItsInnerLoop) {
    load(genmap_boxRoom());
    clicks({{-512, -512}, {2048, -512}, {2048, 512}, {-512, 512}, {-512, -512}});
    EXPECT_STREQ(statusLineText, "Created new sector 1");
    EXPECT_EQ(sectors[0].wallnum, 4);
}

TEST_P(DrawSectorAtOffset, AConnectedOutlineIsLinkedToTheWallsItRunsAlong) {
    load(genmap_boxRoom());
    const int right = wallAt(1024, -1024); // the box's right wall, from (1024,-1024) down to (1024,1024)
    ASSERT_GE(right, 0);
    walls[right].picnum = 77;
    sectors[0].lotag = 5;
    sectors[0].floorpal = 3;
    sectors[0].ceilingpal = 4;
    sectorSetSlope(0, 0, 200);
    // Counter-clockwise: down the box's right wall first.
    clicks({{1024, -1024}, {1024, 1024}, {2048, 1024}, {2048, -1024}, {1024, -1024}});
    ASSERT_EQ(numsectors, 2);
    EXPECT_TRUE(log.has(LOG_INFO, "Created new sector 1 based on sector 0"));
    EXPECT_EQ(editor_loopOrientation(sectors[1].wallptr), 0);
    EXPECT_EQ(walls[right].nextsector, 1);
    const int partner = walls[right].nextwall;
    ASSERT_GE(partner, sectors[1].wallptr);
    EXPECT_EQ(walls[partner].nextwall, right);
    EXPECT_EQ(walls[partner].nextsector, 0);
    // The walls up to the partner copy the template of the last drawn point on the map (the box's bottom
    // wall); the wall after it copies the partner just found.
    EXPECT_EQ(partner, sectors[1].wallptr + 2);
    EXPECT_EQ(walls[partner].picnum, 0);
    EXPECT_EQ(walls[partner + 1].picnum, 77);
    EXPECT_EQ(sectors[1].lotag, 0);
    EXPECT_EQ(sectors[1].floorpal, 0);
    EXPECT_EQ(sectors[1].ceilingpal, 0);
    EXPECT_EQ(sectors[1].ceilingstat & 2, 0);
    EXPECT_EQ(sectors[1].ceilingheinum, 0);
    EXPECT_EQ(sectors[1].floorz, sectors[0].floorz);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(edit2d_twiceArea(1), 2 * int64_t(1024) * 2048);
}

TEST_P(DrawSectorAtOffset, ConnectedWallsCopyTheLatestPartner) {
    load(genmap_twoRooms());
    // Sector 0 spans x -2048..0, sector 1 0..2048, both y -1024..1024.
    const int left0 = wallAt(-2048, 1024), bottom0 = wallAt(0, 1024), bottom1 = wallAt(2048, 1024);
    ASSERT_TRUE(left0 >= 0 && bottom0 >= 0 && bottom1 >= 0);
    walls[left0].picnum = 11;
    walls[bottom0].picnum = 12;
    walls[bottom1].picnum = 21;
    sectors[1].hitag = 9;
    sectorSetSlope(1, 1, 300);
    clicks({{-2048, 1024}, {0, 1024}, {2048, 1024}, {2048, 2048}, {-2048, 2048}, {-2048, 1024}});
    ASSERT_EQ(numsectors, 3);
    EXPECT_TRUE(log.has(LOG_INFO, "Created new sector 2 based on sector 1"));
    const int first = sectors[2].wallptr;
    // The last drawn point on the map was (2048,1024): sector 1's bottom wall is the first template.
    EXPECT_EQ(walls[first].picnum, 21);
    EXPECT_EQ(walls[first].nextwall, bottom0);
    EXPECT_EQ(walls[first + 1].picnum, 12);
    EXPECT_EQ(walls[first + 1].nextwall, bottom1);
    EXPECT_EQ(walls[first + 2].picnum, 21);
    EXPECT_EQ(walls[first + 3].picnum, 21);
    EXPECT_EQ(sectors[2].hitag, 0);
    EXPECT_EQ(sectors[2].floorstat & 2, 0);
    EXPECT_EQ(sectors[2].floorheinum, 0);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, TheNewSectorCopiesTheLastPartnersSector) {
    load(genmap_twoRooms());
    sectors[0].floorz = 1024;
    sectors[1].floorz = 4096;
    // Drawn right to left: the last point on the map is sector 0's, the last partner found sector 1's.
    clicks({{2048, 1024}, {0, 1024}, {-2048, 1024}, {-2048, 2048}, {2048, 2048}, {2048, 1024}});
    ASSERT_EQ(numsectors, 3);
    EXPECT_TRUE(log.has(LOG_INFO, "Created new sector 2 based on sector 1"));
    EXPECT_EQ(sectors[2].floorz, 4096);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, TheLastPartnerMayBeInTheFirstSector) {
    load(genmap_twoRooms());
    sectors[0].floorz = 1024;
    sectors[1].floorz = 4096;
    // Above the rooms, counter-clockwise: after the reversal sector 0's top wall is the last partner.
    clicks({{-2048, -1024}, {0, -1024}, {2048, -1024}, {2048, -2048}, {-2048, -2048}, {-2048, -1024}});
    ASSERT_EQ(numsectors, 3);
    EXPECT_TRUE(log.has(LOG_INFO, "Created new sector 2 based on sector 0"));
    EXPECT_EQ(sectors[2].floorz, 1024);
    EXPECT_EQ(editops_structureFaults(), "");
}

// Two rooms stacked over the same square: the 2D view shows one storey and greys out the other, whose
// walls start at the same points. An outline drawn out from a shared corner takes its template from the
// shown storey (the greyed walls come later in index order, seen from below, so a template taken from
// them would win), and an outline drawn inside the square becomes an inner loop of the shown storey's
// sector (the greyed room comes first in index order, seen from above).
TEST_P(DrawSectorAtOffset, DrawingFromAPointTheGreyedStoreySharesUsesTheShownStorey) {
    struct Case {
        const char* name;
        int32_t cameraZ;
        int shown, greyed;
    } cases[] = {{"from the lower room", -8000, 0, 1}, {"from the upper room", -20000, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        load(genmap_stackedRooms());
        editorPos.z = c.cameraZ;
        yaxUpdateEditorMask(editorPos.z);
        ASSERT_TRUE(highlightBit(yaxGraySectors, c.greyed));
        ASSERT_FALSE(highlightBit(yaxGraySectors, c.shown));
        for (int s = 0; s < 2; ++s)
            for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
                walls[w].picnum = int16_t(30 + s);

        // Out from the square's lower right corner, clockwise, touching nothing else.
        clicks({{1024, 1024}, {2900, 1500}, {2300, 3100}, {1024, 1024}});
        ASSERT_EQ(numsectors, 3);
        EXPECT_TRUE(
            log.has(LOG_INFO, ("Created new sector 2 based on sector " + std::to_string(c.shown)).c_str()))
            << testing::PrintToString(log.lines());
        EXPECT_EQ(sectors[2].floorz, sectors[c.shown].floorz);
        for (int w = sectors[2].wallptr; w < sectors[2].wallptr + sectors[2].wallnum; ++w)
            EXPECT_EQ(walls[w].picnum, 30 + c.shown) << w;

        // Inside the square, touching no point: a hole in the shown room (an extended sector also gets
        // a new sector filling the hole).
        clicks({{-600, -450}, {500, -700}, {300, 650}, {-400, 420}, {-600, -450}});
        const std::string added = "Added inner loop to sector " + std::to_string(c.shown);
        EXPECT_EQ(std::string(statusLineText).substr(0, added.size()), added) << statusLineText;
        EXPECT_EQ(sectors[c.shown].wallnum, 8);
        EXPECT_EQ(sectors[c.greyed].wallnum, 4);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

TEST_P(DrawSectorAtOffset, ADiagonalPathSplitsTheBox) {
    load(genmap_boxRoom());
    const int below = insertsprite(0, 0), above = insertsprite(0, 0);
    sprites[below].x = -512 + ox();
    sprites[below].y = 512 + oy();
    sprites[above].x = 512 + ox();
    sprites[above].y = -512 + oy();
    const int64_t total = edit2d_twiceArea(0);
    clicks({{-1024, -1024}, {1024, 1024}});
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
    ASSERT_EQ(numsectors, 2);
    EXPECT_EQ(numwalls, 6);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(edit2d_twiceArea(0), total / 2);
    EXPECT_EQ(edit2d_twiceArea(1), total / 2);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_TRUE(editops_spritesOutside().empty());
    EXPECT_EQ(Numsprites, 2);
    EXPECT_LT(sprites[below].statnum, MAXSTATUS);
    EXPECT_LT(sprites[above].statnum, MAXSTATUS);
    EXPECT_NE(sprites[below].sectnum, sprites[above].sectnum);
}

// A split deletes the sector it splits and adds its halves at the end: the highlight must keep naming the
// highlighted sectors, which are cut off from their neighbours until it goes.
TEST_P(DrawSectorAtOffset, ASplitBelowHighlightedSectorsKeepsNamingThem) {
    load(genmap_grid(9, 1024, 3));
    for (int s : {1, 8})
        highlightSetBit(selSectors, s, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    clicks({{0, 0}, {1024, 1024}});
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
    ASSERT_EQ(numsectors, 10);
    std::vector<TestPoint> corners;
    for (int k = 0; k < selSectorCount; ++k)
        corners.push_back({walls[sectors[selSectorList[k]].wallptr].x - ox(),
                           walls[sectors[selSectorList[k]].wallptr].y - oy()});
    EXPECT_EQ(corners, (std::vector<TestPoint>{{1024, 0}, {2048, 2048}}));
    // Re-joined as on leaving the 2D mode: the grid's 12 shared edges and the new diagonal, both sides.
    editor_rejoinDetachedSectors();
    int twoSided = 0;
    for (int w = 0; w < numwalls; ++w)
        twoSided += walls[w].nextwall >= 0;
    EXPECT_EQ(twoSided, 26);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, ASplitFromTheFirstWallKeepsTheFirstWallsThere) {
    load(genmap_boxRoom());
    const int32_t fx = walls[0].x - ox(), fy = walls[0].y - oy();
    const int32_t cx = walls[2].x - ox(), cy = walls[2].y - oy(); // the opposite corner
    clicks({{fx, fy}, {0, 100}, {cx, cy}});
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
    ASSERT_EQ(numsectors, 2);
    // One new sector starts at the old first point, the other ends its first wall there.
    const wall& firstA = walls[sectors[0].wallptr];
    const wall& firstB = walls[sectors[1].wallptr];
    EXPECT_EQ(walls[firstA.point2].x - ox(), fx);
    EXPECT_EQ(walls[firstA.point2].y - oy(), fy);
    EXPECT_EQ(firstB.x - ox(), fx);
    EXPECT_EQ(firstB.y - oy(), fy);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A split from the first wall's other end point touches the first wall too.
TEST_P(DrawSectorAtOffset, ASplitFromTheFirstWallsEndTurnsTheFirstWallsToThePathsStart) {
    load(genmap_boxRoom());
    const int32_t ex = walls[1].x - ox(), ey = walls[1].y - oy(); // the first wall's end
    const int32_t cx = walls[3].x - ox(), cy = walls[3].y - oy(); // the corner opposite it
    clicks({{ex, ey}, {0, 100}, {cx, cy}});
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
    ASSERT_EQ(numsectors, 2);
    // One new sector ends its first wall at the path's first point, the other starts there (a split not
    // touching the first wall leaves the first sector starting there).
    const wall& firstA = walls[sectors[0].wallptr];
    const wall& firstB = walls[sectors[1].wallptr];
    EXPECT_EQ(walls[firstA.point2].x - ox(), ex);
    EXPECT_EQ(walls[firstA.point2].y - oy(), ey);
    EXPECT_EQ(firstB.x - ox(), ex);
    EXPECT_EQ(firstB.y - oy(), ey);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, ASplitAwayFromTheFirstWallLeavesTheCopiesOrder) {
    load(genmap_boxRoom());
    // Wall 2's point is no end point of the first wall (wall 0).
    const int32_t bx = walls[2].x - ox(), by = walls[2].y - oy(), dx = walls[0].x - ox(),
                  dy = walls[0].y - oy();
    clicks({{bx, by}, {dx, dy}});
    ASSERT_EQ(numsectors, 2);
    // The first new sector starts with the drawn wall at the path's first point.
    EXPECT_EQ(walls[sectors[0].wallptr].x - ox(), bx);
    EXPECT_EQ(walls[sectors[0].wallptr].y - oy(), by);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, ASplitPutsTheHoleIntoTheHalfAroundIt) {
    load(genmap_sectorWithHole());
    const int64_t total = edit2d_twiceArea(0);
    clicks({{-2048, -2048}, {0, -1024}, {2048, -2048}});
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
    ASSERT_EQ(numsectors, 2);
    const int64_t triangle = edit2d_polygonTwiceArea({{-2048, -2048}, {2048, -2048}, {0, -1024}});
    const int64_t a = edit2d_twiceArea(0), b = edit2d_twiceArea(1);
    EXPECT_EQ(a + b, total);
    EXPECT_TRUE((a == triangle) != (b == triangle)) << a << " " << b << " " << triangle;
    EXPECT_EQ(numwalls, 8 + 2 * 2);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, APathFromTheOuterLoopToTheHoleJoinsTheLoops) {
    load(genmap_sectorWithHole());
    const int64_t total = edit2d_twiceArea(0);
    clicks({{-2048, -2048}, {-512, -512}});
    EXPECT_TRUE(log.has(LOG_INFO, "Loops joined."));
    EXPECT_EQ(numsectors, 1);
    EXPECT_EQ(numwalls, 10);
    EXPECT_EQ(edit2d_twiceArea(0), total);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A path from the outer loop to one of two holes joins those two loops; the other hole is copied as it
// stands.
TEST_P(DrawSectorAtOffset, AJoinCarriesTheOtherHoleAlong) {
    auto moved = [&](TestLoop loop) {
        for (auto& [x, y] : loop) {
            x += ox();
            y += oy();
        }
        return loop;
    };
    // The holes run the other way round from the outer loop.
    testmap_addSector({moved({{-4096, -4096}, {4096, -4096}, {4096, 4096}, {-4096, 4096}}),
                       moved({{-2048, -512}, {-2048, 512}, {-1024, 512}, {-1024, -512}}),
                       moved({{1024, -512}, {1024, 512}, {2048, 512}, {2048, -512}})});
    const int64_t total = edit2d_twiceArea(0);
    clicks({{-4096, -4096}, {-2048, -512}});
    EXPECT_TRUE(log.has(LOG_INFO, "Loops joined.")) << testing::PrintToString(log.lines());
    EXPECT_EQ(numsectors, 1);
    EXPECT_EQ(numwalls, 12 + 2);
    EXPECT_EQ(edit2d_twiceArea(0), total);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, ASecondPointAlongTheStartsOwnWallStartsNoSplit) {
    // The corner's two neighbours: the end of the wall starting there and the start of the one ending there.
    for (const TestPoint& second : {TestPoint{1024, -1024}, TestPoint{-1024, 1024}}) {
        load(genmap_boxRoom());
        clicks({{-1024, -1024}, second});
        EXPECT_EQ(drawSplitPending, 0) << second.first << "," << second.second;
        EXPECT_EQ(newnumwalls, numwalls + 2);
        editor_resetSectorDrawing();
    }
}

// A segment from another sector's first point whose middle lies in the box: the box has no point there,
// so no split of it is started.
TEST_P(DrawSectorAtOffset, AStartOnTheNextSectorsFirstPointSplitsNothing) {
    load(genmap_boxRoom());
    testmap_addSector({{{2048 + ox(), -512 + oy()},
                        {3072 + ox(), -512 + oy()},
                        {3072 + ox(), 512 + oy()},
                        {2048 + ox(), 512 + oy()}}});
    clicks({{2048, -512}, {-512, -512}});
    EXPECT_EQ(drawSplitPending, 0);
    EXPECT_EQ(newnumwalls, numwalls + 2);
}

TEST_P(DrawSectorAtOffset, AClickOnADrawnPointAddsNothingButStillTriesTheSplit) {
    load(genmap_boxRoom());
    clicks({{-1024, -1024}, {0, 0}});
    EXPECT_EQ(drawSplitPending, 1);
    EXPECT_EQ(newnumwalls, numwalls + 2);
    click(0, 0);
    EXPECT_EQ(newnumwalls, numwalls + 2);
    EXPECT_EQ(numsectors, 1);
    click(1024, 1024);
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(numwalls, 4 + 2 * 2);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_P(DrawSectorAtOffset, WithGridLockAClickSnapsToANearPointOrToTheGrid) {
    load(genmap_boxRoom());
    Command2D c = edit2d_pointer(1030 + ox(), 1019 + oy());
    c.gridLock = true;
    c.gridLevel = 4; // 128-unit grid, snapping within 16
    editor_drawStep(c);
    EXPECT_EQ(walls[numwalls].x, 1024 + ox());
    EXPECT_EQ(walls[numwalls].y, 1024 + oy());
    c.mapX = 3000 + ox();
    c.mapY = 3001 + oy();
    editor_drawStep(c);
    EXPECT_EQ(walls[numwalls + 1].x, int32_t(std::lround((3000 + ox()) / 128.0) * 128));
    EXPECT_EQ(walls[numwalls + 1].y, int32_t(std::lround((3001 + oy()) / 128.0) * 128));
}

TEST_P(DrawSectorAtOffset, WithoutGridLockNothingSnaps) {
    load(genmap_boxRoom());
    Command2D c = edit2d_pointer(1030 + ox(), 1019 + oy());
    c.gridLevel = 4; // a grid, but not locked
    editor_drawStep(c);
    EXPECT_EQ(walls[numwalls].x, 1030 + ox());
    EXPECT_EQ(walls[numwalls].y, 1019 + oy());
}

TEST_P(DrawSectorAtOffset, GridLockWithoutAGridSnapsNothing) {
    load(genmap_boxRoom());
    Command2D c = edit2d_pointer(1030 + ox(), 1019 + oy());
    c.gridLock = true; // grid level 0: no grid
    editor_drawStep(c);
    EXPECT_EQ(walls[numwalls].x, 1030 + ox());
    EXPECT_EQ(walls[numwalls].y, 1019 + oy());
}

TEST_P(DrawSectorAtOffset, OnlyTheMapsWallsAreSnappedToBeforeDrawing) {
    load(genmap_boxRoom());
    walls[numwalls].x = 3005 + ox(); // a stale record behind the map's walls
    walls[numwalls].y = 3005 + oy();
    Command2D c = edit2d_pointer(3001 + ox(), 3001 + oy());
    c.gridLock = true;
    c.gridLevel = 4;
    editor_drawStep(c);
    EXPECT_EQ(walls[numwalls].x, int32_t(std::lround((3001 + ox()) / 128.0) * 128));
}

TEST_P(DrawSectorAtOffset, BackspaceTakesPointsBack) {
    load(genmap_boxRoom());
    clicks({{3072, 3072}, {4096, 3072}, {4096, 4096}});
    EXPECT_EQ(editor_drawBackspace(false), 1);
    EXPECT_EQ(newnumwalls, numwalls + 2);
    EXPECT_EQ(drawBackspaceHeld, 1);
    EXPECT_EQ(editor_drawBackspace(true), 1); // left Ctrl ends the drawing
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(editor_drawBackspace(false), 0);
    clicks({{3072, 3072}});
    editor_drawBackspace(false); // the only point
    EXPECT_EQ(newnumwalls, -1);
}

// Two storeys drawn over each other, their corners off the grid: sector 0's at (1000, 1000), 8 from the
// pointer, sector 1's at (1010, 990), 12 from it. With the 128-unit grid locked a point within 16 is
// taken, the nearest one shown; greyed-out walls are passed over, and with none left the pointer goes to
// the grid.
TEST_F(DrawSectorTest, TheSnapPassesOverGreyedOutPoints) {
    testmap_addSector({{{1000, 1000}, {3000, 1000}, {3000, 3000}, {1000, 3000}}});
    testmap_addSector({{{1010, 990}, {2990, 1200}, {2700, 2800}, {1200, 2900}}}, -24576, -8192);
    struct Case {
        bool grey0, grey1;
        int32_t x, y;
    } cases[] = {
        {false, false, 1000, 1000},
        {true, false, 1010, 990},
        {false, true, 1000, 1000},
        {true, true, 1024, 1024},
    };
    Command2D c = edit2d_pointer(1005, 997);
    c.gridLock = true;
    c.gridLevel = 4;
    for (const Case& k : cases) {
        for (int w = 0; w < numwalls; w++)
            highlightSetBit(yaxGrayWalls, w, w < 4 ? k.grey0 : k.grey1);
        int32_t x = c.mapX, y = c.mapY;
        editor_snapPoint(c, numwalls, &x, &y);
        EXPECT_EQ(x, k.x) << k.grey0 << k.grey1;
        EXPECT_EQ(y, k.y) << k.grey0 << k.grey1;
    }
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
}

TEST_F(DrawSectorTest, ASplitEndingAtExactlyTheWallLimitIsMade) {
    testmap_grid(4094, 1, 256, -524288, 4096); // 16376 walls out of the way
    testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
    for (const auto& [x, y] : TestLoop{{-1024, -1024}, {-512, 0}, {1024, 1024}})
        editor_drawStep(edit2d_pointer(x, y));
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
    EXPECT_EQ(numwalls, MAXWALLS);
    EXPECT_EQ(editops_structureFaults(), "");
}

// The second point of a drawing, on the diagonal of a 2^20 square: (x - x1) * (y2 - y1) is 2^32 there,
// and a 32-bit product would take the point for one on the wall.
TEST_F(DrawSectorTest, APointBesideALongWallIsNotTakenForOneOnIt) {
    testmap_addSector({{{-524288, -524288}, {524288, 524288}, {-524288, 524288}}});
    editor_drawStep(edit2d_pointer(-524288 + 4096, -524288));
    EXPECT_STREQ(statusLineText, "Sector drawing started.");
    // A point exactly on the wall is refused.
    editor_drawStep(edit2d_pointer(0, 0));
    EXPECT_STREQ(statusLineText, "You must insert a point there first.");
}

// A sector lying over a larger one (not a hole of it): a segment from its first point to its opposite
// corner, whose midpoint lies in both, splits the sector that has the start point among its own walls.
TEST_F(DrawSectorTest, ASegmentInOverlappingSectorsSplitsTheOneItStartsOn) {
    testmap_addSector({{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}});
    testmap_addSector({{{1024, 1024}, {2048, 1024}, {2048, 2048}, {1024, 2048}}});
    for (const auto& [x, y] : TestLoop{{1024, 1024}, {2048, 2048}})
        editor_drawStep(edit2d_pointer(x, y));
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
    EXPECT_EQ(numsectors, 3);
    EXPECT_EQ(sectors[0].wallnum, 4); // the large sector is left as it was
    EXPECT_EQ(walls[sectors[0].wallptr + 2].x, 4096);
}

// The path's end must be a point of the sector being split: a path from the large sector's corner to the
// first point of a sector lying over it (the next sector in number) splits nothing and goes on.
TEST_F(DrawSectorTest, APathEndingOnTheNextSectorsFirstPointSplitsNothing) {
    testmap_addSector({{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}});
    testmap_addSector({{{2048, 1024}, {3072, 1024}, {3072, 2048}, {2048, 2048}}});
    for (const auto& [x, y] : TestLoop{{0, 0}, {2048, 1024}})
        editor_drawStep(edit2d_pointer(x, y));
    EXPECT_FALSE(log.has(LOG_INFO, "Sector split."));
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(numwalls, 8);
    EXPECT_EQ(newnumwalls, numwalls + 2);
    EXPECT_EQ(editops_structureFaults(), "");
}

// The middle one of three squares in a row split along a diagonal from each of its corners: the walls of
// both halves and of the neighbours name each other and the right sectors.
TEST_F(DrawSectorTest, SplitsFromEveryCornerBetweenNeighboursKeepTheLinks) {
    const TestPoint corners[] = {{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        mapdata_clear();
        editor_resetSectorDrawing();
        log.clear();
        testmap_grid(3, 1, 1024);
        const TestPoint from = corners[k], to = corners[(k + 2) % 4];
        editor_drawStep(edit2d_pointer(from.first, from.second));
        editor_drawStep(edit2d_pointer(to.first, to.second));
        EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
        EXPECT_EQ(numsectors, 4);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

// Every square of a 3x3 grid split along its diagonal from its first corner. The split sector's old
// walls lose their links before it is deleted; the sector after it in number, whose first wall may be
// shared with a neighbour (square 3's with square 0), keeps every link.
TEST_F(DrawSectorTest, SplittingEachSquareOfAGridLeavesTheOtherSquaresLinked) {
    constexpr int32_t gx = -524288, gy = 520192; // the grid's top left, at the map's lower left corner
    for (int s = 0; s < 9; ++s) {
        SCOPED_TRACE(s);
        mapdata_clear();
        editor_resetSectorDrawing();
        log.clear();
        testmap_grid(3, 3, 1024, gx, gy);
        const int32_t x = gx + (s % 3) * 1024, y = gy + (s / 3) * 1024;
        editor_drawStep(edit2d_pointer(x, y));
        editor_drawStep(edit2d_pointer(x + 1024, y + 1024));
        EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
        EXPECT_EQ(numsectors, 10);
        // The grid's 12 shared edges and the diagonal, each from both sides.
        int twoSided = 0;
        for (int w = 0; w < numwalls; ++w)
            twoSided += walls[w].nextwall >= 0;
        EXPECT_EQ(twoSided, 26);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

// A drawing that so far has only its free end (newnumwalls = numwalls) is a drawing all the same: a step
// adds its point to it and does not start a new one.
TEST_F(DrawSectorTest, ADrawingWithOnlyItsFreeEndTakesThePointWithoutStartingAgain) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    drawStartX = drawStartY = 5000;
    newnumwalls = numwalls;
    statusLineText[0] = 0;
    editor_drawStep(edit2d_pointer(3000, -3000));
    EXPECT_EQ(newnumwalls, numwalls + 1);
    EXPECT_EQ(walls[numwalls].x, 3000);
    EXPECT_EQ(walls[numwalls].y, -3000);
    EXPECT_STREQ(statusLineText, "");
    EXPECT_EQ(drawStartX, 5000);
    EXPECT_EQ(drawStartY, 5000);
}

// Closing an outline writes the new sector's walls and nothing past them: the slot behind them keeps what
// the drawing left there (the free end, at the closing point).
TEST_F(DrawSectorTest, ClosingAnOutlineWritesNoWallPastIt) {
    struct Case {
        const char* name;
        TestLoop points; // the last one closes the outline
    };
    const Case cases[] = {
        {"free-standing", {{3072, 3072}, {4096, 3072}, {4096, 4096}, {3072, 4096}, {3072, 3072}}},
        {"connected", {{1024, -1024}, {1024, 1024}, {2048, 1024}, {2048, -1024}, {1024, -1024}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        editor_resetSectorDrawing();
        ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
        for (size_t k = 0; k + 1 < c.points.size(); ++k)
            editor_drawStep(edit2d_pointer(c.points[k].first, c.points[k].second));
        wall behind = walls[newnumwalls];
        behind.x = c.points.back().first;
        behind.y = c.points.back().second;
        editor_drawStep(edit2d_pointer(c.points.back().first, c.points.back().second));
        ASSERT_EQ(numsectors, 2);
        EXPECT_EQ(memcmp(&walls[numwalls], &behind, sizeof(wall)), 0);
    }
}

// A wall whose point2 is negative (a damaged map) is no line a point could lie inside: a click is not
// refused for it.
TEST_F(DrawSectorTest, AWallWithANegativePoint2HasNoLineToInsertInto) {
    testmap_addSector({{{1000, 1000}, {3000, 1000}, {3000, 3000}, {1000, 3000}}});
    walls[3].point2 = -1;
    for (const int32_t p : {500, -500}) {
        statusLineText[0] = 0;
        editor_resetSectorDrawing();
        editor_drawStep(edit2d_pointer(p, p));
        EXPECT_STREQ(statusLineText, "Sector drawing started.") << p;
    }
}

// A thin triangle whose leftmost corner sits between its other two corners' heights: its orientation
// needs 64-bit products.
TEST_F(DrawSectorTest, AConnectedOutlineAcrossTheMapKeepsItsClockwiseWinding) {
    testmap_addSector({{{-524288, -2048}, {-522240, -2048}, {-522240, 0}, {-524288, 0}}});
    for (const auto& [x, y] : TestLoop{{477184, 451584}, {-524288, 0}, {468992, 444416}, {477184, 451584}})
        editor_drawStep(edit2d_pointer(x, y));
    ASSERT_EQ(numsectors, 2);
    EXPECT_EQ(walls[sectors[1].wallptr].x, 477184);
    EXPECT_EQ(walls[sectors[1].wallptr + 1].x, -524288);
    EXPECT_GT(edit2d_twiceArea(1), 0);
    EXPECT_EQ(editops_structureFaults(), "");
}

// Refusals: each leaves the map as it was and says why.
void at(int32_t x, int32_t y) {
    editor_drawStep(edit2d_pointer(x, y));
}
void loadBox(const std::string& dir) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), dir), 0);
}

struct Refusal {
    const char* name;
    void (*setUp)(const std::string& dir); // map and drawing before the refused step
    void (*step)();                        // the refused step
    const char* status;                    // expected status line, or null
    const char* console;                   // expected console line, or null
    int drawnAfter;                        // newnumwalls after the step minus before; -1000: no drawing left
};

const Refusal refusals[] = {
    {"TiltedSideView", loadBox,
     [] {
         sideView = 1;
         sideViewElevation = 300;
         EXPECT_EQ(editor_drawStep(edit2d_pointer(3000, 3000)), 0);
     },
     nullptr, "Unable to create sectors in angled sideview mode.", 0},
    {"InsideAWall", loadBox, [] { at(0, -1024); }, "You must insert a point there first.", nullptr, 0},
    {"InsideAnUprightWall", loadBox, [] { at(1024, 3); }, "You must insert a point there first.", nullptr, 0},
    {"InsideAWallWhileDrawing",
     [](const std::string& dir) {
         loadBox(dir);
         at(3000, 3000);
     },
     [] { at(-1024, -7); }, "You must insert a point there first.", nullptr, 0},
    {"WallLimitAtStart", [](const std::string&) { numwalls = MAXWALLS - 1; }, [] { at(3000, 3000); },
     "Can't start sector drawing: wall limit reached.", nullptr, 0},
    {"SectorLimitAtStart", [](const std::string&) { numsectors = MAXSECTORS; }, [] { at(3000, 3000); },
     "Can't start sector drawing: sector limit reached.", nullptr, 0},
    {"DrawingAtTheWallLimit",
     [](const std::string& dir) {
         loadBox(dir);
         at(3072, 3072);
         for (int w = numwalls + 1; w < MAXWALLS; ++w) {
             walls[w] = walls[numwalls];
             walls[w].point2 = int16_t(w + 1);
         }
         newnumwalls = MAXWALLS;
     },
     [] { at(5000, 5000); }, "Inserting another point would exceed wall limit.", nullptr, 0},
    {"OverARedLine",
     [](const std::string& dir) {
         ASSERT_GE(testmap_load(genmap_twoRooms(), dir), 0);
         at(0, -1024);
     },
     [] { at(0, 1024); }, "You can't draw new lines over red lines.", nullptr, 0},
    {"SplitPastTheWallLimit",
     [](const std::string&) {
         testmap_grid(4094, 1, 256, -524288, 4096); // 16376 walls out of the way
         testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}});
         at(-1024, -1024);
         at(-512, 0);
         at(0, 500);
     },
     [] { at(1024, 1024); }, "Splitting sector would exceed wall limit.", nullptr, 0},
    {"SplitOfASlopedExtendedSector",
     [](const std::string& dir) {
         ASSERT_GE(testmap_load(genmap_stackedRooms(), dir), 0);
         sectorSetSlope(0, 0, 512); // the lower room's ceiling, which is in the bunch
         at(-1024, -1024);
     },
     [] { at(1024, 1024); }, "Sloped extended sectors cannot be split.", nullptr, 0},
    // The upper room's floor is in the bunch; the lower room is greyed out from the upper room's height.
    {"SplitOfASlopedFloorExtendedSector",
     [](const std::string& dir) {
         ASSERT_GE(testmap_load(genmap_stackedRooms(), dir), 0);
         editorPos.z = -20000;
         yaxUpdateEditorMask(editorPos.z);
         ASSERT_TRUE(highlightBit(yaxGraySectors, 0));
         ASSERT_EQ(yaxGetBunch(1, 1), 0);
         sectorSetSlope(1, 1, 512);
         at(-1024, -1024);
     },
     [] { at(1024, 1024); }, "Sloped extended sectors cannot be split.", nullptr, 0},
    {"NoRoomBehindTheWallsForTheCopies",
     [](const std::string&) {
         testmap_grid(3750, 1, 256, -500000, 8192); // 15000 walls
         TestLoop comb = {{0, 4096}, {0, 0}};
         for (int i = 1; i <= 996; ++i)
             comb.push_back({i * 4, 0});
         comb.push_back({4096, 0});
         comb.push_back({4096, 4096});
         testmap_addSector({comb});
         at(0, 4096);
     },
     [] { at(4096, 0); }, nullptr, "Splitting sectors failed: not enough space beyond wall[]", -1000},
    // The copy of the loop up to the split's start fills the last slot beyond wall[]: the drawn wall
    // finds no slot left. 3724 squares and a triangle (14899 walls), then a comb of 999 walls whose
    // split copies 997 of them behind the one drawn wall: 15899 + 997 = WALL_SLOTS.
    {"NoRoomBehindTheWallsForTheDrawnWall",
     [](const std::string&) {
         testmap_grid(3724, 1, 256, -524288, 8192);
         testmap_addSector({{{-500000, -500000}, {-499000, -500000}, {-500000, -499000}}});
         TestLoop comb = {{0, 4096}, {0, 0}};
         for (int i = 1; i <= 995; ++i)
             comb.push_back({i * 4, 0});
         comb.push_back({4096, 0});
         comb.push_back({4096, 4096});
         testmap_addSector({comb});
         ASSERT_EQ(numwalls + 1 + 997, WALL_SLOTS);
         at(4096, 0);
     },
     [] { at(0, 4096); }, nullptr, "Splitting sectors failed: not enough space beyond wall[]", -1000},
    {"SectorLimitWhenClosing",
     [](const std::string& dir) {
         loadBox(dir);
         for (const auto& [x, y] : TestLoop{{3072, 3072}, {4096, 3072}, {4096, 4096}, {3072, 4096}})
             at(x, y);
         numsectors = MAXSECTORS;
     },
     [] { at(3072, 3072); }, "Sector limit reached: the outline can't become a sector.", nullptr, 0},
    {"SectorLimitWhenSplitting",
     [](const std::string& dir) {
         loadBox(dir);
         at(-1024, -1024);
         numsectors = MAXSECTORS;
     },
     [] { at(1024, 1024); }, "Sector limit reached: the outline can't become a sector.", nullptr, 1},
};

class DrawRefusal : public DrawSectorTest, public ::testing::WithParamInterface<Refusal> {};

INSTANTIATE_TEST_SUITE_P(Table, DrawRefusal, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_P(DrawRefusal, SaysWhyAndChangesNothing) {
    const Refusal& row = GetParam();
    row.setUp(tempDir());
    if (HasFatalFailure()) return;
    const int drawnBefore = newnumwalls;
    const int16_t sectorCount = numsectors;
    const MapSnapshot before = MapSnapshot::take();
    statusLineText[0] = 0;
    log.clear();
    row.step();
    EXPECT_EQ(numsectors, sectorCount);
    EXPECT_TRUE(MapSnapshot::take() == before);
    if (row.status) {
        EXPECT_STREQ(statusLineText, row.status);
    }
    if (row.console) {
        EXPECT_TRUE(log.has(LOG_INFO, row.console)) << testing::PrintToString(log.lines());
    }
    if (row.drawnAfter == -1000)
        EXPECT_EQ(newnumwalls, -1);
    else if (drawnBefore >= 0) {
        EXPECT_EQ(newnumwalls, drawnBefore + row.drawnAfter);
    }
    // A drawing left open keeps its rubber band: the last drawn wall runs on to the free end, not back
    // to the first point.
    if (newnumwalls > numwalls) {
        EXPECT_EQ(walls[newnumwalls - 1].point2, newnumwalls);
    }
}

// A wall whose partner the room-over-room display greys out is no red line for the drawing.
TEST_F(DrawSectorTest, AWallWhosePartnerIsGreyedOutMayBeDrawnAlong) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    for (int w = sectors[1].wallptr; w < sectors[1].wallptr + sectors[1].wallnum; ++w)
        highlightSetBit(yaxGrayWalls, w, true);
    highlightSetBit(yaxGraySectors, 1, true);
    statusLineText[0] = 0;
    at(0, -1024);
    at(0, 1024);
    EXPECT_STRNE(statusLineText, "You can't draw new lines over red lines.");
    EXPECT_EQ(newnumwalls, numwalls + 2);
}

TEST_F(DrawSectorTest, PartnerLinksFollowACopiedWall) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    // Wall 0 (lower room) is linked up to wall 4 (upper room), which links back down to it.
    ASSERT_EQ(yaxGetNextWall(0, 0), 4);
    ASSERT_EQ(yaxGetNextWall(4, 1), 0);
    walls[9] = walls[0]; // a copy behind the map's walls
    editor_setYaxPartnerLinks(9, 9);
    EXPECT_EQ(walls[4].extra, 9);
    EXPECT_TRUE(walls[4].cstat & 0x800);
    ASSERT_EQ(yaxGetNextWall(5, 1), 1);
    editor_setYaxPartnerLinks(5, -1); // wall 5 links down to wall 1: wall 1's ceiling side is cleared
    EXPECT_EQ(yaxGetNextWall(1, 0), -1);
    EXPECT_EQ(walls[1].lotag, 0);
    EXPECT_FALSE(walls[1].cstat & 0x400);
}

TEST_F(DrawSectorTest, PartnerLinksLeavePlainFlagsAlone) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}}});
    walls[0].cstat = 0x400;
    walls[0].lotag = 1;
    walls[1].cstat = 0;
    editor_setYaxPartnerLinks(0, 2);
    EXPECT_EQ(walls[1].cstat, 0);
    EXPECT_EQ(walls[1].extra, -1);
}

// The sector limit refuses only an outline that would pass it: the last free sector can still be drawn.
TEST_F(DrawSectorTest, AnOutlineMayTakeTheLastFreeSector) {
    testmap_grid(MAXSECTORS - 1, 1, 256, -524288, 4096);
    ASSERT_EQ(numsectors, MAXSECTORS - 1);
    for (const auto& [x, y] : TestLoop{{0, -4096}, {1024, -4096}, {1024, -3072}, {0, -4096}})
        editor_drawStep(edit2d_pointer(x, y));
    EXPECT_STREQ(statusLineText, "Created new sector 4095");
    EXPECT_EQ(numsectors, MAXSECTORS);
    EXPECT_EQ(newnumwalls, -1);
}

// Only an extended side refuses a sloped sector's split: a plain sector sloped above and below splits.
TEST_F(DrawSectorTest, ASlopedSectorThatIsNotExtendedSplits) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    sectorSetSlope(0, 0, 512);
    sectorSetSlope(0, 1, -512);
    ASSERT_TRUE(sectors[0].ceilingstat & 2);
    ASSERT_TRUE(sectors[0].floorstat & 2);
    for (const auto& [x, y] : TestLoop{{-1024, -1024}, {1024, 1024}})
        editor_drawStep(edit2d_pointer(x, y));
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split.")) << testing::PrintToString(log.lines());
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(DrawSectorTest, SplittingAStackedSectorKeepsTheLinksAboveMutual) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    for (const auto& [x, y] : TestLoop{{-1024, -1024}, {1024, 1024}})
        editor_drawStep(edit2d_pointer(x, y));
    EXPECT_TRUE(log.has(LOG_INFO, "Sector split."));
    ASSERT_EQ(numsectors, 3);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
    // The path starts on the first wall, but an extended sector's halves keep the copies' order: the first
    // half starts with the drawn wall at the path's first point.
    const wall& first = walls[sectors[1].wallptr];
    EXPECT_EQ(first.x, -1024);
    EXPECT_EQ(first.y, -1024);
    EXPECT_EQ(walls[first.point2].x, 1024);
    EXPECT_EQ(walls[first.point2].y, 1024);
    for (int w = 0; w < numwalls; ++w)
        for (int cf = 0; cf < 2; ++cf) {
            const int next = yaxGetNextWall(w, cf);
            if (next >= 0) {
                EXPECT_EQ(yaxGetNextWall(next, 1 - cf), w) << w << " side " << cf;
            }
        }
}

// The walls of a connected outline take the template's cstat without the blocking, one-sided, masked
// and hitscan bits (0x71), and without the room-over-room link bits.
TEST_P(DrawSectorAtOffset, ConnectedWallsDropTheBlockingMaskingAndHitscanBits) {
    load(genmap_boxRoom());
    for (int w = 0; w < numwalls; ++w)
        walls[w].cstat = 0x17F;
    clicks({{1024, -1024}, {1024, 1024}, {2048, 1024}, {2048, -1024}, {1024, -1024}});
    ASSERT_EQ(numsectors, 2);
    for (int w = sectors[1].wallptr; w < sectors[1].wallptr + sectors[1].wallnum; ++w)
        EXPECT_EQ(walls[w].cstat, 0x10E) << w;
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; ++w)
        EXPECT_EQ(walls[w].cstat, 0x17F) << w;
    EXPECT_EQ(editops_structureFaults(), "");
}

} // namespace

namespace {

// The reach of the snap to a point is strict: a point at 31 units (|dx| + |dy|, grid level 3) takes the
// point, one at 32 goes to the grid. The point lies off the grid, so the two ends differ.
TEST_P(DrawSectorAtOffset, APointAtExactlyTheSnapReachGoesToTheGrid) {
    load(genmap_boxRoom());
    const int corner = wallAt(1024, 1024);
    ASSERT_GE(corner, 0);
    walls[corner].x = 1000 + ox();
    walls[corner].y = 1090 + oy();
    struct Case {
        int32_t dx, dy, x, y;
    } cases[] = {{20, 11, 1000, 1090}, {20, 12, 1024, 1024}, {-11, -20, 1000, 1090}, {-12, -20, 1024, 1024}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dx * 100 + k.dy);
        newnumwalls = -1;
        Command2D c = edit2d_pointer(1000 + k.dx + ox(), 1090 + k.dy + oy());
        c.gridLock = true;
        c.gridLevel = 3; // 256-unit grid, snapping within 32
        editor_drawStep(c);
        ASSERT_EQ(newnumwalls, numwalls + 1);
        EXPECT_EQ(walls[numwalls].x, k.x + ox());
        EXPECT_EQ(walls[numwalls].y, k.y + oy());
    }
}

} // namespace
