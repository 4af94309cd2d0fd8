#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/dragpoint.h"
#include "engine/map/dragpoint_local.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <set>
#include <vector>

namespace {

class DragpointTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        log.attach();
    }
    void load(const GenMap& map) { ASSERT_GE(testmap_load(map, tempDir()), 0); }
    LogCapture log{LOG_ERROR};
};

// The walls of the generated map that start at (x, y), found from its records alone.
std::set<int> wallsAt(const GenMap& map, int32_t x, int32_t y) {
    std::set<int> out;
    for (size_t w = 0; w < map.walls.size(); ++w)
        if (map.walls[w].x == x && map.walls[w].y == y) out.insert(int(w));
    return out;
}

// After dragging: exactly the expected walls stand at (nx, ny); every other wall is where the map put it.
void expectMoved(const GenMap& map, const std::set<int>& moved, int32_t nx, int32_t ny) {
    for (size_t w = 0; w < map.walls.size(); ++w) {
        if (moved.count(int(w))) {
            EXPECT_EQ(walls[w].x, nx) << w;
            EXPECT_EQ(walls[w].y, ny) << w;
        } else {
            EXPECT_EQ(walls[w].x, map.walls[w].x) << w;
            EXPECT_EQ(walls[w].y, map.walls[w].y) << w;
        }
    }
}

// A 3 x 3 grid of 1024-unit cells with the middle cell left out (a hole).
GenMap gridWithHole() {
    GenMap map;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != 1 || c != 1)
                genmap_addSector(map, {{c * 1024, r * 1024},
                                       {c * 1024 + 1024, r * 1024},
                                       {c * 1024 + 1024, r * 1024 + 1024},
                                       {c * 1024, r * 1024 + 1024}});
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b)
            genmap_joinSectors(map, a, b);
    return map;
}

struct CornerCase {
    const char* name;
    GenMap (*build)();
    int32_t x, y;
    size_t walls; // walls meeting there
};

GenMap fourCells() {
    return genmap_grid(4, 1024, 2);
}
GenMap twoCells() {
    return genmap_grid(2, 1024, 2);
}

const CornerCase kCorners[] = {
    // Four sectors around one corner: the forward walk goes all the way round.
    {"FourSectorCorner", fourCells, 1024, 1024, 4},
    // A corner on the map's edge: the forward walk stops at the one-sided wall, the backward walk
    // reaches the rest.
    {"EdgeCorner", twoCells, 1024, 0, 2},
    // A corner on the edge of a hole: three sectors, reached from both sides.
    {"HoleCorner", gridWithHole, 1024, 1024, 3},
    {"OuterCorner", gridWithHole, 0, 0, 1},
};

class CornerTest : public DragpointTest, public ::testing::WithParamInterface<CornerCase> {};

TEST_P(CornerTest, MovesEveryWallAtTheCorner) {
    const CornerCase& c = GetParam();
    const GenMap map = c.build();
    load(map);
    const std::set<int> atCorner = wallsAt(map, c.x, c.y);
    ASSERT_EQ(atCorner.size(), c.walls);
    for (int start : atCorner) {
        load(map);
        dragpoint(start, c.x + 100, c.y + 50, 0);
        expectMoved(map, atCorner, c.x + 100, c.y + 50);
    }
    EXPECT_TRUE(log.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CornerTest, ::testing::ValuesIn(kCorners),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls that keep the visited set (flag bit 0) do not walk through walls an earlier call moved: only the
// wall they start from moves. Without the flag the set starts empty and the whole corner moves.
TEST_F(DragpointTest, KeptVisitedWallsAreNotWalkedAgain) {
    const GenMap map = fourCells();
    load(map);
    const std::set<int> atCorner = wallsAt(map, 1024, 1024);
    ASSERT_EQ(atCorner.size(), 4u);
    const int start = *atCorner.begin();
    dragpoint(start, 1124, 1074, 0);
    expectMoved(map, atCorner, 1124, 1074);
    dragpoint(start, 1200, 1300, DRAGPOINT_KEEP_VISITED);
    for (int w : atCorner) {
        EXPECT_EQ(walls[w].x, w == start ? 1200 : 1124) << w;
        EXPECT_EQ(walls[w].y, w == start ? 1300 : 1074) << w;
    }
    dragpoint(start, 1000, 1000, 0);
    expectMoved(map, atCorner, 1000, 1000);
}

// A damaged map: links that point outside the map or back at walls already moved end the walks; the call
// returns, and what it moved is consistent with what it could reach.
TEST_F(DragpointTest, DamagedLinksEndTheWalks) {
    const GenMap map = fourCells();
    load(map);
    const std::set<int> atCorner = wallsAt(map, 1024, 1024);
    const int first = *atCorner.begin();
    walls[first].nextwall = 20000;     // past the map
    walls[first].point2 = -3;          // the loop no longer closes
    for (int w = 0; w < numwalls; ++w) // every other wall at the corner names itself as its other side
        if (w != first && atCorner.count(w)) walls[w].nextwall = int16_t(w);
    dragpoint(first, 2000, 2000, 0);
    EXPECT_EQ(walls[first].x, 2000);
    EXPECT_TRUE(log.entries().empty());
    dragpoint(20000, 0, 0, 0); // a wall number outside the map does nothing
    dragpoint(-1, 0, 0, 0);
}

// The walk's budget: when it runs out, the error names the wall, the walls moved so far stay moved and
// nothing more is processed.
TEST_F(DragpointTest, BudgetRunsOutWithTheInfloopMessage) {
    const GenMap map = fourCells();
    load(map);
    const std::set<int> atCorner = wallsAt(map, 1024, 1024);
    const int first = *atCorner.begin();
    dragpointStepBudget = 3;
    dragpoint(first, 1100, 1100, 0);
    EXPECT_TRUE(log.has(LOG_ERROR, "dragpoint " + std::to_string(first) + ": infloop!"));
    int moved = 0;
    for (int w : atCorner)
        moved += walls[w].x == 1100;
    EXPECT_EQ(moved, 3);
}

// Room over room: the walls linked above and below the dragged corner move with it, and every moved wall
// is marked in draggedWalls (with flag 2 also the wall before each). Every corner from either room, among
// them the corner of wall 0, which the upper room links down to.
TEST_F(DragpointTest, StackedCornersMoveTogetherAndAreMarked) {
    const GenMap map = genmap_stackedRooms();
    for (const GenPoint corner :
         {GenPoint{1024, 1024}, GenPoint{-1024, -1024}, GenPoint{1024, -1024}, GenPoint{-1024, 1024}}) {
        const std::set<int> atCorner = wallsAt(map, corner.x, corner.y);
        ASSERT_EQ(atCorner.size(), 2u); // one in each room
        for (const int start : atCorner) {
            SCOPED_TRACE(testing::Message() << corner.x << "," << corner.y << " from " << start);
            load(map);
            dragpoint(start, corner.x + 176, corner.y + 93, 2);
            expectMoved(map, atCorner, corner.x + 176, corner.y + 93);
            int marked = 0;
            for (int w = 0; w < numwalls; ++w)
                marked += (draggedWalls[w >> 3] >> (w & 7)) & 1;
            EXPECT_EQ(marked, 4); // the two walls and the wall before each
            for (int w : atCorner)
                EXPECT_TRUE((draggedWalls[w >> 3] >> (w & 7)) & 1);
        }
    }
    EXPECT_TRUE(log.entries().empty());
    // Loading a map clears the marks.
    load(map);
    for (uint8_t byte : draggedWalls)
        ASSERT_EQ(byte, 0);
}

// Without bunches only the mark flag marks: the walls at the shared corner of the two rooms.
TEST_F(DragpointTest, TheMarkFlagMarksInAMapWithoutBunches) {
    const GenMap map = genmap_twoRooms();
    for (const int flags : {0, int(DRAGPOINT_MARK)}) {
        SCOPED_TRACE(flags);
        load(map);
        const std::set<int> atCorner = wallsAt(map, 0, -1024);
        ASSERT_EQ(atCorner.size(), 2u);
        dragpoint(*atCorner.begin(), 0, -1024, flags);
        std::set<int> marked;
        for (int w = 0; w < numwalls; ++w)
            if ((draggedWalls[w >> 3] >> (w & 7)) & 1) marked.insert(w);
        EXPECT_EQ(marked, flags ? atCorner : std::set<int>{});
    }
}

// Two slanted rooms far out in the map sharing one wall whose ends lie on the map's edge. Room 0's loop
// starts at the shared wall's end P with its outer wall and closes with the shared wall, so that the walk
// from room 1's wall at P crosses the shared wall onto wall 0. From either wall at either end of the shared
// wall, the drag to a point off both axes moves the two walls there and nothing else.
TEST_F(DragpointTest, EdgeCornerAtTheMapsFirstWall) {
    constexpr GenPoint p{-402000, 297000}, q{-398500, 301700};
    GenMap map;
    genmap_addSector(map, {p, {-399000, 294700}, {-395900, 299900}, q});
    genmap_addSector(map, {p, q, {-401320, 303800}, {-404500, 298900}});
    ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
    ASSERT_EQ(map.walls[0].x, p.x);
    ASSERT_EQ(map.walls[0].y, p.y);
    ASSERT_EQ(map.walls[3].nextwall, 4);
    for (const GenPoint corner : {p, q}) {
        const std::set<int> atCorner = wallsAt(map, corner.x, corner.y);
        ASSERT_EQ(atCorner.size(), 2u);
        for (const int start : atCorner) {
            SCOPED_TRACE(testing::Message() << corner.x << "," << corner.y << " from " << start);
            load(map);
            dragpoint(start, corner.x + 271, corner.y - 113, 0);
            expectMoved(map, atCorner, corner.x + 271, corner.y - 113);
        }
    }
    EXPECT_TRUE(log.entries().empty());
}

// --- bsetsprite ---------------------------------------------------------------------------------------

TEST_F(DragpointTest, BsetspriteMovesTheSpriteToItsNewSector) {
    GenMap map = genmap_twoRooms();
    genmap_addSprite(map, 0, -1000, 0, 0);
    load(map);
    EXPECT_EQ(bsetsprite(0, {1300, -700, -500}), 0);
    EXPECT_EQ(sprites[0].sectnum, 1);
    EXPECT_EQ(headspritesect[1], 0);
    EXPECT_EQ(headspritesect[0], -1);
    EXPECT_EQ(sprites[0].x, 1300);
    EXPECT_EQ(sprites[0].y, -700);
    EXPECT_EQ(sprites[0].z, -500);
    // Back across the shared wall at a point whose x and y swapped would lie outside the map.
    EXPECT_EQ(bsetsprite(0, {-1700, 300, -200}), 0);
    EXPECT_EQ(sprites[0].sectnum, 0);
    EXPECT_EQ(headspritesect[0], 0);
    EXPECT_EQ(headspritesect[1], -1);
    // Outside every sector: -1, the position changes and the sprite stays in its list.
    EXPECT_EQ(bsetsprite(0, {9000, -7000, 0}), -1);
    EXPECT_EQ(sprites[0].x, 9000);
    EXPECT_EQ(sprites[0].y, -7000);
    EXPECT_EQ(sprites[0].sectnum, 0);
    EXPECT_EQ(headspritesect[0], 0);
    EXPECT_EQ(bsetsprite(-1, {0, 0, 0}), -1);
    EXPECT_EQ(bsetsprite(MAXSPRITES, {0, 0, 0}), -1);
}

// bsetspritez picks the sector by height as well: the same point in the upper of two stacked rooms. The
// rooms are wider than deep, so the point with x and y swapped lies outside them.
TEST_F(DragpointTest, BsetspritezChoosesByHeight) {
    GenMap map;
    const std::vector<GenPoint> outline = {{-2048, -1024}, {2048, -1024}, {2048, 1024}, {-2048, 1024}};
    genmap_addSector(map, outline, 0, -16384);
    genmap_addSector(map, outline, -16384, -32768);
    genmap_stackSectors(map, 0, 1, 0);
    genmap_addSprite(map, 0, 0, 0, -8000);
    load(map);
    EXPECT_EQ(bsetspritez(0, {1700, -650, -24000}), 0);
    EXPECT_EQ(sprites[0].sectnum, 1);
    EXPECT_EQ(sprites[0].x, 1700);
    EXPECT_EQ(sprites[0].y, -650);
    EXPECT_EQ(sprites[0].z, -24000);
    EXPECT_EQ(bsetspritez(0, {-1900, 400, -8000}), 0);
    EXPECT_EQ(sprites[0].sectnum, 0);
}

// The same far out in the map: two stacked slanted rooms, the sprite moved up and down at points whose x
// and y differ by hundreds of thousands of units, so that (x, x) and (y, y) lie outside the rooms.
TEST_F(DragpointTest, BsetspritezChoosesByHeightFarFromTheDiagonal) {
    GenMap map;
    const std::vector<GenPoint> outline = {
        {409100, -234300}, {415400, -235800}, {416200, -230100}, {410300, -229400}};
    genmap_addSector(map, outline, 0, -16384);
    genmap_addSector(map, outline, -16384, -32768);
    genmap_stackSectors(map, 0, 1, 0);
    genmap_addSprite(map, 0, 412000, -233000, -8000);
    load(map);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(bsetspritez(0, {415100 - round * 3700, -231700 - round * 1900, -24000}), 0);
        EXPECT_EQ(sprites[0].sectnum, 1);
        EXPECT_EQ(headspritesect[1], 0);
        EXPECT_EQ(bsetspritez(0, {411200 + round * 2900, -230600 - round * 2800, -9000}), 0);
        EXPECT_EQ(sprites[0].sectnum, 0);
        EXPECT_EQ(headspritesect[0], 0);
        EXPECT_EQ(sprites[0].y, -230600 - round * 2800);
    }
}

// A shaft of three stacked storeys: at each corner of the openings six walls meet, two a storey (the
// opening's and the ring's hole wall, joined), the openings linked through their bunches above and below.
// Dragging from any one of them to a point off both axes moves all six and nothing else; every moved wall
// is marked, with flag 2 also the wall before each (the last wall of its loop for a loop's first wall).
TEST_F(DragpointTest, ShaftCornersMoveThroughEveryStorey) {
    const GenMap map = genmap_stackedStoreys(3);
    for (const GenPoint corner : {GenPoint{-1024, -1024}, GenPoint{1024, 1024}, GenPoint{1024, -1024}}) {
        const std::set<int> atCorner = wallsAt(map, corner.x, corner.y);
        ASSERT_EQ(atCorner.size(), 6u);
        std::set<int> before; // the wall ending at the corner in each loop
        for (size_t w = 0; w < map.walls.size(); ++w)
            if (atCorner.count(map.walls[w].point2)) before.insert(int(w));
        for (int start : atCorner) {
            for (const int flags : {0, int(DRAGPOINT_MARK_PREVIOUS)}) {
                SCOPED_TRACE(testing::Message() << "corner " << corner.x << "," << corner.y << " from "
                                                << start << " flags " << flags);
                load(map);
                dragpoint(start, corner.x + 137, corner.y - 59, flags);
                expectMoved(map, atCorner, corner.x + 137, corner.y - 59);
                std::set<int> expected = atCorner, marked;
                if (flags) expected.insert(before.begin(), before.end());
                for (int w = 0; w < numwalls; ++w)
                    if ((draggedWalls[w >> 3] >> (w & 7)) & 1) marked.insert(w);
                EXPECT_EQ(marked, expected);
            }
        }
    }
    EXPECT_TRUE(log.entries().empty());
}

} // namespace
