// KVX voxels from the tools/gen writer: levels kept in the block cache, the colour remapping of lower
// levels, the end of the level sequence, emptying a slot, and corrupt files refused whole.

#include "engine/art/voxel.h"

#include "engine/art/cache1d.h"
#include "engine/art/palette.h"
#include "engine/core/upcalls.h"
#include "tests/support/files_testutil.h"
#include "tests/support/logcapture.h"
#include "tools/gen/gen.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

int freedModels;
int lastFreedModel;

class VoxelTest : public filestest::SearchDirTest {
protected:
    void SetUp() override {
        SearchDirTest::SetUp();
        log.attach();
        arena.assign(size_t(4) << 20, 0);
        cache1d_init(&blockCache, arena.data(), int64_t(arena.size()));
        const std::vector<uint8_t> bytes = genpal_write(genpal_default(32));
        palette_loadFromMemory(bytes.data(), int64_t(bytes.size()));
        ASSERT_EQ(paletteLoadFlags, 7);
        freedModels = 0;
        lastFreedModel = -1;
        modelCalls.freeVoxelModel = [](int slot) {
            freedModels++;
            lastFreedModel = slot;
        };
    }
    void TearDown() override {
        cache1d_release(&blockCache);
        SearchDirTest::TearDown();
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(writeFile(dir + "/" + name, bytes), 0);
    }
    // The slot's whole state, to prove a refused file changed nothing.
    std::vector<uintptr_t> slotState(int slot) const {
        std::vector<uintptr_t> s;
        for (int i = 0; i < MAXVOXMIPS; i++) {
            s.push_back(reinterpret_cast<uintptr_t>(voxelMips[slot][i]));
            s.push_back(voxelMipLocks[slot][i]);
        }
        s.push_back(reinterpret_cast<uintptr_t>(voxelFileNames[slot]));
        s.push_back(uintptr_t(voxelScale[slot]));
        s.push_back(voxelFlags[slot]);
        return s;
    }
    std::vector<uint8_t> arena;
    LogCapture log;
};

// The nearest of `allowed` colours to a colour, by a brute-force scan of the palette (lowest index on
// ties), as the lower levels' remapping must choose.
int nearestAllowed(const uint8_t* rgb, const std::vector<int>& allowed) {
    int best = INT_MAX, result = -1;
    for (int i : allowed) {
        const int dr = defaultPalette[i * 3] - rgb[0], dg = defaultPalette[i * 3 + 1] - rgb[1],
                  db = defaultPalette[i * 3 + 2] - rgb[2];
        const int distance = 30 * dr * dr + 59 * dg * dg + 11 * db * db;
        if (distance < best || (distance == best && i < result)) best = distance, result = i;
    }
    return result;
}

// The colours of a loaded level's slabs, in slab order (walked as the format says).
std::vector<uint8_t> levelColours(const uint8_t* level) {
    std::vector<uint8_t> colours;
    int32_t xsiz, ysiz;
    memcpy(&xsiz, level, 4);
    memcpy(&ysiz, level + 4, 4);
    const uint8_t* xoffsets = level + 24;
    const uint8_t* xyoffsets = xoffsets + 4 * (xsiz + 1);
    for (int x = 0; x < xsiz; x++) {
        int32_t xoffset;
        memcpy(&xoffset, xoffsets + 4 * x, 4);
        for (int y = 0; y < ysiz; y++) {
            int16_t from, to;
            memcpy(&from, xyoffsets + 2 * (x * (ysiz + 1) + y), 2);
            memcpy(&to, xyoffsets + 2 * (x * (ysiz + 1) + y + 1), 2);
            for (const uint8_t* slab = level + 24 + xoffset + from; slab < level + 24 + xoffset + to;
                 slab += 3 + slab[1])
                colours.insert(colours.end(), slab + 3, slab + 3 + slab[1]);
        }
    }
    return colours;
}

TEST_F(VoxelTest, PaletteOnlyFileLoadsNoLevelAndSucceeds) {
    std::vector<uint8_t> bytes(768, 7);
    ASSERT_EQ(bytes.size(), genkvx_write(GenKvx{}).size());
    write("empty.kvx", bytes);
    EXPECT_EQ(qloadkvx(3, "empty.kvx"), 0);
    for (int i = 0; i < MAXVOXMIPS; i++)
        EXPECT_EQ(voxelMips[3][i], nullptr);
    EXPECT_STREQ(voxelFileNames[3], "empty.kvx");
    EXPECT_EQ(voxelMeshState, 1);
    EXPECT_EQ(freedModels, 1);
    EXPECT_EQ(lastFreedModel, 3);
}

TEST_F(VoxelTest, LevelsAreKeptAsInTheFile) {
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(6, 5, 4, {10, 20, 30}));
    kvx.levels.push_back(genkvx_box(3, 3, 2, {10, 20}));
    write("box.kvx", genkvx_write(kvx));
    ASSERT_EQ(qloadkvx(0, "box.kvx"), 0);
    for (int i = 0; i < 2; i++) {
        const std::vector<uint8_t> expected = genkvx_writeLevel(kvx.levels[size_t(i)]);
        ASSERT_NE(voxelMips[0][i], nullptr);
        EXPECT_EQ(memcmp(voxelMips[0][i], expected.data(), expected.size()), 0);
        EXPECT_EQ(voxelMipLocks[0][i], 255);
    }
    EXPECT_EQ(voxelMips[0][2], nullptr);

    // Loading again with one level: the second level of the earlier load is let go.
    GenKvx one;
    one.levels.push_back(genkvx_box(2, 2, 2, {5}));
    write("one.kvx", genkvx_write(one));
    ASSERT_EQ(qloadkvx(0, "one.kvx"), 0);
    EXPECT_EQ(voxelMips[0][1], nullptr);
    EXPECT_EQ(voxelMipLocks[0][1], 1);
    EXPECT_STREQ(voxelFileNames[0], "one.kvx");
}

TEST_F(VoxelTest, LowerLevelColoursAreRemappedToTheFirstLevels) {
    // Colour 40 becomes fullbright: it stays itself in every shade.
    GenPalette source = genpal_default(32);
    for (int s = 0; s < 32; s++)
        source.shades[s * 256 + 40] = 40;
    const std::vector<uint8_t> bytes = genpal_write(source);
    palette_loadFromMemory(bytes.data(), int64_t(bytes.size()));
    palette_postLoadSetup();
    ASSERT_TRUE(fullbrightBits[40 / 8] & (1 << (40 % 8)));

    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(3, 3, 3, {34, 70, 100})); // level 0 uses 34, 70 and 100
    // Level 1: 70 (used by level 0, stays), 255 (never changed), 66 (not used: nearest of the three in
    // the game palette), 40 (fullbright: nearest of the three to its colour in the file's palette).
    GenVoxelLevel lower;
    lower.xsiz = 1, lower.ysiz = 1, lower.zsiz = 4;
    lower.columns.resize(1);
    lower.columns[0].push_back({0, 0, {70, 255, 66, 40}});
    // Levels 2 to 4 are the same, and are remapped the same way.
    for (int level = 1; level <= 4; level++)
        kvx.levels.push_back(lower);
    // In the file's palette colour 40 is a pure blue like the game palette's index 100 (ramp 3).
    for (int c = 0; c < 768; c++)
        kvx.palette[c] = source.rgb[c];
    kvx.palette[40 * 3] = source.rgb[100 * 3];
    kvx.palette[40 * 3 + 1] = source.rgb[100 * 3 + 1];
    kvx.palette[40 * 3 + 2] = source.rgb[100 * 3 + 2];
    // Level 1 must not be below 2/9 of level 0 for it to count: make level 0 small enough.
    ASSERT_GE(genkvx_writeLevel(lower).size(),
              (genkvx_writeLevel(kvx.levels[0]).size() * 2 / 9) & ~size_t(1));
    write("remap.kvx", genkvx_write(kvx));
    ASSERT_EQ(qloadkvx(1, "remap.kvx"), 0);
    const std::vector<int> allowed = {34, 70, 100};
    const uint8_t fileColour40[3] = {uint8_t(source.rgb[300] * 4), uint8_t(source.rgb[301] * 4),
                                     uint8_t(source.rgb[302] * 4)};
    for (int level = 1; level <= 4; level++) {
        ASSERT_NE(voxelMips[1][level], nullptr) << level;
        const std::vector<uint8_t> colours = levelColours(voxelMips[1][level]);
        ASSERT_EQ(colours.size(), 4u) << level;
        EXPECT_EQ(colours[0], 70) << level;
        EXPECT_EQ(colours[1], 255) << level;
        EXPECT_EQ(colours[2], nearestAllowed(&defaultPalette[66 * 3], allowed)) << level;
        EXPECT_EQ(colours[3], nearestAllowed(fileColour40, allowed)) << level;
        EXPECT_EQ(colours[3], 100) << level;
    }
    EXPECT_NE(nearestAllowed(&defaultPalette[40 * 3], allowed), 100); // the game palette would differ
    // Level 0 is never changed.
    EXPECT_EQ(levelColours(voxelMips[1][0]), levelColours(genkvx_writeLevel(kvx.levels[0]).data()));
}

TEST_F(VoxelTest, ASmallSecondLevelEndsTheLevels) {
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(8, 8, 8, {1}));
    kvx.levels.push_back(genkvx_box(1, 1, 1, {1})); // far below 2/9 of the first
    write("small.kvx", genkvx_write(kvx));
    ASSERT_EQ(qloadkvx(2, "small.kvx"), 0);
    EXPECT_NE(voxelMips[2][0], nullptr);
    EXPECT_EQ(voxelMips[2][1], nullptr);
}

TEST_F(VoxelTest, SlotsOutsideTheTableAndMissingPrerequisites) {
    write("empty.kvx", std::vector<uint8_t>(768, 0));
    for (int slot : {MAXVOXELS, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(qloadkvx(slot, "empty.kvx"), -1) << slot;
    EXPECT_EQ(qloadkvx(0, "missing.kvx"), -1);
    EXPECT_EQ(qloadkvx(0, nullptr), -1);
    palette_freeTables(); // no palette: refused
    EXPECT_EQ(qloadkvx(0, "empty.kvx"), -1);
    EXPECT_EQ(voxelFileNames[0], nullptr);
}

// Corrupt variants of a good two-level file. Each is refused whole and leaves the slot as it was.
struct CorruptCase {
    const char* name;
    void (*patch)(std::vector<uint8_t>& bytes, const GenKvx& kvx);
    const char* message;
};

void putLevel32(std::vector<uint8_t>& bytes, const GenKvx& kvx, int level, size_t offset, uint32_t value) {
    gen_patch32(bytes, genkvx_levelOffset(kvx, level) + offset, value);
}
void putLevel16(std::vector<uint8_t>& bytes, const GenKvx& kvx, int level, size_t offset, uint32_t value) {
    gen_patch16(bytes, genkvx_levelOffset(kvx, level) + offset, value);
}

const CorruptCase corruptCases[] = {
    {"under768", [](std::vector<uint8_t>& b, const GenKvx&) { b.resize(767); },
     "qloadkvx: file bad.kvx is truncated"},
    {"countPastEnd",
     [](std::vector<uint8_t>& b, const GenKvx& k) {
         gen_patch32(b, genkvx_levelOffset(k, 0) - 4, 0x7FFFFFF0);
     },
     "qloadkvx: file bad.kvx is truncated"},
    {"secondCountPastEnd",
     [](std::vector<uint8_t>& b, const GenKvx& k) { gen_patch32(b, genkvx_levelOffset(k, 1) - 4, 100000); },
     "qloadkvx: file bad.kvx is truncated"},
    {"cutInsideLastLevel",
     [](std::vector<uint8_t>& b, const GenKvx&) { b.erase(b.end() - 768 - 10, b.end() - 768); },
     "qloadkvx: file bad.kvx is truncated"},
    {"countCutByPalette",
     [](std::vector<uint8_t>& b, const GenKvx&) {
         // Two bytes of level area left after the levels: a count cannot be read there.
         b.insert(b.end() - 768, {1, 2});
     },
     "qloadkvx: file bad.kvx is truncated"},
    {"levelShorterThanHeader",
     [](std::vector<uint8_t>& b, const GenKvx&) {
         b.assign(4, 0);
         gen_patch32(b, 0, 10);
         b.resize(4 + 10 + 768);
     },
     "qloadkvx: file bad.kvx is corrupt"},
    {"negativeXsiz", [](std::vector<uint8_t>& b, const GenKvx& k) { putLevel32(b, k, 0, 0, uint32_t(-1)); },
     "qloadkvx: file bad.kvx is corrupt"},
    {"hugeYsiz", [](std::vector<uint8_t>& b, const GenKvx& k) { putLevel32(b, k, 0, 4, 0x40000000); },
     "qloadkvx: file bad.kvx is corrupt"},
    {"tablesPastLevel", [](std::vector<uint8_t>& b, const GenKvx& k) { putLevel32(b, k, 0, 0, 1000); },
     "qloadkvx: file bad.kvx is corrupt"},
    {"xoffsetPastLevel",
     [](std::vector<uint8_t>& b, const GenKvx& k) { putLevel32(b, k, 0, 24 + 4, 100000); },
     "qloadkvx: file bad.kvx is corrupt"},
    {"xoffsetNegative",
     [](std::vector<uint8_t>& b, const GenKvx& k) { putLevel32(b, k, 0, 24, uint32_t(-200)); },
     "qloadkvx: file bad.kvx is corrupt"},
    {"columnInsideTables", [](std::vector<uint8_t>& b, const GenKvx& k) { putLevel32(b, k, 0, 24, 0); },
     "qloadkvx: file bad.kvx is corrupt"},
    {"xyoffsetsBackwards",
     [](std::vector<uint8_t>& b, const GenKvx& k) {
         // Level 0 is 2 x 2: its xyoffset rows start after the three x offsets.
         putLevel16(b, k, 0, 24 + 12 + 2, 0);
         putLevel16(b, k, 0, 24 + 12 + 0, 5);
     },
     "qloadkvx: file bad.kvx is corrupt"},
    {"slabOverrunsColumn",
     [](std::vector<uint8_t>& b, const GenKvx& k) {
         const size_t firstSlab = 24 + 12 + 2 * 2 * 3;
         putLevel16(b, k, 0, firstSlab, 0x6400); // ztop 0, zleng 100
     },
     "qloadkvx: file bad.kvx is corrupt"},
    {"secondLevelCorrupt", [](std::vector<uint8_t>& b, const GenKvx& k) { putLevel32(b, k, 1, 24, 0); },
     "qloadkvx: file bad.kvx is corrupt"},
};

TEST_F(VoxelTest, CorruptVariantsAreRefusedAndLeaveTheSlot) {
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(2, 2, 3, {1, 2}));
    kvx.levels.push_back(genkvx_box(2, 2, 2, {1}));
    const std::vector<uint8_t> good = genkvx_write(kvx);
    write("good.kvx", good);
    ASSERT_EQ(qloadkvx(6, "good.kvx"), 0);
    const std::vector<uintptr_t> before = slotState(6);
    for (const CorruptCase& row : corruptCases) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = good;
        row.patch(bytes, kvx);
        write("bad.kvx", bytes);
        log.clear();
        EXPECT_EQ(qloadkvx(6, "bad.kvx"), -1);
        EXPECT_TRUE(log.has(LOG_ERROR, row.message)) << (log.lines().empty() ? "" : log.lines().back());
        EXPECT_EQ(slotState(6), before);
        EXPECT_STREQ(voxelFileNames[6], "good.kvx");
    }
    EXPECT_EQ(freedModels, 1); // only the good load touched the GL model
}

TEST_F(VoxelTest, ALevelLargerThanTheCacheIsRefused) {
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(200, 200, 120, {1})); // about 5 MB, the cache holds 4
    write("large.kvx", genkvx_write(kvx));
    EXPECT_EQ(qloadkvx(0, "large.kvx"), -1);
    EXPECT_TRUE(log.has(LOG_ERROR, "qloadkvx: file large.kvx does not fit in the cache"));
    EXPECT_EQ(voxelMips[0][0], nullptr);
}

// Reloading a slot gives its old levels back to the cache: a 1 MiB cache takes any number of reloads
// of a 5 KiB object, and the listing shows only the live levels held.
TEST_F(VoxelTest, ReloadingASlotReleasesItsOldLevels) {
    cache1d_release(&blockCache);
    cache1d_init(&blockCache, arena.data(), int64_t(1) << 20);
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(16, 16, 16, {1}));
    write("v.kvx", genkvx_write(kvx));
    for (int n = 0; n < 400; ++n)
        ASSERT_EQ(qloadkvx(n % 2 == 0 ? 4 : 5, "v.kvx"), 0) << "reload " << n;
    int held = 0;
    for (int k = 0; k < blockCache.count; ++k)
        held += blockCache.index[k].handle != nullptr;
    EXPECT_EQ(held, 2); // slot 4's level and slot 5's
    // Emptying the slot gives its level back too.
    tileToVoxel[600] = 4;
    engineFreeTileVoxel(600);
    held = 0;
    for (int k = 0; k < blockCache.count; ++k)
        held += blockCache.index[k].handle != nullptr;
    EXPECT_EQ(held, 1);
}

TEST_F(VoxelTest, EmptyingATilesSlot) {
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(2, 2, 2, {1}));
    write("v.kvx", genkvx_write(kvx));
    ASSERT_EQ(qloadkvx(9, "v.kvx"), 0);
    voxelScale[9] = 1234;
    voxelFlags[9] = 1;
    tileToVoxel[500] = 9;
    uint8_t* levels[MAXVOXMIPS] = {};
    ASSERT_EQ(voxel_tileMipLevels(500, levels), 1);
    EXPECT_EQ(levels[0], voxelMips[9][0]);
    EXPECT_EQ(voxel_tileMipLevels(501, levels), 0);

    engineFreeTileVoxel(500);
    EXPECT_EQ(tileToVoxel[500], -1);
    EXPECT_EQ(voxelMips[9][0], nullptr);
    EXPECT_EQ(voxelMipLocks[9][0], 1);
    EXPECT_EQ(voxelScale[9], 65536);
    EXPECT_EQ(voxelFlags[9], 0);
    EXPECT_EQ(voxelFileNames[9], nullptr);
    EXPECT_EQ(lastFreedModel, 9);

    // A slot number out of range is only forgotten; tiles out of range are ignored.
    tileToVoxel[501] = -7;
    engineFreeTileVoxel(501);
    EXPECT_EQ(tileToVoxel[501], -1);
    engineFreeTileVoxel(-1);
    engineFreeTileVoxel(MAXTILES);
}

} // namespace
