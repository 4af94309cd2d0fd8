// The window under SDL's dummy video driver: no OpenGL, a 32-bit window surface that can be read back.
#include "engine/core/log.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/softsurface.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/core/divide.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> windowTestPalette() {
    std::vector<uint8_t> rgba(1024);
    for (int i = 0; i < 256; i++) {
        rgba[i * 4 + 0] = uint8_t(i * 3);
        rgba[i * 4 + 1] = uint8_t(255 - i);
        rgba[i * 4 + 2] = uint8_t(i * 91 + 7);
        rgba[i * 4 + 3] = 0;
    }
    return rgba;
}

uint8_t windowFramePixel(int x, int y) {
    return uint8_t(x * 5 + y * 11 + (x ^ y));
}

class DummyWindowTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        initDivisionTables();
        log.attach();
        ASSERT_EQ(initsystem(), 0);
    }
    void TearDown() override {
        sdlayer_destroyWindow();
        sdlayer_shutdown();
        OstravelTest::TearDown();
    }

    // Sets an 8-bit windowed mode drawn at 1 / upscale of its size, as the engine's mode switch does.
    void setEightBitMode(int width, int height, int upscale) {
        ASSERT_EQ(sdlayer_setVideoMode(width, height, 8, 0), 0);
        ASSERT_NE(sdlayer_windowSurface, nullptr);
        upscalefactor = upscale;
        xdim = width / upscale;
        ydim = height / upscale;
        ASSERT_EQ(swsurface_create(xdim, ydim, sdlayer_windowSurface->w, sdlayer_windowSurface->h), 0);
    }

    // Draws the test pattern through the frame lock, presents it and checks every window pixel.
    void drawAndCheck(int upscale) {
        std::vector<uint8_t> rgba = windowTestPalette();
        sdlayer_uploadPalette(rgba.data());
        sdlayer_lockFrame();
        ASSERT_NE(frameBuffer, nullptr);
        for (int y = 0; y < ydim; y++)
            for (int x = 0; x < xdim; x++)
                frameBuffer[y * frameBytesPerLine + x] = windowFramePixel(x, y);
        sdlayer_unlockFrame();
        videoShowFrame(0);

        SDL_Surface* surface = SDL_GetWindowSurface(sdlayer_window);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(surface->w, xdim * upscale);
        ASSERT_EQ(surface->h, ydim * upscale);
        ASSERT_EQ(surface->format->BytesPerPixel, 4);
        for (int y = 0; y < surface->h; y++)
            for (int x = 0; x < surface->w; x++) {
                uint32_t pixel = *reinterpret_cast<const uint32_t*>(
                    static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4);
                uint8_t r, g, b;
                SDL_GetRGB(pixel, surface->format, &r, &g, &b);
                const uint8_t* colour = &rgba[windowFramePixel(x / upscale, y / upscale) * 4];
                ASSERT_EQ(r, colour[0]) << x << "," << y;
                ASSERT_EQ(g, colour[1]) << x << "," << y;
                ASSERT_EQ(b, colour[2]) << x << "," << y;
            }
    }

    LogCapture log;
};

// A saved window position is kept only while the window would still touch the desktop (the dummy
// display's 1024 x 768): x against the width, y against the height. A mode set leaves no window event
// behind for the pump, which would take the centred position as one the user chose.
TEST_F(DummyWindowTest, ASavedPositionOffTheDesktopIsDropped) {
    struct Case {
        int x, y;
        uint8_t valid;
    } cases[] = {{10, 900, 0}, {900, 10, 1}, {-700, 20, 0}, {20, -500, 0}, {1000, 700, 1}, {1030, 40, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        windowPosX = c.x;
        windowPosY = c.y;
        windowPosValid = 1;
        ASSERT_EQ(sdlayer_setVideoMode(640, 480, 8, 0), 0);
        EXPECT_EQ(windowPosValid, c.valid);
    }
    // The window's placement as SDL reports it (the dummy driver reports none: one is queued in its
    // stead) is the mode set's own doing, not the user's.
    windowPosValid = 0;
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    moved.window.data1 = 33;
    moved.window.data2 = 44;
    ASSERT_EQ(SDL_PushEvent(&moved), 1);
    sdlayer_requestModeReset();
    ASSERT_EQ(sdlayer_setVideoMode(800, 600, 8, 0), 0);
    sdlayer_pumpEvents();
    EXPECT_EQ(windowPosValid, 0);
    EXPECT_NE(windowPosX, 33);
}

TEST_F(DummyWindowTest, EightBitModeLogsDriverAndMode) {
    EXPECT_TRUE(log.has(LOG_INFO, "Using 'dummy' video driver."));
    EXPECT_TRUE(sdlayer_noGl); // the dummy driver has no OpenGL
    ASSERT_EQ(sdlayer_setVideoMode(640, 480, 8, 0), 0);
    EXPECT_TRUE(log.has(LOG_GFX, "Setting video mode 640x480 (8-bpp windowed)."));
    EXPECT_EQ(videoModeWidth, 640);
    EXPECT_EQ(videoModeHeight, 480);
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(videoPageCount, 1);
    EXPECT_EQ(sdlayer_glContext, nullptr);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdlayer_window, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // OpenGL modes are refused without OpenGL.
    EXPECT_EQ(sdlayer_setVideoMode(640, 480, 32, 0), -1);
    // Setting the same mode again keeps the window and logs no new mode set.
    SDL_Window* window = sdlayer_window;
    log.clear();
    EXPECT_EQ(sdlayer_setVideoMode(640, 480, 8, 0), 0);
    EXPECT_EQ(sdlayer_window, window);
    EXPECT_FALSE(log.has(LOG_GFX, "Setting video mode 640x480 (8-bpp windowed)."));
}

// OpenGL that loaded but cannot make a window (the dummy driver has none to give): the mode set logs it,
// gives OpenGL up for good and falls back to the same mode as an 8-bit software window.
TEST_F(DummyWindowTest, FailedOpenGlWindowFallsBackToAnEightBitWindow) {
    sdlayer_noGl = 0;
    sdlayer_modeListValid = 0;
    sdlayer_listVideoModes(0);
    int openGlModes = 0;
    for (int i = 0; i < videoModeCount; i++)
        openGlModes += videoModes[i].bpp == 32;
    ASSERT_GT(openGlModes, 0) << "with OpenGL the list offers 32-bit modes";
    ASSERT_EQ(sdlayer_setVideoMode(800, 600, 8, 0), 0);
    EXPECT_TRUE(log.hasPrefix(LOG_ERROR, "Unable to set video mode: SDL_GL_CreateWindow failed: "));
    EXPECT_EQ(sdlayer_noGl, 1);
    ASSERT_GT(videoModeCount, 0);
    for (int i = 0; i < videoModeCount; i++)
        EXPECT_EQ(videoModes[i].bpp, 8) << "the mode list is made again, without OpenGL modes";
    ASSERT_NE(sdlayer_window, nullptr);
    EXPECT_EQ(sdlayer_glContext, nullptr);
    EXPECT_NE(sdlayer_windowSurface, nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(sdlayer_window) & SDL_WINDOW_OPENGL, 0u);
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(videoModeWidth, 800);
    EXPECT_EQ(videoModeHeight, 600);
}

TEST_F(DummyWindowTest, FailedOpenGlWindowRefusesAThirtyTwoBitMode) {
    sdlayer_noGl = 0;
    EXPECT_EQ(sdlayer_setVideoMode(800, 600, 32, 0), -1);
    EXPECT_TRUE(log.hasPrefix(LOG_ERROR, "Unable to set video mode: SDL_GL_CreateWindow failed: "));
    EXPECT_EQ(sdlayer_noGl, 1);
    EXPECT_EQ(sdlayer_window, nullptr);
    // The 8-bit mode is still there.
    EXPECT_EQ(sdlayer_setVideoMode(800, 600, 8, 0), 0);
    EXPECT_NE(sdlayer_windowSurface, nullptr);
}

TEST_F(DummyWindowTest, OneToOneFrameReachesTheWindow) {
    setEightBitMode(640, 480, 1);
    drawAndCheck(1);
}

TEST_F(DummyWindowTest, ScaledFrameReachesTheWindow) {
    setEightBitMode(640, 400, 2);
    drawAndCheck(2);
}

// A new size re-uses the window, and the frame goes to the window's new surface.
TEST_F(DummyWindowTest, ModeChangeKeepsTheWindow) {
    setEightBitMode(640, 480, 1);
    SDL_Window* window = sdlayer_window;
    setEightBitMode(800, 600, 2);
    EXPECT_EQ(sdlayer_window, window);
    drawAndCheck(2);
}

// A 24-bit surface: 3 bytes a pixel, rows padded to the surface's pitch.
TEST_F(DummyWindowTest, TwentyFourBitSurface) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 322, 201, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(surface, nullptr);
    ASSERT_GT(surface->pitch, 322 * 3); // padded rows
    ASSERT_EQ(swsurface_create(161, 67, 322, 201), 0);
    std::vector<uint8_t> rgba = windowTestPalette();
    swsurface_setPalette(rgba.data(), surface->format->Rmask, surface->format->Gmask, surface->format->Bmask);
    for (int y = 0; y < 67; y++)
        for (int x = 0; x < 161; x++)
            swsurface.buffer[y * 161 + x] = windowFramePixel(x, y);
    swsurface_blit(surface->pixels, surface->pitch, surface->format->BitsPerPixel);
    // Read back through SDL's own conversion.
    SDL_Surface* rgbaSurface = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    ASSERT_NE(rgbaSurface, nullptr);
    for (int y = 0; y < 201; y++)
        for (int x = 0; x < 322; x++) {
            const uint8_t* pixel =
                static_cast<const uint8_t*>(rgbaSurface->pixels) + y * rgbaSurface->pitch + x * 4;
            const uint8_t* colour = &rgba[windowFramePixel(x / 2, y / 3) * 4];
            ASSERT_EQ(pixel[0], colour[0]) << x << "," << y;
            ASSERT_EQ(pixel[1], colour[1]) << x << "," << y;
            ASSERT_EQ(pixel[2], colour[2]) << x << "," << y;
        }
    SDL_FreeSurface(rgbaSurface);
    SDL_FreeSurface(surface);
}

TEST_F(DummyWindowTest, LongTitleIsCutInTheWindow) {
    ASSERT_EQ(sdlayer_setVideoMode(640, 480, 8, 0), 0);
    std::string title(300, 'T');
    title[254] = 'E';
    sdlayer_setWindowTitle(title.c_str());
    std::string shown = SDL_GetWindowTitle(sdlayer_window);
    EXPECT_EQ(shown.size(), 255u);
    EXPECT_EQ(shown.back(), 'E');
}

TEST_F(DummyWindowTest, StillLockedFrameIsReleasedWhenShown) {
    setEightBitMode(640, 480, 1);
    sdlayer_lockFrame();
    sdlayer_lockFrame();
    videoShowFrame(0);
    EXPECT_TRUE(
        log.has(LOG_WARNING, "Frame was still locked at a depth of 2 when videoShowFrame() was called!"));
    EXPECT_EQ(frameLockDepth, 0);
    EXPECT_EQ(frameBuffer, nullptr);
}

} // namespace
