// palette.dat in both layouts from the tools/gen writer, the tables made from it, and the refusals of
// short and invalid files.

#include "engine/art/palette.h"

#include "engine/art/colormatch.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PaletteTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
    }
    void writePalette(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(writeFile(tempDir() + "/palette.dat", bytes), 0);
    }
    void load(const std::vector<uint8_t>& bytes) {
        writePalette(bytes);
        palette_load();
    }
    std::vector<uint8_t> shadeTable(int palette) const {
        if (!palookup[palette]) return {};
        return {palookup[palette], palookup[palette] + shadeCount * 256};
    }
    std::vector<uint8_t> blend(int table) const {
        if (!blendtable[table]) return {};
        return {blendtable[table], blendtable[table] + 65536};
    }
    LogCapture log;
};

// The index nearest to a colour in the loaded palette, by a brute-force scan (lowest index on ties).
int nearestIndex(int r, int g, int b, int lastokcol = 255, const uint8_t* exclude = nullptr) {
    int best = INT_MAX, result = -1;
    for (int i = 0; i <= lastokcol; i++) {
        if (exclude && (exclude[i / 8] & (1 << (i % 8)))) continue;
        const int dr = defaultPalette[i * 3] - r, dg = defaultPalette[i * 3 + 1] - g,
                  db = defaultPalette[i * 3 + 2] - b;
        const int distance = 30 * dr * dr + 59 * dg * dg + 11 * db * db;
        if (distance < best) best = distance, result = i;
    }
    return result;
}

bool fullbright(int i) {
    return fullbrightBits[i / 8] & (1 << (i % 8));
}

TEST_F(PaletteTest, CurrentLayoutLoadsEveryPart) {
    // More than 255 shades: the count's high byte counts too.
    GenPalette source = genpal_default(255);
    source.shadeCount = 300;
    source.shades.resize(300 * 256);
    for (size_t i = 255 * 256; i < source.shades.size(); i++)
        source.shades[i] = uint8_t(i * 7);
    source.extraTables.push_back({7, std::vector<uint8_t>(65536, 3)});
    source.extraTables.push_back({200, pseudoRandomBytes(65536, 9)});
    source.lognumalphatabs = 5;
    load(genpal_write(source));

    EXPECT_EQ(paletteLoadFlags, PALETTE_HAS_PALETTE | PALETTE_HAS_SHADES | PALETTE_HAS_TRANSLUCENCY);
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(defaultPalette[i], source.rgb[i] * 4) << i;
    EXPECT_EQ(basePalettes[0], defaultPalette);
    EXPECT_EQ(shadeCount, 300);
    EXPECT_EQ(shadeTable(0), source.shades);
    EXPECT_EQ(blend(0), source.translucency);
    EXPECT_EQ(blend(7), source.extraTables[0].table);
    EXPECT_EQ(blend(200), source.extraTables[1].table);
    EXPECT_EQ(blendtable[8], nullptr);
    EXPECT_EQ(numalphatabs, 32); // lognumalphatabs 5
    // The colour search works on the loaded palette.
    EXPECT_EQ(getclosestcol(252, 0, 0, 255, nullptr), 63); // the red ramp's brightest entry
}

TEST_F(PaletteTest, OldLayoutGives32ShadesAndASymmetricTable) {
    const GenPalette source = genpal_default(32);
    const std::vector<uint8_t> bytes = genpal_writeOld(source);
    ASSERT_EQ(bytes.size(), 41600u);
    load(bytes);
    EXPECT_EQ(paletteLoadFlags, 7);
    EXPECT_EQ(shadeCount, 32);
    EXPECT_EQ(shadeTable(0), source.shades);
    const std::vector<uint8_t> table = blend(0);
    ASSERT_EQ(table.size(), 65536u);
    for (int a = 0; a < 256; a++) {
        ASSERT_EQ(table[a * 256 + a], a);
        for (int b = 0; b < 256; b++)
            ASSERT_EQ(table[a * 256 + b], table[b * 256 + a]);
    }
    EXPECT_EQ(table, source.translucency); // the writer's table is symmetric with the same diagonal
    EXPECT_EQ(numalphatabs, 0);
}

// Files that are refused in part. Each row starts from a good palette loaded first, then loads the
// variant: the parts of the variant that are whole replace the tables, a part that is not (and all after
// it) leaves them as they were.
struct RefusalCase {
    const char* name;
    std::vector<uint8_t> (*make)();
    uint8_t flagsAfter;   // flags of the variant alone (loaded without the good palette first)
    bool paletteReplaced; // the variant's colours were taken
    bool shadesReplaced;  // the variant's shade tables were taken
    bool blendReplaced;   // the variant's translucency table was taken
    const char* message;  // logged, or null
    int messageLevel;
};

GenPalette variant() {
    GenPalette palette = genpal_default(16);
    for (auto& c : palette.rgb)
        c = static_cast<uint8_t>(63 - c);
    for (auto& t : palette.translucency)
        t = static_cast<uint8_t>(t ^ 0x55);
    return palette;
}
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

const RefusalCase refusalCases[] = {
    {"shortPalette", [] { return cut(genpal_write(variant()), 767); }, 0, false, false, false, nullptr, 0},
    {"noShadeCount", [] { return cut(genpal_write(variant()), 769); }, 1, true, false, false, nullptr, 0},
    {"shortShades", [] { return cut(genpal_write(variant()), 770 + 16 * 256 - 1); }, 1, true, false, false,
     nullptr, 0},
    {"shortTranslucency", [] { return cut(genpal_write(variant()), 770 + 16 * 256 + 65535); }, 3, true, true,
     false, nullptr, 0},
    {"shadeCountOne",
     [] {
         GenPalette p = variant();
         p.shadeCount = 1;
         return genpal_write(p);
     },
     1, true, false, false, "invalid number of shades in \"palette.dat\"!", LOG_WARNING},
    {"shadeCountNegative",
     [] {
         GenPalette p = variant();
         p.shadeCount = -3;
         return genpal_write(p);
     },
     1, true, false, false, "invalid number of shades in \"palette.dat\"!", LOG_WARNING},
    // One byte short of the old layout's size is read as the current layout, whose shade count (the first
    // shade bytes, 0 and 1: 256 shades) then runs past the end.
    {"oldLayoutShort", [] { return cut(genpal_writeOld(variant()), 41599); }, 1, true, false, false, nullptr,
     0},
};

TEST_F(PaletteTest, ShortOrInvalidPartsLeaveTheTablesAsTheyWere) {
    for (const RefusalCase& row : refusalCases) {
        SCOPED_TRACE(row.name);
        const GenPalette good = genpal_default(32);
        palette_freeTables();
        load(genpal_write(good));
        ASSERT_EQ(paletteLoadFlags, 7);
        const std::vector<uint8_t> goodShades = shadeTable(0), goodBlend = blend(0);
        std::vector<uint8_t> goodColours(defaultPalette, defaultPalette + 768);

        log.clear();
        const std::vector<uint8_t> bytes = row.make();
        load(bytes);
        if (row.message)
            EXPECT_TRUE(log.has(row.messageLevel, row.message));
        else
            EXPECT_EQ(log.count(LOG_WARNING) + log.count(LOG_ERROR), 0);
        EXPECT_EQ(std::vector<uint8_t>(defaultPalette, defaultPalette + 768) == goodColours,
                  !row.paletteReplaced);
        if (row.shadesReplaced) {
            EXPECT_EQ(shadeCount, 16);
            EXPECT_NE(shadeTable(0), goodShades);
        } else {
            EXPECT_EQ(shadeCount, 32);
            EXPECT_EQ(shadeTable(0), goodShades);
        }
        EXPECT_EQ(blend(0) == goodBlend, !row.blendReplaced);

        // Alone, the variant sets only the flags of its whole parts.
        palette_freeTables();
        palette_load();
        EXPECT_EQ(paletteLoadFlags, row.flagsAfter);
        if (!(row.flagsAfter & PALETTE_HAS_SHADES)) {
            EXPECT_EQ(palookup[0], nullptr);
        }
        if (!(row.flagsAfter & PALETTE_HAS_TRANSLUCENCY)) {
            EXPECT_EQ(blendtable[0], nullptr);
        }
    }
}

TEST_F(PaletteTest, AlphaLevelsAndExtraTablesFromTheMarkerBlock) {
    struct Row {
        int lognumalphatabs;
        int expected; // numalphatabs after loading over 4 (from an earlier load of 2)
        bool error;
    };
    const Row rows[] = {{1, 2, false}, {5, 32, false}, {7, 128, false},
                        {0, 4, true},  {8, 4, true},   {255, 4, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lognumalphatabs);
        GenPalette earlier = genpal_default();
        earlier.lognumalphatabs = 2;
        load(genpal_write(earlier));
        ASSERT_EQ(numalphatabs, 4);
        log.clear();
        GenPalette source = genpal_default();
        source.lognumalphatabs = row.lognumalphatabs;
        load(genpal_write(source));
        EXPECT_EQ(numalphatabs, row.expected);
        EXPECT_EQ(log.has(LOG_ERROR, "invalid lognumalphatabs value, must be in [1 .. 7]"), row.error);
        EXPECT_EQ(paletteLoadFlags, 7);
    }
}

TEST_F(PaletteTest, BrokenBlendTableBlockKeepsWhatCameBefore) {
    GenPalette source = genpal_default();
    source.extraTables.push_back({9, std::vector<uint8_t>(65536, 1)});
    source.extraTables.push_back({9, std::vector<uint8_t>(65536, 2)}); // a duplicate replaces
    source.extraTables.push_back({12, std::vector<uint8_t>(65536, 4)});
    source.lognumalphatabs = 3;
    const std::vector<uint8_t> whole = genpal_write(source);
    load(whole);
    EXPECT_TRUE(log.has(LOG_WARNING, "duplicate blending table index   9 encountered"));
    EXPECT_EQ(blend(9), std::vector<uint8_t>(65536, 2));
    EXPECT_EQ(blend(12), std::vector<uint8_t>(65536, 4));
    EXPECT_EQ(numalphatabs, 8);

    const size_t marker = 770 + 32 * 256 + 65536;
    struct Row {
        size_t size;
        const char* message;
    };
    const Row rows[] = {
        {marker + 12, "failed reading additional blending table count"},
        {marker + 13, "failed reading additional blending table index"},
        {marker + 14 + 1000, "failed reading additional blending table"},
        {marker + 13 + 2 * 65537 + 1 + 65535, "failed reading additional blending table"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        palette_freeTables();
        log.clear();
        load(cut(whole, row.size));
        EXPECT_TRUE(log.has(LOG_WARNING, row.message));
        EXPECT_EQ(paletteLoadFlags, 7);
        EXPECT_EQ(blendtable[12], nullptr); // the cut table is not half stored
        EXPECT_EQ(numalphatabs, 8);         // the alpha byte after it is never reached
    }
}

TEST_F(PaletteTest, MissingFileSetsNothing) {
    palette_load();
    EXPECT_EQ(paletteLoadFlags, 0);
    EXPECT_EQ(palookup[0], nullptr);
    EXPECT_EQ(log.count(LOG_WARNING) + log.count(LOG_ERROR), 0);
}

TEST_F(PaletteTest, MakePalookupWithoutFogAndWithFog) {
    load(genpal_write(genpal_default(32)));
    // No remap and black fog: the palette shares palette 0's table.
    palette_makePalookup(5, nullptr, 0, 0, 0, 1);
    EXPECT_EQ(palookup[5], palookup[0]);
    EXPECT_EQ(noFloorPal[5], 1);

    // White fog: shade 0 keeps the colours, the last shade is the index closest to white.
    palette_makePalookup(6, nullptr, 255, 255, 255, 0);
    ASSERT_NE(palookup[6], nullptr);
    ASSERT_NE(palookup[6], palookup[0]);
    const int white = nearestIndex(255, 255, 255);
    for (int j = 0; j < 256; j++) {
        ASSERT_EQ(palookup[6][31 * 256 + j], white) << j;
        ASSERT_EQ(palookup[6][j],
                  nearestIndex(defaultPalette[j * 3], defaultPalette[j * 3 + 1], defaultPalette[j * 3 + 2]));
    }

    // A remap without fog: shade s of colour j is palette 0's shade s of remap[j].
    uint8_t remap[256];
    for (int j = 0; j < 256; j++)
        remap[j] = static_cast<uint8_t>(255 - j);
    palette_makePalookup(7, remap, 0, 0, 0, 0);
    for (int s = 0; s < 32; s++)
        for (int j = 0; j < 256; j++)
            ASSERT_EQ(palookup[7][s * 256 + j], palookup[0][s * 256 + 255 - j]);

    // A remap with a coloured fog (one component zero, the others different): every shade fades the
    // remapped colour linearly towards the fog colour, shade 0 not at all, the last shade all the way.
    // Expected entries are the closest colours to the fade worked in doubles; the engine's 16.16
    // fraction may round a component one unit lower, which can change a few closest colours in the
    // middle shades but none at the ends.
    const int fog[3] = {0, 48, 200};
    palette_makePalookup(9, remap, fog[0], fog[1], fog[2], 0);
    ASSERT_NE(palookup[9], nullptr);
    // The GL renderers fog each palette to the colour its shades fade to.
    EXPECT_EQ(std::vector<uint8_t>(paletteFogColors[9], paletteFogColors[9] + 4),
              (std::vector<uint8_t>{0, 48, 200, 0}));
    for (int s : {0, 5, 16, 27, 31}) {
        int differing = 0;
        for (int j = 0; j < 256; j++) {
            int target[3];
            for (int c = 0; c < 3; c++) {
                const int x = defaultPalette[(255 - j) * 3 + c];
                target[c] = int(std::floor(x + (fog[c] - x) * (s / 31.0)));
            }
            differing += palookup[9][s * 256 + j] != nearestIndex(target[0], target[1], target[2]);
        }
        EXPECT_LE(differing, s == 0 || s == 31 ? 0 : 6) << "shade " << s;
    }

    // A fog of blue alone is a fog too: its last shade is the index closest to that blue.
    palette_makePalookup(10, nullptr, 0, 0, 200, 0);
    ASSERT_NE(palookup[10], palookup[0]);
    for (int j = 0; j < 256; j++)
        ASSERT_EQ(palookup[10][31 * 256 + j], nearestIndex(0, 0, 200)) << j;
    // Remade without fog it shares palette 0's table, and palette 9's table removed has no fog left:
    // both fade to black again.
    palette_makePalookup(10, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(palookup[10], palookup[0]);
    palette_removePalookup(9);
    for (int p : {9, 10})
        EXPECT_EQ(std::vector<uint8_t>(paletteFogColors[p], paletteFogColors[p] + 4),
                  std::vector<uint8_t>(4, 0))
            << p;

    // Out of range and before any palette: nothing.
    palette_makePalookup(256, remap, 0, 0, 0, 1);
    palette_makePalookup(-1, remap, 0, 0, 0, 1);
    EXPECT_EQ(noFloorPal[255], 0);
    palette_freeTables();
    palette_makePalookup(8, remap, 0, 0, 0, 1);
    EXPECT_EQ(palookup[8], nullptr);
    EXPECT_EQ(noFloorPal[8], 0);
}

// A second palette file with another shade count, loaded once the tables are shared: palette 0's table
// grows (and moves), the palettes sharing it follow it, and a palette with its own table keeps its rows.
TEST_F(PaletteTest, ASharedTableFollowsPaletteZeroWhenTheShadeCountChanges) {
    const GenPalette first = genpal_default(16);
    load(genpal_write(first));
    std::vector<uint8_t> own = first.shades;
    own[5 * 256 + 9] ^= 0x55;
    palette_setPalookup(4, own.data());
    palette_sharePalookups();
    ASSERT_EQ(palookup[3], palookup[0]);
    ASSERT_EQ(palookup[200], palookup[0]);
    const GenPalette second = genpal_default(64);
    load(genpal_write(second));
    ASSERT_EQ(shadeCount, 64);
    EXPECT_EQ(shadeTable(0), second.shades);
    EXPECT_EQ(palookup[3], palookup[0]);
    EXPECT_EQ(palookup[200], palookup[0]);
    ASSERT_NE(palookup[4], palookup[0]);
    const std::vector<uint8_t> kept = shadeTable(4);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), kept.begin()));
    EXPECT_TRUE(std::all_of(kept.begin() + 16 * 256, kept.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(PaletteTest, SharingFreesCopiesOfPaletteZero) {
    const GenPalette source = genpal_default(32);
    load(genpal_write(source));
    palette_setPalookup(3, source.shades.data()); // equal to palette 0's
    std::vector<uint8_t> other = source.shades;
    other[100] ^= 1;
    palette_setPalookup(4, other.data());
    // Tables that differ only past the first shade: in shade 1, and in the last byte of the last shade.
    std::vector<uint8_t> laterShade = source.shades, lastByte = source.shades;
    laterShade[256 + 7] ^= 1;
    lastByte[31 * 256 + 255] ^= 1;
    palette_setPalookup(5, laterShade.data());
    palette_setPalookup(6, lastByte.data());
    ASSERT_NE(palookup[3], palookup[0]);
    palette_sharePalookups();
    EXPECT_EQ(shadeTable(5), laterShade);
    EXPECT_EQ(shadeTable(6), lastByte);
    EXPECT_NE(palookup[5], palookup[0]);
    EXPECT_NE(palookup[6], palookup[0]);
    EXPECT_EQ(palookup[3], palookup[0]);
    EXPECT_EQ(noFloorPal[3], 1);
    EXPECT_NE(palookup[4], palookup[0]);
    EXPECT_EQ(shadeTable(4), other);
    EXPECT_EQ(palookup[200], palookup[0]); // palettes without a table share too
    EXPECT_EQ(noFloorPal[4], 0);

    // A palette that shares gets a table of its own when it is given one.
    maybe_alloc_palookup(3);
    EXPECT_NE(palookup[3], palookup[0]);
    // Removing palette 0's table lets go of every sharer.
    palette_removePalookup(0);
    EXPECT_EQ(palookup[0], nullptr);
    EXPECT_EQ(palookup[200], nullptr);
    EXPECT_NE(palookup[3], nullptr);
}

TEST_F(PaletteTest, PostLoadSetupFindsFullbrightsBlackWhiteAndShadeFactor) {
    GenPalette source = genpal_default(32);
    // Colour 40 and colour 255 stay themselves in every shade (and are not black). Colours 42 and 43 do too
    // but in one shade, the first and the last: not fullbright.
    for (int s = 0; s < 32; s++) {
        source.shades[s * 256 + 40] = 40;
        source.shades[s * 256 + 255] = 255;
        source.shades[s * 256 + 42] = s == 1 ? 41 : 42;
        source.shades[s * 256 + 43] = s == 31 ? 41 : 43;
    }
    // The fullbright colour 40 is the nearest of all to light green (85, 255, 85): the editor's light green
    // must be another colour.
    source.rgb[40 * 3] = 21;
    source.rgb[40 * 3 + 1] = 63;
    source.rgb[40 * 3 + 2] = 21;
    load(genpal_write(source));
    palette_postLoadSetup();
    EXPECT_TRUE(fullbright(40));
    EXPECT_FALSE(fullbright(255)); // never, even when it qualifies
    EXPECT_FALSE(fullbright(32));  // black in every shade: not fullbright
    EXPECT_FALSE(fullbright(41));
    EXPECT_FALSE(fullbright(42));
    EXPECT_FALSE(fullbright(43));
    for (int i = 0; i < 256; i++) {
        if (i != 40) {
            ASSERT_FALSE(fullbright(i)) << i;
        }
    }
    EXPECT_EQ(blackColorIndex, nearestIndex(0, 0, 0));
    EXPECT_EQ(whiteColorIndex, nearestIndex(255, 255, 255));
    // Every ramp darkens by one level per shade, so shade 31 is the first all black.
    EXPECT_EQ(shadeFactor, 31);
    EXPECT_EQ(shadeFactorFloat, 31.0f);
    // The editor colours: the nearest of indices 0..254 that are not fullbright.
    for (int k = 0; k < 16; k++) {
        const int expected = nearestIndex(editorColorRgb[k][2], editorColorRgb[k][1], editorColorRgb[k][0],
                                          254, fullbrightBits);
        EXPECT_EQ(editorColorIndex[k], expected) << k;
    }
    ASSERT_EQ(nearestIndex(85, 255, 85, 254, nullptr), 40);
    EXPECT_NE(editorColorIndex[10], 40);
    // The EGA colours as stored, {b, g, r, 0}: light blue is 85, 85, 255.
    EXPECT_EQ(editorColorRgb[9][0], 255);
    EXPECT_EQ(editorColorRgb[9][2], 85);
    // Brown, 170, 85, 0, has three different components: each in its own place.
    EXPECT_EQ(editorColorRgb[6][0], 0);
    EXPECT_EQ(editorColorRgb[6][1], 85);
    EXPECT_EQ(editorColorRgb[6][2], 170);
    // Only the 16 EGA colours are set; the rest start black.
    for (int k = 16; k < 256; k++)
        ASSERT_EQ(editorColorRgb[k][0] | editorColorRgb[k][1] | editorColorRgb[k][2], 0) << k;
    // A shade factor already set is kept.
    shadeFactor = 7;
    palette_postLoadSetup();
    EXPECT_EQ(shadeFactor, 7);
}

// Shade tables that fade by several levels per shade: with the default palette's ramps (32 levels, level 0
// black), shade s darkening k levels turns the brightest level black first at shade ceil(31 / k), and
// the shade factor is that shade, or the last shade when the table never reaches black. A ramp whose
// colours stay the same at every shade (fullbright) does not hold the factor up, nor does colour 255
// when it alone stays lit at every shade (it is never looked at).
TEST_F(PaletteTest, ShadeFactorOfTablesFadingSeveralLevelsPerShade) {
    const struct {
        int shades, levelsPerShade, factor;
        int fullbrightRamp; // -1: none; else colours ramp * 32 + 1 .. ramp * 32 + 31 never darken
        bool lit255;        // colour 255 keeps itself at every shade
    } cases[] = {{32, 2, 16, -1, false}, {32, 3, 11, -1, false}, {32, 5, 7, -1, false},
                 {32, 31, 1, -1, false}, {16, 2, 15, -1, false}, {24, 4, 8, -1, false},
                 {32, 3, 11, 5, false},  {24, 4, 8, 1, false},   {32, 5, 7, -1, true},
                 {16, 2, 15, 6, true},   {32, 31, 1, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.shades << " shades, " << c.levelsPerShade << " levels per shade, fullbright ramp "
                     << c.fullbrightRamp << (c.lit255 ? ", colour 255 lit" : ""));
        palette_freeTables();
        shadeFactor = 0;
        GenPalette source = genpal_default(c.shades);
        for (int s = 0; s < c.shades; s++)
            for (int i = 0; i < 256; i++) {
                const bool kept = (i / 32 == c.fullbrightRamp && i % 32 != 0) || (c.lit255 && i == 255);
                source.shades[size_t(s) * 256 + i] =
                    kept ? uint8_t(i) : uint8_t((i / 32) * 32 + std::max(0, i % 32 - c.levelsPerShade * s));
            }
        load(genpal_write(source));
        ASSERT_EQ(shadeCount, c.shades);
        palette_postLoadSetup();
        EXPECT_EQ(shadeFactor, c.factor);
        EXPECT_EQ(shadeFactorFloat, float(c.factor));
        // The kept ramp's colours are the fullbright ones; colour 255 never is.
        for (int i = 0; i < 256; i++) {
            const bool fullbright = i != 255 && i / 32 == c.fullbrightRamp && i % 32 != 0;
            ASSERT_EQ((fullbrightBits[i >> 3] >> (i & 7)) & 1, fullbright ? 1 : 0) << i;
        }
    }
}

TEST_F(PaletteTest, NegativeAndLargeNumbersAreRefused) {
    load(genpal_write(genpal_default(32)));
    const uint8_t data[65536] = {1};
    for (int number : {-1, -256, 256, INT_MIN}) {
        SCOPED_TRACE(number);
        palette_setPalookup(number, data);
        palette_makePalookup(number, data, 10, 10, 10, 1);
        maybe_alloc_palookup(number);
        palette_removePalookup(number);
        palette_setBlendTable(number, data);
        palette_removeBlendTable(number);
        palette_setBasePalette(number, data);
        palette_removeBasePalette(number);
        palette_selectBlendTable(number, 0);
        EXPECT_EQ(currentBlendTableNumber, 0);
    }
    for (int p = 1; p < 256; p++) {
        ASSERT_EQ(palookup[p], nullptr);
        ASSERT_EQ(basePalettes[p], nullptr);
    }
    EXPECT_NE(palookup[0], nullptr);
    EXPECT_NE(defaultPalette[3 * 63], 0);
}

TEST_F(PaletteTest, BlendTableSelectionAndMaintenance) {
    load(genpal_write(genpal_default(32)));
    std::vector<uint8_t> table(65536, 9);
    palette_setBlendTable(4, table.data());
    palette_selectBlendTable(4, 1);
    EXPECT_EQ(currentBlendTableNumber, 4);
    EXPECT_EQ(currentBlendTable, blendtable[4]);
    EXPECT_TRUE(currentBlendTableReversed);
    palette_selectBlendTable(5, 0); // missing: table 0
    EXPECT_EQ(currentBlendTableNumber, 0);
    EXPECT_EQ(currentBlendTable, blendtable[0]);
    EXPECT_FALSE(currentBlendTableReversed);
    // Removing the selected table does not leave the drawing a freed one.
    palette_selectBlendTable(4, 0);
    palette_removeBlendTable(4);
    EXPECT_EQ(blendtable[4], nullptr);
    EXPECT_EQ(currentBlendTable, blendtable[0]);

    // Base palettes: 0 is defaultPalette; others are copies; removing 0 clears it to black.
    uint8_t colours[768];
    for (int i = 0; i < 768; i++)
        colours[i] = static_cast<uint8_t>(i);
    palette_setBasePalette(9, colours);
    ASSERT_NE(basePalettes[9], nullptr);
    EXPECT_EQ(memcmp(basePalettes[9], colours, 768), 0);
    palette_setBasePalette(0, colours);
    EXPECT_EQ(memcmp(defaultPalette, colours, 768), 0);
    palette_removeBasePalette(0);
    EXPECT_EQ(basePalettes[0], defaultPalette);
    EXPECT_EQ(std::vector<uint8_t>(defaultPalette, defaultPalette + 768), std::vector<uint8_t>(768, 0));
    palette_removeBasePalette(9);
    EXPECT_EQ(basePalettes[9], nullptr);

    // GL blend modes: defaults, and selector 0 ignoring the table.
    int source, destination;
    palette_glBlendFactors(1, 17, 1, &source, &destination);
    EXPECT_EQ(source, GLBLEND_SRC_ALPHA);
    EXPECT_EQ(destination, GLBLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_FLOAT_EQ(glBlendModes[17][0].alpha, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(glBlendModes[17][1].alpha, 1.0f / 3.0f);
    glBlendModes[17][1].sourceFactor = GLBLEND_ONE;
    glBlendModes[17][1].destinationFactor = GLBLEND_DST_COLOR;
    palette_glBlendFactors(1, 17, 1, &source, &destination);
    EXPECT_EQ(source, GLBLEND_ONE);
    EXPECT_EQ(destination, GLBLEND_DST_COLOR);
    palette_glBlendFactors(0, 17, 1, &source, &destination);
    EXPECT_EQ(source, GLBLEND_SRC_ALPHA);
    // A table or level past the last one is table 0's, level 0's.
    glBlendModes[0][0].sourceFactor = GLBLEND_DST_COLOR;
    glBlendModes[0][0].destinationFactor = GLBLEND_ONE;
    for (auto [table, level] :
         {std::pair{int(BLEND_TABLE_COUNT), 0}, {-1, 0}, {0, 2}, {int(BLEND_TABLE_COUNT), 7}}) {
        source = destination = -1;
        palette_glBlendFactors(1, table, level, &source, &destination);
        EXPECT_EQ(source, GLBLEND_DST_COLOR) << table << " " << level;
        EXPECT_EQ(destination, GLBLEND_ONE) << table << " " << level;
    }
    // Removing a base palette past the last one changes nothing.
    palette_setBasePalette(PALETTE_COUNT - 1, colours);
    palette_removeBasePalette(PALETTE_COUNT);
    ASSERT_NE(basePalettes[PALETTE_COUNT - 1], nullptr);
    EXPECT_EQ(memcmp(basePalettes[PALETTE_COUNT - 1], colours, 768), 0);
    palette_removeBasePalette(PALETTE_COUNT - 1);
    EXPECT_EQ(basePalettes[PALETTE_COUNT - 1], nullptr);
    // Loading resets them.
    load(genpal_write(genpal_default(32)));
    palette_glBlendFactors(1, 17, 1, &source, &destination);
    EXPECT_EQ(source, GLBLEND_SRC_ALPHA);
}

TEST_F(PaletteTest, ALargerShadeCountGrowsTablesMadeBefore) {
    load(genpal_write(genpal_default(16)));
    palette_makePalookup(3, nullptr, 100, 0, 0, 0);
    const std::vector<uint8_t> before = shadeTable(3);
    load(genpal_write(genpal_default(64)));
    ASSERT_EQ(shadeCount, 64);
    // Palette 3's table holds 65 rows now: its old 16 rows and zeros; reading all of it is safe.
    const std::vector<uint8_t> after = shadeTable(3);
    ASSERT_EQ(after.size(), 64u * 256);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after.back(), 0);
}

} // namespace
