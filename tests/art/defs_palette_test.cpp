// The DEF statements for palette tints, generated shade tables, alpha levels, table removal and the 2D
// editor's colours.
#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "tests/art/defs_testutil.h"
#include "tools/gen/gen.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture for the tests in this namespace. The statements go through load() as the text of
// main.def, and problems() gives back the messages they caused, in order, with the line each came
// from. Tests that need real shade tables call loadPalette() first; the tint, alpha level and
// editor colour tests work without it.
class DefPaletteTest : public deftest::DefTest {
protected:
    // Palette 0 and its shade tables, as the definitions find them after start-up.
    void loadPalette() {
        // 32 shades of 256 colours make a table of 32 * 256 = 8192 bytes. The raw file sizes in
        // the tests that use this helper depend on that number.
        ASSERT_EQ(genpal_writeFile(dir + "/palette.dat", genpal_default(32)), 0);
        palette_load();
        // An ASSERT leaves its function with a plain return, so this helper has to stay void.
        ASSERT_TRUE(paletteLoadFlags & PALETTE_HAS_SHADES);
        // Whatever loading the palette wrote to the log must not be counted among the messages of
        // the definitions loaded next.
        log.clear();
    }
};

// One statement and the single tint it may change. A palette of -1 matches no entry in the loop
// over 0..255, so such a case demands that all 256 tints stay as they were, and its expected value
// is not looked at.
struct TintCase {
    const char* text;
    int palette;
    HightileTint expected;
    std::vector<std::string> problems;
};

TEST_F(DefPaletteTest, TintsClampOrKeepLowBits) {
    // The two forms treat numbers outside a byte differently. The block clamps: 300 becomes 255
    // and -5 becomes 0. "definetint" keeps the low eight bits: 300 is 256 + 44 and becomes 44, and
    // -1 becomes 255. Flags keep sixteen bits, so 0x12345 becomes 0x2345. Colours left out of the
    // block stay 255. A palette number of -1 or 256 is passed over without a message, but a block
    // with no number at all is reported.
    const TintCase cases[] = {
        {"tint { pal 3 red 300 green -5 }", 3, {0, 255, 0, 255, 0, 0, 0}, {}},
        {"tint { pal 4 r 1 g 2 b 3 sr 4 sg 500 sb -1 flags 0x12345 }", 4, {0x2345, 1, 2, 3, 4, 255, 0}, {}},
        {"tint { pal 5 }", 5, {0, 255, 255, 255, 0, 0, 0}, {}},
        {"tint { red 7 }", -1, {}, {"main.def:1: tint: missing palette index"}},
        {"tint { pal 256 red 7 }", -1, {}, {}},
        {"definetint 6 300 10 -1 7", 6, {7, 44, 10, 255, 0, 0, 0}, {}},
        {"definetint -1 300 10 20 7", -1, {}, {}},
        {"definetint 256 300 10 20 7", -1, {}, {}},
    };
    for (const TintCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Tints set by the previous case would otherwise still be there and show up in the
        // snapshot taken below.
        hightile_reset();
        log.clear();
        // Copied after the reset and before the load, so that a statement writing to a
        // neighbouring palette is caught too.
        std::vector<HightileTint> before(hightileTints, hightileTints + 256);
        load(c.text);
        EXPECT_EQ(problems(), c.problems);
        for (int palette = 0; palette < 256; palette++) {
            SCOPED_TRACE(palette);
            const HightileTint& t = hightileTints[palette];
            const HightileTint& want = palette == c.palette ? c.expected : before[palette];
            EXPECT_EQ(t.flags, want.flags);
            EXPECT_EQ(t.r, want.r);
            EXPECT_EQ(t.g, want.g);
            EXPECT_EQ(t.b, want.b);
            EXPECT_EQ(t.shadeR, want.shadeR);
            EXPECT_EQ(t.shadeG, want.shadeG);
            EXPECT_EQ(t.shadeB, want.shadeB);
        }
    }
}

// A refused count changes nothing. An accepted one sets the alphas of tables 1 up to the count,
// with the two levels of each table adding up to 1.
TEST_F(DefPaletteTest, NumAlphaTables) {
    load("numalphatables 5");
    EXPECT_EQ(problems(), std::vector<std::string>{"main.def:1: numalphatables: invalid value 5"});
    EXPECT_EQ(numalphatabs, 0);
    log.clear();
    load("numalphatables 3");
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(numalphatabs, 3);
    // With three tables the alphas are in sevenths: level 0 falls 6/7, 5/7, 4/7 while level 1
    // rises 1/7, 2/7, 3/7. Entry i - 1 belongs to table i, as table 0 is not part of the series.
    const float level0[] = {6.0f / 7, 5.0f / 7, 4.0f / 7};
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(glBlendModes[i][0].alpha, level0[i - 1]);
        EXPECT_FLOAT_EQ(glBlendModes[i][1].alpha, float(i) / 7);
        EXPECT_EQ(glBlendModes[i][0].sourceFactor, GLBLEND_SRC_ALPHA);
        EXPECT_EQ(glBlendModes[i][1].destinationFactor, GLBLEND_ONE_MINUS_SRC_ALPHA);
    }
    load("numalphatables 4");
    // A second statement works the alphas out afresh. Four tables give eighths, so table 1 goes
    // from 6/7 to 1 - 1/8 = 7/8.
    EXPECT_FLOAT_EQ(glBlendModes[1][0].alpha, 7.0f / 8);
}

// A statement and the complete list of messages it must cause. The lists are compared whole, so an
// extra message fails the case as well as a missing one.
struct MessageCase {
    const char* text;
    std::vector<std::string> problems;
};

// The refused forms come first, while palette 9 is still empty. The accepted ones then build on
// each other: 12 remaps 251, 16 remaps 12 and 17 remaps 14, so their order matters.
TEST_F(DefPaletteTest, MakePalookupChecks) {
    loadPalette();
    // The limits are tried from outside: 0 and 252 as the palette to make, -1 and 252 as the one
    // to remap. Palette 0 can't be made but may be remapped. Giving "remapself" twice is refused
    // just like mixing it with "remappal".
    const MessageCase cases[] = {
        {"makepalookup { red 3 }", {"main.def:1: makepalookup: missing palette index"}},
        {"makepalookup { pal 0 }", {"main.def:1: makepalookup: palette index out of range (1 .. 251)"}},
        {"makepalookup { pal 252 }", {"main.def:1: makepalookup: palette index out of range (1 .. 251)"}},
        {"makepalookup { pal 9 remappal 1 remapself }",
         {"main.def:1: makepalookup: must have exactly one of either 'remappal' or 'remapself'"}},
        {"makepalookup { pal 9 remapself remapself }",
         {"main.def:1: makepalookup: must have exactly one of either 'remappal' or 'remapself'"}},
        {"makepalookup { pal 9 remappal 252 }",
         {"main.def:1: makepalookup: remap index out of range (max=251)"}},
        {"makepalookup { pal 9 remappal -1 }",
         {"main.def:1: makepalookup: remap index out of range (max=251)"}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        load(c.text);
        EXPECT_EQ(problems(), c.problems);
        EXPECT_EQ(palookup[9], nullptr) << "nothing made";
    }
    // Neither remap keyword: palette 0's table, floors spared.
    log.clear();
    load("makepalookup { pal 9 }");
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(noFloorPal[9], 1);
    // The comparison below reads through this pointer, so the test has to stop here if no table
    // was made.
    ASSERT_NE(palookup[9], nullptr);
    EXPECT_EQ(memcmp(palookup[9], palookup[0], 256 * size_t(shadeCount)), 0);

    // The colours come in red, green, blue order in the palette file's 0..63 range (blue clamped), the
    // highest palette number is allowed, and the remap and the floors are as given: each table is the
    // one the palette code makes from the same arguments.
    const auto table = [](int palette) {
        // Returns a copy of the bytes, not a pointer, so the result stays good after a later
        // statement replaces the table.
        return std::vector<uint8_t>(palookup[palette], palookup[palette] + 256 * size_t(shadeCount));
    };
    load("makepalookup { pal 251 red 10 green 20 blue 70 }");
    // The palette code takes colours in the 0..255 range, so the statement's values are scaled by
    // 4: 10 gives 40, 20 gives 80, and 70 is first clamped to 63 and gives 252.
    palette_makePalookup(250, palookup[0], 40, 80, 252, 1);
    EXPECT_TRUE(problems().empty());
    ASSERT_NE(palookup[251], nullptr);
    EXPECT_EQ(table(251), table(250));
    EXPECT_EQ(noFloorPal[251], 1);
    load("makepalookup { pal 12 remappal 251 nofloorpal 0 }");
    // Colours left out of the statement count as 0, hence the three zeros.
    palette_makePalookup(13, palookup[251], 0, 0, 0, 0);
    ASSERT_NE(palookup[12], nullptr);
    EXPECT_EQ(table(12), table(13));
    EXPECT_EQ(noFloorPal[12], 0);
    load("fogpal 14 0 30 5");
    // "remapself" replaces table 14 with one made from its old contents. The old bytes have to be
    // saved now, or table 15 would be made from the result and not from the source.
    const std::vector<uint8_t> fogged = table(14);
    load("makepalookup { pal 14 remapself nofloorpal 1 }");
    palette_makePalookup(15, fogged.data(), 0, 0, 0, 1);
    EXPECT_EQ(table(14), table(15));
    EXPECT_EQ(noFloorPal[14], 1);
    // Without "nofloorpal" a remapped table takes the floors of the palette it remaps.
    load("makepalookup { pal 16 remappal 12 }\nmakepalookup { pal 17 remappal 14 }");
    // Palette 12 was made with "nofloorpal 0" and palette 14 with "nofloorpal 1", so the two
    // remaps cover both values that can be inherited.
    EXPECT_EQ(noFloorPal[16], 0);
    EXPECT_EQ(noFloorPal[17], 1);
    EXPECT_TRUE(problems().empty());
}

TEST_F(DefPaletteTest, UndefRanges) {
    loadPalette();
    // One way of being invalid for each statement: end before start, start below 0, end above 255.
    const MessageCase bad[] = {
        {"undefpalookuprange 5 3", {"main.def:1: undefpalookuprange: invalid range (5 .. 3)"}},
        {"undefbasepaletterange -1 0", {"main.def:1: undefbasepaletterange: invalid range (-1 .. 0)"}},
        {"undefblendtablerange 0 256", {"main.def:1: undefblendtablerange: invalid range (0 .. 256)"}},
    };
    for (const MessageCase& c : bad) {
        SCOPED_TRACE(c.text);
        log.clear();
        load(c.text);
        EXPECT_EQ(problems(), c.problems);
    }
    // The refused ranges must not have removed anything, so all three load flags are still set
    // before the valid statements begin.
    EXPECT_EQ(paletteLoadFlags, PALETTE_HAS_PALETTE | PALETTE_HAS_SHADES | PALETTE_HAS_TRANSLUCENCY);
    load("fogpal 7 63 0 0");
    ASSERT_NE(palookup[7], nullptr);
    load("undefpalookuprange 0 0");
    EXPECT_EQ(palookup[0], nullptr);
    EXPECT_NE(palookup[7], nullptr); // a table of its own stays
    // The shades flag follows table 0 alone: it goes out although table 7 still exists.
    EXPECT_EQ(paletteLoadFlags, PALETTE_HAS_PALETTE | PALETTE_HAS_TRANSLUCENCY);
    // Both ends belong to the range, so 0 255 takes in every blending table. Losing table 0 clears
    // the translucency flag and leaves only the palette flag.
    load("undefblendtablerange 0 255");
    EXPECT_EQ(blendtable[0], nullptr);
    EXPECT_EQ(paletteLoadFlags, PALETTE_HAS_PALETTE);
}

TEST_F(DefPaletteTest, FogpalAndScalars) {
    loadPalette();
    // Numbers out of range are dropped or cut here without a message. "fogpal" ignores palettes -1
    // and 256, and "nofloorpalrange" keeps to 1..255: 0 3 marks 1, 2 and 3, and 250 300 stops at
    // 255.
    load("fogpal -1 63 0 0\nfogpal 256 1 1 1\nshadefactor 17\nglobalflags 9\nnofloorpalrange 0 3\n"
         "nofloorpalrange 250 300");
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(shadeFactor, 17);
    // The float copy of the factor has to change together with the integer.
    EXPECT_EQ(shadeFactorFloat, 17.0f);
    EXPECT_EQ(globalflags, 9);
    EXPECT_EQ(noFloorPal[0], 0);
    EXPECT_EQ(noFloorPal[1], 1);
    EXPECT_EQ(noFloorPal[3], 1);
    EXPECT_EQ(noFloorPal[4], 0);
    EXPECT_EQ(noFloorPal[255], 1);
    load("fogpal 8 100 0 0");
    EXPECT_EQ(noFloorPal[8], 1);
    ASSERT_NE(palookup[8], nullptr);
    // Fog needs a table of its own; sharing palette 0's would tint everything drawn with palette
    // 0.
    EXPECT_NE(palookup[8], palookup[0]);
    // The colours come in red, green, blue order, in the 0..63 range of the palette file: the table is
    // the one the palette code makes for 252, 40, 0.
    load("fogpal 9 63 10 0");
    // 63 * 4 = 252 and 10 * 4 = 40. No source table is passed, and the last argument spares the
    // floors as the statement does.
    palette_makePalookup(10, nullptr, 252, 40, 0, 1);
    ASSERT_NE(palookup[9], nullptr);
    ASSERT_NE(palookup[10], nullptr);
    EXPECT_EQ(memcmp(palookup[9], palookup[10], size_t(shadeCount) * 256), 0);
    EXPECT_EQ(paletteFogColors[9][0], 252);
    EXPECT_EQ(paletteFogColors[9][1], 40);
    EXPECT_EQ(paletteFogColors[9][2], 0);
}

// Fog colours: the fogpal statement clamps each to 0..63 and scales it by 4, the "fogpal" sub-block of
// palookup clamps to 0..255; both spare the floors. Each channel in turn below and above its range.
TEST_F(DefPaletteTest, FogColoursOfBothForms) {
    loadPalette();
    struct Case {
        const char* text;
        int palette;
        uint8_t red, green, blue;
    };
    // Worked through for palette 22: 7 * 4 = 28, 200 is cut to 63 and gives 252, -300 is cut to 0.
    // The block form doesn't scale, so 12 stays 12 and 300 becomes 255. Palette 25 names only
    // blue, which leaves red and green at 0.
    const Case cases[] = {
        {"fogpal 20 100 -5 30", 20, 252, 0, 120},
        {"fogpal 21 -1 64 63", 21, 0, 252, 252},
        {"fogpal 22 7 200 -300", 22, 28, 252, 0},
        {"palookup 23 { fogpal { red 300 green -5 blue 77 } }", 23, 255, 0, 77},
        {"palookup 24 { fogpal { r 12 g 400 b -1 } }", 24, 12, 255, 0},
        {"palookup 25 { fogpal { blue 256 } }", 25, 0, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared first, so that the 1 expected below can only come from the statement.
        noFloorPal[c.palette] = 0;
        load(c.text);
        EXPECT_TRUE(problems().empty());
        ASSERT_NE(palookup[c.palette], nullptr);
        EXPECT_NE(palookup[c.palette], palookup[0]);
        EXPECT_EQ(paletteFogColors[c.palette][0], c.red);
        EXPECT_EQ(paletteFogColors[c.palette][1], c.green);
        EXPECT_EQ(paletteFogColors[c.palette][2], c.blue);
        EXPECT_EQ(noFloorPal[c.palette], 1);
    }
}

// glblend: both levels start as ONE / ZERO at alpha 1 whatever they were; "forward" writes level 0,
// "reverse" level 1, "both" level 0 and then copies it to level 1.
TEST_F(DefPaletteTest, GlBlendLevelsApart) {
    // What one level should hold after the statement; flags are left out because they must be 0 in
    // each case.
    struct Level {
        float alpha;
        int source, destination;
    };
    struct Case {
        const char* block;
        Level forward, reverse;
    };
    // The last case shows that the copy made by "both" happens at once and is then edited:
    // "reverse" changes alpha and source of level 1, while the destination ONE_MINUS_SRC_ALPHA
    // remains from the copy. The others leave one level, or some fields, unnamed to show the
    // starting values. Several keywords set the same field (src, sfactor, top; dst, dfactor,
    // bottom), and factor names work in upper or lower case.
    const Case cases[] = {
        {"reverse { src DST_ALPHA dst ONE_MINUS_DST_COLOR alpha 0.75 }",
         {1.0f, GLBLEND_ONE, GLBLEND_ZERO},
         {0.75f, GLBLEND_DST_ALPHA, GLBLEND_ONE_MINUS_DST_COLOR}},
        {"forward { top src_color } reverse { bottom dst_color }",
         {1.0f, GLBLEND_SRC_COLOR, GLBLEND_ZERO},
         {1.0f, GLBLEND_ONE, GLBLEND_DST_COLOR}},
        {"forward { dfactor ONE_MINUS_SRC_COLOR alpha 0.25 }",
         {0.25f, GLBLEND_ONE, GLBLEND_ONE_MINUS_SRC_COLOR},
         {1.0f, GLBLEND_ONE, GLBLEND_ZERO}},
        {"both { dfactor one_minus_src_alpha alpha 0.5 } reverse { alpha 0.125 sfactor ONE_MINUS_DST_ALPHA }",
         {0.5f, GLBLEND_ONE, GLBLEND_ONE_MINUS_SRC_ALPHA},
         {0.125f, GLBLEND_ONE_MINUS_DST_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // Both levels are filled with values that differ from ONE / ZERO at alpha 1, so a level
        // that was not reset gives itself away. This also removes what the previous case left in
        // table 30.
        glBlendModes[30][0] = {0.3f, GLBLEND_DST_COLOR, GLBLEND_SRC_COLOR, 0, 0};
        glBlendModes[30][1] = {0.6f, GLBLEND_SRC_COLOR, GLBLEND_DST_ALPHA, 0, 0};
        load("blendtable 30 { glblend { " + std::string(c.block) + " } }");
        EXPECT_TRUE(problems().empty());
        const Level* want[2] = {&c.forward, &c.reverse};
        for (int level = 0; level < 2; level++) {
            SCOPED_TRACE(level);
            EXPECT_FLOAT_EQ(glBlendModes[30][level].alpha, want[level]->alpha);
            EXPECT_EQ(glBlendModes[30][level].sourceFactor, want[level]->source);
            EXPECT_EQ(glBlendModes[30][level].destinationFactor, want[level]->destination);
            EXPECT_EQ(glBlendModes[30][level].flags, 0);
        }
        // A neighbouring table is not touched.
        EXPECT_FLOAT_EQ(glBlendModes[31][0].alpha, 2.0f / 3);
        EXPECT_FLOAT_EQ(glBlendModes[31][1].alpha, 1.0f / 3);
    }
}

TEST_F(DefPaletteTest, EditorColours) {
    // Red, green and blue each distinct, stored blue first; blue clamped to 63.
    load("2dcol 20 50 1 70\n2dcol 256 1 1 1\n2dcol -1 1 1 1\n2dcolidxrange 250 10 20\n2dcolidxrange 30 5 4\n"
         "2dcolidxrange 100 7 9");
    // 70 is clamped to 63 and scaled to 252, green 1 becomes 4 and red 50 becomes 200.
    EXPECT_EQ(editorColorRgb[20][0], 252);
    EXPECT_EQ(editorColorRgb[20][1], 4);
    EXPECT_EQ(editorColorRgb[20][2], 200);
    // The range 10 .. 20 offers eleven colours, but only six entries are left from 250 to 255.
    // They take 10 to 15 and the rest is dropped.
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(editorColorFixed[250 + k], 1);
        EXPECT_EQ(editorColorIndex[250 + k], 10 + k);
    }
    EXPECT_EQ(editorColorFixed[249], 0);
    // The range 5 .. 4 ends before it starts and so sets nothing.
    EXPECT_EQ(editorColorFixed[30], 0);
    // A range shorter than the colours left: start .. end, inclusive, and no further.
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(editorColorFixed[100 + k], 1);
        EXPECT_EQ(editorColorIndex[100 + k], 7 + k);
    }
    EXPECT_EQ(editorColorFixed[99], 0);
    EXPECT_EQ(editorColorFixed[103], 0);
}

// With 64 shades a full table is 64 * 256 = 16384 bytes, so a file sized for 32 shades must
// neither be taken nor change the shade count.
TEST_F(DefPaletteTest, PalookupRawOfEveryWrongSizeIsRefused) {
    ASSERT_EQ(genpal_writeFile(dir + "/palette.dat", genpal_default(64)), 0);
    palette_load();
    ASSERT_EQ(shadeCount, 64);
    // Gives palette 5 a table to lose; the refusals below must leave its bytes as they are.
    load("palookup 5 { copy 0 }");
    ASSERT_NE(palookup[5], nullptr);
    const std::vector<uint8_t> before(palookup[5], palookup[5] + 64 * 256);
    struct RawCase {
        size_t size;
        const char* problem;
    };
    // Below 256 bytes there isn't even one row, so the file counts as unreadable. 8192 bytes and
    // 9000 bytes both count as 32 shades, the extra 808 bytes making no difference.
    const RawCase cases[] = {
        {0, "main.def:1: palookup: couldn't read t.raw"},
        {255, "main.def:1: palookup: couldn't read t.raw"},
        {8192, "main.def:1: palookup: t.raw holds 32 shades but the shade tables have 64"},
        {9000, "main.def:1: palookup: t.raw holds 32 shades but the shade tables have 64"},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(writeFile(dir + "/t.raw", std::vector<uint8_t>(c.size, 7)), 0);
        log.clear();
        load("palookup 5 { raw { file \"t.raw\" } }");
        EXPECT_EQ(problems(), std::vector<std::string>{c.problem});
        EXPECT_EQ(shadeCount, 64);
        ASSERT_NE(palookup[5], nullptr);
        EXPECT_EQ(std::vector<uint8_t>(palookup[5], palookup[5] + 64 * 256), before);
    }
}

TEST_F(DefPaletteTest, PalookupRawWholeAndPartial) {
    loadPalette();
    std::vector<uint8_t> table(8192);
    for (size_t i = 0; i < table.size(); i++)
        table[i] = uint8_t(i * 7 + 3);
    ASSERT_EQ(writeFile(dir + "/full.raw", table), 0);
    load("palookup 6 { raw { file \"full.raw\" } }");
    EXPECT_TRUE(problems().empty());
    ASSERT_NE(palookup[6], nullptr);
    EXPECT_EQ(std::vector<uint8_t>(palookup[6], palookup[6] + 8192), table);
    // Between 256 and 8192 bytes: the first 256 are a colour remap through palette 0's shades.
    std::vector<uint8_t> remap(300, 0);
    remap[0] = 5;
    ASSERT_EQ(writeFile(dir + "/part.raw", remap), 0);
    load("palookup 7 { raw { file \"part.raw\" } }");
    EXPECT_TRUE(problems().empty());
    ASSERT_NE(palookup[7], nullptr);
    // The remap sends colour 0 to 5 and all others to 0. In shade 3 the table entry 768 must
    // therefore equal palette 0's entry 773, and colour 1 must look like colour 0.
    EXPECT_EQ(palookup[7][0], palookup[0][5]);
    EXPECT_EQ(palookup[7][256 * 3], palookup[0][256 * 3 + 5]);
    EXPECT_EQ(palookup[7][1], palookup[0][0]);
}

// "raw" with and without "noshades" at an offset inside a longer file: exactly the bytes at the offset are
// read, 256 of them with "noshades" (a colour remap whose shades come from palette 0's), 8192 without.
TEST_F(DefPaletteTest, PalookupRawAtAnOffset) {
    // Kept for the whole test: the expected remaps are worked out from these shades and not from
    // the palookup[0] being checked.
    const GenPalette base = genpal_default(32);
    ASSERT_EQ(genpal_writeFile(dir + "/palette.dat", base), 0);
    palette_load();
    ASSERT_EQ(shadeCount, 32);
    log.clear();
    // Every byte differs from its neighbours, and every 256-byte row from the next.
    std::vector<uint8_t> file(9000);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = uint8_t((i * 131 + i / 256 * 7 + 11) % 251);
    ASSERT_EQ(writeFile(dir + "/tables.raw", file), 0);
    // REMAP takes 256 bytes as colour numbers, WHOLE takes 8192 bytes as they are, and REFUSED
    // leaves the palette without a table.
    enum Result { REMAP, WHOLE, REFUSED };
    struct Case {
        const char* block;
        int offset; // where the table's bytes start in the file
        Result result;
        const char* problem;
    };
    // The limits follow from the file's 9000 bytes: 9000 - 8744 = 256 is just enough for a remap
    // and 8745 leaves 255. 9000 - 808 = 8192 is just a whole table, while 809 leaves 8191 and
    // falls back to a remap.
    const Case cases[] = {
        {"offset 300 noshades", 300, REMAP, nullptr},
        {"noshades offset 301", 301, REMAP, nullptr}, // the keywords in either order
        {"offset 300", 300, WHOLE, nullptr},
        {"noshades offset 8744", 8744, REMAP, nullptr}, // the file's last 256 bytes
        {"noshades offset 8745", 0, REFUSED, "main.def:1: palookup: couldn't read tables.raw"},
        {"offset 808", 808, WHOLE, nullptr}, // exactly 8192 bytes left
        // Fewer than 8192 bytes left but at least 256: the first 256 are a remap.
        {"offset 809", 809, REMAP, nullptr},
        {"offset 8744", 8744, REMAP, nullptr},
        {"offset 9000 noshades", 0, REFUSED, "main.def:1: palookup: couldn't read tables.raw"},
        {"offset 100000", 0, REFUSED, "main.def:1: palookup: couldn't read tables.raw"},
    };
    int palette = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // A new palette number for each case, so a refused one can be recognised by its table
        // still being null.
        ++palette;
        log.clear();
        // Odd palettes start with 1 and even ones with 0, so a raw table that set or cleared the
        // floors would be noticed either way.
        noFloorPal[palette] = uint8_t(palette & 1);
        load("palookup " + std::to_string(palette) + " { raw { file \"tables.raw\" " + c.block + " } }");
        EXPECT_EQ(problems(), c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
        EXPECT_EQ(noFloorPal[palette], palette & 1);
        EXPECT_EQ(shadeCount, 32);
        if (c.result == REFUSED) {
            EXPECT_EQ(palookup[palette], nullptr);
            continue;
        }
        ASSERT_NE(palookup[palette], nullptr);
        ASSERT_NE(palookup[palette], palookup[0]);
        int wrong = 0;
        for (int shade = 0; shade < 32; shade++)
            for (int colour = 0; colour < 256; colour++) {
                const size_t at = size_t(shade) * 256 + colour;
                // For a remap the file gives the colour and palette 0 the shade. At offset 300,
                // file[300] is 162, so colour 0 in shade 3 must equal base.shades[3 * 256 + 162].
                const uint8_t want = c.result == WHOLE
                                         ? file[c.offset + at]
                                         : base.shades[size_t(shade) * 256 + file[c.offset + colour]];
                // The counter goes up only on a mismatch, and just the first three are reported,
                // so a wrong table doesn't print thousands of lines.
                if (palookup[palette][at] != want && wrong++ < 3)
                    ADD_FAILURE() << "shade " << shade << " colour " << colour << ": "
                                  << int(palookup[palette][at]) << " != " << int(want);
            }
        // Palette 0's own table is untouched.
        EXPECT_EQ(std::vector<uint8_t>(palookup[0], palookup[0] + 8192), base.shades);
    }
}

TEST_F(DefPaletteTest, TableStatementChecks) {
    loadPalette();
    // Messages carry the line of the statement at fault: the raw block on the second line reports
    // main.def:2. A palette can't be copied from itself, which is a different message from copying
    // one that doesn't exist. A missing "remappal" gives the same message as one out of range.
    const MessageCase cases[] = {
        {"basepalette 256 { undef }", {"main.def:1: basepalette: invalid palette index"}},
        {"palookup -1 { undef }", {"main.def:1: palookup: invalid palette index"}},
        {"blendtable 300 { undef }", {"main.def:1: blendtable: invalid table index"}},
        {"basepalette 2 {\n raw { offset 1 } }", {"main.def:2: basepalette: filename missing"}},
        {"basepalette 2 { raw { file \"x\" offset -1 } }", {"main.def:1: basepalette: invalid file offset"}},
        {"basepalette 2 { raw { file \"x\" shiftleft 8 } }",
         {"main.def:1: basepalette: invalid shift value"}},
        {"basepalette 2 { raw { file \"absent\" } }", {"main.def:1: basepalette: couldn't open absent"}},
        {"basepalette 2 { copy 2 }", {"main.def:1: basepalette: invalid source palette index"}},
        {"basepalette 2 { copy 9 }", {"main.def:1: basepalette: specified source palette does not exist."}},
        {"palookup 2 { copy 9 }", {"main.def:1: palookup: specified source basepal does not exist."}},
        {"blendtable 2 { copy 256 }", {"main.def:1: blendtable: invalid source table index"}},
        {"blendtable 2 { raw { file \"small\" } }", {"main.def:1: blendtable: couldn't read small"}},
        {"palookup 3 { makepalookup { remappal 256 } }",
         {"main.def:1: makepalookup: invalid palette remap index."}},
        {"palookup 3 { makepalookup { red 9 } }", {"main.def:1: makepalookup: invalid palette remap index."}},
    };
    // One byte short of the 256 * 256 = 65536 that a blending table needs.
    ASSERT_EQ(writeFile(dir + "/small", std::vector<uint8_t>(65535, 1)), 0);
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        load(c.text);
        EXPECT_EQ(problems(), c.problems);
    }
    // Every refused statement for number 2 must have left it empty, with no half-made table
    // behind.
    EXPECT_EQ(basePalettes[2], nullptr);
    EXPECT_EQ(blendtable[2], nullptr);
}

TEST_F(DefPaletteTest, BasePaletteRawShiftsAndCopies) {
    loadPalette();
    // Ten leading bytes to be skipped by "offset 10", then 256 colours of three bytes each. The
    // values stay within 0..63, so shifting left by 2 gives at most 252 and doesn't overflow a
    // byte.
    std::vector<uint8_t> file(10 + 768);
    for (size_t i = 0; i < 768; i++)
        file[10 + i] = uint8_t(i % 64);
    ASSERT_EQ(writeFile(dir + "/pal.raw", file), 0);
    // Statements take effect in order, so "copy 3" finds the palette made just before it.
    load("basepalette 3 { raw { file \"pal.raw\" offset 10 shiftleft 2 } }\nbasepalette 4 { copy 3 }\n"
         "blendtable 5 { copy 0 }\nblendtable 6 { glblend { } }");
    EXPECT_TRUE(problems().empty());
    ASSERT_NE(basePalettes[3], nullptr);
    ASSERT_NE(basePalettes[4], nullptr);
    for (size_t i = 0; i < 768; i++) {
        EXPECT_EQ(basePalettes[3][i], uint8_t((i % 64) * 4)) << i;
        EXPECT_EQ(basePalettes[4][i], basePalettes[3][i]) << i;
    }
    ASSERT_NE(blendtable[5], nullptr);
    EXPECT_EQ(memcmp(blendtable[5], blendtable[0], 65536), 0);
    // glblend: both levels start as ONE/ZERO alpha 1; unknown factor names are consumed and ignored.
    load("blendtable 6 { glblend { forward { src dst_color dst bogus alpha 0.25 } } }\n"
         "blendtable 7 { glblend { both { sfactor ONE_MINUS_SRC_COLOR bottom src_alpha } } }");
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(glBlendModes[6][0].sourceFactor, GLBLEND_DST_COLOR);
    // "bogus" leaves the starting ZERO in place, and the alpha after it is still read.
    EXPECT_EQ(glBlendModes[6][0].destinationFactor, GLBLEND_ZERO);
    EXPECT_FLOAT_EQ(glBlendModes[6][0].alpha, 0.25f);
    // Only "forward" was given, so level 1 keeps its starting values.
    EXPECT_EQ(glBlendModes[6][1].sourceFactor, GLBLEND_ONE);
    EXPECT_FLOAT_EQ(glBlendModes[6][1].alpha, 1.0f);
    for (int level = 0; level < 2; level++) {
        EXPECT_EQ(glBlendModes[7][level].sourceFactor, GLBLEND_ONE_MINUS_SRC_COLOR);
        EXPECT_EQ(glBlendModes[7][level].destinationFactor, GLBLEND_SRC_ALPHA);
    }
    // Undefining a blending table puts both of its GL levels back to plain alpha blending, 2/3 and 1/3.
    load("blendtable 6 { undef }");
    for (int level = 0; level < 2; level++) {
        EXPECT_FLOAT_EQ(glBlendModes[6][level].alpha, level == 0 ? 2.0f / 3 : 1.0f / 3);
        EXPECT_EQ(glBlendModes[6][level].sourceFactor, GLBLEND_SRC_ALPHA);
        EXPECT_EQ(glBlendModes[6][level].destinationFactor, GLBLEND_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(glBlendModes[6][level].flags, 0);
    }
    // A table's floors: "nofloorpal" spares them, "floorpal" shades them again.
    noFloorPal[21] = 1;
    load("palookup 20 { nofloorpal }\npalookup 21 { floorpal }");
    EXPECT_EQ(noFloorPal[20], 1);
    // Set to 1 before the load, so 0 shows that "floorpal" cleared it.
    EXPECT_EQ(noFloorPal[21], 0);
    // Only number 0 is removed; base palette 3 and blending table 5 remain and serve as sources
    // for the copies below.
    load("basepalette 0 { undef }\npalookup 0 { undef }\nblendtable 0 { undef }");
    EXPECT_EQ(paletteLoadFlags, 0);
    // Palette 0's tables set again by a definition count as loaded; another table's do not.
    load("blendtable 8 { copy 5 }\nbasepalette 9 { copy 3 }");
    EXPECT_EQ(paletteLoadFlags, 0);
    load("basepalette 0 { copy 3 }");
    EXPECT_EQ(paletteLoadFlags, PALETTE_HAS_PALETTE);
    load("blendtable 0 { copy 5 }");
    EXPECT_EQ(paletteLoadFlags, PALETTE_HAS_PALETTE | PALETTE_HAS_TRANSLUCENCY);
    // Setting base palette 0 must also update defaultPalette. Byte 3 * 5 + 2 = 17 is the third
    // component of colour 5, and holds 17 * 4 = 68 after the shift.
    EXPECT_EQ(defaultPalette[3 * 5 + 2], basePalettes[3][3 * 5 + 2]);
}

} // namespace
