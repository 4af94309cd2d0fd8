// The game's per-frame hooks.
#include "game/framehooks.h"

#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "editor/services/settings.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/text.h"
#include "engine/map/mapdata.h"
#include "engine/platform/timer.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "game/gameext.h"
#include "game/gameops.h"
#include "game/tagkeys.h"
#include "game/viewthrough.h"

#include <algorithm>
#include <cstdio>

FrameRateRing gameext_frameRate;
FrameHookServices frameHook_services;

namespace {

void reset() {
    gameext_frameRate = {};
    frameHook_services = {editor_input3D, editor_drawCrosshair3D};
}
const TestResetHook resetHook(reset);
const bool startState = (reset(), true);

// The 2D screen shows the crosshair over the hybrid 3D view while the pointer is inside it.
bool pointerInHybridView() {
    if (!hybrid2d3dMode || editorSector < 0 || editorSector >= MAXSECTORS) return false;
    const int32_t size = std::max(hybrid2d3dSize, 1);
    return aimPointX > hybrid2d3dX && aimPointX < hybrid2d3dX + xdim / size && aimPointY > hybrid2d3dY &&
           aimPointY < hybrid2d3dY + ydim / size;
}

} // namespace

void gameext_beforeFrame() {
    gameext_viewThroughKeys();
}

const char* gameext_drawFrameRate() {
    static char text[16];
    FrameRateRing& ring = gameext_frameRate;
    const int32_t now = timer_tickCount;
    const int32_t entry = ring.ticks[ring.index];
    if (now == entry) {
        ring.index = (ring.index + 1) % GAMEEXT_RATE_RING;
        return nullptr;
    }
    snprintf(text, sizeof text, "%d", GAMEEXT_RATE_TICKS / (now - entry) + GAMEEXT_RATE_BIAS);
    printext256(0, 0, 1, -1, text, 1);
    ring.ticks[ring.index] = now;
    ring.index = (ring.index + 1) % GAMEEXT_RATE_RING;
    return text;
}

void gameext_drawMessageLine() {
    if (gameext_messageFrames <= 0) return;
    gameext_messageFrames--;
    printext256(4, 8, 1, 0, gameext_messageText, 1);
}

void gameext_frameKeys() {
    const bool in3D = videoModeTag == VIDEO_MODE_TAG_3D;
    gameext_viewThroughAim();
    gameext_fixupMap();
    // The map keeps the global visibility in sector 0; written only when it changes, so an idle frame
    // moves no change counter.
    if (numsectors > 0 && sectors[0].extra != int16_t(viewVisibility)) {
        sectors[0].extra = int16_t(viewVisibility);
        sectorChangeCount[0]++;
    }
    if (in3D) gameext_drawFrameRate();
    gameext_tagKeys();
    if (in3D) {
        gameext_drawMessageLine();
        // Twice: movement and repeating keys act twice per frame, a key the first call clears once.
        if (frameHook_services.input3D) {
            frameHook_services.input3D();
            frameHook_services.input3D();
        }
    }
    if (in3D) {
        const int32_t saved = currentRendmode;
        if (frameHook_services.crosshair3D) frameHook_services.crosshair3D();
        currentRendmode = saved;
    } else if (pointerInHybridView()) {
        const int32_t saved = currentRendmode;
        currentRendmode = 0;
        if (frameHook_services.crosshair3D) frameHook_services.crosshair3D();
        currentRendmode = saved;
    }
}
