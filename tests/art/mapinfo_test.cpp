// Map-info records: their order by digest and the look-up the map loader makes.

#include "engine/art/mapinfo.h"
#include "engine/core/memory.h"
#include "tests/support/fixture.h"

#include <cstring>
#include <random>

namespace {

// Checks that map records sort by their 16-byte digest and can then be found by it. Tests add
// records, sort them, then look one up, through the global mapInfoKey or by passing a digest for
// the art name.
class MapInfoTest : public OstravelTest {};

TEST_F(MapInfoTest, NoRecordsFindNothing) {
    EXPECT_EQ(mapinfo_find(), nullptr);
    const uint8_t digest[16] = {1};
    EXPECT_EQ(mapinfo_artName(digest), nullptr);
}

TEST_F(MapInfoTest, DigestsDifferingInTheLastByteSortByIt) {
    uint8_t digest[16];
    memset(digest, 0xAB, sizeof digest);
    const uint8_t lastBytes[] = {0x90, 0x10, 0xFF, 0x00};
    for (uint8_t last : lastBytes) {
        digest[15] = last;
        // The title is the last byte in decimal, 0x90 giving "144", so the look-up below shows
        // which record came back.
        mapinfo_add(digest)->maptitle = memory_strdup(std::to_string(last).c_str());
    }
    mapinfo_sort();
    ASSERT_EQ(mapInfoCount, 4);
    const uint8_t sorted[] = {0x00, 0x10, 0x90, 0xFF};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mapInfoRecords[i].mapmd4[15], sorted[i]) << i;
    memcpy(mapInfoKey.mapmd4, digest, 16);
    for (uint8_t last : lastBytes) {
        mapInfoKey.mapmd4[15] = last;
        const MapInfo* found = mapinfo_find();
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->maptitle, std::to_string(last).c_str());
    }
    // 0x11 falls between the stored 0x10 and 0x90, so returning a neighbour fails here.
    mapInfoKey.mapmd4[15] = 0x11;
    EXPECT_EQ(mapinfo_find(), nullptr);
}

// The two-halves comparison orders like the 16 bytes compared one by one, whatever the bytes.
TEST_F(MapInfoTest, ComparisonIsTheByteOrder) {
    std::mt19937 random(5);
    MapInfo a{}, b{};
    for (int i = 0; i < 20000; ++i) {
        for (int k = 0; k < 16; ++k) {
            // Values 126 to 128 straddle the sign bit: compared as signed bytes, 128 would sort
            // before 127.
            a.mapmd4[k] = uint8_t(random() % 3 + 126);
            // About three bytes in four match, so in roughly one pair in ten the second eight
            // bytes decide.
            b.mapmd4[k] = random() % 4 ? a.mapmd4[k] : uint8_t(random());
        }
        const int bytes = memcmp(a.mapmd4, b.mapmd4, 16);
        // memcmp promises only a sign, so it is reduced to -1, 0 or 1.
        EXPECT_EQ(maphack_compareMd4(&a, &b), (bytes > 0) - (bytes < 0));
    }
}

TEST_F(MapInfoTest, ArtNameOfARecordWithoutOneIsNull) {
    uint8_t digest[16] = {9, 9};
    mapinfo_add(digest)->mhkfile = memory_strdup("level.mhk");
    mapinfo_sort();
    EXPECT_EQ(mapinfo_artName(digest), nullptr);
    mapInfoRecords[0].mapart = memory_strdup("level");
    EXPECT_STREQ(mapinfo_artName(digest), "level");
    mapinfo_freeAll();
    EXPECT_EQ(mapInfoCount, 0);
    EXPECT_EQ(mapinfo_artName(digest), nullptr);
}

} // namespace
