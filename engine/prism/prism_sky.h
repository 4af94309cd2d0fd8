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

#include <cstdint>

struct PrismSkyState {
    int32_t skySector = -1; // the sector whose sky is being drawn, -1 between skies
    // The drawn floor's or ceiling's panning, for the flat sky's panels cut in the polygon submission.
    int32_t xPanning = 0, yPanning = 0;
};
extern PrismSkyState prismSkyState;

// The sky of sector `sectnum`'s floor (isFloor) or ceiling over the wall range x0 .. x1, whose floor or
// ceiling line runs (x0, y0)-(x1, y1) on screen. drawPicnum holds the (animated) sky tile.
void prism_drawSky(int32_t sectnum, bool isFloor, float x0, float x1, float y0, float y1);

struct ParallaxSky;
// The sky record of tile `tile` (its own, else the default one, else one panel at the view's horizon).
const ParallaxSky& prism_skyRecord(int tile);
// The record's log2 panel count, kept to 0..4 (the record has 16 panel offsets).
int prism_skyPanelBits(const ParallaxSky& sky);

// 1 when the sky record's tile offsets of panels 0 .. 2^panelBits - 1 are not all equal (such a sky is
// drawn with clamped texture edges under r_parallaxskyclamping), else 0.
int prism_skyPanelsDiffer(int tile);
