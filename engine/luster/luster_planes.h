#pragma once
// Drawing of the lit renderer's planes (floors, ceilings, wall parts, masks, sprites). With material
// buckets open (r_pr_buckets on and lusterCanBucket 1) a plane only appends its map-buffer vertex
// numbers to the bucket of its picture and palette, and luster_flushBuckets draws each bucket with one
// indexed call from the map vertex and index buffers; otherwise the plane is drawn at once, one pass per
// light that reaches it (pass 0 with the first light or none), up to lusterMaxLightPasses passes.
//
// The bucket index buffer is the map index buffer (65,535 32-bit indices) written through its
// persistent mapping; a flush starts again at its start (re-mapped, invalidated) when it would not fit
// after what earlier flushes wrote, and a flush larger than the whole buffer is drawn in pieces.
// Main thread only, with the GL context current.

#include "engine/luster/luster_pass.h"

#include <cstdint>

// Whether the pass draws the main view or a mirror (lit, marking its lights in view), not a shadow map,
// whose stack entry has no plane.
bool luster_viewPass();
// Draws or batches one plane.
void luster_renderPlane(LusterPlane* plane);
// Draws and empties every bucket and closes bucketing (lusterCanBucket 0).
void luster_flushBuckets();
