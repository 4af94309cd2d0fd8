#include "engine/prism/prism_span.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/gl/glstate.h"
#include "engine/prism/prism_poly.h"
#include "engine/view3d/classic_ror.h"

#include <cmath>
#include <utility>

PrismSpanState prismSpanState;
void (*prismSpanDraw)(const PrismPoint* points, int n, int method) = prism_drawpoly;

namespace {

void spanReset() {
    prismSpanState = {};
    prismSpanDraw = prism_drawpoly;
}
const TestResetHook resetHook(spanReset);

constexpr float EPS = SPAN_EPSILON;

// y of the segment a-b at x (a's y when the segment is vertical).
float lineYAt(float ax, float ay, float bx, float by, float x) {
    if (bx == ax) return ay;
    return ay + (x - ax) * (by - ay) / (bx - ax);
}

// Takes a node off the free list and links it after node i as a copy of it; -1 when the pool is empty.
int insertAfter(int i) {
    if (spanFreeCount <= 0) return -1;
    const int k = spanNodes[SPAN_FREE_HEAD].next;
    spanNodes[SPAN_FREE_HEAD].next = spanNodes[k].next;
    spanNodes[spanNodes[k].next].prev = SPAN_FREE_HEAD;
    spanFreeCount--;
    spanNodes[k] = spanNodes[i];
    spanNodes[k].prev = int16_t(i);
    spanNodes[k].next = spanNodes[i].next;
    spanNodes[spanNodes[i].next].prev = int16_t(k);
    spanNodes[i].next = int16_t(k);
    return k;
}

void recordHole(const PrismPoint* poly, int count, float dx0) {
    const int side = yaxHoleSide;
    if (side < 0 || side > 1) return;
    if (yaxHoleCount[side] >= YAX_HOLE_CAPACITY) {
        if (prismSpanState.holesFullFrame != videoFrameCount) {
            prismSpanState.holesFullFrame = videoFrameCount;
            LOG_F(LOG_ERROR, "Prism: more than %d room-over-room hole records on one side; the rest dropped",
                  YAX_HOLE_CAPACITY);
        }
        return;
    }
    YaxHole h{};
    bool left = false, right = false;
    for (int k = 0; k < count; k++) {
        const PrismPoint& p = poly[k];
        if (p.x == dx0) {
            if (!left || p.y < h.top0) h.top0 = p.y;
            if (!left || p.y > h.bottom0) h.bottom0 = p.y;
            if (!left) h.x0 = p.x;
            left = true;
        } else {
            if (!right || p.y < h.top1) h.top1 = p.y;
            if (!right || p.y > h.bottom1) h.bottom1 = p.y;
            if (!right) h.x1 = p.x;
            right = true;
        }
    }
    yaxHoles[side][yaxHoleCount[side]++] = h;
}

// The band a call's polygons are cut to: below the top line and above the bottom line.
struct Band {
    float x0, x1, top0, bottom0, top1, bottom1;
};

// One piece of a call: `poly` is the area it covers, `drawn` the same with the edge SPAN_OVERLAP further
// out. A gathering pass records and aim-tests the area; a drawing pass draws the wider polygon (whose
// drawing runs the aim test).
void emit(PrismPoint* poly, int count, PrismPoint* drawn, const Band& band, const Band& drawnBand) {
    if (yaxNoDraw) {
        if (yaxHoleSide != -1) {
            float left = poly[0].x;
            for (int k = 1; k < count; k++)
                left = std::fmin(left, poly[k].x);
            recordHole(poly, count, left);
        }
        prism_clipPolygonToSpan(poly, &count, band.x0, band.x1, band.top0, band.bottom0, band.top1,
                                band.bottom1);
        if (count >= 3) prism_aimTest(poly, count);
        return;
    }
    prism_clipPolygonToSpan(drawn, &count, drawnBand.x0, drawnBand.x1, drawnBand.top0, drawnBand.bottom0,
                            drawnBand.top1, drawnBand.bottom1);
    prismSpanDraw(drawn, count, prismDomostMethod);
}

} // namespace

float prism_extendEdge(float x0, float y0, float x1, float y1, PrismPoint* m0, PrismPoint* m1) {
    // Along the edge's own line: the band a wall part is cut to runs through the same two end points,
    // and a line through (x0 - EPS, y0) and (x1 + EPS, y1) would leave a sliver up to EPS times the
    // slope wide between the part and what is drawn behind it later.
    float slope = (y1 - y0) / (x1 - x0);
    *m0 = {x0 - EPS, y0 - EPS * slope};
    *m1 = {x1 + EPS, y1 + EPS * slope};
    if (!std::isfinite(m0->y) || !std::isfinite(m1->y)) {
        // Ends closer than float precision: their heights, EPS further out.
        m0->y = y0;
        m1->y = y1;
        slope = (y1 - y0) / (m1->x - m0->x);
    }
    return slope;
}

void prism_releaseSpanNode(int n) {
    const int p = spanNodes[n].prev, q = spanNodes[n].next;
    spanNodes[p].next = int16_t(q);
    spanNodes[q].prev = int16_t(p);
    const int oldHead = spanNodes[SPAN_FREE_HEAD].next;
    spanNodes[n].next = int16_t(oldHead);
    spanNodes[n].prev = SPAN_FREE_HEAD;
    spanNodes[oldHead].prev = int16_t(n);
    spanNodes[SPAN_FREE_HEAD].next = int16_t(n);
    spanFreeCount++;
}

void prism_initSpans(const float* sx, const float* sy, int n) {
    auto nextOf = [n](int i) { return i + 1 < n ? i + 1 : 0; };
    auto prevOf = [n](int i) { return i > 0 ? i - 1 : n - 1; };
    prismSpanState.nodes[0] = SpanNode{};

    int imin = sx[1] < sx[0] ? 1 : 0;
    for (int i = n - 1; i >= 2; i--)
        if (sx[i] < sx[imin]) imin = i;

    // The upper chain runs forward from the leftmost point (i), the lower one backward (j).
    spanNodes[1] = SpanNode{};
    spanNodes[1].x = sx[imin];
    spanNodes[1].cy[0] = spanNodes[1].fy[0] = sy[imin];
    int c = 2;
    int i = nextOf(imin), j = prevOf(imin);
    auto nodeFor = [&c](float x) {
        const int k = x <= spanNodes[c - 1].x ? c - 1 : c;
        spanNodes[k] = SpanNode{};
        return k;
    };
    for (int guard = 0; i != j && guard < 2 * n + 2; guard++) {
        if (sx[i] < sx[j]) {
            const int k = nodeFor(sx[i]);
            const int jn = nextOf(j);
            spanNodes[k].x = sx[i];
            spanNodes[k].cy[0] = sy[i];
            spanNodes[k].fy[0] = lineYAt(sx[jn], sy[jn], sx[j], sy[j], sx[i]);
            c = k + 1;
            i = nextOf(i);
        } else if (sx[j] < sx[i]) {
            const int k = nodeFor(sx[j]);
            const int ip = prevOf(i);
            spanNodes[k].x = sx[j];
            spanNodes[k].fy[0] = sy[j];
            spanNodes[k].cy[0] = lineYAt(sx[ip], sy[ip], sx[i], sy[i], sx[j]);
            c = k + 1;
            j = prevOf(j);
        } else {
            const int k = nodeFor(sx[i]);
            spanNodes[k].x = sx[i];
            spanNodes[k].cy[0] = sy[i];
            spanNodes[k].fy[0] = sy[j];
            c = k + 1;
            i = nextOf(i);
            if (i == j) break;
            j = prevOf(j);
        }
    }
    if (sx[i] > spanNodes[c - 1].x) {
        spanNodes[c] = SpanNode{};
        spanNodes[c].x = sx[i];
        spanNodes[c].cy[0] = spanNodes[c].fy[0] = sy[i];
        c++;
    }

    for (int k = 0; k < c; k++) {
        const int right = k + 1 < c ? k + 1 : k;
        spanNodes[k].cy[1] = spanNodes[right].cy[0];
        spanNodes[k].fy[1] = spanNodes[right].fy[0];
        spanNodes[k].ctag = spanNodes[k].ftag = k;
        spanNodes[k].next = int16_t(k + 1);
        spanNodes[k].prev = int16_t(k - 1);
    }
    spanNodes[c - 1].next = 0;
    spanNodes[0].prev = int16_t(c - 1);
    for (int k = c; k < SPAN_NODE_COUNT; k++) {
        spanNodes[k] = SpanNode{};
        spanNodes[k].next = int16_t(k + 1);
        spanNodes[k].prev = int16_t(k - 1);
    }
    spanNodes[SPAN_FREE_HEAD].next = int16_t(c);
    spanNodes[c].prev = SPAN_FREE_HEAD;
    spanFreeCount = SPAN_FREE_HEAD - c;

    spanTag = spanViewportCount = c;
    prismRejectCount = 0;
    spanBoundLeft = spanBoundRight = sx[0];
    spanBoundTop = spanBoundBottom = sy[0];
    for (int k = 1; k < n; k++) {
        spanBoundLeft = std::fmin(spanBoundLeft, sx[k]);
        spanBoundRight = std::fmax(spanBoundRight, sx[k]);
        spanBoundTop = std::fmin(spanBoundTop, sy[k]);
        spanBoundBottom = std::fmax(spanBoundBottom, sy[k]);
    }
}

void prism_domost(float x0, float y0, float x1, float y1, float y0top, float y0bot, float y1top,
                  float y1bot) {
    glstate_debugMessage(
        3, "prism_domost(x0:%f, y0:%f, x1:%f, y1:%f, y0top:%f, y0bot:%f, y1top:%f, y1bot:%f)", double(x0),
        double(y0), double(x1), double(y1), double(y0top), double(y0bot), double(y1top), double(y1bot));

    const int dir = x0 < x1; // 1: a floor edge
    y0top -= EPS;
    y1top -= EPS;
    y0bot += EPS;
    y1bot += EPS;
    if (dir) {
        y0 -= EPS;
        y1 -= EPS;
    } else {
        if (x0 == x1) return;
        std::swap(x0, x1);
        std::swap(y0, y1);
        std::swap(y0top, y1top);
        std::swap(y0bot, y1bot);
        y0 += EPS;
        y1 += EPS;
    }
    if (x1 < spanBoundLeft || x0 > spanBoundRight) {
        prismRejectCount++;
        return;
    }
    // NaN ends (a degenerate projection) cannot be placed on the list.
    if (!(x0 == x0) || !(x1 == x1) || !(y0 == y0) || !(y1 == y1)) return;

    PrismPoint m0, m1;
    const float slope = prism_extendEdge(x0, y0, x1, y1, &m0, &m1);
    if (m0.x < spanBoundLeft) {
        m0.y += slope * (spanBoundLeft - m0.x);
        m0.x = spanBoundLeft;
    }
    if (m1.x > spanBoundRight) {
        m1.y += slope * (spanBoundRight - m1.x);
        m1.x = spanBoundRight;
    }
    drawpolyAlpha = 0;
    drawpolyBlend = 0;

    // The polygons drawn reach SPAN_OVERLAP past the edge (and past the band's line on that side, which
    // is the edge wherever a band is given) into the area that is still open. What is drawn behind the
    // edge later starts at the edge and covers the overlap again; where its polygons meet this one's
    // only in a T (a span split after this call, rounded by the rasteriser to its own sub-pixel grid),
    // the overlap fills the sub-pixel sliver that would show the background.
    const Band band{x0, x1, y0top, y0bot, y1top, y1bot};
    Band drawnBand = band;
    const float edgeOut = dir ? -SPAN_OVERLAP : SPAN_OVERLAP;
    if (dir)
        drawnBand.top0 += edgeOut, drawnBand.top1 += edgeOut;
    else
        drawnBand.bottom0 += edgeOut, drawnBand.bottom1 += edgeOut;

    int first = spanNodes[0].next;
    int i = first;
    while (i != 0) {
        const int ni = spanNodes[i].next;
        if (ni == 0) break;
        const float xl = spanNodes[i].x, xr = spanNodes[ni].x;
        if (m0.x >= xr) {
            first = i;
            i = ni;
            continue;
        }
        if (xl >= m1.x) break;
        if (spanNodes[i].ctag <= 0) {
            i = ni;
            continue;
        }

        // Split points of span i: the edge's ends inside the open area and its crossings of the lines.
        const float dx = xr - xl;
        const float cy[2] = {spanNodes[i].cy[0], spanNodes[i].fy[0]};
        const float cv[2] = {spanNodes[i].cy[1] - spanNodes[i].cy[0],
                             spanNodes[i].fy[1] - spanNodes[i].fy[0]};
        float spx[4];
        int spt[4];
        int scnt = 0;
        if (xl < m0.x && m0.x < xr) {
            const float t = (m0.x - xl) * cv[dir] - (m0.y - cy[dir]) * dx;
            if ((!dir && t < 0) || (dir && t > 0)) {
                spx[scnt] = m0.x;
                spt[scnt++] = -1;
            }
        }
        for (int k = 0; k < 2; k++) {
            const float d = (m0.y - m1.y) * dx - (m0.x - m1.x) * cv[k];
            const float num = (m0.y - cy[k]) * dx - (m0.x - xl) * cv[k];
            if (std::fabs(d) > std::fabs(num) && d * num >= 0) {
                const float xk = m0.x + num / d * (m1.x - m0.x);
                if (xl < xk && xk < xr) {
                    spx[scnt] = xk;
                    spt[scnt++] = k;
                }
            }
        }
        if (scnt >= 2 && spx[scnt - 1] < spx[scnt - 2]) {
            std::swap(spx[scnt - 1], spx[scnt - 2]);
            std::swap(spt[scnt - 1], spt[scnt - 2]);
        }
        if (xl < m1.x && m1.x < xr) {
            const float t = (m1.x - xl) * cv[dir] - (m1.y - cy[dir]) * dx;
            if ((!dir && t < 0) || (dir && t > 0)) {
                spx[scnt] = m1.x;
                spt[scnt++] = -1;
            }
        }
        spanNodes[i].tag = spanNodes[ni].tag = -1;
        if (scnt > spanFreeCount) {
            // No room to split: cover the span as one piece rather than write outside the pool.
            if (prismSpanState.poolFullFrame != videoFrameCount) {
                prismSpanState.poolFullFrame = videoFrameCount;
                LOG_F(LOG_ERROR, "Prism: the %d span nodes are all in use; spans are no longer split",
                      SPAN_NODE_COUNT);
            }
            scnt = 0;
        }

        for (int z = 0; z <= scnt; z++) {
            int made = 0;
            if (z < scnt) {
                made = insertAfter(i);
                const float t = (spx[z] - xl) / dx;
                const float cz = cv[0] * t + cy[0], fz = cv[1] * t + cy[1];
                spanNodes[i].cy[1] = cz;
                spanNodes[i].fy[1] = fz;
                spanNodes[made].x = spx[z];
                spanNodes[made].cy[0] = cz;
                spanNodes[made].fy[0] = fz;
                spanNodes[made].tag = spt[z];
            }

            const int nn = spanNodes[i].next;
            const float dx0 = spanNodes[i].x;
            const float dx1 = nn ? spanNodes[nn].x : 0;
            if (nn != 0 && !(m0.x > dx0) && !(dx1 > m1.x)) {
                SpanNode& node = spanNodes[i];
                const float n0y = (dx0 - m0.x) * slope + m0.y;
                const float n1y = (dx1 - m0.x) * slope + m0.y;
                int k = 4;
                if (node.tag == 0 || n0y <= node.cy[0] + EPS) k--;
                if (node.tag == 1 || n0y >= node.fy[0] - EPS) k++;
                if (spanNodes[nn].tag == 0 || n1y <= node.cy[1] + EPS) k -= 3;
                if (spanNodes[nn].tag == 1 || n1y >= node.fy[1] - EPS) k += 3;

                PrismPoint poly[8], drawn[8];
                int count = 0;
                auto put = [&](float px, float py) {
                    drawn[count] = {px, py};
                    poly[count++] = {px, py};
                };
                // A point on the edge: drawn OVERLAP further out.
                auto putEdge = [&](float px, float py) {
                    drawn[count] = {px, py + edgeOut};
                    poly[count++] = {px, py};
                };
                if (dir) {
                    switch (k) {
                    case 0:
                        put(dx0, node.cy[0]), put(dx1, node.cy[1]), put(dx1, node.fy[1]),
                            put(dx0, node.fy[0]);
                        node.ctag = node.ftag = -1;
                        break;
                    case 1:
                    case 3:
                    case 4:
                        putEdge(dx0, n0y), putEdge(dx1, n1y), put(dx1, node.fy[1]), put(dx0, node.fy[0]);
                        node.fy[0] = n0y, node.fy[1] = n1y, node.ftag = spanTag;
                        break;
                    case 2:
                    case 5:
                        put(dx0, node.fy[0]), putEdge(dx1, n1y), put(dx1, node.fy[1]);
                        node.fy[1] = n1y, node.ftag = spanTag;
                        break;
                    case 6:
                    case 7:
                        putEdge(dx0, n0y), put(dx1, node.fy[1]), put(dx0, node.fy[0]);
                        node.fy[0] = n0y, node.ftag = spanTag;
                        break;
                    default:
                        break;
                    }
                } else {
                    switch (k) {
                    case 1:
                    case 2:
                        put(dx0, node.cy[0]), put(dx1, node.cy[1]), putEdge(dx0, n0y);
                        node.cy[0] = n0y, node.ctag = spanTag;
                        break;
                    case 3:
                    case 6:
                        put(dx0, node.cy[0]), put(dx1, node.cy[1]), putEdge(dx1, n1y);
                        node.cy[1] = n1y, node.ctag = spanTag;
                        break;
                    case 4:
                    case 5:
                    case 7:
                        put(dx0, node.cy[0]), put(dx1, node.cy[1]), putEdge(dx1, n1y), putEdge(dx0, n0y);
                        node.cy[0] = n0y, node.cy[1] = n1y, node.ctag = spanTag;
                        break;
                    case 8:
                        put(dx0, node.cy[0]), put(dx1, node.cy[1]), put(dx1, node.fy[1]),
                            put(dx0, node.fy[0]);
                        node.ctag = node.ftag = -1;
                        break;
                    default:
                        break;
                    }
                }
                if (count > 0) emit(poly, count, drawn, band, drawnBand);
            }
            if (z < scnt) i = made;
        }
        i = ni;
    }

    spanTag++;

    // Tidy: close spans whose lines met, merge neighbours the call moved together.
    for (int t = first; t != 0 && spanNodes[t].x < m1.x;) {
        SpanNode& node = spanNodes[t];
        if (node.cy[0] + 2 * EPS >= node.fy[0] && node.cy[1] + 2 * EPS >= node.fy[1])
            node.ctag = node.ftag = -1;
        const int n = node.next;
        if (n == 0) break;
        if (n >= spanViewportCount) {
            SpanNode& right = spanNodes[n];
            bool merge = false;
            if (node.ctag == right.ctag && node.ftag == right.ftag) {
                merge = true;
            } else if (right.x - node.x < EPS) {
                // The span on the left now reaches right.x: its lines go on along their own slopes,
                // as the polygons drawn under them were cut. Only the end moved would tilt each line,
                // and what is drawn behind it later would miss a sliver along the drawn edge.
                const int p = node.prev;
                if (p != 0 && spanNodes[p].x < node.x) {
                    SpanNode& left = spanNodes[p];
                    const float t = (right.x - left.x) / (node.x - left.x);
                    left.cy[1] = left.cy[0] + (left.cy[1] - left.cy[0]) * t;
                    left.fy[1] = left.fy[0] + (left.fy[1] - left.fy[0]) * t;
                }
                node.x = right.x;
                node.cy[0] = right.cy[0];
                node.fy[0] = right.fy[0];
                node.ctag = right.ctag;
                node.ftag = right.ftag;
                merge = true;
            }
            if (merge) {
                node.cy[1] = right.cy[1];
                node.fy[1] = right.fy[1];
                prism_releaseSpanNode(n);
                continue;
            }
        }
        t = n;
    }
}

void prism_clipPolygonToSpan(PrismPoint* points, int* count, float x0, float x1, float y0top, float y0bot,
                             float y1top, float y1bot) {
    if (y0top > y0bot || y1top > y1bot) return;
    const int n = *count;
    if (n <= 0) return;
    PrismPoint mid[32];
    int m = 0;
    auto top = [&](const PrismPoint& p) { return (x1 - x0) * (p.y - y0top) - (y1top - y0top) * (p.x - x0); };
    for (int k = 0; k < n && m < 30; k++) {
        const PrismPoint& p = points[k];
        const PrismPoint& q = points[k + 1 < n ? k + 1 : 0];
        const float a = top(p), b = top(q);
        if (a >= 0) mid[m++] = p;
        if ((a > 0 && b < 0) || (a < 0 && b > 0)) {
            const float f = a / (a - b);
            mid[m++] = {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f};
        }
    }
    if (m <= 2) {
        *count = 0;
        return;
    }
    auto bottom = [&](const PrismPoint& p) {
        return (x0 - x1) * (p.y - y1bot) - (y0bot - y1bot) * (p.x - x1);
    };
    int r = 0;
    for (int k = 0; k < m && r < n + 2; k++) {
        const PrismPoint& p = mid[k];
        const PrismPoint& q = mid[k + 1 < m ? k + 1 : 0];
        const float a = bottom(p), b = bottom(q);
        if (a >= 0) points[r++] = p;
        if ((a > 0 && b < 0) || (a < 0 && b > 0)) {
            const float f = a / (a - b);
            points[r++] = {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f};
        }
    }
    *count = r > 2 ? r : 0;
}

int prism_spanOpenAt(float x, float* top, float* bottom) {
    for (int i = spanNodes[0].next; i != 0;) {
        const int n = spanNodes[i].next;
        if (n == 0) return 0;
        const SpanNode& node = spanNodes[i];
        if (node.x <= x && x < spanNodes[n].x) {
            if (node.ctag <= 0) return 0;
            const float t = (x - node.x) / (spanNodes[n].x - node.x);
            *top = node.cy[0] + (node.cy[1] - node.cy[0]) * t;
            *bottom = node.fy[0] + (node.fy[1] - node.fy[0]) * t;
            return 1;
        }
        i = n;
    }
    return 0;
}
