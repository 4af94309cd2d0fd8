/*
 * Checks the editor's sprite helpers (insert defaults, allowed z range, turning to a hit wall or
 * sprite, link tags), the fitting of wall repeats, and the repair of a damaged map. The helper
 * tests build small maps directly in the global arrays. The repair tests load a generated map,
 * break one record in memory, run editor_repairLoadedMap and then look at the log, the counts and
 * two independent consistency checks. The largest of them also compares every surviving record
 * with a copy taken before the damage.
 */
#include "editor/mapops/spriteops.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/settings.h"
#include "engine/core/upcalls.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <map>
#include <random>

namespace {

// Gives each test a log capture and a tile 1 that is 64 high. Tile sizes take effect through
// testtiles_install, so a test that sets another tile calls it again.
class SpriteOpsTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
        testtiles_set(1, 32, 64);
        testtiles_install();
    }
    LogCapture log{LOG_INFO};
};

TEST_F(SpriteOpsTest, InsertedSpritesTakeTheDefaultsAndTheMostUsedTile) {
    testmap_grid(2, 1, 1024);
    const int first = editor_insertSprite(0, 100, 200);
    ASSERT_GE(first, 0);
    const sprite& s = sprites[first];
    EXPECT_EQ(s.picnum, 0); // no other sprite
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 200);
    EXPECT_EQ(s.sectnum, 0);
    EXPECT_EQ(s.statnum, 0);
    EXPECT_EQ(s.clipdist, 32);
    EXPECT_EQ(s.xrepeat, 64);
    EXPECT_EQ(s.yrepeat, 64);
    EXPECT_EQ(s.ang, 1536);
    EXPECT_EQ(s.owner, -1);
    EXPECT_EQ(s.extra, -1);
    EXPECT_EQ(s.cstat, 0);

    // The tile is overwritten by hand after each insert, because the default for the next sprite
    // is counted from the tiles of the sprites already there.
    sprites[first].picnum = 40;
    const int second = editor_insertSprite(1, 1500, 200);
    sprites[second].picnum = 30;
    const int free = editor_insertSprite(1, 1500, 300);
    sprites[free].picnum = 30;
    deletesprite(free);                                               // free sprites do not count
    EXPECT_EQ(sprites[editor_insertSprite(1, 1500, 400)].picnum, 30); // 30 and 40 once each: the lower
    const int last = editor_insertSprite(1, 1500, 500);
    EXPECT_EQ(sprites[last].picnum, 30); // 30 twice now

    // The grid has only sectors 0 and 1, so sector 5 is refused.
    EXPECT_EQ(editor_insertSprite(5, 0, 0), -1);
}

TEST_F(SpriteOpsTest, InsertingIntoAFullSpriteArrayFails) {
    testmap_grid(1, 1, 1024);
    for (int i = 0; i < MAXSPRITES; ++i)
        insertsprite(0, 0);
    EXPECT_EQ(editor_insertSprite(0, 10, 10), -1);
}

TEST_F(SpriteOpsTest, ZRangesOfFaceFloorAndCentredSprites) {
    testtiles_set(2, 16, 64);
    testtiles_install();
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -20000, 4000);
    const int i = insertsprite(0, 0);
    sprites[i].x = sprites[i].y = 512;
    sprites[i].picnum = 2;
    sprites[i].yrepeat = 64;
    struct Case {
        uint16_t cstat;
        int32_t top, bottom;
    };
    // z grows downwards. The sprite is 64 rows * repeat 64 * 4 = 16384 high. Standing on its z, it
    // must stay that far below the ceiling and may touch the floor. With the centred bit 0x80 it
    // needs half, 8192, at both ends. A sprite lying flat (0x20) has no height, so it gets the
    // whole room, centred or not.
    const Case cases[] = {
        {0, -20000 + 16384, 4000},    {0x80, -20000 + 8192, 4000 - 8192},
        {0x10, -20000 + 16384, 4000}, {0x20, -20000, 4000},
        {0xA0, -20000, 4000},
    };
    for (const Case& c : cases) {
        sprites[i].cstat = c.cstat;
        int32_t top = 0, bottom = 0;
        editor_spriteZRange(i, &top, &bottom);
        EXPECT_EQ(top, c.top) << c.cstat;
        EXPECT_EQ(bottom, c.bottom) << c.cstat;
    }
}

TEST_F(SpriteOpsTest, ZRangeOfASlopedSprite) {
    testmap_addSector({{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}}, -20000, 4000);
    sectorSetSlope(0, 1, 3072);
    const int i = insertsprite(0, 0);
    sprite& s = sprites[i];
    s.x = s.y = 2048;
    s.picnum = 1; // 64 high, no offset
    s.yrepeat = 64;
    s.cstat = 0x30;
    // A sloped sprite (0x30) keeps its slope in the two offset bytes, low byte first: 3072 is
    // 0x0C00, so xoffset is 0 and yoffset 12.
    s.xoffset = int8_t(3072 & 0xFF);
    s.yoffset = int8_t(3072 >> 8);
    // The first wall runs along +x (angle 0): the floor rises towards angle 1536.
    s.ang = 1536;
    const int32_t floorZ = getflorzofslope(0, 2048, 2048);
    int32_t top, bottom;
    editor_spriteZRange(i, &top, &bottom);
    // Slope and direction match the floor's, so the sprite lies parallel to it and needs a gap of
    // only 2.
    EXPECT_EQ(bottom, floorZ - 2);
    // Another angle: the picture's rise, (32 * 64 * 3072 * 4096 / sqrt(3072^2 + 2^24)) >> 10 = 4914.
    s.ang = 512;
    editor_spriteZRange(i, &top, &bottom);
    // Turned half a circle (1024 of 2048 units), the sprite tilts against the floor, so half its
    // picture's rise must be kept clear at either end. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(bottom, floorZ - 4914, 2);
    EXPECT_NEAR(top, -20000 + 4914, 2);
}

TEST_F(SpriteOpsTest, OrientingToASprite) {
    testmap_grid(1, 1, 1024);
    const int placed = insertsprite(0, 0), hitSprite = insertsprite(0, 0);
    sprites[hitSprite].ang = 1100;
    struct Case {
        int16_t cameraAngle;
        int16_t expected;
    };
    // The placed sprite takes the hit sprite's angle, turned by half a circle when the camera's
    // angle is less than 1024 away from it. At a gap of 1023 or 0 the result is 1100 ^ 1024 = 76;
    // at exactly 1024 on either side it stays 1100.
    const Case cases[] = {
        {1100 - 1023, 1100 ^ 1024}, {1100 - 1024, 1100}, {1100 + 1024, 1100}, {1100, 1100 ^ 1024}};
    for (const Case& c : cases) {
        editorAngle = c.cameraAngle;
        // The fourth field is the sprite hit and the fifth the wall, with -1 for none.
        hitscanHit hit{0, 0, 0, int16_t(hitSprite), -1, 0};
        editor_orientSpriteToWall(placed, hit);
        EXPECT_EQ(sprites[placed].ang, c.expected) << c.cameraAngle;
    }
}

TEST_F(SpriteOpsTest, OrientingToAWallMovesASpriteOffTheWallIntoItsSector) {
    testmap_grid(1, 1, 1024);
    const int placed = insertsprite(0, 0);
    sprites[placed].x = 1025; // just outside the right wall (wall 1 runs from (1024,0) to (1024,1024))
    sprites[placed].y = 500;
    // Wall 1 is the one hit, and no sprite.
    hitscanHit hit{0, 0, 0, -1, 1, 0};
    editor_orientSpriteToWall(placed, hit);
    EXPECT_EQ(sprites[placed].ang, 1024); // the wall's angle 512 plus a quarter turn: facing -x
    EXPECT_EQ(sprites[placed].x, 1024);
    EXPECT_EQ(sprites[placed].y, 500);

    sprites[placed].x = 500;
    editor_orientSpriteToWall(placed, hit); // inside: not moved
    EXPECT_EQ(sprites[placed].x, 500);
    // With neither a sprite nor a wall hit, the angle must stay as it was.
    hitscanHit nothing{0, 0, 0, -1, -1, -1};
    sprites[placed].ang = 7;
    editor_orientSpriteToWall(placed, nothing);
    EXPECT_EQ(sprites[placed].ang, 7);
}

TEST_F(SpriteOpsTest, LinkTagFollowsTheScriptsAnswer) {
    testmap_grid(1, 1, 1024);
    const int i = insertsprite(0, 0);
    sprites[i].lotag = 5;
    sprites[i].hitag = -3;
    sprites[i].zvel = 9;
    // The lowest int32_t stands for "no tag", so that real negative tags such as -3 remain usable.
    EXPECT_EQ(editor_spriteLinkTag(i), int32_t(0x80000000u)); // no script
    // Static so that the captureless lambda below can read it while the loop changes it.
    static int32_t answer;
    gameCalls.runScriptEvent = [](int event, int, int32_t value) { return event == 10 ? answer : value; };
    // Bit 1 of the answer selects lotag, bit 2 hitag and bit 0x20 zvel; hitag goes before zvel
    // when both are set. Neither 0 nor 0x80 alone gives a tag.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, int32_t(0x80000000u)}, {0x80, int32_t(0x80000000u)}, {1, 5}, {2 | 0x20, -3}, {0x20, 9}};
    for (const auto& [kinds, expected] : cases) {
        answer = kinds;
        EXPECT_EQ(editor_spriteLinkTag(i), expected) << kinds;
    }
    // A number that names no sprite slot has no tag, whatever the script would answer.
    answer = 1;
    EXPECT_EQ(editor_spriteLinkTag(-1), int32_t(0x80000000u));
    EXPECT_EQ(editor_spriteLinkTag(MAXSPRITES), int32_t(0x80000000u));
}

TEST_F(SpriteOpsTest, FixRepeatsFitsTheLength) {
    struct Case {
        int32_t length;
        uint8_t yrepeat, xrepeat;
    };
    // The repeat is length * yrepeat / 1024, held within 1 to 255: 2048 * 8 / 1024 = 16, a wall of
    // no length still gets 1, and 100000 * 8 / 1024 = 781 is cut to 255.
    const Case cases[] = {{0, 8, 1}, {2048, 8, 16}, {1024, 8, 8}, {100000, 8, 255}, {1000000, 200, 255}};
    for (const Case& c : cases) {
        // Dropping the previous case's sector and walls makes the new first wall number 0 again.
        numsectors = numwalls = 0;
        testmap_addSector({{{0, 0}, {c.length, 0}, {c.length, 1}}});
        walls[0].yrepeat = c.yrepeat;
        mapChanged = 0;
        fixrepeats(0);
        EXPECT_EQ(walls[0].xrepeat, c.xrepeat) << c.length;
        EXPECT_EQ(mapChanged, 1);
    }
}

TEST_F(SpriteOpsTest, FixRepeatsMeasuresWallsWhoseSquaredLengthPasses32Bits) {
    // dx^2 + dy^2 reaches 2^32 from 65,536 units on: the length must still be the true one.
    struct Case {
        int32_t dx, dy;
        uint8_t yrepeat, xrepeat;
    };
    // In 32 bits the sum for 65,536 would wrap to 0 and the repeat would come out as 1 instead of
    // 64. The last case has its whole length in a negative dy.
    const Case cases[] = {
        {65535, 0, 1, 63},      // 65,535 units, a sum just below 2^32
        {65536, 0, 1, 64},      // a sum of exactly 2^32
        {70000, 0, 1, 68},      // 70,000 >> 10
        {70000, 70000, 2, 193}, // 98,994 units: 197,988 >> 10
        {0, -240000, 1, 234},   // 240,000 >> 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        numsectors = numwalls = 0;
        testmap_addSector({{{0, 0}, {c.dx, c.dy}, {c.dx + 1, c.dy + 7}}});
        walls[0].yrepeat = c.yrepeat;
        fixrepeats(0);
        EXPECT_EQ(walls[0].xrepeat, c.xrepeat);
    }
}

// Adds nothing to the fixture; it gives the repair tests a suite name of their own.
class RepairTest : public SpriteOpsTest {};

TEST_F(RepairTest, ASectorOfTwoWallsIsDeletedAndTheWallsRejoined) {
    GenMap map = genmap_grid(3, 1024, 3);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    // Sector 1 (the middle) keeps two walls; its other two are left to no sector.
    sectors[1].wallnum = 2;
    editor_repairLoadedMap();
    EXPECT_TRUE(log.has(LOG_WARNING, "Deleting sector 1 with corrupt .wallnum"));
    EXPECT_EQ(numsectors, 2);
    // Three rooms of four walls make 12. The two walls left to no sector must go as well as the
    // two still counted, which leaves 8.
    EXPECT_EQ(numwalls, 8);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

// A wallnum that runs past the last wall: only that sector's own walls (up to where the next sector's
// begin) go with it, and the log names the field that is wrong.
TEST_F(RepairTest, AnOverlongWallnumDeletesOnlyThatSectorsWalls) {
    // First, middle and last sector: the last has no following sector to show where its walls end.
    for (int damaged = 0; damaged < 3; ++damaged) {
        GenMap map = genmap_grid(3, 1024, 3);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        // Messages of earlier rounds would otherwise remain in the capture.
        log.clear();
        sectors[damaged].wallnum = int16_t(numwalls + 5);
        editor_repairLoadedMap();
        EXPECT_TRUE(
            log.has(LOG_WARNING, "Deleting sector " + std::to_string(damaged) + " with corrupt .wallnum"))
            << damaged;
        EXPECT_EQ(numsectors, 2) << damaged;
        EXPECT_EQ(numwalls, 8) << damaged;
        for (int t = 0; t < numsectors; ++t)
            EXPECT_EQ(sectors[t].wallnum, 4) << damaged;
        EXPECT_EQ(editops_structureFaults(), "") << damaged;
        EXPECT_EQ(editor_checkCorruption(4, 0), 0) << damaged;
    }
}

TEST_F(RepairTest, SpritesOutsideTheirSector) {
    ASSERT_GE(testmap_load(genmap_grid(2, 1024, 2), tempDir()), 0);
    const int wrong = insertsprite(0, 0), beyond = insertsprite(1, 0), high = insertsprite(0, 0);
    sprites[wrong].x = 1500; // in sector 1
    sprites[wrong].y = 500;
    sprites[beyond].x = 500; // in sector 0, listed in sector numsectors
    sprites[beyond].y = 500;
    // Moved by changespritesect rather than by writing sectnum, so that the per-sector sprite
    // lists agree with the field.
    changespritesect(beyond, numsectors);
    sprites[high].x = 1500; // in sector 1 by x, y, but far below every floor
    sprites[high].y = 500;
    sprites[high].z = 100000;

    // With the setting off, only a sector number that cannot exist is corrected; a sprite merely
    // standing in another sector is left alone.
    fixmaponsave_sprites = 0;
    editor_repairLoadedMap();
    EXPECT_EQ(sprites[wrong].sectnum, 0);
    EXPECT_EQ(sprites[beyond].sectnum, 0);
    EXPECT_EQ(sprites[high].sectnum, 0);
    EXPECT_FALSE(log.contains("sprite #" + std::to_string(wrong)));
    EXPECT_TRUE(log.has(LOG_INFO, "Changed sectnum of sprite #" + std::to_string(beyond) + " from 2 to 0"));

    // With the setting on, position decides too, but height counts: the sprite far below the floor
    // is not given to sector 1 although its x and y lie there.
    fixmaponsave_sprites = 1;
    editor_repairLoadedMap();
    EXPECT_EQ(sprites[wrong].sectnum, 1);
    EXPECT_EQ(sprites[high].sectnum, 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Changed sectnum of sprite #" + std::to_string(wrong) + " from 0 to 1"));
}

// A damaged copy of a generated map: which record is broken, and how.
enum class Damage { BadWallptr, NegativeWallptr, TwoWalls, SpriteInNoSector, SpriteBeyondSectors };

// One case of the big repair test below: a kind of damage and where it is done.
struct Variant {
    Damage damage;
    int sector; // the sector damaged, or whose first sprite is
};

// 20 variants over a 6 x 6 grid: each damage at the first, a middle, the last and one more sector.
std::vector<Variant> damagedVariants() {
    std::vector<Variant> list;
    const Damage kinds[] = {Damage::BadWallptr, Damage::NegativeWallptr, Damage::TwoWalls,
                            Damage::SpriteInNoSector, Damage::SpriteBeyondSectors};
    // The fixed seed gives the same extra sectors on every run, so a failure can be repeated.
    std::mt19937 random(2028);
    for (Damage d : kinds)
        for (int s : {0, 14, 35, int(random() % 36)})
            list.push_back({d, s});
    return list;
}

TEST_F(RepairTest, DamagedVariantsAreRepairedAndTheRestIsKept) {
    GenMap map = genmap_grid(36, 512, 6);
    genmap_fillSprites(map, 72);
    for (const Variant& v : damagedVariants()) {
        SCOPED_TRACE(testing::Message() << "damage " << int(v.damage) << " at sector " << v.sector);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        // Copies are taken before the damage. All sprite slots are copied, used or not, so that an
        // index means the same sprite before and after.
        const std::vector<sector> oldSectors(sectors, sectors + numsectors);
        const std::vector<wall> oldWalls(walls, walls + numwalls);
        const std::vector<sprite> oldSprites(sprites, sprites + MAXSPRITES);
        const int oldCount = numsectors;

        // These stay -1 unless the case expects a sector to be deleted or a sprite to remain
        // changed.
        int damagedSector = -1, damagedSprite = -1;
        // Both sprite cases use this as an index, so the chosen sector must hold at least one
        // sprite.
        const int firstSprite = headspritesect[v.sector];
        switch (v.damage) {
        case Damage::BadWallptr:
            sectors[v.sector].wallptr = int16_t(numwalls + 3);
            damagedSector = v.sector;
            break;
        case Damage::NegativeWallptr:
            sectors[v.sector].wallptr = -2;
            damagedSector = v.sector;
            break;
        case Damage::TwoWalls:
            sectors[v.sector].wallnum = 2;
            damagedSector = v.sector;
            break;
        case Damage::SpriteInNoSector:
            sprites[firstSprite].x = -100000; // no sector holds it: it stays where it is
            damagedSprite = firstSprite;
            break;
        case Damage::SpriteBeyondSectors:
            // damagedSprite is left at -1 on purpose: the comparison at the end then demands that
            // this sprite is restored in full.
            changespritesect(firstSprite, numsectors); // moved back into the sector holding it
            break;
        }
        editor_repairLoadedMap();
        EXPECT_EQ(editor_checkCorruption(4, 0), 0);
        EXPECT_EQ(editops_structureFaults(), "");
        EXPECT_EQ(numsectors, oldCount - (damagedSector >= 0 ? 1 : 0));

        // Old sector number -> new one (-1: deleted).
        auto renumbered = [&](int s) {
            // Sectors after the deleted one move down by one: with 14 gone, 13 stays 13 and 15
            // becomes 14. With none deleted, numbers stay the same.
            return s == damagedSector ? -1 : s > damagedSector && damagedSector >= 0 ? s - 1 : s;
        };
        for (int s = 0; s < oldCount; ++s) {
            const int n = renumbered(s);
            if (n < 0) continue;
            const sector& was = oldSectors[s];
            const sector& is = sectors[n];
            sector a = was, b = is;
            // wallptr shifts when walls before it are removed, so it is blanked and the rest
            // compared byte for byte.
            a.wallptr = b.wallptr = 0;
            EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << "sector " << s;
            for (int k = 0; k < was.wallnum; ++k) {
                wall wa = oldWalls[was.wallptr + k], wb = walls[is.wallptr + k];
                // point2 counts from the start of the whole wall array, so only its distance from
                // the sector's first wall can be compared.
                EXPECT_EQ(wa.point2 - was.wallptr, wb.point2 - is.wallptr) << "sector " << s << " wall " << k;
                const int oldBehind = wa.nextsector;
                // A wall that led into the deleted sector must now have nothing behind it, which
                // is -1.
                const int newBehind = oldBehind >= 0 ? renumbered(oldBehind) : -1;
                EXPECT_EQ(wb.nextsector, newBehind) << "sector " << s << " wall " << k;
                wa.point2 = wb.point2 = 0;
                // These indexes may rightly have changed, so they are blanked before the remaining
                // bytes are compared.
                wa.nextwall = wb.nextwall = wa.nextsector = wb.nextsector = 0;
                EXPECT_EQ(memcmp(&wa, &wb, sizeof wa), 0) << "sector " << s << " wall " << k;
            }
        }
        for (int i = 0; i < MAXSPRITES; ++i) {
            const sprite& was = oldSprites[i];
            // A statnum of MAXSTATUS marks a free slot, which has nothing to compare.
            if (was.statnum >= MAXSTATUS || i == damagedSprite) continue;
            const int n = renumbered(was.sectnum);
            if (n < 0) {
                EXPECT_EQ(sprites[i].statnum, MAXSTATUS) << "sprite " << i; // deleted with its sector
                continue;
            }
            // Survivors must keep their slot and every field; only the sector number may follow
            // the renumbering.
            sprite expected = was;
            expected.sectnum = int16_t(n);
            EXPECT_EQ(memcmp(&expected, &sprites[i], sizeof expected), 0) << "sprite " << i;
        }
    }
}

} // namespace

namespace {

// Tile 0 counts like any other tile: the most used picture wins even when it is the first one.
TEST_F(SpriteOpsTest, InsertedSpritesTakeTileZeroWhenItIsTheMostUsed) {
    testmap_grid(1, 1, 1024, -524288, 523000);
    for (int16_t tile : {int16_t(0), int16_t(0), int16_t(5)})
        sprites[insertsprite(0, 0)].picnum = tile;
    // The point lies 288 and 500 units inside the sector, whose corner is far from the origin.
    const int i = editor_insertSprite(0, -524000, 523500);
    ASSERT_GE(i, 0);
    EXPECT_EQ(sprites[i].picnum, 0);
}

TEST_F(SpriteOpsTest, ZRangeOfAnIndexOutsideTheSpritesIsZero) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -20000, 4000);
    for (int index : {-1, int(MAXSPRITES)}) {
        // Starting from 7 shows that the call really writes the zeros.
        int32_t top = 7, bottom = 7;
        editor_spriteZRange(index, &top, &bottom);
        EXPECT_EQ(top, 0) << index;
        EXPECT_EQ(bottom, 0) << index;
    }
}

// A wallptr just past the last wall is a bad start, and the log says so (not the count).
TEST_F(RepairTest, AWallptrAtTheWallCountIsReportedAsTheWallptr) {
    ASSERT_GE(testmap_load(genmap_grid(3, 1024, 3), tempDir()), 0);
    // The 12 walls are numbered 0 to 11. A start of 12 also makes start plus count run past the
    // end, so the start has to be judged first for the log to name the right field.
    sectors[1].wallptr = numwalls;
    editor_repairLoadedMap();
    EXPECT_TRUE(log.has(LOG_WARNING, "Deleting sector 1 with corrupt .wallptr"));
    EXPECT_FALSE(log.contains("corrupt .wallnum"));
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(editops_structureFaults(), "");
}

} // namespace
