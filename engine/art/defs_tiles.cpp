// The tile statements of the DEF language and the single-tile import from an image or a one-tile ART
// file. Tile numbers are compared unsigned everywhere, so a negative number is as invalid as one too
// large.
#include "engine/art/defs_tiles.h"

#include "engine/art/defs_check.h"
#include "engine/art/defs_local.h"
#include "engine/art/defs_read.h"

#include "engine/art/colormatch.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/art/tiles_local.h"
#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/image/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Runs the DEF statements that change tiles by writing shared tables indexed by tile number.
// defs_tileStatement picks one handler by statement id; the handler reads its arguments or brace
// block from the script, checks the tile numbers and then updates the tables. Statements that take
// a picture go through tiles_importFromFile, which tries the file as an image first and as a
// one-tile ART file after that. Copied and imported pixels pass through the shared scratch buffer
// defPixelBuffer, which the next user overwrites, and tiles_storePixels hands them to the tile.
// Wherever tileSize is written, tiles_updateSizeBits has to follow for the same tile.
TileSetup tileSetup[MAXTILES];
// Written by alphahack and alphahackrange as alpha scaled to 0..255, so an alpha of 0.5 is stored
// as 128.
uint8_t tileAlphaCut[MAXTILES];
TileSpriteColor tileSpriteColor[MAXTILES];

namespace {

// Static storage starts as zeros, so clearing the three tables brings back their state at program
// start. They are true arrays, so sizeof covers every entry; turned into pointers, these calls
// would clear only a few bytes.
const TestResetHook resetHook([] {
    memset(tileSetup, 0, sizeof tileSetup);
    memset(tileAlphaCut, 0, sizeof tileAlphaCut);
    memset(tileSpriteColor, 0, sizeof tileSpriteColor);
});

// The largest side a tile's 16-bit size fields hold.
constexpr int TILE_MAX_SIDE = 32767;

// The cast turns -1 into 4294967295, so one comparison rejects both ends. This is the limit for
// tiles that receive pixels; alphahack and spritecol compare with MAXTILES instead.
bool artTile(int32_t tile) {
    return uint32_t(tile) < uint32_t(MAXARTTILES);
}

using defsread::readInt;
using defsread::readSymbol;

// Clamping before the cast matters: 200 becomes 127 here, where a bare cast would give -56.
int8_t clampOffset(int32_t value) {
    return int8_t(std::clamp(value, -128, 127));
}

// alpha x 255 rounded to the nearest integer (single precision), kept as 8 bits.
uint8_t alphaByte(double alpha) {
    // rintf follows the current rounding mode, by default halves to even: 0.5 gives 127.5 and then
    // 128.
    const float scaled = rintf(float(alpha) * 255.0f);
    // Converting a NaN, an infinity or a value beyond 64 bits to an integer is undefined in C++,
    // so these become 0. The limit lies just below 2 to the power 63.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18f) return 0;
    // Only the low 8 bits survive, without clamping: an alpha of 2.0 scales to 510 and is stored
    // as 254.
    return uint8_t(int64_t(scaled));
}

// The size goes into the table first because the two tile calls receive only the tile number. The
// casts do not check anything, so the caller must pass sides from 1 to 32767.
void makeDummy(int tile, int32_t width, int32_t height) {
    tileSize[tile] = TileSize{int16_t(width), int16_t(height)};
    tiles_updateSizeBits(tile);
    tileAnim[tile] = TileAnim{};
    tiles_makeDummyTile(tile);
}

// dummytile and dummytilerange: a width or height of 0 (in its low 16 bits) undefines; a side below 1
// or too large for the size fields does nothing.
void dummyTiles(int32_t first, int32_t last, int32_t width, int32_t height, ScriptFile* script,
                const char* keyword, const char* statement) {
    // Only the low 16 bits are tested, and before the range checks below, so a width of 65536
    // undefines the tiles instead of being reported as too large.
    if (uint16_t(width) == 0 || uint16_t(height) == 0) {
        for (int32_t tile = first; tile <= last; ++tile)
            tiles_undefineTile(tile);
        return;
    }
    if (width < 1 || height < 1) return;
    // A larger side would change its value in the signed 16-bit field: 40000 would be stored as
    // -25536.
    if (width > TILE_MAX_SIDE || height > TILE_MAX_SIDE) {
        DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid tile size", statement);
        return;
    }
    for (int32_t tile = first; tile <= last; ++tile)
        makeDummy(tile, width, height);
}

// The values are narrowed, not clamped: an xOffset of 300 is stored as 44. The caller must have
// checked the tile number.
void setupTile(int tile, int32_t width, int32_t height, int32_t xOffset, int32_t yOffset) {
    tileSetup[tile] = TileSetup{int16_t(width), int16_t(height), int8_t(xOffset), int8_t(yOffset)};
}

// Handles one tile as a range whose two ends are equal, so the size rules in dummyTiles are shared
// with dummytilerange. All arguments are read before the tile is checked, so a rejected number
// does not leave the sizes unread.
void statementDummyTile(ScriptFile* script, const char* keyword) {
    int32_t tile, width, height;
    if (!readSymbol(script, &tile) || !readSymbol(script, &width) || !readSymbol(script, &height)) return;
    if (defs_checkTile("dummytile", tile, script, keyword)) return;
    dummyTiles(tile, tile, width, height, script, keyword, "dummytile");
}

void statementDummyTileRange(ScriptFile* script, const char* keyword) {
    int32_t first, last, width, height;
    if (!readSymbol(script, &first) || !readSymbol(script, &last) || !readInt(script, &width) ||
        !readInt(script, &height))
        return;
    // The check gets both ends by address, so the loop must use first and last as the check leaves
    // them and not copies taken earlier.
    if (defs_checkTileRange("dummytilerange", &first, &last, script, keyword)) return;
    // Unlike dummytile, a negative side does nothing even when its low 16 bits are 0.
    if (width < 0 || height < 0) return;
    dummyTiles(first, last, width, height, script, keyword, "dummytilerange");
}

void statementUndefineTile(ScriptFile* script, const char* keyword) {
    int32_t tile;
    if (!readSymbol(script, &tile)) return;
    if (defs_checkTile("undefinetile", tile, script, keyword)) return;
    tiles_undefineTile(tile);
}

void statementUndefineTileRange(ScriptFile* script, const char* keyword) {
    int32_t first, last;
    if (!readSymbol(script, &first) || !readSymbol(script, &last)) return;
    if (defs_checkTileRange("undefinetilerange", &first, &last, script, keyword)) return;
    for (int32_t tile = first; tile <= last; ++tile)
        tiles_undefineTile(tile);
}

void statementSetupTile(ScriptFile* script, const char* keyword) {
    int32_t tile, value;
    if (!readSymbol(script, &tile)) return;
    // The check has to come before the values are read, because each one is written straight into
    // tileSetup[tile].
    if (defs_checkTile("setuptile", tile, script, keyword)) return;
    // Each value lands as soon as it is read, so a failed read keeps the fields read before it.
    if (!readSymbol(script, &value)) return;
    tileSetup[tile].width = int16_t(value);
    if (!readSymbol(script, &value)) return;
    tileSetup[tile].height = int16_t(value);
    if (!readSymbol(script, &value)) return;
    tileSetup[tile].xOffset = int8_t(value);
    if (!readSymbol(script, &value)) return;
    tileSetup[tile].yOffset = int8_t(value);
}

// Unlike setuptile, this reads all six arguments before it writes anything, so a failed read
// leaves every tile as it was.
void statementSetupTileRange(ScriptFile* script, const char* keyword) {
    int32_t first, last, width, height, xOffset, yOffset;
    if (!readSymbol(script, &first) || !readSymbol(script, &last) || !readInt(script, &width) ||
        !readInt(script, &height) || !readSymbol(script, &xOffset) || !readSymbol(script, &yOffset))
        return;
    if (defs_checkTileRange("setuptilerange", &first, &last, script, keyword)) return;
    for (int32_t tile = first; tile <= last; ++tile)
        setupTile(tile, width, height, xOffset, yOffset);
}

// Describes one animation, so only the entry of the first tile is written; the last tile serves to
// compute the number of frames. The checks all come before the write, and a refused statement
// changes nothing.
void statementAnimTileRange(ScriptFile* script, const char* keyword) {
    int32_t first, last, speed, type;
    if (!readSymbol(script, &first) || !readSymbol(script, &last) || !readSymbol(script, &speed) ||
        !readSymbol(script, &type))
        return;
    if (defs_checkTile("animtilerange", first, script, keyword)) return;
    if (defs_checkTile("animtilerange", last, script, keyword)) return;
    // Speed occupies the low four bits of typeSpeed; a larger value would spill into the flag bits
    // above it.
    speed = std::clamp(speed, 0, 15);
    if (uint32_t(type) > 3) {
        DEF_LOG(LOG_ERROR, script, keyword, "animtilerange: animation type must be 0, 1, 2 or 3");
        return;
    }
    // The count is a distance, not a number of tiles: 100 to 103 gives 3. Type 3 may name its ends
    // in reverse, so 103 to 100 also gives 3.
    int32_t count = last - first;
    if (type == 3 && last < first) count = first - last;
    // For types 0 to 2 a reversed range leaves count negative, which as an unsigned number is far
    // above 255 and is refused here too. What passes fits the 8-bit frames field.
    if (uint32_t(count) >= 256) {
        DEF_LOG(LOG_ERROR, script, keyword, "animtilerange: value range cannot exceed 255");
        return;
    }
    TileAnim& anim = tileAnim[first];
    // The type goes into the top two bits and the speed into the low four, while the two flag bits
    // in 0x30 are kept. With type 2, speed 5 and flag 0x10 already set, the result is 0x80 + 0x10
    // + 0x05 = 0x95.
    anim.typeSpeed = uint8_t((anim.typeSpeed & 0x30) | type << 6 | speed);
    anim.frames = uint8_t(count);
}

// Clips the range to the table instead of rejecting it, and logs nothing. A reversed range, or one
// wholly outside the table, leaves the loop without a pass. The flag is only added, so repeating a
// statement is harmless and the type and speed stay as they are.
void statementFlagRange(ScriptFile* script, uint8_t flag) {
    int32_t first, last;
    if (!readSymbol(script, &first) || !readSymbol(script, &last)) return;
    first = std::max(first, 0);
    last = std::min(last, MAXARTTILES - 1);
    for (int32_t tile = first; tile <= last; ++tile)
        tileAnim[tile].typeSpeed |= flag;
}

// A tile number outside the table is ignored without a message, unlike in alphahackrange, which
// reports through defs_checkTileRange. The alpha is still read, so the script moves past it.
void statementAlphaHack(ScriptFile* script) {
    int32_t tile;
    double alpha;
    if (!readSymbol(script, &tile) || scriptfile_readDouble(script, &alpha) != 0) return;
    if (uint32_t(tile) < uint32_t(MAXTILES)) tileAlphaCut[tile] = alphaByte(alpha);
}

void statementAlphaHackRange(ScriptFile* script, const char* keyword) {
    int32_t first, last;
    double alpha;
    if (!readSymbol(script, &first) || !readSymbol(script, &last) ||
        scriptfile_readDouble(script, &alpha) != 0)
        return;
    if (defs_checkTileRange("alphahackrange", &first, &last, script, keyword)) return;
    const uint8_t value = alphaByte(alpha);
    for (int32_t tile = first; tile <= last; ++tile)
        tileAlphaCut[tile] = value;
}

// Colour and blocking keep their low 8 bits, so 256 is stored as 0. An invalid tile is skipped
// without a message.
void statementSpriteCol(ScriptFile* script) {
    int32_t tile, colour, blocking;
    if (!readSymbol(script, &tile) || !readInt(script, &colour) || !readInt(script, &blocking)) return;
    if (uint32_t(tile) < uint32_t(MAXTILES))
        tileSpriteColor[tile] = TileSpriteColor{uint8_t(colour), uint8_t(blocking)};
}

// artfile: the tiles of an ART file read into memory as dummy tiles with pixels, optionally moved.
enum : int32_t { ARTFILE_FILE, ARTFILE_TILE };
const DefToken artFileTokens[] = {{"file", ARTFILE_FILE}, {"tile", ARTFILE_TILE}};

// Collects the options first, so `file` and `tile` may come in either order, then reads header,
// tables and pixels in turn. Tile entries change only once all three have succeeded; a failure in
// any of them leaves every tile untouched.
void statementArtFile(ScriptFile* script, const char* keyword) {
    char* blockEnd;
    if (scriptfile_findBraces(script, &blockEnd) != 0) return;
    const char* fileName = nullptr;
    int32_t tile = -1;
    // Kept apart from the number itself, so that an explicit `tile -1` is reported as invalid
    // while a block without `tile` keeps the numbers of the file.
    bool tileGiven = false;
    while (script->cursor < blockEnd) {
        const int32_t id = common_lookupToken(script, artFileTokens, 2);
        if (id == -2) break;
        if (id == ARTFILE_FILE) {
            char* token;
            if (scriptfile_nextToken(script, &token) == 0) fileName = token;
        } else if (id == ARTFILE_TILE) {
            scriptfile_readSymbol(script, &tile);
            tileGiven = true;
        }
    }
    if (!fileName) {
        DEF_LOG(LOG_ERROR, script, keyword, "artfile: filename missing");
        return;
    }
    const VfsHandle handle = vfs_open(fileName, 0);
    if (handle < 0) {
        DEF_LOG(LOG_ERROR, script, keyword, "artfile: couldn't open %s", fileName);
        return;
    }
    ArtFileReader reader;
    reader.handle = handle;
    reader.length = vfs_length(handle);
    ArtHeader header;
    // Once the file is open, failures are carried in this flag instead of returning, so that each
    // path reaches the release of the reader, the header and the handle at the end.
    bool good = tiles_readArtHeader(&reader, fileName, &header) == 0;
    if (!good) DEF_LOG(LOG_ERROR, script, keyword, "artfile: couldn't read %s", fileName);
    if (good && tileGiven) {
        if (!artTile(tile)) {
            // The flag stays true here: after the message the tiles are still loaded, at the
            // numbers the file's own header gives.
            DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid tile number", "artfile");
        } else if (int64_t(tile) + header.count - 1 >= MAXARTTILES) {
            // The moved range must stay within the tile tables.
            DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid tile range", "artfile");
            good = false;
        } else {
            // With tile 500 and a count of 20 the tiles become 500 to 519. The header is changed
            // before the tables and pixels are read, and the loop below also numbers its tiles
            // from header.first.
            header.first = tile;
            header.last = tile + header.count - 1;
        }
    }
    // The short circuit keeps the order: tables are read only after a good header, and pixels only
    // after good tables.
    good = good && tiles_readArtTables(&reader, fileName, &header) == 0 &&
           tiles_readArtIntoMemory(&reader, fileName, &header) == 0;
    if (good) {
        for (int i = 0; i < header.count; ++i) {
            // An empty tile in the file leaves the earlier tile as it was, as in any other ART file.
            if (!tiles_bit(header.present, i)) continue;
            // i indexes the arrays of the header, t the global tile tables; they differ by the
            // number of the first tile.
            const int t = header.first + i;
            tileSize[t] = TileSize{header.widths[i], header.heights[i]};
            tiles_unpackAnim(t, header.animWords[i]);
            tilePixels[t] = nullptr;
            tileLock[t] = ART_LOCK_DROPPED;
            // The earlier stored copy must be released before tileStoredPixels[t] is overwritten
            // below, since that entry is needed to find it.
            tiles_releaseStoredCopy(t);
            tiles_setBit(tileDummyBits, t, true);
            tileStoredPixels[t] = header.storedPixels[i];
            tileStoredSize[t] = header.storedSizes[i];
            // The block passes from the header to the tile. Clearing the header's pointer leaves
            // the tile as its only holder before tiles_freeArtHeader runs.
            header.storedPixels[i] = nullptr;
            tileArtFile[t] = ART_STORED_COPY;
            tiles_updateSizeBits(t);
        }
    }
    reader.release();
    tiles_freeArtHeader(&header);
    vfs_close(handle);
}

// Reads the picture into the tile and, on success, clears the tile's animation entry, so that the
// animation and offsets an ART file brings are not kept. Failures other than the two named below
// add no message here.
void statementDummyTileFromPic(ScriptFile* script, const char* keyword) {
    int32_t tile;
    char* fileName;
    if (!readSymbol(script, &tile) || scriptfile_nextToken(script, &fileName) != 0) return;
    if (!artTile(tile)) {
        DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid tile number", "importtile");
        return;
    }
    // An alpha cut of 255 keeps only fully opaque pixels: even an alpha of 254 becomes index 255.
    // The false means that no replacement texture is registered.
    const int result = tiles_importFromFile(fileName, tile, 255, false);
    if (result == IMPORT_MANY_TILES)
        DEF_LOG(LOG_ERROR, script, keyword, "importtile: more than one tile found in %s", fileName);
    else if (result == IMPORT_NO_PALETTE)
        DEF_LOG(LOG_ERROR, script, keyword, "importtile: no palette loaded");
    else if (result >= 0)
        tileAnim[tile] = TileAnim{};
}

enum : int32_t {
    TFT_FILE,
    TFT_ALPHACUT,
    TFT_XOFFSET,
    TFT_YOFFSET,
    TFT_TEXHITSCAN,
    TFT_NOFULLBRIGHT,
    TFT_TEXTURE,
    TFT_TRUENPOT,
    TFT_IFCRC,
    TFT_IFMATCH,
};
// Alternative spellings share one id, so the switch needs a single case per option.
const DefToken tileFromTextureTokens[] = {
    {"file", TFT_FILE},
    {"name", TFT_FILE},
    {"alphacut", TFT_ALPHACUT},
    {"xoffset", TFT_XOFFSET},
    {"xoff", TFT_XOFFSET},
    {"yoffset", TFT_YOFFSET},
    {"yoff", TFT_YOFFSET},
    {"texhitscan", TFT_TEXHITSCAN},
    {"nofullbright", TFT_NOFULLBRIGHT},
    {"texture", TFT_TEXTURE},
    {"truenpot", TFT_TRUENPOT},
    {"ifcrc", TFT_IFCRC},
    {"ifmatch", TFT_IFMATCH},
};

// Collects the whole block before acting, so the order of the options does not matter and the
// conditions of ifcrc and ifmatch govern all of them. With a file name the tile is imported and
// then adjusted; without one, only the offsets and flags of the existing tile change.
void statementTileFromTexture(ScriptFile* script, const char* keyword) {
    int32_t tile;
    if (!readSymbol(script, &tile)) return;
    char* blockEnd;
    if (scriptfile_findBraces(script, &blockEnd) != 0) return;
    const char* fileName = nullptr;
    int32_t alphaCut = 255, xOffset = 0, yOffset = 0;
    bool xGiven = false, yGiven = false, asTexture = false;
    // byte3 collects bits for typeSpeed, byte4 bits for extraFlags.
    uint8_t byte3 = 0, byte4 = 0;
    DefTileMatch match = {};
    while (script->cursor < blockEnd) {
        const int32_t id =
            common_lookupToken(script, tileFromTextureTokens,
                               int(sizeof tileFromTextureTokens / sizeof tileFromTextureTokens[0]));
        if (id == -2) break;
        int32_t value = 0;
        switch (id) {
        case TFT_FILE: {
            char* token;
            if (scriptfile_nextToken(script, &token) == 0) fileName = token;
            break;
        }
        case TFT_ALPHACUT:
            scriptfile_readSymbol(script, &alphaCut);
            // The range matters twice: the cut is compared with 8-bit alpha values, and
            // registerTexture turns it into a fraction that must stay between 0 and 1.
            alphaCut = std::clamp(alphaCut, 0, 255);
            break;
        case TFT_XOFFSET:
            scriptfile_readSymbol(script, &value);
            xOffset = std::clamp(value, -128, 127);
            xGiven = true;
            break;
        case TFT_YOFFSET:
            scriptfile_readSymbol(script, &value);
            yOffset = std::clamp(value, -128, 127);
            yGiven = true;
            break;
        case TFT_TEXHITSCAN:
            byte3 |= 0x20;
            break;
        case TFT_NOFULLBRIGHT:
            byte3 |= 0x10;
            break;
        case TFT_TEXTURE:
            asTexture = true;
            break;
        case TFT_TRUENPOT:
            byte4 |= 0x02;
            break;
        case TFT_IFCRC:
            scriptfile_readSymbol(script, &value);
            // The number is read as signed 32 bits and reinterpreted, so -1 in a script stands for
            // the checksum 0xFFFFFFFF.
            match.crc = uint32_t(value);
            match.hasCrc = true;
            break;
        case TFT_IFMATCH:
            defs_parseIfMatch(&match, script);
            break;
        default:
            break;
        }
    }
    // Checked only now, so that the script has already moved through the block when the statement
    // is rejected.
    if (!artTile(tile)) {
        DEF_LOG(LOG_ERROR, script, keyword, "tilefromtexture: missing or invalid tile number");
        return;
    }
    // A tile that fails the conditions is left alone without a message. This must precede all
    // writes below, as the conditions concern the tile's state before the statement.
    if (!defs_tileMatches(tile, match)) return;
    TileAnim& anim = tileAnim[tile];
    if (fileName) {
        // Set before the import, so the bit remains even if the import then fails.
        anim.extraFlags |= byte4;
        const int result = tiles_importFromFile(fileName, tile, alphaCut, asTexture);
        if (result == IMPORT_MANY_TILES) {
            DEF_LOG(LOG_ERROR, script, keyword, "tilefromtexture: more than one tile found in %s", fileName);
        } else if (result == IMPORT_NO_PALETTE) {
            DEF_LOG(LOG_ERROR, script, keyword, "tilefromtexture: no palette loaded");
        } else if (result >= 0) {
            // Must follow the import: for an ART file tiles_unpackAnim fills this same entry from
            // the file, and flags or offsets set earlier could be lost.
            anim.typeSpeed |= byte3;
            // An image carries no offsets, so it gets the given ones or 0. An ART file brings its
            // own, which only an explicit option replaces.
            if (xGiven || result == IMPORT_IMAGE) anim.xOffset = int8_t(xOffset);
            if (yGiven || result == IMPORT_IMAGE) anim.yOffset = int8_t(yOffset);
        }
        return;
    }
    anim.typeSpeed |= byte3;
    anim.extraFlags |= byte4;
    if (xGiven) anim.xOffset = int8_t(xOffset);
    if (yGiven) anim.yOffset = int8_t(yOffset);
    // Without a file name, the block passes without this message only if it gave an offset,
    // texhitscan or nofullbright.
    if (!xGiven && !yGiven && byte3 == 0)
        DEF_LOG(LOG_ERROR, script, keyword, "tilefromtexture: filename missing");
}

enum : int32_t { COPY_TILE, COPY_PAL, COPY_XOFFSET, COPY_YOFFSET, COPY_TEXHITSCAN, COPY_NOFULLBRIGHT };
const DefToken copyTileTokens[] = {
    {"tile", COPY_TILE},
    {"pal", COPY_PAL},
    {"xoffset", COPY_XOFFSET},
    {"xoff", COPY_XOFFSET},
    {"yoffset", COPY_YOFFSET},
    {"yoff", COPY_YOFFSET},
    {"texhitscan", COPY_TEXHITSCAN},
    {"nofullbright", COPY_NOFULLBRIGHT},
};

// The state of one copytile block as its options run. The tile starts as the destination, so a
// `pal` without a preceding `tile` recolours the destination's own pixels.
struct CopySource {
    int32_t tile;
    // The number of bytes in use in the scratch buffer. If it is 0 at the end of the block, the
    // destination is undefined.
    int32_t count = 0;
    bool havePixels = false;
    bool refused = false; // a source larger than the tile cache was named: the statement changes nothing
};

// Reads a source tile's pixels into the scratch buffer. False (nothing read) for an invalid tile,
// logged, for a tile without a size, which empties the count, and for a tile larger than the tile cache
// (a dummy tile of 32767 x 32767 has a size but no pixels to copy), logged, which refuses the statement.
bool readSource(CopySource* copy, int32_t tile, ScriptFile* script, const char* position) {
    // The copy state is not touched here, so a source read earlier in the block stays in use.
    if (!artTile(tile)) {
        DEF_LOG(LOG_ERROR, script, position, "%s: invalid tile number", "copytile");
        return false;
    }
    const TileSize size = tileSize[tile];
    if (size.x < 1 || size.y < 1) {
        copy->count = 0;
        return false;
    }
    const int64_t capacity = tiles_cacheCapacity();
    if (int64_t(size.x) * size.y > capacity) {
        DEF_LOG(LOG_ERROR, script, position,
                "copytile: tile %d (%d x %d) is larger than the tile cache (%lld bytes); it is not copied",
                tile, size.x, size.y, static_cast<long long>(capacity));
        copy->refused = true;
        return false;
    }
    // Both sides are at most 32767, so the product is at most 1073676289 and fits 32 bits.
    const int32_t count = int32_t(size.x) * size.y;
    defs_growPixelBuffer(count);
    tiles_readPixels(tile, count, defPixelBuffer.pixels);
    copy->count = count;
    copy->tile = tile;
    copy->havePixels = true;
    return true;
}

// Options act as they are read: `tile` loads pixels into the scratch buffer and `pal` remaps them
// in place. A `pal` therefore applies to the source named before it, and a later `tile` replaces
// the result. The destination is written only after the block ends.
void statementCopyTile(ScriptFile* script, const char* keyword) {
    int32_t destination;
    if (!readSymbol(script, &destination)) return;
    char* blockEnd;
    if (scriptfile_findBraces(script, &blockEnd) != 0) return;
    CopySource copy;
    copy.tile = destination;
    int32_t xOffset = 0, yOffset = 0;
    bool xGiven = false, yGiven = false, empty = true;
    uint8_t flags = 0;
    while (script->cursor < blockEnd) {
        const int32_t id =
            common_lookupToken(script, copyTileTokens, int(sizeof copyTileTokens / sizeof copyTileTokens[0]));
        if (id == -2) break;
        // A token that starts at or past blockEnd is not part of the block, so an empty pair of
        // braces still counts as empty.
        if (script->tokenStart < blockEnd) empty = false;
        int32_t value = 0;
        // Saved before the value is read, so that messages point at the option itself.
        const char* position = script->tokenStart;
        switch (id) {
        case COPY_TILE:
            if (scriptfile_readSymbol(script, &value) == 0) readSource(&copy, value, script, position);
            break;
        case COPY_PAL: {
            if (scriptfile_readSymbol(script, &value) != 0) break;
            // Loads the default source on first use only; reading again for each `pal` would throw
            // away the remapping done so far.
            if (!copy.havePixels && !readSource(&copy, copy.tile, script, position)) break;
            // The unsigned comparison also refuses negative numbers before palookup is indexed.
            if (uint32_t(value) >= 252) {
                LOG_F(LOG_ERROR, "copytile: palette index out of range (max=%d)", 251);
                break;
            }
            const uint8_t* table = palookup[value];
            if (!table) {
                DEF_LOG(LOG_ERROR, script, position, "copytile: palette %d has no shade table", value);
                break;
            }
            // Remapping in place makes several palettes chain: with `pal 2` and then `pal 3`,
            // index p ends as table3[table2[p]]. Only the first 256 entries of the table are used.
            for (int32_t i = 0; i < copy.count; ++i)
                defPixelBuffer.pixels[i] = table[defPixelBuffer.pixels[i]];
            break;
        }
        case COPY_XOFFSET:
            scriptfile_readSymbol(script, &xOffset);
            xGiven = true;
            break;
        case COPY_YOFFSET:
            scriptfile_readSymbol(script, &yOffset);
            yGiven = true;
            break;
        case COPY_TEXHITSCAN:
            flags |= 0x20;
            break;
        case COPY_NOFULLBRIGHT:
            flags |= 0x10;
            break;
        default:
            break;
        }
    }
    if (!artTile(destination)) {
        DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid tile number", "copytile");
        return;
    }
    // Must come before the next test: a refused source may leave the count at 0, which would
    // otherwise undefine the destination.
    if (copy.refused) return;
    if (empty || copy.count < 1) {
        tiles_undefineTile(destination);
        return;
    }
    if (copy.havePixels) tiles_storePixels(destination, copy.count, defPixelBuffer.pixels);
    // Copied before the destination's entries are written, as both may be the same tile.
    const TileSize sourceSize = tileSize[copy.tile];
    const TileAnim sourceAnim = tileAnim[copy.tile];
    tileSize[destination] = sourceSize;
    tiles_updateSizeBits(destination);
    TileAnim& anim = tileAnim[destination];
    anim.xOffset = xGiven ? clampOffset(xOffset) : sourceAnim.xOffset;
    anim.yOffset = yGiven ? clampOffset(yOffset) : sourceAnim.yOffset;
    // The destination keeps its own type and speed, takes the source's two flag bits and adds
    // those of the block. With 0x95 here, 0x20 in the source and nofullbright given: 0x85 + 0x20 =
    // 0xA5, then 0xB5. The frame count is not copied.
    anim.typeSpeed = uint8_t(((anim.typeSpeed & 0xCF) + (sourceAnim.typeSpeed & 0x30)) | flags);
}

// The import of an image: every pixel matched to the palette, column by column.
int importImage(const char* fileName, int tile, int alphaCut, bool asTexture, int32_t length) {
    int32_t width = 0, height = 0;
    // Decodes the first `length` bytes of vfs_wholeFileBuffer, so the file must have been read
    // whole before. The picture belongs to this function, and each return after a successful
    // decode frees it. The positive result on failure tells the caller to try the file as ART.
    uint32_t* picture = image_decodeFileBuffer(length, &width, &height);
    if (!picture) return 1; // not an image after all
    // The decoded size is tested on its own, since these numbers, not the declared ones, are
    // narrowed to 16 bits and size the buffer.
    if (width < 1 || height < 1 || width > TILE_MAX_SIDE || height > TILE_MAX_SIDE) {
        memory_free(picture);
        return IMPORT_BAD_SIZE;
    }
    // Colours cannot be matched without a palette. Testing this before tileSize is written leaves
    // the tile unchanged on failure.
    if (!(paletteLoadFlags & PALETTE_HAS_PALETTE)) {
        memory_free(picture);
        return IMPORT_NO_PALETTE;
    }
    tileSize[tile] = TileSize{int16_t(width), int16_t(height)};
    tiles_updateSizeBits(tile);
    defs_growPixelBuffer(int64_t(width) * height);
    colormatch_flushCache();
    uint8_t* out = defPixelBuffer.pixels;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = picture + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = row[x];
            const int alpha = int(pixel >> 24);
            // The picture is stored by rows, the tile by columns. In a picture 4 wide and 3 high,
            // the pixel at x = 2, y = 1 goes to 2 * 3 + 1 = 7. Pixels with an alpha below the cut
            // become index 255; with a cut of 0 no pixel does.
            out[int64_t(x) * height + y] =
                alpha < alphaCut ? 255
                                 : uint8_t(getclosestcol(int(pixel >> 16 & 255), int(pixel >> 8 & 255),
                                                         int(pixel & 255), 254, nullptr));
        }
    }
    tiles_storePixels(tile, width * height, out);
    memory_free(picture);
    return IMPORT_IMAGE;
}

// False, with the message, when a picture of width x height pixels could never be resident.
bool fitsTheCache(const char* fileName, const char* what, int32_t width, int32_t height) {
    // A tile takes one byte per pixel, so the pixel count compares directly with the capacity in
    // bytes: 4096 x 4096 needs 16777216.
    const int64_t capacity = tiles_cacheCapacity();
    if (int64_t(width) * height <= capacity) return true;
    LOG_F(LOG_ERROR, "%s: %s of %dx%d pixels is larger than the tile cache (%lld bytes); it is not imported.",
          fileName, what, width, height, static_cast<long long>(capacity));
    return false;
}

// The file an import reads: its length and its head, the whole file once that has been read. A file
// no larger than the head is read whole at once, into vfs_wholeFileBuffer.
class ImportFile {
public:
    // A file that cannot be opened counts as empty and goes through readWhole, which leaves the
    // length at 0. Callers therefore detect a failure by the length, not by the handle.
    explicit ImportFile(const char* name) : handle_(vfs_open(name, 0)) {
        const int32_t claimed = handle_ >= 0 ? std::max(vfs_length(handle_), 0) : 0;
        if (claimed <= IMAGE_HEADER_BYTES) {
            readWhole();
            return;
        }
        // A member that holds less than it claims is as long as what it holds.
        headBytes_.resize(size_t(IMAGE_HEADER_BYTES));
        headLength = readUpTo(headBytes_.data(), IMAGE_HEADER_BYTES);
        head = headBytes_.data();
        length = headLength < IMAGE_HEADER_BYTES ? headLength : claimed;
    }
    ~ImportFile() { vfs_close(handle_); }
    // A copy would close the same handle twice, and its head could point into the other object's
    // bytes.
    ImportFile(const ImportFile&) = delete;
    ImportFile& operator=(const ImportFile&) = delete;

    // Reads the whole file into vfs_wholeFileBuffer (once) and makes it the head. False when it cannot
    // be read whole (logged by the file system); the head then holds nothing.
    bool readWhole() {
        if (whole_) return length > 0;
        // Set before reading, so a failed attempt is not repeated; later calls just report its
        // outcome.
        whole_ = true;
        length = 0;
        // Reading the head has moved the file position, so it must return to the start first.
        if (handle_ >= 0 && vfs_seek(handle_, 0, 0) == 0) length = std::max(vfs_readWholeFile(handle_), 0);
        // From here the head lies in a global buffer that this object does not own and that
        // another whole-file read may overwrite.
        head = vfs_wholeFileBuffer;
        headLength = length;
        return length > 0;
    }
    // The `count` bytes after a one-tile ART file's 24-byte header, or null when the file is shorter.
    const uint8_t* pixels(int32_t count) {
        // A 64 x 64 tile needs 4096 + 24 = 4120 bytes. Extra bytes at the end are accepted.
        if (int64_t(length) < int64_t(count) + 24) return nullptr;
        if (whole_) return head + 24;
        // For a larger file only the pixels are read, straight into the scratch buffer, so the
        // result stays valid only until that buffer is used again.
        defs_growPixelBuffer(count);
        if (vfs_seek(handle_, 24, 0) != 24 || readUpTo(defPixelBuffer.pixels, count) != count) return nullptr;
        return defPixelBuffer.pixels;
    }

    const uint8_t* head = nullptr;
    // Never more than length. While the two differ, only this many bytes may be read through head.
    int32_t headLength = 0;
    int32_t length = 0;

private:
    // vfs_read may deliver less than asked for, so this repeats until the count is reached or a
    // read yields nothing. The result can be short, and callers must compare it.
    int32_t readUpTo(uint8_t* buffer, int32_t count) {
        int32_t got = 0;
        while (got < count) {
            const int32_t n = vfs_read(handle_, buffer + got, count - got);
            if (n <= 0) break;
            got += n;
        }
        return got;
    }

    VfsHandle handle_;
    // The head points into this storage until the file is read whole, so it must not be resized in
    // between.
    std::vector<uint8_t> headBytes_;
    bool whole_ = false;
};

// Registers the file as the replacement for palette 0. The cut is inverted into a fraction: 255
// gives 0.0, 51 gives 0.8 and 0 gives 1.0.
void registerTexture(const char* fileName, int tile, int alphaCut) {
    hightile_setReplacement(tile, 0, fileName, 0xA0, float(255 - alphaCut) / 255.0f, 1.0f, 1.0f, 1.0f, 1.0f);
}

} // namespace

// Probes the size from the file's head, then decodes it as an image or, if that is not possible,
// reads it as a one-tile ART file. The size, cache and palette refusals come before any change to
// the tile. Negative results mean failure to the callers above, which adjust the animation entry
// only for results of 0 or more.
int tiles_importFromFile(const char* fileName, int tile, int alphaCut, bool asTexture) {
    if (!tiles_valid(tile) || common_checkFileExists(fileName) != 0) return IMPORT_NO_FILE;
    ImportFile file(fileName);
    // The first bytes tell an image's size: what could never be a tile is refused before the rest of
    // the file is read or a picture decoded.
    int32_t declaredWidth = 0, declaredHeight = 0;
    const int probe =
        image_headerDimensions(file.head, file.headLength, file.length, &declaredWidth, &declaredHeight);
    if (probe < 0 && file.readWhole()) // only the whole file tells
        image_getDimensions(file.head, file.length, &declaredWidth, &declaredHeight);
    if (declaredWidth > 0 && declaredHeight > 0) {
        // Sizes the tile's 16-bit fields cannot hold are refused before the picture is allocated.
        if (declaredWidth > TILE_MAX_SIDE || declaredHeight > TILE_MAX_SIDE) {
            LOG_F(LOG_ERROR, "%s: image of %dx%d pixels is too large for a tile", fileName, declaredWidth,
                  declaredHeight);
            return IMPORT_BAD_SIZE;
        }
        if (!fitsTheCache(fileName, "image", declaredWidth, declaredHeight)) return IMPORT_BAD_SIZE;
        // A result of 0 or less is final. The positive one means the decoder rejected the data,
        // and the file then gets its chance as ART.
        if (file.readWhole()) {
            const int result = importImage(fileName, tile, alphaCut, asTexture, file.length);
            if (result <= 0) {
                if (result == IMPORT_IMAGE && asTexture) registerTexture(fileName, tile, alphaCut);
                return result;
            }
        }
        file.head = vfs_wholeFileBuffer;
        file.headLength = file.length;
    }

    // For a file not read whole, head holds just headLength bytes while length counts the entire
    // file. The fields used below all lie within the first 24 bytes.
    const int check = tiles_checkArtBuffer(file.head, file.length);
    if (check == -1) return IMPORT_TOO_SHORT;
    // Other failures are passed on multiplied, so -2 becomes -512; the sign still marks them as
    // failures.
    if (check < 0) return check * 256;
    const int32_t width = byteorder_le16(file.head + 16);
    const int32_t height = byteorder_le16(file.head + 18);
    if (width > TILE_MAX_SIDE || height > TILE_MAX_SIDE) {
        LOG_F(LOG_ERROR, "Unable to load art: tile size %dx%d exceeds %d: data likely corrupt.", width,
              height, TILE_MAX_SIDE);
        return IMPORT_BAD_ART;
    }
    if (!fitsTheCache(fileName, "tile", width, height)) return IMPORT_BAD_SIZE;
    // The first change to the tile on the ART path; the refusals above leave it as it was.
    tiles_unpackAnim(tile, byteorder_le32(file.head + 20));
    if (width == 0 || height == 0) {
        tiles_undefineTile(tile);
        return IMPORT_ART_EMPTY;
    }
    tileSize[tile] = TileSize{int16_t(width), int16_t(height)};
    tiles_updateSizeBits(tile);
    const uint8_t* pixels = file.pixels(width * height);
    // The size is already in the table, so a file with too few pixel bytes leaves a dummy tile of
    // the declared size.
    if (!pixels) {
        tiles_makeDummyTile(tile);
        return IMPORT_ART_SHORT;
    }
    tiles_storePixels(tile, width * height, pixels);
    if (asTexture) registerTexture(fileName, tile, alphaCut);
    return IMPORT_ART;
}

// Handlers that log get the keyword for their messages; the others clip or skip bad numbers
// silently. An id without a case does nothing.
void defs_tileStatement(int32_t statement, ScriptFile* script, const char* keyword) {
    switch (statement) {
    case DEF_DUMMYTILE:
        statementDummyTile(script, keyword);
        break;
    case DEF_DUMMYTILERANGE:
        statementDummyTileRange(script, keyword);
        break;
    case DEF_DUMMYTILEFROMPIC:
        statementDummyTileFromPic(script, keyword);
        break;
    case DEF_TILEFROMTEXTURE:
        statementTileFromTexture(script, keyword);
        break;
    case DEF_COPYTILE:
        statementCopyTile(script, keyword);
        break;
    case DEF_ARTFILE:
        statementArtFile(script, keyword);
        break;
    case DEF_SETUPTILE:
        statementSetupTile(script, keyword);
        break;
    case DEF_SETUPTILERANGE:
        statementSetupTileRange(script, keyword);
        break;
    case DEF_UNDEFINETILE:
        statementUndefineTile(script, keyword);
        break;
    case DEF_UNDEFINETILERANGE:
        statementUndefineTileRange(script, keyword);
        break;
    case DEF_ANIMTILERANGE:
        statementAnimTileRange(script, keyword);
        break;
    case DEF_NOFULLBRIGHTRANGE:
        // The two range statements share one handler and differ only in the bit, which is the same
        // one that nofullbright and texhitscan set in tilefromtexture and copytile.
        statementFlagRange(script, 0x10);
        break;
    case DEF_TEXHITSCANRANGE:
        statementFlagRange(script, 0x20);
        break;
    case DEF_ALPHAHACK:
        statementAlphaHack(script);
        break;
    case DEF_ALPHAHACKRANGE:
        statementAlphaHackRange(script, keyword);
        break;
    case DEF_SPRITECOL:
        statementSpriteCol(script);
        break;
    default:
        break;
    }
}
