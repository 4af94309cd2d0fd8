// The floor tessellation, checked by an oracle: the triangles lie inside the polygon, do not overlap
// and add up to its area; the ceiling is the floor with the opposite winding; with the constrained
// switch every edge that is not a wall is locally Delaunay.
#include "engine/luster/luster.h"
#include "engine/luster/luster_geometry.h"
#include "tests/luster/luster_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cmath>
#include <array>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using Loop = std::vector<std::pair<int64_t, int64_t>>;

struct Polygon {
    std::vector<Loop> loops;
    std::vector<float> verts; // as the sector records keep them: (y, 0, -x)
    std::vector<int> sizes;
    std::vector<std::pair<int64_t, int64_t>> points; // (x, y) in the record's plane: (verts[0], verts[2])
};

Polygon makePolygon(const std::vector<Loop>& loops) {
    Polygon p;
    p.loops = loops;
    for (const Loop& loop : loops) {
        p.sizes.push_back(int(loop.size()));
        for (auto [x, y] : loop) {
            p.verts.insert(p.verts.end(), {float(y), 0.0f, -float(x)});
            p.points.push_back({y, -x});
        }
    }
    return p;
}

// Twice the signed area, exactly.
int64_t cross(const std::pair<int64_t, int64_t>& a, const std::pair<int64_t, int64_t>& b,
              const std::pair<int64_t, int64_t>& c) {
    return (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
}

// Even-odd test over every loop, in the record's plane; tripled coordinates keep centroids exact.
bool insideTripled(const Polygon& p, int64_t x3, int64_t y3) {
    bool inside = false;
    size_t first = 0;
    for (int size : p.sizes) {
        for (int i = 0; i < size; i++) {
            auto a = p.points[first + size_t(i)], b = p.points[first + size_t((i + 1) % size)];
            a.first *= 3, a.second *= 3, b.first *= 3, b.second *= 3;
            if ((a.second > y3) != (b.second > y3)) {
                const long double t = (long double)(y3 - a.second) / (long double)(b.second - a.second);
                if (x3 < a.first + t * (b.first - a.first)) inside = !inside;
            }
        }
        first += size_t(size);
    }
    return inside;
}

// Interiors of two triangles overlap: no edge of either separates them (touching counts as apart).
bool overlap(const std::array<std::pair<int64_t, int64_t>, 3>& a,
             const std::array<std::pair<int64_t, int64_t>, 3>& b) {
    for (const auto* t : {&a, &b})
        for (int e = 0; e < 3; e++) {
            const auto p = (*t)[size_t(e)], q = (*t)[size_t((e + 1) % 3)];
            const int64_t nx = q.second - p.second, ny = p.first - q.first;
            int64_t minA = INT64_MAX, maxA = INT64_MIN, minB = INT64_MAX, maxB = INT64_MIN;
            for (auto v : a) {
                const int64_t d = nx * v.first + ny * v.second;
                minA = std::min(minA, d), maxA = std::max(maxA, d);
            }
            for (auto v : b) {
                const int64_t d = nx * v.first + ny * v.second;
                minB = std::min(minB, d), maxB = std::max(maxB, d);
            }
            if (maxA <= minB || maxB <= minA) return false;
        }
    return true;
}

// The oracle; returns the triangles' orientation sign.
int checkTriangulation(const Polygon& p, const std::vector<int32_t>& tris) {
    long double polygonArea = 0;
    size_t first = 0;
    for (int size : p.sizes) {
        for (int i = 0; i < size; i++)
            polygonArea += (long double)cross({0, 0}, p.points[first + size_t(i)],
                                              p.points[first + size_t((i + 1) % size)]);
        first += size_t(size);
    }
    polygonArea = std::fabs(polygonArea);
    EXPECT_EQ(tris.size() % 3, 0u);
    long double sum = 0;
    int sign = 0;
    std::vector<std::array<std::pair<int64_t, int64_t>, 3>> triangles;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        for (int k = 0; k < 3; k++) {
            EXPECT_GE(tris[t + size_t(k)], 0);
            EXPECT_LT(tris[t + size_t(k)], int32_t(p.points.size()));
            if (tris[t + size_t(k)] < 0 || tris[t + size_t(k)] >= int32_t(p.points.size())) return 0;
        }
        const auto a = p.points[size_t(tris[t])], b = p.points[size_t(tris[t + 1])],
                   c = p.points[size_t(tris[t + 2])];
        const int64_t area = cross(a, b, c);
        if (area == 0) continue; // a sliver of collinear points covers nothing
        const int s = area > 0 ? 1 : -1;
        if (!sign) sign = s;
        EXPECT_EQ(s, sign) << "triangle " << t / 3 << " turns the other way";
        sum += std::fabs((long double)area);
        EXPECT_TRUE(insideTripled(p, a.first + b.first + c.first, a.second + b.second + c.second))
            << "triangle " << t / 3 << " lies outside";
        triangles.push_back({a, b, c});
    }
    EXPECT_NEAR(double(sum / polygonArea), 1.0, 1e-6);
    int overlaps = 0;
    for (size_t i = 0; i < triangles.size(); i++)
        for (size_t j = i + 1; j < triangles.size(); j++)
            overlaps += overlap(triangles[i], triangles[j]) ? 1 : 0;
    EXPECT_EQ(overlaps, 0);
    return sign;
}

// Loops of a random polygon: a star-shaped outline of `points` points and up to 4 star-shaped holes,
// wound the other way, at map-range coordinates.
std::vector<Loop> randomLoops(std::mt19937& random, int points, int holes, bool clockwise) {
    const double R = 400000;
    // Angles spread evenly with a jitter, so that an outline of 8 points or more holds the holes.
    auto star = [&](double cx, double cy, int n, double rmin, double rmax, bool reverse) {
        std::uniform_real_distribution<double> jitter(0, 0.5), radius(rmin, rmax);
        std::vector<double> angles;
        for (int i = 0; i < n; i++)
            angles.push_back(2 * M_PI * (i + jitter(random)) / n);
        Loop loop;
        for (double a : angles) {
            const double r = radius(random);
            loop.push_back({std::llround(cx + r * std::cos(a)), std::llround(cy + r * std::sin(a))});
        }
        if (reverse) std::reverse(loop.begin(), loop.end());
        return loop;
    };
    std::vector<Loop> loops = {star(0, 0, points, 0.6 * R, R, clockwise)};
    const double centres[4][2] = {{0.3, 0}, {-0.3, 0}, {0, 0.3}, {0, -0.3}};
    for (int h = 0; h < holes; h++)
        loops.push_back(star(centres[h][0] * R, centres[h][1] * R, 3 + int(random() % 40), 0.04 * R, 0.1 * R,
                             !clockwise));
    return loops;
}

class LusterTessTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        lustergl::install();
        xdim = 640;
        ydim = 480;
    }
    LogCapture log;
};

TEST_F(LusterTessTest, SectorWithHoleAndRingThroughTheRecords) {
    for (const GenMap& map :
         {genmap_sectorWithHole(), genmap_ring(12, 100000), genmap_roomsCorridorsPillars(2, 2)}) {
        lustergl::loadMap(map);
        ASSERT_EQ(luster_startup(), 1);
        for (int s = 0; s < numsectors; s++) {
            SCOPED_TRACE(s);
            std::vector<Loop> loops(1);
            for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; w++) {
                loops.back().push_back({walls[w].x, walls[w].y});
                if (walls[w].point2 < w && w + 1 < sectors[s].wallptr + sectors[s].wallnum)
                    loops.emplace_back();
            }
            const Polygon p = makePolygon(loops);
            const LusterSector* record = lusterSectors[s];
            const std::vector<int32_t> ceiling(record->ceil.indices,
                                               record->ceil.indices + record->ceil.indicescount);
            std::vector<int32_t> floor(record->floor.indices,
                                       record->floor.indices + record->floor.indicescount);
            checkTriangulation(p, ceiling);
            std::reverse(floor.begin(), floor.end());
            EXPECT_EQ(floor, ceiling); // the floor is the ceiling wound the other way
            // The element buffers hold the same lists.
            const auto& bytes = lustergl::bytes(record->ceil.ivbo);
            ASSERT_GE(bytes.size(), ceiling.size() * 2);
            EXPECT_EQ(memcmp(bytes.data(), record->ceil.indices, ceiling.size() * 2), 0);
        }
        luster_shutdown();
    }
}

TEST_F(LusterTessTest, RandomPolygonsUpToAThousandWallsAndFourHoles) {
    std::mt19937 random(56);
    const int sizes[] = {3, 4, 7, 20, 100, 400, 980};
    for (int size : sizes)
        for (int holes = 0; holes <= (size >= 8 ? 4 : 0); holes += (size < 100 ? 1 : 2))
            for (bool clockwise : {false, true})
                for (bool constrained : {false, true}) {
                    SCOPED_TRACE(testing::Message() << size << " points, " << holes << " holes, cw "
                                                    << clockwise << ", constrained " << constrained);
                    const Polygon p = makePolygon(randomLoops(random, size, holes, clockwise));
                    std::vector<int32_t> tris;
                    const int count = luster_triangulate(p.verts.data(), p.sizes, constrained, tris);
                    ASSERT_GT(count, 0);
                    EXPECT_EQ(count * 3, int(tris.size()));
                    checkTriangulation(p, tris);
                }
}

// The angles at the two opposite corners of an edge add up to at most half a turn.
int nonDelaunayEdges(const Polygon& p, const std::vector<int32_t>& tris) {
    std::set<std::pair<int, int>> walls;
    size_t first = 0;
    for (int size : p.sizes) {
        for (int i = 0; i < size; i++) {
            const int a = int(first) + i, b = int(first) + (i + 1) % size;
            walls.insert({std::min(a, b), std::max(a, b)});
        }
        first += size_t(size);
    }
    std::map<std::pair<int, int>, std::vector<int>> opposite;
    for (size_t t = 0; t < tris.size(); t += 3)
        for (int e = 0; e < 3; e++) {
            const int a = tris[t + size_t(e)], b = tris[t + size_t((e + 1) % 3)],
                      c = tris[t + size_t((e + 2) % 3)];
            opposite[{std::min(a, b), std::max(a, b)}].push_back(c);
        }
    auto angle = [&](int at, int a, int b) {
        const double ux = double(p.points[size_t(a)].first - p.points[size_t(at)].first);
        const double uy = double(p.points[size_t(a)].second - p.points[size_t(at)].second);
        const double vx = double(p.points[size_t(b)].first - p.points[size_t(at)].first);
        const double vy = double(p.points[size_t(b)].second - p.points[size_t(at)].second);
        return std::fabs(std::atan2(ux * vy - uy * vx, ux * vx + uy * vy));
    };
    int bad = 0;
    for (const auto& [edge, corners] : opposite) {
        if (walls.count(edge)) continue;
        EXPECT_EQ(corners.size(), 2u);
        if (corners.size() != 2) continue;
        const double sum =
            angle(corners[0], edge.first, edge.second) + angle(corners[1], edge.first, edge.second);
        if (sum > M_PI + 1e-9) bad++;
    }
    // Every wall is an edge of the triangulation.
    for (const auto& wall : walls)
        EXPECT_TRUE(opposite.count(wall)) << wall.first << "-" << wall.second;
    return bad;
}

TEST_F(LusterTessTest, ConstrainedSwitchGivesTheConstrainedDelaunayTriangulation) {
    std::mt19937 random(7);
    int badBefore = 0;
    for (int size : {12, 60, 300, 900})
        for (int holes : {0, 2, 4}) {
            SCOPED_TRACE(testing::Message() << size << " points, " << holes << " holes");
            const Polygon p = makePolygon(randomLoops(random, size, holes, true));
            std::vector<int32_t> plain, constrained;
            ASSERT_GT(luster_triangulate(p.verts.data(), p.sizes, false, plain), 0);
            ASSERT_GT(luster_triangulate(p.verts.data(), p.sizes, true, constrained), 0);
            badBefore += nonDelaunayEdges(p, plain);
            EXPECT_EQ(nonDelaunayEdges(p, constrained), 0);
            EXPECT_EQ(plain.size(), constrained.size());
        }
    EXPECT_GT(badBefore, 0); // the flips had work to do
}

// Points on one circle: no flip is due, so the constrained triangulation is the tessellator's own.
TEST_F(LusterTessTest, CocircularPointsAreNotFlipped) {
    const Polygon p = makePolygon({{{0, 0}, {0, 4096}, {8192, 4096}, {8192, 0}}});
    std::vector<int32_t> plain, constrained;
    ASSERT_EQ(luster_triangulate(p.verts.data(), p.sizes, false, plain), 2);
    ASSERT_EQ(luster_triangulate(p.verts.data(), p.sizes, true, constrained), 2);
    EXPECT_EQ(plain, constrained);
}

// A loop that crosses itself: the crossing is a point the tessellator makes, no input point, even
// when it shares a coordinate with an end of the crossing edges (a vertical or a horizontal edge through
// it); the sector is sad and its indices name input points only.
TEST_F(LusterTessTest, SelfCrossingLoopMakesASadSector) {
    const int32_t loops[][4][2] = {
        {{0, 0}, {4096, 4096}, {4096, 0}, {0, 4096}},        // two diagonals crossing at (2048, 2048)
        {{0, 0}, {4096, 4096}, {2048, 4096}, {2048, -4096}}, // a vertical edge through x = 2048
        {{0, 0}, {4096, 4096}, {4096, 2048}, {-4096, 2048}}, // a horizontal edge through y = 2048
    };
    for (const auto& corners : loops) {
        SCOPED_TRACE(testing::Message() << corners[2][0] << " " << corners[2][1]);
        log.clear();
        GenMap map;
        map.sectors.push_back(GenSector{});
        map.sectors[0].wallnum = 4;
        for (int i = 0; i < 4; i++) {
            GenWall w;
            w.x = corners[i][0];
            w.y = corners[i][1];
            w.point2 = int16_t((i + 1) % 4);
            map.walls.push_back(w);
        }
        lustergl::loadMap(map);
        ASSERT_EQ(luster_startup(), 1);
        EXPECT_TRUE(log.has(LOG_WARNING, "sector 0 is a very sad sector"));
        const LusterSector* record = lusterSectors[0];
        ASSERT_GT(record->ceil.indicescount, 0);
        for (int i = 0; i < record->ceil.indicescount; i++)
            EXPECT_LT(record->ceil.indices[i], 4);
        luster_shutdown();
    }
}

// Two triangles are flipped too: a thin kite, whatever point its loop starts at, is split along its
// short diagonal with the constrained switch (the tessellator alone takes the long one).
TEST_F(LusterTessTest, AKiteOfTwoTrianglesIsSplitAlongItsShortDiagonal) {
    const std::pair<int64_t, int64_t> kite[4] = {{0, 0}, {512, 4096}, {0, 8192}, {-512, 4096}};
    int longBefore = 0;
    for (int first = 0; first < 4; first++) {
        SCOPED_TRACE(first);
        Loop loop;
        for (int i = 0; i < 4; i++)
            loop.push_back(kite[(first + i) % 4]);
        const Polygon p = makePolygon({loop});
        std::vector<int32_t> plain, constrained;
        ASSERT_EQ(luster_triangulate(p.verts.data(), p.sizes, false, plain), 2);
        ASSERT_EQ(luster_triangulate(p.verts.data(), p.sizes, true, constrained), 2);
        longBefore += nonDelaunayEdges(p, plain);
        EXPECT_EQ(nonDelaunayEdges(p, constrained), 0);
    }
    EXPECT_GT(longBefore, 0);
}

// A repeated point is still an input point; a floor whose points all lie on one line gives no
// triangles, and the triangulation before stays.
TEST_F(LusterTessTest, RepeatedPointsAreInputPointsAndFlatOutlinesKeepTheTriangulation) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    lustergl::loadMap(map);
    ASSERT_EQ(luster_startup(), 1);
    EXPECT_FALSE(log.contains("very sad sector"));
    LusterSector* record = lusterSectors[0];
    ASSERT_GT(record->ceil.indicescount, 0);
    const std::vector<uint16_t> before(record->ceil.indices,
                                       record->ceil.indices + record->ceil.indicescount);
    for (int w = 0; w < 5; w++)
        walls[w].y = 0;
    luster_refreshSector(0);
    EXPECT_EQ(std::vector<uint16_t>(record->ceil.indices, record->ceil.indices + record->ceil.indicescount),
              before);
}

// A new triangulation replaces the old one, even with fewer indices.
TEST_F(LusterTessTest, FewerIndicesReplaceTheOldTriangulation) {
    lustergl::loadMap(genmap_sectorWithHole());
    ASSERT_EQ(luster_startup(), 1);
    LusterSector* record = lusterSectors[0];
    EXPECT_EQ(record->ceil.indicescount, 24);
    // The hole moves out of the sector: only the outline's two triangles are left.
    for (int w = 4; w < 8; w++)
        wallSet(w, &wall::x, walls[w].x + 100000);
    lustergl::state().subData.clear();
    luster_refreshSector(0);
    EXPECT_EQ(record->ceil.indicescount, 6);
    EXPECT_EQ(record->floor.indicescount, 6);
    EXPECT_EQ(record->indicesCapacity, 24);
    for (int i = 0; i < 6; i++)
        EXPECT_LT(record->ceil.indices[i], 4);
    bool wroteSix = false;
    for (auto [offset, size] : lustergl::state().subData)
        wroteSix = wroteSix || (offset == 0 && size == 12);
    EXPECT_TRUE(wroteSix);
    // Back again: more indices than the capacity held grow it.
    for (int w = 4; w < 8; w++)
        wallSet(w, &wall::x, walls[w].x - 100000);
    luster_refreshSector(0);
    EXPECT_EQ(record->ceil.indicescount, 24);
}

} // namespace
