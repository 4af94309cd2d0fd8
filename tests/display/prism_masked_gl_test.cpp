// Prism's sprites, masked walls, skies and mirror in a real GL context (Xvfb, Mesa's software driver):
// the same map and pose drawn by the software renderer and by Prism (drawrooms and drawmasked), Prism's
// frame read back and each pixel turned into the palette index of its colour, compared index by index;
// and the mirror's stencil mask read back.

#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/mapdata.h"
#include "engine/map/spriteext.h"
#include "engine/platform/timer.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_masked.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_wallsprite.h"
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
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

GlWindow& maskedGlWindow() {
    static GlWindow instance("prism masked test", true);
    return instance;
}

// Tiles 0..63, 16 x 16, texel (x, y) index (k * 37 + x * 7 + y * 3) % 254 + 1; tile 64 the same with a
// transparent (255) border two texels wide, for the sprites.
void maskedWriteArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 65; k++)
        art.tiles.push_back(texturedTile(k));
    for (int x = 0; x < 16; x++)
        for (int y = 0; y < 16; y++)
            if (x < 2 || x > 13 || y < 2 || y > 13) art.tiles[64].pixels[size_t(x) * 16 + y] = 255;
    // Tile 65: 24 x 32, a sky tile whose width is not a power of two.
    art.tiles.push_back(texturedTile(65, 24, 32));
    // Tile 66: 17 x 33, odd both ways and tall, with a transparent border one texel wide, for the sprites
    // of every flag.
    art.tiles.push_back(texturedTile(66, 17, 33));
    for (int x = 0; x < 17; x++)
        for (int y = 0; y < 33; y++)
            if (x == 0 || x == 16 || y == 0 || y == 32) art.tiles[66].pixels[size_t(x) * 33 + y] = 255;
    genart_writeFile(folder + "/tiles000.art", art);
    writePalette(folder);
}

class PrismMaskedGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_TRUE(maskedGlWindow().makeCurrent());
        baselayer_detectGlInfo();
        renderview_initEngine();
        maskedWriteArt(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        prismIndexedSettings();
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void load(const GenMap& map) {
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        assignTestPictures();
    }
    // Palette index of every pixel of the GL frame (-1 off the palette), rows top to bottom.
    static std::vector<int> readIndices() { return paletteIndices(readGlFrame()); }
    // Over the pixels where the software renderer's frame differs from `without` (the thing under test),
    // how many there are and how many of them Prism gave the same palette index.
    struct Agreement {
        int area = 0, same = 0;
    };
    static Agreement agreementWhereChanged(const std::vector<uint8_t>& without,
                                           const std::vector<uint8_t>& software,
                                           const std::vector<int>& prism) {
        Agreement a;
        for (size_t i = 0; i < software.size(); i++)
            if (software[i] != without[i]) {
                a.area++;
                a.same += prism[i] == software[i];
            }
        return a;
    }
    // One fogged view for the fog tests: Prism draws the pose (angle and horizon in 16.16) at visibility
    // 512 with fog on, in indexed colour or not, filtered or not, palette 0 tinted with `tint`'s flags.
    // Over the pixels where the software renderer's `unshaded` frame differs from `without` (the object
    // under test), returns the number of pixels, the summed brightness of their palette colours at full
    // intensity and the summed brightness Prism drew there.
    struct FoggedShare {
        int64_t area = 0, lit = 0, seen = 0;
    };
    static FoggedShare foggedShare(int indexed, int filter, uint16_t tint, int32_t x, int32_t y, int32_t z,
                                   int32_t angle, const std::vector<uint8_t>& without,
                                   const std::vector<uint8_t>& unshaded) {
        auto brightness = [](const uint8_t* rgb) { return int(rgb[0]) + rgb[1] + rgb[2]; };
        hightile_setTint(0, 255, 255, 255, 0, 0, 0, tint);
        r_useindexedcolortextures = indexed;
        r_texfilter = filter;
        r_nofog = 0;
        viewVisibility = 512;
        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(x, y, z, angle, 100 << 16, 0);
        drawmasked();
        const std::vector<uint8_t> rgba = readGlFrame();
        bpp = 8;
        currentRendmode = 0;
        viewVisibility = 0;
        hightile_setTint(0, 255, 255, 255, 0, 0, 0, 0);
        FoggedShare share;
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const size_t i = size_t(row) * W + col;
                if (unshaded[i] == without[i]) continue;
                uint8_t c[3];
                paletteColour(unshaded[i], c);
                const uint8_t full[3] = {uint8_t(c[0] * 4), uint8_t(c[1] * 4), uint8_t(c[2] * 4)};
                share.area++;
                share.lit += brightness(full);
                share.seen += brightness(&rgba[(size_t(H - 1 - row) * W + col) * 4]);
            }
        return share;
    }
    // Both renderers from one pose, the whole view (opaque world, sprites, masked walls); the share of
    // pixels whose palette index agrees, over the rows `top` .. `bottom`.
    static std::vector<uint8_t> softwareFrame(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector,
                                              int32_t horizon = 100) {
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        std::memset(renderview_frame(), 0, size_t(W) * H);
        renderview_drawView(x, y, z, int32_t(angle) << 16, horizon << 16, sector);
        return std::vector<uint8_t>(renderview_frame(), renderview_frame() + size_t(W) * H);
    }
    static std::vector<int> prismFrame(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector,
                                       int32_t horizon = 100) {
        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(x, y, z, int32_t(angle) << 16, horizon << 16, sector);
        drawmasked();
        glFinish();
        std::vector<int> prism = readIndices();
        bpp = 8;
        currentRendmode = 0;
        return prism;
    }
    static void dump(const char* name, const std::vector<int>& prism, const std::vector<uint8_t>& software) {
        if (!getenv("PRISM_MASKED_DUMP")) return;
        FILE* f = std::fopen((std::string("/tmp/prism_masked_") + name + ".pgm").c_str(), "wb");
        std::fprintf(f, "P5 %d %d 255\n", W * 2, H);
        for (int row = 0; row < H; row++) {
            for (int col = 0; col < W; col++)
                std::fputc(prism[size_t(row) * W + col] & 255, f);
            for (int col = 0; col < W; col++)
                std::fputc(software[size_t(row) * W + col], f);
        }
        std::fclose(f);
    }
    double compare(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector, const char* name,
                   int top = 0, int bottom = H - 1) {
        const std::vector<uint8_t> software = softwareFrame(x, y, z, angle, sector);
        const std::vector<int> prism = prismFrame(x, y, z, angle, sector);
        int same = 0, total = 0;
        for (int row = top; row <= bottom; row++)
            for (int col = 0; col < W; col++) {
                total++;
                same += prism[size_t(row) * W + col] == software[size_t(row) * W + col];
            }
        dump(name, prism, software);
        const double fraction = double(same) / total;
        std::printf("%s: %.2f %% the same\n", name, 100 * fraction);
        return fraction;
    }
};

GenMap spriteField() {
    GenMap map = genmap_boxRoom(); // -1024..1024, floor 0, ceiling -16384
    int k = 0;
    for (int gx = -3; gx <= 3; gx++)
        for (int gy = -3; gy <= 3; gy++, k++) {
            GenSprite s;
            s.x = gx * 256 + 64;
            s.y = gy * 256 + 32;
            s.z = (k % 3) * -1500;
            s.picnum = int16_t(k % 2 ? 64 : (k * 5) % 64);
            s.xrepeat = uint8_t(24 + (k % 5) * 8);
            s.yrepeat = uint8_t(24 + (k % 4) * 8);
            s.cstat = uint16_t((k % 4 == 1 ? 0x10 : 0) | (k % 7 == 3 ? 0x4 : 0) | (k % 11 == 5 ? 0x80 : 0));
            s.ang = int16_t((k * 200) & 2047);
            s.statnum = 0;
            s.sectnum = 0;
            s.owner = -1;
            map.sprites.push_back(s);
        }
    return map;
}

TEST_F(PrismMaskedGlTest, ASpriteFieldMatchesTheSoftwareRenderer) {
    load(spriteField());
    EXPECT_GE(compare(-1000, 40, -3000, 10, 0, "spritefield"), 0.95);
    EXPECT_GE(compare(-900, -800, -6000, 200, 0, "spritefield2"), 0.95);
}

// Only where the masked wall shows (the pixels of the software renderer's frame that change when the
// wall is made masked) are compared, with graded shade tables, so that the wall's own shade, panning,
// alignment and the ceiling its picture hangs from each change what is compared.
TEST_F(PrismMaskedGlTest, AMaskedWallMatchesTheSoftwareRenderer) {
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++)
        paletteColour(i, &palette.rgb[i * 3]);
    for (int s = 0; s < 32; s++)
        for (int i = 0; i < 256; i++)
            palette.shades[size_t(s) * 256 + i] = uint8_t((i / 32) * 32 + std::max(0, i % 32 - s));
    genpal_writeFile(tempDir() + "/palette.dat", palette);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    const struct {
        uint16_t cstat;
        int8_t shade;
        uint8_t ypanning;
        int32_t backCeiling; // of the sector behind; the room's own is at -16384
    } cases[] = {
        {0x10, 0, 0, -16384},
        {0x10, 9, 0, -16384},
        {0x10, 0, 0, -15360}, // hangs from the lower of the two ceilings
        {0x10 | 0x4, 0, 0, -15360},
        {0x10, 4, 40, -15360},
        // Flipped across, upside down, and both with a panning and bottom alignment.
        {0x10 | 0x8, 0, 0, -15360},
        {0x10 | 0x100, 0, 0, -15360},
        {0x10 | 0x8 | 0x100 | 0x4, 0, 24, -15360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.cstat << " " << int(c.shade) << " " << int(c.ypanning) << " " << c.backCeiling);
        load(genmap_twoRooms());
        sectors[1].floorz = -2048; // a raised floor behind: the picture keeps to the opening
        sectors[1].ceilingz = c.backCeiling;
        for (int w : {1, 7})
            walls[w].overpicnum = 64;
        const std::vector<uint8_t> open = softwareFrame(-1500, 300, -6000, 40, 0);
        for (int w : {1, 7}) {
            walls[w].cstat = c.cstat;
            walls[w].shade = c.shade;
            walls[w].ypanning = c.ypanning;
            walls[w].xpanning = uint8_t(c.ypanning / 2); // a panning across as well where one is given
        }
        const std::vector<uint8_t> software = softwareFrame(-1500, 300, -6000, 40, 0);
        const std::vector<int> prism = prismFrame(-1500, 300, -6000, 40, 0);
        const auto [area, same] = agreementWhereChanged(open, software, prism);
        EXPECT_GT(area, 2000);
        EXPECT_GE(same * 100, area * 95) << same << " of " << area;
        // And the whole frame as well.
        if (&c == &cases[0]) {
            EXPECT_GE(compare(-1500, 300, -6000, 40, 0, "maskedwall"), 0.95);
        }
    }
}

// A masked wall whose picture is animated, and ones whose opening the room's own sloped floor or
// ceiling cuts down to a triangle (the floor rising along the wall from half the opening's height at
// one end to above its top half-way along; the ceiling falling from mid-opening to below its bottom).
// Compared where the software renderer draws the masked wall: the pixels that change when the wall is made
// masked.
TEST_F(PrismMaskedGlTest, AnimatedAndTriangularMaskedWallsMatchTheSoftwareRenderer) {
    const struct {
        const char* name;
        bool animated;
        int triangle; // 1: cut by the room's floor, 2: by its ceiling
        int32_t y, z;
    } cases[] = {{"animated", true, 0, 300, -6000},
                 {"floorcut", false, 1, -800, -12000},
                 {"ceilingcut", false, 2, -800, -3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(genmap_twoRooms());
        sectors[1].floorz = -2048;
        walls[1].overpicnum = 10;
        if (c.animated) {
            // Forward through three frames, one a tick: at tick 2 the wall shows tile 12.
            tileAnim[10].frames = 3;
            tileAnim[10].typeSpeed = 2 << 6;
            timer_tickClock = uint64_t(2) << 32;
        }
        if (c.triangle == 1) {
            sectors[0].ceilingz = sectors[1].ceilingz = -32768;
            sectors[1].ceilingz = -16384;
            sectors[0].floorz = -8192;
            sectors[0].floorstat |= 2;
            sectors[0].floorheinum = -2048; // -8192 at y = -1024, -16384 at y = 0
        }
        if (c.triangle == 2) {
            sectors[0].ceilingz = -8192;
            sectors[0].ceilingstat |= 2;
            sectors[0].ceilingheinum = 2048; // -8192 at y = -1024, 0 at y = 0
            sectors[0].floorz = 4096;        // and the floor 12288 below it all along
            sectors[0].floorstat |= 2;
            sectors[0].floorheinum = 2048;
        }
        const std::vector<uint8_t> open = softwareFrame(-1500, c.y, c.z, 0, 0);
        walls[1].cstat = 0x10;
        const std::vector<uint8_t> software = softwareFrame(-1500, c.y, c.z, 0, 0);
        const std::vector<int> prism = prismFrame(-1500, c.y, c.z, 0, 0);
        dump(c.name, prism, software);
        tileAnim[10] = {};
        timer_tickClock = 0;
        const auto [area, same] = agreementWhereChanged(open, software, prism);
        EXPECT_GT(area, 1000);
        EXPECT_GE(same * 100, area * 95) << same << " of " << area;
    }
}

// A one-way wall (the wall between the two upper cells of a 2 x 2 grid, x = 1024, y 0..1024) seen from
// the cell below, 300 units beyond its end and 100 to its side: it stands at a slant across some fifty
// columns and is drawn, for only a camera beside the wall itself hides it. Compared where the software
// renderer's frame changes when the wall is made one-way.
TEST_F(PrismMaskedGlTest, AOneWayWallSeenFromBeyondItsEndMatchesTheSoftwareRenderer) {
    load(genmap_grid(4, 1024));
    const int32_t x = 924, y = 1324, z = -6000;
    const int16_t angle = 1600, sector = 2;
    walls[1].overpicnum = 12;
    const std::vector<uint8_t> open = softwareFrame(x, y, z, angle, sector);
    walls[1].cstat = 0x20;
    const std::vector<uint8_t> software = softwareFrame(x, y, z, angle, sector);
    const std::vector<int> prism = prismFrame(x, y, z, angle, sector);
    dump("oneway", prism, software);
    const auto [area, same] = agreementWhereChanged(open, software, prism);
    EXPECT_GT(area, 2000);
    // 92 %: the wall is seen at a slant, its texels a pixel or two wide, and their boundaries differ.
    EXPECT_GE(same * 100, area * 88) << same << " of " << area;
}

// Face, wall and floor sprites with their own x and y offsets, flipped or not, one-sided or not, seen
// from both sides: compared only where the software renderer draws sprites (the pixels that change when
// they are shown), so that a sprite drawn displaced, or culled from the wrong side, fails.
TEST_F(PrismMaskedGlTest, SpritesWithOffsetsAndSidesMatchTheSoftwareRenderer) {
    const uint16_t kinds[] = {0, 0x4, 0x10, 0x10 | 0x8, 0x50, 0x20, 0x20 | 0x4, 0x60};
    const struct {
        int32_t x;
        int16_t angle;
    } poses[] = {{-1000, 0}, {1000, 1024}};
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.x);
        GenMap map = genmap_boxRoom();
        int k = 0;
        for (const uint16_t cstat : kinds) {
            GenSprite s;
            s.x = 0;
            s.y = -840 + 240 * k;
            s.z = (cstat & 0x20) ? -2 : -200;
            s.picnum = 64;
            s.xrepeat = 80;
            s.yrepeat = 80;
            s.xoffset = int8_t(k % 2 ? 3 : -4);
            s.yoffset = int8_t(k % 3 ? -3 : 5);
            s.cstat = cstat;
            s.ang = 512; // a wall sprite's face looks along y, seen side-on from both poses
            if (cstat & 0x10) s.ang = (k % 2) ? 0 : 1024;
            s.sectnum = 0;
            map.sprites.push_back(s);
            k++;
        }
        load(map);
        for (int i = 0; i < k; i++)
            sprites[i].cstat |= 0x8000;
        const std::vector<uint8_t> bare = softwareFrame(pose.x, 0, -8000, pose.angle, 0);
        const std::vector<int> prismBare = prismFrame(pose.x, 0, -8000, pose.angle, 0);
        for (int i = 0; i < k; i++)
            sprites[i].cstat &= uint16_t(~0x8000);
        const std::vector<uint8_t> software = softwareFrame(pose.x, 0, -8000, pose.angle, 0);
        const std::vector<int> prism = prismFrame(pose.x, 0, -8000, pose.angle, 0);
        dump(pose.x < 0 ? "spr_a" : "spr_b", prism, software);
        const auto [area, same, stray] = frameAgreement(software, bare, prism, prismBare);
        EXPECT_GT(area, 3000);
        EXPECT_GE(same * 100, area * 92) << same << " of " << area;
        EXPECT_LE(stray * 100, area * 8) << "pixels drawn where the software renderer shows none";
    }
}

// One sprite at a time of each kind with the flags that change where and how its picture lies: flips,
// real centring on tiles of odd and even height, offsets, a face sprite reaching above the ceiling and one
// standing on a sloped floor below the floor's height at its hinge, wall sprites in the open and flush with a
// wall (turned up to 4.5 units off it), floor sprites seen from above and from below. Each is compared only
// where the software renderer draws it (the pixels that change when it is shown), and Prism may draw little
// where the software renderer shows none. About 91 to 100 % agree (texel boundaries a pixel apart on the
// sprite's edges); a flip, a texel of offset or a lost half-texel of centring leaves far less.
TEST_F(PrismMaskedGlTest, SpritesOfEveryFlagMatchTheSoftwareRenderer) {
    const struct {
        const char* name;
        uint16_t cstat;
        int32_t x, y, z;
        int16_t angle;
        int8_t xoffset, yoffset;
        uint8_t yrepeat;
        int16_t picnum = 66;
        int16_t floorSlope = 0; // the room's floor, sloping down towards +y from its hinge at y = -1024
    } cases[] = {
        {"face yflip", 0x08, 0, -300, -4000, 0, 0, 0, 96},
        {"face centred", 0x80, 0, 300, -6000, 0, 0, 0, 96},
        {"face centred even", 0x80, 0, 300, -6000, 0, 0, 0, 96, 64},
        {"face centred flips offsets", 0x8C, 0, 0, -6000, 0, 3, -4, 96},
        {"face xflip offsets", 0x04, 0, 0, -3000, 0, -5, 6, 96},
        {"face above the ceiling", 0x00, 0, 0, -14000, 0, 0, 0, 160},
        {"wall xflip offsets", 0x14, 300, -400, -3000, 1024, 4, -2, 96},
        {"wall yflip", 0x18, 300, 400, -3000, 900, 0, 3, 96},
        {"wall centred", 0x90, 300, 0, -6000, 1100, 0, 0, 96},
        {"wall centred even", 0x90, 300, 0, -6000, 1100, 0, 0, 96, 64},
        {"wall centred flips offsets", 0x9C, 300, 0, -6000, 1024, -3, 5, 96},
        {"on the wall", 0x10, 1024, 200, -4000, 1024, 0, 0, 96},
        {"on the wall turned xflip", 0x14, 1024, -200, -4000, 1022, 2, 0, 96},
        {"on the wall turned centred yflip", 0x98, 1024, 0, -6000, 1027, 2, 3, 96},
        {"floor xflip offsets", 0x24, 0, 0, -2, 300, 3, -4, 96},
        {"floor yflip", 0x28, 0, 0, -2, 700, 0, 0, 96},
        {"floor flips offsets", 0x2C, 0, 0, -2, 1500, -2, 5, 96},
        {"floor from below", 0x24, 0, 0, -12000, 200, 3, 2, 96},
        // Last, as the room changes for it. Its foot is 2800 below the floor's height at the hinge, yet
        // above the slope all across its width (2840 .. 3656 there): drawn whole, for only a flat floor
        // cuts a face sprite.
        {"face on the sloped floor", 0x00, 0, 600, 2800, 0, 0, 0, 96, 66, 512},
    };
    GenMap map = genmap_boxRoom();
    GenSprite one;
    one.picnum = 66;
    one.xrepeat = 96;
    one.yrepeat = 96;
    one.sectnum = 0;
    map.sprites.push_back(one);
    load(map);
    std::vector<uint8_t> bare;
    std::vector<int> prismBare;
    int16_t bareSlope = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.floorSlope != bareSlope) {
            sectors[0].floorstat = c.floorSlope ? 2 : 0;
            sectors[0].floorheinum = c.floorSlope;
            sprites[0].cstat = 0x8000;
            bare = softwareFrame(-1000, 0, -8000, 0, 0);
            prismBare = prismFrame(-1000, 0, -8000, 0, 0);
            bareSlope = c.floorSlope;
        }
        auto& s = sprites[0];
        s.cstat = c.cstat;
        s.x = c.x, s.y = c.y, s.z = c.z;
        s.ang = c.angle;
        s.xoffset = c.xoffset, s.yoffset = c.yoffset;
        s.yrepeat = c.yrepeat;
        s.picnum = c.picnum;
        prism_clearWallSpriteCache();
        const std::vector<uint8_t> software = softwareFrame(-1000, 0, -8000, 0, 0);
        const std::vector<int> prism = prismFrame(-1000, 0, -8000, 0, 0);
        dump("everyflag", prism, software);
        const auto [area, same, stray] = frameAgreement(software, bare, prism, prismBare);
        std::printf("%s: %d pixels, %d alike, %d drawn elsewhere\n", c.name, area, same, stray);
        EXPECT_GT(area, 600);
        EXPECT_GE(same * 100, area * 90) << same << " of " << area;
        EXPECT_LE(stray * 100, area * 8) << "pixels drawn where the software renderer shows none";
    }
}

// A wall sprite 800 units long along x (tile 5 at xrepeat 200), 300 units to the camera's right, one end
// behind the camera and the other 700 units ahead: both renderers draw the part in view, cut at the
// near plane, over the same pixels.
TEST_F(PrismMaskedGlTest, AWallSpriteReachingBehindTheCameraMatchesTheSoftwareRenderer) {
    GenMap map = genmap_boxRoom();
    GenSprite s;
    s.x = -600;
    s.y = 300;
    s.z = -4096;
    s.picnum = 5;
    s.xrepeat = 200;
    s.cstat = 0x10;
    s.ang = 512; // facing +y: the sprite runs along x
    s.sectnum = 0;
    map.sprites.push_back(s);
    load(map);
    sprites[0].cstat |= 0x8000;
    const std::vector<uint8_t> bare = softwareFrame(-900, 0, -6144, 0, 0);
    sprites[0].cstat &= uint16_t(~0x8000);
    const std::vector<uint8_t> software = softwareFrame(-900, 0, -6144, 0, 0);
    const std::vector<int> prism = prismFrame(-900, 0, -6144, 0, 0);
    const auto [area, same] = agreementWhereChanged(bare, software, prism);
    EXPECT_GT(area, 2000);
    EXPECT_GE(same * 100, area * 92) << same << " of " << area;
}

// A sloped floor sprite (cstat 0x30, its slope in its offset bytes), large and turned across the view,
// one edge sunk below the floor: both renderers cover the same pixels with it, so it slopes the same way
// (the way the map's clipping and hit scans take its plane) and by as much. Its texels are not compared:
// the software renderer corrects a sloped sprite's perspective only every 16 pixels. Also a tile with
// holes (tile 64's transparent border, a decal on a ramp: about 44 % of the quad is clear) and a
// one-sided sprite (0x40) seen from above and from below its plane, where only one side shows.
TEST_F(PrismMaskedGlTest, ASlopedFloorSpriteCoversWhatTheSoftwareRendererCovers) {
    // The one-sided rows: the sprite's centre 1600 below the camera, its plane tilted by half (2048) one way
    // or the other across the 545 units between them along its slope, so that under the camera the plane
    // passes 4360 above or below the centre: which side shows is the side of the plane, not of its
    // centre. The share alike is lower with clear texels, whose edges differ by a pixel here and there.
    const struct {
        const char* name;
        int16_t picnum;
        uint16_t cstat;
        int32_t spriteZ, cameraZ;
        int16_t slope;
        bool shows;
        int minArea = 3000, minShare = 93;
        bool trueColour = false; // Prism draws RGBA textures, whose clear texels only the alpha test drops
    } cases[] = {
        {"sloped", 7, 0x30, -1200, -6000, 512, true},
        {"sloped holes", 64, 0x30, -1200, -6000, 512, true, 2000, 88},
        {"one-sided tilted down", 64, 0x70, -3000, -4600, -2048, false},
        {"one-sided tilted up", 64, 0x70, -3000, -4600, 2048, true, 2000, 88},
        {"one-sided flipped tilted down", 7, 0x78, -3000, -4600, -2048, true, 2000},
        {"one-sided flipped tilted up", 7, 0x78, -3000, -4600, 2048, false},
        // In true colour the holes' edges are fringed where the alpha test cuts RGBA texels: about 83 %.
        {"sloped holes true colour", 64, 0x30, -1200, -6000, 512, true, 2000, 75, true},
        {"one-sided tilted up true colour", 64, 0x70, -3000, -4600, 2048, true, 2000, 75, true},
    };
    // Prism's frame as palette indices, or in true colour as packed RGB colours (only which pixels change
    // is compared then).
    auto prismPixels = [](bool trueColour, int32_t z) {
        if (!trueColour) return prismFrame(-900, 0, z, 0, 0);
        r_useindexedcolortextures = 0;
        prismFrame(-900, 0, z, 0, 0);
        const std::vector<uint8_t> rgba = readGlFrame();
        r_useindexedcolortextures = 1;
        std::vector<int> packed(size_t(W) * H);
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* q = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                packed[size_t(row) * W + col] = q[0] << 16 | q[1] << 8 | q[2];
            }
        return packed;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GenMap map = genmap_boxRoom();
        GenSprite s;
        s.x = 0;
        s.y = 0;
        s.z = c.spriteZ;
        s.picnum = c.picnum;
        s.xrepeat = 160;
        s.yrepeat = 160;
        s.cstat = c.cstat;
        s.xoffset = int8_t(c.slope & 0xff);
        s.yoffset = int8_t(c.slope >> 8);
        s.ang = 300;
        s.sectnum = 0;
        map.sprites.push_back(s);
        load(map);
        // Without the sprite, then with it; the pixels each renderer changed.
        sprites[0].cstat |= 0x8000;
        const std::vector<uint8_t> bare = softwareFrame(-900, 0, c.cameraZ, 0, 0);
        const std::vector<int> prismBare = prismPixels(c.trueColour, c.cameraZ);
        sprites[0].cstat &= uint16_t(~0x8000);
        const std::vector<uint8_t> software = softwareFrame(-900, 0, c.cameraZ, 0, 0);
        const std::vector<int> prism = prismPixels(c.trueColour, c.cameraZ);
        dump("sloped", prism, software);
        int both = 0, either = 0, inSoftware = 0, inPrism = 0;
        for (size_t i = 0; i < software.size(); i++) {
            const bool bySoftware = software[i] != bare[i], byPrism = prism[i] != prismBare[i];
            both += bySoftware && byPrism;
            either += bySoftware || byPrism;
            inSoftware += bySoftware;
            inPrism += byPrism;
        }
        std::printf("%s: %d pixels in both, %d in either, %d in the software renderer's, %d in Prism's\n",
                    c.name, both, either, inSoftware, inPrism);
        if (c.shows) {
            // 99.9 %; with its corners tilted the other way about 54 %, drawn flat about 75 %, with its
            // clear texels drawn about 56 %.
            EXPECT_GT(either, c.minArea);
            EXPECT_GE(both * 100, either * c.minShare) << both << " of " << either;
        } else {
            EXPECT_EQ(inSoftware, 0);
            EXPECT_EQ(inPrism, 0);
        }
    }
}

// Sprites far off in a room of a visibility of its own, with fog left on: in indexed colour the shade
// tables alone darken a sprite with distance and the room's visibility, as the software renderer's do.
// Compared only where the software renderer draws the sprites, each pixel within one shade row of it.
TEST_F(PrismMaskedGlTest, DistantSpritesInIndexedColourAreShadedByTheShadeTablesAlone) {
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++)
        paletteColour(i, &palette.rgb[i * 3]);
    for (int s = 0; s < 32; s++)
        for (int i = 0; i < 256; i++)
            palette.shades[size_t(s) * 256 + i] = uint8_t((i / 32) * 32 + std::max(0, i % 32 - s));
    genpal_writeFile(tempDir() + "/palette.dat", palette);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    r_nofog = 0;
    GenMap map = genmap_boxRoom();
    for (int k = 0; k < 4; k++) {
        GenSprite s;
        s.x = 200 + 250 * k;
        s.y = -600 + 400 * k;
        s.z = -1000;
        s.picnum = 64;
        s.xrepeat = 64;
        s.yrepeat = 64;
        s.shade = int8_t(k * 2);
        s.sectnum = 0;
        map.sprites.push_back(s);
    }
    load(map);
    viewVisibility = 0;
    const std::vector<uint8_t> near = softwareFrame(-1000, 0, -2000, 0, 0);
    viewVisibility = 512;
    sectors[0].visibility = 64;
    for (int i = 0; i < 4; i++)
        sprites[i].cstat |= 0x8000;
    const std::vector<uint8_t> bare = softwareFrame(-1000, 0, -2000, 0, 0);
    for (int i = 0; i < 4; i++)
        sprites[i].cstat &= uint16_t(~0x8000);
    const std::vector<uint8_t> software = softwareFrame(-1000, 0, -2000, 0, 0);
    const std::vector<int> prism = prismFrame(-1000, 0, -2000, 0, 0);
    dump("spriteshade", prism, software);
    int area = 0, same = 0, shaded = 0;
    for (size_t i = 0; i < software.size(); i++)
        if (software[i] != bare[i]) {
            area++;
            const int want = software[i], found = prism[i];
            same += found >= 0 && found / 32 == want / 32 && std::abs(found % 32 - want % 32) <= 1;
            shaded += want != near[i]; // the distance shows in the software renderer's frame
        }
    EXPECT_GT(area, 1000);
    EXPECT_GT(shaded * 2, area);
    EXPECT_GE(same * 100, area * 90) << same << " of " << area;
}

// Outside indexed colour (RGBA textures, or indexed ones filtered) the shade tables play no part and
// the sprite's own fog, from its shade, darkens it: a sprite of shade 24 among walls of shade 0, its
// pixels (where the software renderer draws it) well below the brightness of its unshaded colours;
// unless its palette's tint draws it unshaded, when it is fogged as shade 0.
TEST_F(PrismMaskedGlTest, DistantSpritesOutsideIndexedColourAreFogged) {
    const struct {
        int indexed, filter;
        uint16_t tint; // palette 0's tint flags: 0x200 draws unshaded, fogged as shade 0
    } modes[] = {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0x200}};
    GenMap map = genmap_boxRoom();
    GenSprite s;
    s.x = 900;
    s.y = 0;
    s.z = -1000;
    s.picnum = 64;
    s.xrepeat = 200;
    s.yrepeat = 200;
    s.shade = 24;
    s.sectnum = 0;
    map.sprites.push_back(s);
    load(map);
    sprites[0].cstat |= 0x8000;
    const std::vector<uint8_t> bare = softwareFrame(-1000, 0, -2000, 0, 0);
    sprites[0].cstat &= uint16_t(~0x8000);
    const std::vector<uint8_t> unshaded = softwareFrame(-1000, 0, -2000, 0, 0);
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message()
                     << "indexed " << mode.indexed << " filter " << mode.filter << " tint " << mode.tint);
        const auto [area, lit, seen] =
            foggedShare(mode.indexed, mode.filter, mode.tint, -1000, 0, -2000, 0, bare, unshaded);
        EXPECT_GT(area, 1000);
        // 84 % here; the fog of shade 0 (the walls' left in place, or the unshaded tint's) gives 96 %.
        if (mode.tint)
            EXPECT_GT(seen * 100, lit * 90) << seen << " against unshaded " << lit;
        else
            EXPECT_LT(seen * 100, lit * 90) << seen << " against unshaded " << lit;
    }
}

// The same for a masked wall of shade 24 between walls of shade 0: outside indexed colour its own fog
// darkens it, unless its palette's tint draws it unshaded (then it is fogged as shade 0).
TEST_F(PrismMaskedGlTest, MaskedWallsOutsideIndexedColourAreFogged) {
    const struct {
        int indexed, filter;
        uint16_t tint; // palette 0's tint flags: 0x200 draws unshaded, fogged as shade 0
    } modes[] = {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0x200}};
    load(genmap_twoRooms());
    walls[1].overpicnum = 10;
    const std::vector<uint8_t> open = softwareFrame(-1500, 300, -6000, 40, 0);
    walls[1].cstat = 0x10;
    const std::vector<uint8_t> unshaded = softwareFrame(-1500, 300, -6000, 40, 0);
    walls[1].shade = 24;
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message()
                     << "indexed " << mode.indexed << " filter " << mode.filter << " tint " << mode.tint);
        const auto [area, lit, seen] =
            foggedShare(mode.indexed, mode.filter, mode.tint, -1500, 300, -6000, 40 << 16, open, unshaded);
        EXPECT_GT(area, 2000);
        // 89 % here; the fog of shade 0 (the walls' left in place, or the unshaded tint's) gives 97.5 %.
        if (mode.tint)
            EXPECT_GT(seen * 100, lit * 93) << seen << " against unshaded " << lit;
        else
            EXPECT_LT(seen * 100, lit * 93) << seen << " against unshaded " << lit;
    }
}

// Translucent masked walls (cstat 0x80, the second level with 0x200, each wall's own blend definition)
// and translucent floors and ceilings (stat bits 7 and 8) in whole frames. Where the surface shows (the
// pixels that change when it is drawn opaque with another picture, or at all) each pixel must be its
// opaque colour blended over what lies behind it by the definition's factors: the room behind for a
// wall, the cleared background for a floor or ceiling (nothing lies behind them). The expected colour
// is worked out here from the two opaque frames, channel by channel.
TEST_F(PrismMaskedGlTest, TranslucentWallsFloorsAndCeilingsBlendAtTheirLevel) {
    enum Kind { WALL, FLOOR, CEILING };
    struct Case {
        const char* name;
        Kind kind;
        uint16_t stat; // the wall's cstat, or the floor's or ceiling's stat
        uint8_t blend; // the wall's blend definition
        bool additive; // the definition adds the colours (ONE, ONE); else alpha over one minus alpha
        float alpha;
    };
    const Case cases[] = {
        {"wall level 0", WALL, 0x10 | 0x80, 0, false, 2.0f / 3},
        {"wall level 1", WALL, 0x10 | 0x80 | 0x200, 0, false, 1.0f / 3},
        {"wall own definition level 0", WALL, 0x10 | 0x80, 3, true, 1.0f},
        {"wall own definition level 1", WALL, 0x10 | 0x80 | 0x200, 3, false, 0.25f},
        {"wall masked only", WALL, 0x10, 3, false, 1.0f},
        {"floor level 0", FLOOR, 0x100, 0, false, 2.0f / 3},
        {"floor level 1", FLOOR, 0x180, 0, false, 1.0f / 3},
        {"floor masked only", FLOOR, 0x80, 0, false, 1.0f},
        {"ceiling level 0", CEILING, 0x100, 0, false, 2.0f / 3},
        {"ceiling level 1", CEILING, 0x180, 0, false, 1.0f / 3},
    };
    // Definition 3: level 0 adds, level 1 blends a quarter over three quarters.
    glBlendModes[3][0] = {1.0f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    glBlendModes[3][1] = {0.25f, GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
    const float clear[3] = {0.25f, 0.5f, 0.75f};
    auto frame = [&clear](int32_t x, int32_t y, int32_t z, int16_t angle) {
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
        glClearColor(clear[0], clear[1], clear[2], 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(x, y, z, int32_t(angle) << 16, 100 << 16, 0);
        drawmasked();
        std::vector<uint8_t> rgba = readGlFrame();
        bpp = 8;
        currentRendmode = 0;
        return rgba;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> behind, opaque, other, translucent;
        if (c.kind == WALL) {
            load(genmap_twoRooms());
            sectors[1].floorz = -2048; // a raised floor and a lower ceiling behind: the opening is cut
            sectors[1].ceilingz = -15360;
            for (int w : {1, 7}) {
                walls[w].overpicnum = 11;
                wallBlend[w] = c.blend;
            }
            behind = frame(-1500, 300, -6000, 40);
            for (int w : {1, 7})
                walls[w].cstat = 0x10;
            opaque = frame(-1500, 300, -6000, 40);
            for (int w : {1, 7})
                walls[w].cstat = c.stat;
            translucent = frame(-1500, 300, -6000, 40);
        } else {
            load(genmap_boxRoom());
            sector& sec = sectors[0];
            uint16_t& stat = c.kind == FLOOR ? sec.floorstat : sec.ceilingstat;
            int16_t& picnum = c.kind == FLOOR ? sec.floorpicnum : sec.ceilingpicnum;
            const int32_t z = c.kind == FLOOR ? -6000 : -10000;
            picnum = 12;
            opaque = frame(-600, 200, z, 300);
            picnum = 13;
            other = frame(-600, 200, z, 300);
            picnum = 12;
            stat = c.stat;
            translucent = frame(-600, 200, z, 300);
        }
        int area = 0, near = 0;
        for (size_t i = 0; i < opaque.size(); i += 4) {
            const bool shows = c.kind == WALL ? std::memcmp(&opaque[i], &behind[i], 3) != 0
                                              : std::memcmp(&opaque[i], &other[i], 3) != 0;
            if (!shows) continue;
            area++;
            bool alike = true;
            for (int k = 0; k < 3; k++) {
                const float under = c.kind == WALL ? float(behind[i + k]) : clear[k] * 255.0f;
                const float want = c.additive ? std::min(255.0f, opaque[i + k] + under)
                                              : c.alpha * opaque[i + k] + (1 - c.alpha) * under;
                alike = alike && std::abs(float(translucent[i + k]) - want) <= 3.0f;
            }
            near += alike;
        }
        std::printf("%s: %d pixels, %d blended as expected\n", c.name, area, near);
        EXPECT_GT(area, W * H / 20);
        EXPECT_GE(near * 100, area * 97) << near << " of " << area;
    }
}

// Outside indexed colour, with the tile shades off, a shaded surface is drawn at the GL shade factor,
// (32 - shade) / 32 of its colour with 32 shade rows, except its fullbright texels, which keep their
// full colour: a whole frame of a room whose walls, floor and ceiling are all of shade 12, drawn with a
// palette whose top ramp (224..254) and each ramp's first entry stay the same at every shade (fullbright,
// about 15 % of the tiles' texels) and whose other entries darken. Each pixel is compared with the same
// frame at shade 0: it is either kept or darkened to about 20 / 32 (the floor's rows nearest the camera
// to 2 / 3), and both kinds are there.
TEST_F(PrismMaskedGlTest, FullbrightTexelsKeepTheirColourWhereTheShadeFactorDarkensTheRest) {
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++)
        paletteColour(i, &palette.rgb[i * 3]);
    for (int s = 0; s < 32; s++)
        for (int i = 0; i < 224; i++)
            palette.shades[size_t(s) * 256 + i] = uint8_t((i / 32) * 32 + std::max(0, i % 32 - s));
    genpal_writeFile(tempDir() + "/palette.dat", palette);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_postLoadSetup(); // finds the fullbright colours, as the engine's start does
    palette_setCurrent(0, 0, 0);
    r_useindexedcolortextures = 0;
    r_usetileshades = 0;
    load(genmap_boxRoom());
    auto shadeAll = [](int8_t shade) {
        for (int w = 0; w < numwalls; w++)
            walls[w].shade = shade;
        sectors[0].floorshade = sectors[0].ceilingshade = shade;
    };
    const struct {
        int32_t x, y, z;
        int16_t angle;
    } poses[] = {{-300, 100, -8000, 700}, {500, -300, -9000, 1400}};
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.angle);
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
        std::vector<uint8_t> frames[2];
        for (int shaded = 0; shaded < 2; shaded++) {
            shadeAll(int8_t(shaded * 12));
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            drawrooms(pose.x, pose.y, pose.z, int32_t(pose.angle) << 16, 100 << 16, 0);
            frames[shaded] = readGlFrame();
        }
        bpp = 8;
        currentRendmode = 0;
        int compared = 0, kept = 0, darkened = 0;
        for (size_t i = 0; i < frames[0].size(); i += 4) {
            const uint8_t *full = &frames[0][i], *got = &frames[1][i];
            if (std::max({full[0], full[1], full[2]}) < 48) continue; // too dark to tell the two apart
            compared++;
            bool same = true, dimmed = true;
            for (int k = 0; k < 3; k++) {
                same = same && std::abs(int(got[k]) - int(full[k])) <= 2;
                dimmed = dimmed && std::abs(float(got[k]) - full[k] * 20.0f / 32) <= 3.0f + full[k] * 0.045f;
            }
            kept += same;
            darkened += dimmed;
        }
        std::printf("fullbright: %d pixels, %d kept, %d darkened\n", compared, kept, darkened);
        EXPECT_GT(compared, W * H / 2);
        EXPECT_GT(kept * 100, compared * 8);
        EXPECT_GE((kept + darkened) * 100, compared * 97) << kept << " + " << darkened << " of " << compared;
    }
}

// The flat sky hands one polygon to the polygon submission, which cuts it into tile panels with the sky's
// own mapping.
TEST_F(PrismMaskedGlTest, FlatSkyOfALevelViewMatchesInTheSkyRegion) {
    load(genmap_boxRoom());
    sectors[0].ceilingstat = 1;
    sectors[0].ceilingpicnum = 10;
    r_flatsky = 1;
    r_yshearing = 0;
    // The rows above the walls' tops are sky in both renderers.
    EXPECT_GE(compare(0, 0, -8192, 300, 0, "flatsky", 0, 60), 0.95);
}

// The flat sky in the whole region where the software renderer shows sky (the pixels that change when
// the sky's tile does), for ceilings and floors, pitched views (r_yshearing 0: Prism tilts, the
// software renderer shears, the sky is the same), several panels with their own tiles, a horizon
// fraction, y offset and scale, panning, and a tile whose width is not a power of two.
TEST_F(PrismMaskedGlTest, FlatSkyMatchesTheSoftwareRendererWhereverItShows) {
    struct Case {
        const char* name;
        bool floor;
        int16_t angle;
        int32_t horizon;
        int16_t tile, otherTile;
        int panelBits; // -1: no sky record at all
        int32_t horizfrac, yoffset, yscale;
        uint8_t xpan, ypan;
        uint8_t otherXpan = 0, otherYpan = 0; // the panning of the plane that is not sky
    };
    const Case cases[] = {
        {"flatsky_plain", false, 300, 100, 10, 42, -1, 0, 0, 0, 0, 0},
        {"flatsky_panels", false, 1500, 100, 10, 42, 3, 65536, 0, 65536, 0, 0},
        {"flatsky_up", false, 44, 40, 10, 42, 2, 32768, 4, 65536, 0, 0},
        {"flatsky_yscale", false, 1004, 120, 10, 42, 2, 65536, -3, 98304, 0, 0},
        {"flatsky_floor", true, 700, 160, 12, 44, 3, 65536, 0, 70000, 0, 0},
        {"flatsky_panning", false, 1900, 90, 10, 42, 2, 65536, 0, 65536, 40, 64},
        {"flatsky_wide", false, 610, 100, 65, 20, 1, 65536, 0, 80000, 0, 0},
        // A floor sky's own panning, the ceiling panned otherwise; and the ceiling's twin. The two planes'
        // pannings differ by no multiple of the tile's width (16 texels) or height (256 panning units),
        // so a sky that took the other plane's panning would show other columns and rows.
        {"flatsky_floor_panning", true, 1300, 150, 12, 44, 3, 65536, 0, 70000, 88, 40, 13, 200},
        {"flatsky_ceiling_panning_floor_other", false, 1900, 90, 10, 42, 2, 65536, 0, 65536, 40, 64, 123, 8},
        // The 24-texel tile panned by 30 columns, the other plane by 7.
        {"flatsky_wide_panning", false, 610, 100, 65, 20, 1, 65536, 0, 80000, 30, 100, 7, 20},
    };
    r_flatsky = 1;
    r_yshearing = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(genmap_boxRoom());
        sector& sec = sectors[0];
        if (c.floor) {
            sec.floorz = -7400; // the floor 50 units below the eye: sky below the walls
            sec.floorstat = 1;
            sec.floorxpanning = c.xpan;
            sec.floorypanning = c.ypan;
            sec.ceilingxpanning = c.otherXpan;
            sec.ceilingypanning = c.otherYpan;
        } else {
            sec.ceilingz = -9000; // the ceiling 50 units above the eye
            sec.ceilingstat = 1;
            sec.ceilingxpanning = c.xpan;
            sec.ceilingypanning = c.ypan;
            sec.floorxpanning = c.otherXpan;
            sec.floorypanning = c.otherYpan;
        }
        int16_t& picnum = c.floor ? sec.floorpicnum : sec.ceilingpicnum;
        if (c.panelBits >= 0)
            for (int16_t key : {c.tile, c.otherTile}) {
                ParallaxSky* sky = parallaxSkyFindOrAdd(key);
                sky->lognumtiles = int8_t(c.panelBits);
                for (int k = 0; k < 16; k++)
                    sky->panelOffset[k] = int8_t((k * 3) % 5);
                sky->horizfrac = c.horizfrac;
                sky->yoffset = c.yoffset;
                sky->yscale = c.yscale;
            }
        picnum = c.otherTile;
        const std::vector<uint8_t> softwareOther = softwareFrame(0, 0, -8192, c.angle, 0, c.horizon);
        const std::vector<int> prismOther = prismFrame(0, 0, -8192, c.angle, 0, c.horizon);
        picnum = c.tile;
        const std::vector<uint8_t> software = softwareFrame(0, 0, -8192, c.angle, 0, c.horizon);
        const std::vector<int> prism = prismFrame(0, 0, -8192, c.angle, 0, c.horizon);
        dump(c.name, prism, software);
        dump((std::string(c.name) + "_other").c_str(), prismOther, softwareOther);
        // Where both show sky the sky must agree; where only one does, the walls' edges differ (Prism
        // tilts a pitched view, the software renderer shears it), which bounds the sky's area only.
        int softwareSky = 0, prismSky = 0, both = 0, same = 0;
        for (size_t i = 0; i < software.size(); i++) {
            const bool inSoftware = software[i] != softwareOther[i], inPrism = prism[i] != prismOther[i];
            softwareSky += inSoftware;
            prismSky += inPrism;
            if (inSoftware && inPrism) {
                both++;
                same += prism[i] == software[i];
            }
        }
        const double share = double(same) / std::max(both, 1);
        std::printf("%s: %d sky pixels in the software frame, %d in Prism's, %d in both, %.2f %% of them the "
                    "same\n",
                    c.name, softwareSky, prismSky, both, 100 * share);
        EXPECT_GT(softwareSky, W * H / 5);
        EXPECT_GE(both, softwareSky * 0.9);
        EXPECT_GE(both, prismSky * 0.9);
        EXPECT_GE(share, 0.97);
    }
}

// Two rooms joined by a portal, both floors (or ceilings, or both) sky, at different heights: no wall
// part between them, and the room behind is drawn whole, frame after frame; also seen from the second
// room into the first, sector 0, each room's sky its own tile.
TEST_F(PrismMaskedGlTest, ARoomBehindAPortalBetweenTwoSkiesIsDrawn) {
    struct Case {
        const char* name;
        bool floors, ceilings, flat, fromSecond;
    };
    const Case cases[] = {
        {"skyportal_floors", true, false, true, false},
        {"skyportal_ceilings", false, true, true, false},
        {"skyportal_both", true, true, true, false},
        {"skyportal_floors_tilted", true, false, false, false},
        {"skyportal_ceilings_tilted", false, true, false, false},
        {"skyportal_ceilings_into_first", false, true, true, true},
        {"skyportal_floors_into_first", true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(genmap_twoRooms());
        sectors[0].ceilingz = -12000;
        sectors[1].ceilingz = -14000;
        sectors[1].floorz = 2000;
        for (int s = 0; s < 2; s++) {
            const int16_t other = c.fromSecond && s == 1 ? 30 : 0;
            if (c.floors) sectors[s].floorstat = 1, sectors[s].floorpicnum = int16_t(12 + other);
            if (c.ceilings) sectors[s].ceilingstat = 1, sectors[s].ceilingpicnum = int16_t(10 + other);
        }
        r_flatsky = c.flat;
        r_yshearing = c.flat ? 0 : 1;
        // Twice: the second frame starts from what the first one left.
        for (int frame = 0; frame < 2; frame++) {
            if (c.fromSecond)
                EXPECT_GE(compare(1800, -200, -7000, 1024 + 30, 1, c.name), 0.97);
            else
                EXPECT_GE(compare(-1800, 200, -7000, 30, 0, c.name), 0.97);
            // The far room's three walls are drawn.
            for (int w : c.fromSecond ? std::vector<int>{0, 2, 3} : std::vector<int>{4, 5, 6})
                EXPECT_TRUE(prismWallDrawn[w >> 3] & (1 << (w & 7))) << "wall " << w << ", frame " << frame;
        }
    }
}

// A sky with the default scale maps whole texel rows to whole screen rows, so every pixel centre of it
// samples a row boundary: each must take the row the software renderer takes, in the flat and the
// tilted sky, for a ceiling and a floor.
TEST_F(PrismMaskedGlTest, SkyRowsOnRowBoundariesAreTheSoftwareRenderersRows) {
    struct Case {
        const char* name;
        bool flat, floor;
        int16_t angle;
        int16_t picnum = 10;
        uint8_t xpanning = 0, ypanning = 0;
        uint8_t otherXpanning = 0, otherYpanning = 0; // the plane that is not sky
        int32_t horizon = 100;
        int32_t horizfrac = 0; // with a sky record of its own for both tiles when not 0
    };
    // Four panned both ways, the plane that is not sky panned otherwise in two; the last ones seen
    // pitched up or down, their skies' horizons at a fraction of the view's.
    const Case cases[] = {
        {"flat ceiling", true, false, 300},
        {"flat floor", true, true, 700},
        {"tilted ceiling", false, false, 300},
        {"tilted floor", false, true, 700},
        {"tilted ceiling panned", false, false, 300, 10, 30, 40},
        {"tilted floor panned", false, true, 700, 10, 30, 40},
        {"tilted ceiling panned floor other", false, false, 1100, 10, 72, 16, 4, 180},
        {"tilted floor panned ceiling other", false, true, 1700, 10, 100, 120, 36, 8},
        {"tilted ceiling pitched up", false, false, 300, 10, 0, 0, 0, 0, 40, 32768},
        {"tilted floor pitched down", false, true, 1300, 10, 0, 0, 0, 0, 150, 98304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(genmap_boxRoom());
        if (c.horizfrac)
            for (int16_t key : {int16_t(10), int16_t(42)}) {
                ParallaxSky* sky = parallaxSkyFindOrAdd(key);
                sky->horizfrac = c.horizfrac;
            }
        sector& sec = sectors[0];
        if (c.floor)
            sec.floorz = -7400, sec.floorstat = 1;
        else
            sec.ceilingz = -9000, sec.ceilingstat = 1;
        int16_t& picnum = c.floor ? sec.floorpicnum : sec.ceilingpicnum;
        (c.floor ? sec.floorxpanning : sec.ceilingxpanning) = c.xpanning;
        (c.floor ? sec.floorypanning : sec.ceilingypanning) = c.ypanning;
        (c.floor ? sec.ceilingxpanning : sec.floorxpanning) = c.otherXpanning;
        (c.floor ? sec.ceilingypanning : sec.floorypanning) = c.otherYpanning;
        r_flatsky = c.flat;
        r_yshearing = c.flat ? 0 : 1;
        picnum = 42;
        const std::vector<uint8_t> softwareOther = softwareFrame(0, 0, -8192, c.angle, 0, c.horizon);
        const std::vector<int> prismOther = prismFrame(0, 0, -8192, c.angle, 0, c.horizon);
        picnum = c.picnum;
        const std::vector<uint8_t> software = softwareFrame(0, 0, -8192, c.angle, 0, c.horizon);
        const std::vector<int> prism = prismFrame(0, 0, -8192, c.angle, 0, c.horizon);
        int both = 0, same = 0;
        for (size_t i = 0; i < software.size(); i++)
            if (software[i] != softwareOther[i] && prism[i] != prismOther[i]) {
                both++;
                same += prism[i] == software[i];
            }
        EXPECT_GT(both, W * H / 10);
        EXPECT_GE(same, both - both / 1000) << same << " of " << both;
    }
}

// A ceiling sky of a tile with a skybox registered for palette 0 (six one-colour faces), seen level: the
// rows above the walls show the box's faces. A sector palette without a box of its own takes palette 0's
// box, tinted by its own tint; one whose tint forbids that fallback shows the tilted sky instead.
TEST_F(PrismMaskedGlTest, ASectorsPaletteOverASkyboxTintsTheBoxOrForbidsIt) {
    std::string names[6];
    const char* faces[6];
    int faceIndex[6];
    for (int f = 0; f < 6; f++) {
        faceIndex[f] = 20 + 37 * f;
        std::vector<uint8_t> art(16, 0);
        const int32_t header[4] = {1, 0, 0, 0};
        std::memcpy(art.data(), header, 16);
        const int16_t size[2] = {1, 1};
        art.insert(art.end(), reinterpret_cast<const uint8_t*>(size),
                   reinterpret_cast<const uint8_t*>(size) + 4);
        art.insert(art.end(), 4, 0); // the tile's animation bytes
        art.push_back(uint8_t(faceIndex[f]));
        names[f] = "face" + std::to_string(f) + ".art";
        FILE* file = std::fopen((tempDir() + "/" + names[f]).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(art.data(), 1, art.size(), file);
        std::fclose(file);
        faces[f] = names[f].c_str();
    }
    const int32_t savedHightile = r_hightile;
    r_hightile = 1;
    ASSERT_EQ(hightile_setSkybox(10, 0, faces, 0), 0);
    maybe_alloc_palookup(3);
    maybe_alloc_palookup(4);
    hightile_setTint(3, 255, 128, 64, 0, 0, 0, 0);
    hightile_setTint(4, 255, 128, 64, 0, 0, 0, 0x100);
    const struct {
        uint8_t pal;
        bool box, tinted;
    } cases[] = {{0, true, false}, {3, true, true}, {4, false, false}};
    r_flatsky = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.pal));
        load(genmap_boxRoom());
        sectors[0].ceilingz = -9000;
        sectors[0].ceilingstat = 1;
        sectors[0].ceilingpicnum = 10;
        sectors[0].ceilingpal = c.pal;
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        prismFrame(0, 0, -8192, 300, 0);
        const std::vector<uint8_t> rgba = readGlFrame();
        // The top 40 rows are sky; each pixel there one face's colour, tinted by (1, 1/2, 1/4) or not.
        int faceColoured = 0, total = 0;
        for (int row = 0; row < 40; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* q = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                total++;
                for (int f = 0; f < 6; f++) {
                    const uint8_t* rgb = &defaultPalette[faceIndex[f] * 3];
                    const float k[3] = {1.0f, c.tinted ? 128.0f / 255 : 1.0f, c.tinted ? 64.0f / 255 : 1.0f};
                    bool alike = true;
                    for (int j = 0; j < 3; j++)
                        alike = alike && std::abs(float(q[j]) - rgb[j] * k[j]) <= 2.0f;
                    if (alike) {
                        faceColoured++;
                        break;
                    }
                }
            }
        std::printf("skybox palette %d: %d of %d sky pixels in a face's colour\n", c.pal, faceColoured,
                    total);
        if (c.box) {
            EXPECT_GE(faceColoured * 100, total * 99);
        } else {
            // The same rows as with no skybox at all.
            r_hightile = 0;
            prismFrame(0, 0, -8192, 300, 0);
            const std::vector<uint8_t> plain = readGlFrame();
            r_hightile = 1;
            int same = 0;
            for (int row = 0; row < 40; row++)
                for (int col = 0; col < W; col++) {
                    const size_t i = (size_t(H - 1 - row) * W + col) * 4;
                    same += std::memcmp(&rgba[i], &plain[i], 3) == 0;
                }
            EXPECT_GE(same * 100, total * 99) << same << " of " << total;
        }
    }
    hightile_reset();
    r_hightile = savedHightile;
}

TEST_F(PrismMaskedGlTest, TiltedSkyOfALevelViewMatchesInTheSkyRegion) {
    load(genmap_boxRoom());
    sectors[0].ceilingstat = 1;
    sectors[0].ceilingpicnum = 10;
    r_flatsky = 0;
    r_yshearing = 1;
    EXPECT_GE(compare(0, 0, -8192, 300, 0, "tiltedsky", 0, 60), 0.95);
}

TEST_F(PrismMaskedGlTest, MirrorStencilHoldsTheWallsPixelsAndIsEndedAfterwards) {
    load(genmap_twoRooms());
    // What the mirror shows, from the software renderer: the room as seen from the camera reflected
    // across the wall's line x = 0, turned to the reflected angle 1024 - 40 (from the other room, through
    // the wall), then left for right.
    const std::vector<uint8_t> reflected = softwareFrame(1500, 300, -6000, 1024 - 40, 1);
    ASSERT_EQ(renderview_openFrame(W, H), 0);
    currentRendmode = 3;
    bpp = 32;
    prism_setupGL();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Wall 1 (x = 0, y -1024..1024, from sector 0), seen from (-1500, 300) at angle 40.
    ASSERT_NE(prismCalls.prepareMirror, nullptr);
    prismCalls.prepareMirror(-1500, 300, -6000, 40 << 16, 100 << 16, 1);
    glFinish();
    std::vector<uint8_t> stencil(size_t(W) * H);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    int marked = 0;
    for (uint8_t s : stencil) {
        ASSERT_LE(s, 1);
        marked += s;
    }

    // The wall's own pixels: the same wall drawn as a masked wall (tile without holes) onto a cleared
    // colour buffer with no stencil.
    prism_finishMirror();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glstate_disable(GL_DEPTH_TEST);
    prism_drawmaskwallinternal(1);
    glFinish();
    const std::vector<int> wallPixels = readIndices();
    int covered = 0, mismatched = 0;
    for (int row = 0; row < H; row++)
        for (int col = 0; col < W; col++) {
            const bool isWall = wallPixels[size_t(row) * W + col] > 0;
            const bool isMarked = stencil[size_t(H - 1 - row) * W + col] == 1;
            covered += isWall;
            mismatched += isWall != isMarked;
        }
    EXPECT_GT(covered, W * H / 10);
    EXPECT_EQ(marked, covered);
    EXPECT_EQ(mismatched, 0);

    // The reflected view drawn through the mirror: on the wall's pixels, the software renderer's picture
    // turned left for right about the view's centre line x = W / 2, where each renderer's column c shows
    // what lies at x = c, so column c shows the reflected view's column W - c (about 98 % alike; not
    // turned, under 1 %), and nothing beside the wall.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    int32_t mirrorX = 0, mirrorY = 0, mirrorAngle = 0;
    prepareMirror(-1500, 300, -6000, 40 << 16, 100 << 16, 1, &mirrorX, &mirrorY, &mirrorAngle);
    drawrooms(mirrorX, mirrorY, -6000, mirrorAngle, 100 << 16, 1);
    const std::vector<int> mirrored = readIndices();
    dump("mirror", mirrored, reflected);
    int compared = 0, alike = 0, unturnedAlike = 0, beside = 0;
    for (int row = 0; row < H; row++)
        for (int col = 0; col < W; col++) {
            const size_t i = size_t(row) * W + col;
            if (wallPixels[i] <= 0) {
                beside += mirrored[i] != 0;
            } else if (col > 0) {
                compared++;
                alike += mirrored[i] == reflected[size_t(row) * W + (W - col)];
                unturnedAlike += mirrored[i] == reflected[i];
            }
        }
    std::printf("mirror: %d pixels, %d alike, %d alike unturned\n", compared, alike, unturnedAlike);
    EXPECT_GT(compared, W * H / 10);
    EXPECT_GE(alike * 100, compared * 95) << alike << " of " << compared;
    EXPECT_LE(unturnedAlike * 100, compared * 20) << unturnedAlike << " of " << compared;
    EXPECT_EQ(beside, 0);

    // After the mirror a plain view starts: a full-screen quad reaches every pixel.
    ASSERT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    mirrorPass = 0;
    prismCalls.resetState();
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    glUseProgram(0);
    glstate_disable(GL_DEPTH_TEST);
    glstate_disable(GL_ALPHA_TEST);
    glstate_disable(GL_BLEND);
    glstate_disable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glRecti(-1, -1, 1, 1);
    glFinish();
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int white = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        white += rgba[i] == 255 && rgba[i + 1] == 255 && rgba[i + 2] == 255;
    EXPECT_EQ(white, W * H);
    bpp = 8;
    currentRendmode = 0;
}

} // namespace
