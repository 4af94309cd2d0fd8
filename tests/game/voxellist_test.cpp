// The voxel list "krvoxfil.txt" with generated KVX files: entries, comments, an incomplete line that
// stops the reading but keeps what loaded, out-of-range and overlong numbers, and the slot count.

#include "game/voxellist.h"

#include "engine/art/cache1d.h"
#include "engine/art/palette.h"
#include "engine/art/voxel.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "game/gameext.h"
#include "tests/game/game_testutil.h"
#include "tools/gen/gen.h"

#include <map>

namespace {

// Loads voxel list files from a work directory and checks what is left behind: the tile table, the
// slot count and the log. Setup supplies a cache block, a palette and three small voxel files, so
// that list entries have something real to load. Most tests write a list, pass it to
// gameext_loadVoxelList and compare table() with an expected map; the last one goes through
// gameext_beforeMapLoad instead. The table and the slot count are globals, so a test that loads
// several lists has to reset what loading itself does not clear.
class VoxelListTest : public gametest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The cache gets a raw pointer into this 4 MiB buffer (4 << 20 = 4194304 bytes), so the
        // vector must not be resized between here and the release in TearDown.
        arena.assign(size_t(4) << 20, 0);
        cache1d_init(&blockCache, arena.data(), int64_t(arena.size()));
        const std::vector<uint8_t> bytes = genpal_write(genpal_default(32));
        palette_loadFromMemory(bytes.data(), int64_t(bytes.size()));
        ASSERT_NE(paletteLoadFlags & PALETTE_HAS_PALETTE, 0);
        GenKvx kvx;
        // One model serves all three names, because the tests tell the files apart by name and
        // slot. "missing.kvx" is not created, which is what its case needs.
        kvx.levels.push_back(genkvx_box(2, 2, 2, {1, 2, 3}));
        for (const char* name : {"a.kvx", "b.kvx", "c.kvx"})
            ASSERT_EQ(genkvx_writeFile(work + "/" + name, kvx), 0);
    }
    void TearDown() override {
        cache1d_release(&blockCache);
        GameTest::TearDown();
    }
    // Every tile that has a voxel, as tile -> slot.
    static std::map<int, int> table() {
        // -1 marks a tile without a voxel, so slot 0 counts as a real one. Comparing whole maps
        // also catches entries that should not be there.
        std::map<int, int> found;
        for (int tile = 0; tile < MAXTILES; tile++)
            if (gameext_tileToVoxel[tile] != -1) found[tile] = gameext_tileToVoxel[tile];
        return found;
    }
    std::vector<uint8_t> arena;
};

struct ListCase {
    const char* name;
    const char* text;
    std::map<int, int> tiles; // tile -> slot afterwards
    // One past the highest slot in an accepted entry. It rises even when the voxel file is
    // missing: "6 40 missing.kvx" gives 41 although tile 6 gets no voxel.
    int slotCount;
    const char* error; // a logged error (empty: none)
};

TEST_F(VoxelListTest, Lists) {
    const ListCase cases[] = {
        {"no final newline", "5 3 a.kvx\n7 4 b.kvx", {{5, 3}, {7, 4}}, 5, ""},
        {"comments",
         "# items\n1 2 a.kvx # the first\n\n  # between\n3 4 b.kvx#tail\n",
         {{1, 2}, {3, 4}},
         5,
         ""},
        {"incomplete line", "1 2 a.kvx\n7 8\n9 10 b.kvx\n", {{1, 2}}, 3, "Line 2 is incomplete"},
        {"comment cuts a line", "1 2 a.kvx\n\n7 8 # c.kvx\n", {{1, 2}}, 3, "Line 3 is incomplete"},
        {"tile only at the end", "1 2 a.kvx\n4", {{1, 2}}, 3, "Line 2 is incomplete"},
        {"missing voxel file", "6 40 missing.kvx\n1 2 a.kvx\n", {{1, 2}}, 41, ""},
        {"slot 2048", "6 2048 a.kvx\n1 2047 b.kvx\n", {{1, 2047}}, 2048, "voxel slot 2048 is outside"},
        {"tile 30720", "30720 5 a.kvx\n30719 6 b.kvx\n", {{30719, 6}}, 7, "tile 30720 is outside"},
        {"overlong tile", "99999999999 5 a.kvx\n", {}, 0, "tile 99999999999 is outside"},
        {"overlong slot wrapping to 1", "3 4294967297 a.kvx\n", {}, 0, "voxel slot 4294967297 is outside"},
        {"no digits read as 0", "x y a.kvx\n", {{0, 0}}, 1, ""},
        {"crlf line ends", "1 2 a.kvx\r\n3 4 b.kvx\r\n", {{1, 2}, {3, 4}}, 5, ""},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading only ever raises the count, so without this reset a case would inherit the 41 or
        // 2048 of an earlier one.
        voxelSlotCount = 0;
        log.clear();
        ASSERT_EQ(writeFile(work + "/" + GAMEEXT_VOXEL_LIST, std::string(c.text)), 0);
        gameext_loadVoxelList(GAMEEXT_VOXEL_LIST);
        EXPECT_EQ(table(), c.tiles);
        EXPECT_EQ(voxelSlotCount, c.slotCount);
        if (c.error[0]) {
            EXPECT_EQ(log.count(LOG_ERROR), 1);
            EXPECT_TRUE(log.contains(c.error)) << c.error;
        } else
            EXPECT_EQ(log.count(LOG_ERROR), 0);
        EXPECT_LE(voxelSlotCount, MAXVOXELS);
    }
}

TEST_F(VoxelListTest, LoadedVoxelsAreInTheirSlots) {
    ASSERT_EQ(writeFile(work + "/" + GAMEEXT_VOXEL_LIST, std::string("100 7 b.kvx\n")), 0);
    gameext_loadVoxelList(GAMEEXT_VOXEL_LIST);
    ASSERT_NE(voxelFileNames[7], nullptr);
    EXPECT_STREQ(voxelFileNames[7], "b.kvx");
    // A first level in the slot shows that the model itself was loaded, not just its name noted.
    EXPECT_NE(voxelMips[7][0], nullptr);
    // The engine's own table is not the game's.
    EXPECT_EQ(tileToVoxel[100], -1);
}

// The script patches the uncompressed size in both places a ZIP keeps it, the local header and the
// central directory, so that they agree on 1000 while the member inflates to 10 bytes. Those 10
// bytes form a valid entry, yet none of it may reach the table.
TEST_F(VoxelListTest, ShortReadIsAnErrorAndLoadsNothing) {
    // A deflated archive member that holds one entry but claims 1000 bytes: fewer arrive than the
    // length says.
    ASSERT_EQ(runPython(work, R"(
import zipfile, struct
with zipfile.ZipFile('list.zip', 'w') as z:
    z.writestr('krvoxfil.txt', b'1 2 a.kvx\n', compress_type=zipfile.ZIP_DEFLATED)
b = bytearray(open('list.zip', 'rb').read())
claim = struct.pack('<I', 1000)
b[22:26] = claim
at = b.index(b'PK\x01\x02')
b[at + 24:at + 28] = claim
open('list.zip', 'wb').write(b)
)")
                  .status,
              0);
    ASSERT_EQ(vfs_addSearchDir(work.c_str(), 0), 0);
    ASSERT_EQ(vfs_addGroupFile("list.zip"), 8);
    gameext_loadVoxelList(GAMEEXT_VOXEL_LIST);
    EXPECT_TRUE(table().empty());
    EXPECT_EQ(voxelSlotCount, 0);
    EXPECT_EQ(log.count(LOG_ERROR), 1);
    EXPECT_TRUE(log.contains("voxel list not loaded"));
}

TEST_F(VoxelListTest, SlotCountIsOnlyRaised) {
    // Slot 2 alone needs a count of 3, which is below 100 and so must not replace it.
    voxelSlotCount = 100;
    ASSERT_EQ(writeFile(work + "/" + GAMEEXT_VOXEL_LIST, std::string("1 2 a.kvx\n")), 0);
    gameext_loadVoxelList(GAMEEXT_VOXEL_LIST);
    EXPECT_EQ(voxelSlotCount, 100);
}

TEST_F(VoxelListTest, MissingListIsQuietAndClearsTheTable) {
    gameext_tileToVoxel[12] = 3;
    gameext_loadVoxelList(GAMEEXT_VOXEL_LIST);
    EXPECT_TRUE(table().empty());
    EXPECT_EQ(log.count(LOG_ERROR), 0);
}

TEST_F(VoxelListTest, ReadOncePerRunAtTheFirstMapLoad) {
    ASSERT_EQ(writeFile(work + "/" + GAMEEXT_VOXEL_LIST, std::string("1 2 a.kvx\n")), 0);
    gameext_beforeMapLoad();
    EXPECT_EQ(gameext_voxelListLoaded, 1);
    EXPECT_EQ(table(), (std::map<int, int>{{1, 2}}));
    // A second reading would turn the table into {3, 4}, so the unchanged map proves that the new
    // file was not read.
    ASSERT_EQ(writeFile(work + "/" + GAMEEXT_VOXEL_LIST, std::string("3 4 b.kvx\n")), 0);
    gameext_beforeMapLoad();
    EXPECT_EQ(table(), (std::map<int, int>{{1, 2}}));
}

} // namespace
