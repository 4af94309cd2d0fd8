#include "editor/mapops/wallcheck.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "engine/map/cansee.h"
#include "engine/map/connectivity.h"
#include "engine/map/ror.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/testmap.h"

#include <map>
#include <tuple>
#include <vector>

namespace {

class WallCheckTest : public EditOpsTest {};

std::vector<std::string> questions;
int wallcheckAnswerYes = 1;
int confirm(const char* question) {
    questions.push_back(question);
    return wallcheckAnswerYes;
}

// The links the geometry asks for, found independently of the editor: every wall keyed by its start and
// end points, and its partner the wall keyed by the same points the other way round.
std::vector<std::pair<int16_t, int16_t>> linksBySortAndMatch() {
    std::vector<int> owner(numwalls, -1);
    for (int s = 0; s < numsectors; ++s)
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
            owner[w] = s;
    using Key = std::tuple<int32_t, int32_t, int32_t, int32_t>;
    std::vector<std::pair<Key, int>> keys;
    for (int w = 0; w < numwalls; ++w) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        keys.push_back({Key{a.x, a.y, b.x, b.y}, w});
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<int16_t, int16_t>> links(numwalls, {-1, -1});
    for (const auto& [key, w] : keys) {
        const Key reversed{std::get<2>(key), std::get<3>(key), std::get<0>(key), std::get<1>(key)};
        const auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(reversed, -1));
        if (it != keys.end() && it->first == reversed)
            links[w] = {int16_t(it->second), int16_t(owner[it->second])};
    }
    return links;
}

std::vector<std::pair<int16_t, int16_t>> currentLinks() {
    std::vector<std::pair<int16_t, int16_t>> links;
    for (int w = 0; w < numwalls; ++w)
        links.push_back({walls[w].nextwall, walls[w].nextsector});
    return links;
}

TEST_F(WallCheckTest, FullCheckOnAnUnlinkedGridGivesTheGeometrysLinks) {
    testmap_grid(16, 16, 4096, -500000, 300000);
    const auto expected = linksBySortAndMatch();
    ASSERT_EQ(currentLinks(), expected) << "the grid comes linked";
    for (int w = 0; w < numwalls; ++w)
        walls[w].nextwall = walls[w].nextsector = -1;
    computeSectorConnectivity();
    // The centres of sectors 0 and 1 cannot see each other while the walls are unlinked.
    const int32_t x0 = -500000 + 2048, y0 = 300000 + 2048;
    EXPECT_EQ(cansee(x0, y0, 0, 0, x0 + 4096, y0, 0, 1, 0), 0);
    questions.clear();
    mapChanged = 0;
    EXPECT_EQ(editor_checkAllPointers(confirm), 1);
    EXPECT_TRUE(questions.empty()) << "no question in a map without bunches";
    EXPECT_STREQ(statusLineText, "ALL POINTERS CHECKED!");
    EXPECT_EQ(mapChanged, 1);
    EXPECT_EQ(currentLinks(), expected);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(cansee(x0, y0, 0, 0, x0 + 4096, y0, 0, 1, 0), 1);
    EXPECT_EQ(sectorsConnectedCached(0, 255), 1);
}

TEST_F(WallCheckTest, FullCheckRepairsWallptrsAndCounts) {
    struct Case {
        const char* name;
        int16_t wallptr1, wallnum1; // sector 1's fields before
        int16_t wallptrAfter, wallnumAfter;
    };
    // Sector 0: walls 0..3, sector 1: walls 4..7, sector 2: walls 8..11.
    const Case cases[] = {
        {"a mid-loop wallptr", 6, 4, 4, 4},
        {"a wrong count", 4, 9, 4, 4},
        {"a negative wallptr is left alone", -3, 4, -3, 4},
        {"a wallptr past the walls is left alone", 100, 4, 100, 4},
        // The counts follow the starts: two sectors starting together leave the first with none.
        {"a wallptr shared with the next sector", 8, 4, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        testmap_grid(3, 1, 1024);
        sectors[1].wallptr = c.wallptr1;
        sectors[1].wallnum = c.wallnum1;
        EXPECT_EQ(editor_checkAllPointers(nullptr), 1);
        EXPECT_EQ(sectors[1].wallptr, c.wallptrAfter);
        EXPECT_EQ(sectors[1].wallnum, c.wallnumAfter);
        EXPECT_EQ(sectors[0].wallptr, 0);
        EXPECT_EQ(sectors[2].wallptr, 8);
        EXPECT_EQ(sectors[2].wallnum, 4);
        if (c.wallptrAfter == 4) {
            EXPECT_EQ(sectors[0].wallnum, 4);
            EXPECT_EQ(editops_structureFaults(), "");
        }
    }
}

// A start that lies before the previous sector's cannot give that sector a count: it keeps its own.
TEST_F(WallCheckTest, FullCheckKeepsTheCountBeforeAStartThatRunsBackwards) {
    testmap_grid(3, 1, 1024, -524288, -524288);
    sectors[2].wallptr = 1; // pulled back to 0, the start of sector 0's loop
    EXPECT_EQ(editor_checkAllPointers(nullptr), 1);
    EXPECT_EQ(sectors[2].wallptr, 0);
    EXPECT_EQ(sectors[1].wallptr, 4);
    EXPECT_EQ(sectors[1].wallnum, 4);
    EXPECT_EQ(sectors[2].wallnum, 12);
}

TEST_F(WallCheckTest, FullCheckFindsTheStartOfALoopOfSixWalls) {
    // Sector 0: walls 0..3; sector 1: walls 4..9, its wallptr on its second wall, so only its last wall
    // (9) leads back to its first; sector 2: walls 10..13.
    testmap_addSector({{{-1024, 0}, {0, 0}, {0, 1024}, {-1024, 1024}}});
    testmap_addSector({{{0, 0}, {1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{2048, 0}, {3072, 0}, {3072, 1024}, {2048, 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(sectors[1].wallptr, 4);
    ASSERT_EQ(walls[9].point2, 4);
    sectors[1].wallptr = 5;
    sectors[1].wallnum = 5;
    EXPECT_EQ(editor_checkAllPointers(nullptr), 1);
    EXPECT_EQ(sectors[1].wallptr, 4);
    EXPECT_EQ(sectors[1].wallnum, 6);
    EXPECT_EQ(sectors[0].wallnum, 4);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(WallCheckTest, FullCheckWithoutSectorsClearsTheLinks) {
    testmap_grid(2, 1, 1024);
    numsectors = 0;
    EXPECT_EQ(editor_checkAllPointers(nullptr), 1);
    for (int w = 0; w < numwalls; ++w) {
        EXPECT_EQ(walls[w].nextwall, -1);
        EXPECT_EQ(walls[w].nextsector, -1);
    }
    EXPECT_STREQ(statusLineText, "ALL POINTERS CHECKED!");
}

TEST_F(WallCheckTest, FullCheckInARoomOverRoomMapAsksFirst) {
    testmap_grid(2, 1, 1024);
    testmap_addSector({{{0, 5000}, {1024, 5000}, {1024, 6024}, {0, 6024}}});
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(2, 1, 0);
    // Sector 0's walls are linked to sector 2's above them, and back: the links a check must keep.
    for (int i = 0; i < 4; ++i) {
        yaxSetNextWall(sectors[0].wallptr + i, 0, sectors[2].wallptr + i);
        yaxSetNextWall(sectors[2].wallptr + i, 1, sectors[0].wallptr + i);
    }
    yaxRecompute(0);
    ASSERT_EQ(yaxBunchCount, 1);
    auto rorLinks = [] {
        std::vector<std::tuple<int, int, uint16_t, int16_t, int16_t>> links;
        for (int w = 0; w < numwalls; ++w)
            links.push_back(
                {yaxGetNextWall(w, 0), yaxGetNextWall(w, 1), walls[w].cstat, walls[w].lotag, walls[w].extra});
        return links;
    };
    const auto linked = rorLinks();
    ASSERT_EQ(yaxGetNextWall(sectors[0].wallptr + 1, 0), sectors[2].wallptr + 1);
    walls[1].nextwall = walls[1].nextsector = -1;
    questions.clear();
    wallcheckAnswerYes = 0;
    mapChanged = 0;
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_checkAllPointers(confirm), 0);
    EXPECT_EQ(questions, std::vector<std::string>{"Really check all wall pointers in ROR map?"});
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(mapChanged, 0);
    wallcheckAnswerYes = 1;
    EXPECT_EQ(editor_checkAllPointers(confirm), 1);
    EXPECT_EQ(walls[1].nextsector, 1);
    EXPECT_EQ(yaxGetBunch(0, 0), 0) << "room-over-room links are not touched";
    EXPECT_EQ(yaxGetBunch(2, 1), 0);
    EXPECT_EQ(rorLinks(), linked) << "nor are the walls' links to the level above and below";
}

TEST_F(WallCheckTest, SingleWallCheck) {
    testmap_grid(2, 1, 1024);
    const int w = 1, partner = walls[1].nextwall;
    walls[w].nextwall = walls[w].nextsector = -1;
    walls[partner].nextwall = walls[partner].nextsector = -1;
    computeSectorConnectivity();
    EXPECT_EQ(sectorsConnectedCached(0, 1), 0);
    Command2D command = edit2d_pointer(1020, 512);
    // Nothing under the pointer, or a pick past the walls (left by a deletion under the selection lock).
    mapChanged = 0;
    for (int16_t line : {int16_t(-1), int16_t(numwalls), int16_t(numwalls + 4)}) {
        command.lineHighlight = line;
        const MapSnapshot before = MapSnapshot::take(numwalls + 8);
        EXPECT_EQ(editor_checkLinePointers(command), 0);
        EXPECT_TRUE(MapSnapshot::take(numwalls + 8) == before);
        EXPECT_EQ(mapChanged, 0);
    }
    command.lineHighlight = w;
    EXPECT_EQ(editor_checkLinePointers(command), 1);
    EXPECT_STREQ(statusLineText, "Checked pointers of highlighted line.");
    EXPECT_EQ(mapChanged, 1);
    EXPECT_EQ(walls[w].nextwall, partner);
    EXPECT_EQ(walls[partner].nextwall, w);
    EXPECT_EQ(walls[partner].nextsector, 0);
    EXPECT_EQ(sectorsConnectedCached(0, 1), 1);
}

} // namespace

namespace {

// The last sector's count is measured up to the end of the walls.
TEST_F(WallCheckTest, FullCheckRepairsTheLastSectorsCount) {
    for (int16_t wrong : {int16_t(2), int16_t(7), int16_t(100)}) {
        SCOPED_TRACE(wrong);
        mapdata_clear();
        testmap_grid(3, 1, 1024, -524288, 520000);
        sectors[2].wallnum = wrong;
        EXPECT_EQ(editor_checkAllPointers(nullptr), 1);
        EXPECT_EQ(sectors[2].wallptr, 8);
        EXPECT_EQ(sectors[2].wallnum, 4);
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

// Sector 1's first wall is the one it shares with sector 2, so a sector's links must come from its own
// walls only: a pass over sector 0 that strayed onto wall 4 would leave its partner facing sector 0.
TEST_F(WallCheckTest, FullCheckLinksASectorWhoseFirstWallIsShared) {
    const int32_t x = 520000, y = -524288;
    testmap_addSector({{{x - 1024, y}, {x, y}, {x, y + 1024}, {x - 1024, y + 1024}}});
    testmap_addSector({{{x + 1024, y}, {x + 1024, y + 1024}, {x, y + 1024}, {x, y}}});
    testmap_addSector({{{x + 1024, y}, {x + 2048, y}, {x + 2048, y + 1024}, {x + 1024, y + 1024}}});
    for (int w = 0; w < numwalls; ++w)
        walls[w].nextwall = walls[w].nextsector = -1;
    const auto expected = linksBySortAndMatch();
    ASSERT_EQ(expected[4], std::make_pair(int16_t(11), int16_t(2)));
    EXPECT_EQ(editor_checkAllPointers(nullptr), 1);
    EXPECT_EQ(currentLinks(), expected);
    EXPECT_EQ(editops_structureFaults(), "");
}

// The records just past the map (left there by a deletion) are not the map's: the check leaves them as
// they are.
TEST_F(WallCheckTest, FullCheckLeavesTheRecordsPastTheMapAlone) {
    testmap_grid(3, 1, 1024, 300000, -300000);
    // Sector 2 is dropped from the count but its records stay, and its walls still face sector 1.
    numsectors = 2;
    numwalls = 8;
    sectors[2].wallptr = 5; // a stale start inside the map, so a pass that reached it would act on it
    sectors[2].wallnum = 9;
    walls[8].nextwall = 5; // and stale links
    walls[8].nextsector = 1;
    const std::vector<sector> pastSectors(sectors + 2, sectors + 4);
    const std::vector<wall> pastWalls(walls + 8, walls + 16);
    EXPECT_EQ(editor_checkAllPointers(nullptr), 1);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(memcmp(pastSectors.data(), sectors + 2, sizeof(sector) * pastSectors.size()), 0);
    EXPECT_EQ(memcmp(pastWalls.data(), walls + 8, sizeof(wall) * pastWalls.size()), 0);
}

} // namespace
