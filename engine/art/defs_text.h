#pragma once
// The DEF statements that fill lookup tables (map-information records, tile fonts, localized texts) and
// the fonts' and texts' own tables. Main thread only.
#include <cstdint>

struct ScriptFile;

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

// The statements, run by the parser with their keyword token.
void defs_mapinfoStatement(ScriptFile* script, const char* keyword);
void defs_tilefontStatement(ScriptFile* script, const char* keyword);
void defs_localizationStatement(ScriptFile* script, const char* keyword);
