#pragma once
// Private declarations shared by the image decoders (image_*.cpp).

#include "engine/core/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The caller's pixel buffer, already clipped: `width` and `height` are the caller's sizes.
struct ImageTarget {
    uint8_t* pixels;
    int64_t pitch;
    int32_t width;
    int32_t height;

    uint32_t* row(int64_t y) const { return reinterpret_cast<uint32_t*>(pixels + y * pitch); }
    void put(int64_t x, int64_t y, uint32_t color) const {
        if (x >= 0 && y >= 0 && x < width && y < height) row(y)[x] = color;
    }
};

// The process-wide palette of output pixels shared by the palette-based decoders. Each decoder fills
// all of it before use. It belongs to this header rather than to a decoder or the dispatcher, so that
// the decoders need nothing from the dispatcher above them.
inline uint32_t image_palette[256];

inline uint32_t image_rgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255) {
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

// Per-format probes: 1 and the size when the data is of that format and declares a usable size.
// Sizes are positive and below 2^31; `size` is at least 16.
int image_pngDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
int image_jpegDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
int image_bmpDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
int image_gifDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
int image_pcxDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
int image_tgaDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// Per-format decoders: 0 or -1 as image_decode.
int image_decodePng(const uint8_t* data, size_t size, const ImageTarget& target);
int image_decodeJpeg(const uint8_t* data, size_t size, const ImageTarget& target);
int image_decodeBmp(const uint8_t* data, size_t size, const ImageTarget& target);
int image_decodeGif(const uint8_t* data, size_t size, const ImageTarget& target);
int image_decodePcx(const uint8_t* data, size_t size, const ImageTarget& target);
int image_decodeTga(const uint8_t* data, size_t size, const ImageTarget& target);

// Which decoder a buffer belongs to, in the order the formats are recognised.
enum class ImageFormat { None, Jpeg, Png, Bmp, Gif, Pcx, Tga };
ImageFormat image_format(const uint8_t* data, size_t size);
// Whether `size` bytes of the format could hold a picture of width x height pixels at all.
bool image_sizeJustified(ImageFormat format, size_t size, int64_t width, int64_t height);
// TGA's recognition rule on its own (header bytes 1 and 2), shared with the probe.
bool image_isTga(const uint8_t* data, size_t size);
