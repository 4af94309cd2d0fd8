// The game extension's hooks.
#include "game/gameext.h"

#include "editor/services/editstate.h"
#include "editor/services/settings.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/video/engine.h"
#include "engine/console/common.h"
#include "engine/console/osd.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_video.h"
#include "game/gamepalettes.h"
#include "game/gamepaths.h"
#include "game/tagnames.h"
#include "game/viewthrough.h"
#include "game/voxellist.h"
#include "script/scriptvm.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

// The wall count when gameext_fixupMap last ran or a map was loaded; a difference from numwalls is
// how the fixup notices that walls came or went.
int gameext_savedWallCount;
uint8_t gameext_voxelListLoaded;
uint8_t gameext_spriteHideState;
int16_t gameext_captionLevel;
uint8_t gameext_voxelsOn;
uint8_t gameext_rotateItems;
uint8_t gameext_itemSizes;
uint8_t gameext_searchByPicture;
GameExtServices gameext_services;

namespace {

constexpr uint16_t SPRITE_HIDDEN = 0x8000;     // sprite cstat: hidden by the sprite-hiding key
constexpr int16_t SPRITE_SEARCH_MARK = 0x1000; // sprite extra: marked by the sprite search
constexpr uint16_t WALL_FLOOR_LINK = 0x800;    // wall cstat: extra holds the floor-side next wall
constexpr int EYE_HEIGHT = 58;

// The text goes in as an argument of "%s", so a percent sign inside it is shown and not taken as a
// format.
void showBox(const char* title, const char* text) {
    sdlayer_messageBox(title, "%s", text);
}

void gameext_reset() {
    gameext_savedWallCount = 0;
    gameext_voxelListLoaded = 0;
    gameext_spriteHideState = 0;
    gameext_captionLevel = 2;
    gameext_voxelsOn = 1;
    gameext_rotateItems = 1;
    gameext_itemSizes = 1;
    gameext_searchByPicture = 1;
    gameext_services = {engineInit, showBox};
}
const TestResetHook resetHook(gameext_reset);
// Runs the reset during static initialisation, so the program starts from the same values that a
// test reset restores. The variable exists only for that side effect.
const bool startState = (gameext_reset(), true);

// The field setters count a change only when the value differs.
template <typename Field, typename Value> bool setField(Field& field, Value value) {
    // Compares after converting to the field's own type, because masks such as cstat &
    // ~SPRITE_HIDDEN yield an int whose upper bits need not match the stored value.
    if (field == Field(value)) return false;
    field = Field(value);
    return true;
}

// Covers every slot, used or not. Callers set gameext_spriteHideState to 0 as well, so that the
// state and the sprites agree.
void clearHiddenSprites() {
    for (int i = 0; i < MAXSPRITES; i++)
        if (setField(sprites[i].cstat, sprites[i].cstat & ~SPRITE_HIDDEN)) spriteChangeCount[i]++;
}

// Zeroes the extra of the walls below `count`, except where it holds a floor-side link.
void clearWallExtra(int count) {
    for (int i = 0; i < count; i++)
        if (!(walls[i].cstat & WALL_FLOOR_LINK) && setField(walls[i].extra, 0)) wallChangeCount[i]++;
}

} // namespace

int gameext_onLaunch(int argc, const char* const* argv) {
    for (int i = 0; i < argc; i++)
        if (argv[i] && strcasecmp(argv[i], "-usecwd") == 0) gameext_useCwd = 1;

    char cwd[4096];
    // The added 1 is the slash and the strict comparison leaves a byte for the terminator, so the
    // snprintf below can't cut the path.
    if (getcwd(cwd, sizeof cwd) && strlen(cwd) + 1 < sizeof gameext_startDir) {
        snprintf(gameext_startDir, sizeof gameext_startDir, "%s/", cwd);
    } else {
        gameext_startDir[0] = 0;
        LOG_F(LOG_WARNING,
              "The working directory is unreadable or longer than %d characters; no start "
              "directory is kept",
              GAMEEXT_PATH_BYTES - 2);
    }

    char version[128];
    snprintf(version, sizeof version, "%s %s", GAMEEXT_PROGRAM_NAME, GAMEEXT_REVISION);
    osd_setVersionText(version, 10, 0);
    Script_RegisterCvars();
    LOG_F(LOG_INFO, "%s", version);
#if defined(__clang__)
    common_printConcat({"Built ", __DATE__, " ", __TIME__, ", clang ", __clang_major__, ".", __clang_minor__,
                        ".", __clang_patchlevel__, ", 64-bit"});
#else
    common_printConcat({"Built ", __DATE__, " ", __TIME__, ", gcc ", __GNUC__, ".", __GNUC_MINOR__, ".",
                        __GNUC_PATCHLEVEL__, ", 64-bit"});
#endif
    return 0;
}

// Returns 1 when the settings file could not be read and 0 otherwise; either way the setup carries
// on.
int gameext_prepareData() {
    osd_setStyle(0, 0, 0, 4, 2, 4, "^14", "^14", "^14", 0);
    gameext_addSearchPaths();
    bpp = 32;
    int result = 0;
    if (editor_readSettings(GAMEEXT_SETTINGS_FILE) < 0) {
        LOG_F(LOG_INFO, "Configuration file not found, using defaults.");
        result = 1;
    }
    // Copied after the settings are read. The size is that of editorKeys, so settingsKeys must be
    // at least as large.
    memcpy(editorKeys, settingsKeys, sizeof editorKeys);
    editorEyeHeight = EYE_HEIGHT;
    editorHeightMode = 0;
    gameext_chooseMainData();
    char text[256];
    snprintf(text, sizeof text, "%s is not ready for public use. Proceed with caution!",
             GAMEEXT_PROGRAM_NAME);
    gameext_services.messageBox("Pre-Release Software Warning", text);
    return result;
}

int gameext_startEngine() {
    gameext_openMainData();
    // With -usecwd on the command line the search directories are all kept.
    if (!gameext_useCwd) vfs_removeSearchDirs(1);
    // A failure returns -1 before the palettes and the sky are set up.
    if (gameext_services.engineInit() != 0) {
        char text[512];
        // Printing a null pointer with %s is undefined, hence the fallback to "".
        snprintf(text, sizeof text, "There was a problem initializing the engine: %s",
                 engineErrorMessage ? engineErrorMessage : "");
        gameext_services.messageBox("Quarn Engine Initialization Error", text);
        return -1;
    }
    gameext_makePalettes();
    ParallaxSky* sky = parallaxSkyFindOrAdd(-1);
    sky->horizfrac = 8192;
    sky->lognumtiles = 1;
    return 0;
}

const char* gameext_defFile() {
    return "kr.def";
}

void gameext_afterEnginePostInit() {
    palette_sharePalookups();
}

void gameext_beforeMapLoad() {
    gameext_spriteHideState = 0;
    clearHiddenSprites();
    // The flag is set after the first call, so later map loads skip the list.
    if (!gameext_voxelListLoaded) {
        gameext_loadVoxelList(GAMEEXT_VOXEL_LIST);
        gameext_voxelListLoaded = 1;
    }
}

void gameext_afterMapLoad() {
    gameext_fillTagNames();
    gameext_fixupMap();
    // gameext_frameKeys writes viewVisibility into sector 0 each frame; without this line the
    // previous map's value would overwrite the one just loaded.
    viewVisibility = gameext_visibilityOfMap();
    gameext_savedWallCount = numwalls;
}

int32_t gameext_visibilityOfMap() {
    const int16_t visibility = sectors[0].extra;
    // Values outside the range, such as the 0 of an unset field, become 2.
    return visibility >= 1 && visibility <= GAMEEXT_VISIBILITY_MAX ? visibility : 2;
}

void gameext_beforeMapSave() {
    // The file gets the see-through pictures and the markers' status list, not their on-screen stand-ins.
    gameext_viewThroughOff();
    gameext_spriteHideState = 0;
    clearHiddenSprites();
}

void gameext_afterMapSave() {
    // Must come before the mark is cleared: the fixup turns an extra of -1 into 2, but -1 without
    // the mark bit is -4097, which it would no longer recognise.
    gameext_fixupMap();
    for (int i = 0; i < MAXSPRITES; i++)
        if (setField(sprites[i].extra, sprites[i].extra & ~SPRITE_SEARCH_MARK)) spriteChangeCount[i]++;
    // Takes in the slots above numwalls too, which the fixup leaves alone.
    clearWallExtra(MAXWALLS);
}

// Runs every frame as well as after loading and saving. A second run finds nothing to change, so
// an idle map moves no change counter.
void gameext_fixupMap() {
    for (int i = 0; i < MAXSPRITES; i++) {
        sprite& s = sprites[i];
        bool changed = false;
        if (s.picnum != GAMEEXT_MARKER_TILE)
            changed |= setField(s.owner, -1);
        else if (s.owner == -1)
            changed |= setField(s.owner, 0);
        // An extra of -1 has every bit set and would otherwise read as every flag at once, the
        // tag-name and search marks included.
        if (s.extra == -1) changed |= setField(s.extra, 2);
        // One step per sprite, even when both owner and extra changed.
        if (changed) spriteChangeCount[i]++;
    }
    // A map with no walls has no extra to clear.
    if (numwalls != gameext_savedWallCount) clearWallExtra(numwalls);
    gameext_savedWallCount = numwalls;
}

void gameext_onExit() {
    vfs_closeGroupFiles();
    editor_writeSettings(GAMEEXT_SETTINGS_FILE);
}
