// Building maps from outlines, and the canned test maps.

#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cmath>

// Twice the signed area by the shoelace sum. With y growing downwards a positive sum is a loop that
// runs clockwise on screen.
static int64_t loopArea2(const std::vector<GenPoint>& points) {
    // 64 bits, since products of two 32-bit coordinates do not fit in 32. The unit square (0,0),
    // (1,0), (1,1), (0,1) sums to 2, so it is clockwise.
    int64_t sum = 0;
    for (size_t i = 0; i < points.size(); i++) {
        const GenPoint& a = points[i];
        const GenPoint& b = points[(i + 1) % points.size()];
        sum += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
    }
    return sum;
}

// Keeps points[0] first and reverses the order of the rest, which reverses the loop's direction.
static std::vector<GenPoint> reversedLoop(const std::vector<GenPoint>& points) {
    // Needs at least one point, which both callers ensure by refusing fewer than three. A, B, C, D
    // becomes A, D, C, B.
    std::vector<GenPoint> out{points[0]};
    for (size_t i = points.size() - 1; i >= 1; i--)
        out.push_back(points[i]);
    return out;
}

// Stores the points in the order given, so the caller settles the winding first. point2 holds
// indices into the whole wall list, not into the loop: three points added after 4 walls get 5, 6
// and 4.
static void appendLoop(GenMap& map, const std::vector<GenPoint>& points) {
    int first = static_cast<int>(map.walls.size());
    int count = static_cast<int>(points.size());
    for (int i = 0; i < count; i++) {
        GenWall wall;
        wall.x = points[i].x;
        wall.y = points[i].y;
        wall.point2 = static_cast<int16_t>(i + 1 < count ? first + i + 1 : first);
        map.walls.push_back(wall);
    }
}

int genmap_addSector(GenMap& map, const std::vector<GenPoint>& points, int32_t floorz, int32_t ceilingz) {
    if (points.size() < 3) return -1;
    GenSector sector;
    // Has to be read before appendLoop grows the list, while the size is still the index of the
    // new sector's first wall.
    sector.wallptr = static_cast<int16_t>(map.walls.size());
    sector.wallnum = static_cast<int16_t>(points.size());
    sector.floorz = floorz;
    sector.ceilingz = ceilingz;
    // A loop with zero area has no winding and is stored as given.
    appendLoop(map, loopArea2(points) < 0 ? reversedLoop(points) : points);
    map.sectors.push_back(sector);
    return static_cast<int>(map.sectors.size()) - 1;
}

int genmap_addLoop(GenMap& map, int sector, const std::vector<GenPoint>& points) {
    // Walls can only be appended at the end of the list, so the loop would fall outside the wall
    // range of any sector but the last.
    if (points.size() < 3 || sector < 0 || sector + 1 != static_cast<int>(map.sectors.size())) return -1;
    int first = static_cast<int>(map.walls.size());
    // The opposite test to genmap_addSector, because an inner loop has to run against the outer
    // one.
    appendLoop(map, loopArea2(points) > 0 ? reversedLoop(points) : points);
    // The new walls directly follow the sector's old ones, so a larger count is enough to take
    // them in.
    map.sectors[sector].wallnum = static_cast<int16_t>(map.sectors[sector].wallnum + points.size());
    return first;
}

int genmap_sectorOfWall(const GenMap& map, int wall) {
    for (size_t s = 0; s < map.sectors.size(); s++) {
        int first = map.sectors[s].wallptr;
        // The range is half-open, so a sector without walls matches nothing. The first sector that
        // matches wins.
        if (wall >= first && wall < first + map.sectors[s].wallnum) return static_cast<int>(s);
    }
    return -1;
}

static bool wallInRange(const GenMap& map, int wall) {
    return wall >= 0 && wall < static_cast<int>(map.walls.size());
}

// The wall's second point: its point2's first point (the wall's own point when point2 is out of range).
static GenPoint wallEnd(const GenMap& map, int wall) {
    int next = map.walls[wall].point2;
    if (!wallInRange(map, next)) return {map.walls[wall].x, map.walls[wall].y};
    return {map.walls[next].x, map.walls[next].y};
}

// Direction matters: in genmap_twoRooms the segment from (0, -1024) to (0, 1024) is wall 1, and
// the same segment run upwards is wall 7. Among duplicates the lowest index is returned.
int genmap_findWall(const GenMap& map, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    for (size_t w = 0; w < map.walls.size(); w++) {
        GenPoint end = wallEnd(map, static_cast<int>(w));
        if (map.walls[w].x == x1 && map.walls[w].y == y1 && end.x == x2 && end.y == y2)
            return static_cast<int>(w);
    }
    return -1;
}

// All checks come before the first write, so a refused pair leaves the map unchanged.
// genmap_joinSectors depends on this, as it tries every combination of walls and expects most to
// fail.
int genmap_joinWalls(GenMap& map, int a, int b) {
    if (!wallInRange(map, a) || !wallInRange(map, b)) return -1;
    int sectorA = genmap_sectorOfWall(map, a);
    int sectorB = genmap_sectorOfWall(map, b);
    if (sectorA < 0 || sectorB < 0) return -1;
    GenPoint endA = wallEnd(map, a);
    GenPoint endB = wallEnd(map, b);
    // Opposite directions mean that each wall starts where the other ends. Two walls that run the
    // same way along one segment are refused.
    if (map.walls[a].x != endB.x || map.walls[a].y != endB.y || map.walls[b].x != endA.x ||
        map.walls[b].y != endA.y)
        return -1;
    map.walls[a].nextwall = static_cast<int16_t>(b);
    map.walls[a].nextsector = static_cast<int16_t>(sectorB);
    map.walls[b].nextwall = static_cast<int16_t>(a);
    map.walls[b].nextsector = static_cast<int16_t>(sectorA);
    return 0;
}

static bool sectorInRange(const GenMap& map, int sector) {
    return sector >= 0 && sector < static_cast<int>(map.sectors.size());
}

int genmap_joinSectors(GenMap& map, int a, int b) {
    if (!sectorInRange(map, a) || !sectorInRange(map, b)) return -1;
    int joined = 0;
    // These references stay valid through the loops because genmap_joinWalls changes wall fields
    // only and never resizes the sector list.
    const GenSector& sa = map.sectors[a];
    const GenSector& sb = map.sectors[b];
    for (int wa = sa.wallptr; wa < sa.wallptr + sa.wallnum; wa++) {
        for (int wb = sb.wallptr; wb < sb.wallptr + sb.wallnum; wb++) {
            if (genmap_joinWalls(map, wa, wb) == 0) {
                joined++;
                // One partner is enough, since a wall has room for a single nextwall.
                break;
            }
        }
    }
    return joined;
}

// The sector index is stored without a check, so a test can place a sprite in a sector that does
// not exist.
int genmap_addSprite(GenMap& map, int sector, int32_t x, int32_t y, int32_t z, int16_t picnum) {
    GenSprite sprite;
    sprite.x = x;
    sprite.y = y;
    sprite.z = z;
    sprite.sectnum = static_cast<int16_t>(sector);
    sprite.picnum = picnum;
    map.sprites.push_back(sprite);
    return static_cast<int>(map.sprites.size()) - 1;
}

int genmap_stackSectors(GenMap& map, int lower, int upper, int bunch) {
    // The bunch number goes into an 8-bit panning field, hence the limit of 255.
    if (!sectorInRange(map, lower) || !sectorInRange(map, upper) || bunch < 0 || bunch > 255) return -1;
    GenSector& below = map.sectors[lower];
    GenSector& above = map.sectors[upper];
    // The planes join the bunch before any wall is compared, so a result of 0 still leaves the two
    // sectors stacked.
    below.ceilingstat |= 0x400;
    below.ceilingxpanning = static_cast<uint8_t>(bunch);
    above.floorstat |= 0x400;
    above.floorxpanning = static_cast<uint8_t>(bunch);
    int linked = 0;
    for (int wl = below.wallptr; wl < below.wallptr + below.wallnum; wl++) {
        GenPoint endL = wallEnd(map, wl);
        for (int wu = above.wallptr; wu < above.wallptr + above.wallnum; wu++) {
            GenPoint endU = wallEnd(map, wu);
            // Start is compared with start and end with end, unlike in genmap_joinWalls: outer
            // loops of both sectors run clockwise, so walls that lie above each other have the
            // same direction.
            if (map.walls[wl].x != map.walls[wu].x || map.walls[wl].y != map.walls[wu].y ||
                endL.x != endU.x || endL.y != endU.y)
                continue;
            // Each side stores the other's index in its own field. In genmap_stackedRooms wall 0
            // gets lotag 4 and wall 4 gets extra 0.
            map.walls[wl].cstat |= 0x400;
            map.walls[wl].lotag = static_cast<int16_t>(wu);
            map.walls[wu].cstat |= 0x800;
            map.walls[wu].extra = static_cast<int16_t>(wl);
            linked++;
            break;
        }
    }
    return linked;
}

bool genmap_hasBunches(const GenMap& map) {
    return std::any_of(map.sectors.begin(), map.sectors.end(), [](const GenSector& s) {
        return (s.ceilingstat & 0x400) != 0 || (s.floorstat & 0x400) != 0;
    });
}

// With x0 < x1 and y0 < y1 the corners are already clockwise, so genmap_addSector keeps their
// order and the walls come out as top, right, bottom, left. genmap_grid computes wall indices from
// that order.
static std::vector<GenPoint> square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

GenMap genmap_boxRoom() {
    GenMap map;
    genmap_addSector(map, square(-1024, -1024, 1024, 1024));
    return map;
}

GenMap genmap_twoRooms() {
    GenMap map;
    genmap_addSector(map, square(-2048, -1024, 0, 1024));
    genmap_addSector(map, square(0, -1024, 2048, 1024));
    genmap_joinSectors(map, 0, 1);
    // The default start x of 0 would lie on the shared wall; -1024 is the middle of sector 0.
    map.startX = -1024;
    return map;
}

GenMap genmap_sectorWithHole() {
    GenMap map;
    int sector = genmap_addSector(map, square(-2048, -2048, 2048, 2048));
    // The square arrives clockwise and is reversed by genmap_addLoop, which makes it a hole.
    genmap_addLoop(map, sector, square(-512, -512, 512, 512));
    // The default start (0, 0) lies in the hole, so it moves to the left, between the hole and the
    // outer wall.
    map.startX = -1024;
    return map;
}

GenMap genmap_stackedRooms() {
    GenMap map;
    int lower = genmap_addSector(map, square(-1024, -1024, 1024, 1024), 0, -16384);
    // Smaller z is higher up. The upper floor has the same z as the lower ceiling, so the two
    // rooms meet in one plane.
    int upper = genmap_addSector(map, square(-1024, -1024, 1024, 1024), -16384, -32768);
    genmap_stackSectors(map, lower, upper, 0);
    return map;
}

GenMap genmap_grid(int sectorCount, int32_t cellSize, int columns) {
    GenMap map;
    if (sectorCount <= 0) return map;
    if (columns <= 0) {
        // Rounds the root up: 10 sectors give 4 columns. The loop after it makes up for a
        // floating-point root that comes out too small.
        columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(sectorCount))));
        while (columns * columns < sectorCount)
            columns++;
    }
    map.sectors.reserve(sectorCount);
    map.walls.reserve(size_t(sectorCount) * 4);
    for (int s = 0; s < sectorCount; s++) {
        int32_t x0 = (s % columns) * cellSize;
        int32_t y0 = (s / columns) * cellSize;
        genmap_addSector(map, square(x0, y0, x0 + cellSize, y0 + cellSize));
    }
    // Walls of cell s are 4s (top edge), 4s+1 (right), 4s+2 (bottom), 4s+3 (left): the right wall of a
    // cell is the left wall of its neighbour run the other way, the bottom wall the top wall below.
    auto join = [&map](int a, int wallA, int b, int wallB) {
        // Links by computed index without comparing points. genmap_joinWalls would search the
        // sector list for both walls of each pair, which adds up over thousands of cells.
        map.walls[wallA].nextwall = static_cast<int16_t>(wallB);
        map.walls[wallA].nextsector = static_cast<int16_t>(b);
        map.walls[wallB].nextwall = static_cast<int16_t>(wallA);
        map.walls[wallB].nextsector = static_cast<int16_t>(a);
    };
    for (int s = 0; s < sectorCount; s++) {
        int right = s + 1;
        // The first test keeps the last cell of a row from joining the first cell of the next; the
        // second covers a last row that is not full. With 5 cells in 3 columns, cell 2 has no
        // right neighbour and neither has cell 4.
        if (s % columns + 1 < columns && right < sectorCount) join(s, 4 * s + 1, right, 4 * right + 3);
        int below = s + columns;
        // Each cell links only to the right and downwards, so every shared wall is handled once.
        if (below < sectorCount) join(s, 4 * s + 2, below, 4 * below);
    }
    map.startX = cellSize / 2;
    map.startY = cellSize / 2;
    return map;
}

// Counts the walls crossed by a ray from the point towards +x; an odd number means inside. Walls
// of inner loops count too, which puts a point in a hole outside.
bool genmap_pointInSector(const GenMap& map, int sector, int32_t x, int32_t y) {
    if (!sectorInRange(map, sector)) return false;
    const GenSector& s = map.sectors[sector];
    bool inside = false;
    for (int w = s.wallptr; w < s.wallptr + s.wallnum; w++) {
        if (!wallInRange(map, w)) return false;
        GenPoint a{map.walls[w].x, map.walls[w].y};
        GenPoint b = wallEnd(map, w);
        // Only walls with one end above y and the other at or below it go on. A corner exactly at
        // height y is thus not counted twice when the outline passes through it, and horizontal
        // walls drop out.
        if ((a.y > y) == (b.y > y)) continue;
        // x of the wall at height y, compared without division: crossing to the right of the point.
        int64_t lhs = (int64_t(x) - a.x) * (int64_t(b.y) - a.y);
        int64_t rhs = (int64_t(b.x) - a.x) * (int64_t(y) - a.y);
        // Both sides were multiplied by b.y - a.y, so the comparison flips when that is negative.
        // In genmap_boxRoom with point (0, 0), the right wall gives -2097152 < 0 and toggles; the
        // left wall runs upwards, needs lhs > rhs, and does not.
        if (b.y > a.y ? lhs < rhs : lhs > rhs) inside = !inside;
    }
    return inside;
}

// A point inside the sector, for placing sprites (see genmap_fillSprites).
static GenPoint pointInside(const GenMap& map, int sector) {
    const GenSector& s = map.sectors[sector];
    // The box starts inside out, so minX stays above maxX when the sector has no usable wall, and
    // the check after the loop catches that.
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int w = s.wallptr; w < s.wallptr + s.wallnum && wallInRange(map, w); w++) {
        minX = std::min(minX, map.walls[w].x);
        maxX = std::max(maxX, map.walls[w].x);
        minY = std::min(minY, map.walls[w].y);
        maxY = std::max(maxY, map.walls[w].y);
    }
    if (minX > maxX) return {0, 0};
    // Added in 64 bits, as the sum of two 32-bit coordinates can overflow.
    GenPoint centre{int32_t((int64_t(minX) + maxX) / 2), int32_t((int64_t(minY) + maxY) / 2)};
    if (genmap_pointInSector(map, sector, centre.x, centre.y)) return centre;
    for (int j = 0; j < 16; j++) {
        for (int i = 0; i < 16; i++) {
            // Samples the middle of each of 16 equal strips, at odd multiples of 1/32. In
            // genmap_sectorWithHole the centre falls in the hole, and the first sample, -2048 +
            // 4096 / 32 = -1920 on both axes, is taken.
            int32_t x = int32_t(minX + (int64_t(maxX) - minX) * (2 * i + 1) / 32);
            int32_t y = int32_t(minY + (int64_t(maxY) - minY) * (2 * j + 1) / 32);
            if (genmap_pointInSector(map, sector, x, y)) return {x, y};
        }
    }
    return centre;
}

void genmap_fillSprites(GenMap& map, int count) {
    // Without sectors there is nothing to index, and the modulo in the loop would divide by zero.
    if (map.sectors.empty()) return;
    // The round starts at sector 0 even when the map already holds sprites, so those are not
    // balanced out.
    size_t sector = 0;
    while (static_cast<int>(map.sprites.size()) < count) {
        GenPoint at = pointInside(map, static_cast<int>(sector));
        genmap_addSprite(map, static_cast<int>(sector), at.x, at.y, map.sectors[sector].floorz);
        sector = (sector + 1) % map.sectors.size();
    }
}

GenMap genmap_maximal() {
    // 4096 cells in 64 columns make 64 rows, and 16384 sprites go round the sectors exactly four
    // times.
    GenMap map = genmap_grid(4096, 1024, 64);
    map.sprites.reserve(16384);
    genmap_fillSprites(map, 16384);
    return map;
}
