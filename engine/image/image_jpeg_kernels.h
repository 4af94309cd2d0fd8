#pragma once
// Private to the JPEG decoder and its tests: the per-block and per-row work of a baseline decode (the
// inverse transform and the colour conversion with chroma upsampling), in a plain version and in
// vectorised versions chosen at run time. Every version gives exactly the plain version's bytes.

#include <cstdint>

// Fixed-point bits of the pre-scaled quantisation tables and of the transform's multipliers.
constexpr int JPEG_QUANT_BITS = 8;
constexpr int JPEG_MULT_BITS = 12;
// The transform's multipliers in JPEG_MULT_BITS fixed point.
constexpr int32_t JPEG_FIX_1_414 = 5793;  // 1.414213562
constexpr int32_t JPEG_FIX_1_847 = 7568;  // 1.847759065
constexpr int32_t JPEG_FIX_1_082 = 4433;  // 1.082392200
constexpr int32_t JPEG_FIX_2_613 = 10703; // 2.613125930

// The 8 x 8 inverse transform of dequantised coefficients (natural order) into 8 x 8 samples, one
// row of 8 at each `stride` bytes from `out`.
using JpegTransform = void (*)(const int32_t* block, uint8_t* out, int stride);
// YCbCr samples of one row to `columns` pixels 0xAARRGGBB (alpha 255): the luma at full width, the
// two chroma rows at full width (Full) or at half width, each sample covering two pixels (Half).
using JpegConvertRow = void (*)(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out,
                                int columns);

struct JpegKernels {
    JpegTransform transform;
    JpegConvertRow convertFull;
    JpegConvertRow convertHalf;
};

// The plain kernels (defined by the decoder).
const JpegKernels& image_jpegPlainKernels();
// The vectorised kernels of `level` (a CpuidSimd value: SSE2, SSE4.1 or AVX2), or null when there are
// none for that level on this build. Only to be used when the processor has that level.
const JpegKernels* image_jpegVectorKernels(int level);
// The kernels of the widest level this processor has, but no wider than `limit` (0 gives the plain
// ones). The decoder uses image_jpegKernels(image_jpegSimdLimit).
const JpegKernels& image_jpegKernels(int limit);

// Test support: the widest level the decoder may use (start value: the widest there is). Reset with
// the module.
extern int image_jpegSimdLimit;
