// The JPEG kernels in vector form: eight 32-bit lanes (GCC vector extensions, so one body serves every
// instruction set), compiled once per instruction set with a target attribute and chosen at run time
// by cpuid_simdLevel. The arithmetic is the plain kernels' own, lane by lane, in the same 32-bit
// wrapping integers, so the bytes are exactly the plain kernels'.
#include "engine/core/cpuid.h"
#include "engine/image/image_jpeg_kernels.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)

// The 32-byte vectors are passed only between functions inlined into one kernel, never across a call,
// so the note that their calling convention depends on AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef int32_t I32x8 __attribute__((vector_size(32)));
typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef uint8_t U8x8 __attribute__((vector_size(8)));
typedef uint8_t U8x32 __attribute__((vector_size(32)));
typedef uint64_t U64x4 __attribute__((vector_size(32)));
typedef uint8_t U8x4 __attribute__((vector_size(4)));

#define JPEG_INLINE inline __attribute__((always_inline))

// (value * constant) >> JPEG_MULT_BITS as the plain kernel takes it from a 64-bit product, in 32 bits:
// with value = high * 2^16 + low (low 0..65535), the product shifted is high * constant * 2^4 plus
// (low * constant) >> 12 exactly, and low * constant stays below 2^31. Wrapping as the plain kernel's
// conversion to 32 bits does.
JPEG_INLINE I32x8 mulFix(I32x8 value, int32_t constant) {
    static_assert(JPEG_MULT_BITS == 12);
    const U32x8 high = U32x8(value >> 16), low = U32x8(value) & 0xFFFFu;
    const U32x8 c = U32x8{} + uint32_t(constant);
    return I32x8(((high * c) << 4) + ((low * c) >> 12));
}

JPEG_INLINE I32x8 wrapAdd(I32x8 a, I32x8 b) {
    return I32x8(U32x8(a) + U32x8(b));
}
JPEG_INLINE I32x8 wrapSub(I32x8 a, I32x8 b) {
    return I32x8(U32x8(a) - U32x8(b));
}

// One 1-D pass over eight lanes at once: x[0..7] are the eight inputs of a row or column (each lane
// another column or row); the outputs replace them in the same order.
JPEG_INLINE void transform1d(I32x8* x) {
    I32x8 tmp0 = x[0], tmp1 = x[2], tmp2 = x[4], tmp3 = x[6];
    I32x8 tmp10 = wrapAdd(tmp0, tmp2), tmp11 = wrapSub(tmp0, tmp2);
    I32x8 tmp13 = wrapAdd(tmp1, tmp3);
    I32x8 tmp12 = wrapSub(mulFix(wrapSub(tmp1, tmp3), JPEG_FIX_1_414), tmp13);
    tmp0 = wrapAdd(tmp10, tmp13);
    tmp3 = wrapSub(tmp10, tmp13);
    tmp1 = wrapAdd(tmp11, tmp12);
    tmp2 = wrapSub(tmp11, tmp12);
    I32x8 tmp4 = x[1], tmp5 = x[3], tmp6 = x[5], tmp7 = x[7];
    const I32x8 z13 = wrapAdd(tmp6, tmp5), z10 = wrapSub(tmp6, tmp5), z11 = wrapAdd(tmp4, tmp7),
                z12 = wrapSub(tmp4, tmp7);
    tmp7 = wrapAdd(z11, z13);
    tmp11 = mulFix(wrapSub(z11, z13), JPEG_FIX_1_414);
    const I32x8 z5 = mulFix(wrapAdd(z10, z12), JPEG_FIX_1_847);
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
        t[i] = __builtin_shuffle(x[i], x[i + 1], I32x8{0, 8, 1, 9, 4, 12, 5, 13});
        t[i + 1] = __builtin_shuffle(x[i], x[i + 1], I32x8{2, 10, 3, 11, 6, 14, 7, 15});
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shuffle(t[i], t[i + 2], I32x8{0, 1, 8, 9, 4, 5, 12, 13});
        u[i + 1] = __builtin_shuffle(t[i], t[i + 2], I32x8{2, 3, 10, 11, 6, 7, 14, 15});
        u[i + 2] = __builtin_shuffle(t[i + 1], t[i + 3], I32x8{0, 1, 8, 9, 4, 5, 12, 13});
        u[i + 3] = __builtin_shuffle(t[i + 1], t[i + 3], I32x8{2, 3, 10, 11, 6, 7, 14, 15});
    }
#pragma GCC unroll 8
    for (int i = 0; i < 4; i++) {
        x[i] = __builtin_shuffle(u[i], u[i + 4], I32x8{0, 1, 2, 3, 8, 9, 10, 11});
        x[i + 4] = __builtin_shuffle(u[i], u[i + 4], I32x8{4, 5, 6, 7, 12, 13, 14, 15});
    }
}

JPEG_INLINE I32x8 clampToByte(I32x8 v) {
    v = v < 0 ? I32x8{} : v;
    return v > 255 ? I32x8{} + 255 : v;
}

JPEG_INLINE void transformBody(const int32_t* block, uint8_t* out, int stride) {
    I32x8 x[8];
    memcpy(x, block, sizeof x);
    transform1d(x); // columns: lane c of x[r] is row r of column c
    transpose(x);   // now lane r of x[c] is column c of row r
    // Level shift by 128 and the transform's gain of 8, rounded.
    constexpr int shift = JPEG_QUANT_BITS + 3;
    x[0] = wrapAdd(x[0], I32x8{} + ((128 << shift) + (1 << (shift - 1))));
    transform1d(x);
#pragma GCC unroll 8
    for (int c = 0; c < 8; c++)
        x[c] = clampToByte(x[c] >> shift);
    transpose(x);
    // Each lane holds 0..255: its low byte is the sample.
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++) {
        const U8x32 lanes = U8x32(x[r]);
        const U8x8 bytes = __builtin_shufflevector(lanes, lanes, 0, 4, 8, 12, 16, 20, 24, 28);
        memcpy(out + r * stride, &bytes, 8);
    }
}

// The JFIF equations in 16-bit fixed point, as the plain kernel's tables hold them.
JPEG_INLINE void convertEight(I32x8 y, I32x8 cb, I32x8 cr, uint32_t* out) {
    cb -= 128;
    cr -= 128;
    const I32x8 r = clampToByte(y + ((cr * 91881 + 32768) >> 16));
    const I32x8 g = clampToByte(y + ((cb * -22554 + 32768 + cr * -46802) >> 16));
    const I32x8 b = clampToByte(y + ((cb * 116130 + 32768) >> 16));
    const U32x8 pixels = 0xFF000000u | (U32x8(r) << 16) | (U32x8(g) << 8) | U32x8(b);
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

JPEG_INLINE void convertFullBody(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out,
                                 int columns) {
    int px = 0;
    for (; px + 8 <= columns; px += 8)
        convertEight(loadEight(luma + px), loadEight(blue + px), loadEight(red + px), out + px);
    for (; px < columns; px++)
        out[px] = convertOne(luma[px], blue[px], red[px]);
}

JPEG_INLINE void convertHalfBody(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out,
                                 int columns) {
    int px = 0;
    for (; px + 8 <= columns; px += 8)
        convertEight(loadEight(luma + px), loadFourDoubled(blue + px / 2), loadFourDoubled(red + px / 2),
                     out + px);
    for (; px < columns; px++)
        out[px] = convertOne(luma[px], blue[px >> 1], red[px >> 1]);
}

#define JPEG_KERNELS(NAME, TARGET)                                                                           \
    __attribute__((target(TARGET))) void transform_##NAME(const int32_t* block, uint8_t* out, int stride) {  \
        transformBody(block, out, stride);                                                                   \
    }                                                                                                        \
    __attribute__((target(TARGET))) void convertFull_##NAME(                                                 \
        const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out, int columns) {          \
        convertFullBody(luma, blue, red, out, columns);                                                      \
    }                                                                                                        \
    __attribute__((target(TARGET))) void convertHalf_##NAME(                                                 \
        const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out, int columns) {          \
        convertHalfBody(luma, blue, red, out, columns);                                                      \
    }                                                                                                        \
    const JpegKernels kernels_##NAME = {transform_##NAME, convertFull_##NAME, convertHalf_##NAME};

JPEG_KERNELS(sse2, "sse2")
JPEG_KERNELS(sse41, "sse4.1")
JPEG_KERNELS(avx2, "avx2")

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

const JpegKernels& image_jpegKernels(int limit) {
    const int level = int(cpuid_simdLevel()) < limit ? int(cpuid_simdLevel()) : limit;
    for (int l = level; l > 0; l--)
        if (const JpegKernels* kernels = image_jpegVectorKernels(l)) return *kernels;
    return image_jpegPlainKernels();
}
