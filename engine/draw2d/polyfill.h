#pragma once
// Textured polygon fill: a polygon of one or more closed loops of points in 1/4096 pixel, cut to the
// view window and filled with a tile whose texel coordinates change linearly across the screen. The
// textured overhead map is its client. In the 8-bit modes the polygon is scan-converted into horizontal
// spans drawn with the span loops; in the OpenGL modes the polygon goes to the GL renderer.
//
// Point lists (the classic renderer's scan arrays, used here as scratch, POLY_CAPACITY entries each):
//   list A (input and result): x scanViewX1, y scanViewY1, next scanX1;
//   list B (the clipper's work list): scanViewX2, scanViewY2, scanX2.
// A polygon of n points occupies entries 0..n-1; next[i] is the point after point i on its loop; the
// loops are consecutive runs of entries, each run's last point linking back to its first. Pixel column c
// covers x = c * 4096 .. c * 4096 + 4095, likewise rows. Outer loops run clockwise on the screen (y down)
// and holes counter-clockwise: an edge running down the screen gives right ends of spans, one running up
// left ends.
//
// Sampling: a pixel (c, r) is filled when its sample point (c * 4096 + 4095, r * 4096 + 4095), the last
// sub-pixel of the pixel, lies inside the polygon, an edge through it counting as inside for a left
// (upward) edge and outside for a right (downward) one, and a horizontal boundary through it as inside
// for an upper and outside for a lower boundary. So two polygons sharing an edge neither overlap nor
// leave a gap. The texture is sampled at the same point.
//
// Fill state (set by the caller before each fillpolygon; shared names of the span loops):
//   fillPolygonMode     0 opaque span (power-of-two tile), 1 masked span, 2 translucent span (drawn as
//                       masked while there is no blend table);
//   viewPosX, viewPosY  u and v origins of the mapping below;
//   planeStepU/V        u and v origin change per screen row (written back aspect-corrected);
//   loopArgA, loopArgB  u and v change per screen column (low 32 bits);
//   loopTexture, loopTexXBits, loopTexY, loopSpanShadeBase, drawShade   the opaque span's texture and
//                       shade (row loopSpanShadeBase + drawShade * 256);
//   planePixels, loopArgC (256-byte shade row)   the masked and translucent spans' tile and shade;
//   floorTexPow2, floorTexWidth, floorTexHeight  power-of-two or general tile addressing;
//   loopBlendTable, loopBlendReverse             the translucent span's blend table and operand order;
//   drawPicnum, drawPal, drawOrientation         read by the GL renderers.
// Mapping: for pixel (x, y), o = x + 1 - (xdim >> 1), p = y + 1 - (ydim >> 1), RU = (planeStepU *
// viewAspectRecip) >> 16, RV likewise: u = viewPosX + p * RU + o * A, v = o * B - (viewPosY + p * RV),
// 32-bit wrapping, read as 0.32 fractions of the tile's width and height.
//
// Scratch: the crossings of each row go to spriteClipRows (fillRowCapacity entries per row, half for left
// ends and half for right ends; further crossings of a row are dropped), their counts to rowSpare64.
//
// Main thread only; nothing here allocates.

#include <cstdint>

constexpr int POLY_CAPACITY = 8192; // points of a polygon (the scan arrays' length)

extern uint8_t fillPolygonMode;

// The clip mask byte of one point against the view window: beyond bits b (8 left of, 4 right of, 2 above,
// 1 below the window), the byte (b * 17) ^ 0xF0. OR the bytes of a polygon's points: a high nibble other
// than 0xF0 means every point lies beyond one same side (nothing to draw); a low nibble of 0 means no
// clipping is needed.
uint8_t polygonPointMask(int32_t x, int32_t y);

// Cuts the polygon in list A (n points) to the view window in place and returns its point count, 0 when
// fewer than 3 points remain. Bits 8 or 2 of mask ask for the left and top passes, 4 or 1 for the right
// and bottom passes; with none of them n comes back unchanged. List B and scanNext are overwritten. A
// polygon that would need more than POLY_CAPACITY points (before or after a pass) is dropped with one
// log line and 0 is returned.
int32_t clipPolygonToWindow(int32_t n, int32_t mask);

// Fills the polygon in list A (n points) with the fill state; next entries outside 0..n-1 are read as 0.
// Uses up the point lists. In render mode 3 or 4 with the 3D view's mode set the polygon goes to the GL
// renderer's fill instead. A polygon of more than POLY_CAPACITY points is dropped with one log line.
// Spans reaching outside the screen's columns are not drawn; rows outside the screen are skipped. Ends
// with timer_update.
void fillpolygon(int32_t n);
