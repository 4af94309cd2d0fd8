/*
 * Empty weak bodies let the scene and wall drawing link, and run these calls to no effect, without
 * strong definitions.
 */
#include "engine/prism/prism_standins.h"

__attribute__((weak)) void prism_setUniformRotMatrix(const float*) {}
__attribute__((weak)) void prism_setUniformShadeInterpolate(float) {}
__attribute__((weak)) void prism_setUniformFogEnabled(uint8_t) {}
__attribute__((weak)) void prism_setUniformVisFactor(float) {}
__attribute__((weak)) void prism_applyFog(int32_t, int32_t, int32_t) {}
