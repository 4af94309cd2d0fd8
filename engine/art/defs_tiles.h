#pragma once
// The tile statements of the DEF language and the per-tile tables they own, and the single-tile import
// from an image or a one-tile ART file. Main thread only.
#include "engine/map/mapdata.h"

#include <cstdint>

struct ScriptFile;

// The GL renderers' per-tile size and offset override for replacement textures (0 width: none).
struct TileSetup {
    int16_t width;
    int16_t height;
    int8_t xOffset;
    int8_t yOffset;
};
// The 2D view's sprite colours of a tile (0: no override); `blocking` for sprites with cstat bit 0.
struct TileSpriteColor {
    uint8_t normal;
    uint8_t blocking;
};
extern TileSetup tileSetup[MAXTILES];
extern uint8_t tileAlphaCut[MAXTILES]; // alpha threshold x 255; 0 when not set
extern TileSpriteColor tileSpriteColor[MAXTILES];

// Results of tiles_importFromFile.
enum : int {
    IMPORT_IMAGE = 0,
    IMPORT_ART = 1,
    IMPORT_ART_EMPTY = 2,
    IMPORT_ART_SHORT = 3,
    IMPORT_NO_FILE = -1,
    IMPORT_BAD_SIZE = -2,
    IMPORT_NO_PALETTE = -3,
    IMPORT_TOO_SHORT = -256,
    IMPORT_BAD_ART = -512,
    IMPORT_MANY_TILES = -768,
};
// Imports one tile from an image (matched to palette indices; pixels whose alpha is below alphaCut
// become 255) or from a one-tile ART file. With asTexture the file also becomes the tile's replacement
// texture. Returns one of the IMPORT_* results; a negative result leaves the tile as it was. An image
// wider or taller than 32767 pixels, and an image or ART tile of more pixels than the tile cache holds
// (tiles_cacheCapacity, logged), give IMPORT_BAD_SIZE. Both are checked from the file's first
// IMAGE_HEADER_BYTES bytes (the whole file only for a PNG or JPEG whose size lies past them), before the
// rest is read or any pixel decoded.
int tiles_importFromFile(const char* fileName, int tile, int alphaCut, bool asTexture);

// Runs the tile statement `statement` (a DefStatement of defs_local.h) whose keyword token is `keyword`.
void defs_tileStatement(int32_t statement, ScriptFile* script, const char* keyword);
