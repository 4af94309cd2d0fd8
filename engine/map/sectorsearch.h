#pragma once
// The sector that holds a point: the searches built on the point-in-sector test (geometry.h). Sector
// numbers are int16, -1 for none. All of them work on sectors 0 .. numsectors-1 and treat a nextsector or
// point2 that lies outside the map as none.
//
// The searches share one visited set and queue (MAXSECTORS entries each): they are not re-entrant.
// Distances are wallDistanceToPoint's |dx| + |dy|; a sector's distance to a point is the smallest over
// its walls (INT32_MAX for a sector without walls).

#include <cstdint>

// Every search writes its answer to *sectnum and returns it; a failed search writes and returns -1.

// Neighbour search, then the outward scan from the given number when that fails. The neighbour search
// starts only from a sector whose walls come within 256 of the point and visits neighbours whose walls
// come within 1536.
int updatesector(int32_t x, int32_t y, int16_t* sectnum);
// The same, where a sector also needs ceiling <= z <= floor at the point, and the search follows
// room-over-room bunches up or down to reach z.
int updatesectorz(int32_t x, int32_t y, int32_t z, int16_t* sectnum);
// Breadth-first search through two-sided walls from *sectnum. Fails when *sectnum is not a sector of
// the map or (when it does not hold the point) its distance exceeds startBound; neighbours farther than
// neighborBound are not entered. A start sector with distance 0 (point on its wall) is kept.
int updatesectorneighbor(int32_t x, int32_t y, int16_t* sectnum, int32_t startBound, int32_t neighborBound);
// The height-aware neighbour search. A number MAXSECTORS + s (s a sector of the map) starts from s,
// written back, and accepts s without the height test.
int updatesectorneighborz(int32_t x, int32_t y, int32_t z, int16_t* sectnum, int32_t startBound,
                          int32_t neighborBound);
// Tests the given number (numsectors / 2 for -1), then +1, -1, +2, -2 ... until every sector was tried.
int sectorFindOutward(int32_t x, int32_t y, int16_t* sectnum);
int sectorFindOutwardZ(int32_t x, int32_t y, int32_t z, int16_t* sectnum);
// The given sector when it holds the point and is not excluded; else its neighbours in wall order; else
// the outward scan. Sectors whose bit is set in `excluded` (bit s in byte s / 8, MAXSECTORS bits) are
// never the answer.
int sectorFindExcluding(int32_t x, int32_t y, int16_t* sectnum, const uint8_t* excluded);
