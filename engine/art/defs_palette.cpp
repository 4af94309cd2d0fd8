// The DEF statements for palette tints, palette tables and the 2D editor's colours.
#include "engine/art/defs_palette.h"

#include "engine/art/defs_check.h"
#include "engine/art/defs_local.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/console/common.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"

#include <algorithm>
#include <iterator>

int32_t globalflags;

namespace {

const TestResetHook resetHook([] { globalflags = 0; });

// The highest palette number a generated shade table may have; the numbers above it name a tile's
// detail, glow, specular and normal maps elsewhere in the definitions.
constexpr int LAST_LOOKUP_PALETTE = 251;

bool readSymbol(ScriptFile* script, int32_t* value) {
    return scriptfile_readSymbol(script, value) == 0;
}
bool readInt(ScriptFile* script, int32_t* value) {
    return scriptfile_readInt(script, value) == 0;
}
// The next block's contents: false (nothing to parse) when there is no block.
bool openBlock(ScriptFile* script, char** blockEnd) {
    return scriptfile_findBraces(script, blockEnd) == 0;
}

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

void statementTint(ScriptFile* script, const char* keyword) {
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    int32_t palette = -1, flags = 0;
    int32_t colour[6] = {255, 255, 255, 0, 0, 0}; // red, green, blue, shade red, green, blue
    while (script->cursor < blockEnd) {
        const int32_t id =
            common_lookupToken(script, tintTokens, int(sizeof tintTokens / sizeof tintTokens[0]));
        if (id == -2) break;
        int32_t value = 0;
        switch (id) {
        case TINT_PAL:
            readSymbol(script, &palette);
            break;
        case TINT_FLAGS:
            readSymbol(script, &flags);
            flags &= 0xffff;
            break;
        case TINT_RED:
        case TINT_GREEN:
        case TINT_BLUE:
        case TINT_SHADERED:
        case TINT_SHADEGREEN:
        case TINT_SHADEBLUE:
            readInt(script, &value);
            colour[id - TINT_RED] = std::clamp(value, 0, 255);
            break;
        default:
            break;
        }
    }
    if (palette < 0) {
        DEF_LOG(LOG_ERROR, script, keyword, "tint: missing palette index");
        return;
    }
    if (palette >= 256) return;
    hightile_setTint(palette, colour[0], colour[1], colour[2], colour[3], colour[4], colour[5], flags);
}

void statementDefineTint(ScriptFile* script) {
    int32_t palette, r, g, b, flags;
    if (!readSymbol(script, &palette) || !readInt(script, &r) || !readInt(script, &g) ||
        !readInt(script, &b) || !readInt(script, &flags))
        return;
    // Compared unsigned: a negative palette is no palette either.
    if (uint32_t(palette) >= 256u) return;
    hightile_setTint(palette, r & 0xff, g & 0xff, b & 0xff, 0, 0, 0, flags);
}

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
            havePalette = readSymbol(script, &palette);
            break;
        case MK_RED:
        case MK_GREEN:
        case MK_BLUE:
            readInt(script, &value);
            colour[id - MK_RED] = std::clamp(value, 0, 63);
            break;
        case MK_REMAPPAL:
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
    if (remapPalCount && uint32_t(remapPal) > uint32_t(LAST_LOOKUP_PALETTE)) {
        DEF_LOG(LOG_ERROR, script, keyword, "makepalookup: remap index out of range (max=%d)",
                LAST_LOOKUP_PALETTE);
        return;
    }
    const int remap = remapPalCount ? remapPal : remapSelfCount ? palette : 0;
    const uint8_t noFloors = remap == 0 ? 1 : haveNoFloor ? uint8_t(noFloorValue) : noFloorPal[remap];
    palette_makePalookup(palette, palookup[remap], colour[0] * 4, colour[1] * 4, colour[2] * 4, noFloors);
}

void statementFogpal(ScriptFile* script) {
    int32_t palette, r, g, b;
    if (!readSymbol(script, &palette) || !readInt(script, &r) || !readInt(script, &g) || !readInt(script, &b))
        return;
    if (uint32_t(palette) >= uint32_t(PALETTE_COUNT)) return;
    palette_makePalookup(palette, nullptr, std::clamp(r, 0, 63) * 4, std::clamp(g, 0, 63) * 4,
                         std::clamp(b, 0, 63) * 4, 1);
}

void statementNumAlphaTables(ScriptFile* script, const char* keyword) {
    int32_t n;
    if (!readInt(script, &n)) return;
    static const int32_t allowed[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 127, 128};
    if (std::find(std::begin(allowed), std::end(allowed), n) == std::end(allowed)) {
        DEF_LOG(LOG_ERROR, script, keyword, "numalphatables: invalid value %d", n);
        return;
    }
    const int32_t m = n % 2 == 0 ? 2 * n : 2 * n + 1;
    for (int32_t i = 1; i <= n; i++) {
        glBlendModes[i][0] = {float(m - i) / float(m), GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
        glBlendModes[i][1] = {float(i) / float(m), GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
    }
    numalphatabs = uint8_t(n);
}

void statementNoFloorPalRange(ScriptFile* script) {
    int32_t first, last;
    if (!readSymbol(script, &first) || !readSymbol(script, &last)) return;
    first = std::max(first, 1);
    last = std::min(last, PALETTE_COUNT - 1);
    for (int32_t palette = first; palette <= last; palette++)
        noFloorPal[palette] = 1;
}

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
    editorColorRgb[index][0] = uint8_t(std::clamp(b, 0, 63) * 4);
    editorColorRgb[index][1] = uint8_t(std::clamp(g, 0, 63) * 4);
    editorColorRgb[index][2] = uint8_t(std::clamp(r, 0, 63) * 4);
}

void statement2dColIdxRange(ScriptFile* script) {
    int32_t firstColour, start, end;
    if (!readInt(script, &firstColour) || !readInt(script, &start) || !readInt(script, &end)) return;
    if (uint32_t(firstColour) >= 256u || end < start) return;
    const int64_t count = std::min<int64_t>(int64_t(end) - start, 255 - firstColour) + 1;
    for (int64_t k = 0; k < count; k++) {
        editorColorFixed[firstColour + k] = 1;
        editorColorIndex[firstColour + k] = uint8_t(start + k);
    }
}

} // namespace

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
    default:
        break;
    }
}
