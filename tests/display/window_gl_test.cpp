// The window with an OpenGL context on a real X display (Xvfb, Mesa's software driver).
#include "engine/console/baselayer_cvars.h"
#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/console/osd.h"
#include "engine/platform/displaybackend.h"
#include "engine/platform/sdlayer.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/softsurface.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glframe.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
struct ScopedLeakCheckPause {
    ScopedLeakCheckPause() { __lsan_disable(); }
    ~ScopedLeakCheckPause() { __lsan_enable(); }
};
#else
struct ScopedLeakCheckPause {
    ScopedLeakCheckPause() {}
};
#endif

int threeDimensionalModeTag() {
    return 200;
}

class GlWindowTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
        setenv("TALMOR_NO_MESA_THREADED_OPTIMIZATIONS", "1", 1);
        unsetenv("SDL_VIDEODRIVER");
        sdlayer_setDriverEnvironment();
        log.attach();
        ASSERT_EQ(initsystem(), 0);
        ASSERT_FALSE(sdlayer_noGl) << "no OpenGL library";
    }
    void TearDown() override {
        glframe_destroy();
        sdlayer_destroyWindow();
        sdlayer_shutdown(); // SDL's own start-up allocations go with SDL_Quit
        OstravelTest::TearDown();
    }
    LogCapture log;
};

TEST_F(GlWindowTest, OpenGlModeReportsTheDriver) {
    ASSERT_EQ(sdlayer_setVideoMode(1024, 768, 32, 0), 0) << SDL_GetError();
    ASSERT_NE(sdlayer_glContext, nullptr);
    EXPECT_TRUE(log.has(LOG_GFX, "Setting video mode 1024x768 (32-bpp windowed)."));
    EXPECT_EQ(bpp, 32);
    EXPECT_EQ(videoPageCount, 2);
    EXPECT_EQ(sdlayer_gammaWorks, 1);
    // The first mode set prints only the driver and context lines.
    EXPECT_TRUE(log.hasPrefix(LOG_GFX, "OpenGL driver: llvmpipe"));
    EXPECT_TRUE(log.hasPrefix(LOG_GFX, "OpenGL context: version "));
    EXPECT_FALSE(log.hasPrefix(LOG_INFO, " GLSL:"));
    EXPECT_EQ(glInfo.filled, 1);
    EXPECT_NE(glInfo.features & GLFEATURE_GLSL, 0u);
    // "glinfo" afterwards lists the features.
    log.clear();
    OsdCommandArgs none{};
    none.name = "glinfo";
    none.raw = "glinfo";
    EXPECT_EQ(baselayer_glinfo(&none), 0);
    EXPECT_TRUE(log.hasPrefix(LOG_GFX, "OpenGL driver: llvmpipe"));
    EXPECT_TRUE(log.has(LOG_INFO, " GLSL:                    supported"));
}

bool driverAskedForOne;
int driverAnswerToOne; // what the driver said to swap interval 1: 0 when it took it

// Whether the X server takes swap interval 1 is its own choice (Xvfb has not always refused it): whichever
// it answers, r_vsync keeps the setting the driver took and the effective interval is the one the driver
// runs afterwards. A driver found enforcing its own interval at the mode set is not asked at all.
TEST_F(GlWindowTest, RefusedVsyncThroughTheSetting) {
    ASSERT_EQ(sdlayer_setVideoMode(1024, 768, 32, 0), 0) << SDL_GetError();
    baselayer_registerCvars();
    videoCalls.modeTag = threeDimensionalModeTag;
    driverAskedForOne = false;
    displayBackend.setSwapInterval = [](int interval) {
        const int answer = SDL_GL_SetSwapInterval(interval);
        if (interval == 1) driverAskedForOne = true, driverAnswerToOne = answer;
        return answer;
    };
    log.clear();
    osd_dispatch("r_vsync 1", 0);
    const int running = SDL_GL_GetSwapInterval();
    EXPECT_EQ(sdlayer_vsyncEffective, running);
    if (!driverAskedForOne) {
        EXPECT_EQ(sdlayer_vsyncLocked, 1) << "the driver was never asked for swap interval 1";
        EXPECT_EQ(r_vsync, running);
        return;
    }
    const bool taken = driverAnswerToOne == 0;
    EXPECT_EQ(log.has(LOG_WARNING, "Video driver rejected SwapInterval 1, unable to configure VSync!"),
              !taken);
    EXPECT_EQ(r_vsync, taken ? 1 : 0);
}

// A change between 32 and 8 bits at the same size keeps the OpenGL window; the 8-bit frame is the
// GL surface's buffer. At a width that is no multiple of 4 (1366), the surface shows what the software
// surface shows for the same frame and palette, and a blit after a colour-correction change shows the
// new correction.
TEST_F(GlWindowTest, DepthChangeKeepsTheWindow) {
    constexpr int width = 1366, height = 768;
    ASSERT_EQ(sdlayer_setVideoMode(width, height, 32, 0), 0) << SDL_GetError();
    SDL_Window* window = sdlayer_window;
    SDL_GLContext context = sdlayer_glContext;
    ASSERT_EQ(sdlayer_setVideoMode(width, height, 8, 0), 0);
    EXPECT_EQ(sdlayer_window, window);
    EXPECT_EQ(sdlayer_glContext, context);
    EXPECT_EQ(videoPageCount, 1);
    xdim = width;
    ydim = height;
    ASSERT_TRUE(glframe_create(xdim, ydim));
    std::vector<uint8_t> frame(size_t(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            frame[size_t(y) * width + x] = uint8_t((x * 7 + y * 13 + (x / 5) * (y / 3)) & 255);
    sdlayer_lockFrame();
    EXPECT_EQ(frameBuffer, glframe_getBuffer());
    EXPECT_EQ(frameBytesPerLine, width);
    ASSERT_NE(frameBuffer, nullptr);
    std::copy(frame.begin(), frame.end(), frameBuffer);
    sdlayer_unlockFrame();
    std::vector<uint8_t> palette(1024);
    for (int i = 0; i < 256; i++) {
        palette[size_t(i) * 4 + 0] = uint8_t(i);
        palette[size_t(i) * 4 + 1] = uint8_t((i * 29 + 40) & 255);
        palette[size_t(i) * 4 + 2] = uint8_t(255 - (i * 3 & 255));
        palette[size_t(i) * 4 + 3] = 255;
    }
    sdlayer_uploadPalette(palette.data());

    // The software surface's picture of the same frame: red in the low byte, so its bytes are r, g, b.
    // Its scale steps come from the division tables the engine's start sets up.
    initDivisionTables();
    ASSERT_EQ(swsurface_create(width, height, width, height), 0);
    std::copy(frame.begin(), frame.end(), swsurface_getBuffer());
    swsurface_setPalette(palette.data(), 0xFFu, 0xFF00u, 0xFF0000u);
    std::vector<uint8_t> software(size_t(width) * height * 4);
    swsurface_blit(software.data(), width * 4, 32);
    swsurface_destroy();

    // The surface drawn as a frame is shown, read back before the swap (rows from the bottom).
    auto blitAndRead = [&] {
        glSurfaceCalls.blit();
        glFinish();
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    };
    ASSERT_NE(glSurfaceCalls.blit, nullptr);
    const std::vector<uint8_t> plain = blitAndRead();
    // Contrast 0.5 halves each component's distance from the middle grey (127.5).
    vid_contrast = 0.5f;
    ASSERT_EQ(sdlayer_setGammaRamp(), 0);
    const std::vector<uint8_t> corrected = blitAndRead();
    int differ = 0, uncorrected = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* want = &software[(size_t(y) * width + x) * 4];
            const size_t gl = (size_t(height - 1 - y) * width + x) * 4;
            for (int c = 0; c < 3; c++) {
                differ += plain[gl + c] != want[c];
                uncorrected += std::abs(corrected[gl + c] - (127.5 + (want[c] - 127.5) / 2)) > 1;
            }
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(uncorrected, 0);
    vid_contrast = 1.0f;
    sdlayer_setGammaRamp();
    {
        // The first buffer swap of a window makes the X11 driver keep two small blocks for the
        // display's lifetime, from code the leak checker cannot unwind; they are not ours.
        ScopedLeakCheckPause pause;
        videoShowFrame(0);
    }
    // Another size changes the window in place.
    ASSERT_EQ(sdlayer_setVideoMode(800, 600, 32, 0), 0);
    EXPECT_EQ(sdlayer_window, window);
    int newWidth = 0, newHeight = 0;
    SDL_GetWindowSize(sdlayer_window, &newWidth, &newHeight);
    EXPECT_EQ(newWidth, 800);
    EXPECT_EQ(newHeight, 600);
}

int presentedResets, presentedRebinds;

// After presenting, an OpenGL frame resets the renderer's GL state and an 8-bit frame binds the
// surface's texture again; w = -1 does neither.
TEST_F(GlWindowTest, PresentingRestoresTheStateOfTheFrameDrawn) {
    presentedResets = presentedRebinds = 0;
    prismCalls.resetState = [] { presentedResets++; };
    glSurfaceCalls.rebindTexture = [] { presentedRebinds++; };
    ASSERT_EQ(sdlayer_setVideoMode(1024, 768, 32, 0), 0) << SDL_GetError();
    {
        ScopedLeakCheckPause pause;
        videoShowFrame(0);
    }
    EXPECT_EQ(presentedResets, 1);
    EXPECT_EQ(presentedRebinds, 0);
    videoShowFrame(-1);
    EXPECT_EQ(presentedResets, 1);
    ASSERT_EQ(sdlayer_setVideoMode(1024, 768, 8, 0), 0);
    videoShowFrame(0);
    EXPECT_EQ(presentedResets, 1);
    EXPECT_EQ(presentedRebinds, 1);
}

} // namespace
