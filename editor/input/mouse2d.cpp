// The 2D mode's selection, dragging and reshaping rows: the point and sector boxes, loop and sector
// clicks, dragging points, sprites and highlighted sectors, the interactive rotation and scaling, step
// rotations, flips and duplication. The operations are the editing commands' own; this module turns the
// mouse and keys of a pass into their calls and draws their previews.
#include "editor/input/mouse2d.h"

#include "editor/mapops/clipboard.h"
#include "editor/mapops/drag2d.h"
#include "editor/services/editkeys.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/loopstate.h"
#include "editor/views/prompts.h"
#include "editor/mapops/select2d.h"
#include "editor/services/settings.h"
#include "editor/mapops/transform2d.h"
#include "editor/views/view2d.h"
#include "editor/mapops/wallblocks.h"

#include "engine/art/palette.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/map/mapdata.h"
#include "engine/platform/input.h"
#include "engine/video/videomode.h"

#include <algorithm>
#include <cstring>

// Turns one pass's mouse buttons and held keys into the editing commands' calls for selecting,
// dragging, turning, flipping and duplicating, and draws the previews. The two highlight counts
// carry the state between passes: above 0 something is highlighted, 0 means a box is being pulled,
// -1 means neither. The point box stands back while the sector count is 0 or more, and the sector
// box does the same for the point count. A running interactive transform shuts out boxes and
// drags, and takes the left and right buttons out of the pass so that later rows do not act on
// them too.
Mouse2DState mouse2d;

namespace {

void mouse2d_reset() {
    // The default members put dragPoint back to -1; plain zeroing would name wall 0 as the dragged
    // point.
    mouse2d = {};
}
const TestResetHook resetHook(mouse2d_reset);

// Gives 0 when the grid lock is off or no grid is set, so callers pass one number for both the
// grid's size and whether it applies.
int gridInEffect() {
    return (gridLock && grid > 0) ? grid : 0;
}
bool down(int16_t buttons, int bit) {
    return (buttons & bit) != 0;
}
// True in the pass where the button is down and was up in the pass before, so a held button starts
// its action once.
bool wentDown(int bit) {
    return down(passMouseButtons, bit) && !down(prevMouseButtons, bit);
}
// A picked sprite is its index with VIEW2D_SPRITE_BIT set; walls lie below that bit, nothing above it.
bool spriteUnderPointer() {
    return pointHighlight >= VIEW2D_SPRITE_BIT;
}

// Matches the callback editor_placementCheck takes. An answer other than 1, such as a cancelled
// prompt, counts as no.
int askYesNoDimmed(const char* question) {
    editor_fadeFrame2D(0);
    return editor_askYesNo(question, 0) == 1;
}
int32_t askNumber(const char* prompt, int32_t fallback, int32_t lo, int32_t hi) {
    (void)lo;
    // Negative input is let through, and a cancelled prompt gives back the value that was offered.
    const int32_t answer = getnumber16(prompt, fallback, hi, PROMPT_ALLOW_NEGATIVE, nullptr);
    return answer == PROMPT_CANCELLED ? fallback : answer;
}

void drawBox(int colour) {
    const int32_t x1 = mouse2d.boxStartX, y1 = mouse2d.boxStartY, x2 = aimPointX, y2 = aimPointY;
    const int c = -colour; // translucent
    drawline16(x1, y1, x2, y1, c);
    drawline16(x2, y1, x2, y2, c);
    drawline16(x2, y2, x1, y2, c);
    drawline16(x1, y2, x1, y1, c);
}

// The side view tests each point where it is drawn.
int32_t pointerInSector(int32_t sector) {
    return editor_pointInSector2D(aimPointX, aimPointY, zoom, pointerMapX, pointerMapY, sector);
}
// Null outside the side view, where the box is given in map units. The object is static, so the
// returned pointer stays valid after the call.
const SelectView* selectView() {
    static const SelectView side{editor_projectToScreen2D, pointerInSector};
    return sideView ? &side : nullptr;
}

// Both box corners, ordered: as map points, or in the side view as the screen points they are.
void boxRectangle(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
    int32_t ax = mouse2d.boxStartX, ay = mouse2d.boxStartY, bx = aimPointX, by = aimPointY;
    // This test must agree with selectView(): a screen rectangle goes with the side view's
    // projection, a map rectangle with null.
    if (!sideView) {
        editor_screenToMap(mouse2d.boxStartX, mouse2d.boxStartY, &ax, &ay);
        editor_screenToMap(aimPointX, aimPointY, &bx, &by);
    }
    *x1 = std::min(ax, bx);
    *x2 = std::max(ax, bx);
    *y1 = std::min(ay, by);
    *y2 = std::max(ay, by);
}

// The box code calls this when the box ends, so the keys held at the release decide the mode, not
// those held at its start.
SelectMode currentMode() {
    return editor_selectMode(editor_keyDown(EKEY_APOSTROPHE), editor_keyDown(EKEY_SEMICOLON));
}

// Left button or right Shift pulls the box, and the first pass without them selects what it
// covers. A left press on a point starts no box, which leaves the press to dragging(); right Shift
// starts one even there.
void pointBox() {
    if (selSectorCount >= 0) return;
    const bool left = down(passMouseButtons, INPUT_MOUSE_LEFT),
               middle = down(passMouseButtons, INPUT_MOUSE_MIDDLE);
    const bool rightShift = editor_keyDown(EKEY_RSHIFT);
    const bool running = (left && !middle && (selWallSpriteCount <= 0 || pointHighlight < 0)) || rightShift;
    if (running) {
        if (selWallSpriteCount == 0) {
            drawBox(editorColorIndex[14]);
        } else if (!(pointHighlight >= 0 && !rightShift)) {
            // Zero marks the box as running, and this also lets go of the points highlighted
            // before. The corner is stored once, here; the opposite corner is the pointer's place
            // at each pass.
            selWallSpriteCount = 0;
            mouse2d.boxStartX = aimPointX;
            mouse2d.boxStartY = aimPointY;
        }
        return;
    }
    if (selWallSpriteCount != 0) return;
    int32_t x1, y1, x2, y2;
    boxRectangle(&x1, &y1, &x2, &y2);
    // Leaves the running state before selecting. If a selection left the count at 0, the next pass
    // would finish the same box again.
    selWallSpriteCount = -1;
    // A Ctrl click without movement picks by what is under the pointer: the loop of the line
    // there, else updatehighlight(). Without Ctrl an empty box still goes through the box
    // selection.
    if (x1 == x2 && y1 == y2 && editor_ctrlDown()) {
        if (lineHighlight >= 0)
            editor_selectLoop(lineHighlight, currentMode());
        else
            updatehighlight();
    } else {
        editor_selectPointsInBox(x1, y1, x2, y2, currentMode(), editor_keyDown(EKEY_END), selectView());
    }
}

// Works like pointBox with the middle button or right Alt. With sectors highlighted, a middle
// press over a line starts no new box, while right Alt does.
void sectorBox() {
    if (selWallSpriteCount >= 0) return;
    const bool middle = down(passMouseButtons, INPUT_MOUSE_MIDDLE);
    const bool running = (middle && (selSectorCount <= 0 || lineHighlight < 0)) || editor_keyDown(EKEY_RALT);
    if (running) {
        if (selSectorCount == 0) {
            if (!editor_ctrlDown()) drawBox(editorColorIndex[10]);
        } else {
            // The check has to come before the count is zeroed, while the highlighted sectors are
            // still listed.
            if (selSectorCount > 0) editor_placementCheck(editor_ctrlDown(), askYesNoDimmed);
            mouse2d.boxStartX = aimPointX;
            mouse2d.boxStartY = aimPointY;
            selSectorCount = 0;
        }
        return;
    }
    if (selSectorCount != 0) return;
    int32_t x1, y1, x2, y2;
    boxRectangle(&x1, &y1, &x2, &y2);
    // End wins when both keys are held; -1 stands for neither.
    const int bunchSide = editor_keyDown(EKEY_END) ? 1 : editor_keyDown(EKEY_HOME) ? 0 : -1;
    selSectorCount = -1;
    const bool byPointer = editor_ctrlDown();
    // A Ctrl pick takes the sectors under the pointer, wherever the box started.
    if (byPointer) {
        x2 = pointerMapX;
        y2 = pointerMapY;
    }
    editor_selectSectors(x1, y1, x2, y2, currentMode(), byPointer, editor_shiftDown(), bunchSide,
                         selectView());
}

// Sectors and points follow the same course: the press grabs, later passes with the button held
// move, and the release ends it. Highlighted sectors come first, so points are not dragged while
// there are some. A press that grabs nothing leaves the rest of that hold without effect.
void dragging() {
    const bool left = down(passMouseButtons, INPUT_MOUSE_LEFT);
    const int g = gridInEffect();
    if (selSectorCount > 0) {
        if (wentDown(INPUT_MOUSE_LEFT))
            mouse2d.sectorGrabbed = editor_sectorDragBegin(pointerMapX, pointerMapY, g) >= 0;
        else if (left && mouse2d.sectorGrabbed)
            editor_sectorDragMove(pointerMapX, pointerMapY, g);
        if (!left) mouse2d.sectorGrabbed = false;
        return;
    }
    if (selWallSpriteCount == 0) return; // a box is running
    if (wentDown(INPUT_MOUSE_LEFT)) {
        // The point is fixed at the press, so passing over other points during the drag does not
        // change what moves.
        mouse2d.dragPoint = pointHighlight;
        if (pointHighlight >= 0) editor_pointDragBegin(pointHighlight);
        return;
    }
    if (left && mouse2d.dragPoint >= 0) {
        // Below this elevation the point stays where it is, but the drag is not ended; the release
        // still drops it.
        if (sideView && sideViewElevation < 32) return;
        editor_pointDragMove(mouse2d.dragPoint, pointerMapX, pointerMapY, g);
        return;
    }
    if (!left && mouse2d.dragPoint >= 0) {
        editor_pointDragDrop(mouse2d.dragPoint);
        mouse2d.dragPoint = -1;
        // Picked again after the drop, so that later code does not go on with the index found
        // before it.
        pointHighlight = int16_t(editor_pickPoint(pointerMapX, pointerMapY, -1));
    }
}

// Runs the transform across passes: left Shift with a button on a highlighted selection's point
// begins it, holding the button updates it, releasing the button applies it, and releasing Shift
// first aborts it.
void interactive() {
    if (interactiveTransform && !editor_keyDown(EKEY_LSHIFT)) {
        editor_interactiveTransformAbort();
        loop2dCall.ignoredButtons |= INPUT_MOUSE_LEFT | INPUT_MOUSE_RIGHT;
        // pointBox runs next in the same pass; with the bits left set, the button still held would
        // start a box there.
        passMouseButtons = int16_t(passMouseButtons & ~(INPUT_MOUSE_LEFT | INPUT_MOUSE_RIGHT));
        pointHighlight = -1;
        return;
    }
    if (!editor_keyDown(EKEY_LSHIFT) || sideView || selWallSpriteCount <= 0) return;
    const bool left = down(passMouseButtons, INPUT_MOUSE_LEFT),
               right = down(passMouseButtons, INPUT_MOUSE_RIGHT);
    if (!interactiveTransform) {
        if (pointHighlight >= 0 && (left || right)) {
            // The first argument is true for the right button alone; with both held, the left one
            // decides.
            editor_interactiveTransformBegin(right && !left, pointHighlight);
            passMouseButtons = int16_t(passMouseButtons & ~(INPUT_MOUSE_LEFT | INPUT_MOUSE_RIGHT));
        }
        return;
    }
    if (left || right) {
        int32_t tx, ty;
        editor_interactiveTransformTarget(pointerMapX, pointerMapY, gridInEffect(), &tx, &ty);
        editor_interactiveTransformUpdate(tx, ty, editor_ctrlDown());
        passMouseButtons = int16_t(passMouseButtons & ~(INPUT_MOUSE_LEFT | INPUT_MOUSE_RIGHT));
        return;
    }
    editor_interactiveTransformApply();
}

} // namespace

void editor_flipRow2D() {
    const bool x = editor_keyDown(EKEY_X), y = editor_keyDown(EKEY_Y);
    if ((!x && !y) || editor_ctrlDown()) return;
    // The press is used up even when no sectors are highlighted. With both keys held X wins and
    // the Y press is dropped.
    editor_keyState(EKEY_X) = editor_keyState(EKEY_Y) = 0;
    if (selSectorCount <= 0) return;
    // The flip marks the map changed itself; a refused one (a bunch not highlighted whole) changes
    // nothing.
    editor_flipHighlightedSectors(x ? 1 : 0, editor_altDown(), gridInEffect());
}

void editor_rotationRow2D() {
    const bool left = down(passMouseButtons, INPUT_MOUSE_LEFT);
    // The wheel counts as a turn only with the left button held.
    const int d = editor_stepRotationDirection(editor_keyDown(EKEY_PERIOD), editor_keyDown(EKEY_COMMA),
                                               left && down(passMouseButtons, INPUT_MOUSE_WHEEL_UP),
                                               left && down(passMouseButtons, INPUT_MOUSE_WHEEL_DOWN));
    if (d == 0) return;
    // A one-unit turn (Shift) repeats every pass while comma or period is held; every other turn acts
    // once per press.
    bool repeat = false;
    if (selSectorCount > 0) {
        const bool alt = editor_altDown(), shift = editor_shiftDown();
        if (editor_stepRotateHighlightedSectors(d, alt, shift, gridInEffect(), askNumber) >= 0) {
            mapChanged = 1;
            repeat = shift && !alt;
        }
        // The wheel turned the sectors: it must not zoom as well.
        constexpr int wheel = INPUT_MOUSE_WHEEL_UP | INPUT_MOUSE_WHEEL_DOWN;
        // Cleared in the live state as well as in this pass's copy, since either could be read
        // later.
        input_mouseButtons &= ~wheel;
        passMouseButtons = int16_t(passMouseButtons & ~wheel);
    } else if (spriteUnderPointer()) {
        // The mask takes the sprite bit off: with the bit at 0x4000, a pick of 0x4005 is sprite 5.
        editor_stepRotateSprite(pointHighlight & (VIEW2D_SPRITE_BIT - 1), d, editor_shiftDown());
        mapChanged = 1;
        repeat = editor_shiftDown();
    }
    if (!repeat) editor_keyState(EKEY_PERIOD) = editor_keyState(EKEY_COMMA) = 0;
}

// The transform goes first because it may take the buttons the two boxes look at.
void editor_selectionRow2D() {
    interactive();
    if (interactiveTransform) return;
    pointBox();
    sectorBox();
}

void editor_dragRow2D() {
    if (interactiveTransform) return;
    dragging();
}

// The key is cleared only when something is duplicated, so a return of 0 leaves the press for the
// caller to use otherwise. Sectors come before points and sprites.
int editor_duplicateRow2D(int key) {
    if (!editor_keyDown(key)) return 0;
    if (selSectorCount > 0) {
        editor_keyState(key) = 0;
        editor_duplicateHighlightedSectors(grid);
        return 1;
    }
    if (selWallSpriteCount > 0) {
        editor_keyState(key) = 0;
        editor_duplicateHighlightedSprites();
        return 1;
    }
    return 0;
}

void editor_drawTransformPreview2D() {
    if (!interactiveTransform) return;
    int32_t px, py;
    editor_mapToScreen(interactiveTransformState.pivotX, interactiveTransformState.pivotY, &px, &py);
    const int c = editorColorIndex[14];
    drawline16(px - 3, py - 3, px + 3, py + 3, c);
    drawline16(px - 3, py + 3, px + 3, py - 3, c);
    for (int i = 0; i < selWallSpriteCount; i++) {
        const int entry = selWallSpriteList[i];
        int32_t x, y;
        if (entry & VIEW2D_SPRITE_BIT) {
            const int s = entry & (VIEW2D_SPRITE_BIT - 1);
            x = sprites[s].x;
            y = sprites[s].y;
        } else {
            x = walls[entry].x;
            y = walls[entry].y;
        }
        int32_t tx, ty, sx, sy;
        // The moved position is worked out for the drawing alone; the map's own coordinates are
        // not written here.
        editor_interactiveTransformPoint(x, y, &tx, &ty);
        editor_mapToScreen(tx, ty, &sx, &sy);
        const int mark = editorColorIndex[15];
        drawline16(sx - 2, sy - 2, sx + 2, sy - 2, mark);
        drawline16(sx + 2, sy - 2, sx + 2, sy + 2, mark);
        drawline16(sx + 2, sy + 2, sx - 2, sy + 2, mark);
        drawline16(sx - 2, sy + 2, sx - 2, sy - 2, mark);
        if (entry & VIEW2D_SPRITE_BIT) continue;
        // A wall's dotted line shows where its edge will run: to its next point's new place when that
        // point moves too (in the colour of a two-sided or a one-sided wall), else to where it stays.
        const int next = walls[entry].point2;
        if (next < 0 || next >= numwalls) continue;
        int32_t nx = walls[next].x, ny = walls[next].y;
        int colour = 8;
        if (highlightBit(selWalls, next)) {
            editor_interactiveTransformPoint(walls[next].x, walls[next].y, &nx, &ny);
            colour = editorColorIndex[walls[entry].nextwall >= 0 ? 12 : 7];
        }
        int32_t ex, ey;
        editor_mapToScreen(nx, ny, &ex, &ey);
        // The pattern is shared by the line drawing, so it is put back after each dotted line;
        // otherwise the next square would come out dotted.
        const uint32_t saved = draw2d_linePattern;
        draw2d_linePattern = 0x11111111;
        drawline16(sx, sy, ex, ey, colour);
        draw2d_linePattern = saved;
    }
}
