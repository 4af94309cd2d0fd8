#pragma once
// The platform layer's process entry, system start and stop, and its small services: message boxes,
// the SDL version check and the start-up settings of SDL and the video driver. The top of the
// platform layer: it starts and stops the modules below (window, video modes, input, start-up window).

#include "engine/core/fatal.h"

#include <cstdint>

enum : int {
    SDLAYER_MESSAGE_BYTES = 1536,
};

extern uint8_t sdlayer_sdlVersion[3]; // linked SDL: major, minor, patch; zero until checked
extern int glNoFog;                   // TALMOR_NO_OPENGL_FOG as a base-10 number, 0 when unset

// The process entry: prepares the process (heap, logging and crash reports, SDL hints, the driver
// environment, the key table, SDL video, GTK and the start-up window, standard output redirection),
// runs the editor's main function and returns its result. Without an editor it prints one line saying
// so and returns 0. When SDL found no display to show a window on (see below), it says so on standard
// error, naming DISPLAY, and returns 1 before the editor starts.
int sdlayer_main(int argc, char** argv);
// 1 when SDL video, started without SDL_VIDEODRIVER set, has no driver or one that shows nothing
// ("offscreen", "dummy"), as when DISPLAY is unset or names no running X server; else 0. A driver the
// user asked for through SDL_VIDEODRIVER is always taken as meant.
int sdlayer_displayMissing();
// Before SDL video starts, without SDL_VIDEODRIVER set: where no Wayland compositor can be reached (no
// WAYLAND_SOCKET, no absolute WAYLAND_DISPLAY, no absolute XDG_RUNTIME_DIR), sets SDL's driver list to
// every driver SDL has but Wayland, in SDL's order, so that the Wayland client's complaint about
// XDG_RUNTIME_DIR does not come before the program's own word on the display. Otherwise changes nothing.
void sdlayer_skipUnreachableWayland();

// System start, from the engine's pre-initialisation: identifies the processor, checks SDL's version
// (-1 when too old), starts SDL video (a failure sets sdlayer_noVideo and sdlayer_noGl and is not an
// error), starts the 120 Hz timer, loads the OpenGL library (a failure sets sdlayer_noGl) and applies
// the title. Returns 0, or -1 when SDL is too old.
int initsystem();
// Releases input, frees the icon surface, unloads the OpenGL library and quits SDL.
void sdlayer_shutdown();
// Reads the linked SDL version into sdlayer_sdlVersion and logs it; 0 when newer than 2.0.4, else -1.
int sdlayer_checkVersion();

// Shows a modal information box with printf-style text (cut to 1535 characters) and waits for it to
// close: through GTK when it is ready (result 0), else through SDL with tabs shown as spaces (SDL's
// result: 0, or negative when it cannot show the box).
int sdlayer_messageBox(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats the box text as sdlayer_messageBox does into `buffer` (SDLAYER_MESSAGE_BYTES bytes, always
// NUL-terminated); with `tabsToSpaces` every tab becomes a space.
void sdlayer_formatMessageText(char* buffer, bool tabsToSpaces, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Sets the five SDL hints of start-up.
void sdlayer_setHints();
// Reads TALMOR_NO_OPENGL_FOG into glNoFog and, unless TALMOR_NO_GL_THREADED_OPTIMIZATIONS is present,
// sets __GL_THREADED_OPTIMIZATIONS=1 (unless TALMOR_NO_NVIDIA_THREADED_OPTIMIZATIONS is present) and
// mesa_glthread=true (unless TALMOR_NO_MESA_THREADED_OPTIMIZATIONS is present), never overwriting a
// value already there.
void sdlayer_setDriverEnvironment();
// Clears input_scancodeToKey and fills it from the key table.
void sdlayer_fillScancodeTable();
