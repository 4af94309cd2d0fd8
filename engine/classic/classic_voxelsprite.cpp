/*
 * Accepts a voxel sprite's fifteen arguments and returns without touching any state.
 */
#include "engine/classic/classic_voxelsprite.h"

void classicRenderVoxelSprite(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t,
                              const int32_t*, const int32_t*, int32_t, uint8_t, int32_t, int32_t, int32_t) {}
