// Map open, new, save and crash save.
#include "editor/files/mapio.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/spriteops.h"
#include "editor/services/taglabels.h"

#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/safewrite.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/luster/maphack.h"
#include "engine/map/connectivity.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/sdlayer_video.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

char boardName[MAPIO_NAME_BYTES];
char lastLoadedMapName[MAPIO_NAME_BYTES];
MapStartPosition startPosition;
int32_t tagLabelsSaved;
int32_t saveFixedSpriteCount;
int32_t yaxGrayZRange[2];
char selectedMapPath[MAPIO_NAME_BYTES];
int32_t browserGrpOnly;
int32_t mapHackState;

namespace {

constexpr const char* kProgramTitle = "Ostravel";
constexpr const char* kCrashSuffix = "_crash.map";

// Set once a crash save has turned lastLoadedMapName into the crash copy's name; an open clears it.
bool crashNameMade;
// Why the last save's map write failed (the backup written after it has its own result).
char saveFailure[128];
// The last save put a notice on the screen (the map's other names keep the old map, or a file left by a
// save that did not finish was kept), which its result must not cover.
bool saveNoticeShown;

void mapio_reset() {
    snprintf(boardName, sizeof boardName, "newboard.map");
    lastLoadedMapName[0] = 0;
    startPosition = {};
    tagLabelsSaved = 0;
    saveFixedSpriteCount = 0;
    yaxGrayZRange[0] = INT32_MIN;
    yaxGrayZRange[1] = INT32_MAX;
    selectedMapPath[0] = 0;
    browserGrpOnly = 0;
    mapHackState = 0;
    crashNameMade = false;
    saveFailure[0] = 0;
    saveNoticeShown = false;
}
const TestResetHook resetHook(mapio_reset);
const bool startState = (mapio_reset(), true);

void raise(int event, int spriteNumber = -1) {
    if (gameCalls.runScriptEvent) gameCalls.runScriptEvent(event, spriteNumber, 0);
}

// The name a save writes under: with pathsearchmode 0 only the part after the last '/'.
const char* saveName(const char* name) {
    if (pathsearchmode != 0) return name;
    const char* slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// Re-joins detached highlighted sectors for a write; returns whether they have to be detached again.
// Most commands forget the recorded partners when they finish while the sectors stay cut off, so
// detachedNextWalls cannot tell.
bool joinForWrite() {
    if (!editor_sectorsDetached()) return false;
    editor_rejoinDetachedSectors();
    return true;
}

// The part of a save that the crash copy shares: the script's before-save event, the game's before-save
// hook, and the map file itself (no backup, tags or after-save steps). 0 on success.
int writeMapFile(const char* name) {
    tagLabelsSaved = 0;
    raise(SCRIPT_EVENT_BEFORE_SAVE);
    if (gameHooks.beforeMapSave) gameHooks.beforeMapSave();
    saveFixedSpriteCount = 0;
    const int32_t position[3] = {startPosition.x, startPosition.y, startPosition.z};
    return engineWriteMap(name, position, startPosition.angle, startPosition.sector);
}

// A save killed or cut short leaves its temporary file beside the map; one newer than the map may hold
// work the map lacks, so the user hears of it (of the newest, and how many more). The next save of the map
// keeps it and says so again; the one after removes it.
void reportNewerLeftovers(const std::vector<std::string>& newer, const char* format) {
    if (newer.empty()) return;
    char more[48] = "";
    if (newer.size() > 1) snprintf(more, sizeof more, " (and %d more)", int(newer.size() - 1));
    editor_reportNotice(format, newer[0].c_str(), more);
}

} // namespace

void editor_loadMapHack(int report) {
    if (mapHackState == 0) return;
    char name[MAPIO_NAME_BYTES];
    if (maphack_fileName(boardName, name, sizeof name) != 0 || maphack_load(name) != 0) {
        mapHackState = 2;
        if (report) editor_message("No maphack found for map %s", boardName);
        return;
    }
    if (report)
        editor_message("Loaded map hack file '%s'", name);
    else
        LOG_F(LOG_INFO, "Loaded map hack file '%s'", name);
}

int editor_openMap(const char* name, int flags) {
    if (!name) name = selectedMapPath;
    // boardName must hold the name whole: a cut one would make the next save overwrite another file.
    if (strnlen(name, MAPIO_NAME_BYTES) >= size_t(MAPIO_NAME_BYTES)) {
        LOG_F(LOG_WARNING, "Map name of more than %d characters refused: %.60s...", MAPIO_NAME_BYTES - 1,
              name);
        return MAPIO_OPEN_NAME_TOO_LONG;
    }
    raise(SCRIPT_EVENT_BEFORE_LOAD);
    if (gameHooks.beforeMapLoad) gameHooks.beforeMapLoad();
    const int mode = (pathsearchmode == 0 && browserGrpOnly) ? 2 : 0;
    int32_t position[3] = {editorPos.x, editorPos.y, editorPos.z};
    int result =
        engineReadMap(name, mode + (flags & MAPIO_OPEN_NO_MAPHACK), position, &editorAngle, &editorSector);
    if (result == -2) result = engineReadOldMap(name, mode, position, &editorAngle, &editorSector);
    if (result < 0) return result;
    editorPos = {position[0], position[1], position[2]};

    // The gray range is the editor's view of the map just replaced: kept by a failed open.
    yaxGrayZRange[0] = INT32_MIN;
    yaxGrayZRange[1] = INT32_MAX;
    if (name != boardName) snprintf(boardName, sizeof boardName, "%s", name);
    detachedNextWalls = nullptr;
    editor_clearHighlights();
    // The loader dropped every highlight with the old map (nothing is re-joined into the new one); this
    // brings the sector list in step with the empty bitmap.
    editor_clearSectorHighlights();
    if (!(flags & MAPIO_OPEN_NO_MAPHACK)) editor_loadMapHack(0);
    const bool tagsRead = editor_tagLabelsLoad(boardName, mode) == 0;
    snprintf(lastLoadedMapName, sizeof lastLoadedMapName, "%s", boardName);
    crashNameMade = false;
    char title[4096];
    snprintf(title, sizeof title, "%s - %s", kProgramTitle, boardName);
    sdlayer_setWindowTitle(title);
    if (gameHooks.afterMapLoad) gameHooks.afterMapLoad();
    raise(SCRIPT_EVENT_AFTER_LOAD);

    const int level = editor_checkCorruption(4, 0);
    char words[64];
    if (level == 4)
        snprintf(words, sizeof words, "^12(HEAVY corruption)");
    else if (level == 5)
        snprintf(words, sizeof words, "^12(EXTREME corruption)");
    else if (result > 0)
        snprintf(words, sizeof words, "^14(removed %d sprites)", result);
    else if (level >= 1)
        snprintf(words, sizeof words, "^14(moderate corruption)");
    else
        snprintf(words, sizeof words, "successfully");
    editor_message("Loaded V%d map %s%s %s", mapLoadedVersion, boardName, tagsRead ? " w/tags" : "", words);
    reportNewerLeftovers(safewrite_leftovers(boardName, true),
                         "^14%s is newer than the map: left by a save that did not finish%s.");
    editor_repairLoadedMap();
    startPosition = {editorPos.x, editorPos.y, editorPos.z, editorAngle, editorSector};
    mapChanged = 0;
    return 0;
}

const char* editor_openFailureReason(int code) {
    switch (code) {
    case -1:
        return "the file cannot be read";
    case -2:
        return "its map version is not supported";
    case -3:
        return "its data is bad or cut short";
    case MAPIO_OPEN_NAME_TOO_LONG:
        return "its name is longer than 255 characters";
    default:
        return "it could not be read";
    }
}

void editor_reportOpenFailure(int code) {
    if (code == MAPIO_OPEN_NAME_TOO_LONG)
        editor_reportFailure("^13Map name too long (more than %d characters): nothing loaded.",
                             MAPIO_NAME_BYTES - 1);
    else
        editor_reportFailure("^13Invalid map format, nothing loaded (code %d).", code);
}

void editor_resetMap() {
    editorPos = {32768, 32768, 0};
    editorAngle = 1536;
    editorSector = -1;
    numsectors = 0;
    numwalls = 0;
    yaxGrayZRange[0] = INT32_MIN;
    yaxGrayZRange[1] = INT32_MAX;
    spriteListsReset();
    editor_tagLabelsInit();
    tiles_restoreMapArt();
    for (int s = 0; s < MAXSECTORS; s++)
        yaxSetBunches(s, -1, -1);
    yaxRecompute(1);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
    mapLoadedVersion = -1;
}

const char* editor_writeMap(const char* name) {
    name = saveName(name ? name : boardName);
    // A map with other names (hard links) is saved as a new file under this name alone: the other names
    // keep the old map, which the user is told.
    struct stat status;
    const bool linked = stat(name, &status) == 0 && status.st_nlink > 1;
    // Left-over temporary files newer than the map survive this save (see reportNewerLeftovers).
    const std::vector<std::string> newer = safewrite_leftovers(name, true);
    const bool detached = joinForWrite();
    const int result = writeMapFile(name);
    snprintf(saveFailure, sizeof saveFailure, "%s", result == 0 ? "" : engineWriteMapFailure());
    if (gameHooks.afterMapSave) gameHooks.afterMapSave();
    const int32_t camera[3] = {editorPos.x, editorPos.y, editorPos.z};
    engineWriteMap("backup.map", camera, editorAngle, editorSector);
    if (detached) editor_detachHighlightedSectors(0);
    raise(SCRIPT_EVENT_AFTER_SAVE);
    if (editor_tagLabelsSave(name) == 0) tagLabelsSaved = 1;
    saveNoticeShown = result == 0 && (linked || !newer.empty());
    if (result == 0 && linked)
        editor_reportNotice("^14%s saved; its other names (hard links) keep the old map.", name);
    if (result == 0)
        reportNewerLeftovers(newer, "^14%s was newer than the map and is kept: left by a save that did not "
                                    "finish%s.");
    return result == 0 ? name : nullptr;
}

int editor_saveMapWithReport(const char* name) {
    printmessage16("Saving board...");
    videoShowFrame(0);
    const char* written = editor_writeMap(name);
    if (written) {
        // A notice of the save (the map's other names, a leftover kept) stays on the screen.
        if (saveNoticeShown)
            editor_message("Saved board %sto %s.", tagLabelsSaved ? "and tags " : "", written);
        else
            editor_reportResult("Saved board %sto %s.", tagLabelsSaved ? "and tags " : "", written);
        mapChanged = 0;
        return 0;
    }
    editor_reportSaveFailure();
    return -1;
}

void editor_reportSaveFailure() {
    if (saveFailure[0])
        editor_reportFailure("^13SAVING BOARD FAILED: %s.", saveFailure);
    else
        editor_reportFailure("^13SAVING BOARD FAILED.");
}

void editor_crashMapName(const char* mapName, char* out) {
    const char* slash = strrchr(mapName, '/');
    const char* component = slash ? slash + 1 : mapName;
    const char* dot = strrchr(component, '.');
    size_t stem = dot ? size_t(dot - mapName) : strlen(mapName);
    const size_t room = MAPIO_NAME_BYTES - 1 - strlen(kCrashSuffix);
    if (stem > room) stem = room;
    char name[MAPIO_NAME_BYTES];
    memcpy(name, mapName, stem);
    snprintf(name + stem, sizeof name - stem, "%s", kCrashSuffix);
    snprintf(out, MAPIO_NAME_BYTES, "%s", saveName(name));
}

void editor_crashSave() {
    // A map never opened (a new one, or the empty map of a failed first open) is saved under its
    // board name's crash copy.
    if (!crashNameMade) {
        const char* source = lastLoadedMapName[0] ? lastLoadedMapName : boardName;
        char name[MAPIO_NAME_BYTES];
        editor_crashMapName(source, name);
        snprintf(lastLoadedMapName, sizeof lastLoadedMapName, "%s", name);
        crashNameMade = true;
    }
    joinForWrite();
    const int result = writeMapFile(lastLoadedMapName);
    if (result == 0)
        LOG_F(LOG_INFO, "Saved the map as \"%s\".", lastLoadedMapName);
    else
        LOG_F(LOG_ERROR, "Could not save the map as \"%s\".", lastLoadedMapName);
}
