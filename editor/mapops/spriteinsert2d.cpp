// Sprite insertion in 2D.
#include "editor/mapops/spriteinsert2d.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/spriteops.h"

#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"

#include <cstdlib>

// Tile number for the next inserted sprite, 1 to 10; 0 means no choice, and the sprite keeps the
// tile it was created with.
int32_t pendingQuickTile;

namespace {
void spriteinsert2d_reset() {
    pendingQuickTile = 0;
}
const TestResetHook resetHook(spriteinsert2d_reset);

constexpr int KEY_1 = 0x02, KEY_0 = 0x0B;
} // namespace

void editor_chooseQuickTile(const uint8_t* keyState) {
    // The codes run in keyboard order, so key 1 gives tile 1 and key 0 gives 10. The lowest held
    // code wins, and with none held an earlier choice stays.
    for (int key = KEY_1; key <= KEY_0; ++key) {
        if (keyState[key]) {
            pendingQuickTile = key - KEY_1 + 1;
            return;
        }
    }
}

int editor_insertSpriteAtPointer(const Command2D& command) {
    int sectnum = -1;
    // Takes the lowest-numbered sector under the pointer that is not greyed out.
    for (int s = 0; s < numsectors && sectnum < 0; ++s)
        if (!highlightBit(yaxGraySectors, s) && editor_commandPointerInSector(command, s)) sectnum = s;
    if (sectnum < 0) return -1;
    const int32_t x = editor_roundToGrid(command, command.mapX),
                  y = editor_roundToGrid(command, command.mapY);
    const int i = editor_insertSprite(int16_t(sectnum), x, y);
    if (i < 0) {
        printmessage16("Couldn't insert sprite.");
        return -1;
    }
    spriteSet(i, &sprite::z, getflorzofslope(sectnum, x, y));
    if (pendingQuickTile > 0) {
        spriteSet(i, &sprite::picnum, pendingQuickTile);
        spriteSet(i, &sprite::xrepeat, 48);
        spriteSet(i, &sprite::yrepeat, 48);
    }
    // Read after the quick tile is applied, so the height and offset below belong to the final
    // picture.
    const int tile = sprites[i].picnum;
    const int height = artCalls.tileHeight ? artCalls.tileHeight(tile) : 0;
    if (height >= 32) spriteSet(i, &sprite::cstat, sprites[i].cstat | 1);
    if (!(sprites[i].cstat & 0x20)) {
        const int8_t offset = int8_t(artCalls.tileYOffset ? artCalls.tileYOffset(tile) : 0);
        // With height 16, an offset of 20 gives yoffset -20, while 10 gives 0. For -128 the
        // negation would be 128, too large for a signed byte, so 127 is used.
        const int magnitude = std::abs(int(offset)); // 128 for -128
        // A tile offset that reaches past the picture's height is cancelled by the sprite's own offset.
        spriteSet(i, &sprite::yoffset, magnitude < height ? 0 : (offset == -128 ? 127 : -offset));
    }
    // The choice serves one sprite; a failed insertion returns earlier and keeps it.
    pendingQuickTile = 0;
    printmessage16("Sprite inserted.");
    mapChanged = 1;
    // Runs last, so the script sees the finished sprite.
    if (gameCalls.runScriptEvent) gameCalls.runScriptEvent(SCRIPT_EVENT_SPRITE_ADDED_2D, i, 0);
    return i;
}
