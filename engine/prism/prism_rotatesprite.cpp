/*
 * Turns one screen tile into a clipped polygon with an affine texel mapping and hands it to
 * prism_drawpoly under a flat projection. prism_dorotatesprite borrows the drawing globals that
 * Prism's drawers share: saveDrawing copies them, flat-screen values replace them, and
 * restoreDrawing puts them back after the draw. In between, the corners are computed in 16.16
 * pixels, cut by prism_clipScreenQuad in four clipPass runs, and only then rounded to whole
 * pixels. The mapping is taken from the unclipped corner 0, so clipping does not shift the
 * texture. A tile that clips away entirely still runs the restoring steps at the end.
 */
#include "engine/prism/prism_rotatesprite.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_walls.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"

#include <algorithm>

namespace {

// Exclusive limit in 16.16: a zoom of 16 draws nothing, 17 is the smallest that can.
constexpr int32_t MIN_ZOOM = 16;

// One Sutherland-Hodgman pass against x (axis 0) or y (axis 1) >= limit (keepAbove) or <= limit.
int clipPass(const int64_t* inX, const int64_t* inY, int n, int axis, int64_t limit, bool keepAbove,
             int64_t* outX, int64_t* outY) {
    // Walks the edges k to j, the last one closing the ring. A kept start point is copied, and an
    // edge that changes sides adds its crossing, so a convex polygon grows by at most one point
    // per pass. An empty input gives 0. The output must not be the input arrays, as writes can run
    // ahead of reads.
    int m = 0;
    for (int k = 0; k < n; k++) {
        const int j = k + 1 < n ? k + 1 : 0;
        const int64_t pa = axis == 0 ? inX[k] : inY[k], qa = axis == 0 ? inX[j] : inY[j];
        const bool pIn = keepAbove ? pa >= limit : pa <= limit;
        const bool qIn = keepAbove ? qa >= limit : qa <= limit;
        if (pIn) {
            outX[m] = inX[k];
            outY[m] = inY[k];
            m++;
        }
        if (pIn != qIn) {
            // The other coordinate where the edge meets the line: a 128-bit product, as corners far off
            // the screen multiply to more than 64 bits.
            const int64_t pb = axis == 0 ? inY[k] : inX[k], qb = axis == 0 ? inY[j] : inX[j];
            // The ends lie on different sides of the limit here, so qa - pa is never zero. For
            // limit 0 and an edge from (-65536, 0) to (65536, 131072), num / (qa - pa) is 65536
            // and the crossing is (0, 65536).
            const __int128 num = __int128(limit - pa) * (qb - pb);
            const int64_t b = pb + int64_t(num / (qa - pa));
            outX[m] = axis == 0 ? limit : b;
            outY[m] = axis == 0 ? b : limit;
            m++;
        }
    }
    return m;
}

// Maps a blend definition's factor code to the GL constant by position, so the table order is part
// of the data format. A code past the table gives GL_ONE.
GLenum blendFactor(uint8_t code) {
    static const GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                         GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    return code < GLBLEND_FACTOR_COUNT ? factors[code] : GL_ONE;
}

bool indexedColorDrawing() {
    return currentRendmode == 3 && r_useindexedcolortextures && r_texfilter == 0;
}

// The drawing globals a screen tile borrows.
struct SavedDrawing {
    // saveDrawing fills this struct by position. Fields must stay in the order of its list:
    // several neighbours share a type, and swapping two of them would compile and restore the
    // wrong values.
    int16_t picnum;
    int32_t shade, palette, tsprFlags;
    int32_t halfX, halfY;
    float horizY, recipHalfX, recipHalfXSigned, cosPitch, sinPitch, cosTilt, sinTilt, rangeCorrection;
    TexPlane mapX, mapY, mapOrigin;
    int32_t detail, glow, normal;
    uint8_t npotSplit;
};

SavedDrawing saveDrawing() {
    return {drawPicnum,       drawShade,    drawPal,         drawTsprFlags,         prismHalfX,
            prismHalfY,       prismHorizY,  prismRecipHalfX, prismRecipHalfXSigned, prismCosPitch,
            prismSinPitch,    prismCosTilt, prismSinTilt,    prismRangeCorrection,  texMapX,
            texMapY,          texMapOrigin, r_detailmapping, r_glowmapping,         r_pr_normalmapping,
            drawpolyNpotSplit};
}

// Plain assignments only: no GL call and no uniform is sent from here, so shader state has to be
// put back separately.
void restoreDrawing(const SavedDrawing& s) {
    drawPicnum = s.picnum;
    drawShade = s.shade;
    drawPal = s.palette;
    drawTsprFlags = s.tsprFlags;
    prismHalfX = s.halfX;
    prismHalfY = s.halfY;
    prismHorizY = s.horizY;
    prismRecipHalfX = s.recipHalfX;
    prismRecipHalfXSigned = s.recipHalfXSigned;
    prismCosPitch = s.cosPitch;
    prismSinPitch = s.sinPitch;
    prismCosTilt = s.cosTilt;
    prismSinTilt = s.sinTilt;
    prismRangeCorrection = s.rangeCorrection;
    texMapX = s.mapX;
    texMapY = s.mapY;
    texMapOrigin = s.mapOrigin;
    r_detailmapping = s.detail;
    r_glowmapping = s.glow;
    r_pr_normalmapping = s.normal;
    drawpolyNpotSplit = s.npotSplit;
}

} // namespace

int prism_clipScreenQuad(const int64_t cornerX[4], const int64_t cornerY[4], int32_t cx1, int32_t cy1,
                         int32_t cx2, int32_t cy2, int64_t* outX, int64_t* outY) {
    // Each pass can add one point to the four corners, so 8 entries hold the worst case. The
    // passes alternate between these arrays and the caller's, ending in the caller's; outX and
    // outY therefore serve as scratch too and need all 8 entries even when fewer points result.
    int64_t ax[8], ay[8];
    int n = clipPass(cornerX, cornerY, 4, 0, int64_t(cx1) * 65536, true, ax, ay);
    // The rectangle includes pixel cx2, so the limit is that pixel's far edge: cx1 = 0 and cx2 =
    // 319 keep 0 to 320 * 65536, a width of 320 pixels.
    n = clipPass(ax, ay, n, 0, int64_t(cx2) * 65536 + 65536, false, outX, outY);
    n = clipPass(outX, outY, n, 1, int64_t(cy1) * 65536, true, ax, ay);
    return clipPass(ax, ay, n, 1, int64_t(cy2) * 65536 + 65536, false, outX, outY);
}

// Static storage leaves draw null until a model layer sets it, which the test in
// prism_dorotatesprite relies on.
PrismHudModelHook prismHudModelHook;

void prism_dorotatesprite(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                          uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t cx1,
                          int32_t cy1, int32_t cx2, int32_t cy2, int32_t uniqid) {
    // The hook runs before the tile and zoom checks, so it receives the arguments unchecked.
    if (prismHudModelHook.draw &&
        prismHudModelHook.draw(sx, sy, z, a, picnum, dashade, dapalnum, dastat, daalpha, dablend, uniqid))
        return;
    glstate_debugMessage(3,
                         "prism_dorotatesprite(sx:%d, sy:%d, z:%d, a:%hd, picnum:%hd, dashade:%hhd, "
                         "dapalnum:%hhu, dastat:%d, daalpha:%hhu, dablend:%hhu, cx1:%d, cy1:%d, cx2:%d, "
                         "cy2:%d, uniqid:%d)",
                         sx, sy, z, a, picnum, dashade, dapalnum, dastat, daalpha, dablend, cx1, cy1, cx2,
                         cy2, uniqid);
    // The 8-bit path's limits: the mapping divides by the zoom, and a zoom at or below 16 (or negative,
    // which would mirror the tile) draws nothing there either.
    if (picnum < 0 || picnum > PRISM_MAX_TILE || z <= MIN_ZOOM) return;
    // The range check above has to come first, as picnum indexes tileSize here and tileAnim below.
    const int32_t w = tileSize[picnum].x, h = tileSize[picnum].y;
    if (w <= 0 || h <= 0) return;

    // 1. Viewport and the flat projection's uniforms.
    glstate_setViewport(0, 0, xdim, ydim);
    // Both matrix stacks are pushed in this function and popped in step 14. An early return added
    // after this point would leave them unbalanced and the borrowed globals overwritten.
    gl.matrixMode(GL_PROJECTION);
    gl.pushMatrix();
    drawVisibility = 0;
    drawVisibilityShader = 0;
    prism_setUniformClamp(3);
    prism_setUniformVisFactor(float(indexedColorDrawing() ? 0 : -16) * viewRangeFloat * (1.0f / 4194304.0f));

    // 2. The drawing state of a flat screen.
    const SavedDrawing saved = saveDrawing();
    drawPicnum = picnum;
    drawShade = dashade;
    drawTsprFlags = 0;
    drawPal = dapalnum;
    prismHalfX = xdim / 2;
    prismHalfY = ydim / 2;
    prismHorizY = ydimFloat / 2;
    // Taken from the halved integer width: for xdim 640 it is 1 / (320 * 1024).
    prismRecipHalfX = prismRecipHalfXSigned = 1.0f / (float(prismHalfX) * 1024.0f);
    prismCosPitch = 1;
    prismSinPitch = 0;
    prismCosTilt = 1;
    prismSinTilt = 0;
    prismRangeCorrection = 1;
    prism_updateRotationMatrix();

    // 3. Projection and model-view.
    float m[16] = {};
    // Column-major, as GL expects. m[11] copies view z into w, so x and y are divided by depth,
    // and m[5] scales y by the screen's aspect, 1.333 at 640x480. At z = 1 the depth is 1.0001 -
    // 0.0001 = 1 with w = 1, exactly on the far plane.
    m[0] = 1;
    m[5] = xdimFloat / ydimFloat;
    m[10] = 1.0001f;
    m[11] = 1;
    m[14] = 1 - 1.0001f;
    gl.loadMatrixf(m);
    gl.matrixMode(GL_MODELVIEW);
    gl.pushMatrix();
    gl.loadIdentity();
    glstate_disable(GL_DEPTH_TEST);

    // 4. Masking and blending.
    int method;
    // The low two bits of method carry the masking: 0 opaque, 1 masked, 2 or 3 translucent.
    // RS_OPAQUE wins over RS_TRANSLUCENT here; the blend function below is still set then, but
    // blending is off.
    if (dastat & RS_OPAQUE) {
        glstate_disable(GL_ALPHA_TEST);
        glstate_disable(GL_BLEND);
        method = DRAWMETHOD_CLAMP;
    } else {
        glstate_enable(GL_ALPHA_TEST);
        glstate_enable(GL_BLEND);
        method = DRAWMETHOD_CLAMP | 1;
        if (dastat & RS_TRANSLUCENT) method = DRAWMETHOD_CLAMP | ((dastat & RS_TRANS_REVERSE) ? 3 : 2);
    }
    if (dastat & RS_TRANSLUCENT) {
        // RS_TRANS_REVERSE picks the second entry of the pair, the same flag that picks level 3
        // over 2 above, so method and blend function agree.
        const GlBlendMode& b = glBlendModes[dablend][(dastat & RS_TRANS_REVERSE) ? 1 : 0];
        gl.blendFunc(blendFactor(b.sourceFactor), blendFactor(b.destinationFactor));
    } else {
        gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    // 5. In render mode 4 the tile is drawn with Luster's material for it; Luster's detail and glow
    // layers have no place on a flat screen tile.
    const bool luster = currentRendmode == 4;
    if (luster) {
        // Normal mapping is off across both Luster calls, while the detail and glow switches are
        // cleared only after beginHudTile and put back before endHudTile. Step 13 mirrors this
        // order.
        r_pr_normalmapping = 0;
        if (lusterCalls.beginHudTile) lusterCalls.beginHudTile(picnum, dapalnum, dashade, uint32_t(method));
        r_detailmapping = 0;
        r_glowmapping = 0;
    }

    // 6.
    drawpolyAlpha = float(daalpha) / 255.0f;
    drawpolyBlend = dablend;

    // 7. Origin, position and zoom in screen units.
    int64_t ox = 0, oy = 0;
    if (!(dastat & RS_TOPLEFT)) {
        ox = (w >> 1) + tileAnim[picnum].xOffset;
        oy = (h >> 1) + tileAnim[picnum].yOffset;
    }
    const bool flip = dastat & RS_YFLIP;
    // With the rows mirrored, the origin is measured from the other edge: for h = 64 and oy = 37
    // it becomes 27.
    if (flip) oy = h - oy;
    int32_t xScale = 65536, yScale = 65536;
    // Rewrites sx, sy and z in place, which is why the zoom is tested again below.
    rotatespriteScaleCoords(&sx, &sy, &z, dastat, cx1 + cx2, cy1 + cy2, &xScale, &yScale);
    // The vertical zoom: the tile's rows are yScale's inverse times taller, unless 0x8 alone asks for
    // square texels; horizontal extents then carry the aspect factor back to the zoom itself.
    const bool square = (dastat & (RS_FULLSCREEN | RS_SCALE320)) == RS_FULLSCREEN;
    int64_t zy = z;
    // For z = 65536 and yScale = 32768, zy is 131072: rows are twice as tall. At angle 0, cp is
    // then 131072 * 32768 >> 16 = 65536, so the columns keep the zoom z.
    if (!square && yScale > 0) zy = (int64_t(z) << 16) / yScale;
    const int64_t aspect = square ? 65536 : yScale;

    int64_t px[8], py[8];
    int n = 0;
    if (z > MIN_ZOOM && zy > MIN_ZOOM && zy <= INT32_MAX) {
        // 8. Corners in 16.16 pixels; every product in 64 bits.
        const int64_t sinA = sineTable[(a + 512) & 2047], sinB = sineTable[a & 2047];
        const int64_t c = (sinA * zy) >> 14, s = (sinB * zy) >> 14;
        const int64_t cp = (c * aspect) >> 16, sp = (s * aspect) >> 16;
        int64_t cornerX[4], cornerY[4];
        // One texel column steps by (cp, s) and one row by (-sp, c), starting where the origin
        // lands on (sx, sy). At angle 0 the corners run top left, top right, bottom right, bottom
        // left, the clockwise order prism_drawpoly requires.
        cornerX[0] = int64_t(sx) - ox * cp + oy * sp;
        cornerY[0] = int64_t(sy) - ox * s - oy * c;
        cornerX[1] = cornerX[0] + w * cp;
        cornerY[1] = cornerY[0] + w * s;
        cornerX[3] = cornerX[0] - h * sp;
        cornerY[3] = cornerY[0] + h * c;
        cornerX[2] = cornerX[3] + w * cp;
        cornerY[2] = cornerY[3] + w * s;

        // 9. Clip to the inclusive rectangle.
        n = prism_clipScreenQuad(cornerX, cornerY, cx1, cy1, cx2, cy2, px, py);

        if (n >= 3) {
            // 10. The affine mapping: the inverse of the corner steps, in texels per pixel, with texel
            // (0, 0) at corner 0. GL samples each pixel at its centre, as the 8-bit path does, so both
            // draw the same texel there.
            const double cosA = double(sinA) / 16384.0, sinAd = double(sinB) / 16384.0;
            const double zyd = double(zy) / 65536.0, xAspect = double(aspect) / 65536.0;
            // At angle 0, zoom 2 and square aspect, dudx is 0.5. With corner 0 at x = 128 the
            // origin's u is -64, so x = 130 gives 65 - 64 = texel 1.
            const double dudx = cosA / (zyd * xAspect), dudy = sinAd / zyd;
            double dvdx = -sinAd / (zyd * xAspect), dvdy = cosA / zyd;
            const double x0 = double(cornerX[0]) / 65536.0, y0 = double(cornerY[0]) / 65536.0;
            double v0 = 0;
            if (flip) {
                dvdx = -dvdx;
                dvdy = -dvdy;
                // Starts 1/65536 short of h, so corner 0 falls in the last row (63 for h = 64) and
                // not one past it.
                v0 = (double(h) * 65536.0 - 1.0) / 65536.0;
            }
            // The depth term is 1 at every pixel, so u/d and v/d are u and v themselves and the
            // mapping stays affine.
            texMapX = {0, dudx, dvdx};
            texMapY = {0, dudy, dvdy};
            texMapOrigin = {1, -dudx * x0 - dudy * y0, v0 - dvdx * x0 - dvdy * y0};

            // 11. Whole-pixel vertices.
            PrismPoint points[8];
            for (int k = 0; k < n; k++)
                points[k] = {float((px[k] + 0x2000) >> 16), float((py[k] + 0x2000) >> 16)};

            // 12.
            prism_setUniformFogEnabled(0);
            drawpolyNpotSplit = 0;
            prism_drawpoly(points, n, method);
            if (!r_nofog) prism_setUniformFogEnabled(1);
        }
    }

    // 13.
    glstate_disable(GL_ALPHA_TEST);
    glstate_disable(GL_BLEND);
    prism_setUniformClamp(0);
    if (luster) {
        r_detailmapping = saved.detail;
        r_glowmapping = saved.glow;
        if (lusterCalls.endHudTile) lusterCalls.endHudTile();
        r_pr_normalmapping = saved.normal;
    }

    // 14.
    gl.popMatrix();
    gl.matrixMode(GL_PROJECTION);
    gl.popMatrix();
    restoreDrawing(saved);
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The saved pitch and tilt are back in their variables, but the shader's rotation is left at
    // identity, not at the matrix of the saved view.
    prism_setUniformRotMatrix(identity);
}
