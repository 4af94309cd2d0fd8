/*
 * Draws the parallax sky seen over one stretch of a sector's floor or ceiling edge. prism_drawSky
 * takes shade, palette and fog from the sector, then picks one of three paths: a six-faced skybox,
 * a single flat polygon, or a panorama of tile panels. Each path writes the shared texture planes
 * (texMapX, texMapY, texMapOrigin) and the draw globals before handing edges to prism_domost, so
 * planes must be set before the edge that uses them. Floor edges run left to right and ceiling
 * edges right to left. The sky flags and draw method are put back at the end.
 */
#include "engine/prism/prism_sky.h"

#include "engine/art/hightile.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/mapdata.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scenestate.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_span.h"
#include "engine/prism/prism_texcache.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"

#include <algorithm>
#include <cmath>

namespace {

bool indexedColorDrawing() {
    return currentRendmode == 3 && r_useindexedcolortextures && r_texfilter == 0;
}

const ParallaxSky& skyRecord(int tile) {
    return prism_skyRecord(tile);
}

int panelBits(const ParallaxSky& sky) {
    return prism_skyPanelBits(sky);
}

// Draws, as floor edges (left to right) or ceiling edges (right to left), the lower (floor) or upper
// (ceiling) of two lines over [xl, xr]: a from (xl, al) to (xr, ar), b from (xl, bl) to (xr, br), split
// where they cross.
void drawEnvelope(bool floor, float xl, float xr, float al, float ar, float bl, float br) {
    // The negated test also turns away NaN ends, and it keeps empty spans from reaching
    // prism_domost.
    if (!(xr > xl)) return;
    auto pick = [floor](float a, float b) { return floor ? std::max(a, b) : std::min(a, b); };
    auto edge = [floor](float x0, float y0, float x1, float y1) {
        if (floor)
            prism_domost(x0, y0, x1, y1, 0, -1, 0, -1);
        else
            prism_domost(x1, y1, x0, y0, 0, -1, 0, -1);
    };
    const float dl = al - bl, dr = ar - br;
    // The same sign (or a zero) at both ends: one line is the envelope all along.
    if (dl * dr >= 0) {
        edge(xl, pick(al, bl), xr, pick(ar, br));
        return;
    }
    // The differences have opposite signs here, so the divisor cannot be zero. With dl = 2 and dr
    // = -6, t is 0.25 and the lines cross a quarter of the way along.
    const float t = dl / (dl - dr);
    const float xc = xl + (xr - xl) * t, yc = al + (ar - al) * t;
    edge(xl, pick(al, bl), xc, yc);
    edge(xc, yc, xr, pick(ar, br));
}

// The tilted sky: the horizon band, then one polygon per tile panel.
void drawTiltedSky(const sector& sec, bool isFloor, float x0, float x1, float y0, float y1) {
    // The horizon is shared with other drawing, so the sheared value set below lasts only for this
    // sky and is put back at the end. A horizfrac of 65536 pins the horizon to mid-view.
    const float savedHorizY = prismHorizY;
    const int half = viewHeight / 2;
    const ParallaxSky& sky = skyRecord(drawPicnum);
    if (r_yshearing)
        prismHorizY =
            float((double(sky.horizfrac) - 65536) * (double(viewHorizonQ16) / 65536 - half) / 65536 + half);

    // The panel loop overwrites drawPicnum, so the first tile is kept both as the base for the
    // panel offsets and for the restore. A base outside the tile range borrows the sizes of tile
    // 0.
    const int base = drawPicnum;
    const int tile = base >= 0 && base < MAXTILES ? base : 0;
    const int b = panelBits(sky);
    // Width of the whole panorama in texels: a tile 128 wide with 3 panel bits gives 128 * 8 =
    // 1024.
    const double W = double(1 << (tileSizeBits[tile] & 15)) * (1 << b);
    // This becomes the constant d of the panel planes, and u and v carry it too, so it cancels in
    // u/d and v/d and the panels get no perspective.
    const double k0 = viewWidthFloat * 1e-7;
    const double ys = sky.yscale ? sky.yscale : 65536;
    const double vy = (1 / (ys * 65536)) * viewXScaleInv * viewRangeFloat * k0;
    const int h = tileSize[tile].y;
    const int hp = 1 << (tileSizeBits[tile] >> 4);
    // Vertical panning is measured against this height, doubled when the tile's height is not the
    // power of two: a panning of 128 moves the sky by j / 2 rows.
    const int j = hp == h ? hp : hp * 2;
    // Chosen so that, before panning and bias, the horizon row shows texel row yoffset + h / 2.
    const double v0 = (sky.yoffset + h / 2) * k0 - vy * prismHorizY;
    const bool tall = ys * h / 65536 > 256;

    prismDomostMethod = 0;
    // The band continues the sky past its last row. Since v is h - 1 times d and u is 0, every
    // pixel gets the same texel of the bottom row. Y is the screen row where the panel's v/d
    // reaches h, and the band starts at the lower of Y and the wall edge. The ceiling case mirrors
    // this with the top row, and its negative d slope keeps d positive above the horizon.
    if (isFloor && tall) {
        texMapX = {0, 0, 0};
        texMapY.d = prismXyAspect / 262144.0;
        texMapY.u = 0;
        texMapY.v = (h - 1) * texMapY.d;
        texMapOrigin.d = -prismHorizY * texMapY.d;
        texMapOrigin.u = 0;
        texMapOrigin.v = (h - 1) * texMapOrigin.d;
        const float Y = float((h * k0 - v0) / vy);
        drawEnvelope(true, x0, x1, y0, y1, Y, Y);
    } else if (!isFloor && !r_yshearing && tall) {
        texMapX = {0, 0, 0};
        texMapY = {prismXyAspect * -1.0 / 262144.0, 0, 0};
        texMapOrigin = {-prismHorizY * texMapY.d, 0, 0};
        const float Y = float(-v0 / vy);
        drawEnvelope(false, x0, x1, y0, y1, Y, Y);
    } else {
        // The clamping chosen by prism_drawSky is kept only when a band was drawn.
        skyClampHack = 0;
    }

    // Three 16.16 factors need 64 bits: at 65536 each the product is 2^48, which makes uSlope k0 *
    // W / 1280, or 0.8 texels a pixel for W = 1024.
    const uint64_t rangeProduct =
        uint64_t(uint32_t(viewRange)) * uint64_t(uint32_t(viewAspect)) * uint64_t(uint32_t(viewXScaleInv));
    const double uSlope = k0 * W * double(rangeProduct) / (5.0 * 72057594037927936.0);
    const double xp = r_parallaxskypanning ? (isFloor ? sec.floorxpanning : sec.ceilingxpanning) : 0;
    const double yp = isFloor ? sec.floorypanning : sec.ceilingypanning;
    texMapX = {0, uSlope, 0};
    texMapY = {0, 0, vy};
    texMapOrigin = {k0, 0, v0 + (r_parallaxskypanning ? j * k0 * yp / 256 : 0) + PRISM_SKY_ROW_BIAS * k0};

    const float slope = (y1 - y0) / (x1 - x0);
    // Angle units (2048 to a turn) per pixel. With viewRangeFloat 65536 and prismHalfX 512 it is
    // 0.5, so 1024 pixels span a quarter turn.
    const double step = viewRangeFloat / (double(prismHalfX) * 256);
    const int s = 11 - b;
    const double a = double(viewAngleQ16) / 65536;
    // Index of the panel under the left edge, not yet wrapped. With 3 panel bits s is 8, so an
    // angle of 600 there gives K = 2, the panel from 512 to 768.
    int K = int((x0 - prismHalfX) * step + a) >> s;
    float startX = x0;
    // A wall's range spans less than half a turn: a few panels at most; the cap only guards bad values.
    for (int guard = 0; guard < 4096; guard++) {
        // The mask wraps K to a valid panel, for negative K as well, while K itself keeps counting
        // so that the panel ends stay in order.
        drawPicnum = int16_t(base + sky.panelOffset[K & ((1 << b) - 1)]);
        const int panelTile = drawPicnum >= 0 && drawPicnum < MAXTILES ? drawPicnum : tile;
        const double kk = double(int64_t(K) << s);
        // A tile whose width is a power of two has u anchored at the screen centre. For other
        // widths u is anchored at the panel's own left edge, where u/d is exactly (kk & 2047) * W
        // / 2048 + xp.
        if ((1 << (tileSizeBits[panelTile] & 15)) == tileSize[panelTile].x)
            texMapOrigin.u = ((a - kk) * W / 2048 + xp) * k0 - prismHalfX * uSlope;
        else
            texMapOrigin.u =
                ((int64_t(kk) & 2047) * W / 2048 + xp) * k0 - ((kk - a) / step + prismHalfX) * uSlope;
        K++;
        // The panel's end before it is clamped to the wall's: the loop ends once it reaches x1.
        const double rawEnd = (double(int64_t(K) << s) - a) / step + prismHalfX;
        const float endX = float(std::min(rawEnd, double(x1)));
        drawpolyNpotSplit = 0;
        const float startY = (startX - x0) * slope + y0, endY = (endX - x0) * slope + y0;
        if (isFloor)
            prism_domost(startX, startY, endX, endY, 0, -1, 0, -1);
        else
            prism_domost(endX, endY, startX, startY, 0, -1, 0, -1);
        // A negative base tile gets one pass only. The negated comparison also ends the loop on
        // NaN.
        if (base < 0 || !(rawEnd < x1)) break;
        // Reusing the same end value leaves no gap between neighbouring panels.
        startX = endX;
    }
    drawPicnum = int16_t(base);
    prismHorizY = savedHorizY;
}

// A corner of the 1024-wide square around the viewer on which the four side faces stand.
struct Corner {
    double x, y;
};

// The cap planes of the skybox: face 6 (the floor) or 5 (the top).
void setCapPlanes(bool bottomCap) {
    const double sinF = viewSinF / 2147483648.0, cosF = viewCosF / 2147483648.0;
    // A horizontal plane has the same d all along a screen row. The sign of the row slope below
    // keeps d positive on the cap's side of the horizon.
    texMapX.d = 0;
    texMapX.u = (sinF * viewRangeFloat) * (-1.0 / 65536);
    texMapX.v = bottomCap ? (viewRangeFloat * cosF) / 65536 : (viewRangeFloat * cosF) * (-1.0 / 65536);
    texMapY.d = bottomCap ? prismXyAspect / 4194304.0 : prismXyAspect * (-1.0 / 4194304.0);
    // Adding 32 * d to u and v shifts the texture by 32, the middle of a face whose coordinates
    // run from 0 to 64.
    texMapY.u = 32 * texMapY.d;
    texMapY.v = 32 * texMapY.d;
    texMapOrigin.d = -prismHorizY * texMapY.d;
    texMapOrigin.u = prismHalfX * (cosF - texMapX.u) + 32 * texMapOrigin.d;
    texMapOrigin.v = bottomCap ? (sinF - texMapX.v) * prismHalfX + 32 * texMapOrigin.d
                               : -(sinF + texMapX.v) * prismHalfX + 32 * texMapOrigin.d;
}

void drawSkybox(bool isFloor, float x0, float x1, float y0, float y1) {
    static const Corner corners[4] = {{-512, -512}, {512, -512}, {512, 512}, {-512, 512}};
    const float slope = (y1 - y0) / (x1 - x0);
    auto edgeAt = [&](double x) { return float((x - x0) * slope + y0); };
    for (int face = 1; face <= 4; face++) {
        const Corner& A = corners[face - 1];
        const Corner& B = corners[face % 4];
        // Turns the corners into view space: ex is the sideways position and ey the depth.
        double exA = A.y * prismCosAng - A.x * prismSinAng,
               eyA = A.x * prismCosAngRange + A.y * prismSinAngRange;
        double exB = B.y * prismCosAng - B.x * prismSinAng,
               eyB = B.x * prismCosAngRange + B.y * prismSinAngRange;
        if (eyA < 1 && eyB < 1) continue;
        // tA and tB are the visible ends as fractions of the face, so the texture stays in place
        // when the face is cut at depth 1. With eyA = -3 and eyB = 5, tA is 4 / 8 = 0.5 and u
        // starts at 32.
        double tA = 0, tB = 1;
        const double exA0 = exA, eyA0 = eyA;
        if (eyA < 1) {
            tA = (1 - eyA) / (eyB - eyA);
            exA += (exB - exA) * tA;
            eyA = 1;
        }
        if (eyB < 1) {
            tB = (1 - eyA0) / (eyB - eyA0);
            exB = exA0 + (exB - exA0) * tB;
            eyB = 1;
        }
        const double xa = exA * prismHalfX / eyA + prismHalfX, xb = exB * prismHalfX / eyB + prismHalfX;
        // Drops faces that project to nothing or run right to left, and those outside the wall's
        // span. Later divisions by xb - xa rely on this.
        if (!(xa < xb && xa < x1 && x0 < xb)) continue;
        const double rA = prismYxScale / eyA, rB = prismYxScale / eyB;
        const double topA = prismHorizY - 8192 * rA, topB = prismHorizY - 8192 * rB;
        const double bottomA = prismHorizY + 8192 * rA, bottomB = prismHorizY + 8192 * rB;
        const double xl = std::max(xa, double(x0)), xr = std::min(xb, double(x1));
        auto faceAt = [&](double ya, double yb, double x) {
            return float(ya + (yb - ya) * (x - xa) / (xb - xa));
        };

        // Makes u/d run from 64 * tA to 64 * tB across the face and v/d from 0 at its top edge to
        // 64 at its bottom edge.
        auto setFacePlanes = [&] {
            texMapX.d = (rA - rB) * prismXyAspect / 512 / (xa - xb);
            texMapOrigin.d = rA * prismXyAspect / 512 - xa * texMapX.d;
            texMapX.u = (tA * rA - tB * rB) * prismXyAspect * 0.125 / (xa - xb);
            texMapOrigin.u = tA * rA * prismXyAspect * 0.125 - xa * texMapX.u;
            const double f = (xa * texMapX.d + texMapOrigin.d) * 8 / ((xb - xa) * rA * 2048);
            texMapY = {0, 0, (xb - xa) * f};
            texMapX.v = (topA - topB) * f;
            texMapOrigin.v = -xa * texMapX.v - topA * texMapY.v;
        };
        // The near cap goes before the side face, because the face's area, opened from its far
        // edge, also covers the cap's. The planes are shared, so each draw needs its own set just
        // before it.
        if (isFloor) {
            setCapPlanes(true);
            drawingSkybox = 6;
            drawEnvelope(true, float(xl), float(xr), edgeAt(xl), edgeAt(xr), faceAt(bottomA, bottomB, xl),
                         faceAt(bottomA, bottomB, xr));
            setFacePlanes();
            drawingSkybox = face;
            drawEnvelope(true, float(xl), float(xr), edgeAt(xl), edgeAt(xr), faceAt(topA, topB, xl),
                         faceAt(topA, topB, xr));
        } else {
            setCapPlanes(false);
            drawingSkybox = 5;
            drawEnvelope(false, float(xl), float(xr), edgeAt(xl), edgeAt(xr), faceAt(topA, topB, xl),
                         faceAt(topA, topB, xr));
            setFacePlanes();
            drawingSkybox = face;
            drawEnvelope(false, float(xl), float(xr), edgeAt(xl), edgeAt(xr), faceAt(bottomA, bottomB, xl),
                         faceAt(bottomA, bottomB, xr));
        }
    }
    // What the side faces left open: the far cap.
    if (isFloor) {
        setCapPlanes(false);
        drawingSkybox = 5;
        prism_domost(x0, y0, x1, y1, 0, -1, 0, -1);
    } else {
        setCapPlanes(true);
        drawingSkybox = 6;
        prism_domost(x1, y1, x0, y0, 0, -1, 0, -1);
    }
    drawingSkybox = 0;
}

// Falls back to the palette 0 skybox unless the palette's tint has flag 0x100 set.
bool skyboxFor(int tile, int palette) {
    if (!r_hightile) return false;
    if (hightile_findSkybox(tile, palette, 1)) return true;
    return palette != 0 && !(hightileTints[palette & 255].flags & 0x100) && hightile_findSkybox(tile, 0, 1);
}

} // namespace

// Needs a valid sector and x1 > x0; the paths divide by x1 - x0 when they compute edge slopes.
void prism_drawSky(int32_t sectnum, bool isFloor, float x0, float x1, float y0, float y1) {
    if (!sectorInMap(sectnum) || !(x1 > x0)) return;
    const sector& sec = sectors[sectnum];
    glstate_debugMessage(3, "prism_drawSky(sectnum:%d, floor:%d)", sectnum, int(isFloor));
    prismSkyState.skySector = sectnum;
    const int shade = isFloor ? sec.floorshade : sec.ceilingshade;
    const int palette = isFloor ? sec.floorpal : sec.ceilingpal;
    drawShade = shade;
    drawPal = palette;
    prismSkyState.xPanning = isFloor ? sec.floorxpanning : sec.ceilingxpanning;
    prismSkyState.yPanning = isFloor ? sec.floorypanning : sec.ceilingypanning;

    const bool indexed = indexedColorDrawing();
    // Indexed tiles without a replacement texture skip this fog set-up.
    if (!(indexed && !hightile_findReplacement(drawPicnum, drawPal, 0)))
        prism_applyFogFactored(shade, sec.visibility, sec.fogpal ? sec.fogpal : palette);
    int32_t skyVisibility = parallaxVisibility;
    // Scales in sixteenths with an 8-bit wrap: visibility 16 gives 32 / 16, doubling the value,
    // and 240 wraps to 0. The 64-bit product avoids overflow.
    if (sec.visibility != 0)
        skyVisibility = int32_t((int64_t(uint8_t(sec.visibility + 16)) * skyVisibility) >> 4);
    const double visFactor =
        indexed ? double(skyVisibility) * viewXScaleInv * viewWidthFloat * 3.90625e-10 : -16.0;
    // The setter scales by the viewing range itself (and puts -16 in its place outside indexed drawing).
    if (prismProgram.currentProgram != 0) prism_setUniformVisFactor(float(visFactor));

    skyClampHack = prism_skyPanelsDiffer(drawPicnum) ? r_parallaxskyclamping : 0;
    skyDepthWanted = 1;
    const int savedMethod = prismDomostMethod;
    prismDomostMethod = 0;

    // A skybox takes precedence over both r_flatsky and the panels.
    if (skyboxFor(drawPicnum, drawPal)) {
        drawpolyNpotSplit = 0;
        skyClampHack = 1;
        drawSkybox(isFloor, x0, x1, y0, y1);
    } else if (r_flatsky && !r_yshearing) {
        drawpolyNpotSplit = 0;
        skyClampHack = 0;
        skyPanelSplit = 1;
        // The flat sky takes its distance shading once, as a shade offset, so the per-pixel factor
        // is then set to 0. With viewXScaleInv and viewRangeFloat at 65536, a visibility of 512
        // adds 2 shades.
        drawShade += int32_t(double(viewXScaleInv) * skyVisibility * viewRangeFloat / 1099511627776.0);
        if (prismProgram.currentProgram != 0) prism_setUniformVisFactor(0);
        if (isFloor)
            prism_domost(x0, y0, x1, y1, 0, -1, 0, -1);
        else
            prism_domost(x1, y1, x0, y0, 0, -1, 0, -1);
        skyPanelSplit = 0;
    } else {
        drawTiltedSky(sec, isFloor, x0, x1, y0, y1);
    }

    skyClampHack = 0;
    skyDepthWanted = 0;
    prismDomostMethod = savedMethod;
    prismSkyState.skySector = -1;
    // Leaves fog on for later draws whichever path ran, unless r_nofog is set.
    if (prismProgram.currentProgram != 0 && !r_nofog) prism_setUniformFogEnabled(1);
}
