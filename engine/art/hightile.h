#pragma once
// The replacement-texture registry: per tile, the image files (one per palette) and six-face skyboxes
// the definitions give in place of the tile's ART picture, and per palette the tint applied to
// replacement images when the GL renderers upload them.
//
// A record belongs to the ART file the tile came from when the record was made: it counts only while
// the tile still comes from that file (tileArtFile), so per-map ART that replaces a tile hides its
// replacements until the per-map ART is undone.
//
// The registry starts uninitialised: every lookup finds nothing and every setter resets it first.

#include "engine/map/mapdata.h"

#include <cstdint>

struct HightileSkybox {
    char* faces[6]; // owned: front, right, back, left, top, bottom
};

struct HightileReplacement {
    HightileReplacement* next; // the next record of the same tile
    char* fileName;            // owned; null for a record that only holds a skybox
    HightileSkybox* skybox;    // owned; null when none
    float xscale, yscale;
    float alphacut; // at most 1.0
    float specpower, specfactor;
    uint8_t palette;
    uint8_t flags;   // the texture cache's
    uint8_t artFile; // the tile's tileArtFile when the record was made
};

// Tint flag bits applied by hightile_applyTint; the other bits are the texture cache's.
enum : uint16_t {
    HIGHTILE_TINT_GREY = 0x1,
    HIGHTILE_TINT_INVERT = 0x2,
    HIGHTILE_TINT_COLORIZE = 0x4,
    HIGHTILE_TINT_BLEND_MASK = 0xC0, // 1 screen, 2 overlay, 3 hard light (bits 6-7)
};

struct HightileTint {
    uint16_t flags;
    uint8_t r, g, b;
    uint8_t shadeR, shadeG, shadeB;
};

// Per tile, the first record (the newest first).
extern HightileReplacement* hightileReplacements[MAXTILES];
// Per palette number.
extern HightileTint hightileTints[256];
// 0 until the first reset; every reset adds 1.
extern int hightileInitCount;

// The tile's record for the palette made from the tile's current ART file; without one, unless
// exactOnly is set or the palette is 0, the record for palette 0. Null for tiles outside 0..30719,
// palettes outside 0..255, or while the registry is uninitialised.
HightileReplacement* hightile_findReplacement(int tile, int palette, int exactOnly);
// The same, counting only records that hold a skybox.
HightileReplacement* hightile_findSkybox(int tile, int palette, int exactOnly);
// Stores a replacement image (a copy of fileName) with its settings in the tile's record for the
// palette (made at the front of the tile's list when missing); alphacut is kept at most 1.0. 0, or -1
// for a tile outside 0..30719 or a palette outside 0..255.
int hightile_setReplacement(int tile, int palette, const char* fileName, int flags, float alphacut,
                            float xscale, float yscale, float specpower, float specfactor);
// Stores copies of six skybox face names and the flags in the tile's record for the palette (scales
// become 1.0; the file name and other fields are kept). 0, or -1 for a tile or palette out of range or
// any null face name (nothing changes then).
int hightile_setSkybox(int tile, int palette, const char* const faces[6], int flags);
// Removes the tile's record for the palette with everything it owns. 0 (also when there is none), or
// -1 for a tile or palette out of range.
int hightile_clearReplacement(int tile, int palette);
// Frees every record and initialises the registry (the count goes up by one); every tint gets flags 0
// and colour 255, 255, 255 (the shade colour is kept).
void hightile_reset();
// Sets a palette's tint; palettes outside 0..255 are ignored.
void hightile_setTint(int palette, int r, int g, int b, int shadeR, int shadeG, int shadeB, int flags);
// Applies the palette's tint to one 4-byte pixel in place: its colour bytes in r, g, b order when
// rgbaOrder is set or the GL driver has no BGRA textures, else b, g, r; the fourth byte is kept. Grey,
// invert, colourise and the blend mode apply in that order; nothing applies while a model or voxel is
// being drawn, or for a palette outside 0..255.
void hightile_applyTint(uint8_t* pixel, int palette, int rgbaOrder);
