#include "engine/map/cansee.h"

#include "engine/core/testreset.h"
#include "engine/map/clipstate.h"
#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"

#include <cstdlib>

namespace {
// (n << shift) / d in 128 bits, truncated toward zero: the fractions of long sight lines need more than 64.
int64_t shiftedQuotient(int64_t n, int shift, int64_t d) {
    return static_cast<int64_t>((static_cast<__int128>(n) << shift) / d);
}
} // namespace

int canseeAdjustSector(int32_t x, int32_t y, int32_t z, int sectnum) {
    if (sectnum >= MAXSECTORS || !sectorInMap(sectnum)) return sectnum;
    // Each step crosses to another level; a damaged map could stack them in a cycle.
    for (int cf = 0; cf < 2; ++cf) {
        for (int steps = 0; steps < numsectors; ++steps) {
            int32_t rx, ry;
            sectorClosestPoint(x, y, sectnum, &rx, &ry);
            const bool beyond =
                cf == 0 ? z < getceilzofslope(sectnum, rx, ry) : z > getflorzofslope(sectnum, rx, ry);
            if (!beyond) break;
            const int across = yaxFindSectorAcross(x, y, sectnum, cf);
            if (across < 0) break;
            sectnum = across;
        }
    }
    return sectnum;
}

namespace {

struct Sight {
    int64_t x1, y1, z1; // start of the current trace
    int64_t x2, y2, z2; // the far end
    int64_t dx, dy, dz;
    uint16_t wallMask;
};

// The sector across bunch side cf of sector s that holds (x, y), or -1 (also when s has no such bunch).
int across(int s, int cf, int64_t x, int64_t y) {
    return yaxFindSectorAcross(static_cast<int32_t>(x), static_cast<int32_t>(y), s, cf);
}

// The module's own state: the sectors the line has entered.
struct CanseeState {
    uint8_t visited[MAXSECTORS / 8] = {};
};
CanseeState state;
uint8_t* const visited = state.visited;

bool queueSector(int s, int* count) {
    if (clipBitTest(visited, s)) return true;
    if (*count >= MAXCLIPSECTORS) return false; // a full queue leaves the sector out
    clipBitSet(visited, s);
    clipsectorlist[(*count)++] = static_cast<int16_t>(s);
    return true;
}

// Where the line leaves sector s through its ceiling (cf 0) or floor (cf 1) before reaching the wall at
// fraction f (of 2^24) with height pz there, the sector across that bunch holding the crossing point.
// -1 when the line does not leave s that way.
int exitThroughPlane(const Sight& l, int s, int cf, int bunch, int64_t f, int64_t px, int64_t py, int64_t pz,
                     int64_t startPlane) {
    if (bunch < 0) return -1;
    const int64_t planeAtP = cf == 0 ? getceilzofslope(s, static_cast<int32_t>(px), static_cast<int32_t>(py))
                                     : getflorzofslope(s, static_cast<int32_t>(px), static_cast<int32_t>(py));
    if (cf == 0 ? (pz > planeAtP || l.z1 < startPlane) : (pz < planeAtP || l.z1 > startPlane)) return -1;
    const int64_t den = planeAtP - startPlane - (pz - l.z1);
    if (den == 0) return -1;
    const int64_t q = shiftedQuotient(l.z1 - startPlane, 24, den);
    const int64_t qf = q * f;
    if ((qf >> 48) & 0xFF) return -1;
    const int64_t g = (qf >> 24) & 0xFFFFFF;
    return across(s, cf, l.x1 + ((l.dx * g) >> 24), l.y1 + ((l.dy * g) >> 24));
}

} // namespace

int cansee(int32_t x1, int32_t y1, int32_t z1, int16_t sector1, int32_t x2, int32_t y2, int32_t z2,
           int16_t sector2, uint16_t wallMask) {
    int s1 = sector1, s2 = sector2;
    if (yaxBunchCount > 0) {
        s1 = canseeAdjustSector(x1, y1, z1, s1);
        s2 = canseeAdjustSector(x2, y2, z2, s2);
    }
    if (!sectorInMap(s1) || !sectorInMap(s2) || !sectorsConnectedCached(s1, s2)) return 0;
    memset(visited, 0, sizeof(state.visited));
    if (x1 == x2 && y1 == y2) return s1 == s2;

    Sight l{x1, y1, z1, x2, y2, z2, int64_t(x2) - x1, int64_t(y2) - y1, int64_t(z2) - z1, wallMask};
    int count = 0;
    queueSector(s1, &count);
    // Each restart enters an unvisited sector, so there are at most numsectors of them.
    for (;;) {
        int continuation = -1;
        int64_t contX = 0, contY = 0, contZ = 0;
        for (int head = 0; head < count; ++head) {
            const int s = clipsectorlist[head];
            const int cb = yaxGetBunch(s, 0), fb = yaxGetBunch(s, 1);
            int32_t c1, f1, c2, f2;
            sectorGetCeilFlorZ(s, static_cast<int32_t>(l.x1), static_cast<int32_t>(l.y1), &c1, &f1);
            sectorGetCeilFlorZ(s, x2, y2, &c2, &f2);
            const WallRange r = sectorWalls(s);
            for (int w = r.first; w < r.end; ++w) {
                const int end = wallPoint2(w);
                if (end < 0) continue;
                const int64_t wx = walls[w].x, wy = walls[w].y;
                const int64_t ex = wx - walls[end].x, ey = wy - walls[end].y;
                const int64_t den = ex * l.dy - ey * l.dx;
                if (den <= 0) continue; // only walls seen from inside
                const int64_t t = (wx - l.x1) * l.dy - (wy - l.y1) * l.dx;
                if (t < 0 || t >= den) continue;
                const int64_t u = (wy - l.y1) * ex - (wx - l.x1) * ey;
                if (u < 0) continue;
                const int next = sectorInMap(walls[w].nextsector) ? walls[w].nextsector : -1;
                const bool solid = next < 0 || (walls[w].cstat & l.wallMask);
                if (u < den) {
                    if (cb < 0 && fb < 0 && solid) return 0;
                    const int64_t f = shiftedQuotient(u, 24, den);
                    const int64_t px = l.x1 + ((l.dx * f) >> 24), py = l.y1 + ((l.dy * f) >> 24);
                    const int64_t pz = l.z1 + ((l.dz * f) >> 24);
                    int32_t cz, fz;
                    sectorGetCeilFlorZ(s, static_cast<int32_t>(px), static_cast<int32_t>(py), &cz, &fz);
                    if (cz < pz && pz < fz) {
                        if (solid) return 0;
                        sectorGetCeilFlorZ(next, static_cast<int32_t>(px), static_cast<int32_t>(py), &cz,
                                           &fz);
                        if (!(cz < pz && pz < fz)) return 0;
                        queueSector(next, &count);
                        continue;
                    }
                    // The line left s through its ceiling or floor before the wall.
                    int other = exitThroughPlane(l, s, 0, cb, f, px, py, pz, c1);
                    if (other < 0) other = exitThroughPlane(l, s, 1, fb, f, px, py, pz, f1);
                    if (other < 0) return 0;
                    queueSector(other, &count);
                    continue;
                }
                // The line ends on this side of the wall: it may still leave through a bunch on the way.
                for (int cf = 0; cf < 2 && continuation < 0; ++cf) {
                    const int b = cf == 0 ? cb : fb;
                    const int64_t startPlane = cf == 0 ? c1 : f1, endPlane = cf == 0 ? c2 : f2;
                    if (b < 0) continue;
                    if (cf == 0 ? !(l.z1 > startPlane && z2 < endPlane)
                                : !(l.z1 < startPlane && z2 > endPlane))
                        continue;
                    const int64_t den2 = (l.z1 - z2) - (startPlane - endPlane);
                    if (den2 == 0) continue;
                    const int64_t g = shiftedQuotient(l.z1 - startPlane, 24, den2);
                    if ((g >> 24) & 0xFF) continue;
                    const int64_t gx = l.x1 + ((l.dx * g) >> 24), gy = l.y1 + ((l.dy * g) >> 24);
                    const int other = across(s, cf, gx, gy);
                    if (other < 0 || clipBitTest(visited, other)) continue;
                    clipBitSet(visited, other);
                    continuation = other;
                    contX = gx;
                    contY = gy;
                    contZ = l.z1 + ((l.dz * g) >> 24);
                }
            }
            if (continuation < 0) continue;
            if (contX == x2 && contY == y2) return continuation == s2;
            // Trace on from the crossing point to the far end.
            l.x1 = contX, l.y1 = contY, l.z1 = contZ;
            l.dx = x2 - contX, l.dy = y2 - contY, l.dz = z2 - contZ;
            break;
        }
        if (continuation < 0) return clipBitTest(visited, s2);
        count = 0;
        clipsectorlist[count++] = static_cast<int16_t>(continuation);
    }
}

namespace {
void cansee_reset() {
    state = {};
}
const TestResetHook resetHook(cansee_reset);
} // namespace
