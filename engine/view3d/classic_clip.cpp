/*
 * Cuts a view-space wall to the view's columns, then finds the screen row of a plane at each
 * column the wall covers. The row functions take the wall, its columns and its depths from the
 * scan arrays, so entry w and the view globals must be set before they are called. Flat and sloped
 * planes both come down to two end heights, which one shared routine clips against the view and
 * interpolates.
 */
#include "engine/view3d/classic_clip.h"

#include "engine/video/engine.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"

#include <bit>
#include <cstdlib>

namespace {

// Both bounds are inclusive. Nothing is written when from > to, which happens when a crossing
// falls at or beyond the entry's end.
void fill(int16_t* out, int from, int to, int16_t value) {
    for (int x = from; x <= to; x++)
        out[x] = value;
}

// One end of an edge; height is relative to the camera, with 7 fraction bits.
struct EdgeEnd {
    int32_t column;
    int64_t depth;
    int64_t height;
};

// Where the edge from a to b crosses the limit line (lim1 at a, lim2 at b).
EdgeEnd crossing(const EdgeEnd& a, const EdgeEnd& b, int64_t lim1, int64_t lim2, bool flat) {
    // Exactly one end lies beyond the limit when this is called, so the two differences in den
    // cannot cancel and t stays within 0..1.
    const int64_t num = a.height - lim1;
    const int64_t den = (a.height - lim1) - (b.height - lim2);
    // num << 30 passes 64 bits for far walls on large maps; the quotient is a fraction of 2^30.
    const int64_t t = den != 0 ? int64_t((__int128(num) << 30) / den) : 0;
    EdgeEnd c;
    c.depth = a.depth + (((b.depth - a.depth) * t) >> 30);
    c.height = flat ? a.height : a.height + (((b.height - a.height) * t) >> 30);
    const int64_t dc = c.depth != 0 ? c.depth : 1;
    // Columns are not linear in depth, so t is weighted by b's depth. With depths 1000 and 3000
    // and t one half, the crossing is at depth 2000 and 1500/2000, three quarters, of the way
    // across the columns.
    c.column = int32_t(a.column + divideS64Table(int64_t(b.column - a.column) * ((b.depth * t) >> 30), dc));
    return c;
}

int edgeRows(int16_t* out, int w, int64_t z1, int64_t z2, bool flat) {
    const int64_t d1 = scanY1[w], d2 = scanY2[w];
    const int32_t c1 = scanX1[w], c2 = scanX2[w];
    const int64_t top1 = (d1 * viewUpperClip) >> 20, top2 = (d2 * viewUpperClip) >> 20;
    const int64_t bot1 = (d1 * viewLowerClip) >> 20, bot2 = (d2 * viewLowerClip) >> 20;
    int flags = (z1 < top1 ? 1 : 0) | (z2 < top2 ? 2 : 0) | (z1 > bot1 ? 4 : 0) | (z2 > bot2 ? 8 : 0);
    if ((flags & 3) == 3) {
        fill(out, c1, c2, 0);
        return flags;
    }
    if ((flags & 12) == 12) {
        fill(out, c1, c2, int16_t(viewHeight));
        return flags;
    }
    const EdgeEnd e1{c1, d1, z1}, e2{c2, d2, z2};
    EdgeEnd start = e1, end = e2;
    // Only the last end is above the top: the columns past the crossing get 0 and the sloped run
    // stops at it. The cases below mirror this, and an edge may be cut at both top and bottom.
    if ((flags & 3) == 2) {
        const EdgeEnd c = crossing(e1, e2, top1, top2, flat);
        if (c1 <= c.column) end = c;
        fill(out, c.column + 1 > c1 ? c.column + 1 : c1, c2, 0);
    } else if ((flags & 3) == 1) {
        const EdgeEnd c = crossing(e1, e2, top1, top2, flat);
        if (c.column <= c2) start = c;
        fill(out, c1, c.column < c2 ? c.column : c2, 0);
    }
    if ((flags & 12) == 8) {
        const EdgeEnd c = crossing(e1, e2, bot1, bot2, flat);
        if (c1 <= c.column) end = c;
        fill(out, c.column + 1 > c1 ? c.column + 1 : c1, c2, int16_t(viewHeight));
    } else if ((flags & 12) == 4) {
        const EdgeEnd c = crossing(e1, e2, bot1, bot2, flat);
        if (c.column <= c2) start = c;
        fill(out, c1, c.column < c2 ? c.column : c2, int16_t(viewHeight));
    }
    // Crossings are clamped into the entry: rounding may put one a column outside it.
    start.column = start.column < c1 ? c1 : start.column > c2 ? c2 : start.column;
    end.column = end.column < c1 ? c1 : end.column > c2 ? c2 : end.column;

    const int64_t e1d = start.depth != 0 ? start.depth : 1, e2d = end.depth != 0 ? end.depth : 1;
    const int32_t r1 = int32_t(divideS64Table(int64_t(viewXScale) * int32_t(start.height), e1d));
    const int32_t r2 = int32_t(divideS64Table(int64_t(viewXScale) * int32_t(end.height), e2d));
    // Inclusive column count, at least 1, so the division for step never sees 0.
    const int32_t n = (end.column - start.column > 0 ? end.column - start.column : 0) + 1;
    const int32_t step = int32_t(divideS64Table((int64_t(r2) - r1) * 16, n));
    uint32_t y = uint32_t(viewHorizonRow) * 65536u + uint32_t(r1) * 16u;
    for (int32_t k = 0, x = start.column; k < n && x <= c2; k++, x++) {
        out[x] = int16_t(y >> 16);
        y += uint32_t(step);
    }
    auto clampRow = [](int16_t& row) {
        if (row <= 0)
            row = 0;
        else if (row > viewHeight)
            row = int16_t(viewHeight);
    };
    clampRow(out[start.column]);
    clampRow(out[end.column]);
    return flags;
}

} // namespace

// Builds the result from the float's bits: the top 11 mantissa bits pick the table entry, the
// exponent gives the shift. For 1024 the shift is 10, giving about 2^20. Zero shifts by 1 and
// needs no division; a negative n gives the complement of its magnitude's result.
int32_t classicInverse(int32_t n) {
    const uint32_t bits = std::bit_cast<uint32_t>(float(n));
    const uint32_t mantissa = (bits >> 12) & 0x7FF;
    const uint32_t shift = ((bits + 0x800000) >> 23) & 31;
    int32_t value = reciprocalTable[mantissa] >> shift;
    if (n < 0) value ^= -1;
    return value;
}

int classicClipWallToView(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t* outX1, int32_t* outDepth1,
                          int32_t* outX2, int32_t* outDepth2) {
    const int64_t hw = halfViewWidth;
    int32_t x1, d1, x2, d2;
    if (int64_t(ax) < -int64_t(ay)) {
        if (int64_t(bx) < -int64_t(by) || int64_t(ax) + ay == int64_t(bx) + by) return 0;
        const int64_t s = int64_t(ax) + ay;
        x1 = 0;
        // Depth where the wall meets the left edge x = -y. From (-3000, 1000) to (1000, 3000), s
        // is -2000 and the divisor -6000, so d1 is about 1666.
        d1 = int32_t(ay + divideS64Table((int64_t(by) - ay) * s, s - bx - by));
    } else {
        if (ax > ay || ay == 0) return 0;
        // The last column below uses the same rounding less 1, so walls sharing a point neither
        // overlap nor leave a gap. With hw 160, the point (50, 100) starts one wall at column 241
        // and ends the other at 240.
        const int64_t col = hw + divideS64Table(int64_t(ax) * hw, ay) + (ax >= 0 ? 1 : 0);
        x1 = int32_t(col < viewWidth - 1 ? col : viewWidth - 1);
        d1 = ay;
    }
    if (d1 < 256) return 0;
    if (bx > by) {
        if (ay < ax) return 0;
        x2 = viewWidth - 1;
        d2 = int32_t(ay + divideS64Table((int64_t(ay) - ax) * (int64_t(by) - ay),
                                         (int64_t(bx) - by) + (int64_t(ay) - ax)));
    } else {
        if (int64_t(bx) < -int64_t(by) || by == 0) return 0;
        const int64_t col = hw + divideS64Table(int64_t(bx) * hw, by) + (bx >= 0 ? 1 : 0) - 1;
        x2 = int32_t(col < viewWidth - 1 ? col : viewWidth - 1);
        d2 = by;
    }
    // x1 > x2 drops walls too narrow to own a column and those whose ends run right to left.
    if (d2 < 256 || x1 > x2) return 0;
    *outX1 = x1;
    *outDepth1 = d1;
    *outX2 = x2;
    *outDepth2 = d2;
    return 1;
}

int classicWallEdgeFlat(int16_t* out, int w, int32_t z) {
    const int64_t h = int64_t(z) * 128;
    return edgeRows(out, w, h, h, true);
}

int classicWallEdge(int16_t* out, int w, int sector, int isFloor) {
    const struct sector& sec = sectors[sector];
    const int32_t z = isFloor ? sec.floorz : sec.ceilingz;
    const int stat = isFloor ? sec.floorstat : sec.ceilingstat;
    const int heinum = isFloor ? sec.floorheinum : sec.ceilingheinum;
    const int wal = scanWall[w];
    const int first = sec.wallptr;
    // The slope hinges on the sector's first wall, so along that wall the plane is at its flat
    // height.
    if (!(stat & 2) || wal == first || !wallInMap(first) || wallPoint2(first) < 0 || wallPoint2(wal) < 0)
        return classicWallEdgeFlat(out, w, z - viewPosZ);

    const int32_t fx = walls[first].x, fy = walls[first].y;
    const int32_t fdx = walls[wallPoint2(first)].x - fx, fdy = walls[wallPoint2(first)].y - fy;
    const int32_t length = classicWallLength(fdx, fdy);
    const int32_t inverse = length > 0 ? classicInverse(length) : 0;
    const int32_t s = int32_t((int64_t(heinum) * inverse) >> 15);

    const int32_t x1 = walls[wal].x, y1 = walls[wal].y;
    const int32_t dx = walls[wallPoint2(wal)].x - x1, dy = walls[wallPoint2(wal)].y - y1;
    int64_t ends[2];
    for (int k = 0; k < 2; k++) {
        int64_t a, b;
        // At a view border the wall may have been cut, so the border's ray replaces the one to the
        // wall's point.
        if (k == 0 && scanX1[w] == 0) {
            a = int64_t(viewCos) + viewSinRange;
            b = int64_t(viewSin) - viewCosRange;
        } else if (k == 1 && scanX2[w] == viewWidth - 1) {
            a = int64_t(viewCos) - viewSinRange;
            b = int64_t(viewSin) + viewCosRange;
        } else {
            const int p = k == 0 ? wal : wallPoint2(wal);
            a = int64_t(walls[p].x) - viewPosX;
            b = int64_t(walls[p].y) - viewPosY;
        }
        // 64-bit: camera-relative coordinates times direction terms pass 32 bits on large maps.
        const int64_t num = (int64_t(y1) - viewPosY) * a - (int64_t(x1) - viewPosX) * b;
        const int64_t den = int64_t(dx) * b - int64_t(dy) * a;
        int64_t t = num;
        // Dividing only here keeps t below 8 wall lengths in 2^28 units and excludes den = 0.
        if (std::llabs(den) > std::llabs(num >> 3)) t = int64_t((__int128(num) << 28) / den);
        const int64_t px = (int64_t(x1 - fx) << 8) + ((t * dx) >> 20);
        const int64_t py = (int64_t(y1 - fy) << 8) + ((t * dy) >> 20);
        const int32_t fdxs = int32_t(uint32_t(fdx) * uint32_t(s)),
                      fdys = int32_t(uint32_t(fdy) * uint32_t(s));
        // The cross product with the hinge, scaled by s, gives distance from the hinge times
        // slope. With heinum 4096, a point 100 units off the hinge moves by about 1600 in z,
        // 204800 with the 7 fraction bits.
        ends[k] = (int64_t(z - viewPosZ) << 7) + ((py * fdxs - px * fdys) >> 24);
    }
    return edgeRows(out, w, ends[0], ends[1], false);
}
