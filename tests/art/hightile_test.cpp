// The replacement-texture registry (lookups, per-map ART hiding a replacement, skyboxes, refusals) and
// the tint operations.

#include "engine/art/hightile.h"

#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer_glinfo.h"
#include "tests/support/files_testutil.h"
#include "tools/gen/gen.h"

#include <climits>
#include <string>

namespace {

class HightileTest : public filestest::SearchDirTest {};

int listLength(int tile) {
    int n = 0;
    for (const HightileReplacement* r = hightileReplacements[tile]; r; r = r->next)
        n++;
    return n;
}

int set(int tile, int palette, const char* file, float alphacut = 0.5f) {
    return hightile_setReplacement(tile, palette, file, 0, alphacut, 1.0f, 1.0f, 1.0f, 1.0f);
}

TEST_F(HightileTest, PaletteZeroStandsInUnlessExactOnly) {
    // Uninitialised: nothing is found and clearing does nothing.
    EXPECT_EQ(hightileInitCount, 0);
    EXPECT_EQ(hightile_findReplacement(100, 0, 0), nullptr);
    EXPECT_EQ(hightile_clearReplacement(100, 0), 0);

    ASSERT_EQ(set(100, 0, "base.png"), 0);
    EXPECT_EQ(hightileInitCount, 1); // the first setter initialised the registry
    const HightileReplacement* found = hightile_findReplacement(100, 5, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->fileName, "base.png");
    EXPECT_EQ(found->palette, 0);
    EXPECT_EQ(hightile_findReplacement(100, 5, 1), nullptr);
    EXPECT_EQ(hightile_findReplacement(100, 0, 1), found);

    ASSERT_EQ(set(100, 5, "five.png"), 0);
    EXPECT_STREQ(hightile_findReplacement(100, 5, 1)->fileName, "five.png");
    EXPECT_STREQ(hightile_findReplacement(100, 6, 0)->fileName, "base.png");
    EXPECT_EQ(hightile_findReplacement(101, 0, 0), nullptr);
    EXPECT_EQ(hightile_findSkybox(100, 0, 0), nullptr); // no record with a skybox
}

TEST_F(HightileTest, SecondSetReplacesAndAlphacutIsAtMostOne) {
    ASSERT_EQ(set(7, 3, "first.png", 1.5f), 0);
    EXPECT_FLOAT_EQ(hightile_findReplacement(7, 3, 1)->alphacut, 1.0f);
    ASSERT_EQ(hightile_setReplacement(7, 3, "second.png", 0x21, 0.25f, 2.0f, 3.0f, 4.0f, 5.0f), 0);
    EXPECT_EQ(listLength(7), 1);
    const HightileReplacement* record = hightile_findReplacement(7, 3, 1);
    EXPECT_STREQ(record->fileName, "second.png");
    EXPECT_FLOAT_EQ(record->alphacut, 0.25f);
    EXPECT_FLOAT_EQ(record->xscale, 2.0f);
    EXPECT_FLOAT_EQ(record->yscale, 3.0f);
    EXPECT_FLOAT_EQ(record->specpower, 4.0f);
    EXPECT_FLOAT_EQ(record->specfactor, 5.0f);
    EXPECT_EQ(record->flags, 0x21);

    ASSERT_EQ(hightile_clearReplacement(7, 3), 0);
    EXPECT_EQ(listLength(7), 0);
    EXPECT_EQ(hightile_clearReplacement(7, 3), 0); // nothing left to clear
}

TEST_F(HightileTest, SkyboxNeedsAllSixFaces) {
    const char* faces[6] = {"ft.png", "rt.png", "bk.png", "lf.png", "up.png", nullptr};
    EXPECT_EQ(hightile_setSkybox(9, 0, faces, 0), -1);
    EXPECT_EQ(listLength(9), 0);
    EXPECT_EQ(hightileInitCount, 0); // refused before anything happened

    faces[5] = "dn.png";
    ASSERT_EQ(set(9, 0, "picture.png", 0.3f), 0);
    ASSERT_EQ(hightile_setSkybox(9, 0, faces, 2), 0);
    EXPECT_EQ(listLength(9), 1);
    const HightileReplacement* sky = hightile_findSkybox(9, 4, 0);
    ASSERT_NE(sky, nullptr);
    EXPECT_STREQ(sky->skybox->faces[0], "ft.png");
    EXPECT_STREQ(sky->skybox->faces[5], "dn.png");
    EXPECT_STREQ(sky->fileName, "picture.png"); // kept
    EXPECT_FLOAT_EQ(sky->alphacut, 0.3f);
    EXPECT_FLOAT_EQ(sky->xscale, 1.0f);
    EXPECT_EQ(sky->flags, 2);
    EXPECT_EQ(hightile_findSkybox(9, 4, 1), nullptr);
    // A second skybox replaces the faces of the first.
    const char* other[6] = {"a", "b", "c", "d", "e", "f"};
    ASSERT_EQ(hightile_setSkybox(9, 0, other, 0), 0);
    EXPECT_STREQ(hightile_findSkybox(9, 0, 1)->skybox->faces[3], "d");
    EXPECT_EQ(listLength(9), 1);
}

TEST_F(HightileTest, OutOfRangeTilesAndPalettesAreRefused) {
    const char* faces[6] = {"a", "b", "c", "d", "e", "f"};
    for (int tile : {-1, -30720, MAXTILES, INT_MIN}) {
        SCOPED_TRACE(tile);
        EXPECT_EQ(set(tile, 0, "x.png"), -1);
        EXPECT_EQ(hightile_setSkybox(tile, 0, faces, 0), -1);
        EXPECT_EQ(hightile_clearReplacement(tile, 0), -1);
        EXPECT_EQ(hightile_findReplacement(tile, 0, 0), nullptr);
    }
    for (int palette : {-1, 256, INT_MIN}) {
        SCOPED_TRACE(palette);
        EXPECT_EQ(set(5, palette, "x.png"), -1);
        EXPECT_EQ(hightile_setSkybox(5, palette, faces, 0), -1);
        EXPECT_EQ(hightile_clearReplacement(5, palette), -1);
        EXPECT_EQ(hightile_findReplacement(5, palette, 0), nullptr);
        hightile_setTint(palette, 1, 2, 3, 4, 5, 6, 7);
    }
    EXPECT_EQ(listLength(5), 0);
    for (const HightileTint& tint : hightileTints)
        ASSERT_EQ(tint.flags, 0);
}

TEST_F(HightileTest, ResetFreesRecordsAndResetsTints) {
    ASSERT_EQ(set(3, 0, "x.png"), 0);
    hightile_setTint(4, 10, 20, 30, 40, 50, 60, 0x41);
    hightile_reset();
    EXPECT_EQ(hightileInitCount, 2);
    EXPECT_EQ(hightile_findReplacement(3, 0, 0), nullptr);
    EXPECT_EQ(hightileTints[4].flags, 0);
    EXPECT_EQ(hightileTints[4].r, 255);
    EXPECT_EQ(hightileTints[4].b, 255);
    EXPECT_EQ(hightileTints[4].shadeR, 40); // the shade colour is kept
}

// The tile comes from base ART file 0 when the replacement is defined; the map's own ART file then
// replaces the tile and hides the replacement, and undoing the per-map ART shows it again.
TEST_F(HightileTest, PerMapArtHidesAndRestoresAReplacement) {
    GenArt base;
    base.firstTile = 100;
    base.tiles.push_back(genart_patternTile(4, 4, 1));
    ASSERT_EQ(genart_writeFile(dir + "/tiles000.art", base), 0);
    GenArt perMap = base;
    perMap.tiles[0] = genart_patternTile(8, 2, 9);
    ASSERT_EQ(genart_writeFile(dir + "/mymap_00.art", perMap), 0);
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", 1 << 20), 0);
    ASSERT_EQ(tileArtFile[100], 0);

    ASSERT_EQ(set(100, 0, "replacement.png"), 0);
    ASSERT_NE(hightile_findReplacement(100, 0, 0), nullptr);
    tiles_loadMapArt("mymap.map");
    ASSERT_EQ(tileArtFile[100], 200);
    EXPECT_EQ(hightile_findReplacement(100, 0, 0), nullptr);
    EXPECT_EQ(hightile_findReplacement(100, 3, 0), nullptr);
    // A replacement defined now belongs to the per-map tile.
    ASSERT_EQ(set(100, 0, "mapreplacement.png"), 0);
    EXPECT_STREQ(hightile_findReplacement(100, 0, 0)->fileName, "mapreplacement.png");
    tiles_restoreMapArt();
    ASSERT_EQ(tileArtFile[100], 0);
    EXPECT_STREQ(hightile_findReplacement(100, 0, 0)->fileName, "replacement.png");
    EXPECT_EQ(listLength(100), 2);

    // Undefining the tile clears its replacements of every palette (those of its current ART file).
    ASSERT_EQ(set(100, 7, "seven.png"), 0);
    tiles_undefineTile(100);
    EXPECT_EQ(hightile_findReplacement(100, 7, 1), nullptr);
    EXPECT_EQ(hightile_findReplacement(100, 0, 1), nullptr);
    tiles_shutdown();
}

// Tints on a pixel {p0, p1, p2, alpha}.
struct HightileTintCase {
    const char* name;
    uint16_t flags;
    uint8_t tint[3];
    uint8_t in[4];
    uint8_t out[4];
    int rgbaOrder;
    bool bgraFeature;
};

const HightileTintCase tintCases[] = {
    // Grey then screen with white: every component 255.
    {"greyScreenWhite", 0x41, {255, 255, 255}, {10, 100, 200, 77}, {255, 255, 255, 77}, 1, true},
    // Overlay with 128: components below 128 stay; above, 255 - ((255 - p) * 127 >> 7).
    {"overlay128", 0x80, {128, 128, 128}, {0, 127, 200, 9}, {0, 127, 201, 9}, 1, true},
    // Overlay at exactly 128 takes the light branch: 255 - (127 * 127 >> 7) = 255 - 126 = 129.
    {"overlayAt128", 0x80, {128, 128, 128}, {128, 128, 128, 9}, {129, 129, 129, 9}, 1, true},
    // Grey alone: 0.3 * 100 + 0.59 * 150 + 0.11 * 200 = 140.5, cut to 140.
    {"grey", 0x01, {0, 0, 0}, {100, 150, 200, 1}, {140, 140, 140, 1}, 1, true},
    // The same pixel read as b, g, r: 0.3 * 200 + 0.59 * 150 + 0.11 * 100 = 159.5.
    {"greyBgr", 0x01, {0, 0, 0}, {100, 150, 200, 1}, {159, 159, 159, 1}, 0, true},
    // Without BGRA textures the bytes are r, g, b even when the caller does not ask for it.
    {"greyNoBgra", 0x01, {0, 0, 0}, {100, 150, 200, 1}, {140, 140, 140, 1}, 0, false},
    {"invert", 0x02, {0, 0, 0}, {0, 100, 255, 5}, {255, 155, 0, 5}, 1, true},
    // Colourise: min(255, p * t >> 6): 100 * 64 >> 6 = 100; 100 * 128 >> 6 = 200; 200 * 128 >> 6 = 400.
    {"colourise", 0x04, {64, 128, 128}, {100, 100, 200, 0}, {100, 200, 255, 0}, 1, true},
    // Colourise in b, g, r order: the tint's red meets the pixel's third byte.
    {"colouriseBgr", 0x04, {128, 64, 64}, {100, 100, 100, 0}, {100, 100, 200, 0}, 0, true},
    // Hard light with a dark tint: p * t >> 7; with a light one: 255 - ((255 - p)(255 - t) >> 7).
    {"hardLight", 0xC0, {64, 255, 0}, {200, 10, 100, 3}, {100, 255, 0, 3}, 1, true},
    // Bits other than 0x1, 0x2, 0x4 and 6-7 have no effect here.
    {"otherBits", 0x38, {0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}, 1, true},
};

TEST_F(HightileTest, TintsOnKnownColours) {
    for (const HightileTintCase& row : tintCases) {
        SCOPED_TRACE(row.name);
        glInfo.features = row.bgraFeature ? uint32_t(GLFEATURE_BGRA) : 0u;
        hightile_setTint(12, row.tint[0], row.tint[1], row.tint[2], 0, 0, 0, row.flags);
        uint8_t pixel[4] = {row.in[0], row.in[1], row.in[2], row.in[3]};
        hightile_applyTint(pixel, 12, row.rgbaOrder);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(pixel[i], row.out[i]) << i;
    }
}

TEST_F(HightileTest, NoTintWhileAModelIsDrawn) {
    hightile_setTint(2, 0, 0, 0, 0, 0, 0, 0x02);
    modelCalls.drawingActive = [] { return 1; };
    uint8_t pixel[4] = {10, 20, 30, 40};
    hightile_applyTint(pixel, 2, 1);
    EXPECT_EQ(pixel[0], 10);
    modelCalls.drawingActive = [] { return 0; };
    hightile_applyTint(pixel, 2, 1);
    EXPECT_EQ(pixel[0], 245);
    hightile_applyTint(pixel, -1, 1); // out of range: nothing
    hightile_applyTint(pixel, 256, 1);
    EXPECT_EQ(pixel[0], 245);
}

} // namespace
