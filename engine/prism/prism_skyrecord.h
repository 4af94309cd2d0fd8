#pragma once
// The sky records Prism draws by and the sky drawing's state: what both the sky drawing (prism_sky.h) and
// the polygon submission (which cuts a flat sky into its tile panels) read, in a module below both.

#include <cstdint>

struct PrismSkyState {
    int32_t skySector = -1; // the sector whose sky is being drawn, -1 between skies
    // The drawn floor's or ceiling's panning, for the flat sky's panels cut in the polygon submission.
    int32_t xPanning = 0, yPanning = 0;
};
extern PrismSkyState prismSkyState;

struct ParallaxSky;
// The sky record of tile `tile` (its own, else the default one, else one panel at the view's horizon).
const ParallaxSky& prism_skyRecord(int tile);
// The record's log2 panel count, kept to 0..4 (the record has 16 panel offsets).
int prism_skyPanelBits(const ParallaxSky& sky);

// 1 when the sky record's tile offsets of panels 0 .. 2^panelBits - 1 are not all equal (such a sky is
// drawn with clamped texture edges under r_parallaxskyclamping), else 0.
int prism_skyPanelsDiffer(int tile);
