#pragma once
// The map browser of the file menu's Load, and quick map cycling (Ctrl+X in 2D).
//
// The browser lists one folder in two columns, its folders and its "*.map" files, from the game's file
// system (pathsearchmode 0) or the local disk; the arrow keys walk them, Enter opens. Both remember
// the folder (browserFolder) for the rest of the run. Every path the browser builds must fit
// MAPIO_NAME_BYTES: one that does not is refused with a message and changes nothing.
//
// A load with unsaved changes asks "Save changes?" first; a map that fails to load leaves the editor's
// state as it was. Main thread only.

#include "engine/console/common.h"

#include <cstdint>

enum : int32_t {
    BROWSER_FOLDER_NAME_MAX = 24, // longer folder names are cut to 21 characters and "..."
    BROWSER_FOLDER_X = 32,
    BROWSER_FILE_X = 264,
    BROWSER_TEXT_MAX = 95, // the heading's and the folder line's characters
};

// The folder the browser and quick map cycling list; empty at start.
extern char browserFolder[256];

struct MapBrowserState {
    FileList list;
    FileListEntry* folder = nullptr; // current entries
    FileListEntry* file = nullptr;
    int32_t column = 0; // 0 the folders, 1 the files
};
extern MapBrowserState mapBrowser;

// What the browser's input did.
enum : int32_t {
    BROWSER_GO_ON = 0,
    BROWSER_LEAVE = 1,  // Esc: the browser is left
    BROWSER_LOADED = 2, // a map was loaded (or tried): the file menu ends
};

// Lists `folder` (normalised into selectedMapPath) as the browser shows it: current entries the first
// ones, the file column active when there are files. 0, or -1 with a message (nothing changed) when the
// folder's path does not fit.
int editor_browserList(const char* folder);
// The browser's answer to one typed character `c` and the keys held (Home, End, Page Up/Down, arrows,
// Backspace); `moved` says whether anything happened. One of BROWSER_*.
int32_t editor_browserInput(int c, bool* moved);
// Draws the browser's frame (8-bit modes only).
void editor_browserDraw();
// The folder column's text of a name: cut to 21 characters and "..." when 25 or longer; into `out`.
void editor_browserFolderText(const char* name, char* out, int outSize);
// Loads the current file (asking to save unsaved changes first). BROWSER_LOADED when a load was tried,
// BROWSER_GO_ON when the user went back to the browser.
int32_t editor_browserLoadCurrent();
// The browser itself (Load in the file menu). Returns when it is left or a map was loaded.
void editor_mapBrowser();
// Ctrl+X: the next map file of browserFolder (the previous one with `backwards`).
void editor_quickMapCycle(int backwards);
