// Replacement images made into textures, with fake GL entries: the RGBA path with its margin and
// flags, the indexed path with the alpha cut and closest colours, and pictures too large for the driver.

#include "engine/prism/prism_upload.h"

#include "engine/art/colormatch.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_texcache.h"
#include "tests/prism/prism_gltest.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace {

using prismgl::recorder;

constexpr int HIGHTILE_TILE = 90;

// An uncompressed top-down 32-bit TGA of B, G, R, A texels, row by row.
std::vector<uint8_t> tga(int width, int height, const std::vector<uint8_t>& texels) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width);
    bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height);
    bytes[15] = uint8_t(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // top-down, 8 alpha bits
    bytes.insert(bytes.end(), texels.begin(), texels.end());
    return bytes;
}

class UploadHightileTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        prismgl::installFakes();
        glInfo.features = GLFEATURE_NPOT | GLFEATURE_BGRA;
        glInfo.maxTextureSize = 16384;
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
        initLookupTables();
        // Colour i is (i, 255 - i, (i * 7) & 255): no two alike.
        for (int i = 0; i < 256; i++) {
            defaultPalette[i * 3] = uint8_t(i);
            defaultPalette[i * 3 + 1] = uint8_t(255 - i);
            defaultPalette[i * 3 + 2] = uint8_t(i * 7);
        }
        palette_setCurrent(0, 0, 0);
        colormatch_initWeights(30, 59, 11);
        colormatch_initOffsets();
        colormatch_setPalette(defaultPalette);
        hightile_reset();
        r_hightile = 1;
        tiles_setSize(HIGHTILE_TILE, 4, 2);
        tilePixels[HIGHTILE_TILE] = tilePixelBytes;
    }
    void TearDown() override {
        tilePixels[HIGHTILE_TILE] = nullptr;
        OstravelTest::TearDown();
    }
    uint8_t tilePixelBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

std::vector<uint8_t> colour(int index, int alpha) {
    return {uint8_t(index * 7), uint8_t(255 - index), uint8_t(index), uint8_t(alpha)};
}

// A 5 x 3 picture with one translucent texel over a 4 x 2 tile, without non-power-of-two textures:
// an 8 x 4 texture, the picture repeated into the margin; partial alpha, so not a cut-out.
TEST_F(UploadHightileTest, RgbaReplacementRepeatedIntoItsMargin) {
    glInfo.features = GLFEATURE_BGRA;
    std::vector<uint8_t> texels;
    for (int i = 0; i < 15; i++) {
        const auto c = colour(10 + i, i == 7 ? 128 : 255);
        texels.insert(texels.end(), c.begin(), c.end());
    }
    ASSERT_EQ(writeFile(tempDir() + "/five.tga", tga(5, 3, texels)), 0);
    ASSERT_EQ(hightile_setReplacement(HIGHTILE_TILE, 0, "five.tga", 0x2, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* record = texcache_getTexture(HIGHTILE_TILE, 0, 0, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->flags & TEXFLAG_HIGHTILE);
    EXPECT_TRUE(record->flags & TEXFLAG_HASALPHA);
    EXPECT_FALSE(record->flags & TEXFLAG_CUTOUTALPHA);
    EXPECT_TRUE(record->flags & TEXFLAG_TRILINEAR);
    EXPECT_EQ(record->width, 5);
    EXPECT_EQ(record->height, 3);
    EXPECT_FLOAT_EQ(record->scaleX, 5.0f / 4.0f);
    EXPECT_FLOAT_EQ(record->scaleY, 3.0f / 2.0f);
    ASSERT_FALSE(recorder.uploads.empty());
    const prismgl::Upload& level0 = recorder.uploads[0];
    EXPECT_EQ(level0.width, 8);
    EXPECT_EQ(level0.height, 4);
    const auto at = [&](int x, int y) {
        return std::vector<uint8_t>(level0.pixels.begin() + (y * 8 + x) * 4,
                                    level0.pixels.begin() + (y * 8 + x) * 4 + 4);
    };
    EXPECT_EQ(at(0, 0), colour(10, 255));
    EXPECT_EQ(at(5, 0), at(0, 0));
    EXPECT_EQ(at(7, 1), at(2, 1));
    EXPECT_EQ(at(3, 3), at(3, 0));
    EXPECT_EQ(at(6, 3), at(1, 0));
}

// A replacement not larger than its tile once downsized gets the flag that exempts it from downsizing:
// either side of the 4 x 2 tile at least as large as the picture's side shifted by r_downsize, each side
// alone and at the boundary.
TEST_F(UploadHightileTest, ArtSizedFlagFollowsTheDownsize) {
    const struct {
        int w, h, downsize;
        bool artSized;
    } rows[] = {
        {8, 4, 0, false},  {8, 4, 1, true}, {8, 4, 2, true}, // both sides reach the tile's at 1
        {8, 8, 1, true},                                     // the width alone, exactly
        {16, 2, 1, true},                                    // the height alone
        {16, 6, 1, false},                                   // neither
        {10, 6, 1, false},                                   // the width one short of the boundary
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h) + " >> " +
                     std::to_string(row.downsize));
        std::vector<uint8_t> texels(size_t(row.w) * row.h * 4, 255);
        const std::string name = "p" + std::to_string(row.w) + "x" + std::to_string(row.h) + ".tga";
        ASSERT_EQ(writeFile(tempDir() + "/" + name, tga(row.w, row.h, texels)), 0);
        r_downsize = row.downsize;
        ASSERT_EQ(hightile_setReplacement(HIGHTILE_TILE, 0, name.c_str(), 0, 0.5f, 1, 1, 0, 0), 0);
        prism_invalidateTexturesByKind(0);
        ASSERT_NE(texcache_getTexture(HIGHTILE_TILE, 0, 0, 0), nullptr);
        EXPECT_EQ(bool(hightile_findReplacement(HIGHTILE_TILE, 0, 1)->flags & HICR_ARTSIZED), row.artSized);
    }
}

// An indexable replacement drawn indexed: texels below the alpha cut become the transparent index, the
// others the closest palette colour; one channel, transposed like an ART tile.
TEST_F(UploadHightileTest, IndexedReplacementTakesClosestColoursAndTheAlphaCut) {
    std::vector<uint8_t> texels;
    const int indices[6] = {3, 40, 200, 254, 17, 99};
    for (int i = 0; i < 6; i++) {
        const auto c = colour(indices[i], i == 4 ? 100 : 255); // alpha 100 is below the cut of 127
        texels.insert(texels.end(), c.begin(), c.end());
    }
    ASSERT_EQ(writeFile(tempDir() + "/three.tga", tga(3, 2, texels)), 0);
    ASSERT_EQ(hightile_setReplacement(HIGHTILE_TILE, 0, "three.tga", HICR_INDEXABLE, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* record = texcache_getTexture(HIGHTILE_TILE, 0, 0, DRAWMETHOD_INDEXED | 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags & (TEXFLAG_INDEXED | TEXFLAG_HIGHTILE | TEXFLAG_HASALPHA | TEXFLAG_CUTOUTALPHA),
              TEXFLAG_INDEXED | TEXFLAG_HIGHTILE | TEXFLAG_HASALPHA | TEXFLAG_CUTOUTALPHA);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    const prismgl::Upload& upload = recorder.uploads[0];
    EXPECT_EQ(upload.format, uint32_t(GL_RED));
    EXPECT_EQ(upload.width, 2); // transposed: as wide as the picture is high
    EXPECT_EQ(upload.height, 3);
    // Column-major: column 0 = (3, 254), column 1 = (40, transparent), column 2 = (200, 99).
    EXPECT_EQ(upload.pixels, (std::vector<uint8_t>{3, 254, 40, 255, 200, 99}));
    // Drawn without indexed colour, an indexable replacement is an RGBA texture of its own.
    recorder.uploads.clear();
    const CachedTexture* plain = texcache_getTexture(HIGHTILE_TILE, 0, 0, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, record);
    EXPECT_FALSE(plain->flags & TEXFLAG_INDEXED);
    ASSERT_FALSE(recorder.uploads.empty());
    EXPECT_NE(recorder.uploads[0].format, uint32_t(GL_RED));
    // Not indexed without the definitions' flag: an RGBA texture.
    ASSERT_EQ(hightile_setReplacement(HIGHTILE_TILE, 0, "three.tga", 0, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* rgba = texcache_getTexture(HIGHTILE_TILE, 0, 0, DRAWMETHOD_INDEXED | 1);
    ASSERT_NE(rgba, nullptr);
    EXPECT_FALSE(rgba->flags & TEXFLAG_INDEXED);
}

// A picture larger than the driver allows is refused before anything is allocated for it; the ART tile
// is drawn instead.
TEST_F(UploadHightileTest, PictureLargerThanTheDriverFallsBackToTheArtTile) {
    glInfo.maxTextureSize = 64;
    std::vector<uint8_t> texels(128 * 1 * 4, 255);
    ASSERT_EQ(writeFile(tempDir() + "/wide.tga", tga(128, 1, texels)), 0);
    ASSERT_EQ(hightile_setReplacement(HIGHTILE_TILE, 0, "wide.tga", 0, 0.5f, 1, 1, 0, 0), 0);
    int32_t length, w, h, tw, th;
    bool isArt;
    EXPECT_FALSE(prism_readImageSize("wide.tga", &length, &w, &h, &tw, &th, &isArt));
    const CachedTexture* record = texcache_getTexture(HIGHTILE_TILE, 0, 0, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->flags & TEXFLAG_HIGHTILE);
    glInfo.maxTextureSize = 128;
    EXPECT_TRUE(prism_readImageSize("wide.tga", &length, &w, &h, &tw, &th, &isArt));
    EXPECT_FALSE(isArt);
    EXPECT_EQ(w, 128);
}

// Skybox faces: a face that exists gives a skybox record sized per 64 texels.
TEST_F(UploadHightileTest, SkyboxFaces) {
    std::vector<uint8_t> texels(4 * 4 * 4, 255);
    ASSERT_EQ(writeFile(tempDir() + "/face.tga", tga(4, 4, texels)), 0);
    const char* faces[6] = {"face.tga", "face.tga", "face.tga", "face.tga", "face.tga", "face.tga"};
    ASSERT_EQ(hightile_setSkybox(HIGHTILE_TILE, 0, faces, 0), 0);
    drawingSkybox = 3;
    const CachedTexture* record = texcache_getTexture(HIGHTILE_TILE, 0, 0, 4);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->flags & TEXFLAG_SKYBOX);
    EXPECT_EQ(record->skyboxFace, 3);
    EXPECT_FLOAT_EQ(record->scaleX, 4.0f / 64.0f);
    EXPECT_EQ(texcache_getTexture(HIGHTILE_TILE, 0, 0, 4), record);
    // A tile with a replacement but no skybox has no face; one without replacements keeps its ART.
    ASSERT_EQ(hightile_setReplacement(HIGHTILE_TILE + 1, 0, "face.tga", 0, 0.5f, 1, 1, 0, 0), 0);
    EXPECT_EQ(texcache_getTexture(HIGHTILE_TILE + 1, 0, 0, 4), nullptr);
    tiles_setSize(HIGHTILE_TILE + 2, 2, 2);
    const CachedTexture* art = texcache_getTexture(HIGHTILE_TILE + 2, 0, 0, 4);
    ASSERT_NE(art, nullptr);
    EXPECT_FALSE(art->flags & TEXFLAG_HIGHTILE);
    drawingSkybox = 0;
}

} // namespace

// A picture read whole: an ART file holding one tile (5 wide, 3 high) gives each texel the palette's
// colour of its index in B, G, R, A order, index 255 transparent black; and the alpha kinds of a picture:
// alphas of only 0 and 255 make a cut-out, a partial alpha does not, and only alphas of 255 are opaque.
TEST_F(UploadHightileTest, PicturesGiveTheirTexelsAndTheirAlphaKinds) {
    std::vector<uint8_t> art = prismgl::artFile(7, 7, 5, 3, 0);
    const auto indexAt = [](int x, int y) {
        return (x == 1 && y == 2) || (x == 4 && y == 0) ? 255 : 20 + 3 * x + y;
    };
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 3; y++)
            art[size_t(24 + x * 3 + y)] = uint8_t(indexAt(x, y)); // column-major
    ASSERT_EQ(writeFile(tempDir() + "/tile.art", art), 0);
    int32_t length, width, height, texWidth, texHeight;
    bool cutout, opaque;
    uint8_t* pixels = prism_loadImageRGBA("tile.art", &length, &width, &height, &texWidth, &texHeight,
                                          &cutout, 0, 0, &opaque);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(texWidth, 5);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            const int i = indexAt(x, y);
            const std::vector<uint8_t> want =
                i == 255 ? std::vector<uint8_t>{0, 0, 0, 0}
                         : std::vector<uint8_t>{uint8_t((i * 7) & 255), uint8_t(255 - i), uint8_t(i), 255};
            EXPECT_EQ(std::vector<uint8_t>(pixels + (y * 5 + x) * 4, pixels + (y * 5 + x) * 4 + 4), want)
                << x << ", " << y;
        }
    EXPECT_TRUE(cutout);
    EXPECT_FALSE(opaque);
    memory_free(pixels);

    const struct {
        uint8_t alphas[2];
        bool cutout, opaque;
    } rows[] = {
        {{255, 255}, true, true}, {{0, 255}, true, false}, {{255, 128}, false, false}, {{0, 0}, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.alphas[1]));
        const std::vector<uint8_t> texels = {10, 20, 30, row.alphas[0], 40, 50, 60, row.alphas[1]};
        ASSERT_EQ(writeFile(tempDir() + "/pair.tga", tga(2, 1, texels)), 0);
        pixels = prism_loadImageRGBA("pair.tga", &length, &width, &height, &texWidth, &texHeight, &cutout, 0,
                                     0, &opaque);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(cutout, row.cutout);
        EXPECT_EQ(opaque, row.opaque);
        memory_free(pixels);
    }
}

// One replacement record driven through the upload directly: the store's header (the size shifted by
// the quality, bit 0x1 for a side that is not a power of two, 0x2 alpha, 0x8 with the quality-free flags)
// for non-square pictures; a reload of the same size rewrites the texture, another size allocates it
// again, for the RGBA and for the indexed path; each skybox face reads its own file; an empty file
// cannot be decoded (-1) but is there, unlike a missing one (-2).
TEST_F(UploadHightileTest, StoresReloadsFacesAndEmptyFiles) {
    const auto write = [&](const char* name, int w, int h, uint8_t alpha) {
        std::vector<uint8_t> texels;
        for (int i = 0; i < w * h; i++) {
            const auto c = colour(20 + i % 200, i == 0 ? alpha : 255);
            texels.insert(texels.end(), c.begin(), c.end());
        }
        ASSERT_EQ(writeFile(tempDir() + "/" + name, tga(w, h, texels)), 0);
    };
    write("tall.tga", 8, 6, 255);  // height not a power of two
    write("wide.tga", 12, 8, 128); // width not a power of two, translucent
    write("pot.tga", 16, 8, 255);
    write("narrow.tga", 3, 6, 255); // as high as tall.tga: only the width changes
    static std::vector<int32_t> stored;
    prismUploadCacheHooks.load = nullptr; // the cache files are not open: every picture is decoded
    prismUploadCacheHooks.store = [](const char*, int32_t w, int32_t h, int32_t quality, int32_t flags) {
        stored = {w, h, quality, flags};
    };
    glInfo.features |= GLFEATURE_TEXTURE_COMPRESSION;
    r_texcache = 2;
    r_texcompr = 2;
    r_downsize = 1;
    tiles_setSize(HIGHTILE_TILE, 2, 1); // smaller than every picture once downsized
    const struct {
        const char* file;
        uint8_t flags;
        std::vector<int32_t> header;
    } stores[] = {
        {"tall.tga", 0, {4, 3, 1, 0x1}},
        {"wide.tga", 0, {6, 4, 1, 0x3}},
        {"wide.tga", HICR_NODOWNSIZE, {12, 8, 0, 0xB}},
        {"pot.tga", 0, {8, 4, 1, 0}},
    };
    for (const auto& row : stores) {
        SCOPED_TRACE(row.file);
        HightileReplacement replacement{};
        replacement.fileName = const_cast<char*>(row.file);
        replacement.flags = row.flags;
        CachedTexture record{};
        stored.clear();
        ASSERT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &replacement, 0, &record, {true, 0}), 0);
        EXPECT_EQ(stored, row.header);
    }
    // Stored with r_texcompr 2 always, with 1 only when the picture is larger than its tile.
    const struct {
        int texcompr, tileWidth;
        bool stored;
    } settings[] = {{2, 8, true}, {1, 2, true}, {1, 8, false}, {0, 2, false}};
    for (const auto& row : settings) {
        SCOPED_TRACE(std::to_string(row.texcompr) + " " + std::to_string(row.tileWidth));
        r_texcompr = row.texcompr;
        tiles_setSize(HIGHTILE_TILE, row.tileWidth, 1);
        HightileReplacement replacement{};
        replacement.fileName = const_cast<char*>("tall.tga");
        CachedTexture record{};
        stored.clear();
        ASSERT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &replacement, 0, &record, {true, 0}), 0);
        EXPECT_EQ(!stored.empty(), row.stored);
    }
    r_texcompr = 2;
    r_downsize = 0;
    prismUploadCacheHooks.store = nullptr;

    // A new record gets a texture of its own whatever it held; an old one without a texture gets one.
    HightileReplacement again{};
    again.fileName = const_cast<char*>("tall.tga");
    CachedTexture copied{};
    copied.texture = 4321;
    ASSERT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &again, 0, &copied, {true, 0}), 0);
    EXPECT_NE(copied.texture, 4321u);
    CachedTexture bare{};
    ASSERT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &again, 0, &bare, {false, 0}), 0);
    EXPECT_NE(bare.texture, 0u);

    for (const uint32_t method : {0u, uint32_t(DRAWMETHOD_INDEXED)}) {
        SCOPED_TRACE(method);
        HightileReplacement replacement{};
        replacement.fileName = const_cast<char*>("tall.tga");
        replacement.flags = HICR_INDEXABLE;
        replacement.alphacut = 0.5f;
        CachedTexture record{};
        ASSERT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &replacement, method, &record, {true, 0}), 0);
        const uint32_t first = record.texture;
        recorder.uploads.clear();
        ASSERT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &replacement, method, &record, {false, 0}), 0);
        EXPECT_EQ(record.texture, first);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_TRUE(recorder.uploads[0].sub);
        replacement.fileName = const_cast<char*>("narrow.tga");
        recorder.uploads.clear();
        ASSERT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &replacement, method, &record, {false, 0}), 0);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_FALSE(recorder.uploads[0].sub);
        EXPECT_EQ(record.width, 3);
        EXPECT_EQ(record.height, 6);
    }

    const char* names[6] = {"f1.tga", "f2.tga", "f3.tga", "f4.tga", "f5.tga", "f6.tga"};
    HightileSkybox skybox{};
    for (int face = 0; face < 6; face++) {
        write(names[face], 2 + face, 7 - face, 255);
        skybox.faces[face] = const_cast<char*>(names[face]);
    }
    HightileReplacement sky{};
    sky.skybox = &skybox;
    for (int face = 1; face <= 6; face++) {
        SCOPED_TRACE(face);
        CachedTexture record{};
        ASSERT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, face, &sky, 0, &record, {true, 0}), 0);
        EXPECT_EQ(record.width, 1 + face);
        EXPECT_EQ(record.height, 8 - face);
        EXPECT_EQ(record.skyboxFace, face);
    }
    CachedTexture none{};
    EXPECT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 7, &sky, 0, &none, {true, 0}), -1);
    EXPECT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &sky, 0, &none, {true, 0}), -1);

    ASSERT_EQ(writeFile(tempDir() + "/empty.tga", std::vector<uint8_t>{}), 0);
    HightileReplacement empty{};
    empty.fileName = const_cast<char*>("empty.tga");
    EXPECT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &empty, 0, &none, {true, 0}), -1);
    empty.fileName = const_cast<char*>("absent.tga");
    EXPECT_EQ(prism_uploadHightile(HIGHTILE_TILE, 0, 0, &empty, 0, &none, {true, 0}), -2);
}

// A replacement's tint works on its colours whatever the driver's texel order: a colourising tint that
// keeps red only leaves a red texel red and makes a blue one black, with and without BGRA textures.
TEST_F(UploadHightileTest, TintTakesTheColoursInTheirOwnOrderOnEveryDriver) {
    const std::vector<uint8_t> blueThenRed = {255, 0, 0, 255, 0, 0, 255, 255}; // B, G, R, A
    ASSERT_EQ(writeFile(tempDir() + "/two.tga", tga(2, 1, blueThenRed)), 0);
    hightile_setTint(5, 64, 0, 0, 0, 0, 0, HIGHTILE_TINT_COLORIZE);
    for (const uint32_t features : {uint32_t(GLFEATURE_NPOT | GLFEATURE_BGRA), uint32_t(GLFEATURE_NPOT)}) {
        SCOPED_TRACE(features);
        glInfo.features = features;
        int32_t length, width, height, texWidth, texHeight;
        bool cutout, opaque;
        uint8_t* pixels = prism_loadImageRGBA("two.tga", &length, &width, &height, &texWidth, &texHeight,
                                              &cutout, HIGHTILE_TINT_COLORIZE, 5, &opaque);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8),
                  std::vector<uint8_t>({0, 0, 0, 255, 0, 0, 255, 255}));
        memory_free(pixels);
    }
}
