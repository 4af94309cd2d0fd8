// The map browser and quick map cycling.
#include "editor/files/mapbrowser.h"

#include "editor/mapops/clipboard.h"
#include "editor/services/editkeys.h"
#include "editor/services/editstate.h"
#include "editor/files/fileservices.h"
#include "editor/services/loopstate.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/services/upcalls.h"
#include "editor/views/prompts.h"

#include "engine/art/palette.h"
#include "engine/core/portable.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/text.h"
#include "engine/files/vfs.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/video/videomode.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Lists a folder's subfolders and maps, moves through them by key and opens the chosen map. Each
// listing goes through listPath, which normalises the path, stores it in selectedMapPath, refills
// mapBrowser.list and resets the current entries. selectedMapPath thus holds a folder while
// browsing but a map's full path once a load is tried; browserFolder keeps the folder, so the next
// listing can start from it. editor_mapBrowser alternates drawing with editor_browserInput until
// that returns something other than BROWSER_GO_ON. editor_quickMapCycle uses the same listing
// without drawing it.
char browserFolder[256];
MapBrowserState mapBrowser;

namespace {

enum : int {
    KEY_TAB = 0x0F,
    KEY_PGUP = 0xC9,
    KEY_PGDN = 0xD1,
    KEY_UP = 0xC8,
    KEY_DOWN = 0xD0,
    KEY_LEFT = 0xCB,
    KEY_RIGHT = 0xCD,
};

void mapbrowser_reset() {
    // The list is freed before the state is overwritten, which would lose the pointers to its
    // entries.
    common_freeFileLists(&mapBrowser.list);
    mapBrowser = {};
    browserFolder[0] = 0;
}
const TestResetHook resetHook(mapbrowser_reset);

void present() {
    if (filemenu_services.present) filemenu_services.present(1);
}
uint8_t ec(int n) {
    // The mask keeps the index within 0 to 255, whatever number is passed.
    return editorColorIndex[n & 255];
}
const char* afterLastSlash(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Normalises a folder path in place as the current search mode names folders. -1 when it does not fit.
int normalise(char* path, size_t size) {
    if (pathsearchmode != 0) return portable_canonicalFileName(path, size);
    return portable_correctFileName(path, 0);
}

// Makes the first entry of each column current. An empty column gets a null entry, which the users
// of these pointers have to test for.
void firstEntries() {
    mapBrowser.folder = mapBrowser.list.directories;
    mapBrowser.file = mapBrowser.list.files;
    mapBrowser.column = mapBrowser.list.files ? 1 : 0;
}

FileListEntry* lastOf(FileListEntry* e) {
    while (e && e->next)
        e = e->next;
    return e;
}

// Returns the address of the active column's current entry, so that callers can move the selection
// by assigning through it.
FileListEntry** activeEntry() {
    return mapBrowser.column == 0 ? &mapBrowser.folder : &mapBrowser.file;
}
FileListEntry* activeList() {
    return mapBrowser.column == 0 ? mapBrowser.list.directories : mapBrowser.list.files;
}

// Clears the key as it reports it, so that one press is acted on once.
bool takeKey(int key) {
    if (!editor_keyDown(key)) return false;
    editor_keyState(key) = 0;
    return true;
}

// Lists `path` after it was built into a buffer of its own; selectedMapPath and browserFolder take it.
int listPath(char* path, size_t size) {
    // Normalised before anything shared is written: a refusal leaves selectedMapPath and the list
    // as they were.
    if (normalise(path, size) != 0) {
        editor_message("^13Folder path too long: %.60s...", path);
        return -1;
    }
    // `path` must not be selectedMapPath itself, since snprintf may not copy between overlapping
    // buffers. Callers that list the same folder again copy it out first.
    snprintf(selectedMapPath, sizeof selectedMapPath, "%s", path);
    const int groups = (pathsearchmode == 0 && browserGrpOnly == 1) ? 0x100 : 0;
    common_fileLists(&mapBrowser.list, selectedMapPath, "*.map", 4 | groups, groups);
    firstEntries();
    return 0;
}

// Appends `tail` (and with `replace` puts it in place of) the browsed folder, then lists it.
int enterPath(const char* tail, bool replace) {
    char path[MAPIO_NAME_BYTES];
    // With "maps/" browsed, a tail of "sub" gives "maps/sub/"; with `replace` it gives "sub/". The
    // closing slash matters because the next folder or file name is appended directly.
    const int length = replace ? snprintf(path, sizeof path, "%s/", tail)
                               : snprintf(path, sizeof path, "%s%s/", selectedMapPath, tail);
    // snprintf returns the length the whole text would have had, so a result of the buffer's size
    // or more means that the path was cut.
    if (length < 0 || length >= int(sizeof path)) {
        editor_message("^13Folder path too long: %.60s...", path);
        return -1;
    }
    if (listPath(path, sizeof path) != 0) return -1;
    // Taken from selectedMapPath rather than `path`, and only after a successful listing, so a
    // refused folder is not remembered.
    snprintf(browserFolder, sizeof browserFolder, "%s", selectedMapPath);
    return 0;
}

void switchSearchMode() {
    pathsearchmode = pathsearchmode ? 0 : 1;
    // The browsed folder is not carried over to the other mode: the game file system starts at
    // "/", the local one at an empty path.
    char path[MAPIO_NAME_BYTES] = "/";
    if (pathsearchmode != 0) path[0] = 0;
    listPath(path, sizeof path);
    snprintf(browserFolder, sizeof browserFolder, "%s", selectedMapPath);
}

// Moves the active column's current entry, stopping at either end of the list: 12 steps back from
// the third entry end at the first. An empty column is left alone.
void moveBy(int steps) {
    FileListEntry** e = activeEntry();
    if (!*e) return;
    for (; steps > 0 && (*e)->next; steps--)
        *e = (*e)->next;
    for (; steps < 0 && (*e)->prev; steps++)
        *e = (*e)->prev;
}

} // namespace

void editor_browserFolderText(const char* name, char* out, int outSize) {
    if (int(strlen(name)) > BROWSER_FOLDER_NAME_MAX)
        snprintf(out, outSize, "%.21s...", name);
    else
        snprintf(out, outSize, "%s", name);
}

int editor_browserList(const char* folder) {
    char path[MAPIO_NAME_BYTES];
    const int length = snprintf(path, sizeof path, "%s", folder);
    if (length < 0 || length >= int(sizeof path)) {
        editor_message("^13Folder path too long: %.60s...", folder);
        return -1;
    }
    if (listPath(path, sizeof path) != 0) return -1;
    // Boards are matched by file name alone, in exact case. When none matches, the first file
    // stays current.
    const char* current = afterLastSlash(boardName);
    for (FileListEntry* e = mapBrowser.list.files; e; e = e->next)
        if (strcmp(e->name, current) == 0) mapBrowser.file = e;
    return 0;
}

void editor_browserDraw() {
    ydim2d = ydim - 26;
    sdlayer_lockFrame();
    // Without a frame buffer there is nothing to draw into, but the lock taken above still has to
    // be released.
    if (!frameBuffer) {
        sdlayer_unlockFrame();
        return;
    }
    draw2d_clear();
    char text[BROWSER_TEXT_MAX + 1];
    if (pathsearchmode != 0)
        snprintf(text, sizeof text, "Local filesystem mode.  Ctrl-F: game filesystem");
    else
        snprintf(text, sizeof text, "Game filesystem %smode.  Ctrl-F: local filesystem, Ctrl-G: %s",
                 browserGrpOnly == 1 ? "GRP-only " : "",
                 browserGrpOnly == 1 ? "all files" : "GRP contents only");
    // Centres the heading by taking 4 pixels per character off the middle, half of a glyph's 8: 40
    // characters on a 640-pixel screen start at 320 - 160 = 160.
    printext16(xdim / 2 - 4 * int(strlen(text)), 4, ec(12), ec(0), text, 0);
    // A long path is cut where the line's buffer ends.
    if (snprintf(text, sizeof text, "(%d dirs, %d files) %s", mapBrowser.list.numDirectories,
                 mapBrowser.list.numFiles, selectedMapPath) < 0)
        text[0] = '\0';
    printext16(8, ydim2d - 9, ec(8), ec(0), text, 0);

    // The smallest height with room for a row: (67 - 58) / 9 is 1.
    if (ydim >= 67) {
        // Rows are 9 pixels high, and `back` is half as many rows. At a height of 480 there are
        // 422 / 9 = 46 rows, and drawing starts up to 422 / 18 = 23 entries before the current
        // one. This keeps the current entry near the middle in a long list and higher up near the
        // list's start.
        const int rows = (ydim - 58) / 9;
        const int back = (ydim - 58) / 18;
        FileListEntry* e = mapBrowser.folder;
        for (int i = 0; e && e->prev && i < back; i++)
            e = e->prev;
        for (int row = 0; e && row < rows; row++, e = e->next) {
            int k = e->kind == 2 ? 2 : 3;
            if (e == mapBrowser.folder) {
                // Adding 8 turns colours 2 and 3 into 10 and 11 for the current folder. It is
                // marked even while the files are active; only the arrow shows which column the
                // keys move in.
                k += 8;
                if (mapBrowser.column == 0) printext16(8, 16 + 9 * row, ec(k), ec(0), "->", 0);
            }
            char name[64];
            // At 8 pixels a character, the shortened name ends by 32 + 24 * 8 = 224, left of the
            // files' arrow at 240.
            editor_browserFolderText(e->name, name, sizeof name);
            printext16(BROWSER_FOLDER_X, 16 + 9 * row, ec(k), ec(0), name, 0);
        }
        e = mapBrowser.file;
        for (int i = 0; e && e->prev && i < back; i++)
            e = e->prev;
        for (int row = 0; e && row < rows; row++, e = e->next) {
            const bool current = e == mapBrowser.file;
            if (current && mapBrowser.column == 1) printext16(240, 16 + 9 * row, ec(15), ec(0), "->", 0);
            printext16(BROWSER_FILE_X, 16 + 9 * row, ec(current ? 15 : 7), ec(0), e->name, 0);
        }
    }
    sdlayer_unlockFrame();
}

int32_t editor_browserInput(int c, bool* moved) {
    *moved = true;
    if (takeKey(EKEY_HOME)) {
        *activeEntry() = activeList();
        return BROWSER_GO_ON;
    }
    if (takeKey(EKEY_END)) {
        *activeEntry() = lastOf(activeList());
        return BROWSER_GO_ON;
    }
    // A page is about a quarter of the visible rows: at a height of 480, 406 >> 5 = 12 entries.
    const int page = (ydim - 74) >> 5;
    if (takeKey(KEY_PGUP)) {
        moveBy(-page);
        return BROWSER_GO_ON;
    }
    if (takeKey(KEY_PGDN)) {
        moveBy(page);
        return BROWSER_GO_ON;
    }
    // A letter, digit or underscore jumps to the first entry of the active column that starts with
    // it, in exact case. The search begins at the top each time, so repeating the character does
    // not reach a second match.
    if (c > 0 && c < 128 && (isalnum(c) || c == '_')) {
        for (FileListEntry* e = activeList(); e; e = e->next)
            if (e->name[0] == c) {
                *activeEntry() = e;
                break;
            }
        return BROWSER_GO_ON;
    }
    // Left, Right and Tab all become character 9, the Tab code, because with two columns each of
    // them means the other one. This replaces whatever character was typed.
    if (editor_keyDown(KEY_LEFT) || editor_keyDown(KEY_RIGHT) || editor_keyDown(KEY_TAB)) c = 9;
    const bool up = editor_keyDown(KEY_UP), down = editor_keyDown(KEY_DOWN);
    const bool back = editor_keyDown(EKEY_BACKSPACE);
    // An unused character still counts as movement and causes a redraw; only the absence of both a
    // character and these keys leaves `moved` false.
    if (c == 0 && !up && !down && !back) {
        *moved = false;
        return BROWSER_GO_ON;
    }
    editor_keyState(KEY_LEFT) = editor_keyState(KEY_RIGHT) = editor_keyState(KEY_TAB) = 0;
    editor_keyState(KEY_UP) = editor_keyState(KEY_DOWN) = 0;

    // Control codes as typed characters: 6 is Ctrl-F, 7 is Ctrl-G, 9 is Tab, 13 is Enter and 27 is
    // Esc.
    if (c == 6) {
        switchSearchMode();
    } else if (c == 7) {
        if (pathsearchmode == 0) {
            browserGrpOnly = browserGrpOnly ? 0 : 1;
            char path[MAPIO_NAME_BYTES];
            // Relists the same folder with the other filter, through a copy because listPath
            // writes selectedMapPath.
            snprintf(path, sizeof path, "%s", selectedMapPath);
            listPath(path, sizeof path);
            snprintf(browserFolder, sizeof browserFolder, "%s", selectedMapPath);
        }
    } else if (c == 9) {
        // An empty column cannot be entered, so the active column keeps a current entry.
        if ((mapBrowser.column == 0 ? mapBrowser.list.files : mapBrowser.list.directories) != nullptr)
            mapBrowser.column ^= 1;
    } else if (up || down) {
        moveBy(up ? -1 : 1);
    } else if (back) {
        editor_keyState(EKEY_BACKSPACE) = 0;
        enterPath("..", false);
    } else if (c == 13 && mapBrowser.column == 0 && mapBrowser.folder) {
        editor_keyState(EKEY_ENTER) = 0;
        FileListEntry* entered = mapBrowser.folder;
        // Both this test and the name are taken before enterPath, since the new listing refills
        // the list that the entry belongs to.
        const bool first = entered == mapBrowser.list.directories;
        char name[MAPIO_NAME_BYTES];
        snprintf(name, sizeof name, "%s", entered->name);
        // An entry of kind 4 stands for a whole path and replaces the browsed folder; others are
        // appended to it.
        if (enterPath(name, entered->kind == 4) == 0) {
            // Entering the first folder entry keeps the folder column active, so Enter can be
            // repeated there; entering another one goes to the files if there are any.
            mapBrowser.column = (mapBrowser.list.files && !first) ? 1 : 0;
            ydim2d = ydim - 26;
            sdlayer_lockFrame();
            if (frameBuffer) draw2d_clear();
            sdlayer_unlockFrame();
            present();
        }
    } else if (c == 13 && mapBrowser.column == 1 && mapBrowser.file) {
        editor_keyState(EKEY_ENTER) = 0;
        return editor_browserLoadCurrent();
    } else if (c == 27) {
        return BROWSER_LEAVE;
    }
    return BROWSER_GO_ON;
}

int32_t editor_browserLoadCurrent() {
    if (!mapBrowser.file) return BROWSER_GO_ON;
    char path[MAPIO_NAME_BYTES];
    const int length = snprintf(path, sizeof path, "%s%s", selectedMapPath, mapBrowser.file->name);
    if (length < 0 || length >= int(sizeof path)) {
        editor_message("^13Map path too long: nothing loaded.");
        return BROWSER_GO_ON;
    }
    if (mapChanged) {
        // Loading would throw the changes away: offer to save them first.
        const int32_t answer = editor_askYesNo("Save changes?", 2);
        // Esc or C cancels the load itself, unlike a plain no, which goes on without saving. The
        // keys and the quit request are cleared so that the browser does not act on them again.
        if (editor_keyDown(EKEY_ESC) || editor_keyDown(EKEY_C)) {
            input_clearKeyHoldingOver(EKEY_ESC);
            input_clearKeyHoldingOver(EKEY_C);
            input_quitRequested = 0;
            return BROWSER_GO_ON;
        }
        input_clearKeysHoldingOver();
        // A new board's first save asks before it replaces a map of its name; no keeps the board.
        if (answer == 1 && (!editor_askBeforeReplacing(nullptr) || editor_saveMapWithReport(nullptr) != 0))
            return BROWSER_GO_ON;
    }
    // Set only after every way back to the browser has passed, since browsing needs the folder
    // here. editor_openMap takes this path when given a null name.
    snprintf(selectedMapPath, sizeof selectedMapPath, "%s", path);
    SectorClipboard copy{};
    bool usable = false;
    // The highlighted sectors are copied before the open, which drops the old map's highlights. A
    // successful open pastes the copy into the new map; a failed one frees it.
    editor_carryHighlightedSectors(&copy, &usable);
    const int result = editor_openMap(nullptr, MAPIO_OPEN_NO_MAPHACK);
    if (result != 0) {
        editor_reportOpenFailure(result);
        editor_freeClipboard(&copy);
    } else {
        if (editorUpcalls.resetLoop2DState) editorUpcalls.resetLoop2DState(editorPos.z);
        editor_pasteCarriedSectors(&copy, usable);
    }
    present();
    // Also returned when the open failed: selectedMapPath now names a file, so browsing cannot
    // simply go on.
    return BROWSER_LOADED;
}

void editor_mapBrowser() {
    if (editor_browserList(browserFolder) != 0) return;
    printmessage16("Select map file with arrow keys and enter.");
    for (;;) {
        editor_browserDraw();
        present();
        // Cleared after each frame so that a key already handled, or the one that opened the
        // browser, does not act again. The casts give the braced list a single element type, which
        // it needs to be deduced.
        for (int key : {int(KEY_LEFT), int(KEY_RIGHT), int(KEY_UP), int(KEY_DOWN), int(EKEY_ENTER),
                        int(EKEY_BACKSPACE), int(KEY_TAB), int(EKEY_ESC)})
            editor_keyState(key) = 0;
        bool moved = false;
        int32_t what = BROWSER_GO_ON;
        while (!moved) {
            if (sdlayer_pumpEvents() == -1 && input_quitRequested) {
                editor_keyState(EKEY_ESC) = 1;
                input_quitRequested = 0;
            }
            int c = input_readChar();
            // With nothing typed, waits up to a millisecond for input instead of spinning.
            if (c == 0 && filemenu_services.waitForEvent) filemenu_services.waitForEvent(1);
            what = editor_browserInput(c, &moved);
        }
        if (what != BROWSER_GO_ON) return;
    }
}

void editor_quickMapCycle(int backwards) {
    // Refuses instead of asking, so cycling does not discard changes.
    if (mapChanged) {
        editor_reportFailure("You have unsaved changes.");
        return;
    }
    if (editor_browserList(browserFolder) == 0) {
        if (!mapBrowser.list.files) {
            editor_message("No .MAP files found.");
        } else {
            // Not null here: the listing makes the first file current, or the open board's own
            // file if it is listed.
            FileListEntry* e = mapBrowser.file;
            // The folder's length is kept because each attempt writes a whole map path over
            // selectedMapPath.
            const size_t folderLength = strlen(selectedMapPath);
            for (;;) {
                e = backwards ? e->prev : e->next;
                if (!e) {
                    editor_message("No more map files.");
                    break;
                }
                char path[MAPIO_NAME_BYTES];
                const int length =
                    snprintf(path, sizeof path, "%.*s%s", int(folderLength), selectedMapPath, e->name);
                // A name that makes the path too long is passed over without a message; `e` has
                // already moved, so the loop still advances.
                if (length < 0 || length >= int(sizeof path)) continue;
                snprintf(selectedMapPath, sizeof selectedMapPath, "%s", path);
                const int result = editor_openMap(nullptr, MAPIO_OPEN_NO_MAPHACK);
                if (result == 0) {
                    mapBrowser.file = e;
                    if (editorUpcalls.resetLoop2DState) editorUpcalls.resetLoop2DState(editorPos.z);
                    break;
                }
                // A file that does not open is passed over: the next one in the same direction.
                editor_message("^13Invalid map format, nothing loaded (code %d).", result);
                // Cuts the failed file's name off again, leaving the folder for the next attempt.
                selectedMapPath[folderLength] = 0;
            }
        }
    }
    present();
    // Cleared so that a key still held from this command does not trigger another one.
    editor_keyState(EKEY_ENTER) = editor_keyState(EKEY_X) = editor_keyState(0x13) = 0;
}
