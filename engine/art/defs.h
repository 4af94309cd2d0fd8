#pragma once
// DEF scripts: the definition language the game's data uses for what ART files and palette.dat cannot
// say (tiles made from images or copies, map-information records, tile fonts, localized texts, and the
// replacement textures, palette tables, models and voxels of the renderers).
//
// A load reads the main file, then every module of defModuleList, sharing one parse state: the symbols
// of `define` (forgotten when the load ends), the progress counter and the pixel scratch buffer. Every
// message starts with the script's name and line ("%s:%d: "); errors are logged at level -2, warnings
// at -1; a bad statement is reported and skipped and parsing goes on. An include is refused with
// "Failed including" and the chain of files being parsed when it names a file of that chain (compared
// without case: a file including itself, directly or through others), when it would nest deeper than
// DEF_MAX_INCLUDE_DEPTH files, or when a load has already opened DEF_MAX_INCLUDES files; the including
// file goes on.
//
// The parse state of the model and voxel statements (the current model, skin numbering, voxel slots
// in use) is shared the same way and lasts across loads (defs_models.h). Main thread only.
#include "engine/art/defs_check.h"
#include "engine/art/defs_models.h"
#include "engine/art/defs_text.h"
#include "engine/art/defs_tiles.h"

#include <cstdint>

struct ScriptFile;

// Files being parsed at once: the main file or a module, and the includes below it.
constexpr int DEF_MAX_INCLUDE_DEPTH = 64;
// Files one load may open, includes and modules together: a few files including each other under
// several spellings of their names would otherwise be parsed a number of times that grows exponentially.
constexpr int DEF_MAX_INCLUDES = 4096;

// The parse state every file of a load shares (the symbols live in the tokenizer).
struct DefParseState {
    int32_t progress = 0;    // statements since the last progress dot; never reset by a load
    int depth = 0;           // files being parsed at once
    int32_t filesOpened = 0; // by this load, the main file included
    const char* chain[DEF_MAX_INCLUDE_DEPTH] = {}; // the names of the files being parsed, outermost first
};
extern DefParseState defState;

// Loads the main DEF file `path`, then every module of defModuleList (also when the main file is
// missing), forgets the symbols, frees the pixel buffer and sorts the map-information records. 0 when
// the main file was loaded, -1 when it could not be opened (nothing logged).
int defs_loadFile(const char* path);
// Parses the script from its cursor to its end, or until a quit is requested.
void defs_parse(ScriptFile* script);
// Loads and parses another file. `including` null makes it a module ("Loading module %s"); a file that
// cannot be opened logs "%s:%d: Failed including %s" (or "Failed including %s as module") at level -1.
// `keyword` is the include's keyword token in the including script (its line is reported).
void defs_include(const char* name, ScriptFile* including, const char* keyword);
