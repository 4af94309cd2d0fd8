/*
 * Draws the polygons of the 3D view through OpenGL. A polygon arrives as screen points, and the
 * planes texMapX, texMapY and texMapOrigin give d, u and v at each pixel; the texel is u/d, v/d,
 * and 1/d grows with distance. prism_drawpoly tests the editor's aim, rejects what cannot be seen,
 * fetches the texture, sets uniforms and colour and streams a triangle fan. It calls itself for
 * the fullbright and sky depth passes, and a sky is first cut into panels that come back through
 * it. Tile, palette, shade and pass flags are globals, so callers set them first and each nested
 * pass must restore them.
 */
#include "engine/prism/prism_poly.h"

#include "engine/art/defs_palette.h"
#include "engine/art/defs_tiles.h"
#include "engine/art/hightile.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_scenestate.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_skyrecord.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_tilesheet.h"
#include "engine/prism/prism_upload.h"
#include "engine/video/videomode.h"
#include "engine/core/log.h"
#include "engine/draw2d/text.h"
#include "engine/gl/glstate.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/video/engine.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Kept between calls: the missing texture message waiting to be printed, and the last colour given
// to GL with a flag telling whether it can still be relied on.
PrismPolyState prismPolyState;

namespace {

// Clears just this struct. The mapping planes and the draw and pass globals used below are not
// touched by this hook.
void polyReset() {
    prismPolyState = {};
}
const TestResetHook resetHook(polyReset);

// A callback that is not installed counts as no editor, so aiming and the missing texture message
// then do nothing.
bool editorRunning() {
    return mapCalls.yaxInMap && mapCalls.yaxInMap();
}

} // namespace

// Takes the points clockwise on the screen, where y grows downwards. Fewer than three points or a
// NaN aim coordinate (the one value unequal to itself) gives false.
bool prism_aimInside(const PrismPoint* points, int n, float ax, float ay) {
    // The span list cuts its polygons where an edge meets a line, and the two points it makes there stand
    // apart by a rounding error: the edge between them points anywhere, and a test against every edge
    // would throw out the whole polygon for the side that edge happens to face. Such an edge only ever
    // bounds a sliver of the fan the polygon is drawn as, so the point is tested against the fan's
    // triangles, each of whose other edges is a diagonal the next triangle shares: one value decides for
    // both, and a point on it falls in one of them.
    if (n < 3 || !(ax == ax) || !(ay == ay)) return false;
    // Positive when the aim point lies to the right of the way from p to q as seen on screen. For
    // the triangle (0,0), (10,0), (10,10) and the point (5,2) the first edge gives 20, the
    // diagonal back to the start -30 and the far edge 50, so the point is inside. Doubles keep the
    // differences of float coordinates from losing their sign to rounding.
    auto side = [ax, ay](const PrismPoint& p, const PrismPoint& q) {
        return (double(ay) - p.y) * (double(q.x) - p.x) - (double(ax) - p.x) * (double(q.y) - p.y);
    };
    double before = side(points[0], points[1]);
    for (int i = 1; i + 1 < n; i++) {
        const double after = side(points[0], points[i + 1]);
        if (before >= 0 && after <= 0 && side(points[i], points[i + 1]) >= 0) return true;
        before = after;
    }
    return false;
}

// Records the candidate globals of the nearest polygon under the aim point. The caller must have
// set aimCandidateSector, aimCandidateIndex and aimCandidateKind for this polygon, and the mapping
// planes must already be its own.
void prism_aimTest(const PrismPoint* points, int n) {
    if (!(aimTestOn & 1) || n <= 2 || !editorRunning()) return;
    const float ax = prismAimX, ay = prismAimY;
    if (!prism_aimInside(points, n, ax, ay)) return;
    const float d = float(double(ax) * texMapX.d + double(ay) * texMapY.d + texMapOrigin.d);
    // A larger d is nearer. The strict comparison lets the first of two equally near polygons win,
    // so drawing the same polygon again with the same mapping, as the fullbright pass does,
    // changes nothing.
    if (d > aimBestDepth) {
        aimRequest = 1;
        aimSector = aimCandidateSector;
        aimIndex = aimCandidateIndex;
        aimKind = aimCandidateKind;
        aimBestDepth = d;
    }
}

// Besides bad tiles and switched-off drawing, this drops polygons that face away or are seen
// edge-on, judged by the sign of their screen area.
bool prism_polygonRejected(const PrismPoint* p, int n, int method) {
    // A negative tile number is no tile either: it would index the tile tables before their start.
    if (drawPicnum < 0 || drawPicnum > PRISM_MAX_TILE || yaxNoDraw != 0 || method == -1) return true;
    if (n < 3) return true;
    // The triangle is decided by one cross product with the same outcome as the sum below. (0,0),
    // (10,0), (10,10) gives -100 >= 0, which is false, so it is kept; in reverse order it is
    // rejected, and so are three points on a line.
    if (n == 3)
        return (double(p[2].y) - p[1].y) * (double(p[0].x) - p[1].x) >=
               (double(p[0].y) - p[1].y) * (double(p[2].x) - p[1].x);
    double area = 0;
    for (int k = 0; k < n; k++) {
        const PrismPoint& before = p[k > 0 ? k - 1 : n - 1];
        const PrismPoint& after = p[k + 1 < n ? k + 1 : 0];
        // Adds up to twice the signed area. For (0,0), (10,0), (10,10) the terms are 0, 0 and 100,
        // so a clockwise polygon comes out positive.
        area += (double(before.x) - after.x) * p[k].y;
    }
    return area <= 0;
}

// Has to run while the 2D projection is in place. Clearing the first character marks the message
// as printed and lets prism_drawpoly store the next one.
void prism_flushMissingTextureMessage() {
    if (!prismPolyState.missingTexture[0]) return;
    printext256(8, 8, editorColorIndex[15], editorColorIndex[5], prismPolyState.missingTexture, 0);
    prismPolyState.missingTexture[0] = 0;
}

namespace {

bool indexedColorDrawing() {
    return currentRendmode == 3 && r_useindexedcolortextures && r_texfilter == 0;
}

bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}
// Rounds up: 96 gives 128, and 64 stays 64. The bound at 1 << 30 stops the shift before it
// overflows an int.
int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// The GL blend factor of a blend definition's factor code.
GLenum blendFactor(uint8_t code) {
    // The order of the table is the meaning of the codes, so entries must not be moved. A code
    // past the end falls back to GL_ONE.
    static const GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                         GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    return code < GLBLEND_FACTOR_COUNT ? factors[code] : GL_ONE;
}

// Loads the matrix of whichever texture unit is active, so the caller selects the unit first. It
// leaves the modelview matrix selected, which other code here relies on.
void loadTextureScale(float sx, float sy) {
    const float m[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gl.matrixMode(GL_TEXTURE);
    gl.loadMatrixf(m);
    gl.matrixMode(GL_MODELVIEW);
}

// d, u and v are the plane values at the corner, not yet divided: all three run linearly over the
// screen, so they can be interpolated or clipped there, while u/d cannot.
struct Vertex {
    float x, y, d, u, v;
};

// One polygon piece into the stream buffer as a triangle fan.
void streamFan(const Vertex* p, int n, float scaleX, float scaleY, float padX, float padY, float uShift) {
    // Space must be reserved before the first vertex is written; when that fails the piece is left
    // out.
    if (n < 3 || !prism_streamReserve(n)) return;
    for (int k = 0; k < n; k++) {
        // Needs d above 0, which prism_drawpoly has checked for the corners. Multiplying by 1/d
        // turns the screen point back into a point in view space and u into texels: u = 30 with d
        // = 0.5 is texel 60, which in a texture padded to 64 becomes coordinate 0.9375.
        const float r = 1.0f / p[k].d;
        prism_streamVertex((p[k].x - float(prismHalfX)) * r * prismRecipHalfXSigned,
                           (float(prismHalfY) - p[k].y) * r * prismRecipHalfX, r * (1.0f / 1024.0f),
                           (p[k].u * r * scaleX - uShift) / padX, p[k].v * r * scaleY / padY);
    }
    prism_streamDraw(GL_TRIANGLE_FAN);
}

// The split case: one piece per horizontal repeat of the tile, each sampling the centred copy of the
// tile inside its padded texture.
void streamBands(const Vertex* v, int n, float scaleX, float scaleY, float sizeX, float padX, float padY) {
    // Screen-space planes of d, u * scale.x and v * scale.y through the first three vertices, anchored at
    // the first vertex's pixel corner.
    const double x0 = v[0].x - 0.5, y0 = v[0].y - 0.5;
    const double ax = v[1].x - v[0].x, ay = v[1].y - v[0].y, bx = v[2].x - v[0].x, by = v[2].y - v[0].y;
    const double det = ax * by - ay * bx;
    // With the first three corners on one line no plane is defined, and the division below would
    // be by zero.
    if (det == 0) return;
    // Solves the two equations for the change of f along the two edges from the first corner,
    // which gives its slope per pixel in x and y.
    auto gradient = [&](double f0, double f1, double f2, double* gx, double* gy) {
        const double da = f1 - f0, db = f2 - f0;
        *gx = (da * by - db * ay) / det;
        *gy = (db * ax - da * bx) / det;
    };
    double dgx, dgy, ugx, ugy, vgx, vgy;
    gradient(v[0].d, v[1].d, v[2].d, &dgx, &dgy);
    gradient(v[0].u * scaleX, v[1].u * scaleX, v[2].u * scaleX, &ugx, &ugy);
    gradient(v[0].v * scaleY, v[1].v * scaleY, v[2].v * scaleY, &vgx, &vgy);
    auto at = [&](double x, double y) {
        Vertex out;
        out.x = float(x);
        out.y = float(y);
        out.d = float(v[0].d + (x - x0) * dgx + (y - y0) * dgy);
        out.u = float(v[0].u * scaleX + (x - x0) * ugx + (y - y0) * ugy);
        out.v = float(v[0].v * scaleY + (x - x0) * vgx + (y - y0) * vgy);
        return out;
    };
    // The range of texel columns at the corners tells which repeats are touched: columns 50 to 250
    // of a texture 96 wide lie in bands 0 to 2.
    double uMin = 1e300, uMax = -1e300;
    for (int k = 0; k < n; k++) {
        const double t = double(v[k].u) * scaleX / v[k].d;
        uMin = std::min(uMin, t);
        uMax = std::max(uMax, t);
    }
    const double kFirst = std::floor(uMin / sizeX), kLast = std::floor(uMax / sizeX);
    // Written as a negated comparison so that a NaN or infinite range also ends here instead of
    // looping.
    if (!(kLast - kFirst < 4096)) return;
    for (double band = kFirst; band <= kLast; band++) {
        // Clip against u/d >= band * size and u/d <= (band + 1) * size: u - c * d >= 0 and c' * d - u >= 0.
        Vertex a[16], b[16];
        int na = 0;
        for (int k = 0; k < n; k++)
            a[na++] = at(v[k].x, v[k].y);
        for (int side = 0; side < 2; side++) {
            const double c = (band + side) * sizeX;
            auto f = [&](const Vertex& p) { return side == 0 ? p.u - c * p.d : c * p.d - p.u; };
            int nb = 0;
            // One step can add two points, so stopping at 14 keeps the writes inside the 16 places
            // of b.
            for (int k = 0; k < na && nb < 14; k++) {
                const Vertex& p = a[k];
                const Vertex& q = a[(k + 1) % na];
                const double fp = f(p), fq = f(q);
                if (fp >= 0) b[nb++] = p;
                // The signs must differ strictly: a corner lying on the band's edge was already
                // taken by the test before and is not added twice. The new corner's d, u and v
                // come from the planes through at(), not from mixing the neighbours' values.
                if ((fp > 0 && fq < 0) || (fp < 0 && fq > 0)) {
                    const double t = fp / (fp - fq);
                    b[nb++] = at(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t);
                }
            }
            na = nb;
            for (int k = 0; k < nb; k++)
                a[k] = b[k];
        }
        // at() has already applied the texture scale, so streamFan gets 1 for both scales. The
        // shift it subtracts is the band's first column, 192 for band 2 of a texture 96 wide.
        if (na > 2)
            // The padded texture holds the tile from texel 0 and repeats its first columns after it, so
            // each band starts at texel 0.
            streamFan(a, std::min(na, 8), 1.0f, 1.0f, padX, padY, float(band * sizeX));
    }
}

// The sky's panels: the polygon is taken from span space (tilted by the view's pitch) back to the screen,
// where the sky's mapping is flat (a texel column per view angle, a texel row per screen row, one depth),
// and cut at each tile panel's edges; each piece goes back to span space and is drawn on its own.
struct SkyTilt {
    // t is the distance from the eye to the screen plane in pixels and X, Y the centre of the
    // view. The two functions turn the ray through a pixel by the pitch, in opposite directions,
    // and project it again; with cosPitch 1 and sinPitch 0 both return the point unchanged.
    double t = 1, cosPitch = 1, sinPitch = 0, X = 0, Y = 0;
    // Span space to the screen.
    PrismPoint untilt(const PrismPoint& p) const {
        const double dx = p.x - X, dy = p.y - Y;
        const double r = t / (t * cosPitch + dy * sinPitch);
        return {float(r * dx + X), float(r * (dy * cosPitch - t * sinPitch) + Y)};
    }
    // The screen to span space; *factor is what a mapping value at the screen point is multiplied by
    // there (the ratio of the two depths).
    PrismPoint tilt(double x, double y, double* factor = nullptr) const {
        const double dx = x - X, dy = y - Y;
        const double r = t / (t * cosPitch - dy * sinPitch);
        if (factor) *factor = r;
        return {float(r * dx + X), float(r * (dy * cosPitch + t * sinPitch) + Y)};
    }
};

// The three planes through three points of span space, from their screen counterparts.
bool tiltPlanes(const SkyTilt& tilt) {
    const double X = tilt.X, Y = tilt.Y;
    // Three points around the centre of the view, chosen so that they do not lie on one line. Any
    // such three would do, as the planes are exact.
    const double sx[3] = {X, 1.25 * X, 0.75 * X}, sy[3] = {1.25 * Y, 0.75 * Y, 0.75 * Y};
    double px[3], py[3], d[3], u[3], v[3];
    for (int k = 0; k < 3; k++) {
        double r = 1;
        const PrismPoint p = tilt.tilt(sx[k], sy[k], &r);
        px[k] = p.x, py[k] = p.y;
        // The plane value is multiplied by the depth ratio because only the product is linear in
        // span space too; u/d and v/d stay the same, since all three get the same factor.
        d[k] = (sx[k] * texMapX.d + sy[k] * texMapY.d + texMapOrigin.d) * r;
        u[k] = (sx[k] * texMapX.u + sy[k] * texMapY.u + texMapOrigin.u) * r;
        v[k] = (sx[k] * texMapX.v + sy[k] * texMapY.v + texMapOrigin.v) * r;
    }
    const double ax = px[1] - px[0], ay = py[1] - py[0], bx = px[2] - px[0], by = py[2] - py[0];
    const double det = ax * by - ay * bx;
    // Returns before anything is written, so the mapping planes are still the screen's when this
    // gives false. On success they are overwritten, and the caller has to keep a copy.
    if (det == 0 || !std::isfinite(det)) return false;
    auto solve = [&](const double* f, double* gx, double* gy, double* g0) {
        const double da = f[1] - f[0], db = f[2] - f[0];
        *gx = (da * by - db * ay) / det;
        *gy = (db * ax - da * bx) / det;
        *g0 = f[0] - *gx * px[0] - *gy * py[0];
    };
    solve(d, &texMapX.d, &texMapY.d, &texMapOrigin.d);
    solve(u, &texMapX.u, &texMapY.u, &texMapOrigin.u);
    solve(v, &texMapX.v, &texMapY.v, &texMapOrigin.v);
    return true;
}

// Keeps the part of the polygon with x >= left (keepRight) or x <= right; at most 16 points.
int clipAtX(const PrismPoint* in, int n, PrismPoint* out, double at, bool keepRight) {
    int m = 0;
    // At most two points are added per step, so a limit of 15 keeps the output within 16.
    for (int k = 0; k < n && m < 15; k++) {
        const PrismPoint& p = in[k];
        const PrismPoint& q = in[k + 1 < n ? k + 1 : 0];
        const double fp = keepRight ? p.x - at : at - p.x, fq = keepRight ? q.x - at : at - q.x;
        if (fp >= 0) out[m++] = p;
        if ((fp > 0 && fq < 0) || (fp < 0 && fq > 0)) {
            const double f = fp / (fp - fq);
            // The cut point gets the exact x of the edge, so the panels on both sides of it meet
            // without a gap.
            out[m++] = {float(at), float(p.y + (double(q.y) - p.y) * f)};
        }
    }
    return m;
}

void drawSkyPanels(const PrismPoint* points, int n, int method) {
    // Cleared so that the pieces handed to prism_drawpoly are drawn there instead of coming back
    // here. Both ways out of this function set it to 1 again.
    skyPanelSplit = 0;
    SkyTilt tilt;
    tilt.t = double(prismHalfX) / prismRangeCorrection;
    tilt.cosPitch = prismCosPitch;
    tilt.sinPitch = prismSinPitch;
    tilt.X = prismHalfX;
    tilt.Y = prismHalfY;
    PrismPoint screen[16];
    n = std::min(n, 16);
    double xMin = 1e300, xMax = -1e300;
    for (int k = 0; k < n; k++) {
        screen[k] = tilt.untilt(points[k]);
        // A point whose ray runs parallel to the screen has no finite place on it; the polygon is
        // then not drawn. Nothing but skyPanelSplit has been changed yet, so that is all to put
        // back.
        if (!std::isfinite(screen[k].x) || !std::isfinite(screen[k].y)) {
            skyPanelSplit = 1;
            return;
        }
        xMin = std::min(xMin, double(screen[k].x));
        xMax = std::max(xMax, double(screen[k].x));
    }

    const double a = double(viewAngleQ16) / 65536;
    const int base = drawPicnum;
    const ParallaxSky& sky = prism_skyRecord(base);
    const int b = prism_skyPanelBits(sky);
    const int half = viewHeight / 2;
    const float savedHorizY = prismHorizY;
    // horizfrac scales how far the sky follows the horizon: 65536 moves it fully, and 0 keeps it
    // at half the view's height. The global is replaced for the panels and restored at the end.
    prismHorizY = float(double(sky.horizfrac) * (double(viewHorizonQ16) / 65536 - half) / 65536 + half);

    // The one depth value of the whole sky, tiny and therefore far away. As texels are u/d, every
    // texel amount below is multiplied by it.
    const double k0 = viewWidthFloat * 1e-7;
    // Texel columns in a full turn: a tile 128 wide with b = 3, so 8 panels, gives 1024.
    const double W = double(1 << (tileSizeBits[base] & 15)) * (1 << b);
    const uint64_t rangeProduct =
        uint64_t(uint32_t(viewRange)) * uint64_t(uint32_t(viewAspect)) * uint64_t(uint32_t(viewXScaleInv));
    const double uSlope = W * double(rangeProduct) * k0 / (5.0 * 72057594037927936.0);
    const double ys = sky.yscale ? sky.yscale : 65536;
    const double vy = double(viewXScaleInv) * viewRangeFloat * k0 / (ys * 65536);
    const int h = tileSize[base].y;
    const int hp = 1 << (tileSizeBits[base] >> 4);
    const int j = hp == h ? hp : hp * 2;
    // A panning of 256 moves the sky by j rows: with j = 128, a panning of 64 moves it 32 rows.
    const double yPan = r_parallaxskypanning ? double(j) * k0 * prismSkyState.yPanning / 256 : 0;
    const double xPan = r_parallaxskypanning ? double(int32_t(prismSkyState.xPanning)) : 0;
    const bool seamlessBase = (1 << (tileSizeBits[base] & 15)) == tileSize[base].x;
    texMapX = {0, uSlope, 0};
    texMapY = {0, 0, vy};
    // Chosen so that the row at prismHorizY shows the tile's middle row plus the sky's own offset,
    // before panning and the bias are added.
    texMapOrigin = {k0, 0, (h / 2 + sky.yoffset) * k0 - prismHorizY * vy + yPan + PRISM_SKY_ROW_BIAS * k0};

    const bool program = prismProgram.currentProgram != 0;
    if (program) prism_setUniformClamp(seamlessBase && xPan == 0 ? 2 : 0);

    // Angle units per screen column, with 2048 units in a turn. A half width of 512 and a range of
    // 65536 give 0.5, so a panel of 256 units covers 512 columns.
    const double step = viewRangeFloat / (double(prismHalfX) * 256);
    const int s = 11 - b;
    int K = int((xMin - prismHalfX) * step + a) >> s;
    const int32_t savedTsprFlags = drawTsprFlags;
    drawTsprFlags = 0;
    double left = xMin;
    // Half a turn at most lies in front: a few panels. The cap only guards broken view values.
    for (int guard = 0; guard < 4096; guard++) {
        // The angle at which panel K begins: with b = 3 a panel is 256 units, and K = 3 starts at
        // 768. K may be negative; the mask on the next line wraps -1 to panel 7.
        const double kk = double(int64_t(K) << s);
        drawPicnum = int16_t(base + sky.panelOffset[K & ((1 << b) - 1)]);
        const int panelTile = drawPicnum >= 0 && drawPicnum < MAXTILES ? drawPicnum : base;
        // Where the width is a power of two, columns count from the panel's own left edge: with W
        // = 1024, view angle 300 and a panel starting at 256, the centre of the screen shows
        // column 22. For other widths they count from angle 0, so that panel begins at column 128.
        // Panning is added to both.
        if ((1 << (tileSizeBits[panelTile] & 15)) == tileSize[panelTile].x)
            texMapOrigin.u = ((a - kk) * W / 2048 + xPan) * k0 - prismHalfX * uSlope;
        else
            texMapOrigin.u =
                ((int64_t(kk) & 2047) * W / 2048 + xPan) * k0 - ((kk - a) / step + prismHalfX) * uSlope;
        const double rightEdge = (double(int64_t(K + 1) << s) - a) / step + prismHalfX;
        const double right = std::min(rightEdge, xMax);

        // tiltPlanes replaces the planes by those of span space, while the next panel needs the
        // screen's again.
        const TexPlane screenPlanes[3] = {texMapX, texMapY, texMapOrigin};
        PrismPoint leftCut[16], piece[16];
        int m = clipAtX(screen, n, leftCut, left, true);
        m = clipAtX(leftCut, m, piece, right, false);
        if (m >= 3 && tiltPlanes(tilt)) {
            for (int k = 0; k < m; k++)
                piece[k] = tilt.tilt(piece[k].x, piece[k].y);
            // A piece above the stream buffer's 8 points is drawn as fans sharing its first point.
            for (int first = 1; first + 1 < m; first += 6) {
                // Each fan repeats the last point of the one before, so no triangle is lost: 10
                // points become 0 to 7, then 0, 7, 8, 9.
                PrismPoint fan[8];
                int count = 0;
                fan[count++] = piece[0];
                for (int k = first; k < m && count < 8; k++)
                    fan[count++] = piece[k];
                prism_drawpoly(fan, count, method | DRAWMETHOD_WALL);
            }
        }
        texMapX = screenPlanes[0];
        texMapY = screenPlanes[1];
        texMapOrigin = screenPlanes[2];
        if (!(rightEdge < xMax)) break;
        left = right;
        K++;
    }
    if (program) prism_setUniformClamp(0);
    drawPicnum = int16_t(base);
    drawTsprFlags = savedTsprFlags;
    prismHorizY = savedHorizY;
    skyPanelSplit = 1;
}

} // namespace

// Gives the brightness to multiply into the colour. It is 1 where the palette tables do the
// shading, unless a replacement texture is used for the tile, as that has to be darkened here.
float prism_shadeFactor(int32_t shade) {
    if (currentRendmode == 3 && (indexedColorDrawing() || (r_usetileshades && !(globalflags & 1)))) {
        bool replaced = false;
        if (r_hightile && drawPicnum >= 0 && drawPicnum < MAXTILES) {
            const HightileReplacement* h = hightile_findReplacement(drawPicnum, drawPal, 1);
            // A palette without a replacement of its own borrows the one of palette 0, unless its
            // tint flags forbid it.
            if (!h && drawPal != 0 && !(hightileTints[drawPal & 255].flags & 0x100))
                h = hightile_findReplacement(drawPicnum, 0, 1);
            replaced = h && h->artFile == tileArtFile[drawPicnum];
        }
        if (!replaced) return 1.0f;
    }
    if (r_usenewshading == 4) {
        const float n = float(shadeCount > 0 ? shadeCount : 1);
        // With 32 shades and a scale of 1, shade 8 gives 0.75. Negative shades are held at full
        // brightness.
        return std::clamp(1.0f - float(shade) * r_shadescale / n, 0.0f, 1.0f);
    }
    const float n = float(shadeCount > 0 ? shadeCount : 1);
    float v = std::max(0.0f, float(shade) * r_shadescale);
    // A shade inside the table stops one step short of black unless unbounded: with 32 shades and
    // a scale of 2, shade 31 is held at 31 and gives 1/32. Shade 40 reaches 32 and gives 0.
    v = std::min(v, (shade < shadeCount && !r_shadescale_unbounded) ? n - 1 : n);
    return (n - v) / n;
}

// Tells the shader which rectangle of the bound texture holds the tile. The defaults cover the
// whole texture and remain for replacements and for tiles without a usable placement.
void prism_setTilesheetUniforms(const CachedTexture* texture) {
    float posSize[4] = {0, 0, 1, 1};
    float half[2] = {0, 0};
    if ((texture->flags & TEXFLAG_INDEXED) && !(texture->flags & TEXFLAG_HIGHTILE) && tilesheetSize > 0) {
        const int tile = texture->tile;
        const bool hasPixels = tile >= 0 && tile < MAXTILES && tilePixels[tile];
        // Entry 0 serves tiles without pixels, so the tiles themselves start at 1.
        const int entry = hasPixels ? tile + 1 : 0;
        if (entry < TILESHEET_PLACEMENTS) {
            const TilesheetPlacement& p = tilesheetPlacement[entry];
            // A placement smaller than the tile's present size is not used. Width is compared with
            // the tile's y size because tiles lie in the sheet with their axes swapped: a tile 64
            // wide and 128 high in a sheet of 2048 takes 0.0625 by 0.03125.
            if (p.width != 0 &&
                (!hasPixels || (p.width >= tileSize[tile].y && p.height >= tileSize[tile].x))) {
                const float k = 1.0f / float(tilesheetSize);
                posSize[0] = float(p.x) * k;
                posSize[1] = float(p.y) * k;
                posSize[2] = float(hasPixels ? tileSize[tile].y : p.width) * k;
                posSize[3] = float(hasPixels ? tileSize[tile].x : p.height) * k;
                half[0] = half[1] = tilesheetHalfTexel;
            }
        }
    }
    prism_setUniformTexturePosSize(posSize);
    prism_setUniformHalfTexelSize(half);
    glstate_bindTexture(GL_TEXTURE_2D, texture->texture);
}

void prism_drawpoly(const PrismPoint* points, int n, int method) {
    // Comes before the rejection, so a polygon that is not drawn, for example while yaxNoDraw is
    // set, can still be aimed at.
    prism_aimTest(points, n);
    if (prism_polygonRejected(points, n, method)) return;
    if (skyPanelSplit == 1 && skyDepthPass == 0) {
        drawSkyPanels(points, n, method);
        return;
    }
    n = std::min(n, 8); // the stream buffer takes polygons of at most 8 points

    // Changes the global itself, so the texture lookup, the shade and the tint below agree on the
    // palette, and it stays changed after the call.
    if (!palookup[drawPal & 255]) drawPal = 0;
    const int tile = drawPicnum;
    if (tileLock[tile] < 199) tileLock[tile] = 199;
    tileDrawnBits[tile >> 3] |= uint8_t(1 << (tile & 7));
    // Must come before the pixels and sizes are used. A tile that still has no pixels afterwards
    // is handled as noPixels below.
    if (!tilePixels[tile]) tiles_loadTile(tile);

    Vertex v[8];
    for (int k = 0; k < n; k++) {
        const double x = points[k].x, y = points[k].y;
        v[k] = {points[k].x, points[k].y, float(x * texMapX.d + y * texMapY.d + texMapOrigin.d),
                float(x * texMapX.u + y * texMapY.u + texMapOrigin.u),
                float(x * texMapX.v + y * texMapY.v + texMapOrigin.v)};
        // streamFan divides by d, so one corner at or behind the eye, or with a NaN, drops the
        // whole polygon. Callers have to clip beforehand.
        if (!(v[k].d > 0)) return;
    }
    // Closing points that repeat the first one would only add empty triangles.
    while (n >= 3 && v[n - 1].x == v[0].x && v[n - 1].y == v[0].y)
        n--;
    if (n < 3) return;

    if (skyClampHack) method |= DRAWMETHOD_CLAMP;
    glstate_debugMessage(3, "prism_drawpoly(dpxy:%p, n:%d, method_:%X), method: %X",
                         static_cast<const void*>(points), n, unsigned(method), unsigned(method));

    const bool indexedMode = indexedColorDrawing();
    // Limited to the rows of the shade table; the -128 of the fullbright pass becomes row 0.
    const int shade = std::clamp(int(drawShade), 0, std::max(int(shadeCount) - 1, 0));
    CachedTexture* pth = texcache_getTexture(tile, drawPal, shade, method | (indexedMode ? 0x200 : 0));
    if (!pth) {
        // Printed once the view is drawn: text now would leave the 2D projection under the rest of it.
        if (!prismPolyState.missingTexture[0] && editorRunning())
            snprintf(prismPolyState.missingTexture, sizeof prismPolyState.missingTexture,
                     "pth==NULL! (bad pal?) pic=%d pal=%d", tile, int(drawPal));
        return;
    }

    const bool noPixels = !tilePixels[tile];
    // The polygon is still drawn, so it can fill the depth buffer although no colour appears.
    if (noPixels) gl.colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    // The first time through this notes that a second pass is due, and the block after the draw
    // runs it. In that pass the value is 2 and the fullbright texture takes the place of the
    // normal one.
    if ((pth->flags & TEXFLAG_HASFULLBRIGHT) && r_fullbrights && pth->fullbright) {
        if (fullbrightPass == 0)
            fullbrightPass = 1;
        else if (fullbrightPass == 2)
            pth = pth->fullbright;
    }
    const bool indexedTexture = pth->flags & TEXFLAG_INDEXED;

    if (currentRendmode == 3) {
        prism_setTilesheetUniforms(pth);
        if (!indexedTexture)
            prism_setUniformUsePalette(0);
        else if (indexedMode || !r_usetileshades || (globalflags & 1))
            prism_setUniformFogEnabled(0);
        // What the polygon before owes and this one did not set again goes back now.
        prism_settleOwedUniforms();
    }

    const bool samplers = (glInfo.features & GLFEATURE_SAMPLER_OBJECTS) && r_usesamplerobjects;
    if (samplers) {
        uint32_t key = pth->flags;
        if (!indexedMode) key = (key & ~0x200u) | 0x2u;
        glstate_bindSampler(0, key);
    } else {
        // Without sampler objects the wrap mode belongs to the bound texture itself, so it is set
        // back to clamping after the draw.
        if (drawpolyRepeatS == 1) gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        if (drawpolyRepeatT == 1) gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }

    const HightileReplacement* replacement = pth->replacement;
    const bool scaled = replacement && !drawingSkybox && (pth->scaleX != 1.0f || pth->scaleY != 1.0f);
    if (scaled) loadTextureScale(pth->scaleX, pth->scaleY);

    if (currentRendmode == 3) prism_applyPaletteUniforms();

    bool detail = false, glow = false;
    if (r_detailmapping && r_hightile && !drawingSkybox && hightile_findReplacement(tile, 255, 1)) {
        CachedTexture* d = texcache_getTexture(tile, 255, 0, method & ~3);
        // The cache may hand back a texture made for another palette, so the result is checked
        // before it is used as a detail map.
        if (d && d->replacement && d->replacement->palette == 255) {
            detail = true;
            prism_setUniformDetailMapping(1);
            prism_bindTextureUnit(GL_TEXTURE3, d->texture, d->flags);
            float sx = d->scaleX, sy = d->scaleY;
            if (replacement) sx *= pth->scaleX, sy *= pth->scaleY;
            // Each unit has its own texture matrix, so unit 3 must be active before the scale is
            // loaded.
            gl.activeTexture(GL_TEXTURE3);
            loadTextureScale(sx, sy);
        }
    }
    if (r_glowmapping && r_hightile && !(drawTsprFlags & 0x20) && !drawingSkybox &&
        hightile_findReplacement(tile, 254, 1)) {
        CachedTexture* g = texcache_getTexture(tile, 254, 0, uint32_t((method & ~3) | 1));
        if (g && g->replacement && g->replacement->palette == 254) {
            glow = true;
            prism_setUniformGlowMapping(1);
            prism_bindTextureUnit(GL_TEXTURE4, g->texture, g->flags);
        }
    }
    glstate_setActiveTexture(GL_TEXTURE0);

    // A size of at least 1 keeps the divisions below from dividing by zero.
    const int tileW = noPixels ? 1 : std::max<int>(tileSize[tile].x, 1);
    const int tileH = noPixels ? 1 : std::max<int>(tileSize[tile].y, 1);
    const bool npot = glInfo.features & GLFEATURE_NPOT;
    // For a wall tile 96 high the shader gets 128/96, about 1.33, as the ratio to the next power
    // of two.
    if ((method & DRAWMETHOD_WALL) && npot && r_npotwallmode == 2 && !(tileAnim[tile].extraFlags & 2) &&
        !isPowerOfTwo(tileH))
        prism_setUniformNpotEmulation(1, float(nextPowerOfTwo(tileH)) / float(tileH), 1.0f / float(tileW));
    else
        prism_setUniformNpotEmulation(0, 1.0f, 0);

    float scaleX = 1, scaleY = 1;
    int sizeX = tileW, sizeY = tileH;
    if (replacement) {
        scaleX = pth->scaleX, scaleY = pth->scaleY;
        sizeX = std::max(pth->width, 1), sizeY = std::max(pth->height, 1);
    }
    // A tile in a tile sheet is repeated by the shader inside its own rectangle: it has no padding.
    const bool padded = !npot && !(indexedTexture && !replacement);
    // A picture 96 wide sits in a texture 128 wide when padded, and coordinates are divided by the
    // padded size.
    const int padX = padded ? nextPowerOfTwo(sizeX) : sizeX, padY = padded ? nextPowerOfTwo(sizeY) : sizeY;

    const int level = method & 3;
    if (level || fullbrightPass == 2) {
        float cut = 0;
        // The tile's own cut wins over the replacement's. With neither it is 0, and GL_GREATER
        // then drops just the fully transparent texels.
        if (tileAlphaCut[tile])
            cut = float(tileAlphaCut[tile]) / 255.0f;
        else if (replacement && replacement->alphacut >= 0)
            cut = replacement->alphacut;
        glstate_setAlphaFunc(GL_GREATER, cut);
        if (level >= 2) {
            // Level 2 takes the first entry of the blend definition and level 3 the second.
            const GlBlendMode& b = glBlendModes[drawpolyBlend][level - 2];
            gl.blendFunc(blendFactor(b.sourceFactor), blendFactor(b.destinationFactor));
        } else {
            gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    }

    float colour[4] = {1, 1, 1, 1};
    if (currentRendmode == 4 && r_pr_artmapping && r_texfilter == 0 && !(globalflags & 1) && !replacement &&
        tile < 30464) {
        // Luster's ART mapping shades in its own program.
    } else {
        const float f = (indexedTexture && indexedMode) ? 1.0f : prism_shadeFactor(drawShade);
        const HightileTint& t = hightileTints[drawPal & 255];
        const uint8_t shadow[3] = {t.shadeR, t.shadeG, t.shadeB};
        // Shading runs from the palette's shadow colour up to white rather than from black: a
        // shadow of 51 and a factor of 0.5 give 0.2 + 0.5 * 0.8 = 0.6.
        for (int c = 0; c < 3; c++)
            colour[c] = float(shadow[c]) / 255.0f + f * (1.0f - float(shadow[c]) / 255.0f);
    }
    {
        const HightileTint& t = hightileTints[drawPal & 255];
        const HightileTint& t255 = hightileTints[255];
        auto tint = [&colour](const HightileTint& by) {
            colour[0] *= float(by.r) / 255.0f;
            colour[1] *= float(by.g) / 255.0f;
            colour[2] *= float(by.b) / 255.0f;
        };
        const bool tint255 = !(t255.r == 255 && t255.g == 255 && t255.b == 255);
        if (t.flags & (0x04 | 0x40 | 0x80)) {
            if (replacement && tint255) tint(t255);
        } else if (!replacement) {
            if (t.flags & (0x08 | 0x100)) tint(t);
        } else {
            // A texture made for another palette lacks this palette's colours, so the tint
            // supplies them. The tint of palette 255 then applies to all replacements and is
            // skipped when it is white.
            if (pth->palette != drawPal || (t.flags & 0x20) || (pth->effect & 0xC7)) tint(t);
            if (tint255) tint(t255);
        }
    }
    // drawpolyAlpha is a transparency, with 0 meaning opaque: 0.25 with a blend alpha of 0.5 gives
    // 0.375.
    colour[3] = (1.0f - drawpolyAlpha) * (level >= 2 ? glBlendModes[drawpolyBlend][level - 2].alpha : 1.0f);
    if (skyDepthPass) colour[3] = 0.01f;
    // The same colour as the GL colour needs no call (and this polygon may join the batch).
    const bool known = prism_streamBatchPending() || (streamBuffer.batching && prismPolyState.colourKnown);
    // Outside a batch other code may have set the GL colour, so the remembered one is not relied
    // on and the call is made.
    if (!known || std::memcmp(colour, prismPolyState.batchColour, sizeof colour) != 0) {
        gl.color4f(colour[0], colour[1], colour[2], colour[3]);
        std::memcpy(prismPolyState.batchColour, colour, sizeof colour);
        prismPolyState.colourKnown = true;
    }

    // Splitting is needed when padding stands between two repeats, as the hardware's own repeat
    // would show it.
    if (drawpolyNpotSplit == 1 && padX != sizeX)
        streamBands(v, n, scaleX, scaleY, float(sizeX), float(padX), float(padY));
    else
        streamFan(v, n, scaleX, scaleY, float(padX), float(padY), 0);

    if (currentRendmode == 3) {
        if (detail) prism_setUniformDetailMapping(0);
        if (glow) prism_setUniformGlowMapping(0);
        prism_setUniformNpotEmulation(0, 1.0f, 0);
        if (replacement) {
            gl.matrixMode(GL_TEXTURE);
            gl.loadIdentity();
            gl.matrixMode(GL_MODELVIEW);
            if (r_detailmapping) {
                gl.clientActiveTexture(GL_TEXTURE3);
                gl.disableClientState(GL_TEXTURE_COORD_ARRAY);
            }
            if (r_glowmapping) {
                gl.clientActiveTexture(GL_TEXTURE4);
                gl.disableClientState(GL_TEXTURE_COORD_ARRAY);
            }
            gl.clientActiveTexture(GL_TEXTURE0);
        }
        // Inside a batch the put-back is owed: a next polygon of the same kind keeps the value and the
        // batch grows; anything else gets it back first.
        const bool owe = prism_streamBatchPending();
        // Undoes what was set before the draw: palette use for textures that are not indexed, fog
        // for indexed ones unless r_nofog keeps it off.
        if (!indexedTexture)
            owe ? prism_oweUniformUsePalette(1) : prism_setUniformUsePalette(1);
        else if (!r_nofog)
            owe ? prism_oweUniformFogEnabled(1) : prism_setUniformFogEnabled(1);
    }
    if (!samplers) {
        if (drawpolyRepeatS == 1) gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        if (drawpolyRepeatT == 1) gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    if (fullbrightPass == 1) {
        const int32_t savedShade = drawShade;
        // A shade this low gives full brightness. The alpha test leaves the first pass visible
        // wherever the fullbright texture is transparent.
        drawShade = -128;
        // Must be 2 before the call: the nested pass then picks the fullbright texture and does
        // not start another one.
        fullbrightPass = 2;
        prism_setUniformFogEnabled(0);
        glstate_enable(GL_ALPHA_TEST);
        prism_drawpoly(points, n, method);
        glstate_disable(GL_ALPHA_TEST);
        if (!r_nofog) prism_setUniformFogEnabled(1);
        drawShade = savedShade;
        fullbrightPass = 0;
    }
    if (r_skyzbufferhack && (skyDepthWanted & 1) && skyDepthPass == 0) {
        const TexPlane saved[3] = {texMapX, texMapY, texMapOrigin};
        texMapX = skyDepthMapping[0];
        texMapY = skyDepthMapping[1];
        texMapOrigin = skyDepthMapping[2];
        // Draws the polygon once more with the sky's depth mapping and colour writes off, so it
        // affects depth and not the picture. The flag keeps the nested call from splitting the sky
        // into panels or starting this pass again.
        skyDepthPass = 1;
        gl.colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        prism_drawpoly(points, n, 1);
        gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        texMapX = saved[0];
        texMapY = saved[1];
        texMapOrigin = saved[2];
        skyDepthPass--;
    }
    if (noPixels) gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}
