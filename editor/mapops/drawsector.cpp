// Sector drawing: the drawing step, closing an outline, splitting a sector and joining its loops.
#include "editor/mapops/drawsector.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/sectorops.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "editor/services/yaxpartners.h"

#include "engine/draw2d/draw2d.h"
#include "engine/core/testreset.h"
#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"

#include <algorithm>
#include <vector>

// Turns a chain of clicked points into sectors. Drawn points sit in the wall slots from numwalls
// up to newnumwalls, past the walls of the map, and count as map walls only once numwalls is
// raised over them. Each editor_drawStep snaps and checks the pointer position, adds a point where
// needed, then runs closeOutline when the chain is back at its start, or trySplit when detectSplit
// found that the first segment crosses a sector. A newnumwalls below numwalls means that no
// drawing is in progress.
int32_t drawStartX, drawStartY;
int16_t drawSplitSector;
uint8_t drawBackspaceHeld;

namespace {

struct DrawSectorState {
    // What the wall-limit refusal of a split calls the step: "Splitting sector" when the click added a
    // point, "Joining sector loops" when it landed on a drawn point.
    const char* splitSubject = "Splitting sector";
};
DrawSectorState state;

void drawsector_reset() {
    state = {};
    drawStartX = drawStartY = 0;
    drawSplitSector = -1;
    drawBackspaceHeld = 0;
}
const TestResetHook resetHook(drawsector_reset);
// Runs the reset once at program start as well, because drawSplitSector would otherwise begin at
// 0, which is a valid sector number, instead of -1.
const bool startState = (drawsector_reset(), true);

bool grayWall(int w) {
    // The range is tested before the bitmap is read, so -1 or a drawn wall beyond numwalls simply
    // counts as not grayed.
    return w >= 0 && w < numwalls && w < MAXWALLS && highlightBit(yaxGrayWalls, w);
}
bool graySector(int s) {
    return s >= 0 && s < MAXSECTORS && highlightBit(yaxGraySectors, s);
}
bool samePoint(int w, int32_t x, int32_t y) {
    return walls[w].x == x && walls[w].y == y;
}

// The end of every closed outline, split or join.
void finishOutline() {
    mapChanged = 1;
    yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
}

// The first wall of each loop of sector s, in order (the loops lie one after another).
std::vector<int> loopStarts(int s) {
    // A loop ends at the wall whose point2 leads back to its first wall, and the next loop starts
    // right after it. With walls 10..13 as one loop and 14..16 as another, the result is {10, 14}.
    // If no wall closes a loop, v runs to the end and the search stops there.
    std::vector<int> starts;
    const int first = sectors[s].wallptr, end = first + sectors[s].wallnum;
    for (int w = first; w < end;) {
        starts.push_back(w);
        int v = w;
        while (v < end && walls[v].point2 != w)
            ++v;
        w = v + 1;
    }
    return starts;
}
// The loop (an index into starts) that wall w belongs to.
int loopOf(const std::vector<int>& starts, int w) {
    // Picks the last start that is not above w, so starts must be ascending: with {10, 14}, wall
    // 12 gives 0 and wall 15 gives 1.
    int k = 0;
    while (k + 1 < int(starts.size()) && starts[k + 1] <= w)
        ++k;
    return k;
}

// Sector records of a new sector copied from sector t, without what must not carry over.
void copySectorWithoutTags(int to, int t) {
    // The whole record is copied, wallptr and wallnum of t included, so the caller must set the
    // new sector's own wall range afterwards.
    sectorStore(to, sectors[t]);
    sectorSet(to, &sector::extra, -1);
    sectorSet(to, &sector::hitag, 0);
    sectorSet(to, &sector::lotag, 0);
    // Bit 2 is the slope flag that trySplit tests too. It goes together with the heinum values
    // below, so the new sector starts out flat.
    sectorSet(to, &sector::ceilingstat, sectors[to].ceilingstat & ~2);
    sectorSet(to, &sector::floorstat, sectors[to].floorstat & ~2);
    sectorSet(to, &sector::ceilingheinum, 0);
    sectorSet(to, &sector::floorheinum, 0);
    sectorSet(to, &sector::ceilingpal, 0);
    sectorSet(to, &sector::floorpal, 0);
}

bool sectorLimitRefuses(int newSectors) {
    if (numsectors + newSectors <= MAXSECTORS) return false;
    printmessage16("Sector limit reached: the outline can't become a sector.");
    return true;
}

// Makes a sector from an outline that touches no sector and lies in none. With numwalls 100 and
// newnumwalls 104, the new sector gets wallptr 100 and wallnum 4, and numwalls becomes 104. The
// range must be stored before the two counters change.
void closeFreeStanding() {
    if (editor_loopOrientation(numwalls) == 1) editor_reverseLoopPoints(numwalls, newnumwalls);
    const int ns = numsectors;
    sectorStore(ns, sector{});
    sectorSet(ns, &sector::extra, -1);
    sectorSet(ns, &sector::wallptr, numwalls);
    sectorSet(ns, &sector::wallnum, newnumwalls - numwalls);
    sectorSet(ns, &sector::ceilingz, -8192);
    sectorSet(ns, &sector::floorz, 8192);
    for (int w = numwalls; w < newnumwalls; ++w)
        editor_copyWallAttributes(w, -1, 1);
    ++numsectors;
    numwalls = newnumwalls;
    newnumwalls = -1;
    yaxSetBunches(ns, -1, -1);
    printmessage16("Created new sector %d", ns);
}

// Makes a sector from an outline with a template wall, taking wall attributes and sector
// properties from its neighbours and linking each new wall to the wall it meets.
void closeConnected() {
    if (editor_loopOrientation(numwalls) == 1) editor_reverseLoopPoints(numwalls, newnumwalls);
    const int first = numwalls, end = newnumwalls, ns = numsectors;
    // The new sector and its walls join the map before any wall is linked: the link search only looks at
    // walls and sectors of the map. The sector's records are copied from the template's sector now and
    // again below once the last partner (the final template) is known.
    int t = sectorofwall(drawTemplateWall);
    copySectorWithoutTags(ns, t);
    sectorSet(ns, &sector::wallptr, first);
    sectorSet(ns, &sector::wallnum, end - first);
    ++numsectors;
    numwalls = int16_t(end);
    newnumwalls = -1;
    yaxSetBunch(ns, 0, -1);
    yaxSetBunch(ns, 1, -1);
    for (int w = first; w < end; ++w) {
        editor_copyWallAttributes(w, drawTemplateWall, 1);
        wallSet(w, &wall::cstat, walls[w].cstat & ~0x71);
        // A partner found here becomes the template for the walls that follow, so attributes
        // change along the outline with the neighbour last met. The wall just linked keeps what it
        // got from the previous template.
        if (wallFindNextWall(w, ns) > 0 && wallInMap(walls[w].nextwall)) drawTemplateWall = walls[w].nextwall;
    }
    const int finalTemplate = sectorofwall(drawTemplateWall);
    if (finalTemplate != t && finalTemplate >= 0) {
        t = finalTemplate;
        // The second copy overwrites the whole record, so the wall range and the cleared bunches
        // have to be set again.
        copySectorWithoutTags(ns, t);
        sectorSet(ns, &sector::wallptr, first);
        sectorSet(ns, &sector::wallnum, end - first);
        yaxSetBunch(ns, 0, -1);
        yaxSetBunch(ns, 1, -1);
    }
    editor_message("Created new sector %d based on sector %d", ns, t);
}

void closeOutline() {
    // The last point is joined to the first before the orientation is asked for, since
    // editor_loopOrientation gets only the loop's first wall. Each refusal below points it back at
    // newnumwalls, the free end, so drawing can go on.
    wallSet(newnumwalls - 1, &wall::point2, numwalls);
    ++wallChangeCount[newnumwalls - 1];
    // No template sector means that the outline touched no existing wall: it becomes a loop of the
    // first visible sector that holds all its points, or else a sector of its own.
    if (sectorofwall(drawTemplateWall) < 0) {
        for (int s = 0; s < numsectors; ++s) {
            if (graySector(s) || sectorContainsPoint(drawStartX, drawStartY, s) != 1) continue;
            bool inside = true;
            // Starts at the second point because the first one, the drawing's start, was tested
            // just above.
            for (int w = numwalls + 1; w < newnumwalls && inside; ++w)
                inside = sectorContainsPoint(walls[w].x, walls[w].y, s) == 1;
            if (!inside) continue;
            const int result = AddLoopToSector(s, nullptr);
            if (result < 0) {
                // The refusal has been reported; the outline stays open (AddLoopToSector dropped its last
                // point).
                wallSet(newnumwalls - 1, &wall::point2, int16_t(newnumwalls));
                return;
            }
            if (result)
                printmessage16("Added inner loop to sector %d and made new inner sector", s);
            else
                printmessage16("Added inner loop to sector %d", s);
            detachedNextWalls = nullptr;
            finishOutline();
            return;
        }
        // Tested only after the search for a surrounding sector, because an outline added there as
        // a loop does not go through this check.
        if (sectorLimitRefuses(1)) {
            wallSet(newnumwalls - 1, &wall::point2, int16_t(newnumwalls));
            return;
        }
        closeFreeStanding();
    } else {
        if (sectorLimitRefuses(1)) {
            wallSet(newnumwalls - 1, &wall::point2, int16_t(newnumwalls));
            return;
        }
        closeConnected();
    }
    finishOutline();
}

// Also ends a split that ran out of slots: numwalls has not been raised by then, so dropping
// newnumwalls leaves the half-made copies outside the map.
void endSplit() {
    newnumwalls = -1;
    detachedNextWalls = nullptr;
    finishOutline();
}

// Runs after every step while a split is pending, and returns without a message until the last
// drawn point lies on another wall point of the sector. It then rebuilds the sector's walls as
// copies behind numwalls, moves neighbours and sprites over to them, and deletes the old sector.
void trySplit() {
    const int S = drawSplitSector, W0 = drawSplitStartWall;
    if (!sectorInMap(S)) return;
    const int F = sectors[S].wallptr, End = F + sectors[S].wallnum;
    if (W0 < F || W0 >= End || End > numwalls) return;
    // True when the drawing starts at either end of the sector's first wall. The new sectors then
    // get their first walls chosen again at the end.
    const bool firstWallTouched = W0 == F || lastwall(W0) == F;

    const int lastDrawn = newnumwalls - 1;
    int W1 = -1;
    for (int w = F; w < End && W1 < 0; ++w)
        if (samePoint(w, walls[lastDrawn].x, walls[lastDrawn].y)) W1 = w;
    if (W1 < 0 || W1 == W0) return;

    const std::vector<int> starts = loopStarts(S);
    const int loopW0 = loopOf(starts, W0), loopW1 = loopOf(starts, W1);
    // Two points on the same loop cut the sector in two. Points on different loops only connect
    // those loops, leaving one sector.
    const bool split = loopW0 == loopW1;
    // The number of drawn segments, one less than the drawn points. Each segment becomes two
    // walls, one per direction, while the copied walls replace the old ones. With numwalls 100 and
    // three drawn points, m is 2 and 104 walls are expected.
    const int m = newnumwalls - numwalls - 1;
    const int expected = numwalls + 2 * m;
    if (expected > MAXWALLS) {
        printmessage16("%s would exceed wall limit.", state.splitSubject);
        --newnumwalls;
        return;
    }
    const bool ceilingExtended = yaxGetBunch(S, 0) >= 0, floorExtended = yaxGetBunch(S, 1) >= 0;
    if ((ceilingExtended && (sectors[S].ceilingstat & 2)) || (floorExtended && (sectors[S].floorstat & 2))) {
        printmessage16("Sloped extended sectors cannot be split.");
        --newnumwalls;
        return;
    }
    // A split ends with one sector more than before (two new ones, the old one deleted).
    if (split && sectorLimitRefuses(1)) return;

    // The last drawn point is dropped because the copy of W1 goes into its slot and stands at the
    // same position. The last remaining drawn wall already leads to that slot.
    --newnumwalls;
    for (int w = numwalls; w < newnumwalls; ++w) {
        wallSet(w, &wall::point2, int16_t(w + 1));
        editor_copyWallAttributes(w, F, 1);
    }
    int16_t c = newnumwalls;
    int secondStart = -1;
    bool failed = false;

    if (split) {
        // Completes the first part: the drawn walls run from W0 to W1, the copied walls from W1
        // round to W0, and the last one closes on numwalls. This must be finished before the tests
        // against the loop at numwalls below.
        failed = editor_copyLoop(W1, W0, &c, numwalls) != 0;
        for (size_t k = 0; k < starts.size() && !failed; ++k) {
            const int j = starts[k];
            if (int(k) == loopW0 || !editor_pointInsideLoop(walls[j].x, walls[j].y, numwalls)) continue;
            const int16_t loopStart = c;
            failed = editor_copyLoop(j, j, &c, loopStart) != 0;
        }
        secondStart = c;
    } else {
        // Goes all the way round W1's loop. The drawn line is then walked back to W0, and W0's
        // loop closes the chain, so both loops become one.
        failed = editor_copyLoop(W1, W1, &c, -1) != 0;
    }
    // Adds the drawn line in the opposite direction. The first slot read, newnumwalls, now holds
    // the copy of W1, which is why the way back begins at W1's position.
    for (int j = newnumwalls; j > numwalls && !failed; --j) {
        if (c > WALL_SLOTS - 1) {
            failed = true;
            break;
        }
        wallStore(c, walls[j]);
        wallSet(c, &wall::nextwall, -1);
        wallSet(c, &wall::nextsector, -1);
        wallSet(c, &wall::point2, c + 1);
        yaxSetNextWall(c, 0, -1);
        yaxSetNextWall(c, 1, -1);
        ++c;
    }
    if (!failed) {
        if (split)
            failed = editor_copyLoop(W0, W1, &c, int16_t(secondStart)) != 0;
        else
            failed = editor_copyLoop(W0, W0, &c, numwalls) != 0;
    }
    // Copies the loops not handled yet. In a split, those inside the first part were copied before
    // secondStart and are skipped, and the rest belong to the second sector.
    for (size_t k = 0; k < starts.size() && !failed; ++k) {
        const int j = starts[k];
        if (int(k) == loopW0 || int(k) == loopW1) continue;
        if (split && editor_pointInsideLoop(walls[j].x, walls[j].y, numwalls)) continue;
        const int16_t loopStart = c;
        failed = editor_copyLoop(j, j, &c, loopStart) != 0;
    }
    if (failed) {
        editor_message("%s failed: not enough space beyond wall[]",
                       split ? "Splitting sectors" : "Joining loops");
        endSplit();
        return;
    }

    const int ns = numsectors;
    // Neighbours are turned from the old walls to the copies. Copies from secondStart on belong to
    // the second sector, so their neighbours get ns + 1.
    for (int j = numwalls; j < c; ++j) {
        editor_setYaxPartnerLinks(j, j);
        const int n = walls[j].nextwall;
        if (wallInMap(n)) {
            wallSet(n, &wall::nextwall, j);
            wallSet(n, &wall::nextsector, split && j >= secondStart ? ns + 1 : ns);
        }
    }
    sectorStore(ns, sectors[S]);
    sectorSet(ns, &sector::wallptr, numwalls);
    sectorSet(ns, &sector::wallnum, (split ? secondStart : c) - numwalls);
    if (split) {
        for (int i = 0; i < m; ++i) {
            // The second sector runs along the line backwards, so the pairs are mirrored. With
            // numwalls 100, m 2 and secondStart 104, wall 100 pairs with 105 and wall 101 with
            // 104.
            const int drawn = numwalls + i, partner = secondStart + m - 1 - i;
            wallSet(drawn, &wall::nextwall, partner);
            wallSet(drawn, &wall::nextsector, ns + 1);
            wallSet(partner, &wall::nextwall, drawn);
            wallSet(partner, &wall::nextsector, ns);
        }
        sectorStore(ns + 1, sectors[S]);
        sectorSet(ns + 1, &sector::wallptr, secondStart);
        sectorSet(ns + 1, &sector::wallnum, c - secondStart);
    }
    // The sprites are listed first because changespritesect relinks them, which would break a walk
    // along nextspritesect.
    std::vector<int> spritesOfS;
    for (int i = headspritesect[S]; i >= 0 && int(spritesOfS.size()) < MAXSPRITES; i = nextspritesect[i])
        spritesOfS.push_back(i);
    for (int i : spritesOfS) {
        const bool second = split && !editor_pointInsideLoop(sprites[i].x, sprites[i].y, numwalls);
        changespritesect(i, second ? ns + 1 : ns);
    }

    const int oldNumwalls = numwalls;
    numsectors = int16_t(numsectors + (split ? 2 : 1));
    numwalls = c;
    // The old walls lose their links before the deletion, as the neighbours already point at the
    // copies and must not be reached through the old walls any more.
    for (int w = F; w < End; ++w) {
        yaxSetNextWall(w, 0, -1);
        yaxSetNextWall(w, 1, -1);
        wallSet(w, &wall::nextwall, -1);
        wallSet(w, &wall::nextsector, -1);
    }
    editor_deleteSector(S);
    const int newWalls = c - oldNumwalls;
    // Deleting S moves the new walls down, so they are found again as the last newWalls entries.
    // The links are then searched anew from both sides, with the sector taken from the wall's
    // present position.
    for (int w = numwalls - newWalls; w < numwalls; ++w) {
        if (wallInMap(walls[w].nextwall)) wallFindNextWall(walls[w].nextwall, walls[w].nextsector);
        wallFindNextWall(w, sectorofwall(w));
    }

    const char* done = split ? "Sector split." : "Loops joined.";
    if (numwalls == expected) {
        if (split && firstWallTouched && !ceilingExtended && !floorExtended) {
            const int A = numsectors - 2, B = numsectors - 1;
            // The first wall of A is the drawn one at W0. A's first wall moves to the wall before
            // it, and B's to the wall after its partner, so both sectors start with a copied wall
            // next to W0. The partner p is read first, since setfirstwall may renumber A's walls.
            const int a = sectors[A].wallptr, p = walls[a].nextwall;
            setfirstwall(A, lastwall(a));
            if (wallInMap(p)) setfirstwall(B, walls[p].point2);
        }
        editor_message("%s", done);
    } else {
        // A count that differs from the forecast means the copying went wrong somewhere. The edit
        // stays, but the map is flagged as corrupt at level 5.
        editor_message("%s WARNING: CREATED %d MORE WALLS THAN EXPECTED!", done, numwalls - expected);
        if (corruptErrorCount < CORRUPT_MAX_ERRORS) corruptErrors[corruptErrorCount++] = 0;
        corruptLevel = 5;
    }
    endSplit();
}

// A drawn point may not lie on the inside of a wall: the user has to insert it into the wall first, or
// the new outline would cross that wall.
bool insideAWall(int n, int32_t x, int32_t y) {
    for (int i = 0; i < n; ++i) {
        if (grayWall(i)) continue;
        const int j = walls[i].point2;
        if (j < 0 || j >= WALL_SLOTS) continue;
        const int64_t x1 = walls[i].x, y1 = walls[i].y, x2 = walls[j].x, y2 = walls[j].y;
        // Meeting an end point is allowed, since outlines are meant to connect there. This also
        // lets the rubber band's own free end pass, as it sits at the point being tested.
        if ((x == x1 && y == y1) || (x == x2 && y == y2)) continue;
        if (x < std::min(x1, x2) || x > std::max(x1, x2) || y < std::min(y1, y2) || y > std::max(y1, y2))
            continue;
        // 64-bit products: coordinate differences reach 2^21 across the map.
        if ((x - x1) * (y2 - y1) == (y - y1) * (x2 - x1)) return true;
    }
    return false;
}

// The second point of an outline decides whether the drawing splits a sector: the one the first
// segment's midpoint lies in.
void detectSplit(int32_t x, int32_t y) {
    const int32_t x0 = walls[numwalls].x, y0 = walls[numwalls].y;
    // The sum is formed in 64 bits so that two large coordinates can't overflow before they are
    // halved.
    const int32_t mx = int32_t((int64_t(x0) + x) >> 1), my = int32_t((int64_t(y0) + y) >> 1);
    for (int s = 0; s < numsectors; ++s) {
        if (graySector(s) || sectorContainsPoint(mx, my, s) != 1) continue;
        const WallRange r = sectorWalls(s);
        int k = -1;
        for (int w = r.first; w < r.end && k < 0; ++w)
            if (!grayWall(w) && samePoint(w, x0, y0)) k = w;
        if (k < 0) continue;
        const int next = wallPoint2(k), before = lastwall(k);
        // A segment to the next or previous point of the same loop runs along an existing wall and
        // cuts nothing, so it starts no split.
        if ((next >= 0 && samePoint(next, x, y)) || samePoint(before, x, y)) continue;
        drawSplitPending = 1;
        drawSplitSector = int16_t(s);
        drawSplitStartWall = int16_t(k);
        return;
    }
}

// No drawn segment may run along a two-sided wall: the new wall would overlap the portal between two
// sectors.
bool overRedLine(int32_t x, int32_t y) {
    const int last = newnumwalls - 1;
    const int32_t lx = walls[last].x, ly = walls[last].y;
    for (int i = 0; i < numwalls; ++i) {
        if (grayWall(i)) continue;
        const int n = walls[i].nextwall;
        if (!wallInMap(n) || grayWall(n)) continue;
        const int j = wallPoint2(i);
        if (j < 0) continue;
        // Both directions are compared because the segment may be drawn against the wall's own
        // direction. Only a segment with exactly the wall's two end points matches.
        if ((samePoint(i, x, y) && samePoint(j, lx, ly)) || (samePoint(i, lx, ly) && samePoint(j, x, y)))
            return true;
    }
    return false;
}

} // namespace

void editor_resetSectorDrawing() {
    newnumwalls = -1;
    drawTemplateWall = -1;
    drawSplitPending = 0;
    drawSplitStartWall = -1;
    drawSplitSector = -1;
}

int editor_drawStep(const Command2D& command) {
    if (sideView && sideViewElevation != 512) {
        editor_message("Unable to create sectors in angled sideview mode.");
        return 0;
    }
    // While a drawing is in progress n covers the drawn points too, so the inside-a-wall test also
    // sees the outline's own segments.
    const bool drawing = newnumwalls >= numwalls;
    const int n = drawing ? newnumwalls : numwalls;
    int32_t x = command.mapX, y = command.mapY;
    editor_snapPoint(command, n, &x, &y);
    if (drawing && newnumwalls < WALL_SLOTS) {
        // The rubber band's free end sits at the point, as the 2D loop keeps it.
        wallSet(newnumwalls, &wall::x, x);
        wallSet(newnumwalls, &wall::y, y);
    }
    if (insideAWall(n, x, y)) {
        printmessage16("You must insert a point there first.");
        return 1;
    }
    if (!drawing) {
        if (numwalls >= MAXWALLS - 1) {
            printmessage16("Can't start sector drawing: wall limit reached.");
        } else if (numsectors >= MAXSECTORS) {
            printmessage16("Can't start sector drawing: sector limit reached.");
        } else {
            newnumwalls = numwalls;
            drawTemplateWall = -1;
            drawSplitPending = 0;
            editor_addDrawnPoint(x, y);
            printmessage16("Sector drawing started.");
            drawStartX = x;
            drawStartY = y;
        }
        return 1;
    }
    // A click on the start adds no point: the outline closes with the points it already has.
    const bool atStart = x == drawStartX && y == drawStartY;
    if (!atStart) {
        if (newnumwalls >= MAXWALLS) {
            printmessage16("Inserting another point would exceed wall limit.");
            return 1;
        }
        bool onDrawnPoint = false;
        for (int w = numwalls; w < newnumwalls && !onDrawnPoint; ++w)
            onDrawnPoint = samePoint(w, x, y);
        if (onDrawnPoint) {
            state.splitSubject = "Joining sector loops";
        } else {
            // Must come before the point is added, because the count says "only the start exists"
            // just once, and the test needs the start and the new point as the first segment.
            if (newnumwalls == numwalls + 1) detectSplit(x, y);
            if (overRedLine(x, y)) {
                printmessage16("You can't draw new lines over red lines.");
                return 1;
            }
            editor_addDrawnPoint(x, y);
            state.splitSubject = "Splitting sector";
        }
    }
    if (!drawSplitPending) {
        // Three points are the least that enclose an area. With fewer, a click on the start does
        // nothing and the drawing goes on.
        if (atStart && newnumwalls >= numwalls + 3) closeOutline();
    } else {
        trySplit();
    }
    return 1;
}

int editor_drawBackspace(bool leftCtrl) {
    if (newnumwalls < numwalls) return 0;
    --newnumwalls;
    // With numwalls 100, going from 103 to 102 keeps the drawing, while going from 101 to 100
    // leaves no point and ends it.
    if (newnumwalls <= numwalls || leftCtrl) newnumwalls = -1;
    drawBackspaceHeld = 1;
    return 1;
}
