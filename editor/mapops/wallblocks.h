#pragma once
// Wall blocks and loops: inserting and removing runs of walls in the middle of the wall array, testing
// loops for orientation and for points inside them, reversing and copying loops, copying wall
// attributes, and keeping the outline being drawn safe while the array changes under it.
//
// The operations rely on the map's wall order and keep it: the walls of a sector are contiguous, the
// sectors' blocks follow each other in sector order, and a loop starting at wall s runs s, s+1, ... up
// to the wall whose point2 is s. Walls being drawn lie above the map's walls, numwalls ..
// newnumwalls-1, in the WALL_SLOTS - MAXWALLS spare slots and beyond; operations may also assemble new
// loops there before adopting them. Every wall written bumps its change counter. Coordinates are
// multiplied in 64 bits throughout, so loops of any size the map allows are handled.

#include "engine/map/dragpoint.h"
#include "engine/map/mapdata.h"

#include <cstdint>
#include <vector>

// The outline being drawn: -1 while nothing is drawn, else one past its last point.
extern int16_t newnumwalls;
// The drawing's template wall (-1: none), and its pending sector split: drawSplitPending 0 or 1, with the
// wall the split starts at. editor_moveWalls keeps the two walls pointing at the same walls.
extern int16_t drawTemplateWall;
extern uint8_t drawSplitPending;
extern int16_t drawSplitStartWall;
// The wall the 2D circle tool bends into an arc, -1 while the tool is off. editor_moveWalls keeps it
// pointing at the same wall when walls are inserted, and turns the tool off when walls are removed: a
// removal may take the wall itself away, and a stale number would make the tool split another wall.
extern int32_t circleWall;

// While an operation inserts walls it may need to know where walls it has not dealt with yet went: it
// points wallIndexWatch at its list of wall indices, and editor_moveWalls moves every entry at or after
// an insertion point along with its wall (removals leave the list alone). Null when nobody watches.
extern std::vector<int32_t>* wallIndexWatch;

// The editor's scratch set of walls (one bit per wall): the walls dragpoint moved, the walls a point
// insertion splits. Its bits travel with their walls when walls are inserted or removed.
inline uint8_t (&wallMarks)[MAXWALLS / 8] = draggedWalls;

// The attributes a wall takes when it has no neighbour to copy: all zero but yrepeat 8 and extra -1.
extern const wall defaultWallAttributes;

// Length of the wall from its point to its point2's point: the table square root of dx^2 + dy^2 while
// that sum fits in 32 bits, a truncated double-precision root above. 0 when point2 is not a wall slot.
// Works on any wall slot, also on walls being drawn above numwalls.
int32_t editor_wallLength(int wallnum);

// Inserts (delta > 0) or removes (delta < 0) delta wall slots at `first`, moving the walls behind them
// and their wallMarks bits, then renumbers every nextwall, point2 and room-over-room next wall at or
// after `first` by delta (a room-over-room link that turns negative is cleared). numwalls changes by
// delta. The caller adjusts the sectors' wallptr and wallnum, removes links into removed walls first,
// and fills inserted slots. Walls above numwalls are not moved. Does nothing when the block does not fit
// the map: first outside 0 .. numwalls, a removal past numwalls, or an insertion past WALL_SLOTS.
void editor_moveWalls(int first, int delta);
// Orientation of the loop that starts at `start`: 0 clockwise on screen (x right, y down; outer loops),
// 1 counter-clockwise (inner loops). A loop broken by a point2 outside the wall slots is judged on the
// walls walked so far.
int editor_loopOrientation(int start);
// 1 when (x, y) lies on the inner side of the loop starting at `start`: inside a clockwise loop or
// outside a counter-clockwise one; else 0.
int editor_pointInsideLoop(int32_t x, int32_t y, int start);
// Reverses the loop of walls start .. end-1 by swapping the points of walls start+k and end-1-k (and
// their entries of detachedNextWallTable); the walls keep everything else. Nothing when end - start < 2.
void editor_reverseLoopPoints(int start, int end);
// Copies attributes from src (-1: defaultWallAttributes) into dst. full non-zero: cstat whole, and the
// links cleared (nextwall, nextsector -1, lotag, hitag 0, extra -1, both room-over-room bits off);
// full 0: only cstat bits 0x10C. Always shade, yrepeat, picnum, overpicnum, pal and panning, and an
// xrepeat fitted to dst's own length (yrepeat * length >> 10, 1 .. 255). Sets mapChanged.
void editor_copyWallAttributes(int dst, int src, int full);
// Copies the loop from `start` along point2 up to (not including) `stop`, or the whole loop when
// stop == start, to slots *dst onward, each copy's point2 its own index + 1, advancing *dst. A
// lastPoint2 >= 0 becomes the last copy's point2. 0, or 1 when a copy would go past slot WALL_SLOTS-1
// or a point2 leaves the wall slots (the walls copied so far stay).
int editor_copyLoop(int start, int stop, int16_t* dst, int16_t lastPoint2);
// The drawn walls while an operation changes the wall array under them. Mode 0 backs them up (walls
// numwalls .. newnumwalls-1) and sets newnumwalls -1: 0 done or nothing drawn, 2 when newnumwalls is not
// above numwalls. Mode 1 restores a backup behind the map's walls when numwalls + count <= 16383 (each
// point2 its index + 1, newnumwalls set) and discards it otherwise. Any other mode discards it. 0.
int editor_backupDrawnWalls(int mode);
// Walls in the backup, 0 when there is none.
int32_t editor_drawnWallsBackupCount();
// qsort order of wall indices by start point: x, then y. Negative, 0 or positive.
int editor_compareWallPoints(const void* a, const void* b);
