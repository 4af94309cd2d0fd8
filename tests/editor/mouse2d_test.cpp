// The 2D mode's mouse rows as a pass runs them: step rotations with the keys and the wheel, flips,
// and the starts and ends of the point and sector boxes.
#include "editor/input/mouse2d.h"

#include "editor/services/editkeys.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/settings.h"
#include "editor/input/keys2d.h"
#include "editor/input/loop2d.h"
#include "editor/mapops/drag2d.h"
#include "editor/mapops/pointinsert.h"
#include "editor/mapops/transform2d.h"
#include "editor/views/view2d.h"
#include "editor/mapops/wallblocks.h"
#include "editor/views/prompts.h"
#include "engine/art/palette.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/draw2d.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "engine/video/videomode.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"
#include "tools/render/render_view.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

TestLoop mouseSquare(int32_t x, int32_t y, int32_t size) {
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

// No row of these tests asks anything: a prompt that opens all the same is answered with Esc at its
// first wait, so the test ends, and counted, so it fails.
int mouseStrayPromptWaits;
int answerStrayPromptWithEsc(int32_t) {
    ++mouseStrayPromptWaits;
    editor_keyState(EKEY_ESC) = 1;
    return 1;
}

class Mouse2dTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        input_identityKeyRemap();
        // Two squares side by side: sector 0 from x 0 to 4096, sector 1 from 4096 to 8192.
        testmap_addSector({mouseSquare(0, 0, 4096)});
        testmap_addSector({mouseSquare(4096, 0, 4096)});
        testmap_linkWalls();
        pointHighlight = lineHighlight = -1;
        passMouseButtons = prevMouseButtons = 0;
        input_mouseButtons = 0;
        mouseStrayPromptWaits = 0;
        prompt_services.waitForEvent = answerStrayPromptWithEsc;
        prompt_services.present = [](int) {};
        prompt_services.draw3DView = nullptr;
        prompt_services.frameKeys = nullptr;
    }
    void TearDown() override {
        EXPECT_EQ(mouseStrayPromptWaits, 0) << "a key row opened a prompt";
        memset(input_keyState, 0, sizeof input_keyState);
        input_mouseButtons = 0;
        EditOpsTest::TearDown();
    }
};

TEST_F(Mouse2dTest, ShiftCommaTurnsHighlightedSectorsOneUnitEveryPassWhileHeld) {
    struct Case {
        const char* name;
        int key;
        bool shift;
        int passes;
        int32_t total; // sectorRotationTotal afterwards
        bool keyStays;
    };
    const Case cases[] = {
        {"Shift+comma", EKEY_COMMA, true, 3, 3, true},
        {"Shift+period", EKEY_PERIOD, true, 2, 2046, true},
        {"comma", EKEY_COMMA, false, 2, 512, false}, // once per press
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sectorRotationTotal = 0;
        edit2dtest_highlight({0});
        memset(input_keyState, 0, sizeof input_keyState);
        editor_keyState(c.key) = 1;
        if (c.shift) editor_keyState(EKEY_LSHIFT) = 1;
        for (int k = 0; k < c.passes; ++k)
            editor_rotationRow2D();
        EXPECT_EQ(sectorRotationTotal, c.total);
        EXPECT_EQ(editor_keyDown(c.key), c.keyStays);
    }
}

TEST_F(Mouse2dTest, ShiftPeriodOnASpriteKeepsTheKeyForTheNextPass) {
    const int i = edit2dtest_sprite(0, 1000, 1000);
    pointHighlight = int16_t(i | VIEW2D_SPRITE_BIT);
    editor_keyState(EKEY_PERIOD) = 1;
    editor_keyState(EKEY_RSHIFT) = 1;
    editor_rotationRow2D();
    editor_rotationRow2D();
    EXPECT_EQ(sprites[i].ang, 2);
    EXPECT_TRUE(editor_keyDown(EKEY_PERIOD));
    // Without Shift: sixteen steps a turn, once per press.
    editor_keyState(EKEY_RSHIFT) = 0;
    editor_rotationRow2D();
    editor_rotationRow2D();
    EXPECT_EQ(sprites[i].ang, 130);
    EXPECT_FALSE(editor_keyDown(EKEY_PERIOD));
}

TEST_F(Mouse2dTest, TheLeftButtonWithTheWheelTurnsHighlightedSectorsWithoutZooming) {
    edit2dtest_highlight({0, 1});
    zoom = zoomTarget = 768;
    sectorRotationTotal = 0;
    // Far from every point and line, so no other row of the pass takes the left button.
    pointerMapX = pointerMapY = 100000;
    input_mouseButtons = passMouseButtons = prevMouseButtons = INPUT_MOUSE_LEFT | INPUT_MOUSE_WHEEL_UP;
    editor_keyTests2D();
    EXPECT_EQ(sectorRotationTotal, 1536); // a quarter turn back
    EXPECT_EQ(zoomTarget, 768);
    EXPECT_EQ(input_mouseButtons & (INPUT_MOUSE_WHEEL_UP | INPUT_MOUSE_WHEEL_DOWN), 0);
    EXPECT_EQ(input_mouseButtons & INPUT_MOUSE_LEFT, INPUT_MOUSE_LEFT);
}

TEST_F(Mouse2dTest, ARefusedFlipLeavesTheMapUnchanged) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    edit2dtest_highlight({0}); // its bunch partner is not highlighted
    mapChanged = 0;
    editor_keyState(EKEY_X) = 1;
    editor_flipRow2D();
    EXPECT_EQ(mapChanged, 0);
    EXPECT_FALSE(editor_keyDown(EKEY_X));
    edit2dtest_highlight({0, 1});
    editor_keyState(EKEY_X) = 1;
    editor_flipRow2D();
    EXPECT_EQ(mapChanged, 1);
}

// Alt with X mirrors the highlighted sectors across the vertical line through their centre, Alt with Y
// across the horizontal one. Sector 1's centre is (6144, 2048): a sprite at (5000, 3000) ends at
// (7288, 3000) or at (5000, 1096); its angle 300 turns to 1024 - 300 or to 2048 - 300, and mirroring
// toggles the x-flip bit of the wall-aligned sprite and of every wall of the sector.
TEST_F(Mouse2dTest, AltXAndAltYMirrorAcrossTheirOwnAxis) {
    struct Case {
        const char* name;
        int key, alt;
        int32_t x, y;
        int16_t ang;
    };
    const Case cases[] = {
        {"Alt+X", EKEY_X, EKEY_LALT, 7288, 3000, 724},
        {"Alt+Y", EKEY_Y, EKEY_RALT, 5000, 1096, 1748},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spriteListsReset();
        const int i = edit2dtest_sprite(1, 5000, 3000, 0, 300, 0x10);
        for (int w = 0; w < numwalls; ++w)
            walls[w].cstat = 0;
        edit2dtest_highlight({1});
        memset(input_keyState, 0, sizeof input_keyState);
        editor_keyState(c.key) = 1;
        editor_keyState(c.alt) = 1;
        mapChanged = 0;
        editor_flipRow2D();
        EXPECT_FALSE(editor_keyDown(c.key));
        EXPECT_EQ(mapChanged, 1);
        EXPECT_EQ(sprites[i].x, c.x);
        EXPECT_EQ(sprites[i].y, c.y);
        EXPECT_EQ(sprites[i].ang, c.ang);
        EXPECT_EQ(sprites[i].cstat, 0x14);
        for (int w = sectors[1].wallptr; w < sectors[1].wallptr + sectors[1].wallnum; ++w)
            EXPECT_EQ(walls[w].cstat, 8) << w;
        EXPECT_EQ(walls[sectors[0].wallptr].cstat, 0); // sector 0 is not highlighted
    }
}

TEST_F(Mouse2dTest, RightShiftOrRightAltAloneStartsABox) {
    aimPointX = 50;
    aimPointY = 60;
    editor_keyState(EKEY_RSHIFT) = 1;
    editor_selectionRow2D();
    EXPECT_EQ(selWallSpriteCount, 0);
    EXPECT_EQ(mouse2d.boxStartX, 50);
    EXPECT_EQ(mouse2d.boxStartY, 60);
    editor_keyState(EKEY_RSHIFT) = 0;
    editor_selectionRow2D(); // ends the (empty) box
    EXPECT_EQ(selWallSpriteCount, -1);

    aimPointX = 70;
    editor_keyState(EKEY_RALT) = 1;
    editor_selectionRow2D();
    EXPECT_EQ(selSectorCount, 0);
    EXPECT_EQ(mouse2d.boxStartX, 70);
}

TEST_F(Mouse2dTest, ACtrlSectorPickTakesTheSectorUnderThePointerNotUnderTheBoxCorner) {
    // Flat view, centre (0, 0) on the screen's corner, zoom 768: screen x 300 is map x 6400 (sector 1),
    // screen x 96 map x 2048 (sector 0).
    zoom = 768;
    editorPos = {0, 0, 0};
    aimPointX = 300;
    aimPointY = 96;
    passMouseButtons = INPUT_MOUSE_MIDDLE;
    editor_selectionRow2D();
    ASSERT_EQ(selSectorCount, 0);
    // The pointer moved left into sector 0 before the button came up, with Ctrl held.
    aimPointX = 96;
    pointerMapX = 2048;
    pointerMapY = 2048;
    passMouseButtons = 0;
    editor_keyState(EKEY_LCTRL) = 1;
    editor_selectionRow2D();
    ASSERT_EQ(selSectorCount, 1);
    EXPECT_EQ(selSectorList[0], 0);
}

// Three storeys seen from the middle one, where the lower and upper openings (sectors 1 and 5) are greyed
// out. A Ctrl+middle click in the openings takes, with Home, the bunch of the middle opening's ceiling
// (sectors 3 and 5); with End, or with End and Home, the bunch of its floor (sectors 1 and 3).
TEST_F(Mouse2dTest, EndWinsOverHomeInACtrlSectorPick) {
    ASSERT_GE(testmap_load(genmap_stackedStoreys(3), tempDir()), 0);
    editorPos = {0, 0, -3072}; // each new selection greys the levels out again from the camera's height
    yaxUpdateEditorMask(editorPos.z);
    ASSERT_TRUE(highlightBit(yaxGraySectors, 1));
    ASSERT_FALSE(highlightBit(yaxGraySectors, 3));
    ASSERT_TRUE(highlightBit(yaxGraySectors, 5));
    selWallSpriteCount = selSectorCount = -1;
    struct Case {
        bool home, end;
        std::vector<int> expected;
    };
    const Case cases[] = {{true, false, {3, 5}}, {false, true, {1, 3}}, {true, true, {1, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "home " << c.home << " end " << c.end);
        editor_keyState(EKEY_LCTRL) = 1;
        editor_keyState(EKEY_HOME) = c.home ? 1 : 0;
        editor_keyState(EKEY_END) = c.end ? 1 : 0;
        pointerMapX = pointerMapY = 0;
        passMouseButtons = INPUT_MOUSE_MIDDLE;
        editor_selectionRow2D();
        ASSERT_EQ(selSectorCount, 0);
        passMouseButtons = 0;
        editor_selectionRow2D();
        std::vector<int> taken(selSectorList, selSectorList + std::max<int>(selSectorCount, 0));
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(taken, c.expected);
    }
}

// The side view at 45 degrees: sector 1's floor lies far above sector 0's, so the two rooms' shared
// points are drawn about a hundred rows apart.
class Mouse2dSideViewTest : public Mouse2dTest {
protected:
    void SetUp() override {
        Mouse2dTest::SetUp();
        sectors[1].floorz = -40000;
        zoom = 768;
        editorPos = {4096, 2048, 0};
        sideView = 1;
        sideViewAngle = 0;
        sideViewElevation = 256;
        draw2d_setupSideView();
    }
    void TearDown() override {
        sideView = 0;
        Mouse2dTest::TearDown();
    }
    // Draws a box with right Shift from 3 pixels above and left of (x, y) to 3 below and right.
    void boxAround(int32_t x, int32_t y) {
        aimPointX = x - 3;
        aimPointY = y - 3;
        editor_keyState(EKEY_RSHIFT) = 1;
        editor_selectionRow2D();
        aimPointX = x + 3;
        aimPointY = y + 3;
        editor_selectionRow2D();
        editor_keyState(EKEY_RSHIFT) = 0;
        editor_selectionRow2D();
    }
};

TEST_F(Mouse2dSideViewTest, ABoxTakesThePointsDrawnInItAndThePointsJoinedToThem) {
    // Sector 1's first wall starts at (4096, 0), drawn at its floor's height; sector 0's wall 1 starts
    // at the same map point, drawn far below.
    const int raised = sectors[1].wallptr, low = sectors[0].wallptr + 1;
    ASSERT_EQ(walls[raised].x, 4096);
    ASSERT_EQ(walls[low].x, 4096);
    ASSERT_EQ(walls[low].y, 0);
    int32_t sx, sy, lowX, lowY;
    editor_projectToScreen2D(4096, 0, -40000, &sx, &sy);
    editor_projectToScreen2D(4096, 0, 8192, &lowX, &lowY);
    ASSERT_GT(lowY - sy, 50);
    boxAround(sx, sy);
    ASSERT_EQ(selWallSpriteCount, 2);
    EXPECT_TRUE(highlightBit(selWalls, raised));
    EXPECT_TRUE(highlightBit(selWalls, low)); // joined to the point in the box
    // A box where no point is drawn takes nothing, whatever map point lies under it flat.
    editor_projectToScreen2D(2048, 2048, -20000, &sx, &sy);
    boxAround(sx, sy);
    EXPECT_EQ(selWallSpriteCount, -1);
}

TEST_F(Mouse2dSideViewTest, SectorBoxesAndCtrlClicksSeeTheSectorsWhereTheyAreDrawn) {
    // A middle-button box around sector 1 as drawn: all four of its points lie in it.
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int w = sectors[1].wallptr; w < sectors[1].wallptr + 4; ++w) {
        int32_t x, y;
        editor_projectToScreen2D(walls[w].x, walls[w].y, -40000, &x, &y);
        left = std::min(left, x - 2);
        right = std::max(right, x + 2);
        top = std::min(top, y - 2);
        bottom = std::max(bottom, y + 2);
    }
    aimPointX = left;
    aimPointY = top;
    passMouseButtons = INPUT_MOUSE_MIDDLE;
    editor_selectionRow2D();
    aimPointX = right;
    aimPointY = bottom;
    editor_selectionRow2D();
    passMouseButtons = 0;
    editor_selectionRow2D();
    ASSERT_EQ(selSectorCount, 1);
    EXPECT_EQ(selSectorList[0], 1);

    // Ctrl+middle click on sector 0's floor as drawn (the middle of the room, at its floor height).
    editor_clearSectorHighlights();
    editor_detachHighlightedSectors(1);
    int32_t x, y;
    editor_projectToScreen2D(2048, 2048, 8192, &x, &y);
    aimPointX = x;
    aimPointY = y;
    editor_screenToMap(x, y, &pointerMapX, &pointerMapY);
    passMouseButtons = INPUT_MOUSE_MIDDLE;
    editor_selectionRow2D();
    passMouseButtons = 0;
    editor_keyState(EKEY_LCTRL) = 1;
    editor_selectionRow2D();
    ASSERT_EQ(selSectorCount, 1);
    EXPECT_EQ(selSectorList[0], 0);
}

// With the view's centre (0, 0) on the screen's corner at zoom 768, screen (192, 192) is the shared
// corner (4096, 4096) of the two squares, where sector 0's wall 2 and sector 1's wall 7 start.
class Mouse2dBoxTest : public Mouse2dTest {
protected:
    void SetUp() override {
        Mouse2dTest::SetUp();
        zoom = 768;
        editorPos = {0, 0, 0};
        gridLock = 0;
        selSectorCount = -1;
    }
    // Ends a point box from (x1, y1) to (x2, y2) on the screen: the left button is up in this pass.
    void endPointBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        selWallSpriteCount = 0;
        mouse2d.boxStartX = x1;
        mouse2d.boxStartY = y1;
        aimPointX = x2;
        aimPointY = y2;
        passMouseButtons = 0;
        editor_selectionRow2D();
    }
    std::vector<int16_t> highlighted() const {
        std::vector<int16_t> list(selWallSpriteList,
                                  selWallSpriteList + std::max<int>(0, selWallSpriteCount));
        std::sort(list.begin(), list.end());
        return list;
    }
};

TEST_F(Mouse2dBoxTest, ABoxOfNoWidthOrACtrlBoxTakesThePointsInIt) {
    struct Case {
        const char* name;
        bool ctrl;
        int32_t x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"a box of no width", false, 192, 150, 192, 230},
        {"a box of no height", false, 150, 192, 230, 192},
        {"a box with Ctrl", true, 150, 150, 230, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(selWalls, 0, sizeof selWalls);
        lineHighlight = 0; // a Ctrl click would take wall 0's loop
        editor_keyState(EKEY_LCTRL) = c.ctrl ? 1 : 0;
        endPointBox(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(highlighted(), (std::vector<int16_t>{2, 7}));
    }
}

// A point box running on right Shift keeps the middle button from starting a sector box; a left press
// on a highlighted point without left Shift starts no rotation or scaling.
TEST_F(Mouse2dBoxTest, APointBoxBlocksASectorBoxAndAPressWithoutShiftTransformsNothing) {
    selWallSpriteCount = 0;
    editor_keyState(EKEY_RSHIFT) = 1;
    passMouseButtons = INPUT_MOUSE_MIDDLE;
    editor_selectionRow2D();
    EXPECT_EQ(selWallSpriteCount, 0);
    EXPECT_EQ(selSectorCount, -1);
    editor_keyState(EKEY_RSHIFT) = 0;

    memset(selWalls, 0, sizeof selWalls);
    highlightSetBit(selWalls, 1, true);
    highlightSetBit(selWalls, 4, true);
    ASSERT_EQ(updatehighlight(), 2);
    pointHighlight = 1;
    passMouseButtons = INPUT_MOUSE_LEFT;
    prevMouseButtons = 0;
    editor_selectionRow2D();
    EXPECT_EQ(interactiveTransform, 0);
    EXPECT_EQ(passMouseButtons & INPUT_MOUSE_LEFT, INPUT_MOUSE_LEFT);
}

// Left Shift with the left button on a highlighted point starts a scaling; a drag of wall 0's point ends
// when the button comes up; the wheel without the left button turns no highlighted sector.
TEST_F(Mouse2dBoxTest, ShiftPressesDropsOfPointZeroAndTheWheelAlone) {
    memset(selWalls, 0, sizeof selWalls);
    highlightSetBit(selWalls, 1, true);
    highlightSetBit(selWalls, 4, true);
    ASSERT_EQ(updatehighlight(), 2);
    pointHighlight = 1;
    editor_keyState(EKEY_LSHIFT) = 1;
    passMouseButtons = INPUT_MOUSE_LEFT;
    prevMouseButtons = 0;
    editor_selectionRow2D();
    EXPECT_EQ(interactiveTransform, 1);
    EXPECT_EQ(interactiveRotate, 0);
    editor_interactiveTransformAbort();
    editor_keyState(EKEY_LSHIFT) = 0;

    selWallSpriteCount = -1;
    mouse2d.dragPoint = 0;
    passMouseButtons = 0;
    prevMouseButtons = INPUT_MOUSE_LEFT;
    pointerMapX = pointerMapY = 100000;
    editor_dragRow2D();
    EXPECT_EQ(mouse2d.dragPoint, -1);

    edit2dtest_highlight({0});
    sectorRotationTotal = 0;
    passMouseButtons = INPUT_MOUSE_WHEEL_UP;
    editor_rotationRow2D();
    EXPECT_EQ(sectorRotationTotal, 0);
}

// Left Shift over a highlighted point starts no scaling without a button; right Shift over it drops the
// selection and starts a new box at the aimed point.
TEST_F(Mouse2dBoxTest, ShiftOverAHighlightedPointWithoutAButton) {
    memset(selWalls, 0, sizeof selWalls);
    highlightSetBit(selWalls, 1, true);
    highlightSetBit(selWalls, 4, true);
    ASSERT_EQ(updatehighlight(), 2);
    pointHighlight = 1;
    editor_keyState(EKEY_LSHIFT) = 1;
    passMouseButtons = prevMouseButtons = 0;
    editor_selectionRow2D();
    EXPECT_EQ(interactiveTransform, 0);
    EXPECT_EQ(selWallSpriteCount, 2);
    editor_keyState(EKEY_LSHIFT) = 0;

    aimPointX = -300000;
    aimPointY = 524288;
    editor_keyState(EKEY_RSHIFT) = 1;
    editor_selectionRow2D();
    EXPECT_EQ(selWallSpriteCount, 0);
    EXPECT_EQ(mouse2d.boxStartX, -300000);
    EXPECT_EQ(mouse2d.boxStartY, 524288);
    editor_keyState(EKEY_RSHIFT) = 0;
}

TEST_F(Mouse2dBoxTest, BoxesRunWhileTheirButtonIsHeldOverALineOrAPoint) {
    // A sector box with the middle button held over wall 0.
    selWallSpriteCount = -1;
    selSectorCount = 0;
    mouse2d.boxStartX = mouse2d.boxStartY = 10;
    aimPointX = aimPointY = 150;
    lineHighlight = 0;
    passMouseButtons = INPUT_MOUSE_MIDDLE;
    editor_selectionRow2D();
    EXPECT_EQ(selSectorCount, 0);
    EXPECT_EQ(mouse2d.boxStartX, 10);

    // A point box with the left button and left Shift held over point 1: no rotation starts, and the
    // button stays with the box.
    selSectorCount = -1;
    selWallSpriteCount = 0;
    lineHighlight = -1;
    pointHighlight = 1;
    editor_keyState(EKEY_LSHIFT) = 1;
    passMouseButtons = prevMouseButtons = INPUT_MOUSE_LEFT;
    editor_selectionRow2D();
    EXPECT_EQ(interactiveTransform, 0);
    EXPECT_EQ(selWallSpriteCount, 0);
    EXPECT_EQ(passMouseButtons & INPUT_MOUSE_LEFT, INPUT_MOUSE_LEFT);
}

// Right Shift while a sector box runs starts no point box: the sector box goes on and takes its sectors
// when the middle button comes up.
TEST_F(Mouse2dBoxTest, RightShiftWhileASectorBoxRunsStartsNoPointBox) {
    selWallSpriteCount = -1;
    aimPointX = aimPointY = -10;
    passMouseButtons = INPUT_MOUSE_MIDDLE;
    editor_selectionRow2D();
    ASSERT_EQ(selSectorCount, 0);
    aimPointX = aimPointY = 200; // map (4266, 4266): sector 0 lies in the box, sector 1 does not
    editor_keyState(EKEY_RSHIFT) = 1;
    editor_selectionRow2D();
    EXPECT_EQ(selWallSpriteCount, -1);
    EXPECT_EQ(selSectorCount, 0);
    editor_keyState(EKEY_RSHIFT) = 0;
    passMouseButtons = 0;
    editor_selectionRow2D();
    EXPECT_EQ(selWallSpriteCount, -1);
    ASSERT_EQ(selSectorCount, 1);
    EXPECT_EQ(selSectorList[0], 0);
}

// Left Shift over a highlighted point: the right button alone starts a rotation, the left button or
// both buttons a scaling.
TEST_F(Mouse2dBoxTest, LeftShiftRotatesOnlyWithTheRightButtonAlone) {
    memset(selWalls, 0, sizeof selWalls);
    highlightSetBit(selWalls, 1, true);
    highlightSetBit(selWalls, 4, true);
    ASSERT_EQ(updatehighlight(), 2);
    editor_keyState(EKEY_LSHIFT) = 1;
    struct Case {
        int16_t buttons;
        int rotate;
    };
    const Case cases[] = {
        {INPUT_MOUSE_LEFT, 0}, {INPUT_MOUSE_RIGHT, 1}, {INPUT_MOUSE_LEFT | INPUT_MOUSE_RIGHT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        pointHighlight = 1;
        passMouseButtons = c.buttons;
        prevMouseButtons = 0;
        editor_selectionRow2D();
        EXPECT_EQ(interactiveTransform, 1);
        EXPECT_EQ(interactiveRotate, c.rotate);
        editor_interactiveTransformAbort();
    }
    editor_keyState(EKEY_LSHIFT) = 0;
}

// Highlighted sectors follow the pointer while the left button is held; in the pass that sees the button
// up they stay where the last held pass put them, wherever the pointer has gone.
TEST_F(Mouse2dBoxTest, ReleasedSectorsStayWhereTheLastHeldPassPutThem) {
    edit2dtest_highlight({0});
    selWallSpriteCount = -1;
    pointerMapX = pointerMapY = 2048;
    passMouseButtons = INPUT_MOUSE_LEFT;
    prevMouseButtons = 0;
    editor_dragRow2D();
    ASSERT_TRUE(mouse2d.sectorGrabbed);
    prevMouseButtons = INPUT_MOUSE_LEFT;
    pointerMapX = 2148;
    editor_dragRow2D();
    ASSERT_EQ(walls[0].x, 100);
    passMouseButtons = 0;
    pointerMapX = 2548;
    editor_dragRow2D();
    EXPECT_EQ(walls[0].x, 100);
    EXPECT_FALSE(mouse2d.sectorGrabbed);
}

// The preview tests' view: 640 x 480 with the map area 454 high and zoom 768 (4096 map units are 192
// pixels), centred on (x, y); editor colour k is palette index 100 + k; the frame starts cleared.
void openPreviewFrame(int32_t x, int32_t y) {
    renderview_initEngine();
    ASSERT_EQ(renderview_openFrame(640, 480), 0);
    ydim2d = 454;
    view2dCenterX = 320;
    view2dCenterY = 227;
    zoom = 768;
    editorPos = {x, y, 0};
    for (int k = 0; k < 256; k++)
        editorColorIndex[k] = uint8_t(100 + k);
    std::fill(renderview_frame(), renderview_frame() + 640 * 480, uint8_t(0));
}

// While a scaling runs each highlighted point gets one mark where it will land; the list's slot past its
// count, left from an earlier highlight, gets none. The view: 640 x 480 with the map area 454 high,
// zoom 768 (4096 map units are 192 pixels), centred on (4096, 2048).
TEST_F(Mouse2dTest, TheTransformPreviewMarksOnlyTheHighlightedPoints) {
    ASSERT_NO_FATAL_FAILURE(openPreviewFrame(4096, 2048));
    auto pixel = [](int x, int y) { return renderview_frame()[y * 640 + x]; };
    // Walls 1 (4096, 0) and 5 (8192, 0), then wall 1 alone: the list's second slot still names wall 5.
    memset(selWalls, 0, sizeof selWalls);
    highlightSetBit(selWalls, 1, true);
    highlightSetBit(selWalls, 5, true);
    updatehighlight();
    highlightSetBit(selWalls, 5, false);
    updatehighlight();
    ASSERT_EQ(selWallSpriteCount, 1);
    ASSERT_EQ(selWallSpriteList[1], 5);
    ASSERT_EQ(editor_interactiveTransformBegin(0, 1), 0);
    editor_drawTransformPreview2D();
    interactiveTransform = 0;
    const uint8_t mark = editorColorIndex[15];
    // Wall 1 lands on itself, at (320, 131); wall 5 would be at (512, 131).
    int32_t sx, sy;
    editor_mapToScreen(4096, 0, &sx, &sy);
    ASSERT_EQ(sx, 320);
    ASSERT_EQ(sy, 131);
    EXPECT_EQ(pixel(318, 129), mark);
    EXPECT_EQ(pixel(322, 133), mark);
    EXPECT_NE(pixel(510, 129), mark);
    EXPECT_NE(pixel(514, 133), mark);
    renderview_closeFrame();
}

TEST_F(Mouse2dTest, CtrlWithTheWheelLeavesTheCirclePointCount) {
    circleWall = 0;
    const int before = circlePointCount;
    zoom = zoomTarget = 768;
    pointerMapX = pointerMapY = 100000;
    editor_keyState(EKEY_LCTRL) = 1;
    input_mouseButtons = passMouseButtons = INPUT_MOUSE_WHEEL_UP;
    editor_keyTests2D();
    EXPECT_EQ(circlePointCount, before);
    editor_keyState(EKEY_LCTRL) = 0;
    input_mouseButtons = passMouseButtons = INPUT_MOUSE_WHEEL_UP;
    editor_keyTests2D();
    EXPECT_EQ(circlePointCount, before + 1);
    circleWall = -1;
}

TEST_F(Mouse2dTest, DeleteAloneOnAWallPointLetsGoOfTheKeyAndDeletesNothing) {
    const int walls0 = numwalls;
    pointHighlight = 0;
    pointerMapX = pointerMapY = 0;
    editor_keyState(EKEY_DELETE) = 1;
    editor_keyTests2D();
    EXPECT_FALSE(editor_keyDown(EKEY_DELETE));
    EXPECT_EQ(numwalls, walls0);
}

} // namespace

namespace {

// A running sector box (no sector highlighted yet) leaves the keys to the sprite under the pointer; a
// wall point under the pointer is no sprite.
TEST_F(Mouse2dTest, PeriodTurnsTheSpriteUnderThePointerWhileASectorBoxRuns) {
    const int a = edit2dtest_sprite(0, 1000, 1000), b = edit2dtest_sprite(0, 1100, 1000),
              c = edit2dtest_sprite(0, 1200, 1000);
    selSectorCount = 0;
    mapChanged = 0;
    pointHighlight = 2; // wall 2's point
    editor_keyState(EKEY_PERIOD) = 1;
    editor_rotationRow2D();
    EXPECT_EQ(sprites[a].ang, 0);
    EXPECT_EQ(sprites[b].ang, 0);
    EXPECT_EQ(sprites[c].ang, 0);
    EXPECT_EQ(mapChanged, 0);

    pointHighlight = int16_t(b | VIEW2D_SPRITE_BIT);
    editor_keyState(EKEY_PERIOD) = 1;
    editor_rotationRow2D();
    EXPECT_EQ(sprites[b].ang, 128);
    EXPECT_EQ(mapChanged, 1);
}

// While a box runs nothing is highlighted: the duplicate key is left alone.
TEST_F(Mouse2dTest, TheDuplicateKeyWaitsWhileABoxRuns) {
    edit2dtest_sprite(0, 1000, 1000);
    const int spritesBefore = Numsprites;
    selSectorCount = 0;
    selWallSpriteCount = 0;
    editor_keyState(EKEY_INSERT) = 1;
    EXPECT_EQ(editor_duplicateRow2D(EKEY_INSERT), 0);
    EXPECT_TRUE(editor_keyDown(EKEY_INSERT));
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(Numsprites, spritesBefore);
    EXPECT_STREQ(statusLineText, "");
}

} // namespace

namespace {

std::vector<std::string> gameCommands;

// F7 hands the game the sector under the pointer (none: no call), F8 the sprite under it.
TEST_F(Mouse2dTest, TheGamesSectorAndSpriteCommandsGetWhatIsUnderThePointer) {
    gameCommands.clear();
    gameHooks.sectorCommand = [](int s) { gameCommands.push_back("sector " + std::to_string(s)); };
    gameHooks.spriteCommand = [](int i) { gameCommands.push_back("sprite " + std::to_string(i)); };
    edit2dtest_sprite(0, 1000, 1000);
    edit2dtest_sprite(0, 1100, 1000);
    const int third = edit2dtest_sprite(1, 5000, 1000);
    pointerMapX = pointerMapY = 100000; // outside both squares
    editor_keyState(EKEY_F7) = 1;
    editor_keyTests2D();
    EXPECT_TRUE(gameCommands.empty());
    EXPECT_FALSE(editor_keyDown(EKEY_F7));
    pointerMapX = 5000;
    pointerMapY = 1000;
    editor_keyState(EKEY_F7) = 1;
    editor_keyTests2D();
    pointHighlight = int16_t(third | VIEW2D_SPRITE_BIT);
    editor_keyState(EKEY_F8) = 1;
    editor_keyTests2D();
    EXPECT_EQ(gameCommands, (std::vector<std::string>{"sector 1", "sprite " + std::to_string(third)}));
    gameHooks.sectorCommand = nullptr;
    gameHooks.spriteCommand = nullptr;
}

// F8 with a wall point or nothing under the pointer hands the game nothing.
TEST_F(Mouse2dTest, F8WithoutASpriteUnderThePointerCallsNothing) {
    gameCommands.clear();
    gameHooks.spriteCommand = [](int i) { gameCommands.push_back("sprite " + std::to_string(i)); };
    pointerMapX = pointerMapY = 100000;
    for (int16_t highlight : {int16_t(-1), int16_t(0)}) {
        pointHighlight = highlight;
        editor_keyState(EKEY_F8) = 1;
        editor_keyTests2D();
        EXPECT_FALSE(editor_keyDown(EKEY_F8));
    }
    EXPECT_TRUE(gameCommands.empty());
    gameHooks.spriteCommand = nullptr;
    pointHighlight = -1;
}

// F7 looks among the map's sectors only: a stale record behind them, under the pointer, is no sector.
TEST_F(Mouse2dTest, F7IgnoresTheStaleSectorRecordBehindTheMap) {
    gameCommands.clear();
    gameHooks.sectorCommand = [](int s) { gameCommands.push_back("sector " + std::to_string(s)); };
    testmap_addSector({mouseSquare(20000, 0, 4096)});
    --numsectors; // its record and walls stay behind the map's
    pointerMapX = 22000;
    pointerMapY = 2000;
    editor_keyState(EKEY_F7) = 1;
    editor_keyTests2D();
    EXPECT_TRUE(gameCommands.empty());
    EXPECT_FALSE(editor_keyDown(EKEY_F7));
    gameHooks.sectorCommand = nullptr;
}

} // namespace

namespace {

// The rows while a box runs or a click ends over wall 0's point or line (index 0 is a point like any
// other): a point box goes on over a point, a Ctrl click selects the loop of the line under the pointer,
// the middle button over a line keeps the highlighted sectors, and a left press over a point while a
// sector box runs grabs that point.
TEST_F(Mouse2dTest, BoxesAndClicksOverWallZero) {
    selSectorCount = -1;
    selWallSpriteCount = 0; // a point box runs
    passMouseButtons = INPUT_MOUSE_LEFT;
    pointHighlight = 1;
    editor_selectionRow2D();
    EXPECT_EQ(selWallSpriteCount, 0);

    zoom = 768;
    editorPos = {0, 0, 0};
    aimPointX = mouse2d.boxStartX = 40;
    aimPointY = mouse2d.boxStartY = 40;
    passMouseButtons = 0;
    pointHighlight = -1;
    lineHighlight = 0;
    editor_keyState(EKEY_LCTRL) = 1;
    editor_selectionRow2D();
    // The loop's walls, and the walls joined at its points.
    ASSERT_GE(selWallSpriteCount, 4);
    for (int w = 0; w < 4; ++w)
        EXPECT_NE(std::find(selWallSpriteList, selWallSpriteList + selWallSpriteCount, w),
                  selWallSpriteList + selWallSpriteCount)
            << w;
    editor_keyState(EKEY_LCTRL) = 0;

    edit2dtest_highlight({0});
    selWallSpriteCount = -1;
    passMouseButtons = INPUT_MOUSE_MIDDLE;
    editor_selectionRow2D();
    EXPECT_EQ(selSectorCount, 1);

    selSectorCount = 0; // a sector box runs
    passMouseButtons = INPUT_MOUSE_LEFT;
    prevMouseButtons = 0;
    pointHighlight = 2;
    mouse2d.dragPoint = -1;
    editor_dragRow2D();
    EXPECT_EQ(mouse2d.dragPoint, 2);
}

} // namespace

namespace {

// A press outside the highlighted sectors grabs nothing: holding the button and moving leaves them.
TEST_F(Mouse2dTest, APressOutsideTheHighlightedSectorsMovesNothing) {
    edit2dtest_highlight({0});
    selWallSpriteCount = -1;
    const std::vector<wall> before(walls, walls + numwalls);
    pointerMapX = pointerMapY = 100000;
    passMouseButtons = INPUT_MOUSE_LEFT;
    prevMouseButtons = 0;
    editor_dragRow2D();
    EXPECT_FALSE(mouse2d.sectorGrabbed);
    prevMouseButtons = INPUT_MOUSE_LEFT;
    pointerMapX = 101000;
    editor_dragRow2D();
    EXPECT_EQ(memcmp(before.data(), walls, sizeof(wall) * before.size()), 0);
}

} // namespace

namespace {

// In the side view a grabbed point follows the pointer from an elevation of 32 up; flatter views leave
// it where it is.
TEST_F(Mouse2dTest, TheSideViewDragsPointsFromElevation32) {
    for (const auto& [elevation, moves] : {std::pair{31, false}, std::pair{32, true}}) {
        SCOPED_TRACE(elevation);
        walls[0].x = walls[0].y = 0;
        sideView = 1;
        sideViewElevation = int16_t(elevation);
        selSectorCount = selWallSpriteCount = -1;
        mouse2d.dragPoint = 0;
        passMouseButtons = prevMouseButtons = INPUT_MOUSE_LEFT;
        pointerMapX = 512;
        pointerMapY = 256;
        editor_dragRow2D();
        EXPECT_EQ(walls[0].x, moves ? 512 : 0);
        EXPECT_EQ(walls[0].y, moves ? 256 : 0);
    }
    sideView = 0;
}

} // namespace

namespace {

// D on a wall point, or Shift with Delete, deletes the point: sector 0's corner at (0, 0) goes and the
// square becomes a triangle.
TEST_F(Mouse2dTest, DOrShiftDeleteOnAWallPointDeletesIt) {
    struct Case {
        const char* name;
        int key;
        bool shift;
    };
    const Case cases[] = {{"D", EKEY_D, false}, {"Shift+Delete", EKEY_DELETE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        testmap_addSector({mouseSquare(0, 0, 4096)});
        testmap_addSector({mouseSquare(4096, 0, 4096)});
        testmap_linkWalls();
        pointHighlight = 0;
        pointerMapX = pointerMapY = 0;
        editor_keyState(c.key) = 1;
        if (c.shift) editor_keyState(EKEY_LSHIFT) = 1;
        editor_keyTests2D();
        EXPECT_FALSE(editor_keyDown(c.key));
        EXPECT_EQ(numwalls, 7);
        EXPECT_EQ(sectors[0].wallnum, 3);
        editor_keyState(EKEY_LSHIFT) = 0;
    }
}

} // namespace

namespace {

std::vector<int> wallPanels;

// F6 shows the game's panel of the line under the pointer, only while F6 is held and no sprite is
// under the pointer.
TEST_F(Mouse2dTest, F6ShowsTheWallPanelOfTheLineUnderThePointer) {
    wallPanels.clear();
    gameHooks.wallPanel = [](int w) { wallPanels.push_back(w); };
    const int sprite = edit2dtest_sprite(0, 1000, 1000);
    pointerMapX = pointerMapY = 100000;
    lineHighlight = 2;
    editor_keyTests2D(); // F6 not held
    pointHighlight = int16_t(sprite | VIEW2D_SPRITE_BIT);
    editor_keyState(EKEY_F6) = 1;
    editor_keyTests2D(); // a sprite under the pointer
    pointHighlight = -1;
    editor_keyTests2D();
    EXPECT_EQ(wallPanels, std::vector<int>{2});
    gameHooks.wallPanel = nullptr;
    editor_keyState(EKEY_F6) = 0;
}

} // namespace

namespace {

// Sector 0 under the pointer is a sector like any other for F7.
TEST_F(Mouse2dTest, F7HandsTheGameSectorZero) {
    gameCommands.clear();
    gameHooks.sectorCommand = [](int s) { gameCommands.push_back("sector " + std::to_string(s)); };
    pointerMapX = 1000;
    pointerMapY = 1000;
    editor_keyState(EKEY_F7) = 1;
    editor_keyTests2D();
    EXPECT_EQ(gameCommands, std::vector<std::string>{"sector 0"});
    gameHooks.sectorCommand = nullptr;
}

// A storey drawn over sector 0 (sector 2, from (1000, 1500) to (3000, 3500)): F7 takes the first sector
// under the pointer that the room-over-room display shows, passing over sector 0 while it is greyed out.
TEST_F(Mouse2dTest, F7PassesOverAGreyedOutStorey) {
    testmap_addSector({mouseSquare(1000, 1500, 2000)});
    gameCommands.clear();
    gameHooks.sectorCommand = [](int s) { gameCommands.push_back("sector " + std::to_string(s)); };
    pointerMapX = 1700;
    pointerMapY = 2300;
    for (const bool grey : {true, false}) {
        highlightSetBit(yaxGraySectors, 0, grey);
        editor_keyState(EKEY_F7) = 1;
        editor_keyTests2D();
    }
    EXPECT_EQ(gameCommands, (std::vector<std::string>{"sector 2", "sector 0"}));
    gameHooks.sectorCommand = nullptr;
}

} // namespace

namespace {

// Alt with comma asks for the angle: the typed number turns the highlighted sectors by that much; Esc
// keeps the start value 0, which turns nothing.
std::string rotationAnswer;
int typeRotationAnswer(int32_t) {
    if (!rotationAnswer.empty()) {
        input_queueChar(uint8_t(rotationAnswer[0]));
        rotationAnswer.erase(0, 1);
    } else {
        editor_keyState(EKEY_ESC) = 1;
    }
    return 1;
}

TEST_F(Mouse2dTest, AltCommaTurnsHighlightedSectorsByTheTypedAngle) {
    struct Case {
        const char* typed;
        int32_t total;
        int changed;
    };
    const Case cases[] = {{"256\r", 256, 1}, {"1536\r", 1536, 1}, {"", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        sectorRotationTotal = 0;
        mapChanged = 0;
        edit2dtest_highlight({0});
        memset(input_keyState, 0, sizeof input_keyState);
        editor_keyState(EKEY_COMMA) = 1;
        editor_keyState(EKEY_LALT) = 1;
        rotationAnswer = c.typed;
        prompt_services.waitForEvent = typeRotationAnswer;
        editor_rotationRow2D();
        prompt_services.waitForEvent = answerStrayPromptWithEsc;
        EXPECT_EQ(sectorRotationTotal, c.total);
        EXPECT_EQ(mapChanged, c.changed);
        EXPECT_EQ(rotationAnswer, "");
    }
}

// Wall 0's point is dragged like any other: the press records the lengths of the two walls at it, so the
// drop fits their textures to the new lengths.
TEST_F(Mouse2dTest, DraggingWallZerosPointKeepsTheTextureStretch) {
    keeptexturestretch = 1;
    gridLock = 0;
    for (int w = 0; w < numwalls; ++w)
        walls[w].xrepeat = 8;
    editor_pointDragBegin(-1); // no lengths left from an earlier drag
    selSectorCount = selWallSpriteCount = -1;
    mouse2d.dragPoint = -1;
    pointHighlight = 0;
    passMouseButtons = INPUT_MOUSE_LEFT;
    prevMouseButtons = 0;
    editor_dragRow2D();
    ASSERT_EQ(mouse2d.dragPoint, 0);
    prevMouseButtons = INPUT_MOUSE_LEFT;
    pointerMapX = -4096;
    pointerMapY = 0;
    editor_dragRow2D();
    passMouseButtons = 0;
    editor_dragRow2D();
    EXPECT_EQ(walls[0].x, -4096);
    EXPECT_EQ(walls[0].xrepeat, 16) << "4096 units made 8192";
    EXPECT_EQ(walls[3].xrepeat, 11) << "4096 units made the diagonal, 5793";
}

// A highlighted sprite is marked where it stands: (6144, 1024) is drawn at (416, 179).
TEST_F(Mouse2dTest, TheTransformPreviewMarksAHighlightedSprite) {
    ASSERT_NO_FATAL_FAILURE(openPreviewFrame(4096, 2048));
    auto pixel = [](int x, int y) { return renderview_frame()[y * 640 + x]; };
    const int i = edit2dtest_sprite(1, 6144, 1024);
    memset(selWalls, 0, sizeof selWalls);
    memset(selSprites, 0, sizeof selSprites);
    highlightSetBit(selSprites, i, true);
    updatehighlight();
    ASSERT_EQ(selWallSpriteCount, 1);
    ASSERT_EQ(editor_interactiveTransformBegin(0, i | VIEW2D_SPRITE_BIT), 0);
    editor_drawTransformPreview2D();
    interactiveTransform = 0;
    const uint8_t mark = editorColorIndex[15];
    int32_t sx, sy;
    editor_mapToScreen(6144, 1024, &sx, &sy);
    ASSERT_EQ(sx, 416);
    ASSERT_EQ(sy, 179);
    EXPECT_EQ(pixel(414, 177), mark);
    EXPECT_EQ(pixel(418, 181), mark);
    EXPECT_EQ(pixel(414, 181), mark);
    EXPECT_EQ(pixel(418, 177), mark);
    renderview_closeFrame();
}

// Each highlighted wall's preview joins its new place to its next point with a dotted line (every fourth
// pixel from the line's left or top end): to the next point's new place in the one-sided colour 7 or
// the two-sided colour 12 when that point moves too, else in palette index 8 to where it stays. Walls 0,
// 1 and 2 of sector 0 scaled twice in x about (2048, 2048) land at (-2048, 0), (6144, 0) and
// (6144, 4096), drawn at (32, 131), (416, 131) and (416, 323); wall 3 stays at (0, 4096), (128, 323).
TEST_F(Mouse2dTest, TheTransformPreviewJoinsEachWallToItsNextPoint) {
    ASSERT_NO_FATAL_FAILURE(openPreviewFrame(4096, 2048));
    auto pixel = [](int x, int y) { return renderview_frame()[y * 640 + x]; };
    ASSERT_EQ(walls[0].nextwall, -1);
    ASSERT_GE(walls[1].nextwall, 0);
    memset(selWalls, 0, sizeof selWalls);
    memset(selSprites, 0, sizeof selSprites);
    for (int w : {0, 1, 2})
        highlightSetBit(selWalls, w, true);
    updatehighlight();
    ASSERT_EQ(editor_interactiveTransformBegin(0, 1), 0);
    ASSERT_EQ(interactiveTransformState.pivotX, 2048);
    ASSERT_EQ(interactiveTransformState.pivotY, 2048);
    interactiveTransformState.scaleX = 131072;
    editor_drawTransformPreview2D();
    interactiveTransform = 0;
    for (int x = 36; x <= 408; x++) // wall 0 to wall 1's new place, one-sided
        ASSERT_EQ(pixel(x, 131), x % 4 == 0 ? 107 : 0) << "x " << x;
    for (int y = 135; y <= 319; y++) // wall 1 to wall 2's new place, two-sided
        ASSERT_EQ(pixel(416, y), (y - 131) % 4 == 0 ? 112 : 0) << "y " << y;
    for (int x = 128; x <= 408; x++) // wall 2 to wall 3 where it stays
        ASSERT_EQ(pixel(x, 323), x % 4 == 0 ? 8 : 0) << "x " << x;
    EXPECT_EQ(pixel(126, 323), 0);
    renderview_closeFrame();
}

// Wall 0 is a wall like any other: the wall whose next point is wall 0 gets its line, and the wall whose
// other side is wall 0 takes the two-sided colour.
TEST_F(Mouse2dTest, TheTransformPreviewDrawsTheLinesThatMeetWallZero) {
    numsectors = numwalls = 0;
    testmap_addSector({mouseSquare(0, 0, 4096)});
    testmap_addSector({mouseSquare(0, -4096, 4096)});
    testmap_linkWalls();
    const int otherSide = walls[0].nextwall;
    ASSERT_GE(otherSide, 4);
    ASSERT_EQ(walls[3].point2, 0);
    ASSERT_NO_FATAL_FAILURE(openPreviewFrame(2048, 0));
    const struct {
        std::vector<int> highlighted;
        int colour, absent; // a colour the preview's lines must show, and one they must not
    } cases[] = {
        {{3}, 8, 107},                                    // wall 3 to wall 0, which stays
        {{otherSide, walls[otherSide].point2}, 112, 107}, // two-sided through wall 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highlighted[0]);
        std::fill(renderview_frame(), renderview_frame() + 640 * 480, uint8_t(0));
        memset(selWalls, 0, sizeof selWalls);
        memset(selSprites, 0, sizeof selSprites);
        for (int w : c.highlighted)
            highlightSetBit(selWalls, w, true);
        updatehighlight();
        ASSERT_EQ(editor_interactiveTransformBegin(0, 1), 0);
        editor_drawTransformPreview2D();
        interactiveTransform = 0;
        const uint8_t* frame = renderview_frame();
        EXPECT_GT(std::count(frame, frame + 640 * 480, uint8_t(c.colour)), 40); // one pixel in four of 192
        EXPECT_EQ(std::count(frame, frame + 640 * 480, uint8_t(c.absent)), 0);
    }
    renderview_closeFrame();
}

} // namespace

namespace {

// A new sector box over highlighted sectors first offers to join them to the room around them: yes
// inserts the outer loop.
TEST_F(Mouse2dTest, ANewSectorBoxOffersTheOuterLoopAndYesInsertsIt) {
    renderview_initEngine();
    ASSERT_EQ(renderview_openFrame(640, 480), 0);
    ydim2d = 454;
    numsectors = numwalls = 0;
    testmap_addSector({mouseSquare(-8192, -8192, 16384)});
    testmap_addSector({mouseSquare(0, 0, 1024)});
    edit2dtest_highlight({1});
    selWallSpriteCount = -1;
    memset(input_keyState, 0, sizeof input_keyState);
    editor_keyState(EKEY_RALT) = 1;
    passMouseButtons = prevMouseButtons = 0;
    rotationAnswer = "y";
    prompt_services.waitForEvent = typeRotationAnswer;
    editor_selectionRow2D();
    prompt_services.waitForEvent = answerStrayPromptWithEsc;
    EXPECT_EQ(rotationAnswer, "");
    EXPECT_EQ(sectors[0].wallnum, 8) << "the small room's outline became a loop of the big one";
    renderview_closeFrame();
}

} // namespace
