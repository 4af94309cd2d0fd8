#pragma once
// Which sectors can reach which: a bitmap of numsectors rows of (numsectors + 7) / 8 bytes, bit b of row
// a set when sector b can be reached from sector a through two-sided walls or room-over-room openings.
//
// The bitmap is derived state, keyed by a 64-bit hash of everything it depends on: the sector records
// and, per wall, nextsector and the room-over-room link fields (cstat 0x400/0x800, lotag, extra). Any
// edit of those, including one that touches walls alone (making a wall two-sided), makes the next call
// rebuild it. A reused bitmap is cleared before it is rebuilt.

#include <cstdint>

extern uint8_t* sectorConnectivity;    // null until first computed
extern uint64_t sectorConnectivityKey; // key the bitmap was computed for

// Brings the bitmap up to date (nothing to do with no sectors). Nextsectors outside the map count as none.
void computeSectorConnectivity();
// 1 when sector b can be reached from sector a, else 0 (also for numbers outside the map). Brings the
// bitmap up to date first.
int sectorsConnected(int a, int b);
// The same from the bitmap as last computed, without checking it against the map: it is computed only
// when absent or made for another sector count. For line-of-sight queries in inner loops; the map loader
// and the editor's structural edits bring the bitmap up to date.
int sectorsConnectedCached(int a, int b);
// Frees the bitmap (the map loader does this before reading a map).
void sectorConnectivityFree();
