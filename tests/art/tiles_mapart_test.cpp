// Per-map ART: the name of a map's own files, loading them as files 200.., refusals that undo the whole
// map's art, restoring every replaced tile when the next map loads, ZIP-held per-map files, and the
// map loader's map-info look-up.

#include "engine/art/mapinfo.h"
#include "engine/art/tiles.h"
#include "engine/core/memory.h"
#include "engine/core/upcalls.h"
#include "engine/files/grp.h"
#include "engine/map/mapfile.h"
#include "tests/art/art_testutil.h"

#include <zlib.h>

#include <sys/stat.h>

using namespace arttest;

namespace {

// Checks per-map art against a base file of ten 8 by 8 tiles that SetUp loads before each test.
// The tests write small art files, load them with tiles_loadMapArt or by reading a map, and
// compare sizes, file numbers and pixel CRCs with the generated tiles. Undoing is checked by
// taking a byte snapshot of the tile tables before the load and comparing it with one taken
// afterwards. Expected CRCs are computed by zlib over the generator's pixels, so they do not
// depend on the store's own reading code.
uint32_t crcOfTile(const GenTile& tile) {
    return uint32_t(crc32(0L, tile.pixels.data(), uInt(tile.pixels.size())));
}

// The tables per-map art changes, without residency (pixels come and go with the cache).
struct MapArtTables {
    std::vector<uint8_t> bytes;
    // Appends the raw bytes of the tables in one fixed order, so two snapshots have the same
    // length and can be compared byte by byte. Each sizeof covers a whole table only while the
    // name is declared as an array; for a pointer it would shrink to the pointer's own size.
    static MapArtTables take() {
        MapArtTables t;
        auto add = [&](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            t.bytes.insert(t.bytes.end(), b, b + n);
        };
        add(tileSize, sizeof tileSize);
        add(tileAnim, sizeof tileAnim);
        add(tileSizeBits, sizeof tileSizeBits);
        add(tileArtFile, sizeof tileArtFile);
        add(tileFileOffset, sizeof tileFileOffset);
        add(tileRotatedCopy, sizeof tileRotatedCopy);
        add(tileDummyBits, sizeof tileDummyBits);
        // These entries are addresses, so the snapshot compares where a stored copy lies and not
        // its pixels: an undo passes only when the same address is back.
        add(tileStoredPixels, sizeof tileStoredPixels);
        add(tileStoredSize, sizeof tileStoredSize);
        return t;
    }
    bool operator==(const MapArtTables&) const = default;
};

class MapArtTest : public ArtTest {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on tiles 0
    // to 9 being loaded from file 0.
    void SetUp() override {
        ArtTest::SetUp();
        base = artOf(0, {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}});
        writeArt("tiles000.art", base);
        ASSERT_EQ(tiles_loadArtFiles("tiles000.art", 1 << 20), 0);
    }
    // Position, angle and sector are received only because the call wants somewhere to put them;
    // the tests use the result, 0 for a map that was read.
    int readMap(const std::string& name) {
        int32_t position[3];
        int16_t angle, sector;
        return engineReadMap(name.c_str(), 0, position, &angle, &sector);
    }
    // Writes the same room for whatever name is given, so two maps written here have equal bytes.
    // A failed assertion leaves only this helper, not the test that called it.
    void writeMap(const std::string& name) {
        ASSERT_EQ(genmap_writeFile(path(name), genmap_boxRoom(), 7), 0);
    }
    // Valid for tiles 0 to 9 only, because the number also indexes the generated tiles. The CRC is
    // needed besides the size, since a per-map tile may also be 8 wide.
    void expectBaseTile(int tile) {
        EXPECT_EQ(tileSize[tile].x, 8) << tile;
        EXPECT_EQ(tileArtFile[tile], 0) << tile;
        EXPECT_EQ(tiles_pixelCrc32(tile), crcOfTile(base.tiles[size_t(tile)])) << tile;
    }
    GenArt base;
};

// Where the name's extension ends: only a '.' in the last path component counts.
TEST_F(MapArtTest, PerMapNameReplacesTheExtensionOfTheLastPathComponent) {
    // Both folder names hold a dot. Cutting maps.old/start at the last dot of the whole path would
    // give maps_00.art, the decoy written next.
    ASSERT_EQ(mkdir(path("maps.old").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("dir.v2").c_str(), 0700), 0);
    // The name the whole-path rule would form holds a tile of its own, which must not show.
    writeArt("maps_00.art", artOf(9, {{99, 1}}));
    const struct {
        const char* mapName;
        const char* artFile;
    } cases[] = {
        {"level.map", "level_00.art"},
        {"maps.old/start", "maps.old/start_00.art"},
        {"dir.v2/level.map", "dir.v2/level_00.art"},
        {"noext", "noext_00.art"},
        {"a.b.c", "a.b_00.art"},
    };
    // Goes up by one per case, from 20 to 24, so a tile left over from an earlier case cannot pass
    // for the current one.
    int width = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapName);
        writeArt(c.artFile, artOf(9, {{width, 2}}));
        log.clear();
        tiles_loadMapArt(c.mapName);
        EXPECT_EQ(tiles_mapArtActive(), 1);
        EXPECT_EQ(tileSize[9].x, width);
        EXPECT_TRUE(log.has(LOG_INFO, std::string("Per-map .art file ") + c.artFile + " loaded"));
        tiles_restoreMapArt();
        EXPECT_EQ(tileSize[9].x, 8);
        ++width;
    }

    // A pattern that does not fit its 256-character buffer is refused with a message.
    const std::string longName = std::string(250, 'm') + ".map";
    // With .map replaced by _00.art the name has 250 + 7 = 257 characters, and a buffer of 256
    // holds 255 and the terminating null.
    log.clear();
    tiles_loadMapArt(longName.c_str());
    EXPECT_EQ(tiles_mapArtActive(), 0);
    EXPECT_TRUE(log.has(LOG_ERROR, "Per-map .art name for " + longName +
                                       " does not fit in 255 characters; its art is not loaded."));
}

TEST_F(MapArtTest, MissingFirstFileChangesNothingAndAGapEndsTheSet) {
    const TileTables before = TileTables::take();
    tiles_loadMapArt("bare.map");
    EXPECT_EQ(tiles_mapArtActive(), 0);
    EXPECT_TRUE(TileTables::take() == before);

    // File 00 replaces tile 1 and file 02 would replace tile 2, but there is no file 01. The
    // search stops there, so tile 2 keeps its base size and pixels.
    writeArt("gap_00.art", artOf(1, {{3, 3}}, 50));
    writeArt("gap_02.art", artOf(2, {{4, 4}}, 60));
    tiles_loadMapArt("gap.map");
    EXPECT_EQ(tiles_mapArtActive(), 1);
    EXPECT_EQ(tileSize[1].x, 3);
    EXPECT_EQ(tileArtFile[1], 200);
    expectBaseTile(2);
}

TEST_F(MapArtTest, NextMapRestoresEveryReplacedTile) {
    writeMap("mapA.map");
    writeMap("mapB.map");
    // The first file covers tiles 2, 3 and 4, the last of them without a size, and the second
    // covers tile 6 alone. They become files 200 and 201.
    const GenArt first = artOf(2, {{5, 3}, {16, 16}, {0, 0}}, 100);
    const GenArt second = artOf(6, {{7, 9}}, 120);
    writeArt("mapA_00.art", first);
    writeArt("mapA_01.art", second);
    // Brings the base pixels of tile 2 into the cache; without this the later check that its
    // pointer is null would hold even if nothing had been dropped.
    ASSERT_TRUE(tiles_loadTile(2));
    const MapArtTables before = MapArtTables::take();

    ASSERT_EQ(readMap("mapA.map"), 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Per-map .art file mapA_00.art loaded"));
    EXPECT_TRUE(log.has(LOG_INFO, "Per-map .art file mapA_01.art loaded"));
    EXPECT_EQ(tilePixels[2], nullptr); // the base pixels went with the replaced tile
    EXPECT_EQ(tileSize[2].x, 5);
    EXPECT_EQ(tileAnim[2].frames, 1);
    EXPECT_EQ(tileArtFile[3], 200);
    EXPECT_EQ(tileArtFile[6], 201);
    EXPECT_EQ(tiles_pixelCrc32(2), crcOfTile(first.tiles[0]));
    EXPECT_EQ(tiles_pixelCrc32(3), crcOfTile(first.tiles[1]));
    EXPECT_EQ(tiles_pixelCrc32(6), crcOfTile(second.tiles[0]));
    expectBaseTile(4); // empty in the per-map file: the base tile stays
    // Now the per-map pixels are in the cache, so the restore that comes with mapB.map has to drop
    // them as well as put the tables back.
    ASSERT_TRUE(tiles_loadTile(2));

    ASSERT_EQ(readMap("mapB.map"), 0);
    EXPECT_EQ(tiles_mapArtActive(), 0);
    EXPECT_TRUE(MapArtTables::take() == before);
    EXPECT_EQ(tilePixels[2], nullptr);
    for (int tile : {2, 3, 4, 6})
        expectBaseTile(tile);
    ASSERT_TRUE(tiles_loadTile(2));
    // The 64 bytes are the 8 by 8 pixels of the base tile, read again after the restore.
    EXPECT_EQ(uint32_t(crc32(0L, tilePixels[2], 64)), crcOfTile(base.tiles[2]));
}

// A per-map file over a tile the definitions made or the cache holds for good is refused, and so is a
// bad first file or a bad later one: the map shows the base tiles.
TEST_F(MapArtTest, TheNextMapsArtIsReadFromItsOwnFiles) {
    writeMap("mapA.map");
    writeMap("mapC.map");
    // Both files put an 8 by 8 tile at number 2 and differ only in their pixel seed, so sizes and
    // offsets agree and only the CRC tells whose file was read.
    const GenArt artA = artOf(2, {{8, 8}}, 100);
    const GenArt artC = artOf(2, {{8, 8}}, 140);
    writeArt("mapA_00.art", artA);
    writeArt("mapC_00.art", artC);
    ASSERT_EQ(readMap("mapA.map"), 0);
    ASSERT_TRUE(tiles_loadTile(2)); // leaves map A's file open in the tile store
    EXPECT_EQ(uint32_t(crc32(0L, tilePixels[2], 64)), crcOfTile(artA.tiles[0]));
    ASSERT_EQ(readMap("mapC.map"), 0);
    ASSERT_TRUE(tiles_loadTile(2));
    EXPECT_EQ(uint32_t(crc32(0L, tilePixels[2], 64)), crcOfTile(artC.tiles[0]));
}

TEST_F(MapArtTest, RefusalsUndoTheWholeMapsArt) {
    // 36 bytes fill the 6 by 6 tile 8, which is thereby defined from memory and refuses per-map
    // art.
    const std::vector<uint8_t> defined(36, 5);
    tiles_setSize(8, 6, 6);
    tiles_storePixels(8, 36, defined.data());
    // An ordinary loaded tile gets lock 199; at 200 the store counts tile 7 as held by the cache
    // and refuses to replace it.
    tileLock[7] = 200;
    const MapArtTables before = MapArtTables::take();
    std::vector<uint8_t> badVersion = genart_write(artOf(1, {{2, 2}}));
    // A file written without the magic starts with its version, so this changes the version to 2
    // and leaves the rest intact.
    gen_patch32(badVersion, 0, 2);
    struct Case {
        const char* map;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        std::string message;
    };
    // In locked.map tile 6 could be replaced and only tile 7 is locked, yet the file is refused as
    // a whole. In badlater.map the first file is good and loads before the second one fails.
    const std::vector<Case> cases = {
        {"dummy.map",
         {{"dummy_00.art", genart_write(artOf(8, {{2, 2}}))}},
         "Per-map .art file could not be loaded dummy_00.art: tile 8 is locked by dummytile."},
        {"locked.map",
         {{"locked_00.art", genart_write(artOf(6, {{2, 2}, {2, 2}}))}},
         "Per-map .art file could not be loaded locked_00.art: tile 7 is locked by cache1d."},
        {"badfirst.map", {{"badfirst_00.art", badVersion}}, "Unable to load badfirst_00.art: bad version."},
        {"badlater.map",
         {{"badlater_00.art", genart_write(artOf(1, {{3, 3}}))}, {"badlater_01.art", badVersion}},
         "Unable to load badlater_01.art: bad version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        for (const auto& [name, bytes] : c.files)
            ASSERT_EQ(gen_writeFile(path(name), bytes), 0);
        log.clear();
        tiles_loadMapArt(c.map);
        EXPECT_TRUE(log.contains(c.message)) << testing::PrintToString(log.lines());
        EXPECT_EQ(tiles_mapArtActive(), 0);
        EXPECT_TRUE(MapArtTables::take() == before);
        // Tile 1 is the one badlater_00.art makes 3 wide, so this shows that a good first file is
        // undone when a later one is refused.
        expectBaseTile(1);
    }
}

// The store's own answer for a per-map file over a defined tile: -3, and no table changes.
TEST_F(MapArtTest, PerMapFileOverADefinedTileIsRefusedWithMinus3) {
    writeArt("defined_00.art", artOf(1, {{3, 3}}));
    tiles_loadMapArt("defined.map");
    ASSERT_EQ(tiles_mapArtActive(), 1);
    const std::vector<uint8_t> pixels(16, 9);
    tiles_setSize(5, 4, 4);
    tiles_storePixels(5, 16, pixels.data());
    // Written only after the map's art is active, or the load above would have picked it up
    // itself. It covers tiles 4 and 5, and although only tile 5 is defined, tile 4 must stay
    // unchanged too.
    writeArt("defined_01.art", artOf(4, {{2, 2}, {2, 2}}));
    const TileTables before = TileTables::take();
    EXPECT_EQ(tiles_loadArtFile(201), -3);
    EXPECT_TRUE(log.has(LOG_WARNING,
                        "Per-map .art file could not be loaded defined_01.art: tile 5 is locked by "
                        "dummytile."));
    EXPECT_TRUE(TileTables::take() == before);
}

TEST_F(MapArtTest, ZipHeldPerMapArtIsKeptInMemoryAndUndone) {
    const GenArt perMap = artOf(3, {{6, 5}}, 77);
    // The loose copy lies in a subfolder, so the name zipped_00.art can be found only inside the
    // archive.
    const std::string reference = tempDir() + "/reference";
    ASSERT_EQ(mkdir(reference.c_str(), 0700), 0);
    ASSERT_EQ(genart_writeFile(reference + "/zipped_00.art", perMap), 0);
    ASSERT_EQ(runPython(dir,
                        "import zipfile\nwith zipfile.ZipFile('maps.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    z.write('reference/zipped_00.art', 'zipped_00.art')\n")
                  .status,
              0);
    ASSERT_EQ(vfs_addGroupFile("maps.zip"), 8);
    const MapArtTables before = MapArtTables::take();
    tiles_loadMapArt("zipped.map");
    EXPECT_EQ(tiles_mapArtActive(), 1);
    // Tiles whose pixels are kept in memory have file number 220 instead of the 200 a loose first
    // file would give.
    EXPECT_EQ(tileArtFile[3], 220);
    EXPECT_EQ(tiles_isDummy(3), 1);
    EXPECT_NE(tileStoredPixels[3], nullptr);
    EXPECT_EQ(tiles_pixelCrc32(3), crcOfTile(perMap.tiles[0]));
    tiles_restoreMapArt();
    EXPECT_TRUE(MapArtTables::take() == before);
    expectBaseTile(3);
}

TEST_F(MapArtTest, LoadAndRestoreInvalidateDerivedImages) {
    // Lambdas without captures can reach only static locals, and these outlive the test, so they
    // are cleared before use.
    static std::vector<std::string> calls;
    static int mode;
    calls.clear();
    glCalls.invalidateTextures = [](int artOnly) { calls.push_back("gl " + std::to_string(artOnly)); };
    modelCalls.deleteSkinTextures = [](int voxelOnly) {
        calls.push_back("voxels " + std::to_string(voxelOnly));
    };
    lusterCalls.staleAllTextures = [] { calls.push_back("luster"); };
    videoCalls.renderMode = [] { return mode; };
    writeArt("lit_00.art", artOf(1, {{2, 2}}));
    mode = 3;
    tiles_loadMapArt("lit.map");
    EXPECT_EQ(calls, (std::vector<std::string>{"gl 1", "voxels 1"}));
    calls.clear();
    // Mode 4 adds the luster call that mode 3 does not make; the comparison also fixes the order
    // of the calls.
    mode = 4;
    tiles_restoreMapArt();
    EXPECT_EQ(calls, (std::vector<std::string>{"gl 1", "voxels 1", "luster"}));
    calls.clear();
    tiles_restoreMapArt(); // nothing active: nothing happens
    EXPECT_TRUE(calls.empty());
}

// Turns each two hex digits into one byte, so "1f0a" gives 0x1f, 0x0a. An odd last digit is
// dropped, which is why the caller checks for 16 bytes.
std::vector<uint8_t> mapartDigestOf(const std::string& hex) {
    std::vector<uint8_t> digest;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        digest.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return digest;
}

TEST_F(MapArtTest, MapInfoRecordNamesTheMapsArt) {
    writeMap("plain.map");
    writeMap("other.map");
    // other.map differs by one byte, so its digest differs.
    std::vector<uint8_t> bytes = readFile(path("other.map"));
    bytes.push_back(0);
    ASSERT_EQ(writeFile(path("other.map"), bytes), 0);
    const std::vector<uint8_t> digest = mapartDigestOf(opensslMd4(path("plain.map")));
    ASSERT_EQ(digest.size(), 16u);
    // Names art that has no file, so a look-up that took the wrong record could not produce the
    // expected width.
    mapinfo_add(mapartDigestOf(opensslMd4(path("other.map"))).data())->mapart = memory_strdup("elsewhere");
    mapinfo_add(digest.data())->mapart = memory_strdup("special");
    // Sorts once both records are in and before the map loader looks one up.
    mapinfo_sort();
    // Both files replace tile 5: a width of 11 means the record's name was used, and 12 would mean
    // the map's own name was.
    writeArt("special_00.art", artOf(5, {{11, 11}}));
    writeArt("plain_00.art", artOf(5, {{12, 12}}));

    ASSERT_EQ(readMap("plain.map"), 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Using mapinfo-defined mapart special"));
    EXPECT_TRUE(log.has(LOG_INFO, "Per-map .art file special_00.art loaded"));
    EXPECT_EQ(tileSize[5].x, 11);
}

} // namespace
