// PNG: colour types 0, 2, 3, 4 and 6 at bit depths 1 to 8, Adam7 interlacing, tRNS transparency.
// The zlib stream spread over the IDAT chunks is inflated straight from the chunks in memory and
// handed to the scan-line processor below, which undoes the filters and writes the caller's pixels.
#include "engine/image/image_local.h"
#include "engine/image/image_png_local.h"

namespace {

constexpr int64_t PNG_MAXROWBYTES = 131072;

// Two scan lines (the current one and the one above), each with room for the filter byte in front.
uint8_t pngRowBuffers[2][PNG_MAXROWBYTES + 16];

struct Adam7Pass {
    int x0, y0, dx, dy;
};
constexpr Adam7Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

inline uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `row` and `prior` point at the bytes after the filter byte.
// Returns false for an unknown filter type.
template <int BYTES> bool unfilterFixed(int filter, uint8_t* row, const uint8_t* prior, int64_t length) {
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (int64_t i = BYTES; i < length; i++)
            row[i] = uint8_t(row[i] + row[i - BYTES]);
        return true;
    case 2:
        for (int64_t i = 0; i < length; i++)
            row[i] = uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        for (int64_t i = 0; i < BYTES && i < length; i++)
            row[i] = uint8_t(row[i] + (prior[i] >> 1));
        for (int64_t i = BYTES; i < length; i++)
            row[i] = uint8_t(row[i] + ((row[i - BYTES] + prior[i]) >> 1));
        return true;
    case 4:
        for (int64_t i = 0; i < BYTES && i < length; i++)
            row[i] = uint8_t(row[i] + prior[i]);
        for (int64_t i = BYTES; i < length; i++)
            row[i] = uint8_t(row[i] + paeth(row[i - BYTES], prior[i], prior[i - BYTES]));
        return true;
    default:
        return false;
    }
}

bool unfilter(int filter, uint8_t* row, const uint8_t* prior, int64_t length, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1:
        return unfilterFixed<1>(filter, row, prior, length);
    case 2:
        return unfilterFixed<2>(filter, row, prior, length);
    case 3:
        return unfilterFixed<3>(filter, row, prior, length);
    default:
        return unfilterFixed<4>(filter, row, prior, length);
    }
}

} // namespace

// The scan-line processor: collects inflated bytes into rows and writes each finished row.
struct PngScanlines {
    const ImageTarget* target;
    int64_t width, height;
    int depth, colorType, channels;
    bool interlaced;
    bool colorKey;
    uint8_t keyRed, keyGreen, keyBlue;
    int bytesPerPixel; // for the filters: at least 1

    int pass; // 0 for a plain image, 0..6 for Adam7
    int lastPass;
    int64_t passWidth, passHeight, passRowBytes;
    int64_t rowInPass;
    int64_t rowFill;    // bytes of the current row collected, the filter byte included
    int64_t rowsNeeded; // rows of the last pass that reach the caller's buffer
    int current;        // which of the two row buffers is being filled
    bool done;
    bool failed;

    void passSize(int p, int64_t* w, int64_t* h) const {
        if (!interlaced) {
            *w = width;
            *h = height;
            return;
        }
        const Adam7Pass& a = adam7[p];
        *w = width > a.x0 ? (width - a.x0 + a.dx - 1) / a.dx : 0;
        *h = height > a.y0 ? (height - a.y0 + a.dy - 1) / a.dy : 0;
    }

    // Moves to pass p or the first later one that has pixels; done when none is left.
    void startPass(int p) {
        for (pass = p; pass <= lastPass; pass++) {
            passSize(pass, &passWidth, &passHeight);
            if (passWidth > 0 && passHeight > 0) break;
        }
        if (pass > lastPass) {
            done = true;
            return;
        }
        passRowBytes = (passWidth * channels * depth + 7) / 8;
        rowInPass = 0;
        rowFill = 0;
        memset(pngRowBuffers[0], 0, size_t(passRowBytes) + 8);
        memset(pngRowBuffers[1], 0, size_t(passRowBytes) + 8);
    }

    void begin() {
        done = false;
        failed = false;
        current = 0;
        lastPass = 0;
        if (interlaced) {
            for (int p = 0; p < 7; p++) {
                int64_t w, h;
                passSize(p, &w, &h);
                if (w > 0 && h > 0) lastPass = p;
            }
        }
        // Rows of the last pass that land inside the caller's height: once they are done, nothing
        // further can be written.
        const int y0 = interlaced ? adam7[lastPass].y0 : 0;
        const int dy = interlaced ? adam7[lastPass].dy : 1;
        int64_t limit = height < target->height ? height : target->height;
        rowsNeeded = limit > y0 ? (limit - y0 + dy - 1) / dy : 0;
        startPass(0);
        if (target->width <= 0 || target->height <= 0) done = true;
    }

    void writeRow(const uint8_t* in) {
        const int x0 = interlaced ? adam7[pass].x0 : 0;
        const int dx = interlaced ? adam7[pass].dx : 1;
        const int64_t y = interlaced ? adam7[pass].y0 + rowInPass * adam7[pass].dy : rowInPass;
        if (y >= target->height) return;
        // Pixels of this row that fall inside the caller's width.
        int64_t count = target->width > x0 ? (target->width - x0 + dx - 1) / dx : 0;
        if (count > passWidth) count = passWidth;
        uint32_t* out = target->row(y) + x0;
        switch (colorType) {
        case 0:
        case 3:
            if (depth == 8) {
                for (int64_t i = 0; i < count; i++)
                    out[i * dx] = image_palette[in[i]];
            } else {
                const int perByte = 8 / depth;
                const uint32_t mask = (1u << depth) - 1;
                for (int64_t i = 0; i < count; i++) {
                    int shift = 8 - depth - int(i % perByte) * depth;
                    out[i * dx] = image_palette[(in[i / perByte] >> shift) & mask];
                }
            }
            break;
        case 2:
            for (int64_t i = 0; i < count; i++) {
                const uint8_t* p = in + 3 * i;
                uint32_t alpha = 255;
                if (colorKey && p[0] == keyRed && p[1] == keyGreen && p[2] == keyBlue) alpha = 0;
                out[i * dx] = image_rgba(p[0], p[1], p[2], alpha);
            }
            break;
        case 4:
            for (int64_t i = 0; i < count; i++)
                out[i * dx] = (image_palette[in[2 * i]] & 0x00FFFFFFu) | (uint32_t(in[2 * i + 1]) << 24);
            break;
        case 6:
            if (dx == 1) {
                for (int64_t i = 0; i < count; i++) {
                    // Bytes R, G, B, A read little-endian give 0xAABBGGRR: swap red and blue.
                    const uint32_t rgba = byteorder_le32(in + 4 * i);
                    out[i] = (rgba & 0xFF00FF00u) | ((rgba & 0xFF) << 16) | ((rgba >> 16) & 0xFF);
                }
            } else {
                for (int64_t i = 0; i < count; i++) {
                    const uint8_t* p = in + 4 * i;
                    out[i * dx] = image_rgba(p[0], p[1], p[2], p[3]);
                }
            }
            break;
        }
    }

    void finishRow() {
        uint8_t* row = pngRowBuffers[current];
        const uint8_t* prior = pngRowBuffers[current ^ 1];
        // Row buffers keep 8 spare bytes in front so that the filter byte sits at index 7 and the
        // pixels start on an 8-byte boundary.
        if (!unfilter(row[7], row + 8, prior + 8, passRowBytes, bytesPerPixel)) {
            failed = true;
            done = true;
            return;
        }
        writeRow(row + 8);
        current ^= 1;
        rowInPass++;
        rowFill = 0;
        if (pass == lastPass && rowInPass >= rowsNeeded && rowsNeeded > 0) {
            done = true;
            return;
        }
        if (rowInPass >= passHeight) {
            if (!interlaced)
                done = true;
            else
                startPass(pass + 1);
        }
    }

    // Takes `count` inflated bytes. Returns 1 once no more are needed, 0 to go on.
    int consume(const uint8_t* bytes, int64_t count) {
        while (count > 0 && !done) {
            const int64_t rowTotal = passRowBytes + 1;
            int64_t take = rowTotal - rowFill;
            if (take > count) take = count;
            memcpy(pngRowBuffers[current] + 7 + rowFill, bytes, size_t(take));
            rowFill += take;
            bytes += take;
            count -= take;
            if (rowFill == rowTotal) finishRow();
        }
        return done ? 1 : 0;
    }
};

int png_consumeInflated(void* scanlines, const uint8_t* bytes, int32_t count) {
    return static_cast<PngScanlines*>(scanlines)->consume(bytes, count);
}

int image_pngDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    size_t position = 8;
    while (size >= 16 && position <= size - 16) {
        uint32_t length = byteorder_be32(data + position);
        if (memcmp(data + position + 4, "IHDR", 4) == 0) {
            uint32_t w = byteorder_be32(data + position + 8);
            uint32_t h = byteorder_be32(data + position + 12);
            if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return 0;
            *width = int32_t(w);
            *height = int32_t(h);
            return 1;
        }
        if (uint64_t(length) + 12 > size - position) return 0;
        position += size_t(length) + 12;
    }
    return 0;
}

int image_decodePng(const uint8_t* data, size_t size, const ImageTarget& target) {
    PngScanlines lines{};
    lines.target = &target;
    bool haveHeader = false;
    int paletteEntries = 0;
    size_t position = 8;
    for (int i = 0; i < 256; i++)
        image_palette[i] = 0xFF000000u;

    for (;;) {
        if (size - position < 8) return -1; // the chunks ran out before any image data
        const uint32_t length = byteorder_be32(data + position);
        const uint8_t* type = data + position + 4;
        const uint8_t* body = data + position + 8;
        if (uint64_t(length) > size - position - 8) return -1;
        if (memcmp(type, "IDAT", 4) == 0) break;
        if (memcmp(type, "IHDR", 4) == 0) {
            if (length < 13) return -1;
            const uint32_t w = byteorder_be32(body), h = byteorder_be32(body + 4);
            const int depth = body[8], colorType = body[9];
            if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return -1;
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return -1;
            static const int channelsOf[7] = {1, 0, 3, 1, 2, 0, 4};
            if (colorType > 6 || channelsOf[colorType] == 0) return -1;
            // Colour types 2, 4 and 6 come only in 8 (or the refused 16) bits; type 3 up to 8.
            if ((colorType == 2 || colorType == 4 || colorType == 6) && depth != 8) return -1;
            if (body[10] != 0 || body[11] != 0 || body[12] > 1) return -1;
            lines.width = w;
            lines.height = h;
            lines.depth = depth;
            lines.colorType = colorType;
            lines.channels = channelsOf[colorType];
            lines.interlaced = body[12] == 1;
            lines.bytesPerPixel = lines.channels * depth / 8 > 0 ? lines.channels * depth / 8 : 1;
            if ((int64_t(w) * lines.channels * depth + 7) / 8 >= PNG_MAXROWBYTES) return -1;
            if (colorType == 0 || colorType == 4) {
                const int levels = 1 << depth;
                const int step = 255 / (levels - 1);
                for (int i = 0; i < levels; i++)
                    image_palette[i] = image_rgba(i * step, i * step, i * step);
            }
            haveHeader = true;
        } else if (memcmp(type, "PLTE", 4) == 0) {
            paletteEntries = int(length / 3 > 256 ? 256 : length / 3);
            for (int i = 0; i < paletteEntries; i++)
                image_palette[i] = image_rgba(body[3 * i], body[3 * i + 1], body[3 * i + 2]);
        } else if (memcmp(type, "tRNS", 4) == 0 && haveHeader) {
            if (lines.colorType == 3) {
                int count = int(length) < paletteEntries ? int(length) : paletteEntries;
                for (int i = 0; i < count; i++)
                    image_palette[i] = (image_palette[i] & 0x00FFFFFFu) | (uint32_t(body[i]) << 24);
            } else if (lines.colorType == 2 && lines.depth == 8 && length >= 6) {
                lines.colorKey = true;
                lines.keyRed = body[1];
                lines.keyGreen = body[3];
                lines.keyBlue = body[5];
            } else if (lines.colorType == 0 && length >= 2) {
                image_palette[body[1]] &= 0x00FFFFFFu;
            }
        }
        position += size_t(length) + 12;
        if (position > size) return -1;
    }
    if (!haveHeader) return -1;

    lines.begin();
    if (lines.done) return 0;
    int result = png_inflateChunks(data, size, position, png_consumeInflated, &lines);
    if (lines.failed) return -1;
    // A stream that stops (a cut-off file) before every row needed arrived keeps what was decoded, but
    // is reported: the picture is incomplete.
    return result < 0 || !lines.done ? -1 : 0;
}
