#pragma once
// The GL textures of tiles: one CachedTexture record per tile drawn one way, found by tile number in
// 8192 buckets. A record holds the tile as palette indices in a tile sheet (one record for every
// palette and shade), as an RGBA texture of its ART pixels for one palette and shade, or as a DEF
// replacement image for one palette. texcache_getTexture is the one way the renderers, the model
// drawers and the sprite sorting get a texture: it makes and uploads a record on first use and uploads
// one again once it has been marked invalid (pixels, palette or settings changed).
//
// Invariants:
// - A tile's records hang in bucket tile & 0x1fff, newest first; a record is keyed by (tile, palette,
//   shade, flags & 0x307, and for replacements the tint effect and skybox face).
// - A record owns its GL texture and its fullbright companion, except a palette-255 copy (flag
//   TEXFLAG_SHAREDCOPY), which shares the texture of the record it was copied from: a reset deletes
//   that texture once, through its owner.
// - Invalid records keep their texture until they are uploaded again.
// Main thread only, GL context current for everything that uploads or deletes.

#include "engine/prism/prism_textypes.h"

#include <cstdint>

struct sprite;

enum : int {
    TEXCACHE_BUCKETS = 8192,
};

extern CachedTexture* texBuckets[TEXCACHE_BUCKETS];
// The skybox face being drawn: 0 none, 1..4 the sides, 5 and 6 the caps (set by the sky drawers).
extern int32_t drawingSkybox;

// The record to draw the tile with in the palette, shade and draw method: a replacement image when
// r_hightile is on and the tile has one, else the ART texture; null for palettes above 251 without a
// replacement and for a missing skybox face.
CachedTexture* texcache_getTexture(int32_t tile, int32_t palette, int32_t shade, uint32_t method);
// The ART record, created or uploaded again as needed; never null.
CachedTexture* texcache_getArtTexture(int32_t tile, int32_t palette, int32_t shade, uint32_t method);

// Marks invalid every record of the tile and palette whose clamp flag equals the method's clamp bit,
// with its fullbright companion.
void prism_invalidateTexture(int32_t tile, int32_t palette, uint32_t method);
// Marks invalid, with their companions, the records a kind selects: 0 every record, 1 ART records, 2
// records that are not indexed, 3 ART records that are not indexed (the model skins are left alone).
void prism_invalidateTextureRecords(int kind);
// Marks invalid, with their companions: kind 0 every record, 1 ART records, 2 records that are not
// indexed, 3 ART records that are not indexed; then deletes the model skin textures for the same kind.
void prism_invalidateTexturesByKind(int kind);
// After the tile loader read a tile's pixels again in the GL 3D view: its palette-0 unclamped records
// invalid, its indexed texture fetched at once, then its palette-0 clamped records invalid.
void prism_refreshTileTextures(int32_t tile);
// Applies the filter and anisotropy settings again to every texture that is not indexed (nothing in
// render mode 0).
void prism_refreshTextureFilters();
// Drops every texture: the first call only marks the module initialised; later calls delete every
// record with its textures and empty the buckets.
void prism_resetTextures();

// Sorting tests of the masked pass: whether the tsprite is drawn blended, and whether as a model or
// voxel.
int prism_spriteIsTranslucent(const sprite* tspr);
int prism_spriteDrawnAsModel(const sprite* tspr);
// The model layer's answers to the sorting test: whether the tile, through its palette variants, has a
// model with a frame while r_models is on, and whether a voxel slot holds a model (its extent, as the
// sprite drawing asks it). Empty: no tile or slot has a model.
struct PrismSortHooks {
    int (*tileHasModel)(int tile, int palette);
    int (*voxelModel)(int slot, float* xSize, float* zSize, float* zOffset, float* scale);
};
extern PrismSortHooks prismSortHooks;
// 1 when the tile's texture in the palette has alpha that is more than a cut-out (flags & 0x408 = 8),
// so a masked wall with it is drawn with the sprites.
int prism_maskedWallKeptForLater(int tile, int palette);
