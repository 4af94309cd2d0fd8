#pragma once
// Prism's screen tiles: prism_dorotatesprite draws a tile on the screen (the GL half of the engine's
// rotatesprite, engine/draw2d/rotatesprite.h) as one clipped screen polygon with an affine mapping,
// through prism_drawpoly under a flat projection of its own.
//
// Geometry: the tile's origin (its centre plus its animation offsets, or its top-left corner with 0x10;
// mirrored vertically with 0x4) lands on (sx, sy); the tile is turned by a and scaled by z horizontally
// and by z * 65536 / the y scale of rotatespriteScaleCoords vertically (z alone with 0x8 without 0x2),
// the same shape the 8-bit path draws. The quadrilateral is clipped to the inclusive clip rectangle
// (cx1..cx2 + 1, cy1..cy2 + 1 in pixels) and its corners are rounded to whole pixels. The mapping is
// affine and each pixel shows the tile point at its centre, the texel the 8-bit path draws there.
//
// State it leaves, drawn or not (once past the tile and zoom checks): the viewport over the whole
// screen, the depth test off, the projection matrix mode current, the alpha test and blending off,
// u_clamp (0, 0), drawVisibility and drawVisibilityShader 0; every drawing global it borrowed is put
// back. Nothing at all happens for a tile outside 0..30719, a tile without size, or a zoom at or below
// 16 (before or after the 320x200 scaling): the 8-bit path's limits.
// A tile with a HUD model placement is offered to the model layer first (prismHudModelHook); when it takes
// the call, the screen path does not run. Main thread only, with the GL context current.

#include <cstdint>

// The model layer's HUD models. draw: non-zero when the tile's HUD placement takes the call (the model
// drawn, or nothing drawn for a hidden placement or a palette variant without a model). Empty: every tile
// takes the screen path.
struct PrismHudModelHook {
    int (*draw)(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t uniqid);
};
extern PrismHudModelHook prismHudModelHook;

void prism_dorotatesprite(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                          uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t cx1,
                          int32_t cy1, int32_t cx2, int32_t cy2, int32_t uniqid);

// The screen polygon of a screen tile: the corners (16.16 pixels) clipped to the rectangle. Writes up to
// 8 points (x, y pairs, 16.16) and returns their count; under 3 means nothing shows. For tests.
int prism_clipScreenQuad(const int64_t cornerX[4], const int64_t cornerY[4], int32_t cx1, int32_t cy1,
                         int32_t cx2, int32_t cy2, int64_t* outX, int64_t* outY);
