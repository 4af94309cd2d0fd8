// TGA: colour-mapped (1, 9), true-colour (2, 10) and grey (3, 11) images, run-length encoded in types
// 9 to 11, stored bottom-up or top-down and left-to-right or right-to-left.
#include "engine/image/image_local.h"

bool image_isTga(const uint8_t* data, size_t size) {
    if (size < 19 || data[1] > 1) return false;
    switch (data[2]) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
        return true;
    default:
        return false;
    }
}

namespace {

struct TgaHeader {
    int imageType;
    int64_t width;
    int64_t height;
    int pixelBytes; // 1 to 4
    bool mapped;    // pixels are colour-map indices (types 1 and 9 only)
    bool runLength;
    bool topDown;
    bool rightToLeft;
    int64_t mapFirst;  // index of the first map entry
    int64_t mapLength; // entries in the map
    int mapEntryBytes; // 1 to 4
    size_t mapStart;   // offset of the map in the data
    size_t pixelStart; // offset of the pixel data
};

// 1 with the header filled in when the file is a TGA this decoder reads.
int readHeader(const uint8_t* data, size_t size, TgaHeader* header) {
    if (!image_isTga(data, size) || size < 18) return 0;
    const int depth = data[16];
    const int descriptor = data[17];
    if ((depth != 8 && depth != 16 && depth != 24 && depth != 32) || descriptor >= 64) return 0;
    header->imageType = data[2];
    header->width = byteorder_le16(data + 12);
    header->height = byteorder_le16(data + 14);
    if (header->width == 0 || header->height == 0) return 0;
    header->pixelBytes = depth / 8;
    header->mapped = header->imageType == 1 || header->imageType == 9;
    header->runLength = header->imageType >= 9;
    header->topDown = (descriptor & 0x20) != 0;
    header->rightToLeft = (descriptor & 0x10) != 0;
    header->mapFirst = byteorder_le16(data + 3);
    header->mapLength = byteorder_le16(data + 5);
    header->mapEntryBytes = (data[7] + 7) / 8;
    header->mapStart = 18 + size_t(data[0]);
    header->pixelStart = header->mapStart;
    // A true-colour or grey image may carry a colour map it does not use: it is passed over.
    if (data[1] == 1) header->pixelStart += size_t(header->mapLength) * size_t(header->mapEntryBytes);
    if (header->mapped) {
        if (data[1] != 1 || header->mapEntryBytes < 1 || header->mapEntryBytes > 4) return 0;
        if (depth != 8 && depth != 16) return 0;
    }
    return 1;
}

inline uint32_t convert(const uint8_t* in, int bytes) {
    switch (bytes) {
    case 1:
        return image_rgba(in[0], in[0], in[0]);
    case 2: {
        // 5 bits per channel; the attribute bit is not alpha here.
        uint32_t pixel = byteorder_le16(in);
        return image_rgba((pixel >> 7) & 0xF8, (pixel >> 2) & 0xF8, (pixel << 3) & 0xF8);
    }
    case 3:
        return image_rgba(in[2], in[1], in[0]);
    default:
        return image_rgba(in[2], in[1], in[0], in[3]);
    }
}

// The output pixel of the file pixel at `in`, or false when a map index lies outside the map.
inline bool pixelOf(const uint8_t* data, const TgaHeader& header, const uint8_t* in, uint32_t* color) {
    if (!header.mapped) {
        *color = convert(in, header.pixelBytes);
        return true;
    }
    int64_t index = header.pixelBytes == 1 ? int64_t(in[0]) : int64_t(byteorder_le16(in));
    int64_t entry = index - header.mapFirst;
    if (entry < 0 || entry >= header.mapLength) return false;
    *color = convert(data + header.mapStart + entry * header.mapEntryBytes, header.mapEntryBytes);
    return true;
}

} // namespace

int image_tgaDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    TgaHeader header;
    if (!readHeader(data, size, &header)) return 0;
    *width = int32_t(header.width);
    *height = int32_t(header.height);
    return 1;
}

int image_decodeTga(const uint8_t* data, size_t size, const ImageTarget& target) {
    TgaHeader header;
    if (!readHeader(data, size, &header)) return -1;
    if (header.pixelStart > size) return -1;
    const int64_t width = header.width;
    const int64_t height = header.height;
    const int bytes = header.pixelBytes;

    if (!header.runLength) {
        // Uncompressed: every row's place in the file is known, so only the rows shown are read.
        const int64_t rowBytes = width * bytes;
        for (int64_t row = 0; row < height; row++) {
            int64_t y = header.topDown ? row : height - 1 - row;
            if (y >= target.height) continue;
            int64_t offset = int64_t(header.pixelStart) + row * rowBytes;
            if (offset >= int64_t(size)) break;
            int64_t available = (int64_t(size) - offset) / bytes;
            int64_t count = width < available ? width : available;
            for (int64_t column = 0; column < count; column++) {
                int64_t x = header.rightToLeft ? width - 1 - column : column;
                if (x >= target.width) continue;
                uint32_t color;
                if (!pixelOf(data, header, data + offset + column * bytes, &color)) return -1;
                target.row(y)[x] = color;
            }
        }
        // A file cut off inside the pixels keeps the rows it holds, but is reported.
        return int64_t(header.pixelStart) + height * rowBytes > int64_t(size) ? -1 : 0;
    }

    // Run-length packets may cross rows, so the stream is walked from its start.
    size_t position = header.pixelStart;
    int64_t row = 0, column = 0;
    while (row < height && position < size) {
        const int packet = data[position++];
        const int64_t count = (packet & 0x7F) + 1;
        const bool repeated = packet >= 128;
        uint32_t color = 0;
        for (int64_t i = 0; i < count && row < height; i++) {
            if (i == 0 || !repeated) {
                if (size - position < size_t(bytes)) return -1; // cut off: what was decoded stays
                if (!pixelOf(data, header, data + position, &color)) return -1;
                position += bytes;
            }
            int64_t y = header.topDown ? row : height - 1 - row;
            int64_t x = header.rightToLeft ? width - 1 - column : column;
            if (x < target.width && y < target.height) target.row(y)[x] = color;
            if (++column == width) {
                column = 0;
                row++;
            }
        }
    }
    return row < height ? -1 : 0;
}
