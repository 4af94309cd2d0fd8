#pragma once
// The editor's textured overhead view: every chosen sector's floor filled with its texture, seen from
// straight above at the editor's zoom and rotation, and the flat floor sprites of those sectors laid over
// the floors, the lowest first. Each floor and sprite becomes a screen polygon in 1/4096 pixel that the
// polygon fill clips to the view window and fills (in the OpenGL modes the GL renderer fills it).
//
// Projection, with (px, py) the map point at the screen centre, zoom (screen pixels = map units * zoom /
// 16384) and angle a (1536 draws the map unrotated): vx = sin(2048 - a) * zoom, vy = sin(1536 - a) *
// zoom (sineTable), and a map point lands at X = ((dx * vx - dy * vy) >> 16) + xdim * 2048, Y = ((dy * vx
// + dx * vy) >> 16) + ydim * 2048 in 1/4096 pixel, dx and dy its offset from (px, py).
//
// Main thread only.

#include <cstdint>

// The sectors to draw: one bit per sector (bit s & 7 of byte s >> 3), filled by the caller.
extern uint8_t shownSectors[4096 / 8];

// Draws the textured overhead view (see above). Uses the point lists, the fill state, the owner fields of
// the tsprite list (the floor sprites collected, at most 4096), sectorSeen (the sectors whose floor
// polygon reaches the view window) and sets viewDrawnThisFrame. The aspect is 1.0 during the draw and
// restored afterwards (with r_usenewaspect 0 to the old 320 x 200 aspect of the screen). A sector or
// sprite that cannot be drawn is skipped silently, except that one whose polygon has more points than
// the point lists hold is skipped with one log line.
void drawTextured2dMap(int32_t px, int32_t py, int32_t zoom, int16_t angle);
