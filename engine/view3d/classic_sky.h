#pragma once
// Parallax skies: a ceiling or floor with stat bit 0 is drawn as a tile (or a row of panel tiles)
// wrapped around the camera and scrolled by the view angle, through the wall column drawer. The
// per-tile description comes from the ParallaxSky records (engine/art/parallaxsky.h).

// Draws the parallax ceiling (isFloor 0) or floor of the sector of bunch `bunch` over the bunch's sky
// columns: those of walls that lead nowhere, are one-way, or lead to a sector whose same side is not a
// sky too.
void classicRenderParallax(int isFloor, int bunch);
