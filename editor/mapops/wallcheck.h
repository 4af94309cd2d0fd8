#pragma once
// The wall pointer checks on Enter: the links (nextwall, nextsector) of one wall, or of every wall,
// rebuilt from the geometry. The full check also repairs each sector's first wall and wall count from
// the wall order. Room-over-room links are not touched. Both end with the sector connectivity brought
// up to date, since links change which sectors see each other.

#include "editor/services/command2d.h"

#include <cstdint>

// Enter on the wall under the pointer (a wall of the map; else nothing, mapChanged left as it was):
// wallFindNextWall for it, "Checked pointers of highlighted line.". 1 when checked.
int editor_checkLinePointers(const Command2D& command);
// Left Shift + left Ctrl + Enter. In a room-over-room map `confirm` (null: yes) is asked first ("Really
// check all wall pointers in ROR map?") and a no ends the command (0). Then "CHECKING ALL POINTERS!",
// each sector's wallptr pulled back to its loop's first wall (sectors whose wallptr is not a wall of
// the map are left alone), the wall counts set from the wallptrs, every link cleared and found again,
// "ALL POINTERS CHECKED!", held on the status line until the user acts (editor_holdNotice). Returns 1.
int editor_checkAllPointers(int (*confirm)(const char* question));
