// The headless 3D view's engine set-up.
#include "tools/render/render_view.h"

#include "engine/art/hightile.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

namespace {

class RenderViewTest : public OstravelTest {};

// The GL renderers multiply a model's colour by its palette's tint and by palette 255's: tints left at
// zero would draw every model black.
TEST_F(RenderViewTest, TheEngineSetUpLeavesEveryPalettesTintWhiteAndKeepsTintsSetLater) {
    renderview_initEngine();
    for (int palette : {0, 1, 254, 255}) {
        const HightileTint& tint = hightileTints[palette];
        EXPECT_EQ(tint.flags, 0) << palette;
        EXPECT_EQ(tint.r, 255) << palette;
        EXPECT_EQ(tint.g, 255) << palette;
        EXPECT_EQ(tint.b, 255) << palette;
    }
    // A DEF file's tint, read after the set-up, stays through a second set-up.
    hightile_setTint(5, 10, 20, 30, 0, 0, 0, 0x40);
    renderview_initEngine();
    EXPECT_EQ(hightileTints[5].r, 10);
    EXPECT_EQ(hightileTints[5].flags, 0x40);
}

} // namespace
