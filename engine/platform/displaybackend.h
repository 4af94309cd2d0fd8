#pragma once
// The display queries of the video code, behind one table of function pointers.
//
// The window and mode code asks about displays (how many, their names, the modes each offers, the
// desktop mode), sets and reads the OpenGL swap interval and reads and writes the gamma ramp only
// through `displayBackend`. The start value is the SDL backend; tests put a scripted display in its
// place (and the test reset puts SDL back).

#include <SDL.h>

#include <cstdint>

struct DisplayBackend {
    int (*displayCount)();                                      // SDL_GetNumVideoDisplays; < 1 on failure
    const char* (*displayName)(int display);                    // null when unknown
    int (*modeCount)(int display);                              // < 1 when none or on failure
    int (*mode)(int display, int index, SDL_DisplayMode* mode); // 0, or negative on failure
    int (*desktopMode)(int display, SDL_DisplayMode* mode);     // 0, or negative on failure
    int (*setSwapInterval)(int interval);                       // 0 when the driver took it, else negative
    int (*getSwapInterval)();                                   // the interval the driver runs
    // Gamma ramps of 256 entries per channel; 0, or negative when not available.
    int (*getGammaRamp)(SDL_Window* window, uint16_t* red, uint16_t* green, uint16_t* blue);
    int (*setGammaRamp)(SDL_Window* window, const uint16_t* red, const uint16_t* green, const uint16_t* blue);
};
extern DisplayBackend displayBackend;

// The backend that asks SDL (the start value of displayBackend).
extern const DisplayBackend displayBackendSdl;
