#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

class SectorSearchTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
};

TEST_F(SectorSearchTest, SearchCases) {
    testmap_grid(4, 4, 1024); // sectors 0..15, 1024 square, lower-left at the origin
    int16_t s;

    // A point on the wall shared by sectors 5 and 6 stays in the start sector when the search starts there.
    s = 5;
    EXPECT_EQ(updatesector(2048, 1500, &s), 5);
    s = 6;
    EXPECT_EQ(updatesector(2048, 1500, &s), 6);
    EXPECT_EQ(s, 6);

    // A neighbour's point is found through the walls.
    s = 0;
    EXPECT_EQ(updatesectorneighbor(1100, 300, &s, 256, 1536), 1);
    // A start more than 256 away: the neighbour search fails at once, the outward scan still finds it.
    s = 0;
    EXPECT_EQ(updatesectorneighbor(3500, 3500, &s, 256, 1536), -1);
    EXPECT_EQ(s, -1);
    s = 0;
    EXPECT_EQ(updatesector(3500, 3500, &s), 15);
    EXPECT_EQ(s, 15);

    // The start bound: a point 256 units (|dx| + |dy|) from the start sector is searched for, 300 units is
    // too far.
    s = 0;
    EXPECT_EQ(updatesectorneighbor(1024 + 256, 500, &s, 256, 1536), 1);
    s = 0;
    EXPECT_EQ(updatesectorneighbor(1024 + 300, 500, &s, 256, 1536), -1);
    s = 0;
    EXPECT_EQ(updatesectorneighborz(1024 + 256, 500, 0, &s, 256, 1536), 1);
    s = 0;
    EXPECT_EQ(updatesectorneighborz(1024 + 300, 500, 0, &s, 256, 1536), -1);
    // The neighbour bound: sector 2's point lies 52 units beyond sector 1, which must be queued on the way.
    s = 0;
    EXPECT_EQ(updatesectorneighbor(2100, 500, &s, 4096, 100), 2);
    s = 0;
    EXPECT_EQ(updatesectorneighbor(2100, 500, &s, 4096, 51), -1);
    s = 0;
    EXPECT_EQ(updatesectorneighborz(2100, 500, 0, &s, 4096, 51), -1);
    // A neighbour that holds the point enters the queue whatever the bound: (1500, 500) lies 476 from
    // sector 1's nearest wall.
    s = 0;
    EXPECT_EQ(updatesectorneighbor(1500, 500, &s, 4096, 100), 1);
    s = 2;
    EXPECT_EQ(updatesectorneighborz(1500, 500, 0, &s, 4096, 100), 1);

    // Outside every sector: -1 from every search.
    for (int start : {-1, 0, 7, 15}) {
        s = int16_t(start);
        EXPECT_EQ(updatesector(-500, 99999, &s), -1);
        s = int16_t(start);
        EXPECT_EQ(updatesectorz(-500, 99999, 0, &s), -1);
        s = int16_t(start);
        EXPECT_EQ(sectorFindOutward(-500, 99999, &s), -1);
        uint8_t none[MAXSECTORS / 8] = {};
        s = int16_t(start);
        EXPECT_EQ(sectorFindExcluding(-500, 99999, &s, none), -1);
        EXPECT_EQ(s, -1);
    }

    // The height test: the point is in sector 3 at z between its ceiling and floor only.
    s = 3;
    EXPECT_EQ(updatesectorz(3500, 500, 0, &s), 3);
    s = 3;
    EXPECT_EQ(updatesectorz(3500, 500, 9000, &s), -1);
    // A z exactly on the floor (8192) or the ceiling (-8192) passes; one unit beyond does not.
    struct HeightCase {
        int32_t z;
        int16_t expected;
    };
    for (const HeightCase& c :
         {HeightCase{8192, 3}, HeightCase{8193, -1}, HeightCase{-8192, 3}, HeightCase{-8193, -1}}) {
        s = 3;
        EXPECT_EQ(updatesectorz(3500, 500, c.z, &s), c.expected) << c.z;
        s = 0;
        EXPECT_EQ(updatesectorneighborz(3500, 500, c.z, &s, 4096, 4096), c.expected) << c.z;
        s = -1;
        EXPECT_EQ(sectorFindOutwardZ(3500, 500, c.z, &s), c.expected) << c.z;
        s = 12;
        EXPECT_EQ(sectorFindOutwardZ(3500, 500, c.z, &s), c.expected) << c.z;
    }

    // Excluding search: from -1 the middle sector is tested first; an excluded sector is never the answer.
    uint8_t excluded[MAXSECTORS / 8] = {};
    s = -1;
    EXPECT_EQ(sectorFindExcluding(500, 2500, &s, excluded), 8);
    excluded[1] = 1; // sector 8
    s = 9;
    EXPECT_EQ(sectorFindExcluding(500, 2500, &s, excluded), -1);
    s = 9;
    EXPECT_EQ(sectorFindExcluding(1500, 2500, &s, excluded), 9);
}

TEST_F(SectorSearchTest, OutwardScanPrefersTheHigherNumberOnTies) {
    // Five overlapping squares; the point lies in sectors 1 and 3 only. From -1 the scan starts at 2,
    // then tries 3 before 1.
    for (int i = 0; i < 5; ++i) {
        const int32_t x = (i == 1 || i == 3) ? 0 : 5000 + 1000 * i;
        testmap_addSector({{{x, 0}, {x + 100, 0}, {x + 100, 100}, {x, 100}}});
    }
    int16_t s = -1;
    EXPECT_EQ(updatesector(50, 50, &s), 3);
    s = 1;
    EXPECT_EQ(updatesector(50, 50, &s), 1);
    s = 0;
    EXPECT_EQ(sectorFindOutward(50, 50, &s), 1);
    s = 4;
    EXPECT_EQ(sectorFindOutward(50, 50, &s), 3);
    // A start far from the point (sectors 0 and 4 lie 5000 away): the neighbour search fails and the outward
    // scan runs from the number as given, so the nearer number of the two wins, in both directions.
    for (const auto& [start, expected] : {std::pair<int16_t, int>{0, 1}, std::pair<int16_t, int>{4, 3}}) {
        s = start;
        EXPECT_EQ(updatesector(50, 50, &s), expected) << start;
        s = start;
        EXPECT_EQ(updatesectorz(50, 50, 0, &s), expected) << start;
    }
    // The excluding search from -1 starts at numsectors / 2 = 2, so 3 comes before 1 unless excluded.
    uint8_t excluded[MAXSECTORS / 8] = {};
    s = -1;
    EXPECT_EQ(sectorFindExcluding(50, 50, &s, excluded), 3);
    excluded[0] = 1 << 3;
    s = -1;
    EXPECT_EQ(sectorFindExcluding(50, 50, &s, excluded), 1);
}

TEST_F(SectorSearchTest, UpdatesectorzFollowsBunchesDownAndStopsAtTheFloor) {
    // Three stacked copies of one square: top (floor bunch 0), middle (ceiling bunch 0, floor bunch 1),
    // bottom (ceiling bunch 1).
    const TestLoop square = {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}};
    const int top = testmap_addSector({square}, -2000, 0);
    const int middle = testmap_addSector({square}, 0, 1000);
    const int bottom = testmap_addSector({square}, 1000, 2000);
    yaxSetBunches(top, -3, 0);
    yaxSetBunches(middle, 0, 1);
    yaxSetBunches(bottom, 1, -3);
    yaxRecompute(0);
    int16_t s = int16_t(top);
    EXPECT_EQ(updatesectorz(500, 500, 500, &s), middle);
    s = int16_t(top);
    EXPECT_EQ(updatesectorz(500, 500, 1500, &s), bottom);
    EXPECT_EQ(s, bottom);
    // The neighbour search alone (no outward scan behind it) goes down through the bunches too.
    s = int16_t(top);
    EXPECT_EQ(updatesectorneighborz(500, 500, 500, &s, 256, 1536), middle);
    s = int16_t(top);
    EXPECT_EQ(updatesectorneighborz(500, 500, 1500, &s, 256, 1536), bottom);
    s = int16_t(bottom);
    EXPECT_EQ(updatesectorz(500, 500, -1000, &s), top);
    // Exactly on the middle room's floor or ceiling the search stops in the middle room.
    s = int16_t(top);
    EXPECT_EQ(updatesectorz(500, 500, 1000, &s), middle);
    s = int16_t(bottom);
    EXPECT_EQ(updatesectorz(500, 500, 0, &s), middle);
    s = int16_t(bottom);
    EXPECT_EQ(updatesectorz(500, 500, -1, &s), top);
    s = int16_t(top);
    EXPECT_EQ(updatesectorz(500, 500, 1001, &s), bottom);
    // A start number MAXSECTORS + s takes s without the height test (z is above top's unextended ceiling).
    s = int16_t(MAXSECTORS + top);
    EXPECT_EQ(updatesectorneighborz(500, 500, -5000, &s, 256, 1536), top);
    s = int16_t(top);
    EXPECT_EQ(updatesectorneighborz(500, 500, -5000, &s, 256, 1536), -1);
}

// The middle room of the stack with a sloped floor and a sloped ceiling (the rooms beside them alike),
// hinged on its first wall (along x), and a point whose x and y differ: the search judges the point against
// the planes' heights at the point itself. Between the floor's height at (x, y) and at (x, x) the point is
// in the middle room, not in the room below; likewise for the ceiling and the room above.
TEST_F(SectorSearchTest, UpdatesectorzMeasuresSlopedPlanesAtThePoint) {
    const TestLoop square = {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}};
    const int top = testmap_addSector({square}, -20000, 0);
    const int middle = testmap_addSector({square}, 0, 1000);
    const int bottom = testmap_addSector({square}, 1000, 20000);
    yaxSetBunches(top, -3, 0);
    yaxSetBunches(middle, 0, 1);
    yaxSetBunches(bottom, 1, -3);
    yaxRecompute(0);
    // Each shared plane slopes alike on both sides of its bunch.
    sectors[middle].floorstat |= 2;
    sectors[middle].floorheinum = 2048; // deeper away from the hinge
    sectors[bottom].ceilingstat |= 2;
    sectors[bottom].ceilingheinum = 2048;
    sectors[middle].ceilingstat |= 2;
    sectors[middle].ceilingheinum = -2048; // higher away from the hinge
    sectors[top].floorstat |= 2;
    sectors[top].floorheinum = -2048;
    constexpr int32_t x = 200, y = 800;
    const int32_t floorHere = getflorzofslope(middle, x, y), floorThere = getflorzofslope(middle, x, x);
    const int32_t ceilingHere = getceilzofslope(middle, x, y), ceilingThere = getceilzofslope(middle, x, x);
    ASSERT_GT(floorHere, floorThere + 100);
    ASSERT_LT(ceilingHere, ceilingThere - 100);
    for (const int from : {top, middle, bottom}) {
        SCOPED_TRACE(from);
        int16_t s = int16_t(from);
        EXPECT_EQ(updatesectorz(x, y, (floorHere + floorThere) / 2, &s), middle) << "below the floor there";
        s = int16_t(from);
        EXPECT_EQ(updatesectorz(x, y, (ceilingHere + ceilingThere) / 2, &s), middle)
            << "above the ceiling there";
        s = int16_t(from);
        EXPECT_EQ(updatesectorz(x, y, floorHere + 50, &s), bottom);
        s = int16_t(from);
        EXPECT_EQ(updatesectorz(x, y, ceilingHere - 50, &s), top);
    }
}

// Seven separate slanted quadrilaterals spread over the whole map range (no walls shared, so only the
// outward scan can find them): every search started from nothing (-1, scanning from sector 3 both ways)
// or from the far end of the numbering reaches the first sector and the last.
TEST_F(SectorSearchTest, SearchesFromNothingReachBothEndsOfTheNumbering) {
    auto centre = [](int i) {
        return std::pair<int32_t, int32_t>{-520000 + i * 170000, 510000 - i * 165000};
    };
    for (int i = 0; i < 7; ++i) {
        const auto [cx, cy] = centre(i);
        testmap_addSector({{{cx - 3000, cy - 1100},
                            {cx + 2500, cy - 2300},
                            {cx + 3100, cy + 1700},
                            {cx - 2200, cy + 2900}}});
    }
    for (const int target : {0, 6, 2, 4}) {
        const auto [cx, cy] = centre(target);
        const int32_t x = cx + 1700, y = cy + 1900; // inside only near the slanted far corner
        for (const int start : {-1, 6 - target, 3, target}) {
            SCOPED_TRACE(testing::Message() << "sector " << target << " from " << start);
            int16_t s = int16_t(start);
            EXPECT_EQ(updatesector(x, y, &s), target);
            EXPECT_EQ(s, target);
            s = int16_t(start);
            EXPECT_EQ(updatesectorz(x, y, 4000, &s), target);
            s = int16_t(start);
            EXPECT_EQ(sectorFindOutward(x, y, &s), target);
            s = int16_t(start);
            EXPECT_EQ(sectorFindOutwardZ(x, y, -4000, &s), target);
            s = int16_t(start);
            EXPECT_EQ(updatesectorz(x, y, 9000, &s), -1) << "below every floor";
            uint8_t none[MAXSECTORS / 8] = {};
            s = int16_t(start);
            EXPECT_EQ(sectorFindExcluding(x, y, &s, none), target);
            uint8_t excluded[MAXSECTORS / 8] = {};
            excluded[target >> 3] = uint8_t(1 << (target & 7));
            s = int16_t(start);
            EXPECT_EQ(sectorFindExcluding(x, y, &s, excluded), -1);
        }
        // Just outside the slanted edge from (cx + 2500, cy - 2300) to (cx + 3100, cy + 1700).
        int16_t s = -1;
        EXPECT_EQ(updatesector(cx + 2900, cy - 600, &s), -1) << target;
        EXPECT_EQ(sectorContainsPoint(cx + 2700, cy - 600, int16_t(target)), 1) << target;
    }
}

TEST_F(SectorSearchTest, DamagedLinksAreSkipped) {
    testmap_grid(2, 1, 1024);
    walls[1].nextsector = 4000; // out of the map
    walls[2].point2 = -7;
    int16_t s = 0;
    EXPECT_EQ(updatesector(1500, 500, &s), 1);
    EXPECT_GE(sectorContainsPoint(500, 500, 0), 0);
    EXPECT_EQ(walls[1].nextsector, 4000);
}

// A flat room and beside it a room whose floor and ceiling slope from a slanted first wall, so that their
// heights change along x and along y. Points in the sloped room near the shared wall, at heights between
// its planes' heights at the point and at (x, x) or (y, y), nearer the hinge and farther from it: the
// neighbour search from the flat room and the outward scan judge the point by the planes' heights at the
// point itself.
TEST_F(SectorSearchTest, SearchesWithAHeightMeasureSlopesAtThePoint) {
    const int flat = testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1600}, {0, 1600}}}, -30000, 30000);
    const int sloped = testmap_addSector({{{1024, 0}, {2300, 300}, {2100, 1500}, {1024, 1600}}}, -8000, 8000);
    testmap_linkWalls();
    sectors[sloped].floorstat |= 2;
    sectors[sloped].floorheinum = 3000;
    sectors[sloped].ceilingstat |= 2;
    sectors[sloped].ceilingheinum = -2500;
    struct Probe {
        int32_t x, y, px, py;
    };
    int inside = 0, outside = 0;
    for (const Probe& p :
         {Probe{1150, 700, 1150, 1150}, Probe{1150, 700, 700, 700}, Probe{1100, 1400, 1100, 1100}}) {
        const int32_t floorHere = getflorzofslope(sloped, p.x, p.y),
                      floorThere = getflorzofslope(sloped, p.px, p.py);
        const int32_t ceilingHere = getceilzofslope(sloped, p.x, p.y);
        const int32_t ceilingThere = getceilzofslope(sloped, p.px, p.py);
        ASSERT_GT(std::abs(floorHere - floorThere), 100);
        ASSERT_GT(std::abs(ceilingHere - ceilingThere), 100);
        for (const int32_t z : {(floorHere + floorThere) / 2, (ceilingHere + ceilingThere) / 2}) {
            const int expected = ceilingHere <= z && z <= floorHere ? sloped : -1;
            SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ") at z " << z << " against ("
                                            << p.px << ", " << p.py << ")");
            int16_t s = int16_t(flat);
            EXPECT_EQ(updatesectorz(p.x, p.y, z, &s), expected);
            s = int16_t(flat);
            EXPECT_EQ(updatesectorneighborz(p.x, p.y, z, &s, 256, 1536), expected);
            s = -1;
            EXPECT_EQ(sectorFindOutwardZ(p.x, p.y, z, &s), expected);
            (expected == sloped ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

// Whether the point lies strictly inside a convex loop (every turn from an edge to the point the same way),
// worked out here from the corners alone.
bool insideConvexLoop(const TestLoop& loop, int64_t x, int64_t y) {
    int positive = 0, negative = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const TestPoint& a = loop[i];
        const TestPoint& b = loop[(i + 1) % loop.size()];
        const int64_t turn =
            (int64_t(b.first) - a.first) * (y - a.second) - (int64_t(b.second) - a.second) * (x - a.first);
        positive += turn > 0;
        negative += turn < 0;
    }
    return positive == int(loop.size()) || negative == int(loop.size());
}

struct SearchStoreys {
    int top, middle, bottom;
};

// Three copies of `quad` stacked one on another (top -26000 .. -9000, middle .. 4000, bottom .. 23000),
// the top's floor and the middle's ceiling joined by bunch 0, the middle's floor and the bottom's ceiling
// by 1.
SearchStoreys stackThreeStoreys(const TestLoop& quad) {
    const SearchStoreys st{testmap_addSector({quad}, -26000, -9000), testmap_addSector({quad}, -9000, 4000),
                           testmap_addSector({quad}, 4000, 23000)};
    yaxSetBunches(st.top, -3, 0);
    yaxSetBunches(st.middle, 0, 1);
    yaxSetBunches(st.bottom, 1, -3);
    yaxRecompute(0);
    return st;
}

// Three stacked copies of a slanted quadrilateral far out in the map, and a point whose x and y differ by
// hundreds of thousands of units (so that (x, x) and (y, y) lie far outside the stack). The neighbour
// search alone (no outward scan behind it) crosses the bunches at the point itself, down and up, one
// storey or two, and leaves the number it returns in the caller's variable. From the middle room a height
// exactly on its floor or its ceiling (a sprite resting on a glass floor) stays in the middle room.
TEST_F(SectorSearchTest, BunchesAreCrossedAtThePointItselfBothWays) {
    constexpr int32_t cx = -310000, cy = 415000;
    const TestLoop quad = {
        {cx - 3100, cy - 900}, {cx + 2700, cy - 1700}, {cx + 3300, cy + 2100}, {cx - 2500, cy + 2600}};
    const SearchStoreys stack = stackThreeStoreys(quad);
    const int top = stack.top, middle = stack.middle, bottom = stack.bottom;
    constexpr int32_t x = cx + 400, y = cy + 300;
    ASSERT_TRUE(insideConvexLoop(quad, x, y));
    ASSERT_FALSE(insideConvexLoop(quad, x, x));
    ASSERT_FALSE(insideConvexLoop(quad, y, y));
    struct StoreyCase {
        int from;
        int32_t z;
        int expected;
    };
    for (const StoreyCase& c :
         {StoreyCase{top, -2000, middle}, StoreyCase{top, 15000, bottom}, StoreyCase{middle, 15000, bottom},
          StoreyCase{bottom, 0, middle}, StoreyCase{bottom, -20000, top}, StoreyCase{middle, -20000, top},
          StoreyCase{middle, 4000, middle}, StoreyCase{middle, -9000, middle}}) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " at z " << c.z);
        int16_t s = int16_t(c.from);
        EXPECT_EQ(updatesectorneighborz(x, y, c.z, &s, 256, 1536), c.expected);
        EXPECT_EQ(s, c.expected);
        s = int16_t(c.from);
        EXPECT_EQ(updatesectorz(x, y, c.z, &s), c.expected);
    }
}

// Four rooms scattered over the map: room 0 stands alone; room 1's first wall (slanted) is shared with
// room 3; room 2 overlaps room 3 around the point, which lies in rooms 2 and 3 only. Numbered one after the
// other, each room's walls follow the one before it, so a walk over a room's walls that runs one wall too
// far steps onto the first wall of the next room.
TEST_F(SectorSearchTest, OnlyTheGivenRoomsOwnWallsLeadToNeighbours) {
    const TestLoop loops[4] = {
        {{211900, -148900}, {217700, -149700}, {218300, -145900}, {212500, -145400}},
        {{-402000, 297000}, {-398500, 301700}, {-401320, 303800}, {-404500, 298900}},
        {{-399900, 297600}, {-398100, 297100}, {-397600, 299000}, {-399300, 299400}},
        {{-398500, 301700}, {-402000, 297000}, {-399000, 294700}, {-395900, 299900}},
    };
    for (const TestLoop& loop : loops)
        testmap_addSector({loop});
    testmap_linkWalls();
    ASSERT_EQ(walls[sectors[1].wallptr].nextsector, 3);
    constexpr int32_t x = -398850, y = 298325;
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(insideConvexLoop(loops[k], x, y), k >= 2) << k;
    constexpr int32_t far = 1 << 21; // bounds that let every room be searched
    // From room 0 nothing joins it to the others: the neighbour search alone finds nothing.
    int16_t s = 0;
    EXPECT_EQ(updatesectorneighbor(x, y, &s, far, far), -1);
    s = 0;
    EXPECT_EQ(updatesectorneighborz(x, y, 0, &s, far, far), -1);
    // From room 1 its shared first wall leads to room 3.
    s = 1;
    EXPECT_EQ(updatesectorneighbor(x, y, &s, far, far), 3);
    s = 1;
    EXPECT_EQ(updatesectorneighborz(x, y, 0, &s, far, far), 3);
    // The excluding search: room 0's neighbours are none, so the outward scan from 0 meets room 2 first;
    // from room 1 the neighbour through its first wall, room 3, comes before the scan's room 2.
    uint8_t none[MAXSECTORS / 8] = {};
    s = 0;
    EXPECT_EQ(sectorFindExcluding(x, y, &s, none), 2);
    EXPECT_EQ(s, 2);
    s = 1;
    EXPECT_EQ(sectorFindExcluding(x, y, &s, none), 3);
    EXPECT_EQ(s, 3);
}

// The plane of a sector's ceiling (cf 0) or floor (cf 1) at a point, from its first wall's line: the height
// changes by heinum / 256 per unit of distance from that line, growing to its right as seen on screen.
double planeHeight(const TestLoop& loop, int32_t z0, int16_t heinum, double x, double y) {
    const double dx = double(loop[1].first) - loop[0].first, dy = double(loop[1].second) - loop[0].second;
    const double distance = (dx * (y - loop[0].second) - dy * (x - loop[0].first)) / std::hypot(dx, dy);
    return z0 + heinum * distance / 256.0;
}

// A stack of three slanted rooms far out in the map whose outer planes slope (the top room's ceiling, the
// bottom room's floor), hinged on a first wall that runs diagonally so that (x, x) and (y, y) lie on one
// side of it, far from the point: there the planes are millions of units higher and lower. A height just
// beyond an outer plane at the point lies outside the stack, from every storey; just within it, inside.
TEST_F(SectorSearchTest, OuterSlopedPlanesOfAStackAreMeasuredAtThePoint) {
    constexpr int32_t cx = -310000, cy = 415000;
    const TestLoop quad = {
        {cx - 3000, cy - 2600}, {cx + 2800, cy + 1800}, {cx + 900, cy + 3400}, {cx - 3600, cy + 300}};
    const SearchStoreys stack = stackThreeStoreys(quad);
    const int top = stack.top, middle = stack.middle, bottom = stack.bottom;
    sectors[top].ceilingstat |= 2;
    sectors[top].ceilingheinum = 1024;
    sectors[bottom].floorstat |= 2;
    sectors[bottom].floorheinum = -1024;
    constexpr int32_t x = cx + 400, y = cy + 300;
    ASSERT_TRUE(insideConvexLoop(quad, x, y));
    const int32_t ceilingHere = int32_t(std::lround(planeHeight(quad, -26000, 1024, x, y)));
    const int32_t floorHere = int32_t(std::lround(planeHeight(quad, 23000, -1024, x, y)));
    ASSERT_GT(ceilingHere, -26000 + 900); // the point lies 255 units from the hinge
    ASSERT_LT(floorHere, 23000 - 900);
    for (const double there : {double(x), double(y)}) {
        ASSERT_LT(planeHeight(quad, -26000, 1024, there, there), ceilingHere - 1000000);
        ASSERT_GT(planeHeight(quad, 23000, -1024, there, there), floorHere + 1000000);
    }
    struct PlaneCase {
        int32_t z;
        int expected;
    };
    for (const int from : {top, middle, bottom}) {
        for (const PlaneCase& c : {PlaneCase{ceilingHere - 300, -1}, PlaneCase{ceilingHere + 300, top},
                                   PlaneCase{floorHere + 300, -1}, PlaneCase{floorHere - 300, bottom}}) {
            SCOPED_TRACE(testing::Message() << "from " << from << " at z " << c.z);
            int16_t s = int16_t(from);
            EXPECT_EQ(updatesectorneighborz(x, y, c.z, &s, 256, 1536), c.expected);
            EXPECT_EQ(s, c.expected);
            s = int16_t(from);
            EXPECT_EQ(updatesectorz(x, y, c.z, &s), c.expected);
        }
    }
}

// A slanted room S, a neighbour N through its slanted wall 1, and a room M overlapping N, numbered N, S, M.
// updatesector and updatesectorz search S's neighbours when the point lies within 256 of S (finding N,
// sector 0, through the wall) and otherwise scan outward from S by number (M, tried before N). Two points
// in N and M on a line across the shared wall, 100 and 600 away from it, so that their distance to S lies
// on either side of 256 by either measure of it (straight or |dx| + |dy|) and within 1536.
TEST_F(SectorSearchTest, UpdatesectorSearchesNeighboursOnlyNearTheStart) {
    const TestLoop roomN = {{-195200, 303500}, {-196000, 299000}, {-191500, 298200}, {-190800, 302900}};
    const TestLoop roomS = {{-200000, 300000}, {-196000, 299000}, {-195200, 303500}, {-199300, 304200}};
    const TestLoop roomM = {{-195900, 300700}, {-194500, 300500}, {-194300, 302000}, {-195700, 302100}};
    const int n = testmap_addSector({roomN});
    const int s = testmap_addSector({roomS});
    const int m = testmap_addSector({roomM});
    testmap_linkWalls();
    ASSERT_EQ(n, 0);
    ASSERT_EQ(walls[sectors[s].wallptr + 1].nextsector, n);
    struct BoundCase {
        int32_t x, y;
        int expected;
    };
    for (const BoundCase& c : {BoundCase{-195486, 301321, n}, BoundCase{-194994, 301234, m}}) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        ASSERT_FALSE(insideConvexLoop(roomS, c.x, c.y));
        ASSERT_TRUE(insideConvexLoop(roomM, c.x, c.y));
        ASSERT_TRUE(insideConvexLoop(roomN, c.x, c.y));
        int16_t found = int16_t(s);
        EXPECT_EQ(updatesector(c.x, c.y, &found), c.expected);
        EXPECT_EQ(found, c.expected);
        found = int16_t(s);
        EXPECT_EQ(updatesectorz(c.x, c.y, 0, &found), c.expected);
        EXPECT_EQ(found, c.expected);
        // The neighbour searches alone, with bounds that admit both points: N, sector 0, for both.
        found = int16_t(s);
        EXPECT_EQ(updatesectorneighbor(c.x, c.y, &found, 1536, 1536), n);
        EXPECT_EQ(found, n);
        found = int16_t(s);
        EXPECT_EQ(updatesectorneighborz(c.x, c.y, 0, &found, 1536, 1536), n);
        EXPECT_EQ(found, n);
    }
    // Points exactly on the slanted shared wall (every (8, 45) along it from (-196000, 299000)) lie at
    // distance 0 from both rooms: the neighbour search stays in whichever room it starts from, whether
    // or not the inside test counts the point in that room.
    for (const int k : {7, 50, 93}) {
        const int32_t x = -196000 + 8 * k, y = 299000 + 45 * k;
        for (const int start : {s, n}) {
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ") from " << start);
            int16_t found = int16_t(start);
            EXPECT_EQ(updatesectorneighbor(x, y, &found, 256, 1536), start);
            EXPECT_EQ(found, start);
        }
    }
}

} // namespace

namespace {

// A point on a slanted wall's rounding: (2080, -2216) lies within a unit of the triangle's wall from
// (2167, -2432) to (1511, -780), so close that the wall's nearest point to it is the point itself
// (distance 0), yet neither inside test counts it in the triangle. The neighbour search keeps the start
// room for a point at distance 0 from its walls; the triangle has no neighbour to go to.
TEST_F(SectorSearchTest, APointAtDistanceZeroOutsideTheInsideTestStaysInTheStart) {
    testmap_addSector({{{-9000, -9000}, {-8000, -9000}, {-8000, -8000}, {-9000, -8000}}});
    const int room = testmap_addSector({{{1511, -780}, {2, 2963}, {2167, -2432}}});
    testmap_linkWalls();
    ASSERT_EQ(sectorContainsPoint(2080, -2216, room), 0);
    ASSERT_EQ(sectorDistanceToPoint(2080, -2216, room), 0);
    int16_t s = int16_t(room);
    EXPECT_EQ(updatesectorneighbor(2080, -2216, &s, 256, 1536), room);
    EXPECT_EQ(s, room);
    s = int16_t(room);
    EXPECT_EQ(updatesector(2080, -2216, &s), room);
    EXPECT_EQ(s, room);
}

} // namespace
