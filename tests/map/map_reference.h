#pragma once
// Reference geometry for the collision and ray query tests, written from the map's outlines alone
// (GenMap, the generator's own records) in exact 64-bit integers or in doubles, with no engine code.

#include "tools/gen/gen_map.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace ref {

struct Seg {
    int64_t x1, y1, x2, y2;
    int sector;     // the sector whose loop holds the wall
    int wall;       // its index
    int nextsector; // -1 for a one-sided wall
};

// Every wall of the map as a segment from its point to its point2's point.
inline std::vector<Seg> segments(const GenMap& map) {
    std::vector<Seg> out;
    for (size_t s = 0; s < map.sectors.size(); ++s) {
        const GenSector& sec = map.sectors[s];
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; ++w) {
            const GenWall& a = map.walls[w];
            const GenWall& b = map.walls[a.point2];
            out.push_back({a.x, a.y, b.x, b.y, int(s), w, a.nextsector});
        }
    }
    return out;
}

// Sign of the turn a -> b -> c: +1, -1 or 0 (collinear).
inline int orient(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    const int64_t v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return (v > 0) - (v < 0);
}

enum class Cross { None, Proper, Touch };
// How segment p-q meets segment s: a proper crossing (interiors cross at one point), a touch (an end
// point on the other segment, or collinear overlap), or none.
inline Cross crossing(int64_t px, int64_t py, int64_t qx, int64_t qy, const Seg& s) {
    const int o1 = orient(px, py, qx, qy, s.x1, s.y1), o2 = orient(px, py, qx, qy, s.x2, s.y2);
    const int o3 = orient(s.x1, s.y1, s.x2, s.y2, px, py), o4 = orient(s.x1, s.y1, s.x2, s.y2, qx, qy);
    if (o1 * o2 < 0 && o3 * o4 < 0) return Cross::Proper;
    auto onSegment = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
        return std::min(ax, bx) <= cx && cx <= std::max(ax, bx) && std::min(ay, by) <= cy &&
               cy <= std::max(ay, by);
    };
    if ((o1 == 0 && onSegment(px, py, qx, qy, s.x1, s.y1)) ||
        (o2 == 0 && onSegment(px, py, qx, qy, s.x2, s.y2)) ||
        (o3 == 0 && onSegment(s.x1, s.y1, s.x2, s.y2, px, py)) ||
        (o4 == 0 && onSegment(s.x1, s.y1, s.x2, s.y2, qx, qy)))
        return Cross::Touch;
    return Cross::None;
}

enum class Where { Outside, Inside, Boundary };
// Where the point lies relative to the sector (all its loops, even-odd rule).
inline Where pointInSector(const GenMap& map, int sector, int64_t x, int64_t y) {
    const GenSector& sec = map.sectors[sector];
    bool inside = false;
    for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; ++w) {
        const GenWall& a = map.walls[w];
        const GenWall& b = map.walls[a.point2];
        if (orient(a.x, a.y, b.x, b.y, x, y) == 0 && std::min<int64_t>(a.x, b.x) <= x &&
            x <= std::max<int64_t>(a.x, b.x) && std::min<int64_t>(a.y, b.y) <= y &&
            y <= std::max<int64_t>(a.y, b.y))
            return Where::Boundary;
        if ((a.y > y) == (b.y > y)) continue;
        // The edge crosses the horizontal line through the point right of it.
        const int64_t lhs = (x - a.x) * (int64_t(b.y) - a.y), rhs = (int64_t(b.x) - a.x) * (y - a.y);
        if (b.y > a.y ? lhs < rhs : lhs > rhs) inside = !inside;
    }
    return inside ? Where::Inside : Where::Outside;
}

// The sectors whose interior holds the point, and those whose boundary it lies on.
inline std::vector<int> sectorsHolding(const GenMap& map, int64_t x, int64_t y, bool withBoundary) {
    std::vector<int> out;
    for (size_t s = 0; s < map.sectors.size(); ++s) {
        const Where w = pointInSector(map, int(s), x, y);
        if (w == Where::Inside || (withBoundary && w == Where::Boundary)) out.push_back(int(s));
    }
    return out;
}

// Euclidean distance from a point to a segment, in doubles.
inline double distanceToSegment(double px, double py, const Seg& s) {
    const double dx = double(s.x2 - s.x1), dy = double(s.y2 - s.y1), len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - s.x1) * dx + (py - s.y1) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(px - (s.x1 + t * dx), py - (s.y1 + t * dy));
}

// The plane of a sector's ceiling (cf 0) or floor (cf 1): z = z0 + heinum * (signed distance from the
// line of the sector's first wall, positive to its right as seen on screen) / 256, the slope's geometry
// as the map format defines it.
inline double planeZ(const GenMap& map, int sector, int cf, double x, double y) {
    const GenSector& s = map.sectors[sector];
    const double z0 = cf == 0 ? s.ceilingz : s.floorz;
    const bool sloped = ((cf == 0 ? s.ceilingstat : s.floorstat) & 2) != 0;
    if (!sloped) return z0;
    const GenWall& a = map.walls[s.wallptr];
    const GenWall& b = map.walls[a.point2];
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    if (len == 0) return z0;
    const double distance = (dx * (y - a.y) - dy * (x - a.x)) / len;
    return z0 + (cf == 0 ? s.ceilingheinum : s.floorheinum) * distance / 256.0;
}

} // namespace ref
