#pragma once
// A headless 3D view: an 8-bit frame without a window, the renderer's per-resolution buffers for it, a
// map and the art of a folder, one frame of the 3D view, and the frame written as PNG. The render tool and
// the renderer's tests and benchmarks draw through it.

#include <cstdint>
#include <string>

// Builds the engine's tables (division, lookup), points the map arrays at their storage, sets every
// palette's tint to white when no replacements have been set up yet and makes the default parallax sky
// when there is none. Returns 0.
int renderview_initEngine();
// Makes a width x height 8-bit frame and the buffers of that resolution, with the view window over the
// whole frame, viewing range and aspect 1.0. Replaces a frame made before. 0, or -1 for a size outside
// 64..8192 x 48..8192.
int renderview_openFrame(int width, int height);
// Sets the view window to the inclusive rectangle (inside the frame) and the aspect values for it.
void renderview_setWindow(int x1, int y1, int x2, int y2);
// Frees the frame and the buffers.
void renderview_closeFrame();
// The frame (width x height bytes, rows width bytes apart), null without one.
uint8_t* renderview_frame();
int renderview_width();
int renderview_height();

// Adds the folder to the file search and loads "tiles000.art" on and "palette.dat" from it, then makes
// palette 0 current. 0, or -1 when the folder cannot be searched or no palette with shade tables was
// found.
int renderview_loadArt(const std::string& folder);
// Loads a map file; the result of the map reader (0 or more on success) and the start position.
int renderview_loadMap(const std::string& path, int32_t* x, int32_t* y, int32_t* z, int16_t* angle,
                       int16_t* sector);
// Draws the opaque world (render mode 0) from the camera: one drawrooms, with the frame kept as it was
// where nothing is drawn and the frame's sprites left in the tsprite list. Returns drawrooms' result.
int renderview_draw(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector);
// Draws the whole 3D view (render mode 0) from the camera: the storeys seen through room-over-room
// bunches, the camera's storey, then its sprites and masked walls. With `spritePass` (the game's pass
// over the view's sprites, as the editor runs it) that runs over each storey's sprites before they are
// drawn. Returns the camera pass's drawrooms result.
int renderview_drawView(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector,
                        void (*spritePass)() = nullptr);
// Writes the frame as a paletted PNG with palette 0's colours. 0, or -1 when the file cannot be
// written.
int renderview_writePng(const std::string& path);
