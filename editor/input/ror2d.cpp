// Room over room in 2D: extending and sandwiching.
#include "editor/input/ror2d.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/loopstate.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/mapops/sectorops.h"
#include "editor/mapops/transform2d.h"
#include "editor/views/view2d.h"
#include "editor/mapops/wallblocks.h"

#include "engine/art/palette.h"
#include "engine/core/log.h"
#include "engine/draw2d/text.h"
#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/intersect.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"
#include "engine/video/videomode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Builds room over room links by three commands: extending highlighted sectors with a new level,
// punching a loop through to the next level, and joining two highlighted groups. Each one checks
// the selection, links walls across the levels, gives a new bunch number to the ceilings and
// floors that meet, then rebuilds the bunch data, the editor mask and the connectivity. They
// return 1 when done and 0 when refused. A side is 0 for ceiling and 1 for floor, so 1 - c is the
// side facing side c on the other level. The highlight lists, sectorComponents and the wall counts
// are shared with the rest of the editor.
constexpr const char* kSideName[2] = {"ceiling", "floor"};
constexpr uint16_t STAT_PARALLAX = 0x1, STAT_SLOPED = 0x2;

uint16_t& sideStat(sector& s, int cf) {
    return cf == 0 ? s.ceilingstat : s.floorstat;
}
int32_t sideZ(const sector& s, int cf) {
    return cf == 0 ? s.ceilingz : s.floorz;
}

// The sectors of a bunch's ceiling (cf 0) or floor (cf 1) list.
std::vector<int> bunchList(int bunch, int cf) {
    // The result is a copy, so a caller can change bunch numbers while going through it, as the
    // sandwich does with the lower level.
    std::vector<int> list;
    for (int s = yaxBunchFirstSector[cf][bunch]; s >= 0; s = yaxBunchNextSector[cf][s])
        list.push_back(s);
    return list;
}

// Stores a slope on a record that is not in the map yet (sectorSetSlope ignores such sectors).
void setRecordSlope(sector& s, int cf, int16_t slope) {
    uint16_t& stat = sideStat(s, cf);
    // The flag follows the value: a slope of 0 clears it, so a record never carries the sloped
    // flag with a flat plane.
    stat = uint16_t(slope != 0 ? stat | STAT_SLOPED : stat & ~STAT_SLOPED);
    (cf == 0 ? s.ceilingheinum : s.floorheinum) = slope;
}

// The sandwich's bounds: the highest floor point of the level below the bunch and the lowest ceiling
// point of the level above it.
void sandwichBounds(int bunch, int32_t* minfz, int32_t* maxcz) {
    *minfz = INT32_MAX;
    *maxcz = INT32_MIN;
    // Z grows downwards, so the highest floor point has the smallest z. Sectors whose ceiling is
    // in the bunch lie below it. Testing the wall points is enough, as a sloped plane has its
    // extremes at corners of the outline.
    for (int t : bunchList(bunch, 0)) {
        const WallRange r = sectorWalls(t);
        for (int w = r.first; w < r.end; ++w) {
            const int32_t z = getflorzofslope(t, walls[w].x, walls[w].y);
            if (z < *minfz) *minfz = z;
        }
    }
    // The mirror case: sectors whose floor is in the bunch lie above it, and their lowest ceiling
    // point has the largest z.
    for (int t : bunchList(bunch, 1)) {
        const WallRange r = sectorWalls(t);
        for (int w = r.first; w < r.end; ++w) {
            const int32_t z = getceilzofslope(t, walls[w].x, walls[w].y);
            if (z > *maxcz) *maxcz = z;
        }
    }
}

// The per-sector checks in list order. Returns the bunch met (-1: plain extension), or -2 refused.
int checkHighlightedSectors(int c) {
    // The first highlighted sector's height is the reference for the whole selection, which must
    // end up with one common plane.
    const int s0 = selSectorList[0];
    const int32_t z0 = sideZ(sectors[s0], c);
    int bunch = -1;
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        const int b = yaxGetBunch(s, c);
        if (b >= 0) {
            if (bunch >= 0 && b != bunch) {
                editor_message("When sandwiching extension, must select only sectors of one bunch");
                return -2;
            }
            // A sandwich is made from the floor side only, by picking the upper level's sectors. A
            // ceiling that already has a bunch is refused, so a sandwich further on implies c is
            // 1.
            if (c == 0) {
                editor_message("Sector %d's %s is already extended", s, kSideName[0]);
                return -2;
            }
            // A mixed selection is caught in either order: here an earlier sector had no bunch and
            // this one has; in the branch below an earlier one had a bunch and this one has not.
            if (k > 0 && bunch < 0) {
                editor_message("When sandwiching extension, must select only sectors of the bunch");
                return -2;
            }
            bunch = b;
        } else if (bunch >= 0) {
            editor_message("When sandwiching extension, must select only sectors of one bunch");
            return -2;
        }
        if (sideZ(sectors[s], c) != z0) {
            editor_message("Sector %d's %s height doesn't match sector %d's", s, kSideName[c], s0);
            return -2;
        }
        // A slope is accepted in one case: a single sector with a plain extension, where the new
        // level can take over the same plane.
        if ((bunch >= 0 || selSectorCount > 1) && (sideStat(sectors[s], c) & STAT_SLOPED)) {
            editor_message("Sector %ss must not be sloped%s", kSideName[c],
                           bunch >= 0 ? "" : "if extending more than one");
            return -2;
        }
    }
    return bunch;
}

// The sandwich checks; the new sector's ceiling z in *newz. false when refused.
bool checkSandwich(int bunch, int32_t* newz) {
    // Comparing counts is enough here, because checkHighlightedSectors has already found each
    // highlighted sector's floor in this bunch.
    if (bunch >= yaxBunchCount || int(bunchList(bunch, 1).size()) != selSectorCount) {
        editor_message("When sandwiching extension, must select all sectors of the bunch");
        return false;
    }
    int32_t minfz, maxcz;
    sandwichBounds(bunch, &minfz, &maxcz);
    // Taken in 64 bits, as the distance between two 32-bit heights may not fit in 32.
    if (int64_t(minfz) - maxcz < ROR_SANDWICH_HEADROOM) {
        editor_message("Too little z headroom for sandwiching, need at least %d", int(ROR_SANDWICH_HEADROOM));
        return false;
    }
    const int32_t oldfz = sectors[selSectorList[0]].floorz;
    if (!(maxcz < oldfz && oldfz < minfz)) {
        editor_message("Internal error while sandwiching: oldfz out of bounds");
        return false;
    }
    // The old plane divides the new layer in the ratio in which it divided the whole height.
    const double z = double(oldfz) -
                     double(ROR_SANDWICH_HEIGHT) * (double(oldfz) - maxcz) / (double(minfz) - double(maxcz));
    *newz = int32_t(int64_t(z)) & int32_t(0xFFFFFF00);
    // With maxcz 0, minfz 40000 and oldfz 10000, a quarter of the layer goes above the old plane,
    // so newz is 10000 less a quarter of ROR_SANDWICH_HEIGHT. Clearing the low 8 bits then raises
    // it by up to 255, which is why both bounds are tested again.
    if (!(maxcz < *newz && int64_t(*newz) + ROR_SANDWICH_HEIGHT < minfz)) {
        editor_message("Too little z headroom for sandwiching");
        return false;
    }
    return true;
}

// Traces the group's outer loops into the slots from numwalls on, each new wall linked on side 1 - c to
// the wall it was traced from, and numwalls raised past them. false (numwalls back at old) when a trace
// failed.
bool traceGroupOutline(int c, int old) {
    // The marks are shared state and must start clear, or walls marked by an earlier trace could
    // be taken for part of this one.
    memset(traceWallBits, 0, sizeof traceWallBits);
    for (int k = 0; k < selSectorCount; ++k) {
        const WallRange r = sectorWalls(selSectorList[k]);
        for (int w = r.first; w < r.end; ++w) {
            // The result is one past the last new wall, 0 when this wall starts no outline, and
            // negative on failure.
            const int end = editor_traceOuterLoop(w, nullptr, nullptr, 1 - c);
            if (end == 0) continue;
            if (end < 0) {
                // Going back to the old count also drops the loops traced before the failure.
                numwalls = int16_t(old);
                return false;
            }
            // Closes the loop, and must run before numwalls is raised. With numwalls 100 and four
            // traced walls, end is 104: wall 103 points back to 100, then numwalls becomes 104.
            wallSet(end - 1, &wall::point2, numwalls);
            numwalls = int16_t(end);
        }
    }
    return true;
}

} // namespace

// Adds a level above or below the highlighted sectors, or a thin layer inside a bunch that is
// already there. The refusals come before existing walls and sectors are changed; the traced walls
// lie behind the old wall count, so resetting numwalls takes them back. A null ask means the
// normal prompt.
int editor_extendSectors(PromptTextFunction ask) {
    if (!ask) ask = editor_promptText;
    if (selSectorCount <= 0) return 0;
    if (yaxBunchCount >= MAXYAXBUNCHES) {
        editor_message("Bunch limit of %d reached, cannot extend", MAXYAXBUNCHES);
        return 0;
    }
    // The new sector takes the next slot, which a full map does not have.
    if (numsectors >= MAXSECTORS) {
        editor_message("Sector limit of %d reached, cannot extend", MAXSECTORS);
        return 0;
    }
    // The new level is one sector, so the group it is traced from has to hang together.
    if (editor_classifyHighlightedComponents(selSectorCount, 0, 0) != 1) {
        editor_message("Sectors to extend must be in one connected component");
        return 0;
    }
    const int32_t answer = ask("Extend above (a) or below (z)?", "az", 2);
    if (answer < 0) return 0;
    // The answer is the key's place in "az": 0 for a, above, and 1 for z, below.
    const int c = answer == 0 ? 0 : 1;

    const int bunch = checkHighlightedSectors(c);
    if (bunch == -2) return 0;
    const bool sandwich = bunch >= 0;
    int32_t newz = 0;
    if (sandwich && !checkSandwich(bunch, &newz)) return 0;

    const int s0 = selSectorList[0];
    const int old = numwalls;
    if (!traceGroupOutline(c, old)) return 0;
    // The links are tested in a pass of their own before the next loop changes them. A refusal
    // half-way through linking would leave existing walls pointing at slots that are given up
    // again.
    for (int j = old; j < numwalls; ++j) {
        const int o = yaxGetNextWall(j, 1 - c);
        if (o < 0) {
            editor_message("Internal error while constructing sector: YAX_NEXTWALL(%d, %d)<0!", j, 1 - c);
            numwalls = int16_t(old);
            return 0;
        }
        // In a sandwich the upper wall must already have a partner below, as the new wall is put
        // between the two.
        if (sandwich && yaxGetNextWall(o, 1) < 0) {
            editor_message("Internal error while sandwiching (2): YAX_NEXTWALL(%d, %d)<0!", o, 1);
            numwalls = int16_t(old);
            return 0;
        }
    }
    // Both levels are listed now, while the bunch still holds them; further down the lower level
    // is given the new number.
    const std::vector<int> upper = sandwich ? bunchList(bunch, 1) : std::vector<int>();
    const std::vector<int> lower = sandwich ? bunchList(bunch, 0) : std::vector<int>();
    for (int j = old; j < numwalls; ++j) {
        const int o = yaxGetNextWall(j, 1 - c);
        if (!sandwich) {
            // The trace linked the new wall to its source; this is the way back.
            yaxSetNextWall(o, c, j);
            continue;
        }
        // Upper wall, new wall, lower wall, linked both ways.
        const int l = yaxGetNextWall(o, 1);
        // The lower wall had to be read first, since this overwrites the link to it. The new
        // wall's link up to o was set by the trace.
        yaxSetNextWall(o, 1, j);
        yaxSetNextWall(j, 1, l);
        yaxSetNextWall(l, 0, j);
    }

    const int n = numsectors;
    // The new sector is put together here and stored whole, so its change counter moves once.
    sector ns = sectors[s0];
    // Fields not set below keep the first highlighted sector's values.
    ns.wallptr = int16_t(old);
    ns.wallnum = int16_t(numwalls - old);
    const sector& top = sectors[s0];
    if (!sandwich && c == 0) {
        // Extending above: the new floor takes over the old ceiling's plane, slope included, and
        // the new ceiling is flat and ROR_EXTEND_HEIGHT higher, which is a smaller z.
        setRecordSlope(ns, 1, (top.ceilingstat & STAT_SLOPED) ? top.ceilingheinum : 0);
        setRecordSlope(ns, 0, 0);
        ns.floorz = top.ceilingz;
        ns.ceilingz = top.ceilingz - ROR_EXTEND_HEIGHT;
    } else if (!sandwich) {
        setRecordSlope(ns, 0, (top.floorstat & STAT_SLOPED) ? top.floorheinum : 0);
        setRecordSlope(ns, 1, 0);
        ns.ceilingz = top.floorz;
        ns.floorz = top.floorz + ROR_EXTEND_HEIGHT;
    } else {
        // The upper floors meet the new ceiling at newz, and the lower ceilings meet the new floor
        // ROR_SANDWICH_HEIGHT below, so no gap is left on either side of the layer.
        for (int t : upper)
            sectorSet(t, &sector::floorz, newz);
        ns.ceilingz = newz;
        ns.floorz = newz + ROR_SANDWICH_HEIGHT;
        for (int t : lower)
            sectorSet(t, &sector::ceilingz, newz + ROR_SANDWICH_HEIGHT);
    }

    // The new walls must not be candidates while the group's white walls look for partners.
    newnumwalls = numwalls;
    // newnumwalls keeps the raised count until the search is over.
    numwalls = int16_t(old);
    sideStat(ns, 1 - c) &= uint16_t(~STAT_PARALLAX);
    sectorStore(n, ns);
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        sector unparallaxed = sectors[s];
        // A side that opens into another level cannot stay a parallaxed sky; the new sector's
        // facing side had its flag cleared above.
        sideStat(unparallaxed, c) &= uint16_t(~STAT_PARALLAX);
        sectorStore(s, unparallaxed);
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w)
            if (walls[w].nextwall < 0) wallFindNextWall(w, s);
    }

    numwalls = newnumwalls;
    // Back to -1, or the editor would take the new walls for an outline still being drawn.
    newnumwalls = -1;
    // Counted only now that the record is complete, and before bunch numbers are set on it.
    numsectors = int16_t(n + 1);
    // The next free number. It is read once, so that both sides of the plane get the same one.
    const int created = yaxBunchCount;
    if (!sandwich) {
        yaxSetBunch(n, 1 - c, created);
        for (int k = 0; k < selSectorCount; ++k)
            yaxSetBunch(selSectorList[k], c, created);
    } else {
        // The upper floors keep the old bunch, which now ends at the new sector's ceiling. The new
        // sector's floor and the lower ceilings share the new bunch.
        yaxSetBunch(n, 0, bunch);
        yaxSetBunch(n, 1, created);
        for (int t : lower)
            yaxSetBunch(t, 0, created);
    }
    // Comes after the bunch numbers are set, as the mask and the connectivity below are built from
    // them.
    yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
    editor_clearSectorHighlights();
    detachedNextWalls = nullptr; // the group is joined with its neighbours again
    if (!sandwich)
        editor_message("Extended %ss of highlighted sectors, creating bunch %d", kSideName[c],
                       yaxBunchCount - 1);
    else
        editor_message("Sandwiched bunch %d, creating bunch %d", bunch, yaxBunchCount - 1);
    mapChanged = 1;
    return 1;
}

namespace {

// Relies on a loop's walls lying in a row, with the last one pointing back. For a loop in 4 to 7,
// wall 3 does not lead to 4, so 4 is a start; wall 4 leads to 5, so 5 is not.
bool isLoopStart(int j) {
    return j == 0 || walls[j - 1].point2 != j;
}

// The one highlighted, non-greyed counter-clockwise loop's start wall, or -1 (refused with a message).
int findPunchLoop() {
    int found = -1;
    for (int i = 0; i < selWallSpriteCount; ++i) {
        const int j = selWallSpriteList[i];
        // The list holds sprites as well, whose entries are not wall numbers.
        if (!wallInMap(j) || !isLoopStart(j)) continue;
        if (editor_loopOrientation(j) != 1 || highlightBit(yaxGrayWalls, j)) continue;
        // The search goes on after the first match, so that a second one is noticed and refused.
        if (found >= 0) {
            editor_message("Must have a unique highlighted CCW loop to punch");
            return -1;
        }
        found = j;
    }
    if (found < 0) editor_message("Didn't find any non-grayed out CCW loop start walls");
    return found;
}

// Walks the loop from j: its wall count and its smallest wall index. false when refused.
bool checkPunchLoop(int j, int c, int* count, int* first) {
    *count = 1;
    *first = j;
    // Starts after j, which the count already includes; j's own links are tested along with each
    // further wall.
    for (int k = walls[j].point2; k != j; k = walls[k].point2) {
        if (!highlightBit(selWalls, k)) {
            editor_message("All loop points must be highlighted to punch");
            return false;
        }
        if (yaxGetNextWall(j, c) >= 0 || yaxGetNextWall(k, c) >= 0) {
            editor_message("Loop walls must not already have ROR neighbors");
            return false;
        }
        if (walls[j].nextwall < 0 || walls[k].nextwall < 0) {
            editor_message("INTERNAL ERROR: All loop walls are expected to be red");
            return false;
        }
        ++*count;
        // The caller uses the smallest index as the start of the loop's run and copies walls first
        // to first + count - 1, so the loop must lie in one piece.
        if (k < *first) *first = k;
    }
    return true;
}

// Whether a loop wall crosses or touches a wall of dst.
bool loopCrossesSector(int first, int count, int dst) {
    const WallRange r = sectorWalls(dst);
    for (int i = 0; i < count; ++i) {
        const wall& a = walls[first + i];
        const wall& b = walls[a.point2];
        for (int t = r.first; t < r.end; ++t) {
            const wall& u = walls[t];
            const wall& v = walls[u.point2];
            int32_t ix, iy, iz;
            // With z at 0 throughout, this is a test in the plan view.
            if (lineintersect(a.x, a.y, 0, b.x, b.y, 0, u.x, u.y, v.x, v.y, &ix, &iy, &iz) != 0) return true;
        }
    }
    return false;
}

// Whether a point of the sectors in the list lies inside the copied loop (walls numwalls .. + count),
// tested as a temporary sector behind the map.
bool pointInsideCopiedLoop(const std::vector<int>& list, int count) {
    if (list.empty()) return false;
    // Needs a free sector slot, which the caller's limit check provides. Nothing may return
    // between raising the two counts and putting them back, or the temporary sector would stay in
    // the map.
    const int temp = numsectors;
    sectorSet(temp, &sector::wallptr, numwalls);
    sectorSet(temp, &sector::wallnum, int16_t(count));
    const int16_t oldWalls = numwalls;
    numsectors = int16_t(temp + 1);
    numwalls = int16_t(oldWalls + count);
    bool inside = false;
    for (int t : list) {
        const int begin = sectors[t].wallptr, end = begin + sectors[t].wallnum;
        for (int w = begin; w < end && !inside; ++w)
            inside = sectorContainsPoint(walls[w].x, walls[w].y, temp) == 1;
        if (inside) break;
    }
    numwalls = oldWalls;
    numsectors = int16_t(temp);
    return inside;
}

// Used after success and after a failed AddLoopToSector, since the map may have changed by then.
// The detached partners are kept by wall index, and those indexes may have shifted.
void finishPunch() {
    detachedNextWalls = nullptr;
    mapChanged = 1;
    yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
}

} // namespace

// Cuts the highlighted loop through to the neighbouring level: copies the loop, lets
// AddLoopToSector put it into the sector across, then links the old and new walls and gives the
// planes inside the loop a bunch of their own. The refusals up to the point test leave the map's
// sectors and walls in force as they were.
int editor_punchLoop(const RorPrompts& prompts, int leftButtonDown) {
    const PromptTextFunction ask = prompts.ask ? prompts.ask : editor_promptText;
    void (*fade)(int32_t) = prompts.fade ? prompts.fade : editor_fadeFrame2D;
    // The command borrows newnumwalls for its own copy, so it cannot run while an outline, a join,
    // the circle tool, a transform or a mouse drag is under way.
    if (newnumwalls >= 0 || loop2dCall.joinPendingSector != -1 || circleWall >= 0 || leftButtonDown ||
        interactiveTransform) {
        printmessage16("Must not be editing map to punch loop");
        return 0;
    }
    if (yaxBunchCount >= MAXYAXBUNCHES) {
        editor_message("ROR bunch limit reached, cannot punch loop");
        return 0;
    }
    const int j = findPunchLoop();
    if (j < 0) return 0;
    const int s = sectorofwall(j);
    const int cb = yaxGetBunch(s, 0), fb = yaxGetBunch(s, 1);
    if (cb < 0 && fb < 0) {
        editor_message("Ceiling or floor must be extended to punch loop");
        return 0;
    }

    fade(-1);
    int c;
    // The prompt offers only the sides that are extended, so the bunch taken below is a valid one.
    if (fb < 0) {
        if (ask("Punch loop above (a)?", "a", 1) < 0) return 0;
        c = 0;
    } else if (cb < 0) {
        if (ask("Punch loop below (z)?", "z", 1) < 0) return 0;
        c = 1;
    } else {
        const int32_t answer = ask("Punch loop above (a) or below (z)?", "az", 2);
        if (answer < 0) return 0;
        c = answer == 0 ? 0 : 1;
    }
    const int bunch = c == 0 ? cb : fb;

    int count, first;
    if (!checkPunchLoop(j, c, &count, &first)) return 0;
    // The loop takes count walls as a hole in the sector across and count more as the outline of
    // the new sector inside it, which also needs a sector slot.
    if (numwalls + 2 * count > MAXWALLS || numsectors >= MAXSECTORS) {
        editor_message("Punching loop through extension would exceed limits");
        return 0;
    }
    const int dst = yaxFindSectorAcross(walls[first].x, walls[first].y, s, c);
    if (dst < 0) {
        editor_message("Punch loop INTERNAL ERROR: dstsect < 0. Map corrupt?");
        return 0;
    }
    if (loopCrossesSector(first, count, dst)) {
        editor_message("Loop lines must not intersect any destination sector's walls");
        return 0;
    }

    // The copy is an outline being drawn, which AddLoopToSector adds to dst.
    for (int i = 0; i < count; ++i) {
        const int k = numwalls + i;
        wallStore(k, walls[first + i]);
        // Moves the link along with the copy. With first 20 and numwalls 300, wall 301 is copied
        // from 21 and its link 22 becomes 302; the last wall's link to 20 becomes 300.
        wallSet(k, &wall::point2, int16_t(walls[k].point2 + numwalls - first));
        // The copied partners belong to the original loop; the copy has none until it is added to
        // a sector.
        wallSet(k, &wall::nextwall, -1);
        wallSet(k, &wall::nextsector, -1);
    }
    newnumwalls = int16_t(numwalls + count);
    // The list holds the sectors on the far level: above, those whose floor is in the bunch, and
    // below, those whose ceiling is. A point of theirs inside the loop would mean the hole
    // swallows part of that level.
    if (pointInsideCopiedLoop(bunchList(bunch, c == 0 ? 1 : 0), count)) {
        newnumwalls = -1;
        editor_message("A point of bunch %d's sectors lies inside the loop to punch", bunch);
        return 0;
    }

    // Highlights are kept by index, and adding the loop shifts wall indexes, so they go first.
    editor_clearHighlights();
    int32_t added = 0;
    if (AddLoopToSector(dst, &added) < 1) {
        // Nobody drew what is left of the copy: it goes, as it does when the points test refuses.
        newnumwalls = -1;
        editor_message("Punch loop INTERNAL ERROR with AddLoopToSector!");
        finishPunch();
        return 0;
    }
    // The loop is inserted among dst's walls, which pushes up the walls of sectors behind it. With
    // first 50 and count 4, the loop is at 54 when dst comes before s, and still at 50 when it
    // comes after.
    const int firstMoved = first + (dst < s ? count : 0);
    // Cuts the way back from the inside of the loop to s, so that the component search from inside
    // does not spill out into s. The loop's own walls keep their partners, from which the last
    // step sets these links again.
    for (int i = 0; i < count; ++i) {
        const int p = walls[firstMoved + i].nextwall;
        wallSet(p, &wall::nextwall, -1);
        wallSet(p, &wall::nextsector, -1);
    }
    const int inner = walls[firstMoved + count - 1].nextsector;
    const int created = yaxBunchCount;
    if (inner >= 0) {
        SectorComponent& group = sectorComponents[0];
        editor_sectorComponent(group.list, group.bitmap, &group.count, inner, 0, 0);
        // The sectors inside the loop on this level and the new sector across, the last one in the
        // map, share the new bunch.
        for (int i = 0; i < group.count; ++i)
            yaxSetBunch(group.list[i], c, created);
        yaxSetBunch(numsectors - 1, 1 - c, created);
    }
    for (int i = 0; i < count; ++i) {
        // Four walls lie on each loop edge: o in s, its partner p inside, and on the far level d
        // in dst with its partner q inside. The pairing by i relies on dst's walls beginning with
        // the new loop in the copied order.
        const int o = firstMoved + i, p = walls[o].nextwall, d = sectors[dst].wallptr + i,
                  q = walls[d].nextwall;
        wallSet(p, &wall::nextwall, int16_t(o));
        wallSet(p, &wall::nextsector, int16_t(s));
        yaxSetNextWall(o, c, d);
        yaxSetNextWall(d, 1 - c, o);
        yaxSetNextWall(p, c, q);
        yaxSetNextWall(q, 1 - c, p);
    }
    // The new loop was put in front of dst's walls; this makes the old first wall the first again.
    // It has to follow the linking, which counts from the front of dst.
    setfirstwall(dst, sectors[dst].wallptr + added);
    editor_message("Punched loop starting w/ wall %d into %s sector %d%s", firstMoved,
                   c == 0 ? "upper" : "lower", dst, inner < 0 ? " (ERRORS)" : "");
    finishPunch();
    return 1;
}

namespace {

constexpr int32_t YELLOW = 159;

uint8_t editorColour(int n) {
    return editorColorIndex[n & 255];
}

// Fixes the last argument, so that the fill fits the two-argument callback in JoinPrompts.
void fillOpaque(int32_t sector, int32_t colour) {
    editor_fillSector2D(sector, colour, 0);
}
void showBottomLine(const char* text) {
    printext16(8, ydim - 38, editorColour(15), -1, text, 0);
}

// The caller's prompts with the defaults filled in, so the join code can call them without testing
// for null.
struct JoinPrompts {
    PromptTextFunction ask;
    void (*fade)(int32_t);
    int32_t (*askYesNo)(const char*, int32_t);
    void (*fill)(int32_t, int32_t);
    void (*showLine)(const char*);
};

void fillComponents(const JoinPrompts& p) {
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < sectorComponents[k].count; ++i)
            p.fill(sectorComponents[k].list[i], k == 0 ? YELLOW : editorColour(11));
    // Two palette indexes packed in one number: component 1's colour in bits 8 to 15, component
    // 0's in the low 8.
    p.fade((int32_t(editorColour(11)) << 8) | YELLOW);
}

bool inComponent(int k, int s) {
    return highlightBit(sectorComponents[k].bitmap, s);
}

// The white walls of component k, sector by sector in list order, sorted by start point.
std::vector<int16_t> outerWalls(int k) {
    // Comes out in sector and wall order; the join command sorts both lists by start point itself.
    std::vector<int16_t> list;
    const SectorComponent& group = sectorComponents[k];
    for (int i = 0; i < group.count; ++i) {
        const WallRange r = sectorWalls(group.list[i]);
        for (int w = r.first; w < r.end; ++w)
            if (walls[w].nextwall < 0) list.push_back(int16_t(w));
    }
    return list;
}

// Moves floor, ceiling, walls and sprites together. Walls of neighbouring sectors are not
// followed, so the caller has to move whole connected groups.
void moveSector(int s, int32_t dx, int32_t dy, int32_t dz) {
    sectorSet(s, &sector::ceilingz, sectors[s].ceilingz + dz);
    sectorSet(s, &sector::floorz, sectors[s].floorz + dz);
    const WallRange r = sectorWalls(s);
    for (int w = r.first; w < r.end; ++w) {
        wallSet(w, &wall::x, walls[w].x + dx);
        wallSet(w, &wall::y, walls[w].y + dy);
    }
    for (int i = headspritesect[s]; i >= 0; i = nextspritesect[i]) {
        spriteSet(i, &sprite::x, sprites[i].x + dx);
        spriteSet(i, &sprite::y, sprites[i].y + dy);
        spriteSet(i, &sprite::z, sprites[i].z + dz);
    }
}

} // namespace

// Joins the ceilings of one highlighted group to the floors of another. It finds which pair of
// sides can meet, checks that the outlines have the same shape, moves one group into place when
// needed, then links walls and bunches. Refusals come before sectors or walls are changed, though
// an outline mismatch moves the camera.
int editor_joinHighlightedToBunch(const RorPrompts& prompts) {
    const JoinPrompts p = {
        prompts.ask ? prompts.ask : editor_promptText, prompts.fade ? prompts.fade : editor_fadeFrame2D,
        prompts.askYesNo ? prompts.askYesNo : editor_askYesNo, prompts.fill ? prompts.fill : fillOpaque,
        prompts.showLine ? prompts.showLine : showBottomLine};
    if (selSectorCount <= 0) return 0;
    if (yaxBunchCount >= MAXYAXBUNCHES) {
        editor_message("Bunch limit of %d reached, cannot join", MAXYAXBUNCHES);
        return 0;
    }
    // This also fills sectorComponents[0] and [1], which the steps below read.
    if (editor_classifyHighlightedComponents(selSectorCount, 0, 0) != 2) {
        editor_message("Sectors must be partitioned in two components to join");
        return 0;
    }
    // Per component and side: 1 extended, 2 z differs between its sectors, 4 sloped; and the side's z.
    int flags[2][2] = {}, seen[2] = {};
    int32_t refZ[2][2] = {};
    for (int i = 0; i < selSectorCount; ++i) {
        const int s = selSectorList[i];
        const int k = inComponent(1, s) ? 1 : 0;
        for (int cf = 0; cf < 2; ++cf) {
            const int32_t z = sideZ(sectors[s], cf);
            if (!seen[k])
                flags[k][cf] = 0;
            else if (z != refZ[k][cf])
                flags[k][cf] |= 2;
            if (yaxGetBunch(s, cf) >= 0) flags[k][cf] |= 1;
            if (sideStat(sectors[s], cf) & STAT_SLOPED) flags[k][cf] |= 4;
            refZ[k][cf] = z;
        }
        seen[k] = 1;
    }
    // Bit 1 stands for component 0's ceiling meeting component 1's floor, bit 2 for the reverse,
    // and 3 for a free choice. With the first ceiling clean but the second floor sloped, and the
    // other two sides 0, the mode is 2.
    int mode =
        (flags[0][0] == 0 && flags[1][1] == 0 ? 1 : 0) + (flags[0][1] == 0 && flags[1][0] == 0 ? 2 : 0);
    if (mode == 0) {
        editor_message("No consistent joining combination found");
        LOG_F(LOG_WARNING, "comp0: c=%d,f=%d;  comp1: c=%d,f=%d  (1:extended, 2:z mismatch, 4:sloped)",
              flags[0][0], flags[0][1], flags[1][0], flags[1][1]);
        return 0;
    }

    std::vector<int16_t> list[2] = {outerWalls(0), outerWalls(1)};
    const int count0 = int(list[0].size()), count1 = int(list[1].size());
    if (count0 != count1) {
        editor_message("Number of outer walls must be equal for both components (have %d and %d)", count0,
                       count1);
    }
    // The first pairs are still compared, so that the camera shows where the outlines part; with one list
    // empty there is no pair, and the count check after the loop ends the command.
    const int pairs = count0 < count1 ? count0 : count1;
    // Shifting an outline as a whole does not change the order of its points, so wall i of one
    // sorted list belongs to wall i of the other.
    for (auto& l : list)
        qsort(l.data(), l.size(), sizeof(int16_t), editor_compareWallPoints);
    // The first pair sets the offset: start points (0,0) and (1024,512) give dx 1024 and dy 512,
    // which the remaining pairs must match.
    const int32_t dx = pairs ? walls[list[1][0]].x - walls[list[0][0]].x : 0;
    const int32_t dy = pairs ? walls[list[1][0]].y - walls[list[0][0]].y : 0;
    for (int i = 0; i < pairs; ++i) {
        const wall &a = walls[list[0][i]], &a2 = walls[a.point2];
        const wall &b = walls[list[1][i]], &b2 = walls[b.point2];
        // The end points are compared as well, since two outlines can share their points and still
        // connect them differently.
        if (b.x == a.x + dx && b.y == a.y + dy && b2.x == a2.x + dx && b2.y == a2.y + dy) continue;
        // Puts the camera a quarter of the way along the wall that does not fit, at floor height.
        editorPos.x = a.x + (a2.x - a.x) / 4;
        editorPos.y = a.y + (a2.y - a.y) / 4;
        editorPos.z = getflorzofslope(sectorofwall(list[0][i]), editorPos.x, editorPos.y);
        // With unequal counts the message about the counts has already been given and stays.
        if (count0 == count1) editor_message("Outer wall coordinates must coincide for both components");
        LOG_F(LOG_WARNING, "wal0:%d (%d,%d)--(%d,%d)", list[0][i], a.x, a.y, a2.x, a2.y);
        LOG_F(LOG_WARNING, "wal1:%d (%d,%d)--(%d,%d)", list[1][i], b.x, b.y, b2.x, b2.y);
        return 0;
    }
    if (count0 != count1) return 0;

    if (mode == 3) {
        fillComponents(p);
        char line[128];
        snprintf(line, sizeof line, "Z differences | yellow ceiling w/ blue floor: %d, vice versa: %d",
                 refZ[0][0] - refZ[1][1], refZ[0][1] - refZ[1][0]);
        p.showLine(line);
        const int32_t answer = p.ask("Connect yellow ceiling w/ blue floor (1) or (v)ice versa?", "1v", 2);
        if (answer < 0) return 0;
        mode = answer == 0 ? 1 : 2;
    }
    // The way component 0 has to go. In mode 1, a ceiling at -8192 and a floor at 4096 give 12288,
    // so component 0 moves down by that, or component 1 up.
    const int32_t dz = mode == 1 ? refZ[1][1] - refZ[0][0] : refZ[1][0] - refZ[0][1];

    if (dx != 0 || dy != 0 || dz != 0) {
        // The side facing away from the join. If exactly one group is extended there, that group
        // stays, as moving it would part it from the level it is joined to, and the other moves.
        // If both or neither are, the user chooses.
        const int otherSide = mode == 1 ? 1 : 0;
        const bool a = flags[0][otherSide] & 1, b = flags[1][1 - otherSide] & 1;
        int moving;
        if (a != b) {
            moving = a ? 1 : 0;
        } else {
            fillComponents(p);
            const int32_t answer = p.ask("Move (y)ellow or (b)lue component?", "yb", 2);
            if (answer < 0) return 0;
            moving = answer == 0 ? 0 : 1;
        }
        // The offsets lead from component 0 to component 1, so component 1 moves by their
        // negative.
        const int32_t sign = moving == 0 ? 1 : -1;

        // Sectors that were joined by a wall to the moving group before it was highlighted.
        std::vector<uint8_t> formerly(MAXSECTORS / 8, 0);
        bool partners = false;
        if (detachedNextWalls) {
            const SectorComponent group = sectorComponents[moving];
            for (int i = 0; i < group.count; ++i) {
                const WallRange r = sectorWalls(group.list[i]);
                for (int w = r.first; w < r.end; ++w) {
                    const int f = detachedNextWalls[w];
                    // Walls without a former partner hold a negative number; one past the map is
                    // skipped too.
                    if (f < 0 || f >= numwalls) continue;
                    const int t = sectorofwall(f);
                    if (t < 0) continue;
                    partners = true;
                    // A separate component, so the search does not overwrite the two groups in
                    // sectorComponents.
                    SectorComponent scratch;
                    editor_sectorComponent(scratch.list, scratch.bitmap, &scratch.count, t, 1, 0);
                    for (int m = 0; m < scratch.count; ++m)
                        highlightSetBit(formerly.data(), scratch.list[m], true);
                }
            }
        }
        int alsoFormer = 0;
        if (partners) {
            for (int t = 0; t < numsectors; ++t)
                if (highlightBit(formerly.data(), t)) p.fill(t, editorColour(12));
            p.fade((int32_t(moving == 0 ? YELLOW : editorColour(11)) << 8) | editorColour(12));
            alsoFormer = p.askYesNo("Also move formerly wall-connected sectors?", 0) == 1;
        }
        // Classified again with room over room links followed, and the former neighbours if
        // wanted. If the two groups no longer come apart, one cannot move without the other.
        // Nothing has been moved yet.
        if (editor_classifyHighlightedComponents(selSectorCount, 1, alsoFormer) != 2) {
            editor_message("Must not have ROR connections between the two components");
            return 0;
        }
        const SectorComponent& group = sectorComponents[moving];
        for (int i = 0; i < group.count; ++i)
            moveSector(group.list[i], sign * dx, sign * dy, sign * dz);
        // Back to the highlighted sectors alone, as the former neighbours move along but must not
        // get the new bunch. The outer walls are collected and sorted again for the groups found
        // now.
        editor_classifyHighlightedComponents(selSectorCount, 0, 0);
        list[0] = outerWalls(0);
        list[1] = outerWalls(1);
        for (auto& l : list)
            qsort(l.data(), l.size(), sizeof(int16_t), editor_compareWallPoints);
    }

    const int created = yaxBunchCount;
    for (int k = 0; k < 2; ++k) {
        // In mode 1 component 0 joins by its ceiling and component 1 by its floor; mode 2 swaps
        // them.
        const int side = mode == 1 ? k : 1 - k;
        for (int i = 0; i < pairs; ++i)
            yaxSetNextWall(list[k][i], side, list[1 - k][i]);
        const SectorComponent& group = sectorComponents[k];
        for (int i = 0; i < group.count; ++i) {
            const int t = group.list[i];
            yaxSetBunch(t, side, created);
            sideStat(sectors[t], side) &= uint16_t(~STAT_PARALLAX);
            const WallRange r = sectorWalls(t);
            // Highlighting had detached the groups from their neighbours, so walls still without a
            // partner look for one where they now stand.
            for (int w = r.first; w < r.end; ++w)
                if (walls[w].nextwall < 0) wallFindNextWall(w, t);
        }
    }
    editor_clearSectorHighlights();
    yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
    editor_message("Joined highlighted sectors to new bunch %d", yaxBunchCount - 1);
    mapChanged = 1;
    return 1;
}
