#pragma once
// The video mode in effect and what is drawn in it: setting a mode (making the window of
// sdlayer_window.h with an OpenGL context or, without OpenGL, a software window surface), fullscreen
// and windowed placement on the chosen display, the gamma ramp and colour correction, the OpenGL swap
// interval (VSync), the lock of the 8-bit frame and the presentation of each finished frame.
//
// Invariants:
//   - The first sdlayer_setVideoMode makes the window; later mode sets change it in place.
//   - frameBuffer is non-null only while the 8-bit frame is locked (frameLockDepth > 0).
// Display queries go through displayBackend (displaybackend.h). Main thread only.

#include <cstdint>

enum : int {
    VSYNC_FINISH = 2, // the VSync setting "no interval, glFinish before the swap"
};

// The picture and window settings (console variables of the engine): vid_gamma, vid_contrast and
// vid_saturation 0..2, 1.0; borderless windows at desktop size 0 never, 1 always, 2 (the start value)
// when the size is the desktop's.
extern float vid_gamma;
extern float vid_contrast;
extern float vid_saturation;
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
extern uint8_t sdlayer_resetRequested;      // the next mode set re-creates the window even for the same mode
extern double sdlayer_refreshRate;          // of the mode in effect
extern double sdlayer_loggedRefreshRate;

// VSync: the setting in effect (-1, 0, 1 or 2) and whether the driver forces its own interval.
extern int sdlayer_vsyncEffective;
extern uint8_t sdlayer_vsyncLocked;

// Gamma: 1 when the hardware ramp or colour correction is available; the values last applied to the
// ramp; and the colour correction the OpenGL shaders read (vid_gamma, vid_contrast, vid_saturation, 0;
// 1, 1, 1, 0 until set).
extern int sdlayer_gammaWorks;
extern float sdlayer_appliedGamma, sdlayer_appliedContrast;
extern float colorCorrection[4];

// Frame lock.
extern uint8_t* frameBuffer;  // the 8-bit frame being drawn; null when not locked or in OpenGL modes
extern int frameBytesPerLine; // bytes per line of the 8-bit frame (xdim)
extern int frameLockDepth;    // nesting depth of sdlayer_lockFrame
extern uint8_t sdlayer_rowOffsetsDirty;

// Sets a video mode, creating the window on first use. 0, or -1 when the mode cannot be set.
int sdlayer_setVideoMode(int width, int height, int bitsPerPixel, int fullscreenMode);
// The part of a mode set that is repeated for an existing window: size, fullscreen, border,
// position, palette fade and mouse grab (when regrab). 0, or -1 with the SDL error logged.
int sdlayer_applyDisplayMode(int width, int height, int bitsPerPixel, int fullscreenMode, int regrab);
// The next mode set re-creates the window, and the mode list is made again.
void sdlayer_requestModeReset();

// Applies a VSync setting (-1 adaptive, 0 off, 1 on, 2 off with glFinish before the swap) and returns
// the setting in effect; see the swap-interval rules in sdlayer_video.cpp.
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
