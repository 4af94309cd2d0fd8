#pragma once
// DEFLATE decoder (RFC 1951, raw streams: no zlib or gzip wrapper, no checksum).
//
// The decoder is strict: every malformed stream makes it fail with -1, and it never reads outside its
// input nor writes outside its output. Refused: block type 3, literal/length symbols 286 and 287,
// distance symbols 30 and 31, HLIT above 286 or HDIST above 30, over-subscribed or incomplete code
// sets (a distance code of a single code, or of none, is allowed as the RFC intends), a repeat code
// with no length before it or running past the code lengths, a literal/length code without the
// end-of-block symbol, a stored block whose NLEN is not the complement of LEN, a distance reaching
// before the start of the output, and input that ends before the final block does.
//
// Two ways to use it:
//  - inflate_buffer: one call, compressed bytes in memory, output into a caller's buffer.
//  - an InflateStream: input pulled piece by piece through a refill call, output either into a linear
//    buffer or into a 65536-byte ring (a window the caller copies the output out of as it goes). The
//    stream stops at a limit the caller gives, so a large output can be produced a step at a time.

#include <cstddef>
#include <cstdint>

// Hands the decoder the next piece of compressed input: sets *data and *size (size 0 at the end of the
// input). The piece must stay valid until the next call. Returns 0, or -1 when reading failed.
using InflateRefill = int (*)(void* user, const uint8_t** data, size_t* size);

constexpr size_t INFLATE_RING_SIZE = 65536;
// A ring-mode stream may run this many bytes past the limit it was given (one longest match).
constexpr size_t INFLATE_MAX_OVERSHOOT = 258;
// The history a match may reach back into.
constexpr size_t INFLATE_WINDOW = 32768;

// Decoding tables: a 10-bit first level for literals/lengths, 8 bits for distances, then second levels.
constexpr int INFLATE_LIT_TABLE_SIZE = 2048;
constexpr int INFLATE_DIST_TABLE_SIZE = 2048;

struct InflateStream {
    InflateRefill refill;
    void* user;
    const uint8_t* in;    // next unread input byte
    const uint8_t* inEnd; // end of the current input piece
    uint64_t bitBuffer;   // bits not yet used, lowest first
    unsigned bitCount;    // how many of bitBuffer's low bits are valid
    uint8_t* out;         // output buffer (the ring in ring mode)
    size_t outCapacity;   // its size (INFLATE_RING_SIZE in ring mode)
    bool ring;            // output wraps around (only the last INFLATE_WINDOW bytes are kept)
    uint64_t total;       // bytes decoded since the start of the stream
    int state;            // private block state
    bool finalBlock;      // the block being decoded is the last one
    uint32_t storedLeft;  // bytes left in the current stored block
    const uint32_t* lit;  // the literal/length table of the current block (own or the fixed one)
    const uint32_t* dist; // the distance table of the current block
    uint32_t litTable[INFLATE_LIT_TABLE_SIZE];
    uint32_t distTable[INFLATE_DIST_TABLE_SIZE];
};

// Prepares `stream` to decode into `ring`, a buffer of INFLATE_RING_SIZE bytes owned by the caller.
// Decoded byte number n (counted from 0) lies at ring[n % INFLATE_RING_SIZE]; the caller must copy
// bytes out before the stream runs more than INFLATE_RING_SIZE - INFLATE_WINDOW - INFLATE_MAX_OVERSHOOT
// bytes past them, which stepping the limit by at most 16384 bytes at a time guarantees.
void inflate_startRing(InflateStream* stream, uint8_t* ring, InflateRefill refill, void* user);
// Prepares `stream` to decode into `out` (capacity bytes). Output that would not fit fails with -1.
void inflate_startLinear(InflateStream* stream, uint8_t* out, size_t capacity, InflateRefill refill,
                         void* user);
// Decodes until stream->total >= limit (a linear stream may stop up to 258 bytes past it, a ring stream
// likewise) or the final block ends. Returns 1 when the stream has ended (now or before), 0 when the
// limit was reached first, -1 on corrupt data, input that ran out, or a failed refill. After -1 the
// stream stays failed: every further call returns -1.
int inflate_decode(InflateStream* stream, uint64_t limit);

// Decodes the whole raw stream src[0..srcLength) into dst (capacity bytes). Returns the number of bytes
// produced, or -1 when the stream is corrupt, ends early, or its output does not fit.
int64_t inflate_buffer(const void* src, size_t srcLength, void* dst, size_t capacity);
