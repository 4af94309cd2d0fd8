#pragma once
// Moving a wall point together with every wall that shares it, and setting a sprite's position together
// with its sector.

#include "engine/map/mapdata.h"

#include <cstdint>

// Flags of dragpoint.
enum : int {
    DRAGPOINT_KEEP_VISITED = 1,  // keep the walls marked by earlier calls (several calls share one set)
    DRAGPOINT_MARK_PREVIOUS = 2, // in a room-over-room map also mark the wall before each moved one
    DRAGPOINT_MARK = 4,          // mark the moved walls in draggedWalls in a map without bunches too
};

// Walls moved by dragpoint in a room-over-room map, one bit per wall (byte w / 8, bit w % 8); the editor
// reads it and the map loader clears it.
extern uint8_t draggedWalls[MAXWALLS / 8];

// Moves the point of wall wallnum to (x, y) with every wall that starts at the same corner: it walks
// around the corner both ways through two-sided walls and, in a room-over-room map, follows the walls'
// links to the levels above and below. Each wall is visited once; a walk on a damaged map stops after a
// budget of 16384 steps with the error "dragpoint %d: infloop!", keeping the walls moved so far. In a
// room-over-room map the moved walls are marked in draggedWalls. A wall number not in the map does
// nothing.
void dragpoint(int wallnum, int32_t x, int32_t y, int flags);

// Stores the position in the sprite and moves the sprite to the list of the sector that holds (x, y),
// searched from the sprite's sector as updatesector does. 0, or -1 when no sector holds the point (the
// position stays changed and the sprite stays in its list) or the sprite number is not a sprite slot.
int bsetsprite(int spritenum, const vec3_t& pos);
// The same, where the sector must also hold z between its ceiling and floor (updatesectorz).
int bsetspritez(int spritenum, const vec3_t& pos);

// Clears draggedWalls (the map loader does this before it reads a map).
void dragpoint_clearMarks();
