#pragma once
// Calls from the engine into layers above it (and into engine modules that are built later), through
// tables of function pointers that those layers fill at start-up. An empty entry means the layer is
// not there: every caller checks the entry and does the documented nothing.

#include <cstdint>

// The editor (filled by the editor library's registration function before main runs it).
struct EditorCalls {
    int (*main)(int argc, char** argv);  // editor_main: the program's exit status
    void (*crashSave)();                 // editor_crashSave: save the current map as the crash copy
    // The editor's wall hint table: one int16 per wall, the wall's former nextwall where the editor's
    // sector detaching cut a link; null (or an empty entry) while no such cut is pending.
    const int16_t* (*wallHintTable)();
    // The editor's "forcesetup" and "usecwd" settings, which the start-up window's dialog shows and
    // changes: their addresses, or null when there are none.
    int* (*forceSetupSetting)();
    int* (*useCwdSetting)();
};
extern EditorCalls editorCalls;

// The tile store (built later in the engine).
struct ArtCalls {
    int (*tileHeight)(int tile);   // height in pixels of the tile, 0 when it has none
    int (*tileYOffset)(int tile);  // the tile's signed picture y offset
};
extern ArtCalls artCalls;

// The on-screen console (filled by the console module when it starts). Until then, commands are not
// registered and console text is dropped.
struct OsdCommandArgs;
using OsdCommandHandler = int (*)(const OsdCommandArgs* args);
struct ConsoleCalls {
    // osd_registerFunction: adds a console command with its help text; 0, or -1 when refused.
    int (*registerFunction)(const char* name, const char* help, OsdCommandHandler handler);
    // osd_print: queues already formatted text for the console; any thread may call it.
    void (*print)(const char* text);
    // The console's error and warning (second) prefixes: colour codes, or null when none is set.
    const char* (*errorPrefix)();
    const char* (*warningPrefix)();
};
extern ConsoleCalls consoleCalls;

// The GTK loader and the start-up window (filled by their module). Empty entries: the program runs
// without GTK (no start-up window, message boxes through SDL).
struct StartupWindowCalls {
    int (*gtkLoad)();                             // gtkloader_load: 0 loaded, 1 already loaded, -1 failed
    int (*gtkInitCheck)(int* argc, char*** argv); // gtk_init_check: non-zero when GTK can run
    void (*makeIcon)(const unsigned char* rgbaPixels, int width, int height); // gtkloader_icon, default icon
    int (*open)();                       // startupwindow_open: 0, 1 already open, -1 failed
    int (*windowExists)();               // non-zero while the start-up window is open
    int (*appendText)(const char* text); // startupwindow_appendText
    void (*setTitle)(const char* title); // gtk_window_set_title on the start-up window
    void (*messageBox)(const char* title,
                       const char* text); // modal GTK information dialog, then drain events
    void (*closeWindowAndIcon)();         // destroy the window if open, release gtkloader_icon
    void (*gtkUnload)();                  // gtkloader_unload
};
extern StartupWindowCalls startupWindowCalls;

// Platform services of modules built later: the timer, the input state and the video window.
struct SDL_Window;
struct PlatformCalls {
    int (*timerInit)(int ticksPerSecond); // timer_init
    void (*releaseInput)();     // sdlayer_releaseInput: grab and relative mode off, controllers closed
    SDL_Window* (*window)();    // the program's SDL window, or null while there is none
    void (*clearFrameBuffer)(); // frameBuffer = null, frameBytesPerLine = 0
    // The engine's mode switches, which the event pump uses to apply a window resize: the 3D view's
    // mode (videoSwitchTo3d) and the 2D mode (videoSwitchTo2d). Empty: the resize is dropped.
    int (*switchTo3d)(int fullscreen, int width, int height, int bitsPerPixel, int upscale);
    int (*switchTo2d)(int fullscreen, int width, int height, int upscale);
};
extern PlatformCalls platformCalls;

// The map model (engine modules built beside the base layer). Empty entries read as 0.
struct MapCalls {
    int (*yaxInMap)();  // the editor-status flag: non-zero once the editor has started
};
extern MapCalls mapCalls;
