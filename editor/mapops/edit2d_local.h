#pragma once
// Small helpers shared by the 2D editing modules (select2d, drag2d, transform2d, clipboard).

#include "editor/services/highlight.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"

#include <vector>

// The sprites on a sector's list, in list order (a damaged list is cut after MAXSPRITES entries).
inline std::vector<int> edit2d_spritesOfSector(int s) {
    std::vector<int> list;
    if (s < 0 || s >= MAXSECTORS) return list;
    for (int i = headspritesect[s]; i >= 0 && i < MAXSPRITES && int(list.size()) < MAXSPRITES;
         i = nextspritesect[i])
        list.push_back(i);
    return list;
}

// 1 when the sector is in the map and highlighted.
inline bool edit2d_sectorHighlighted(int s) {
    return sectorInMap(s) && highlightBit(selSectors, s);
}

// 1 when the sprite slot holds a sprite in use.
inline bool edit2d_spriteInUse(int i) {
    return i >= 0 && i < MAXSPRITES && sprites[i].statnum >= 0 && sprites[i].statnum < MAXSTATUS;
}
