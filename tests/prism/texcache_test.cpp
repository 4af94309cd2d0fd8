// Cached texture records: which record a lookup finds or makes, invalidation, the palette-255 copies
// and the reset, with fake GL entries recording the uploads.

#include "engine/prism/prism_texcache.h"

#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glcvars.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/spriteext.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_sprite.h"
#include "engine/prism/prism_upload.h"
#include "engine/video/videomode.h"
#include "tests/prism/prism_gltest.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using prismgl::artFile;
using prismgl::recorder;

constexpr int TILE = 40;

class TexcacheTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        prismgl::installFakes();
        glInfo.features = GLFEATURE_NPOT | GLFEATURE_BGRA;
        glInfo.maxTextureSize = 16384;
        glInfo.maxAnisotropy = 1.0f;
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
        hightile_reset();
        setTile(TILE, 4, 2, 10);
    }
    void TearDown() override {
        for (int tile : usedTiles)
            tilePixels[tile] = nullptr;
        OstravelTest::TearDown();
    }
    // Gives the tile a size and test-owned pixels of one index.
    void setTile(int tile, int width, int height, uint8_t index) {
        pixels[tile].assign(size_t(width) * height, index);
        tiles_setSize(tile, width, height);
        tilePixels[tile] = pixels[tile].data();
        usedTiles.push_back(tile);
    }
    void writeReplacement(const std::string& name, uint8_t index) {
        ASSERT_EQ(writeFile(tempDir() + "/" + name, artFile(0, 0, 8, 4, index)), 0);
    }
    size_t levelZeroUploads() const {
        return size_t(std::count_if(recorder.uploads.begin(), recorder.uploads.end(),
                                    [](const prismgl::Upload& u) { return u.level == 0; }));
    }
    int recordsOf(int tile) const {
        int count = 0;
        for (const CachedTexture* r = texBuckets[tile & 0x1fff]; r; r = r->next)
            count += r->tile == tile;
        return count;
    }
    std::map<int, std::vector<uint8_t>> pixels;
    std::vector<int> usedTiles;
};

// Replacements for palettes 0 and 3: palette 3 takes its own image, palette 5 the palette-0 image
// (tinted) unless its tint asks for ART textures (0x100), then the ART tile in palette 5.
TEST_F(TexcacheTest, ReplacementChosenByPaletteAndTint) {
    writeReplacement("p0.art", 20);
    writeReplacement("p3.art", 30);
    r_hightile = 1;
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "p0.art", 0, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(TILE, 3, "p3.art", 0, 0.5f, 1, 1, 0, 0), 0);

    const struct {
        int palette;
        uint16_t tint;
        bool hightile;
        int replacementPalette;
        int recordPalette;
    } rows[] = {
        {3, 0, true, 3, 3},
        {5, 0, true, 0, 0},
        {5, 0x100, false, -1, 5},
    };
    for (const auto& row : rows) {
        hightileTints[row.palette].flags = row.tint;
        const CachedTexture* record = texcache_getTexture(TILE, row.palette, 0, 0);
        ASSERT_NE(record, nullptr) << row.palette;
        EXPECT_EQ(bool(record->flags & TEXFLAG_HIGHTILE), row.hightile) << row.palette << " " << row.tint;
        if (row.hightile) {
            ASSERT_NE(record->replacement, nullptr);
            EXPECT_EQ(record->replacement->palette, row.replacementPalette);
            EXPECT_FLOAT_EQ(record->scaleX, 2.0f); // an 8 x 4 image over a 4 x 2 tile
        } else {
            EXPECT_EQ(record->replacement, nullptr);
        }
        EXPECT_EQ(record->palette, row.recordPalette);
        // The same lookup again finds the same record.
        EXPECT_EQ(texcache_getTexture(TILE, row.palette, 0, 0), record);
    }
}

// An ART tile drawn in a palette whose tint asks for ART textures (0x100 or 0x8) is uploaded through
// palette 0's lookup unless the tint also keeps its own palette (0x10); with no tint the palette's own
// lookup is used.
TEST_F(TexcacheTest, ArtTintFlagsChooseTheLookupTheTileIsUploadedThrough) {
    // Colour i of the palette is (i, 2i, 3i).
    for (int i = 0; i < 256; i++) {
        defaultPalette[i * 3] = uint8_t(i);
        defaultPalette[i * 3 + 1] = uint8_t(2 * i);
        defaultPalette[i * 3 + 2] = uint8_t(3 * i);
    }
    initLookupTables();
    palette_setCurrent(0, 0, 0);
    ASSERT_NE(palette_getColor(10), palette_getColor(20));
    const int32_t shades = std::max<int32_t>(1, shadeCount);
    std::vector<uint8_t> table(size_t(shades) * 256);
    for (size_t k = 0; k < table.size(); k++)
        table[k] = (k % 256) == 10 ? 20 : uint8_t(k % 256);
    struct Restore {
        uint8_t* saved = palookup[5];
        ~Restore() { palookup[5] = saved, hightileTints[5].flags = 0; }
    } restore;
    palookup[5] = table.data();
    const struct {
        uint16_t tint;
        int colour;
    } rows[] = {{0, 20}, {0x108, 10}, {0x118, 20}, {0x100, 10}, {0x8, 10}, {0x110, 20}};
    int tile = TILE + 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tint);
        setTile(tile, 4, 2, 10);
        hightileTints[5].flags = row.tint;
        recorder.uploads.clear();
        ASSERT_NE(texcache_getTexture(tile, 5, 0, 0), nullptr);
        hightileTints[5].flags = 0;
        ASSERT_FALSE(recorder.uploads.empty());
        const prismgl::Upload& u = recorder.uploads[0];
        ASSERT_GE(u.pixels.size(), 4u);
        const uint32_t rgb = palette_getColor(row.colour);
        EXPECT_EQ(u.pixels[0], uint8_t(rgb >> 16)); // blue first: the driver takes BGRA
        EXPECT_EQ(u.pixels[1], uint8_t(rgb >> 8));
        EXPECT_EQ(u.pixels[2], uint8_t(rgb));
        tile++;
    }
}

// One tile with every kind of record a lookup could wrongly take: an indexable palette-0 image, an image of
// palette 3, and an indexed ART record made while replacements were off. Each row asks for a palette, tint
// and draw method (indexed wanted, clamped, opaque) and names the record it must get. A tint with 0x100
// forbids both the palette-0 image and the indexed texture: the lookup takes the ART tile in that palette,
// uploaded through palette 0's colours unless the tint also has 0x10 (palette 7 maps index 10 to 20,
// palette 9 to 30, so the upload's first texel tells which palette it went through).
TEST_F(TexcacheTest, APaletteWhoseTintForbidsPaletteZeroGetsTheArtTileInThatPalette) {
    for (int i = 0; i < 256; i++) {
        defaultPalette[i * 3] = uint8_t(i);
        defaultPalette[i * 3 + 1] = uint8_t(2 * i);
        defaultPalette[i * 3 + 2] = uint8_t(3 * i);
    }
    initLookupTables();
    palette_setCurrent(0, 0, 0);
    const int32_t shades = std::max<int32_t>(1, shadeCount);
    std::vector<uint8_t> to20(size_t(shades) * 256), to30(size_t(shades) * 256);
    for (size_t k = 0; k < to20.size(); k++) {
        to20[k] = (k % 256) == 10 ? 20 : uint8_t(k % 256);
        to30[k] = (k % 256) == 10 ? 30 : uint8_t(k % 256);
    }
    struct Restore {
        uint8_t* saved7 = palookup[7];
        uint8_t* saved9 = palookup[9];
        ~Restore() { palookup[7] = saved7, palookup[9] = saved9; }
    } restore;
    palookup[7] = to20.data();
    palookup[9] = to30.data();

    writeReplacement("p0.art", 40);
    writeReplacement("p3.art", 50);
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "p0.art", HICR_INDEXABLE, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(TILE, 3, "p3.art", 0, 0.5f, 1, 1, 0, 0), 0);
    r_hightile = 0;
    const CachedTexture* indexedArt = texcache_getTexture(TILE, 0, 0, DRAWMETHOD_INDEXED | 1);
    ASSERT_NE(indexedArt, nullptr);
    ASSERT_TRUE(indexedArt->flags & TEXFLAG_INDEXED);
    ASSERT_EQ(indexedArt->replacement, nullptr);

    enum Kind { ART, IMAGE, INDEXED_IMAGE, INDEXED_ART };
    const struct Row {
        int hightile, palette;
        uint16_t tint;
        uint32_t method;
        Kind kind;
        int imagePalette, recordPalette;
        uint16_t flags; // of TEXFLAG_CLAMPED and TEXFLAG_OPAQUE
        int colour;     // of the first texel uploaded for a new ART record, or -1
    } rows[] = {
        {1, 7, 0x100, DRAWMETHOD_INDEXED | 1, ART, -1, 7, 0, 10},
        {1, 7, 0x100, DRAWMETHOD_INDEXED | DRAWMETHOD_CLAMP | 1, ART, -1, 7, TEXFLAG_CLAMPED, 10},
        {1, 7, 0x100, DRAWMETHOD_INDEXED, ART, -1, 7, TEXFLAG_OPAQUE, 10},
        {1, 9, 0x110, DRAWMETHOD_INDEXED | 1, ART, -1, 9, 0, 30},
        {1, 13, 0x108, DRAWMETHOD_INDEXED | DRAWMETHOD_CLAMP | 1, ART, -1, 13, TEXFLAG_CLAMPED, 10},
        {0, 7, 0x100, DRAWMETHOD_INDEXED | 1, ART, -1, 7, 0, -1}, // the record of the first row again
        {1, 3, 0x100, DRAWMETHOD_INDEXED | 1, IMAGE, 3, 3, 0, -1},
        {1, 11, 0, DRAWMETHOD_INDEXED | 1, INDEXED_IMAGE, 0, 0, 0, -1},
        {1, 11, 0x8, DRAWMETHOD_INDEXED | DRAWMETHOD_CLAMP | 1, INDEXED_IMAGE, 0, 0, TEXFLAG_CLAMPED, -1},
        {1, 11, 0x8, 1, IMAGE, 0, 0, 0, -1},
        {0, 11, 0, DRAWMETHOD_INDEXED | 1, INDEXED_ART, -1, 0, 0, -1},
    };
    const CachedTexture* firstRow = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE("palette " + std::to_string(row.palette) + " tint " + std::to_string(row.tint) +
                     " method " + std::to_string(row.method) + " hightile " + std::to_string(row.hightile));
        r_hightile = row.hightile;
        hightileTints[row.palette].flags = row.tint;
        recorder.uploads.clear();
        const CachedTexture* record = texcache_getTexture(TILE, row.palette, 0, row.method);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(bool(record->flags & TEXFLAG_HIGHTILE), row.kind == IMAGE || row.kind == INDEXED_IMAGE);
        EXPECT_EQ(bool(record->flags & TEXFLAG_INDEXED),
                  row.kind == INDEXED_IMAGE || row.kind == INDEXED_ART);
        EXPECT_EQ(record == indexedArt, row.kind == INDEXED_ART);
        if (row.imagePalette < 0) {
            EXPECT_EQ(record->replacement, nullptr);
        } else {
            ASSERT_NE(record->replacement, nullptr);
            EXPECT_EQ(record->replacement->palette, row.imagePalette);
        }
        if (row.kind != INDEXED_ART) {
            EXPECT_EQ(record->palette, row.recordPalette);
        }
        EXPECT_EQ(record->flags & (TEXFLAG_CLAMPED | TEXFLAG_OPAQUE), row.flags);
        if (row.colour >= 0) {
            ASSERT_FALSE(recorder.uploads.empty());
            const uint32_t rgb = palette_getColor(row.colour);
            EXPECT_EQ(recorder.uploads[0].pixels[0], uint8_t(rgb >> 16));
            EXPECT_EQ(recorder.uploads[0].pixels[1], uint8_t(rgb >> 8));
            EXPECT_EQ(recorder.uploads[0].pixels[2], uint8_t(rgb));
        }
        if (&row == &rows[0]) firstRow = record;
        if (&row == &rows[5]) {
            EXPECT_EQ(record, firstRow);
        }
        // The same lookup again finds the same record.
        EXPECT_EQ(texcache_getTexture(TILE, row.palette, 0, row.method), record);
        hightileTints[row.palette].flags = 0;
    }
}

TEST_F(TexcacheTest, PalettesAboveTwoHundredFiftyOneWithoutReplacementGiveNull) {
    EXPECT_EQ(texcache_getTexture(TILE, 252, 0, 0), nullptr);
    EXPECT_EQ(texcache_getTexture(TILE, 255, 0, 0), nullptr);
    EXPECT_NE(texcache_getTexture(TILE, 251, 0, 0), nullptr);
    EXPECT_EQ(texcache_getTexture(-1, 0, 0, 0), nullptr);
    EXPECT_EQ(texcache_getTexture(MAXTILES, 0, 0, 0), nullptr);
}

TEST_F(TexcacheTest, ClampedAndUnclampedDrawsKeepTwoRecords) {
    // Indexed textures (the default way of drawing) and RGBA ones each keep both kinds apart.
    for (const uint32_t kind : {uint32_t(DRAWMETHOD_INDEXED), 0u}) {
        SCOPED_TRACE(kind);
        const CachedTexture* wrapped = texcache_getTexture(TILE, 0, 0, kind | 1);
        const CachedTexture* clamped = texcache_getTexture(TILE, 0, 0, kind | 1 | DRAWMETHOD_CLAMP);
        ASSERT_NE(wrapped, nullptr);
        ASSERT_NE(clamped, nullptr);
        ASSERT_NE(wrapped, clamped);
        EXPECT_EQ(bool(wrapped->flags & TEXFLAG_INDEXED), kind != 0);
        EXPECT_EQ(bool(clamped->flags & TEXFLAG_INDEXED), kind != 0);
        EXPECT_EQ(wrapped->flags & TEXFLAG_CLAMPED, 0);
        EXPECT_EQ(clamped->flags & TEXFLAG_CLAMPED, TEXFLAG_CLAMPED);
        EXPECT_EQ(texcache_getTexture(TILE, 0, 0, kind | 1), wrapped);
        EXPECT_EQ(texcache_getTexture(TILE, 0, 0, kind | 1 | DRAWMETHOD_CLAMP), clamped);
    }
    EXPECT_EQ(recordsOf(TILE), 4);
    // Tiles 8192 apart share a bucket but never a record.
    const CachedTexture* wrapped = texcache_getTexture(TILE, 0, 0, 1);
    setTile(TILE + 8192, 4, 2, 10);
    EXPECT_NE(texcache_getTexture(TILE + 8192, 0, 0, 1), wrapped);
    EXPECT_EQ(recordsOf(TILE), 4);
}

// With tile shades on in the RGBA mode the shade is baked into the texture, so each shade has its own
// record; with indexed colour the shader shades and one record serves every shade.
TEST_F(TexcacheTest, BakedShadesKeepARecordEach) {
    currentRendmode = 3;
    r_usetileshades = 1;
    r_useindexedcolortextures = 0;
    const CachedTexture* dark = texcache_getTexture(TILE, 0, 20, 1);
    const CachedTexture* light = texcache_getTexture(TILE, 0, 2, 1);
    ASSERT_TRUE(dark && light);
    EXPECT_NE(dark, light);
    EXPECT_EQ(dark->shade, 20);
    EXPECT_EQ(light->shade, 2);
    EXPECT_EQ(texcache_getTexture(TILE, 0, 20, 1), dark);
    EXPECT_EQ(texcache_getTexture(TILE, 0, 2, 1), light);

    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    const CachedTexture* indexed = texcache_getTexture(TILE, 0, 20, DRAWMETHOD_INDEXED | 1);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(texcache_getTexture(TILE, 0, 2, DRAWMETHOD_INDEXED | 1), indexed);
}

// An RGBA record is keyed by its shade only in render mode 3 with indexed colour drawing off (by its own
// setting or by a texture filter), tile shades on and bit 0 of the global flags clear; otherwise every
// shade shares the shade-0 record. Palettes and opaque or masked drawing always keep records apart.
TEST_F(TexcacheTest, RgbaRecordsAreKeyedByShadeOnlyWhereShadesAreBakedIn) {
    const struct {
        const char* name;
        int mode, indexed, filter, tileShades, flags;
        bool shaded;
    } cases[] = {
        {"baked", 3, 0, 0, 1, 0, true},
        {"baked by the filter", 3, 1, 1, 1, 0, true},
        {"tile shades off", 3, 0, 0, 0, 0, false},
        {"global flag 1", 3, 0, 0, 1, 1, false},
        {"render mode 4", 4, 0, 0, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prism_resetTextures();
        currentRendmode = c.mode;
        r_useindexedcolortextures = c.indexed;
        r_texfilter = c.filter;
        r_usetileshades = c.tileShades;
        globalflags = c.flags;
        const CachedTexture* dark = texcache_getTexture(TILE, 0, 20, 1);
        const CachedTexture* light = texcache_getTexture(TILE, 0, 2, 1);
        ASSERT_TRUE(dark && light);
        EXPECT_EQ(dark == light, !c.shaded);
        EXPECT_EQ(dark->shade, c.shaded ? 20 : 0);
        EXPECT_EQ(dark->flags & TEXFLAG_INDEXED, 0);
        // Another palette, and opaque drawing, each have their own record.
        const CachedTexture* other = texcache_getTexture(TILE, 3, 20, 1);
        const CachedTexture* opaque = texcache_getTexture(TILE, 0, 20, 0);
        ASSERT_TRUE(other && opaque);
        EXPECT_NE(other, dark);
        EXPECT_EQ(other->palette, 3);
        EXPECT_NE(opaque, dark);
        EXPECT_EQ(opaque->flags & TEXFLAG_OPAQUE, TEXFLAG_OPAQUE);
        EXPECT_EQ(texcache_getTexture(TILE, 0, 20, 1), dark);
    }
    globalflags = 0;
    r_texfilter = 0;
    r_useindexedcolortextures = 1;
    r_usetileshades = 1;
}

// After the tile loader read the tile again, its palette-0 textures are uploaded again on their next
// use; a palette-3 texture stays as it was.
TEST_F(TexcacheTest, TileReloadUploadsPaletteZeroAgainOnly) {
    CachedTexture* pal0 = texcache_getTexture(TILE, 0, 0, 0);
    CachedTexture* pal0Clamped = texcache_getTexture(TILE, 0, 0, DRAWMETHOD_CLAMP);
    CachedTexture* pal3 = texcache_getTexture(TILE, 3, 0, 0);
    ASSERT_TRUE(pal0 && pal0Clamped && pal3);
    glCalls.refreshTileTextures(TILE);
    EXPECT_TRUE(pal0->flags & TEXFLAG_INVALID);
    EXPECT_TRUE(pal0Clamped->flags & TEXFLAG_INVALID);
    EXPECT_FALSE(pal3->flags & TEXFLAG_INVALID);
    // The indexed texture was fetched at once.
    bool indexedMade = false;
    for (const CachedTexture* r = texBuckets[TILE]; r; r = r->next)
        indexedMade |= (r->flags & TEXFLAG_INDEXED) != 0;
    EXPECT_TRUE(indexedMade);

    recorder.uploads.clear();
    EXPECT_EQ(texcache_getTexture(TILE, 0, 0, 0), pal0);
    EXPECT_FALSE(pal0->flags & TEXFLAG_INVALID);
    EXPECT_EQ(levelZeroUploads(), 1u);
    recorder.uploads.clear();
    EXPECT_EQ(texcache_getTexture(TILE, 3, 0, 0), pal3);
    EXPECT_TRUE(recorder.uploads.empty());
}

TEST_F(TexcacheTest, InvalidatingOneClampKindLeavesTheOther) {
    CachedTexture* wrapped = texcache_getTexture(TILE, 0, 0, 1);
    CachedTexture* clamped = texcache_getTexture(TILE, 0, 0, 1 | DRAWMETHOD_CLAMP);
    prism_invalidateTexture(TILE, 0, 1);
    EXPECT_TRUE(wrapped->flags & TEXFLAG_INVALID);
    EXPECT_FALSE(clamped->flags & TEXFLAG_INVALID);
    wrapped->flags &= ~TEXFLAG_INVALID;
    prism_invalidateTexture(TILE, 0, DRAWMETHOD_CLAMP);
    EXPECT_FALSE(wrapped->flags & TEXFLAG_INVALID);
    EXPECT_TRUE(clamped->flags & TEXFLAG_INVALID);
    prism_invalidateTexture(TILE, 3, DRAWMETHOD_CLAMP | 1);
    EXPECT_FALSE(wrapped->flags & TEXFLAG_INVALID);
}

// Walls whose height is not a power of two get records of their own for the height emulation, only
// where it applies.
TEST_F(TexcacheTest, WallRecordsForHeightEmulation) {
    setTile(TILE, 4, 3, 10);
    r_hightile = 0;
    r_npotwallmode = 1;
    const struct {
        int npotwallmode, hightile, renderMode;
        uint32_t features;
        int height;
        bool emulated;
    } rows[] = {
        {1, 0, 3, GLFEATURE_NPOT, 3, true},  {0, 0, 3, GLFEATURE_NPOT, 3, false},
        {1, 1, 3, GLFEATURE_NPOT, 3, false}, {1, 0, 3, 0, 3, false},
        {1, 0, 4, GLFEATURE_NPOT, 3, false}, {1, 0, 3, GLFEATURE_NPOT, 4, false},
        {1, 0, 3, GLFEATURE_NPOT, 1, false},
    };
    for (const auto& row : rows) {
        testreset_all();
        prismgl::installFakes();
        glInfo.maxTextureSize = 16384;
        setTile(TILE, 4, row.height, 10);
        r_npotwallmode = row.npotwallmode;
        r_hightile = row.hightile;
        currentRendmode = row.renderMode;
        glInfo.features = row.features | GLFEATURE_BGRA;
        const CachedTexture* wall = texcache_getTexture(TILE, 0, 0, DRAWMETHOD_WALL);
        ASSERT_NE(wall, nullptr);
        EXPECT_EQ(bool(wall->flags & TEXFLAG_NPOTWALL), row.emulated)
            << row.npotwallmode << row.hightile << row.renderMode << row.height;
        EXPECT_EQ(texcache_getTexture(TILE, 0, 0, DRAWMETHOD_WALL), wall);
        // A plain draw of the same tile never shares an emulated record.
        const CachedTexture* plain = texcache_getTexture(TILE, 0, 0, 0);
        EXPECT_EQ(plain == wall, !row.emulated);
    }
}

// A tint with any effect bit (0xC7) keys a palette-0 image by the palette it is drawn in, so each
// palette gets its own tinted texture.
TEST_F(TexcacheTest, TintEffectsKeyReplacementsByTheDrawnPalette) {
    writeReplacement("p0.art", 20);
    r_hightile = 1;
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "p0.art", 0, 0.5f, 1, 1, 0, 0), 0);
    hightileTints[5].flags = HIGHTILE_TINT_GREY;
    hightileTints[6].flags = 0;
    const CachedTexture* grey = texcache_getTexture(TILE, 5, 0, 0);
    const CachedTexture* plain = texcache_getTexture(TILE, 6, 0, 0);
    ASSERT_TRUE(grey && plain);
    EXPECT_EQ(grey->palette, 5);
    EXPECT_EQ(grey->effect, HIGHTILE_TINT_GREY);
    EXPECT_EQ(plain->palette, 0);
    EXPECT_NE(grey, plain);
}

// Every single tint bit, on a palette drawn through the palette-0 image (5) and on one with an image of its
// own (3): the palette-0 image is always tinted and keyed by the drawn palette only for the effect bits
// 0x1, 0x2, 0x4, 0x40 and 0x80; an image of the palette's own is tinted only under 0x20; 0x100 takes the
// ART tile where the palette has no image.
TEST_F(TexcacheTest, EveryTintBitKeysAndTintsTheImageItsOwnWay) {
    writeReplacement("p0.art", 20);
    writeReplacement("p3.art", 30);
    r_hightile = 1;
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "p0.art", 0, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(TILE, 3, "p3.art", 0, 0.5f, 1, 1, 0, 0), 0);
    const uint16_t byDrawnPalette[] = {0x1, 0x2, 0x4, 0x40, 0x80};
    for (int bit = 0; bit < 16; bit++) {
        const uint16_t tint = uint16_t(1u << bit);
        const bool keyed =
            std::find(std::begin(byDrawnPalette), std::end(byDrawnPalette), tint) != std::end(byDrawnPalette);
        SCOPED_TRACE(tint);
        hightileTints[5].flags = tint;
        const CachedTexture* five = texcache_getTexture(TILE, 5, 0, 1);
        ASSERT_NE(five, nullptr);
        if (tint == 0x100) {
            EXPECT_EQ(five->replacement, nullptr);
            EXPECT_EQ(five->palette, 5);
        } else {
            ASSERT_NE(five->replacement, nullptr);
            EXPECT_EQ(five->replacement->palette, 0);
            EXPECT_EQ(five->palette, keyed ? 5 : 0);
            EXPECT_EQ(five->effect, tint);
        }
        hightileTints[5].flags = 0;
    }
    // An untinted lookup takes any record of its key, so palette 3's tinted texture is made last.
    for (int bit = 0; bit <= 16; bit++) {
        const uint16_t tint = bit == 16 ? 0x20 : bit == 5 ? 0 : uint16_t(1u << bit);
        SCOPED_TRACE(tint);
        hightileTints[3].flags = tint;
        const CachedTexture* three = texcache_getTexture(TILE, 3, 0, 1);
        ASSERT_NE(three, nullptr);
        ASSERT_NE(three->replacement, nullptr);
        EXPECT_EQ(three->replacement->palette, 3);
        EXPECT_EQ(three->palette, 3);
        EXPECT_EQ(three->effect, tint == 0x20 ? 0x20 : 0);
        hightileTints[3].flags = 0;
    }
}

// A tint with only flag 0x20 tints a palette-0 image but keys it by the image's own palette: every
// palette with that tint shares the one texture.
TEST_F(TexcacheTest, TintWithoutEffectsSharesThePaletteZeroImage) {
    writeReplacement("p0.art", 20);
    r_hightile = 1;
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "p0.art", 0, 0.5f, 1, 1, 0, 0), 0);
    hightileTints[5].flags = 0x20;
    hightileTints[6].flags = 0x20;
    const CachedTexture* first = texcache_getTexture(TILE, 5, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->flags & TEXFLAG_HIGHTILE);
    EXPECT_EQ(first->palette, 0);
    EXPECT_EQ(first->effect, 0x20);
    EXPECT_EQ(texcache_getTexture(TILE, 6, 0, 0), first);
    EXPECT_EQ(recordsOf(TILE), 1);
}

// A palette-0 image that may be made indexed stands in only for indexed draws: an RGBA draw in palette
// 3 keeps the palette-3 image.
TEST_F(TexcacheTest, IndexableImageServesIndexedDrawsOnly) {
    writeReplacement("p0.art", 20);
    writeReplacement("p3.art", 30);
    r_hightile = 1;
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "p0.art", HICR_INDEXABLE, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(TILE, 3, "p3.art", 0, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* rgba = texcache_getTexture(TILE, 3, 0, 1);
    ASSERT_NE(rgba, nullptr);
    ASSERT_NE(rgba->replacement, nullptr);
    EXPECT_EQ(rgba->replacement->palette, 3);
    EXPECT_FALSE(rgba->flags & TEXFLAG_INDEXED);
    const CachedTexture* indexed = texcache_getTexture(TILE, 3, 0, DRAWMETHOD_INDEXED | 1);
    ASSERT_NE(indexed, nullptr);
    ASSERT_NE(indexed->replacement, nullptr);
    EXPECT_EQ(indexed->replacement->palette, 0);
    EXPECT_TRUE(indexed->flags & TEXFLAG_INDEXED);
    EXPECT_NE(indexed, rgba);
}

// A detail map shares only the texture of a record made from the same file and still valid: another
// image, or an invalidated texture of the same file, means an upload of its own.
TEST_F(TexcacheTest, PaletteTwoFiftyFiveCopiesOnlyAValidTextureOfTheSameFile) {
    writeReplacement("detail.art", 20);
    writeReplacement("other.art", 30);
    r_hightile = 1;
    setTile(TILE + 1, 4, 2, 10);
    setTile(TILE + 2, 4, 2, 10);
    ASSERT_EQ(hightile_setReplacement(TILE + 1, 0, "other.art", 0, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(TILE + 2, 0, "detail.art", 0, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(TILE, 255, "detail.art", 0, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* other = texcache_getTexture(TILE + 1, 0, 0, 0);
    CachedTexture* stale = texcache_getTexture(TILE + 2, 0, 0, 0);
    ASSERT_TRUE(other && stale);
    stale->flags |= TEXFLAG_INVALID;
    recorder.uploads.clear();
    const CachedTexture* detail = texcache_getTexture(TILE, 255, 0, 0);
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(detail->texture, other->texture);
    EXPECT_NE(detail->texture, stale->texture);
    EXPECT_FALSE(detail->flags & TEXFLAG_SHAREDCOPY);
    EXPECT_EQ(levelZeroUploads(), 1u);
}

// An invalidated replacement is uploaded again into the record it had; two tiles whose images (not
// detail maps) name one file each get their own texture.
TEST_F(TexcacheTest, ReplacementsReloadInPlaceAndShareOnlyAsDetailMaps) {
    writeReplacement("shared.art", 20);
    r_hightile = 1;
    setTile(TILE + 1, 8, 4, 10);
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "shared.art", 0, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(TILE + 1, 0, "shared.art", 0, 0.5f, 1, 1, 0, 0), 0);
    CachedTexture* record = texcache_getTexture(TILE, 0, 0, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->flags & TEXFLAG_HIGHTILE);
    record->flags |= TEXFLAG_INVALID;
    recorder.uploads.clear();
    EXPECT_EQ(texcache_getTexture(TILE, 0, 0, 0), record);
    EXPECT_TRUE(record->flags & TEXFLAG_HIGHTILE);
    EXPECT_FALSE(record->flags & TEXFLAG_INVALID);
    EXPECT_EQ(levelZeroUploads(), 1u);

    recorder.uploads.clear();
    const CachedTexture* other = texcache_getTexture(TILE + 1, 0, 0, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->flags & TEXFLAG_SHAREDCOPY);
    EXPECT_NE(other->texture, record->texture);
    EXPECT_FLOAT_EQ(other->scaleX, 1.0f); // the 8 x 4 image over its own 8 x 4 tile
    EXPECT_EQ(levelZeroUploads(), 1u);
}

TEST_F(TexcacheTest, InvalidationByKind) {
    writeReplacement("p0.art", 20);
    r_hightile = 1;
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "p0.art", 0, 0.5f, 1, 1, 0, 0), 0);
    CachedTexture* hightile = texcache_getTexture(TILE, 0, 0, 0);
    r_hightile = 0;
    CachedTexture* art = texcache_getTexture(TILE, 0, 0, 0);
    CachedTexture* indexed = texcache_getTexture(TILE, 0, 0, DRAWMETHOD_INDEXED);
    ASSERT_TRUE(hightile && art && indexed);
    ASSERT_TRUE(hightile->flags & TEXFLAG_HIGHTILE);
    ASSERT_TRUE(indexed->flags & TEXFLAG_INDEXED);
    const struct {
        int kind;
        bool hightile, art, indexed;
    } rows[] = {
        {0, true, true, true}, {1, false, true, true}, {2, true, true, false}, {3, false, true, false}};
    for (const auto& row : rows) {
        for (CachedTexture* r : {hightile, art, indexed})
            r->flags &= ~TEXFLAG_INVALID;
        prism_invalidateTexturesByKind(row.kind);
        EXPECT_EQ(bool(hightile->flags & TEXFLAG_INVALID), row.hightile) << row.kind;
        EXPECT_EQ(bool(art->flags & TEXFLAG_INVALID), row.art) << row.kind;
        EXPECT_EQ(bool(indexed->flags & TEXFLAG_INVALID), row.indexed) << row.kind;
    }
}

// Detail maps (palette 255) of two tiles name one file that a third tile uses as its own image: the
// second lookup copies the texture, and every later lookup finds that copy.
TEST_F(TexcacheTest, PaletteTwoFiftyFiveCopyIsFoundByTheNextLookup) {
    writeReplacement("detail.art", 20);
    r_hightile = 1;
    setTile(TILE + 1, 4, 2, 10);
    ASSERT_EQ(hightile_setReplacement(TILE + 1, 0, "DETAIL.art", 0, 0.5f, 1, 1, 0, 0), 0);
    ASSERT_EQ(hightile_setReplacement(TILE, 255, "detail.art", 0, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* source = texcache_getTexture(TILE + 1, 0, 0, 0);
    ASSERT_NE(source, nullptr);
    // ART records lie in the buckets the copy's source is looked for in.
    setTile(TILE + 2, 4, 2, 10);
    ASSERT_NE(texcache_getTexture(TILE + 2, 0, 0, 0), nullptr);
    const size_t uploads = recorder.uploads.size();
    const CachedTexture* copy = texcache_getTexture(TILE, 255, 0, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->texture, source->texture);
    EXPECT_EQ(recorder.uploads.size(), uploads); // shared, not uploaded
    for (int frame = 0; frame < 3; frame++)
        EXPECT_EQ(texcache_getTexture(TILE, 255, 0, 0), copy);
    EXPECT_EQ(recordsOf(TILE), 1);

    // A reset deletes the shared texture once.
    const uint32_t shared = source->texture;
    prism_resetTextures(); // the first call only initialises
    EXPECT_TRUE(recorder.deleted.empty());
    prism_resetTextures();
    EXPECT_EQ(std::count(recorder.deleted.begin(), recorder.deleted.end(), shared), 1);
    for (const CachedTexture* head : texBuckets)
        EXPECT_EQ(head, nullptr);
}

// A replacement that cannot be read falls back to the ART tile; a missing file is dropped from the
// registry.
TEST_F(TexcacheTest, BadReplacementsFallBackToTheArtTile) {
    r_hightile = 1;
    // An ART file claiming a negative width would pass its length test.
    auto negative = artFile(0, 0, -8, 4, 0);
    negative.resize(24 + 64, 1);
    ASSERT_EQ(writeFile(tempDir() + "/negative.art", negative), 0);
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "negative.art", 0, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* record = texcache_getTexture(TILE, 0, 0, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->flags & TEXFLAG_HIGHTILE);
    EXPECT_NE(hightile_findReplacement(TILE, 0, 1), nullptr); // a decode failure keeps it

    ASSERT_EQ(hightile_setReplacement(TILE, 0, "missing.art", 0, 0.5f, 1, 1, 0, 0), 0);
    record = texcache_getTexture(TILE, 0, 0, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->flags & TEXFLAG_HIGHTILE);
    EXPECT_EQ(hightile_findReplacement(TILE, 0, 1), nullptr);
}

TEST_F(TexcacheTest, MaskedWallKeptForLaterOnlyForPartialAlpha) {
    // ART textures with transparent texels are cut-outs: drawn at once.
    pixels[TILE][0] = 255;
    EXPECT_EQ(prism_maskedWallKeptForLater(TILE, 0), 0);
    CachedTexture* record = texcache_getTexture(TILE, 0, 0, DRAWMETHOD_WALL | 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags & (TEXFLAG_HASALPHA | TEXFLAG_CUTOUTALPHA),
              TEXFLAG_HASALPHA | TEXFLAG_CUTOUTALPHA);
    record->flags &= ~TEXFLAG_CUTOUTALPHA;
    EXPECT_EQ(prism_maskedWallKeptForLater(TILE, 0), 1);
}

TEST_F(TexcacheTest, SpriteSortingTests) {
    sprite tspr{};
    tspr.picnum = TILE;
    tspr.owner = 3;
    EXPECT_EQ(prism_spriteIsTranslucent(&tspr), 0);
    tspr.cstat = 0x2;
    EXPECT_EQ(prism_spriteIsTranslucent(&tspr), 1);
    tspr.cstat = 0;
    tspr.clipdist = 0x2;
    EXPECT_EQ(prism_spriteIsTranslucent(&tspr), 1);
    tspr.clipdist = 0;
    spriteExtension[3].alpha = 0.5f;
    EXPECT_EQ(prism_spriteIsTranslucent(&tspr), 1);
    spriteExtension[3].alpha = 0;
    // No model layer: nothing is drawn as a model.
    EXPECT_EQ(prism_spriteDrawnAsModel(&tspr), 0);
}

// A tile with a model sorts as a model only while models are on, and never with the extension's no-model
// flag.
TEST_F(TexcacheTest, ATileWithAModelSortsAsAModelWhileModelsAreOn) {
    prismSortHooks.tileHasModel = [](int tile, int) { return tile == TILE ? 1 : 0; };
    const struct {
        int32_t models;
        int16_t picnum;
        uint8_t extensionFlags;
        int expected;
    } cases[] = {
        {1, TILE, 0, 1}, {0, TILE, 0, 0}, {2, TILE, 0, 0}, {1, TILE + 1, 0, 0}, {1, TILE, SPREXT_NOMODEL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.models << " " << c.picnum << " " << int(c.extensionFlags));
        r_models = c.models;
        spriteExtension[3].flags = c.extensionFlags;
        sprite tspr{};
        tspr.picnum = c.picnum;
        tspr.owner = 3;
        EXPECT_EQ(prism_spriteDrawnAsModel(&tspr), c.expected);
    }
    spriteExtension[3].flags = 0;
    r_models = 0;
}

// A sprite drawn as a voxel model sorts as a model: a voxel-slot tsprite whose slot has a model, or, with
// voxels on, a tile whose voxel slot has one. Such a voxel is never translucent while its slot's flag bit
// 0 is set.
TEST_F(TexcacheTest, VoxelSpritesSortAsModels) {
    prismSortHooks.voxelModel = [](int slot, float* x, float* z, float* o, float* s) {
        *x = *z = *o = 0;
        *s = 1;
        // (The slot past the table answers too: it must never be asked.)
        return slot == 7 || slot == 0 || slot == MAXVOXELS ? 1 : 0;
    };
    const struct {
        int16_t picnum;
        uint8_t clipdist;
        int32_t voxels;
        int16_t slotOfTile;
        int expected;
    } cases[] = {
        {7, 0x10, 0, -1, 1},                                 // voxel slot 7
        {0, 0x10, 0, -1, 1},                                 // voxel slot 0
        {8, 0x10, 1, -1, 0},                                 // slot 8 has none
        {TILE, 0, 1, 7, 1},                                  // the tile's slot 7, voxels on
        {TILE, 0, 0, 7, 0},                                  // voxels off
        {TILE, 0, 1, 8, 0},                                  // the tile's slot has none
        {TILE, 0, 1, 0, 1},                                  // the tile's slot 0, voxels on
        {TILE, 0, 1, -1, 0},                                 // the tile has no slot
        {TILE, 0, 1, 2048, 0},                               // past the slots
        {2048, 0x10, 0, -1, 0},                              // a voxel-slot picture past the slots
        {TILE, 0, 1, MAXVOXELS, 0}, {MAXTILES, 0, 1, -1, 0}, // a picture past the tiles has no slot
    };
    voxelSlotCount = 7; // (what lies past the tile-to-slot table, were it read)
    for (const auto& c : cases) {
        sprite tspr{};
        tspr.picnum = c.picnum;
        tspr.clipdist = c.clipdist;
        tspr.owner = 3;
        r_voxels = c.voxels;
        tileToVoxel[TILE] = c.slotOfTile;
        EXPECT_EQ(prism_spriteDrawnAsModel(&tspr), c.expected)
            << c.picnum << " " << int(c.clipdist) << " " << c.voxels << " " << c.slotOfTile;
        // Translucent by its cstat, unless drawn as a voxel whose slot says otherwise.
        tspr.cstat = 0x2;
        const int slot = c.clipdist ? c.picnum : c.slotOfTile;
        for (uint8_t flag : {0, 1}) {
            if (slot >= 0 && slot < MAXVOXELS) voxelFlags[slot] = flag;
            EXPECT_EQ(prism_spriteIsTranslucent(&tspr), c.expected && flag ? 0 : 1)
                << c.picnum << " " << int(flag);
            if (slot >= 0 && slot < MAXVOXELS) voxelFlags[slot] = 0;
        }
    }
    // Tile 0 is a tile like any other.
    tileToVoxel[TILE] = -1;
    tileToVoxel[0] = 7;
    r_voxels = 1;
    sprite zero{};
    zero.owner = 3;
    EXPECT_EQ(prism_spriteDrawnAsModel(&zero), 1);
    tileToVoxel[0] = -1;
    // A voxel-slot picture past the slots is taken as a tile.
    tileToVoxel[2048] = 7;
    sprite past{};
    past.picnum = 2048;
    past.clipdist = 0x10;
    past.owner = 3;
    EXPECT_EQ(prism_spriteDrawnAsModel(&past), 1);
    tileToVoxel[2048] = -1;
    voxelSlotCount = 0;
}

// Filter settings are applied again to every texture that is not indexed (and its fullbright companion)
// in the GL renderers; render mode 0 has no GL textures to touch.
TEST_F(TexcacheTest, FilterRefreshOnlyInTheGlRenderers) {
    currentRendmode = 3;
    r_useindexedcolortextures = 0;
    ASSERT_NE(texcache_getTexture(TILE, 0, 0, 0), nullptr);
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    ASSERT_NE(texcache_getTexture(TILE, 0, 0, DRAWMETHOD_INDEXED), nullptr);
    auto filterCalls = [] {
        return std::count_if(recorder.calls.begin(), recorder.calls.end(), [](const std::string& c) {
            return c.rfind("texParameteri 0x2801", 0) == 0 || c.rfind("texParameteri 0x2800", 0) == 0;
        });
    };
    for (int32_t mode : {0, 3}) {
        currentRendmode = mode;
        recorder.calls.clear();
        prism_refreshTextureFilters();
        // Minification and magnification of the one RGBA texture; the indexed one is left alone.
        EXPECT_EQ(filterCalls(), mode == 0 ? 0 : 2) << mode;
    }
    currentRendmode = 0;
}

// Tiles and palettes outside the tables have no texture.
TEST_F(TexcacheTest, TilesAndPalettesOutsideTheTablesHaveNoTexture) {
    r_hightile = 1;
    for (const auto& [tile, palette] : std::vector<std::pair<int, int>>{
             {-1, 0}, {-30000, 0}, {MAXTILES, 0}, {TILE, -1}, {TILE, 256}, {-1, 256}})
        EXPECT_EQ(texcache_getTexture(tile, palette, 0, 0), nullptr) << tile << " " << palette;
}

// Tile 0 is a tile like any other; a palette past the table has no texture even where palette 0 has a
// replacement it could fall back to.
TEST_F(TexcacheTest, TileZeroHasATextureAndPaletteTwoFiftySixNone) {
    r_hightile = 1;
    setTile(0, 4, 2, 10);
    const CachedTexture* art = texcache_getTexture(0, 0, 0, 0);
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->tile, 0);
    writeReplacement("forty.art", 3);
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "forty.art", 0, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* replaced = texcache_getTexture(TILE, 5, 0, 0);
    ASSERT_NE(replaced, nullptr);
    EXPECT_TRUE(replaced->flags & TEXFLAG_HIGHTILE);
    EXPECT_EQ(texcache_getTexture(TILE, 256, 0, 0), nullptr);
}

// A replacement whose file has gone when its record is uploaded again is dropped, and the ART tile is
// drawn; one whose file no longer decodes is kept (and the ART tile drawn this time).
TEST_F(TexcacheTest, AReloadOfAVanishedFileDropsTheReplacementAndABadOneKeepsIt) {
    r_hightile = 1;
    auto negative = artFile(0, 0, -8, 4, 0);
    negative.resize(24 + 64, 1);
    for (const bool vanished : {true, false}) {
        SCOPED_TRACE(vanished);
        const std::string path = tempDir() + "/reload.art";
        writeReplacement("reload.art", 3);
        ASSERT_EQ(hightile_setReplacement(TILE, 0, "reload.art", 0, 0.5f, 1, 1, 0, 0), 0);
        const CachedTexture* first = texcache_getTexture(TILE, 0, 0, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->flags & TEXFLAG_HIGHTILE);
        if (vanished)
            ASSERT_EQ(std::remove(path.c_str()), 0);
        else
            ASSERT_EQ(writeFile(path, negative), 0);
        prism_invalidateTextureRecords(0);
        const CachedTexture* again = texcache_getTexture(TILE, 0, 0, 0);
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->flags & TEXFLAG_HIGHTILE);
        EXPECT_EQ(hightile_findReplacement(TILE, 0, 1) == nullptr, vanished);
    }
}

// Anisotropy is set on a refreshed texture only where the driver offers more than 1.
TEST_F(TexcacheTest, AnisotropyOnlyWhereTheDriverOffersMoreThanOne) {
    currentRendmode = 3;
    r_useindexedcolortextures = 0;
    ASSERT_NE(texcache_getTexture(TILE, 0, 0, 0), nullptr);
    const struct {
        float maximum;
        size_t expected;
    } cases[] = {{1.0f, 0}, {1.5f, 1}, {16.0f, 1}};
    for (const auto& c : cases) {
        glInfo.maxAnisotropy = c.maximum;
        recorder.calls.clear();
        prism_refreshTextureFilters();
        const size_t seen =
            size_t(std::count_if(recorder.calls.begin(), recorder.calls.end(), [](const std::string& call) {
                return call.rfind("texParameterf 0x84fe", 0) == 0;
            }));
        EXPECT_EQ(seen, c.expected) << c.maximum;
    }
    glInfo.maxAnisotropy = 1.0f;
    currentRendmode = 0;
}

// A skybox face's record is found again by the next lookup of that face, and only of that face.
TEST_F(TexcacheTest, ASkyboxFaceIsFoundAgainByItsNextLookup) {
    r_hightile = 1;
    static const char* const faces[6] = {"f1.art", "f2.art", "f3.art", "f4.art", "f5.art", "f6.art"};
    for (int k = 0; k < 6; k++)
        writeReplacement(faces[k], uint8_t(k + 1));
    ASSERT_EQ(hightile_setSkybox(TILE, 0, faces, 0), 0);
    drawingSkybox = 2;
    const CachedTexture* first = texcache_getTexture(TILE, 0, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->skyboxFace, 2);
    const size_t uploads = levelZeroUploads();
    EXPECT_EQ(texcache_getTexture(TILE, 0, 0, 0), first);
    EXPECT_EQ(levelZeroUploads(), uploads);
    drawingSkybox = 3;
    const CachedTexture* third = texcache_getTexture(TILE, 0, 0, 0);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, first);
    EXPECT_EQ(third->skyboxFace, 3);
    drawingSkybox = 2;
    EXPECT_EQ(texcache_getTexture(TILE, 0, 0, 0), first);
    // A palette without faces of its own draws palette 0's (untinted, so the same record).
    EXPECT_EQ(texcache_getTexture(TILE, 6, 0, 0), first);
    drawingSkybox = 0;
}

} // namespace
