#pragma once
// The engine's screens: the 3D view's video mode (8-bit software or an OpenGL render mode) and the
// editor's 8-bit 2D screen, the render size derived from the platform's video mode and the upscale
// factor, the per-resolution buffers of the software renderer, the render mode, the view window and
// the aspect values every renderer reads.
//
// The platform layer owns the video mode itself and the frame: videoModeWidth, videoModeHeight, bpp,
// fullscreen, upscalefactor, xdim, ydim, frameBuffer and frameBytesPerLine (sdlayer_video.h, included
// here). The switches below set xdim, ydim and upscalefactor; everything else in this header is
// written only here.
//
// Invariants:
//   - videoModeTag is 0 before any mode, 200 while the 3D view's mode is set, and
//     (videoModeWidth << 16) | (videoModeHeight & 0xFFFF) while the 2D screen is set.
//   - The per-resolution buffers are either all null (no mode yet, or after engineShutdown) or all sized
//     for the current xdim x ydim. A mode whose buffers cannot be had is refused before the old buffers
//     are let go, so the program keeps its mode.
//   - currentRendmode is 0 in every 8-bit mode; Luster runs exactly while it is 4.
//   - viewClipTop / viewClipBottom cover every screen column: window rows inside the view window,
//     1 / 0 (empty) outside it.
// Main thread only.

#include "engine/platform/sdlayer_video.h"

#include <cstddef>
#include <cstdint>

enum : int {
    VIDEO_MODE_TAG_3D = 200,
    VIDEO_3D_MIN_WIDTH = 640,
    VIDEO_3D_MIN_HEIGHT = 400,
    VIDEO_2D_MIN_WIDTH = 640,
    VIDEO_2D_MIN_HEIGHT = 480,
    VIDEO_2D_STATUS_ROWS = 26, // the 2D screen's status bar below the map area
    VIDEO_2D_PANEL_TOP = 144,  // editorStatusTop lies this many rows above the screen's bottom
    SPRITE_CLIP_ROWS_PER_COLUMN = 128,
    PLANE_MIN_ROWS = 320, // the row arrays hold at least this many rows
};

// Render size as floats for the GL renderers (copies of xdim, ydim).
extern float xdimFloat, ydimFloat;

// Render modes: the one asked for (a setting, 0, 3 or 4; 3 at start) and the one in effect (0 software,
// 3 Prism, 4 Luster; 0 in every 8-bit mode).
extern int32_t rendmode;
extern int32_t currentRendmode;

// See the invariants above.
extern int32_t videoModeTag;
// Set: the next videoSwitchTo3d sets the mode even when nothing changed. Cleared by that switch.
extern uint8_t videoResetRequested;
// 1 while the OpenGL projection is the screen-space one of the 2D drawing (draw2d_setGlView); the GL
// renderers' 3D view set-up clears it, so the next 2D drawing sets its projection again.
extern int32_t glProjection2dSet;

// The view window: inclusive pixel bounds; the same in 20.12 fixed point with exclusive right and
// bottom edges (x1 << 12, y1 << 12, (x2 << 12) + 4096, (y2 << 12) + 4096); the derived sizes.
extern int32_t viewWindowX1, viewWindowY1, viewWindowX2, viewWindowY2;
extern int32_t viewWindowX1Q12, viewWindowY1Q12, viewWindowX2Q12, viewWindowY2Q12;
extern int32_t viewWidth, viewHeight; // x2 - x1 + 1, y2 - y1 + 1
extern int32_t halfViewWidth;         // viewWidth >> 1
extern int64_t viewWidthRecip;        // 2^32 / viewWidth (64 bits: 2^32 itself for a 1-pixel window)
extern float viewWidthFloat, viewHeightFloat;

// Aspect values (setaspect): the viewing range and its reciprocal 2^32 / viewRange; the y/x aspect
// (65536 = 1.0) and its reciprocal 2^32 / viewAspect (-1 until the first setaspect after engineInit);
// viewXScale = viewAspect * viewWidth / 320 and viewXScaleInv = viewAspectRecip * 320 / viewWidth.
// Callers may save and restore viewRange and viewAspect around a drawing of their own.
extern int32_t viewRange;
extern int32_t viewRangeRecip;
extern float viewRangeFloat;
extern int32_t viewAspect;
extern int32_t viewAspectRecip;
extern int32_t viewXScale;
extern int32_t viewXScaleInv;

// The 2D screen: the rows of the map area above the status bar (ydim - 26) and its centre.
extern int32_t ydim2d;
extern int32_t view2dCenterX, view2dCenterY;
// The top of the 2D status bar, ydim - VIDEO_2D_PANEL_TOP: the info panels drawn over the bottom of the
// 2D screen (the game's function-key screens, its sky and shade menu and tag help, the wall panel) place
// their rows from it, at +26 to +119. Those rows then fall inside the band the status-bar clear blanks
// (ydim - 119 .. ydim - 24) and above the status line, at every screen height. Set with ydim2d.
extern int32_t editorStatusTop;

// The per-resolution buffers (16-byte aligned, null before the first mode). Their contents belong to
// the software renderer; this module only sizes them and sets viewClipTop / viewClipBottom.
// int16 per screen column (xdim entries):
extern int16_t* viewOpenTop;    // open span of each view column: first row,
extern int16_t* viewOpenBottom; //   and the row after the last (relative to the window's first row)
extern int16_t* viewClipTop;    // view window rows per screen column: first row,
extern int16_t* viewClipBottom; //   and the row after the last; 1 and 0 outside the window
extern int16_t* ceilingRows;
extern int16_t* floorRows;
extern int16_t* clipTop;
extern int16_t* clipBottom;
extern int16_t* columnSpare16[2]; // two more int16 column arrays for the renderer
// int32 (4 bytes) per screen column (xdim entries; colTexU xdim + 4):
extern int32_t* skyColumnU;
extern int32_t* skyColumnScale;
extern int32_t* colScale;
extern float* colDepth;
extern int32_t* columnSpare32; // one more 4-byte column array for the renderer
extern int32_t* colTexU;
// SPRITE_CLIP_ROWS_PER_COLUMN int16 per screen column, and the two capacities stored with it:
// spriteClipRowCapacity = xdim * 128 and fillRowCapacity = (xdim * 128) / ydim.
extern int16_t* spriteClipRows;
extern int32_t spriteClipRowCapacity;
extern int32_t fillRowCapacity;
// Per row, max(ydim, 320) rows: two 8-byte arrays and planeRowStart.
extern int64_t* rowSpare64[2];
extern int32_t* planeRowStart;
// One block of 8 x ydim int32: rowInverse (4 x ydim) followed by rowDistance (4 x ydim).
extern int32_t* rowInverse;
extern int32_t* rowDistance;
// The offscreen 8-bit frame (xdim x ydim bytes) the software renderer draws mirrors into.
extern uint8_t* mirrorFrame;
// Set while the software renderer draws a mirror: the frame lock then hands out mirrorFrame instead of
// the screen's frame. The render-mode switch clears it.
extern uint8_t mirrorPass;
// Values the software renderer caches per view and recomputes when they are -1 (a mode switch sets
// all three to -1).
extern int32_t classicCachedView[3];

// The point of the 3D view where the aimed-at object is looked for; -1 until the first 3D mode, which
// puts it at the centre of the view window.
extern int32_t aimPointX, aimPointY;

// Sets the 3D view's mode: width and height at least 640 x 400, bits per pixel 8 without OpenGL. When
// the 3D mode is set already with the same fullscreen flag, display, size, bpp and upscale factor (and
// no reset is requested) returns 0 at once. Otherwise sets the platform mode, the render size
// (xdim = width / factor, ydim = height / factor, the factor being max(1, min(upscale, height / 200))
// in 8-bit modes and 1 otherwise), the buffers, the view window and the palette, and starts the GL
// renderer of the render mode. 0, or -1 when the platform refused the mode or its buffers cannot be had
// (the previous mode's state is kept then).
int videoSwitchTo3d(int fullscreenMode, int width, int height, int bitsPerPixel, int upscale);
// Sets the editor's 8-bit 2D screen (at least 640 x 480; the size is rounded down to a multiple of the
// upscale factor where that stays above the minimum) and clears it. Nothing changes when the platform
// refuses the mode or the buffers cannot be had. Returns 0 when the mode was set, -1 when refused.
int videoSwitchTo2d(int fullscreenMode, int width, int height, int upscale);
// Switches the render mode without changing the video mode: 0 in an 8-bit mode; in a 32-bit mode 4
// starts Luster (3 when it cannot start), anything else gives 3. Returns 0.
int videoApplyRenderMode(int mode);
// Sets the view window (inclusive corners), its derived values, the aspect (videoComputeAspect) and
// the column bounds viewClipTop / viewClipBottom. Corners outside the screen are limited to it.
void videoSetViewWindow(int x1, int y1, int x2, int y2);
// Computes the aspect for the current window and screen (r_usenewaspect, r_screenaspect in
// fullscreen) and applies it through setaspect.
void videoComputeAspect();
// Stores the viewing range and y/x aspect (16.16) and the values derived from them. A range or aspect
// of 0 or less keeps the reciprocal it had (no division by 0).
void setaspect(int32_t range, int32_t aspect);
// Clears the view window to a palette colour (or -1 for colour 0). Outside the 3D mode only -1 is
// acted on.
void videoClearViewWindow(int colour);

// How the per-resolution buffers are allocated: count x size zero bytes, or null when they cannot be
// had (memory_tryCalloc; tests put an allocator in its place that refuses).
using VideoBufferAllocator = void* (*)(size_t count, size_t size);
extern VideoBufferAllocator videomode_allocator;

// Frees the per-resolution buffers (engineShutdown); every pointer becomes null. Harmless when none.
void videomode_freeBuffers();
// Makes the per-resolution buffers for a width x height render size (and, in render mode 0, the 8-bit
// frame surface), replacing the set in use only once the new one is complete: what a mode switch does
// after the platform has set its mode, for a caller that draws without one (the headless render tool).
// 0, or -1 (with a message, the old set kept) when they cannot be had.
int videomode_setUpBuffers(int width, int height);
// Marks the video mode for a full reset (the window made again; with resetWindowPosition also placed
// afresh) and sets the 3D view's mode again with its fullscreen flag, size, bpp and upscale factor.
// videoSwitchTo3d's result.
int videomode_restart3d(int resetWindowPosition);
// videoSwitchTo3d with the current fullscreen flag, size, bpp and upscale factor.
int videomode_switchTo3dAgain();
// Set by the editor while the 3D view is drawn with the new aspect; videoComputeAspect uses the new
// aspect only then.
extern uint8_t videoNewAspectActive;
