/*
 * Sets up and draws textured wall columns and flat textured planes, passing results from step to
 * step in shared draw, loop and plane globals. For a wall, classicSetupWallTile has to run first,
 * because classicSetupWallTexY and classicPrepareWallColumns read the tile and replacement image
 * it chose; classicWallScan then draws from their results. For a plane, classicSetupFlatPlane
 * reduces the texture mapping to a base and a step per column, and classicDrawMaskedPlaneRow
 * scales these by each row's distance. Both paths use the same globals, so setting up one
 * overwrites the state of the other.
 */
#include "engine/view3d/classic_walls.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/video/engine.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/core/divide.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

#include <cstdlib>

namespace {

// A replacement image counts as 2^xshift times as wide as its tile: a 64-texel tile with shift 1
// is addressed as 128 texels. Without an image the tile's own size holds.
int replacementXShift() {
    return drawReplacementImage ? drawReplacementImage->xshift : 0;
}
int replacementYShift() {
    return drawReplacementImage ? drawReplacementImage->yshift : 0;
}

// A negative shift goes right and keeps the sign. Left shifts go through unsigned so that overflow
// wraps.
int32_t shiftBy(int32_t value, int shift) {
    return shift >= 0 ? int32_t(uint32_t(value) << shift) : value >> -shift;
}

// Needs shadeCount above 0, or the result would be -1; classicWallScan and classicSetupFlatPlane
// test that beforehand.
int clampShade(int32_t shade) {
    return shade < 0 ? 0 : shade >= shadeCount ? shadeCount - 1 : shade;
}

// Raises the tile's lock to 199 but never lowers a higher one. The bit array holds eight tiles a
// byte: tile 10 is bit 2 of byte 1.
void markTileDrawn(int tile) {
    if (tileLock[tile] < 199) tileLock[tile] = 199;
    tileDrawnBits[tile >> 3] |= uint8_t(1 << (tile & 7));
}

// The parameter t (0 at the wall's start, 2^18 at its end) of the wall seen through column x, or
// `previous` when the column's ray runs parallel to the wall.
int64_t wallParameter(int z, int x, int64_t previous) {
    const int64_t c = x - halfViewWidth;
    const int64_t y1 = scanViewY1[z], x1 = scanViewX1[z];
    const int64_t num = (((-(y1 >> 2)) * c) >> 2) + ((int64_t(viewWidth) * x1) >> 5);
    // The numerator has lost 4 bits and the denominator 10, so their ratio is 64 times too large;
    // the factor 4096 below brings it to the 2^18 scale of t.
    const int64_t den =
        ((c * ((int64_t(scanViewY2[z]) - y1) >> 8)) >> 2) + (((x1 - scanViewX2[z]) * viewWidth) >> 11);
    if (den == 0) return previous;
    return divideS64Table(num * 4096, den);
}

} // namespace

// The order matters: animation picks the tile, the rotated copy may replace it, and only then is
// the image loaded, since the panning shift depends on that image. A palette without a table falls
// back to 0.
void classicSetupWallTile(int wallnum, int picnum) {
    const wall& wal = walls[wallnum];
    drawOrientation = wal.cstat;
    int pic = classicAnimatedTile(picnum);
    if ((wal.cstat & 0x1000) && classicValidTile(tileRotatedCopy[pic].copy)) pic = tileRotatedCopy[pic].copy;
    drawPicnum = int16_t(pic);
    drawReplacementImage = classicLoadHightileTile(pic);
    if (!drawReplacementImage && !tilePixels[pic]) tiles_loadTile(pic);
    drawPanU = int32_t(uint32_t(wal.xpanning) << replacementXShift());
    drawPanV = wal.ypanning;
    drawShade = wal.shade;
    drawPal = palookup[wal.pal] ? wal.pal : 0;
}

void classicSetupWallTexY(int wallnum, int sectorVisibility, int32_t zA, int32_t zB) {
    const wall& wal = walls[wallnum];
    const int hs = replacementYShift();
    const int64_t h = int64_t(tileSize[drawPicnum].y) << hs;
    if (h <= 0) {
        // Marks the wall as having no texture rows; classicWallScan draws nothing for a negative
        // shift.
        drawColumnShift = -1;
        return;
    }
    int yb = (tileSizeBits[drawPicnum] >> 4) + hs;
    // The byte works as a factor of (value + 16) / 16 that wraps at 256: 16 doubles the
    // visibility, 239 gives almost 16 times, and 240 gives 0.
    drawVisibility = sectorVisibility != 0
                         ? int32_t((int64_t(viewGlobalVisibility) * ((sectorVisibility + 16) & 255)) >> 4)
                         : viewGlobalVisibility;
    bool shiftPath;
    if (mapLoadedVersion > 9 || (tileAnim[drawPicnum].extraFlags & 2)) {
        shiftPath = h <= 512 && h == (int64_t(1) << yb);
    } else {
        // For these maps a height that is no power of two takes the next size up: 100 rows stored
        // with 6 size bits get 7 and so repeat every 128 rows.
        if (h != (int64_t(1) << yb)) yb++;
        shiftPath = h <= 512;
    }
    if (shiftPath) {
        // The texture row sits in the top yb bits of a 32-bit position, which therefore wraps by
        // itself. For 64 rows without a replacement image the shift is 26 and the step yrepeat <<
        // 7, the same as the division below gives (8192 / 64 = 128).
        drawColumnShift = int16_t(32 - yb);
        drawStepV = shiftBy(wal.yrepeat, hs + 13 - yb);
    } else {
        loopTexHeight = uint32_t(h);
        drawStepV = int32_t(divideS64Table((int64_t(wal.yrepeat) << hs) << 13, h));
        drawColumnShift = 0;
    }
    const int32_t z = (drawOrientation & 4) ? zB : zA;
    // Panning fills the top byte, so 256 panning steps are one whole tile height.
    drawStartV = (int64_t(viewPosZ) - z) * drawStepV * 256 + (int64_t(drawPanV) << 24);
    // Step and start are negated together, which flips the texture with its panning included.
    if (drawOrientation & 0x100) {
        drawStepV = -drawStepV;
        drawStartV = -drawStartV;
    }
}

// Fills colTexU and colScale for columns x1 to x2 inclusive. Only every fourth column is divided
// exactly; the three between are interpolated, and one to three leftover columns finish with a
// step of two, then one. For columns 0 to 7 the exact ones are 0, 4, 6 and 7.
void classicPrepareWallColumns(int z, int wallnum) {
    const wall& wal = walls[wallnum];
    const int64_t R = int64_t(wal.xrepeat * 8) << replacementXShift();
    const int x1 = scanX1[z], x2 = scanX2[z];
    const int64_t dy = int64_t(scanViewY2[z]) - scanViewY1[z];
    const int64_t scaleStep = (dy * viewXScaleInv) >> 16;
    const int64_t scaleBase = (int64_t(scanViewY1[z]) * viewXScaleInv) >> 19;
    int64_t t = 0;
    auto exact = [&](int x, int64_t& product, int64_t& scale) {
        // t keeps the last exact value, which wallParameter returns again for a column whose ray
        // is parallel to the wall.
        t = wallParameter(z, x, t);
        product = t * R;
        colTexU[x] = int32_t(product >> 18);
        // Linear in t: at 0 it is the scale of the wall's start, and at 2^18 the shift by 21
        // leaves the same >> 19 as the base, giving the scale of its end.
        scale = ((t * scaleStep) >> 21) + scaleBase;
        colScale[x] = int32_t(scale);
    };
    int64_t P, S;
    exact(x1, P, S);
    int x = x1;
    while (x + 4 <= x2) {
        int64_t Q, S4;
        exact(x + 4, Q, S4);
        const int64_t M = (P + Q) >> 1;
        // P, M and Q keep their 18 fraction bits; the extra bit of shift halves each sum.
        colTexU[x + 1] = int32_t((P + M) >> 19);
        colTexU[x + 2] = int32_t((P + Q) >> 19);
        colTexU[x + 3] = int32_t((M + Q) >> 19);
        const int64_t S2 = (S + S4) >> 1;
        colScale[x + 2] = int32_t(S2);
        colScale[x + 1] = int32_t((S + S2) >> 1);
        colScale[x + 3] = int32_t((S2 + S4) >> 1);
        x += 4;
        P = Q;
        S = S4;
    }
    if (x + 2 <= x2) {
        int64_t Q, S2;
        exact(x + 2, Q, S2);
        colTexU[x + 1] = int32_t((P + Q) >> 19);
        colScale[x + 1] = int32_t((S + S2) >> 1);
        x += 2;
        P = Q;
        S = S2;
    }
    if (x < x2) {
        int64_t Q, S1;
        exact(x + 1, Q, S1);
    }
    // At t = 2^18 the product gives R itself, one past the last texel. The ends are clamped before
    // mirroring, or 64 with R = 64 would mirror to -1 instead of 0.
    if (colTexU[x1] < 0) colTexU[x1] = 0;
    if (R != 0 && colTexU[x2] >= R) colTexU[x2] = int32_t(R - 1);
    if (wal.cstat & 8)
        for (int c = x1; c <= x2; c++)
            colTexU[c] = int32_t(R - 1 - colTexU[c]);
}

// Top rows are inclusive and bottom rows exclusive, each cut to the column's open range.
// loopTexHeight must still hold what classicSetupWallTexY stored when the height is not handled by
// shifting.
void classicWallScan(int x1, int x2, const int16_t* topRows, const int16_t* bottomRows, const int32_t* scale,
                     const int32_t* texU) {
    if (yaxNoDraw) return;
    if (!classicValidTile(drawPicnum)) return;
    markTileDrawn(drawPicnum);
    if (drawColumnShift < 0) return;
    const int tw = tileSize[drawPicnum].x, th = tileSize[drawPicnum].y;
    if (tw <= 0 || th <= 0) return;
    if (topRows[x1] > viewHeight && topRows[x2] > viewHeight) return;
    if (bottomRows[x1] < 0 && bottomRows[x2] < 0) return;
    if (x2 > viewWidth - 1) x2 = viewWidth - 1;
    const uint8_t* shadeTable = palookup[drawPal];
    if (!shadeTable || shadeCount <= 0) return;
    const uint8_t* pixels = drawReplacementImage ? drawReplacementImage->pixels : tilePixels[drawPicnum];
    if (!pixels) return;

    const uint32_t w = uint32_t(tw) << replacementXShift(), h = uint32_t(th) << replacementYShift();
    const int xbits = tileSizeBits[drawPicnum] & 15, ybits = tileSizeBits[drawPicnum] >> 4;
    const bool xPow2 = (1u << xbits) == w, yPow2 = (1u << ybits) == h;
    loopTexY = drawColumnShift;
    loopPitch = frameBytesPerLine;
    const uint32_t startV = uint32_t(drawStartV);

    int x = x1;
    while (x <= x2 && viewOpenTop[x] > viewOpenBottom[x])
        x++;
    for (; x <= x2; x++) {
        const int top = topRows[x] > viewOpenTop[x] ? topRows[x] : viewOpenTop[x];
        const int bottom = bottomRows[x] < viewOpenBottom[x] ? bottomRows[x] : viewOpenBottom[x];
        if (top >= bottom) continue;
        const uint32_t u = uint32_t(drawPanU + texU[x]);
        const uint32_t index = xPow2 ? (u & (w - 1)) : (u % w);
        // Texels are stored column by column, so a column starts at its index times the height.
        const uint64_t offset = yPow2 ? uint64_t(index) << ybits : uint64_t(index) * h;
        const int32_t light = int32_t((int64_t(drawVisibility) * scale[x]) >> 16) >> 8;
        const uint8_t* shadeRow = shadeTable + 256 * clampShade(light + drawShade);
        const int32_t step = int32_t(uint32_t(drawStepV) * uint32_t(scale[x]));
        // The position is counted from the horizon row, where drawStartV applies: with the horizon
        // at 100, top 90 starts 9 steps before it. The products wrap in 32 bits like the texture
        // position.
        const uint32_t pos = uint32_t(top - viewHorizonRow + 1) * uint32_t(step) + startV;
        // The count passed is one less than the rows, so a single row passes 0; the test above
        // keeps it from going negative.
        classicColumn(step, shadeRow, bottom - top - 1, pos, pixels + offset,
                      viewOrigin + frameRowOffsets[top] + x);
    }
    timer_update();
}

// Returns 0 when the plane is ready for drawing and 1 when there is nothing to draw. relZ has to
// be 0 or negative. Some globals are already changed when it returns 1.
int classicSetupFlatPlane(int sectnum, int pal, int32_t relZ, int picnum, int shade, int stat, int xpanning,
                          int ypanning, int firstColumn) {
    loopSpanShadeBase = palookup[pal] ? palookup[pal] : palookup[drawPal];
    drawStartV = relZ;
    if (relZ > 0) return 1;
    const int pic = classicAnimatedTile(picnum);
    drawPicnum = int16_t(pic);
    markTileDrawn(pic);
    if (tileSize[pic].x <= 0 || tileSize[pic].y <= 0) return 1;
    drawReplacementImage = classicLoadHightileTile(pic);
    if (drawReplacementImage) {
        planePixels = drawReplacementImage->pixels;
    } else {
        if (!tilePixels[pic]) tiles_loadTile(pic);
        planePixels = tilePixels[pic];
    }
    if (!planePixels || !loopSpanShadeBase || shadeCount <= 0) return 1;
    const int xs = replacementXShift(), ys = replacementYShift();
    // A side one texel long has one size bit, which would address two texels: the span loops would read
    // past the tile's pixels, so such a tile is not drawn as a plane (as with sloped planes).
    if ((tileSize[pic].x << xs) < 2 || (tileSize[pic].y << ys) < 2) return 1;

    drawShade = shade;
    const int visibility = sectors[sectnum].visibility;
    drawVisibility = visibility != 0 ? int32_t((int64_t(planeVisibility) * ((visibility + 16) & 255)) >> 4)
                                     : planeVisibility;
    drawOrientation = uint32_t(stat);

    // Plane coordinates wrap in 32 bits by design: only their low bits address the tile.
    int32_t a, b, ra, rb;
    uint32_t p, q;
    if (!(stat & 0x40)) {
        a = viewSin;
        b = viewCos;
        p = uint32_t(viewPosX) * 16384u;
        q = uint32_t(-int64_t(viewPosY)) * 16384u;
        ra = a;
        rb = b;
    } else {
        // Aligns the texture to the sector's first wall: i and j are its direction scaled to
        // 16384. A wall of length 512 along x gives d = 2048, i = 16384 and j = 0. A zero length
        // skips the division.
        const int first = sectors[sectnum].wallptr;
        int32_t x0 = 0, y0 = 0, dx = 0, dy = 0;
        if (wallInMap(first) && wallPoint2(first) >= 0) {
            x0 = walls[first].x;
            y0 = walls[first].y;
            dx = walls[wallPoint2(first)].x - x0;
            dy = walls[wallPoint2(first)].y - y0;
        }
        const int32_t length = classicWallLength(dx, dy);
        const int32_t d = length != 0 ? divideS32Table(1 << 20, length) : 1024;
        const int32_t i = int32_t((int64_t(dx) * d) >> 6), j = int32_t((int64_t(dy) * d) >> 6);
        a = int32_t((int64_t(i) * viewSin - int64_t(j) * viewCos) >> 14);
        b = -int32_t((int64_t(i) * viewCos + int64_t(j) * viewSin) >> 14);
        const uint32_t px = uint32_t(viewPosX - x0), py = uint32_t(viewPosY - y0);
        p = py * uint32_t(j) + px * uint32_t(i);
        q = py * uint32_t(i) - px * uint32_t(j);
        ra = -a;
        rb = -b;
    }
    ra = int32_t((int64_t(ra) * viewRangeRecip) >> 16);
    rb = int32_t((int64_t(rb) * viewRangeRecip) >> 16);

    uint32_t uOrigin, vOrigin;
    int32_t uA, uB, vA, vB;
    if (!(stat & 4)) {
        uOrigin = p;
        uA = rb;
        uB = a;
        vOrigin = q;
        vA = ra;
        vB = b;
    } else {
        // Swapping the axes also negates the A terms, because uA is subtracted and vA added in the
        // plane bases below.
        uOrigin = q;
        uA = -ra;
        uB = b;
        vOrigin = p;
        vA = -rb;
        vB = a;
    }
    // Mirroring comes after the swap, so it acts on the tile's final axes; origin and both terms
    // must change sign together.
    if (stat & 0x10) {
        uOrigin = 0u - uOrigin;
        uA = -uA;
        uB = -uB;
    }
    if (stat & 0x20) {
        vOrigin = 0u - vOrigin;
        vA = -vA;
        vB = -vB;
    }
    // A 64-texel tile gets a shift of 2, which makes a texel 16 map units wide; with flag 8 the
    // shift is 3 and a texel covers 8.
    const int base = (stat & 8) ? 9 : 8;
    const int sx = base - (tileSizeBits[pic] & 15), sy = base - (tileSizeBits[pic] >> 4);
    uA = shiftBy(uA, sx);
    uB = shiftBy(uB, sx);
    vA = shiftBy(vA, sy);
    vB = shiftBy(vB, sy);
    drawPanU = int32_t((uint32_t(xpanning) << 24) + uint32_t(shiftBy(int32_t(uOrigin), sx + 6)));
    drawPanV = int32_t((uint32_t(ypanning) << 24) + uint32_t(shiftBy(int32_t(vOrigin), sy + 6)));

    loopTexXBits = (tileSizeBits[pic] & 15) + xs;
    loopTexY = (tileSizeBits[pic] >> 4) + ys;
    loopTexture = planePixels;

    // The bases stand for the column before firstColumn, with the B terms counted from the view's
    // centre.
    const int64_t n = firstColumn - 1, hw = halfViewWidth;
    planeStepU = int32_t((int64_t(uB) * relZ) >> 16);
    planeStepV = int32_t((int64_t(vB) * relZ) >> 16);
    planeBaseU = int32_t(((int64_t(uB) * n - (int64_t(uA) + uB) * hw) * relZ) >> 16);
    planeBaseV = int32_t(((int64_t(vB) * n + (int64_t(vA) - vB) * hw) * relZ) >> 16);
    // The height is folded in here, so each row only multiplies by its distance.
    drawVisibility = int32_t(std::llabs((int64_t(drawVisibility) * relZ) >> 10));
    return 0;
}

// Draws row y from planeRowStart[y] to x2, after classicSetupFlatPlane has returned 0. The bases
// have to stand for column x2, since the start is found by stepping back x2 - x1 columns.
void classicDrawMaskedPlaneRow(int x2, int y) {
    const int x1 = planeRowStart[y];
    if (x2 < x1) return;
    // The table is centred on the horizon; the clamp keeps rows far from it inside its 4 * ydim
    // entries.
    int index = y - viewHorizonRow + rowTableCentre;
    index = index < 0 ? 0 : index > 4 * ydim - 1 ? 4 * ydim - 1 : index;
    const int64_t d = rowDistance[index];
    const int32_t stepU = int32_t((planeStepU * d) >> 6), stepV = int32_t((planeStepV * d) >> 6);
    loopArgA = stepU;
    loopArgB = stepV;
    const int32_t light = int32_t((int64_t(drawVisibility) * d) >> 22) >> 8;
    const uint8_t* shadeRow = loopSpanShadeBase + 256 * clampShade(light + drawShade);
    loopArgC = reinterpret_cast<intptr_t>(shadeRow);
    loopShade = shadeRow;
    const uint32_t u =
        uint32_t(drawPanU) - uint32_t(stepU) * uint32_t(x2 - x1) + uint32_t((planeBaseU * d) >> 6);
    const uint32_t v =
        uint32_t(drawPanV) - uint32_t(stepV) * uint32_t(x2 - x1) + uint32_t((planeBaseV * d) >> 6);
    loopTexture = planePixels;
    uint8_t* dest = viewOrigin + frameRowOffsets[y] + x1;
    if (drawOrientation & 0x100)
        classicTransSpan(planePixels, u, (x2 - x1) << 16, v, dest);
    else
        classicMaskedSpan(planePixels, u, (x2 - x1) << 16, v, dest);
}
