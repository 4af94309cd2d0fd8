/*
 * Checks the surface that turns an 8-bit indexed frame into scaled 15-, 16-, 24- and 32-bit
 * pixels. The blit tests create a surface, give it a palette, fill the frame with a known pattern,
 * blit into sentinel bytes and read the result back. Creation comes first because palette, frame
 * and column table belong to one global surface, and a palette set without a surface is dropped.
 * SDL's colour mapping supplies the expected pixels for the palette and narrow-depth tests, while
 * the 32-bit test packs them by hand. The 16.16 division is also checked by itself.
 */
#include "engine/platform/softsurface.h"
#include "engine/core/divide.h"
#include "tests/support/fixture.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace {

class SoftSurfaceTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
    }
};

// A palette whose entries are all different in every output format used below.
std::vector<uint8_t> testPalette() {
    std::vector<uint8_t> rgba(1024);
    for (int i = 0; i < 256; i++) {
        rgba[i * 4 + 0] = uint8_t(i);
        rgba[i * 4 + 1] = uint8_t(255 - i);
        // Multiplying by 37, an odd number, permutes the 256 byte values: index 7 gives 259,
        // stored as 3, and no two indices share a blue value.
        rgba[i * 4 + 2] = uint8_t(i * 37);
        rgba[i * 4 + 3] = 0xEE; // never read
    }
    return rgba;
}

// The sum wraps modulo 256: (10, 20) gives 70 + 260 + 66 = 396, stored as 140. At x = 0
// neighbouring rows differ by 13, so a row search cannot take one for the next.
uint8_t framePixel(int x, int y) {
    return uint8_t(x * 7 + y * 13 + (x * y) / 3);
}

// Needs a created surface. Frame rows are packed with no padding, so the stride is frameWidth.
void fillFrame() {
    uint8_t* frame = swsurface_getBuffer();
    for (int y = 0; y < swsurface.frameHeight; y++)
        for (int x = 0; x < swsurface.frameWidth; x++)
            frame[y * swsurface.frameWidth + x] = framePixel(x, y);
}

// The packed pixel that each palette index must become, from SDL's own colour mapping.
uint32_t sdlPacked(const SDL_PixelFormat* format, const std::vector<uint8_t>& rgba, int index) {
    // SDL_MapRGB sets the alpha bits of a format that has them, while the surface is told only the
    // three colour masks, so other bits are dropped before comparing.
    uint32_t colourMasks = format->Rmask | format->Gmask | format->Bmask;
    return SDL_MapRGB(format, rgba[index * 4], rgba[index * 4 + 1], rgba[index * 4 + 2]) & colourMasks;
}

TEST_F(SoftSurfaceTest, PaletteConversionMatchesSdlMapping) {
    const uint32_t formats[] = {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_RGB888,
                                SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_RGB24};
    std::vector<uint8_t> rgba = testPalette();
    ASSERT_EQ(swsurface_create(4, 4, 4, 4), 0);
    for (uint32_t formatId : formats) {
        SDL_PixelFormat* format = SDL_AllocFormat(formatId);
        ASSERT_NE(format, nullptr);
        swsurface_setPalette(rgba.data(), format->Rmask, format->Gmask, format->Bmask);
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(swsurface.palette[i], sdlPacked(format, rgba, i))
                << SDL_GetPixelFormatName(formatId) << " index " << i;
        SDL_FreeFormat(format);
    }
}

TEST_F(SoftSurfaceTest, NoPaletteOrNoSurfaceChangesNothing) {
    std::vector<uint8_t> rgba = testPalette();
    swsurface_setPalette(rgba.data(), 0xFF0000, 0xFF00, 0xFF); // no surface: nothing to fill
    ASSERT_EQ(swsurface_create(4, 4, 4, 4), 0);
    swsurface_setPalette(nullptr, 0xFF0000, 0xFF00, 0xFF);
    // Zeros here mean that the call made before creation left nothing behind and that the null
    // palette was ignored.
    for (uint32_t pixel : swsurface.palette)
        EXPECT_EQ(pixel, 0u);
}

struct ScaleCase {
    int frameWidth, frameHeight, outputWidth, outputHeight;
    // Output rows per frame row in 16.16 fixed point, rounded down: 400 * 65536 / 200 = 0x20000.
    int expectedStepY;
};
// 640x480 in 1280x1024: 1024 * 65536 / 480 = 139810.13; 480 * 139810 >> 16 = 1023 rows.
constexpr ScaleCase scaleCases[] = {
    {320, 200, 640, 400, 0x20000},
    {7, 5, 7, 5, 0x10000},
    {640, 480, 1280, 1024, 139810},
    {100, 3, 250, 7, 152917},
};

// Renders the surface into a 32-bit buffer with a padded pitch, every other byte a sentinel.
struct Output {
    // The pitch counts bytes, padding included. It must stay declared before the byte vector,
    // whose initialiser reads it, because members are initialised in declaration order.
    int width, height, pitch;
    std::vector<uint8_t> bytes;
    Output(int w, int h, int bytesPerPixel, int padding)
        : width(w), height(h), pitch(w * bytesPerPixel + padding), bytes(size_t(pitch) * h, 0xA5) {}
    // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing
    // trouble; the value is in the host's byte order, as a packed pixel is.
    uint32_t at32(int x, int y) const {
        uint32_t value;
        memcpy(&value, &bytes[size_t(y) * pitch + x * 4], 4);
        return value;
    }
};

TEST_F(SoftSurfaceTest, ScaledBlitShowsNearestFramePixels) {
    std::vector<uint8_t> rgba = testPalette();
    for (int pass = 0; pass < 2; pass++)
        for (const ScaleCase& c : scaleCases) {
            // The first pass allows the wide blit and the second forbids it; both must satisfy the
            // same expectations.
            swsurface_allowWideBlit = pass == 0;
            SCOPED_TRACE(testing::Message() << (pass ? "plain " : "") << c.frameWidth << "x" << c.frameHeight
                                            << " in " << c.outputWidth << "x" << c.outputHeight);
            ASSERT_EQ(swsurface_create(c.frameWidth, c.frameHeight, c.outputWidth, c.outputHeight), 0);
            EXPECT_EQ(swsurface.stepY, c.expectedStepY);
            swsurface_setPalette(rgba.data(), 0xFF0000, 0xFF00, 0xFF);
            fillFrame();
            Output out(c.outputWidth, c.outputHeight, 4, 12);
            swsurface_blit(out.bytes.data(), out.pitch, 32);

            // The column table: non-decreasing, at most one column left of the exact nearest one (the
            // step is rounded down).
            for (int x = 0; x < c.outputWidth; x++) {
                // For 100 columns shown in 250, x = 5 is exactly column 2, but a step rounded down
                // to 26214 gives 5 * 26214 >> 16 = 1, hence the allowance of one.
                int exact = int(int64_t(x) * c.frameWidth / c.outputWidth);
                ASSERT_TRUE(swsurface.columns[x] == exact || swsurface.columns[x] == exact - 1) << x;
                if (x > 0) {
                    ASSERT_GE(swsurface.columns[x], swsurface.columns[x - 1]);
                }
            }
            // Walk the output: each output row shows one frame row, frame rows in order, each frame row
            // covering floor or ceil of the vertical ratio; each output column the nearest frame column
            // at or left of it.
            int frameRow = -1, rowsOfThisFrameRow = 0, rowsWritten = 0;
            const double ratio = double(c.outputHeight) / c.frameHeight;
            for (int y = 0; y < c.outputHeight; y++) {
                // A written pixel cannot look like this: a green byte of 0xA5 needs index 90,
                // whose blue byte is 90 * 37 modulo 256 = 2.
                if (out.bytes[size_t(y) * out.pitch] == 0xA5 && out.bytes[size_t(y) * out.pitch + 1] == 0xA5)
                    break; // not written
                rowsWritten++;
                int shows = -1;
                // The search starts at the frame row shown last, so an output row that steps back
                // to an earlier one finds no match and fails below.
                for (int candidate = std::max(frameRow, 0); candidate < c.frameHeight && shows < 0;
                     candidate++) {
                    bool all = true;
                    for (int x = 0; x < c.outputWidth && all; x++) {
                        int column = swsurface.columns[x];
                        uint32_t expected = uint32_t(rgba[framePixel(column, candidate) * 4]) << 16 |
                                            uint32_t(rgba[framePixel(column, candidate) * 4 + 1]) << 8 |
                                            rgba[framePixel(column, candidate) * 4 + 2];
                        all = out.at32(x, y) == expected;
                    }
                    if (all) shows = candidate;
                }
                ASSERT_GE(shows, 0) << "row " << y;
                if (shows != frameRow) {
                    if (frameRow >= 0) {
                        EXPECT_EQ(shows, frameRow + 1);
                        // Checked when the next frame row appears, so the last one's count is not
                        // tested here. For 3 rows in 7 the ratio is 2.33, which allows 2 or 3
                        // output rows each.
                        EXPECT_GE(rowsOfThisFrameRow, int(ratio));
                        EXPECT_LE(rowsOfThisFrameRow, int(ratio) + 1);
                    }
                    frameRow = shows;
                    rowsOfThisFrameRow = 0;
                }
                rowsOfThisFrameRow++;
                // The padding after each row is never written.
                for (int p = c.outputWidth * 4; p < out.pitch; p++)
                    ASSERT_EQ(out.bytes[size_t(y) * out.pitch + p], 0xA5);
            }
            // Rounding the step down can leave the bottom of the output unwritten: 3 * 152917 >>
            // 16 is 6 of 7 rows. The last frame row must still be shown.
            EXPECT_EQ(rowsWritten, int((int64_t(c.frameHeight) * c.expectedStepY) >> 16));
            EXPECT_EQ(frameRow, c.frameHeight - 1);
        }
}

TEST_F(SoftSurfaceTest, EqualSizesGiveIdentityColumnsAndRows) {
    ASSERT_EQ(swsurface_create(13, 9, 13, 9), 0);
    for (int x = 0; x < 13; x++)
        EXPECT_EQ(swsurface.columns[x], x);
    // 640x480 in 1280x1024 leaves the window's last row alone.
    ASSERT_EQ(swsurface_create(640, 480, 1280, 1024), 0);
    // 480 * 139810 is 67108800, just 64 short of 1024 * 65536, so the shift yields 1023.
    EXPECT_EQ((int64_t(480) * swsurface.stepY) >> 16, 1023);
}

// 16- and 24-bit outputs: pixel x of row y at y * pitch + x * bytes, low bytes of the packed pixel first.
TEST_F(SoftSurfaceTest, NarrowPixelBlitsStepByPitch) {
    std::vector<uint8_t> rgba = testPalette();
    struct DepthCase {
        int bitsPerPixel, bytes;
        uint32_t formatId;
    };
    // Depths 15 and 16 both take two bytes per pixel; the two 24-bit formats differ in channel
    // order, which reaches the surface only through the masks.
    const DepthCase depths[] = {{16, 2, SDL_PIXELFORMAT_RGB565},
                                {15, 2, SDL_PIXELFORMAT_RGB555},
                                {24, 3, SDL_PIXELFORMAT_RGB24},
                                {24, 3, SDL_PIXELFORMAT_BGR24}};
    for (const DepthCase& d : depths) {
        SCOPED_TRACE(d.bitsPerPixel);
        // Both directions double exactly, so the step has no rounding and output pixel (x, y) must
        // show frame pixel (x / 2, y / 2).
        ASSERT_EQ(swsurface_create(5, 3, 10, 6), 0);
        SDL_PixelFormat* format = SDL_AllocFormat(d.formatId);
        swsurface_setPalette(rgba.data(), format->Rmask, format->Gmask, format->Bmask);
        fillFrame();
        Output out(10, 6, d.bytes, 3); // odd padding: rows are not 4-byte aligned
        swsurface_blit(out.bytes.data(), out.pitch, d.bitsPerPixel);
        for (int y = 0; y < 6; y++) {
            for (int x = 0; x < 10; x++) {
                const uint8_t* p = &out.bytes[size_t(y) * out.pitch + x * d.bytes];
                // Assembles the pixel low byte first, whatever the host's byte order; a two-byte
                // pixel has no third byte to read.
                uint32_t pixel = p[0] | p[1] << 8 | (d.bytes == 3 ? p[2] << 16 : 0);
                uint8_t r, g, b;
                // Both sides are unpacked to channels, so a bit outside the masks, such as the top
                // bit of RGB555, cannot affect the comparison.
                SDL_GetRGB(pixel, format, &r, &g, &b);
                uint32_t want = sdlPacked(format, rgba, framePixel(x / 2, y / 2));
                uint8_t wr, wg, wb;
                SDL_GetRGB(want, format, &wr, &wg, &wb);
                ASSERT_EQ(r, wr) << x << "," << y;
                ASSERT_EQ(g, wg) << x << "," << y;
                ASSERT_EQ(b, wb) << x << "," << y;
            }
            for (int p = 10 * d.bytes; p < out.pitch; p++)
                ASSERT_EQ(out.bytes[size_t(y) * out.pitch + p], 0xA5) << "padding of row " << y;
        }
        SDL_FreeFormat(format);
    }
}

TEST_F(SoftSurfaceTest, UnsupportedDepthsAndBadArgumentsWriteNothing) {
    ASSERT_EQ(swsurface_create(4, 4, 8, 8), 0);
    std::vector<uint8_t> out(8 * 8 * 4, 0xA5);
    // The pitch of 32 fits a row of 8 four-byte pixels exactly, so these two calls can be refused
    // only for their depth.
    swsurface_blit(out.data(), 32, 8);
    swsurface_blit(out.data(), 32, 12);
    swsurface_blit(nullptr, 32, 32);
    swsurface_blit(out.data(), 31, 32); // a pitch shorter than a row
    for (uint8_t byte : out)
        ASSERT_EQ(byte, 0xA5);
    // Destroying the surface makes a blit with otherwise valid arguments do nothing and the frame
    // buffer pointer null.
    swsurface_destroy();
    swsurface_blit(out.data(), 32, 32);
    EXPECT_EQ(out[0], 0xA5);
    EXPECT_EQ(swsurface_getBuffer(), nullptr);
}

TEST_F(SoftSurfaceTest, BadSizesLeaveNoSurface) {
    EXPECT_EQ(swsurface_create(0, 10, 10, 10), -1);
    EXPECT_EQ(swsurface.buffer, nullptr);
    EXPECT_EQ(swsurface_create(10, 10, 10, -1), -1);
    // Positive sizes can be refused too: 70000 columns are too many even for a single row.
    EXPECT_EQ(swsurface_create(70000, 1, 70000, 1), -1);
    EXPECT_EQ(swsurface.buffer, nullptr);
    EXPECT_EQ(swsurface.frameWidth, 0);
}

TEST_F(SoftSurfaceTest, ScaledDivision) {
    EXPECT_EQ(divideS64Scaled16(1024, 480), 139810);
    EXPECT_EQ(divideS64Scaled16(400, 200), 0x20000);
    // The quotient is exact, -1.5 * 65536, so it checks the sign; the 1 / 3 case checks rounding,
    // 21845.33 becoming 21845.
    EXPECT_EQ(divideS64Scaled16(-3, 2), -98304);
    EXPECT_EQ(divideS64Scaled16(1, 3), 21845);
    EXPECT_EQ(divideS64Scaled16(10240, 20000), 33554);
}

} // namespace
