#pragma once
// What Prism's fog reads of the palette and view set-up: the view's scaled visibility and the fog shade
// count. The view set-up and the palette module write them; until those do, these definitions stand in
// for them (and tests set them directly). The palettes' fog colours are the palette module's
// paletteFogColors (palette.h). The shade and palette of the polygon being drawn are the drawing state's
// drawShade and drawPal (classic_state.h).

#include <cstdint>

// The view's visibility scaled for the renderers, set by the view set-up.
extern int32_t viewVisibilityFactor;
// Shades before the fog colour takes over, as a float (the shade divisor of fog mode 4); 0 means "the
// palette's shadeCount".
extern float fogShadeCount;
