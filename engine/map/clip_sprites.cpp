/*
 * Turns the sprites of one sector into line segments that stop a moving point, and supplies the
 * sprite geometry behind them. clipAddSectorSprites filters the sector's list by mask, box and
 * height, then picks a builder by alignment: addUprightSprite for face and wall sprites,
 * addFloorOutline for the rest, followed by addSlopeCuts when there is a slope. The builders take
 * corners or end points from the geometry functions, push the edges out by walldist and store them
 * through clipAddLine in the shared line list. The direction of a line matters, because its front
 * is the side it blocks from. z grows downward, so a sprite's top is its bottom minus its height.
 */
#include "engine/map/clip_sprites.h"

#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/map/clipstate.h"
#include "engine/map/geometry.h"

// With a width of 0 the two end points of a wall sprite coincide, so an empty table shrinks shapes
// to nothing instead of calling through a null pointer.
int clipTileWidth(int tile) {
    return artCalls.tileWidth ? artCalls.tileWidth(tile) : 0;
}
int clipTileHeight(int tile) {
    return artCalls.tileHeight ? artCalls.tileHeight(tile) : 0;
}
int clipTileXOffset(int tile) {
    return artCalls.tileXOffset ? artCalls.tileXOffset(tile) : 0;
}
int clipTileYOffset(int tile) {
    return artCalls.tileYOffset ? artCalls.tileYOffset(tile) : 0;
}

int16_t spriteGetSlope(const sprite& s) {
    if ((s.cstat & 0x30) != 0x30) return 0;
    // Both bytes go through uint8_t, because a negative xoffset would otherwise sign-extend over
    // the high byte. Offsets 0 and 16 give 4096; 0 and -16 give 0xF000, which is -4096.
    return static_cast<int16_t>(static_cast<uint8_t>(s.xoffset) | (static_cast<uint8_t>(s.yoffset) << 8));
}

int32_t spriteGetZOfSlope(const sprite& s, int32_t px, int32_t py) {
    const int16_t h = spriteGetSlope(s);
    if (h == 0) return s.z;
    // j is the distance from the sprite against its angle, in 1/1024 map units. With slope 4096, a
    // point 16 units along the angle has j = -16384, and -16384 * 4096 >> 18 puts the plane 256
    // above s.z.
    const int32_t j = static_cast<int32_t>((int64_t(py - s.y) * sineTable[(s.ang + 1024) & 2047] -
                                            int64_t(px - s.x) * sineTable[(s.ang + 512) & 2047]) >>
                                           4);
    return static_cast<int32_t>(s.z + ((int64_t(j) * h) >> 18));
}

SpriteCorners spriteGetFloorPoints(const sprite& s, int32_t px, int32_t py, int16_t h) {
    const int tile = s.picnum;
    int32_t xo = clipTileXOffset(tile), yo = clipTileYOffset(tile);
    if (h == 0) {
        xo += s.xoffset;
        yo += s.yoffset;
    }
    if (s.cstat & 4) xo = -xo;
    if (s.cstat & 8) yo = -yo;
    const int64_t cs = sineTable[(s.ang + 512) & 2047], sn = sineTable[s.ang & 2047];
    // q / 4096 is the length of the slope per unit of horizontal run, so dividing by q shortens
    // the depth to its footprint on the map. A slope of 3072 gives q = 5120, and the depth shrinks
    // to 4096 / 5120 = 0.8. The square of even -32768 plus 16777216 still fits an int32.
    const int64_t q = h == 0 ? 4096 : engineSqrt(static_cast<uint32_t>(int32_t(h) * h + 16777216));
    const int64_t tw = clipTileWidth(tile), th = clipTileHeight(tile);
    const int64_t ax = ((tw >> 1) + xo) * s.xrepeat, ay = ((th >> 1) + yo) * s.yrepeat;
    const int64_t wx = tw * s.xrepeat, wy = th * s.yrepeat;
    // q is at least 4096: the divisions are safe.
    const int64_t gc = divideS64Table(((wy * cs) >> 4) & ~int64_t{0xFFF}, q);
    // Clearing the low 12 bits makes the division exact for a flat sprite, where q is 4096. The
    // result then equals a plain >> 16, rounded down for negative products too.
    const int64_t gs = divideS64Table(((wy * sn) >> 4) & ~int64_t{0xFFF}, q);
    // Only the depth direction uses these shortened factors; the width runs level across the slope
    // and keeps the full sn and cs.
    const int64_t cq = divideS64Table(cs << 12, q), sq = divideS64Table(sn << 12, q);
    SpriteCorners c;
    c.x[0] = static_cast<int32_t>(s.x - px + ((ax * sn + cq * ay) >> 16));
    c.y[0] = static_cast<int32_t>(s.y - py + ((sq * ay - ax * cs) >> 16));
    // The other corners are stepped off from corner 0, so opposite edges get identical offsets and
    // stay parallel despite rounding. Corners 0 and 1 span the width, 1 and 2 the depth.
    c.x[1] = static_cast<int32_t>(c.x[0] - ((sn * wx) >> 16));
    c.y[1] = static_cast<int32_t>(c.y[0] + ((wx * cs) >> 16));
    c.x[2] = static_cast<int32_t>(c.x[1] - gc);
    c.x[3] = static_cast<int32_t>(c.x[0] - gc);
    c.y[2] = static_cast<int32_t>(c.y[1] - gs);
    c.y[3] = static_cast<int32_t>(c.y[0] - gs);
    return c;
}

void spriteWallPoints(const sprite& s, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
    int32_t xo = clipTileXOffset(s.picnum) + s.xoffset;
    if (s.cstat & 4) xo = -xo;
    const int64_t l = clipTileWidth(s.picnum);
    // The position sits k texels from the first end. An odd width leaves its spare texel on the
    // second end: 65 texels without offset split into 32 and 33.
    const int64_t k = (l >> 1) + xo;
    const int64_t sx = int64_t(sineTable[s.ang & 2047]) * s.xrepeat;
    // The angle plus 1536 yields minus the cosine, so the line runs at a right angle to the
    // sprite's facing. A texel covers xrepeat / 4 map units: 64 texels at repeat 64 make 1024.
    const int64_t sy = int64_t(sineTable[(s.ang + 1536) & 2047]) * s.xrepeat;
    *x1 = static_cast<int32_t>(s.x - ((k * sx) >> 16));
    *y1 = static_cast<int32_t>(s.y - ((k * sy) >> 16));
    *x2 = static_cast<int32_t>(*x1 + ((l * sx) >> 16));
    *y2 = static_cast<int32_t>(*y1 + ((l * sy) >> 16));
}

int32_t spriteBottom(const sprite& s, int32_t* height) {
    return s.z + spriteHeightOffset(&s, height, 1);
}

namespace {

// Query values that stay the same for all sprites of a call. The min and max bounds test the
// centres of face sprites, cent and reach test edges as segments, and the signs of moveX and moveY
// choose which sides of a face sprite count.
struct Box {
    int32_t minX, minY, maxX, maxY, centX, centY, moveX, moveY, reach;
};

// One edge of a floor sprite's outline, chosen by which side the position sees.
struct OutlineEdge {
    int first, second; // corners tested against the box, in this order
    int from, to;      // corners the line runs between
    // Offsets of the line's ends, as multiples of (a, b): x = ka * a + kb * b, y likewise.
    int fromA[2], fromB[2], toA[2], toB[2];
};

// The four candidate edges (two pairs, a first row and an else row each). For the line (c1.x - a, c1.y
// + b) -> (c0.x + b, c0.y + a) the from-offset is (-a, +b), the to-offset (+b, +a), and so on.
constexpr OutlineEdge kEdges[4] = {
    {1, 0, 1, 0, {-1, 0}, {0, 1}, {0, 1}, {1, 0}},   // pair 1
    {3, 2, 3, 2, {1, 0}, {0, -1}, {0, -1}, {-1, 0}}, // pair 1, else
    {2, 1, 2, 1, {0, -1}, {-1, 0}, {-1, 0}, {0, 1}}, // pair 2
    {0, 3, 0, 3, {0, 1}, {1, 0}, {1, 0}, {0, -1}},   // pair 2, else
};

void addFloorOutline(const sprite& s, int spritenum, const vec3_t& pos, int32_t walldist, int16_t slope,
                     const Box& box) {
    // Passing (0, 0) as the reference point yields corners in map coordinates.
    const SpriteCorners c = spriteGetFloorPoints(s, 0, 0, slope);
    // a and b are walldist along directions 45 degrees to either side of the sprite's angle. Used
    // as corner offsets they move an edge outward and lengthen it at both ends, each by about 0.7
    // * walldist.
    int32_t a = (walldist * sineTable[(s.ang + 1792) & 2047]) >> 14;
    int32_t b = (walldist * sineTable[(s.ang + 256) & 2047]) >> 14;
    const uint16_t value = static_cast<uint16_t>(CLIP_HIT_SPRITE + spritenum);
    // Facing test of edge (p, q): the position sees the edge from outside.
    auto faces = [&](int p, int q) {
        return (c.x[p] - pos.x) * (c.y[q] - pos.y) < (c.x[q] - pos.x) * (c.y[p] - pos.y);
    };
    // Each pair holds two opposite edges, and a position can be outside at most one of them, so a
    // sprite adds no more than two outline lines. A position within the outline faces none and
    // adds none.
    for (int pair = 0; pair < 2; ++pair) {
        const OutlineEdge* e = nullptr;
        // The facing tests name the corners in the order of the edge as the outline runs.
        if (faces(kEdges[2 * pair].second, kEdges[2 * pair].first))
            e = &kEdges[2 * pair];
        else if (faces(kEdges[2 * pair + 1].second, kEdges[2 * pair + 1].first))
            e = &kEdges[2 * pair + 1];
        if (!e) continue;
        if (!clipInsideBoxLine(box.centX, box.centY, c.x[e->first], c.y[e->first], c.x[e->second],
                               c.y[e->second], box.reach))
            continue;
        const int p = e->second, q = e->first; // the edge runs from corner p to corner q
        if ((pos.y - c.y[p] - a) * (c.x[q] - c.x[p]) < (pos.x - c.x[p] - b) * (c.y[q] - c.y[p])) {
            a >>= 1;
            b >>= 1;
        }
        clipAddLine(c.x[e->from] + e->fromA[0] * a + e->fromB[0] * b,
                    c.y[e->from] + e->fromA[1] * a + e->fromB[1] * b,
                    c.x[e->to] + e->toA[0] * a + e->toB[0] * b, c.y[e->to] + e->toA[1] * a + e->toB[1] * b,
                    value);
    }
}

// Requires h to be nonzero, since the heights are divided by it; the caller skips flat sprites.
void addSlopeCuts(const sprite& s, int spritenum, const vec3_t& pos, int32_t walldist, int32_t ceildist,
                  int32_t flordist, int16_t h, const Box& box) {
    const int tile = s.picnum;
    const int64_t cs = sineTable[(s.ang + 512) & 2047], sn = sineTable[s.ang & 2047];
    const int64_t q = engineSqrt(static_cast<uint32_t>(int32_t(h) * h + 16777216));
    const int64_t tw = clipTileWidth(tile), th = clipTileHeight(tile);
    const int64_t xo = ((tw >> 1) + ((s.cstat & 4) ? -clipTileXOffset(tile) : 0)) * s.xrepeat;
    const int64_t yo = (th >> 1) + ((s.cstat & 8) ? -clipTileYOffset(tile) : 0);
    // The limits are in the unit of along, 1/1024 map unit measured on the slope. A texel is
    // yrepeat / 4 units deep, hence the factor 256.
    const int64_t ymax = s.yrepeat * 256 * yo, ymin = (yo - th) * s.yrepeat * 256;
    const int32_t ws = static_cast<int32_t>((s.xrepeat * tw * sn) >> 16);
    const int32_t wc = static_cast<int32_t>((s.xrepeat * tw * cs) >> 16);
    const uint16_t value = static_cast<uint16_t>(CLIP_HIT_SPRITE + spritenum);
    const int32_t heights[3] = {pos.z, pos.z + flordist, pos.z - ceildist};
    for (int32_t zc : heights) {
        // This inverts spriteGetZOfSlope: it finds how far from the sprite, along its angle, the
        // plane reaches height zc. With h = 4096 and zc 256 above s.z, j is 16384, or 16 map
        // units.
        const int64_t j = divideS64Table((int64_t(s.z) - zc) << 18, h);
        // Converts the horizontal distance to distance on the slope, so that it can be compared
        // with the picture's unshortened depth.
        const int64_t along = (j * q) >> 12;
        if (along < ymin || along > ymax) continue;
        const int32_t q1x = static_cast<int32_t>(s.x + ((j * cs) >> 24) + ((xo * sn) >> 16));
        const int32_t q1y = static_cast<int32_t>(s.y + ((j * sn) >> 24) - ((xo * cs) >> 16));
        const int32_t q2x = q1x - ws, q2y = q1y + wc;
        if (!clipInsideBoxLine(box.centX, box.centY, q1x, q1y, q2x, q2y, box.reach)) continue;
        // The point of the cut nearest the position must lie within the mover's height range.
        const int64_t ex = int64_t(q2x) - q1x, ey = int64_t(q2y) - q1y;
        const int64_t t = (int64_t(pos.x) - q1x) * ex + (int64_t(pos.y) - q1y) * ey;
        const int64_t lengthSquared = ex * ex + ey * ey;
        int32_t nx = q1x, ny = q1y;
        // t / lengthSquared is the position's projection onto the cut, with 0 at q1 and 1 at q2;
        // values outside are clamped to an end. A cut of zero length has t = 0 and stays at q1, so
        // the division below never sees a zero divisor.
        if (t >= lengthSquared && t > 0) {
            nx = q2x;
            ny = q2y;
        } else if (t > 0) {
            // f is a 15-bit fraction: a projection at the middle of the cut gives 16384.
            const int64_t f = divideS64Table(t << 15, lengthSquared);
            nx = static_cast<int32_t>(q1x + ((ex * f) >> 15));
            ny = static_cast<int32_t>(q1y + ((ey * f) >> 15));
        }
        const int32_t zz = spriteGetZOfSlope(s, nx, ny);
        if (int64_t(pos.z) < int64_t(zz) - flordist || int64_t(pos.z) > int64_t(zz) + ceildist) continue;
        int32_t vx = (walldist * sineTable[(s.ang + 1792) & 2047]) >> 14;
        int32_t vy = (walldist * sineTable[(s.ang + 1280) & 2047]) >> 14;
        // Only a move from front to back is stopped, so a position that is not in front of the
        // line offset by (vx, vy) gets half the offset, which brings the line closer to the cut.
        if ((q1y + vy - pos.y) * ws < (pos.x - q1x - vx) * wc) {
            vx >>= 1;
            vy >>= 1;
        }
        if ((q1x - pos.x) * (q2y - pos.y) < (q2x - pos.x) * (q1y - pos.y)) {
            if (!(s.cstat & 0x40)) clipAddLine(q2x - vx, q2y - vy, q1x - vy, q1y + vx, value);
        } else {
            clipAddLine(q1x + vx, q1y + vy, q2x + vy, q2y - vx, value);
        }
    }
}

void addUprightSprite(const sprite& s, int spritenum, const vec3_t& pos, int32_t walldist, const Box& box) {
    const uint16_t value = static_cast<uint16_t>(CLIP_HIT_SPRITE + spritenum);
    if ((s.cstat & 0x30) == 0) {
        const int32_t r = walldist + 4 * s.clipdist;
        // The signs choose the two sides the move runs towards and also reverse the line's
        // direction, keeping the front on the approach side. Moving to positive x with r = 292
        // puts the line at s.x - 292, with its front at smaller x. A zero component counts as
        // positive.
        const int32_t sx = box.moveX < 0 ? -r : r, ty = box.moveY < 0 ? -r : r;
        if (!clipAddLine(s.x - sx, s.y - sx, s.x - sx, s.y + sx, value)) return;
        clipAddLine(s.x + ty, s.y - ty, s.x - ty, s.y - ty, value);
        return;
    }
    int32_t x1, y1, x2, y2;
    spriteWallPoints(s, &x1, &y1, &x2, &y2);
    // Wall sprites are tested by their whole picture line, since a wide one can reach into the box
    // while its centre lies outside.
    if (!clipInsideBoxLine(box.centX, box.centY, x1, y1, x2, y2, box.reach)) return;
    const int32_t vx = (walldist * sineTable[(s.ang + 768) & 2047]) >> 14;
    const int32_t vy = (walldist * sineTable[(s.ang + 256) & 2047]) >> 14;
    // The halving works on a copy because the end blocker below needs the full offsets to span the
    // whole thickness.
    int32_t ux = vx, uy = vy;
    if ((pos.y - y1 - vy) * (x2 - x1) < (pos.x - x1 - vx) * (y2 - y1)) {
        ux >>= 1;
        uy >>= 1;
    }
    if ((x1 - pos.x) * (y2 - pos.y) < (x2 - pos.x) * (y1 - pos.y)) {
        if (s.cstat & 0x40) return; // a one-sided sprite seen from behind is no obstacle
        if (!clipAddLine(x2 - ux, y2 - uy, x1 - uy, y1 + ux, value)) return;
    } else {
        if (!clipAddLine(x1 + ux, y1 + uy, x2 + uy, y2 - ux, value)) return;
    }
    // The blocker across the end the mover stands beyond; the push-out step ignores it.
    if ((pos.x - x1) * (x2 - x1) + (pos.y - y1) * (y2 - y1) < 0)
        clipAddLine(x1 - vy, y1 + vx, x1 + vx, y1 + vy, value, true);
    else if ((pos.x - x2) * (x1 - x2) + (pos.y - y2) * (y1 - y2) < 0)
        clipAddLine(x2 + vy, y2 - vx, x2 - vx, y2 - vy, value, true);
}

} // namespace

void clipAddSectorSprites(const vec3_t& pos, int sectnum, int32_t walldist, int32_t ceildist,
                          int32_t flordist, uint32_t spriteMask, int32_t clipMinX, int32_t clipMinY,
                          int32_t clipMaxX, int32_t clipMaxY, int32_t centX, int32_t centY, int32_t moveX,
                          int32_t moveY, int32_t reach) {
    if (!sectorInMap(sectnum)) return;
    const Box box{clipMinX, clipMinY, clipMaxX, clipMaxY, centX, centY, moveX, moveY, reach};
    clipForEachSectorSprite(sectnum, [&](int i) {
        const sprite& s = sprites[i];
        if (!(s.cstat & spriteMask)) return;
        switch (s.cstat & 0x30) {
        case 0x00:
        case 0x10: {
            if ((s.cstat & 0x30) == 0 &&
                (s.x < box.minX || s.x > box.maxX || s.y < box.minY || s.y > box.maxY))
                return;
            int32_t height;
            const int64_t bottom = spriteBottom(s, &height);
            // The mover's height range is folded into the sprite's. With height 8192 and both
            // distances 1024, pos.z must lie strictly between bottom - 9216 and bottom + 1024.
            if (pos.z <= bottom - height - flordist || pos.z >= bottom + ceildist) return;
            addUprightSprite(s, i, pos, walldist, box);
            return;
        }
        default: {
            const int16_t slope = spriteGetSlope(s);
            // A sloped sprite is judged by its plane's height at the mover's position, not by its
            // own z.
            const int64_t zs = slope ? spriteGetZOfSlope(s, pos.x, pos.y) : s.z;
            if (pos.z <= zs - flordist || pos.z >= zs + ceildist) return;
            if (s.cstat & 0x40) {
                const bool flipped = s.cstat & 8;
                // An unflipped one-sided sprite counts only for a position at or above its plane,
                // a flipped one only from below. Returning here also skips the slope cuts.
                if ((!flipped && pos.z > zs) || (flipped && pos.z <= zs)) return;
            }
            addFloorOutline(s, i, pos, walldist, slope, box);
            if (slope) addSlopeCuts(s, i, pos, walldist, ceildist, flordist, slope, box);
            return;
        }
        }
    });
}

int clipQuadContainsOrigin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                           int32_t y4) {
    // The first corner is repeated at the end so that the loop closes the outline.
    const int32_t xs[5] = {x1, x2, x3, x4, x1}, ys[5] = {y1, y2, y3, y4, y1};
    int r = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t ax = xs[i], ay = ys[i], bx = xs[i + 1], by = ys[i + 1];
        // The sign test treats y = 0 as positive, so a corner exactly on the axis is not counted
        // for both edges when the outline passes through it.
        if ((ay ^ by) >= 0) continue;
        // With x signs that differ, a cross product finds the side of the crossing, and the
        // comparison of ay with by corrects for the edge's direction. From (-1, -1) to (3, 1) it
        // is -1 < -3, false, against true, so the crossing at x = 1 counts.
        if ((ax ^ bx) < 0)
            r ^= (int64_t(ax) * by < int64_t(bx) * ay) ^ (ay < by);
        else if (ax >= 0)
            r ^= 1;
    }
    return r;
}
