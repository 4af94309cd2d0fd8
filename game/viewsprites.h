#pragma once
// The game's pass over the 3D view's sprites: before the view draws its sprites, items are given their
// in-game size, lit by their sector, turned in place and swapped for the game's voxels. Only the frame's
// render copies (tsprites) change, never the map's sprites. Main thread only.

#include <cstdint>

enum : int {
    GAMEEXT_ITEM_TURN_STEP = 4,   // angle units the items turn per pass
    GAMEEXT_ITEM_SHADE_BIAS = 6,  // added to every sprite's shade before the sector's light
    GAMEEXT_LUSTER_RENDMODE = 4,  // the render mode in which voxels and turning are left out
    GAMEEXT_TSPRITE_VOXEL = 0x10, // tsprite render flag (in clipdist): picnum is a voxel slot
    GAMEEXT_GLOW_TILE = 3030,     // the item recoloured with palette 17 unless it carries palette 19
};

// The item turning angle (0..2047), advanced by each pass.
extern int16_t gameext_itemAngle;

// The in-game size of an item picture: 1 with *xrepeat and *yrepeat set, 0 for a picture without one.
int gameext_itemDisplaySize(int picnum, uint8_t* xrepeat, uint8_t* yrepeat);
// 1 when the picture is a pickup item that turns in place.
int gameext_isTurningItem(int picnum);
// The pass over tsprites[0 .. tspriteCount - 1], run by the 3D view after the rooms are drawn.
void gameext_prepareViewSprites();
