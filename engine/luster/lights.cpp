// The dynamic light table.
#include "engine/luster/lights.h"

#include "engine/core/testreset.h"

light lusterLights[LUSTER_MAX_LIGHTS];
int32_t lusterLightCount;

namespace {
void lights_reset() {
    for (light& entry : lusterLights)
        entry = {};
    lusterLightCount = 0;
}
const TestResetHook resetHook(lights_reset);
} // namespace
