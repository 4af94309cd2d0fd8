#pragma once
// The editor's 2D mode: the map seen from above on a grid, edited with the mouse and the keyboard.
//
// editor_loop2D holds the whole mode: a set-up on entry (the 2D video mode, the pointer kept above the
// status area, the highlighted sectors detached from their neighbours), a loop of passes and the leaving
// (the detached sectors joined again, the map repaired, the 3D video mode set again). A pass eases the
// zoom, waits for input while nothing moves, pumps events, draws the frame when something changed, runs
// the game's per-frame keys and then the key tests in a fixed order; commands run to completion inside
// the pass, prompts included.
//
// A map file dropped on the window while the mode runs is not opened inside the event pump (a command
// may be half-way through an outline, a drag or a join): its name is kept and the map is opened at the
// end of the pass, with the per-call state reset as a map load does. Main thread only.
#include <cstdint>

enum : int32_t {
    LOOP2D_ZOOM_MIN = 16,
    LOOP2D_ZOOM_MAX = 39936,
    LOOP2D_IDLE_WAIT_MS = 50,    // the longest idle wait of a pass
    LOOP2D_IDLE_AFTER_TICKS = 6, // quiet ticks before a pass may wait
    LOOP2D_REDRAW_MS = 4,        // a frame at most this old is not drawn again while nothing moves
    LOOP2D_POINTER_TOP = 8,
    LOOP2D_ENTRY_BOTTOM_MARGIN = 153, // the pointer is kept this far above the bottom on entry
    LOOP2D_POSITION_COLUMNS = 33,     // the status line's position text
    LOOP2D_COUNTS_X = 264,            // where the counts text starts
    LOOP2D_CIRCLE_POINTS_START = 7,
    LOOP2D_MESSAGE_TICKS = 360, // a status message holds the line this long (3 s)
};

// The zoom that `zoom` eases towards (768 at start; 16 .. 39936).
extern int32_t zoomTarget;
// Timer ticks between the last two passes (0 after an idle wait), and the tick count at the last pass.
extern int32_t frameTicks;
extern int32_t lastPassClock;
// The mouse buttons of the previous pass and of this one (INPUT_MOUSE_* bits; 0 while the window is
// inactive, the pointer outside it or the console holds the input).
extern int16_t prevMouseButtons;
extern int16_t passMouseButtons;
// The sector under the pointer's map point (-1: none, and always -1 in the side view).
extern int16_t pointerSector;
// The pointer's map point in this pass.
extern int32_t pointerMapX, pointerMapY;
// The wall whose line is nearest to the pointer ignoring the sprite rule: the wall a point insertion
// splits.
extern int16_t insertLineHighlight;
// The mouse stays captured in the window (Ctrl+G); the same setting as the 3D mode's.
#define mouseLocked mouseLockedToWindow

// What one call of the 2D loop keeps besides the map: the camera height at entry (restored on leaving),
// the circle tool's point count, the buttons ignored until released, the pending join.
struct Loop2DCallState {
    int32_t entryZ = 0;
    int32_t ignoredButtons = 0;
    int16_t joinPendingSector = -1;
    int32_t lastDrawMs = 0;
    int32_t idleDeadline = 0;
    int32_t lastPumpMs = 0;
    int32_t backspaceHeld = 0; // Backspace removed drawn points and has not been released since
};
extern Loop2DCallState loop2dCall;

// The 2D mode: returns when the user goes back to 3D. A failed switch back to the 3D video mode keeps
// the 2D mode (the map stays as it was) unless the 2D mode cannot be had either; then the crash copy is
// written and the process ends with status 1.
void editor_loop2D();
// 1 while editor_loop2D runs.
int editor_loop2DActive();
// Keeps a dropped map's name to be opened at the end of the current pass.
void editor_deferDroppedMap(const char* name);
// Resets the loop's per-call state after a map load or a new board: no outline being drawn, no pending
// join, the circle tool off with its 7 points; `newMapZ` (after a load) becomes the height restored on
// leaving, unless it is INT32_MIN (a new board keeps it).
void editor_resetLoop2DState(int32_t newMapZ);

// The 2D-mode key's part of a pass: finds the camera's sector; says "Arrow must be inside a sector before
// entering 3D mode." and returns 0 when there is none, else marks the key to end the loop and returns 1.
int editor_request3DMode();
// The status line's texts as the frame draws them: the position text (33 characters) and the counts
// text (cut or padded to the screen's width) with its colour.
void editor_statusTexts2D(char* position, int positionSize, char* counts, int countsSize,
                          int32_t* countsColour);
// The screen point of map point (x, y) in this pass's view (flat view; the side view adds no height).
void editor_mapToScreen(int32_t x, int32_t y, int32_t* sx, int32_t* sy);
// Step 10 of a frame, the link display: while left Shift is held over a sprite and no walls or sprites
// are highlighted, a dotted line (0x33333333, 2D colour 12) from it to every sprite whose script event
// 10 names the same link field with the same value. Nothing without a script.
void editor_drawSpriteLinks2D();
// The sector captions' and wall captions' text: "%d,%d" of hitag and lotag; empty when both are 0.
const char* editor_tagCaption(int32_t hitag, int32_t lotag);
