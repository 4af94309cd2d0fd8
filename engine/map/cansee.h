#pragma once
// Line of sight through the map, following room-over-room bunches.
//
// cansee keeps its sector queue in clipsectorlist (clipstate.h), so it shares that working state with the
// collision and ray queries and is not re-entrant. A queue that would pass MAXCLIPSECTORS entries stops
// growing; the sectors left out count as not reached.

#include <cstdint>

// 1 when the line from (x1,y1,z1) in sector1 to (x2,y2,z2) in sector2 is clear: it crosses no wall
// without a next sector or whose cstat shares a bit with wallMask, and passes every opening strictly
// between the next sector's ceiling and floor; in a room-over-room map it may go through bunches. 0
// otherwise, and for sectors that are not in the map or cannot reach each other by the sector
// connectivity bitmap as last computed (computed here when absent; the map loader and the editor's
// structural edits keep it current). Equal x and y at both ends give 1 exactly when the two sectors are
// equal.
int cansee(int32_t x1, int32_t y1, int32_t z1, int16_t sector1, int32_t x2, int32_t y2, int32_t z2,
           int16_t sector2, uint16_t wallMask);
// The sector after following bunches up while z lies above the sector's ceiling and down while it lies
// below its floor (heights at (x, y), or at the nearest point of the walls when it is outside). Numbers
// above MAXSECTORS - 1 come back unchanged.
int canseeAdjustSector(int32_t x, int32_t y, int32_t z, int sectnum);
