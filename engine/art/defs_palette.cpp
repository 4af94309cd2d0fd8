// The DEF statements for palette tints, palette tables and the 2D editor's colours.
#include "engine/art/defs_palette.h"

#include "engine/art/colormatch.h"
#include "engine/art/defs_check.h"
#include "engine/art/defs_local.h"
#include "engine/art/defs_read.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/console/common.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include <algorithm>
#include <iterator>

// Runs the DEF statements that change palettes. defs_paletteStatement picks a handler by statement
// id; the handler reads its arguments or block from the script, checks them, and then writes to
// the tint store, the palette, shade and blend tables, or the editor colours. The table statements
// share one handler, which works through the block's sub-keywords in script order, so later ones
// act on what earlier ones left. paletteLoadFlags ties the statements together: generating some
// tables needs shade tables loaded first, and table 0 raises or clears the flags.
int32_t globalflags;

namespace {

// Of the globals written here, globalflags is the one defined here, so its reset belongs here too;
// the tables and flags set through the other headers are not touched by this hook.
const TestResetHook resetHook([] { globalflags = 0; });

// The highest palette number a generated shade table may have; the numbers above it name a tile's
// detail, glow, specular and normal maps elsewhere in the definitions.
constexpr int LAST_LOOKUP_PALETTE = 251;

using defsread::openBlock;
using defsread::readInt;
using defsread::readSymbol;

// The six colour keys must stay consecutive and in this order, because statementTint turns a key
// into an array index by subtracting TINT_RED. TINT_SHADEBLUE, for example, becomes index 5.
enum TintKey {
    TINT_PAL,
    TINT_RED,
    TINT_GREEN,
    TINT_BLUE,
    TINT_SHADERED,
    TINT_SHADEGREEN,
    TINT_SHADEBLUE,
    TINT_FLAGS
};
const DefToken tintTokens[] = {
    {"pal", TINT_PAL},       {"red", TINT_RED},
    {"r", TINT_RED},         {"green", TINT_GREEN},
    {"g", TINT_GREEN},       {"blue", TINT_BLUE},
    {"b", TINT_BLUE},        {"shadered", TINT_SHADERED},
    {"sr", TINT_SHADERED},   {"shadegreen", TINT_SHADEGREEN},
    {"sg", TINT_SHADEGREEN}, {"shadeblue", TINT_SHADEBLUE},
    {"sb", TINT_SHADEBLUE},  {"flags", TINT_FLAGS},
};

// Collects the whole block before storing anything, so keys may come in any order and a repeated
// key overrides the earlier one. Colours not given keep white for the tint and black for the shade
// part.
void statementTint(ScriptFile* script, const char* keyword) {
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    int32_t palette = -1, flags = 0;
    int32_t colour[6] = {255, 255, 255, 0, 0, 0}; // red, green, blue, shade red, green, blue
    while (script->cursor < blockEnd) {
        const int32_t id =
            common_lookupToken(script, tintTokens, int(sizeof tintTokens / sizeof tintTokens[0]));
        // A result of -2 ends the block early. Any other id without a case, such as an unknown
        // word, falls to the default and is passed over one token at a time.
        if (id == -2) break;
        int32_t value = 0;
        switch (id) {
        case TINT_PAL:
            readSymbol(script, &palette);
            break;
        case TINT_FLAGS:
            readSymbol(script, &flags);
            // Only the low 16 bits are kept, so 0x12345 becomes 0x2345. statementDefineTint passes
            // its flags on without this mask.
            flags &= 0xffff;
            break;
        case TINT_RED:
        case TINT_GREEN:
        case TINT_BLUE:
        case TINT_SHADERED:
        case TINT_SHADEGREEN:
        case TINT_SHADEBLUE:
            readInt(script, &value);
            // Out-of-range values are pulled to the nearest limit: 300 becomes 255 and -5 becomes
            // 0.
            colour[id - TINT_RED] = std::clamp(value, 0, 255);
            break;
        default:
            break;
        }
    }
    // Catches both a block without "pal" and one that gives a negative number, since palette
    // starts at -1.
    if (palette < 0) {
        DEF_LOG(LOG_ERROR, script, keyword, "tint: missing palette index");
        return;
    }
    // A palette number that is too high drops the tint without a message, unlike a missing one.
    if (palette >= 256) return;
    hightile_setTint(palette, colour[0], colour[1], colour[2], colour[3], colour[4], colour[5], flags);
}

// The one-line form: five values in fixed order, all required. If one can't be read nothing is
// stored, and the shade colour is always black.
void statementDefineTint(ScriptFile* script) {
    int32_t palette, r, g, b, flags;
    if (!readSymbol(script, &palette) || !readInt(script, &r) || !readInt(script, &g) ||
        !readInt(script, &b) || !readInt(script, &flags))
        return;
    // Compared unsigned: a negative palette is no palette either.
    if (uint32_t(palette) >= 256u) return;
    // Colours are masked here, not clamped as in statementTint, so they wrap: 256 becomes 0 and -1
    // becomes 255.
    hightile_setTint(palette, r & 0xff, g & 0xff, b & 0xff, 0, 0, 0, flags);
}

// Red, green and blue must stay consecutive, as statementMakePalookup subtracts MK_RED to index
// its colour array.
enum MakeKey { MK_PAL, MK_RED, MK_GREEN, MK_BLUE, MK_REMAPPAL, MK_REMAPSELF, MK_NOFLOORPAL };
const DefToken makeTokens[] = {
    {"pal", MK_PAL},
    {"red", MK_RED},
    {"r", MK_RED},
    {"green", MK_GREEN},
    {"g", MK_GREEN},
    {"blue", MK_BLUE},
    {"b", MK_BLUE},
    {"remappal", MK_REMAPPAL},
    {"remapself", MK_REMAPSELF},
    {"nofloorpal", MK_NOFLOORPAL},
};

// Builds a shade table from an existing one and a fog colour. The block is read in full first and
// then checked as a whole, so a bad value anywhere leaves the tables as they were.
void statementMakePalookup(ScriptFile* script, const char* keyword) {
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    int32_t palette = 0, remapPal = 0, noFloorValue = 0;
    int32_t colour[3] = {0, 0, 0};
    bool havePalette = false, haveNoFloor = false;
    int remapPalCount = 0, remapSelfCount = 0;
    while (script->cursor < blockEnd) {
        const int32_t id =
            common_lookupToken(script, makeTokens, int(sizeof makeTokens / sizeof makeTokens[0]));
        if (id == -2) break;
        int32_t value = 0;
        switch (id) {
        case MK_PAL:
            // The result of the last "pal" counts: a second one that can't be read clears
            // havePalette again, and the statement is refused.
            havePalette = readSymbol(script, &palette);
            break;
        case MK_RED:
        case MK_GREEN:
        case MK_BLUE:
            readInt(script, &value);
            // Colours are on the 0..63 scale here and are multiplied by 4 when passed on, so 63
            // ends up as 252. The "makepalookup" sub-block of a table statement takes 0..255
            // instead.
            colour[id - MK_RED] = std::clamp(value, 0, 63);
            break;
        case MK_REMAPPAL:
            // Uses are counted instead of flagged, so that giving the same keyword twice is
            // refused just like mixing the two.
            if (readSymbol(script, &remapPal)) remapPalCount++;
            break;
        case MK_REMAPSELF:
            remapSelfCount++;
            break;
        case MK_NOFLOORPAL:
            if (readSymbol(script, &value)) {
                noFloorValue = value >= 1;
                haveNoFloor = true;
            }
            break;
        default:
            break;
        }
    }
    if (!havePalette) {
        DEF_LOG(LOG_ERROR, script, keyword, "makepalookup: missing palette index");
        return;
    }
    // Table 0 can't be a target here, as it is the default source for the others.
    if (palette < 1 || palette > LAST_LOOKUP_PALETTE) {
        DEF_LOG(LOG_ERROR, script, keyword, "makepalookup: palette index out of range (1 .. %d)",
                LAST_LOOKUP_PALETTE);
        return;
    }
    if (remapPalCount + remapSelfCount > 1) {
        DEF_LOG(LOG_ERROR, script, keyword,
                "makepalookup: must have exactly one of either 'remappal' or 'remapself'");
        return;
    }
    // The unsigned comparison also refuses negative numbers. Table 0 is allowed as a source,
    // though not as a target.
    if (remapPalCount && uint32_t(remapPal) > uint32_t(LAST_LOOKUP_PALETTE)) {
        DEF_LOG(LOG_ERROR, script, keyword, "makepalookup: remap index out of range (max=%d)",
                LAST_LOOKUP_PALETTE);
        return;
    }
    // With neither remap keyword the source is table 0; with "remapself" it is the table being
    // replaced.
    const int remap = remapPalCount ? remapPal : remapSelfCount ? palette : 0;
    // A source of 0 forces the value to 1, whatever "nofloorpal" said. For other sources an
    // explicit "nofloorpal" wins, and without one the source table's own setting is inherited.
    // With "remappal 5" and no "nofloorpal", noFloorPal[5] is used.
    const uint8_t noFloors = remap == 0 ? 1 : haveNoFloor ? uint8_t(noFloorValue) : noFloorPal[remap];
    palette_makePalookup(palette, palookup[remap], colour[0] * 4, colour[1] * 4, colour[2] * 4, noFloors);
}

// Generates a pure fog table: no source table is passed and the no-floor value is fixed at 1.
// Colours use the 0..63 scale, clamped and then multiplied by 4.
void statementFogpal(ScriptFile* script) {
    int32_t palette, r, g, b;
    if (!readSymbol(script, &palette) || !readInt(script, &r) || !readInt(script, &g) || !readInt(script, &b))
        return;
    // Unsigned, so negative numbers are dropped too; neither case gives a message.
    if (uint32_t(palette) >= uint32_t(PALETTE_COUNT)) return;
    palette_makePalookup(palette, nullptr, std::clamp(r, 0, 63) * 4, std::clamp(g, 0, 63) * 4,
                         std::clamp(b, 0, 63) * 4, 1);
}

// Fills the blend modes of tables 1 to n with evenly stepped alphas, one for each direction, and
// records n. Table 0 is left alone, and n = 0 changes only the count.
void statementNumAlphaTables(ScriptFile* script, const char* keyword) {
    int32_t n;
    if (!readInt(script, &n)) return;
    // The accepted counts are 0, the powers of two up to 128, and the numbers one below them. The
    // highest index written is therefore 128.
    static const int32_t allowed[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 127, 128};
    if (std::find(std::begin(allowed), std::end(allowed), n) == std::end(allowed)) {
        DEF_LOG(LOG_ERROR, script, keyword, "numalphatables: invalid value %d", n);
        return;
    }
    // The divisor is picked so that the two alphas of a table add up to 1 and the steps end at or
    // just short of one half. For n = 1, m is 3 and table 1 gets 2/3 and 1/3. For n = 2, m is 4:
    // table 1 gets 3/4 and 1/4, table 2 gets 1/2 twice.
    const int32_t m = n % 2 == 0 ? 2 * n : 2 * n + 1;
    for (int32_t i = 1; i <= n; i++) {
        glBlendModes[i][0] = {float(m - i) / float(m), GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
        glBlendModes[i][1] = {float(i) / float(m), GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
    }
    numalphatabs = uint8_t(n);
}

// Clips the range to 1..PALETTE_COUNT - 1 instead of refusing it, so table 0 is never marked. A
// reversed range, or one wholly outside, makes the loop run zero times.
void statementNoFloorPalRange(ScriptFile* script) {
    int32_t first, last;
    if (!readSymbol(script, &first) || !readSymbol(script, &last)) return;
    first = std::max(first, 1);
    last = std::min(last, PALETTE_COUNT - 1);
    for (int32_t palette = first; palette <= last; palette++)
        noFloorPal[palette] = 1;
}

// Serves three statements that differ only in what they remove. Unlike statementNoFloorPalRange it
// refuses a bad range outright, so nothing is removed unless both ends lie in 0..255 and in order.
void statementUndefRange(ScriptFile* script, const char* keyword, int32_t statement) {
    int32_t first, last;
    if (!readSymbol(script, &first) || !readSymbol(script, &last)) return;
    const char* name = statement == DEF_UNDEFBASEPALETTERANGE ? "undefbasepaletterange"
                       : statement == DEF_UNDEFPALOOKUPRANGE  ? "undefpalookuprange"
                                                              : "undefblendtablerange";
    if (last < first || uint32_t(first) >= 256u || uint32_t(last) >= 256u) {
        DEF_LOG(LOG_ERROR, script, keyword, "%s: invalid range (%d .. %d)", name, first, last);
        return;
    }
    for (int32_t n = first; n <= last; n++) {
        if (statement == DEF_UNDEFBASEPALETTERANGE)
            palette_removeBasePalette(n);
        else if (statement == DEF_UNDEFPALOOKUPRANGE)
            palette_removePalookup(n);
        else
            palette_removeBlendTable(n);
    }
    // Table 0 stands for the whole kind in the load flags, so removing it clears the matching
    // flag. After that, statements that require loaded shade tables refuse to run.
    if (first == 0)
        paletteLoadFlags &= uint8_t(~(statement == DEF_UNDEFBASEPALETTERANGE ? PALETTE_HAS_PALETTE
                                      : statement == DEF_UNDEFPALOOKUPRANGE  ? PALETTE_HAS_SHADES
                                                                             : PALETTE_HAS_TRANSLUCENCY));
}

void statement2dCol(ScriptFile* script) {
    int32_t index, r, g, b;
    if (!readInt(script, &index) || !readInt(script, &r) || !readInt(script, &g) || !readInt(script, &b))
        return;
    if (uint32_t(index) >= 256u) return;
    // The channels are stored blue first, then green, then red, although the statement gives red
    // first. Code that fills or reads these entries must keep that order.
    editorColorRgb[index][0] = uint8_t(std::clamp(b, 0, 63) * 4);
    editorColorRgb[index][1] = uint8_t(std::clamp(g, 0, 63) * 4);
    editorColorRgb[index][2] = uint8_t(std::clamp(r, 0, 63) * 4);
}

// Ties consecutive editor colours to consecutive palette indices, and marks each entry as fixed.
void statement2dColIdxRange(ScriptFile* script) {
    int32_t firstColour, start, end;
    if (!readInt(script, &firstColour) || !readInt(script, &start) || !readInt(script, &end)) return;
    if (uint32_t(firstColour) >= 256u || end < start) return;
    // The count stops at editor colour 255. With firstColour 250, start 10 and end 30 it is
    // min(20, 5) + 1 = 6, so colours 250..255 get indices 10..15. The subtraction is done in 64
    // bits because end - start can overflow 32.
    const int64_t count = std::min<int64_t>(int64_t(end) - start, 255 - firstColour) + 1;
    for (int64_t k = 0; k < count; k++) {
        editorColorFixed[firstColour + k] = 1;
        editorColorIndex[firstColour + k] = uint8_t(start + k);
    }
}

// One "raw" sub-block's file: `length` bytes wanted at `offset`. Returns the bytes read (at least
// `minimum`) into `out`, or -1 after the statement's message. The file is closed on every path.
enum RawKey { RAW_FILE, RAW_OFFSET, RAW_SHIFTLEFT, RAW_NOSHADES };
const DefToken rawTokens[] = {
    {"file", RAW_FILE},
    {"offset", RAW_OFFSET},
    {"shiftleft", RAW_SHIFTLEFT},
    {"noshades", RAW_NOSHADES},
};

// What a "raw" sub-block asked for. The defaults mean the start of the file and no shift; a null
// file means none was named, which readRaw reports. The name is the script's own token, not a
// copy, so it must not outlive the script's text.
struct RawBlock {
    const char* file = nullptr;
    int32_t offset = 0;
    int32_t shift = 0;
    bool noShades = false;
};

// Only gathers the values. Checking is left to the caller and readRaw, since the limits differ by
// table kind.
void parseRawBlock(ScriptFile* script, RawBlock* raw) {
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    while (script->cursor < blockEnd) {
        const int32_t id = common_lookupToken(script, rawTokens, int(sizeof rawTokens / sizeof rawTokens[0]));
        if (id == -2) break;
        char* token;
        switch (id) {
        case RAW_FILE:
            if (scriptfile_nextToken(script, &token) == 0) raw->file = token;
            break;
        case RAW_OFFSET:
            readInt(script, &raw->offset);
            break;
        case RAW_SHIFTLEFT:
            readInt(script, &raw->shift);
            break;
        case RAW_NOSHADES:
            raw->noShades = true;
            break;
        default:
            break;
        }
    }
}

// Asks for `length` bytes but accepts fewer, down to `minimum`. Callers that need the whole table
// pass the same number for both. `out` must have room for `length` bytes.
int32_t readRaw(ScriptFile* script, const char* position, const char* statement, const RawBlock& raw,
                int32_t length, int32_t minimum, uint8_t* out) {
    if (!raw.file) {
        DEF_LOG(LOG_ERROR, script, position, "%s: filename missing", statement);
        return -1;
    }
    if (raw.offset < 0) {
        DEF_LOG(LOG_ERROR, script, position, "%s: invalid file offset", statement);
        return -1;
    }
    const VfsHandle handle = vfs_open(raw.file, 0);
    if (handle < 0) {
        DEF_LOG(LOG_ERROR, script, position, "%s: couldn't open %s", statement, raw.file);
        return -1;
    }
    // Starting at -1 sends a failed seek into the same error branch as a short read, after the
    // file is closed.
    int32_t got = -1;
    if (vfs_seek(handle, raw.offset, 0) == raw.offset) got = vfs_read(handle, out, length);
    vfs_close(handle);
    if (got < minimum) {
        DEF_LOG(LOG_ERROR, script, position, "%s: couldn't read %s", statement, raw.file);
        return -1;
    }
    return got;
}

// The ids shared by the three table statements; tableKeyAllowed decides which of them apply to
// which.
enum TableKey {
    TB_RAW,
    TB_COPY,
    TB_UNDEF,
    TB_FLOORPAL,
    TB_NOFLOORPAL,
    TB_FOGPAL,
    TB_MAKEPALOOKUP,
    TB_GLBLEND
};
const DefToken tableTokens[] = {
    {"raw", TB_RAW},
    {"copy", TB_COPY},
    {"undef", TB_UNDEF},
    {"floorpal", TB_FLOORPAL},
    {"nofloorpal", TB_NOFLOORPAL},
    {"fogpal", TB_FOGPAL},
    {"makepalookup", TB_MAKEPALOOKUP},
    {"glblend", TB_GLBLEND},
};
// The keywords each table statement knows; the others are passed over as unknown words.
bool tableKeyAllowed(int32_t statement, int32_t id) {
    if (id == TB_RAW || id == TB_COPY || id == TB_UNDEF) return true;
    if (id == TB_GLBLEND) return statement == DEF_BLENDTABLE;
    // What remains is the floor, fog and remap keywords, which make sense for shade tables alone.
    return statement == DEF_PALOOKUP;
}

enum ColourKey { COL_RED, COL_GREEN, COL_BLUE, COL_REMAPPAL, COL_REMAPSELF };
const DefToken colourTokens[] = {
    {"red", COL_RED},   {"r", COL_RED},  {"green", COL_GREEN},       {"g", COL_GREEN},
    {"blue", COL_BLUE}, {"b", COL_BLUE}, {"remappal", COL_REMAPPAL}, {"remapself", COL_REMAPSELF},
};
// A "fogpal" or "makepalookup" sub-block: colours clamped to 0..255 and the remap index (-1 when
// neither remap keyword was given; "remapself" gives the table's own number).
void parseColourBlock(ScriptFile* script, int32_t self, int32_t colour[3], int32_t* remap) {
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    while (script->cursor < blockEnd) {
        const int32_t id =
            common_lookupToken(script, colourTokens, int(sizeof colourTokens / sizeof colourTokens[0]));
        if (id == -2) break;
        int32_t value = 0;
        switch (id) {
        case COL_RED:
        case COL_GREEN:
        case COL_BLUE:
            readInt(script, &value);
            colour[id - COL_RED] = std::clamp(value, 0, 255);
            break;
        case COL_REMAPPAL:
            readSymbol(script, remap);
            break;
        case COL_REMAPSELF:
            *remap = self;
            break;
        default:
            break;
        }
    }
}

// The position of a name is the number stored as the blend factor, so the order must match the
// GLBLEND factor constants.
const char* const blendFactorNames[GLBLEND_FACTOR_COUNT] = {
    "ZERO",      "ONE",
    "SRC_COLOR", "ONE_MINUS_SRC_COLOR",
    "SRC_ALPHA", "ONE_MINUS_SRC_ALPHA",
    "DST_ALPHA", "ONE_MINUS_DST_ALPHA",
    "DST_COLOR", "ONE_MINUS_DST_COLOR",
};

enum LevelKey { LV_FORWARD, LV_REVERSE, LV_BOTH };
const DefToken levelTokens[] = {{"forward", LV_FORWARD}, {"reverse", LV_REVERSE}, {"both", LV_BOTH}};
enum FactorKey { FK_SOURCE, FK_DESTINATION, FK_ALPHA };
const DefToken factorTokens[] = {
    {"src", FK_SOURCE},          {"sfactor", FK_SOURCE},     {"top", FK_SOURCE},  {"dst", FK_DESTINATION},
    {"dfactor", FK_DESTINATION}, {"bottom", FK_DESTINATION}, {"alpha", FK_ALPHA},
};

// A "glblend" sub-block of blending table n: both levels start as plain replacement.
void parseGlBlend(ScriptFile* script, int32_t n) {
    // The reset comes before the block is opened, so even an empty "glblend" discards the table's
    // earlier modes.
    glBlendModes[n][0] = glBlendModes[n][1] = {1.0f, GLBLEND_ONE, GLBLEND_ZERO, 0, 0};
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    while (script->cursor < blockEnd) {
        const int32_t level = common_lookupToken(script, levelTokens, 3);
        if (level == -2) break;
        // Unknown words are skipped, but -2 has to leave the loop, which is why it is tested
        // first.
        if (level < 0) continue;
        // Level 0 is "forward" and level 1 is "reverse". "both" is parsed into level 0 and copied
        // across afterwards.
        GlBlendMode& mode = glBlendModes[n][level == LV_REVERSE ? 1 : 0];
        char* levelEnd;
        if (!openBlock(script, &levelEnd)) continue;
        while (script->cursor < levelEnd) {
            const int32_t id =
                common_lookupToken(script, factorTokens, int(sizeof factorTokens / sizeof factorTokens[0]));
            if (id == -2) break;
            if (id == FK_ALPHA) {
                double alpha;
                if (scriptfile_readDouble(script, &alpha) == 0) mode.alpha = float(alpha);
                continue;
            }
            if (id < 0) continue;
            char* name;
            if (scriptfile_nextToken(script, &name) != 0) continue;
            // Names match in any letter case. An unknown name leaves the factor as it was, without
            // a message.
            for (int factor = 0; factor < GLBLEND_FACTOR_COUNT; factor++)
                if (strcasecmp(name, blendFactorNames[factor]) == 0) {
                    (id == FK_SOURCE ? mode.sourceFactor : mode.destinationFactor) = uint8_t(factor);
                    break;
                }
        }
        // The whole mode is copied, so "both" also replaces fields an earlier "reverse" set, even
        // those not named in this block.
        if (level == LV_BOTH) glBlendModes[n][1] = glBlendModes[n][0];
    }
}

// Handles one table n of the chosen kind. Each sub-keyword takes effect as soon as it is read, so
// an error in a later one does not undo the earlier ones; most errors just move on to the next
// keyword.
void statementTable(int32_t statement, ScriptFile* script, const char* keyword) {
    const char* name = statement == DEF_BASEPALETTE ? "basepalette"
                       : statement == DEF_PALOOKUP  ? "palookup"
                                                    : "blendtable";
    int32_t n;
    if (!readSymbol(script, &n)) return;
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    // Checked only after the block is opened, because blockEnd is needed to skip the body;
    // otherwise its words would be read as statements.
    if (uint32_t(n) >= 256u) {
        DEF_LOG(LOG_ERROR, script, keyword, "%s: %s", name,
                statement == DEF_BLENDTABLE ? "invalid table index" : "invalid palette index");
        defs_skipBlockEnd(script, blockEnd);
        return;
    }
    // Tells whether the block leaves a table that was loaded or copied. "undef" turns it off
    // again, and the code after the loop uses it to raise the load flag for table 0.
    bool set = false;
    std::vector<uint8_t> bytes;
    while (script->cursor < blockEnd) {
        const int32_t id =
            common_lookupToken(script, tableTokens, int(sizeof tableTokens / sizeof tableTokens[0]));
        if (id == -2) break;
        if (id < 0 || !tableKeyAllowed(statement, id)) continue;
        // Saved before the sub-block is parsed, since reading on moves tokenStart and messages
        // would then name a later line.
        const char* position = script->tokenStart;
        if (id == TB_RAW) {
            RawBlock raw;
            parseRawBlock(script, &raw);
            if (statement == DEF_BASEPALETTE) {
                if (!raw.file) {
                    DEF_LOG(LOG_ERROR, script, position, "basepalette: filename missing");
                    continue;
                }
                if (raw.offset < 0) {
                    DEF_LOG(LOG_ERROR, script, position, "basepalette: invalid file offset");
                    continue;
                }
                if (uint32_t(raw.shift) > 7u) {
                    DEF_LOG(LOG_ERROR, script, position, "basepalette: invalid shift value");
                    continue;
                }
                bytes.assign(PALETTE_BYTES, 0);
                // Length and minimum are equal, so a file that ends early is refused and the old
                // palette stays.
                if (readRaw(script, position, name, raw, PALETTE_BYTES, PALETTE_BYTES, bytes.data()) < 0)
                    continue;
                for (uint8_t& byte : bytes)
                    byte = uint8_t(byte << raw.shift);
                palette_setBasePalette(n, bytes.data());
                set = true;
            } else if (statement == DEF_BLENDTABLE) {
                bytes.assign(BLEND_TABLE_BYTES, 0);
                if (readRaw(script, position, name, raw, BLEND_TABLE_BYTES, BLEND_TABLE_BYTES, bytes.data()) <
                    0)
                    continue;
                palette_setBlendTable(n, bytes.data());
                set = true;
            } else {
                constexpr int32_t FULL = 32 * 256; // a whole table of the old 32-shade layout
                const int32_t wanted = raw.noShades ? 256 : FULL;
                bytes.assign(size_t(FULL), 0);
                const int32_t got = readRaw(script, position, name, raw, wanted, 256, bytes.data());
                if (got < 0) continue;
                // The number of bytes read decides the meaning. All 8192 bytes are a full shade
                // table; anything from 256 up to that is treated as a single remap row, from which
                // shades are generated. "noshades" reads just 256 bytes and so forces the second
                // case even for a large file.
                if (got == FULL) {
                    // Every table holds the loaded shade count; a table of another count would not fit
                    // beside them (or would leave the others short), so it is refused.
                    if (shadeCount != 32) {
                        DEF_LOG(LOG_ERROR, script, position,
                                "palookup: %s holds 32 shades but the shade tables have %d", raw.file,
                                shadeCount);
                        continue;
                    }
                    maybe_alloc_palookup(n);
                    palette_setPalookup(n, bytes.data());
                    set = true;
                } else if (paletteLoadFlags & PALETTE_HAS_SHADES) {
                    palette_makePalookup(n, bytes.data(), 0, 0, 0, noFloorPal[n]);
                } else {
                    DEF_LOG(LOG_ERROR, script, position,
                            "palookup: shade tables must be loaded before creating additional lookups");
                }
            }
            continue;
        }
        if (id == TB_COPY) {
            int32_t source;
            if (!readSymbol(script, &source)) continue;
            // Copying a table onto itself is refused, as are negative numbers through the unsigned
            // test.
            if (uint32_t(source) >= 256u || source == n) {
                DEF_LOG(LOG_ERROR, script, position, "%s: invalid source %s index", name,
                        statement == DEF_BASEPALETTE ? "palette"
                        : statement == DEF_PALOOKUP  ? "palette"
                                                     : "table");
                continue;
            }
            if (statement == DEF_BASEPALETTE) {
                if (!basePalettes[source]) {
                    DEF_LOG(LOG_ERROR, script, position,
                            "basepalette: specified source palette does not exist.");
                    continue;
                }
                // The data goes through a local buffer, so the setter never gets a pointer into
                // the tables it is changing.
                bytes.assign(basePalettes[source], basePalettes[source] + PALETTE_BYTES);
                palette_setBasePalette(n, bytes.data());
            } else if (statement == DEF_BLENDTABLE) {
                if (!blendtable[source]) {
                    DEF_LOG(LOG_ERROR, script, position, "blendtable: specified source table does not exist");
                    continue;
                }
                bytes.assign(blendtable[source], blendtable[source] + BLEND_TABLE_BYTES);
                palette_setBlendTable(n, bytes.data());
                // A blend table's pair of modes belongs to it and is copied along with the bytes.
                glBlendModes[n][0] = glBlendModes[source][0];
                glBlendModes[n][1] = glBlendModes[source][1];
            } else {
                // A source of table 0 needs the load flag as well as a pointer, so an allocated
                // but not loaded table 0 is not taken as a source.
                if (source == 0 && !(paletteLoadFlags & PALETTE_HAS_SHADES)) {
                    DEF_LOG(LOG_ERROR, script, position,
                            "palookup: shade tables must be loaded before copying palettes");
                    continue;
                }
                if (!palookup[source]) {
                    DEF_LOG(LOG_ERROR, script, position,
                            "palookup: specified source basepal does not exist.");
                    continue;
                }
                // The size follows the current shade count, 256 bytes for each shade: 32 shades
                // make 8192 bytes. The copy is taken before the target is allocated.
                bytes.assign(palookup[source], palookup[source] + size_t(shadeCount) * 256);
                maybe_alloc_palookup(n);
                palette_setPalookup(n, bytes.data());
            }
            set = true;
            continue;
        }
        if (id == TB_UNDEF) {
            if (statement == DEF_BASEPALETTE) {
                palette_removeBasePalette(n);
                if (n == 0) paletteLoadFlags &= uint8_t(~PALETTE_HAS_PALETTE);
            } else if (statement == DEF_BLENDTABLE) {
                palette_removeBlendTable(n);
                if (n == 0) paletteLoadFlags &= uint8_t(~PALETTE_HAS_TRANSLUCENCY);
                // Falls back to the two-thirds and one-third pair, the same values "numalphatables
                // 1" gives table 1.
                glBlendModes[n][0] = {2.0f / 3, GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
                glBlendModes[n][1] = {1.0f / 3, GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
            } else {
                palette_removePalookup(n);
                if (n == 0) paletteLoadFlags &= uint8_t(~PALETTE_HAS_SHADES);
            }
            // Without this, a table 0 that was loaded and then undefined in the same block would
            // have its flag raised again at the end.
            set = false;
            continue;
        }
        if (id == TB_FLOORPAL || id == TB_NOFLOORPAL) {
            noFloorPal[n] = id == TB_NOFLOORPAL;
            continue;
        }
        if (id == TB_GLBLEND) {
            parseGlBlend(script, n);
            continue;
        }
        // Only "fogpal" and "makepalookup" get this far. Their block is read before the checks
        // below, so a refused one is still consumed.
        int32_t colour[3] = {0, 0, 0};
        int32_t remap = -1;
        parseColourBlock(script, n, colour, &remap);
        if (id == TB_FOGPAL) {
            // This statement raises the flag only after its loop, so a table 0 loaded earlier in
            // the same block does not count by itself yet.
            if (paletteLoadFlags & PALETTE_HAS_SHADES)
                palette_makePalookup(n, nullptr, colour[0], colour[1], colour[2], 1);
            else
                DEF_LOG(LOG_ERROR, script, position,
                        "fogpal: shade tables must be loaded before generating fog tables.");
            continue;
        }
        // The unsigned test also catches the initial -1, so leaving out both remap keywords is an
        // error here.
        if (uint32_t(remap) >= 256u) {
            DEF_LOG(LOG_ERROR, script, position, "makepalookup: invalid palette remap index.");
            continue;
        }
        if (!(paletteLoadFlags & PALETTE_HAS_SHADES)) {
            DEF_LOG(LOG_ERROR, script, position,
                    "makepalookup: shade tables must be loaded before creating additional lookups.");
            continue;
        }
        palette_makePalookup(n, nullptr, colour[0], colour[1], colour[2], noFloorPal[n]);
    }
    // Only table 0 marks a kind as loaded. The colour matcher is refreshed here, once for the
    // block, however many times the palette was set inside it.
    if (n == 0 && set) {
        if (statement == DEF_BASEPALETTE) {
            colormatch_setPalette(defaultPalette);
            paletteLoadFlags |= PALETTE_HAS_PALETTE;
        } else {
            paletteLoadFlags |= statement == DEF_PALOOKUP ? PALETTE_HAS_SHADES : PALETTE_HAS_TRANSLUCENCY;
        }
    }
}

} // namespace

// Statement ids without a case are ignored. `value` is only used after a successful read, so a
// statement with a missing number leaves its setting unchanged.
void defs_paletteStatement(int32_t statement, ScriptFile* script, const char* keyword) {
    int32_t value;
    switch (statement) {
    case DEF_TINT:
        statementTint(script, keyword);
        break;
    case DEF_DEFINETINT:
        statementDefineTint(script);
        break;
    case DEF_GLOBALFLAGS:
        // Replaces the whole value; bits from an earlier statement are not merged in.
        if (readInt(script, &value)) globalflags = value;
        break;
    case DEF_MAKEPALOOKUP:
        statementMakePalookup(script, keyword);
        break;
    case DEF_FOGPAL:
        statementFogpal(script);
        break;
    case DEF_NUMALPHATABLES:
        statementNumAlphaTables(script, keyword);
        break;
    case DEF_SHADEFACTOR:
        if (readInt(script, &value)) {
            // The integer and float forms hold the same number and must be changed together.
            shadeFactor = value;
            shadeFactorFloat = float(value);
        }
        break;
    case DEF_NOFLOORPALRANGE:
        statementNoFloorPalRange(script);
        break;
    case DEF_UNDEFBASEPALETTERANGE:
    case DEF_UNDEFPALOOKUPRANGE:
    case DEF_UNDEFBLENDTABLERANGE:
        statementUndefRange(script, keyword, statement);
        break;
    case DEF_2DCOL:
        statement2dCol(script);
        break;
    case DEF_2DCOLIDXRANGE:
        statement2dColIdxRange(script);
        break;
    case DEF_BASEPALETTE:
    case DEF_PALOOKUP:
    case DEF_BLENDTABLE:
        statementTable(statement, script, keyword);
        break;
    default:
        break;
    }
}
