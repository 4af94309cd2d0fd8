#include "engine/core/divide.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/core/tables.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <iterator>

namespace {

class RorTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
    const TestLoop square = {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}};
};

TEST_F(RorTest, RecomputeRenumbersBunchesInOrder) {
    // Records as a version 9 file leaves them: ceilings of sectors 0 and 2 in bunches 7 and 3, the floors
    // of sectors 1 and 3 above them.
    for (int i = 0; i < 4; ++i)
        testmap_addSector({square});
    sectors[0].ceilingstat = 0x400 | 0x1;
    sectors[0].ceilingxpanning = 7;
    sectors[2].ceilingstat = 0x400;
    sectors[2].ceilingxpanning = 3;
    sectors[1].floorstat = 0x400;
    sectors[1].floorxpanning = 7;
    sectors[3].floorstat = 0x400;
    sectors[3].floorxpanning = 3;
    yaxRecompute(0);
    EXPECT_EQ(yaxBunchCount, 2);
    EXPECT_EQ(yaxGetBunch(0, 0), 1);
    EXPECT_EQ(yaxGetBunch(2, 0), 0);
    EXPECT_EQ(yaxGetBunch(1, 1), 1);
    EXPECT_EQ(yaxGetBunch(3, 1), 0);
    EXPECT_EQ(sectors[0].ceilingxpanning, 1);
    EXPECT_EQ(sectors[0].ceilingstat, 0x401);
    EXPECT_EQ(yaxGetBunch(0, 1), -1);
    EXPECT_EQ(yaxBunchFirstSector[0][0], 2);
    EXPECT_EQ(yaxBunchFirstSector[0][1], 0);
    EXPECT_EQ(yaxBunchFirstSector[1][1], 1);
    EXPECT_EQ(yaxBunchNextSector[0][2], -1);
    EXPECT_EQ(yaxMapHasBunches(), 1);
}

TEST_F(RorTest, ListsAreAscending) {
    for (int i = 0; i < 6; ++i)
        testmap_addSector({square});
    for (int s : {4, 1, 3})
        yaxSetBunch(s, 0, 5);
    yaxRecompute(0);
    std::vector<int> list;
    for (int s = yaxBunchFirstSector[0][0]; s >= 0; s = yaxBunchNextSector[0][s])
        list.push_back(s);
    EXPECT_EQ(list, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(yaxBunchCount, 1);
}

TEST_F(RorTest, MapsWithoutBunchesGiveTheBitsNoMeaning) {
    // A version 8 map whose records have the bits set: no lists, no count, every accessor -1.
    testmap_addSector({square});
    testmap_addSector({square});
    sectors[0].ceilingstat = 0x400;
    sectors[0].ceilingxpanning = 9;
    walls[0].cstat = 0xC00;
    walls[0].lotag = 5;
    walls[0].extra = 6;
    walls[5].nextsector = 1;
    yaxRecompute(1);
    EXPECT_EQ(yaxBunchCount, 0);
    EXPECT_EQ(yaxBunchFirstSector[0][9], -1);
    EXPECT_EQ(yaxGetBunch(0, 0), -1);
    EXPECT_EQ(yaxGetNextWall(0, 0), -1);
    EXPECT_EQ(yaxGetNextWall(0, 1), -1);
    EXPECT_EQ(yaxGetNextSector(0, 0), -1);
    EXPECT_EQ(yaxFindSectorAcross(10, 10, 0, 0), -1);
    // Setting a bunch on -1 leaves the meaningless wall bits alone.
    yaxSetBunch(0, 0, -1);
    EXPECT_EQ(walls[0].cstat, 0xC00);
    EXPECT_EQ(walls[0].lotag, 5);
    EXPECT_EQ(yaxMapHasBunches(), 0);
}

TEST_F(RorTest, NextWallsOutsideTheMapAreNone) {
    testmap_addSector({square});
    yaxSetBunch(0, 0, 0);
    yaxSetNextWall(0, 0, 3);
    walls[1].cstat |= 0x400;
    walls[1].lotag = 9999;
    walls[2].cstat |= 0x800;
    walls[2].extra = -300;
    walls[3].nextsector = 77;
    yaxRecompute(0);
    EXPECT_EQ(yaxGetNextWall(0, 0), 3);
    EXPECT_EQ(yaxGetNextSector(0, 0), -1); // wall 3's nextsector is outside the map
    EXPECT_EQ(yaxGetNextWall(1, 0), -1);
    EXPECT_EQ(yaxGetNextWall(2, 1), -1);
    EXPECT_EQ(yaxGetNextWall(numwalls, 0), -1);
    EXPECT_EQ(yaxGetNextWall(-1, 0), -1);
    EXPECT_EQ(walls[1].lotag, 9999); // left for the corruption checker
}

TEST_F(RorTest, SetBunchMinusOneAndMinusTwo) {
    const int lower = testmap_addSector({square}, 0, 1000);
    const int upper = testmap_addSector({square}, -1000, 0);
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(upper, 1, 0);
    for (int i = 0; i < 4; ++i) {
        yaxSetNextWall(i, 0, 4 + i);
        yaxSetNextWall(4 + i, 1, i);
    }
    yaxRecompute(0);
    yaxSetBunch(lower, 0, -2); // own links only
    EXPECT_EQ(yaxGetBunch(lower, 0), -1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(walls[i].cstat & 0x400, 0);
        EXPECT_EQ(walls[i].lotag, 0);
        EXPECT_EQ(yaxGetNextWall(4 + i, 1), i);
    }
    for (int i = 0; i < 4; ++i)
        yaxSetNextWall(i, 0, 4 + i);
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(lower, 0, -1); // and the links back
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(walls[i].cstat & 0x400, 0);
        EXPECT_EQ(walls[4 + i].cstat & 0x800, 0);
        EXPECT_EQ(walls[4 + i].extra, -1);
    }
    yaxSetNextWall(4, 1, -1);
    EXPECT_EQ(walls[4].extra, -1);
    EXPECT_EQ(walls[4].cstat & 0x800, 0);
}

TEST_F(RorTest, FindSectorAcrossAndHeightsThroughBunches) {
    const int lower = testmap_addSector({square}, 0, 1000);
    const int upper = testmap_addSector({{{0, 0}, {512, 0}, {512, 1024}, {0, 1024}}}, -1000, 0);
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(upper, 1, 0);
    yaxRecompute(0);
    EXPECT_EQ(yaxFindSectorAcross(100, 100, lower, 0), upper);
    EXPECT_EQ(yaxFindSectorAcross(800, 100, lower, 0), -1); // outside the upper sector
    EXPECT_EQ(yaxFindSectorAcross(100, 100, upper, 1), lower);
    EXPECT_EQ(yaxFindSectorAcross(100, 100, upper, 0), -1); // ceiling not extended
    int32_t c, f;
    yaxGetCeilFlorZ(lower, 100, 100, &c, &f);
    EXPECT_EQ(c, -1000);
    EXPECT_EQ(f, 1000);
    // Bit 0x200 stops the walk.
    sectors[lower].ceilingstat |= 0x200;
    yaxGetCeilFlorZ(lower, 100, 100, &c, &f);
    EXPECT_EQ(c, 0);
    sectors[lower].ceilingstat &= ~0x200;
    // A point outside the topmost sector (the upper one, whose ceiling is not extended): its ceiling
    // height comes from the nearest point of its walls, (512, 1024), which the slope tells from the point.
    sectorSetSlope(upper, 0, 4096); // hinge along y = 0
    yaxGetCeilFlorZ(upper, 800, 1300, &c, &f);
    EXPECT_EQ(c, getceilzofslope(upper, 512, 1024));
    EXPECT_NE(c, getceilzofslope(upper, 800, 1300));
    EXPECT_EQ(f, 0);
    yaxGetCeilFlorZ(upper, 800, 300, &c, &f);
    EXPECT_EQ(f, 1000); // the floor walk reaches the lower sector, which holds the point
    // Bit 0x200 of the floor stops the walk down.
    sectors[upper].floorstat |= 0x200;
    yaxGetCeilFlorZ(upper, 100, 100, &c, &f);
    EXPECT_EQ(f, 0);
}

// The next sector across a bunch is the nextsector of the linked wall on the other level, not of the
// wall itself.
TEST_F(RorTest, NextSectorIsTheLinkedWallsNeighbour) {
    const int lower = testmap_addSector({square}, 0, 1000);
    const int upper = testmap_addSector({square}, -1000, 0);
    const int side = testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}}, -1000, 0);
    // Upper's wall 5 runs from (1024, 0) to (1024, 1024); side's wall 11 back along it.
    walls[5].nextsector = int16_t(side), walls[5].nextwall = 11;
    walls[11].nextsector = int16_t(upper), walls[11].nextwall = 5;
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(upper, 1, 0);
    for (int i = 0; i < 4; ++i) {
        yaxSetNextWall(i, 0, 4 + i);
        yaxSetNextWall(4 + i, 1, i);
    }
    yaxRecompute(0);
    EXPECT_EQ(yaxGetNextSector(1, 0), side);
    EXPECT_EQ(yaxGetNextSector(0, 0), -1); // linked to a one-sided wall
    EXPECT_EQ(yaxGetNextSector(1, 1), -1); // no floor link
    EXPECT_EQ(yaxGetNextSector(11, 1), -1);
}

TEST_F(RorTest, EditorMaskGraysOtherLevels) {
    const int lower = testmap_addSector({square}, 0, 1000);
    const int upper = testmap_addSector({square}, -1000, 0);
    const int plain = testmap_addSector({{{2000, 0}, {3000, 0}, {3000, 1000}, {2000, 1000}}}, -5000, 5000);
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(upper, 1, 0);
    yaxRecompute(0);
    yaxUpdateEditorMask(500); // the lower level
    EXPECT_EQ(yaxGrayCount, 1);
    EXPECT_TRUE(yaxGraySectors[0] & (1 << upper));
    EXPECT_FALSE(yaxGraySectors[0] & (1 << lower));
    EXPECT_EQ(yaxGrayWalls[0], 0xF0); // walls 4..7
    // On the plane between the levels (z 0) the upper level is edited: a ceiling at z is above it, a
    // floor at z is not.
    yaxUpdateEditorMask(0);
    EXPECT_EQ(yaxGrayCount, 1);
    EXPECT_TRUE(yaxGraySectors[0] & (1 << lower));
    yaxUpdateEditorMask(1);
    EXPECT_TRUE(yaxGraySectors[0] & (1 << upper));
    EXPECT_FALSE(yaxGraySectors[0] & (1 << lower));
    autogray = 1;
    yaxUpdateEditorMask(500); // the plain sector reaches past the lower level's range
    EXPECT_EQ(yaxGrayCount, 2);
    EXPECT_TRUE(yaxGraySectors[0] & (1 << plain));
    autogray = 0;
}

// Autogray against the range 0 .. 1000 of the extended sector at the edited height: sectors reaching
// above its ceiling or below its floor are grayed, those within it or exactly on its ends are not.
TEST_F(RorTest, AutograyKeepsSectorsWithinTheLevelsRange) {
    const int lower = testmap_addSector({square}, 0, 1000);
    const int upper = testmap_addSector({square}, -1000, 0);
    struct Plain {
        int32_t ceiling, floor;
        bool grayed;
    };
    const Plain plains[] = {{100, 900, false}, {0, 1000, false}, {-1, 900, true}, {100, 1001, true}};
    for (size_t i = 0; i < std::size(plains); ++i) {
        const int32_t x = 2000 + 2000 * int32_t(i);
        testmap_addSector({{{x, 0}, {x + 1000, 0}, {x + 1000, 1000}, {x, 1000}}}, plains[i].ceiling,
                          plains[i].floor);
    }
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(upper, 1, 0);
    yaxRecompute(0);
    autogray = 1;
    yaxUpdateEditorMask(500);
    autogray = 0;
    for (size_t i = 0; i < std::size(plains); ++i)
        EXPECT_EQ(bool(yaxGraySectors[0] & (1 << (2 + i))), plains[i].grayed) << i;
    EXPECT_EQ(yaxGrayCount, 3);
    // Walls of the grayed sectors only: sector 4's are 16..19, sector 5's 20..23.
    EXPECT_EQ(yaxGrayWalls[1], 0x00);
    EXPECT_EQ(yaxGrayWalls[2], 0xFF);
    // At the upper level (-1000 .. 0, extended below only) every plain sector reaches below its floor,
    // and the lower sector lies below the level.
    autogray = 1;
    yaxUpdateEditorMask(-500);
    autogray = 0;
    EXPECT_EQ(yaxGrayCount, 5);
    EXPECT_FALSE(yaxGraySectors[0] & (1 << upper));
}

} // namespace
