// Inserting and deleting wall points, and adding points to the outline being drawn.
#include "editor/mapops/wallpoints.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/wallblocks.h"

#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/walllist.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Splits walls at a new point, and removes walls whose two ends have come to coincide, keeping
// sector ranges, neighbour links and room-over-room links in step. A split opens a slot through
// editor_moveWalls, fills it with a copy of the wall and then shares out the texture repeat. Walls
// linked across rooms are first gathered in wallMarks and counted, so that the whole group is
// split or none of it. Deletion likewise checks every sector and loop before its first edit, then
// clears links, then removes walls. Indices read before a split or removal may be stale after it
// and are read again.
bool marked(int w) {
    return w >= 0 && w < MAXWALLS && highlightBit(wallMarks, w);
}
// Every caller names a wall of the map (or the copy right behind a split wall, still below MAXWALLS).
void mark(int w, bool on) {
    highlightSetBit(wallMarks, w, on);
}

// w is a wall of the map.
bool grayWall(int w) {
    return highlightBit(yaxGrayWalls, w);
}

// The height a wall's texture is measured from (see editor_carryPanning).
int64_t referenceHeight(int v, int s) {
    // A wall without a sector behind it uses its own floor or ceiling, by cstat bit 4. With one
    // behind, bit 4 picks the own ceiling. Otherwise a smaller floorz behind wins over a larger
    // ceilingz behind, and 0 is returned when neither holds.
    const wall& w = walls[v];
    const sector& sec = sectors[s];
    const int behind = w.nextsector;
    if (!sectorInMap(behind)) return (w.cstat & 4) ? sec.floorz : sec.ceilingz;
    if (w.cstat & 4) return sec.ceilingz;
    int64_t ref = 0;
    if (sectors[behind].ceilingz > sec.ceilingz) ref = sectors[behind].ceilingz;
    if (sectors[behind].floorz < sec.floorz) ref = sectors[behind].floorz;
    return ref;
}

// k is the length covered by one repeat, times 4096, and must not be 0. The low 12 bits of the
// product are free, so 2048 adds half a unit of length. A wall of length 1024 and xrepeat 8 has k
// 524288: cut at 256, its parts get 2 and 6, which keeps the texture's scale.
uint8_t fittedRepeat(int wallnum, int64_t k) {
    const uint64_t value = ((uint64_t(editor_wallLength(wallnum)) * 4096) | 2048) / uint64_t(k);
    return uint8_t(std::clamp<uint64_t>(value, 1, 255));
}

// Without an art callback the size is 0, which makes editor_carryPanning leave the panning alone.
int tileWidth(int tile) {
    return artCalls.tileWidth ? artCalls.tileWidth(tile) : 0;
}
int tileHeight(int tile) {
    return artCalls.tileHeight ? artCalls.tileHeight(tile) : 0;
}

// Marks the walls reached from `base` through room-over-room links of side cf, appending them to group.
void followLinks(int base, int cf, std::vector<int>& group) {
    // Stops at a marked wall, which ends circular chains. The base must therefore be marked before
    // the call, or a chain leading back to it would add it to the group again.
    int v = base;
    for (int steps = 0; steps < MAXWALLS; ++steps) {
        const int next = yaxGetNextWall(v, cf);
        if (next < 0 || marked(next)) return;
        mark(next, true);
        group.push_back(next);
        v = next;
    }
}

// True when the wall has no length because its end lies on its own start.
bool isCollapsed(int w) {
    const int end = wallPoint2(w);
    return end >= 0 && walls[end].x == walls[w].x && walls[end].y == walls[w].y;
}

// The lowest wall index of w's loop (the loop's first wall in a sound map), and the loop's length.
int loopFirstWall(int w) {
    // The step limit ends the walk when the chain runs into a cycle that does not contain w.
    int first = w;
    for (int v = wallPoint2(w), steps = 0; v >= 0 && v != w && steps < MAXWALLS; v = wallPoint2(v), ++steps)
        first = std::min(first, v);
    return first;
}
int loopLength(int w) {
    int length = 1;
    for (int v = wallPoint2(w); v >= 0 && v != w && length <= MAXWALLS; v = wallPoint2(v))
        ++length;
    return length;
}

} // namespace

void editor_splitWall(int w, int32_t x, int32_t y, int32_t* index) {
    const int s = sectorofwall(w);
    if (s < 0 || numwalls >= MAXWALLS) return;
    const int64_t length = editor_wallLength(w);
    // Taken from the full length, before the wall is cut. It is 0 only for a wall of no length. An
    // xrepeat of 0 is treated as 1.
    const int64_t k = walls[w].xrepeat ? length * 4096 / walls[w].xrepeat : length * 4096;

    sectorSet(s, &sector::wallnum, sectors[s].wallnum + 1);
    for (int t = s + 1; t < numsectors; ++t)
        sectorSet(t, &sector::wallptr, sectors[t].wallptr + 1);
    if (index && *index > w) ++*index;

    editor_moveWalls(w + 1, 1);
    // Must follow the move: by then w's point2 and links are renumbered, so the copy continues to
    // the right wall.
    wallStore(w + 1, walls[w]);
    // The slot can still carry the mark of the wall that moved out of it. Left set,
    // editor_insertPoint would take the new half for a wall it still has to split.
    mark(w + 1, false);
    wallSet(w, &wall::point2, w + 1);
    wallSet(w + 1, &wall::x, x);
    wallSet(w + 1, &wall::y, y);

    if (k == 0) {
        editor_carryPanning(w);
        return;
    }
    // The repeat of w comes first because editor_carryPanning computes the second half's xpanning
    // from it.
    wallSet(w, &wall::xrepeat, fittedRepeat(w, k));
    editor_carryPanning(w);
    wallSet(w + 1, &wall::xrepeat, fittedRepeat(w + 1, k));
}

// Returns the number of walls split. Sectors and room are checked for both sides up front, so a
// pair is not left with only one side split.
int editor_splitWallPair(int w, int32_t x, int32_t y, int32_t* index) {
    if (sectorofwall(w) < 0) return 0;
    const int behind = walls[w].nextwall;
    const bool pair = wallInMap(behind);
    if (pair && sectorofwall(behind) < 0) return 0;
    if (numwalls + (pair ? 2 : 1) > MAXWALLS) return 0;

    editor_splitWall(w, x, y, index);
    if (!pair) return 1;
    // Read again, since the first split moves the neighbour if it lies behind w. The second split
    // can likewise move w, so m is fetched from n.
    const int n = walls[w].nextwall;
    editor_splitWall(n, x, y, index);
    const int m = walls[n].nextwall;
    // The two sides run in opposite directions, so the halves link crosswise. Splitting 2 and 10
    // gives 2, 3 and 11, 12, with 2 facing 12 and 3 facing 11.
    wallSet(m, &wall::nextwall, n + 1);
    wallSet(m + 1, &wall::nextwall, n);
    wallSet(n, &wall::nextwall, m + 1);
    wallSet(n + 1, &wall::nextwall, m);
    return 2;
}

// Adds to the marks already set instead of clearing them. Links are followed from w and from the
// wall behind it, and then the wall behind each newly marked one is marked too.
void editor_markYaxGroup(int w) {
    std::vector<int> group;
    const int bases[2] = {w, wallInMap(w) ? walls[w].nextwall : -1};
    for (int base : bases) {
        if (!wallInMap(base)) continue;
        if (!marked(base)) {
            mark(base, true);
            group.push_back(base);
        }
        followLinks(base, 0, group);
        followLinks(base, 1, group);
    }
    for (int v : group) {
        const int other = walls[v].nextwall;
        if (wallInMap(other)) mark(other, true);
    }
}

int editor_insertPoint(int w, int32_t x, int32_t y, int16_t hint, int32_t* index) {
    if (!wallInMap(w)) return 0;
    // hint can only raise the count tested against MAXWALLS, never lower it.
    const int limitBase = std::max<int>(hint, numwalls);
    const int behind = walls[w].nextwall;
    const bool linked = (walls[w].cstat & 0xC00) || (wallInMap(behind) && (walls[behind].cstat & 0xC00));
    if (!linked) {
        if ((wallInMap(behind) ? 2 : 1) + limitBase > MAXWALLS) return 0;
        return editor_splitWallPair(w, x, y, index) > 0 ? 1 : 0;
    }

    std::fill(std::begin(wallMarks), std::end(wallMarks), 0);
    editor_markYaxGroup(w);
    // One call does not follow the links of walls it marks only as neighbours, so it is repeated
    // for marked walls to widen the set.
    for (int i = 0; i < numwalls; ++i)
        if (marked(i)) editor_markYaxGroup(i);
    int planned = 0;
    bool sound = true;
    for (int i = 0; i < numwalls; ++i) {
        if (!marked(i)) continue;
        ++planned;
        if (sectorofwall(i) < 0) sound = false;
    }
    // Nothing has been split yet, so refusing here leaves the map as it was.
    if (!sound || planned + limitBase > MAXWALLS) {
        std::fill(std::begin(wallMarks), std::end(wallMarks), 0);
        return 0;
    }

    int split = 0;
    for (int i = 0; i < numwalls; ++i) {
        if (!marked(i)) continue;
        const int other = walls[i].nextwall;
        // A joined pair is split once, from its lower wall. The higher one keeps its mark as it
        // moves and is passed over when the loop reaches it.
        if (!wallInMap(other) || i < other) split += editor_splitWallPair(i, x, y, index);
    }
    for (int i = 0; i < numwalls; ++i) {
        if (!marked(i)) continue;
        mark(i, false);
        for (int cf = 0; cf < 2; ++cf) {
            // The second half copied the first half's links.
            const int next = yaxGetNextWall(i, cf);
            // Linked walls run in the same direction, so second half goes to second half: with 5
            // linked to 40, wall 6 must link to 41 and not to 40. This has to wait until all
            // splits are done and both halves exist.
            if (next >= 0) yaxSetNextWall(i + 1, cf, next + 1);
        }
    }
    // On a mismatch the low 16 bits hold the walls split and the high ones those planned: 3 of 4
    // gives 262147.
    return split == planned ? planned : split | (planned << 16);
}

void editor_carryPanning(int w) {
    const int s = sectorofwall(w); // -1 for a wall not in the map
    const int n = s < 0 ? -1 : wallPoint2(w);
    if (n < 0) return;
    const int tileX = tileWidth(walls[w].picnum), tileY = tileHeight(walls[w].picnum);
    if (tileX <= 0 || tileY <= 0) return;
    // Each repeat advances the texture by 8 pixels. With xpanning 10, xrepeat 8 and a tile 64
    // wide, 74 wraps to 10.
    const int16_t sum = int16_t(walls[w].xpanning + 8 * walls[w].xrepeat);
    wallSet(n, &wall::xpanning, uint8_t(int16_t(sum % tileX)));
    wallSet(n, &wall::yrepeat, walls[w].yrepeat);
    // Makes up for a different reference height on the next wall: a difference of 1024 at yrepeat
    // 8 and tile height 64 adds 8192 / 512 = 16. The sum wraps at 256.
    const int64_t rise = (referenceHeight(n, s) - referenceHeight(w, s)) * walls[w].yrepeat;
    wallSet(n, &wall::ypanning, uint8_t(walls[w].ypanning + rise / (8 * tileY)));
}

void editor_addDrawnPoint(int32_t x, int32_t y) {
    const int at = newnumwalls;
    // Covers both no drawing in progress (-1) and a full array. The last slot stays free because
    // point2 names the slot after the new point.
    if (at < 0 || at >= WALL_SLOTS - 1) return;
    wall fresh{};
    fresh.extra = -1;
    fresh.x = x;
    fresh.y = y;
    fresh.nextwall = -1;
    fresh.nextsector = -1;
    fresh.point2 = int16_t(at + 1);
    wallStore(at, fresh);
    for (int i = 0; i < numwalls; ++i) {
        if (grayWall(i) || walls[i].x != x || walls[i].y != y) continue;
        const int other = walls[i].nextwall;
        if (wallInMap(other) && grayWall(other)) continue;
        // The last matching wall wins. Without a match the earlier template stays.
        drawTemplateWall = int16_t(i);
    }
    newnumwalls = int16_t(at + 1);
}

int editor_deletePoints(int32_t x, int32_t y) {
    const bool drawing = newnumwalls != -1;
    // Handed to editor_backupDrawnWalls at each exit: 1 asks for a restore, and 2, set once a
    // collapsed wall is one the drawing refers to, discards the backup.
    int mode = 1;
    auto hitsDrawing = [&](int w) {
        return drawing && (w == drawTemplateWall || (drawSplitPending && w == drawSplitStartWall));
    };

    // Pass 1: which walls collapse, and whether every sector keeps three walls.
    std::fill(std::begin(wallMarks), std::end(wallMarks), 0);
    // Descending order matters in pass 3: removing a wall shifts only those above it, so the
    // indices still waiting remain valid.
    std::vector<int> collapsed; // descending
    std::vector<int> lost(numsectors, 0);
    for (int i = numwalls - 1; i >= 0; --i) {
        if (!isCollapsed(i)) continue;
        const int s = sectorofwall(i);
        if (s < 0) continue;
        collapsed.push_back(i);
        ++lost[s];
    }
    // Loops lose walls too: a loop left with fewer than three walls would enclose nothing.
    std::map<int, int> loopLost; // first wall of the loop -> collapsed walls in it
    // The sector count alone is not enough: an outer loop of 4 and an inner one of 3 leave 6 walls
    // after one collapse, but only 2 in the inner loop.
    for (int i : collapsed)
        ++loopLost[loopFirstWall(i)];
    for (int i : collapsed) {
        if (hitsDrawing(i)) mode = 2;
        const int owners[2] = {sectorofwall(i), walls[i].nextsector};
        for (int s : owners) {
            if (!sectorInMap(s)) continue;
            const int left = sectors[s].wallnum - lost[s];
            if (left < 3) {
                editor_message("Deleting wall %d would leave sector %d with %d walls.", i, s, left);
                return editor_backupDrawnWalls(mode);
            }
        }
        const int first = loopFirstWall(i);
        const int left = loopLength(first) - loopLost[first];
        if (left < 3) {
            editor_message("Deleting wall %d would leave a loop of sector %d with %d walls.", i, owners[0],
                           left);
            return editor_backupDrawnWalls(mode);
        }
    }

    // Pass 2: unjoin them.
    for (int i : collapsed) {
        const bool setsMode = hitsDrawing(i);
        if (setsMode) mode = 2;
        const int other = walls[i].nextwall;
        if (wallInMap(other)) {
            // The links must go before pass 3, where editor_moveWalls would shift a link to a
            // removed wall onto some other wall.
            wallSet(other, &wall::nextwall, -1);
            wallSet(other, &wall::nextsector, -1);
        }
        wallSet(i, &wall::nextwall, -1);
        wallSet(i, &wall::nextsector, -1);
        if (drawing && !setsMode) {
            // Each collapsed wall below the drawing's wall lowers its index by one: template 9
            // with walls 7 and 4 going ends at 7.
            if (drawTemplateWall > i) --drawTemplateWall;
            if (drawSplitPending && drawSplitStartWall > i) --drawSplitStartWall;
        }
    }

    // Pass 3: remove them.
    int removed = 0;
    for (int d : collapsed) {
        const int s = sectorofwall(d);
        if (s < 0) continue;
        sectorSet(s, &sector::wallnum, sectors[s].wallnum - 1);
        for (int t = s + 1; t < numsectors; ++t)
            sectorSet(t, &sector::wallptr, sectors[t].wallptr - 1);
        const int before = lastwall(d);
        // The previous wall takes over d's end before the slot closes, and editor_moveWalls then
        // renumbers it: for d 5, wall 4 gets point2 6, which becomes 5.
        if (before != d) wallSet(before, &wall::point2, walls[d].point2);
        editor_moveWalls(d, -1);
        ++removed;
    }

    const char* drawn = "";
    if (removed >= 2) {
        if (drawing && mode == 2) drawn = " and cleared drawn walls";
        editor_message("Deleted %d points%s", removed, drawn);
        mapChanged = 1;
    } else if (removed == 1) {
        if (drawing && mode == 2) drawn = ", cleared drawn walls";
        printmessage16("Point deleted%s", drawn);
        mapChanged = 1;
    } else {
        // With nothing to delete, the walls that start or end at (x, y) have their neighbours
        // looked up again, as a point placed there may now match another sector's wall.
        for (int i = 0; i < numwalls; ++i) {
            if (grayWall(i)) continue;
            const int end = wallPoint2(i);
            const bool atStart = walls[i].x == x && walls[i].y == y;
            const bool atEnd = end >= 0 && walls[end].x == x && walls[end].y == y;
            if (!atStart && !atEnd) continue;
            wallFindNextWall(i, sectorofwall(i));
            mapChanged = 1;
        }
    }
    yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    return editor_backupDrawnWalls(mode);
}
