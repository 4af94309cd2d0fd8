// Point, sprite, loop and sector highlighting in 2D, and the outer loop of the placement check.
#include "editor/mapops/select2d.h"

#include "editor/mapops/edit2d_local.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/sectorops.h"
#include "editor/mapops/wallblocks.h"
#include "engine/map/connectivity.h"
#include "engine/map/dragpoint.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/walllist.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Both edges count as inside, and holds() can match only when x1 <= x2 and y1 <= y2, so boxes are
// built through orderedBox.
struct Box {
    int32_t x1, y1, x2, y2;
    bool holds(int32_t x, int32_t y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};
// Takes any two opposite corners: (512, 0) and (0, 256) give the box from (0, 0) to (512, 256).
Box orderedBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// wallMarks is scratch shared with dragpoint and adoptTracedLoop. A bit left over from earlier
// work would be merged into selWalls, so the point selection clears the marks both before and
// after its use.
void clearWallMarks() {
    for (int w = 0; w < numwalls; ++w)
        highlightSetBit(wallMarks, w, false);
}

bool sideView(const SelectView* view) {
    return view && view->project;
}
// Whether a map point at height z lies in the box: in the side view where it is drawn.
bool boxHolds(const Box& box, const SelectView* view, int32_t x, int32_t y, int32_t z) {
    if (!sideView(view)) return box.holds(x, y);
    int32_t sx = 0, sy = 0;
    view->project(x, y, z, &sx, &sy);
    return box.holds(sx, sy);
}
// The height a wall's first point is drawn at in the side view: its sector's floor there.
int32_t wallPointZ(const std::vector<int16_t>& sectorOfWall, int w) {
    // A wall that no sector's range covers has owner -1 and is placed at height 0.
    const int s = sectorOfWall[size_t(w)];
    return s >= 0 ? getflorzofslope(s, walls[w].x, walls[w].y) : 0;
}
// Builds the wall-to-sector table once, so wallPointZ needs no sector search for each wall. In the
// flat view heights play no part and the table stays filled with -1.
std::vector<int16_t> wallSectors(const SelectView* view) {
    std::vector<int16_t> owner(size_t(std::max<int>(numwalls, 0)), -1);
    if (!sideView(view)) return owner;
    for (int s = 0; s < numsectors; ++s) {
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w)
            owner[size_t(w)] = int16_t(s);
    }
    return owner;
}
} // namespace

SelectMode editor_selectMode(int apostrophe, int semicolon) {
    // The apostrophe wins when both keys are held.
    if (apostrophe) return SELECT_ADD;
    return semicolon ? SELECT_REMOVE : SELECT_REPLACE;
}

int editor_selectPointsInBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SelectMode mode, int allSprites,
                             const SelectView* view) {
    const Box box = orderedBox(x1, y1, x2, y2);
    const bool removing = mode == SELECT_REMOVE;
    if (mode == SELECT_REPLACE) {
        memset(selWalls, 0, sizeof selWalls);
        memset(selSprites, 0, sizeof selSprites);
    }
    clearWallMarks();
    // With a level greyed out, or in the side view where the levels lie apart, a point stands for every
    // point joined to it, also on other levels.
    const bool joinPoints = yaxGrayCount > 0 || sideView(view);
    const std::vector<int16_t> sectorOfWall = wallSectors(view);
    bool marked = false;
    for (int w = 0; w < numwalls; ++w) {
        if (highlightBit(yaxGrayWalls, w)) continue;
        const int32_t z = sideView(view) ? wallPointZ(sectorOfWall, w) : 0;
        if (!boxHolds(box, view, walls[w].x, walls[w].y, z)) continue;
        if (removing) {
            highlightSetBit(selWalls, w, false);
        } else if (joinPoints) {
            // The wall's own coordinates are passed, so the point stays where it is and the call
            // serves to mark the walls joined to it. The marks gather in wallMarks and reach
            // selWalls after the loop.
            dragpoint(w, walls[w].x, walls[w].y, DRAGPOINT_MARK);
            highlightSetBit(wallMarks, w, true);
            marked = true;
        } else {
            highlightSetBit(selWalls, w, true);
        }
    }
    if (marked)
        for (int w = 0; w < numwalls; ++w)
            if (highlightBit(wallMarks, w)) highlightSetBit(selWalls, w, true);
    for (int i = 0; i < MAXSPRITES; ++i) {
        if (!edit2d_spriteInUse(i)) continue;
        const int s = sprites[i].sectnum;
        // The range test comes before the grey lookup because the sector number indexes the bit
        // array. A sprite without a valid sector can therefore be removed from the highlight but
        // is not added.
        const bool hasSector = s >= 0 && s < MAXSECTORS;
        if (!allSprites && hasSector && highlightBit(yaxGraySectors, s)) continue;
        if (!boxHolds(box, view, sprites[i].x, sprites[i].y, sprites[i].z)) continue;
        if (removing)
            highlightSetBit(selSprites, i, false);
        else if (hasSector)
            highlightSetBit(selSprites, i, true);
    }
    // The bits are only the source; updatehighlight rebuilds the list from them, so it must run
    // after the last bit change.
    const int count = updatehighlight();
    clearWallMarks();
    return count;
}

int editor_selectLoop(int lineWall, SelectMode mode) {
    if (mode == SELECT_REPLACE) {
        memset(selWalls, 0, sizeof selWalls);
        memset(selSprites, 0, sizeof selSprites);
    }
    const bool on = mode != SELECT_REMOVE;
    if (wallInMap(lineWall)) {
        int w = lineWall;
        // The step limit ends the walk even when a damaged point2 chain never comes back to
        // lineWall. A lineWall not in the map skips the walk, though a replacing call has already
        // emptied the highlight.
        for (int steps = 0; steps < numwalls; ++steps) {
            highlightSetBit(selWalls, w, on);
            // Compares positions instead of following links, so walls that merely touch the loop's
            // points, with no nextwall between them, are taken as well.
            for (int v = 0; v < numwalls; ++v)
                if (walls[v].x == walls[w].x && walls[v].y == walls[w].y) highlightSetBit(selWalls, v, on);
            w = wallPoint2(w);
            if (w < 0 || w == lineWall) break;
        }
    }
    return updatehighlight();
}

int editor_selectSectors(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SelectMode mode, int byPointer,
                         int force, int bunchSide, const SelectView* view) {
    const Box box = orderedBox(x1, y1, x2, y2);
    const bool removing = mode == SELECT_REMOVE;
    // The sectors of the highlight being replaced go back against their neighbours first.
    if (mode == SELECT_REPLACE) editor_clearSectorHighlights();
    bool bunchVisited[MAXYAXBUNCHES] = {};
    for (int s = 0; s < numsectors; ++s) {
        bool taken;
        if (byPointer) {
            taken = sideView(view) ? (view->pointerIn && view->pointerIn(s) == 1)
                                   : sectorContainsPoint(x2, y2, s) == 1;
        } else {
            const WallRange r = sectorWalls(s);
            // Starting from true would accept a sector without walls, since no point could fail
            // the test; the range check rules that out.
            taken = r.end > r.first;
            for (int w = r.first; w < r.end && taken; ++w) {
                const int32_t z = sideView(view) ? getflorzofslope(s, walls[w].x, walls[w].y) : 0;
                taken = boxHolds(box, view, walls[w].x, walls[w].y, z);
            }
        }
        if (!taken) continue;
        // Any bunchSide other than 0 or 1 gives -1, as does a sector with no bunch on that side,
        // and then only the sector itself is highlighted.
        const int bunch = bunchSide == 0 || bunchSide == 1 ? yaxGetBunch(s, bunchSide) : -1;
        if (bunch < 0) {
            editor_setSectorHighlight(s, removing, force);
            continue;
        }
        // The visited flag keeps a bunch from being walked again for its other sectors in the box.
        // When adding, a greyed-out sector cannot start a bunch, but it is still taken as a member
        // below, where force is 1.
        if (bunchVisited[bunch] || (!removing && highlightBit(yaxGraySectors, s))) continue;
        bunchVisited[bunch] = true;
        // Both lists are walked, so the sectors that have the bunch as their ceiling and those
        // that have it as their floor are highlighted together.
        for (int cf = 0; cf < 2; ++cf)
            for (int t = yaxBunchFirstSector[cf][bunch]; t >= 0 && t < numsectors;
                 t = yaxBunchNextSector[cf][t])
                editor_setSectorHighlight(t, removing, 1);
    }
    // Must come before the count is read: selSectorCount and selSectorList follow the bits only
    // after this rebuild, and the detaching works on the highlighted sectors.
    updatehighlightsector();
    if (selSectorCount > 0) editor_detachHighlightedSectors(0);
    // Removed sectors were re-joined and the others cut loose: the links changed.
    computeSectorConnectivity();
    return selSectorCount;
}

namespace {
// Adopts the traced loop (walls numwalls .. newnumwalls-1, closed) into sector s right after its own
// walls.
void adoptTracedLoop(int s) {
    const int count = newnumwalls - numwalls;
    // The loop lies just past numwalls, where opening the gap moves other walls, so it is copied
    // out first. The old numwalls is kept because the copied point2 values still count from it.
    const std::vector<wall> loop(walls + numwalls, walls + newnumwalls);
    const int oldNumwalls = numwalls;
    newnumwalls = -1;
    const int at = sectors[s].wallptr + sectors[s].wallnum;
    editor_moveWalls(at, count);
    for (int i = 0; i < count; ++i) {
        wallStore(at + i, loop[i]);
        // Rebases the loop's links. With numwalls 100, wallptr 20 and wallnum 4, at is 24: point2
        // 101 becomes 25, and the closing 100 becomes 24.
        wallSet(at + i, &wall::point2, int16_t(at + (loop[i].point2 - oldNumwalls)));
        ++wallChangeCount[at + i];
        highlightSetBit(wallMarks, at + i, false);
    }
    sectorSet(s, &sector::wallnum, sectors[s].wallnum + count);
    // Relies on wall ranges lying in sector order: each later sector's walls moved up by count, so
    // its wallptr must follow.
    for (int t = s + 1; t < numsectors; ++t)
        sectorSet(t, &sector::wallptr, sectors[t].wallptr + count);
}

// The room-over-room part of joining the highlighted group to sector s: the group takes s's bunch on
// the one extended side. False when the join must stop.
bool joinGroupToBunch(int s, int cf) {
    const uint16_t stat = cf == 0 ? sectors[s].ceilingstat : sectors[s].floorstat;
    if (stat & 2) return false;
    // Tested before any sector is changed, so a refusal here leaves the heights and bunches of the
    // group as they were.
    if (editor_classifyHighlightedComponents(selSectorCount, 0, 0) != 1) {
        printmessage16("Highlighted sectors must be in one connected component");
        return false;
    }
    const int bunch = yaxGetBunch(s, cf);
    const int32_t z = cf == 0 ? sectors[s].ceilingz : sectors[s].floorz;
    int64_t overlap = 0;
    for (int k = 0; k < selSectorCount; ++k) {
        const int h = selSectorList[k];
        yaxSetBunch(h, cf, bunch);
        if (cf == 0) {
            sectorSet(h, &sector::ceilingz, z);
            sectorSet(h, &sector::ceilingstat, sectors[h].ceilingstat & ~2);
            sectorSet(h, &sector::ceilingheinum, 0);
            // z grows downward, so a positive value means the new ceiling lies below this sector's
            // floor. The largest such overlap in the group is kept, in 64 bits so the difference
            // cannot overflow.
            overlap = std::max<int64_t>(overlap, int64_t(z) - sectors[h].floorz);
        } else {
            sectorSet(h, &sector::floorz, z);
            sectorSet(h, &sector::floorstat, sectors[h].floorstat & ~2);
            sectorSet(h, &sector::floorheinum, 0);
            overlap = std::max<int64_t>(overlap, int64_t(sectors[h].ceilingz) - z);
        }
    }
    if (overlap > 0) {
        // Rounds down to a multiple of 4096 yet leaves more than 4096 of height in the worst
        // sector: an overlap of 1024 gives 9216, rounded to 8192. The whole group shifts by the
        // same amount, which keeps its height differences.
        const int32_t shift = int32_t((overlap + 8192) & ~int64_t(4095));
        for (int k = 0; k < selSectorCount; ++k) {
            const int h = selSectorList[k];
            if (cf == 0)
                sectorSet(h, &sector::floorz, sectors[h].floorz + shift);
            else
                sectorSet(h, &sector::ceilingz, sectors[h].ceilingz - shift);
        }
    }
    return true;
}

// Traces the group's outer boundary and adds it to the sector around it. 1 done, 0 nothing found, -1
// stopped.
int insertOuterLoop() {
    memset(traceWallBits, 0, sizeof traceWallBits);
    // The group's own sectors are skipped, so the search for the containing sector finds the one
    // around the group.
    for (int i = 0; i < MAXSECTORS / 8; ++i)
        traceSkipSectors[i] = uint8_t(yaxGraySectors[i] | selSectors[i]);
    for (int k = 0; k < selSectorCount; ++k) {
        const WallRange r = sectorWalls(selSectorList[k]);
        for (int w = r.first; w < r.end; ++w) {
            int16_t skipped = 0, s = -1;
            const int end = editor_traceOuterLoop(w, &skipped, &s, -1);
            if (end < 0) return -1;
            // Nothing traced (0, below numwalls), an outline that left the sector, or no loop at all. (A
            // traced outline always comes with the sector it lies in.)
            if (skipped || end - numwalls < 3) continue;
            newnumwalls = int16_t(end);
            // The trace gives each copy its index + 1 as point2, so the last one points past the
            // end until it is closed here.
            wallSet(end - 1, &wall::point2, numwalls);

            const int cb = yaxGetBunch(s, 0), fb = yaxGetBunch(s, 1);
            int side = -1;
            // A sector extended on both sides is refused, as the group can take over a bunch on
            // one side only.
            if (cb >= 0 && fb >= 0) return -1;
            if (cb >= 0 || fb >= 0) {
                side = cb >= 0 ? 0 : 1;
                if (!joinGroupToBunch(s, side)) return -1;
            }
            // An inner loop runs counter-clockwise.
            if (editor_loopOrientation(numwalls) == 0) editor_reverseLoopPoints(numwalls, newnumwalls);
            // Read now because adoptTracedLoop resets newnumwalls to -1.
            const int count = newnumwalls - numwalls;
            adoptTracedLoop(s);
            detachedNextWalls = nullptr;
            // wallnum already includes the new loop, so subtracting count finds its first wall: 20
            // + 8 - 4 = 24.
            const int first = sectors[s].wallptr + sectors[s].wallnum - count;
            for (int v = first; v < first + count; ++v) {
                // Finds the group's matching wall for each new one, which turns the pair red. On
                // an extended join the new wall also takes over that wall's attributes.
                wallFindNextWall(v, s);
                if (side >= 0 && wallInMap(walls[v].nextwall))
                    editor_copyWallAttributes(v, walls[v].nextwall, 0);
            }
            editor_message("Attached new inner loop to %s%ssector %d",
                           side < 0 ? "" : (side == 0 ? "ceiling" : "floor"), side < 0 ? "" : "-extended ",
                           s);
            mapChanged = 1;
            if (side >= 0) yaxRecompute(0);
            return 1;
        }
    }
    return 0;
}
} // namespace

int editor_placementCheck(int ctrl, EditorAskYesNo ask) {
    int result = 0;
    bool rejoined = false, extended = false;
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s)) continue;
        extended |= yaxGetBunch(s, 0) >= 0 || yaxGetBunch(s, 1) >= 0;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            if (walls[w].nextwall >= 0) continue;
            wallFindNextWall(w, s);
            rejoined |= walls[w].nextwall >= 0;
        }
    }
    // A rejoined wall means the group already borders other sectors. The newnumwalls test matters
    // because the trace writes its copies from numwalls onward, where a drawn outline would lie.
    bool inside = selSectorCount > 0 && !rejoined && !ctrl && newnumwalls < 0 && !extended;
    if (inside) {
        uint8_t excluded[MAXSECTORS / 8];
        for (int i = 0; i < MAXSECTORS / 8; ++i)
            excluded[i] = uint8_t(yaxGraySectors[i] | selSectors[i]);
        for (int k = 0; k < selSectorCount && inside; ++k) {
            const WallRange r = sectorWalls(selSectorList[k]);
            for (int w = r.first; w < r.end && inside; ++w) {
                int16_t found = -1;
                // Each point needs some sector outside the group, not the same one for all; an
                // outline that leaves its sector is dropped later by insertOuterLoop.
                inside = sectorFindExcluding(walls[w].x, walls[w].y, &found, excluded) >= 0;
            }
        }
    }
    if (inside && ask && ask("Insert outer loop and make red walls? (Y/N)")) result = insertOuterLoop();
    // Drops traced walls left past numwalls by a stopped insertion. The connectivity is recomputed
    // whatever the answer, since the first loop may have joined walls.
    newnumwalls = -1;
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
    return result;
}
