// Two-pass clipping of a convex polygon against an axis-aligned rectangle (Sutherland-Hodgman per axis,
// both bounds of an axis in one pass). Each edge emits its start point when that lies inside the band,
// then its crossings with the two bounds in the order the edge meets them.
#include "engine/draw2d/polyclip.h"

#include "engine/core/divide.h"

#include <initializer_list>

int32_t rotPolyX[ROTPOLY_CAPACITY];
int32_t rotPolyY[ROTPOLY_CAPACITY];

namespace {
// The polygon between the passes.
int32_t middleX[ROTPOLY_CAPACITY];
int32_t middleY[ROTPOLY_CAPACITY];

// One pass over the edges of (a, b) with `count` points, clipping coordinate a to lo..hi and writing
// to (outA, outB). Returns the number of points written. A convex polygon gives at most two crossings
// per bound; a polygon that is not convex could give more, so the output stops at the arrays' capacity
// instead of running past them.
int clipPass(const int32_t* a, const int32_t* b, int count, int32_t lo, int32_t hi, int32_t* outA,
             int32_t* outB) {
    int n = 0;
    auto emit = [&](int32_t pa, int32_t pb) {
        if (n < ROTPOLY_CAPACITY) {
            outA[n] = pa;
            outB[n] = pb;
            n++;
        }
    };
    for (int k = 0; k < count; k++) {
        const int next = k + 1 < count ? k + 1 : 0;
        // Differences in 64 bits: two points of a huge zoomed tile can lie more than 2^31 apart (past
        // 16,384 pixels either side), and a wrapped difference would flip the crossing test.
        const int64_t a0 = a[k], b0 = b[k], a1 = a[next], b1 = b[next];
        if (lo <= a0 && a0 <= hi) emit(int32_t(a0), int32_t(b0));
        const int64_t da = a1 - a0;
        const int64_t first = da > 0 ? lo : hi, second = da > 0 ? hi : lo;
        for (int64_t m : {first, second}) {
            // Exactly one of the two differences negative: the edge crosses the bound. An edge along
            // the bound (da 0) has equal differences and never gets here, so da is never 0 below.
            // The product can pass 64 bits then; the crossing lies between b0 and b1, so it fits 32 again.
            if (((m - a0) ^ (m - a1)) < 0) {
                const __int128 product = __int128(m - a0) * (b1 - b0);
                const int64_t offset = product >= INT64_MIN && product <= INT64_MAX
                                           ? divideS64Table(int64_t(product), da)
                                           : int64_t(product / da);
                emit(int32_t(m), int32_t(b0 + offset));
            }
        }
    }
    return n;
}
} // namespace

int32_t rotatespriteClipPolygon(int32_t xlo, int32_t ylo, int32_t xhi, int32_t yhi) {
    const int middle = clipPass(rotPolyX, rotPolyY, 4, xlo, xhi, middleX, middleY);
    if (middle < 3) return 0;
    return clipPass(middleY, middleX, middle, ylo, yhi, rotPolyY, rotPolyX);
}
