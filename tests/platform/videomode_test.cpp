#include "engine/console/baselayer_cvars.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/displaybackend.h"
#include "engine/core/log.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/softsurface.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <climits>
#include <string>
#include <vector>

namespace {

// A display that offers a scripted mode list and a driver with scripted swap-interval behaviour.
struct ScriptedDisplay {
    std::vector<std::pair<int, int>> modes;
    std::string name = "(Scripted) Panel (DP-1)";
    std::vector<int> acceptedIntervals = {0, 1, -1};
    int enforcedInterval = -99; // when not -99, the driver runs this interval whatever is asked
    int runningInterval = 0;
    std::vector<int> intervalsAsked;
};
ScriptedDisplay* scripted;

int scriptedDisplayCount() {
    return 1;
}
const char* scriptedDisplayName(int) {
    return scripted->name.c_str();
}
int scriptedModeCount(int display) {
    return display == 0 ? int(scripted->modes.size()) : -1;
}
int scriptedMode(int display, int index, SDL_DisplayMode* mode) {
    if (display != 0 || index < 0 || index >= int(scripted->modes.size())) return -1;
    *mode = SDL_DisplayMode{SDL_PIXELFORMAT_RGB888, scripted->modes[index].first,
                            scripted->modes[index].second, 60, nullptr};
    return 0;
}
int scriptedDesktopMode(int display, SDL_DisplayMode* mode) {
    return scriptedMode(display, 0, mode);
}
int scriptedSetSwapInterval(int interval) {
    scripted->intervalsAsked.push_back(interval);
    for (int accepted : scripted->acceptedIntervals)
        if (accepted == interval) {
            scripted->runningInterval = interval;
            return 0;
        }
    return -1;
}
int scriptedGetSwapInterval() {
    return scripted->enforcedInterval != -99 ? scripted->enforcedInterval : scripted->runningInterval;
}
int scriptedGetGamma(SDL_Window*, uint16_t*, uint16_t*, uint16_t*) {
    return -1;
}
int scriptedSetGamma(SDL_Window*, const uint16_t*, const uint16_t*, const uint16_t*) {
    return -1;
}

class VideoModeTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        scripted = &display;
        displayBackend = DisplayBackend{
            scriptedDisplayCount, scriptedDisplayName,     scriptedModeCount,       scriptedMode,
            scriptedDesktopMode,  scriptedSetSwapInterval, scriptedGetSwapInterval, scriptedGetGamma,
            scriptedSetGamma};
        log.attach();
    }
    void TearDown() override {
        OstravelTest::TearDown();
        scripted = nullptr;
    }
    ScriptedDisplay display;
    LogCapture log;
};

struct Row {
    int width, height, bpp, fullscreen;
};

std::vector<Row> listedRows() {
    std::vector<Row> rows;
    for (int i = 0; i < videoModeCount; i++)
        rows.push_back(
            {videoModes[i].width, videoModes[i].height, videoModes[i].bpp, videoModes[i].fullscreen});
    return rows;
}

// The offered windowed sizes that fit a 1920x1080 display (at least 640x480, ratio 1.2 and up).
constexpr int windowedSizes[][2] = {{1920, 1080}, {1680, 1050}, {1600, 900}, {1366, 768},
                                    {1280, 1024}, {1280, 960},  {1280, 720}, {1152, 864},
                                    {1024, 768},  {1024, 600},  {800, 600},  {640, 480}};

TEST_F(VideoModeTest, ModeListOrderWithOpenGl) {
    display.modes = {{1920, 1080}, {1280, 1100}, {1280, 1024}, {600, 480}};
    sdlayer_listVideoModes(0);
    std::vector<Row> expected = {
        {1920, 1080, 32, 1}, {1280, 1024, 32, 1}, {1920, 1080, 8, 1}, {1280, 1024, 8, 1}};
    for (int bits : {32, 8})
        for (const auto& size : windowedSizes)
            expected.push_back({size[0], size[1], bits, 0});
    std::vector<Row> rows = listedRows();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].width, expected[i].width) << "row " << i;
        EXPECT_EQ(rows[i].height, expected[i].height) << "row " << i;
        EXPECT_EQ(rows[i].bpp, expected[i].bpp) << "row " << i;
        EXPECT_EQ(rows[i].fullscreen, expected[i].fullscreen) << "row " << i;
    }
    EXPECT_TRUE(sdlayer_modeListValid);
    EXPECT_TRUE(log.has(LOG_GFX, "Detecting video modes for display 0 (Scripted) Panel )..."));
}

TEST_F(VideoModeTest, ModeListWithoutOpenGlHasOnlyEightBitRows) {
    display.modes = {{1920, 1080}, {1280, 1024}};
    sdlayer_noGl = 1;
    sdlayer_listVideoModes(-1);
    ASSERT_EQ(videoModeCount, 2 + 12);
    for (int i = 0; i < videoModeCount; i++)
        EXPECT_EQ(videoModes[i].bpp, 8);
    // A valid list is left alone, even when the display changed; a reset request makes it again.
    display.modes = {{1280, 1024}};
    sdlayer_listVideoModes(-1);
    EXPECT_EQ(videoModeCount, 14);
    sdlayer_requestModeReset();
    sdlayer_listVideoModes(-1);
    EXPECT_EQ(videoModes[0].width, 1280);
    EXPECT_TRUE(sdlayer_resetRequested);
}

TEST_F(VideoModeTest, ClosestMode) {
    display.modes = {{1920, 1080}, {1366, 768}, {1360, 768}};
    struct Case {
        int width, height, bpp, fullscreen, force;
        int resultWidth, resultHeight;
        bool anySize;
    };
    const Case cases[] = {
        {1366, 770, 32, 1, 0, 1366, 768, false}, // nearest in both directions
        {1366, 770, 8, 1, 0, 1366, 768, false},
        {1001, 701, 32, 0, 0, 1000, 700, true}, // windowed: any size, made even
        {1920, 1080, 32, 0, 0, 1920, 1080, false},
        {100, 50, 8, 0, 0, 320, 200, true},      // limited to the smallest size
        {1001, 701, 32, 0, 1, 1280, 720, false}, // force: the last row not farther in either size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " " << c.bpp << " fs " << c.fullscreen);
        int width = c.width, height = c.height;
        int result = sdlayer_findClosestMode(&width, &height, c.bpp, c.fullscreen, c.force);
        if (c.anySize) {
            EXPECT_EQ(result, VIDEO_ANY_SIZE);
        } else {
            ASSERT_GE(result, 0);
            ASSERT_LT(result, videoModeCount);
            EXPECT_EQ(videoModes[result].width, c.resultWidth);
            EXPECT_EQ(videoModes[result].height, c.resultHeight);
            EXPECT_EQ(videoModes[result].bpp, c.bpp);
        }
        EXPECT_EQ(width, c.resultWidth);
        EXPECT_EQ(height, c.resultHeight);
    }
}

// A display mode of exactly the smallest aspect (6:5) is listed, one just below it is not. Between two
// fullscreen rows at the same distance in both directions the later one (the lower) is taken; one row
// nearer in height wins outright.
TEST_F(VideoModeTest, TheSmallestAspectIsListedAndALaterRowWinsATie) {
    display.modes = {{1920, 1080}, {1440, 1200}, {1400, 1200}, {1280, 800}, {1280, 720}};
    sdlayer_listVideoModes(0);
    bool sixToFive = false, narrower = false;
    for (const Row& row : listedRows()) {
        sixToFive |= row.width == 1440 && row.height == 1200 && row.fullscreen == 1;
        narrower |= row.width == 1400 && row.height == 1200;
    }
    EXPECT_TRUE(sixToFive);
    EXPECT_FALSE(narrower);
    struct Case {
        int width, height, resultHeight;
    } cases[] = {{1280, 760, 720}, {1280, 762, 800}, {1280, 758, 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        int width = c.width, height = c.height;
        const int result = sdlayer_findClosestMode(&width, &height, 8, 1, 0);
        ASSERT_GE(result, 0);
        EXPECT_EQ(videoModes[result].width, 1280);
        EXPECT_EQ(videoModes[result].height, c.resultHeight);
        EXPECT_EQ(height, c.resultHeight);
    }
}

TEST_F(VideoModeTest, ClosestModeRefusals) {
    int width = 800, height = 600;
    // No display modes: fullscreen or forced requests fail, windowed ones may take any size.
    EXPECT_EQ(sdlayer_findClosestMode(&width, &height, 8, 1, 0), -1);
    EXPECT_EQ(sdlayer_findClosestMode(&width, &height, 8, 0, 1), -1);
    EXPECT_EQ(sdlayer_findClosestMode(&width, &height, 8, 0, 0), VIDEO_ANY_SIZE);
    sdlayer_noGl = 1;
    EXPECT_EQ(sdlayer_findClosestMode(&width, &height, 32, 0, 0), -1);
}

// Swap intervals: a fake context stands for an OpenGL window.
class SwapIntervalTest : public VideoModeTest {
protected:
    void SetUp() override {
        VideoModeTest::SetUp();
        sdlayer_glContext = reinterpret_cast<SDL_GLContext>(uintptr_t(0x1));
    }
};

TEST_F(SwapIntervalTest, AdaptiveRefusedFallsBackToOne) {
    display.acceptedIntervals = {0, 1};
    EXPECT_EQ(sdlayer_applySwapInterval(-1), 1);
    EXPECT_EQ(sdlayer_vsyncEffective, 1);
    EXPECT_FALSE(sdlayer_vsyncLocked);
    EXPECT_EQ(display.intervalsAsked, (std::vector<int>{-1, 1}));
    EXPECT_TRUE(
        log.has(LOG_WARNING, "Video driver rejected SwapInterval -1, unable to configure adaptive VSync!"));
}

TEST_F(SwapIntervalTest, RefusedIntervalEndsAtZero) {
    display.acceptedIntervals = {0};
    EXPECT_EQ(sdlayer_applySwapInterval(1), 0);
    EXPECT_EQ(sdlayer_vsyncEffective, 0);
    EXPECT_TRUE(log.has(LOG_WARNING, "Video driver rejected SwapInterval 1, unable to configure VSync!"));
    // Adaptive, then plain, both refused: the warning names the plain interval tried last.
    log.clear();
    EXPECT_EQ(sdlayer_applySwapInterval(-1), 0);
    EXPECT_TRUE(log.has(LOG_WARNING, "Video driver rejected SwapInterval 1, unable to configure VSync!"));
}

TEST_F(SwapIntervalTest, SettingTwoRunsWithoutInterval) {
    EXPECT_EQ(sdlayer_applySwapInterval(2), 2);
    EXPECT_EQ(display.intervalsAsked, (std::vector<int>{0}));
    EXPECT_EQ(sdlayer_vsyncEffective, 2);
    // The same setting again asks nothing of the driver.
    EXPECT_EQ(sdlayer_applySwapInterval(2), 2);
    EXPECT_EQ(display.intervalsAsked.size(), 1u);
}

TEST_F(SwapIntervalTest, EnforcedIntervalLocksTheSetting) {
    display.enforcedInterval = 1;
    sdlayer_applySwapInterval(-1);
    EXPECT_TRUE(sdlayer_vsyncLocked);
    EXPECT_EQ(sdlayer_vsyncEffective, 1);
    EXPECT_TRUE(log.has(LOG_WARNING, "Video driver enforcing SwapInterval 1, unable to configure VSync!"));
    display.intervalsAsked.clear();
    EXPECT_EQ(sdlayer_applySwapInterval(-1), 1);
    EXPECT_TRUE(log.has(LOG_WARNING, "VSync configuration locked by video driver."));
    EXPECT_TRUE(display.intervalsAsked.empty());
}

int modeTagOf3d() {
    return 200;
}
int modeTagOf2d() {
    return 0;
}
int restarts;
int countRestart(int) {
    return ++restarts, 0;
}
int failRestart(int) {
    return ++restarts, -1;
}

// Without an OpenGL context the setting waits for the next mode set; only the 3D view is set again now.
TEST_F(VideoModeTest, WithoutContextOnlyThe3dModeIsSetAgain) {
    restarts = 0;
    videoCalls.restart3dMode = countRestart;
    videoCalls.modeTag = modeTagOf2d;
    EXPECT_EQ(sdlayer_applySwapInterval(1), 1);
    EXPECT_EQ(sdlayer_vsyncEffective, 1);
    EXPECT_TRUE(sdlayer_resetRequested);
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(display.intervalsAsked.empty());

    videoCalls.modeTag = modeTagOf3d;
    EXPECT_EQ(sdlayer_applySwapInterval(0), 0);
    EXPECT_EQ(restarts, 1);

    videoCalls.restart3dMode = failRestart;
    EXPECT_EQ(sdlayer_applySwapInterval(-1), -1);
    EXPECT_TRUE(log.has(LOG_ERROR, "Failed to set video mode!"));
}

// Gamma 1 and contrast 1 give the identity ramp i * 256.
TEST_F(VideoModeTest, GammaRamp) {
    uint16_t ramp[256];
    sdlayer_computeGammaRamp(1.0f, 1.0f, ramp);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(ramp[i], i * 256);
    // Contrast 1.5 darkens below the middle and saturates above; gamma above 1 lifts the middle while
    // keeping the ends.
    sdlayer_computeGammaRamp(1.0f, 1.5f, ramp);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[42], 0);
    EXPECT_EQ(ramp[255], 65535);
    EXPECT_EQ(ramp[127], 127 * 256);
    sdlayer_computeGammaRamp(1.25f, 1.0f, ramp);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_NEAR(ramp[255], 255 * 256, 2);
    EXPECT_GT(ramp[64], 64 * 256);
    for (int i = 1; i < 256; i++)
        ASSERT_GE(ramp[i], ramp[i - 1]);
}

TEST_F(VideoModeTest, GammaWithoutWindowOrWithOpenGl) {
    // With OpenGL the values become colour correction for the shaders.
    vid_gamma = 1.2f;
    vid_contrast = 0.9f;
    vid_saturation = 0.5f;
    EXPECT_EQ(sdlayer_setGammaRamp(), 0);
    EXPECT_FLOAT_EQ(colorCorrection[0], 1.2f);
    EXPECT_FLOAT_EQ(colorCorrection[1], 0.9f);
    EXPECT_FLOAT_EQ(colorCorrection[2], 0.5f);
    EXPECT_FLOAT_EQ(colorCorrection[3], 0.0f);
    // Without OpenGL and without a window there is no ramp to set.
    sdlayer_noGl = 1;
    sdlayer_gammaWorks = 1;
    EXPECT_EQ(sdlayer_setGammaRamp(), INT_MIN);
    EXPECT_EQ(sdlayer_gammaWorks, 0);
    sdlayer_noVideo = 1;
    EXPECT_EQ(sdlayer_setGammaRamp(), 0);
}

// The frame lock nests; only the outermost unlock releases the frame.
TEST_F(VideoModeTest, FrameLockNests) {
    sdlayer_noGl = 1;
    ASSERT_EQ(swsurface_create(64, 48, 128, 96), 0);
    xdim = 64;
    ydim = 48;
    sdlayer_rowOffsetsDirty = 1;
    sdlayer_lockFrame();
    EXPECT_EQ(frameBuffer, swsurface.buffer);
    EXPECT_EQ(frameBytesPerLine, 64);
    EXPECT_EQ(frameRowOffsets[48], 64 * 48);
    EXPECT_FALSE(sdlayer_rowOffsetsDirty);
    sdlayer_lockFrame();
    EXPECT_EQ(frameLockDepth, 2);
    sdlayer_unlockFrame();
    EXPECT_EQ(frameBuffer, swsurface.buffer);
    sdlayer_unlockFrame();
    EXPECT_EQ(frameBuffer, nullptr);
    EXPECT_EQ(frameLockDepth, 0);
    // In OpenGL depth there is no 8-bit frame.
    bpp = 32;
    sdlayer_lockFrame();
    EXPECT_EQ(frameBuffer, nullptr);
    EXPECT_EQ(frameBytesPerLine, 0);
    EXPECT_EQ(frameLockDepth, 0);
}

} // namespace
