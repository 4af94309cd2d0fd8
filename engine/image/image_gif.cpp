// GIF: the first image of the file, LZW-decoded, placed at its offset in the logical screen.
#include "engine/image/image_local.h"

namespace {

constexpr int LZW_MAXCODES = 4096;

// The LZW string table: each code is its prefix code plus one final byte.
uint16_t lzwPrefix[LZW_MAXCODES];
uint8_t lzwSuffix[LZW_MAXCODES];
uint8_t lzwFirst[LZW_MAXCODES];
uint8_t lzwStack[LZW_MAXCODES + 1];

// Reads the image data's sub-blocks as one bit stream, least significant bit first.
struct SubBlockReader {
    const uint8_t* data;
    size_t size;
    size_t position;  // next byte of the current sub-block
    size_t blockLeft; // bytes left in the current sub-block
    bool ended;       // a zero-length block or the end of the data was met
    uint32_t bits;
    int bitCount;

    int nextByte() {
        while (blockLeft == 0) {
            if (ended || position >= size) {
                ended = true;
                return -1;
            }
            blockLeft = data[position++];
            if (blockLeft == 0) {
                ended = true;
                return -1;
            }
        }
        if (position >= size) {
            ended = true;
            return -1;
        }
        blockLeft--;
        return data[position++];
    }

    // The next code of `width` bits, or -1 at the end of the data.
    int nextCode(int width) {
        while (bitCount < width) {
            int byte = nextByte();
            if (byte < 0) return -1;
            bits |= uint32_t(byte) << bitCount;
            bitCount += 8;
        }
        int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        bitCount -= width;
        return code;
    }
};

// Walks the frame's rows in file order (four passes when interlaced) and writes pixels.
struct FrameWriter {
    const ImageTarget* target;
    int64_t left, top, width, height; // the frame's rectangle
    int64_t screenWidth, screenHeight;
    bool interlaced;
    int pass;
    int64_t x, row; // position inside the frame
    bool done;
    int32_t transparent;

    void start() {
        pass = 0;
        x = 0;
        row = 0;
        done = width <= 0 || height <= 0;
    }

    void nextRow() {
        x = 0;
        if (!interlaced) {
            if (++row >= height) done = true;
            return;
        }
        static const int passStart[4] = {0, 4, 2, 1};
        static const int passStep[4] = {8, 8, 4, 2};
        row += passStep[pass];
        while (row >= height) {
            if (++pass >= 4) {
                done = true;
                return;
            }
            row = passStart[pass];
        }
    }

    void emit(uint8_t index) {
        int64_t outX = left + x, outY = top + row;
        if (outX < screenWidth && outY < screenHeight && outX < target->width && outY < target->height) {
            uint32_t color = image_palette[index];
            if (index == transparent) color &= 0x00FFFFFFu;
            target->row(outY)[outX] = color;
        }
        if (++x >= width) nextRow();
    }
};

} // namespace

int image_gifDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (size < 10) return 0;
    *width = int32_t(byteorder_le16(data + 6));
    *height = int32_t(byteorder_le16(data + 8));
    return 1;
}

int image_decodeGif(const uint8_t* data, size_t size, const ImageTarget& target) {
    if (size < 13) return -1;
    const int64_t screenWidth = byteorder_le16(data + 6);
    const int64_t screenHeight = byteorder_le16(data + 8);
    size_t position = 13;
    const uint8_t* globalTable = nullptr;
    int globalEntries = 0;
    if (data[10] & 0x80) {
        globalEntries = 2 << (data[10] & 7);
        if (size - position < size_t(globalEntries) * 3) return -1;
        globalTable = data + position;
        position += size_t(globalEntries) * 3;
    }

    int32_t transparent = -1;
    for (;;) {
        if (position >= size) return -1;
        const uint8_t block = data[position++];
        if (block == 0x2C) break;
        if (block != 0x21 || position >= size) return -1;
        const uint8_t label = data[position++];
        // Graphic Control Extension: flags, delay and the transparent index in a 4-byte block.
        if (label == 0xF9 && position + 5 <= size && data[position] >= 4) {
            if (data[position + 1] & 1) transparent = data[position + 4];
        }
        for (;;) {
            if (position >= size) return -1;
            size_t length = data[position++];
            if (length == 0) break;
            if (size - position < length) return -1;
            position += length;
        }
    }

    if (size - position < 9) return -1;
    FrameWriter writer;
    writer.target = &target;
    writer.left = byteorder_le16(data + position);
    writer.top = byteorder_le16(data + position + 2);
    writer.width = byteorder_le16(data + position + 4);
    writer.height = byteorder_le16(data + position + 6);
    const uint8_t flags = data[position + 8];
    writer.interlaced = (flags & 0x40) != 0;
    writer.screenWidth = screenWidth;
    writer.screenHeight = screenHeight;
    writer.transparent = transparent;
    position += 9;

    const uint8_t* table = globalTable;
    int entries = globalEntries;
    if (flags & 0x80) {
        entries = 2 << (flags & 7);
        if (size - position < size_t(entries) * 3) return -1;
        table = data + position;
        position += size_t(entries) * 3;
    }
    for (int i = 0; i < 256; i++)
        image_palette[i] = 0xFF000000u;
    for (int i = 0; i < entries; i++)
        image_palette[i] = image_rgba(table[3 * i], table[3 * i + 1], table[3 * i + 2]);

    if (position >= size) return -1;
    const int minimumSize = data[position++];
    if (minimumSize < 1 || minimumSize > 11) return -1;

    SubBlockReader reader{data, size, position, 0, false, 0, 0};
    writer.start();
    const int clear = 1 << minimumSize;
    const int endOfData = clear + 1;
    for (int code = 0; code < clear; code++) {
        lzwPrefix[code] = 0;
        lzwSuffix[code] = uint8_t(code);
        lzwFirst[code] = uint8_t(code);
    }
    int codeWidth = minimumSize + 1;
    int next = clear + 2;
    int previous = -1;
    while (!writer.done) {
        const int code = reader.nextCode(codeWidth);
        if (code < 0) return -1; // the data ended before the image: what was decoded stays, reported
        if (code == endOfData) return 0;
        if (code == clear) {
            codeWidth = minimumSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= clear) return -1;
            writer.emit(uint8_t(code));
            previous = code;
            continue;
        }
        int length = 0;
        int walk = code;
        if (code >= next) {
            if (code > next || next >= LZW_MAXCODES) return -1;
            // The code being defined now: the previous string plus its own first byte.
            lzwStack[length++] = lzwFirst[previous];
            walk = previous;
        }
        while (walk >= clear) {
            lzwStack[length++] = lzwSuffix[walk];
            walk = lzwPrefix[walk];
        }
        lzwStack[length++] = uint8_t(walk);
        // Once the table is full it stops growing until the next clear code.
        if (next < LZW_MAXCODES) {
            lzwPrefix[next] = uint16_t(previous);
            lzwSuffix[next] = uint8_t(walk);
            lzwFirst[next] = lzwFirst[previous];
            next++;
            if (next == (1 << codeWidth) && codeWidth < 12) codeWidth++;
        }
        while (length > 0 && !writer.done)
            writer.emit(lzwStack[--length]);
        previous = code;
    }
    return 0;
}
