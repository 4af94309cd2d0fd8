#pragma once
// Voxel sprites of the classic renderer: a voxel slot's model drawn as back-to-front screen-aligned
// slab rectangles, at a mip level chosen by distance (r_novoxmips forces the full model).

#include <cstdint>

// The "no limit" values of the plane arguments.
constexpr int32_t VOXEL_NO_FLOOR_LIMIT = 0x7FFFFFFF;
constexpr int32_t VOXEL_NO_CEILING_LIMIT = int32_t(0x80000000u);

// Draws the model of voxel slot `slot` with its pivot at (x, y, z), turned by `ang` (2048 units), sized
// by xscale / yscale (repeat units), shaded with palette `pal` at depth `depth` (the sprite's projected
// depth). topRows / bottomRows give every view column's first visible row and the row after its last;
// floorZ / ceilingZ limit it vertically (VOXEL_NO_FLOOR_LIMIT / VOXEL_NO_CEILING_LIMIT for none; render
// flag 0x10 also removes them). cstat 0x4 mirrors across x, 0x8 turns upside down. A slot outside
// 0..2047 or without any level at or below the chosen mip draws nothing.
void classicRenderVoxelSprite(int32_t x, int32_t y, int32_t z, int32_t ang, int32_t xscale, int32_t yscale,
                              int32_t slot, uint8_t pal, const int32_t* topRows, const int32_t* bottomRows,
                              int32_t cstat, uint8_t renderFlags, int32_t floorZ, int32_t ceilingZ,
                              int32_t depth);
