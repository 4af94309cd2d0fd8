#pragma once
// Prism's scene driver: one prism_drawrooms call draws the 3D view of the camera in render mode 3.
//
// In order: the buffer clears, the projection values every other Prism drawer reads, the GL viewport and
// matrices, the view trapezoid that seeds the span list (prism_span.h), the editor's aim point and ray,
// the rotation-matrix uniform, the gathering of wall runs ("bunches") from the camera's sector, and the
// loop that draws the nearest remaining bunch (prism_drawalls) until none is left. Sprites and masked
// walls are only gathered here (addTsprite, maskedWallList); drawmasked draws them afterwards.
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
#include "engine/view3d/classic_state.h"

#include <cstdint>

struct PrismSceneState {
    // Projection values, recomputed by every prism_drawrooms call.
    float rangeCorrection = 0; // viewRange / 65536, reduced under r_projectionhack 2
    float yxScale = 0;         // viewXScale / 131072
    double xyAspect = 0;       // viewRange * viewAspectRecip * 5 / 2^34
    float viewXRange = 0;      // viewWidth * viewRange / 2^25
    float cosAng = 0, sinAng = 0;
    float cosAngRange = 0, sinAngRange = 0;
    int32_t halfX = 0, halfY = 0;
    float recipHalfX = 0, recipHalfXSigned = 0;
    float horizY = 0;     // the screen row of the projection centre
    float horizShift = 0; // the horizon offset in y-shearing mode
    float cosPitch = 1, sinPitch = 0;
    float cosTilt = 1, sinTilt = 0;
    float tilt = 0;  // roll angle in radians; nothing sets it
    float scale = 1; // k: 1 / the projection hack's ratio

    // Per call.
    uint8_t wallDrawn[16384 / 8] = {};
    uint8_t bunchPicked[SCAN_CAPACITY] = {};
    float scanLeftX[SCAN_CAPACITY] = {}, scanRightX[SCAN_CAPACITY] = {};
    int16_t sectorStack[SECTOR_STACK_CAPACITY] = {};
    int32_t sectorStackCount = 0;
    int16_t seedCount = 0;
    int16_t seedStart[SCAN_CAPACITY] = {}, seedEnd[SCAN_CAPACITY] = {};
    // Across calls.
    float rotMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t appliedPolygonMode = 0;
    int32_t scanFullFrame = -1; // the frame whose "!!numscans" was logged
    int32_t drawroomsCalls = 0; // calls that drew (for tests and benchmarks)
};
extern PrismSceneState prismSceneState;

// What the editor's aim ray hit (hitscan from the camera through the aim point), each view pass.
extern hitscanHit aimHit;

inline float& prismRangeCorrection = prismSceneState.rangeCorrection;
inline float& prismYxScale = prismSceneState.yxScale;
inline double& prismXyAspect = prismSceneState.xyAspect;
inline float& prismViewXRange = prismSceneState.viewXRange;
inline float& prismCosAng = prismSceneState.cosAng;
inline float& prismSinAng = prismSceneState.sinAng;
inline float& prismCosAngRange = prismSceneState.cosAngRange;
inline float& prismSinAngRange = prismSceneState.sinAngRange;
inline int32_t& prismHalfX = prismSceneState.halfX;
inline int32_t& prismHalfY = prismSceneState.halfY;
inline float& prismRecipHalfX = prismSceneState.recipHalfX;
inline float& prismRecipHalfXSigned = prismSceneState.recipHalfXSigned;
inline float& prismHorizY = prismSceneState.horizY;
inline float& prismHorizShift = prismSceneState.horizShift;
inline float& prismCosPitch = prismSceneState.cosPitch;
inline float& prismSinPitch = prismSceneState.sinPitch;
inline float& prismCosTilt = prismSceneState.cosTilt;
inline float& prismSinTilt = prismSceneState.sinTilt;
inline float& prismTilt = prismSceneState.tilt;
inline uint8_t (&prismWallDrawn)[16384 / 8] = prismSceneState.wallDrawn;
inline uint8_t (&bunchPicked)[SCAN_CAPACITY] = prismSceneState.bunchPicked;
inline float (&scanLeftX)[SCAN_CAPACITY] = prismSceneState.scanLeftX;
inline float (&scanRightX)[SCAN_CAPACITY] = prismSceneState.scanRightX;

// Draws the view (see the header comment). Nothing in render mode 0, for a view window under 2 pixels
// wide or high, or when no part of the view lies in front of the near plane. Gathering starts from an
// empty sectorSeen in every call.
void prism_drawrooms();

// The projection values of the current camera, view window and cvars (step one of prism_drawrooms);
// false when the view window is too small to draw (under 2 pixels wide or high).
bool prism_computeProjection();

// The view trapezoid in span space: the view window's corners (one pixel beyond it) taken through the
// tilt and pitch, clipped to depth >= 1 and projected. Writes up to 8 points; returns their count (under
// 3: nothing of the view is in front).
int prism_viewTrapezoid(float* sx, float* sy);

// Polygon mode, viewport, projection and model-view matrices, fog switch.
void prism_setupProjection();

// Computes and sends u_rotMatrix (tilt, pitch and range scaling).
void prism_updateRotationMatrix();

// Gathers the sector and the neighbours it reaches through portals within 16 units of the camera: its
// sprites into the tsprite list, its walls that face the camera and show into scan entries and bunches.
// A sector outside the map does nothing. At SCAN_CAPACITY - 1 entries gathering stops, the cut sector's
// entries are dropped and "!!numscans" is logged once a frame.
void prism_collectSectorBunches(int32_t sector);

// The order of two bunches: -1 when they share no screen range, else wallInFront of the entries facing
// each other (0: a is nearer).
int prism_bunchOrder(int a, int b);

// The nearest of the bunches 0 .. bunchCount-1 (bunchCount > 0).
int prism_nearestBunch();

// Clears the GL depth buffer (once before the room-over-room passes of a frame).
void prism_clearDepthBuffer();
