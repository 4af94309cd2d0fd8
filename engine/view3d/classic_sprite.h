#pragma once
// Drawing one tsprite in the classic renderer: the entry (animation, alpha, voxel choice, palette,
// blend table, offsets) and the face and wall sprites; floor and voxel sprites have their own paths,
// which read the entry's results from `spriteDraw`.
//
// Per-column buffers (videomode.h) for the column drawers: clipTop/clipBottom the visible rows of each
// column, colTexU the texture column, colScale and colDepth the vertical scale and depth.

#include "engine/map/mapdata.h"

#include <cstdint>

// The scan entry that holds the wall sprite being drawn.
constexpr int SPRITE_WALL_SLOT = 8191;

// What the entry steps of classicDrawSprite worked out for the sprite being drawn.
struct ClassicSpriteDraw {
    tsprite* spr = nullptr; // the tsprite (its picnum and cstat after animation and alpha)
    int entry = -1;         // its index in tspriteDrawOrder / tspriteScreen
    int picnum = 0;         // tile drawn (or the voxel slot when voxelSlot >= 0)
    int cstat = 0;          // local cstat: alignment cleared for a voxel
    int voxelSlot = -1;     // voxel slot, -1 when drawn from the tile
    int tileWidth = 0, tileHeight = 0;
    int xOffset = 0, yOffset = 0; // tile animation offsets plus the sprite's (0 for a sloped sprite)
    int slope = 0;                // signed 16-bit slope of a sloped floor sprite, else 0
    int sector = -1;
    int32_t screenX = 0; // tspriteScreen x (1/256 pixel)
    int32_t depth = 0;   // tspriteScreen depth
};
extern ClassicSpriteDraw spriteDraw;

// Draws entry i of tspriteDrawOrder. May store the animated picnum and the alpha's cstat back into the
// tsprite. A null entry, a negative sector or owner, or a tile number out of range draws nothing.
void classicDrawSprite(int i);

// The face-sprite path with the entry values in spriteDraw (also the fallback of a voxel without data).
void classicDrawFaceSprite();

// 1 when the sprite's (x, y) lies on the inner side of wall `wall` (the side cross product >= 0), else
// 0; a wall number outside the map gives 0.
int classicSpriteWallSide(const tsprite* spr, int wall);

// Vertical texture mapping of a face or wall sprite: the drawing state for the column drawers and the
// sprite's top and bottom heights.
void classicSpriteVerticalSetup(const tsprite* spr, int sector, int tileHeight, int yOffset, int picnum,
                                int cstat, int32_t* zTop, int32_t* zBottom, int32_t imageShift);

// 1 when a pick is wanted from the sprite drawers now (aimRequest > 0, and the camera's level or a
// pick asked for this pass).
int classicSpritePickWanted();

// Face-sprite hiding test against scan entry j for a sprite at depth d: 1 when j's wall is in front of
// the sprite.
int classicFaceSpriteHidden(int j, const tsprite* spr, int32_t d);

// Wall-sprite test against scan entry j, for the sprite's ends A and B (world) and their depths ymin <=
// ymax: 1 when j's wall hides part of it, with the hidden columns from *rangeStart to *rangeEnd; else 0.
int classicWallSpriteClipRange(int j, const tsprite* spr, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                               int32_t ymin, int32_t ymax, int32_t* rangeStart, int32_t* rangeEnd);
