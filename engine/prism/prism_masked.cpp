/*
 * Draws a wall's masked middle texture and uses the same drawing to stencil out a mirror. A wall
 * is turned into the view, cut at depth 1, given its texture planes, blend and fog, and its
 * opening is clipped to a polygon that goes out through prismMaskedDraw. prism_prepareMirror
 * leaves the stencil test on for the views drawn while mirrorPass is set; the next ordinary view
 * or a frame reset ends it. The wall drawing relies on the camera and projection values already
 * being set for the current view.
 */
#include "engine/prism/prism_masked.h"

#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/spriteext.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_walls.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_view.h"

#include <GL/gl.h>

#include <algorithm>

// The polygon's way out, replaceable so that a caller can catch the clipped points; the test reset
// puts prism_drawpoly back.
void (*prismMaskedDraw)(const PrismPoint* points, int n, int method) = prism_drawpoly;

namespace {

struct MaskedState {
    bool mirrorStencil = false; // a mirror's stencil test is on
};
MaskedState state;

void maskedReset() {
    state = {};
    prismMaskedDraw = prism_drawpoly;
}
const TestResetHook resetHook(maskedReset);

bool indexedColorDrawing() {
    return currentRendmode == 3 && r_useindexedcolortextures && r_texfilter == 0;
}

GLenum blendFactor(uint8_t code) {
    static const GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                         GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    return code < GLBLEND_FACTOR_COUNT ? factors[code] : GL_ONE;
}

// Keeps the points of poly[0 .. n-1] where value >= 0, adding the crossing on every edge whose ends have
// strictly opposite signs. Returns the new count (at most n + 2 for a convex polygon cut by a line).
int clipByLine(const PrismPoint* in, int n, PrismPoint* out, float lx0, float ly0, float lx1, float ly1,
               bool keepBelow) {
    // Signed vertical distance from the line, positive on the side to keep; screen y grows
    // downward. The line must not be vertical, or the slope divides by zero.
    auto value = [&](const PrismPoint& p) {
        const float lineY = ly0 + (p.x - lx0) * (ly1 - ly0) / (lx1 - lx0);
        return keepBelow ? p.y - lineY : lineY - p.y;
    };
    int count = 0;
    for (int i = 0; i < n; i++) {
        const PrismPoint& a = in[i];
        const PrismPoint& b = in[i + 1 < n ? i + 1 : 0];
        const float va = value(a), vb = value(b);
        // A point exactly on the line is kept here, and the strict signs below add no second copy
        // of it.
        if (va >= 0) out[count++] = a;
        if ((va > 0 && vb < 0) || (va < 0 && vb > 0)) {
            // With va 3 and vb -1 the crossing lies 3 / 4 of the way from a to b.
            const float t = va / (va - vb);
            out[count++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
    }
    return count;
}

void resetRotationUniform() {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, prismSceneState.rotMatrix);
    // Without a bound program only the stored matrix is reset.
    if (prismProgram.currentProgram != 0) prism_setUniformRotMatrix(prismSceneState.rotMatrix);
}

} // namespace

// Two lookups lead to the wall: i is a position in maskedWallList, whose entry is a scan entry,
// and scanWall gives that entry's wall number. An index outside either list draws nothing.
void prism_drawMaskWallByIndex(int32_t i) {
    if (i < 0 || i >= maskedWallCount || i >= MASKED_WALL_CAPACITY) return;
    const int z = maskedWallList[i];
    if (z < 0 || z >= SCAN_CAPACITY) return;
    prism_drawmaskwallinternal(scanWall[z]);
}

void prism_drawmaskwallinternal(int32_t w) {
    glstate_debugMessage(3, "prism_drawmaskwallinternal(wallIndex:%d)", w);
    // Both sides are read through the wall and its nextwall: on a damaged map either may lead nowhere.
    if (!wallInMap(w)) return;
    const wall& wal = walls[w];
    if (!wallInMap(wal.nextwall)) return;
    // The wall's own sector is read from the back link of the wall on the other side, so both
    // links must lead to real sectors.
    const int s = walls[wal.nextwall].nextsector, ns = wal.nextsector;
    if (!sectorInMap(s) || !sectorInMap(ns)) return;
    const int w2 = wallPoint2(w);
    if (w2 < 0) return;
    const sector& sec = sectors[s];
    const sector& nsec = sectors[ns];
    drawTsprFlags = 0;

    // The unsigned cast makes a negative picnum large, so one comparison catches both ends. The
    // tile is checked again below because the animation offset can move it out of range.
    int tile = uint16_t(wal.overpicnum) >= MAXTILES ? 0 : wal.overpicnum;
    drawCstat = wal.cstat;
    if ((tileAnim[tile].typeSpeed >> 6) != 0) tile += tileAnimationOffset(tile);
    if (tile < 0 || tile >= MAXTILES) return;
    if ((wal.cstat & 0x1000) && tileRotatedCopy[tile].copy >= 0) tile = tileRotatedCopy[tile].copy;
    drawPicnum = int16_t(tile);

    int32_t visibility = viewGlobalVisibility, shaderVisibility = prism_shaderVisibility();
    if (sec.visibility != 0) {
        // 16 stands for a factor of 1: a sector visibility of 16 gives 32 and doubles the value,
        // while 240 wraps to 0 and leaves no visibility falloff.
        const int32_t scale = uint8_t(sec.visibility + 16);
        visibility = int32_t((int64_t(scale) * visibility) >> 4);
        shaderVisibility = int32_t((int64_t(scale) * shaderVisibility) >> 4);
    }
    drawVisibility = visibility;
    drawVisibilityShader = shaderVisibility;
    // The setter scales by the viewing range itself (and puts -16 in its place outside indexed drawing).
    prism_setUniformVisFactor(float(drawVisibilityShader));
    drawShade = wal.shade;
    drawPal = wal.pal;

    // The wall's ends turned into the view and cut at depth 1, as the bunch drawing does.
    const double p1x = double(wal.x) - viewPosX, p1y = double(wal.y) - viewPosY;
    const double p2x = double(walls[w2].x) - viewPosX, p2y = double(walls[w2].y) - viewPosY;
    // ex is the sideways position and ey the depth. A wall with both ends nearer than depth 1 is
    // dropped, so at most one of the two cuts below runs.
    double ex1 = p1y * prismCosAng - p1x * prismSinAng, ey1 = p1x * prismCosAngRange + p1y * prismSinAngRange;
    double ex2 = p2y * prismCosAng - p2x * prismSinAng, ey2 = p2x * prismCosAngRange + p2y * prismSinAngRange;
    if (ey1 < 1 && ey2 < 1) return;
    const double ex1u = ex1, ey1u = ey1;
    double t0 = 0, t1 = 1;
    const double wdx = double(walls[w2].x) - wal.x, wdy = double(walls[w2].y) - wal.y;
    if (ey1 < 1) {
        // The fraction of the wall that is cut away: depths -3 and 5 give 4 / 8, so drawing starts
        // at the wall's middle. t0 and t1 later place the texture, so that it does not slide as
        // the cut moves.
        t0 = (1 - ey1) / (ey2 - ey1);
        ex1 = ex1 + (ex2 - ex1) * t0;
        ey1 = 1;
    }
    if (ey2 < 1) {
        t1 = (1 - ey1u) / (ey2 - ey1u);
        ex2 = ex1u + (ex2 - ex1u) * t1;
        ey2 = 1;
    }
    // The cut ends in map units, because sloped ceilings and floors must be measured where the
    // visible part begins and ends.
    const int32_t n0x = int32_t(wal.x + wdx * t0), n0y = int32_t(wal.y + wdy * t0);
    const int32_t n1x = int32_t(wal.x + wdx * t1), n1y = int32_t(wal.y + wdy * t1);
    float ryp0 = float(1 / ey1), ryp1 = float(1 / ey2);
    const float x0 = float(prismHalfX * ex1 * ryp0 + prismHalfX);
    const float x1 = float(prismHalfX * ex2 * ryp1 + prismHalfX);
    // Drops walls seen from behind or edge on. The divisions by x0 - x1 and the clip lines below
    // depend on a width above 0.
    if (!(x1 > x0)) return;
    // Scaled only now: the screen x values above need the plain reciprocal depth.
    ryp0 *= prismYxScale;
    ryp1 *= prismYxScale;

    int32_t cz[4], fz[4]; // s at n0, s at n1, ns at n0, ns at n1
    sectorGetCeilFlorZ(s, n0x, n0y, &cz[0], &fz[0]);
    sectorGetCeilFlorZ(s, n1x, n1y, &cz[1], &fz[1]);
    sectorGetCeilFlorZ(ns, n0x, n0y, &cz[2], &fz[2]);
    sectorGetCeilFlorZ(ns, n1x, n1y, &cz[3], &fz[3]);
    auto screenY = [](int32_t z, float ryp) { return float(z - viewPosZ) * ryp + prismHorizY; };
    const float cy0 = screenY(cz[0], ryp0), cy1 = screenY(cz[1], ryp1);
    const float fy0 = screenY(fz[0], ryp0), fy1 = screenY(fz[1], ryp1);
    const float ocy0 = screenY(cz[2], ryp0), ocy1 = screenY(cz[3], ryp1);
    const float ofy0 = screenY(fz[2], ryp0), ofy1 = screenY(fz[3], ryp1);

    // The wall's depth and u planes, then v anchored at the higher floor or the lower ceiling.
    const double xyA = prismXyAspect;
    const double depthX = (double(ryp0) - ryp1) * xyA / (double(x0) - x1);
    const double depthO = double(ryp0) * xyA - x0 * depthX;
    // u is stored multiplied by depth d, so u / d comes to xpanning + 8 * xrepeat * t along the
    // wall. With xrepeat 8 and panning 4 it runs from 4 to 68.
    const double uSlope = double(wal.xrepeat) * (t0 * ryp0 - t1 * ryp1) * xyA * 8 / (double(x0) - x1);
    texMapX = {depthX, uSlope + wal.xpanning * depthX, 0};
    texMapY = {0, 0, 0};
    texMapOrigin = {depthO, wal.xpanning * depthO + wal.xrepeat * t0 * ryp0 * xyA * 8 - x0 * uSlope, 0};
    const int32_t zref =
        (wal.cstat & 4) ? std::min(sec.floorz, nsec.floorz) : std::max(sec.ceilingz, nsec.ceilingz);
    prism_setWallVMapping(zref, wal.ypanning, wal.yrepeat, false, ryp0, ryp1, x0, x1);
    if (wal.cstat & 8) {
        // Mirrors u about the middle of the wall and keeps the panning: the run from 4 to 68 above
        // becomes 68 to 4, since k is 72.
        const double k = 8.0 * wal.xrepeat + 2.0 * wal.xpanning;
        texMapX.u = k * texMapX.d - texMapX.u;
        texMapY.u = k * texMapY.d - texMapY.u;
        texMapOrigin.u = k * texMapOrigin.d - texMapOrigin.u;
    }
    if (wal.cstat & 0x100) {
        texMapX.v = -texMapX.v;
        texMapY.v = -texMapY.v;
        texMapOrigin.v = -texMapOrigin.v;
    }

    const uint8_t blend = wallBlend[w];
    const bool translucent = wal.cstat & 0x80;
    // 0x21 is the opaque masked draw; translucent walls use 0x22 or 0x23, matching the two levels
    // of their blend table.
    int method = 0x21;
    if (translucent) {
        const int level = (wal.cstat & 0x200) ? 1 : 0;
        method = 0x22 + level;
        const GlBlendMode& mode = glBlendModes[blend][level];
        gl.blendFunc(blendFactor(mode.sourceFactor), blendFactor(mode.destinationFactor));
    } else {
        gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // The draws after this one find the plain alpha blend again, whichever way this one leaves.
    struct PlainBlendAfter {
        bool changed;
        ~PlainBlendAfter() {
            if (changed) gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    } plainBlendAfter{translucent};
    drawpolyAlpha = 0;
    drawpolyBlend = blend;

    // Indexed tiles with no replacement texture get no fog set here. For the rest a nonzero fogpal
    // wins over the floor's palette, and an unshaded tint still fogs by distance, only with shade
    // 0.
    if (!(indexedColorDrawing() && !hightile_findReplacement(drawPicnum, drawPal, 0))) {
        const bool unshaded = (globalflags & 4) || (hightileTints[drawPal & 255].flags & 0x200);
        prism_applyFog(unshaded ? 0 : wal.shade, sec.visibility, sec.fogpal ? sec.fogpal : sec.floorpal);
    }

    // The neighbour's opening, cut below this side's ceiling and above its floor.
    PrismPoint quad[4] = {{x0, ocy0}, {x1, ocy1}, {x1, ofy1}, {x0, ofy0}};
    // Room for a quad whose top and bottom edges cross: four points clip to at most 6, and six to
    // at most 9.
    PrismPoint below[8], inside[10];
    const int n1 = clipByLine(quad, 4, below, x0, cy0, x1, cy1, true);
    if (n1 < 3) return;
    const int n2 = clipByLine(below, n1, inside, x0, fy0, x1, fy1, false);
    if (n2 < 3) return;

    drawpolyNpotSplit = 0;
    skyClampHack = 0;
    prism_updateRotationMatrix();
    // While a target is being looked for, this wall is named as the candidate before its polygon
    // goes out. The flag is cleared right after the draw so that later polygons are not tested as
    // this wall.
    if (aimRequest > 0) {
        aimCandidateSector = int16_t(s);
        aimCandidateIndex = int16_t(w);
        aimCandidateKind = 4;
        aimTestOn = 1;
    }
    prismMaskedDraw(inside, n2, method);
    aimTestOn = 0;
    // Later draws must not inherit the rotation set for this wall.
    resetRotationUniform();
}

// Marks the mirror wall's pixels with stencil 1, then limits drawing to them. The camera must be
// set before the projection is computed from it; if that fails, the stencil is left as it was.
void prism_prepareMirror(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16,
                         int32_t wallIndex) {
    glstate_debugMessage(3, "prism_prepareMirror(%u)", unsigned(wallIndex));
    classicSetCamera(x, y, z, angleQ16, horizonQ16);
    if (!prism_computeProjection()) return;
    prism_setupProjection();
    prismRecipHalfXSigned = prismRecipHalfX;

    glstate_enable(GL_STENCIL_TEST);
    state.mirrorStencil = true;
    gl.clear(GL_STENCIL_BUFFER_BIT);
    gl.stencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    gl.stencilFunc(GL_ALWAYS, 1, 0xff);
    // With alpha and depth tests on, see-through texels or nearer surfaces could reject fragments
    // and leave holes in the mark; all three stencil outcomes replace for the same reason.
    glstate_disable(GL_ALPHA_TEST);
    glstate_disable(GL_DEPTH_TEST);
    prism_drawmaskwallinternal(wallIndex);
    glstate_enable(GL_ALPHA_TEST);
    glstate_enable(GL_DEPTH_TEST);
    // From here on only marked pixels pass, and GL_KEEP stops the mirrored scene from changing the
    // marks.
    gl.stencilFunc(GL_EQUAL, 1, 0xff);
    gl.stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void prism_finishMirror() {
    // Does nothing unless prism_prepareMirror turned the test on, so it can be called before any
    // view.
    if (!state.mirrorStencil) return;
    glstate_disable(GL_STENCIL_TEST);
    state.mirrorStencil = false;
}

bool prism_mirrorStencilOn() {
    return state.mirrorStencil;
}

void prism_drawView() {
    // During the mirror pass the test must stay on, or the reflected view would cover the whole
    // screen.
    if (!mirrorPass) prism_finishMirror();
    prism_drawrooms();
}

void prism_resetFrameState() {
    prism_finishMirror();
    prism_resetState();
}
