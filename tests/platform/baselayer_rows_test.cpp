/*
 * Checks the table of row starts: height + 1 offsets, each the row number times the pitch, kept in
 * globals that later calls reuse.
 */
#include "engine/platform/baselayer_rows.h"
#include "tests/support/fixture.h"

namespace {

class RowOffsetsTest : public OstravelTest {};

TEST_F(RowOffsetsTest, FillsHeightPlusOneEntries) {
    baselayer_setRowOffsets(320, 200);
    ASSERT_NE(frameRowOffsets, nullptr);
    EXPECT_EQ(frameRowOffsetsCapacity, 201);
    EXPECT_EQ(frameRowOffsetsPitch, 320);
    EXPECT_EQ(frameRowOffsets[0], 0);
    EXPECT_EQ(frameRowOffsets[1], 320);
    // One past the last row, so it equals the whole frame: 200 * 320 = 64000.
    EXPECT_EQ(frameRowOffsets[200], 64000);
}

// The same or a smaller height keeps the array and refills it; a taller one grows it.
TEST_F(RowOffsetsTest, KeepsItsArrayUnlessTooSmall) {
    baselayer_setRowOffsets(640, 480);
    const int64_t* first = frameRowOffsets;
    baselayer_setRowOffsets(100, 479);
    EXPECT_EQ(frameRowOffsets, first);
    // Still 480 + 1 from the first call, though height 479 needs only 480 entries.
    EXPECT_EQ(frameRowOffsetsCapacity, 481);
    EXPECT_EQ(frameRowOffsets[479], 47900);
    EXPECT_EQ(frameRowOffsetsPitch, 100);
    baselayer_setRowOffsets(10240, 4320);
    EXPECT_EQ(frameRowOffsetsCapacity, 4321);
    EXPECT_EQ(frameRowOffsets[4320], int64_t(10240) * 4320);
}

} // namespace
