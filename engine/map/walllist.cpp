// Wall-list edits: relinking a wall with its opposite and rotating a sector's loops. They sit above
// the geometry (opening heights, wall owners) and room over room (bunches, their next walls), which
// they both call.
#include "engine/map/walllist.h"

#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"

#include <climits>
#include <vector>

namespace {

bool samePoint(int a, int32_t x, int32_t y) {
    return walls[a].x == x && walls[a].y == y;
}

// Wall j runs from (bx, by) to (ax, ay): it lies opposite a wall from A to B.
bool runsFromTo(int j, int32_t bx, int32_t by, int32_t ax, int32_t ay) {
    const int end = wallPoint2(j);
    return end >= 0 && samePoint(j, bx, by) && samePoint(end, ax, ay);
}

// Each wall gets the other wall's index and the other wall's sector, so the sector arguments cross
// over.
void link(int a, int sectorOfA, int b, int sectorOfB) {
    wallSet(a, &wall::nextwall, b);
    wallSet(a, &wall::nextsector, sectorOfB);
    wallSet(b, &wall::nextwall, a);
    wallSet(b, &wall::nextsector, sectorOfA);
}

// Lower floor edge limit minus ceiling limit: the smaller floor z less the larger ceiling z.
// Floors 0 and -1000 with ceilings -8000 and -4000 give 3000. The result is negative when the
// sectors do not overlap in height, and 64 bits keep the subtraction from overflowing.
int64_t opening(int s, int t, int32_t x, int32_t y) {
    int32_t sc, sf, tc, tf;
    sectorGetCeilFlorZ(s, x, y, &sc, &sf);
    sectorGetCeilFlorZ(t, x, y, &tc, &tf);
    return int64_t(sf < tf ? sf : tf) - int64_t(sc > tc ? sc : tc);
}

int positiveMod(int a, int n) {
    // In C++ the remainder takes the dividend's sign: -1 % 4 is -1, which this turns into 3.
    return ((a % n) + n) % n;
}

} // namespace

int wallFindNextWall(int wallnum, int sectnum) {
    if (!wallInMap(wallnum)) return 0;
    const int end = wallPoint2(wallnum);
    if (end < 0) return 0;
    const bool countOnly = sectnum == -2;
    if (!countOnly && !sectorInMap(sectnum)) return 0;
    const int32_t ax = walls[wallnum].x, ay = walls[wallnum].y, bx = walls[end].x, by = walls[end].y;

    int opposite = walls[wallnum].nextwall;
    if (!wallInMap(opposite)) opposite = -1;
    if (opposite >= 0 && runsFromTo(opposite, bx, by, ax, ay)) return 0;

    int firstSector = 0, endSector = numsectors;
    const int behind = walls[wallnum].nextsector;
    // When the wall still knows the sector behind it but has no partner wall, only that sector is
    // searched.
    if (sectorInMap(behind) && opposite < 0) {
        firstSector = behind;
        endSector = behind + 1;
    }

    if (!countOnly) {
        // The old partner is released first, so it does not go on pointing at a wall that may be
        // linked elsewhere.
        if (opposite >= 0) {
            wallSet(opposite, &wall::nextwall, -1);
            wallSet(opposite, &wall::nextsector, -1);
        }
        wallSet(wallnum, &wall::nextwall, -1);
        wallSet(wallnum, &wall::nextsector, -1);

        const int16_t* hints = editorCalls.wallHintTable ? editorCalls.wallHintTable() : nullptr;
        if (hints) {
            const int h = hints[wallnum];
            // A hint is used only if it names an unlinked wall with the same points reversed;
            // otherwise the full search runs.
            if (wallInMap(h) && !wallInMap(walls[h].nextwall) && runsFromTo(h, bx, by, ax, ay)) {
                const int hintSector = sectorofwall(h);
                if (sectorInMap(hintSector)) {
                    link(wallnum, sectnum, h, hintSector);
                    return 1;
                }
            }
        }
    }

    int count = 0, best = -1, bestSector = -1;
    int64_t bestScore = 0;
    for (int i = firstSector; i < endSector; ++i) {
        // The wall's own sector is no candidate. When only counting, sectnum is -2 and excludes
        // nothing.
        if (i == sectnum || (yaxGraySectors[i >> 3] >> (i & 7)) & 1) continue;
        const WallRange r = sectorWalls(i);
        for (int j = r.first; j < r.end; ++j) {
            if (!runsFromTo(j, bx, by, ax, ay)) continue;
            const int other = walls[j].nextwall;
            // A wall already linked to a third wall is left alone.
            if (wallInMap(other) && other != wallnum) continue;
            ++count;
            if (countOnly) continue;
            int64_t score;
            const int ceilingBunch = yaxGetBunch(sectnum, 0), floorBunch = yaxGetBunch(sectnum, 1);
            if ((ceilingBunch >= 0 && ceilingBunch == yaxGetBunch(i, 0)) ||
                (floorBunch >= 0 && floorBunch == yaxGetBunch(i, 1))) {
                score = INT32_MAX;
            } else {
                const int64_t atA = opening(sectnum, i, ax, ay), atB = opening(sectnum, i, bx, by);
                // Ends of equal sign are added, so 300 and 500 score 800. With mixed signs the
                // larger counts alone, so -200 and 500 score 500 and the closed end does not
                // cancel the open one.
                score = (atA ^ atB) >= 0 ? atA + atB : (atA > atB ? atA : atB);
            }
            // On equal scores the first candidate found stays.
            if (best < 0 || score > bestScore) {
                best = j;
                bestSector = i;
                bestScore = score;
            }
        }
    }
    if (countOnly || best < 0) return count;
    // The count is returned although nothing was linked, so a positive result does not prove that
    // a link was made.
    if ((yaxGetNextWall(wallnum, 0) >= 0 || yaxGetNextWall(wallnum, 1) >= 0) && bestScore <= 0) return count;
    link(wallnum, sectnum, best, bestSector);
    return count;
}

// Works in two rotations: the whole sector is turned until the wall's loop comes first, then that
// loop is turned until the wall leads it. Links from outside are repaired last, once the numbers
// are final.
void setfirstwall(int sectnum, int wallnum) {
    if (!sectorInMap(sectnum)) return;
    const int f = sectors[sectnum].wallptr, n = sectors[sectnum].wallnum;
    const WallRange r = sectorWalls(sectnum);
    if (r.first != f || r.end - r.first != n || wallnum < f || wallnum >= f + n) return;
    // Loops must stay inside the sector's walls for the rotations below to keep them closed.
    for (int w = f; w < f + n; ++w)
        if (walls[w].point2 < f || walls[w].point2 >= f + n) return;

    std::vector<wall> copy(walls + f, walls + f + n);
    int k = wallnum;

    const int loop = wallLoopIndex(sectnum, wallnum);
    if (loop > 0) {
        int loopStart = 0, closed = 0;
        for (int i = 0; i < n; ++i) {
            // A point2 that leads backwards closes a loop. With loops of 4 and 3 walls the first
            // closes at i = 3, so loop 1 starts at 4.
            if (copy[i].point2 < f + i && ++closed == loop) {
                loopStart = i + 1;
                break;
            }
        }
        for (int i = 0; i < n; ++i) {
            wall moved = copy[(loopStart + i) % n];
            // With f = 100, n = 7 and loopStart = 4, wall 104 moves to 100 and its point2 105
            // becomes 101. Wall 100 moves to 103 and its point2 101 becomes 104.
            moved.point2 = static_cast<int16_t>(positiveMod(moved.point2 - f - loopStart, n) + f);
            walls[f + i] = moved;
            // The record is assigned whole, bypassing wallSet, so the change counter is bumped by
            // hand.
            ++wallChangeCount[f + i];
        }
        // The wanted wall has moved with the others, and the second rotation must read the new
        // order.
        k = positiveMod(k - f - loopStart, n) + f;
        copy.assign(walls + f, walls + f + n);
    }

    int loopLength = 1;
    // The bound ends a chain of point2 links that never comes back to k.
    for (int w = walls[k].point2; w != k && loopLength <= n; w = walls[w].point2)
        ++loopLength;
    if (loopLength > n) return;
    for (int i = 0; i < loopLength; ++i) {
        // The loop now starts at f. With f = 100, four walls and k = 102, the order becomes 102,
        // 103, 100, 101, and wall 103's point2 100 becomes 102.
        wall moved = copy[(k - f + i) % loopLength];
        moved.point2 = static_cast<int16_t>(positiveMod(moved.point2 - k, loopLength) + f);
        walls[f + i] = moved;
        ++wallChangeCount[f + i];
    }

    // Each wall carried its nextwall to its new number, so the partner can be found through it and
    // pointed back at j.
    for (int j = f; j < f + n; ++j) {
        const int opposite = walls[j].nextwall;
        if (wallInMap(opposite)) wallSet(opposite, &wall::nextwall, j);
    }
    if (yaxGetBunch(sectnum, 0) >= 0 || yaxGetBunch(sectnum, 1) >= 0) {
        for (int j = f; j < f + n; ++j) {
            // The wall above refers back through its lower side, and the wall below through its
            // upper side.
            const int above = yaxGetNextWall(j, 0);
            if (above >= 0) yaxSetNextWall(above, 1, j);
            const int below = yaxGetNextWall(j, 1);
            if (below >= 0) yaxSetNextWall(below, 0, j);
        }
    }
}
