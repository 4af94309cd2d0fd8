#pragma once
// What every DEF statement shares: the tile checks, `ifmatch` conditions, block skipping, the message
// prefix and the pixel scratch buffer. Main thread only.
#include "engine/console/common.h"
#include "engine/console/scriptfile.h"
#include "engine/core/log.h"

#include <cstdint>

// "%s:%d: " of a message about the token at `position` of the script.
#define DEF_LOG(level, script, position, format, ...)                                                        \
    LOG_F(level, "%s:%d: " format, (script)->fileName, scriptfile_lineOf((script), (position)), ##__VA_ARGS__)

// The condition of an `ifmatch` block: the tile's pixel CRC-32 and its size.
struct DefTileMatch {
    uint32_t crc;
    int32_t width;
    int32_t height;
    bool hasCrc;
    bool hasSize;
};

// The tile statements' pixel scratch buffer (copytile, the image import): grows only; freed at the end
// of every load.
struct DefPixelBuffer {
    uint8_t* pixels = nullptr;
    int32_t size = 0;
};
extern DefPixelBuffer defPixelBuffer;

// Grows defPixelBuffer to at least `size` bytes (its old content is not kept).
void defs_growPixelBuffer(int64_t size);
// Frees defPixelBuffer; its size becomes 0.
void defs_freePixelBuffer();
// Sets the cursor one past the block's closing brace.
void defs_skipBlockEnd(ScriptFile* script, char* blockEnd);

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
