#pragma once
// Calls from the engine into layers above it (and into engine modules that are built later), through
// tables of function pointers that those layers fill at start-up. An empty entry means the layer is
// not there: every caller checks the entry and does the documented nothing.

// The editor (filled by the editor library's registration function before main runs it).
struct EditorCalls {
    int (*main)(int argc, char** argv);  // editor_main: the program's exit status
    void (*crashSave)();                 // editor_crashSave: save the current map as the crash copy
};
extern EditorCalls editorCalls;

// The map model (engine modules built beside the base layer). Empty entries read as 0.
struct MapCalls {
    int (*yaxInMap)();  // the editor-status flag: non-zero once the editor has started
};
extern MapCalls mapCalls;
