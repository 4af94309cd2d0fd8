#include "editor/editor_install.h"

#include "editor/highlight.h"
#include "editor/settings.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"

namespace {

class EditorInstallTest : public OstravelTest {};

TEST_F(EditorInstallTest, EveryEntryTheEditorOwnsIsFilled) {
    EXPECT_NE(editorCalls.forceSetupSetting, nullptr);
    EXPECT_NE(editorCalls.useCwdSetting, nullptr);
    EXPECT_NE(editorCalls.wallHintTable, nullptr);
    EXPECT_NE(mapFileCalls.clearEditorBitmaps, nullptr);
    EXPECT_NE(editorViewCalls.gridExtent, nullptr);
    EXPECT_NE(editorViewCalls.heightIndicators, nullptr);
    EXPECT_NE(editorViewCalls.highlightedWalls, nullptr);
    EXPECT_NE(editorViewCalls.highlightedSprites, nullptr);
    EXPECT_NE(editorViewCalls.highlightCount, nullptr);
}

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
    EXPECT_EQ(editorViewCalls.highlightCount(), -1);
    selWallSpriteCount = 3;
    EXPECT_EQ(editorViewCalls.highlightCount(), 3);
}

} // namespace
