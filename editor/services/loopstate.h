#pragma once
// What the 2D loop shares with the commands, files and views it runs: the pointer and buttons of the
// current pass, the zoom being eased towards, and the state one call of the loop keeps (the pending join
// among it). The loop writes these each pass; the commands read them, and reset the parts their edits
// make stale (a deleted sector drops the pending join), without calling back into the loop. Main thread
// only.
#include "editor/services/statusline.h"

#include <cstdint>

enum : int32_t {
    LOOP2D_ZOOM_MIN = 16,
    LOOP2D_ZOOM_MAX = 39936,
    LOOP2D_ZOOM_START = 768,     // the zoom eased towards at start: the 2D view's own start zoom
    LOOP2D_IDLE_WAIT_MS = 50,    // the longest idle wait of a pass
    LOOP2D_IDLE_AFTER_TICKS = 6, // quiet ticks before a pass may wait
    LOOP2D_REDRAW_MS = 4,        // a frame at most this old is not drawn again while nothing moves
    LOOP2D_POINTER_TOP = 8,
    LOOP2D_ENTRY_BOTTOM_MARGIN = 153, // the pointer is kept this far above the bottom on entry
    LOOP2D_POSITION_COLUMNS = 33,     // the status line's position text
    LOOP2D_COUNTS_X = 264,            // where the counts text starts
    LOOP2D_CIRCLE_POINTS_START = 7,
    LOOP2D_MESSAGE_TICKS = STATUS_MESSAGE_TICKS, // a status message holds the line this long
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

// The camera's sector for its (x, y), and with `withZ` its height: the neighbourhood search from the
// current editorSector, else outward; the result (-1 when none) goes to editorSector.
void editor_findCameraSector(bool withZ);
// The 2D-mode key's part of a pass: finds the camera's sector; says "Arrow must be inside a sector before
// entering 3D mode." and returns 0 when there is none, else marks the key to end the loop and returns 1.
int editor_request3DMode();
