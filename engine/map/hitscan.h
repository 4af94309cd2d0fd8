#pragma once
// Ray casting: the first ceiling, floor, wall or sprite a ray from a point meets.
//
// hitscan uses the working state of clipstate.h (the sector list of MAXCLIPSECTORS entries, its bit set
// and clipLimitFlags) and is not re-entrant. The cliptype word is that of clipmove: low 16 bits the wall
// mask, high 16 bits the sprite mask, bits 0x1 and 0x40 the bunch mask. Distances between hits are
// |dx| + |dy| in the horizontal plane, compared unsigned.

#include "engine/map/mapdata.h"

#include <cstdint>

// The result of hitscan. x and y start at HITSCAN_NOTHING (nothing hit yet); z is left as the caller
// gave it until something is hit.
constexpr int32_t HITSCAN_NOTHING = 536870911;
struct hitscanHit {
    int32_t x, y, z;
    int16_t sprite; // sprite hit, -1 for none
    int16_t wall;   // wall hit, -1 for none
    int16_t sector; // sector of the hit, -1 when nothing was hit
};

// While non-zero, hitscan tests every sprite whatever the sprite mask (the OpenGL renderer sets it
// around its own call).
extern int32_t hitAllSprites;
// Whole ticks of the timer, latched when a frame is drawn (by the 3D view's drawing and the 2D loop):
// picks the frame of an animated tile for hitscan's pixel test.
extern int32_t animationClock;

// Casts a ray from pos in sectnum along (vx, vy, vz) and reports the first ceiling, floor, wall or sprite
// hit. Ceilings, floors and sloped sprites are hit only within twice the vector; walls and other
// sprites anywhere ahead. Returns -1 (hit: sector, wall, sprite -1, position untouched) when sectnum is
// not a sector of the map, else 0; when nothing is hit the result keeps sector -1 and x = y =
// HITSCAN_NOTHING.
int hitscan(const vec3_t& pos, int16_t sectnum, int32_t vx, int32_t vy, int32_t vz, hitscanHit* hit,
            uint32_t cliptype);

// Tries the ray against a face sprite (an upright strip through its position, facing the ray). 1 when it
// is hit closer than *hitpos by more than `margin` (0 or 1), which then takes the hit position; else 0.
int hitscanTrySprite(int spritenum, const vec3_t& pos, int32_t vx, int32_t vy, int32_t vz, vec3_t* hitpos,
                     int32_t margin);

// Tries the ray against one side of sector d (side -1 the ceiling with stat, heinum and z, 1 the floor).
// 0 done (the hit is replaced when the plane is hit closer inside d), 1 the sector must be skipped (a
// sloped side whose hinge wall has no length), 2 the ray passes through a room-over-room surface.
int hitscanTrySector(const vec3_t& pos, int d, hitscanHit* hit, int32_t vx, int32_t vy, int32_t vz,
                     uint16_t stat, int16_t heinum, int32_t z, int32_t side);
