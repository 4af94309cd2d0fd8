#pragma once
// Image decoders: PNG, JPEG, GIF, BMP, PCX and TGA held in memory, turned into 32-bit pixels.
//
// Output pixels are 0xAARRGGBB in native (little-endian) order, so the bytes in memory are blue, green,
// red, alpha; opaque pixels have alpha 255. The caller's buffer has rows `pitch` bytes apart and pixel
// (x, y) at byte y * pitch + 4 * x. A decoder writes only pixels inside the image whose x is below the
// caller's width and whose y is below the caller's height; every other byte of the buffer is left as it
// was. The format is recognised from the first bytes of the data, never from a name.
//
// Every decoder reads through bounds-checked offsets: it never reads outside [data, data + size), and
// every size taken from a file is computed in 64 bits and checked. Decoder state (palette, tables) is
// one process-wide instance: main thread only.

#include <cstdint>

// Largest picture image_decodeFileBuffer allocates, in pixels (16384 x 16384).
constexpr int64_t IMAGE_MAXPIXELS = int64_t(1) << 28;

// The width and height the image declares (for GIF the logical screen, for a top-down BMP the absolute
// height). Both are 0 when the data is shorter than 16 bytes, no format is recognised, the header
// gives a size that is not positive or does not fit in 31 bits, or the data is too short to hold that
// many pixels in the format's densest coding (so callers never allocate for a picture the data cannot
// fill).
void image_getDimensions(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);

// How much of a file's start image_headerDimensions wants to see: more than every format's fixed
// header, and room for the segments a PNG or JPEG may put before its size.
constexpr int32_t IMAGE_HEADER_BYTES = 256 << 10;

// The size image_getDimensions gives for a whole file of `fileSize` bytes, taken from its first
// `headSize` bytes only, so that a caller can refuse a picture before reading or decoding the file.
// The head is the file's first min(fileSize, IMAGE_HEADER_BYTES) bytes or more. Returns 1 with the
// size; 0 (sizes 0) when the file holds no image or a size image_getDimensions refuses; -1 (sizes 0)
// when only the whole file can tell: a PNG or JPEG whose size lies past the head, or a head shorter
// than asked for.
int image_headerDimensions(const uint8_t* head, int32_t headSize, int64_t fileSize, int32_t* width,
                           int32_t* height);

// Decodes the image into `pixels` (rows `pitch` bytes apart, `width` x `height` pixels visible).
// Returns 0 on success, -1 when the data is not a decodable image: unrecognised, a refused variant
// (16-bit PNG, lossless or arithmetic JPEG, RLE BMP, ...), a structural error or an index read from the
// file that points outside its table, or a size image_getDimensions refuses. When the pixel data ends
// before the image is complete, or a deflate or LZW stream is corrupt, the pixels decoded so far stay
// written and the result is -1. A sequential JPEG needs only the rows the caller shows, so it may
// succeed on data cut off below them.
int image_decode(const uint8_t* data, int32_t size, uint8_t* pixels, int32_t pitch, int32_t width,
                 int32_t height);

// Decodes the first `size` bytes of vfs_wholeFileBuffer into a newly allocated picture of
// width x height pixels (pitch 4 x width, zero where the data gave no pixel), and stores the size in
// *width and *height. Returns null (and sizes 0, with a warning) when the image cannot be decoded,
// ends early, or its picture would be larger than IMAGE_MAXPIXELS pixels or than its data can fill.
// The caller frees the picture with memory_free.
uint32_t* image_decodeFileBuffer(int32_t size, int32_t* width, int32_t* height);
