/*
 * Estimates distances by weighting the largest axis difference slightly below one and adding
 * fractions of the smaller ones, all in integer shifts.
 */
#include "engine/core/approxdist.h"

namespace {
// |a - b| in unsigned 32 bits, so that points at the ends of the int32 range do not overflow.
uint32_t absDifference(int32_t a, int32_t b) {
    const uint32_t d = uint32_t(a) - uint32_t(b);
    return int32_t(d) < 0 ? 0u - d : d;
}
} // namespace

int32_t common_approxDist2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const uint32_t dx = absDifference(x2, x1), dy = absDifference(y2, y1);
    if (dy == 0) return int32_t(dx);
    if (x1 == x2) return int32_t(dy);
    const uint32_t mx = dx > dy ? dx : dy, mn = dx > dy ? dy : dx;
    const uint32_t t = mn + (mn >> 1);
    // Differences 300 and 400 give t = 450 and 400 - 12 - 3 + 112 + 7 = 504, against a true 500.
    return int32_t(mx - (mx >> 5) - (mx >> 7) + (t >> 2) + (t >> 6));
}

int32_t common_approxDist3d(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2) {
    const uint32_t dx = absDifference(x1, x2), dy = absDifference(y1, y2);
    // The signed shift rounds downwards, so a z difference of -1 gives dz 1 but +1 gives 0:
    // swapping the points can change the result.
    const int32_t zShifted = int32_t(uint32_t(z1) - uint32_t(z2)) >> 4;
    const uint32_t dz = zShifted < 0 ? 0u - uint32_t(zShifted) : uint32_t(zShifted);
    uint32_t largest = dx, rest = dy + dz;
    if (dy > largest) largest = dy, rest = dx + dz;
    if (dz > largest) largest = dz, rest = dx + dy;
    return int32_t(largest - (largest >> 4) + (rest >> 2) + (rest >> 3));
}
