#pragma once
// The CPU side of uploads: halving mip levels, filling transparent edges, and the image probes. Below
// prism_upload (which calls these and re-exports them): nothing here calls into the GL uploads.
//
// Pixels are 4 bytes per texel in the order B, G, R, A. Sizes read from files are checked against the
// driver's maximum texture size before anything is allocated.
// Main thread only.

#include <cstdint>

// Gives transparent texels the average colour of their opaque neighbours (masked and translucent
// methods only), so filtered cut-out edges do not bleed black; alpha stays 0.
void prism_fillTransparentEdges(uint8_t* pixels, int32_t contentWidth, int32_t contentHeight,
                                int32_t texWidth, int32_t texHeight, uint32_t flags);
// Halves a level in place: each texel the average of the up-to-four texels under it that are not
// transparent. Returns the new size through the pointers.
void prism_halveLevel(uint8_t* pixels, int32_t* width, int32_t* height);
// True when the file is a decodable image or a single-tile ART file with sides 1 to the driver's
// maximum; gives its size, texture size (powers of two without GLFEATURE_NPOT) and whether it is ART.
// The file is left in the file system's whole-file buffer.
bool prism_readImageSize(const char* fileName, int32_t* length, int32_t* width, int32_t* height,
                         int32_t* texWidth, int32_t* texHeight, bool* isArt);
// The picture as B G R A texels of its texture size (zero outside the picture), through the brightness
// and the tint; null (sizes 0) when it cannot be read.
uint8_t* prism_loadImageRGBA(const char* fileName, int32_t* length, int32_t* width, int32_t* height,
                             int32_t* texWidth, int32_t* texHeight, bool* cutoutAlpha, uint16_t tintEffect,
                             int32_t tintPalette, bool* allOpaque);
// The slow-load flag: set when a picture was read from its file; the "cached" log lines clear it.
extern bool prismUploadTimingFlag;
