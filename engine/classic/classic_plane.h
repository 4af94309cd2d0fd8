#pragma once
// The flat-plane walk: a flat ceiling or floor of a bunch's sector drawn as horizontal spans, each
// screen row from the column where it entered the plane's open area to the last column still inside.

// Draws the ceiling (isFloor 0) or floor of `sector` over columns x1b..x2b of the bunch being drawn,
// within the open rows and the sector's edge rows (ceilingRows / floorRows).
void classicDrawFlatPlane(int sector, int isFloor, int x1b, int x2b);
