#pragma once
// What the collision and ray queries share inside the map layer: the list operations over the working
// state of clip.h and small bit-set helpers.

#include "engine/map/clip.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"

#include <cstdint>
#include <cstring>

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

// Adds a sector to clipsectorlist when its bit is clear (setting the bit); a full list sets flag 0x1
// instead. The sector must be a sector of the map.
void clipAddSector(int sectnum);
// Appends a sector without testing its bit (the bit is set); a full list sets flag 0x1 instead.
void clipAppendSector(int sectnum);
// Appends a line with its object value while the list has room, clearing (ignore false) or setting its
// ignore bit; a full list sets flag 0x2 and drops the line. Returns false when the line was dropped.
bool clipAddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t objectValue, bool ignore = false);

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
