// The game's pass over the 3D view's sprites.
#include "game/viewsprites.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/core/testreset.h"
#include "engine/map/mapdata.h"
#include "engine/video/videomode.h"
#include "game/gameext.h"
#include "game/voxellist.h"

#include <algorithm>
#include <iterator>

int16_t gameext_itemAngle;

namespace {

void reset() {
    gameext_itemAngle = 0;
}
const TestResetHook resetHook(reset);

struct ItemSize {
    int16_t picnum;
    uint8_t xrepeat, yrepeat;
};
constexpr ItemSize itemSizes[] = {
    {1765, 39, 45}, {1769, 39, 45}, {1773, 39, 45}, {1777, 39, 45}, {1767, 36, 33}, {1771, 36, 33},
    {1775, 36, 33}, {1779, 36, 33}, {1794, 57, 58}, {1797, 43, 40}, {1807, 43, 40}, {1805, 32, 34},
    {1808, 64, 47}, {1810, 30, 38}, {1811, 50, 54}, {1817, 54, 52}, {1819, 46, 47}, {1829, 37, 30},
    {1846, 47, 40}, {1847, 47, 40}, {3030, 82, 84}, {3031, 59, 71},
};

// Turning items as inclusive picture ranges.
constexpr int16_t turningItems[][2] = {
    {1766, 1766}, {1770, 1770}, {1774, 1774}, {1778, 1778}, {1782, 1782}, {1793, 1794}, {1796, 1797},
    {1799, 1805}, {1807, 1814}, {1817, 1820}, {1823, 1824}, {1829, 1829}, {1831, 1831}, {1837, 1837},
    {1842, 1843}, {3030, 3031}, {3035, 3035}, {3046, 3046}, {3050, 3050}, {3054, 3054}, {3058, 3059},
};

constexpr uint8_t GLOW_PALETTE = 17, GLOW_KEPT_PALETTE = 19;
constexpr uint16_t SPRITE_ALIGNMENT_BITS = 0x30; // wall or floor alignment; cleared: a face sprite

// A shade sum kept in the shade's range: a dark sector must not wrap its items around to bright.
int8_t clampShade(int value) {
    return int8_t(std::clamp(value, -128, 127));
}

// Per picture: bit 7 a turning item, bits 0-6 the size table's row + 1 (0: no game size). Built once from
// the tables, so the per-sprite work of a frame is one lookup.
struct ItemLookup {
    uint8_t byTile[MAXTILES] = {};
    ItemLookup() {
        for (size_t k = 0; k < std::size(itemSizes); k++)
            byTile[itemSizes[k].picnum] = uint8_t(k + 1);
        for (const auto& range : turningItems)
            for (int p = range[0]; p <= range[1]; p++)
                byTile[p] |= 0x80;
    }
};
const ItemLookup& lookup() {
    static const ItemLookup table;
    return table;
}
uint8_t itemBits(int picnum) {
    return picnum >= 0 && picnum < MAXTILES ? lookup().byTile[picnum] : 0;
}

} // namespace

int gameext_itemDisplaySize(int picnum, uint8_t* xrepeat, uint8_t* yrepeat) {
    const int row = itemBits(picnum) & 0x7F;
    if (!row) return 0;
    *xrepeat = itemSizes[row - 1].xrepeat;
    *yrepeat = itemSizes[row - 1].yrepeat;
    return 1;
}

int gameext_isTurningItem(int picnum) {
    return itemBits(picnum) >> 7;
}

void gameext_prepareViewSprites() {
    gameext_itemAngle = int16_t(gameext_itemAngle + GAMEEXT_ITEM_TURN_STEP);
    if (gameext_itemAngle >= 2048) gameext_itemAngle = 0;
    const bool voxels = gameext_voxelsOn && r_voxels != 0 && currentRendmode != GAMEEXT_LUSTER_RENDMODE;
    const int count = std::clamp(tspriteCount, 0, int32_t(MAXSPRITESONSCREEN));
    for (int i = 0; i < count; i++) {
        tsprite& t = tsprites[i];
        if (gameext_itemSizes) gameext_itemDisplaySize(t.picnum, &t.xrepeat, &t.yrepeat);
        int shade = t.shade + GAMEEXT_ITEM_SHADE_BIAS;
        if (t.sectnum >= 0 && t.sectnum < MAXSECTORS) {
            const sector& s = sectors[t.sectnum];
            shade += (s.ceilingstat & 1) ? s.ceilingshade : s.floorshade;
        }
        t.shade = clampShade(shade);
        if (t.picnum == GAMEEXT_GLOW_TILE && t.pal != GLOW_KEPT_PALETTE) t.pal = GLOW_PALETTE;
        if (!voxels) continue;
        if (gameext_rotateItems && gameext_isTurningItem(t.picnum)) t.ang = gameext_itemAngle;
        if (t.picnum >= 0 && t.picnum < MAXTILES && gameext_tileToVoxel[t.picnum] >= 0) {
            t.picnum = int16_t(gameext_tileToVoxel[t.picnum]);
            t.clipdist |= GAMEEXT_TSPRITE_VOXEL;
            t.cstat &= uint16_t(~SPRITE_ALIGNMENT_BITS);
        }
    }
}
