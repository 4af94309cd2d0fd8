#pragma once
// The editor's overhead view drawn into the 8-bit frame: the grid, every wall with its vertex, every
// sprite with its angle and footprint, and the arrow of the editor's own position, flat (looking straight
// down) or in the tilted side view. Colours are 2D colour numbers (editorColorIndex) showing wall kinds,
// highlights, the items under the pointer and blocking; highlighted and pointed-at items pulse with the
// timer (P = |sin((ticks & 127) * 16)| >> 10, 0..16, every 128 ticks).
//
// Screen point of a map point (mx, my) seen from the view position (x, y, z): (view2dCenterX,
// view2dCenterY) plus draw2d_projectPoint(mx - x, my - y, zoom); in the side view a height mz adds
// draw2d_sideHeightToScreen(mz - z, zoom) rows (walls and vertices at their sector's floor height there,
// sprites at their own z).
//
// What the editor owns (its settings, highlights and the items under the pointer) is read through
// editorViewCalls; while that table is empty the grid extent is 131072, no height indicators are drawn
// and nothing is highlighted or under the pointer. Every drawing locks the frame around itself. Main
// thread only.

#include "engine/map/mapdata.h"

#include <cstdint>

// Per tile, the palette index draw2d_spriteColor chose (0: not worked out yet). Cleared on every map load.
extern uint8_t draw2d_tileColorCache[MAXTILES];
// Per wall, the screen point of its first point at floor height, written whenever the side view draws
// the wall (for the 2D loop's picking).
extern int32_t sideViewWallScreen[MAXWALLS][2];

// The grid at grid level `gridLevel` (0 or less: none; the step is 2048 >> level map units) around the
// view position, in 2D colour 25. In the side view it lies at the floor height of `sector` under the view
// position (height 0 for no valid sector).
void draw2d_grid(int32_t x, int32_t y, int32_t z, int16_t sector, int32_t zoom, int16_t gridLevel);
// Every wall and (at zoom 256 or more, or while something is highlighted) every sprite, then the position
// arrow for `angle`. Nothing while the 3D view's mode is set.
void draw2d_map(int32_t x, int32_t y, int32_t z, int16_t angle, int32_t zoom);
// Wall `wall` (mode bit 0: greyed out, another level of room over room).
void draw2d_wall(int32_t wall, int32_t x, int32_t y, int32_t z, int32_t zoom, int32_t mode);
// Sprite `sprite`: its circles, angle arrow and, for wall and floor sprites, its footprint.
void draw2d_sprite(int32_t sprite, int32_t x, int32_t y, int32_t z, int32_t zoom);
// A palette index standing for the sprite's tile (its commonest colour, brightened), through the sprite's
// palette; 2D colour 3 when the tile's pixels cannot be had.
uint8_t draw2d_spriteColor(int32_t sprite);
// Side-view order of two items (a wall, or sprite + 16384) by the depths draw2d_map worked out: negative
// when a lies deeper (drawn first), positive when b does, 0 for equal depths.
int draw2d_compareDepth(int16_t a, int16_t b);
