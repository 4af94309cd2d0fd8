// The game's data folders, the user profile folder and the main data file.
#include "game/gamepaths.h"

#include "engine/console/common.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/portable.h"
#include "engine/core/testreset.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Collects the folders that may hold the game's data, then picks and opens the main group file.
// gameext_addSearchPaths comes first, since it fills the search path and takes the wanted name
// from the environment; gameext_chooseMainData then scans and sets gameext_selectedData, and
// gameext_openMainData opens that choice. The wanted name in gameext_mainDataName links the steps
// and is replaced by the name of the detected group once that has opened. Missing folders and
// files are not fatal here: the code goes on to the next candidate or logs the failure.
int gameext_useCwd;
char gameext_startDir[GAMEEXT_PATH_BYTES];
char gameext_mainDataName[GAMEEXT_PATH_BYTES];
DetectedGameData* gameext_selectedData;

namespace {

void gamepaths_reset() {
    gameext_useCwd = 0;
    gameext_startDir[0] = 0;
    gameext_mainDataName[0] = 0;
    gameext_selectedData = nullptr;
}
const TestResetHook resetHook(gamepaths_reset);

// Differs from the 0 and -2 that callers test for, so a skipped path counts as a folder that was
// not added.
constexpr int TOO_LONG = -3;

// Formats a folder path into `out` (GAMEEXT_PATH_BYTES). False, with a log line, when it does not fit.
bool formatPath(char (&out)[GAMEEXT_PATH_BYTES], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
bool formatPath(char (&out)[GAMEEXT_PATH_BYTES], const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(out, sizeof out, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, without the terminator: 255 characters
    // fit, 256 do not. The log line must come before the buffer is emptied, as it prints the cut
    // text.
    if (length < 0 || length >= int(sizeof out)) {
        LOG_F(LOG_WARNING, "Folder path longer than %d characters skipped: %s", GAMEEXT_PATH_BYTES - 1, out);
        out[0] = 0;
        return false;
    }
    return true;
}

// Adds a formatted folder to the search path: vfs_addSearchDir's result, or TOO_LONG (skipped).
int addDir(int32_t userFlag, const char* format, ...) __attribute__((format(printf, 2, 3)));
int addDir(int32_t userFlag, const char* format, ...) {
    char path[GAMEEXT_PATH_BYTES];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(path, sizeof path, format, args);
    va_end(args);
    if (length < 0 || length >= int(sizeof path)) {
        LOG_F(LOG_WARNING, "Folder path longer than %d characters skipped: %s", GAMEEXT_PATH_BYTES - 1, path);
        return TOO_LONG;
    }
    return vfs_addSearchDir(path, userFlag);
}

// A folder and its "music" folder.
void addWithMusic(const char* folder) {
    addDir(0, "%s", folder);
    addDir(0, "%s/music", folder);
}

// The desktop-entry callbacks of the second store's two editions.
void addEditionFolders(const char* root) {
    char game[GAMEEXT_PATH_BYTES];
    if (!formatPath(game, "%s/game", root)) return;
    addDir(1, "%s", game);
    addDir(1, "%s/addons", game);
    addDir(0, "%s/music", game);
}
void addEditionFolders2(const char* root) {
    char data[GAMEEXT_PATH_BYTES];
    if (!formatPath(data, "%s/data", root)) return;
    addDir(1, "%s", data);
    addDir(0, "%s/MUSIC", data);
}

// One store library root and the libraries its library-folder file lists.
void addStoreRoot(const char* root) {
    // The root is itself a library and is added first, even when the path of its list file does
    // not fit.
    gameext_addStoreLibrary(root);
    char vdf[GAMEEXT_PATH_BYTES];
    if (formatPath(vdf, "%s/steamapps/libraryfolders.vdf", root))
        common_scanSteamLibraries(vdf, gameext_addStoreLibrary);
}

// Creates a folder and any missing parent with mode 0700. 0 on success.
int makeFolders(const char* path) {
    char copy[GAMEEXT_PATH_BYTES];
    if (!formatPath(copy, "%s", path)) return -1;
    // Cuts the copy at one slash after another, so /home/u/.config/nimbrae makes /home, /home/u
    // and /home/u/.config in turn. The search starts after the first character, because cutting at
    // the leading slash would leave an empty path. The last folder is made after the loop.
    for (char* slash = strchr(copy + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = 0;
        // A parent that already exists is the normal case and not a failure.
        if (mkdir(copy, 0700) != 0 && errno != EEXIST) return -1;
        *slash = '/';
    }
    return mkdir(copy, 0700) == 0 || errno == EEXIST ? 0 : -1;
}

// Without a home folder the store folders and the Documents fallback are left out, while the XDG
// variables and the system folders still count.
void addStoreAndSystemFolders(const char* home) {
    const char* documents = getenv("XDG_DOCUMENTS_DIR");
    const char* config = getenv("XDG_CONFIG_HOME");
    char root[GAMEEXT_PATH_BYTES];
    if (home) {
        if (formatPath(root, "%s/.steam/steam", home)) addStoreRoot(root);
        if (formatPath(root, "%s/.var/app/%s/.steam/steam", home, GAMEEXT_STORE_FLATPAK_ID))
            addStoreRoot(root);
        if (formatPath(root, "%s/GOG Games/Kestrun Harrowind", home)) addEditionFolders(root);
        common_scanDesktopEntries(home, "Kestrun_Harrowind", addEditionFolders);
        if (formatPath(root, "%s/GOG Games/Kestrun Fenmarch", home)) addEditionFolders2(root);
        common_scanDesktopEntries(home, "Kestrun_Fenmarch", addEditionFolders2);
    }
    if (config && formatPath(root, "%s/nimbrae", config)) addWithMusic(root);
    // The variable replaces the Documents folder below home; that one is tried only when the
    // variable is not set.
    if (documents) {
        if (formatPath(root, "%s/Nimbrae", documents)) addWithMusic(root);
    } else if (home) {
        if (formatPath(root, "%s/Documents/Nimbrae", home)) addWithMusic(root);
    }
    static const char* const systemFolders[] = {"/usr/share/games/olvik", "/usr/local/share/olvik",
                                                "/usr/share/games/nimbrae", "/usr/local/share/nimbrae",
                                                "/app/extensions/extra"};
    for (const char* folder : systemFolders)
        addWithMusic(folder);
}

void addProfileFolder(const char* home) {
    char profile[GAMEEXT_PATH_BYTES];
    if (!formatPath(profile, "%s/.config/nimbrae", home)) return;
    // A result of -2 leads to one attempt to create the folder and add it again. Any other
    // failure, or a second one, leaves the working directory as it was.
    int result = vfs_addSearchDir(profile, 0);
    if (result == -2 && makeFolders(profile) == 0) result = vfs_addSearchDir(profile, 0);
    if (result != 0) return;
    if (chdir(profile) != 0) LOG_F(LOG_WARNING, "Could not enter the profile folder %s", profile);
}

} // namespace

void gameext_addStoreLibrary(const char* root) {
    const char* current = "steamapps/common/Kestrun Tessily/gameroot";
    addDir(1, "%s/%s", root, current);
    addDir(1, "%s/%s/addons", root, current);
    addDir(1, "%s/%s/classic", root, current);
    // The music folder decides which release is present. The folders of the current release tried
    // above stay added even when the older release is tried too.
    if (addDir(0, "%s/%s/classic/MUSIC", root, current) == 0) return;
    const char* older = "steamapps/common/Kestrun Quorrin/gameroot";
    addDir(1, "%s/%s", root, older);
    addDir(0, "%s/%s/MUSIC", root, older);
}

void gameext_addSearchPaths() {
    char* home = portable_homeDir();
    if (!gameext_useCwd) addStoreAndSystemFolders(home);

    char cwd[4096];
    // Must run before addProfileFolder, which may change the working directory; afterwards the
    // launch folder could no longer be found this way. A launch from "/" adds nothing.
    if (getcwd(cwd, sizeof cwd) && strcmp(cwd, "/") != 0) vfs_addSearchDir(cwd, 0);

    // The marker file is looked up relative to the launch folder, so this test too depends on
    // running before the change of directory.
    if (!gameext_useCwd && access("user_profiles_disabled", F_OK) != 0 && home) addProfileFolder(home);
    memory_free(home);

    // A relative path: it means the profile folder once that has been entered, else the launch
    // folder. The lower-case name is tried only when the upper-case one fails.
    if (vfs_addSearchDir("MUSIC", 0) != 0) vfs_addSearchDir("music", 0);

    const char* wanted = getenv("KRGRP");
    // A name that is already set wins over the environment variable.
    if (!gameext_mainDataName[0] && wanted) {
        if (strlen(wanted) >= sizeof gameext_mainDataName) {
            LOG_F(LOG_WARNING, "KRGRP is longer than %d characters and is ignored", GAMEEXT_PATH_BYTES - 1);
        } else {
            strcpy(gameext_mainDataName, wanted);
            LOG_F(LOG_INFO, "Using \"%s\" as main GRP file", gameext_mainDataName);
        }
    }
}

void gameext_chooseMainData() {
    gameext_scanGroupFiles();
    const char* wanted = gameext_mainDataName[0] ? gameext_mainDataName : "KR.GRP";
    gameext_selectedData = nullptr;
    for (DetectedGameData* d = gameext_detectedData; d; d = d->next)
        if (strcasecmp(d->name, wanted) == 0) {
            gameext_selectedData = d;
            return;
        }
    // Without a match the first detected group is taken, which is null when the scan found none.
    gameext_selectedData = gameext_detectedData;
}

int gameext_openDataFile(DetectedGameData* data) {
    if (!data) return -1;
    const GameEdition* edition = data->edition;
    // The second test keeps an edition that names itself as its base from opening itself again
    // without end.
    if ((edition->flags & GAMEEDITION_NEEDS_BASE) && edition->dependencyCrc != edition->crc) {
        for (DetectedGameData* d = gameext_detectedData; d; d = d->next)
            if (d->edition->crc == edition->dependencyCrc) {
                // The result is not checked: when the base fails to open, the chosen group is
                // still tried.
                gameext_openDataFile(d);
                break;
            }
    }
    const int group = vfs_addGroupFile(data->name);
    if (group < 0) {
        LOG_F(LOG_ERROR, "Could not find main data file \"%s\"!", data->name);
        return -1;
    }
    LOG_F(LOG_INFO, "Using \"%s\" as main game data file.", data->name);
    if (edition->postProcess) edition->postProcess(group);
    return group;
}

void gameext_openMainData() {
    // Reached with -1 both when nothing was detected and when the chosen group did not open. The
    // file is then tried by name alone, without an edition, so no dependency is opened and no
    // post-processing runs.
    if (gameext_openDataFile(gameext_selectedData) == -1) {
        const char* name = gameext_mainDataName[0] ? gameext_mainDataName : "KR.GRP";
        if (vfs_addGroupFile(name) < 0)
            LOG_F(LOG_ERROR, "Could not find main data file \"%s\"!", name);
        else
            LOG_F(LOG_INFO, "Using \"%s\" as main game data file.", name);
        return;
    }
    // The name can differ from the one wanted, as when the wanted group was not detected and the
    // first one in the list was taken.
    if (strlen(gameext_selectedData->name) < sizeof gameext_mainDataName)
        strcpy(gameext_mainDataName, gameext_selectedData->name);
    else
        LOG_F(LOG_WARNING, "The main data file's name is too long to keep: %s", gameext_selectedData->name);
}
