// The engine's video modes in a real window (Xvfb, Mesa's software OpenGL driver), with a scripted
// display: 3D and 2D switches, render modes, the view window, the deferred resize and the console's
// "setrendermode" and "glinfo".
#include "app/install.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/voxel.h"
#include "engine/gl/glcvars.h"
#include "engine/core/memory.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/models/voxdraw.h"
#include "engine/models/voxmodel.h"
#include "tools/gen/gen_kvx.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/core/testreset.h"
#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "engine/platform/displaybackend.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/render/render_view.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// A 1920 x 1080 panel (the Xvfb screen's size) with a few more modes.
const int scriptedSizes[][2] = {{1920, 1080}, {1280, 1024}, {800, 600}, {640, 480}};

int scriptedDisplayCount() {
    return 1;
}
const char* scriptedDisplayName(int) {
    return "(Scripted) Panel";
}
int scriptedModeCount(int display) {
    return display == 0 ? int(sizeof scriptedSizes / sizeof scriptedSizes[0]) : -1;
}
int scriptedMode(int display, int index, SDL_DisplayMode* mode) {
    if (display != 0 || index < 0 || index >= scriptedModeCount(0)) return -1;
    *mode = SDL_DisplayMode{SDL_PIXELFORMAT_RGB888, scriptedSizes[index][0], scriptedSizes[index][1], 60,
                            nullptr};
    return 0;
}
int scriptedDesktopMode(int display, SDL_DisplayMode* mode) {
    return scriptedMode(display, 0, mode);
}
int scriptedSetSwapInterval(int interval) {
    return interval == 0 ? 0 : -1;
}
int scriptedGetSwapInterval() {
    return 0;
}
int scriptedGetGamma(SDL_Window*, uint16_t*, uint16_t*, uint16_t*) {
    return -1;
}
int scriptedSetGamma(SDL_Window*, const uint16_t*, const uint16_t*, const uint16_t*) {
    return -1;
}

int voxelBufferDeletions;

class VideoModeDisplayTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
        setenv("TALMOR_NO_MESA_THREADED_OPTIMIZATIONS", "1", 1);
        unsetenv("SDL_VIDEODRIVER");
        sdlayer_setDriverEnvironment();
        displayBackend = DisplayBackend{
            scriptedDisplayCount, scriptedDisplayName,     scriptedModeCount,       scriptedMode,
            scriptedDesktopMode,  scriptedSetSwapInterval, scriptedGetSwapInterval, scriptedGetGamma,
            scriptedSetGamma};
        voxelBufferDeletions = 0;
        modelCalls.deleteVoxelBuffers = [] { voxelBufferDeletions++; };
        log.attach();
        ASSERT_EQ(enginePreInit(), 0);
        ASSERT_FALSE(sdlayer_noGl) << "no OpenGL library";
    }
    void TearDown() override {
        engineShutdown();
        OstravelTest::TearDown();
    }
    LogCapture log;
};

struct ModeCase {
    const char* name;
    std::function<int()> act;
    int result;
    int modeWidth, modeHeight, bitsPerPixel, upscale, width, height, renderMode, tag;
};

// One window through a sequence of switches; each row checks the state it leaves.
TEST_F(VideoModeDisplayTest, SwitchesInSequence) {
    const ModeCase cases[] = {
        {"3D 320x200 asks for 640x400", [] { return videoSwitchTo3d(0, 320, 200, 32, 1); }, 0, 640, 400, 32,
         1, 640, 400, 3, 200},
        // Factor 4 stays (1080 / 200 = 5 allows it): 480 x 270.
        {"3D 1920x1080 8-bit factor 4", [] { return videoSwitchTo3d(0, 1920, 1080, 8, 4); }, 0, 1920, 1080, 8,
         4, 480, 270, 0, 200},
        // Factor 6 is cut to 1080 / 200 = 5: 384 x 216.
        {"3D 1920x1080 8-bit factor 6", [] { return videoSwitchTo3d(0, 1920, 1080, 8, 6); }, 0, 1920, 1080, 8,
         5, 384, 216, 0, 200},
        {"3D 1920x1080 32-bit factor 4", [] { return videoSwitchTo3d(0, 1920, 1080, 32, 4); }, 0, 1920, 1080,
         32, 4, 1920, 1080, 3, 200},
        // 600 / 480 = 1 limits the factor.
        {"2D 800x600 factor 2", [] { return videoSwitchTo2d(0, 800, 600, 2); }, 0, 800, 600, 8, 1, 800, 600,
         0, (800 << 16) | 600},
        {"2D with factor 2 at 1280x1024", [] { return videoSwitchTo2d(0, 1280, 1024, 2); }, 0, 1280, 1024, 8,
         2, 640, 512, 0, (1280 << 16) | 1024},
        {"3D 1024x768 32-bit", [] { return videoSwitchTo3d(0, 1024, 768, 32, 1); }, 0, 1024, 768, 32, 1, 1024,
         768, 3, 200},
        {"render mode 0 in a 32-bit mode gives 3", [] { return videoApplyRenderMode(0); }, 0, 1024, 768, 32,
         1, 1024, 768, 3, 200},
        {"3D 8-bit", [] { return videoSwitchTo3d(0, 1024, 768, 8, 1); }, 0, 1024, 768, 8, 1, 1024, 768, 0,
         200},
        {"render mode 3 in an 8-bit mode gives 0", [] { return videoApplyRenderMode(3); }, 0, 1024, 768, 8, 1,
         1024, 768, 0, 200},
    };
    for (const ModeCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.act(), test.result);
        EXPECT_EQ(videoModeWidth, test.modeWidth);
        EXPECT_EQ(videoModeHeight, test.modeHeight);
        EXPECT_EQ(bpp, test.bitsPerPixel);
        EXPECT_EQ(upscalefactor, test.upscale);
        EXPECT_EQ(xdim, test.width);
        EXPECT_EQ(ydim, test.height);
        EXPECT_EQ(currentRendmode, test.renderMode);
        EXPECT_EQ(videoModeTag, test.tag);
        // The window covers the whole screen and the column bounds every column.
        EXPECT_EQ(viewWidth, xdim);
        EXPECT_EQ(viewHeight, ydim);
        ASSERT_NE(viewClipBottom, nullptr);
        EXPECT_EQ(viewClipTop[xdim - 1], 0);
        EXPECT_EQ(viewClipBottom[xdim - 1], ydim);
        int width = 0, height = 0;
        SDL_GetWindowSize(sdlayer_window, &width, &height);
        EXPECT_EQ(width, test.modeWidth);
        EXPECT_EQ(height, test.modeHeight);
    }
    EXPECT_EQ(ydim2d, 512 - 26);
}

TEST_F(VideoModeDisplayTest, RepeatedSwitchReturnsAtOnce) {
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    EXPECT_EQ(voxelBufferDeletions, 1);
    EXPECT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    EXPECT_EQ(voxelBufferDeletions, 1);
    // A reset request makes the same switch happen again.
    videoResetRequested = 1;
    EXPECT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    EXPECT_EQ(voxelBufferDeletions, 2);
    EXPECT_EQ(videoResetRequested, 0);
}

TEST_F(VideoModeDisplayTest, ViewWindowColumns) {
    ASSERT_EQ(videoSwitchTo3d(0, 640, 400, 8, 1), 0);
    videoSetViewWindow(10, 20, 99, 79);
    EXPECT_EQ(viewWidth, 90);
    EXPECT_EQ(viewHeight, 60);
    for (int x = 0; x < xdim; x++) {
        SCOPED_TRACE(x);
        const bool inside = x >= 10 && x <= 99;
        EXPECT_EQ(viewClipTop[x], inside ? 20 : 1);
        EXPECT_EQ(viewClipBottom[x], inside ? 80 : 0);
    }
    // The first 3D mode put the aim point at the centre of its (whole-screen) window.
    EXPECT_EQ(aimPointX, 320);
    EXPECT_EQ(aimPointY, 200);
}

TEST_F(VideoModeDisplayTest, GlinfoReportsMesa) {
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    log.clear();
    osd_dispatch("glinfo", 0);
    EXPECT_TRUE(log.hasPrefix(LOG_GFX, "OpenGL driver: llvmpipe")) << log.lines().size();
    EXPECT_TRUE(log.has(LOG_INFO, " GLSL:                    supported"));
}

TEST_F(VideoModeDisplayTest, ThreeDTwoDThreeDKeepsOneWindow) {
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    SDL_Window* const window = sdlayer_window;
    SDL_GLContext const context = sdlayer_glContext;
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(videoSwitchTo2d(0, 1024, 768, 1), 0);
    EXPECT_EQ(sdlayer_window, window);
    // The 2D screen draws into the 8-bit GL surface.
    sdlayer_lockFrame();
    EXPECT_NE(frameBuffer, nullptr);
    sdlayer_unlockFrame();
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    EXPECT_EQ(sdlayer_window, window);
    EXPECT_EQ(sdlayer_glContext, context);
}

// Luster starts on Mesa's driver; when its start fails, Prism takes over without a message of its own.
TEST_F(VideoModeDisplayTest, RenderModeFourFallsBackToThree) {
    rendmode = 4;
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    EXPECT_EQ(currentRendmode, 4);
    EXPECT_EQ(videoApplyRenderMode(3), 0);
    EXPECT_EQ(currentRendmode, 3);
    lusterCalls.startup = [] { return 0; };
    EXPECT_EQ(videoApplyRenderMode(4), 0);
    EXPECT_EQ(currentRendmode, 3);
    EXPECT_EQ(rendmode, 3);
}

// A mode set in render mode 4 deletes the voxel buffers and uploads none; after the switch to render
// mode 3 the pending voxel is meshed and a model without buffers uploads them when drawn, instead of
// drawing from buffer 0.
TEST_F(VideoModeDisplayTest, VoxelsDrawAfterRenderModeFourModeSetAndRenderModeThree) {
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(3, 3, 3, {1, 2}));
    ASSERT_EQ(genkvx_writeFile(tempDir() + "/crate.kvx", kvx), 0);
    ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
    app_install(); // the real voxel hooks (the fixture's fake counts deletions only)
    ASSERT_EQ(videoSwitchTo3d(0, 640, 400, 32, 1), 0);
    ASSERT_EQ(modelCalls.meshVoxelSlot(1, "crate.kvx", 1.0f), 1);
    voxelFileNames[2] = memory_strdup("crate.kvx");
    voxelMeshState = 1;
    rendmode = 4;
    ASSERT_EQ(videoSwitchTo3d(0, 800, 600, 32, 1), 0);
    ASSERT_NE(voxelModels[1], nullptr);
    EXPECT_EQ(voxelModels[1]->vertexBuffer, 0u);
    EXPECT_EQ(voxelModels[2], nullptr) << "not meshed while render mode 4 was asked for";
    ASSERT_EQ(videoApplyRenderMode(3), 0);
    ASSERT_NE(voxelModels[2], nullptr) << "meshed on the switch to render mode 3";
    EXPECT_NE(voxelModels[2]->vertexBuffer, 0u);
    while (glGetError() != GL_NO_ERROR) {
    }
    tsprite spr{};
    spr.xrepeat = spr.yrepeat = 64;
    spr.x = 2048;
    spr.owner = -1;
    viewRangeFloat = 65536.0f;
    viewWidthFloat = 800.0f;
    EXPECT_EQ(prism_voxdraw(voxelModels[1], &spr), 1);
    EXPECT_NE(voxelModels[1]->vertexBuffer, 0u);
    EXPECT_TRUE(gl.isBuffer(voxelModels[1]->vertexBuffer));
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The editor's "vidmode" handler stands in: it changes only the bits per pixel of the 3D mode.
int depthSwitch(const OsdCommandArgs* args) {
    return videoSwitchTo3d(fullscreen, videoModeWidth, videoModeHeight, atoi(args->argv[0]), upscalefactor) ==
                   0
               ? 0
               : 1;
}

TEST_F(VideoModeDisplayTest, SetrendermodeFromTheConsole) {
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    editorVidmodeCalls.vidmodeCommand = depthSwitch;
    log.clear();
    osd_dispatch("setrendermode 0", 0);
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(currentRendmode, 0);
    EXPECT_TRUE(log.has(LOG_GFX, "Rendering method changed to software (C)."));
    osd_dispatch("setrendermode 3", 0);
    EXPECT_EQ(bpp, 32);
    EXPECT_EQ(currentRendmode, 3);
    EXPECT_TRUE(log.has(LOG_GFX, "Rendering method changed to Prism."));
}

// A window resize reaches the mode switch through the event pump's deferred resize.
TEST_F(VideoModeDisplayTest, DeferredResizeIsApplied) {
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_RESIZED;
    event.window.windowID = SDL_GetWindowID(sdlayer_window);
    event.window.data1 = 801;
    event.window.data2 = 601;
    SDL_PushEvent(&event);
    sdlayer_pumpEvents();
    sdlayer_pumpEvents();
    EXPECT_EQ(videoModeWidth, 800);
    EXPECT_EQ(videoModeHeight, 600);
    EXPECT_EQ(xdim, 800);
    EXPECT_EQ(videoModeTag, 200);
}

TEST_F(VideoModeDisplayTest, ClearViewWindowInAGlMode) {
    ASSERT_EQ(videoSwitchTo3d(0, 640, 400, 32, 1), 0);
    defaultPalette[3 * 5 + 0] = 255;
    defaultPalette[3 * 5 + 1] = 0;
    defaultPalette[3 * 5 + 2] = 0;
    sdlayer_gammaWorks = 1; // colours taken straight
    videoClearViewWindow(5);
    uint8_t pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
}

// The window's back buffer, as RGBA rows from the bottom.
std::vector<uint8_t> videoModeBackBuffer() {
    glFinish();
    std::vector<uint8_t> rgba(size_t(videoModeWidth) * videoModeHeight * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, videoModeWidth, videoModeHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// Base palette colour of index i: every index its own colour, none of them black.
void videoModeScreenColour(int i, uint8_t* rgb) {
    rgb[0] = uint8_t(i);
    rgb[1] = uint8_t((i * 29 + 40) & 255);
    rgb[2] = uint8_t(255 - i);
}

// Every mode change to an 8-bit mode makes a new GL surface for the 8-bit frame. The palette was set
// once before; setting the same palette again uploads nothing (the display has it), so the new surface
// must take the palette itself, or the 2D screen shows black. Each row changes the mode as the editor
// does and shows a frame of every index: the window shows each pixel in its palette colour.
TEST_F(VideoModeDisplayTest, EveryNewEightBitSurfaceShowsThePalette) {
    uint8_t rgb[768];
    for (int i = 0; i < 256; i++)
        videoModeScreenColour(i, &rgb[i * 3]);
    palette_setBasePalette(0, rgb);
    palette_setCurrent(0, 0, 0);
    const struct {
        const char* name;
        std::function<int()> act;
    } changes[] = {
        {"2D", [] { return videoSwitchTo2d(0, 1024, 768, 1); }},
        {"3D in 32 bits and back to 2D",
         [] {
             if (videoSwitchTo3d(0, 1024, 768, 32, 1) != 0) return -1;
             palette_setCurrent(0, 0, 0); // what the editor does on entering 3D
             return videoSwitchTo2d(0, 1024, 768, 1);
         }},
        {"3D in 8 bits", [] { return videoSwitchTo3d(0, 1024, 768, 8, 1); }},
        // Smaller sizes only: how soon a window that grows has its new drawable is the X server's choice.
        {"2D at another size", [] { return videoSwitchTo2d(0, 800, 600, 1); }},
        {"3D in 8 bits at another size", [] { return videoSwitchTo3d(0, 640, 480, 8, 1); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_EQ(change.act(), 0);
        ASSERT_EQ(bpp, 8);
        ASSERT_EQ(xdim, videoModeWidth);
        sdlayer_lockFrame();
        ASSERT_NE(frameBuffer, nullptr);
        for (int y = 0; y < ydim; y++)
            for (int x = 0; x < xdim; x++)
                frameBuffer[size_t(y) * size_t(frameBytesPerLine) + size_t(x)] =
                    uint8_t((x * 7 + y * 13) & 255);
        sdlayer_unlockFrame();
        ASSERT_NE(glSurfaceCalls.blit, nullptr);
        glSurfaceCalls.blit(); // what showing the frame draws before the swap
        const std::vector<uint8_t> shown = videoModeBackBuffer();
        int wrong = 0;
        for (int y = 0; y < ydim; y++)
            for (int x = 0; x < xdim; x++) {
                uint8_t want[3];
                videoModeScreenColour((x * 7 + y * 13) & 255, want);
                const uint8_t* got = &shown[(size_t(ydim - 1 - y) * size_t(xdim) + size_t(x)) * 4];
                for (int c = 0; c < 3; c++)
                    wrong += std::abs(got[c] - want[c]) > 1;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Fog takes its colour from the palette's fog colour table, which every entry into the GL 3D mode fills
// again from the palettes' fog colours. A room of the densest fog, seen on entering 3D: every pixel is
// the fog colour of the sector's fog palette. The fog palette is then made again with another colour
// (as a DEF file's fog palette does) in 2D, and the next entry into 3D shows the new colour. Both GL
// renderers read the table.
TEST_F(VideoModeDisplayTest, FogShowsThePalettesFogColourFromEveryEntryIntoThreeD) {
    renderview_initEngine();
    writeFlatArt(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    GenMap map = flatBoxRoom();
    map.sectors[0].fogpal = 5;
    map.sectors[0].visibility = 239;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    viewVisibility = 16000; // near the most the editor's visibility keys give
    // Tiles as colour textures: drawn through their shade tables (Prism's indexed colour, Luster's art
    // mapping), the tables fog them, not the fog colour.
    r_useindexedcolortextures = 0;
    r_pr_artmapping = 0;
    const uint8_t fogs[3][3] = {{200, 40, 120}, {30, 220, 90}, {250, 250, 10}};
    for (const int mode : {3, 4})
        for (const uint8_t* fog : fogs) {
            SCOPED_TRACE(testing::Message() << "render mode " << mode << ", fog " << int(fog[0]));
            ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
            palette_makePalookup(5, nullptr, fog[0], fog[1], fog[2], 1);
            rendmode = mode;
            ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 32, 1), 0);
            ASSERT_EQ(currentRendmode, mode);
            palette_setCurrent(0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            drawrooms(-512, 0, -8192, 0, 100 << 16, 0);
            drawmasked();
            const std::vector<uint8_t> shown = videoModeBackBuffer();
            int fogged = 0;
            for (size_t p = 0; p < shown.size(); p += 4)
                fogged += std::abs(shown[p] - fog[0]) <= 2 && std::abs(shown[p + 1] - fog[1]) <= 2 &&
                          std::abs(shown[p + 2] - fog[2]) <= 2;
            EXPECT_EQ(fogged, videoModeWidth * videoModeHeight);
        }
}

} // namespace

namespace {

int lusterStarts, lusterStops, lightRemovals;

// Luster runs exactly while render mode 4 is in effect, through every switch.
TEST_F(VideoModeDisplayTest, LusterRunsExactlyWhileRenderModeFour) {
    lusterStarts = lusterStops = lightRemovals = 0;
    lusterCalls.startup = [] { return ++lusterStarts, 1; };
    lusterCalls.shutdown = [] { lusterStops++; };
    lusterCalls.removeMapHackLights = [] { lightRemovals++; };
    rendmode = 4;
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    EXPECT_EQ(currentRendmode, 4);
    EXPECT_EQ(lusterStarts, 1);
    ASSERT_EQ(videoSwitchTo2d(0, 1024, 768, 1), 0);
    EXPECT_EQ(currentRendmode, 0);
    EXPECT_EQ(lusterStops, 1);
    ASSERT_EQ(videoSwitchTo3d(0, 1024, 768, 32, 1), 0);
    EXPECT_EQ(currentRendmode, 4);
    EXPECT_EQ(lusterStarts, 2);
    EXPECT_EQ(videoApplyRenderMode(3), 0);
    EXPECT_EQ(currentRendmode, 3);
    EXPECT_EQ(rendmode, 3);
    EXPECT_EQ(lusterStops, 2);
    EXPECT_EQ(lightRemovals, 1);
    EXPECT_EQ(videoApplyRenderMode(4), 0);
    EXPECT_EQ(currentRendmode, 4);
    EXPECT_EQ(lusterStarts, 3);
    engineShutdown();
    EXPECT_EQ(lusterStops, 3);
    EXPECT_EQ(lusterStarts - lusterStops, 0);
}

} // namespace
