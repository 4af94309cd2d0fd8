#include "engine/map/zrange.h"

#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/clipstate.h"
#include "engine/map/clip_sprites.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

enum class PassKind { Both, CeilingsOnly, FloorsOnly };

// Sectors reached through openings within walldist + 1 of the point during a pass. The lists hold at
// most MAXCLIPSECTORS entries; further entries are dropped (a sector may be reached through several
// walls and then stands in the list more than once).
struct NearList {
    int16_t sectors[MAXCLIPSECTORS] = {};
    int count = 0;
    void append(int s) {
        if (count < MAXCLIPSECTORS) sectors[count++] = static_cast<int16_t>(s);
    }
};

// The module's own state: the near lists of the current pass and of the first pass.
struct ZRangeState {
    NearList nearCurrent;
    NearList nearFirst;
};
ZRangeState state;

struct ZRange {
    vec3_t pos;
    int32_t walldist;
    uint16_t wallMask, bunchMask;
    uint32_t spriteMask;
    int32_t* ceilz;
    int32_t* ceilhit;
    int32_t* florz;
    int32_t* florhit;
    int32_t outerMinX, outerMinY, outerMaxX, outerMaxY;
    int32_t innerMinX, innerMinY, innerMaxX, innerMaxY;
};

// The point at which a sector's heights are taken: pos when it holds pos, else the nearest point of its
// walls.
void adjustedPoint(const vec3_t& pos, int sectnum, int32_t* x, int32_t* y) {
    sectorClosestPoint(pos.x, pos.y, sectnum, x, y);
}

// Whether a wall's segment comes into the box: its ends are not both beyond one side, and its line
// passes the box corner that faces it.
bool wallMeetsBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minX, int32_t minY, int32_t maxX,
                  int32_t maxY) {
    if ((x1 < minX && x2 < minX) || (x1 > maxX && x2 > maxX)) return false;
    if ((y1 < minY && y2 < minY) || (y1 > maxY && y2 > maxY)) return false;
    const int64_t ex = int64_t(x2) - x1, ey = int64_t(y2) - y1;
    const int32_t rx = ey > 0 ? maxX : minX, ry = ex > 0 ? minY : maxY;
    return clipSide(rx, ry, x1, y1, ex, ey) < 0;
}

void collectPass(const ZRange& z, PassKind kind, bool firstPass, NearList* nearCurrent, NearList* nearFirst) {
    const vec3_t& pos = z.pos;
    for (int i = 0; i < clipsectnum; ++i) {
        const WallRange r = sectorWalls(clipsectorlist[i]);
        for (int w = r.first; w < r.end; ++w) {
            const int k = walls[w].nextsector;
            const int end = wallPoint2(w);
            if (!sectorInMap(k) || end < 0) continue;
            const int32_t x1 = walls[w].x, y1 = walls[w].y, x2 = walls[end].x, y2 = walls[end].y;
            if (clipSide(pos.x, pos.y, x1, y1, int64_t(x2) - x1, int64_t(y2) - y1) < 0)
                continue; // pos behind
            if (!wallMeetsBox(x1, y1, x2, y2, z.outerMinX, z.outerMinY, z.outerMaxX, z.outerMaxY)) continue;
            if (walls[w].cstat & z.wallMask) continue;
            clipAddSector(k);
            if (!wallMeetsBox(x1, y1, x2, y2, z.innerMinX, z.innerMinY, z.innerMaxX, z.innerMaxY)) continue;
            nearCurrent->append(k);
            if (firstPass) nearFirst->append(k);
            int32_t ax, ay, cz, fz;
            adjustedPoint(pos, k, &ax, &ay);
            sectorGetCeilFlorZ(k, ax, ay, &cz, &fz);
            if (cz > *z.ceilz && kind != PassKind::FloorsOnly && yaxGetBunch(k, 0) < 0) {
                *z.ceilz = cz;
                *z.ceilhit = ZRANGE_HIT_SECTOR + k;
            }
            if (fz < *z.florz && kind != PassKind::CeilingsOnly && yaxGetBunch(k, 1) < 0) {
                *z.florz = fz;
                *z.florhit = ZRANGE_HIT_SECTOR + k;
            }
        }
    }
}

// The ceiling and floor candidates of one sprite, or false when it is no candidate.
bool spriteCandidates(const ZRange& z, const sprite& s, int32_t* zc, int32_t* zf) {
    const vec3_t& pos = z.pos;
    const int32_t walldist = z.walldist;
    switch (s.cstat & 0x30) {
    case 0x00:
    case 0x10: {
        if ((s.cstat & 0x30) == 0) {
            const int64_t r = int64_t(walldist) + 1 + 4 * s.clipdist;
            if (std::llabs(int64_t(pos.x) - s.x) > r || std::llabs(int64_t(pos.y) - s.y) > r) return false;
        } else {
            int32_t x1, y1, x2, y2;
            spriteWallPoints(s, &x1, &y1, &x2, &y2);
            if (!clipInsideBoxLine(pos.x, pos.y, x1, y1, x2, y2, walldist + 1)) return false;
        }
        int32_t height;
        const int32_t bottom = spriteBottom(s, &height);
        *zc = bottom;
        *zf = bottom - height;
        return true;
    }
    default:
        break;
    }
    const int16_t h = (s.cstat & 0x30) == 0x30 ? spriteGetSlope(s) : 0;
    SpriteCorners c = spriteGetFloorPoints(s, pos.x, pos.y, h);
    if (h == 0) {
        *zc = *zf = s.z;
    } else {
        auto planeAt = [&](int32_t dx, int32_t dy) { return spriteGetZOfSlope(s, pos.x + dx, pos.y + dy); };
        const int32_t s0 = s.z, s1 = planeAt(c.x[0], c.y[0]), s2 = planeAt(c.x[2], c.y[2]);
        const int32_t smin = std::min({s0, s1, s2}), smax = std::max({s0, s1, s2});
        const int32_t e = walldist + 4;
        const int32_t samples[5] = {planeAt(0, 0), planeAt(e, e), planeAt(-e, e), planeAt(e, -e),
                                    planeAt(-e, -e)};
        const int32_t qmin = *std::min_element(samples, samples + 5),
                      qmax = *std::max_element(samples, samples + 5);
        *zc = std::clamp(qmax, smin, smax);
        *zf = std::clamp(qmin, smin, smax);
    }
    if (s.cstat & 0x40) {
        const bool flipped = s.cstat & 8;
        if ((!flipped && pos.z > *zc) || (flipped && pos.z <= *zc)) return false;
    }
    const int32_t e = ((walldist + 4) * sineTable[(s.ang + 256) & 2047]) >> 14;
    const int32_t f = ((walldist + 4) * sineTable[(s.ang + 1792) & 2047]) >> 14;
    c.x[0] += e, c.y[0] += f;
    c.x[1] += -f, c.y[1] += e;
    c.x[2] += -e, c.y[2] += -f;
    c.x[3] += f, c.y[3] += -e;
    return clipQuadContainsOrigin(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3]);
}

void spritePass(const ZRange& z) {
    if (z.spriteMask == 0) return;
    const vec3_t& pos = z.pos;
    for (int i = 0; i < clipsectnum; ++i) {
        const int t = clipsectorlist[i];
        clipForEachSectorSprite(t, [&](int j) {
            const sprite& s = sprites[j];
            if (!(s.cstat & z.spriteMask)) return;
            int32_t zc, zf;
            if (!spriteCandidates(z, s, &zc, &zf)) return;
            if (pos.z > zc && (zc > *z.ceilz || (zc == *z.ceilz && yaxGetBunch(t, 0) >= 0))) {
                *z.ceilz = zc;
                *z.ceilhit = ZRANGE_HIT_SPRITE + j;
            }
            if (pos.z < zf && (zf < *z.florz || (zf == *z.florz && yaxGetBunch(t, 1) >= 0))) {
                *z.florz = zf;
                *z.florhit = ZRANGE_HIT_SPRITE + j;
            }
        });
    }
}

// Whether any sector of the list has a bunch on side cf whose stat shares a bit with the bunch mask.
bool anySolidBunch(const NearList& list, int cf, uint16_t bunchMask) {
    for (int i = 0; i < list.count; ++i) {
        const int s = list.sectors[i];
        const uint16_t stat = cf == 0 ? sectors[s].ceilingstat : sectors[s].floorstat;
        if (yaxGetBunch(s, cf) >= 0 && (stat & bunchMask)) return true;
    }
    return false;
}

// Appends the sectors across the near list's side-cf bunches that hold the point and takes the highest
// ceiling (cf 0) or lowest floor (cf 1) among them. Returns whether any was appended; *cur follows.
bool crossBunches(const ZRange& z, const NearList& list, int cf, int* cur) {
    const vec3_t& pos = z.pos;
    bool any = false;
    for (int i = 0; i < list.count; ++i) {
        const int b = yaxGetBunch(list.sectors[i], cf);
        if (b < 0) continue;
        int t = yaxBunchFirstSector[1 - cf][b];
        for (int steps = 0; steps < numsectors && t >= 0; ++steps, t = yaxBunchNextSector[1 - cf][t]) {
            if (!sectorInMap(t)) break;
            if (sectorContainsPoint(pos.x, pos.y, t) != 1) continue;
            clipAppendSector(t);
            int32_t ax, ay;
            adjustedPoint(pos, t, &ax, &ay);
            if (cf == 0) {
                const int32_t cz = getceilzofslope(t, ax, ay);
                if (!any || cz > *z.ceilz) {
                    *z.ceilz = cz;
                    *z.ceilhit = ZRANGE_HIT_SECTOR + t;
                    *cur = t;
                }
            } else {
                const int32_t fz = getflorzofslope(t, ax, ay);
                if (!any || fz < *z.florz) {
                    *z.florz = fz;
                    *z.florhit = ZRANGE_HIT_SECTOR + t;
                    *cur = t;
                }
            }
            any = true;
        }
    }
    return any;
}

void listToNear(NearList* list) {
    list->count = 0;
    for (int i = 0; i < clipsectnum; ++i)
        list->append(clipsectorlist[i]);
}

} // namespace

void getzrange(const vec3_t& pos, int16_t sectnum, int32_t* ceilz, int32_t* ceilhit, int32_t* florz,
               int32_t* florhit, int32_t walldist, uint32_t cliptype) {
    if (!sectorInMap(sectnum)) {
        *ceilz = INT32_MIN;
        *ceilhit = -1;
        *florz = INT32_MAX;
        *florhit = -1;
        return;
    }
    const int start = sectnum;
    ZRange z;
    z.pos = pos;
    z.walldist = walldist;
    z.wallMask = static_cast<uint16_t>(cliptype & 0xFFFF);
    z.spriteMask = cliptype >> 16;
    z.bunchMask = clipBunchMask(cliptype);
    z.ceilz = ceilz;
    z.ceilhit = ceilhit;
    z.florz = florz;
    z.florhit = florhit;
    {
        int32_t ax, ay;
        adjustedPoint(pos, start, &ax, &ay);
        sectorGetCeilFlorZ(start, ax, ay, ceilz, florz);
    }
    *ceilhit = *florhit = ZRANGE_HIT_SECTOR + start;
    const int32_t outer = walldist + 1025, inner = walldist + 1;
    z.outerMinX = pos.x - outer, z.outerMinY = pos.y - outer, z.outerMaxX = pos.x + outer,
    z.outerMaxY = pos.y + outer;
    z.innerMinX = pos.x - inner, z.innerMinY = pos.y - inner, z.innerMaxX = pos.x + inner,
    z.innerMaxY = pos.y + inner;

    NearList& nearCurrent = state.nearCurrent;
    NearList& nearFirst = state.nearFirst;
    clipsectorlist[0] = static_cast<int16_t>(start);
    clipsectnum = 1;
    clipLimitFlags = 0;
    nearCurrent.count = nearFirst.count = 0;
    nearCurrent.append(start);
    nearFirst.append(start);
    clipClearSectorBits(clipSectorMap);
    clipBitSet(clipSectorMap, start);

    collectPass(z, PassKind::Both, true, &nearCurrent, &nearFirst);
    spritePass(z);
    if (yaxBunchCount <= 0) return;

    // Room over room: go on through the bunches above while the ceiling found is a bunch ceiling, then
    // likewise below. Each step moves to another level; a damaged map could stack them in a cycle, so
    // each direction stops after numsectors steps.
    int cur = start;
    for (int steps = 0; steps < numsectors; ++steps) {
        clipsectnum = 0;
        if (yaxGetBunch(cur, 0) < 0 || *ceilhit != ZRANGE_HIT_SECTOR + cur || nearCurrent.count == 0 ||
            anySolidBunch(nearCurrent, 0, z.bunchMask))
            break;
        if (!crossBunches(z, nearCurrent, 0, &cur)) break;
        listToNear(&nearCurrent);
        collectPass(z, PassKind::CeilingsOnly, false, &nearCurrent, &nearFirst);
        spritePass(z);
    }
    cur = start;
    NearList& nearFloors = nearFirst;
    for (int steps = 0; steps < numsectors; ++steps) {
        clipsectnum = 0;
        if (yaxGetBunch(cur, 1) < 0 || *florhit != ZRANGE_HIT_SECTOR + cur || nearFloors.count == 0 ||
            anySolidBunch(nearFloors, 1, z.bunchMask))
            return;
        if (!crossBunches(z, nearFloors, 1, &cur)) return;
        listToNear(&nearFloors);
        collectPass(z, PassKind::FloorsOnly, false, &nearFloors, &nearFirst);
        spritePass(z);
    }
}

namespace {
void zrange_reset() {
    state = {};
}
const TestResetHook resetHook(zrange_reset);
} // namespace
