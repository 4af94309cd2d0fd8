#pragma once
// Prism's masked walls and mirrors. A masked wall (a two-sided wall with cstat & 0x30 = 0x10) is only
// queued while the bunches are drawn; drawmasked draws it after all opaque geometry, far to near among
// the sprites, as one polygon cut to the opening between its two sectors, with alpha testing or
// blending, depth-tested against what is already drawn. A mirror uses the same drawing to mark the
// mirror wall's pixels in the stencil buffer before the reflected view is drawn; the stencil test stays
// on through the reflected view (its walls and its masked pass) and is switched off when the next view
// starts without a mirror, or when the frame is presented.

#include "engine/prism/prism_poly.h"

#include <cstdint>

// Where the masked pass hands its polygons (sprites and masked walls): prism_drawpoly, or a test's
// recorder. Back to prism_drawpoly at every reset.
extern void (*prismMaskedDraw)(const PrismPoint* points, int n, int method);

// Draws the masked wall of queue entry i (maskedWallList[i], a scan entry): nothing for an entry outside
// the queue.
void prism_drawMaskWallByIndex(int32_t i);

// Draws the masked picture of wall w: its overpicnum (tile 0 for a number of 30720 or more), seen from
// the sector on the wall's own side, in the part of the neighbour's opening that lies below both
// ceilings and above both floors. Draw method 0x21 (alpha tested), or with cstat 0x80 translucent 0x22,
// 0x23 with cstat 0x200 as well, blended by the wall's blend definition. Nothing is drawn unless w and its
// nextwall are walls of the map and both sectors are in the map, nor for a wall wholly nearer than depth 1
// or seen edge-on.
void prism_drawmaskwallinternal(int32_t wallIndex);

// Sets up the projection of camera (x, y, z, angle Q16, horizon Q16) and marks the pixels of mirror
// wall w with 1 in the stencil buffer (cleared first); afterwards only pixels marked 1 are drawn, until
// prism_finishMirror.
void prism_prepareMirror(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16,
                         int32_t wallIndex);

// Switches the stencil test of a mirror off again, when one is on; otherwise nothing.
void prism_finishMirror();

// Whether a mirror's stencil test is on.
bool prism_mirrorStencilOn();

// prism_drawrooms for the renderer's call table: a view that is not a mirror's reflection first switches
// the stencil test of an earlier mirror off.
void prism_drawView();
// prism_resetState for the renderer's call table (after a frame is presented), with the stencil test of
// a mirror switched off first.
void prism_resetFrameState();
