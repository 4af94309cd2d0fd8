#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/mapdata.h"
#include "engine/map/neartag.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

namespace {

constexpr int kTile = 1; // 64 x 64: a face sprite at repeat 64 spans 16384 in z

class NeartagTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        testtiles_set(kTile, 64, 64);
        testtiles_install();
    }
    struct Found {
        int16_t sector, wall, sprite;
        int32_t distance;
    };
    Found search(int32_t x, int32_t y, int16_t sector, int16_t angle, int32_t range, uint8_t flags,
                 NeartagSpriteFilter filter = nullptr) {
        Found f{};
        neartag(x, y, -8000, sector, angle, &f.sector, &f.wall, &f.sprite, &f.distance, range, flags, filter);
        return f;
    }
};

// genmap_twoRooms (shared wall at x = 0) with the shared wall's lotag, sector 1's lotag and a face sprite
// in sector 1 at (1000, 0) with lotag 7 and hitag 9.
GenMap taggedRooms(int16_t wallTag, int16_t sectorTag) {
    GenMap map = genmap_twoRooms();
    for (GenWall& w : map.walls)
        if (w.nextsector == 1) w.lotag = wallTag;
    map.sectors[1].lotag = sectorTag;
    const int i = genmap_addSprite(map, 1, 1000, 0, 0, kTile);
    map.sprites[i].lotag = 7;
    map.sprites[i].hitag = 9;
    return map;
}

TEST_F(NeartagTest, RangeZeroFindsNothing) {
    ASSERT_GE(testmap_load(taggedRooms(5, 3), tempDir()), 0);
    const Found f = search(-1, 0, 0, 0, 0, NEARTAG_LOTAG);
    EXPECT_EQ(f.sector, -1);
    EXPECT_EQ(f.wall, -1);
    EXPECT_EQ(f.sprite, -1);
    EXPECT_EQ(f.distance, 0);
}

TEST_F(NeartagTest, FlagsWithoutATagKindFindNothing) {
    ASSERT_GE(testmap_load(taggedRooms(5, 3), tempDir()), 0);
    const Found f = search(-1024, 0, 0, 0, 4096, NEARTAG_NO_SPRITES);
    EXPECT_EQ(f.wall, -1);
    EXPECT_EQ(f.sector, -1);
}

// Looking along +x from (-1024, 0): the tagged shared wall and the tagged sector behind it lie 1024
// away; the sprite beyond them is farther and is not taken.
TEST_F(NeartagTest, NearestWallAndSectorOnTheLine) {
    const GenMap map = taggedRooms(5, 3);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const Found f = search(-1024, 0, 0, 0, 4096, NEARTAG_LOTAG);
    EXPECT_EQ(f.wall, genmap_findWall(map, 0, -1024, 0, 1024));
    EXPECT_EQ(f.sector, 1);
    EXPECT_EQ(f.sprite, -1);
    EXPECT_EQ(f.distance, 1024);
}

// With the sprite nearer than the tagged far wall, both are reported and the sprite sets the distance.
TEST_F(NeartagTest, NearerSpriteSetsTheDistanceAndBothStay) {
    GenMap map = taggedRooms(0, 0);
    for (GenWall& w : map.walls)
        if (w.x == 2048 && w.y == -1024) w.lotag = 4; // the far right wall of sector 1
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const Found f = search(-1024, 0, 0, 0, 8192, NEARTAG_LOTAG);
    EXPECT_EQ(f.wall, genmap_findWall(map, 2048, -1024, 2048, 1024));
    EXPECT_EQ(f.sprite, 0);
    EXPECT_EQ(f.sector, -1);
    EXPECT_EQ(f.distance, 2024); // the sprite's strip at x = 1000
    // hitag only: the sprite has one, the wall none.
    const Found hitag = search(-1024, 0, 0, 0, 8192, NEARTAG_HITAG);
    EXPECT_EQ(hitag.wall, -1);
    EXPECT_EQ(hitag.sprite, 0);
    // A filter that refuses the sprite leaves the wall alone.
    const Found filtered = search(-1024, 0, 0, 0, 8192, NEARTAG_LOTAG, [](int32_t) { return int32_t(1); });
    EXPECT_EQ(filtered.sprite, -1);
    EXPECT_EQ(filtered.wall, genmap_findWall(map, 2048, -1024, 2048, 1024));
    EXPECT_EQ(filtered.distance, 3072);
}

// The tag kinds and flags one at a time, looking along +x from (-1024, 0) unless said otherwise.
TEST_F(NeartagTest, TagKindsAndFlags) {
    struct Case {
        const char* name;
        int16_t wallTag, sectorTag;
        int32_t x;
        uint8_t flags;
        bool wall;
        int16_t sector, sprite;
        int32_t distance;
    };
    const Case cases[] = {
        // A tagged wall before an untagged sector: the wall only.
        {"TaggedWallUntaggedSector", 5, 0, -1024, NEARTAG_LOTAG, true, -1, -1, 1024},
        // Standing on the shared wall's line: it is still examined, at distance 0.
        {"OnTheWallsLine", 0, 3, 0, NEARTAG_LOTAG, false, 1, -1, 0},
        // Only the sprite is tagged; bit 2 leaves the sprites out.
        {"SpriteFound", 0, 0, -1024, NEARTAG_LOTAG, false, -1, 0, 2024},
        {"NoSprites", 0, 0, -1024, NEARTAG_LOTAG | NEARTAG_NO_SPRITES, false, -1, -1, 0},
    };
    for (const Case& c : cases) {
        const GenMap map = taggedRooms(c.wallTag, c.sectorTag);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        const Found f = search(c.x, 0, 0, 0, 8192, c.flags);
        EXPECT_EQ(f.wall, c.wall ? genmap_findWall(map, 0, -1024, 0, 1024) : -1) << c.name;
        EXPECT_EQ(f.sector, c.sector) << c.name;
        EXPECT_EQ(f.sprite, c.sprite) << c.name;
        EXPECT_EQ(f.distance, c.distance) << c.name;
    }
}

// A tagged sprite exactly as far as a tagged wall already found is not taken: a sprite must be nearer by
// more than one unit.
TEST_F(NeartagTest, SpriteAtTheWallsDistanceIsNotTaken) {
    GenMap map = taggedRooms(5, 0);
    const int i = genmap_addSprite(map, 0, 0, 0, 0, kTile); // on the shared wall's line, in sector 0
    map.sprites[i].lotag = 1;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const Found f = search(-1024, 0, 0, 0, 4096, NEARTAG_LOTAG);
    EXPECT_EQ(f.wall, genmap_findWall(map, 0, -1024, 0, 1024));
    EXPECT_EQ(f.sprite, -1);
    EXPECT_EQ(f.distance, 1024);
}

TEST_F(NeartagTest, BadSectorFindsNothing) {
    ASSERT_GE(testmap_load(taggedRooms(5, 3), tempDir()), 0);
    for (int16_t s : {int16_t(-1), int16_t(2), int16_t(4095)}) {
        const Found f = search(-1024, 0, s, 0, 4096, NEARTAG_LOTAG);
        EXPECT_EQ(f.wall, -1);
        EXPECT_EQ(f.sector, -1);
    }
}

// Along y = 1 from wedge 0 of a ring, the line crosses every spoke of the upper half: with 600 wedges
// that is 300 openings and the tagged rim of the wedge at the far end is found; with 1100 wedges the
// 550 openings pass the queue's 512 entries, the far wedges are not searched, and nothing is found.
TEST_F(NeartagTest, RingStaysWithinTheQueue) {
    for (int count : {600, 1100}) {
        GenMap map = genmap_ring(count, 8192);
        for (GenWall& w : map.walls)
            if (w.nextwall < 0) w.lotag = 1;
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        const Found f = search(600, 1, 0, 1024, 20000, NEARTAG_LOTAG); // angle 1024: along -x
        if (count == 600) {
            ASSERT_GE(f.wall, 0);
            EXPECT_LT(walls[f.wall].x, -8000);
        } else {
            EXPECT_EQ(f.wall, -1);
        }
    }
}

} // namespace
