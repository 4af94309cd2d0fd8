// The wall-sprite wall cache: the wall search with its reach, ends and openings, the segment-crossing
// test at its ends and at map range, and the update rule over the change counters.

#include "engine/prism/prism_wallsprite.h"

#include "engine/art/tiles.h"
#include "engine/core/divide.h"
#include "engine/core/upcalls.h"
#include "engine/prism/prism_shader.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <gtest/gtest.h>

namespace {

constexpr int WALLSPRITE_TILE = 7;

class WallSpriteCacheTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        tileSize[WALLSPRITE_TILE] = {16, 16};
    }
    // A wall sprite standing at (x, y) with its lower edge at z, 16 x 32 x 4 = 2048 units tall.
    static tsprite spriteAt(int32_t x, int32_t y, int32_t z = 0, int16_t sector = 0, int16_t owner = 5) {
        tsprite t{};
        t.x = x;
        t.y = y;
        t.z = z;
        t.cstat = 0x10;
        t.picnum = WALLSPRITE_TILE;
        t.xrepeat = 32;
        t.yrepeat = 32;
        t.sectnum = sector;
        t.owner = owner;
        return t;
    }
};

// One square room: walls 0 (0,0)->(1024,0), 1 (1024,0)->(1024,1024), 2 (1024,1024)->(0,1024),
// 3 (0,1024)->(0,0).
void squareRoom() {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
}

TEST_F(WallSpriteCacheTest, SearchReachesDistanceOneAndBothEndsOfAWall) {
    squareRoom();
    const struct {
        int32_t x, y;
        int16_t expected;
    } cases[] = {
        {512, 0, 0},     // on the wall
        {512, 1, 0},     // distance 1 inside
        {512, -1, 0},    // distance 1 outside
        {512, 2, -1},    // distance 2
        {512, 512, -1},  // the middle of the room
        {0, -1, 0},      // wall 0 at t = 0 (wall 3 lies past its end)
        {-1, 0, 3},      // wall 3 at t = L (wall 0 lies before its start)
        {-1, -1, -1},    // past both ends
        {1, 0, 0},       // distance 0 from wall 0 beats distance 1 from the later wall 3
        {1, 1, 3},       // distance 1 from walls 0 and 3: the later wall
        {0, 0, 3},       // distance 0 from both at the corner: the later wall
        {1025, 512, 1},  // beside wall 1
        {1024, 1023, 1}, // on wall 1 near its end
    };
    for (const auto& c : cases) {
        const tsprite t = spriteAt(c.x, c.y);
        EXPECT_EQ(prism_findWallForWallSprite(&t), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(WallSpriteCacheTest, AnOpeningHoldingTheSpriteIsNotItsWall) {
    // Two rooms sharing the wall x = 1024: sector 0's wall 1 leads into sector 1.
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -8192, 8192);
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}}, -8192, 8192);
    testmap_linkWalls();
    ASSERT_EQ(walls[1].nextsector, 1);
    // The sprite spans z -2048 .. 0.
    const struct {
        int32_t ceiling, floor;
        uint16_t cstat;
        int16_t expected;
    } cases[] = {
        {-8192, 8192, 0, -1},   // the opening holds it
        {-2048, 0, 0, -1},      // exactly its height: still held
        {-2047, 8192, 0, 1},    // the neighbour's ceiling cuts its top
        {-8192, -1, 0, 1},      // the neighbour's floor cuts its bottom
        {-8192, 8192, 0x20, 1}, // a one-way wall counts as solid
    };
    for (const auto& c : cases) {
        sectors[1].ceilingz = c.ceiling;
        sectors[1].floorz = c.floor;
        walls[1].cstat = c.cstat;
        const tsprite t = spriteAt(1024, 512);
        EXPECT_EQ(prism_findWallForWallSprite(&t), c.expected) << c.ceiling << " " << c.floor;
    }
}

// A portal into a sector that is not in the map leads nowhere: it is a solid wall to a sprite on it.
TEST_F(WallSpriteCacheTest, APortalIntoNoSectorIsASolidWall) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -8192, 8192);
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}}, -8192, 8192);
    testmap_linkWalls();
    ASSERT_EQ(walls[1].nextsector, 1);
    const tsprite t = spriteAt(1024, 512);
    EXPECT_EQ(prism_findWallForWallSprite(&t), -1); // the opening holds it
    for (int16_t bad : {int16_t(2), int16_t(4095), int16_t(-5)}) {
        walls[1].nextsector = bad;
        EXPECT_EQ(prism_findWallForWallSprite(&t), 1) << bad;
    }
}

// Only the walls of the sprite's own sector are searched, every one of them: the next sector's first
// wall is not, and the loop's last wall (whose second point is the loop's first) is a whole wall.
TEST_F(WallSpriteCacheTest, OnlyAndAllTheWallsOfTheSpritesSector) {
    // Sector 0 starts at its left side, so that its last wall (3) runs along y = 1024 back to it.
    testmap_addSector({{{0, 1024}, {0, 0}, {1024, 0}, {1024, 1024}}}, -8192, 8192);
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}}, -8192, 8192);
    testmap_linkWalls();
    ASSERT_EQ(walls[3].point2, 0);
    ASSERT_EQ(walls[4].x, 1024);
    ASSERT_EQ(walls[5].x, 2048);
    const struct {
        int32_t x, y;
        int16_t expected;
    } cases[] = {
        {512, 1024, 3},  // on the last wall, half-way
        {100, 1025, 3},  // beside it
        {1500, 0, -1},   // on sector 1's first wall
        {1500, 1024, -1} // on sector 1's last wall
    };
    for (const auto& c : cases) {
        const tsprite t = spriteAt(c.x, c.y);
        EXPECT_EQ(prism_findWallForWallSprite(&t), c.expected) << c.x << "," << c.y;
    }
}

// A picture outside the tile table has no height: the sprite is its lower edge alone, which an opening
// holds however low its top.
TEST_F(WallSpriteCacheTest, APictureOutsideTheTableHasNoHeight) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -8192, 8192);
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}}, -8192, 8192);
    testmap_linkWalls();
    sectors[1].ceilingz = -100;
    tsprite t = spriteAt(1024, 512);
    EXPECT_EQ(prism_findWallForWallSprite(&t), 1); // 2048 tall: the opening's top cuts it
    for (int16_t picture : {int16_t(-1), int16_t(-30000), int16_t(30720), int16_t(32767)}) {
        t.picnum = picture;
        EXPECT_EQ(prism_findWallForWallSprite(&t), -1) << picture;
    }
}

TEST_F(WallSpriteCacheTest, BadSectorsAndZeroLengthWallsAnswerSafely) {
    squareRoom();
    testmap_addSector({}); // a sector without walls
    for (int16_t s : {int16_t(-1), int16_t(1), int16_t(2), int16_t(4095), int16_t(-30000)}) {
        const tsprite t = spriteAt(512, 0, 0, s);
        EXPECT_EQ(prism_findWallForWallSprite(&t), -1) << s;
    }
    // A loop whose last wall runs from (0,0) to (0,0).
    numsectors = 0;
    numwalls = 0;
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}});
    ASSERT_EQ(walls[4].x, walls[walls[4].point2].x);
    const struct {
        int32_t x, y;
        int16_t expected;
    } cases[] = {{0, -1, 4}, {-1, 0, 4}, {0, 0, 4}, {1, -1, 0}, {-1, -1, -1}, {512, 0, 0}};
    for (const auto& c : cases) {
        const tsprite t = spriteAt(c.x, c.y);
        EXPECT_EQ(prism_findWallForWallSprite(&t), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(WallSpriteCacheTest, SearchAtMapRange) {
    // A room 1,048,576 units wide: the squared wall length and t need 64 bits.
    testmap_addSector({{{-524288, -524288}, {524288, -524288}, {524288, 524288}, {-524288, 524288}}});
    // (The nearest point is found to 1/32768 of the wall's length, so the cases sit where it is exact.)
    const struct {
        int32_t x, y;
        int16_t expected;
    } cases[] = {{0, -524288, 0}, {0, -524287, 0}, {0, -524286, -1}, {524287, 0, 1}, {-524288, 524287, 3}};
    for (const auto& c : cases) {
        const tsprite t = spriteAt(c.x, c.y);
        EXPECT_EQ(prism_findWallForWallSprite(&t), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(WallSpriteCacheTest, SegmentCrossingsAtTheEnds) {
    const struct {
        int32_t a[4], b[4];
        int expected;
    } cases[] = {
        {{0, 0, 10, 0}, {5, -5, 5, 5}, 1},   // a plain crossing (negative cross product)
        {{0, 0, 10, 0}, {5, 5, 5, -5}, 1},   // the same, B reversed (positive)
        {{0, 0, 10, 0}, {5, 0, 5, -5}, 1},   // at B's start, positive: counts
        {{0, 0, 10, 0}, {5, 0, 5, 5}, 0},    // at B's start, negative: does not
        {{0, 0, 10, 0}, {5, 5, 5, 0}, 0},    // at B's end
        {{0, 0, 10, 0}, {5, -5, 5, 0}, 0},   // at B's end, the other way
        {{5, 0, 5, 10}, {0, 5, 10, 5}, 1},   // A vertical
        {{5, 0, 5, 10}, {0, 0, 10, 0}, 1},   // at A's start, positive
        {{5, 0, 5, 10}, {10, 0, 0, 0}, 0},   // at A's start, negative
        {{5, 0, 5, 10}, {0, 10, 10, 10}, 0}, // at A's end
        {{0, 0, 10, 0}, {11, -5, 11, 5}, 0}, // beyond A
        {{0, 0, 10, 0}, {0, 1, 10, 1}, 0},   // parallel
        {{0, 0, 10, 0}, {2, 0, 8, 0}, 0},    // collinear, overlapping
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},     // points
    };
    for (const auto& c : cases)
        EXPECT_EQ(prism_segmentsIntersect(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3]),
                  c.expected)
            << c.a[0] << "," << c.a[1] << "-" << c.a[2] << "," << c.a[3] << " x " << c.b[0] << "," << c.b[1]
            << "-" << c.b[2] << "," << c.b[3];
}

TEST_F(WallSpriteCacheTest, SegmentCrossingsAtMapRange) {
    // Differences of 1,048,576: every product exceeds 32 bits (their 32-bit values are 0).
    constexpr int32_t M = 524288;
    EXPECT_EQ(prism_segmentsIntersect(-M, -M, M, M, -M, M, M, -M), 1);
    EXPECT_EQ(prism_segmentsIntersect(-M, -M, M, M, M, -M, -M, M), 1);
    EXPECT_EQ(prism_segmentsIntersect(-M, -M, M, M, -M, M, 0, M - 1), 0); // stops short of A
    EXPECT_EQ(prism_segmentsIntersect(-M, -M, M, -M, 100000, -M - 60000, 100001, -M + 60000), 1);
    EXPECT_EQ(prism_segmentsIntersect(-M, -M, M, -M, M + 1, -M - 60000, M + 2, -M + 60000), 0);
    EXPECT_EQ(prism_segmentsIntersect(-M, 0, M, 1, -M, 2, M, 3), 0); // parallel, long
}

TEST_F(WallSpriteCacheTest, UpdateRuleFollowsTheChangeCounters) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    constexpr int16_t OWNER = 5;
    WallSpriteCacheEntry* entry = &wallSpriteCache[OWNER];
    tsprite t = spriteAt(512, 1024); // on wall 2
    auto update = [&] {
        int16_t wall = entry->wall;
        prism_updateWallSpriteCache(&t, &wall, entry);
        return wall;
    };
    spriteChangeCount[OWNER] = 40;
    wallChangeCount[2] = 40;

    EXPECT_EQ(update(), 2);
    EXPECT_EQ(entry->wall, 2);
    EXPECT_EQ(entry->checksum, 40u ^ 40u);
    EXPECT_EQ(entry->recompute, 1);

    // A hit: nothing is searched, even though the copy given now stands in the open.
    entry->recompute = 0;
    t.y = 512;
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(entry->recompute, 0);

    // Both counters one step on from equal counts: the XOR is unchanged and the old answer stays.
    spriteChangeCount[OWNER]++;
    wallChangeCount[2]++;
    EXPECT_EQ(update(), 2);

    // The sprite changed: searched again, in the open now.
    spriteChangeCount[OWNER]++;
    EXPECT_EQ(update(), -1);
    EXPECT_EQ(entry->wall, -1);
    EXPECT_EQ(entry->recompute, 0);

    // Still in the open, unchanged: the -1 is kept without a search, even for a copy at a wall.
    t.y = 1;
    EXPECT_EQ(update(), -1);

    // The sprite moves against wall 0: its counter moves and the wall is found.
    spriteChangeCount[OWNER]++;
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(entry->wall, 0);
    EXPECT_EQ(entry->recompute, 1);
    // Wall 0 reads as an empty entry: searched on every use, still right.
    t.y = 1024;
    EXPECT_EQ(update(), 2);

    // The wall changed: searched again.
    entry->recompute = 0;
    wallChangeCount[2] += 3;
    t.y = 1023;
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(entry->checksum, spriteChangeCount[OWNER] ^ wallChangeCount[2]);
    EXPECT_EQ(entry->recompute, 1);
    wallChangeCount[2] += 1;
    t.y = 512;
    EXPECT_EQ(update(), -1);

    // A stored wall no longer in the map is searched again.
    entry->wall = 3000;
    t.y = 1024;
    EXPECT_EQ(update(), 2);
}

TEST_F(WallSpriteCacheTest, OwnersWithoutAnEntryAreSearchedEachTime) {
    squareRoom();
    for (int16_t owner : {int16_t(-1), int16_t(-2), int16_t(16384), int16_t(32767)}) {
        tsprite t = spriteAt(512, 0, 0, 0, owner);
        EXPECT_EQ(prism_wallSpriteCacheEntry(&t), nullptr) << owner;
        int16_t wall = -1;
        prism_updateWallSpriteCache(&t, &wall, nullptr);
        EXPECT_EQ(wall, 0);
        t.y = 512;
        wall = -1;
        prism_updateWallSpriteCache(&t, &wall, nullptr);
        EXPECT_EQ(wall, -1);
        t.x = 1024;
        prism_updateWallSpriteCache(&t, &wall, nullptr);
        EXPECT_EQ(wall, 1);
    }
    for (const WallSpriteCacheEntry& e : wallSpriteCache)
        ASSERT_EQ(e.wall, 0);
    tsprite t = spriteAt(0, 0, 0, 0, 16383);
    EXPECT_EQ(prism_wallSpriteCacheEntry(&t), &wallSpriteCache[16383]);
}

TEST_F(WallSpriteCacheTest, MapLoadAndGlSetUpClearTheTable) {
    wallSpriteCache[9] = {7, 0.5f, 0.5f, -1, 1};
    wallSpriteCache[16383].wall = 12;
    prism_clearWallSpriteCache();
    for (const WallSpriteCacheEntry& e : wallSpriteCache) {
        ASSERT_EQ(e.wall, 0);
        ASSERT_EQ(e.checksum, 0u);
        ASSERT_EQ(e.recompute, 0);
    }
    ASSERT_NE(mapFileCalls.clearRendererSpriteCache, nullptr);
    wallSpriteCache[3].wall = 4;
    mapFileCalls.clearRendererSpriteCache();
    EXPECT_EQ(wallSpriteCache[3].wall, 0);
    EXPECT_EQ(prismSetupHooks.clearWallSpriteCache, prism_clearWallSpriteCache);
}

// A stored wall index that is no longer in the map (walls were deleted) is searched again, however its
// counters stand.
TEST_F(WallSpriteCacheTest, AStoredWallPastTheMapsWallsIsSearchedAgain) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    ASSERT_EQ(numwalls, 4);
    constexpr int16_t OWNER = 5;
    WallSpriteCacheEntry* entry = &wallSpriteCache[OWNER];
    const tsprite t = spriteAt(512, 1024); // on wall 2
    for (int16_t stale : {int16_t(4), int16_t(5), int16_t(16000)}) {
        entry->wall = stale;
        entry->checksum = spriteChangeCount[OWNER] ^ wallChangeCount[stale];
        int16_t wall = stale;
        prism_updateWallSpriteCache(&t, &wall, entry);
        EXPECT_EQ(wall, 2) << stale;
        EXPECT_EQ(entry->wall, 2) << stale;
    }
}

// Sprite 0 is a map sprite like any other: it has its entry.
TEST_F(WallSpriteCacheTest, SpriteZeroHasItsEntry) {
    tsprite t = spriteAt(0, 0, 0, 0, 0);
    EXPECT_EQ(prism_wallSpriteCacheEntry(&t), &wallSpriteCache[0]);
}

// Segments whose coordinates differ by more than 2^31: the differences need 64 bits, and the crossing
// is still found (one segment short, the other reaching across nearly the whole 32-bit range).
TEST_F(WallSpriteCacheTest, SegmentCrossingsAcrossTheWhole32BitRange) {
    constexpr int32_t E = 2147483647 - 10, W = -2147483647 + 10;
    const struct {
        int32_t a[4], b[4];
        int expected;
    } cases[] = {
        {{W, 0, E, 0}, {0, -5, 0, 5}, 1},     // A's ends 2^32 apart in x
        {{0, W, 0, E}, {-5, 0, 5, 0}, 1},     // and in y
        {{0, -5, 0, 5}, {E, 0, W, 0}, 1},     // B's ends 2^32 apart in x
        {{-5, 0, 5, 0}, {0, E, 0, W}, 1},     // and in y
        {{W, -5, W, 5}, {E, 0, W - 9, 0}, 1}, // A at the far west: B's start 2^32 east of it
        {{-5, W, 5, W}, {0, E, 0, W - 9}, 1}, // and at the far south
        {{W, -5, W, 5}, {E, 0, W + 1, 0}, 0}, // B stops just short of A
        {{0, -5, 0, 5}, {E, 6, W, 6}, 0},     // B passes above A
    };
    for (const auto& c : cases)
        EXPECT_EQ(prism_segmentsIntersect(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3]),
                  c.expected)
            << c.a[0] << "," << c.a[1] << "-" << c.a[2] << "," << c.a[3] << " x " << c.b[0] << "," << c.b[1]
            << "-" << c.b[2] << "," << c.b[3];
}

// A tsprite of no map sprite has no change counter: given an entry, it is searched on every use, and the
// checksum stored counts the wall's changes alone.
TEST_F(WallSpriteCacheTest, AnEntryGivenForATspriteOfNoMapSpriteIsSearchedEachTime) {
    squareRoom();
    for (uint32_t& count : wallChangeCount)
        count = 77;
    for (const int16_t owner : {int16_t(MAXSPRITES), int16_t(MAXSPRITES + 1), int16_t(32767)}) {
        SCOPED_TRACE(owner);
        WallSpriteCacheEntry entry{77, 0, 0, -1, 0};
        tsprite t = spriteAt(512, 1024, 0, 0, owner); // on wall 2
        int16_t wall = -1;
        prism_updateWallSpriteCache(&t, &wall, &entry);
        EXPECT_EQ(wall, 2);
        EXPECT_EQ(entry.wall, 2);
        EXPECT_EQ(entry.checksum, 77u);
        EXPECT_EQ(entry.recompute, 1);
        // Moved into the open with the wall's count unchanged: searched again all the same.
        t.y = 512;
        prism_updateWallSpriteCache(&t, &wall, &entry);
        EXPECT_EQ(wall, -1);
        EXPECT_EQ(entry.wall, -1);
        EXPECT_EQ(entry.checksum, 0u);
    }
}

} // namespace
