#pragma once
// Drawing the 3D view: the camera and frame values drawrooms sets for every renderer, the per-resolution
// tables it keeps, the rotated wall tiles, the mirror camera, and the choice of renderer by render mode
// (0 the classic 8-bit renderer, 3 Prism, 4 Luster, the last two through their call tables).
//
// Invariants after drawrooms:
// - viewCos/viewSin are the truncated float cosine and sine of the angle times 16384; viewCosRange and
//   viewSinRange are them times viewRange / 65536.
// - rowDistance and rowInverse match the viewAspectRecip they were built for (rebuilt when it changes).
// - In render mode 0 the frame was locked and unlocked around the classic pass; viewOrigin pointed at
//   the window's top-left pixel during it.

#include "engine/view3d/classic_state.h"

#include <cstdint>

extern int32_t rotatedTileSearch;
// Voxel distance reciprocals of the current view width (131072 entries, entry 0 unused) and the near
// distance.
extern int32_t* voxelDistanceRecip;
extern int32_t voxelNearDistance;

// Draws the view from (x, y, z) at angleQ16 (2048 units << 16) and horizonQ16 (100 << 16 level) in
// the render mode in effect. sector >= 4096 means sector - 4096, used without a search. Returns
// mirrorPass when a view was drawn in render mode 0 or 3; 0 in render mode 4 or when no camera sector
// exists (nothing drawn then).
uint8_t drawrooms(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector);

// Reflects the camera across wall `wall`: the mirrored position and angle, and mirrorPass = 1. A wall
// of zero length (or a wall number outside the map) writes nothing and leaves mirrorPass.
void prepareMirror(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t wall,
                   int32_t* outX, int32_t* outY, int32_t* outAngleQ16);

// The camera set-up at the start of drawrooms, exposed for tests: the angle and horizon values (without
// the resolution tables).
void classicSetCamera(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16);
// Rebuilds the row tables and the voxel table when their keys changed (drawrooms calls it each frame).
void classicUpdateResolutionTables();
// The rotated tile copies of every wall with cstat 0x1000 (drawrooms makes them before it draws).
void classicPrepareRotatedTiles();
// How often the row tables were rebuilt, and the voxel table filled (for tests of the caches).
extern int32_t classicRowTableBuilds, classicVoxelTableBuilds;
