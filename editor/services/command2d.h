#pragma once
// What a 2D command knows of the pointer and the keyboard when it runs. The 2D loop fills one of these
// each pass from its own state (the pointer's map point, the grid, the picks under the pointer, the
// modifier keys held) and hands it to the command it dispatches; the commands read nothing else of the
// loop, so they run the same from the loop and from a test.

#include <cstdint>

struct Command2D {
    // The pointer's map point (mx, my) and its screen position (aimPointX, aimPointY).
    int32_t mapX = 0, mapY = 0;
    int32_t screenX = 0, screenY = 0;
    // The grid level in effect (0 .. 8, 0: no grid) and grid locking: with both, points snap.
    int32_t gridLevel = 0;
    bool gridLock = false;
    // Modifier keys held: either key of a pair, and the left keys on their own.
    bool ctrl = false, shift = false, alt = false;
    bool leftCtrl = false, leftShift = false;
    // What the loop picked under the pointer this pass: the point (a wall, or sprite | 0x4000, -1), the
    // line, and the wall of the second pick mode that finds a line even over a sprite (the wall that I
    // and Insert split).
    int16_t pointHighlight = -1;
    int16_t lineHighlight = -1;
    int16_t insertWall = -1;
    // The pointer-in-sector test of the 2D view (also right in the tilted side view): 1 when the pointer
    // lies in the sector. Null: the map point is tested with sectorContainsPoint.
    int (*pointerInSector)(int sectnum) = nullptr;
};

// The pointer-in-sector answer for a command: the context's test, or sectorContainsPoint at the map point.
int editor_commandPointerInSector(const Command2D& command, int sectnum);
// The grid spacing's snap: with gridLock on and a grid level g > 0, v rounded to the nearest multiple of
// 2048 >> g ((v + (1024 >> g)) & (-1 << (11 - g))); else v unchanged.
int32_t editor_roundToGrid(const Command2D& command, int32_t v);
// Snaps the map point (x, y) as drawing and point insertion do: with gridLock on and a grid, to the
// point of the wall among 0 .. searchEnd-1 (greyed-out walls left out) nearest by |dx| + |dy|, when that
// is below 256 >> g (the first of equal distances wins); otherwise to the grid.
void editor_snapPoint(const Command2D& command, int searchEnd, int32_t* x, int32_t* y);
