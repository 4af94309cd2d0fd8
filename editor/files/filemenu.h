#pragma once
// The 2D mode's file menu, opened by Esc: new board, load (the map browser), save, save as, test map,
// undo, redo and quit, each chosen by its letter on the status line.
//
// The menu and its commands are modal: they pump events themselves and return to the 2D pass when done.
// Test map starts the game program with posix_spawn (no shell: the settings file's text is a program
// name and nothing else), in the start-up folder, on the absolute path of the map it wrote; a finished
// game is reaped, so it leaves no zombie behind. Main thread only.

#include "editor/files/fileservices.h"
#include "editor/mapops/clipboard.h"

#include <cstdint>
#include <sys/types.h>

enum : int32_t {
    FILEMENU_SAVE_AS_MAX = 40,  // characters typed into the Save-as name
    FILEMENU_SAVE_AS_STEM = 64, // the longest old name the Save-as prompt starts from
};

// The game's stand-in when the configured game program cannot be read: looked for in the start-up
// folder ("./nimbrae" when none is known), for that launch only.
constexpr const char* FILEMENU_FALLBACK_GAME = "nimbrae";
constexpr const char* FILEMENU_PLAYTEST_MAP = "autosave_playtest.map";

// The last launch of the game: its process id (0 when none started) and the error that stopped it.
struct GameLaunch {
    pid_t pid = 0;
    int error = 0;
};
extern GameLaunch lastGameLaunch;

// The menu (Esc in 2D without a pending join): shows the letters and the board name, waits for a letter
// and runs its command. Ends with the key states cleared (but after a cancelled Quit).
void editor_fileMenu();

// New board: asks first; highlighted sectors are carried into the empty map when they fit.
void editor_newBoard();
// Save: asks first when the map is corrupt.
void editor_saveCommand();
// Save as: the board's name without its extension is edited (at most 40 characters) and saved in the
// board's folder with ".map". Esc keeps the name; a failed save keeps the old name and title; a name
// that does not fit a path buffer changes nothing.
void editor_saveAsCommand();
// Test map: writes FILEMENU_PLAYTEST_MAP (the camera as start position) and starts the game on it.
// 0 when the game was started; -1 otherwise (after a message saying why).
int editor_testMap();
// Undo (0) or redo (1) with its message; refused while an edit is under way.
void editor_undoRedoCommand(int redo);
// Quit: asks, offers to save, and ends the process with status 0 unless cancelled or a save failed.
void editor_quitCommand();

// Starts `program` with the arguments "-map", `mapPath` and "-noinstancechecking" in `folder` (null or
// empty: the editor's own) and reaps it when it ends. 0 and the child's pid in *pid, or the errno that
// stopped it (ENOENT, EACCES, ...).
int editor_spawnGame(const char* program, const char* mapPath, const char* folder, pid_t* pid);
// The program Test map starts: `gameExecutable` when it can be read (relative to the start-up folder),
// else FILEMENU_FALLBACK_GAME; into `out` (256 bytes).
void editor_gameProgram(char* out, int outSize);
