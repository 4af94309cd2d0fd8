// Prism's 2D drawing and room-over-room storeys in a real GL context (Xvfb, Mesa's software driver)
// against the software renderer: text, screen tiles and stacked storeys drawn by both, Prism's frame
// read back and each pixel turned into the palette index of its colour.

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/draw2d/text.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_rotatesprite.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_text.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
#include "tests/display/prism_gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

GlWindow& prism2dGlWindow() {
    static GlWindow instance("prism 2d test");
    return instance;
}

// Tiles 0..63: 16 x 16 (24 x 16 for odd k), texel (x, y) index (k * 37 + x * 7 + y * 3) % 254 + 1 (no
// transparent texel); tile 13, which hides a bunch's near surfaces while the storeys beyond it are drawn,
// is empty as in the game's art.
void prism2dWriteArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 64; k++)
        art.tiles.push_back(texturedTile(k, k & 1 ? 24 : 16, k == 13 ? 0 : 16));
    genart_writeFile(folder + "/tiles000.art", art);
    writePalette(folder);
}

class Prism2dGlTest : public OstravelTest {
protected:
    std::vector<uint8_t> software;

    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_TRUE(prism2dGlWindow().makeCurrent());
        baselayer_detectGlInfo();
        renderview_initEngine();
        prism2dWriteArt(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        prismIndexedSettings();
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        std::memset(renderview_frame(), 0, size_t(W) * H);
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }

    // Switches to Prism on a cleared GL frame (the software frame drawn so far is kept in `software`).
    void beginGl() {
        software.assign(renderview_frame(), renderview_frame() + size_t(W) * H);
        currentRendmode = 3;
        videoModeTag = VIDEO_MODE_TAG_3D;
        bpp = 32;
        xdimFloat = float(W);
        ydimFloat = float(H);
        prism_setupGL();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The GL frame as palette indices (-1: a colour of no palette entry), rows from the top.
    std::vector<int> endGl() {
        const std::vector<uint8_t> rgba = readGlFrame();
        bpp = 8;
        currentRendmode = 0;
        videoModeTag = 0;
        return paletteIndices(rgba);
    }
    int sw(int x, int y) const { return software[size_t(y) * W + x]; }
};

TEST_F(Prism2dGlTest, EightByEightTextIsPixelEqual) {
    const char* text = "Ostravel ^40Prism^9 text {}[]|~";
    printext256(4, 10, 31, 2, text, 0);
    printext256(4, 30, 200, -1, "no background", 0);
    beginGl();
    // The same background under the GL text as the software text drew on black.
    ASSERT_EQ(prism_printtext256(4, 10, 31, 2, text, 0), 0);
    ASSERT_EQ(prism_printtext256(4, 30, 200, -1, "no background", 0), 0);
    const std::vector<int> gl = endGl();
    int differ = 0, lit = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < W; x++) {
            if (gl[size_t(y) * W + x] != sw(x, y)) differ++;
            if (sw(x, y) != 0) lit++;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(lit, 500);
}

TEST_F(Prism2dGlTest, SmallFontTextIsEqualOneRowHigher) {
    const char* text = "small font ^77Text 0123";
    printext256(6, 20, 31, 2, text, 1);
    beginGl();
    ASSERT_EQ(prism_printtext256(6, 20, 31, 2, text, 1), 0);
    const std::vector<int> gl = endGl();
    // The GL glyphs start on the pen's row, the 8-bit ones a row lower (the 8-bit cell's rows 1..6 are
    // the glyph rows the GL text draws from the pen's row on).
    // Glyph pixels only: the 8-bit small font's background is 8 rows high and starts a column left of
    // the pen (its cell's empty first column), the GL one 6 rows from the pen.
    auto glyph = [](int v) { return v == 31 || v == 77; };
    int differ = 0, lit = 0;
    for (int y = 21; y < 27; y++)
        for (int x = 6; x < 6 + 4 * 19; x++) {
            if (glyph(gl[size_t(y - 1) * W + x]) != glyph(sw(x, y)) ||
                (glyph(sw(x, y)) && gl[size_t(y - 1) * W + x] != sw(x, y)))
                differ++;
            if (glyph(sw(x, y))) lit++;
        }
    if (differ && getenv("PRISM_2D_DUMP"))
        for (int y = 18; y < 30; y++) {
            for (int x = 4; x < 60; x++)
                std::printf("%c", sw(x, y) == 0 ? '.' : sw(x, y) == 2 ? 'b' : 'X');
            std::printf("   ");
            for (int x = 4; x < 60; x++) {
                const int v = gl[size_t(y) * W + x];
                std::printf("%c", v == 0 ? '.' : v == 2 ? 'b' : v < 0 ? '?' : 'X');
            }
            std::printf("\n");
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(lit, 50);
}

TEST_F(Prism2dGlTest, ScreenTilesMatchTheSoftwareRenderer) {
    struct Case {
        int16_t a;
        int32_t z;
        int32_t stat;
    };
    // 0x8: square texels (the 8-bit path stretches a turned tile along its own rows, Prism along the
    // screen's; unturned they agree, the last two cases); 0x40: opaque.
    const Case cases[] = {{0, 32768, 0x48},       {0, 65536, 0x48},       {0, 3 * 65536, 0x48},
                          {300, 65536, 0x48},     {300, 3 * 65536, 0x48}, {512, 65536, 0x48},
                          {512, 3 * 65536, 0x48}, {300, 32768, 0x48},     {0, 65536, 0x40},
                          {0, 3 * 65536, 0x40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " z " << c.z << " stat " << c.stat);
        std::memset(renderview_frame(), 0, size_t(W) * H);
        rotatesprite(160 << 16, 120 << 16, c.z, c.a, 3, 0, 0, c.stat, 0, 0, 0, 0, W - 1, H - 1);
        beginGl();
        prism_dorotatesprite(160 << 16, 120 << 16, c.z, c.a, 3, 0, 0, c.stat, 0, 0, 0, 0, W - 1, H - 1, 0);
        const std::vector<int> gl = endGl();
        // Pixels away from the tile's edge: both renderers drew a texel there (and no neighbour is empty).
        int same = 0, total = 0;
        for (int y = 1; y < H - 1; y++)
            for (int x = 1; x < W - 1; x++) {
                bool inner = true;
                for (int dy = -1; dy <= 1 && inner; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if (sw(x + dx, y + dy) == 0 || gl[size_t(y + dy) * W + x + dx] <= 0) inner = false;
                if (!inner) continue;
                total++;
                if (gl[size_t(y) * W + x] == sw(x, y)) same++;
            }
        if (getenv("PRISM_2D_DUMP"))
            for (int y = 110; y < 116; y++) {
                for (int x = 150; x < 162; x++)
                    std::printf("%4d", sw(x, y));
                std::printf("   |");
                for (int x = 150; x < 162; x++)
                    std::printf("%4d", gl[size_t(y) * W + x]);
                std::printf("\n");
            }
        ASSERT_GT(total, 20);
        std::printf("a %d z %d: %.2f %% of %d\n", c.a, c.z, 100.0 * same / total, total);
        EXPECT_GE(double(same) / total, 0.99);
        // Both renderers cover the same pixels: an unturned tile of square texels exactly, any other but
        // for a row or column along its edges (Prism rounds its corners at an eighth of a pixel, the
        // 8-bit path covers the pixels whose centres lie inside).
        int coverDiffers = 0, area = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                area += sw(x, y) != 0;
                coverDiffers += (sw(x, y) != 0) != (gl[size_t(y) * W + x] != 0);
            }
        std::printf("  %d of %d pixels covered by one renderer only\n", coverDiffers, area);
        if (c.a == 0 && (c.stat & 0x8))
            EXPECT_EQ(coverDiffers, 0);
        else
            EXPECT_LE(coverDiffers, 8 + area / 10);
    }
}

// A tile with draw offsets of its own (tile 3, 24 x 16, offset 5 across and -3 down), centred on the
// position, y-flipped or not, turned or not: the same texels over the same pixels as the software
// renderer (unturned with square texels the same pixels exactly).
TEST_F(Prism2dGlTest, ScreenTilesWithDrawOffsetsMatchTheSoftwareRenderer) {
    const TileAnim saved = tileAnim[3];
    tileAnim[3].xOffset = 5;
    tileAnim[3].yOffset = -3;
    const struct {
        int16_t a;
        int32_t z, stat;
    } cases[] = {{0, 2 * 65536, 0x48}, {0, 2 * 65536, 0x4C}, {300, 2 * 65536, 0x48}, {300, 2 * 65536, 0x4C}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " stat " << c.stat);
        std::memset(renderview_frame(), 0, size_t(W) * H);
        rotatesprite(160 << 16, 120 << 16, c.z, c.a, 3, 0, 0, c.stat, 0, 0, 0, 0, W - 1, H - 1);
        beginGl();
        prism_dorotatesprite(160 << 16, 120 << 16, c.z, c.a, 3, 0, 0, c.stat, 0, 0, 0, 0, W - 1, H - 1, 0);
        const std::vector<int> gl = endGl();
        int same = 0, both = 0, coverDiffers = 0, area = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const int g = gl[size_t(y) * W + x];
                area += sw(x, y) != 0;
                coverDiffers += (sw(x, y) != 0) != (g > 0);
                if (sw(x, y) != 0 && g > 0) both++, same += g == sw(x, y);
            }
        ASSERT_GT(area, 500);
        if (c.a == 0)
            EXPECT_EQ(coverDiffers, 0);
        else
            EXPECT_LE(coverDiffers, 8 + area / 10);
        EXPECT_GE(same * 100, both * 95) << same << " of " << both;
    }
    tileAnim[3] = saved;
}

// The alpha argument (0 opaque .. 255 invisible) blends a masked screen tile over what is there: over
// black, alpha 128 leaves 127/255 of the opaque tile's brightness; alpha 0 all of it.
TEST_F(Prism2dGlTest, ScreenTileAlphaBlendsOverTheFrame) {
    const int64_t kNone = -1;
    int64_t opaque = kNone;
    for (const uint8_t alpha : {0, 128}) {
        SCOPED_TRACE(int(alpha));
        beginGl();
        prism_dorotatesprite(160 << 16, 120 << 16, 2 * 65536, 0, 2, 0, 0, 0x8, alpha, 0, 0, 0, W - 1, H - 1,
                             0);
        const std::vector<uint8_t> rgba = readGlFrame();
        endGl();
        int64_t sum = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
        if (opaque == kNone) {
            opaque = sum;
            ASSERT_GT(opaque, 10000);
        } else {
            EXPECT_NEAR(double(sum) / double(opaque), 127.0 / 255, 0.03);
        }
    }
}

// A screen tile's corners are rounded at an eighth of a pixel: a top-left corner 0.6 pixels into a
// pixel starts the tile in that pixel, 0.9 pixels in starts it in the next one (and the tile is 16
// pixels wide and high at zoom 1 with square texels).
TEST_F(Prism2dGlTest, ScreenTileCornersRoundAtAnEighthOfAPixel) {
    const struct {
        int32_t fraction; // of a pixel, 16.16
        int first;
    } cases[] = {{0, 100}, {39322, 100}, {52429, 100}, {58982, 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        beginGl();
        prism_dorotatesprite((100 << 16) + c.fraction, (60 << 16) + c.fraction, 65536, 0, 2, 0, 0,
                             0x10 | 0x8 | 0x40, 0, 0, 0, 0, W - 1, H - 1, 0);
        const std::vector<int> gl = endGl();
        int left = W, right = -1, top = H, bottom = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (gl[size_t(y) * W + x] != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_EQ(left, c.first);
        EXPECT_EQ(right, c.first + 15);
        EXPECT_EQ(top, c.first - 40);
        EXPECT_EQ(bottom, c.first - 40 + 15);
    }
}

// The camera's storey drawn with the empty tile 13 everywhere: what shows is only what the passes through
// the bunches drew, which must stay inside the hole the gathering pass saw (the opening's ceiling), as in
// the software renderer.
TEST_F(Prism2dGlTest, APassThroughABunchDrawsOnlyIntoItsHole) {
    for (int storeys : {2, 4}) {
        SCOPED_TRACE(storeys);
        ASSERT_GE(testmap_load(genmap_stackedStoreys(storeys), tempDir()), 0);
        for (int s = 0; s < numsectors; s++) {
            for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; w++)
                walls[w].picnum = walls[w].overpicnum = int16_t(s < 2 ? 13 : (w * 2 + 1) % 64);
            sectors[s].ceilingpicnum = int16_t(s < 2 ? 13 : (s * 6 + 2) % 64);
            sectors[s].floorpicnum = int16_t(s < 2 ? 13 : (s * 10 + 4) % 64);
        }
        const int32_t x = -900, y = 300, z = -1024;
        std::memset(renderview_frame(), 0, size_t(W) * H);
        renderview_drawView(x, y, z, 100 << 16, 60 << 16, 1, nullptr);
        beginGl();
        yaxPrepareDraw();
        drawrooms(x, y, z, 100 << 16, 60 << 16, 1);
        yaxDrawRooms(nullptr, 1, 0, 0);
        const std::vector<int> gl = endGl();
        int written = 0, outside = 0, same = 0;
        for (int i = 0; i < W * H; i++) {
            if (software[size_t(i)] == 0) {
                // Along the hole's outline the two renderers may differ by a few rows.
                bool nearHole = false;
                for (int d = -3; d <= 3 && !nearHole; d++) {
                    const int row = i / W + d;
                    if (row >= 0 && row < H && software[size_t(row * W + i % W)] != 0) nearHole = true;
                }
                if (gl[size_t(i)] != 0 && !nearHole) outside++;
                continue;
            }
            written++;
            if (gl[size_t(i)] == software[size_t(i)]) same++;
        }
        std::printf(
            "%d storeys, the camera's storey hidden: %d pixels through the hole, %.2f %% the same, %d "
            "drawn away from it\n",
            storeys, written, 100.0 * same / std::max(written, 1), outside);
        if (getenv("PRISM_2D_DUMP")) {
            FILE* f = std::fopen(("/tmp/prism_2d_hole_" + std::to_string(storeys) + ".ppm").c_str(), "wb");
            std::fprintf(f, "P6 %d %d 255\n", W, H);
            for (int i = 0; i < W * H; i++) {
                const uint8_t c[3] = {uint8_t(software[size_t(i)] ? 128 : 0),
                                      uint8_t(software[size_t(i)] == 0 && gl[size_t(i)] != 0 ? 255 : 0),
                                      uint8_t(gl[size_t(i)] > 0 ? 128 : 0)};
                std::fwrite(c, 1, 3, f);
            }
            std::fclose(f);
        }
        EXPECT_GT(written, W * H / 20);
        EXPECT_LT(written, W * H * 9 / 10);
        EXPECT_GE(double(same) / written, 0.95);
        EXPECT_LE(outside, W * H / 500);
    }
}

TEST_F(Prism2dGlTest, StackedStoreysMatchTheSoftwareRenderer) {
    for (int storeys : {2, 4, 16}) {
        SCOPED_TRACE(storeys);
        ASSERT_GE(testmap_load(genmap_stackedStoreys(storeys), tempDir()), 0);
        assignTestPictures();
        const int32_t x = -900, y = 300, z = -1024;
        std::memset(renderview_frame(), 0, size_t(W) * H);
        renderview_drawView(x, y, z, 100 << 16, 100 << 16, 1, nullptr);
        beginGl();
        yaxPrepareDraw();
        drawrooms(x, y, z, 100 << 16, 100 << 16, 1);
        yaxDrawRooms(nullptr, 1, 0, 0);
        const std::vector<int> gl = endGl();
        // Texels are never index 0, so 0 is a pixel the software renderer left unwritten: from 4 storeys on
        // it leaves the rows at the horizon (about 3.5 % of this view) unwritten where Prism draws the far
        // walls. The comparison counts the pixels it wrote.
        int same = 0, written = 0;
        for (int i = 0; i < W * H; i++) {
            if (software[size_t(i)] == 0) continue;
            written++;
            if (gl[size_t(i)] == software[size_t(i)]) same++;
        }
        std::printf("%d storeys: %.2f %% of %d written pixels the same\n", storeys, 100.0 * same / written,
                    written);
        EXPECT_GE(written, W * H * 95 / 100);
        EXPECT_GE(double(same) / written, 0.95);
        if (getenv("PRISM_2D_DUMP")) {
            const std::string path = "/tmp/prism_2d_storeys_" + std::to_string(storeys);
            dumpIndexedFrame(path + "_sw.ppm", software);
            dumpIndexedFrame(path + "_gl.ppm", gl);
        }
    }
}

} // namespace
