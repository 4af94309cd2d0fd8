// The PNG writer. The image data go through zlib in one call (one IDAT chunk); every chunk's CRC-32 is
// taken over its type and data with the engine's CRC routine, which is the PNG one.
#include "engine/video/pngwriter.h"

#include "engine/core/byteorder.h"
#include "engine/core/crc32.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"

#include <zlib.h>

#include <cstring>

namespace {

// The largest raw image (filter bytes included) the writer takes: the deflated data must fit one chunk,
// whose length PNG limits to 2^31 - 1, and nothing the program shows comes near it.
constexpr uint64_t MAX_RAW_BYTES = uint64_t(1) << 30;
constexpr size_t MAX_KEYWORD = 79; // PNG's limit for a tEXt keyword

struct PngWriterState {
    FILE* file = nullptr;       // the file of the image being written
    uint8_t* palette = nullptr; // paletteCount x 3 bytes, owned
    uint16_t paletteCount = 0;
    uint8_t* text = nullptr; // keyword, 0, text; owned
    uint8_t textLength = 0;
};
PngWriterState png;

void clearPalette() {
    memory_free(png.palette);
    png.palette = nullptr;
    png.paletteCount = 0;
}

void clearText() {
    memory_free(png.text);
    png.text = nullptr;
    png.textLength = 0;
}

void pngwriter_reset() {
    clearPalette();
    clearText();
    png = {};
}
const TestResetHook resetHook(pngwriter_reset);

bool writeAll(const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, png.file) == size;
}

// Deflates the rows, each after its filter byte 0 (none), straight from the caller's buffer as one zlib
// stream, and writes it as the IDAT chunk. Feeding the rows in place spares a copy of the whole image.
int writeImageData(const uint8_t* pixels, uint64_t rowBytes, uint32_t height) {
    z_stream stream = {};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return -1;
    const uLong bound = deflateBound(&stream, uLong((rowBytes + 1) * height));
    uint8_t* out = static_cast<uint8_t*>(memory_alloc(bound));
    stream.next_out = out;
    stream.avail_out = uInt(bound);
    static const uint8_t filterNone = 0;
    int status = Z_OK;
    for (uint32_t y = 0; y < height && status == Z_OK; y++) {
        stream.next_in = const_cast<Bytef*>(&filterNone);
        stream.avail_in = 1;
        status = deflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK) break;
        stream.next_in = const_cast<Bytef*>(pixels + y * rowBytes);
        stream.avail_in = uInt(rowBytes);
        status = deflate(&stream, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
    }
    // The output buffer holds the bound, so the stream ends in the last call; anything else is a failure.
    const bool ended = status == Z_STREAM_END && stream.total_out <= 0x7FFFFFFFu;
    const uint32_t length = uint32_t(stream.total_out);
    deflateEnd(&stream);
    const int result = ended ? pngwriter_writeChunk(int32_t(length), "IDAT", out, 0) : -1;
    memory_free(out);
    return result;
}

} // namespace

void pngwriter_setPalette(const uint8_t* entries, int32_t count) {
    clearPalette();
    if (!entries || count < 1 || count > 256) return;
    png.palette = static_cast<uint8_t*>(memory_alloc(size_t(count) * 3));
    std::memcpy(png.palette, entries, size_t(count) * 3);
    png.paletteCount = uint16_t(count);
}

int pngwriter_setText(const char* keyword, const char* text) {
    clearText();
    if (!keyword || !text) return -1;
    const size_t keywordLength = std::strlen(keyword), textLength = std::strlen(text);
    // The length is kept in one byte: longer data are refused whole rather than written with a wrong
    // length.
    if (keywordLength == 0 || keywordLength > MAX_KEYWORD || keywordLength + 1 + textLength > 255) return -1;
    const size_t length = keywordLength + 1 + textLength;
    png.text = static_cast<uint8_t*>(memory_alloc(length));
    std::memcpy(png.text, keyword, keywordLength);
    png.text[keywordLength] = 0;
    std::memcpy(png.text + keywordLength + 1, text, textLength);
    png.textLength = uint8_t(length);
    return 0;
}

int pngwriter_writeChunk(int32_t length, const char type[4], const uint8_t* data, int32_t compress) {
    if (!png.file || length < 0 || (length > 0 && !data)) return -1;
    uint8_t* work = nullptr;
    const uint8_t* body = data;
    uint32_t bodyLength = uint32_t(length);
    if (compress) {
        uLongf bound = compressBound(uLong(length));
        work = static_cast<uint8_t*>(memory_alloc(bound));
        const int status = compress2(work, &bound, data, uLong(length), Z_DEFAULT_COMPRESSION);
        if (status != Z_OK || bound > 0x7FFFFFFFu) {
            memory_free(work);
            return -1;
        }
        body = work;
        bodyLength = uint32_t(bound);
    }
    uint8_t head[8], tail[4];
    byteorder_putBe32(head, bodyLength);
    std::memcpy(head + 4, type, 4);
    const uint32_t crc = crc32_update(body, int32_t(bodyLength), crc32_update(type, 4, 0));
    byteorder_putBe32(tail, crc);
    const bool ok = writeAll(head, 8) && writeAll(body, bodyLength) && writeAll(tail, 4);
    memory_free(work);
    return ok ? 0 : -1;
}

int pngwriter_write(FILE* file, int32_t width, int32_t height, int32_t colourType, const uint8_t* pixels) {
    const uint64_t bytesPerPixel = colourType == PNG_COLOUR_RGB ? 3 : 1;
    const uint64_t rowBytes = uint64_t(width > 0 ? width : 0) * bytesPerPixel;
    const uint64_t rawBytes = (rowBytes + 1) * uint64_t(height > 0 ? height : 0);
    int result = -1;
    if (file && pixels && width > 0 && height > 0 && rawBytes <= MAX_RAW_BYTES &&
        (colourType == PNG_COLOUR_RGB || colourType == PNG_COLOUR_PALETTE || colourType == 0 /* grey */)) {
        png.file = file;
        static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        uint8_t header[13];
        byteorder_putBe32(header, uint32_t(width));
        byteorder_putBe32(header + 4, uint32_t(height));
        header[8] = 8;
        header[9] = uint8_t(colourType);
        header[10] = header[11] = header[12] = 0;
        bool ok = writeAll(signature, 8) && pngwriter_writeChunk(13, "IHDR", header, 0) == 0;
        if (ok && png.text) ok = pngwriter_writeChunk(png.textLength, "tEXt", png.text, 0) == 0;
        if (ok && png.palette) ok = pngwriter_writeChunk(png.paletteCount * 3, "PLTE", png.palette, 0) == 0;
        if (ok) ok = writeImageData(pixels, rowBytes, uint32_t(height)) == 0;
        if (ok) ok = pngwriter_writeChunk(0, "IEND", nullptr, 0) == 0;
        // Buffered bytes that cannot be written would otherwise only fail at the caller's close.
        if (ok && (std::fflush(file) != 0 || std::ferror(file))) ok = false;
        result = ok ? 0 : -1;
        png.file = nullptr;
    }
    // The palette and text belong to this image, written or not.
    clearText();
    clearPalette();
    return result;
}
