// The art layer's call-table entries, as the program's set-up fills them.

#include "engine/art/mapinfo.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"

namespace {

class ArtInstallTest : public OstravelTest {};

TEST_F(ArtInstallTest, EveryEntryOfTheArtLayerIsFilled) {
    EXPECT_NE(artCalls.tileHeight, nullptr);
    EXPECT_NE(artCalls.tileYOffset, nullptr);
    EXPECT_NE(mapFileCalls.mapinfoArt, nullptr);
    EXPECT_EQ(mapFileCalls.loadMapArt, &tiles_loadMapArt);
    EXPECT_NE(cacheOwnerCalls.tilePixels, nullptr);
    EXPECT_EQ(cacheOwnerCalls.voxelMipLevels, &voxel_tileMipLevels);
    EXPECT_EQ(tileRecordCalls.freeVoxelSlot, &engineFreeTileVoxel);
    EXPECT_NE(tileRecordCalls.clearReplacements, nullptr);
    EXPECT_EQ(paletteCalls.setCurrent, &palette_setCurrent);
    EXPECT_EQ(paletteCalls.palookupEntry, &palette_palookupEntry);
    EXPECT_EQ(paletteCalls.currentRgba, &palette_currentRgba);
    EXPECT_EQ(paletteCalls.reapplyFade, &palette_reapplyFade);
    EXPECT_EQ(paletteCalls.fadeIntensity, &palette_fadeIntensity);
    // Left to the layer that draws it: the fade over a GL frame (Prism). The software renderer's 8-bit
    // copies of replacement images are named by its own installer.
    EXPECT_EQ(paletteCalls.drawGlFade, nullptr);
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
