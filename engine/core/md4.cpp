#include "engine/core/md4.h"

#include "engine/core/byteorder.h"

#include <cstring>

namespace {

struct Md4Context {
    uint32_t state[4];
    uint32_t bitCount[2]; // low and high halves of the message length in bits
    uint8_t block[64];    // the padded tail
};

inline uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The round functions. F is (x AND y) OR (NOT x AND z) in a form with one operation fewer. G, the
// majority, is (x AND y) OR (z AND (x OR y)); since (x AND y) and (z AND (x XOR y)) never share a bit it
// is also their sum, which lets the two halves join the round's other additions in either order.
#define MD4_F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define MD4_G_SUM(x, y, z) (((z) & ((x) ^ (y))) + ((x) & (y)))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))

// The message word and constant are added first: they do not wait for the previous step.
#define MD4_R1(a, b, c, d, k, s) a = rotl((a + x[k]) + MD4_F(b, c, d), s)
#define MD4_R2(a, b, c, d, k, s) a = rotl((a + x[k] + 0x5A827999u) + MD4_G_SUM(b, c, d), s)
#define MD4_R3(a, b, c, d, k, s) a = rotl((a + x[k] + 0x6ED9EBA1u) + MD4_H(b, c, d), s)

void md4_transform(uint32_t state[4], const uint8_t* blockBytes) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = byteorder_le32(blockBytes + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // clang-format off
    MD4_R1(a, b, c, d, 0, 3);  MD4_R1(d, a, b, c, 1, 7);
    MD4_R1(c, d, a, b, 2, 11);  MD4_R1(b, c, d, a, 3, 19);
    MD4_R1(a, b, c, d, 4, 3);  MD4_R1(d, a, b, c, 5, 7);
    MD4_R1(c, d, a, b, 6, 11);  MD4_R1(b, c, d, a, 7, 19);
    MD4_R1(a, b, c, d, 8, 3);  MD4_R1(d, a, b, c, 9, 7);
    MD4_R1(c, d, a, b, 10, 11);  MD4_R1(b, c, d, a, 11, 19);
    MD4_R1(a, b, c, d, 12, 3);  MD4_R1(d, a, b, c, 13, 7);
    MD4_R1(c, d, a, b, 14, 11);  MD4_R1(b, c, d, a, 15, 19);

    MD4_R2(a, b, c, d, 0, 3);  MD4_R2(d, a, b, c, 4, 5);
    MD4_R2(c, d, a, b, 8, 9);  MD4_R2(b, c, d, a, 12, 13);
    MD4_R2(a, b, c, d, 1, 3);  MD4_R2(d, a, b, c, 5, 5);
    MD4_R2(c, d, a, b, 9, 9);  MD4_R2(b, c, d, a, 13, 13);
    MD4_R2(a, b, c, d, 2, 3);  MD4_R2(d, a, b, c, 6, 5);
    MD4_R2(c, d, a, b, 10, 9);  MD4_R2(b, c, d, a, 14, 13);
    MD4_R2(a, b, c, d, 3, 3);  MD4_R2(d, a, b, c, 7, 5);
    MD4_R2(c, d, a, b, 11, 9);  MD4_R2(b, c, d, a, 15, 13);

    MD4_R3(a, b, c, d, 0, 3);  MD4_R3(d, a, b, c, 8, 9);
    MD4_R3(c, d, a, b, 4, 11);  MD4_R3(b, c, d, a, 12, 15);
    MD4_R3(a, b, c, d, 2, 3);  MD4_R3(d, a, b, c, 10, 9);
    MD4_R3(c, d, a, b, 6, 11);  MD4_R3(b, c, d, a, 14, 15);
    MD4_R3(a, b, c, d, 1, 3);  MD4_R3(d, a, b, c, 9, 9);
    MD4_R3(c, d, a, b, 5, 11);  MD4_R3(b, c, d, a, 13, 15);
    MD4_R3(a, b, c, d, 3, 3);  MD4_R3(d, a, b, c, 11, 9);
    MD4_R3(c, d, a, b, 7, 11);  MD4_R3(b, c, d, a, 15, 15);
    // clang-format on

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD4_F
#undef MD4_G_SUM
#undef MD4_H
#undef MD4_R1
#undef MD4_R2
#undef MD4_R3

} // namespace

void md4_digest(const void* data, uint32_t length, uint8_t out[16]) {
    Md4Context context;
    context.state[0] = 0x67452301u;
    context.state[1] = 0xEFCDAB89u;
    context.state[2] = 0x98BADCFEu;
    context.state[3] = 0x10325476u;
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    context.bitCount[0] = static_cast<uint32_t>(bits);
    context.bitCount[1] = static_cast<uint32_t>(bits >> 32);

    // Whole blocks straight from the input.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t left = length;
    while (left >= 64) {
        md4_transform(context.state, p);
        p += 64;
        left -= 64;
    }

    // The tail, the 0x80 marker, zeros, and the bit length in the last eight bytes: one block, or two
    // when fewer than nine bytes of the first are free.
    memset(context.block, 0, sizeof(context.block));
    if (left > 0) memcpy(context.block, p, left);
    context.block[left] = 0x80;
    if (left >= 56) {
        md4_transform(context.state, context.block);
        memset(context.block, 0, sizeof(context.block));
    }
    byteorder_putLe32(context.block + 56, context.bitCount[0]);
    byteorder_putLe32(context.block + 60, context.bitCount[1]);
    md4_transform(context.state, context.block);

    for (int i = 0; i < 4; i++)
        byteorder_putLe32(out + 4 * i, context.state[i]);
    explicit_bzero(&context, sizeof(context));
}
