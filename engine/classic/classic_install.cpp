#include "engine/classic/classic_install.h"

#include "engine/classic/engine.h"
#include "engine/classic/loops.h"
#include "engine/classic/videomode.h"
#include "engine/classic/classic_tiles.h"
#include "engine/classic/classic_view.h"
#include "engine/classic/loops.h"
#include "engine/core/upcalls.h"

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
    // While a mirror pass draws, the frame lock hands out the mirror frame instead of the screen's.
    rendererCalls.mirrorBuffer = [] { return mirrorPass ? mirrorFrame : nullptr; };
}
