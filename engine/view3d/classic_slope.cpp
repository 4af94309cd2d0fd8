// The sloped-plane drawers. Both walk the plane's columns left to right; each column is drawn from its
// lowest row upward. The depth of a pixel is linear in its row and column, so the shade of each screen
// row is worked out once into slopalookup and the column's texture coordinates are numerators divided
// by that depth: every 16 rows (floating point, interpolated in between) or per pixel through the
// reciprocal table (fixed point).
#include "engine/view3d/classic_slope.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_plane.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

#include <cmath>
#include <cstdlib>

// Draws a tilted floor or ceiling between two screen columns. grouscan checks the sector, the
// camera side and the tile, gathers what the plane needs into one SlopePlane and hands it to the
// floating-point or the fixed-point drawer. Much also travels through globals: drawShade and
// drawPal must be set before classicSetupSlopeTexture, and drawVisibility before the first
// ShadeRows::extend, because the shade lookup reads them. Both drawers fill slopalookup on demand
// as they move across the columns, so neighbouring columns reuse each other's shade entries.
ClassicSlopeState classicSlope;

namespace {
// Assigns a value-initialised struct, so a field added to ClassicSlopeState is reset without a
// change here.
void classicSlopeReset() {
    classicSlope = {};
}
const TestResetHook resetHook(classicSlopeReset);

// Needs shadeCount above 0: with 0 the upper clamp would return -1 and callers would index before
// the palette table. Both callers' paths test for that first.
int clampShade(int32_t shade) {
    return shade < 0 ? 0 : shade >= shadeCount ? shadeCount - 1 : shade;
}

// A 64-bit product's low 32 bits as a signed value: the fixed-point set-up keeps only those.
int32_t low32(int64_t value) {
    return int32_t(uint32_t(uint64_t(value)));
}

// A negative shift moves right and keeps the sign. The texture scale shifts need this: a tile with
// 6 width bits gets 8 - 6 = 2, one with 10 bits gets -2.
int32_t shiftBy(int32_t value, int shift) {
    return shift >= 0 ? int32_t(uint32_t(value) << (shift & 31)) : value >> ((-shift) & 31);
}

// rint of a double as the low 32 bits of the integer, so that far-off coordinates wrap instead of
// leaving the integer range (or turning into NaN at the horizon, where they count as 0).
int32_t wrapRint(double value) {
    // Drawers divide by a depth that can be exactly 0; the infinity or NaN must be caught here,
    // since converting it to an integer is undefined.
    if (!std::isfinite(value)) return 0;
    value = std::rint(value);
    // fmod by 2^32 leaves the low 32 bits unchanged and brings the value into int64_t range before
    // the cast.
    if (std::fabs(value) >= 9.0e15) value = std::fmod(value, 4294967296.0);
    return int32_t(uint32_t(uint64_t(int64_t(value))));
}

// The shade row of a pixel at depth d (a row's depth in the drawers' units).
const uint8_t* shadeRowAtDepth(const uint8_t* table, int32_t d) {
    // Light falls with the reciprocal of the depth, so a larger d adds less to drawShade when the
    // product is positive. drawVisibility must already hold the plane's scaled value.
    const int32_t light = low32((int64_t(drawVisibility) * classicInverse(d)) >> 24) >> 8;
    // A shade row is 256 bytes, one per palette index, so shade 3 starts at table + 768.
    return table + 256 * clampShade(drawShade + light);
}

// Visibility times the plane's height at the camera (negative for a ceiling, so that the product with
// the ceiling's negative depths is again positive), scaled to the depth unit.
int32_t planeVisibility(int64_t visTimesHeight) {
    // The inner casts cut the shifted product to 32 bits before the second multiplication, which
    // keeps that one inside 64 bits.
    return low32((int64_t(int32_t(uint32_t(uint64_t(visTimesHeight >> 13)))) * viewXScaleInv) >> 16);
}

void markTileDrawn(int tile) {
    // Only raises the lock: a tile already at 199 or more keeps its value.
    if (tileLock[tile] < 199) tileLock[tile] = 199;
    // One bit per tile, eight to a byte: tile 10 sets bit 2 of byte 1.
    tileDrawnBits[tile >> 3] |= uint8_t(1 << (tile & 7));
}

// Chosen from stat bits 0x180 in grouscan. Every mode except MODE_OPAQUE treats texel 255 as a
// hole and leaves the screen pixel alone.
enum PlaneMode { MODE_OPAQUE, MODE_MASKED, MODE_TRANS, MODE_TRANS_REVERSED };

inline void writePixel(uint8_t* dest, uint8_t texel, const uint8_t* shadeRow, PlaneMode mode,
                       const uint8_t* blend) {
    switch (mode) {
    case MODE_OPAQUE:
        *dest = shadeRow[texel];
        break;
    case MODE_MASKED:
        if (texel != 255) *dest = shadeRow[texel];
        break;
    case MODE_TRANS:
        // The blend table is indexed by two palette colours, with the screen's in the high byte:
        // screen 3 and shaded texel 10 read entry 3 * 256 + 10 = 778.
        if (texel != 255) *dest = blend[(unsigned(*dest) << 8) | shadeRow[texel]];
        break;
    case MODE_TRANS_REVERSED:
        // Same table with the colours swapped, so the example above reads 10 * 256 + 3 = 2563 and
        // the weights of screen and texture change places.
        if (texel != 255) *dest = blend[(unsigned(shadeRow[texel]) << 8) | *dest];
        break;
    }
}

// The shade-row entries filled so far: lo .. hi (none while hi < lo), and the depths of the next
// entry below lo and above hi.
struct ShadeRows {
    int lo, hi;
    int32_t dn, dp, step;
    const uint8_t* table;
    // Grows the filled range until it covers i1 .. i2 and computes each entry once. Gaps are
    // filled too, so lo .. hi stays contiguous. There is no bounds check here: callers must first
    // prove both indexes lie inside slopalookup.
    void extend(int i1, int i2) {
        while (lo > i1) {
            lo--;
            slopalookup[lo] = shadeRowAtDepth(table, dn);
            dn -= step;
        }
        while (hi < i2) {
            hi++;
            slopalookup[hi] = shadeRowAtDepth(table, dp);
            dp += step;
        }
    }
};

// The caller passes its own name and __LINE__, so the log entry points at the check that failed
// rather than at this helper.
void reportOverflow(const char* name, int line, int64_t index, int sector) {
    log_write(LOG_ERROR, __FILE__, line, "%s:%d: slopalookup[%d] overflow drawing sector %d!", name, line,
              int(index), sector);
}

// The plane's hinge and slope inputs.
struct Hinge {
    int32_t x0, y0, dx, dy;
    // Both drawers scale by its reciprocal, so grouscan must not let a length of 0 through.
    int32_t length; // classicWallLength of (dx, dy)
};

// What both drawers share: the plane's fields, its tile and the mode.
struct SlopePlane {
    int sector;
    bool isFloor;
    int32_t z, heinum;
    int stat, xpanning, ypanning;
    // These address pixels in the image really used, whereas sx and sy come from the original
    // tile's size, so a larger replacement image still covers the same stretch of map.
    int xbits, ybits; // the tile's index bits with the replacement image's shifts
    int sx, sy;       // texture scale shifts
    // The sector's visibility before it is multiplied by the plane's height at the camera, which
    // each drawer does for itself.
    int32_t vis;
    const uint8_t* table;
    PlaneMode mode;
    const uint8_t* blend;
    Hinge hinge;
};

// Works in doubles and wraps to 32 bits only where texture coordinates or table steps are formed.
// Expects clamped columns with x1 <= x2, a non-zero hinge length and the slope texture already set
// up.
void drawFloatingPoint(const SlopePlane& p, int x1, int x2) {
    static const char* const kName = "fgrouscan";
    const Hinge& h = p.hinge;
    const double px = viewPosX, py = viewPosY, pz = viewPosZ;
    const double cosv = viewCos, sinv = viewSin;
    const double VWR = double(viewWidthRecip), VRR = viewRangeRecip;
    const double Lf = 1073741824.0 / double(h.length);
    const double Lp = p.heinum * Lf * (1.0 / 2097152.0);
    const double mp = h.dx * Lp, np = h.dy * Lp;

    const double c1 = VWR * cosv * (1.0 / 524288.0);
    const double s1 = -sinv * VWR * (1.0 / 524288.0);
    const int32_t a1 = low32(viewWidthRecip * (x1 - halfViewWidth));
    const double g2 = sinv * VRR * (1.0 / 4096.0) + cosv * a1 * (1.0 / 134217728.0);
    const double g1 = cosv * VRR * (1.0 / 4096.0) - sinv * a1 * (1.0 / 134217728.0);

    int32_t oX, oY;
    double H1, G1, F1, E1;
    // Without bit 0x40 the texture is fixed to the map axes, so its origin follows the camera
    // position alone. With it, origin and gradients are rotated onto the hinge wall and measured
    // from that wall's first point.
    if (!(p.stat & 0x40)) {
        oX = int32_t(uint32_t(viewPosX) * 256u);
        oY = int32_t(0u - uint32_t(viewPosY) * 256u);
        H1 = c1;
        G1 = s1;
        F1 = g2;
        E1 = g1;
    } else {
        // The hinge direction as a unit vector times 65536: with length 500, dx 300 and dy 400
        // give m = 39321.6 and n = 52428.8.
        const double m = h.dx * Lf * (1.0 / 16384.0), n = h.dy * Lf * (1.0 / 16384.0);
        // 4096 times the stretch along the incline, so the texture keeps its size on the tilted
        // surface. heinum 0 gives 4096 (factor 1) and heinum 3072 gives 5120 (factor 1.25).
        const double S = engineSqrt(uint32_t(int64_t(p.heinum) * p.heinum + (1 << 24)));
        const double A = (h.x0 - px) * 256, B = (h.y0 - py) * 256;
        oX = wrapRint((-A * m - B * n) * (1.0 / 65536.0));
        oY = wrapRint((-B * m + A * n) * S * (1.0 / 268435456.0));
        H1 = (-c1 * m + s1 * n) * S * (1.0 / 268435456.0);
        G1 = (s1 * m + c1 * n) * (1.0 / 65536.0);
        F1 = (-g2 * m + g1 * n) * S * (1.0 / 268435456.0);
        E1 = (g1 * m + g2 * n) * (1.0 / 65536.0);
    }
    int32_t oXs, oYs;
    double GX, EX, HY, FY;
    // Bit 4 swaps the texture axes and negates the gradients. It comes before the flips below,
    // which therefore act on the axes after the swap.
    if (p.stat & 4) {
        oXs = oY, GX = -H1, EX = -F1;
        oYs = oX, HY = -G1, FY = -E1;
    } else {
        oXs = oX, GX = G1, EX = E1;
        oYs = oY, HY = H1, FY = F1;
    }
    const double fx = (p.stat & 0x10) ? -1 : 1, fy = (p.stat & 0x20) ? -1 : 1;

    // Height of the plane relative to the camera at the camera's own map position, times 256:
    // positive for a floor below, negative for a ceiling above.
    const double P = (mp * (py - h.y0) - np * (px - h.x0)) * (1.0 / 512.0) + (double(p.z) - pz) * 256;
    const double Q = double(viewXScaleInv) * 512;
    // The column's part of the depth, times 64: row r lies at r * Q / 65536 + a7 / 64. On a level
    // plane that is 0 at row viewHorizonRow - 1. K is its change per column.
    double a7 = -(mp * g2 - np * g1) * (1.0 / 131072.0) + (1 - double(viewHorizonRow)) * Q * (1.0 / 1024.0);
    const double K = -(mp * c1 - np * s1) * (1.0 / 33554432.0);

    const double scaleX = std::ldexp(1.0, p.sx), scaleY = std::ldexp(1.0, p.sy);
    // Texture numerators: divided by a pixel's depth they give its offset from the plane's origin.
    // They change linearly per column, so dbX and dbY are just added at the end of the loop.
    double bX = fx * EX * P * (1.0 / 1048576.0) * scaleX;
    const double dbX = fx * GX * P * (1.0 / 268435456.0) * scaleX;
    double bY = fy * FY * (-P) * (1.0 / 1048576.0) * scaleY;
    const double dbY = -P * fy * HY * (1.0 / 268435456.0) * scaleY;

    // Keeps the top 16 bits of the origin plus panning, so 65536 is one whole tile and overflow
    // merely repeats it. A panning of 128 adds 32768, half a tile.
    const int32_t hiX =
        int32_t((uint32_t(int32_t(fx) * oXs) << (p.sx + 12)) + (uint32_t(p.xpanning) << 24)) >> 16;
    const int32_t hiY =
        int32_t((uint32_t(int32_t(fy) * oYs) << (p.sy + 12)) + (uint32_t(p.ypanning) << 24)) >> 16;

    // Must precede the first rows.extend, which reads drawVisibility for every shade entry.
    drawVisibility = planeVisibility(int64_t(double(p.vis) * P));

    // Moving one column changes the depth as much as moving some rows would. cs is that row count
    // with 15 fraction bits, so row + (off >> 15) names the same depth in every column.
    const int32_t cs = wrapRint(double(viewXScale) * K * (1.0 / 65536.0));
    // The start leaves room in the direction off will drift. A rising offset begins at 4, any
    // other at 16380 - viewHeight, which is 15900 for a height of 480.
    int32_t off = cs > 0 ? 0x20000 : int32_t(0x1FFE0000 - int64_t(viewHeight) * 32768);
    const int32_t U = wrapRint(Q * (1.0 / 65536.0));

    const PlaneArea area{p.isFloor};
    const int t0 = area.top(x1);
    const int64_t first = int64_t(t0) + (off >> 15);
    // The unsigned comparison also catches negative values. A bad starting index abandons the
    // whole plane, while the checks inside the loop skip only one column.
    if (uint64_t(first) >= 0x3FFF) {
        reportOverflow(kName, __LINE__, first, p.sector);
        return;
    }
    ShadeRows rows;
    rows.table = p.table;
    rows.step = U;
    // dn belongs to entry first - 1 and dp to entry first, one step apart, which matches the empty
    // range lo = first, hi = first - 1.
    rows.dn = wrapRint(t0 * Q * (1.0 / 65536.0) + a7 * (1.0 / 64.0)) + std::abs(U);
    rows.dp = rows.dn + U;
    rows.lo = int(first);
    rows.hi = int(first) - 1;

    // The fixed-point form of the texel lookup: 16-bit coordinates, so at most 16 index bits a side
    // (a size bit count above that would only repeat the tile).
    const int xb = p.xbits > 16 ? 16 : p.xbits, yb = p.ybits > 16 ? 16 : p.ybits;
    const uint8_t* tex = slopeTexture;
    const int64_t pitch = slopeDestStep;
    const double rowStep = -Q * (1.0 / 65536.0);

    for (int x = x1; x <= x2; x++) {
        const int top = area.top(x), bottom = area.bottom(x);
        // bottom is exclusive, so equal rows mean an empty column. The steppers after this block
        // must still run, or later columns would be drawn with the wrong depth and texture.
        if (bottom > top) {
            const int64_t i1 = int64_t(top) + (off >> 15), i2 = int64_t(bottom) - 1 + (off >> 15);
            if (uint64_t(i1) >= uint64_t(SLOPALOOKUP_SIZE)) {
                reportOverflow(kName, __LINE__, i1, p.sector);
            } else if (uint64_t(i2) >= uint64_t(SLOPALOOKUP_SIZE)) {
                reportOverflow(kName, __LINE__, i2, p.sector);
            } else {
                rows.extend(int(i1), int(i2));
                // Depth at the lowest row. Drawing climbs from there, so rowStep is negative, the
                // shade pointer counts down and the pitch is the negative line size.
                double W = (bottom - 1) * Q * (1.0 / 65536.0) + a7 * (1.0 / 64.0);
                int32_t tX = wrapRint(bX * 1024 / W), tY = wrapRint(bY * 1024 / W);
                uint8_t* dest = viewOrigin + frameRowOffsets[bottom - 1] + x;
                const uint8_t* const* shade = &slopalookup[i2];
                for (int left = bottom - top; left > 0;) {
                    W += 16 * rowStep;
                    // The step aims from the current tX, not from the previous exact value, at the
                    // exact coordinate 16 rows up. What the shift by 4 truncates is thus made up
                    // in the next span instead of piling up.
                    const int32_t stepX = int32_t(uint32_t(wrapRint(bX * 1024 / W)) - uint32_t(tX)) >> 4;
                    const int32_t stepY = int32_t(uint32_t(wrapRint(bY * 1024 / W)) - uint32_t(tY)) >> 4;
                    for (int n = left < 16 ? left : 16; n > 0; n--, left--) {
                        const uint32_t u = (uint32_t(hiX) + uint32_t(tX)) & 0xFFFF;
                        const uint32_t v = (uint32_t(hiY) + uint32_t(tY)) & 0xFFFF;
                        // Pixels are stored column by column. With 6 bits a side, u = 0x8000 and v
                        // = 0x4000 select column 32, row 16, which is index 32 * 64 + 16 = 2064.
                        const uint8_t texel = tex[((u >> (16 - xb)) << yb) + (v >> (16 - yb))];
                        writePixel(dest, texel, *shade, p.mode, p.blend);
                        shade--;
                        dest += pitch;
                        tX = int32_t(uint32_t(tX) + uint32_t(stepX));
                        tY = int32_t(uint32_t(tY) + uint32_t(stepY));
                    }
                }
            }
        }
        if ((x & 15) == 0) timer_update();
        off = int32_t(uint32_t(off) + uint32_t(cs));
        a7 += K;
        bX += dbX;
        bY += dbY;
    }
}

// The integer counterpart of drawFloatingPoint, with the same stages in the same order.
// Intermediate results are cut to 32 bits at set points, so regrouping a product or moving a shift
// changes the pixels.
void drawFixedPoint(const SlopePlane& p, int x1, int x2) {
    static const char* const kName = "grouscan";
    const Hinge& h = p.hinge;
    const int64_t px = viewPosX, py = viewPosY, pz = viewPosZ;
    const int64_t cosv = viewCos, sinv = viewSin;
    const int64_t VWR = viewWidthRecip, VRR = viewRangeRecip;

    const int32_t r = classicInverse(h.length);
    const int32_t ca = low32((int64_t(p.heinum) * r) >> 21);
    const int64_t b6 = VWR * (x1 - halfViewWidth);

    const int32_t Q0 = low32(((b6 * cosv) >> 27) + (((sinv * 16) * VRR) >> 16));
    const int32_t S0 = low32((((cosv * 16) * VRR) >> 16) - ((sinv * b6) >> 27));
    // The column steps T0 and B0 carry 8 more fraction bits than Q0 and S0. That is why du, dv and
    // cv are shifted right by 8 more than gu, gv and cy.
    const int32_t T0 = low32((cosv * VWR) >> 19);
    const int32_t B0 = -low32((sinv * VWR) >> 19);

    int32_t P, A, Q, S, T, B;
    if (!(p.stat & 0x40)) {
        P = int32_t(uint32_t(viewPosX) << 8);
        A = int32_t(0u - (uint32_t(viewPosY) << 8));
        Q = Q0, S = S0, T = T0, B = B0;
    } else {
        const int64_t hx = (int64_t(h.dx) * (int64_t(r) << 18)) >> 32;
        const int64_t hy = (int64_t(h.dy) * (int64_t(r) << 18)) >> 32;
        const int64_t Z = engineSqrt(uint32_t(int64_t(p.heinum) * p.heinum + (1 << 24)));
        const int64_t rx = (px - h.x0) * 256, ry = (py - h.y0) * 256;
        P = low32((rx * hx + ry * hy) >> 16);
        S = low32((S0 * hx + Q0 * hy) >> 16);
        Q = low32((Z * low32((-int64_t(Q0) * hx + S0 * hy) >> 16)) >> 12);
        T = low32((Z * low32((-int64_t(T0) * hx + B0 * hy) >> 16)) >> 12);
        B = low32((B0 * hx + T0 * hy) >> 16);
        A = low32((Z * low32((ry * hx - rx * hy) >> 16)) >> 12);
    }
    // The old P, Q and T are saved because each is overwritten before its value is needed for the
    // other axis.
    if (p.stat & 4) {
        const int32_t oldP = P, oldQ = Q, oldT = T;
        P = A;
        A = oldP;
        Q = -S;
        S = -oldQ;
        T = -B;
        B = -oldT;
    }
    if (p.stat & 0x10) P = -P, S = -S, B = -B;
    if (p.stat & 0x20) A = -A, Q = -Q, T = -T;

    const int64_t cd = int64_t(h.dx) * ca, cc = -int64_t(h.dy) * ca;
    // The plane's height relative to the camera, times 256. It scales the texture gradients below
    // and, through planeVisibility, the shading.
    const int32_t J = low32((int64_t(p.z) - pz) * 256 + ((cd * (py - h.y0) + cc * (px - h.x0)) >> 9));

    int32_t gu = shiftBy(low32((int64_t(S) * J) >> 20), p.sx);
    const int32_t du = shiftBy(low32((int64_t(B) * J) >> 28), p.sx);
    int32_t gv = shiftBy(low32((int64_t(Q) * -int64_t(J)) >> 20), p.sy);
    const int32_t dv = shiftBy(low32((int64_t(T) * -int64_t(J)) >> 28), p.sy);

    const uint32_t uBase = (uint32_t(P) << (p.sx + 12)) + (uint32_t(p.xpanning) << 24);
    const uint32_t vBase = (uint32_t(A) << (p.sy + 12)) + (uint32_t(p.ypanning) << 24);

    const int32_t R = int32_t(uint32_t(viewXScaleInv) * 512u);
    drawStartV = R;
    // One row upward is loopArgA >> 3. With viewXScaleInv = 65536, loopArgA is -4096 and the step
    // -512, the opposite of aa = 33554432 >> 16 = 512, so depths and shade entries advance
    // together.
    loopArgA = -(viewXScaleInv >> 4);
    int32_t cy = low32(((int64_t(1 - viewHorizonRow) * R) >> 10) - ((Q0 * cd + S0 * cc) >> 17));
    const int32_t cv = low32((T0 * cd + B0 * cc) >> 25);

    drawVisibility = planeVisibility(int64_t(p.vis) * J);

    const int32_t cr = low32((-int64_t(cv) * viewXScale) >> 16);
    int32_t off = cr > 0 ? 0x20000 : int32_t(0x1FFE0000 - int64_t(viewHeight) * 32768);
    const int32_t aa = R >> 16;

    const PlaneArea area{p.isFloor};
    const int t0 = area.top(x1);
    const int64_t first = int64_t(t0) + (off >> 15);
    if (uint64_t(first) >= 0x3FFF) {
        reportOverflow(kName, __LINE__, first, p.sector);
        return;
    }
    ShadeRows rows;
    rows.table = p.table;
    rows.step = aa;
    rows.dn = std::abs(aa) + low32((int64_t(t0) * R) >> 16) + (cy >> 6);
    rows.dp = rows.dn + aa;
    rows.lo = int(first);
    rows.hi = int(first) - 1;

    const uint8_t* tex = slopeTexture;
    // The top bits of a 32-bit coordinate pick the texel, 6 bits meaning a shift of 26. Both bit
    // counts must be at least 1, since shifting a 32-bit value by 32 is undefined.
    const int xshift = 32 - p.xbits, yshift = 32 - p.ybits, ybits = p.ybits;
    const int64_t pitch = slopeDestStep;

    for (int x = x1; x <= x2; x++) {
        const int top = area.top(x), bottom = area.bottom(x);
        if (bottom > top) {
            const int64_t i1 = int64_t(top) + (off >> 15), i2 = int64_t(bottom) - 1 + (off >> 15);
            if (uint64_t(i1) >= uint64_t(SLOPALOOKUP_SIZE)) {
                reportOverflow(kName, __LINE__, i1, p.sector);
            } else if (uint64_t(i2) >= uint64_t(SLOPALOOKUP_SIZE)) {
                reportOverflow(kName, __LINE__, i2, p.sector);
            } else {
                rows.extend(int(i1), int(i2));
                // Gradients and starting depth go into globals because the classicSlopeRun call
                // takes only the destination, shade pointer, row count and texture bases.
                slopeGradU = gu >> 10;
                slopeGradV = gv >> 10;
                const int32_t depth0 = low32(((int64_t(R) * (bottom - 1)) >> 16) + (cy >> 6));
                loopArgC = depth0;
                uint8_t* dest = viewOrigin + frameRowOffsets[bottom - 1] + x;
                if (p.mode == MODE_OPAQUE) {
                    classicSlopeRun(dest, &slopalookup[i2], bottom - top, uBase, vBase);
                } else {
                    const uint32_t gradU = uint32_t(slopeGradU), gradV = uint32_t(slopeGradV);
                    const uint32_t depthStep = uint32_t(loopArgA >> 3);
                    uint32_t depth = uint32_t(depth0);
                    const uint8_t* const* shade = &slopalookup[i2];
                    for (int n = bottom - top; n > 0; n--) {
                        // Entry 16384 stands for depth 0, so both signs can be looked up: depth
                        // 512 reads entry 16392 and -512 reads 16376. The mask wraps larger depths
                        // instead of reading outside the table.
                        const int32_t inv = signedReciprocalTable[((int32_t(depth) >> 6) + 16384) & 32767];
                        const uint32_t u = uBase + gradU * uint32_t(inv), v = vBase + gradV * uint32_t(inv);
                        const uint8_t texel = tex[((u >> xshift) << ybits) | (v >> yshift)];
                        writePixel(dest, texel, *shade, p.mode, p.blend);
                        shade--;
                        depth += depthStep;
                        dest += pitch;
                    }
                }
            }
        }
        if ((x & 15) == 0) timer_update();
        off = int32_t(uint32_t(off) + uint32_t(cr));
        gu = int32_t(uint32_t(gu) + uint32_t(du));
        gv = int32_t(uint32_t(gv) + uint32_t(dv));
        cy = int32_t(uint32_t(cy) - uint32_t(cv));
    }
}

} // namespace

// bits packs the x size bits in the low byte and the y size bits above it: 6 and 7 arrive as 1798.
// Set drawPal and drawShade first, as slopeShadeRow is derived from them and becomes null when
// there is no palette table or no shades.
void classicSetupSlopeTexture(int32_t bits, const uint8_t* pixels, int32_t destStep) {
    loopTexXBits = bits & 255;
    loopTexY = bits >> 8;
    loopTexture = pixels;
    loopSlopeDestStep = destStep;
    slopeTexXBits = loopTexXBits;
    slopeTexY = loopTexY;
    slopeTexture = pixels;
    slopeDestStep = destStep;
    const uint8_t* table = unsigned(drawPal) < unsigned(PALETTE_COUNT) ? palookup[drawPal] : nullptr;
    slopeShadeRow = table && shadeCount > 0 ? table + 256 * clampShade(drawShade) : nullptr;
}

// Draws columns x1 .. x2, clamped to the view, of the sector's floor or ceiling. The rows come
// from PlaneArea, so the bounds it reads must be up to date for these columns.
void grouscan(int x1, int x2, int sectnum, int isFloor) {
    if (unsigned(sectnum) >= unsigned(numsectors) || !viewOrigin || !frameRowOffsets) return;
    if (x1 < 0) x1 = 0;
    if (x2 > viewWidth - 1) x2 = viewWidth - 1;
    if (x1 > x2) return;
    const sector& sec = sectors[sectnum];
    // z grows downward, so a floor shows only while the camera's z is smaller than the floor's at
    // that spot, and a ceiling only while it is larger. A camera exactly on the plane draws
    // nothing.
    if (isFloor ? viewPosZ >= getflorzofslope(sectnum, viewPosX, viewPosY)
                : viewPosZ <= getceilzofslope(sectnum, viewPosX, viewPosY))
        return;

    SlopePlane p;
    p.sector = sectnum;
    p.isFloor = isFloor != 0;
    p.stat = isFloor ? sec.floorstat : sec.ceilingstat;
    p.z = isFloor ? sec.floorz : sec.ceilingz;
    p.heinum = isFloor ? sec.floorheinum : sec.ceilingheinum;
    p.xpanning = isFloor ? sec.floorxpanning : sec.ceilingxpanning;
    p.ypanning = isFloor ? sec.floorypanning : sec.ceilingypanning;
    const int pal = isFloor ? sec.floorpal : sec.ceilingpal;

    // The hinge: the sector's first wall. Without a usable one (no next point, or a wall of zero
    // length) the plane has no slope direction, and it is drawn as the flat plane it then is.
    const int first = sec.wallptr;
    const int second = wallInMap(first) ? wallPoint2(first) : -1;
    if (second < 0) {
        classicDrawFlatPlane(sectnum, isFloor, x1, x2);
        return;
    }
    p.hinge.x0 = walls[first].x;
    p.hinge.y0 = walls[first].y;
    // Unsigned subtraction makes far-apart points wrap instead of overflowing a signed integer.
    p.hinge.dx = int32_t(uint32_t(walls[second].x) - uint32_t(p.hinge.x0));
    p.hinge.dy = int32_t(uint32_t(walls[second].y) - uint32_t(p.hinge.y0));
    p.hinge.length = classicWallLength(p.hinge.dx, p.hinge.dy);
    if (p.hinge.length == 0) {
        classicDrawFlatPlane(sectnum, isFloor, x1, x2);
        return;
    }

    drawOrientation = uint32_t(p.stat);
    drawShade = isFloor ? sec.floorshade : sec.ceilingshade;
    // A palette number without a table falls back to palette 0, whose own table is still checked
    // before use.
    drawPal = palookup[pal] ? pal : 0;
    const int pic = classicAnimatedTile(isFloor ? sec.floorpicnum : sec.ceilingpicnum);
    drawPicnum = int16_t(pic);
    markTileDrawn(pic);
    if (tileSize[pic].x <= 0 || tileSize[pic].y <= 0) return;
    drawReplacementImage = classicLoadHightileTile(pic);
    if (drawReplacementImage) {
        planePixels = drawReplacementImage->pixels;
    } else {
        if (!tilePixels[pic]) tiles_loadTile(pic);
        planePixels = tilePixels[pic];
    }
    p.table = palookup[drawPal];
    if (!planePixels || !p.table || shadeCount <= 0) return;
    const int xs = drawReplacementImage ? drawReplacementImage->xshift : 0;
    const int ys = drawReplacementImage ? drawReplacementImage->yshift : 0;
    // A side one texel long has one size bit, which would address two texels: such tiles are not drawn
    // as slopes rather than read past their pixels.
    if ((tileSize[pic].x << xs) < 2 || (tileSize[pic].y << ys) < 2) return;
    // One byte holds both sizes: 0x76 means 6 x bits (64 texels) and 7 y bits (128 texels).
    const int tileXBits = tileSizeBits[pic] & 15, tileYBits = tileSizeBits[pic] >> 4;
    p.xbits = tileXBits + xs;
    p.ybits = tileYBits + ys;
    // The destination step is negative because both drawers go up the screen.
    classicSetupSlopeTexture(p.xbits | (p.ybits << 8), planePixels, -frameBytesPerLine);

    // Sector visibility 0 means the view's own value. Otherwise the factor is ((v + 16) & 255) /
    // 16: 16 doubles it, and 240 wraps to 0.
    p.vis = sec.visibility != 0
                ? int32_t((int64_t(viewGlobalVisibility) * ((sec.visibility + 16) & 255)) >> 4)
                : viewGlobalVisibility;
    // Bit 8 adds one to both scale shifts, so the texture repeats twice as often: 64 texels get a
    // shift of 3 instead of 2.
    const int base = (p.stat & 8) ? 9 : 8;
    p.sx = base - tileXBits;
    p.sy = base - tileYBits;

    switch (p.stat & 0x180) {
    case 0:
        p.mode = MODE_OPAQUE;
        break;
    case 0x80:
        p.mode = MODE_MASKED;
        break;
    case 0x100:
        p.mode = MODE_TRANS;
        break;
    default:
        p.mode = MODE_TRANS_REVERSED;
        break;
    }
    p.blend = blendtable[0];
    // Only the two translucent modes read the blend table, so opaque and masked planes are drawn
    // even without one.
    if ((p.mode == MODE_TRANS || p.mode == MODE_TRANS_REVERSED) && !p.blend) return;

    if (r_fpgrouscan)
        drawFloatingPoint(p, x1, x2);
    else
        drawFixedPoint(p, x1, x2);
    drawReplacementImage = nullptr;
}
