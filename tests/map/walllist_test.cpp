#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/walllist.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <cstdlib>
#include <cstring>

namespace {

class WallListTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
};

// Every wall's point2 stays in its sector, following point2 from any wall returns to it within the
// sector's wall count, and every nextwall link is mutual with matching sectors.
void expectConsistentMap() {
    for (int s = 0; s < numsectors; ++s) {
        const int f = sectors[s].wallptr, n = sectors[s].wallnum;
        for (int w = f; w < f + n; ++w) {
            ASSERT_GE(walls[w].point2, f);
            ASSERT_LT(walls[w].point2, f + n);
            int steps = 1, v = walls[w].point2;
            while (v != w && steps <= n)
                v = walls[v].point2, ++steps;
            EXPECT_EQ(v, w) << "loop of wall " << w << " does not close";
            const int o = walls[w].nextwall;
            if (o >= 0) {
                EXPECT_EQ(walls[o].nextwall, w);
                EXPECT_EQ(walls[o].nextsector, s);
                EXPECT_EQ(sectorofwall(o), walls[w].nextsector);
                // The two walls run between the same points, reversed.
                EXPECT_EQ(walls[o].x, walls[walls[w].point2].x);
                EXPECT_EQ(walls[walls[o].point2].x, walls[w].x);
            }
        }
    }
}

TEST_F(WallListTest, FindNextWallKeepsARightLinkAndPrefersTheLargerOpening) {
    // Sector 0 on the left; sectors 1 and 2 both lie to its right with a wall opposite 0's right wall.
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, -1000, 1000);
    testmap_addSector({{{100, 0}, {200, 0}, {200, 100}, {100, 100}}}, -200, 200);
    testmap_addSector({{{100, 0}, {150, 0}, {150, 100}, {100, 100}}}, -900, 900);
    testmap_linkWalls();
    // linkWalls links wall 1 to the last opposite wall found (sector 2's); relink from scratch.
    walls[1].nextwall = walls[1].nextsector = -1;
    walls[7].nextwall = walls[7].nextsector = -1;
    walls[11].nextwall = walls[11].nextsector = -1;
    EXPECT_EQ(wallFindNextWall(1, -2), 2); // count only
    EXPECT_EQ(walls[1].nextwall, -1);
    EXPECT_EQ(wallFindNextWall(1, 0), 2);
    EXPECT_EQ(walls[1].nextwall, 11);
    EXPECT_EQ(walls[1].nextsector, 2);
    EXPECT_EQ(walls[11].nextwall, 1);
    EXPECT_EQ(walls[11].nextsector, 0);
    const uint32_t before = wallChangeCount[1] + wallChangeCount[11];
    EXPECT_EQ(wallFindNextWall(1, 0), 0);
    EXPECT_EQ(wallChangeCount[1] + wallChangeCount[11], before);
}

// An opening that changes sign along the wall scores its larger end, not the sum: sector 1's floor
// slopes from 1000 at A = (100, 0) to -500 at B = (100, 100) under its ceiling 0, an opening of 1000 and
// -500 (score 1000); sector 2 opens 300 at both ends (score 600).
TEST_F(WallListTest, FindNextWallScoresAnOpeningOfBothSignsByItsLargerEnd) {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, -1000, 1000);
    testmap_addSector({{{100, 0}, {200, 0}, {200, 100}, {100, 100}}}, 0, 1000);
    testmap_addSector({{{100, 0}, {150, 0}, {150, 100}, {100, 100}}}, -150, 150);
    sectorSetSlope(1, 1, -3840); // 1500 units over the 100 from the hinge at y = 0
    ASSERT_EQ(getflorzofslope(1, 100, 100), -500);
    ASSERT_EQ(getflorzofslope(1, 100, 0), 1000);
    EXPECT_EQ(wallFindNextWall(1, 0), 2);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[1].nextsector, 1);
}

// Sector 0 on the left and sectors 1 and 2 to its right, each with a wall opposite sector 0's wall 1
// (walls 7 and 11); sector 2 has the larger vertical opening against sector 0. No links yet.
void buildThreeRooms() {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, -1000, 1000);
    testmap_addSector({{{100, 0}, {200, 0}, {200, 100}, {100, 100}}}, -200, 200);
    testmap_addSector({{{100, 0}, {150, 0}, {150, 100}, {100, 100}}}, -900, 900);
}

TEST_F(WallListTest, FindNextWallPrefersASharedBunchThenSkipsGraySectors) {
    struct BunchCase {
        const char* name;
        int cf0, bunch0, cf1, bunch1; // sector 0's and sector 1's bunch sides (-1: none)
        int grayed;                   // a sector marked gray, or -1
        int count, linked;
    };
    const BunchCase cases[] = {
        {"no bunches: the larger opening", -1, 0, -1, 0, -1, 2, 11},
        {"a shared ceiling bunch wins over the opening", 0, 5, 0, 5, -1, 2, 7},
        {"a shared floor bunch wins too", 1, 3, 1, 3, -1, 2, 7},
        {"a ceiling and a floor of one number are not shared", 0, 4, 1, 4, -1, 2, 11},
        {"a gray sector is passed over", -1, 0, -1, 0, 2, 1, 7},
    };
    for (const BunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        numsectors = numwalls = 0;
        buildThreeRooms();
        memset(yaxGraySectors, 0, sizeof yaxGraySectors);
        if (c.cf0 >= 0) yaxSetBunch(0, c.cf0, c.bunch0);
        if (c.cf1 >= 0) yaxSetBunch(1, c.cf1, c.bunch1);
        if (c.grayed >= 0) yaxGraySectors[c.grayed >> 3] |= uint8_t(1 << (c.grayed & 7));
        EXPECT_EQ(wallFindNextWall(1, 0), c.count);
        EXPECT_EQ(walls[1].nextwall, c.linked);
        EXPECT_EQ(walls[c.linked].nextwall, 1);
    }
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
}

TEST_F(WallListTest, FindNextWallOfARoomOverRoomWallNeedsAnOpening) {
    // Sector 1 lies wholly below sector 0's floor: the opening between them is negative.
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, -1000, 1000);
    testmap_addSector({{{100, 0}, {200, 0}, {200, 100}, {100, 100}}}, 2000, 3000);
    // Wall links through ceilings and floors exist only in a map that holds bunches.
    yaxSetBunch(0, 0, 1);
    for (bool ceilingLink : {false, true}) {
        SCOPED_TRACE(ceilingLink);
        walls[1].nextwall = walls[1].nextsector = walls[7].nextwall = walls[7].nextsector = -1;
        walls[1].cstat = ceilingLink ? 0x400 : 0;
        walls[1].lotag = 0;
        EXPECT_EQ(wallFindNextWall(1, 0), 1);
        // A wall that continues through a ceiling link is joined only across a real opening.
        EXPECT_EQ(walls[1].nextwall, ceilingLink ? -1 : 7);
    }
    // A floor link (0x800 with extra 0 or more) holds back the same way; a negative extra is no link.
    walls[1].nextwall = walls[1].nextsector = walls[7].nextwall = walls[7].nextsector = -1;
    walls[1].cstat = 0x800;
    walls[1].extra = 2;
    EXPECT_EQ(wallFindNextWall(1, 0), 1);
    EXPECT_EQ(walls[1].nextwall, -1);
    walls[1].extra = -1;
    EXPECT_EQ(wallFindNextWall(1, 0), 1);
    EXPECT_EQ(walls[1].nextwall, 7);
}

int16_t hintTable[WALL_SLOTS];
const int16_t* hints() {
    return hintTable;
}

TEST_F(WallListTest, FindNextWallTakesTheEditorsHint) {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, -1000, 1000);
    testmap_addSector({{{100, 0}, {200, 0}, {200, 100}, {100, 100}}}, -200, 200);
    testmap_addSector({{{100, 0}, {150, 0}, {150, 100}, {100, 100}}}, -900, 900);
    for (auto& h : hintTable)
        h = -1;
    hintTable[1] = 7;
    editorCalls.wallHintTable = hints;
    EXPECT_EQ(wallFindNextWall(1, 0), 1);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[1].nextsector, 1);
    EXPECT_EQ(walls[7].nextwall, 1);
    expectConsistentMap();
}

TEST_F(WallListTest, SetFirstWallWithASecondLoopWall) {
    // A sector with a hole (the second loop) and a sector filling the hole; plus a neighbour on the right.
    const int outer = testmap_addSector(
        {{{0, 0}, {300, 0}, {300, 300}, {0, 300}}, {{100, 100}, {100, 200}, {200, 200}, {200, 100}}});
    testmap_addSector({{{100, 100}, {200, 100}, {200, 200}, {100, 200}}});
    testmap_addSector({{{300, 0}, {400, 0}, {400, 300}, {300, 300}}});
    testmap_linkWalls();
    expectConsistentMap();
    const int32_t kx = walls[6].x, ky = walls[6].y; // second loop, its third wall
    setfirstwall(outer, 6);
    EXPECT_EQ(walls[0].x, kx);
    EXPECT_EQ(walls[0].y, ky);
    EXPECT_EQ(wallLoopIndex(outer, 0), 0);
    // The first loop is now the former hole: four walls closing on wall 0.
    EXPECT_EQ(walls[3].point2, 0);
    expectConsistentMap();
    // And a plain rotation within the first loop.
    setfirstwall(outer, 2);
    expectConsistentMap();
    // A wall of another sector is ignored.
    const uint32_t before = wallChangeCount[0];
    setfirstwall(outer, 9);
    EXPECT_EQ(wallChangeCount[0], before);
}

TEST_F(WallListTest, RandomRelinkingKeepsLoopsAndLinks) {
    testmap_grid(6, 5, 128);
    std::srand(7);
    for (int step = 0; step < 300; ++step) {
        const int s = std::rand() % numsectors;
        const int w = sectors[s].wallptr + std::rand() % sectors[s].wallnum;
        if (step % 2) {
            setfirstwall(s, w);
        } else {
            // Cut the wall's link on both sides, then have it found again.
            const int o = walls[w].nextwall;
            if (o >= 0) walls[o].nextwall = walls[o].nextsector = -1;
            walls[w].nextwall = walls[w].nextsector = -1;
            EXPECT_EQ(wallFindNextWall(w, s), o >= 0 ? 1 : 0);
        }
    }
    expectConsistentMap();
    int twoSided = 0;
    for (int w = 0; w < numwalls; ++w)
        twoSided += walls[w].nextwall >= 0;
    EXPECT_EQ(twoSided, 2 * (5 * 5 + 6 * 4));
}

TEST_F(WallListTest, DamagedIndicesCountAsNone) {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    walls[1].point2 = 20000;
    walls[2].nextwall = -5000;
    walls[2].nextsector = 30000;
    walls[3].nextwall = 12000;
    EXPECT_EQ(wallFindNextWall(2, 0), 0);
    setfirstwall(0, 2); // damaged loops: left alone
    EXPECT_EQ(walls[1].point2, 20000);
    EXPECT_EQ(walls[3].nextwall, 12000);
}

} // namespace
