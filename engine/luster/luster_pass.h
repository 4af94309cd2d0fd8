#pragma once
// The state of the lit renderer's drawing passes that the plane drawing, the materials and the scene
// drawing share: bucketing, the light pass in progress, the matrices and the mirror stack. It sits below
// the modules that read it, so that reading it calls nothing above.
// Main thread only.

#include "engine/luster/luster_state.h"

#include <cstdint>

struct LusterMirror {
    LusterPlane* plane; // null in a shadow-map pass
    int16_t sector;
    int16_t wall;
};

enum : int32_t {
    LUSTER_MIRROR_STACK = 10,
    LUSTER_MAP_INDEX_COUNT = LUSTER_MAP_INDEX_BYTES / 4, // 65,535
};

extern uint8_t lusterCanBucket;       // planes may be appended to buckets
extern int64_t lusterIndexBufferUsed; // indices written into the mapping since it was last mapped
extern int32_t lusterCurLight;        // the light pass in progress
// The view passes' state the plane drawing and the materials read (set by the scene drawing): the
// current model-view matrix (column-major), the drawn object's model matrix and its inverse, the
// mirror depth and stack.
extern float lusterCurModelview[16];
extern float lusterModelMatrix[16];
extern float lusterInverseModelMatrix[16];
extern int32_t lusterDepth;
extern LusterMirror lusterMirrorStack[LUSTER_MIRROR_STACK];
