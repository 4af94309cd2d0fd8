/*
 * Computes heights, angles, distances and containment from the sector and wall records. Slopes
 * start from the hinge line of a sector's first wall: the height functions turn a point's offset
 * from it into a height, and alignSlope solves the same relation for the slope. The closest-point
 * and distance queries project the point onto walls one at a time, while containment counts wall
 * crossings. Lengths and angles come from lookup tables, and table divisions go through a shared
 * divider cache, so divisors are checked for zero beforehand.
 */
#include "engine/map/geometry.h"

#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"

#include <climits>
#include <cmath>
#include <cstdlib>

int32_t vectorLength(int64_t dx, int64_t dy) {
    const uint64_t squared = uint64_t(dx * dx) + uint64_t(dy * dy);
    if (squared > 0xFFFFFFFFu) return static_cast<int32_t>(std::sqrt(static_cast<double>(squared)));
    return engineSqrt(static_cast<uint32_t>(squared));
}

namespace {

// The hinge of a sector's slopes: its first wall's two points. False when the first wall or its end
// point is not in the map.
bool slopeHinge(int sectnum, int32_t* x1, int32_t* y1, int32_t* dx, int32_t* dy) {
    // The outputs are written only on success, so callers must test the result before using them.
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
    // For a hinge measured as 1024 long and a point 512 units off it, length is 32768, cross is
    // 524288 and j is 32768. A heinum of 4096 then gives an offset of 2 * 4096 = 8192.
    const int32_t length = vectorLength(dx, dy) * 32;
    if (length == 0) return {false, 0, 0};
    const int64_t cross = int64_t(dx) * int32_t(py - y1) - int64_t(dy) * int32_t(px - x1);
    const int32_t j = static_cast<int32_t>(static_cast<uint64_t>(cross >> 3)) >> 1;
    return {true, length, j};
}

// Needs a usable term, whose length is not zero. The quotient is truncated before it is doubled,
// so the offset from base is always even.
int32_t slopedHeight(int32_t base, int16_t heinum, const SlopeTerm& t) {
    return base + 2 * static_cast<int32_t>(divideS64Table(int64_t(heinum) * t.j, t.length));
}

void alignSlope(int sectnum, int floorFlag, int32_t x, int32_t y, int32_t z) {
    if (!sectorInMap(sectnum)) return;
    int32_t x1, y1, dx, dy;
    if (!slopeHinge(sectnum, &x1, &y1, &dx, &dy)) return;
    // This is the same cross product as in slopeTerm. It is zero on the hinge line and also for a
    // hinge without length, where no slope can be solved.
    const int64_t c = int64_t(dx) * (int64_t(y) - y1) + (int64_t(x1) - x) * dy;
    if (c == 0) return;
    const int32_t base = floorFlag ? sectors[sectnum].floorz : sectors[sectnum].ceilingz;
    // The shift is done unsigned because the difference may be negative. Reversing the slopeTerm
    // example, a rise of 8192 gives h = 2097152, and 1024 * h / 524288 gives back the slope 4096.
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(z - base) << 8);
    const int32_t length = vectorLength(dx, dy);
    const int16_t slope = static_cast<int16_t>(divideS64Table(int64_t(length) * h, c));
    sectorSetSlope(sectnum, floorFlag, slope);
}

} // namespace

int32_t getceilzofslope(int sectnum, int32_t x, int32_t y) {
    if (!sectorInMap(sectnum)) return 0;
    const sector& s = sectors[sectnum];
    if (!(s.ceilingstat & 2)) return s.ceilingz;
    const SlopeTerm t = slopeTerm(sectnum, x, y);
    return t.usable ? slopedHeight(s.ceilingz, s.ceilingheinum, t) : s.ceilingz;
}

int32_t getflorzofslope(int sectnum, int32_t x, int32_t y) {
    if (!sectorInMap(sectnum)) return 0;
    const sector& s = sectors[sectnum];
    if (!(s.floorstat & 2)) return s.floorz;
    const SlopeTerm t = slopeTerm(sectnum, x, y);
    return t.usable ? slopedHeight(s.floorz, s.floorheinum, t) : s.floorz;
}

void sectorGetCeilFlorZ(int sectnum, int32_t x, int32_t y, int32_t* ceilingZ, int32_t* floorZ) {
    if (!sectorInMap(sectnum)) {
        if (ceilingZ) *ceilingZ = 0;
        if (floorZ) *floorZ = 0;
        return;
    }
    const sector& s = sectors[sectnum];
    int32_t c = s.ceilingz, f = s.floorz;
    if ((s.ceilingstat | s.floorstat) & 2) {
        // Both sides share one hinge, so the term is computed once and each sloped side applies
        // its own heinum.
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
    if (!sectorInMap(sectnum)) return;
    uint16_t sector::*stat = floorFlag ? &sector::floorstat : &sector::ceilingstat;
    int16_t sector::*heinum = floorFlag ? &sector::floorheinum : &sector::ceilingheinum;
    const uint16_t old = sectors[sectnum].*stat;
    // The height functions look at heinum only when bit 2 is set, so the flag and the value have
    // to be written together.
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
    // Axes and diagonals were answered exactly above, so the smaller component divided by the
    // larger stays below 1 and q lies within -159..159. The vector (100, 50) gives q = 80 and
    // reads entry 720.
    if (std::llabs(dx) > std::llabs(dy)) {
        const int q = static_cast<int>(int64_t(dy) * 160 / dx);
        return ((dx < 0 ? 1024 : 0) + (atanTable[640 + q] >> 6)) & 2047;
    }
    // For steep vectors the ratio is inverted and measured back from the y axis, hence the minus
    // sign and the added quarter turn of 512.
    const int q = static_cast<int>(int64_t(dx) * 160 / dy);
    return (dy < 0 ? 1024 : 0) + (atanTable[640 - q] >> 6) + 512;
}

int32_t angleOfVectorQ16(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return 0;
    if (dx == 0) return dy < 0 ? 0x6000000 : 0x2000000;
    if (dy == 0) return dx < 0 ? 0x4000000 : 0;
    if (dx == dy) return dy < 0 ? 0x5000000 : 0x1000000;
    if (dx == -dy) return dx > 0 ? 0x7000000 : 0x3000000;
    // Works as in getangle with a ratio eight times finer: q stays within -1279..1279, and (100,
    // 50) reads entry 5760.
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
    // A plain difference under half a turn is already the short way. Otherwise angles above half a
    // turn are made negative first: from 0x7FF0000 to 0x10000, a becomes -0x10000 and the result
    // is 0x20000.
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
    // Adding a full turn before masking keeps the sum positive. Seen from (0, 0), a wall from
    // (100, -100) to (100, 100) sweeps 0x2000000 and faces the point; the reversed wall sweeps
    // 0x6000000 and does not.
    return ((a2 - a1 + 0x8000000) & 0x7FFFFFF) <= 0x4000000;
}

int32_t engineSqrt(uint32_t n) {
    // Values from 2^24 up are indexed by their top 8 bits, with 0x1000 set to place them after the
    // 4096 entries used for smaller values.
    const uint32_t index = n >= 0x1000000 ? ((n >> 24) | 0x1000) : (n >> 12);
    // Each entry packs two shifts: the low 5 bits scale n down to an index into sqrtTable, and
    // bits 8 to 12 scale the root found there.
    const uint32_t shifts = sqrtShiftTable[index];
    return sqrtTable[n >> (shifts & 0x1F)] >> ((shifts >> 8) & 0x1F);
}

int32_t spriteHeightOffset(const sprite* s, int32_t* height, int offsetFlag) {
    const int tileHeight = artCalls.tileHeight ? artCalls.tileHeight(s->picnum) : 0;
    // A tile 64 high with yrepeat 64 gives h = 4096, so the height is 16384 and the offset with
    // bit 0x80 is 8192.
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
    // The cosine is the sine read a quarter turn ahead. Both carry 14 fraction bits, removed by
    // the shifts below, and are held in 64 bits so that the products do not overflow.
    const int64_t c = sineTable[(angle + 512) & 2047], s = sineTable[angle & 2047];
    *outX = static_cast<int32_t>(pivotX + ((dx * c - dy * s) >> 14));
    *outY = static_cast<int32_t>(pivotY + ((dy * c + dx * s) >> 14));
}

int32_t wallDistanceToPoint(int32_t x, int32_t y, int wallnum, int32_t* nearX, int32_t* nearY) {
    if (!wallInMap(wallnum)) {
        if (nearX) *nearX = x;
        if (nearY) *nearY = y;
        return INT32_MAX;
    }
    const int32_t ax = walls[wallnum].x, ay = walls[wallnum].y;
    int32_t nx = ax, ny = ay;
    const int end = wallPoint2(wallnum);
    if (end >= 0) {
        const int64_t dx = int64_t(walls[end].x) - ax, dy = int64_t(walls[end].y) - ay;
        // t is the point's projection on the wall, scaled by the wall's length, so 0 is the start
        // and squared is the end. For t <= 0 the start point stands, which also covers a wall
        // without length and keeps zero out of the division.
        const int64_t t = dx * (int64_t(x) - ax) + dy * (int64_t(y) - ay);
        const int64_t squared = dx * dx + dy * dy;
        if (t >= squared && t > 0) {
            nx = walls[end].x;
            ny = walls[end].y;
        } else if (t > 0) {
            // The position along the wall is a fraction with 15 bits. For a wall from (0, 0) to
            // (100, 0) and the point (25, 40), t is 2500, squared is 10000 and q is 8192, giving
            // (25, 0) and a distance of 40.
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

namespace {
// Negative when the wall from (x1, y1) to (x2, y2) passes the origin's row on its positive side: the
// sign of the cross product against y2's sign. The product is formed in 64 bits, as coordinates 46341
// and more apart would wrap in 32.
int32_t crossingSide(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t cross = int64_t(y2) * x1 - int64_t(x2) * y1;
    return (cross < 0) != (y2 < 0) ? -1 : 0;
}
} // namespace

int sectorContainsPoint(int32_t x, int32_t y, int sectnum) {
    if (!sectorInMap(sectnum)) return -1;
    // Only the sign bits of these two matter: each XOR with a negative value flips the parity of
    // the crossings on the negative x side of the point.
    int32_t crossingsAt = 0, crossingsNext = 0;
    const WallRange r = sectorWalls(sectnum);
    for (int w = r.first; w < r.end; ++w) {
        const int p2 = wallPoint2(w);
        if (p2 < 0) continue;
        int32_t x1 = walls[w].x - x, y1 = walls[w].y - y;
        int32_t x2 = walls[p2].x - x, y2 = walls[p2].y - y;
        if ((x1 == 0 && y1 == 0) || (x2 == 0 && y2 == 0)) return 1;
        // Zero counts as non-negative, so a vertex lying on the row is not counted for both of its
        // walls when the outline passes through. If both ends have the same x sign, x1 already
        // tells the side; otherwise the cross product decides.
        if ((y1 ^ y2) < 0) crossingsAt ^= (x1 ^ x2) >= 0 ? x1 : crossingSide(x1, y1, x2, y2);
        // The second count picks up edges the first leaves out. In a square from 0 to 100, the
        // point (0, 50) has no wall at negative x, but after the move the left wall is at -1 and
        // the count is odd.
        --x1, --y1, --x2, --y2;
        if ((y1 ^ y2) < 0) crossingsNext ^= (x1 ^ x2) >= 0 ? x1 : crossingSide(x1, y1, x2, y2);
    }
    return static_cast<uint32_t>(crossingsAt | crossingsNext) >> 31;
}

// A point inside the sector also gets its distance to the nearest wall here, whereas
// sectorClosestPoint returns 0 for it.
int32_t sectorDistanceToPoint(int32_t x, int32_t y, int sectnum) {
    int32_t best = INT32_MAX;
    const WallRange r = sectorWalls(sectnum);
    for (int w = r.first; w < r.end; ++w) {
        const int32_t d = wallDistance(x, y, w);
        if (d < best) best = d;
    }
    return best;
}

int32_t sectorClosestPoint(int32_t x, int32_t y, int sectnum, int32_t* outX, int32_t* outY) {
    // The containment test can also return -1, so the result is compared with 1 and not just taken
    // as true.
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
            // The first wall is taken whatever its distance, so the result point comes from a wall
            // whenever there is one.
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
    return vectorLength(int64_t(walls[end].x) - walls[wallnum].x, int64_t(walls[end].y) - walls[wallnum].y);
}

int lastwall(int wallnum) {
    // Walls of a loop usually follow each other, so the preceding number is tried first. In a loop
    // of walls 4 to 7, wall 6 is answered here with 5, while wall 4 needs the walk below to find
    // 7.
    if (wallnum > 0 && wallInMap(wallnum) && walls[wallnum - 1].point2 == wallnum) return wallnum - 1;
    int w = wallnum;
    // The step limit ends the walk when the chain runs into a cycle that never returns to wallnum.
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
    // The wall on the other side names this wall's sector as its neighbour, which saves the
    // search. The answer is therefore only as good as the links, so they must be consistent when
    // this is called.
    if (wallInMap(opposite) && sectorInMap(walls[opposite].nextsector)) return walls[opposite].nextsector;
    return wallSectorBinarySearch(wallnum);
}

int wallSectorBinarySearch(int wallnum) {
    if (!wallInMap(wallnum) || numsectors <= 0) return -1;
    int b = numsectors / 2, c = b;
    if (numsectors > 3) {
        for (;;) {
            // The halving only brings b close to the sector. With 16 sectors it starts at 8 and
            // moves by 4, 2 and 1; the two scans below then correct what is left, and do all the
            // work for three sectors or fewer.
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
    // The scans can stop at a sector that does not hold the wall, such as when it lies in a gap
    // between ranges, so the range is checked once more.
    return wallnum >= s.wallptr && wallnum < s.wallptr + s.wallnum ? b : -1;
}

int wallLoopIndex(int sectnum, int wallnum) {
    if (!sectorInMap(sectnum)) return -1;
    const WallRange r = sectorWalls(sectnum);
    int loop = 0;
    for (int w = r.first; w < r.end; ++w) {
        if (w == wallnum) return loop;
        // A point2 lower than the wall's own number closes a loop. With loops 0 to 3 and 4 to 6,
        // wall 3 points back to 0, so walls from 4 on are in loop 1. The test for wallnum comes
        // first because the closing wall still belongs to its own loop.
        if (walls[w].point2 < w) ++loop;
    }
    return -1;
}
