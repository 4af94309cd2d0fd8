#pragma once
// The set-up the GL scene tests share: a hidden GL window of the frame's size and a palette whose
// colours name their indices, so that a frame read back from GL turns into palette indices again.

#include "engine/gl/glapi.h"
#include "engine/map/mapdata.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    // Makes the context current and takes GL's entry points from it; fails with SDL's reason when
    // there is no context.
    testing::AssertionResult makeCurrent() const {
        if (!context) return testing::AssertionFailure() << "no GL context: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, context);
        glapi_resolve(nullptr);
        return testing::AssertionSuccess();
    }
};

// The window of that title, made the first time it is asked for and kept for the rest of the run.
inline GlWindow& glWindowTitled(const std::string& title) {
    static std::map<std::string, std::unique_ptr<GlWindow>> windows;
    std::unique_ptr<GlWindow>& w = windows[title];
    if (!w) w = std::make_unique<GlWindow>(title.c_str());
    return *w;
}

// Palette colour of index i: unique per index, so a read-back colour names its index.
inline void paletteColour(int i, uint8_t* rgb6) {
    rgb6[0] = uint8_t(i & 63);
    rgb6[1] = uint8_t((i >> 6) * 21);
    rgb6[2] = uint8_t((i * 5) & 63);
}

// Tile k of the textured art: texel (x, y) is index (k * 37 + x * 7 + y * 3) % 254 + 1, so that
// neighbouring texels differ and no texel is transparent.
inline GenTile texturedTile(int k, int width = 16, int height = 16) {
    GenTile tile;
    tile.width = int16_t(width);
    tile.height = int16_t(height);
    tile.pixels.resize(size_t(width) * size_t(height));
    for (int x = 0; x < width; x++)
        for (int y = 0; y < height; y++)
            tile.pixels[size_t(x) * size_t(height) + size_t(y)] = uint8_t((k * 37 + x * 7 + y * 3) % 254 + 1);
    return tile;
}

// Writes folder/palette.dat: the colours of paletteColour with 32 identity shades.
inline void writePalette(const std::string& folder) {
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++)
        paletteColour(i, &palette.rgb[i * 3]);
    genpal_writeFile(folder + "/palette.dat", palette);
}

// The GL frame once drawn, as RGBA, rows from the bottom.
inline std::vector<uint8_t> readGlFrame() {
    glFinish();
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// The palette index of each pixel of a frame read by readGlFrame, rows from the top; -1 for a colour
// of no palette entry. The palette file's 6-bit components become 8-bit ones times 4.
inline std::vector<int> paletteIndices(const std::vector<uint8_t>& rgba) {
    std::map<uint32_t, int> index;
    for (int i = 255; i >= 0; i--) {
        uint8_t c[3];
        paletteColour(i, c);
        index[uint32_t(c[0] * 4) << 16 | uint32_t(c[1] * 4) << 8 | uint32_t(c[2] * 4)] = i;
    }
    std::vector<int> out(size_t(W) * H, -1);
    for (int row = 0; row < H; row++)
        for (int col = 0; col < W; col++) {
            const uint8_t* p = &rgba[(size_t(H - 1 - row) * W + col) * 4];
            const auto it = index.find(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            if (it != index.end()) out[size_t(row) * W + col] = it->second;
        }
    return out;
}

// How a GL renderer's frame of some sprites agrees with the software renderer's, each frame given with
// and without them: `area` pixels where the software renderer draws them, `same` of those alike in the
// GL frame, and `stray` pixels elsewhere where the GL frame differs from its own frame without them.
struct FrameAgreement {
    int area = 0, same = 0, stray = 0;
};
inline FrameAgreement frameAgreement(const std::vector<uint8_t>& software,
                                     const std::vector<uint8_t>& softwareBare, const std::vector<int>& gl,
                                     const std::vector<int>& glBare) {
    FrameAgreement a;
    for (size_t i = 0; i < software.size(); i++) {
        if (software[i] != softwareBare[i]) {
            a.area++;
            a.same += gl[i] == software[i];
        } else {
            a.stray += gl[i] != glBare[i];
        }
    }
    return a;
}

// Debugging aids, written when a test's dump variable is set: a frame read by readGlFrame, and a frame
// of palette indices (rows from the top; a negative index, no palette colour, in magenta), as PPM
// files.
inline void dumpGlFrame(const std::string& path, const std::vector<uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", W, H);
    for (int row = 0; row < H; row++)
        for (int col = 0; col < W; col++)
            std::fwrite(&rgba[(size_t(H - 1 - row) * W + col) * 4], 1, 3, f);
    std::fclose(f);
}
template <typename Indices> void dumpIndexedFrame(const std::string& path, const Indices& indices) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", W, H);
    for (const int i : indices) {
        uint8_t c[3] = {255, 0, 255};
        if (i >= 0) {
            paletteColour(i, c);
            for (uint8_t& k : c)
                k = uint8_t(k * 4);
        }
        std::fwrite(c, 1, 3, f);
    }
    std::fclose(f);
}

// Walls (and their masks) take the odd test tiles, ceilings and floors even ones, so neighbouring
// surfaces differ.
inline void assignTestPictures() {
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = walls[w].overpicnum = int16_t((w * 2 + 1) % 64);
    for (int s = 0; s < numsectors; s++) {
        sectors[s].ceilingpicnum = int16_t((s * 6 + 2) % 64);
        sectors[s].floorpicnum = int16_t((s * 10 + 4) % 64);
    }
}

// The model tests' art and room: tiles 0..127 of 16 x 16, tile k of flat colour k + 1, with the
// palette of paletteColour, in folder; and the box room with its walls of tile 70, its floor of 80 and
// its ceiling of 90.
inline void writeFlatArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 128; k++) {
        GenTile tile;
        tile.width = tile.height = 16;
        tile.pixels.assign(256, uint8_t(k + 1));
        art.tiles.push_back(tile);
    }
    ASSERT_EQ(genart_writeFile(folder + "/tiles000.art", art), 0);
    writePalette(folder);
}
inline GenMap flatBoxRoom() {
    GenMap map = genmap_boxRoom();
    for (auto& w : map.walls)
        w.picnum = 70;
    map.sectors[0].floorpicnum = 80;
    map.sectors[0].ceilingpicnum = 90;
    return map;
}
