// Prism's polygons meet without gaps. Boxes, grids and corridors drawn by Prism in a real GL context
// (Xvfb, Mesa's software driver) at level views from many poses and at several frame sizes, odd ones
// included: every pixel the software renderer covers with geometry must be covered by Prism too, so no
// pixel of the clear colour may show through where two polygons share an edge.

#include "engine/art/palette_display.h"
#include "engine/gl/glapi.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
#include "tests/display/prism_gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/render/render_view.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A hidden window of one size with a double-buffered GL context and a depth buffer, made the first
// time that size is asked for and kept for the rest of the run.
struct SizedGlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    SizedGlWindow(int width, int height) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window =
            SDL_CreateWindow("prism seams test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
};
testing::AssertionResult makeCurrent(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<SizedGlWindow>> windows;
    std::unique_ptr<SizedGlWindow>& w = windows[{width, height}];
    if (!w) w = std::make_unique<SizedGlWindow>(width, height);
    if (!w->context) return testing::AssertionFailure() << "no GL context: " << SDL_GetError();
    SDL_GL_MakeCurrent(w->window, w->context);
    glapi_resolve(nullptr);
    return testing::AssertionSuccess();
}

// Tiles 0..63 with every texel an index of its own (1..254): the software renderer never writes index
// 0, so a pixel left at 0 is one it did not draw.
void seamsWriteArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 64; k++)
        art.tiles.push_back(texturedTile(k, k & 1 ? 24 : 16));
    ASSERT_EQ(genart_writeFile(folder + "/tiles000.art", art), 0);
    writePalette(folder);
}

struct SeamsPose {
    int32_t x, y, z;
    int16_t angle;
};

// A small linear congruential generator: the same poses on every run.
struct Poses {
    uint32_t seed;
    int next(int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
    }
};

constexpr int32_t kFar = 480000; // map-range offset of the far copy of the grid

GenMap steppedGrid(int32_t dx, int32_t dy) {
    GenMap map = genmap_grid(64, 1024);
    for (size_t s = 0; s < map.sectors.size(); s++) {
        map.sectors[s].floorz = int32_t(s % 3) * 512;
        map.sectors[s].ceilingz = -16384 - int32_t(s % 4) * 1024;
    }
    for (GenWall& w : map.walls)
        w.x += dx, w.y += dy;
    return map;
}

struct Scene {
    const char* name;
    GenMap (*map)();
    SeamsPose (*pose)(Poses&);
};
const Scene kScenes[] = {
    {"box", [] { return genmap_boxRoom(); },
     [](Poses& r) {
         return SeamsPose{r.next(-900, 900), r.next(-900, 900), r.next(-15000, -1000),
                          int16_t(r.next(0, 2047))};
     }},
    {"grid", [] { return steppedGrid(0, 0); },
     [](Poses& r) {
         return SeamsPose{r.next(100, 8000), r.next(100, 8000), r.next(-9000, -2000),
                          int16_t(r.next(0, 2047))};
     }},
    {"fargrid", [] { return steppedGrid(kFar, -kFar); },
     [](Poses& r) {
         return SeamsPose{kFar + r.next(100, 8000), -kFar + r.next(100, 8000), r.next(-9000, -2000),
                          int16_t(r.next(0, 2047))};
     }},
    {"corridors", [] { return genmap_roomsCorridorsPillars(3, 3); },
     [](Poses& r) {
         return SeamsPose{r.next(0, 2) * 5120 + r.next(200, 3900), r.next(0, 2) * 5120 + r.next(200, 3900),
                          r.next(-15000, -1000), int16_t(r.next(0, 2047))};
     }},
};

class PrismSeamsGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_TRUE(makeCurrent(320, 200));
        baselayer_detectGlInfo();
        renderview_initEngine();
        seamsWriteArt(tempDir());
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
    // Pixels of the clear colour in Prism's frame where the software renderer drew, from one level view
    // at width x height; -1 when the pose is in no sector (inside a pillar) or no frame could be made.
    int holes(const SeamsPose& p, int width, int height) {
        int16_t sector = 0;
        if (updatesectorz(p.x, p.y, p.z, &sector) < 0 || sector < 0) return -1;
        if (!makeCurrent(width, height) || renderview_openFrame(width, height) != 0) return -1;
        std::memset(renderview_frame(), 0, size_t(width) * height);
        renderview_draw(p.x, p.y, p.z, int32_t(p.angle) << 16, 100 << 16, sector);
        const std::vector<uint8_t> software(renderview_frame(), renderview_frame() + size_t(width) * height);

        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
        // A clear colour of no palette entry (the palette's 8-bit components are multiples of 4).
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(p.x, p.y, p.z, int32_t(p.angle) << 16, 100 << 16, sector);
        glFinish();
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        bpp = 8;
        currentRendmode = 0;

        int count = 0;
        for (int row = 0; row < height; row++)
            for (int col = 0; col < width; col++) {
                const uint8_t* q = &rgba[(size_t(height - 1 - row) * width + col) * 4];
                count += software[size_t(row) * width + col] != 0 && q[0] == 255 && q[1] == 0 && q[2] == 255;
            }
        return count;
    }
};

// 24 poses a scene and size. Before the polygons overlapped past their shared edges, about one frame
// in 25 of the box and the corridors and most frames of the grids showed 1 to 6 such pixels.
TEST_F(PrismSeamsGlTest, NoBackgroundShowsBetweenPolygonsOfBoxesGridsAndCorridors) {
    const int sizes[][2] = {{320, 200}, {333, 217}, {640, 400}};
    for (const Scene& scene : kScenes) {
        load(scene.map());
        int frames = 0, total = 0;
        std::string where;
        Poses poses{49};
        for (const auto& size : sizes)
            for (int k = 0; k < 24; k++) {
                const SeamsPose p = scene.pose(poses);
                const int h = holes(p, size[0], size[1]);
                if (h < 0) continue;
                frames++;
                total += h;
                if (h > 0)
                    where += " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + " at (" +
                             std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) +
                             ") angle " + std::to_string(p.angle) + ": " + std::to_string(h) + ";";
            }
        EXPECT_GE(frames, 60) << scene.name;
        EXPECT_EQ(total, 0) << scene.name << ":" << where;
    }
}

} // namespace
