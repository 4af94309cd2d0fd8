// Prism's distance shading against the software renderer's, in a real GL context (Xvfb, Mesa's software
// driver): a long corridor with its walls, floor, ceiling (or a sky), a masked wall across it, face
// sprites and floor sprites at several distances, each surface in a colour ramp of its own, seen with
// the map's visibility from 512 to 2048, at a square aspect and at the editor's (y/x 1.25). The shade
// row of every pixel is read from the software renderer's frame and from Prism's, in indexed colour
// (the palette's shade tables) and in true colour (fog over RGBA textures).

#include "engine/art/palette_display.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

GlWindow& shadeGlWindow() {
    static GlWindow instance("prism shade test");
    return instance;
}

// The surfaces, each drawn with tile k: one colour, the brightest of ramp k (index 32k + 31).
enum Kind { WALLS, FLOOR, CEILING, MASKED, SPRITES, FLOOR_SPRITES, KINDS };
const char* const kKindNames[KINDS] = {"walls",       "floor",   "ceiling",
                                       "masked wall", "sprites", "floor sprites"};

// 32 shades. Indexed: shade s takes level l of a ramp to level l - s, in colours that name their index.
// True colour: every level a grey (2l of 63) and shade s takes level l to the grey nearest l(32 - s)/32,
// the darkening the fog draws.
void shadeWriteArt(const std::string& folder, bool trueColour) {
    GenArt art;
    for (int k = 0; k < KINDS; k++) {
        GenTile tile;
        tile.width = tile.height = 16;
        tile.pixels.assign(256, uint8_t(32 * k + 31));
        art.tiles.push_back(tile);
    }
    ASSERT_EQ(genart_writeFile(folder + "/tiles000.art", art), 0);
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++) {
        paletteColour(i, &palette.rgb[i * 3]);
        if (trueColour)
            palette.rgb[i * 3] = palette.rgb[i * 3 + 1] = palette.rgb[i * 3 + 2] = uint8_t(2 * (i % 32));
    }
    for (int s = 0; s < 32; s++)
        for (int i = 0; i < 256; i++)
            palette.shades[size_t(s) * 256 + i] =
                uint8_t((i / 32) * 32 + (trueColour ? int(std::lround((i % 32) * (32.0 - s) / 32))
                                                    : std::max(0, i % 32 - s)));
    ASSERT_EQ(genpal_writeFile(folder + "/palette.dat", palette), 0);
}

// The corridor: sector 0 from x -2048 to 20000 (the camera at its west end looking east), sector 1 on to
// 60000 behind a masked wall; face sprites and floor sprites from 2500 to 15700 units away.
GenMap corridor(bool sky, uint8_t sectorVisibility) {
    GenMap map;
    genmap_addSector(map, {{-2048, -2048}, {20000, -2048}, {20000, 2048}, {-2048, 2048}}, 0, -16384);
    genmap_addSector(map, {{20000, -2048}, {60000, -2048}, {60000, 2048}, {20000, 2048}}, 0, -16384);
    genmap_joinSectors(map, 0, 1);
    for (GenWall& w : map.walls) {
        w.picnum = WALLS;
        if (w.nextwall >= 0) w.cstat = 0x10, w.overpicnum = MASKED;
    }
    for (GenSector& s : map.sectors) {
        s.floorpicnum = FLOOR;
        s.ceilingpicnum = CEILING;
        s.ceilingstat = sky ? 1 : 0;
        s.visibility = sectorVisibility;
    }
    for (int k = 0; k < 5; k++) {
        const int face = genmap_addSprite(map, 0, 2500 + k * 3300, -1200 + (k % 2) * 2400, -6144, SPRITES);
        map.sprites[size_t(face)].xrepeat = map.sprites[size_t(face)].yrepeat = 128;
        const int flat = genmap_addSprite(map, 0, 2500 + k * 3300, (k % 2) * 1200 - 600, -8, FLOOR_SPRITES);
        map.sprites[size_t(flat)].cstat = 0x20;
    }
    return map;
}

// Per surface kind: pixels compared, and how many of them have Prism's shade row at a given offset from
// the software renderer's.
struct Tally {
    int pixels = 0, same = 0, withinOne = 0;
    double sum = 0; // Prism's row minus the software renderer's
    double mean() const { return pixels ? sum / pixels : 0; }
};

class PrismShadeGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_TRUE(shadeGlWindow().makeCurrent());
        baselayer_detectGlInfo();
        renderview_initEngine();
        prismIndexedSettings();
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    // Both renderers from the corridor's west end at the aspect; the software frame's palette indices and
    // Prism's RGBA frame (rows from the bottom).
    void frames(int32_t yxAspect, std::vector<uint8_t>* software, std::vector<uint8_t>* prism) {
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, yxAspect);
        std::memset(renderview_frame(), 0, size_t(W) * H);
        renderview_drawView(0, 0, -8192, 0, 100 << 16, 0);
        software->assign(renderview_frame(), renderview_frame() + size_t(W) * H);
        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(0, 0, -8192, 0, 100 << 16, 0);
        drawmasked();
        *prism = readGlFrame();
        bpp = 8;
        currentRendmode = 0;
    }
};

// Indexed colour: the shade row is the level a pixel's index lost (31 - level).
TEST_F(PrismShadeGlTest, IndexedShadeRowsAreTheSoftwareRenderersAtEveryDistanceAndVisibility) {
    shadeWriteArt(tempDir(), false);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    struct Case {
        int32_t visibility;
        uint8_t sectorVisibility;
        bool sky, flatSky;
    };
    const Case cases[] = {{512, 0, false, false},  {1024, 0, false, false}, {1500, 0, false, false},
                          {2048, 0, false, false}, {2048, 0, true, false},  {2048, 0, true, true},
                          {1024, 8, false, false}, {1500, 8, true, false}};
    for (const int32_t aspect : {65536, 81920})
        for (const Case& c : cases) {
            SCOPED_TRACE("aspect " + std::to_string(aspect) + ", visibility " + std::to_string(c.visibility) +
                         ", sector visibility " + std::to_string(c.sectorVisibility) +
                         (c.sky ? ", sky" : "") + (c.flatSky ? " (flat)" : ""));
            // The flat sky is drawn where the view is not y-sheared (the same view at the level).
            r_flatsky = c.flatSky;
            r_yshearing = !c.flatSky;
            ASSERT_GE(testmap_load(corridor(c.sky, c.sectorVisibility), tempDir()), 0);
            viewVisibility = c.visibility;
            std::vector<uint8_t> software, rgba;
            frames(aspect, &software, &rgba);
            const std::vector<int> prism = paletteIndices(rgba);
            Tally tally[KINDS];
            int darkSoftware = 0;
            for (size_t i = 0; i < software.size(); i++) {
                const int kind = software[i] / 32;
                if (software[i] == 0 || kind >= KINDS || prism[i] < 0 || prism[i] / 32 != kind) continue;
                const int want = 31 - software[i] % 32, got = 31 - prism[i] % 32;
                Tally& t = tally[kind];
                t.pixels++;
                t.same += got == want;
                t.withinOne += std::abs(got - want) <= 1;
                t.sum += got - want;
                darkSoftware += want >= 4;
            }
            EXPECT_GT(darkSoftware, W * H / 20) << "too few shaded pixels to compare";
            for (int k = 0; k < KINDS; k++) {
                SCOPED_TRACE(kKindNames[k]);
                const Tally& t = tally[k];
                // The sky covers the ceiling; a masked wall in the sky case is the only one of its kind.
                if (t.pixels == 0) {
                    EXPECT_TRUE((k == CEILING && c.sky) || k == FLOOR_SPRITES) << "no pixels";
                    continue;
                }
                EXPECT_GE(t.withinOne, t.pixels - t.pixels / 100) << t.withinOne << " of " << t.pixels;
                EXPECT_GE(t.same, t.pixels * 9 / 10) << t.same << " of " << t.pixels;
                EXPECT_LT(std::fabs(t.mean()), 0.1) << t.mean();
            }
        }
}

// True colour (RGBA textures, fog): the shade row is read from each frame's grey, 31 rows from the
// brightest grey (248) to black.
TEST_F(PrismShadeGlTest, TrueColourShadeIsTheSoftwareRenderersAtEveryDistanceAndVisibility) {
    shadeWriteArt(tempDir(), true);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    r_useindexedcolortextures = 0;
    r_nofog = 0;
    // The last case: shaded walls, fogged by their own shade rather than the floor's or ceiling's.
    const struct {
        int32_t aspect, visibility;
        int8_t wallShade;
    } cases[] = {{65536, 512, 0},  {65536, 1500, 0}, {65536, 2048, 0}, {81920, 512, 0},
                 {81920, 1500, 0}, {81920, 2048, 0}, {65536, 1024, 8}};
    for (const auto& c : cases) {
        const int32_t aspect = c.aspect, visibility = c.visibility;
        SCOPED_TRACE("aspect " + std::to_string(aspect) + ", visibility " + std::to_string(visibility) +
                     ", wall shade " + std::to_string(c.wallShade));
        ASSERT_GE(testmap_load(corridor(false, 0), tempDir()), 0);
        for (int w = 0; w < numwalls; w++)
            walls[w].shade = c.wallShade;
        viewVisibility = visibility;
        std::vector<uint8_t> software, rgba;
        frames(aspect, &software, &rgba);
        auto rows = [](double grey) { return 32 * (1 - grey / 248); };
        Tally tally[KINDS];
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t index = software[size_t(row) * W + col];
                const int kind = index / 32;
                if (index == 0 || kind >= KINDS) continue;
                const double want = rows(8 * (index % 32));
                // Away from black, where the software renderer's rows end at level 0.
                if (want > 24) continue;
                const double got = rows(rgba[(size_t(H - 1 - row) * W + col) * 4]);
                tally[kind].pixels++;
                tally[kind].sum += got - want;
            }
        // Floor sprites are left out: the software renderer shades them as a floor four fifths as far.
        // The masked wall, 20000 units away, is black at the higher visibilities.
        for (const int k : {WALLS, FLOOR, CEILING, MASKED, SPRITES}) {
            SCOPED_TRACE(kKindNames[k]);
            if (k == MASKED && tally[k].pixels == 0) continue;
            ASSERT_GT(tally[k].pixels, 50);
            EXPECT_LT(std::fabs(tally[k].mean()), 0.5) << tally[k].mean();
        }
    }
}

} // namespace
