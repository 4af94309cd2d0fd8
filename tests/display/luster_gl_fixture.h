#pragma once
// The fixture of the tests that draw the lit renderer's frames in a real GL context (Xvfb, Mesa's
// software driver) next to the software renderer's: a hidden window per test suite, the engine started,
// no texture filtering, the ART mapping and no fog; one frame of either renderer for a pose.

#define GL_GLEXT_PROTOTYPES 1
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_view.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
#include "tests/support/fixture.h"
#include "tools/render/render_view.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class LusterGlFixture : public OstravelTest {
protected:
    explicit LusterGlFixture(const char* windowTitle) : windowTitle(windowTitle) {}

    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_TRUE(glWindowTitled(windowTitle).makeCurrent());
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

    // The software renderer's frame of a pose in the editor's aspect for a 4:3 frame (which the lit
    // renderer's projection assumes), as palette indices: the whole view, or without `masked` the
    // opaque world alone.
    std::vector<uint8_t> softwareFrame(int32_t x, int32_t y, int32_t z, int32_t angle, int16_t sector,
                                       int32_t horizon, bool masked = true) {
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        std::memset(renderview_frame(), 0, size_t(W) * H);
        if (masked)
            renderview_drawView(x, y, z, angle << 16, horizon << 16, sector);
        else
            renderview_draw(x, y, z, angle << 16, horizon << 16, sector);
        return std::vector<uint8_t>(renderview_frame(), renderview_frame() + size_t(W) * H);
    }

    // The projection of the lit renderer's last frame.
    float projection[16] = {};

    // A GL renderer's frame of a pose with its masked pass, as readGlFrame reads it: Prism's (render
    // mode 3) or the lit renderer's (mode 4), which is shut down again afterwards.
    std::vector<uint8_t> glRgba(int rendmode, int32_t x, int32_t y, int32_t z, int32_t angle, int16_t sector,
                                int32_t horizon) {
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        currentRendmode = rendmode;
        bpp = 32;
        prism_setupGL();
        if (rendmode == 4) {
            EXPECT_EQ(luster_startup(), 1);
        }
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(x, y, z, angle << 16, horizon << 16, sector);
        drawmasked();
        const std::vector<uint8_t> rgba = readGlFrame();
        if (rendmode == 4) {
            std::memcpy(projection, lusterProjection, sizeof projection);
            luster_shutdown();
        }
        bpp = 8;
        currentRendmode = 0;
        return rgba;
    }
    std::vector<uint8_t> lusterRgba(int32_t x, int32_t y, int32_t z, int32_t angle, int16_t sector,
                                    int32_t horizon) {
        return glRgba(4, x, y, z, angle, sector, horizon);
    }
    // The same frame as palette indices (-1 for a colour of no palette entry).
    std::vector<int> lusterFrame(int32_t x, int32_t y, int32_t z, int32_t angle, int16_t sector,
                                 int32_t horizon = 100) {
        return paletteIndices(lusterRgba(x, y, z, angle, sector, horizon));
    }
    // Prism's frame of a pose, as palette indices.
    std::vector<int> prismFrame(int32_t x, int32_t y, int32_t z, int32_t angle, int16_t sector,
                                int32_t horizon = 100) {
        return paletteIndices(glRgba(3, x, y, z, angle, sector, horizon));
    }

    // The demo's map and textures with the identity-shade palette, its sprites hidden (Luster draws
    // sprites, the software view does not). Gives the start sector, or -1.
    int16_t loadDemo() {
        const std::string demo = std::string(OSTRAVEL_BINARY_DIR) + "/demo";
        std::FILE* in = std::fopen((demo + "/tiles000.art").c_str(), "rb");
        EXPECT_NE(in, nullptr) << "the demo data is built with the display tests";
        if (!in) return -1;
        std::FILE* out = std::fopen((tempDir() + "/tiles000.art").c_str(), "wb");
        EXPECT_NE(out, nullptr);
        char buffer[65536];
        for (size_t n; out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            std::fwrite(buffer, 1, n, out);
        std::fclose(in);
        if (out) std::fclose(out);
        writePalette(tempDir());
        EXPECT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        int32_t sx, sy, sz;
        int16_t sa, startSector = -1;
        EXPECT_GE(renderview_loadMap(demo + "/demo.map", &sx, &sy, &sz, &sa, &startSector), 0);
        for (int i = 0; i < MAXSPRITES; i++)
            sprites[i].cstat |= 0x8000;
        return startSector;
    }

private:
    const char* windowTitle;
};
