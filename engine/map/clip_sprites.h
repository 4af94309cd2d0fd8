#pragma once
// Sprite clip shapes and the sprite geometry the collision and ray queries share.
//
// Sprite cstat bits used here: 0x4 x-flip, 0x8 y-flip, 0x30 alignment (0x00 face, 0x10 wall, 0x20 floor,
// 0x30 sloped floor), 0x40 one-sided, 0x80 vertically centred. A sloped sprite keeps its slope in its
// offsets (xoffset the low byte, yoffset the high byte); with slope 0 it is a flat floor sprite.
// Tile sizes and offsets come through the art call table (0 while it is empty).

#include "engine/map/mapdata.h"

#include <cstdint>

// Tile facts through artCalls: 0 while the entry is empty.
int clipTileWidth(int tile);
int clipTileHeight(int tile);
int clipTileXOffset(int tile);
int clipTileYOffset(int tile);

// Appends the clip lines (object value 49152 + sprite) of the sector's sprites whose cstat shares a bit
// with spriteMask, as clipmove collects them for a move from pos by `move` within the box clipMin ..
// clipMax around `cent`, reach `reach`. Face sprites give two sides of a square of half-size walldist +
// 4 * clipdist, wall sprites a thickened segment with a side blocker (ignored by the push-out step),
// floor and sloped sprites a thickened outline, and sloped sprites a line across them at the heights
// pos.z, pos.z + flordist and pos.z - ceildist.
void clipAddSectorSprites(const vec3_t& pos, int sectnum, int32_t walldist, int32_t ceildist,
                          int32_t flordist, uint32_t spriteMask, int32_t clipMinX, int32_t clipMinY,
                          int32_t clipMaxX, int32_t clipMaxY, int32_t centX, int32_t centY, int32_t moveX,
                          int32_t moveY, int32_t reach);

// The four corners c0..c3 of a floor or sloped sprite (slope h; 0 for a flat one) relative to (px, py).
// With slope 0 the sprite's own offsets move the picture too; a sloped sprite keeps its slope there.
struct SpriteCorners {
    int32_t x[4];
    int32_t y[4];
};
SpriteCorners spriteGetFloorPoints(const sprite& s, int32_t px, int32_t py, int16_t h);
// The height of the sprite's plane at (px, py); the sprite's z when its slope is 0.
int32_t spriteGetZOfSlope(const sprite& s, int32_t px, int32_t py);
// The slope of a sloped sprite (alignment 0x30), else 0.
int16_t spriteGetSlope(const sprite& s);
// The two end points of a wall sprite's picture line.
void spriteWallPoints(const sprite& s, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
// Bottom (z of the picture's lower edge) and height (4 * tile height * yrepeat) of a face or wall sprite.
int32_t spriteBottom(const sprite& s, int32_t* height);
// 1 when the quadrilateral of the four corners (relative to the tested point) contains the origin: an
// even-odd count of the edges that cross the positive x axis.
int clipQuadContainsOrigin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                           int32_t y4);
