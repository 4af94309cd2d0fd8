#pragma once
// The software frame surface: the 8-bit frame shown through SDL's window surface when there is no
// OpenGL driver.
//
// It holds the 8-bit frame the engine draws into, a 256-entry palette of packed output pixels in the
// window surface's own format, and the tables that scale the frame to the window by nearest-neighbour
// sampling (the frame is the window's size divided by the upscale factor). Invariants while it exists:
//   - buffer holds frameWidth * frameHeight bytes rounded up to 16, then the column table;
//   - columns[x] = (x * stepX) >> 16 < frameWidth for every output column x;
//   - stepY = outputHeight * 65536 / frameHeight, stepX = frameWidth * 65536 / outputWidth.

#include <cstdint>

struct SoftSurface {
    uint8_t* buffer;    // the 8-bit frame, then the column table (one heap block); null when none
    int32_t frameWidth; // size of the 8-bit frame
    int32_t frameHeight;
    int32_t outputWidth; // size of the window surface
    int32_t outputHeight;
    int32_t stepY;         // 16.16: output rows per frame row
    int32_t stepX;         // 16.16: frame columns per output column
    uint16_t* columns;     // outputWidth entries: the frame column each output column shows
    uint32_t palette[256]; // packed output pixels (the 16-bit blit uses their low 16 bits)
};
extern SoftSurface swsurface;
// While set (the start state), the 32-bit blit uses the processor's 512-bit byte permutes when it has
// them; tests clear it to check the plain path gives the same pixels.
extern bool swsurface_allowWideBlit;

// (Re)creates the surface for a frame of frameWidth x frameHeight shown in an output of
// outputWidth x outputHeight. Every size must be positive (a frame of at most 65535 columns); any
// other size leaves the surface destroyed and returns -1. Returns 0 on success.
int swsurface_create(int frameWidth, int frameHeight, int outputWidth, int outputHeight);
// Frees the buffer and clears every field.
void swsurface_destroy();
// Converts 256 palette entries of four bytes (red, green, blue, one byte not read) into packed output
// pixels for these colour masks (each a run of contiguous bits, or 0 for a missing component). Does
// nothing without a palette or a surface.
void swsurface_setPalette(const uint8_t* rgba, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
// Packs one colour component into a mask: the component's top bits placed at the mask's position.
uint32_t swsurface_packComponent(uint8_t component, uint32_t mask);
// The 8-bit frame, or null when there is no surface.
uint8_t* swsurface_getBuffer();
// Scales the frame into an output of outputWidth x outputHeight pixels whose rows start `pitch` bytes
// apart: 15 or 16 bits per pixel write 2 bytes per pixel, 24 writes 3 (the packed pixel's low three
// bytes, lowest first), 32 writes 4. Other depths, a null destination, a pitch too small for a row or
// no surface do nothing. Output rows below (frameHeight * stepY) >> 16 are not written.
void swsurface_blit(void* destination, int pitch, int bitsPerPixel);

// a * 65536 / b, truncated toward zero, through the engine's table-driven division. b must not be 0.
int64_t divideS64Scaled16(int64_t a, int64_t b);
