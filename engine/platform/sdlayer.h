#pragma once
// The platform layer's process entry, system start and stop, and its small services: message boxes,
// the window title and icon, the SDL version check, the unrecoverable-error exit and the optional
// redirection of standard output.

#include "engine/core/fatal.h"

#include <cstdint>

struct SDL_Surface;

enum : int {
    SDLAYER_TITLE_BYTES = 256,
    SDLAYER_MESSAGE_BYTES = 1536,
    SDLAYER_ICON_SIZE = 48,
    SDLAYER_SCANCODE_COUNT = 512,
};

extern uint8_t sdlayer_sdlVersion[3];              // linked SDL: major, minor, patch; zero until checked
extern char sdlayer_appTitle[SDLAYER_TITLE_BYTES]; // "Quarn Engine" until the editor sets its own
extern SDL_Surface* sdlayer_iconSurface;           // made over the icon pixels on first title change
extern uint8_t sdlayer_noVideo;                    // SDL video did not start
extern uint8_t sdlayer_noGl;                       // no OpenGL library (or no video at all)
extern int sdlayer_displayCount;                   // video displays found at system start
extern int glNoFog;                                // TALMOR_NO_OPENGL_FOG as a base-10 number, 0 when unset
extern int gtkloader_ready;                        // non-zero while GTK is loaded and initialised
// SDL scan code -> engine key number (the PC keyboard's set-1 make codes; keys with the 0xE0 prefix
// have bit 7 set); 0 for no key.
extern uint8_t input_scancodeToKey[SDLAYER_SCANCODE_COUNT];
// The application icon: 48 x 48 pixels, bytes red, green, blue, alpha.
extern const uint8_t (&sdlayer_iconPixels)[SDLAYER_ICON_SIZE * SDLAYER_ICON_SIZE * 4];

// The process entry: prepares the process (heap, logging and crash reports, SDL hints, the driver
// environment, the key table, SDL video, GTK and the start-up window, standard output redirection),
// runs the editor's main function and returns its result. Without an editor it prints one line saying
// so and returns 0.
int sdlayer_main(int argc, char** argv);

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

// Sets the application title (cut to 255 characters) and applies it to the SDL window with the icon,
// and to the start-up window.
void sdlayer_setWindowTitle(const char* title);

// Sets the five SDL hints of start-up.
void sdlayer_setHints();
// Reads TALMOR_NO_OPENGL_FOG into glNoFog and, unless TALMOR_NO_GL_THREADED_OPTIMIZATIONS is present,
// sets __GL_THREADED_OPTIMIZATIONS=1 (unless TALMOR_NO_NVIDIA_THREADED_OPTIMIZATIONS is present) and
// mesa_glthread=true (unless TALMOR_NO_MESA_THREADED_OPTIMIZATIONS is present), never overwriting a
// value already there.
void sdlayer_setDriverEnvironment();
// Clears input_scancodeToKey and fills it from the key table.
void sdlayer_fillScancodeTable();


// The logging library's fatal handler: saves the crash copy of the map, releases the heap, flushes
// the log and ends the process with status 1.
[[noreturn]] void baselayer_fatalHandler();

// When TALMOR_LOGSTDOUT is "TRUE" in any letter case, sends standard output and standard error,
// unbuffered, into "stdout.txt" in the current directory; otherwise leaves both alone.
void baselayer_redirectStdout();
