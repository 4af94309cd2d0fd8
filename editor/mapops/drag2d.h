#pragma once
// Dragging in the 2D view: a wall point with every point joined to it, a sprite, the whole group of
// highlighted points and sprites, or all highlighted sectors with their sprites.
//
// The 2D loop calls Begin when the left button goes down, Move every pass while it stays down (with the
// pointer's map point) and Drop when it comes up; the grid level in effect (0 with grid locking off)
// comes in as an argument. Nothing here touches the screen.

#include <cstdint>

// Remembers what a point drag of `pointHighlight` (wall, or sprite | 0x4000) needs at the drop: the
// lengths of the walls that end and start at a wall point.
void editor_pointDragBegin(int pointHighlight);
// Moves the dragged entry to the map point (mx, my), snapped to the grid: the whole highlight when the
// entry is highlighted, else the wall point with every point joined to it, or the sprite (which stays
// where it was when no sector holds the new point). 0 moved, -1 refused ("Can't drag point where
// drawing started.") or nothing to drag.
int editor_pointDragMove(int pointHighlight, int32_t mx, int32_t my, int gridLevel);
// The drop: moved sprites go into the sector that holds them, their z limited to where they fit; with
// keeptexturestretch the walls at a dragged point keep their texture scale; walls that collapsed to
// zero length at the dropped point are removed (the outline being drawn kept safe). 0, or -1 when the
// drawn walls could not be backed up ("Error backing up drawn walls (code %d)!": the earlier backup is
// restored and nothing else done).
int editor_pointDragDrop(int pointHighlight);

// The texture-scale rule of a wall whose length changed from oldLength: with N its length now and r its
// xrepeat, xrepeat = ((N << 12) | 2048) / ((oldLength << 12) / r) (r 0: oldLength << 12), 1 .. 255, in
// 64 bits. Applied to the wall, the walls stacked on it through room-over-room links (ceiling side
// first) and each one's nextwall. Nothing for oldLength 0.
void editor_keepTextureStretch(int wallnum, int32_t oldLength);

// Starts a drag of the highlighted sectors at map point (mx, my): drops any outline being drawn and
// grabs, when a highlighted sector holds the point, the point snapped to the grid. Returns that sector
// or -1 (nothing grabbed). The highlighted sectors are detached from their neighbours first when a link
// to them remains.
int editor_sectorDragBegin(int32_t mx, int32_t my, int gridLevel);
// Moves every wall point of the highlighted sectors and every sprite in them by the snapped target minus
// the grab point. 0 moved (or nothing to move), -1 refused ("To drag extended sectors, all sectors of a
// bunch must be selected") or nothing grabbed.
int editor_sectorDragMove(int32_t mx, int32_t my, int gridLevel);
