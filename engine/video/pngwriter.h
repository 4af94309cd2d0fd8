#pragma once
// A small PNG writer: signature, IHDR, an optional tEXt and PLTE, one IDAT deflated with zlib and IEND,
// every chunk closed by its CRC-32. One image at a time: the palette and text set before a write belong
// to that write, which discards them.

#include <cstdint>
#include <cstdio>

enum : int32_t {
    PNG_COLOUR_RGB = 2,     // three bytes per pixel
    PNG_COLOUR_PALETTE = 3, // one palette index per pixel
};

// Copies count (1..256) entries of r, g, b as the palette of the next image. A count outside 1..256 or
// null entries clears it.
void pngwriter_setPalette(const uint8_t* entries, int32_t count);
// Sets the tEXt data of the next image: keyword, a 0 byte, then text without its terminator. The length
// is kept in one byte, so data longer than 255 bytes (or a keyword of 0 or more than 79 bytes) is
// refused: -1, and the next image has no text. 0 when set.
int pngwriter_setText(const char* keyword, const char* text);
// Writes a whole PNG of width x height pixels (rows of width x 3 bytes for PNG_COLOUR_RGB, width bytes
// otherwise, top row first) to an open file; the caller opens and closes it. 0 when everything was
// written; -1 when a size is out of range (the raw image, a filter byte per row included, is limited to
// 1 GiB), or a write or the deflate failed (the file then holds a partial
// image). The file is flushed before the result is given. Colour types 0 (grey, one byte per pixel),
// PNG_COLOUR_RGB and PNG_COLOUR_PALETTE are taken. The palette and text are discarded either way.
int pngwriter_write(FILE* file, int32_t width, int32_t height, int32_t colourType, const uint8_t* pixels);
// Writes one chunk (length, type, data, CRC-32 of type and data) to the file of the write in progress;
// with compress not 0 the data are deflated first and the chunk holds the deflated bytes. 0, or -1 when
// the write or the deflate failed or there is no file.
int pngwriter_writeChunk(int32_t length, const char type[4], const uint8_t* data, int32_t compress);
