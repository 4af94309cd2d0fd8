#pragma once
// Shadow maps of the lit renderer: each frame, the depth of the scene as seen from the shadow-casting
// spot lights that were in view in the frame before, drawn into the shadow-map frame buffers that
// start-up made (records 1 and up of lusterState.fbos).
// Main thread only, with the GL context current.

#include <cstdint>

// Walks the light table in slot order and draws one shadow map for each active spot light that casts
// a shadow and has its in-view flag (which it clears), until r_pr_shadowcount maps are drawn, or as
// many as start-up made frame buffers for (a restart that failed after the cvar grew leaves fewer).
// The n-th map drawn goes into frame buffer n and becomes the light's rtindex. Each map is drawn by
// `traverse` (the room traversal) from the light's sector at depth 1, with the light as the camera,
// its projection and transform, polygon offset 5 / 30 and the override bits 0x122; the camera and
// the view angle are restored afterwards. Nothing is drawn unless r_pr_shadows is on, a light is
// active and r_pr_shadowcount is above 0. Returns the number of maps drawn.
int luster_drawShadowMaps(void (*traverse)(int16_t sector));
