/*
 * Draws the marked sectors' floors and flat sprites from above as texture-filled screen polygons.
 * A sector's walls are projected into shared point lists, tested against the window and clipped if
 * needed; then the texture gradients and origin go into the global fill state and the polygon is
 * filled. Lists and state are reused, so each polygon must be filled before the next is built.
 * Sprites are gathered in the same pass, sorted by height and drawn after the last floor.
 */
#include "engine/draw2d/textured2d.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_floorsprite.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/floorcorners.h"
#include "engine/view3d/loops.h"
#include "engine/draw2d/polyfill.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"

#include <algorithm>
#include <cstring>
#include <utility>

uint8_t shownSectors[4096 / 8];

namespace {

const TestResetHook resetHook([] { std::memset(shownSectors, 0, sizeof shownSectors); });

// vx and vy hold the rotation already multiplied by the zoom. At angle 1536 and zoom 16384 vx is
// 2^28 and vy 0, so one map unit becomes 2^28 >> 16 = 4096, one pixel.
struct Projection {
    int32_t px, py;
    int64_t vx, vy;
    int32_t halfX, halfY; // the screen centre in 1/4096 pixel

    void project(int32_t mx, int32_t my, int32_t* X, int32_t* Y) const {
        const __int128 dx = int64_t(mx) - px, dy = int64_t(my) - py;
        *X = int32_t(int64_t((dx * vx - dy * vy) >> 16) + halfX);
        *Y = int32_t(int64_t((dy * vx + dx * vy) >> 16) + halfY);
    }
};

int32_t shiftBy(int32_t v, int32_t s) {
    // A negative s shifts right, for tiles with more size bits than the base: 9 bits against base
    // 8 gives -1 and halves v. The left shift is unsigned because bits lost at the top are
    // expected.
    return s >= 0 ? int32_t(uint32_t(v) << s) : (v >> -s);
}

// The tile a floor or sprite shows, marked drawn and held resident; -1 when it has no size or pixels.
int prepareTile(int picnum) {
    const int tile = classicAnimatedTile(picnum >= MAXTILES ? 0 : picnum);
    drawPicnum = int16_t(tile);
    tileDrawnBits[tile >> 3] |= uint8_t(1 << (tile & 7));
    // The lock is only raised, so a stronger one stays.
    if (tileLock[tile] < ART_LOCK_LOADED) tileLock[tile] = ART_LOCK_LOADED;
    if (tileSize[tile].x <= 0 || tileSize[tile].y <= 0) return -1;
    planePixels = tilePixels[tile];
    if (!planePixels) {
        tiles_loadTile(tile);
        planePixels = tilePixels[tile];
    }
    return planePixels ? tile : -1;
}

const uint8_t* shadeTableOf(int palette) {
    // Table 0 stands in for a missing one but can itself be null, so both callers test the result.
    return palookup[palette] ? palookup[palette] : palookup[0];
}

int32_t clampShade(int32_t shade) {
    // The inner max keeps the bounds in order for std::clamp when shadeCount is 0. With 32 shades,
    // 40 becomes 31.
    return std::clamp<int32_t>(shade, 0, std::max<int32_t>(shadeCount - 1, 0));
}

void setViewOrigin(int32_t u, int32_t v) {
    // Here the view position globals carry a texture origin; the integer and float copies must
    // agree.
    viewPosX = u;
    viewPosY = v;
    viewPosXF = float(u);
    viewPosYF = float(v);
    viewPosZF = float(viewPosZ);
}

bool tooManyPoints(int32_t n, const char* what, int index) {
    if (n < POLY_CAPACITY) return false;
    LOG_F(LOG_WARNING, "Textured 2D map: %s %d skipped, its outline has more than %d points", what, index,
          POLY_CAPACITY);
    return true;
}

// Builds sector s's floor polygon in the point lists: its point count (0 when it has none or is
// skipped) and the OR of the points' clip masks.
int32_t sectorPolygon(int s, const Projection& view, uint8_t* mask) {
    const WallRange range = sectorWalls(s);
    // scanX1 links each point to the next of its loop. With two loops of four points, points 3 and
    // 7 end up linked to 0 and 4.
    int32_t n = 0, loopStart = 0;
    *mask = 0;
    for (int w = range.first; w < range.end; w++) {
        const int p = lastwall(w), q = wallPoint2(w);
        if (q < 0) return 0;
        // A loop's first wall has its predecessor at a higher index, so the loop before it is
        // closed here.
        if (p > w && n > 0) {
            scanX1[n - 1] = loopStart;
            loopStart = n;
        }
        const wall &wp = walls[p], &ww = walls[w], &wq = walls[q];
        // Cross product of the edges into and out of the point: (0,0), (10,0), (10,10) gives 100,
        // a corner; (0,0), (10,0), (20,0) gives 0.
        const int64_t cross =
            (int64_t(ww.x) - wp.x) * (int64_t(wq.y) - ww.y) + (int64_t(wq.x) - ww.x) * (int64_t(wp.y) - ww.y);
        // A point on a straight line adds nothing. Halved, so that a product of 1 still counts as straight,
        // but not cut to 32 bits: a real corner far out can have a product that is a multiple of 2^33.
        if ((cross >> 1) == 0) continue;
        if (tooManyPoints(n, "sector", s)) return 0;
        view.project(ww.x, ww.y, &scanViewX1[n], &scanViewY1[n]);
        scanX1[n] = n + 1;
        *mask |= polygonPointMask(scanViewX1[n], scanViewY1[n]);
        n++;
    }
    if (n > 0) scanX1[n - 1] = loopStart;
    return n;
}

void drawFloor(int s, int32_t n, int32_t X0, int32_t Y0, int32_t gx, int32_t gy, const Projection& view) {
    const sector& sec = sectors[s];
    drawOrientation = sec.floorstat;
    drawPal = sec.floorpal;
    loopSpanShadeBase = shadeTableOf(sec.floorpal);
    const int tile = prepareTile(sec.floorpicnum);
    if (tile < 0 || !loopSpanShadeBase) return;
    // The opaque span addresses two texels along a side one texel long (one size bit): it would read
    // past the tile's pixels, so such a floor is not filled.
    if (tileSize[tile].x < 2 || tileSize[tile].y < 2) return;
    drawShade = clampShade(sec.floorshade);
    fillPolygonMode = 0;

    // a and b, with P, drive the texture's U; c and d, with Q, drive V. A gradient of 2^20 is one
    // map unit per pixel, and P and Q are the texture position at the screen centre in map units.
    int32_t a, b, c, d, P, Q;
    if (!(sec.floorstat & 0x40)) {
        a = c = gx;
        b = d = gy;
        P = view.px;
        Q = view.py;
    } else {
        // Aligned to the first wall: the texture's axes follow that wall from its first point.
        const int w0 = sec.wallptr, w1 = wallPoint2(w0);
        if (w1 < 0) return;
        const int64_t ex = int64_t(walls[w1].x) - walls[w0].x, ey = int64_t(walls[w1].y) - walls[w0].y;
        const int32_t length = classicWallLength(ex, ey);
        if (length == 0) return;
        // Multiplying by k and shifting by 20 in all divides by the length, projecting the
        // gradients onto the wall's direction. For a length of 1024, k is 1024.
        const int64_t k = 1048576 / length;
        a = int32_t((((ex * gx + ey * gy) >> 10) * k) >> 10);
        b = int32_t((((ex * gy - ey * gx) >> 10) * k) >> 10);
        // The first point's offset from the screen centre in 1/256 pixel, so offset times gradient
        // is 2^28 per map unit. Ten pixels to the right give ox = 2560; with a = 0 and b = 2^20, P
        // is -10.
        const int64_t ox = (X0 >> 4) - int64_t(xdim) * 128, oy = (Y0 >> 4) - int64_t(ydim) * 128;
        P = int32_t((-oy * a - ox * b) >> 28);
        const int64_t Q0 = int32_t((-ox * a + oy * b) >> 28);
        // 16777216 is 4096 squared, so h / 4096 is the stretch along the slope, applied only to
        // the axis across the wall. A floorheinum of 3072 gives h = 5120, a factor of 1.25.
        const int64_t h = engineSqrt(uint32_t(int32_t(sec.floorheinum) * sec.floorheinum + 16777216));
        Q = int32_t((Q0 * h) >> 12);
        c = int32_t((-int64_t(a) * h) >> 12);
        d = int32_t((-int64_t(b) * h) >> 12);
    }
    // The axes are exchanged before the mirroring below, which therefore acts on the exchanged
    // axes. Each mirroring negates the origin together with its gradients.
    if (sec.floorstat & 0x4) {
        std::swap(P, Q);
        P = -P;
        Q = -Q;
        const int32_t a0 = a, b0 = b;
        a = -d;
        b = c;
        c = b0;
        d = -a0;
    }
    if (sec.floorstat & 0x10) {
        a = -a;
        b = -b;
        P = -P;
    }
    if (sec.floorstat & 0x20) {
        c = -c;
        d = -d;
        Q = -Q;
    }
    // The shifts make 2^32 one texture width, so integer wrap-around repeats the tile. For 64
    // texels xs is 2 and the width 1024 map units; with base 9 it is 512.
    const int base = (sec.floorstat & 0x8) ? 9 : 8;
    const int xbits = tileSizeBits[tile] & 15, ybits = tileSizeBits[tile] >> 4;
    const int xs = base - xbits, ys = base - ybits;
    loopArgA = shiftBy(b, xs);
    planeStepU = shiftBy(a, xs);
    loopArgB = shiftBy(c, ys);
    planeStepV = shiftBy(d, ys);
    // Panning counts in 1/256 of the tile: 128 << 24 is half of 2^32.
    setViewOrigin(int32_t((uint32_t(P) << (20 + xs)) + (uint32_t(sec.floorxpanning) << 24)),
                  int32_t((uint32_t(Q) << (20 + ys)) - (uint32_t(sec.floorypanning) << 24)));
    loopTexture = planePixels;
    loopTexXBits = xbits;
    loopTexY = ybits;
    fillpolygon(n);
}

void drawFloorSprite(int i, int32_t gx, int32_t gy, const Projection& view) {
    const sprite& spr = sprites[i];
    if (!(spr.cstat & 0x20)) return;
    // The two offset bytes form one signed slope, low byte first: 0 and 16 give 4096. The uint8_t
    // casts keep a negative xoffset from filling the high byte with ones.
    const int32_t slope = (spr.cstat & 0x30) == 0x30
                              ? int16_t(uint16_t(uint8_t(spr.xoffset) | (uint8_t(spr.yoffset) << 8)))
                              : 0;
    int32_t x[4] = {spr.x}, y[4] = {spr.y};
    floorSpriteCorners(&spr, &x[0], &x[1], &x[2], &x[3], &y[0], &y[1], &y[2], &y[3], slope);
    uint8_t mask = 0;
    for (int k = 0; k < 4; k++) {
        view.project(x[k], y[k], &scanViewX1[k], &scanViewY1[k]);
        scanX1[k] = (k + 1) & 3;
        mask |= polygonPointMask(scanViewX1[k], scanViewY1[k]);
    }
    // Taken before clipping, which rewrites the lists, because the texture is anchored to corner
    // 0.
    const int32_t X0 = scanViewX1[0], Y0 = scanViewY1[0];
    if ((mask & 0xF0) != 0xF0) return;
    int32_t n = 4;
    if (mask & 0x0F) {
        n = clipPolygonToWindow(4, mask);
        if (n < 3) return;
    }
    drawPal = spr.pal;
    const int tile = prepareTile(spr.picnum);
    if (tile < 0) return;
    int32_t base = 0;
    if (sectorInMap(spr.sectnum)) {
        const sector& sec = sectors[spr.sectnum];
        base = (sec.ceilingstat & 1) ? sec.ceilingshade : sec.floorshade;
    }
    drawShade = clampShade(base + spr.shade + 6);
    const uint8_t* table = shadeTableOf(spr.pal);
    if (!table) return;
    loopArgC = reinterpret_cast<intptr_t>(table + drawShade * 256);
    fillPolygonMode = (spr.cstat & 2) ? 2 : 1;

    const int64_t Ex = int64_t(x[1]) - x[0], Ey = int64_t(y[1]) - y[0];
    const int64_t Fx = int64_t(x[3]) - x[0], Fy = int64_t(y[3]) - y[0];
    const int64_t sE = Ex * Ex + Ey * Ey, sF = Fx * Fx + Fy * Fy;
    if (sE == 0 || sF == 0) return;
    // Each gradient is dot * 2^10 / |side|^2, divided directly: the reciprocal 2^30 / |side|^2 keeps too
    // few bits once a side passes a few thousand units (at 10,000 units it is 10 for 10.7). In 128 bits,
    // since a map-range side times a gradient times 2^10 nears 2^63.
    const auto gradient = [](int64_t dot, int64_t s) { return int32_t((__int128(dot) * 1024) / s); };
    // Dividing by the squared side makes one texture span the side at any size. At one unit per
    // pixel a side of 1024 gives 2^20; times 4, over 1024 pixels, that is 2^32, one whole texture.
    int32_t a = gradient(Ex * gx + Ey * gy, sE);
    int32_t b = gradient(Ex * gy - Ey * gx, sE);
    const int32_t c = gradient(Fx * gy - Fy * gx, sF);
    const int32_t d = gradient(-Fx * gx - Fy * gy, sF);
    const int64_t ox = (X0 >> 4) - int64_t(xdim) * 128, oy = (Y0 >> 4) - int64_t(ydim) * 128;
    int32_t P = int32_t((-oy * a - ox * b) >> 28);
    const int32_t Q = int32_t((ox * c - oy * d) >> 28);
    if (spr.cstat & 2) palette_selectBlendTable(spr.blend, (spr.cstat & 0x200) ? 1 : 0);
    const int xbits = tileSizeBits[tile] & 15, ybits = tileSizeBits[tile] >> 4;
    loopTexXBits = xbits;
    loopTexY = ybits;
    if (spr.cstat & 4) {
        a = -a;
        b = -b;
        P = -P;
    }
    loopArgA = int32_t(uint32_t(b) * 4);
    planeStepU = int32_t(uint32_t(a) * 4);
    loopArgB = int32_t(uint32_t(c) * 4);
    planeStepV = int32_t(uint32_t(d) * 4);
    setViewOrigin(int32_t(uint32_t(P) << 22), int32_t(uint32_t(Q) << 22));
    const int w = tileSize[tile].x, h = tileSize[tile].y;
    // floorTexPow2 goes back to 1 after the fill because drawFloor does not set it. A 64 by 128
    // tile gives 1, a width of 48 gives 0.
    floorTexWidth = w;
    floorTexHeight = h;
    floorTexPow2 = (w == (1 << xbits) && h == (1 << ybits)) ? 1 : 0;
    drawOrientation = ((spr.cstat & 2) ? 0x100 : 0) | ((spr.cstat & 0x200) ? 0x80 : 0);
    fillpolygon(n);
    floorTexPow2 = 1;
}

} // namespace

void drawTextured2dMap(int32_t px, int32_t py, int32_t zoom, int16_t angle) {
    const int32_t savedRange = viewRange, savedAspect = viewAspect;
    setaspect(65536, 65536);
    viewDrawnThisFrame = 1;
    std::memset(sectorSeen, 0, sizeof sectorSeen);
    sdlayer_lockFrame();

    Projection view{px,
                    py,
                    int64_t(sineTable[(2048 - angle) & 2047]) * zoom,
                    int64_t(sineTable[(1536 - angle) & 2047]) * zoom,
                    xdim * 2048,
                    ydim * 2048};
    // The gradients invert the projection: at zoom 16384 and angle 1536, gy is 2^42 / 2^22 = 2^20
    // and gx is 0.
    const int32_t scale = int32_t(uint32_t(zoom) * 256);
    // A zoom of 0 shows nothing; its texture gradients stay 0 instead of dividing by it.
    const int32_t gx = scale ? int32_t((int64_t(sineTable[(1536 - angle) & 2047]) << 28) / scale) : 0;
    const int32_t gy = scale ? int32_t((int64_t(sineTable[(2048 - angle) & 2047]) << 28) / scale) : 0;

    // Sprites wait here until the floors are filled, so a neighbouring floor cannot cover a sprite
    // that overhangs it.
    int32_t spriteCount = 0;
    for (int s = 0; s < numsectors && s < MAXSECTORS; s++) {
        if (!(shownSectors[s >> 3] & (1 << (s & 7)))) continue;
        // Read as the tracked accessors do: one count for the flags, one more for the bunch.
        ++sectorChangeCount[s];
        if (sectors[s].floorstat & 0x400) {
            ++sectorChangeCount[s];
            if (!(sectors[s].floorstat & 0x180)) continue;
        }
        if (sectors[s].wallnum <= 0) continue;
        uint8_t mask = 0;
        int32_t n = sectorPolygon(s, view, &mask);
        if (n <= 0 || (mask & 0xF0) != 0xF0) continue;
        const int32_t X0 = scanViewX1[0], Y0 = scanViewY1[0];
        if (mask & 0x0F) {
            n = clipPolygonToWindow(n, mask);
            if (n < 3) continue;
        }
        // The guard ends the walk even if the sprite list loops back on itself.
        int guard = 0;
        for (int i = headspritesect[s]; i >= 0 && i < MAXSPRITES && guard < MAXSPRITES;
             i = nextspritesect[i], guard++) {
            const uint16_t cstat = sprites[i].cstat;
            if ((cstat & 0x20) && !(cstat & 0x8000) && (cstat & 0x48) != 0x48 &&
                spriteCount < MAXSPRITESONSCREEN)
                tsprites[spriteCount++].owner = int16_t(i);
        }
        // Set before the parallax test, so a sector with an unfilled floor still counts as seen
        // and keeps its sprites.
        sectorSeen[s >> 3] |= uint8_t(1 << (s & 7));
        if (sectors[s].floorstat & 1) continue; // a parallaxed floor is not filled
        drawFloor(s, n, X0, Y0, gx, gy, view);
    }

    // Lowest first: sort by z (a shell sort with gaps 2^k - 1) and draw from the largest z.
    int32_t gap = 0;
    // For 10 sprites the passes use gaps 7, 3 and 1.
    while (gap * 2 + 1 < spriteCount)
        gap = gap * 2 + 1;
    if (spriteCount < 2) gap = 0;
    for (; gap > 0; gap >>= 1)
        for (int32_t i = 0; i < spriteCount - gap; i++)
            for (int32_t j = i; j >= 0 && sprites[tsprites[j].owner].z > sprites[tsprites[j + gap].owner].z;
                 j -= gap)
                std::swap(tsprites[j].owner, tsprites[j + gap].owner);
    for (int32_t k = spriteCount - 1; k >= 0; k--)
        drawFloorSprite(tsprites[k].owner, gx, gy, view);

    sdlayer_unlockFrame();
    // The other branch gives 78643, an aspect of 1.2, for a 640 x 480 screen.
    if (r_usenewaspect)
        setaspect(savedRange, savedAspect);
    else
        setaspect(65536, int32_t((int64_t(ydim) * 320 * 65536) / (int64_t(xdim) * 200)));
}
