#pragma once
// The scene driver's state: the projection values of the current view that every Prism drawer reads, and
// the scene's per-call gathering arrays. prism_drawrooms (prism_scene.h) fills it; it lives in a module of
// its own so that the drawers below the scene driver (polygon submission, skies, walls) read it without
// reaching up to the driver. The reset puts everything back to the values below.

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
