// The 2D file menu and its commands.
#include "editor/files/filemenu.h"

#include "editor/mapops/clipboard.h"
#include "editor/services/corruptcheck.h"
#include "editor/services/editkeys.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/loopstate.h"
#include "editor/files/mapbrowser.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/mapops/pointinsert.h"
#include "editor/views/prompts.h"
#include "editor/services/settings.h"
#include "editor/services/upcalls.h"
#include "editor/mapops/transform2d.h"
#include "editor/mapops/wallblocks.h"

#include "engine/art/palette.h"
#include "engine/console/osd.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/text.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/timer.h"
#include "engine/video/videomode.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

GameLaunch lastGameLaunch;

namespace {

constexpr const char* kProgramTitle = "Ostravel";

void filemenu_reset() {
    lastGameLaunch = {};
}
const TestResetHook resetHook(filemenu_reset);
const bool startState = (filemenu_reset(), true);

void raiseEvent(int event) {
    if (gameCalls.runScriptEvent) gameCalls.runScriptEvent(event, -1, 0);
}
void present() {
    if (filemenu_services.present) filemenu_services.present(1);
}
// One turn of a modal wait: events pumped (a window close dropped), a short wait for the next one.
int nextChar() {
    sdlayer_pumpEvents();
    input_quitRequested = 0;
    int c = input_readChar();
    if (c == 0 && filemenu_services.waitForEvent) {
        filemenu_services.waitForEvent(1);
        sdlayer_pumpEvents();
        input_quitRequested = 0;
        c = input_readChar();
    }
    return c;
}

void setTitle() {
    char title[MAPIO_NAME_BYTES + 16];
    snprintf(title, sizeof title, "%s - %s", kProgramTitle, boardName);
    sdlayer_setWindowTitle(title);
}

const char* afterLastSlash(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool editing() {
    return newnumwalls >= 0 || loop2dCall.joinPendingSector >= 0 || circleWall >= 0 ||
           (passMouseButtons & INPUT_MOUSE_LEFT) != 0 || interactiveTransform;
}

// Greys the map area for the corrupt-map question: the highlight colour becomes black, every other
// drawn pixel the highlight colour.
void markCorruptScreen() {
    const uint8_t p = uint8_t(int(whiteColorIndex) - 25);
    sdlayer_lockFrame();
    if (frameBuffer) {
        const int rows = std::max(0, ydim - 26);
        for (int y = 0; y < rows; y++) {
            uint8_t* row = frameBuffer + int64_t(y) * frameBytesPerLine;
            for (int x = 0; x < xdim; x++) {
                if (row[x] == p)
                    row[x] = 0;
                else if (row[x] != 0)
                    row[x] = p;
            }
        }
    }
    sdlayer_unlockFrame();
    present();
}

void reapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

void editor_newBoard() {
    if (!editor_askYesNo("Are you sure you want to start a new board? (Y/N)", 0)) return;
    SectorClipboard copy{};
    bool usable = false;
    editor_carryHighlightedSectors(&copy, &usable);

    selWallSpriteCount = -1;
    memset(selWalls, 0, sizeof selWalls);
    memset(selSprites, 0, sizeof selSprites);
    for (int i = 0; i < MAXSECTORS; i++)
        sectorSet(i, &sector::extra, -1);
    for (int i = 0; i < MAXWALLS; i++)
        wallSet(i, &wall::extra, -1);
    for (int i = 0; i < MAXSPRITES; i++)
        spriteSet(i, &sprite::extra, -1);
    newnumwalls = -1;
    loop2dCall.joinPendingSector = -1;
    circleWall = -1;
    detachedNextWalls = nullptr;
    editor_resetMap();

    snprintf(boardName, sizeof boardName, "newboard.map");
    // A file of that name in the folder is another map, which the board's first save must not replace
    // unasked.
    boardIsNew = true;
    snprintf(lastLoadedMapName, sizeof lastLoadedMapName, "%s", boardName);
    setTitle();
    if (gameHooks.afterMapLoad) gameHooks.afterMapLoad();
    raiseEvent(SCRIPT_EVENT_AFTER_LOAD);
    editor_undoReset();
    editor_pasteCarriedSectors(&copy, usable);
    editor_checkCorruption(4, 0);
    if (editorUpcalls.resetLoop2DState) editorUpcalls.resetLoop2DState(INT32_MIN);
}

void editor_saveCommand() {
    if (editor_checkCorruption(4, 0) >= 4) {
        markCorruptScreen();
        if (!editor_askYesNo("Map is corrupt. Are you sure you want to save? (Y/N)", 0)) return;
    }
    // A new board's first save onto a map of its name asks first, as Save as onto another map does.
    if (!editor_askBeforeReplacing(nullptr)) return;
    editor_saveMapWithReport(nullptr);
    present();
}

void editor_saveAsCommand() {
    const int level = editor_checkCorruption(4, 0);
    char oldName[MAPIO_NAME_BYTES];
    snprintf(oldName, sizeof oldName, "%s", boardName);

    char name[FILEMENU_SAVE_AS_STEM + 8];
    const char* stem = afterLastSlash(oldName);
    size_t n = std::min<size_t>(strlen(stem), FILEMENU_SAVE_AS_STEM);
    if (n >= 4 && stem[n - 4] == '.') n -= 4; // a dot and three letters
    memcpy(name, stem, n);
    name[n] = 0;
    input_clearChars();

    for (;;) {
        printmessage16("%sSave as: ^011%s%s", level >= 4 ? "(map corrupt) " : "", name,
                       (timer_tickCount & 0x20) ? "_" : "");
        present();
        const int c = nextChar();
        if (editor_keyDown(EKEY_ESC)) {
            editor_keyState(EKEY_ESC) = 0;
            printmessage16("Operation cancelled");
            present();
            return;
        }
        if (c == 13) break;
        if (c == 8 || c == 127) {
            if (n > 0) name[--n] = 0;
        } else if (n < size_t(FILEMENU_SAVE_AS_MAX) && c >= 0x21 && c <= 0x7E) {
            name[n++] = char(c);
            name[n] = 0;
        }
    }
    editor_keyState(EKEY_ENTER) = 0;

    // The new name in the old one's folder; one that does not fit the name buffer changes nothing.
    char path[MAPIO_NAME_BYTES];
    const int folderLength = int(afterLastSlash(oldName) - oldName);
    const int length = snprintf(path, sizeof path, "%.*s%s.map", folderLength, oldName, name);
    if (length < 0 || length >= int(sizeof path)) {
        editor_reportFailure("^13Map name too long: nothing saved.");
        return;
    }
    // Another map of that name would be gone (the backup copy then holds the board just saved, not it):
    // asked first. A save onto the map's own file replaces nothing else and is not asked (a new board has
    // no file of its own yet).
    if (!editor_askBeforeReplacing(path)) return;
    snprintf(selectedMapPath, sizeof selectedMapPath, "%s", path);
    if (editor_saveMapWithReport(path) != 0) return; // the board keeps its old name and title
    snprintf(boardName, sizeof boardName, "%s", path);
    boardIsNew = false; // its file now
    snprintf(lastLoadedMapName, sizeof lastLoadedMapName, "%s", boardName);
    setTitle();
}

void editor_gameProgram(char* out, int outSize) {
    std::string path = gameExecutable;
    if (!path.empty() && path[0] != '/' && startupDirectory[0])
        path = std::string(startupDirectory) + "/" + path;
    if (!gameExecutable[0] || access(path.c_str(), R_OK) != 0) {
        // Relative to the folder the game is started in; the setting takes the fallback, so the next
        // launch and the settings file name the program that was started.
        snprintf(out, outSize, "./%s", FILEMENU_FALLBACK_GAME);
        snprintf(gameExecutable, sizeof gameExecutable, "%s", out);
        return;
    }
    snprintf(out, outSize, "%s", gameExecutable);
}

int editor_spawnGame(const char* program, const char* mapPath, const char* folder, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder && folder[0]) posix_spawn_file_actions_addchdir_np(&actions, folder);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("-map"), const_cast<char*>(mapPath),
                    const_cast<char*>("-noinstancechecking"), nullptr};
    pid_t child = 0;
    const int error = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return error;
    reapLater(child);
    if (pid) *pid = child;
    return 0;
}

int editor_testMap() {
    lastGameLaunch = {};
    updatesectorneighbor(editorPos.x, editorPos.y, &editorSector, 256, 1536);
    if (editorSector < 0) sectorFindOutward(editorPos.x, editorPos.y, &editorSector);
    if (editorSector < 0) {
        editor_message("Position must be in valid player space to test map!");
        return -1;
    }
    char program[SETTINGS_GAME_EXECUTABLE_BUFFER];
    editor_gameProgram(program, sizeof program);

    // The game runs in the start-up folder: it gets the map's absolute path.
    std::string mapPath = FILEMENU_PLAYTEST_MAP;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here)) mapPath = std::string(here) + "/" + FILEMENU_PLAYTEST_MAP;

    raiseEvent(SCRIPT_EVENT_BEFORE_SAVE);
    if (gameHooks.beforeMapSave) gameHooks.beforeMapSave();
    const bool rejoin = editor_sectorsDetached();
    if (rejoin) editor_rejoinDetachedSectors();
    const int32_t position[3] = {editorPos.x, editorPos.y, editorPos.z};
    // The play-test copy is the editor's own file: a symbolic link under its name is replaced, and the
    // file it leads to is left as it was.
    const int written = engineWriteMap(FILEMENU_PLAYTEST_MAP, position, editorAngle, editorSector, true,
                                       SafeWriteLinks::replace);
    if (rejoin) editor_detachHighlightedSectors(0);
    if (written != 0) {
        editor_reportLastingFailure("^13Saving %s failed: the game was not started.", FILEMENU_PLAYTEST_MAP);
        memset(input_keyState, 0, sizeof input_keyState);
        return -1;
    }
    editor_message("Board saved to autosave_playtest.map. Starting the game...");
    osd_printf("...as `%s -map %s -noinstancechecking'\n", program, mapPath.c_str());
    present();

    const int error = editor_spawnGame(program, mapPath.c_str(), startupDirectory, &lastGameLaunch.pid);
    lastGameLaunch.error = error;
    if (error != 0) {
        editor_reportFailure("Error launching the game!");
        editor_message("%s: %s", program, strerror(error));
    }
    memset(input_keyState, 0, sizeof input_keyState);
    return error == 0 ? 0 : -1;
}

void editor_undoRedoCommand(int redo) {
    if (editing()) {
        editor_message("Can't undo or redo while editing!");
        return;
    }
    if (!redo) {
        if (editor_undoStep(0) == 0)
            editor_message("Revision %d undone", undoRevision);
        else
            editor_message("Nothing to undo!");
    } else {
        if (editor_undoStep(1) == 0)
            editor_message("Restored revision %d", undoRevision - 1);
        else
            editor_message("Nothing to redo!");
    }
}

void editor_quitCommand() {
    if (!editor_askYesNo("Are you sure you want to quit?", 0)) {
        present();
        return;
    }
    const int level = editor_checkCorruption(4, 0);
    const int answer = editor_askYesNo(level >= 4 ? "Map corrupt. Save changes?" : "Save changes?",
                                       2 | (level >= 4 ? 1 : 0));
    if (editor_keyDown(EKEY_ESC) || editor_keyDown(EKEY_C)) {
        // Held over: their auto-repeat would open the menu again.
        input_clearKeyHoldingOver(EKEY_ESC);
        input_clearKeyHoldingOver(EKEY_C);
        input_quitRequested = 0;
        printmessage16("Operation cancelled");
        present();
        return;
    }
    if (answer == 1 && !editor_askBeforeReplacing(nullptr)) {
        // Nothing was saved: ending now would lose the changes.
        input_clearKeysHoldingOver();
        return;
    }
    if (answer == 1 && !editor_writeMap(nullptr)) {
        // Ending now would lose the changes: say so and stay.
        editor_reportSaveFailure();
        input_clearKeysHoldingOver();
        return;
    }
    filemenu_services.exitProgram();
}

void editor_fileMenu() {
    editor_keyState(EKEY_ESC) = 0;
    printmessage16("(N)ew, (L)oad, (S)ave, save (A)s, (T)est map, (U)ndo, (R)edo, (Q)uit");
    printext16(128, ydim - 38, editorColorIndex[15], -1,
               pathsearchmode == 0 ? afterLastSlash(boardName) : boardName, 0);
    present();
    input_clearChars();

    for (;;) {
        const int c = nextChar() & ~0x20;
        if (editor_keyDown(EKEY_ESC)) break;
        switch (c) {
        case 'N':
            editor_newBoard();
            break;
        case 'L':
            editor_mapBrowser();
            break;
        case 'S':
            editor_saveCommand();
            break;
        case 'A':
            editor_saveAsCommand();
            break;
        case 'T':
            editor_testMap();
            break;
        case 'U':
            editor_undoRedoCommand(0);
            break;
        case 'R':
            editor_undoRedoCommand(1);
            break;
        case 'Q':
            // A cancelled quit ends the pass with the key states as the question left them.
            editor_quitCommand();
            return;
        default:
            continue;
        }
        break;
    }
    input_clearKeysHoldingOver();
}
