#include "engine/core/crc32.h"

#include "engine/core/byteorder.h"
#include "engine/core/crc32_local.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

struct Crc32TableSet {
    uint32_t table[8][256];
};

constexpr Crc32TableSet crc32_makeTables() {
    Crc32TableSet set{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        set.table[0][i] = c;
    }
    for (int j = 1; j < 8; j++)
        for (int i = 0; i < 256; i++) {
            const uint32_t previous = set.table[j - 1][i];
            set.table[j][i] = (previous >> 8) ^ set.table[0][previous & 0xFF];
        }
    return set;
}

// Below this the setup and final reduction of the folding path cost more than they save.
constexpr size_t kFoldThreshold = 128;

constexpr Crc32TableSet builtTables = crc32_makeTables();

static_assert(builtTables.table[0][1] == 0x77073096u, "byte table of the reflected polynomial");
static_assert(builtTables.table[0][255] == 0x2D02EF8Du, "byte table of the reflected polynomial");

} // namespace

// Constant-initialised, so the tables are right before any code runs (no start-up order to get wrong).
static constinit Crc32TableSet crc32TableStore = builtTables;
constinit uint32_t (&crc32Tables)[8][256] = crc32TableStore.table;

void crc32_init() {
    memcpy(crc32TableStore.table, builtTables.table, sizeof(crc32TableStore.table));
}

uint32_t crc32_updateSliced(const uint8_t* p, size_t left, uint32_t c) {
    const uint32_t(*t)[256] = crc32TableStore.table;
    // Each step folds eight bytes: the first four are XORed into the running value and looked up three
    // to seven bytes deep, the last four are looked up zero to three bytes deep.
    while (left >= 8) {
        c ^= byteorder_le32(p);
        c = t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        left -= 8;
    }
    while (left > 0) {
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
        p++;
        left--;
    }
    return c;
}

#if defined(__x86_64__) || defined(__i386__)

bool crc32_haveClmul() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}

// Folding with carry-less multiplication (Gopal, Ozturk et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction", Intel, 2009). Four 128-bit lanes are folded forward 512 bits
// at a time, then into one lane, then reduced to 32 bits with Barrett's method. The constants are
// x^n mod P for the fold distances, bit-reflected, and P' and mu for the reduction.
// acc * x^128 + next, kept to 128 bits' worth of congruent value.
__attribute__((target("pclmul,sse4.1"))) static inline __m128i fold128(__m128i acc, __m128i next,
                                                                       __m128i k3k4) {
    const __m128i lowProduct = _mm_clmulepi64_si128(acc, k3k4, 0x00);
    const __m128i highProduct = _mm_clmulepi64_si128(acc, k3k4, 0x11);
    return _mm_xor_si128(_mm_xor_si128(highProduct, lowProduct), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_updateFolded(const uint8_t* p, size_t length,
                                                                     uint32_t c) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4); // fold by 512 bits
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0); // fold by 128 bits
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);              // 64 to 32 bits
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641); // P' and mu
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(c)));
    p += 64;
    length -= 64;

    while (length >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 =
            _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00)));
        x2 =
            _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10)));
        x3 =
            _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20)));
        x4 =
            _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30)));
        p += 64;
        length -= 64;
    }

    // Fold the four lanes into one, then any whole 16-byte blocks left.
    x1 = fold128(x1, x2, k3k4);
    x1 = fold128(x1, x3, k3k4);
    x1 = fold128(x1, x4, k3k4);
    while (length >= 16) {
        x1 = fold128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k3k4);
        p += 16;
        length -= 16;
    }

    // 128 bits to 64, then to 32.
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), t);

    // Barrett reduction.
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#else

bool crc32_haveClmul() {
    return false;
}
uint32_t crc32_updateFolded(const uint8_t* p, size_t length, uint32_t c) {
    return crc32_updateSliced(p, length, c);
}

#endif

uint32_t crc32_update(const void* data, int32_t length, uint32_t crc) {
    if (length <= 0) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = static_cast<size_t>(length);
    uint32_t c = ~crc;
    // Long runs go through the folding path where the processor has it: several times the speed of
    // the tables. Short ones, and the last few bytes, take the tables.
    if (left >= kFoldThreshold && crc32_haveClmul()) {
        const size_t folded = left & ~size_t(15);
        c = crc32_updateFolded(p, folded, c);
        p += folded;
        left -= folded;
    }
    return ~crc32_updateSliced(p, left, c);
}
