// Prism's batching in a real GL context (Xvfb, Mesa's software driver): a frame drawn with the
// polygons batched must be the frame drawn one polygon per draw, pixel for pixel, whatever changes
// between polygons (tile, shade, visibility, palette use, fog, blending, skies), and a scene of many
// polygons drawn alike must take far fewer draws than it has polygons. A stream segment smaller than
// the triangles of the largest polygon turns batching off, which gives the frame to compare with.

#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_stream.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
#include "tests/display/prism_gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/render/render_view.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

GlWindow& batchGlWindow() {
    static GlWindow instance("prism batch test");
    return instance;
}

int64_t& drawCount() {
    static int64_t count = 0;
    return count;
}
int64_t& colourCount() {
    static int64_t count = 0;
    return count;
}

void (*realDrawArrays)(GLenum, GLint, GLsizei) = nullptr;
void (*realColor4f)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;

struct Frame {
    std::vector<uint8_t> rgba;
    int64_t draws = 0;
    int64_t colours = 0; // glColor4f calls
};

// Tiles 0..63: 16 x 16 (24 x 16 for odd k) with every texel its own index.
void batchWriteArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 64; k++)
        art.tiles.push_back(texturedTile(k, k & 1 ? 24 : 16));
    ASSERT_EQ(genart_writeFile(folder + "/tiles000.art", art), 0);
    writePalette(folder);
}

class PrismBatchGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_TRUE(batchGlWindow().makeCurrent());
        baselayer_detectGlInfo();
        renderview_initEngine();
        batchWriteArt(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        prismIndexedSettings();
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }

    // One Prism frame from the pose, with a stream segment of `segment` vertices.
    Frame draw(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector, int32_t segment) {
        Frame frame;
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        r_drawpolyVertsBufferLength = segment;
        currentRendmode = 3;
        bpp = 32;
        prism_resetUniformCache();
        prism_setupGL();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        realDrawArrays = gl.drawArrays;
        gl.drawArrays = [](GLenum mode, GLint first, GLsizei count) {
            drawCount()++;
            realDrawArrays(mode, first, count);
        };
        realColor4f = gl.color4f;
        gl.color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
            colourCount()++;
            realColor4f(r, g, b, a);
        };
        drawCount() = colourCount() = 0;
        glColor4f(0.25f, 0.5f, 0.75f, 1.0f); // what another drawing left
        drawrooms(x, y, z, int32_t(angle) << 16, 100 << 16, sector);
        frame.draws = drawCount();
        frame.colours = colourCount();
        gl.drawArrays = realDrawArrays;
        gl.color4f = realColor4f;
        EXPECT_FALSE(prism_streamBatchPending());
        frame.rgba = readGlFrame();
        bpp = 8;
        currentRendmode = 0;
        return frame;
    }

    // The pose drawn one polygon per draw and batched: the number of pixels that differ.
    int differingPixels(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector, Frame* single,
                        Frame* batched) {
        *single = draw(x, y, z, angle, sector, STREAM_BATCH_MIN_SEGMENT - 2);
        *batched = draw(x, y, z, angle, sector, 30000);
        int differ = 0;
        for (size_t p = 0; p + 3 < single->rgba.size(); p += 4)
            differ += single->rgba[p] != batched->rgba[p] || single->rgba[p + 1] != batched->rgba[p + 1] ||
                      single->rgba[p + 2] != batched->rgba[p + 2];
        return differ;
    }
};

// A grid whose walls, floors and ceilings all use one tile, shade and visibility.
TEST_F(PrismBatchGlTest, ManyPolygonsDrawnAlikeTakeFewDraws) {
    GenMap map = genmap_grid(256, 1024);
    for (auto& w : map.walls)
        w.picnum = 2;
    for (auto& s : map.sectors) {
        s.floorpicnum = s.ceilingpicnum = 2;
        s.floorz = 0;
        s.ceilingz = -16384;
    }
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    Frame single, batched;
    EXPECT_EQ(differingPixels(512, 512, -4096, 300, 0, &single, &batched), 0);
    std::printf("%lld polygons, %lld draws batched\n", static_cast<long long>(single.draws),
                static_cast<long long>(batched.draws));
    ASSERT_GT(single.draws, 100);
    EXPECT_LT(batched.draws * 4, single.draws);
}

// What changes from polygon to polygon: tiles of two widths, shades of walls, floors and ceilings,
// sector visibility, translucent and masked floors and parallax-sky ceilings; in indexed colour (shading
// in the shader), with RGBA textures and fog (palette use and fog switched per polygon, a texture per
// shade), with RGBA textures shaded by the polygon's colour alone, and in indexed colour with a
// replacement image for one of the tiles (RGBA polygons among indexed ones: palette use and fog switched
// back and forth).
TEST_F(PrismBatchGlTest, ChangesBetweenPolygonsDrawAsOnePolygonPerDraw) {
    GenMap map = genmap_grid(64, 1024);
    for (size_t w = 0; w < map.walls.size(); w++) {
        // Runs of walls share a tile and differ in shade.
        map.walls[w].picnum = int16_t(w / 8 % 2 ? 1 : 6);
        map.walls[w].shade = int8_t(w % 9 * 2);
    }
    for (size_t s = 0; s < map.sectors.size(); s++) {
        auto& sec = map.sectors[s];
        sec.floorpicnum = int16_t(s / 4 % 2 ? 4 : 9);
        sec.ceilingpicnum = int16_t(s / 4 % 2 ? 2 : 6);
        sec.floorshade = int8_t(s % 7 * 3);
        sec.ceilingshade = int8_t(s % 5 * 2);
        sec.visibility = uint8_t(s % 4 * 40);
        sec.floorz = int32_t(s % 3) * 1024;
        sec.ceilingz = -16384 - int32_t(s % 5) * 2048;
        if (s % 6 == 0) sec.floorstat |= 0x180; // translucent, the second level
        if (s % 6 == 3) sec.floorstat |= 0x80;  // translucent, the first level
        if (s % 5 == 1) sec.ceilingstat |= 1;   // parallax sky
    }
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    // The replacement image of tile 6: a one-tile ART file of 16 x 16 texels of one colour.
    std::vector<uint8_t> image(24, 0);
    const int32_t header[4] = {1, 0, 0, 0};
    std::memcpy(image.data(), header, sizeof header);
    const int16_t size[2] = {16, 16};
    std::memcpy(image.data() + 16, size, sizeof size);
    image.insert(image.end(), 256, 200);
    ASSERT_EQ(writeFile(tempDir() + "/six.art", image), 0);
    struct Mode {
        const char* name;
        int32_t indexed, nofog, tileShades, replacement;
    };
    for (const Mode& mode :
         {Mode{"indexed", 1, 1, 1, 0}, Mode{"rgba with fog", 0, 0, 1, 0},
          Mode{"rgba shaded by colour", 0, 1, 0, 0}, Mode{"indexed and a replacement", 1, 0, 1, 1}}) {
        SCOPED_TRACE(mode.name);
        r_useindexedcolortextures = mode.indexed;
        r_nofog = mode.nofog;
        r_usetileshades = mode.tileShades;
        r_hightile = mode.replacement;
        hightile_reset();
        if (mode.replacement) {
            ASSERT_EQ(hightile_setReplacement(6, 0, "six.art", 0, 0.5f, 1, 1, 0, 0), 0);
        }
        Frame single, batched;
        EXPECT_EQ(differingPixels(1536, 1536, -3000, 250, 9, &single, &batched), 0);
        std::printf("%s: %lld polygons, %lld draws batched\n", mode.name,
                    static_cast<long long>(single.draws), static_cast<long long>(batched.draws));
        EXPECT_GT(single.draws, 50);
        EXPECT_LT(batched.draws, single.draws);
        // In indexed colour the shader shades: the few colours (translucency levels) are sent once each
        // rather than with every polygon.
        if (mode.indexed && !mode.replacement) {
            EXPECT_LT(batched.colours * 10, single.colours);
        }
    }
}

// How a palette's tint and the global tint of palette 255 colour polygons with RGBA textures: a room
// all of tile 6, whose replacement is one colour (index 200), or of ART tile 2, made one colour (index
// 114), drawn in palette 0 or 3 (the identity remap). A replacement takes palette 3's tint when it
// stands in for palette 3 from the base palette or when the tint's flag 0x20 asks, and palette 255's
// whenever that is not white; an ART tile takes palette 3's tint only under flag 0x08, and never palette
// 255's. Each pixel is checked against the colour it must have: the palette colour times the tints.
TEST_F(PrismBatchGlTest, PaletteTintsAndTheGlobalTintColourWhatTheyShould) {
    // Tile 2 of one colour (index 114) as well, for the ART cases.
    GenArt art;
    for (int k = 0; k < 64; k++)
        art.tiles.push_back(texturedTile(k, k & 1 ? 24 : 16));
    std::fill(art.tiles[2].pixels.begin(), art.tiles[2].pixels.end(), uint8_t(114));
    ASSERT_EQ(genart_writeFile(tempDir() + "/tiles000.art", art), 0);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    std::vector<uint8_t> image(24, 0);
    const int32_t header[4] = {1, 0, 0, 0};
    std::memcpy(image.data(), header, sizeof header);
    const int16_t size[2] = {16, 16};
    std::memcpy(image.data() + 16, size, sizeof size);
    image.insert(image.end(), 256, 200);
    ASSERT_EQ(writeFile(tempDir() + "/six.art", image), 0);
    uint8_t identity[256];
    for (int i = 0; i < 256; i++)
        identity[i] = uint8_t(i);
    palette_makePalookup(3, identity, 0, 0, 0, 0);
    const struct {
        const char* name;
        int tile, palette;
        bool ownReplacement; // palette 3 has a replacement of its own (the same image)
        uint16_t flags;      // palette 3's tint flags; its tint halves green
        uint8_t global[3];   // palette 255's tint
        int want[3];         // the share of each component kept, in 256ths
    } cases[] = {
        {"plain", 6, 0, false, 0, {255, 255, 255}, {256, 256, 256}},
        {"global red", 6, 0, false, 0, {128, 255, 255}, {128, 256, 256}},
        {"global green", 6, 0, false, 0, {255, 128, 255}, {256, 128, 256}},
        {"global blue", 6, 0, false, 0, {255, 255, 128}, {256, 256, 128}},
        {"fallback", 6, 3, false, 0, {255, 255, 255}, {256, 128, 256}},
        {"fallback and global", 6, 3, false, 0, {128, 255, 255}, {128, 128, 256}},
        {"own", 6, 3, true, 0, {255, 255, 255}, {256, 256, 256}},
        {"own asked", 6, 3, true, 0x20, {255, 255, 255}, {256, 128, 256}},
        {"art", 2, 3, false, 0, {128, 255, 255}, {256, 256, 256}},
        {"art asked", 2, 3, false, 0x08, {128, 255, 255}, {256, 128, 256}},
    };
    const int32_t savedTileShades = r_usetileshades;
    r_useindexedcolortextures = 0;
    r_usetileshades = 0;
    r_nofog = 0;
    viewVisibility = 0; // no fog at any distance
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r_hightile = 1;
        hightile_reset();
        ASSERT_EQ(hightile_setReplacement(6, 0, "six.art", 0, 0.5f, 1, 1, 0, 0), 0);
        if (c.ownReplacement) {
            ASSERT_EQ(hightile_setReplacement(6, 3, "six.art", 0, 0.5f, 1, 1, 0, 0), 0);
        }
        hightile_setTint(3, 255, 128, 255, 0, 0, 0, c.flags);
        hightile_setTint(255, c.global[0], c.global[1], c.global[2], 0, 0, 0, 0);
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = int16_t(c.tile), walls[w].pal = uint8_t(c.palette);
        sectors[0].floorpicnum = sectors[0].ceilingpicnum = int16_t(c.tile);
        sectors[0].floorpal = sectors[0].ceilingpal = uint8_t(c.palette);
        const Frame frame = draw(-500, 0, -6000, 0, 0, 30000);
        int good = 0;
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                uint8_t rgb6[3];
                paletteColour(c.tile == 6 ? 200 : 114, rgb6);
                const uint8_t* p = &frame.rgba[(size_t(H - 1 - row) * W + col) * 4];
                bool ok = true;
                for (int k = 0; k < 3; k++)
                    ok = ok && std::abs(int(p[k]) - rgb6[k] * 4 * c.want[k] / 256) <= 2;
                good += ok;
            }
        EXPECT_GE(good * 100, W * H * 95) << good << " of " << W * H;
    }
    r_usetileshades = savedTileShades;
    hightile_reset();
}

} // namespace
