#pragma once
// Fog of both GL renderers: before each surface is drawn the renderer passes its shade, its sector's
// visibility byte and its palette number, and the GL fog state (colour, density, start and end) is set
// from them by the formula r_usenewshading picks (0..4). Parallaxed skies use the factored variant,
// which gives a fixed amount of fog instead of a distance-based one.
//
// Prism's fragment stage multiplies a linear factor (GL's fog end and scale) by an exponential-squared
// one (GL's fog density), so each mode keeps the part it does not use neutral: modes 0 and 1 set the
// density and a linear range (0 .. 1e30) no depth reaches; modes 2 to 4 set start and end and density 0.
// Nothing is set while r_nofog is 1. Main thread only, GL context current.

#include <cstdint>

// Per palette number: the fog colour (r, g, b from paletteFogColors / 255, a = 0).
extern float fogColorTable[256][4];
// The colour last given to GL.
extern float currentFogColor[4];
// The last computation: density (modes 0 and 1) or start (modes 2 to 4), and end.
extern float fogParams[2];
// viewVisibilityFactor x 0.0000768, set by the scene drivers at the start of a frame.
extern float prismVisibility;

// Fills fogColorTable from the palettes' fog colours (the GL texture reset calls it).
void prism_fillFogColorTable();
// Modes 0 to 3: currentFogColor from the table and fogParams, without GL calls.
void prism_computeFogParams(int32_t shade, int32_t vis, int32_t palette);
// Sets GL fog for a surface.
void prism_applyFog(int32_t shade, int32_t vis, int32_t palette);
// Sets GL fog for a parallaxed sky surface.
void prism_applyFogFactored(int32_t shade, int32_t vis, int32_t palette);
