/*
 * Holds the shared sector and line lists of the map queries and the functions that fill them.
 * Entries count only below clipsectnum and clipnum, so whoever starts a new search has to reset
 * the counts, and the sector bits with them.
 */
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
    // Testing the bit before the capacity means that a sector already listed raises no limit flag,
    // even when the list is full.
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
    // Setting the bit makes a later clipAddSector skip this sector, although this function itself
    // can store duplicates.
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
    // The bit is written either way, because the slot may still carry one from an earlier query.
    if (ignore)
        clipBitSet(clipIgnore, clipnum);
    else
        clipBitClear(clipIgnore, clipnum);
    ++clipnum;
    return true;
}

int clipInsideBoxLine(int32_t cx, int32_t cy, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d) {
    // Relative to the box's corner, in 64 bits: a long line far from the box must not wrap.
    const int64_t r = int64_t(d) * 2;
    const int64_t ax = int64_t(x1) + d - cx, bx = int64_t(x2) + d - cx;
    // Both ends beyond the same side rule the line out. Passing these tests is not enough: with d
    // = 10 around the origin, (-20, -5)-(-5, -20) passes them but misses the corner.
    if ((ax < 0 && bx < 0) || (ax >= r && bx >= r)) return 0;
    const int64_t ay = int64_t(y1) + d - cy, by = int64_t(y2) + d - cy;
    if ((ay < 0 && by < 0) || (ay >= r && by >= r)) return 0;
    const int64_t ex = bx - ax, ey = by - ay;
    auto product = [](int64_t a, int64_t b) { return __int128(a) * b; };
    // Finds the centre's side of the line, then tests the corner lying farthest towards the other
    // side; the line cuts the square only if that corner is across it.
    if (product(ex, d - ay) >= product(ey, d - ax))
        return product(ex, ex > 0 ? -ay : r - ay) < product(ey, ey > 0 ? r - ax : -ax);
    return product(ex, ex > 0 ? r - ay : -ay) >= product(ey, ey > 0 ? -ax : r - ax);
}

namespace {
// clipLines and clipObjectValue keep their contents, which clipnum = 0 puts out of use.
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
