// BMP: the 12-byte (OS/2) and 40-byte-or-longer (Windows) headers; 1, 4, 8, 16, 24 and 32 bits per
// pixel, uncompressed or with bit-field masks.
#include "engine/image/image_local.h"

namespace {

struct BmpHeader {
    int64_t width;
    int64_t height; // absolute
    bool topDown;
    uint32_t bitCount;
    uint32_t compression;
    uint32_t headerSize;
    uint32_t dataOffset;
};

// 1 with the header filled in when the fields are present and the planes field is 1.
int readHeader(const uint8_t* data, size_t size, BmpHeader* header) {
    if (size < 26) return 0;
    header->headerSize = byteorder_le32(data + 14);
    header->dataOffset = byteorder_le32(data + 10);
    int64_t height;
    if (header->headerSize == 12) {
        if (byteorder_le16(data + 22) != 1) return 0;
        header->width = byteorder_le16(data + 18);
        height = byteorder_le16(data + 20);
        header->bitCount = byteorder_le16(data + 24);
        header->compression = 0;
    } else {
        if (size < 34 || byteorder_le16(data + 26) != 1) return 0;
        header->width = int32_t(byteorder_le32(data + 18));
        height = int32_t(byteorder_le32(data + 22));
        header->bitCount = byteorder_le16(data + 28);
        header->compression = byteorder_le32(data + 30);
    }
    // The height keeps its sign in the file: negative means the rows are stored top row first.
    header->topDown = height < 0;
    header->height = height < 0 ? -height : height;
    return 1;
}

// Position and width of a bit-field mask's channel.
struct Channel {
    uint32_t mask;
    int shift;
    int bits;
};

Channel channelOf(uint32_t mask) {
    if (!mask) return {0, 0, 0};
    int shift = __builtin_ctz(mask);
    int bits = 32 - __builtin_clz(mask) - shift;
    return {mask, shift, bits};
}

// The channel's most significant 8 bits; narrower channels are shifted up with zero low bits.
inline uint32_t channelValue(const Channel& channel, uint32_t pixel) {
    uint32_t value = (pixel & channel.mask) >> channel.shift;
    return channel.bits >= 8 ? (value >> (channel.bits - 8)) & 0xFF : (value << (8 - channel.bits)) & 0xFF;
}

} // namespace

int image_bmpDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    BmpHeader header;
    if (!readHeader(data, size, &header) || header.width <= 0 || header.height <= 0 ||
        header.height > INT32_MAX)
        return 0;
    *width = int32_t(header.width);
    *height = int32_t(header.height);
    return 1;
}

int image_decodeBmp(const uint8_t* data, size_t size, const ImageTarget& target) {
    BmpHeader header;
    if (!readHeader(data, size, &header) || header.width <= 0 || header.height <= 0 ||
        header.height > INT32_MAX)
        return -1;
    const uint32_t bits = header.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
    if (header.compression != 0 && !(header.compression == 3 && (bits == 16 || bits == 32))) return -1;
    if (header.dataOffset > size) return -1;

    if (bits <= 8) {
        const size_t entrySize = header.headerSize == 12 ? 3 : 4;
        const size_t tableStart = 14 + size_t(header.headerSize);
        size_t entries = 0;
        if (header.dataOffset > tableStart) entries = (header.dataOffset - tableStart) / entrySize;
        if (entries > 256) entries = 256;
        for (size_t i = 0; i < 256; i++)
            image_palette[i] = 0xFF000000u;
        for (size_t i = 0; i < entries; i++) {
            const uint8_t* entry = data + tableStart + i * entrySize;
            image_palette[i] = image_rgba(entry[2], entry[1], entry[0]);
        }
    }
    Channel red, green, blue;
    if (header.compression == 3) {
        if (size < 66) return -1;
        red = channelOf(byteorder_le32(data + 54));
        green = channelOf(byteorder_le32(data + 58));
        blue = channelOf(byteorder_le32(data + 62));
    } else if (bits == 16) {
        red = channelOf(0x7C00);
        green = channelOf(0x03E0);
        blue = channelOf(0x001F);
    } else {
        red = channelOf(0xFF0000);
        green = channelOf(0x00FF00);
        blue = channelOf(0x0000FF);
    }

    const int64_t rowBytes = (header.width * bits + 31) / 32 * 4;
    const int64_t rows = header.height < target.height ? header.height : target.height;
    const int64_t columns = header.width < target.width ? header.width : target.width;
    const int64_t dataBytes = int64_t(size) - int64_t(header.dataOffset);
    for (int64_t y = 0; y < rows; y++) {
        const int64_t fileRow = header.topDown ? y : header.height - 1 - y;
        // A short file: rows past its end are not written. The row is compared before multiplying, as
        // a row number and a row length near 2^31 and 2^33 would overflow the offset.
        if (fileRow > dataBytes / rowBytes) continue;
        const int64_t offset = header.dataOffset + fileRow * rowBytes;
        if (offset >= int64_t(size)) continue;
        const uint8_t* in = data + offset;
        // Pixels whose bytes lie wholly inside the data.
        int64_t available = (int64_t(size) - offset) * 8 / bits;
        int64_t count = columns < available ? columns : available;
        uint32_t* out = target.row(y);
        switch (bits) {
        case 1:
        case 4:
        case 8: {
            const int perByte = 8 / bits;
            const uint32_t mask = (1u << bits) - 1;
            for (int64_t x = 0; x < count; x++) {
                int shift = 8 - bits - int(x % perByte) * bits;
                out[x] = image_palette[(in[x / perByte] >> shift) & mask];
            }
            break;
        }
        case 16:
            for (int64_t x = 0; x < count; x++) {
                uint32_t pixel = byteorder_le16(in + 2 * x);
                out[x] = image_rgba(channelValue(red, pixel), channelValue(green, pixel),
                                    channelValue(blue, pixel));
            }
            break;
        case 24:
            for (int64_t x = 0; x < count; x++)
                out[x] = image_rgba(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
            break;
        case 32:
            for (int64_t x = 0; x < count; x++) {
                uint32_t pixel = byteorder_le32(in + 4 * x);
                out[x] = image_rgba(channelValue(red, pixel), channelValue(green, pixel),
                                    channelValue(blue, pixel));
            }
            break;
        }
    }
    // A file cut off inside the pixels keeps the rows it holds, but is reported (the last row may
    // lack its padding).
    const int64_t lastRow = (header.width * bits + 7) / 8;
    const bool complete = dataBytes >= lastRow && header.height - 1 <= (dataBytes - lastRow) / rowBytes;
    return complete ? 0 : -1;
}
