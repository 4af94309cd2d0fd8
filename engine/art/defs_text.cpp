// The DEF statements that fill lookup tables: map-information records, tile fonts and localized texts.
#include "engine/art/defs_text.h"

#include "engine/art/defs_check.h"

#include "engine/art/mapinfo.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <unordered_map>

// The mapinfo, tilefont and localization statements each walk a braced block keyword by keyword
// until the script cursor reaches the block's end. Mapinfo adds a record for each valid digest
// and, once the block is read, fills in the strings of the records it added. Tilefont and
// localization first fetch or create their table and then store entries in it one at a time. Those
// tables live in one shared state object, which the find functions search without adding anything
// to it.
struct TileFontGlyphs {
    std::unordered_map<int32_t, int16_t> glyphs;
};
struct LocalizationTexts {
    std::unordered_map<std::string, std::string> texts;
};

namespace {

// Both outer tables are std::map, whose elements keep their address when others are inserted. The
// pointers that tilefont_getFont and localization_getLocale return therefore survive the creation
// of further fonts and locales.
struct DefTextState {
    std::map<int16_t, TileFontGlyphs> fonts;
    std::map<std::string, LocalizationTexts> locales = {{"en", LocalizationTexts{}}};
};
DefTextState textState;
// Assigning a fresh state also brings back the empty "en" locale. Pointers handed out before the
// reset must not be used after it.
const TestResetHook resetHook([] { textState = {}; });

constexpr int MAPMD4_DIGITS = 32;

// Returns -1 for a character that is no hexadecimal digit, which parseDigest tests for as a
// negative half.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 16 digest bytes of exactly 32 hexadecimal digits; false for any other text.
bool parseDigest(const char* text, uint8_t digest[16]) {
    // The length test comes first because the loop reads text[0] to text[31] without looking for
    // the terminator.
    if (strlen(text) != MAPMD4_DIGITS) return false;
    for (int i = 0; i < 16; ++i) {
        const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167. On a bad later pair the
        // bytes before it are already written, so a caller must ignore the digest when the result
        // is false.
        digest[i] = uint8_t(high << 4 | low);
    }
    return true;
}

// Keeps null as null, so a record can tell a string that was not given.
char* copyOrNull(const char* text) {
    return text ? memory_strdup(text) : nullptr;
}

enum : int32_t { MAPINFO_MAPFILE, MAPINFO_MAPTITLE, MAPINFO_MHKFILE, MAPINFO_MAPART, MAPINFO_MAPMD4 };
const DefToken mapInfoTokens[] = {
    {"mapfile", MAPINFO_MAPFILE}, {"maptitle", MAPINFO_MAPTITLE}, {"mhkfile", MAPINFO_MHKFILE},
    {"mapart", MAPINFO_MAPART},   {"mapmd4", MAPINFO_MAPMD4},
};

// The three spellings share id 0, so a caller only has to tell a negative id from a match.
const DefToken glyphTokens[] = {{"chr", 0}, {"char", 0}, {"character", 0}};
const DefToken textTokens[] = {{"text", 0}, {"str", 0}, {"string", 0}};

} // namespace

// The strings apply to the whole block: with two mapmd4 lines and one maptitle, both records get
// that title, wherever it stands in the block. Without a valid mapmd4 the strings are dropped.
void defs_mapinfoStatement(ScriptFile* script, const char* /*keyword*/) {
    char* blockEnd;
    if (scriptfile_findBraces(script, &blockEnd) != 0) return;
    // Records from this index up to the final count are the ones this block added; the last loop
    // relies on mapinfo_add appending.
    const int32_t firstNew = mapInfoCount;
    const char* title = nullptr;
    const char* hackFile = nullptr;
    const char* art = nullptr;
    while (script->cursor < blockEnd) {
        const int32_t id = common_lookupToken(script, mapInfoTokens, 5);
        if (id == -2) break;
        if (id < 0) continue;
        // Taken before the value is read, so that messages point at the keyword and not at its
        // value.
        const char* position = script->tokenStart;
        char* value;
        // A missing value ends the parse, but the records added so far still get their strings
        // below.
        if (scriptfile_nextToken(script, &value) != 0) break;
        switch (id) {
        case MAPINFO_MAPTITLE:
            title = value;
            break;
        case MAPINFO_MHKFILE:
            hackFile = value;
            break;
        case MAPINFO_MAPART: {
            // Only the last underscore counts and case is ignored: "E1_MAPS_xx.ART" passes,
            // "tiles000.art" does not.
            const char* underscore = strrchr(value, '_');
            if (underscore && strcasecmp(underscore, "_xx.art") == 0) {
                art = value;
            } else {
                LOG_F(LOG_ERROR, "mapinfo: mapart: definition must end with '_XX.ART', near line: %s:%d",
                      script->fileName, scriptfile_lineOf(script, position));
                // A malformed name also cancels a valid mapart given earlier in the block.
                art = nullptr;
            }
            break;
        }
        case MAPINFO_MAPMD4: {
            uint8_t digest[16];
            // Anything but 32 hexadecimal digits cannot name a digest: refusing it keeps the parse
            // inside the text.
            if (!parseDigest(value, digest)) {
                DEF_LOG(LOG_ERROR, script, position, "mapinfo: mapmd4: '%s' is not %d hexadecimal digits",
                        value, MAPMD4_DIGITS);
                break;
            }
            mapinfo_add(digest);
            break;
        }
        default: // mapfile: read and not used
            break;
        }
    }
    std::string artBase;
    // Cuts the checked suffix off: "E1L1_XX.ART" leaves "E1L1". The underscore is certain to
    // exist, because art is set only after that test.
    if (art) artBase.assign(art, size_t(strrchr(art, '_') - art));
    for (int32_t i = firstNew; i < mapInfoCount; ++i) {
        MapInfo& record = mapInfoRecords[i];
        // Each record gets copies of its own, so no two records share a string.
        record.mhkfile = copyOrNull(hackFile);
        record.maptitle = copyOrNull(title);
        record.mapart = art ? memory_strdup(artBase.c_str()) : nullptr;
    }
}

void defs_tilefontStatement(ScriptFile* script, const char* /*keyword*/) {
    int32_t fontTile;
    if (scriptfile_readSymbol(script, &fontTile) != 0) {
        DEF_LOG(LOG_ERROR, script, script->tokenStart, "tilefont: invalid tile");
        return;
    }
    char* blockEnd;
    if (scriptfile_findBraces(script, &blockEnd) != 0) {
        DEF_LOG(LOG_ERROR, script, script->tokenStart, "tilefont: invalid braces");
        return;
    }
    // The range is tested after the braces are found, so that the whole block of a bad tile can be
    // skipped. The unsigned comparison also refuses negative numbers.
    if (uint32_t(fontTile) >= uint32_t(MAXARTTILES)) {
        DEF_LOG(LOG_ERROR, script, script->tokenStart, "tilefont: tile %d out of range (0 .. %d)", fontTile,
                MAXARTTILES - 1);
        defs_skipBlockEnd(script, blockEnd);
        return;
    }
    TileFontGlyphs* glyphs = tilefont_getFont(int16_t(fontTile));
    while (script->cursor < blockEnd) {
        const int32_t id = common_lookupToken(script, glyphTokens, 3);
        if (id == -2) break;
        if (id < 0) continue;
        char* character;
        if (scriptfile_nextToken(script, &character) != 0) {
            DEF_LOG(LOG_ERROR, script, script->tokenStart, "tilefont: invalid character");
            continue;
        }
        int32_t tile;
        // A token that starts at or beyond the block's end belongs to what follows the block, as
        // when a character is the last word before the brace.
        if (scriptfile_readSymbol(script, &tile) != 0 || script->tokenStart >= blockEnd) {
            DEF_LOG(LOG_ERROR, script, script->tokenStart, "tilefont: invalid tile for character '%s'",
                    character);
            continue;
        }
        const size_t length = strlen(character);
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9 and
        // counts one; "ab" counts two and an empty string none, and both are refused.
        int leadBytes = 0;
        for (size_t i = 0; i < length; ++i)
            if ((uint8_t(character[i]) & 0xC0) != 0x80) leadBytes++;
        if (leadBytes != 1) {
            DEF_LOG(LOG_ERROR, script, script->tokenStart,
                    "tilefont string '%s' consists of multiple characters", character);
            continue;
        }
        if (uint32_t(tile) >= uint32_t(MAXARTTILES)) {
            DEF_LOG(LOG_ERROR, script, script->tokenStart, "tilefont: tile %d out of range (0 .. %d)", tile,
                    MAXARTTILES - 1);
            continue;
        }
        // One lead byte with a long run of continuation bytes passes the count above, but the
        // 32-bit key has room for four bytes only.
        if (length > 4) {
            DEF_LOG(LOG_ERROR, script, script->tokenStart,
                    "tilefont: character '%s' is longer than four bytes", character);
            continue;
        }
        // Packs the first byte lowest: C3 A9 becomes 0xA9C3. Callers of tilefont_findGlyph must
        // build their key the same way.
        uint32_t key = 0;
        for (size_t i = 0; i < length; ++i)
            key |= uint32_t(uint8_t(character[i])) << (8 * i);
        tilefont_setGlyph(glyphs, int32_t(key), int16_t(tile));
    }
}

void defs_localizationStatement(ScriptFile* script, const char* /*keyword*/) {
    char* locale;
    if (scriptfile_nextToken(script, &locale) != 0) {
        DEF_LOG(LOG_ERROR, script, script->cursor, "localization: invalid locale");
        return;
    }
    char* blockEnd;
    if (scriptfile_findBraces(script, &blockEnd) != 0) {
        DEF_LOG(LOG_ERROR, script, script->tokenStart, "localization: invalid braces");
        return;
    }
    // Done before any entry is read, so an empty block still creates the locale.
    LocalizationTexts* texts = localization_getLocale(locale);
    while (script->cursor < blockEnd) {
        const int32_t id = common_lookupToken(script, textTokens, 3);
        if (id == -2) break;
        if (id < 0) {
            // The lookup may have taken a token from behind the block; that one is no error of
            // this statement.
            if (script->tokenStart < blockEnd)
                DEF_LOG(LOG_ERROR, script, script->tokenStart, "localization: invalid token");
            continue;
        }
        char* key = nullptr;
        char* text = nullptr;
        // Both tokens are read before either is judged, so an entry with a bad half does not leave
        // the other half to be taken for a keyword.
        const bool haveKey = scriptfile_nextToken(script, &key) == 0;
        const bool haveText = scriptfile_nextToken(script, &text) == 0 && script->tokenStart < blockEnd;
        if (!haveKey) {
            DEF_LOG(LOG_ERROR, script, script->tokenStart, "localization: invalid key for string");
        } else if (!haveText) {
            DEF_LOG(LOG_ERROR, script, script->tokenStart, "localization: invalid value for key '%s'", key);
        } else {
            localization_setText(texts, key, text);
        }
    }
}

TileFontGlyphs* tilefont_getFont(int16_t fontTile) {
    return &textState.fonts[fontTile];
}

void tilefont_setGlyph(TileFontGlyphs* glyphs, int32_t character, int16_t tile) {
    glyphs->glyphs[character] = tile;
}

// Uses find and not the index operator, so asking for an unknown font or character adds no empty
// entry.
int tilefont_findGlyph(int16_t fontTile, int32_t character) {
    const auto font = textState.fonts.find(fontTile);
    if (font == textState.fonts.end()) return -1;
    const auto glyph = font->second.glyphs.find(character);
    return glyph == font->second.glyphs.end() ? -1 : glyph->second;
}

LocalizationTexts* localization_getLocale(const char* locale) {
    return &textState.locales[locale ? locale : ""];
}

void localization_setText(LocalizationTexts* texts, const char* key, const char* text) {
    // Null is replaced on both sides because a std::string must not be built from a null pointer.
    // A key given twice keeps the later text.
    texts->texts[key ? key : ""] = text ? text : "";
}

// There is no fallback to another locale here. The returned pointer belongs to the table and holds
// only until that key's text is replaced or the state is reset.
const char* localization_findText(const char* locale, const char* key) {
    const auto found = textState.locales.find(locale ? locale : "");
    if (found == textState.locales.end()) return nullptr;
    const auto text = found->second.texts.find(key ? key : "");
    return text == found->second.texts.end() ? nullptr : text->second.c_str();
}
