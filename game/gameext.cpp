// The game extension's hooks and the operations they share.
#include "game/gameext.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/services/settings.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/video/engine.h"
#include "engine/draw2d/text.h"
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
#include "engine/platform/timer.h"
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

int gameext_savedWallCount;
uint8_t gameext_voxelListLoaded;
uint8_t gameext_spriteHideState;
char gameext_messageText[GAMEEXT_MESSAGE_BYTES];
int16_t gameext_messageFrames;
int16_t gameext_captionLevel;
int16_t gameext_nextTag;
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

void showBox(const char* title, const char* text) {
    sdlayer_messageBox(title, "%s", text);
}

void gameext_reset() {
    gameext_savedWallCount = 0;
    gameext_voxelListLoaded = 0;
    gameext_spriteHideState = 0;
    gameext_messageText[0] = 0;
    gameext_messageFrames = 0;
    gameext_captionLevel = 2;
    gameext_nextTag = 1;
    gameext_voxelsOn = 1;
    gameext_rotateItems = 1;
    gameext_itemSizes = 1;
    gameext_searchByPicture = 1;
    gameext_services = {engineInit, showBox};
}
const TestResetHook resetHook(gameext_reset);
const bool startState = (gameext_reset(), true);

// The field setters count a change only when the value differs.
template <typename Field, typename Value> bool setField(Field& field, Value value) {
    if (field == Field(value)) return false;
    field = Field(value);
    return true;
}

void clearHiddenSprites() {
    for (int i = 0; i < MAXSPRITES; i++)
        if (setField(sprites[i].cstat, sprites[i].cstat & ~SPRITE_HIDDEN)) spriteChangeCount[i]++;
}

// Zeroes the extra of the walls below `count`, except where it holds a floor-side link.
void clearWallExtra(int count) {
    for (int i = 0; i < count; i++)
        if (!(walls[i].cstat & WALL_FLOOR_LINK) && setField(walls[i].extra, 0)) wallChangeCount[i]++;
}

// The 61 marker hitags that are not tag numbers.
bool markerHitagIsNotTag(int hitag) {
    static const int16_t values[] = {0,  1,  3,  5,   16,  23,  25,  27,  29,  30,  31,  32,  33, 34, 37, 38,
                                     39, 42, 45, 46,  47,  48,  49,  50,  51,  52,  53,  55,  56, 62, 64, 65,
                                     66, 68, 71, 72,  73,  74,  75,  76,  77,  78,  79,  80,  81, 82, 90, 94,
                                     97, 98, 99, 100, 101, 102, 135, 110, 111, 112, 113, 114, 115};
    for (int16_t v : values)
        if (v == hitag) return true;
    return false;
}

} // namespace

int gameext_onLaunch(int argc, const char* const* argv) {
    for (int i = 0; i < argc; i++)
        if (argv[i] && strcasecmp(argv[i], "-usecwd") == 0) gameext_useCwd = 1;

    char cwd[4096];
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

int gameext_prepareData() {
    osd_setStyle(0, 0, 0, 4, 2, 4, "^14", "^14", "^14", 0);
    gameext_addSearchPaths();
    bpp = 32;
    int result = 0;
    if (editor_readSettings(GAMEEXT_SETTINGS_FILE) < 0) {
        LOG_F(LOG_INFO, "Configuration file not found, using defaults.");
        result = 1;
    }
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
    if (!gameext_useCwd) vfs_removeSearchDirs(1);
    if (gameext_services.engineInit() != 0) {
        char text[512];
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
    if (!gameext_voxelListLoaded) {
        gameext_loadVoxelList(GAMEEXT_VOXEL_LIST);
        gameext_voxelListLoaded = 1;
    }
}

void gameext_afterMapLoad() {
    gameext_fillTagNames();
    gameext_fixupMap();
    viewVisibility = gameext_visibilityOfMap();
    gameext_savedWallCount = numwalls;
}

int32_t gameext_visibilityOfMap() {
    const int16_t visibility = sectors[0].extra;
    return visibility >= 1 && visibility <= GAMEEXT_VISIBILITY_MAX ? visibility : 2;
}

void gameext_beforeMapSave() {
    // The file gets the see-through pictures and the markers' status list, not their on-screen stand-ins.
    gameext_viewThroughOff();
    gameext_spriteHideState = 0;
    clearHiddenSprites();
}

void gameext_afterMapSave() {
    gameext_fixupMap();
    for (int i = 0; i < MAXSPRITES; i++)
        if (setField(sprites[i].extra, sprites[i].extra & ~SPRITE_SEARCH_MARK)) spriteChangeCount[i]++;
    clearWallExtra(MAXWALLS);
}

void gameext_fixupMap() {
    for (int i = 0; i < MAXSPRITES; i++) {
        sprite& s = sprites[i];
        bool changed = false;
        if (s.picnum != GAMEEXT_MARKER_TILE)
            changed |= setField(s.owner, -1);
        else if (s.owner == -1)
            changed |= setField(s.owner, 0);
        if (s.extra == -1) changed |= setField(s.extra, 2);
        if (changed) spriteChangeCount[i]++;
    }
    if (numwalls > 0 && numwalls != gameext_savedWallCount) clearWallExtra(numwalls);
    gameext_savedWallCount = numwalls;
}

void gameext_onExit() {
    vfs_closeGroupFiles();
    editor_writeSettings(GAMEEXT_SETTINGS_FILE);
}

void gameext_showGameMessage(const char* text) {
    snprintf(gameext_messageText, sizeof gameext_messageText, "%s", text ? text : "");
    gameext_messageFrames = GAMEEXT_MESSAGE_FRAMES;
}

void gameext_status3D(const char* text) {
    char line[GAMEEXT_STATUS_COLUMNS + 1];
    snprintf(line, sizeof line, "%-*.*s", GAMEEXT_STATUS_COLUMNS, GAMEEXT_STATUS_COLUMNS, text ? text : "");
    printext256(2, 2, 0, -1, line, 1);
    printext256(0, 0, whiteColorIndex, -1, line, 1);
}

void gameext_status2D(const char* text) {
    editorMessageTime = timer_tickCount;
    printmessage16("%s", text ? text : "");
}

int32_t gameext_prompt3D(const char* prompt, int32_t value, int32_t maximum, int32_t flags) {
    return getnumber256(prompt, value, maximum, flags, nullptr);
}

int32_t gameext_prompt2D(const char* prompt, int32_t value, int32_t maximum, int32_t flags) {
    return getnumber16(prompt, value, maximum, flags, nullptr);
}

int gameext_findNextMarkerTag() {
    // Counted in int: a marker with lotag 32767 must not wrap the next tag to -32768, after which every
    // later marker would count as higher. A next tag past 32767 has no number: 0, as the editor's own
    // next-free-tag search answers.
    int next = 0;
    // A damaged list (a cycle, an index past the sprites) ends the walk: no list holds more than
    // MAXSPRITES sprites.
    const int sectorCount = numsectors < MAXSECTORS ? int(numsectors) : MAXSECTORS;
    for (int s = 0; s < sectorCount; s++) {
        int steps = 0;
        for (int i = headspritesect[s]; i >= 0 && i < MAXSPRITES && steps < MAXSPRITES;
             i = nextspritesect[i], ++steps) {
            const sprite& sp = sprites[i];
            if (sp.picnum == GAMEEXT_MARKER_TILE && !markerHitagIsNotTag(sp.hitag) && sp.lotag >= next)
                next = sp.lotag + 1;
        }
    }
    gameext_nextTag = int16_t(next > INT16_MAX ? 0 : next);
    editorMessageTime = timer_tickCount;
    printmessage16(" ");
    editorMessageTime = timer_tickCount;
    printmessage16("Next tag = %d", gameext_nextTag);
    return gameext_nextTag;
}
