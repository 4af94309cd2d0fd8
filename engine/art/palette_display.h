#pragma once
// The palette on screen: the base palette made current, the brightness curve applied to it, the fade
// toward a colour, and the upload of the result to the display. The output palette is uploaded only
// when its 64-bit hash differs from what was last uploaded.

#include <cstdint>

// The current base palette's colours as {r, g, b, 0}, without brightness.
extern uint8_t currentPaletteRgba[256 * 4];
// The colours after brightness and fade, {r, g, b, 0}: the palette the display shows.
extern uint8_t outputPaletteRgba[256 * 4];

// Makes a base palette current (one without a base palette, or outside 0..255, means 0) at a brightness
// (taken as an unsigned byte, at most 15), applies the display's gamma ramp, fills both palettes above
// and uploads the output palette when it changed. In GL render modes a change of palette, a forced
// refresh or (while the display applies no gamma itself) a change of colours marks the GL textures for
// upload again (glCalls, modelCalls, and lusterCalls in render mode 4). Clears the fade. `flags` has no
// meaning here; the callers pass 0.
void palette_setCurrent(int brightness, int palette, int flags);
// Blends the output palette `intensity` / 256 of the way toward (r, g, b) (components and intensity
// taken as bytes) from the current palette at the current brightness, remembers the fade and uploads
// the result when it changed.
void palette_fadeToColor(int r, int g, int b, int intensity);
// Forgets the output palette the last fade uploaded, so that the next fade uploads even an unchanged
// palette (the 2D screen's mode switch, whose new window has no palette yet).
void palette_forgetFade();
// palette_fadeToColor with the fade colour and intensity remembered (after a display-mode change).
void palette_reapplyFade();
// The fade's intensity, 0 when there is none.
int palette_fadeIntensity();
// The colour the fade blends toward, as r, g, b bytes.
void palette_fadeColour(uint8_t rgb[3]);
// red | green << 8 | blue << 16 of a colour index (taken as a byte) of the current palette through the
// current brightness (no brightness while the display applies gamma itself).
uint32_t palette_getColor(int index);
// The base palette and brightness made current last.
int palette_currentBasePalette();
int palette_currentBrightness();
// Makes the next palette_setCurrent treat the palette as changed (the render-mode switch sets it).
void palette_forceRefresh();

// currentPaletteRgba once palette_setCurrent has filled it, else null.
const uint8_t* palette_currentRgba();
// The shade-0 entry of a palette's shade table for a colour: palette 0's table stands in for a palette
// without one, and the colour itself is the answer without any table or for a colour or palette out of
// range.
int palette_palookupEntry(int palette, int colour);
