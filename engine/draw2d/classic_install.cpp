#include "engine/draw2d/classic_install.h"

#include "engine/art/palette.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/loops.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/core/upcalls.h"

#include <cstring>

namespace {
void classic_setBlendTable(const uint8_t* table, int reverse) {
    loopBlendTable = table;
    loopBlendReverse = reverse != 0;
}
} // namespace

void classic_install() {
    classicLoopCalls.setPitch = classicSetPitch;
    classicLoopCalls.setBlendTable = classic_setBlendTable;
    cacheOwnerCalls.hightileCopy = classicHightileCopy;
    videoCalls.modeTag = [] { return int(videoModeTag); };
    videoCalls.renderMode = [] { return int(currentRendmode); };
    videoCalls.restart3dMode = videomode_restart3d;
    videoCalls.applyRenderMode = [](int mode) { videoApplyRenderMode(mode); };
    videoCalls.switchTo3dAgain = videomode_switchTo3dAgain;
    platformCalls.switchTo3d = videoSwitchTo3d;
    platformCalls.switchTo2d = videoSwitchTo2d;
    // While a mirror pass draws, the frame lock hands out the mirror frame instead of the screen's.
    rendererCalls.printext256 = [](int x, int y, int colour, int background, const char* text, int fontSize) {
        printext256(x, y, int16_t(colour), int16_t(background), text, uint8_t(fontSize != 0));
    };
    // A new map's sprites may show other tiles: their representative colours are worked out again.
    mapFileCalls.clearSpriteColourCache = [] {
        std::memset(draw2d_tileColorCache, 0, sizeof draw2d_tileColorCache);
    };
    rendererCalls.mirrorBuffer = []() -> uint8_t* { return mirrorPass ? mirrorFrame : nullptr; };
    // New palette tables: the surface palette goes back to 0 and both shade pointers to its table.
    rendererCalls.resetPaletteState = [] {
        drawPal = 0;
        loopSpanShadeBase = palookup[0];
        loopShade = palookup[0];
    };
}
