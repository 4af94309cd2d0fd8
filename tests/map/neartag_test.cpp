#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/mapdata.h"
#include "engine/map/neartag.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <cmath>
#include <numbers>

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

// Three sectors in a row across the map, A, B and C, met by a line of sight at angle 300 (off both axes)
// from a point in A. Each boundary is slanted against the line and crosses it at a set distance along it;
// the tags sit at unequal distances: A's wall into B (hitag) at 150000, B (hitag), B's wall into C (hitag)
// and C (lotag) at 330000, C's far wall (both) at 500000, and sprites in B at 200000 (hitag only) and 250000
// (lotag only) and in C at 420000 (both). A carries a lotag too, for the searches that look back. The
// distances reach past 2^31 / 16384 in x and y, where the products of the distance along the line wrap
// in 32 bits. Two starts: one where x and y stay within 100000 of each other along the line, one where they
// differ by 400000 and more, so that a y put for an x anywhere in the search changes which side of a wall
// the start lies on.
class NeartagAcrossTheMapTest : public NeartagTest, public ::testing::WithParamInterface<GenPoint> {
protected:
    static constexpr int16_t kAngle = 300;
    // The point `along` units along the line from the start and `aside` units to its left.
    static GenPoint at(int32_t along, int32_t aside) {
        const double c = std::cos(kAngle * std::numbers::pi / 1024),
                     s = std::sin(kAngle * std::numbers::pi / 1024);
        return {GetParam().x + int32_t(std::lround(along * c - aside * s)),
                GetParam().y + int32_t(std::lround(along * s + aside * c))};
    }
    void SetUp() override {
        NeartagTest::SetUp();
        const int32_t bounds[] = {-60000, 150000, 330000, 500000};
        for (int k = 0; k < 3; ++k)
            genmap_addSector(map, {at(bounds[k] - 20000, -60000), at(bounds[k + 1] - 20000, -60000),
                                   at(bounds[k + 1] + 20000, 60000), at(bounds[k] + 20000, 60000)});
        genmap_joinSectors(map, 0, 1);
        genmap_joinSectors(map, 1, 2);
        map.sectors[0].lotag = 99;
        map.sectors[1].hitag = 22;
        map.sectors[2].lotag = 33;
        wallAB = wallBetween(0, 1);
        wallBC = wallBetween(1, 2);
        map.walls[wallAB].hitag = 11;
        map.walls[wallBC].hitag = 44;
        for (size_t w = 0; w < map.walls.size(); ++w)
            if (genmap_sectorOfWall(map, int(w)) == 2 && map.walls[w].nextsector < 0) {
                const GenWall& a = map.walls[w];
                const GenWall& b = map.walls[map.walls[w].point2];
                const int64_t dx = a.x - b.x, dy = a.y - b.y;
                if (dx * dx + dy * dy < int64_t(150000) * 150000) { // the far end, not a long side
                    farWall = int(w);
                    map.walls[w].lotag = 77;
                    map.walls[w].hitag = 88;
                }
            }
        addSprite(1, 250000, 55, 0);
        addSprite(1, 200000, 0, 66);
        addSprite(2, 420000, 12, 13);
        ASSERT_GE(farWall, 0);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
    }
    int wallBetween(int from, int to) const {
        for (size_t w = 0; w < map.walls.size(); ++w)
            if (genmap_sectorOfWall(map, int(w)) == from && map.walls[w].nextsector == to) return int(w);
        return -1;
    }
    void addSprite(int sector, int32_t along, int16_t lotag, int16_t hitag) {
        const GenPoint p = at(along, 0);
        const int i = genmap_addSprite(map, sector, p.x, p.y, 0, kTile);
        map.sprites[i].lotag = lotag;
        map.sprites[i].hitag = hitag;
    }
    Found searchFrom(int32_t along, int16_t sector, int16_t angle, int32_t range, uint8_t flags) {
        const GenPoint p = at(along, 0);
        return search(p.x, p.y, sector, angle, range, flags);
    }
    GenMap map;
    int wallAB = -1, wallBC = -1, farWall = -1;
};

TEST_P(NeartagAcrossTheMapTest, TagsAtUnequalDistances) {
    struct Case {
        const char* name;
        int32_t from; // distance of the start along the line
        int16_t sector, angle;
        int32_t range;
        uint8_t flags;
        int wall; // 0: none, 1: A into B, 2: B into C, 3: C's far end
        int16_t tagSector, sprite;
        int32_t distance;
    };
    const int16_t back = kAngle + 1024;
    const Case cases[] = {
        // From A: with hitags the first boundary ends the search (its wall and the sector behind it); with
        // lotags the search goes on through B to C and B's nearer sprite.
        {"HitagStopsAtTheFirstWall", 0, 0, kAngle, 600000, NEARTAG_HITAG, 1, 1, -1, 150000},
        {"LotagOnThroughB", 0, 0, kAngle, 600000, NEARTAG_LOTAG, 0, 2, 0, 250000},
        {"LotagNoSpritesFarIntoC", -40000, 0, kAngle, 600000, NEARTAG_LOTAG | NEARTAG_NO_SPRITES, 0, 2, -1,
         370000},
        // From B: the sector or wall beyond at 330000 and the nearer sprite of the kind asked for.
        {"LotagSectorBeyondAndSprite", 160000, 1, kAngle, 600000, NEARTAG_LOTAG, 0, 2, 0, 90000},
        {"HitagWallBeyondAndSprite", 160000, 1, kAngle, 600000, NEARTAG_HITAG, 2, -1, 1, 40000},
        {"BothKindsTheNearerSprite", 160000, 1, kAngle, 600000, NEARTAG_LOTAG | NEARTAG_HITAG, 2, 2, 1,
         40000},
        {"BothKindsNoSprites", 160000, 1, kAngle, 600000, NEARTAG_LOTAG | NEARTAG_HITAG | NEARTAG_NO_SPRITES,
         2, 2, -1, 170000},
        {"ShortRangeReachesOnlyTheSprite", 160000, 1, kAngle, 120000, NEARTAG_LOTAG, 0, -1, 0, 90000},
        // From C: its far wall and, nearer, its sprite.
        {"FarWallAndSpriteInC", 340000, 2, kAngle, 600000, NEARTAG_LOTAG, 3, -1, 2, 80000},
        // Looking back from C and from B: the sector behind and the nearer sprite, the other one of B's two.
        {"BackFromC", 480000, 2, back, 600000, NEARTAG_HITAG, 0, 1, 2, 60000},
        {"BackFromB", 320000, 1, back, 600000, NEARTAG_LOTAG | NEARTAG_HITAG, 0, 0, 0, 70000},
        {"BackFromBNoSprites", 320000, 1, back, 600000, NEARTAG_LOTAG | NEARTAG_NO_SPRITES, 0, 0, -1, 170000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found f = searchFrom(c.from, c.sector, c.angle, c.range, c.flags);
        const int walls[] = {-1, wallAB, wallBC, farWall};
        EXPECT_EQ(f.wall, walls[c.wall]);
        EXPECT_EQ(f.sector, c.tagSector);
        EXPECT_EQ(f.sprite, c.sprite);
        // The angle's sine and cosine in the table are rounded to 1/16384: a few units in 100000.
        EXPECT_NEAR(f.distance, c.distance, 2 + c.distance / 2000);
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, NeartagAcrossTheMapTest,
                         ::testing::Values(GenPoint{-380000, -400000}, GenPoint{150000, -420000}),
                         [](const auto& info) {
                             return info.index == 0 ? "NearTheDiagonal" : "FarFromTheDiagonal";
                         });

} // namespace
