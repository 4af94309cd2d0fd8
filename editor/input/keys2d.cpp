// The 2D mode's key tests: one row per command, run in a fixed order every pass; several rows may act in
// one pass. Each row reads its keys, clears what it consumed and calls its command.
#include "editor/input/keys2d.h"

#include "editor/input/attrib2d.h"
#include "editor/mapops/delete2d.h"
#include "editor/mapops/drawsector.h"
#include "editor/services/editkeys.h"
#include "editor/views/editor3d.h"
#include "editor/files/filemenu.h"
#include "editor/files/mapbrowser.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/mapops/joinsectors.h"
#include "editor/services/loopstate.h"
#include "editor/services/messages.h"
#include "editor/input/mouse2d.h"
#include "editor/mapops/transform2d.h"
#include "editor/mapops/pointinsert.h"
#include "editor/views/prompts.h"
#include "editor/input/ror2d.h"
#include "editor/services/settings.h"
#include "editor/mapops/spriteinsert2d.h"
#include "editor/services/statusline.h"
#include "editor/views/view2d.h"
#include "editor/input/view2dcontrols.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallcheck.h"

#include "engine/core/upcalls.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/text.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/platform/input.h"
#include "engine/video/videomode.h"
#include "engine/art/palette.h"

#include <cstdlib>

namespace {

enum : int { SLOT_2D_MODE = 14 };

// pointHighlight is -1, a wall index (below VIEW2D_SPRITE_BIT) or a sprite index | VIEW2D_SPRITE_BIT.
bool spriteUnderPointer() {
    return pointHighlight >= VIEW2D_SPRITE_BIT;
}
int spriteIndexUnderPointer() {
    return pointHighlight & (VIEW2D_SPRITE_BIT - 1);
}
// newnumwalls is -1 when no outline is drawn, and numwalls is never negative.
bool outlineBeingDrawn() {
    return newnumwalls >= numwalls;
}

// The first sector, in index order, that holds the pointer and is not grayed out; -1 for none.
int firstSectorUnderPointer() {
    for (int s = 0; s < numsectors; s++) {
        if ((yaxGraySectors[s >> 3] >> (s & 7)) & 1) continue;
        if (editor_pointInSector2D(aimPointX, aimPointY, zoom, pointerMapX, pointerMapY, s) == 1) return s;
    }
    return -1;
}

int pointerInSector(int s) {
    return editor_pointInSector2D(aimPointX, aimPointY, zoom, pointerMapX, pointerMapY, s) == 1;
}

// The questions of one command (the join's, or "Delete this sector?" for each sector under the pointer
// in turn) share one copy of the screen as it was before the first of them: each question puts it back
// and fades the map anew around its own sector, so a sector offered before is not left filled. The
// question makes the copy; it is given back when the command ends.
SavedScreen questionScreen;
bool askAboutSector(int sectnum, const char* question) {
    return editor_askAboutSector(&questionScreen, sectnum, question) == 1;
}
// Held for the length of a command that may ask: gives the copy back however the command ends.
struct QuestionScreenRelease {
    QuestionScreenRelease() = default;
    QuestionScreenRelease(const QuestionScreenRelease&) = delete;
    QuestionScreenRelease& operator=(const QuestionScreenRelease&) = delete;
    ~QuestionScreenRelease() { editor_freeSavedScreen(&questionScreen); }
};

// Each attribute key is cleared whenever it is held, whether or not its command then acts, so that a
// press acts once.
bool takeKey(int key) {
    if (!editor_keyDown(key)) return false;
    editor_keyState(key) = 0;
    return true;
}

void rowBlocking() {
    if (takeKey(EKEY_B)) editor_toggleBlocking(editor_commandContext2D());
}

void rowFirstWall() {
    if (takeKey(EKEY_F) && editor_altDown()) editor_firstWallKey(editor_commandContext2D());
}

void rowAgainstWall() {
    if (takeKey(EKEY_O)) editor_spriteAgainstWall(editor_commandContext2D());
}

void rowHitag() {
    if (!takeKey(EKEY_H)) return;
    const Command2D command = editor_commandContext2D();
    if (command.ctrl)
        editor_toggleHitscan(command);
    else
        editor_hitagKey(command);
}

void rowPalette() {
    if (takeKey(EKEY_P)) editor_paletteKey(editor_commandContext2D());
}

void rowStatusList() {
    // Ctrl+E belongs to the extension commands.
    if (!editor_keyDown(EKEY_E) || editor_ctrlDown()) return;
    editor_keyState(EKEY_E) = 0;
    editor_statusListKey(editor_commandContext2D());
}

// Ctrl+E: extends the highlighted sectors into a new bunch, or punches the highlighted loop through a
// bunch; with nothing to act on it does nothing.
void rowExtend() {
    if (!editor_keyDown(EKEY_E) || !editor_ctrlDown()) return;
    editor_keyState(EKEY_E) = 0;
    if (!outlineBeingDrawn() && selSectorCount > 0)
        editor_extendSectors(nullptr);
    else if (selWallSpriteCount > 0)
        editor_punchLoop(RorPrompts(), (passMouseButtons & INPUT_MOUSE_LEFT) != 0);
}

// J joins two sectors; Ctrl+J with highlighted sectors (and no outline being drawn) stacks the two
// highlighted groups into a new bunch instead.
void rowJoin() {
    if (!editor_keyDown(EKEY_J)) return;
    editor_keyState(EKEY_J) = 0;
    if (editor_ctrlDown() && selSectorCount > 0 && !outlineBeingDrawn()) {
        editor_joinHighlightedToBunch(RorPrompts());
        return;
    }
    const QuestionScreenRelease release;
    editor_joinSectorsKey(editor_commandContext2D(), askAboutSector);
}

int confirmFullCheck(const char* question) {
    editor_fadeFrame2D(0);
    return editor_askYesNo(question, 0);
}

void rowScreenshot() {
    if (!editor_keyDown(EKEY_F12)) return;
    editor_keyState(EKEY_F12) = 0;
    editor_screenshot2D(editor_shiftDown());
}

void rowStartPosition() {
    if (!editor_keyDown(EKEY_SCROLLLOCK)) return;
    editor_keyState(EKEY_SCROLLLOCK) = 0;
    editor_setStartPosition();
}

void rowFunctionKeys() {
    if (editor_keyDown(EKEY_F5) && gameHooks.sectorPanel) gameHooks.sectorPanel(-1);
    if (editor_keyDown(EKEY_F6) && !spriteUnderPointer() && videoModeTag != VIDEO_MODE_TAG_3D) {
        if (gameHooks.wallPanel) {
            gameHooks.wallPanel(lineHighlight);
        } else {
            editor_clear2DStatusBar();
            char text[32];
            snprintf(text, sizeof text, "Wall %d", lineHighlight);
            printext16(8, editorStatusTop + 32, 11, -1, text, 0);
            editor_holdStatusBar();
        }
    }
    if (editor_keyDown(EKEY_F7)) {
        editor_keyState(EKEY_F7) = 0;
        const int s = firstSectorUnderPointer();
        if (s >= 0 && gameHooks.sectorCommand) gameHooks.sectorCommand(s);
    }
    if (editor_keyDown(EKEY_F8)) {
        editor_keyState(EKEY_F8) = 0;
        if (spriteUnderPointer() && gameHooks.spriteCommand)
            gameHooks.spriteCommand(spriteIndexUnderPointer());
    }
}

void rowRightButton() {
    int16_t buttons = passMouseButtons;
    editor_rightButtonPan(&buttons);
    passMouseButtons = buttons;
}

void rowCirclePoints() {
    if (circleWall < 0) return;
    int delta = 0;
    if (editor_keyDown(EKEY_KPMINUS)) {
        editor_keyState(EKEY_KPMINUS) = 0;
        delta = -1;
    } else if (editor_keyDown(EKEY_KPPLUS)) {
        editor_keyState(EKEY_KPPLUS) = 0;
        delta = 1;
    } else if (editor_ctrlDown()) {
        // Ctrl with the wheel is not the point count's.
    } else if (passMouseButtons & INPUT_MOUSE_WHEEL_DOWN) {
        delta = -1;
    } else if (passMouseButtons & INPUT_MOUSE_WHEEL_UP) {
        delta = 1;
    }
    if (delta != 0 && editor_circleCountStep(delta))
        passMouseButtons = int16_t(passMouseButtons & ~(INPUT_MOUSE_WHEEL_DOWN | INPUT_MOUSE_WHEEL_UP));
}

void rowSideView() {
    if (editor_keyDown(EKEY_F3)) {
        editor_keyState(EKEY_F3) = 0;
        const bool editing = circleWall >= 0 || outlineBeingDrawn() || loop2dCall.joinPendingSector >= 0 ||
                             (passMouseButtons & INPUT_MOUSE_LEFT) != 0 ||
                             editor_interactiveTransformRunning();
        editor_toggleSideView(editing);
    }
    if (sideView) editor_sideViewTurnKeys(frameTicks);
}

void rowZoom() {
    editor_zoomKeys(frameTicks, passMouseButtons);
}

void rowGrid() {
    if (editor_keyDown(EKEY_G)) {
        editor_keyState(EKEY_G) = 0;
        editor_gridKey(editor_shiftDown(), editor_ctrlDown());
    }
    if (editor_keyDown(EKEY_L)) {
        editor_keyState(EKEY_L) = 0;
        editor_lockKey(editor_shiftDown());
    }
}

// Only the digit keys choose a quick tile.
void rowQuickTiles() {
    uint8_t held[256] = {};
    for (int k = EKEY_1; k <= EKEY_0; k++)
        held[k] = editor_keyState(k);
    editor_chooseQuickTile(held);
}

void rowInsertSprite() {
    if (!editor_keyDown(EKEY_S)) return;
    editor_keyState(EKEY_S) = 0;
    if (editor_altDown())
        editor_innerLoopToSector(editor_commandContext2D());
    else
        editor_insertSpriteAtPointer(editor_commandContext2D());
}

void rowCircleAndDuplicate() {
    if (!editor_keyDown(EKEY_C) || editor_ctrlDown() || editor_altDown()) return;
    if (editor_duplicateRow2D(EKEY_C)) return;
    editor_keyState(EKEY_C) = 0;
    editor_circleToggle(lineHighlight);
}

void rowSpace() {
    const Command2D command = editor_commandContext2D();
    const bool space = editor_keyDown(EKEY_SPACE);
    if (circleWall >= 0) {
        editor_circlePass(command, space);
        if (space) editor_keyState(EKEY_SPACE) = 0;
        return;
    }
    if (!space) return;
    if (editor_drawStep(command)) editor_keyState(EKEY_SPACE) = 0;
}

void rowEnter() {
    if (!editor_keyDown(EKEY_ENTER)) return;
    editor_keyState(EKEY_ENTER) = 0;
    if (editor_keyDown(EKEY_LSHIFT) && editor_keyDown(EKEY_LCTRL)) {
        editor_checkAllPointers(confirmFullCheck);
    } else if (outlineBeingDrawn()) {
        editor_batchInsertPoints(editor_commandContext2D());
    } else {
        editor_checkLinePointers(editor_commandContext2D());
    }
}

void rowBackspace() {
    if (!editor_keyDown(EKEY_BACKSPACE)) {
        drawBackspaceHeld = 0;
        return;
    }
    if (outlineBeingDrawn()) {
        editor_keyState(EKEY_BACKSPACE) = 0;
        editor_drawBackspace(editor_keyDown(EKEY_LCTRL));
        return;
    }
    if (drawBackspaceHeld) return;
    editor_keyState(EKEY_BACKSPACE) = 0;
    editor_texturesKey(editor_keyDown(EKEY_RSHIFT) || editor_keyDown(editorKeys[4]));
}

// What D and Delete delete is editor_deleteKey2D's rule (D wins when both are held). Both keys are let go
// of first: a sector deletion's question reads the keyboard itself, and Delete alone on a wall point only
// lets go of the key, so holding it deletes nothing later. With nothing to act on (no Ctrl over a map
// with walls, nothing under the pointer) the keys stay as they are.
void rowDelete() {
    const bool d = editor_keyDown(EKEY_D), del = editor_keyDown(EKEY_DELETE);
    if (!d && !del) return;
    const Command2D command = editor_commandContext2D();
    if (!(command.ctrl && numwalls > 0) && pointHighlight < 0) return;
    editor_keyState(EKEY_D) = editor_keyState(EKEY_DELETE) = 0;
    const QuestionScreenRelease release;
    editor_deleteKey2D(command, !d, askAboutSector);
}

void rowInsertPoint() {
    const bool i = editor_keyDown(EKEY_I), ins = editor_keyDown(EKEY_INSERT);
    if (!i && !ins) return;
    if (editor_duplicateRow2D(i ? EKEY_I : EKEY_INSERT)) return;
    editor_keyState(EKEY_I) = editor_keyState(EKEY_INSERT) = 0;
    if (insertLineHighlight >= 0) editor_insertPointAtPointer(editor_commandContext2D(), insertLineHighlight);
}

void rowLeave() {
    if (editor_keyDown(editorKeys[SLOT_2D_MODE]) && editor_keyState(editorKeys[SLOT_2D_MODE]) < 2)
        editor_request3DMode();
}

void rowEsc() {
    if (!editor_keyDown(EKEY_ESC)) return;
    if (loop2dCall.joinPendingSector >= 0) {
        editor_keyState(EKEY_ESC) = 0;
        loop2dCall.joinPendingSector = -1;
        printmessage16("No sectors joined.");
        return;
    }
    editor_fileMenu();
}

void rowQuickMapCycle() {
    if (!quickmapcycling || !editor_keyDown(EKEY_X) || !editor_ctrlDown()) return;
    editor_quickMapCycle(editor_keyDown(EKEY_LSHIFT));
}

// The rows in the order they are tested.
struct KeyRow {
    const char* name;
    void (*run)();
};
constexpr KeyRow kKeyRows[] = {
    {"X, Y flips", editor_flipRow2D},
    {"F12 screenshot", rowScreenshot},
    {"B blocking", rowBlocking},
    {"Alt+F first wall", rowFirstWall},
    {"O sprite against wall", rowAgainstWall},
    {"comma, period rotation", editor_rotationRow2D},
    {"Scroll Lock start position", rowStartPosition},
    {"F5-F8 game panels", rowFunctionKeys},
    {"H hitscan and hi-tags", rowHitag},
    {"P palettes", rowPalette},
    {"E status list", rowStatusList},
    {"Ctrl+E extension", rowExtend},
    {"boxes and clicks", editor_selectionRow2D},
    {"left button drag", editor_dragRow2D},
    {"right button", rowRightButton},
    {"circle point count", rowCirclePoints},
    {"F3, Q, W side view", rowSideView},
    {"zoom", rowZoom},
    {"G, L grid and locks", rowGrid},
    {"J join sectors, Ctrl+J bunch join", rowJoin},
    {"digits quick tiles", rowQuickTiles},
    {"S sprite, Alt+S inner loop", rowInsertSprite},
    {"C circle tool", rowCircleAndDuplicate},
    {"Space drawing", rowSpace},
    {"Enter", rowEnter},
    {"Backspace", rowBackspace},
    {"D, Delete", rowDelete},
    {"I, Insert", rowInsertPoint},
    {"2D-mode key", rowLeave},
    {"Ctrl+X quick map cycling", rowQuickMapCycle},
    {"Esc", rowEsc},
};

} // namespace

Command2D editor_commandContext2D() {
    Command2D c;
    c.mapX = pointerMapX;
    c.mapY = pointerMapY;
    c.screenX = aimPointX;
    c.screenY = aimPointY;
    c.gridLevel = grid;
    c.gridLock = gridLock != 0;
    c.ctrl = editor_ctrlDown();
    c.shift = editor_shiftDown();
    c.alt = editor_altDown();
    c.leftCtrl = editor_keyDown(EKEY_LCTRL);
    c.leftShift = editor_keyDown(EKEY_LSHIFT);
    c.pointHighlight = pointHighlight;
    c.lineHighlight = lineHighlight;
    c.insertWall = insertLineHighlight;
    c.pointerInSector = pointerInSector;
    return c;
}

int editor_interactiveTransformRunning() {
    return interactiveTransform;
}

void editor_keyTests2D() {
    for (const KeyRow& row : kKeyRows)
        row.run();
}
