// The game's per-frame hooks: the editor's 3D input twice and the crosshair, the hybrid view's
// crosshair in 2D, the visibility kept in sector 0 only when it changes, the frame-rate figure's ring
// and the game message line.

#include "game/framehooks.h"

#include "editor/services/editstate.h"
#include "editor/services/settings.h"
#include "editor/services/statusline.h"
#include "engine/art/palette.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/map/mapdata.h"
#include "engine/platform/input.h"
#include "engine/platform/timer.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "game/gameext.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int inputs, crosshairs;
int32_t rendmodeAtCrosshair;
void countInput() {
    inputs++;
}
void countCrosshair() {
    crosshairs++;
    rendmodeAtCrosshair = currentRendmode;
}

class FrameHooksTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        input_identityKeyRemap();
        frameHook_services = {countInput, countCrosshair};
        inputs = crosshairs = 0;
        rendmodeAtCrosshair = -1;
    }
};

TEST_F(FrameHooksTest, ThreeDimensionalFrameRunsTheInputTwiceAndTheCrosshair) {
    videoModeTag = VIDEO_MODE_TAG_3D;
    currentRendmode = 3;
    gameext_frameKeys();
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(crosshairs, 1);
    EXPECT_EQ(rendmodeAtCrosshair, 3);
    EXPECT_EQ(currentRendmode, 3);
}

TEST_F(FrameHooksTest, TwoDimensionalFrameShowsTheCrosshairOnlyOverTheHybridView) {
    videoModeTag = 0;
    currentRendmode = 3;
    xdim = 800;
    ydim = 600;
    hybrid2d3dSize = 4;
    hybrid2d3dX = 100;
    hybrid2d3dY = 100;
    editorSector = 0;
    const struct {
        int32_t mode, x, y;
        int16_t sector;
        int expected;
    } cases[] = {
        {0, 150, 150, 0, 0},  {1, 150, 150, 0, 1},    {1, 100, 150, 0, 0},
        {1, 299, 249, 0, 1},  {1, 300, 150, 0, 0},    {1, 150, 250, 0, 0},
        {1, 150, 150, -1, 0}, {1, 150, 150, 4095, 1}, {1, 150, 150, 4096, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.x << "," << c.y << " " << c.sector);
        crosshairs = 0;
        rendmodeAtCrosshair = -1;
        hybrid2d3dMode = c.mode;
        aimPointX = c.x;
        aimPointY = c.y;
        editorSector = c.sector;
        gameext_frameKeys();
        EXPECT_EQ(crosshairs, c.expected);
        if (c.expected) {
            EXPECT_EQ(rendmodeAtCrosshair, 0);
        }
        EXPECT_EQ(currentRendmode, 3);
    }
    EXPECT_EQ(inputs, 0);
}

TEST_F(FrameHooksTest, VisibilityGoesIntoSectorZeroOnlyWhenItChanges) {
    numsectors = 0;
    viewVisibility = 700;
    gameext_frameKeys();
    EXPECT_EQ(sectors[0].extra, 0);
    EXPECT_EQ(sectorChangeCount[0], 0u);
    numsectors = 1;
    gameext_frameKeys();
    EXPECT_EQ(sectors[0].extra, 700);
    EXPECT_EQ(sectorChangeCount[0], 1u);
    gameext_frameKeys();
    EXPECT_EQ(sectorChangeCount[0], 1u);
}

TEST_F(FrameHooksTest, FrameRateFigure) {
    // The ring starts at tick 0: frames at ticks 8, 16, ... compare with 0.
    std::vector<std::string> shown;
    for (int k = 1; k <= 17; k++) {
        timer_tickCount = 8 * k;
        const char* text = gameext_drawFrameRate();
        shown.push_back(text ? text : "-");
    }
    EXPECT_EQ(shown[0], "243"); // 1920 / 8 + 3
    EXPECT_EQ(shown[15], "18"); // 1920 / 128 + 3
    EXPECT_EQ(shown[16], "18"); // tick 136 against tick 8
    // Sixteen frames at one tick: each draws once it differs; the seventeenth sees its own tick.
    timer_tickCount = 500;
    int drawnFrames = 0;
    for (int k = 0; k < 16; k++)
        drawnFrames += gameext_drawFrameRate() != nullptr;
    EXPECT_EQ(drawnFrames, 16);
    EXPECT_EQ(gameext_drawFrameRate(), nullptr);
}

// The 3D pass draws the editor's message line, then the game's frame keys draw the frame-rate figure in
// the top-left corner: neither covers the other. Each is drawn alone into a clear 3D frame, then both in
// the pass's order: the pixels the two change alone are apart, and with both drawn the message's pixels are
// all as it drew them (the count of unfinished saves, its first character, among them). The widest
// figures: 1923 (a frame one tick after the one 16 frames before) and -1917 (the clock set back a tick).
TEST_F(FrameHooksTest, TheFrameRateFigureLeavesTheThreeDMessageLineWhole) {
    ASSERT_EQ(testmap_startEngine(tempDir()), 0);
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    whiteColorIndex = 15;
    const auto frame = [] {
        sdlayer_lockFrame();
        std::vector<uint8_t> pixels(frameBuffer, frameBuffer + size_t(frameBytesPerLine) * 16);
        sdlayer_unlockFrame();
        return pixels;
    };
    const auto clear = [] {
        sdlayer_lockFrame();
        memset(frameBuffer, 3, size_t(frameBytesPerLine) * size_t(ydim));
        sdlayer_unlockFrame();
    };
    const char* const message = "2 unfinished saves kept: e1l1-recovered.map and 1 more";
    struct Case {
        int32_t ringTick, now;
        const char* figure;
    } cases[] = {{0, 1, "1923"}, {5000, 4999, "-1917"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.figure);
        gameext_frameRate = {};
        timer_tickCount = c.ringTick;
        for (int k = 0; k < 16; k++)
            gameext_drawFrameRate(); // the ring holds ringTick everywhere
        timer_tickCount = c.now;
        clear();
        editor_show3DMessage(message);
        editor_draw3DMessage();
        const std::vector<uint8_t> messageAlone = frame();
        clear();
        const FrameRateRing ring = gameext_frameRate;
        const char* figure = gameext_drawFrameRate();
        ASSERT_NE(figure, nullptr);
        EXPECT_STREQ(figure, c.figure);
        const std::vector<uint8_t> figureAlone = frame();
        clear();
        editor_draw3DMessage();
        gameext_frameRate = ring; // the same figure again
        gameext_drawFrameRate();
        const std::vector<uint8_t> both = frame();
        int messagePixels = 0, figurePixels = 0, shared = 0, messageCovered = 0;
        for (size_t i = 0; i < both.size(); i++) {
            const bool m = messageAlone[i] != 3, f = figureAlone[i] != 3;
            messagePixels += m;
            figurePixels += f;
            shared += m && f;
            messageCovered += m && both[i] != messageAlone[i];
        }
        EXPECT_GT(messagePixels, 0);
        EXPECT_GT(figurePixels, 0);
        EXPECT_EQ(shared, 0);
        EXPECT_EQ(messageCovered, 0);
    }
    engineShutdown();
    unsetenv("SDL_VIDEODRIVER");
}

TEST_F(FrameHooksTest, MessageLineCountsDown) {
    gameext_showGameMessage("hello");
    EXPECT_EQ(gameext_messageFrames, 512);
    videoModeTag = VIDEO_MODE_TAG_3D;
    gameext_frameKeys();
    EXPECT_EQ(gameext_messageFrames, 511);
    videoModeTag = 0;
    gameext_frameKeys();
    EXPECT_EQ(gameext_messageFrames, 511); // not in 2D
    gameext_messageFrames = 0;
    gameext_drawMessageLine();
    EXPECT_EQ(gameext_messageFrames, 0);
}

TEST_F(FrameHooksTest, BeforeFrameRunsTheViewThroughToggle) {
    input_keyState[0x04] = 1;
    gameext_beforeFrame();
    EXPECT_EQ(input_keyState[0x04], 0);
}

} // namespace
