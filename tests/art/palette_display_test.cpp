// Making a palette current, brightness, fading, the upload of the output palette, and the call table
// entries the console and the window reach the palette through.

#include "engine/art/palette_display.h"

#include "engine/art/palette.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_video.h"
#include "tests/support/fixture.h"
#include "tools/gen/gen.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

int uploads;
std::vector<uint8_t> lastUpload;
int renderModeValue;
int invalidations, skinDeletions, lusterStales;

class PaletteDisplayTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        uploads = invalidations = skinDeletions = lusterStales = 0;
        renderModeValue = 0;
        lastUpload.clear();
        // The 8-bit palette reaches the display through the GL surface's entry; count what arrives there.
        glSurfaceCalls.setPalette = [](const uint8_t* rgba) {
            uploads++;
            lastUpload.assign(rgba, rgba + 1024);
        };
        videoCalls.renderMode = [] { return renderModeValue; };
        glCalls.invalidateNonIndexedTextures = [] { invalidations++; };
        modelCalls.deleteSkinTextures = [](int voxelOnly) { skinDeletions += voxelOnly == 1; };
        lusterCalls.staleAllTextures = [] { lusterStales++; };
        GenPalette source = genpal_default(32);
        palette_loadFromMemory(genpal_write(source).data(), int64_t(genpal_write(source).size()));
        ASSERT_EQ(paletteLoadFlags, 7);
        sdlayer_gammaWorks = 0;
    }
};

TEST_F(PaletteDisplayTest, TheSamePaletteAndBrightnessUploadOnce) {
    EXPECT_EQ(palette_currentRgba(), nullptr); // nothing made current yet
    palette_setCurrent(0, 0, 0);
    EXPECT_EQ(uploads, 1);
    palette_setCurrent(0, 0, 0);
    EXPECT_EQ(uploads, 1);
    // A missing base palette is palette 0: still nothing new to upload.
    palette_setCurrent(0, 77, 0);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(palette_currentBasePalette(), 0);
    palette_setCurrent(3, 0, 0);
    EXPECT_EQ(uploads, 2);
    EXPECT_EQ(palette_currentRgba(), currentPaletteRgba);
    EXPECT_EQ(paletteCalls.currentRgba(), currentPaletteRgba);
}

TEST_F(PaletteDisplayTest, BrightnessGoesThroughItsRowUnlessTheDisplayAppliesGamma) {
    palette_setCurrent(5, 0, 0);
    EXPECT_EQ(palette_currentBrightness(), 5);
    for (int i = 0; i < 256; i++) {
        for (int c = 0; c < 3; c++) {
            ASSERT_EQ(currentPaletteRgba[i * 4 + c], defaultPalette[i * 3 + c]);
            ASSERT_EQ(outputPaletteRgba[i * 4 + c], brightnessTable[5][defaultPalette[i * 3 + c]]);
        }
        ASSERT_EQ(outputPaletteRgba[i * 4 + 3], 0);
    }
    EXPECT_EQ(lastUpload, std::vector<uint8_t>(outputPaletteRgba, outputPaletteRgba + 1024));
    // Brightness is at most 15, and a negative one is taken as a byte (255, so 15).
    palette_setCurrent(40, 0, 0);
    EXPECT_EQ(palette_currentBrightness(), 15);
    palette_setCurrent(-1, 0, 0);
    EXPECT_EQ(palette_currentBrightness(), 15);
    // Colour 63 is 252, 0, 0: through row 15 its red is brightnessTable[15][252].
    EXPECT_EQ(palette_getColor(63), uint32_t(brightnessTable[15][252]));
    sdlayer_gammaWorks = 1;
    palette_setCurrent(15, 0, 0);
    EXPECT_EQ(outputPaletteRgba[63 * 4], 252);
    EXPECT_EQ(palette_getColor(63), 252u);
}

TEST_F(PaletteDisplayTest, FadeBlendsTowardTheColourAndIsClearedBySetCurrent) {
    palette_setCurrent(0, 0, 0);
    const int before = uploads;
    palette_fadeToColor(255, 0, 0, 128);
    EXPECT_EQ(uploads, before + 1);
    EXPECT_EQ(palette_fadeIntensity(), 128);
    EXPECT_EQ(paletteCalls.fadeIntensity(), 128);
    // Index 0 is black: half way toward red is 127 (255 * 128 / 256, rounded down), green stays 0.
    EXPECT_EQ(outputPaletteRgba[0], 127);
    EXPECT_EQ(outputPaletteRgba[1], 0);
    // Index 31 is white (252): its red goes up by one, green and blue go down toward 0.
    EXPECT_EQ(outputPaletteRgba[31 * 4], 253);
    EXPECT_EQ(outputPaletteRgba[31 * 4 + 1], 126);
    // The same fade again: no upload.
    paletteCalls.reapplyFade();
    EXPECT_EQ(uploads, before + 1);
    palette_setCurrent(0, 0, 0);
    EXPECT_EQ(palette_fadeIntensity(), 0);
    // The palette after a fade differs from the last one set, but equals what setCurrent last made: it
    // is uploaded because the display last got the faded one.
    EXPECT_EQ(uploads, before + 2);
    // The fade starts from the colours through the brightness row, unless the display applies gamma.
    for (const int gammaWorks : {0, 1}) {
        sdlayer_gammaWorks = gammaWorks;
        palette_setCurrent(6, 0, 0);
        palette_fadeToColor(0, 255, 0, 64);
        const int red = gammaWorks ? 252 : brightnessTable[6][252];
        // A quarter of the way toward green, rounded down.
        EXPECT_EQ(outputPaletteRgba[31 * 4], red + int(std::floor(-red / 4.0))) << gammaWorks;
        EXPECT_EQ(outputPaletteRgba[31 * 4 + 1], red + int(std::floor((255 - red) / 4.0))) << gammaWorks;
    }
}

// A palette without a shade table of its own reads palette 0's; a number outside the tables gives the
// colour back unchanged.
TEST_F(PaletteDisplayTest, PalookupEntryOfAPaletteWithoutATableIsPaletteZeros) {
    ASSERT_NE(palookup[0], nullptr);
    ASSERT_EQ(palookup[9], nullptr);
    palookup[0][40] = 77;
    maybe_alloc_palookup(5);
    palookup[5][40] = 91;
    const struct {
        int palette, colour, entry;
    } cases[] = {{0, 40, 77}, {9, 40, 77}, {5, 40, 91}, {5, 300, 300}, {300, 40, 40}, {-1, 40, 40}};
    for (const auto& c : cases)
        EXPECT_EQ(palette_palookupEntry(c.palette, c.colour), c.entry) << c.palette << " " << c.colour;
}

TEST_F(PaletteDisplayTest, GlModesInvalidateTexturesWhenThePaletteChanges) {
    uint8_t other[768];
    for (int i = 0; i < 768; i++)
        other[i] = static_cast<uint8_t>(255 - i / 3);
    palette_setBasePalette(2, other);
    palette_setCurrent(0, 0, 0); // render mode 0: nothing to invalidate
    EXPECT_EQ(invalidations, 0);

    renderModeValue = 3;
    palette_setCurrent(0, 0, 0); // nothing changed
    EXPECT_EQ(invalidations, 0);
    palette_setCurrent(0, 2, 0); // another palette
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(skinDeletions, 1);
    EXPECT_EQ(lusterStales, 0);
    palette_forceRefresh();
    renderModeValue = 4;
    palette_setCurrent(0, 2, 0); // forced
    EXPECT_EQ(invalidations, 2);
    EXPECT_EQ(lusterStales, 1);
    palette_setCurrent(0, 2, 0); // the force is used up
    EXPECT_EQ(invalidations, 2);
    palette_setCurrent(4, 2, 0); // other colours, and the display applies no gamma
    EXPECT_EQ(invalidations, 3);
    sdlayer_gammaWorks = 1;
    palette_setCurrent(6, 2, 0); // the display applies gamma: the brightness does not reach the colours
    EXPECT_EQ(invalidations, 3);
}

TEST_F(PaletteDisplayTest, PalookupEntryOfTheCallTable) {
    ASSERT_NE(paletteCalls.palookupEntry, nullptr);
    palette_makePalookup(4, nullptr, 255, 255, 255, 0);
    EXPECT_EQ(paletteCalls.palookupEntry(0, 40), palookup[0][40]);
    EXPECT_EQ(paletteCalls.palookupEntry(4, 40), palookup[4][40]);
    EXPECT_EQ(paletteCalls.palookupEntry(9, 40), palookup[0][40]); // no table: palette 0's
    EXPECT_EQ(paletteCalls.palookupEntry(-1, 40), 40);
    EXPECT_EQ(paletteCalls.palookupEntry(0, 300), 300);
    EXPECT_NE(paletteCalls.setCurrent, nullptr);
}

// A base palette set while a GL mode draws has its texture made again (modes 3 and 4); the classic
// modes have no such texture.
int remadeTexture;
TEST_F(PaletteDisplayTest, SettingABasePaletteRemakesItsTextureInTheGlModes) {
    prismCalls.makeBasePaletteTexture = [](int palette) { remadeTexture = palette; };
    std::vector<uint8_t> colours(768);
    for (size_t i = 0; i < colours.size(); i++)
        colours[i] = uint8_t(i * 5 + 1);
    for (int mode : {0, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        renderModeValue = mode;
        remadeTexture = -1;
        palette_setBasePalette(9, colours.data());
        EXPECT_EQ(remadeTexture, mode >= 3 ? 9 : -1);
    }
    ASSERT_NE(basePalettes[9], nullptr);
    EXPECT_EQ(std::vector<uint8_t>(basePalettes[9], basePalettes[9] + 768), colours);
    prismCalls.makeBasePaletteTexture = nullptr;
}

} // namespace
