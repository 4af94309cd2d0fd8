#pragma once
// Clipping of a rotated screen tile's quadrilateral to the clip rectangle: a convex polygon in 16.16
// screen coordinates, clipped first against the column bounds and then against the row bounds, in place.

#include <cstdint>

constexpr int ROTPOLY_CAPACITY = 12; // 4 corners, at most 8 after the columns, at most 12 after the rows

// The polygon's points (16.16 fixed point, 65536 = one pixel). Points 0..3 hold the quadrilateral's
// corners in order around it on entry; points 0..n-1 the clipped polygon on return.
extern int32_t rotPolyX[ROTPOLY_CAPACITY];
extern int32_t rotPolyY[ROTPOLY_CAPACITY];

// Clips the polygon to lo <= x <= hi, lo <= y <= hi (inclusive 16.16 bounds). Returns the point count of
// the clipped polygon (it may be below 3), or 0 when the column pass leaves fewer than three points (the
// points are then left as they were).
int32_t rotatespriteClipPolygon(int32_t xlo, int32_t ylo, int32_t xhi, int32_t yhi);
