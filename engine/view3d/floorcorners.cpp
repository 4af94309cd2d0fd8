/*
 * Turns a floor sprite's position, angle, repeats, flips and slope into the four map corners of
 * its picture. Corner 0 is moved out from the given position by half the scaled size plus the
 * offsets, and the other three are derived from it, so opposite sides match exactly. The position
 * arrives through x0 and y0, which are also the first outputs.
 */
#include "engine/view3d/floorcorners.h"

#include "engine/art/tiles.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"

void floorSpriteCorners(const tsprite* spr, int32_t* x0, int32_t* x1, int32_t* x2, int32_t* x3, int32_t* y0,
                        int32_t* y1, int32_t* y2, int32_t* y3, int32_t slope) {
    const int64_t cs = sineTable[(spr->ang + 512) & 2047];
    const int64_t sn = sineTable[spr->ang & 2047];
    int32_t w = 0, h = 0, tx = 0, ty = 0;
    if (spr->picnum >= 0 && spr->picnum < MAXTILES) {
        w = tileSize[spr->picnum].x;
        h = tileSize[spr->picnum].y;
        tx = tileAnim[spr->picnum].xOffset;
        ty = tileAnim[spr->picnum].yOffset;
    }
    // A sloped sprite keeps its offset bytes for the slope, so only the tile's own offsets count then.
    if (slope == 0) {
        tx += spr->xoffset;
        ty += spr->yoffset;
    }
    if (spr->cstat & 4) tx = -tx;
    if (spr->cstat & 8) ty = -ty;
    const int64_t root = static_cast<int64_t>(slope) * slope + 16777216;
    const int64_t r = engineSqrt(static_cast<uint32_t>(root > 0xFFFFFFFF ? 0xFFFFFFFF : root));
    const int64_t A = static_cast<int64_t>((w >> 1) + tx) * spr->xrepeat;
    const int64_t B = static_cast<int64_t>((h >> 1) + ty) * spr->yrepeat;
    const int64_t W = static_cast<int64_t>(w) * spr->xrepeat;
    const int64_t H = static_cast<int64_t>(h) * spr->yrepeat;
    const int64_t cr = cs * 4096 / r;
    const int64_t sr = sn * 4096 / r;
    // With slope 0, r is 4096 and the mask makes the division exact, so negative products round
    // down as the shifts do: -1 becomes -4096, then -1, the same as -1 >> 16.
    const int32_t hc = static_cast<int32_t>((((H * cs) >> 4) & -4096) / r);
    const int32_t hs = static_cast<int32_t>((((H * sn) >> 4) & -4096) / r);
    *x0 += static_cast<int32_t>((A * sn + cr * B) >> 16);
    *y0 += static_cast<int32_t>((sr * B - A * cs) >> 16);
    *x1 = *x0 - static_cast<int32_t>((sn * W) >> 16);
    *y1 = *y0 + static_cast<int32_t>((W * cs) >> 16);
    *x2 = *x1 - hc;
    *y2 = *y1 - hs;
    *x3 = *x0 - hc;
    *y3 = *y0 - hs;
}
