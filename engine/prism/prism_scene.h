#pragma once
// Prism's scene driver: one prism_drawrooms call draws the 3D view of the camera in render mode 3.
//
// In order: the buffer clears, the projection values every other Prism drawer reads, the GL viewport and
// matrices, the view trapezoid that seeds the span list (prism_span.h), the editor's aim point and ray,
// the rotation-matrix uniform, the gathering of wall runs ("bunches") from the camera's sector, and the
// loop that draws the nearest remaining bunch (prism_drawalls) until none is left. Sprites and masked
// walls are only gathered here (addTsprite, maskedWallList); drawmasked draws them afterwards.
//
// The projection values and the per-call arrays are in prism_scenestate.h, the gathering of sectors into
// bunches in prism_bunches.h (the wall drawing gathers the sectors seen through portals with it too).
//
// The scan entries and bunches are the software renderer's arrays (classic_state.h): scanCount,
// scanWall, scanSector, scanNext, bunchCount, bunchStart, bunchEnd, sectorSeen. Prism adds the float
// screen ranges scanLeftX / scanRightX of each entry.
//
// prismVisibility (viewVisibilityFactor x 0.0000768, the fog's) lives with the fog (prism_fog.h).
//
// Invariants after a gathering step: entries 0 .. scanCount-1 are in use (at most SCAN_CAPACITY - 1);
// every bunch runs along scanNext from bunchStart[b] to bunchEnd[b], whose scanNext is -1, and its
// entries lie left to right on screen within [spanBoundLeft, spanBoundRight].

#include "engine/map/hitscan.h"
#include "engine/prism/prism_bunches.h"
#include "engine/prism/prism_scenestate.h"

#include <cstdint>

// What the editor's aim ray hit (hitscan from the camera through the aim point), each view pass.
extern hitscanHit aimHit;

// Draws the view (see the header comment). Nothing in render mode 0, for a view window under 2 pixels
// wide or high, or when no part of the view lies in front of the near plane. Gathering starts from an
// empty sectorSeen in every call.
void prism_drawrooms();

// The projection values of the current camera, view window and cvars, which prism_drawrooms computes
// before anything else; false when the view window is too small to draw (under 2 pixels wide or high).
bool prism_computeProjection();

// The view trapezoid in span space: the view window's corners (one pixel beyond it) taken through the
// tilt and pitch, clipped to depth >= 1 and projected. Writes up to 8 points; returns their count (under
// 3: nothing of the view is in front).
int prism_viewTrapezoid(float* sx, float* sy);

// Polygon mode, viewport, projection and model-view matrices, fog switch.
void prism_setupProjection();

// Computes and sends u_rotMatrix (tilt, pitch and range scaling).
void prism_updateRotationMatrix();

// Clears the GL depth buffer (once before the room-over-room passes of a frame).
void prism_clearDepthBuffer();
