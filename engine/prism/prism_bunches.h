#pragma once
// Prism's bunch gathering: the scan of a sector's walls into the software renderer's scan entries and
// bunches (classic_state.h, with Prism's float screen ranges scanLeftX / scanRightX), and the choice of
// the nearest bunch. The scene driver seeds it with the camera's sector; the wall drawing calls it again
// for each sector seen through a portal, so it sits below both.

#include "engine/prism/prism_scenestate.h"

#include <cstdint>

// Gathers the sector and the neighbours it reaches through portals within 16 units of the camera: its
// sprites into the tsprite list, its walls that face the camera and show into scan entries and bunches.
// A sector outside the map does nothing. At SCAN_CAPACITY - 1 entries gathering stops, the cut sector's
// entries are dropped and "!!numscans" is logged once a frame.
void prism_collectSectorBunches(int32_t sector);

// The order of two bunches: -1 when they share no screen range, else wallInFront of the entries facing
// each other (0: a is nearer).
int prism_bunchOrder(int a, int b);

// The nearest of the bunches 0 .. bunchCount-1 (bunchCount > 0).
int prism_nearestBunch();

// The entries *ea of bunch (aFirst .. aLast) and *eb of bunch (bFirst .. bLast) that face each other across
// the screen range the two share; false when they share none.
bool prism_facingEntries(int aFirst, int aLast, int bFirst, int bLast, int* ea, int* eb);
