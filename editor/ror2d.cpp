// Room over room in 2D: extending and sandwiching.
#include "editor/ror2d.h"

#include "editor/editstate.h"
#include "editor/highlight.h"
#include "editor/messages.h"
#include "editor/prompts.h"
#include "editor/sectorops.h"
#include "editor/wallblocks.h"

#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/walllist.h"

#include <cstring>
#include <vector>

namespace {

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
    std::vector<int> list;
    for (int s = yaxBunchFirstSector[cf][bunch]; s >= 0; s = yaxBunchNextSector[cf][s])
        list.push_back(s);
    return list;
}

// Stores a slope on a record that is not in the map yet (sectorSetSlope ignores such sectors).
void setRecordSlope(sector& s, int cf, int16_t slope) {
    uint16_t& stat = sideStat(s, cf);
    stat = uint16_t(slope != 0 ? stat | STAT_SLOPED : stat & ~STAT_SLOPED);
    (cf == 0 ? s.ceilingheinum : s.floorheinum) = slope;
}

// The sandwich's bounds: the highest floor point of the level below the bunch and the lowest ceiling
// point of the level above it.
void sandwichBounds(int bunch, int32_t* minfz, int32_t* maxcz) {
    *minfz = INT32_MAX;
    *maxcz = INT32_MIN;
    for (int t : bunchList(bunch, 0)) {
        const WallRange r = sectorWalls(t);
        for (int w = r.first; w < r.end; ++w) {
            const int32_t z = getflorzofslope(t, walls[w].x, walls[w].y);
            if (z < *minfz) *minfz = z;
        }
    }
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
            if (c == 0) {
                editor_message("Sector %d's %s is already extended", s, kSideName[0]);
                return -2;
            }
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
    if (bunch >= yaxBunchCount || int(bunchList(bunch, 1).size()) != selSectorCount) {
        editor_message("When sandwiching extension, must select all sectors of the bunch");
        return false;
    }
    int32_t minfz, maxcz;
    sandwichBounds(bunch, &minfz, &maxcz);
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
    memset(traceWallBits, 0, sizeof traceWallBits);
    for (int k = 0; k < selSectorCount; ++k) {
        const WallRange r = sectorWalls(selSectorList[k]);
        for (int w = r.first; w < r.end; ++w) {
            const int end = editor_traceOuterLoop(w, nullptr, nullptr, 1 - c);
            if (end == 0) continue;
            if (end < 0) {
                numwalls = int16_t(old);
                return false;
            }
            walls[end - 1].point2 = numwalls;
            numwalls = int16_t(end);
        }
    }
    return true;
}

} // namespace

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
    if (editor_classifyHighlightedComponents(selSectorCount, 0, 0) != 1) {
        editor_message("Sectors to extend must be in one connected component");
        return 0;
    }
    const int32_t answer = ask("Extend above (a) or below (z)?", "az", 2);
    if (answer < 0) return 0;
    const int c = answer == 0 ? 0 : 1;

    const int bunch = checkHighlightedSectors(c);
    if (bunch == -2) return 0;
    const bool sandwich = bunch >= 0;
    int32_t newz = 0;
    if (sandwich && !checkSandwich(bunch, &newz)) return 0;

    const int s0 = selSectorList[0];
    const int old = numwalls;
    if (!traceGroupOutline(c, old)) return 0;
    for (int j = old; j < numwalls; ++j) {
        const int o = yaxGetNextWall(j, 1 - c);
        if (o < 0) {
            editor_message("Internal error while constructing sector: YAX_NEXTWALL(%d, %d)<0!", j, 1 - c);
            numwalls = int16_t(old);
            return 0;
        }
        if (sandwich && yaxGetNextWall(o, 1) < 0) {
            editor_message("Internal error while sandwiching (2): YAX_NEXTWALL(%d, %d)<0!", o, 1);
            numwalls = int16_t(old);
            return 0;
        }
    }
    const std::vector<int> upper = sandwich ? bunchList(bunch, 1) : std::vector<int>();
    const std::vector<int> lower = sandwich ? bunchList(bunch, 0) : std::vector<int>();
    for (int j = old; j < numwalls; ++j) {
        const int o = yaxGetNextWall(j, 1 - c);
        if (!sandwich) {
            yaxSetNextWall(o, c, j);
            continue;
        }
        // Upper wall, new wall, lower wall, linked both ways.
        const int l = yaxGetNextWall(o, 1);
        yaxSetNextWall(o, 1, j);
        yaxSetNextWall(j, 1, l);
        yaxSetNextWall(l, 0, j);
    }

    const int n = numsectors;
    sector& ns = sectors[n];
    ns = sectors[s0];
    ns.wallptr = int16_t(old);
    ns.wallnum = int16_t(numwalls - old);
    const sector& top = sectors[s0];
    if (!sandwich && c == 0) {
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
        for (int t : upper)
            sectors[t].floorz = newz;
        ns.ceilingz = newz;
        ns.floorz = newz + ROR_SANDWICH_HEIGHT;
        for (int t : lower)
            sectors[t].ceilingz = newz + ROR_SANDWICH_HEIGHT;
    }

    // The new walls must not be candidates while the group's white walls look for partners.
    newnumwalls = numwalls;
    numwalls = int16_t(old);
    sideStat(ns, 1 - c) &= uint16_t(~STAT_PARALLAX);
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        sideStat(sectors[s], c) &= uint16_t(~STAT_PARALLAX);
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w)
            if (walls[w].nextwall < 0) wallFindNextWall(w, s);
    }

    numwalls = newnumwalls;
    newnumwalls = -1;
    numsectors = int16_t(n + 1);
    const int created = yaxBunchCount;
    if (!sandwich) {
        yaxSetBunch(n, 1 - c, created);
        for (int k = 0; k < selSectorCount; ++k)
            yaxSetBunch(selSectorList[k], c, created);
    } else {
        yaxSetBunch(n, 0, bunch);
        yaxSetBunch(n, 1, created);
        for (int t : lower)
            yaxSetBunch(t, 0, created);
    }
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
