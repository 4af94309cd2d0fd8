#pragma once
// Inserting points into walls and deleting points where walls have collapsed, and adding a point to the
// outline being drawn.
//
// A point is inserted by splitting a wall in two; the wall behind a two-sided wall is split at the same
// point so the two stay joined, and in room-over-room maps every wall linked above or below is split
// too. Each operation checks what it needs first and either completes or leaves the map as it was.

#include <cstdint>

// Splits wall w at (x, y): w keeps its start and ends at (x, y), the new wall w+1 (a copy of w with its
// wallMarks bit clear) runs from (x, y) to w's old end. The sector grows by one wall, later sectors'
// wallptr move up, *index (when given) moves up when it is above w. The texture scale along the wall is
// kept (each half's xrepeat rounded, 1 .. 255) and the panning carried onto the second half. Nothing
// happens when w is in no sector or the wall array is full (numwalls at MAXWALLS).
void editor_splitWall(int w, int32_t x, int32_t y, int32_t* index);
// Splits w and, when it is two-sided, the wall behind it at the same point, then joins the four halves
// crosswise. 1 (one wall split) or 2 (both); 0 when the walls do not fit (nothing changed).
int editor_splitWallPair(int w, int32_t x, int32_t y, int32_t* index);
// Sets the wallMarks bit of every wall of w's room-over-room group: w, the walls linked above and below
// it, the same for its nextwall, and the nextwall of each of these.
void editor_markYaxGroup(int w);
// Inserts the point (x, y) into wall w and every wall that must stay matched with it. Returns the number
// of walls split when all went as planned, else (split walls) | (planned << 16); 0 when the walls would
// pass MAXWALLS (with hint, when >= 0, taken as the wall count instead of numwalls if larger): nothing
// changed then.
int editor_insertPoint(int w, int32_t x, int32_t y, int16_t hint, int32_t* index);
// Continues wall w's texture onto the wall after it: its xpanning and, measured from each wall's
// reference height, its ypanning and yrepeat. Nothing when w's tile has no size.
void editor_carryPanning(int w);
// Appends the point (x, y) to the outline being drawn at newnumwalls, noting the last map wall (not
// greyed out) that starts there as drawTemplateWall. The caller checks the wall limit first.
void editor_addDrawnPoint(int32_t x, int32_t y);
// Removes every wall whose two points coincide, unless that would leave a sector or one of its loops
// with fewer than three walls (then it reports which and changes nothing); with no such wall, re-joins the
// walls meeting at (x, y). Ends by restoring (or, when the drawing's own walls were hit, discarding) the
// drawn walls the caller backed up: the result of editor_backupDrawnWalls.
int editor_deletePoints(int32_t x, int32_t y);
