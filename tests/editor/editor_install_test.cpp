/*
 * Checks that the editor's entries in the engine's call tables work on the editor's own variables:
 * the two settings entries return pointers that are written through, while the view entries are
 * called again after a change and must return the new value.
 */
#include "editor/main/editor_install.h"

#include "editor/services/highlight.h"
#include "editor/services/settings.h"
#include "editor/views/view2d.h"
#include "editor/mapops/wallblocks.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"

namespace {

class EditorInstallTest : public OstravelTest {};

// That the entries are filled is checked with every other table in tests/app/install_test.cpp.
TEST_F(EditorInstallTest, TheEntriesReadTheEditorsState) {
    *editorCalls.forceSetupSetting() = 0;
    EXPECT_EQ(forcesetup, 0);
    *editorCalls.useCwdSetting() = 1;
    EXPECT_EQ(usecwd, 1);
    editorgridextent = 262144;
    showheightindicators = 2;
    EXPECT_EQ(editorViewCalls.gridExtent(), 262144);
    EXPECT_EQ(editorViewCalls.heightIndicators(), 2);
    EXPECT_EQ(editorViewCalls.highlightedWalls(), selWalls);
    EXPECT_EQ(editorViewCalls.highlightedSprites(), selSprites);
    // The -1 has to be read before the count is set below; the later 3 then shows that the value
    // is fetched at each call.
    EXPECT_EQ(editorViewCalls.highlightCount(), -1);
    selWallSpriteCount = 3;
    EXPECT_EQ(editorViewCalls.highlightCount(), 3);
    EXPECT_EQ(editorViewCalls.pointHighlight(), -1);
    EXPECT_EQ(editorViewCalls.lineHighlight(), -1);
    // The sprite bit must come back together with index 7, not stripped by the entry.
    pointHighlight = 7 | VIEW2D_SPRITE_BIT;
    lineHighlight = 12;
    EXPECT_EQ(editorViewCalls.pointHighlight(), 7 | VIEW2D_SPRITE_BIT);
    EXPECT_EQ(editorViewCalls.lineHighlight(), 12);
    EXPECT_EQ(editorViewCalls.circleWall(), -1);
    circleWall = 5;
    EXPECT_EQ(editorViewCalls.circleWall(), 5);
}

} // namespace
