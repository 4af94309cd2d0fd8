#pragma once
// Private to the DEF parser's files (defs, defs_tiles, defs_text): the statement ids, the shared parse
// state and the statements each file runs.
#include "engine/art/defs.h"
#include "engine/console/common.h"
#include "engine/console/scriptfile.h"

#include <cstdint>

// Statement ids of the base keyword table (synonyms share one).
enum DefStatement : int32_t {
    DEF_INCLUDE,
    DEF_INCLUDEDEFAULT,
    DEF_DEFINE,
    DEF_ECHO,
    DEF_IGNORE_INTEGER,        // cachesize, globalgameflags, delplayercolor
    DEF_IGNORE_INTEGER_STRING, // addplayercolor
    DEF_IGNORE_STRING,         // loadgrp
    DEF_IGNORE_BLOCK,          // music, sound, newgamechoices, keyconfig
    DEF_IGNORE_STRING_BLOCK,   // animsounds, cutscene
    DEF_DUMMYTILE,
    DEF_DUMMYTILERANGE,
    DEF_DUMMYTILEFROMPIC,
    DEF_TILEFROMTEXTURE,
    DEF_COPYTILE,
    DEF_ARTFILE,
    DEF_SETUPTILE,
    DEF_SETUPTILERANGE,
    DEF_UNDEFINETILE,
    DEF_UNDEFINETILERANGE,
    DEF_ANIMTILERANGE,
    DEF_NOFULLBRIGHTRANGE,
    DEF_TEXHITSCANRANGE,
    DEF_ALPHAHACK,
    DEF_ALPHAHACKRANGE,
    DEF_SPRITECOL,
    DEF_MAPINFO,
    DEF_TILEFONT,
    DEF_LOCALIZATION,
    // The statements skipped until their module is built: DEF_SKIP + (leading tokens << 1) + block bit.
    DEF_SKIP = 0x100,
};
constexpr int32_t defSkip(int tokens, bool block) {
    return DEF_SKIP + (tokens << 1) + (block ? 1 : 0);
}

// Parse state shared by every file of a load (and kept across loads where stated).
struct DefParseState {
    int32_t progress = 0;    // statements since the last progress dot; never reset by a load
    int depth = 0;           // files being parsed at once
    int32_t filesOpened = 0; // by this load, the main file included
    const char* chain[DEF_MAX_INCLUDE_DEPTH] = {};
};
extern DefParseState defState;

// "%s:%d: " of a message about the token at `position` of the script.
#define DEF_LOG(level, script, position, format, ...)                                                        \
    LOG_F(level, "%s:%d: " format, (script)->fileName, scriptfile_lineOf((script), (position)), ##__VA_ARGS__)

// Sets the cursor one past the block's closing brace.
void defs_skipBlockEnd(ScriptFile* script, char* blockEnd);
// Grows defPixelBuffer to at least `size` bytes.
void defs_growPixelBuffer(int64_t size);

// The tile statements (defs_tiles.cpp). `keyword` is the statement's keyword token.
void defs_tileStatement(DefStatement statement, ScriptFile* script, const char* keyword);
// The map-info, tile-font and localization statements (defs_text.cpp).
void defs_mapinfoStatement(ScriptFile* script, const char* keyword);
void defs_tilefontStatement(ScriptFile* script, const char* keyword);
void defs_localizationStatement(ScriptFile* script, const char* keyword);
