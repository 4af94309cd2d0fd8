#include "engine/map/intersect.h"

#include <cstdlib>

namespace {
// Two values differ in sign when exactly one of them is negative.
bool signsDiffer(int64_t a, int64_t b) {
    return (a ^ b) < 0;
}
// (n << shift) / d in 128 bits, truncated toward zero: the fractions of long segments need more than 64.
int64_t shiftedQuotient(int64_t n, int shift, int64_t d) {
    return static_cast<int64_t>((static_cast<__int128>(n) << shift) / d);
}
} // namespace

int lineintersect(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2, int32_t x3,
                  int32_t y3, int32_t x4, int32_t y4, int32_t* ix, int32_t* iy, int32_t* iz) {
    // Products of map coordinates reach beyond 32 bits on long walls: all of them are formed in 64.
    const int64_t vx = int64_t(x2) - x1, vy = int64_t(y2) - y1;
    const int64_t wx = int64_t(x4) - x3, wy = int64_t(y4) - y3;
    const int64_t rx = int64_t(x3) - x1, ry = int64_t(y3) - y1;
    const int64_t den = wy * vx - wx * vy;
    int64_t fraction;
    if (den == 0) {
        if (rx * vy != ry * vx) return 0;
        const int64_t t = vx * vx + vy * vy;
        if (t == 0) return 0; // a segment of no length meets nothing
        const int64_t p3 = rx * vx + ry * vy, p4 = wx * vx + wy * vy + p3;
        int64_t numerator;
        if (p3 < 0) {
            if (p4 < 0) return 0;
            numerator = 0;
        } else if (p3 <= t) {
            numerator = p3 < p4 ? p3 : p4;
        } else {
            if (p4 > t) return 0;
            numerator = p4;
        }
        // The overlap begins at the segment's start when the wall runs back past it.
        if (numerator < 0) numerator = 0;
        fraction = shiftedQuotient(numerator, 24, t);
    } else {
        const int64_t s = wy * rx - wx * ry, u = rx * vy - ry * vx;
        if (signsDiffer(s, den) || signsDiffer(u, den)) return 0;
        if (std::llabs(s) > std::llabs(den) || std::llabs(u) > std::llabs(den)) return 0;
        fraction = shiftedQuotient(s, 24, den);
    }
    *ix = static_cast<int32_t>(x1 + ((vx * fraction) >> 24));
    *iy = static_cast<int32_t>(y1 + ((vy * fraction) >> 24));
    *iz = static_cast<int32_t>(z1 + (((int64_t(z2) - z1) * fraction) >> 24));
    return 1;
}

int32_t rayintersect(int32_t x1, int32_t y1, int32_t z1, int32_t vx, int32_t vy, int32_t vz, int32_t x3,
                     int32_t y3, int32_t x4, int32_t y4, int32_t* ix, int32_t* iy, int32_t* iz) {
    const int64_t x34 = int64_t(x3) - x4, y34 = int64_t(y3) - y4;
    const int64_t den = y34 * vx - x34 * vy;
    if (den == 0) return -1;
    const int64_t x31 = int64_t(x3) - x1, y31 = int64_t(y3) - y1;
    const int64_t t = y34 * x31 - x34 * y31;
    const int64_t u = y31 * vx - x31 * vy;
    if (den > 0) {
        if (t < 0 || u < 0 || u >= den) return -1;
    } else {
        if (t > 0 || u > 0 || u <= den) return -1;
    }
    const int64_t q = shiftedQuotient(t, 16, den);
    *ix = static_cast<int32_t>(x1 + ((vx * q) >> 16));
    *iy = static_cast<int32_t>(y1 + ((vy * q) >> 16));
    *iz = static_cast<int32_t>(z1 + ((vz * q) >> 16));
    return static_cast<int32_t>(shiftedQuotient(u, 16, den));
}

int rayintersectTest(int32_t x1, int32_t y1, int32_t z1, int32_t vx, int32_t vy, int32_t vz, int32_t x3,
                     int32_t y3, int32_t x4, int32_t y4, int32_t* ix, int32_t* iy, int32_t* iz) {
    return rayintersect(x1, y1, z1, vx, vy, vz, x3, y3, x4, y4, ix, iy, iz) != -1;
}
