// The lit renderer's frame in a real GL context (Xvfb, Mesa's software driver) against the software
// renderer: the same map and pose drawn by both, the GL frame read back and each pixel turned into the
// palette index of its colour, then compared index by index. The palette's shade tables are the
// identity, so shading cannot differ; textured tiles make every texel its own index.

#define GL_GLEXT_PROTOTYPES 1
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_scene.h"
#include "engine/luster/luster_view.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_rotatesprite.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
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
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

GlWindow& glWindow() {
    static GlWindow instance("luster scene test");
    return instance;
}

// 64 tiles of 16 x 16: texel (x, y) of tile k is index (k * 37 + x * 7 + y * 3) % 254 + 1, or with
// `flat` every texel of tile k is index k + 1 (each surface one colour: outlines only).
void writeArt(const std::string& folder, bool flat) {
    GenArt art;
    for (int k = 0; k < 64; k++) {
        GenTile tile;
        tile.width = tile.height = 16;
        tile.pixels.resize(256);
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < 16; y++)
                tile.pixels[size_t(x) * 16 + y] =
                    flat ? uint8_t(k + 1) : uint8_t((k * 37 + x * 7 + y * 3) % 254 + 1);
        art.tiles.push_back(tile);
    }
    genart_writeFile(folder + "/tiles000.art", art);
    writePalette(folder);
}

class LusterSceneGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        GlWindow& w = glWindow();
        ASSERT_NE(w.context, nullptr) << SDL_GetError();
        SDL_GL_MakeCurrent(w.window, w.context);
        glapi_resolve(nullptr);
        glstate_resetCache();
        baselayer_detectGlInfo();
        renderview_initEngine();
        r_texfilter = 0;
        r_pr_artmapping = 1;
        r_nofog = 1;
    }
    void TearDown() override {
        luster_shutdown();
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void load(const GenMap& map, bool flat = true) {
        writeArt(tempDir(), flat);
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = walls[w].overpicnum = int16_t((w * 2 + 1) % 64);
        for (int s = 0; s < numsectors; s++) {
            sectors[s].ceilingpicnum = int16_t((s * 6 + 2) % 64);
            sectors[s].floorpicnum = int16_t((s * 10 + 4) % 64);
        }
    }
    // Luster's frame alone, as palette indices (-1 for a colour of no palette entry).
    std::vector<int> lusterFrame(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector) {
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        currentRendmode = 4;
        bpp = 32;
        prism_setupGL();
        EXPECT_EQ(luster_startup(), 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(x, y, z, int32_t(angle) << 16, 100 << 16, sector);
        drawmasked();
        glFinish();
        std::vector<uint8_t> rgba(size_t(W) * H * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        luster_shutdown();
        bpp = 8;
        currentRendmode = 0;
        std::map<uint32_t, int> index;
        for (int i = 255; i >= 0; i--) {
            uint8_t c[3];
            paletteColour(i, c);
            index[uint32_t(c[0] * 4) << 16 | uint32_t(c[1] * 4) << 8 | uint32_t(c[2] * 4)] = i;
        }
        std::vector<int> out(size_t(W) * H, -1);
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* p = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                const auto it = index.find(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                if (it != index.end()) out[size_t(row) * W + col] = it->second;
            }
        return out;
    }
    // The share of pixels whose palette index agrees between the software renderer and Luster.
    double compare(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector, const char* name,
                   int32_t horizon = 100) {
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        // The editor's aspect for a 4:3 frame, which the lit renderer's projection assumes.
        setaspect(65536, 81920);
        std::memset(renderview_frame(), 0, size_t(W) * H);
        renderview_drawView(x, y, z, int32_t(angle) << 16, horizon << 16, sector);
        const std::vector<uint8_t> software(renderview_frame(), renderview_frame() + size_t(W) * H);

        currentRendmode = 4;
        bpp = 32;
        prism_setupGL();
        EXPECT_EQ(luster_startup(), 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(x, y, z, int32_t(angle) << 16, horizon << 16, sector);
        drawmasked();
        glFinish();
        std::vector<uint8_t> rgba(size_t(W) * H * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        luster_shutdown();
        bpp = 8;
        currentRendmode = 0;

        std::map<uint32_t, int> index;
        for (int i = 255; i >= 0; i--) {
            uint8_t c[3];
            paletteColour(i, c);
            index[uint32_t(c[0] * 4) << 16 | uint32_t(c[1] * 4) << 8 | uint32_t(c[2] * 4)] = i;
        }
        int same = 0;
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* p = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                const auto it = index.find(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                same += it != index.end() && it->second == software[size_t(row) * W + col];
            }
        if (getenv("LUSTER_SCENE_DUMP")) {
            FILE* f = std::fopen((std::string("/tmp/luster_scene_") + name + ".ppm").c_str(), "wb");
            std::fprintf(f, "P6 %d %d 255\n", W, H);
            for (int row = 0; row < H; row++)
                for (int col = 0; col < W; col++)
                    std::fwrite(&rgba[(size_t(H - 1 - row) * W + col) * 4], 1, 3, f);
            std::fclose(f);
            f = std::fopen((std::string("/tmp/luster_scene_sw_") + name + ".ppm").c_str(), "wb");
            std::fprintf(f, "P6 %d %d 255\n", W, H);
            for (uint8_t i : software) {
                uint8_t c[3];
                paletteColour(i, c);
                for (uint8_t& k : c)
                    k = uint8_t(k * 4);
                std::fwrite(c, 1, 3, f);
            }
            std::fclose(f);
        }
        const double fraction = double(same) / (W * H);
        std::printf("%s: %.2f %% the same\n", name, 100 * fraction);
        return fraction;
    }
};

// Each surface in one colour of its own: the outlines of walls, floors and ceilings agree with the
// software renderer's but for edge pixels.
TEST_F(LusterSceneGlTest, TwoRoomsMatchTheSoftwareRenderer) {
    load(genmap_twoRooms());
    EXPECT_GE(compare(-1500, 300, -6000, 40, 0, "tworooms"), 0.98);
    EXPECT_FALSE(lusterScene.externalView);
}

TEST_F(LusterSceneGlTest, RoomsWithWindowsMatchTheSoftwareRenderer) {
    load(genmap_roomsWithWindows(3, 3));
    int32_t x = 0, y = 0;
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
        x += walls[w].x / sectors[0].wallnum, y += walls[w].y / sectors[0].wallnum;
    EXPECT_GE(compare(x, y, sectors[0].floorz - 6000, 200, 0, "windows"), 0.98);
}

TEST_F(LusterSceneGlTest, SlopedRoomsMatchTheSoftwareRenderer) {
    load(genmap_slopedRooms(2, 2));
    int32_t x = 0, y = 0;
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
        x += walls[w].x / sectors[0].wallnum, y += walls[w].y / sectors[0].wallnum;
    EXPECT_GE(compare(x, y, sectors[0].floorz - 6000, 300, 0, "sloped"), 0.95);
}

// A one-way wall of over-picture 560 is a mirror: the wall behind the camera, of a colour found nowhere
// else, shows only inside the mirror's screen area, which is found by drawing the same wall as a plain
// one-way wall of a colour of its own first.
TEST_F(LusterSceneGlTest, TheWallBehindShowsOnlyInTheMirror) {
    load(genmap_twoRooms());
    const int mirror = 1, behind = 3;
    ASSERT_EQ(walls[behind].x, -2048);
    for (int w = 0; w < numwalls; w++)
        if (w != behind) walls[w].picnum = walls[w].overpicnum = 5;
    for (int s = 0; s < numsectors; s++)
        sectors[s].floorpicnum = 6, sectors[s].ceilingpicnum = 7;
    walls[behind].picnum = 40;
    walls[mirror].cstat = 0x20;
    walls[mirror].overpicnum = 41;
    const std::vector<int> plain = lusterFrame(-1000, 200, -6000, 0, 0);
    walls[mirror].overpicnum = LUSTER_MIRROR_PICTURE;
    const std::vector<int> mirrored = lusterFrame(-1000, 200, -6000, 0, 0);
    int area = 0, seen = 0, outside = 0;
    for (size_t i = 0; i < plain.size(); i++) {
        area += plain[i] == 42;
        EXPECT_NE(plain[i], 41) << "the wall behind the camera seen directly";
        if (mirrored[i] == 41) {
            seen++;
            outside += plain[i] != 42;
        }
    }
    EXPECT_GT(area, 1000);
    EXPECT_GT(seen, area / 10);
    EXPECT_EQ(outside, 0);
}

// Textured, every texel its own index: with both renderers' rays through the same screen points the
// texels of walls, floors and ceilings agree. A fifth of a texel's shift in u or v of either the planes
// or the walls brings this under 92 %; without the half-pixel alignment it is about 45 %.
TEST_F(LusterSceneGlTest, TexturedTwoRoomsMatchTheSoftwareRenderer) {
    load(genmap_twoRooms(), false);
    EXPECT_GE(compare(-1500, 300, -6000, 40, 0, "tworooms_textured"), 0.95);
}

// Upper and lower wall parts around the windows, and sloped floors and ceilings.
TEST_F(LusterSceneGlTest, TexturedWindowsAndSlopesMatchTheSoftwareRenderer) {
    const struct {
        GenMap map;
        int16_t angle;
        const char* name;
    } cases[] = {{genmap_roomsWithWindows(3, 3), 200, "windows_textured"},
                 {genmap_slopedRooms(2, 2), 300, "sloped_textured"}};
    for (const auto& c : cases) {
        load(c.map, false);
        int32_t x = 0, y = 0;
        for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
            x += walls[w].x / sectors[0].wallnum, y += walls[w].y / sectors[0].wallnum;
        EXPECT_GE(compare(x, y, sectors[0].floorz - 6000, c.angle, 0, c.name), 0.95) << c.name;
    }
}

// The bundled demo's map and textures, seen from each of its demo views, with an identity-shade palette
// in place of the demo's own so that only geometry and texels can differ. Both frames have the
// doorway's grate (a masked wall).
TEST_F(LusterSceneGlTest, DemoViewsMatchTheSoftwareRenderer) {
    const std::string demo = std::string(OSTRAVEL_BINARY_DIR) + "/demo";
    std::FILE* in = std::fopen((demo + "/tiles000.art").c_str(), "rb");
    ASSERT_NE(in, nullptr) << "the demo data is built with the display tests";
    std::FILE* out = std::fopen((tempDir() + "/tiles000.art").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    std::fclose(out);
    writePalette(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    int32_t sx, sy, sz;
    int16_t sa, startSector;
    ASSERT_GE(renderview_loadMap(demo + "/demo.map", &sx, &sy, &sz, &sa, &startSector), 0);
    // Luster draws sprites and the software view does not: all are hidden from both.
    for (int i = 0; i < MAXSPRITES; i++)
        sprites[i].cstat |= 0x8000;
    // The share of pixels alike, per view. Level views differ at edges and, where the sky shows, over the
    // whole sky. A raised or lowered view (horizon other than 100) differs over nearly every surface by
    // design: Luster turns the camera by atan((horizon - 100) / 128) where the software renderer shifts
    // the rows, so there only the gross picture is held. The start view stands on round numbers: many
    // of its pixel-corner rays meet a texel edge exactly (the eye 70 texels below the ceiling, walls
    // 1536 and 3072 ahead at 1.2 texels a pixel, the centre column on a texel edge), and there the
    // software renderer's truncating fixed-point steps fall a hair short of the edge in places where
    // Luster's floats land on it: one-texel differences along every fifth row or column. One unit off
    // that position the two agree on 99 % (held below).
    const std::map<std::string, double> least = {
        {"start", 0.94},      {"hall-corner", 0.96},  {"east-room", 0.71}, {"platform", 0.70},
        {"south-room", 0.40}, {"looking-down", 0.22}, {"north-wall", 0.97}};
    std::FILE* views = std::fopen(OSTRAVEL_SOURCE_DIR "/tools/demo/views.txt", "r");
    ASSERT_NE(views, nullptr);
    char line[256];
    int count = 0;
    while (std::fgets(line, sizeof line, views)) {
        char name[64];
        int x, y, z, angle, horizon;
        if (line[0] == '#' ||
            std::sscanf(line, "%63s %d %d %d %d %d", name, &x, &y, &z, &angle, &horizon) != 6)
            continue;
        int16_t sector = startSector;
        updatesector(x, y, &sector);
        ASSERT_GE(sector, 0) << name;
        count++;
        ASSERT_EQ(least.count(name), 1u) << name;
        EXPECT_GE(compare(x, y, z, int16_t(angle), sector, name, horizon), least.at(name)) << name;
    }
    std::fclose(views);
    EXPECT_EQ(count, 7);
    int16_t sector = startSector;
    updatesector(1025, 2049, &sector);
    EXPECT_GE(compare(1025, 2049, -14847, 0, sector, "start-off-edges"), 0.985);
}

} // namespace

// A screen tile in the lit renderer's mode goes through Luster's material for the tile, with the ART
// mapping (the tile's indices looked up in Luster's own program) and without it: a tile of one colour
// at twice its size covers its 32 x 32 square and nothing else.
TEST_F(LusterSceneGlTest, AScreenTileShowsInRenderMode4) {
    load(genmap_twoRooms());
    uint8_t tileColour[3];
    paletteColour(21, tileColour); // tile 20 is index 21 throughout
    for (int artMapping = 1; artMapping >= 0; artMapping--) {
        SCOPED_TRACE(testing::Message() << "r_pr_artmapping " << artMapping);
        r_pr_artmapping = artMapping;
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        currentRendmode = 4;
        videoModeTag = VIDEO_MODE_TAG_3D;
        bpp = 32;
        xdimFloat = float(W);
        ydimFloat = float(H);
        prism_setupGL();
        ASSERT_EQ(luster_startup(), 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Top-left placed, square texels, opaque.
        prism_dorotatesprite(100 << 16, 60 << 16, 2 * 65536, 0, 20, 0, 0, 0x10 | 0x8 | 0x40, 0, 0, 0, 0,
                             W - 1, H - 1, 0);
        glFinish();
        std::vector<uint8_t> rgba(size_t(W) * H * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        luster_shutdown();
        bpp = 8;
        currentRendmode = 0;
        videoModeTag = 0;
        int inside = 0, outside = 0;
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* p = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                const bool tile =
                    p[0] == tileColour[0] * 4 && p[1] == tileColour[1] * 4 && p[2] == tileColour[2] * 4;
                const bool square = col >= 100 && col < 132 && row >= 60 && row < 92;
                (square ? inside : outside) += tile;
            }
        EXPECT_EQ(inside, 32 * 32);
        EXPECT_EQ(outside, 0);
    }
}
