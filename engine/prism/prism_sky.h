#pragma once
// Prism's parallax skies. A floor or ceiling with stat bit 0 shows the sky instead of its texture; the
// wall drawing hands each such surface over a wall's screen range [x0, x1] here (unless the neighbour
// across the wall is sky on the same side too, so two sky sectors show no seam). Three ways, first
// that applies: a six-sided replacement skybox registered for the tile; the flat sky (r_flatsky on,
// r_yshearing off: one polygon that polygon submission cuts into tile panels); the tilted sky, which is
// cut into one polygon per tile panel here, with a band of the tile's last (floor) or first (ceiling)
// texel row where a tall sky does not reach.
//
// Everything changed for the polygon submission (skyClampHack, skyDepthWanted, skyPanelSplit,
// drawingSkybox, prismHorizY, drawPicnum) is back at its resting value when a sky is done.

#include "engine/prism/prism_skyrecord.h"

#include <cstdint>

// The sky of sector `sectnum`'s floor (isFloor) or ceiling over the wall range x0 .. x1, whose floor or
// ceiling line runs (x0, y0)-(x1, y1) on screen. drawPicnum holds the (animated) sky tile.
void prism_drawSky(int32_t sectnum, bool isFloor, float x0, float x1, float y0, float y1);
