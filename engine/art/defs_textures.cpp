// The DEF statements for replacement images, skyboxes, colour lookups and parallax skies. Tile and
// palette numbers are compared unsigned, so a negative number is as invalid as one too large.
#include "engine/art/defs_textures.h"

#include "engine/art/defs_check.h"
#include "engine/art/defs_local.h"
#include "engine/art/defs_read.h"

#include "engine/art/hightile.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/image/image.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Palettes a "pal" sub-block may name; the numbers above are the maps' (HIGHTILE_*_MAP).
constexpr uint32_t REPLACEMENT_PALETTES = 252;
// The largest side a tile's 16-bit size fields hold.
constexpr int32_t TILE_MAX_SIDE = 32767;
constexpr int SKYBOX_FACES = 6;
// The two sky limits belong together: 2 to the power of 4 is 16 panels.
constexpr int SKY_MAX_PANELS_LOG2 = 4;
constexpr int SKY_PANELS = 16;

using defsread::lookup;
using defsread::openBlock;
using defsread::readString;
using defsread::readSymbol;

// Keywords of the replacement flag bits, shared by the texture sub-blocks and skyboxes.
enum FlagKey : int32_t {
    // Starts at 100 to stay clear of the image keys (0 to 7) and the skybox keys (0 to 5, 10 and
    // 11), which share keyword tables with these.
    KEY_NOCOMPRESS = 100,
    KEY_FORCEFILTER,
    KEY_NODOWNSIZE,
    KEY_ARTQUALITY,
    KEY_INDEXED,
};
// Every other id, including a failed lookup's negative one, gives 0, so callers can merge the
// result without testing the id.
int flagBits(int32_t key) {
    switch (key) {
    case KEY_NOCOMPRESS:
        return 0x01;
    case KEY_FORCEFILTER:
        return 0x02;
    case KEY_NODOWNSIZE:
        return 0x10;
    case KEY_ARTQUALITY:
        return 0x20;
    case KEY_INDEXED:
        // 0x51 is 0x40 | 0x10 | 0x01: the keyword brings a bit of its own and also sets the
        // nocompress and nodownsize bits.
        return 0x51;
    default:
        return 0;
    }
}

// ---- texture / tile ----

enum TextureKey : int32_t { TEX_PAL, TEX_DETAIL, TEX_GLOW, TEX_SPECULAR, TEX_NORMAL };
const DefToken textureTokens[] = {
    {"pal", TEX_PAL},           {"detail", TEX_DETAIL}, {"glow", TEX_GLOW},
    {"specular", TEX_SPECULAR}, {"normal", TEX_NORMAL},
};

// Several spellings lead to one key because the map kinds name the same stored value differently:
// "intensity" fills xscale, and "parallaxbias" fills specfactor.
enum ImageKey : int32_t {
    IMG_FILE,
    IMG_ALPHACUT,
    IMG_XSCALE,
    IMG_YSCALE,
    IMG_SPECPOWER,
    IMG_SPECFACTOR,
    IMG_ORIGSIZEX,
    IMG_ORIGSIZEY,
};
// The "pal" sub-block's keywords; a map sub-block takes the first MAP_IMAGE_TOKENS of them (all but
// "indexed" and the original sizes).
const DefToken imageTokens[] = {
    {"file", IMG_FILE},
    {"name", IMG_FILE},
    {"alphacut", IMG_ALPHACUT},
    {"detailscale", IMG_XSCALE},
    {"scale", IMG_XSCALE},
    {"xscale", IMG_XSCALE},
    {"intensity", IMG_XSCALE},
    {"yscale", IMG_YSCALE},
    {"specpower", IMG_SPECPOWER},
    {"specularpower", IMG_SPECPOWER},
    {"parallaxscale", IMG_SPECPOWER},
    {"specfactor", IMG_SPECFACTOR},
    {"specularfactor", IMG_SPECFACTOR},
    {"parallaxbias", IMG_SPECFACTOR},
    {"nocompress", KEY_NOCOMPRESS},
    {"nodownsize", KEY_NODOWNSIZE},
    {"forcefilter", KEY_FORCEFILTER},
    {"artquality", KEY_ARTQUALITY},
    {"indexed", KEY_INDEXED},
    {"orig_sizex", IMG_ORIGSIZEX},
    {"orig_sizey", IMG_ORIGSIZEY},
};
// The table has 21 entries, so a map sub-block sees the first 18. The three it must not see have
// to stay last; a new keyword for both kinds goes before them.
constexpr int MAP_IMAGE_TOKENS = int(sizeof(imageTokens) / sizeof(imageTokens[0])) - 3;

// The initial values are what a sub-block gets for keywords it leaves out. A null file means that
// no name was given, and an original size of 0 leaves the tile's size alone.
struct ImageSettings {
    char* file = nullptr;
    double alphacut = -1.0;
    double xscale = 1.0, yscale = 1.0;
    double specpower = 1.0, specfactor = 1.0;
    int flags = 0;
    int32_t origWidth = 0, origHeight = 0;
};

// Reads one image sub-block. `palBlock`: the "pal" sub-block's keywords, else a map's, whose
// "alphacut" reads no value.
void readImageBlock(ScriptFile* script, bool palBlock, ImageSettings* image) {
    char* blockEnd;
    // Without a block the settings keep their defaults, so the caller finds no file name.
    if (!openBlock(script, &blockEnd)) return;
    while (script->cursor < blockEnd) {
        const int32_t id = palBlock ? lookup(script, imageTokens)
                                    : common_lookupToken(script, imageTokens, MAP_IMAGE_TOKENS);
        if (id == -2) break;
        switch (id) {
        case IMG_FILE:
            readString(script, &image->file);
            break;
        case IMG_ALPHACUT:
            // In a map sub-block a number after "alphacut" stays unread. The next lookup meets it,
            // finds no such keyword, and it adds no flag.
            if (palBlock) scriptfile_readDouble(script, &image->alphacut);
            break;
        case IMG_XSCALE:
            scriptfile_readDouble(script, &image->xscale);
            break;
        case IMG_YSCALE:
            scriptfile_readDouble(script, &image->yscale);
            break;
        case IMG_SPECPOWER:
            scriptfile_readDouble(script, &image->specpower);
            break;
        case IMG_SPECFACTOR:
            scriptfile_readDouble(script, &image->specfactor);
            break;
        case IMG_ORIGSIZEX:
            scriptfile_readInt(script, &image->origWidth);
            break;
        case IMG_ORIGSIZEY:
            scriptfile_readInt(script, &image->origHeight);
            break;
        default:
            // Flag keywords and unknown words both end here; unknown words add no bits.
            image->flags |= flagBits(id);
            break;
        }
    }
}

// The sub-block is read to its end even for an invalid tile, so that the outer loop goes on behind
// it. Only then are the values checked, and nothing is stored unless all the checks pass.
void palSubBlock(ScriptFile* script, int32_t tile, bool validTile) {
    const char* subKeyword = script->tokenStart;
    // Compared unsigned below, -1 is far above the limit, so a number that could not be read is
    // reported like one out of range.
    int32_t palette = -1;
    readSymbol(script, &palette);
    ImageSettings image;
    readImageBlock(script, true, &image);
    // Silent here, because statementTexture reports the bad tile once for the whole statement.
    if (!validTile) return;
    if (uint32_t(palette) >= REPLACEMENT_PALETTES) {
        DEF_LOG(LOG_ERROR, script, subKeyword, "texture: missing or invalid palette index");
        return;
    }
    if (!image.file) {
        DEF_LOG(LOG_ERROR, script, subKeyword, "texture: filename missing");
        return;
    }
    if (common_checkFileExists(image.file) != 0) return;
    // Both sides must be given; one alone changes nothing.
    if (image.origWidth >= 1 && image.origHeight >= 1) {
        // The size fields are 16-bit: a larger side would wrap to a negative size.
        if (image.origWidth > TILE_MAX_SIDE || image.origHeight > TILE_MAX_SIDE) {
            DEF_LOG(LOG_ERROR, script, subKeyword, "texture: invalid tile size");
            return;
        }
        // The new size has to be in place first, since the calls after it receive only the tile
        // number. The index is in range because invalid tiles have already returned.
        tileSize[tile] = TileSize{int16_t(image.origWidth), int16_t(image.origHeight)};
        tiles_updateSizeBits(tile);
        tileAnim[tile] = TileAnim{};
        tiles_makeDummyTile(tile);
    }
    // The scales are stored inverted: a scale of 2 draws the image at half its size per tile unit.
    hightile_setReplacement(tile, palette, image.file, image.flags, float(image.alphacut),
                            float(1.0 / image.xscale), float(1.0 / image.yscale), float(image.specpower),
                            float(image.specfactor));
}

// The map kind takes the place of the palette number, which is why "pal" sub-blocks may not use
// the numbers from 252 up.
void mapSubBlock(ScriptFile* script, int32_t tile, bool validTile, int kind) {
    const char* subKeyword = script->tokenStart;
    ImageSettings image;
    readImageBlock(script, false, &image);
    if (!validTile) return;
    if (!image.file) {
        DEF_LOG(LOG_ERROR, script, subKeyword, "texture: filename missing");
        return;
    }
    if (common_checkFileExists(image.file) != 0) return;
    // Only the detail map's scales are inverted: a detailscale of 4 is stored as 0.25. For the
    // other kinds xscale and yscale are passed on as written.
    if (kind == HIGHTILE_DETAIL_MAP) {
        image.xscale = 1.0 / image.xscale;
        image.yscale = 1.0 / image.yscale;
    }
    hightile_setReplacement(tile, kind, image.file, image.flags, -1.0f, float(image.xscale),
                            float(image.yscale), float(image.specpower), float(image.specfactor));
}

void statementTexture(ScriptFile* script, const char* keyword) {
    int32_t tile;
    if (!readSymbol(script, &tile)) return;
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    // A bad tile number does not stop the statement. The sub-blocks are still parsed, with storing
    // turned off, and the error follows after the loop.
    const bool validTile = uint32_t(tile) < uint32_t(MAXARTTILES);
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, textureTokens);
        if (id == -2) break;
        switch (id) {
        case TEX_PAL:
            palSubBlock(script, tile, validTile);
            break;
        case TEX_DETAIL:
            mapSubBlock(script, tile, validTile, HIGHTILE_DETAIL_MAP);
            break;
        case TEX_GLOW:
            mapSubBlock(script, tile, validTile, HIGHTILE_GLOW_MAP);
            break;
        case TEX_SPECULAR:
            mapSubBlock(script, tile, validTile, HIGHTILE_SPECULAR_MAP);
            break;
        case TEX_NORMAL:
            mapSubBlock(script, tile, validTile, HIGHTILE_NORMAL_MAP);
            break;
        default:
            break;
        }
    }
    if (!validTile) DEF_LOG(LOG_ERROR, script, keyword, "texture: missing or invalid tile number");
}

// The one-line form has no braces, so each value must be read in its fixed place. The file is
// looked up before the ranges are checked, so a missing file hides the range messages.
void statementDefineTexture(ScriptFile* script, const char* keyword) {
    int32_t tile, palette, ignored;
    if (!readSymbol(script, &tile) || !readSymbol(script, &palette)) return;
    // These four integers are not used, but they have to be consumed to reach the file name behind
    // them.
    for (int i = 0; i < 4; i++)
        if (scriptfile_readInt(script, &ignored) != 0) return;
    char* file;
    if (!readString(script, &file)) return;
    if (common_checkFileExists(file) != 0) return;
    if (uint32_t(tile) >= uint32_t(MAXTILES)) {
        DEF_LOG(LOG_ERROR, script, keyword, "definetexture: invalid tile number");
        return;
    }
    // Unlike a "pal" sub-block this accepts 252 to 255 too, so it can also fill the map slots.
    if (uint32_t(palette) > 255u) {
        DEF_LOG(LOG_ERROR, script, keyword, "definetexture: invalid palette index");
        return;
    }
    hightile_setReplacement(tile, palette, file, 0, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Both ends are included. All 256 palette numbers are cleared for each tile, and with them the
// detail, glow, specular and normal maps.
void clearReplacements(int32_t first, int32_t last) {
    for (int32_t tile = first; tile <= last; tile++)
        for (int palette = 255; palette >= 0; palette--)
            hightile_clearReplacement(tile, palette);
}

void statementUndefTexture(ScriptFile* script, const char* keyword) {
    int32_t tile;
    if (!readSymbol(script, &tile)) return;
    // A nonzero result means the tile was refused, so nothing is cleared.
    if (defs_checkTile("undeftexture", tile, script, keyword)) return;
    clearReplacements(tile, tile);
}

void statementUndefTextureRange(ScriptFile* script, const char* keyword) {
    int32_t first, last;
    if (!readSymbol(script, &first) || !readSymbol(script, &last)) return;
    // The bounds go in by address, so the clearing below works with the values the check leaves in
    // them.
    if (defs_checkTileRange("undeftexturerange", &first, &last, script, keyword)) return;
    clearReplacements(first, last);
}

// ---- skyboxes ----

enum SkyboxKey : int32_t { SKY_TILE = 10, SKY_PAL };
// Faces are keys 0..5 in the order the registry keeps them.
const DefToken skyboxTokens[] = {
    {"tile", SKY_TILE},
    {"pal", SKY_PAL},
    {"ft", 0},
    {"front", 0},
    {"forward", 0},
    {"rt", 1},
    {"right", 1},
    {"bk", 2},
    {"back", 2},
    {"lf", 3},
    {"left", 3},
    {"lt", 3},
    {"up", 4},
    {"top", 4},
    {"ceiling", 4},
    {"ceil", 4},
    {"dn", 5},
    {"bottom", 5},
    {"floor", 5},
    {"down", 5},
    {"nocompress", KEY_NOCOMPRESS},
    {"nodownsize", KEY_NODOWNSIZE},
    {"forcefilter", KEY_FORCEFILTER},
    {"artquality", KEY_ARTQUALITY},
    {"indexed", KEY_INDEXED},
};
// Indexed by face key, so the order must match the numbers 0 to 5 in skyboxTokens.
const char* const faceNames[SKYBOX_FACES] = {"front face", "right face", "back face",
                                             "left face",  "top face",   "bottom face"};

// Both skybox statements end here. Neither checks the upper limit of the tile or the palette
// itself; they rely on the nonzero result of hightile_setSkybox for that.
void setSkybox(ScriptFile* script, const char* keyword, const char* statement, int32_t tile, int32_t palette,
               const char* const faces[SKYBOX_FACES], int flags) {
    if (hightile_setSkybox(tile, palette, faces, flags) != 0)
        DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid tile number or palette index", statement);
}

void statementSkybox(ScriptFile* script, const char* keyword) {
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    // The tile must be given, and -1 marks it as missing. The palette is optional and defaults to
    // 0.
    int32_t tile = -1, palette = 0;
    int flags = 0;
    char* faces[SKYBOX_FACES] = {};
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, skyboxTokens);
        if (id == -2) break;
        // Face keys serve directly as indexes into faces, so this range test also guards the
        // array. A face given twice keeps the later name.
        if (id >= 0 && id < SKYBOX_FACES)
            readString(script, &faces[id]);
        else if (id == SKY_TILE)
            readSymbol(script, &tile);
        else if (id == SKY_PAL)
            readSymbol(script, &palette);
        else
            flags |= flagBits(id);
    }
    // Problems are collected and not returned at the first one, so a single run names every
    // missing face.
    bool usable = true;
    if (tile < 0) {
        DEF_LOG(LOG_ERROR, script, keyword, "skybox: missing tile number");
        usable = false;
    }
    for (int face = 0; face < SKYBOX_FACES; face++) {
        if (!faces[face]) {
            DEF_LOG(LOG_ERROR, script, keyword, "skybox: filename missing for %s", faceNames[face]);
            usable = false;
        } else if (common_checkFileExists(faces[face]) != 0) {
            usable = false;
        }
    }
    if (usable) setSkybox(script, keyword, "skybox", tile, palette, faces, flags);
}

void statementDefineSkybox(ScriptFile* script, const char* keyword) {
    int32_t tile, palette, ignored;
    if (!readSymbol(script, &tile) || !readSymbol(script, &palette) || !readSymbol(script, &ignored)) return;
    // The array starts uninitialised. That holds because the loop either fills all six entries or
    // returns before they are used.
    char* faces[SKYBOX_FACES];
    bool found = true;
    for (int face = 0; face < SKYBOX_FACES; face++) {
        if (!readString(script, &faces[face])) return;
        // A missing file only clears the flag. Returning here would leave the remaining names
        // unread, and they would then be taken for statements.
        if (common_checkFileExists(faces[face]) != 0) found = false;
    }
    if (found) setSkybox(script, keyword, "defineskybox", tile, palette, faces, 0);
}

// ---- 64 x 64 x 64 colour lookups ----

enum HighPalookupKey : int32_t { HPL_BASEPAL, HPL_PAL, HPL_FILE };
const DefToken highPalookupTokens[] = {{"basepal", HPL_BASEPAL}, {"pal", HPL_PAL}, {"file", HPL_FILE}};

bool isLookupSize(int32_t width, int32_t height) {
    return width == HIGHPALOOKUP_WIDTH && height == HIGHPALOOKUP_HEIGHT;
}

// Reads the lookup image and hands its pixels to the lit renderer. The size is checked from the file's
// head before the file is read whole (no further than the file system's whole-file limit), so a file of
// the wrong size costs only its head however long it is. Every buffer is freed on every path.
void storeHighPalookup(int32_t basePalette, int32_t palette, const char* file) {
    const VfsHandle handle = vfs_open(file, 0);
    if (handle < 0) {
        LOG_F(LOG_ERROR, "highpalookup: unable to read %s", file);
        return;
    }
    const int32_t length = vfs_length(handle);
    // The clamp turns a negative length into an empty buffer and keeps a file shorter than the
    // header limit from being read past its end.
    std::vector<uint8_t> head(size_t(std::clamp(length, 0, IMAGE_HEADER_BYTES)));
    int32_t headLength = 0;
    // A read may deliver fewer bytes than asked for, so it is repeated until the head is full or
    // nothing more comes.
    while (headLength < int32_t(head.size())) {
        const int32_t got = vfs_read(handle, head.data() + headLength, int32_t(head.size()) - headLength);
        if (got <= 0) break;
        headLength += got;
    }
    int32_t width = 0, height = 0;
    // False when the head is incomplete or does not reveal the size. That is no error yet: the
    // file is then read whole and measured again below.
    const bool sizeKnown = length > 0 && headLength == int32_t(head.size()) &&
                           image_headerDimensions(head.data(), headLength, length, &width, &height) >= 0;
    if (sizeKnown && !isLookupSize(width, height)) {
        vfs_close(handle);
        LOG_F(LOG_ERROR, "highpalookup: dimensions of %s must be exactly %dx%d.", file, HIGHPALOOKUP_WIDTH,
              HIGHPALOOKUP_HEIGHT);
        return;
    }
    head = {};
    // The head read moved the file position, so it must go back to the start first. An empty file
    // or a failed seek gives -1, which the length comparison below turns into the read error.
    const int32_t got = length > 0 && vfs_seek(handle, 0, 0) == 0 ? vfs_readWholeFile(handle) : -1;
    vfs_close(handle);
    // A read that stops short of the full length counts as a failure too, so a truncated image
    // does not reach the decoder.
    if (length <= 0 || got != length) {
        LOG_F(LOG_ERROR, "highpalookup: unable to read %s", file);
        vfs_trimWholeFileBuffer();
        return;
    }
    // This points into the file system's shared buffer, so decoding must be finished before that
    // buffer is trimmed.
    const uint8_t* data = vfs_wholeFileBuffer;
    image_getDimensions(data, length, &width, &height);
    // The first size check for files whose head told nothing. It must pass before decoding,
    // because the pixel buffer is made for exactly this size.
    if (!isLookupSize(width, height)) {
        LOG_F(LOG_ERROR, "highpalookup: dimensions of %s must be exactly %dx%d.", file, HIGHPALOOKUP_WIDTH,
              HIGHPALOOKUP_HEIGHT);
        vfs_trimWholeFileBuffer();
        return;
    }
    uint8_t* pixels = static_cast<uint8_t*>(memory_calloc(1, HIGHPALOOKUP_BYTES));
    if (image_decode(data, length, pixels, HIGHPALOOKUP_WIDTH * 4, HIGHPALOOKUP_WIDTH, HIGHPALOOKUP_HEIGHT) !=
        0)
        LOG_F(LOG_ERROR, "highpalookup: failed rendering %s", file);
    else if (lusterCalls.storeHighPalookup)
        lusterCalls.storeHighPalookup(basePalette, palette, pixels);
    // The pixels are freed as soon as the renderer's call returns, so the renderer cannot keep the
    // pointer. When no renderer has set the call, the decoded image is simply dropped.
    memory_free(pixels);
    vfs_trimWholeFileBuffer();
}

void statementHighPalookup(ScriptFile* script, const char* keyword) {
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    // Both start at -1, which fails the unsigned range tests below, so a keyword left out is
    // reported as missing.
    int32_t basePalette = -1, palette = -1;
    char* file = nullptr;
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, highPalookupTokens);
        if (id == -2) break;
        if (id == HPL_BASEPAL)
            readSymbol(script, &basePalette);
        else if (id == HPL_PAL)
            readSymbol(script, &palette);
        else if (id == HPL_FILE)
            readString(script, &file);
    }
    if (uint32_t(basePalette) > 255u) {
        DEF_LOG(LOG_ERROR, script, keyword, "highpalookup: missing or invalid base palette index");
        return;
    }
    // The two limits differ: the base palette may go up to 255, the palette only up to 251.
    if (uint32_t(palette) >= REPLACEMENT_PALETTES) {
        DEF_LOG(LOG_ERROR, script, keyword, "highpalookup: missing or invalid palette index");
        return;
    }
    if (!file) {
        DEF_LOG(LOG_ERROR, script, keyword, "highpalookup: filename missing");
        return;
    }
    if (common_checkFileExists(file) != 0) return;
    storeHighPalookup(basePalette, palette, file);
}

// ---- parallax skies ----

enum SkyKey : int32_t { PSKY_HORIZFRAC, PSKY_YOFFSET, PSKY_LOGNUMTILES, PSKY_PANEL, PSKY_YSCALE };
const DefToken multiPskyTokens[] = {
    {"horizfrac", PSKY_HORIZFRAC}, {"yoffset", PSKY_YOFFSET}, {"lognumtiles", PSKY_LOGNUMTILES},
    {"tile", PSKY_PANEL},          {"panel", PSKY_PANEL},     {"yscale", PSKY_YSCALE},
};

// Takes no keyword token because it logs nothing: bad values are dropped silently.
void statementMultiPsky(ScriptFile* script) {
    int32_t tile;
    if (!readSymbol(script, &tile)) return;
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    // -1 is the default sky.
    if (tile < -1 || tile >= MAXARTTILES) {
        // Moves past the whole block, so that its words are not read as statements.
        defs_skipBlockEnd(script, blockEnd);
        return;
    }
    // The values below are written straight into this entry, so a keyword left out keeps what the
    // entry already holds. Even an empty block creates the sky.
    ParallaxSky* sky = parallaxSkyFindOrAdd(tile);
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, multiPskyTokens);
        if (id == -2) break;
        switch (id) {
        case PSKY_HORIZFRAC:
            readSymbol(script, &sky->horizfrac);
            break;
        case PSKY_YOFFSET:
            readSymbol(script, &sky->yoffset);
            break;
        case PSKY_YSCALE:
            readSymbol(script, &sky->yscale);
            break;
        case PSKY_LOGNUMTILES: {
            int32_t n = -1;
            readSymbol(script, &n);
            // The value is a power of two: 3 stands for 8 panels and 4 for the full 16. Anything
            // else, or a number that could not be read, leaves the old value.
            if (n >= 0 && n <= SKY_MAX_PANELS_LOG2) sky->lognumtiles = int8_t(n);
            break;
        }
        case PSKY_PANEL: {
            int32_t panel = -1, offset = -1;
            readSymbol(script, &panel);
            readSymbol(script, &offset);
            // Panels run from 0 to 15, but an offset of 16 is still accepted. Both start at -1, so
            // a pair with a missing half is ignored.
            if (uint32_t(panel) < uint32_t(SKY_PANELS) && offset >= 0 && offset <= SKY_PANELS)
                sky->panelOffset[panel] = int8_t(offset);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

// Chooses the handler by statement id. An id that belongs to none of them returns with the script
// untouched.
void defs_textureStatement(int32_t statement, ScriptFile* script, const char* keyword) {
    switch (statement) {
    case DEF_TEXTURE:
        statementTexture(script, keyword);
        return;
    case DEF_DEFINETEXTURE:
        statementDefineTexture(script, keyword);
        return;
    case DEF_UNDEFTEXTURE:
        statementUndefTexture(script, keyword);
        return;
    case DEF_UNDEFTEXTURERANGE:
        statementUndefTextureRange(script, keyword);
        return;
    case DEF_SKYBOX:
        statementSkybox(script, keyword);
        return;
    case DEF_DEFINESKYBOX:
        statementDefineSkybox(script, keyword);
        return;
    case DEF_HIGHPALOOKUP:
        statementHighPalookup(script, keyword);
        return;
    case DEF_MULTIPSKY:
        statementMultiPsky(script);
        return;
    default:
        return;
    }
}
