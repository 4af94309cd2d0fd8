#pragma once
// Tile names: the symbolic names that the game's "NAMES.H" gives tile numbers, one "#define NAME
// NUMBER" a line, with "#include" lines pulling in further files. Start-up reads the file into
// tileNames; prompts and the corruption checker show the names. Every name read is also defined in the
// tokenizer's symbol table, so a later line may use an earlier name as its number (start-up clears that
// table afterwards).

#include <cstdint>

enum : int {
    TILENAME_TILES = 30464,      // tiles 0 .. 30463 can have a name; the last 256 of MAXTILES have none
    TILENAME_LENGTH = 24,        // characters kept of a name
    TILENAME_MAX_DEPTH = 16,     // files included from included files: deeper nesting is refused
    TILENAME_MAX_INCLUDES = 256, // files included in one reading, at any depth: more are refused
};

// One NUL-terminated name per tile, empty when the tile has none.
extern char tileNames[TILENAME_TILES][TILENAME_LENGTH + 1];

struct ScriptFile;

// Reads the definitions of a loaded script, and of the files it includes (loaded through the virtual
// file system), into tileNames. Keywords compare without case: "define"/"#define" NAME NUMBER (NUMBER
// may be an earlier name), "include"/"#include" FILE, "dynamicremap" (ignored); other tokens are passed
// over. A malformed or out-of-range definition, or an include that fails, names a file already being
// read (under any spelling of its name, or the same file by its device and inode: see
// scriptfile_sameFile), nests deeper than TILENAME_MAX_DEPTH files or comes after
// TILENAME_MAX_INCLUDES others, is logged as an error and skipped. A
// name longer than TILENAME_LENGTH is cut with a warning. Returns the number of names defined, those of
// included files counted; the script stays the caller's.
int editor_loadTileNames(ScriptFile* script);
