/*
 * Holds two view and palette values the fog formulas read, zeroed on test reset.
 */
#include "engine/prism/prism_inputs.h"

#include "engine/core/testreset.h"

#include <cstring>

int32_t viewVisibilityFactor;
float fogShadeCount;

namespace {
void prism_inputsReset() {
    viewVisibilityFactor = 0;
    fogShadeCount = 0.0f;
}
const TestResetHook resetHook(prism_inputsReset);
} // namespace
