// The map-model services the map loader runs, in the small form the loader needs until the map model
// provides them: a sector search by point, the room-over-room bunch count and connectivity.

#include "engine/map/mapfile_local.h"

#include <cstdint>

namespace {
int32_t bunchCount;

// Even-odd crossing count over the sector's walls; walls whose point2 lies outside the map count as none.
bool sectorHolds(int s, int32_t x, int32_t y) {
    const WallRange range = sectorWalls(s);
    int crossings = 0;
    for (int w = range.first; w < range.end; ++w) {
        const int p2 = wallPoint2(w);
        if (p2 < 0) continue;
        const int64_t y1 = int64_t(walls[w].y) - y, y2 = int64_t(walls[p2].y) - y;
        if ((y1 ^ y2) >= 0) continue;
        const int64_t x1 = int64_t(walls[w].x) - x, x2 = int64_t(walls[p2].x) - x;
        if ((x1 ^ x2) >= 0) {
            if (x1 >= 0) crossings ^= 1;
        } else if (((x1 * y2 - x2 * y1) ^ y2) >= 0) {
            crossings ^= 1;
        }
    }
    return crossings != 0;
}
} // namespace

int mapfile_updatesector(int32_t x, int32_t y, int16_t* sectnum) {
    if (sectorInMap(*sectnum) && sectorHolds(*sectnum, x, y)) return *sectnum;
    for (int s = 0; s < numsectors; ++s) {
        if (sectorHolds(s, x, y)) return *sectnum = static_cast<int16_t>(s);
    }
    return *sectnum = -1;
}

void mapfile_recomputeBunches(int mode) {
    bunchCount = 0;
    if (mode == 1) return;
    bool used[256] = {};
    for (int s = 0; s < numsectors; ++s) {
        if (sectors[s].ceilingstat & 0x400) used[sectors[s].ceilingxpanning] = true;
    }
    for (bool u : used) bunchCount += u;
}

void mapfile_updateGrayMask(int32_t) {}
int mapfile_bunchCount() { return bunchCount; }
void mapfile_freeConnectivity() {}
void mapfile_computeConnectivity() {}
