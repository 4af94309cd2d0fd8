// The queries on the layout users build most, rooms stacked through bunches: each query over seeded
// random points, rays and moves on one tower (tests/map/layouts_map.h), every storey as the start, up
// and down, checked against the tower's own answer model (plain point in polygon, plain crossings,
// explicit storey heights). A member of the family needs no row of its own.

#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/cansee.h"
#include "engine/map/clip.h"
#include "engine/map/clipstate.h"
#include "engine/map/hitscan.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/zrange.h"
#include "tests/map/layouts_map.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <cmath>
#include <random>
#include <string>

namespace layouts {
namespace {

class LayoutsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
    void load(const GenMap& map) {
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        testtiles_set(kTile, kTileWidth, kTileHeight);
        testtiles_install();
    }
};

// Random points over the outline's box and a little beyond, at heights from above the highest ceiling
// to below the lowest floor.
struct PointSource {
    std::mt19937 rng;
    explicit PointSource(uint32_t seed) : rng(seed) {}
    int32_t uniform(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
    int32_t x() { return kCX + uniform(-3400, 3600); }
    int32_t y() { return kCY + uniform(-2500, 2900); }
    int32_t z() { return uniform(kTACeiling - 3000, kLFloor + 3000); }
};

// Whether a height lies within `margin` of one of the tower's planes.
bool nearPlane(int32_t z, int32_t margin = 4) {
    for (const int32_t plane : {kLFloor, kPlaneL, kPlaneA, kPlaneB, kTACeiling, kTBCeiling})
        if (std::abs(z - plane) < margin) return true;
    return false;
}

// The outward scan's order: the start, then one above and one below, two above and two below ...
int outwardModel(const GenMap& map, int start, int32_t x, int32_t y, const int32_t* z) {
    const int count = int(map.sectors.size());
    auto fits = [&](int s) {
        const GenSector& sec = map.sectors[s];
        return inside(map, s, x, y) && (!z || (sec.ceilingz <= *z && *z <= sec.floorz));
    };
    for (int k = 0; start + k < count || start - k >= 0; ++k) {
        if (start + k >= 0 && start + k < count && fits(start + k)) return start + k;
        if (k > 0 && start - k >= 0 && start - k < count && fits(start - k)) return start - k;
    }
    return -1;
}

// --- Sector searches ---------------------------------------------------------------------------------

// From every storey, marked (MAXSECTORS + s: the start needs no height test) and not: the height-aware
// search answers the sector whose outline and heights hold the point. Past the last storey only a
// marked start that holds the point and has no storey beyond it in that direction answers itself; one
// that has to move a storey first no longer counts as marked. Without a height, a start that holds the
// point is kept; else its neighbour through a wall when that holds it and the start is within 256;
// else the outward scan by sector number.
TEST_F(LayoutsTest, SectorSearchesFromEveryStorey) {
    const GenMap map = tower();
    load(map);
    PointSource src(0x5EC7);
    int checked = 0, moved = 0, found = 0;
    for (int n = 0; n < 700; ++n) {
        const int32_t x = src.x(), y = src.y(), z = src.z();
        if (distanceToAnyWall(map, x, y) < 4 || nearPlane(z)) continue;
        const int held = holder(map, x, y, z);
        for (int start = 0; start < kSectorCount; ++start) {
            const GenSector& s = map.sectors[start];
            const bool holds = inside(map, start, x, y);
            const double distance = manhattanToSector(map, start, x, y);
            if (std::fabs(distance - 256) < 3) continue;
            for (const bool marked : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "point (" << x - kCX << "," << y - kCY << "," << z
                                                  << ") from " << start << (marked ? " marked" : ""));
                int expected = held;
                if (held < 0 && marked && holds &&
                    ((z < s.ceilingz && bunchOf(s, 0) < 0) || (z > s.floorz && bunchOf(s, 1) < 0)))
                    expected = start;
                const int given = marked ? MAXSECTORS + start : start;
                int16_t sect = static_cast<int16_t>(given);
                EXPECT_EQ(updatesectorz(x, y, z, &sect), expected);
                EXPECT_EQ(sect, expected);
                // The neighbour search alone: through the bunches of a start that holds the point; a start
                // farther than 256 fails at once.
                sect = static_cast<int16_t>(given);
                const int neighbour = updatesectorneighborz(x, y, z, &sect, 256, 1536);
                EXPECT_EQ(sect, neighbour);
                if (holds) {
                    EXPECT_EQ(neighbour, expected);
                }
                if (!holds && distance > 256) {
                    EXPECT_EQ(neighbour, -1);
                }
                if (neighbour >= 0) {
                    EXPECT_EQ(neighbour, expected);
                }
                if (expected != start && expected >= 0) ++moved;
                if (expected >= 0) ++found;
                ++checked;
            }
            // Without the height.
            int expected = -1;
            if (holds) {
                expected = start;
            } else if (distance <= 256) {
                for (int w = s.wallptr; w < s.wallptr + s.wallnum && expected < 0; ++w) {
                    const int next = map.walls[w].nextsector;
                    if (next >= 0 && inside(map, next, x, y)) expected = next;
                }
            }
            int16_t sect = static_cast<int16_t>(start);
            EXPECT_EQ(updatesectorneighbor(x, y, &sect, 256, 1536), expected) << start;
            EXPECT_EQ(sect, expected);
            if (expected < 0) expected = outwardModel(map, start, x, y, nullptr);
            sect = static_cast<int16_t>(start);
            EXPECT_EQ(updatesector(x, y, &sect), expected) << start;
            EXPECT_EQ(sect, expected);
        }
    }
    // The sample reaches every kind: answers across storeys, and none.
    EXPECT_GT(checked, 4600);
    EXPECT_GT(moved, 1900);
    EXPECT_GT(found, 2400);
}

// --- Floor and ceiling range ---------------------------------------------------------------------------

struct RangeModel {
    int32_t ceilz, ceilhit, florz, florhit;
};

// Up the column from the start: the lowest sprite bottom above the point within its clip square in that
// sector, else the sector above through the bunch, else that sector's ceiling. Down likewise with the
// highest sprite top below the point.
RangeModel rangeModel(const GenMap& map, const std::vector<int>& col, int startIndex, int32_t x, int32_t y,
                      int32_t z, int32_t walldist, uint32_t spriteMask) {
    RangeModel out{};
    auto spriteTop = [](const GenSprite& s) { return s.z - kTileHeight * s.yrepeat * 4; };
    auto reaches = [&](const GenSprite& s) {
        const int32_t r = walldist + 1 + 4 * s.clipdist;
        return (s.cstat & spriteMask) && std::abs(x - s.x) <= r && std::abs(y - s.y) <= r;
    };
    for (int i = startIndex;; --i) {
        const int sect = col[i];
        int best = -1;
        for (size_t j = 0; j < map.sprites.size(); ++j) {
            const GenSprite& s = map.sprites[j];
            if (s.sectnum != sect || !reaches(s) || !(s.z < z) || !(s.z > map.sectors[sect].ceilingz))
                continue;
            if (best < 0 || s.z > map.sprites[best].z) best = int(j);
        }
        if (best >= 0) {
            out.ceilz = map.sprites[best].z;
            out.ceilhit = ZRANGE_HIT_SPRITE + best;
            break;
        }
        if (i == 0) {
            out.ceilz = map.sectors[sect].ceilingz;
            out.ceilhit = ZRANGE_HIT_SECTOR + sect;
            break;
        }
    }
    for (int i = startIndex;; ++i) {
        const int sect = col[i];
        int best = -1;
        for (size_t j = 0; j < map.sprites.size(); ++j) {
            const GenSprite& s = map.sprites[j];
            const int32_t top = spriteTop(s);
            if (s.sectnum != sect || !reaches(s) || !(top > z) || !(top < map.sectors[sect].floorz)) continue;
            if (best < 0 || top < spriteTop(map.sprites[best])) best = int(j);
        }
        if (best >= 0) {
            out.florz = spriteTop(map.sprites[best]);
            out.florhit = ZRANGE_HIT_SPRITE + best;
            break;
        }
        if (i + 1 == int(col.size())) {
            out.florz = map.sectors[sect].floorz;
            out.florhit = ZRANGE_HIT_SECTOR + sect;
            break;
        }
    }
    return out;
}

// From every sector of the point's column, each at a height of its own storey (the camera's, as the
// editor asks), with the editor's clip type and with one whose sprite mask takes only some of the
// sprites. Half the points lie near a sprite.
TEST_F(LayoutsTest, RangeUpAndDownTheColumn) {
    const GenMap map = tower();
    load(map);
    PointSource src(0x2A46E);
    int checked = 0, sprites = 0, throughBunches = 0;
    for (int n = 0; n < 900; ++n) {
        int32_t x = src.x(), y = src.y();
        if (n % 2) {
            const SpriteSpot& s = kSprites[n / 2 % std::size(kSprites)];
            x = kCX + s.x + src.uniform(-420, 420);
            y = kCY + s.y + src.uniform(-420, 420);
        }
        if (distanceToAnyWall(map, x, y) < 4) continue;
        const std::vector<int> col = column(map, x, y);
        if (col.empty()) continue;
        ASSERT_EQ(col.size(), 3u);
        for (size_t i = 0; i < col.size(); ++i) {
            // A height in the start's own storey: the camera's, as the editor asks.
            const GenSector& at = map.sectors[col[i]];
            const int32_t z = src.uniform(at.ceilingz + 8, at.floorz - 8);
            bool nearEdge = false;
            for (const GenSprite& s : map.sprites) {
                const int32_t top = s.z - kTileHeight * s.yrepeat * 4;
                for (const int32_t walldist : {128, 300}) {
                    const int32_t r = walldist + 1 + 4 * s.clipdist;
                    if (std::abs(std::abs(x - s.x) - r) < 2 || std::abs(std::abs(y - s.y) - r) < 2)
                        nearEdge = true;
                }
                if (std::abs(z - s.z) < 2 || std::abs(z - top) < 2) nearEdge = true;
            }
            if (nearEdge) continue;
            for (const auto& [walldist, cliptype] : {std::pair<int32_t, uint32_t>{128, 0x10001u},
                                                     std::pair<int32_t, uint32_t>{300, 0x1000040u}}) {
                SCOPED_TRACE(::testing::Message()
                             << "point (" << x - kCX << "," << y - kCY << "," << z << ") from " << col[i]
                             << " cliptype " << std::hex << cliptype);
                const RangeModel m = rangeModel(map, col, int(i), x, y, z, walldist, cliptype >> 16);
                int32_t ceilz, ceilhit, florz, florhit;
                getzrange(vec3_t{x, y, z}, static_cast<int16_t>(col[i]), &ceilz, &ceilhit, &florz, &florhit,
                          walldist, cliptype);
                EXPECT_EQ(ceilz, m.ceilz);
                EXPECT_EQ(ceilhit, m.ceilhit);
                EXPECT_EQ(florz, m.florz);
                EXPECT_EQ(florhit, m.florhit);
                ++checked;
                if (m.ceilhit >= ZRANGE_HIT_SPRITE || m.florhit >= ZRANGE_HIT_SPRITE) ++sprites;
                if (m.ceilhit != ZRANGE_HIT_SECTOR + col[i] && m.florhit != ZRANGE_HIT_SECTOR + col[i])
                    ++throughBunches;
            }
        }
    }
    EXPECT_GT(checked, 2700);
    EXPECT_GT(sprites, 580);
    EXPECT_GT(throughBunches, 900);
}

// --- Hitscan ----------------------------------------------------------------------------------------------

// Rays from points of every storey, in every direction, steep ones (|vz| from 30000: every plane of the
// tower lies within twice the vector) and level ones (vz 0). The first thing the straight ray meets:
// a wall that stops it (one-sided, or two-sided where the far sector does not hold the crossing's
// height: A's split wall above B's ceiling, the walls that TA and TB stand back to back on), the ceiling
// of the top storey or the floor of the bottom one. No sprite's bits meet the sprite mask, which still
// lets the ray through the bunches.
TEST_F(LayoutsTest, HitscanMeetsWhatTheStraightRayMeets) {
    const GenMap map = tower();
    load(map);
    PointSource src(0x417);
    int checked = 0, walls = 0, upward = 0, downward = 0, level = 0, crossings = 0;
    for (int n = 0; n < 5000; ++n) {
        const int32_t x = src.x(), y = src.y(), z = src.z();
        const int start = holder(map, x, y, z);
        if (start < 0 || distanceToAnyWall(map, x, y) < 4 || nearPlane(z, 8)) continue;
        const double angle = src.uniform(0, 1 << 20) * (2 * M_PI / (1 << 20));
        const int32_t horizontal = src.uniform(300, 40000);
        const int32_t vx = int32_t(std::lround(horizontal * std::cos(angle)));
        const int32_t vy = int32_t(std::lround(horizontal * std::sin(angle)));
        const int32_t vz = n % 4 == 0 ? 0 : (n % 4 == 1 ? -1 : 1) * src.uniform(30000, 90000);
        const PathEnd e =
            followPath(map, start, x, y, z, vx, vy, vz, std::numeric_limits<double>::infinity());
        if (e.kind == PathEnd::Unclear) continue;
        SCOPED_TRACE(::testing::Message() << "ray from (" << x - kCX << "," << y - kCY << "," << z << ") in "
                                          << start << " along (" << vx << "," << vy << "," << vz << ")");
        hitscanHit hit{};
        ASSERT_EQ(hitscan(vec3_t{x, y, z}, static_cast<int16_t>(start), vx, vy, vz, &hit, 0x40000040), 0);
        EXPECT_EQ(hit.sector, e.sector);
        EXPECT_EQ(hit.wall, e.kind == PathEnd::Wall ? e.wall : -1);
        EXPECT_EQ(hit.sprite, -1);
        EXPECT_NEAR(hit.x, e.x, 4);
        EXPECT_NEAR(hit.y, e.y, 4);
        EXPECT_NEAR(hit.z, e.z, 4);
        ++checked;
        walls += e.kind == PathEnd::Wall;
        upward += e.kind == PathEnd::Plane && vz < 0;
        downward += e.kind == PathEnd::Plane && vz > 0;
        level += vz == 0;
        crossings += e.sector != start;
    }
    EXPECT_GT(checked, 1600);
    EXPECT_GT(walls, 1400);
    EXPECT_GT(upward, 70);
    EXPECT_GT(downward, 170);
    EXPECT_GT(level, 400);
    EXPECT_GT(crossings, 500);
}

// --- Line of sight ----------------------------------------------------------------------------------------

// Pairs of points in any two storeys: the line is clear when the straight segment reaches the far point's
// sector without meeting a wall that stops it (as for the rays above). Both directions of every pair,
// with a wall mask no wall carries and with 0x400, which the split's two-sided walls carry (their link
// to the storey above): then the split stops the line at every height. Each end is also given in
// another storey of its column.
TEST_F(LayoutsTest, SightAlongTheStraightSegment) {
    const GenMap map = tower();
    load(map);
    PointSource src(0xCA5EE);
    int checked = 0, visible = 0, hidden = 0, acrossStoreys = 0, maskDecides = 0;
    for (int n = 0; n < 6000; ++n) {
        const int32_t x1 = src.x(), y1 = src.y(), z1 = src.z();
        const int32_t x2 = src.x(), y2 = src.y(), z2 = src.z();
        const int s1 = holder(map, x1, y1, z1), s2 = holder(map, x2, y2, z2);
        if (s1 < 0 || s2 < 0 || nearPlane(z1, 8) || nearPlane(z2, 8)) continue;
        if (distanceToAnyWall(map, x1, y1) < 8 || distanceToAnyWall(map, x2, y2) < 8) continue;
        int results[2] = {-1, -1};
        for (const uint16_t mask : {uint16_t(1), uint16_t(0x400)}) {
            const PathEnd there = followPath(map, s1, x1, y1, z1, x2 - x1, y2 - y1, z2 - z1, 1.0, mask);
            const PathEnd back = followPath(map, s2, x2, y2, z2, x1 - x2, y1 - y2, z1 - z2, 1.0, mask);
            if (there.kind == PathEnd::Unclear || back.kind == PathEnd::Unclear) continue;
            const int expected = there.kind == PathEnd::Reached && there.sector == s2;
            ASSERT_EQ(expected, back.kind == PathEnd::Reached && back.sector == s1);
            SCOPED_TRACE(::testing::Message()
                         << "(" << x1 - kCX << "," << y1 - kCY << "," << z1 << ") in " << s1 << " to ("
                         << x2 - kCX << "," << y2 - kCY << "," << z2 << ") in " << s2 << " mask " << mask);
            EXPECT_EQ(
                cansee(x1, y1, z1, static_cast<int16_t>(s1), x2, y2, z2, static_cast<int16_t>(s2), mask),
                expected);
            EXPECT_EQ(
                cansee(x2, y2, z2, static_cast<int16_t>(s2), x1, y1, z1, static_cast<int16_t>(s1), mask),
                expected);
            // Each end given in another storey of its column: the query first finds the storey that
            // holds its height.
            const std::vector<int> col1 = column(map, x1, y1), col2 = column(map, x2, y2);
            const int g1 =
                col1[(std::find(col1.begin(), col1.end(), s1) - col1.begin() + 1 + n % 2) % col1.size()];
            const int g2 =
                col2[(std::find(col2.begin(), col2.end(), s2) - col2.begin() + 2 - n % 2) % col2.size()];
            EXPECT_EQ(
                cansee(x1, y1, z1, static_cast<int16_t>(g1), x2, y2, z2, static_cast<int16_t>(g2), mask),
                expected)
                << "given in " << g1 << " and " << g2;
            ++checked;
            (expected ? visible : hidden)++;
            acrossStoreys += map.sectors[s1].floorz != map.sectors[s2].floorz;
            results[mask == 1 ? 0 : 1] = expected;
        }
        maskDecides += results[0] == 1 && results[1] == 0;
    }
    EXPECT_GT(checked, 2000);
    EXPECT_GT(visible, 1400);
    EXPECT_GT(hidden, 300);
    EXPECT_GT(acrossStoreys, 1400);
    EXPECT_GT(maskDecides, 50);
}

// --- Clipped movement --------------------------------------------------------------------------------------

// The walls that stop a mover at height z: every one-sided wall of the sectors holding z, and the
// two-sided ones whose far sector does not hold it (none in this tower: the split's two sides share
// the middle storey's heights below B's ceiling, and above it the split is one-sided on both sides).
std::vector<ref::Seg> blockingWalls(const GenMap& map, int32_t z) {
    std::vector<ref::Seg> out;
    for (const ref::Seg& s : ref::segments(map)) {
        const GenSector& sec = map.sectors[s.sector];
        if (!(sec.ceilingz < z && z < sec.floorz)) continue;
        if (s.nextsector < 0) out.push_back(s);
    }
    return out;
}

double segmentDistance(double ax, double ay, double bx, double by, const ref::Seg& s) {
    if (ref::crossing(std::lround(ax), std::lround(ay), std::lround(bx), std::lround(by), s) !=
        ref::Cross::None)
        return 0;
    const ref::Seg move{std::lround(ax), std::lround(ay), std::lround(bx), std::lround(by), -1, -1, -1};
    return std::min({ref::distanceToSegment(ax, ay, s), ref::distanceToSegment(bx, by, s),
                     ref::distanceToSegment(double(s.x1), double(s.y1), move),
                     ref::distanceToSegment(double(s.x2), double(s.y2), move)});
}

// The editor's camera move (walldist 128, ceildist and flordist 1024, cliptype 0x10001) from points of
// every storey. A move that passes no wall that stops it and no sprite's clip square by a clear margin
// ends exactly at its goal, in the sector of its storey that holds the goal (through the split, in
// the middle storey). Any other move stays in its storey, keeps clear of the walls and reports a wall
// of its storey or a sprite when it reports anything.
TEST_F(LayoutsTest, CameraMovesWithinItsStorey) {
    const GenMap map = tower();
    load(map);
    PointSource src(0xC11F);
    int free = 0, stopped = 0, crossedSplit = 0;
    for (int n = 0; n < 6000; ++n) {
        const int32_t x = src.x(), y = src.y(), z = src.z();
        const int start = holder(map, x, y, z);
        // Between A's ceiling and B's, the split's sides are A and TB: a mover in A passes into B there,
        // whatever B's heights, so that band has no storey of its own to stay in.
        if (start < 0 || nearPlane(z, 1100) || (kPlaneA - 1100 < z && z < kPlaneB + 1100)) continue;
        const std::vector<ref::Seg> blocking = blockingWalls(map, z);
        double clearance = std::numeric_limits<double>::max();
        for (const ref::Seg& s : blocking)
            clearance = std::min(clearance, ref::distanceToSegment(x, y, s));
        if (clearance < 150) continue;
        const double angle = src.uniform(0, 1 << 20) * (2 * M_PI / (1 << 20));
        const int32_t length = src.uniform(100, 2600);
        const int32_t dx = int32_t(std::lround(length * std::cos(angle)));
        const int32_t dy = int32_t(std::lround(length * std::sin(angle)));
        const int32_t gx = x + dx, gy = y + dy;
        double pass = std::numeric_limits<double>::max();
        for (const ref::Seg& s : blocking)
            pass = std::min(pass, segmentDistance(x, y, gx, gy, s));
        bool nearSprite = false;
        for (const GenSprite& s : map.sprites) {
            const double r = (128 + 4 * s.clipdist) * 1.5 + 50;
            const ref::Seg box[4] = {{s.x - 1, s.y - 1, s.x + 1, s.y - 1, -1, -1, -1},
                                     {s.x + 1, s.y - 1, s.x + 1, s.y + 1, -1, -1, -1},
                                     {s.x + 1, s.y + 1, s.x - 1, s.y + 1, -1, -1, -1},
                                     {s.x - 1, s.y + 1, s.x - 1, s.y - 1, -1, -1, -1}};
            for (const ref::Seg& b : box)
                if (segmentDistance(x, y, gx, gy, b) < r) nearSprite = true;
        }
        SCOPED_TRACE(::testing::Message() << "move from (" << x - kCX << "," << y - kCY << "," << z << ") in "
                                          << start << " by (" << dx << "," << dy << ")");
        vec3_t pos{x, y, z};
        int16_t sect = static_cast<int16_t>(start);
        const uint32_t result = clipmove(&pos, &sect, dx << 14, dy << 14, 128, 1024, 1024, 0x10001);
        EXPECT_EQ(pos.z, z);
        if (pass > 128 * 1.5 + 8 && !nearSprite) {
            const int goal = holder(map, gx, gy, z);
            if (goal < 0 || distanceToAnyWall(map, gx, gy) < 4) continue;
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(pos.x, gx);
            EXPECT_EQ(pos.y, gy);
            EXPECT_EQ(sect, goal);
            ++free;
            crossedSplit += goal != start;
            continue;
        }
        // Stays in the storey: the sector it names holds the end and the height.
        ASSERT_GE(sect, 0);
        ASSERT_LT(sect, kSectorCount);
        const GenSector& at = map.sectors[sect];
        EXPECT_TRUE(at.ceilingz < z && z < at.floorz) << sect;
        EXPECT_NE(ref::pointInSector(map, sect, pos.x, pos.y), ref::Where::Outside) << sect;
        for (const ref::Seg& s : blocking)
            EXPECT_GE(ref::distanceToSegment(pos.x, pos.y, s), 60) << "wall " << s.wall;
        if (result >= CLIP_HIT_SPRITE) {
            EXPECT_LT(result - CLIP_HIT_SPRITE, map.sprites.size());
        } else if (result >= CLIP_HIT_WALL) {
            bool ofStorey = false;
            for (const ref::Seg& s : blocking)
                ofStorey |= uint32_t(s.wall) == result - CLIP_HIT_WALL;
            EXPECT_TRUE(ofStorey) << result - CLIP_HIT_WALL;
            ++stopped;
        } else {
            EXPECT_EQ(result, 0u);
        }
    }
    EXPECT_GT(free, 400);
    EXPECT_GT(stopped, 550);
    EXPECT_GT(crossedSplit, 70);
}

} // namespace
} // namespace layouts

namespace layouts {
namespace {

// A mover whose head reaches through the bunch above it meets the face sprite standing on the far side:
// below the split storey's second part (B, the second sector of bunch 0's upper side) and in each part
// under the storey above it, whose bunches differ (A's leads to TA, B's to TB). With a head that stops
// short of the sprite's bottom, the move ends at its goal.
struct SpriteAcrossCase {
    const char* name;
    int sector;
    int32_t x, y, z; // relative to (kCX, kCY)
    int32_t dx, dy;
    int32_t ceildist;
    int sprite; // index into kSprites
    bool blocks;
};

const SpriteAcrossCase kSpriteAcrossCases[] = {
    {"BelowTheSecondPartMeetsItsSprite", kL, 1000, 450, -10000, 1000, -350, 2500, 4, true},
    {"BelowTheSecondPartHeadClearOfItsSprite", kL, 1000, 450, -10000, 1000, -350, 500, 4, false},
    {"SecondPartMeetsTheSpriteAboveItsBunch", kB, 1500, -1200, -33500, 1000, 375, 2500, 0, true},
    {"SecondPartHeadClearOfTheSpriteAbove", kB, 1500, -1200, -33500, 1000, 375, 500, 0, false},
    {"FirstPartMeetsTheSpriteAboveItsBunch", kA, -2700, -100, -37000, 1100, -250, 2500, 3, true},
    {"FirstPartHeadClearOfTheSpriteAbove", kA, -2700, -100, -37000, 1100, -250, 500, 3, false},
};

class LayoutsSpriteAcrossTest : public LayoutsTest, public ::testing::WithParamInterface<SpriteAcrossCase> {};

TEST_P(LayoutsSpriteAcrossTest, TheHeadMeetsTheSpriteAcrossTheBunch) {
    const SpriteAcrossCase& c = GetParam();
    const GenMap map = tower();
    load(map);
    const int32_t x = kCX + c.x, y = kCY + c.y;
    ASSERT_EQ(holder(map, x, y, c.z), c.sector);
    const GenSprite& s = map.sprites[c.sprite];
    vec3_t pos{x, y, c.z};
    int16_t sect = static_cast<int16_t>(c.sector);
    const uint32_t result = clipmove(&pos, &sect, c.dx << 14, c.dy << 14, 128, c.ceildist, 1024, 0x10001);
    EXPECT_EQ(sect, c.sector);
    if (!c.blocks) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(pos.x, x + c.dx);
        EXPECT_EQ(pos.y, y + c.dy);
        return;
    }
    EXPECT_EQ(result, CLIP_HIT_SPRITE + c.sprite);
    // Outside the sprite's clip square (walldist + 4 × clipdist), short of the goal.
    EXPECT_GE(std::max(std::abs(pos.x - s.x), std::abs(pos.y - s.y)), 128 + 4 * s.clipdist);
    EXPECT_LT(pos.x - x, c.dx);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutsSpriteAcrossTest, ::testing::ValuesIn(kSpriteAcrossCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace layouts
