// The per-sprite side records.
#include "engine/map/spriteext.h"

#include "engine/core/testreset.h"

namespace {
SpriteExtension extensionStorage[SPRITE_SIDE_RECORDS];
SpriteSmoothing smoothingStorage[SPRITE_SIDE_RECORDS];
} // namespace

SpriteExtension* spriteExtension = extensionStorage;
SpriteSmoothing* spriteSmoothing = smoothingStorage;
uint8_t wallBlend[WALL_SLOTS];

void spriteext_clearExtensions(int count) {
    // Without the cap a larger count would write past the end of the array.
    if (count > SPRITE_SIDE_RECORDS) count = SPRITE_SIDE_RECORDS;
    for (int i = 0; i < count; i++)
        extensionStorage[i] = {};
}

void spriteext_clearSmoothing() {
    for (SpriteSmoothing& record : smoothingStorage)
        record = {};
}

void spriteext_clearSideRecords() {
    // Stops at MAXSPRITES, so the extension records of the extra sprites survive, while smoothing
    // is cleared for those too.
    spriteext_clearExtensions(MAXSPRITES);
    for (uint8_t& blend : wallBlend)
        blend = 0;
    spriteext_clearSmoothing();
}

namespace {
// Goes further than a map load: it clears the extra extension records as well and points both
// pointers back at their static arrays.
void spriteext_reset() {
    spriteext_clearExtensions(SPRITE_SIDE_RECORDS);
    spriteext_clearSmoothing();
    for (uint8_t& blend : wallBlend)
        blend = 0;
    spriteExtension = extensionStorage;
    spriteSmoothing = smoothingStorage;
}
const TestResetHook resetHook(spriteext_reset);
} // namespace
