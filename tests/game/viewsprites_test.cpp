// The game's pass over the 3D view's sprites: item sizes, the sector's light (kept within the shade
// range), the recoloured item, turning items and voxel slots, and what render mode 4 leaves out.

#include "game/viewsprites.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/map/mapdata.h"
#include "engine/video/videomode.h"
#include "game/gameext.h"
#include "game/voxellist.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class ViewSpritesTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        numsectors = 3;
        // Sector 0: sky ceiling shade 10, floor shade 20. Sector 1: plain ceiling, floor shade -30.
        // Sector 2: a very dark floor.
        sectors[0].ceilingstat = 1;
        sectors[0].ceilingshade = 10;
        sectors[0].floorshade = 20;
        sectors[1].ceilingshade = 50;
        sectors[1].floorshade = -30;
        sectors[2].floorshade = 127;
        std::fill(std::begin(gameext_tileToVoxel), std::end(gameext_tileToVoxel), -1);
        gameext_tileToVoxel[1770] = 40;
        gameext_tileToVoxel[1765] = 41;
        r_voxels = 1;
        currentRendmode = 0;
    }
    tsprite& add(int picnum, int sector, int8_t shade = 0, uint8_t pal = 0) {
        tsprite& t = tsprites[tspriteCount++];
        t = {};
        t.picnum = int16_t(picnum);
        t.sectnum = int16_t(sector);
        t.shade = shade;
        t.pal = pal;
        t.xrepeat = t.yrepeat = 64;
        t.ang = 100;
        t.cstat = 0x31;
        t.clipdist = 0x01;
        return t;
    }
};

struct Expect {
    int picnum, sector;
    int8_t shade;
    uint8_t pal;
    // after one pass
    int picnumAfter;
    uint8_t xrepeat, yrepeat;
    int8_t shadeAfter;
    uint8_t palAfter;
    int16_t ang;
    uint16_t cstat;
    uint8_t clipdist;
};

TEST_F(ViewSpritesTest, ThePassTable) {
    const Expect table[] = {
        // sizes; lit by the sky ceiling (10) in sector 0
        {1765, 0, 0, 0, 41, 39, 45, 16, 0, 100, 0x01, 0x11},   // sized, then its voxel (not a turning one)
        {1779, 0, 0, 0, 1779, 36, 33, 16, 0, 100, 0x31, 0x01}, // sized only
        {3031, 1, 0, 0, 3031, 59, 71, -24, 0, 4, 0x31, 0x01},  // floor-lit (-30), turning
        // the recoloured item, unless it carries palette 19
        {3030, 1, 0, 5, 3030, 82, 84, -24, 17, 4, 0x31, 0x01},
        {3030, 1, 0, 19, 3030, 82, 84, -24, 19, 4, 0x31, 0x01},
        // turning item with a voxel: turned, swapped, face sprite
        {1770, 0, 0, 0, 40, 64, 64, 16, 0, 4, 0x01, 0x11},
        // plain sprite
        {5, 1, 3, 2, 5, 64, 64, -21, 2, 100, 0x31, 0x01},
        // shade sums are kept in range: a dark sector never wraps an item to bright
        {5, 2, 100, 0, 5, 64, 64, 127, 0, 100, 0x31, 0x01},
        {5, 1, -120, 0, 5, 64, 64, -128, 0, 100, 0x31, 0x01},
    };
    for (const Expect& e : table)
        add(e.picnum, e.sector, e.shade, e.pal);
    sprites[0].picnum = 1770;
    const sprite mapSprite = sprites[0];
    gameext_prepareViewSprites();
    EXPECT_EQ(gameext_itemAngle, 4);
    for (size_t i = 0; i < std::size(table); i++) {
        SCOPED_TRACE(i);
        const Expect& e = table[i];
        const tsprite& t = tsprites[i];
        EXPECT_EQ(t.picnum, e.picnumAfter);
        EXPECT_EQ(t.xrepeat, e.xrepeat);
        EXPECT_EQ(t.yrepeat, e.yrepeat);
        EXPECT_EQ(t.shade, e.shadeAfter);
        EXPECT_EQ(t.pal, e.palAfter);
        EXPECT_EQ(t.ang, e.ang);
        EXPECT_EQ(t.cstat, e.cstat);
        EXPECT_EQ(t.clipdist, e.clipdist);
    }
    EXPECT_EQ(memcmp(&sprites[0], &mapSprite, sizeof mapSprite), 0); // the map's sprites stay
}

TEST_F(ViewSpritesTest, RenderModeFourAndTheSwitchesLeaveVoxelsAndTurningOut) {
    struct Case {
        int rendmode, rvoxels;
        uint8_t voxelsOn, rotate, sizes;
        bool swapped, turned, sized;
    } cases[] = {
        {0, 1, 1, 1, 1, true, true, true},   {4, 1, 1, 1, 1, false, false, true},
        {0, 0, 1, 1, 1, false, false, true}, {0, 1, 0, 1, 1, false, false, true},
        {0, 1, 1, 0, 1, true, false, true},  {0, 1, 1, 1, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rendmode * 1000 + c.rvoxels * 100 + c.voxelsOn * 10 + c.rotate);
        currentRendmode = c.rendmode;
        r_voxels = c.rvoxels;
        gameext_voxelsOn = c.voxelsOn;
        gameext_rotateItems = c.rotate;
        gameext_itemSizes = c.sizes;
        gameext_itemAngle = 0;
        tspriteCount = 0;
        add(1770, 0);       // turning, with a voxel
        add(3030, 1, 0, 0); // sized, turning, recoloured
        gameext_prepareViewSprites();
        EXPECT_EQ(tsprites[0].picnum, c.swapped ? 40 : 1770);
        EXPECT_EQ(tsprites[0].clipdist & GAMEEXT_TSPRITE_VOXEL, c.swapped ? GAMEEXT_TSPRITE_VOXEL : 0);
        EXPECT_EQ(tsprites[1].ang, c.turned ? 4 : 100);
        EXPECT_EQ(tsprites[1].xrepeat, c.sized ? 82 : 64);
        EXPECT_EQ(tsprites[1].pal, 17);    // always
        EXPECT_EQ(tsprites[1].shade, -24); // always
    }
}

// Picture 0 and voxel slot 0 are ordinary numbers; the tsprite past the frame's count is not touched.
TEST_F(ViewSpritesTest, FirstPictureFirstSlotAndTheCount) {
    gameext_tileToVoxel[0] = 3;
    gameext_tileToVoxel[1779] = 0;
    add(0, 1);
    add(1779, 1);
    tsprite& outside = add(MAXTILES - 1, MAXSECTORS - 1);
    outside.picnum = MAXTILES; // no picture and no sector of the map: only the shade bias
    outside.sectnum = MAXSECTORS;
    outside.shade = 3;
    sectors[MAXSECTORS].floorshade = sectors[MAXSECTORS].ceilingshade = 40; // a spare slot, not a sector
    tsprite& past = add(1765, 1);
    const tsprite before = past;
    tspriteCount--;
    gameext_prepareViewSprites();
    EXPECT_EQ(tsprites[0].picnum, 3);
    EXPECT_EQ(tsprites[0].clipdist & GAMEEXT_TSPRITE_VOXEL, GAMEEXT_TSPRITE_VOXEL);
    EXPECT_EQ(tsprites[1].picnum, 0);
    EXPECT_EQ(tsprites[1].clipdist & GAMEEXT_TSPRITE_VOXEL, GAMEEXT_TSPRITE_VOXEL);
    EXPECT_EQ(tsprites[1].cstat & 0x30, 0);
    EXPECT_EQ(tsprites[2].picnum, MAXTILES);
    EXPECT_EQ(tsprites[2].shade, 3 + 6);
    EXPECT_EQ(tsprites[2].clipdist & GAMEEXT_TSPRITE_VOXEL, 0);
    EXPECT_EQ(memcmp(&past, &before, sizeof before), 0);
    sectors[MAXSECTORS].floorshade = sectors[MAXSECTORS].ceilingshade = 0;
}

TEST_F(ViewSpritesTest, ItemsTurnAFullCircleEvery512Passes) {
    for (int pass = 1; pass <= 511; pass++)
        gameext_prepareViewSprites();
    EXPECT_EQ(gameext_itemAngle, 2044);
    gameext_prepareViewSprites();
    EXPECT_EQ(gameext_itemAngle, 0);
}

// The size and turning tables as whole tables: every picture number is asked, and exactly the listed
// pictures answer, with their listed repeats.
TEST_F(ViewSpritesTest, ItemTables) {
    struct Size {
        int picnum, xrepeat, yrepeat;
    };
    const Size sizes[] = {
        {1765, 39, 45}, {1769, 39, 45}, {1773, 39, 45}, {1777, 39, 45}, {1767, 36, 33}, {1771, 36, 33},
        {1775, 36, 33}, {1779, 36, 33}, {1794, 57, 58}, {1797, 43, 40}, {1807, 43, 40}, {1805, 32, 34},
        {1808, 64, 47}, {1810, 30, 38}, {1811, 50, 54}, {1817, 54, 52}, {1819, 46, 47}, {1829, 37, 30},
        {1846, 47, 40}, {1847, 47, 40}, {3030, 82, 84}, {3031, 59, 71},
    };
    const std::vector<int> turning = {1766, 1770, 1774, 1778, 1782, 1793, 1794, 1796, 1797, 1799, 1800,
                                      1801, 1802, 1803, 1804, 1805, 1807, 1808, 1809, 1810, 1811, 1812,
                                      1813, 1814, 1817, 1818, 1819, 1820, 1823, 1824, 1829, 1831, 1837,
                                      1842, 1843, 3030, 3031, 3035, 3046, 3050, 3054, 3058, 3059};
    ASSERT_EQ(turning.size(), 43u);
    for (int p = -1; p <= MAXTILES; p++) {
        uint8_t x = 7, y = 9;
        const Size* row = nullptr;
        for (const Size& s : sizes)
            if (s.picnum == p) row = &s;
        ASSERT_EQ(gameext_itemDisplaySize(p, &x, &y), row ? 1 : 0) << p;
        EXPECT_EQ(x, row ? row->xrepeat : 7) << p;
        EXPECT_EQ(y, row ? row->yrepeat : 9) << p;
        const bool turns = std::find(turning.begin(), turning.end(), p) != turning.end();
        ASSERT_EQ(gameext_isTurningItem(p), turns ? 1 : 0) << p;
    }
}

} // namespace
