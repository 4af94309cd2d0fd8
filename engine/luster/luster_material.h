#pragma once
// How one surface of the lit renderer is textured and coloured. A material is either an indexed "art
// map" (the tile's palette indices, looked up through a shade table and the base palette in the shader)
// or a true-colour replacement texture with optional normal, specular, glow and detail maps and a high
// palookup, plus a colour from shade, palette tints and visibility.
//
// luster_makeTileMaterial fills a material and returns the material bucket of its picture and palette;
// luster_applyMaterial turns a material and the current light pass into program bits, makes that
// program current, binds the textures to texture units handed out from 0 upward and sets the uniforms;
// luster_releaseMaterial undoes the state that depends on the bits.
//
// Invariants:
// - A bucket's material names only live textures: whenever the art-map, base-palette or shade-table
//   textures are deleted (map release, stale textures, shut-down), every bucket becomes dirty and takes
//   the next material made for its picture and palette.
// - Buckets live for the run; their index arrays are reused from frame to frame.
// Main thread only, with the GL context current.

#include "engine/core/hash.h"
#include "engine/luster/luster_state.h"

#include <cstdint>

struct light;

struct LusterBucket {
    int16_t picture;
    uint8_t palette;
    LusterMaterial material;
    int32_t dirty; // take the next material made for the pair
    uint32_t* indices;
    int32_t count;
    int32_t capacity;
    int64_t indexBufferOffset; // bytes; this frame's copy in the map index buffer
    LusterBucket* next;
};

struct LusterMaterialState {
    HashTable bucketTable = {}; // "%d_%d" picture, palette -> LusterBucket*
    LusterBucket* buckets = nullptr;
    uint32_t heldBits = 0; // of the HUD tile being drawn
};
extern LusterMaterialState lusterMaterialState;
#define lusterBuckets (lusterMaterialState.buckets)

// Fills `material` for the picture in the palette, shade and visibility; `method` is the texture cache's
// draw method (bit 0x4 makes the art map clamp). Returns the bucket of (picture, palette).
LusterBucket* luster_makeTileMaterial(LusterMaterial* material, int16_t picture, uint8_t palette,
                                      int8_t shade, uint8_t visibility, uint32_t method);
// Program bits of the material in the pass lusterCurLight with the plane's lights (null with count 0),
// its program made current and its textures and uniforms set. Returns the bits without header and
// footer. When the program of the bits failed to build, no program is current and
// luster_materialDrawable() is false.
int luster_applyMaterial(const LusterMaterial* material, const int16_t* lights, int lightcount);
// Undoes what luster_applyMaterial set for the bits.
void luster_releaseMaterial(int bits);
// False after a luster_applyMaterial whose program failed to build: its draws must draw nothing.
bool luster_materialDrawable();

// A HUD tile drawn with a material (the screen-sprite path of render mode 4).
void luster_beginHudTile(int16_t picture, uint8_t palette, int8_t shade, uint32_t method);
void luster_endHudTile();

// Every bucket takes the next material made for it (its textures were deleted).
void luster_dirtyAllBuckets();
// The tile's pixels as a row-ordered art map (width x height bytes); false when the tile has no pixels
// or a side of 0 (then no art map is made).
bool luster_artMapPixels(int tile, uint8_t* out, int32_t outBytes);
