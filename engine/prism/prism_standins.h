#pragma once
// Entries of Prism's program module (the uniform setters) that the scene and wall drawing call. Each
// sends its value only while Prism's program is current and the value differs from the cached one. The
// definitions here are weak: they do nothing, and the program module's own replace them at link time.

#include <cstdint>

void prism_setUniformRotMatrix(const float values[16]);
void prism_setUniformShadeInterpolate(float value);
void prism_setUniformFogEnabled(uint8_t on);
void prism_setUniformVisFactor(float visibility);
// Fog of a surface from its shade, the sector's visibility byte and the fog palette.
void prism_applyFog(int32_t shade, int32_t vis, int32_t palette);
