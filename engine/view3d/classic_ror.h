#pragma once
// The room-over-room pass state the classic renderer reads while drawing. The multi-pass drawing over
// the bunches sets these before each drawrooms; outside it they keep their start values, which draw
// the camera's own level in one ordinary pass.

#include "engine/map/mapdata.h"

#include <cstdint>

extern int16_t yaxDrawLevel;        // 8: the camera's level; 0..16 other levels
extern int16_t yaxDrawSide;         // 0 ceiling side, 1 floor side, -1 the camera's level
extern int16_t yaxDrawBunch;        // the bunch a level pass looks through, -1 none
extern int16_t yaxCollectSprites;   // 1 while the scan gathers sprites
extern int16_t yaxFirstMaskDraw;    // set during the first drawing of a pass
extern int16_t yaxSecondDrawNeeded; // set by the scan when a second drawing is needed
extern int16_t yaxNoDraw;           // the no-draw pass: bunches record their screen areas only
// Rows of viewWidth int16 per bunch (256 rows), filled by the no-draw pass; null until the
// multi-pass drawing grows them.
extern int16_t* yaxColumnTops;
extern int16_t* yaxColumnBottoms;
// The int16 entries each of the two hold (a whole number of rows); bunches whose row would lie beyond
// them are not recorded.
extern int32_t yaxBunchColumnCapacity;
extern uint8_t yaxBunchRecorded[256 / 8];
extern uint8_t yaxFirstDrawSectors[MAXSECTORS / 8];

// Sprites filed per level by the no-draw pass (addTsprite) and handed back to the level passes: 17
// levels (8 the camera's), at most YAX_LEVEL_SPRITES entries each. An entry is a sprite number, or'ed
// with 0x4000 when carried up from a storey below, 0x8000 when carried down from a storey above, 0xC000
// when filed while a bunch's pass ran (its bunch in yaxLevelSpriteBunch); yaxLevelSpriteDepth holds how
// many storeys a carried entry was carried.
constexpr int YAX_LEVELS = 17;
constexpr int YAX_LEVEL_SPRITES = 4096;
extern int16_t yaxLevelSpriteCount[YAX_LEVELS];
extern uint16_t yaxLevelSprites[YAX_LEVELS][YAX_LEVEL_SPRITES];
extern int16_t yaxLevelSpriteDepth[YAX_LEVELS][YAX_LEVEL_SPRITES];
extern uint8_t yaxLevelSpriteBunch[YAX_LEVELS][YAX_LEVEL_SPRITES];
