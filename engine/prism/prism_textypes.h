#pragma once
// The record of a tile's GL texture (CachedTexture) with its flags and the draw-method bits the texture
// lookups read. Plain records only: the cache of them and the lookups are in prism_texcache.h, the
// uploads that fill them in prism_upload.h, the cache files in texcache.h. Kept apart so the uploads and
// the cache files can fill a record without depending on the cache that calls them.
//
// Invariants:
// - A record owns its GL texture and its fullbright companion, except a palette-255 copy (flag
//   TEXFLAG_SHAREDCOPY), which shares the texture of the record it was copied from.
// - Invalid records keep their texture until they are uploaded again.

#include <cstdint>

struct HightileReplacement;

enum : uint16_t {
    TEXFLAG_CLAMPED = 0x0001,       // made for clamped drawing (draw-method bit 0x4)
    TEXFLAG_HIGHTILE = 0x0002,      // made from a replacement image
    TEXFLAG_SKYBOX = 0x0004,        // a skybox face
    TEXFLAG_HASALPHA = 0x0008,      // has transparent texels
    TEXFLAG_HASFULLBRIGHT = 0x0010, // has a fullbright companion texture
    TEXFLAG_NPOTWALL = 0x0020,      // a wall texture grown to a power-of-two height
    TEXFLAG_TRILINEAR = 0x0040,     // always GL_LINEAR_MIPMAP_LINEAR
    TEXFLAG_INVALID = 0x0080,       // uploaded again at the next lookup
    TEXFLAG_OPAQUE = 0x0100,        // made for drawing without transparency
    TEXFLAG_INDEXED = 0x0200,       // palette indices in a tile sheet
    TEXFLAG_CUTOUTALPHA = 0x0400,   // transparency only where the index is transparent
    TEXFLAG_SHAREDCOPY = 0x8000,    // a palette-255 copy sharing another record's texture
};

// Draw-method bits the texture lookups read.
enum : uint32_t {
    DRAWMETHOD_BLEND_MASK = 0x3, // 0 opaque, 1 masked, 2 and 3 translucent
    DRAWMETHOD_CLAMP = 0x4,
    DRAWMETHOD_WALL = 0x20,
    DRAWMETHOD_INDEXED = 0x200,
};

struct CachedTexture {
    CachedTexture* next;              // next record in the same bucket
    CachedTexture* fullbright;        // the fullbright companion (TEXFLAG_HASFULLBRIGHT), owned
    HightileReplacement* replacement; // the replacement made from; null for ART textures
    uint32_t texture;                 // GL texture name
    float scaleX, scaleY;             // replacement: image size / tile size (skybox: / 64)
    int32_t width, height;            // texture size (tile-sheet textures: the tile's rectangle)
    int16_t tile;
    uint16_t flags;  // TEXFLAG_*
    uint16_t effect; // the tint effect flags the texture was made with
    uint8_t palette;
    uint8_t shade;
    uint8_t skyboxFace; // 1..6 for a skybox face, else 0
};
