// Screen tiles in the 8-bit frame, the permanent ring and the end of a frame.
//
// Rasterisation: the tile's rectangle, placed by the origin, scaled by the zoom and turned by the
// angle, is clipped to the clip rectangle as a polygon to find the columns it covers. Each column is
// then one stretched run down the screen: the texel position of the first row's pixel centre and its
// step per row come from the inverse of the placement, and the rows of the run are exactly those whose
// stepped texel position lies inside the tile. The run is cut with the same integers the loop adds up,
// so no pixel outside the tile is ever read, whatever rounding the placement had.

#include "engine/draw2d/rotatesprite.h"

#include "engine/art/cache1d.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/loops.h"
#include "engine/draw2d/polyclip.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/spriteext.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <ctime>

RotateSpriteState rotateSpriteState;

namespace {

void rotatesprite_reset() {
    rotateSpriteState = {};
}
const TestResetHook resetHook(rotatesprite_reset);

constexpr int32_t MIN_ZOOM = 16;      // zooms at or below this draw nothing
constexpr int32_t MAX_TEXELS = 32767; // a texel position must fit a signed 16.16 value

int32_t nextSlot(int32_t i) {
    return (i + 1) & (PERMANENT_SPRITE_SLOTS - 1);
}

int32_t clampToInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// floor(n / d) and ceil(n / d) for d != 0.
int64_t floorDiv(int64_t n, int64_t d) {
    const int64_t q = divideS64Table(n, d);
    return (q * d != n && ((n < 0) != (d < 0))) ? q - 1 : q;
}
int64_t ceilDiv(int64_t n, int64_t d) {
    const int64_t q = divideS64Table(n, d);
    return (q * d != n && ((n < 0) == (d < 0))) ? q + 1 : q;
}

// Narrows [kmin, kmax] to the k with lo <= a + k * d <= hi.
void limitRun(int64_t a, int64_t d, int64_t lo, int64_t hi, int64_t& kmin, int64_t& kmax) {
    if (d == 0) {
        if (a < lo || a > hi) kmax = kmin - 1;
        return;
    }
    if (d > 0) {
        kmin = std::max(kmin, ceilDiv(lo - a, d));
        kmax = std::min(kmax, floorDiv(hi - a, d));
    } else {
        kmin = std::max(kmin, ceilDiv(hi - a, d));
        kmax = std::min(kmax, floorDiv(lo - a, d));
    }
}

// The 8-bit frame for one draw, locked for its lifetime; null when there is none.
struct SpriteFrame {
    uint8_t* frame;
    SpriteFrame() {
        sdlayer_lockFrame();
        frame = (bpp > 8 || !frameRowOffsets || frameBytesPerLine <= 0 || frameRowOffsetsCapacity <= ydim)
                    ? nullptr
                    : frameBuffer;
    }
    ~SpriteFrame() { sdlayer_unlockFrame(); }
    SpriteFrame(const SpriteFrame&) = delete;
    SpriteFrame& operator=(const SpriteFrame&) = delete;
};

// The classic path of one draw, in the 8-bit frame.
void drawClassic(int32_t sx, int32_t sy, int32_t z, int16_t a, int picnum, int8_t dashade, uint8_t dapalnum,
                 int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t cx1, int32_t cy1, int32_t cx2,
                 int32_t cy2) {
    if (!classicValidTile(picnum)) return;
    const int w = tileSize[picnum].x, h = tileSize[picnum].y;
    if (w <= 0 || h <= 0) return;

    SpriteFrame lock;
    if (!lock.frame) return;
    cx1 = std::max(cx1, 0);
    cy1 = std::max(cy1, 0);
    cx2 = std::min(cx2, xdim - 1);
    cy2 = std::min(cy2, ydim - 1);
    if (cx1 > cx2 || cy1 > cy2) return;

    const uint8_t* table = palookup[dapalnum] ? palookup[dapalnum] : palookup[0];
    if (!table || shadeCount <= 0) return;
    const uint8_t* shadeRow = table + 256 * std::clamp<int>(dashade, 0, shadeCount - 1);

    int32_t shifts = 0;
    const uint8_t* pixels = classicGetTilePixels(picnum, &shifts);
    if (!pixels) return;
    const int xshift = shifts & 0xFFFF, yshift = shifts >> 16;
    const int64_t texW = int64_t(w) << xshift, texH = int64_t(h) << yshift;
    // Replacement images more than 4096 times the tile's size are refused: the texel arithmetic below
    // keeps its products inside 64 bits only up to that.
    if (texW > MAX_TEXELS || texH > MAX_TEXELS || xshift > 12 || yshift > 12) return;

    // The origin in texels: the centre plus the animation offsets, or the top-left corner.
    int64_t ox = 0, oy = 0;
    if (!(dastat & RS_TOPLEFT)) {
        ox = (w >> 1) + tileAnim[picnum].xOffset;
        oy = (h >> 1) + tileAnim[picnum].yOffset;
    }
    // Flipped, the tile's rows run upward from the mirrored origin; a top-left origin stays the top.
    const bool flip = dastat & RS_YFLIP;
    const int64_t anchorV = (flip && (dastat & RS_TOPLEFT)) ? h : oy;
    if (flip && !(dastat & RS_TOPLEFT)) oy = h - oy;

    int32_t xScale = 65536, yScale = 65536;
    rotatespriteScaleCoords(&sx, &sy, &z, dastat, cx1 + cx2, cy1 + cy2, &xScale, &yScale);
    const int64_t zx = z;
    int64_t zy = z;
    if (!((dastat & RS_FULLSCREEN) && !(dastat & RS_SCALE320)) && yScale > 0)
        zy = divideS64Table(int64_t(z) << 16, yScale);
    if (zx <= MIN_ZOOM || zy <= MIN_ZOOM || zy > INT32_MAX) return;

    const int64_t c = sineTable[(a + 512) & 2047], s = sineTable[a & 2047];
    // Corners in 16.16 screen units, in order around the tile.
    const int64_t lxs[4] = {-ox, w - ox, w - ox, -ox};
    const int64_t lys[4] = {-oy, -oy, h - oy, h - oy};
    int64_t cornerX[4], cornerY[4];
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (int k = 0; k < 4; k++) {
        cornerX[k] = sx + ((c * lxs[k] * zx - s * lys[k] * zy) >> 14);
        cornerY[k] = sy + ((s * lxs[k] * zx + c * lys[k] * zy) >> 14);
        minX = std::min(minX, cornerX[k]);
        maxX = std::max(maxX, cornerX[k]);
        minY = std::min(minY, cornerY[k]);
        maxY = std::max(maxY, cornerY[k]);
    }
    const int64_t clipLeft = int64_t(cx1) << 16, clipRight = (int64_t(cx2) + 1) << 16;
    const int64_t clipTop = int64_t(cy1) << 16, clipBottom = (int64_t(cy2) + 1) << 16;
    if (maxX <= clipLeft || minX >= clipRight || maxY <= clipTop || minY >= clipBottom) return;

    // Columns whose centres the clipped polygon covers (one more on each side for the polygon's
    // rounding; the runs below decide exactly). Corners beyond the 16.16 range skip the polygon.
    int64_t firstColumn = cx1, lastColumn = cx2;
    if (minX > INT32_MIN && maxX < INT32_MAX && minY > INT32_MIN && maxY < INT32_MAX) {
        for (int k = 0; k < 4; k++) {
            rotPolyX[k] = int32_t(cornerX[k]);
            rotPolyY[k] = int32_t(cornerY[k]);
        }
        const int n = rotatespriteClipPolygon(int32_t(clipLeft), int32_t(clipTop), int32_t(clipRight - 1),
                                              int32_t(clipBottom - 1));
        if (n < 3) return;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int k = 0; k < n; k++) {
            lo = std::min<int64_t>(lo, rotPolyX[k]);
            hi = std::max<int64_t>(hi, rotPolyX[k]);
        }
        firstColumn = std::max<int64_t>(firstColumn, ((lo - 32768) >> 16) - 1);
        lastColumn = std::min<int64_t>(lastColumn, ((hi - 32768) >> 16) + 1);
    }

    // Texel position (16.16, tile texels scaled by the replacement's shifts) per screen pixel.
    const int64_t stepU = divideS64Table(s * (int64_t(1) << (18 + xshift)), zx);
    int64_t stepV = divideS64Table(c * (int64_t(1) << (18 + yshift)), zy);
    if (flip) stepV = -stepV;
    const int64_t maxU = (texW << 16) - 1, maxV = (texH << 16) - 1;
    // The loop steps once past its last pixel: that step must still fit its 32-bit positions.
    if (maxU + std::abs(stepU) > INT32_MAX || maxV + std::abs(stepV) > INT32_MAX) return;
    const int64_t originU = ox * (int64_t(1) << (16 + xshift));
    const int64_t originV = (flip ? anchorV : oy) * (int64_t(1) << (16 + yshift));
    const int64_t dy0 = clipTop + 32768 - sy;
    const int64_t rows = int64_t(cy2) - cy1;

    const bool translucent = (dastat & RS_TRANSLUCENT) || (daalpha >= 85 && daalpha <= 254);
    const bool reverse = (dastat & RS_TRANS_REVERSE) || daalpha >= 169;
    const uint8_t* blend = blendtable[dablend] ? blendtable[dablend] : blendtable[0];
    using Run = void (*)(int32_t, int32_t, int32_t, const uint8_t*, uint8_t*);
    Run run = (dastat & RS_OPAQUE) ? classicStretchRun : classicMaskedStretchRun;
    if (translucent && blend) run = classicTransStretchRun;

    const ClassicLoopState saved = classicLoops;
    loopPitch = frameBytesPerLine;
    loopBlendTable = blend;
    loopBlendReverse = reverse ? 1 : 0;
    classicSetStretchRun(shadeRow, int32_t(stepU), int32_t(stepV), int32_t(texH));

    for (int64_t px = firstColumn; px <= lastColumn; px++) {
        const int64_t dx = (px << 16) + 32768 - sx;
        const int64_t u0 = originU + divideS64Table((c * dx + s * dy0) * (int64_t(4) << xshift), zx);
        const int64_t lyFirst = divideS64Table((c * dy0 - s * dx) * (int64_t(4) << yshift), zy);
        const int64_t v0 = flip ? originV - lyFirst : originV + lyFirst;
        int64_t kmin = 0, kmax = rows;
        limitRun(u0, stepU, 0, maxU, kmin, kmax);
        limitRun(v0, stepV, 0, maxV, kmin, kmax);
        if (kmin > kmax) continue;
        uint8_t* dest = lock.frame + frameRowOffsets[cy1 + kmin] + px;
        run(int32_t(u0 + kmin * stepU), int32_t(v0 + kmin * stepV), int32_t(kmax - kmin + 2), pixels, dest);
    }
    classicLoops = saved;
}

void drawSlot(const PermanentSprite& p) {
    dorotatesprite(p.sx, p.sy, p.z, p.a, p.picnum, p.dashade, p.dapalnum, p.dastat, p.daalpha, p.dablend,
                   p.cx1, p.cy1, p.cx2, p.cy2, p.uniqid);
}

int32_t ringCount() {
    return (permanentTail - permanentHead) & (PERMANENT_SPRITE_SLOTS - 1);
}

// Makes room in a full ring by taking out its oldest expired slot; the live slots keep their order.
// False when every slot is live.
bool dropOldestExpired() {
    for (int32_t i = permanentHead; i != permanentTail; i = nextSlot(i)) {
        if (permanentSprites[i].pages & 0x7F) continue;
        for (int32_t j = i; nextSlot(j) != permanentTail; j = nextSlot(j))
            permanentSprites[j] = permanentSprites[nextSlot(j)];
        permanentTail = (permanentTail + PERMANENT_SPRITE_SLOTS - 1) & (PERMANENT_SPRITE_SLOTS - 1);
        return true;
    }
    return false;
}

bool clipInside(const PermanentSprite& older, const PermanentSprite& p) {
    return older.cx1 >= p.cx1 && older.cy1 >= p.cy1 && older.cx2 <= p.cx2 && older.cy2 <= p.cy2;
}

// An opaque permanent tile hides the older ones it covers: they are killed.
void killCovered(int32_t newSlot) {
    const PermanentSprite& p = permanentSprites[newSlot];
    const int pw = tileSize[p.picnum].x, ph = tileSize[p.picnum].y;
    const bool plain = p.a == 0 && p.z == 65536;
    for (int32_t i = permanentHead; i != newSlot; i = nextSlot(i)) {
        PermanentSprite& o = permanentSprites[i];
        if (!(o.pages & 0x7F) || !classicValidTile(o.picnum) || !clipInside(o, p)) continue;
        const int ow = tileSize[o.picnum].x, oh = tileSize[o.picnum].y;
        if (o.sx == p.sx && o.sy == p.sy && o.z == p.z && o.a == p.a && ow <= pw && oh <= ph) {
            o.pages = 0;
            continue;
        }
        if (plain && o.z == 65536 && o.a == 0) {
            const int64_t x = o.sx >> 16, y = o.sy >> 16, nx = p.sx >> 16, ny = p.sy >> 16;
            if (x >= nx && y >= ny && x + ow <= nx + pw && y + oh <= ny + ph) o.pages = 0;
        }
    }
}

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The slot of `uniqid`: its own, else a free one, else the one drawn longest ago (emptied).
RotateSpriteLerp& lerpSlot(int32_t uniqid) {
    RotateSpriteLerp* table = rotateSpriteState.lerp;
    RotateSpriteLerp* free = nullptr;
    RotateSpriteLerp* oldest = &table[0];
    for (int i = 0; i < ROTATESPRITE_LERP_SLOTS; i++) {
        RotateSpriteLerp& r = table[i];
        if (r.uniqid == uniqid) return r;
        if (r.uniqid == 0) {
            if (!free) free = &r;
        } else if (int64_t(r.tick) < int64_t(oldest->tick) || oldest->uniqid == 0) {
            oldest = &r;
        }
    }
    RotateSpriteLerp& slot = free ? *free : *oldest;
    slot = {};
    return slot;
}

// from + (to - from) * fraction / 65536, rounded down.
int32_t between(int32_t from, int32_t to, int64_t fraction) {
    return int32_t(from + (((int64_t(to) - from) * fraction) >> 16));
}

// Records this call's values for its id and replaces them with the interpolated ones.
void interpolate(int32_t uniqid, int32_t dastat, int32_t& sx, int32_t& sy, int32_t& z, int16_t& a) {
    const int32_t tick = int32_t(timer_tickClock >> 32);
    const int64_t fraction = int64_t((timer_tickClock >> 16) & 0xFFFF);
    RotateSpriteLerp& r = lerpSlot(uniqid);
    const bool fresh = r.uniqid == 0 || (dastat & RS_NO_LERP) ||
                       (int64_t(tick) - r.tick > 1 && !(dastat & RS_LERP_OVER_GAPS)) || tick < r.tick;
    if (fresh) {
        r.uniqid = uniqid;
        r.fromX = sx, r.fromY = sy, r.fromZ = z, r.fromA = a;
    } else if (tick != r.tick) {
        // A new tick: what the id showed in its latest tick is where this one starts from.
        r.fromX = r.toX, r.fromY = r.toY, r.fromZ = r.toZ, r.fromA = r.toA;
    }
    r.tick = tick;
    r.toX = sx, r.toY = sy, r.toZ = z, r.toA = a;
    if (!(dastat & RS_NO_POS_LERP)) {
        sx = between(r.fromX, sx, fraction);
        sy = between(r.fromY, sy, fraction);
    }
    if (!(dastat & RS_NO_ZOOM_LERP)) z = between(r.fromZ, z, fraction);
    if (!(dastat & RS_NO_ANGLE_LERP) && r.fromA != a) {
        // The short way round: a turn from 2000 to 48 passes through 0, not back through 1024.
        const int32_t turn = ((int32_t(a) - r.fromA + 1024) & 2047) - 1024;
        a = int16_t((r.fromA + ((int64_t(turn) * fraction) >> 16)) & 2047);
    }
}

} // namespace

int32_t framePageCount() {
    return videoPageCount;
}

void rotatespriteScaleCoords(int32_t* sx, int32_t* sy, int32_t* z, int32_t dastat, int32_t clipXSum,
                             int32_t clipYSum, int32_t* xScale, int32_t* yScale) {
    const bool narrow = int64_t(xdim) * 3 < int64_t(ydim) * 4;
    if (!(dastat & RS_SCALE320)) {
        if ((dastat & RS_NO_WIDESCREEN) || narrow) {
            *xScale = viewXScale;
            *yScale = viewXScaleInv;
        } else {
            *xScale = 78643;
            *yScale = 54613;
        }
        return;
    }
    // 320x200 units: pixels per unit horizontally (size) and for positions on each axis, in 16.16.
    int64_t size, perX, perY;
    const bool byWidth = (dastat & RS_NO_WIDESCREEN) || narrow;
    if (byWidth) {
        size = (int64_t(xdim) << 16) / 320;
        perX = size;
        perY = size * 6 / 5;
    } else {
        size = (int64_t(ydim) << 16) / 240;
        perX = size;
        perY = (int64_t(ydim) << 16) / 200;
    }
    // Centre of the 320x200 frame on the screen: the screen's, or the clip rectangle's.
    int64_t centreX = (dastat & RS_FULLSCREEN) ? int64_t(xdim) << 15 : (int64_t(clipXSum) + 1) << 15;
    const int64_t centreY = (dastat & RS_FULLSCREEN) ? int64_t(ydim) << 15 : (int64_t(clipYSum) + 1) << 15;
    const int32_t align = dastat & (RS_ALIGN_LEFT | RS_ALIGN_RIGHT);
    if (!byWidth && align) {
        // Wide screens: the 4:3 area against the left or right edge, or stretched over the width.
        if (align == (RS_ALIGN_LEFT | RS_ALIGN_RIGHT)) {
            perX = (int64_t(xdim) << 16) / 320;
            centreX = int64_t(xdim) << 15;
        } else if (align == RS_ALIGN_LEFT) {
            centreX = 160 * perX;
        } else {
            centreX = (int64_t(xdim) << 16) - 160 * perX;
        }
    }
    *sx = clampToInt32(centreX + (((int64_t(*sx) - (160 << 16)) * perX) >> 16));
    *sy = clampToInt32(centreY + (((int64_t(*sy) - (100 << 16)) * perY) >> 16));
    *z = clampToInt32((int64_t(*z) * size) >> 16);
    *xScale = 78643;
    *yScale = 54613;
}

void dorotatesprite(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                    uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t cx1,
                    int32_t cy1, int32_t cx2, int32_t cy2, int32_t uniqid) {
    if (uniqid != 0 && r_rotatespriteinterp) interpolate(uniqid, dastat, sx, sy, z, a);
    if (daalpha == 255) return;
    if (currentRendmode >= 3 && videoModeTag == VIDEO_MODE_TAG_3D) {
        if (prismCalls.dorotatesprite)
            prismCalls.dorotatesprite(sx, sy, z, a, picnum, dashade, dapalnum, dastat, daalpha, dablend, cx1,
                                      cy1, cx2, cy2, uniqid);
        return;
    }
    drawClassic(sx, sy, z, a, picnum, dashade, dapalnum, dastat, daalpha, dablend, cx1, cy1, cx2, cy2);
}

void rotatesprite(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                  uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t cx1,
                  int32_t cy1, int32_t cx2, int32_t cy2) {
    if (uint16_t(picnum) >= MAXTILES || z <= MIN_ZOOM || cx1 > cx2 || cy1 > cy2) return;
    int tile = classicAnimatedTile(picnum);
    if ((drawOrientation & 0x1000) && classicValidTile(tileRotatedCopy[tile].copy))
        tile = tileRotatedCopy[tile].copy;
    if (tileSize[tile].x <= 0 || tileSize[tile].y <= 0) return;

    const bool kept = (dastat & RS_PERMANENT) && currentRendmode != 4 && framePageCount() >= 2;
    const bool deferred = kept && viewDrawnThisFrame;
    if (!deferred) {
        sdlayer_lockFrame();
        dorotatesprite(sx, sy, z, a, int16_t(tile), dashade, dapalnum, dastat, daalpha, dablend, cx1, cy1,
                       cx2, cy2, 0);
        sdlayer_unlockFrame();
    }

    // An opaque full-screen 320x200 picture covers everything the ring holds.
    if ((dastat & RS_OPAQUE) && !(dastat & RS_TRANSLUCENT) && a == 0 && z == 65536 && sx == (160 << 16) &&
        sy == (100 << 16) && cx1 <= 0 && cy1 <= 0 && cx2 >= xdim - 1 && cy2 >= ydim - 1)
        permanentHead = permanentTail = 0;
    if (!kept) return;

    if (ringCount() == PERMANENT_SPRITE_SLOTS - 1 && !dropOldestExpired()) {
        // Every slot is live: this tile is shown once rather than pushing out one still on screen.
        if (deferred) {
            sdlayer_lockFrame();
            dorotatesprite(sx, sy, z, a, int16_t(tile), dashade, dapalnum, dastat, daalpha, dablend, cx1, cy1,
                           cx2, cy2, 0);
            sdlayer_unlockFrame();
        }
        if (!rotateSpriteState.ringFullLogged)
            LOG_F(LOG_WARNING,
                  "Permanent screen tiles: all %d slots in use, tile %d drawn without being kept",
                  PERMANENT_SPRITE_SLOTS - 1, tile);
        rotateSpriteState.ringFullLogged = 1;
        return;
    }
    rotateSpriteState.ringFullLogged = 0;

    PermanentSprite& p = permanentSprites[permanentTail];
    p.sx = sx;
    p.sy = sy;
    p.z = z;
    p.a = a;
    p.picnum = int16_t(tile);
    p.dashade = dashade;
    p.dapalnum = dapalnum;
    p.dastat = uint8_t(dastat);
    p.daalpha = daalpha;
    p.dablend = dablend;
    p.pages = uint8_t(framePageCount() + (deferred ? 0 : 128));
    p.cx1 = cx1;
    p.cy1 = cy1;
    p.cx2 = cx2;
    p.cy2 = cy2;
    p.uniqid = 0;
    if (dastat & RS_OPAQUE) killCovered(permanentTail);
    permanentTail = nextSlot(permanentTail);
}

void videoFinishFrame() {
    if (videoModeTag == VIDEO_MODE_TAG_3D) {
        const int32_t pages = framePageCount();
        sdlayer_lockFrame();
        for (int32_t i = permanentHead; i != permanentTail; i = nextSlot(i)) {
            const int p = permanentSprites[i].pages;
            if (p >= 1 && p <= pages) drawSlot(permanentSprites[i]);
        }
        sdlayer_unlockFrame();
        osd_draw();
        videoShowFrame(0);

        sdlayer_lockFrame();
        for (int32_t i = permanentHead; i != permanentTail; i = nextSlot(i)) {
            PermanentSprite& p = permanentSprites[i];
            if (p.pages >= 0x82) drawSlot(p);
            if (p.pages & 0x7F) p.pages = uint8_t(p.pages - 1);
            if (!(p.pages & 0x7F) && i == permanentHead) permanentHead = nextSlot(permanentHead);
        }
        sdlayer_unlockFrame();
    }

    timer_update();
    cache1d_ageBlocks(&blockCache);
    framePrevTimeMs = frameTimeMs;
    frameTimeMs = monotonicMs();

    // Models that must not animate keep their start time a frame behind, so they stay on frame one.
    const uint32_t elapsed = uint32_t(frameTimeMs - framePrevTimeMs);
    if (spriteExtension)
        for (int i = 0; i < SPRITE_SIDE_RECORDS; i++)
            if (spriteExtension[i].flags & SPREXT_NOANIM)
                spriteExtension[i].animStartTime =
                    int32_t(uint32_t(spriteExtension[i].animStartTime) + elapsed);

    videoFrameCount++;
    viewDrawnThisFrame = 0;
}
