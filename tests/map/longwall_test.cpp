#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/clip.h"
#include "engine/map/geometry.h"
#include "engine/map/hitscan.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/zrange.h"
#include "tests/map/map_reference.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace {

class LongWallTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        testtiles_set(0, 32, 32);
        testtiles_install();
    }
    void load(const GenMap& map) { ASSERT_GE(testmap_load(map, tempDir()), 0); }
};

// FNV-1a over the answers of many queries.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= uint8_t(v >> (8 * i));
            h *= 1099511628211ull;
        }
    }
};

// A point inside one of the rooms of a 3 x 3 rooms-and-corridors layout.
vec3_t roomPoint(std::mt19937& rng, int* room) {
    std::uniform_int_distribution<int32_t> pick(0, 8), offset(64, 4096 - 64);
    *room = pick(rng);
    return {(*room % 3) * 5120 + offset(rng), (*room / 3) * 5120 + offset(rng), -4096};
}

// Answers on maps whose walls are all far shorter than 46,341 units (their squared lengths fit 31 bits)
// are those the queries gave before any of their arithmetic was widened: the digests were taken then.
TEST_F(LongWallTest, ShortWallAnswersAreUnchanged) {
    GenMap map = genmap_slopedRooms(3, 3);
    for (int room = 0; room < 9; ++room) {
        const int i = genmap_addSprite(map, room, (room % 3) * 5120 + 1000, (room / 3) * 5120 + 3000, -4096);
        map.sprites[i].cstat = 1;
    }
    load(map);
    std::mt19937 rng(35);
    std::uniform_int_distribution<int32_t> length(0, 3000), angle(0, 2047), slope(-40000, 40000);
    Digest straight, rays, ranges;
    for (int n = 0; n < 20000; ++n) {
        int room;
        const vec3_t start = roomPoint(rng, &room);
        if (sectorContainsPoint(start.x, start.y, room) != 1) continue;
        const int a = angle(rng), len = length(rng);
        const int32_t xvect = int32_t(len * std::cos(a * M_PI / 1024) * 16384);
        const int32_t yvect = int32_t(len * std::sin(a * M_PI / 1024) * 16384);
        vec3_t pos = start;
        int16_t sector = int16_t(room);
        const uint32_t result = clipmove(&pos, &sector, xvect, yvect, 128, 1024, 1024, 0x10001);
        if (result == 0)
            for (int64_t v : {int64_t(result), int64_t(pos.x), int64_t(pos.y), int64_t(sector)})
                straight.add(v);
        hitscanHit hit{};
        hitscan(start, int16_t(room), xvect >> 14, yvect >> 14, slope(rng), &hit, 0x1000040);
        for (int64_t v : {int64_t(hit.x), int64_t(hit.y), int64_t(hit.z), int64_t(hit.sector),
                          int64_t(hit.wall), int64_t(hit.sprite)})
            rays.add(v);
        int32_t ceilz, ceilhit, florz, florhit;
        getzrange(start, int16_t(room), &ceilz, &ceilhit, &florz, &florhit, 128 + len % 512, 0x10001);
        for (int64_t v : {ceilz, ceilhit, florz, florhit})
            ranges.add(v);
    }
    // Moves that slide may differ: each slide now takes the walls that face its own start.
    EXPECT_EQ(straight.h, 0xaa0ff85386a3bff2ull);
    EXPECT_EQ(rays.h, 0xba934392666a0836ull);
    EXPECT_EQ(ranges.h, 0x38421b1d380092full);
}

// The square of clipInsideBoxLine covers [c - d, c + d) on each axis. Segments a million units long
// that run along its sides, just inside and just outside, at the corner of the coordinate range.
TEST_F(LongWallTest, BoxLineTestOfMillionUnitSegments) {
    const int32_t cx = 500000, cy = -500000, d = 100;
    struct Case {
        int32_t x1, y1, x2, y2;
        int inside;
    };
    const Case cases[] = {
        // Vertical segments downwards through the box's rows.
        {cx - d - 1, -524288, cx - d - 1, 475000, 0},
        {cx - d, -524288, cx - d, 475000, 1},
        {cx + d - 1, -524288, cx + d - 1, 475000, 1},
        {cx + d - 1, 475000, cx + d - 1, -524288, 1},
        {cx + d, -524288, cx + d, 475000, 0},
        {cx + d, 475000, cx + d, -524288, 0},
        // Horizontal segments leftwards through the box's columns.
        {524287, cy - d - 1, -475000, cy - d - 1, 0},
        {524287, cy - d, -475000, cy - d, 1},
        {524287, cy + d - 1, -475000, cy + d - 1, 1},
        {-475000, cy + d - 1, 524287, cy + d - 1, 1},
        {524287, cy + d, -475000, cy + d, 0},
        {-475000, cy + d, 524287, cy + d, 0},
        // Diagonals a million units long passing one unit beside the box's centre, and 210 units away
        // (x + y = 210; the box's corner (cx + d, cy + d) lies on x + y = 200).
        {-200000, 200001, 524287, -524286, 1},
        {-200000, 200210, 524287, -524077, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clipInsideBoxLine(cx, cy, c.x1, c.y1, c.x2, c.y2, d), c.inside)
            << "(" << c.x1 << "," << c.y1 << ") -> (" << c.x2 << "," << c.y2 << ")";
}

// Whether segment p-q meets the square [lo, hi] x [lo2, hi2] (Liang-Barsky clipping, in doubles).
bool segmentMeetsBox(double px, double py, double qx, double qy, double x0, double y0, double x1, double y1) {
    double t0 = 0, t1 = 1;
    const double dx = qx - px, dy = qy - py;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {px - x0, x1 - px, py - y0, y1 - py};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    return true;
}

// Random segments up to a million units long passing near a box anywhere in the map's range: the test
// agrees with exact clipping wherever the segment is more than 2 units from the box's outline.
TEST_F(LongWallTest, BoxLineTestAgreesWithClippingOnRandomLongSegments) {
    std::mt19937 rng(354);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0, inside = 0;
    for (int n = 0; n < 20000; ++n) {
        const int32_t d = 64 + int32_t(unit(rng) * 960);
        const int32_t cx = int32_t((unit(rng) * 2 - 1) * 500000), cy = int32_t((unit(rng) * 2 - 1) * 500000);
        const double qx = cx + (unit(rng) * 2 - 1) * 3 * d, qy = cy + (unit(rng) * 2 - 1) * 3 * d;
        const double a = unit(rng) * 2 * M_PI, back = unit(rng) * 500000, ahead = unit(rng) * 500000;
        auto clampRange = [](double v) { return std::max(-524288.0, std::min(524287.0, std::round(v))); };
        const int32_t x1 = int32_t(clampRange(qx - back * std::cos(a))),
                      y1 = int32_t(clampRange(qy - back * std::sin(a)));
        const int32_t x2 = int32_t(clampRange(qx + ahead * std::cos(a))),
                      y2 = int32_t(clampRange(qy + ahead * std::sin(a)));
        // The square of the test covers [c - d, c + d) on each axis.
        const bool surely = segmentMeetsBox(x1, y1, x2, y2, cx - d + 2, cy - d + 2, cx + d - 3, cy + d - 3);
        const bool maybe = segmentMeetsBox(x1, y1, x2, y2, cx - d - 2, cy - d - 2, cx + d + 2, cy + d + 2);
        if (surely != maybe) continue;
        ++checked;
        inside += surely;
        ASSERT_EQ(clipInsideBoxLine(cx, cy, x1, y1, x2, y2, d), surely ? 1 : 0)
            << "box (" << cx << "," << cy << ") d " << d << ", segment (" << x1 << "," << y1 << ") -> (" << x2
            << "," << y2 << ")";
    }
    EXPECT_GT(checked, 15000);
    EXPECT_GT(inside, 3000);
    EXPECT_GT(checked - inside, 3000);
}

// --- maps at the ends of the coordinate range -----------------------------------------------------

// A quadrilateral split along its diagonal A-C into sector 0 (A, B, C) and sector 1 (A, C, D), corners
// drawn at random within 200,000 units of (+-500,000, +-500,000): the outer walls run 600,000 to
// 1,000,000 units and the shared two-sided diagonal about 1.3 million, in every direction.
struct BigQuad {
    GenPoint a, b, c, d;
};

BigQuad randomQuad(std::mt19937& rng) {
    std::uniform_int_distribution<int32_t> in(300000, 500000);
    return {{-in(rng), -in(rng)}, {in(rng), -in(rng)}, {in(rng), in(rng)}, {-in(rng), in(rng)}};
}

GenMap quadMap(const BigQuad& q) {
    GenMap map;
    genmap_addSector(map, {q.a, q.b, q.c});
    genmap_addSector(map, {q.a, q.c, q.d});
    genmap_joinSectors(map, 0, 1);
    return map;
}

struct Vec {
    double x, y;
};
Vec unitAlong(const ref::Seg& s) {
    const double dx = double(s.x2 - s.x1), dy = double(s.y2 - s.y1), len = std::hypot(dx, dy);
    return {dx / len, dy / len};
}

// Random walks on such maps never end across a one-sided wall and always end in the sector reported.
TEST_F(LongWallTest, MovesOnMapRangeMapsNeverPassOneSidedWalls) {
    std::mt19937 rng(350);
    std::uniform_int_distribution<int32_t> length(0, 6000), angle(0, 2047);
    std::uniform_real_distribution<double> unit(0, 1);
    int moves = 0, bad = 0, hits = 0;
    for (int m = 0; m < 20 && bad < 5; ++m) {
        const GenMap map = quadMap(randomQuad(rng));
        load(map);
        const std::vector<ref::Seg> segs = ref::segments(map);
        for (int chain = 0; chain < 20 && bad < 5; ++chain) {
            // A start near one of the map's walls (within 3000 units), where the moves meet walls.
            const ref::Seg& near = segs[size_t(unit(rng) * segs.size())];
            const double t = 0.05 + 0.9 * unit(rng);
            const Vec e = unitAlong(near);
            const double off = 200 + 2800 * unit(rng);
            // Inward is to the wall's right on screen (outer loops run clockwise).
            vec3_t pos{int32_t(near.x1 + t * (near.x2 - near.x1) - e.y * off),
                       int32_t(near.y1 + t * (near.y2 - near.y1) + e.x * off), -4096};
            const std::vector<int> holders = ref::sectorsHolding(map, pos.x, pos.y, false);
            if (holders.size() != 1) continue;
            int16_t sector = int16_t(holders[0]);
            for (int n = 0; n < 25; ++n, ++moves) {
                const int a = angle(rng), len = length(rng);
                const int32_t xvect = int32_t(len * std::cos(a * M_PI / 1024) * 16384);
                const int32_t yvect = int32_t(len * std::sin(a * M_PI / 1024) * 16384);
                const vec3_t start = pos;
                hits += clipmove(&pos, &sector, xvect, yvect, 128, 1024, 1024, 0x10001) != 0;
                bool ok = ref::pointInSector(map, sector, pos.x, pos.y) != ref::Where::Outside;
                for (const ref::Seg& s : segs)
                    ok = ok && (s.nextsector >= 0 ||
                                ref::crossing(start.x, start.y, pos.x, pos.y, s) != ref::Cross::Proper);
                if (!ok) {
                    ADD_FAILURE() << "map " << m << ": move from (" << start.x << "," << start.y << ") by ("
                                  << (xvect >> 14) << "," << (yvect >> 14) << ") ended at (" << pos.x << ","
                                  << pos.y << ") in " << sector;
                    ++bad;
                    pos = start;
                }
            }
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(hits, moves / 10); // the walks really meet the walls
}

// A move into a long one-sided wall from up to 2000 units away, at up to 80 degrees from the wall's
// normal, with nothing else in reach: the mover comes to rest at the wall's face line (between walldist
// and walldist x sqrt 2 in front of the wall) and has travelled along the wall as far as the move's own
// component along it.
TEST_F(LongWallTest, FreeSlideAlongALongWallTravelsItsWholeLength) {
    std::mt19937 rng(351);
    std::uniform_real_distribution<double> unit(0, 1);
    int slides = 0;
    for (int m = 0; m < 20; ++m) {
        const GenMap map = quadMap(randomQuad(rng));
        load(map);
        const std::vector<ref::Seg> segs = ref::segments(map);
        for (int n = 0; n < 40; ++n) {
            const ref::Seg& wall = segs[size_t(unit(rng) * 3)]; // one of sector 0's walls
            if (wall.nextsector >= 0) continue;
            const Vec e = unitAlong(wall), in{-e.y, e.x};
            const double t = 0.2 + 0.6 * unit(rng), off = 900 + 1100 * unit(rng);
            const vec3_t start{int32_t(wall.x1 + t * (wall.x2 - wall.x1) + in.x * off),
                               int32_t(wall.y1 + t * (wall.y2 - wall.y1) + in.y * off), -4096};
            const double turn = (unit(rng) * 2 - 1) * 80 * M_PI / 180, len = off + 200 + 2000 * unit(rng);
            // Towards the wall (against `in`), turned along it.
            const double mx = (-in.x * std::cos(turn) + e.x * std::sin(turn)) * len;
            const double my = (-in.y * std::cos(turn) + e.y * std::sin(turn)) * len;
            const int32_t xvect = int32_t(mx * 16384), yvect = int32_t(my * 16384);
            const double gx = start.x + (xvect >> 14), gy = start.y + (yvect >> 14);
            if ((gx - wall.x1) * in.x + (gy - wall.y1) * in.y > -10) continue; // stops short of the wall
            vec3_t pos = start;
            int16_t sector = 0;
            const uint32_t result = clipmove(&pos, &sector, xvect, yvect, 128, 1024, 1024, 0x10001);
            ++slides;
            const double along = (pos.x - start.x) * e.x + (pos.y - start.y) * e.y;
            const double wanted = (gx - start.x) * e.x + (gy - start.y) * e.y;
            const double gap = (pos.x - wall.x1) * in.x + (pos.y - wall.y1) * in.y;
            EXPECT_EQ(result, 32768u + uint32_t(wall.wall));
            EXPECT_EQ(sector, 0);
            EXPECT_NEAR(along, wanted, 4) << "map " << m << " from (" << start.x << "," << start.y << ") by ("
                                          << (xvect >> 14) << "," << (yvect >> 14) << ")";
            EXPECT_GE(gap, 127) << "end (" << pos.x << "," << pos.y << ") from (" << start.x << "," << start.y
                                << ") by (" << (xvect >> 14) << "," << (yvect >> 14) << ") wall " << wall.x1
                                << "," << wall.y1 << " " << wall.x2 << "," << wall.y2;
            EXPECT_LE(gap, 128 * std::sqrt(2.0) + 2)
                << "end (" << pos.x << "," << pos.y << ") from (" << start.x << "," << start.y << ") by ("
                << (xvect >> 14) << "," << (yvect >> 14) << ") wall " << wall.x1 << "," << wall.y1 << " "
                << wall.x2 << "," << wall.y2;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(slides, 200);
}

// A ray from a point in sector 0 downwards onto its floor, sloped and hinged on a first wall of 65,536
// to 1,000,000 units: the hit lies on the plane (the map format's own plane, in doubles) within 2 units.
TEST_F(LongWallTest, RaysHitALongHingedSlopeWhereThePlaneIs) {
    std::mt19937 rng(352);
    std::uniform_real_distribution<double> unit(0, 1);
    int rays = 0;
    for (int m = 0; m < 40; ++m) {
        BigQuad q = randomQuad(rng);
        if (m % 4 == 0) q.b = {q.a.x + 65536, q.a.y}; // the shortest hinge that wraps a 32-bit square
        GenMap map = quadMap(q);
        const int16_t heinum = int16_t((unit(rng) * 2 - 1) * 1024);
        map.sectors[0].floorstat |= 2;
        map.sectors[0].floorheinum = heinum;
        map.sectors[0].floorz = 400000;
        map.sectors[0].ceilingz = -33554432;
        load(map);
        for (int n = 0; n < 50; ++n) {
            // A point inside triangle A B C, well above the floor.
            double u = unit(rng), v = unit(rng);
            if (u + v > 1) u = 1 - u, v = 1 - v;
            const double x = q.a.x + u * (q.b.x - q.a.x) + v * (q.c.x - q.a.x);
            const double y = q.a.y + u * (q.b.y - q.a.y) + v * (q.c.y - q.a.y);
            if (ref::pointInSector(map, 0, int64_t(x), int64_t(y)) != ref::Where::Inside) continue;
            const vec3_t pos{int32_t(x), int32_t(y),
                             int32_t(ref::planeZ(map, 0, 1, int32_t(x), int32_t(y)) - 20000)};
            // Straight down, or slanted by up to a quarter of the vertical speed.
            const int32_t vx = n % 3 == 0 ? 0 : int32_t((unit(rng) - 0.5) * 8192);
            const int32_t vy = n % 3 == 0 ? 0 : int32_t((unit(rng) - 0.5) * 8192);
            const int32_t vz = 16384 * 16;
            // Where the ray meets the plane z = z0 + s.(p - a) (s the plane's gradient), in doubles.
            const double z0 = ref::planeZ(map, 0, 1, pos.x, pos.y);
            const double gx = ref::planeZ(map, 0, 1, pos.x + 1.0, pos.y) - z0;
            const double gy = ref::planeZ(map, 0, 1, pos.x, pos.y + 1.0) - z0;
            const double tHit = (z0 - pos.z) / (vz - gx * vx - gy * vy);
            const double hx = pos.x + tHit * vx, hy = pos.y + tHit * vy, hz = pos.z + tHit * vz;
            if (ref::pointInSector(map, 0, int64_t(hx), int64_t(hy)) != ref::Where::Inside) continue;
            hitscanHit hit{};
            hitscan(pos, 0, vx, vy, vz, &hit, 0x1000040);
            ++rays;
            EXPECT_EQ(hit.sector, 0);
            EXPECT_EQ(hit.wall, -1);
            EXPECT_LE(std::hypot(hit.x - hx, hit.y - hy), 2) << "map " << m << " heinum " << heinum;
            EXPECT_LE(std::fabs(hit.z - hz), 2 * 16) << "map " << m << " heinum " << heinum << " from ("
                                                     << pos.x << "," << pos.y << "," << pos.z << ")";
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(rays, 1000);
}

// Points near the long diagonal two-sided wall: within walldist of it the neighbour's lower ceiling and
// higher floor count; beyond walldist x sqrt 2 (the clearance box's corner) the point's own planes do.
TEST_F(LongWallTest, HeightRangeSeesTheNeighbourAcrossALongWall) {
    std::mt19937 rng(353);
    std::uniform_real_distribution<double> unit(0, 1);
    int nearPoints = 0, farPoints = 0;
    const int32_t walldist = 128;
    for (int m = 0; m < 20; ++m) {
        const BigQuad q = randomQuad(rng);
        GenMap map = quadMap(q);
        map.sectors[1].ceilingz = -12000;
        map.sectors[1].floorz = -2000;
        load(map);
        const ref::Seg diagonal{q.a.x, q.a.y, q.c.x, q.c.y, 0, 2, 1}; // sector 0's wall C -> A, reversed
        const Vec e = unitAlong(diagonal);
        for (int n = 0; n < 100; ++n) {
            const double t = 0.02 + 0.96 * unit(rng);
            const bool close = n % 2 == 0;
            // Sector 0 lies to the diagonal's left going from A to C.
            const double off =
                close ? 1 + (walldist - 2) * unit(rng) : walldist * std::sqrt(2.0) + 3 + 900 * unit(rng);
            const vec3_t pos{int32_t(q.a.x + t * (q.c.x - q.a.x) + e.y * off),
                             int32_t(q.a.y + t * (q.c.y - q.a.y) - e.x * off), -4096};
            if (ref::pointInSector(map, 0, pos.x, pos.y) != ref::Where::Inside) continue;
            int32_t ceilz, ceilhit, florz, florhit;
            getzrange(pos, 0, &ceilz, &ceilhit, &florz, &florhit, walldist, 0x10001);
            if (close) {
                ++nearPoints;
                EXPECT_EQ(ceilz, -12000) << "map " << m << " at (" << pos.x << "," << pos.y << ")";
                EXPECT_EQ(ceilhit, 16384 + 1);
                EXPECT_EQ(florz, -2000);
                EXPECT_EQ(florhit, 16384 + 1);
            } else {
                ++farPoints;
                EXPECT_EQ(ceilz, -16384) << "map " << m << " at (" << pos.x << "," << pos.y << ")";
                EXPECT_EQ(florhit, 16384);
            }
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(nearPoints, 500);
    EXPECT_GT(farPoints, 500);
}

} // namespace

namespace {
// Room 1 (sector 1): walls 4..16 its outline (a rectangle whose top edge is cut into ten collinear
// walls), walls 17..19 a triangular pillar whose long side faces the start, walls 20..23 a diamond
// pillar below and left of it, starting at its west corner: wall 20 its south-west side, wall 23 its
// north-west side. Sector 0 is a small room of its own.
GenMap pillarRoom() {
    GenMap map;
    genmap_addSector(map, {{20000, 20000}, {21000, 20000}, {21000, 21000}, {20000, 21000}});
    std::vector<GenPoint> outline;
    for (int i = 0; i <= 10; ++i)
        outline.push_back({-3000 + 1300 * i, -2000});
    outline.push_back({10000, 7000});
    outline.push_back({-3000, 7000});
    genmap_addSector(map, outline);
    genmap_addLoop(map, 1, {{2400, 1600}, {1400, 1600}, {1400, 2600}});
    genmap_addLoop(map, 1, {{1700, 2350}, {2000, 2800}, {2600, 2600}, {2100, 2200}});
    return map;
}
} // namespace

// The move meets the triangle's long side and slides along it towards the diamond's west corner. The
// diamond's north-west side (wall 23) faces the slide's start but turns its back on the call's start:
// the slide must stop there and not pass through the corner and out of the south-west side (wall 20).
TEST_F(LongWallTest, SlideDoesNotPassThroughAPillarFacingAwayFromTheStart) {
    const GenMap map = pillarRoom();
    load(map);
    ASSERT_EQ(map.walls[20].x, 1700);
    ASSERT_EQ(map.walls[23].x, 2100);
    const vec3_t start{7497, 3688, 514};
    vec3_t pos = start;
    int16_t sector = 1;
    const uint32_t result = clipmove(&pos, &sector, -141246464, -42319872, 64, 1024, 1024, 1);
    EXPECT_EQ(result, 32768u + 19);
    EXPECT_EQ(sector, 1);
    // Where the straight move meets the triangle's face line x + y = 4128 (walldist 64 out along both
    // axes from the side x + y = 4000).
    const double t = (4128.0 - start.x - start.y) / (-8621.0 - 2583.0);
    const int64_t px = std::llround(start.x - 8621 * t), py = std::llround(start.y - 2583 * t);
    for (const ref::Seg& s : ref::segments(map)) {
        EXPECT_NE(ref::crossing(start.x, start.y, px, py, s), ref::Cross::Proper) << "wall " << s.wall;
        EXPECT_NE(ref::crossing(px, py, pos.x, pos.y, s), ref::Cross::Proper)
            << "wall " << s.wall << ": ended at (" << pos.x << "," << pos.y << ")";
    }
    EXPECT_EQ(ref::pointInSector(map, 1, pos.x, pos.y), ref::Where::Inside);
}
