// The 3D and 2D screens, the render mode, the per-resolution buffers, the view window and the aspect.
#include "engine/video/videomode.h"

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/voxel.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/softsurface.h"
#include "engine/platform/timer.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstring>

// Switches between the 3D screen and the 2D one, and keeps everything sized from the resolution in
// step with the mode. Both switches take the same path: set the platform mode, pick the render
// mode, allocate a complete buffer set, then publish the sizes, row offsets, view window and
// aspect. The order matters, since the window is clamped to the new xdim and ydim and the aspect
// is worked out from the window's width. The renderer reads the results through the globals below,
// while one private state object owns the memory behind the array pointers. When the buffers
// cannot be had, the previous mode is set again.
float xdimFloat, ydimFloat;
// The mode wanted on screens deeper than 8 bits. It survives 8-bit and 2D screens, where
// currentRendmode is forced to 0, so the next deep 3D mode comes back to it.
int32_t rendmode = 3;
int32_t currentRendmode;
// 0 until a mode is set, VIDEO_MODE_TAG_3D on the 3D screen, otherwise the 2D window size packed
// as width << 16 | height.
int32_t videoModeTag;
// Makes videoSwitchTo3d go through even when nothing changed. It is cleared only once the new
// buffers exist, so a failed attempt leaves the request standing.
uint8_t videoResetRequested;
int32_t glProjection2dSet;

int32_t viewWindowX1, viewWindowY1, viewWindowX2, viewWindowY2;
// The window edges times 4096. The right and bottom edges are exclusive: columns 0 to 319 give 0
// and 320 * 4096 = 1310720.
int32_t viewWindowX1Q12, viewWindowY1Q12, viewWindowX2Q12, viewWindowY2Q12;
int32_t viewWidth, viewHeight;
int32_t halfViewWidth;
// 2^32 divided by viewWidth, so a window 1024 wide gives 4194304.
int64_t viewWidthRecip;
float viewWidthFloat, viewHeightFloat;

int32_t viewRange;
int32_t viewRangeRecip;
float viewRangeFloat;
int32_t viewAspect;
int32_t viewAspectRecip = -1;
int32_t viewXScale;
int32_t viewXScaleInv;

int32_t ydim2d;
int32_t editorStatusTop;
int32_t view2dCenterX, view2dCenterY;

// These pointers, down to mirrorFrame, are borrowed from state.buffers. They change with every new
// set, so a copy must not be kept across a mode switch, nor may they be freed from here.
int16_t* viewOpenTop;
int16_t* viewOpenBottom;
int16_t* viewClipTop;
int16_t* viewClipBottom;
int16_t* ceilingRows;
int16_t* floorRows;
int16_t* clipTop;
int16_t* clipBottom;
int16_t* columnSpare16[2];
int32_t* skyColumnU;
int32_t* skyColumnScale;
int32_t* colScale;
float* colDepth;
int32_t* columnSpare32;
int32_t* colTexU;
int16_t* spriteClipRows;
int32_t spriteClipRowCapacity;
int32_t fillRowCapacity;
int64_t* rowSpare64[2];
int32_t* planeRowStart;
int32_t* rowInverse;
int32_t* rowDistance;
uint8_t* mirrorFrame;
uint8_t mirrorPass;
int32_t classicCachedView[3] = {-1, -1, -1};

// -1 until the first 3D switch puts it at the middle of the view; later switches leave it alone.
int32_t aimPointX = -1, aimPointY = -1;
uint8_t videoNewAspectActive;
// Takes a count and an element size and must return null on failure, because makeSet detects a
// lack of memory that way.
VideoBufferAllocator videomode_allocator = memory_tryCalloc;

namespace {

constexpr int32_t noRecip = -1;

// One set of per-resolution buffers, made whole before it replaces the set in use.
struct BufferSet {
    // The null defaults matter: freeSet passes each member to memory_free, whether it was
    // allocated or not.
    int16_t* columns16[10] = {};
    int32_t* columns32[5] = {};
    int32_t* texColumns = nullptr;
    int16_t* spriteRows = nullptr;
    int64_t* rows64[2] = {};
    int32_t* rowStarts = nullptr;
    // One block shared by two tables: rowInverse at its start and rowDistance height * 4 entries
    // in.
    int32_t* rowTables = nullptr;
    uint8_t* offscreen = nullptr;
};

// What must outlast a single mode switch: the owned buffers and the things done once per run.
struct VideoModeState {
    BufferSet buffers;
    int32_t bufferWidth = 0, bufferHeight = 0; // the size the buffers were made for
    uint8_t firstMode3dDone = 0;               // aimPointX/Y placed once
    uint8_t voxelMeshesMade = 0;               // the voxel meshing runs once per run
    uint8_t modelsPrepared = 0;                // the model-preparation message is shown once
};
VideoModeState state;

void freeSet(BufferSet& set) {
    for (int16_t*& array : set.columns16)
        memory_free(array);
    for (int32_t*& array : set.columns32)
        memory_free(array);
    memory_free(set.texColumns);
    memory_free(set.spriteRows);
    for (int64_t*& array : set.rows64)
        memory_free(array);
    memory_free(set.rowStarts);
    memory_free(set.rowTables);
    memory_free(set.offscreen);
    // Leaves only nulls behind, so a second call cannot release the same blocks again.
    set = BufferSet{};
}

// Allocates every buffer for a render size; false (and nothing kept) when one cannot be had. Every size
// is computed in 64 bits from the two dimensions.
bool makeSet(BufferSet& set, int64_t width, int64_t height) {
    // A screen with few rows still gets PLANE_MIN_ROWS entries in the 64-bit row arrays and
    // rowStarts. The row tables and the offscreen frame follow the real height.
    const int64_t rows = std::max<int64_t>(height, PLANE_MIN_ROWS);
    bool ok = true;
    auto take = [&ok](int64_t count, int64_t size) -> void* {
        // After the first failure the allocator is not called again and the remaining members
        // become null, so the result needs only one check at the end.
        if (!ok) return nullptr;
        void* block = videomode_allocator(size_t(count), size_t(size));
        if (!block) ok = false;
        return block;
    };
    for (int16_t*& array : set.columns16)
        array = static_cast<int16_t*>(take(width, sizeof(int16_t)));
    for (int32_t*& array : set.columns32)
        array = static_cast<int32_t*>(take(width, sizeof(int32_t)));
    set.texColumns = static_cast<int32_t*>(take(width + 4, sizeof(int32_t)));
    set.spriteRows = static_cast<int16_t*>(take(width * SPRITE_CLIP_ROWS_PER_COLUMN, sizeof(int16_t)));
    for (int64_t*& array : set.rows64)
        array = static_cast<int64_t*>(take(rows, sizeof(int64_t)));
    set.rowStarts = static_cast<int32_t*>(take(rows, sizeof(int32_t)));
    // Must match the split in publishBuffers: a height of 200 makes 1600 entries, with rowDistance
    // starting at entry 800.
    set.rowTables = static_cast<int32_t*>(take(height * 8, sizeof(int32_t)));
    set.offscreen = static_cast<uint8_t*>(take(width * height, 1));
    if (!ok) freeSet(set);
    return ok;
}

// Points the renderer's names at a buffer set (null pointers for an empty set).
void publishBuffers(const BufferSet& set, int32_t width, int32_t height) {
    // The index is all that ties an array to its name, so both this list and the array counts in
    // BufferSet have to change together.
    viewOpenTop = set.columns16[0];
    viewOpenBottom = set.columns16[1];
    viewClipTop = set.columns16[2];
    viewClipBottom = set.columns16[3];
    ceilingRows = set.columns16[4];
    floorRows = set.columns16[5];
    clipTop = set.columns16[6];
    clipBottom = set.columns16[7];
    columnSpare16[0] = set.columns16[8];
    columnSpare16[1] = set.columns16[9];
    skyColumnU = set.columns32[0];
    skyColumnScale = set.columns32[1];
    colScale = set.columns32[2];
    // The same four-byte elements viewed as floats; the block is still owned and freed as an
    // int32_t array.
    colDepth = reinterpret_cast<float*>(set.columns32[3]);
    columnSpare32 = set.columns32[4];
    colTexU = set.texColumns;
    spriteClipRows = set.spriteRows;
    rowSpare64[0] = set.rows64[0];
    rowSpare64[1] = set.rows64[1];
    planeRowStart = set.rowStarts;
    rowInverse = set.rowTables;
    // The height has to be the one given to makeSet, or the offset misses the second half of the
    // block. The test avoids arithmetic on a null pointer for an empty set.
    rowDistance = set.rowTables ? set.rowTables + int64_t(height) * 4 : nullptr;
    mirrorFrame = set.offscreen;
    spriteClipRowCapacity = set.spriteRows ? width * SPRITE_CLIP_ROWS_PER_COLUMN : 0;
    // How many full sets of screen rows fit in spriteClipRows. The height test keeps an empty set,
    // published with height 0, from dividing by zero.
    fillRowCapacity =
        set.spriteRows && height > 0 ? divideS32Table(width * SPRITE_CLIP_ROWS_PER_COLUMN, height) : 0;
}

// Makes the buffers for xdim x ydim and the 8-bit frame surface of render mode 0, replacing the set
// in use only once the new one is complete. False when the buffers cannot be had (the old set stays).
bool setUpBuffers(int width, int height) {
    // The old and new sets exist side by side until the new one is complete, so a switch briefly
    // needs memory for both.
    BufferSet fresh;
    if (!makeSet(fresh, width, height)) {
        LOG_F(LOG_ERROR,
              "Not enough memory for the buffers of a %dx%d screen; the video mode stays as it was.", width,
              height);
        return false;
    }
    // From here until publishBuffers the global pointers refer to freed memory, so nothing that
    // draws may run in between.
    freeSet(state.buffers);
    state.buffers = fresh;
    state.bufferWidth = width;
    state.bufferHeight = height;
    publishBuffers(state.buffers, width, height);
    // Reads the render mode of the new screen, which is why both switches set currentRendmode
    // before calling here.
    if (currentRendmode == 0) {
        if (sdlayer_noGl)
            swsurface_create(width, height, videoModeWidth, videoModeHeight);
        else if (glSurfaceCalls.create)
            glSurfaceCalls.create(width, height);
    }
    return true;
}

// After a mode whose buffers could not be had: the platform's previous mode again, with the 8-bit
// frame surface of the kept buffers (the mode set let go of it).
void restoreMode(int width, int height, int bitsPerPixel, int fullscreenMode) {
    sdlayer_setVideoMode(width, height, bitsPerPixel, fullscreenMode);
    // xdim and ydim still hold the previous render size, because applyRenderSize runs only after
    // success. The caller must have put currentRendmode back first, since it decides whether a
    // surface is needed.
    if (currentRendmode != 0 || xdim <= 0 || ydim <= 0) return;
    if (sdlayer_noGl)
        swsurface_create(xdim, ydim, videoModeWidth, videoModeHeight);
    else if (glSurfaceCalls.create)
        glSurfaceCalls.create(xdim, ydim);
}

// Luster runs exactly while render mode 4 is in effect: a mode switch stops it, and the 3D switch
// starts it again in the new mode when render mode 4 is asked for.
void stopLuster() {
    if (currentRendmode != 4) return;
    if (lusterCalls.shutdown) lusterCalls.shutdown();
    currentRendmode = 3; // what stays in effect should the new mode be refused
}

// The render size and everything sized from it, after a mode set.
void applyRenderSize(int width, int height) {
    xdim = width;
    ydim = height;
    xdimFloat = float(width);
    ydimFloat = float(height);
    osd_resize(xdim, ydim);
}

// A palette colour as GL clear colour: straight while the display applies gamma, else through the
// brightness row.
void glClearToColour(int colour) {
    const uint8_t* rgb = basePalettes[palette_currentBasePalette()];
    if (!rgb) rgb = defaultPalette;
    // With working gamma, row 0 is picked only to have a valid pointer; the colour value is then
    // used directly.
    const uint8_t* row = brightnessTable[sdlayer_gammaWorks ? 0 : palette_currentBrightness()];
    // Keeps the index within 0 to 255, so a colour of 256 clears with entry 0.
    const int index = colour & 255;
    float channel[3];
    for (int c = 0; c < 3; c++) {
        const uint8_t value = rgb[index * 3 + c];
        channel[c] = float(sdlayer_gammaWorks ? value : row[value]) / 255.0f;
    }
    glClearColor(channel[0], channel[1], channel[2], 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void clearWholeFrame() {
    sdlayer_lockFrame();
    // Uses the line pitch rather than xdim, so padding at the end of each row is cleared too. The
    // buffer pointer is tested under the lock because there may be no frame.
    if (frameBuffer) memset(frameBuffer, 0, size_t(int64_t(frameBytesPerLine) * ydim));
    sdlayer_unlockFrame();
}

// Puts a log message on screen before a long job.
void showProgressFrame() {
    videoShowFrame(0);
}

// The voxel meshes for the GL renderer, made once per run after voxel files were registered.
void meshPendingVoxels() {
    // State 1 means files are waiting and 2 that they were handled. Without a meshing call nothing
    // is marked, so a later call can still do the work.
    if (voxelMeshState != 1 || state.voxelMeshesMade || !modelCalls.meshVoxelSlot) return;
    state.voxelMeshesMade = 1;
    LOG_F(LOG_INFO, "Generating 3D meshes from voxel model data. This may take a while...");
    showProgressFrame();
    const double start = timer_millisPrecise();
    int made = 0;
    for (int slot = 0; slot < MAXVOXELS; slot++) {
        if (!voxelFileNames[slot]) continue;
        // The scale is 16.16 fixed point: 32768 becomes 0.5.
        made += modelCalls.meshVoxelSlot(slot, voxelFileNames[slot], float(voxelScale[slot]) / 65536.0f);
        // The name is used up here, and the null makes the slot count as empty from now on.
        memory_free(voxelFileNames[slot]);
        voxelFileNames[slot] = nullptr;
    }
    voxelMeshState = 2;
    LOG_F(LOG_INFO, "Generated 3D meshes for %d voxels in %.2f ms.", made, timer_millisPrecise() - start);
}

void videomode_reset() {
    // Must come before the state is cleared, which would otherwise lose the only owning pointers.
    freeSet(state.buffers);
    state = {};
    publishBuffers(state.buffers, 0, 0);
    xdimFloat = ydimFloat = 0;
    rendmode = 3;
    currentRendmode = 0;
    videoModeTag = 0;
    glProjection2dSet = 0;
    videoResetRequested = 0;
    viewWindowX1 = viewWindowY1 = viewWindowX2 = viewWindowY2 = 0;
    viewWindowX1Q12 = viewWindowY1Q12 = viewWindowX2Q12 = viewWindowY2Q12 = 0;
    viewWidth = viewHeight = halfViewWidth = 0;
    viewWidthRecip = 0;
    viewWidthFloat = viewHeightFloat = 0;
    viewRange = viewRangeRecip = 0;
    viewRangeFloat = 0;
    viewAspect = 0;
    viewAspectRecip = noRecip;
    viewXScale = viewXScaleInv = 0;
    ydim2d = view2dCenterX = view2dCenterY = 0;
    editorStatusTop = 0;
    classicCachedView[0] = classicCachedView[1] = classicCachedView[2] = -1;
    aimPointX = aimPointY = -1;
    videoNewAspectActive = 0;
    mirrorPass = 0;
    videomode_allocator = memory_tryCalloc;
}
const TestResetHook resetHook(videomode_reset);

} // namespace

// Returns 0 when the mode is in effect or already was, and -1 when the platform refuses it or the
// buffers cannot be had. Sizes below the 3D minimum are raised before the comparison, so repeating
// a too small request is recognised as no change.
int videoSwitchTo3d(int fullscreenMode, int width, int height, int bitsPerPixel, int upscale) {
    width = std::max(width, int(VIDEO_3D_MIN_WIDTH));
    height = std::max(height, int(VIDEO_3D_MIN_HEIGHT));
    if (sdlayer_noGl) bitsPerPixel = 8;
    if (videoModeTag == VIDEO_MODE_TAG_3D && !videoResetRequested && fullscreenMode == fullscreen &&
        r_displayindex == sdlayer_windowDisplay && width == videoModeWidth && height == videoModeHeight &&
        bitsPerPixel == bpp && upscale == upscalefactor)
        return 0;

    // Taken before the platform call, which replaces these values; restoreMode needs them to go
    // back.
    const int oldWidth = videoModeWidth, oldHeight = videoModeHeight, oldBpp = bpp,
              oldFullscreen = fullscreen;
    const bool hadMode = videoModeTag != 0;
    if (modelCalls.deleteVoxelBuffers) modelCalls.deleteVoxelBuffers();
    stopLuster();
    if (sdlayer_setVideoMode(width, height, bitsPerPixel, fullscreenMode) < 0) return -1;

    // The upscale is limited so that at least 200 rows remain: 1280x800 with upscale 8 allows 800
    // / 200 = 4, which renders at 320x200.
    const int factor = std::max(1, std::min(upscale, videoModeHeight / 200));
    // Deeper modes render at full window size, though upscalefactor below still remembers the
    // factor for a later 8-bit mode.
    const int used = bpp > 8 ? 1 : factor;
    const int renderWidth = videoModeWidth / used, renderHeight = videoModeHeight / used;
    const int32_t oldRendmode = currentRendmode;
    currentRendmode = bpp > 8 ? rendmode : 0;
    if (!setUpBuffers(renderWidth, renderHeight)) {
        currentRendmode = oldRendmode;
        if (hadMode) restoreMode(oldWidth, oldHeight, oldBpp, oldFullscreen);
        return -1;
    }
    videoResetRequested = 0;
    upscalefactor = factor;
    applyRenderSize(renderWidth, renderHeight);
    classicCachedView[0] = classicCachedView[1] = classicCachedView[2] = -1;
    baselayer_setRowOffsets(xdim, ydim);
    videoSetViewWindow(0, 0, xdim - 1, ydim - 1);

    // The tag still describes the screen being left, so this clear runs only when going from one
    // 3D mode to another.
    if (videoModeTag == VIDEO_MODE_TAG_3D) {
        if (currentRendmode >= 3) {
            glViewport(0, 0, xdim, ydim);
            glClearToColour(0);
        } else {
            clearWholeFrame();
            timer_update();
        }
    }
    palette_setCurrent(palette_currentBrightness(), 0, 0);
    if (!state.firstMode3dDone) {
        state.firstMode3dDone = 1;
        // Relies on videoSetViewWindow above having computed halfViewWidth and viewHeight for the
        // new size.
        aimPointX = halfViewWidth;
        aimPointY = viewHeight >> 1;
    }
    if (currentRendmode >= 3) {
        if (prismCalls.resetTextures) prismCalls.resetTextures();
        if (prismCalls.setupGL) prismCalls.setupGL();
        if (currentRendmode == 3) {
            if (modelCalls.uploadVoxelBuffers) modelCalls.uploadVoxelBuffers();
            meshPendingVoxels();
        }
    }
    // Falls back to 3 for this screen only: rendmode keeps the 4, so the next 3D switch tries
    // Luster again.
    if (currentRendmode == 4 && !(lusterCalls.startup && lusterCalls.startup())) currentRendmode = 3;
    videoModeTag = VIDEO_MODE_TAG_3D;
    return 0;
}

int videoSwitchTo2d(int fullscreenMode, int width, int height, int upscale) {
    upscale = std::max(1, upscale);
    // Rounds the width down to a multiple of the upscale: 1281 with upscale 2 becomes 1280,
    // provided 640 is not below the minimum. The inner min stops the product from exceeding the
    // requested width when the minimum takes over.
    const int modeWidth =
        std::max(int(VIDEO_2D_MIN_WIDTH),
                 std::min(width, upscale * std::max(int(VIDEO_2D_MIN_WIDTH), width / upscale)));
    const int modeHeight =
        std::max(int(VIDEO_2D_MIN_HEIGHT),
                 std::min(height, upscale * std::max(int(VIDEO_2D_MIN_HEIGHT), height / upscale)));
    const int oldWidth = videoModeWidth, oldHeight = videoModeHeight, oldBpp = bpp,
              oldFullscreen = fullscreen;
    const bool hadMode = videoModeTag != 0;
    palette_forgetFade();
    stopLuster();
    if (sdlayer_setVideoMode(modeWidth, modeHeight, 8, fullscreenMode) < 0) return -1;

    // Dividing by the minimum height keeps the render height from falling below it through
    // upscaling.
    const int factor = std::max(1, std::min(upscale, videoModeHeight / VIDEO_2D_MIN_HEIGHT));
    const int renderWidth = videoModeWidth / factor, renderHeight = videoModeHeight / factor;
    const int32_t oldRendmode = currentRendmode;
    // The 2D screen is 8-bit, so it uses render mode 0; rendmode is left untouched for the return
    // to 3D.
    currentRendmode = 0;
    if (!setUpBuffers(renderWidth, renderHeight)) {
        currentRendmode = oldRendmode;
        if (hadMode) restoreMode(oldWidth, oldHeight, oldBpp, oldFullscreen);
        return -1;
    }
    upscalefactor = factor;
    applyRenderSize(renderWidth, renderHeight);
    classicCachedView[0] = classicCachedView[1] = classicCachedView[2] = -1;
    baselayer_setRowOffsets(xdim, ydim);
    videoSetViewWindow(0, 0, xdim - 1, ydim - 1);
    ydim2d = ydim - VIDEO_2D_STATUS_ROWS;
    editorStatusTop = ydim - VIDEO_2D_PANEL_TOP;
    view2dCenterX = xdim >> 1;
    // Centred on ydim2d, not ydim, so the middle lies in the area above the status rows.
    view2dCenterY = ydim2d >> 1;
    clearWholeFrame();
    // A 1024x768 window gives 1024 * 65536 + 768 = 67109632.
    videoModeTag = (videoModeWidth << 16) | (videoModeHeight & 0xFFFF);
    return 0;
}

// The screen depth overrides the request: at 8 bits the result is 0 for any mode, and on deeper
// screens anything below 4 becomes 3 and anything from 4 up tries Luster.
int videoApplyRenderMode(int mode) {
    if (glCalls.resetStateCache) glCalls.resetStateCache();
    if (bpp <= 8) {
        mode = 0;
        if (!sdlayer_noGl && glCalls.disableCapability) {
            glCalls.disableCapability(GL_BLEND);
            glCalls.disableCapability(GL_ALPHA_TEST);
        }
    } else if (mode >= 4) {
        if (modelCalls.lightingPending && modelCalls.lightingPending() > 0) {
            if (!state.modelsPrepared) {
                state.modelsPrepared = 1;
                LOG_F(LOG_INFO, "Processing model data. This may take a while...");
                showProgressFrame();
            }
            if (modelCalls.prepareLighting) modelCalls.prepareLighting();
        }
        const bool started = lusterCalls.startup && lusterCalls.startup();
        // Unlike in videoSwitchTo3d, a failed start also changes rendmode to 3, so later switches
        // do not retry Luster.
        currentRendmode = rendmode = started ? 4 : 3;
        if (!started && prismCalls.resetState) prismCalls.resetState();
        return 0;
    } else {
        mode = 3;
    }
    // Has to look at currentRendmode before it is overwritten below, or Luster would keep running
    // under another renderer.
    if (currentRendmode == 4) {
        if (lusterCalls.removeMapHackLights) lusterCalls.removeMapHackLights();
        if (lusterCalls.shutdown) lusterCalls.shutdown();
    }
    mirrorPass = 0;
    palette_forceRefresh();
    currentRendmode = mode;
    // An 8-bit screen must not replace the wanted mode with its forced 0.
    if (bpp > 8) rendmode = mode;
    if (prismCalls.invalidatePaletteTexture) prismCalls.invalidatePaletteTexture();
    if (prismCalls.resetState) prismCalls.resetState();
    // Voxels registered while another renderer was in effect are meshed on the way into Prism too; a
    // mesh without buffers uploads them when it is first drawn.
    if (currentRendmode == 3) meshPendingVoxels();
    return 0;
}

void videoSetViewWindow(int x1, int y1, int x2, int y2) {
    // A window outside the screen would index the column arrays outside their xdim entries.
    x1 = std::clamp(x1, 0, std::max(xdim - 1, 0));
    // The lower bound is x1, so the window is at least one column wide even when the corners
    // arrive swapped. With xdim 640, -5 to 700 becomes 0 to 639.
    x2 = std::clamp(x2, x1, std::max(xdim - 1, 0));
    y1 = std::clamp(y1, 0, std::max(ydim - 1, 0));
    y2 = std::clamp(y2, y1, std::max(ydim - 1, 0));
    viewWindowX1 = x1;
    viewWindowY1 = y1;
    viewWindowX2 = x2;
    viewWindowY2 = y2;
    viewWindowX1Q12 = x1 << 12;
    viewWindowY1Q12 = y1 << 12;
    viewWindowX2Q12 = (x2 << 12) + 4096;
    viewWindowY2Q12 = (y2 << 12) + 4096;
    viewWidth = x2 - x1 + 1;
    halfViewWidth = viewWidth >> 1;
    viewWidthRecip = int64_t(1) << 32;
    // The clamping above guarantees a width of at least 1, so this cannot divide by zero.
    viewWidthRecip = divideS64Table(viewWidthRecip, viewWidth);
    viewHeight = y2 - y1 + 1;
    viewWidthFloat = float(viewWidth);
    viewHeightFloat = float(viewHeight);
    // Needs the new viewWidth, from which setaspect derives the horizontal scale.
    videoComputeAspect();
    if (!viewClipTop || !viewClipBottom) return;
    // The two widths can differ, as videomode_setUpBuffers makes buffers without changing xdim;
    // the smaller one keeps the writes inside the arrays.
    const int columns = std::min(xdim, state.bufferWidth);
    for (int x = 0; x < columns; x++) {
        const bool inside = x >= x1 && x <= x2;
        // The bottom is exclusive. Columns outside the window get top 1 and bottom 0, an empty
        // span.
        viewClipTop[x] = int16_t(inside ? y1 : 1);
        viewClipBottom[x] = int16_t(inside ? y2 + 1 : 0);
    }
}

void videoComputeAspect() {
    if (xdim <= 0 || ydim <= 0) return; // no screen yet
    if (r_usenewaspect && videoNewAspectActive && currentRendmode != 4) {
        // 81920 is 1.25 in 16.16 fixed point, the vertical aspect for square pixels.
        int64_t x = xdim, y = ydim, yx = 81920;
        const uint32_t screen = r_screenaspect;
        // The cvar packs the monitor's shape as width * 100 + height, so 1609 means 16:9. Values
        // below 100 or ending in 00 would make one side zero and are ignored, as is the setting in
        // a window.
        if ((fullscreen & 1) && screen >= 100 && screen % 100 != 0) {
            const int64_t wide = screen / 100, high = screen % 100;
            x = wide;
            y = high;
            // Compares the mode's shape with the monitor's. 1920x1080 on 16:9 gives 65536 and
            // leaves yx at 81920; 1280x1024 on 16:9 gives 46080, which raises yx to about 116508.
            const int64_t t = divideS64Table(int64_t(xdim) * high * 65536, int64_t(ydim) * wide);
            if (t > 0) yx = divideS64Table(int64_t(81920) * 65536, t);
        }
        // The range is relative to 4:3, which gives 65536; 16:9 gives about 87381.
        setaspect(int32_t(divideS64Table(x * 3 * 65536, y * 4)), int32_t(yx));
        return;
    }
    // Relative to 320x200, which gives 65536; 640x480 gives 1.2, about 78643.
    setaspect(65536, int32_t(divideS64Table(int64_t(ydim) * 320 * 65536, int64_t(xdim) * 200)));
}

void setaspect(int32_t range, int32_t aspect) {
    const int64_t twoTo32 = int64_t(1) << 32;
    viewRange = range;
    // A range of zero or less keeps the previous reciprocal instead of dividing by it; the aspect
    // below is treated alike.
    if (range > 0) viewRangeRecip = int32_t(divideS64Table(twoTo32, range));
    viewRangeFloat = float(range);
    viewAspect = aspect;
    if (aspect > 0) viewAspectRecip = int32_t(divideS64Table(twoTo32, aspect));
    // Scales from a 320-wide view: aspect 65536 at width 640 gives 131072, and the inverse below
    // gives 32768. The inverse reads viewAspectRecip, so it has to follow its update.
    viewXScale = int32_t(divideS64Table(int64_t(aspect) * viewWidth, 320));
    viewXScaleInv = viewWidth > 0 ? int32_t(divideS64Table(int64_t(viewAspectRecip) * 320, viewWidth)) : 0;
}

void videoClearViewWindow(int colour) {
    if (videoModeTag != VIDEO_MODE_TAG_3D) {
        // Outside the 3D screen only -1 is accepted, and it clears with colour 0; other colours do
        // nothing.
        if (colour != -1) return;
        colour = 0;
    }
    if (colour == -1) colour = 0;
    if (currentRendmode >= 3 && bpp > 8) {
        // glClear is not bounded by the viewport, so this path can clear beyond the view window,
        // while the 8-bit path below fills just its rectangle.
        glClearToColour(colour);
        return;
    }
    sdlayer_lockFrame();
    if (frameBuffer && viewWidth > 0) {
        for (int y = viewWindowY1; y <= viewWindowY2 && y < ydim; y++)
            memset(frameBuffer + int64_t(y) * frameBytesPerLine + viewWindowX1, colour & 255,
                   size_t(viewWidth));
    }
    sdlayer_unlockFrame();
    timer_update();
}

// Replaces the buffers, and the surface in render mode 0, but leaves xdim, ydim and the view
// window as they are. Returns 0, or -1 with the old set kept.
int videomode_setUpBuffers(int width, int height) {
    return setUpBuffers(width, height) ? 0 : -1;
}

void videomode_freeBuffers() {
    freeSet(state.buffers);
    state.bufferWidth = state.bufferHeight = 0;
    // Sets the global pointers to null, so videoSetViewWindow skips the clip arrays instead of
    // writing to freed memory.
    publishBuffers(state.buffers, 0, 0);
}

int videomode_restart3d(int resetWindowPosition) {
    sdlayer_requestModeReset();
    // The call below passes the current settings, which would otherwise count as no change and
    // return at once.
    videoResetRequested = 1;
    if (resetWindowPosition) windowPosValid = 0;
    return videoSwitchTo3d(fullscreen, videoModeWidth, videoModeHeight, bpp, upscalefactor);
}

int videomode_switchTo3dAgain() {
    // No reset is requested, so this does nothing when the 3D screen already has these settings.
    return videoSwitchTo3d(fullscreen, videoModeWidth, videoModeHeight, bpp, upscalefactor);
}
