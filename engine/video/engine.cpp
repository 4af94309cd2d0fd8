// Engine start-up and shut-down.
#include "engine/video/engine.h"

#include "engine/art/hightile.h"
#include "engine/art/mapinfo.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/crc32.h"
#include "engine/core/divide.h"
#include "engine/core/fatal.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/softsurface.h"
#include "engine/platform/timer.h"

// Brings the engine up in stages and takes it down again, keeping the few view and screen-sprite
// values that the stages reset. Two flags in a file-local state record which one-time work is
// done, so engineInit can run the earlier stage itself and be called repeatedly. The palette bits
// gathered during engineInit are judged later by engineFinishInit, which must therefore come after
// it. Shut-down releases the renderers' data first, while the video mode is still set, and stops
// the platform layer last.
const char* engineErrorMessage = "No error";
int32_t viewVisibility;
int16_t aimRequest;
int32_t aimKind = -1;
int32_t rotatespriteScreenScale = 65536;
int32_t rotatespriteScreenOffset;

namespace {

struct EngineState {
    uint8_t preInitDone = 0;
    uint8_t tablesBuilt = 0;
};
EngineState state;

// Restores the values the variables start the program with, not those engineInit gives them:
// viewVisibility goes back to 0, not 512.
void engine_reset() {
    state = {};
    engineErrorMessage = "No error";
    viewVisibility = 0;
    aimRequest = 0;
    aimKind = -1;
    rotatespriteScreenScale = 65536;
    rotatespriteScreenOffset = 0;
}
const TestResetHook resetHook(engine_reset);

// The 8-bit frame's surface and the window go with the video mode: the surface's buffer is the
// program's own memory, and the window's pointers must not outlive SDL.
void releaseVideoMode() {
    // The GL surface is destroyed only while a context exists, and before the window goes.
    if (glSurfaceCalls.destroy && sdlayer_glContext) glSurfaceCalls.destroy();
    swsurface_destroy();
    sdlayer_destroyWindow();
    videoModeTag = 0;
    currentRendmode = 0;
}

} // namespace

int enginePreInit() {
    baselayer_registerCvars();
    initDivisionTables();
    if (initsystem() < 0) FATAL_EXIT("Failure in initsystem()!");
    mapdata_init();
    upscalefactor = 1;
    videoModeCount = 0;
    sdlayer_modeListValid = 0;
    sdlayer_listVideoModes(-1);
    crc32_init();
    // Set last, so the flag never vouches for a stage that is only partly done.
    state.preInitDone = 1;
    return 0;
}

int engineInit() {
    if (!state.preInitDone) enginePreInit();
    if (!state.tablesBuilt) {
        initLookupTables();
        state.tablesBuilt = 1;
    }
    viewAspectRecip = -1;
    rotatespriteScreenScale = 65536;
    rotatespriteScreenOffset = 0;
    initInverse24Table();
    voxel_resetTables();
    // Cleared before palette_load so that bits left by an earlier load cannot make
    // engineFinishInit accept a missing table.
    paletteLoadFlags = 0;
    aimRequest = 0;
    aimKind = -1;
    timer_tickCount = 0;
    timer_tickClock = 0;
    viewVisibility = 512;
    r_maxspritesonscreen = 4096;
    palette_load();
    if (hightileInitCount == 0) hightile_reset();
    if (modelCalls.setupStore) modelCalls.setupStore();
    return 0;
}

int engineFinishInit() {
    // The tests run in order and the first gap wins: with only PALETTE_HAS_PALETTE set, the
    // message is "No shade table found."
    const char* error = !(paletteLoadFlags & PALETTE_HAS_PALETTE)        ? "No palette found."
                        : !(paletteLoadFlags & PALETTE_HAS_SHADES)       ? "No shade table found."
                        : !(paletteLoadFlags & PALETTE_HAS_TRANSLUCENCY) ? "No translucency table found."
                                                                         : nullptr;
    if (error) {
        engineErrorMessage = error;
        LOG_F(LOG_ERROR, "%s", error);
        return -1;
    }
    palette_postLoadSetup();
    return 0;
}

void engineShutdown() {
    // releaseVideoMode zeroes this tag further down, so a second call skips the renderers'
    // upcalls.
    if (videoModeTag != 0) {
        if (prismCalls.resetTextures) prismCalls.resetTextures();
        if (modelCalls.freeAll) modelCalls.freeAll();
        if (lusterCalls.shutdown) lusterCalls.shutdown();
    }
    hightile_reset();
    tiles_shutdown();
    videomode_freeBuffers();
    releaseVideoMode();
    palette_freeTables();
    memory_free(vfs_wholeFileBuffer);
    vfs_wholeFileBuffer = nullptr;
    vfs_wholeFileCapacity = 0;
    mapinfo_freeAll();
    parallaxSkyFreeAll();
    if (gameCalls.freeDefsFileName) gameCalls.freeDefsFileName();
    sdlayer_shutdown();
}

int engine_preInitDone() {
    return state.preInitDone;
}

int engine_tablesBuilt() {
    return state.tablesBuilt;
}
