/*
 * Holds the storage of the room-over-room passes; the test reset hook returns prismClearDepth to 1
 * and leaves the other values alone.
 */
#include "engine/classic/classic_rorpasses.h"

#include "engine/core/testreset.h"

int32_t prismClearDepth = 1;
int32_t yaxBunchColumnCapacity;
int16_t yaxSavedPicnum[2][4096];

namespace {
void classicRorPassesReset() {
    prismClearDepth = 1;
}
const TestResetHook resetHook(classicRorPassesReset);
} // namespace

void yaxPrepareDraw() {}
void yaxDrawRooms(YaxSpriteCallback, int16_t, int, int) {}
void yaxSwapBunchPicnums(int, int, int) {}
void yaxAddBunchSprites() {}
