#include "editor/mapops/wallcheck.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/services/statusline.h"

#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/walllist.h"

int editor_checkLinePointers(const Command2D& command) {
    const int w = command.lineHighlight;
    // A pick a deletion left behind under the selection lock names a wall slot past the map.
    if (!wallInMap(w)) return 0;
    wallFindNextWall(w, sectorofwall(w));
    printmessage16("Checked pointers of highlighted line.");
    mapChanged = 1;
    computeSectorConnectivity();
    return 1;
}

int editor_checkAllPointers(int (*confirm)(const char* question)) {
    if (yaxBunchCount != 0 && confirm && !confirm("Really check all wall pointers in ROR map?")) return 0;
    printmessage16("CHECKING ALL POINTERS!");
    for (int s = 0; s < numsectors; ++s) {
        const int first = sectors[s].wallptr;
        if (!wallInMap(first)) continue;
        int lowest = first;
        for (int w = first; w < numwalls; ++w) {
            const int p = walls[w].point2;
            if (wallInMap(p) && p < lowest) lowest = p;
        }
        if (lowest != first) sectorSet(s, &sector::wallptr, lowest);
    }
    for (int s = 0; s < numsectors; ++s) {
        const int first = sectors[s].wallptr;
        if (!wallInMap(first)) continue;
        const int end = s + 1 < numsectors ? sectors[s + 1].wallptr : numwalls;
        if (end < first || end > numwalls) continue;
        if (sectors[s].wallnum != end - first) sectorSet(s, &sector::wallnum, end - first);
    }
    for (int w = 0; w < numwalls; ++w) {
        wallSet(w, &wall::nextsector, -1);
        wallSet(w, &wall::nextwall, -1);
    }
    for (int s = 0; s < numsectors; ++s) {
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w)
            wallFindNextWall(w, s);
    }
    printmessage16("ALL POINTERS CHECKED!");
    // Left Shift, still down from the keys, has the 2D loop write the pointer's coordinates over the line
    // on its next pass: the result is held there until the user acts.
    editor_holdNotice();
    mapChanged = 1;
    computeSectorConnectivity();
    return 1;
}
