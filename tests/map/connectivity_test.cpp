#include "engine/map/connectivity.h"
#include "engine/map/ror.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

namespace {

class ConnectivityTest : public OstravelTest {};

TEST_F(ConnectivityTest, TwoSidedWallsConnectAndLoneSectorsReachOnlyThemselves) {
    testmap_grid(3, 2, 1024); // six sectors, all joined
    const int alone = testmap_addSector({{{9000, 0}, {9100, 0}, {9100, 100}, {9000, 100}}});
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(sectorsConnected(a, b), 1) << a << "," << b;
    EXPECT_EQ(sectorsConnected(alone, alone), 1);
    EXPECT_EQ(sectorsConnected(alone, 0), 0);
    EXPECT_EQ(sectorsConnected(5, alone), 0);
    EXPECT_EQ(sectorsConnected(-1, 0), 0);
    EXPECT_EQ(sectorsConnected(0, numsectors), 0);
}

TEST_F(ConnectivityTest, SectorsJoinedOnlyThroughABunchAreConnected) {
    // Two sectors stacked, and a third beside the upper one: the room-over-room next walls of the lower
    // sector's ceiling are the walls of the sector beside, whose nextsector is the upper sector.
    const int lower = testmap_addSector({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}}, 0, 1000);
    const int upper = testmap_addSector({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}}, -1000, 0);
    const int beside = testmap_addSector({{{1000, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}}}, -1000, 0);
    testmap_linkWalls();
    // The lower sector's walls lie under the upper's walls at the same points; linkWalls links none of them
    // to each other (same direction), and the lower sector has no two-sided wall.
    for (int w = sectors[lower].wallptr; w < sectors[lower].wallptr + 4; ++w) {
        walls[w].nextwall = walls[w].nextsector = -1;
        walls[w + 4].nextwall = walls[w + 4].nextsector = -1;
    }
    walls[5].nextwall = 11; // upper's right wall joins beside's left wall
    walls[5].nextsector = int16_t(beside);
    walls[11].nextwall = 5;
    walls[11].nextsector = int16_t(upper);
    EXPECT_EQ(sectorsConnected(lower, upper), 0);
    EXPECT_EQ(sectorsConnected(upper, beside), 1);
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(upper, 1, 0);
    yaxSetNextWall(1, 0, 5); // lower's right wall, ceiling side: upper's right wall (nextsector beside)
    yaxSetNextWall(5, 1, 1);
    yaxRecompute(0);
    EXPECT_EQ(sectorsConnected(lower, beside), 1);
    EXPECT_EQ(sectorsConnected(beside, upper), 1);
    EXPECT_EQ(sectorsConnected(lower, upper), 1);
}

TEST_F(ConnectivityTest, RoomsStackedWithOneSidedWallsMeetThroughTheirBunch) {
    // Two rooms of the same outline, both with one-sided walls only: the opening between the lower one's
    // ceiling and the upper one's floor is their only link.
    const int lower = testmap_addSector({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}}, 0, 1000);
    const int upper = testmap_addSector({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}}, -1000, 0);
    EXPECT_EQ(sectorsConnected(lower, upper), 0);
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(upper, 1, 0);
    yaxRecompute(0);
    EXPECT_EQ(sectorsConnected(lower, upper), 1);
    EXPECT_EQ(sectorsConnected(upper, lower), 1);
}

TEST_F(ConnectivityTest, CachedQueryKeepsTheBitmapUntilTheSectorCountChanges) {
    testmap_addSector({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}});
    testmap_addSector({{{1000, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}}});
    EXPECT_EQ(sectorsConnectedCached(0, 1), 0); // computed: absent before
    walls[1].nextwall = 7;
    walls[1].nextsector = 1;
    walls[7].nextwall = 1;
    walls[7].nextsector = 0;
    EXPECT_EQ(sectorsConnectedCached(0, 1), 0); // the bitmap as last computed
    EXPECT_EQ(sectorsConnected(0, 1), 1);       // brought up to date
    EXPECT_EQ(sectorsConnectedCached(0, 1), 1);
    testmap_addSector({{{2000, 0}, {3000, 0}, {3000, 1000}, {2000, 1000}}});
    EXPECT_EQ(sectorsConnectedCached(2, 2), 1); // another sector count: computed again
    EXPECT_EQ(sectorsConnectedCached(0, 2), 0);
    EXPECT_EQ(sectorsConnectedCached(0, 3), 0);
}

TEST_F(ConnectivityTest, WallOnlyEditsRebuildTheBitmap) {
    testmap_addSector({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}});
    testmap_addSector({{{1000, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}}});
    testmap_addSector({{{2000, 0}, {3000, 0}, {3000, 1000}, {2000, 1000}}});
    EXPECT_EQ(sectorsConnected(0, 1), 0);
    const uint64_t keyBefore = sectorConnectivityKey;
    // Make the wall between 0 and 1 two-sided: only wall fields change.
    walls[1].nextwall = 7;
    walls[1].nextsector = 1;
    walls[7].nextwall = 1;
    walls[7].nextsector = 0;
    EXPECT_EQ(sectorsConnected(0, 1), 1);
    EXPECT_NE(sectorConnectivityKey, keyBefore);
    EXPECT_EQ(sectorsConnected(1, 2), 0);
    // Cut it again: the reused bitmap starts from zero, so no stale bit survives.
    walls[1].nextwall = walls[1].nextsector = -1;
    walls[7].nextwall = walls[7].nextsector = -1;
    EXPECT_EQ(sectorsConnected(1, 0), 0);
    EXPECT_EQ(sectorsConnected(0, 1), 0);
}

TEST_F(ConnectivityTest, DamagedNextsectorCountsAsNone) {
    testmap_addSector({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}});
    walls[2].nextsector = 3000;
    walls[3].nextsector = -200;
    EXPECT_EQ(sectorsConnected(0, 0), 1);
    EXPECT_EQ(walls[2].nextsector, 3000);
}

TEST_F(ConnectivityTest, NoSectorsNoBitmap) {
    computeSectorConnectivity();
    EXPECT_EQ(sectorConnectivity, nullptr);
    EXPECT_EQ(sectorsConnected(0, 0), 0);
}

} // namespace
