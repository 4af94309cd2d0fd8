#pragma once
// Masked and translucent walls of the classic renderer: the see-through over-pictures of walls and the
// columns of face and wall sprites, drawn after the solid world as texture columns in which palette
// index 255 is transparent.
//
// The caller prepares the surface (drawPicnum, drawShade, drawPal, drawPanU, drawColumnShift,
// drawStepV, drawStartV, drawVisibility: classic_state.h), the per-column buffers of the view (the
// per-resolution buffers of videomode.h, indexed by view column):
//   clipTop[x], clipBottom[x]  first row and the row after the last of the surface (int16),
//   colTexU[x], colScale[x]    texture column before panning and projected scale (int32),
//   colDepth[x]                sprites only: the column's vertical texture step (float),
// and, for sprites, drawSpriteColumns = 1. Every column is further limited to the view window's bounds
// (viewClipTop / viewClipBottom); columns at or beyond viewWidth are never drawn.

#include "engine/view3d/classic_state.h"
#include "engine/video/videomode.h"

#include <cstdint>

// 1 while sprite columns are drawn: their step comes from colDepth and their start position from the
// full 64-bit drawStartV, clamped to 0 .. 0xFFFFFFFF. 0 for walls.
extern int32_t drawSpriteColumns;

// Draws view columns x1..x2 opaque where the texel is not 255. noRepeat: the texture stops at its last
// row instead of repeating downward.
void classicMaskedWallScan(int x1, int x2, int noRepeat);
// Draws view columns x1..x2 translucently through the current blend table (loopBlendTable, operand
// order loopBlendReverse); translucent columns always repeat, whatever noRepeat says.
void classicTransWallScan(int x1, int x2, int noRepeat);
// One translucent column.
void classicTransWallColumn(int x);
