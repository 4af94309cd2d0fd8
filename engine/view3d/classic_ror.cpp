/*
 * Holds the state shared by the room-over-room passes and sets it back to one ordinary pass at the
 * camera's level, with no bunch recorded and no sprite filed.
 */
#include "engine/view3d/classic_ror.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/core/testreset.h"

#include <cstring>

int16_t yaxDrawLevel = 8;
int16_t yaxDrawSide = -1;
int16_t yaxDrawBunch = -1;
int16_t yaxCollectSprites = 1;
int16_t yaxFirstMaskDraw;
int16_t yaxSecondDrawNeeded;
int16_t yaxNoDraw;
int16_t* yaxColumnTops;
int16_t* yaxColumnBottoms;
int32_t yaxBunchColumnCapacity;
// One bit per bunch, so 256 bunches take 32 bytes.
uint8_t yaxBunchRecorded[256 / 8];
uint8_t yaxFirstDrawSectors[MAXSECTORS / 8];
int16_t yaxLevelSpriteCount[YAX_LEVELS];
uint16_t yaxLevelSprites[YAX_LEVELS][YAX_LEVEL_SPRITES];
int16_t yaxLevelSpriteDepth[YAX_LEVELS][YAX_LEVEL_SPRITES];
uint8_t yaxLevelSpriteBunch[YAX_LEVELS][YAX_LEVEL_SPRITES];

namespace {
void classicRorReset() {
    yaxDrawLevel = 8;
    yaxDrawSide = -1;
    yaxDrawBunch = -1;
    yaxCollectSprites = 1;
    yaxFirstMaskDraw = 0;
    yaxSecondDrawNeeded = 0;
    yaxNoDraw = 0;
    // The column rows belong to the multi-pass drawing, which frees them; only the view of them resets.
    yaxColumnTops = nullptr;
    yaxColumnBottoms = nullptr;
    // The capacity has to drop to zero together with the pointers, or rows would seem to exist
    // behind null.
    yaxBunchColumnCapacity = 0;
    std::memset(yaxBunchRecorded, 0, sizeof(yaxBunchRecorded));
    std::memset(yaxFirstDrawSectors, 0, sizeof(yaxFirstDrawSectors));
    // Clearing the counts is enough, since yaxAddBunchSprites reads no entry at or beyond its
    // level's count.
    std::memset(yaxLevelSpriteCount, 0, sizeof(yaxLevelSpriteCount));
}
const TestResetHook resetHook(classicRorReset);
} // namespace
