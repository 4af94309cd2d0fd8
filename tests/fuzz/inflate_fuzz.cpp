// Raw DEFLATE streams: one-shot into a bounded buffer, and stepwise through the ring with small input
// pieces; neither may read or write out of bounds or loop.
#include "engine/files/inflate.h"
#include "tests/fuzz/fuzz_common.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
struct Pieces {
    const uint8_t* data;
    size_t size, offset, piece;
};
int refill(void* user, const uint8_t** data, size_t* size) {
    Pieces* p = static_cast<Pieces*>(user);
    *size = std::min(p->piece, p->size - p->offset);
    *data = p->data + p->offset;
    p->offset += *size;
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    static std::vector<uint8_t> out(1 << 20);
    inflate_buffer(data, size, out.data(), out.size());
    static std::vector<uint8_t> ring(INFLATE_RING_SIZE);
    static InflateStream stream;
    Pieces pieces{data, size, 0, size ? size_t(data[0] % 17) + 1 : 1};
    inflate_startRing(&stream, ring.data(), refill, &pieces);
    while (stream.total < (4u << 20) && inflate_decode(&stream, stream.total + 16384) == 0) {
    }
    return 0;
}
