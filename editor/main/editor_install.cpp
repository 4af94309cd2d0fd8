/*
 * Fills four call tables with the editor's functions and small getter lambdas, so that code below
 * the editor can call it or read its state through a table.
 */
#include "editor/main/editor_install.h"

#include "editor/input/loop2d.h"
#include "editor/main/editormain.h"
#include "editor/services/upcalls.h"
#include "editor/services/highlight.h"
#include "editor/files/mapio.h"
#include "editor/services/settings.h"
#include "editor/views/view2d.h"
#include "editor/mapops/wallblocks.h"

#include "engine/core/upcalls.h"

// Only assigns entries and runs none of them, so a second call leaves the same result.
void editor_install() {
    editorCalls.main = editor_main;
    editorCalls.crashSave = editor_crashSave;
    // Hands out the variable's address, not its value, so a change made later is seen through the
    // same pointer.
    editorCalls.forceSetupSetting = [] { return &forcesetup; };
    editorCalls.useCwdSetting = [] { return &usecwd; };
    editorCalls.wallHintTable = editor_wallHintTable;

    editorUpcalls.resetLoop2DState = editor_resetLoop2DState;
    editorUpcalls.exitSequence = editor_exitSequence;

    mapFileCalls.clearEditorBitmaps = editor_clearHighlightBitmaps;

    // These getters read their variables at each call, so the table needs no refilling when a
    // value changes.
    editorViewCalls.gridExtent = [] { return editorgridextent; };
    editorViewCalls.heightIndicators = [] { return showheightindicators; };
    // The stated return type makes this a read-only pointer to the live highlight data, not a
    // copy.
    editorViewCalls.highlightedWalls = []() -> const uint8_t* { return selWalls; };
    editorViewCalls.highlightedSprites = []() -> const uint8_t* { return selSprites; };
    // The stated int fixes the getter's signature, whatever integer type the variable itself has.
    editorViewCalls.highlightCount = []() -> int { return selWallSpriteCount; };
    editorViewCalls.pointHighlight = []() -> int { return pointHighlight; };
    editorViewCalls.lineHighlight = []() -> int { return lineHighlight; };
    editorViewCalls.circleWall = []() -> int { return circleWall; };
}
