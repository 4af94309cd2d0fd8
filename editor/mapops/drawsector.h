#pragma once
// Drawing sector outlines in the 2D view, point by point (Space), and what a finished outline does:
// closing it where it started makes a free-standing sector, a sector joined to the walls it touches, or
// an inner loop of the sector around it; an outline from a point of a sector to another point of the
// same sector splits the sector in two, or joins two of its loops into one. Backspace takes points back.
//
// The drawing state (newnumwalls, drawTemplateWall, drawSplitPending, drawSplitStartWall) lives with the
// wall blocks (wallblocks.h); the drawn points are the walls numwalls .. newnumwalls-1, and the wall at
// newnumwalls is the rubber band's free end. Every step checks everything first: a refused step says why
// on the status line and leaves the map and the outline as they were (the refusals of a split drop the
// point that asked for it, so the drawing can go on). Every finished outline ends with the bunches
// recomputed, the grey-out mask remade at the camera's height and the sector connectivity brought up to
// date.

#include "editor/services/command2d.h"

#include <cstdint>

// The first drawn point, and the sector a pending split works in (-1: none).
extern int32_t drawStartX, drawStartY;
extern int16_t drawSplitSector;
// Set when Backspace took a point back; the 2D loop keeps Backspace from toggling the textured map
// until a pass finds the key released, and clears the flag then.
extern uint8_t drawBackspaceHeld;

// What the 2D loop resets when it is entered: no outline, no template wall, no split.
void editor_resetSectorDrawing();

// One drawing step at the pointer (Space with no circle wall chosen). Returns 0 when the step is refused
// because the side view is tilted ("Unable to create sectors in angled sideview mode.": Space is not
// consumed then), else 1.
int editor_drawStep(const Command2D& command);
// Backspace while drawing: takes the last drawn point back, and ends the drawing when it was the only
// one or left Ctrl is held. 1 when a drawing was in progress, 0 (nothing done) otherwise.
int editor_drawBackspace(bool leftCtrl);
