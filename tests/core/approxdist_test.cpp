/*
 * Compares the integer distance estimates with exact values for simple cases and with
 * floating-point distances for every pair of a small set of points. The z coordinate is in units a
 * sixteenth the size of those of x and y, so a z difference of 160 counts as 10.
 */
#include "engine/core/approxdist.h"
#include "tests/support/fixture.h"

#include <cmath>
#include <cstdint>

namespace {

TEST(ApproxDistTest, DocumentedExamples) {
    EXPECT_EQ(common_approxDist2d(0, 0, 3, 4), 5);
    EXPECT_EQ(common_approxDist2d(10, 7, -90, 7), 100); // same y: the exact difference
    EXPECT_EQ(common_approxDist2d(5, -50, 5, 25), 75);  // same x
    EXPECT_EQ(common_approxDist3d(1, 2, 0, 1, 2, 160), 10);
    EXPECT_EQ(common_approxDist3d(1, 2, 160, 1, 2, 0), 10);
}

TEST(ApproxDistTest, WithinAFewPerCentOfTheTrueDistanceAndSymmetric) {
    const int32_t points[][3] = {{0, 0, 0},          {1000, 0, 0},         {1000, 1000, 0},
                                 {-3000, 700, 4096}, {123456, -654321, 0}, {-524288, 524288, -65536},
                                 {7, 9, 1 << 20}};
    for (const auto& a : points) {
        for (const auto& b : points) {
            const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = (double(a[2]) - b[2]) / 16;
            const double d2 = std::hypot(dx, dy), d3 = std::sqrt(dx * dx + dy * dy + dz * dz);
            const int32_t approx2 = common_approxDist2d(a[0], a[1], b[0], b[1]);
            const int32_t approx3 = common_approxDist3d(a[0], a[1], a[2], b[0], b[1], b[2]);
            // The added 1 allows for rounding and for a point paired with itself, where the true
            // distance is 0. From (0, 0) to (1000, 1000), 1414.2 may be missed by about 100.
            EXPECT_NEAR(approx2, d2, d2 * 0.07 + 1);
            EXPECT_NEAR(approx3, d3, d3 * 0.13 + 1);
            EXPECT_EQ(approx2, common_approxDist2d(b[0], b[1], a[0], a[1]));
        }
    }
    // Differences wrap in 32 bits (no overflow trap under the sanitizers).
    EXPECT_EQ(common_approxDist2d(INT32_MIN, 0, INT32_MAX, 0), 1);
    // Each difference wraps to 1 or -1 here, and the result must still not be negative.
    EXPECT_GE(common_approxDist3d(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX), 0);
}

} // namespace
