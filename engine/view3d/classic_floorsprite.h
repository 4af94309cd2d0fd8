#pragma once
// Floor sprites of the classic renderer: a sprite lying flat (cstat alignment 0x20) or tilted along its
// angle (alignment 0x30 with a non-zero slope in its two offset bytes). The path builds the rectangle in
// view space, clips it to the frustum, rasterises it into per-column rows (clipTop / clipBottom), limits
// those by the view window and the drawn walls, answers the pick and fills the pixels: a flat sprite as
// horizontal rows (every pixel of a screen row lies at one depth), a tilted one column by column with
// perspective corrected every 16 pixels.
//
// The row drawer classicFloorSpriteRow is also used by the polygon fill. It reads, besides its
// arguments, this plane state (set before the rows are drawn, one plane at a time):
//   drawStartV                the plane's height term;
//   planeStepU, planeBaseV    u at view column 0 and its change per column, at unit depth;
//   planeBaseU, planeStepV    the same for v;
//   drawPanU, drawPanV        u and v origins;
//   drawVisibility, drawShade, drawPal   the shading (drawPal indexes palookup; checked here);
//   drawOrientation           cstat: 0x2 translucent (blend table already chosen), 0x200 reversed;
//   planePixels               the tile's pixels, column by column;
//   floorTexPow2              1 when both tile sizes are powers of two: loopTexXBits / loopTexY index;
//                             0: floorTexWidth x floorTexHeight index;
//   loopBlendTable, loopBlendReverse     the blend table of translucent rows;
//   planeRowStart[y]          the first column of the run pending on row y;
//   viewOrigin, frameRowOffsets, viewHorizonRow, rowTableCentre, rowInverse   the frame and view.
// It writes loopArgA, loopArgB, loopArgC, loopShade and loopTexture.

#include "engine/view3d/classic_state.h"
#include "engine/view3d/loops.h"
#include "engine/map/mapdata.h"

#include <cstdint>

// 1 while the tile of the flat floor sprite (or polygon) being drawn has power-of-two sides; 1 outside
// such a draw.
extern int32_t floorTexPow2;

// The z of the sprite's plane above the map point (px, py): z itself unless the sprite is a sloped
// floor sprite (cstat & 0x30 == 0x30) with a non-zero slope (its two offset bytes, x offset low).
int32_t spritePlaneHeight(const sprite* spr, int32_t px, int32_t py);

// Draws the open rows (clipTop[x] .. clipBottom[x] - 1) of view columns x1..x2 inclusive as horizontal
// runs through classicFloorSpriteRow; nothing when x1 > x2. Always ends with timer_update.
void classicFloorSpriteScan(int x1, int x2);

// Draws view row y from column planeRowStart[y] to column x2 (both inclusive); nothing when x2 is left
// of planeRowStart[y] or the row lies outside the view.
void classicFloorSpriteRow(int x2, int y);

// The floor-sprite path of the sprite drawer: draws tsprite `spr` (alignment 0x20, or 0x30) whose
// projected depth is `depth`, with the x and y offsets the entry worked out (tile animation offset plus
// the sprite's own; 0 for a sloped sprite). Reads the sprite clip records of the drawn walls and
// answers the pick. Nothing is drawn for a sprite whose tile, sector or owner is out of range.
void classicDrawFloorSprite(const tsprite* spr, int32_t depth, int32_t xoffset, int32_t yoffset);
