#pragma once
// The one SDL window and what is drawn into it: the list of video modes a display offers, the choice
// of the closest mode, the window with an OpenGL context (or, without OpenGL, with a software window
// surface), fullscreen and windowed placement on the chosen display, the gamma ramp and colour
// correction, the OpenGL swap interval (VSync), the lock of the 8-bit frame and the presentation of
// each finished frame.
//
// Invariants:
//   - videoModes[0..videoModeCount) is sorted: fullscreen rows first, then higher bpp, then larger
//     width, then larger height; no two rows are equal. sdlayer_modeListValid says it was made for
//     the current display.
//   - No window exists before the first sdlayer_setVideoMode; later mode sets change it in place.
//     Losing OpenGL (sdlayer_noGl) is permanent: from then on only 8-bit modes are listed and set.
//   - frameBuffer is non-null only while the 8-bit frame is locked (frameLockDepth > 0).
// Display queries go through displayBackend (displaybackend.h). Main thread only.

#include <SDL.h>

#include <cstdint>

// One row of the mode list.
struct VideoMode {
    int32_t width;
    int32_t height;
    uint8_t bpp;        // 8, or 32 for OpenGL
    uint8_t fullscreen; // 0 or 1
};

enum : int {
    MAXVIDMODES = 256,
    VIDEO_ANY_SIZE = 0x7FFFFFFF, // sdlayer_findClosestMode: windowed, any size may be used
    VSYNC_FINISH = 2,            // the VSync setting "no interval, glFinish before the swap"
};

extern VideoMode videoModes[MAXVIDMODES];
extern int videoModeCount;
extern uint8_t sdlayer_modeListValid;

// The display and picture settings (console variables of the engine): vid_gamma, vid_contrast and
// vid_saturation 0..2, 1.0; the display to use, 0..8, 0; borderless windows at desktop size 0 never,
// 1 always, 2 (the start value) when the size is the desktop's.
extern float vid_gamma;
extern float vid_contrast;
extern float vid_saturation;
extern int32_t r_displayindex;
extern int32_t r_borderless;
// OpenGL presentation settings: the VSync setting (-1..2, stored back as the interval actually set),
// glFinish after the swap, and glFinish before it instead.
extern int32_t r_vsync;
extern int32_t r_glfinish;
extern int32_t r_finishbeforeswap;

// Mode state.
extern int videoModeWidth, videoModeHeight; // the video mode's own size
extern int bpp;                             // 8, or 32 for OpenGL
extern int fullscreen;                      // bit 0: fullscreen
extern int videoPageCount;                  // 1 in 8-bit modes, 2 in OpenGL modes
extern int upscalefactor;                   // 8-bit modes draw the mode size divided by this (1 at start)
extern int xdim, ydim;                      // the size the frame is drawn at (set by the mode switch)

// Window state.
extern SDL_Window* sdlayer_window;         // null until the first mode set
extern SDL_GLContext sdlayer_glContext;    // null without OpenGL
extern SDL_Surface* sdlayer_windowSurface; // the window surface (software output only)
extern int sdlayer_windowDisplay;          // the display the window was last placed on
extern int windowPosX, windowPosY;         // the saved window position, from the editor's settings
extern uint8_t windowPosValid;
extern uint8_t sdlayer_resetRequested; // the next mode set re-creates the window even for the same mode
extern double sdlayer_refreshRate;     // of the mode in effect
extern double sdlayer_loggedRefreshRate;

// VSync: the setting in effect (-1, 0, 1 or 2) and whether the driver forces its own interval.
extern int sdlayer_vsyncEffective;
extern uint8_t sdlayer_vsyncLocked;

// Gamma: 1 when the hardware ramp or colour correction is available; the values last applied to the
// ramp; and the colour correction the OpenGL shaders read (vid_gamma, vid_contrast, vid_saturation, 0).
extern int sdlayer_gammaWorks;
extern float sdlayer_appliedGamma, sdlayer_appliedContrast;
extern float colorCorrection[4];

// Frame lock.
extern uint8_t* frameBuffer;  // the 8-bit frame being drawn; null when not locked or in OpenGL modes
extern int frameBytesPerLine; // bytes per line of the 8-bit frame (xdim)
extern int frameLockDepth;    // nesting depth of sdlayer_lockFrame
extern uint8_t sdlayer_rowOffsetsDirty;

// Deferred window events, written by the event pump: a pending resize (0 when none) and minimisation.
extern int sdlayer_pendingResize[2];
extern uint8_t sdlayer_minimized;

// The display to use for `display`: itself when it exists, else r_displayindex when that exists,
// else 0 (-1 asks for r_displayindex).
int sdlayer_resolveDisplay(int display);
// Fills the mode list for a display (-1 or a display that does not exist means r_displayindex, or 0
// when that does not exist either). Does nothing while the list is valid or there is no video.
void sdlayer_listVideoModes(int display);
// The mode list row for a size: -1 when nothing fits, VIDEO_ANY_SIZE for a windowed request (without
// force) with no exact row. The width and height are made even and limited to 320..10240 x 200..4320;
// for fullscreen or force the chosen row's size is written back.
int sdlayer_findClosestMode(int* width, int* height, int bitsPerPixel, int fullscreenMode, int force);

// Sets a video mode, creating the window on first use. 0, or -1 when the mode cannot be set.
int sdlayer_setVideoMode(int width, int height, int bitsPerPixel, int fullscreenMode);
// The part of a mode set that is repeated for an existing window: size, fullscreen, border,
// position, palette fade and mouse grab (when regrab). 0, or -1 with the SDL error logged.
int sdlayer_applyDisplayMode(int width, int height, int bitsPerPixel, int fullscreenMode, int regrab);
// Deletes the OpenGL context and the window, each when it exists.
void sdlayer_destroyWindow();
// The next mode set re-creates the window, and the mode list is made again.
void sdlayer_requestModeReset();
// The program's SDL window, or null while there is none.
SDL_Window* sdlayer_getWindow();
// Fills the call-table entries other modules reach this one through (the console's bits per pixel,
// frame lock and frame size; the GL layer's colour correction and swap interval; the map loader's
// VSync re-application); initsystem does it.
void sdlayer_fillVideoCalls();

// Applies a VSync setting (-1 adaptive, 0 off, 1 on, 2 off with glFinish before the swap) and returns
// the setting in effect; see the swap-interval rules in videomode.cpp.
int sdlayer_applySwapInterval(int setting);
// Reads the driver's interval back; returns `setting` when the driver runs it, else locks VSync and
// returns the interval the driver runs. Stores the result in sdlayer_vsyncEffective.
int sdlayer_checkSwapInterval(int setting);
// The swap interval a VSync setting asks for: -1 -> -1, 0 -> 0, 1 -> 1, 2 -> 0.
int sdlayer_swapIntervalOf(int setting);

// Applies gamma and contrast: colour correction with OpenGL, else the window's gamma ramp. 0; the
// ramp's negative result when SDL refuses it; INT_MIN without a window.
int sdlayer_setGammaRamp();
// The hardware ramp for gamma g and contrast c (already limited): entry i is
// max(0, i * c - (c - 1) * 127), raised to 1/g and scaled back to 0..255, times 256, within 0..65535.
void sdlayer_computeGammaRamp(float gamma, float contrast, uint16_t ramp[256]);

// Begins and ends drawing into the 8-bit frame (nestable); in OpenGL modes there is no 8-bit frame.
void sdlayer_lockFrame();
void sdlayer_unlockFrame();
// Presents the frame; w = -1 skips restoring the OpenGL state afterwards.
void videoShowFrame(int w);
// Hands the 256-colour palette (red, green, blue, a byte not read per entry) to the output.
void sdlayer_uploadPalette(const uint8_t* rgba);
