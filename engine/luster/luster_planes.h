#pragma once
// Drawing of the lit renderer's planes (floors, ceilings, wall parts, masks, sprites). With material
// buckets open (r_pr_buckets on and lusterCanBucket 1) a plane only appends its map-buffer vertex
// numbers to the bucket of its picture and palette, and luster_flushBuckets draws each bucket with one
// indexed call from the map vertex and index buffers; otherwise the plane is drawn at once, one pass per
// light that reaches it (pass 0 with the first light or none), up to r_pr_maxlightpasses passes.
//
// The bucket index buffer is the map index buffer (65,535 32-bit indices) written through its
// persistent mapping; a flush starts again at its start (re-mapped, invalidated) when it would not fit
// after what earlier flushes wrote, and a flush larger than the whole buffer is drawn in pieces.
// Main thread only, with the GL context current.

#include "engine/luster/luster.h"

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

// Draws or batches one plane.
void luster_renderPlane(LusterPlane* plane);
// Draws and empties every bucket and closes bucketing (lusterCanBucket 0).
void luster_flushBuckets();
