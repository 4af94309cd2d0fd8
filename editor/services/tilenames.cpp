// Reading NAMES.H into the tile-name table.
#include "editor/services/tilenames.h"

#include "engine/console/scriptfile.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"

#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

// Turns a tokenised script into tile names by one loop that hands each keyword to a reader for
// definitions or for includes. The include reader loads the further file and runs the same loop on
// it, so the recursion follows the nesting of the files and the counts add up on the way back. The
// state in `reading` is shared by every level: it tells which files are open and how many were
// included, and must be empty when a reading starts. The name table itself is not cleared first,
// so names from an earlier reading stay until a definition replaces them.
char tileNames[TILENAME_TILES][TILENAME_LENGTH + 1];

namespace {
void tilenames_reset() {
    memset(tileNames, 0, sizeof tileNames);
}
const TestResetHook resetHook(tilenames_reset);

// One leading '#' is optional: "define" and "#DEFINE" both match, "##define" does not.
bool isKeyword(const char* token, const char* word) {
    return strcasecmp(token, word) == 0 || (token[0] == '#' && strcasecmp(token + 1, word) == 0);
}

int readDefine(ScriptFile* script, int line) {
    char* name = scriptfile_nextTokenQuiet(script);
    if (!name) {
        LOG_F(LOG_ERROR, "%s:%d: Malformed define", script->fileName, line);
        return 0;
    }
    int32_t number;
    if (scriptfile_readSymbol(script, &number) != 0) {
        LOG_F(LOG_ERROR, "%s:%d: No number given for name '%s'", script->fileName, line, name);
        return 0;
    }
    // The number becomes an array index below, so 30463 is the last one let through and 30464 is
    // refused.
    if (number < 0 || number >= TILENAME_TILES) {
        LOG_F(LOG_ERROR, "%s:%d: Constant %d for name '%s' out of range", script->fileName, line, number,
              name);
        return 0;
    }
    if (strlen(name) > size_t(TILENAME_LENGTH))
        LOG_F(LOG_WARNING, "%s:%d: Truncating name '%s' to %d characters", script->fileName, line, name,
              TILENAME_LENGTH);
    char* entry = tileNames[number];
    // strncpy writes no NUL when the name has 24 characters or more, hence the line after it. For
    // a shorter name it fills the rest with zeros, which wipes a longer name the tile had before.
    strncpy(entry, name, TILENAME_LENGTH);
    entry[TILENAME_LENGTH] = '\0';
    scriptfile_defineSymbol(entry, number);
    return 1;
}

// The reading in progress: files included so far, and what the files being read name, outermost first.
struct Reading {
    // Never lowered when a file ends: it limits the total work, while the chain limits only the
    // nesting.
    int includedFiles = 0;
    std::vector<ScriptFileKey> chain;
};
Reading reading;

int loadNames(ScriptFile* script, int depth);

int readInclude(ScriptFile* script, int line, int depth) {
    char* fileName = scriptfile_nextTokenQuiet(script);
    if (!fileName) {
        LOG_F(LOG_ERROR, "%s:%d: Malformed include", script->fileName, line);
        return 0;
    }
    // A file that includes itself, directly or through others, would otherwise be read without end, and
    // files that each include the next several times would be read a number of times growing with
    // every level.
    ScriptFileKey key = scriptfile_fileKey(fileName);
    for (const ScriptFileKey& open : reading.chain) {
        if (scriptfile_sameFile(open, key)) {
            LOG_F(LOG_ERROR, "%s:%d: Not including %s: it is already being read", script->fileName, line,
                  fileName);
            return 0;
        }
    }
    // The starting script has depth 0, so a file read at depth 16 still gives its definitions but
    // its own includes are refused.
    if (depth >= TILENAME_MAX_DEPTH) {
        LOG_F(LOG_ERROR, "%s:%d: Not including %s: includes nested more than %d deep", script->fileName, line,
              fileName, TILENAME_MAX_DEPTH);
        return 0;
    }
    if (reading.includedFiles >= TILENAME_MAX_INCLUDES) {
        LOG_F(LOG_ERROR, "%s:%d: Not including %s: more than %d files included", script->fileName, line,
              fileName, TILENAME_MAX_INCLUDES);
        return 0;
    }
    // Counted before loading, so a file that cannot be loaded uses up one of the 256 as well.
    ++reading.includedFiles;
    ScriptFile* included = scriptfile_load(fileName);
    if (!included) {
        LOG_F(LOG_ERROR, "%s:%d: Failed including %s", script->fileName, line, fileName);
        return 0;
    }
    LOG_F(LOG_INFO, "Including: %s", fileName);
    // The key must be in the chain while the file is read and gone afterwards: the same file may
    // be included again later, just not inside itself.
    reading.chain.push_back(std::move(key));
    const int count = loadNames(included, depth + 1);
    reading.chain.pop_back();
    scriptfile_free(included);
    return count;
}

int loadNames(ScriptFile* script, int depth) {
    int count = 0;
    while (char* token = scriptfile_nextTokenQuiet(script)) {
        // Taken from the keyword before its operands are read, so an error names the line where
        // the definition or include begins.
        const int line = scriptfile_lineOf(script, token);
        if (isKeyword(token, "define"))
            count += readDefine(script, line);
        else if (isKeyword(token, "include"))
            count += readInclude(script, line, depth);
        // "dynamicremap" and every other token are passed over.
    }
    return count;
}
} // namespace

int editor_loadTileNames(ScriptFile* script) {
    if (!script) return 0;
    reading = {};
    // The starting script enters the chain too, so an included file cannot include it again.
    reading.chain.push_back(scriptfile_fileKey(script->fileName));
    const int count = loadNames(script, 0);
    reading = {};
    return count;
}
