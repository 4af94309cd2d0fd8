#pragma once
// Crossings of a segment or a ray with a wall segment. Fractions along a segment are fixed-point: 2^24
// is the whole segment for lineintersect, 65536 the whole wall for rayintersect. Products are formed in
// 64 bits (128 for the shifted quotients), so walls and segments anywhere in the map give exact answers.

#include <cstdint>

// The crossing of segment (x1,y1,z1)-(x2,y2,z2) with the wall segment (x3,y3)-(x4,y4): 1 and the point
// (z interpolated along the segment), or 0 when they do not meet. A wall lying on the segment's line
// gives the point of their overlap nearest the segment's start; a segment of no length meets nothing.
int lineintersect(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2, int32_t x3,
                  int32_t y3, int32_t x4, int32_t y4, int32_t* ix, int32_t* iy, int32_t* iz);
// The crossing of the ray from (x1,y1,z1) along (vx,vy,vz), without a far end, with the wall segment
// (x3,y3)-(x4,y4): the crossing's place along the wall as a fraction of 65536 (0 at its first point) and
// the point, or -1 for a wall behind the origin, parallel to the ray or missed.
int32_t rayintersect(int32_t x1, int32_t y1, int32_t z1, int32_t vx, int32_t vy, int32_t vz, int32_t x3,
                     int32_t y3, int32_t x4, int32_t y4, int32_t* ix, int32_t* iy, int32_t* iz);
// 1 when rayintersect finds a crossing, else 0.
int rayintersectTest(int32_t x1, int32_t y1, int32_t z1, int32_t vx, int32_t vy, int32_t vz, int32_t x3,
                     int32_t y3, int32_t x4, int32_t y4, int32_t* ix, int32_t* iy, int32_t* iz);
