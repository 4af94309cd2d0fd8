#pragma once
// Texturing of walls and flat (unsloped) ceilings and floors in the classic renderer. A wall part is
// drawn by classicSetupWallTile, classicSetupWallTexY, classicPrepareWallColumns, then
// classicWallScan; a flat plane by classicSetupFlatPlane and the flat-plane walk (classic_plane.h).
//
// One surface is set up at a time: the draw* values below belong to the surface being drawn.

#include "engine/view3d/classic_state.h"

#include <cstdint>

// Tile, palette, shade and panning of a wall part drawn with `picnum`.
void classicSetupWallTile(int wall, int picnum);
// Vertical texture mapping: zA the reference height, zB the one used when the wall's cstat has 0x4.
void classicSetupWallTexY(int wall, int sectorVisibility, int32_t zA, int32_t zB);
// colTexU and colScale for the columns of scan entry scanIndex.
void classicPrepareWallColumns(int scanIndex, int wall);
// Draws columns x1..x2 between topRows[x] and bottomRows[x] (row after the last), limited by the open
// rows viewOpenTop/viewOpenBottom.
void classicWallScan(int x1, int x2, const int16_t* topRows, const int16_t* bottomRows, const int32_t* scale,
                     const int32_t* texU);
// Sets up a flat plane; 0 when it is to be drawn, 1 when not (above the camera for a ceiling, below it
// for a floor, or a tile without size or pixels).
int classicSetupFlatPlane(int sector, int pal, int32_t relZ, int picnum, int shade, int stat, int xpanning,
                          int ypanning, int firstColumn);
// Row y of a masked or translucent plane from planeRowStart[y] to column x2.
void classicDrawMaskedPlaneRow(int x2, int y);
