// The map-info, tile-font and localization statements.
#include "tests/art/defs_testutil.h"

#include "engine/art/mapinfo.h"

#include <string>

namespace {

using TextLines = std::vector<std::string>;
using deftest::DefTest;

// Sixteen bytes as 32 hex digits, in lower case. The block that uses it adds a second digest in
// upper case ending in FE, so both spellings of the digits are read and only the very last byte
// tells the two records apart.
const char* kDigest = "000102030405060708090a0b0c0d0eff";

// Copies the 16 raw bytes into a vector so that EXPECT_EQ compares contents; mapmd4 on its own
// would be compared as an address.
std::vector<uint8_t> digestOf(const MapInfo& record) {
    return std::vector<uint8_t>(record.mapmd4, record.mapmd4 + 16);
}

// Records are made per digest, not per block: the first block has no mapmd4 and leaves nothing,
// the second has two and the third has one, so 0 + 2 + 1 gives the three records asserted below.
TEST_F(DefTest, MapInfoRecords) {
    const std::string text =
        std::string("mapinfo { mapfile \"e1l1.map\" maptitle \"Nothing\" }\n") +
        "mapinfo {\n mapfile \"e1l2.map\"\n mapart \"map1_XX.ART\"\n maptitle \"Second\"\n"
        " mhkfile \"e1l2.mhk\"\n mapmd4 \"" +
        kDigest + "\"\n mapmd4 \"000102030405060708090A0B0C0D0EFE\"\n}\n" +
        "mapinfo {\n mapart \"map1.art\"\n mapmd4 \"00112233445566778899aabbccddeeff\"\n}\n";
    EXPECT_EQ(load(text), 0);
    EXPECT_EQ(problems(),
              TextLines{"mapinfo: mapart: definition must end with '_XX.ART', near line: main.def:11"});
    ASSERT_EQ(mapInfoCount, 3);
    // Sorted by digest: the two of the second block differ only in their last byte.
    EXPECT_EQ(digestOf(mapInfoRecords[0]),
              (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFE}));
    EXPECT_EQ(digestOf(mapInfoRecords[1]),
              (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF}));
    for (int i : {0, 1}) {
        EXPECT_STREQ(mapInfoRecords[i].mapart, "map1");
        EXPECT_STREQ(mapInfoRecords[i].maptitle, "Second");
        EXPECT_STREQ(mapInfoRecords[i].mhkfile, "e1l2.mhk");
    }
    EXPECT_NE(mapInfoRecords[0].maptitle, mapInfoRecords[1].maptitle); // copies of their own
    EXPECT_EQ(mapInfoRecords[2].mapart, nullptr);
    EXPECT_EQ(mapInfoRecords[2].maptitle, nullptr);
    // The map loader's look-up.
    const uint8_t key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF};
    EXPECT_STREQ(mapinfo_artName(key), "map1");
}

// The values break the rule in different ways: too few digits (3, 31 and 0), one too many (33), or
// the right length of 32 with characters that are not hex digits, at the end ("zz") or in a "0x"
// prefix.
TEST_F(DefTest, MapMd4MustBeThirtyTwoHexDigits) {
    const char* bad[] = {"abc",
                         "000102030405060708090a0b0c0d0e0",
                         "000102030405060708090a0b0c0d0eff0",
                         "000102030405060708090a0b0c0d0ezz",
                         "0x0102030405060708090a0b0c0d0eff",
                         ""};
    std::string text = "mapinfo {\n";
    for (const char* value : bad)
        text += " mapmd4 \"" + std::string(value) + "\"\n";
    text += "}\n";
    EXPECT_EQ(load(text), 0);
    EXPECT_EQ(mapInfoCount, 0);
    ASSERT_EQ(problems().size(), 6u);
    EXPECT_EQ(problems()[0], "main.def:2: mapinfo: mapmd4: 'abc' is not 32 hexadecimal digits");
    EXPECT_EQ(problems()[5], "main.def:7: mapinfo: mapmd4: '' is not 32 hexadecimal digits");
}

TEST_F(DefTest, TileFonts) {
    const std::string text = "tilefont 2000 {\n"
                             " chr \"A\" 2001\n"
                             " char \"ab\" 2002\n"
                             " character \"\xC3\xA9\" 2003\n"
                             " chr \"B\" 30464\n"
                             " chr \"C\" -1\n"
                             " junk\n"
                             " chr \"A\" 2010\n"
                             " chr \"\" 5\n"
                             " chr \"\xF0\x9F\x98\x80\" 2004\n"
                             " chr \"\xF8\x88\x80\x80\x80\" 2005\n" // one lead byte, five bytes
                             "}\n"
                             "tilefont 2100 { chr \"A\" 2101 }\n"
                             "tilefont 30464 { chr \"A\" 1 }\n"
                             "tilefont 2200 { chr \"Z\" }\n";
    EXPECT_EQ(load(text), 0);
    EXPECT_EQ(tilefont_findGlyph(2000, 'A'), 2010); // replaced
    EXPECT_EQ(tilefont_findGlyph(2100, 'A'), 2101); // another font
    // The key is the character's UTF-8 bytes with the first one lowest: C3 A9 becomes 0xA9C3, and
    // F0 9F 98 80 becomes 0x80989FF0. The second has its top bit set, hence the cast to a signed
    // key.
    EXPECT_EQ(tilefont_findGlyph(2000, 0xA9C3), 2003);
    EXPECT_EQ(tilefont_findGlyph(2000, int32_t(0x80989FF0u)), 2004);
    EXPECT_EQ(tilefont_findGlyph(2000, 'B'), -1);
    // With no tile number given, the parser takes "}" as the argument; that causes the last two
    // messages, and no glyph is defined.
    EXPECT_EQ(tilefont_findGlyph(2200, 'Z'), -1);
    EXPECT_EQ(tilefont_findGlyph(int16_t(-1), 'A'), -1);
    EXPECT_EQ(problems(), (TextLines{"main.def:3: tilefont string 'ab' consists of multiple characters",
                                     "main.def:5: tilefont: tile 30464 out of range (0 .. 30463)",
                                     "main.def:6: tilefont: tile -1 out of range (0 .. 30463)",
                                     "main.def:9: tilefont string '' consists of multiple characters",
                                     "main.def:11: tilefont: character '\xF8\x88\x80\x80\x80' is longer than "
                                     "four bytes",
                                     "main.def:14: tilefont: tile 30464 out of range (0 .. 30463)",
                                     "main.def:15: Expected a symbol, got '}'",
                                     "main.def:15: tilefont: invalid tile for character 'Z'"}));
}

TEST_F(DefTest, Localization) {
    EXPECT_EQ(localization_findText("en", "missing"), nullptr);
    // This runs before the test loads any localization statement: the locale can be fetched
    // already, though the text looked up above is null.
    EXPECT_NE(localization_getLocale("en"), nullptr);
    const std::string text = "localization en {\n"
                             " text HELLO \"Hello\"\n"
                             " str hello \"lower\"\n"
                             " string HELLO \"Hello again\"\n"
                             " bogus\n"
                             " text LAST\n"
                             "}\n"
                             "localization de { text HELLO \"Hallo\" }\n";
    EXPECT_EQ(load(text), 0);
    // "text", "str" and "string" do the same job. Keys are case-sensitive, so "hello" has a value
    // of its own, while the second HELLO replaces the first.
    EXPECT_STREQ(localization_findText("en", "HELLO"), "Hello again");
    EXPECT_STREQ(localization_findText("en", "hello"), "lower");
    EXPECT_STREQ(localization_findText("de", "HELLO"), "Hallo");
    EXPECT_EQ(localization_findText("fr", "HELLO"), nullptr);
    EXPECT_EQ(localization_findText("en", "LAST"), nullptr);
    EXPECT_EQ(problems(), (TextLines{"main.def:5: localization: invalid token",
                                     "main.def:7: localization: invalid value for key 'LAST'"}));
}

} // namespace
