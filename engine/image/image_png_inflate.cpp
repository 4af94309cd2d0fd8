// The PNG decoder's input to the inflate decoder: the data of consecutive IDAT chunks in memory, read
// as one stream, decoded into the ring window and handed on in steps of 16384 bytes.
#include "engine/image/image_local.h"
#include "engine/image/image_png_local.h"
#include "engine/files/inflate.h"

namespace {

constexpr uint64_t PNG_INFLATE_STEP = 16384;

struct ChunkChain {
    const uint8_t* data;
    size_t size;
    size_t chunk;   // offset of the next chunk to hand over
    int headerLeft; // bytes of the zlib header still to pass over
    bool ended;     // every IDAT chunk has been handed over
};

// Hands over the next IDAT chunk's data (the zlib header passed over); size 0 after the last one.
int nextChunk(void* user, const uint8_t** data, size_t* size) {
    ChunkChain& chain = *static_cast<ChunkChain*>(user);
    for (;;) {
        *data = nullptr;
        *size = 0;
        if (chain.ended || chain.size - chain.chunk < 8 ||
            memcmp(chain.data + chain.chunk + 4, "IDAT", 4) != 0) {
            chain.ended = true;
            return 0;
        }
        uint64_t length = byteorder_be32(chain.data + chain.chunk);
        const uint64_t available = chain.size - chain.chunk - 8;
        if (length > available)
            length = available; // a cut-off last chunk: its data up to the end of the file
        const uint8_t* body = chain.data + chain.chunk + 8;
        chain.chunk += 8 + size_t(length);
        chain.chunk = chain.size - chain.chunk < 4 ? chain.size : chain.chunk + 4; // the CRC
        while (chain.headerLeft > 0 && length > 0) {
            body++;
            length--;
            chain.headerLeft--;
        }
        if (length == 0) continue;
        *data = body;
        *size = size_t(length);
        return 0;
    }
}

InflateStream pngStream;
uint8_t pngRing[INFLATE_RING_SIZE];

} // namespace

int png_inflateChunks(const uint8_t* data, size_t size, size_t chunkOffset, PngInflateSink sink,
                      void* context) {
    ChunkChain chain{data, size, chunkOffset, 2, false};
    inflate_startRing(&pngStream, pngRing, nextChunk, &chain);
    uint64_t handed = 0;
    for (;;) {
        const int status = inflate_decode(&pngStream, handed + PNG_INFLATE_STEP);
        // Hand on what was decoded, in at most two pieces where it wraps around the ring.
        while (handed < pngStream.total) {
            const size_t at = size_t(handed % INFLATE_RING_SIZE);
            uint64_t count = pngStream.total - handed;
            if (count > INFLATE_RING_SIZE - at) count = INFLATE_RING_SIZE - at;
            handed += count;
            if (sink(context, pngRing + at, int32_t(count))) return 0;
        }
        if (status == 1) return 0;
        if (status < 0)
            // Data that simply stops (a cut-off file) keeps what was decoded; a corrupt stream fails.
            return chain.ended ? 0 : -1;
    }
}
