/*
 * Finds the sector that holds a point, trying places near a starting sector before scanning the
 * whole map. The two neighbour searches clear the shared visited set, mark the start sector and
 * queue it, and the breadth-first walk through wall links relies on that seeding. The outward
 * scans use neither the queue nor the visited set, stepping through sector numbers instead.
 * updatesector and updatesectorz chain the two kinds of search, and their order keeps the full
 * scan for points the neighbourhood cannot answer.
 */
#include "engine/map/sectorsearch.h"

#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

#include <cstring>

namespace {
// One bit per sector slot, the size rounded up to whole bytes: sector 10 is bit 2 of byte 1.
uint8_t visited[(SECTOR_SLOTS + 7) / 8];
// A sector is marked when it is queued, so it enters at most once per search and the queue cannot
// outgrow the map.
int16_t queue[SECTOR_SLOTS];

void resetVisited() {
    memset(visited, 0, sizeof(visited));
}
bool isVisited(int s) {
    return visited[s >> 3] & (1 << (s & 7));
}
void markVisited(int s) {
    visited[s >> 3] |= static_cast<uint8_t>(1 << (s & 7));
}

int answer(int16_t* sectnum, int found) {
    *sectnum = static_cast<int16_t>(found);
    return found;
}
// Leaves the visited set empty. A successful search leaves its marks behind, so each search must
// clear the set before seeding.
int fail(int16_t* sectnum) {
    resetVisited();
    return answer(sectnum, -1);
}

// Only a result of exactly 1 counts as inside.
bool holds(int32_t x, int32_t y, int s) {
    return sectorContainsPoint(x, y, s) == 1;
}

// Both limits are inclusive, and z grows downward, so the ceiling is the smaller value.
bool passesHeight(int32_t x, int32_t y, int32_t z, int s) {
    int32_t ceilingZ, floorZ;
    sectorGetCeilFlorZ(s, x, y, &ceilingZ, &floorZ);
    return ceilingZ <= z && z <= floorZ;
}

// A point in the middle of a large room can be far from every wall, so a sector that holds it
// counts as distance 0.
int32_t distanceOrZero(int32_t x, int32_t y, int s) {
    return holds(x, y, s) ? 0 : sectorDistanceToPoint(x, y, s);
}

// Breadth-first from the queue's first entry (already marked). An entry is the answer when it holds the
// point and, with a height, passes the height test; neighbours enter by distance alone.
int breadthFirst(int32_t x, int32_t y, const int32_t* z, int32_t neighborBound) {
    int count = 1;
    for (int head = 0; head < count; ++head) {
        const int s = queue[head];
        if (holds(x, y, s) && (!z || passesHeight(x, y, *z, s))) return s;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            const int next = walls[w].nextsector;
            if (!sectorInMap(next) || isVisited(next)) continue;
            // A sector that is too far stays unmarked and is measured again if another wall leads
            // to it, with the same result.
            if (distanceOrZero(x, y, next) > neighborBound) continue;
            markVisited(next);
            queue[count++] = static_cast<int16_t>(next);
        }
    }
    return -1;
}

// With 5 sectors and start 3 the order is 3, 4, 2, 1, 0.
template <typename Test> int outward(int start, Test test) {
    for (int k = 0;; ++k) {
        const int up = start + k, down = start - k;
        // Gives up only when both directions have left the map, so a start number outside it still
        // walks in from one side.
        if (up >= numsectors && down < 0) return -1;
        if (up >= 0 && up < numsectors && test(up)) return up;
        if (k > 0 && down >= 0 && down < numsectors && test(down)) return down;
    }
}
} // namespace

int updatesectorneighbor(int32_t x, int32_t y, int16_t* sectnum, int32_t startBound, int32_t neighborBound) {
    const int start = *sectnum;
    if (!sectorInMap(start)) return fail(sectnum);
    resetVisited();
    markVisited(start);
    queue[0] = static_cast<int16_t>(start);
    if (holds(x, y, start)) return answer(sectnum, start);
    const int32_t d = sectorDistanceToPoint(x, y, start);
    if (d == 0) return answer(sectnum, start);
    if (d > startBound) return fail(sectnum);
    // The null height turns the height test off.
    const int found = breadthFirst(x, y, nullptr, neighborBound);
    return found >= 0 ? answer(sectnum, found) : fail(sectnum);
}

int updatesectorneighborz(int32_t x, int32_t y, int32_t z, int16_t* sectnum, int32_t startBound,
                          int32_t neighborBound) {
    int current = *sectnum;
    bool startMarked = false;
    // A value of MAXSECTORS + 7 becomes sector 7 with its height test waived. The waiver is
    // dropped as soon as the search moves through a bunch.
    if (current >= MAXSECTORS && current - MAXSECTORS < numsectors) {
        current -= MAXSECTORS;
        *sectnum = static_cast<int16_t>(current);
        startMarked = true;
    }
    if (!sectorInMap(current)) return fail(sectnum);

    enum { None, Up, Down } direction = None;
    int32_t ceilingZ, floorZ;
    // Each move crosses a bunch to another sector; a damaged map could join them in a cycle.
    for (int moves = 0;; ++moves) {
        // Seeding again after each move lets the breadth-first search below start from the last
        // sector reached.
        resetVisited();
        markVisited(current);
        queue[0] = static_cast<int16_t>(current);
        if (distanceOrZero(x, y, current) > startBound) return fail(sectnum);
        sectorGetCeilFlorZ(current, x, y, &ceilingZ, &floorZ);
        if (moves > numsectors) break;

        // The first move fixes the direction, so the search cannot bounce between two levels.
        if ((direction == None || direction == Up) && z < ceilingZ) {
            const int above = yaxFindSectorAcross(x, y, current, 0);
            if (above >= 0) {
                answer(sectnum, above);
                // Only the ceiling is compared: z is already above the sector just left, so the
                // new sector's floor is not tested.
                if (z >= getceilzofslope(above, x, y)) return above;
                direction = Up;
                current = above;
                startMarked = false;
                continue;
            }
        }
        if ((direction == None || direction == Down) && z > floorZ) {
            const int below = yaxFindSectorAcross(x, y, current, 1);
            if (below >= 0) {
                answer(sectnum, below);
                if (z <= getflorzofslope(below, x, y)) return below;
                direction = Down;
                current = below;
                startMarked = false;
                continue;
            }
        }
        break;
    }
    if ((startMarked || (ceilingZ <= z && z <= floorZ)) && holds(x, y, current))
        return answer(sectnum, current);
    const int found = breadthFirst(x, y, &z, neighborBound);
    return found >= 0 ? answer(sectnum, found) : fail(sectnum);
}

int sectorFindOutward(int32_t x, int32_t y, int16_t* sectnum) {
    const int start = *sectnum == -1 ? numsectors / 2 : *sectnum;
    return answer(sectnum, outward(start, [&](int s) { return holds(x, y, s); }));
}

int sectorFindOutwardZ(int32_t x, int32_t y, int32_t z, int16_t* sectnum) {
    const int start = *sectnum == -1 ? numsectors / 2 : *sectnum;
    return answer(sectnum, outward(start, [&](int s) { return passesHeight(x, y, z, s) && holds(x, y, s); }));
}

int updatesector(int32_t x, int32_t y, int16_t* sectnum) {
    // A failed neighbour search writes -1. Working on a copy keeps the given number as the scan's
    // starting point instead of the middle of the map.
    int16_t copy = *sectnum;
    if (updatesectorneighbor(x, y, &copy, 256, 1536) >= 0) return answer(sectnum, copy);
    return sectorFindOutward(x, y, sectnum);
}

int updatesectorz(int32_t x, int32_t y, int32_t z, int16_t* sectnum) {
    int16_t copy = *sectnum;
    if (updatesectorneighborz(x, y, z, &copy, 256, 1536) >= 0) return answer(sectnum, copy);
    return sectorFindOutwardZ(x, y, z, sectnum);
}

int sectorFindExcluding(int32_t x, int32_t y, int16_t* sectnum, const uint8_t* excluded) {
    auto isExcluded = [&](int s) { return (excluded[s >> 3] >> (s & 7)) & 1; };
    const int given = *sectnum;
    // The range check comes first because it guards the read of the excluded bitmap.
    if (given >= 0 && given < MAXSECTORS && !isExcluded(given) && holds(x, y, given)) return given;
    if (sectorInMap(given)) {
        const WallRange r = sectorWalls(given);
        for (int w = r.first; w < r.end; ++w) {
            const int next = walls[w].nextsector;
            if (next >= 0 && next < MAXSECTORS && !isExcluded(next) && holds(x, y, next))
                return answer(sectnum, next);
        }
    }
    const bool fromMiddle = given == -1;
    const int start = fromMiddle ? numsectors / 2 : given;
    return answer(sectnum, outward(start, [&](int s) {
                      // The given sector was already refused above. The middle sector used for -1
                      // has not been tested yet, so it is not skipped.
                      if (!fromMiddle && s == start) return false;
                      return !isExcluded(s) && holds(x, y, s);
                  }));
}
