// The video mode in effect: mode sets, display-mode application and placement, the swap interval, the
// gamma ramp, the frame lock and presentation.
#include "engine/platform/sdlayer_video.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/displaybackend.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/softsurface.h"
#include "engine/platform/startupwindow.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {
// Start values, for the definitions below and the reset.
constexpr float noCorrection[4] = {1.0f, 1.0f, 1.0f, 0.0f};
// With gamma and contrast at 1, sdlayer_computeGammaRamp gives entry i the value i * 256, a
// straight line.
constexpr float neutralPicture = 1.0f; // vid_gamma, vid_contrast, vid_saturation
// borderlessFor reads this value as "no border when the window has exactly the desktop's size"; 1
// means no border at any size.
constexpr int32_t borderlessAtDesktopSize = 2;
constexpr int startBitsPerPixel = 8;
constexpr int startPageCount = 1; // one page in 8-bit modes
constexpr int startUpscale = 1;
} // namespace

float vid_gamma = neutralPicture;
float vid_contrast = neutralPicture;
float vid_saturation = neutralPicture;
int32_t r_borderless = borderlessAtDesktopSize;
int32_t r_vsync;
int32_t r_glfinish;
int32_t r_finishbeforeswap;

int videoModeWidth, videoModeHeight;
int bpp = startBitsPerPixel;
int fullscreen;
int videoPageCount = startPageCount;
int upscalefactor = startUpscale;
int xdim, ydim;
// Makes sdlayer_setVideoMode skip its shortcuts for an unchanged mode. sdlayer_applyDisplayMode
// clears it.
uint8_t sdlayer_resetRequested;
double sdlayer_refreshRate;
double sdlayer_loggedRefreshRate;

int sdlayer_vsyncEffective;
// Set once the driver is seen running another interval than the one asked for. From then on
// sdlayer_applySwapInterval refuses every setting but 0.
uint8_t sdlayer_vsyncLocked;

int sdlayer_gammaWorks;
// The last pair the display accepted. 0 lies outside the ranges sdlayer_setGammaRamp clamps to, so
// it means "nothing applied yet" and can't match a request.
float sdlayer_appliedGamma, sdlayer_appliedContrast;
float colorCorrection[4] = {noCorrection[0], noCorrection[1], noCorrection[2], noCorrection[3]};

uint8_t* frameBuffer;
int frameBytesPerLine;
// How many sdlayer_lockFrame calls are outstanding in an 8-bit mode. frameBuffer is fetched by the
// outermost lock and cleared by the matching unlock.
int frameLockDepth;
uint8_t sdlayer_rowOffsetsDirty;

namespace {

void sdlayer_video_reset() {
    vid_gamma = vid_contrast = vid_saturation = neutralPicture;
    r_borderless = borderlessAtDesktopSize;
    r_vsync = r_glfinish = r_finishbeforeswap = 0;
    videoModeWidth = videoModeHeight = 0;
    bpp = startBitsPerPixel;
    fullscreen = 0;
    videoPageCount = startPageCount;
    upscalefactor = startUpscale;
    xdim = ydim = 0;
    sdlayer_resetRequested = 0;
    sdlayer_refreshRate = sdlayer_loggedRefreshRate = 0;
    sdlayer_vsyncEffective = 0;
    sdlayer_vsyncLocked = 0;
    sdlayer_gammaWorks = 0;
    sdlayer_appliedGamma = sdlayer_appliedContrast = 0;
    std::copy(std::begin(noCorrection), std::end(noCorrection), colorCorrection);
    frameBuffer = nullptr;
    frameBytesPerLine = 0;
    frameLockDepth = 0;
    sdlayer_rowOffsetsDirty = 0;
}
const TestResetHook resetHook(sdlayer_video_reset);

bool displayExists(int display) {
    return display >= 0 && display < displayBackend.displayCount();
}

// With r_borderless at 2, a 1920x1080 window on a 1920x1080 desktop has no border, and a 1280x720
// one has.
bool borderlessFor(int width, int height, const SDL_DisplayMode& desktop) {
    return r_borderless == 1 || (r_borderless == 2 && width == desktop.w && height == desktop.h);
}

// Blits the software frame into the window surface, when both exist and the surface can hold it.
void blitToWindowSurface(SDL_Surface* surface) {
    if (!surface || !swsurface.buffer) return;
    // SDL requires some surfaces to be locked before their pixels are touched. The unlock below
    // must run even when the size check skips the blit, so that check does not return early.
    bool mustLock = SDL_MUSTLOCK(surface);
    if (mustLock && SDL_LockSurface(surface) != 0) return;
    // A surface smaller than the frame's output (a resize not yet followed by a mode set) is skipped
    // rather than written past its end.
    if (surface->pixels && surface->w >= swsurface.outputWidth && surface->h >= swsurface.outputHeight)
        swsurface_blit(surface->pixels, surface->pitch, surface->format->BitsPerPixel);
    if (mustLock) SDL_UnlockSurface(surface);
}

// The OpenGL context's major version, from its version text ("4.5 (Compatibility Profile) Mesa ...").
int glMajorVersion() {
    // glGetString gives null when no context is current. atoi stops at the first character that is
    // not a digit, so "4.5 ..." gives 4, and a text that starts with letters gives 0, which the
    // caller treats as too old.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version ? atoi(version) : 0;
}

// Changes flags alone. The window and any context stay until sdlayer_setVideoMode destroys them
// and starts again without OpenGL.
void loseGl() {
    sdlayer_noGl = 1;
    sdlayer_modeListValid = 0; // only 8-bit modes from now on
}

int modeTag() {
    return videoCalls.modeTag ? videoCalls.modeTag() : 0;
}

// Asks the driver for the interval of a setting, falling back from adaptive to plain VSync and from
// there to none. Returns the setting that the driver took.
int setSwapIntervalWithFallback(int setting) {
    // The return value is a setting, not an interval: setting 2 asks for interval 0 and comes back
    // as 2. A refused -1 is tried again as 1, and if that is refused too the result is 0.
    int interval = sdlayer_swapIntervalOf(setting);
    if (displayBackend.setSwapInterval(interval) == 0) return setting;
    if (interval == -1) {
        LOG_F(LOG_WARNING, "Video driver rejected SwapInterval %d, unable to configure adaptive VSync!", -1);
        interval = 1;
        if (displayBackend.setSwapInterval(interval) == 0) return 1;
    }
    LOG_F(LOG_WARNING, "Video driver rejected SwapInterval %d, unable to configure VSync!", interval);
    return 0;
}

// Applies sdlayer_vsyncEffective to a new OpenGL context and reads it back.
void applySwapIntervalOfMode() {
    // The interval belongs to the context, so a new one has to be given the setting again. The
    // read-back may replace sdlayer_vsyncEffective with what the driver really runs.
    sdlayer_checkSwapInterval(setSwapIntervalWithFallback(sdlayer_vsyncEffective));
}

} // namespace

// The last step of a mode set, for new and reused windows alike; sdlayer_window must exist. The
// mode globals are written before the steps that can fail, so after -1 they already describe the
// requested mode. A nonzero `regrab` says that the caller released the mouse for the change.
int sdlayer_applyDisplayMode(int width, int height, int bitsPerPixel, int fullscreenMode, int regrab) {
    sdlayer_setWindowTitle(sdlayer_appTitle);
    videoModeWidth = width;
    videoModeHeight = height;
    bpp = bitsPerPixel;
    fullscreen = fullscreenMode;
    videoPageCount = bitsPerPixel == 8 ? 1 : 2;
    // A pointer from an earlier lock may refer to a buffer of the old size, so it is dropped
    // together with the lock count. The dirty flag makes the next outermost lock compute the row
    // offsets again.
    frameBuffer = nullptr;
    frameLockDepth = 0;
    sdlayer_rowOffsetsDirty = 1;
    sdlayer_resetRequested = 0;

    // These calls need the context to be current. The 8-bit drawing surface is destroyed because
    // it was made for the previous mode.
    if (!sdlayer_noGl && sdlayer_glContext) {
        if (glSurfaceCalls.destroy) glSurfaceCalls.destroy();
        glShadeModel(GL_SMOOTH);
        glClearColor(0, 0, 0, 1);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        glViewport(0, 0, videoModeWidth, videoModeHeight);
        glDisable(GL_DITHER);
        baselayer_detectGlInfo();
    }

    // Entered until gamma is known to work. Without OpenGL, being able to read the current ramp is
    // the test for support; when that fails the flag stays 0 and the next mode set tries again.
    if (!sdlayer_gammaWorks) {
        if (!sdlayer_noGl) {
            sdlayer_gammaWorks = 1; // colour correction runs in the shaders
        } else {
            uint16_t red[256], green[256], blue[256];
            if (displayBackend.getGammaRamp(sdlayer_window, red, green, blue) == 0) {
                sdlayer_gammaWorks = 1;
                sdlayer_setGammaRamp(); // clears sdlayer_gammaWorks again when refused
            }
        }
    }

    int target = displayExists(r_displayindex) ? r_displayindex : SDL_GetWindowDisplayIndex(sdlayer_window);
    SDL_DisplayMode desktop{};
    if (displayBackend.desktopMode(target, &desktop) != 0) {
        LOG_F(LOG_ERROR, "Unable to query desktop display mode: %s.", SDL_GetError());
        return -1;
    }
    // A remembered position is kept only if the window is on the target display and would still
    // touch its desktop. A window 800 wide at x = -900 ends at -100, so its position is dropped
    // and the window is centred below.
    if (windowPosValid)
        windowPosValid = SDL_GetWindowDisplayIndex(sdlayer_window) == target && windowPosX + width >= 0 &&
                         windowPosY + height >= 0 && windowPosX <= desktop.w && windowPosY <= desktop.h;

    // A window runs at the desktop's rate; the fullscreen branch replaces this with the rate of
    // the mode it selects.
    sdlayer_refreshRate = desktop.refresh_rate;
    const bool wantFullscreen = fullscreenMode & 1;
    if (wantFullscreen) {
        // The refresh rate and pixel format stay 0, which SDL takes as a request for the desktop's
        // own values.
        SDL_DisplayMode wanted{};
        wanted.w = width;
        wanted.h = height;
        SDL_DisplayMode closest{};
        if (!SDL_GetClosestDisplayMode(target, &wanted, &closest)) {
            LOG_F(LOG_ERROR,
                  "Unable to find a fullscreen video mode suitable for or similar to %dx%d at %dHz: %s.",
                  width, height, 0, SDL_GetError());
            return -1;
        }
        // Must come before the switch to fullscreen below, which uses the display mode stored in
        // the window.
        if (SDL_SetWindowDisplayMode(sdlayer_window, &closest) != 0) {
            LOG_F(LOG_ERROR, "Unable to set video mode: %s.", SDL_GetError());
            return -1;
        }
        sdlayer_refreshRate = closest.refresh_rate;
    }
    // This function also runs for unchanged modes, so the rate is logged only when it differs from
    // the last one logged.
    if (sdlayer_refreshRate != sdlayer_loggedRefreshRate) {
        LOG_F(LOG_GFX, "Refresh rate: %.2fHz.", sdlayer_refreshRate);
        sdlayer_loggedRefreshRate = sdlayer_refreshRate;
    }

    SDL_SetWindowSize(sdlayer_window, width, height);
    int x, y;
    if (wantFullscreen) {
        if (SDL_SetWindowFullscreen(sdlayer_window, SDL_WINDOW_FULLSCREEN) != 0) {
            LOG_F(LOG_ERROR, "Unable to set window fullscreen: %s.", SDL_GetError());
            return -1;
        }
        x = y = int(SDL_WINDOWPOS_UNDEFINED_DISPLAY(target));
    } else {
        if (SDL_SetWindowFullscreen(sdlayer_window, 0) != 0) {
            LOG_F(LOG_ERROR, "Unable to set windowed mode: %s.", SDL_GetError());
            return -1;
        }
        // The border is set on the existing window, so a change of r_borderless or of size takes
        // effect without creating the window again.
        SDL_SetWindowBordered(sdlayer_window, borderlessFor(width, height, desktop) ? SDL_FALSE : SDL_TRUE);
        if (windowPosValid) {
            x = windowPosX;
            y = windowPosY;
        } else {
            x = y = int(SDL_WINDOWPOS_CENTERED_DISPLAY(target));
        }
    }
    SDL_SetWindowPosition(sdlayer_window, x, y);
    // The size, fullscreen and position calls above queue window events of their own. Dropping
    // those already queued keeps sdlayer_pumpEvents from handling them as changes made by the
    // user.
    SDL_FlushEvent(SDL_WINDOWEVENT);
    // A size or fullscreen change leaves the old window surface invalid: the next frame goes to a new one.
    if (!sdlayer_glContext) sdlayer_windowSurface = SDL_GetWindowSurface(sdlayer_window);

    if (paletteCalls.reapplyFade) paletteCalls.reapplyFade();
    // Restores what the engine wants now, not what was in effect before, so a grab that is no
    // longer wanted does not return.
    if (regrab) input_setGrab(input_grabWanted);
    // Recorded only on success. After a failed move to another display the old index remains, so
    // the next sdlayer_setVideoMode doesn't take the request for an unchanged mode.
    sdlayer_windowDisplay = target;
    return 0;
}

// Takes the cheapest route that fits: apply the current mode again, keep the OpenGL window for a
// change of depth, reuse the existing window, or create one. Each route ends in
// sdlayer_applyDisplayMode. Returns 0 on success and -1 on failure.
int sdlayer_setVideoMode(int width, int height, int bitsPerPixel, int fullscreenMode) {
    // The raw request is compared here, before rounding. With an 800x600 window, a request for
    // 801x600 fails this test and is made even by sdlayer_findClosestMode; with OpenGL the second
    // comparison below then matches.
    if (sdlayer_window && r_displayindex == sdlayer_windowDisplay && fullscreenMode == fullscreen &&
        width == videoModeWidth && height == videoModeHeight && bitsPerPixel == bpp &&
        !sdlayer_resetRequested)
        return sdlayer_applyDisplayMode(width, height, bpp, fullscreen, 0) == 0 ? 0 : -1;

    // May change width and height: fullscreen requests take the size of the chosen row, windowed
    // ones are only made even and limited. VIDEO_ANY_SIZE is positive and so passes this check.
    if (sdlayer_findClosestMode(&width, &height, bitsPerPixel, fullscreenMode, 0) < 0) return -1;

    // A request that no mode fits has returned by now, with the startup window still open.
    if (startupwindow_isOpen()) startupwindow_close();

    int regrab = 0;
    // The grab is let go while the window changes. Clearing the delta keeps motion gathered before
    // the change from turning the view afterwards.
    if (input_mouseGrabbed) {
        input_mouseDelta = InputPoint{};
        input_setGrab(0);
        regrab = 1;
    }

    // The buffers behind frameBuffer are about to be destroyed, so no lock may outlive this point.
    frameLockDepth = 0;
    frameBuffer = nullptr;

    if (sdlayer_noGl) {
        swsurface_destroy();
    } else {
        // bpp still holds the old depth here, and the OpenGL surface serves 8-bit modes.
        if (bpp == 8 && glSurfaceCalls.destroy) glSurfaceCalls.destroy();
        // A change between 8 and 32 bpp alone keeps the OpenGL window.
        if (sdlayer_window && r_displayindex == sdlayer_windowDisplay && fullscreenMode == fullscreen &&
            width == videoModeWidth && height == videoModeHeight && !sdlayer_resetRequested)
            return sdlayer_applyDisplayMode(width, height, bitsPerPixel, fullscreenMode, regrab);
    }

    // Forgets the applied pair so that the next sdlayer_setGammaRamp sends the ramp again instead
    // of returning early for equal values.
    sdlayer_appliedGamma = sdlayer_appliedContrast = 0;
    LOG_F(LOG_GFX, "Setting video mode %dx%d (%d-bpp %s).", width, height, bitsPerPixel,
          (fullscreenMode & 1) ? "fullscreen" : "windowed");

    // An existing window is resized and switched in place, so the code below runs only for the
    // first window or after the old one was destroyed.
    if (sdlayer_window) return sdlayer_applyDisplayMode(width, height, bitsPerPixel, fullscreenMode, regrab);

    const int display = displayExists(r_displayindex) ? r_displayindex : 0;
    // Starts zeroed because the result of the query is not checked: 0x0 matches no request, as
    // widths are at least 320 here.
    SDL_DisplayMode desktop{};
    displayBackend.desktopMode(display, &desktop);
    const uint32_t border = borderlessFor(width, height, desktop) ? SDL_WINDOW_BORDERLESS : 0;
    const int x = windowPosValid ? windowPosX : int(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    const int y = windowPosValid ? windowPosY : int(SDL_WINDOWPOS_CENTERED_DISPLAY(display));

    if (bitsPerPixel == 8 && sdlayer_noGl) {
        sdlayer_window = SDL_CreateWindow("", x, y, width, height, SDL_WINDOW_RESIZABLE | border);
        if (!sdlayer_window) {
            baselayer_startupPrintf("Unable to set video mode: SDL_CreateWindow failed: %s\n",
                                    SDL_GetError());
            sdlayer_destroyWindow();
            return -1;
        }
        // SDL owns this surface and frees it with the window, so it must not be freed here.
        // sdlayer_applyDisplayMode asks for it again after setting the size.
        sdlayer_windowSurface = SDL_GetWindowSurface(sdlayer_window);
        if (!sdlayer_windowSurface) {
            baselayer_startupPrintf("Unable to set video mode: SDL_GetWindowSurface failed: %s\n",
                                    SDL_GetError());
            sdlayer_destroyWindow();
            return -1;
        }
        return sdlayer_applyDisplayMode(width, height, bitsPerPixel, fullscreenMode, regrab);
    }
    if (bitsPerPixel > 8 && sdlayer_noGl) return -1;

    // The buffer attributes have to be set before the window is created, as its pixel format is
    // chosen from them. The depth and stencil sizes are minimums. The first two ask for a context
    // that is lost, and reports it, when the graphics device resets.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 1);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    sdlayer_window =
        SDL_CreateWindow("", x, y, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | border);
    if (!sdlayer_window) {
        LOG_F(LOG_ERROR, "Unable to set video mode: %s failed: %s.", "SDL_GL_CreateWindow", SDL_GetError());
        loseGl();
    } else if (!(sdlayer_glContext = SDL_GL_CreateContext(sdlayer_window))) {
        LOG_F(LOG_ERROR, "Unable to set video mode: %s failed: %s.", "SDL_GL_CreateContext", SDL_GetError());
        loseGl();
    } else {
        // The GL layer calls the entry points of this context from now on.
        if (glSurfaceCalls.resolve) glSurfaceCalls.resolve(SDL_GL_GetProcAddress);
        // SDL_GL_CreateContext has made the new context current, which the version query relies
        // on.
        if (glMajorVersion() < 2) {
            LOG_F(LOG_ERROR, "Video driver does not support OpenGL version 2 or greater; all OpenGL modes "
                             "are unavailable.");
            loseGl();
        }
    }
    // Each failure above ends here. The second pass finds sdlayer_noGl set and so can't come back
    // to this point: an 8-bit request gets a software window, and a deeper one is refused with -1
    // by sdlayer_findClosestMode.
    if (sdlayer_noGl) {
        sdlayer_destroyWindow();
        return sdlayer_setVideoMode(width, height, bitsPerPixel, fullscreenMode);
    }
    applySwapIntervalOfMode();
    return sdlayer_applyDisplayMode(width, height, bitsPerPixel, fullscreenMode, regrab);
}

// Calls nest. The first one fetches the buffer and later ones just count, so each needs its own
// sdlayer_unlockFrame. Deeper modes have no buffer to write to and get null.
void sdlayer_lockFrame() {
    if (bpp > 8) {
        frameBuffer = nullptr;
        frameBytesPerLine = 0;
        sdlayer_rowOffsetsDirty = 0;
        return;
    }
    if (frameLockDepth++ > 0) return;
    // A mirror buffer from the renderer takes precedence; otherwise the frame goes to the software
    // surface without OpenGL, or to the OpenGL layer's 8-bit surface with it. The result is null
    // when the needed call is not set.
    uint8_t* mirror = rendererCalls.mirrorBuffer ? rendererCalls.mirrorBuffer() : nullptr;
    frameBuffer = mirror                  ? mirror
                  : sdlayer_noGl          ? swsurface_getBuffer()
                  : glSurfaceCalls.buffer ? glSurfaceCalls.buffer()
                                          : nullptr;
    if (sdlayer_rowOffsetsDirty) {
        // An 8-bit frame takes one byte per pixel, so the line length equals xdim. This is done at
        // lock time because xdim and ydim may be set after the mode set that raised the flag.
        frameBytesPerLine = xdim;
        baselayer_setRowOffsets(xdim, ydim);
        sdlayer_rowOffsetsDirty = 0;
    }
}

void sdlayer_unlockFrame() {
    if (bpp > 8) {
        frameBuffer = nullptr;
        return;
    }
    // Depth 3 becomes 2 and the buffer stays. Depths 1 and 0 both end at 0, so an extra unlock
    // can't make the count negative.
    if (frameLockDepth >= 2) {
        frameLockDepth--;
        return;
    }
    frameBuffer = nullptr;
    frameLockDepth = 0;
}

void videoShowFrame(int w) {
    // Nothing is shown while a resize waits to be applied, since the frame and the window would
    // differ in size, nor while the window is minimized.
    if (sdlayer_pendingResize[0] || sdlayer_pendingResize[1] || sdlayer_minimized || !sdlayer_window) return;
    if (!sdlayer_glContext) {
        if (frameLockDepth) {
            LOG_F(LOG_WARNING, "Frame was still locked at a depth of %d when videoShowFrame() was called!",
                  frameLockDepth);
            // A leftover lock is ended by force. Otherwise the next sdlayer_lockFrame would count
            // as nested and return without fetching a buffer.
            frameLockDepth = 0;
            frameBuffer = nullptr;
        }
        blitToWindowSurface(sdlayer_windowSurface);
        if (SDL_UpdateWindowSurface(sdlayer_window) != 0) {
            // The surface went stale (the window changed size): draw into the new one and show that.
            sdlayer_windowSurface = SDL_GetWindowSurface(sdlayer_window);
            // Tried once more only; if this update fails too, the frame is dropped and the next
            // call starts afresh.
            blitToWindowSurface(sdlayer_windowSurface);
            SDL_UpdateWindowSurface(sdlayer_window);
        }
        return;
    }
    if (bpp > 8) {
        // The fade is drawn over the finished frame and therefore has to come before the swap. In
        // 8-bit modes the blit below brings the frame to the screen instead.
        if (paletteCalls.fadeIntensity && paletteCalls.fadeIntensity() != 0 && paletteCalls.drawGlFade)
            paletteCalls.drawGlFade();
    } else {
        if (glSurfaceCalls.blit) glSurfaceCalls.blit();
    }
    const bool finishSetting = r_glfinish == 1;
    const bool finishBeforeSwap = r_finishbeforeswap == 1;
    // glFinish runs at most once a frame. With r_glfinish at 1 it comes after the swap, or before
    // it when r_finishbeforeswap is 1 too; VSYNC_FINISH puts it before the swap whatever those two
    // say.
    if ((finishSetting && finishBeforeSwap) || sdlayer_vsyncEffective == VSYNC_FINISH) glFinish();
    SDL_GL_SwapWindow(sdlayer_window);
    if (finishSetting && !finishBeforeSwap && sdlayer_vsyncEffective != VSYNC_FINISH) glFinish();
    // Showing the frame changes OpenGL state that later drawing depends on, so it is put back
    // here. A caller passing -1 skips this.
    if (w != -1) {
        if (bpp == 8) {
            if (glSurfaceCalls.rebindTexture) glSurfaceCalls.rebindTexture();
        } else if (prismCalls.resetState) {
            prismCalls.resetState();
        }
    }
}

void sdlayer_uploadPalette(const uint8_t* rgba) {
    if (bpp > 8 || !rgba) return;
    if (!sdlayer_noGl) {
        if (glSurfaceCalls.setPalette) glSurfaceCalls.setPalette(rgba);
        return;
    }
    // The colours are packed with the channel masks of the window surface, so a palette sent
    // before both the surface and the software buffer exist is ignored.
    if (sdlayer_windowSurface && swsurface.buffer) {
        const SDL_PixelFormat* format = sdlayer_windowSurface->format;
        swsurface_setPalette(rgba, format->Rmask, format->Gmask, format->Bmask);
    }
}

// Changes nothing by itself: the next sdlayer_setVideoMode does a full set even for equal
// arguments, and the mode list is built again.
void sdlayer_requestModeReset() {
    sdlayer_resetRequested = 1;
    sdlayer_modeListValid = 0;
}

int sdlayer_swapIntervalOf(int setting) {
    switch (setting) {
    case -1:
        return -1;
    case 1:
        return 1;
    default: // 0, and 2: no interval (the finish before the swap does the pacing)
        return 0;
    }
}

int sdlayer_checkSwapInterval(int setting) {
    // Setting 2 with interval 0 running counts as a match, and 2 is stored. If 0 was set but the
    // driver runs 1, the lock is set and the stored value becomes the interval 1.
    int running = displayBackend.getSwapInterval();
    if (running == sdlayer_swapIntervalOf(setting)) {
        sdlayer_vsyncEffective = setting;
    } else {
        LOG_F(LOG_WARNING, "Video driver enforcing SwapInterval %d, unable to configure VSync!", running);
        sdlayer_vsyncLocked = 1;
        sdlayer_vsyncEffective = running;
    }
    return sdlayer_vsyncEffective;
}

// Called when r_vsync changes and by the editor.
int sdlayer_applySwapInterval(int setting) {
    // Switching VSync off is still tried when locked.
    if (setting != 0 && sdlayer_vsyncLocked) {
        LOG_F(LOG_WARNING, "VSync configuration locked by video driver.");
        return sdlayer_vsyncEffective;
    }
    if (setting == sdlayer_vsyncEffective) return setting;
    if (!sdlayer_glContext) {
        // No context to ask: the setting takes effect when the next mode set makes one. Only a 3D view
        // in effect is set again now; the 2D screen keeps its mode until the user returns to 3D.
        sdlayer_vsyncEffective = setting;
        sdlayer_requestModeReset();
        if (modeTag() == 200 && videoCalls.restart3dMode && videoCalls.restart3dMode(0) != 0)
            LOG_F(LOG_ERROR, "Failed to set video mode!");
        return setting;
    }
    // The read-back that follows decides what is stored in sdlayer_vsyncEffective, as a driver may
    // accept a value and still run another.
    setting = setSwapIntervalWithFallback(setting);
    sdlayer_checkSwapInterval(setting);
    return setting;
}

void sdlayer_computeGammaRamp(float gamma, float contrast, uint16_t ramp[256]) {
    for (int i = 0; i < 256; i++) {
        // Contrast scales around 127, which stays fixed. At 1.5, entry 0 becomes -63.5 and is
        // raised to 0, and entry 255 becomes 319. The lower limit must come before powf, which
        // gives no number for a negative base with a fractional exponent.
        float value = std::max(0.0f, float(i) * contrast - (contrast - 1.0f) * 127.0f);
        // The divisor keeps both ends in place: 0 stays 0 and 255 stays 255. With gamma 1.25 a
        // value of 127 rises to about 146.
        if (gamma != 1.0f) value = powf(value, 1.0f / gamma) / powf(255.0f, 1.0f / gamma - 1.0f);
        // Scales 0..255 to 16 bits: 255 gives 65280. Contrast can push a value past the range, as
        // 319 * 256 = 81664, so it is limited before the cast.
        ramp[i] = uint16_t(std::clamp(value * 256.0f, 0.0f, 65535.0f));
    }
}

// With OpenGL the values go to the shaders and the result is 0. Otherwise a ramp is sent to the
// display, and a negative result means that it was refused or that there is no window;
// sdlayer_gammaWorks is then cleared.
int sdlayer_setGammaRamp() {
    if (sdlayer_noVideo) return 0;
    if (!sdlayer_noGl) {
        colorCorrection[0] = vid_gamma;
        colorCorrection[1] = vid_contrast;
        colorCorrection[2] = vid_saturation;
        colorCorrection[3] = 0.0f;
        if (prismCalls.setColorCorrection) prismCalls.setColorCorrection(colorCorrection);
        return 0;
    }
    // The limits apply to the hardware ramp alone; the shaders above get the unclamped settings.
    // They also keep the division by gamma away from 0.
    float gamma = std::clamp(vid_gamma, 0.75f, 1.25f);
    float contrast = std::clamp(vid_contrast, 0.5f, 1.5f);
    if (gamma == sdlayer_appliedGamma && contrast == sdlayer_appliedContrast) return 0;
    uint16_t ramp[256];
    sdlayer_computeGammaRamp(gamma, contrast, ramp);
    if (!sdlayer_window) {
        sdlayer_gammaWorks = 0;
        return INT_MIN;
    }
    // The three channels share one ramp, so saturation has no effect on this path.
    int result = displayBackend.setGammaRamp(sdlayer_window, ramp, ramp, ramp);
    if (result < 0) {
        sdlayer_gammaWorks = 0;
        return result;
    }
    // Stored after success only, so a refused pair is sent again at the next call.
    sdlayer_appliedGamma = gamma;
    sdlayer_appliedContrast = contrast;
    sdlayer_gammaWorks = 1;
    return result;
}
