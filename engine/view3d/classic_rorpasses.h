#pragma once
// Drawing a map with room-over-room bunches in several passes: the camera's own level, then, storey by
// storey up to eight above and eight below, one pass for every bunch that an earlier pass saw, each
// drawn from a sector on the far side of the bunch. The passes set the pass state of classic_ror.h
// before each drawrooms; between frames that state is back at its start values.
//
// One frame: yaxPrepareDraw(); drawrooms(camera) (the camera-level collect pass: in the classic renderer
// a no-draw pass that records where it sees each bunch and files the sprites under their levels);
// yaxDrawRooms(callback, camera sector, 0, 0); then the caller's own sprite work and drawmasked for the
// camera level.
//
// While the storey beyond a bunch is drawn, the bunch's own surfaces on the camera's side show tile 13
// (yaxSwapBunchPicnums); every surface changed so is back at its own tile when yaxDrawRooms returns.

#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "engine/map/mapdata.h"

#include <cstdint>

// The pass state under the names of the multi-pass drawing (the renderer's own names on the right).
inline int16_t& yaxCollectMode = yaxNoDraw;           // the collect (no-draw) passes run
inline int16_t& yaxGatherSprites = yaxCollectSprites; // the scan hands sprites to addTsprite
inline int16_t& yaxDirection = yaxDrawSide;           // 0 up, 1 down, -1 the camera's level
inline int16_t& yaxLevel = yaxDrawLevel;              // 0..16, 8 the camera's storey
inline int16_t& yaxCurrentBunch = yaxDrawBunch;       // -1 at the camera's level
inline int16_t& yaxMaskPass = yaxFirstMaskDraw;
inline int16_t& yaxMaskPassNeeded = yaxSecondDrawNeeded;
inline uint8_t (&yaxMaskPassSectors)[MAXSECTORS / 8] = yaxFirstDrawSectors;
inline uint8_t (&yaxBunchSeen)[256 / 8] = yaxBunchRecorded;
inline uint8_t (&sectorsDrawn)[4096 / 8] = sectorSeen; // the sectors the latest drawrooms drew

// The sprite callback of every extra pass: camera x, y, z, angle (0..2047) and smoothratio.
using YaxSpriteCallback = void (*)(int32_t x, int32_t y, int32_t z, int angle, int smoothratio);

// Set while Prism is to clear its depth buffer at the start of a drawrooms (the passes of a frame
// share one depth buffer).
extern int32_t prismClearDepth;
// The tiles saved while a bunch's near surfaces are hidden: [0] ceilings, [1] floors, by sector.
extern int16_t yaxSavedPicnum[2][MAXSECTORS];

// Opens the frame's collect mode: nothing in render mode 4 or on a map without bunches.
void yaxPrepareDraw();
// The passes through the bunches and the final camera-level pass (see above). keepSector 1: the final
// pass takes cameraSector as it is; 0: drawrooms finds the camera's sector. callback may be null.
void yaxDrawRooms(YaxSpriteCallback callback, int16_t cameraSector, int keepSector, int smoothratio);
// Hides (restore 0: saves each picnum and puts tile 13 in its place) or restores (restore 1) the side-cf
// surfaces of the bunch's sectors; surfaces with stat 0x80 or 0x100 are left alone. A surface is saved
// once until it is restored, and only a saved one is restored.
void yaxSwapBunchPicnums(int bunch, int cf, int restore);
// Appends the sprites filed under the current level (yaxLevel) to the tsprite list.
void yaxAddBunchSprites();
