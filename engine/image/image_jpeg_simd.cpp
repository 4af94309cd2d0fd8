// The JPEG kernels in vector form: eight 32-bit lanes for AVX2, four for SSE4.1 and SSE2, written with
// the compiler's vector extensions (byte moves the extensions express poorly with intrinsics), compiled
// per instruction set with a target attribute and chosen at run time by cpuid_simdLevel. The arithmetic
// is the plain kernels' own, lane by lane, in the same 32-bit wrapping integers, so the bytes are
// exactly the plain kernels'.
#include "engine/core/cpuid.h"
#include "engine/image/image_jpeg_kernels.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// The 32-byte vectors are passed only between functions inlined into one kernel, never across a call,
// so g++'s note that their calling convention changed in GCC 4.6 does not apply. g++ 12 gives that note
// whatever a pragma says, so the build turns it off for this file alone (-Wno-psabi, CMakeLists.txt).

namespace {

typedef int32_t I32x8 __attribute__((vector_size(32)));
typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef uint8_t U8x32 __attribute__((vector_size(32)));
typedef uint64_t U64x4 __attribute__((vector_size(32)));
typedef int32_t I32x4 __attribute__((vector_size(16)));
typedef uint32_t U32x4 __attribute__((vector_size(16)));

// The unsigned lanes of the same width, for arithmetic that must wrap.
template <class V> struct UnsignedOf;
template <> struct UnsignedOf<I32x8> { using Type = U32x8; };
template <> struct UnsignedOf<I32x4> { using Type = U32x4; };

#define JPEG_INLINE inline __attribute__((always_inline))

// (value * constant) >> JPEG_MULT_BITS as the plain kernel takes it from a 64-bit product, in 32 bits:
// with value = high * 2^16 + low (low 0..65535), the product shifted is high * constant * 2^4 plus
// (low * constant) >> 12 exactly, and low * constant stays below 2^31. Wrapping as the plain kernel's
// conversion to 32 bits does.
template <class V> JPEG_INLINE V mulFix(V value, int32_t constant) {
    static_assert(JPEG_MULT_BITS == 12);
    using U = typename UnsignedOf<V>::Type;
    const U high = U(value >> 16), low = U(value) & 0xFFFFu;
    const U c = U{} + uint32_t(constant);
    return V(((high * c) << 4) + ((low * c) >> 12));
}

template <class V> JPEG_INLINE V wrapAdd(V a, V b) {
    using U = typename UnsignedOf<V>::Type;
    return V(U(a) + U(b));
}
template <class V> JPEG_INLINE V wrapSub(V a, V b) {
    using U = typename UnsignedOf<V>::Type;
    return V(U(a) - U(b));
}

// One 1-D pass over eight lanes at once: x[0..7] are the eight inputs of a row or column (each lane
// another column or row); the outputs replace them in the same order.
template <class V> JPEG_INLINE void transform1d(V* x) {
    V tmp0 = x[0], tmp1 = x[2], tmp2 = x[4], tmp3 = x[6];
    V tmp10 = wrapAdd(tmp0, tmp2), tmp11 = wrapSub(tmp0, tmp2);
    V tmp13 = wrapAdd(tmp1, tmp3);
    V tmp12 = wrapSub(mulFix(wrapSub(tmp1, tmp3), JPEG_FIX_1_414), tmp13);
    tmp0 = wrapAdd(tmp10, tmp13);
    tmp3 = wrapSub(tmp10, tmp13);
    tmp1 = wrapAdd(tmp11, tmp12);
    tmp2 = wrapSub(tmp11, tmp12);
    V tmp4 = x[1], tmp5 = x[3], tmp6 = x[5], tmp7 = x[7];
    const V z13 = wrapAdd(tmp6, tmp5), z10 = wrapSub(tmp6, tmp5), z11 = wrapAdd(tmp4, tmp7),
            z12 = wrapSub(tmp4, tmp7);
    tmp7 = wrapAdd(z11, z13);
    tmp11 = mulFix(wrapSub(z11, z13), JPEG_FIX_1_414);
    const V z5 = mulFix(wrapAdd(z10, z12), JPEG_FIX_1_847);
    tmp10 = wrapSub(mulFix(z12, JPEG_FIX_1_082), z5);
    tmp12 = wrapSub(z5, mulFix(z10, JPEG_FIX_2_613));
    tmp6 = wrapSub(tmp12, tmp7);
    tmp5 = wrapSub(tmp11, tmp6);
    tmp4 = wrapAdd(tmp10, tmp5);
    x[0] = wrapAdd(tmp0, tmp7);
    x[7] = wrapSub(tmp0, tmp7);
    x[1] = wrapAdd(tmp1, tmp6);
    x[6] = wrapSub(tmp1, tmp6);
    x[2] = wrapAdd(tmp2, tmp5);
    x[5] = wrapSub(tmp2, tmp5);
    x[4] = wrapAdd(tmp3, tmp4);
    x[3] = wrapSub(tmp3, tmp4);
}

// x[r][c] becomes x[c][r].
JPEG_INLINE void transpose(I32x8* x) {
    I32x8 t[8], u[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(x[i], x[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(x[i], x[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 4; i++) {
        x[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        x[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

template <class V> JPEG_INLINE V clampToByte(V v) {
    v = v < 0 ? V{} : v;
    return v > 255 ? V{} + 255 : v;
}

// Both passes over eight lanes; afterwards lane r of x[c] is the sample of row r, column c, not yet
// clamped to 0..255.
JPEG_INLINE void transformPasses8(const int32_t* block, I32x8* x) {
    memcpy(x, block, 8 * sizeof(I32x8));
    transform1d(x); // columns: lane c of x[r] is row r of column c
    transpose(x);   // now lane r of x[c] is column c of row r
    // Level shift by 128 and the transform's gain of 8, rounded.
    constexpr int shift = JPEG_QUANT_BITS + 3;
    x[0] = wrapAdd(x[0], I32x8{} + ((128 << shift) + (1 << (shift - 1))));
    transform1d(x);
#pragma GCC unroll 8
    for (int c = 0; c < 8; c++)
        x[c] >>= shift;
}

// The JFIF equations in 16-bit fixed point, as the plain kernel's tables hold them.
template <class V> JPEG_INLINE void convertLanes(V y, V cb, V cr, uint32_t* out) {
    using U = typename UnsignedOf<V>::Type;
    cb -= 128;
    cr -= 128;
    const V r = clampToByte(y + ((cr * 91881 + 32768) >> 16));
    const V g = clampToByte(y + ((cb * -22554 + 32768 + cr * -46802) >> 16));
    const V b = clampToByte(y + ((cb * 116130 + 32768) >> 16));
    const U pixels = 0xFF000000u | (U(r) << 16) | (U(g) << 8) | U(b);
    memcpy(out, &pixels, sizeof pixels);
}

// Bytes widened to lanes, written as a byte shuffle with a zero vector (index 32 is a zero byte),
// which the compiler turns into the instruction set's own widening.
JPEG_INLINE I32x8 widen(U8x32 bytes) {
    const U8x32 zero = {};
    return I32x8(__builtin_shufflevector(bytes, zero, 0, 32, 32, 32, 1, 32, 32, 32, 2, 32, 32, 32, 3, 32, 32,
                                         32, 4, 32, 32, 32, 5, 32, 32, 32, 6, 32, 32, 32, 7, 32, 32, 32));
}

// Loads through a scalar, so the vector is built in registers (a partial store read back as a whole
// vector would stall).
JPEG_INLINE I32x8 loadEight(const uint8_t* p) {
    uint64_t word;
    memcpy(&word, p, 8);
    return widen(U8x32(U64x4{word, 0, 0, 0}));
}

// Four samples, each taken for two neighbouring pixels.
JPEG_INLINE I32x8 loadFourDoubled(const uint8_t* p) {
    uint32_t word;
    memcpy(&word, p, 4);
    const U8x32 bytes = U8x32(U32x8{word, 0, 0, 0, 0, 0, 0, 0});
    return widen(__builtin_shufflevector(bytes, bytes, 0, 0, 1, 1, 2, 2, 3, 3, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
                                         8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8));
}

// One pixel, for the columns left over after the groups of eight.
JPEG_INLINE uint32_t convertOne(int y, int cb, int cr) {
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    cb -= 128;
    cr -= 128;
    return 0xFF000000u | clamp(y + ((cr * 91881 + 32768) >> 16)) << 16 |
           clamp(y + ((cb * -22554 + 32768 + cr * -46802) >> 16)) << 8 |
           clamp(y + ((cb * 116130 + 32768) >> 16));
}

JPEG_INLINE void convertFullBody8(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out,
                                  int columns) {
    int px = 0;
    for (; px + 8 <= columns; px += 8)
        convertLanes(loadEight(luma + px), loadEight(blue + px), loadEight(red + px), out + px);
    for (; px < columns; px++)
        out[px] = convertOne(luma[px], blue[px], red[px]);
}

JPEG_INLINE void convertHalfBody8(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out,
                                  int columns) {
    int px = 0;
    for (; px + 8 <= columns; px += 8)
        convertLanes(loadEight(luma + px), loadFourDoubled(blue + px / 2), loadFourDoubled(red + px / 2),
                     out + px);
    for (; px < columns; px++)
        out[px] = convertOne(luma[px], blue[px >> 1], red[px >> 1]);
}

// ---- Four lanes: for processors without AVX2, whose 16-byte registers hold four lanes. An 8 x 8
// block is held as its left and right halves.

// The 4 x 4 block a, b, c, d (rows) transposed in place.
JPEG_INLINE void transpose4(I32x4& a, I32x4& b, I32x4& c, I32x4& d) {
    const I32x4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5),
                t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const I32x4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5),
                t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// left[r] (columns 0..3 of row r) and right[r] (columns 4..7) transposed in the same layout.
JPEG_INLINE void transposeHalves(I32x4* left, I32x4* right) {
    transpose4(left[0], left[1], left[2], left[3]);
    transpose4(right[0], right[1], right[2], right[3]);
    transpose4(left[4], left[5], left[6], left[7]);
    transpose4(right[4], right[5], right[6], right[7]);
    for (int i = 0; i < 4; i++) {
        const I32x4 swap = right[i];
        right[i] = left[i + 4];
        left[i + 4] = swap;
    }
}

JPEG_INLINE void transformBody4(const int32_t* block, uint8_t* out, int stride) {
    I32x4 left[8], right[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++) {
        memcpy(&left[r], block + 8 * r, 16);
        memcpy(&right[r], block + 8 * r + 4, 16);
    }
    transform1d(left); // columns 0..3
    transform1d(right);
    transposeHalves(left, right); // now left[c] holds rows 0..3 of column c, right[c] rows 4..7
    constexpr int shift = JPEG_QUANT_BITS + 3;
    const I32x4 bias = I32x4{} + ((128 << shift) + (1 << (shift - 1)));
    left[0] = wrapAdd(left[0], bias);
    right[0] = wrapAdd(right[0], bias);
    transform1d(left); // rows 0..3
    transform1d(right);
#pragma GCC unroll 8
    for (int c = 0; c < 8; c++) {
        left[c] = clampToByte(left[c] >> shift);
        right[c] = clampToByte(right[c] >> shift);
    }
    transposeHalves(left, right);
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++) {
        // Lanes of 0..255: saturating packs keep them.
        const __m128i words = _mm_packs_epi32(__m128i(left[r]), __m128i(right[r]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(words, words));
    }
}

// The byte moves of the four-lane kernels use SSE2, which every x86-64 processor has (the general
// byte shuffles above have no single SSE2 instruction).
JPEG_INLINE I32x4 widen4(__m128i bytes) {
    const __m128i zero = _mm_setzero_si128();
    return I32x4(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

JPEG_INLINE I32x4 loadFour(const uint8_t* p) {
    int32_t word;
    memcpy(&word, p, 4);
    return widen4(_mm_cvtsi32_si128(word));
}

// Two samples, each taken for two neighbouring pixels.
JPEG_INLINE I32x4 loadTwoDoubled(const uint8_t* p) {
    uint16_t word;
    memcpy(&word, p, 2);
    const __m128i bytes = _mm_cvtsi32_si128(word);
    return widen4(_mm_unpacklo_epi8(bytes, bytes));
}

JPEG_INLINE void convertFullBody4(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out,
                                  int columns) {
    int px = 0;
    for (; px + 4 <= columns; px += 4)
        convertLanes(loadFour(luma + px), loadFour(blue + px), loadFour(red + px), out + px);
    for (; px < columns; px++)
        out[px] = convertOne(luma[px], blue[px], red[px]);
}

JPEG_INLINE void convertHalfBody4(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out,
                                  int columns) {
    int px = 0;
    for (; px + 4 <= columns; px += 4)
        convertLanes(loadFour(luma + px), loadTwoDoubled(blue + px / 2), loadTwoDoubled(red + px / 2),
                     out + px);
    for (; px < columns; px++)
        out[px] = convertOne(luma[px], blue[px >> 1], red[px >> 1]);
}

#define JPEG_KERNELS(NAME, TARGET, LANES)                                                                    \
    __attribute__((target(TARGET))) void transform_##NAME(const int32_t* block, uint8_t* out, int stride) {  \
        transformBody##LANES(block, out, stride);                                                            \
    }                                                                                                        \
    __attribute__((target(TARGET))) void convertFull_##NAME(                                                 \
        const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out, int columns) {          \
        convertFullBody##LANES(luma, blue, red, out, columns);                                               \
    }                                                                                                        \
    __attribute__((target(TARGET))) void convertHalf_##NAME(                                                 \
        const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out, int columns) {          \
        convertHalfBody##LANES(luma, blue, red, out, columns);                                               \
    }                                                                                                        \
    const JpegKernels kernels_##NAME = {transform_##NAME, convertFull_##NAME, convertHalf_##NAME};

JPEG_KERNELS(sse2, "sse2", 4)
JPEG_KERNELS(sse41, "sse4.1", 4)

// AVX2: the samples leave by column vectors; saturating packs clamp them to bytes (as the plain
// kernel clamps) and a byte shuffle turns the columns into rows, in place of a second transpose.
__attribute__((target("avx2"))) void transform_avx2(const int32_t* block, uint8_t* out, int stride) {
    I32x8 x[8];
    transformPasses8(block, x);
    // Per 128-bit half (rows 0..3, rows 4..7): columns 0..3 as bytes, byte 4c + (r mod 4).
    const __m256i left = _mm256_packus_epi16(_mm256_packs_epi32(__m256i(x[0]), __m256i(x[1])),
                                             _mm256_packs_epi32(__m256i(x[2]), __m256i(x[3])));
    const __m256i right = _mm256_packus_epi16(_mm256_packs_epi32(__m256i(x[4]), __m256i(x[5])),
                                              _mm256_packs_epi32(__m256i(x[6]), __m256i(x[7])));
    // To byte 4 (r mod 4) + c: each 4-byte group one row of four columns.
    const __m256i rows = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                          1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i l = _mm256_shuffle_epi8(left, rows), r = _mm256_shuffle_epi8(right, rows);
    const __m256i rows0145 = _mm256_unpacklo_epi32(l, r); // rows 0, 1 | rows 4, 5 of eight bytes
    const __m256i rows2367 = _mm256_unpackhi_epi32(l, r); // rows 2, 3 | rows 6, 7
    const __m128i r01 = _mm256_castsi256_si128(rows0145), r45 = _mm256_extracti128_si256(rows0145, 1);
    const __m128i r23 = _mm256_castsi256_si128(rows2367), r67 = _mm256_extracti128_si256(rows2367, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r01);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi64(r01, r01));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * stride), r23);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * stride), _mm_unpackhi_epi64(r23, r23));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * stride), r45);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 5 * stride), _mm_unpackhi_epi64(r45, r45));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6 * stride), r67);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 7 * stride), _mm_unpackhi_epi64(r67, r67));
}
__attribute__((target("avx2"))) void convertFull_avx2(const uint8_t* luma, const uint8_t* blue,
                                                      const uint8_t* red, uint32_t* out, int columns) {
    convertFullBody8(luma, blue, red, out, columns);
}
__attribute__((target("avx2"))) void convertHalf_avx2(const uint8_t* luma, const uint8_t* blue,
                                                      const uint8_t* red, uint32_t* out, int columns) {
    convertHalfBody8(luma, blue, red, out, columns);
}
const JpegKernels kernels_avx2 = {transform_avx2, convertFull_avx2, convertHalf_avx2};

} // namespace

const JpegKernels* image_jpegVectorKernels(int level) {
    switch (level) {
    case CPUID_SIMD_SSE2:
        return &kernels_sse2;
    case CPUID_SIMD_SSE41:
        return &kernels_sse41;
    case CPUID_SIMD_AVX2:
        return &kernels_avx2;
    default:
        return nullptr;
    }
}

#else

const JpegKernels* image_jpegVectorKernels(int) {
    return nullptr;
}

#endif
