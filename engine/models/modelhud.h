#pragma once
// HUD models: a screen tile whose tile has a HUD model placement is drawn as the tile's model in front of
// the view (render mode 3). The model stands in a tsprite made for the call at the HUD slot of the draw
// order (index r_maxspritesonscreen), so that the model-to-eye matrix keeps its angle in Q16; its owner
// is uniqid + 16384, whose extension record (capped at the last one) carries the alpha.
// Main thread only, with the GL context current.

#include <cstdint>

// Prism's HUD hook: 0 when the tile takes the screen path (r_models off, or the tile's own entry has no
// placement for this flip); else 1, the model drawn, or nothing drawn when the palette variant has no
// model or frame, no placement for this flip, or a hidden one.
int model_drawHudModel(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                       uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t uniqid);
