// The keywords that hand a position to the collision and sector queries, on a map with a room stacked
// over another: every operand its own value held in its own variable, every result in its own target,
// and the expected answers worked out here from the map's heights and the queries' rules (the storey a
// height lies in, which sprites each mask lets through, where a ray crosses a plane or a wall), not from
// the engine's answers.
#include "tests/script/script_testutil.h"

#include "editor/services/editstate.h"
#include "engine/map/spritelist.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <string>
#include <vector>

namespace {

// Lower storey: room A (sector 0) and beside it, to the west, room B (sector 1). Upper storey: room C
// (sector 2) over A, joined to it through A's ceiling and C's floor (bunch 0), and beside C, to the
// east, the window D (sector 3), whose floor and ceiling lie at heights of the lower storey. A's east
// wall is solid, but the wall over it leads from C into D: a move out of A through that wall goes on
// into D where D's opening is tall enough at the mover's height.
constexpr int A = 0, B = 1, C = 2, D = 3;
constexpr int32_t WEST = -1800, AB = 1000, AD = 4200, EAST = 6600, NORTH = -2600, SOUTH = 400;
constexpr int32_t A_CEIL = -7000, A_FLOOR = 1200, B_CEIL = -5000, B_FLOOR = 600;
constexpr int32_t C_CEIL = -15500, D_CEIL = -6000, D_FLOOR = -500;

// Hit values of the z range.
constexpr int32_t sectorHit(int s) {
    return 16384 + s;
}
constexpr int32_t spriteHit(int i) {
    return 49152 + i;
}
// The object value clipmove returns for a wall.
constexpr int32_t wallHit(int w) {
    return 32768 + w;
}

// A tile 16 wide and 32 high: at yrepeat 8 a face sprite of it stands 32 * 8 * 4 = 1024 units tall
// above its z.
constexpr int kTile = 11;
constexpr int32_t kSpriteHeight = 1024;

class ScriptStackedTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        testtiles_set(kTile, 16, 32);
        testtiles_install();
        GenMap map;
        const auto rect = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            return std::vector<GenPoint>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        };
        genmap_addSector(map, rect(AB, NORTH, AD, SOUTH), A_FLOOR, A_CEIL);
        genmap_addSector(map, rect(WEST, NORTH, AB, SOUTH), B_FLOOR, B_CEIL);
        genmap_addSector(map, rect(AB, NORTH, AD, SOUTH), A_CEIL, C_CEIL);
        genmap_addSector(map, rect(AD, NORTH, EAST, SOUTH), D_FLOOR, D_CEIL);
        genmap_joinSectors(map, A, B);
        genmap_joinSectors(map, C, D);
        ASSERT_EQ(genmap_stackSectors(map, A, C, 0), 4);
        aWest = wallOf(map, A, AB, NORTH, AB, SOUTH);
        aEast = wallOf(map, A, AD, NORTH, AD, SOUTH);
        aNorth = wallOf(map, A, AB, NORTH, AD, NORTH);
        aSouth = wallOf(map, A, AB, SOUTH, AD, SOUTH);
        bSouth = wallOf(map, B, WEST, SOUTH, AB, SOUTH);
        ASSERT_GE(aWest, 0);
        ASSERT_GE(aEast, 0);
        ASSERT_GE(aNorth, 0);
        ASSERT_GE(aSouth, 0);
        ASSERT_GE(bSouth, 0);
        // The opening from A into B is a wall that rays of the editor's aim stop at (cstat bit 0x40), though
        // moves and rays of the other masks go through it.
        map.walls[size_t(aWest)].cstat |= 0x40;

        // Sprites, each only one of the two sprite masks finds: bit 0x1 (the moves' and the z range's mask
        // 0x10001) or bit 0x100 (the aim's mask 0x1000040).
        below = addSprite(map, A, 2250, -1760, A_FLOOR, 0x1);  // on A's floor, near the z range's point
        above = addSprite(map, C, 2030, -1590, -12000, 0x100); // hangs in C over the same point
        aimed = addSprite(map, C, 3300, -2170, -8500, 0x100);  // in C, on the rising ray's way
        blocker = addSprite(map, A, 2600, -988, -1500, 0x1);   // in A, on the level ray's way
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        ASSERT_EQ(numsectors, 4);
        ASSERT_EQ(sprites[aimed].x, 3300);
        ASSERT_EQ(sprites[blocker].sectnum, A);
    }

    static int addSprite(GenMap& map, int sector, int32_t x, int32_t y, int32_t z, uint16_t cstat) {
        const int i = genmap_addSprite(map, sector, x, y, z, kTile);
        GenSprite& s = map.sprites[size_t(i)];
        s.cstat = cstat;
        s.xrepeat = 20;
        s.yrepeat = 8;
        s.clipdist = 20;
        return i;
    }
    // The wall of `sector` between the two points, in whichever direction the loop runs.
    static int wallOf(const GenMap& map, int sector, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        for (const int w : {genmap_findWall(map, x1, y1, x2, y2), genmap_findWall(map, x2, y2, x1, y1)})
            if (w >= 0 && genmap_sectorOfWall(map, w) == sector) return w;
        return -1;
    }

    // Runs one keyword whose operands are the variables given (their values set first) for the sprite.
    bool one(int32_t keyword, const std::vector<std::pair<int, int32_t>>& inputs,
             std::initializer_list<int32_t> operands, int sprite = -1) {
        for (const auto& [n, value] : inputs)
            setGv(n, value);
        ScriptAsm a;
        a.label("e").ins(keyword, operands).ins(K_ENDEVENT);
        return run(a, sprite);
    }

    int aWest = -1, aEast = -1, aNorth = -1, aSouth = -1, bSouth = -1;
    int below = -1, above = -1, aimed = -1, blocker = -1;
};

// getzrange from a point of A under C (x 2100 apart from y -1700): the sprite on A's floor lifts the
// floor to its top (1200 - 1024 = 176) and the sprite hanging in C lowers the ceiling seen through the
// bunch to its bottom (-12000), each only for the mask that finds it; without them the floor is A's and
// the ceiling C's. Where a row's two hits differ, a result written to the other's target shows.
TEST_F(ScriptStackedTest, GetzrangeTellsTheFloorsHitFromTheCeilingsHit) {
    const int32_t spriteTop = A_FLOOR - kSpriteHeight;
    struct Case {
        const char* name;
        int32_t z, sector, walldist, cliptype;
        int32_t ceilz, ceilhit, florz, florhit;
    };
    const Case cases[] = {
        // A sprite under the point: the floor's hit is the sprite, the ceiling's a sector (C through the
        // bunch).
        {"sprite under, mask 0x1", -1000, A, 200, 0x10001, C_CEIL, sectorHit(C), spriteTop, spriteHit(below)},
        // The twin: a sprite over the point; the floor's hit is A.
        {"sprite over, mask 0x100", -1000, A, 200, 0x1000001, -12000, spriteHit(above), A_FLOOR,
         sectorHit(A)},
        {"both masks", -1000, A, 200, 0x1010001, -12000, spriteHit(above), spriteTop, spriteHit(below)},
        {"no sprite mask", -1000, A, 200, 0x1, C_CEIL, sectorHit(C), A_FLOOR, sectorHit(A)},
        // The same point asked from the upper storey, below its floor: the same answer through the bunch.
        {"from the storey above", -1000, C, 200, 0x1010001, -12000, spriteHit(above), spriteTop,
         spriteHit(below)},
        {"from the storey above, at its own height", -9000, C, 200, 0x1010001, -12000, spriteHit(above),
         spriteTop, spriteHit(below)},
        // Inside the lower sprite's height it is neither over nor under the point.
        {"z within the lower sprite", 600, A, 200, 0x1010001, -12000, spriteHit(above), A_FLOOR,
         sectorHit(A)},
        // walldist 40: the lower sprite, 150 units off in x, lies beyond 40 + 1 + 4 * 20; the upper one
        // (70 and 110 off) not.
        {"small walldist", -1000, A, 40, 0x1010001, -12000, spriteHit(above), A_FLOOR, sectorHit(A)},
        // From B, which does not hold the point: B's heights at its nearest wall point, no bunch.
        {"from the room beside", -1000, B, 200, 0x1010001, B_CEIL, sectorHit(B), B_FLOOR, sectorHit(B)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.ceilz, c.florz);
        for (int k = 1; k <= 4; k++)
            setGv(k, -77);
        ASSERT_TRUE(
            one(K_GETZRANGE,
                {{10, 2100}, {11, -1700}, {12, c.z}, {13, c.sector}, {14, c.walldist}, {15, c.cliptype}},
                {var(10), var(11), var(12), var(13), var(1), var(2), var(3), var(4), var(14), var(15)}))
            << allLines();
        EXPECT_EQ(gv(1), c.ceilz);
        EXPECT_EQ(gv(2), c.ceilhit);
        EXPECT_EQ(gv(3), c.florz);
        EXPECT_EQ(gv(4), c.florhit);
    }
}

// updatecursectnum, and updatesectorz from the current sprite's sector: the height decides the storey
// at a point that A and C share, and at the bunch's own height, which both hold, the start does; beside
// them, the sector whose heights hold z; -1 where none does.
TEST_F(ScriptStackedTest, TheHeightDecidesTheStorey) {
    struct Case {
        const char* name;
        int32_t x, y, z;
        int start, expected;
    };
    const Case cases[] = {
        {"in A", 2100, -1700, -1000, A, A},
        {"over A's ceiling: C", 2100, -1700, -9000, A, C},
        {"under C's floor: A", 2100, -1700, 500, C, A},
        {"in C", 2100, -1700, -9000, C, C},
        // At the bunch's own height both rooms hold the point: the search stays where it starts.
        {"on the bunch, from A", 2100, -1700, A_CEIL, A, A},
        {"on the bunch, from C", 2100, -1700, A_CEIL, C, C},
        {"beside A, in B's heights", 600, -1700, -3000, A, B},
        {"beside C, in D's heights", 5000, -1700, -3000, C, D},
        {"beside C, over D's ceiling", 5000, -1700, -6500, C, -1},
    };
    const int spriteOf[4] = {below, -1, above, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editorPos = {c.x, c.y, c.z};
        editorSector = int16_t(c.start);
        ASSERT_TRUE(one(K_UPDATECURSECTNUM, {}, {})) << allLines();
        EXPECT_EQ(editorSector, c.expected);
        // The same search from a sprite of the start sector.
        if (spriteOf[c.start] < 0) continue;
        setGv(1, -77);
        ASSERT_TRUE(one(K_UPDATESECTORZ, {{10, c.x}, {11, c.y}, {12, c.z}},
                        {var(10), var(11), var(12), var(1)}, spriteOf[c.start]))
            << allLines();
        EXPECT_EQ(gv(1), c.expected);
    }
}

// clipmove out of A through its east wall, under the wall that leads from C into D: D's opening spans
// -6000 to -500, so with ceildist 900 and flordist 500 a mover at z passes only while
// -6000 + 900 - 1 < z < -500 - 500 + 1; above or below it stops at A's wall. Swapping ceildist and
// flordist moves both bounds (the rows at -1200 and -5300). The other rows move into the other three
// quadrants: through the opening into B, and against A's north and south walls.
TEST_F(ScriptStackedTest, ClipmovesHeightDecidesWhetherTheStepBlocks) {
    struct Case {
        const char* name;
        int32_t x, y, z, dx, dy;
        int32_t ret, sector;
        // Where the move ends: exactly (x + dx, y + dy) when nothing was hit; else on the wall's face line
        // 128 units in front of it (one unit of keeping away allowed), slid along it to the goal's other
        // coordinate.
    };
    const Case cases[] = {
        {"into D at mid height", 3700, -900, -3000, 700, -230, 0, D},
        {"into D just over the floor bound", 3700, -900, -1200, 700, -230, 0, D},
        {"under D's floor", 3700, -900, -800, 700, -230, wallHit(aEast), A},
        {"over D's ceiling", 3700, -900, -5300, 700, -230, wallHit(aEast), A},
        {"into B", 1400, -300, -2500, -700, 230, 0, B},
        {"against the north wall", 2500, -2200, -2500, -300, -500, wallHit(aNorth), A},
        {"against the south wall", 3000, 100, -2500, 400, 600, wallHit(aSouth), A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Vectors off a multiple of 16384: only the whole units move.
        const int32_t xvect = c.dx * 16384 + (c.dx > 0 ? 5000 : 100);
        const int32_t yvect = c.dy * 16384 + (c.dy > 0 ? 5000 : 100);
        setGv(1, -77);
        ASSERT_TRUE(one(
            K_CLIPMOVE,
            {{2, c.x},
             {3, c.y},
             {4, A},
             {10, c.z},
             {11, xvect},
             {12, yvect},
             {13, 128},
             {14, 900},
             {15, 500},
             {16, 0x10001}},
            {var(1), var(2), var(3), var(10), var(4), var(11), var(12), var(13), var(14), var(15), var(16)}))
            << allLines();
        EXPECT_EQ(gv(1), c.ret);
        EXPECT_EQ(gv(4), c.sector);
        EXPECT_EQ(gv(10), c.z); // z is not written back
        const int32_t goalX = c.x + c.dx, goalY = c.y + c.dy;
        if (c.ret == 0) {
            EXPECT_EQ(gv(2), goalX);
            EXPECT_EQ(gv(3), goalY);
        } else if (c.ret == wallHit(aEast)) {
            EXPECT_GE(gv(2), AD - 128 - 2);
            EXPECT_LE(gv(2), AD - 128);
            EXPECT_NEAR(gv(3), goalY, 3);
        } else {
            const int32_t face = c.ret == wallHit(aNorth) ? NORTH + 128 : SOUTH - 128;
            EXPECT_NEAR(gv(3), face, 2);
            EXPECT_NEAR(gv(2), goalX, 3);
        }
    }
}

// hitscan into all four quadrants, each mask against the sprite only the other finds: the rising ray
// passes A's ceiling into C and meets the sprite there (mask 0x100), or C's ceiling at t = 14500 / 8000
// = 1.8125 (mask 0x1); with no sprite mask it does not look through the bunch and hits nothing. The
// level ray meets the sprite of mask 0x1 at twice its vector, else the opening to B, which the aim's
// wall bit 0x40 stops, else B's south wall at t = 1900 / 256 (x = 3400 - 2968.75, rounded down). The
// falling ray meets A's floor at t = 4200 / 3360 = 1.25, the last one A's south wall at t = 2600 / 1024.
TEST_F(ScriptStackedTest, HitscanFindsTheSpriteOnlyItsOwnMaskHits) {
    constexpr int32_t NOTHING = 536870911;
    struct Case {
        const char* name;
        int32_t x, y, z, sector, vx, vy, vz, cliptype;
        int32_t hitSector, hitWall, hitSprite, hitX, hitY, hitZ;
    };
    const int32_t up[] = {3000, -2000, -1000, A, 300, -170, -8000};
    const int32_t level[] = {3400, -1500, -2000, A, -400, 256, 0};
    const Case cases[] = {
        {"up, the aim's mask", up[0], up[1], up[2], up[3], up[4], up[5], up[6], 0x1000040, C, -1, aimed, 3300,
         -2170, -9000},
        {"up, mask 0x1", up[0], up[1], up[2], up[3], up[4], up[5], up[6], 0x10001, C, -1, -1, 3000 + 543,
         -2000 - 309, C_CEIL},
        {"up, no sprite mask", up[0], up[1], up[2], up[3], up[4], up[5], up[6], 0x40, -1, -1, -1, NOTHING,
         NOTHING, -1000},
        {"level, mask 0x1", level[0], level[1], level[2], level[3], level[4], level[5], level[6], 0x10001, A,
         -1, blocker, 2600, -988, -2000},
        {"level, the aim's mask", level[0], level[1], level[2], level[3], level[4], level[5], level[6],
         0x1000040, A, aWest, -1, AB, 36, -2000},
        {"level, no sprite mask", level[0], level[1], level[2], level[3], level[4], level[5], level[6], 0x1,
         B, bSouth, -1, 431, SOUTH, -2000},
        {"down", 3600, -500, -3000, A, -256, -128, 3360, 0x1000040, A, -1, -1, 3280, -660, A_FLOOR},
        {"towards the south wall", 1500, -2200, -4000, A, 512, 1024, 0, 0x10001, A, aSouth, -1, 2800, SOUTH,
         -4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 1; k <= 6; k++)
            setGv(k, -77);
        ASSERT_TRUE(one(K_HITSCAN,
                        {{10, c.x},
                         {11, c.y},
                         {12, c.z},
                         {13, c.sector},
                         {14, c.vx},
                         {15, c.vy},
                         {16, c.vz},
                         {17, c.cliptype}},
                        {var(10), var(11), var(12), var(13), var(14), var(15), var(16), var(1), var(2),
                         var(3), var(4), var(5), var(6), var(17)}))
            << allLines();
        EXPECT_EQ(gv(1), c.hitSector);
        EXPECT_EQ(gv(2), c.hitWall);
        EXPECT_EQ(gv(3), c.hitSprite);
        EXPECT_EQ(gv(4), c.hitX);
        EXPECT_EQ(gv(5), c.hitY);
        EXPECT_EQ(gv(6), c.hitZ);
    }
}

} // namespace
