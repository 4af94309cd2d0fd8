/*
 * Owns the shared sprite draw state, which the test reset hook puts back to its defaults, and
 * answers the sprite queries with fixed values: no wall side, no pick wanted, nothing hidden.
 */
#include "engine/classic/classic_sprite.h"

#include "engine/core/testreset.h"

ClassicSpriteDraw spriteDraw;

namespace {
void spriteDrawReset() {
    spriteDraw = ClassicSpriteDraw{};
}
const TestResetHook resetHook(spriteDrawReset);
} // namespace

void classicDrawSprite(int i) {
    (void)i;
}

void classicDrawFaceSprite() {}

int classicSpriteWallSide(const tsprite* spr, int wall) {
    (void)spr;
    (void)wall;
    return 0;
}

// Writes zero to both outputs whatever the input, so neither pointer may be null.
void classicSpriteVerticalSetup(const tsprite* spr, int sector, int tileHeight, int yOffset, int picnum,
                                int cstat, int32_t* zTop, int32_t* zBottom, int32_t imageShift) {
    (void)spr, (void)sector, (void)tileHeight, (void)yOffset, (void)picnum, (void)cstat, (void)imageShift;
    *zTop = 0;
    *zBottom = 0;
}

int classicSpritePickWanted() {
    return 0;
}

int classicFaceSpriteHidden(int j, const tsprite* spr, int32_t d) {
    (void)j, (void)spr, (void)d;
    return 0;
}

// Returns 0 with the range 0 to -1, whose end lies before its start, so a loop over it runs no
// step.
int classicWallSpriteClipRange(int j, const tsprite* spr, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                               int32_t ymin, int32_t ymax, int32_t* rangeStart, int32_t* rangeEnd) {
    (void)j, (void)spr, (void)ax, (void)ay, (void)bx, (void)by, (void)ymin, (void)ymax;
    *rangeStart = 0;
    *rangeEnd = -1;
    return 0;
}
