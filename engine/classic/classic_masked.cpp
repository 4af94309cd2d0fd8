/*
 * Holds drawSpriteColumns, which starts at zero and goes back to zero through the test reset hook.
 */
#include "engine/classic/classic_masked.h"

#include "engine/core/testreset.h"

int32_t drawSpriteColumns;

namespace {
void classicMaskedReset() {
    drawSpriteColumns = 0;
}
const TestResetHook resetHook(classicMaskedReset);
} // namespace

void classicMaskedWallScan(int, int, int) {}
void classicTransWallScan(int, int, int) {}
void classicTransWallColumn(int) {}
