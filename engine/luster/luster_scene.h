#pragma once
// The lit renderer's 3D view of one frame: the camera turned into model-view matrices, the lights
// brought up to date and the shadow maps drawn, the camera's sector, the pick colours switched for the
// editor's 3D pick, then the room traversal from the camera's sector, or, with the camera outside the map or
// outside its sector's heights, every sector and wall (the external view: no sky, no portal culling, no
// masked floors or ceilings). Main thread only, with the GL context current.

#include "engine/luster/luster_state.h"

#include <cstdint>

// Camera in engine units, angle and horizon in Q16 units (2048 << 16 per turn; horizon 100 << 16
// level), and the sector the caller believes the camera is in.
void luster_drawScene(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector);

// The view's pitch in degrees for a Q16 horizon: 0 at the level horizon 100 << 16.
float luster_horizonAngle(int32_t horizonQ16);
