#pragma once
// The game extension: what the editor does that is particular to Kestrun. The editor's main function
// calls these hooks at fixed points of start-up, map loading and saving, and exit; the work behind the
// larger ones lives in the modules next to this one (search paths and the main data file, the group
// scan, the palettes, the voxel list), and the operations the hooks and the game's keys share (the
// message and status lines, the tag prompts, the next marker tag) in gameops.h, which this header
// brings in.
//
// Every hook writes the map arrays directly and bumps the written object's change counter only when a
// field actually changes, so a hook that finds nothing to normalise leaves every counter (and every
// renderer cache keyed by them) alone. Main thread only.

#include "engine/core/version.h"
#include "game/gameops.h"
#include "game/gamepaths.h"

#include <cstdint>

enum : int {
    GAMEEXT_VISIBILITY_MAX = 16383 // the largest visibility a map's sector 0 may carry
};

// The program's name and revision, as the console's version text shows them.
constexpr const char* GAMEEXT_PROGRAM_NAME = PROGRAM_NAME;
constexpr const char* GAMEEXT_REVISION = PROGRAM_REVISION;
constexpr const char* GAMEEXT_SETTINGS_FILE = "ostravel.cfg";

extern int gameext_useCwd;                        // 1 when the command line holds -usecwd
extern char gameext_startDir[GAMEEXT_PATH_BYTES]; // the working directory at launch with "/" appended
extern int gameext_savedWallCount;                // the wall count gameext_fixupMap saw last
extern uint8_t gameext_voxelListLoaded;           // the voxel list was read in this run
extern uint8_t gameext_spriteHideState;           // 0, 1, 2: the sprite-hiding key's cycle
extern int16_t gameext_captionLevel;              // 0..4, detail of 2D sprite captions (2)
extern uint8_t gameext_voxelsOn;                  // 1
extern uint8_t gameext_rotateItems;               // 1
extern uint8_t gameext_itemSizes;                 // 1
extern uint8_t gameext_searchByPicture;           // 1

// What start-up reaches outside the program: the engine's initialisation and the modal message box.
// The defaults are engineInit and sdlayer_messageBox; tests put their own in (the reset restores them).
struct GameExtServices {
    int (*engineInit)();
    void (*messageBox)(const char* title, const char* text);
};
extern GameExtServices gameext_services;

// Start-up, in the order the editor calls them.
// -usecwd (any case), the start directory, the version text and the build line; registers the script
// machine's cvar, so that a command file run at start-up can set it. Returns 0.
int gameext_onLaunch(int argc, const char* const* argv);
// Console style, search paths, bpp 32, the settings file and the live key table, eye height 58, the
// group scan and the main data choice, the pre-release box. 1 when the settings file was missing.
int gameext_prepareData();
// Opens the main data, drops the store folders (unless -usecwd), starts the engine, builds the palettes
// and the default sky. 0, or -1 after the "Quarn Engine Initialization Error" box.
int gameext_startEngine();
// The game's main definitions file.
const char* gameext_defFile();
// Frees shade tables identical to palette 0's and lets empty palette numbers share palette 0's.
void gameext_afterEnginePostInit();

// Map loading and saving.
void gameext_beforeMapLoad();
void gameext_afterMapLoad();
void gameext_beforeMapSave();
void gameext_afterMapSave();
// The view visibility the game keeps in a map: sector 0's extra when it is 1 .. GAMEEXT_VISIBILITY_MAX,
// else 2. The editor takes it after every load; the render tool draws with it too.
int32_t gameext_visibilityOfMap();
// Normalises the game's sprite fields (owner, extra) and clears wall extra after the wall count changed.
// The extra of a wall with cstat 0x800 holds its floor-side room-over-room link and is never touched.
void gameext_fixupMap();

// Exit: closes the group files and writes the settings file.
void gameext_onExit();
