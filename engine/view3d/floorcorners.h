#pragma once
// Where a floor (flat) sprite's picture lies on the map: the four corners of its rectangle, used by the
// textured overhead map and by the 3D view's masked pass.

#include "engine/map/mapdata.h"

#include <cstdint>

// On entry *x0 and *y0 hold the sprite's position (its x and y, or wherever the caller places it); on
// return the four corners in map units, in order 0, 1, 2, 3 around the rectangle: 0 to 1 runs along the
// picture's width, 1 to 2 and 0 to 3 along its height. `slope` is the sprite's signed 16-bit slope
// (0 for a flat sprite); a slope shortens the height side by 4096 / sqrt(slope^2 + 4096^2) and makes the
// sprite's own x and y offsets be ignored. A tile number outside the tile range counts as a tile of no
// size and no offsets.
void floorSpriteCorners(const tsprite* spr, int32_t* x0, int32_t* x1, int32_t* x2, int32_t* x3, int32_t* y0,
                        int32_t* y1, int32_t* y2, int32_t* y3, int32_t slope);
