// Prism's textures in a real GL context (Xvfb, Mesa's software driver): tile sheets and RGBA mip
// levels read back from the driver and compared with what the tiles hold.

#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_tilesheet.h"
#include "engine/prism/prism_upload.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Hidden 64 x 64 window and its GL context. Each step runs only if the one before it worked, so a
// failure leaves `context` null, which SetUp asserts on. There is no destructor: both live until
// the process ends.
struct TextureGlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    TextureGlWindow() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("prism texture test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
};

// The function-local static is built on the first call, so the tests of one process share one
// context. Whatever a test leaves in GL state is still there for the next one.
TextureGlWindow& textureGlWindow() {
    static TextureGlWindow instance;
    return instance;
}

class PrismTextureGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        TextureGlWindow& w = textureGlWindow();
        ASSERT_NE(w.context, nullptr) << SDL_GetError();
        // The context has to be current before the GL calls below, and the detection has to run
        // before the test body, because some tests overwrite fields of `glInfo` after it.
        SDL_GL_MakeCurrent(w.window, w.context);
        glapi_resolve(nullptr);
        baselayer_detectGlInfo();
        // No row padding in either direction. readLevel sizes its buffer as width * height *
        // channels, while under GL's default alignment of 4 a one-channel row of 5 bytes would
        // take 8.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        r_texcompr = 0;
        initLookupTables();
        // A palette whose colours can be worked out by hand: red alone tells all 256 entries
        // apart, and the blue product wraps at 256. Index 40 gives (40, 215, 24), since 280 - 256
        // = 24.
        for (int i = 0; i < 256; i++) {
            defaultPalette[i * 3] = uint8_t(i);
            defaultPalette[i * 3 + 1] = uint8_t(255 - i);
            defaultPalette[i * 3 + 2] = uint8_t(i * 7);
        }
        palette_setCurrent(0, 0, 0);
        // The tests write their replacement files into this directory and then name them without a
        // path, as in "swap.art".
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
    }
    // The engine's tile pointers refer to memory owned by `pixels`, which dies with the fixture,
    // so they are cleared here. Sheet entries that hold 0 have no texture and are passed over.
    void TearDown() override {
        for (auto& entry : pixels)
            tilePixels[entry.first] = nullptr;
        for (uint32_t& texture : tilesheetTextures)
            if (texture) glDeleteTextures(1, &texture);
        OstravelTest::TearDown();
    }
    // A tile whose index at column x, row y is `index(x, y)`.
    template <typename F> void setTile(int tile, int width, int height, F index) {
        // References into a std::map stay valid when other keys are added, so setting a second
        // tile leaves the first tile's pointer good.
        std::vector<uint8_t>& bytes = pixels[tile];
        bytes.resize(size_t(width) * height);
        // Tiles are stored column by column: in a tile 5 wide and 3 high, (2, 1) is byte 2 * 3 + 1
        // = 7.
        for (int x = 0; x < width; x++)
            for (int y = 0; y < height; y++)
                bytes[size_t(x) * height + y] = uint8_t(index(x, y));
        tiles_setSize(tile, width, height);
        // The engine only borrows the bytes. The pointer is taken after the resize, which may have
        // moved them.
        tilePixels[tile] = bytes.data();
    }
    // Reads one mip level back from the driver and reports the size the driver gives for it, so
    // callers can check the size before they index the result. The texture stays bound afterwards.
    static std::vector<uint8_t> readLevel(uint32_t texture, int level, GLenum format, int channels,
                                          int* width, int* height) {
        glBindTexture(GL_TEXTURE_2D, texture);
        // The bind above went straight to GL, so the engine's record of what is bound no longer
        // holds and has to be dropped.
        glstate_resetCache();
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, height);
        std::vector<uint8_t> out(size_t(*width) * *height * channels);
        glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    std::map<int, std::vector<uint8_t>> pixels;
};

// Sheets of 2048 (the driver's maximum made smaller in-process): every tile's indices read back from
// its rectangle, transposed, and the transparent block holds 255.
TEST_F(PrismTextureGlTest, SheetsHoldTheTilesTransposed) {
    // Must come after SetUp's detection and before the sheets are laid out.
    glInfo.maxTextureSize = 2048;
    // Values 0 to 42, different at each texel, so a shifted or untransposed copy shows up as a
    // mismatch.
    setTile(10, 5, 3, [](int x, int y) { return 10 * x + y; });
    // x ^ y is the same with x and y exchanged, so this square tile cannot show a missing
    // transpose; tiles 10 and 12 do that. The mask keeps its values below 128, apart from the
    // transparent 255.
    setTile(11, 2048, 2048, [](int x, int y) { return (x ^ y) & 0x7f; }); // fills a sheet of its own
    setTile(12, 1, 7, [](int, int y) { return 200 + y; });
    prism_setupTileSheets();
    // Tile 11 needs the full 2048 x 2048 of one sheet, so the two small tiles and the transparent
    // block have to share the other.
    ASSERT_EQ(tilesheetCount, 2);
    for (int tile : {10, 11, 12})
        ASSERT_NE(texcache_getArtTexture(tile, 0, 0, DRAWMETHOD_INDEXED), nullptr);
    glFinish();
    std::vector<std::vector<uint8_t>> sheets;
    for (int sheet = 0; sheet < tilesheetCount; sheet++) {
        int w = 0, h = 0;
        sheets.push_back(readLevel(tilesheetTextures[sheet], 0, GL_RED, 1, &w, &h));
        ASSERT_EQ(w, 2048);
        ASSERT_EQ(h, 2048);
    }
    for (int tile : {10, 11, 12}) {
        TilesheetPlacement p{};
        // Placement ids are one above the tile number, because id 0 is the transparent block
        // looked up below.
        ASSERT_TRUE(tilesheet_getPlacement(tile + 1, &p));
        const int tw = tileSize[tile].x, th = tileSize[tile].y;
        // Width and height trade places: tile 10, 5 wide and 3 high, takes a rectangle 3 wide and
        // 5 high.
        ASSERT_EQ(p.width, th);
        ASSERT_EQ(p.height, tw);
        // Mismatches are counted and checked once per tile; an expectation per texel could print
        // over four million failures for tile 11.
        int wrong = 0;
        for (int x = 0; x < tw; x++)
            for (int y = 0; y < th; y++)
                wrong +=
                    sheets[p.sheet][size_t(p.y + x) * 2048 + p.x + y] != pixels[tile][size_t(x) * th + y];
        EXPECT_EQ(wrong, 0) << tile;
    }
    TilesheetPlacement block{};
    ASSERT_TRUE(tilesheet_getPlacement(0, &block));
    // i walks a 2 x 2 square, with i % 2 as the column and i / 2 as the row: (0, 0), (1, 0), (0,
    // 1), (1, 1).
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(sheets[block.sheet][size_t(block.y + i / 2) * 2048 + block.x + i % 2], 255);
}

// The reference: the tile's colours (B, G, R, A), the edge fill and the halving, written out plainly.
struct Texel {
    int b, g, r, a;
};
using Level = std::vector<std::vector<Texel>>; // [y][x]

// Integer average, rounded to nearest for two and four values. Three values use 85 / 256 in place
// of a third, which can fall one short: three times 255 is 765, and (765 * 85 + 128) / 256 is 254.
// The results are compared exactly, so this must not be tidied into a true division. Callers never
// pass a count of 0.
int roundedAverage(int sum, int count) {
    if (count == 1) return sum;
    if (count == 2) return (sum + 1) / 2;
    if (count == 3) return (sum * 85 + 128) / 256;
    return (sum + 2) / 4;
}

// Gives each transparent texel the average colour of its visible neighbours left, right, above and
// below, while its alpha stays 0. Only texels with nonzero alpha serve as sources and those are
// never written, so working in place is sound, the walking order does not matter, and the colour
// spreads just one texel. A texel with no visible neighbour keeps what it had.
void referenceFill(Level& level) {
    const int h = int(level.size()), w = int(level[0].size());
    for (int y = h - 1; y >= 0; y--)
        for (int x = w - 1; x >= 0; x--) {
            if (level[y][x].a != 0) continue;
            int sum[3] = {0, 0, 0}, count = 0;
            const int around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            // The bounds are tested before the alpha, so texels on the border simply have fewer
            // neighbours to average.
            for (const auto& n : around)
                if (n[0] >= 0 && n[1] >= 0 && n[0] < w && n[1] < h && level[n[1]][n[0]].a != 0) {
                    sum[0] += level[n[1]][n[0]].b;
                    sum[1] += level[n[1]][n[0]].g;
                    sum[2] += level[n[1]][n[0]].r;
                    count++;
                }
            if (count)
                level[y][x] = {roundedAverage(sum[0], count), roundedAverage(sum[1], count),
                               roundedAverage(sum[2], count), 0};
        }
}

// Builds the next mip level by averaging blocks of 2 x 2. Sizes round down but not below 1, so 13
// x 6 becomes 6 x 3, then 3 x 1, then 1 x 1. An odd last column or row is dropped: column 12 of
// the first level feeds nothing.
Level referenceHalf(const Level& level) {
    const int h = int(level.size()), w = int(level[0].size());
    const int hw = std::max(1, w / 2), hh = std::max(1, h / 2);
    Level out(size_t(hh), std::vector<Texel>(size_t(hw), Texel{0, 0, 0, 0}));
    for (int y = 0; y < hh; y++)
        for (int x = 0; x < hw; x++) {
            int sum[4] = {0, 0, 0, 0}, count = 0;
            // The std::min limits matter once a side is down to 1: the block then has one row or
            // column instead of two.
            for (int sy = 2 * y; sy < std::min(h, 2 * y + 2); sy++)
                for (int sx = 2 * x; sx < std::min(w, 2 * x + 2); sx++) {
                    const Texel& t = level[sy][sx];
                    // Transparent texels count neither for colour nor for alpha. One opaque texel
                    // among three holes therefore keeps its full colour and alpha 255, while three
                    // opaque texels and a hole give alpha 254 by the three-value rounding.
                    if (t.a == 0) continue;
                    sum[0] += t.b, sum[1] += t.g, sum[2] += t.r, sum[3] += t.a;
                    count++;
                }
            // A block of holes alone stays all zero here; referenceFill may colour it afterwards.
            if (count)
                out[y][x] = {roundedAverage(sum[0], count), roundedAverage(sum[1], count),
                             roundedAverage(sum[2], count), roundedAverage(sum[3], count)};
        }
    return out;
}

// Masked RGBA uploads of a tile with holes: every level the driver holds equals the reference.
TEST_F(PrismTextureGlTest, RgbaLevelsEqualTheReference) {
    const int w = 13, h = 6;
    // Holes lie where (3x + y) is a multiple of 5, the first at (0, 0). The other texels get 1 to
    // 200 and so cannot become 255 by accident.
    setTile(20, w, h, [](int x, int y) { return (x * 3 + y) % 5 == 0 ? 255 : 1 + (x * 17 + y * 5) % 200; });
    const CachedTexture* record = texcache_getArtTexture(20, 0, 0, 1);
    ASSERT_NE(record, nullptr);
    Level level(size_t(h), std::vector<Texel>(size_t(w), Texel{0, 0, 0, 0}));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int index = pixels[20][size_t(x) * h + y];
            // SetUp's palette formula again, in B, G, R order: texel (1, 0) has index 18 and
            // becomes (126, 237, 18, 255). The two formulas have to change together.
            if (index != 255) level[y][x] = {(index * 7) & 255, 255 - index, index, 255};
        }
    referenceFill(level);
    // Four rounds, for 13 x 6, 6 x 3, 3 x 1 and 1 x 1. The size assertions leave the test before a
    // wrong size could index outside `level`.
    for (int n = 0;; n++) {
        int gw = 0, gh = 0;
        const std::vector<uint8_t> got = readLevel(record->texture, n, GL_BGRA, 4, &gw, &gh);
        ASSERT_EQ(gw, int(level[0].size())) << "level " << n;
        ASSERT_EQ(gh, int(level.size())) << "level " << n;
        int wrong = 0;
        for (int y = 0; y < gh; y++)
            for (int x = 0; x < gw; x++) {
                const uint8_t* t = &got[(size_t(y) * gw + x) * 4];
                const Texel& e = level[y][x];
                wrong += t[0] != e.b || t[1] != e.g || t[2] != e.r || t[3] != e.a;
            }
        EXPECT_EQ(wrong, 0) << "level " << n;
        if (gw == 1 && gh == 1) break;
        // Halving skips texels with alpha 0, so the colours filled into this level do not leak
        // into the next one; that level gets its own fill.
        level = referenceHalf(level);
        referenceFill(level);
    }
}

// Without BGRA textures a replacement is swapped to R, G, B, A and uploaded as GL_RGBA.
TEST_F(PrismTextureGlTest, SwappedRgbaPathWithoutBgra) {
    // Cleared in the test body because SetUp has already run the detection.
    glInfo.features &= ~uint32_t(GLFEATURE_BGRA);
    // 24 bytes come before the pixels: four 32-bit header values, the 16-bit width and height, and
    // four bytes left zero.
    std::vector<uint8_t> art(24, 0);
    const int32_t header[4] = {1, 0, 0, 0};
    memcpy(art.data(), header, 16);
    const int16_t size[2] = {2, 2};
    memcpy(art.data() + 16, size, 4);
    art.insert(art.end(), {10, 20, 30, 40});
    ASSERT_EQ(writeFile(tempDir() + "/swap.art", art), 0);
    // The tile itself holds index 1, which is not in the file, so the colours read back tell the
    // two sources apart.
    setTile(30, 2, 2, [](int, int) { return 1; });
    r_hightile = 1;
    hightile_reset();
    ASSERT_EQ(hightile_setReplacement(30, 0, "swap.art", 0, 0.5f, 1, 1, 0, 0), 0);
    const CachedTexture* record = texcache_getTexture(30, 0, 0, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->flags & TEXFLAG_HIGHTILE);
    int gw = 0, gh = 0;
    const std::vector<uint8_t> got = readLevel(record->texture, 0, GL_RGBA, 4, &gw, &gh);
    ASSERT_EQ(gw, 2);
    // Column-major ART: (0, 0) is index 10, (1, 0) index 30; the default palette's colours.
    const int at[2][3] = {{0, 0, 10}, {1, 0, 30}};
    // Each entry is x, y and palette index. Index 30 is (30, 225, 210); with red and blue
    // exchanged the first byte would be 210.
    for (const auto& a : at) {
        const uint8_t* t = &got[(size_t(a[1]) * gw + a[0]) * 4];
        EXPECT_EQ(t[0], defaultPalette[a[2] * 3]);
        EXPECT_EQ(t[1], defaultPalette[a[2] * 3 + 1]);
        EXPECT_EQ(t[2], defaultPalette[a[2] * 3 + 2]);
        EXPECT_EQ(t[3], 255);
    }
}

// Which replacement a tile drawn in a palette takes: its palette's own when there is one, else the base
// palette's, unless the palette's tint forbids that fallback (then the ART tile itself). Each
// replacement is a 1 x 1 ART file of a colour of its own, read back from the texture made; and the
// shade factor knows the tile as replaced in just the same cases.
TEST_F(PrismTextureGlTest, ReplacementsFallBackToTheBasePalettesUnlessTheTintForbids) {
    // Writes a file with one texel of palette index `index`, 25 bytes in all, and passes on
    // writeFile's result, where 0 is success.
    auto writeArt = [this](const std::string& name, uint8_t index) {
        std::vector<uint8_t> art(24, 0);
        const int32_t header[4] = {1, 0, 0, 0};
        memcpy(art.data(), header, 16);
        const int16_t size[2] = {1, 1};
        memcpy(art.data() + 16, size, 4);
        art.push_back(index);
        return writeFile(tempDir() + "/" + name, art);
    };
    ASSERT_EQ(writeArt("base.art", 40), 0);
    ASSERT_EQ(writeArt("five.art", 90), 0);
    setTile(30, 1, 1, [](int, int) { return 1; });
    const struct {
        const char* name;
        bool ownReplacement; // a replacement for palette 5 besides the base palette's
        uint16_t tint;       // palette 5's tint flags
        int palette, colour; // drawn in; the index whose colour the texture holds (-1: no replacement)
    } cases[] = {
        {"base", false, 0, 0, 40},         {"fallback", false, 0, 5, 40},      {"own", true, 0, 5, 90},
        {"ownTinted", true, 0x100, 5, 90}, {"forbidden", false, 0x100, 5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r_hightile = 1;
        // Every case starts with no replacements. The palette 5 file of "ownTinted" would
        // otherwise still be there for "forbidden", which must find none.
        hightile_reset();
        ASSERT_EQ(hightile_setReplacement(30, 0, "base.art", 0, 0.5f, 1, 1, 0, 0), 0);
        if (c.ownReplacement) {
            ASSERT_EQ(hightile_setReplacement(30, 5, "five.art", 0, 0.5f, 1, 1, 0, 0), 0);
        }
        // The tint's colours are the same in all cases; only the flags vary.
        hightile_setTint(5, 255, 255, 255, 0, 0, 0, c.tint);
        // In indexed colour a replacement takes the shade as a colour factor (the shade tables cannot
        // reach it), and the ART tile takes it in the shader: factor 1.
        const int32_t savedIndexed = r_useindexedcolortextures, savedFilter = r_texfilter;
        // These settings are for the shade factor alone. The call takes just the shade, so the
        // tile and palette go in through `drawPicnum` and `drawPal`. The mode and both settings
        // are put back before the texture is requested.
        currentRendmode = 3;
        r_useindexedcolortextures = 1;
        r_texfilter = 0;
        drawPicnum = 30;
        drawPal = c.palette;
        const float factor = prism_shadeFactor(16);
        currentRendmode = 0;
        r_useindexedcolortextures = savedIndexed;
        r_texfilter = savedFilter;
        if (c.colour < 0)
            EXPECT_EQ(factor, 1.0f);
        else
            EXPECT_LT(factor, 0.9f);
        const CachedTexture* record = texcache_getTexture(30, c.palette, 0, 0);
        ASSERT_NE(record, nullptr);
        if (c.colour < 0) {
            // The request still succeeds, but with the ART tile, so there is no replacement colour
            // to compare.
            EXPECT_FALSE(record->flags & TEXFLAG_HIGHTILE);
            continue;
        }
        ASSERT_TRUE(record->flags & TEXFLAG_HIGHTILE);
        int gw = 0, gh = 0;
        const std::vector<uint8_t> got = readLevel(record->texture, 0, GL_RGBA, 4, &gw, &gh);
        ASSERT_GE(got.size(), 4u);
        EXPECT_EQ(got[0], defaultPalette[c.colour * 3]);
        EXPECT_EQ(got[1], defaultPalette[c.colour * 3 + 1]);
        EXPECT_EQ(got[2], defaultPalette[c.colour * 3 + 2]);
    }
}

// A skybox's six faces, each a 1 x 1 ART file of a colour of its own: the texture made for face f
// (1..6) is face f's file, read back.
TEST_F(PrismTextureGlTest, EachSkyboxFaceTakesItsOwnFile) {
    // `faces` points into these strings, so each one is finished before its c_str() is taken and
    // is not touched again.
    std::string names[6];
    const char* faces[6];
    for (int f = 0; f < 6; f++) {
        std::vector<uint8_t> art(24, 0);
        const int32_t header[4] = {1, 0, 0, 0};
        memcpy(art.data(), header, 16);
        const int16_t size[2] = {1, 1};
        memcpy(art.data() + 16, size, 4);
        // Indices 20, 30, 40, 50, 60 and 70, in file order.
        art.push_back(uint8_t(20 + 10 * f));
        names[f] = "face" + std::to_string(f) + ".art";
        ASSERT_EQ(writeFile(tempDir() + "/" + names[f], art), 0);
        faces[f] = names[f].c_str();
    }
    setTile(40, 1, 1, [](int, int) { return 1; });
    r_hightile = 1;
    hightile_reset();
    ASSERT_EQ(hightile_setSkybox(40, 0, faces, 0), 0);
    for (int f = 1; f <= 6; f++) {
        SCOPED_TRACE(f);
        // The face goes in through a global, counted from 1. It returns to 0 before the
        // assertions, so that a failing one cannot leave it set when it ends the test.
        drawingSkybox = f;
        const CachedTexture* record = texcache_getTexture(40, 0, 0, 0);
        drawingSkybox = 0;
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->skyboxFace, f);
        int gw = 0, gh = 0;
        const std::vector<uint8_t> got = readLevel(record->texture, 0, GL_RGBA, 4, &gw, &gh);
        ASSERT_GE(got.size(), 4u);
        // Faces count from 1 and files from 0: face 6 is file 5, index 70.
        const int index = 20 + 10 * (f - 1);
        EXPECT_EQ(got[0], defaultPalette[index * 3]);
        EXPECT_EQ(got[1], defaultPalette[index * 3 + 1]);
        EXPECT_EQ(got[2], defaultPalette[index * 3 + 2]);
    }
    hightile_reset();
}

// Without sampler objects the unit binder sets repeat wrap on the texture itself.
TEST_F(PrismTextureGlTest, UnitBinderWrapsWithoutSamplerObjects) {
    r_usesamplerobjects = 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Repeat is GL's default wrap, so the texture starts out clamped; otherwise the checks would
    // pass even if the binder did nothing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unbinding and dropping the cached state leave the binder to do the bind itself. The queries
    // below read whichever texture it left bound.
    glBindTexture(GL_TEXTURE_2D, 0);
    glstate_resetCache();
    prism_bindTextureUnit(GL_TEXTURE0, texture, 4);
    GLint wrapS = 0, wrapT = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    EXPECT_EQ(wrapS, GL_REPEAT);
    EXPECT_EQ(wrapT, GL_REPEAT);
    GLboolean enabled = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    EXPECT_TRUE(enabled);
    glDeleteTextures(1, &texture);
}

// Run by PowerOfTwoSizesWithoutTheExtension in a child process whose driver hides
// GL_ARB_texture_non_power_of_two.
TEST_F(PrismTextureGlTest, PowerOfTwoSizesChild) {
    const char* env = getenv("MESA_EXTENSION_OVERRIDE");
    if (!env || !strstr(env, "GL_ARB_texture_non_power_of_two")) GTEST_SKIP() << "run by its parent test";
    // Confirms that the override took effect; without this the sizes below would prove nothing
    // about the power-of-two path.
    ASSERT_EQ(glInfo.features & GLFEATURE_NPOT, 0u);
    setTile(40, 5, 3, [](int x, int y) { return 1 + x + y; });
    const CachedTexture* record = texcache_getArtTexture(40, 0, 0, 0);
    int gw = 0, gh = 0;
    // Only the size counts here: 5 x 3 has to grow to the next powers of two, 8 x 4. The pixels
    // are ignored.
    readLevel(record->texture, 0, GL_BGRA, 4, &gw, &gh);
    EXPECT_EQ(gw, 8);
    EXPECT_EQ(gh, 4);
}

TEST_F(PrismTextureGlTest, PowerOfTwoSizesWithoutTheExtension) {
    // With the variable already set, this process is not running on the plain driver, so the
    // parent test does not apply.
    if (getenv("MESA_EXTENSION_OVERRIDE")) GTEST_SKIP();
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string output = tempDir() + "/child.txt";
    // The assignment before the command applies to the child alone. A new process is needed
    // because this one has already made its context. The leading minus takes the extension away,
    // and the quotes keep paths with spaces whole.
    const std::string run = std::string("MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_non_power_of_two '") + self +
                            "' --gtest_filter=PrismTextureGlTest.PowerOfTwoSizesChild > '" + output +
                            "' 2>&1";
    EXPECT_EQ(waitCommand(startCommand(run)), 0);
    // A skipped test also exits with 0, so the output must show that the child test really ran and
    // passed.
    const std::string text = readTextFile(output);
    EXPECT_NE(text.find("[       OK ] PrismTextureGlTest.PowerOfTwoSizesChild"), std::string::npos) << text;
}

} // namespace
