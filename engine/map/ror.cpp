/*
 * Keeps room-over-room links inside the sector and wall records and derives per-bunch sector lists
 * from them. Setters write the records and raise state.recordsHoldBunches, without which the
 * getters answer -1. yaxRecompute rebuilds the lists from the records, so it has to run after
 * bunches change and before yaxFindSectorAcross relies on them. The height queries walk those
 * lists from level to level, while the editor mask needs only the getters and the sector heights.
 */
#include "engine/map/ror.h"

#include "engine/core/testreset.h"
#include "engine/map/geometry.h"

#include <climits>
#include <cstring>

int16_t yaxBunchFirstSector[2][MAXYAXBUNCHES];
int16_t yaxBunchNextSector[2][MAXSECTORS];
int32_t yaxBunchCount;
// One bit per sector, and below one per wall, in the layout of setBit and testBit.
uint8_t yaxGraySectors[MAXSECTORS / 8];
uint8_t yaxGrayWalls[MAXWALLS / 8];
int32_t yaxGrayCount;
int32_t autogray;

namespace {
// The module's own state: whether the map's records give the bunch bits a meaning.
struct RorState {
    bool recordsHoldBunches = false;
};
RorState state;

constexpr uint16_t kExtended = 0x400;

uint16_t sideStat(int sectnum, int cf) {
    return cf == 0 ? sectors[sectnum].ceilingstat : sectors[sectnum].floorstat;
}

// The bunch as the record holds it, whether or not the map gives the bits a meaning.
int rawBunch(int sectnum, int cf) {
    // Ignores recordsHoldBunches on purpose: yaxRecompute reads the records through here while
    // that flag is still false.
    if (!(sideStat(sectnum, cf) & kExtended)) return -1;
    return cf == 0 ? sectors[sectnum].ceilingxpanning : sectors[sectnum].floorxpanning;
}

// Clears the link bit and the stored index together, so that the field returns to its ordinary
// unlinked value.
void unlinkWallSide(int wallnum, int cf) {
    if (cf == 0) {
        wallSet(wallnum, &wall::cstat, walls[wallnum].cstat & ~0x400);
        wallSet(wallnum, &wall::lotag, 0);
    } else {
        wallSet(wallnum, &wall::cstat, walls[wallnum].cstat & ~0x800);
        wallSet(wallnum, &wall::extra, -1);
    }
}

// The old bunch number stays in the xpanning field; without the bit rawBunch no longer reads it.
void clearSideStat(int sectnum, int cf) {
    if (cf == 0)
        sectorSet(sectnum, &sector::ceilingstat, sectors[sectnum].ceilingstat & ~kExtended);
    else
        sectorSet(sectnum, &sector::floorstat, sectors[sectnum].floorstat & ~kExtended);
}

// Bit i sits in byte i / 8 at position i % 8: sector 13 is bit 5 of byte 1.
void setBit(uint8_t* bits, int i) {
    bits[i >> 3] |= static_cast<uint8_t>(1 << (i & 7));
}
bool testBit(const uint8_t* bits, int i) {
    return bits[i >> 3] & (1 << (i & 7));
}

// Height of one side of a sector at (x, y), or at the nearest point of its walls when (x, y) is outside.
int32_t sideHeightNear(int sectnum, int cf, int32_t x, int32_t y) {
    // Any answer but 1 counts as outside. The loop then keeps the closest wall point, the first
    // one on a tie, because a slope's height depends on where it is measured.
    if (sectorContainsPoint(x, y, sectnum) != 1) {
        const WallRange r = sectorWalls(sectnum);
        int32_t best = INT32_MAX;
        int32_t nearX = x, nearY = y;
        for (int w = r.first; w < r.end; ++w) {
            int32_t nx, ny;
            const int32_t d = wallDistanceToPoint(x, y, w, &nx, &ny);
            if (d < best) {
                best = d;
                nearX = nx;
                nearY = ny;
            }
        }
        x = nearX;
        y = nearY;
    }
    return cf == 0 ? getceilzofslope(sectnum, x, y) : getflorzofslope(sectnum, x, y);
}

// Follows the bunches of side cf from the sector for as long as a sector across holds the point. A
// damaged map could join bunches in a cycle, so the walk stops after numsectors steps.
int lastSectorAcross(int sectnum, int cf, int32_t x, int32_t y) {
    for (int steps = 0; steps < numsectors; ++steps) {
        const int next = yaxFindSectorAcross(x, y, sectnum, cf);
        if (next < 0) break;
        sectnum = next;
    }
    return sectnum;
}
} // namespace

int yaxMapHasBunches() {
    return state.recordsHoldBunches ? 1 : 0;
}

int yaxGetBunch(int sectnum, int cf) {
    if (!state.recordsHoldBunches || !sectorInMap(sectnum)) return -1;
    return rawBunch(sectnum, cf);
}

// Only the records change here, not the lists per bunch. The wall links are read through
// yaxGetNextWall, so unlinking reaches them only while the map holds bunches.
void yaxSetBunch(int sectnum, int cf, int bunch) {
    if (!sectorInMap(sectnum)) return;
    if (bunch >= 0) {
        if (cf == 0) {
            sectorSet(sectnum, &sector::ceilingstat, sectors[sectnum].ceilingstat | kExtended);
            // The field keeps the low byte only: bunch 300 would be stored as 44.
            sectorSet(sectnum, &sector::ceilingxpanning, bunch & 0xFF);
        } else {
            sectorSet(sectnum, &sector::floorstat, sectors[sectnum].floorstat | kExtended);
            sectorSet(sectnum, &sector::floorxpanning, bunch & 0xFF);
        }
        state.recordsHoldBunches = true;
        return;
    }
    if (bunch == -1 || bunch == -2) {
        const WallRange r = sectorWalls(sectnum);
        for (int w = r.first; w < r.end; ++w) {
            // The partner has to be read before w is unlinked, since unlinking erases the index
            // that leads to it.
            const int next = yaxGetNextWall(w, cf);
            if (next < 0) continue;
            // A link through a ceiling is answered by a floor link on the wall above, hence the
            // opposite side.
            if (bunch == -1) unlinkWallSide(next, 1 - cf);
            unlinkWallSide(w, cf);
        }
    }
    clearSideStat(sectnum, cf);
}

void yaxSetBunches(int sectnum, int ceilingBunch, int floorBunch) {
    yaxSetBunch(sectnum, 0, ceilingBunch);
    yaxSetBunch(sectnum, 1, floorBunch);
}

int yaxGetNextWall(int wallnum, int cf) {
    if (!state.recordsHoldBunches || !wallInMap(wallnum)) return -1;
    const wall& w = walls[wallnum];
    // Gives 0x400 for the ceiling and 0x800 for the floor.
    if (!(w.cstat & (1 << (10 + cf)))) return -1;
    const int next = cf == 0 ? w.lotag : w.extra;
    return wallInMap(next) ? next : -1;
}

void yaxSetNextWall(int wallnum, int cf, int next) {
    // The bound is the wall slots, while yaxGetNextWall asks wallInMap, so storing a link does not
    // by itself make it readable.
    if (wallnum < 0 || wallnum >= WALL_SLOTS) return;
    if (next < 0) {
        unlinkWallSide(wallnum, cf);
        return;
    }
    wallSet(wallnum, &wall::cstat, walls[wallnum].cstat | (1 << (10 + cf)));
    if (cf == 0)
        wallSet(wallnum, &wall::lotag, next);
    else
        wallSet(wallnum, &wall::extra, next);
    state.recordsHoldBunches = true;
}

int yaxGetNextSector(int wallnum, int cf) {
    const int next = yaxGetNextWall(wallnum, cf);
    if (next < 0) return -1;
    const int sect = walls[next].nextsector;
    return sectorInMap(sect) ? sect : -1;
}

void yaxRecompute(int mode) {
    yaxBunchCount = 0;
    // Filling with 0xFF bytes makes each int16_t entry -1, the mark for an empty list or its end.
    memset(yaxBunchFirstSector, 0xFF, sizeof(yaxBunchFirstSector));
    memset(yaxBunchNextSector, 0xFF, sizeof(yaxBunchNextSector));
    state.recordsHoldBunches = false;
    if (mode == 1) return;

    bool used[MAXYAXBUNCHES] = {};
    bool anyExtended = false;
    for (int s = 0; s < numsectors; ++s) {
        for (int cf = 0; cf < 2; ++cf) {
            const int b = rawBunch(s, cf);
            if (b >= 0) {
                used[b] = true;
                anyExtended = true;
            }
        }
    }
    if (!anyExtended) return;

    // Closes the gaps by subtracting the number of unused bunches below each used one. With 2, 5
    // and 7 in use, those counts are 2, 4 and 5, so the new numbers are 0, 1 and 2. The 255 of an
    // unused bunch is never looked up.
    int renumbered[MAXYAXBUNCHES];
    int unusedBelow = 0;
    for (int b = 0; b < MAXYAXBUNCHES; ++b) {
        renumbered[b] = used[b] ? b - unusedBelow : 255;
        if (!used[b]) ++unusedBelow;
    }
    // Each side is read and rewritten once, so a new number is not taken for an old one and
    // renumbered again.
    for (int s = 0; s < numsectors; ++s) {
        for (int cf = 0; cf < 2; ++cf) {
            const int b = rawBunch(s, cf);
            if (b >= 0) yaxSetBunch(s, cf, renumbered[b]);
        }
    }

    // Sectors are put at the head of their list, so going backwards leaves the lists ascending. If
    // 3 and 8 share a bunch, 8 goes in first, then 3 in front of it.
    for (int s = numsectors - 1; s >= 0; --s) {
        const int ceilingBunch = rawBunch(s, 0);
        if (ceilingBunch >= 0) {
            // An empty ceiling list means this is the bunch's first ceiling, so each bunch is
            // counted once.
            if (yaxBunchFirstSector[0][ceilingBunch] < 0) ++yaxBunchCount;
            yaxBunchNextSector[0][s] = yaxBunchFirstSector[0][ceilingBunch];
            yaxBunchFirstSector[0][ceilingBunch] = static_cast<int16_t>(s);
        }
        const int floorBunch = rawBunch(s, 1);
        if (floorBunch >= 0) {
            yaxBunchNextSector[1][s] = yaxBunchFirstSector[1][floorBunch];
            yaxBunchFirstSector[1][floorBunch] = static_cast<int16_t>(s);
        }
    }
    state.recordsHoldBunches = true;
}

int yaxFindSectorAcross(int32_t x, int32_t y, int sectnum, int cf) {
    const int bunch = yaxGetBunch(sectnum, cf);
    if (bunch < 0) return -1;
    // A ceiling bunch leads to the sectors whose floors are in it, and the other way round, so the
    // list of the opposite side is searched.
    const int other = 1 - cf;
    int steps = 0;
    // The step limit ends the walk even if the list loops back on itself.
    for (int s = yaxBunchFirstSector[other][bunch]; s >= 0 && s < MAXSECTORS && steps < MAXSECTORS;
         s = yaxBunchNextSector[other][s], ++steps) {
        if (sectorContainsPoint(x, y, s) == 1) return s;
    }
    return -1;
}

void yaxGetCeilFlorZ(int sectnum, int32_t x, int32_t y, int32_t* ceilingZ, int32_t* floorZ) {
    if (!sectorInMap(sectnum)) {
        if (ceilingZ) *ceilingZ = 0;
        if (floorZ) *floorZ = 0;
        return;
    }
    int top = sectnum, bottom = sectnum;
    // The 0x200 bit is tested on the starting sector only; sectors passed on the way do not stop
    // the walk.
    if (!(sectors[sectnum].ceilingstat & 0x200)) top = lastSectorAcross(sectnum, 0, x, y);
    if (!(sectors[sectnum].floorstat & 0x200)) bottom = lastSectorAcross(sectnum, 1, x, y);
    // Either output may be null when only one height is wanted.
    if (ceilingZ) *ceilingZ = sideHeightNear(top, 0, x, y);
    if (floorZ) *floorZ = sideHeightNear(bottom, 1, x, y);
}

void yaxUpdateEditorMask(int32_t z) {
    memset(yaxGraySectors, 0, sizeof(yaxGraySectors));
    memset(yaxGrayWalls, 0, sizeof(yaxGrayWalls));

    bool noted = false;
    int32_t lowestCeiling = INT32_MAX, highestFloor = INT32_MIN;
    for (int s = 0; s < numsectors; ++s) {
        const sector& sec = sectors[s];
        const bool ceilingExtended = yaxGetBunch(s, 0) >= 0, floorExtended = yaxGetBunch(s, 1) >= 0;
        // Heights grow downwards, so the first test finds sectors below the level and the second
        // those above it. Where a lower ceiling and an upper floor meet exactly at z, the lower
        // sector is grayed and the upper one stays.
        if ((ceilingExtended && sec.ceilingz >= z) || (floorExtended && z > sec.floorz))
            setBit(yaxGraySectors, s);
        // Collects the height range of the extended sectors that span z. As smaller z is higher
        // up, lowestCeiling ends as the topmost ceiling: ceilings at -4096 and 0 give -4096.
        if (autogray && (ceilingExtended || floorExtended) && sec.ceilingz <= z && z <= sec.floorz) {
            noted = true;
            if (sec.ceilingz < lowestCeiling) lowestCeiling = sec.ceilingz;
            if (sec.floorz > highestFloor) highestFloor = sec.floorz;
        }
    }
    // Without a noted sector the range still holds its starting extremes, and practically every
    // sector would be grayed.
    if (autogray && noted) {
        for (int s = 0; s < numsectors; ++s)
            if (sectors[s].ceilingz < lowestCeiling || sectors[s].floorz > highestFloor)
                setBit(yaxGraySectors, s);
    }

    // Counting waits until both passes are done, so a sector marked by both counts once.
    yaxGrayCount = 0;
    for (int s = 0; s < numsectors; ++s) {
        if (!testBit(yaxGraySectors, s)) continue;
        ++yaxGrayCount;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w)
            setBit(yaxGrayWalls, w);
    }
}

namespace {
// Returns the lists, the mask and the flag to the state of a map without bunches; it also runs
// once at startup.
void ror_reset() {
    yaxBunchCount = 0;
    memset(yaxBunchFirstSector, 0xFF, sizeof(yaxBunchFirstSector));
    memset(yaxBunchNextSector, 0xFF, sizeof(yaxBunchNextSector));
    memset(yaxGraySectors, 0, sizeof(yaxGraySectors));
    memset(yaxGrayWalls, 0, sizeof(yaxGrayWalls));
    yaxGrayCount = 0;
    autogray = 0;
    state = {};
}
const TestResetHook resetHook(ror_reset);
// The lists must read as empty from the start, before any recompute.
const bool startState = (ror_reset(), true);
} // namespace
