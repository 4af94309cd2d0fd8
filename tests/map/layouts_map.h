#pragma once
// The layout users build most: rooms stacked through bunches. One tower, far out in the map, with an
// answer model of its own: which sector holds a point, where a straight line or ray leaves each room and
// what it meets, worked out in doubles from the generator's records (outlines, heights, bunch bits and
// next sectors), with no engine code.
//
// Storeys, bottom to top: L, the whole outline; A and B, the outline split in two and joined to each
// other; TA above A and TB above B, not joined (their walls along the split stand back to back). L's
// ceiling, A's and B's floors are bunch 0; A's ceiling and TA's floor bunch 1; B's ceiling and TB's floor
// bunch 2: the two parts of the split storey differ in the bunch above them, and in height. B's outline
// has a notch (a reflex corner). Sector numbers do not follow the storeys. Each storey has a face sprite.

#include "tests/map/map_reference.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace layouts {

constexpr int32_t kCX = 287000, kCY = -141000;
enum : int { kA = 0, kTB = 1, kL = 2, kTA = 3, kB = 4, kSectorCount = 5 };
constexpr int32_t kLFloor = 1500, kPlaneL = -11000, kPlaneA = -38000, kPlaneB = -34500, kTACeiling = -51000,
                  kTBCeiling = -49500;
constexpr int kTile = 3; // 48 wide, 80 high
constexpr int kTileWidth = 48, kTileHeight = 80;

// The outline relative to (kCX, kCY), clockwise on screen; the split runs from kM01 to kM23 and the notch
// is kN.
constexpr GenPoint kP0{-3100, -1300}, kM01{-300, -1750}, kP1{2700, -2150}, kP2{3350, 1850}, kN{1650, 700},
    kM23{350, 2350}, kP3{-2450, 2650};

inline std::vector<GenPoint> placed(std::vector<GenPoint> points) {
    for (GenPoint& p : points) {
        p.x += kCX;
        p.y += kCY;
    }
    return points;
}

struct SpriteSpot {
    int sector;
    int32_t x, y; // relative to (kCX, kCY)
    uint8_t xrepeat, yrepeat, clipdist;
    uint16_t cstat;
};
// Each stands on its sector's floor, at least 1600 from the split, so that its clip square is only ever
// reached from its own column.
constexpr SpriteSpot kSprites[] = {
    {kTB, 2300, -900, 24, 40, 40, 1},      // 12800 high
    {kA, -2000, 500, 52, 30, 25, 0x101},   // 9600
    {kL, -1000, 1500, 36, 20, 33, 1},      // 6400
    {kTA, -1800, -300, 44, 25, 47, 0x101}, // 8000
    {kB, 1700, 200, 30, 35, 29, 1},        // 11200
};

inline GenMap tower(bool withSprites = true) {
    GenMap map;
    const std::vector<GenPoint> partA = placed({kP0, kM01, kM23, kP3});
    const std::vector<GenPoint> partB = placed({kM01, kP1, kP2, kN, kM23});
    const std::vector<GenPoint> whole = placed({kP0, kM01, kP1, kP2, kN, kM23, kP3});
    genmap_addSector(map, partA, kPlaneL, kPlaneA);    // kA
    genmap_addSector(map, partB, kPlaneB, kTBCeiling); // kTB
    genmap_addSector(map, whole, kLFloor, kPlaneL);    // kL
    genmap_addSector(map, partA, kPlaneA, kTACeiling); // kTA
    genmap_addSector(map, partB, kPlaneL, kPlaneB);    // kB
    genmap_joinSectors(map, kA, kB);
    genmap_stackSectors(map, kL, kA, 0);
    genmap_stackSectors(map, kL, kB, 0);
    genmap_stackSectors(map, kA, kTA, 1);
    genmap_stackSectors(map, kB, kTB, 2);
    if (withSprites) {
        for (const SpriteSpot& s : kSprites) {
            const int i =
                genmap_addSprite(map, s.sector, kCX + s.x, kCY + s.y, map.sectors[s.sector].floorz, kTile);
            map.sprites[i].xrepeat = s.xrepeat;
            map.sprites[i].yrepeat = s.yrepeat;
            map.sprites[i].clipdist = s.clipdist;
            map.sprites[i].cstat = s.cstat;
        }
    }
    map.startX = kCX - 1500;
    map.startY = kCY + 700;
    map.startZ = -20000;
    map.startSector = kA;
    return map;
}

// --- The answer model ----------------------------------------------------------------------------------

inline int bunchOf(const GenSector& s, int cf) {
    const uint16_t stat = cf == 0 ? s.ceilingstat : s.floorstat;
    if (!(stat & 0x400)) return -1;
    return cf == 0 ? s.ceilingxpanning : s.floorxpanning;
}

// The smallest Euclidean distance from (x, y) to any wall of the map.
inline double distanceToAnyWall(const GenMap& map, double x, double y) {
    double best = std::numeric_limits<double>::max();
    for (const ref::Seg& s : ref::segments(map))
        best = std::min(best, ref::distanceToSegment(x, y, s));
    return best;
}

// Sum of |dx| and |dy| from (x, y) to the nearest point of the sector's walls.
inline double manhattanToSector(const GenMap& map, int sector, double x, double y) {
    double best = std::numeric_limits<double>::max();
    for (const ref::Seg& s : ref::segments(map)) {
        if (s.sector != sector) continue;
        const double dx = double(s.x2 - s.x1), dy = double(s.y2 - s.y1), len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((x - s.x1) * dx + (y - s.y1) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::fabs(x - (s.x1 + t * dx)) + std::fabs(y - (s.y1 + t * dy)));
    }
    return best;
}

inline bool inside(const GenMap& map, int sector, double x, double y) {
    return ref::pointInSector(map, sector, std::lround(x), std::lround(y)) == ref::Where::Inside;
}

// The sector whose outline holds (x, y) strictly and whose heights hold z strictly, or -1.
inline int holder(const GenMap& map, int32_t x, int32_t y, int32_t z) {
    for (size_t s = 0; s < map.sectors.size(); ++s) {
        const GenSector& sec = map.sectors[s];
        if (sec.ceilingz < z && z < sec.floorz && inside(map, int(s), x, y)) return int(s);
    }
    return -1;
}

// The sectors whose outline holds (x, y), top first (by ceiling height).
inline std::vector<int> column(const GenMap& map, int32_t x, int32_t y) {
    std::vector<int> out;
    for (size_t s = 0; s < map.sectors.size(); ++s)
        if (inside(map, int(s), x, y)) out.push_back(int(s));
    std::sort(out.begin(), out.end(),
              [&](int a, int b) { return map.sectors[a].ceilingz < map.sectors[b].ceilingz; });
    return out;
}

// Where a straight path from p through sectors ends: it stops at a one-sided wall, at a two-sided wall
// that has a bit of `wallMask` or whose far sector does not hold the crossing's height, or at a ceiling or
// floor that is not a bunch; through a bunch it goes on in the sector across that holds the crossing point.
// `Unclear` when the path passes within `margin` of a corner, of another event or of a height that decides:
// the engine's rounding may then go either way.
struct PathEnd {
    enum Kind { Reached, Wall, Plane, Unclear } kind = Unclear;
    int sector = -1, wall = -1;
    double x = 0, y = 0, z = 0;
};

inline PathEnd followPath(const GenMap& map, int sector, double x0, double y0, double z0, double vx,
                          double vy, double vz, double tEnd, uint16_t wallMask = 0, double margin = 6) {
    const double speed = std::fabs(vx) + std::fabs(vy); // the engine compares |dx| + |dy|
    double t = 0;
    int cur = sector;
    PathEnd out;
    for (int steps = 0; steps < 32; ++steps) {
        const GenSector& sec = map.sectors[cur];
        struct Event {
            double t;
            int wall; // -1 for a plane
            int cf;   // 0 ceiling, 1 floor (planes)
        };
        std::vector<Event> events;
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; ++w) {
            const GenWall& a = map.walls[w];
            const GenWall& b = map.walls[a.point2];
            const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
            const double den = vx * ey - vy * ex;
            if (den == 0) continue;
            const double rx = double(a.x) - x0, ry = double(a.y) - y0;
            const double tw = (rx * ey - ry * ex) / den; // along the path
            const double u = (rx * vy - ry * vx) / den;  // along the wall
            if (tw <= t + 1e-9) continue;
            const double wallLen = std::hypot(ex, ey);
            if (u * wallLen < -margin || u * wallLen > wallLen + margin) continue;
            if (u * wallLen < margin || u * wallLen > wallLen - margin) {
                // Near a corner: unclear when the path gets there at all.
                events.push_back({tw, -2, 0});
                continue;
            }
            events.push_back({tw, w, 0});
        }
        if (vz < 0) events.push_back({(sec.ceilingz - z0) / vz, -1, 0});
        if (vz > 0) events.push_back({(sec.floorz - z0) / vz, -1, 1});
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
        const double tNext = events.empty() ? std::numeric_limits<double>::infinity() : events[0].t;
        auto apart = [&](double t1, double t2) { return std::fabs(t1 - t2) * speed >= margin; };
        if (tEnd < tNext) {
            if (std::isfinite(tNext) && !apart(tEnd, tNext)) return out;
            out.kind = PathEnd::Reached;
            out.sector = cur;
            out.x = x0 + vx * tEnd, out.y = y0 + vy * tEnd, out.z = z0 + vz * tEnd;
            return out;
        }
        if (events.size() > 1 && !apart(events[0].t, events[1].t)) return out;
        const Event e = events[0];
        if (e.wall == -2) return out;
        t = e.t;
        const double x = x0 + vx * t, y = y0 + vy * t, z = z0 + vz * t;
        if (e.wall >= 0) {
            const int next = map.walls[e.wall].nextsector;
            if (next >= 0 && !(map.walls[e.wall].cstat & wallMask)) {
                const GenSector& n = map.sectors[next];
                if (std::fabs(z - n.ceilingz) < margin || std::fabs(z - n.floorz) < margin) return out;
                if (n.ceilingz < z && z < n.floorz) {
                    cur = next;
                    continue;
                }
            }
            out.kind = PathEnd::Wall;
            out.sector = cur, out.wall = e.wall;
            out.x = x, out.y = y, out.z = z;
            return out;
        }
        const int bunch = bunchOf(sec, e.cf);
        if (bunch >= 0) {
            int across = -1;
            for (size_t s = 0; s < map.sectors.size(); ++s) {
                if (bunchOf(map.sectors[s], 1 - e.cf) != bunch) continue;
                for (const ref::Seg& g : ref::segments(map))
                    if (g.sector == int(s) && ref::distanceToSegment(x, y, g) < margin) return out;
                if (inside(map, int(s), x, y)) across = int(s);
            }
            if (across < 0) return out;
            cur = across;
            continue;
        }
        out.kind = PathEnd::Plane;
        out.sector = cur;
        out.x = x, out.y = y, out.z = z;
        return out;
    }
    return out;
}

} // namespace layouts
