// The ART tile store: files with and without the magic, overlapping files and empty tiles, the same set
// from a ZIP archive and a group file, refused headers, pixels on demand through the block cache, stored
// copies, rotated copies, unreadable files after start-up and the in-memory single-tile check.

#include "engine/art/cache1d.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/files/grp.h"
#include "tests/art/art_testutil.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace arttest;

namespace {

// Writes generated art files, loads them and compares the tile store with values found in another
// way: by hand from the file layout, by Python, or by zlib over the generator's pixels. The usual
// path is writeArt, then tiles_loadArtFiles, which fills the tables, then tiles_loadTile, which
// brings a tile's pixels into the block cache and points tilePixels at them. Refusals are checked
// by comparing the tables with a snapshot taken before. Where engine hooks are replaced, the
// lambdas record into static variables. The constant is the cache size in bytes, 1 MiB, used by
// the tests that do not need a smaller one.
constexpr int64_t kArena = 1 << 20;

uint32_t zlibCrc(const uint8_t* data, size_t size) {
    return uint32_t(crc32(0L, data, uInt(size)));
}

// Narrows both sides to 16 bits, as the file stores them. A tile with a zero side has no pixels
// but still carries its animation word.
GenTile tileOf(int width, int height, uint8_t seed, uint32_t anim) {
    return genart_patternTile(int16_t(width), int16_t(height), seed, anim);
}

// Three files: with the magic, without it, overlapping, and with empty tiles whose animation words
// must still be stepped over.
const uint32_t kAnim0 = genart_animWord(5, 2, -3, 4, 9);
// 127 and -128 are the ends of a signed byte, so an offset that lost its sign or was cut short
// would show.
const uint32_t kAnim6 = genart_animWord(63, 3, 127, -128, 15);

// File 0 covers tiles 0 to 3, file 1 tiles 3 to 6 and file 2 tiles 0 and 1. So tile 3 is contested
// by files 0 and 1, and tiles 0 and 1 by files 0 and 2.
std::vector<std::pair<std::string, GenArt>> overlappingSet() {
    GenArt file0;
    file0.magic = true;
    file0.firstTile = 0;
    file0.tiles = {tileOf(4, 3, 10, kAnim0), tileOf(1, 1, 20, 1), tileOf(0, 0, 0, 2), tileOf(16, 9, 30, 3)};
    GenArt file1;
    file1.firstTile = 3;
    // The third tile, number 5, has a width but no height and still has a nonzero animation word.
    // Reading must pass over that word to reach tile 6, without applying it.
    file1.tiles = {tileOf(5, 7, 40, 4), tileOf(4, 4, 50, 5), tileOf(6, 0, 0, genart_animWord(9, 1, 1, 1, 1)),
                   tileOf(2, 300, 60, kAnim6)};
    GenArt file2;
    file2.magic = true;
    file2.firstTile = 0;
    // Height without width is empty as well, so tile 0 of file 0 must survive this entry with both
    // its size and its animation.
    file2.tiles = {tileOf(0, 5, 0, genart_animWord(1, 1, 1, 1, 1)), tileOf(3, 2, 70, 6)};
    return {{"tiles000.art", file0}, {"tiles001.art", file1}, {"tiles002.art", file2}};
}

// Which file's tile each tile number shows, by the rules of the format: a later file replaces a tile
// only where it has a width and a height.
const std::vector<std::pair<int, std::string>> kWinners = {
    {0, "tiles000.art"}, {1, "tiles002.art"}, {3, "tiles001.art"}, {4, "tiles001.art"}, {6, "tiles001.art"}};

// The ways of offering the same three files. From the folder and the group file pixels are read by
// offset when wanted, while from the ZIP the store keeps copies in memory, which changes the file
// numbers and dummy marks expected below.
enum class Source { Folder, Zip, Group };

class ArtSetTest : public ArtTest, public ::testing::WithParamInterface<Source> {};

TEST_P(ArtSetTest, OverlappingFilesLoadAsTheFormatSaysWithZlibCrcs) {
    const auto set = overlappingSet();
    // The expected CRCs come from Python reading loose copies in a folder the engine does not search.
    const std::string reference = tempDir() + "/reference";
    ASSERT_EQ(mkdir(reference.c_str(), 0700), 0);
    std::vector<std::string> names;
    for (const auto& [name, art] : set) {
        ASSERT_EQ(genart_writeFile(reference + "/" + name, art), 0);
        names.push_back(name);
    }
    const auto crcs = pythonCrcs(reference, names);

    switch (GetParam()) {
    case Source::Folder:
        for (const auto& [name, art] : set)
            writeArt(name, art);
        break;
    case Source::Zip: {
        // The second argument of z.write drops the folder prefix, so the archive holds the plain
        // names the engine asks for.
        const std::string script = "import zipfile\n"
                                   "with zipfile.ZipFile('art.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                   "    for name in ['tiles000.art', 'tiles001.art', 'tiles002.art']:\n"
                                   "        z.write('reference/' + name, name)\n";
        ASSERT_EQ(runPython(dir, script).status, 0);
        ASSERT_EQ(vfs_addGroupFile("art.zip"), 8);
        break;
    }
    case Source::Group: {
        std::vector<GenGroupEntry> entries;
        for (const auto& [name, art] : set)
            entries.push_back(GenGroupEntry{name, genart_write(art)});
        ASSERT_EQ(gen_writeFile(path("art.grp"), gengroup_writeGrp(entries)), 0);
        ASSERT_EQ(vfs_addGroupFile("art.grp"), 0);
        break;
    }
    }
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", kArena), 0);

    // Tile 1 is 3 by 2 from file 2 and not 1 by 1 from file 0; tile 3 is 5 by 7 from file 1 and
    // not 16 by 9. Tile 5 was written as 6 by 0 and ends up with no size at all.
    const TileSize sizes[7] = {{4, 3}, {3, 2}, {0, 0}, {5, 7}, {4, 4}, {0, 0}, {2, 300}};
    for (int tile = 0; tile < 7; ++tile) {
        EXPECT_EQ(tileSize[tile].x, sizes[tile].x) << tile;
        EXPECT_EQ(tileSize[tile].y, sizes[tile].y) << tile;
    }
    // Animation words: file 0's tile 0 is kept under file 2's empty tile 0; tile 6's word is read after
    // the empty tile 5's word.
    EXPECT_EQ(tileAnim[0].frames, 5);
    EXPECT_EQ(tileAnim[0].xOffset, -3);
    EXPECT_EQ(tileAnim[0].yOffset, 4);
    // The type sits in the top two bits and the speed below: 2 << 6 is 0x80, and speed 9 makes it
    // 0x89. For tile 6, 3 << 6 with speed 15 gives 0xCF.
    EXPECT_EQ(tileAnim[0].typeSpeed, 0x89);
    // The word in the file has 9 frames, but an empty tile does not take its animation.
    EXPECT_EQ(tileAnim[5].frames, 0);
    EXPECT_EQ(tileAnim[6].frames, 63);
    EXPECT_EQ(tileAnim[6].xOffset, 127);
    EXPECT_EQ(tileAnim[6].yOffset, -128);
    EXPECT_EQ(tileAnim[6].typeSpeed, 0xCF);
    // Width 2 has exponent 1 in the low four bits, and height 300 lies between 256 and 512, which
    // gives 8 in the high four.
    EXPECT_EQ(tileSizeBits[6], 1 | 8 << 4);

    const bool inMemory = GetParam() == Source::Zip;
    for (const auto& [tile, file] : kWinners) {
        SCOPED_TRACE(tile);
        // The Python results are keyed by file name and tile number, such as tiles001.art.3, so
        // each winner is compared with the file it must come from.
        const auto expected = crcs.find(file + "." + std::to_string(tile));
        ASSERT_NE(expected, crcs.end());
        // Asked for before the tile is loaded, and then checked again on the bytes in the cache,
        // so both ways to the pixels must agree.
        EXPECT_EQ(tiles_pixelCrc32(tile), expected->second);
        ASSERT_TRUE(tiles_loadTile(tile));
        EXPECT_EQ(zlibCrc(tilePixels[tile], size_t(tileSize[tile].x) * tileSize[tile].y), expected->second);
        EXPECT_EQ(tileLock[tile], 199);
        EXPECT_EQ(tiles_isDummy(tile), inMemory ? 1 : 0);
        // Takes the three digits after "tiles", so tiles001.art gives 1.
        EXPECT_EQ(tileArtFile[tile], inMemory ? 220 : std::stoi(file.substr(5, 3)));
    }
    if (!inMemory) {
        // Offsets by the layout: magic, 16 header bytes, 8 bytes of tables per tile, then the pixels.
        EXPECT_EQ(tileFileOffset[0], 8 + 16 + 8 * 4);
        // File 1 has no magic, so its pixels start at 16 + 32 = 48. Tile 4 follows the 5 x 7 = 35
        // bytes of tile 3 at 83, and tile 6 follows 16 bytes later at 99, since the empty tile 5
        // takes no room.
        EXPECT_EQ(tileFileOffset[3], 16 + 8 * 4);
        EXPECT_EQ(tileFileOffset[4], 16 + 8 * 4 + 35);
        EXPECT_EQ(tileFileOffset[6], 16 + 8 * 4 + 35 + 16);
    }
    EXPECT_FALSE(tiles_loadTile(2));
    EXPECT_FALSE(tiles_loadTile(5));
}

INSTANTIATE_TEST_SUITE_P(FolderZipAndGroup, ArtSetTest,
                         ::testing::Values(Source::Folder, Source::Zip, Source::Group));

// Each refused file logs why and leaves every table as it was, including the tiles it overlaps.
TEST_F(ArtTest, RejectedFilesLeaveTheStoreAsItWas) {
    writeArt("tiles000.art", artOf(0, {{8, 8}, {4, 2}, {3, 3}}));
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", kArena), 0);
    ASSERT_TRUE(tiles_loadTile(1));
    const TileTables before = TileTables::take();

    // Gives each case a fresh valid file to spoil in one place. Its tiles need 2 x 2 + 5 x 5 = 29
    // bytes of pixels.
    const auto good = [] { return artOf(0, {{2, 2}, {5, 5}}); };
    const std::string range = "Unable to load tiles001.art: tile range is reversed, negative, or exceeds MAXTILES: "
                              "file likely corrupt.";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<Case> cases;
    {
        GenArt art = good();
        art.lastTile = -1;
        cases.push_back({"last below first", genart_write(art), range});
        art = good();
        art.firstTile = 30463;
        cases.push_back({"range past the last ART tile", genart_write(art), range});
        art = good();
        // First and last are equal, so only the upper limit can refuse this one. 30463 is the last
        // number allowed: the case further down that ends there gets past the range check and
        // fails at its tables.
        art.firstTile = 30464;
        art.lastTile = 30464;
        cases.push_back({"first past the last ART tile", genart_write(art), range});
        art = good();
        // The range is in order and ends at a valid tile, so it is refused for its negative start
        // alone.
        art.firstTile = -2;
        art.lastTile = 1;
        cases.push_back({"negative first", genart_write(art), range});
        art = good();
        art.version = 2;
        cases.push_back({"version 2", genart_write(art), "Unable to load tiles001.art: bad version."});
        std::vector<uint8_t> broken = genart_write(good());
        // These eight bytes are not taken as the magic, so the first of them are read as the
        // version and the refusal speaks of that.
        const uint8_t quar[] = {'Q', 'U', 'A', 'R', 'X', 'A', 'R', 'T'};
        broken.insert(broken.begin(), quar, quar + 8);
        cases.push_back({"half a magic", broken, "Unable to load tiles001.art: bad version."});
        // Two bytes cannot hold the version, and this is reported as a bad version and not as a
        // cut header.
        cases.push_back({"shorter than a version", {1, 0}, "Unable to load tiles001.art: bad version."});
        std::vector<uint8_t> header = genart_write(good());
        // Ten of the 16 header bytes remain: the version can still be read, but not the whole tile
        // range.
        header.resize(10);
        cases.push_back({"cut inside the header", header,
                         "Unable to load tiles001.art: the file ends inside its header: file likely corrupt."});
        art = good();
        art.tiles[1].height = -5;
        cases.push_back({"negative height", genart_write(art),
                         "Unable to load tiles001.art: tile 1 has a negative width or height: file likely corrupt."});
        std::vector<uint8_t> tables = genart_write(good());
        // Keeps the header and 8 of the 16 table bytes that two tiles need.
        tables.resize(16 + 8);
        cases.push_back({"cut inside the tables", tables,
                         "Unable to load tiles001.art: the file ends inside its tile tables: file likely corrupt."});
        GenArt wide;
        wide.firstTile = 0;
        // Tiles 0 to 30463 need 30464 x 8 = 243712 bytes of tables, far more than a file written
        // from one tile holds.
        wide.lastTile = 30463;
        wide.tiles = {GenTile{}};
        cases.push_back({"a whole range of tables in a small file", genart_write(wide),
                         "Unable to load tiles001.art: the file ends inside its tile tables: file likely corrupt."});
        std::vector<uint8_t> pixels = genart_write(good());
        pixels.pop_back();
        cases.push_back({"one pixel short", pixels,
                         "Unable to load tiles001.art: its tiles need 29 bytes of pixels but the file holds 28: "
                         "file likely corrupt."});
        // Tile 0 written absent, then given 32767 x 32767 in the tables.
        art = good();
        art.tiles[0] = GenTile{};
        std::vector<uint8_t> huge = genart_write(art);
        // The widths of both tiles come first, two bytes each, and then the heights, so tile 0 has
        // its width at 16 and its height at 20. 32767 x 32767 is 1073676289, and the 25 pixels of
        // tile 1 bring it to the 1073676314 in the message.
        gen_patch16(huge, 16, 32767);
        gen_patch16(huge, 16 + 4, 32767);
        // Header, tables for two tiles and 1000 bytes of pixels, the count the message must give.
        huge.resize(16 + 16 + 1000);
        cases.push_back({"a gigabyte tile in a small file", huge,
                         "Unable to load tiles001.art: its tiles need 1073676314 bytes of pixels but the file "
                         "holds 1000: file likely corrupt."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(gen_writeFile(path("tiles001.art"), c.bytes), 0);
        log.clear();
        EXPECT_EQ(tiles_loadArtFile(1), 1);
        EXPECT_TRUE(log.has(LOG_ERROR, c.message)) << testing::PrintToString(log.lines());
        // One snapshot serves all the cases, so a change left behind by one refusal would also
        // fail the cases after it.
        EXPECT_TRUE(TileTables::take() == before);
    }
    // The same bytes made good load over the first file.
    ASSERT_EQ(genart_writeFile(path("tiles001.art"), good()), 0);
    EXPECT_EQ(tiles_loadArtFile(1), 0);
    EXPECT_EQ(tileSize[1].x, 5);
}

TEST_F(ArtTest, SizeExponentsOfEachSide) {
    const std::pair<int, int> cases[] = {{0, 1},  {1, 1},     {2, 1},     {3, 1},     {4, 2},    {7, 2},
                                         {8, 3},  {255, 7},   {256, 8},   {16383, 13}, {16384, 14},
                                         {32767, 14}, {-5, 1}};
    // The exponent is the largest power of two that fits, but at least 1: 255 gives 7, 256 gives
    // 8, and 0, 1 and negative sides give 1. The other side stays at 8, exponent 3, so width and
    // height are tested in turn in their own four bits.
    for (const auto& [side, exponent] : cases) {
        tiles_setSize(10, side, 8);
        EXPECT_EQ(tileSizeBits[10], exponent | 3 << 4) << side;
        tiles_setSize(10, 8, side);
        EXPECT_EQ(tileSizeBits[10], 3 | exponent << 4) << side;
    }
    tiles_setSize(11, 3, 5);
    // Height goes in the upper 16 bits and width in the lower: 5 << 16 | 3.
    EXPECT_EQ(tiles_packedSize(11), 0x00050003);
    EXPECT_EQ(tiles_packedSize(30720), 0);
    EXPECT_EQ(tiles_packedSize(-1), 0);
}

TEST_F(ArtTest, LoadTileRefusesBadTilesAndRereadsResidentOnes) {
    writeArt("tiles000.art", artOf(0, {{8, 8}, {0, 4}}));
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", kArena), 0);
    // A refused tile must not take a block from the cache, so the count has to be the same after
    // the four refusals.
    const int blocks = blockCache.count;
    EXPECT_FALSE(tiles_loadTile(30720));
    EXPECT_FALSE(tiles_loadTile(-1)); // 65535 as unsigned 16-bit
    EXPECT_FALSE(tiles_loadTile(1));  // no width
    EXPECT_FALSE(tiles_loadTile(2));  // never defined
    EXPECT_EQ(blockCache.count, blocks);
    EXPECT_EQ(tilePixels[1], nullptr);

    ASSERT_TRUE(tiles_loadTile(0));
    const uint32_t crc = zlibCrc(tilePixels[0], 64);
    uint8_t* const block = tilePixels[0];
    // Spoils the cached pixels, so the right CRC after the next load proves that the bytes were
    // read again, into the same block.
    memset(block, 0xEE, 64);
    ASSERT_TRUE(tiles_loadTile(65536)); // tile 0 again, taken as 16 bits
    EXPECT_EQ(tilePixels[0], block);
    EXPECT_EQ(zlibCrc(tilePixels[0], 64), crc);
}

TEST_F(ArtTest, RotatedCopyTurnsTheSourceAQuarter) {
    // Rows {1 2 3} {4 5 6}: the copy is 2 wide and 3 high, its columns are the source's rows read
    // right to left, so its top-left pixel is the source's top-right one.
    GenArt art;
    art.firstTile = 0;
    // Pixels are stored column by column, so these two rows are written as 1 4 2 5 3 6.
    art.tiles = {GenTile{3, 2, 0, genart_columnMajor(3, 2, {1, 2, 3, 4, 5, 6})}};
    writeArt("tiles000.art", art);
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", kArena), 0);
    const int copy = 500;
    // The link is set in both directions, and the test gives the copy its swapped size itself
    // before loading it.
    tileRotatedCopy[0].copy = copy;
    tileRotatedCopy[copy].source = 0;
    tiles_setSize(copy, 2, 3);
    ASSERT_TRUE(tiles_loadTile(copy));
    EXPECT_EQ(tileSize[copy].x, 2);
    EXPECT_EQ(tileSize[copy].y, 3);
    // The first column of the copy is the top source row from right to left, 3 2 1, and the second
    // is the bottom row, 6 5 4.
    EXPECT_EQ(std::vector<uint8_t>(tilePixels[copy], tilePixels[copy] + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    // A copy that names itself, or another copy, as its source is not followed.
    tileRotatedCopy[copy].source = int16_t(copy);
    EXPECT_FALSE(tiles_loadTile(copy));
}

TEST_F(ArtTest, StoredCopiesDummiesAndUndefining) {
    const std::vector<uint8_t> pixels = pseudoRandomBytes(40 * 30, 77);
    tiles_setSize(7, 40, 30);
    tiles_storePixels(7, int32_t(pixels.size()), pixels.data());
    EXPECT_EQ(tiles_isDummy(7), 1);
    EXPECT_EQ(tileArtFile[7], 220);
    EXPECT_NE(tileStoredPixels[7], nullptr);
    EXPECT_EQ(tiles_pixelCrc32(7), zlibCrc(pixels.data(), pixels.size()));

    // Drops the stored copy but keeps the size and the dummy mark.
    tiles_makeDummyTile(7);
    EXPECT_EQ(tileStoredPixels[7], nullptr);
    EXPECT_EQ(tiles_isDummy(7), 1);
    EXPECT_EQ(tileSize[7].x, 40);

    static std::vector<std::string> calls;
    calls.clear();
    tileRecordCalls.freeVoxelSlot = [](int tile) { calls.push_back("voxel " + std::to_string(tile)); };
    tileRecordCalls.clearReplacements = [](int tile) { calls.push_back("hightile " + std::to_string(tile)); };
    modelCalls.clearTileModel = [](int tile) { calls.push_back("model " + std::to_string(tile)); };
    // Stores the pixels again and sets animation and flags, so that undefining the tile has
    // something to clear in each of the tables checked.
    tiles_storePixels(7, int32_t(pixels.size()), pixels.data());
    tiles_unpackAnim(7, genart_animWord(3, 1, 2, 3, 4));
    tileAnim[7].extraFlags = 2;
    tiles_undefineTile(7);
    EXPECT_EQ(tiles_packedSize(7), 0);
    EXPECT_EQ(tileSizeBits[7], 0);
    EXPECT_EQ(tileLock[7], 1);
    EXPECT_EQ(tiles_isDummy(7), 0);
    EXPECT_EQ(tileStoredPixels[7], nullptr);
    EXPECT_EQ(std::memcmp(&tileAnim[7], "\0\0\0\0\0", 5), 0);
    // The comparison fixes the order as well: voxel, replacements, model, each told the tile once.
    EXPECT_EQ(calls, (std::vector<std::string>{"voxel 7", "hightile 7", "model 7"}));
}

// A base file held in memory (from a ZIP) and a later loose file over the same tile: the loose file's
// pixels show, not the earlier copy.
TEST_F(ArtTest, LooseFileOverATileHeldInMemoryShowsItsOwnPixels) {
    // Both tiles are 4 by 4 and differ only in their seed, so the CRC at the end decides which
    // pixels show.
    const GenArt zipped = artOf(0, {{4, 4}}, 1);
    const GenArt loose = artOf(0, {{4, 4}}, 99);
    const std::string reference = tempDir() + "/reference";
    ASSERT_EQ(mkdir(reference.c_str(), 0700), 0);
    ASSERT_EQ(genart_writeFile(reference + "/tiles000.art", zipped), 0);
    ASSERT_EQ(runPython(dir, "import zipfile\nzipfile.ZipFile('a.zip', 'w').write('reference/tiles000.art', "
                             "'tiles000.art')\n")
                  .status,
              0);
    ASSERT_EQ(vfs_addGroupFile("a.zip"), 8);
    writeArt("tiles001.art", loose);
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", kArena), 0);
    // The later file has to take over the file number and also clear the dummy mark and the stored
    // copy; a copy left behind would still hold the zipped pixels.
    EXPECT_EQ(tileArtFile[0], 1);
    EXPECT_EQ(tiles_isDummy(0), 0);
    EXPECT_EQ(tileStoredPixels[0], nullptr);
    EXPECT_EQ(tiles_pixelCrc32(0), zlibCrc(loose.tiles[0].pixels.data(), 16));
}

// A file that disappears or shrinks after start-up leaves its tiles without pixels, with one message
// per file, and the program goes on.
TEST_F(ArtTest, UnreadableFileAfterStartUpLeavesTilesEmpty) {
    writeArt("tiles000.art", artOf(0, {{8, 8}, {8, 8}, {8, 8}}));
    writeArt("tiles001.art", artOf(3, {{8, 8}, {8, 8}}));
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", kArena), 0);
    ASSERT_EQ(unlink(path("tiles000.art").c_str()), 0);
    // Leaves the header, the tables of two tiles and 8 of the 64 pixels of tile 3, so tile 3 is
    // cut short and tile 4 has nothing.
    ASSERT_EQ(truncate(path("tiles001.art").c_str(), 16 + 16 + 8), 0);
    log.clear();
    const int blocks = blockCache.count;
    EXPECT_FALSE(tiles_loadTile(0));
    EXPECT_FALSE(tiles_loadTile(1));
    EXPECT_EQ(tilePixels[0], nullptr);
    EXPECT_EQ(tiles_pixelCrc32(2), 0u);
    // Three tiles of this file were asked for, two by loading and one by its CRC, and the message
    // still comes once.
    EXPECT_EQ(log.count("Failed opening .art file tiles000.art!"), 1);
    EXPECT_FALSE(tiles_loadTile(3));
    EXPECT_FALSE(tiles_loadTile(4));
    EXPECT_EQ(log.count("Failed reading .art file tiles001.art!"), 1);
    EXPECT_TRUE(log.has(LOG_ERROR, "Failed opening .art file tiles000.art!"));
    // The first failure's block was given back to the cache as evictable; later ones took none.
    EXPECT_LE(blockCache.count, blocks + 2);
}

TEST_F(ArtTest, TileLargerThanTheCacheIsShownEmpty) {
    writeArt("tiles000.art", artOf(0, {{512, 512}, {4, 4}}));
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", 64 * 1024), 0);
    // 512 x 512 is 262144 bytes against a cache of 65536. The tile is asked for twice to show that
    // the refusal is logged only once, and the small tile after it still loads.
    EXPECT_FALSE(tiles_loadTile(0));
    EXPECT_FALSE(tiles_loadTile(0));
    EXPECT_EQ(log.count("Tile 0 (512 x 512) is larger than the tile cache (65536 bytes); it is not shown."), 1);
    EXPECT_TRUE(tiles_loadTile(1));
}

TEST_F(ArtTest, OpenGlModesRefreshTheTileTexturesOnlyIn3d) {
    writeArt("tiles000.art", artOf(0, {{4, 4}}));
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", kArena), 0);
    static int refreshed, mode, tag;
    refreshed = 0;
    glCalls.refreshTileTextures = [](int tile) { refreshed += tile == 0; };
    videoCalls.renderMode = [] { return mode; };
    videoCalls.modeTag = [] { return tag; };
    // Each row holds the render mode, the mode tag and the refreshes expected. Tag 200 gives one
    // in modes 3 and 4 but none in mode 0, and mode 3 without the tag gives none either.
    const int cases[][3] = {{0, 200, 0}, {3, 0, 0}, {3, 200, 1}, {4, 200, 1}};
    for (const auto& c : cases) {
        mode = c[0];
        tag = c[1];
        refreshed = 0;
        // The tile has been loaded before from the second row on, yet the refresh is still
        // expected: it goes with each call, not only with the first read.
        ASSERT_TRUE(tiles_loadTile(0));
        EXPECT_EQ(refreshed, c[2]) << mode << " " << tag;
    }
}

TEST_F(ArtTest, SingleTileBufferCheck) {
    GenArt one;
    one.firstTile = 10;
    one.tiles = {tileOf(2, 2, 0, 0)};
    const std::vector<uint8_t> single = genart_write(one);
    // 24 bytes are the 16 of the header and the 8 of one tile's tables, so the 4 pixels are absent
    // and the buffer counts as too short.
    EXPECT_EQ(tiles_checkArtBuffer(single.data(), 24), -1);
    EXPECT_EQ(tiles_checkArtBuffer(single.data(), int32_t(single.size())), 0);
    GenArt two = one;
    two.tiles.push_back(tileOf(1, 1, 0, 0));
    const std::vector<uint8_t> pair = genart_write(two);
    // A valid file of two tiles gets its own result, -3, because this check accepts exactly one
    // tile.
    EXPECT_EQ(tiles_checkArtBuffer(pair.data(), int32_t(pair.size())), -3);
    GenArt version = one;
    version.version = 3;
    const std::vector<uint8_t> badVersion = genart_write(version);
    EXPECT_EQ(tiles_checkArtBuffer(badVersion.data(), int32_t(badVersion.size())), -2);
    EXPECT_TRUE(log.has(LOG_ERROR, "Unable to load art: bad version."));
    GenArt reversed = one;
    // The only tile is number 10, so a last tile of 9 reverses the range. That shares the result
    // -2 with a bad version, and only the message tells them apart.
    reversed.lastTile = 9;
    const std::vector<uint8_t> badRange = genart_write(reversed);
    EXPECT_EQ(tiles_checkArtBuffer(badRange.data(), int32_t(badRange.size())), -2);
    EXPECT_TRUE(log.has(LOG_ERROR, "Unable to load art: tile range is reversed, negative, or exceeds MAXTILES: data "
                                   "likely corrupt."));
}

// With a 1 MiB arena, every tile of a 64 MiB set read twice in random orders: tiles are evicted and read
// again, and every read has the generator's bytes.
TEST_F(ArtTest, SixtyFourMegabytesThroughAOneMegabyteCache) {
    // The fixed seed gives the same tile sizes on each run, so the total checked below does not
    // vary.
    std::mt19937 random(64);
    std::vector<uint32_t> expected;
    int64_t total = 0;
    int tile = 0;
    for (int file = 0; file < 32; ++file) {
        GenArt art;
        art.firstTile = tile;
        for (int i = 0; i < 64; ++i, ++tile) {
            // Widths run from 64 to 447 and heights from 32 to 255, so a tile takes between 2048
            // and 113985 bytes and the cache must fit blocks of very different sizes.
            const int width = 64 + int(random() % 384), height = 32 + int(random() % 224);
            // The tile number seeds the pixels, so bytes read from another tile's place would give
            // a wrong CRC.
            GenTile t{int16_t(width), int16_t(height), 0, pseudoRandomBytes(size_t(width) * height, uint32_t(tile))};
            expected.push_back(zlibCrc(t.pixels.data(), t.pixels.size()));
            total += int64_t(width) * height;
            art.tiles.push_back(std::move(t));
        }
        char name[16];
        snprintf(name, sizeof name, "tiles%03d.art", file);
        writeArt(name, art);
    }
    // Confirms that the random sizes really add up to 64 MiB, or the eviction counts further down
    // would mean less.
    ASSERT_GE(total, int64_t(64) << 20);
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", kArena), 0);
    std::vector<int> order(expected.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    int evicted = 0;
    for (int pass = 0; pass < 2; ++pass) {
        std::shuffle(order.begin(), order.end(), random);
        for (int t : order) {
            // Counted before the load and in the second pass only, because in the first pass a
            // tile is absent simply for not having been read yet.
            evicted += tilePixels[t] == nullptr && pass == 1;
            ASSERT_TRUE(tiles_loadTile(t)) << t;
            ASSERT_EQ(zlibCrc(tilePixels[t], size_t(tileSize[t].x) * tileSize[t].y), expected[size_t(t)]) << t;
        }
    }
    // With 2048 tiles this asks for more than 1843 to have been evicted by the time they are read
    // again.
    EXPECT_GT(evicted, int(order.size()) * 9 / 10);
    int resident = 0;
    for (int t = 0; t < tile; ++t)
        resident += tilePixels[t] != nullptr;
    // The smallest tile possible is 64 x 32 = 2048 bytes, so at most 512 tiles can be in a cache
    // of 1 MiB at once.
    EXPECT_LE(int64_t(resident) * 64 * 32, kArena);
}

} // namespace
