// Map open, new, save and crash save.
#include "editor/files/mapio.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/spriteops.h"
#include "editor/services/taglabels.h"
#include "editor/views/prompts.h"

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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

char boardName[MAPIO_NAME_BYTES];
char lastLoadedMapName[MAPIO_NAME_BYTES];
MapStartPosition startPosition;
bool boardIsNew;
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
    boardIsNew = false;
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
// hook, and the map file itself (no backup, tags or after-save steps). 0 on success. The map the user
// named is saved through a symbolic link under its name; the crash copy, a name the editor makes for
// itself, replaces one (`links`).
int writeMapFile(const char* name, SafeWriteLinks links = SafeWriteLinks::follow) {
    tagLabelsSaved = 0;
    raise(SCRIPT_EVENT_BEFORE_SAVE);
    if (gameHooks.beforeMapSave) gameHooks.beforeMapSave();
    saveFixedSpriteCount = 0;
    const int32_t position[3] = {startPosition.x, startPosition.y, startPosition.z};
    return engineWriteMap(name, position, startPosition.angle, startPosition.sector, false, links);
}

// The name a leftover of `file` is kept under: the file's name with "-recovered" (then "-recovered-2",
// ...) put before its extension (".map" when it has none), in its folder: "two-recovered.map" for a map,
// "two-recovered.maptags" for its tag labels (which the kept map, once opened, reads). Only the user's
// own saves write a name of this kind (a save writes the name of the map the user opened), and the map
// browser lists it with the maps. A stem too long for a folder entry is cut.
std::string keptMapName(const std::string& file, int n) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const std::string name = file.substr(folder.size());
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : ".map";
    char suffix[32];
    snprintf(suffix, sizeof suffix, n > 1 ? "-recovered-%d" : "-recovered", n);
    constexpr size_t kNameMax = 255;
    if (extension.size() + strlen(suffix) >= kNameMax) return std::string();
    stem = stem.substr(0, std::min(stem.size(), kNameMax - extension.size() - strlen(suffix)));
    return folder + stem + suffix + extension;
}

// Whether a file's leftovers are looked for when a map in its folder opens: every map but the backup
// copy each save rewrites (its leftover holds nothing the map's own save does not), and every map's tag
// labels.
bool isWorkFile(const char* name) {
    const size_t length = strlen(name);
    if (length > 8 && strcasecmp(name + length - 8, ".maptags") == 0) return true;
    return length > 4 && strcasecmp(name + length - 4, ".map") == 0 && strcmp(name, "backup.map") != 0;
}

std::string folderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `text` in at most `room` characters: a longer one keeps its start and its end with "..." between, so
// that a name keeps its first words and its extension.
std::string shortenMiddle(const std::string& text, size_t room) {
    if (text.size() <= room) return text;
    if (room <= 3) return text.substr(0, room);
    const size_t head = (room - 3) / 2, tail = room - 3 - head;
    return text.substr(0, head) + "..." + text.substr(text.size() - tail);
}

// The tag file's name of a map path, as editor_tagLabelFileName makes it (a leading dot starts a hidden
// name, not an extension), without its limit on the length: for names of copies, which are checked.
std::string tagFileOf(const std::string& map) {
    const std::string name = baseName(map);
    const size_t dot = name.rfind('.');
    const size_t stem = map.size() - name.size() + (dot != std::string::npos && dot > 0 ? dot : name.size());
    return map.substr(0, stem) + ".maptags";
}

// Whether something is under the name: 1, 0 (nothing), or -1 when that cannot be told (a folder that
// cannot be searched, a path too long).
int entryThere(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

// The names of the n-th pair of copies of `map` (keptMapName of the map and of its tag file), or the
// first pair after it of which neither name is taken: a kept map opens with the labels kept with it, or
// with none, and a kept tag file never goes with a map (the user's own, or one kept from another save) it
// was not saved with. Empty names when none can be made.
std::pair<std::string, std::string> freeCopyNames(const std::string& map, int n) {
    const std::string tags = tagFileOf(map);
    for (int k = n; k < INT_MAX; ++k) {
        std::pair<std::string, std::string> names{keptMapName(map, k), keptMapName(tags, k)};
        if (names.first.empty() || names.second.empty()) return {};
        const int map = entryThere(names.first), tags = entryThere(names.second);
        if (map < 0 || tags < 0) return {};
        if (map == 0 && tags == 0) return names;
    }
    return {};
}

// The map a leftover's file goes with: a tag file's (unknown, so taken to be a ".map" of its stem), or
// the file itself.
bool isTagFile(const std::string& file) {
    return file.size() > 8 && strcasecmp(file.c_str() + file.size() - 8, ".maptags") == 0;
}
std::string mapOf(const std::string& file) {
    return isTagFile(file) ? file.substr(0, file.size() - 8) + ".map" : file;
}

// The kept name of a leftover of `file` that goes with no known map: paired with the map of its stem.
// Both names of the pair are made the program's own before the leftover is moved, so that another editor
// keeping at once cannot fill the other name of it with another save's file.
SafeWriteKeptName keptCopyName(const std::string& file, int n) {
    const std::pair<std::string, std::string> names = freeCopyNames(mapOf(file), n);
    return isTagFile(file) ? SafeWriteKeptName{names.second, names.first}
                           : SafeWriteKeptName{names.first, names.second};
}

// Whether a name may be a kept copy's (keptMapName), of which a reservation left by a keeping that was
// killed is looked for.
bool isKeptName(const char* name) {
    return strstr(name, "-recovered") != nullptr;
}

bool sameDevice(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.empty() ? "." : a.c_str(), &first) == 0 &&
           stat(b.empty() ? "." : b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// How the notice names the folder a copy is in when it is not the folder of `opened` (the path the user
// opened or saved the map under): the path from that folder where it lies below it, else from the home
// folder ("~/..."), else from the root; always ending in '/'. Empty when it is that folder.
std::string shownFolder(const std::string& opened, const std::string& copy) {
    const std::string openedFolder = folderPart(opened), copyFolder = folderPart(copy);
    char from[PATH_MAX], to[PATH_MAX];
    if (!realpath(openedFolder.empty() ? "." : openedFolder.c_str(), from) ||
        !realpath(copyFolder.empty() ? "." : copyFolder.c_str(), to))
        return copyFolder;
    const std::string base = from, folder = to;
    if (folder == base) return std::string();
    const auto below = [&](const std::string& root) {
        return root.size() < folder.size() && folder.compare(0, root.size(), root) == 0 &&
               (root == "/" || folder[root.size()] == '/');
    };
    if (below(base)) return folder.substr(base == "/" ? 1 : base.size() + 1) + "/";
    char home[PATH_MAX];
    const char* homeVariable = getenv("HOME");
    if (homeVariable && homeVariable[0] && realpath(homeVariable, home) && strcmp(home, "/") != 0 &&
        below(home))
        return "~" + folder.substr(strlen(home)) + "/";
    return folder + "/";
}

// Moves the leftovers of `name` and of its tag file (and, with `wholeFolder`, of every map and tag file in
// the map's folder) that may hold work their file lacks to names of their own (freeCopyNames), with a
// warning in the log for each and one notice on the screen, which names first the copy of the map
// opened or saved, then that of its tag file. The tag file's copies are kept in the folder of the map's
// (a map opened through a symbolic link has its copies kept beside the file it leads to), named after
// it, where that folder is on the same file system; a copy kept in another folder than the one `name` is
// in is named with its folder whole. One that could not be moved is named where it is. A tag file is
// never saved through a symbolic link, so its leftovers are looked for beside its name, not beside what a
// link there leads to (which may be any file of the user's, with leftovers of its own). Whether any was
// kept.
// Whether a whole leftover of `name` or of its tag files is there for a save of it to keep.
bool hasWholeLeftovers(const char* name) {
    if (!safewrite_leftovers(name, false).empty()) return true;
    char tags[TAGLABEL_NAME_BUFFER];
    if (strlen(name) + sizeof ".maptags" > sizeof tags) return false;
    // Tag files are never saved through a link: their leftovers lie beside the name.
    const auto has = [&] { return !safewrite_leftovers(tags, false, SafeWriteLinks::replace).empty(); };
    if (editor_tagLabelFileName(name, tags) == 0 && has()) return true;
    return editor_tagLabelFormerFileName(name, tags) == 0 && has();
}

bool keepUnfinishedSaves(const char* name, bool wholeFolder) {
    // The map's own first, then its tag file's, then the rest (newest first): each that could not be
    // moved is listed by every search that finds it, once here. One listing of the folder and one read of
    // each file for them all.
    const SafeWriteBatch batch;
    // Names reserved for copies by a keeping that was killed go first, so that no copy is kept under a
    // later number for them and none is left in the folder for the map browser to list. An open looks for
    // them always (it remembers a folder it found clean); a save, whose own last save changed the folder,
    // only where it has a copy to keep.
    const bool sweep = wholeFolder || hasWholeLeftovers(name);
    if (sweep) safewrite_removeReservations(name, isKeptName);
    std::vector<SafeWriteKept> kept;
    const auto add = [&](const char* file, bool (*others)(const char*),
                         const std::function<SafeWriteKeptName(const std::string&, int)>& namer,
                         SafeWriteLinks links = SafeWriteLinks::follow) {
        for (SafeWriteKept& k : safewrite_keepLeftovers(file, others, namer, links))
            if (std::none_of(kept.begin(), kept.end(),
                             [&](const SafeWriteKept& listed) { return listed.leftover == k.leftover; }))
                kept.push_back(std::move(k));
    };
    add(name, nullptr, keptCopyName);
    // A map whose name leaves no room for its tag file's (which the tag labels' own save refuses aloud)
    // has none.
    char tags[TAGLABEL_NAME_BUFFER], former[TAGLABEL_NAME_BUFFER];
    if (strlen(name) + sizeof ".maptags" <= sizeof tags && editor_tagLabelFileName(name, tags) == 0) {
        std::string map;
        if (safewrite_resolveLinks(name, &map) != 0) map = name;
        const auto keepTags = [&](const char* tagFile) {
            // Beside the map's copies, named after the map, unless that takes a copy to another file
            // system: there the rename cannot go, and it stays in its own folder, named as the map's tag
            // file is (also when it is a hidden map's former one).
            const bool besideMap = sameDevice(folderPart(map), folderPart(tagFile));
            if (!besideMap && sweep) safewrite_removeOwnReservations(tagFile, isKeptName);
            add(
                tagFile, nullptr,
                [&](const std::string& file, int n) {
                    if (!besideMap) return keptCopyName(folderPart(file) + baseName(tags), n);
                    const std::pair<std::string, std::string> names = freeCopyNames(map, n);
                    return SafeWriteKeptName{names.second, names.first};
                },
                SafeWriteLinks::replace);
        };
        keepTags(tags);
        // A hidden map's labels under the name all hidden maps of the folder once shared, where they are
        // clearly its own.
        if (editor_tagLabelFormerFileName(name, former) == 0) keepTags(former);
    }
    if (wholeFolder) add(name, isWorkFile, keptCopyName);
    if (kept.empty()) return false;
    for (const SafeWriteKept& k : kept)
        if (k.moved)
            LOG_F(LOG_WARNING, "%s, left by a save of %s that did not finish, is kept as %s.",
                  k.leftover.c_str(), k.file.c_str(), k.keptAs.c_str());
        else
            LOG_F(LOG_WARNING, "%s, left by a save of %s that did not finish, is left where it is.",
                  k.leftover.c_str(), k.file.c_str());
    const SafeWriteKept& first = kept[0];
    char notice[EDITOR_MESSAGE_MAX + 1];
    editor_unfinishedSaveNotice(baseName(first.file).c_str(), shownFolder(name, first.keptAs).c_str(),
                                baseName(first.keptAs).c_str(), first.moved, int(kept.size()), notice,
                                sizeof notice);
    editor_reportNotice("^14%s", notice);
    return true;
}

} // namespace

void editor_unfinishedSaveNotice(const char* mapName, const char* keptFolder, const char* keptName,
                                 bool moved, int count, char* out, size_t size) {
    // The folder is never shortened at its end: the file name gives way first (to a few characters, then
    // whole, as the folder's "-recovered" files tell it), then the folder's start.
    constexpr size_t kShortestName = 16;
    const std::string folder = keptFolder, name = keptName;
    const std::string how = moved ? " kept " : " left ";
    std::string head, tail;
    if (count == 1) {
        const std::string full = std::string("Unfinished save of ") + mapName + how + "as " + folder + name;
        if (full.size() <= size_t(EDITOR_NOTICE_COLUMNS)) {
            snprintf(out, size, "%s", full.c_str());
            return;
        }
        head = "Unfinished save" + how;
    } else {
        head = std::to_string(count) + " unfinished saves kept";
        tail = " and " + std::to_string(count - 1) + " more";
    }
    std::string text;
    const size_t fixed = head.size() + strlen(count == 1 ? "as " : ": ") + tail.size() + folder.size();
    if (fixed + std::min(name.size(), kShortestName) <= size_t(EDITOR_NOTICE_COLUMNS)) {
        text = head + (count == 1 ? "as " : ": ") + folder +
               shortenMiddle(name, EDITOR_NOTICE_COLUMNS - fixed) + tail;
    } else {
        // "... kept in FOLDER": the folder alone, its start cut where even that does not fit.
        const std::string lead = head + (count == 1 ? "in " : " in ");
        const size_t room = EDITOR_NOTICE_COLUMNS - lead.size();
        text = lead + (folder.size() <= room ? folder : "..." + folder.substr(folder.size() - (room - 3)));
    }
    snprintf(out, size, "%s", text.c_str());
}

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
    if (result < 0) {
        // A map that is not there (its first save killed) or cannot be read may have its only whole copy
        // in a save that did not finish.
        if (mode == 0) keepUnfinishedSaves(name, true);
        return result;
    }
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
    // " w/tags" says the map came with labels: a file the reader took none from (an empty one, another
    // encoding) gave it none.
    const bool tagsRead = editor_tagLabelsLoad(boardName, mode) == 0 && editor_tagLabelsAny();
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
    keepUnfinishedSaves(boardName, true);
    editor_repairLoadedMap();
    startPosition = {editorPos.x, editorPos.y, editorPos.z, editorAngle, editorSector};
    mapChanged = 0;
    boardIsNew = false;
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
    editor_tagLabelsForgetFile();
    tiles_restoreMapArt();
    for (int s = 0; s < MAXSECTORS; s++)
        yaxSetBunches(s, -1, -1);
    yaxRecompute(1);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
    mapLoadedVersion = -1;
}

const char* editor_savedName(const char* name) {
    return saveName(name);
}

bool editor_replaceQuestion(const char* name, char (&shown)[MAPIO_NAME_BYTES],
                            char (&question)[MAPIO_REPLACE_QUESTION_BYTES]) {
    if (!name) name = boardName;
    shown[0] = question[0] = 0;
    if (!editor_saveReplacesAnotherFile(name)) return false;
    const char* saved = saveName(name);
    const char* slash = strrchr(saved, '/');
    snprintf(shown, sizeof shown, "%s", slash ? slash + 1 : saved);
    snprintf(question, sizeof question, "%s exists. Replace it? (Y/N)", shown);
    return true;
}

bool editor_askBeforeReplacing(const char* name) {
    char shown[MAPIO_NAME_BYTES], question[MAPIO_REPLACE_QUESTION_BYTES];
    if (!editor_replaceQuestion(name, shown, question)) return true;
    if (editor_askYesNo(question, 0)) return true;
    printmessage16("Nothing saved: %s left as it was.", shown);
    videoShowFrame(0);
    return false;
}

bool editor_saveReplacesAnotherFile(const char* name) {
    const char* target = saveName(name);
    const char* own = saveName(boardName);
    struct stat there, mine;
    if (stat(target, &there) != 0 || S_ISDIR(there.st_mode)) return false;
    // A new board owns no file yet: whatever is there is another map.
    if (boardIsNew) return true;
    // The map's own file, under its name or another (a link): saving there replaces nothing else.
    return !(stat(own, &mine) == 0 && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino);
}

namespace {
// The backup copy, "backup.map" in the working folder: written by every save after the map, also by one
// whose map write failed (the board's work is then in it), with the editor camera as its start position;
// its own outcome is not looked at. The program keeps it of its own accord, so a symbolic link under its
// name is replaced by the copy (the log says so), and what it leads to is never written.
void saveBackup() {
    const int32_t camera[3] = {editorPos.x, editorPos.y, editorPos.z};
    engineWriteMap("backup.map", camera, editorAngle, editorSector, true, SafeWriteLinks::replace);
}
} // namespace

// A save in its order. The map itself is saved through a symbolic link under its name (the user chose
// the name); the files beside it each follow their own rule, in one place each: saveBackup, and the tag
// labels' editor_tagLabelsSaveWithMap.
const char* editor_writeMap(const char* name) {
    name = saveName(name ? name : boardName);
    // A map with other names (hard links) is saved as a new file under this name alone: the other names
    // keep the old map, which the user is told.
    struct stat status;
    const bool linked = stat(name, &status) == 0 && status.st_nlink > 1;
    // Asked before the write, which makes the file under the name the board's: whether the labels beside
    // it are another map's.
    const bool replacesAnother = editor_saveReplacesAnotherFile(name);
    // A whole file left by a save of this map or its tag file that did not finish, holding other bytes
    // than the file, gets a name of its own first (or is named where it is), so that the user hears of
    // it now rather than at the next open.
    const bool kept = keepUnfinishedSaves(name, false);
    const bool detached = joinForWrite();
    const int result = writeMapFile(name);
    snprintf(saveFailure, sizeof saveFailure, "%s", result == 0 ? "" : engineWriteMapFailure());
    if (gameHooks.afterMapSave) gameHooks.afterMapSave();
    saveBackup();
    if (detached) editor_detachHighlightedSectors(0);
    raise(SCRIPT_EVENT_AFTER_SAVE);
    tagLabelsSaved = editor_tagLabelsSaveWithMap(name, result == 0, replacesAnother) == TAGFILE_WRITTEN;
    saveNoticeShown = kept || (result == 0 && linked);
    if (result == 0 && linked) {
        // The screen names the file alone, in fewer words, to fit the 3D message line; the log has the path.
        const char* const shownTail = " saved; its hard links keep the old map.";
        const std::string logged =
            std::string("^14") + name + " saved; its other names (hard links) keep the old map.";
        const std::string shown =
            "^14" + shortenMiddle(baseName(name), EDITOR_NOTICE_COLUMNS - strlen(shownTail)) + shownTail;
        // Both are cut to a message's length where they are shown.
        editor_reportNoticeAs(logged.c_str(), shown.c_str());
    }
    // Saved under its own name, the board has its file now: later saves there replace nothing else.
    if (result == 0 && strcmp(name, saveName(boardName)) == 0) boardIsNew = false;
    return result == 0 ? name : nullptr;
}

int editor_saveMapWithReport(const char* name) {
    printmessage16("Saving board...");
    videoShowFrame(0);
    const char* written = editor_writeMap(name);
    if (written) {
        // A notice of the save (the map's other names, a leftover kept) stays on the screen. The screen
        // names the file without its folders: a map opened by its full path would leave no room on the
        // 3D view's 62 columns for the name itself; the log has the whole path.
        const char* slash = strrchr(written, '/');
        const char* label = tagLabelsSaved ? "and tags " : "";
        if (saveNoticeShown) {
            editor_message("Saved board %sto %s.", label, written);
        } else {
            char logged[EDITOR_MESSAGE_MAX + 1], shown[EDITOR_MESSAGE_MAX + 1];
            snprintf(logged, sizeof logged, "Saved board %sto %s.", label, written);
            snprintf(shown, sizeof shown, "Saved board %sto %s.", label, slash ? slash + 1 : written);
            editor_reportResultAs(logged, shown);
        }
        mapChanged = 0;
        return 0;
    }
    editor_reportSaveFailure();
    return -1;
}

void editor_reportSaveFailure() {
    // The line may be the only word the user gets of it: it stays until the user acts.
    if (saveFailure[0])
        editor_reportLastingFailure("^13SAVING BOARD FAILED: %s.", saveFailure);
    else
        editor_reportLastingFailure("^13SAVING BOARD FAILED.");
}

void editor_crashMapName(const char* mapName, char* out) {
    const char* slash = strrchr(mapName, '/');
    const char* component = slash ? slash + 1 : mapName;
    // A leading dot starts a hidden name, not its extension: without this every hidden map of a folder
    // would share one crash copy.
    const char* dot = strrchr(component, '.');
    if (dot == component) dot = nullptr;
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
    const int result = writeMapFile(lastLoadedMapName, SafeWriteLinks::replace);
    if (result == 0)
        LOG_F(LOG_INFO, "Saved the map as \"%s\".", lastLoadedMapName);
    else
        LOG_F(LOG_ERROR, "Could not save the map as \"%s\".", lastLoadedMapName);
}
