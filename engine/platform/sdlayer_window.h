#pragma once
// The program's one SDL window: the window itself with its OpenGL context or software surface, its
// title and icon, its saved position and the window events the event pump defers. Setting a video
// mode (sdlayer_video.h) makes the window on first use and changes it in place afterwards; no window
// exists before that. Main thread only.

#include <SDL.h>

#include <cstdint>

enum : int {
    SDLAYER_TITLE_BYTES = 256,
    SDLAYER_ICON_SIZE = 48,
};

extern SDL_Window* sdlayer_window;         // null until the first mode set
extern SDL_GLContext sdlayer_glContext;    // null without OpenGL
extern SDL_Surface* sdlayer_windowSurface; // the window surface (software output only)
extern int sdlayer_windowDisplay;          // the display the window was last placed on
extern int windowPosX, windowPosY;         // the saved window position, from the editor's settings
extern uint8_t windowPosValid;

// Deferred window events, written by the event pump: a pending resize (0 when none) and minimisation.
extern int sdlayer_pendingResize[2];
extern uint8_t sdlayer_minimized;

extern char sdlayer_appTitle[SDLAYER_TITLE_BYTES]; // "Quarn Engine" until the editor sets its own
extern SDL_Surface* sdlayer_iconSurface;           // made over the icon pixels on first title change
// The application icon: 48 x 48 pixels, bytes red, green, blue, alpha.
extern const uint8_t (&sdlayer_iconPixels)[SDLAYER_ICON_SIZE * SDLAYER_ICON_SIZE * 4];

// The program's SDL window, or null while there is none.
SDL_Window* sdlayer_getWindow();
// Deletes the OpenGL context and the window, each when it exists.
void sdlayer_destroyWindow();
// Sets the application title (cut to 255 characters) and applies it to the SDL window with the icon,
// and to the start-up window.
void sdlayer_setWindowTitle(const char* title);
