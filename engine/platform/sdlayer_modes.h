#pragma once
// The video modes a display offers: whether there is video and OpenGL at all, the list of modes of the
// chosen display and the choice of the closest mode.
//
// Invariants:
//   - videoModes[0..videoModeCount) is sorted: fullscreen rows first, then higher bpp, then larger
//     width, then larger height; no two rows are equal. sdlayer_modeListValid says it was made for
//     the current display.
//   - Losing OpenGL (sdlayer_noGl) is permanent: from then on only 8-bit modes are listed and set.
// Display queries go through displayBackend (displaybackend.h). Main thread only.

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
};

// What the system start found (initsystem sets them): SDL video did not start; there is no OpenGL
// library (or no video at all, or OpenGL was lost at a mode set); the number of video displays.
extern uint8_t sdlayer_noVideo;
extern uint8_t sdlayer_noGl;
extern int sdlayer_displayCount;

extern VideoMode videoModes[MAXVIDMODES];
extern int videoModeCount;
extern uint8_t sdlayer_modeListValid;

// The display to use (a console variable of the engine), 0..8, 0.
extern int32_t r_displayindex;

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
