/*
 * Keeps two screen boundary lines per room-over-room bunch and turns them into the opening a later
 * pass draws through. In a gathering pass, prism_yaxProcessWall feeds recorded hole edges to
 * prism_yaxClipSpanBuffer, which splits, moves and rejoins pieces of a line. In a pass through a
 * bunch, prism_yaxSeedSpans replays both lines as edges to prism_domost. The lines stay in
 * prismYaxState between passes, so gathering must come first. Seeding must also precede wall
 * processing, because it sizes the buffers and clears the previous frame's bunch bits.
 */
#include "engine/prism/prism_yax.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/prism/prism_span.h"
#include "engine/view3d/classic_ror.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

PrismYaxState prismYaxState;

namespace {

constexpr float EPS = SPAN_EPSILON;

void freeBuffers() {
    for (int32_t k = 0; k < prismYaxState.bufferCount; k++)
        memory_free(prismYaxState.buffers[k]);
    memory_free(prismYaxState.buffers);
    memory_free(prismYaxState.freeCounts);
}

// The state is overwritten in place, so references bound to its members, such as yaxSpanBuffers,
// stay valid. The buffers are freed first because the assignment drops the pointers to them.
void yaxReset() {
    freeBuffers();
    prismYaxState = {};
}
const TestResetHook resetHook(yaxReset);

bool bunchBit(int32_t b) {
    return yaxBunchInitialised[b >> 3] & (1 << (b & 7));
}

void resetLine(int32_t buffer, float y) {
    YaxSpanNode* n = yaxSpanBuffers[buffer];
    n[0] = {0, y, y, -1, 1, 2, 0};
    n[1] = {spanBoundLeft, y, y, -1, 2, 0, 1};
    n[2] = {spanBoundRight, y, y, -1, 0, 1, 2};
    // The remaining nodes form the free ring: 3 to 2046 are free and 2047 heads it, so the count
    // is 2047 - 3 = 2044.
    for (int k = 3; k < YAX_SPAN_NODES; k++)
        n[k] = {0, 0, 0, 0, int16_t(k + 1), int16_t(k - 1), 0};
    n[YAX_SPAN_FREE_HEAD].next = 3;
    n[3].prev = YAX_SPAN_FREE_HEAD;
    prismYaxState.freeCounts[buffer] = YAX_SPAN_FREE_HEAD - 3;
}

// Counts a split the pool could not take; one log line a frame.
void refuseSplit() {
    yaxSplitsRefused++;
    if (prismYaxState.refusedFrame != videoFrameCount) {
        prismYaxState.refusedFrame = videoFrameCount;
        LOG_F(LOG_WARNING, "Room-over-room span buffer full: the hole's outline is kept coarser");
    }
}

// A copy of node i linked in after it; -1 when the buffer has no free node.
int insertAfter(int32_t buffer, int i) {
    YaxSpanNode* n = yaxSpanBuffers[buffer];
    if (prismYaxState.freeCounts[buffer] <= 0) return -1;
    const int k = n[YAX_SPAN_FREE_HEAD].next;
    n[YAX_SPAN_FREE_HEAD].next = n[k].next;
    n[n[k].next].prev = YAX_SPAN_FREE_HEAD;
    prismYaxState.freeCounts[buffer]--;
    // The copy overwrites k's links, so k must leave the free ring first. It also carries over
    // yNext and tag: the new piece keeps the old right end, and halves the clip leaves alone
    // rejoin by their equal tags.
    n[k] = n[i];
    n[k].prev = int16_t(i);
    n[k].next = n[i].next;
    n[n[i].next].prev = int16_t(k);
    n[i].next = int16_t(k);
    return k;
}

// Moves node k from the line to the front of the free ring, where insertAfter takes it next. The
// caller must already have given k's yNext to the piece before it.
void release(int32_t buffer, int k) {
    YaxSpanNode* n = yaxSpanBuffers[buffer];
    const int p = n[k].prev, q = n[k].next;
    n[p].next = int16_t(q);
    n[q].prev = int16_t(p);
    const int oldHead = n[YAX_SPAN_FREE_HEAD].next;
    n[k].next = int16_t(oldHead);
    n[k].prev = YAX_SPAN_FREE_HEAD;
    n[oldHead].prev = int16_t(k);
    n[YAX_SPAN_FREE_HEAD].next = int16_t(k);
    prismYaxState.freeCounts[buffer]++;
}

} // namespace

void prism_yaxResizeBuffers() {
    PrismYaxState& s = prismYaxState;
    // With 3 bunches this gives 7 buffers, and bunch 2 uses numbers 4 and 5. The result is at
    // least 1, so the arrays never shrink to nothing.
    const int32_t wanted = 2 * std::clamp(yaxBunchCount, 0, MAXYAXBUNCHES) + 1;
    if (wanted == s.bufferCount) return;
    for (int32_t k = wanted; k < s.bufferCount; k++)
        memory_free(s.buffers[k]);
    s.buffers = static_cast<YaxSpanNode**>(memory_realloc(s.buffers, sizeof(YaxSpanNode*) * size_t(wanted)));
    s.freeCounts = static_cast<int32_t*>(memory_realloc(s.freeCounts, sizeof(int32_t) * size_t(wanted)));
    for (int32_t k = s.bufferCount; k < wanted; k++) {
        // In a zeroed buffer node 0 has next 0, so clips and reads find no pieces until resetLine
        // has run.
        s.buffers[k] = static_cast<YaxSpanNode*>(memory_calloc(YAX_SPAN_NODES, sizeof(YaxSpanNode)));
        s.freeCounts[k] = 0;
    }
    // A buffer made anew holds no line: its bunch is reset before it records.
    if (wanted > s.bufferCount) std::memset(yaxBunchInitialised, 0, sizeof yaxBunchInitialised);
    s.bufferCount = wanted;
}

void prism_yaxResetBunch(int32_t bunch) {
    if (bunch < 0 || 2 * bunch + 1 >= prismYaxState.bufferCount) return;
    resetLine(2 * bunch, spanBoundBottom);
    resetLine(2 * bunch + 1, spanBoundTop);
}

void prism_yaxClipSpanBuffer(int32_t buffer, float x0, float y0, float x1, float y1) {
    if (buffer < 0 || buffer >= prismYaxState.bufferCount) return;
    YaxSpanNode* n = yaxSpanBuffers[buffer];
    bool up; // a floor-direction edge: lifts the line
    if (x0 < x1) {
        // The edge is shifted outward by EPS, and the tests in piece allow the same EPS back. With
        // a lifting edge at 100, a line point moves only if its y exceeds 100, and it then lands
        // at 100 - EPS.
        y0 -= EPS;
        y1 -= EPS;
        up = true;
    } else {
        if (x0 == x1) return;
        std::swap(x0, x1);
        std::swap(y0, y1);
        y0 += EPS;
        y1 += EPS;
        up = false;
    }
    if (x1 < spanBoundLeft || spanBoundRight < x0) {
        prismRejectCount++;
        return;
    }
    const float slope = (y1 - y0) / (x1 - x0);
    if (x0 < spanBoundLeft) {
        y0 += (spanBoundLeft - x0) * slope;
        x0 = spanBoundLeft;
    }
    const float r = std::min(x1, spanBoundRight);
    const float ry = y0 + (r - x0) * slope;
    auto edgeAt = [&](float x) { return y0 + (x - x0) * slope; };

    for (int u = n[0].next; u != 0;) {
        const int i = n[u].next;
        if (i == 0) break;
        if (n[i].x <= x0 || n[u].tag <= 0) {
            u = i;
            continue;
        }
        if (n[u].x >= r) break;
        const float xl = n[u].x, xr = n[i].x, width = xr - xl;
        const float ly = n[u].y, dline = n[u].yNext - n[u].y;
        auto lineAt = [&](float x) { return ly + (x - xl) / width * dline; };
        // The edge lies on the side it moves the line to: above it when lifting, below when lowering.
        auto openSide = [&](float x, float y) {
            const float t = (x - xl) * dline - (y - ly) * width;
            return up ? t >= 0 : t <= 0;
        };
        // At most three cuts: the edge's start, its crossing with the line, and its end. An end is
        // cut only where the edge would move the line; elsewhere the split would change nothing.
        float px[3];
        int32_t ptag[3];
        int count = 0;
        if (xl < x0 && x0 < xr && openSide(x0, y0)) px[count] = x0, ptag[count++] = -1;
        const float d = (y0 - ry) * width - (x0 - r) * dline;
        const float num = (y0 - ly) * width - (x0 - xl) * dline;
        // The crossing lies at the fraction num / d of the way from x0 to r. The test accepts 0 up
        // to but not including 1, and rules out d = 0 (parallel) before the division. For an edge
        // (0, 10)-(10, 0) and a flat line at 5 over 0 to 10, d = 100 and num = 50, so xc = 5.
        if (std::fabs(d) > std::fabs(num) && d * num >= 0) {
            const float xc = x0 + num / d * (r - x0);
            if (xl < xc && xc < xr) {
                px[count] = xc, ptag[count] = 0;
                if (count > 0 && px[count] < px[count - 1]) {
                    std::swap(px[count], px[count - 1]);
                    std::swap(ptag[count], ptag[count - 1]);
                }
                count++;
            }
        }
        if (xl < r && r < xr && openSide(r, ry)) px[count] = r, ptag[count++] = -1;
        n[u].splitTag = -1;
        n[i].splitTag = -1;

        // Moves the two ends of piece p independently, and only if the piece lies wholly within
        // the edge's range. An end at a crossing stays put, since line and edge already meet
        // there.
        auto piece = [&](int p) {
            const int q = n[p].next;
            if (n[p].x < x0 || n[q].x > r) return;
            const float ep = edgeAt(n[p].x), eq = edgeAt(n[q].x);
            bool left, right;
            if (up) {
                left = !(n[p].splitTag == 0 || n[p].y - EPS <= ep);
                right = !(n[q].splitTag == 0 || n[p].yNext - EPS <= eq);
            } else {
                left = !(n[p].splitTag == 0 || n[p].y + EPS >= ep);
                right = !(n[q].splitTag == 0 || n[p].yNext + EPS >= eq);
            }
            if (!left && !right) return;
            if (left) n[p].y = ep;
            if (right) n[p].yNext = eq;
            n[p].tag = spanTag;
        };
        int current = u;
        for (int k = 0; k < count; k++) {
            const int added = insertAfter(buffer, current);
            // The rest then stays one piece. The call after the loop still moves its ends if it
            // fits within the edge's range; otherwise that part of the line is left as it was.
            if (added < 0) {
                refuseSplit();
                break;
            }
            const float at = lineAt(px[k]);
            n[current].yNext = at;
            n[added].x = px[k];
            n[added].y = at;
            n[added].splitTag = ptag[k];
            piece(current);
            current = added;
        }
        piece(current);
        u = i;
    }

    // The next clip gets a fresh tag, so neighbours with equal tags were moved by the same edge or
    // split from the same piece, and can be joined.
    spanTag++;
    for (int p = n[0].next; p != 0;) {
        const int q = n[p].next;
        if (q == 0 || n[q].next == 0) break; // the last node only ends the line
        if (n[q].tag == n[p].tag) {
            n[p].yNext = n[q].yNext;
            release(buffer, q);
            continue;
        }
        p = q;
    }
}

int32_t prism_yaxSideMask(int32_t ceilingBunch, int32_t floorBunch) {
    if (!yaxNoDraw) return 0;
    // Below the camera level, yaxDrawSide 0 gives mask 1, 1 gives mask 2 and other values give 0.
    // A side without a bunch then loses its bit.
    int32_t m = yaxDrawLevel == 8 ? 3 : (yaxDrawSide == 0 || yaxDrawSide == 1) ? 1 << yaxDrawSide : 0;
    if (ceilingBunch < 0) m &= ~1;
    if (floorBunch < 0) m &= ~2;
    return m;
}

void prism_yaxProcessWall(int32_t sector) {
    if (!yaxNoDraw) return;
    const int32_t bunches[2] = {yaxGetBunch(sector, 0), yaxGetBunch(sector, 1)};
    const int32_t m = prism_yaxSideMask(bunches[0], bunches[1]);
    for (int k = 0; k < 2; k++) {
        if (!(m & (1 << k))) continue;
        const int32_t b = bunches[k];
        if (b < 0 || b >= MAXYAXBUNCHES || 2 * b + 1 >= prismYaxState.bufferCount) continue;
        if (!bunchBit(b)) {
            yaxBunchInitialised[b >> 3] |= uint8_t(1 << (b & 7));
            prism_yaxResetBunch(b);
        }
        for (int32_t h = 0; h < yaxHoleCount[k] && h < YAX_HOLE_CAPACITY; h++) {
            const YaxHole& hole = yaxHoles[k][h];
            prism_yaxClipSpanBuffer(2 * b, hole.x0, hole.top0, hole.x1, hole.top1);
            // The ends are passed in reverse because the direction of the edge is what tells the
            // clip to lower the line instead of lifting it.
            prism_yaxClipSpanBuffer(2 * b + 1, hole.x1, hole.bottom1, hole.x0, hole.bottom0);
        }
    }
}

void prism_yaxSeedSpans() {
    if (yaxNoDraw && yaxDrawLevel == 8) {
        std::memset(yaxBunchInitialised, 0, sizeof yaxBunchInitialised);
        yaxSplitsRefused = 0;
    }
    prism_yaxResizeBuffers();
    if (yaxDrawLevel == 8) return;
    const int32_t b = yaxDrawBunch;
    // The seeding edges must only close spans, so yaxNoDraw is set while they run. Both values are
    // restored afterwards for the pass itself.
    const int16_t savedNoDraw = yaxNoDraw;
    const int32_t savedSide = yaxHoleSide;
    yaxNoDraw = 1;
    yaxHoleSide = -1;
    if (b >= 0 && 2 * b + 1 < prismYaxState.bufferCount) {
        // A bunch no gathering pass saw this frame has an empty hole (whatever an earlier frame left).
        if (!bunchBit(b)) prism_yaxResetBunch(b);
        const YaxSpanNode* upper = yaxSpanBuffers[2 * b];
        for (int i = upper[0].next; i != 0 && upper[i].next != 0; i = upper[i].next) {
            const int j = upper[i].next;
            // Running right to left closes what lies above the line; the lower line runs left to
            // right to close what lies beneath it. Both are shifted 0.01 outward, leaving the
            // opening slightly larger than the recorded hole.
            prism_domost(upper[j].x, upper[i].yNext - 0.01f, upper[i].x, upper[i].y - 0.01f, 0, -1, 0, -1);
        }
        const YaxSpanNode* lower = yaxSpanBuffers[2 * b + 1];
        for (int i = lower[0].next; i != 0 && lower[i].next != 0; i = lower[i].next) {
            const int j = lower[i].next;
            prism_domost(lower[i].x, lower[i].y + 0.01f, lower[j].x, lower[i].yNext + 0.01f, 0, -1, 0, -1);
        }
    }
    yaxNoDraw = savedNoDraw;
    yaxHoleSide = savedSide;

    // Seeding cut the spans at every node of the two lines; join the pieces that continue each other.
    for (int i = spanNodes[0].next; i != 0;) {
        const int n = spanNodes[i].next;
        if (n == 0 || spanNodes[n].next == 0) break;
        const SpanNode& a = spanNodes[i];
        const SpanNode& c = spanNodes[n];
        if (n >= spanViewportCount && std::fabs(a.cy[1] - c.cy[0]) < 0.1f &&
            std::fabs(a.fy[1] - c.fy[0]) < 0.1f) {
            const float d1 = 1.0f / (c.x - a.x), d2 = 1.0f / (spanNodes[c.next].x - a.x);
            // Compares the slope of a with that of the joined piece, both from a's left end. If a
            // goes from 0 to 10 over width 10 and c ends at 20 over width 20, both slopes are 1
            // and they join; an end at 21 gives 1.05 and they stay apart.
            if (std::fabs((a.cy[1] - a.cy[0]) * d1 - (c.cy[1] - a.cy[0]) * d2) < 0.001f &&
                std::fabs((a.fy[1] - a.fy[0]) * d1 - (c.fy[1] - a.fy[0]) * d2) < 0.001f) {
                spanNodes[i].cy[1] = c.cy[1];
                spanNodes[i].fy[1] = c.fy[1];
                prism_releaseSpanNode(n);
                continue;
            }
        }
        i = n;
    }
}

float prism_yaxLineAt(int32_t buffer, float x) {
    if (buffer < 0 || buffer >= prismYaxState.bufferCount) return NAN;
    const YaxSpanNode* n = yaxSpanBuffers[buffer];
    for (int i = n[0].next; i != 0 && n[i].next != 0; i = n[i].next) {
        const YaxSpanNode& a = n[i];
        const float xr = n[a.next].x;
        // At a node shared by two pieces the left one answers, with its yNext. A piece of no width
        // gives y, which avoids a division by zero.
        if (a.x <= x && x <= xr) return xr == a.x ? a.y : a.y + (x - a.x) / (xr - a.x) * (a.yNext - a.y);
    }
    return NAN;
}
