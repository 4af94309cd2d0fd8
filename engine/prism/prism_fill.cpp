#include "engine/prism/prism_fill.h"

#include "engine/art/palette.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/draw2d.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_walls.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/loops.h"

#include <algorithm>
#include <cmath>

PrismFillState prismFillState;

namespace {

// The sweep's edges, from the upper end (y0 < y1) to the lower one.
struct FillEdge {
    double x0, y0, x1, y1, slope;
};

// Scratch of the sweep, grown with the point arrays.
struct FillScratch {
    int32_t capacity = 0;
    FillEdge* edges = nullptr;
    int32_t* byTop = nullptr;     // edges by their upper end's y
    double* events = nullptr;     // the live points' distinct y values, ascending
    int32_t* active = nullptr;    // edges crossing the current slab, by x
    int32_t* openLeft = nullptr;  // left edges of the open spans
    int32_t* spanRight = nullptr; // per left edge: its open span's right edge, -1 none
    double* spanStart = nullptr;  // per left edge: where its open span began
    int32_t* newRight = nullptr;  // per edge: its right partner in the current pairing
    int32_t* stamp = nullptr;     // per edge: the pairing newRight belongs to
    int32_t* keep = nullptr;
};
FillScratch scratch;

template <typename T> void grow(T*& array, int32_t count) {
    array = static_cast<T*>(memory_realloc(array, sizeof(T) * size_t(count)));
}

void fillReset() {
    memory_free(prismFillState.x);
    memory_free(prismFillState.y);
    memory_free(prismFillState.next);
    memory_free(prismFillState.order);
    prismFillState = {};
    void* arrays[] = {scratch.edges,    scratch.byTop,     scratch.events,    scratch.active,
                      scratch.openLeft, scratch.spanRight, scratch.spanStart, scratch.newRight,
                      scratch.stamp,    scratch.keep};
    for (void* a : arrays)
        memory_free(a);
    scratch = {};
}
const TestResetHook resetHook(fillReset);

void ensureCapacity(int32_t npoints) {
    PrismFillState& s = prismFillState;
    if (npoints + 16 <= s.capacity) return;
    const int32_t c = npoints + 16;
    grow(s.x, c);
    grow(s.y, c);
    grow(s.next, c);
    grow(s.order, c);
    s.capacity = c;
    grow(scratch.edges, c);
    grow(scratch.byTop, c);
    grow(scratch.events, c);
    grow(scratch.active, c);
    grow(scratch.openLeft, c);
    grow(scratch.spanRight, c);
    grow(scratch.spanStart, c);
    grow(scratch.newRight, c);
    grow(scratch.stamp, c);
    grow(scratch.keep, c);
    scratch.capacity = c;
}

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

void fillVertex(double x, double y) {
    gl.texCoord2f(float(x * texMapX.u + y * texMapY.u + texMapOrigin.u),
                  float(x * texMapX.v + y * texMapY.v + texMapOrigin.v));
    gl.vertex2f(float(x), float(y));
}

double xAt(const FillEdge& e, double y) {
    return e.x0 + (y - e.y0) * e.slope;
}

// Clean-up of the outline: drops collinear and repeated points and loops of fewer than 3 points.
// Returns the turn directions seen (bit 0 one way, bit 1 the other; 0 also when the next entries do not
// form closed loops) and sets *several when the points form more than one loop.
int cleanOutline(int32_t n, bool* several) {
    PrismFillState& s = prismFillState;
    *several = false;
    // Every point must be the next of exactly one point, or the loops are not closed.
    for (int32_t i = 0; i < n; i++)
        scratch.stamp[i] = 0;
    for (int32_t i = 0; i < n; i++)
        if (scanX1[i] < 0 || scanX1[i] >= n || scratch.stamp[scanX1[i]]++ != 0) return 0;
    for (int32_t i = 0; i < n; i++) {
        s.next[i] = scanX1[i];
        if (i < n - 1 && s.next[i] < i) *several = true;
    }
    int turns = 0;
    for (int32_t i = 0; i < n; i++) {
        while (s.next[i] >= 0) {
            const int32_t j = s.next[i], k = s.next[j];
            if (j == i || k == i || k < 0) {
                // Fewer than 3 points left in this loop: it encloses nothing.
                for (int32_t p = i; s.next[p] >= 0;) {
                    const int32_t q = s.next[p];
                    s.next[p] = -1;
                    p = q;
                }
                break;
            }
            const double cross = (double(s.x[k]) - s.x[j]) * (double(s.y[j]) - s.y[i]) -
                                 (double(s.y[k]) - s.y[j]) * (double(s.x[j]) - s.x[i]);
            if (cross != 0) {
                turns |= cross > 0 ? 1 : 2;
                break;
            }
            s.next[i] = k;
            s.next[j] = -1;
        }
    }
    return turns;
}

// Whether the loop through `start` runs down and up only once (a loop that turns one way but winds
// twice, like a star, does not). Round the whole loop the vertical direction changes an even number of
// times; the walk from `start` misses at most the change at `start` itself, so it sees at most two
// changes exactly when the loop has two.
bool windsOnce(int32_t start) {
    const PrismFillState& s = prismFillState;
    int changes = 0, last = 0;
    int32_t i = start;
    do {
        const int32_t j = s.next[i];
        const int d = s.y[j] > s.y[i] ? 1 : s.y[j] < s.y[i] ? -1 : 0;
        if (d != 0) {
            if (last != 0 && d != last) changes++;
            last = d;
        }
        i = j;
    } while (i != start);
    return changes <= 2;
}

void drawConvex(int32_t start) {
    const PrismFillState& s = prismFillState;
    gl.begin(GL_TRIANGLE_FAN);
    int32_t i = start;
    do {
        fillVertex(s.x[i], s.y[i]);
        i = s.next[i];
    } while (i != start);
    gl.end();
    prismFillState.fans++;
}

void emitSpan(int32_t left, int32_t right, double from, double to) {
    const FillEdge& l = scratch.edges[left];
    const FillEdge& r = scratch.edges[right];
    prism_fillTrapezoid(float(xAt(l, from)), float(xAt(r, from)), float(from), float(xAt(l, to)),
                        float(xAt(r, to)), float(to));
}

// The pairing of the active edges at y: spans that keep both edges go on, the others are emitted down to
// y, and new pairs open at y.
void updateSpans(int32_t activeCount, int32_t* openCount, double y, int32_t pairing) {
    FillScratch& w = scratch;
    for (int32_t k = 0; k + 1 < activeCount; k += 2) {
        w.newRight[w.active[k]] = w.active[k + 1];
        w.stamp[w.active[k]] = pairing;
    }
    int32_t kept = 0;
    for (int32_t o = 0; o < *openCount; o++) {
        const int32_t l = w.openLeft[o];
        if (w.stamp[l] == pairing && w.newRight[l] == w.spanRight[l]) {
            w.openLeft[kept++] = l;
            w.stamp[l] = 0; // no pairing's: this pair is taken care of
        } else {
            emitSpan(l, w.spanRight[l], w.spanStart[l], y);
            w.spanRight[l] = -1;
        }
    }
    for (int32_t k = 0; k + 1 < activeCount; k += 2) {
        const int32_t l = w.active[k];
        if (w.stamp[l] != pairing) continue;
        w.spanRight[l] = w.active[k + 1];
        w.spanStart[l] = y;
        w.openLeft[kept++] = l;
    }
    *openCount = kept;
}

void sweep(int32_t liveCount) {
    PrismFillState& s = prismFillState;
    FillScratch& w = scratch;
    int32_t edgeCount = 0, eventCount = 0;
    for (int32_t k = 0; k < liveCount; k++) {
        const int32_t i = s.order[k], j = s.next[i];
        w.events[eventCount++] = s.y[i];
        if (s.y[i] == s.y[j]) continue; // a horizontal edge bounds no span of its own
        const bool down = s.y[j] > s.y[i];
        const int32_t a = down ? i : j, b = down ? j : i;
        FillEdge& e = w.edges[edgeCount];
        e = {s.x[a], s.y[a], s.x[b], s.y[b], 0};
        e.slope = (e.x1 - e.x0) / (e.y1 - e.y0);
        w.byTop[edgeCount] = edgeCount;
        w.spanRight[edgeCount] = -1;
        w.stamp[edgeCount] = 0;
        edgeCount++;
    }
    std::sort(w.events, w.events + eventCount);
    eventCount = int32_t(std::unique(w.events, w.events + eventCount) - w.events);
    std::sort(w.byTop, w.byTop + edgeCount,
              [](int32_t a, int32_t b) { return w.edges[a].y0 < w.edges[b].y0; });

    int32_t activeCount = 0, openCount = 0, added = 0, pairing = 1;
    for (int32_t ev = 0; ev + 1 < eventCount; ev++) {
        const double ya = w.events[ev], yb = w.events[ev + 1];
        int32_t m = 0;
        for (int32_t k = 0; k < activeCount; k++)
            if (w.edges[w.active[k]].y1 > ya) w.active[m++] = w.active[k];
        activeCount = m;
        while (added < edgeCount && w.edges[w.byTop[added]].y0 <= ya)
            w.active[activeCount++] = w.byTop[added++];

        // Within the slab the order by x changes only where two edges cross: the slab is split there.
        double y = ya;
        for (int guard = 0; y < yb; guard++) {
            std::sort(w.active, w.active + activeCount, [y](int32_t a, int32_t b) {
                const double xa = xAt(w.edges[a], y), xb = xAt(w.edges[b], y);
                if (std::fabs(xa - xb) > 1e-9 * (1 + std::fabs(xa))) return xa < xb;
                return w.edges[a].slope < w.edges[b].slope;
            });
            double split = yb;
            if (guard < 4 * liveCount + 64)
                for (int32_t k = 0; k + 1 < activeCount; k++) {
                    const FillEdge& a = w.edges[w.active[k]];
                    const FillEdge& b = w.edges[w.active[k + 1]];
                    if (a.slope <= b.slope) continue;
                    const double cy = y + (xAt(b, y) - xAt(a, y)) / (a.slope - b.slope);
                    if (cy > y + 1e-9 && cy < split) split = cy;
                }
            updateSpans(activeCount, &openCount, y, pairing++);
            y = split;
        }
    }
    const double last = eventCount > 0 ? w.events[eventCount - 1] : 0;
    for (int32_t o = 0; o < openCount; o++)
        emitSpan(w.openLeft[o], w.spanRight[w.openLeft[o]], w.spanStart[w.openLeft[o]], last);
}

} // namespace

void prism_fillTrapezoid(float xTopLeft, float xTopRight, float yTop, float xBottomLeft, float xBottomRight,
                         float yBottom) {
    if (yTop == yBottom) return;
    const PrismFillState& s = prismFillState;
    const float top = std::clamp(yTop, s.yMin, s.yMax), bottom = std::clamp(yBottom, s.yMin, s.yMax);
    gl.begin(GL_TRIANGLE_FAN);
    fillVertex(xTopLeft, top);
    if (xTopRight != xTopLeft) fillVertex(xTopRight, top);
    fillVertex(xBottomRight, bottom);
    if (xBottomLeft != xBottomRight) fillVertex(xBottomLeft, bottom);
    gl.end();
    prismFillState.trapezoids++;
}

void prism_fillpolygon(int32_t npoints) {
    glstate_debugMessage(3, "prism_fillpolygon(npoints:%d)", npoints);
    PrismFillState& s = prismFillState;
    s.trapezoids = s.fans = 0;
    if (npoints < 3) return;
    const bool indexedMode = indexedColorDrawing();

    drawVisibilityShader = 0;
    prism_setUniformVisFactor(float(indexedMode ? 0 : -16) * viewRangeFloat * (1.0f / 4194304.0f));
    planeStepU = int32_t((int64_t(planeStepU) * viewAspectRecip) >> 16);
    planeStepV = int32_t((int64_t(planeStepV) * viewAspectRecip) >> 16);
    constexpr double unit = 1.0 / 4294967296.0;
    texMapX.u = double(loopArgA) * unit;
    texMapX.v = double(loopArgB) * unit;
    texMapY.u = double(planeStepU) * unit;
    texMapY.v = -double(planeStepV) * unit;
    const double w = xdimFloat, h = ydimFloat;
    texMapOrigin.u = -0.5 * (w * texMapX.u + h * texMapY.u) + double(viewPosXF) * unit;
    texMapOrigin.v = -0.5 * (w * texMapX.v + h * texMapY.v) - double(viewPosYF) * unit;

    ensureCapacity(npoints);
    for (int32_t i = 0; i < npoints; i++) {
        s.x[i] = float(scanViewX1[i]) * (1.0f / 4096.0f);
        s.y[i] = float(scanViewY1[i]) * (1.0f / 4096.0f);
    }

    if (!glProjection2dSet) draw2d_setGlView();
    glstate_enable(GL_ALPHA_TEST);

    // Without a texture of the tile there is nothing to fill with: whatever texture is bound belongs to
    // something else.
    const int shade = std::clamp(int(drawShade), 0, std::max(int(shadeCount) - 1, 0));
    const CachedTexture* texture =
        (drawPicnum >= 0 && drawPicnum <= PRISM_MAX_TILE)
            ? texcache_getTexture(drawPicnum, drawPal, shade, indexedMode ? 0x200u : 0u)
            : nullptr;
    if (!texture) return;
    const bool indexedTexture = texture->flags & TEXFLAG_INDEXED;
    prism_setTilesheetUniforms(texture);
    if (!indexedTexture) prism_setUniformUsePalette(0);
    glstate_bindSampler(0, texture->flags);
    prism_applyPaletteUniforms();

    const float f = prism_shadeFactor(drawShade);
    const int level = int((drawOrientation >> 7) & 3);
    if (level < 2) {
        gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glstate_disable(GL_BLEND);
        gl.color4f(f, f, f, 1.0f);
    } else {
        const GlBlendMode& b = glBlendModes[0][level - 2];
        gl.blendFunc(blendFactor(b.sourceFactor), blendFactor(b.destinationFactor));
        glstate_enable(GL_BLEND);
        gl.color4f(f, f, f, b.alpha);
    }

    bool several = false;
    const int turns = cleanOutline(npoints, &several);
    if (turns != 0) {
        int32_t live = 0;
        s.yMin = INFINITY;
        s.yMax = -INFINITY;
        for (int32_t i = 0; i < npoints; i++)
            if (s.next[i] >= 0) {
                s.order[live++] = i;
                s.yMin = std::min(s.yMin, s.y[i]);
                s.yMax = std::max(s.yMax, s.y[i]);
            }
        if (!several && turns != 3 && windsOnce(s.order[0]))
            drawConvex(s.order[0]);
        else if (live >= 2)
            sweep(live);
    }

    if (!indexedTexture) prism_setUniformUsePalette(1);
}
