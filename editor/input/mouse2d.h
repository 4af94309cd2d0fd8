#pragma once
// The 2D mode's selection, dragging and reshaping rows of the key tests, and the preview they draw.
// Main thread only.
#include <cstdint>

// What the mouse rows keep between passes: the box's first corner (screen), the point being dragged
// (wall, or sprite | 0x4000; -1 none) and whether a sector drag grabbed a point.
struct Mouse2DState {
    int32_t boxStartX = 0, boxStartY = 0;
    int16_t dragPoint = -1;
    bool sectorGrabbed = false;
};
extern Mouse2DState mouse2d;

// X or Y without Ctrl: flips the highlighted sectors (Alt mirrors them).
void editor_flipRow2D();
// Comma, period, or the left button with the wheel: turns the highlighted sectors or the sprite under
// the pointer.
void editor_rotationRow2D();
// The mouse with left Shift, right Shift, ' and ;: interactive rotation and scaling, the point and
// sprite box, the sector box and clicks.
void editor_selectionRow2D();
// The left button: dragging points, sprites and highlighted sectors.
void editor_dragRow2D();
// C or I with sectors, or points and sprites, highlighted: duplicates them. 1 when it acted.
int editor_duplicateRow2D(int key);
// The interactive transform's pivot and moved points, drawn over the frame while one runs.
void editor_drawTransformPreview2D();
