#include "engine/prism/prism_scene.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/hitscan.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_span.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_inputs.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_walls.h"
#include "engine/prism/prism_yax.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_scan.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numbers>

hitscanHit aimHit;

namespace {

constexpr double PI = std::numbers::pi;

// v of the projection hacks: the view window's aspect against the viewing range.
double hackAspect() {
    const double w = double(viewWindowX2) - viewWindowX1, h = double(viewWindowY2) - viewWindowY1;
    const double den = w * double(viewAspect) * 4;
    return den != 0 ? (h * double(viewRangeFloat) * 5) / den : 0;
}

// The widening ratio of r_projectionhack 1 (1 otherwise, and always with y-shearing).
double projectionRatio() {
    if (r_projectionhack != 1 || r_yshearing) return 1;
    const double v = hackAspect();
    const double a = std::atan(v) * 2 / PI;
    const double t = a + 0.6361136 - 0.95;
    if (t <= 0) return 1;
    return ((1 - std::fabs(double(prismCosPitch))) / 0.54097116) * (v / std::tan((a - t) * PI / 2) - 1) + 1;
}

void removeBunch(int b) {
    bunchCount--;
    bunchStart[b] = bunchStart[bunchCount];
    bunchEnd[b] = bunchEnd[bunchCount];
}

// In a room-over-room pass a bunch is drawn only when one of the pass's seed bunches lets it through.
bool seedAccepts(int closest) {
    for (int j = 0; j < prismSceneState.seedCount; j++) {
        if (prismSceneState.seedStart[j] == bunchStart[closest]) return true;
        int ea, eb;
        // Side by side on screen: this seed has nothing to say about it.
        if (!prism_facingEntries(prismSceneState.seedStart[j], prismSceneState.seedEnd[j],
                                 bunchStart[closest], bunchEnd[closest], &ea, &eb))
            continue;
        if (wallInFront(ea, eb) == 0) return true;
    }
    return false;
}

void setupAim() {
    aimTestOn = 0;
    if (aimRequest <= 0) return;
    const float k = prismSceneState.scale;
    const float ax = (float(aimPointX) - float(prismHalfX)) * k, ay = (float(aimPointY) - prismHorizY) * k;
    const float e = (ay * prismCosTilt - ax * prismSinTilt) + prismHorizShift;
    const float z = float(prismHalfX) / prismRangeCorrection;
    if (aimRequest == 2) aimBestDepth = 0;
    // The pointer's depth in span space. The view trapezoid keeps only what lies at depth 1 or more, so
    // a pointer nearer than that (a row of a steeply pitched view past the edge of what can be drawn)
    // lies on nothing: its point would be projected from behind the camera, or divided by zero into a
    // NaN. It gets no aim point (a NaN lies in no polygon and no sprite box) and casts no ray.
    const float depth = prismCosPitch * z - e * prismSinPitch;
    if (!(depth >= 1)) {
        prismAimX = prismAimY = std::numeric_limits<float>::quiet_NaN();
        aimHit = {0, 0, 0, -1, -1, -1};
        return;
    }
    const float s = z / depth;
    prismAimX = (ax * prismCosTilt + ay * prismSinTilt) * s + float(prismHalfX);
    prismAimY = s * (e * prismCosPitch + z * prismSinPitch) + prismHorizY;

    // The screen's shape widens the ray under r_usenewaspect; without a video mode (a frame drawn by the
    // render tool or a test) there is no screen, and 0/0 would make every ray NaN.
    const float q = r_usenewaspect && ydimFloat > 0 ? (xdimFloat / ydimFloat) / (320.0f / 240.0f) : 1.0f;
    const float dx = (prismAimX - float(prismHalfX)) / float(prismHalfX) * q;
    double ray[3] = {double(viewCosF - dx * viewSinF), double(dx * viewCosF + viewSinF),
                     double((prismAimY - prismHorizY) * 16 * 0.75f / prismHorizY * 16384)};
    // A pointer far off to the side of a narrow view range makes a ray longer than an int holds: the
    // same direction, shorter.
    const double longest = std::max({std::fabs(ray[0]), std::fabs(ray[1]), std::fabs(ray[2])});
    constexpr double RAY_LIMIT = 1 << 30;
    if (!(longest <= RAY_LIMIT)) {
        if (!std::isfinite(longest)) {
            aimHit = {0, 0, 0, -1, -1, -1};
            return;
        }
        for (double& c : ray)
            c *= RAY_LIMIT / longest;
    }
    const int32_t vx = int32_t(std::nearbyint(ray[0]));
    const int32_t vy = int32_t(std::nearbyint(ray[1]));
    const int32_t vz = int32_t(std::nearbyint(ray[2]));
    hitAllSprites = 1;
    aimHit = {};
    // hitscan itself answers "nothing hit" for a sector outside the map.
    hitscan(vec3_t{viewPosX, viewPosY, viewPosZ}, viewSector, vx, vy, vz, &aimHit, 0xffff0030u);
    hitAllSprites = 0;
}

} // namespace

bool prism_computeProjection() {
    prismRangeCorrection = float(viewRange) / 65536.0f;
    if (r_projectionhack == 2) {
        const double t = std::atan(hackAspect()) * 2 / PI + 0.6361136 - 0.95;
        if (t > 0) prismRangeCorrection = float(prismRangeCorrection / (2.5 * t + 1));
    }
    prismHalfX = viewWidth / 2;
    prismHalfY = viewHeight / 2;
    // A window under 2 pixels has no centre column or row to divide by.
    if (prismHalfX <= 0 || prismHalfY <= 0) return false;
    prismYxScale = float(viewXScale) / 131072.0f;
    prismXyAspect = double(viewRangeFloat) * double(viewAspectRecip) * 5 / 17179869184.0;
    prismViewXRange = viewWidthFloat * viewRangeFloat / 33554432.0f;
    prismCosAng = viewCosF / 262144.0f;
    prismSinAng = viewSinF / 262144.0f;
    prismCosAngRange = prismCosAng * viewRangeFloat / 65536.0f;
    prismSinAngRange = prismSinAng * viewRangeFloat / 65536.0f;
    prismRecipHalfX = 1.0f / (float(prismHalfX) * 1024.0f);
    prismHorizY = float(viewHorizonQ16) / 65536.0f;
    // The view's visibility as the renderers scale it, which the fog reads.
    viewVisibilityFactor = viewGlobalVisibility;
    prismVisibility = float(viewVisibilityFactor) * 0.0000768f;
    prism_setUniformShadeInterpolate(float(r_shadeinterpolate));

    const float r = float(prismHalfY) - prismHorizY;
    if (r_yshearing) {
        prismSinPitch = 0;
        prismCosPitch = 1;
        prismHorizShift = r;
    } else {
        const float h = float(prismHalfX) / prismRangeCorrection;
        prismSinPitch = r / std::sqrt(r * r + h * h);
        prismCosPitch = std::sqrt(1 - prismSinPitch * prismSinPitch);
        prismHorizShift = 0;
    }
    prismHorizY = float(prismHalfY);
    return true;
}

int prism_viewTrapezoid(float* sx, float* sy) {
    const float k = prismSceneState.scale;
    const float cosT = prismCosTilt, sinT = mirrorPass ? -prismSinTilt : prismSinTilt;
    const float w = float(viewWindowX2 - viewWindowX1 + 1), h = float(viewWindowY2 - viewWindowY1 + 1);
    const float corners[4][2] = {{-1, -1}, {w + 2, -1}, {w + 2, h + 2}, {-1, h + 2}};
    const float z2 = float(prismHalfX) / prismRangeCorrection;
    float X[4], Y[4], Z[4];
    for (int c = 0; c < 4; c++) {
        const float ox = (corners[c][0] - float(prismHalfX)) * k, oy = (corners[c][1] - prismHorizY) * k;
        const float x2 = ox * cosT + oy * sinT;
        const float y2 = oy * cosT - ox * sinT + prismHorizShift;
        X[c] = x2;
        Y[c] = y2 * prismCosPitch + z2 * prismSinPitch;
        Z[c] = z2 * prismCosPitch - y2 * prismSinPitch;
    }
    float px[8], py[8], pz[8];
    int n = 0;
    for (int c = 0; c < 4; c++) {
        const int d = (c + 1) & 3;
        if (Z[c] >= 1) {
            px[n] = X[c], py[n] = Y[c], pz[n] = Z[c];
            n++;
        }
        if ((Z[c] >= 1) != (Z[d] >= 1)) {
            const float t = (1 - Z[c]) / (Z[d] - Z[c]);
            px[n] = X[c] + (X[d] - X[c]) * t;
            py[n] = Y[c] + (Y[d] - Y[c]) * t;
            pz[n] = 1;
            n++;
        }
    }
    for (int i = 0; i < n; i++) {
        const float s = (float(prismHalfX) / prismRangeCorrection) / pz[i];
        sx[i] = px[i] * s + float(prismHalfX);
        sy[i] = py[i] * s + prismHorizY;
    }
    return n;
}

void prism_setupProjection() {
    if (r_polygonmode != prismSceneState.appliedPolygonMode) {
        prismSceneState.appliedPolygonMode = r_polygonmode;
        const GLenum modes[4] = {GL_FILL, GL_LINE, GL_POINT, GL_FILL};
        gl.polygonMode(GL_FRONT_AND_BACK, modes[r_polygonmode & 3]);
    }
    if (r_polygonmode) {
        gl.clearColor(1, 1, 1, 0);
        gl.clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    const double ratio = projectionRatio();
    const int32_t w = viewWindowX2 - viewWindowX1 + 1;
    const int32_t extra = int32_t(double(w) * ratio - double(w));
    glstate_setViewport(viewWindowX1 - extra / 2, ydim - viewWindowY2 - 1, w + extra,
                        viewWindowY2 - viewWindowY1 + 1);

    const double nearD = 4.0 / (double(prismYxScale) * prismXyAspect * 512.0);
    const float n = float(nearD);
    float m[16] = {};
    m[0] = 1;
    m[5] = float(double(viewWidthFloat) * ratio / double(viewHeightFloat));
    // GL samples a pixel at its centre, the software renderer's column x at x and its row y at y + 1:
    // half a pixel right and up puts both on the same point of the view.
    m[8] = 2 * prismHorizShift * prismSinTilt / viewWidthFloat + float(1.0 / (double(w) * ratio));
    m[9] = 2 * prismHorizShift * prismCosTilt / viewHeightFloat + 1.0f / viewHeightFloat;
    m[10] = (8 + n) / (8 - n);
    m[11] = 1;
    m[14] = -16 * n / (8 - n);
    gl.matrixMode(GL_PROJECTION);
    gl.loadMatrixf(m);
    gl.matrixMode(GL_MODELVIEW);
    gl.loadIdentity();
    // The 2D drawing must set its own projection again before it draws.
    glProjection2dSet = 0;
    if (!r_nofog) prism_setUniformFogEnabled(1);
}

void prism_updateRotationMatrix() {
    const float c = prismCosPitch, s = prismSinPitch, r = prismRangeCorrection;
    const float ct = prismCosTilt, st = prismSinTilt;
    const float m[16] = {ct,           -st,          0, 0, c * st, c * ct, -s * r, 0,
                         (s / r) * st, (s / r) * ct, c, 0, 0,      0,      0,      1};
    std::memcpy(prismSceneState.rotMatrix, m, sizeof m);
    prism_setUniformRotMatrix(prismSceneState.rotMatrix);
}

void prism_clearDepthBuffer() {
    gl.clear(GL_DEPTH_BUFFER_BIT);
}

void prism_drawrooms() {
    if (currentRendmode == 0) return;
    glstate_debugMessage(3, "prism_drawrooms()");
    std::memset(prismWallDrawn, 0, sizeof prismWallDrawn);
    sdlayer_lockFrame();
    // OpenGL modes have no 8-bit frame to point into.
    if (frameBuffer) viewOrigin = frameBuffer + int64_t(viewWindowY1) * frameBytesPerLine + viewWindowX1;
    const bool editor = mapCalls.yaxInMap && mapCalls.yaxInMap();
    if (yaxBunchCount == 0 && editor) gl.clear(GL_COLOR_BUFFER_BIT);

    glstate_disable(GL_BLEND);
    glstate_disable(GL_ALPHA_TEST);
    glstate_enable(GL_DEPTH_TEST);
    glstate_setDepthFunc(GL_ALWAYS);

    if (!prism_computeProjection()) {
        glstate_setDepthFunc(GL_LEQUAL);
        sdlayer_unlockFrame();
        return;
    }
    prism_setupProjection();
    prismSceneState.scale = float(1 / projectionRatio());

    prismCosTilt = std::cos(prismTilt);
    prismSinTilt = std::sin(prismTilt);
    if (std::fabs(prismSinTilt) < 0.001f) {
        prismSinTilt = 0;
        prismCosTilt = prismCosTilt > 0 ? 1.0f : -1.0f;
    }

    float sx[8], sy[8];
    const int n = prism_viewTrapezoid(sx, sy);
    if (n < 3) {
        glstate_setDepthFunc(GL_LEQUAL);
        sdlayer_unlockFrame();
        return;
    }
    prism_initSpans(sx, sy, n);
    prism_yaxSeedSpans();
    prismSceneState.drawroomsCalls++;

    setupAim();
    prism_updateRotationMatrix();

    bunchCount = 0;
    scanCount = 0;
    maskedWallCount = 0;
    // Every pass gathers from no sector seen. A sector left marked by an earlier pass counts as gathered,
    // and the wall drawing then never gathers it behind its portal (only sectors within 16 units of the
    // camera are gathered here).
    classicClearSectorSeen();
    if (yaxDrawLevel == 8) {
        prism_collectSectorBunches(viewSector);
    } else if (yaxDrawBunch >= 0 && yaxDrawBunch < MAXYAXBUNCHES) {
        const int side = yaxDrawSide == 0 ? 1 : 0;
        for (int s = yaxBunchFirstSector[side][yaxDrawBunch]; s >= 0; s = yaxBunchNextSector[side][s])
            prism_collectSectorBunches(s);
    }

    const bool levelPass = yaxDrawLevel != 8;
    prismSceneState.seedCount = 0;
    if (levelPass)
        for (int b = 0; b < bunchCount; b++) {
            prismSceneState.seedStart[b] = bunchStart[b];
            prismSceneState.seedEnd[b] = bunchEnd[b];
            prismSceneState.seedCount = int16_t(b + 1);
        }

    // The walls, floors and skies of the pass go to the GPU in batches: polygons that change no GL state
    // between them are drawn with one call.
    prism_streamBeginBatch();
    prismPolyState.colourKnown = false;
    prismRecipHalfXSigned = prismRecipHalfX;
    if (mirrorPass) {
        if (bunchCount > 0) {
            prismRecipHalfXSigned = -prismRecipHalfXSigned;
            prism_drawalls(0);
            removeBunch(0);
        } else {
            mirrorPass = 0;
        }
    }

    while (bunchCount > 0) {
        const int closest = prism_nearestBunch();
        if (!levelPass || seedAccepts(closest)) prism_drawalls(closest);
        removeBunch(closest);
    }
    prism_settleOwedUniforms();
    prism_streamEndBatch();
    prismPolyState.colourKnown = false;

    glstate_setDepthFunc(GL_LEQUAL);
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(prismSceneState.rotMatrix, identity, sizeof identity);
    prism_setUniformRotMatrix(prismSceneState.rotMatrix);
    sdlayer_unlockFrame();
    if (prismPolyState.missingTexture[0]) {
        prism_flushMissingTextureMessage();
        prism_setupProjection();
    }
}
