// The lit renderer's masked walls in a real GL context (Xvfb, Mesa's software driver) against the
// software renderer: the demo's grated doorway seen from both rooms. The grate's pixels are those the
// software renderer's masked pass changes in its frame; the lit renderer must show the same texels
// there, where without its masked walls it would show the room behind.

#define GL_GLEXT_PROTOTYPES 1
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
#include "tests/support/fixture.h"
#include "tools/render/render_view.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

GlWindow& glWindow() {
    static GlWindow instance("luster masked test");
    return instance;
}

class LusterMaskedGlTest : public OstravelTest {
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
    // The demo's map and art with an identity-shade palette, its sprites hidden.
    void loadDemo() {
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
        int32_t x, y, z;
        int16_t angle;
        ASSERT_GE(renderview_loadMap(demo + "/demo.map", &x, &y, &z, &angle, &startSector), 0);
        for (int i = 0; i < MAXSPRITES; i++)
            sprites[i].cstat |= 0x8000;
    }
    // The software renderer's frame: the opaque world alone, or the whole view with its masked walls.
    std::vector<uint8_t> software(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector,
                                  bool masked) {
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920); // the editor's aspect for a 4:3 frame
        std::memset(renderview_frame(), 0, size_t(W) * H);
        if (masked)
            renderview_drawView(x, y, z, int32_t(angle) << 16, 100 << 16, sector);
        else
            renderview_draw(x, y, z, int32_t(angle) << 16, 100 << 16, sector);
        return std::vector<uint8_t>(renderview_frame(), renderview_frame() + size_t(W) * H);
    }
    // The lit renderer's frame with its masked pass, as palette indices (-1: no palette colour).
    std::vector<int> luster(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector) {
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
        std::vector<int> frame(size_t(W) * H, -1);
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* p = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                const auto it = index.find(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                if (it != index.end()) frame[size_t(row) * W + col] = it->second;
            }
        return frame;
    }
    int16_t startSector = -1;
};

// The grate across the doorway between the hall and the east room: from the demo's start view, nearer
// in the hall, and from the east room (its other side, masked too). Where the software renderer's
// masked pass draws a bar, the lit renderer shows the same palette index and never the room behind.
// From the start view a pixel spans more than two of the grate's texels, so a bar seen one pixel
// wide may show the bright texel in one renderer and the dim one beside it in the other (Prism's and
// the software renderer's differ there as well).
TEST_F(LusterMaskedGlTest, TheDemoGrateShowsAsInTheSoftwareRenderer) {
    loadDemo();
    const struct {
        const char* name;
        int32_t x, y, z;
        int16_t angle;
        int least;    // grate pixels the software renderer draws
        double alike; // the share of them the lit renderer shows alike
    } views[] = {{"start", 1024, 2048, -14848, 0, 150, 0.75},
                 {"near", 3000, 2048, -14848, 0, 1500, 0.99},
                 {"east side", 5200, 2048, -14848, 1024, 1500, 0.99}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        int16_t sector = startSector;
        updatesector(v.x, v.y, &sector);
        ASSERT_GE(sector, 0);
        const std::vector<uint8_t> opaque = software(v.x, v.y, v.z, v.angle, sector, false);
        const std::vector<uint8_t> whole = software(v.x, v.y, v.z, v.angle, sector, true);
        const std::vector<int> lit = luster(v.x, v.y, v.z, v.angle, sector);
        int grate = 0, same = 0, behind = 0;
        for (size_t i = 0; i < whole.size(); i++) {
            if (whole[i] == opaque[i]) continue;
            grate++;
            same += lit[i] == whole[i];
            behind += lit[i] == opaque[i];
        }
        std::printf("%s: %d grate pixels, %d alike, %d showing what lies behind\n", v.name, grate, same,
                    behind);
        EXPECT_GE(grate, v.least);
        EXPECT_GE(same, grate * v.alike);
        EXPECT_EQ(behind, 0);
    }
}

} // namespace
