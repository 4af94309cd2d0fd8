#pragma once
// Drawing a map with room-over-room bunches in several passes: the camera's own level, then, storey by
// storey up to eight above and eight below, one pass for every bunch that an earlier pass saw, each
// drawn from a sector on the far side of the bunch. The passes set the pass state of classic_ror.h
// before each drawrooms; between frames that state is back at its start values.
//
// One frame: yaxPrepareDraw(); drawrooms(camera) (the camera-level no-draw pass, which records the
// bunches it sees and files the sprites); yaxDrawRooms(callback, camera sector, 0, 0); then the caller's
// own sprite work and drawmasked for the camera level.

#include <cstdint>

// The sprite callback of every extra pass: camera x, y, z, angle (0..2047) and smoothratio.
using YaxSpriteCallback = void (*)(int32_t x, int32_t y, int32_t z, int angle, int smoothratio);

// Set while Prism is to clear its depth buffer at the start of a drawrooms (all passes of a frame share
// one depth buffer).
extern int32_t prismClearDepth;
// Growth capacity of the per-bunch column rows (yaxColumnTops / yaxColumnBottoms), in int16 entries.
extern int32_t yaxBunchColumnCapacity;
// The tiles saved while a bunch's near surfaces are hidden: [0] ceilings, [1] floors, by sector.
extern int16_t yaxSavedPicnum[2][4096];

// Opens the frame's no-draw pass: nothing in render mode 4 or on a map without bunches.
void yaxPrepareDraw();
// The passes through the bunches and the final camera-level pass (see above). keepSector 1: the final
// pass takes cameraSector as it is; 0: drawrooms finds the camera's sector.
void yaxDrawRooms(YaxSpriteCallback callback, int16_t cameraSector, int keepSector, int smoothratio);
// Hides (restore 0: saves each picnum and puts tile 13 in its place) or restores (restore 1) the side-cf
// surfaces of the bunch's sectors; surfaces with stat 0x80 or 0x100 are left alone.
void yaxSwapBunchPicnums(int bunch, int cf, int restore);
// Appends the sprites filed under the current level to the tsprite list.
void yaxAddBunchSprites();
