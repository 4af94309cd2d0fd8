// Image decoders, checked against Pillow's decoding of files written by Python, ImageMagick and netpbm.
#include "engine/image/image.h"
#include "engine/core/memory.h"
#include "engine/files/vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SENTINEL = 0x5A17C0DE;

struct Fixture {
    std::vector<uint8_t> file;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba; // Pillow's convert('RGBA')
    std::vector<uint8_t> fast; // a JPEG's: djpeg's with the fast transform and replicated chroma

    static uint32_t pixel(const std::vector<uint8_t>& from, int32_t width, int x, int y) {
        const uint8_t* p = &from[(size_t(y) * width + x) * 4];
        return (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    uint32_t expected(int x, int y) const { return pixel(rgba, width, x, y); }
    uint32_t expectedFast(int x, int y) const { return pixel(fast, width, x, y); }
};

// Decodes into a width x height buffer filled with the sentinel (rows padded by 3 spare pixels).
struct Picture {
    int32_t width, height, stride;
    std::vector<uint32_t> pixels;
    int result;

    // `size`: the bytes the decoder is told of (the whole vector when negative), the rest lying past
    // its end.
    Picture(const std::vector<uint8_t>& file, int32_t w, int32_t h, int64_t size = -1)
        : width(w), height(h), stride(w + 3) {
        pixels.assign(size_t(stride) * h + 1, SENTINEL);
        result = image_decode(file.data(), int32_t(size < 0 ? int64_t(file.size()) : size),
                              reinterpret_cast<uint8_t*>(pixels.data()), stride * 4, w, h);
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * stride + x]; }
};

std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

class ImageTest : public OstravelTest {
protected:
    Fixture make(const std::string& name) {
        const std::string command = "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR
                                    "/tests/image/image_fixtures.py " +
                                    name + " " + tempDir();
        Fixture fixture;
        if (system(command.c_str()) != 0) {
            ADD_FAILURE() << "fixture " << name << " could not be made";
            return fixture;
        }
        fixture.file = readFile(tempDir() + "/" + name + ".img");
        std::vector<uint8_t> expected = readFile(tempDir() + "/" + name + ".rgba");
        memcpy(&fixture.width, expected.data(), 4);
        memcpy(&fixture.height, expected.data() + 4, 4);
        fixture.rgba.assign(expected.begin() + 8, expected.end());
        if (name.rfind("jpeg", 0) == 0) {
            std::vector<uint8_t> fast = readFile(tempDir() + "/" + name + ".fast.rgba");
            EXPECT_EQ(fast.size(), expected.size()) << name;
            if (fast.size() == expected.size()) fixture.fast.assign(fast.begin() + 8, fast.end());
        }
        return fixture;
    }
};

// ---- Lossless formats: byte-for-byte equal to Pillow -------------------------------------------------

struct LosslessCase {
    const char* name;
    // Bits compared per channel: 16-bit BMP channels are widened with zero low bits here, Pillow
    // repeats the top bits instead, so only the channel's own bits are compared.
    uint32_t mask = 0xFFFFFFFF;
    // For a GIF whose first frame is smaller than the screen: the frame's rectangle.
    int left = 0, top = 0, frameWidth = 0, frameHeight = 0;
};

class ImageLosslessTest : public ImageTest, public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(ImageLosslessTest, MatchesPillow) {
    const LosslessCase& c = GetParam();
    Fixture fixture = make(c.name);
    ASSERT_FALSE(fixture.file.empty());
    int32_t width, height;
    image_getDimensions(fixture.file.data(), int32_t(fixture.file.size()), &width, &height);
    ASSERT_EQ(width, fixture.width);
    ASSERT_EQ(height, fixture.height);
    Picture picture(fixture.file, width, height);
    ASSERT_EQ(picture.result, 0);
    int mismatches = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const bool inFrame =
                c.frameWidth == 0 ||
                (x >= c.left && y >= c.top && x < c.left + c.frameWidth && y < c.top + c.frameHeight);
            const uint32_t want = inFrame ? fixture.expected(x, y) & c.mask : SENTINEL;
            const uint32_t got = inFrame ? picture.at(x, y) & c.mask : picture.at(x, y);
            if (got != want && mismatches++ < 5)
                ADD_FAILURE() << c.name << " at (" << x << ", " << y << "): " << hex(got)
                              << " != " << hex(want);
            // A channel narrower than 8 bits is widened with zero low bits.
            if (inFrame && (picture.at(x, y) & ~c.mask) != 0 && mismatches++ < 5)
                ADD_FAILURE() << c.name << " at (" << x << ", " << y << "): " << hex(picture.at(x, y))
                              << " has low bits set outside " << hex(c.mask);
        }
        // The spare pixels past each row stay untouched.
        for (int x = width; x < picture.stride; x++)
            if (picture.at(x, y) != SENTINEL && mismatches++ < 5)
                ADD_FAILURE() << c.name << " wrote past its row at (" << x << ", " << y << ")";
    }
    EXPECT_EQ(mismatches, 0);
}

const LosslessCase losslessCases[] = {
    {"png_grey1"},
    {"png_grey2"},
    {"png_grey4"},
    {"png_grey8"},
    {"png_grey8trns"},
    {"png_rgb8"},
    {"png_rgb8trns"},
    {"png_pal1"},
    {"png_pal2"},
    {"png_pal4"},
    {"png_pal8"},
    {"png_pal8trns"},
    {"png_greyalpha8"},
    {"png_rgba8"},
    {"png_rgba8adam7"},
    {"png_pal4adam7"},
    {"png_grey1adam7"},
    {"png_rgb8adam7trns"},
    {"png_tiny3x2adam7"},
    {"png_rgb8tall"},
    {"png_pal2adam7tall"},
    {"png_greyalpha8adam7tall"},
    {"png_grey8trnsadam7"},
    {"png_rgba8big"},
    {"bmp_1"},
    {"bmp_4"},
    {"bmp_8"},
    {"bmp_8core"},
    {"bmp_24"},
    {"bmp_24topdown"},
    {"bmp_32"},
    {"bmp_555", 0xFFF8F8F8},
    {"bmp_565", 0xFFF8FCF8},
    // Bit-field masks off the usual places, against ImageMagick: 6-5-5 with blue on top; 4-4-4 with the
    // top nibble unused, top-down; 10 bits a channel; blue in the 32-bit pixel's top byte; 3-6-2 bits.
    {"bmp_fields16", 0xFFFCF8F8},
    {"bmp_fields16x444", 0xFFF0F0F0},
    {"bmp_fields32wide"},
    {"bmp_fields32top"},
    {"bmp_fields32narrow", 0xFFE0FCC0},
    {"gif_plain"},
    {"gif_interlaced"},
    {"gif_transparent"},
    {"gif_offset", 0xFFFFFFFF, 9, 6, 20, 15},
    {"gif_extensions"},
    // Two control extensions with the transparency flag: the last one before the frame counts.
    {"gif_twocontrols"},
    {"gif_localtall"},
    // Data for more rows than the frame declares: the rows past its height are not shown.
    {"gif_overlong", 0xFFFFFFFF, 9, 6, 20, 15},
    {"pcx_1plane"},
    {"pcx_3plane"},
    {"pcx_1planetall"},
    {"pcx_3planetall"},
    {"pcx_netpbm8"},
    {"pcx_netpbm24"},
    // The window's corner off (0, 0): only its extent counts.
    {"pcx_3planewindow"},
    {"tga_type1"},
    {"tga_type1top"},
    {"tga_type2"},
    {"tga_type2top"},
    {"tga_type2id10"},
    {"tga_type2rgba"},
    {"tga_type3"},
    {"tga_type3top"},
    {"tga_type9"},
    {"tga_type9top"},
    {"tga_type10"},
    {"tga_type10top"},
    {"tga_type10rgba"},
    {"tga_type11"},
    {"tga_type11top"},
    // The descriptor's right-to-left bit, raw and run-length, bottom-up and top-down.
    {"tga_type2rtl"},
    {"tga_type10toprtl"},
    {"tga_netpbm"},
    {"tga_netpbmrle"},
    // 16-bit pixels and 16-bit colour-map entries, 5 bits per channel: Pillow repeats the top bits into
    // the low three, the decoder leaves them 0 (checked exactly below).
    {"tga_16", 0xFFF8F8F8},
    {"tga_16top", 0xFFF8F8F8},
    {"tga_16rle", 0xFFF8F8F8},
    {"tga_16map", 0xFFF8F8F8},
    // The map's first entry index 7: index i selects map entry i - 7.
    {"tga_16mapfirst", 0xFFF8F8F8},
};

INSTANTIATE_TEST_SUITE_P(Formats, ImageLosslessTest, ::testing::ValuesIn(losslessCases),
                         [](const ::testing::TestParamInfo<LosslessCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- JPEG: within 40 dB of Pillow's decoding ---------------------------------------------------------

// Parameterised tests are named after their fixtures, so that a filter can pick one format's.
std::string fixtureName(const ::testing::TestParamInfo<const char*>& info) {
    return info.param;
}

class ImageJpegTest : public ImageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImageJpegTest, CloseToPillow) {
    Fixture fixture = make(GetParam());
    ASSERT_FALSE(fixture.file.empty());
    int32_t width, height;
    image_getDimensions(fixture.file.data(), int32_t(fixture.file.size()), &width, &height);
    ASSERT_EQ(width, fixture.width);
    ASSERT_EQ(height, fixture.height);
    if (std::string(GetParam()).find("restart") != std::string::npos) {
        // Enough markers that their numbers wrap past 7: a file without them would test nothing.
        int markers = 0;
        for (size_t i = 0; i + 1 < fixture.file.size(); i++)
            markers += fixture.file[i] == 0xFF && fixture.file[i + 1] >= 0xD0 && fixture.file[i + 1] <= 0xD7;
        EXPECT_GE(markers, 9);
    }
    Picture picture(fixture.file, width, height);
    ASSERT_EQ(picture.result, 0);
    double squared = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint32_t got = picture.at(x, y), want = fixture.expected(x, y);
            ASSERT_EQ(got >> 24, 255u) << "at " << x << ", " << y;
            for (int shift = 0; shift < 24; shift += 8) {
                double d = double((got >> shift) & 255) - double((want >> shift) & 255);
                squared += d * d;
            }
        }
        // The spare pixels past each row stay untouched.
        for (int x = width; x < picture.stride; x++)
            ASSERT_EQ(picture.at(x, y), SENTINEL) << "wrote past its row at " << x << ", " << y;
    }
    const double mse = squared / (3.0 * width * height);
    const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 40.0) << GetParam();
    RecordProperty("psnr", std::to_string(psnr));
    // Against libjpeg with the same transform and the same chroma upsampling only the transform's
    // fixed-point rounding differs: libjpeg's fast transform truncates where this one rounds, so the
    // samples lie half a level above libjpeg's on average, and colour conversion spreads that over a
    // few levels at most.
    ASSERT_EQ(fixture.fast.size(), fixture.rgba.size());
    const bool grey = std::string(GetParam()).find("grey") != std::string::npos;
    int worst = 0;
    int64_t total = 0, above = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint32_t got = picture.at(x, y), want = fixture.expectedFast(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = int((got >> shift) & 255) - int((want >> shift) & 255);
                if (std::abs(d) > worst) worst = std::abs(d);
                total += std::abs(d);
                above += d;
            }
        }
    }
    const double samples = 3.0 * width * height;
    EXPECT_LE(worst, grey ? 1 : 6) << GetParam();
    EXPECT_LE(double(total) / samples, grey ? 0.6 : 1.2) << GetParam();
    EXPECT_GE(double(above) / samples, 0.3) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Variants, ImageJpegTest,
                         ::testing::Values("jpeg_444", "jpeg_422", "jpeg_420", "jpeg_420odd", "jpeg_420tall",
                                           "jpeg_grey", "jpeg_progressive", "jpeg_progressive444",
                                           "jpeg_progressivegrey", "jpeg_restart", "jpeg_restart444",
                                           "jpeg_restartgrey", "jpeg_restartprogressive", "jpeg_flat",
                                           "jpeg_flatprogressive", "jpeg_mixed", "jpeg_mixedwide",
                                           "jpeg_mixedprogressive"),
                         fixtureName);

// ---- Clipping to the caller's buffer ------------------------------------------------------------------

class ImageClipTest : public ImageTest, public ::testing::WithParamInterface<const char*> {};

// A 100 x 70 image into buffers smaller, larger and in between in each direction: exactly the pixels
// inside both are written, and they are the pixels of a full decode.
TEST_P(ImageClipTest, WritesOnlyInsideImageAndBuffer) {
    Fixture fixture = make(GetParam());
    ASSERT_FALSE(fixture.file.empty());
    ASSERT_EQ(fixture.width, 100);
    ASSERT_EQ(fixture.height, 70);
    Picture full(fixture.file, 100, 70);
    ASSERT_EQ(full.result, 0);
    // Square buffers, narrow-and-tall and wide-and-short ones, and sides between the image's height and
    // width, so that a width checked against a height shows.
    const int sizes[][2] = {{64, 64}, {128, 128}, {80, 128}, {128, 80}, {90, 76}, {72, 60}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        Picture clipped(fixture.file, w, h);
        ASSERT_EQ(clipped.result, 0);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < clipped.stride; x++) {
                const bool inside = x < w && x < 100 && y < 70;
                const uint32_t want = inside ? full.at(x, y) : SENTINEL;
                ASSERT_EQ(clipped.at(x, y), want)
                    << GetParam() << " size " << w << " x " << h << " at " << x << ", " << y;
            }
        }
        EXPECT_EQ(clipped.pixels.back(), SENTINEL);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageClipTest,
                         ::testing::Values("png_clip", "png_clipadam7", "jpeg_clip", "jpeg_clipprogressive",
                                           "gif_clip", "pcx_clip", "tga_clip"),
                         fixtureName);

// ---- Variants refused, hostile headers -----------------------------------------------------------------

std::vector<uint8_t> pngChunk(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(v >> s));
    };
    be32(uint32_t(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
    return out;
}

std::vector<uint8_t> be32Bytes(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A PNG with the given header fields and the given raw (filtered) image data.
std::vector<uint8_t> makePng(uint32_t width, uint32_t height, int depth, int colorType, int interlace,
                             const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header = be32Bytes(width);
    for (uint8_t b : be32Bytes(height))
        header.push_back(b);
    for (int b : {depth, colorType, 0, 0, interlace})
        header.push_back(uint8_t(b));
    auto append = [&](const std::vector<uint8_t>& chunk) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    };
    append(pngChunk("IHDR", header));
    std::vector<uint8_t> packed(compressBound(uLong(raw.size())) + 16);
    uLongf packedSize = uLongf(packed.size());
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6);
    packed.resize(packedSize);
    append(pngChunk("IDAT", packed));
    append(pngChunk("IEND", {}));
    return out;
}

int decodeSmall(const std::vector<uint8_t>& file) {
    std::vector<uint32_t> pixels(16 * 16, SENTINEL);
    return image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 64, 16,
                        16);
}

TEST_F(ImageTest, RefusedPngVariants) {
    const std::vector<uint8_t> row = {0, 1, 2, 3, 4};
    EXPECT_EQ(decodeSmall(makePng(2, 1, 16, 0, 0, row)), -1); // 16 bits per sample
    EXPECT_EQ(decodeSmall(makePng(4, 1, 8, 1, 0, row)), -1);  // colour type 1
    EXPECT_EQ(decodeSmall(makePng(4, 1, 8, 0, 2, row)), -1);  // interlace method 2
    EXPECT_EQ(decodeSmall(makePng(4, 1, 8, 0, 0, row)), 0);
}

// Rows of 131071 bytes decode; rows of 131072 bytes are refused.
TEST_F(ImageTest, PngRowLengthLimit) {
    std::vector<uint8_t> raw(131072 + 1, 0);
    raw[0] = 0;
    raw[1] = 0x80;
    raw.pop_back();
    std::vector<uint32_t> pixels(4, SENTINEL);
    std::vector<uint8_t> file = makePng(131071, 1, 8, 0, 0, raw);
    EXPECT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 16, 2, 1),
        0);
    EXPECT_EQ(pixels[0], 0xFF808080u);
    raw.push_back(0);
    file = makePng(131072, 1, 8, 0, 0, raw);
    EXPECT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 16, 2, 1),
        -1);
}

// Without a tRNS chunk no true-colour pixel is transparent, black ones included; and a picture whose
// stream holds only the rows the caller's buffer shows is complete.
TEST_F(ImageTest, PngBlackOpaqueWithoutKeyAndRowsPastTheBufferNotNeeded) {
    std::vector<uint8_t> file = makePng(3, 1, 8, 2, 0, {0, 0, 0, 0, 9, 8, 7, 0, 0, 0});
    std::vector<uint32_t> pixels(4, SENTINEL);
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 16, 3, 1),
        0);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF000000, 0xFF090807, 0xFF000000, SENTINEL}));
    // Five rows of 2 grey pixels declared (taller than wide), three in the stream, a buffer of three
    // rows: complete; of four rows: not. (Rows filtered none, up and sub.)
    file = makePng(2, 5, 8, 0, 0, {0, 9, 10, 2, 3, 4, 1, 5, 6});
    pixels.assign(8, SENTINEL);
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 8, 2, 3),
        0);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF090909, 0xFF0A0A0A, 0xFF0C0C0C, 0xFF0E0E0E, 0xFF050505,
                                             0xFF0B0B0B, SENTINEL, SENTINEL}));
    EXPECT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 8, 2, 4),
        -1);
}

// A 2-bit grey PNG maps its levels 0, 1, 2, 3 to 0, 85, 170 and 255.
TEST_F(ImageTest, PngTwoBitGreyLevels) {
    std::vector<uint8_t> file = makePng(4, 1, 2, 0, 0, {0, 0x1B});
    std::vector<uint32_t> pixels(4, SENTINEL);
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 16, 4, 1),
        0);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}));
}

// tRNS in a low-depth grey image names a sample value: level 2 of 2 bits is grey 170, now transparent.
// (Pillow compares the raw sample with the widened grey level, so it is checked here by hand.)
TEST_F(ImageTest, PngLowDepthGreyTransparency) {
    std::vector<uint8_t> file = makePng(4, 1, 2, 0, 0, {0, 0x1B});
    std::vector<uint8_t> trns = pngChunk("tRNS", {0, 2});
    file.insert(file.begin() + 33, trns.begin(), trns.end());
    std::vector<uint32_t> pixels(4, SENTINEL);
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 16, 4, 1),
        0);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF000000, 0xFF555555, 0x00AAAAAA, 0xFFFFFFFF}));
}

std::vector<uint8_t> bmpFile(int32_t width, int32_t height, int bits, int compression,
                             const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out(54, 0);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&out[at], &v, 4); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(54 + pixels.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    out[26] = 1;
    out[28] = uint8_t(bits);
    put32(30, uint32_t(compression));
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

TEST_F(ImageTest, BmpEdgeCases) {
    // A 16-bit pixel with all bits set gives 0xFFF8F8F8.
    std::vector<uint32_t> pixels(4, SENTINEL);
    std::vector<uint8_t> file = bmpFile(1, 1, 16, 0, {0xFF, 0xFF, 0, 0});
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 16, 4, 1),
        0);
    EXPECT_EQ(pixels[0], 0xFFF8F8F8u);
    EXPECT_EQ(pixels[1], SENTINEL);
    // A negative height stores the top row first.
    file = bmpFile(1, -2, 24, 0, {1, 2, 3, 0, 4, 5, 6, 0});
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 4, 1, 2),
        0);
    EXPECT_EQ(pixels[0], 0xFF030201u);
    EXPECT_EQ(pixels[1], 0xFF060504u);
    int32_t width, height;
    image_getDimensions(file.data(), int32_t(file.size()), &width, &height);
    EXPECT_EQ(height, 2);
    // Run-length compression is refused.
    file = bmpFile(1, 1, 8, 1, {0, 0, 0, 0});
    EXPECT_EQ(decodeSmall(file), -1);
    // So is a planes field other than 1.
    file = bmpFile(1, 1, 24, 0, {1, 2, 3, 0});
    EXPECT_EQ(decodeSmall(file), 0);
    file[26] = 2;
    EXPECT_EQ(decodeSmall(file), -1);
    image_getDimensions(file.data(), int32_t(file.size()), &width, &height);
    EXPECT_EQ(width, 0);
    // A width of 0 or below, a height of 0 and bit counts off the list are refused.
    for (int32_t w : {0, -1, -3}) {
        file = bmpFile(w, 1, 24, 0, {1, 2, 3, 0});
        EXPECT_EQ(decodeSmall(file), -1) << w;
        image_getDimensions(file.data(), int32_t(file.size()), &width, &height);
        EXPECT_EQ(height, 0) << w;
    }
    file = bmpFile(1, 0, 24, 0, {1, 2, 3, 0});
    EXPECT_EQ(decodeSmall(file), -1);
    image_getDimensions(file.data(), int32_t(file.size()), &width, &height);
    EXPECT_EQ(width, 0);
    for (int bits : {2, 15, 48}) {
        file = bmpFile(1, 1, bits, 0, {1, 2, 3, 0, 4, 5, 6, 0});
        EXPECT_EQ(decodeSmall(file), -1) << bits;
    }
    // A colour table of two entries before 8-bit indices 0, 1 and 2: index 2 is past the table, black.
    file = bmpFile(3, 1, 8, 0, {0, 1, 2, 0});
    const std::vector<uint8_t> table = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
    file.insert(file.begin() + 54, table.begin(), table.end());
    file[10] = 54 + 8;
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 16, 4, 1),
        0);
    EXPECT_EQ(hex(pixels[0]), hex(0xFF302010u));
    EXPECT_EQ(hex(pixels[1]), hex(0xFF605040u));
    EXPECT_EQ(hex(pixels[2]), hex(0xFF000000u));
}

TEST_F(ImageTest, BmpHugeDimensionsReadOnlyTheData) {
    // A 118-byte file whose width and height are near 2^31 (the bottom rows' offsets would pass 2^63):
    // 64 bytes cannot hold such a picture, so it is refused before any row is formed or written.
    for (int bits : {24, 32}) {
        std::vector<uint8_t> data(64);
        for (size_t i = 0; i < data.size(); i++)
            data[i] = uint8_t(i + 1);
        SCOPED_TRACE(bits);
        std::vector<uint8_t> file = bmpFile(0x7FFFFFF0, 0x7FFFFFF0, bits, 0, data);
        ASSERT_EQ(file.size(), 118u);
        std::vector<uint32_t> pixels(16 * 16, SENTINEL);
        EXPECT_EQ(image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()),
                               64, 16, 16),
                  -1);
        EXPECT_EQ(pixels, std::vector<uint32_t>(16 * 16, SENTINEL));
        file = bmpFile(0x7FFFFFF0, -0x7FFFFFF0, bits, 0, data);
        EXPECT_EQ(image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()),
                               64, 16, 16),
                  -1);
        EXPECT_EQ(pixels, std::vector<uint32_t>(16 * 16, SENTINEL));
    }
}

TEST_F(ImageTest, PcxWithFourPlanesSucceedsWithoutPixels) {
    Fixture fixture = make("pcx_3plane");
    ASSERT_GT(fixture.file.size(), 128u);
    fixture.file[65] = 4;
    std::vector<uint32_t> pixels(16 * 16, SENTINEL);
    EXPECT_EQ(image_decode(fixture.file.data(), int32_t(fixture.file.size()),
                           reinterpret_cast<uint8_t*>(pixels.data()), 64, 16, 16),
              0);
    EXPECT_EQ(pixels, std::vector<uint32_t>(16 * 16, SENTINEL));
}

// Header fields at the edges of what is accepted: the smallest TGA (one 8-bit pixel after the header),
// descriptor values 63 and 64, colour-map types 0 to 2, image types off the list, a mapped image
// without a map or with map entries of 0 or 40 bits.
TEST_F(ImageTest, TgaHeaderLimits) {
    // Type 3, 1 x 1, 8 bits, top-down: 19 bytes.
    const std::vector<uint8_t> grey = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0x20, 0x5C};
    // Type 1, 1 x 1, a map of one 24-bit entry, the index 0.
    const std::vector<uint8_t> mapped = {0, 1, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 3, 2, 1, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int at, value;
        uint32_t pixel; // 0: refused
    } cases[] = {
        {"19 bytes", grey, 0, 0, 0xFF5C5C5C},
        {"descriptor 63", grey, 17, 63, 0xFF5C5C5C},
        {"descriptor 64", grey, 17, 64, 0},
        {"unused colour map type 1", grey, 1, 1, 0xFF5C5C5C},
        {"colour map type 2", grey, 1, 2, 0},
        {"image type 4", grey, 2, 4, 0},
        {"image type 8", grey, 2, 8, 0},
        {"mapped", mapped, 0, 0, 0xFF010203},
        {"mapped without a map", mapped, 1, 0, 0},
        {"map entries of 0 bits", mapped, 7, 0, 0},
        {"map entries of 40 bits", mapped, 7, 40, 0},
    };
    for (Case& c : cases) {
        c.file[size_t(c.at)] = uint8_t(c.value);
        int32_t width = 7, height = 7;
        image_getDimensions(c.file.data(), int32_t(c.file.size()), &width, &height);
        uint32_t pixel = SENTINEL;
        const int result =
            image_decode(c.file.data(), int32_t(c.file.size()), reinterpret_cast<uint8_t*>(&pixel), 4, 1, 1);
        if (c.pixel) {
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_EQ(width, 1) << c.name;
            EXPECT_EQ(height, 1) << c.name;
            EXPECT_EQ(hex(pixel), hex(c.pixel)) << c.name;
        } else {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(width, 0) << c.name;
            EXPECT_EQ(pixel, SENTINEL) << c.name;
        }
    }
}

// A run-length packet longer than the pixels left in the image: the pixels past the last one are
// dropped, in every orientation, also with room in the buffer around the picture.
TEST_F(ImageTest, TgaPacketPastTheLastPixelWritesNothingMore) {
    for (int descriptor : {0x00, 0x10, 0x20, 0x30}) {
        // Type 10, 3 x 2, 24 bits: a raw packet of two pixels, then a run of 8 of which 4 are needed.
        const std::vector<uint8_t> file = {0,    0,    10,   0,    0,    0,
                                           0,    0,    0,    0,    0,    0,
                                           3,    0,    2,    0,    24,   uint8_t(descriptor),
                                           0x01, 0x01, 0x10, 0x10, 0x20, 0x20,
                                           0x20, 0x87, 0x30, 0x30, 0x30};
        // A 5 x 4 buffer with the caller's 4 x 3 picture at (1, 1): a margin on every side of the image.
        std::vector<uint32_t> buffer(5 * 4, SENTINEL);
        ASSERT_EQ(
            image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(&buffer[6]), 20, 4, 3),
            0);
        const bool top = descriptor & 0x20, mirrored = descriptor & 0x10;
        for (int y = 0; y < 4; y++) {
            for (int x = 0; x < 5; x++) {
                uint32_t want = SENTINEL;
                const int px = x - 1, py = y - 1; // in the image
                if (px >= 0 && py >= 0 && px < 3 && py < 2) {
                    const int column = mirrored ? 2 - px : px, row = top ? py : 1 - py;
                    const int order = row * 3 + column; // place in the file
                    want = order == 0 ? 0xFF101001u : order == 1 ? 0xFF202020u : 0xFF303030u;
                }
                EXPECT_EQ(hex(buffer[size_t(y) * 5 + x]), hex(want))
                    << "descriptor " << descriptor << " at " << x << ", " << y;
            }
        }
    }
}

// A true-colour TGA that carries a colour map it does not use: the map is passed over and the pixels
// are colours, not map indices.
TEST_F(ImageTest, TgaTrueColourWithUnusedColourMap) {
    std::vector<uint8_t> file = {0, 1, 2, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20};
    for (uint8_t b : {9, 9, 9, 8, 8, 8}) // two map entries
        file.push_back(b);
    for (uint8_t b : {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}) // two blue, green, red pixels
        file.push_back(b);
    std::vector<uint32_t> pixels(2, SENTINEL);
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 8, 2, 1),
        0);
    EXPECT_EQ(pixels[0], 0xFF302010u);
    EXPECT_EQ(pixels[1], 0xFF605040u);
}

// 16-bit TGA pixels and colour-map entries: red from bits 10 to 14, green 5 to 9, blue 0 to 4, each
// shifted up with zero low bits; the attribute bit (15) never makes a pixel transparent.
TEST_F(ImageTest, TgaSixteenBitChannelsExactly) {
    const std::vector<uint8_t> pixels16 = {0x00, 0x7C, 0xE0, 0x83, 0x1F, 0x00, 0x21, 0x84};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    // Type 2, 4 x 1 top-down: pure red, green with the attribute bit, blue, and 1/1/1 with it.
    cases.push_back({"true colour", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 16, 0x20}});
    cases.back().file.insert(cases.back().file.end(), pixels16.begin(), pixels16.end());
    // Type 10: the same pixels as one raw packet of four.
    cases.push_back({"run-length", {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 16, 0x20, 3}});
    cases.back().file.insert(cases.back().file.end(), pixels16.begin(), pixels16.end());
    // Type 1: a map of four 16-bit entries starting at index 2, indices 2..5.
    cases.push_back({"colour map", {0, 1, 1, 2, 0, 4, 0, 16, 0, 0, 0, 0, 4, 0, 1, 0, 8, 0x20}});
    cases.back().file.insert(cases.back().file.end(), pixels16.begin(), pixels16.end());
    for (uint8_t index : {2, 3, 4, 5})
        cases.back().file.push_back(index);
    for (const Case& c : cases) {
        std::vector<uint32_t> out(4, SENTINEL);
        ASSERT_EQ(image_decode(c.file.data(), int32_t(c.file.size()), reinterpret_cast<uint8_t*>(out.data()),
                               16, 4, 1),
                  0)
            << c.name;
        EXPECT_EQ(hex(out[0]), hex(0xFFF80000u)) << c.name; // pixels are stored blue, green, red, alpha
        EXPECT_EQ(hex(out[1]), hex(0xFF00F800u)) << c.name;
        EXPECT_EQ(hex(out[2]), hex(0xFF0000F8u)) << c.name;
        EXPECT_EQ(hex(out[3]), hex(0xFF080808u)) << c.name;
    }
}

TEST_F(ImageTest, JpegArithmeticAndLosslessFramesRefused) {
    Fixture fixture = make("jpeg_444");
    ASSERT_FALSE(fixture.file.empty());
    for (uint8_t marker : {0xC3, 0xC9, 0xCA}) {
        std::vector<uint8_t> file = fixture.file;
        for (size_t i = 2; i + 1 < file.size(); i++) {
            if (file[i] == 0xFF && file[i + 1] == 0xC0) {
                file[i + 1] = marker;
                break;
            }
        }
        EXPECT_EQ(decodeSmall(file), -1) << int(marker);
    }
}

// Hostile headers: sizes and indices taken from the file are checked before use.
TEST_F(ImageTest, HostileHeadersFail) {
    // BMP height -2^31.
    EXPECT_EQ(decodeSmall(bmpFile(1, INT32_MIN, 24, 0, {1, 2, 3, 0})), -1);
    // TGA colour-map index outside the map (the map holds entries 0 and 1).
    std::vector<uint8_t> tga = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(decodeSmall(tga), -1);
    tga.back() = 1;
    EXPECT_EQ(decodeSmall(tga), 0);
    // One-plane PCX shorter than its palette.
    std::vector<uint8_t> pcx(700, 0);
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 3, pcx[10] = 3, pcx[65] = 1, pcx[66] = 4;
    EXPECT_EQ(decodeSmall(pcx), -1);
    // Progressive JPEG of 65535 x 65535: its coefficients would not fit.
    Fixture fixture = make("jpeg_progressive");
    std::vector<uint8_t> jpeg = fixture.file;
    for (size_t i = 2; i + 8 < jpeg.size(); i++) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
            jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
            break;
        }
    }
    EXPECT_EQ(decodeSmall(jpeg), -1);
    // JPEG Huffman and quantisation table numbers above 3, sampling factor 3.
    std::vector<uint8_t> base = make("jpeg_420").file;
    auto patched = [&](uint8_t marker, size_t offsetInSegment, uint8_t value) {
        std::vector<uint8_t> file = base;
        for (size_t i = 2; i + offsetInSegment < file.size(); i++)
            if (file[i] == 0xFF && file[i + 1] == marker) {
                file[i + offsetInSegment] = value;
                break;
            }
        return file;
    };
    EXPECT_EQ(decodeSmall(patched(0xC4, 4, 0x05)), -1);  // DHT table number 5
    EXPECT_EQ(decodeSmall(patched(0xDB, 4, 0x04)), -1);  // DQT table number 4
    EXPECT_EQ(decodeSmall(patched(0xC0, 11, 0x31)), -1); // SOF sampling factor 3
    EXPECT_EQ(decodeSmall(patched(0xC0, 12, 0x07)), -1); // SOF quantisation table 7
    EXPECT_EQ(decodeSmall(patched(0xDA, 6, 0x55)), -1);  // SOS Huffman tables 5
    // A damaged Huffman table refuses the file even in a slot no scan uses (3): three codes of one bit,
    // and five symbols counted of which the segment holds two.
    for (const std::vector<uint8_t>& table :
         {std::vector<uint8_t>{0x03, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3},
          std::vector<uint8_t>{0x03, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}}) {
        std::vector<uint8_t> file = base;
        std::vector<uint8_t> segment = {0xFF, 0xC4, 0, uint8_t(table.size() + 2)};
        segment.insert(segment.end(), table.begin(), table.end());
        file.insert(file.begin() + 2, segment.begin(), segment.end());
        EXPECT_EQ(decodeSmall(file), -1) << int(table[1]);
    }
    EXPECT_EQ(decodeSmall(base), 0);
}

// A PNG whose IDAT holds the given bytes after the zlib header.
std::vector<uint8_t> pngWithDeflate(uint32_t width, uint32_t height, const std::vector<uint8_t>& deflate) {
    std::vector<uint8_t> file = makePng(width, height, 8, 0, 0, {0});
    std::vector<uint8_t> head(file.begin(), file.begin() + 33);
    std::vector<uint8_t> body = {0x78, 0x01};
    body.insert(body.end(), deflate.begin(), deflate.end());
    std::vector<uint8_t> idat = pngChunk("IDAT", body), end = pngChunk("IEND", {});
    head.insert(head.end(), idat.begin(), idat.end());
    head.insert(head.end(), end.begin(), end.end());
    return head;
}

TEST_F(ImageTest, PngCorruptStoredBlockFailsTruncatedDataKeepsRows) {
    // A final stored block of 3 bytes (filter 0, grey 9 and 10) whose NLEN is not LEN's complement.
    EXPECT_EQ(decodeSmall(pngWithDeflate(2, 1, {0x01, 0x03, 0x00, 0x00, 0x00, 0, 9, 10})), -1);
    std::vector<uint32_t> pixels(4, SENTINEL);
    std::vector<uint8_t> good = pngWithDeflate(2, 1, {0x01, 0x03, 0x00, 0xFC, 0xFF, 0, 9, 10});
    ASSERT_EQ(
        image_decode(good.data(), int32_t(good.size()), reinterpret_cast<uint8_t*>(pixels.data()), 8, 2, 2),
        0);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF090909, 0xFF0A0A0A, SENTINEL, SENTINEL}));
    // Two rows declared, one present and the stream cut off: the first row stays written, and the
    // incomplete picture is reported.
    std::vector<uint8_t> cut = pngWithDeflate(2, 2, {0x00, 0x06, 0x00, 0xF9, 0xFF, 0, 9, 10, 0, 11});
    pixels.assign(4, SENTINEL);
    ASSERT_EQ(
        image_decode(cut.data(), int32_t(cut.size()), reinterpret_cast<uint8_t*>(pixels.data()), 8, 2, 2),
        -1);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF090909, 0xFF0A0A0A, SENTINEL, SENTINEL}));
}

// The image data is the run of IDAT chunks after the header: a later piece of the stream in a chunk of
// another type is not data, so the picture stops where the run does, and is reported incomplete.
TEST_F(ImageTest, PngImageDataEndsWithTheFirstOtherChunk) {
    Fixture fixture = make("png_rgb8tall");
    ASSERT_FALSE(fixture.file.empty());
    Picture complete(fixture.file, fixture.width, fixture.height);
    ASSERT_EQ(complete.result, 0);
    // The last IDAT chunk renamed to an ancillary type, its CRC made anew.
    std::vector<uint8_t> file = fixture.file;
    size_t last = 0;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length =
            (uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        if (!memcmp(&file[at + 4], "IDAT", 4)) last = at;
        at += length + 12;
    }
    ASSERT_GT(last, 33u);
    const uint32_t length =
        (uint32_t(file[last]) << 24) | (file[last + 1] << 16) | (file[last + 2] << 8) | file[last + 3];
    memcpy(&file[last + 4], "prVt", 4);
    const uint32_t crc = uint32_t(crc32(0, &file[last + 4], uInt(length + 4)));
    for (int i = 0; i < 4; i++)
        file[last + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    Picture picture(file, fixture.width, fixture.height);
    EXPECT_EQ(picture.result, -1);
    int written = 0;
    for (int y = 0; y < fixture.height; y++) {
        for (int x = 0; x < fixture.width; x++) {
            if (picture.at(x, y) == SENTINEL) continue;
            written++;
            ASSERT_EQ(hex(picture.at(x, y)), hex(complete.at(x, y))) << x << ", " << y;
        }
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, fixture.width * fixture.height);
}

// The zlib stream may be split anywhere between IDAT chunks: an empty chunk first, then its two
// header bytes in chunks of their own, then the rest; the picture is the same.
TEST_F(ImageTest, PngStreamSplitInsideItsHeader) {
    Fixture fixture = make("png_rgb8tall");
    ASSERT_FALSE(fixture.file.empty());
    Picture complete(fixture.file, fixture.width, fixture.height);
    ASSERT_EQ(complete.result, 0);
    std::vector<uint8_t> stream;
    for (size_t at = 8; at + 12 <= fixture.file.size();) {
        const uint32_t length = (uint32_t(fixture.file[at]) << 24) | (fixture.file[at + 1] << 16) |
                                (fixture.file[at + 2] << 8) | fixture.file[at + 3];
        if (!memcmp(&fixture.file[at + 4], "IDAT", 4))
            stream.insert(stream.end(), fixture.file.begin() + long(at + 8),
                          fixture.file.begin() + long(at + 8 + length));
        at += length + 12;
    }
    ASSERT_GT(stream.size(), 3u);
    std::vector<uint8_t> file(fixture.file.begin(), fixture.file.begin() + 33);
    for (const std::vector<uint8_t>& piece :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{stream[0]}, std::vector<uint8_t>{stream[1]},
          std::vector<uint8_t>(stream.begin() + 2, stream.end())}) {
        const std::vector<uint8_t> chunk = pngChunk("IDAT", piece);
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    const std::vector<uint8_t> end = pngChunk("IEND", {});
    file.insert(file.end(), end.begin(), end.end());
    Picture split(file, fixture.width, fixture.height);
    EXPECT_EQ(split.result, 0);
    EXPECT_EQ(split.pixels, complete.pixels);
}

// A GIF frame reaching past the logical screen on the right and at the bottom, decoded into a buffer
// larger than both: only the part inside the screen is drawn. The file lies after bytes of 0xFF, so
// a size read from before its start would be large.
TEST_F(ImageTest, GifFramePastTheScreenIsCut) {
    Fixture fixture = make("gif_overlong");
    ASSERT_FALSE(fixture.file.empty());
    std::vector<uint8_t> file = fixture.file;
    const int screenWidth = 25, screenHeight = 17; // the frame covers x 9..28, y 6..20
    file[6] = screenWidth, file[7] = 0, file[8] = screenHeight, file[9] = 0;
    std::vector<uint8_t> bytes(16, 0xFF);
    bytes.insert(bytes.end(), file.begin(), file.end());
    const int width = 40, height = 31;
    std::vector<uint32_t> pixels(size_t(width) * height, SENTINEL);
    ASSERT_EQ(image_decode(bytes.data() + 16, int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()),
                           width * 4, width, height),
              0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const bool shown = x >= 9 && y >= 6 && x < screenWidth && y < screenHeight;
            const uint32_t want = shown ? fixture.expected(x, y) : SENTINEL;
            ASSERT_EQ(hex(pixels[size_t(y) * width + x]), hex(want)) << x << ", " << y;
        }
    }
}

// A GIF of 3 x 1 pixels with the given minimum code size and codes (each of that size plus one bit),
// two colours in its screen's table.
std::vector<uint8_t> gifWithCodes(int minimumSize, const std::vector<int>& codes) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0, 0x80, 0, 0};
    for (uint8_t b : {0x10, 0x20, 0x30, 0x40, 0x50, 0x60})
        out.push_back(b);
    for (uint8_t b : {0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0})
        out.push_back(b);
    out.push_back(uint8_t(minimumSize));
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        bits |= uint32_t(code) << count;
        count += minimumSize + 1;
        while (count >= 8) {
            packed.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count) packed.push_back(uint8_t(bits));
    out.push_back(uint8_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

// Minimum code sizes 1 and 11 are taken, 0 and 12 refused; a first code after a clear code that is
// no colour is refused.
TEST_F(ImageTest, GifCodeSizeLimitsAndFirstCode) {
    for (int size : {1, 2, 11}) {
        const int clear = 1 << size;
        std::vector<uint32_t> pixels(4, SENTINEL);
        const std::vector<uint8_t> file = gifWithCodes(size, {clear, 1, 0, 1, clear + 1});
        ASSERT_EQ(image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()),
                               16, 4, 1),
                  0)
            << size;
        EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF405060, 0xFF102030, 0xFF405060, SENTINEL})) << size;
    }
    EXPECT_EQ(decodeSmall(gifWithCodes(0, {1, 1, 0, 1, 2})), -1);
    EXPECT_EQ(decodeSmall(gifWithCodes(12, {4096, 1, 0, 1, 4097})), -1);
    EXPECT_EQ(decodeSmall(gifWithCodes(2, {4, 6, 1, 5})), -1);
}

// Whole-file decoding: the picture is allocated from the declared size, which is checked first.
class ImageFileTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
    }
    uint32_t* decodeFile(const std::vector<uint8_t>& bytes, int32_t* width, int32_t* height) {
        FILE* file = fopen((tempDir() + "/picture.bin").c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        int32_t length = vfs_readWholeFileByName("picture.bin");
        EXPECT_EQ(length, int32_t(bytes.size()));
        return image_decodeFileBuffer(length, width, height);
    }
};

TEST_F(ImageFileTest, DecodesWholeFile) {
    Fixture fixture = make("tga_type10");
    int32_t width = 0, height = 0;
    uint32_t* picture = decodeFile(fixture.file, &width, &height);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(width, fixture.width);
    ASSERT_EQ(height, fixture.height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            ASSERT_EQ(picture[y * width + x], fixture.expected(x, y));
    memory_free(picture);
    // The same picture still in the buffer, with a length past the buffer's capacity: refused.
    EXPECT_EQ(image_decodeFileBuffer(vfs_wholeFileCapacity + 1, &width, &height), nullptr);
}

TEST_F(ImageFileTest, HostileSizesGiveNoPicture) {
    int32_t width = 7, height = 7;
    // PNG of 1 x (2^31 - 1) and 65535 x 65535.
    EXPECT_EQ(decodeFile(makePng(1, 0x7FFFFFFF, 8, 0, 0, {0, 1}), &width, &height), nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(decodeFile(makePng(65535, 65535, 8, 6, 0, {0, 1}), &width, &height), nullptr);
    // BMP of height -2^31 and of 40000 x -40000.
    EXPECT_EQ(decodeFile(bmpFile(1, INT32_MIN, 24, 0, {1, 2, 3, 0}), &width, &height), nullptr);
    EXPECT_EQ(decodeFile(bmpFile(40000, -40000, 24, 0, {1, 2, 3, 0}), &width, &height), nullptr);
    // A 1-bit PNG of 65535 x 4100 pixels, more than a picture may have, on a file long enough to hold
    // them: refused before anything is allocated.
    std::vector<uint8_t> many = makePng(65535, 4100, 1, 0, 0, std::vector<uint8_t>(size_t(8193) * 4100, 0));
    many.insert(many.begin() + 33, 48 << 10, 0);
    EXPECT_EQ(decodeFile(many, &width, &height), nullptr);
    EXPECT_EQ(width, 0);
    // Undecodable data allocates nothing that is handed back.
    EXPECT_EQ(decodeFile(bmpFile(2, 2, 8, 1, {0, 0, 0, 0}), &width, &height), nullptr);
    EXPECT_EQ(width, 0);
}

TEST_F(ImageTest, UnrecognisedAndShortData) {
    const uint8_t text[32] = "plain text, not an image at all";
    int32_t width = 7, height = 7;
    image_getDimensions(text, sizeof text, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(decodeSmall(std::vector<uint8_t>(text, text + sizeof text)), -1);
    const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    image_getDimensions(png, sizeof png, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(decodeSmall(std::vector<uint8_t>(png, png + 8)), -1);
    // A GIF's 13-byte screen descriptor alone is shorter than any image: no size.
    const uint8_t gif[13] = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0, 0, 0};
    image_getDimensions(gif, sizeof gif, &width, &height);
    EXPECT_EQ(width, 0);
    // No data, no pixels: nothing to decode.
    const std::vector<uint8_t> file = makePng(2, 1, 8, 0, 0, {0, 9, 10});
    uint32_t pixels[2] = {SENTINEL, SENTINEL};
    EXPECT_EQ(image_decode(file.data(), int32_t(file.size()), nullptr, 8, 2, 1), -1);
    EXPECT_EQ(image_decode(file.data(), 0, reinterpret_cast<uint8_t*>(pixels), 8, 2, 1), -1);
    EXPECT_EQ(image_decode(nullptr, int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels), 8, 2, 1), -1);
    EXPECT_EQ(pixels[0], SENTINEL);
}

// A JPEG that starts with its start marker twice decodes as the plain file; one whose tables end in
// the end marker, without a scan, is refused and writes nothing.
TEST_F(ImageTest, JpegRepeatedStartAndNoScan) {
    const Fixture fixture = make("jpeg_422");
    ASSERT_FALSE(fixture.file.empty());
    Picture plain(fixture.file, fixture.width, fixture.height);
    ASSERT_EQ(plain.result, 0);
    std::vector<uint8_t> twice = fixture.file;
    twice.insert(twice.begin() + 2, {0xFF, 0xD8});
    Picture again(twice, fixture.width, fixture.height);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.pixels, plain.pixels);
    std::vector<uint8_t> noScan = fixture.file;
    for (size_t i = 2; i + 1 < noScan.size(); i++) {
        if (noScan[i] == 0xFF && noScan[i + 1] == 0xDA) {
            noScan.resize(i);
            break;
        }
    }
    ASSERT_LT(noScan.size(), fixture.file.size());
    noScan.insert(noScan.end(), {0xFF, 0xD9});
    Picture none(noScan, fixture.width, fixture.height);
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(none.pixels, std::vector<uint32_t>(none.pixels.size(), SENTINEL));
}

// Every format with a 16384 x 16384 header on a file of a few hundred bytes: the data could never fill
// such a picture, so no size is reported, nothing is decoded and no picture is allocated.
struct HugeHeaderCase {
    const char* fixture;
    void (*patch)(std::vector<uint8_t>& file);
};

void putLe16(std::vector<uint8_t>& file, size_t at, uint32_t value) {
    file[at] = uint8_t(value), file[at + 1] = uint8_t(value >> 8);
}
void putBe16(std::vector<uint8_t>& file, size_t at, uint32_t value) {
    file[at] = uint8_t(value >> 8), file[at + 1] = uint8_t(value);
}

const HugeHeaderCase hugeHeaderCases[] = {
    {"png_rgb8",
     [](std::vector<uint8_t>& f) {
         for (size_t at : {16, 20})
             putBe16(f, at, 0), putBe16(f, at + 2, 16384);
         const uint32_t crc = uint32_t(crc32(0, f.data() + 12, 17));
         for (int i = 0; i < 4; i++)
             f[29 + i] = uint8_t(crc >> (24 - 8 * i));
     }},
    {"bmp_24", [](std::vector<uint8_t>& f) { putLe16(f, 18, 16384), putLe16(f, 22, 16384); }},
    {"gif_plain", [](std::vector<uint8_t>& f) { putLe16(f, 6, 16384), putLe16(f, 8, 16384); }},
    {"pcx_3plane",
     [](std::vector<uint8_t>& f) {
         putLe16(f, 4, 0), putLe16(f, 6, 0), putLe16(f, 8, 16383), putLe16(f, 10, 16383);
     }},
    {"tga_type2", [](std::vector<uint8_t>& f) { putLe16(f, 12, 16384), putLe16(f, 14, 16384); }},
    {"jpeg_420",
     [](std::vector<uint8_t>& f) {
         for (size_t i = 2; i + 8 < f.size(); i++)
             if (f[i] == 0xFF && f[i + 1] == 0xC0) {
                 putBe16(f, i + 5, 16384), putBe16(f, i + 7, 16384);
                 break;
             }
     }},
};

class HugeHeaderTable : public ImageFileTest, public ::testing::WithParamInterface<HugeHeaderCase> {};

TEST_P(HugeHeaderTable, IsRefusedBeforeAnythingIsAllocated) {
    std::vector<uint8_t> file = make(GetParam().fixture).file;
    ASSERT_GT(file.size(), 100u);
    GetParam().patch(file);
    ASSERT_LT(file.size(), 32u << 10) << "small enough that no format could fill 16384 x 16384 pixels";
    int32_t width = 7, height = 7;
    image_getDimensions(file.data(), int32_t(file.size()), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    std::vector<uint32_t> pixels(16 * 16, SENTINEL);
    EXPECT_EQ(image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 64,
                           16, 16),
              -1);
    EXPECT_EQ(pixels, std::vector<uint32_t>(16 * 16, SENTINEL));
    uint32_t* picture = decodeFile(file, &width, &height);
    EXPECT_EQ(picture, nullptr);
    memory_free(picture);
}
// The size from a file's head: the same as the whole file's, with the picture justified against the
// file's length rather than the head's, so a 16384 x 16384 header is taken on a large file and refused
// on a small one without the rest being read.
TEST_P(HugeHeaderTable, HeaderProbeAgreesWithTheWholeFile) {
    const std::vector<uint8_t> file = make(GetParam().fixture).file;
    ASSERT_GT(file.size(), 100u);
    int32_t width = 7, height = 7, wholeWidth, wholeHeight;
    image_getDimensions(file.data(), int32_t(file.size()), &wholeWidth, &wholeHeight);
    ASSERT_GT(wholeWidth, 0);
    const int32_t size = int32_t(file.size());
    EXPECT_EQ(image_headerDimensions(file.data(), size, size, &width, &height), 1);
    EXPECT_EQ(width, wholeWidth);
    EXPECT_EQ(height, wholeHeight);
    // The same picture followed by 300 KiB of zeros: the first IMAGE_HEADER_BYTES tell its size.
    std::vector<uint8_t> padded = file;
    padded.resize(file.size() + (300 << 10));
    image_getDimensions(padded.data(), int32_t(padded.size()), &width, &height);
    EXPECT_EQ(width, wholeWidth);
    EXPECT_EQ(
        image_headerDimensions(padded.data(), IMAGE_HEADER_BYTES, int64_t(padded.size()), &width, &height),
        1);
    EXPECT_EQ(width, wholeWidth);
    EXPECT_EQ(height, wholeHeight);
    // A head shorter than asked for of a longer file cannot tell.
    EXPECT_EQ(image_headerDimensions(file.data(), 100, int64_t(padded.size()), &width, &height), -1);
    EXPECT_EQ(width, 0);

    std::vector<uint8_t> huge = file;
    GetParam().patch(huge);
    EXPECT_EQ(
        image_headerDimensions(huge.data(), int32_t(huge.size()), int64_t(huge.size()), &width, &height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // On a sparse 1 GiB file the head alone gives the size a caller must then refuse or afford.
    huge.resize(IMAGE_HEADER_BYTES);
    EXPECT_EQ(image_headerDimensions(huge.data(), IMAGE_HEADER_BYTES, int64_t(1) << 30, &width, &height), 1);
    EXPECT_EQ(width, 16384);
    EXPECT_EQ(height, 16384);
    // And on one of 8 GiB, whose length does not fit 32 bits.
    EXPECT_EQ(image_headerDimensions(huge.data(), IMAGE_HEADER_BYTES, int64_t(1) << 33, &width, &height), 1);
    EXPECT_EQ(width, 16384);
}

// A PNG with a 300 KiB chunk before its header chunk and a JPEG with five 64 KiB segments before its
// frame: their heads cannot tell the size, the whole files can.
TEST_F(ImageTest, HeaderProbeDefersSizesPastTheHead) {
    std::vector<uint8_t> png = make("png_rgb8").file;
    std::vector<uint8_t> chunk = {0, 0x04, 0xB0, 0, 't', 'E', 'X', 't'}; // 300 KiB of text
    chunk.resize(chunk.size() + (300 << 10) + 4, 'x');
    png.insert(png.begin() + 8, chunk.begin(), chunk.end());
    std::vector<uint8_t> jpeg = make("jpeg_420").file;
    std::vector<uint8_t> segments;
    for (int i = 0; i < 5; ++i) {
        const uint8_t segment[4] = {0xFF, 0xE1, 0xFF, 0xFF};
        segments.insert(segments.end(), segment, segment + 4);
        segments.resize(segments.size() + 0xFFFF - 2, 0x20);
    }
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    // A head that is no image, a head longer than the file it claims to start, and a PNG header of
    // 65535 x 65535 on a file of 300 KiB, which no PNG of that length can fill: no size, and nothing to
    // read further for.
    const std::vector<uint8_t> text(IMAGE_HEADER_BYTES, 'x');
    int32_t width = 7, height = 7;
    EXPECT_EQ(image_headerDimensions(text.data(), IMAGE_HEADER_BYTES, int64_t(1) << 30, &width, &height), 0);
    std::vector<uint8_t> wide = make("png_rgb8").file;
    EXPECT_EQ(image_headerDimensions(wide.data(), int32_t(wide.size()), 20, &width, &height), 0);
    EXPECT_EQ(image_headerDimensions(wide.data(), -1, 20, &width, &height), 0);
    for (size_t at : {16, 20})
        wide[at] = 0, wide[at + 1] = 0, wide[at + 2] = 0xFF, wide[at + 3] = 0xFF;
    wide.resize(IMAGE_HEADER_BYTES);
    EXPECT_EQ(image_headerDimensions(wide.data(), IMAGE_HEADER_BYTES, 300 << 10, &width, &height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(image_headerDimensions(wide.data(), IMAGE_HEADER_BYTES, int64_t(1) << 30, &width, &height), 1);
    EXPECT_EQ(width, 65535);

    for (const std::vector<uint8_t>* file : {&png, &jpeg}) {
        const int32_t size = int32_t(file->size());
        ASSERT_GT(size, IMAGE_HEADER_BYTES);
        int32_t width = 7, height = 7;
        EXPECT_EQ(image_headerDimensions(file->data(), IMAGE_HEADER_BYTES, size, &width, &height), -1);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(image_headerDimensions(file->data(), size, size, &width, &height), 1);
        EXPECT_GT(width, 0);
        int32_t wholeWidth, wholeHeight;
        image_getDimensions(file->data(), size, &wholeWidth, &wholeHeight);
        EXPECT_EQ(width, wholeWidth);
        EXPECT_EQ(height, wholeHeight);
    }
}
INSTANTIATE_TEST_SUITE_P(Formats, HugeHeaderTable, ::testing::ValuesIn(hugeHeaderCases),
                         [](const ::testing::TestParamInfo<HugeHeaderCase>& info) {
                             return std::string(info.param.fixture);
                         });

// Files cut off inside their pixel data: what was decoded stays written, and the result says the
// picture is incomplete; whole-file decoding gives no picture.
class TruncatedTable : public ImageFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TruncatedTable, KeepsWhatWasDecodedAndReportsIt) {
    Fixture fixture = make(GetParam());
    ASSERT_GT(fixture.width, 0);
    Picture complete(fixture.file, fixture.width, fixture.height);
    ASSERT_EQ(complete.result, 0) << "the complete file decodes";
    std::vector<uint8_t> cut(fixture.file.begin(), fixture.file.begin() + long(fixture.file.size() * 6 / 10));
    Picture picture(cut, fixture.width, fixture.height);
    EXPECT_EQ(picture.result, -1);
    // In the lossless formats each pixel written is the one of the whole file: nothing is made up from
    // bytes past the cut.
    const bool lossless = !strstr(GetParam(), "jpeg") && !strstr(GetParam(), "pcx");
    int written = 0;
    for (int y = 0; y < fixture.height; y++) {
        for (int x = 0; x < fixture.width; x++) {
            written += picture.at(x, y) != SENTINEL;
            if (lossless && picture.at(x, y) != SENTINEL) {
                ASSERT_EQ(hex(picture.at(x, y)), hex(complete.at(x, y))) << "at " << x << ", " << y;
            }
        }
    }
    // An uncompressed TGA holds whole 3-byte pixels up to the cut, bottom row first.
    if (!strcmp(GetParam(), "tga_type2")) {
        EXPECT_EQ(written, int(cut.size() - 18 - fixture.file[0]) / 3);
    }
    EXPECT_GT(written, 0) << "the pixels before the cut stay";
    // A progressive JPEG writes every block from the coefficients it has, and a three-plane PCX makes
    // every pixel opaque first; the others stop at the cut.
    if (!strstr(GetParam(), "progressive") && !strstr(GetParam(), "pcx")) {
        EXPECT_LT(written, fixture.width * fixture.height);
    }
    int32_t width = 7, height = 7;
    uint32_t* whole = decodeFile(cut, &width, &height);
    EXPECT_EQ(whole, nullptr);
    EXPECT_EQ(width, 0);
    memory_free(whole);
}
// The lossless formats cut after every byte of their second half, with zero bytes lying past the cut
// that a decoder reading too far would take for data: each pixel written is the whole file's, and a
// cut that still reports success has written the whole picture.
TEST_P(TruncatedTable, EveryCutWritesOnlyTheWholeFilesPixels) {
    if (strstr(GetParam(), "jpeg") || strstr(GetParam(), "pcx")) GTEST_SKIP() << "lossy or filled first";
    Fixture fixture = make(GetParam());
    ASSERT_GT(fixture.width, 0);
    Picture complete(fixture.file, fixture.width, fixture.height);
    ASSERT_EQ(complete.result, 0);
    const size_t size = fixture.file.size();
    for (size_t cut = size / 2; cut < size; cut++) {
        std::vector<uint8_t> bytes(fixture.file.begin(), fixture.file.begin() + long(cut));
        bytes.resize(cut + 64, 0);
        Picture picture(bytes, fixture.width, fixture.height, int64_t(cut));
        for (int y = 0; y < fixture.height; y++) {
            for (int x = 0; x < fixture.width; x++) {
                const uint32_t got = picture.at(x, y);
                if (got == SENTINEL && picture.result != 0) continue;
                ASSERT_EQ(hex(got), hex(complete.at(x, y)))
                    << "cut at " << cut << " of " << size << ", result " << picture.result << ", at " << x
                    << ", " << y;
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Formats, TruncatedTable,
                         ::testing::Values("png_rgb8", "png_rgba8adam7", "png_pal2adam7tall", "bmp_24",
                                           "bmp_8", "gif_plain", "gif_localtall", "pcx_3plane", "tga_type2",
                                           "tga_type10", "tga_type9", "jpeg_420", "jpeg_progressive"),
                         fixtureName);

// ---- Hand-written files: every byte chosen, the expected pixels worked out from the formats --------

// A 256 x 1 grey PNG of every level in turn. A tRNS chunk of two bytes names the one transparent
// level; one of a single byte names none (the chunk's CRC follows it and is no sample value); a
// grey-with-alpha picture takes its alpha from its samples alone, whatever tRNS says.
TEST_F(ImageTest, PngGreyTransparencyChunkOfOneByteNamesNoLevel) {
    std::vector<uint8_t> raw = {0};
    for (int level = 0; level < 256; level++)
        raw.push_back(uint8_t(level));
    for (const std::vector<uint8_t>& key : {std::vector<uint8_t>{0, 77}, std::vector<uint8_t>{0}}) {
        std::vector<uint8_t> file = makePng(256, 1, 8, 0, 0, raw);
        const std::vector<uint8_t> trns = pngChunk("tRNS", key);
        file.insert(file.begin() + 33, trns.begin(), trns.end());
        std::vector<uint32_t> pixels(257, SENTINEL);
        ASSERT_EQ(image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()),
                               256 * 4, 256, 1),
                  0);
        for (uint32_t level = 0; level < 256; level++) {
            const bool clear = key.size() == 2 && level == key[1];
            ASSERT_EQ(hex(pixels[level]), hex((clear ? 0u : 0xFF000000u) | level * 0x010101u))
                << key.size() << "-byte key, level " << level;
        }
        EXPECT_EQ(pixels[256], SENTINEL);
    }
    // Grey 200 with alpha 10, grey 77 with alpha 255, and a tRNS chunk naming 77.
    std::vector<uint8_t> file = makePng(2, 1, 8, 4, 0, {0, 200, 10, 77, 255});
    const std::vector<uint8_t> trns = pngChunk("tRNS", {0, 77});
    file.insert(file.begin() + 33, trns.begin(), trns.end());
    std::vector<uint32_t> pixels(3, SENTINEL);
    ASSERT_EQ(
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(pixels.data()), 12, 2, 1),
        0);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0x0AC8C8C8, 0xFF4D4D4D, SENTINEL}));
}

// A PNG of more than four rings' worth of data (the decoder hands on the inflated bytes through a ring
// of 64 KiB), compressed into long matches that overrun the 16 KiB steps, so that the bytes handed on
// in one step wrap around the ring's end at uneven places: every pixel is the one written.
TEST_F(ImageTest, PngDataWrappingAroundTheInflateRing) {
    const int width = 1237, height = 231; // 286,000 bytes of filtered rows
    auto level = [](int x, int y) { return uint8_t((x % 97) * 3 + (y % 5) * 11 + (x / 389)); };
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        for (int x = 0; x < width; x++)
            raw.push_back(level(x, y));
    }
    const std::vector<uint8_t> file = makePng(width, height, 8, 0, 0, raw);
    ASSERT_LT(file.size(), raw.size() / 20) << "matches, not literals";
    Picture picture(file, width, height);
    ASSERT_EQ(picture.result, 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            ASSERT_EQ(hex(picture.at(x, y)), hex(0xFF000000u | level(x, y) * 0x010101u)) << x << ", " << y;
}

// A hand-written greyscale JPEG: its tables and entropy-coded data spelled out bit by bit.
struct JpegBitWriter {
    std::vector<uint8_t> bytes;
    uint32_t byte = 0;
    int count = 0;
    // Bits as '0' and '1', spaces ignored.
    void put(const std::string& bits) {
        for (char bit : bits) {
            if (bit == ' ') continue;
            byte = (byte << 1) | uint32_t(bit == '1');
            if (++count == 8) {
                bytes.push_back(uint8_t(byte));
                if (byte == 0xFF) bytes.push_back(0); // stuffed
                byte = 0;
                count = 0;
            }
        }
    }
    // Padded with one bits to a whole byte.
    std::vector<uint8_t> finish() {
        while (count)
            put("1");
        return bytes;
    }
};

void jpegSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
    out.insert(out.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

struct HandScan {
    int start, end, approximation; // Ss, Se, Ah << 4 | Al
    std::string bits;
};

// A 19 x 6 grey JPEG (three blocks side by side, the last two rows and five columns of each past the
// picture; or taller, with more rows of blocks) of the given frame type and scans. Quantisation: 8
// for the DC term, 48 for the highest zigzag position (304 in a table of 16-bit entries), 1 for all
// others. DC codes: 00 = category 0, 01 = 1, 10 = 4, 110 = 15, 1110 = 16
// (which no 8-bit difference has); AC codes: 00 = end of block, 01 = sixteen zeros, 10 = run 14 and
// magnitude 1, 110 = run 0 and magnitude 1, 1110 = run 1 and magnitude 7 (too long to take in one
// step with its magnitude); codes beginning 1111 are none.
std::vector<uint8_t> handJpeg(uint8_t frame, const std::vector<HandScan>& scans, int height = 6,
                              bool wideQuant = false) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    std::vector<uint8_t> quant = {uint8_t(wideQuant ? 0x10 : 0x00)};
    for (int k = 0; k < 64; k++) {
        const int value = k == 0 ? 8 : k == 63 ? (wideQuant ? 304 : 48) : 1;
        if (wideQuant) quant.push_back(uint8_t(value >> 8));
        quant.push_back(uint8_t(value));
    }
    jpegSegment(out, 0xDB, quant);
    jpegSegment(out, frame, {8, 0, uint8_t(height), 0, 19, 1, 1, 0x11, 0});
    jpegSegment(out, 0xC4, {0x00, 0, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 15, 16});
    jpegSegment(out, 0xC4,
                {0x10, 0, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF0, 0xE1, 0x01, 0x17});
    for (const HandScan& scan : scans) {
        jpegSegment(out, 0xDA,
                    {1, 1, 0x00, uint8_t(scan.start), uint8_t(scan.end), uint8_t(scan.approximation)});
        JpegBitWriter writer;
        writer.put(scan.bits);
        const std::vector<uint8_t> data = writer.finish();
        out.insert(out.end(), data.begin(), data.end());
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// The three blocks' dequantised coefficients (natural order) as pixels, by the transform's definition
// in floating point, for a 19 x 6 picture.
std::vector<double> handJpegModel(const std::vector<std::vector<std::pair<int, double>>>& blocks) {
    std::vector<double> model(19 * 6);
    for (int x = 0; x < 19; x++) {
        for (int y = 0; y < 6; y++) {
            double sum = 0;
            for (const auto& term : blocks[size_t(x / 8)]) {
                const int u = term.first % 8, v = term.first / 8;
                sum += (u ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5)) * term.second *
                       std::cos((2 * (x % 8) + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
            }
            model[size_t(y) * 19 + x] = std::min(255.0, std::max(0.0, sum / 4 + 128));
        }
    }
    return model;
}

// Each decoded pixel opaque grey, within a level of the model (the decoder's transform works in
// fixed point).
void expectNearModel(const Picture& picture, const std::vector<double>& model, const std::string& what) {
    int mismatches = 0;
    for (int y = 0; y < 6; y++) {
        for (int x = 0; x < 19; x++) {
            const uint32_t got = picture.at(x, y);
            const double want = model[size_t(y) * 19 + x];
            const bool grey = got >> 24 == 0xFF && (got & 0xFF) * 0x010101u == (got & 0xFFFFFF);
            if ((!grey || std::fabs(double(got & 0xFF) - want) > 1.0) && mismatches++ < 5)
                ADD_FAILURE() << what << " at " << x << ", " << y << ": " << hex(got) << ", want " << want;
        }
    }
    for (int y = 0; y < 6; y++)
        for (int x = 19; x < picture.stride; x++)
            EXPECT_EQ(picture.at(x, y), SENTINEL) << what;
}

// Block A: DC +9, then 48 zeros in three runs of sixteen and a run of 14 to +1 at the last zigzag
// position (a code and magnitude taken in one step). Block B: DC -12, a run of 1 to +100 (the long
// code). Block C: DC +1.
const std::string handBlockA = "10 1001  01 01 01 10 1";
const std::string handBlockB = "10 0011  1110 1100100 00";
const std::string handBlockC = "01 1  00";

TEST_F(ImageTest, JpegHandWrittenBaselineCodes) {
    const auto model = handJpegModel({{{0, 72}, {63, 48}}, {{0, -24}, {8, 100}}, {{0, -16}}});
    Picture picture(handJpeg(0xC0, {{0, 63, 0, handBlockA + handBlockB + handBlockC}}), 19, 6);
    ASSERT_EQ(picture.result, 0);
    expectNearModel(picture, model, "baseline");
    // The same with 16-bit quantisation entries, the last one above 255.
    Picture wide(handJpeg(0xC0, {{0, 63, 0, handBlockA + handBlockB + handBlockC}}, 6, true), 19, 6);
    ASSERT_EQ(wide.result, 0);
    expectNearModel(wide, handJpegModel({{{0, 72}, {63, 304}}, {{0, -24}, {8, 100}}, {{0, -16}}}),
                    "16-bit quantisation");
    // The largest DC category taken, 15: block C's difference +16384 makes it white.
    Picture white(handJpeg(0xC0, {{0, 63, 0, handBlockA + handBlockB + "110 100000000000000  00"}}), 19, 6);
    ASSERT_EQ(white.result, 0);
    auto whiteModel = model;
    for (int y = 0; y < 6; y++)
        for (int x = 16; x < 19; x++)
            whiteModel[size_t(y) * 19 + x] = 255;
    expectNearModel(white, whiteModel, "category 15");
    // Refused: a DC category of 16, a DC code the table does not hold, an AC code the table does not
    // hold, and block A with +1 first, whose run of 14 then ends past the last position.
    const char* refused[][2] = {
        {"DC category 16", "1110 1000000000000000  00"},
        {"DC code 1111", "1111 1111 1111 1111 1111"},
        {"AC code 1111", "01 1  1111 1111 1111 1111"},
    };
    for (const auto& block : refused) {
        Picture bad(handJpeg(0xC0, {{0, 63, 0, handBlockA + handBlockB + block[1]}}), 19, 6);
        EXPECT_EQ(bad.result, -1) << block[0];
    }
    Picture pastEnd(handJpeg(0xC0, {{0, 63, 0, "10 1001  110 1  01 01 01 10 1" + handBlockB + handBlockC}}),
                    19, 6);
    EXPECT_EQ(pastEnd.result, -1) << "run past the block";
    // A picture 30 rows tall (taller than wide) whose fourth row of blocks (rows 24 to 29) starts with a
    // DC code the table does not hold: buffers of up to 24 rows need none of it, taller ones do.
    const std::string rowOfBlocks = handBlockA + handBlockB + handBlockC;
    const std::vector<uint8_t> tall =
        handJpeg(0xC0, {{0, 63, 0, rowOfBlocks + rowOfBlocks + rowOfBlocks + "1111 1111 1111 1111"}}, 30);
    for (int rows : {20, 24, 25, 30, 31})
        EXPECT_EQ(Picture(tall, 19, rows).result, rows <= 24 ? 0 : -1) << rows << " rows";
}

// The same three blocks progressively: DC to half precision, its last bit, AC to half precision, then
// its refinement, which adds +1 at A's first AC position, a bit to A's last and none to B's (each end
// of block with a run of one block).
const std::vector<HandScan> handProgressive = {
    {0, 0, 0x01, "10 1001  10 0011  00"},
    {0, 0, 0x10, "1 0 1"},
    {1, 63, 0x01, "01 01 01 10 1  1110 1100100 00  00"},
    {1, 63, 0x10, "110 1 00 1  00 0  00"},
};

TEST_F(ImageTest, JpegHandWrittenProgressiveScans) {
    // A: DC 19, natural 1 = 1, 63 = 3; B: DC -6, natural 8 = 200; C: DC -5.
    const auto model = handJpegModel({{{0, 152}, {1, 1}, {63, 144}}, {{0, -48}, {8, 200}}, {{0, -40}}});
    Picture picture(handJpeg(0xC2, handProgressive), 19, 6);
    ASSERT_EQ(picture.result, 0);
    expectNearModel(picture, model, "progressive");

    // Scan headers at and past their limits: successive approximation bits up to 13, spectral ends up
    // to 63 and not before their starts.
    struct Variant {
        const char* what;
        size_t scan;
        HandScan replacement;
        int result;
    };
    const Variant variants[] = {
        {"DC low bit 13", 0, {0, 0, 0x0D, handProgressive[0].bits}, 0},
        {"DC low bit 14", 0, {0, 0, 0x0E, handProgressive[0].bits}, -1},
        {"DC high bit 13", 1, {0, 0, 0xD0, handProgressive[1].bits}, 0},
        {"DC high bit 14", 1, {0, 0, 0xE0, handProgressive[1].bits}, -1},
        {"AC low bit 13", 2, {1, 63, 0x0D, handProgressive[2].bits}, 0},
        {"AC low bit 14", 2, {1, 63, 0x0E, handProgressive[2].bits}, -1},
        {"AC high bit 13", 3, {1, 63, 0xD0, handProgressive[3].bits}, 0},
        {"AC high bit 14", 3, {1, 63, 0xE0, handProgressive[3].bits}, -1},
        // Ending at 64 with block A's end of block after its last coefficient.
        {"AC end 64", 2, {1, 64, 0x01, "01 01 01 10 1 00  1110 1100100 00  00"}, -1},
        {"AC end before start", 2, {2, 1, 0x01, handProgressive[2].bits}, -1},
        {"refinement of 5 to 5", 3, {5, 5, 0x10, "00 00 00"}, 0},
        {"refinement code 1111", 3, {1, 63, 0x10, "110 1 00 1  00 0  1111 1111 1111 1111"}, -1},
    };
    for (const Variant& v : variants) {
        std::vector<HandScan> scans = handProgressive;
        scans[v.scan] = v.replacement;
        Picture variant(handJpeg(0xC2, scans), 19, 6);
        EXPECT_EQ(variant.result, v.result) << v.what;
    }
}

// The size of a JPEG cut short inside its frame header: known once the width's last byte is in,
// unknown one byte before, whatever lies past the end.
TEST_F(ImageTest, JpegSizeNeedsTheWholeFrameHeader) {
    const std::vector<uint8_t> file = handJpeg(0xC0, {{0, 63, 0, handBlockA + handBlockB + handBlockC}});
    size_t frame = 2;
    while (!(file[frame] == 0xFF && file[frame + 1] == 0xC0))
        frame++;
    int32_t width = 7, height = 7;
    image_getDimensions(file.data(), int32_t(frame + 9), &width, &height);
    EXPECT_EQ(width, 19);
    EXPECT_EQ(height, 6);
    image_getDimensions(file.data(), int32_t(frame + 8), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

} // namespace
