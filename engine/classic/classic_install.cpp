#include "engine/classic/classic_install.h"

#include "engine/classic/classic_pending.h"
#include "engine/classic/classic_tiles.h"
#include "engine/classic/classic_view.h"
#include "engine/core/upcalls.h"

void classic_install() {
    cacheOwnerCalls.hightileCopy = classicHightileCopy;
    // While a mirror pass draws, the frame lock hands out the mirror frame instead of the screen's.
    rendererCalls.mirrorBuffer = [] { return mirrorPass ? mirrorFrame : nullptr; };
}
