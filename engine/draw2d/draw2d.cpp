#include "engine/draw2d/draw2d.h"

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/video/videomode.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/core/testreset.h"
#include "engine/platform/baselayer_rows.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <utility>

uint32_t draw2d_linePattern = 0xFFFFFFFFu;
uint64_t draw2d_circleSteps = 0;
int32_t sideView = 0;
int16_t sideViewAngle = 0;
int32_t sideViewElevation = 0;
int32_t sideViewSin = 0, sideViewCos = 0;
int32_t sideViewDepth[3] = {0, 0, 0};

namespace {

void draw2dReset() {
    draw2d_linePattern = 0xFFFFFFFFu;
    draw2d_circleSteps = 0;
    sideView = 0;
    sideViewAngle = 0;
    sideViewElevation = 0;
    sideViewSin = sideViewCos = 0;
    sideViewDepth[0] = sideViewDepth[1] = sideViewDepth[2] = 0;
}
const TestResetHook resetHook(draw2dReset);

// The least t >= 0 with t * t >= value (0 for value <= 0); value below 2^62.
int64_t ceilSqrt(int64_t value) {
    if (value <= 0) return 0;
    int64_t t = int64_t(std::sqrt(double(value)));
    while (t * t < value)
        t++;
    while (t > 0 && (t - 1) * (t - 1) >= value)
        t--;
    return t;
}

int32_t sinOf(int32_t a) {
    return sineTable[a & 2047];
}
int32_t cosOf(int32_t a) {
    return sineTable[(a + 512) & 2047];
}

// Locks the frame for one primitive; `frame` is null when there is no 8-bit frame to draw into.
struct FrameLock {
    uint8_t* frame;
    int64_t bytes;
    FrameLock() {
        sdlayer_lockFrame();
        frame = frameBuffer;
        bytes = int64_t(frameBytesPerLine) * ydim;
        if (bpp > 8 || !frameRowOffsets || frameBytesPerLine <= 0) frame = nullptr;
    }
    ~FrameLock() { sdlayer_unlockFrame(); }
    FrameLock(const FrameLock&) = delete;
    FrameLock& operator=(const FrameLock&) = delete;
};

struct Point {
    int64_t x, y;
};

int64_t clampX(int64_t x) {
    return x < 0 ? 0 : x > xdim - 1 ? xdim - 1 : x;
}

} // namespace

namespace {

// The OpenGL paths of the pixel and the polyline: an OpenGL render mode in the 3D video mode.
bool glScreen() {
    return currentRendmode >= 3 && videoModeTag == VIDEO_MODE_TAG_3D;
}

void glColourOnly(int on) {
    if (prismCalls.setUniformColorOnly) prismCalls.setUniformColorOnly(on);
}

// The whole screen as the viewport, through the GL state cache when it is there: a viewport set behind
// the cache's back would make it skip the 3D view's own viewport as already set.
void setFullViewport() {
    if (glCalls.setViewport)
        glCalls.setViewport(0, 0, xdim, ydim);
    else
        glViewport(0, 0, xdim, ydim);
}

} // namespace

void draw2d_plotPixel(int32_t x, int32_t y, uint8_t colour) {
    if (glScreen()) {
        const uint32_t rgb = palette_getColor(colour);
        if (glCalls.enableCapability) glCalls.enableCapability(GL_SCISSOR_TEST);
        glScissor(x, ydim - 1 - y, 1, 1);
        glClearColor((rgb & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, ((rgb >> 16) & 255) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 1);
        if (glCalls.disableCapability) glCalls.disableCapability(GL_SCISSOR_TEST);
        return;
    }
    FrameLock lock;
    if (!lock.frame || y < 0 || y >= ydim) return;
    const int64_t at = frameRowOffsets[y] + x;
    if (at >= 0 && at < lock.bytes) lock.frame[at] = colour;
}

void draw2d_polyline(const int32_t* xs, const int32_t* ys, int32_t count, int32_t colour) {
    if (!xs || !ys) return;
    if (glScreen()) {
        if (!glProjection2dSet) draw2d_setGlView();
        // The palette index drawline16 would draw (a negative colour stands for -colour).
        const int index = colour < 0 ? (colour < -255 ? 255 : -colour) : (colour & 255);
        const uint32_t rgb = palette_getColor(index);
        glColourOnly(1);
        glBegin(GL_LINE_STRIP);
        glColor4ub(GLubyte(rgb), GLubyte(rgb >> 8), GLubyte(rgb >> 16), 255);
        for (int32_t i = 0; i < count; i++)
            glVertex2i(xs[i], ys[i]);
        glEnd();
        glColourOnly(0);
        return;
    }
    const uint32_t saved = draw2d_linePattern;
    draw2d_linePattern = 0xFFFFFFFFu;
    for (int32_t i = 0; i + 1 < count; i++)
        drawline16(xs[i], ys[i], xs[i + 1], ys[i + 1], colour);
    draw2d_linePattern = saved;
}

int32_t drawline16(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    Point a{x1, y1}, b{x2, y2};
    Point& L = x1 <= x2 ? a : b;
    Point& R = x1 <= x2 ? b : a;
    if (L.x >= xdim || R.x < 0) return 0;
    if (L.x < 0) {
        if (dy != 0) L.y += (-L.x) * dy / dx;
        L.x = 0;
    }
    if (R.x >= xdim) {
        if (dy != 0) R.y += (xdim - 1 - R.x) * dy / dx;
        R.x = xdim - 1;
    }
    const bool sameSign = (dx >= 0 && dy >= 0) || (dx < 0 && dy < 0);
    Point& T = sameSign ? L : R;
    Point& B = sameSign ? R : L;
    // The 2D area's rows, never more than the frame has (ydim2d is set apart from the frame's size).
    const int64_t rows = std::min(ydim2d, ydim);
    if (T.y >= rows || B.y < 0) return 0;
    if (T.y < 0) {
        if (dx != 0) T.x = clampX(T.x + (-T.y) * dx / dy);
        T.y = 0;
    }
    if (B.y >= rows) {
        if (dx != 0) B.x = clampX(B.x + (rows - 1 - B.y) * dx / dy);
        B.y = rows - 1;
    }

    // Callers' colours are bounded to the palette before any table is indexed.
    int32_t blend = 0;
    uint8_t solid = 0;
    if (colour < 0)
        blend = colour < -255 ? 255 : -colour;
    else
        solid = uint8_t(colour);
    const uint8_t* table = blend ? blendtable[0] : nullptr;

    FrameLock lock;
    if (!lock.frame || (blend && !table)) return 1;

    const int64_t adx = std::llabs(b.x - a.x), ady = std::llabs(b.y - a.y);
    const bool xMajor = adx >= ady;
    Point s = a, e = b;
    if (xMajor ? b.x < a.x : b.y < a.y) {
        s = b;
        e = a;
    }
    const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const int64_t pitch = frameBytesPerLine;
    const int64_t mainStep = xMajor ? 1 : pitch;
    const int64_t minorStep = xMajor ? (e.y < s.y ? -pitch : pitch) : (e.x < s.x ? -1 : 1);
    uint8_t* p = lock.frame + frameRowOffsets[s.y] + s.x;
    const uint32_t pattern = draw2d_linePattern;

    // A solid horizontal line is one run of bytes.
    if (!blend && pattern == 0xFFFFFFFFu && ady == 0) {
        std::memset(p, solid, size_t(major + 1));
        return 1;
    }
    int64_t err = 0;
    for (int64_t i = 0; i <= major; i++) {
        if (pattern & (1u << (i & 31))) *p = blend ? table[*p * 256 + blend] : solid;
        err += minor + 1;
        if (err >= major + 1) {
            p += minorStep;
            err -= major + 1;
        }
        p += mainStep;
    }
    return 1;
}

namespace {

// Cuts the segment to the window along one axis: (a, b) are the axis coordinates, (c, d) the other's.
// Returns false when the segment lies wholly outside.
bool clipAxis(int64_t& a1, int64_t& c1, int64_t& a2, int64_t& c2, int64_t lo, int64_t hi, int64_t da,
              int64_t dc) {
    int64_t *la = &a1, *lc = &c1, *ra = &a2, *rc = &c2;
    if (da < 0) {
        std::swap(la, ra);
        std::swap(lc, rc);
    }
    if (*la >= hi || *ra < lo) return false;
    if (*la < lo) {
        *lc += (lo - *la) * dc / da;
        *la = lo;
    }
    if (*ra > hi) {
        *rc += (hi - *ra) * dc / da;
        *ra = hi;
    }
    return true;
}

} // namespace

void draw2d_line3dClassic(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    if (!clipAxis(ax, ay, bx, by, viewWindowX1Q12, viewWindowX2Q12, dx, dy)) return;
    if (!clipAxis(ay, ax, by, bx, viewWindowY1Q12, viewWindowY2Q12, dy, dx)) return;
    if (!viewClipTop || !viewClipBottom) return;
    FrameLock lock;
    if (!lock.frame) return;
    auto put = [&](int64_t column, int64_t row) {
        if (column < 0 || column >= xdim || row < viewClipTop[column] || row >= viewClipBottom[column])
            return;
        if (row < 0 || row >= ydim) return;
        const int64_t at = frameRowOffsets[row] + column;
        if (at >= 0 && at < lock.bytes) lock.frame[at] = colour;
    };
    if (std::llabs(dx) >= std::llabs(dy)) {
        if (dx == 0) return;
        const int64_t xl = dx > 0 ? ax : bx, yl = dx > 0 ? ay : by, xr = dx > 0 ? bx : ax;
        const int64_t slope = dy * 4096 / dx;
        int64_t v = yl + ((((2047 - xl) & 4095) * slope) >> 12);
        for (int64_t column = (xl + 2048) >> 12, end = (xr + 2048) >> 12; column < end; column++, v += slope)
            put(column, v >> 12);
    } else {
        const int64_t yt = dy > 0 ? ay : by, xt = dy > 0 ? ax : bx, yb = dy > 0 ? by : ay;
        const int64_t slope = dx * 4096 / dy;
        int64_t v = xt + ((((2047 - yt) & 4095) * slope) >> 12);
        for (int64_t row = (yt + 2048) >> 12, end = (yb + 2048) >> 12; row < end; row++, v += slope)
            put(v >> 12, row);
    }
}

void drawline256(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    // Colours are palette indices: only shade 0 of palette 0 is looked up.
    const uint8_t index = palookup[0] ? palookup[0][colour & 255] : uint8_t(colour);
    if (currentRendmode < 3)
        draw2d_line3dClassic(x1, y1, x2, y2, index);
    else
        draw2d_line3dGl(x1, y1, x2, y2, palette_getColor(index) | uint32_t(index) << 24);
}

void draw2d_line3dGl(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    if (!clipAxis(ax, ay, bx, by, viewWindowX1Q12, viewWindowX2Q12, dx, dy)) return;
    if (!clipAxis(ay, ax, by, bx, viewWindowY1Q12, viewWindowY2Q12, dy, dx)) return;
    setFullViewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, xdim, ydim, 0, -1, 1);
    if (currentRendmode == 4) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    glProjection2dSet = 1;
    if (glCalls.disableCapability) {
        glCalls.disableCapability(GL_ALPHA_TEST);
        glCalls.disableCapability(GL_DEPTH_TEST);
    }
    if (glCalls.enableCapability) glCalls.enableCapability(GL_BLEND);
    glColourOnly(1);
    glBegin(GL_LINES);
    glColor4ub(GLubyte(colour), GLubyte(colour >> 8), GLubyte(colour >> 16), 255);
    glVertex2f(float(ax) / 4096.0f, float(ay) / 4096.0f);
    glVertex2f(float(bx) / 4096.0f, float(by) / 4096.0f);
    glEnd();
    glColourOnly(0);
}

void drawcircle16(int32_t x, int32_t y, int32_t radius, int32_t eccentricity, int32_t colour) {
    draw2d_circleSteps = 0;
    if (eccentricity != 16384) {
        int32_t px[33], py[33];
        for (int k = 0; k < 32; k++) {
            const int32_t ang = k * 64;
            px[k] = x + int32_t((int64_t(radius) * sinOf(ang)) >> 14);
            py[k] = y + int32_t((((int64_t(radius) * cosOf(ang)) >> 14) * eccentricity) >> 14);
        }
        for (int k = 0; k < 32; k++)
            drawline16(px[k], py[k], px[(k + 1) & 31], py[(k + 1) & 31], colour & 255);
        return;
    }
    const int64_t r = std::llabs(int64_t(radius));
    if (x + r < 0 || y + r < 0 || x - r >= xdim || y - r >= ydim2d) return;
    FrameLock lock;
    if (!lock.frame) return;
    const uint8_t c = uint8_t(colour);
    auto put = [&](int64_t px, int64_t py) {
        if (px < 0 || px >= xdim || py < 0 || py >= ydim2d || py >= ydim) return;
        const int64_t at = frameRowOffsets[py] + px;
        if (at >= 0 && at < lock.bytes) lock.frame[at] = c;
    };
    const uint32_t pattern = draw2d_linePattern;
    if (pattern & 1u) {
        put(x + r, y);
        put(x - r, y);
        put(x, y + r);
        put(x, y - r);
    }
    // The raster walks one octant, Y = 1, 2, ... while Y < X, and plots the eight mirror images of each
    // step: (x +- X, y +- Y) and (x +- Y, y +- X). A step can only show when y +- Y is a row or x +- Y a
    // column of the area, so only those runs of Y are walked, in order; a run that starts further on is
    // entered with the raster's state computed directly. The cost is bounded by the area, not by the
    // radius, and the pixels are those of the full walk.
    const int64_t rows = std::min(ydim2d, ydim), columns = xdim;
    std::pair<int64_t, int64_t> runs[4] = {{-int64_t(y), rows - 1 - y},
                                           {y - (rows - 1), y},
                                           {-int64_t(x), columns - 1 - x},
                                           {x - (columns - 1), x}};
    for (auto& run : runs)
        run.first = std::max<int64_t>(run.first, 1);
    std::sort(std::begin(runs), std::end(runs));
    // The raster's state before step Y: X, and the decision terms d = (X - 1)^2 + Y^2 + Y + r - r^2,
    // e = 5 + 2 (Y - X), g = 2 + 2 Y.
    int64_t X = r, Y = 0, d = 1 - r, e = 5 - 2 * r, g = 2;
    for (const auto& [first, last] : runs) {
        if (last < first || last <= Y) continue;
        if (first - 1 > Y) {
            // Entering at Y = first - 1: X there is the least t >= 0 with t^2 >= r^2 - r - Y^2 + Y, where
            // every earlier step's decision settles; when t is not above Y the walk ended before this run.
            const int64_t at = first - 1;
            const int64_t t = ceilSqrt(r * r - r - at * at + at);
            if (at >= t) break;
            X = t;
            Y = at;
            d = (t - 1) * (t - 1) - r * r + at * at + at + r;
            e = 5 + 2 * (at - t);
            g = 2 + 2 * at;
        }
        bool ended = false;
        while (Y < last) {
            if (d >= 0) {
                X--;
                d += e;
                e += 4;
            } else {
                d += g;
                e += 2;
            }
            g += 2;
            Y++;
            draw2d_circleSteps++;
            if (pattern & (1u << (Y & 31))) {
                put(x + X, y + Y);
                put(x + X, y - Y);
                put(x - X, y + Y);
                put(x - X, y - Y);
                put(x + Y, y + X);
                put(x + Y, y - X);
                put(x - Y, y + X);
                put(x - Y, y - X);
            }
            if (Y >= X) {
                ended = true;
                break;
            }
        }
        if (ended) break;
    }
}

void draw2d_clear() {
    FrameLock lock;
    if (!lock.frame || ydim <= 0) return;
    const int32_t rows = ydim2d > ydim - VIDEO_2D_STATUS_ROWS ? ydim : ydim - VIDEO_2D_STATUS_ROWS;
    if (rows <= 0) return;
    std::memset(lock.frame, 0, size_t(int64_t(frameBytesPerLine) * rows));
}

void draw2d_setGlView() {
    if (currentRendmode < 3) return;
    setFullViewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, xdim, ydim, 0, -1, 1);
    if (currentRendmode == 4) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    glProjection2dSet = 1;
    if (glCalls.disableCapability) {
        glCalls.disableCapability(GL_DEPTH_TEST);
        glCalls.disableCapability(GL_BLEND);
    }
}

void draw2d_setupSideView() {
    if (!sideView) return;
    const int32_t a = sideViewAngle, e = sideViewElevation;
    sideViewSin = sinOf(e);
    sideViewCos = cosOf(e);
    sideViewDepth[0] = int32_t(((int64_t(sinOf(-a)) >> 5) * cosOf(e)) >> 14);
    sideViewDepth[1] = int32_t((((-int64_t(cosOf(-a)) * 512) >> 14) * cosOf(e)) >> 14);
    sideViewDepth[2] = sinOf(e) >> 5;
}

int32_t draw2d_sideScale(int32_t v) {
    return sideView ? int32_t((int64_t(v) * sideViewSin) >> 14) : v;
}

void draw2d_projectPoint(int32_t* sx, int32_t* sy, int32_t dx, int32_t dy, int32_t zoom) {
    int64_t x = dx, y = dy;
    if (sideView) {
        const int64_t c = cosOf(sideViewAngle), s = sinOf(sideViewAngle);
        const int64_t rx = (x * c - y * s) >> 14, ry = (x * s + y * c) >> 14;
        x = rx;
        y = ry;
    }
    int32_t ox = int32_t((x * zoom) >> 14), oy = int32_t((y * zoom) >> 14);
    if (sideView) oy = draw2d_sideScale(oy);
    if (sx) *sx = ox;
    if (sy) *sy = oy;
}

int32_t draw2d_sideHeightToScreen(int32_t dz, int32_t zoom) {
    return int32_t((int64_t(dz) * zoom * sideViewCos) >> 32);
}

int32_t draw2d_sideScreenToMap(int32_t* dx, int32_t* dy, int32_t h) {
    if (sideViewSin == 0) return 1;
    const int64_t c = ((int64_t(h) * sideViewCos) / sideViewSin) >> 4;
    const int32_t a = sideViewAngle;
    if (dx) *dx = int32_t((-c * sinOf(-a)) >> 14);
    if (dy) *dy = int32_t((c * cosOf(-a)) >> 14);
    return 0;
}
