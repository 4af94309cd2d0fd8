// Temporary link from the PNG decoder to zlib's inflate, until the archive layer's decoder is in.
#include "engine/base/image_local.h"
#include "engine/base/image_png_local.h"

#include <zlib.h>

int png_inflateChunks(const uint8_t* data, size_t size, size_t chunkOffset, PngInflateSink sink,
                      void* context) {
    z_stream stream{};
    // Negative window bits select raw deflate, so inflate expects no zlib header and checks no
    // trailing checksum; the two header bytes are dropped by hand below.
    if (inflateInit2(&stream, -15) != Z_OK)
        return -1;
    static uint8_t window[16384];
    size_t position = chunkOffset;
    // Counted across chunks, because the header may be split: an IDAT of length 1 uses up one byte
    // and the next chunk gives the other.
    int skipHeader = 2;
    int result = 0;
    bool stop = false;
    while (!stop && size - position >= 8 && memcmp(data + position + 4, "IDAT", 4) == 0) {
        uint32_t length = image_be32(data + position);
        // A length beyond the end of the data is cut to what is there: 500 claimed with 120 bytes
        // left gives 120.
        if (uint64_t(length) > size - position - 8)
            length = uint32_t(size - position - 8);
        const uint8_t* body = data + position + 8;
        while (skipHeader > 0 && length > 0) {
            body++;
            length--;
            skipHeader--;
        }
        stream.next_in = const_cast<uint8_t*>(body);
        stream.avail_in = length;
        while (stream.avail_in > 0 && !stop) {
            stream.next_out = window;
            stream.avail_out = sizeof window;
            int status = inflate(&stream, Z_NO_FLUSH);
            int produced = int(sizeof window - stream.avail_out);
            if (produced > 0 && sink(context, window, produced))
                stop = true;
            if (status == Z_STREAM_END) {
                stop = true;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                result = -1;
                stop = true;
            } else if (produced == 0 && stream.avail_in > 0 && status == Z_BUF_ERROR) {
                stop = true;
            }
        }
        // The step needs the claimed length plus 4 CRC bytes. This keeps position within size, so
        // the unsigned size - position cannot wrap.
        if (size - position - 8 < uint64_t(image_be32(data + position)) + 4)
            break;
        position += 12 + size_t(image_be32(data + position));
    }
    inflateEnd(&stream);
    return result;
}
