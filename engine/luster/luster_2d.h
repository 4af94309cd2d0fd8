#pragma once
// The engine's 2D text and filled polygons in render mode 4. Prism draws them; the lit renderer keeps 2D
// texturing off between its own draws, and Prism's 2D routines need it on, so each call switches it on
// around Prism's routine and off again, through the GL state cache.

#include <cstdint>

// prism_printtext256 with the same arguments, 2D texturing on around it; its result.
int luster_printText(int32_t xpos, int32_t ypos, int16_t col, int16_t backcol, const char* text,
                     uint8_t fontsize);
// prism_fillpolygon of `npoints` points, 2D texturing on around it.
void luster_fillPolygon(int32_t npoints);
