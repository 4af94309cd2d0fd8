#pragma once
// Texture upload: ART tiles and replacement images made into the GL textures of CachedTexture records,
// and the pieces they share with the model skins: the CPU mip chain, the transparent-edge fill, the
// image probes (those three in prism_upload_pixels.h, included here), the filter set-up and the unit
// binder.
//
// Pixels handled here are 4 bytes per texel in the order B, G, R, A (RGBA only where the driver has no
// BGRA textures). Sizes read from files are checked against the driver's maximum texture size before
// anything is allocated.
// Main thread only; uploads need the GL context current.

#include "engine/prism/prism_upload_pixels.h"

#include <cstdint>

struct CachedTexture;
struct HightileReplacement;

// Upload flags of prism_uploadTextureMipmapped, above the draw-method bits in the low 12 bits.
enum : uint32_t {
    UPLOAD_NODOWNSIZE = 0x1000,
    UPLOAD_DOWNSIZABLE = 0x2000,
    UPLOAD_NOEDGEFILL = 0x4000,
    UPLOAD_NOCOMPRESS = 0x8000,
    UPLOAD_HASALPHA = 0x10000,
    UPLOAD_CUTOUTALPHA = 0x20000,
    UPLOAD_ARTSOURCE = 0x40000,
    UPLOAD_FULLBRIGHT = 0x80000,
    UPLOAD_NPOTWALL = 1u << 20,
};

// Replacement flag bits read and set here (HightileReplacement::flags).
enum : uint8_t {
    HICR_NOCOMPRESS = 0x1,
    HICR_TRILINEAR = 0x2,
    HICR_NODOWNSIZE = 0x10,
    HICR_ARTSIZED = 0x20, // not larger than its tile once downsized
    HICR_INDEXABLE = 0x40,
};

// The tint effect a replacement upload is made with, and whether the record is new.
struct HightileUploadInfo {
    bool newRecord;
    uint16_t effect;
};

// Fills the record from the tile's ART pixels: indexed (method 0x200) into the tile's sheet rectangle
// or a one-channel texture of its own; otherwise an RGBA texture through the upload palette's shade
// table at the shade (tinted by tintPalette when that is 0 or more), with wall height emulation and a
// fullbright companion where they apply. `force` makes a new GL texture. ART uploads do not fail.
void prism_uploadArtTile(int32_t tile, int32_t uploadPalette, int32_t tintPalette, int32_t shade,
                         uint32_t method, CachedTexture* record, int force);
// Fills the record from a replacement image (skyboxFace 0) or skybox face 1..6: 0 done, -1 failure
// (the image cannot be read or decoded), -2 the file is missing.
int prism_uploadHightile(int32_t tile, int32_t palette, int32_t skyboxFace, HightileReplacement* replacement,
                         uint32_t method, CachedTexture* record, HightileUploadInfo info);
// Uploads every wanted level of `pixels` (texSize, B G R A or as `format` says; halved in place) to the
// bound GL_TEXTURE_2D: allocating with glTexImage2D when `allocate`, else with glTexSubImage2D.
// contentWidth x contentHeight is the picture inside the texture, for the edge fill.
void prism_uploadTextureMipmapped(bool allocate, int32_t texWidth, int32_t texHeight, uint32_t format,
                                  uint8_t* pixels, int32_t contentWidth, int32_t contentHeight,
                                  uint32_t flags);
// Filters, anisotropy and wrap of the bound texture; filterMode -1 means r_texfilter.
void prism_applySamplerSettings(uint32_t method, int32_t filterMode);
// Binds the texture on the unit (GL_TEXTURE0 + i) for drawing, with its sampler or with repeat wrap.
void prism_bindTextureUnit(uint32_t unit, uint32_t texture, uint32_t samplerKey);
// r_texturemaxsize as a base-2 logarithm: 0 or less means log2 of the driver's maximum (6 when that is
// 0), larger than that log2 means that log2. Writes the value back and keeps r_texturemiplevel below it.
int32_t prism_textureMaxSizeLog2();

// The texture cache files' steps of an upload. The cache fills these when it is turned on; while they are
// empty nothing is taken from or stored in the cache files.
struct PrismUploadCacheHooks {
    // When the cache holds a sound entry for `id`: uploads its levels into the record's texture (a new GL
    // texture name first when `newTexture`), sets the record's size from the entry and gives the entry
    // header's flags (0x2 alpha, 0x10 fullbright, 0x20 wall emulation); true. Else false, nothing done.
    bool (*load)(const char* id, CachedTexture* record, bool newTexture, int32_t* headerFlags);
    // Stores the bound texture's compressed levels under `id` with these header values.
    void (*store)(const char* id, int32_t width, int32_t height, int32_t quality, int32_t flags);
};
extern PrismUploadCacheHooks prismUploadCacheHooks;
