#include "engine/prism/prism_inputs.h"

#include "engine/core/testreset.h"

#include <cstring>

int32_t viewVisibilityFactor;
uint8_t paletteFogColors[256][4];
float fogShadeCount;

namespace {
void prism_inputsReset() {
    viewVisibilityFactor = 0;
    memset(paletteFogColors, 0, sizeof paletteFogColors);
    fogShadeCount = 0.0f;
}
const TestResetHook resetHook(prism_inputsReset);
} // namespace
