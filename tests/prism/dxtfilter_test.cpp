// The DXT plane filter: plane layout and contents, the endpoint and index transforms, round trips through
// the cache's data file, and records that lie.

#include "tests/prism/texcache_testutil.h"

#include "engine/core/byteorder.h"

#include <lz4.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace texcachetest;

class DxtFilterTest : public TexcacheBaseTest {
protected:
    void SetUp() override {
        TexcacheBaseTest::SetUp();
        texcache_openDataAndIndex();
        ASSERT_TRUE(texcache_filesOpen());
    }
    // Packs a level at the data file's end and returns the bytes it wrote.
    std::vector<uint8_t> pack(int32_t format, const std::vector<uint8_t>& level) {
        const int64_t start = texcacheFiles.dataLength;
        TexcacheMipHeader mip = {int32_t(level.size()), format, 4, 4, 0, 1};
        std::vector<uint8_t> work1(level.size()), work2(level.size());
        EXPECT_EQ(dxt_packPlanes(&mip, level.data(), work1.data(), work2.data(), int32_t(level.size())), 0);
        const std::string file = readFile(TEXCACHE_DATA_NAME);
        return std::vector<uint8_t>(file.begin() + start, file.end());
    }
    // Unpacks a level written at `start`; dedxtfilter's result.
    // `size` is the level's size when the buffer is larger (the rest must stay as it is).
    int unpack(int32_t format, int64_t start, std::vector<uint8_t>& level, int compressed, size_t size = 0) {
        EXPECT_EQ(texcache_beginRead(start, texcacheFiles.dataLength), 0);
        TexcacheMipHeader mip = {int32_t(size ? size : level.size()), format, 4, 4, 0, 1};
        std::vector<uint8_t> work1(level.size()), work2(level.size());
        return dedxtfilter(&mip, level.data(), work1.data(), work2.data(), compressed);
    }
    // Appends raw bytes to the data file.
    void append(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(texcache_appendBytes(bytes.data(), int64_t(bytes.size())), 0);
    }
};

std::vector<uint8_t> le32(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    byteorder_putLe32(bytes.data(), value);
    return bytes;
}

TEST(DxtFormat, BlockAndLevelSizes) {
    struct Case {
        int32_t format, width, height;
        int64_t bytes;
    };
    constexpr Case cases[] = {
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 8},
        {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 1, 1, 8},
        {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 5, 4, 32},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 8, 128},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 4, -1},
        {GL_RGBA8, 4, 4, -1},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16384, 16384, int64_t(16384) * 16384}, // 1 byte a texel
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 65536, 65536, int64_t(65536) * 65536}, // beyond 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(dxt_levelBytes(c.format, c.width, c.height), c.bytes)
            << c.format << " " << c.width << "x" << c.height;
}

TEST(DxtTransforms, DecorrelationKnownValuesAndEveryEndpointRoundTrips) {
    // Pure red keeps its fields (green 0); pure green 63 moves red and blue to -31 mod 32 = 1.
    EXPECT_EQ(dxt_decorrelate(0xF800), 0xF800);
    EXPECT_EQ(dxt_decorrelate(0x07E0), 0x0FE1);
    EXPECT_EQ(dxt_restoreColour(0x0FE1), 0x07E0);
    // Grey (red = blue = half green) stores red and blue as 0.
    EXPECT_EQ(dxt_decorrelate(uint16_t(10 << 11 | 20 << 5 | 10)), uint16_t(20 << 5));
    std::vector<bool> seen(65536);
    for (uint32_t v = 0; v < 65536; v++) {
        const uint16_t stored = dxt_decorrelate(uint16_t(v));
        EXPECT_EQ(stored & 0x07e0, v & 0x07e0);
        ASSERT_EQ(dxt_restoreColour(stored), v) << v;
        seen[stored] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 65536); // a permutation
}

TEST(DxtTransforms, IndexTransposeMovesEachTexelAndIsItsOwnInverse) {
    // Each single texel (row r, column k) set to each value 1..3 lands at (row k, column r).
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 4; k++)
            for (uint8_t value = 1; value < 4; value++) {
                uint8_t rows[4] = {}, columns[4];
                rows[r] = uint8_t(value << (2 * k));
                dxt_transposeIndices(rows, columns);
                for (int i = 0; i < 4; i++)
                    EXPECT_EQ(columns[i], i == k ? uint8_t(value << (2 * r)) : 0);
            }
    std::mt19937 random(7);
    for (int i = 0; i < 100000; i++) {
        const uint32_t word = random();
        uint8_t rows[4], columns[4], back[4];
        byteorder_putLe32(rows, word);
        dxt_transposeIndices(rows, columns);
        dxt_transposeIndices(columns, back);
        ASSERT_EQ(byteorder_le32(back), word);
    }
}

TEST_F(DxtFilterTest, OneBlockDxt1GivesTwoPlanesOfFourBytes) {
    r_texcache = 1;
    // colour0 pure red, colour1 pure green, first index row 0, 1, 2, 3.
    const std::vector<uint8_t> block = {0x00, 0xF8, 0xE0, 0x07, 0xE4, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> expected = {4, 0, 0, 0, 0x00, 0xF8, 0xE1, 0x0F,
                                           4, 0, 0, 0, 0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(pack(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, block), expected);
    std::vector<uint8_t> back(8);
    EXPECT_EQ(unpack(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, back, 0), 0);
    EXPECT_EQ(back, block);
}

TEST_F(DxtFilterTest, OneBlockDxt5GivesAlphaEndpointAndIndexPlanes) {
    r_texcache = 1;
    const std::vector<uint8_t> block = {1,    2,    3,    4,    5,    6,    7,    8,
                                        0x00, 0xF8, 0xE0, 0x07, 0x00, 0x00, 0x00, 0xC0};
    // Row 3, column 3 holds index 3: it moves to column byte 3, bits 6..7.
    const std::vector<uint8_t> expected = {8, 0, 0,    0,    1,    2,    3, 4, 5, 6, 7,    8,    4,    0,
                                           0, 0, 0x00, 0xF8, 0xE1, 0x0F, 4, 0, 0, 0, 0x00, 0x00, 0x00, 0xC0};
    EXPECT_EQ(pack(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, block), expected);
    std::vector<uint8_t> back(16);
    EXPECT_EQ(unpack(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, back, 0), 0);
    EXPECT_EQ(back, block);
}

TEST_F(DxtFilterTest, IncompressiblePlaneIsStoredPlainAndReadsBack) {
    r_texcache = 2;
    // 64 blocks: random alpha bytes do not compress, the all-zero colour planes do.
    std::vector<uint8_t> level(64 * 16);
    std::mt19937 random(3);
    for (int b = 0; b < 64; b++)
        for (int i = 0; i < 8; i++)
            level[b * 16 + i] = uint8_t(random());
    const std::vector<uint8_t> written = pack(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, level);
    EXPECT_EQ(byteorder_le32(written.data()), 512u); // plain alpha plane
    const uint32_t endpoints = byteorder_le32(written.data() + 4 + 512);
    EXPECT_GT(endpoints, 0u);
    EXPECT_LT(endpoints, 256u); // compressed
    std::vector<uint8_t> back(level.size());
    EXPECT_EQ(unpack(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, back, 1), 0);
    EXPECT_EQ(back, level);
}

// A plane whose LZ4 form is exactly as long as the plane is stored plain: a stored length equal to the
// plane's length means a plain plane to the reader.
TEST_F(DxtFilterTest, PlaneWhoseLz4FormIsAsLongIsStoredPlain) {
    r_texcache = 2;
    // 24 bytes: 8 literals, a 4-byte match of the first four, 12 literals. LZ4 spends one token, two
    // offset bytes and one more token where the match saves four: 24 bytes exactly.
    std::vector<uint8_t> plane = {11, 22, 33, 44, 55, 66, 77, 88, 11, 22, 33, 44,
                                  99, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12};
    std::vector<uint8_t> packed(24);
    ASSERT_EQ(LZ4_compress_default(reinterpret_cast<const char*>(plane.data()),
                                   reinterpret_cast<char*>(packed.data()), 24, 24),
              24);
    // A DXT1 level of 6 blocks whose endpoint plane is that plane.
    std::vector<uint8_t> level(48);
    for (int b = 0; b < 6; b++) {
        const uint16_t c0 = dxt_restoreColour(uint16_t(byteorder_le16(&plane[size_t(b * 2)])));
        const uint16_t c1 = dxt_restoreColour(uint16_t(byteorder_le16(&plane[size_t(12 + b * 2)])));
        byteorder_putLe16(&level[size_t(b * 8)], c0);
        byteorder_putLe16(&level[size_t(b * 8 + 2)], c1);
        for (int i = 4; i < 8; i++)
            level[size_t(b * 8 + i)] = uint8_t(b * 40 + i * 3);
    }
    const std::vector<uint8_t> written = pack(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, level);
    EXPECT_EQ(byteorder_le32(written.data()), 24u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 4, written.begin() + 28), plane);
    std::vector<uint8_t> back(level.size());
    EXPECT_EQ(unpack(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, back, 1), 0);
    EXPECT_EQ(back, level);
}

TEST_F(DxtFilterTest, RandomLevelsRoundTripWithAndWithoutLz4) {
    const int32_t formats[] = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                               GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    std::mt19937 random(11);
    for (int compressed = 0; compressed < 2; compressed++)
        for (int32_t format : formats)
            for (int blocks : {1, 3, 256}) {
                r_texcache = compressed ? 2 : 1;
                std::vector<uint8_t> level(size_t(blocks * dxt_blockBytes(format)));
                // Half the levels are repetitive, so the LZ4 path is taken for real.
                for (size_t i = 0; i < level.size(); i++)
                    level[i] = uint8_t(blocks == 256 ? i % 16 * 7 : random());
                const int64_t start = texcacheFiles.dataLength;
                pack(format, level);
                // 16 bytes past the level must stay untouched.
                std::vector<uint8_t> back(level.size() + 16, 0xAA);
                ASSERT_EQ(unpack(format, start, back, compressed, level.size()), 0)
                    << format << " " << blocks;
                EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + level.size()), level)
                    << format << " " << blocks << " lz4 " << compressed;
                EXPECT_EQ(std::vector<uint8_t>(back.end() - 16, back.end()), std::vector<uint8_t>(16, 0xAA));
                EXPECT_EQ(texcacheFiles.readPos, texcacheFiles.dataLength); // every record consumed
            }
}

TEST_F(DxtFilterTest, UnknownFormatIsRefused) {
    append(le32(4));
    append({1, 2, 3, 4});
    std::vector<uint8_t> level(16);
    EXPECT_EQ(unpack(GL_RGBA8, 0, level, 1), -1);
}

// An entry written without compression holds no LZ4 blocks: a short record that would unpack to the
// plane is still refused.
TEST_F(DxtFilterTest, ShortRecordOfAPlainEntryIsRefusedEvenWhenItUnpacks) {
    const std::vector<uint8_t> plane(16, 0); // the endpoints of a 4-block DXT1 level
    std::vector<uint8_t> packed(32);
    const int length = LZ4_compress_default(reinterpret_cast<const char*>(plane.data()),
                                            reinterpret_cast<char*>(packed.data()), 16, 32);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, 16);
    packed.resize(size_t(length));
    for (int compressed = 1; compressed >= 0; compressed--) {
        const int64_t start = texcacheFiles.dataLength;
        append(le32(uint32_t(length)));
        append(packed);
        append(le32(16));
        append(std::vector<uint8_t>(16, 0));
        std::vector<uint8_t> level(32);
        EXPECT_EQ(unpack(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, start, level, compressed), compressed ? 0 : -1);
    }
}

// Plane records of a one-block DXT1 level (planes of 4 and 4 bytes) that must be refused.
TEST_F(DxtFilterTest, LyingRecordsAreRefused) {
    const std::vector<uint8_t> plane = {1, 2, 3, 4};
    std::vector<uint8_t> lz4Short(16);
    const int shortLength = LZ4_compress_default(reinterpret_cast<const char*>(plane.data()),
                                                 reinterpret_cast<char*>(lz4Short.data()), 2, 16);
    lz4Short.resize(size_t(shortLength)); // 3 bytes that unpack to 2, short of the plane's 4
    struct Case {
        const char* what;
        std::vector<uint8_t> first; // the first record, whole
        int compressed;
    };
    std::vector<uint8_t> above = le32(5);
    above.insert(above.end(), {1, 2, 3, 4, 5});
    std::vector<uint8_t> huge = le32(0xFFFFFFF0u);
    huge.insert(huge.end(), plane.begin(), plane.end());
    std::vector<uint8_t> shortPlain = le32(3);
    shortPlain.insert(shortPlain.end(), {1, 2, 3});
    std::vector<uint8_t> badLz4 = le32(3);
    badLz4.insert(badLz4.end(), {0xFF, 0xFF, 0xFF});
    std::vector<uint8_t> shortLz4 = le32(uint32_t(lz4Short.size()));
    shortLz4.insert(shortLz4.end(), lz4Short.begin(), lz4Short.end());
    std::vector<uint8_t> empty = le32(0);
    std::vector<uint8_t> truncated = le32(4);
    truncated.insert(truncated.end(), {1, 2});
    const Case cases[] = {
        {"stored length above the plane", above, 1},
        {"stored length near 2^32", huge, 1},
        {"short plain plane", shortPlain, 0},
        {"bad LZ4 block", badLz4, 1},
        {"LZ4 block that unpacks short", shortLz4, 1},
        {"empty LZ4 block", empty, 1},
        {"record cut short by the file's end", truncated, 1},
    };
    for (const Case& c : cases) {
        const int64_t start = texcacheFiles.dataLength;
        append(c.first);
        if (c.first != truncated) {
            append(le32(4));
            append(plane);
        }
        std::vector<uint8_t> level(8, 0xAA);
        texcache_beginRead(start, texcacheFiles.dataLength);
        EXPECT_EQ(unpack(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, start, level, c.compressed), -1) << c.what;
    }
}

} // namespace
