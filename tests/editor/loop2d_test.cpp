// The 2D mode: its view controls and status texts as tables, and the loop itself through the real event
// pump (SDL's dummy video driver, keys and mouse events fed in step with the loop's pumps: EventFeed).

#include "editor/input/loop2d.h"
#include "editor/services/corruptcheck.h"
#include "editor/input/mouse2d.h"
#include "editor/mapops/drawsector.h"
#include "editor/mapops/pointinsert.h"

#include "editor/input/keys2d.h"
#include "editor/services/editkeys.h"
#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/files/mapbrowser.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/services/statusline.h"
#include "editor/mapops/transform2d.h"
#include "editor/views/view2d.h"
#include "editor/input/view2dcontrols.h"
#include "engine/art/palette.h"
#include "engine/core/memory.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/core/version.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/text.h"
#include "engine/draw2d/textured2d.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"
#include "editor/main/editormain.h"
#include "editor/mapops/wallblocks.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/view3d/classic_state.h"
#include "engine/core/upcalls.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "script/scriptvm.h"
#include "tools/render/render_view.h"
#include "engine/core/tables.h"
#include "tests/support/eventfeed.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptprogram.h"
#include "tests/support/testmap.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The two-room map loaded, with the camera in the first room. Returns the load's result.
int loadTwoRoomsWithTheCameraInside(const std::string& folder) {
    const int loaded = testmap_load(genmap_twoRooms(), folder);
    editorPos = {-1024, 0, -512};
    updatesector(editorPos.x, editorPos.y, &editorSector);
    return loaded;
}

class View2DControlsTest : public OstravelTest {
protected:
    void press(int key) { editor_keyState(key) = 1; }
    void release(int key) { editor_keyState(key) = 0; }
    void SetUp() override {
        OstravelTest::SetUp();
        input_identityKeyRemap();
        log.attach();
    }
    // The last editor message (they go to the console and its log).
    bool said(const char* text) const { return log.contains(text); }
    LogCapture log;
};

TEST_F(View2DControlsTest, AutomaticGridFollowsTheZoom) {
    struct Case {
        int32_t zoom, level;
    };
    constexpr Case cases[] = {{16, 0},   {135, 0},  {136, 1},   {271, 1},   {272, 2},
                              {544, 3},  {1087, 3}, {1088, 4},  {2176, 5},  {4352, 6},
                              {8703, 6}, {8704, 7}, {17407, 7}, {17408, 8}, {39936, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(editor_autoGridLevel(c.zoom), c.level) << c.zoom;
}

// Panning with the right button in the side view marks the camera's place: with the camera 8192 above
// the floor, zoom 768 and a tilt of 256 (cosine 11585 of 16384), the floor lies (8192 * 768 * 11585)
// >> 32 = 16 rows below the centre; the cross's arms reach max(768 / 256, 4) = 4 pixels across and
// (4 * 11585) >> 14 = 2 rows up and down; a dotted line of every fourth pixel joins the centre to it.
TEST_F(View2DControlsTest, RightButtonPanningInTheSideViewMarksTheCamerasPlace) {
    initLookupTables();
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    ASSERT_EQ(renderview_openFrame(640, 480), 0);
    ydim2d = 480 - 26;
    uint8_t* frame = renderview_frame();
    std::memset(frame, 0xEE, 640 * 480);
    zoom = 768;
    sideView = 1;
    sideViewAngle = 0;
    sideViewElevation = 256;
    draw2d_setupSideView();
    editorPos = {0, 0, -8192};
    pointerMapX = pointerMapY = 0;
    aimPointX = 100;
    aimPointY = 100;
    int16_t buttons = INPUT_MOUSE_RIGHT;
    editor_rightButtonPan(&buttons);
    sideView = 0;
    const int cx = 320, cy = 454 / 2, floorRow = cy + 16;
    const uint8_t c14 = editorColorIndex[14];
    std::set<std::pair<int, int>> drawn, expected;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (frame[y * 640 + x] != 0xEE) {
                EXPECT_EQ(frame[y * 640 + x], c14) << x << "," << y;
                drawn.insert({x, y});
            }
    for (int x = cx - 4; x <= cx + 4; x++)
        expected.insert({x, floorRow});
    for (int y = floorRow - 2; y <= floorRow + 2; y++)
        expected.insert({cx, y});
    // The dotted line: rows cy .. floorRow - 3 hold it alone; every fourth of them is drawn.
    std::vector<int> dots;
    for (const auto& [x, y] : drawn)
        if (x == cx && y < floorRow - 2) dots.push_back(y);
    ASSERT_GE(dots.size(), 3u);
    for (size_t i = 1; i < dots.size(); i++)
        EXPECT_EQ(dots[i] - dots[i - 1], 4);
    EXPECT_GE(dots.front(), cy);
    EXPECT_LT(dots.front(), cy + 4);
    for (int y : dots)
        expected.insert({cx, y});
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(aimPointX, cx);
    EXPECT_EQ(aimPointY, cy);
    renderview_closeFrame();
}

// The dotted line of the side view's pan goes to the floor nearest to the view's centre row: between
// two stacked rooms, with the camera where the two floors' crosses lie as many rows below and above the
// centre, the first sector's floor (the lower, below the centre) wins the tie; a floor more than 2^31
// below the camera lies below the view, never above it.
TEST_F(View2DControlsTest, TheSideViewPansLineGoesToTheNearestFloorBelowOrAbove) {
    initLookupTables();
    struct Case {
        const char* name;
        bool stacked;
        int32_t floorZ, cameraZ;
    } cases[] = {{"a tie between stacked rooms", true, 0, -8292},
                 {"a floor 2^32 - 1000 below", false, 2147483000, -2147483296}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(testmap_load(c.stacked ? genmap_stackedRooms() : genmap_boxRoom(), tempDir()), 0);
        if (!c.stacked) sectors[0].floorz = c.floorZ;
        ASSERT_EQ(renderview_openFrame(640, 480), 0);
        ydim2d = 480 - 26;
        uint8_t* frame = renderview_frame();
        std::memset(frame, 0xEE, 640 * 480);
        zoom = 768;
        sideView = 1;
        sideViewAngle = 0;
        sideViewElevation = 256;
        draw2d_setupSideView();
        editorPos = {0, 0, c.cameraZ};
        pointerMapX = pointerMapY = 0;
        int16_t buttons = INPUT_MOUSE_RIGHT;
        editor_rightButtonPan(&buttons);
        sideView = 0;
        const int cx = 320, cy = 454 / 2;
        int above = 0, below = 0;
        for (int y = cy - 13; y < cy; y++)
            above += frame[y * 640 + cx] != 0xEE;
        for (int y = cy + 1; y <= cy + 13; y++)
            below += frame[y * 640 + cx] != 0xEE;
        EXPECT_EQ(above, 0);
        EXPECT_GE(below, 3);
        if (c.stacked) {
            // The crosses' arms (four pixels either side of the centre column): as far above as below.
            std::vector<int> arms;
            for (int y = 0; y < 454; y++)
                if (frame[y * 640 + cx - 4] != 0xEE && frame[y * 640 + cx + 4] != 0xEE) arms.push_back(y);
            ASSERT_EQ(arms.size(), 2u);
            EXPECT_EQ(cy - arms[0], arms[1] - cy);
        }
        renderview_closeFrame();
    }
}

// The game links sprites by lotag (kind bit 1) through script event 10, but sprite 3 by hitag (2).
int32_t linkByLotag(int event, int sprite, int32_t) {
    if (event != SCRIPT_EVENT_LINK_TAGS || sprite < 0) return 0;
    return sprite == 3 ? 2 : 1;
}

// Left Shift over sprite A (lotag 5): a dotted line, two pixels on and two off, in 2D colour 12 to B
// (lotag 5) and none to C (lotag 6) nor to D (lotag 5, but linked by its hitag). At zoom 16384 a map
// unit is a pixel.
TEST_F(View2DControlsTest, LeftShiftOverASpriteShowsItsLinks) {
    initLookupTables();
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const int b = insertsprite(0, 0), a = insertsprite(0, 0), c = insertsprite(0, 0), d = insertsprite(0, 0);
    ASSERT_EQ(b, 0); // sprite number 0 is a sprite like any other
    ASSERT_EQ(d, 3);
    sprites[d].x = 0;
    sprites[d].y = -100;
    sprites[d].lotag = 5;
    sprites[d].hitag = 9;
    sprites[a].x = -100;
    sprites[b].x = 100;
    sprites[a].y = sprites[b].y = 0;
    sprites[c].x = 0;
    sprites[c].y = 100;
    sprites[a].lotag = sprites[b].lotag = 5;
    sprites[c].lotag = 6;
    ASSERT_EQ(renderview_openFrame(640, 480), 0);
    ydim2d = 480 - 26;
    view2dCenterX = 320;
    view2dCenterY = 227;
    zoom = 16384;
    editorPos = {0, 0, 0};
    uint8_t* frame = renderview_frame();
    struct Case {
        const char* name;
        bool script, shift;
        int16_t highlightCount; // selWallSpriteCount
        bool drawn;
        bool wallPoint = false; // the pointer on wall point a, not on sprite a
        bool freed = false;     // the pointer on a sprite slot no longer in the map
    };
    const Case cases[] = {
        {"links", true, true, -1, true},
        {"a wall point of the sprite's number", true, true, -1, false, true},
        {"a box being drawn", true, true, 0, true},
        {"no script", false, true, -1, false},
        {"no Shift", true, false, -1, false},
        {"points highlighted", true, true, 1, false},
        {"a freed sprite's old lotag", true, true, -1, false, false, true},
    };
    // A freed slot still holding A's lotag: it links to nothing, as it is in no sector's list.
    const int freedSprite = 100;
    ASSERT_EQ(sprites[freedSprite].statnum, MAXSTATUS);
    sprites[freedSprite].lotag = 5;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::memset(frame, 0xEE, 640 * 480);
        gameCalls.runScriptEvent = k.script ? linkByLotag : nullptr;
        editor_keyState(EKEY_LSHIFT) = k.shift;
        selWallSpriteCount = k.highlightCount;
        pointHighlight = int16_t(k.wallPoint ? a : a | VIEW2D_SPRITE_BIT);
        if (k.freed) pointHighlight = int16_t(freedSprite | VIEW2D_SPRITE_BIT);
        editor_drawSpriteLinks2D();
        std::vector<int> row;
        int elsewhere = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                if (frame[y * 640 + x] == 0xEE) continue;
                if (y == 227) {
                    EXPECT_EQ(frame[y * 640 + x], editorColorIndex[12]);
                    row.push_back(x);
                } else {
                    elsewhere++;
                }
            }
        EXPECT_EQ(elsewhere, 0);
        if (!k.drawn) {
            EXPECT_TRUE(row.empty());
            continue;
        }
        // Between x 220 and 420: runs of two drawn pixels, two apart.
        ASSERT_GE(row.size(), 90u);
        EXPECT_GE(row.front(), 220);
        EXPECT_LE(row.back(), 420);
        for (size_t i = 2; i < row.size(); i++)
            EXPECT_EQ(row[i] - row[i - 2], 4) << row[i];
    }
    editor_keyState(EKEY_LSHIFT) = 0;
    selWallSpriteCount = -1;
    renderview_closeFrame();
}

// The links are looked for among the sprites of the map's sectors only: script event 10 is raised for
// the sprite under the pointer and once for each of the others, never for a sprite number past the end
// of a sector's list.
std::vector<int> linkQuestions;
int32_t linkByLotagNoting(int event, int sprite, int32_t) {
    if (event == SCRIPT_EVENT_LINK_TAGS) linkQuestions.push_back(sprite);
    return event == SCRIPT_EVENT_LINK_TAGS ? 1 : 0;
}

TEST_F(View2DControlsTest, TheLinksAskTheScriptOnlyAboutTheMapsSprites) {
    initLookupTables();
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    const int a = insertsprite(0, 0), b = insertsprite(1, 0), c = insertsprite(1, 0);
    sprites[a].x = -1024;
    sprites[b].x = 1024;
    sprites[c].x = 1500;
    sprites[a].lotag = sprites[b].lotag = sprites[c].lotag = 5;
    ASSERT_EQ(renderview_openFrame(640, 480), 0);
    ydim2d = 480 - 26;
    zoom = 768;
    editorPos = {0, 0, 0};
    gameCalls.runScriptEvent = linkByLotagNoting;
    editor_keyState(EKEY_LSHIFT) = 1;
    selWallSpriteCount = -1;
    pointHighlight = int16_t(a | VIEW2D_SPRITE_BIT);
    linkQuestions.clear();
    editor_drawSpriteLinks2D();
    std::sort(linkQuestions.begin(), linkQuestions.end());
    EXPECT_EQ(linkQuestions, (std::vector<int>{a, b, c}));
    gameCalls.runScriptEvent = nullptr;
    editor_keyState(EKEY_LSHIFT) = 0;
    renderview_closeFrame();
}

TEST_F(View2DControlsTest, GridKeyCyclesUpAndDown) {
    autoGrid = 0;
    grid = 8;
    editor_gridKey(0, 0);
    EXPECT_STREQ(statusLineText, "Grid size: 9 (autosize)");
    EXPECT_EQ(autoGrid, 1);
    editor_gridKey(0, 0);
    EXPECT_STREQ(statusLineText, "Grid off");
    EXPECT_EQ(autoGrid, 0);
    EXPECT_EQ(grid, 0);
    editor_gridKey(1, 0);
    EXPECT_STREQ(statusLineText, "Grid size: 9 (autosize)");
    editor_gridKey(1, 0);
    EXPECT_STREQ(statusLineText, "Grid size: 8 (8 units)");
    EXPECT_EQ(grid, 8);
    // Upwards from off: 1 .. 8, automatic, off.
    autoGrid = 0;
    grid = 0;
    for (int level = 1; level <= 8; level++) {
        editor_gridKey(0, 0);
        EXPECT_EQ(grid, level);
    }
    EXPECT_STREQ(statusLineText, "Grid size: 8 (8 units)");
    editor_gridKey(0, 0);
    EXPECT_EQ(autoGrid, 1);
}

TEST_F(View2DControlsTest, CtrlGTogglesTheMouseLock) {
    mouseLockedToWindow = 0;
    editor_gridKey(0, 1);
    EXPECT_EQ(mouseLockedToWindow, 1);
    EXPECT_TRUE(said("Mouse locked to window: on"));
    editor_gridKey(1, 1);
    EXPECT_EQ(mouseLockedToWindow, 0);
    EXPECT_TRUE(said("Mouse locked to window: off"));
}

TEST_F(View2DControlsTest, ZoomStaysWithinItsLimits) {
    zoom = zoomTarget = 20;
    press(editorKeys[9]);
    for (int i = 0; i < 50; i++)
        editor_zoomKeys(8, 0);
    EXPECT_GE(zoomTarget, LOOP2D_ZOOM_MIN);
    EXPECT_EQ(zoomTarget, 16);
    zoom = 16;
    const int32_t before = zoomTarget = 16;
    EXPECT_EQ(editor_zoomKeys(8, 0), 0); // the zoom-out key does nothing at 16
    EXPECT_EQ(zoomTarget, before);
    release(editorKeys[9]);

    zoom = zoomTarget = 39936;
    EXPECT_EQ(editor_zoomKeys(8, INPUT_MOUSE_WHEEL_UP), 0); // the wheel alone does not zoom in at the top
    EXPECT_EQ(zoomTarget, 39936);
    // Nor does the zoom-in key (it acts up to 39935): nothing is said, and Alt does not move the view.
    printmessage16("before");
    press(editorKeys[8]);
    press(EKEY_LALT);
    editorPos = {100, 200, 0};
    pointerMapX = 5000;
    EXPECT_EQ(editor_zoomKeys(8, 0), 0);
    EXPECT_STREQ(statusLineText, "before");
    EXPECT_EQ(editorPos.x, 100);
    release(EKEY_LALT);
    release(editorKeys[8]);
    zoom = zoomTarget = 39000;
    press(editorKeys[8]);
    for (int i = 0; i < 20; i++)
        editor_zoomKeys(8, 0);
    EXPECT_EQ(zoomTarget, LOOP2D_ZOOM_MAX);
    EXPECT_STREQ(statusLineText, "Zoom: 39936");
    release(editorKeys[8]);
}

TEST_F(View2DControlsTest, ZoomKeyAfterAnIdleWaitDoesNotMoveTheTarget) {
    zoom = zoomTarget = 768;
    press(editorKeys[8]);
    editor_zoomKeys(0, 0);
    EXPECT_EQ(zoomTarget, 768);
    editor_zoomKeys(4, 0);
    EXPECT_EQ(zoomTarget, 768 + ((768 >> 4) * 4));
    release(editorKeys[8]);
}

TEST_F(View2DControlsTest, SideViewTurnsAndRefusesWhileEditing) {
    sideView = 0;
    editor_toggleSideView(1);
    EXPECT_EQ(sideView, 0);
    EXPECT_TRUE(said("Must not be editing map while switching to side view mode."));
    editor_toggleSideView(0);
    EXPECT_EQ(sideView, 1);
    EXPECT_TRUE(said("Side view enabled"));
    editor_toggleSideView(1); // turning it off is never refused
    EXPECT_EQ(sideView, 0);
    EXPECT_TRUE(said("Side view disabled"));

    sideView = 1;
    sideViewAngle = 200;
    press(EKEY_LCTRL);
    press(EKEY_W);
    editor_sideViewTurnKeys(1);
    EXPECT_EQ(sideViewAngle, 192);
    EXPECT_EQ(editor_keyState(EKEY_W), 0);
    press(EKEY_W);
    editor_sideViewTurnKeys(1);
    EXPECT_EQ(sideViewAngle, 256);
    EXPECT_TRUE(said("Sideview angle: 256"));
    release(EKEY_LCTRL);
    press(EKEY_Q);
    editor_sideViewTurnKeys(3);
    EXPECT_EQ(sideViewAngle, 253);
    sideview_reversehorizrot = 1;
    editor_sideViewTurnKeys(3);
    EXPECT_EQ(sideViewAngle, 256);
    // Reversed, the Ctrl step also rounds the other way: 200 - 32 = 168, down to 128.
    release(EKEY_Q);
    press(EKEY_LCTRL);
    press(EKEY_W);
    sideViewAngle = 200;
    editor_sideViewTurnKeys(1);
    EXPECT_EQ(sideViewAngle, 128);
    // Shift turns four times as fast: 3 ticks are 12 units.
    release(EKEY_LCTRL);
    sideview_reversehorizrot = 0;
    press(EKEY_LSHIFT);
    press(EKEY_Q);
    sideViewAngle = 256;
    editor_sideViewTurnKeys(3);
    EXPECT_EQ(sideViewAngle, 244);
    release(EKEY_LSHIFT);
}

TEST_F(View2DControlsTest, SideViewElevationWithShift) {
    struct Case {
        const char* name;
        int32_t elevation;
        int shift, in, out, buttons, ticks;
        int32_t after;
    } cases[] = {
        {"in", 100, 1, 1, 0, 0, 4, 108},
        {"in with the wheel", 100, 1, 1, 0, INPUT_MOUSE_WHEEL_UP, 4, 116},
        {"the wheel alone, no Shift", 100, 0, 0, 0, INPUT_MOUSE_WHEEL_UP, 4, 108},
        {"in up to the top", 508, 1, 1, 0, 0, 4, 512},
        {"in from 511", 511, 1, 1, 0, 0, 1, 512},
        {"out", 100, 1, 0, 1, 0, 4, 92},
        {"out with the wheel", 100, 1, 0, 1, INPUT_MOUSE_WHEEL_DOWN, 4, 84},
        {"the wheel down alone", 100, 0, 0, 0, INPUT_MOUSE_WHEEL_DOWN, 4, 92},
        {"out to 1", 5, 1, 0, 1, 0, 2, 1},
        {"out below 1", 3, 1, 0, 1, 0, 4, 0},
        {"the wheel up at the top", 512, 0, 0, 0, INPUT_MOUSE_WHEEL_UP, 4, -1},
        {"the wheel down at 0", 0, 0, 0, 0, INPUT_MOUSE_WHEEL_DOWN, 4, -1},
        {"out at 0", 0, 1, 0, 1, 0, 4, -1},
        {"in at the top", 512, 1, 1, 0, 0, 4, -1},
        {"Shift alone", 100, 1, 0, 0, 0, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sideView = 1;
        sideViewElevation = c.elevation;
        zoom = zoomTarget = 768;
        editor_keyState(EKEY_LSHIFT) = uint8_t(c.shift);
        editor_keyState(editorKeys[8]) = uint8_t(c.in);
        editor_keyState(editorKeys[9]) = uint8_t(c.out);
        log.clear();
        editor_zoomKeys(c.ticks, c.buttons);
        EXPECT_EQ(zoomTarget, 768); // the elevation instead of the zoom
        if (c.after < 0) {          // -1: nothing changes and nothing is said
            EXPECT_EQ(sideViewElevation, c.elevation);
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        EXPECT_EQ(sideViewElevation, c.after);
        EXPECT_TRUE(said(("Sideview elevation: " + std::to_string(c.after)).c_str()));
    }
}

// Zoom steps of one pass, outside the side view (the zoom starting at its target).
TEST_F(View2DControlsTest, ZoomStepsOfTheKeysShiftAndTheWheel) {
    struct Case {
        const char* name;
        int32_t zoom;
        int shift, in, out, buttons, ticks;
        int32_t target, zoomAfter;
    } cases[] = {
        {"in", 768, 0, 1, 0, 0, 4, 768 + 48 * 4, 768},
        {"in with Shift: a quarter", 768, 1, 1, 0, 0, 4, 768 + 48, 768},
        {"in near 0", 48, 0, 1, 0, 0, 4, 48 + 12, 48},
        // 48 + 12 / 4 = 51, then 4 ticks of 51 / 16 more.
        {"in near 0 with Shift", 48, 1, 1, 0, 0, 4, 51 + 4 * 3, 48},
        {"wheel up", 1000, 0, 0, 0, INPUT_MOUSE_WHEEL_UP, 4, 1000 + 248, 1000},
        {"wheel up with the key", 768, 0, 1, 0, INPUT_MOUSE_WHEEL_UP, 1, 768 + 48 + 204, 768},
        {"wheel up from 20: the zoom jumps", 20, 0, 0, 0, INPUT_MOUSE_WHEEL_UP, 1, 24, 22},
        {"out", 768, 0, 0, 1, 0, 4, 768 - 48 * 4, 768},
        {"out with Shift", 768, 1, 0, 1, 0, 4, 768 - 48, 768},
        {"out near 0 with Shift", 48, 1, 0, 1, 0, 4, 45 - 4 * 2, 48},
        {"wheel down", 1000, 0, 0, 0, INPUT_MOUSE_WHEEL_DOWN, 4, 1000 - 248, 1000},
        {"in just below the top", 39935, 0, 1, 0, 0, 1, 39936, 39935},
        // 63 + 12 / 4 = 66, then 4 ticks of 66 / 16 more.
        {"in at 63 with Shift", 63, 1, 1, 0, 0, 4, 66 + 4 * 4, 63},
        {"in at 64 with Shift", 64, 1, 1, 0, 0, 4, 64 + 4, 64},
        // 63 - 12 / 4 = 60, then 4 ticks of 60 / 16 less; from 64 only the first step.
        {"out at 63 with Shift", 63, 1, 0, 1, 0, 4, 60 - 4 * 3, 63},
        {"out at 64 with Shift", 64, 1, 0, 1, 0, 4, 64 - 4, 64},
        {"wheel up from 23: the zoom jumps", 23, 0, 0, 0, INPUT_MOUSE_WHEEL_UP, 1, 27, 25},
        {"wheel up from 24", 24, 0, 0, 0, INPUT_MOUSE_WHEEL_UP, 1, 24 + 4, 24},
        // Zooming out still acts at 17: 17 - 1 * 4 = 13, and the target is kept at 16 at least.
        {"out at 17", 17, 0, 0, 1, 0, 4, 16, 17},
        {"wheel down at 17", 17, 0, 0, 0, INPUT_MOUSE_WHEEL_DOWN, 1, 16, 17},
        // After a stall of 2^20 ticks: 2495 * 2^20 passes 2^31, a quarter of it does not; the step is
        // taken whole and the target held at the limit it runs into.
        {"in with Shift after a long stall", 39935, 1, 1, 0, 0, 1 << 20, 39936, 39935},
        {"out with Shift after a long stall", 39935, 1, 0, 1, 0, 1 << 20, 16, 39935},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sideView = 0;
        zoom = zoomTarget = c.zoom;
        editor_keyState(EKEY_LSHIFT) = uint8_t(c.shift);
        editor_keyState(editorKeys[8]) = uint8_t(c.in);
        editor_keyState(editorKeys[9]) = uint8_t(c.out);
        EXPECT_EQ(editor_zoomKeys(c.ticks, c.buttons), 1);
        EXPECT_EQ(zoomTarget, c.target);
        EXPECT_EQ(zoom, c.zoomAfter);
        EXPECT_EQ(std::string(statusLineText), "Zoom: " + std::to_string(c.target));
    }
}

TEST_F(View2DControlsTest, AltWithAZoomCentresTheViewOnThePointer) {
    xdim = 640;
    ydim2d = 454;
    for (const int alt : {0, 1}) {
        SCOPED_TRACE(alt);
        editorPos = {100, 200, 0};
        aimPointX = 50;
        aimPointY = 60;
        pointerMapX = 5000;
        pointerMapY = -3000;
        zoom = zoomTarget = 768;
        editor_keyState(EKEY_LALT) = uint8_t(alt);
        EXPECT_EQ(editor_zoomKeys(1, INPUT_MOUSE_WHEEL_UP), 1);
        EXPECT_EQ(editorPos.x, alt ? 5000 : 100);
        EXPECT_EQ(editorPos.y, alt ? -3000 : 200);
        EXPECT_EQ(aimPointX, alt ? 320 : 50);
        EXPECT_EQ(aimPointY, alt ? 227 : 60);
    }
    // Alt without a zoom moves nothing.
    editorPos = {100, 200, 0};
    EXPECT_EQ(editor_zoomKeys(1, 0), 0);
    EXPECT_EQ(editorPos.x, 100);
}

// The side view's lift by the middle button is formed in 64 bits: on a screen 40000 rows high, with the
// pointer 10000 rows below the centre at zoom 16384, it is 10000 * 2^18 / 16384 = 160000, where a
// 32-bit product would have wrapped past 2^31.
TEST_F(View2DControlsTest, TheSideViewsLiftOnATallScreenDoesNotWrap) {
    initLookupTables();
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    xdim = 640;
    ydim2d = 40000;
    zoom = 16384;
    sideView = 1;
    sideViewAngle = 0;
    sideViewElevation = 256;
    draw2d_setupSideView();
    editorPos = {-1024, 0, -512};
    editorSector = 0;
    aimPointX = 320;
    aimPointY = 30000;
    pointHighlight = 0; // a point under the pointer: the middle button with the right one pans
    selSectorCount = selWallSpriteCount = -1;
    int16_t buttons = INPUT_MOUSE_RIGHT | INPUT_MOUSE_MIDDLE;
    editor_rightButtonPan(&buttons);
    sideView = 0;
    EXPECT_EQ(editorPos.z, -512 + 160000);
}

TEST_F(View2DControlsTest, TexturesCycleAndScrollLockSetsTheStart) {
    graphicsmode = 0;
    editor_texturesKey(0);
    EXPECT_STREQ(statusLineText, "2D mode textures enabled");
    editor_texturesKey(0);
    EXPECT_STREQ(statusLineText, "2D mode textures enabled w/ animation");
    editor_texturesKey(0);
    EXPECT_STREQ(statusLineText, "2D mode textures disabled");
    editor_texturesKey(1);
    EXPECT_EQ(graphicsmode, 2);

    mapChanged = 0;
    editorPos = {5000, -6000, 7000};
    editorAngle = 300;
    editorSector = -1;
    editor_setStartPosition();
    EXPECT_EQ(mapChanged, 1);
    EXPECT_EQ(startPosition.x, 5000);
    EXPECT_EQ(startPosition.y, -6000);
    EXPECT_EQ(startPosition.z, 7000);
    EXPECT_EQ(startPosition.angle, 300);
    EXPECT_EQ(startPosition.sector, -1);
    EXPECT_STREQ(statusLineText, "Set starting position");
}

TEST_F(View2DControlsTest, LocksToggle) {
    gridLock = 1;
    selectionLock = 0;
    editor_lockKey(0);
    EXPECT_EQ(gridLock, 0);
    editor_lockKey(1);
    EXPECT_EQ(selectionLock, 1);
    EXPECT_EQ(gridLock, 0);
}

TEST_F(View2DControlsTest, StatusTexts) {
    ASSERT_GE(testmap_load(genmap_grid(1025, 512), tempDir()), 0);
    xdim = 640;
    editorPos = {1, 2, 0};
    editorAngle = 3;
    char position[64], counts[200];
    int32_t colour = 0;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(std::string(position), std::string("x:1 y:2 ang:3 r0") + std::string(33 - 16, ' '));
    EXPECT_EQ(std::string(counts).substr(0, 34), "1025/4096 sec. 4100/16k wal. 0/16k");
    EXPECT_EQ(strlen(counts), size_t(80 - 33));
    EXPECT_EQ(colour, editorColorIndex[10]);

    // From 800 pixels wide the limits are written whole, below that in thousands.
    for (const int width : {799, 800, 1024}) {
        xdim = width;
        editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
        if (width < 800)
            EXPECT_EQ(std::string(counts).substr(0, 34), "1025/4096 sec. 4100/16k wal. 0/16k") << width;
        else
            EXPECT_EQ(std::string(counts).substr(0, 39), "1025/4096 sec. 4100/16384 wal. 0/16384 ") << width;
    }

    editorPos = {-524288, -524288, 0};
    editorAngle = 2047;
    undoRevision = 100001;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(strlen(position), size_t(LOOP2D_POSITION_COLUMNS));
    EXPECT_EQ(std::string(position), std::string("x:-524288 y:-524288 ang:2047 r100000").substr(0, 33));

    // A box being drawn (a count of 0) selects nothing yet: the map's counts stay.
    for (const int16_t box : {int16_t(0), int16_t(-1)}) {
        selWallSpriteCount = box;
        selSectorCount = int16_t(-1 - box);
        editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
        EXPECT_EQ(std::string(counts).substr(0, 14), "1025/4096 sec.") << box;
    }
    selWallSpriteCount = selSectorCount = -1;
}

// Highlighted walls and sprites are counted from the list's own entries only: what lies past its count
// (left from an earlier, longer highlight) is no part of it.
TEST_F(View2DControlsTest, TheHighlightCountsTakeOnlyTheListsEntries) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    xdim = 640;
    selWallSpriteList[0] = 1;
    selWallSpriteList[1] = int16_t(VIEW2D_SPRITE_BIT | 3);
    selWallSpriteList[2] = int16_t(VIEW2D_SPRITE_BIT | 4); // past the count
    selWallSpriteList[3] = 2;
    selWallSpriteCount = 2;
    char position[64], counts[200];
    int32_t colour = 0;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(std::string(counts).substr(0, 29), "1 sprites, 1 walls selected  ");
    selWallSpriteCount = -1;
}

TEST_F(View2DControlsTest, StatusTextsWithBunchesAndSelections) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    xdim = 640;
    char position[64], counts[200];
    int32_t colour = 0;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(std::string(counts).substr(0, 32), "2/4096 SEC. 8 wal. 0 spr. 1/256 ");
    xdim = 800;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(std::string(counts).substr(0, 44), "2/4096 SEC. 8/16384 wal. 0/16k spr. 1/256 bn");

    highlightSetBit(selSectors, 0, true);
    updatehighlightsector();
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(std::string(counts).substr(0, 38), "1 sectors with a total of 4 walls sele");
    EXPECT_EQ(std::string(counts).find("(ang="), std::string::npos);
    sectorRotationTotal = 512;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(std::string(counts).substr(0, 45), "1 sectors with a total of 4 walls selected (a");
    EXPECT_NE(std::string(counts).find(" (ang=512)"), std::string::npos);
}

TEST_F(View2DControlsTest, TheSmallLimitsHoldUpTo1024Sectors) {
    ASSERT_GE(testmap_load(genmap_grid(1024, 512), tempDir()), 0);
    xdim = 640;
    char position[64], counts[200];
    int32_t colour = 0;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(std::string(counts).substr(0, 32), "1024/1024 sec. 4096/8k wal. 0/4k");
    EXPECT_EQ(colour, whiteColorIndex);
}

TEST_F(View2DControlsTest, TheLargeLimitsBeginPastTheSmallOnes) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    xdim = 640;
    whiteColorIndex = 15;
    editorColorIndex[10] = 74; // the large limits' colour apart from white
    struct Case {
        int walls, sprites;
        bool large;
    } cases[] = {{8192, 4096, false}, {8193, 0, true}, {8, 4097, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.walls << " " << c.sprites);
        numwalls = c.walls;
        Numsprites = c.sprites;
        char position[64], counts[200];
        int32_t colour = 0;
        editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
        EXPECT_EQ(std::string(counts).find(c.large ? "/16k wal." : "/8k wal.") != std::string::npos, true)
            << counts;
        EXPECT_EQ(colour == whiteColorIndex, !c.large);
    }
    numwalls = 8;
    Numsprites = 0;
}

TEST_F(View2DControlsTest, TagCaptions) {
    EXPECT_STREQ(editor_tagCaption(0, 0), "");
    EXPECT_STREQ(editor_tagCaption(12, 0), "12,0");
    EXPECT_STREQ(editor_tagCaption(-1, 32767), "-1,32767");
}

// ---- the loop through the event pump ----

struct LoopStep {
    enum Kind {
        KeyDown,
        KeyUp,
        Key,
        Motion,
        RightDown,
        RightUp,
        Drop,
        Quit,
        MiddleDown,
        MiddleUp,
        LeftDown,
        LeftUp,
        Text, // a typed character, in `file`
        Note, // no event: the status line's text as the passes before left it, into notedLines
        Run   // no event: `run` looks at what the passes before left (their last frame among it)
    } kind;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    int x = 0, y = 0;
    const char* file = "";
    int pumps = 1; // the loop's pumps since the step before (FeedStep::pumps)
    std::function<void()> run = nullptr;
};
// A key held from one step to the next: down now, up with a later step.
LoopStep down(SDL_Scancode s) {
    return {LoopStep::KeyDown, s};
}
LoopStep up(SDL_Scancode s) {
    return {LoopStep::KeyUp, s};
}
LoopStep motion(int x, int y) {
    return {LoopStep::Motion, SDL_SCANCODE_UNKNOWN, x, y};
}

int lastMotionX = 0, lastMotionY = 0;
std::vector<std::string> notedLines;

void pushKey(SDL_Scancode s, bool down) {
    SDL_Event e = feedKey(s, down);
    SDL_PushEvent(&e);
}

// Pushes a step's events when the feed reaches it (a motion's relative part is taken from the motion
// before it then).
void pushStep(const LoopStep& s) {
    SDL_Event e{};
    switch (s.kind) {
    case LoopStep::KeyDown:
        pushKey(s.scancode, true);
        break;
    case LoopStep::KeyUp:
        pushKey(s.scancode, false);
        break;
    case LoopStep::Key:
        pushKey(s.scancode, true);
        pushKey(s.scancode, false);
        break;
    case LoopStep::Motion:
        // Absolute and relative motion both: while a button is down the loop captures the mouse and
        // follows the relative motion.
        e = feedMotion(s.x, s.y, s.x - lastMotionX, s.y - lastMotionY);
        lastMotionX = s.x;
        lastMotionY = s.y;
        SDL_PushEvent(&e);
        break;
    case LoopStep::RightDown:
    case LoopStep::RightUp:
        e = feedButton(SDL_BUTTON_RIGHT, s.kind == LoopStep::RightDown, s.x, s.y);
        SDL_PushEvent(&e);
        break;
    case LoopStep::MiddleDown:
    case LoopStep::MiddleUp:
        e = feedButton(SDL_BUTTON_MIDDLE, s.kind == LoopStep::MiddleDown, s.x, s.y);
        SDL_PushEvent(&e);
        break;
    case LoopStep::LeftDown:
    case LoopStep::LeftUp:
        e = feedButton(SDL_BUTTON_LEFT, s.kind == LoopStep::LeftDown, s.x, s.y);
        SDL_PushEvent(&e);
        break;
    case LoopStep::Drop:
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(s.file);
        SDL_PushEvent(&e);
        break;
    case LoopStep::Quit:
        e = feedQuit();
        SDL_PushEvent(&e);
        break;
    case LoopStep::Text:
        e = feedText(s.file);
        SDL_PushEvent(&e);
        break;
    case LoopStep::Note:
        notedLines.push_back(statusLineText);
        break;
    case LoopStep::Run:
        s.run();
        break;
    }
}

// Pixels of the status line's text row (y = ydim - 16, eight rows) that differ from `text` drawn at x = 8
// in `colour` in the 8x8 font (one bit a pixel), over the text's width: 0 when the frame shows that text
// there.
int statusGlyphMismatches(const std::string& text, uint8_t colour) {
    int mismatches = 0;
    sdlayer_lockFrame();
    for (int r = 0; r < 8; r++) {
        const uint8_t* row = frameBuffer + size_t(ydim - 16 + r) * frameBytesPerLine;
        for (size_t i = 0; i < text.size() && 8 + 8 * int(i) + 8 <= xdim; i++) {
            const uint8_t bits = textFont8x8[uint8_t(text[i])][r];
            for (int b = 0; b < 8; b++)
                mismatches += ((bits >> (7 - b)) & 1) != (row[8 + 8 * i + size_t(b)] == colour);
        }
    }
    sdlayer_unlockFrame();
    return mismatches;
}

class Loop2DTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_EQ(testmap_startEngine(tempDir()), 0);
        ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
        SDL_StopTextInput();
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        input_dropFileCallback = editor_droppedFile;
        // Mouse input taken, not grabbed: the pointer follows the absolute mouse position.
        input_mouseActive = 1;
        input_grabWanted = 0;
        pathsearchmode = 1; // as the editor runs: names are paths
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        timer_tickClock = uint64_t(1000) << 32; // past the welcome lines
        timer_tickCount = 1000;
        // Until a script plays, a loop that keeps asking for input (a question nobody answers) fails
        // the test instead of blocking in SDL's wait. Each pass draws a whole frame: a loop that runs
        // on for 1000 pumps without a step (a script's end never noticed) fails soon.
        feed.runawayCalls = 1000;
        feed.guard();
    }
    void TearDown() override {
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineShutdown();
        unsetenv("SDL_VIDEODRIVER");
        OstravelTest::TearDown();
    }
    // Feeds the steps to the next loop, one per pump. What an earlier script left (its last key's
    // release, when the loop ended before needing it) is dropped first, so it cannot act on the new one.
    void play(std::vector<LoopStep> steps) {
        if (played) {
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            memset(input_keyState, 0, sizeof input_keyState);
            input_mouseButtons = 0;
        }
        played = true;
        script = std::move(steps);
        lastMotionX = aimPointX;
        lastMotionY = aimPointY;
        std::vector<FeedStep> fed;
        for (const LoopStep& s : script) {
            FeedStep step;
            step.pumps = s.pumps;
            step.action = [s] { pushStep(s); };
            fed.push_back(step);
        }
        feed.play(std::move(fed));
    }
    std::vector<LoopStep> script;
    EventFeed feed;
    bool played = false;
};

// Screen point of a map point in the 2D view as the loop sets it up (zoom 768, centre at the camera).
void screenOf(int32_t x, int32_t y, int* sx, int* sy) {
    *sx = 320 + int((int64_t(x - editorPos.x) * 768) >> 14);
    *sy = (480 - 26) / 2 + int((int64_t(y - editorPos.y) * 768) >> 14);
}

TEST_F(Loop2DTest, LeavingNeedsTheCameraInASectorAndRestoresItsHeight) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    editorPos = {3000, 0, -1234};
    editorSector = -1;
    int sx, sy;
    screenOf(-1024, 0, &sx, &sy); // the middle of sector 0, seen from the camera
    play({down(SDL_SCANCODE_KP_ENTER),
          up(SDL_SCANCODE_KP_ENTER),
          motion(sx, sy),
          {LoopStep::RightDown, {}, sx, sy},
          {LoopStep::RightUp, {}, sx, sy},
          down(SDL_SCANCODE_KP_ENTER),
          up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    // The first Enter (the camera outside every sector) stays; the second leaves, before its release.
    EXPECT_EQ(feed.fed(), script.size() - 1);
    EXPECT_GE(editorSector, 0);
    EXPECT_EQ(editorPos.z, -1234);
    EXPECT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
    EXPECT_EQ(editor_loop2DActive(), 0);
}

TEST_F(Loop2DTest, TheArrowMessageIsDrawnOnTheStatusLine) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    editorPos = {60000, 0, 0};
    editorSector = -1;
    ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
    ydim2d = ydim - 26;
    input_identityKeyRemap();
    editor_keyState(editorKeys[14]) = 1;
    EXPECT_EQ(editor_request3DMode(), 0);
    EXPECT_STREQ(statusLineText, "Arrow must be inside a sector before entering 3D mode.");
    // The status rows are the band with printext16 of the line over it.
    sdlayer_lockFrame();
    std::vector<uint8_t> drawn(frameBuffer + (ydim - 26) * xdim, frameBuffer + ydim * xdim);
    sdlayer_unlockFrame();
    editor_drawStatusLine("");
    printext16(8, ydim - 16, whiteColorIndex, -1, "Arrow must be inside a sector before entering 3D mode.",
               0);
    sdlayer_lockFrame();
    std::vector<uint8_t> expected(frameBuffer + (ydim - 26) * xdim, frameBuffer + ydim * xdim);
    sdlayer_unlockFrame();
    EXPECT_EQ(drawn, expected);
}

// F6 without the game's panel draws "Wall N" itself: its line lies inside the band the status-bar
// clear empties (rows ydim - 119 .. ydim - 24), 112 rows above the bottom at any screen height, and the
// map area above the band stays as it was.
TEST_F(Loop2DTest, TheWallPanelIsDrawnInsideTheClearedBand) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    gameHooks.wallPanel = nullptr;
    for (const int height : {480, 600}) {
        SCOPED_TRACE(height);
        ASSERT_EQ(videoSwitchTo2d(0, 800, height, 1), 0);
        ASSERT_EQ(ydim, height);
        constexpr uint8_t kMap = 0x5A, kText = 11;
        sdlayer_lockFrame();
        memset(frameBuffer, kMap, size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
        pointHighlight = -1;
        lineHighlight = 5;
        editor_keyState(EKEY_F6) = 1;
        editor_keyTests2D();
        editor_keyState(EKEY_F6) = 0;
        sdlayer_lockFrame();
        const std::vector<uint8_t> frame(frameBuffer, frameBuffer + size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
        const auto textRows = [&](int first, int end) {
            int rows = 0;
            for (int y = first; y < end; y++)
                rows += std::count(frame.begin() + y * frameBytesPerLine,
                                   frame.begin() + y * frameBytesPerLine + xdim, kText) > 0;
            return rows;
        };
        EXPECT_EQ(std::count(frame.begin(), frame.begin() + (ydim - 119) * frameBytesPerLine, kMap),
                  (ydim - 119) * frameBytesPerLine);
        EXPECT_GT(textRows(ydim - 112, ydim - 104), 0) << "no text on the line";
        EXPECT_EQ(textRows(ydim - 119, ydim), textRows(ydim - 112, ydim - 104)) << "text off the line";
    }
}

TEST_F(Loop2DTest, HighlightedSectorsAreJoinedAgainOnLeaving) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    ASSERT_EQ(editorSector, 0);
    highlightSetBit(selSectors, 0, true);
    const int16_t linkBefore = walls[1].nextwall;
    ASSERT_GE(linkBefore, 0);
    play({down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_EQ(walls[1].nextwall, linkBefore);
    EXPECT_EQ(walls[linkBefore].nextwall, 1);
}

TEST_F(Loop2DTest, EnteringDropsAPendingSplitAndLoadingDropsASectorDrag) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    drawSplitPending = 1;
    drawSplitStartWall = 2;
    drawSplitSector = 0;
    drawTemplateWall = 1;
    // The circle tool left on with another count: entering starts it off, with seven points.
    circleWall = 2;
    circlePointCount = 12;
    input_identityKeyRemap();
    editor_keyState(editorKeys[14]) = 2; // the loop is left at once
    editor_loop2D();
    EXPECT_EQ(drawSplitPending, 0);
    EXPECT_EQ(drawSplitStartWall, -1);
    EXPECT_EQ(drawSplitSector, -1);
    EXPECT_EQ(drawTemplateWall, -1);
    EXPECT_EQ(circleWall, -1);
    EXPECT_EQ(circlePointCount, 7);
    // A new board or a loaded map starts with no highlighted sector grabbed, and the circle tool off
    // with seven points.
    mouse2d.sectorGrabbed = true;
    circleWall = 1;
    circlePointCount = 30;
    editor_resetLoop2DState(0);
    EXPECT_FALSE(mouse2d.sectorGrabbed);
    EXPECT_EQ(circleWall, -1);
    EXPECT_EQ(circlePointCount, 7);
}

// Entering starts with no sprite highlighted (the bits too, which the pick and the drawing read), and a
// map loaded in the 2D mode starts with no join pending: the pending sector was the old map's.
TEST_F(Loop2DTest, EnteringDropsSpriteHighlightsAndLoadingDropsAPendingJoin) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    highlightSetBit(selSprites, 3, true);
    highlightSetBit(selSprites, 100, true);
    input_identityKeyRemap();
    editor_keyState(editorKeys[14]) = 2; // the loop is left at once
    editor_loop2D();
    EXPECT_FALSE(highlightBit(selSprites, 3));
    EXPECT_FALSE(highlightBit(selSprites, 100));
    loop2dCall.joinPendingSector = 1;
    editor_resetLoop2DState(0);
    EXPECT_EQ(loop2dCall.joinPendingSector, -1);
}

TEST_F(Loop2DTest, ADroppedMapOpensAtTheEndOfThePass) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    const std::string other = tempDir() + "/grid.map";
    GenMap grid = genmap_grid(4, 1024);
    ASSERT_GE(testmap_load(grid, tempDir()), 0);
    // Write the grid as a map file of its own, then start from the two rooms again.
    {
        int32_t start[3] = {512, 512, 0};
        ASSERT_EQ(engineWriteMap(other.c_str(), start, 0, 0), 0);
    }
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    mapChanged = 0;
    editorPos = {-1024, 0, 0};
    updatesector(editorPos.x, editorPos.y, &editorSector);
    newnumwalls = -1;
    static std::string dropped;
    dropped = other;
    LoopStep drop{LoopStep::Drop};
    drop.file = dropped.c_str();
    play({drop, down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_EQ(numsectors, 4);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(editor_loop2DActive(), 0);
}

// With unsaved changes a map dropped in the 2D mode is not opened: the status line says why, the map, its
// name and the highlighted sector's cut links stay as they were until the mode is left.
TEST_F(Loop2DTest, ADroppedMapWithUnsavedChangesIsNotOpened) {
    static std::string dropped;
    dropped = tempDir() + "/grid.map";
    ASSERT_GE(testmap_load(genmap_grid(4, 1024), tempDir()), 0);
    {
        int32_t start[3] = {512, 512, 0};
        ASSERT_EQ(engineWriteMap(dropped.c_str(), start, 0, 0), 0);
    }
    const std::vector<uint8_t> file = readFile(dropped);
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    snprintf(boardName, sizeof boardName, "%s/mine.map", tempDir().c_str());
    highlightSetBit(selSectors, 0, true);
    const int16_t link = walls[1].nextwall;
    ASSERT_GE(link, 0);
    mapChanged = 1;
    static int16_t linkInThePass;
    linkInThePass = 99;
    gameHooks.frameKeys = [] {
        if (statusLineText[0]) linkInThePass = walls[1].nextwall;
    };
    LoopStep drop{LoopStep::Drop};
    drop.file = dropped.c_str();
    play({drop, down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    gameHooks.frameKeys = nullptr;
    EXPECT_STREQ(statusLineText, "You have unsaved changes.");
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(mapChanged, 1);
    EXPECT_EQ(std::string(boardName), tempDir() + "/mine.map");
    EXPECT_EQ(linkInThePass, -1) << "the highlighted sector was joined again while in the 2D mode";
    EXPECT_EQ(walls[1].nextwall, link); // joined on leaving
    EXPECT_EQ(readFile(dropped), file);
}

// A dropped map cut short is reported on the status line; the open map and its name stay, and the file
// is left as it was.
TEST_F(Loop2DTest, ADroppedMapThatDoesNotOpenIsShownAndChangesNothing) {
    const std::vector<uint8_t> whole = genmap_write(genmap_grid(16, 32768), 7);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
    static std::string dropped;
    dropped = tempDir() + "/cut.map";
    ASSERT_EQ(writeFile(dropped, cut), 0);
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    snprintf(boardName, sizeof boardName, "%s/mine.map", tempDir().c_str());
    mapChanged = 0;
    editorPos = {-1024, 0, 0};
    updatesector(editorPos.x, editorPos.y, &editorSector);
    newnumwalls = -1;
    LoopStep drop{LoopStep::Drop};
    drop.file = dropped.c_str();
    play({drop, down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_STREQ(statusLineText, "Invalid map format, nothing loaded (code -3).");
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(std::string(boardName), tempDir() + "/mine.map");
    EXPECT_EQ(readFile(dropped), cut);
}

// A dropped name is kept whole or not at all: 255 characters open, 256 are refused before anything is
// opened, even when cutting the last character would name a map that is there.
TEST_F(Loop2DTest, ADroppedNameOfMoreThan255CharactersIsRefused) {
    static std::string there;
    const std::string folder = tempDir() + "/";
    ASSERT_LT(folder.size(), 200u);
    there = folder + std::string(255 - folder.size() - 4, 'g') + ".map";
    ASSERT_EQ(there.size(), 255u);
    ASSERT_EQ(genmap_writeFile(there, genmap_grid(4, 1024)), 0);
    struct Case {
        std::string name;
        int sectorsAfter;
        const char* message;
    } cases[] = {{there + "x", 2, "The dropped file's name is too long."}, {there, 4, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
        mapChanged = 0;
        editorPos = {-1024, 0, 0};
        updatesector(editorPos.x, editorPos.y, &editorSector);
        newnumwalls = -1;
        statusLineText[0] = 0;
        static std::string dropped;
        dropped = c.name;
        LoopStep drop{LoopStep::Drop};
        drop.file = dropped.c_str();
        play({drop, down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
        editor_loop2D();
        EXPECT_EQ(numsectors, c.sectorsAfter);
        if (c.message) {
            EXPECT_STREQ(statusLineText, c.message);
        }
    }
}

TEST_F(Loop2DTest, AMiddleDragHighlightsSectorsAndALeftDragMovesThem) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    gridLock = 1;
    autoGrid = 0;
    grid = 4; // 128-unit cells
    int ax, ay, bx, by, gx, gy, tx, ty;
    screenOf(-2200, -1200, &ax, &ay);
    screenOf(2200, 1200, &bx, &by);
    screenOf(-1024, 0, &gx, &gy);        // a grab point inside sector 0
    screenOf(-1024 + 1024, 0, &tx, &ty); // 1024 units to the right
    play({motion(ax, ay),
          {LoopStep::MiddleDown, {}, ax, ay},
          motion((ax + bx) / 2, (ay + by) / 2),
          motion(bx, by),
          {LoopStep::MiddleUp, {}, bx, by},
          motion(gx, gy),
          {LoopStep::LeftDown, {}, gx, gy},
          motion((gx + tx) / 2, gy),
          motion(tx, ty),
          {LoopStep::LeftUp, {}, tx, ty},
          down(SDL_SCANCODE_KP_ENTER),
          up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_EQ(selSectorCount, 2);
    char position[64], counts[200];
    int32_t colour = 0;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &colour);
    EXPECT_EQ(std::string(counts).substr(0, 41), "2 sectors with a total of 8 walls selecte");
    // Both rooms moved right by about 1024 units (the pointer's pixel steps round to the grid).
    int32_t minX = INT32_MAX;
    for (int w = 0; w < numwalls; w++)
        minX = std::min(minX, walls[w].x);
    EXPECT_GT(minX, -2048 + 512);
    EXPECT_EQ(mapChanged, 1);
}

TEST_F(Loop2DTest, CtrlEAfterAMiddleDragExtendsTheRoomsIntoABunch) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    LogCapture log;
    log.attach();
    int ax, ay, bx, by;
    screenOf(-2200, -1200, &ax, &ay);
    screenOf(2200, 1200, &bx, &by);
    LoopStep typed{LoopStep::Text};
    typed.file = "a";
    play({motion(ax, ay),
          {LoopStep::MiddleDown, {}, ax, ay},
          motion((ax + bx) / 2, (ay + by) / 2),
          motion(bx, by),
          {LoopStep::MiddleUp, {}, bx, by},
          down(SDL_SCANCODE_LCTRL),
          down(SDL_SCANCODE_E),
          up(SDL_SCANCODE_E),
          up(SDL_SCANCODE_LCTRL),
          typed,
          down(SDL_SCANCODE_KP_ENTER),
          up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_TRUE(log.logged("Extended ceilings of highlighted sectors, creating bunch 0"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(numsectors, 3);
    const std::string path = tempDir() + "/extended.map";
    const int32_t start[3] = {-1024, 0, 0};
    ASSERT_EQ(engineWriteMap(path.c_str(), start, 0, 0), 0);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int32_t version = 0;
    ASSERT_EQ(fread(&version, 4, 1, f), 1u);
    fclose(f);
    EXPECT_EQ(version, 9);
    // The level mask of the stacked map would grey out the next test's rooms.
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    yaxGrayCount = 0;
}

TEST_F(Loop2DTest, LeavingRepairsTheMapAndScalesThePointer) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    // A sprite standing in sector 1 but listed in sector 0: the repair pass moves it into its sector.
    const int s = insertsprite(0, 0);
    ASSERT_GE(s, 0);
    sprites[s].x = 1024;
    sprites[s].y = 0;
    sprites[s].z = 0;
    aimPointX = 300;
    aimPointY = 480 - 20; // entry keeps the pointer 153 rows above the bottom
    // The 2D-mode key already at 2: the loop leaves at once, before any pass moves the pointer.
    editor_keyState(editorKeys[14]) = 2;
    editor_loop2D();
    EXPECT_EQ(sprites[s].sectnum, 1);
    // Leaving scales the pointer's row from the 2D screen to the 3D one.
    EXPECT_EQ(aimPointX, 300);
    EXPECT_EQ(aimPointY, int32_t(int64_t(480 - 153) * 480 / (480 - 144)));
}

TEST_F(Loop2DTest, WelcomeLinesDuringTheFirstSixSeconds) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    play({down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
    timer_tickClock = uint64_t(500) << 32; // past the credit line, before the welcome line ends
    timer_tickCount = 500;
    statusLineText[0] = 0;
    editor_loop2D();
    EXPECT_STREQ(statusLineText, "This is a test release; always keep backups of your maps.");
}

} // namespace

namespace {

// A key pressed and released.
std::vector<LoopStep> press(SDL_Scancode s, uint32_t delay = 100) {
    return {down(s), up(s)};
}

TEST_F(Loop2DTest, JoinHitagAndPointerChecksThroughTheEventPump) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    // The shared wall unlinked: the two rooms are joined only after the full pointer check found it.
    const int shared = walls[1].nextwall;
    ASSERT_GE(shared, 0);
    walls[1].nextwall = walls[1].nextsector = walls[shared].nextwall = walls[shared].nextsector = -1;
    editorPos = {0, 0, -512};
    updatesector(editorPos.x, editorPos.y, &editorSector);
    mapChanged = 0;
    int ax, ay, bx, by;
    screenOf(-1024, 0, &ax, &ay);
    screenOf(1024, 300, &bx, &by);
    std::vector<LoopStep> steps = {motion(ax, ay)};
    auto add = [&steps](const std::vector<LoopStep>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
    };
    steps.push_back(down(SDL_SCANCODE_LSHIFT));
    steps.push_back(down(SDL_SCANCODE_LCTRL));
    add(press(SDL_SCANCODE_RETURN));
    steps.push_back(up(SDL_SCANCODE_LCTRL));
    steps.push_back(up(SDL_SCANCODE_LSHIFT));
    add(press(SDL_SCANCODE_J));
    steps.push_back(motion(bx, by));
    add(press(SDL_SCANCODE_J));
    steps.push_back(motion(ax, ay));
    add(press(SDL_SCANCODE_H));
    add(press(SDL_SCANCODE_1));
    add(press(SDL_SCANCODE_2));
    add(press(SDL_SCANCODE_RETURN));
    add(press(SDL_SCANCODE_KP_ENTER));
    // Past the welcome lines, which would otherwise take the status line every pass.
    timer_tickCount = 1000;
    timer_tickClock = uint64_t(1000) << 32;
    play(steps);
    editor_loop2D();
    // The prompt's last line (its cursor may be shown).
    EXPECT_EQ(std::string(statusLineText).rfind("Sector (0) Hi-tag: ^01112", 0), 0u) << statusLineText;
    EXPECT_EQ(mapChanged, 1);

    // The saved map holds one sector with hi-tag 12.
    const std::string saved = tempDir() + "/joined.map";
    const int32_t start[3] = {-1024, 0, 0};
    ASSERT_EQ(engineWriteMap(saved.c_str(), start, 0, 0), 0);
    int32_t position[3];
    int16_t angle, sect;
    ASSERT_EQ(
        engineReadMap(saved.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect), 0);
    EXPECT_EQ(numsectors, 1);
    EXPECT_EQ(numwalls, 6);
    EXPECT_EQ(sectors[0].hitag, 12);
}

// Script handlers that never end, raised every pass (a whilevarn before the keys, a jump to itself after
// drawing), are stopped at the instruction budget (set from the console) and disabled on the first
// pass; the loop goes on drawing and answering keys until Enter leaves it.
// Left Shift + left Ctrl + Enter's result stays on the status line on the passes after it, which draw the
// map again (the pointer moves) with left Shift still down, until a key goes down; then, with left Shift
// down again, it keeps the line for the rest of a message's time, and the pointer's coordinates that left
// Shift shows take the line once that has run out (the feed's clock moves a tick a pump).
TEST_F(Loop2DTest, AllPointersCheckedStaysOnTheStatusLineUntilAKey) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    int ax, ay;
    screenOf(-1024, 0, &ax, &ay);
    notedLines.clear();
    LoopStep later = motion(ax + 4, ay);
    later.pumps = 400;
    play({motion(ax, ay),
          down(SDL_SCANCODE_LSHIFT),
          down(SDL_SCANCODE_LCTRL),
          down(SDL_SCANCODE_RETURN),
          up(SDL_SCANCODE_RETURN),
          motion(ax + 1, ay),
          {LoopStep::Note},
          up(SDL_SCANCODE_LCTRL),
          up(SDL_SCANCODE_LSHIFT),
          motion(ax + 2, ay),
          {LoopStep::Note},
          down(SDL_SCANCODE_LSHIFT),
          motion(ax + 3, ay),
          {LoopStep::Note},
          later,
          {LoopStep::Note},
          up(SDL_SCANCODE_LSHIFT),
          down(SDL_SCANCODE_KP_ENTER),
          up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    ASSERT_EQ(notedLines.size(), 4u);
    EXPECT_EQ(notedLines[0], "ALL POINTERS CHECKED!") << "left Shift still down";
    EXPECT_EQ(notedLines[1], "ALL POINTERS CHECKED!") << "the keys let go";
    EXPECT_EQ(notedLines[2], "ALL POINTERS CHECKED!") << "left Shift down again, within the message's time";
    EXPECT_EQ(notedLines[3].rfind("(", 0), 0u) << "left Shift still down, 400 ticks on: " << notedLines[3];
}

// With left Shift held as a hand holds it with the key, a key's message keeps the status line for its
// time, though every pass draws the map again with Shift down; the pointer's coordinates come only once
// the line holds nothing newer. Shift + G (the grid from automatic to 8) and left Shift + Backspace (the
// textured map one step back), both read off the drawn frame.
TEST_F(Loop2DTest, AKeysMessageUnderLeftShiftKeepsTheLineForItsTime) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    whiteColorIndex = 15;
    editorColorIndex[25] = 200; // the status band's shading apart from the text's colour
    int ax, ay;
    screenOf(-1024, 0, &ax, &ay);
    struct Case {
        SDL_Scancode key;
        const char* message;
    } cases[] = {{SDL_SCANCODE_G, "Grid size: 8 (8 units)"},
                 {SDL_SCANCODE_BACKSPACE, "2D mode textures enabled w/ animation"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        autoGrid = 1;
        graphicsmode = 0;
        std::vector<std::string> lines;
        std::vector<int> mismatches;
        const auto look = [&] {
            lines.push_back(statusLineText);
            mismatches.push_back(statusGlyphMismatches(c.message, 15));
        };
        LoopStep soon = motion(ax + 2, ay), late = motion(ax + 3, ay);
        soon.pumps = 300;
        late.pumps = 80;
        LoopStep check{LoopStep::Run};
        check.run = look;
        check.pumps = 2; // a whole pass drawn since the step before
        play({motion(ax, ay), down(SDL_SCANCODE_LSHIFT), down(c.key), up(c.key), motion(ax + 1, ay), check,
              soon, check, late, check, up(SDL_SCANCODE_LSHIFT), down(SDL_SCANCODE_KP_ENTER),
              up(SDL_SCANCODE_KP_ENTER)});
        editor_loop2D();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(mismatches[0], 0);
        EXPECT_EQ(lines[1], c.message) << "300 ticks on";
        EXPECT_EQ(mismatches[1], 0);
        EXPECT_EQ(lines[2].rfind("(", 0), 0u) << "past the message's time: " << lines[2];
        EXPECT_NE(mismatches[2], 0);
    }
    graphicsmode = 0;
}

// The working folder moved to `folder` for a scope: the save's backup copy is written there.
struct Loop2DInFolder {
    explicit Loop2DInFolder(const std::string& folder) {
        moved = getcwd(previous, sizeof previous) != nullptr && chdir(folder.c_str()) == 0;
    }
    ~Loop2DInFolder() {
        if (moved && chdir(previous) != 0) ADD_FAILURE() << "could not return to " << previous;
    }
    char previous[4096] = {};
    bool moved = false;
};

// A save that fails says so on the status line, and the line keeps saying it, over the greeting of the
// first seconds and long past a message's time, until a key goes down. The save is the file menu's (Esc,
// then S), its map in a folder that does not exist; the feed's clock moves a tick a pump.
TEST_F(Loop2DTest, AFailedSaveStaysOnTheStatusLineUntilAKey) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    // The backup copy is still written, into the working folder: the test's.
    const Loop2DInFolder here(tempDir());
    ASSERT_TRUE(here.moved);
    snprintf(boardName, sizeof boardName, "%s/no/such/folder/x.map", tempDir().c_str());
    whiteColorIndex = 15;
    editorColorIndex[25] = 200;
    const std::string failure = "SAVING BOARD FAILED: No such file or directory.";
    int ax, ay;
    screenOf(-1024, 0, &ax, &ay);
    for (const int32_t start : {100, 1000}) {
        SCOPED_TRACE(start);
        timer_tickCount = start;
        timer_tickClock = uint64_t(start) << 32;
        statusLineText[0] = 0;
        mapChanged = 1;
        std::vector<int> mismatches;
        std::vector<int32_t> ticks;
        LoopStep check{LoopStep::Run};
        check.run = [&] {
            mismatches.push_back(statusGlyphMismatches(failure, 15));
            ticks.push_back(timer_tickCount);
        };
        check.pumps = 2;
        LoopStep typed{LoopStep::Text};
        typed.file = "s";
        // Each idle pass both waits and pumps: two of the feed's calls, of which 1000 may pass without a
        // step.
        LoopStep later = motion(ax + 2, ay), later2 = motion(ax + 3, ay);
        later.pumps = later2.pumps = 400;
        play({motion(ax, ay), down(SDL_SCANCODE_ESCAPE), up(SDL_SCANCODE_ESCAPE), typed, motion(ax + 1, ay),
              check, later, later2, check, down(SDL_SCANCODE_K), up(SDL_SCANCODE_K), check,
              down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
        editor_loop2D();
        ASSERT_EQ(mismatches.size(), 3u);
        EXPECT_EQ(mismatches[0], 0) << "just after the save";
        EXPECT_EQ(mismatches[1], 0) << "at tick " << ticks[1];
        EXPECT_GT(ticks[1], std::max(720, start + 360)) << "past the greeting and a message's time";
        EXPECT_NE(mismatches[2], 0) << "after a key";
        EXPECT_EQ(mapChanged, 1);
    }
}

TEST_F(Loop2DTest, RunawayScriptEventsAreStoppedAndTheLoopGoesOn) {
    using namespace scriptasm;
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    Script_RegisterCvars();
    osd_dispatch("script_maxinstructions 1000000", 1);
    ASSERT_EQ(script_maxinstructions, 1000000);
    ScriptAsm a;
    a.label("keys")
        .line(3)
        .ins(K_WHILEVARN, {var(1), 1})
        .rel("done")
        .ins(K_LBRACE)
        .ins(K_ADDVAR, {var(2), 1})
        .ins(K_RBRACE)
        .label("done")
        .ins(K_ENDEVENT);
    a.label("drawn").line(9).ins(K_JUMP).absImm("drawn");
    a.label("before").ins(K_ADDVAR, {var(3), 1}).ins(K_ENDEVENT);
    ScriptProgram program(a);
    program.event(SCRIPT_EVENT_KEYS_2D, "keys", 0, "EVENT_KEYS2D");
    program.event(SCRIPT_EVENT_AFTER_DRAW_2D, "drawn", 0, "EVENT_DRAW2DSCREEN");
    program.event(SCRIPT_EVENT_BEFORE_DRAW_2D, "before", 0, "EVENT_PREDRAW2DSCREEN");
    LogCapture log;
    LoopStep enter = down(SDL_SCANCODE_KP_ENTER);
    enter.pumps = 10; // after ten passes
    play({enter, up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
    EXPECT_EQ(editor_loop2DActive(), 0);
    EXPECT_EQ(scriptEventEnabled[SCRIPT_EVENT_KEYS_2D], 0);
    EXPECT_EQ(scriptEventEnabled[SCRIPT_EVENT_AFTER_DRAW_2D], 0);
    EXPECT_EQ(scriptEventEnabled[SCRIPT_EVENT_BEFORE_DRAW_2D], 1);
    EXPECT_GT(scriptGameVars[3].value, 1); // passes went on after the first
    // The whilevarn, then rounds of three instructions ({, addvar, }): the million ends with the "}"
    // of round 333,333, and the next round's "{" is the one too many.
    EXPECT_EQ(scriptGameVars[2].value, 333333);
    EXPECT_TRUE(log.contains("Line 3, {: EVENT_KEYS2D ran past script_maxinstructions (1000000 instructions) "
                             "and was stopped"));
    EXPECT_TRUE(log.contains("Line 9, jump: EVENT_DRAW2DSCREEN ran past script_maxinstructions"));
    EXPECT_TRUE(log.contains("ERROR executing EVENT_KEYS2D. Event disabled."));
    EXPECT_TRUE(log.contains("ERROR executing EVENT_DRAW2DSCREEN. Event disabled."));
}

// The first pass draws the view even when no time has passed since the loop began (a clock standing still):
// a script event after drawing counts the drawn frames.
TEST_F(Loop2DTest, TheFirstPassDrawsWithTheClockStandingStill) {
    using namespace scriptasm;
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    ScriptAsm a;
    a.label("drawn").ins(K_ADDVAR, {var(4), 1}).ins(K_ENDEVENT);
    ScriptProgram program(a);
    program.event(SCRIPT_EVENT_AFTER_DRAW_2D, "drawn", 0, "EVENT_DRAW2DSCREEN");
    feed.nanosecondsPerPump = 0;
    // Enter comes at the first pump: the first pass is the only one.
    play({down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_EQ(feed.fed(), 1u);
    EXPECT_EQ(scriptGameVars[4].value, 1);
}

// Space at four corners and back at the first draws a new sector (grid locking on, so the pointer's
// pixel steps land on the grid).
TEST_F(Loop2DTest, SpaceAtFourCornersDrawsANewSector) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    gridLock = 1;
    autoGrid = 0;
    grid = 4;
    const int32_t corners[5][2] = {{3072, -512}, {4096, -512}, {4096, 512}, {3072, 512}, {3072, -512}};
    std::vector<LoopStep> steps;
    for (const auto& c : corners) {
        int sx, sy;
        screenOf(c[0], c[1], &sx, &sy);
        steps.push_back(motion(sx, sy));
        steps.push_back(down(SDL_SCANCODE_SPACE));
        steps.push_back(up(SDL_SCANCODE_SPACE));
    }
    steps.push_back(down(SDL_SCANCODE_KP_ENTER));
    steps.push_back(up(SDL_SCANCODE_KP_ENTER));
    play(steps);
    editor_loop2D();
    ASSERT_EQ(numsectors, 3);
    EXPECT_EQ(sectors[2].wallnum, 4);
    EXPECT_EQ(mapChanged, 1);
}

// With the 2D/3D view on, the pointer moves over the small view and off it again: S over the view (there
// above the second room) inserts nothing, S off it inserts a sprite under the pointer at once, and S back
// over the view again nothing. At zoom 1536 a pixel is 16384 / 1536 = 10.67 map units; the map area's
// centre (320, 227) shows the camera.
TEST_F(Loop2DTest, WithTheHybridViewSInsertsASpriteAsSoonAsThePointerIsOffTheView) {
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    editorPos = {-1024, -800, -512};
    updatesector(editorPos.x, editorPos.y, &editorSector);
    ASSERT_EQ(editorSector, 0);
    zoom = zoomTarget = 1536;
    gridLock = 0;
    hybrid2d3dMode = 1;
    hybrid2d3dSize = 4; // the view: x 476..636, y 330..450
    const auto screen = [](int32_t x, int32_t y, int* sx, int* sy) {
        *sx = 320 + int((int64_t(x - editorPos.x) * 1536) >> 14);
        *sy = 227 + int((int64_t(y - editorPos.y) * 1536) >> 14);
    };
    int overX, overY, offX, offY;
    screen(790, 405, &overX, &overY);  // in the second room
    screen(-1500, -300, &offX, &offY); // in the first
    ASSERT_GT(overX, 476);
    ASSERT_LT(overX, 636);
    ASSERT_GT(overY, 330);
    ASSERT_LT(overY, 450);
    ASSERT_LT(offX, 476);
    const int before = Numsprites;
    std::vector<bool> usedBefore(MAXSPRITES);
    for (int i = 0; i < MAXSPRITES; i++)
        usedBefore[i] = sprites[i].statnum != MAXSTATUS;
    play({motion(overX, overY), down(SDL_SCANCODE_S), up(SDL_SCANCODE_S), motion(offX, offY),
          down(SDL_SCANCODE_S), up(SDL_SCANCODE_S), motion(overX + 7, overY - 5), down(SDL_SCANCODE_S),
          up(SDL_SCANCODE_S), motion(offX, offY), down(SDL_SCANCODE_KP_ENTER), up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    hybrid2d3dMode = 0;
    EXPECT_EQ(feed.fed(), script.size() - 1); // the loop leaves at the 2D-mode key, before its release
    ASSERT_EQ(Numsprites, before + 1);
    int found = -1;
    for (int i = 0; i < MAXSPRITES; i++)
        if (sprites[i].statnum != MAXSTATUS && !usedBefore[i]) found = i;
    ASSERT_GE(found, 0);
    EXPECT_EQ(sprites[found].sectnum, 0);
    EXPECT_NEAR(sprites[found].x, -1500, 11);
    EXPECT_NEAR(sprites[found].y, -300, 11);
}

// A left drag over empty space with nothing highlighted draws a box that highlights the points inside;
// a left drag from a wall point then moves that point.
TEST_F(Loop2DTest, ALeftBoxHighlightsPointsAndALeftDragMovesAPoint) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    gridLock = 1;
    autoGrid = 0;
    grid = 4;
    int ax, ay, bx, by;
    screenOf(-2300, -1300, &ax, &ay); // around sector 0's four corners only
    screenOf(-500, 1300, &bx, &by);
    play({motion(ax, ay),
          {LoopStep::LeftDown, {}, ax, ay},
          motion((ax + bx) / 2, (ay + by) / 2),
          motion(bx, by),
          {LoopStep::LeftUp, {}, bx, by},
          down(SDL_SCANCODE_KP_ENTER),
          up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_EQ(selWallSpriteCount, 2); // the corners at x = -2048 (those at x = 0 lie outside the box)
    for (int i = 0; i < selWallSpriteCount; i++)
        EXPECT_EQ(walls[selWallSpriteList[i]].x, -2048);

    // Drag sector 0's corner (-2048, -1024) to (-2560, -1024).
    selWallSpriteCount = -1;
    memset(selWalls, 0, sizeof selWalls);
    int px, py, qx, qy;
    screenOf(-2048, -1024, &px, &py);
    screenOf(-2560, -1024, &qx, &qy);
    play({motion(px, py),
          {LoopStep::LeftDown, {}, px, py},
          motion((px + qx) / 2, py),
          motion(qx, qy),
          {LoopStep::LeftUp, {}, qx, qy},
          down(SDL_SCANCODE_KP_ENTER),
          up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    int moved = 0;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].y == -1024 && walls[w].x < -2048) moved++;
    EXPECT_EQ(moved, 1);
}

} // namespace

namespace {

// The loop driven in step with its passes: the game's per-frame key hook runs once in every pass, after
// the frame is drawn and before the keys are tested. The test's function sees each pass there (its
// number from 0) and returns false to leave through the 2D-mode key; from pass 1000 on the key is pressed
// whatever it says. A loop that runs on through 20 passes in a row of the key pressed (each pass waits
// for the frame rate) does not end on it: the test fails at once instead of running to the event
// guard's far larger limit.
std::function<bool(int)> passHook;
int passNumber = 0;
int passesLeaving = 0;
void steppingFrameKeys() {
    const int n = passNumber++;
    if (passesLeaving >= 20) {
        gameHooks.frameKeys = nullptr;
        ADD_FAILURE() << "the 2D loop did not end in 20 passes of its key pressed";
        throw EventFeedRunaway("the 2D loop did not end");
    }
    if (!passHook(n) || n >= 1000) {
        editor_keyState(editorKeys[14]) = 1;
        passesLeaving++;
    } else {
        passesLeaving = 0;
    }
}
void runLoopInStep(std::function<bool(int)> hook) {
    passHook = std::move(hook);
    passNumber = 0;
    passesLeaving = 0;
    gameHooks.frameKeys = steppingFrameKeys;
    editor_loop2D();
    gameHooks.frameKeys = nullptr;
}
uint8_t pixelAt(int x, int y) {
    sdlayer_lockFrame();
    const uint8_t value = frameBuffer[size_t(y) * frameBytesPerLine + x];
    sdlayer_unlockFrame();
    return value;
}

// The clock the timer and the loop read: it moves only when a test moves it.
int64_t steppedNanoseconds = 0;
void steppedClock(int64_t* seconds, int64_t* nanoseconds) {
    *seconds = steppedNanoseconds / 1000000000;
    *nanoseconds = steppedNanoseconds % 1000000000;
}

// Moves the engine's clock to `tick`; the stepped clock stands still, so the passes see this tick.
void setTick(int32_t tick) {
    timer_tickCount = tick;
    timer_tickClock = uint64_t(uint32_t(tick)) << 32;
}

class Loop2DStepTest : public Loop2DTest {
protected:
    void SetUp() override {
        Loop2DTest::SetUp();
        steppedNanoseconds = int64_t(1000) * 1000000000;
        timer_setClock(steppedClock);
        timer_restartReference();
        // Distinct 2D colours, none of them the background 0.
        for (int k = 0; k < 256; k++)
            editorColorIndex[k] = uint8_t(64 + k % 128);
        ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
        editorPos = {-1024, 0, -512};
        updatesector(editorPos.x, editorPos.y, &editorSector);
        ASSERT_EQ(editorSector, 0);
        input_mousePos = {100, 400}; // the pointer away from what the tests look at
        zoom = zoomTarget = 768;
    }
    void TearDown() override {
        timer_setClock(nullptr);
        Loop2DTest::TearDown();
    }
};

TEST_F(Loop2DStepTest, TheCreditAndWelcomeLinesEndAtTheirTicks) {
    const std::string credit = std::string(PROGRAM_NAME) + " " + PROGRAM_REVISION;
    const std::string welcome = "This is a test release; always keep backups of your maps.";
    struct Case {
        int32_t tick;
        std::string line;
    } cases[] = {{0, credit}, {359, credit}, {360, welcome}, {719, welcome}, {720, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        timer_tickCount = c.tick;
        timer_tickClock = uint64_t(c.tick) << 32;
        statusLineText[0] = 0;
        std::string shown;
        runLoopInStep([&](int) {
            shown = statusLineText;
            return false;
        });
        EXPECT_EQ(shown, c.line);
    }
}

// The greeting shows only while the line holds nothing newer: a key's message in the first seconds keeps
// the line for its 360 ticks over both greeting lines, and the greeting of the moment comes back after.
TEST_F(Loop2DStepTest, AMessageInTheFirstSecondsKeepsTheLineOverTheGreeting) {
    const std::string welcome = "This is a test release; always keep backups of your maps.";
    struct Case {
        int32_t said, seen;
        std::string line;
    } cases[] = {{100, 200, "Grid off"},
                 {100, 459, "Grid off"},
                 {100, 460, welcome},
                 {500, 700, "Grid off"},
                 {500, 859, "Grid off"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.said << " " << c.seen);
        std::string shown;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                setTick(c.said);
                return true;
            }
            if (pass == 1) {
                printmessage16("Grid off");
                setTick(c.seen);
                return true;
            }
            shown = statusLineText;
            return false;
        });
        EXPECT_EQ(shown, c.line);
        statusLineText[0] = 0;
    }
}

TEST_F(Loop2DStepTest, LeavingRestoresTheHeightTheCameraHadOnEntry) {
    editorPos.z = -1234;
    runLoopInStep([](int) {
        editorPos.z = 4000; // moved while in 2D
        return false;
    });
    EXPECT_EQ(editorPos.z, -1234);
    EXPECT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
}

TEST_F(Loop2DStepTest, LeavingSetsTheBrightnessOfTheGammaWithinItsRange) {
    struct Case {
        float gamma;
        int brightness;
    } cases[] = {{0.5f, 0}, {1.0f, 0}, {1.35f, 3}, {2.5f, 15}, {4.0f, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        vid_gamma = c.gamma;
        runLoopInStep([](int) { return false; });
        EXPECT_EQ(palette_currentBrightness(), c.brightness);
    }
    vid_gamma = 1.0f;
}

TEST_F(Loop2DStepTest, CaptionsFromTheStartZoomOn) {
    static int sectorCaptions, wallCaptions;
    gameHooks.sectorText2D = [](int) -> const char* {
        sectorCaptions++;
        return "1,2";
    };
    gameHooks.wallText2D = [](int) -> const char* {
        wallCaptions++;
        return "3,4";
    };
    sectors[0].lotag = 2;
    walls[0].lotag = 4;
    for (const int32_t start : {767, 768}) {
        SCOPED_TRACE(start);
        sectorCaptions = wallCaptions = 0;
        zoom = zoomTarget = start;
        runLoopInStep([](int) { return false; });
        EXPECT_EQ(sectorCaptions > 0, start >= 768);
        EXPECT_EQ(wallCaptions > 0, start >= 768);
    }
}

TEST_F(Loop2DStepTest, TheZoomEasesAnEighthOfTheDistancePerTick) {
    // From 768 to 1536, two ticks a pass: (d / 8) * 2 while d >= 8, then single steps.
    const std::vector<int32_t> expected = {960,  1104, 1212, 1292, 1352, 1398, 1432, 1458, 1476,
                                           1490, 1500, 1508, 1514, 1518, 1522, 1524, 1526, 1528,
                                           1530, 1531, 1532, 1533, 1534, 1535, 1536};
    zoom = 768;
    zoomTarget = 1536;
    frameTicks = 2;
    std::vector<int32_t> seen;
    runLoopInStep([&](int) {
        seen.push_back(zoom);
        timer_tickCount += 2;
        return zoom != zoomTarget;
    });
    EXPECT_EQ(seen, expected);
    // Many ticks in one pass: the zoom stops at the target, not past it.
    zoom = 768;
    zoomTarget = 800;
    frameTicks = 100;
    seen.clear();
    runLoopInStep([&](int) {
        seen.push_back(zoom);
        return false;
    });
    EXPECT_EQ(seen, std::vector<int32_t>{800});
}

// The automatic grid follows the zoom the frame is drawn at, up and down, and a grid chosen by hand
// stays whatever the zoom. A zoom still easing towards its target draws with the grid of where it is.
TEST_F(Loop2DStepTest, TheAutomaticGridFollowsTheZoomFrameByFrame) {
    struct Case {
        int32_t zoom, target;
        int automatic;
        int32_t grid; // drawn with
    };
    static const Case cases[] = {
        {300, 300, 1, 2},
        {1100, 1100, 1, 4},
        {17500, 17500, 1, 8},
        {140, 140, 1, 1},
        {4000, 4000, 1, 5},
        {300, 300, 0, 5},
        {9000, 9000, 0, 5},
        {9000, 9000, 1, 7},
        // Easing by a tick or two at most (5 ms a pass), the zoom stays below 1088, where the target's
        // grid begins.
        {1080, 1090, 1, 3},
    };
    static std::vector<int32_t> drawnGrids;
    drawnGrids.clear();
    grid = 0;
    autoGrid = 0;
    gameHooks.beforeFrame = [] { drawnGrids.push_back(grid); };
    runLoopInStep([&](int pass) {
        if (pass >= int(std::size(cases))) return false;
        // What the next pass draws with: a frame 5 ms after the last is drawn.
        zoom = cases[pass].zoom;
        zoomTarget = cases[pass].target;
        autoGrid = cases[pass].automatic;
        steppedNanoseconds += 5000000;
        return true;
    });
    gameHooks.beforeFrame = nullptr;
    autoGrid = 1;
    std::vector<int32_t> expected = {0}; // the first frame: the grid the loop was entered with
    for (const Case& c : cases)
        expected.push_back(c.grid);
    EXPECT_EQ(drawnGrids, expected);
}

TEST_F(Loop2DStepTest, ThePointersColour) {
    whiteColorIndex = 15; // apart from the 2D colours
    input_mousePos = {300, 200};
    struct Case {
        const char* name;
        int gridLock, selectionLock, join;
        int32_t tick;
        uint8_t colour;
    } cases[] = {
        {"grid locking", 1, 0, 0, 1000, 255},
        {"the selection lock", 1, 1, 0, 1000, editorColorIndex[13]},
        {"a join pending", 1, 1, 1, 1000, editorColorIndex[11]},
        {"free, dark", 0, 0, 0, 1024, editorColorIndex[0]},
        {"free, bright", 0, 0, 0, 1024 + 64, whiteColorIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gridLock = c.gridLock;
        selectionLock = c.selectionLock;
        timer_tickCount = c.tick;
        timer_tickClock = uint64_t(c.tick) << 32;
        uint8_t top = 0, left = 0, right = 0, bottom = 0, centre = 0;
        std::vector<uint8_t> beyond; // a pixel past each arm's end
        runLoopInStep([&](int pass) {
            if (pass == 0 && c.join) {
                loop2dCall.joinPendingSector = 0; // the next frame shows it
                input_mouseDelta = {1, 0};        // a moved mouse draws the next pass
                return true;
            }
            input_mouseDelta = {0, 0};
            top = pixelAt(aimPointX, aimPointY - 8);
            left = pixelAt(aimPointX - 8, aimPointY);
            right = pixelAt(aimPointX + 8, aimPointY);
            bottom = pixelAt(aimPointX, aimPointY + 8);
            centre = pixelAt(aimPointX, aimPointY);
            beyond = {pixelAt(aimPointX, aimPointY - 9), pixelAt(aimPointX - 9, aimPointY),
                      pixelAt(aimPointX + 9, aimPointY), pixelAt(aimPointX, aimPointY + 9)};
            loop2dCall.joinPendingSector = -1;
            return false;
        });
        EXPECT_EQ(top, c.colour);
        EXPECT_EQ(left, c.colour);
        EXPECT_EQ(right, c.colour);
        EXPECT_EQ(bottom, c.colour);
        EXPECT_NE(centre, c.colour) << "the cross's arms leave its centre open";
        for (const uint8_t pixel : beyond)
            EXPECT_NE(pixel, c.colour) << "the arms are 8 pixels long";
    }
    gridLock = 1;
    selectionLock = 0;
}

TEST_F(Loop2DStepTest, TheStartArrowPointsAlongTheStartAngle) {
    // The start 2048 units right of the camera: 96 pixels at zoom 768; the arrow's half-length is
    // 16384 * 768 / 2048 / 768 = 8 pixels.
    const int x = 320 + 96, y = (480 - 26) / 2;
    struct Case {
        int16_t angle;
        std::vector<std::pair<int, int>> points; // the shaft's ends, then the barbs' ends
    } cases[] = {
        {0, {{x - 8, y}, {x + 8, y}, {x, y - 8}, {x, y + 8}, {x + 4, y - 4}}},
        {512, {{x, y - 8}, {x, y + 8}, {x + 8, y}, {x - 8, y}, {x + 4, y + 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        startPosition = {editorPos.x + 2048, editorPos.y, editorPos.z, c.angle, 1};
        std::vector<uint8_t> colours;
        runLoopInStep([&](int) {
            for (const auto& [px, py] : c.points)
                colours.push_back(pixelAt(px, py));
            return false;
        });
        EXPECT_EQ(colours, std::vector<uint8_t>(c.points.size(), editorColorIndex[6]));
    }
}

// The start arrow off the axes, against a model: at zoom z its half-length is L = z / 96 pixels; the
// shaft runs from the start's screen point less L along the start angle to the tip L along it (screen y
// grows with map y), and the two barbs run from the tip back to the points L to either side of the
// start's point. Every arrow pixel lies within two pixels of the model's three segments (the integer
// sines and the line drawing each stray less than a pixel), and points all along each segment are drawn.
// The camera stands far out in the map, the start 2048 units left of and below it: 125 pixels at zoom
// 1000, with no other drawing near.
TEST_F(Loop2DStepTest, TheStartArrowFollowsItsModelAtAnglesOffTheAxes) {
    editorColorIndex[6] = 252; // the arrow's colour apart from everything else
    zoom = zoomTarget = 1000;
    const double cx = 320 - 125, cy = 227 + 125, half = 1000.0 / 96;
    const auto distance = [](double px, double py, double ax, double ay, double bx, double by) {
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
        return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
    };
    for (const int16_t angle : {300, 700, 1100, 1500, 1900, 77}) {
        SCOPED_TRACE(angle);
        const double theta = angle * M_PI / 1024, c = half * std::cos(theta), s = half * std::sin(theta);
        // shaft, barb to the left of the shaft, barb to the right: (ax, ay, bx, by)
        const double segments[3][4] = {{cx - c, cy - s, cx + c, cy + s},
                                       {cx + c, cy + s, cx + s, cy - c},
                                       {cx + c, cy + s, cx - s, cy + c}};
        const auto nearest = [&](double px, double py) {
            double best = 1e9;
            for (const auto& g : segments)
                best = std::min(best, distance(px, py, g[0], g[1], g[2], g[3]));
            return best;
        };
        editorPos = {123457, -98765, -512}; // within the camera's range of +-131072
        startPosition = {editorPos.x - 2048, editorPos.y + 2048, editorPos.z, angle, 0};
        std::vector<std::pair<int, int>> drawn;
        runLoopInStep([&](int) {
            sdlayer_lockFrame();
            for (int y = 0; y < 454; y++)
                for (int x = 0; x < 640; x++)
                    if (frameBuffer[size_t(y) * frameBytesPerLine + x] == 252) drawn.emplace_back(x, y);
            sdlayer_unlockFrame();
            editorPos = {-1024, 0, -512}; // back in a room: the 2D mode is left from there
            editorSector = 0;
            return false;
        });
        ASSERT_FALSE(drawn.empty());
        for (const auto& [x, y] : drawn)
            EXPECT_LE(nearest(x, y), 2.0) << "stray arrow pixel " << x << "," << y;
        for (int g = 0; g < 3; g++)
            for (int k = 0; k <= 4; k++) {
                const double px = segments[g][0] + (segments[g][2] - segments[g][0]) * k / 4;
                const double py = segments[g][1] + (segments[g][3] - segments[g][1]) * k / 4;
                double best = 1e9;
                for (const auto& [x, y] : drawn)
                    best = std::min(best, std::hypot(x - px, y - py));
                EXPECT_LE(best, 2.0) << "segment " << g << " undrawn near " << px << "," << py;
            }
    }
}

// The highlighted line carries a 5x5 square outline around its point nearest the pointer, with a short
// tick up and to the right. The wall is slanted and the pointer off its middle, so the nearest point is
// neither an end nor the middle, and the square's four edges each have their own pixels. The mark pulses
// darker and back over 64 ticks: its colour index is the 2D colour less 0 at the period's start, 1 a
// quarter on, 2 halfway and 1 again at three quarters.
TEST_F(Loop2DStepTest, TheHighlightedLinesMarkSquaresItsPointNearestThePointer) {
    walls[0].x = -1736; // wall 0 now runs from (-1736, -1466) to (0, -1024)
    walls[0].y = -1466;
    input_mousePos = {311, 166}; // just inside the wall, about a third along it from its first point
    struct Case {
        int32_t tick;
        int darker;
    } cases[] = {{1024, 0}, {1024 + 16, 1}, {1024 + 32, 2}, {1024 + 48, 1}, {1024 + 64, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        timer_tickCount = c.tick;
        timer_tickClock = uint64_t(c.tick) << 32;
        const uint8_t mark = uint8_t(editorColorIndex[14] - c.darker);
        std::vector<uint8_t> outline, tick;
        uint8_t centre = 0;
        int16_t line = -1;
        int sx = 0, sy = 0;
        runLoopInStep([&](int) {
            line = lineHighlight;
            const double ax = walls[0].x, ay = walls[0].y;
            const double dx = walls[1].x - ax, dy = walls[1].y - ay;
            const double t = ((pointerMapX - ax) * dx + (pointerMapY - ay) * dy) / (dx * dx + dy * dy);
            screenOf(int32_t(ax + t * dx), int32_t(ay + t * dy), &sx, &sy);
            for (int k = -2; k <= 2; k++) {
                outline.push_back(pixelAt(sx + k, sy - 2));
                outline.push_back(pixelAt(sx + k, sy + 2));
                outline.push_back(pixelAt(sx - 2, sy + k));
                outline.push_back(pixelAt(sx + 2, sy + k));
            }
            for (int k = 3; k <= 6; k++)
                tick.push_back(pixelAt(sx + k, sy - k));
            centre = pixelAt(sx, sy);
            return false;
        });
        ASSERT_EQ(line, 0);
        EXPECT_EQ(outline, std::vector<uint8_t>(outline.size(), mark)) << sx << "," << sy;
        EXPECT_EQ(tick, std::vector<uint8_t>(tick.size(), mark));
        EXPECT_NE(centre, mark) << "an outline, not a filled square";
    }
}

} // namespace

namespace {

// The 3D loop, stepped the same way: its game key hook sees every pass; the clock moves between passes.
TEST_F(Loop2DStepTest, The3DLoopCountsTheTicksBetweenItsPasses) {
    static std::vector<int32_t> seen;
    static const int32_t advances[] = {3, 5, 1};
    seen.clear();
    passNumber = 0;
    gameHooks.onExit = [] {};
    gameHooks.frameKeys = [] {
        seen.push_back(frameTicks3D);
        const int n = passNumber++;
        if (n < 3) {
            steppedNanoseconds += int64_t(advances[n]) * 8333334; // whole ticks of 1/120 s
            return;
        }
        // Then quit: Esc opens the question, Y answers it.
        input_keyState[0x01] = 1;
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = SDL_SCANCODE_Y;
        event.key.keysym.sym = SDLK_y;
        SDL_PushEvent(&event);
    };
    mapChanged = 0;
    lastFrameClock3D = timer_tickCount;
    EXPECT_EQ(editor_loop3D(), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 3, 5, 1}));
}

} // namespace

namespace {

TEST_F(Loop2DStepTest, VidmodeTakesTheWidthBeforeTheHeight) {
    auto vidmode = [](std::vector<const char*> words) {
        OsdCommandArgs args{};
        args.name = "vidmode";
        args.argc = int(words.size());
        for (size_t k = 0; k < words.size(); k++)
            args.argv[k] = words[k];
        return editor_vidmodeCommand(&args);
    };
    struct Case {
        std::vector<const char*> words;
        int width, height;
    } cases[] = {
        {{"800", "600"}, 800, 600},
        {{"1024", "700", "8"}, 1024, 700},
        {{"720", "800", "8", "0"}, 720, 800},
        {{"8"}, 720, 800}, // the depth alone keeps the size
    };
    ASSERT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        EXPECT_EQ(vidmode(c.words), 0);
        EXPECT_EQ(videoModeWidth, c.width);
        EXPECT_EQ(videoModeHeight, c.height);
        EXPECT_EQ(xdim, c.width);
        EXPECT_EQ(ydim, c.height);
    }
    // In the 2D mode likewise, the map area cleared.
    ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
    sdlayer_lockFrame();
    memset(frameBuffer, 7, size_t(frameBytesPerLine) * ydim);
    sdlayer_unlockFrame();
    EXPECT_EQ(vidmode({"800", "640"}), 0);
    EXPECT_EQ(videoModeWidth, 800);
    EXPECT_EQ(videoModeHeight, 640);
    EXPECT_EQ(pixelAt(799, 0), 0);
}

} // namespace

namespace {

// The quit question's second line over a heavily corrupt map; C at that line stays in the editor.
TEST_F(Loop2DStepTest, TheSaveQuestionWarnsOfAHeavilyCorruptMap) {
    gameHooks.onExit = [] {};
    whiteColorIndex = 15; // text apart from its background 0
    struct Case {
        bool corrupt;
        const char* shown;
        const char* other;
    } cases[] = {
        {false, "Save changes?", "Map is heavily corrupt. Save changes?"},
        {true, "Map is heavily corrupt. Save changes?", "Save changes?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
        if (c.corrupt) walls[0].nextwall = int16_t(numwalls + 3); // past the walls: level 4
        mapChanged = 1;
        sdlayer_lockFrame();
        memset(frameBuffer, 0, size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
        // Y then C, both taken by the question's first pump: yes to quitting, then cancel at saving.
        for (SDL_Keycode key : {SDLK_y, SDLK_c}) {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.state = SDL_PRESSED;
            event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
            event.key.keysym.sym = key;
            SDL_PushEvent(&event);
        }
        input_keyState[0x01] = 1;
        // A dialogue that quits has shut the engine down and freed the frame: nothing is left to look at,
        // so the test ends here rather than read a frame that is gone.
        ASSERT_EQ(editor_quitDialogue(), 0);
        EXPECT_EQ(mapChanged, 1);
        // The line as it was drawn is unchanged by drawing its text again, and changed by the other text.
        auto row8 = [] {
            sdlayer_lockFrame();
            std::vector<uint8_t> rows(frameBuffer + 8 * frameBytesPerLine,
                                      frameBuffer + 16 * frameBytesPerLine);
            sdlayer_unlockFrame();
            return rows;
        };
        const std::vector<uint8_t> drawn = row8();
        EXPECT_NE(drawn, std::vector<uint8_t>(drawn.size(), 0));
        printext256(0, 8, whiteColorIndex, 0, c.shown, 0);
        EXPECT_EQ(row8(), drawn);
        printext256(0, 8, whiteColorIndex, 0, c.other, 0);
        EXPECT_NE(row8(), drawn);
        memset(input_keyState, 0, sizeof input_keyState);
    }
}

} // namespace

namespace {

bool hasColour(int x0, int y0, int x1, int y1, uint8_t colour) {
    bool found = false;
    sdlayer_lockFrame();
    for (int y = std::max(y0, 0); y <= std::min(y1, ydim - 1); y++)
        for (int x = std::max(x0, 0); x <= std::min(x1, xdim - 1); x++)
            found |= frameBuffer[size_t(y) * frameBytesPerLine + x] == colour;
    sdlayer_unlockFrame();
    return found;
}

TEST_F(Loop2DStepTest, TheStartArrowIsDrawnOnlyTwoPixelsInsideTheMapArea) {
    // The start's screen point (x, y) from its map offset: offset * 768 >> 14 pixels from (320, 227).
    struct Case {
        int32_t dx, dy;
        int x, y;
        bool drawn;
    } cases[] = {
        {6763, 0, 637, 227, true}, {6784, 0, 638, 227, false}, {-6784, 0, 2, 227, true},
        {-6785, 0, 1, 227, false}, {0, -4800, 320, 2, true},   {0, -4801, 320, 1, false},
        {0, 4779, 320, 451, true}, {0, 4800, 320, 452, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        startPosition = {editorPos.x + c.dx, editorPos.y + c.dy, editorPos.z, 0, 0};
        bool shown = false;
        runLoopInStep([&](int) {
            shown = hasColour(c.x - 8, c.y - 8, c.x + 8, c.y + 8, editorColorIndex[6]);
            return false;
        });
        EXPECT_EQ(shown, c.drawn);
    }
}

std::vector<int> captioned;

TEST_F(Loop2DStepTest, WallCaptionsSkipGreyedAndUntaggedWallsAndGoFromTheLast) {
    gameHooks.wallText2D = [](int w) -> const char* {
        captioned.push_back(w);
        return "0,1";
    };
    walls[0].lotag = 1;
    walls[1].hitag = 2;
    walls[3].lotag = 3;
    walls[5].lotag = 4;
    // Wall 3 greyed out once the loop has set up the grey-out of its entry; the next frame shows it.
    runLoopInStep([](int pass) {
        if (pass == 0) {
            yaxGrayWalls[3 >> 3] |= uint8_t(1 << 3);
            captioned.clear();
            input_mouseDelta = {1, 0}; // a moved mouse draws the next pass
            return true;
        }
        input_mouseDelta = {0, 0};
        return false;
    });
    EXPECT_EQ(captioned, (std::vector<int>{5, 1, 0}));
    // Below zoom 768 only an outline being drawn has its captions.
    captioned.clear();
    zoom = zoomTarget = 700;
    runLoopInStep([](int) { return false; });
    EXPECT_EQ(captioned, std::vector<int>{});
}

// A tagged wall whose second point is no wall record (point2 at MAXWALLS or past it, in the spare
// slots of a broken map) has no caption: the label would go halfway to whatever those slots hold. The
// slots hold a point that would put such a label on the screen, at map (700, 300) from the camera. The
// same wall with its own second point is captioned.
TEST_F(Loop2DStepTest, AWallWhoseSecondPointIsNoWallHasNoCaption) {
    gameHooks.wallText2D = [](int) -> const char* { return "7"; };
    editorColorIndex[31] = 249; // the wall label's frame (246) apart from everything else
    walls[0].lotag = 1;
    const int16_t own = walls[0].point2;
    for (const int16_t second : {own, int16_t(MAXWALLS), int16_t(WALL_SLOTS - 1)}) {
        SCOPED_TRACE(second);
        walls[0].point2 = second;
        if (second != own) {
            walls[second] = walls[0];
            walls[second].x = 2 * (editorPos.x + 700) - walls[0].x;
            walls[second].y = 2 * (editorPos.y + 300) - walls[0].y;
        }
        bool labelled = false;
        runLoopInStep([&](int) {
            labelled = hasColour(0, 0, 639, 453, 246);
            return false;
        });
        EXPECT_EQ(labelled, second == own);
        walls[0].point2 = own;
        if (second != own) memset(&walls[second], 0, sizeof(wall));
    }
    gameHooks.wallText2D = nullptr;
}

TEST_F(Loop2DStepTest, TheSpriteUnderThePointerIsCaptionedOnceMore) {
    gameHooks.spriteText2D = [](int i) -> const char* {
        captioned.push_back(i);
        return "S";
    };
    for (const int32_t x : {-1500, -500}) {
        const int i = insertsprite(0, 0);
        ASSERT_GE(i, 0);
        sprites[i].x = x;
        sprites[i].y = 0;
    }
    selectionLock = 1; // the pick stays as set
    struct Case {
        int16_t highlight;
        std::vector<int> captions;
    } cases[] = {{int16_t(VIEW2D_SPRITE_BIT | 1), {0, 1, 1}}, {-1, {0, 1}}, {2, {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highlight);
        pointHighlight = c.highlight;
        captioned.clear();
        runLoopInStep([](int) { return false; });
        EXPECT_EQ(captioned, c.captions);
    }
    selectionLock = 0;
}

} // namespace

namespace {

TEST_F(Loop2DStepTest, AWindowCloseInTheTwoDModeIsTakenAsEsc) {
    std::vector<int> escSeen;
    int quitLeft = -1;
    SDL_Event close{};
    close.type = SDL_QUIT;
    SDL_PushEvent(&close);
    runLoopInStep([&](int pass) {
        escSeen.push_back(editor_keyState(EKEY_ESC));
        if (pass == 0) quitLeft = input_quitRequested;
        editor_keyState(EKEY_ESC) = 0; // not the file menu here
        return pass < 1;
    });
    EXPECT_EQ(escSeen, (std::vector<int>{1, 0}));
    EXPECT_EQ(quitLeft, 0);
}

// Only a window close that this pass's pump saw becomes Esc: a quit request standing from before,
// with no close event, is left alone and opens nothing.
TEST_F(Loop2DStepTest, AStandingQuitRequestWithoutACloseIsNoEsc) {
    int escSeen = -1, quitSeen = -1;
    runLoopInStep([&](int pass) {
        if (pass == 0) {
            input_quitRequested = 1;
            return true;
        }
        escSeen = editor_keyState(EKEY_ESC);
        quitSeen = input_quitRequested;
        input_quitRequested = 0;
        return false;
    });
    EXPECT_EQ(escSeen, 0);
    EXPECT_EQ(quitSeen, 1);
}

TEST_F(Loop2DStepTest, TheFirstPointOfAnOutlineInAnEmptyMapFollowsThePointer) {
    gridLock = 0;
    int32_t x = 0, y = 0, mapX = 1, mapY = 1;
    runLoopInStep([&](int pass) {
        if (pass == 0) {
            numsectors = 0;
            numwalls = 0;
            newnumwalls = 0; // drawing: its first point is the free end
            input_mousePos = {400, 300};
            return true;
        }
        x = walls[0].x;
        y = walls[0].y;
        mapX = pointerMapX;
        mapY = pointerMapY;
        // The map back, to leave with the camera in a sector.
        newnumwalls = -1;
        EXPECT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
        return false;
    });
    EXPECT_EQ(x, mapX);
    EXPECT_EQ(y, mapY);
    EXPECT_NE(mapX, 0);
}

TEST_F(Loop2DStepTest, ShiftShowsThePointersGuidesAndPosition) {
    input_mousePos = {200, 100};
    struct Case {
        const char* name;
        int side;
        int16_t highlighted; // selWallSpriteCount
        bool guides;
    } cases[] = {
        {"nothing highlighted", 0, -1, true},
        {"points highlighted: the rotation instead", 0, 2, false},
        {"points highlighted in the side view", 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sideView = c.side;
        std::string shown;
        bool dashed = false;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                selWallSpriteCount = c.highlighted;
                editor_keyState(EKEY_LSHIFT) = 1;
                input_mouseDelta = {1, 0}; // draw the next pass
                statusLineText[0] = 0;
                return true;
            }
            input_mouseDelta = {0, 0};
            shown = statusLineText;
            // The horizontal guide crosses the whole screen at the pointer's row.
            dashed = hasColour(0, aimPointY, 40, aimPointY, editorColorIndex[15]) &&
                     hasColour(xdim - 40, aimPointY, xdim - 1, aimPointY, editorColorIndex[15]);
            editor_keyState(EKEY_LSHIFT) = 0;
            selWallSpriteCount = -1;
            return false;
        });
        const std::string position =
            "(" + std::to_string(pointerMapX) + "," + std::to_string(pointerMapY) + ")";
        EXPECT_EQ(shown == position, c.guides) << shown;
        EXPECT_EQ(dashed, c.guides);
    }
    sideView = 0;
}

} // namespace

namespace {

std::vector<std::pair<int, int>> aimSeen;

TEST_F(Loop2DStepTest, TheViewsSpritePassSeesTheSpriteAimedAtLastFrame) {
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    gameHooks.prepareViewSprites = [] { aimSeen.push_back({aimKind, aimIndex}); };
    aimRequest = 0;
    struct Case {
        int32_t lastAimed;
        int16_t kind, index;
        int32_t seenKind, seenIndex, lastAfter;
    } cases[] = {
        {5, 1, 7, 3, 5, -1}, // the sprite of the last frame, then the ceiling aimed at now
        {0, 2, 7, 3, 0, -1}, // sprite 0 counts too
        {-1, 3, 9, 3, 9, 9},
        {-1, 0, 2, 0, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastAimed);
        lastAimedSprite = c.lastAimed;
        aimKind = c.kind;
        aimIndex = c.index;
        aimSeen.clear();
        editor_draw3DView();
        ASSERT_FALSE(aimSeen.empty());
        EXPECT_EQ(aimSeen.back(), std::make_pair(c.seenKind, c.seenIndex));
        EXPECT_EQ(aimKind, c.kind);
        EXPECT_EQ(aimIndex, c.index);
        EXPECT_EQ(lastAimedSprite, c.lastAfter);
    }
}

TEST_F(Loop2DStepTest, TheViewKeepsTheAspectItWasGiven) {
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    for (const int newAspect : {0, 1}) {
        SCOPED_TRACE(newAspect);
        r_usenewaspect = newAspect;
        setaspect(70000, 50000);
        editor_draw3DView();
        EXPECT_EQ(viewRange, 70000);
        EXPECT_EQ(viewAspect, 50000);
    }
}

TEST_F(Loop2DStepTest, The3DLoopNotesInconsistentAimsAndQuitsOnAWindowClose) {
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    static int passes;
    static int kindSeen;
    passes = 0;
    kindSeen = 99;
    gameHooks.onExit = [] {};
    gameHooks.frameKeys = [] {
        if (passes++ == 0) kindSeen = aimKind;
        // The question's answer, once it is asked.
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = SDL_SCANCODE_Y;
        event.key.keysym.sym = SDLK_y;
        SDL_PushEvent(&event);
        if (passes > 3) input_keyState[0x01] = 1; // a loop that does not ask by itself is ended here
    };
    aimRequest = 0;
    aimKind = 0;
    aimSector = 0;
    aimIndex = -1; // inconsistent: a wall (the lowest kind) without an index
    mapChanged = 0;
    SDL_Event close{};
    close.type = SDL_QUIT;
    SDL_PushEvent(&close);
    EXPECT_EQ(editor_loop3D(), 0);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(kindSeen, -1);
    EXPECT_STREQ(overlayLines[0], "inconsistent search variables!");
    EXPECT_EQ(overlayLineCount, 0);
}

TEST_F(Loop2DStepTest, The3DLoopLeavesConsistentAimsAlone) {
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    static int kindSeen;
    gameHooks.onExit = [] {};
    gameHooks.frameKeys = [] {
        kindSeen = aimKind;
        input_keyState[0x01] = 1; // quit after this pass
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = SDL_SCANCODE_Y;
        event.key.keysym.sym = SDLK_y;
        SDL_PushEvent(&event);
    };
    struct Case {
        int16_t kind, sector, index;
    } cases[] = {{1, 0, 0}, {3, 1, 0}, {-1, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.sector << " " << c.index);
        ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
        memset(overlayLines, 0, sizeof overlayLines);
        aimRequest = 0;
        aimKind = c.kind;
        aimSector = c.sector;
        aimIndex = c.index;
        mapChanged = 0;
        kindSeen = 99;
        EXPECT_EQ(editor_loop3D(), 0);
        EXPECT_EQ(kindSeen, c.kind);
        EXPECT_STREQ(overlayLines[0], "");
    }
}

} // namespace

namespace {

std::vector<std::string> panCommands;

TEST_F(View2DControlsTest, TheRightButtonPansOrWithCtrlRunsTheGamesCommand) {
    gameHooks.sectorCommand = [](int s) { panCommands.push_back("sector " + std::to_string(s)); };
    gameHooks.spriteCommand = [](int i) { panCommands.push_back("sprite " + std::to_string(i)); };
    struct Case {
        const char* name;
        int16_t buttons;
        int ctrl;
        int16_t point, line;
        bool panned;
        std::vector<std::string> commands;
        int16_t buttonsAfter;
        int16_t sectors = -1, points = -1; // selSectorCount, selWallSpriteCount
        int side = 0;
        int32_t z = -512;
        int32_t mapX = 1024; // where the pointer is
    } cases[] = {
        {"right: the map follows", INPUT_MOUSE_RIGHT, 0, -1, -1, true, {}, INPUT_MOUSE_RIGHT},
        {"right and left over nothing",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT,
         0,
         -1,
         -1,
         false,
         {},
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT},
        {"right and left over a point",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT,
         0,
         3,
         -1,
         true,
         {},
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT},
        {"right and left over wall point 0",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT,
         0,
         0,
         -1,
         true,
         {},
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT},
        {"right and left during a sector box",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT,
         0,
         -1,
         -1,
         false,
         {},
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT,
         0,
         -1},
        {"right and middle during a point box",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_MIDDLE,
         0,
         -1,
         -1,
         false,
         {},
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_MIDDLE,
         -1,
         0},
        {"right and left with sectors highlighted",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT,
         0,
         -1,
         -1,
         true,
         {},
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT,
         1,
         -1},
        {"Ctrl: the sector's command", INPUT_MOUSE_RIGHT, 1, -1, -1, false, {"sector 1"}, 0},
        {"Ctrl over a sprite",
         INPUT_MOUSE_RIGHT,
         1,
         int16_t(VIEW2D_SPRITE_BIT | 2),
         -1,
         false,
         {"sprite 2"},
         0},
        {"Ctrl over sprite 0", INPUT_MOUSE_RIGHT, 1, int16_t(VIEW2D_SPRITE_BIT), -1, false, {"sprite 0"}, 0},
        {"Ctrl over the sector's own line", INPUT_MOUSE_RIGHT, 1, -1, 5, false, {}, 0},
        {"Ctrl over another sector's line", INPUT_MOUSE_RIGHT, 1, -1, 1, false, {"sector 1"}, 0},
        {"Ctrl over the first sector's first line",
         INPUT_MOUSE_RIGHT,
         1,
         -1,
         0,
         false,
         {},
         0,
         -1,
         -1,
         0,
         -512,
         -1024},
        {"right and middle outside the side view",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_MIDDLE,
         0,
         3,
         -1,
         true,
         {},
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_MIDDLE},
        // In the side view the middle button moves the camera up by (200 - 227) * 2^18 / 768 as well.
        {"right and middle in the side view",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_MIDDLE,
         0,
         3,
         -1,
         true,
         {},
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_MIDDLE,
         -1,
         -1,
         1,
         -512 - 9216},
        {"Ctrl with the left button",
         INPUT_MOUSE_RIGHT | INPUT_MOUSE_MIDDLE | INPUT_MOUSE_LEFT,
         1,
         3,
         -1,
         false,
         {},
         INPUT_MOUSE_MIDDLE | INPUT_MOUSE_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
        xdim = 640;
        ydim2d = 454;
        zoom = 768;
        editorPos = {-1024, 0, -512};
        editorSector = 0;
        aimPointX = 400;
        aimPointY = 200;
        pointerMapX = c.mapX; // inside the second room, or the first
        pointerMapY = 100;
        sideView = c.side;
        pointHighlight = c.point;
        lineHighlight = c.line;
        selSectorCount = c.sectors;
        selWallSpriteCount = c.points;
        editor_keyState(EKEY_LCTRL) = uint8_t(c.ctrl);
        panCommands.clear();
        int16_t buttons = c.buttons;
        editor_rightButtonPan(&buttons);
        EXPECT_EQ(panCommands, c.commands);
        EXPECT_EQ(buttons, c.buttonsAfter);
        EXPECT_EQ(editorPos.z, c.z);
        sideView = 0;
        if (c.side) continue; // the side view's map point comes from the tilted projection
        EXPECT_EQ(editorPos.x, c.panned ? 1024 : -1024);
        EXPECT_EQ(editorPos.y, c.panned ? 100 : 0);
        if (c.panned) {
            EXPECT_EQ(aimPointX, 320);
            EXPECT_EQ(aimPointY, 227);
            EXPECT_EQ(editorSector, 1);
        }
    }
    editor_keyState(EKEY_LCTRL) = 0;
}

// Letting go of the right button hands the pointer back (not locked to the window, no button held: no
// capture); without the right button held before or now, the capture is left as it is.
TEST_F(View2DControlsTest, OnlyLettingGoOfTheRightButtonReleasesThePointer) {
    struct Case {
        const char* name;
        int16_t before, now;
        uint8_t grabbedAfter;
    } cases[] = {{"right let go", INPUT_MOUSE_RIGHT, 0, 0},
                 {"no right button", 0, 0, 1},
                 {"the left button let go", INPUT_MOUSE_LEFT, 0, 1}};
    xdim = 640;
    ydim2d = 454;
    mouseLockedToWindow = 0;
    input_appActive = input_mouseActive = 0; // the grab changes without a window
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input_mouseGrabbed = 1;
        prevMouseButtons = c.before;
        int16_t buttons = c.now;
        editor_rightButtonPan(&buttons);
        EXPECT_EQ(input_mouseGrabbed, c.grabbedAfter);
    }
    prevMouseButtons = 0;
    input_mouseGrabbed = 0;
}

// Of two rooms on top of each other, Ctrl with the right button gives the game the first in index
// order that contains the pointer.
TEST_F(View2DControlsTest, CtrlWithTheRightButtonTakesTheFirstOfStackedSectors) {
    gameHooks.sectorCommand = [](int s) { panCommands.push_back("sector " + std::to_string(s)); };
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    xdim = 640;
    ydim2d = 454;
    zoom = 768;
    editorPos = {0, 0, -512};
    editorSector = 0;
    aimPointX = 320;
    aimPointY = 227;
    pointerMapX = pointerMapY = 0;
    pointHighlight = lineHighlight = -1;
    editor_keyState(EKEY_LCTRL) = 1;
    panCommands.clear();
    int16_t buttons = INPUT_MOUSE_RIGHT;
    editor_rightButtonPan(&buttons);
    editor_keyState(EKEY_LCTRL) = 0;
    EXPECT_EQ(panCommands, std::vector<std::string>{"sector 0"});
}

} // namespace

namespace {

// Counts the loop's waits for input; a wait never sleeps while it is installed.
int waitsSeen = 0;
int countWaits(int waiting) {
    if (waiting) waitsSeen++;
    return 1;
}
int framesDrawn = 0;

// F6's "Wall N" (the editor's own, without the game) stays on the band while the loop goes on drawing the
// map, long after F6 was let go, and goes with the next key; the map's band is then as it was before.
TEST_F(Loop2DStepTest, TheWallPanelStaysOverTheMapUntilTheNextKey) {
    gameHooks.wallPanel = nullptr;
    constexpr int kN = 0x31; // N: no work in the 2D mode
    const auto textInBand = [] {
        int n = 0;
        sdlayer_lockFrame();
        for (int y = ydim - 119; y < ydim - 26; y++)
            n += int(std::count(frameBuffer + size_t(y) * frameBytesPerLine,
                                frameBuffer + size_t(y) * frameBytesPerLine + xdim, uint8_t(11)));
        sdlayer_unlockFrame();
        return n;
    };
    std::vector<int> text;
    runLoopInStep([&](int pass) {
        text.push_back(textInBand()); // the frame this pass drew, before its keys
        pointHighlight = -1;
        lineHighlight = 3;
        editor_keyState(EKEY_F6) = pass == 0;
        editor_keyState(kN) = pass == 40;
        // The clock moves a tick a pass: every pass draws the map again.
        steppedNanoseconds += 1000000000 / 120 + 1;
        return pass < 42;
    });
    ASSERT_EQ(text.size(), 43u);
    EXPECT_EQ(text[0], 0);
    for (int pass = 1; pass <= 40; pass++)
        EXPECT_GT(text[size_t(pass)], 0) << pass;
    EXPECT_EQ(text[40], text[1]);
    EXPECT_EQ(text[41], 0);
    EXPECT_EQ(text[42], 0);

    // A screen still held when the 2D mode ends is gone in the 3D mode and in the next 2D mode.
    runLoopInStep([&](int pass) {
        editor_keyState(EKEY_F6) = pass == 0;
        return pass < 1;
    });
    EXPECT_FALSE(editor_statusBarHeld());
    sdlayer_lockFrame();
    memset(frameBuffer + size_t(ydim - 100) * frameBytesPerLine, 11, size_t(xdim));
    sdlayer_unlockFrame();
    editor_holdStatusBar(); // left by something outside the 2D mode
    text.clear();
    runLoopInStep([&](int) {
        text.push_back(textInBand());
        return false;
    });
    EXPECT_EQ(text, std::vector<int>{0});
}

TEST_F(Loop2DStepTest, AQuietLoopWaitsForInputOnlyAfterSixQuietTicks) {
    waitsSeen = 0;
    sdlayer_eventFeed = countWaits;
    const int64_t start = steppedNanoseconds;
    std::vector<int> waited, ticks;
    int before = 0;
    runLoopInStep([&](int pass) {
        waited.push_back(waitsSeen - before);
        before = waitsSeen;
        ticks.push_back(frameTicks);
        // A button held in pass 1: that pass may not wait, and the quiet ticks count from it.
        if (pass == 0) prevMouseButtons = 1;
        // One tick of the clock between passes (rounded up, so the timer counts exactly one).
        steppedNanoseconds = start + (int64_t(pass + 1) * 1000000000 + 119) / 120;
        return pass < 10;
    });
    sdlayer_eventFeed = nullptr;
    // Pass 1 (tick 1001) is busy, so passes wait again from tick 1007 on: pass 7.
    EXPECT_EQ(waited, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
    // A pass that waited counts its ticks from the end of the wait: none.
    EXPECT_EQ(ticks, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST_F(Loop2DStepTest, AFrameIsDrawnAgainOnlyWhileSomethingMovesOrWhenItIsOlderThanFourMilliseconds) {
    framesDrawn = 0;
    gameHooks.beforeFrame = [] { framesDrawn++; };
    std::vector<int> drawn;
    int before = 0;
    const int zoomIn = editorKeys[8];
    runLoopInStep([&](int pass) {
        drawn.push_back(framesDrawn - before);
        before = framesDrawn;
        input_mouseDelta = {0, 0};
        editor_keyState(EKEY_Q) = editor_keyState(EKEY_W) = 0;
        newnumwalls = -1;
        switch (pass) { // what the next pass sees
        case 1:
            steppedNanoseconds += 4000000;
            break;
        case 2:
            steppedNanoseconds += 1000000;
            break;
        case 4:
            input_mouseDelta = {1, 0};
            break;
        case 6:
            editor_keyState(EKEY_Q) = 1;
            break;
        case 7:
            editor_keyState(EKEY_W) = 1;
            break;
        case 9:
            newnumwalls = int16_t(numwalls);
            break;
        case 11:
            editor_keyState(zoomIn) = 1;
            break;
        case 12:
            editor_keyState(zoomIn) = 0;
            break;
        case 13: { // the window's pointer moved across only, then down only, without relative motion
            SDL_Event across = feedMotion(input_mousePos.x + 5, input_mousePos.y, 0, 0);
            SDL_PushEvent(&across);
            break;
        }
        case 15: {
            SDL_Event downwards = feedMotion(input_mousePos.x, input_mousePos.y + 5, 0, 0);
            SDL_PushEvent(&downwards);
            break;
        }
        }
        return pass < 16;
    });
    gameHooks.beforeFrame = nullptr;
    // 0: the first pass; 2: 4 ms old; 3: 5 ms old; 5: the mouse; 7, 8: Q, W; 10: an outline; 12: a zoom key;
    // 14, 16: the pointer moved across, down.
    EXPECT_EQ(drawn, (std::vector<int>{1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

} // namespace

namespace {

std::vector<int> sectorsCaptioned;

TEST_F(Loop2DStepTest, OnlyTaggedSectorsHaveCaptions) {
    gameHooks.sectorText2D = [](int s) -> const char* {
        sectorsCaptioned.push_back(s);
        return "5,6";
    };
    struct Case {
        int16_t lotag0, hitag0, lotag1, hitag1;
        std::vector<int> captioned;
    } cases[] = {
        {0, 0, 0, 0, {}},
        {0, 5, 0, 0, {0}},
        {0, 0, 7, 0, {1}},
        {-1, 3, 0, 9, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.captioned.size());
        sectors[0].lotag = c.lotag0;
        sectors[0].hitag = c.hitag0;
        sectors[1].lotag = c.lotag1;
        sectors[1].hitag = c.hitag1;
        sectorsCaptioned.clear();
        runLoopInStep([](int) { return false; });
        EXPECT_EQ(sectorsCaptioned, c.captioned);
    }
    gameHooks.sectorText2D = nullptr;
}

// A sector the room-over-room display greys out has no caption, nor have its sprites; the other
// sector's are drawn. Each sector greyed in turn, once the loop has set up the grey-out of its entry; the
// next frame (a moved mouse draws it) shows what is left.
TEST_F(Loop2DStepTest, GreyedOutSectorsAndTheirSpritesHaveNoCaptions) {
    gameHooks.sectorText2D = [](int s) -> const char* {
        sectorsCaptioned.push_back(s);
        return "5,6";
    };
    static std::vector<int> spritesCaptioned;
    gameHooks.spriteText2D = [](int i) -> const char* {
        spritesCaptioned.push_back(i);
        return "S";
    };
    sectors[0].lotag = 3;
    sectors[1].hitag = 4;
    const int inFirst = insertsprite(0, 0), inSecond = insertsprite(1, 0);
    sprites[inFirst].x = -1500;
    sprites[inSecond].x = 1500;
    sprites[inFirst].y = sprites[inSecond].y = 300;
    pointHighlight = -1;
    selectionLock = 1;
    for (const int grey : {0, 1}) {
        SCOPED_TRACE(grey);
        static int greyed;
        greyed = grey;
        runLoopInStep([](int pass) {
            if (pass == 0) {
                yaxGraySectors[greyed >> 3] |= uint8_t(1 << (greyed & 7));
                sectorsCaptioned.clear();
                spritesCaptioned.clear();
                input_mouseDelta = {1, 0};
                return true;
            }
            input_mouseDelta = {0, 0};
            return false;
        });
        EXPECT_EQ(sectorsCaptioned, std::vector<int>{1 - grey});
        EXPECT_EQ(spritesCaptioned, std::vector<int>{grey ? inFirst : inSecond});
    }
    selectionLock = 0;
    gameHooks.sectorText2D = nullptr;
    gameHooks.spriteText2D = nullptr;
}

// Opening a map of fewer sectors leaves the old map's records past the new count as they were. The
// two-room map's tagged second room stays behind the one-sector map with a hole, where its wall range
// (walls 4 to 7) is the hole's: still no sector of the map, so neither asked for nor drawn a caption.
TEST_F(Loop2DStepTest, ARecordLeftPastTheSectorsByALargerMapHasNoCaption) {
    gameHooks.sectorText2D = [](int s) -> const char* {
        sectorsCaptioned.push_back(s);
        return "5,6";
    };
    editorColorIndex[7] = 250; // the caption's colours (250, border 247) apart from everything else
    sectors[1].lotag = 6;
    ASSERT_GE(testmap_load(genmap_sectorWithHole(), tempDir()), 0);
    ASSERT_EQ(numsectors, 1);
    ASSERT_EQ(sectors[1].lotag, 6);
    ASSERT_LE(sectors[1].wallptr + sectors[1].wallnum, numwalls);
    editorPos = {-1024, 0, -512};
    editorSector = -1;
    updatesector(editorPos.x, editorPos.y, &editorSector);
    ASSERT_EQ(editorSector, 0);
    sectorsCaptioned.clear();
    bool seen = true;
    runLoopInStep([&](int) {
        seen = hasColour(0, 0, 639, 453, 247);
        return false;
    });
    EXPECT_EQ(sectorsCaptioned, std::vector<int>{});
    EXPECT_FALSE(seen);
    // The same record in the map (the two-room map again) is captioned: the test can see a caption.
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    sectors[1].lotag = 6;
    runLoopInStep([&](int) {
        seen = hasColour(0, 0, 639, 453, 247);
        return false;
    });
    EXPECT_EQ(sectorsCaptioned, std::vector<int>{1});
    EXPECT_TRUE(seen);
    gameHooks.sectorText2D = nullptr;
}

// Over the 2D/3D view (strictly inside x 476..636, y 330..450 at 640x480 and size 4) the pointer still
// follows the mouse, and only the 2D keys wait: S is left standing there and taken everywhere else, also
// on the view's edges and wherever the camera lies in no sector (then there is no view).
TEST_F(Loop2DStepTest, OverTheHybridViewThePointerMovesAndOnlyTheKeysWait) {
    hybrid2d3dMode = 1;
    hybrid2d3dSize = 4;
    struct Case {
        int x, y;
        bool cameraInASector;
        bool over;
    } cases[] = {
        {500, 400, true, true},  {476, 400, true, false},  {477, 400, true, true},
        {631, 400, true, true}, // the pointer's last column (xdim - 9), short of the view's right edge
        {500, 330, true, false}, {500, 331, true, true},   {500, 450, true, false},
        {500, 449, true, true},  {500, 400, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.cameraInASector);
        if (!c.cameraInASector) editorPos = {400000, 400000, -512};
        aimPointX = 100; // the last pass of the case before left the pointer off the view
        aimPointY = 100;
        int32_t x = 0, y = 0, leftX = 0, leftY = 0, mapBefore[2] = {}, mapOver[2] = {};
        int sLeft = -1;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                input_mousePos = {c.x, c.y};
                mapBefore[0] = pointerMapX;
                mapBefore[1] = pointerMapY;
                return true;
            }
            if (pass == 1) {
                x = aimPointX;
                y = aimPointY;
                mapOver[0] = pointerMapX;
                mapOver[1] = pointerMapY;
                editor_keyState(EKEY_S) = 1;
                return true;
            }
            if (pass == 2) {
                sLeft = editor_keyState(EKEY_S);
                editor_keyState(EKEY_S) = 0;
                input_mousePos = {100, 100}; // and off the view again
                return true;
            }
            leftX = aimPointX;
            leftY = aimPointY;
            editorPos = {-1024, 0, -512};
            editorSector = 0;
            return false;
        });
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(sLeft, c.over ? 1 : 0);
        // Over the view the map point under the pointer is the one it left (the pointer moved on a
        // different column, so a point taken anew differs).
        EXPECT_EQ(mapOver[0] == mapBefore[0] && mapOver[1] == mapBefore[1], c.over);
        EXPECT_EQ(leftX, 100);
        EXPECT_EQ(leftY, 100);
    }
    hybrid2d3dMode = 0;
}

} // namespace

namespace {

// A tagged sector's caption is drawn at the middle of its wall points, also for the sector whose walls
// begin at wall 0; an untagged sector has none.
TEST_F(Loop2DStepTest, EachTaggedSectorIsCaptionedAtItsMiddle) {
    gameHooks.sectorText2D = [](int) -> const char* { return "5,6"; };
    const uint8_t border = uint8_t(editorColorIndex[7] - 3);
    int x0, y0, x1, y1;
    screenOf(-1024, 0, &x0, &y0); // the middles of the two rooms
    screenOf(1024, 0, &x1, &y1);
    struct Case {
        int16_t hitag0, hitag1;
    } cases[] = {{0, 0}, {5, 0}, {0, 5}, {5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hitag0 << " " << c.hitag1);
        sectors[0].hitag = c.hitag0;
        sectors[1].hitag = c.hitag1;
        bool labelled0 = false, labelled1 = false;
        runLoopInStep([&](int) {
            labelled0 = hasColour(x0 - 8, y0 - 8, x0 + 8, y0 + 8, border);
            labelled1 = hasColour(x1 - 8, y1 - 8, x1 + 8, y1 + 8, border);
            return false;
        });
        EXPECT_EQ(labelled0, c.hitag0 != 0);
        EXPECT_EQ(labelled1, c.hitag1 != 0);
    }
    gameHooks.sectorText2D = nullptr;
}

// The caption's frame sits exactly on the average of the sector's own points and no other: a label of n
// characters centred on screen point (px, py) is framed from px - 2n - 3 to px + 2n + 1 across and from
// py - 6 to py + 4 down. The first room's middle (-1024, 0) is the camera's place, the screen's centre
// (320, 227); the second room's (1024, 0) lies 2048 * 768 / 16384 = 96 pixels to its right.
TEST_F(Loop2DStepTest, ASectorsCaptionIsFramedAroundTheMiddleOfItsPoints) {
    gameHooks.sectorText2D = [](int) -> const char* { return "5,6"; };
    editorColorIndex[7] = 250; // the frame's colour 247 apart from everything else
    struct Case {
        int sector, px;
    } cases[] = {{0, 320}, {1, 416}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        sectors[0].hitag = int16_t(c.sector == 0 ? 5 : 0);
        sectors[1].hitag = int16_t(c.sector == 1 ? 5 : 0);
        int minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
        runLoopInStep([&](int) {
            sdlayer_lockFrame();
            for (int y = 0; y < 454; y++)
                for (int x = 0; x < 640; x++)
                    if (frameBuffer[size_t(y) * frameBytesPerLine + x] == 247) {
                        minX = std::min(minX, x);
                        maxX = std::max(maxX, x);
                        minY = std::min(minY, y);
                        maxY = std::max(maxY, y);
                    }
            sdlayer_unlockFrame();
            return false;
        });
        EXPECT_EQ(minX, c.px - 9);
        EXPECT_EQ(maxX, c.px + 7);
        EXPECT_EQ(minY, 227 - 6);
        EXPECT_EQ(maxY, 227 + 4);
    }
    gameHooks.sectorText2D = nullptr;
}

// The wall that closes the first loop (its second point is wall 0) is captioned like any other.
TEST_F(Loop2DStepTest, TheWallThatClosesTheFirstLoopIsCaptioned) {
    gameHooks.wallText2D = [](int) -> const char* { return "7"; };
    int closing = -1;
    for (int w = 0; w < numwalls && closing < 0; w++)
        if (walls[w].point2 == 0) closing = w;
    ASSERT_GT(closing, 0);
    walls[closing].lotag = 1;
    const wall& a = walls[closing];
    const wall& b = walls[0];
    int sx, sy;
    screenOf((a.x + b.x) / 2, (a.y + b.y) / 2, &sx, &sy);
    bool labelled = false;
    runLoopInStep([&](int) {
        labelled = hasColour(sx - 8, sy - 8, sx + 8, sy + 8, uint8_t(editorColorIndex[31] - 3));
        return false;
    });
    EXPECT_TRUE(labelled);
    gameHooks.wallText2D = nullptr;
}

// A caption hook that answers nothing or an empty text draws no label (not even the empty label's
// frame), for a wall and for a sector alike; a text is framed. The sector's frame (colour 247) is looked
// for around its middle, the first room's (-1024, 0) at the screen's centre; the wall's around its middle.
TEST_F(Loop2DStepTest, AnEmptyCaptionDrawsNoLabel) {
    static const char* caption;
    gameHooks.wallText2D = [](int) -> const char* { return caption; };
    gameHooks.sectorText2D = [](int) -> const char* { return caption; };
    editorColorIndex[7] = 250; // the sector frame's colour 247 apart from everything else
    walls[0].lotag = 1;
    sectors[0].hitag = 3;
    const wall& a = walls[0];
    const wall& b = walls[a.point2];
    int sx, sy, cx, cy;
    screenOf((a.x + b.x) / 2, (a.y + b.y) / 2, &sx, &sy);
    screenOf(-1024, 0, &cx, &cy);
    ASSERT_GT(std::abs(sx - cx) + std::abs(sy - cy), 24); // the two labels apart
    const uint8_t wallBorder = uint8_t(editorColorIndex[31] - 3);
    for (const char* text : {static_cast<const char*>(nullptr), "", "7"}) {
        SCOPED_TRACE(text ? text : "null");
        caption = text;
        bool wallLabelled = true, sectorLabelled = true;
        runLoopInStep([&](int) {
            wallLabelled = hasColour(sx - 8, sy - 8, sx + 8, sy + 8, wallBorder);
            sectorLabelled = hasColour(cx - 12, cy - 8, cx + 12, cy + 8, 247);
            return false;
        });
        const bool shown = text && text[0];
        EXPECT_EQ(wallLabelled, shown);
        EXPECT_EQ(sectorLabelled, shown);
    }
    gameHooks.wallText2D = nullptr;
    gameHooks.sectorText2D = nullptr;
}

// A corrupt map says so at the top left; the pointer over a point of a corrupt wall turns the warning
// colour.
TEST_F(Loop2DStepTest, ACorruptMapIsShownAtTheTopAndAtTheCorruptWall) {
    timer_tickCount = 1024; // the warning's pulse at its darkest: the plain warning colour
    timer_tickClock = uint64_t(1024) << 32;
    gridLock = 1;
    int wx, wy;
    screenOf(walls[0].x, walls[0].y, &wx, &wy);
    const uint8_t warning = editorColorIndex[13];
    struct Case {
        int32_t level, errors, subject;
        bool shown, pointerWarns;
    } cases[] = {
        {0, 0, 0, false, false},
        {0, 3, CORRUPT_SUBJECT_WALL | 0, false, false},
        {2, 0, CORRUPT_SUBJECT_WALL | 0, false, false},
        {1, 1, CORRUPT_SUBJECT_WALL | 0, true, true},
        {2, 1, CORRUPT_SUBJECT_WALL | 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.errors << " " << c.subject);
        bool shown = false;
        uint8_t pointer = 0;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                corruptLevel = c.level;
                corruptErrorCount = c.errors;
                corruptErrors[0] = c.subject;
                input_mousePos = {wx, wy};
                input_mouseDelta = {1, 0}; // a moved mouse draws the next pass
                return true;
            }
            input_mouseDelta = {0, 0};
            shown = hasColour(8, 8, 100, 15, warning);
            pointer = pixelAt(aimPointX, aimPointY - 8);
            EXPECT_EQ(pointHighlight, 0);
            corruptLevel = corruptErrorCount = 0;
            return false;
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(pointer, c.pointerWarns ? warning : 255);
    }
}

} // namespace

namespace {

// A camera that turns or a zoom still easing towards its target keeps the loop from waiting too.
TEST_F(Loop2DStepTest, AMovingCameraOrZoomKeepsTheLoopFromWaiting) {
    struct Case {
        const char* name;
        int32_t turn, zoomTarget;
        int waits;
    } cases[] = {{"quiet", 0, 768, 1}, {"turning", 100, 768, 0}, {"zooming", 0, 1536, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdlayer_eventFeed = countWaits;
        int waits = -1, before = 0;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                before = waitsSeen;
                editorTurnVel = c.turn;
                zoomTarget = c.zoomTarget;
                return true;
            }
            waits = waitsSeen - before;
            editorTurnVel = 0;
            zoom = zoomTarget = 768;
            return false;
        });
        sdlayer_eventFeed = nullptr;
        EXPECT_EQ(waits, c.waits);
    }
}

TEST_F(Loop2DStepTest, AHeldScrollOrTurnKeyKeepsTheLoopFromWaiting) {
    // A zoom key held at its end of the zoom changes nothing, and still keeps the loop awake.
    struct Case {
        int key; // 0: none
        int waits;
        int32_t zoom = 768;
    } cases[] = {{0, 1},
                 {EKEY_Q, 0},
                 {EKEY_W, 0},
                 {EKEY_KP8, 0},
                 {EKEY_KP4, 0},
                 {EKEY_KP6, 0},
                 {EKEY_KP2, 0},
                 {editorKeys[8], 0, LOOP2D_ZOOM_MAX},
                 {editorKeys[9], 0, LOOP2D_ZOOM_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        zoom = zoomTarget = c.zoom;
        sdlayer_eventFeed = countWaits;
        int waits = -1, before = 0;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                before = waitsSeen;
                if (c.key) editor_keyState(c.key) = 1;
                return true;
            }
            waits = waitsSeen - before;
            if (c.key) editor_keyState(c.key) = 0;
            return false;
        });
        sdlayer_eventFeed = nullptr;
        EXPECT_EQ(waits, c.waits);
    }
}

} // namespace

namespace {

int vidmodeWords(std::vector<const char*> words) {
    OsdCommandArgs args{};
    args.name = "vidmode";
    args.argc = int(words.size());
    for (size_t k = 0; k < words.size(); k++)
        args.argv[k] = words[k];
    return editor_vidmodeCommand(&args);
}

TEST_F(Loop2DStepTest, VidmodeInThe3DModeKeepsTheDepthAndFullscreenItSet) {
    ASSERT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
    bpp3d = 32;
    fullscreen = 1;
    EXPECT_EQ(vidmodeWords({"640", "480", "8", "0"}), 0);
    EXPECT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
    EXPECT_EQ(bpp3d, 8);
    EXPECT_EQ(fullscreen, 0);
}

} // namespace

namespace {

// The textured floors are drawn in modes 1 and 2 only, and in the side view only when it looks straight
// down; mode 2 runs the tiles' animation on the timer, mode 1 holds it still. A drawn textured map
// leaves the view window on the map area above the status rows.
TEST_F(Loop2DStepTest, TheTexturedMapOnlyInItsModesAndFromStraightAbove) {
    struct Case {
        int32_t mode, side, elevation;
        bool drawn, animated;
    } cases[] = {
        {0, 0, 256, false, false}, {1, 0, 256, true, false},  {2, 0, 256, true, true},
        {2, 1, 256, false, false}, {2, 1, 511, false, false}, {2, 1, 512, true, true},
        {1, 1, 512, true, false},  {0, 1, 512, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.side << " " << c.elevation);
        graphicsmode = c.mode;
        sideView = c.side;
        sideViewElevation = c.elevation;
        int32_t windowBottom = -1, clock = -1;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                videoSetViewWindow(0, 0, xdim - 1, ydim - 1);
                frameClock = 7;
                timer_tickCount = 1234;
                input_mouseDelta = {1, 0}; // the next pass draws
                return true;
            }
            windowBottom = viewWindowY2;
            clock = frameClock;
            return false;
        });
        EXPECT_EQ(windowBottom, c.drawn ? 480 - 26 - 1 : 479);
        EXPECT_EQ(clock, c.animated ? 1234 : 7);
    }
    graphicsmode = 0;
    sideView = 0;
    sideViewElevation = 256;
}

// The textured floors are drawn around the camera: far out on both axes, at a place where x and y differ
// widely, a pixel over a floor shows what the textured map drawn straight at the camera shows there.
TEST_F(Loop2DStepTest, TheTexturedMapIsDrawnAroundTheCamera) {
    GenMap map = genmap_twoRooms();
    const int far =
        genmap_addSector(map, {{119000, -83000}, {128500, -83000}, {128500, -73500}, {119000, -73500}});
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    // A floor tile of one colour, 24 x 40 texels.
    constexpr int tile = 77;
    std::vector<uint8_t> texels(24 * 40, uint8_t(201));
    tiles_setSize(tile, 24, 40);
    tilePixels[tile] = texels.data();
    sectors[far].floorpicnum = tile;
    editorPos = {123456, -78901, -512};
    editorSector = int16_t(far);
    graphicsmode = 1;
    // 53 pixels right of and 31 above the middle of the map area: off the camera's own mark.
    const int px = 320 + 53, py = (480 - 26) / 2 - 31;
    int seen = -1;
    runLoopInStep([&](int pass) {
        if (pass == 0) {
            input_mouseDelta = {1, 0}; // the next pass draws
            return true;
        }
        seen = pixelAt(px, py);
        return false;
    });
    graphicsmode = 0;
    sdlayer_lockFrame();
    std::memset(frameBuffer, 0, size_t(frameBytesPerLine) * 480);
    sdlayer_unlockFrame();
    std::memset(shownSectors, 0xFF, sizeof shownSectors);
    videoSetViewWindow(0, 0, xdim - 1, 480 - 26 - 1);
    drawTextured2dMap(123456, -78901, 768, 1536);
    const int direct = pixelAt(px, py);
    tilePixels[tile] = nullptr;
    tiles_setSize(tile, 0, 0);
    EXPECT_NE(direct, 0); // the floor is there
    EXPECT_EQ(seen, direct);
}

// The small 3D view is drawn by the classic renderer into its rectangle (a quarter of the screen: x 476
// to 636, y 330 to 450), with the pointer moved to the place in a whole screen that it has in the view,
// so the view's pick aims where the pointer is, and the camera held between ceiling and floor; after it
// the pointer, the render mode and the whole-screen window are back.
struct HybridSeen {
    int calls = 0;
    int32_t aimX = 0, aimY = 0, mode = -1, z = 0;
    int32_t window[4] = {};
};
HybridSeen hybridSeen;

TEST_F(Loop2DStepTest, TheHybridViewAimsWhereThePointerIsInIt) {
    gameHooks.prepareViewSprites = [] {
        if (hybridSeen.calls++) return;
        hybridSeen.aimX = aimPointX;
        hybridSeen.aimY = aimPointY;
        hybridSeen.mode = currentRendmode;
        hybridSeen.z = editorPos.z;
        const int32_t window[4] = {viewWindowX1, viewWindowY1, viewWindowX2, viewWindowY2};
        memcpy(hybridSeen.window, window, sizeof window);
    };
    hybrid2d3dMode = 1;
    hybrid2d3dSize = 4;
    struct Case {
        int x, y;          // the pointer
        int32_t cameraZ;   // before the frame
        int aimX, aimY, z; // in the 3D view
    } cases[] = {
        {500, 400, -4000, (500 - 476) * 4, (400 - 330) * 4, -4000},
        {600, 440, -4000, (600 - 476) * 4, (440 - 330) * 4, -4000},
        {478, 332, 5000, 12, 12, -1024}, // near the corner: held 12 pixels in; below the floor
        // The pointer's last column (xdim - 9) lies in the view; near the bottom: held 12 pixels in;
        // above the ceiling.
        {631, 448, -20000, (631 - 476) * 4, 480 - 13, -16384 + 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        hybridSeen = {};
        currentRendmode = 0;
        int32_t afterX = 0, afterY = 0;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                aimPointX = c.x;
                aimPointY = c.y;
                editorPos.z = c.cameraZ;
                input_mousePos = {c.x, c.y}; // the pointer follows the mouse, also over the view
                input_mouseDelta = {1, 0};
                hybridSeen.calls = 0;
                return true;
            }
            afterX = aimPointX;
            afterY = aimPointY;
            return false;
        });
        ASSERT_GT(hybridSeen.calls, 0);
        EXPECT_EQ(hybridSeen.aimX, c.aimX);
        EXPECT_EQ(hybridSeen.aimY, c.aimY);
        EXPECT_EQ(hybridSeen.mode, 0);
        EXPECT_EQ(hybridSeen.z, c.z);
        EXPECT_EQ(hybridSeen.window[0], 476);
        EXPECT_EQ(hybridSeen.window[1], 330);
        EXPECT_EQ(hybridSeen.window[2], 636);
        EXPECT_EQ(hybridSeen.window[3], 450);
        EXPECT_EQ(afterX, c.x);
        EXPECT_EQ(afterY, c.y);
        EXPECT_EQ(viewWindowX2, 639);
        EXPECT_EQ(viewWindowY2, 479);
    }
    hybrid2d3dMode = 0;
    gameHooks.prepareViewSprites = nullptr;
}

// The hints beside the pointer while a box is drawn: "SPR ONLY" with Ctrl over a real box of points (a
// Ctrl box whose corners meet picks a loop instead), "ALL" with End over a box of points or with right
// Shift over a box of sectors, and a plus with ' or a minus with ; for adding to or taking from the
// highlight. The pointer stands clear of the map, so nothing else is drawn there.
TEST_F(Loop2DStepTest, TheHintsBesideThePointerWhileABoxIsDrawn) {
    editorColorIndex[12] = 200; // the texts' colour, apart from every other 2D colour
    editorColorIndex[14] = 220; // the signs'
    struct Case {
        const char* name;
        bool sectorBox;
        int boxDx, boxDy; // the box's first corner from the pointer
        std::vector<int> keys;
        bool sprOnly, all, minus, plus;
    } cases[] = {
        {"Ctrl, a box", false, -100, -60, {EKEY_LCTRL}, true, false, false, false},
        {"right Ctrl, a box", false, -100, 0, {EKEY_RCTRL}, true, false, false, false},
        {"Ctrl, corners met", false, 0, 0, {EKEY_LCTRL}, false, false, false, false},
        {"no Ctrl", false, -100, -60, {}, false, false, false, false},
        {"End", false, -100, -60, {EKEY_END}, false, true, false, false},
        {"'", false, -100, -60, {EKEY_APOSTROPHE}, false, false, true, true},
        {";", false, -100, -60, {EKEY_SEMICOLON}, false, false, true, false},
        {"sector box, right Shift", true, -100, -60, {EKEY_RSHIFT}, false, true, false, false},
        {"sector box", true, -100, -60, {}, false, false, false, false},
        {"sector box, Ctrl", true, -100, -60, {EKEY_LCTRL}, false, false, false, false},
        {"sector box, ;", true, -100, -60, {EKEY_SEMICOLON}, false, false, true, false},
    };
    const int x = 560, y = 100;
    // Any pixel of the colour in the rectangle.
    auto anyIn = [](int x1, int y1, int x2, int y2, uint8_t colour) {
        for (int py = y1; py < y2; py++)
            for (int px = x1; px < x2; px++)
                if (pixelAt(px, py) == colour) return true;
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input_mousePos = {x, y};
        bool sprOnly = false, all = false, minus = false, plus = false, leftOfAll = true;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                // A box running from the last pass on, kept running by right Shift (points) or right
                // Alt (sectors) through this pass's key tests.
                if (c.sectorBox) {
                    selSectorCount = 0;
                    editor_keyState(EKEY_RALT) = 1;
                } else {
                    selWallSpriteCount = 0;
                    editor_keyState(EKEY_RSHIFT) = 1;
                }
                mouse2d.boxStartX = x + c.boxDx;
                mouse2d.boxStartY = y + c.boxDy;
                for (int k : c.keys)
                    editor_keyState(k) = 1;
                input_mouseDelta = {1, 0};
                return true;
            }
            sprOnly = anyIn(x + 6, y - 14, x + 6 + 64, y - 6, 200);
            all = anyIn(x + 6, y + 6, x + 6 + 24, y + 14, 200);
            leftOfAll = anyIn(x - 6, y + 6, x + 6, y + 14, 200); // "ALL" starts 6 pixels right
            minus = pixelAt(x + 12, y - 16) == 220 && pixelAt(x + 20, y - 16) == 220;
            plus = pixelAt(x + 16, y - 20) == 220 && pixelAt(x + 16, y - 12) == 220;
            return false;
        });
        EXPECT_EQ(sprOnly, c.sprOnly);
        EXPECT_EQ(all, c.all);
        EXPECT_FALSE(leftOfAll);
        EXPECT_EQ(minus, c.minus);
        EXPECT_EQ(plus, c.plus);
        memset(input_keyState, 0, sizeof input_keyState);
        selSectorCount = selWallSpriteCount = -1;
    }
}

// While the console is open a pass only draws and presents: the pointer does not follow the mouse, and
// neither the game's key hook nor the key tests run, so a key held meanwhile acts only once the console
// is closed.
TEST_F(Loop2DStepTest, AnOpenConsoleKeepsThePassToDrawingAndPresenting) {
    static int framesKeys, framesDrawn;
    framesKeys = framesDrawn = 0;
    gameHooks.frameKeys = [] {
        framesKeys++;
        editor_keyState(editorKeys[14]) = 1; // the first pass after the console leaves
    };
    gameHooks.beforeFrame = [] { framesDrawn++; };
    consoleShown = 1;
    aimPointX = 100;
    aimPointY = 100;
    const int32_t startX = startPosition.x;
    editorPos.x = -1000;
    struct {
        int32_t aimX = 0, aimY = 0;
        int keys = -1, drawn = 0;
        int16_t changed = -1;
        int32_t mapX = 0, mapY = 0;
        int16_t point = 0, line = 0;
    } whileOpen;
    // Nor are the map point and the picks under the pointer taken while it is open: what they held stays.
    pointerMapX = 77777;
    pointerMapY = -66666;
    pointHighlight = 3;
    lineHighlight = 5;
    std::vector<FeedStep> steps;
    steps.push_back(feedStep({feedMotion(300, 150), feedKey(SDL_SCANCODE_SCROLLLOCK, true)}));
    FeedStep close;
    close.pumps = 4;
    close.action = [&] {
        whileOpen.aimX = aimPointX;
        whileOpen.aimY = aimPointY;
        whileOpen.keys = framesKeys;
        whileOpen.drawn = framesDrawn;
        whileOpen.changed = mapChanged;
        whileOpen.mapX = pointerMapX;
        whileOpen.mapY = pointerMapY;
        whileOpen.point = pointHighlight;
        whileOpen.line = lineHighlight;
        consoleShown = 0;
    };
    steps.push_back(close);
    mapChanged = 0;
    feed.play(std::move(steps));
    editor_loop2D();
    gameHooks.frameKeys = nullptr;
    gameHooks.beforeFrame = nullptr;
    EXPECT_TRUE(feed.done());
    EXPECT_EQ(whileOpen.aimX, 100);
    EXPECT_EQ(whileOpen.aimY, 100);
    EXPECT_EQ(whileOpen.keys, 0);
    EXPECT_GE(whileOpen.drawn, 1) << "the passes still draw";
    EXPECT_EQ(whileOpen.changed, 0) << "Scroll Lock waits";
    EXPECT_EQ(whileOpen.mapX, 77777);
    EXPECT_EQ(whileOpen.mapY, -66666);
    EXPECT_EQ(whileOpen.point, 3);
    EXPECT_EQ(whileOpen.line, 5);
    EXPECT_EQ(framesKeys, 1);
    EXPECT_EQ(mapChanged, 1) << "Scroll Lock set the start once the console was closed";
    EXPECT_EQ(startPosition.x, -1000);
    EXPECT_NE(startX, -1000);
}

} // namespace

namespace {

// The free end of an outline being drawn is a wall of its own: with tags it has its caption, also when
// the outline is that one point and the zoom is below the one that captions every wall.
TEST_F(Loop2DStepTest, TheFreeEndOfAnOutlineWithTagsIsCaptioned) {
    static std::vector<int> seen;
    gameHooks.wallText2D = [](int w) -> const char* {
        seen.push_back(w);
        return "0,5";
    };
    for (const int32_t startZoom : {700, 768}) {
        SCOPED_TRACE(startZoom);
        zoom = zoomTarget = startZoom;
        const int end = numwalls;
        std::vector<int> drawn;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                newnumwalls = end; // one point: the free end
                walls[end] = walls[0];
                walls[end].lotag = 5;
                walls[end].hitag = 0;
                walls[end].point2 = int16_t(end);
                seen.clear();
                return true;
            }
            drawn = seen;
            newnumwalls = -1;
            return false;
        });
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), end), 1);
        if (startZoom < 768) {
            EXPECT_EQ(drawn, std::vector<int>{end});
        }
    }
    gameHooks.wallText2D = nullptr;
}

// A 3D mode the platform refuses keeps the 2D mode as it was: the error is shown, the 2D-mode key is
// taken, and the camera keeps the height it has in 2D (the one it had on entry comes back only on a
// real leave); the next request leaves.
TEST_F(Loop2DStepTest, AThreeDModeThatCannotBeSetKeepsTheTwoDModeGoing) {
    LogCapture log;
    log.attach();
    editorPos.z = -512;
    int32_t heightSeen = 0, keySeen = -1, tagSeen = -1;
    runLoopInStep([&](int pass) {
        if (pass == 0) {
            editorPos.z = 4000;
            // No mode listed and the window to be made anew: a fullscreen mode cannot be had.
            videoModeCount = 0;
            sdlayer_modeListValid = 1;
            sdlayer_resetRequested = 1;
            fullscreen = 1;
            return false;
        }
        heightSeen = editorPos.z;
        keySeen = editor_keyState(editorKeys[14]);
        tagSeen = videoModeTag;
        fullscreen = 0;
        sdlayer_modeListValid = 0;
        sdlayer_resetRequested = 0;
        return false;
    });
    EXPECT_EQ(passNumber, 2);
    EXPECT_TRUE(log.contains("640 * 480 not supported in this graphics mode"));
    EXPECT_EQ(heightSeen, 4000);
    EXPECT_EQ(keySeen, 0);
    EXPECT_NE(tagSeen, VIDEO_MODE_TAG_3D);
    EXPECT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
    EXPECT_EQ(editorPos.z, -512);
}

// A status message holds the line for 360 ticks (3 seconds at 120 a second) from the moment a message
// function puts it there: the line held an older message, long gone; the message is said through each of
// the functions that write the line, then the clock moves on over two passes; the pass after those draws
// the line. At 359 ticks old the message is still the line, at 360 the position and counts take it back.
// A notice, and a failure that must not pass unread, stay drawn long past that, until the user acts. The
// message ends left of column 264, where the counts begin: the counts' colour there shows which text
// holds the line, and the message's pixels are read against the glyphs of the 8x8 font, one bit a pixel.
TEST_F(Loop2DStepTest, AStatusMessageHoldsTheLineForExactly360Ticks) {
    whiteColorIndex = 15; // the texts' colour apart from the status bar's shading and the 2D colours
    const std::string message = "Kept as E2L7-recovered.map";
    ASSERT_LT(8 + 8 * int(message.size()), 264);
    struct Way {
        const char* name;
        void (*say)(const char* text);
        bool lasting;
    };
    static const Way ways[] = {
        {"printmessage16", [](const char* t) { printmessage16("%s", t); }, false},
        {"editor_reportResult", [](const char* t) { editor_reportResult("%s", t); }, false},
        {"editor_reportResultAs", [](const char* t) { editor_reportResultAs("logged only", t); }, false},
        {"editor_reportFailure", [](const char* t) { editor_reportFailure("^13%s", t); }, false},
        {"editor_reportNotice", [](const char* t) { editor_reportNotice("^14%s", t); }, true},
        {"editor_reportLastingFailure", [](const char* t) { editor_reportLastingFailure("^13%s", t); }, true},
    };
    for (const Way& way : ways)
        for (const int32_t age : {0, 359, 360, 361, 5000}) {
            SCOPED_TRACE(testing::Message() << way.name << " " << age);
            const bool shown = way.lasting || age < 360;
            int32_t said = -1, drawnAt = -2;
            int countsPixels = -1, glyphMismatches = -1;
            bool lineDrawn = false;
            runLoopInStep([&](int pass) {
                input_mouseDelta = {1, 0}; // every pass draws
                if (pass == 0) {
                    printmessage16("An older line");
                    setTick(timer_tickCount + 5000);
                    return true;
                }
                if (pass == 1) {
                    said = timer_tickCount;
                    way.say(message.c_str());
                    setTick(said + age / 2);
                    return true;
                }
                if (pass == 2) {
                    setTick(said + age);
                    return true;
                }
                input_mouseDelta = {0, 0};
                drawnAt = timer_tickCount;
                countsPixels = 0;
                sdlayer_lockFrame();
                for (int y = 464; y < 472; y++) {
                    const uint8_t* row = frameBuffer + size_t(y) * frameBytesPerLine;
                    countsPixels += int(std::count(row + 264, row + 640, uint8_t(15)));
                }
                sdlayer_unlockFrame();
                glyphMismatches = statusGlyphMismatches(message, 15);
                lineDrawn = hasColour(8, 464, 15, 471, 15);
                return false;
            });
            ASSERT_EQ(drawnAt, said + age);
            EXPECT_EQ(countsPixels == 0, shown);
            EXPECT_EQ(glyphMismatches == 0, shown) << glyphMismatches << " pixels off the message's glyphs";
            EXPECT_TRUE(lineDrawn); // the message, or the position's "x" in its place
            statusLineText[0] = 0;
            editor_releaseNotice();
            setTick(1000);
        }
}

// After a refused 3D mode the 2D mode goes on with its own rows: the map is drawn down to row 453 (480
// less the status bar's 26 rows), so Shift's dashed vertical guide ends there and leaves the status bar
// alone; and F6's "Wall N" (palette colour 11) goes 32 rows below the panel top, 144 rows above the
// screen's bottom: rows 368 to 375.
TEST_F(Loop2DStepTest, AfterARefusedThreeDModeTheMapAndThePanelKeepTheirRows) {
    gameHooks.wallPanel = nullptr;
    const auto columnHas = [](int x, int y0, int y1, uint8_t colour) {
        int n = 0;
        sdlayer_lockFrame();
        for (int y = y0; y <= y1; y++)
            n += frameBuffer[size_t(y) * frameBytesPerLine + x] == colour;
        sdlayer_unlockFrame();
        return n;
    };
    const auto rowsHold = [](int y0, int y1, uint8_t colour) {
        int n = 0;
        sdlayer_lockFrame();
        for (int y = y0; y <= y1; y++)
            n += int(std::count(frameBuffer + size_t(y) * frameBytesPerLine,
                                frameBuffer + size_t(y) * frameBytesPerLine + xdim, colour));
        sdlayer_unlockFrame();
        return n;
    };
    editorColorIndex[15] = 251; // the guide's colour apart from the status bar's shading
    const uint8_t guide = 251;
    int guideAbove = 0, guideInBar = -1, wallText = 0, textBelow = -1, guideColumn = -1;
    int32_t mapRows = 0;
    runLoopInStep([&](int pass) {
        if (pass == 0) {
            videoModeCount = 0; // a fullscreen mode that cannot be had, as above
            sdlayer_modeListValid = 1;
            sdlayer_resetRequested = 1;
            fullscreen = 1;
            editor_keyState(EKEY_LSHIFT) = 1;
            input_mouseDelta = {1, 0}; // the next pass draws
            return false;
        }
        if (pass == 1) {
            fullscreen = 0;
            sdlayer_modeListValid = 0;
            sdlayer_resetRequested = 0;
            mapRows = ydim2d;
            guideColumn = aimPointX;
            guideAbove = columnHas(aimPointX, 446, 453, guide);
            guideInBar = columnHas(aimPointX, 454, 479, guide);
            editor_keyState(EKEY_LSHIFT) = 0;
            input_mouseDelta = {0, 0};
            pointHighlight = -1;
            lineHighlight = 3;
            editor_keyState(EKEY_F6) = 1;
            return true;
        }
        editor_keyState(EKEY_F6) = 0;
        wallText = rowsHold(368, 375, 11);
        textBelow = rowsHold(376, 479, 11);
        return false;
    });
    EXPECT_EQ(passNumber, 3);
    EXPECT_EQ(guideColumn, 100);
    EXPECT_EQ(mapRows, 454);
    EXPECT_GT(guideAbove, 0);
    EXPECT_EQ(guideInBar, 0);
    EXPECT_GT(wallText, 0);
    EXPECT_EQ(textBelow, 0);
}

// The buffers of the next mode refused once, then given: a 3D mode that fails this way after the
// engine lost its mode (no mode tag) is followed by the 2D mode set again.
int loop2dRefusedBuffers = 0;
void* loop2dRefuseOnce(size_t count, size_t size) {
    if (loop2dRefusedBuffers++ == 0) return nullptr;
    return memory_tryCalloc(count, size);
}

// With the mode lost (the tag 0) and the 3D mode refused, leaving sets the 2D mode again and stays:
// the next pass runs in a 2D mode (its tag the mode's width and height), not in no mode at all.
TEST_F(Loop2DStepTest, ALostModeIsSetAgainInTwoDWhenTheThreeDModeFails) {
    int32_t tagSeen = -1;
    runLoopInStep([&](int pass) {
        if (pass == 0) {
            videoModeTag = 0;
            loop2dRefusedBuffers = 0;
            videomode_allocator = loop2dRefuseOnce;
            return false;
        }
        tagSeen = videoModeTag;
        videomode_allocator = memory_tryCalloc;
        return false;
    });
    videomode_allocator = memory_tryCalloc;
    EXPECT_EQ(passNumber, 2);
    EXPECT_GE(loop2dRefusedBuffers, 2); // refused for the 3D mode, given for the 2D one
    EXPECT_EQ(tagSeen, (640 << 16) | 480);
    EXPECT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
}

// Sprite captions: only sprites in use in a sector of the map (a sector number past the last is a
// broken record, not a sector).
TEST_F(Loop2DStepTest, OnlySpritesInASectorOfTheMapHaveCaptions) {
    static std::vector<int> shown;
    gameHooks.spriteText2D = [](int i) -> const char* {
        shown.push_back(i);
        return "S";
    };
    for (int k = 0; k < 3; k++) {
        const int i = insertsprite(0, 0);
        ASSERT_EQ(i, k);
        sprites[i].x = -1500 + 500 * k;
        sprites[i].y = 0;
    }
    sprites[1].sectnum = int16_t(numsectors);
    sprites[2].sectnum = -1;
    pointHighlight = -1;
    selectionLock = 1;
    shown.clear();
    runLoopInStep([](int) { return false; });
    selectionLock = 0;
    EXPECT_EQ(shown, std::vector<int>{0});
    gameHooks.spriteText2D = nullptr;
}

// In relative mouse mode the pointer follows the motion only while the mouse is taken and the window
// is active; the motion seen otherwise is dropped.
TEST_F(Loop2DStepTest, RelativeMotionMovesThePointerOnlyInAnActiveWindow) {
    struct Case {
        uint8_t mouseActive, appActive;
        int32_t dx, dy, x, y;
    } cases[] = {{1, 1, 5, 0, 205, 100},
                 {1, 0, 5, 0, 200, 100},
                 {0, 1, 5, 0, 200, 100},
                 // Past the right and the bottom edge: held 9 pixels inside each, by its own side.
                 {1, 1, 1000, 900, 640 - 9, 480 - 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mouseActive) << int(c.appActive));
        int32_t seen = 0, seenY = 0;
        InputPoint left{1, 1};
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                mouseLockedToWindow = 1; // the capture is kept
                input_grabWanted = 1;
                input_mouseGrabbed = 1;
                input_mouseActive = c.mouseActive;
                input_appActive = c.appActive;
                aimPointX = 200;
                aimPointY = 100;
                input_mouseDelta = {c.dx, c.dy};
                return true;
            }
            seen = aimPointX;
            seenY = aimPointY;
            left = input_mouseDelta;
            mouseLockedToWindow = 0;
            input_grabWanted = 0;
            input_mouseGrabbed = 0;
            input_mouseActive = 1;
            input_appActive = 1;
            return false;
        });
        EXPECT_EQ(seen, c.x);
        EXPECT_EQ(seenY, c.y);
        EXPECT_EQ(left.x, 0);
    }
}

// A tagged sector whose wall range runs past the map's walls (a broken record) has no caption: its
// middle would come from walls that are not there. Nor has one of no walls, or of a negative count.
TEST_F(Loop2DStepTest, ASectorWhoseWallsRunPastTheMapsHasNoCaption) {
    gameHooks.sectorText2D = [](int) -> const char* { return "5,6"; };
    editorColorIndex[7] = 250; // the caption's colours (250, border 247) apart from everything else
    sectors[1].lotag = 6;
    // The records past the map's walls as a larger map could have left them: points of the room, so a
    // caption from them would lie on the screen.
    for (int w = numwalls; w < numwalls + 4; w++)
        walls[w] = walls[w - 4];
    struct Case {
        int extra; // walls past the map's in sector 1's range
        bool captioned;
    } cases[] = {{0, true}, {4, false}, {-4, false}, {-8, false}}; // no walls, or fewer than none
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        bool seen = !c.captioned;
        const int16_t wallCount = sectors[1].wallnum;
        runLoopInStep([&](int pass) {
            if (pass == 0) {
                sectors[1].wallnum = int16_t(wallCount + c.extra);
                input_mouseDelta = {1, 0}; // a moved mouse draws the next pass
                return true;
            }
            seen = hasColour(0, 0, 639, 453, 247);
            sectors[1].wallnum = wallCount;
            input_mouseDelta = {0, 0};
            return false;
        });
        EXPECT_EQ(seen, c.captioned);
    }
    gameHooks.sectorText2D = nullptr;
}

} // namespace

namespace {

// --- A map with several faults at once, opened through the file menu ---------------------------------

struct FaultyRoom {
    int32_t x0, y0, x1, y1, floorz, ceilingz;
};
// The faulty map's sectors in file order: rectangles whose walls run from the top-left corner clockwise on
// the screen (top, right, bottom, left), so sector k owns walls 4k .. 4k + 3. Sectors 1 and 2 are broken
// (the file gives them two walls of their four, and none), 4 and 5 stand over 1 and 0 in bunches 1 and 0,
// and 3 and 6 share a wall that the file leaves unjoined.
constexpr FaultyRoom kFaultyRooms[] = {
    {-7168, -2560, -3072, 3584, 512, -15872},    // 0 west
    {-3072, -2560, 1024, 3584, 256, -15872},     // 1 broken: wallnum 2
    {1024, -2560, 4096, 3584, 768, -14336},      // 2 broken: wallnum 0
    {4096, -2560, 9216, 3584, 1024, -13312},     // 3 east
    {-3072, -2560, 1024, 3584, -15872, -30720},  // 4 over 1
    {-7168, -2560, -3072, 3584, -15872, -30720}, // 5 over 0
    {4096, 3584, 9216, 6400, 640, -12800},       // 6 north-east
};

// Sprites of the faulty map (all floor sprites, whose height range is their sector's ceiling to floor).
struct FaultySprite {
    int16_t sectnum;
    int32_t x, y, z;
    int16_t statnum;
    int16_t repairedSector; // after the open; -1: free
};
constexpr FaultySprite kFaultySprites[] = {
    {0, -5000, 1000, 0, 0, 0},       // in its sector
    {1, -1000, 500, 0, 1, -1},       // in broken sector 1: goes with it
    {0, 6000, -1000, 100, 0, 1},     // listed in 0, lies in 3 within 0's heights: moved
    {3, 7000, 2000, 0, 2, 1},        // in 3, which becomes 1
    {6, -6000, -2000, -20000, 0, 4}, // lies in 0 and 5 above 6's ceiling: left in 6
    {4, -4000, 0, -22000, 1, 0},     // lies in 0 and 5, within 4's heights: the first of them takes it
    {2, 2000, 0, 0, 0, -1},          // in broken sector 2: goes with it
    {4000, 6000, 5000, 0, 3, 4},     // a sector past the map's: the reader puts it in 6
    {0, -5500, 500, 0, 2000, -1},    // a status past the lists': the reader removes it
    {3, 20000, 0, 0, 0, 1},          // in no sector: left in 3
    {4096, -5200, 700, 0, 1024, -1}, // free in the file
};

std::string readFileBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        fclose(f);
    }
    return bytes;
}

// Old wall -> wall after the repair: the walls of sectors 1 and 2 (4 .. 11) are gone, the later ones move
// down by 8.
int repairedWall(int w) {
    return w < 4 ? w : w >= 12 ? w - 8 : -1;
}

GenMap faultyMap() {
    GenMap map;
    map.startX = -6000;
    map.startY = -1500;
    map.startZ = -8000;
    map.startAngle = 300;
    map.startSector = 0;
    for (const FaultyRoom& r : kFaultyRooms)
        genmap_addSector(map, {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}, r.floorz, r.ceilingz);
    // Every field apart from its neighbours and from the other records' (heights flat: no slope bit).
    for (int k = 0; k < int(map.sectors.size()); k++) {
        GenSector& s = map.sectors[k];
        s.ceilingstat = uint16_t(0x10 << (k % 3));
        s.floorstat = uint16_t(0x4 << (k % 2));
        s.ceilingpicnum = int16_t(100 + k);
        s.floorpicnum = int16_t(200 + 3 * k);
        s.ceilingshade = int8_t(k - 4);
        s.floorshade = int8_t(9 - 2 * k);
        s.ceilingpal = uint8_t(10 + k);
        s.floorpal = uint8_t(20 + 2 * k);
        s.ceilingxpanning = uint8_t(30 + k);
        s.floorxpanning = uint8_t(40 + 3 * k);
        s.ceilingypanning = uint8_t(50 + k);
        s.floorypanning = uint8_t(60 + 5 * k);
        s.visibility = uint8_t(70 + k);
        s.fogpal = uint8_t(1 + k);
        s.lotag = int16_t(900 + k);
        s.hitag = int16_t(950 + 7 * k);
        s.extra = int16_t(1000 + 11 * k);
    }
    for (int w = 0; w < int(map.walls.size()); w++) {
        GenWall& g = map.walls[w];
        g.cstat = uint16_t((w * 37) & 0x3FF); // below the room-over-room bits
        g.picnum = int16_t(300 + w);
        g.overpicnum = int16_t(400 + 2 * w);
        g.shade = int8_t(w - 14);
        g.pal = uint8_t(3 + w);
        g.xrepeat = uint8_t(8 + w);
        g.yrepeat = uint8_t(40 - w);
        g.xpanning = uint8_t(5 * w);
        g.ypanning = uint8_t(7 * w + 1);
        g.lotag = int16_t(700 + w);
        g.hitag = int16_t(600 + 3 * w);
        g.extra = 0; // the game's value for a wall without a floor link
    }
    genmap_joinSectors(map, 0, 1);
    genmap_joinSectors(map, 1, 2);
    genmap_joinSectors(map, 2, 3);
    genmap_joinSectors(map, 4, 5);
    genmap_stackSectors(map, 0, 5, 0);
    genmap_stackSectors(map, 1, 4, 1);
    // The east sector's right wall names the west sector's left wall, which runs nowhere near it.
    map.walls[13].nextwall = 3;
    map.walls[13].nextsector = 0;
    map.sectors[1].wallnum = 2;
    map.sectors[2].wallnum = 0;
    for (size_t i = 0; i < std::size(kFaultySprites); i++) {
        const FaultySprite& f = kFaultySprites[i];
        const int n = int(i);
        GenSprite s;
        s.x = f.x;
        s.y = f.y;
        s.z = f.z;
        s.sectnum = f.sectnum;
        s.statnum = f.statnum;
        s.cstat = uint16_t(0x20 | (n % 2 ? 0x04 : 0x08) | (n % 3 == 0 ? 0x80 : 0));
        s.picnum = int16_t(11 + 3 * n);
        s.shade = int8_t(5 - n);
        s.pal = uint8_t(2 + n);
        s.clipdist = uint8_t(40 + n);
        s.blend = uint8_t(n % 4);
        s.xrepeat = uint8_t(20 + n);
        s.yrepeat = uint8_t(50 + 2 * n);
        s.xoffset = int8_t(n + 1);
        s.yoffset = int8_t(-2 - n);
        s.ang = int16_t(100 * n + 37);
        s.owner = -1; // the game's value for a sprite that is not its marker
        s.xvel = int16_t(10 + n);
        s.yvel = int16_t(-20 - n);
        s.zvel = int16_t(30 + 2 * n);
        s.lotag = int16_t(1100 + n);
        s.hitag = int16_t(1200 + n);
        s.extra = int16_t(300 + n);
        map.sprites.push_back(s);
    }
    return map;
}

// The repaired map, worked out from the faults: sectors 1 and 2 gone with their walls and sprites; the
// west sector's wall towards 1 and the east sector's towards 2 one-sided; the east sector's wrong link
// dropped; east and north-east joined; the upper rooms joined as before; the west sector's ceiling links
// renumbered and the room over 1 without its floor links (its floor keeps its bunch, 1).
struct RepairedMap {
    std::vector<sector> sectors;
    std::vector<wall> walls;
};
RepairedMap repairedFaultyMap(const GenMap& file) {
    RepairedMap m;
    const int kept[] = {0, 3, 4, 5, 6};
    for (int old : kept) {
        const GenSector& g = file.sectors[old];
        sector s;
        static_assert(sizeof s == sizeof g);
        memcpy(&s, &g, sizeof s);
        s.wallptr = int16_t(4 * m.sectors.size());
        m.sectors.push_back(s);
        for (int k = 0; k < 4; k++) {
            const GenWall& gw = file.walls[4 * old + k];
            wall w;
            static_assert(sizeof w == sizeof gw);
            memcpy(&w, &gw, sizeof w);
            w.point2 = int16_t(repairedWall(gw.point2));
            w.nextwall = w.nextsector = -1;
            m.walls.push_back(w);
        }
    }
    const auto join = [&m](int a, int sa, int b, int sb) {
        m.walls[a].nextwall = int16_t(b);
        m.walls[a].nextsector = int16_t(sb);
        m.walls[b].nextwall = int16_t(a);
        m.walls[b].nextsector = int16_t(sa);
    };
    join(6, 1, 16, 4);  // east's bottom and north-east's top, joined anew
    join(11, 2, 13, 3); // the upper rooms
    for (int k = 0; k < 4; k++) {
        m.walls[k].lotag = int16_t(12 + k); // west's ceiling links, to the room over it
        m.walls[12 + k].extra = int16_t(k);
        // The room over 1 lost its floor links; the game gives a wall without one extra 0.
        m.walls[8 + k].cstat &= uint16_t(~0x800);
        m.walls[8 + k].extra = 0;
    }
    return m;
}

#define EXPECT_FIELD(field) EXPECT_EQ(is.field, want.field) << what << " ." #field

void expectSector(const sector& is, const sector& want, const std::string& what) {
    EXPECT_FIELD(wallptr);
    EXPECT_FIELD(wallnum);
    EXPECT_FIELD(ceilingz);
    EXPECT_FIELD(floorz);
    EXPECT_FIELD(ceilingstat);
    EXPECT_FIELD(floorstat);
    EXPECT_FIELD(ceilingpicnum);
    EXPECT_FIELD(ceilingheinum);
    EXPECT_FIELD(ceilingshade);
    EXPECT_FIELD(ceilingpal);
    EXPECT_FIELD(ceilingxpanning);
    EXPECT_FIELD(ceilingypanning);
    EXPECT_FIELD(floorpicnum);
    EXPECT_FIELD(floorheinum);
    EXPECT_FIELD(floorshade);
    EXPECT_FIELD(floorpal);
    EXPECT_FIELD(floorxpanning);
    EXPECT_FIELD(floorypanning);
    EXPECT_FIELD(visibility);
    EXPECT_FIELD(fogpal);
    EXPECT_FIELD(lotag);
    EXPECT_FIELD(hitag);
    EXPECT_FIELD(extra);
}

void expectWall(const wall& is, const wall& want, const std::string& what) {
    EXPECT_FIELD(x);
    EXPECT_FIELD(y);
    EXPECT_FIELD(point2);
    EXPECT_FIELD(nextwall);
    EXPECT_FIELD(nextsector);
    EXPECT_FIELD(cstat);
    EXPECT_FIELD(picnum);
    EXPECT_FIELD(overpicnum);
    EXPECT_FIELD(shade);
    EXPECT_FIELD(pal);
    EXPECT_FIELD(xrepeat);
    EXPECT_FIELD(yrepeat);
    EXPECT_FIELD(xpanning);
    EXPECT_FIELD(ypanning);
    EXPECT_FIELD(lotag);
    EXPECT_FIELD(hitag);
    EXPECT_FIELD(extra);
}

void expectSprite(const sprite& is, const GenSprite& want, int16_t sectnum, const std::string& what) {
    EXPECT_FIELD(x);
    EXPECT_FIELD(y);
    EXPECT_FIELD(z);
    EXPECT_FIELD(cstat);
    EXPECT_FIELD(picnum);
    EXPECT_FIELD(shade);
    EXPECT_FIELD(pal);
    EXPECT_FIELD(clipdist);
    EXPECT_FIELD(blend);
    EXPECT_FIELD(xrepeat);
    EXPECT_FIELD(yrepeat);
    EXPECT_FIELD(xoffset);
    EXPECT_FIELD(yoffset);
    EXPECT_EQ(is.sectnum, sectnum) << what << " .sectnum";
    EXPECT_FIELD(statnum);
    EXPECT_FIELD(ang);
    EXPECT_FIELD(owner);
    EXPECT_FIELD(xvel);
    EXPECT_FIELD(yvel);
    EXPECT_FIELD(zvel);
    EXPECT_FIELD(lotag);
    EXPECT_FIELD(hitag);
    EXPECT_FIELD(extra);
}

#undef EXPECT_FIELD

// The map in memory against the repaired one. `spriteOf` names, for each sprite of the faulty file that
// is kept, the slot it is expected in (-1 for a sprite expected free).
void expectRepairedMap(const RepairedMap& want, const GenMap& file, const std::vector<int>& spriteOf,
                       const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(numsectors, int(want.sectors.size()));
    ASSERT_EQ(numwalls, int(want.walls.size()));
    for (int s = 0; s < numsectors; s++)
        expectSector(sectors[s], want.sectors[s], "sector " + std::to_string(s));
    for (int w = 0; w < numwalls; w++)
        expectWall(walls[w], want.walls[w], "wall " + std::to_string(w));
    int inUse = 0;
    for (size_t i = 0; i < file.sprites.size(); i++) {
        const int slot = spriteOf[i];
        if (slot < 0) continue;
        ++inUse;
        expectSprite(sprites[slot], file.sprites[i], kFaultySprites[i].repairedSector,
                     "sprite " + std::to_string(i) + " in slot " + std::to_string(slot));
        // The lists agree with the records.
        bool listed = false;
        for (int k = headspritesect[sprites[slot].sectnum]; k >= 0; k = nextspritesect[k])
            listed |= k == slot;
        EXPECT_TRUE(listed) << "sprite " << i << " in its sector's list";
    }
    EXPECT_EQ(Numsprites, inUse);
}

// A map with two broken sectors side by side (the repair must walk them from the last), room-over-room
// links into the walls they take along, a sector pair the file leaves unjoined, a wrong link, and sprites
// in the wrong sector, in broken ones, past the sectors and past the lists, opened through the file menu
// (Esc, L, Enter in the browser): the open's repair gives the map worked out for it, field by field; the
// file stays as it was until the menu's save, which writes the repaired map.
TEST_F(Loop2DTest, AFaultyMapOpenedThroughTheFileMenuIsRepairedAndSavedAsRepaired) {
    ASSERT_GE(loadTwoRoomsWithTheCameraInside(tempDir()), 0);
    const Loop2DInFolder here(tempDir());
    ASSERT_TRUE(here.moved);
    const std::string folder = tempDir() + "/faulty/";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const GenMap file = faultyMap();
    // The walls the repair's expectations name.
    ASSERT_EQ(genmap_findWall(file, 9216, 3584, 4096, 3584), 14);
    ASSERT_EQ(genmap_findWall(file, 4096, 3584, 9216, 3584), 24);
    ASSERT_EQ(genmap_findWall(file, -3072, 3584, -3072, -2560), 7);
    ASSERT_EQ(file.walls[19].nextwall, 21);
    ASSERT_EQ(file.walls[0].lotag, 20);
    const std::string path = folder + "faulty.map";
    ASSERT_EQ(genmap_writeFile(path, file, 9), 0);
    const std::vector<uint8_t> original = genmap_write(file, 9);
    snprintf(browserFolder, sizeof browserFolder, "%s", folder.c_str());
    mapChanged = 0;
    fixmaponsave_sprites = 1;
    LogCapture log{LOG_INFO};
    log.attach();

    RepairedMap opened;
    std::vector<sprite> openedSprites;
    std::vector<int> greyedAfterOpen;
    std::string onDiskAfterOpen, boardAfterOpen;
    LoopStep afterOpen{LoopStep::Run};
    afterOpen.run = [&] {
        opened.sectors.assign(sectors, sectors + numsectors);
        opened.walls.assign(walls, walls + numwalls);
        openedSprites.assign(sprites, sprites + MAXSPRITES);
        for (int sector = 0; sector < numsectors; sector++)
            if (highlightBit(yaxGraySectors, sector)) greyedAfterOpen.push_back(sector);
        onDiskAfterOpen = readFileBytes(path);
        boardAfterOpen = boardName;
    };
    LoopStep load{LoopStep::Text}, save{LoopStep::Text};
    load.file = "l";
    save.file = "s";
    int ax, ay;
    screenOf(-1024, 0, &ax, &ay);
    play({motion(ax, ay), down(SDL_SCANCODE_ESCAPE), up(SDL_SCANCODE_ESCAPE), load, down(SDL_SCANCODE_RETURN),
          up(SDL_SCANCODE_RETURN), motion(ax + 1, ay), afterOpen, down(SDL_SCANCODE_ESCAPE),
          up(SDL_SCANCODE_ESCAPE), save, motion(ax + 2, ay), down(SDL_SCANCODE_KP_ENTER),
          up(SDL_SCANCODE_KP_ENTER)});
    editor_loop2D();
    EXPECT_EQ(boardAfterOpen, path);
    EXPECT_EQ(onDiskAfterOpen, std::string(original.begin(), original.end())) << "the open wrote the file";

    const RepairedMap want = repairedFaultyMap(file);
    std::vector<int> slots;
    for (size_t i = 0; i < std::size(kFaultySprites); i++)
        slots.push_back(kFaultySprites[i].repairedSector >= 0 ? int(i) : -1);
    {
        SCOPED_TRACE("after the open");
        ASSERT_EQ(opened.sectors.size(), want.sectors.size());
        ASSERT_EQ(opened.walls.size(), want.walls.size());
        for (size_t s = 0; s < want.sectors.size(); s++)
            expectSector(opened.sectors[s], want.sectors[s], "sector " + std::to_string(s));
        for (size_t w = 0; w < want.walls.size(); w++)
            expectWall(opened.walls[w], want.walls[w], "wall " + std::to_string(w));
        for (size_t i = 0; i < std::size(kFaultySprites); i++) {
            if (slots[i] < 0)
                EXPECT_EQ(openedSprites[i].statnum, MAXSTATUS) << "sprite " << i << " free";
            else
                expectSprite(openedSprites[i], file.sprites[i], kFaultySprites[i].repairedSector,
                             "sprite " + std::to_string(i));
        }
    }
    // Seen from the start's height in the lower storey, the 2D view greys out the two rooms over it, by
    // their numbers after the repair (the west and north-east rooms stay in sight).
    EXPECT_EQ(greyedAfterOpen, (std::vector<int>{2, 3}));
    EXPECT_TRUE(log.has(LOG_WARNING, "Deleting sector 2 with corrupt .wallnum"));
    EXPECT_TRUE(log.has(LOG_WARNING, "Deleting sector 1 with corrupt .wallnum"));
    EXPECT_TRUE(log.has(LOG_INFO, "Changed sectnum of sprite #2 from 0 to 1"));
    EXPECT_TRUE(log.has(LOG_INFO, "Changed sectnum of sprite #5 from 2 to 0"));
    EXPECT_FALSE(log.contains("sprite #4 from"));
    EXPECT_FALSE(log.contains("sprite #9 from"));
    // Leaving the 2D mode repaired again and found nothing more.
    expectRepairedMap(want, file, slots, "on leaving");
    EXPECT_EQ(mapChanged, 0);

    // The save wrote the repaired map; read back, its sprites are the kept ones in order.
    ASSERT_NE(readFileBytes(path), onDiskAfterOpen);
    int32_t position[3];
    int16_t angle = 0, sectnum = 0;
    ASSERT_EQ(engineReadMap(path.c_str(), 8, position, &angle, &sectnum), 0);
    std::vector<int> savedSlots;
    int next = 0;
    for (int slot : slots)
        savedSlots.push_back(slot < 0 ? -1 : next++);
    expectRepairedMap(want, file, savedSlots, "read back");
    EXPECT_EQ(position[0], file.startX);
    EXPECT_EQ(position[1], file.startY);
    EXPECT_EQ(position[2], file.startZ);
    EXPECT_EQ(angle, file.startAngle);
    EXPECT_EQ(sectnum, 0);
}

} // namespace
