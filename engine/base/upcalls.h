#pragma once
// Calls from the engine into layers above it (and into engine modules that are built later), through
// tables of function pointers that those layers fill at start-up. An empty entry means the layer is
// not there: every caller checks the entry and does the documented nothing.

#include <cstdint>

// The editor (filled by the editor library's registration function before main runs it).
struct EditorCalls {
    int (*main)(int argc, char** argv);  // editor_main: the program's exit status
    void (*crashSave)();                 // editor_crashSave: save the current map as the crash copy
    // The editor's wall hint table: one int16 per wall, the wall's former nextwall where the editor's
    // sector detaching cut a link; null (or an empty entry) while no such cut is pending.
    const int16_t* (*wallHintTable)();
};
extern EditorCalls editorCalls;

// The tile store (built later in the engine).
struct ArtCalls {
    int (*tileHeight)(int tile);   // height in pixels of the tile, 0 when it has none
    int (*tileYOffset)(int tile);  // the tile's signed picture y offset
};
extern ArtCalls artCalls;
