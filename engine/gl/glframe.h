#pragma once
// The 8-bit GL surface: how an 8-bit frame (the software renderer's 3D view, the 2D editor screen) is
// shown in a GL window. Frames are drawn into a byte buffer of palette indices; showing a frame uploads
// the buffer into a one-channel index texture and draws one quad over the window with a small program
// that looks each index up in a 256 x 1 palette texture (index i samples the texel centre (i + 0.5)/256)
// and applies the colour correction (saturation, contrast, gamma from the video layer).
//
// Invariants: the buffer exists exactly while the surface exists; it is width x height bytes, row 0 at
// the top of the window. The surface's GL objects are made by glframe_create and deleted by
// glframe_destroy (or the next glframe_create). Texture unit 0 holds the index texture, unit 1 the
// palette texture. Main thread only, with the GL context current; GL state goes through the state cache.

#include <cstdint>

// Without a surface: no buffer, no GL objects, every uniform location -1.
struct GLFrameSurface {
    uint8_t* buffer = nullptr; // width x height palette indices (owned); null when there is no surface
    int32_t width = 0;
    int32_t height = 0;
    uint32_t quadBuffer = 0;     // GL buffer of the 4 quad vertices (x, y, z, u, v)
    uint32_t indexTexture = 0;   // width x height, GL_RED, unsigned bytes
    uint32_t paletteTexture = 0; // 256 x 1, GL_RGBA, unsigned bytes
    uint32_t program = 0;
    int32_t textureLocation = -1;         // s_texture
    int32_t paletteLocation = -1;         // s_palette
    int32_t colorCorrectionLocation = -1; // u_colorCorrection; -1 when the program has none
};
extern GLFrameSurface glFrame;

// (Re)creates the surface at width x height: destroys an existing one, resets the GL state cache,
// allocates the buffer (running out of memory ends the process), makes the quad, the index texture,
// the palette texture (from the palette module's current 8-bit output table when there is one) and the
// program, and leaves the program current with the quad's attribute arrays enabled, unit 0 active and
// the index texture bound. Returns true.
bool glframe_create(int32_t width, int32_t height);
// When a surface exists: frees the buffer, deletes the quad buffer, disables attribute arrays 0 and 1,
// deletes both textures, unbinds the program (through the state cache) and deletes it. Otherwise
// nothing.
void glframe_destroy();
// The buffer to draw the frame into, or null when there is no surface.
uint8_t* glframe_getBuffer();
// Uploads 256 RGBA entries (1024 bytes) into the palette texture on unit 1, making that texture on
// first use; unit 1 stays active. Nothing when `rgba` is null or there is no surface.
void glframe_setPalette(const uint8_t* rgba);
// Compiles a shader of the GL type from `text`. On failure prints "Compile Status: %u\n" and, when the
// info log is not empty, "Log:\n%s\n" on the console. Returns the shader name (also when compiling
// failed), or 0 when the driver could not create a shader.
uint32_t glframe_compileShader(uint32_t type, const char* text);
// Shows the buffer: sends the colour correction, makes unit 0 active, uploads the whole buffer into
// the bound index texture and draws the quad. Needs the surface's program, index texture and attribute
// arrays current (glframe_rebindTexture restores the texture after other drawing). Nothing without a
// surface.
void glframe_blit();
// Makes unit 0 active and binds the index texture (through the state cache).
void glframe_rebindTexture();
