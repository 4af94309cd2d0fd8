#include "editor/mapops/joinsectors.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/loopstate.h"
#include "editor/services/messages.h"
#include "editor/mapops/edit2d_local.h"
#include "editor/mapops/sectorops.h"
#include "editor/mapops/wallblocks.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"

#include <cstring>
#include <vector>

namespace {

// A room-over-room link to a copied wall, written only when the whole join succeeds.
struct PendingLink {
    int16_t wall, cf, target;
};

struct JoinState {
    uint8_t taken[MAXWALLS / 8];
    std::vector<PendingLink> links;
};
JoinState state;
const TestResetHook resetHook([] {
    std::memset(state.taken, 0, sizeof state.taken);
    state.links.clear();
});

bool taken(int w) {
    return (state.taken[w >> 3] >> (w & 7)) & 1;
}
void take(int w) {
    state.taken[w >> 3] |= uint8_t(1 << (w & 7));
}

bool grayed(int s) {
    return (yaxGraySectors[s >> 3] >> (s & 7)) & 1;
}

// The sector under the pointer that is accepted: with one candidate that one, with several the first
// that `ask` accepts; -1 for none.
int acceptedSectorUnderPointer(const Command2D& command, SectorQuestion ask, const char* question) {
    std::vector<int> candidates;
    for (int s = 0; s < numsectors; ++s)
        if (!grayed(s) && editor_commandPointerInSector(command, s) == 1) candidates.push_back(s);
    if (candidates.size() == 1) return candidates[0];
    for (int s : candidates)
        if (!ask || ask(s, question)) return s;
    return -1;
}

enum TraceResult { TRACE_OK, TRACE_NO_SLOTS, TRACE_NO_RETURN };

// Copies one loop of the joined sector from wall w of side k behind newnumwalls, crossing to the other
// side where a wall faces it. Nothing outside the copy slots is written; the links the walls above and
// below must get are recorded.
TraceResult traceLoop(int w, int k, const int sides[2]) {
    const int start = newnumwalls;
    int budget = JOIN_TRACE_BUDGET, c = w, side = k;
    for (;;) {
        if (newnumwalls > JOIN_LAST_WALL_SLOT) return TRACE_NO_SLOTS;
        const int copy = newnumwalls;
        wallStore(copy, walls[c]);
        // A wall of a highlighted sector cut off from its neighbour passes the partner on to its copy.
        editor_highlightWallCopied(c, copy);
        const int up = yaxGetNextWall(c, 0), down = yaxGetNextWall(c, 1);
        if (up >= 0) state.links.push_back({int16_t(up), 1, int16_t(copy)});
        if (down >= 0) state.links.push_back({int16_t(down), 0, int16_t(copy)});
        wallSet(copy, &wall::point2, copy + 1);
        ++newnumwalls;
        take(c);

        int next = wallPoint2(c);
        if (next < 0) return TRACE_NO_RETURN;
        if (walls[next].nextsector == sides[1 - side]) {
            const int partner = walls[next].nextwall;
            next = wallInMap(partner) ? wallPoint2(partner) : -1;
            if (next < 0) return TRACE_NO_RETURN;
            side = 1 - side;
        }
        if (--budget == 0) return TRACE_NO_RETURN;
        if (walls[next].nextsector == sides[1 - side]) break;
        if (taken(next)) {
            // A sound loop comes back to the wall it started from; a point2 chain that runs into another
            // part of a loop would leave that start unreachable.
            if (next != w) return TRACE_NO_RETURN;
            break;
        }
        c = next;
    }
    wallSet(newnumwalls - 1, &wall::point2, start);
    return TRACE_OK;
}

// The whole bitmap: after a join numwalls may for a moment count the copies behind the walls, past
// the walls the bitmap covers.
void clearTaken() {
    std::memset(state.taken, 0, sizeof state.taken);
}

void unlinkOldWalls(int s) {
    const WallRange r = sectorWalls(s);
    for (int w = r.first; w < r.end; ++w) {
        wallSet(w, &wall::nextsector, -1);
        wallSet(w, &wall::nextwall, -1);
        wallSet(w, &wall::cstat, walls[w].cstat & ~(0x400 | 0x800));
        wallSet(w, &wall::lotag, 0);
        wallSet(w, &wall::extra, -1);
    }
}

void clearRorLinks(int w) {
    wallSet(w, &wall::cstat, walls[w].cstat & ~(0x400 | 0x800));
    wallSet(w, &wall::lotag, 0);
    wallSet(w, &wall::extra, -1);
}

void finishStructuralEdit() {
    yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
    mapChanged = 1;
}

} // namespace

int editor_joinSectors(int s0, int s1) {
    if (!sectorInMap(s0) || !sectorInMap(s1) || s0 == s1) {
        printmessage16("No sectors joined.");
        return 0;
    }
    clearTaken();
    state.links.clear();
    newnumwalls = numwalls;
    const int sides[2] = {s0, s1};
    TraceResult result = TRACE_OK;
    for (int k = 0; k < 2 && result == TRACE_OK; ++k) {
        const WallRange r = sectorWalls(sides[k]);
        for (int w = r.first; w < r.end && result == TRACE_OK; ++w) {
            if (taken(w)) continue;
            if (walls[w].nextsector == sides[1 - k]) {
                take(w);
                continue;
            }
            result = traceLoop(w, k, sides);
        }
    }
    if (result != TRACE_OK || newnumwalls == numwalls) {
        if (result == TRACE_NO_SLOTS)
            editor_message("Joining sectors failed: not enough space beyond wall[]");
        if (result == TRACE_NO_RETURN) editor_message("internal error while joining sectors: infloop!");
        if (result == TRACE_OK) printmessage16("No sectors joined.");
        loop2dCall.joinPendingSector = -1;
        newnumwalls = -1;
        clearTaken();
        state.links.clear();
        return 0;
    }

    const int ns = numsectors;
    sectorStore(ns, sectors[s0]);
    sectorSet(ns, &sector::wallptr, numwalls);
    sectorSet(ns, &sector::wallnum, newnumwalls - numwalls);
    ++numsectors;
    for (int s : {s0, s1})
        for (int i : edit2d_spritesOfSector(s))
            changespritesect(i, ns);
    const int firstNew = numwalls;
    numwalls = newnumwalls;
    newnumwalls = -1;
    for (int j = firstNew; j < numwalls; ++j) {
        const int partner = walls[j].nextwall;
        if (partner < 0) continue;
        if (!wallInMap(partner) || partner >= firstNew) {
            wallSet(j, &wall::nextwall, -1);
            wallSet(j, &wall::nextsector, -1);
            continue;
        }
        wallSet(partner, &wall::nextwall, j);
        wallSet(partner, &wall::nextsector, ns);
    }
    for (const PendingLink& link : state.links)
        yaxSetNextWall(link.wall, link.cf, link.target);
    state.links.clear();
    unlinkOldWalls(s0);
    unlinkOldWalls(s1);
    clearTaken();

    // The joined sector is not highlighted: walls it copied from a highlighted sector, cut off from
    // their neighbours, join them again now or never, while the partners recorded for them still count.
    if (highlightBit(selSectors, s0) || highlightBit(selSectors, s1)) {
        const WallRange r = sectorWalls(ns);
        for (int w = r.first; w < r.end; ++w)
            wallFindNextWall(w, ns);
    }
    editor_deleteSector(s0);
    editor_deleteSector(s1 > s0 ? s1 - 1 : s1);
    printmessage16("Sectors joined.");
    detachedNextWalls = nullptr;
    finishStructuralEdit();
    return 1;
}

int editor_makeFloorBunchesEqual(int s0, int s1, int w0, int w1) {
    const int fb0 = yaxGetBunch(s0, 1), fb1 = yaxGetBunch(s1, 1);
    int flags = 0;
    if (fb0 < 0 || fb1 < 0) flags |= 1;
    if ((sectors[s0].floorstat & 2) || (sectors[s1].floorstat & 2)) flags |= 2;
    if (sectors[s0].floorz != sectors[s1].floorz) flags |= 4;
    const int l0 = yaxGetNextWall(w0, 1), l1 = yaxGetNextWall(w1, 1);
    if (l0 < 0 || l1 < 0)
        flags |= 8;
    else if (walls[l1].nextwall != l0)
        flags |= 16;
    static const char* const refusals[] = {
        "Can't make floor bunchnums equal: both floors must be extended",
        "Can't make floor bunchnums equal: both floors must be non-sloped",
        "Can't make floor bunchnums equal: both floors must have equal height",
        "Can't make floor bunchnums equal: INTERNAL ERROR",
        "Can't make floor bunchnums equal: lower neighbors must be linked",
    };
    if (flags) {
        editor_message("%s", refusals[__builtin_ctz(unsigned(flags))]);
        return 0;
    }

    // Every ceiling and floor of fb1 moves to fb0 (each side is looked at once, so a side already moved
    // is not looked at again).
    for (int s = 0; s < numsectors; ++s)
        for (const int cf : {0, 1})
            if (yaxGetBunch(s, cf) == fb1) yaxSetBunch(s, cf, fb0);
    yaxRecompute(0);

    const int merged = yaxGetBunch(s0, 1);
    if (merged >= 0) {
        // Walls between two sectors of the merged bunch no longer lead to another level.
        for (int s = 0; s < numsectors; ++s) {
            for (const int cf : {0, 1}) {
                if (yaxGetBunch(s, cf) != merged) continue;
                const WallRange r = sectorWalls(s);
                for (int w = r.first; w < r.end; ++w) {
                    const int other = yaxGetNextWall(w, cf);
                    const int ns = walls[w].nextsector;
                    if (other < 0 || !sectorInMap(ns) || yaxGetBunch(ns, cf) != merged) continue;
                    yaxSetNextWall(other, 1 - cf, -1);
                    yaxSetNextWall(w, cf, -1);
                }
            }
        }
    }
    finishStructuralEdit();
    printmessage16("Made sector %d and %d floor bunchnums equal", s0, s1);
    return 1;
}

JoinResult editor_joinSectorsKey(const Command2D& command, SectorQuestion ask) {
    if (newnumwalls >= numwalls) {
        printmessage16("Can't join sectors while editing.");
        return JOIN_EDITING;
    }
    int16_t& first = loop2dCall.joinPendingSector;
    if (first < 0) {
        const int s = acceptedSectorUnderPointer(command, ask, "Use this as first joining sector? (Y/N)");
        if (s < 0) return JOIN_NOTHING;
        first = int16_t(s);
        printmessage16("Join sector - press J again on sector to join with.");
        return JOIN_MARKED;
    }

    const int s0 = first;
    const int s1 = acceptedSectorUnderPointer(command, ask, "Use this as second joining sector? (Y/N)");
    first = -1;
    // Without a second sector (or with a first one the map no longer has) there is nothing to test.
    if (s1 < 0 || !sectorInMap(s0)) {
        printmessage16("No sectors joined.");
        return JOIN_REFUSED;
    }

    int w1 = -1, w0 = -1;
    const WallRange r1 = sectorWalls(s1);
    for (int w = r1.first; w < r1.end; ++w)
        if (walls[w].nextsector == s0) {
            w1 = w;
            w0 = wallInMap(walls[w].nextwall) ? walls[w].nextwall : -1;
            break;
        }
    const bool adjacent = w1 >= 0;
    const int cb0 = yaxGetBunch(s0, 0), fb0 = yaxGetBunch(s0, 1);
    const int cb1 = yaxGetBunch(s1, 0), fb1 = yaxGetBunch(s1, 1);
    if (!adjacent && s0 != s1) {
        if (cb0 >= 0 || fb0 >= 0 || cb1 >= 0 || fb1 >= 0)
            editor_message("Joining non-adjacent extended sectors not allowed!");
        editor_message("Joining non-adjacent disabled in non-expert mode");
        return JOIN_REFUSED;
    }
    const int differ = (cb0 != cb1 ? 1 : 0) + (fb0 != fb1 ? 2 : 0);
    if (differ == 1) {
        LOG_F(LOG_WARNING,
              "Can't join two sectors with different ceiling bunchnums. To make them equal, join their "
              "upper neighbor's floors.");
        printmessage16("Can't join two sectors with different ceiling bunchnums. See console.");
        return JOIN_REFUSED;
    }
    if (differ >= 2) {
        if (w0 < 0) {
            printmessage16("INTERNAL ERROR: nextwalls inconsistent!");
            return JOIN_REFUSED;
        }
        return editor_makeFloorBunchesEqual(s0, s1, w0, w1) ? JOIN_FLOORS_MERGED : JOIN_REFUSED;
    }
    return editor_joinSectors(s0, s1) ? JOIN_JOINED : JOIN_REFUSED;
}

int editor_innerLoopToSector(const Command2D& command) {
    const int w = command.lineHighlight;
    // A wall a deletion left behind under the selection lock is nothing under the pointer.
    if (!wallInMap(w) || walls[w].nextwall != -1) return 0;
    // A wall a highlight cut off from its neighbour borders a sector already: no hole behind it.
    if (editor_wallCutOff(w)) return 0;
    const int s = sectorofwall(w);
    if (!sectorInMap(s)) return 0;
    const int end = editor_newSectorFromLoop(s, w);
    if (end < numwalls || end > MAXWALLS) {
        printmessage16(end < numwalls ? "Can't make a sector out there."
                                      : "Making new sector from inner loop would exceed wall limits.");
        newnumwalls = -1;
        return 0;
    }
    const int ns = numsectors;
    for (int j = numwalls; j < end; ++j) {
        const int k = walls[j].nextwall;
        if (wallInMap(k)) {
            wallSet(k, &wall::nextwall, j);
            wallSet(k, &wall::nextsector, ns);
        }
        clearRorLinks(j);
    }
    numwalls = int16_t(end);
    newnumwalls = -1;
    ++numsectors;
    yaxSetBunch(ns, 0, -1);
    yaxSetBunch(ns, 1, -1);
    finishStructuralEdit();
    printmessage16("Inner loop made into new sector.");
    return 1;
}
