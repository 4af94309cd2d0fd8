#include "engine/prism/prism_poly.h"

#include "engine/art/palette.h"
#include "engine/core/log.h"
#include "engine/draw2d/text.h"
#include "engine/gl/glstate.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/video/engine.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"

#include <cstdio>

PrismPolyState prismPolyState;

namespace {

void polyReset() {
    prismPolyState = {};
}
const TestResetHook resetHook(polyReset);

bool editorRunning() {
    return mapCalls.yaxInMap && mapCalls.yaxInMap();
}

} // namespace

void prism_aimTest(const PrismPoint* points, int n) {
    if (!(aimTestOn & 1) || n <= 2 || !editorRunning()) return;
    const float ax = prismAimX, ay = prismAimY;
    for (int i = 0; i < n; i++) {
        const PrismPoint& p = points[i];
        const PrismPoint& q = points[i + 1 < n ? i + 1 : 0];
        if ((ay - p.y) * (q.x - p.x) - (ax - p.x) * (q.y - p.y) < 0) return;
    }
    const float d = float(double(ax) * texMapX.d + double(ay) * texMapY.d + texMapOrigin.d);
    if (d > aimBestDepth) {
        aimRequest = 1;
        aimSector = aimCandidateSector;
        aimIndex = aimCandidateIndex;
        aimKind = aimCandidateKind;
        aimBestDepth = d;
    }
}

bool prism_polygonRejected(const PrismPoint* p, int n, int method) {
    // A negative tile number is no tile either: it would index the tile tables before their start.
    if (drawPicnum < 0 || drawPicnum > PRISM_MAX_TILE || yaxNoDraw != 0 || method == -1) return true;
    if (n < 3) return true;
    if (n == 3)
        return (double(p[2].y) - p[1].y) * (double(p[0].x) - p[1].x) >=
               (double(p[0].y) - p[1].y) * (double(p[2].x) - p[1].x);
    double area = 0;
    for (int k = 0; k < n; k++) {
        const PrismPoint& before = p[k > 0 ? k - 1 : n - 1];
        const PrismPoint& after = p[k + 1 < n ? k + 1 : 0];
        area += (double(before.x) - after.x) * p[k].y;
    }
    return area <= 0;
}

void prism_flushMissingTextureMessage() {
    if (!prismPolyState.missingTexture[0]) return;
    printext256(8, 8, editorColorIndex[15], editorColorIndex[5], prismPolyState.missingTexture, 0);
    prismPolyState.missingTexture[0] = 0;
}

void prism_drawpoly(const PrismPoint* points, int n, int method) {
    prism_aimTest(points, n);
    if (prism_polygonRejected(points, n, method)) return;
    for (int k = 0; k < n; k++)
        if (double(points[k].x) * texMapX.d + double(points[k].y) * texMapY.d + texMapOrigin.d <= 0) return;
    while (n >= 3 && points[n - 1].x == points[0].x && points[n - 1].y == points[0].y)
        n--;
    if (n < 3) return;
    glstate_debugMessage(3, "prism_drawpoly(dpxy:%p, n:%d, method_:%X), method: %X",
                         static_cast<const void*>(points), n, unsigned(method),
                         unsigned(method | (skyClampHack ? 4 : 0)));
}
