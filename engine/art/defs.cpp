// The DEF loader and the language's statement structure: the base keyword table, includes, symbols,
// the ignored statements, the tile checks and `ifmatch` blocks. The statements themselves are in
// defs_tiles.cpp, defs_palette.cpp, defs_textures.cpp, defs_models.cpp and defs_text.cpp.
#include "engine/art/defs.h"

#include "engine/art/defs_local.h"

#include "engine/art/defs_models.h"
#include "engine/art/defs_palette.h"
#include "engine/art/defs_textures.h"
#include "engine/art/mapinfo.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/startupwindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <utility>

// Shared by the whole include chain, and it outlives a single load. defs_loadFile resets the file
// and byte counts before and after its work, while `depth` returns to 0 by itself as parseNested
// unwinds. `progress` is not reset there, so the count towards the next dot carries over into a
// later load.
DefParseState defState;

namespace {

const TestResetHook resetHook([] { defState = {}; });

// Statements that take a progress dot each: one dot in the start-up window per this many.
constexpr int32_t DEF_PROGRESS_STEP = 50;

// Spellings with the same id are synonyms. Row order does not matter, since lookup goes by hash,
// but each text must be in lower case because KeywordIndex::next lowers only the script's token. A
// new row also needs the count asserted below raised.
const DefToken baseTokens[] = {
    {"include", DEF_INCLUDE},
    {"#include", DEF_INCLUDE},
    {"includedefault", DEF_INCLUDEDEFAULT},
    {"#includedefault", DEF_INCLUDEDEFAULT},
    {"define", DEF_DEFINE},
    {"#define", DEF_DEFINE},
    {"echo", DEF_ECHO},
    {"cachesize", DEF_IGNORE_INTEGER},
    {"globalgameflags", DEF_IGNORE_INTEGER},
    {"delplayercolor", DEF_IGNORE_INTEGER},
    {"addplayercolor", DEF_IGNORE_INTEGER_STRING},
    {"loadgrp", DEF_IGNORE_STRING},
    {"music", DEF_IGNORE_BLOCK},
    {"sound", DEF_IGNORE_BLOCK},
    {"newgamechoices", DEF_IGNORE_BLOCK},
    {"keyconfig", DEF_IGNORE_BLOCK},
    {"animsounds", DEF_IGNORE_STRING_BLOCK},
    {"cutscene", DEF_IGNORE_STRING_BLOCK},
    // Tiles.
    {"dummytile", DEF_DUMMYTILE},
    {"dummytilerange", DEF_DUMMYTILERANGE},
    {"dummytilefrompic", DEF_DUMMYTILEFROMPIC},
    {"tilefromtexture", DEF_TILEFROMTEXTURE},
    {"copytile", DEF_COPYTILE},
    {"artfile", DEF_ARTFILE},
    {"setuptile", DEF_SETUPTILE},
    {"setuptilerange", DEF_SETUPTILERANGE},
    {"undefinetile", DEF_UNDEFINETILE},
    {"undefinetilerange", DEF_UNDEFINETILERANGE},
    {"animtilerange", DEF_ANIMTILERANGE},
    {"nofullbrightrange", DEF_NOFULLBRIGHTRANGE},
    {"texhitscanrange", DEF_TEXHITSCANRANGE},
    {"alphahack", DEF_ALPHAHACK},
    {"alphahackrange", DEF_ALPHAHACKRANGE},
    {"spritecol", DEF_SPRITECOL},
    // Replacement textures and palette tables.
    {"texture", DEF_TEXTURE},
    {"tile", DEF_TEXTURE},
    {"definetexture", DEF_DEFINETEXTURE},
    {"undeftexture", DEF_UNDEFTEXTURE},
    {"undeftexturerange", DEF_UNDEFTEXTURERANGE},
    {"skybox", DEF_SKYBOX},
    {"defineskybox", DEF_DEFINESKYBOX},
    {"tint", DEF_TINT},
    {"definetint", DEF_DEFINETINT},
    {"highpalookup", DEF_HIGHPALOOKUP},
    {"multipsky", DEF_MULTIPSKY},
    {"globalflags", DEF_GLOBALFLAGS},
    {"basepalette", DEF_BASEPALETTE},
    {"palookup", DEF_PALOOKUP},
    {"blendtable", DEF_BLENDTABLE},
    {"makepalookup", DEF_MAKEPALOOKUP},
    {"fogpal", DEF_FOGPAL},
    {"numalphatables", DEF_NUMALPHATABLES},
    {"shadefactor", DEF_SHADEFACTOR},
    {"nofloorpalrange", DEF_NOFLOORPALRANGE},
    {"undefbasepaletterange", DEF_UNDEFBASEPALETTERANGE},
    {"undefpalookuprange", DEF_UNDEFPALOOKUPRANGE},
    {"undefblendtablerange", DEF_UNDEFBLENDTABLERANGE},
    {"2dcol", DEF_2DCOL},
    {"2dcolidxrange", DEF_2DCOLIDXRANGE},
    // Models and voxels.
    {"model", DEF_MODEL},
    {"definemodel", DEF_DEFINEMODEL},
    {"definemodelframe", DEF_DEFINEMODELFRAME},
    {"definemodelanim", DEF_DEFINEMODELANIM},
    {"definemodelskin", DEF_DEFINEMODELSKIN},
    {"selectmodelskin", DEF_SELECTMODELSKIN},
    {"undefmodel", DEF_UNDEFMODEL},
    {"undefmodelrange", DEF_UNDEFMODELRANGE},
    {"undefmodelof", DEF_UNDEFMODELOF},
    {"voxel", DEF_VOXEL},
    {"definevoxel", DEF_DEFINEVOXEL},
    {"definevoxeltiles", DEF_DEFINEVOXELTILES},
    // Map info, tile fonts, localization.
    {"mapinfo", DEF_MAPINFO},
    {"tilefont", DEF_TILEFONT},
    {"localization", DEF_LOCALIZATION},
};
constexpr int BASE_TOKEN_COUNT = int(sizeof baseTokens / sizeof baseTokens[0]);
// The probe loops of KeywordIndex stop only at an empty slot, so the table must stay smaller than
// its 256 slots; 74 rows leave 182 empty.
static_assert(BASE_TOKEN_COUNT == 74);

// The base table looked up through a hash of the lower-cased keyword: a statement costs one probe or
// two instead of up to 74 comparisons. The keywords are unique, so the result is the table's.
class KeywordIndex {
public:
    // Places each row at its hash slot, or at the next empty one after it, wrapping from slot 255
    // to 0. next() walks the same way, so it meets every row before the first empty slot of its
    // run.
    KeywordIndex() {
        std::fill(rows_, rows_ + SLOTS, int16_t(-1));
        for (int row = 0; row < BASE_TOKEN_COUNT; ++row) {
            const char* text = baseTokens[row].text;
            uint32_t slot = hash(text, strlen(text)) & (SLOTS - 1);
            while (rows_[slot] >= 0)
                slot = (slot + 1) & (SLOTS - 1);
            rows_[slot] = int16_t(row);
        }
    }
    // The statement id of the next token: -1 for no keyword, -2 at the end of the script.
    int32_t next(ScriptFile* script) const {
        // The token is consumed whatever the result, so after -1 the caller goes on with the token
        // behind it.
        const char* token = scriptfile_nextTokenQuiet(script);
        if (!token) return -2;
        char lower[LONGEST + 1];
        size_t length = 0;
        for (; token[length]; ++length) {
            // Tested before the write: a token of 24 characters fills lower[0..23] and leaves
            // lower[24] for the terminator, and a 25th character ends the search.
            if (length == LONGEST) return -1; // longer than every keyword
            const char c = token[length];
            lower[length] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
        lower[length] = '\0';
        // Different keywords can share a probe run, so the text decides, not the slot. An empty
        // slot proves that the keyword is not in the table.
        for (uint32_t slot = hash(lower, length) & (SLOTS - 1); rows_[slot] >= 0;
             slot = (slot + 1) & (SLOTS - 1))
            if (strcmp(baseTokens[rows_[slot]].text, lower) == 0) return baseTokens[rows_[slot]].tokenId;
        return -1;
    }

private:
    // Must be a power of two: `& (SLOTS - 1)` serves as the remainder, both for the hash and for
    // the wrap-around.
    static constexpr uint32_t SLOTS = 256;
    // Must be at least the length of the longest text in baseTokens, or that keyword could never
    // be matched.
    static constexpr size_t LONGEST = 24;
    // 32-bit FNV-1a; the unsigned product wraps on purpose. The cast to uint8_t keeps bytes above
    // 127 from being sign-extended into the upper bits.
    static uint32_t hash(const char* text, size_t length) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < length; ++i)
            h = (h ^ uint8_t(text[i])) * 16777619u;
        return h;
    }
    // Row of baseTokens held by each slot, -1 for an empty slot.
    int16_t rows_[SLOTS];
};
const KeywordIndex keywordIndex;

// Steps over the braces as a whole, so the words inside are not taken for statements and reported
// as unknown. If the string or the braces can't be read, it gives up and parsing resumes wherever
// the script then stands.
void skipBlockStatement(ScriptFile* script, bool withString) {
    char* token;
    if (withString && scriptfile_nextToken(script, &token) != 0) return;
    char* blockEnd;
    if (scriptfile_findBraces(script, &blockEnd) == 0) defs_skipBlockEnd(script, blockEnd);
}

// Runs one statement whose keyword has already been read. `keyword` points at that word in the
// script and is passed on for messages. A statement whose arguments can't be read is dropped
// without stopping the parse.
void runStatement(int32_t id, ScriptFile* script, const char* keyword) {
    char* text;
    int32_t value;
    switch (id) {
    case DEF_INCLUDE:
        if (scriptfile_nextToken(script, &text) == 0) defs_include(text, script, keyword);
        return;
    case DEF_INCLUDEDEFAULT:
        defs_include("kr.def", script, keyword);
        return;
    case DEF_DEFINE: {
        char* name;
        if (scriptfile_nextToken(script, &name) != 0) return;
        if (scriptfile_readSymbol(script, &value) != 0) return;
        scriptfile_defineSymbol(name, value);
        return;
    }
    case DEF_ECHO:
        if (scriptfile_nextToken(script, &text) == 0) LOG_F(LOG_INFO, "%s", text);
        return;
    case DEF_IGNORE_INTEGER:
        // The value is read only to move past it; left in place, it would be looked up as the next
        // keyword.
        scriptfile_readInt(script, &value);
        return;
    case DEF_IGNORE_INTEGER_STRING:
        if (scriptfile_readInt(script, &value) == 0) scriptfile_nextToken(script, &text);
        return;
    case DEF_IGNORE_STRING:
        scriptfile_nextToken(script, &text);
        return;
    case DEF_IGNORE_BLOCK:
        skipBlockStatement(script, false);
        return;
    case DEF_IGNORE_STRING_BLOCK:
        skipBlockStatement(script, true);
        return;
    case DEF_MAPINFO:
        defs_mapinfoStatement(script, keyword);
        return;
    case DEF_TILEFONT:
        defs_tilefontStatement(script, keyword);
        return;
    case DEF_LOCALIZATION:
        defs_localizationStatement(script, keyword);
        return;
    default:
        // Relies on the order of the ids: tiles below DEF_TINT, then palette, texture and model
        // statements. The tests run from the highest group down, so a new id must be placed inside
        // its group's range or it reaches the wrong handler.
        if (id >= DEF_MODEL)
            defs_modelStatement(id, script, keyword);
        else if (id >= DEF_TEXTURE)
            defs_textureStatement(id, script, keyword);
        else if (id >= DEF_TINT)
            defs_paletteStatement(id, script, keyword);
        else
            defs_tileStatement(id, script, keyword);
        return;
    }
}

// Parses a loaded script as one more level of the include chain.
void parseNested(ScriptFile* script, ScriptFileKey&& key) {
    // The caller has already checked that `depth` is below the limit and frees the script after
    // this returns. The key and the name go into the same slot, which defs_include reads to detect
    // cycles and includeChain reads for messages.
    defState.filesOpened++;
    defState.chainKeys[defState.depth] = std::move(key);
    defState.chain[defState.depth++] = script->fileName;
    defs_parse(script);
    // Pops the level, so the same file may be included again later, one after the other; only
    // nesting it inside itself is refused.
    defState.chainKeys[--defState.depth] = {};
}

// Counts the file's bytes against the load's limit; false when parsing it would pass the limit.
bool admitBytes(const ScriptFileKey& key) {
    const VfsFileIdentity& id = key.identity;
    // With a known identity, two names for one file count as one distinct file. Without one the
    // name has to serve, and the "name:" prefix keeps it apart from the numeric keys.
    const bool known = id.kind == VFS_IDENTITY_OS || id.kind == VFS_IDENTITY_GROUP;
    const std::string distinct =
        known ? std::to_string(id.kind) + ":" + std::to_string(id.first) + ":" + std::to_string(id.second)
              : "name:" + key.name;
    // Only a file's first appearance raises the allowance, while each admitted parse uses it up.
    // If a load consists of one 1000-byte file, it may be parsed DEF_MAX_BYTES_FACTOR times; one
    // more would exceed factor * 1000 and is refused. A refused parse leaves bytesParsed
    // unchanged.
    if (defState.distinctFiles.insert(distinct).second) defState.distinctBytes += id.length;
    if (defState.bytesParsed + id.length > int64_t(DEF_MAX_BYTES_FACTOR) * defState.distinctBytes)
        return false;
    defState.bytesParsed += id.length;
    return true;
}

// Outermost file first, such as "a.def -> b.def"; empty when a module is refused at depth 0.
std::string includeChain() {
    std::string chain;
    for (int i = 0; i < defState.depth; ++i) {
        if (i) chain += " -> ";
        chain += defState.chain[i];
    }
    return chain;
}

} // namespace

// Parses the main file, then every module at depth 0, all under one set of limits. The result
// reflects the main file alone: -1 when it can't be loaded, even if modules were parsed.
int defs_loadFile(const char* path) {
    defState.filesOpened = 0;
    defState.bytesParsed = defState.distinctBytes = 0;
    defState.distinctFiles.clear();
    defState.refusedForBytes = 0;
    ScriptFileKey key = scriptfile_fileKey(path);
    ScriptFile* script = scriptfile_load(path);
    if (script) {
        LOG_F(LOG_INFO, "Loading %s", path);
        admitBytes(key); // the first file is always within the limit
        parseNested(script, std::move(key));
    }
    for (int64_t i = 0; i < defModuleList.count; ++i)
        defs_include(defModuleList.names[i], nullptr, nullptr);
    scriptfile_free(script);
    // Cleared only after the modules, so they can still use symbols the main file defined.
    scriptfile_clearSymbolTable();
    defs_freePixelBuffer();
    // defs_include logs the first refusal in full and only counts the others: after 5 refusals
    // this line reports 4 more.
    if (defState.refusedForBytes > 1)
        LOG_F(LOG_WARNING,
              "%d more DEF includes refused: the load had parsed %lld bytes, %d times the %lld bytes "
              "of its distinct files.",
              defState.refusedForBytes - 1, static_cast<long long>(defState.bytesParsed),
              DEF_MAX_BYTES_FACTOR, static_cast<long long>(defState.distinctBytes));
    defState.filesOpened = 0;
    defState.bytesParsed = defState.distinctBytes = 0;
    defState.distinctFiles.clear();
    defState.refusedForBytes = 0;
    // Done once here, after the main file and all modules have had their chance to add records.
    if (mapInfoRecords && mapInfoCount > 0) mapinfo_sort();
    return script ? 0 : -1;
}

// Runs statements until the script ends or the user quits. Includes call it again through
// parseNested, and every level tests the same quit flag, so a quit unwinds the whole chain.
void defs_parse(ScriptFile* script) {
    for (;;) {
        if (++defState.progress >= DEF_PROGRESS_STEP) {
            startupwindow_appendText(".");
            defState.progress = 0;
        }
        // Pumped before the flag is tested, once per statement, so a long load keeps handling
        // window events.
        sdlayer_pumpEvents();
        if (input_quitRequested) return;
        const int32_t id = keywordIndex.next(script);
        if (id == -2) return;
        // Taken before the statement reads its arguments, so that messages point at the keyword.
        const char* keyword = script->tokenStart;
        // Only the one token is skipped; any arguments behind it are looked up as keywords in turn
        // and may each be reported.
        if (id < 0) {
            DEF_LOG(LOG_ERROR, script, keyword, "unknown error.");
            continue;
        }
        runStatement(id, script, keyword);
    }
}

// Parses one more file inside the current load, or logs why not. `including` and `keyword` are
// null for a module, which has no script position to report. A refusal or a failed load is only a
// warning, and the including script carries on.
void defs_include(const char* name, ScriptFile* including, const char* keyword) {
    // A file including itself, directly or through others, would recurse without end; a few files
    // including each other several times would be parsed exponentially often.
    const char* why = nullptr;
    // Declared at function level because `why` may point into it until the message is logged.
    char reason[192];
    ScriptFileKey key = scriptfile_fileKey(name);
    for (int i = 0; i < defState.depth && !why; ++i)
        if (scriptfile_sameFile(defState.chainKeys[i], key)) why = "it is already being parsed";
    if (!why && defState.depth >= DEF_MAX_INCLUDE_DEPTH) {
        snprintf(reason, sizeof reason, "includes nested deeper than %d", DEF_MAX_INCLUDE_DEPTH);
        why = reason;
    }
    if (!why && defState.filesOpened >= DEF_MAX_INCLUDES) {
        snprintf(reason, sizeof reason, "more than %d files included", DEF_MAX_INCLUDES);
        why = reason;
    }
    // Comes last because admitBytes changes the byte counts, which a file refused for another
    // reason must not do. A name without an identity skips it and goes on to the load below.
    if (!why && key.identity.kind != VFS_IDENTITY_NONE && !admitBytes(key)) {
        if (defState.refusedForBytes++ > 0) return; // counted; one line at the end of the load
        snprintf(
            reason, sizeof reason,
            "this load has parsed %lld bytes and may parse %d times the %lld bytes of its distinct files",
            static_cast<long long>(defState.bytesParsed), DEF_MAX_BYTES_FACTOR,
            static_cast<long long>(defState.distinctBytes));
        why = reason;
    }
    if (why) {
        const std::string chain = includeChain();
        if (including)
            DEF_LOG(LOG_WARNING, including, keyword, "Failed including %s: %s (%s)", name, why,
                    chain.c_str());
        else
            LOG_F(LOG_WARNING, "Failed including %s as module: %s (%s)", name, why, chain.c_str());
        return;
    }
    ScriptFile* script = scriptfile_load(name);
    if (!script) {
        if (including)
            DEF_LOG(LOG_WARNING, including, keyword, "Failed including %s", name);
        else
            LOG_F(LOG_WARNING, "Failed including %s as module", name);
        return;
    }
    if (!including) LOG_F(LOG_INFO, "Loading module %s", name);
    parseNested(script, std::move(key));
    scriptfile_free(script);
}
