// The art layer's call-table entries, as the program's set-up fills them.

#include "engine/art/hightile.h"
#include "engine/art/mapinfo.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/core/memory.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"

#include <cstring>

namespace {

class ArtInstallTest : public OstravelTest {};

TEST_F(ArtInstallTest, EveryEntryReachesTheArtModules) {
    // Tile sizes, offsets and the packed animation word.
    tiles_setSize(40, 30, 20);
    tiles_unpackAnim(40, 0x9AFE0587); // 7 frames, type 2, x offset 5, y offset -2, speed 10
    EXPECT_EQ(artCalls.tileWidth(40), 30);
    EXPECT_EQ(artCalls.tileXOffset(40), 5);
    EXPECT_EQ(artCalls.tileAnim(40), 0x8AFE0507u); // byte 3: type 2 in bits 6-7, speed 10 in bits 0-3
    EXPECT_EQ(artCalls.tileWidth(-1), 0);
    EXPECT_EQ(artCalls.tileAnim(30720), 0u);

    // The map-info look-up by digest.
    uint8_t digest[16] = {1, 2, 3};
    MapInfo* record = mapinfo_add(digest);
    record->mapart = static_cast<char*>(memory_alloc(8));
    strcpy(record->mapart, "castle");
    mapinfo_sort();
    ASSERT_NE(mapFileCalls.mapinfoArt(digest), nullptr);
    EXPECT_STREQ(mapFileCalls.mapinfoArt(digest), "castle");
    digest[0] = 9;
    EXPECT_EQ(mapFileCalls.mapinfoArt(digest), nullptr);
    mapinfo_freeAll();

    // Undefining a tile drops its replacements of every palette, 0 and 255 included.
    hightile_reset();
    for (int palette : {0, 7, 255})
        ASSERT_EQ(hightile_setReplacement(41, palette, "a.png", 0, 0.5f, 1, 1, 0, 0), 0);
    tileRecordCalls.clearReplacements(41);
    for (int palette : {0, 7, 255})
        EXPECT_EQ(hightile_findReplacement(41, palette, 1), nullptr) << palette;

    // The voxel slot of a tile: its mip levels are listed while it has one, and freeing it unmaps it.
    tileToVoxel[42] = 3;
    uint8_t* levels[5] = {};
    EXPECT_EQ(cacheOwnerCalls.voxelMipLevels(42, levels), 1);
    tileRecordCalls.freeVoxelSlot(42);
    EXPECT_EQ(tileToVoxel[42], -1);
    EXPECT_EQ(cacheOwnerCalls.voxelMipLevels(42, levels), 0);

    // The palette: the shade table entry, the fade's intensity and the black index.
    uint8_t table[256 * 32];
    for (int i = 0; i < 256 * 32; i++)
        table[i] = uint8_t(255 - i % 256);
    uint8_t* const savedTable = palookup[5];
    palookup[5] = table;
    EXPECT_EQ(paletteCalls.palookupEntry(5, 10), 245);
    EXPECT_EQ(paletteCalls.palookupEntry(5, 300), 300);
    palookup[5] = savedTable;
    palette_fadeToColor(0, 0, 0, 23);
    EXPECT_EQ(paletteCalls.fadeIntensity(), 23);
    blackColorIndex = 17;
    EXPECT_EQ(paletteCalls.blackIndex(), 17);
}

TEST_F(ArtInstallTest, EntriesReadTheTileTables) {
    tiles_setSize(12, 30, 40);
    tiles_unpackAnim(12, 0x00FB0000); // y offset -5
    EXPECT_EQ(artCalls.tileHeight(12), 40);
    EXPECT_EQ(artCalls.tileYOffset(12), -5);
    EXPECT_EQ(artCalls.tileHeight(30720), 0);
    EXPECT_EQ(artCalls.tileYOffset(-1), 0);
    uint8_t pixels[4];
    tilePixels[12] = pixels;
    EXPECT_EQ(cacheOwnerCalls.tilePixels(12), pixels);
    EXPECT_EQ(cacheOwnerCalls.tilePixels(30720), nullptr);
    tilePixels[12] = nullptr;
}

} // namespace
