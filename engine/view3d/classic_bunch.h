#pragma once
// (Defined in classic_scan.cpp: the bunch drawing and the scan call each other.)
// Drawing one bunch of the classic renderer: the sector's ceiling and floor around the bunch's walls,
// the walls' parts, the narrowing of the open rows, the sprite clip records, the masked-wall queue,
// the editor's pick and the portals to the sectors behind.
//
// Sprite clip records: record r = {wall slot (scan entry), kind (0 the wall hides its columns, 1 its
// rows are an upper bound, 2 a lower bound), index of its first row in spriteClipRows}; a record's rows
// run over the entry's columns scanX1..scanX2.

#include "engine/view3d/classic_state.h"

#include <cstdint>

// Draws bunch `bunch` of the current frame (the bunch loop's nearest).
void classicRenderBunch(int bunch);
