// Format recognition and dispatch to the per-format decoders.
#include "engine/image/image.h"

#include "engine/image/image_local.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/files/vfs.h"

#include <algorithm>

ImageFormat image_format(const uint8_t* data, size_t size) {
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return ImageFormat::Jpeg;
    if (size >= 8 && memcmp(data, pngSignature, 8) == 0) return ImageFormat::Png;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFormat::Bmp;
    if (size >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F') return ImageFormat::Gif;
    if (size >= 4 && data[0] == 0x0A && data[1] == 0x05 && data[2] == 0x01 && data[3] == 0x08)
        return ImageFormat::Pcx;
    if (image_isTga(data, size)) return ImageFormat::Tga;
    return ImageFormat::None;
}

namespace {

// The most pixels one byte of a format's data can produce, from its densest coding: PNG 8 one-bit
// pixels per byte of filtered data, which deflate packs at most 1032:1; a JPEG block of 64 pixels
// costs at least one bit; one 12-bit GIF code stands for at most 4096 pixels; one-bit BMP rows; a PCX
// run of 63 pixels in two bytes; a TGA run of 128 pixels in two.
int64_t pixelsPerByte(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return 8 * 1032;
    case ImageFormat::Jpeg:
        return 64 * 8;
    case ImageFormat::Gif:
        return 4096 * 8 / 12 + 1;
    case ImageFormat::Bmp:
        return 8;
    case ImageFormat::Pcx:
        return 32;
    case ImageFormat::Tga:
        return 64;
    case ImageFormat::None:
        break;
    }
    return 0;
}

} // namespace

bool image_sizeJustified(ImageFormat format, size_t size, int64_t width, int64_t height) {
    return width * height <= int64_t(size) * pixelsPerByte(format);
}

namespace {

// The declared size from the first `headSize` bytes, justified against `fileSize` bytes of data.
// 1 with the size; 0 when there is none; -1 when the head is a PNG or JPEG whose size may lie past it.
int probe(const uint8_t* head, size_t headSize, size_t fileSize, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    if (!head || fileSize < 16 || headSize < std::min<size_t>(fileSize, 16)) return 0;
    int32_t w = 0, h = 0;
    int found = 0;
    const ImageFormat format = image_format(head, headSize);
    switch (format) {
    case ImageFormat::Jpeg:
        found = image_jpegDimensions(head, headSize, &w, &h);
        break;
    case ImageFormat::Png:
        found = image_pngDimensions(head, headSize, &w, &h);
        break;
    case ImageFormat::Bmp:
        found = image_bmpDimensions(head, headSize, &w, &h);
        break;
    case ImageFormat::Gif:
        found = image_gifDimensions(head, headSize, &w, &h);
        break;
    case ImageFormat::Pcx:
        found = image_pcxDimensions(head, headSize, &w, &h);
        break;
    case ImageFormat::Tga:
        found = image_tgaDimensions(head, headSize, &w, &h);
        break;
    case ImageFormat::None:
        break;
    }
    // A size the data could never fill (a 16384 x 16384 header on a few hundred bytes) is refused here,
    // before any caller allocates a picture for it.
    if (found && w > 0 && h > 0 && image_sizeJustified(format, fileSize, w, h)) {
        *width = w;
        *height = h;
        return 1;
    }
    // Only these two walk segments of the file to their size; the others keep it at a fixed place.
    const bool walks = format == ImageFormat::Png || format == ImageFormat::Jpeg;
    return !found && walks && headSize < fileSize ? -1 : 0;
}

} // namespace

void image_getDimensions(const uint8_t* data, int32_t size, int32_t* width, int32_t* height) {
    if (size < 0) size = 0;
    probe(data, size_t(size), size_t(size), width, height);
}

int image_headerDimensions(const uint8_t* head, int32_t headSize, int64_t fileSize, int32_t* width,
                           int32_t* height) {
    *width = 0;
    *height = 0;
    if (headSize < 0 || fileSize < headSize) return 0;
    // The head's own size decides what the formats' recognition sees, as it does for the whole file
    // while the head holds all the fixed-place fields.
    if (headSize < IMAGE_HEADER_BYTES && headSize < fileSize) return -1;
    return probe(head, size_t(headSize), size_t(fileSize), width, height);
}

int image_decode(const uint8_t* data, int32_t size, uint8_t* pixels, int32_t pitch, int32_t width,
                 int32_t height) {
    if (!data || size <= 0 || !pixels) return -1;
    ImageTarget target{pixels, pitch, width < 0 ? 0 : width, height < 0 ? 0 : height};
    size_t length = size_t(size);
    const ImageFormat format = image_format(data, length);
    // The decoders' own tables (a progressive JPEG's coefficients) grow with the declared size.
    int32_t declaredWidth, declaredHeight;
    image_getDimensions(data, size, &declaredWidth, &declaredHeight);
    if (format != ImageFormat::None && declaredWidth == 0) return -1;
    switch (format) {
    case ImageFormat::Jpeg:
        return image_decodeJpeg(data, length, target);
    case ImageFormat::Png:
        return image_decodePng(data, length, target);
    case ImageFormat::Bmp:
        return image_decodeBmp(data, length, target);
    case ImageFormat::Gif:
        return image_decodeGif(data, length, target);
    case ImageFormat::Pcx:
        return image_decodePcx(data, length, target);
    case ImageFormat::Tga:
        return image_decodeTga(data, length, target);
    case ImageFormat::None:
        break;
    }
    return -1;
}

uint32_t* image_decodeFileBuffer(int32_t size, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    if (!vfs_wholeFileBuffer || size <= 0 || size > vfs_wholeFileCapacity) return nullptr;
    int32_t w, h;
    image_getDimensions(vfs_wholeFileBuffer, size, &w, &h);
    // Sizes come from the file: refuse what does not fit before allocating anything.
    const int64_t pixels = int64_t(w) * int64_t(h);
    if (w <= 0 || h <= 0 || pixels > IMAGE_MAXPIXELS || int64_t(w) * 4 > INT32_MAX) {
        LOG_F(LOG_WARNING,
              "Image of %d bytes refused: no usable size, or more pixels than its data can hold.", size);
        return nullptr;
    }
    uint32_t* picture = static_cast<uint32_t*>(memory_calloc(size_t(pixels), sizeof(uint32_t)));
    if (image_decode(vfs_wholeFileBuffer, size, reinterpret_cast<uint8_t*>(picture), w * 4, w, h) < 0) {
        LOG_F(LOG_WARNING, "Image of %d bytes (%d x %d) refused: its data is damaged or ends early.", size, w,
              h);
        memory_free(picture);
        return nullptr;
    }
    *width = w;
    *height = h;
    return picture;
}
