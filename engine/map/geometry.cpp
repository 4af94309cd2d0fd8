#include "engine/map/geometry.h"

#include "engine/core/upcalls.h"
#include "engine/core/divide.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/core/tables.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The hinge of a sector's slopes: its first wall's two points. False when the first wall or its end
// point is not in the map.
bool slopeHinge(int sectnum, int32_t* x1, int32_t* y1, int32_t* dx, int32_t* dy) {
    const int first = sectors[sectnum].wallptr;
    if (!wallInMap(first)) return false;
    const int second = wallPoint2(first);
    if (second < 0) return false;
    *x1 = walls[first].x;
    *y1 = walls[first].y;
    *dx = walls[second].x - *x1;
    *dy = walls[second].y - *y1;
    return true;
}

// The slope term shared by both sides at a point: height offset = 2 * (heinum * j / length).
struct SlopeTerm {
    bool usable;
    int32_t length;
    int32_t j;
};

SlopeTerm slopeTerm(int sectnum, int32_t px, int32_t py) {
    int32_t x1, y1, dx, dy;
    if (!slopeHinge(sectnum, &x1, &y1, &dx, &dy)) return {false, 0, 0};
    const uint32_t squared = static_cast<uint32_t>(dx) * static_cast<uint32_t>(dx) +
                             static_cast<uint32_t>(dy) * static_cast<uint32_t>(dy);
    const int32_t length = engineSqrt(squared) * 32;
    if (length == 0) return {false, 0, 0};
    const int64_t cross = int64_t(dx) * int32_t(py - y1) - int64_t(dy) * int32_t(px - x1);
    const int32_t j = static_cast<int32_t>(static_cast<uint64_t>(cross >> 3)) >> 1;
    return {true, length, j};
}

int32_t slopedHeight(int32_t base, int16_t heinum, const SlopeTerm& t) {
    return base + 2 * static_cast<int32_t>(divideS64Table(int64_t(heinum) * t.j, t.length));
}

void alignSlope(int sectnum, int floorFlag, int32_t x, int32_t y, int32_t z) {
    int32_t x1, y1, dx, dy;
    if (!slopeHinge(sectnum, &x1, &y1, &dx, &dy)) return;
    const int32_t c = dx * (y - y1) + (x1 - x) * dy;
    if (c == 0) return;
    const int32_t base = floorFlag ? sectors[sectnum].floorz : sectors[sectnum].ceilingz;
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(z - base) << 8);
    const int32_t length = engineSqrt(static_cast<uint32_t>(dx) * static_cast<uint32_t>(dx) +
                                      static_cast<uint32_t>(dy) * static_cast<uint32_t>(dy));
    const int16_t slope = static_cast<int16_t>(divideS64Table(int64_t(length) * h, c));
    sectorSetSlope(sectnum, floorFlag, slope);
}

bool samePoint(int a, int32_t x, int32_t y) {
    return walls[a].x == x && walls[a].y == y;
}

// Wall j runs from (bx, by) to (ax, ay): it lies opposite a wall from A to B.
bool runsFromTo(int j, int32_t bx, int32_t by, int32_t ax, int32_t ay) {
    const int end = wallPoint2(j);
    return end >= 0 && samePoint(j, bx, by) && samePoint(end, ax, ay);
}

void link(int a, int sectorOfA, int b, int sectorOfB) {
    wallSet(a, &wall::nextwall, b);
    wallSet(a, &wall::nextsector, sectorOfB);
    wallSet(b, &wall::nextwall, a);
    wallSet(b, &wall::nextsector, sectorOfA);
}

int64_t opening(int s, int t, int32_t x, int32_t y) {
    int32_t sc, sf, tc, tf;
    sectorGetCeilFlorZ(s, x, y, &sc, &sf);
    sectorGetCeilFlorZ(t, x, y, &tc, &tf);
    return int64_t(sf < tf ? sf : tf) - int64_t(sc > tc ? sc : tc);
}

int positiveMod(int a, int n) {
    return ((a % n) + n) % n;
}

} // namespace

int32_t getceilzofslope(int sectnum, int32_t x, int32_t y) {
    const sector& s = sectors[sectnum];
    if (!(s.ceilingstat & 2)) return s.ceilingz;
    const SlopeTerm t = slopeTerm(sectnum, x, y);
    return t.usable ? slopedHeight(s.ceilingz, s.ceilingheinum, t) : s.ceilingz;
}

int32_t getflorzofslope(int sectnum, int32_t x, int32_t y) {
    const sector& s = sectors[sectnum];
    if (!(s.floorstat & 2)) return s.floorz;
    const SlopeTerm t = slopeTerm(sectnum, x, y);
    return t.usable ? slopedHeight(s.floorz, s.floorheinum, t) : s.floorz;
}

void sectorGetCeilFlorZ(int sectnum, int32_t x, int32_t y, int32_t* ceilingZ, int32_t* floorZ) {
    const sector& s = sectors[sectnum];
    int32_t c = s.ceilingz, f = s.floorz;
    if ((s.ceilingstat | s.floorstat) & 2) {
        const SlopeTerm t = slopeTerm(sectnum, x, y);
        if (t.usable) {
            if (s.ceilingstat & 2) c = slopedHeight(s.ceilingz, s.ceilingheinum, t);
            if (s.floorstat & 2) f = slopedHeight(s.floorz, s.floorheinum, t);
        }
    }
    if (ceilingZ) *ceilingZ = c;
    if (floorZ) *floorZ = f;
}

void sectorSetSlope(int sectnum, int floorFlag, int16_t slope) {
    uint16_t sector::*stat = floorFlag ? &sector::floorstat : &sector::ceilingstat;
    int16_t sector::*heinum = floorFlag ? &sector::floorheinum : &sector::ceilingheinum;
    const uint16_t old = sectors[sectnum].*stat;
    sectorSet(sectnum, stat, slope ? (old | 2) : (old & ~2));
    sectorSet(sectnum, heinum, slope);
}

void alignceilslope(int sectnum, int32_t x, int32_t y, int32_t z) {
    alignSlope(sectnum, 0, x, y, z);
}
void alignflorslope(int sectnum, int32_t x, int32_t y, int32_t z) {
    alignSlope(sectnum, 1, x, y, z);
}

int getangle(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return 0;
    if (dx == 0) return dy < 0 ? 1536 : 512;
    if (dy == 0) return dx < 0 ? 1024 : 0;
    if (dx == dy) return dy < 0 ? 1280 : 256;
    if (dx == -dy) return dx > 0 ? 1792 : 768;
    if (std::llabs(dx) > std::llabs(dy)) {
        const int q = static_cast<int>(int64_t(dy) * 160 / dx);
        return ((dx < 0 ? 1024 : 0) + (atanTable[640 + q] >> 6)) & 2047;
    }
    const int q = static_cast<int>(int64_t(dx) * 160 / dy);
    return (dy < 0 ? 1024 : 0) + (atanTable[640 - q] >> 6) + 512;
}

int32_t angleOfVectorQ16(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return 0;
    if (dx == 0) return dy < 0 ? 0x6000000 : 0x2000000;
    if (dy == 0) return dx < 0 ? 0x4000000 : 0;
    if (dx == dy) return dy < 0 ? 0x5000000 : 0x1000000;
    if (dx == -dy) return dx > 0 ? 0x7000000 : 0x3000000;
    if (std::llabs(dx) > std::llabs(dy)) {
        const int q = static_cast<int>(int64_t(dy) * 1280 / dx);
        return ((dx < 0 ? 0x4000000 : 0) + (atanTableQ16[5120 + q] >> 6)) & 0x7FFFFFF;
    }
    const int q = static_cast<int>(int64_t(dx) * 1280 / dy);
    return ((dy < 0 ? 0x4000000 : 0) + (atanTableQ16[5120 - q] >> 6) + 0x2000000) & 0x7FFFFFF;
}

int32_t angleDeltaQ16(int32_t a, int32_t b) {
    a &= 0x7FFFFFF;
    b &= 0x7FFFFFF;
    if (std::abs(b - a) < 0x4000000) return b - a;
    if (a > 0x4000000) a -= 0x8000000;
    if (b > 0x4000000) b -= 0x8000000;
    return b - a;
}

int wallFacesPoint(int32_t x, int32_t y, int wallnum) {
    if (!wallInMap(wallnum)) return 0;
    const int end = wallPoint2(wallnum);
    if (end < 0) return 0;
    const int32_t a1 = angleOfVectorQ16(walls[wallnum].x - x, walls[wallnum].y - y);
    const int32_t a2 = angleOfVectorQ16(walls[end].x - x, walls[end].y - y);
    return ((a2 - a1 + 0x8000000) & 0x7FFFFFF) <= 0x4000000;
}

int32_t engineSqrt(uint32_t n) {
    const uint32_t index = n >= 0x1000000 ? ((n >> 24) | 0x1000) : (n >> 12);
    const uint32_t shifts = sqrtShiftTable[index];
    return sqrtTable[n >> (shifts & 0x1F)] >> ((shifts >> 8) & 0x1F);
}

int32_t spriteHeightOffset(const sprite* s, int32_t* height, int offsetFlag) {
    const int tileHeight = artCalls.tileHeight ? artCalls.tileHeight(s->picnum) : 0;
    const int32_t h = tileHeight * s->yrepeat;
    if (height) *height = h * 4;
    int32_t offset = (s->cstat & 0x80) ? h * 2 : 0;
    if (offsetFlag) {
        const int yOffset = artCalls.tileYOffset ? artCalls.tileYOffset(s->picnum) : 0;
        offset -= 4 * s->yrepeat * yOffset;
    }
    return offset;
}

void rotatepoint(int32_t pivotX, int32_t pivotY, int32_t x, int32_t y, int angle, int32_t* outX,
                 int32_t* outY) {
    const int32_t dx = x - pivotX, dy = y - pivotY;
    const int64_t c = sineTable[(angle + 512) & 2047], s = sineTable[angle & 2047];
    *outX = static_cast<int32_t>(pivotX + ((dx * c - dy * s) >> 14));
    *outY = static_cast<int32_t>(pivotY + ((dy * c + dx * s) >> 14));
}

int32_t wallDistanceToPoint(int32_t x, int32_t y, int wallnum, int32_t* nearX, int32_t* nearY) {
    const int32_t ax = walls[wallnum].x, ay = walls[wallnum].y;
    int32_t nx = ax, ny = ay;
    const int end = wallPoint2(wallnum);
    if (end >= 0) {
        const int64_t dx = int64_t(walls[end].x) - ax, dy = int64_t(walls[end].y) - ay;
        const int64_t t = dx * (int64_t(x) - ax) + dy * (int64_t(y) - ay);
        const int64_t squared = dx * dx + dy * dy;
        if (t >= squared && t > 0) {
            nx = walls[end].x;
            ny = walls[end].y;
        } else if (t > 0) {
            const int64_t q = divideS64Table(t << 15, squared);
            nx = static_cast<int32_t>(ax + ((dx * q) >> 15));
            ny = static_cast<int32_t>(ay + ((dy * q) >> 15));
        }
    }
    if (nearX) *nearX = nx;
    if (nearY) *nearY = ny;
    return static_cast<int32_t>(std::llabs(int64_t(x) - nx) + std::llabs(int64_t(y) - ny));
}

int32_t wallDistance(int32_t x, int32_t y, int wallnum) {
    return wallDistanceToPoint(x, y, wallnum, nullptr, nullptr);
}

int32_t sectorClosestPoint(int32_t x, int32_t y, int sectnum, int32_t* outX, int32_t* outY) {
    if (sectnum >= 0 && sectnum < MAXSECTORS && sectorContainsPoint(x, y, sectnum) == 1) {
        if (outX) *outX = x;
        if (outY) *outY = y;
        return 0;
    }
    int32_t best = INT32_MAX, bestX = 0, bestY = 0;
    if (sectorInMap(sectnum)) {
        const WallRange r = sectorWalls(sectnum);
        for (int w = r.first; w < r.end; ++w) {
            int32_t nx, ny;
            const int32_t d = wallDistanceToPoint(x, y, w, &nx, &ny);
            if (d < best || w == r.first) {
                best = d;
                bestX = nx;
                bestY = ny;
            }
        }
    }
    if (outX) *outX = bestX;
    if (outY) *outY = bestY;
    return best;
}

int32_t wallLength(int wallnum) {
    const int end = wallPoint2(wallnum);
    if (end < 0) return 0;
    const int64_t dx = int64_t(walls[end].x) - walls[wallnum].x,
                  dy = int64_t(walls[end].y) - walls[wallnum].y;
    const uint64_t squared = uint64_t(dx * dx) + uint64_t(dy * dy);
    if (squared > 0xFFFFFFFFu) return static_cast<int32_t>(std::sqrt(static_cast<double>(squared)));
    return engineSqrt(static_cast<uint32_t>(squared));
}

int lastwall(int wallnum) {
    if (wallnum > 0 && wallInMap(wallnum) && walls[wallnum - 1].point2 == wallnum) return wallnum - 1;
    int w = wallnum;
    for (int steps = 0; steps < numwalls && wallInMap(w); ++steps) {
        const int next = walls[w].point2;
        if (next == wallnum) return w;
        w = next;
    }
    return wallnum;
}

int sectorofwall(int wallnum) {
    if (!wallInMap(wallnum)) return -1;
    const int opposite = walls[wallnum].nextwall;
    if (wallInMap(opposite) && sectorInMap(walls[opposite].nextsector)) return walls[opposite].nextsector;
    return wallSectorBinarySearch(wallnum);
}

int wallSectorBinarySearch(int wallnum) {
    if (!wallInMap(wallnum) || numsectors <= 0) return -1;
    int b = numsectors / 2, c = b;
    if (numsectors > 3) {
        for (;;) {
            const int step = c / 2;
            b += sectors[b].wallptr < wallnum ? step : -step;
            if (b < 0) b = 0;
            if (b >= numsectors) b = numsectors - 1;
            if (c <= 3) break;
            c /= 2;
        }
    }
    // Sectors own consecutive wall ranges in sector order; the steps stay inside the map regardless.
    while (b > 0 && wallnum < sectors[b].wallptr)
        --b;
    while (b < numsectors - 1 && wallnum >= sectors[b].wallptr + sectors[b].wallnum)
        ++b;
    const sector& s = sectors[b];
    return wallnum >= s.wallptr && wallnum < s.wallptr + s.wallnum ? b : -1;
}

int wallLoopIndex(int sectnum, int wallnum) {
    if (!sectorInMap(sectnum)) return -1;
    const WallRange r = sectorWalls(sectnum);
    int loop = 0;
    for (int w = r.first; w < r.end; ++w) {
        if (w == wallnum) return loop;
        if (walls[w].point2 < w) ++loop;
    }
    return -1;
}

int wallFindNextWall(int wallnum, int sectnum) {
    if (!wallInMap(wallnum)) return 0;
    const int end = wallPoint2(wallnum);
    if (end < 0) return 0;
    const bool countOnly = sectnum == -2;
    if (!countOnly && !sectorInMap(sectnum)) return 0;
    const int32_t ax = walls[wallnum].x, ay = walls[wallnum].y, bx = walls[end].x, by = walls[end].y;

    int opposite = walls[wallnum].nextwall;
    if (!wallInMap(opposite)) opposite = -1;
    if (opposite >= 0 && runsFromTo(opposite, bx, by, ax, ay)) return 0;

    int firstSector = 0, endSector = numsectors;
    const int behind = walls[wallnum].nextsector;
    if (sectorInMap(behind) && opposite < 0) {
        firstSector = behind;
        endSector = behind + 1;
    }

    if (!countOnly) {
        if (opposite >= 0) {
            wallSet(opposite, &wall::nextwall, -1);
            wallSet(opposite, &wall::nextsector, -1);
        }
        wallSet(wallnum, &wall::nextwall, -1);
        wallSet(wallnum, &wall::nextsector, -1);

        const int16_t* hints = editorCalls.wallHintTable ? editorCalls.wallHintTable() : nullptr;
        if (hints) {
            const int h = hints[wallnum];
            if (wallInMap(h) && !wallInMap(walls[h].nextwall) && runsFromTo(h, bx, by, ax, ay)) {
                const int hintSector = sectorofwall(h);
                if (sectorInMap(hintSector)) {
                    link(wallnum, sectnum, h, hintSector);
                    return 1;
                }
            }
        }
    }

    int count = 0, best = -1, bestSector = -1;
    int64_t bestScore = 0;
    for (int i = firstSector; i < endSector; ++i) {
        if (i == sectnum || (yaxGraySectors[i >> 3] >> (i & 7)) & 1) continue;
        const WallRange r = sectorWalls(i);
        for (int j = r.first; j < r.end; ++j) {
            if (!runsFromTo(j, bx, by, ax, ay)) continue;
            const int other = walls[j].nextwall;
            if (wallInMap(other) && other != wallnum) continue;
            ++count;
            if (countOnly) continue;
            int64_t score;
            const int ceilingBunch = yaxGetBunch(sectnum, 0), floorBunch = yaxGetBunch(sectnum, 1);
            if ((ceilingBunch >= 0 && ceilingBunch == yaxGetBunch(i, 0)) ||
                (floorBunch >= 0 && floorBunch == yaxGetBunch(i, 1))) {
                score = INT32_MAX;
            } else {
                const int64_t atA = opening(sectnum, i, ax, ay), atB = opening(sectnum, i, bx, by);
                score = (atA ^ atB) >= 0 ? atA + atB : (atA > atB ? atA : atB);
            }
            if (best < 0 || score > bestScore) {
                best = j;
                bestSector = i;
                bestScore = score;
            }
        }
    }
    if (countOnly || best < 0) return count;
    if ((yaxGetNextWall(wallnum, 0) >= 0 || yaxGetNextWall(wallnum, 1) >= 0) && bestScore <= 0) return count;
    link(wallnum, sectnum, best, bestSector);
    return count;
}

void setfirstwall(int sectnum, int wallnum) {
    if (!sectorInMap(sectnum)) return;
    const int f = sectors[sectnum].wallptr, n = sectors[sectnum].wallnum;
    const WallRange r = sectorWalls(sectnum);
    if (r.first != f || r.end - r.first != n || wallnum < f || wallnum >= f + n) return;
    // Loops must stay inside the sector's walls for the rotations below to keep them closed.
    for (int w = f; w < f + n; ++w)
        if (walls[w].point2 < f || walls[w].point2 >= f + n) return;

    std::vector<wall> copy(walls + f, walls + f + n);
    int k = wallnum;

    const int loop = wallLoopIndex(sectnum, wallnum);
    if (loop > 0) {
        int loopStart = 0, closed = 0;
        for (int i = 0; i < n; ++i) {
            if (copy[i].point2 < f + i && ++closed == loop) {
                loopStart = i + 1;
                break;
            }
        }
        for (int i = 0; i < n; ++i) {
            wall moved = copy[(loopStart + i) % n];
            moved.point2 = static_cast<int16_t>(positiveMod(moved.point2 - f - loopStart, n) + f);
            walls[f + i] = moved;
            ++wallChangeCount[f + i];
        }
        k = positiveMod(k - f - loopStart, n) + f;
        copy.assign(walls + f, walls + f + n);
    }

    int loopLength = 1;
    for (int w = walls[k].point2; w != k && loopLength <= n; w = walls[w].point2)
        ++loopLength;
    if (loopLength > n) return;
    for (int i = 0; i < loopLength; ++i) {
        wall moved = copy[(k - f + i) % loopLength];
        moved.point2 = static_cast<int16_t>(positiveMod(moved.point2 - k, loopLength) + f);
        walls[f + i] = moved;
        ++wallChangeCount[f + i];
    }

    for (int j = f; j < f + n; ++j) {
        const int opposite = walls[j].nextwall;
        if (wallInMap(opposite)) wallSet(opposite, &wall::nextwall, j);
    }
    if (yaxGetBunch(sectnum, 0) >= 0 || yaxGetBunch(sectnum, 1) >= 0) {
        for (int j = f; j < f + n; ++j) {
            const int above = yaxGetNextWall(j, 0);
            if (above >= 0) yaxSetNextWall(above, 1, j);
            const int below = yaxGetNextWall(j, 1);
            if (below >= 0) yaxSetNextWall(below, 0, j);
        }
    }
}
