/*
 * Follows a line through the map and records the tagged sectors, walls and sprites it meets.
 * clipsectorlist serves as the queue and clipSectorMap marks the sectors already queued, so none
 * is searched twice. In each sector the walls are tested before the sprites. A tagged hit pulls
 * endX and endY back to the hit point, and the tests that follow use that shorter line.
 */
#include "engine/map/neartag.h"

#include "engine/core/tables.h"
#include "engine/map/intersect.h"
#include "engine/map/clipstate.h"
#include "engine/map/hitscan.h"
#include "engine/map/mapdata.h"

namespace {
bool tagged(int16_t lotag, int16_t hitag, uint8_t flags) {
    return ((flags & NEARTAG_LOTAG) && lotag != 0) || ((flags & NEARTAG_HITAG) && hitag != 0);
}
} // namespace

void neartag(int32_t x, int32_t y, int32_t z, int16_t sectnum, int16_t angle, int16_t* tagSector,
             int16_t* tagWall, int16_t* tagSprite, int32_t* distance, int32_t range, uint8_t flags,
             NeartagSpriteFilter filter) {
    // The mask wraps any angle into the table, so -1 becomes 2047. The cosine is the sine 512
    // steps, a quarter turn, further on. The shift by 14 below takes 16384 as one: such an entry
    // with range 1000 gives 1000.
    const int32_t cosA = sineTable[(angle + 512) & 2047], sinA = sineTable[angle & 2047];
    const int32_t vx = static_cast<int32_t>((int64_t(range) * cosA) >> 14);
    const int32_t vy = static_cast<int32_t>((int64_t(range) * sinA) >> 14);
    int32_t endX = x + vx, endY = y + vy;
    *tagSector = *tagWall = *tagSprite = -1;
    *distance = 0;
    // The outputs are filled in before this return, so a caller reads -1 and 0 here too.
    if (!sectorInMap(sectnum) || !(flags & (NEARTAG_LOTAG | NEARTAG_HITAG))) return;

    // Projects a point on the search direction with a dot product, in 64 bits because the products
    // can pass 32.
    auto distanceAlong = [&](int32_t px, int32_t py) {
        return static_cast<int32_t>(((int64_t(px) - x) * cosA + (int64_t(py) - y) * sinA) >> 14);
    };

    clipClearSectorBits(clipSectorMap);
    clipBitSet(clipSectorMap, sectnum);
    clipsectorlist[0] = sectnum;
    clipsectnum = 1;
    // clipsectnum grows inside the loop, which is what makes the search breadth-first.
    for (int head = 0; head < clipsectnum; ++head) {
        const int s = clipsectorlist[head];
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            const int end = wallPoint2(w);
            if (end < 0) continue;
            const wall& wl = walls[w];
            const int next = sectorInMap(wl.nextsector) ? wl.nextsector : -1;
            const bool nextTagged = next >= 0 && tagged(sectors[next].lotag, sectors[next].hitag, flags);
            const bool wallTagged = tagged(wl.lotag, wl.hitag, flags);
            if (next < 0 && !wallTagged) continue;
            const int32_t x1 = wl.x, y1 = wl.y, x2 = walls[end].x, y2 = walls[end].y;
            // Skips walls seen from behind. From (0, 0), a wall from (10, -5) to (10, 5) compares
            // 50 with -50 and stays; with its ends swapped it compares -50 with 50 and is skipped.
            if ((int64_t(x1) - x) * (int64_t(y2) - y) < (int64_t(x2) - x) * (int64_t(y1) - y)) continue;
            int32_t ix, iy, iz;
            if (!lineintersect(x, y, z, endX, endY, z, x1, y1, x2, y2, &ix, &iy, &iz)) continue;
            if (nextTagged || wallTagged) {
                if (nextTagged) *tagSector = static_cast<int16_t>(next);
                if (wallTagged) *tagWall = static_cast<int16_t>(w);
                *distance = distanceAlong(ix, iy);
                endX = ix;
                endY = iy;
            }
            // A tagged opening is still queued after it shortens the line.
            if (next >= 0 && !clipBitTest(clipSectorMap, next) && clipsectnum < MAXCLIPSECTORS) {
                clipBitSet(clipSectorMap, next);
                clipsectorlist[clipsectnum++] = static_cast<int16_t>(next);
            }
        }
        if (flags & NEARTAG_NO_SPRITES) continue;
        clipForEachSectorSprite(s, [&](int i) {
            if (filter && filter(i)) return;
            if (!tagged(sprites[i].lotag, sprites[i].hitag, flags)) return;
            // The sprite test starts from the current end, which the walls above or earlier
            // sprites may have moved.
            vec3_t at{endX, endY, z};
            if (hitscanTrySprite(i, vec3_t{x, y, z}, vx, vy, 0, &at, 1)) {
                *tagSprite = static_cast<int16_t>(i);
                endX = at.x;
                endY = at.y;
                *distance = distanceAlong(at.x, at.y);
            }
        });
    }
}
