// The OpenGL paths of the 2D primitives on a real GL context (Xvfb, Mesa's software driver): what they
// leave in the back buffer, read back with glReadPixels, and the GL state they leave behind.

#include "engine/art/palette_display.h"
#include "engine/draw2d/draw2d.h"
#include "engine/video/videomode.h"
#include "engine/core/tables.h"
#include "engine/gl/glframe.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "tests/support/fixture.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int D2_W = 640, D2_H = 480;
constexpr int INDEX = 31;

class Draw2dGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        // Mesa's software driver keeps blocks for the life of the process from the first drawing on and
        // is unloaded before the leak check, so its blocks cannot be told apart by their library. These
        // tests draw only through GL calls, which allocate nothing of ours.
        __lsan_disable();
#endif
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
        unsetenv("SDL_VIDEODRIVER");
        sdlayer_setDriverEnvironment();
        ASSERT_EQ(initsystem(), 0);
        ASSERT_FALSE(sdlayer_noGl) << "no OpenGL library";
        ASSERT_EQ(sdlayer_setVideoMode(D2_W, D2_H, 32, 0), 0) << SDL_GetError();
        initLookupTables();
        xdim = D2_W;
        ydim = D2_H;
        currentRendmode = 3;
        videoModeTag = VIDEO_MODE_TAG_3D;
        viewWindowX1Q12 = viewWindowY1Q12 = 0;
        viewWindowX2Q12 = D2_W << 12;
        viewWindowY2Q12 = D2_H << 12;
        currentPaletteRgba[INDEX * 4 + 0] = 200;
        currentPaletteRgba[INDEX * 4 + 1] = 40;
        currentPaletteRgba[INDEX * 4 + 2] = 120;
        colour = palette_getColor(INDEX);
        ASSERT_NE(colour, 0u);
        glViewport(0, 0, D2_W, D2_H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        glframe_destroy();
        sdlayer_destroyWindow();
        sdlayer_shutdown();
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        OstravelTest::TearDown();
    }
    // The pixel (x, y), y counted down from the top, as red | green << 8 | blue << 16.
    uint32_t at(int x, int y) {
        uint8_t rgb[3] = {};
        glReadPixels(x, D2_H - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
    }
    uint32_t colour = 0;
};

TEST_F(Draw2dGlTest, PixelIsOneScissoredClear) {
    draw2d_plotPixel(10, 20, INDEX);
    EXPECT_EQ(at(10, 20), colour);
    for (const auto& [x, y] : {std::pair{9, 20}, {11, 20}, {10, 19}, {10, 21}, {300, 300}})
        EXPECT_EQ(at(x, y), 0u) << x << "," << y;
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    float clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_EQ(clear[2], 0.0f);
    EXPECT_EQ(clear[3], 1.0f);
}

TEST_F(Draw2dGlTest, ViewWindowLineAndPolyline) {
    glProjection2dSet = 0;
    // Row 50 at its pixel centres, from x 10 to x 100; the window ends at x 60.
    viewWindowX2Q12 = 60 << 12;
    drawline256(10 << 12, (50 << 12) + 2048, 100 << 12, (50 << 12) + 2048, INDEX);
    EXPECT_EQ(glProjection2dSet, 1);
    EXPECT_EQ(at(30, 50), colour);
    EXPECT_EQ(at(30, 52), 0u);
    EXPECT_EQ(at(80, 50), 0u);

    glProjection2dSet = 0;
    const int32_t xs[3] = {200, 300, 300}, ys[3] = {100, 100, 200};
    draw2d_polyline(xs, ys, 3, INDEX);
    EXPECT_EQ(glProjection2dSet, 1);
    EXPECT_TRUE(at(250, 100) == colour || at(250, 99) == colour);
    EXPECT_TRUE(at(300, 150) == colour || at(299, 150) == colour);
    EXPECT_EQ(at(250, 150), 0u);
}

// A slanted line crossing all four sides of a view window away from the screen's edges is cut to the
// window on both axes, keeping its slope: checked column by column against the line's own equation.
// Lines wholly beside, above or below the window leave no pixel.
TEST_F(Draw2dGlTest, ALineIsCutToTheViewWindowOnBothAxesAlongItsSlope) {
    constexpr int WX1 = 100, WX2 = 400, WY1 = 80, WY2 = 300;
    viewWindowX1Q12 = WX1 << 12;
    viewWindowX2Q12 = WX2 << 12;
    viewWindowY1Q12 = WY1 << 12;
    viewWindowY2Q12 = WY2 << 12;
    const double x1 = 30.5, y1 = 250.25, x2 = 500.75, y2 = 40.5;
    auto q12 = [](double v) { return int32_t(v * 4096); };
    drawline256(q12(x1), q12(y1), q12(x2), q12(y2), INDEX);
    // Wholly right of, left of, above and below the window.
    drawline256(q12(420.5), q12(200.5), q12(600.5), q12(230.5), INDEX);
    drawline256(q12(10.5), q12(150.5), q12(90.5), q12(175.5), INDEX);
    drawline256(q12(150.5), q12(10.5), q12(260.5), q12(60.5), INDEX);
    drawline256(q12(150.5), q12(320.5), q12(260.5), q12(400.5), INDEX);

    std::vector<uint8_t> rgb(size_t(D2_W) * D2_H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, D2_W, D2_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(D2_H - 1 - y) * D2_W + x) * 3];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };
    int drawnColumns = 0;
    for (int x = 0; x < D2_W; ++x) {
        const double y = y1 + (x + 0.5 - x1) * (y2 - y1) / (x2 - x1);
        int lit = 0, far = 0;
        for (int row = 0; row < D2_H; ++row) {
            if (pixel(x, row) == 0) continue;
            EXPECT_EQ(pixel(x, row), colour) << x << "," << row;
            ++lit;
            if (std::abs(row + 0.5 - y) > 1.5) ++far;
        }
        const bool inside = x >= WX1 + 2 && x < WX2 - 2 && y >= WY1 + 2 && y < WY2 - 2;
        const bool outside = x < WX1 - 1 || x >= WX2 + 1 || y < WY1 - 2 || y >= WY2 + 2;
        if (inside) {
            EXPECT_GT(lit, 0) << "column " << x;
            ++drawnColumns;
        }
        if (outside) {
            EXPECT_EQ(lit, 0) << "column " << x;
        }
        EXPECT_EQ(far, 0) << "column " << x;
    }
    EXPECT_GT(drawnColumns, 200);
}

} // namespace
