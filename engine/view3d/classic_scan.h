#pragma once
// The classic renderer's sector scan and bunch order. Walls seen from the camera become scan entries
// (one visible wall segment each, with its screen columns and depths); entries of one sector that
// continue one another on screen are strung into bunches; the bunch loop draws the nearest bunch
// again and again (classic_bunch.h), which closes columns and scans the sectors behind open portals.
//
// Invariants during a frame:
// - Entries 0 .. scanCount-1 are in use, scanCount <= SCAN_CAPACITY - 1; 0 <= scanX1 <= scanX2 <
//   viewWidth and both depths are at least 256.
// - scanNext links the entries of a bunch from bunchStart[b] to bunchEnd[b], whose scanNext is -1.
// - A sector is pushed or scanned at most once per frame (sectorSeen).

#include "engine/view3d/classic_state.h"

#include <cstdint>

// The camera-relative map point (dx, dy) in view space: lateral (x to the right) and depth, in 1/256 map
// units. A point 2^23 units or more from the camera along either axis of the view does not fit in 32
// bits and wraps, so walls that far off are drawn wrongly or not at all; maps inside the editable range
// (+-524288, where the map reader stops warning) stay well within it.
int32_t classicViewLateral(int64_t dx, int64_t dy);
int32_t classicViewDepth(int64_t dx, int64_t dy);

// Scans the sector and the neighbours it pushes: its sprites into the tsprite list, its walls that
// face the camera and show in the view into scan entries and bunches. A sector outside the map does
// nothing.
void classicGatherSector(int16_t sector);

// For two scan entries: 0 when a's wall is nearer (a may hide b), 1 when b's is, -1 when one wall lies
// on the other's line, -2 when the walls cross each other's lines.
int wallInFront(int a, int b);

// 0 when bunch b1 is nearer, 1 when b2 is, negative when they share no column or cannot be ordered.
int bunchInFront(int b1, int b2);

// The bunch loop of drawrooms in render mode 0: scans from viewSector (or the level pass's bunch) and
// draws the nearest bunch until no bunch or no open column is left. Expects the counters reset.
void classicDrawBunches();

// Empties sectorSeen.
void classicClearSectorSeen();
