// The game's 30 palettes: each remap keeps colour 0, sends every listed source range into its target
// range and leaves every other colour alone; the shade tables made from them; the sharing of tables
// identical to palette 0's.

#include "game/gamepalettes.h"

#include "engine/art/palette.h"
#include "game/gameext.h"
#include "tests/support/fixture.h"
#include "tools/gen/gen.h"

#include <cstring>
#include <set>
#include <vector>

namespace {

// The ranges as the game's palette list gives them: source colours and the target range they land in.
struct Range {
    // Both ends of both ranges are inclusive, and palette is the palette's own number, not its
    // position in gameext_palettes.
    int palette, first, last, targetFirst, targetLast;
};
// A palette may have several rows, whose sources don't overlap. Palettes 9, 1, 5 and 23 have none,
// so the remap test requires them to change no colour at all.
const Range listedRanges[] = {
    {7, 1, 31, 64, 94},       {10, 112, 127, 144, 159}, {3, 112, 127, 208, 223},  {2, 112, 127, 240, 255},
    {4, 32, 63, 16, 31},      {4, 64, 95, 16, 31},      {4, 128, 143, 16, 31},    {4, 160, 175, 16, 31},
    {4, 176, 191, 16, 31},    {4, 192, 223, 1, 31},     {6, 48, 63, 120, 127},    {6, 80, 95, 16, 31},
    {6, 176, 191, 80, 95},    {6, 192, 223, 112, 127},  {8, 48, 63, 182, 189},    {8, 80, 95, 16, 31},
    {8, 176, 191, 80, 95},    {8, 192, 223, 176, 191},  {11, 1, 95, 176, 191},    {11, 96, 175, 176, 191},
    {11, 176, 255, 176, 191}, {14, 1, 111, 112, 127},   {14, 112, 127, 112, 127}, {14, 128, 255, 112, 127},
    {13, 1, 31, 192, 222},    {13, 32, 95, 192, 223},   {13, 96, 191, 192, 222},  {13, 192, 223, 192, 223},
    {13, 224, 255, 192, 222}, {32, 1, 143, 144, 151},   {32, 144, 159, 144, 159}, {32, 160, 191, 144, 151},
    {32, 192, 223, 144, 151}, {32, 224, 255, 144, 151}, {16, 192, 223, 32, 63},   {17, 192, 223, 1, 31},
    {18, 192, 223, 224, 239}, {19, 192, 223, 96, 111},  {20, 192, 223, 128, 143}, {21, 192, 223, 160, 175},
    {22, 192, 223, 176, 191}, {24, 192, 223, 64, 95},   {25, 192, 223, 112, 127}, {26, 192, 223, 16, 31},
    {27, 192, 223, 144, 159}, {28, 192, 223, 208, 223}, {29, 192, 223, 240, 255}, {30, 192, 223, 240, 255},
    {15, 32, 63, 33, 64},
};

TEST(GamePalettes, ThirtyPalettesInTheirOrder) {
    // Position and palette number differ: entry 0 is palette 9, entry 2 is palette 5. Code that
    // indexes gameext_palettes by palette number would get the wrong entry.
    const int order[GAMEEXT_PALETTE_COUNT] = {9,  1,  5,  7,  10, 3,  2,  4,  6,  8,  11, 14, 13, 32, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 15};
    for (int i = 0; i < GAMEEXT_PALETTE_COUNT; i++)
        EXPECT_EQ(gameext_palettes[i].palette, order[i]) << i;
    // These three entries are palettes 9, 1 and 5, checked by position, so they rely on the order
    // proved above.
    EXPECT_EQ(gameext_palettes[0].b, 60);
    EXPECT_EQ(gameext_palettes[1].r, 60);
    EXPECT_EQ(gameext_palettes[2].r, 44);
}

TEST(GamePalettes, EveryRemapKeepsZeroMapsItsRangesAndLeavesTheRest) {
    for (const GamePalette& p : gameext_palettes) {
        SCOPED_TRACE(int(p.palette));
        uint8_t remap[256];
        gameext_paletteRemap(p.palette, remap);
        EXPECT_EQ(remap[0], 0);
        // Gathers every source colour of this palette's rows, so that the last loop can tell which
        // colours must stay as they are.
        std::set<int> listed;
        for (const Range& r : listedRanges) {
            if (r.palette != p.palette) continue;
            for (int c = r.first; c <= r.last; c++) {
                listed.insert(c);
                // Only the bounds are checked here; where a colour lands inside its target range
                // is left to SpreadOfTheRanges.
                EXPECT_GE(remap[c], r.targetFirst) << c;
                EXPECT_LE(remap[c], r.targetLast) << c;
            }
        }
        for (int c = 1; c < 256; c++)
            if (!listed.count(c)) {
                EXPECT_EQ(remap[c], c) << c;
            }
    }
}

TEST(GamePalettes, SpreadOfTheRanges) {
    uint8_t remap[256];
    gameext_paletteRemap(4, remap);
    // 40 is 8 past the source start 32; half of that added to the target start 16 gives 20.
    EXPECT_EQ(remap[40], 20); // halved
    // 32 source colours go into the 31 targets 1 to 31, so one target has to serve twice; from 193
    // on the result is the colour less 192.
    EXPECT_EQ(remap[192], 1); // 192 and 193 both give 1
    EXPECT_EQ(remap[193], 1);
    EXPECT_EQ(remap[223], 31);
    gameext_paletteRemap(16, remap);
    // 200 is 8 past 192, and 32 + 8 = 40.
    EXPECT_EQ(remap[200], 40); // in order
    gameext_paletteRemap(13, remap);
    // 97 is 1 past 96, so it lands 2 past 192.
    EXPECT_EQ(remap[97], 194); // doubled
    gameext_paletteRemap(32, remap);
    // 199 is 7 past 192; 7 / 4 rounds down to 1, and 144 + 1 = 145.
    EXPECT_EQ(remap[199], 145); // quartered
    gameext_paletteRemap(15, remap);
    // This range runs backwards: each of the three results is 96 less the colour, which leaves 48
    // on itself.
    EXPECT_EQ(remap[32], 64);
    EXPECT_EQ(remap[48], 48);
    EXPECT_EQ(remap[63], 33);
    uint8_t other[256];
    gameext_paletteRemap(29, remap);
    gameext_paletteRemap(30, other);
    EXPECT_EQ(memcmp(remap, other, 256), 0);
    gameext_paletteRemap(23, remap);
    // Palette 23 changes nothing, which is what later lets its table be shared with palette 0's.
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(remap[c], c);
}

class GamePaletteTables : public OstravelTest {
protected:
    // The order matters: palette 0's table must be loaded before the other tables are made from
    // it. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        OstravelTest::SetUp();
        const std::vector<uint8_t> bytes = genpal_write(genpal_default(32));
        palette_loadFromMemory(bytes.data(), int64_t(bytes.size()));
        ASSERT_EQ(paletteLoadFlags, 7);
        ASSERT_NE(palookup[0], nullptr);
        gameext_makePalettes();
    }
};

TEST_F(GamePaletteTables, ColoursAreShownThroughTheRemap) {
    for (int shade = 0; shade < shadeCount; shade++) {
        // A table holds 256 bytes per shade, indexed by colour. Palette 16 sends 200 to 40, so
        // both entries must agree at every shade, not just the first.
        EXPECT_EQ(palookup[16][shade * 256 + 200], palookup[0][shade * 256 + 40]) << shade;
        EXPECT_EQ(palookup[4][shade * 256 + 40], palookup[0][shade * 256 + 20]) << shade;
    }
    EXPECT_EQ(memcmp(palookup[29], palookup[30], size_t(shadeCount) * 256), 0);
    // Equal contents alone don't merge two tables: 29 and 30 keep separate storage.
    EXPECT_NE(palookup[29], palookup[30]);
}

TEST_F(GamePaletteTables, SharingReleasesTablesIdenticalToPaletteZero) {
    // Before sharing, palette 23 must own a separate copy, or the pointer check after the call
    // would prove nothing.
    ASSERT_NE(palookup[23], nullptr);
    ASSERT_NE(palookup[23], palookup[0]);
    EXPECT_EQ(memcmp(palookup[23], palookup[0], size_t(shadeCount) * 256), 0);
    // Kept only to compare addresses afterwards. Palette 9's remap moves no colour, so this covers
    // a table that the remap alone would not set apart.
    uint8_t* tinted = palookup[9];
    gameext_afterEnginePostInit();
    EXPECT_EQ(palookup[23], palookup[0]);
    EXPECT_EQ(palookup[40], palookup[0]); // an empty number now shares palette 0's table
    EXPECT_EQ(palookup[9], tinted);       // a tinted palette differs and keeps its own
    EXPECT_NE(palookup[16], palookup[0]);
}

} // namespace
