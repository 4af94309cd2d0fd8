// What every DEF statement shares: the tile checks, `ifmatch` conditions, block skipping and the pixel
// scratch buffer.
#include "engine/art/defs_check.h"

#include "engine/art/tiles.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"

// Holds the groundwork the statement parsers share: tile checks that report in the name of the
// calling statement, a reader and a test for tile conditions, and one byte buffer reused between
// statements. A check returns 1 once its message is logged, so the caller just drops what it was
// doing. A condition filled by defs_parseIfMatch is tested later, against the tile as it is by
// then.
DefPixelBuffer defPixelBuffer;

namespace {
const TestResetHook resetHook(defs_freePixelBuffer);

enum : int32_t { IFMATCH_CRC32, IFMATCH_SIZE };
const DefToken ifMatchTokens[] = {{"crc32", IFMATCH_CRC32}, {"size", IFMATCH_SIZE}};

} // namespace

void defs_freePixelBuffer() {
    memory_free(defPixelBuffer.pixels);
    defPixelBuffer = {};
}

void defs_skipBlockEnd(ScriptFile* script, char* blockEnd) {
    script->cursor = blockEnd < script->end ? blockEnd + 1 : script->end;
}

// Frees before allocating, so the old and new buffers do not exist together. The size is kept in
// 32 bits, so a request must fit an int32.
void defs_growPixelBuffer(int64_t size) {
    if (size <= defPixelBuffer.size) return;
    memory_free(defPixelBuffer.pixels);
    defPixelBuffer.pixels = static_cast<uint8_t*>(memory_alloc(size_t(size)));
    defPixelBuffer.size = int32_t(size);
}

int defs_checkTile(const char* statement, int32_t tile, ScriptFile* script, const char* keyword) {
    if (uint32_t(tile) < uint32_t(MAXARTTILES)) return 0;
    DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid tile number", statement);
    return 1;
}

int defs_checkTileRange(const char* statement, int32_t* first, int32_t* last, ScriptFile* script,
                        const char* keyword) {
    // The swap comes before the bounds test and goes through the pointers, so callers can loop
    // upwards: 20..10 comes back as 10..20 and passes.
    if (*last < *first) {
        DEF_LOG(LOG_WARNING, script, keyword, "%s: backwards tile range", statement);
        const int32_t swap = *first;
        *first = *last;
        *last = swap;
    }
    if (uint32_t(*first) < uint32_t(MAXARTTILES) && uint32_t(*last) < uint32_t(MAXARTTILES)) return 0;
    DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid tile range", statement);
    return 1;
}

void defs_parseIfMatch(DefTileMatch* match, ScriptFile* script) {
    char* blockEnd;
    if (scriptfile_findBraces(script, &blockEnd) != 0) return;
    while (script->cursor < blockEnd) {
        const int32_t id = common_lookupToken(script, ifMatchTokens, 2);
        // -2 ends the block early; another unknown id matches no branch and is passed over.
        if (id == -2) break;
        int32_t value = 0;
        if (id == IFMATCH_CRC32) {
            scriptfile_readSymbol(script, &value);
            match->crc = uint32_t(value);
            match->hasCrc = true;
        } else if (id == IFMATCH_SIZE) {
            int32_t height = 0;
            scriptfile_readSymbol(script, &value);
            scriptfile_readSymbol(script, &height);
            match->width = value;
            match->height = height;
            match->hasSize = true;
        }
    }
}

// An empty condition matches; with both parts set, both must hold.
bool defs_tileMatches(int tile, const DefTileMatch& match) {
    if (match.hasCrc && tiles_pixelCrc32(tile) != match.crc) return false;
    if (match.hasSize) {
        if (uint32_t(tile) >= uint32_t(MAXTILES)) return false;
        if (tileSize[tile].x != match.width || tileSize[tile].y != match.height) return false;
    }
    return true;
}
