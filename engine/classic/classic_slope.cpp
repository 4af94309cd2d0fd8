/*
 * Sets up texture, step and shading for slope drawing, in both the loop globals and the slope
 * state, which the test reset hook clears.
 */
#include "engine/classic/classic_slope.h"

#include "engine/art/palette.h"
#include "engine/classic/classic_state.h"
#include "engine/classic/loops.h"
#include "engine/core/testreset.h"

ClassicSlopeState classicSlope;

namespace {
void classicSlopeReset() {
    classicSlope = {};
}
const TestResetHook resetHook(classicSlopeReset);
} // namespace

void classicSetupSlopeTexture(int32_t bits, const uint8_t* pixels, int32_t destStep) {
    // The low byte is the x bit count and the rest the y value: 0x0706 gives 6 and 7.
    loopTexXBits = bits & 255;
    loopTexY = bits >> 8;
    loopTexture = pixels;
    loopSlopeDestStep = destStep;
    slopeTexXBits = loopTexXBits;
    slopeTexY = loopTexY;
    slopeTexture = pixels;
    slopeDestStep = destStep;
    const int shade = drawShade < 0 ? 0 : drawShade >= shadeCount ? shadeCount - 1 : drawShade;
    // Rows are 256 bytes, so shade 3 starts at 768. A missing palette gives null.
    slopeShadeRow = palookup[drawPal] ? palookup[drawPal] + 256 * (shade < 0 ? 0 : shade) : nullptr;
}

void grouscan(int x1, int x2, int sector, int isFloor) {
    (void)x1;
    (void)x2;
    (void)sector;
    (void)isFloor;
}
