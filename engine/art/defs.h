#pragma once
// DEF scripts: the definition language the game's data uses for what ART files and palette.dat cannot
// say (tiles made from images or copies, map-information records, tile fonts, localized texts, and the
// replacement textures, palette tables, models and voxels of the renderers).
//
// A load reads the main file, then every module of defModuleList, sharing one parse state: the symbols
// of `define` (forgotten when the load ends), the progress counter and the pixel scratch buffer. Every
// message starts with the script's name and line ("%s:%d: "); errors are logged at level -2, warnings
// at -1; a bad statement is reported and skipped and parsing goes on. An include is refused with
// "Failed including" and the chain of files being parsed when it names a file of that chain (compared
// without case: a file including itself, directly or through others), when it would nest deeper than
// DEF_MAX_INCLUDE_DEPTH files, or when a load has already opened DEF_MAX_INCLUDES files; the including
// file goes on.
//
// The replacement-texture, palette-table, model and voxel statements are recognised and skipped with
// their arguments and blocks until their module is built. Main thread only.
#include "engine/map/mapdata.h"

#include <cstdint>

struct ScriptFile;

// Files being parsed at once: the main file or a module, and the includes below it.
constexpr int DEF_MAX_INCLUDE_DEPTH = 64;
// Files one load may open, includes and modules together: a few files including each other under
// several spellings of their names would otherwise be parsed a number of times that grows exponentially.
constexpr int DEF_MAX_INCLUDES = 4096;

// The condition of an `ifmatch` block: the tile's pixel CRC-32 and its size.
struct DefTileMatch {
    uint32_t crc;
    int32_t width;
    int32_t height;
    bool hasCrc;
    bool hasSize;
};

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

// The tile statements' pixel scratch buffer (copytile, the image import): grows only; freed at the end
// of every load.
struct DefPixelBuffer {
    uint8_t* pixels = nullptr;
    int32_t size = 0;
};
extern DefPixelBuffer defPixelBuffer;

// Loads the main DEF file `path`, then every module of defModuleList (also when the main file is
// missing), forgets the symbols, frees the pixel buffer and sorts the map-information records. 0 when
// the main file was loaded, -1 when it could not be opened (nothing logged).
int defs_loadFile(const char* path);
// Parses the script from its cursor to its end, or until a quit is requested.
void defs_parse(ScriptFile* script);
// Loads and parses another file. `including` null makes it a module ("Loading module %s"); a file that
// cannot be opened logs "%s:%d: Failed including %s" (or "Failed including %s as module") at level -1.
// `keyword` is the include's keyword token in the including script (its line is reported).
void defs_include(const char* name, ScriptFile* including, const char* keyword);
// 0 when the tile, taken as unsigned, is at most 30463; else 1 after "%s:%d: %s: invalid tile number".
int defs_checkTile(const char* statement, int32_t tile, ScriptFile* script, const char* keyword);
// Swaps a backwards range (warning "backwards tile range"), then 0 when both ends, taken as unsigned,
// are at most 30463; else 1 after "%s:%d: %s: invalid tile range".
int defs_checkTileRange(const char* statement, int32_t* first, int32_t* last, ScriptFile* script,
                        const char* keyword);
// Reads an `ifmatch` block ("crc32" symbol, "size" two symbols) into `match`.
void defs_parseIfMatch(DefTileMatch* match, ScriptFile* script);
// True when the tile in its current state meets the condition.
bool defs_tileMatches(int tile, const DefTileMatch& match);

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
// wider or taller than 32767 pixels gives IMPORT_BAD_SIZE, checked before its pixels are decoded.
int tiles_importFromFile(const char* fileName, int tile, int alphaCut, bool asTexture);

// Tile fonts: per font tile, a map from a character key (its UTF-8 bytes, first byte lowest) to a tile.
struct TileFontGlyphs;
// The font's glyph map, made empty when the font has none.
TileFontGlyphs* tilefont_getFont(int16_t fontTile);
// Adds the character or replaces its tile.
void tilefont_setGlyph(TileFontGlyphs* glyphs, int32_t character, int16_t tile);
// The character's tile in the font, or -1 when the font or the character has none.
int tilefont_findGlyph(int16_t fontTile, int32_t character);

// Localization: per locale name, a map from a key to a text (exact comparison, owned copies). "en"
// exists from the start.
struct LocalizationTexts;
// The locale's text map, made empty (under a copy of the name) when the locale has none.
LocalizationTexts* localization_getLocale(const char* locale);
// Replaces the key's text, or adds the key with a copy of both strings.
void localization_setText(LocalizationTexts* texts, const char* key, const char* text);
// The key's text in the locale, or null when the locale or the key has none.
const char* localization_findText(const char* locale, const char* key);
