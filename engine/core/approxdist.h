#pragma once
// Octagonal approximations of the distance between two map points: a few shifts and adds instead of a
// square root, within a few per cent of the true distance, for comparisons where that is close enough.

#include <cstdint>

// The approximate 2D distance of (x1, y1) and (x2, y2): the exact difference when the points share y
// (or x); otherwise, with mx the larger and mn the smaller absolute difference and t = mn + mn / 2,
// mx - mx/32 - mx/128 + t/4 + t/64. Computed on unsigned 32-bit differences.
int32_t common_approxDist2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The approximate 3D distance, z counting one sixteenth (the z difference is shifted right by 4 before
// its absolute value is taken): with L the largest and S the sum of the other two absolute differences,
// L - L/16 + S/4 + S/8.
int32_t common_approxDist3d(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2);
