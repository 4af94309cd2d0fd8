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

#include <cstdint>

extern int32_t viewPosX, viewPosY, viewPosZ;
extern float viewPosXF, viewPosYF, viewPosZF;
extern int16_t viewAngle;    // 2048 units per turn
extern int32_t viewAngleQ16; // the angle argument masked to 27 bits
extern float viewCosF, viewSinF;
extern int32_t viewCos, viewSin;
extern int32_t viewCosRange, viewSinRange;
extern int32_t viewHorizon;    // 16.16, 100 << 16 is level
extern int32_t viewHorizonQ16; // the horizon's row in the window, 16.16
extern int32_t viewHorizonRow; // the same rounded
extern int32_t viewUpperClip, viewLowerClip;
extern int16_t viewSector;
extern int32_t frameClock; // whole timer ticks latched for tile animation
extern int64_t frameClock64;
extern uint8_t viewDrawnThisFrame;
extern int32_t viewGlobalVisibility, viewGlobalVisibility2, viewPlaneVisibility, planeVisibility,
    viewPlaneVisibility2, planeVisibility2, parallaxVisibility;
extern uint8_t* viewOrigin; // the window's top-left pixel in the locked frame
extern int32_t rotatedTileSearch;
// The row of rowInverse / rowDistance that stands for the horizon's row: 2 x ydim.
extern int32_t rowTableCentre;
// The sky's visibility base (engine start: 1).
extern uint8_t parallaxVisibilityBase;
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

// Part of drawrooms, exposed for tests: the angle and horizon values (steps 1-5 without the tables).
void classicSetCamera(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16);
// Rebuilds the row tables and the voxel table when their keys changed (steps 7-8).
void classicUpdateResolutionTables();
// The rotated tile copies of every wall with cstat 0x1000 (step 10).
void classicPrepareRotatedTiles();
// How often the row tables were rebuilt, and the voxel table filled (for tests of the caches).
extern int32_t classicRowTableBuilds, classicVoxelTableBuilds;
