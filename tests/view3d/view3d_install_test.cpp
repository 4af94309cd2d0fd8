// What the layers below hand the pixel loops once the software 3D view is installed: the frame's bytes
// per line when the row offsets are refilled, and the blend table the palette selects.

#include "engine/art/palette.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/loops.h"
#include "engine/platform/baselayer_rows.h"
#include "tests/support/fixture.h"

#include <vector>

namespace {

class View3dInstallTest : public OstravelTest {};

TEST_F(View3dInstallTest, RowOffsetsSetTheLoopPitch) {
    baselayer_setRowOffsets(800, 600);
    EXPECT_EQ(loopPitch, 800);
    baselayer_setRowOffsets(1024, 10);
    EXPECT_EQ(loopPitch, 1024);
}

TEST_F(View3dInstallTest, BlendTableSelectionReachesTheLoops) {
    std::vector<uint8_t> table0(65536, 1), table5(65536, 2);
    palette_setBlendTable(0, table0.data());
    palette_setBlendTable(5, table5.data());
    palette_selectBlendTable(5, 1);
    EXPECT_EQ(loopBlendTable, blendtable[5]);
    EXPECT_EQ(loopBlendReverse, 1);
    // A missing table means table 0.
    palette_selectBlendTable(9, 0);
    EXPECT_EQ(loopBlendTable, blendtable[0]);
    EXPECT_EQ(loopBlendReverse, 0);
}

TEST_F(View3dInstallTest, PaletteSetUpResetsTheSurfacePalette) {
    std::vector<uint8_t> shades(32 * 256, 3);
    shadeCount = 32;
    palette_setPalookup(0, shades.data());
    drawPal = 7;
    loopShade = nullptr;
    loopSpanShadeBase = nullptr;
    palette_postLoadSetup();
    EXPECT_EQ(drawPal, 0);
    EXPECT_EQ(loopShade, palookup[0]);
    EXPECT_EQ(loopSpanShadeBase, palookup[0]);
    EXPECT_NE(palookup[0], nullptr);
}

} // namespace
