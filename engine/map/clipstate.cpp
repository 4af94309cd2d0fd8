#include "engine/map/clipstate.h"

#include "engine/core/testreset.h"

int16_t clipsectorlist[MAXCLIPSECTORS];
int32_t clipsectnum;
uint8_t clipSectorMap[MAXSECTORS / 8];
clipLine clipLines[MAXCLIPNUM];
int16_t clipnum;
uint16_t clipObjectValue[MAXCLIPNUM];
uint8_t clipIgnore[MAXCLIPNUM / 8];
int32_t clipLimitFlags;
uint8_t clipSpriteSectorMap[MAXSECTORS / 8];

void clipAddSector(int sectnum) {
    if (clipBitTest(clipSectorMap, sectnum)) return;
    if (clipsectnum >= MAXCLIPSECTORS) {
        clipLimitFlags |= 1;
        return;
    }
    clipBitSet(clipSectorMap, sectnum);
    clipsectorlist[clipsectnum++] = static_cast<int16_t>(sectnum);
}

void clipAppendSector(int sectnum) {
    if (clipsectnum >= MAXCLIPSECTORS) {
        clipLimitFlags |= 1;
        return;
    }
    clipBitSet(clipSectorMap, sectnum);
    clipsectorlist[clipsectnum++] = static_cast<int16_t>(sectnum);
}

bool clipAddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t objectValue, bool ignore) {
    if (clipnum >= MAXCLIPNUM) {
        clipLimitFlags |= 2;
        return false;
    }
    clipLines[clipnum] = {x1, y1, x2, y2};
    clipObjectValue[clipnum] = objectValue;
    if (ignore)
        clipBitSet(clipIgnore, clipnum);
    else
        clipBitClear(clipIgnore, clipnum);
    ++clipnum;
    return true;
}

int clipInsideBoxLine(int32_t cx, int32_t cy, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d) {
    const int32_t r = d * 2;
    x1 += d - cx;
    x2 += d - cx;
    if ((x1 < 0 && x2 < 0) || (x1 >= r && x2 >= r)) return 0;
    y1 += d - cy;
    y2 += d - cy;
    if ((y1 < 0 && y2 < 0) || (y1 >= r && y2 >= r)) return 0;
    const int32_t ex = x2 - x1, ey = y2 - y1;
    if (ex * (d - y1) >= ey * (d - x1)) return ex * (ex > 0 ? -y1 : r - y1) < ey * (ey > 0 ? r - x1 : -x1);
    return ex * (ex > 0 ? r - y1 : -y1) >= ey * (ey > 0 ? -x1 : r - x1);
}

namespace {
void clipstate_reset() {
    clipsectnum = 0;
    clipnum = 0;
    clipLimitFlags = 0;
    memset(clipsectorlist, 0, sizeof(clipsectorlist));
    memset(clipSectorMap, 0, sizeof(clipSectorMap));
    memset(clipIgnore, 0, sizeof(clipIgnore));
    memset(clipSpriteSectorMap, 0, sizeof(clipSpriteSectorMap));
}
const TestResetHook resetHook(clipstate_reset);
} // namespace
