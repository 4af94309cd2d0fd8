#include "engine/prism/prism_wallsprite.h"

#include "engine/art/tiles.h"
#include "engine/core/divide.h"
#include "engine/core/testreset.h"

#include <cstdlib>
#include <cstring>

WallSpriteCacheEntry wallSpriteCache[WALL_SPRITE_CACHE_SIZE];

namespace {

const TestResetHook resetHook(prism_clearWallSpriteCache);

// Whether wall w of the sprite's sector may be the one it lies on: a solid wall, or an opening that does
// not hold the sprite's whole height.
bool wallMayHoldSprite(const wall& w, int32_t top, int32_t bottom) {
    if (w.nextsector == -1 || (w.cstat & 0x20)) return true;
    if (!sectorInMap(w.nextsector)) return true; // a damaged portal leads nowhere: a solid wall
    const sector& next = sectors[w.nextsector];
    return next.ceilingz > top || next.floorz < bottom;
}

} // namespace

void prism_clearWallSpriteCache() {
    std::memset(wallSpriteCache, 0, sizeof wallSpriteCache);
}

WallSpriteCacheEntry* prism_wallSpriteCacheEntry(const tsprite* spr) {
    const int owner = spr->owner;
    return owner >= 0 && owner < WALL_SPRITE_CACHE_SIZE ? &wallSpriteCache[owner] : nullptr;
}

int16_t prism_findWallForWallSprite(const tsprite* spr) {
    if (!sectorInMap(spr->sectnum)) return -1;
    const WallRange range = sectorWalls(spr->sectnum); // a sector without walls finds none below

    const int tile = spr->picnum;
    const int32_t tileHeight = tile >= 0 && tile < MAXTILES ? tileSize[tile].y : 0;
    const int32_t height = tileHeight * spr->yrepeat * 4;
    const int32_t top = int32_t(uint32_t(spr->z) - uint32_t(height)); // z grows downward
    const int64_t sx = spr->x, sy = spr->y;

    int64_t best = 1;
    int16_t found = -1;
    for (int w = range.first; w < range.end; w++) {
        const wall& wal = walls[w];
        if (!wallMayHoldSprite(wal, top, spr->z)) continue;
        const int p2 = wallPoint2(w);
        const int64_t x1 = wal.x, y1 = wal.y;
        const int64_t dx = p2 >= 0 ? walls[p2].x - x1 : 0, dy = p2 >= 0 ? walls[p2].y - y1 : 0;
        const int64_t t = (sx - x1) * dx + (sy - y1) * dy;
        if (t < 0) continue;
        const int64_t lengthSq = dx * dx + dy * dy;
        if (t > lengthSq) continue;
        // A wall without length is its one point (t = 0).
        const int64_t f = lengthSq > 0 ? divideS64Table(t << 15, lengthSq) << 15 : 0;
        const int32_t qx = int32_t(uint32_t(x1) + uint32_t((f * dx) >> 30));
        const int32_t qy = int32_t(uint32_t(y1) + uint32_t((f * dy) >> 30));
        const int64_t distance = std::llabs(sx - qx) + std::llabs(sy - qy);
        if (distance <= best) {
            found = int16_t(w);
            best = distance;
        }
    }
    return found;
}

int prism_segmentsIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            int32_t x4, int32_t y4) {
    const int64_t ax = int64_t(x2) - x1, ay = int64_t(y2) - y1;
    const int64_t bx = int64_t(x3) - x4, by = int64_t(y3) - y4;
    const int64_t cx = int64_t(x3) - x1, cy = int64_t(y3) - y1;
    const int64_t den = by * ax - bx * ay;
    if (den == 0) return 0;
    const int64_t along = by * cx - bx * cy;  // the crossing lies at along / den on A
    const int64_t across = cy * ax - cx * ay; // and at across / den on B
    if (den > 0) return along >= 0 && along < den && across >= 0 && across < den;
    return along > den && along < 0 && across > den && across < 0;
}

void prism_updateWallSpriteCache(const tsprite* spr, int16_t* wall, WallSpriteCacheEntry* entry) {
    const int owner = spr->owner;
    const bool hasCounter = owner >= 0 && owner < MAXSPRITES;
    if (entry && hasCounter && entry->wall != 0) {
        const uint32_t spriteCount = spriteChangeCount[owner];
        if (*wall == -1) {
            // No wall near the sprite where it stood: search again only once the sprite has changed.
            if (entry->checksum == spriteCount) return;
        } else if (uint16_t(*wall) < uint16_t(numwalls)) {
            if ((spriteCount ^ wallChangeCount[*wall]) == entry->checksum) return;
        }
        // Any other index names a wall no longer in the map: search again.
    }
    *wall = prism_findWallForWallSprite(spr);
    if (!entry) return;
    entry->wall = *wall;
    const uint32_t spriteCount = hasCounter ? spriteChangeCount[owner] : 0;
    if (*wall != -1) {
        entry->checksum = spriteCount ^ wallChangeCount[*wall];
        entry->recompute = 1;
    } else {
        entry->checksum = spriteCount;
    }
}
