#pragma once
// DEF scripts: the definition language the game's data uses for what ART files and palette.dat cannot
// say (tiles made from images or copies, map-information records, tile fonts, localized texts, and the
// replacement textures, palette tables, models and voxels of the renderers).
//
// A load reads the main file, then every module of defModuleList, sharing one parse state: the symbols
// of `define` (forgotten when the load ends), the progress counter and the pixel scratch buffer. Every
// message starts with the script's name and line ("%s:%d: "); errors are logged at level -2, warnings
// at -1; a bad statement is reported and skipped and parsing goes on. An include is refused with
// "Failed including" and the chain of files being parsed when it names a file of that chain (a file
// including itself, directly or through others, under any spelling of its name: names compare as
// vfs_nameKey gives them, and loose files and group entries also by what they open, so "./a.def",
// "A.DEF", "x/../a.def" or a link to it are all a.def), when it would nest deeper than
// DEF_MAX_INCLUDE_DEPTH files, when a load has already opened DEF_MAX_INCLUDES files, or when the
// bytes the load has parsed would pass DEF_MAX_BYTES_FACTOR times the bytes of the distinct files it has
// read (the first such refusal is logged, the others counted in one line at the end of the load); the
// including file goes on.
//
// The parse state of the model and voxel statements (the current model, skin numbering, voxel slots
// in use) is shared the same way and lasts across loads (defs_models.h). Main thread only.
#include "engine/art/defs_check.h"
#include "engine/art/defs_models.h"
#include "engine/art/defs_text.h"
#include "engine/art/defs_tiles.h"

#include "engine/console/scriptfile.h"

#include <cstdint>
#include <string>
#include <unordered_set>

struct ScriptFile;

// Files being parsed at once: the main file or a module, and the includes below it.
constexpr int DEF_MAX_INCLUDE_DEPTH = 64;
// Files one load may open, includes and modules together: a few files including each other under
// several spellings of their names would otherwise be parsed a number of times that grows exponentially.
constexpr int DEF_MAX_INCLUDES = 4096;

// Bytes one load may parse, as a multiple of the bytes of the distinct files it has read: game data
// reads each file once, while files that include one another several times over would otherwise be
// parsed a number of times growing with every level (a 1 MB file read 4096 times takes minutes).
constexpr int DEF_MAX_BYTES_FACTOR = 64;

// The parse state every file of a load shares (the symbols live in the tokenizer).
struct DefParseState {
    int32_t progress = 0;    // statements since the last progress dot; never reset by a load
    int depth = 0;           // files being parsed at once
    int32_t filesOpened = 0; // by this load, the main file included
    const char* chain[DEF_MAX_INCLUDE_DEPTH] = {};  // the names of the files being parsed, outermost first
    ScriptFileKey chainKeys[DEF_MAX_INCLUDE_DEPTH]; // and what they name
    int64_t bytesParsed = 0;                        // by this load, each file as often as it was parsed
    int64_t distinctBytes = 0;                      // of the distinct files among them
    std::unordered_set<std::string> distinctFiles;  // their identities (or name keys)
    int32_t refusedForBytes = 0;                    // includes refused by the byte limit in this load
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
