/*
 * Checks md4_digest against published digests held in a table, against a null pointer with length
 * zero, and against openssl reading the same bytes from a file. The 16 raw digest bytes go through
 * md4Hex and hex, so comparisons are between lowercase hex strings and a failure prints readable
 * text.
 */
#include "engine/core/md4.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Md4Test : public OstravelTest {};

// Writes the high four bits of a byte before the low four, so 0x3f becomes "3f" and 16 bytes give
// 32 characters.
std::string hex(const uint8_t digest[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; i++) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

// The length is narrowed to 32 bits for md4_digest, so inputs must stay below 4 GiB.
std::string md4Hex(const void* data, size_t length) {
    uint8_t digest[16];
    md4_digest(data, static_cast<uint32_t>(length), digest);
    return hex(digest);
}

struct Rfc1320Case {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1320, appendix A.5.
constexpr Rfc1320Case kRfc1320Suite[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"message digest", "d9130a8164549fe818874806e1c7014b"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

} // namespace

TEST_F(Md4Test, MatchesRfc1320TestSuite) {
    for (const auto& row : kRfc1320Suite)
        EXPECT_EQ(md4Hex(row.message, strlen(row.message)), row.digest) << '"' << row.message << '"';
}

TEST_F(Md4Test, EmptyInputMayPassNoData) {
    EXPECT_EQ(md4Hex(nullptr, 0), "31d6cfe0d16ae931b73c59d7e0c089c0");
}

// Lengths around the padding boundaries (55 leaves exactly room for the length, 56 needs a second
// block) and a long input, each from an odd address, against openssl run now on the same bytes.
TEST_F(Md4Test, MatchesOpensslAroundBlockBoundaries) {
    // The extra byte makes room for the shift: reading starts at data() + 1, and 100000 bytes must
    // still follow it.
    const std::vector<uint8_t> data = pseudoRandomBytes(100000 + 1, 0xC0FFEE);
    for (size_t size : {0, 1, 55, 56, 63, 64, 65, 100000}) {
        const std::string path = tempDir() + "/input" + std::to_string(size);
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fwrite(data.data() + 1, 1, size, file), size);
        // Closing flushes the buffered bytes, which must reach the file before openssl reads it.
        fclose(file);
        const std::string expected = opensslMd4(path);
        ASSERT_EQ(expected.size(), 32u) << "openssl gave no MD4 digest for " << path;
        EXPECT_EQ(md4Hex(data.data() + 1, size), expected) << "size " << size;
    }
}
