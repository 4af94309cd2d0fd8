/*
 * Answers a sprite plane's height with the sprite's own z, whatever the other two arguments, and
 * returns floorTexPow2 to 1 through a test reset hook.
 */
#include "engine/classic/classic_floorsprite.h"

#include "engine/core/testreset.h"

int32_t floorTexPow2 = 1;

namespace {
void floorSpriteReset() {
    floorTexPow2 = 1;
}
const TestResetHook resetHook(floorSpriteReset);
} // namespace

int32_t spritePlaneHeight(const sprite* spr, int32_t, int32_t) {
    return spr->z;
}

void classicFloorSpriteScan(int, int) {}

void classicFloorSpriteRow(int, int) {}

void classicDrawFloorSprite(const tsprite*, int32_t, int32_t, int32_t) {}
