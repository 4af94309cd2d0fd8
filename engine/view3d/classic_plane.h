#pragma once
// The flat-plane walk: a flat ceiling or floor of a bunch's sector drawn as horizontal spans, each
// screen row from the column where it entered the plane's open area to the last column still inside.

#include "engine/video/videomode.h"

// The open rows of a bunch's ceiling (isFloor false) or floor in view column x: top(x) .. bottom(x) - 1,
// between the view's open span and the sector's edge rows. Shared by the flat and the sloped planes.
struct PlaneArea {
    bool isFloor;
    int top(int x) const {
        if (isFloor) return floorRows[x] > viewOpenTop[x] ? floorRows[x] : viewOpenTop[x];
        return viewOpenTop[x];
    }
    int bottom(int x) const {
        if (isFloor) return viewOpenBottom[x];
        return ceilingRows[x] < viewOpenBottom[x] ? ceilingRows[x] : viewOpenBottom[x];
    }
};

// Draws the ceiling (isFloor 0) or floor of `sector` over columns x1b..x2b of the bunch being drawn,
// within the open rows and the sector's edge rows (ceilingRows / floorRows).
void classicDrawFlatPlane(int sector, int isFloor, int x1b, int x2b);
