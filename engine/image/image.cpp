// Format recognition and dispatch to the per-format decoders.
#include "engine/image/image.h"

#include "engine/image/image_local.h"
#include "engine/core/memory.h"
#include "engine/files/vfs.h"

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

void image_getDimensions(const uint8_t* data, int32_t size, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    if (!data || size < 16) return;
    size_t length = size_t(size);
    int32_t w = 0, h = 0;
    int found = 0;
    switch (image_format(data, length)) {
    case ImageFormat::Jpeg:
        found = image_jpegDimensions(data, length, &w, &h);
        break;
    case ImageFormat::Png:
        found = image_pngDimensions(data, length, &w, &h);
        break;
    case ImageFormat::Bmp:
        found = image_bmpDimensions(data, length, &w, &h);
        break;
    case ImageFormat::Gif:
        found = image_gifDimensions(data, length, &w, &h);
        break;
    case ImageFormat::Pcx:
        found = image_pcxDimensions(data, length, &w, &h);
        break;
    case ImageFormat::Tga:
        found = image_tgaDimensions(data, length, &w, &h);
        break;
    case ImageFormat::None:
        break;
    }
    if (found && w > 0 && h > 0) {
        *width = w;
        *height = h;
    }
}

int image_decode(const uint8_t* data, int32_t size, uint8_t* pixels, int32_t pitch, int32_t width,
                 int32_t height) {
    if (!data || size <= 0 || !pixels) return -1;
    ImageTarget target{pixels, pitch, width < 0 ? 0 : width, height < 0 ? 0 : height};
    size_t length = size_t(size);
    switch (image_format(data, length)) {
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
    if (w <= 0 || h <= 0 || pixels > IMAGE_MAXPIXELS || int64_t(w) * 4 > INT32_MAX) return nullptr;
    uint32_t* picture = static_cast<uint32_t*>(memory_calloc(size_t(pixels), sizeof(uint32_t)));
    if (image_decode(vfs_wholeFileBuffer, size, reinterpret_cast<uint8_t*>(picture), w * 4, w, h) < 0) {
        memory_free(picture);
        return nullptr;
    }
    *width = w;
    *height = h;
    return picture;
}
