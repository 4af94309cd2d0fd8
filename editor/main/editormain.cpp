// The editor's start-up, 3D loop, quit dialogue and shut-down.
#include "editor/main/editormain.h"

#include "editor/services/corruptcheck.h"
#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/input/loop2d.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/services/statusline.h"
#include "editor/services/taglabels.h"
#include "editor/services/tilenames.h"

#include "engine/art/cache1d.h"
#include "engine/art/colormatch.h"
#include "engine/art/defs.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_state.h"
#include "engine/video/engine.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/console/common.h"
#include "engine/console/osd.h"
#include "engine/console/scriptfile.h"
#include "engine/core/fatal.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "engine/files/zip.h"
#include "engine/map/clip.h"
#include "engine/map/sectorsearch.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/framepacing.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/startupwindow_dialog.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

char scratchText[EDITOR_SCRATCH_BYTES];
EditorMainServices editormain_services;

namespace {

constexpr const char* kProgramTitle = "Ostravel";
constexpr const char* kProgramName = "ostravel";
constexpr const char* kSettingsFile = "ostravel.cfg";
constexpr const char* kNewBoardName = "newboard.map";
constexpr int kRorTile = EDITOR_ROR_TILE;

// Engine key numbers the dialogue and the loop read.
enum : int {
    KEY_ESC = 0x01,
    KEY_Y = 0x15,
    KEY_ENTER = 0x1C,
    KEY_C = 0x2E,
    KEY_N = 0x31,
    KEY_SPACE = 0x39,
};

// The 2D colours start-up defines, as red, green, blue.
struct ColourEntry {
    int entry, red, green, blue;
};
constexpr ColourEntry kEditorColours[] = {
    {9, 28, 124, 252}, {22, 252, 252, 204}, {23, 180, 180, 180}, {24, 48, 164, 204},
    {25, 56, 56, 64},  {26, 96, 96, 96},    {31, 240, 180, 80},  {32, 84, 200, 240},
    {33, 192, 0, 0},   {39, 252, 212, 144}, {41, 252, 0, 0},
};

// The room-over-room marker's 8 x 16 pattern, the letters RoR written downwards: row y, X marks colour c.
constexpr const char* kRorPattern[16] = {
    "........", "XXXXXXX.", "X..X....", "X..XX...", ".XX..XX.", "........", "....XX..", "...X..X.",
    "...X..X.", "....XX..", "........", "XXXXXXX.", "X..X....", "X..X....", ".XX.XXX.", "........",
};

void showMessageBox(const char* title, const char* text) {
    sdlayer_messageBox(title, "%s", text);
}

void editormain_reset() {
    memset(scratchText, 0, sizeof scratchText);
    editormain_services = {showMessageBox};
}
const TestResetHook resetHook(editormain_reset);
const bool startState = (editormain_reset(), true);

uint8_t& keyState(int key) {
    return input_keyState[input_keyRemap[key & 0xFF]];
}
bool keyDown(int key) {
    return keyState(key) != 0;
}

// Blocks until an event arrives, then pumps; true when the pump handled a quit event while a quit is
// requested, or when no event can arrive any more (the event system is gone), which would otherwise
// leave the question waiting for ever.
bool waitAndPump() {
    if (!sdlayer_waitForAnyEvent()) return true;
    return sdlayer_pumpEvents() == -1 && input_quitRequested;
}

// A question's answer keys (Y, N, Enter, Space) count only when pressed after the question appeared
// (input_keyPressedSince the fresh-press count then): a key held from an earlier question, whose
// auto-repeat sets its state again, must not answer the questions that follow it. Esc and C back out
// while they are held.

// On a question's way back to the 3D view, the keys it takes are cleared and held over: the auto-repeat
// of the one that answered, still held, must not act on the view as well.
void releaseAnswerKeys() {
    for (int key : {KEY_Y, KEY_N, KEY_SPACE, KEY_ENTER, KEY_ESC, KEY_C})
        input_clearKeyHoldingOver(key);
}

void showLine(int y, const char* text) {
    sdlayer_lockFrame();
    printext256(0, y, whiteColorIndex, 0, text, 0);
    sdlayer_unlockFrame();
    videoShowFrame(0);
}

// Before a save that would replace another file (a new board's first save onto a map of its name), the
// 3D line asks "NAME exists. Replace it? (Y/N)" below the save question. Only Y replaces; N, Esc,
// Space, C, Enter and a window close save nothing, which the line says. True when the save may go on.
bool replaceAnswered() {
    char shown[MAPIO_NAME_BYTES], question[MAPIO_REPLACE_QUESTION_BYTES];
    if (!editor_replaceQuestion(nullptr, shown, question)) return true;
    keyState(KEY_Y) = keyState(KEY_ENTER) = 0;
    showLine(16, question);
    const uint32_t asked = input_pressCount;
    bool yes = false;
    for (;;) {
        if (waitAndPump()) break;
        if (input_keyPressedSince(KEY_Y, asked)) {
            input_clearKeyHoldingOver(KEY_Y);
            yes = true;
            break;
        }
        if (keyDown(KEY_ESC) || keyDown(KEY_C) || input_keyPressedSince(KEY_SPACE, asked) ||
            input_keyPressedSince(KEY_N, asked) || input_keyPressedSince(KEY_ENTER, asked))
            break;
    }
    if (yes) return true;
    releaseAnswerKeys();
    editor_reportResult("Nothing saved: %s left as it was.", shown);
    return false;
}

// The first argument that is no option (and no option's value): the map to open first.
const char* mapArgument(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] == '-') {
            if (!strcasecmp(a, "-grp") || !strcasecmp(a, "-g")) i++;
            continue;
        }
        return a;
    }
    return nullptr;
}

bool isHelp(const char* a) {
    return !strcmp(a, "-help") || !strcmp(a, "--help") || !strcmp(a, "-?");
}

void loadTileNames() {
    ScriptFile* script = scriptfile_load("NAMES.H");
    if (!script) return;
    LOG_F(LOG_INFO, "Loading names file: %s", "NAMES.H");
    const int count = editor_loadTileNames(script);
    LOG_F(LOG_INFO, "Loaded %d names.", count);
    scriptfile_free(script);
    scriptfile_clearSymbolTable();
}

void loadDefinitions() {
    const char* main = gameHooks.defFile ? gameHooks.defFile() : nullptr;
    if (common_vfsFileExists("editor.def", 0)) common_addDefModule("editor.def");
    if (main && defs_loadFile(main) == 0) LOG_F(LOG_INFO, "Definitions file '%s' loaded.", main);
    common_freeDefModules();
}

void installConsoleCallbacks() {
    OsdDrawCallbacks callbacks{};
    callbacks.clearBackground = common_clearBackgroundGl;
    callbacks.timeStamp = [] { return int(timer_tickCount); };
    callbacks.shownChanged = [](int shown) { consoleShown = shown; };
    osd_setDrawCallbacks(callbacks);
}

// Only a name that leads nowhere counts as missing: a file that is there but unreadable is not.
bool fileMissing(const char* name) {
    struct stat info;
    return stat(name, &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

void findEditorSector() {
    updatesector(editorPos.x, editorPos.y, &editorSector);
}

} // namespace

int editor_startupBrightness() {
    const float value = (vid_gamma - 1.f) * 10.f;
    return int(std::max(0.f, std::min(value, 15.f)));
}

void editor_setStartupColours() {
    for (const ColourEntry& c : kEditorColours) {
        editorColorRgb[c.entry][0] = uint8_t(c.blue);
        editorColorRgb[c.entry][1] = uint8_t(c.green);
        editorColorRgb[c.entry][2] = uint8_t(c.red);
    }
}

void editor_makeRorTile() {
    if (tileSize[kRorTile].x != 0 || tileSize[kRorTile].y != 0) return;
    tileSize[kRorTile] = {32, 32};
    tileLock[kRorTile] = 255;
    tileSizeBits[kRorTile] = 0x55;
    allocateBlock(&blockCache, &tilePixels[kRorTile], 1024, &tileLock[kRorTile]);
    uint8_t* pixels = tilePixels[kRorTile];
    if (!pixels) return;
    memset(pixels, 0, 1024);
    const uint8_t c = uint8_t(getclosestcol(128, 128, 0, 255, nullptr));
    for (int y = 0; const char* row : kRorPattern) {
        for (int x = 0; row[x]; x++)
            if (row[x] == 'X') pixels[32 * x + y] = c;
        y++;
    }
}

// The end of a run: the game's exit hook (group files and settings), the engine.
void editor_exitSequence() {
    if (gameHooks.onExit) {
        gameHooks.onExit();
    } else {
        vfs_closeGroupFiles();
        editor_writeSettings(kSettingsFile);
    }
    engineShutdown();
}

namespace {

// One pass of the 3D loop; 1 when the quit dialogue ended the program.
int pass3D() {
    // The view is redrawn every pass: without a limit an idle 3D mode would take a whole core.
    framepacing_wait(framepacing_rateOf(r_maxfps, sdlayer_refreshRate));
    if (sdlayer_pumpEvents() == -1 && input_quitRequested) {
        keyState(KEY_ESC) = 1;
        input_quitRequested = 0;
    }
    editor_updateNoticeHold(input_mouseButtons);
    osd_runQueued();
    videoFinishFrame();
    frameTicks3D = timer_tickCount - lastFrameClock3D;
    lastFrameClock3D = timer_tickCount;
    if (gameHooks.beforeFrame) gameHooks.beforeFrame();
    editor_clear3DMessageBand();
    editor_clearCrosshair3D();
    editor_clear3DViewWithoutArt();
    editor_draw3DView();
    input_consumeWheel = 1;
    if (aimKind >= 0 && (aimIndex < 0 || aimSector < 0)) {
        editor_addOverlayNote("inconsistent search variables!");
        aimKind = -1;
    }
    editor_drawOverlayNotes();
    overlayLineCount = 0;
    editor_draw3DMessage();
    if (gameHooks.frameKeys) {
        gameHooks.frameKeys();
    } else {
        // The game's key hook is not there: its part of the pass, the input twice and the crosshair.
        editor_input3D();
        editor_input3D();
        if (videoModeTag == VIDEO_MODE_TAG_3D) editor_drawCrosshair3D();
    }
    if (keyDown(KEY_ESC)) return editor_quitDialogue();
    return 0;
}

// The window names the board being edited, as an open does: also a new map, and the empty map that
// stands in for one that could not be read, so the title always says where a save will go.
void titleWithBoardName() {
    char title[MAPIO_NAME_BYTES + 32];
    snprintf(title, sizeof title, "%s - %s", kProgramTitle, boardName);
    sdlayer_setWindowTitle(title);
}

} // namespace

int editor_reportUnreadableArt() {
    int count = 0;
    char first[32] = "";
    const char* firstArchive = nullptr;
    const char* firstReason = nullptr;
    for (int n = 0; n < ART_BASE_FILES; n++) {
        char name[32];
        snprintf(name, sizeof name, "tiles%03d.art", n);
        const char* archive = nullptr;
        const char* reason = archive_refusal(name, &archive);
        if (!reason) continue;
        // A copy the archive's does not hide (a loose file, a group's entry) stands in for it.
        const VfsHandle other = vfs_open(name, 0);
        if (other >= 0) {
            vfs_close(other);
            continue;
        }
        if (count++ == 0) {
            snprintf(first, sizeof first, "%s", name);
            firstArchive = archive;
            firstReason = reason;
        }
    }
    if (count == 0) return 0;
    const char* slash = strrchr(firstArchive, '/');
    const char* archiveName = slash ? slash + 1 : firstArchive;
    char more[64] = "";
    if (count > 1) snprintf(more, sizeof more, " %d more art files cannot be read either.", count - 1);
    char logged[EDITOR_MESSAGE_MAX + 1], shown[EDITOR_MESSAGE_MAX + 1];
    snprintf(logged, sizeof logged,
             "^14Art file %s cannot be read: %s's member \"%s\" %s Its tiles are not drawn.%s", first,
             firstArchive, first, firstReason, more);
    // The verdict first: the 3D message line holds 62 characters.
    if (count > 1)
        snprintf(shown, sizeof shown, "^14Cannot read art %s (+%d more) in %s", first, count - 1,
                 archiveName);
    else
        snprintf(shown, sizeof shown, "^14Cannot read art file %s in %s", first, archiveName);
    editor_reportNoticeAs(logged, shown);
    return count;
}

int editor_openFirstMap(const char* requested) {
    const char* name = requested ? requested : boardName;
    const int result = editor_openMap(name, 1);
    if (result == 0) return 0;
    editor_resetMap();
    // The empty board has no file of its own: a file under its name (one that appeared since, or
    // newboard.map beside a map that could not be read) is another map, asked about before a save.
    boardIsNew = true;
    if (result == -1 && fileMissing(name)) {
        // A new map: saving it creates the file.
        if (name != boardName) snprintf(boardName, sizeof boardName, "%s", name);
        titleWithBoardName();
        return result;
    }
    // The empty board takes the unreadable map's folder, where the user looks for what they save; a
    // folder whose name leaves no room for it keeps the plain name (the box says which).
    const char* slash = strrchr(name, '/');
    const size_t folderLength = slash ? size_t(slash - name) + 1 : 0;
    char board[sizeof boardName];
    if (folderLength + strlen(kNewBoardName) < sizeof board)
        snprintf(board, sizeof board, "%.*s%s", int(folderLength), name, kNewBoardName);
    else
        snprintf(board, sizeof board, "%s", kNewBoardName);
    memcpy(boardName, board, sizeof boardName);
    titleWithBoardName();
    const char* reason = editor_openFailureReason(result);
    const char* more = strlen(name) > 300 ? "..." : "";
    editor_message("^13Map %.200s%s not loaded: %s (code %d).", name, more, reason, result);
    snprintf(scratchText, sizeof scratchText,
             "The map \"%.300s%s\" could not be opened: %s (code %d).\n\nThe editor starts with an "
             "empty map named \"%s\".",
             name, more, reason, result, boardName);
    if (editormain_services.messageBox) editormain_services.messageBox(kProgramTitle, scratchText);
    return result;
}

void editor_keyPressEvent(int32_t key, int32_t) {
    if (gameCalls.runScriptEvent) gameCalls.runScriptEvent(SCRIPT_EVENT_KEY, -1, key);
}

void editor_droppedFile(const char* name) {
    // The 2D mode may be half-way through a command: it opens the map at the end of its pass.
    if (editor_loop2DActive()) {
        editor_deferDroppedMap(name);
        return;
    }
    if (mapChanged) {
        editor_reportFailure("You have unsaved changes.");
        return;
    }
    const int result = editor_openMap(name, 0);
    if (result != 0) editor_reportOpenFailure(result);
}

int editor_restartvidCommand(const OsdCommandArgs*) {
    if (videoModeTag != VIDEO_MODE_TAG_3D) return 0;
    if (videomode_restart3d(0) != 0) osd_printf("restartvid: Reset failed...\n");
    return 0;
}

int editor_vidmodeCommand(const OsdCommandArgs* args) {
    int width = videoModeWidth, height = videoModeHeight, depth = bpp, full = fullscreen;
    auto number = [&](int k) { return int(strtol(args->argv[k], nullptr, 10)); };
    switch (args->argc) {
    case 1:
        depth = number(0);
        break;
    case 2:
        width = number(0);
        height = number(1);
        break;
    case 3:
        width = number(0);
        height = number(1);
        depth = number(2);
        break;
    case 4:
        width = number(0);
        height = number(1);
        depth = number(2);
        full = number(3) != 0;
        break;
    default:
        return 1;
    }
    if (depth != 8 && depth != 16 && depth != 32) return 1;
    if (videoModeTag == VIDEO_MODE_TAG_3D) {
        if (videoSwitchTo3d(full, width, height, depth, upscalefactor) != 0) {
            // The old mode stays, and so do the settings that the next start would try again.
            osd_printf("vidmode: Mode change failed!\n");
            return 0;
        }
        bpp3d = depth;
        fullscreen = full;
        return 0;
    }
    if (videoSwitchTo2d(full, width, height, upscalefactor) != 0) {
        osd_printf("vidmode: Mode change failed!\n");
        return 0;
    }
    if (bpp == 8) {
        sdlayer_lockFrame();
        if (frameBuffer)
            for (int y = 0; y < ydim - VIDEO_2D_STATUS_ROWS; y++)
                memset(frameBuffer + size_t(y) * frameBytesPerLine, 0, size_t(xdim));
        sdlayer_unlockFrame();
    }
    return 0;
}

void CT_FatalEngineError() {
    snprintf(scratchText, sizeof scratchText, "There was a problem initializing the engine: %s",
             engineErrorMessage);
    LOG_F(LOG_ERROR, "%s", scratchText);
    FATAL_EXIT(scratchText);
}

int editor_quitDialogue() {
    keyState(KEY_ESC) = 0;
    showLine(0, "Are you sure you want to quit?");
    const uint32_t quitShown = input_pressCount;
    lastFrameClock3D = timer_tickCount;

    bool yes = false;
    if (!(keyDown(KEY_ESC) || keyDown(KEY_ENTER) || keyDown(KEY_SPACE) || keyDown(KEY_N))) {
        for (;;) {
            if (waitAndPump()) {
                yes = true;
                break;
            }
            if (input_keyPressedSince(KEY_ENTER, quitShown) || input_keyPressedSince(KEY_Y, quitShown)) {
                input_clearKeyHoldingOver(KEY_ENTER);
                input_clearKeyHoldingOver(KEY_Y);
                yes = true;
                break;
            }
            if (keyDown(KEY_ESC) || input_keyPressedSince(KEY_SPACE, quitShown) ||
                input_keyPressedSince(KEY_N, quitShown))
                break;
        }
    }
    if (!yes) {
        if (keyDown(KEY_ESC)) input_quitRequested = 0;
        releaseAnswerKeys();
        return 0;
    }
    if (!mapChanged) {
        editor_exitSequence();
        return 1;
    }

    const int level = editor_checkCorruption(4, 0);
    showLine(8, level < 4 ? "Save changes?" : "Map is heavily corrupt. Save changes?");
    const uint32_t saveShown = input_pressCount;
    bool save = false, closed = false;
    if (!(keyDown(KEY_ESC) || keyDown(KEY_ENTER) || keyDown(KEY_SPACE) || keyDown(KEY_N) || keyDown(KEY_C))) {
        for (;;) {
            // A window close says nothing about the changes: it cancels, so they cannot be lost by it.
            if (waitAndPump()) {
                closed = true;
                break;
            }
            if (input_keyPressedSince(KEY_ENTER, saveShown) || input_keyPressedSince(KEY_Y, saveShown)) {
                input_clearKeyHoldingOver(KEY_ENTER);
                input_clearKeyHoldingOver(KEY_Y);
                save = true;
                break;
            }
            if (keyDown(KEY_ESC) || keyDown(KEY_C) || input_keyPressedSince(KEY_SPACE, saveShown) ||
                input_keyPressedSince(KEY_N, saveShown))
                break;
        }
    }
    if (closed || keyDown(KEY_C) || keyDown(KEY_ESC)) {
        releaseAnswerKeys();
        input_quitRequested = 0;
        return 0;
    }
    if (save && !replaceAnswered()) {
        // Nothing was saved: quitting now would lose the changes.
        input_quitRequested = 0;
        return 0;
    }
    if (save && !editor_writeMap(nullptr)) {
        // Quitting now would lose the changes: say so and stay.
        editor_reportSaveFailure();
        input_quitRequested = 0;
        return 0;
    }
    editor_exitSequence();
    return 1;
}

int editor_loop3D() {
    for (;;)
        if (pass3D()) return 0;
}

int editor_setFirstVideoMode() {
    // A start outside every sector begins in the 2D mode, in an 8-bit 3D mode set first.
    const bool start2D = editorSector < 0;
    if (videoSwitchTo3d(fullscreen, xdim, ydim, start2D ? 8 : bpp3d, upscalefactor) < 0) {
        editor_exitSequence();
        LOG_F(LOG_ERROR, "%d * %d, %d bits per pixel, %s: not supported in this graphics mode", xdim, ydim,
              bpp3d, (fullscreen & 1) ? "fullscreen" : "windowed");
        return 1;
    }
    r_vsync = sdlayer_applySwapInterval(r_vsync);
    // What the first map's open had to say (a file left by a save that did not finish) went only to the
    // console, as there was no screen yet: now it is shown where the editor starts.
    editor_showHeldReport(start2D);
    if (start2D) {
        editor_loop2D();
        keyState(editorKeys[14]) = 0; // the 2D-mode key
    }
    return 0;
}

int editor_loadClipMaps() {
    const int status = clip_loadMaps();
    if (status > 0)
        LOG_F(LOG_ERROR, "There was an error loading the sprite clipping map (status %d).", status);
    clip_clearMapNames();
    return status;
}

int editor_main(int argc, char** argv) {
    snprintf(scratchText, sizeof scratchText, "%s.log", kProgramName);
    baselayer_setupLogFile(scratchText, true, 9);
    pathsearchmode = 1;
    osd_init();
    osd_registerCommand("restartvid", "restartvid: reinitializes the video mode", editor_restartvidCommand);
    osd_registerCommand("vidmode", "vidmode <xdim> <ydim> <bpp> <fullscreen>: changes the video mode",
                        editor_vidmodeCommand);
    editorVidmodeCalls.vidmodeCommand = editor_vidmodeCommand;
    sdlayer_setWindowTitle(kProgramTitle);
    mapCalls.yaxInMap = [] { return 1; };
    snprintf(gameExecutable, sizeof gameExecutable, "./nimbrae");
    if (gameHooks.onLaunch && gameHooks.onLaunch(argc, argv) < 0) return -1;

    for (int i = 1; i < argc; i++)
        if (isHelp(argv[i])) {
            sdlayer_messageBox(
                kProgramTitle,
                "%s\nSyntax: %s [options] mapname\nOptions:\n\t-grp\tUse an extra GRP or ZIP "
                "file.\n\t-g\tSame as above.\n\t-setup\tDisplays the configuration dialogue box "
                "before entering the editor.\n",
                kProgramTitle, kProgramName);
            return 0;
        }
    const char* firstMap = mapArgument(argc, argv);
    snprintf(boardName, sizeof boardName, "%s", kNewBoardName);
    installConsoleCallbacks();
    if (!getcwd(startupDirectory, sizeof startupDirectory)) startupDirectory[0] = 0;
    if (enginePreInit() != 0) CT_FatalEngineError();
    if (input_quitRequested || startupwindow_run() == 0) {
        engineShutdown();
        return 0;
    }
    if (gameHooks.prepareData) gameHooks.prepareData();
    if (gameHooks.startEngine && gameHooks.startEngine() < 0) return -1;
    loadTileNames();
    if (sdlayer_initInput(nullptr) != 0) return -1;
    sdlayer_initMouse();
    timer_init(120);
    timer_setTickHandler(editor_moveTimer);
    tiles_loadArtFiles("tiles000.art", 134217728);
    editor_reportUnreadableArt();
    editor_setStartupColours();
    loadDefinitions();
    if (engineFinishInit() != 0) CT_FatalEngineError();
    input_dropFileCallback = editor_droppedFile;
    if (gameHooks.afterEnginePostInit) gameHooks.afterEnginePostInit();
    editor_makeRorTile();
    editor_loadClipMaps();
    editor_tagLabelsInit();
    detachedNextWalls = nullptr;
    osd_execFile("ct_autoexec.cfg");
    editor_openFirstMap(firstMap);
    timer_tickCount = 0;
    timer_tickClock = 0;
    findEditorSector();
    input_keyCallback = editor_keyPressEvent;
    editor_updateMouseCapture(0);
    if (editor_setFirstVideoMode() != 0) return 1;
    palette_setCurrent(editor_startupBrightness(), 0, 0);
    return editor_loop3D();
}
