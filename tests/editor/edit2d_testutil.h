#pragma once
// Shared pieces of the 2D editing tests: highlighting a set of sectors, exact sector areas and loop
// windings computed here from the wall points alone, and sprites placed straight into sector lists.

#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "tests/editor/editops_testutil.h"

#include <initializer_list>
#include <string>
#include <vector>

// Highlights exactly these sectors and rebuilds the list (no detach).
inline void edit2dtest_highlight(std::initializer_list<int> list) {
    memset(selSectors, 0, sizeof selSectors);
    for (int s : list)
        highlightSetBit(selSectors, s, true);
    updatehighlightsector();
}
inline void edit2dtest_highlightAll() {
    memset(selSectors, 0, sizeof selSectors);
    for (int s = 0; s < numsectors; ++s)
        highlightSetBit(selSectors, s, true);
    updatehighlightsector();
}

// The loops of a sector as (first, last) wall pairs, walking point2 within the sector's walls.
inline std::vector<std::pair<int, int>> edit2dtest_loops(int s) {
    std::vector<std::pair<int, int>> loops;
    const int first = sectors[s].wallptr, end = first + sectors[s].wallnum;
    for (int start = first; start < end;) {
        int w = start;
        while (walls[w].point2 != start && w + 1 < end)
            ++w;
        loops.push_back({start, w});
        start = w + 1;
    }
    return loops;
}

// Twice the signed area of one loop (shoelace, 64 bits): positive for a loop running clockwise on screen
// (x right, y down).
inline int64_t edit2dtest_loopArea2(int first, int last) {
    int64_t sum = 0;
    for (int w = first; w <= last; ++w) {
        const wall& a = walls[w];
        const wall& b = walls[w == last ? first : w + 1];
        sum += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
    }
    return sum;
}

// Twice the area of a sector: its outer loop minus its holes.
inline int64_t edit2dtest_sectorArea2(int s) {
    int64_t area = 0;
    for (auto [first, last] : edit2dtest_loops(s))
        area += edit2dtest_loopArea2(first, last);
    return area;
}

// Sectors whose first loop does not run clockwise or another loop not counter-clockwise, as text.
inline std::string edit2dtest_windingFaults() {
    for (int s = 0; s < numsectors; ++s) {
        const auto loops = edit2dtest_loops(s);
        for (size_t k = 0; k < loops.size(); ++k) {
            const int64_t a = edit2dtest_loopArea2(loops[k].first, loops[k].second);
            if ((k == 0) != (a > 0))
                return "sector " + std::to_string(s) + " loop " + std::to_string(k) + " area " +
                       std::to_string(a);
        }
    }
    return "";
}

// Sprites a and b highlighted, then b alone taken out again: the list holds a only, while its next slot
// still names b from the longer list before.
inline void edit2dtest_highlightThenDropSprite(int a, int b) {
    highlightSetBit(selSprites, a, true);
    highlightSetBit(selSprites, b, true);
    updatehighlight();
    highlightSetBit(selSprites, b, false);
    updatehighlight();
}

// A sprite in use in sector s at (x, y, z) with the angle and cstat given.
inline int edit2dtest_sprite(int s, int32_t x, int32_t y, int32_t z = 0, int16_t ang = 0,
                             uint16_t cstat = 0) {
    const int i = insertsprite(s, 0);
    sprites[i] = sprite{};
    sprites[i].x = x;
    sprites[i].y = y;
    sprites[i].z = z;
    sprites[i].ang = ang;
    sprites[i].cstat = cstat;
    sprites[i].sectnum = int16_t(s);
    sprites[i].statnum = 0;
    sprites[i].xrepeat = sprites[i].yrepeat = 64;
    sprites[i].extra = -1;
    return i;
}
