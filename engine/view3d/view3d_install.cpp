#include "engine/view3d/view3d_install.h"

#include "engine/art/palette.h"
#include "engine/core/upcalls.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/loops.h"

namespace {
void view3d_setBlendTable(const uint8_t* table, int reverse) {
    loopBlendTable = table;
    loopBlendReverse = reverse != 0;
}
} // namespace

void view3d_install() {
    classicLoopCalls.setPitch = classicSetPitch;
    classicLoopCalls.setBlendTable = view3d_setBlendTable;
    cacheOwnerCalls.hightileCopy = classicHightileCopy;
    // New palette tables: the surface palette goes back to 0 and both shade pointers to its table.
    rendererCalls.resetPaletteState = [] {
        drawPal = 0;
        loopSpanShadeBase = palookup[0];
        loopShade = palookup[0];
    };
}
