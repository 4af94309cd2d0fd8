// The highlight bitmaps and lists, and detaching highlighted sectors from their neighbours.
#include "editor/services/highlight.h"

#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/walllist.h"
#include "engine/map/ror.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

uint8_t selWalls[MAXWALLS / 8];
uint8_t selSprites[MAXSPRITES / 8];
int16_t selWallSpriteList[MAXWALLS + MAXSPRITES];
int16_t selWallSpriteCount;
uint8_t selSectors[MAXSECTORS / 8];
int16_t selSectorList[MAXSECTORS];
int16_t selSectorCount;
int32_t selSectorMinFloorZ;
int32_t selSectorWallTotal;
int16_t detachedNextWallTable[MAXWALLS];
int16_t* detachedNextWalls;

namespace {
// Whether the highlighted sectors are cut off from their neighbours: from a detach until they are
// re-joined or the highlight goes. detachedNextWalls may be null meanwhile.
bool sectorsDetached;
// The partner of every highlighted wall a detach cut, kept in step with moved walls for as long as the
// highlight is cut off. Most commands drop detachedNextWalls when they finish; without these
// a re-join would have to search, and the search passes over sectors the room-over-room display greys
// out.
int16_t cutPartners[MAXWALLS];

void forgetCutPartners() {
    for (int16_t& entry : cutPartners)
        entry = -1;
}

// Moves the entries of a wall-indexed table with walls moved by delta slots from first on (see
// editor_highlightWallsMoved).
void shiftWallTable(int16_t* table, int first, int delta) {
    if (delta < 0) {
        const int gone = -delta;
        for (int i = first; i < MAXWALLS; ++i)
            table[i] = i + gone < MAXWALLS ? table[i + gone] : int16_t(-1);
        for (int i = 0; i < MAXWALLS; ++i) {
            if (table[i] >= first + gone)
                table[i] = int16_t(table[i] - gone);
            else if (table[i] >= first)
                table[i] = -1;
        }
    } else {
        for (int i = MAXWALLS - 1; i >= first; --i)
            table[i] = i - delta >= first ? table[i - delta] : int16_t(-1);
        for (int i = 0; i < MAXWALLS; ++i) {
            if (table[i] < first) continue; // also the new slots, which hold -1
            table[i] = table[i] + delta < MAXWALLS ? int16_t(table[i] + delta) : int16_t(-1);
        }
    }
}

// Whether wall h, both walls free, runs back along wall w.
bool formerPartnerFree(int w, int h) {
    if (!wallInMap(h) || h == w || walls[h].nextwall >= 0) return false;
    const int end = wallPoint2(w), hEnd = wallPoint2(h);
    return end >= 0 && hEnd >= 0 && walls[h].x == walls[end].x && walls[h].y == walls[end].y &&
           walls[hEnd].x == walls[w].x && walls[hEnd].y == walls[w].y;
}

void highlight_reset() {
    sectorsDetached = false;
    forgetCutPartners();
    memset(selWalls, 0, sizeof selWalls);
    memset(selSprites, 0, sizeof selSprites);
    memset(selWallSpriteList, 0, sizeof selWallSpriteList);
    selWallSpriteCount = -1;
    memset(selSectors, 0, sizeof selSectors);
    memset(selSectorList, 0, sizeof selSectorList);
    selSectorCount = -1;
    selSectorMinFloorZ = 0;
    selSectorWallTotal = 0;
    memset(detachedNextWallTable, 0, sizeof detachedNextWallTable);
    detachedNextWalls = nullptr;
}
const TestResetHook resetHook(highlight_reset);
const bool startState = (highlight_reset(), true);
} // namespace

int updatehighlight() {
    int count = 0;
    for (int w = 0; w < numwalls; ++w) {
        if (highlightBit(selWalls, w)) selWallSpriteList[count++] = int16_t(w);
    }
    for (int s = 0; s < MAXSPRITES; ++s) {
        if (sprites[s].statnum >= MAXSTATUS) {
            highlightSetBit(selSprites, s, false);
        } else if (highlightBit(selSprites, s)) {
            selWallSpriteList[count++] = int16_t(s | 0x4000);
        }
    }
    selWallSpriteCount = int16_t(count ? count : -1);
    return selWallSpriteCount;
}

int editor_clearHighlights() {
    memset(selWalls, 0, sizeof selWalls);
    memset(selSprites, 0, sizeof selSprites);
    return updatehighlight();
}

void updatehighlightsector() {
    int32_t minFloorZ = INT32_MAX, wallTotal = 0;
    int count = 0;
    for (int s = 0; s < numsectors; ++s) {
        if (!highlightBit(selSectors, s)) continue;
        selSectorList[count++] = int16_t(s);
        minFloorZ = std::min(minFloorZ, sectors[s].floorz);
        wallTotal += sectors[s].wallnum;
    }
    selSectorMinFloorZ = count ? minFloorZ : 0;
    selSectorWallTotal = wallTotal;
    selSectorCount = int16_t(count ? count : -1);
}

void editor_clearSectorHighlights() {
    // The list may lag behind the bitmap: every sector whose bit is set may have been cut off.
    updatehighlightsector();
    editor_rejoinDetachedSectors();
    memset(selSectors, 0, sizeof selSectors);
    updatehighlightsector();
    detachedNextWalls = nullptr;
    sectorsDetached = false;
    forgetCutPartners();
}

void editor_setSectorHighlight(int sectnum, int clear, int force) {
    if (!sectorInMap(sectnum)) return;
    if (!clear) {
        if (force || !highlightBit(yaxGraySectors, sectnum)) highlightSetBit(selSectors, sectnum, true);
        return;
    }
    highlightSetBit(selSectors, sectnum, false);
    const WallRange r = sectorWalls(sectnum);
    for (int w = r.first; w < r.end; ++w) {
        const int next = walls[w].nextwall, nextSector = walls[w].nextsector;
        if (wallInMap(next) && sectorInMap(nextSector)) wallFindNextWall(next, nextSector);
        wallFindNextWall(w, sectnum);
    }
}

int16_t* editor_detachHighlightedSectors(int relink) {
    if (relink) {
        for (int s = 0; s < numsectors; ++s) {
            const WallRange r = sectorWalls(s);
            for (int w = r.first; w < r.end; ++w)
                wallFindNextWall(w, s);
        }
    }
    for (int16_t& entry : detachedNextWallTable)
        entry = -1;
    for (int k = selSectorCount - 1; k >= 0; --k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s)) continue;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            const int next = walls[w].nextwall;
            if (next < 0) continue;
            const int nextSector = walls[w].nextsector;
            if (sectorInMap(nextSector) && highlightBit(selSectors, nextSector)) continue;
            detachedNextWallTable[w] = int16_t(next);
            cutPartners[w] = int16_t(next);
            if (wallInMap(next)) {
                wallSet(next, &wall::nextwall, -1);
                wallSet(next, &wall::nextsector, -1);
            }
            wallSet(w, &wall::nextwall, -1);
            wallSet(w, &wall::nextsector, -1);
        }
    }
    detachedNextWalls = selSectorCount > 0 ? detachedNextWallTable : nullptr;
    sectorsDetached = selSectorCount > 0;
    return detachedNextWalls;
}

int editor_sectorsDetached() {
    return sectorsDetached && selSectorCount > 0;
}

void editor_rejoinDetachedSectors() {
    // The recorded pairs first, all of them: a wall that searched before them could take the partner
    // another highlighted wall was cut from, where two loops lie on each other. The pairs kept since the
    // detach come before detachedNextWalls, which a later detach refills with the new cuts alone.
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s)) continue;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            const int kept = sectorsDetached ? cutPartners[w] : -1;
            const int recorded = detachedNextWalls ? detachedNextWalls[w] : -1;
            for (const int h : {kept, recorded}) {
                if (walls[w].nextwall >= 0 || !formerPartnerFree(w, h)) continue;
                const int t = sectorofwall(h);
                if (!sectorInMap(t)) continue;
                wallSet(w, &wall::nextwall, h);
                wallSet(w, &wall::nextsector, t);
                wallSet(h, &wall::nextwall, w);
                wallSet(h, &wall::nextsector, s);
            }
        }
    }
    // Then every wall, searching where nothing was recorded.
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s)) continue;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            const int next = walls[w].nextwall, nextSector = walls[w].nextsector;
            if (wallInMap(next) && sectorInMap(nextSector)) wallFindNextWall(next, nextSector);
            wallFindNextWall(w, s);
        }
    }
    sectorsDetached = false;
    forgetCutPartners();
}

int editor_wallCutOff(int w) {
    if (!wallInMap(w) || walls[w].nextwall >= 0 || selSectorCount <= 0) return 0;
    const int end = wallPoint2(w);
    if (end < 0) return 0;
    const int32_t ax = walls[w].x, ay = walls[w].y, bx = walls[end].x, by = walls[end].y;
    const int own = sectorofwall(w);
    const bool ownHighlighted = sectorInMap(own) && highlightBit(selSectors, own);
    for (int j = 0; j < numwalls; ++j) {
        if (j == w || walls[j].nextwall >= 0 || walls[j].x != bx || walls[j].y != by) continue;
        const int jEnd = wallPoint2(j);
        if (jEnd < 0 || walls[jEnd].x != ax || walls[jEnd].y != ay) continue;
        const int t = sectorofwall(j);
        if (ownHighlighted || (sectorInMap(t) && highlightBit(selSectors, t))) return 1;
    }
    return 0;
}

void editor_dropSectorHighlights() {
    memset(selSectors, 0, sizeof selSectors);
    selSectorCount = -1;
    selSectorMinFloorZ = 0;
    selSectorWallTotal = 0;
    detachedNextWalls = nullptr;
    sectorsDetached = false;
    forgetCutPartners();
}

void editor_clearHighlightBitmaps() {
    memset(selWalls, 0, sizeof selWalls);
    memset(selSprites, 0, sizeof selSprites);
    selWallSpriteCount = -1;
    editor_dropSectorHighlights();
}

void editor_highlightSectorDeleted(int s) {
    if (s < 0 || s >= MAXSECTORS) return;
    for (int t = s; t + 1 < MAXSECTORS; ++t)
        highlightSetBit(selSectors, t, highlightBit(selSectors, t + 1));
    highlightSetBit(selSectors, MAXSECTORS - 1, false);
    updatehighlightsector();
}

void editor_highlightWallsMoved(int first, int delta) {
    if (delta == 0 || first < 0 || first >= MAXWALLS) return;
    shiftWallTable(cutPartners, first, delta);
    if (detachedNextWalls) shiftWallTable(detachedNextWallTable, first, delta);
}

void editor_highlightWallCopied(int from, int to) {
    if (from < 0 || from >= MAXWALLS || to < 0 || to >= MAXWALLS) return;
    cutPartners[to] = cutPartners[from];
    if (detachedNextWalls) detachedNextWallTable[to] = detachedNextWallTable[from];
}

const int16_t* editor_wallHintTable() {
    if (detachedNextWalls) return detachedNextWalls;
    return editor_sectorsDetached() ? cutPartners : nullptr;
}
