#pragma once
// The editor's main function and its shut-down: start-up in a fixed order (logging, console commands,
// the game's start-up hooks, the engine, tile names, input, timer, ART, colours, definitions, the
// room-over-room marker tile, the first map and the first video mode), the 3D-mode loop, the quit
// dialogue and the exit sequence; and the callbacks it installs (console commands "restartvid" and
// "vidmode", the key and drop callbacks, the fatal engine error).
//
// Exit statuses: 0 after a quit, a cancelled start-up window or "-help"; 1 for a fatal engine error or a
// video mode that cannot be set; 255 (-1) when the game's launch or engine start or the input fails.
// Main thread only.

#include "editor/files/fileservices.h"

#include <cstdint>

struct OsdCommandArgs;

enum : int {
    EDITOR_SCRATCH_BYTES = 4096,
};

// Composed texts (the log file's name, the fatal-error text).
extern char scratchText[EDITOR_SCRATCH_BYTES];

// What start-up reaches outside the editor: the modal message box (default: sdlayer_messageBox). Tests
// put their own in (the reset restores the default).
struct EditorMainServices {
    void (*messageBox)(const char* title, const char* text);
};
extern EditorMainServices editormain_services;

// The editor's main function: the process's exit status.
int editor_main(int argc, char** argv);
// The start-up's word on the ART files it needs and cannot read: a base ART file ("tiles000.art" ..
// "tiles199.art") that no loose file or group entry supplies and whose ZIP member was refused (encrypted,
// an unreadable method, damaged) is named, with its archive and the reason, in a held notice
// (editor_reportNoticeAs: the console, the log, the start-up window's messages, and the screen once the
// first video mode is set, until the user acts); further ones are counted. Returns their count.
int editor_reportUnreadableArt();
// The first map: `requested` (the command line's map, null for none) or boardName. A map that does not
// exist starts an empty map of that name. One that exists but does not open (or whose name does not
// fit boardName) starts an empty map named "newboard.map", so that no save can replace the file, and
// the failure is shown in a message box and on the console. 0 when the map opened, else the open's code.
int editor_openFirstMap(const char* requested);
// "restartvid": sets the 3D mode again (only while it is set). Returns 0.
int editor_restartvidCommand(const OsdCommandArgs* args);
// "vidmode [xdim ydim] bpp [fullscreen]": 0 done, 1 wrong arguments. A mode that cannot be set keeps the
// old mode and the old depth and fullscreen settings.
int editor_vidmodeCommand(const OsdCommandArgs* args);
// The engine could not start: logs the engine's error, shows it in a "Fatal Error" box, ends with 1.
[[noreturn]] void CT_FatalEngineError();
// A file dropped on the window: opened unless the map has unsaved changes.
void editor_droppedFile(const char* name);
// Every key press and release: script event 11 with the key.
void editor_keyPressEvent(int32_t key, int32_t down);
// The 3D-mode loop: runs until the quit dialogue ends it; returns the exit status.
int editor_loop3D();
// The quit dialogue, opened by Esc in the 3D loop: 1 when the program is to end (after saving when
// asked), 0 when the 3D loop goes on. Its questions take Y, N, Enter and Space only when pressed while
// they are shown (a held key's auto-repeat answers none of them); Esc and C back out while held.
int editor_quitDialogue();
// The end of a run: the game's exit hook (or the group files closed and the settings written), the
// engine shut down. The caller ends the process.
void editor_exitSequence();
// The start-up's clip-map step: loads the clip maps named so far (none), logs an error status above 0
// and empties the list of names. Returns clip_loadMaps's result.
int editor_loadClipMaps();
// The 3D mode's first video mode from the settings: 0, or 1 after logging the mode that failed. Once the
// mode is set, the report the first map's open made without a screen is shown (editor_showHeldReport).
int editor_setFirstVideoMode();
// Start-up steps on their own. The brightness of the first palette: (vid_gamma - 1) * 10, truncated,
// within 0 .. 15.
int editor_startupBrightness();
// The 2D colours start-up defines (before the DEF files, which may change them), stored blue, green, red.
void editor_setStartupColours();
// The room-over-room marker, the last tile, made 32 x 32 with "RoR" written downwards in its top-left
// corner when no ART file gave it a size; a tile that has one stays as it is.
void editor_makeRorTile();
