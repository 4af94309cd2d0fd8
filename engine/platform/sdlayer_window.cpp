// The program's SDL window: its handle, OpenGL context and surface, title and icon.
#include "engine/platform/sdlayer_window.h"

#include "engine/core/testreset.h"
#include "engine/platform/startupwindow.h"

#include <cstdio>
#include <cstring>

// The title until the program sets its own.
#define SDLAYER_START_TITLE "Quarn Engine"

// Keeps the state of the SDL window and draws its icon at compile time. No window is made here:
// the handles start null, and the title function also works without one. sdlayer_setWindowTitle
// stores the text first and then applies it, so a title set early can be put on a later window by
// calling again with null. sdlayer_destroyWindow leaves the title and icon alone for that reason.
SDL_Window* sdlayer_window;
SDL_GLContext sdlayer_glContext;
SDL_Surface* sdlayer_windowSurface;
int sdlayer_windowDisplay;
int windowPosX, windowPosY;
uint8_t windowPosValid;

int sdlayer_pendingResize[2];
uint8_t sdlayer_minimized;

char sdlayer_appTitle[SDLAYER_TITLE_BYTES] = SDLAYER_START_TITLE;
SDL_Surface* sdlayer_iconSurface;

namespace {

void sdlayer_window_reset() {
    if (sdlayer_window) sdlayer_destroyWindow();
    // A context without a window is a test's stand-in, never a real one: only forget it.
    sdlayer_glContext = nullptr;
    sdlayer_windowSurface = nullptr;
    sdlayer_windowDisplay = 0;
    windowPosX = windowPosY = 0;
    windowPosValid = 0;
    sdlayer_pendingResize[0] = sdlayer_pendingResize[1] = 0;
    sdlayer_minimized = 0;
    snprintf(sdlayer_appTitle, sizeof sdlayer_appTitle, "%s", SDLAYER_START_TITLE);
    // SDL frees only the surface header here; the pixels belong to iconImage and stay valid for
    // the next surface.
    if (sdlayer_iconSurface) SDL_FreeSurface(sdlayer_iconSurface);
    sdlayer_iconSurface = nullptr;
}
const TestResetHook resetHook(sdlayer_window_reset);

// The icon: a map sector drawn on a grid, on a rounded dark tile.
struct IconImage {
    uint8_t pixels[SDLAYER_ICON_SIZE * SDLAYER_ICON_SIZE * 4] = {};

    constexpr void plot(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= SDLAYER_ICON_SIZE || y >= SDLAYER_ICON_SIZE) return;
        uint8_t* pixel = pixels + (y * SDLAYER_ICON_SIZE + x) * 4;
        // Fully transparent pixels lie outside the rounded tile and stay untouched, so the tile's
        // alpha must be filled in before anything is plotted.
        if (pixel[3] == 0) return;
        pixel[0] = r, pixel[1] = g, pixel[2] = b;
    }
    // Bresenham's line, two pixels wide, with dy kept negative. From (9, 12) to (34, 7), dx = 25,
    // dy = -5 and error starts at 20; the first two steps move only x, and the third reaches (12,
    // 11).
    constexpr void line(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y0 - y1 : y1 - y0;
        int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1, error = dx + dy;
        for (;;) {
            plot(x0, y0, r, g, b);
            plot(x0 + 1, y0, r, g, b);
            if (x0 == x1 && y0 == y1) break;
            int twice = 2 * error;
            if (twice >= dy) error += dy, x0 += stepX;
            if (twice <= dx) error += dx, y0 += stepY;
        }
    }
};

constexpr IconImage makeIcon() {
    IconImage icon;
    constexpr int size = SDLAYER_ICON_SIZE, radius = 7;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // cx and cy count how far a pixel reaches into a corner zone, and are 0 between the
            // zones. Pixel (2, 2) gives 25 + 25 = 50, over 49, so it is transparent; (2, 3) gives
            // 25 + 16 = 41 and is inside.
            int cx = x < radius ? radius - x : x >= size - radius ? x - (size - radius - 1) : 0;
            int cy = y < radius ? radius - y : y >= size - radius ? y - (size - radius - 1) : 0;
            bool inside = cx * cx + cy * cy <= radius * radius;
            uint8_t* pixel = icon.pixels + (y * size + x) * 4;
            pixel[0] = 0x1C, pixel[1] = 0x24, pixel[2] = 0x34, pixel[3] = inside ? 0xFF : 0x00;
            if (inside && (x % 8 == 4 || y % 8 == 4)) pixel[0] = 0x2C, pixel[1] = 0x3A, pixel[2] = 0x52;
        }
    constexpr int corners[][2] = {{9, 12}, {34, 7}, {40, 30}, {22, 40}, {8, 31}};
    constexpr int cornerCount = sizeof corners / sizeof corners[0];
    for (int i = 0; i < cornerCount; i++) {
        const int* from = corners[i];
        const int* to = corners[(i + 1) % cornerCount];
        icon.line(from[0], from[1], to[0], to[1], 0xF2, 0xA5, 0x2A);
    }
    // Drawn after the lines so that the white corner squares lie on top of them.
    for (const auto& corner : corners)
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                icon.plot(corner[0] + dx, corner[1] + dy, 0xFF, 0xFF, 0xFF);
    return icon;
}
constexpr IconImage iconImage = makeIcon();

} // namespace

const uint8_t (&sdlayer_iconPixels)[SDLAYER_ICON_SIZE * SDLAYER_ICON_SIZE * 4] = iconImage.pixels;

SDL_Window* sdlayer_getWindow() {
    return sdlayer_window;
}

void sdlayer_destroyWindow() {
    // The context goes first, while the window it draws to still exists.
    if (sdlayer_glContext) SDL_GL_DeleteContext(sdlayer_glContext);
    sdlayer_glContext = nullptr;
    if (sdlayer_window) SDL_DestroyWindow(sdlayer_window);
    sdlayer_window = nullptr;
    // SDL owns the window surface and frees it with the window, so the pointer is only dropped.
    sdlayer_windowSurface = nullptr;
}

void sdlayer_setWindowTitle(const char* title) {
    if (title && title != sdlayer_appTitle) {
        size_t length = strnlen(title, SDLAYER_TITLE_BYTES - 1);
        // The title may point into sdlayer_appTitle itself, where memcpy would not allow the
        // overlap.
        memmove(sdlayer_appTitle, title, length);
        sdlayer_appTitle[length] = '\0';
        sdlayer_appTitle[SDLAYER_TITLE_BYTES - 1] = '\0';
    }
    // SDL does not copy these pixels, so they must outlive the surface, and being constant they
    // must not be written through it. If creation fails, the title is still set and the next call
    // tries again.
    if (!sdlayer_iconSurface)
        sdlayer_iconSurface = SDL_CreateRGBSurfaceFrom(
            const_cast<uint8_t*>(sdlayer_iconPixels), SDLAYER_ICON_SIZE, SDLAYER_ICON_SIZE, 32,
            SDLAYER_ICON_SIZE * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (SDL_Window* window = sdlayer_getWindow()) {
        SDL_SetWindowTitle(window, sdlayer_appTitle);
        if (sdlayer_iconSurface) SDL_SetWindowIcon(window, sdlayer_iconSurface);
    }
    startupwindow_setTitle(sdlayer_appTitle);
}
