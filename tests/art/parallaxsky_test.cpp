// The parallax sky records: finding, adding, and the fallback to the default sky.

#include "engine/art/parallaxsky.h"

#include "tests/support/fixture.h"

namespace {

class ParallaxSkyTest : public OstravelTest {};

TEST_F(ParallaxSkyTest, NewKeyGivesZeroRecordWithUnitScaleAndExistingKeyAddsNothing) {
    ParallaxSky* sky = parallaxSkyFindOrAdd(-1);
    sky->lognumtiles = 1;
    sky->horizfrac = 8192;
    ParallaxSky* other = parallaxSkyFindOrAdd(80);
    EXPECT_EQ(other->yscale, 65536);
    EXPECT_EQ(other->horizfrac, 0);
    EXPECT_EQ(other->yoffset, 0);
    EXPECT_EQ(other->lognumtiles, 0);
    for (int8_t offset : other->panelOffset)
        EXPECT_EQ(offset, 0);
    other->lognumtiles = 3;
    EXPECT_EQ(parallaxSkyCount, 2);

    EXPECT_EQ(parallaxSkyFindOrAdd(80)->lognumtiles, 3);
    EXPECT_EQ(parallaxSkyFindOrAdd(-1)->horizfrac, 8192);
    EXPECT_EQ(parallaxSkyCount, 2);
}

TEST_F(ParallaxSkyTest, TileWithoutRecordUsesTheDefaultSky) {
    EXPECT_EQ(parallaxSkyForTile(80), nullptr);
    parallaxSkyFindOrAdd(-1)->horizfrac = 8192;
    for (int tile = 100; tile < 140; tile++)
        parallaxSkyFindOrAdd(tile)->yoffset = tile;
    EXPECT_EQ(parallaxSkyForTile(99)->horizfrac, 8192);
    EXPECT_EQ(parallaxSkyForTile(139)->yoffset, 139);
    // Key -1 is only ever record 0: asking for tile -1 is asking for the default.
    EXPECT_EQ(parallaxSkyForTile(-1), &parallaxSkyRecords[0]);
}

} // namespace
