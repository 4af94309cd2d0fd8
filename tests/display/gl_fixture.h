#pragma once
// The set-up the GL scene tests share: a hidden GL window of the frame's size and a palette whose
// colours name their indices, so that a frame read back from GL turns into palette indices again.

#include "tools/gen/gen_palette.h"

#include <SDL.h>

#include <cstdint>
#include <string>

constexpr int W = 320, H = 240;

// A hidden W x H window with a double-buffered GL context and a 24-bit depth buffer (and an 8-bit
// stencil buffer when asked). `context` stays null when there is no display.
struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    explicit GlWindow(const char* title, bool stencil = false) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        if (stencil) SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        window = SDL_CreateWindow(title, 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
};

// Palette colour of index i: unique per index, so a read-back colour names its index.
inline void paletteColour(int i, uint8_t* rgb6) {
    rgb6[0] = uint8_t(i & 63);
    rgb6[1] = uint8_t((i >> 6) * 21);
    rgb6[2] = uint8_t((i * 5) & 63);
}

// Writes folder/palette.dat: the colours of paletteColour with 32 identity shades.
inline void writePalette(const std::string& folder) {
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++)
        paletteColour(i, &palette.rgb[i * 3]);
    genpal_writeFile(folder + "/palette.dat", palette);
}
