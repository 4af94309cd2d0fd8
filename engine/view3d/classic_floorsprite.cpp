#include "engine/view3d/classic_floorsprite.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_slope.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int32_t floorTexPow2 = 1;

namespace {

void floorSpriteReset() {
    floorTexPow2 = 1;
}
const TestResetHook resetHook(floorSpriteReset);

// Products that may wrap: the fixed-point formulas take the low 64 bits, never a signed overflow.
inline int64_t mulWrap(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) * uint64_t(b));
}

inline int32_t sine(int angle) {
    return sineTable[angle & 2047];
}

// The slope of a sloped floor sprite: its two offset bytes read as one signed 16-bit value.
inline int16_t spriteSlope(const sprite* spr) {
    return int16_t(uint16_t(uint8_t(spr->xoffset)) | uint16_t(uint8_t(spr->yoffset)) << 8);
}

// The shade row of palette drawPal at shade s, s clamped into the table; null without any table.
const uint8_t* shadeRowOf(int32_t s) {
    const uint8_t* table = unsigned(drawPal) < unsigned(PALETTE_COUNT) ? palookup[drawPal] : nullptr;
    if (!table) table = palookup[0];
    if (!table) return nullptr;
    const int32_t top = shadeCount > 0 ? shadeCount - 1 : 0;
    s = s < 0 ? 0 : s > top ? top : s;
    return table + 256 * int64_t(s);
}

// ---- the polygon of one floor sprite ----

// A vertex in view space: lateral, z (the projection's vertical numerator) and depth. The clipper
// alternates between two arrays; four planes can add at most one vertex each to a convex polygon of
// four, so eight is the most a clip can leave; the arrays hold twice that.
struct ViewVertex {
    int64_t lateral, z, depth;
};
constexpr int MAX_POLY_VERTICES = 16;

// Value of clip plane `plane` at a vertex, and whether that side is kept.
int64_t planeValue(int plane, const ViewVertex& v) {
    switch (plane) {
    case 0:
        return v.depth + v.lateral;
    case 1:
        return v.lateral - v.depth;
    case 2:
        return v.depth * viewHorizonRow + v.z * halfViewWidth;
    default:
        return v.depth * (int64_t(viewHorizonRow) - viewHeight) + v.z * halfViewWidth;
    }
}
bool planeKeeps(int plane, int64_t f) {
    return (plane == 0 || plane == 2) ? f >= 0 : f <= 0;
}

// Clips the polygon against the four planes; returns the vertex count left (0 when fewer than three).
int clipToFrustum(ViewVertex* poly, int count) {
    ViewVertex other[MAX_POLY_VERTICES];
    ViewVertex* from = poly;
    ViewVertex* to = other;
    for (int plane = 0; plane < 4; plane++) {
        int out = 0;
        for (int i = 0; i < count; i++) {
            const ViewVertex& a = from[i];
            const ViewVertex& b = from[(i + 1) % count];
            const int64_t fa = planeValue(plane, a), fb = planeValue(plane, b);
            const bool keepA = planeKeeps(plane, fa), keepB = planeKeeps(plane, fb);
            if (keepA && out < MAX_POLY_VERTICES) to[out++] = a;
            if (keepA != keepB && out < MAX_POLY_VERTICES) {
                // t in 2^-30 units; the shifted numerator needs more than 64 bits for distant points.
                const __int128 t = (__int128(fa) << 30) / (__int128(fa) - fb);
                auto lerp = [t](int64_t p, int64_t q) { return p + int64_t((__int128(q - p) * t) >> 30); };
                to[out++] = {lerp(a.lateral, b.lateral), lerp(a.z, b.z), lerp(a.depth, b.depth)};
            }
        }
        count = out;
        if (count < 3) return 0;
        std::swap(from, to);
    }
    if (from != poly) std::copy(from, from + count, poly);
    return count;
}

// What the polygon covers, after projection and rasterisation: view columns lx .. rx - 1 with their
// rows in clipTop / clipBottom. Returns 0 when nothing is left.
struct Coverage {
    int lx, rx;
};

bool rasterise(ViewVertex* poly, int count, Coverage* cover) {
    int64_t sx[MAX_POLY_VERTICES], sy[MAX_POLY_VERTICES];
    const int64_t maxX = int64_t(viewWidth) << 16, maxY = int64_t(viewHeight) << 16;
    int imin = 0, imax = 0;
    for (int i = 0; i < count; i++) {
        const int64_t d = std::max<int64_t>(poly[i].depth, 1);
        const __int128 x =
            (__int128(int64_t(viewWidth) << 15) * poly[i].lateral) / d + int64_t(viewWidth) * 32768;
        const __int128 y =
            (__int128(int64_t(viewWidth) * 32768) * poly[i].z) / d + int64_t(viewHorizonRow) * 65536;
        sx[i] = int64_t(std::clamp<__int128>(x, 0, maxX));
        sy[i] = int64_t(std::clamp<__int128>(y, 0, maxY));
        if (sx[i] < sx[imin]) imin = i;
        if (sx[i] > sx[imax]) imax = i;
    }
    // Top edge: from the leftmost vertex forward to the rightmost.
    for (int i = imin; i != imax;) {
        const int j = (i + 1) % count;
        const int64_t c0 = (sx[i] + 0xFFFF) >> 16, c1 = (sx[j] + 0xFFFF) >> 16;
        if (c1 > c0) {
            const int64_t slope = ((sy[j] - sy[i]) << 16) / (sx[j] - sx[i]);
            int64_t y = ((((c0 << 16) - sx[i]) * slope) >> 16) + sy[i];
            for (int64_t c = c0; c < c1; c++, y += slope)
                clipTop[c] = int16_t(y >> 16);
        }
        i = j;
    }
    // Bottom edge: from the rightmost vertex forward to the leftmost.
    for (int i = imax; i != imin;) {
        const int j = (i + 1) % count;
        const int64_t c0 = (sx[j] + 0xFFFF) >> 16, c1 = (sx[i] + 0xFFFF) >> 16;
        if (c1 > c0) {
            const int64_t slope = ((sy[j] - sy[i]) << 16) / (sx[j] - sx[i]);
            int64_t y = ((((c0 << 16) - sx[j]) * slope) >> 16) + sy[j];
            for (int64_t c = c0; c < c1; c++, y += slope)
                clipBottom[c] = int16_t(y >> 16);
        }
        i = j;
    }
    // Columns lx .. rx - 1 are the ones the edges filled; rx itself never is.
    cover->lx = int((sx[imin] + 0xFFFF) >> 16);
    cover->rx = int(std::min<int64_t>((sx[imax] + 0xFFFF) >> 16, xdim - 1));
    if (cover->lx >= cover->rx) return false;
    for (int c = cover->lx; c < cover->rx; c++) {
        clipTop[c] = std::max<int16_t>(clipTop[c], int16_t(viewClipTop[viewWindowX1 + c] - viewWindowY1));
        clipBottom[c] =
            std::min<int16_t>(clipBottom[c], int16_t(viewClipBottom[viewWindowX1 + c] - viewWindowY1));
    }
    return true;
}

// Limits the rows by the walls drawn in front of the sprite. Returns false when one of them hides it
// completely.
bool clipByDrawnWalls(const tsprite* spr, int32_t depth, const Coverage& cover) {
    const int lx = cover.lx, rx = cover.rx;
    for (int r = spriteClipCount - 1; r >= 0; r--) {
        const int e = spriteClipWallSlot[r];
        if (unsigned(e) >= unsigned(SCAN_CAPACITY)) continue;
        if (scanX1[e] > rx || scanX2[e] < lx || !(scanY1[e] < depth || scanY2[e] < depth)) continue;
        const int w = scanWall[e];
        if (!wallInMap(w) || wallPoint2(w) < 0) continue;
        const wall& w1 = walls[w];
        const wall& w2 = walls[wallPoint2(w)];
        // The side of the sprite's point, whole: cut to 32 bits the product's sign is noise for a sprite a
        // few tens of thousands of units from a long wall.
        const __int128 s = __int128(int64_t(w1.y) - w2.y) * (int64_t(spr->x) - w1.x) +
                           __int128(int64_t(spr->y) - w1.y) * (int64_t(w2.x) - w1.x);
        const bool applies =
            (scanY1[e] < depth && scanY2[e] < depth) || s < 0 || (s == 0 && w1.nextsector == spr->sectnum);
        if (!applies) continue;
        const int lo = std::max(lx, scanX1[e]), hi = std::min(rx, scanX2[e]);
        const uint8_t kind = spriteClipKind[r];
        if (kind == 0) {
            if (lo > hi) continue;
            if (scanX1[e] <= lx && rx <= scanX2[e]) return false;
            for (int c = lo; c <= hi; c++)
                clipBottom[c] = 0;
            continue;
        }
        const int64_t start = int64_t(spriteClipStart[r]) - scanX1[e];
        for (int c = lo; c <= hi; c++) {
            const int64_t at = start + c;
            if (at < 0 || at >= spriteClipRowCapacity) continue;
            const int16_t row = spriteClipRows[at];
            if (kind == 1)
                clipTop[c] = std::max(clipTop[c], row);
            else if (kind == 2)
                clipBottom[c] = std::min(clipBottom[c], row);
        }
    }
    return true;
}

void answerPick(const tsprite* spr, const Coverage& cover) {
    if (aimRequest <= 0 || !(yaxDrawLevel == 8 || aimRequest == 2)) return;
    const int x = aimPointX, y = aimPointY;
    if (x < cover.lx || x >= cover.rx) return;
    if (clipTop[x] <= y && y <= clipBottom[x]) {
        aimKind = 3;
        aimSector = spr->sectnum;
        aimIndex = spr->owner;
        aimRequest = 1;
    }
}

int32_t sectorVisibility(int32_t base, int sectnum) {
    const int v = sectors[sectnum].visibility;
    return v != 0 ? int32_t((int64_t((v + 16) & 255) * base) >> 4) : base;
}

// ---- the sloped column drawer ----

// Linear forms of the tilted rectangle along one screen column: u * w', v * w', w' and the inverse
// depth, each a + b * row.
struct SlopeForms {
    double n[3], u[3], v[3], inv[3]; // coefficients of (1, lateral ratio, vertical ratio)
};

void cross3(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

int32_t spritePlaneHeight(const sprite* spr, int32_t px, int32_t py) {
    const int k = spriteSlope(spr);
    if ((spr->cstat & 0x30) != 0x30 || k == 0) return spr->z;
    const int64_t t = ((int64_t(py) - spr->y) * sineTable[(spr->ang & 2047) ^ 1024] -
                       (int64_t(px) - spr->x) * sineTable[(spr->ang + 512) & 2047]) >>
                      4;
    return int32_t(uint32_t(spr->z) + uint32_t((int64_t(int32_t(t)) * k) >> 18));
}

void classicFloorSpriteRow(int x2, int y) {
    if (unsigned(y) >= unsigned(viewHeight) || !viewOrigin) return;
    const int x1 = std::max(planeRowStart[y], 0);
    x2 = std::min(x2, viewWidth - 1);
    if (x2 < x1) return;
    const int64_t index = int64_t(y) - viewHorizonRow + rowTableCentre;
    if (index < 0 || index >= 4 * int64_t(ydim)) return;
    const int64_t d = mulWrap(rowInverse[index], drawStartV) >> 20;
    const uint32_t u = uint32_t(int32_t(mulWrap(int64_t(planeStepU) + int64_t(planeBaseV) * x1, d) >> 14)) +
                       uint32_t(drawPanU);
    const uint32_t v = uint32_t(int32_t(mulWrap(int64_t(planeBaseU) + int64_t(planeStepV) * x1, d) >> 14)) +
                       uint32_t(drawPanV);
    loopArgA = int32_t(mulWrap(planeBaseV, d) >> 14);
    loopArgB = int32_t(mulWrap(planeStepV, d) >> 14);
    const int32_t light = int32_t(mulWrap(std::llabs(d), drawVisibility) >> 28) >> 8;
    const uint8_t* row = shadeRowOf(light + drawShade);
    if (!row || !planePixels) return;
    loopArgC = int64_t(reinterpret_cast<intptr_t>(row));
    loopShade = row;
    uint8_t* dest = viewOrigin + frameRowOffsets[y] + x1;
    const int32_t count16 = (x2 - x1) << 16;
    if (floorTexPow2) {
        if (drawOrientation & 0x2)
            classicTransSpan(planePixels, u, count16, v, dest);
        else
            classicMaskedSpan(planePixels, u, count16, v, dest);
    } else {
        if (drawOrientation & 0x2)
            classicTransSpanNpot(planePixels, u, count16, v, dest);
        else
            classicMaskedSpanNpot(planePixels, u, count16, v, dest);
    }
}

void classicFloorSpriteScan(int x1, int x2) {
    // Columns outside the per-column arrays are never read.
    x1 = std::max(x1, 0);
    x2 = std::min(x2, xdim - 1);
    if (x1 <= x2) {
        // Rows outside the view never reach planeRowStart: the bounds are taken inside 0 .. viewHeight.
        auto top = [](int x) { return std::clamp<int>(clipTop[x], 0, viewHeight); };
        auto bottom = [](int x) { return std::clamp<int>(clipBottom[x], 0, viewHeight); };
        int y1 = top(x1), y2 = y1; // pending rows: y1 + 1 .. y2 - 1
        int x = x1;
        for (;; x++) {
            const int t = top(x), b = bottom(x);
            if (t < b) {
                if (y2 < t) {
                    while (y1 < y2 - 1)
                        classicFloorSpriteRow(x - 1, ++y1);
                    y1 = t - 1;
                } else {
                    while (y1 < t - 1)
                        classicFloorSpriteRow(x - 1, ++y1);
                    for (; y1 >= t; y1--)
                        planeRowStart[y1] = x;
                }
                while (y2 > b)
                    classicFloorSpriteRow(x - 1, --y2);
                for (; y2 < b; y2++)
                    planeRowStart[y2] = x;
            } else {
                while (y1 < y2 - 1)
                    classicFloorSpriteRow(x - 1, ++y1);
                if (x == x2) break;
                y1 = y2 = top(x + 1);
            }
            if (x == x2) break;
        }
        while (y1 < y2 - 1)
            classicFloorSpriteRow(x2, ++y1);
    }
    timer_update();
}

namespace {

// Draws columns lx .. rx - 1 of a sloped floor sprite. P: the origin corner; eu, ev: its two texture
// edges, all as (depth, lateral, z) in projection units.
void drawSlopedColumns(const tsprite* spr, const Coverage& cover, const double* P, const double* eu,
                       const double* ev, int xbits, int ybits, int tw, int th);

} // namespace

void classicDrawFloorSprite(const tsprite* spr, int32_t depth, int32_t xoffset, int32_t yoffset) {
    if (!spr || !sectorInMap(spr->sectnum) || spr->owner < 0) return;
    const int picnum = uint16_t(spr->picnum);
    if (!classicValidTile(picnum)) return;
    const int w = tileSize[picnum].x, h = tileSize[picnum].y;
    if (w <= 0 || h <= 0 || spr->xrepeat == 0 || spr->yrepeat == 0) return;
    const uint32_t cstat = spr->cstat;
    if (!(cstat & 0x20)) return;
    const int32_t k = (cstat & 0x30) == 0x30 ? spriteSlope(spr) : 0;
    int32_t xo = 0, yo = 0;
    if ((cstat & 0x30) == 0x20 || k != 0) {
        xo = (cstat & 0x4) ? -xoffset : xoffset;
        yo = (cstat & 0x8) ? -yoffset : yoffset;
    }

    // One-sided: only the side the flip bit names is seen.
    if (cstat & 0x40) {
        const int32_t p = spritePlaneHeight(spr, viewPosX, viewPosY);
        if (!(cstat & 0x8) ? viewPosZ > p : viewPosZ <= p) return;
    }

    // Corners in view space (16 units per map unit).
    const int64_t dx = int64_t(spr->x) - viewPosX, dy = int64_t(spr->y) - viewPosY;
    const int64_t dc = (dx * viewCos + dy * viewSin) >> 10;
    const int64_t lc = (dy * viewCos - dx * viewSin) >> 10;
    const int a = spr->ang;
    const int64_t cosD = (int64_t(sine(a + 512)) * viewCos + int64_t(sine(a)) * viewSin) >> 14;
    const int64_t sinD = (int64_t(sine(a)) * viewCos - int64_t(sine(a + 512)) * viewSin) >> 14;
    const int64_t q = k == 0 ? 4096 : std::max<int32_t>(engineSqrt(uint32_t(k * k + (1 << 24))), 1);
    const int64_t X0 = ((int64_t(w >> 1) + xo) * spr->xrepeat) << 8;
    const int64_t Y0 = (((int64_t(h >> 1) + yo) * spr->yrepeat) << 20) / q;
    const int64_t WX = (int64_t(spr->xrepeat) * w) << 8;
    const int64_t WY = ((int64_t(spr->yrepeat) * h) << 20) / q;
    int64_t D[4], L[4], Z[4];
    D[0] = ((sinD * X0 + cosD * Y0) >> 20) + dc;
    L[0] = ((Y0 * sinD - X0 * cosD) >> 20) + lc;
    D[1] = D[0] - ((sinD * WX) >> 20);
    L[1] = L[0] + ((cosD * WX) >> 20);
    D[2] = D[1] - ((WY * cosD) >> 20);
    L[2] = L[1] - ((WY * sinD) >> 20);
    D[3] = D[0] - ((WY * cosD) >> 20);
    L[3] = L[0] - ((WY * sinD) >> 20);

    const int i0 = (cstat & 0x4) ? 1 : 0;
    const int iu = i0 ^ 1, iv = (cstat & 0x4) ? 2 : 3;
    const int64_t relZ = int64_t(spr->z) - viewPosZ;
    bool swapCorners;
    if (k == 0) {
        const int64_t z = (int64_t(viewAspect) * relZ) / 81920;
        if (z == 0) return;
        for (int j = 0; j < 4; j++)
            Z[j] = z;
        // Texture gradients along the two edges; an edge-on edge draws nothing.
        int32_t grad[2][2];
        const int ends[2] = {iu, iv};
        for (int e = 0; e < 2; e++) {
            const int64_t dD = D[ends[e]] - D[i0], dL = L[ends[e]] - L[i0];
            const int32_t n = int32_t((dD * dD + dL * dL) >> 8);
            if ((std::llabs(dD) >> 13) >= n || uint64_t(std::llabs(dL) >> 13) >= uint64_t(uint32_t(n)) ||
                n == 0)
                return;
            grad[e][0] = int32_t((dD << 18) / n);
            grad[e][1] = int32_t((dL << 18) / n);
        }
        planeStepU = grad[0][0];
        planeBaseV = grad[0][1];
        planeBaseU = grad[1][0];
        planeStepV = grad[1][1];
        drawPanU = int32_t(L[i0]);
        drawPanV = int32_t(D[i0]);
        drawStartV = Z[i0];
        swapCorners = z < 0;
    } else {
        for (int j = 0; j < 4; j++) {
            const int64_t zj = ((((((L[j] - lc) * -sinD + (D[j] - dc) * -cosD) >> 8) * k) >> 18)) + relZ;
            Z[j] = (zj * viewAspect) / 81920;
        }
        swapCorners = spritePlaneHeight(spr, viewPosX, viewPosY) < viewPosZ;
    }
    for (int j = 0; j < 4; j++)
        D[j] = (D[j] * viewRange) >> 16;

    // The tilted plane's corners as doubles, before the winding swap, for the column drawer.
    double P[3] = {double(D[i0]), double(L[i0]), double(Z[i0])};
    double eu[3] = {double(D[iu] - D[i0]), double(L[iu] - L[i0]), double(Z[iu] - Z[i0])};
    double ev[3] = {double(D[iv] - D[i0]), double(L[iv] - L[i0]), double(Z[iv] - Z[i0])};

    if (swapCorners) {
        std::swap(D[1], D[3]);
        std::swap(L[1], L[3]);
        std::swap(Z[1], Z[3]);
    }

    ViewVertex poly[MAX_POLY_VERTICES];
    for (int j = 0; j < 4; j++)
        poly[j] = {L[j], Z[j], D[j]};
    const int count = clipToFrustum(poly, 4);
    if (count < 3) return;
    Coverage cover{};
    if (!rasterise(poly, count, &cover)) return;
    if (!clipByDrawnWalls(spr, depth, cover)) return;
    answerPick(spr, cover);

    drawOrientation = cstat;
    drawPicnum = int16_t(picnum);
    if (tileLock[picnum] < 200) tileLock[picnum] = 199;
    tileDrawnBits[picnum >> 3] |= uint8_t(1 << (picnum & 7));
    int32_t shifts = 0;
    planePixels = classicGetTilePixels(picnum, &shifts);
    if (!planePixels) return;
    const int xshift = shifts & 0xFFFF, yshift = (shifts >> 16) & 0xFFFF;
    const int xbits = (tileSizeBits[picnum] & 15) + xshift, ybits = (tileSizeBits[picnum] >> 4) + yshift;
    const int tw = int16_t(w << xshift), th = int16_t(h << yshift);

    drawVisibility =
        sectorVisibility(int32_t((int64_t(viewPlaneVisibility) * viewRange) >> 16), spr->sectnum);
    if (k != 0) {
        drawSlopedColumns(spr, cover, P, eu, ev, xbits, ybits, tw, th);
        return;
    }

    loopTexY = ybits;
    loopTexXBits = xbits;
    floorTexWidth = tw;
    floorTexHeight = th;
    floorTexPow2 = (int64_t(1) << xbits) == floorTexWidth && (int64_t(1) << ybits) == floorTexHeight;
    const int64_t gUx = planeStepU, gUy = planeBaseV, gVx = planeBaseU, gVy = planeStepV;
    const int64_t L0 = drawPanU, D0 = drawPanV, Z0 = drawStartV;
    drawPanV = int32_t(mulWrap(L0 * gVy + D0 * gVx, -64));
    drawPanU = int32_t(mulWrap(gUy * L0 + gUx * D0, -64));
    planeBaseV = int32_t((gUy * viewRange) >> 16);
    planeStepV = int32_t((gVy * viewRange) >> 16);
    drawStartV = mulWrap(int64_t(viewRangeRecip), Z0) >> 4;
    planeStepU = int32_t((gUx - planeBaseV) * halfViewWidth);
    planeBaseU = int32_t((gVx - planeStepV) * halfViewWidth);
    classicFloorSpriteScan(cover.lx, cover.rx - 1);
    floorTexPow2 = 1;
}

namespace {

void drawSlopedColumns(const tsprite* spr, const Coverage& cover, const double* P, const double* eu,
                       const double* ev, int xbits, int ybits, int tw, int th) {
    // A view ray through pixel (c, y) is r = (1, (c - hw) / hw, (y - H) / hw) in (depth, lateral, z);
    // the point P + u eu + v ev on it has u = r.(P x ev) / r.(ev x eu) and v = r.(eu x P) / r.(ev x eu),
    // and inverse depth r.(eu x ev) / P.(eu x ev): all linear in the row along a column.
    double den[3], numU[3], numV[3], normal[3];
    cross3(ev, eu, den);
    cross3(P, ev, numU);
    cross3(eu, P, numV);
    cross3(eu, ev, normal);
    const double pn = P[0] * normal[0] + P[1] * normal[1] + P[2] * normal[2];
    if (std::fabs(pn) < 1e-9 || std::fabs(normal[2]) < 1e-9) return;
    const double hw = viewWidth / 2.0, horizon = viewHorizonRow;

    // Shade depths: a value q proportional to the inverse depth that changes by rowStep per screen row;
    // drawVisibility is scaled so that a pixel gets the shade a flat sprite at its depth would. The
    // normal's direction follows the corners' winding, so q is taken over pn itself, not its size: the
    // inverse depth of a point seen is (normal . ray) / pn, positive whichever way the normal points.
    const int32_t rowStep =
        std::max<int32_t>(1, int32_t(std::lround(double(viewXScaleInv) * 512.0 / 65536.0)));
    const double sign = (pn / normal[2]) < 0 ? -1.0 : 1.0;
    const double kappa = std::fabs(rowStep * hw * pn / normal[2]);
    auto exactQ = [&](double c, double y) {
        const double a = (c - hw) / hw, b = (y - horizon) / hw;
        return kappa * (normal[0] + normal[1] * a + normal[2] * b) / pn;
    };
    const double visibility = 4.0 * kappa * drawVisibility / (double(viewRange) * hw);
    drawVisibility = int32_t(std::clamp(visibility, 0.0, 2147483647.0));

    // The entry of row y in column c is (b >> 15) + y; b moves by the rows the inverse depth moves.
    const int64_t bStep = std::llround(normal[1] / normal[2] * 32768.0);
    int64_t b = bStep < 1 ? (int64_t(16380) - viewHeight) * 32768 : int64_t(4) * 32768;
    const int lx = cover.lx, rx = cover.rx;
    if ((b >> 15) + clipTop[lx] >= 0x3FFF) {
        LOG_F(LOG_ERROR, "%s:%d: slopalookup[%d] overflow drawing sprite %d!", __func__, __LINE__,
              int((b >> 15) + clipTop[lx]), int(spr->owner));
        return;
    }
    classicSetupSlopeTexture(ybits * 256 + xbits, planePixels, -frameBytesPerLine);
    const bool pow2 = xbits <= 16 && ybits <= 16 && (1 << xbits) == tw && (1 << ybits) == th;
    const bool translucent = (drawOrientation & 0x2) && loopBlendTable;
    const bool reversed = (drawOrientation & 0x200) != 0;
    const uint8_t* pixels = planePixels;

    int64_t filledLo = 0, filledHi = -1; // entries filled for this sprite
    double anchorQ = 0;
    int64_t anchorIndex = 0;
    auto fill = [&](int64_t i) {
        const double q = anchorQ + double(i - anchorIndex) * sign * rowStep;
        const int32_t r = classicInverse(int32_t(std::clamp(q, 1.0, 2147483647.0)));
        const int32_t light = int32_t((int64_t(r) * drawVisibility) >> 24) >> 8;
        slopalookup[i] = shadeRowOf(light + drawShade);
    };

    for (int c = lx; c < rx; c++, b += bStep) {
        const int top = clipTop[c], bottom = clipBottom[c];
        if (top < bottom) {
            const int64_t base = b >> 15;
            const int64_t i1 = base + top, i2 = base + bottom - 1;
            if (i1 < 0 || i1 > 0x3FFF || i2 < 0 || i2 > 0x3FFF) {
                LOG_F(LOG_ERROR, "%s:%d: slopalookup[%d] overflow drawing spritenum %d!", __func__, __LINE__,
                      int(i1 < 0 || i1 > 0x3FFF ? i1 : i2), int(spr->owner));
                continue;
            }
            if (filledLo > filledHi) {
                anchorIndex = i1;
                anchorQ = exactQ(c + 0.5, top + 0.5);
                filledLo = i1;
                filledHi = i1 - 1;
            }
            while (filledLo > i1)
                fill(--filledLo);
            while (filledHi < i2)
                fill(++filledHi);

            // Texture position, exact at the ends of every run of 16 rows, linear within.
            const double ac = (c + 0.5 - hw) / hw;
            auto exactUV = [&](int y, int64_t* u, int64_t* v) {
                const double by = (y + 0.5 - horizon) / hw;
                const double n = den[0] + den[1] * ac + den[2] * by;
                if (n == 0) {
                    *u = *v = 0;
                    return;
                }
                *u = int64_t(std::floor((numU[0] + numU[1] * ac + numU[2] * by) / n * 65536.0));
                *v = int64_t(std::floor((numV[0] + numV[1] * ac + numV[2] * by) / n * 65536.0));
            };
            int y = bottom - 1;
            int64_t u0, v0;
            exactUV(y, &u0, &v0);
            uint8_t* dest = viewOrigin + frameRowOffsets[y] + c;
            while (y >= top) {
                const int len = std::min(16, y - top + 1);
                int64_t u1, v1;
                exactUV(y - len, &u1, &v1);
                const int32_t du =
                    len == 16 ? int32_t((u1 - u0) >> 4) : divideS32Table(int32_t(u1 - u0), len);
                const int32_t dv =
                    len == 16 ? int32_t((v1 - v0) >> 4) : divideS32Table(int32_t(v1 - v0), len);
                int64_t u = u0, v = v0;
                for (int k = 0; k < len; k++, y--, u += du, v += dv, dest -= frameBytesPerLine) {
                    const uint32_t uf = uint32_t(u) & 0xFFFF, vf = uint32_t(v) & 0xFFFF;
                    const uint32_t texel =
                        pow2 ? ((uf >> (16 - xbits)) << ybits) + (vf >> (16 - ybits))
                             : ((uf * uint32_t(tw)) >> 16) * uint32_t(th) + ((vf * uint32_t(th)) >> 16);
                    const uint8_t t = pixels[texel];
                    if (t == 255) continue;
                    const uint8_t* row = slopalookup[base + y];
                    if (!row) continue;
                    const uint8_t colour = row[t];
                    if (translucent)
                        *dest = reversed ? loopBlendTable[(colour << 8) | *dest]
                                         : loopBlendTable[(*dest << 8) | colour];
                    else
                        *dest = colour;
                }
                u0 = u1;
                v0 = v1;
            }
        }
        if (c % 16 == 0) timer_update();
    }
}

} // namespace
