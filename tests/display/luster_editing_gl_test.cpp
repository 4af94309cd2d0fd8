// The lit renderer keeps its own records of the map's sectors and walls, builds them again where a
// record's change counter moved, and prepares the map again when sectors or walls were added. Edits
// made in the 2D mode while it runs must show in its next frame: the frame drawn with the records it
// kept equals the frame of a renderer started afresh on the edited map.

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/input/ror2d.h"
#include "engine/luster/luster.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/prism/prism_shader.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/luster_gl_fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"

#include <cstring>
#include <vector>

namespace {

class LusterEditingGlTest : public LusterGlFixture {
protected:
    LusterEditingGlTest() : LusterGlFixture("luster editing test") {}

    void beginFrames() {
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        currentRendmode = 4;
        bpp = 32;
        prism_setupGL();
        ASSERT_EQ(luster_startup(), 1);
    }
    void endFrames() {
        luster_shutdown();
        bpp = 8;
        currentRendmode = 0;
    }
    // One frame of the running renderer from (x, y) 1024 above sector 0's floor, looking up.
    std::vector<int> frame(int32_t x, int32_t y) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(x, y, -1024, 0, 200 << 16, 0);
        drawmasked();
        return paletteIndices(readGlFrame());
    }
    static double sameShare(const std::vector<int>& a, const std::vector<int>& b) {
        size_t same = 0;
        for (size_t i = 0; i < a.size(); i++)
            same += a[i] == b[i];
        return double(same) / double(a.size());
    }
};

int32_t extendAbove(const char*, const char*, int32_t) {
    return 0; // "Extend above (a) or below (z)?": above
}

TEST_F(LusterEditingGlTest, AnExtensionMadeIn2DShowsInTheNextFrame) {
    writeFlatArt(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    assignTestPictures();

    beginFrames();
    const std::vector<int> before = frame(-900, 0);
    // Ctrl+E with the room highlighted: its ceiling opens into a new room above.
    memset(selSectors, 0, sizeof selSectors);
    highlightSetBit(selSectors, 0, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(editor_extendSectors(extendAbove), 1);
    ASSERT_EQ(numsectors, 2);
    ASSERT_EQ(yaxGetBunch(0, 0), 0);
    const std::vector<int> kept = frame(-900, 0);
    endFrames();

    beginFrames();
    const std::vector<int> fresh = frame(-900, 0);
    endFrames();
    if (getenv("LUSTER_SCENE_DUMP")) {
        dumpIndexedFrame("/tmp/luster_extension_before.ppm", before);
        dumpIndexedFrame("/tmp/luster_extension_kept.ppm", kept);
        dumpIndexedFrame("/tmp/luster_extension_fresh.ppm", fresh);
    }
    EXPECT_LT(sameShare(before, fresh), 0.9);
    EXPECT_EQ(kept, fresh);
}

int32_t noAnswer(const char*, const char*, int32_t) {
    return -1;
}
int32_t noYesNo(const char*, int32_t) {
    return -1;
}
void noFade(int32_t) {}
void noFill(int32_t, int32_t) {}
void noLine(const char*) {}

TEST_F(LusterEditingGlTest, ABunchJoinMadeIn2DShowsInTheNextFrame) {
    writeFlatArt(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    // Yellow (sector 0) stands on sector 2 through bunch 0; blue (sector 1) is beside it, one level up.
    mapdata_clear();
    spriteListsReset();
    yaxRecompute(1);
    const TestLoop here = {{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}};
    testmap_addSector({here}, -32768, 0);
    testmap_addSector({{{4096, 0}, {6144, 0}, {6144, 2048}, {4096, 2048}}}, -65536, -32768);
    testmap_addSector({here}, 0, 32768);
    yaxSetBunch(0, 1, 0);
    yaxSetBunch(2, 0, 0);
    for (int i = 0; i < 4; ++i) {
        yaxSetNextWall(i, 1, 8 + i);
        yaxSetNextWall(8 + i, 0, i);
    }
    yaxRecompute(0);
    assignTestPictures();

    beginFrames();
    const std::vector<int> before = frame(200, 1024);
    // Ctrl+J with both highlighted: blue moves onto yellow, yellow's ceiling opening into it.
    memset(selSectors, 0, sizeof selSectors);
    highlightSetBit(selSectors, 0, true);
    highlightSetBit(selSectors, 1, true);
    updatehighlightsector();
    RorPrompts prompts;
    prompts.ask = noAnswer;
    prompts.askYesNo = noYesNo;
    prompts.fade = noFade;
    prompts.fill = noFill;
    prompts.showLine = noLine;
    ASSERT_EQ(editor_joinHighlightedToBunch(prompts), 1);
    ASSERT_EQ(walls[4].x, 0); // blue moved
    ASSERT_EQ(yaxGetBunch(0, 0), 1);
    const std::vector<int> kept = frame(200, 1024);
    endFrames();

    beginFrames();
    const std::vector<int> fresh = frame(200, 1024);
    endFrames();
    if (getenv("LUSTER_SCENE_DUMP")) {
        dumpIndexedFrame("/tmp/luster_editing_before.ppm", before);
        dumpIndexedFrame("/tmp/luster_editing_kept.ppm", kept);
        dumpIndexedFrame("/tmp/luster_editing_fresh.ppm", fresh);
    }
    // The edit is seen: the ceiling now opens into the room above.
    EXPECT_LT(sameShare(before, fresh), 0.9);
    // And the renderer that kept its records draws what a fresh one draws.
    EXPECT_EQ(kept, fresh);
}

} // namespace
