#pragma once
// Wall clipping and column bounds of the classic renderer: a view-space wall cut to the 90-degree
// frustum (its first and last screen column and the depth at each), and the screen rows where a
// sector's ceiling or floor meets a scan entry's wall in every column it covers.
//
// View space: x to the right, y forward, map units; inside the frustum when -y <= x <= y.
// Edge rows: one int16 per view column, 0 for a row at or above the view's top, viewHeight at or below
// its bottom; only columns scanX1..scanX2 of the entry are written.
// Clip flags: bit 0 the edge is above the top at the first column, bit 1 at the last; bit 2 below the
// bottom at the first column, bit 3 at the last.

#include <cstdint>

// 1 when part of the wall from (ax, ay) to (bx, by) is visible, with the outputs written; else 0 and
// nothing written.
int classicClipWallToView(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t* outX1, int32_t* outDepth1,
                          int32_t* outX2, int32_t* outDepth2);

// Rows of the flat height z (plane height minus viewPosZ) along scan entry w; returns the clip flags.
int classicWallEdgeFlat(int16_t* out, int w, int32_t z);

// Rows of the ceiling (isFloor 0) or floor of `sector` along scan entry w, sloped or flat.
int classicWallEdge(int16_t* out, int w, int sector, int isFloor);

// About 2^30 / n for n > 0, through the reciprocal table and the float form of n.
int32_t classicInverse(int32_t n);
