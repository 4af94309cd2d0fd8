#pragma once
// The working state of the collision and ray queries: one process-wide sector list, its bit set, the
// list of lines to slide against and the limit flags. clipmove rebuilds it on every call; getzrange,
// hitscan, cansee and neartag use its sector list for their own searches. None of these queries is
// re-entrant, and none of them changes the map.
// - the sector list: at most MAXCLIPSECTORS sectors (clipmove and getzrange add each at most once, by
//   its bit in clipSectorMap);
// - the line list: at most MAXCLIPNUM segments to slide against, each with the object value of the
//   wall (32768 + wall) or sprite (49152 + sprite) it stands for. A point is in front of a line when
//   (p.y - y1) * (x2 - x1) > (p.x - x1) * (y2 - y1); only a move from the front to the back is stopped;
// - clipLimitFlags: 0x1 a sector was dropped because the list was full, 0x2 a line was dropped.
// A full list never grows: the item is dropped, the flag set, and the query goes on with what it has.

#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"

#include <cstdint>
#include <cstring>

constexpr int MAXCLIPSECTORS = 512;
constexpr int MAXCLIPNUM = 4096;

// Object values of what clipmove hit.
constexpr uint32_t CLIP_HIT_WALL = 32768;
constexpr uint32_t CLIP_HIT_SPRITE = 49152;

struct clipLine {
    int32_t x1, y1, x2, y2;
};

// (py - y1) * ex - (px - x1) * ey: positive when the point lies in front of the line through (x1, y1)
// with direction (ex, ey), negative behind it. Coordinates reach +-524288 and a damaged map may hold any
// int32, so the products are formed in 128 bits: no map can make the side test wrap.
inline __int128 clipSide(int64_t px, int64_t py, int64_t x1, int64_t y1, int64_t ex, int64_t ey) {
    return __int128(py - y1) * ex - __int128(px - x1) * ey;
}

extern int16_t clipsectorlist[MAXCLIPSECTORS]; // sectors collected, in the order found
extern int32_t clipsectnum;                    // entries used in clipsectorlist
extern uint8_t clipSectorMap[MAXSECTORS / 8];  // bit s set while sector s is in the list
extern clipLine clipLines[MAXCLIPNUM];
extern int16_t clipnum; // entries used in clipLines
extern uint16_t clipObjectValue[MAXCLIPNUM];
extern uint8_t clipIgnore[MAXCLIPNUM / 8]; // lines the push-out step skips (wall-sprite side blockers)
extern int32_t clipLimitFlags;
extern uint8_t clipSpriteSectorMap[MAXSECTORS / 8]; // sectors whose sprites came in through bunches

// Adds a sector to clipsectorlist when its bit is clear (setting the bit); a full list sets flag 0x1
// instead. The sector must be a sector of the map.
void clipAddSector(int sectnum);
// Appends a sector without testing its bit (the bit is set); a full list sets flag 0x1 instead.
void clipAppendSector(int sectnum);
// Appends a line with its object value while the list has room, clearing (ignore false) or setting its
// ignore bit; a full list sets flag 0x2 and drops the line. Returns false when the line was dropped.
bool clipAddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t objectValue, bool ignore = false);

// Whether segment (x1,y1)-(x2,y2) passes through the square of half-size d around (cx, cy).
int clipInsideBoxLine(int32_t cx, int32_t cy, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d);

// Bit sets of one bit per sector or wall (byte i / 8, bit i % 8).
inline bool clipBitTest(const uint8_t* bits, int i) {
    return bits[i >> 3] & (1 << (i & 7));
}
inline void clipBitSet(uint8_t* bits, int i) {
    bits[i >> 3] |= static_cast<uint8_t>(1 << (i & 7));
}
inline void clipBitClear(uint8_t* bits, int i) {
    bits[i >> 3] &= static_cast<uint8_t>(~(1 << (i & 7)));
}
// Clears the bits of sectors 0 .. numsectors-1.
inline void clipClearSectorBits(uint8_t* bits) {
    memset(bits, 0, (numsectors + 7) / 8);
}

// The sprites of a sector's list, walked at most MAXSPRITES steps and only through sprite slots: calls
// visit(spritenum) for each.
template <typename Visit> void clipForEachSectorSprite(int sectnum, Visit visit) {
    int i = headspritesect[sectnum];
    for (int steps = 0; steps < MAXSPRITES && i >= 0 && i < MAXSPRITES; ++steps) {
        visit(i);
        i = nextspritesect[i];
    }
}

// The bunch mask of a cliptype: 0x200 for bit 0x1, plus 0x800 for bit 0x40.
inline uint16_t clipBunchMask(uint32_t cliptype) {
    return static_cast<uint16_t>(((cliptype & 1) ? 0x200 : 0) | ((cliptype & 0x40) ? 0x800 : 0));
}
