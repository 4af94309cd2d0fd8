// Engine start-up and shut-down, with SDL's dummy video driver (video without OpenGL, no X server).
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tools/gen/gen_palette.h"

#include <cstdlib>
#include <string>

namespace {

class EngineTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
        log.attach();
    }
    void TearDown() override {
        engineShutdown(); // a second shut-down after the test's own is part of the contract
        unsetenv("SDL_VIDEODRIVER");
        OstravelTest::TearDown();
    }
    // Writes palette.dat with palette entry 1 set to (red, 0, 0) in 6-bit units.
    void writePalette(uint8_t red) {
        GenPalette palette = genpal_default();
        palette.rgb[3] = red;
        ASSERT_EQ(genpal_writeFile(tempDir() + "/palette.dat", palette), 0);
    }
    LogCapture log;
};

struct FinishCase {
    uint8_t flags;
    const char* message;
};

TEST_F(EngineTest, FinishInitNamesTheFirstMissingPart) {
    const FinishCase cases[] = {
        {0, "No palette found."},
        {PALETTE_HAS_SHADES | PALETTE_HAS_TRANSLUCENCY, "No palette found."},
        {PALETTE_HAS_PALETTE, "No shade table found."},
        {PALETTE_HAS_PALETTE | PALETTE_HAS_TRANSLUCENCY, "No shade table found."},
        {PALETTE_HAS_PALETTE | PALETTE_HAS_SHADES, "No translucency table found."},
    };
    for (const FinishCase& test : cases) {
        SCOPED_TRACE(int(test.flags));
        log.clear();
        engineErrorMessage = "No error";
        paletteLoadFlags = test.flags;
        EXPECT_EQ(engineFinishInit(), -1);
        EXPECT_STREQ(engineErrorMessage, test.message);
        EXPECT_TRUE(log.has(LOG_ERROR, test.message));
    }
}

TEST_F(EngineTest, InitBuildsTheTablesOnceAndLoadsThePaletteEveryTime) {
    EXPECT_STREQ(engineErrorMessage, "No error");
    writePalette(10);
    ASSERT_EQ(engineInit(), 0);
    EXPECT_TRUE(engine_preInitDone());
    EXPECT_EQ(sineTable[512], 16384);
    EXPECT_EQ(paletteLoadFlags, PALETTE_HAS_PALETTE | PALETTE_HAS_SHADES | PALETTE_HAS_TRANSLUCENCY);
    EXPECT_EQ(defaultPalette[3], 40);
    EXPECT_EQ(viewAspectRecip, -1);
    EXPECT_EQ(viewVisibility, 512);
    EXPECT_EQ(aimKind, -1);
    EXPECT_EQ(inverse24Table[3], 0xFFFFFF / 3);
    EXPECT_EQ(engineFinishInit(), 0);
    EXPECT_STREQ(engineErrorMessage, "No error");

    // A changed table entry survives the second call (no rebuild); the new file is read.
    sineTable[512] = 1;
    inverse24Table[3] = 0;
    viewVisibility = 7;
    aimKind = 2;
    writePalette(20);
    ASSERT_EQ(engineInit(), 0);
    EXPECT_EQ(sineTable[512], 1);
    EXPECT_EQ(inverse24Table[3], 0xFFFFFF / 3);
    EXPECT_EQ(defaultPalette[3], 80);
    EXPECT_EQ(viewVisibility, 512);
    EXPECT_EQ(aimKind, -1);
}

// Everything a start holds is freed, every pointer cleared; a second shut-down frees nothing again
// (AddressSanitizer would report it).
TEST_F(EngineTest, ShutdownTwiceAfterAStart) {
    writePalette(10);
    ASSERT_EQ(engineInit(), 0);
    ASSERT_EQ(engineFinishInit(), 0);
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    ASSERT_NE(sdlayer_window, nullptr);
    ASSERT_NE(viewClipTop, nullptr);
    ASSERT_NE(palookup[0], nullptr);
    ASSERT_GE(vfs_readWholeFileByName("palette.dat"), 0);
    ASSERT_NE(vfs_wholeFileBuffer, nullptr);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        engineShutdown();
        EXPECT_EQ(sdlayer_window, nullptr);
        EXPECT_EQ(videoModeTag, 0);
        EXPECT_EQ(viewClipTop, nullptr);
        EXPECT_EQ(mirrorFrame, nullptr);
        EXPECT_EQ(rowInverse, nullptr);
        EXPECT_EQ(palookup[0], nullptr);
        EXPECT_EQ(blendtable[0], nullptr);
        EXPECT_EQ(basePalettes[0], defaultPalette);
        EXPECT_EQ(paletteLoadFlags, 0);
        EXPECT_EQ(vfs_wholeFileBuffer, nullptr);
        EXPECT_EQ(vfs_wholeFileCapacity, 0);
    }
}

TEST_F(EngineTest, ShutdownWithoutAStart) {
    parallaxSkyFindOrAdd(-1);
    engineShutdown();
    EXPECT_EQ(viewClipTop, nullptr);
    EXPECT_EQ(palookup[0], nullptr);
    EXPECT_EQ(parallaxSkyCount, 0); // the sky records go with the engine
    EXPECT_EQ(parallaxSkyRecords, nullptr);
}

// The video mode without OpenGL: the 3D mode is 8-bit whatever is asked, the frame is the software
// surface at the render size.
TEST_F(EngineTest, SoftwareThreeDimensionalMode) {
    ASSERT_EQ(engineInit(), 0);
    ASSERT_EQ(videoSwitchTo3d(0, 1280, 960, 32, 2), 0);
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(videoModeWidth, 1280);
    EXPECT_EQ(upscalefactor, 2);
    EXPECT_EQ(xdim, 640);
    EXPECT_EQ(ydim, 480);
    EXPECT_EQ(currentRendmode, 0);
    EXPECT_EQ(videoModeTag, 200);
    EXPECT_EQ(aimPointX, 320);
    EXPECT_EQ(aimPointY, 240);
    EXPECT_EQ(spriteClipRowCapacity, 640 * 128);
    EXPECT_EQ(fillRowCapacity, 640 * 128 / 480);
    EXPECT_EQ(rowDistance, rowInverse + 4 * 480);
    sdlayer_lockFrame();
    ASSERT_NE(frameBuffer, nullptr);
    EXPECT_EQ(frameBytesPerLine, 640);
    sdlayer_unlockFrame();
    videoSetViewWindow(100, 50, 199, 149);
    videoClearViewWindow(7);
    sdlayer_lockFrame();
    EXPECT_EQ(frameBuffer[50 * 640 + 100], 7);
    EXPECT_EQ(frameBuffer[149 * 640 + 199], 7);
    EXPECT_EQ(frameBuffer[49 * 640 + 100], 0);
    EXPECT_EQ(frameBuffer[50 * 640 + 200], 0);
    sdlayer_unlockFrame();
}

int refusals;
void* refuseLarge(size_t count, size_t size) {
    // Buffers of a 1024-wide screen and larger cannot be had.
    if (count * size >= size_t(1024) * 768) {
        refusals++;
        return nullptr;
    }
    return memory_tryCalloc(count, size);
}

// A mode whose buffers cannot be allocated is refused before the old buffers go: the program keeps its
// mode, its buffers and its render size.
TEST_F(EngineTest, ModeWithoutMemoryIsRefused) {
    ASSERT_EQ(engineInit(), 0);
    ASSERT_EQ(videoSwitchTo3d(0, 800, 600, 8, 1), 0);
    int16_t* const columns = viewClipTop;
    refusals = 0;
    videomode_allocator = refuseLarge;
    EXPECT_EQ(videoSwitchTo3d(0, 1024, 768, 8, 1), -1);
    EXPECT_GT(refusals, 0);
    EXPECT_TRUE(log.contains("Not enough memory for the buffers of a 1024x768 screen"));
    EXPECT_EQ(viewClipTop, columns);
    EXPECT_EQ(xdim, 800);
    EXPECT_EQ(ydim, 600);
    EXPECT_EQ(videoModeWidth, 800);
    EXPECT_EQ(videoModeHeight, 600);
    EXPECT_EQ(videoModeTag, 200);
    EXPECT_EQ(videoSwitchTo2d(0, 1024, 768, 1), -1);
    EXPECT_EQ(videoModeTag, 200);
    EXPECT_EQ(xdim, 800);
    // The kept buffers still serve the kept mode.
    videoSetViewWindow(0, 0, xdim - 1, ydim - 1);
    EXPECT_EQ(viewClipBottom[799], 600);
    videomode_allocator = memory_tryCalloc;
    EXPECT_EQ(videoSwitchTo3d(0, 1024, 768, 8, 1), 0);
    EXPECT_EQ(xdim, 1024);
}

// Without an OpenGL context a VSync change takes effect through a full reset of the 3D view's mode
// (the table entry this layer fills).
TEST_F(EngineTest, VsyncChangeWithoutGlResetsTheThreeDimensionalMode) {
    ASSERT_EQ(engineInit(), 0);
    ASSERT_EQ(videoSwitchTo3d(0, 800, 600, 8, 1), 0);
    int16_t* const columns = viewClipTop;
    EXPECT_EQ(sdlayer_applySwapInterval(1), 1);
    EXPECT_FALSE(log.contains("Failed to set video mode!"));
    EXPECT_EQ(sdlayer_resetRequested, 0);
    EXPECT_EQ(videoResetRequested, 0);
    EXPECT_EQ(videoModeTag, 200);
    EXPECT_EQ(xdim, 800);
    EXPECT_NE(viewClipTop, columns); // the buffers were made again
}

} // namespace
