#pragma once
// Model skins: the GL texture a surface of an MD3 model is drawn with, for a skin number and a palette.
//
// The texture names live in the model's skin maps, 32 per map: one per tint-effect combination of the
// requested palette (effect bits 0..2 in bits 0..2 of the slot, blend bits 6..7 in bits 3..4). A texture is
// made on first use, from the texture cache file when it holds the image, else by decoding the image file
// and uploading it (stored in the cache when compression applies). A file that cannot be opened or decoded
// has its name emptied in the skin map, so later draws do not try it again.
//
// The special maps (palettes 252..255: normal, specular, glow, detail) are taken only from an exact skin
// map, and models naming the same file (ignoring case) share one GL texture; model_deleteSkinTextures
// therefore deletes each name once and zeroes it wherever it stands.
// Main thread only; the GL context must be current.

#include "engine/models/modeltypes.h"

#include <cstdint>

struct md3model;

// The skin-map slot and effect byte a palette's tint asks for (0 and 0 while a model is drawn without
// the palette's tint).
struct SkinEffect {
    int slot;       // 0..31
    uint8_t effect; // the tint's effect & 0xC7
};
SkinEffect model_skinEffect(int32_t palette);

// The skin map serving the request: an exact map (palette, skin number, surface), else for palettes
// 0..251 the first map of the highest fallback rank not below `lowestRank` (5: palette 0 with the skin
// number and surface; 4: the palette, skin 0, the surface; 3: palette 0, skin 0, the surface; 2: palette 0,
// the skin number, any surface; 1: the palette, skin 0, any surface; 0: palette 0, skin 0, any surface).
// Null when none qualifies, for a palette above 255 and for special palettes without an exact map.
SkinMap* model_findSkinMap(md3model* model, int32_t skinNumber, int32_t palette, int32_t surface,
                           int lowestRank = 0);

// The GL texture of the surface for the skin number and palette, made on first use; 0 for none (no skin
// map, the file missing or undecodable, a palette above 255). The first skin made of a model whose image
// does not fill its texture scales every texture coordinate of the model once (texCoordFix); the model's
// texture-coordinate buffers, when already made, are filled again.
uint32_t model_loadSkinTexture(md3model* model, int32_t skinNumber, int32_t palette, int32_t surface);

// Deletes the textures of the voxel models in the list and the voxel slots (per palette, and the slot
// texture); and, unless voxelOnly, every
// texture of every MD3 model's skin maps, each name once and zeroed wherever it stands.
void model_deleteSkinTextures(int voxelOnly);

// Uploads the model's texture coordinates into its per-surface buffers, making them first when the model
// has none. Needs the GL context.
void model_fillTexCoordBuffers(md3model* model);
