#pragma once
// The editor's settings file, "ostravel.cfg": read once at start-up and written again at exit.
//
// File: lines of text. A line whose first character is ';' is a comment; the others have the form
// "key = value". Keys match without regard to case; blanks around the key and before the value, and
// blanks, CR and LF after the value, are ignored. Lines are read in pieces of at most
// SETTINGS_LINE_PIECE characters (a longer line is seen as several). An empty value counts as absent.
// When a key occurs more than once, the first occurrence counts (even when its value is empty). The
// reader goes through the file once, keeping the first line of each key it knows, and looks every key
// up there, so a file of any size costs one reading.
//
// The reader never stops the editor from starting: a missing file, or a name that is no regular file (a
// device, a FIFO, a folder: logged), leaves every default, and a value that is not a number, or lies
// outside what the program can use, is replaced by the nearest usable value with a log line. Every line
// it cannot use (no '=', an unknown key, a key given again) is passed over; the first
// SETTINGS_REPORTED_LINES of them are logged one by one, the rest as one line with their number. The
// writer replaces the file whole (see safewrite.h), so a failure keeps the old one.
//
// The settings below are owned here until the modules that use them arrive; the engine's own settings
// (video mode, gamma, window position, key remap, search mode, grey-out, console script mode) stay
// with the engine, and this module only reads and writes them.

#include "engine/video/videomode.h"

#include <cstdint>
#include <cstdio>

enum : int {
    SETTINGS_LINE_PIECE = 999,    // characters of a line read at once
    SETTINGS_VALUE_BUFFER = 1024, // editor_settingsValue's output buffer, NUL included
    SETTINGS_KEY_SLOTS = 20,
    SETTINGS_HISTORY_LINES = 32,
    SETTINGS_GAME_EXECUTABLE_BUFFER = 256,
    SETTINGS_REPORTED_LINES = 10, // unusable lines logged one by one; the rest are counted
};

// Key slots (engine key numbers), as read from and written to the file; see settingsKeyDefaults.
extern uint8_t settingsKeys[SETTINGS_KEY_SLOTS];
// The key slots' defaults: Up, Down, Left, Right, left Shift, right Ctrl, left Ctrl, Space, A, Z,
// Page Down, Page Up, comma, period, keypad Enter, Enter, equals, minus, Tab, grave accent.
extern const uint8_t settingsKeyDefaults[SETTINGS_KEY_SLOTS];
// The live key table the 3D input reads: the same slots, starting at the defaults; the game's start-up
// copies settingsKeys into it once the file has been read.
extern uint8_t editorKeys[SETTINGS_KEY_SLOTS];

// Start-up and video.
extern int32_t forcesetup; // show the start-up window's configuration every time (1)
extern int32_t usecwd;     // stay in the working directory instead of the user profile folder (0)
extern int32_t bpp3d;      // bits per pixel of the 3D mode: 8 or 32 (8)
// rendmode, the render mode asked for (0, 3 or 4; 3), belongs to the video modes (videomode.h).
// 2D view.
extern int32_t editorgridextent;         // half the grid's extent in map units, 65536 .. 524288 (131072)
extern int32_t gridStartup;              // the "grid" value as read: 0 .. 8, 9 for the automatic grid
extern int32_t grid;                     // grid level 0 .. 8 (8)
extern int32_t autoGrid;                 // the grid follows the zoom (1)
extern int32_t showheightindicators;     // 0 none, 1 two-sided walls between different floors, 2 all (1)
extern int32_t showambiencesounds;       // 0 .. 2 (2)
extern int16_t pointhighlightdist;       // (256)
extern int16_t linehighlightdist;        // (1024)
extern int32_t graphicsmode;             // 2D display type 0 .. 2 (0)
extern int32_t sideview_reversehorizrot; // (0)
extern int32_t hybrid2d3dMode;           // "2d3dmode": the hybrid view is on (0)
extern int32_t hybrid2d3dSize;           // "2d3dsize": its size divisor 3 .. 5 (4)
extern int32_t hybrid2d3dX;              // "2d3d_x": 0 .. 65535 (65535)
extern int32_t hybrid2d3dY;              // "2d3d_y": 0 .. 65535 (4)
extern int32_t keeptexturestretch;       // (1)
extern int32_t quickmapcycling;          // (1)
// 3D mode.
extern float mousesensitivity;       // SETTINGS_MOUSE_MIN .. SETTINGS_MOUSE_MAX (1.0)
extern int32_t mousenavigation;      // (1)
extern int32_t mousenavigationaccel; // a shift count, 0 .. SETTINGS_NAV_ACCEL_MAX (3)
extern int32_t turnaccel;            // (16)
extern int32_t turndecel;            // (12)
extern int32_t undo3d;               // "3dundo" (1)
// Maps and checks.
extern int32_t autosavesec;                // (180)
extern int32_t autocorruptchecksec;        // (0)
extern int32_t corruptcheck_noalreadyrefd; // (0)
extern int32_t corruptcheck_game_brannock; // (1)
extern int32_t corruptcheck_heinum;        // 0 .. 2 (1)
extern int32_t fixmaponsave_sprites;       // (1)
// Only read and written back.
extern int32_t lazytileselector, revertCTRL, scrollamount, samplerate, ambiencetoggle, parlock;
// The game executable of map testing (255 characters at most; "./nimbrae").
extern char gameExecutable[SETTINGS_GAME_EXECUTABLE_BUFFER];

// The script history: a ring of SETTINGS_HISTORY_LINES lines read at start-up and written back at
// exit, and the next slot.
extern char scriptHistory[SETTINGS_HISTORY_LINES][SETTINGS_VALUE_BUFFER];
extern int32_t scriptHistoryPos;

// What the program can use, beyond the ranges of the file format.
constexpr int32_t SETTINGS_MIN_WIDTH = 320, SETTINGS_MAX_WIDTH = 10240; // the sizes a video mode can have
constexpr int32_t SETTINGS_MIN_HEIGHT = 200, SETTINGS_MAX_HEIGHT = 4320;
constexpr float SETTINGS_MOUSE_MIN = 0.01f;    // above 0, the mouse's divisors must stay finite
constexpr float SETTINGS_MOUSE_MAX = 65536.f;  // above it a mouse divisor becomes 0
constexpr int32_t SETTINGS_NAV_ACCEL_MAX = 10; // mouse navigation shifts by 10 - accel and accel + 4

// The value of the first line of the open file whose key is `key`: rewinds the file, copies the value
// (at most SETTINGS_VALUE_BUFFER - 1 characters, NUL-terminated) into `out` and returns its length;
// 0 (out empty) when the key is absent or its value empty.
int editor_settingsValue(FILE* file, const char* key, char* out);
// Reads the settings file into the settings, the key remap and the console's command history. 0, or -1
// (every setting left as it was) when the file cannot be opened or is no regular file.
int editor_readSettings(const char* name);
// Writes the settings file from its commented template with the current values, then the console's
// settings into "ct_settings.cfg" beside it. 0, or -1 (nothing written, the old file kept) when the
// settings file cannot be written; a console settings file that cannot be written is only reported.
int editor_writeSettings(const char* name);
