/*
 * Tests loading and saving map files of versions 5 to 9 against files made by the map generator. A
 * typical test writes a GenMap to a temporary folder, loads it into the global arrays with the
 * current or the old-version reader, then compares arrays, results, log lines or saved bytes. The
 * arrays, sprite lists and version numbers are process-wide, so a test first loads the map it
 * needs and takes a snapshot where a refused load must change nothing. Later parts cover failing
 * writes, the callbacks a load runs and files with damaged bytes.
 */
#include <algorithm>
#include "engine/map/mapfile.h"

#include "engine/core/log.h"
#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/map/connectivity.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spriteext.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_video.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Everything a load may change, to prove a refused file changed nothing.
struct MapSnapshot {
    int16_t numsectors, numwalls;
    int32_t numsprites;
    // The arrays' raw bytes, one after another in the order take() adds them. Two snapshots can be
    // compared only because that order and the lengths are fixed.
    std::vector<uint8_t> records;
    std::vector<int16_t> lists;
    // The version of the map in memory. mapFileVersion is not kept here, because a refused file
    // may change it: the result table below expects 4 after a version 4 file.
    int32_t loadedVersion;

    static MapSnapshot take() {
        // The :: is needed for numsectors and numwalls, as the members of the same names would
        // hide the globals here.
        MapSnapshot s{::numsectors, ::numwalls, Numsprites, {}, {}, mapLoadedVersion};
        auto add = [&](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            s.records.insert(s.records.end(), b, b + n);
        };
        // The arrays are taken whole, not just up to the counts, so a refused load that wrote into
        // unused slots is noticed too.
        add(sectors, sizeof(sector) * MAXSECTORS);
        add(walls, sizeof(wall) * MAXWALLS);
        add(sprites, sizeof(sprite) * MAXSPRITES);
        add(sectorChangeCount, sizeof(sectorChangeCount));
        add(spriteChangeCount, sizeof(spriteChangeCount));
        auto addList = [&](const int16_t* p, size_t n) { s.lists.insert(s.lists.end(), p, p + n); };
        // The head arrays have one entry more than there are sectors or statuses. In
        // headspritestat that last entry, MAXSTATUS, heads the free list, so a change in the order
        // of free slots also makes two snapshots differ.
        addList(headspritesect, MAXSECTORS + 1);
        addList(nextspritesect, MAXSPRITES);
        addList(prevspritesect, MAXSPRITES);
        addList(headspritestat, MAXSTATUS + 1);
        addList(nextspritestat, MAXSPRITES);
        addList(prevspritestat, MAXSPRITES);
        s.lists.push_back(spriteFreeTail);
        return s;
    }
    bool operator==(const MapSnapshot&) const = default;
};

// Fixture for loading and saving under a temporary folder. The start position, angle and sector
// are members: a read fills them and the next write passes them on, so a round trip carries the
// start along without the test naming it.
class MapFileTest : public OstravelTest {
protected:
    // The editor names map files by path, as its start-up search mode does.
    void SetUp() override {
        OstravelTest::SetUp();
        pathsearchmode = 1;
    }
    std::string path(const std::string& name) { return tempDir() + "/" + name; }
    // Writes the file with the generator, not the engine, so the reader is tested against bytes
    // made independently. A failure is only an EXPECT, since ASSERT cannot be used in a function
    // that returns a value; the path is returned so that the call can stand inside read().
    std::string writeGen(const std::string& name, const GenMap& map, int version) {
        const std::string p = path(name);
        EXPECT_EQ(genmap_writeFile(p, map, version), 0);
        return p;
    }
    // Returns the engine's result: 0 or the number of sprites removed when the map loads, -1 for a
    // missing file, -2 for a version this reader does not take or a file too short to hold one, -3
    // for a file it refuses as damaged or too large.
    int read(const std::string& p, int flags = 0) {
        return engineReadMap(p.c_str(), flags, position, &angle, &sector);
    }
    // The old-version reader takes versions 5 and 6. It answers -1 for a missing, short or damaged
    // file, so -1 is a wider answer here than from read(), and -2 for another version.
    int readOld(const std::string& p) { return engineReadOldMap(p.c_str(), 0, position, &angle, &sector); }
    int write(const std::string& p) { return engineWriteMap(p.c_str(), position, angle, sector); }
    // After `map` was read from a file of an old `version`: the version is reported, the start is the map's,
    // and the map saves as version 7 with every field converted.
    void expectTheOldMapLoadedAndSavesConverted(const GenMap& map, int version);

    int32_t position[3] = {};
    int16_t angle = 0;
    // Within the tests this name hides the record type of the same name, so sizeof(sector) there
    // would measure this int16_t.
    int16_t sector = 0;
};

// One sprite in each room, with different pictures, and a start that differs from zero in x, y and
// angle, so that a start or a sprite lost on the way shows in the saved bytes.
GenMap boxWithSprites() {
    GenMap map = genmap_twoRooms();
    genmap_addSprite(map, 0, -1000, 0, 0, 5);
    genmap_addSprite(map, 1, 1000, 0, 0, 6);
    map.startX = -1024;
    map.startY = 100;
    map.startAngle = 512;
    return map;
}

// --- Round trips -----------------------------------------------------------------------------------

TEST_F(MapFileTest, LoadClearsTheSideRecordsOfTheOldMap) {
    const std::string p = writeGen("box.map", boxWithSprites(), 7);
    // The first and last entry of each range are marked, so a clearing loop that starts late or
    // stops early is caught. Slot MAXSPRITES is the first one past the map's own sprites and must
    // survive in spriteExtension, while spriteSmoothing is cleared to its very end.
    spriteExtension[0].angoff = 512;
    spriteExtension[MAXSPRITES - 1].flags = SPREXT_NOMODEL;
    spriteExtension[MAXSPRITES].angoff = 9; // the renderers' extra sprites keep theirs
    spriteSmoothing[SPRITE_SIDE_RECORDS - 1].active = 1;
    wallBlend[0] = 3;
    wallBlend[MAXWALLS - 1] = 4;
    ASSERT_EQ(read(p), 0);
    EXPECT_EQ(spriteExtension[0].angoff, 0);
    EXPECT_EQ(spriteExtension[MAXSPRITES - 1].flags, 0);
    EXPECT_EQ(spriteExtension[MAXSPRITES].angoff, 9);
    EXPECT_EQ(spriteSmoothing[SPRITE_SIDE_RECORDS - 1].active, 0);
    EXPECT_EQ(wallBlend[0], 0);
    EXPECT_EQ(wallBlend[MAXWALLS - 1], 0);
}

TEST_F(MapFileTest, GeneratedMapsOfVersions7To9SaveBackByteIdentical) {
    struct Case {
        const char* name;
        GenMap map;
        int version;
    };
    GenMap withFreeSprite = boxWithSprites();
    withFreeSprite.sprites.back().x = 1500;
    std::vector<Case> cases = {
        {"box v7", genmap_boxRoom(), 7},
        {"two rooms with sprites v7", boxWithSprites(), 7},
        {"sector with hole v7", genmap_sectorWithHole(), 7},
        {"small map stored as v8", boxWithSprites(), 8},
        {"grid of 1100 sectors v8", genmap_grid(1100), 8},
        {"stacked rooms v9", genmap_stackedRooms(), 9},
        {"maximal map v8", genmap_maximal(), 8},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = writeGen("in.map", c.map, c.version);
        ASSERT_EQ(read(original), 0);
        const std::string first = path("first.map"), second = path("second.map");
        ASSERT_EQ(write(first), 0);
        std::vector<uint8_t> want = readFile(original), got = readFile(first);
        // The writer picks the version from the map's contents, not from the file it came from:
        // the small map stored as 8 is expected back as 7. The first four bytes of the original
        // are therefore patched to the expected version before the comparison, and everything
        // after them must match byte for byte.
        const int expectedVersion = genmap_chooseVersion(c.map);
        EXPECT_EQ(mapFileVersion, expectedVersion);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(got[0], expectedVersion);
        gen_patch32(want, 0, uint32_t(expectedVersion));
        EXPECT_TRUE(got == want);

        // A second load and save of the engine's own file must give the same bytes again, so the
        // result is stable and not only equal to the generator's file once.
        ASSERT_EQ(read(first), 0);
        ASSERT_EQ(write(second), 0);
        EXPECT_TRUE(readFile(second) == got);
    }
}

// --- Digest and trailing bytes ---------------------------------------------------------------------

std::string hex(const uint8_t* bytes, int count) {
    std::string out;
    // Two digits and the terminating NUL that snprintf adds.
    char two[3];
    for (int i = 0; i < count; ++i) {
        snprintf(two, sizeof(two), "%02x", bytes[i]);
        out += two;
    }
    return out;
}

TEST_F(MapFileTest, DigestMatchesOpensslAlsoWithTrailingBytes) {
    const std::string plain = writeGen("plain.map", boxWithSprites(), 7);
    // The same map as plain.map with three bytes added, so the two files differ only in their
    // tails. The digest is compared with one of the whole file and must therefore cover those
    // bytes too, although the map itself ignores them.
    std::vector<uint8_t> bytes = genmap_write(boxWithSprites(), 7);
    bytes.insert(bytes.end(), {0xAB, 0xCD, 0xEF});
    const std::string trailing = path("trailing.map");
    ASSERT_EQ(gen_writeFile(trailing, bytes), 0);

    for (const std::string& file : {plain, trailing}) {
        SCOPED_TRACE(file);
        LogCapture log;
        ASSERT_EQ(read(file), 0);
        const std::string expected = opensslMd4(file);
        // The 16 digest bytes print as 32 characters; any other length means that the tool gave no
        // digest. The skip ends the whole test, including the save check after the loop.
        if (expected.size() != 32) GTEST_SKIP() << "openssl has no MD4 here";
        EXPECT_EQ(hex(mapDigest, 16), expected);
        const bool warned =
            log.has(LOG_WARNING, "Ignoring 3 bytes of unknown data appended to map file. Saving changes to "
                                 "this file will result in loss of this data.");
        EXPECT_EQ(warned, file == trailing);
    }
    // A save drops the trailing bytes.
    ASSERT_EQ(write(path("saved.map")), 0);
    EXPECT_TRUE(readFile(path("saved.map")) == readFile(plain));
}

// --- Results, and the map left alone on failure ------------------------------------------------------

TEST_F(MapFileTest, ResultTableAndPreviousMapUnchangedOnFailure) {
    // One sector more than version 7 allows, 1024. The same map is written below as version 7 and
    // as version 8, so only the version number decides whether it loads.
    const GenMap big = genmap_grid(1025);
    std::vector<uint8_t> wallPastEnd = genmap_write(genmap_twoRooms(), 7);
    // The header takes 22 bytes and sector 0 another 40, and the wall count lies 2 bytes into
    // sector 1's record. Starting at wall 4 with 5 walls the sector would end at 9, but the map
    // has 8.
    gen_patch16(wallPastEnd, 22 + 40 + 2, 5); // sector 1 (walls 4..7) claims 5 walls
    std::vector<uint8_t> truncated = genmap_write(boxWithSprites(), 7);
    truncated.resize(truncated.size() - 1);
    std::vector<uint8_t> version4 = genmap_write(genmap_boxRoom(), 7), version10 = version4;
    gen_patch32(version4, 0, 4);
    gen_patch32(version10, 0, 10);
    gen_writeFile(path("v7big.map"), genmap_write(big, 7));
    gen_writeFile(path("v8big.map"), genmap_write(big, 8));
    gen_writeFile(path("v4.map"), version4);
    gen_writeFile(path("v10.map"), version10);
    gen_writeFile(path("pastend.map"), wallPastEnd);
    gen_writeFile(path("short.map"), truncated);
    gen_writeFile(path("tiny.map"), std::vector<uint8_t>{7, 0});

    struct Case {
        const char* file;
        int result;
        int versionAfter;
    };
    // The last number is mapFileVersion after the call, which starts at 10 in each round. A
    // missing file leaves 7, the reader's own default; a two-byte file is too short to hold a
    // version and leaves the 10; a version that is read but refused, such as 4, stays behind for
    // the caller to see.
    const Case cases[] = {
        {"v7big.map", -3, 7}, {"v4.map", -2, 4},      {"v10.map", -2, 10},  {"pastend.map", -3, 7},
        {"short.map", -3, 7}, {"missing.map", -1, 7}, {"tiny.map", -2, 10},
    };
    const std::string previous = writeGen("previous.map", boxWithSprites(), 7);
    ASSERT_EQ(read(previous), 0);
    // Taken once, before all the cases: since each refused file must leave the map alone, the same
    // snapshot serves for the whole table.
    const MapSnapshot before = MapSnapshot::take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        mapFileVersion = 10;
        EXPECT_EQ(read(path(c.file)), c.result);
        EXPECT_EQ(mapFileVersion, c.versionAfter);
        EXPECT_TRUE(MapSnapshot::take() == before);
    }
    // The counterpart to v7big.map: with version 8 the same 1025 sectors load, which shows that
    // the refusal above came from the version's limit and not from the map.
    EXPECT_EQ(read(path("v8big.map")), 0);
    EXPECT_EQ(numsectors, 1025);
    EXPECT_EQ(mapLoadedVersion, 8);
}

TEST_F(MapFileTest, OldReaderResultsAndMapUnchangedOnFailure) {
    std::vector<uint8_t> v6 = genmap_write(boxWithSprites(), 6);
    // Three bytes short, so the cut falls inside the last sprite's record, after the sectors, the
    // walls and the other sprite have already been read. Nothing of them may have reached the
    // arrays by then.
    std::vector<uint8_t> truncated(v6.begin(), v6.end() - 3);
    std::vector<uint8_t> v7 = genmap_write(genmap_boxRoom(), 7);
    gen_writeFile(path("short6.map"), truncated);
    gen_writeFile(path("v7.map"), v7);
    ASSERT_EQ(read(writeGen("previous.map", boxWithSprites(), 7)), 0);
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(readOld(path("short6.map")), -1);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(readOld(path("v7.map")), -2);
    EXPECT_EQ(mapFileVersion, 7);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(readOld(path("missing.map")), -1);
    // With no file to take a version from, this reader leaves 5, where read() leaves 7.
    EXPECT_EQ(mapFileVersion, 5);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// A file is read whole up to 64 MiB, trailing bytes and all; one byte more is refused before anything
// is read. A file too short to hold the version is refused by the old reader without taking a version.
TEST_F(MapFileTest, MapFilesTooShortOrTooLongAreRefused) {
    constexpr size_t limit = size_t(64) << 20;
    const std::vector<uint8_t> bytes = genmap_write(genmap_boxRoom(), 7);
    const size_t mapSize = bytes.size();
    // Zeros after the map, left as holes in the files.
    gen_writeFile(path("limit.map"), bytes);
    gen_writeFile(path("over.map"), bytes);
    ASSERT_EQ(truncate(path("limit.map").c_str(), off_t(limit)), 0);
    ASSERT_EQ(truncate(path("over.map").c_str(), off_t(limit + 1)), 0);
    {
        LogCapture log;
        ASSERT_EQ(read(path("limit.map")), 0);
        EXPECT_TRUE(log.has(LOG_WARNING, "Ignoring " + std::to_string(limit - mapSize) +
                                             " bytes of unknown data appended to map file. Saving changes "
                                             "to this file will result in loss of this data."));
    }
    // Remembered from the map just loaded. The two refusals that follow must both leave it, and
    // the last check compares against it.
    const int sectorsBefore = numsectors;
    {
        LogCapture log;
        EXPECT_EQ(read(path("over.map")), -3);
        EXPECT_TRUE(log.has(LOG_ERROR, "Map file " + path("over.map") + " is too large (" +
                                           std::to_string(limit + 1) + " bytes)."));
    }
    gen_writeFile(path("tiny5.map"), std::vector<uint8_t>{5, 0, 0});
    // A value neither reader takes. The first byte of the short file would pass for version 5, so
    // the 10 surviving shows that three bytes were not taken for a version.
    mapFileVersion = 10;
    EXPECT_EQ(readOld(path("tiny5.map")), -1);
    EXPECT_EQ(mapFileVersion, 10);
    EXPECT_EQ(numsectors, sectorsBefore);
}

// --- Sprite checks ---------------------------------------------------------------------------------

TEST_F(MapFileTest, SpriteFixupsLogTheirMessagesAndCountFreedSprites) {
    GenMap map = genmap_grid(4, 1024, 2);  // sector 3 spans (1024..2048, 1024..2048)
    genmap_addSprite(map, 0, 100, 100, 0); // 0: good
    genmap_addSprite(map, 0, 200, 260, 0); // 1: bad statnum
    map.sprites[1].statnum = 2000;
    genmap_addSprite(map, 0, 300, 370, 0, 30720); // 2: bad picnum
    genmap_addSprite(map, 0, 1500, 1600, 0);      // 3: bad sector, inside sector 3
    map.sprites[3].sectnum = 99;
    genmap_addSprite(map, 0, 9000, 9100, 0); // 4: bad sector, outside the map
    map.sprites[4].sectnum = -5;
    genmap_addSprite(map, 0, 400, 400, 0); // 5: free in the file
    map.sprites[5].statnum = 1024;
    map.sprites[5].sectnum = 4096;
    genmap_addSprite(map, 1, 1100, 100, 0); // 6: floor-aligned bits with zero offsets
    map.sprites[6].cstat = 0x31;
    genmap_addSprite(map, 1, 1200, 100, 0); // 7 and 8: the same bits with one offset set keep them
    map.sprites[7].cstat = 0x31;
    map.sprites[7].yoffset = 1;
    genmap_addSprite(map, 1, 1300, 100, 0);
    map.sprites[8].cstat = 0x31;
    map.sprites[8].xoffset = -1;
    genmap_addSprite(map, 1, 700, 300, 0); // 9: bad sector, inside sector 0
    map.sprites[9].sectnum = 77;
    genmap_addSprite(map, 0, 1700, 400, 0); // 10: bad sector, inside sector 1 ((400, 400) is in sector 0)
    map.sprites[10].sectnum = -2;
    const std::string file = writeGen("sprites.map", map, 7);

    // Four sprites are removed: 1, 2, 4 and 5. Sprites 3, 9 and 10 are only moved to the sector
    // that holds their position, and a move does not count in the result, although it is logged.
    // Hence 4 here and 7 errors in the log.
    LogCapture log;
    EXPECT_EQ(read(file), 4);
    EXPECT_TRUE(log.has(LOG_ERROR,
                        "Error in map file: sprite #1 (200,260) with illegal statnum (2000) was REMOVED."));
    EXPECT_TRUE(log.has(LOG_ERROR,
                        "Error in map file: sprite #2 (300,370) with illegal picnum (30720) was REMOVED."));
    EXPECT_TRUE(log.has(
        LOG_ERROR, "Error in map file: sprite #3 (1500,1600) with illegal sector (99) moved to sector 3."));
    EXPECT_TRUE(
        log.has(LOG_ERROR, "Error in map file: sprite #4 (9000,9100) with illegal sector (-5) REMOVED."));
    // A sprite stored free has a status outside the lists too, and is reported like the others.
    EXPECT_TRUE(log.has(LOG_ERROR,
                        "Error in map file: sprite #5 (400,400) with illegal statnum (1024) was REMOVED."));
    EXPECT_TRUE(log.has(
        LOG_ERROR, "Error in map file: sprite #9 (700,300) with illegal sector (77) moved to sector 0."));
    EXPECT_TRUE(log.has(
        LOG_ERROR, "Error in map file: sprite #10 (1700,400) with illegal sector (-2) moved to sector 1."));
    EXPECT_EQ(log.count(LOG_ERROR), 7);

    EXPECT_EQ(Numsprites, 7);
    // A sprite with a bad sector number goes where its x and y lie, not to a fixed sector: 9, 10
    // and 3 end in sectors 0, 1 and 3. One fixed target would satisfy at most one of the three
    // checks.
    EXPECT_EQ(sprites[9].sectnum, 0);
    EXPECT_EQ(sprites[10].sectnum, 1);
    EXPECT_EQ(sprites[3].sectnum, 3);
    EXPECT_EQ(sprites[3].statnum, 0);
    // With both offsets zero, 0x31 loses the bits 0x30 and becomes 0x01. One offset other than
    // zero, in either direction, keeps them.
    EXPECT_EQ(sprites[6].cstat, 0x01);
    EXPECT_EQ(sprites[7].cstat, 0x31);
    EXPECT_EQ(sprites[8].cstat, 0x31);
    // A removed sprite is zero apart from its free status and sector.
    sprite removed{};
    removed.statnum = MAXSTATUS;
    removed.sectnum = MAXSECTORS;
    // The whole record is compared, so the old position (300,370) and the bad picture number must
    // be gone too, not just the status and sector.
    EXPECT_EQ(memcmp(&sprites[2], &removed, sizeof(sprite)), 0);
    // The freed ones follow the unused slots 11 .. 16383 on the free list, in ascending order.
    std::vector<int> freeList;
    for (int i = headspritestat[MAXSTATUS]; i >= 0; i = nextspritestat[i])
        freeList.push_back(i);
    // Eleven sprites were stored and four freed, so 7 are in use. The list then holds the 16373
    // slots from 11 to 16383 and the four freed ones, 16377 in all.
    ASSERT_EQ(freeList.size(), size_t(MAXSPRITES - 7));
    EXPECT_EQ(freeList.front(), 11);
    const std::vector<int> tail(freeList.end() - 4, freeList.end());
    EXPECT_EQ(tail, (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(spriteFreeTail, 5);
    // Every sprite kept its index; sector 3 now lists sprite 3.
    EXPECT_EQ(sprites[0].x, 100);
    EXPECT_EQ(headspritesect[3], 3);
}

TEST_F(MapFileTest, SavingRenumbersSpritesInUse) {
    GenMap map = genmap_boxRoom();
    for (int i = 0; i < 6; ++i)
        genmap_addSprite(map, 0, i * 10, i * 20, 0, int16_t(i));
    ASSERT_EQ(read(writeGen("six.map", map, 7)), 0);
    // Leaves sprites 0 and 5, with a gap of four free slots between them. The writer stores only
    // sprites in use, one after another, so 5 comes back as 1 with x 50 and picture 5.
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(deletesprite(i), 0);
    const std::string saved = path("two.map");
    ASSERT_EQ(write(saved), 0);
    // The 22 header bytes include the sector count. One sector of 40 bytes follows, then a
    // two-byte count and four walls of 32, then a two-byte count and two sprites of 44: 282 bytes.
    EXPECT_EQ(readFile(saved).size(), 22u + 2 + 40 + 2 + 4 * 32 + 2 * 44);
    ASSERT_EQ(read(saved), 0);
    EXPECT_EQ(Numsprites, 2);
    EXPECT_EQ(sprites[0].x, 0);
    EXPECT_EQ(sprites[1].x, 50);
    EXPECT_EQ(sprites[1].picnum, 5);
    EXPECT_EQ(sprites[2].statnum, MAXSTATUS);
}

TEST_F(MapFileTest, WriterRepairingTheFreeListsTailKeepsTheOtherFreeSlots) {
    ASSERT_EQ(read(writeGen("box.map", boxWithSprites(), 7)), 0);
    const int last = MAXSPRITES - 1;
    ASSERT_EQ(spriteFreeTail, last);
    // The slot is still linked into the free list but no longer carries MAXSTATUS, so the writer
    // takes it for a sprite with a bad status and moves it to list 0. As it was the tail, the tail
    // must step back to the slot before it.
    sprites[last].statnum = 5000;
    ASSERT_EQ(write(path("out.map")), 0);
    EXPECT_EQ(sprites[last].statnum, 0);
    EXPECT_EQ(spriteFreeTail, last - 1);
    // Every slot but the two sprites and the repaired one can be taken again after a deletion.
    ASSERT_EQ(deletesprite(0), 0);
    int inserted = 0;
    while (insertsprite(0, 0) >= 0)
        ++inserted;
    EXPECT_EQ(inserted, MAXSPRITES - 2);
}

TEST_F(MapFileTest, WriterMovesSpritesWithBadNumbersToListZero) {
    ASSERT_EQ(read(writeGen("box.map", boxWithSprites(), 7)), 0);
    // The numbers are written straight into the records, so both sprites stay linked in the lists
    // they were in while their fields name lists that do not exist. The writer must unlink them by
    // their links, as the number no longer tells which list holds them.
    sprites[1].statnum = 1500;
    sprites[0].sectnum = -3;
    LogCapture log;
    ASSERT_EQ(write(path("out.map")), 0);
    EXPECT_TRUE(log.has(LOG_ERROR, "Map error: sprite #1(1000,0) with illegal statnum (1500)"));
    EXPECT_TRUE(log.has(LOG_ERROR, "Map error: sprite #0(-1000,0) with illegal sectnum (-3)"));
    EXPECT_EQ(sprites[1].statnum, 0);
    // A repaired sprite is put at the front of list 0, so the head itself shows the move.
    EXPECT_EQ(headspritestat[0], 1);
    EXPECT_EQ(sprites[0].sectnum, 0);
    EXPECT_EQ(headspritesect[0], 0);
    // The lists still hold each sprite once.
    int onStatusZero = 0;
    // The limit of 10 ends the walk if the repair linked the list into a ring, so the test fails
    // with a wrong count in place of running on forever.
    for (int i = headspritestat[0]; i >= 0 && onStatusZero < 10; i = nextspritestat[i])
        ++onStatusZero;
    EXPECT_EQ(onStatusZero, 2);
}

// Every sector and status list, walked from its head, holds exactly the sprites that name it, each
// linked back to the one before it; the free list holds the rest.
void expectSpriteListsWhole() {
    // One walk serves both kinds of list: the caller passes the head and link arrays and the
    // record member that must equal the list's number. The free list is not walked, since
    // MAXSTATUS as the number of lists stops just before it.
    auto walk = [](const int16_t* heads, const int16_t* prev, const int16_t* next, int lists,
                   int16_t sprite::*member) {
        std::vector<int> seen(MAXSPRITES, 0);
        for (int l = 0; l < lists; ++l) {
            int before = -1, count = 0;
            // The count limits a ring to about one round of all sprites. A ring then still fails,
            // because its sprites are seen more than once or their back links do not match.
            for (int i = heads[l]; i >= 0 && count <= MAXSPRITES; i = next[i], ++count) {
                ASSERT_LT(i, MAXSPRITES);
                EXPECT_EQ(prev[i], before) << "list " << l << " sprite " << i;
                EXPECT_EQ(sprites[i].*member, l) << "list " << l << " sprite " << i;
                ++seen[i];
                before = i;
            }
        }
        for (int i = 0; i < MAXSPRITES; ++i)
            if (sprites[i].statnum != MAXSTATUS) {
                // Exactly one visit is asked for: 0 means that a sprite in use fell out of its
                // lists, 2 that it was linked twice.
                EXPECT_EQ(seen[i], 1) << "sprite " << i;
            }
    };
    walk(headspritestat, prevspritestat, nextspritestat, MAXSTATUS, &sprite::statnum);
    walk(headspritesect, prevspritesect, nextspritesect, MAXSECTORS, &sprite::sectnum);
}

// Sprites with bad numbers in the middle, at the head and at the tail of longer lists: each moves to list
// 0 and every list stays whole.
TEST_F(MapFileTest, WriterRepairsBadNumbersInLongerListsAndKeepsThemWhole) {
    GenMap map = genmap_twoRooms();
    // Status 1 gets sprites 0, 1, 2 and 5, and the even ones stand in room 0, so the status and
    // sector lists picked from below overlap without being equal.
    const int statuses[8] = {1, 1, 1, 2, 0, 1, 2, 0};
    for (int k = 0; k < 8; ++k) {
        const int i = genmap_addSprite(map, k % 2, k % 2 ? 700 + k : -700 - k, 37 * k, 0, 5);
        map.sprites[i].statnum = int16_t(statuses[k]);
    }
    ASSERT_EQ(read(writeGen("lists.map", map, 7)), 0);
    expectSpriteListsWhole();
    // For each list, damage the sprite at its head, one in its middle and the one at its tail.
    for (int pick = 0; pick < 3; ++pick) {
        const int stat = 1, sect = 0;
        std::vector<int> statList, sectList;
        for (int i = headspritestat[stat]; i >= 0; i = nextspritestat[i])
            statList.push_back(i);
        for (int i = headspritesect[sect]; i >= 0; i = nextspritesect[i])
            sectList.push_back(i);
        // Each round moves one sprite from status 1 to 0, so its list shrinks from 4 to 3 to 2
        // over the three rounds. The sector list keeps its length, as its sprites move to sector
        // 0, the list they came from. Two entries are needed for the swap below.
        ASSERT_GE(statList.size(), 2u);
        ASSERT_GE(sectList.size(), 2u);
        const int a = statList[pick == 0 ? 0 : pick == 1 ? statList.size() / 2 : statList.size() - 1];
        // The sector list is taken from the opposite end to the status list, its tail in the first
        // round and its head in the last, so the two kinds of damage do not run in step.
        int b = sectList[pick == 0 ? sectList.size() - 1 : pick == 1 ? sectList.size() / 2 : 0];
        // Both faults on one sprite would be a different case, so the next one in the list is
        // taken instead. The remainder wraps around: behind the last of four, index (3 + 1) % 4 =
        // 0 is used.
        if (b == a)
            b = sectList[(std::find(sectList.begin(), sectList.end(), a) - sectList.begin() + 1) %
                         sectList.size()];
        // Both numbers lie outside the lists and change with the round, so no round depends on a
        // single bad value.
        sprites[a].statnum = int16_t(2000 + pick);
        sprites[b].sectnum = int16_t(-5 - pick);
        ASSERT_EQ(write(path("lists-out.map")), 0) << pick;
        EXPECT_EQ(sprites[a].statnum, 0);
        EXPECT_EQ(headspritestat[0], a);
        EXPECT_EQ(sprites[b].sectnum, 0);
        EXPECT_EQ(headspritesect[0], b);
        expectSpriteListsWhole();
    }
}

// A map whose counts do not fit a map file, or a missing file name, is refused with a reason and
// writes nothing; each condition alone is enough.
TEST_F(MapFileTest, WriterRefusesCountsOutsideTheFileAndMissingNames) {
    ASSERT_EQ(read(writeGen("box.map", boxWithSprites(), 7)), 0);
    // The true counts are kept, as each case replaces both globals and the valid save at the end
    // needs them back.
    const int16_t sectorsBefore = numsectors, wallsBefore = numwalls;
    struct Case {
        const char* name;
        int sectors, walls;
    };
    const Case cases[] = {{"negative sectors", -1, wallsBefore},
                          {"too many sectors", MAXSECTORS + 1, wallsBefore},
                          {"negative walls", sectorsBefore, -1},
                          {"too many walls", sectorsBefore, MAXWALLS + 1}};
    for (const Case& c : cases) {
        numsectors = int16_t(c.sectors);
        numwalls = int16_t(c.walls);
        // Each case gets a file name of its own from its index in the table. A file left by one
        // case could otherwise hide, or be taken for, the result of another.
        const std::string out = path(std::string("refused-") + std::to_string(&c - cases) + ".map");
        EXPECT_EQ(write(out), -1) << c.name;
        EXPECT_STRNE(engineWriteMapFailure(), "") << c.name;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << c.name;
    }
    // The counts must be right again before the name checks, otherwise those writes would be
    // refused for the counts and would say nothing about the names.
    numsectors = sectorsBefore;
    numwalls = wallsBefore;
    EXPECT_EQ(engineWriteMap("", position, angle, sector), -1);
    EXPECT_STRNE(engineWriteMapFailure(), "");
    EXPECT_EQ(engineWriteMap(nullptr, position, angle, sector), -1);
    EXPECT_EQ(write(path("fine.map")), 0);
    // A save that works also clears the reason of the failure before it, so an empty string can be
    // read as "the last write succeeded".
    EXPECT_STREQ(engineWriteMapFailure(), "");
}

// --- Version choice ----------------------------------------------------------------------------------

int versionWritten(const std::string& p) {
    // The version is a 32-bit little-endian number, so for these small values the first byte holds
    // it. A file that is missing or shorter than four bytes gives -1, which no expected version
    // matches.
    std::vector<uint8_t> bytes;
    gen_readFile(p, bytes);
    return bytes.size() >= 4 ? bytes[0] : -1;
}

TEST_F(MapFileTest, WriterChoosesTheLowestVersionThatHoldsTheMap) {
    ASSERT_EQ(read(writeGen("box.map", genmap_boxRoom(), 7)), 0);
    // Fills the map to exactly the limits of version 7: 4096 sprites, 1024 sectors and 8192 walls.
    // The sector and wall counts are simply raised over empty records, since the choice of version
    // depends on how many there are.
    for (int i = 0; i < 4096; ++i)
        ASSERT_GE(insertsprite(0, 0), 0);
    numsectors = 1024;
    numwalls = 8192;
    const std::string p = path("out.map");
    ASSERT_EQ(write(p), 0);
    EXPECT_EQ(versionWritten(p), 7);
    struct Step {
        const char* what;
        void (*grow)();
    };
    // Each step goes one past a single limit while the other two stay at theirs. The sprite step
    // has to come last: the loop resets the sector and wall counts, but the inserted sprite stays
    // and would turn every later step into version 8 by itself.
    const Step steps[] = {
        {"1025 sectors", [] { numsectors = 1025; }},
        {"8193 walls", [] { numwalls = 8193; }},
        {"4097 sprites", [] { insertsprite(0, 0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        numsectors = 1024;
        numwalls = 8192;
        step.grow();
        ASSERT_EQ(write(p), 0);
        EXPECT_EQ(versionWritten(p), 8);
        EXPECT_EQ(mapFileVersion, 8);
    }
}

TEST_F(MapFileTest, BunchesChooseVersion9AndAnOldMapDropsThem) {
    // again.map, saved from this load, is used twice: to check the version written, and later to
    // put bunches back in memory before the old map is read.
    ASSERT_EQ(read(writeGen("stacked.map", genmap_stackedRooms(), 9)), 0);
    ASSERT_EQ(write(path("again.map")), 0);
    EXPECT_EQ(versionWritten(path("again.map")), 9);
    // A version 8 map with the same bits builds no bunch.
    ASSERT_EQ(read(writeGen("stacked8.map", genmap_stackedRooms(), 8)), 0);
    ASSERT_EQ(write(path("eight.map")), 0);
    EXPECT_EQ(versionWritten(path("eight.map")), 7);
    // An old map read after a map with bunches must not inherit them.
    ASSERT_EQ(read(path("again.map")), 0);
    ASSERT_EQ(readOld(writeGen("old.map", genmap_boxRoom(), 6)), 0);
    ASSERT_EQ(write(path("old7.map")), 0);
    EXPECT_EQ(versionWritten(path("old7.map")), 7);
}

TEST_F(MapFileTest, LoadRenumbersBunchesAndRebuildsConnectivity) {
    // Two stacked pairs in bunches 3 and 7, beside each other and joined by no wall.
    GenMap map = genmap_stackedRooms();
    GenMap other = genmap_stackedRooms();
    // The second pair's sectors and walls are appended behind the first, so every wall index in
    // them has to move by this amount: wallptr, point2 and, where cstat has 0x400 or 0x800, the
    // wall index kept in lotag or extra.
    const int16_t wallBase = int16_t(map.walls.size());
    for (GenSector s : other.sectors) {
        s.wallptr = int16_t(s.wallptr + wallBase);
        map.sectors.push_back(s);
    }
    for (GenWall w : other.walls) {
        w.x += 4096;
        w.point2 = int16_t(w.point2 + wallBase);
        if (w.cstat & 0x400) w.lotag = int16_t(w.lotag + wallBase);
        if (w.cstat & 0x800) w.extra = int16_t(w.extra + wallBase);
        map.walls.push_back(w);
    }
    // The bunch number is stored in the x panning of the lower room's ceiling and of the upper
    // room's floor; both sides must agree for the pair to be joined.
    map.sectors[0].ceilingxpanning = map.sectors[1].floorxpanning = 3;
    map.sectors[2].ceilingxpanning = map.sectors[3].floorxpanning = 7;
    ASSERT_EQ(read(writeGen("two-bunches.map", map, 9)), 0);
    EXPECT_EQ(yaxBunchCount, 2);
    // The stored numbers 3 and 7 have gaps, which the load closes in ascending order: 3 becomes 0
    // and 7 becomes 1.
    EXPECT_EQ(yaxGetBunch(0, 0), 0);
    EXPECT_EQ(yaxGetBunch(3, 1), 1);
    // Rooms 0 and 2 belong to different pairs that no wall joins, so they are not connected. The
    // second load below must replace this table with one for its own two rooms, which are joined.
    EXPECT_EQ(sectorsConnected(0, 2), 0);
    ASSERT_EQ(read(writeGen("two.map", genmap_twoRooms(), 7)), 0);
    EXPECT_NE(sectorConnectivity, nullptr);
    EXPECT_EQ(sectorsConnected(0, 1), 1);
}

// --- Versions 5 and 6 --------------------------------------------------------------------------------

// A map whose fields are all set to distinct values, so that a field read from the wrong place shows.
GenMap distinctiveMap() {
    GenMap map = genmap_twoRooms();
    map.startX = -1500;
    map.startY = 300;
    map.startZ = -200;
    map.startAngle = 300;
    // The counter runs on from the sectors into the walls: the sectors use 1 and 2 and the walls
    // go on from 3, so no two records share a value in a numbered field.
    int n = 1;
    for (GenSector& s : map.sectors) {
        s.ceilingz = -16384 - n;
        s.floorz = 1000 + n;
        // Only the first sector gets ceiling bit 0x01, which in version 5 decides between the
        // ceiling's and the floor's palette for sprites, so both branches occur. Only the first
        // floor gets slope bit 0x02; the second keeps a slope value without the bit, which the
        // conversion must drop.
        s.ceilingstat = uint16_t(0x02 | (n == 1 ? 0x01 : 0) | 0x40);
        s.floorstat = uint16_t(n == 1 ? 0x02 : 0x08);
        s.ceilingpicnum = int16_t(10 + n);
        s.floorpicnum = int16_t(20 + n);
        // Multiples of 32, because one step of the old slope is 32 of the new ones; other values
        // would be rounded on the way through versions 5 and 6 and could not be compared exactly.
        s.ceilingheinum = int16_t(-32 * (50 + n));
        s.floorheinum = int16_t(32 * (60 + n));
        s.ceilingshade = int8_t(-n);
        s.floorshade = int8_t(n + 2);
        s.ceilingpal = uint8_t(30 + n);
        s.floorpal = uint8_t(40 + n);
        s.ceilingxpanning = uint8_t(50 + n);
        s.ceilingypanning = uint8_t(60 + n);
        s.floorxpanning = uint8_t(70 + n);
        s.floorypanning = uint8_t(80 + n);
        s.visibility = uint8_t(90 + n);
        s.lotag = int16_t(100 + n);
        s.hitag = int16_t(200 + n);
        s.extra = int16_t(300 + n);
        ++n;
    }
    for (GenWall& w : map.walls) {
        w.cstat = uint16_t(0x100 + n);
        w.picnum = int16_t(400 + n);
        w.overpicnum = int16_t(500 + n);
        w.shade = int8_t(-2 * n);
        w.pal = uint8_t(n);
        w.xrepeat = uint8_t(8 + n);
        w.yrepeat = uint8_t(16 + n);
        w.xpanning = uint8_t(24 + n);
        w.ypanning = uint8_t(32 + n);
        w.lotag = int16_t(600 + n);
        w.hitag = int16_t(700 + n);
        w.extra = int16_t(800 + n);
        ++n;
    }
    for (int i = 0; i < 3; ++i) {
        // The sprites alternate between the rooms. In version 5, sprites 0 and 2 therefore take
        // palette 31 from their ceiling and sprite 1 takes 42 from its floor.
        const int s = genmap_addSprite(map, i % 2, i % 2 ? 1000 : -1000, 100 * i, -300 * i, int16_t(900 + i));
        GenSprite& p = map.sprites[size_t(s)];
        // Bits above the low byte are set on purpose: version 6 keeps 0x1201, while version 5
        // leaves 0x01.
        p.cstat = uint16_t(0x1201 + i);
        p.shade = int8_t(-5 - i);
        p.pal = uint8_t(7 + i);
        p.clipdist = uint8_t(40 + i);
        // The old formats cannot hold a blend, so this value must come back as 0 for both
        // versions.
        p.blend = uint8_t(3);
        p.xrepeat = uint8_t(50 + i);
        p.yrepeat = uint8_t(60 + i);
        p.xoffset = int8_t(-4 - i);
        p.yoffset = int8_t(5 + i);
        p.statnum = int16_t(10 + i);
        p.ang = int16_t(1000 + i);
        p.owner = int16_t(i);
        p.xvel = int16_t(-100 - i);
        p.yvel = int16_t(110 + i);
        p.zvel = int16_t(120 + i);
        p.lotag = int16_t(130 + i);
        p.hitag = int16_t(140 + i);
        p.extra = int16_t(150 + i);
    }
    return map;
}

// The map as a version 5 or 6 reader must deliver it: old slopes only where the stat has 0x2, stats
// cut to a byte, no fog palette, no blend; version 5 also loses wall palettes (the sector's floorpal),
// sprite palettes (the sector's ceiling or floor palette), clip distances, offsets and high cstat bits.
GenMap convertedMap(GenMap map, int version) {
    for (GenSector& s : map.sectors) {
        // Cut first, since the tests of bits 1 and 2 below read the stats as the old file would
        // hold them. For example, 0x43 stays 0x43, and the first ceiling keeps its slope of -1632.
        s.ceilingstat &= 0xFF;
        s.floorstat &= 0xFF;
        if (!(s.ceilingstat & 2)) s.ceilingheinum = 0;
        if (!(s.floorstat & 2)) s.floorheinum = 0;
        s.fogpal = 0;
    }
    for (GenSprite& p : map.sprites)
        p.blend = 0;
    if (version == 5) {
        for (size_t w = 0; w < map.walls.size(); ++w)
            map.walls[w].pal = map.sectors[size_t(genmap_sectorOfWall(map, int(w)))].floorpal;
        // Runs on the map's own copy, after the sector stats are final. The palette is taken from
        // the sector named by the sprite, so sectnum must be valid for each sprite passed in.
        for (GenSprite& p : map.sprites) {
            const GenSector& s = map.sectors[size_t(p.sectnum)];
            p.pal = (s.ceilingstat & 1) ? s.ceilingpal : s.floorpal;
            p.cstat &= 0xFF;
            p.clipdist = 32;
            p.xoffset = 0;
            p.yoffset = 0;
        }
    }
    return map;
}

// The start is checked against distinctiveMap's fixed -1500 and 300, so the map given must come
// from there. The expected bytes are made by the generator from the converted map, which keeps the
// engine's writer out of its own judgement.
void MapFileTest::expectTheOldMapLoadedAndSavesConverted(const GenMap& map, int version) {
    EXPECT_EQ(mapLoadedVersion, version);
    EXPECT_EQ(position[0], -1500);
    EXPECT_EQ(angle, 300);
    const std::string saved = path("saved.map");
    ASSERT_EQ(write(saved), 0);
    EXPECT_TRUE(readFile(saved) == genmap_write(convertedMap(map, version), 7));
}

TEST_F(MapFileTest, Versions5And6LoadAndSaveAsVersion7WithEveryFieldConverted) {
    const GenMap map = distinctiveMap();
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        const std::string file = writeGen("old.map", map, version);
        // The current reader must refuse both versions with -2, which tells a caller to try the
        // old reader next.
        ASSERT_EQ(read(file), -2);
        ASSERT_EQ(readOld(file), 0);
        ASSERT_NO_FATAL_FAILURE(expectTheOldMapLoadedAndSavesConverted(map, version));
    }
}

// The file system hands out its last free handle, 0, only when every other one is open: an old map read
// through handle 0 loads like any other, and the handle is given back.
TEST_F(MapFileTest, OldMapsLoadThroughTheLastFreeHandle) {
    const GenMap map = distinctiveMap();
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        const std::string file = writeGen("old.map", map, version);
        std::vector<VfsHandle> held;
        // Takes every handle but one. Each must be above 0, otherwise handle 0 would already be
        // gone and the read below would not go through it.
        for (int k = 0; k < VFS_MAX_OPEN_FILES - 1; ++k) {
            held.push_back(vfs_open(file.c_str(), 0));
            ASSERT_GT(held.back(), 0);
        }
        // The result is only stored here, and the next open shows at once whether the reader gave
        // handle 0 back. The checks wait until all the handles are closed, because a failing
        // ASSERT would leave the test with them open, and the save in the last check needs the
        // file system itself.
        const int result = readOld(file);
        const VfsHandle next = vfs_open(file.c_str(), 0);
        for (VfsHandle h : held)
            vfs_close(h);
        vfs_close(next);
        EXPECT_EQ(next, 0);
        ASSERT_EQ(result, 0);
        ASSERT_NO_FATAL_FAILURE(expectTheOldMapLoadedAndSavesConverted(map, version));
    }
}

// Only the low 11 bits of the stored start angle are used, by both readers.
TEST_F(MapFileTest, StartAngleKeepsItsLow11Bits) {
    struct Case {
        int16_t stored, read;
    };
    // The angle is taken modulo 2048: 3000 - 2048 = 952, 2048 gives 0, and -1 has its low 11 bits
    // set, so it gives 2047.
    for (const Case& c : {Case{3000, 952}, Case{2048, 0}, Case{-1, 2047}, Case{2047, 2047}}) {
        GenMap map = genmap_boxRoom();
        map.startAngle = c.stored;
        for (int version : {5, 6, 7, 8}) {
            const std::string file = writeGen("angle.map", map, version);
            // Set to a value that no load can produce, so an angle the reader failed to store is
            // noticed.
            angle = 12345;
            ASSERT_GE(version >= 7 ? read(file) : readOld(file), 0) << version;
            EXPECT_EQ(angle, c.read) << c.stored << " version " << version;
        }
    }
}

TEST_F(MapFileTest, OldSlopesAreClampedToTheNewRange) {
    GenMap map = genmap_boxRoom();
    // Without stat bit 2 the old reader drops the slope, and there would be nothing to clamp.
    map.sectors[0].ceilingstat = 2;
    map.sectors[0].floorstat = 2;
    std::vector<uint8_t> bytes = genmap_write(map, 6);
    // The slopes are patched into the bytes because 2000 * 32 = 64000 does not fit the 16-bit
    // range the map in memory uses. They lie 8 and 10 bytes into the first sector, right behind
    // the 22-byte header.
    gen_patch16(bytes, 22 + 8, uint16_t(int16_t(2000)));   // 64000 after conversion
    gen_patch16(bytes, 22 + 10, uint16_t(int16_t(-2000))); // -64000
    gen_writeFile(path("steep.map"), bytes);
    ASSERT_EQ(readOld(path("steep.map")), 0);
    EXPECT_EQ(sectors[0].ceilingheinum, 32767);
    EXPECT_EQ(sectors[0].floorheinum, -32768);
}

// Version 5 walls take the floor palette of the first sector, in index order, whose wall range holds
// them, also where damaged ranges overlap or leave walls out; a wall outside every range keeps palette 0.
TEST_F(MapFileTest, Version5WallPalettesComeFromTheFirstSectorHoldingTheWall) {
    GenMap map = genmap_grid(4, 1024, 4);
    for (size_t s = 0; s < 4; ++s) {
        // Floor and ceiling palettes come from separate ranges, 41 to 44 and 61 to 64, so a
        // palette taken from the wrong one is recognised by its number.
        map.sectors[s].floorpal = uint8_t(41 + s);
        map.sectors[s].ceilingpal = uint8_t(61 + s);
    }
    map.sectors[1].wallptr = 6; // walls 6..9
    map.sectors[1].wallnum = 4;
    map.sectors[2].wallptr = 2; // walls 2..10, around sector 0's and sector 1's
    map.sectors[2].wallnum = 9;
    map.sectors[3].wallptr = 13; // walls 11 and 12 lie in no range
    map.sectors[3].wallnum = 3;
    ASSERT_GE(readOld(writeGen("overlap.map", map, 5)), 0);
    // Walls 2 and 3 lie in sectors 0 and 2 and take 41 from the lower index. Sector 2 is left with
    // 4, 5 and 10, as 6 to 9 go to sector 1 first. Walls 11 and 12 belong to no sector and stay at
    // 0.
    const uint8_t expected[16] = {41, 41, 41, 41, 43, 43, 42, 42, 42, 42, 43, 0, 0, 44, 44, 44};
    for (int w = 0; w < 16; ++w)
        EXPECT_EQ(walls[w].pal, expected[w]) << w;
}

// Old maps as large as the engine holds load whole; a count of one more sectors, walls or sprites is
// refused and leaves the map in memory as it was.
TEST_F(MapFileTest, OldMapsAtTheEngineLimitsLoad) {
    const GenMap map = genmap_maximal();
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        ASSERT_GE(readOld(writeGen("max.map", map, version)), 0);
        EXPECT_EQ(numsectors, MAXSECTORS);
        EXPECT_EQ(numwalls, MAXWALLS);
        EXPECT_EQ(Numsprites, MAXSPRITES);
        const std::vector<uint8_t> good = genmap_write(map, version);
        // The sector count lies at byte 20, the wall count behind the last sector and the sprite
        // count behind the last wall. Record sizes differ between versions 5 and 6, so the offsets
        // are computed for each.
        const size_t wallsAt = 22 + size_t(MAXSECTORS) * size_t(genmap_sectorSize(version));
        const size_t spritesAt = wallsAt + 2 + size_t(MAXWALLS) * size_t(genmap_wallSize(version));
        const size_t counts[][2] = {
            {20, MAXSECTORS + 1}, {wallsAt, MAXWALLS + 1}, {spritesAt, MAXSPRITES + 1}};
        for (const auto& count : counts) {
            // Every case starts from the good bytes, so only one count is too large at a time and
            // each limit is shown to be checked by itself.
            std::vector<uint8_t> bad = good;
            gen_patch16(bad, count[0], uint16_t(count[1]));
            gen_writeFile(path("over.map"), bad);
            numsectors = MAXSECTORS;
            EXPECT_EQ(readOld(path("over.map")), -1) << count[0];
            EXPECT_EQ(numsectors, MAXSECTORS);
        }
    }
}

// Bytes after an old map's last sprite are counted in the warning; a map without any gives none.
TEST_F(MapFileTest, OldMapsWarnOfTrailingBytes) {
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> bytes = genmap_write(distinctiveMap(), version);
        gen_writeFile(path("plain.map"), bytes);
        bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
        gen_writeFile(path("trailing.map"), bytes);
        // Both names expect the same message text. Only the file with five bytes added may log it,
        // so the plain one also guards against a warning given without cause.
        for (const char* name : {"plain.map", "trailing.map"}) {
            LogCapture log;
            ASSERT_EQ(readOld(path(name)), 0);
            EXPECT_EQ(log.has(LOG_WARNING, "Ignoring 5 bytes of unknown data appended to map file. Saving "
                                           "changes to this file will result in loss of this data."),
                      std::string(name) == "trailing.map")
                << name;
        }
    }
}

// A map reaching past the editable range (+-524288) loads as it stands with one warning, naming how
// many wall points and sprites lie outside and the first of them; a map inside it, up to the edge itself,
// loads without one. The old-version reader warns the same way.
TEST_F(MapFileTest, AMapOutsideTheEditableRangeIsLoadedWithOneWarning) {
    // The corners lie at plus and minus half, with the first wall at (-half, -half), which is the
    // point the warning names when all four lie outside.
    auto square = [](int32_t half) {
        GenMap map;
        genmap_addSector(map, {{-half, -half}, {half, -half}, {half, half}, {-half, half}}, 0, -16384);
        return map;
    };
    struct Case {
        const char* name;
        GenMap map;
        int version;
        const char* warning; // null: none
    };
    GenMap edge = square(524288);
    // Exactly on the edge in both axes, which still counts as inside.
    genmap_addSprite(edge, 0, 524288, -524288, 0);
    GenMap spriteOut = square(1024);
    // Sprites 1, 2 and 3 lie outside: above, to the right and below. Sprite 0 is well inside and
    // sprite 4 sits on the corner, so the count is 3 and the first named is (0,-524289).
    genmap_addSprite(spriteOut, 0, 0, 0, 0);
    genmap_addSprite(spriteOut, 0, 0, -524289, 0);
    genmap_addSprite(spriteOut, 0, 700000, 0, 0);
    genmap_addSprite(spriteOut, 0, -100, 524289, 0);
    genmap_addSprite(spriteOut, 0, -524288, 524288, 0);
    GenMap onePoint;
    genmap_addSector(onePoint, {{-1024, -1024}, {524289, 0}, {1024, 1024}, {-1024, 1024}}, 0, -16384);
    GenMap triangle;
    genmap_addSector(triangle, {{-1024, -1024}, {1024, -1024}, {0, 1024}}, 0, -16384);
    GenMap freeSpriteOut = square(1024);
    genmap_addSprite(freeSpriteOut, 0, 9000000, 0, 0);
    freeSpriteOut.sprites[0].statnum = 1024; // stored free: not part of the map
    freeSpriteOut.sprites[0].sectnum = 4096;
    const std::string tail =
        ". The 2D grid does not reach them and the 3D view may draw them wrongly or not at all.";
    const std::string head = "Map lies outside the editable range of -524288 .. 524288: ";
    const Case cases[] = {
        {"the edge itself", edge, 7, nullptr},
        {"one past the edge", square(524289), 7,
         "4 wall points and 0 sprites, the first at (-524289,-524289)"},
        {"8388608", square(8388608), 8, "4 wall points and 0 sprites, the first at (-8388608,-8388608)"},
        // Fewer walls than the map before, whose fourth wall lay outside: only this map's walls count.
        {"a triangle after it", triangle, 7, nullptr},
        {"sprites", spriteOut, 7, "0 wall points and 3 sprites, the first at (0,-524289)"},
        {"one point", onePoint, 9, "1 wall points and 0 sprites, the first at (524289,0)"},
        {"a free sprite", freeSpriteOut, 7, nullptr},
        {"version 6", square(12000000), 6, "4 wall points and 0 sprites, the first at (-12000000,-12000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = writeGen("range.map", c.map, c.version);
        LogCapture log;
        // Not compared with 0, because the sprite stored free is removed by the load and counted
        // in the result.
        ASSERT_GE(c.version < 7 ? readOld(file) : read(file), 0);
        EXPECT_EQ(numwalls, int(c.map.walls.size())); // loaded as it stands
        // The count is taken on a part of the text, so a second warning with other numbers would
        // be noticed as well.
        EXPECT_EQ(log.count("editable range"), c.warning ? 1 : 0);
        if (c.warning) {
            EXPECT_TRUE(log.has(LOG_WARNING, head + c.warning + tail));
        }
    }
}

// --- Writer failures -------------------------------------------------------------------------------

TEST_F(MapFileTest, SavingIntoAFolderPathFailsWithAMessage) {
    ASSERT_EQ(read(writeGen("box.map", genmap_boxRoom(), 7)), 0);
    const std::string folder = path("afolder.map");
    // A folder under the target's name cannot be opened for writing, which gives a failure with a
    // known reason even for a user who may write anywhere.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    LogCapture log;
    EXPECT_STREQ(engineWriteMapFailure(), "");
    EXPECT_EQ(write(folder), -1);
    EXPECT_TRUE(log.has(LOG_ERROR, "Couldn't open file " + folder + " for writing: Is a directory."));
    // The reason alone, for the editor to show the user; a later write that works forgets it.
    EXPECT_STREQ(engineWriteMapFailure(), "Is a directory");
    struct stat status;
    EXPECT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    ASSERT_EQ(write(path("fine.map")), 0);
    EXPECT_STREQ(engineWriteMapFailure(), "");
}

TEST_F(MapFileTest, SavingIntoAReadOnlyFolderLeavesTheOldFile) {
    ASSERT_EQ(read(writeGen("box.map", genmap_boxRoom(), 7)), 0);
    const std::string folder = path("ro");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string target = folder + "/map.map";
    const std::vector<uint8_t> old = genmap_write(genmap_twoRooms(), 7);
    ASSERT_EQ(gen_writeFile(target, old), 0);
    // The folder can still be entered and read but takes no new or renamed entries, so neither a
    // temporary file nor a replacement can be made in it.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    const std::string expected = "Couldn't open file " + target + " for writing: Permission denied.";
    if (access(folder.c_str(), W_OK) == 0) {
        // Running as root, which writes anywhere: save from a child that has given up its rights.
        ASSERT_EQ(chmod(tempDir().c_str(), 0755), 0);
        // The group is given up before the user, as after setuid the process would no longer have
        // the right to change it. The exit code carries the outcome to the parent: 0 for the
        // expected failure, 1 for another result and 3 when the rights could not be dropped. The
        // parent's own rights stay as they were.
        EXPECT_EXIT(
            {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
                LogCapture log;
                const int result = write(target);
                _exit(result == -1 && log.has(LOG_ERROR, expected) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    } else {
        LogCapture log;
        EXPECT_EQ(write(target), -1);
        EXPECT_TRUE(log.has(LOG_ERROR, expected));
    }
    // Given back before the comparison, and so that the temporary folder can be emptied
    // afterwards.
    chmod(folder.c_str(), 0700);
    EXPECT_TRUE(readFile(target) == old);
}

TEST_F(MapFileTest, SavingThroughASymbolicLinkUpdatesTheFileItPointsTo) {
    const std::string real = path("real.map");
    ASSERT_EQ(gen_writeFile(real, genmap_write(genmap_twoRooms(), 7)), 0);
    const std::string link = path("link.map");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(read(writeGen("box.map", genmap_boxRoom(), 7)), 0);
    ASSERT_EQ(write(link), 0);
    struct stat status;
    // lstat looks at the link itself where stat would follow it. Renaming a finished file onto the
    // link's name would replace the link with a plain file and leave real.map with its old
    // contents; both are checked.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_TRUE(readFile(real) == genmap_write(genmap_boxRoom(), 7));
}

TEST_F(MapFileTest, AReadOnlyMapIsNotSavedOver) {
    const std::string target = path("locked.map");
    const std::vector<uint8_t> old = genmap_write(genmap_twoRooms(), 7);
    ASSERT_EQ(gen_writeFile(target, old), 0);
    // The folder stays writable, and there a rename would replace the file whatever its own mode
    // says. The writer must therefore look at the target's permissions itself.
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(read(writeGen("box.map", genmap_boxRoom(), 7)), 0);
    LogCapture log(LOG_ERROR);
    EXPECT_EQ(write(target), -1);
    EXPECT_TRUE(
        log.has(LOG_ERROR, "Couldn't open file " + target + " for writing: " + strerror(EACCES) + "."));
    EXPECT_TRUE(readFile(target) == old);
}

// A map whose name has as many characters as a folder entry allows (and those just below) is saved and
// read back like any other.
TEST_F(MapFileTest, MapsNamedUpToTheFolderEntryLimitAreSaved) {
    ASSERT_EQ(read(writeGen("box.map", boxWithSprites(), 7)), 0);
    const std::vector<uint8_t> expected = readFile(path("box.map"));
    // 255 is the longest name of a folder entry. A temporary name formed by adding characters to
    // the target's would no longer fit for the lengths near it, although the target's own name
    // does.
    for (const size_t length : {size_t(249), size_t(250), size_t(253), size_t(255)}) {
        SCOPED_TRACE(length);
        LogCapture log{LOG_ERROR};
        log.attach();
        const std::string target = path(std::string(length - 4, 'n') + ".map");
        EXPECT_EQ(write(target), 0);
        EXPECT_TRUE(log.entries().empty());
        EXPECT_TRUE(readFile(target) == expected);
        // The listing shows hidden entries too, so a leftover temporary file would appear in it.
        // The target is removed at the end of each round, so the next listing again holds just two
        // names.
        EXPECT_EQ(runTool("ls -A " + shellQuote(tempDir())).output,
                  "box.map\n" + std::string(length - 4, 'n') + ".map\n");
        ASSERT_EQ(unlink(target.c_str()), 0);
    }
}

TEST_F(MapFileTest, AShortWriteLeavesTheOldFileAndNoTemporary) {
    ASSERT_EQ(read(writeGen("big.map", genmap_grid(64), 7)), 0);
    const std::string target = path("target.map");
    const std::vector<uint8_t> old = genmap_write(genmap_boxRoom(), 7);
    ASSERT_EQ(gen_writeFile(target, old), 0);

    // A file-size limit below the map's size makes the write come up short, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default the signal for passing the size limit ends the process. Ignored, it lets the
    // write return an error that the writer can report.
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The 64 sectors alone take 64 * 40 = 2560 bytes, so the limit is passed partway through the
    // map. Only the soft limit is lowered, as a process without privileges could not raise the
    // hard one again.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    LogCapture log;
    const int result = write(target);
    // The limit and the handler belong to the whole process, so both are restored before any check
    // that might return early or write output of its own.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(log.count(LOG_ERROR), 1);
    EXPECT_TRUE(readFile(target) == old);
    int entries = 0;
    for (const char* name : {"big.map", "target.map"})
        entries += access(path(name).c_str(), F_OK) == 0;
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(runTool("ls -A " + shellQuote(tempDir())).output, "big.map\ntarget.map\n");
}

// Unlike the test before, the signal keeps its default action here, so the writer itself has to
// prevent the program from being ended. signal() returns the handler it replaces: calling it again
// after the write shows whether the writer put the default back.
TEST_F(MapFileTest, AFileSizeLimitIsReportedNotFatal) {
    ASSERT_EQ(read(writeGen("big.map", genmap_grid(64), 7)), 0);
    const std::string target = path("target.map");
    // In a child of its own, as the limit and the signal's default action (ending the program) belong
    // to the whole process.
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_DFL);
            struct rlimit small;
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &small);
            LogCapture log;
            const int result = write(target);
            void (*after)(int) = signal(SIGXFSZ, SIG_DFL);
            const bool reported = log.count(LOG_ERROR) == 1 && log.contains(strerror(EFBIG));
            const bool clean = runTool("ls -A " + shellQuote(tempDir())).output == "big.map\n";
            _exit(result == -1 && reported && clean && after == SIG_DFL ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MapFileTest, AReplacedMapKeepsItsPermissionsAndANewOneIsPrivate) {
    ASSERT_EQ(read(writeGen("box.map", genmap_boxRoom(), 7)), 0);
    const std::string target = path("shared.map");
    ASSERT_EQ(gen_writeFile(target, genmap_write(genmap_twoRooms(), 7)), 0);
    // Set explicitly, because the mode of a newly made file depends on the process's umask. A
    // writer that makes a new file and renames it would otherwise pass its own mode on to the
    // target.
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(write(target), 0);
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    ASSERT_EQ(write(path("new.map")), 0);
    ASSERT_EQ(stat(path("new.map").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// --- Command file, map info and map ART ------------------------------------------------------------

TEST_F(MapFileTest, CommandFileNames) {
    struct Case {
        const char* map;
        const char* cfg;
    };
    // Only ".map" at the very end is replaced; without it ".cfg" is added. Dots in folder names or
    // earlier in the name do not start an extension, so "maps/old.levels/test" keeps its folder
    // whole.
    const Case cases[] = {
        {"test", "test.cfg"},
        {"e1l1.map", "e1l1.cfg"},
        {"maps/old.levels/test", "maps/old.levels/test.cfg"},
        {"maps/old.levels/test.map", "maps/old.levels/test.cfg"},
        {"a.b.map", "a.b.cfg"},
        {"./up/../x.map", "./up/../x.cfg"},
    };
    char out[MAPFILE_NAME_BUFFER];
    for (const Case& c : cases) {
        EXPECT_EQ(mapfile_commandFileName(c.map, out, sizeof(out)), 0);
        EXPECT_STREQ(out, c.cfg);
    }
    const std::string fits(251, 'a'), tooLong(252, 'a'); // 251 + ".cfg" + NUL = 256
    EXPECT_EQ(mapfile_commandFileName(fits.c_str(), out, sizeof(out)), 0);
    EXPECT_EQ(strlen(out), 255u);
    EXPECT_EQ(mapfile_commandFileName(tooLong.c_str(), out, sizeof(out)), -1);
    EXPECT_STREQ(out, "");
    // No name, or no room at all: refused; the buffer, when there is one, is left empty.
    out[0] = 'x';
    EXPECT_EQ(mapfile_commandFileName(nullptr, out, sizeof(out)), -1);
    EXPECT_STREQ(out, "");
    out[0] = 'x';
    // With a size of 0 not even the terminating NUL may be written, so the marker character must
    // survive.
    EXPECT_EQ(mapfile_commandFileName("e1l1.map", out, 0), -1);
    EXPECT_EQ(out[0], 'x');
}

// What the callbacks recorded, in call order, and the art name that the mapinfo callback should
// answer; empty makes it answer null.
struct ExtrasSeen {
    std::vector<std::string> executed, art;
    std::string mapart;
};
// The callbacks are plain function pointers and can capture nothing, so they reach the running
// test's record through this. It is valid only while that test runs, which clears it at the end.
ExtrasSeen* seen;

TEST_F(MapFileTest, LoadRunsCommandFileMapInfoAndMapArtUnlessFlag8) {
    ExtrasSeen record;
    seen = &record;
    osd_init();
    osd_registerCommand("mapfileprobe", "records its argument", [](const OsdCommandArgs* args) {
        seen->executed.push_back(args->argc > 0 ? args->argv[0] : "");
        return 0;
    });
    mapFileCalls.loadMapArt = [](const char* name) { seen->art.push_back(name); };
    // Answers only when the digest passed in matches the loaded map's, so the digest must have
    // been computed before the load asks for the art.
    mapFileCalls.mapinfoArt = [](const uint8_t digest[16]) -> const char* {
        return digest[0] == mapDigest[0] && !seen->mapart.empty() ? seen->mapart.c_str() : nullptr;
    };

    const std::string file = writeGen("level.map", genmap_boxRoom(), 7);
    ASSERT_EQ(gen_writeFile(path("level.cfg"), std::vector<uint8_t>{'m', 'a', 'p', 'f', 'i', 'l', 'e', 'p',
                                                                    'r', 'o', 'b', 'e', ' ', 'x', '\n'}),
              0);
    // The VSync setting is applied again (without a GL context it takes effect at the next mode set).
    r_vsync = 1;
    ASSERT_EQ(read(file), 0);
    EXPECT_EQ(record.executed, std::vector<std::string>{"x"});
    EXPECT_EQ(sdlayer_vsyncEffective, 1);
    EXPECT_EQ(r_vsync, 1);
    EXPECT_EQ(record.art, std::vector<std::string>{file});

    // A driver that forces its interval keeps it, and r_vsync gets the setting in effect.
    record.mapart = "special";
    // The setting in effect is still 1 from the load above, so the requested -1 cannot win and
    // r_vsync is turned back to 1.
    sdlayer_vsyncLocked = 1;
    r_vsync = -1;
    LogCapture log;
    ASSERT_EQ(read(file), 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Using mapinfo-defined mapart special"));
    EXPECT_TRUE(log.has(LOG_WARNING, "VSync configuration locked by video driver."));
    EXPECT_EQ(r_vsync, 1);
    EXPECT_EQ(record.art.back(), "special");

    r_vsync = -1;
    ASSERT_EQ(read(file, MAPREAD_SKIP_EXTRAS), 0);
    // Still two, one from each of the loads before. With the extras skipped, neither the command
    // file nor the VSync setting is touched, so -1 stays as it was set.
    EXPECT_EQ(record.executed.size(), 2u);
    EXPECT_EQ(r_vsync, -1);

    // A name whose command-file name does not fit is refused for the command file only.
    const std::string longFolder = tempDir() + "/" + std::string(240, 'd');
    ASSERT_EQ(mkdir(longFolder.c_str(), 0700), 0);
    const std::string longFile = longFolder + "/level.map";
    ASSERT_EQ(genmap_writeFile(longFile, genmap_boxRoom(), 7), 0);
    ASSERT_EQ(gen_writeFile(longFolder + "/level.cfg", readFile(path("level.cfg"))), 0);
    LogCapture refusal;
    ASSERT_EQ(read(longFile), 0);
    EXPECT_EQ(record.executed.size(), 2u);
    EXPECT_TRUE(refusal.has(LOG_ERROR, "Map file name " + longFile +
                                           " is too long for its command file's name; not running it."));
    EXPECT_EQ(record.art.back(), "special");
    seen = nullptr;
}

TEST_F(MapFileTest, LusterPreparesTheMapOnlyInRenderMode4WithoutFlag4) {
    // Static, so that the callbacks can use them without a capture. They outlive the test, hence
    // the reset before use.
    static int prepared, mode;
    prepared = 0;
    lusterCalls.prepareMap = [] { ++prepared; };
    videoCalls.renderMode = [] { return mode; };
    const std::string file = writeGen("box.map", genmap_boxRoom(), 7);
    mode = 3;
    ASSERT_EQ(read(file), 0);
    EXPECT_EQ(prepared, 0);
    mode = 4;
    ASSERT_EQ(read(file), 0);
    EXPECT_EQ(prepared, 1);
    ASSERT_EQ(read(file, MAPREAD_SKIP_LUSTER), 0);
    EXPECT_EQ(prepared, 1);
    // The old reader prepares the map as well, under the same condition: mode 4 is still set, so
    // the count goes from 1 to 2.
    ASSERT_EQ(readOld(writeGen("old.map", genmap_boxRoom(), 6)), 0);
    EXPECT_EQ(prepared, 2);
}

TEST_F(MapFileTest, StartSectorIsCorrectedBySearch) {
    GenMap map = genmap_twoRooms();
    map.startX = 1000; // inside sector 1
    // Deliberately wrong, as the start lies in room 1. The stored number is replaced by the sector
    // that holds the position, or by -1 when none does; in both cases the load itself still
    // returns 0.
    map.startSector = 0;
    ASSERT_EQ(read(writeGen("two.map", map, 7)), 0);
    EXPECT_EQ(sector, 1);
    map.startX = 50000; // outside every sector
    ASSERT_EQ(read(writeGen("two.map", map, 7)), 0);
    EXPECT_EQ(sector, -1);
}

// --- Damaged maps ----------------------------------------------------------------------------------

TEST_F(MapFileTest, DamagedMapsLoadOrAreRefusedWithoutReadingOutsideTheArrays) {
    GenMap base = genmap_grid(9, 1024, 3);
    genmap_fillSprites(base, 20);
    struct Region {
        const char* name;
        size_t offset, size;
    };
    const size_t S = base.sectors.size(), W = base.walls.size(), P = base.sprites.size();
    // The two-byte wall and sprite counts lie between the regions and stay untouched, as the walls
    // start at 24 and the sprites at 26 plus the records before them. The header's 22 bytes do
    // include the version and the sector count.
    const Region regions[] = {
        {"header", 0, 22},
        {"sectors", 22, S * 40},
        {"walls", 24 + S * 40, W * 32},
        {"sprites", 26 + S * 40 + W * 32, P * 44},
    };
    for (int version : {7, 9}) {
        const std::vector<uint8_t> good = genmap_write(base, version);
        // A fixed seed for each version makes the same bytes change in every run, so a failure can
        // be repeated.
        std::mt19937 random(1234 + unsigned(version));
        for (const Region& region : regions) {
            SCOPED_TRACE(region.name);
            for (int round = 0; round < 60; ++round) {
                std::vector<uint8_t> bad = good;
                const size_t at = region.offset + random() % region.size;
                // The mask is 1 to 255 and never 0, so the byte is certain to change.
                bad[at] ^= uint8_t(1 + random() % 255);
                gen_writeFile(path("bad.map"), bad);
                const int result = read(path("bad.map"));
                // -1 is not accepted, as the file is there. -2 can come from a damaged version
                // number: 7 with mask 2 becomes 5, which this reader does not take.
                EXPECT_TRUE(result >= 0 || result == -2 || result == -3) << result;
                // Rounds 0, 25 and 50 also save what was loaded, to see that the writer copes with
                // damaged values; the others are left out to keep the test short.
                if (result >= 0 && round % 25 == 0) {
                    EXPECT_EQ(write(path("resaved.map")), 0);
                }
            }
        }
    }
    // Indices far outside the map stay in it for the corruption checker.
    GenMap wild = base;
    wild.walls[0].nextwall = 30000;
    wild.walls[1].point2 = -7;
    wild.walls[2].nextsector = 5000;
    // The bits 0xC00 declare that lotag and extra hold wall indices, so the two numbers set next
    // point far outside the map from both sides.
    wild.walls[3].cstat |= 0xC00;
    wild.walls[3].lotag = 20000;
    wild.walls[3].extra = -20000;
    wild.sectors[0].ceilingstat |= 0x400;
    wild.sectors[0].floorpicnum = 32000;
    for (int version : {7, 8, 9}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(read(writeGen("wild.map", wild, version)), 0);
        EXPECT_EQ(walls[0].nextwall, 30000);
        EXPECT_EQ(walls[1].point2, -7);
        EXPECT_EQ(walls[2].nextsector, 5000);
        EXPECT_EQ(sectors[0].floorpicnum, 32000);
    }
}

TEST_F(MapFileTest, DamagedOldMapsLoadOrAreRefused) {
    GenMap base = genmap_grid(4, 1024, 2);
    genmap_fillSprites(base, 8);
    base.walls[0].nextwall = 30000;
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> good = genmap_write(base, version);
        gen_writeFile(path("good.map"), good);
        ASSERT_EQ(readOld(path("good.map")), 0);
        // Cut anywhere after the version, the file is short: refused, and the map in memory is kept.
        for (size_t length : {size_t(4), size_t(40), good.size() / 2, good.size() - 1}) {
            // A length of 4 leaves the version alone, 40 cuts inside the first sector, and the
            // last one lacks a single byte of the last sprite.
            gen_writeFile(path("cut.map"), std::vector<uint8_t>(good.begin(), good.begin() + long(length)));
            const MapSnapshot before = MapSnapshot::take();
            EXPECT_EQ(readOld(path("cut.map")), -1) << length;
            EXPECT_TRUE(MapSnapshot::take() == before) << length;
        }
        // One damaged byte anywhere after the version: the map loads within the limits, or is refused
        // and the map in memory stays exactly as it was.
        std::mt19937 random(99 + unsigned(version));
        int loaded = 0, refused = 0;
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> bad = good;
            // The version's four bytes are left out of the damage, so -2 cannot occur and -1 is
            // the one refusal to expect.
            bad[4 + random() % (bad.size() - 4)] ^= uint8_t(1 + random() % 255);
            gen_writeFile(path("bad.map"), bad);
            // Taken again in each round, because an earlier damaged file that did load has
            // replaced the map in memory.
            const MapSnapshot before = MapSnapshot::take();
            const int result = readOld(path("bad.map"));
            if (result == -1) {
                ++refused;
                EXPECT_TRUE(MapSnapshot::take() == before) << round;
                continue;
            }
            ++loaded;
            ASSERT_GE(result, 0) << round;
            // The result counts removed sprites, so it may not exceed the number of sprites in the
            // undamaged map.
            EXPECT_LE(result, int(base.sprites.size())) << round;
            EXPECT_EQ(mapLoadedVersion, version);
            EXPECT_GE(numsectors, 0);
            EXPECT_LE(numsectors, MAXSECTORS);
            EXPECT_GE(numwalls, 0);
            EXPECT_LE(numwalls, MAXWALLS);
        }
        // Most single-byte changes hit a field the reader takes as it is; some hit a count.
        EXPECT_GT(loaded, 0);
        // Both counts must be above 0, otherwise one of the two branches in the loop would have
        // gone untested without notice.
        EXPECT_GT(refused, 0);
    }
}

} // namespace
