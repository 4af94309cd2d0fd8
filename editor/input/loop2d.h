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
#include "editor/services/loopstate.h"

#include <cstdint>

// The mouse stays captured in the window (Ctrl+G); the same setting as the 3D mode's.
#define mouseLocked mouseLockedToWindow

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

// The status line's texts as the frame draws them: the position text (33 characters) and the counts
// text (cut or padded to the screen's width) with its colour.
void editor_statusTexts2D(char* position, int positionSize, char* counts, int countsSize,
                          int32_t* countsColour);
// The link display, drawn over the map and sprites of a frame: while left Shift is held over a sprite
// and no walls or sprites are highlighted, a dotted line (0x33333333, 2D colour 12) from it to every
// sprite whose script event 10 names the same link field with the same value. Nothing without a script.
void editor_drawSpriteLinks2D();
// The sector captions' and wall captions' text: "%d,%d" of hitag and lotag; empty when both are 0.
const char* editor_tagCaption(int32_t hitag, int32_t lotag);
