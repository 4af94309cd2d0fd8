// PCX: version 5, run-length encoded, 8 bits per plane, one plane with a 256-colour palette at the end
// of the file, or three planes of red, green and blue.
#include "engine/image/image_local.h"

namespace {

constexpr size_t PCX_HEADER = 128;
constexpr size_t PCX_PALETTE = 768;

void windowSize(const uint8_t* data, int64_t* width, int64_t* height) {
    *width = int64_t(byteorder_le16(data + 8)) - int64_t(byteorder_le16(data + 4)) + 1;
    *height = int64_t(byteorder_le16(data + 10)) - int64_t(byteorder_le16(data + 6)) + 1;
}

} // namespace

int image_pcxDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (size < 12) return 0;
    int64_t w, h;
    windowSize(data, &w, &h);
    if (w <= 0 || h <= 0) return 0;
    *width = int32_t(w);
    *height = int32_t(h);
    return 1;
}

int image_decodePcx(const uint8_t* data, size_t size, const ImageTarget& target) {
    if (size < PCX_HEADER) return -1;
    int64_t width, height;
    windowSize(data, &width, &height);
    if (width < 0 || height < 0) return -1;
    const int planes = data[65];
    const int64_t bytesPerLine = byteorder_le16(data + 66);
    const int64_t lineLength = width > bytesPerLine ? width : bytesPerLine;
    const int64_t columns = width < target.width ? width : target.width;
    const int64_t rows = height < target.height ? height : target.height;

    size_t streamEnd = size;
    if (planes == 1) {
        // The palette is the file's last 768 bytes; a file too short to hold it after the header
        // has no palette.
        if (size < PCX_HEADER + PCX_PALETTE) return -1;
        streamEnd = size - PCX_PALETTE;
        const uint8_t* palette = data + streamEnd;
        for (int i = 0; i < 256; i++)
            image_palette[i] = image_rgba(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    } else if (planes == 3) {
        for (int64_t y = 0; y < rows; y++)
            for (int64_t x = 0; x < columns; x++)
                target.row(y)[x] = 0xFF000000u;
    } else {
        return 0;
    }

    size_t position = PCX_HEADER;
    int runLength = 0;
    uint8_t runValue = 0;
    for (int64_t y = 0; y < rows; y++) {
        uint8_t* out = reinterpret_cast<uint8_t*>(target.row(y));
        for (int plane = 0; plane < planes; plane++) {
            for (int64_t x = 0; x < lineLength; x++) {
                // Runs may cross line and plane ends; a count of 0 writes nothing.
                while (runLength == 0) {
                    // The data ended before the image: what was decoded stays, reported.
                    if (position >= streamEnd) return -1;
                    uint8_t byte = data[position++];
                    if ((byte & 0xC0) == 0xC0) {
                        if (position >= streamEnd) return -1;
                        runLength = byte & 0x3F;
                        runValue = data[position++];
                    } else {
                        runLength = 1;
                        runValue = byte;
                    }
                }
                runLength--;
                if (x >= columns) continue;
                if (planes == 1)
                    reinterpret_cast<uint32_t*>(out)[x] = image_palette[runValue];
                else
                    out[4 * x + 2 - plane] = runValue; // bytes in memory: blue, green, red, alpha
            }
        }
    }
    return 0;
}
