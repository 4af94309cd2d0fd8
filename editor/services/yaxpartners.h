#pragma once
// The room-over-room back links of a wall: the wall above a wall names it as its floor-side next wall,
// the wall below it as its ceiling-side next wall. When an operation replaces a wall by a copy (a split
// rebuilding a sector behind the map's walls), the walls above and below are pointed at the copy.

// When wall w (any wall slot, also one being assembled above numwalls) has a ceiling-side link to a wall
// c of the map, c's floor-side link becomes t; when it has a floor-side link to a wall f, f's ceiling-side
// link becomes t. A negative t clears those links (cstat bit and the unlinked value). Nothing in a map
// without room-over-room links, where those cstat bits are plain flags.
void editor_setYaxPartnerLinks(int w, int t);
