#include "engine/core/crc32.h"
#include "engine/core/crc32_local.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

class Crc32Test : public OstravelTest {};

uint32_t zlibCrc(const uint8_t* data, size_t length) {
    return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

constexpr size_t kSizes[] = {0, 1, 7, 8, 9, 55, 56, 63, 64, 65, 100000};

} // namespace

TEST_F(Crc32Test, MatchesCheckValueOfTheStandard) {
    // The check value of CRC-32/ISO-HDLC is the CRC of the nine ASCII digits.
    EXPECT_EQ(crc32_update("123456789", 9, 0), 0xCBF43926u);
}

TEST_F(Crc32Test, MatchesZlibOnEverySizeAndAlignment) {
    const std::vector<uint8_t> data = pseudoRandomBytes(100000 + 8, 0x1234);
    for (size_t size : kSizes)
        for (size_t offset = 0; offset < 8; offset++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset);
            EXPECT_EQ(crc32_update(data.data() + offset, static_cast<int32_t>(size), 0),
                      zlibCrc(data.data() + offset, size));
        }
}

// crc32_update picks one of two paths by length and processor; each must give zlib's result alone.
TEST_F(Crc32Test, TablePathAndFoldingPathEachMatchZlib) {
    const std::vector<uint8_t> data = pseudoRandomBytes(100000 + 8, 99);
    for (size_t size : kSizes)
        for (size_t offset : {0, 3}) {
            const uint8_t* p = data.data() + offset;
            EXPECT_EQ(~crc32_updateSliced(p, size, ~0u), zlibCrc(p, size)) << "tables, size " << size;
        }
    if (!crc32_haveClmul()) GTEST_SKIP() << "no carry-less multiplication on this processor";
    for (size_t size : {64, 80, 128, 1008, 100000})
        for (size_t offset : {0, 5}) {
            const uint8_t* p = data.data() + offset;
            EXPECT_EQ(~crc32_updateFolded(p, size, ~0u), zlibCrc(p, size)) << "folding, size " << size;
            // Continuing from a running value other than the start.
            const uint32_t head = zlibCrc(p, 3);
            EXPECT_EQ(~crc32_updateFolded(p + 3, size, ~head), zlibCrc(p, size + 3)) << "continued";
        }
}

TEST_F(Crc32Test, ZeroOrNegativeLengthReturnsTheRunningValue) {
    EXPECT_EQ(crc32_update(nullptr, 0, 0), 0u);
    EXPECT_EQ(crc32_update(nullptr, 0, 0xDEADBEEFu), 0xDEADBEEFu);
    EXPECT_EQ(crc32_update("abc", -5, 0x12345678u), 0x12345678u);
}

TEST_F(Crc32Test, PiecewiseFeedingEqualsOneCall) {
    const std::vector<uint8_t> data = pseudoRandomBytes(1000, 77);
    const uint32_t whole = crc32_update(data.data(), static_cast<int32_t>(data.size()), 0);
    EXPECT_EQ(whole, zlibCrc(data.data(), data.size()));
    for (size_t piece : {1, 7, 8, 13}) {
        uint32_t crc = 0;
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t n = std::min(piece, data.size() - at);
            crc = crc32_update(data.data() + at, static_cast<int32_t>(n), crc);
        }
        EXPECT_EQ(crc, whole) << "pieces of " << piece;
    }
}

TEST_F(Crc32Test, TablesMatchZlibsOwnAndSurviveInit) {
    // zlib's get_crc_table() exposes its byte-wise table; our table 0 must be the same, and each deeper
    // table must equal the CRC contribution of a byte followed by that many zero bytes.
    const z_crc_t* reference = get_crc_table();
    crc32_init();
    crc32_init();
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(crc32Tables[0][i], reference[i]) << i;
        for (int j = 1; j < 8; j++) {
            // Raw (non-inverted) register update: feed byte i then j zeros into a zero register.
            uint8_t message[8] = {static_cast<uint8_t>(i)};
            uint32_t c = 0;
            for (int k = 0; k <= j; k++)
                c = reference[(c ^ message[k]) & 0xFF] ^ (c >> 8);
            EXPECT_EQ(crc32Tables[j][i], c) << "table " << j << " entry " << i;
        }
    }
}
