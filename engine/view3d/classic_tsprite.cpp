/*
 * Collects the sprites met by the sector scan, by one of two routes. In the no-draw pass a
 * sprite's number is filed in the list of the level being scanned and in those of neighbouring
 * levels its height reaches into; otherwise, on maps without bunches, it is appended to the
 * frame's tsprite list. The depth and bunch arrays run parallel to the sprite lists and share
 * their count.
 */
#include "engine/view3d/classic_tsprite.h"

#include "engine/art/tiles.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

#include <cstring>

tsprite* tspriteDrawOrder[MAXSPRITESONSCREEN + 1];
TspriteScreen tspriteScreen[MAXSPRITESONSCREEN];

namespace {

void tspriteListReset() {
    std::memset(tspriteDrawOrder, 0, sizeof(tspriteDrawOrder));
    std::memset(tspriteScreen, 0, sizeof(tspriteScreen));
}
const TestResetHook resetHook(tspriteListReset);

// Tile values read through a tsprite's picnum, which the editor or the game may have set to anything:
// a tile outside the store reads as a tile of no size and no offsets.
int tileHeightOf(int pic) {
    return classicValidTile(pic) ? tileSize[pic].y : 0;
}
int tileYOffsetOf(int pic) {
    return classicValidTile(pic) ? tileAnim[pic].yOffset : 0;
}

// Drops the entry silently when the level is out of range or full, so the carrying loops below
// need not check for room.
void fileUnderLevel(int level, uint16_t entry, int depth, int bunch) {
    if (level < 0 || level >= YAX_LEVELS) return;
    const int n = yaxLevelSpriteCount[level];
    if (n >= YAX_LEVEL_SPRITES) return;
    yaxLevelSprites[level][n] = entry;
    yaxLevelSpriteDepth[level][n] = int16_t(depth);
    yaxLevelSpriteBunch[level][n] = uint8_t(bunch);
    yaxLevelSpriteCount[level] = int16_t(n + 1);
}

int fileInLevels(int16_t i, int s) {
    if (yaxFirstMaskDraw) return 0;
    const int level = yaxDrawLevel;
    if (level < 0 || level >= YAX_LEVELS) return 0;
    if (yaxLevelSpriteCount[level] >= YAX_LEVEL_SPRITES) return 1;
    if (i < 0 || i >= MAXSPRITES) return 0;
    const uint16_t base = uint16_t(i);
    // The tag takes the top two bits of the entry, so the sprite number must leave them free.
    if (yaxDrawBunch >= 0)
        fileUnderLevel(level, base | YAX_SPRITE_IN_BUNCH, 0, yaxDrawBunch);
    else
        fileUnderLevel(level, base, 0, 0);

    const sprite& spr = sprites[i];
    // A floor-aligned sprite is filed under its own level only.
    if ((spr.cstat & 0x30) == 0x20) return 0;
    // Heights are in z units, which grow downward. A 64-high tile with yrepeat 64 and no tile
    // offset has h = 4096 and spans z - 16384 to z; with bit 0x80 it is shifted by 2 * h and spans
    // z - 8192 to z + 8192.
    const int64_t h = int64_t(tileHeightOf(spr.picnum)) * spr.yrepeat;
    const int16_t off =
        int16_t(((spr.cstat & 0x80) ? 2 * h : 0) - 4 * spr.yrepeat * tileYOffsetOf(spr.picnum));
    const int64_t top = int64_t(spr.z) + off - 4 * h;
    const int64_t bottom = int64_t(spr.z) + off;
    const int32_t x = spr.x, y = spr.y;

    if (level > 0 && sectorInMap(s)) {
        int cur = s;
        // Climbs one level per step while the sprite's top is above the ceiling at its position.
        // Moving cur to the sector across makes the next test use that sector's ceiling, and k
        // records how many levels the sprite was carried.
        for (int k = 1;; k++) {
            const int across = yaxFindSectorAcross(x, y, cur, 0);
            if (!sectorInMap(across) || !(top < getceilzofslope(cur, x, y))) break;
            fileUnderLevel(level - k, base | YAX_SPRITE_CARRIED_UP, k, 0);
            if (level - k == 0) break;
            cur = across;
        }
    }
    if (level < YAX_LEVELS - 1 && sectorInMap(s)) {
        int cur = s;
        // The same walk downward, comparing the sprite's bottom with each floor and ending at the
        // last level.
        for (int k = 1;; k++) {
            const int across = yaxFindSectorAcross(x, y, cur, 1);
            if (!sectorInMap(across) || !(bottom > getflorzofslope(cur, x, y))) break;
            fileUnderLevel(level + k, base | YAX_SPRITE_CARRIED_DOWN, k, 0);
            if (level + k == YAX_LEVELS - 1) break;
            cur = across;
        }
    }
    return 0;
}

} // namespace

int addTsprite(int16_t sprite, int sector) {
    if (yaxNoDraw) return fileInLevels(sprite, sector);
    if (yaxBunchCount != 0) return 0;
    if (tspriteCount >= MAXSPRITESONSCREEN) return 1;
    return tspriteAppend(sprite) < 0 ? 1 : 0;
}
