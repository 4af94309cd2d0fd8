// Sector construction, deletion and connectivity.
#include "editor/mapops/sectorops.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/loopstate.h"
#include "editor/services/messages.h"
#include "editor/mapops/edit2d_local.h"
#include "editor/mapops/wallblocks.h"

#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"

#include <algorithm>
#include <cstring>
#include <vector>

SectorComponent sectorComponents[2];
uint8_t traceWallBits[MAXWALLS / 8];
uint8_t traceSkipSectors[MAXSECTORS / 8];

namespace {
void sectorops_reset() {
    memset(sectorComponents, 0, sizeof sectorComponents);
    memset(traceWallBits, 0, sizeof traceWallBits);
    memset(traceSkipSectors, 0, sizeof traceSkipSectors);
}
const TestResetHook resetHook(sectorops_reset);

// Adds delta to one room-over-room link field of wall w when the link is at or after `first`.
void shiftYaxLink(int w, int cf, int first, int delta) {
    if (!(walls[w].cstat & (0x400 << cf))) return;
    const int next = cf == 0 ? walls[w].lotag : walls[w].extra;
    if (next >= first) yaxSetNextWall(w, cf, next + delta);
}

// The drawn outline is a closed loop of at least three walls inside the wall slots.
bool drawnLoopClosed(int e, int d) {
    if (d - e < 3 || d > WALL_SLOTS) return false;
    for (int i = e; i < d - 1; ++i)
        if (walls[i].point2 != i + 1) return false;
    return walls[d - 1].point2 == e;
}

} // namespace

int AddLoopToSector(int s, int32_t* countOut) {
    const int e = numwalls, d = newnumwalls;
    if (!sectorInMap(s) || !drawnLoopClosed(e, d)) return -2;
    const WallRange range = sectorWalls(s);
    if (range.first != sectors[s].wallptr || range.end - range.first != sectors[s].wallnum) return -2;
    const int cb = yaxGetBunch(s, 0), fb = yaxGetBunch(s, 1);
    const bool extended = cb >= 0 || fb >= 0;
    if (extended) {
        if (((sectors[s].ceilingstat & 2) && cb >= 0) || ((sectors[s].floorstat & 2) && fb >= 0)) {
            printmessage16("Sloped extended sectors cannot be subdivided.");
            --newnumwalls;
            return -1;
        }
        if (2 * d - e > MAXWALLS || numsectors >= MAXSECTORS) {
            editor_message("Automatically adding inner sector to new extended sector would exceed limits!");
            --newnumwalls;
            return -2;
        }
    } else if (d > MAXWALLS) {
        --newnumwalls;
        return -2;
    }

    if (editor_loopOrientation(e) == 0) editor_reverseLoopPoints(e, d);

    const int count = d - e;
    const int w = sectors[s].wallptr;
    // The circle tool's wall moves up with the walls behind the loop; one of s's own walls is renumbered
    // by the first-wall rotation below, so the tool lets go of it.
    if (circleWall >= w) circleWall = circleWall < w + sectors[s].wallnum ? -1 : circleWall + count;
    sectorSet(s, &sector::wallnum, sectors[s].wallnum + count);
    for (int t = s + 1; t < numsectors; ++t)
        sectorSet(t, &sector::wallptr, sectors[t].wallptr + count);
    // Without bunches the cstat bits 10 and 11 are no links: their lotag and extra stay as they are.
    const bool links = yaxMapHasBunches();
    for (int i = 0; i < e; ++i) {
        if (walls[i].nextwall >= w) wallSet(i, &wall::nextwall, walls[i].nextwall + count);
        if (walls[i].point2 >= w) wallSet(i, &wall::point2, walls[i].point2 + count);
        if (links) {
            shiftYaxLink(i, 0, w, count);
            shiftYaxLink(i, 1, w, count);
        }
    }

    // The map's walls from w on move up behind the loop, with their marks; the loop fills the gap.
    const std::vector<wall> loop(walls + e, walls + d);
    memmove(walls + w + count, walls + w, size_t(e - w) * sizeof(wall));
    editor_highlightWallsMoved(w, count);
    // Every index here is below d, which the limits above keep within MAXWALLS.
    for (int i = e - 1; i >= w; --i)
        highlightSetBit(wallMarks, i + count, highlightBit(wallMarks, i));
    for (int i = 0; i < count; ++i) {
        wallStore(w + i, loop[i]);
        wallSet(w + i, &wall::point2, int16_t(loop[i].point2 + w - e));
        highlightSetBit(wallMarks, w + i, false);
    }
    for (int i = w; i < d; ++i)
        ++wallChangeCount[i];
    for (int i = w; i < w + count; ++i) {
        editor_copyWallAttributes(i, w + count, 1);
        wallSet(i, &wall::cstat, walls[i].cstat & ~0x71);
    }
    numwalls = int16_t(d);
    newnumwalls = -1;

    bool madeSector = false;
    if (extended) {
        const int end = editor_newSectorFromLoop(s, w);
        if (end != 2 * d - e) {
            // The hole stays a plain inner loop: the walls built above numwalls are not adopted.
            editor_message("AddLoopToSector: newnumwalls != newnumwalls2!!! WTF?");
        } else {
            const int ns = numsectors;
            for (int i = d; i < end; ++i) {
                const int partner = walls[i].nextwall;
                wallSet(partner, &wall::nextwall, i);
                wallSet(partner, &wall::nextsector, ns);
            }
            numwalls = int16_t(end);
            newnumwalls = -1;
            ++numsectors;
            yaxSetBunch(ns, 0, cb);
            yaxSetBunch(ns, 1, fb);
            for (int i : edit2d_spritesOfSector(s))
                if (sectorContainsPoint(sprites[i].x, sprites[i].y, ns) == 1) changespritesect(i, ns);
            madeSector = true;
        }
    }

    if (countOut)
        *countOut = count;
    else
        setfirstwall(s, w + count);
    mapChanged = 1;
    return madeSector ? 1 : 0;
}

int editor_newSectorFromLoop(int templateSector, int start) {
    if (numsectors >= MAXSECTORS || !sectorInMap(templateSector) || !wallInMap(start)) return 16385;
    const int ns = numsectors;
    sectorStore(ns, sectors[templateSector]);
    sectorSet(ns, &sector::wallptr, numwalls);
    sectorSet(ns, &sector::wallnum, 0);

    int i = numwalls, d = start;
    while (i <= MAXWALLS - 1) {
        int f = lastwall(d);
        if (f == d) return 16385; // not a loop
        if (wallInMap(walls[f].nextwall)) {
            for (int j = 0; j < numwalls; ++j) {
                const int end = wallPoint2(j);
                if (walls[j].nextwall == -1 && end >= 0 && walls[end].x == walls[d].x &&
                    walls[end].y == walls[d].y) {
                    f = j;
                    break;
                }
            }
        }
        wallStore(i, walls[d]);
        wallSet(i, &wall::nextwall, f);
        wallSet(i, &wall::nextsector, sectorofwall(f));
        sectorSet(ns, &sector::wallnum, sectors[ns].wallnum + 1);
        ++i;
        if (f == start) {
            for (int k = numwalls; k < i; ++k)
                wallSet(k, &wall::point2, k + 1 < i ? k + 1 : numwalls);
            return editor_loopOrientation(numwalls) == 0 ? i : -1;
        }
        d = f;
    }
    return 16385;
}

int editor_traceOuterLoop(int ref, int16_t* flag, int16_t* sector, int side) {
    if (!wallInMap(ref) || wallInMap(walls[ref].nextwall) || highlightBit(traceWallBits, ref)) return 0;
    int16_t found = -1;
    if (flag) {
        found = int16_t(sectorofwall(ref));
        sectorFindExcluding(walls[ref].x, walls[ref].y, &found, traceSkipSectors);
        if (found < 0) return -1;
    }
    int i = numwalls, d = ref, budget = 32768;
    bool skipped = false;
    do {
        if (d != ref && highlightBit(traceWallBits, d)) skipped = true;
        highlightSetBit(traceWallBits, d, true);
        if (!skipped) {
            if (flag && sectorContainsPoint(walls[d].x, walls[d].y, found) != 1) {
                skipped = true;
            } else {
                if (i > MAXWALLS - 1) {
                    editor_message("Wall limits exceeded while tracing outer loop.");
                    return -2;
                }
                wallStore(i, walls[d]);
                if (flag) detachedNextWallTable[i] = detachedNextWallTable[d];
                wallSet(i, &wall::point2, i + 1);
                wallSet(i, &wall::extra, -1);
                wallSet(i, &wall::nextwall, -1);
                wallSet(i, &wall::nextsector, -1);
                if (side >= 0) yaxSetNextWall(i, side, d);
                ++i;
            }
        }
        // The next boundary wall: across every red wall that starts at d's end point.
        int n = wallPoint2(d);
        while (n >= 0 && wallInMap(walls[n].nextwall) && budget > 0) {
            n = wallPoint2(walls[n].nextwall);
            --budget;
        }
        if (n < 0) break;
        d = n;
        --budget;
    } while (d != ref && budget > 0);
    if (d != ref) {
        editor_message("internal error while tracing outer loop: didn't reach refwall");
        return -3;
    }
    // Without a flag pointer no sector was looked for: the caller's sector is left alone.
    if (flag) {
        *flag = skipped ? 1 : 0;
        if (sector) *sector = found;
    }
    return i;
}

void editor_deleteSector(int s) {
    if (!sectorInMap(s)) return;
    // The sectors behind s move down one number: a pending join mark would name another sector.
    loop2dCall.joinPendingSector = -1;
    // The sector's walls as far as the map has them (none for a range outside it), and no further than
    // where the next sector's walls begin: a wallnum that runs past the walls must leave the walls of the
    // sectors after it theirs.
    const WallRange range = sectorWalls(s);
    const int first = range.first;
    int end = range.end;
    for (int t = 0; t < numsectors; ++t)
        if (sectors[t].wallptr > first) end = std::min<int>(end, sectors[t].wallptr);
    const int count = end - first;

    for (int i : edit2d_spritesOfSector(s))
        deletesprite(i);
    yaxSetBunch(s, 0, -1);
    yaxSetBunch(s, 1, -1);
    for (int t = s + 1; t < numsectors; ++t) {
        for (int i : edit2d_spritesOfSector(t))
            if (edit2d_spriteInUse(i)) changespritesect(i, t - 1);
        sectorStore(t - 1, sectors[t]);
    }
    --numsectors;

    for (int i = first; i < first + count; ++i) {
        const int other = walls[i].nextwall;
        if (wallInMap(other)) {
            wallSet(other, &wall::nextwall, -1);
            wallSet(other, &wall::nextsector, -1);
        }
    }
    // Walls that named the sector without a wall of it behind them (a damaged range) lose that link too.
    for (int i = 0; i < numwalls; ++i) {
        // (The walls of the block itself go below; their partners were let go above.)
        if (walls[i].nextsector != s) continue;
        const int other = walls[i].nextwall;
        if (wallInMap(other) && walls[other].nextwall == i) {
            wallSet(other, &wall::nextwall, -1);
            wallSet(other, &wall::nextsector, -1);
        }
        wallSet(i, &wall::nextwall, -1);
        wallSet(i, &wall::nextsector, -1);
    }
    // (With no walls to remove both steps leave everything as it is.)
    editor_moveWalls(first, -count);
    for (int t = 0; t < numsectors; ++t)
        if (sectors[t].wallptr >= first + count) sectorSet(t, &sector::wallptr, sectors[t].wallptr - count);
    for (int i = 0; i < numwalls; ++i)
        if (walls[i].nextsector > s) wallSet(i, &wall::nextsector, walls[i].nextsector - 1);
    // The highlight names sectors by number too: it must keep naming the sectors that are cut off.
    editor_highlightSectorDeleted(s);

    if (editorSector >= numsectors) editorSector = -1;
}

int editor_sectorComponent(int16_t* list, uint8_t* bitmap, int16_t* count, int start, int viaBunches,
                           int viaDetached) {
    memset(bitmap, 0, MAXSECTORS / 8);
    *count = 0;
    if (!sectorInMap(start)) return 0;
    int n = 0;
    auto add = [&](int t) {
        if (!sectorInMap(t) || highlightBit(bitmap, t)) return;
        highlightSetBit(bitmap, t, true);
        list[n++] = int16_t(t);
    };
    add(start);
    for (int k = 0; k < n; ++k) {
        const int s = list[k];
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            add(walls[w].nextsector);
            if (viaDetached && !wallInMap(walls[w].nextwall)) {
                const int h = detachedNextWallTable[w];
                if (wallInMap(h)) add(sectorofwall(h));
            }
        }
        if (viaBunches) {
            for (const int cf : {0, 1}) {
                const int bunch = yaxGetBunch(s, cf);
                if (bunch < 0) continue;
                int steps = 0;
                for (int t = yaxBunchFirstSector[1 - cf][bunch];
                     t >= 0 && t < MAXSECTORS && steps < MAXSECTORS;
                     t = yaxBunchNextSector[1 - cf][t], ++steps)
                    add(t);
            }
        }
    }
    *count = int16_t(n);
    return n;
}

int editor_classifyHighlightedComponents(int n, int viaBunches, int viaDetached) {
    if (n <= 0) return 0;
    if (n > MAXSECTORS) n = MAXSECTORS;
    SectorComponent& one = sectorComponents[0];
    SectorComponent& two = sectorComponents[1];
    editor_sectorComponent(one.list, one.bitmap, &one.count, selSectorList[0], viaBunches, viaDetached);
    auto inSet = [](const SectorComponent& c, int s) { return sectorInMap(s) && highlightBit(c.bitmap, s); };
    int outside = -1;
    for (int k = 0; k < n && outside < 0; ++k)
        if (!inSet(one, selSectorList[k])) outside = selSectorList[k];
    if (n == 1 || outside < 0) return 1;
    editor_sectorComponent(two.list, two.bitmap, &two.count, outside, viaBunches, viaDetached);
    for (int k = 0; k < n; ++k) {
        const bool a = inSet(one, selSectorList[k]), b = inSet(two, selSectorList[k]);
        if (!a && !b) return 3;
        if (a && b) return -1;
    }
    return 2;
}
