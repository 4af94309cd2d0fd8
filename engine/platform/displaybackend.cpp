// The SDL display backend.
#include "engine/platform/displaybackend.h"

#include "engine/core/testreset.h"

namespace {

int sdlDisplayCount() {
    return SDL_GetNumVideoDisplays();
}
const char* sdlDisplayName(int display) {
    return SDL_GetDisplayName(display);
}
int sdlModeCount(int display) {
    return SDL_GetNumDisplayModes(display);
}
int sdlMode(int display, int index, SDL_DisplayMode* mode) {
    return SDL_GetDisplayMode(display, index, mode);
}
int sdlDesktopMode(int display, SDL_DisplayMode* mode) {
    return SDL_GetDesktopDisplayMode(display, mode);
}
int sdlSetSwapInterval(int interval) {
    return SDL_GL_SetSwapInterval(interval);
}
// SDL also answers 0 when it cannot determine the interval, so 0 does not prove that vertical sync
// is off.
int sdlGetSwapInterval() {
    return SDL_GL_GetSwapInterval();
}
int sdlGetGammaRamp(SDL_Window* window, uint16_t* red, uint16_t* green, uint16_t* blue) {
    return SDL_GetWindowGammaRamp(window, red, green, blue);
}
int sdlSetGammaRamp(SDL_Window* window, const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    return SDL_SetWindowGammaRamp(window, red, green, blue);
}

// Copies the whole table back, so a test that replaced a single entry is undone as well.
void displaybackend_reset() {
    displayBackend = displayBackendSdl;
}
const TestResetHook resetHook(displaybackend_reset);

} // namespace

// Filled by position, so the order must match the members of DisplayBackend. displayCount and
// getSwapInterval share a signature; swapping them would still compile.
const DisplayBackend displayBackendSdl = {
    sdlDisplayCount,    sdlDisplayName,     sdlModeCount,    sdlMode,         sdlDesktopMode,
    sdlSetSwapInterval, sdlGetSwapInterval, sdlGetGammaRamp, sdlSetGammaRamp,
};
// A copy, so replacing entries here leaves displayBackendSdl intact for the reset.
DisplayBackend displayBackend = displayBackendSdl;
