#include "engine/draw2d/polyfill.h"

#include "engine/view3d/classic_floorsprite.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/timer.h"

#include <algorithm>

uint8_t fillPolygonMode = 0;

static_assert(POLY_CAPACITY <= SCAN_CAPACITY, "the point lists live in the scan arrays");

namespace {

const TestResetHook resetHook([] { fillPolygonMode = 0; });

// One point list: x, y and next.
struct PointList {
    int32_t* x;
    int32_t* y;
    int32_t* next;
};
const PointList listA{scanViewX1, scanViewY1, scanX1};
const PointList listB{scanViewX2, scanViewY2, scanX2};

int64_t floorDiv(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return int64_t(q);
}

int32_t clampCoordinate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -2147483647, 2147483647));
}

// The signed distance of point i beyond the pass's window edge: inside when negative.
int64_t beyond(int pass, const PointList& list, int32_t i) {
    switch (pass) {
    case 0:
        return int64_t(viewWindowX1) * 4096 - list.x[i];
    case 1:
        return int64_t(viewWindowY1) * 4096 - list.y[i];
    case 2:
        return int64_t(list.x[i]) - (int64_t(viewWindowX2) + 1) * 4096;
    default:
        return int64_t(list.y[i]) - (int64_t(viewWindowY2) + 1) * 4096;
    }
}

uint32_t absDiff(int32_t a, int32_t b) {
    return a > b ? uint32_t(a) - uint32_t(b) : uint32_t(b) - uint32_t(a);
}

// One clip pass from `in` (m points) to `out` against one window edge. Returns the point count of the
// result, 0 when fewer than 3 points remain, -1 when the result would not fit the lists.
int32_t clipPass(int pass, const PointList& in, int32_t m, const PointList& out) {
    // Links that leave the list are read as links to point 0, as the fill reads them.
    for (int32_t i = 0; i < m; i++)
        if (uint32_t(in.next[i]) >= uint32_t(m)) in.next[i] = 0;
    int32_t count = 0, start = 0, splits = 0, z = 0;
    for (;;) {
        const int32_t loopSplits = splits;
        do {
            const int32_t zz = in.next[z];
            in.next[z] = -1; // visited
            const int64_t s1 = beyond(pass, in, z), s2 = beyond(pass, in, zz);
            if (s1 < 0) {
                if (count >= POLY_CAPACITY) return -1;
                out.x[count] = in.x[z];
                out.y[count] = in.y[z];
                out.next[count] = count + 1;
                count++;
            }
            if ((s1 < 0) != (s2 < 0)) {
                if (count >= POLY_CAPACITY) return -1;
                const int64_t d = s1 - s2;
                out.x[count] = clampCoordinate(in.x[z] + (int64_t(in.x[zz]) - in.x[z]) * s1 / d);
                out.y[count] = clampCoordinate(in.y[z] + (int64_t(in.y[zz]) - in.y[z]) * s1 / d);
                out.next[count] = count + 1;
                if (s1 < 0) scanNext[splits++] = int16_t(count); // the loop leaves the window here
                count++;
            }
            z = zz;
        } while (in.next[z] != -1);
        if (count - start >= 3) {
            out.next[count - 1] = start;
            start = count;
        } else {
            // A dropped piece takes its exits with it: they would name points the next piece reuses.
            count = start;
            splits = loopSplits;
        }
        z = 1;
        while (z < m && in.next[z] == -1)
            z++;
        if (z >= m) break;
    }
    if (start < 3) return 0;
    // Pieces cut from one loop end where they left the window; pair each exit with the entry nearest it.
    for (int32_t j = 1; j < splits; j++)
        for (int32_t k = 0; k < j; k++) {
            const int32_t a = scanNext[j], b = out.next[a], c = scanNext[k], d = out.next[c];
            const uint32_t s1 = absDiff(out.x[a], out.x[b]) + absDiff(out.y[a], out.y[b]) +
                                absDiff(out.x[c], out.x[d]) + absDiff(out.y[c], out.y[d]);
            const uint32_t s2 = absDiff(out.x[a], out.x[d]) + absDiff(out.y[a], out.y[d]) +
                                absDiff(out.x[c], out.x[b]) + absDiff(out.y[c], out.y[b]);
            if (s2 < s1) std::swap(out.next[a], out.next[c]);
        }
    return start;
}

void logTooManyPoints(int32_t n) {
    LOG_F(LOG_WARNING, "Polygon of %d points skipped: the point lists hold %d", n, POLY_CAPACITY);
}

// Appends a crossing column to one of a row's two lists (full lists drop further crossings).
struct CrossingRows {
    int16_t* base;
    int32_t stride, leftCapacity, rightCapacity;
    int32_t* leftCount;
    int32_t* rightCount;
};

int16_t columnOf(int64_t x) {
    return int16_t(std::clamp<int64_t>(x >> 12, -32768, 32767));
}

// The crossings of the edge from (xa, ya) to (xb, yb) with the sample rows ra .. rb - 1 (the rows whose
// sample line r * 4096 + 4095 lies in [ya', yb'), ya' and yb' the clamped y), appended to `lists`.
// Exact: x at each sample line is floor(xa + (ys - ya) * (xb - xa) / (yb - ya)).
template <typename Append>
void edgeCrossings(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t ra, int32_t rb, Append append) {
    const int64_t dy = int64_t(yb) - ya, dx = int64_t(xb) - xa;
    const int64_t ys = int64_t(ra) * 4096 + 4095;
    const __int128 num = __int128(ys - ya) * dx;
    int64_t q = floorDiv(num, dy);
    int64_t rem = int64_t(num - __int128(q) * dy);
    const int64_t stepQ = floorDiv(__int128(dx) * 4096, dy);
    const int64_t stepR = dx * 4096 - stepQ * dy;
    for (int32_t r = ra; r < rb; r++) {
        append(r, columnOf(xa + q));
        q += stepQ;
        rem += stepR;
        if (rem >= dy) {
            rem -= dy;
            q++;
        }
    }
}

} // namespace

uint8_t polygonPointMask(int32_t x, int32_t y) {
    int b = 0;
    if (x < int64_t(viewWindowX1) * 4096) b |= 8;
    if (x > int64_t(viewWindowX2) * 4096 + 4095) b |= 4;
    if (y < int64_t(viewWindowY1) * 4096) b |= 2;
    if (y > int64_t(viewWindowY2) * 4096 + 4095) b |= 1;
    return uint8_t((b * 17) ^ 0xF0);
}

int32_t clipPolygonToWindow(int32_t n, int32_t mask) {
    if (n > POLY_CAPACITY) {
        logTooManyPoints(n);
        return 0;
    }
    if (n <= 0) return (mask & 0xF) ? 0 : n;
    const int passes[2][2] = {{0, 1}, {2, 3}};
    const int wanted[2] = {mask & 0xA, mask & 0x5};
    for (int half = 0; half < 2; half++) {
        if (!wanted[half]) continue;
        const int32_t m = clipPass(passes[half][0], listA, n, listB);
        if (m > 0)
            n = clipPass(passes[half][1], listB, m, listA);
        else
            n = m;
        if (n < 0) {
            LOG_F(LOG_WARNING, "Polygon skipped: clipping it to the window needs more than %d points",
                  POLY_CAPACITY);
            return 0;
        }
        if (n == 0) return 0;
    }
    return n;
}

void fillpolygon(int32_t n) {
    if (n > POLY_CAPACITY) {
        logTooManyPoints(n);
        timer_update();
        return;
    }
    if (n < 0) n = 0;
    for (int32_t i = 0; i < n; i++)
        if (uint32_t(scanX1[i]) >= uint32_t(n)) scanX1[i] = 0;
    if (currentRendmode >= 3 && videoModeTag == VIDEO_MODE_TAG_3D) {
        if (currentRendmode == 4) {
            if (lusterCalls.fillPolygon) lusterCalls.fillPolygon(n);
        } else if (prismCalls.fillPolygon) {
            prismCalls.fillPolygon(n);
        }
        return;
    }
    const int32_t A = int32_t(loopArgA), B = int32_t(loopArgB);
    const int32_t RU = int32_t((int64_t(planeStepU) * viewAspectRecip) >> 16);
    const int32_t RV = int32_t((int64_t(planeStepV) * viewAspectRecip) >> 16);
    planeStepU = RU;
    planeStepV = RV;
    loopStepU = A;
    loopStepV = B;

    const int32_t S = fillRowCapacity;
    int32_t top = 0, bottom = -1;
    if (n > 0) {
        int32_t lo = scanViewY1[0], hi = scanViewY1[0];
        for (int32_t i = 1; i < n; i++) {
            lo = std::min(lo, scanViewY1[i]);
            hi = std::max(hi, scanViewY1[i]);
        }
        top = std::max(lo >> 12, 0);
        bottom = std::min(hi >> 12, ydim - 1);
    }
    const int32_t topOffset = top + 1 - (ydim >> 1);
    viewPosX = int32_t(uint32_t(viewPosX) + uint32_t(topOffset) * uint32_t(RU));
    viewPosY = int32_t(uint32_t(viewPosY) + uint32_t(topOffset) * uint32_t(RV));

    sdlayer_lockFrame();
    uint8_t* frame = frameBuffer;
    const bool drawable = frame && bpp <= 8 && frameRowOffsets && spriteClipRows && rowSpare64[0] &&
                          rowSpare64[1] && S >= 2 && bottom >= top &&
                          int64_t(bottom - top + 1) * S <= spriteClipRowCapacity;
    if (drawable) {
        const int32_t rows = bottom - top + 1;
        const int32_t leftCap = S >> 1, rightCap = S - (S >> 1);
        // Per-row write positions, kept in the first two row-length scratch arrays (ydim entries or more).
        int32_t* leftCount = reinterpret_cast<int32_t*>(rowSpare64[0]);
        int32_t* rightCount = reinterpret_cast<int32_t*>(rowSpare64[1]);
        std::fill(leftCount, leftCount + rows, 0);
        std::fill(rightCount, rightCount + rows, 0);
        int16_t* const crossings = spriteClipRows;
        const int32_t yLimit = ydim * 4096;
        for (int32_t z = n - 1; z >= 0; z--) {
            const int32_t zz = scanX1[z];
            const int32_t ya = std::clamp(scanViewY1[z], 0, yLimit),
                          yb = std::clamp(scanViewY1[zz], 0, yLimit);
            const int32_t ra = ya >> 12, rb = yb >> 12;
            if (ra == rb) continue;
            if (rb > ra) { // downwards: right ends
                edgeCrossings(scanViewX1[z], scanViewY1[z], scanViewX1[zz], scanViewY1[zz], ra, rb,
                              [&](int32_t r, int16_t c) {
                                  const int32_t row = r - top;
                                  if (row < 0 || row >= rows || rightCount[row] >= rightCap) return;
                                  crossings[row * S + leftCap + rightCount[row]++] = c;
                              });
            } else { // upwards: left ends
                edgeCrossings(scanViewX1[zz], scanViewY1[zz], scanViewX1[z], scanViewY1[z], rb, ra,
                              [&](int32_t r, int16_t c) {
                                  const int32_t row = r - top;
                                  if (row < 0 || row >= rows || leftCount[row] >= leftCap) return;
                                  crossings[row * S + leftCount[row]++] = c;
                              });
            }
        }
        // The non-power-of-two translucent loop takes its operand order from the orientation bits.
        // Without any blend table a translucent polygon is drawn masked instead of reading through null.
        const uint8_t mode = (fillPolygonMode >= 2 && !loopBlendTable) ? 1 : fillPolygonMode;
        const uint32_t savedOrientation = drawOrientation;
        if (loopBlendReverse)
            drawOrientation |= 0x200;
        else
            drawOrientation &= ~0x200u;
        const int32_t half = xdim >> 1;
        for (int32_t y = top; y <= bottom; y++) {
            const int32_t row = y - top;
            int16_t* left = crossings + row * S;
            int16_t* right = left + leftCap;
            // Unpaired ends (an open or wrongly wound loop) are left over.
            const int32_t k = std::min(leftCount[row], rightCount[row]);
            uint8_t* line = frame + frameRowOffsets[y];
            for (int32_t t = k - 1; t >= 0; t--) {
                int32_t li = 0, ri = 0;
                for (int32_t i = 1; i <= t; i++) {
                    if (left[i] < left[li]) li = i;
                    if (right[i] < right[ri]) ri = i;
                }
                const int32_t L = left[li], R = right[ri];
                left[li] = left[t];
                right[ri] = right[t];
                if (R <= L || L < 0 || R - 1 > xdim - 1) continue;
                const uint32_t oL = uint32_t(L + 1 - half), oR = uint32_t(R - half);
                const uint32_t uL = uint32_t(viewPosX) + oL * uint32_t(A);
                const uint32_t vL = oL * uint32_t(B) - uint32_t(viewPosY);
                const int32_t count16 = (R - 1 - L) << 16;
                switch (mode) {
                case 0:
                    classicSpan(R - 1 - L, 1, drawShade * 256, oR * uint32_t(B) - uint32_t(viewPosY),
                                uint32_t(viewPosX) + oR * uint32_t(A), line + R - 1);
                    break;
                case 1:
                    if (floorTexPow2)
                        classicMaskedSpan(planePixels, uL, count16, vL, line + L);
                    else
                        classicMaskedSpanNpot(planePixels, uL, count16, vL, line + L);
                    break;
                default:
                    if (floorTexPow2)
                        classicTransSpan(planePixels, uL, count16, vL, line + L);
                    else
                        classicTransSpanNpot(planePixels, uL, count16, vL, line + L);
                    break;
                }
            }
            viewPosX = int32_t(uint32_t(viewPosX) + uint32_t(RU));
            viewPosY = int32_t(uint32_t(viewPosY) + uint32_t(RV));
        }
        drawOrientation = savedOrientation;
    }
    sdlayer_unlockFrame();
    timer_update();
}
