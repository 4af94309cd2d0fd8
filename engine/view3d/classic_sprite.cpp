/*
 * Draws one entry of the ordered sprite list into the classic renderer's columns.
 * classicDrawSprite settles tile, blending, voxel slot and offsets, stores them in spriteDraw and
 * passes control to the face, wall, floor or voxel drawer. The face and wall drawers project the
 * sprite, narrow a top and bottom row per column by the clip records, walked from last to first,
 * and then run the masked or translucent column loop. The voxel drawer narrows its limits the same
 * way but keeps them in colTexU and colScale, which the other two use for texture and scale. Scan
 * entries, clip records and screen positions must be ready beforehand.
 */
#include "engine/view3d/classic_sprite.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_floorsprite.h"
#include "engine/view3d/classic_masked.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_voxelsprite.h"
#include "engine/video/engine.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/byteorder.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/mapdata.h"
#include "engine/map/spriteext.h"

#include <algorithm>
#include <cmath>

// The sprite being drawn. classicDrawSprite fills it before it calls a drawer, and the voxel
// drawer rewrites its cstat when it falls back to a face sprite.
ClassicSpriteDraw spriteDraw;

namespace {

void spriteDrawReset() {
    spriteDraw = ClassicSpriteDraw{};
}
const TestResetHook resetHook(spriteDrawReset);

// The mask wraps any angle into the 2048-step circle, negative ones included, so callers add 1536
// (a quarter turn back) without a range check: 2000 + 1536 = 3536 reads entry 1488.
int32_t sine(int a) {
    return sineTable[a & 2047];
}

// The owner's extension record; null for an owner outside the records (the game may put anything
// there), which then reads as an extension of zeros.
const SpriteExtension* extensionOf(const tsprite* spr) {
    const int owner = spr->owner;
    return owner >= 0 && owner < SPRITE_SIDE_RECORDS ? &spriteExtension[owner] : nullptr;
}

// Saturates instead of wrapping, so a far-off height stays at the end of the range and does not
// turn up on the other side of the view.
int64_t clampToInt32(int64_t v) {
    return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

// Leaves the request at 1, not 0, so a sprite drawn later on level 8 can overwrite the answer. A
// request of 2 drops to 1 here and from then on is answered on level 8 alone.
void answerSpritePick(const tsprite* spr) {
    aimKind = 3;
    aimSector = spr->sectnum;
    aimIndex = spr->owner;
    aimRequest = 1;
}

// The rows of clip record r for the columns of its scan entry.
const int16_t* recordRows(int r) {
    // The pointer is shifted back by the entry's first column so that callers index it by screen
    // column: with start 100 and first column 20, rows[25] reads stored row 105. For a record of
    // kind 0 the callers do not read through it.
    return spriteClipRows + spriteClipStart[r] - scanX1[spriteClipWallSlot[r]];
}

// A record names a scan entry, and one with rows keeps them all inside the row store: a record that
// does not is left out whole rather than read past the store.
bool recordUsable(int r) {
    const int j = spriteClipWallSlot[r];
    if (j < 0 || j >= SCAN_CAPACITY) return false;
    // Kind 0 hides its columns completely and has no rows, so its start is not checked.
    if (spriteClipKind[r] == 0) return true;
    // Both end columns count: an entry from column 10 to 19 needs 10 rows.
    const int64_t first = spriteClipStart[r], count = int64_t(scanX2[j]) - scanX1[j] + 1;
    return first >= 0 && first + count <= spriteClipRowCapacity;
}

// Runs the column loops over x1..x2 with drawSpriteColumns raised for just that time. The clip
// rows, colTexU, colScale, colDepth and the vertical draw state must be set before the call.
void drawColumns(int x1, int x2, int cstat) {
    drawSpriteColumns = 1;
    if (cstat & 2)
        classicTransWallScan(x1, x2, (cstat & 8) ? 0 : 1);
    else
        classicMaskedWallScan(x1, x2, (cstat & 8) ? 0 : 1);
    drawSpriteColumns = 0;
    drawReplacementImage = nullptr;
}

void drawWallSprite();
void drawVoxelSprite();

} // namespace

// A request of 2 is answered on whichever level is being drawn, other positive requests on level 8
// alone.
int classicSpritePickWanted() {
    return aimRequest > 0 && (yaxDrawLevel == 8 || aimRequest == 2);
}

// Takes the sign of the cross product of the wall's direction and the vector from its first point
// to the sprite. For a wall from (0,0) to (10,0), a sprite at (5,3) gives 3 * 10 = 30, so 1, and
// one at (5,-3) gives 0. A point on the line counts as 1, a bad wall index gives 0.
int classicSpriteWallSide(const tsprite* spr, int wall) {
    if (!wallInMap(wall)) return 0;
    const int p2 = wallPoint2(wall);
    if (p2 < 0) return 0;
    const int64_t x1 = walls[wall].x, y1 = walls[wall].y;
    const int64_t side =
        (int64_t(spr->y) - y1) * (walls[p2].x - x1) - (int64_t(walls[p2].y) - y1) * (int64_t(spr->x) - x1);
    return side >= 0 ? 1 : 0;
}

// A face sprite has a single depth, so the wall's end depths mostly settle it: beyond both ends is
// hidden, nearer than or level with both is not. With ends at 1000 and 3000 and the sprite at 2000
// the depths cannot tell, and the side of the wall decides.
int classicFaceSpriteHidden(int j, const tsprite* spr, int32_t d) {
    const int32_t d1 = scanY1[j], d2 = scanY2[j];
    if (d > d1 && d > d2) return 1;
    if ((d > d1) != (d > d2)) return classicSpriteWallSide(spr, scanWall[j]) == 0 ? 1 : 0;
    return 0;
}

// Tells whether scan entry j hides part of a sprite that spans a to b, and in which columns. The
// cheap depth tests come first, then the sprite's ends against the wall's line, then the wall's
// ends against the sprite's line; if the two cross, the range is cut at the crossing. Points a and
// b must run left to right on screen, or the signs below turn round. The range has meaning only
// when the result is nonzero, and it may come out empty.
int classicWallSpriteClipRange(int j, const tsprite* spr, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                               int32_t ymin, int32_t ymax, int32_t* rangeStart, int32_t* rangeEnd) {
    const int32_t dmin = std::min(scanY1[j], scanY2[j]), dmax = std::max(scanY1[j], scanY2[j]);
    // The sprite is no farther than the wall's nearest end, so nothing is hidden and the range
    // stays unwritten.
    if (ymax <= dmin) return 0;
    *rangeStart = scanX1[j];
    *rangeEnd = scanX2[j];
    // The sprite lies wholly behind the wall, so the entry's full column range stands.
    if (ymin > dmax) return 1;

    const int wall = scanWall[j];
    if (!wallInMap(wall)) return 0;
    const int p2 = wallPoint2(wall);
    if (p2 < 0) return 0;
    // Products in 64 bits: on a large map the 32-bit ones overflow and flip the answer.
    const int64_t w1x = walls[wall].x, w1y = walls[wall].y;
    const int64_t dx = walls[p2].x - w1x, dy = walls[p2].y - w1y;
    // Same sign rule as classicSpriteWallSide: a negative value puts the point on the side the
    // wall hides.
    auto side = [&](int64_t px, int64_t py) { return dx * (py - w1y) - dy * (px - w1x); };
    const int64_t sA = side(ax, ay), sB = side(bx, by);
    // A sprite whose origin lies exactly on the wall's line has no side of its own. The sector
    // decides then: it is hidden if the wall leads into the sprite's sector, which means that it
    // hangs on the far face.
    const bool onLine = (int64_t(spr->y) - w1y) * dx == (int64_t(spr->x) - w1x) * dy;
    const bool sameSector = walls[wall].nextsector == spr->sectnum;

    // With one end on the line its term is zero, so the sum carries the sign of the other end.
    if (sA == 0 || sB == 0) return onLine ? sameSector : (sA + sB < 0);
    // Both ends on one side: the whole sprite is hidden or the whole of it is not.
    if ((sA > 0) == (sB > 0)) return sA + sB < 0;

    // The reverse test, the wall's ends against the sprite's line. A positive value puts the
    // wall's end in front of the sprite.
    auto cross = [&](int64_t px, int64_t py) {
        return (int64_t(bx) - ax) * (py - ay) - (int64_t(by) - ay) * (px - ax);
    };
    const int64_t tA = cross(w1x, w1y), tB = cross(w1x + dx, w1y + dy);
    if (tA == 0 || tB == 0 || (tA > 0) == (tB > 0)) return tA + tB > 0;
    if (onLine) return sameSector;

    // The cross value changes linearly along the wall, so it reaches zero at the fraction tA / (tA
    // - tB) from the first point: tA = 3 and tB = -1 put the crossing at three quarters of the
    // wall. The signs differ here, so the divisor is not zero.
    const int64_t px = w1x - viewPosX + divideS64Table(dx * tA, tA - tB);
    const int64_t py = w1y - viewPosY + divideS64Table(dy * tA, tA - tB);
    const int64_t depth = (px * viewCosRange + py * viewSinRange) >> 14;
    // A crossing at or behind the eye has no screen column, and the division below needs a
    // positive depth.
    if (depth <= 0) return 0;
    const int64_t lateral = (py * viewCos - px * viewSin) >> 14;
    // Perspective projection around the middle of the view: lateral 50 at depth 100 with a half
    // width of 160 gives 80 + 160 = 240, which the next line makes 241.
    int64_t column = divideS64Table(lateral * halfViewWidth, depth) + halfViewWidth;
    if (lateral >= 0) column++;
    // If the wall's first point is in front, the hidden part runs from the entry's left edge to
    // the crossing; otherwise it runs from the crossing to the right edge.
    if (tA >= 0)
        *rangeEnd = int32_t(std::min<int64_t>(scanX2[j], column));
    else
        *rangeStart = int32_t(std::max<int64_t>(scanX1[j], column));
    return 1;
}

// Works out the sprite's world heights and sets the vertical texture state that the column loops
// read. Heights grow downward and one texel takes 4 * yrepeat units. On the way through
// classicDrawSprite a zero yrepeat, a divisor here, has already been turned away.
void classicSpriteVerticalSetup(const tsprite* spr, int sector, int tileHeight, int yOffset, int picnum,
                                int cstat, int32_t* zTop, int32_t* zBottom, int32_t imageShift) {
    const int64_t yrep = spr->yrepeat;
    int64_t bottom = int64_t(spr->z) - int64_t(yOffset) * yrep * 4;
    // Bit 0x80 centres the sprite on its z by moving it down half its height. An odd height gets
    // another half texel to stay on whole texels: height 5 at yrepeat 64 moves 640 + 128 = 768
    // units, so three texels lie below z and two above.
    if (cstat & 0x80) {
        bottom += int64_t(tileHeight) * yrep * 2;
        if (tileHeight & 1) bottom += yrep * 2;
    }
    const int64_t top = bottom - int64_t(tileHeight) * yrep * 4;
    *zBottom = int32_t(clampToInt32(bottom));
    *zTop = int32_t(clampToInt32(top));

    drawOrientation = 0;
    drawPicnum = int16_t(classicValidTile(picnum) ? picnum : 0);
    // imageShift packs two enlargements of the tile's pixels as powers of two: x in the low 16
    // bits, y in the high 16.
    const int xshift = imageShift & 0xFFFF, yshift = (imageShift >> 16) & 0xFFFF;
    const int width = classicValidTile(picnum) ? tileSize[picnum].x : 0;
    const SpriteExtension* ext = extensionOf(spr);
    const int pan = ext ? ext->xpanning : 0;
    // Panning is a fraction of the width in 256ths, taken backwards: width 128 with pan 64 starts
    // at 128 * 192 / 256 = texel 96. The mask turns a pan of 0 into 0 and not a full width.
    drawPanU = int32_t((int64_t(width << xshift) * ((256 - pan) & 255)) >> 8);
    drawPanV = 0;
    drawVisibility = viewGlobalVisibility;
    // The factor is (visibility + 16) / 16, so a sector value of 16 doubles the global one. The
    // sum wraps at 256, which makes 240 give zero.
    if (sectorInMap(sector) && sectors[sector].visibility != 0)
        drawVisibility = (viewGlobalVisibility * ((sectors[sector].visibility + 16) & 255)) >> 4;

    const int hb = ((classicValidTile(picnum) ? tileSizeBits[picnum] : 0) >> 4) + yshift;
    const int64_t th = int64_t(tileHeight) << yshift;
    int32_t step;
    // The shift form needs a height that is exactly a power of two, and th below 512 keeps 13 - hb
    // positive. Both branches give the same step: height 64 at yrepeat 64 yields 65536 / 64 = 1024
    // here and 4194304 / 4096 = 1024 below. A column shift of 0 goes with the height in
    // loopTexHeight.
    if (hb < 16 && (int64_t(1) << hb) == th && th < 512) {
        drawColumnShift = int16_t(32 - hb);
        step = int32_t(divideS64Table((int64_t(512) << yshift) << (13 - hb), yrep));
    } else {
        loopTexHeight = uint32_t(th);
        drawColumnShift = 0;
        const int64_t den = yrep * th;
        step = den != 0 ? int32_t(divideS64Table(int64_t(1) << (yshift + 22), den)) : 0;
    }
    // drawStartV is the texture position at eye height, measured from the sprite's top. A vertical
    // flip measures it from the bottom with a negative step, so the picture starts at the lower
    // edge. The unclamped heights are used, since the clamped ones would shift the texture.
    if (cstat & 8) {
        drawStepV = -step;
        drawStartV = ((int64_t(viewPosZ) - bottom) * -int64_t(step)) << 8;
    } else {
        drawStepV = step;
        drawStartV = ((int64_t(viewPosZ) - top) * int64_t(step)) << 8;
    }
}

void classicDrawSprite(int i) {
    if (i < 0 || i >= MAXSPRITESONSCREEN) return;
    tsprite* spr = tspriteDrawOrder[i];
    if (!spr) return;
    // The editor and the game may leave anything in a tsprite: a sector outside the map or a tile
    // outside the store would index the tables below.
    if (spr->sectnum < 0 || spr->owner < 0 || spr->sectnum >= numsectors) return;
    // The unsigned cast turns negative tiles into large values, so one comparison rejects both
    // ends.
    if (uint16_t(spr->picnum) >= 30720) return;

    int picnum = spr->picnum;
    const uint8_t renderFlags = spr->clipdist;
    // With bit 0x10 set, picnum is used directly as a voxel slot further down, so it must not be
    // animated or replaced as a tile.
    if (!(renderFlags & 0x10)) {
        if (tileAnim[picnum].typeSpeed & 0xC0) {
            const int animated = picnum + tileAnimationOffset(picnum);
            // An offset that leaves the tile store keeps the unanimated tile.
            if (classicValidTile(animated)) picnum = animated;
            // Written back because code that gets the tsprite itself, such as the floor drawer,
            // would otherwise still see the old tile.
            spr->picnum = int16_t(picnum);
        }
        if (spr->owner >= 16384 && (drawOrientation & 0x1000)) {
            const int copy = tileRotatedCopy[picnum].copy;
            if (classicValidTile(copy)) {
                picnum = copy;
                spr->picnum = int16_t(picnum);
            }
        }
    }

    const SpriteExtension* ext = extensionOf(spr);
    int cstat = spr->cstat;
    int blend = spr->blend;
    const float alpha = ext ? ext->alpha : 0.f;
    // The owner's alpha counts only if the sprite is not translucent already. At 1 or more nothing
    // would show, so the sprite is dropped.
    if (!(cstat & 2) && alpha > 0.f) {
        if (alpha >= 1.f) return;
        const int n = numalphatabs;
        if (n > 0) {
            // Spreads alpha over the n blend tables used in both directions. With n = 3 there are
            // 7 steps: alpha 0.25 rounds to 2 and takes table 2, alpha 0.8 rounds to 6, is past n,
            // and takes table 7 - 6 = 1 reversed.
            const int u = 2 * n + (n & 1);
            const int w = int(std::nearbyint(alpha * float(u)));
            const bool reversed = w > n;
            const int chosen = reversed ? u - w : w;
            // Rounded to an end of the scale: at the reversed end the sprite is invisible and is
            // skipped, at the other it stays opaque.
            if (chosen < 1) {
                if (reversed) return;
            } else {
                blend = chosen;
                cstat = reversed ? (cstat | 0x202) : ((cstat | 2) & ~0x200);
            }
        } else if (alpha >= 2.f / 3.f) {
            // Without alpha tables the sprite falls into thirds: opaque below one third,
            // translucent up to two thirds, reversed translucent above that.
            cstat |= 0x202;
        } else if (alpha >= 1.f / 3.f) {
            cstat = (cstat | 2) & ~0x200;
        }
        spr->cstat = uint16_t(cstat);
    }

    // The voxel path clears the alignment bits in this copy alone. spr->cstat keeps them, because
    // drawVoxelSprite still needs to know whether the sprite is wall-aligned.
    int local = cstat;
    int voxelSlot = -1;
    if (!(renderFlags & 0x10)) {
        const int slot = tileToVoxel[picnum];
        // Sprites with bit 0x20, the floor-aligned and sloped ones, keep their tile, and so does
        // one whose extension forbids a model.
        if (!(local & 0x20) && r_voxels != 0 && slot != -1 && !(ext && (ext->flags & SPREXT_NOMODEL)) &&
            slot >= 0 && slot < MAXVOXELS) {
            voxelSlot = slot;
            local &= ~0x30;
        }
    } else if (picnum < MAXVOXELS) {
        voxelSlot = picnum;
        local &= ~0x30;
    }
    const int tw = tileSize[picnum].x, th = tileSize[picnum].y;
    // An empty tile is no obstacle for a voxel, whose size comes from the model.
    if (voxelSlot < 0 && (tw <= 0 || th <= 0)) return;
    // Both repeats scale the projected size and yrepeat is a divisor in the drawers, so zero has
    // to stop here.
    if (spr->xrepeat == 0 || spr->yrepeat == 0) return;

    drawPal = palookup[spr->pal] ? spr->pal : 0;
    drawShade = spr->shade;
    if (local & 2) palette_selectBlendTable(blend, (cstat & 0x200) ? 1 : 0);

    int xOffset = tileAnim[picnum].xOffset + spr->xoffset;
    int yOffset = tileAnim[picnum].yOffset + spr->yoffset;
    int slope = 0;
    if ((local & 0x30) == 0x30) {
        // With both alignment bits set, the two offset bytes form one signed 16-bit slope, xoffset
        // the low byte: 0 and 1 give 256, -1 and -1 give -1. A nonzero slope means that they are
        // not offsets, so the tile's own offsets are used alone.
        slope = int16_t(uint16_t(uint8_t(spr->xoffset)) | uint16_t(uint8_t(spr->yoffset)) << 8);
        if (slope != 0) {
            xOffset = tileAnim[picnum].xOffset;
            yOffset = tileAnim[picnum].yOffset;
        }
    }

    spriteDraw.spr = spr;
    spriteDraw.entry = i;
    spriteDraw.picnum = picnum;
    spriteDraw.cstat = local;
    spriteDraw.voxelSlot = voxelSlot;
    spriteDraw.tileWidth = tw;
    spriteDraw.tileHeight = th;
    spriteDraw.xOffset = xOffset;
    spriteDraw.yOffset = yOffset;
    spriteDraw.slope = slope;
    spriteDraw.sector = spr->sectnum;
    spriteDraw.screenX = tspriteScreen[i].x;
    spriteDraw.depth = tspriteScreen[i].depth;

    // Must come before the switch: the alignment bits are already cleared for a voxel, so it would
    // be drawn as a face sprite.
    if (voxelSlot >= 0) {
        drawVoxelSprite();
        return;
    }
    switch (local & 0x30) {
    case 0:
        classicDrawFaceSprite();
        break;
    case 0x10:
        drawWallSprite();
        break;
    default:
        classicDrawFloorSprite(spr, spriteDraw.depth, xOffset, yOffset);
        break;
    }
}

// Draws a sprite that always faces the view. It has one depth, so a single scale serves the whole
// rectangle. Horizontal and vertical positions are in 256ths of a pixel until they are shifted
// down to columns and rows.
void classicDrawFaceSprite() {
    const ClassicSpriteDraw& sd = spriteDraw;
    const tsprite* spr = sd.spr;
    if (!spr || !classicValidTile(sd.picnum) || !sectorInMap(sd.sector)) return;
    const int32_t d = sd.depth;
    if (d < 1025) return;
    const int w = sd.tileWidth, h = sd.tileHeight;
    if (w <= 0 || h <= 0) return;
    const int cstat = sd.cstat;
    const int64_t s = divideS64Table(int64_t(viewXScale) << 19, d);
    const int32_t xs = int32_t(int64_t(viewAspectRecip) * spr->xrepeat);
    const int32_t W = int32_t((int64_t(int32_t(int64_t(xs) * w)) * s) >> 30);
    // For tiles narrower than 2048 texels the bound is 0. It also guarantees a positive W for the
    // texture step's division below.
    if (W <= (w >> 11)) return;
    const int32_t H = int32_t((int64_t(spr->yrepeat) * h * s) >> 14);
    // Drops sprites squeezed to about half a pixel or less for 64 texels: H must reach 130, since
    // 130 / 2 = 65 is the first value above 64.
    if ((H >> 1) <= h) return;

    int32_t shifts = 0;
    classicGetTilePixels(sd.picnum, &shifts);
    drawReplacementImage = nullptr;
    const int xshift = shifts & 0xFFFF;

    int64_t L = int64_t(sd.screenX) - (W >> 1);
    // An odd width leaves half a texel over after halving, and the shift by 31 in place of 30
    // gives just that half.
    if (w & 1) L += int32_t((int64_t(xs) * s) >> 31);
    const int64_t o = int32_t((int64_t(sd.xOffset) * xs * s) >> 30);
    // A mirrored sprite has its offset on the other side.
    L = (cstat & 4) ? L + o : L - o;

    int64_t T = int64_t(viewHorizonRow) * 256 - H + int32_t(((int64_t(spr->z) - viewPosZ) * s) >> 16) -
                int32_t((int64_t(sd.yOffset) * spr->yrepeat * s) >> 14);
    if (cstat & 0x80) {
        T += H >> 1;
        if (h & 1) T += int32_t((int64_t(spr->yrepeat) * s) >> 15);
    }
    const int64_t B = T + H - 1;
    // Setting the low 8 bits compares pixel rows: T = 512 and B = 700 both become 767, so the
    // sprite does not reach a second row and is dropped.
    if ((T | 255) >= (B | 255)) return;

    // lx is the column before the first one drawn, hence the limit of -1 and the loops from lx +
    // 1. With L = 640, lx is 2 and drawing starts at column 3, the first whose left edge is past
    // L, so the texture position cannot begin below zero.
    const int32_t lx = int32_t(std::max<int64_t>(L >> 8, -1));
    const int32_t rx = int32_t(std::min<int64_t>((L + W - 1) >> 8, viewWidth - 1));
    if (lx >= rx) return;

    const sector& sec = sectors[sd.sector];
    int64_t ceilRow = 0, floorRow = 0x7FFFFFFF;
    // A plane with either low stat bit set has no single height to cut at, so its limit stays
    // open. The others cut at their projected row with one row to spare.
    if (!(sec.ceilingstat & 3))
        ceilRow = (((int64_t(sec.ceilingz) - viewPosZ) * s) >> 24) + viewHorizonRow - 1;
    if (!(sec.floorstat & 3)) floorRow = viewHorizonRow + (((int64_t(sec.floorz) - viewPosZ) * s) >> 24) + 1;
    // The clip rows are 16-bit, so the limits are brought into that range before they are stored.
    const int32_t top = int32_t(std::max<int64_t>(std::max(T >> 8, ceilRow), -32768));
    const int32_t bottom = int32_t(std::min<int64_t>(std::min(B >> 8, floorRow), 32767));
    if (top >= bottom) return;

    for (int c = lx + 1; c <= rx; c++) {
        clipTop[c] = int16_t(std::max<int32_t>(viewClipTop[viewWindowX1 + c] - viewWindowY1, top));
        clipBottom[c] = int16_t(std::min<int32_t>(viewClipBottom[viewWindowX1 + c] - viewWindowY1, bottom));
    }

    // Collects the kinds of record (1 for top rows, 2 for bottom rows) that have already spanned
    // the whole sprite; earlier records of that kind are then skipped.
    int done = 0;
    for (int r = std::min<int>(spriteClipCount, SPRITE_CLIP_CAPACITY) - 1; r >= 0; r--) {
        const int kind = spriteClipKind[r];
        if (kind != 0 && (done & kind)) continue;
        if (!recordUsable(r)) continue;
        const int j = spriteClipWallSlot[r];
        if (scanX1[j] > rx || scanX2[j] <= lx) continue;
        if (!classicFaceSpriteHidden(j, spr, d)) continue;
        const int lo = std::max(scanX1[j], lx + 1), hi = std::min(scanX2[j], rx);
        const int16_t* rows = recordRows(r);
        const bool covers = lx + 1 >= scanX1[j] && rx <= scanX2[j];
        if (kind == 0) {
            if (lo <= hi) {
                // The record hides every column of the sprite, so there is nothing left to draw or
                // to pick.
                if (covers) return;
                for (int c = lo; c <= hi; c++)
                    clipBottom[c] = 0;
            }
        } else if (kind == 1) {
            for (int c = lo; c <= hi; c++)
                clipTop[c] = std::max(clipTop[c], rows[c]);
            if (covers) done |= 1;
        } else {
            for (int c = lo; c <= hi; c++)
                clipBottom[c] = std::min(clipBottom[c], rows[c]);
            if (covers) done |= 2;
        }
    }
    bool any = false;
    for (int c = lx + 1; c <= rx && !any; c++)
        any = clipTop[c] < clipBottom[c];
    if (!any) return;

    // The test uses the clipped rectangle and not the texture, so transparent texels inside it can
    // be picked too. It comes after clipping so that a hidden part gives no answer.
    if (classicSpritePickWanted() && lx < aimPointX && aimPointX <= rx && clipTop[aimPointX] <= aimPointY &&
        aimPointY < clipBottom[aimPointX])
        answerSpritePick(spr);

    int32_t zTop, zBottom;
    classicSpriteVerticalSetup(spr, sd.sector, h, sd.yOffset, sd.picnum, cstat, &zTop, &zBottom, shifts);

    // Texels per column in 16.16 fixed point: width 64 drawn 128 pixels wide (W = 32768) gives
    // 32768, half a texel per column.
    const int32_t u = int32_t(divideS64Table(int64_t(int64_t(w) << xshift) << 24, W));
    int32_t S, step;
    if (cstat & 4) {
        // A mirrored sprite measures from its right edge and steps backwards.
        S = int32_t(((int64_t(lx + 1) * 256 - (L + W - 1)) * -int64_t(u)) >> 8);
        step = -u;
    } else {
        S = int32_t(((int64_t(lx + 1) * 256 - L) * int64_t(u)) >> 8);
        step = u;
    }
    // The product is formed unsigned because it may pass the 32-bit range, where signed arithmetic
    // would be undefined.
    for (int c = lx + 1, k = 0; c <= rx; c++, k++)
        colTexU[c] = int32_t(uint32_t(S) + uint32_t(k) * uint32_t(step)) >> 16;

    const int32_t scale = int32_t((int64_t(viewXScaleInv) * d) >> 19);
    const float depthStep =
        8.f * float(viewXScaleInv) * float(d) * ((cstat & 8) ? -1.f : 1.f) / float(spr->yrepeat * h);
    for (int c = lx + 1; c <= rx; c++) {
        colScale[c] = scale;
        colDepth[c] = depthStep;
    }
    drawColumns(lx + 1, rx, cstat);
}

namespace {

// Draws an upright sprite with a fixed direction as if it were a short wall: both ends are
// projected, the texture is stepped in perspective, and the sprite gets its own scan entry so that
// the wall edge code can fill its clip rows.
void drawWallSprite() {
    const ClassicSpriteDraw& sd = spriteDraw;
    tsprite* spr = sd.spr;
    const int cstat = sd.cstat;
    const int w = sd.tileWidth, h = sd.tileHeight;
    const int xo = (cstat & 4) ? -sd.xOffset : sd.xOffset;
    const int yo = (cstat & 8) ? -sd.yOffset : sd.yOffset;

    const int64_t dx = int64_t(sine(spr->ang)) * spr->xrepeat;
    const int64_t dy = int64_t(sine(spr->ang + 1536)) * spr->xrepeat;
    // Distance in texels from the sprite's origin to its first end: 32 for a 64 wide tile without
    // offset.
    const int64_t k = (w >> 1) + xo;
    int64_t x1 = int64_t(spr->x) - ((dx * k) >> 16) - viewPosX;
    int64_t y1 = int64_t(spr->y) - ((dy * k) >> 16) - viewPosY;
    int64_t x2 = x1 + ((dx * w) >> 16);
    int64_t y2 = y1 + ((dy * w) >> 16);

    auto depthOf = [](int64_t x, int64_t y) { return int32_t((x * viewCosRange + y * viewSinRange) >> 6); };
    auto lateralOf = [](int64_t x, int64_t y) { return int32_t((y * viewCos - x * viewSin) >> 6); };
    int32_t dA = depthOf(x1, y1), dB = depthOf(x2, y2);
    // Only a sprite with both ends behind the eye is dropped here; with one end in front it goes
    // on to be cut by classicClipWallToView.
    if (dA <= 0 && dB <= 0) return;
    int32_t lA = lateralOf(x1, y1), lB = lateralOf(x2, y2);
    bool swapped = false;
    // The sprite is seen from behind. Bit 0x40 makes it one-sided, so it vanishes; otherwise the
    // ends change places to run left to right again, and swapped records that the texture has to
    // be turned.
    if (int64_t(lA) * dB - int64_t(lB) * dA >= 0) {
        if (cstat & 0x40) return;
        std::swap(dA, dB);
        std::swap(lA, lB);
        std::swap(x1, x2);
        std::swap(y1, y2);
        swapped = true;
    }
    const int64_t ax = x1 + viewPosX, ay = y1 + viewPosY, bx = x2 + viewPosX, by = y2 + viewPosY;

    int32_t sx1, sy1, sx2, sy2;
    if (!classicClipWallToView(lA, dA, lB, dB, &sx1, &sy1, &sx2, &sy2)) return;
    if (sx1 < 0 || sx2 >= viewWidth || sx1 > sx2 || sy1 <= 0 || sy2 <= 0) return;

    int32_t shifts = 0;
    classicGetTilePixels(sd.picnum, &shifts);
    drawReplacementImage = nullptr;
    const int64_t texW = int64_t(w) << (shifts & 0xFFFF);

    const int64_t hx = halfViewWidth;
    // The texture position is the quotient N / D, and both parts change linearly with the column.
    // The division is done every fourth column to save time, and the columns between are
    // interpolated.
    const int64_t dStep = (int64_t(dB) - dA) >> 8;
    int64_t D = (((sx1 - hx) * dStep) >> 2) + (((int64_t(lA) - lB) * viewWidth) >> 11);
    int64_t N = ((((int64_t(viewWidth) * lA) >> 10) - (((sx1 - hx) * dA) >> 9)) * texW >> 3) << 10;
    const int64_t nStep = ((texW * dA) >> 10) << 10;
    auto quotient = [](int64_t n, int64_t dd) { return dd != 0 ? divideS64Table(n, dd) : 0; };
    int64_t u0 = quotient(N, D);
    colTexU[sx1] = int32_t(u0 >> 8);
    // With u0 = 0 and u4 = 1024 the four columns get 1, 2, 3 and 4. The last round can write up to
    // three entries past sx2, so colTexU needs that much room beyond the view.
    for (int c = sx1; c < sx2; c += 4) {
        D += dStep;
        N -= nStep;
        const int64_t u4 = quotient(N, D);
        const int64_t m = (u0 + u4) >> 1;
        colTexU[c + 1] = int32_t((u0 + m) >> 9);
        colTexU[c + 2] = int32_t((u0 + u4) >> 9);
        colTexU[c + 3] = int32_t((m + u4) >> 9);
        colTexU[c + 4] = int32_t(u4 >> 8);
        u0 = u4;
    }
    // Rounding can push the end columns just off the texture, so these two are pulled back in.
    if (colTexU[sx1] < 0) colTexU[sx1] = 0;
    if (colTexU[sx2] > texW - 1) colTexU[sx2] = int32_t(texW - 1);
    // A back view and a horizontal flip cancel each other, so the texture is mirrored when exactly
    // one of them holds.
    if (swapped != bool(cstat & 4))
        for (int c = sx1; c <= sx2; c++)
            colTexU[c] = int32_t(texW - 1 - colTexU[c]);

    // The entry must be complete before the classicWallEdgeFlat calls below, which are given this
    // slot. scanWall is -1 because no map wall stands behind it.
    const int slot = SPRITE_WALL_SLOT;
    scanViewX1[slot] = lA;
    scanViewY1[slot] = dA;
    scanViewX2[slot] = lB;
    scanViewY2[slot] = dB;
    scanX1[slot] = sx1;
    scanX2[slot] = sx2;
    scanY1[slot] = sy1;
    scanY2[slot] = sy2;
    scanWall[slot] = -1;
    scanSector[slot] = spr->sectnum;

    int32_t zTop, zBottom;
    classicSpriteVerticalSetup(spr, sd.sector, h, yo, sd.picnum, cstat, &zTop, &zBottom, shifts);
    const sector& sec = sectors[sd.sector];
    // Heights grow downward, so the larger value cuts the top and the smaller one cuts the bottom.
    if (!(sec.ceilingstat & 1)) zTop = std::max(zTop, sec.ceilingz);
    if (!(sec.floorstat & 1)) zBottom = std::min(zBottom, sec.floorz);
    classicWallEdgeFlat(clipTop, slot, int32_t(clampToInt32(int64_t(zTop) - viewPosZ)));
    classicWallEdgeFlat(clipBottom, slot, int32_t(clampToInt32(int64_t(zBottom) - viewPosZ)));

    // Inverse depth is linear across the screen while depth is not, so the scale is stepped from
    // end to end and inverted again for each column.
    const int32_t s1 = int32_t(divideS64Table(int64_t(viewXScale) << 19, sy1));
    const int32_t s2 = int32_t(divideS64Table(int64_t(viewXScale) << 19, sy2));
    const int32_t span = sx2 - sx1;
    // A sprite one column wide has a span of 0 and needs no step.
    const int32_t sStep = span != 0 ? divideS32Table(s2 - s1, span) : 0;
    const float F = float(int64_t(1) << 54) / float(spr->yrepeat * h) * ((cstat & 8) ? -1.f : 1.f);
    const float numer = float(viewAspect) * 524288.f * viewWidthFloat / 320.f;
    const float g = numer / float(sy1);
    const float dg = span != 0 ? (numer / float(sy2) - g) / float(span) : 0.f;
    for (int c = sx1, kk = 0; c <= sx2; c++, kk++) {
        colScale[c] = classicInverse(int32_t(int64_t(s1) + int64_t(kk) * sStep)) << 2;
        colDepth[c] = F / (g + float(kk) * dg);
    }

    const int32_t ymin = std::min(sy1, sy2), ymax = std::max(sy1, sy2);
    for (int r = std::min<int>(spriteClipCount, SPRITE_CLIP_CAPACITY) - 1; r >= 0; r--) {
        if (!recordUsable(r)) continue;
        const int j = spriteClipWallSlot[r];
        if (scanX1[j] > sx2 || scanX2[j] < sx1) continue;
        int32_t rs, re;
        if (!classicWallSpriteClipRange(j, spr, int32_t(ax), int32_t(ay), int32_t(bx), int32_t(by), ymin,
                                        ymax, &rs, &re))
            continue;
        const int lo = std::max(rs, sx1), hi = std::min(re, sx2);
        const int16_t* rows = recordRows(r);
        switch (spriteClipKind[r]) {
        case 0:
            if (lo <= hi) {
                // Compares with the range just returned and not with the entry's columns, since a
                // wall that crosses the sprite hides just part of it.
                if (sx1 >= rs && sx2 <= re) return;
                for (int c = lo; c <= hi; c++)
                    clipBottom[c] = 0;
            }
            break;
        case 1:
            for (int c = lo; c <= hi; c++)
                clipTop[c] = std::max(clipTop[c], rows[c]);
            break;
        default:
            for (int c = lo; c <= hi; c++)
                clipBottom[c] = std::min(clipBottom[c], rows[c]);
            break;
        }
    }

    if (classicSpritePickWanted() && sx1 <= aimPointX && aimPointX <= sx2 &&
        clipTop[aimPointX] <= aimPointY && aimPointY <= clipBottom[aimPointX])
        answerSpritePick(spr);

    drawColumns(sx1, sx2, cstat);
}

// The voxel's pick box: the full model's projected size around the sprite, limited by its sector's
// ceiling and floor rows as a face sprite is.
void voxelPickTest(const tsprite* spr, int slot, int32_t xsize, int32_t d, const sector& sec) {
    // The model's header starts with its three sizes, and the vertical pivot is at byte 20, all
    // little-endian. The caller has already checked that the full model is there.
    const uint8_t* mip = voxelMips[slot][0];
    const int64_t xsiz = int32_t(byteorder_le32(mip)), ysiz = int32_t(byteorder_le32(mip + 4));
    const int64_t zsiz = int32_t(byteorder_le32(mip + 8)), zpivot = int32_t(byteorder_le32(mip + 20));
    const int64_t scale = voxelScale[slot];
    const int64_t s = divideS64Table(int64_t(viewXScale) << 19, d);
    const int64_t sx = (scale * xsize * viewAspectRecip) >> 16;
    // The box is as wide as the average of the two horizontal sizes and ignores the model's angle.
    const int64_t W = (((xsiz + ysiz) >> 1) * sx * s) >> 30;
    const int64_t H = (zsiz * scale * spr->yrepeat * s) >> 30;
    if (W <= (xsiz + ysiz) >> 12 || (H >> 1) <= zsiz) return;
    int64_t L = int64_t(spriteDraw.screenX) - (W >> 1);
    if ((xsiz + ysiz) & 1) L += (sx * s) >> 31;
    L -= ((int64_t(spr->xoffset) * sx) * s) >> 30;
    int64_t z = spr->z;
    int64_t T;
    if (spr->cstat & 0x80) {
        T = int64_t(viewHorizonRow) * 256 + (((z - viewPosZ) * s) >> 16) - (H >> 1);
    } else {
        // The pivot is in 256ths of a voxel: scale 65536, yrepeat 64 and a pivot of 2560 (10
        // voxels) raise the top by 2560 units, 256 for each voxel. The y offset is missing here
        // because the caller has already added it to spr->z.
        z -= (scale * spr->yrepeat * zpivot) >> 22;
        T = int64_t(viewHorizonRow) * 256 + (((z - viewPosZ) * s) >> 16);
    }
    int64_t ceilRow = INT32_MIN, floorRow = INT32_MAX;
    if (!(sec.ceilingstat & 3))
        ceilRow = (((int64_t(sec.ceilingz) - viewPosZ) * s) >> 24) + viewHorizonRow - 1;
    if (!(sec.floorstat & 3)) floorRow = viewHorizonRow + (((int64_t(sec.floorz) - viewPosZ) * s) >> 24) + 1;
    const int64_t top = std::max(T >> 8, ceilRow), bottom = std::min((T + H - 1) >> 8, floorRow);
    const int64_t lx = L >> 8, rx = (L + W - 1) >> 8;
    if (lx < aimPointX && aimPointX <= rx && top <= aimPointY && aimPointY < bottom) answerSpritePick(spr);
}

// Prepares row limits for the whole view, moves the sprite by its offsets and hands it to
// classicRenderVoxelSprite. It changes the tsprite's position, so a second call for the same entry
// would apply the offsets twice.
void drawVoxelSprite() {
    ClassicSpriteDraw& sd = spriteDraw;
    tsprite* spr = sd.spr;
    const int slot = sd.voxelSlot;
    const int32_t d = sd.depth;

    // A slot without its full model is drawn as a face sprite of the tile instead, at a fixed shade and
    // the largest size, so that a missing voxel file shows where the model should be.
    if (!voxelMips[slot][0]) {
        if (sd.tileWidth <= 0 || sd.tileHeight <= 0) return;
        drawShade = 32;
        spr->xrepeat = 255;
        spr->yrepeat = 255;
        sd.cstat = spr->cstat & ~0x30;
        classicDrawFaceSprite();
        return;
    }

    const int owner = spr->owner;
    // Owners from MAXSPRITES up are no index into sprites, so the range is tested first. A
    // wall-aligned owner makes the model a quarter wider: 64 becomes 80.
    const bool ownerWallAligned = owner < MAXSPRITES && (sprites[owner].cstat & 0x30) == 0x10;
    const int32_t xsize = spr->xrepeat + (ownerWallAligned ? spr->xrepeat >> 2 : 0);

    // colTexU holds the first open row of each column and colScale the row after the last. They
    // keep this meaning up to the render call, so nothing in between may use them for texture or
    // scale.
    for (int c = 0; c < viewWidth; c++) {
        colTexU[c] = viewClipTop[viewWindowX1 + c] - viewWindowY1;
        colScale[c] = viewClipBottom[viewWindowX1 + c] - viewWindowY1;
    }

    const bool wallAligned = (spr->cstat & 0x30) == 0x10;
    int64_t ax = 0, ay = 0, bx = 0, by = 0;
    int32_t ymin = 0, ymax = 0;
    // Rebuilds the segment that drawWallSprite would use, so that a wall-aligned model is hidden
    // by the same walls as a flat sprite.
    if (wallAligned) {
        const int w = sd.tileWidth;
        const int xo = (spr->cstat & 4) ? -sd.xOffset : sd.xOffset;
        const int64_t dx = int64_t(sine(spr->ang)) * spr->xrepeat;
        const int64_t dy = int64_t(sine(spr->ang + 1536)) * spr->xrepeat;
        const int64_t k = (w >> 1) + xo;
        ax = int64_t(spr->x) - ((dx * k) >> 16);
        ay = int64_t(spr->y) - ((dy * k) >> 16);
        bx = ax + ((dx * w) >> 16);
        by = ay + ((dy * w) >> 16);
        auto depthOf = [](int64_t x, int64_t y) {
            return int32_t(((x - viewPosX) * viewCosRange + (y - viewPosY) * viewSinRange) >> 6);
        };
        auto lateralOf = [](int64_t x, int64_t y) {
            return int32_t(((y - viewPosY) * viewCos - (x - viewPosX) * viewSin) >> 6);
        };
        int32_t dA = depthOf(ax, ay), dB = depthOf(bx, by);
        // The ends are put in left to right order, which classicWallSpriteClipRange relies on.
        if (int64_t(lateralOf(ax, ay)) * dB - int64_t(lateralOf(bx, by)) * dA >= 0) {
            std::swap(ax, bx);
            std::swap(ay, by);
            std::swap(dA, dB);
        }
        ymin = std::min(dA, dB);
        ymax = std::max(dA, dB);
    }
    for (int r = std::min<int>(spriteClipCount, SPRITE_CLIP_CAPACITY) - 1; r >= 0; r--) {
        if (!recordUsable(r)) continue;
        const int j = spriteClipWallSlot[r];
        // The model's screen width is not known here, so records are limited by the view and not
        // by the sprite.
        if (scanX1[j] >= viewWidth || scanX2[j] < 0) continue;
        int32_t rs = std::max(scanX1[j], 0), re = std::min(scanX2[j], viewWidth - 1);
        if (wallAligned) {
            if (!classicWallSpriteClipRange(j, spr, int32_t(ax), int32_t(ay), int32_t(bx), int32_t(by), ymin,
                                            ymax, &rs, &re))
                continue;
        } else if (!classicFaceSpriteHidden(j, spr, d)) {
            continue;
        }
        const int lo = std::max(rs, 0), hi = std::min(re, viewWidth - 1);
        const int16_t* rows = recordRows(r);
        switch (spriteClipKind[r]) {
        case 0:
            if (scanX1[j] <= 0 && scanX2[j] >= viewWidth - 1) return;
            for (int c = lo; c <= hi; c++)
                colScale[c] = 0;
            break;
        case 1:
            for (int c = lo; c <= hi; c++)
                colTexU[c] = std::max<int32_t>(colTexU[c], rows[c]);
            break;
        default:
            for (int c = lo; c <= hi; c++)
                colScale[c] = std::min<int32_t>(colScale[c], rows[c]);
            break;
        }
    }
    bool any = false;
    for (int c = 0; c < viewWidth && !any; c++)
        any = colTexU[c] < colScale[c];
    if (!any) return;

    // A face-aligned model picked through its tile ignores the vertical flip for its offset.
    const bool faceKeepsY = (spr->cstat & 0x30) == 0 && !(spr->clipdist & 0x10);
    const int yo = ((spr->cstat & 8) && !faceKeepsY) ? -spr->yoffset : spr->yoffset;
    // This has to follow the clip tests, which need the sprite's original position. One offset
    // step is 4 * yrepeat units, as in classicSpriteVerticalSetup.
    spr->z = int32_t(clampToInt32(int64_t(spr->z) - int64_t(spr->yrepeat) * yo * 4));
    const int xo = (spr->cstat & 4) ? -spr->xoffset : spr->xoffset;
    // The sideways offset is scaled by 0.8 unless the model is wall-aligned and was picked through
    // its tile.
    const float f = (wallAligned && !(spr->clipdist & 0x10)) ? 1.f : 256.f / 320.f;
    const int64_t sx = int64_t(float(sine(spr->ang)) * float(spr->xrepeat) * f);
    const int64_t sy = int64_t(float(sine(spr->ang + 1536)) * float(spr->xrepeat) * f);
    spr->x = int32_t(spr->x - ((sx * xo) >> 16));
    spr->y = int32_t(spr->y - ((sy * xo) >> 16));

    drawVisibility = viewGlobalVisibility;
    const sector& sec = sectors[sd.sector];
    if (sec.visibility != 0) drawVisibility = (viewGlobalVisibility * ((sec.visibility + 16) & 255)) >> 4;

    // The column is checked against the view before it indexes the limits, and depths below 1025
    // are left out as they are for face sprites.
    if (classicSpritePickWanted() && d >= 1025 && aimPointX >= 0 && aimPointX < viewWidth &&
        colTexU[aimPointX] <= aimPointY && aimPointY < colScale[aimPointX])
        voxelPickTest(spr, slot, xsize, d, sec);

    const SpriteExtension* ext = extensionOf(spr);
    const int32_t floorZ = (sec.floorstat & 3) ? VOXEL_NO_FLOOR_LIMIT : sec.floorz;
    const int32_t ceilZ = (sec.ceilingstat & 3) ? VOXEL_NO_CEILING_LIMIT : sec.ceilingz;
    // The extension's position and angle offsets enter only here, so the clipping and picking
    // above work without them.
    classicRenderVoxelSprite(
        spr->x + (ext ? ext->positionOffsetX : 0), spr->y + (ext ? ext->positionOffsetY : 0),
        spr->z + (ext ? ext->positionOffsetZ : 0), spr->ang + (ext ? ext->angoff : 0) + 1536, xsize,
        spr->yrepeat, slot, spr->pal, colTexU, colScale, spr->cstat, spr->clipdist, floorZ, ceilZ, d);
}

} // namespace
