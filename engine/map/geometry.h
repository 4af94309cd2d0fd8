#pragma once
// Fixed-point map geometry: heights of sloped ceilings and floors, slopes, angles (2048 units per turn,
// 0 along +x, 512 along +y; Q16 angles are the same times 65536), the table square root, rotation,
// distances from points to walls, the point-in-sector test and the read-only wall-list queries. It calls
// nothing of the map above the records (mapdata.h), so sector search, room over room and the wall-list
// edits (walllist.h) build on it.
//
// A sloped side (stat bit 0x2) hinges on the line of the sector's first wall: the height at the hinge
// is ceilingz / floorz, and heinum gives the rise. Every record field written here goes through the
// counting *Set helpers. Indices read from the map (point2, nextwall, nextsector, wallptr) that lie
// outside the map count as none; nothing here reads outside the arrays.
// The square root and the angles read the engine's lookup tables (initLookupTables must have run).

#include "engine/map/mapdata.h"

#include <cstdint>

// Ceiling / floor height of the sector at (x, y); the unsloped height when the side is not sloped or
// the first wall has no length (or no end point). 0 for a sector number not in the map.
int32_t getceilzofslope(int sectnum, int32_t x, int32_t y);
int32_t getflorzofslope(int sectnum, int32_t x, int32_t y);
void sectorGetCeilFlorZ(int sectnum, int32_t x, int32_t y, int32_t* ceilingZ, int32_t* floorZ);
// A non-zero slope sets stat bit 0x2 and stores it; zero clears the bit and stores 0. A sector number
// not in the map is ignored.
void sectorSetSlope(int sectnum, int floorFlag, int16_t slope);
// Sets the slope so that the ceiling (floor) passes through (x, y, z); nothing changes when the point is
// on the hinge line. The bit 0x2 is set when the new slope is non-zero, else cleared.
void alignceilslope(int sectnum, int32_t x, int32_t y, int32_t z);
void alignflorslope(int sectnum, int32_t x, int32_t y, int32_t z);

// Angle of the vector, 0 .. 2047.
int getangle(int32_t dx, int32_t dy);
// Angle of the vector in Q16 units, 0 .. 0x7FFFFFF.
int32_t angleOfVectorQ16(int32_t dx, int32_t dy);
// b - a for two Q16 angles, brought within about half a turn.
int32_t angleDeltaQ16(int32_t a, int32_t b);
// 1 when the wall's front faces the point (the wall seen from the point turns at most half a turn).
int wallFacesPoint(int32_t x, int32_t y, int wallnum);
// Table square root: within 1 of floor(sqrt(n)) for n below 2^20, coarser above.
int32_t engineSqrt(uint32_t n);
// Length of (dx, dy) as walls are measured: engineSqrt while the square fits its 32 bits, beyond that
// (walls of 65536 units and longer) the exact square root, as the square would wrap.
int32_t vectorLength(int64_t dx, int64_t dy);
// Picture's lower edge below the sprite's z (2 * tile height * yrepeat when cstat has 0x80, else 0),
// less 4 * yrepeat * the tile's y offset when offsetFlag is set. *height (when given) = 4 * tile height
// * yrepeat. Tile sizes come from the art call table; without it tiles have height and offset 0.
int32_t spriteHeightOffset(const sprite* s, int32_t* height, int offsetFlag);
// The point turned about the pivot by the angle (2048 units).
void rotatepoint(int32_t pivotX, int32_t pivotY, int32_t x, int32_t y, int angle, int32_t* outX,
                 int32_t* outY);
// |dx| + |dy| from the point to the nearest point of the wall segment, written to *nearX, *nearY. A wall
// without an end point in the map is taken as its first point alone. A wall number not in the map gives
// INT32_MAX and the point itself.
int32_t wallDistanceToPoint(int32_t x, int32_t y, int wallnum, int32_t* nearX, int32_t* nearY);
int32_t wallDistance(int32_t x, int32_t y, int wallnum);
// 1 when (x, y) is inside the sector or on its edges (a vertex, or an edge of an axis-aligned sector),
// 0 outside, -1 when the number is not a sector of the map. An even-odd crossing count, made twice: at
// the point and at the point moved by (+1, +1); inside when either count is odd.
int sectorContainsPoint(int32_t x, int32_t y, int sectnum);

// Distance from the point to the nearest wall of the sector (0 on a wall); INT32_MAX without walls.
int32_t sectorDistanceToPoint(int32_t x, int32_t y, int sectnum);
// 0 (and the point itself) when the sector holds the point; else the smallest wall distance and that
// wall's nearest point; INT32_MAX and (0, 0) for a sector without walls. The out pointers may be null.
int32_t sectorClosestPoint(int32_t x, int32_t y, int sectnum, int32_t* outX, int32_t* outY);
// Length of the wall (0 for a wall without an end point).
int32_t wallLength(int wallnum);

// The wall whose point2 is the given wall (the given wall itself when none is found).
int lastwall(int wallnum);
// The sector owning the wall, or -1 when the number is not a wall of the map.
int sectorofwall(int wallnum);
// The same by binary search over the sectors' wall ranges (which lie in sector order), or -1.
int wallSectorBinarySearch(int wallnum);
// 0-based number of the wall's loop within the sector, or -1 when it is not one of the sector's walls.
int wallLoopIndex(int sectnum, int wallnum);
