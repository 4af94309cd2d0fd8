// Pointing the walls above and below a wall at another wall.
#include "editor/services/yaxpartners.h"

#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

void editor_setYaxPartnerLinks(int w, int t) {
    if (w < 0 || w >= WALL_SLOTS || !yaxMapHasBunches()) return;
    const wall& from = walls[w];
    // The links are read from the record itself: w may be a copy that is not part of the map yet.
    if (from.cstat & 0x400) {
        const int above = from.lotag;
        if (wallInMap(above)) yaxSetNextWall(above, 1, t < 0 ? -1 : t);
    }
    if (from.cstat & 0x800) {
        const int below = from.extra;
        if (wallInMap(below)) yaxSetNextWall(below, 0, t < 0 ? -1 : t);
    }
}
