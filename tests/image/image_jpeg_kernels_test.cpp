// The JPEG decoder's vectorised kernels give exactly the plain kernels' bytes: the inverse transform on
// random and extreme blocks, the colour conversion on every chroma pair, and whole images decoded at
// every vector level this processor has.
#include "engine/core/cpuid.h"
#include "engine/image/image.h"
#include "engine/image/image_jpeg_kernels.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class JpegKernelsTest : public OstravelTest {
protected:
    // The vector levels this processor runs that have kernels of their own.
    static std::vector<int> levels() {
        std::vector<int> out;
        for (int level = CPUID_SIMD_SSE2; level <= int(cpuid_simdLevel()); level++)
            if (image_jpegVectorKernels(level)) out.push_back(level);
        return out;
    }
};

constexpr uint8_t SPARE = 0xA5; // bytes around the written area, which must stay

TEST_F(JpegKernelsTest, EveryLevelThisProcessorHasIsCovered) {
#if defined(__x86_64__)
    // An x86-64 processor has SSE2 at least, and each level up to its own has kernels.
    EXPECT_GE(int(cpuid_simdLevel()), int(CPUID_SIMD_SSE2));
    EXPECT_EQ(levels().size(), size_t(cpuid_simdLevel()));
#endif
    EXPECT_EQ(&image_jpegKernels(0), &image_jpegPlainKernels());
}

// Dequantised blocks as the decoder makes them (coefficient times a scaled quantiser: up to about
// 2^28 in size), sparse and dense, and blocks at the edge of 32-bit range where the plain transform's
// sums wrap: every output byte equal, nothing outside the 8 x 8 samples written.
TEST_F(JpegKernelsTest, TransformMatchesThePlainOne) {
    const JpegKernels& plain = image_jpegPlainKernels();
    std::mt19937 random(2024);
    constexpr int stride = 13;
    for (int level : levels()) {
        const JpegKernels& vector = *image_jpegVectorKernels(level);
        for (int n = 0; n < 20000; n++) {
            int32_t block[64] = {};
            const int kind = n % 5;
            for (int k = 0; k < 64; k++) {
                const bool present = kind == 1 || random() % 8 == 0 || k == 0;
                if (!present) continue;
                switch (kind) {
                case 0: // typical: small coefficients
                case 1:
                    block[k] = int32_t(random() % 4001) - 2000;
                    break;
                case 2: // large: 11-bit coefficients times 8-bit quantisers scaled by 256 and the AAN scale
                    block[k] = int32_t(random() % 2000001 - 1000000) * 128;
                    break;
                case 3: // anything, wrapping sums included
                    block[k] = int32_t(random());
                    break;
                default: // extremes
                    block[k] = (random() & 1) ? INT32_MAX - int32_t(random() % 3)
                                              : INT32_MIN + int32_t(random() % 3);
                }
            }
            uint8_t want[8 * stride + 8], got[8 * stride + 8];
            memset(want, SPARE, sizeof want);
            memset(got, SPARE, sizeof got);
            plain.transform(block, want, stride);
            vector.transform(block, got, stride);
            ASSERT_EQ(memcmp(want, got, sizeof want), 0) << "level " << level << " block " << n;
            for (int i = 0; i < int(sizeof got); i++) {
                if (i % stride >= 8) {
                    ASSERT_EQ(got[i], SPARE) << "level " << level << " byte " << i;
                }
            }
        }
    }
}

// Every pair of chroma samples with varied luma, at every row length from 1 to 40 pixels (groups of
// eight and the pixels left over), chroma at full and at half width.
TEST_F(JpegKernelsTest, ColourConversionMatchesThePlainOne) {
    const JpegKernels& plain = image_jpegPlainKernels();
    std::vector<uint8_t> luma(65536 * 2), blue(65536 * 2), red(65536 * 2);
    for (int i = 0; i < 65536 * 2; i++) {
        luma[size_t(i)] = uint8_t(i * 7 + (i >> 9));
        blue[size_t(i)] = uint8_t(i);
        red[size_t(i)] = uint8_t(i >> 8);
    }
    for (int level : levels()) {
        const JpegKernels& vector = *image_jpegVectorKernels(level);
        for (const bool half : {false, true}) {
            const JpegConvertRow plainRow = half ? plain.convertHalf : plain.convertFull;
            const JpegConvertRow vectorRow = half ? vector.convertHalf : vector.convertFull;
            std::vector<uint32_t> want(65536 + 1, 0xDEADBEEF), got(65536 + 1, 0xDEADBEEF);
            plainRow(luma.data(), blue.data(), red.data(), want.data(), 65536);
            vectorRow(luma.data(), blue.data(), red.data(), got.data(), 65536);
            ASSERT_EQ(want, got) << "level " << level << (half ? " half" : " full");
            for (int columns = 1; columns <= 40; columns++) {
                const int at = columns * 101;
                const int chroma = half ? at / 2 : at;
                std::vector<uint32_t> a(48, 0xDEADBEEF), b(48, 0xDEADBEEF);
                plainRow(&luma[size_t(at)], &blue[size_t(chroma)], &red[size_t(chroma)], a.data(), columns);
                vectorRow(&luma[size_t(at)], &blue[size_t(chroma)], &red[size_t(chroma)], b.data(), columns);
                ASSERT_EQ(a, b) << "level " << level << " columns " << columns;
                EXPECT_EQ(b[size_t(columns)], 0xDEADBEEFu);
            }
        }
    }
}

// JPEG files written by Pillow: photo-like noise at 4:4:4, 4:2:2, 4:2:0 (odd sizes too), saturated
// colours that push the conversion past 0 and 255, progressive, and restart intervals.
TEST_F(JpegKernelsTest, WholeImagesDecodeToThePlainBytesAtEveryLevel) {
    const std::string dir = tempDir();
    const ToolResult made = runPython(dir, R"(
from PIL import Image
import random
random.seed(7)
def noisy(w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 5 + random.randrange(60)) % 256, (y * 3 + random.randrange(90)) % 256,
                 random.randrange(256)) for y in range(h) for x in range(w)])
    return im
def saturated(w, h):
    im = Image.new("RGB", (w, h))
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255), (0, 0, 0), (255, 255, 255)]
    im.putdata([colours[(x // 3 + y // 2) % 8] for y in range(h) for x in range(w)])
    return im
noisy(64, 48).save("444.jpg", quality=90, subsampling=0)
noisy(77, 53).save("422.jpg", quality=90, subsampling=1)
noisy(96, 80).save("420.jpg", quality=90, subsampling=2)
noisy(77, 53).save("420odd.jpg", quality=75, subsampling=2)
saturated(91, 67).save("saturated.jpg", quality=100, subsampling=2)
noisy(77, 53).save("progressive.jpg", quality=90, subsampling=2, progressive=True)
noisy(96, 80).save("restart.jpg", quality=90, subsampling=2, restart_marker_blocks=3)
)");
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* name : {"444", "422", "420", "420odd", "saturated", "progressive", "restart"}) {
        const std::vector<uint8_t> file = readFile(dir + "/" + name + ".jpg");
        ASSERT_FALSE(file.empty()) << name;
        int32_t width = 0, height = 0;
        image_getDimensions(file.data(), int32_t(file.size()), &width, &height);
        ASSERT_GT(width, 0);
        auto decode = [&](int limit) {
            image_jpegSimdLimit = limit;
            std::vector<uint32_t> pixels(size_t(width) * height, 0);
            EXPECT_EQ(image_decode(file.data(), int32_t(file.size()),
                                   reinterpret_cast<uint8_t*>(pixels.data()), width * 4, width, height),
                      0);
            return pixels;
        };
        const std::vector<uint32_t> plain = decode(0);
        for (int level : levels())
            EXPECT_EQ(decode(level), plain) << name << " at level " << level;
    }
}

} // namespace
