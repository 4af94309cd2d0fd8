#pragma once
// View set-up of the lit renderer: the frame's fixed GL state and viewport, the perspective projection
// and the frustum planes a projection and modelview give.
//
// A frustum is 5 unnormalised planes {a, b, c, d} in the order left, right, top, bottom, far (no near
// plane). A point is outside a plane when a x + b y + c z + d < 0.

#include "engine/luster/luster_state.h"

// The projection last loaded (column-major), kept for the frustum and the passes that read it.
extern float lusterProjection[16];
// The face culled this frame (GL_BACK; mirrors swap it).
extern uint32_t lusterCullFace;

// Loads the perspective projection of the fov (2048 units per turn, 512 for the normal view).
void luster_setProjection(int fov);
// Clears the frame and sets the viewport and the fixed GL state of a frame.
void luster_beginFrame();
// The five frustum planes of projection x modelview (both column-major).
void luster_computeFrustum(const float modelview[16], const float projection[16], float out[5][4]);
// 0 when every vertex of the plane is outside one frustum plane, else 1.
int luster_planeVisible(const LusterPlane* plane, const float frustum[5][4]);
