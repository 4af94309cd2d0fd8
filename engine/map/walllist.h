#pragma once
// The wall-list edits that keep sectors consistent: linking a wall with the wall opposite it, and
// making a wall its sector's first wall. Every record field written here goes through the counting
// *Set helpers; indices read from the map that lie outside it count as none.

// Finds the wall opposite wallnum (same points, reversed) and links both ways, preferring a sector in
// the same bunch, else the larger vertical opening. sectnum is wallnum's sector, or -2 to count the
// candidates only (nothing is changed then). Returns the number of candidates (0 when the existing link
// is already right; 1 when the editor's wall hint table gave the wall). A wall with a room-over-room link
// is linked only to a candidate with a positive opening.
int wallFindNextWall(int wallnum, int sectnum);
// Makes wallnum the sector's first wall: its loop becomes the first loop and it the loop's first wall,
// with every point2, the neighbours' nextwall and the room-over-room back links kept consistent. Does
// nothing when the wall is not the sector's or the sector's loops are damaged.
void setfirstwall(int sectnum, int wallnum);
