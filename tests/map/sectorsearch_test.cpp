#include "engine/core/divide.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/core/tables.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <random>

namespace {

class SectorSearchTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
};

// An exact even-odd test over the sector's loops, for points that lie on no edge: a ray towards +x
// crosses an edge when its ends lie strictly on different sides of y = py (half-open rule) and the
// crossing lies right of the point, decided by the sign of a 64-bit cross product.
bool evenOddInside(const std::vector<TestLoop>& loops, int64_t px, int64_t py) {
    bool inside = false;
    for (const TestLoop& loop : loops) {
        for (size_t i = 0; i < loop.size(); ++i) {
            const TestPoint& a = loop[i];
            const TestPoint& b = loop[(i + 1) % loop.size()];
            if ((a.second > py) == (b.second > py)) continue;
            // x of the crossing > px  <=>  (b.x - a.x)(py - a.y) / (b.y - a.y) + a.x > px
            const int64_t num = int64_t(b.first - a.first) * (py - a.second);
            const int64_t den = b.second - a.second;
            const bool right = den > 0 ? num > (px - a.first) * den : num < (px - a.first) * den;
            if (right) inside = !inside;
        }
    }
    return inside;
}

// Smallest Euclidean distance from the point to any edge, in doubles.
double distanceToEdges(const std::vector<TestLoop>& loops, double px, double py) {
    double best = 1e300;
    for (const TestLoop& loop : loops) {
        for (size_t i = 0; i < loop.size(); ++i) {
            const double ax = loop[i].first, ay = loop[i].second;
            const double bx = loop[(i + 1) % loop.size()].first, by = loop[(i + 1) % loop.size()].second;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            best = std::min(best, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
        }
    }
    return best;
}

// Compares the sectors with the exact test on random points at least 2 units off every edge (the
// engine's second test point lies one unit off in x and y, so nearer points may count as on the edge).
void compareRandomPoints(const std::vector<std::vector<TestLoop>>& sectorLoops, int32_t lo, int32_t hi,
                         int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> coord(lo, hi);
    // Bounding boxes, grown by 3, spare the distance test for sectors far from the point.
    std::vector<std::array<int32_t, 4>> boxes;
    for (const auto& loops : sectorLoops) {
        std::array<int32_t, 4> box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const TestLoop& loop : loops)
            for (const TestPoint& p : loop) {
                box[0] = std::min(box[0], p.first - 3), box[1] = std::min(box[1], p.second - 3);
                box[2] = std::max(box[2], p.first + 3), box[3] = std::max(box[3], p.second + 3);
            }
        boxes.push_back(box);
    }
    int tested = 0, insideCount = 0;
    while (tested < count) {
        const int32_t x = coord(rng), y = coord(rng);
        bool nearEdge = false;
        for (size_t s = 0; s < sectorLoops.size() && !nearEdge; ++s) {
            const auto& b = boxes[s];
            if (x < b[0] || y < b[1] || x > b[2] || y > b[3]) continue;
            nearEdge = distanceToEdges(sectorLoops[s], x, y) <= 2.0;
        }
        if (nearEdge) continue;
        ++tested;
        for (size_t s = 0; s < sectorLoops.size(); ++s) {
            const bool expected = evenOddInside(sectorLoops[s], x, y);
            insideCount += expected;
            ASSERT_EQ(sectorContainsPoint(x, y, int(s)), expected ? 1 : 0)
                << "sector " << s << " at " << x << "," << y;
        }
    }
    EXPECT_GT(insideCount, count / 10); // the sample reaches inside, not just around
}

TEST_F(SectorSearchTest, PointInSectorMatchesEvenOddOnAGrid) {
    std::vector<std::vector<TestLoop>> loops;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int32_t x = -2048 + c * 512, y = -2048 + r * 512;
            loops.push_back({{{x, y}, {x + 512, y}, {x + 512, y + 512}, {x, y + 512}}});
        }
    testmap_grid(8, 8, 512, -2048, -2048);
    compareRandomPoints(loops, -2300, 2300, 100000, 1);
}

TEST_F(SectorSearchTest, PointInSectorMatchesEvenOddOnAConcaveSector) {
    // A star-like concave outline with diagonal edges.
    const std::vector<TestLoop> star = {{{0, -3000},
                                         {700, -700},
                                         {3100, -400},
                                         {900, 500},
                                         {1800, 2900},
                                         {0, 1100},
                                         {-1700, 3000},
                                         {-1000, 300},
                                         {-2900, -500},
                                         {-650, -800}}};
    testmap_addSector(star);
    compareRandomPoints({star}, -3300, 3300, 100000, 2);
}

TEST_F(SectorSearchTest, PointInSectorMatchesEvenOddWithAHole) {
    const std::vector<TestLoop> ring = {{{-2000, -2000}, {2000, -2000}, {2000, 2000}, {-2000, 2000}},
                                        {{-700, -900}, {-800, 600}, {300, 1100}, {900, -300}}};
    const std::vector<TestLoop> hole = {{{-700, -900}, {900, -300}, {300, 1100}, {-800, 600}}};
    testmap_addSector(ring);
    testmap_addSector(hole);
    compareRandomPoints({ring, hole}, -2200, 2200, 100000, 3);
}

TEST_F(SectorSearchTest, EdgesAndVerticesOfAnAxisAlignedSectorAreInside) {
    testmap_addSector({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    for (auto [x, y] : {std::pair{0, 0}, {100, 100}, {0, 50}, {100, 50}, {50, 0}, {50, 100}})
        EXPECT_EQ(sectorContainsPoint(x, y, 0), 1) << x << "," << y;
    EXPECT_EQ(sectorContainsPoint(101, 50, 0), 0);
    EXPECT_EQ(sectorContainsPoint(-1, 50, 0), 0);
    EXPECT_EQ(sectorContainsPoint(50, 50, -1), -1);
    EXPECT_EQ(sectorContainsPoint(50, 50, numsectors), -1);
}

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
    s = int16_t(bottom);
    EXPECT_EQ(updatesectorz(500, 500, -1000, &s), top);
    // A start number MAXSECTORS + s takes s without the height test (z is above top's unextended ceiling).
    s = int16_t(MAXSECTORS + top);
    EXPECT_EQ(updatesectorneighborz(500, 500, -5000, &s, 256, 1536), top);
    s = int16_t(top);
    EXPECT_EQ(updatesectorneighborz(500, 500, -5000, &s, 256, 1536), -1);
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

} // namespace
