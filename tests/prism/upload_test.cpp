// Texture upload with fake GL entries: the mip chain and its averaging, the edge fill, the size
// limits, the image probes, ART texels in both pixel orders, wall emulation, fullbright companions and
// the indexed textures in and out of tile sheets.

#include "engine/prism/prism_upload.h"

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
#include "engine/prism/prism_tilesheet.h"
#include "engine/video/videomode.h"
#include "tests/prism/prism_gltest.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <GL/glext.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using prismgl::artFile;
using prismgl::recorder;

constexpr int UPLOAD_TILE = 77;

class UploadTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        prismgl::installFakes();
        glInfo.features = GLFEATURE_NPOT | GLFEATURE_BGRA;
        glInfo.maxTextureSize = 16384;
        glInfo.maxAnisotropy = 8.0f;
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
        // Colour i of the palette is (i, 2i, 3i) in 8-bit components.
        for (int i = 0; i < 256; i++) {
            defaultPalette[i * 3] = uint8_t(i);
            defaultPalette[i * 3 + 1] = uint8_t(2 * i);
            defaultPalette[i * 3 + 2] = uint8_t(3 * i);
        }
        initLookupTables(); // the brightness curves
        palette_setCurrent(0, 0, 0);
    }
    void TearDown() override {
        for (auto& entry : pixels)
            tilePixels[entry.first] = nullptr;
        OstravelTest::TearDown();
    }
    // The tile's pixels, column-major: `columns` lists each column top to bottom.
    void setTile(int tile, const std::vector<std::vector<uint8_t>>& columns) {
        std::vector<uint8_t>& bytes = pixels[tile];
        bytes.clear();
        for (const auto& column : columns)
            bytes.insert(bytes.end(), column.begin(), column.end());
        tiles_setSize(tile, int(columns.size()), int(columns[0].size()));
        tilePixels[tile] = bytes.data();
    }
    std::vector<const prismgl::Upload*> uploadsOf(uint32_t texture) const {
        std::vector<const prismgl::Upload*> out;
        for (const auto& upload : recorder.uploads)
            if (upload.texture == texture) out.push_back(&upload);
        return out;
    }
    static std::vector<uint8_t> texel(const prismgl::Upload& upload, int x, int y) {
        const size_t at = (size_t(y) * upload.width + x) * 4;
        return {upload.pixels.begin() + long(at), upload.pixels.begin() + long(at) + 4};
    }
    std::map<int, std::vector<uint8_t>> pixels;
};

std::vector<uint8_t> bgra(int b, int g, int r, int a) {
    return {uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a)};
}

TEST_F(UploadTest, MipChainSizes) {
    const struct {
        int w, h;
        std::vector<std::pair<int, int>> levels;
    } rows[] = {
        {1, 1, {{1, 1}}},
        {4, 1, {{4, 1}, {2, 1}, {1, 1}}},
        {1, 4, {{1, 4}, {1, 2}, {1, 1}}},
        {3, 5, {{3, 5}, {1, 2}, {1, 1}}},
    };
    for (const auto& row : rows) {
        recorder.uploads.clear();
        std::vector<uint8_t> texels(size_t(row.w) * row.h * 4, 255);
        prism_uploadTextureMipmapped(true, row.w, row.h, GL_BGRA, texels.data(), row.w, row.h, 0);
        ASSERT_EQ(recorder.uploads.size(), row.levels.size()) << row.w << "x" << row.h;
        for (size_t i = 0; i < row.levels.size(); i++) {
            EXPECT_EQ(recorder.uploads[i].level, int(i));
            EXPECT_EQ(recorder.uploads[i].width, row.levels[i].first);
            EXPECT_EQ(recorder.uploads[i].height, row.levels[i].second);
            EXPECT_EQ(recorder.uploads[i].type, uint32_t(GL_UNSIGNED_INT_8_8_8_8_REV));
            EXPECT_FALSE(recorder.uploads[i].sub);
        }
    }
}

// Halving averages only the texels that are not transparent, rounding per count.
TEST_F(UploadTest, HalvingAveragesOpaqueTexels) {
    const struct {
        std::vector<uint8_t> block; // 2 x 2 texels, 16 bytes
        std::vector<uint8_t> result;
    } rows[] = {
        // One opaque texel: its colour, full alpha.
        {{0, 0, 0, 0, 9, 8, 7, 255, 0, 0, 0, 0, 1, 2, 3, 0}, {9, 8, 7, 255}},
        // None: transparent black.
        {{5, 5, 5, 0, 6, 6, 6, 0, 7, 7, 7, 0, 8, 8, 8, 0}, {0, 0, 0, 0}},
        // Two: (10 + 11 + 1) / 2 = 11; alphas (255 + 100 + 1) / 2 = 178.
        {{10, 0, 0, 255, 11, 1, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0}, {11, 1, 0, 178}},
        // Three: 10, 20, 31 -> 61 x 85 + 128 >> 8 = 20; 1, 1, 2 -> 4 x 85 + 128 >> 8 = 1; three alphas
        // of 255 -> 254 by the same rule.
        {{10, 1, 0, 255, 20, 1, 0, 255, 31, 2, 0, 255, 99, 99, 99, 0}, {20, 1, 0, 254}},
        // Four: 1 + 2 + 3 + 4 = 10, + 2 >> 2 = 3; 0 + 0 + 0 + 2 -> 1.
        {{1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 2, 0, 255}, {3, 1, 0, 255}},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> texels = row.block;
        int32_t w = 2, h = 2;
        prism_halveLevel(texels.data(), &w, &h);
        EXPECT_EQ(w, 1);
        EXPECT_EQ(h, 1);
        EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), row.result);
    }
}

TEST_F(UploadTest, EdgeFillGivesTransparentTexelsTheirNeighboursColour) {
    // A row of three: opaque (30, 60, 90), transparent, opaque (10, 20, 31).
    const std::vector<uint8_t> row = {30, 60, 90, 255, 0, 0, 0, 0, 10, 20, 31, 255};
    std::vector<uint8_t> texels = row;
    prism_fillTransparentEdges(texels.data(), 3, 1, 3, 1, 0); // opaque drawing: nothing
    EXPECT_EQ(texels, row);
    prism_fillTransparentEdges(texels.data(), 3, 1, 3, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin() + 4, texels.begin() + 8),
              (std::vector<uint8_t>{20, 40, 61, 0}));
    // Neighbours above and below count too; none outside the texture (the bytes around it are opaque).
    std::vector<uint8_t> guarded(12 + 12 + 12, 255);
    const uint8_t column[12] = {40, 80, 120, 255, 0, 0, 0, 0, 0, 40, 81, 255};
    memcpy(guarded.data() + 12, column, 12);
    prism_fillTransparentEdges(guarded.data() + 12, 1, 3, 1, 3, 2);
    EXPECT_EQ(std::vector<uint8_t>(guarded.begin() + 16, guarded.begin() + 20),
              (std::vector<uint8_t>{20, 60, 101, 0}));
    std::vector<uint8_t> lone(4 + 4 + 4, 200);
    lone[4] = lone[5] = lone[6] = lone[7] = 0;
    prism_fillTransparentEdges(lone.data() + 4, 1, 1, 1, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(lone.begin() + 4, lone.begin() + 8), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Clamped with content two wide: the third texel is outside the content and does not count.
    texels = row;
    prism_fillTransparentEdges(texels.data(), 2, 1, 3, 1, 1 | DRAWMETHOD_CLAMP);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin() + 4, texels.begin() + 8),
              (std::vector<uint8_t>{30, 60, 90, 0}));
    // Transparent neighbours are not averaged in, filled or not: the middle texel of opaque, transparent,
    // transparent takes its one opaque neighbour's colour.
    std::vector<uint8_t> oneOpaque = {30, 60, 90, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    prism_fillTransparentEdges(oneOpaque.data(), 3, 1, 3, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(oneOpaque.begin() + 4, oneOpaque.begin() + 8),
              (std::vector<uint8_t>{30, 60, 90, 0}));
}

TEST_F(UploadTest, TextureMaxSizeIsALogarithmWithinTheDriversMaximum) {
    const struct {
        int32_t driverMax, setting, miplevel, result, miplevelAfter;
    } rows[] = {
        {16384, 0, 0, 14, 0},   {16384, 32, 0, 14, 0}, {16384, 4096, 6, 14, 6},
        {16384, 10, 12, 10, 9}, {2048, 14, 0, 11, 0},  {0, 0, 3, 6, 3},
    };
    for (const auto& row : rows) {
        glInfo.maxTextureSize = row.driverMax;
        r_texturemaxsize = row.setting;
        r_texturemiplevel = row.miplevel;
        EXPECT_EQ(prism_textureMaxSizeLog2(), row.result) << row.setting;
        EXPECT_EQ(r_texturemaxsize, row.result);
        EXPECT_EQ(r_texturemiplevel, row.miplevelAfter);
    }
    // With a limit of 2^6, a 256-wide picture starts at its level 2.
    glInfo.maxTextureSize = 16384;
    r_texturemaxsize = 6;
    r_texturemiplevel = 0;
    recorder.uploads.clear();
    std::vector<uint8_t> texels(256 * 4 * 4, 255);
    prism_uploadTextureMipmapped(true, 256, 4, GL_BGRA, texels.data(), 256, 4, 0);
    ASSERT_FALSE(recorder.uploads.empty());
    EXPECT_EQ(recorder.uploads[0].level, 0);
    EXPECT_EQ(recorder.uploads[0].width, 64);
    EXPECT_EQ(recorder.uploads[0].height, 1);
}

// A side exactly at the limit is kept; one side above it, whichever, starts the upload a level lower.
TEST_F(UploadTest, LimitDownsizesWhenEitherSideIsAboveIt) {
    r_texturemaxsize = 6;
    r_texturemiplevel = 0;
    const struct {
        int w, h, firstW, firstH;
    } rows[] = {{64, 16, 64, 16}, {16, 64, 16, 64}, {128, 16, 64, 8}, {16, 128, 8, 64}};
    for (const auto& row : rows) {
        recorder.uploads.clear();
        std::vector<uint8_t> texels(size_t(row.w) * row.h * 4, 255);
        prism_uploadTextureMipmapped(true, row.w, row.h, GL_BGRA, texels.data(), row.w, row.h, 0);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_EQ(recorder.uploads[0].level, 0);
        EXPECT_EQ(recorder.uploads[0].width, row.firstW) << row.w << "x" << row.h;
        EXPECT_EQ(recorder.uploads[0].height, row.firstH) << row.w << "x" << row.h;
    }
}

// Compressed only when the driver can, the picture allows it and the setting covers its source.
TEST_F(UploadTest, InternalFormatFollowsTheCompressionSetting) {
    const struct {
        bool driver;
        int texcompr;
        uint32_t flags;
        bool compressed;
    } rows[] = {
        {true, 2, UPLOAD_ARTSOURCE, true},
        {true, 2, 0, true},
        {true, 1, 0, true},
        {true, 1, UPLOAD_ARTSOURCE, false},
        {true, 0, 0, false},
        {true, 2, UPLOAD_NOCOMPRESS, false},
        {false, 2, 0, false},
        {false, 1, 0, false},
    };
    for (const auto& row : rows) {
        glInfo.features =
            GLFEATURE_NPOT | GLFEATURE_BGRA | (row.driver ? uint32_t(GLFEATURE_TEXTURE_COMPRESSION) : 0u);
        r_texcompr = row.texcompr;
        recorder.uploads.clear();
        std::vector<uint8_t> texels(4 * 4 * 4, 255);
        prism_uploadTextureMipmapped(true, 4, 4, GL_BGRA, texels.data(), 4, 4, row.flags);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_EQ(recorder.uploads[0].internalFormat,
                  row.compressed ? GLint(GL_COMPRESSED_RGBA_ARB) : GLint(GL_RGBA8))
            << row.driver << " " << row.texcompr << " " << row.flags;
    }
}

// Without the texture cache a filter that samples no mip levels gets level 0 only, and the texture is
// told so; mip-sampling filters, or the cache on, get the whole chain.
TEST_F(UploadTest, SingleLevelOnlyForNonMipFiltersWithoutTheCache) {
    const struct {
        int texcache, texfilter;
        size_t levels;
    } rows[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 3}, {0, 5, 3}, {1, 0, 3}, {2, 1, 3}};
    char maxLevel[64];
    snprintf(maxLevel, sizeof maxLevel, "texParameteri %#x 0", GL_TEXTURE_MAX_LEVEL);
    for (const auto& row : rows) {
        r_texcache = row.texcache;
        r_texfilter = row.texfilter;
        recorder.uploads.clear();
        recorder.calls.clear();
        std::vector<uint8_t> texels(4 * 4 * 4, 255);
        prism_uploadTextureMipmapped(true, 4, 4, GL_BGRA, texels.data(), 4, 4, 0);
        EXPECT_EQ(recorder.uploads.size(), row.levels) << row.texcache << " " << row.texfilter;
        const bool capped =
            std::find(recorder.calls.begin(), recorder.calls.end(), maxLevel) != recorder.calls.end();
        EXPECT_EQ(capped, row.levels == 1) << row.texcache << " " << row.texfilter;
    }
}

// Each mip level's content is the content's size halved rounding up: four content texels of a clamped
// eight-texel row (or column) are two at level 1, and the opaque texel past them lends no colour to the
// edge fill.
TEST_F(UploadTest, MipLevelContentRoundsUp) {
    for (const bool column : {false, true}) {
        std::vector<uint8_t> texels(8 * 4, 0);
        for (const int i : {4, 5}) {
            texels[i * 4] = 30;
            texels[i * 4 + 1] = 60;
            texels[i * 4 + 2] = 90;
            texels[i * 4 + 3] = 255;
        }
        recorder.uploads.clear();
        const int w = column ? 1 : 8, h = column ? 8 : 1;
        prism_uploadTextureMipmapped(true, w, h, GL_BGRA, texels.data(), column ? 1 : 4, column ? 4 : 1,
                                     1 | DRAWMETHOD_CLAMP);
        ASSERT_GE(recorder.uploads.size(), 2u);
        const prismgl::Upload& level1 = recorder.uploads[1];
        ASSERT_EQ(level1.level, 1);
        EXPECT_EQ(texel(level1, column ? 0 : 2, column ? 2 : 0), bgra(30, 60, 90, 255)) << column;
        EXPECT_EQ(texel(level1, column ? 0 : 1, column ? 1 : 0), bgra(0, 0, 0, 0)) << column;
    }
}

TEST_F(UploadTest, DownsizeSkipsLevelsOfReplacementsOnly) {
    r_downsize = 2;
    const struct {
        uint32_t flags;
        int firstWidth;
    } rows[] = {
        {UPLOAD_DOWNSIZABLE, 256},
        {UPLOAD_DOWNSIZABLE | UPLOAD_NODOWNSIZE, 1024},
        {UPLOAD_DOWNSIZABLE | UPLOAD_ARTSOURCE, 1024},
        {0, 1024},
    };
    for (const auto& row : rows) {
        recorder.uploads.clear();
        std::vector<uint8_t> texels(1024 * 1024 * 4, 200);
        prism_uploadTextureMipmapped(true, 1024, 1024, GL_BGRA, texels.data(), 1024, 1024, row.flags);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_EQ(recorder.uploads[0].level, 0) << row.flags;
        EXPECT_EQ(recorder.uploads[0].width, row.firstWidth) << row.flags;
        EXPECT_EQ(recorder.uploads[0].height, row.firstWidth) << row.flags;
        EXPECT_EQ(recorder.uploads.back().width, 1);
    }
}

TEST_F(UploadTest, ImageProbeOfArtFiles) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t driverMax;
        bool accepted;
    } rows[] = {
        {"one.art", artFile(5, 5, 8, 4, 1), 16384, true},
        {"two.art", artFile(5, 6, 8, 4, 1), 16384, false},   // tiles 5 to 6: refused
        {"neg.art", artFile(5, 5, -8, 4, 1), 16384, false},  // negative width
        {"big.art", artFile(5, 5, 128, 2, 1), 64, false},    // wider than the driver allows
        {"short.art", artFile(5, 5, 8, 4, 1), 16384, false}, // cut below
        {"version.art", artFile(5, 5, 8, 4, 1), 16384, false},
        {"range.art", artFile(7, 5, 8, 4, 1), 16384, false},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> bytes = row.bytes;
        if (std::string(row.name) == "neg.art") bytes.resize(24 + 64, 1);
        if (std::string(row.name) == "short.art") bytes.resize(24 + 31);
        if (std::string(row.name) == "version.art") bytes[0] = 2;
        ASSERT_EQ(writeFile(tempDir() + "/" + row.name, bytes), 0);
        glInfo.maxTextureSize = row.driverMax;
        int32_t length, w, h, tw, th;
        bool isArt;
        EXPECT_EQ(prism_readImageSize(row.name, &length, &w, &h, &tw, &th, &isArt), row.accepted) << row.name;
        if (row.accepted) {
            EXPECT_TRUE(isArt);
            EXPECT_EQ(w, 8);
            EXPECT_EQ(h, 4);
        }
    }
    // Without non-power-of-two textures the texture size is rounded up.
    glInfo.maxTextureSize = 16384;
    glInfo.features = 0;
    ASSERT_EQ(writeFile(tempDir() + "/odd.art", artFile(5, 5, 5, 3, 1)), 0);
    int32_t length, w, h, tw, th;
    bool isArt;
    ASSERT_TRUE(prism_readImageSize("odd.art", &length, &w, &h, &tw, &th, &isArt));
    EXPECT_EQ(tw, 8);
    EXPECT_EQ(th, 4);
}

TEST_F(UploadTest, ArtTexelsThroughPaletteInBothPixelOrders) {
    setTile(UPLOAD_TILE, {{10, 255}, {20, 30}}); // 2 x 2: column 0 = 10 over 255
    for (const bool bgraOrder : {true, false}) {
        glInfo.features = bgraOrder ? GLFEATURE_NPOT | GLFEATURE_BGRA : uint32_t(GLFEATURE_NPOT);
        recorder.uploads.clear();
        CachedTexture record{};
        prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 1, &record, 1);
        ASSERT_FALSE(recorder.uploads.empty());
        const prismgl::Upload& level0 = recorder.uploads[0];
        EXPECT_EQ(level0.format, bgraOrder ? uint32_t(GL_BGRA) : uint32_t(GL_RGBA));
        EXPECT_EQ(level0.width, 2);
        EXPECT_EQ(level0.height, 2);
        const auto colour = [&](int i) {
            return bgraOrder ? bgra(3 * i, 2 * i, i, 255) : bgra(i, 2 * i, 3 * i, 255);
        };
        EXPECT_EQ(texel(level0, 0, 0), colour(10));
        EXPECT_EQ(texel(level0, 1, 0), colour(20));
        EXPECT_EQ(texel(level0, 1, 1), colour(30));
        // Index 255 is transparent; masked drawing fills its colour from its neighbours.
        EXPECT_EQ(texel(level0, 0, 1)[3], 0);
        EXPECT_TRUE(record.flags & TEXFLAG_HASALPHA);
        EXPECT_TRUE(record.flags & TEXFLAG_CUTOUTALPHA);
        EXPECT_EQ(record.width, 2);
        EXPECT_EQ(record.height, 2);
    }
}

// Power-of-two textures repeat the tile into the margin unless drawn clamped.
TEST_F(UploadTest, PowerOfTwoMarginRepeatsOrStaysEmptyWhenClamped) {
    glInfo.features = GLFEATURE_BGRA;
    setTile(UPLOAD_TILE, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}); // 3 x 3 -> 4 x 4
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &record, 1);
    const prismgl::Upload& wrapped = recorder.uploads[0];
    EXPECT_EQ(wrapped.width, 4);
    EXPECT_EQ(texel(wrapped, 3, 3), texel(wrapped, 0, 0));
    EXPECT_EQ(texel(wrapped, 3, 1), texel(wrapped, 0, 1));
    recorder.uploads.clear();
    CachedTexture clamped{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_CLAMP, &clamped, 1);
    EXPECT_EQ(texel(recorder.uploads[0], 3, 3), bgra(0, 0, 0, 0));
    EXPECT_EQ(texel(recorder.uploads[0], 3, 0), bgra(0, 0, 0, 0));
    EXPECT_EQ(texel(recorder.uploads[0], 0, 3), bgra(0, 0, 0, 0));
    EXPECT_EQ(texel(recorder.uploads[0], 1, 3), bgra(0, 0, 0, 0));
}

// A tile without pixels: the first texel (0, 0, 0, 1), every other texel transparent.
TEST_F(UploadTest, TileWithoutPixelsGivesTransparentTexels) {
    tiles_setSize(UPLOAD_TILE, 3, 2);
    tilePixels[UPLOAD_TILE] = nullptr;
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &record, 1);
    ASSERT_FALSE(recorder.uploads.empty());
    const prismgl::Upload& level0 = recorder.uploads[0];
    ASSERT_EQ(level0.pixels.size(), 3u * 2 * 4);
    EXPECT_EQ(texel(level0, 0, 0), bgra(0, 0, 0, 1));
    for (size_t i = 4; i < level0.pixels.size(); i++)
        EXPECT_EQ(level0.pixels[i], 0) << i;
    EXPECT_TRUE(record.flags & TEXFLAG_HASALPHA);
    // One column three high is more than one texel too: the rest is transparent.
    tiles_setSize(UPLOAD_TILE, 1, 3);
    CachedTexture column{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &column, 1);
    EXPECT_TRUE(column.flags & TEXFLAG_HASALPHA);
    // A tile with no width or no height, whatever its pixel pointer: a single texel, (0, 0, 0, 1).
    static uint8_t stray[8] = {};
    for (const auto& size : {std::pair{3, 0}, std::pair{0, 2}, std::pair{-3, 0}}) {
        tiles_setSize(UPLOAD_TILE, size.first, size.second);
        tilePixels[UPLOAD_TILE] = stray;
        recorder.uploads.clear();
        CachedTexture empty{};
        prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &empty, 1);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_EQ(recorder.uploads[0].width, 1) << size.first << " x " << size.second;
        EXPECT_EQ(recorder.uploads[0].height, 1) << size.first << " x " << size.second;
        EXPECT_EQ(texel(recorder.uploads[0], 0, 0), bgra(0, 0, 0, 1));
    }
    tilePixels[UPLOAD_TILE] = nullptr;
    // No tile number outside the tables, and no record: nothing uploaded.
    recorder.uploads.clear();
    CachedTexture none{};
    for (const int tile : {-1, MAXTILES})
        prism_uploadArtTile(tile, 0, -1, 0, 0, &none, 1);
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, nullptr, 1);
    EXPECT_TRUE(recorder.uploads.empty());
    EXPECT_EQ(none.texture, 0u);
}

TEST_F(UploadTest, WallEmulationGrowsTheHeightRepeatingTheFirstRows) {
    r_hightile = 0;
    r_npotwallmode = 1;
    setTile(UPLOAD_TILE, {{1, 2, 3}, {4, 5, 6}}); // 2 wide, 3 high
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_WALL, &record, 1);
    const prismgl::Upload& level0 = recorder.uploads[0];
    EXPECT_EQ(level0.width, 2);
    EXPECT_EQ(level0.height, 4);
    EXPECT_EQ(texel(level0, 0, 3), texel(level0, 0, 0));
    EXPECT_EQ(texel(level0, 1, 3), texel(level0, 1, 0));
    EXPECT_TRUE(record.flags & TEXFLAG_NPOTWALL);
    EXPECT_EQ(record.height, 4);
    // Not for a tile whose definitions turned it off.
    recorder.uploads.clear();
    tileAnim[UPLOAD_TILE].extraFlags = 0x2;
    CachedTexture plain{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_WALL, &plain, 1);
    EXPECT_EQ(recorder.uploads[0].height, 3);
    EXPECT_FALSE(plain.flags & TEXFLAG_NPOTWALL);
}

// Fullbright colours get a companion texture in which every other texel is transparent.
TEST_F(UploadTest, FullbrightCompanionHoldsOnlyFullbrightTexels) {
    memset(fullbrightBits, 0, sizeof fullbrightBits);
    fullbrightBits[240 >> 3] |= 1 << (240 & 7);
    setTile(UPLOAD_TILE, {{240, 3}, {4, 240}});
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &record, 1);
    ASSERT_NE(record.fullbright, nullptr);
    EXPECT_TRUE(record.flags & TEXFLAG_HASFULLBRIGHT);
    const auto companion = uploadsOf(record.fullbright->texture);
    ASSERT_FALSE(companion.empty());
    EXPECT_EQ(texel(*companion[0], 0, 0), bgra(3 * 240 & 255, 2 * 240 & 255, 240, 255));
    EXPECT_EQ(texel(*companion[0], 1, 1)[3], 255);
    EXPECT_EQ(texel(*companion[0], 1, 0)[3], 0);
    EXPECT_EQ(texel(*companion[0], 0, 1)[3], 0);
    EXPECT_FALSE(record.fullbright->fullbright);
    memory_free(record.fullbright);

    // A tile without fullbright colours, or one whose definitions turn them off, gets none.
    tileAnim[UPLOAD_TILE].typeSpeed = 0x10;
    CachedTexture off{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &off, 1);
    EXPECT_EQ(off.fullbright, nullptr);
}

// The indexed texture of a tile whose size changed is made again at the new size, and an RGBA texture
// that shrank is allocated again rather than rewritten into the larger one.
TEST_F(UploadTest, SizeChangesRemakeTexturesWithoutForce) {
    setTile(UPLOAD_TILE, {{1, 2}, {3, 4}, {5, 6}}); // 3 x 2
    CachedTexture indexed{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &indexed, 1);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    EXPECT_EQ(recorder.uploads[0].format, uint32_t(GL_RED));
    EXPECT_EQ(recorder.uploads[0].width, 2); // transposed
    EXPECT_EQ(recorder.uploads[0].height, 3);
    setTile(UPLOAD_TILE, {{1, 2, 3, 4}, {5, 6, 7, 8}}); // 2 x 4
    recorder.uploads.clear();
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &indexed, 0);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    EXPECT_FALSE(recorder.uploads[0].sub);
    EXPECT_EQ(recorder.uploads[0].width, 4);
    EXPECT_EQ(recorder.uploads[0].height, 2);
    // Same size again: rewritten in place.
    recorder.uploads.clear();
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &indexed, 0);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    EXPECT_TRUE(recorder.uploads[0].sub);
    // Only the height changed, then only the width: made again each time.
    for (const auto& columns : {std::vector<std::vector<uint8_t>>{{1, 2, 3}, {4, 5, 6}},
                                std::vector<std::vector<uint8_t>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}) {
        setTile(UPLOAD_TILE, columns);
        recorder.uploads.clear();
        prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &indexed, 0);
        ASSERT_EQ(recorder.uploads.size(), 1u);
        EXPECT_FALSE(recorder.uploads[0].sub) << columns.size();
        EXPECT_EQ(recorder.uploads[0].width, 3);
        EXPECT_EQ(recorder.uploads[0].height, int(columns.size()));
    }

    CachedTexture rgba{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &rgba, 1);
    setTile(UPLOAD_TILE, {{1}, {2}}); // 2 x 1: smaller
    recorder.uploads.clear();
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &rgba, 0);
    ASSERT_FALSE(recorder.uploads.empty());
    EXPECT_FALSE(recorder.uploads[0].sub);
    EXPECT_EQ(recorder.uploads[0].width, 2);
    EXPECT_EQ(recorder.uploads[0].height, 1);
    EXPECT_EQ(rgba.width, 2);
    EXPECT_EQ(rgba.height, 1);
    // The same size again: rewritten in place.
    recorder.uploads.clear();
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &rgba, 0);
    ASSERT_FALSE(recorder.uploads.empty());
    EXPECT_TRUE(recorder.uploads[0].sub);
}

// In a tile sheet an indexed tile is written into its rectangle, transposed.
TEST_F(UploadTest, IndexedTileGoesIntoItsSheetRectangle) {
    glInfo.maxTextureSize = 64;
    setTile(UPLOAD_TILE, {{1, 2, 3}, {4, 5, 6}}); // 2 wide, 3 high: a rectangle 3 x 2
    prism_setupTileSheets();
    ASSERT_EQ(tilesheetCount, 1);
    ASSERT_NE(tilesheetTextures[0], 0u);
    TilesheetPlacement place{};
    ASSERT_TRUE(tilesheet_getPlacement(UPLOAD_TILE + 1, &place));
    recorder.uploads.clear();
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 1);
    EXPECT_EQ(record.texture, tilesheetTextures[0]);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    const prismgl::Upload& upload = recorder.uploads[0];
    EXPECT_TRUE(upload.sub);
    EXPECT_EQ(upload.x, place.x);
    EXPECT_EQ(upload.y, place.y);
    EXPECT_EQ(upload.width, 3);
    EXPECT_EQ(upload.height, 2);
    EXPECT_EQ(upload.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(record.flags & (TEXFLAG_INDEXED | TEXFLAG_HASALPHA | TEXFLAG_CUTOUTALPHA | TEXFLAG_OPAQUE),
              TEXFLAG_INDEXED | TEXFLAG_HASALPHA | TEXFLAG_CUTOUTALPHA | TEXFLAG_OPAQUE);
    // Drawn masked: not opaque.
    CachedTexture masked{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED | 1, &masked, 1);
    EXPECT_FALSE(masked.flags & TEXFLAG_OPAQUE);
    recorder.uploads.clear();
    // A tile grown past its rectangle gets a texture of its own.
    setTile(UPLOAD_TILE, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    recorder.uploads.clear();
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 0);
    EXPECT_NE(record.texture, tilesheetTextures[0]);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    EXPECT_FALSE(recorder.uploads[0].sub);
    EXPECT_TRUE(recorder.deleted.empty()); // the sheet is not deleted
    // Back to a size that fits: into the sheet again, the texture of its own deleted.
    const uint32_t own = record.texture;
    setTile(UPLOAD_TILE, {{1, 2, 3}, {4, 5, 6}});
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 0);
    EXPECT_EQ(record.texture, tilesheetTextures[0]);
    EXPECT_EQ(recorder.deleted, std::vector<uint32_t>{own});
}

// An indexed tile that had a texture of its own (too large for its sheet rectangle) and then loses its
// pixels takes the sheet's empty block, and its own texture is deleted, not left behind.
TEST_F(UploadTest, AnIndexedTileThatLosesItsPixelsDeletesItsOwnTexture) {
    glInfo.maxTextureSize = 64;
    setTile(UPLOAD_TILE, {{1, 2, 3}, {4, 5, 6}});
    prism_setupTileSheets();
    ASSERT_EQ(tilesheetCount, 1);
    ASSERT_TRUE(tilesheet_getPlacement(0, nullptr));
    setTile(UPLOAD_TILE, {{1, 2, 3, 4}, {5, 6, 7, 8}}); // past its rectangle: a texture of its own
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 0);
    const uint32_t own = record.texture;
    ASSERT_NE(own, 0u);
    ASSERT_NE(own, tilesheetTextures[0]);
    recorder.deleted.clear();
    tilePixels[UPLOAD_TILE] = nullptr;
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 0);
    EXPECT_EQ(record.texture, tilesheetTextures[0]);
    EXPECT_EQ(recorder.deleted, std::vector<uint32_t>{own});
    // Taken again from the empty block: the sheet itself is never deleted.
    recorder.deleted.clear();
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 0);
    EXPECT_EQ(record.texture, tilesheetTextures[0]);
    EXPECT_TRUE(recorder.deleted.empty());
}

// A forced upload makes a new texture even at the same size, deleting the old one.
TEST_F(UploadTest, ForcedUploadsMakeNewTextures) {
    setTile(UPLOAD_TILE, {{1, 2}, {3, 4}});
    for (const uint32_t method : {uint32_t(DRAWMETHOD_INDEXED), uint32_t(0)}) {
        CachedTexture record{};
        prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, method, &record, 1);
        const uint32_t first = record.texture;
        recorder.uploads.clear();
        recorder.deleted.clear();
        prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, method, &record, 1);
        EXPECT_NE(record.texture, first) << method;
        EXPECT_EQ(recorder.deleted, std::vector<uint32_t>{first}) << method;
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_FALSE(recorder.uploads[0].sub) << method;
    }
}

// A forced upload that the texture cache answers (a per-map tile invalidated and taken again) also
// deletes the record's old texture: the cache's load makes the new one.
TEST_F(UploadTest, ForcedUploadsFromTheCacheDeleteTheOldTexture) {
    setTile(UPLOAD_TILE, {{1, 2}, {3, 4}});
    prismUploadCacheHooks.load = [](const char*, CachedTexture* record, bool newTexture, int32_t* flags) {
        if (newTexture) gl.genTextures(1, &record->texture);
        *flags = 0;
        return true;
    };
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &record, 1);
    const uint32_t first = record.texture;
    ASSERT_NE(first, 0u);
    recorder.deleted.clear();
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &record, 1);
    EXPECT_NE(record.texture, first);
    EXPECT_EQ(recorder.deleted, std::vector<uint32_t>{first});
    // Not forced, the cache fills the record's own texture again: nothing is deleted.
    recorder.deleted.clear();
    const uint32_t second = record.texture;
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &record, 0);
    EXPECT_EQ(record.texture, second);
    EXPECT_TRUE(recorder.deleted.empty());
}

// The texture cache is asked for ART tiles only, and never for a fullbright companion (it would hand
// back the whole tile's texture).
TEST_F(UploadTest, CacheAskedForArtTilesButNotForCompanions) {
    static int asked;
    asked = 0;
    prismUploadCacheHooks.load = [](const char*, CachedTexture*, bool, int32_t*) {
        asked++;
        return false;
    };
    memset(fullbrightBits, 0, sizeof fullbrightBits);
    fullbrightBits[240 >> 3] |= 1 << (240 & 7);
    setTile(UPLOAD_TILE, {{240, 3}, {4, 240}});
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, 0, &record, 1);
    ASSERT_NE(record.fullbright, nullptr);
    EXPECT_EQ(asked, 1);
    memory_free(record.fullbright);

    setTile(MAXARTTILES, {{1, 2}, {3, 4}});
    CachedTexture extra{};
    prism_uploadArtTile(MAXARTTILES, 0, -1, 0, 0, &extra, 1);
    EXPECT_NE(extra.texture, 0u);
    EXPECT_EQ(asked, 1);
    setTile(MAXARTTILES - 1, {{1, 2}, {3, 4}});
    CachedTexture last{};
    prism_uploadArtTile(MAXARTTILES - 1, 0, -1, 0, 0, &last, 1);
    EXPECT_EQ(asked, 2);
}

// The cache entry's header flags stand for what the texture was made with: 0x2 alpha, 0x10 fullbright
// colours (the companion is made), 0x20 wall emulation (the recorded height grown to 4 for a tile 3
// high); each alone and all together. A texture built here is stored with the same bits, the
// non-power-of-two bit, its recorded size and the quality-free bit 0x8.
TEST_F(UploadTest, CacheHeaderFlagsCarryAlphaFullbrightsAndWallEmulation) {
    memset(fullbrightBits, 0, sizeof fullbrightBits);
    fullbrightBits[240 >> 3] |= 1 << (240 & 7);
    setTile(UPLOAD_TILE, {{1, 2, 3}, {4, 5, 6}}); // 2 wide, 3 high
    static int32_t headerFlags;
    prismUploadCacheHooks.load = [](const char*, CachedTexture* record, bool newTexture, int32_t* flags) {
        if (newTexture) gl.genTextures(1, &record->texture);
        *flags = headerFlags;
        return true;
    };
    const struct {
        int32_t flags;
        bool alpha, fullbright, wall;
    } loads[] = {{0x2, true, false, false},
                 {0x10, false, true, false},
                 {0x20, false, false, true},
                 {0x32, true, true, true},
                 {0x8, false, false, false}};
    for (const auto& row : loads) {
        SCOPED_TRACE(row.flags);
        headerFlags = row.flags;
        CachedTexture record{};
        prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_WALL, &record, 1);
        EXPECT_EQ(bool(record.flags & TEXFLAG_HASALPHA), row.alpha);
        EXPECT_EQ(bool(record.flags & TEXFLAG_CUTOUTALPHA), row.alpha);
        EXPECT_EQ(bool(record.flags & TEXFLAG_HASFULLBRIGHT), row.fullbright);
        EXPECT_EQ(record.fullbright != nullptr, row.fullbright);
        EXPECT_EQ(bool(record.flags & TEXFLAG_NPOTWALL), row.wall);
        EXPECT_EQ(record.width, 2);
        EXPECT_EQ(record.height, row.wall ? 4 : 3);
        memory_free(record.fullbright);
    }

    prismUploadCacheHooks.load = nullptr;
    static std::vector<int32_t> stored;
    prismUploadCacheHooks.store = [](const char*, int32_t w, int32_t h, int32_t quality, int32_t flags) {
        stored = {w, h, quality, flags};
    };
    glInfo.features |= GLFEATURE_TEXTURE_COMPRESSION;
    r_texcache = 2;
    r_texcompr = 2;
    r_hightile = 0;
    r_npotwallmode = 1;
    const struct {
        std::vector<std::vector<uint8_t>> columns;
        uint32_t method;
        std::vector<int32_t> header;
    } stores[] = {
        // 5 x 3 with a transparent and a fullbright texel, drawn as a wall: 5 x 4 recorded.
        {{{1, 2, 255}, {4, 5, 6}, {7, 240, 9}, {10, 11, 12}, {13, 14, 15}}, DRAWMETHOD_WALL, {5, 4, 0, 0x3B}},
        // 4 x 2, opaque, no fullbright colour, not a wall: only the quality-free bit.
        {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 0, {4, 2, 0, 0x8}},
        // 4 x 3, not a wall: the non-power-of-two bit (of the height) alone with it.
        {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, 0, {4, 3, 0, 0x9}},
    };
    for (const auto& row : stores) {
        SCOPED_TRACE(row.columns.size());
        setTile(UPLOAD_TILE, row.columns);
        stored.clear();
        CachedTexture record{};
        prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, row.method, &record, 1);
        EXPECT_EQ(stored, row.header);
        memory_free(record.fullbright);
    }
}

// An indexed tile without pixels takes the sheets' empty block; with no such block it has no texture,
// even when sheets exist.
TEST_F(UploadTest, IndexedTileWithoutPixelsTakesTheEmptyBlockOnly) {
    glInfo.maxTextureSize = 64;
    tiles_setSize(UPLOAD_TILE, 2, 3);
    tilePixels[UPLOAD_TILE] = nullptr;
    prism_setupTileSheets();
    ASSERT_EQ(tilesheetCount, 1);
    ASSERT_NE(tilesheetTextures[0], 0u);
    ASSERT_TRUE(tilesheet_getPlacement(0, nullptr));
    CachedTexture record{};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 1);
    EXPECT_EQ(record.texture, tilesheetTextures[0]);

    // A block placed in a sheet that was never made (past the count) is no texture either.
    tilesheetPlacement[0].sheet = 1;
    tilesheetTextures[1] = tilesheetTextures[0] + 1;
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 1);
    EXPECT_EQ(record.texture, 0u);
    tilesheetTextures[1] = 0;

    tilesheetPlacement[0] = {};
    prism_uploadArtTile(UPLOAD_TILE, 0, -1, 0, DRAWMETHOD_INDEXED, &record, 1);
    EXPECT_EQ(record.texture, 0u);
}

// A texture built here from an ART tile is stored in the cache only with compression of ART tiles on
// and the cache active; never when it came from the cache, for a companion or for a tile past the ART
// range.
TEST_F(UploadTest, CacheStoresBuiltArtTexturesOnly) {
    static int stored;
    stored = 0;
    prismUploadCacheHooks.store = [](const char*, int32_t, int32_t, int32_t, int32_t) { stored++; };
    memset(fullbrightBits, 0, sizeof fullbrightBits);
    fullbrightBits[240 >> 3] |= 1 << (240 & 7);
    setTile(UPLOAD_TILE, {{240, 3}, {4, 240}});
    setTile(MAXARTTILES, {{1, 2}, {3, 4}});
    const struct {
        bool driver;
        int texcache, texcompr, tile;
        bool fromCache;
        int stores;
    } rows[] = {
        {true, 2, 2, UPLOAD_TILE, false, 1}, // the companion is not stored
        {true, 1, 2, UPLOAD_TILE, false, 1}, {true, 0, 2, UPLOAD_TILE, false, 0},
        {true, 2, 1, UPLOAD_TILE, false, 0}, {false, 2, 2, UPLOAD_TILE, false, 0},
        {true, 2, 2, MAXARTTILES, false, 0}, {true, 2, 2, UPLOAD_TILE, true, 0},
    };
    for (const auto& row : rows) {
        glInfo.features =
            GLFEATURE_NPOT | GLFEATURE_BGRA | (row.driver ? uint32_t(GLFEATURE_TEXTURE_COMPRESSION) : 0u);
        r_texcache = row.texcache;
        r_texcompr = row.texcompr;
        prismUploadCacheHooks.load = nullptr;
        if (row.fromCache)
            prismUploadCacheHooks.load = [](const char*, CachedTexture* record, bool newTexture,
                                            int32_t* flags) {
                if (newTexture) gl.genTextures(1, &record->texture);
                *flags = 0;
                return true;
            };
        stored = 0;
        CachedTexture record{};
        prism_uploadArtTile(row.tile, 0, -1, 0, 0, &record, 1);
        EXPECT_EQ(stored, row.stores)
            << row.driver << row.texcache << row.texcompr << " " << row.tile << row.fromCache;
        memory_free(record.fullbright);
    }
    // Tiles past the ART range are never compressed, whatever the setting.
    prismUploadCacheHooks.load = nullptr;
    for (const int tile : {MAXARTTILES - 1, MAXARTTILES}) {
        setTile(tile, {{1, 2}, {3, 4}});
        recorder.uploads.clear();
        CachedTexture record{};
        prism_uploadArtTile(tile, 0, -1, 0, 0, &record, 1);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_EQ(recorder.uploads[0].internalFormat,
                  tile < MAXARTTILES ? GLint(GL_COMPRESSED_RGBA_ARB) : GLint(GL_RGBA8))
            << tile;
    }
}

// Anisotropy 1 only for indexed textures while indexed colour is drawn (render mode 3, indexed colour
// textures on, filter 0); otherwise the setting.
TEST_F(UploadTest, AnisotropyOneOnlyForIndexedTexturesInIndexedDrawing) {
    r_anisotropy = 4;
    const struct {
        int renderMode, indexedTextures, filter;
        uint32_t method;
        long expected;
    } rows[] = {
        {3, 1, 0, DRAWMETHOD_INDEXED, 1000}, {3, 1, 0, 0, 4000},
        {4, 1, 0, DRAWMETHOD_INDEXED, 4000}, {3, 0, 0, DRAWMETHOD_INDEXED, 4000},
        {3, 1, 1, DRAWMETHOD_INDEXED, 4000},
    };
    for (const auto& row : rows) {
        currentRendmode = row.renderMode;
        r_useindexedcolortextures = row.indexedTextures;
        r_texfilter = row.filter;
        recorder.calls.clear();
        prism_applySamplerSettings(row.method, -1);
        char expected[64];
        snprintf(expected, sizeof expected, "texParameterf %#x %ld", 0x84FE, row.expected);
        EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), expected), recorder.calls.end())
            << row.renderMode << row.indexedTextures << row.filter << " " << row.method;
    }
    // A driver whose largest anisotropy is 1 still gets it set (to 1); one without the setting does not.
    const struct {
        float driverMax;
        size_t calls;
    } drivers[] = {{1.0f, 1}, {0.0f, 0}};
    for (const auto& d : drivers) {
        glInfo.maxAnisotropy = d.driverMax;
        recorder.calls.clear();
        prism_applySamplerSettings(0, -1);
        const size_t count =
            size_t(std::count_if(recorder.calls.begin(), recorder.calls.end(), [](const std::string& c) {
                return c.rfind("texParameterf 0x84fe", 0) == 0;
            }));
        EXPECT_EQ(count, d.calls) << d.driverMax;
        if (d.calls) {
            EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "texParameterf 0x84fe 1000"),
                      recorder.calls.end());
        }
    }
}

TEST_F(UploadTest, SamplerSettingsAndUnitBinding) {
    r_texfilter = 9;
    r_anisotropy = 4;
    prism_applySamplerSettings(DRAWMETHOD_CLAMP, -1);
    EXPECT_EQ(r_texfilter, 5);
    const auto has = [](const std::string& call) {
        return std::find(recorder.calls.begin(), recorder.calls.end(), call) != recorder.calls.end();
    };
    char expected[64];
    snprintf(expected, sizeof expected, "texParameteri %#x %d", GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    EXPECT_TRUE(has(expected));
    snprintf(expected, sizeof expected, "texParameterf %#x %d", 0x84FE, 4000);
    EXPECT_TRUE(has(expected));

    recorder.calls.clear();
    r_usesamplerobjects = 0;
    prism_bindTextureUnit(GL_TEXTURE0 + 1, 55, 0);
    snprintf(expected, sizeof expected, "texParameteri %#x %d", GL_TEXTURE_WRAP_T, GL_REPEAT);
    EXPECT_TRUE(has(expected));
    snprintf(expected, sizeof expected, "clientActiveTexture %#x 0", GL_TEXTURE0 + 1);
    EXPECT_TRUE(has(expected));
    snprintf(expected, sizeof expected, "enableClientState %#x 0", GL_TEXTURE_COORD_ARRAY);
    EXPECT_TRUE(has(expected));
    EXPECT_EQ(recorder.bound, 55u);
}

} // namespace
