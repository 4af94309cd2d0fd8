/*
 * Fills three callback tables through which the editor's entry points, settings and highlight
 * state are reached.
 */
#include "editor/editor_install.h"

#include "editor/editormain.h"
#include "editor/highlight.h"
#include "editor/mapio.h"
#include "editor/settings.h"
#include "editor/view2d.h"
#include "editor/wallblocks.h"

#include "engine/core/upcalls.h"

void editor_install() {
    editorCalls.main = editor_main;
    editorCalls.crashSave = editor_crashSave;
    // Gives the address, not the value, so the caller can also change the setting.
    editorCalls.forceSetupSetting = [] { return &forcesetup; };
    editorCalls.useCwdSetting = [] { return &usecwd; };
    editorCalls.wallHintTable = editor_wallHintTable;

    mapFileCalls.clearEditorBitmaps = editor_clearHighlightBitmaps;

    // These lambdas read the editor's variables at each call, so later changes show without
    // installing again.
    editorViewCalls.gridExtent = [] { return editorgridextent; };
    editorViewCalls.heightIndicators = [] { return showheightindicators; };
    // The live array, read-only through this pointer.
    editorViewCalls.highlightedWalls = []() -> const uint8_t* { return selWalls; };
    editorViewCalls.highlightedSprites = []() -> const uint8_t* { return selSprites; };
    // Can be -1, as after a new board, not just zero or more.
    editorViewCalls.highlightCount = []() -> int { return selWallSpriteCount; };
    editorViewCalls.pointHighlight = []() -> int { return pointHighlight; };
    editorViewCalls.lineHighlight = []() -> int { return lineHighlight; };
    editorViewCalls.circleWall = []() -> int { return circleWall; };
}
