// The masked pass: drawmasked, drawmaskwall and sortTsprites (declared with the tsprite list in
// classic_tsprite.h), kept apart from the list itself, which the sector scan fills.
#include "engine/view3d/classic_tsprite.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_masked.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_scan.h"
#include "engine/view3d/classic_sprite.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_walls.h"
#include "engine/video/engine.h"
#include "engine/view3d/floorcorners.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spriteext.h"
#include "engine/platform/sdlayer_video.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Angles are 2048 to a turn; the mask wraps sums past a full turn and negative angles alike, so
// callers add 512 (a quarter turn, the cosine) or 1536 without reducing first.
int32_t sine(int a) {
    return sineTable[a & 2047];
}

// Tile values read through a tsprite's picnum, which the editor or the game may have set to anything:
// a tile outside the store reads as a tile of no size and no offsets.
int tileHeightOf(int pic) {
    return classicValidTile(pic) ? tileSize[pic].y : 0;
}
int tileWidthOf(int pic) {
    return classicValidTile(pic) ? tileSize[pic].x : 0;
}
int tileXOffsetOf(int pic) {
    return classicValidTile(pic) ? tileAnim[pic].xOffset : 0;
}
int tileYOffsetOf(int pic) {
    return classicValidTile(pic) ? tileAnim[pic].yOffset : 0;
}

// ---- the wedge test: is a sprite behind a masked wall, as seen from the camera ----

struct Line {
    // The line a*x + b*y + c = 0; the sign of the left side tells on which side of it a point
    // lies.
    float a, b, c;
};
struct PointF {
    float x, y;
};

Line lineThrough(PointF p, PointF q) {
    // A vertical line has no slope, so it is written as x - p.x = 0, which also avoids the
    // division by zero below. Two equal points end up here too.
    if (q.x == p.x) return {1.f, 0.f, -p.x};
    const float m = (q.y - p.y) / (q.x - p.x);
    return {m, -1.f, p.y - m * p.x};
}

float valueAt(const Line& l, PointF t) {
    return l.a * t.x + l.b * t.y + l.c;
}

// The product is strictly positive only when both points lie off the line on one side; a point
// exactly on the line shares a side with nothing.
bool sameSide(const Line& l, PointF p, PointF q) {
    return valueAt(l, p) * valueAt(l, q) > 0.f;
}

// The view cone from the camera through both wall ends, cut by the wall's own line. The wall's
// midpoint serves as the sample inside point, so the order of the two ends does not matter. in()
// returns bit 1 for the correct side of the left line and bit 2 for the right: 3 is inside the
// cone, 0 is outside both.
struct Wedge {
    Line wall, left, right;
    PointF mid, camera;
    int in(PointF p) const { return (sameSide(left, p, mid) ? 1 : 0) + (sameSide(right, p, mid) ? 2 : 0); }
    bool cameraSide(PointF p) const { return sameSide(wall, p, camera); }
};

bool makeWedge(int wall, Wedge* out) {
    if (!wallInMap(wall)) return false;
    const int p2 = wallPoint2(wall);
    if (p2 < 0) return false;
    const PointF a{float(walls[wall].x), float(walls[wall].y)}, b{float(walls[p2].x), float(walls[p2].y)};
    out->camera = {viewPosXF, viewPosYF};
    out->wall = lineThrough(a, b);
    out->left = lineThrough(out->camera, a);
    out->right = lineThrough(out->camera, b);
    out->mid = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    return true;
}

// First tests the sprite's reference point, shifted by its offsets. On the camera's side of the
// wall line it is not behind; beyond the line and inside the cone it is. Beyond the line but
// outside the cone, the sprite may still reach in, so its ends or corners are tried too.
bool behindWall(const Wedge& wedge, const tsprite* spr) {
    const int align = spr->cstat & 0x30;
    const int pic = spr->picnum;
    const int64_t sa = sine(spr->ang), ca = sine(spr->ang + 512);
    const int64_t sa3 = sine(spr->ang + 1536);
    int xo, yo;
    // At alignment 0x30 the sprite's own offset bytes hold its slope, so only the tile's offsets
    // may move it.
    if (align == 0x30) {
        xo = tileXOffsetOf(pic);
        yo = tileYOffsetOf(pic);
    } else {
        xo = spr->xoffset + tileXOffsetOf(pic);
        yo = spr->yoffset + tileYOffsetOf(pic);
    }
    if (spr->cstat & 4) xo = -xo;
    if (spr->cstat & 8) yo = -yo;

    PointF r;
    if (align == 0) {
        r = {float(spr->x), float(spr->y)};
    } else if (align == 0x10) {
        r = {float(spr->x - ((sa * spr->xrepeat * xo) >> 16)),
             float(spr->y - ((sa3 * spr->xrepeat * xo) >> 16))};
    } else {
        const int64_t A = int64_t(xo) * spr->xrepeat, B = int64_t(yo) * spr->yrepeat;
        r = {float(spr->x + ((B * ca + A * sa) >> 16)), float(spr->y + ((B * sa - A * ca) >> 16))};
    }
    if (wedge.cameraSide(r)) return false;
    const int inR = wedge.in(r);
    if (inR == 3) return true;
    // The cone sides the reference point failed. With inR 1, missing is 2, and a corner beyond the
    // wall line that has bit 2 shows that the sprite extends across that side.
    const int missing = inR ^ 3;

    PointF border[4];
    int count;
    if (align & 0x20) {
        // The bytes go through uint8_t so that a negative low byte does not spread its sign into
        // the high one: offsets -1 and 1 give 0x01FF, a slope of 511.
        const int32_t slope =
            align == 0x30 ? int16_t(uint16_t(uint8_t(spr->xoffset)) | uint16_t(uint8_t(spr->yoffset)) << 8)
                          : 0;
        int32_t x[4] = {spr->x, 0, 0, 0}, y[4] = {spr->y, 0, 0, 0};
        floorSpriteCorners(spr, &x[0], &x[1], &x[2], &x[3], &y[0], &y[1], &y[2], &y[3], slope);
        for (int k = 0; k < 4; k++)
            border[k] = {float(x[k]), float(y[k])};
        count = 4;
    } else {
        // A face sprite has no direction of its own and is measured across the view, so it takes
        // the view angle. From the reference side, one end lies k texels out and the other w back
        // from it: w 64 and xo 8 give k 40, so the ends are 40 and 24 texels either side of the
        // sprite's position.
        const int a = align == 0x10 ? spr->ang : viewAngle;
        const int64_t s = sine(a), s3 = sine(a + 1536);
        const int64_t w = tileWidthOf(pic);
        const int64_t k = (w >> 1) + xo;
        const int64_t x1 = spr->x - ((k * s * spr->xrepeat) >> 16);
        const int64_t y1 = spr->y - ((k * s3 * spr->xrepeat) >> 16);
        border[0] = {float(x1), float(y1)};
        border[1] = {float(x1 + ((w * s * spr->xrepeat) >> 16)), float(y1 + ((w * s3 * spr->xrepeat) >> 16))};
        count = 2;
    }
    for (int k = 0; k < count; k++)
        if (!wedge.cameraSide(border[k]) && (wedge.in(border[k]) & missing)) return true;
    return false;
}

// ---- drawing ----

constexpr uint32_t GL_ALPHA_TEST_CAP = 0x0BC0;
constexpr uint32_t GL_BLEND_CAP = 0x0BE2;

void enableGlBlending() {
    if (glCalls.enableCapability) {
        glCalls.enableCapability(GL_ALPHA_TEST_CAP);
        glCalls.enableCapability(GL_BLEND_CAP);
    }
}

void drawEntry(int i) {
    if (currentRendmode == 0) {
        classicDrawSprite(i);
        return;
    }
    enableGlBlending();
    if (currentRendmode == 3) {
        if (prismCalls.drawSprite) prismCalls.drawSprite(i);
    } else if (currentRendmode == 4) {
        if (lusterCalls.renderSprite) lusterCalls.renderSprite(i);
    }
}

void setUniformClamp(int mode) {
    if (prismCalls.setUniformClamp) prismCalls.setUniformClamp(mode);
}

// Whether the sprite is drawn as a model or a voxel, which may come nearer than a flat sprite can.
bool drawnAsModel(const tsprite* spr) {
    // When this hook is set it decides for every render mode; the voxel rules below apply to mode
    // 0 only.
    if (prismCalls.spriteDrawnAsModel) return prismCalls.spriteDrawnAsModel(spr) != 0;
    if (currentRendmode != 0) return false;
    const int pic = spr->picnum;
    // With this clipdist bit the picnum is itself a voxel number, not a tile, so it is checked
    // against MAXVOXELS; the unsigned cast turns a negative number into a large one that fails.
    if (spr->clipdist & 0x10) return uint16_t(pic) < MAXVOXELS;
    if (!classicValidTile(pic) || (spr->cstat & 0x20) || r_voxels == 0) return false;
    const int slot = tileToVoxel[pic];
    const int owner = spr->owner;
    // The owner indexes spriteExtension, so an owner out of range counts as not carrying the flag.
    const bool noModel =
        owner >= 0 && owner < SPRITE_SIDE_RECORDS && (spriteExtension[owner].flags & SPREXT_NOMODEL);
    return slot >= 0 && slot < MAXVOXELS && !noModel;
}

// Draw order and screen record are parallel arrays: slot k of both must describe the same sprite,
// so entries are moved or swapped in both together.
void moveEntry(int to, int from) {
    tspriteDrawOrder[to] = tspriteDrawOrder[from];
    tspriteScreen[to] = tspriteScreen[from];
}

// The height that orders sprites of equal depth.
int32_t sortHeight(const tsprite* spr) {
    if (spr->cstat & 0x20) return spr->z;
    // H is half the drawn height (a texel is 4 * yrepeat high), and z becomes the sprite's
    // vertical centre; with cstat 0x80 it already is. Tile height 32 and yrepeat 64 give H 4096,
    // so a sprite standing at z 0 has its centre at -4096.
    const int64_t H = 2 * int64_t(tileHeightOf(spr->picnum)) * spr->yrepeat;
    int64_t z = int64_t(spr->z) - 4 * int64_t(spr->yrepeat) * (spr->yoffset + tileYOffsetOf(spr->picnum));
    if (!(spr->cstat & 0x80)) z -= H;
    // A camera level with some part of the sprite counts as at distance zero. With the centre at
    // -4096 and H 4096, a view z of -1000 is 3096 away and replaces z.
    if (std::llabs(int64_t(viewPosZ) - z) < H) z = viewPosZ;
    return int32_t(std::clamp<int64_t>(z, INT32_MIN, INT32_MAX));
}

// A negative result puts l in the lower slot, which is drawn later and so on top. Both entries
// need their sortZ filled in beforehand.
int64_t compareEqualDepth(int l, int j) {
    const tsprite* a = tspriteDrawOrder[l];
    const tsprite* b = tspriteDrawOrder[j];
    const int alignA = a->cstat & 0x30, alignB = b->cstat & 0x30;
    // Mode 3 keeps equal alignments, and equal angles of wall sprites, next to each other, because
    // drawmasked only groups neighbouring entries.
    if (currentRendmode == 3) {
        if (alignA != alignB) return alignA - alignB;
        if (alignA == 0x10 && a->ang != b->ang) return a->ang - b->ang;
    }
    if (a->statnum != b->statnum) return a->statnum - b->statnum;
    if (a->x == b->x && a->y == b->y && a->z == b->z && alignA == alignB) return a->owner - b->owner;
    return std::llabs(int64_t(viewPosZ) - tspriteScreen[l].sortZ) -
           std::llabs(int64_t(viewPosZ) - tspriteScreen[j].sortZ);
}

void swapEntries(int a, int b) {
    std::swap(tspriteDrawOrder[a], tspriteDrawOrder[b]);
    std::swap(tspriteScreen[a], tspriteScreen[b]);
}

} // namespace

// Orders the slots first .. end - 1 by rising depth, so the nearest sprite comes first and callers
// draw from the end backwards. A second step then settles each run of equal depths with
// compareEqualDepth.
void sortTsprites(int first, int end) {
    first = std::clamp(first, 0, MAXSPRITESONSCREEN);
    end = std::clamp(end, 0, MAXSPRITESONSCREEN);
    const int n = end - first;
    if (n <= 0) return;
    if (n >= 2) {
        // Shell sort with gaps of the form 2^k - 1: for n = 20 the gap grows to 15, and halving it
        // gives 7, 3 and 1. The last pass at gap 1 completes the order.
        int gap = 1;
        while (gap * 2 + 1 < n)
            gap = gap * 2 + 1;
        for (; gap > 0; gap >>= 1)
            for (int i = first; i < end - gap; i++)
                for (int j = i; j >= first && tspriteScreen[j].depth > tspriteScreen[j + gap].depth; j -= gap)
                    swapEntries(j, j + gap);
    }
    for (int start = first; start < end;) {
        int stop = start + 1;
        while (stop < end && tspriteScreen[stop].depth == tspriteScreen[start].depth)
            stop++;
        if (stop - start >= 2) {
            // Heights are only worked out for runs of two or more, before any comparison reads
            // them; swapEntries then carries sortZ along with its sprite.
            for (int k = start; k < stop; k++)
                if (tspriteDrawOrder[k]) tspriteScreen[k].sortZ = sortHeight(tspriteDrawOrder[k]);
            for (int l = start + 1; l < stop; l++)
                for (int j = start; j < l; j++)
                    if (tspriteDrawOrder[l] && tspriteDrawOrder[j] && compareEqualDepth(l, j) < 0)
                        swapEntries(l, j);
        }
        start = stop;
    }
}

// Builds the draw order, drops what cannot be projected, sorts far to near and draws. Mode 3 draws
// its solid sprites and walls first. Then the queued walls go from last to first, each after the
// sprites behind it, and the sprites left over come last. A slot set to null has been drawn, which
// keeps a sprite from being drawn twice.
void drawmasked() {
    const int mode = currentRendmode;
    // The game may leave any count here; the lists hold MAXSPRITESONSCREEN entries.
    int count = std::clamp<int>(tspriteCount, 0, MAXSPRITESONSCREEN);
    // Slots 0 .. T - 1 wait for the masked walls, and T .. count - 1 are mode 3's solid sprites.
    // In other modes T equals count and the second part is empty.
    int T = count;
    if (mode == 3 && prismCalls.spriteIsTranslucent) {
        // The two parts fill from opposite ends and meet exactly: of 5 sprites with 2 translucent,
        // those take slots 0 and 1 and the others 4, 3 and 2.
        int front = 0, back = count - 1;
        for (int k = count - 1; k >= 0; k--) {
            if (prismCalls.spriteIsTranslucent(&tsprites[k]))
                tspriteDrawOrder[front++] = &tsprites[k];
            else
                tspriteDrawOrder[back--] = &tsprites[k];
        }
        T = front;
    } else {
        for (int k = 0; k < count; k++)
            tspriteDrawOrder[k] = &tsprites[k];
    }

    // Runs downwards because a dropped slot is refilled from higher slots, whose entries have
    // already been checked.
    for (int k = count - 1; k >= 0; k--) {
        const tsprite* spr = tspriteDrawOrder[k];
        const int64_t dx = int64_t(spr->x) - viewPosX, dy = int64_t(spr->y) - viewPosY;
        const int32_t depth = int32_t((dx * viewCosRange + dy * viewSinRange) >> 6);
        const bool model = drawnAsModel(spr);
        bool keep;
        // At or behind the near limit there is no usable projection. A wall or floor sprite is
        // still kept, since it can reach into view from an origin behind the camera; a face sprite
        // stays only as a model.
        if (depth <= 1024) {
            keep = model || (spr->cstat & 0x30) != 0;
        } else {
            const int64_t lateral = int32_t((dy * viewCos - dx * viewSin) >> 6);
            const int64_t sum = lateral + depth;
            // Keeps the screen x below within 32 bits: |sum| * viewWidth / depth under 2^24, times
            // 2^7, stays under 2^31. The x has 8 fraction bits: at width 320 a sprite straight
            // ahead has sum equal to depth and gets 40960, which is column 160.
            if (((std::llabs(sum) * viewWidth) >> 24) < depth) {
                tspriteScreen[k].x = int32_t(((int64_t(viewWidth) << 7) * sum) / depth);
                keep = true;
            } else {
                keep = model;
            }
        }
        if (keep) {
            tspriteScreen[k].depth = depth;
            continue;
        }
        // Removal must keep both parts contiguous. In the solid part the last entry fills the
        // hole. In the first part its own last entry does, and the last solid one fills the slot
        // that frees: with T 3 and count 5, dropping slot 1 moves 2 to 1 and 4 to 2, leaving T 2
        // and count 4.
        if (k >= T) {
            moveEntry(k, count - 1);
        } else {
            moveEntry(k, T - 1);
            moveEntry(T - 1, count - 1);
            T--;
        }
        count--;
    }
    // The parts are sorted separately so that no sprite crosses T.
    sortTsprites(0, T);
    sortTsprites(T, count);

    sdlayer_lockFrame();
    if (mode == 3) {
        setUniformClamp(3);
        for (int i = count - 1; i >= T;) {
            const tsprite* lead = tspriteDrawOrder[i];
            int last = i;
            if (!drawnAsModel(lead)) {
                const int align = lead->cstat & 0x30;
                // Extends the group down to slot last while the neighbours share depth, alignment
                // and, for wall sprites, angle. Such sprites may lie in one plane and would
                // compete in the depth test.
                while (last - 1 >= T) {
                    const tsprite* o = tspriteDrawOrder[last - 1];
                    if (tspriteScreen[last - 1].depth != tspriteScreen[i].depth ||
                        (o->cstat & 0x30) != align || (align == 0x10 && o->ang != lead->ang) ||
                        drawnAsModel(o))
                        break;
                    last--;
                }
            }
            if (last == i) {
                drawEntry(i);
            } else {
                // The group is drawn twice: first colour without depth writes, so its members
                // cannot reject one another, then depth alone, so that what follows is still
                // tested against them.
                glDepthMask(GL_FALSE);
                for (int k = i; k >= last; k--)
                    drawEntry(k);
                glDepthMask(GL_TRUE);
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                for (int k = i; k >= last; k--)
                    drawEntry(k);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
            for (int k = i; k >= last; k--)
                tspriteDrawOrder[k] = nullptr;
            i = last - 1;
        }
        setUniformClamp(0);

        const int queued = std::clamp<int>(maskedWallCount, 0, MASKED_WALL_CAPACITY);
        // Solid walls are drawn at once, and the others are packed to the front of the same list.
        // This is sound because kept never exceeds k, so slot k is still unchanged when
        // drawmaskwall reads it.
        int kept = 0;
        for (int k = 0; k < queued; k++) {
            const int z = maskedWallList[k];
            bool later = false;
            if (z >= 0 && z < SCAN_CAPACITY && wallInMap(scanWall[z])) {
                const wall& wal = walls[scanWall[z]];
                later = (wal.cstat & 0x80) != 0;
                if (!later && r_hightile && prismCalls.maskedWallKeptForLater)
                    later = prismCalls.maskedWallKeptForLater(wal.overpicnum,
                                                              palookup[wal.pal] ? wal.pal : 0) != 0;
            }
            if (later)
                maskedWallList[kept++] = int16_t(z);
            else
                drawmaskwall(int16_t(k));
        }
        maskedWallCount = int16_t(kept);
        // What remains in mode 3 is tested against the depth buffer but does not write to it;
        // writing is switched back on at the end.
        glDepthMask(GL_FALSE);
        count = T;
    }
    tspriteCount = count;

    maskedWallCount = int16_t(std::clamp<int>(maskedWallCount, 0, MASKED_WALL_CAPACITY));
    while (maskedWallCount > 0) {
        maskedWallCount--;
        const int index = maskedWallCount;
        const int entry = maskedWallList[index];
        // In mode 4 the list holds wall numbers directly; in the other modes it holds scan slots
        // that lead to the wall through scanWall. If no wall results, no sprite is drawn early and
        // all wait for the final loop.
        int wall = -1;
        if (mode == 4)
            wall = entry;
        else if (entry >= 0 && entry < SCAN_CAPACITY)
            wall = scanWall[entry];
        Wedge wedge;
        if (makeWedge(wall, &wedge)) {
            if (mode == 3) setUniformClamp(3);
            for (int i = tspriteCount - 1; i >= 0; i--) {
                if (!tspriteDrawOrder[i] || !behindWall(wedge, tspriteDrawOrder[i])) continue;
                drawEntry(i);
                tspriteDrawOrder[i] = nullptr;
            }
            if (mode == 3) setUniformClamp(0);
        }
        drawmaskwall(int16_t(index));
    }

    if (mode == 3) setUniformClamp(3);
    // Slot 0 is the nearest, so the limit cuts off the farthest sprites. Those already drawn
    // behind walls are not affected by it.
    const int limit = std::clamp<int>(r_maxspritesonscreen, 0, MAXSPRITESONSCREEN);
    if (tspriteCount > limit) tspriteCount = limit;
    for (int i = tspriteCount - 1; i >= 0; i--) {
        if (!tspriteDrawOrder[i]) continue;
        drawEntry(i);
        tspriteDrawOrder[i] = nullptr;
    }
    tspriteCount = 0;

    if (mode == 3) {
        glDepthMask(GL_TRUE);
        setUniformClamp(0);
    } else if (mode == 4) {
        if (lusterCalls.drawMaskedSectors) lusterCalls.drawMaskedSectors();
    }
    sdlayer_unlockFrame();
}

// The index is a position in maskedWallList. Mode 4 receives it unchanged and mode 3 receives the
// wall number; only mode 0 goes on to clip and fill the columns here.
void drawmaskwall(int16_t index) {
    if (index < 0 || index >= MASKED_WALL_CAPACITY) return;
    const int mode = currentRendmode;
    if (mode == 4) {
        enableGlBlending();
        if (lusterCalls.drawMaskedWall) lusterCalls.drawMaskedWall(index);
        return;
    }
    const int z = maskedWallList[index];
    if (z < 0 || z >= SCAN_CAPACITY) return;
    const int w = scanWall[z];
    if (!wallInMap(w)) return;
    if (mode == 3) {
        enableGlBlending();
        if (prismCalls.drawMaskWall) prismCalls.drawMaskWall(int16_t(w));
        return;
    }
    if (mode != 0) return;

    const int s = scanSector[z];
    const int n = walls[w].nextsector;
    if (!sectorInMap(s) || !sectorInMap(n)) return;
    const int x1 = scanX1[z], x2 = scanX2[z];
    if (x1 < 0 || x2 >= viewWidth || x1 > x2) return;

    // z grows downwards, so the larger ceiling z and the smaller floor z bound the opening the two
    // sectors share. The rows below are narrowed the same way, with ceilingRows and floorRows
    // overwritten as work space.
    const int32_t zTop = std::max(sectors[s].ceilingz, sectors[n].ceilingz);
    const int32_t zBottom = std::min(sectors[s].floorz, sectors[n].floorz);
    classicWallEdge(clipTop, z, s, 0);
    classicWallEdge(ceilingRows, z, n, 0);
    for (int x = x1; x <= x2; x++)
        clipTop[x] = std::max(clipTop[x], ceilingRows[x]);
    classicWallEdge(clipBottom, z, s, 1);
    classicWallEdge(floorRows, z, n, 1);
    for (int x = x1; x <= x2; x++)
        clipBottom[x] = std::min(clipBottom[x], floorRows[x]);

    classicSetupWallTile(w, walls[w].overpicnum);
    classicSetupWallTexY(w, sectors[s].visibility, zTop, zBottom);
    classicPrepareWallColumns(z, w);

    // Each record of a wall that overlaps these columns and is not ruled out by wallInFront
    // narrows the open rows. Kind 0 closes whole columns, kind 1 lowers the top and the others
    // raise the bottom.
    for (int r = std::min<int>(spriteClipCount, SPRITE_CLIP_CAPACITY) - 1; r >= 0; r--) {
        const int j = spriteClipWallSlot[r];
        if (j < 0 || j >= SCAN_CAPACITY) continue;
        if (scanX1[j] > x2 || scanX2[j] < x1) continue;
        if (wallInFront(j, z) != 0) continue;
        const int a = std::max(scanX1[j], x1), b = std::min(scanX2[j], x2);
        // Shifted so that rows can be indexed by view column: with a start of 100 and scanX1 40,
        // rows[45] is entry 105.
        const int16_t* rows = spriteClipRows + spriteClipStart[r] - scanX1[j];
        switch (spriteClipKind[r]) {
        case 0:
            // A closing wall across the full width leaves nothing to draw, and the return also
            // skips the pick.
            if (scanX1[j] <= x1 && scanX2[j] >= x2) return;
            for (int x = a; x <= b; x++)
                clipBottom[x] = 0;
            break;
        case 1:
            for (int x = a; x <= b; x++)
                clipTop[x] = std::max(clipTop[x], rows[x]);
            break;
        default:
            for (int x = a; x <= b; x++)
                clipBottom[x] = std::min(clipBottom[x], rows[x]);
            break;
        }
    }

    // The pick comes after the clipping, so hidden rows do not answer. The column test stands
    // before the clipTop and clipBottom reads, which keeps their index within x1 .. x2. The
    // request stays positive, so a surface drawn later can replace the answer.
    if (aimRequest > 0 && x1 <= aimPointX && aimPointX <= x2 && clipTop[aimPointX] <= aimPointY &&
        aimPointY <= clipBottom[aimPointX]) {
        aimSector = int16_t(s);
        aimIndex = int16_t(w);
        aimKind = 4;
        aimRequest = 1;
    }

    if (drawOrientation & 0x80) {
        // The table must be chosen before the scan, which draws nothing while loopBlendTable is
        // null.
        palette_selectBlendTable(wallBlend[w], (drawOrientation & 0x200) ? 1 : 0);
        classicTransWallScan(x1, x2, 0);
    } else {
        classicMaskedWallScan(x1, x2, 0);
    }
    drawReplacementImage = nullptr;
}
