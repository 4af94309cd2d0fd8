/*
 * Decides which sprites enter the frame's tsprite list and empties that list in drawmasked, so
 * sprites must be added before it runs.
 */
#include "engine/classic/classic_tsprite.h"

#include "engine/classic/classic_ror.h"
#include "engine/core/testreset.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

#include <cstring>

tsprite* tspriteDrawOrder[MAXSPRITESONSCREEN];
TspriteScreen tspriteScreen[MAXSPRITESONSCREEN];

namespace {
void tspriteListReset() {
    std::memset(tspriteDrawOrder, 0, sizeof(tspriteDrawOrder));
    std::memset(tspriteScreen, 0, sizeof(tspriteScreen));
}
const TestResetHook resetHook(tspriteListReset);
} // namespace

int addTsprite(int16_t sprite, int sector) {
    (void)sector;
    // Answers 0, not 1, so that gatherSprites does not take a skipped sprite for a full list.
    if (yaxNoDraw) return 0;
    if (yaxBunchCount != 0) return 0;
    if (tspriteCount >= MAXSPRITESONSCREEN) return 1;
    return tspriteAppend(sprite) < 0 ? 1 : 0;
}

void drawmasked() {
    tspriteCount = 0;
}

void drawmaskwall(int16_t index) {
    (void)index;
}

void sortTsprites(int first, int end) {
    (void)first;
    (void)end;
}
