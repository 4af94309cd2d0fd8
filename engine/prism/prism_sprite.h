#pragma once
// Prism's sprites: prism_drawsprite draws one entry of the masked pass's sorted tsprite list in render
// mode 3, far to near. A sprite becomes a model or a voxel (through prismModelHooks, filled by the model
// layer), or one screen polygon handed to prism_drawpoly (through prismMaskedDraw): a face sprite (a
// rectangle facing the camera), a wall sprite (a vertical rectangle along the sprite's angle) or a floor
// sprite (a horizontal or sloped rectangle). A wall sprite lying flat on a map wall takes that wall's
// direction and sits just in front of it (the wall is found through the wall-sprite cache).
//
// tileSize of the sprite's tile holds the replacement size while the sprite is drawn and is back to its
// own value on every return.

#include "engine/map/mapdata.h"

#include <cstdint>

// The model layer's drawing of sprites. Until it fills them every entry is empty: no tile has a model,
// no voxel slot has a GL model, and a voxel-slot tsprite (render flag 0x10) draws nothing.
struct PrismModelHooks {
    // Whether the tile, through its palette variants for the palette, has a model with a frame (with
    // r_models on). Empty: 0.
    int (*tileHasModel)(int tile, int palette);
    // prism_md3draw: the tsprite drawn as its tile's model; non-zero when drawn. Empty: 0.
    int (*md3draw)(tsprite* spr);
    // The GL voxel model of a voxel slot (0..2047): non-zero when the slot has one, with its x extent,
    // z extent, z offset and scale. Empty: 0.
    int (*voxelModel)(int slot, float* xSize, float* zSize, float* zOffset, float* scale);
    // prism_voxdraw: the tsprite drawn as the voxel model of the slot; non-zero when drawn. Empty: 0.
    int (*voxdraw)(int slot, tsprite* spr);
};
extern PrismModelHooks prismModelHooks;

// Draws entry `index` of tspriteDrawOrder (see the header comment). Nothing for an empty entry, a
// negative owner, a picture outside 0..30719 (before or after animation), a sprite outside the map's
// sectors, an empty tile, or a sprite wholly nearer than depth 1 or clipped away.
void prism_drawsprite(int index);

// Whether a one-sided floor sprite (cstat 0x40) turns its back on the camera: the camera below the
// sprite's plane (under the camera) without y-flip, level with it or above it with y-flip. 0 for other
// sprites.
bool prism_floorSpriteFacesAway(const tsprite* spr);

// The depth bias of a wall or floor sprite: r_spritedepth + r_spritedepthmul / ((index + 1) * dist), where
// dist approximates the distance from the camera to (dx, dy, dz / 16) (at least 1).
float prism_spriteDepthBias(int index, int32_t dx, int32_t dy, int32_t dz);
