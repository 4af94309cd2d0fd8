/*
 * Draws one sprite of the sorted list per call to prism_drawsprite. The entry is checked and its
 * animated picture resolved, then visibility and fog are set, and the model and voxel hooks get
 * the first chance. A sprite they leave is gathered into a SpriteFrame and goes to the face, wall
 * or floor routine. That routine projects the corners and writes the texture planes texMapX,
 * texMapY and texMapOrigin before submit passes the polygon on. The planes, the drawpoly settings
 * and the aim candidate are globals shared with the masked drawing, so they must be filled before
 * submit runs.
 */
#include "engine/prism/prism_sprite.h"

#include "engine/art/defs_palette.h"
#include "engine/art/defs_tiles.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/geometry.h"
#include "engine/map/spriteext.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_masked.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_walls.h"
#include "engine/prism/prism_wallsprite.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_tsprite.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

PrismModelHooks prismModelHooks;

namespace {

// Puts the hooks back to null pointers. The callers here test a hook before calling it, so a
// cleared table means sprites are drawn flat and voxel-slot sprites draw nothing.
void spriteReset() {
    prismModelHooks = {};
}
const TestResetHook resetHook(spriteReset);

// The highest picture number accepted, not a count: the checks compare with >, so 30719 itself
// passes.
constexpr int PICTURE_LIMIT = 30719;

bool indexedColorDrawing() {
    return currentRendmode == 3 && r_useindexedcolortextures && r_texfilter == 0;
}

// Wraps the angle to a turn of 2048 units, negative angles included: -1 becomes 2047. Adding 512
// gives the cosine and adding 1536 the negated cosine, which is how the callers build directions.
int sine(int angle) {
    return sineTable[angle & 2047];
}

GLenum blendFactor(uint8_t code) {
    static const GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                         GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    // A code past the table falls back to GL_ONE instead of reading outside it.
    return code < GLBLEND_FACTOR_COUNT ? factors[code] : GL_ONE;
}

// Holds the tile's size as the sprite geometry sees it for the length of one draw, and puts the tile's
// own size back whichever way the draw ends.
class TileSizeOverride {
public:
    // saved_ is copied in the initializer list, before the body overwrites the table entry, so it
    // holds the tile's own size.
    TileSizeOverride(int tile, int16_t width, int16_t height) : tile_(tile), saved_(tileSize[tile]) {
        tileSize[tile] = {width, height};
    }
    ~TileSizeOverride() { tileSize[tile_] = saved_; }
    // Not copyable, because a second holder would write the saved size back at a moment of its
    // own, perhaps in the middle of the draw.
    TileSizeOverride(const TileSizeOverride&) = delete;
    TileSizeOverride& operator=(const TileSizeOverride&) = delete;

private:
    int tile_;
    TileSize saved_;
};

// Sector visibility works as sixteenths around a neutral 16: 0 leaves the values alone, and 16
// gives a scale of 32, which doubles them. The sum is cut to 8 bits, so 240 wraps to a scale of 0.
// The products are taken in 64 bits so a large visibility can't overflow before the shift.
void setVisibility(const sector& sec, int32_t value, int32_t shaderValue) {
    if (sec.visibility != 0) {
        const int32_t scale = uint8_t(sec.visibility + 16);
        value = int32_t((int64_t(scale) * value) >> 4);
        shaderValue = int32_t((int64_t(scale) * shaderValue) >> 4);
    }
    drawVisibility = value;
    drawVisibilityShader = shaderValue;
    // The setter scales by the viewing range itself (and puts -16 in its place outside indexed drawing).
    if (prismProgram.currentProgram != 0) prism_setUniformVisFactor(float(shaderValue));
}

// A texture coordinate is u / d or v / d, so scaling the three terms together leaves the picture
// where it is and changes nothing but the depth. This is how the depth bias is applied.
void scalePlanes(double f) {
    for (TexPlane* p : {&texMapX, &texMapY, &texMapOrigin}) {
        p->d *= f;
        p->u *= f;
        p->v *= f;
    }
}

void resetRotationUniform() {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, prismSceneState.rotMatrix);
    if (prismProgram.currentProgram != 0) prism_setUniformRotMatrix(prismSceneState.rotMatrix);
}

// A request of 2 counts at any yaxDrawLevel, a request of 1 at level 8 alone. boxAimTest lowers
// the request to 1 on a hit, which narrows the later tests.
bool aimWanted() {
    return aimRequest > 0 && (yaxDrawLevel == 8 || aimRequest == 2);
}

// The screen rectangle of a face sprite of w x h texels at the sprite's place (placed as a face sprite
// is, without its offsets' flips), for the box aim test of models and voxels: their triangles are not
// drawn through the pick, so the crosshair tests this box instead.
void boxAimTest(const tsprite* spr, float width, float height, float zOffset) {
    if (!aimWanted() || !(mapCalls.yaxInMap && mapCalls.yaxInMap())) return;
    const double dx = double(spr->x) - viewPosX, dy = double(spr->y) - viewPosY;
    const double depth = dx * prismCosAngRange + dy * prismSinAngRange;
    aimCandidateSector = spr->sectnum;
    aimCandidateIndex = spr->owner;
    aimCandidateKind = 3;
    // At depth 1 or less there is no usable projection, so the box can't be hit, though the
    // candidate fields have already been set.
    if (depth <= 1) return;
    const double r = 1 / depth;
    const double sx = (dy * prismCosAng - dx * prismSinAng) * prismHalfX * r + prismHalfX;
    const double sy = (double(spr->z) - zOffset - viewPosZ) * prismYxScale * r + prismHorizY;
    const double k = viewWidthFloat * r / 160;
    const double pw = spr->xrepeat * k, ph = spr->yrepeat * k * viewAspect / 65536.0;
    const double x1 = sx - pw * width / 2, x2 = sx + pw * width / 2;
    double y1 = sy - ph * height, y2 = sy;
    // With cstat 0x80 the sprite's z is the middle of the box, otherwise its bottom edge.
    if (spr->cstat & 0x80) y1 = sy - ph * height / 2, y2 = sy + ph * height / 2;
    // d grows as the sprite gets nearer, so the test below keeps the nearest hit, and on a tie the
    // one found first.
    const double d = prismViewXRange * r;
    if (prismAimX >= x1 && prismAimX <= x2 && prismAimY >= y1 && prismAimY <= y2 && d > aimBestDepth) {
        aimRequest = 1;
        aimSector = aimCandidateSector;
        aimIndex = aimCandidateIndex;
        aimKind = 3;
        aimBestDepth = float(d);
    }
}

// A sprite drawn as a model or voxel instead of its picture: a voxel slot, then a model of the tile,
// then the tile's voxel. True when the sprite is finished with (drawn or refused), false when it is to
// be drawn flat.
bool drawAsModel(tsprite* spr) {
    // Owners from SPRITE_SIDE_RECORDS up have no extension record, so the pointer stays null and
    // is tested before use. Negative owners were already turned away by prism_drawsprite.
    const SpriteExtension* extension =
        spr->owner < SPRITE_SIDE_RECORDS ? &spriteExtension[spr->owner] : nullptr;
    const bool voxelSlot = spr->clipdist & 0x10;
    // The no-model flag doesn't stop a voxel slot: its picnum isn't a tile, so there is no flat
    // picture to fall back to.
    if (!voxelSlot && extension && (extension->flags & SPREXT_NOMODEL)) return false;
    float xSize = 0, zSize = 0, zOffset = 0, scale = 1;
    if (voxelSlot) {
        // The picture names a voxel slot, not a tile: without the slot's model there is nothing to draw.
        const int slot = spr->picnum;
        if (slot >= 0 && slot < MAXVOXELS && prismModelHooks.voxelModel &&
            prismModelHooks.voxelModel(slot, &xSize, &zSize, &zOffset, &scale)) {
            if (prismModelHooks.voxdraw) prismModelHooks.voxdraw(slot, spr);
            // The z offset is dropped for a centred sprite, whose box is placed around its z.
            boxAimTest(spr, xSize * scale, zSize * scale, (spr->cstat & 0x80) ? 0 : zOffset * scale);
        }
        return true;
    }
    // The && chain calls md3draw last, and a zero from it falls through to the tile's voxel below,
    // then to flat drawing.
    if (r_models && prismModelHooks.tileHasModel && prismModelHooks.tileHasModel(spr->picnum, spr->pal) &&
        prismModelHooks.md3draw && prismModelHooks.md3draw(spr)) {
        boxAimTest(spr, tileSize[spr->picnum].x, tileSize[spr->picnum].y, 0);
        return true;
    }
    // Indexing by picnum is valid here because the voxel-slot case has returned and the picture
    // was range-checked by the caller. A negative slot means the tile has no voxel.
    const int slot = tileToVoxel[spr->picnum];
    if (r_voxels && slot >= 0 && slot < MAXVOXELS && prismModelHooks.voxelModel &&
        prismModelHooks.voxelModel(slot, &xSize, &zSize, &zOffset, &scale) && prismModelHooks.voxdraw &&
        prismModelHooks.voxdraw(slot, spr)) {
        boxAimTest(spr, xSize * scale, zSize * scale, (spr->cstat & 0x80) ? 0 : zOffset * scale);
        return true;
    }
    return false;
}

// What the three flat routines share about one sprite, filled by prism_drawsprite. Sizes and
// offsets are in texels and come from the replacement picture when there is one. The offsets are
// stored unflipped: each routine applies the flips in its own way.
struct SpriteFrame {
    tsprite* spr;
    int index; // in tsprites, for the depth bias
    const sector* sec;
    double x, y; // position after the extension's away flags
    int w, h, xo, yo;
    // 5 for an opaque sprite, 6 for a translucent one, 7 for a translucent one with cstat 0x200.
    int method;
    uint8_t xpanning, ypanning;
};

// Hands the sprite's polygon to the masked drawing, with the sprite as the pick's candidate while it is
// drawn, then undoes the texture repeats and the rotation the sprite set, so the next one starts clean.
void submit(const SpriteFrame& f, const PrismPoint* points, int n) {
    // The candidate has to be in place before the draw, and aimTestOn goes off straight after it
    // so that later polygons aren't tested under this sprite's name.
    if (aimWanted()) {
        aimCandidateSector = f.spr->sectnum;
        aimCandidateIndex = f.spr->owner;
        aimCandidateKind = 3;
        aimTestOn = 1;
    }
    prismMaskedDraw(points, n, f.method);
    aimTestOn = 0;
    drawpolyRepeatS = 0;
    drawpolyRepeatT = 0;
    resetRotationUniform();
}

// Slides the texture by a constant number of texels. The planes hold u * d and v * d, so the shift
// is multiplied by d; they must therefore be complete before this runs. A panning of 51 on a tile
// 100 wide gives -51 / 255 * 100 = -20 texels. Coordinates then leave the tile's range, hence the
// repeat flags, which submit clears.
void applyPanning(const SpriteFrame& f, double vScale) {
    if (f.xpanning) {
        const double shift = -double(f.xpanning) / 255.0 * f.w;
        texMapX.u += shift * texMapX.d;
        texMapY.u += shift * texMapY.d;
        texMapOrigin.u += shift * texMapOrigin.d;
        drawpolyRepeatS = 1;
    }
    if (f.ypanning) {
        const double shift = -double(f.ypanning) / 255.0 * f.h * vScale;
        texMapX.v += shift * texMapX.d;
        texMapY.v += shift * texMapY.d;
        texMapOrigin.v += shift * texMapOrigin.d;
        drawpolyRepeatT = 1;
    }
}

void drawFaceSprite(const SpriteFrame& f) {
    const tsprite* spr = f.spr;
    // An x-flip mirrors the horizontal offset, while the vertical one is used as it is, unlike in
    // the wall and floor routines.
    const int xo = (spr->cstat & 4) ? -f.xo : f.xo;
    const double dx = f.x - viewPosX, dy = f.y - viewPosY;
    const double depth = dx * prismCosAngRange + dy * prismSinAngRange;
    if (depth <= 1) return;
    const double r = 1 / depth;
    double sx = (dy * prismCosAng - dx * prismSinAng) * prismHalfX * r + prismHalfX;
    double sy = (double(spr->z) - viewPosZ) * prismYxScale * r + prismHorizY;
    const double k = viewWidthFloat * r / 160;
    const double pw = spr->xrepeat * k, ph = spr->yrepeat * k * viewAspect / 65536.0;
    // An odd size can't be halved evenly, so the extra texel goes right, or down when centred. A
    // width of 5 ends up with 2 texels left of the sprite's position and 3 right of it.
    if (f.w & 1) sx += pw / 2;
    if ((spr->cstat & 0x80) && (f.h & 1)) sy += ph / 2;
    sx -= pw * xo;
    sy -= ph * f.yo;

    const double x1 = sx - pw * f.w / 2, x2 = sx + pw * f.w / 2;
    double y1, y2;
    if (spr->cstat & 0x80) {
        y1 = sy - ph * f.h / 2;
        y2 = sy + ph * f.h / 2;
    } else {
        y2 = sy;
        y1 = sy - ph * f.h;
    }

    // The rectangle faces the camera, so one d serves the whole polygon and its x and y gradients
    // stay 0.
    const double d = prismViewXRange * r;
    // The planes are laid over a rectangle 0.001 pixels larger on each side, so at the real edges
    // u and v fall just inside 0 and the tile's size instead of exactly on them, where rounding
    // could fetch the opposite edge.
    const double spanX = x2 - x1 + 0.002, spanY = y2 - y1 + 0.002;
    texMapX = {0, 0, 0};
    texMapY = {0, 0, 0};
    texMapOrigin = {d, 0, 0};
    if (spr->cstat & 4) {
        texMapX.u = -d * f.w / spanX;
        texMapOrigin.u = d * f.w * (x2 + 0.001) / spanX;
    } else {
        texMapX.u = d * f.w / spanX;
        texMapOrigin.u = -d * f.w * (x1 - 0.001) / spanX;
    }
    if (spr->cstat & 8) {
        texMapY.v = -d * f.h / spanY;
        texMapOrigin.v = d * f.h * (y2 + 0.001) / spanY;
    } else {
        texMapY.v = d * f.h / spanY;
        texMapOrigin.v = -d * f.h * (y1 - 0.001) / spanY;
    }
    applyPanning(f, 1);

    // Cut, not squeezed, at a flat ceiling or floor of the sprite's sector.
    const sector& sec = *f.sec;
    // The planes were fixed from the uncut edges, so moving y1 or y2 now crops rows. With the
    // sprite from y 100 to 200 showing 50 rows, a ceiling at 120 makes it start at row 10.
    if (!(sec.ceilingstat & 3)) {
        const double ceilingY = (double(sec.ceilingz) - viewPosZ) * prismYxScale * r + prismHorizY;
        y1 = std::max(y1, ceilingY);
    }
    if (!(sec.floorstat & 3)) {
        const double floorY = (double(sec.floorz) - viewPosZ) * prismYxScale * r + prismHorizY;
        y2 = std::min(y2, floorY);
    }
    const PrismPoint quad[4] = {
        {float(x1), float(y1)}, {float(x2), float(y1)}, {float(x2), float(y2)}, {float(x1), float(y2)}};
    submit(f, quad, 4);
}

// Whether the signed difference of two Q16 angles, taken within half a turn either way, is at most 4.5
// angle units.
bool anglesAgree(int32_t a, int32_t b) {
    // The mask reduces the difference to one turn of 2048 << 16, and the next line folds the upper
    // half to negative. Angles 1 and 2047 differ by -2046 units, which becomes 2, so they agree
    // across the wrap.
    int32_t diff = (a - b) & 0x7FFFFFF;
    if (diff >= (1024 << 16)) diff -= 2048 << 16;
    return std::abs(diff) <= 9 * 65536 / 2;
}

void drawWallSprite(const SpriteFrame& f) {
    tsprite* spr = f.spr;
    const int xo = (spr->cstat & 4) ? -f.xo : f.xo;
    const int yo = (spr->cstat & 8) ? -f.yo : f.yo;
    // (vx, vy) is the map step for one texel along the sprite's width, a quarter of xrepeat long:
    // 16 map units at xrepeat 64.
    double vx = double(sine(spr->ang)) * spr->xrepeat / 65536.0;
    double vy = double(sine(spr->ang + 1536)) * spr->xrepeat / 65536.0;
    // Texels from the sprite's left edge to its position. The division drops the half, so a width
    // of 5 has 2 texels before the position and 3 after it. p0 is that left edge, relative to the
    // camera.
    const int a = f.w / 2 + xo;
    double p0x = f.x - viewPosX - vx * a, p0y = f.y - viewPosY - vy * a;

    // Flush with a map wall: the wall's direction, a little nearer the camera.
    WallSpriteCacheEntry* entry = prism_wallSpriteCacheEntry(spr);
    int16_t wallFound = entry ? entry->wall : -1;
    prism_updateWallSpriteCache(spr, &wallFound, entry);
    if (wallInMap(wallFound) && wallPoint2(wallFound) >= 0) {
        const wall& w1 = walls[wallFound];
        const wall& w2 = walls[wallPoint2(wallFound)];
        const int32_t ax = int32_t(vx * a), ay = int32_t(vy * a);
        // Sitting at the wall's middle in x or in y is enough; otherwise the sprite's own segment
        // has to cross the wall. Doubling the coordinate avoids halving the wall's sum, and 64
        // bits keep it from overflowing.
        const bool onLine = int64_t(spr->x) * 2 == int64_t(w1.x) + w2.x ||
                            int64_t(spr->y) * 2 == int64_t(w1.y) + w2.y ||
                            prism_segmentsIntersect(spr->x - ax, spr->y - ay, spr->x + ax, spr->y + ay, w1.x,
                                                    w1.y, w2.x, w2.y);
        // The sprite angle that would lie along this wall, running from its first point to its
        // second. For a wall from (0, 0) to (1024, 0) the reversed vector points at 1024, and 1024
        // + 1536 wraps to 512, whose step direction (sin, -cos) is (1, 0).
        const int32_t phi =
            (angleOfVectorQ16(int32_t(int64_t(w1.x) - w2.x), int32_t(int64_t(w1.y) - w2.y)) + (1536 << 16)) &
            0x7FFFFFF;
        if (onLine && anglesAgree(phi, int32_t(spr->ang) << 16)) {
            double nx, ny;
            // The direction is kept in the cache entry until recompute is set again, which spares
            // the trigonometry on later draws. Without an entry it is worked out each time.
            if (entry && !entry->recompute) {
                nx = entry->dirX;
                ny = entry->dirY;
            } else {
                const double radians = double(phi) / 65536.0 * std::numbers::pi / 1024.0;
                nx = std::sin(radians);
                ny = -std::cos(radians); // sin(phi + 1536 units)
                if (entry) {
                    entry->dirX = float(nx);
                    entry->dirY = float(ny);
                    entry->recompute = 0;
                }
            }
            vx = nx * spr->xrepeat / 4;
            vy = ny * spr->xrepeat / 4;
            // The position is relative to the camera, so the factor 2047 / 2048 brings it closer
            // by 1/2048 of its distance: 2 units at 4096. The subtraction moves it one unit back
            // along the wall. p1 is built from the result, so the sprite keeps its full width.
            p0x = (f.x - viewPosX - vx * a) * 0.99951171875 - nx;
            p0y = (f.y - viewPosY - vy * a) * 0.99951171875 - ny;
        }
    }
    double p1x = p0x + vx * f.w, p1y = p0y + vy * f.w;

    double X0 = p0y * prismCosAng - p0x * prismSinAng, D0 = p0x * prismCosAngRange + p0y * prismSinAngRange;
    double X1 = p1y * prismCosAng - p1x * prismSinAng, D1 = p1x * prismCosAngRange + p1y * prismSinAngRange;
    // After this at least one end is deeper than 1, so at most one of the two cuts below happens
    // and its divisor isn't zero.
    if (D0 <= 1 && D1 <= 1) return;
    // t0 and t1 are the fractions of the width that the remaining ends stand for. With D0 = -1 and
    // D1 = 3 the near end moves to t0 = 2 / 4, and the texture starts at its middle instead of
    // being squeezed into what is left.
    double t0 = 0, t1 = 1;
    const double X0u = X0, D0u = D0;
    if (D0 < 1) {
        t0 = (1 - D0) / (D1 - D0);
        X0 = X0 + (X1 - X0) * t0;
        D0 = 1;
    }
    if (D1 < 1) {
        t1 = (1 - D0u) / (D1 - D0u);
        X1 = X0u + (X1 - X0u) * t1;
        D1 = 1;
    }
    // The flip comes after the cut, as it changes which texels the ends show and not where the
    // ends are.
    if (spr->cstat & 4) {
        t0 = 1 - t0;
        t1 = 1 - t1;
    }
    const double r0 = 1 / D0, r1 = 1 / D1;
    const double sx0 = X0 * prismHalfX * r0 + prismHalfX, sx1 = X1 * prismHalfX * r1 + prismHalfX;
    // Equal columns would also make the plane gradients below divide by zero.
    if (sx0 == sx1) return;                       // edge-on
    if ((spr->cstat & 0x40) && sx0 > sx1) return; // one-sided, seen from behind

    // A positive y offset raises the sprite, as the software renderer, Luster and the picks place it.
    int32_t zb = spr->z - yo * spr->yrepeat * 4;
    // Centres the sprite on its z. One texel is yrepeat * 4 in z, and z grows downward. For 5 rows
    // at yrepeat 64 the bottom goes down 640 + 128 = 768, which is 3 rows, and the top ends up 2
    // rows above.
    if (spr->cstat & 0x80) {
        zb += f.h * spr->yrepeat * 2;
        if (f.h & 1) zb += spr->yrepeat * 2;
    }
    const int32_t zt = zb - f.h * spr->yrepeat * 4;
    auto rowAt = [](double z, double r) { return (z - viewPosZ) * prismYxScale * r + prismHorizY; };
    double top0 = rowAt(zt, r0), top1 = rowAt(zt, r1), bottom0 = rowAt(zb, r0), bottom1 = rowAt(zb, r1);

    const double d0 = prismXyAspect * prismYxScale * r0, d1 = prismXyAspect * prismYxScale * r1;
    // d, and likewise u * d, is linear across the screen, so each plane follows from its values at
    // the two end columns. Interpolating u itself would bend the texture with perspective.
    texMapX.d = (d1 - d0) / (sx1 - sx0);
    texMapY.d = 0;
    texMapOrigin.d = d0 - sx0 * texMapX.d;
    texMapX.u = (t1 * f.w * d1 - t0 * f.w * d0) / (sx1 - sx0);
    texMapY.u = 0;
    texMapOrigin.u = t0 * f.w * d0 - sx0 * texMapX.u;
    // v * d is linear on screen: v = 0 on the top edge, h on the bottom edge.
    const double perRow = prismXyAspect / (double(spr->yrepeat) * 4);
    // Row v sits at z = zt + v * yrepeat * 4. Putting the projection in for z gives v * d = (y -
    // prismHorizY) * perRow - topTerm * d, and the three planes are the x, y and constant parts of
    // that.
    const double topTerm = (double(zt) - viewPosZ) / (double(spr->yrepeat) * 4);
    texMapY.v = perRow;
    texMapX.v = -topTerm * texMapX.d;
    texMapOrigin.v = -prismHorizY * perRow - topTerm * texMapOrigin.d;
    if (spr->cstat & 8) {
        // Turns v into h - v. In plane form that is h * d - v * d, applied to each part.
        texMapX.v = f.h * texMapX.d - texMapX.v;
        texMapY.v = f.h * texMapY.d - texMapY.v;
        texMapOrigin.v = f.h * texMapOrigin.d - texMapOrigin.v;
    }
    applyPanning(f, 1);
    // Wall and floor sprites get a depth bias so they can be told apart from the surface they lie
    // on; face sprites go without.
    scalePlanes(
        prism_spriteDepthBias(f.index, int32_t(f.x) - viewPosX, int32_t(f.y) - viewPosY, viewPosZ - spr->z));

    const sector& sec = *f.sec;
    // Smaller z is higher, so this holds when the ceiling lies below the sprite's top edge. The
    // edge is projected again at both ends because they differ in depth. The planes stay as they
    // are, so the texture is cropped.
    if (!(sec.ceilingstat & 1) && sec.ceilingz > zt) {
        top0 = rowAt(sec.ceilingz, r0);
        top1 = rowAt(sec.ceilingz, r1);
    }
    if (!(sec.floorstat & 1) && sec.floorz < zb) {
        bottom0 = rowAt(sec.floorz, r0);
        bottom1 = rowAt(sec.floorz, r1);
    }
    PrismPoint quad[4];
    // Seen from behind, the ends swap on screen. The corners are reordered to run from the top
    // left to the right either way, while the planes depend on screen position and need no change.
    if (sx0 < sx1) {
        quad[0] = {float(sx0), float(top0)};
        quad[1] = {float(sx1), float(top1)};
        quad[2] = {float(sx1), float(bottom1)};
        quad[3] = {float(sx0), float(bottom0)};
    } else {
        quad[0] = {float(sx1), float(top1)};
        quad[1] = {float(sx0), float(top0)};
        quad[2] = {float(sx0), float(bottom0)};
        quad[3] = {float(sx1), float(bottom1)};
    }
    submit(f, quad, 4);
}

// A floor sprite's corner before projection: X is its sideways distance in view space and D its
// depth.
struct ViewVertex {
    double wx, wy, wz; // relative to the camera
    double X, D;
};

// The height of a (sloped) floor sprite's plane at an offset (ox, oy) from the sprite: the plane the map's
// clipping, hit scans and the software renderer use, falling along the sprite's angle for a positive slope.
double slopedZ(const tsprite* spr, int slope, double ox, double oy) {
    // A slope of 4096 is 45 degrees. At angle 0 and 256 units along it, z drops by 256 * 16384 *
    // 4096 / 4194304 = 4096, which is 256 map units at 16 z units each.
    return double(spr->z) - (ox * sine(spr->ang + 512) + oy * sine(spr->ang)) * slope * (1.0 / 4194304.0);
}

int floorSpriteSlope(const tsprite* spr) {
    if ((spr->cstat & 0x30) != 0x30) return 0;
    // Sloped sprites carry a signed 16-bit slope in their two offset bytes, the low one in
    // xoffset. An xoffset of 0 and a yoffset of 16 give 4096. The casts to uint8_t keep a negative
    // low byte from spreading its sign into the high one.
    return int16_t(uint16_t(uint8_t(spr->xoffset)) | uint16_t(uint8_t(spr->yoffset)) << 8);
}

// The height of a floor sprite's plane under the camera.
int32_t planeZUnderCamera(const tsprite* spr) {
    const int slope = floorSpriteSlope(spr);
    if (slope == 0) return spr->z;
    // From the sprite to the camera, as the map's own height of a sprite's plane takes it.
    const int64_t dx = int64_t(viewPosX) - spr->x, dy = int64_t(viewPosY) - spr->y;
    // The same plane as slopedZ in integers: adding 1024 to the angle negates the sine, and the
    // shifts by 4 and 18 together divide by 4194304.
    const int64_t across = (dy * sine(spr->ang + 1024) - dx * sine(spr->ang + 512)) >> 4;
    return int32_t(spr->z + ((across * slope) >> 18));
}

void drawFloorSprite(const SpriteFrame& f) {
    tsprite* spr = f.spr;
    const bool sloped = (spr->cstat & 0x30) == 0x30;
    const int slope = floorSpriteSlope(spr);
    const double dx = f.x - viewPosX, dy = f.y - viewPosY;

    if (prism_floorSpriteFacesAway(spr)) return;
    const double zUnder = planeZUnderCamera(spr);

    // The cosine of the slope's angle. It shortens the sprite's extent on the map so that its
    // length measured along the slope stays the same: at slope 4096 the factor is about 0.707.
    const double g = 1 / std::sqrt(1 + (slope / 4096.0) * (slope / 4096.0));
    const int xo = (spr->cstat & 4) ? -f.xo : f.xo;
    const int yo = (spr->cstat & 8) ? -f.yo : f.yo;
    // The two sides always add up to the whole tile, with the odd texel on the L and T sides: a
    // width of 5 splits into 2 and 3 when the offset is 0.
    const double R = double(f.w / 2 + xo) * spr->xrepeat, L = double((f.w + 1) / 2 - xo) * spr->xrepeat;
    const double B = double(f.h / 2 + yo) * spr->yrepeat * g,
                 T = double((f.h + 1) / 2 - yo) * spr->yrepeat * g;
    const double s = sine(spr->ang) / 65536.0, c = sine(spr->ang + 512) / 65536.0;
    // Corners in texture order: 0 is the origin, 1 the far end of u, 3 the far end of v. The
    // texture axes below rely on this order.
    const double offsets[4][2] = {{s * R + c * B, -c * R + s * B},
                                  {-s * L + c * B, c * L + s * B},
                                  {-s * L - c * T, c * L - s * T},
                                  {s * R - c * T, -c * R - s * T}};
    ViewVertex corners[4];
    for (int i = 0; i < 4; i++) {
        const double ox = offsets[i][0], oy = offsets[i][1];
        ViewVertex& v = corners[i];
        v.wx = dx + ox;
        v.wy = dy + oy;
        v.wz = (sloped ? slopedZ(spr, slope, ox, oy) : double(spr->z)) - viewPosZ;
        v.X = v.wy * prismCosAng - v.wx * prismSinAng;
        v.D = v.wx * prismCosAngRange + v.wy * prismSinAngRange;
    }
    // The texture's axes on the map: u along corner 0 -> 1, v along corner 0 -> 3.
    const double ux = corners[1].wx - corners[0].wx, uy = corners[1].wy - corners[0].wy;
    const double vx = corners[3].wx - corners[0].wx, vy = corners[3].wy - corners[0].wy;
    const double uLength = ux * ux + uy * uy, vLength = vx * vx + vy * vy;
    // A zero repeat leaves an axis without length, and the texture coordinates divide by these
    // squares.
    if (uLength <= 0 || vLength <= 0) return;

    ViewVertex ordered[4];
    // Smaller z is higher, so this is true when the plane lies over the camera. Swapping i for i ^
    // 1 gives the order 1, 0, 3, 2, which walks the outline backwards and keeps the winding on
    // screen the same from both sides.
    const bool above = zUnder < viewPosZ;
    for (int i = 0; i < 4; i++)
        ordered[i] = corners[above ? (i ^ 1) : i];

    // Cut at depth 1.
    ViewVertex clipped[8];
    int n = 0;
    for (int i = 0; i < 4; i++) {
        const ViewVertex& p = ordered[i];
        const ViewVertex& q = ordered[(i + 1) & 3];
        if (p.D >= 1) clipped[n++] = p;
        // An edge whose ends lie on different sides of depth 1 adds its crossing point, so the
        // divisor can't be zero. One corner behind the cut leaves 3 corners and 2 crossings, five
        // points, the most a four-sided shape can give here.
        if ((p.D >= 1) != (q.D >= 1)) {
            const double t = (1 - p.D) / (q.D - p.D);
            ViewVertex m;
            m.wx = p.wx + (q.wx - p.wx) * t;
            m.wy = p.wy + (q.wy - p.wy) * t;
            m.wz = p.wz + (q.wz - p.wz) * t;
            m.X = p.X + (q.X - p.X) * t;
            m.D = 1;
            clipped[n++] = m;
        }
    }
    if (n < 3) return;

    PrismPoint points[8];
    double sx[8] = {}, sy[8] = {}, dv[8] = {}, uv[8] = {}, vv[8] = {};
    for (int i = 0; i < n; i++) {
        const ViewVertex& v = clipped[i];
        const double r = 1 / v.D;
        sx[i] = v.X * prismHalfX * r + prismHalfX;
        sy[i] = v.wz * prismYxScale * r + prismHorizY;
        points[i] = {float(sx[i]), float(sy[i])};
        const double d = prismXyAspect * prismYxScale * r;
        // Texture coordinates come from the map offset to corner 0, projected on the two
        // perpendicular axes, so points made by the cut need no coordinates of their own. Corner 1
        // gives u = w.
        const double px = v.wx - corners[0].wx, py = v.wy - corners[0].wy;
        double u = (px * ux + py * uy) / uLength * f.w;
        double t = (px * vx + py * vy) / vLength * f.h;
        // A y-flip moves a floor sprite's offset only (see the corners): its texture is not turned over,
        // as in the software renderer and Luster.
        if (spr->cstat & 4) u = f.w - u;
        dv[i] = d;
        uv[i] = u * d;
        vv[i] = t * d;
    }
    // The planes through the three vertices that span the largest triangle.
    int best[3] = {0, 1, 2};
    double bestArea = 0;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            for (int k = j + 1; k < n; k++) {
                const double area =
                    std::fabs((sx[j] - sx[i]) * (sy[k] - sy[i]) - (sx[k] - sx[i]) * (sy[j] - sy[i]));
                if (area > bestArea) {
                    bestArea = area;
                    best[0] = i, best[1] = j, best[2] = k;
                }
            }
    // Written as a negated comparison so that an area that is not a number is refused too.
    if (!(bestArea > 1e-9)) return; // seen edge-on
    // Finds the plane ax * x + ay * y + ao through the three chosen points by Cramer's rule. det
    // is the signed form of bestArea, so the test above has ruled out zero.
    auto solve = [&](const double* value, double* ax, double* ay, double* ao) {
        const int i = best[0], j = best[1], k = best[2];
        const double det = (sx[j] - sx[i]) * (sy[k] - sy[i]) - (sx[k] - sx[i]) * (sy[j] - sy[i]);
        *ax = ((value[j] - value[i]) * (sy[k] - sy[i]) - (value[k] - value[i]) * (sy[j] - sy[i])) / det;
        *ay = ((sx[j] - sx[i]) * (value[k] - value[i]) - (sx[k] - sx[i]) * (value[j] - value[i])) / det;
        *ao = value[i] - *ax * sx[i] - *ay * sy[i];
    };
    solve(dv, &texMapX.d, &texMapY.d, &texMapOrigin.d);
    solve(uv, &texMapX.u, &texMapY.u, &texMapOrigin.u);
    solve(vv, &texMapX.v, &texMapY.v, &texMapOrigin.v);
    // Vertical panning is scaled by g, so a slope shifts the texture by less than a flat sprite
    // does.
    applyPanning(f, g);
    scalePlanes(
        prism_spriteDepthBias(f.index, int32_t(f.x) - viewPosX, int32_t(f.y) - viewPosY, viewPosZ - spr->z));
    submit(f, points, n);
}

} // namespace

bool prism_floorSpriteFacesAway(const tsprite* spr) {
    // Both floor kinds, 0x20 and 0x30, get past this; face and wall sprites have no such back
    // side.
    if ((spr->cstat & 0x30) < 0x20 || !(spr->cstat & 0x40)) return false;
    const int32_t z = planeZUnderCamera(spr);
    return (spr->cstat & 8) ? viewPosZ <= z : viewPosZ > z;
}

float prism_spriteDepthBias(int index, int32_t dx, int32_t dy, int32_t dz) {
    int64_t a = std::llabs(dx), b = std::llabs(dy),
            c = std::llabs(dz) >> 4; // 32-bit values, 64-bit magnitudes
    if (a < b) std::swap(a, b);
    if (a < c) std::swap(a, c);
    const int64_t others = b + c;
    // A distance without a square root: 15/16 of the largest part plus 3/8 of the other two. For
    // dx 1600 and dy 800 that is 1500 + 300 = 1800, against a true 1789.
    int64_t dist = a - (a >> 4) + (others >> 2) + (others >> 3);
    // A sprite at the camera: no division by zero.
    if (dist < 1) dist = 1;
    // The sprite's number is part of the divisor, so two sprites at the same distance get
    // different biases as long as r_spritedepthmul isn't 0.
    return float(r_spritedepth + r_spritedepthmul / (double(index + 1) * double(dist)));
}

void prism_drawsprite(int index) {
    if (index < 0 || index >= MAXSPRITESONSCREEN) return;
    tsprite* spr = tspriteDrawOrder[index];
    if (!spr || spr->owner < 0 || spr->picnum < 0 || spr->picnum > PICTURE_LIMIT) return;
    glstate_debugMessage(3, "prism_drawsprite(snum:%d)", index);

    // A voxel-slot sprite keeps its picnum, since animating it would select another slot.
    if (!(spr->clipdist & 0x10)) {
        int picture = spr->picnum + tileAnimationOffset(spr->picnum);
        if (spr->owner >= MAXSPRITES && (spr->cstat & 0x1000) && picture >= 0 && picture <= PICTURE_LIMIT &&
            tileRotatedCopy[picture].copy >= 0)
            picture = tileRotatedCopy[picture].copy;
        // Animation or the rotated copy may have led outside the range, so the result is checked
        // again before it goes into the tsprite, where the model hooks and the tile tables pick it
        // up.
        if (picture < 0 || picture > PICTURE_LIMIT) return;
        spr->picnum = int16_t(picture);
    }
    if (!sectorInMap(spr->sectnum)) return;
    const sector& sec = sectors[spr->sectnum];
    drawPicnum = spr->picnum;
    drawShade = spr->shade;
    drawPal = spr->pal;
    drawCstat = spr->cstat;
    drawTsprFlags = spr->clipdist;

    setVisibility(sec, viewGlobalVisibility, prism_shaderVisibility());
    const bool hasModel =
        r_models && prismModelHooks.tileHasModel && prismModelHooks.tileHasModel(spr->picnum, spr->pal);
    // Fog is left alone when indexed drawing will show the tile's own picture. A voxel slot, a
    // replacement picture or a model still needs it, even while indexed drawing is on.
    if (!(indexedColorDrawing() && !(spr->clipdist & 0x10) &&
          !hightile_findReplacement(spr->picnum, spr->pal, 0) && !hasModel)) {
        const bool unshaded = (globalflags & 4) || (hightileTints[spr->pal].flags & 0x200);
        prism_applyFog(unshaded ? 0 : drawShade, sec.visibility, sec.fogpal ? sec.fogpal : sec.floorpal);
    }

    // Comes after visibility and fog, so both are already set when the hooks draw. The blend and
    // drawpoly settings below are for flat sprites.
    if (drawAsModel(spr)) return;

    const SpriteExtension* extension =
        spr->owner < SPRITE_SIDE_RECORDS ? &spriteExtension[spr->owner] : nullptr;
    SpriteFrame f{};
    f.spr = spr;
    // The position in tsprites, not the draw-order number passed in, so the bias doesn't change
    // when the sorting does.
    f.index = int(spr - tsprites);
    f.sec = &sec;
    const bool translucent = spr->cstat & 2;
    const uint8_t blend = spr->blend;
    if (translucent) {
        const GlBlendMode& mode = glBlendModes[blend][(spr->cstat & 0x200) ? 1 : 0];
        gl.blendFunc(blendFactor(mode.sourceFactor), blendFactor(mode.destinationFactor));
        f.method = 4 + ((spr->cstat & 0x200) ? 3 : 2);
    } else {
        gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        f.method = 4 + 1;
    }
    // The draws after this one find the plain alpha blend again, whichever way this one leaves.
    struct PlainBlendAfter {
        bool changed;
        ~PlainBlendAfter() {
            if (changed) gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    } plainBlendAfter{translucent};
    drawpolyAlpha = extension ? extension->alpha : 0;
    drawpolyBlend = blend;
    drawpolyNpotSplit = 0;
    f.xpanning = extension ? extension->xpanning : 0;
    f.ypanning = extension ? extension->ypanning : 0;

    f.x = spr->x;
    f.y = spr->y;
    if (extension && (extension->flags & (SPREXT_AWAY1 | SPREXT_AWAY2))) {
        // The sine table peaks at 16384, so this is a step of 2 map units along the sprite's
        // angle. It goes into the frame and leaves the tsprite's own position alone; with both
        // flags set the two steps cancel out.
        const double ax = sine(spr->ang + 512) / 8192.0, ay = sine(spr->ang) / 8192.0;
        if (extension->flags & SPREXT_AWAY1) f.x += ax, f.y += ay;
        if (extension->flags & SPREXT_AWAY2) f.x -= ax, f.y -= ay;
    }

    const int tile = spr->picnum;
    int w = tileSize[tile].x, h = tileSize[tile].y;
    int xo = tileAnim[tile].xOffset, yo = tileAnim[tile].yOffset;
    if (r_hightile && tileSetup[tile].width) {
        w = tileSetup[tile].width;
        h = tileSetup[tile].height;
        xo = tileSetup[tile].xOffset;
        yo = tileSetup[tile].yOffset;
    }
    if (w <= 0 || h <= 0) return;
    // For sloped sprites these two fields hold the slope, so adding them would push the picture
    // sideways.
    if ((spr->cstat & 0x30) != 0x30) {
        xo += spr->xoffset;
        yo += spr->yoffset;
    }
    f.w = w;
    f.h = h;
    f.xo = xo;
    f.yo = yo;
    // Must stay alive until the drawing below is done; its destructor gives the tile its size
    // back.
    const TileSizeOverride override(tile, int16_t(w), int16_t(h));
    prism_updateRotationMatrix();

    switch (spr->cstat & 0x30) {
    case 0x00:
        drawFaceSprite(f);
        break;
    case 0x10:
        drawWallSprite(f);
        break;
    default:
        // Floor sprites use the visibility meant for planes in place of the general one set
        // earlier, again scaled by the sector's own.
        setVisibility(sec, viewPlaneVisibility, viewPlaneVisibility2);
        drawFloorSprite(f);
        break;
    }
}
