// The dynamic light table.
#include "engine/luster/lights.h"

#include "engine/core/testreset.h"
#include "engine/gl/glcvars.h"
#include "engine/map/mapdata.h"

light lusterLights[LUSTER_MAX_LIGHTS];
int32_t lusterLightCount;

int luster_insertLight(const light& record) {
    if (lusterLightCount >= LUSTER_MAX_LIGHTS) return -1;
    if (record.priority > r_pr_maxlightpriority || r_pr_lighting == 0) return -1;
    if (record.sector < 0 || record.sector >= numsectors) return -1;
    for (int slot = 0; slot < LUSTER_MAX_LIGHTS; slot++) {
        light& entry = lusterLights[slot];
        if (entry.flags & LIGHT_ACTIVE) continue;
        entry = record;
        entry.rtindex = -1;
        entry.lightmap = 0;
        entry.planelist = nullptr;
        // Invalidated so that the renderer builds its derived data before the light is first drawn.
        entry.flags = LIGHT_ACTIVE | LIGHT_INVALIDATE;
        lusterLightCount++;
        return slot;
    }
    return -1;
}

void luster_removeLight(int index) {
    if (!luster_lightActive(index)) return;
    light& entry = lusterLights[index];
    // No plane lists exist before the lit renderer builds them; it unlinks its nodes itself.
    entry.planelist = nullptr;
    entry.flags &= uint8_t(~LIGHT_ACTIVE);
    lusterLightCount--;
}

namespace {
void lights_reset() {
    for (light& entry : lusterLights)
        entry = {};
    lusterLightCount = 0;
}
const TestResetHook resetHook(lights_reset);
} // namespace
