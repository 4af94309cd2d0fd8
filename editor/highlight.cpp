// The highlight bitmaps and lists, and detaching highlighted sectors from their neighbours.
#include "editor/highlight.h"

#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/walllist.h"
#include "engine/map/ror.h"

#include <cstring>

// One bit per wall, sprite and sector records what is highlighted, and the update functions
// rebuild the index lists and counts from those bits, so a changed bit reaches the lists only
// after the matching update. Detaching walks the sector list but tests neighbours against the
// sector bits, so the two must agree when it runs. Re-joining walks the same list, which must
// therefore still name the detached sectors.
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
// Null while no sector is highlighted, else points at detachedNextWallTable.
int16_t* detachedNextWalls;

namespace {
void highlight_reset() {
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
// Runs the reset during static initialization, so the counts start at -1 rather than 0.
const bool startState = (highlight_reset(), true);
} // namespace

// Walls come first, then sprites, each in ascending order: walls 3 and 7 with sprite 5 give 3, 7,
// 0x4005 and a count of 3.
int updatehighlight() {
    int count = 0;
    for (int w = 0; w < numwalls; ++w) {
        if (highlightBit(selWalls, w)) selWallSpriteList[count++] = int16_t(w);
    }
    for (int s = 0; s < MAXSPRITES; ++s) {
        // A sprite slot not in use loses its bit, so a sprite later placed in it does not start
        // out highlighted.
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
        if (sectors[s].floorz < minFloorZ) minFloorZ = sectors[s].floorz;
        wallTotal += sectors[s].wallnum;
    }
    // Without a highlighted sector the minimum would still be INT32_MAX, so 0 is stored.
    selSectorMinFloorZ = count ? minFloorZ : 0;
    selSectorWallTotal = wallTotal;
    selSectorCount = int16_t(count ? count : -1);
}

void editor_clearSectorHighlights() {
    memset(selSectors, 0, sizeof selSectors);
    updatehighlightsector();
}

// Changes only the bits; selSectorList stays as it was until updatehighlightsector. Grayed sectors
// are refused unless forced, but can always be cleared.
void editor_setSectorHighlight(int sectnum, int clear, int force) {
    if (!sectorInMap(sectnum)) return;
    if (!clear) {
        if (force || !highlightBit(yaxGraySectors, sectnum)) highlightSetBit(selSectors, sectnum, true);
        return;
    }
    highlightSetBit(selSectors, sectnum, false);
    const WallRange r = sectorWalls(sectnum);
    for (int w = r.first; w < r.end; ++w) {
        // Both links are read first because the lookups below may rewrite them.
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
            // A wall already cut is skipped and its entry stays -1, so a second detach without
            // relink loses the earlier partners.
            if (next < 0) continue;
            const int nextSector = walls[w].nextsector;
            // Links between two highlighted sectors stay, which keeps the group joined within
            // itself.
            if (sectorInMap(nextSector) && highlightBit(selSectors, nextSector)) continue;
            // Only the highlighted side is recorded: if wall 10 faces wall 42 outside the group,
            // entry 10 becomes 42, entry 42 stays -1, and both walls lose their links.
            detachedNextWallTable[w] = int16_t(next);
            if (wallInMap(next)) {
                wallSet(next, &wall::nextwall, -1);
                wallSet(next, &wall::nextsector, -1);
            }
            wallSet(w, &wall::nextwall, -1);
            wallSet(w, &wall::nextsector, -1);
        }
    }
    detachedNextWalls = selSectorCount > 0 ? detachedNextWallTable : nullptr;
    return detachedNextWalls;
}

// Searches for the neighbours again instead of reading detachedNextWallTable, which keeps its
// entries. A count of -1 does nothing.
void editor_rejoinDetachedSectors() {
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
}

// Leaves selWallSpriteList and its count stale until updatehighlight, unlike
// editor_clearHighlights.
void editor_clearHighlightBitmaps() {
    memset(selWalls, 0, sizeof selWalls);
    memset(selSprites, 0, sizeof selSprites);
}
