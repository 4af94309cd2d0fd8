#include "editor/mapops/joinsectors.h"

#include "editor/services/editstate.h"
#include "editor/input/loop2d.h"
#include "editor/services/messages.h"
#include "editor/mapops/sectorops.h"
#include "editor/mapops/wallblocks.h"
#include "engine/core/log.h"
#include "engine/map/connectivity.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class JoinSectorsTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
        loop2dCall.joinPendingSector = -1;
        newnumwalls = -1;
    }
    LogCapture log;
};

void emptyMap() {
    mapdata_clear();
    spriteListsReset();
    yaxRecompute(1);
}

TestLoop joinSquare(int32_t x, int32_t y, int32_t size) {
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

// A rectangle whose top and bottom edges are cut into `cuts` walls each (collinear points), clockwise.
TestLoop cutRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int cuts) {
    TestLoop loop;
    for (int i = 0; i < cuts; ++i)
        loop.push_back({x + int32_t(int64_t(width) * i / cuts), y});
    loop.push_back({x + width, y});
    for (int i = cuts; i > 0; --i)
        loop.push_back({x + int32_t(int64_t(width) * i / cuts), y + height});
    loop.push_back({x, y + height});
    return loop;
}

// The walls of the map as (start, end) point pairs, sorted: what a join must keep of the walls that do
// not lie between the two sectors.
std::vector<std::pair<TestPoint, TestPoint>> segments(int s) {
    std::vector<std::pair<TestPoint, TestPoint>> list;
    const WallRange r = sectorWalls(s);
    for (int w = r.first; w < r.end; ++w)
        list.push_back({{walls[w].x, walls[w].y}, {walls[walls[w].point2].x, walls[walls[w].point2].y}});
    std::sort(list.begin(), list.end());
    return list;
}

int sectorAt(int32_t x, int32_t y) {
    for (int s = 0; s < numsectors; ++s)
        if (sectorContainsPoint(x, y, s) == 1) return s;
    return -1;
}

// Two J presses at the two points.
JoinResult joinAt(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const JoinResult first = editor_joinSectorsKey(edit2d_pointer(x0, y0), nullptr);
    if (first != JOIN_MARKED) return first;
    return editor_joinSectorsKey(edit2d_pointer(x1, y1), nullptr);
}

TEST_F(JoinSectorsTest, RefusalsLeaveTheMapAndClearTheMarks) {
    struct Case {
        const char* name;
        int32_t x1, y1;     // the second J (the first is always in sector 0's middle)
        bool drawing;       // a drawing in progress at the second J
        const char* status; // the status line afterwards
        const char* logged; // an editor_message line, or null
        int16_t markAfter;
    };
    const Case cases[] = {
        {"J J on one sector", 512, 512, false, "No sectors joined.", nullptr, -1},
        {"second J on no sector", -5000, -5000, false, "No sectors joined.", nullptr, -1},
        {"not adjacent", 5120 + 512, 512, false, "Join sector - press J again on sector to join with.",
         "Joining non-adjacent disabled in non-expert mode", -1},
        {"drawing in progress", 1024 + 512, 512, true, "Can't join sectors while editing.", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyMap();
        testmap_addSector({joinSquare(0, 0, 1024)});
        testmap_addSector({joinSquare(1024, 0, 1024)});
        testmap_addSector({joinSquare(5120, 0, 1024)});
        testmap_linkWalls();
        log.clear();
        loop2dCall.joinPendingSector = -1;
        newnumwalls = -1;
        ASSERT_EQ(editor_joinSectorsKey(edit2d_pointer(512, 512), nullptr), JOIN_MARKED);
        EXPECT_EQ(loop2dCall.joinPendingSector, 0);
        const MapSnapshot before = MapSnapshot::take();
        if (c.drawing) newnumwalls = numwalls;
        const JoinResult r = editor_joinSectorsKey(edit2d_pointer(c.x1, c.y1), nullptr);
        EXPECT_EQ(r, c.drawing ? JOIN_EDITING : JOIN_REFUSED);
        EXPECT_STREQ(statusLineText, c.status);
        if (c.logged) {
            EXPECT_TRUE(log.logged(c.logged)) << testing::PrintToString(log.lines());
        }
        EXPECT_FALSE(log.contains("extended sectors")) << "no sector here has a bunch";
        EXPECT_EQ(loop2dCall.joinPendingSector, c.markAfter);
        EXPECT_TRUE(MapSnapshot::take() == before);
        newnumwalls = -1;
    }
}

TEST_F(JoinSectorsTest, NonAdjacentExtendedSectorsGetBothMessages) {
    // Each of the four sides in bunch 0 (its partner side in sector 2, far away).
    for (int side = 0; side < 4; ++side) {
        SCOPED_TRACE(side);
        emptyMap();
        log.clear();
        testmap_addSector({joinSquare(0, 0, 1024)});
        testmap_addSector({joinSquare(5120, 0, 1024)});
        testmap_addSector({joinSquare(0, 9000, 1024)});
        const int s = side / 2, cf = side % 2;
        yaxSetBunch(s, cf, 0);
        yaxSetBunch(2, 1 - cf, 0);
        yaxRecompute(0);
        ASSERT_EQ(yaxGetBunch(s, cf), 0);
        EXPECT_EQ(joinAt(512, 512, 5120 + 512, 512), JOIN_REFUSED);
        const std::vector<std::string> lines = log.lines();
        const auto a =
            std::find(lines.begin(), lines.end(), "Joining non-adjacent extended sectors not allowed!");
        const auto b =
            std::find(lines.begin(), lines.end(), "Joining non-adjacent disabled in non-expert mode");
        ASSERT_NE(a, lines.end());
        ASSERT_NE(b, lines.end());
        EXPECT_LT(a, b);
    }
}

TEST_F(JoinSectorsTest, DeletingASectorDropsThePendingMark) {
    testmap_addSector({joinSquare(0, 0, 1024)});
    testmap_addSector({joinSquare(1024, 0, 1024)});
    testmap_addSector({joinSquare(2048, 0, 1024)});
    testmap_linkWalls();
    ASSERT_EQ(editor_joinSectorsKey(edit2d_pointer(2048 + 512, 512), nullptr), JOIN_MARKED);
    ASSERT_EQ(loop2dCall.joinPendingSector, 2);
    editor_deleteSector(0);
    // Sector 2 is now sector 1 and there is no sector 2: the mark must not name either.
    EXPECT_EQ(loop2dCall.joinPendingSector, -1);
    const MapSnapshot before = MapSnapshot::take();
    // The next J marks again instead of joining.
    EXPECT_EQ(editor_joinSectorsKey(edit2d_pointer(1024 + 512, 512), nullptr), JOIN_MARKED);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(JoinSectorsTest, SeveralSectorsUnderThePointerAreOfferedInOrder) {
    // Two overlapping sectors: the pointer lies in both.
    testmap_addSector({joinSquare(0, 0, 4096)});
    testmap_addSector({joinSquare(1024, 1024, 1024)});
    static std::vector<std::pair<int, std::string>> asked;
    asked.clear();
    auto refuseFirst = [](int s, const char* q) {
        asked.push_back({s, q});
        return s == 1;
    };
    EXPECT_EQ(editor_joinSectorsKey(edit2d_pointer(1536, 1536), refuseFirst), JOIN_MARKED);
    EXPECT_EQ(loop2dCall.joinPendingSector, 1);
    EXPECT_EQ(asked,
              (std::vector<std::pair<int, std::string>>{{0, "Use this as first joining sector? (Y/N)"},
                                                        {1, "Use this as first joining sector? (Y/N)"}}));
    asked.clear();
    auto refuseAll = [](int s, const char* q) {
        asked.push_back({s, q});
        return false;
    };
    const MapSnapshot before = MapSnapshot::take();
    // Nothing accepted as the second sector: "No sectors joined." before any other test.
    EXPECT_EQ(editor_joinSectorsKey(edit2d_pointer(1536, 1536), refuseAll), JOIN_REFUSED);
    EXPECT_EQ(asked,
              (std::vector<std::pair<int, std::string>>{{0, "Use this as second joining sector? (Y/N)"},
                                                        {1, "Use this as second joining sector? (Y/N)"}}));
    EXPECT_STREQ(statusLineText, "No sectors joined.");
    EXPECT_EQ(log.count("non-adjacent"), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// Of two overlapping sectors under the pointer, one greyed out by the room-over-room display is no
// candidate: the other is taken without a question, each way round.
TEST_F(JoinSectorsTest, AGreyedOutSectorUnderThePointerIsNoCandidate) {
    testmap_addSector({joinSquare(0, 0, 4096)});
    testmap_addSector({joinSquare(1024, 1024, 1024)});
    static std::vector<int> asked;
    auto record = [](int s, const char*) {
        asked.push_back(s);
        return true;
    };
    for (const int grey : {0, 1}) {
        SCOPED_TRACE(grey);
        asked.clear();
        loop2dCall.joinPendingSector = -1;
        highlightSetBit(yaxGraySectors, grey, true);
        EXPECT_EQ(editor_joinSectorsKey(edit2d_pointer(1536, 1700), record), JOIN_MARKED);
        EXPECT_EQ(loop2dCall.joinPendingSector, 1 - grey);
        EXPECT_TRUE(asked.empty()) << testing::PrintToString(asked);
        highlightSetBit(yaxGraySectors, grey, false);
    }
    loop2dCall.joinPendingSector = -1;
}

// A sector number outside the map on either side, or the same sector twice, joins nothing.
TEST_F(JoinSectorsTest, SectorsOutsideTheMapJoinNothing) {
    testmap_addSector({joinSquare(0, 0, 1024)}, -4096, 1000);
    testmap_addSector({joinSquare(1024, 0, 1024)}, -4096, 1000);
    const MapSnapshot before = MapSnapshot::take();
    const int pairs[][2] = {{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {1, 1}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << p[0] << " " << p[1]);
        statusLineText[0] = 0;
        EXPECT_EQ(editor_joinSectors(p[0], p[1]), 0);
        EXPECT_STREQ(statusLineText, "No sectors joined.");
        EXPECT_TRUE(MapSnapshot::take() == before);
    }
}

TEST_F(JoinSectorsTest, TwoSectorsSharingOneWall) {
    testmap_addSector({joinSquare(0, 0, 1024)}, -4096, 1000);
    testmap_addSector({{{1024, 0}, {3072, 0}, {3072, 1024}, {2048, 2048}, {1024, 1024}}}, -8192, 2000);
    testmap_addSector({joinSquare(-1024, 0, 1024)});
    testmap_linkWalls();
    sectors[1].hitag = 77;
    const int a = edit2dtest_sprite(0, 100, 100);
    const int b = edit2dtest_sprite(1, 2000, 500);
    const int c = edit2dtest_sprite(1, 2000, 1200);
    const int64_t area = edit2dtest_sectorArea2(0) + edit2dtest_sectorArea2(1);
    const int wallsBefore = sectors[0].wallnum + sectors[1].wallnum;
    auto expected = segments(0);
    for (const auto& s : segments(1))
        expected.push_back(s);
    expected.erase(
        std::remove_if(expected.begin(), expected.end(),
                       [](const auto& s) { return s.first.first == 1024 && s.second.first == 1024; }),
        expected.end());
    std::sort(expected.begin(), expected.end());

    // The second sector is chosen first: the joined sector takes its attributes.
    EXPECT_EQ(joinAt(2000, 500, 512, 512), JOIN_JOINED);
    EXPECT_STREQ(statusLineText, "Sectors joined.");
    EXPECT_EQ(loop2dCall.joinPendingSector, -1);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(mapChanged, 1);
    ASSERT_EQ(numsectors, 2);
    const int j = sectorAt(1500, 500);
    ASSERT_GE(j, 0);
    EXPECT_EQ(edit2dtest_sectorArea2(j), area);
    EXPECT_EQ(sectors[j].wallnum, wallsBefore - 2);
    EXPECT_EQ(segments(j), expected);
    EXPECT_EQ(sectors[j].hitag, 77);
    EXPECT_EQ(sectors[j].ceilingz, -8192);
    for (int i : {a, b, c})
        EXPECT_EQ(sprites[i].sectnum, j) << i;
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(edit2dtest_windingFaults(), "");
    // The neighbour on the left now faces the joined sector, and the joined sector's wall faces it.
    const int left = sectorAt(-512, 512);
    const int leftWall = sectors[left].wallptr + 1; // (0, 0) -> (0, 1024)
    EXPECT_EQ(walls[leftWall].nextsector, j);
    EXPECT_EQ(sectorofwall(walls[leftWall].nextwall), j);
    EXPECT_EQ(walls[walls[leftWall].nextwall].nextsector, left);
    EXPECT_EQ(sectorsConnectedCached(j, sectorAt(-512, 512)), 1);
}

TEST_F(JoinSectorsTest, AnIslandBetweenTwoSectorsBecomesAnInnerLoop) {
    testmap_addSector({{{0, 0},
                        {1536, 0},
                        {1536, 1024},
                        {1024, 1024},
                        {1024, 2048},
                        {1536, 2048},
                        {1536, 3072},
                        {0, 3072}}});
    testmap_addSector({{{1536, 0},
                        {3072, 0},
                        {3072, 3072},
                        {1536, 3072},
                        {1536, 2048},
                        {2048, 2048},
                        {2048, 1024},
                        {1536, 1024}}});
    testmap_linkWalls();
    EXPECT_EQ(joinAt(512, 512, 2800, 512), JOIN_JOINED);
    ASSERT_EQ(numsectors, 1);
    EXPECT_EQ(numwalls, 12);
    const auto loops = edit2dtest_loops(0);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].second - loops[0].first + 1, 6);
    EXPECT_EQ(edit2dtest_loopArea2(loops[0].first, loops[0].second), 2 * int64_t(3072) * 3072);
    EXPECT_EQ(edit2dtest_loopArea2(loops[1].first, loops[1].second), -2 * int64_t(1024) * 1024);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(JoinSectorsTest, HolesStayHolesWithTheirNeighboursRelinked) {
    // Sector 0 has a hole filled by sector 2; sector 1 lies to the right, and sector 1 has a plain hole.
    testmap_addSector({joinSquare(0, 0, 4096), {{1024, 1024}, {1024, 2048}, {2048, 2048}, {2048, 1024}}});
    testmap_addSector({joinSquare(4096, 0, 4096), {{5120, 1024}, {5120, 2048}, {6144, 2048}, {6144, 1024}}});
    testmap_addSector({joinSquare(1024, 1024, 1024)});
    testmap_linkWalls();
    const int64_t area = edit2dtest_sectorArea2(0) + edit2dtest_sectorArea2(1);
    EXPECT_EQ(joinAt(512, 512, 7000, 512), JOIN_JOINED);
    ASSERT_EQ(numsectors, 2);
    EXPECT_EQ(editops_structureFaults(), "");
    const int inner = sectorAt(1536, 1536), joined = sectorAt(512, 512);
    ASSERT_NE(inner, joined);
    EXPECT_EQ(sectorAt(7000, 512), joined);
    EXPECT_EQ(edit2dtest_sectorArea2(joined), area);
    EXPECT_EQ(edit2dtest_loops(joined).size(), 3u);
    const WallRange r = sectorWalls(inner);
    for (int w = r.first; w < r.end; ++w) {
        EXPECT_EQ(walls[w].nextsector, joined) << w;
        EXPECT_EQ(sectorofwall(walls[w].nextwall), joined) << w;
    }
}

// Sectors 0 and 1 side by side with their ceilings in one bunch; sector 2 above them (its floor in the
// bunch) with walls linked to walls of 0 and 1. Returns the wall of sector 2 linked to sector 1's wall
// from (2048, 0).
int buildLinkedPair(int cuts) {
    testmap_addSector({cutRectangle(0, 0, 1024, 1024, cuts)});
    testmap_addSector({cutRectangle(1024, 0, 1024, 1024, cuts)});
    testmap_linkWalls();
    testmap_addSector({joinSquare(0, 10000, 2048)});
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(1, 0, 0);
    yaxSetBunch(2, 1, 0);
    const int above0 = sectors[2].wallptr, above1 = sectors[2].wallptr + 2;
    const int w0 = edit2d_wallAt(0, 0), w1 = edit2d_wallAt(2048, 1024);
    yaxSetNextWall(w0, 0, above0);
    yaxSetNextWall(above0, 1, w0);
    yaxSetNextWall(w1, 0, above1);
    yaxSetNextWall(above1, 1, w1);
    yaxRecompute(0);
    return above1;
}

TEST_F(JoinSectorsTest, LinksAboveAndBelowMoveToTheCopies) {
    const int above1 = buildLinkedPair(1);
    const int above0 = above1 - 2;
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_JOINED);
    ASSERT_EQ(numsectors, 2);
    const int joined = sectorAt(1024, 512);
    const int upper = 1 - joined;
    const int a0 = sectors[upper].wallptr, a1 = a0 + 2;
    (void)above0;
    (void)above1;
    const int l0 = yaxGetNextWall(a0, 1), l1 = yaxGetNextWall(a1, 1);
    ASSERT_GE(l0, 0);
    ASSERT_GE(l1, 0);
    EXPECT_EQ(sectorofwall(l0), joined);
    EXPECT_EQ(sectorofwall(l1), joined);
    EXPECT_EQ(walls[l0].x, 0);
    EXPECT_EQ(walls[l0].y, 0);
    EXPECT_EQ(walls[l1].x, 2048);
    EXPECT_EQ(walls[l1].y, 1024);
    EXPECT_EQ(yaxGetNextWall(l0, 0), a0);
    EXPECT_EQ(yaxGetNextWall(l1, 0), a1);
    EXPECT_EQ(yaxGetBunch(joined, 0), yaxGetBunch(upper, 1));
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(JoinSectorsTest, AJoinPastTheWallSlotsChangesNothing) {
    // Walls enough that the copies of both sectors run past the last slot.
    buildLinkedPair(1000);
    testmap_addSector({cutRectangle(100000, 0, 60000, 1000, 5000)});
    ASSERT_GT(numwalls + sectors[0].wallnum + sectors[1].wallnum - 2, JOIN_LAST_WALL_SLOT + 1);
    ASSERT_LE(numwalls, MAXWALLS);
    computeSectorConnectivity();
    const uint64_t key = sectorConnectivityKey;
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_REFUSED);
    EXPECT_TRUE(log.logged("Joining sectors failed: not enough space beyond wall[]"));
    EXPECT_STREQ(statusLineText, "Join sector - press J again on sector to join with.");
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(loop2dCall.joinPendingSector, -1);
    EXPECT_EQ(newnumwalls, -1);
    computeSectorConnectivity();
    EXPECT_EQ(sectorConnectivityKey, key);
}

TEST_F(JoinSectorsTest, AJoinWhoseLastCopyTakesTheLastSlotSucceeds) {
    // Sectors 0 and 1 have 2002 walls each, one of them shared: 4002 copies. With the filler's 8886
    // walls the map holds 12894 walls, and the last copy lands in slot 16895.
    buildLinkedPair(1000);
    testmap_addSector({cutRectangle(100000, 0, 60000, 1000, 4442)});
    const int copies = sectors[0].wallnum + sectors[1].wallnum - 2;
    ASSERT_EQ(numwalls + copies - 1, JOIN_LAST_WALL_SLOT);
    const int wallsBefore = numwalls;
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_JOINED);
    EXPECT_EQ(numwalls, wallsBefore - 2);
    EXPECT_EQ(numsectors, 3);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(JoinSectorsTest, ALoopThatNeverReturnsChangesNothing) {
    const int above1 = buildLinkedPair(1);
    (void)above1;
    // Sector 1's last wall leads back into the middle of its loop instead of to its first wall.
    const int last = sectors[1].wallptr + sectors[1].wallnum - 1;
    walls[last].point2 = int16_t(sectors[1].wallptr + 1);
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_REFUSED);
    EXPECT_TRUE(log.logged("internal error while joining sectors: infloop!"));
    EXPECT_STREQ(statusLineText, "Join sector - press J again on sector to join with.");
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(newnumwalls, -1);
}

// Sectors 0 and 1 side by side, floors in bunches 0 and 1; below them sectors 2 and 3 (ceilings in
// bunches 0 and 1) side by side, their shared walls linked to the upper shared walls.
struct FloorPair {
    int w0, w1, l0, l1;
};
// eastWallFirst: the first sector's loop starts with its wall facing the second, wall 0 of the map.
FloorPair buildFloorPair(bool eastWallFirst = false) {
    if (eastWallFirst)
        testmap_addSector({{{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}});
    else
        testmap_addSector({joinSquare(0, 0, 1024)});
    testmap_addSector({joinSquare(1024, 0, 1024)});
    testmap_addSector({joinSquare(20000, 0, 1024)});
    testmap_addSector({joinSquare(21024, 0, 1024)});
    testmap_linkWalls();
    yaxSetBunch(0, 1, 0);
    yaxSetBunch(2, 0, 0);
    yaxSetBunch(1, 1, 1);
    yaxSetBunch(3, 0, 1);
    FloorPair p;
    p.w1 = sectors[1].wallptr + 3; // (1024, 1024) -> (1024, 0)
    p.w0 = walls[p.w1].nextwall;
    p.l1 = sectors[3].wallptr + 3;
    p.l0 = walls[p.l1].nextwall;
    yaxSetNextWall(p.w0, 1, p.l0);
    yaxSetNextWall(p.l0, 0, p.w0);
    yaxSetNextWall(p.w1, 1, p.l1);
    yaxSetNextWall(p.l1, 0, p.w1);
    yaxRecompute(0);
    return p;
}

// A wall between two floors of the merged bunch loses its link to the level below on both ends, also
// when the wall below is white and so is not visited from the lower level's side.
TEST_F(JoinSectorsTest, FloorBunchMergeDropsTheLinkFromAWhiteWallBelow) {
    const FloorPair p = buildFloorPair();
    testmap_addSector({joinSquare(0, -1024, 1024)}); // sector 4, north of the first sector, floor in bunch 0
    testmap_linkWalls();
    yaxSetBunch(4, 1, 0);
    const int north = sectors[0].wallptr; // (0, 0) -> (1024, 0), facing sector 4
    const int below = sectors[2].wallptr; // (20000, 0) -> (21024, 0), white
    ASSERT_EQ(walls[north].nextsector, 4);
    ASSERT_EQ(walls[below].nextwall, -1);
    yaxSetNextWall(north, 1, below);
    yaxSetNextWall(below, 0, north);
    yaxRecompute(0);
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_FLOORS_MERGED);
    EXPECT_EQ(yaxGetNextWall(north, 1), -1);
    EXPECT_EQ(yaxGetNextWall(below, 0), -1);
    EXPECT_EQ(walls[below].cstat & 0x400, 0);
    EXPECT_EQ(walls[below].lotag, 0);
    for (int w : {p.w0, p.w1})
        EXPECT_EQ(yaxGetNextWall(w, 1), -1) << w;
    for (int w : {p.l0, p.l1})
        EXPECT_EQ(yaxGetNextWall(w, 0), -1) << w;
}

TEST_F(JoinSectorsTest, FloorBunchMergeRefusals) {
    struct Case {
        const char* name;
        void (*spoil)(const FloorPair&);
        const char* message;
    };
    const Case cases[] = {
        {"a floor not extended", [](const FloorPair&) { yaxSetBunch(1, 1, -1), yaxRecompute(0); },
         "Can't make floor bunchnums equal: both floors must be extended"},
        {"a sloped floor", [](const FloorPair&) { sectors[1].floorstat |= 2; },
         "Can't make floor bunchnums equal: both floors must be non-sloped"},
        {"heights one unit apart", [](const FloorPair&) { sectors[1].floorz += 1; },
         "Can't make floor bunchnums equal: both floors must have equal height"},
        {"no wall below", [](const FloorPair& p) { yaxSetNextWall(p.w1, 1, -1); },
         "Can't make floor bunchnums equal: INTERNAL ERROR"},
        {"lower neighbours not linked",
         [](const FloorPair& p) {
             walls[p.l1].nextwall = walls[p.l0].nextwall = -1;
             walls[p.l1].nextsector = walls[p.l0].nextsector = -1;
         },
         "Can't make floor bunchnums equal: lower neighbors must be linked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyMap();
        log.clear();
        const FloorPair p = buildFloorPair();
        c.spoil(p);
        const MapSnapshot before = MapSnapshot::take();
        EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_REFUSED);
        EXPECT_TRUE(log.logged(c.message)) << testing::PrintToString(log.lines());
        EXPECT_TRUE(MapSnapshot::take() == before);
        EXPECT_EQ(loop2dCall.joinPendingSector, -1);
    }
}

TEST_F(JoinSectorsTest, FloorBunchMergeMakesOneBunchAndDropsTheInnerLinks) {
    const FloorPair p = buildFloorPair();
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_FLOORS_MERGED);
    EXPECT_STREQ(statusLineText, "Made sector 0 and 1 floor bunchnums equal");
    EXPECT_EQ(numsectors, 4);
    EXPECT_EQ(yaxBunchCount, 1);
    EXPECT_EQ(yaxGetBunch(0, 1), yaxGetBunch(1, 1));
    EXPECT_EQ(yaxGetBunch(2, 0), yaxGetBunch(1, 1));
    EXPECT_EQ(yaxGetBunch(3, 0), yaxGetBunch(1, 1));
    for (int w : {p.w0, p.w1})
        EXPECT_EQ(yaxGetNextWall(w, 1), -1) << w;
    for (int w : {p.l0, p.l1})
        EXPECT_EQ(yaxGetNextWall(w, 0), -1) << w;
    EXPECT_EQ(loop2dCall.joinPendingSector, -1);
    EXPECT_EQ(mapChanged, 1);
}

// The first sector's wall facing the second is wall 0: the floors merge all the same.
TEST_F(JoinSectorsTest, FloorBunchMergeThroughWallZero) {
    const FloorPair p = buildFloorPair(true);
    ASSERT_EQ(p.w0, 0);
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_FLOORS_MERGED);
    EXPECT_STREQ(statusLineText, "Made sector 0 and 1 floor bunchnums equal");
    EXPECT_EQ(yaxBunchCount, 1);
    EXPECT_EQ(yaxGetBunch(0, 1), yaxGetBunch(1, 1));
    for (int w : {p.w0, p.w1})
        EXPECT_EQ(yaxGetNextWall(w, 1), -1) << w;
    for (int w : {p.l0, p.l1})
        EXPECT_EQ(yaxGetNextWall(w, 0), -1) << w;
}

TEST_F(JoinSectorsTest, FloorsOfDifferentBunchesMergeEvenWhenTheCeilingsDifferToo) {
    buildFloorPair();
    yaxSetBunch(0, 0, 2); // a ceiling bunch of its own on the first sector
    yaxRecompute(0);
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_FLOORS_MERGED);
    EXPECT_STREQ(statusLineText, "Made sector 0 and 1 floor bunchnums equal");
    EXPECT_EQ(yaxGetBunch(0, 1), yaxGetBunch(1, 1));
    EXPECT_EQ(numsectors, 4);
}

TEST_F(JoinSectorsTest, DifferentCeilingBunchesAreRefused) {
    // The ceilings of two neighbours in different bunches (one of them in none); the floors agree.
    testmap_addSector({joinSquare(0, 0, 1024)});
    testmap_addSector({joinSquare(1024, 0, 1024)});
    testmap_addSector({joinSquare(20000, 0, 1024)});
    testmap_linkWalls();
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(2, 1, 0);
    yaxRecompute(0);
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_REFUSED);
    EXPECT_STREQ(statusLineText, "Can't join two sectors with different ceiling bunchnums. See console.");
    EXPECT_TRUE(log.contains("To make them equal, join their upper neighbor's floors."));
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(JoinSectorsTest, InnerLoopBecomesASector) {
    testmap_addSector({joinSquare(0, 0, 4096), {{1024, 1024}, {1024, 2048}, {2048, 2048}, {2048, 1024}}});
    const int64_t before = edit2dtest_sectorArea2(0);
    const int hole = 4;
    Command2D c = edit2d_pointer(1024, 1536);
    // A red wall, a wall past the map (a pick a deletion left behind) and an outer wall do nothing.
    c.lineHighlight = int16_t(numwalls + 2);
    const MapSnapshot snap = MapSnapshot::take();
    EXPECT_EQ(editor_innerLoopToSector(c), 0);
    EXPECT_TRUE(MapSnapshot::take() == snap);
    c.lineHighlight = 0;
    EXPECT_EQ(editor_innerLoopToSector(c), 0);
    EXPECT_STREQ(statusLineText, "Can't make a sector out there.");
    EXPECT_TRUE(MapSnapshot::take() == snap);
    EXPECT_EQ(newnumwalls, -1);

    c.lineHighlight = hole;
    EXPECT_EQ(editor_innerLoopToSector(c), 1);
    EXPECT_STREQ(statusLineText, "Inner loop made into new sector.");
    ASSERT_EQ(numsectors, 2);
    EXPECT_EQ(edit2dtest_sectorArea2(1), 2 * int64_t(1024) * 1024);
    EXPECT_EQ(edit2dtest_sectorArea2(0) + edit2dtest_sectorArea2(1), before + 2 * int64_t(1024) * 1024);
    EXPECT_EQ(editops_structureFaults(), "");
    for (int w = sectors[1].wallptr; w < numwalls; ++w)
        EXPECT_EQ(walls[w].nextsector, 0);
    EXPECT_EQ(sectorsConnectedCached(0, 1), 1);
    // Now the hole's walls are red: Alt+S on them does nothing.
    const MapSnapshot after = MapSnapshot::take();
    EXPECT_EQ(editor_innerLoopToSector(c), 0);
    EXPECT_TRUE(MapSnapshot::take() == after);
}

// A hole half filled by a sector already: the new sector takes the open half, its wall along the
// filled half facing that sector's one-sided wall, not the hole's walls behind it.
// The hole's walls are linked to the level above; the sector made in the hole has no bunch, so its
// copies of those walls must not claim the walls above as their neighbours.
TEST_F(JoinSectorsTest, AnInnerLoopSectorTakesNoLinksToAnotherLevel) {
    const TestLoop hole = {{1024, 1024}, {1024, 2048}, {2048, 2048}, {2048, 1024}};
    TestLoop holeAbove;
    for (const auto& [x, y] : hole)
        holeAbove.push_back({x + 10000, y});
    testmap_addSector({joinSquare(0, 0, 4096), hole});
    testmap_addSector({joinSquare(10000, 0, 4096), holeAbove});
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(1, 1, 0);
    for (int i = 0; i < 4; ++i) {
        yaxSetNextWall(4 + i, 0, 12 + i);
        yaxSetNextWall(12 + i, 1, 4 + i);
    }
    yaxRecompute(0);
    Command2D c = edit2d_pointer(1024, 1536);
    c.lineHighlight = 4;
    ASSERT_EQ(editor_innerLoopToSector(c), 1);
    ASSERT_EQ(numsectors, 3);
    ASSERT_EQ(numwalls, 20);
    for (int w = 16; w < 20; ++w) {
        EXPECT_EQ(yaxGetNextWall(w, 0), -1) << w;
        EXPECT_EQ(yaxGetNextWall(w, 1), -1) << w;
        EXPECT_EQ(walls[w].cstat & 0xC00, 0) << w;
        EXPECT_EQ(walls[w].nextsector, 0) << w;
    }
    EXPECT_EQ(yaxGetBunch(2, 0), -1);
    EXPECT_EQ(yaxGetBunch(2, 1), -1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(yaxGetNextWall(4 + i, 0), 12 + i);
        EXPECT_EQ(yaxGetNextWall(12 + i, 1), 4 + i);
    }
}

TEST_F(JoinSectorsTest, AnInnerLoopPartlyFilledBecomesASectorOfTheOpenPart) {
    // Hole walls 4..9: 4, 5 and 9 border sector 1; 6 (2048,2048)->(3072,2048), 7 and 8 are open.
    testmap_addSector({joinSquare(0, 0, 4096),
                       {{1024, 1024}, {1024, 2048}, {2048, 2048}, {3072, 2048}, {3072, 1024}, {2048, 1024}}});
    testmap_addSector({joinSquare(1024, 1024, 1024)}); // walls 10..13; 11 runs (2048,1024)->(2048,2048)
    testmap_linkWalls();
    ASSERT_EQ(walls[5].nextsector, 1);
    ASSERT_EQ(walls[11].nextwall, -1);
    Command2D c = edit2d_pointer(2560, 2048);
    c.lineHighlight = 6;
    ASSERT_EQ(editor_innerLoopToSector(c), 1);
    ASSERT_EQ(numsectors, 3);
    EXPECT_EQ(sectors[2].wallnum, 4);
    EXPECT_EQ(edit2dtest_sectorArea2(2), 2 * int64_t(1024) * 1024);
    EXPECT_EQ(editops_structureFaults(), "");
    // The new sector's partners: sector 1's open wall and the hole's three open walls, now all red.
    std::vector<int> partners;
    for (int w = sectors[2].wallptr; w < numwalls; ++w)
        partners.push_back(walls[w].nextwall);
    std::sort(partners.begin(), partners.end());
    EXPECT_EQ(partners, (std::vector<int>{6, 7, 8, 11}));
    EXPECT_EQ(walls[11].nextsector, 2);
    EXPECT_EQ(walls[5].nextsector, 1);
}

// Walls with a partner wall.
int joinTwoSidedWalls() {
    int count = 0;
    for (int w = 0; w < numwalls; ++w)
        count += walls[w].nextwall >= 0;
    return count;
}

// The first corner of each highlighted sector.
std::vector<TestPoint> highlightedCorners() {
    std::vector<TestPoint> corners;
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        corners.push_back({walls[sectors[s].wallptr].x, walls[sectors[s].wallptr].y});
    }
    return corners;
}

// A 3 x 3 grid has 12 shared edges, 24 two-sided walls; joining two cells takes one edge away.
TEST_F(JoinSectorsTest, AJoinBelowAHighlightKeepsNamingTheHighlightedSector) {
    testmap_grid(3, 3, 1024);
    edit2dtest_highlight({8});
    editor_detachHighlightedSectors(0);
    EXPECT_EQ(joinAt(500, 500, 1500, 500), JOIN_JOINED); // sectors 0 and 1
    ASSERT_EQ(numsectors, 8);
    EXPECT_EQ(highlightedCorners(), (std::vector<TestPoint>{{2048, 2048}}));
    // Leaving the 2D mode re-joins the highlighted cell with both its neighbours.
    editor_rejoinDetachedSectors();
    EXPECT_EQ(joinTwoSidedWalls(), 22);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(JoinSectorsTest, JoiningTwoHighlightedSectorsJoinsTheResultWithTheirNeighbours) {
    testmap_grid(3, 3, 1024);
    edit2dtest_highlight({0, 1});
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(joinTwoSidedWalls(), 24 - 2 * 3);
    EXPECT_EQ(joinAt(500, 500, 1500, 500), JOIN_JOINED);
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_EQ(joinTwoSidedWalls(), 22);
    EXPECT_EQ(editops_structureFaults(), "");
}

// The same with a neighbour greyed out by the room-over-room display, which the wall search passes over,
// after a command dropped detachedNextWalls: the copies find their partners through what the detach
// recorded. Grid 3 x 1: 0 and 1 highlighted, sector 2 greyed.
TEST_F(JoinSectorsTest, TheJoinedCopiesOfCutOffWallsFindAGreyedOutNeighbour) {
    testmap_grid(3, 1, 1024);
    edit2dtest_highlight({0, 1});
    editor_detachHighlightedSectors(0);
    detachedNextWalls = nullptr;
    highlightSetBit(yaxGraySectors, 2, true);
    EXPECT_EQ(joinAt(500, 500, 1500, 500), JOIN_JOINED);
    ASSERT_EQ(numsectors, 2);
    EXPECT_EQ(joinTwoSidedWalls(), 2);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(JoinSectorsTest, AltSLeavesTheWallsOfAHighlightedInnerSectorAlone) {
    testmap_addSector({joinSquare(0, 0, 4096), {{1024, 1024}, {1024, 2048}, {2048, 2048}, {2048, 1024}}});
    Command2D c = edit2d_pointer(1024, 1536);
    c.lineHighlight = 4;
    ASSERT_EQ(editor_innerLoopToSector(c), 1);
    // The inner sector highlighted, so cut off from the hole's walls: they look one-sided, yet the hole
    // is filled.
    for (int highlighted : {1, 0}) {
        SCOPED_TRACE(highlighted);
        edit2dtest_highlight({highlighted});
        editor_detachHighlightedSectors(0);
        ASSERT_EQ(walls[4].nextwall, -1);
        const MapSnapshot snap = MapSnapshot::take();
        EXPECT_EQ(editor_innerLoopToSector(c), 0);
        EXPECT_TRUE(MapSnapshot::take() == snap);
        editor_clearSectorHighlights();
        EXPECT_EQ(joinTwoSidedWalls(), 8);
    }
}

// A cut-off sector joined again with one neighbour by a later command, then joined with it: the joined
// sector is not highlighted, so the walls it copied from the cut-off side join their neighbours now.
TEST_F(JoinSectorsTest, JoiningAHighlightedSectorWithAPlainOneJoinsTheResult) {
    testmap_grid(3, 1, 1024);
    edit2dtest_highlight({1});
    editor_detachHighlightedSectors(0);
    wallFindNextWall(7, 1);
    ASSERT_EQ(walls[7].nextwall, 1);
    EXPECT_EQ(joinAt(500, 500, 1500, 500), JOIN_JOINED);
    EXPECT_EQ(joinTwoSidedWalls(), 2);
    EXPECT_EQ(editops_structureFaults(), "");
}

} // namespace

namespace {

// The trace crosses back into sector 0 over its last wall, whose end is wall 0: the first wall of the
// map is a wall like any other there. Both orders of choosing give the one rectangle.
TEST_F(JoinSectorsTest, AJoinOverTheLastWallOfSectorZero) {
    for (const bool rightFirst : {true, false}) {
        SCOPED_TRACE(rightFirst);
        emptyMap();
        testmap_addSector({joinSquare(523264, -524288, 1024)}); // its last wall is its left side
        testmap_addSector({joinSquare(522240, -524288, 1024)});
        testmap_linkWalls();
        ASSERT_EQ(walls[3].nextsector, 1);
        const JoinResult result =
            rightFirst ? joinAt(523500, -524000, 522500, -524000) : joinAt(522500, -524000, 523500, -524000);
        EXPECT_EQ(result, JOIN_JOINED);
        ASSERT_EQ(numsectors, 1);
        EXPECT_EQ(sectors[0].wallnum, 6);
        EXPECT_EQ(edit2dtest_sectorArea2(0), int64_t(2) * 2048 * 1024);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

} // namespace

namespace {

int joinAnySectorNumber(int) {
    return 1;
}

// A pointer test that answers yes for any number: one sector in the map is the only candidate, taken
// without a question.
TEST_F(JoinSectorsTest, OnlyTheMapsSectorsAreCandidates) {
    testmap_addSector({joinSquare(0, 0, 1024)});
    static std::vector<int> asked;
    asked.clear();
    Command2D c = edit2d_pointer(512, 512);
    c.pointerInSector = joinAnySectorNumber;
    auto record = [](int s, const char*) {
        asked.push_back(s);
        return true;
    };
    EXPECT_EQ(editor_joinSectorsKey(c, record), JOIN_MARKED);
    EXPECT_EQ(loop2dCall.joinPendingSector, 0);
    EXPECT_TRUE(asked.empty()) << testing::PrintToString(asked);
}

// The second sector chosen is sector 0, the first of its bunch's floor list: all of its bunch joins.
TEST_F(JoinSectorsTest, FloorBunchMergeWithSectorZeroChosenSecond) {
    buildFloorPair();
    EXPECT_EQ(joinAt(1536, 512, 512, 512), JOIN_FLOORS_MERGED);
    EXPECT_STREQ(statusLineText, "Made sector 1 and 0 floor bunchnums equal");
    EXPECT_EQ(yaxBunchCount, 1);
    for (const auto& [s, cf] : {std::pair{0, 1}, std::pair{2, 0}, std::pair{3, 0}})
        EXPECT_EQ(yaxGetBunch(s, cf), yaxGetBunch(1, 1)) << s;
}

// Three floors side by side in bunches 0, 1 and 2 above three ceilings in the same bunches. Merging the
// floors of 0 and 1 drops the links of the wall between them and keeps those between 1 and 2, whose
// floor stays in a bunch of its own. Sector 2's (and 5's) first wall is the one facing sector 1 (4).
TEST_F(JoinSectorsTest, FloorBunchMergeKeepsTheLinksTowardsAnotherBunch) {
    testmap_addSector({joinSquare(0, 0, 1024)});
    testmap_addSector({joinSquare(1024, 0, 1024)});
    testmap_addSector({{{2048, 1024}, {2048, 0}, {3072, 0}, {3072, 1024}}});
    testmap_addSector({joinSquare(20000, 0, 1024)});
    testmap_addSector({joinSquare(21024, 0, 1024)});
    testmap_addSector({{{22048, 1024}, {22048, 0}, {23072, 0}, {23072, 1024}}});
    testmap_linkWalls();
    for (int b = 0; b < 3; ++b) {
        yaxSetBunch(b, 1, b);
        yaxSetBunch(b + 3, 0, b);
    }
    auto link = [](int upper, int lower) {
        yaxSetNextWall(upper, 1, lower);
        yaxSetNextWall(lower, 0, upper);
    };
    const int w1 = sectors[1].wallptr + 3, l1 = sectors[4].wallptr + 3; // x = 1024 and 21024
    const int w0 = walls[w1].nextwall, l0 = walls[l1].nextwall;
    const int u2 = sectors[2].wallptr, d2 = sectors[5].wallptr; // x = 2048 and 22048
    const int u1 = walls[u2].nextwall, d1 = walls[d2].nextwall;
    ASSERT_EQ(walls[u2].nextsector, 1);
    ASSERT_EQ(walls[d2].nextsector, 4);
    link(w0, l0);
    link(w1, l1);
    link(u1, d1);
    link(u2, d2);
    yaxRecompute(0);
    ASSERT_EQ(yaxBunchCount, 3);
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_FLOORS_MERGED);
    EXPECT_EQ(yaxBunchCount, 2);
    for (int w : {w0, w1})
        EXPECT_EQ(yaxGetNextWall(w, 1), -1) << w;
    for (int w : {l0, l1})
        EXPECT_EQ(yaxGetNextWall(w, 0), -1) << w;
    EXPECT_EQ(yaxGetNextWall(u1, 1), d1);
    EXPECT_EQ(yaxGetNextWall(u2, 1), d2);
    EXPECT_EQ(yaxGetNextWall(d1, 0), u1);
    EXPECT_EQ(yaxGetNextWall(d2, 0), u2);
}

} // namespace

namespace {

// Floors of sectors 2 and 3 in bunches 0 and 1 above the ceilings of sectors 0 and 1; the wall below
// the first sector's shared wall is wall 0 of the map.
TEST_F(JoinSectorsTest, FloorBunchMergeOverWallZero) {
    // Either sector chosen first: wall 0 lies below the first's or the second's shared wall.
    for (const bool leftFirst : {true, false}) {
        SCOPED_TRACE(leftFirst);
        emptyMap();
        testmap_addSector({{{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}}); // wall 0 faces sector 1
        testmap_addSector({joinSquare(1024, 0, 1024)});
        testmap_addSector({joinSquare(20000, 0, 1024)});
        testmap_addSector({joinSquare(21024, 0, 1024)});
        testmap_linkWalls();
        ASSERT_EQ(walls[0].nextsector, 1);
        yaxSetBunch(2, 1, 0);
        yaxSetBunch(0, 0, 0);
        yaxSetBunch(3, 1, 1);
        yaxSetBunch(1, 0, 1);
        const int w0 = sectors[2].wallptr + 1, w1 = walls[w0].nextwall, l1 = walls[0].nextwall;
        yaxSetNextWall(w0, 1, 0);
        yaxSetNextWall(0, 0, w0);
        yaxSetNextWall(w1, 1, l1);
        yaxSetNextWall(l1, 0, w1);
        yaxRecompute(0);
        EXPECT_EQ(leftFirst ? joinAt(20512, 512, 21536, 512) : joinAt(21536, 512, 20512, 512),
                  JOIN_FLOORS_MERGED);
        EXPECT_EQ(yaxGetBunch(2, 1), yaxGetBunch(3, 1));
        EXPECT_EQ(yaxGetNextWall(0, 0), -1);
    }
}

// Sector 0 on one level and sectors 1 and 2, joined, on the other; wall 0 is linked across to the top
// wall of sector 1: wall 0's link moves to the copy of that wall. cf 1: sector 0 below, its ceiling in
// bunch 0 with the joined floors; cf 0: sector 0 above, its floor in the bunch with the joined ceilings.
TEST_F(JoinSectorsTest, ALinkFromWallZeroMovesToTheCopy) {
    for (const int cf : {1, 0}) {
        SCOPED_TRACE(cf);
        emptyMap();
        loop2dCall.joinPendingSector = -1;
        testmap_addSector({joinSquare(0, 10000, 2048)});
        testmap_addSector({joinSquare(0, 0, 1024)});
        testmap_addSector({joinSquare(1024, 0, 1024)});
        testmap_linkWalls();
        yaxSetBunch(0, 1 - cf, 0);
        yaxSetBunch(1, cf, 0);
        yaxSetBunch(2, cf, 0);
        const int linked = sectors[1].wallptr + 2; // (1024, 1024) -> (0, 1024)
        yaxSetNextWall(linked, cf, 0);
        yaxSetNextWall(0, 1 - cf, linked);
        yaxRecompute(0);
        EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_JOINED);
        ASSERT_EQ(numsectors, 2);
        const int joined = sectorAt(1024, 512);
        ASSERT_GE(joined, 0);
        const int copy = yaxGetNextWall(0, 1 - cf);
        ASSERT_GE(copy, 0);
        EXPECT_EQ(sectorofwall(copy), joined);
        EXPECT_EQ(walls[copy].x, 1024);
        EXPECT_EQ(walls[copy].y, 1024);
        EXPECT_EQ(yaxGetNextWall(copy, cf), 0);
    }
}

// A neighbour whose wall 0 faces a joined sector: wall 0 turns to the copy of the wall it faced.
TEST_F(JoinSectorsTest, ANeighboursWallZeroFacesTheCopy) {
    testmap_addSector({{{0, 0}, {0, 1024}, {-1024, 1024}, {-1024, 0}}});
    testmap_addSector({joinSquare(0, 0, 1024)});
    testmap_addSector({joinSquare(1024, 0, 1024)});
    testmap_linkWalls();
    ASSERT_EQ(walls[0].nextsector, 1);
    EXPECT_EQ(joinAt(512, 512, 1536, 512), JOIN_JOINED);
    ASSERT_EQ(numsectors, 2);
    const int joined = sectorAt(1024, 512);
    ASSERT_EQ(joined, 1);
    const int copy = walls[0].nextwall;
    ASSERT_TRUE(wallInMap(copy));
    EXPECT_EQ(sectorofwall(copy), joined);
    EXPECT_EQ(walls[copy].nextwall, 0);
    EXPECT_EQ(walls[copy].x, 0);
    EXPECT_EQ(walls[copy].y, 1024);
    EXPECT_EQ(walls[0].nextsector, joined);
    EXPECT_EQ(editops_structureFaults(), "");
}

// A damaged nextwall past the map's walls names a copy once the copies are counted: the copy of that
// wall is left one-sided, and no other copy is touched.
TEST_F(JoinSectorsTest, ANextwallPastTheMapIsDroppedFromTheCopy) {
    testmap_grid(2, 1, 1024, -524288, -524288);
    walls[0].nextwall = int16_t(numwalls + 1);
    EXPECT_EQ(joinAt(-524000, -524000, -523000, -524000), JOIN_JOINED);
    ASSERT_EQ(numsectors, 1);
    EXPECT_EQ(joinTwoSidedWalls(), 0);
    EXPECT_EQ(editops_structureFaults(), "");
}

// The hole's new sector may end exactly at the wall limit; one wall more is refused.
TEST_F(JoinSectorsTest, AnInnerLoopSectorUpToTheWallLimit) {
    for (const int filler : {4093, 4094}) {
        SCOPED_TRACE(filler);
        emptyMap();
        testmap_grid(filler, 1, 256, -524288, 4096);
        testmap_addSector(
            {joinSquare(0, -10000, 4096), {{1024, -8976}, {1024, -7952}, {2048, -7952}, {2048, -8976}}});
        const int hole = numwalls - 4;
        Command2D c = edit2d_pointer(1024, -8500);
        c.lineHighlight = int16_t(hole);
        const MapSnapshot before = MapSnapshot::take();
        const bool fits = numwalls + 4 <= MAXWALLS;
        EXPECT_EQ(editor_innerLoopToSector(c), fits ? 1 : 0);
        if (fits) {
            EXPECT_EQ(numwalls, MAXWALLS);
            EXPECT_STREQ(statusLineText, "Inner loop made into new sector.");
        } else {
            EXPECT_STREQ(statusLineText, "Making new sector from inner loop would exceed wall limits.");
            EXPECT_TRUE(MapSnapshot::take() == before);
        }
    }
}

} // namespace

namespace {

// The second sector chosen is sector 0, whose wall 0 is the wall it shares with the first.
TEST_F(JoinSectorsTest, TheSharedWallMayBeWallZero) {
    testmap_addSector({{{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}});
    testmap_addSector({joinSquare(1024, 0, 1024)});
    testmap_linkWalls();
    ASSERT_EQ(walls[0].nextsector, 1);
    EXPECT_EQ(joinAt(1536, 512, 512, 512), JOIN_JOINED);
    ASSERT_EQ(numsectors, 1);
    EXPECT_EQ(sectors[0].wallnum, 6);
    EXPECT_EQ(edit2dtest_sectorArea2(0), int64_t(2) * 2048 * 1024);
    EXPECT_EQ(editops_structureFaults(), "");
}

} // namespace
