/*
 * Falls back to a fixed record when a tile has none, so the panel helpers need no null check.
 */
#include "engine/prism/prism_skyrecord.h"

#include "engine/art/parallaxsky.h"
#include "engine/core/testreset.h"

#include <algorithm>

PrismSkyState prismSkyState;

namespace {

void skyReset() {
    prismSkyState = {};
}
const TestResetHook resetHook(skyReset);

} // namespace

const ParallaxSky& prism_skyRecord(int tile) {
    // Static because callers get a reference, which must outlive this call.
    static const ParallaxSky none = {65536, 0, 0, {}, 65536};
    const ParallaxSky* record = parallaxSkyForTile(tile);
    return record ? *record : none;
}

int prism_skyPanelBits(const ParallaxSky& sky) {
    return std::clamp<int>(sky.lognumtiles, 0, 4);
}

int prism_skyPanelsDiffer(int tile) {
    const ParallaxSky& sky = prism_skyRecord(tile);
    const int count = 1 << prism_skyPanelBits(sky);
    // Panel 0 is the reference: 3 bits compare panels 1 to 7 with it, 0 bits compare nothing and
    // give 0.
    for (int k = 1; k < count; k++)
        if (sky.panelOffset[k] != sky.panelOffset[0]) return 1;
    return 0;
}
