// The 3D mode's pieces that do not need a window: the velocities of the tick handler, the aim point's
// clamp, the map-hack key, the grid snap of placed sprites, the pick ray's z, the crosshair and the
// notes over the view.
#include "editor/views/editor3d.h"

#include "editor/services/editstate.h"
#include "editor/files/mapio.h"
#include "editor/services/settings.h"
#include "engine/video/engine.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/gl/glcvars.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"
#include "tools/render/render_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class Editor3dTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        input_identityKeyRemap();
        osd_init();
        log.attach();
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    // The two-room map loaded, the camera in the first room at walking height. Sector 2 is a third room,
    // apart from them, in the map's corner: 520192 to 524288 in x and -524288 to -520192 in y.
    void loadRooms() {
        GenMap map = genmap_twoRooms();
        genmap_addSector(map, {{520192, -524288}, {524288, -524288}, {524288, -520192}, {520192, -520192}});
        for (GenSector& s : map.sectors)
            s.ceilingz = -32768; // room for the walking height
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        snprintf(boardName, sizeof boardName, "%s/testmap.map", tempDir().c_str());
        editorPos = {-1024, 0, -58 * 256};
        editorSector = 0;
    }
    // A 640x480 view of the default aspect from `pos`, looking along angle 0 at `horizon`.
    void viewFrom(vec3_t pos, int32_t horizon) {
        xdim = 640;
        ydim = 480;
        setaspect(65536, 65536);
        editorPos = pos;
        editorAngle = 0;
        editorHorizon = horizon;
    }
    // S pressed with the pointer in the middle of the view and the aim on `index` of kind `kind` in
    // sector 0, the map unchanged so far; the key is taken.
    void pressS(int32_t kind, int16_t index, int32_t lock = 0) {
        gridLock = lock;
        input_mousePos = {320, 240};
        mapChanged = 0;
        aimKind = kind;
        aimSector = 0;
        aimIndex = index;
        input_keyState[0x1F] = 1;
        editor_input3D();
        EXPECT_EQ(input_keyState[0x1F], 0);
    }
    LogCapture log{LOG_INFO};
};

TEST_F(Editor3dTest, TurningVelocityAcceleratesSettlesAndDecays) {
    input_keyState[editorKeys[2]] = 1; // turn left
    std::vector<int32_t> held;
    for (int tick = 1; tick <= 30; tick++) {
        editor_moveTimer();
        held.push_back(editorTurnVel);
    }
    EXPECT_EQ(std::vector<int32_t>(held.begin(), held.begin() + 4), std::vector<int32_t>({-4, -8, -12, -16}));
    EXPECT_EQ(held[27], -112);
    EXPECT_EQ(held[28], -115); // tick 29
    EXPECT_EQ(held[29], -115);
    input_keyState[editorKeys[2]] = 0;
    int ticks = 0;
    while (editorTurnVel != 0 && ticks < 100) {
        editor_moveTimer();
        ticks++;
    }
    EXPECT_EQ(ticks, 10);
}

TEST_F(Editor3dTest, ForwardVelocityAcceleratesSettlesAndDecays) {
    input_keyState[editorKeys[0]] = 1;
    std::vector<int32_t> held;
    for (int tick = 1; tick <= 26; tick++) {
        editor_moveTimer();
        held.push_back(editorForwardVel);
    }
    EXPECT_EQ(std::vector<int32_t>(held.begin(), held.begin() + 3), std::vector<int32_t>({10, 20, 30}));
    EXPECT_EQ(held[23], 240);
    EXPECT_EQ(held[24], 249); // tick 25
    EXPECT_EQ(held[25], 249);
    input_keyState[editorKeys[0]] = 0;
    int ticks = 0;
    while (editorForwardVel != 0 && ticks < 100) {
        editor_moveTimer();
        EXPECT_EQ(editorForwardVel, std::max(249 - 6 * (ticks + 1), 0));
        ticks++;
    }
    EXPECT_EQ(ticks, 42);
}

// Every walking velocity settles 6 short of its cap of 255, forwards, backwards and to either side.
TEST_F(Editor3dTest, EveryWalkingVelocitySettlesAtTwoHundredFortyNine) {
    struct Case {
        const char* name;
        std::vector<int> slots; // held keys by slot: 0 forward, 1 backward, 2 left, 3 right, 5 strafe
        int32_t* velocity;
        int32_t settled;
    } cases[] = {
        {"forward", {0}, &editorForwardVel, 249},
        {"backward", {1}, &editorForwardVel, -249},
        {"strafe left", {5, 2}, &editorStrafeVel, 249},
        {"strafe right", {5, 3}, &editorStrafeVel, -249},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(input_keyState, 0, sizeof input_keyState);
        editorForwardVel = editorStrafeVel = editorTurnVel = 0;
        for (int slot : c.slots)
            input_keyState[editorKeys[slot]] = 1;
        for (int tick = 1; tick <= 40; tick++)
            editor_moveTimer();
        EXPECT_EQ(*c.velocity, c.settled);
        EXPECT_EQ(editorTurnVel, 0);
    }
}

TEST_F(Editor3dTest, StrafingTakesTheTurnKeys) {
    input_keyState[editorKeys[5]] = 1;
    input_keyState[editorKeys[3]] = 1; // right
    editor_moveTimer();
    EXPECT_EQ(editorStrafeVel, -10);
    EXPECT_EQ(editorTurnVel, 0);
}

TEST_F(Editor3dTest, TheAimPointStaysTwelvePixelsInsideEvenANarrowWindow) {
    loadRooms();
    struct Case {
        int width, height, x, y, clampedX, clampedY;
    } cases[] = {{25, 25, 0, 100, 12, 12}, {640, 480, 700, -5, 627, 12}, {640, 480, 300, 200, 300, 200}};
    // The mouse is not captured without a button held: the aim point is the pointer's place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        xdim = c.width;
        ydim = c.height;
        input_mousePos = {c.x, c.y};
        editor_input3D();
        EXPECT_EQ(aimPointX, c.clampedX);
        EXPECT_EQ(aimPointY, c.clampedY);
    }
}

TEST_F(Editor3dTest, F9TwiceOnAMapWithoutMapHackFile) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    input_keyState[0x43] = 1;
    editor_input3D();
    EXPECT_EQ(input_keyState[0x43], 0);
    EXPECT_EQ(mapHackState, 2);
    EXPECT_TRUE(log.logged(std::string("No maphack found for map ") + boardName));
    input_keyState[0x43] = 1;
    editor_input3D();
    EXPECT_EQ(mapHackState, 0);
    EXPECT_TRUE(log.logged("Maphacks disabled"));
}

TEST_F(Editor3dTest, WalkingKeepsTheEyeHeightAboveTheFloor) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    editorEyeHeight = 58;
    editorPos.z = -58 * 256;
    editor_input3D();
    EXPECT_EQ(editorPos.z, -58 * 256); // floor 0: the camera holds still
    EXPECT_EQ(editorSector, 0);
    editorPos.z = -20000;
    for (int k = 0; k < 200; k++)
        editor_input3D();
    EXPECT_EQ(editorPos.z, -58 * 256);
    // A room lower than the eye height plus 4096: the camera goes to half its height.
    editorPos.z = -58 * 256;
    sectors[0].ceilingz = -16384;
    for (int k = 0; k < 200; k++)
        editor_input3D();
    EXPECT_EQ(editorPos.z, -8192);
}

TEST_F(Editor3dTest, TheVelocitiesMoveAndTurnTheCameraOverTheFrameTicks) {
    loadRooms();
    editorPos = {-1024, 0, -8192};
    editorAngle = 0;
    frameTicks3D = 4;
    // Forward 100 over 4 ticks: (100 * 4) >> 3 = 50 units along the angle.
    editorForwardVel = 100;
    editor_applyKeyMovement();
    EXPECT_EQ(editorPos.x, -974);
    EXPECT_EQ(editorPos.y, 0);
    // Strafing alone, 80: 40 units to the left of the view (towards -y at angle 0).
    editorForwardVel = 0;
    editorStrafeVel = 80;
    editor_applyKeyMovement();
    EXPECT_EQ(editorPos.x, -974);
    EXPECT_EQ(editorPos.y, -40);
    // Turning -115 over 4 ticks: -460 / 16, rounded down, is -29 units.
    editorStrafeVel = 0;
    editorTurnVel = -115;
    editor_applyKeyMovement();
    EXPECT_EQ(editorAngle, 2048 - 29);
}

// Walking at angle 167 (about 29 degrees) into a sprite standing ahead at (-450, 330). A blocking face
// sprite is a square obstacle reaching the camera's wall distance (128) plus four times its clip distance
// (37) from its centre on either axis: the camera, 124 units a step, meets the face x = -726 on the third
// step and slides along it, never inside the square. A sprite that does not block is walked through.
TEST_F(Editor3dTest, WalkingIntoABlockingSpriteStopsAtItsClipDistance) {
    for (const uint16_t cstat : {uint16_t(1), uint16_t(0)}) {
        SCOPED_TRACE(cstat);
        loadRooms();
        tileSize[0] = {48, 80};
        const int i = insertsprite(0, 0);
        ASSERT_EQ(i, 0);
        sprites[i].x = -450;
        sprites[i].y = 330;
        sprites[i].z = 0; // on the floor, 20480 high: the camera's height lies within it
        sprites[i].picnum = 0;
        sprites[i].xrepeat = 40;
        sprites[i].yrepeat = 64;
        sprites[i].clipdist = 37;
        sprites[i].cstat = cstat;
        editorPos = {-1024, 0, -58 * 256};
        editorSector = 0;
        editorAngle = 167;
        frameTicks3D = 4;
        editorForwardVel = 249;
        const int32_t reach = 128 + 4 * 37;
        int32_t nearest = INT32_MAX; // Chebyshev distance from the sprite
        for (int step = 0; step < 6; ++step) {
            editor_applyKeyMovement();
            nearest = std::min(nearest, std::max(std::abs(editorPos.x - sprites[i].x),
                                                 std::abs(editorPos.y - sprites[i].y)));
        }
        EXPECT_EQ(editorSector, 0);
        if (cstat & 1) {
            EXPECT_GE(nearest, reach);
            EXPECT_LE(editorPos.x, -450 - reach);
            EXPECT_GE(editorPos.x, -450 - reach - 8); // stopped at the face, not short of it
            EXPECT_GT(editorPos.y, 200);              // and slid along it
        } else {
            EXPECT_LT(nearest, reach);
            EXPECT_GT(editorPos.x, -450); // past the sprite
        }
    }
}

TEST_F(Editor3dTest, TheRunKeyHalvesAgainTheTurnAndDoublesTheWalk) {
    loadRooms();
    editorPos = {-1024, 0, -8192};
    editorAngle = 0;
    frameTicks3D = 4;
    input_keyState[editorKeys[4]] = 1; // run
    // Forward 100 over 4 ticks, doubled: (100 * 8) >> 3 = 100 units.
    editorForwardVel = 100;
    editor_applyKeyMovement();
    EXPECT_EQ(editorPos.x, -924);
    EXPECT_EQ(editorPos.y, 0);
    // Turning -115 over 4 + 2 ticks: -690 as an unsigned 16-bit value, / 16, is 44 units to the left.
    editorForwardVel = 0;
    editorTurnVel = -115;
    editor_applyKeyMovement();
    EXPECT_EQ(editorAngle, 2048 - 44);
    // Turning right from there: 6 * 100 / 16 = 37 units.
    editorTurnVel = 100;
    editor_applyKeyMovement();
    EXPECT_EQ(editorAngle, 2048 - 44 + 37);
}

// The mouse with navigation on, one call at a time; sensitivity 1 and acceleration 3 (the defaults).
TEST_F(Editor3dTest, MouseNavigationStepsByButton) {
    struct Case {
        const char* name;
        int buttons, horizon, dx, dy;
        int32_t x, z, angle, horizonAfter, prevX, prevY, heightMode;
    } cases[] = {
        // Looking: x steps of 65536 / 0.5 and y steps of 65536 / 0.25.
        {"right: look", 2, 100, 20, -8, -1024, -8192, 10, 102, 290, 202, 0},
        {"right: look, clamped", 2, 298, 0, -400, -1024, -8192, 0, 299, 300, 300, 0},
        // Walking: one y step moves (cos 0 = 16384) << 6 >> 14 = 64 units back.
        {"left: walk", 1, 100, 0, 4, -1088, -8192, 0, 100, 300, 200, 0},
        {"left: turn", 1, 100, -6, 0, -1024, -8192, 2045, 100, 300, 200, 0},
        // Both: up and down by y << 7 (no navigation divisors), flying from then on.
        {"left and right: rise", 3, 100, 0, 4, -1024, -8192 + 512, 0, 100, 300, 200, 2},
        // Middle: along the view; level, 4 steps of 16384 * 256 >> 6 << 3 >> 2 >> 14 = 8 units back.
        {"middle: level", 4, 100, 0, 4, -1056, -8192, 0, 100, 300, 200, 2},
        // Pitched 45 degrees down (sine 11585 >> 7 = 90 per step) and up (-11585 >> 7 = -91).
        {"middle: down", 4, 228, 0, 4, INT32_MIN, -8192 + 360, 0, 228, 300, 200, 2},
        {"middle: up", 4, -28, 0, 4, INT32_MIN, -8192 - 364, 0, -28, 300, 200, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadRooms();
        xdim = 640;
        ydim = 480;
        editorPos = {-1024, 0, -8192};
        editorAngle = 0;
        editorHorizon = c.horizon;
        editorHeightMode = 0;
        editorEyeHeight = 32; // the walking goal: -8192
        mouseStepRemX = mouseStepRemY = 0;
        aimPointX = 300;
        aimPointY = 200;
        // Grabbed already: the button keeps the grab and the relative motion counts.
        input_mouseActive = input_appActive = input_mouseInWindow = input_mouseGrabbed = 1;
        input_mouseButtons = c.buttons;
        mouseButtonsNow = int16_t(c.buttons); // held since the call before
        input_mouseDelta = {c.dx, c.dy};
        editor_input3D();
        if (c.x != INT32_MIN) {
            EXPECT_EQ(editorPos.x, c.x);
        }
        EXPECT_EQ(editorPos.y, 0);
        EXPECT_EQ(editorPos.z, c.z);
        EXPECT_EQ(editorAngle, c.angle);
        EXPECT_EQ(editorHorizon, c.horizonAfter);
        EXPECT_EQ(editorHeightMode, c.heightMode);
        if (c.buttons == 2) {
            EXPECT_EQ(aimPointPrevX, c.prevX);
            EXPECT_EQ(aimPointPrevY, c.prevY);
        }
        input_mouseButtons = 0;
    }
}

TEST_F(Editor3dTest, FlyingAlongAPitchedViewRisesOrSinks) {
    // Steep pitches take the arctangent's other branch: looking up (horizon -99) a step forward rises,
    // looking down (299) it sinks, by about sine(57 degrees) / 128 = 107 units a step.
    for (const int horizon : {-99, 299}) {
        SCOPED_TRACE(horizon);
        loadRooms();
        xdim = 640;
        ydim = 480;
        editorPos = {-1024, 0, -16384};
        editorHorizon = horizon;
        input_mouseActive = input_appActive = input_mouseInWindow = input_mouseGrabbed = 1;
        input_mouseButtons = 4;
        mouseButtonsNow = 4;
        input_mouseDelta = {0, 1};
        editor_input3D();
        const int32_t rise = -16384 - editorPos.z;
        if (horizon < 100) {
            EXPECT_GE(rise, 104);
            EXPECT_LE(rise, 110);
        } else {
            EXPECT_GE(-rise, 104);
            EXPECT_LE(-rise, 110);
        }
        input_mouseButtons = 0;
    }
}

// A middle-button step large enough that the cosine times the step passes 2^31 still flies back along
// the view (the direction of the motion), not forward: at 45 degrees with no acceleration the move
// itself, 181/256 of that product, still fits.
TEST_F(Editor3dTest, AMiddleButtonStepPastTwoToTheThirtyOneFliesTheRightWay) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    editorPos = {-1024, 0, -8192};
    editorAngle = 256;
    editorHorizon = 100;
    mousenavigationaccel = 0;
    mouseStepRemX = mouseStepRemY = 0;
    input_mouseActive = input_appActive = input_mouseInWindow = input_mouseGrabbed = 1;
    input_mouseButtons = 4;
    mouseButtonsNow = 4;
    input_mouseDelta = {0, 134218}; // 16384 * 134218 = 2199027712
    editor_input3D();
    EXPECT_LT(editorPos.x, -1024);
    EXPECT_LT(editorPos.y, 0);
    EXPECT_EQ(editorPos.z, -8192);
    input_mouseButtons = 0;
    mousenavigationaccel = 3;
}

// Off the axes, 8 units a count: the middle button flies back along the view, x and y in the
// proportion of the angle's cosine and sine; both buttons strafe across it, along the view's right
// (-sine, cosine). Neither moves the height or turns the view.
TEST_F(Editor3dTest, MiddleAndBothButtonsMoveAlongAndAcrossTheViewOffTheAxes) {
    const double a = 300 * M_PI / 1024;
    struct Case {
        const char* name;
        int buttons;
        int dx, dy;
        double x, y;
    } cases[] = {
        {"middle, back along the view", 4, 0, 40, -1024 - 320 * std::cos(a), -320 * std::sin(a)},
        {"both, across the view", 3, 40, 0, -1024 - 320 * std::sin(a), 320 * std::cos(a)},
    };
    loadRooms();
    xdim = 640;
    ydim = 480;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editorPos = {-1024, 0, -8192};
        editorAngle = 300;
        editorHorizon = 100;
        mouseStepRemX = mouseStepRemY = 0;
        input_mouseActive = input_appActive = input_mouseInWindow = input_mouseGrabbed = 1;
        input_mouseButtons = c.buttons;
        mouseButtonsNow = c.buttons;
        input_mouseDelta = {c.dx, c.dy};
        editor_input3D();
        EXPECT_NEAR(editorPos.x, c.x, 3);
        EXPECT_NEAR(editorPos.y, c.y, 3);
        EXPECT_EQ(editorPos.z, -8192);
        EXPECT_EQ(editorAngle, 300);
        input_mouseButtons = 0;
    }
}

TEST_F(Editor3dTest, LargeMouseStepsKeepTheirSign) {
    // 40000 counts of motion times 65536 pass 2^31: looking takes them whole.
    loadRooms();
    xdim = 640;
    ydim = 480;
    editorPos = {-1024, 0, -8192};
    input_mouseActive = input_appActive = input_mouseInWindow = input_mouseGrabbed = 1;
    input_mouseButtons = 2;
    mouseButtonsNow = 2;
    input_mouseDelta = {40000, 40000};
    editor_input3D();
    EXPECT_EQ(editorHorizon, -99);              // 100 - 10000, clamped
    EXPECT_EQ(editorAngle, (20000 + 0) & 2047); // 40000 / 2
    // The steps whole: a wrapped product would turn the view by as much (a multiple of a turn) but step
    // the pointer's old place elsewhere.
    EXPECT_EQ(mouseStepX, 20000);
    EXPECT_EQ(mouseStepY, 10000);
}

TEST_F(Editor3dTest, TheMotionWaitsWhileTheGrabIsNotActive) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    mouseLockedToWindow = 1; // the grab is wanted without a button
    aimPointX = 300;
    aimPointY = 200;
    struct Case {
        int active, appActive;
        bool taken;
    } cases[] = {{1, 0, false}, {0, 1, false}, {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << c.appActive);
        input_mouseActive = uint8_t(c.active);
        input_appActive = uint8_t(c.appActive);
        input_mouseInWindow = 1;
        input_mouseGrabbed = 1;
        input_mouseDelta = {5, -3};
        editor_input3D();
        if (c.taken) {
            // No button: the pointer moves by the motion, its old place kept.
            EXPECT_EQ(aimPointX, 305);
            EXPECT_EQ(aimPointY, 197);
            EXPECT_EQ(aimPointPrevX, 300);
            EXPECT_EQ(aimPointPrevY, 200);
            EXPECT_EQ(input_mouseDelta.x, 0);
        } else {
            EXPECT_EQ(aimPointX, 300);
            EXPECT_EQ(aimPointY, 200);
            EXPECT_EQ(input_mouseDelta.x, 5); // waiting for the grab
            EXPECT_EQ(input_mouseDelta.y, -3);
        }
    }
    mouseLockedToWindow = 0;
}

TEST_F(Editor3dTest, FlyingStopsAtOneThousandTwentyFourFromTheFloorAndCeiling) {
    // The two rooms: ceiling -32768, floor 0. Two ticks of 192 a tick: the step lands exactly on the
    // limit, and the speed is kept; one more step would pass it and stops there with the speed 0.
    // With run the speed is doubled, 768 over the two ticks.
    struct Case {
        int32_t z;
        int key; // the stand-high or stand-low slot
        bool run;
        int32_t after, velocity;
    } cases[] = {
        {-1024 - 384, 9, false, -1024, 384},
        {-1024 - 100, 9, false, -1024, 0},
        {-32768 + 1024 + 384, 8, false, -32768 + 1024, -384},
        {-32768 + 1024 + 100, 8, false, -32768 + 1024, 0},
        {-9000, 9, true, -9000 + 768, 768},
        {-9000, 8, true, -9000 - 768, -768},
        {-1024 - 700, 9, true, -1024, 0},
        {-32768 + 1024 + 700, 8, true, -32768 + 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.z << " " << c.run);
        loadRooms();
        xdim = 640;
        ydim = 480;
        editorHeightMode = 2;
        editorPos = {-1024, 0, c.z};
        frameTicks3D = 2;
        input_keyState[editorKeys[c.key]] = 1;
        input_keyState[editorKeys[4]] = uint8_t(c.run);
        editor_input3D();
        input_keyState[editorKeys[c.key]] = input_keyState[editorKeys[4]] = 0;
        EXPECT_EQ(editorPos.z, c.after);
        EXPECT_EQ(cameraZVel, c.velocity);
    }
}

TEST_F(Editor3dTest, OutsideEverySectorTheHeightReturnsUnlessFlying) {
    for (const int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        loadRooms();
        xdim = 640;
        ydim = 480;
        editorHeightMode = mode;
        editorPos = {100000, 0, -20000}; // past the map's walls, the sector still the first room
        editorSector = 0;
        frameTicks3D = 2;
        input_keyState[editorKeys[9]] = 1; // stand low: flying moves down
        editor_input3D();
        input_keyState[editorKeys[9]] = 0;
        EXPECT_EQ(editorSector, 0);
        EXPECT_EQ(editorPos.z, mode == 2 ? -20000 + 384 : -20000);
    }
}

TEST_F(Editor3dTest, ThePickStaysWhileAButtonOrSpaceIsDown) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    aimKind = 1;
    aimSector = 0;
    struct Case {
        int buttons, space, request;
    } cases[] = {{0, 0, 2}, {0, 1, 0}, {4, 0, 0}, {0x10, 0, 2}};
    input_mouseActive = input_appActive = input_mouseInWindow = 1;
    mousenavigation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buttons << " " << c.space);
        input_mouseButtons = c.buttons;
        input_keyState[0x39] = uint8_t(c.space);
        editor_input3D();
        EXPECT_EQ(aimRequest, c.request);
    }
    input_mouseButtons = 0;
    input_keyState[0x39] = 0;
    // Nothing aimed at: the pick is asked for whatever is down.
    aimKind = -1;
    input_keyState[0x39] = 1;
    editor_input3D();
    EXPECT_EQ(aimRequest, 2);
    input_keyState[0x39] = 0;
}

// While the console is open the 3D input only reads the buttons and lets the mouse go (also when it is
// locked to the window): the pointer, the camera, the pick and the keys wait for the console to close.
TEST_F(Editor3dTest, AnOpenConsoleTakesNoThreeDInput) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    editorPos.z = -20000; // away from the walking height: a height step would move it
    editorHeightMode = 0;
    consoleShown = 1;
    mouseLockedToWindow = 1;
    input_mouseActive = 0;
    input_mouseGrabbed = 1;
    input_grabWanted = 1;
    input_mouseDelta = {5, 5};
    aimPointX = 300;
    aimPointY = 200;
    aimKind = 1;
    aimRequest = 7;
    mapHackState = 0;
    input_keyState[0x43] = 1; // F9
    editor_input3D();
    EXPECT_EQ(input_mouseGrabbed, 0);
    EXPECT_EQ(input_grabWanted, 0);
    EXPECT_EQ(aimPointX, 300);
    EXPECT_EQ(aimPointY, 200);
    EXPECT_EQ(editorPos.z, -20000);
    EXPECT_EQ(aimRequest, 7);
    EXPECT_EQ(mapHackState, 0);
    EXPECT_EQ(input_keyState[0x43], 1);
    input_keyState[0x43] = 0;
    consoleShown = 0;
    mouseLockedToWindow = 0;
}

std::vector<std::string> panelCalls;

TEST_F(Editor3dTest, FunctionKeysOpenThePanelOfWhatIsAimedAt) {
    gameHooks.wallPanel = [](int w) { panelCalls.push_back("wall panel " + std::to_string(w)); };
    gameHooks.sectorPanel = [](int s) { panelCalls.push_back("sector panel " + std::to_string(s)); };
    gameHooks.spritePanel = [](int i) { panelCalls.push_back("sprite panel " + std::to_string(i)); };
    gameHooks.sectorCommand = [](int s) { panelCalls.push_back("sector command " + std::to_string(s)); };
    gameHooks.spriteCommand = [](int i) { panelCalls.push_back("sprite command " + std::to_string(i)); };
    struct Case {
        int key, kind;
        const char* call; // null: none
    } cases[] = {
        {0x3F, 0, "wall panel 5"},
        {0x40, 4, "wall panel 5"},
        {0x3F, 1, "sector panel 1"},
        {0x40, 2, "sector panel 1"},
        {0x3F, 3, "sprite panel 5"},
        {0x41, 1, "sector command 1"},
        {0x42, 2, "sector command 1"},
        {0x41, 3, "sprite command 5"},
        {0x42, 0, nullptr},
        {0x41, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.kind);
        loadRooms();
        xdim = 640;
        ydim = 480;
        aimKind = int16_t(c.kind);
        aimSector = 1;
        aimIndex = 5;
        panelCalls.clear();
        input_keyState[c.key] = 1;
        editor_input3D();
        EXPECT_EQ(panelCalls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(input_keyState[c.key], 0);
    }
}

// A game with only the sprite panel and command: a function key aimed at a wall or a sector opens none.
TEST_F(Editor3dTest, FunctionKeysWithoutTheAimedKindsHookOpenNothing) {
    gameHooks.wallPanel = nullptr;
    gameHooks.sectorPanel = nullptr;
    gameHooks.sectorCommand = nullptr;
    gameHooks.spritePanel = [](int i) { panelCalls.push_back("sprite panel " + std::to_string(i)); };
    gameHooks.spriteCommand = [](int i) { panelCalls.push_back("sprite command " + std::to_string(i)); };
    const int cases[][2] = {{0x3F, 0}, {0x40, 4}, {0x3F, 1}, {0x40, 2}, {0x41, 1}, {0x42, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1]);
        loadRooms();
        xdim = 640;
        ydim = 480;
        aimKind = int16_t(c[1]);
        aimSector = 1;
        aimIndex = 5;
        panelCalls.clear();
        input_keyState[c[0]] = 1;
        editor_input3D();
        EXPECT_TRUE(panelCalls.empty());
        EXPECT_EQ(input_keyState[c[0]], 0);
    }
}

// A step that ends exactly 1024 from the floor or the ceiling is no clamp: its speed is kept. The rooms
// have their ceiling at -32768 and their floor at 0; the far room lies at the map's corner.
TEST_F(Editor3dTest, AStepEndingExactlyAtTheFloorOrCeilingMarginKeepsItsSpeedAndOnePastItStops) {
    struct Case {
        const char* name;
        vec3_t pos;
        int16_t sector;
        int32_t eyeHeight;
        bool highRun;
        int32_t after, velocity;
    } cases[] = {
        // The goal, 512 above the floor, lies below the camera: it sinks 64, onto the floor margin.
        {"floor", {-1024, 0, -1024 - 64}, 0, 2, false, -1024, 64},
        // Eye height 112 puts the goal at -28672, run and stand high 10240 higher, at -38912; from
        // -30720 an eighth of the way, -1024, ends on the ceiling margin -31744.
        {"ceiling", {-1024, 0, -30720}, 0, 112, true, -31744, -1024},
        {"ceiling, far room", {522240, -522240, -30720}, 2, 112, true, -31744, -1024},
        {"floor, far room", {522240, -522240, -1024 - 64}, 2, 2, false, -1024, 64},
        // Steps that would pass the margins stop on them, their speed 0: from -31000 an eighth of the way,
        // -989, and from 32 above the floor's margin a sinking of 64.
        {"past the ceiling", {-1024, 0, -31000}, 0, 112, true, -31744, 0},
        {"past the floor", {-1024, 0, -1024 - 32}, 0, 2, false, -1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadRooms();
        xdim = 640;
        ydim = 480;
        editorHeightMode = 0;
        editorEyeHeight = c.eyeHeight;
        editorPos = c.pos;
        editorSector = c.sector;
        cameraZVel = 0;
        input_keyState[editorKeys[4]] = input_keyState[editorKeys[8]] = uint8_t(c.highRun);
        editor_input3D();
        input_keyState[editorKeys[4]] = input_keyState[editorKeys[8]] = 0;
        EXPECT_EQ(editorPos.z, c.after);
        EXPECT_EQ(cameraZVel, c.velocity);
        EXPECT_EQ(editorSector, c.sector);
    }
}

// Walking, stand high puts the goal 4096 higher, 10240 with run, and stand low 3072 lower, 6144 with run:
// a camera already there stays; one off it moves towards it, sinking by 64, rising by an eighth of the
// way. Eye height 32 puts the goal at -8192 over the floor at 0.
TEST_F(Editor3dTest, StandingHighOrLowMovesTheWalkingGoal) {
    struct Case {
        int slot; // 8 stand high, 9 stand low
        bool run;
        int32_t z, after, velocity;
    } cases[] = {
        {9, false, -5120, -5120, 0},      {9, true, -2048, -2048, 0},      {9, false, -6144, -6080, 64},
        {9, true, -3072, -3008, 64},      {8, false, -12288, -12288, 0},   {8, true, -18432, -18432, 0},
        {8, false, -11264, -11392, -128}, {8, true, -17408, -17536, -128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.run << " " << c.z);
        loadRooms();
        xdim = 640;
        ydim = 480;
        editorHeightMode = 0;
        editorEyeHeight = 32;
        editorPos = {-1024, 0, c.z};
        editorSector = 0;
        cameraZVel = 0;
        input_keyState[editorKeys[4]] = uint8_t(c.run);
        input_keyState[editorKeys[c.slot]] = 1;
        editor_input3D();
        input_keyState[editorKeys[4]] = input_keyState[editorKeys[c.slot]] = 0;
        EXPECT_EQ(editorPos.z, c.after);
        EXPECT_EQ(cameraZVel, c.velocity);
    }
}

// Flying, a left or right Alt key turns stand high and stand low into looking up and down: 2 rows of
// horizon a frame tick, 4 with run, held at -100 and 300, and the height stays where it is.
TEST_F(Editor3dTest, FlyingWithAltTiltsTheViewAndKeepsTheHeight) {
    struct Case {
        int alt, slot, run, ticks;
        int32_t horizon, after;
    } cases[] = {
        {0x38, 8, 0, 3, 100, 94},  {0xB8, 9, 0, 3, 100, 106},  {0xB8, 8, 1, 3, 100, 88},
        {0x38, 9, 1, 5, 250, 270}, {0x38, 8, 0, 3, -96, -100}, {0xB8, 9, 1, 2, 295, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alt << " " << c.slot << " " << c.run << " " << c.horizon);
        loadRooms();
        xdim = 640;
        ydim = 480;
        editorHeightMode = 2;
        editorPos = {-1024, 0, -16384};
        editorHorizon = c.horizon;
        frameTicks3D = c.ticks;
        cameraZVel = 777;
        input_keyState[c.alt] = 1;
        input_keyState[editorKeys[c.slot]] = 1;
        input_keyState[editorKeys[4]] = uint8_t(c.run);
        editor_input3D();
        input_keyState[c.alt] = input_keyState[editorKeys[c.slot]] = input_keyState[editorKeys[4]] = 0;
        EXPECT_EQ(editorHorizon, c.after);
        EXPECT_EQ(editorPos.z, -16384);
        EXPECT_EQ(cameraZVel, 0);
    }
}

TEST_F(Editor3dTest, MouseStepsCarryTheirRemainders) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    editorPos = {-1024, 0, -8192};
    editorEyeHeight = 32;
    input_mouseActive = input_appActive = input_mouseInWindow = input_mouseGrabbed = 1;
    input_mouseButtons = 2;
    mouseButtonsNow = 2;
    mousesensitivity = 2.0f; // steps of 65536 / 1 and 65536 / 0.5
    // y: 3 / 2 = 1 remainder 1, then (1 + 1) / 2 = 1: two rows of horizon for three counts of motion.
    const int dys[] = {3, 1};
    for (int dy : dys) {
        input_mouseDelta = {1, dy};
        editor_input3D();
    }
    EXPECT_EQ(editorHorizon, 100 - 2);
    EXPECT_EQ(editorAngle, 2);
    EXPECT_EQ(mouseStepRemY, 0);
    // x the same way: at sensitivity 3 a count is 65536 of a 43690 step, so two counts turn by 1 and
    // then (65536 + 21846) / 43690 = 2, three in all, with 2 left over.
    mousesensitivity = 3.0f;
    mouseStepRemX = mouseStepRemY = 0;
    editorAngle = 100;
    for (int k = 0; k < 2; ++k) {
        input_mouseDelta = {1, 0};
        editor_input3D();
    }
    EXPECT_EQ(editorAngle, 103);
    EXPECT_EQ(mouseStepRemX, 2);
}

// The settings file keeps the sensitivity at most 65536; one set past that would make the mouse's
// divisors 0. The motion is then taken one count to a step (divisor 1) instead of dividing by zero.
TEST_F(Editor3dTest, ASensitivityPastTheSettingsCapDoesNotDivideByZero) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    editorPos = {-1024, 0, -8192};
    input_mouseActive = input_appActive = input_mouseInWindow = input_mouseGrabbed = 1;
    struct Case {
        int buttons; // 2: looking, with the navigation divisors; 3: both buttons, with the plain one
    } cases[] = {{2}, {3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        input_mouseButtons = c.buttons;
        mouseButtonsNow = int16_t(c.buttons);
        mousesensitivity = 1.0e6f;
        mouseStepRemX = mouseStepRemY = 0;
        input_mouseDelta = {3, -2};
        editor_input3D();
        EXPECT_EQ(mouseStepX, 3 * 65536);
        EXPECT_EQ(mouseStepY, -2 * 65536);
        EXPECT_EQ(mouseStepRemX, 0);
        EXPECT_EQ(mouseStepRemY, 0);
    }
}

TEST_F(Editor3dTest, SKeyPutsASpriteWhereTheCrosshairPoints) {
    struct Case {
        int kind; // what the pick answered: 2 a floor, 0 a wall
        int16_t tileHeight;
        int8_t tileYOffset;
        uint16_t cstat; // the alignment bits and the blocking bit
        int8_t yoffset;
    } cases[] = {
        {2, 31, 0, 0x00, 0},      // under 32 pixels: not blocking
        {2, 32, 0, 0x01, 0},      // 32 pixels: blocking
        {2, 32, 31, 0x01, 0},     // an offset smaller than the height is dropped
        {2, 32, 32, 0x01, -32},   // one as large as the height is negated
        {2, 64, -128, 0x01, 127}, // -128 has no negation in a byte: 127
        {2, 300, 0, 0x01, 0},     // taller than the room (its top below the floor): on the floor all the same
        {0, 64, -40, 0x50, 0},    // against a wall: one-sided, wall-aligned, never blocking
        {0, 16, -20, 0x50, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.tileHeight << " " << int(c.tileYOffset));
        loadRooms();
        ASSERT_EQ(Numsprites, 0);
        tileSize[0] = {16, c.tileHeight};
        tileAnim[0].yOffset = c.tileYOffset;
        viewFrom({-1024, 0, -8192}, -99); // looking down: the ray meets the floor ahead
        pressS(c.kind, 0);
        ASSERT_EQ(Numsprites, 1);
        EXPECT_EQ(mapChanged, 1);
        EXPECT_GT(sprites[0].x, -1024); // ahead of the camera
        EXPECT_EQ(sprites[0].z, 0);     // on the floor
        EXPECT_EQ(sprites[0].cstat & 0x71, c.cstat);
        EXPECT_EQ(sprites[0].yoffset, c.yoffset);
        EXPECT_EQ(aimPointX, 320); // the aim point is back after the placement
        EXPECT_EQ(aimPointY, 240);
    }
}

// S with the pointer left and right of the middle, the view turned off the axes: the two sprites lie
// mirrored about the view's direction, as far ahead and as far to either side.
TEST_F(Editor3dTest, SKeyOffTheMiddleOfATurnedViewPutsTheSpritesMirrored) {
    double along[2], across[2];
    const int32_t pointerX[2] = {220, 420};
    for (int k = 0; k < 2; ++k) {
        loadRooms();
        tileSize[0] = {16, 16};
        viewFrom({-1024, 0, -8192}, -99);
        editorAngle = 300;
        gridLock = 0;
        input_mousePos = {pointerX[k], 240};
        aimKind = 2;
        aimSector = 0;
        aimIndex = 0;
        input_keyState[0x1F] = 1;
        editor_input3D();
        ASSERT_EQ(Numsprites, 1);
        const double a = 300 * M_PI / 1024, dx = sprites[0].x + 1024.0, dy = sprites[0].y;
        along[k] = dx * std::cos(a) + dy * std::sin(a);
        across[k] = dy * std::cos(a) - dx * std::sin(a);
    }
    EXPECT_GT(along[0], 100);
    EXPECT_LT(across[0], -50); // well off the line of sight
    EXPECT_NEAR(along[0], along[1], 0.02 * along[0]);
    EXPECT_NEAR(across[0], -across[1], 0.02 * -across[0]);
}

TEST_F(Editor3dTest, SOnAWallSpritePlacesAWallSprite) {
    // A sprite 512 units ahead across the view: wall-aligned it takes the new sprite as a wall would,
    // floor-aligned or facing the camera it does not.
    struct Case {
        uint16_t alignment, placed;
    } cases[] = {{0x10, 0x50}, {0x20, 0x01}, {0x00, 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        loadRooms();
        tileSize[0] = {64, 64};
        const int target = insertsprite(0, 0);
        ASSERT_EQ(target, 0);
        sprites[target].x = -512;
        sprites[target].y = 0;
        sprites[target].z = 0;
        sprites[target].picnum = 0;
        sprites[target].xrepeat = sprites[target].yrepeat = 64;
        sprites[target].ang = 0;
        sprites[target].cstat = uint16_t(0x100 | c.alignment);
        if (c.alignment == 0x20) sprites[target].z = -8192; // flat at the eyes' height
        viewFrom({-1024, 0, -8192}, c.alignment == 0x20 ? 90 : 100);
        pressS(3, int16_t(target));
        ASSERT_EQ(Numsprites, 2);
        EXPECT_EQ(sprites[1].cstat & 0x71, c.placed); // the next free slot
        EXPECT_EQ(sprites[target].cstat & 0x30, c.alignment);
    }
}

// The ray from the middle of the view runs along x at the camera's y, and the grid moves the hit to the
// nearest multiple of 128. On a floor sloping down away from its first wall (y = -1024) by 2900 / 256
// units a unit, the snap from y = 60 to 0 takes the sprite about 680 units up the slope: its z must come up
// with the floor there, not stay at the hit's z below it.
TEST_F(Editor3dTest, SKeyWithTheGridLockPutsTheSpriteOnTheGrid) {
    struct Case {
        int32_t cameraY;
        int16_t floorHeinum;
    } cases[] = {{10, 0}, {60, 2900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floorHeinum);
        loadRooms();
        if (c.floorHeinum != 0) {
            sectors[0].floorstat |= 2;
            sectors[0].floorheinum = c.floorHeinum;
            // The floor rises from the hit's line to the grid line the sprite is put on.
            ASSERT_LT(getflorzofslope(0, -500, 0), getflorzofslope(0, -500, c.cameraY) - 600);
        }
        viewFrom({-1000, c.cameraY, -8192}, -99);
        grid = 4; // steps of 128
        pressS(2, 0, 1);
        ASSERT_EQ(Numsprites, 1);
        EXPECT_EQ(sprites[0].sectnum, 0);
        EXPECT_EQ(sprites[0].x % 128, 0);
        EXPECT_EQ(sprites[0].y, 0);
        EXPECT_EQ(sprites[0].z, getflorzofslope(0, sprites[0].x, sprites[0].y)); // on the floor there
    }
}

TEST_F(Editor3dTest, SKeyWithARayThatMeetsNoSectorSaysTheSpriteCouldNotBeInserted) {
    loadRooms();
    viewFrom({900000, 900000, -8192}, -99); // far outside the map: the ray starts in no sector
    editorSector = 0;
    pressS(2, 0);
    EXPECT_EQ(Numsprites, 0);
    EXPECT_EQ(mapChanged, 0);
    EXPECT_TRUE(log.contains("Couldn't insert sprite."));
}

// Before any view has set the view range (it is 0, and the old aspect leaves it so), S still looks
// along the aim without dividing by it: the ray has no forward part then, and what it meets (or that it
// meets nothing) is reported as usual.
TEST_F(Editor3dTest, SKeyBeforeAnyViewRangeIsSetDoesNotDivideByIt) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    r_usenewaspect = 0;
    viewRange = 0;
    viewAspect = 0;
    editorPos = {-1024, 0, -8192};
    editorAngle = 0;
    editorHorizon = -99;
    pressS(2, 0);
    if (Numsprites == 1) {
        EXPECT_EQ(sprites[0].sectnum, 0);
    } else {
        EXPECT_EQ(Numsprites, 0);
        EXPECT_TRUE(log.contains("Couldn't insert sprite."));
    }
}

namespace fog {
std::vector<std::string> calls;
} // namespace fog

TEST_F(Editor3dTest, InTheGLModesTheCrosshairIsDrawnWithoutFogAndTheFogComesBack) {
    prismCalls.setUniformFogEnabled = [](int on) { fog::calls.push_back(on ? "fog on" : "fog off"); };
    prismCalls.setUniformColorOnly = [](int on) { fog::calls.push_back(on ? "plain on" : "plain off"); };
    struct Case {
        int mode, nofog;
        std::vector<std::string> expected;
    } cases[] = {
        {3, 0, {"fog off", "plain on", "fog on", "plain off"}},
        {4, 0, {"fog off", "plain on", "fog on", "plain off"}},
        {3, 1, {"fog off", "plain on", "plain off"}}, // fog switched off by the user stays off
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.nofog);
        fog::calls.clear();
        ASSERT_EQ(renderview_openFrame(640, 400), 0);
        currentRendmode = c.mode;
        r_nofog = c.nofog;
        aimPointX = 300;
        aimPointY = 200;
        editor_drawCrosshair3D();
        currentRendmode = 0;
        EXPECT_EQ(fog::calls, c.expected);
        renderview_closeFrame();
    }
    r_nofog = 0;
}

namespace pick {
std::vector<std::pair<int, int>> spritePassAims;
int scenes;
int picks;
} // namespace pick

// Only Luster's frame of code colours can answer a pick: a frame drawn by another renderer leaves the
// request standing for its own pick and draws the rooms once.
TEST_F(Editor3dTest, LustersPickIsAskedForOnlyInRenderModeFour) {
    loadRooms();
    glCalls = {};
    lusterCalls = {};
    lusterCalls.pickObject = [] {
        pick::picks++;
        aimRequest = 0;
    };
    struct Case {
        int mode, picks, request;
    } cases[] = {{4, 1, 0}, {3, 0, 2}, {0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        pick::picks = 0;
        currentRendmode = c.mode;
        aimRequest = 2;
        editor_draw3DView();
        currentRendmode = 0;
        EXPECT_EQ(pick::picks, c.picks);
        EXPECT_EQ(aimRequest, c.request);
    }
    aimRequest = 0;
}

TEST_F(Editor3dTest, LustersPickRedrawsTheRoomsAndTheSpritePassWithThePicksAim) {
    loadRooms();
    glCalls = {};
    lusterCalls = {};
    pick::spritePassAims.clear();
    pick::scenes = 0;
    lusterCalls.drawScene = [](int32_t, int32_t, int32_t, int32_t, int32_t, int16_t) { pick::scenes++; };
    // The pick finds sprite 5 where the previous frame had aimed at sprite 9.
    lusterCalls.pickObject = [] {
        aimKind = 3;
        aimIndex = 5;
        aimRequest = 0;
    };
    gameHooks.prepareViewSprites = [] { pick::spritePassAims.push_back({aimKind, aimIndex}); };
    currentRendmode = 4;
    lastAimedSprite = 9;
    aimKind = 3;
    aimIndex = 9;
    aimRequest = 2;
    editor_draw3DView();
    currentRendmode = 0;
    EXPECT_EQ(pick::scenes, 2);
    // The first sprite pass sees the previous frame's sprite; the repeated one the pick's answer as it
    // stands, without the aim of the previous frame put over it.
    const std::vector<std::pair<int, int>> expected{{3, 9}, {3, 5}};
    EXPECT_EQ(pick::spritePassAims, expected);
    // The sprite remembered for the next frame is the one aimed at when the frame was drawn.
    EXPECT_EQ(lastAimedSprite, 9);
    EXPECT_EQ(aimIndex, 5);
}

// The sprite pass of a frame sees the sprite aimed at in the previous frame (sprite 0 too) as the aim,
// and the aim of this frame is given back afterwards; without one it sees this frame's aim.
TEST_F(Editor3dTest, TheSpritePassSeesTheSpriteAimedAtInThePreviousFrame) {
    loadRooms();
    glCalls = {};
    lusterCalls = {};
    currentRendmode = 0;
    aimRequest = 0;
    gameHooks.prepareViewSprites = [] { pick::spritePassAims.push_back({aimKind, aimIndex}); };
    struct Case {
        int32_t lastSprite, kind;
        int16_t index;
        std::pair<int, int> seen;
        int32_t remembered;
    } cases[] = {
        {0, 0, 2, {3, 0}, -1},  // a wall aimed at now: nothing to remember
        {-1, 0, 2, {0, 2}, -1}, // no sprite before
        {-1, 3, 0, {3, 0}, 0},  // sprite 0 aimed at now
        {7, 3, 0, {3, 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastSprite);
        pick::spritePassAims.clear();
        lastAimedSprite = c.lastSprite;
        aimKind = c.kind;
        aimIndex = c.index;
        editor_draw3DView();
        ASSERT_FALSE(pick::spritePassAims.empty());
        EXPECT_EQ(pick::spritePassAims.back(), c.seen);
        EXPECT_EQ(aimKind, c.kind);
        EXPECT_EQ(aimIndex, c.index);
        EXPECT_EQ(lastAimedSprite, c.remembered);
    }
    gameHooks.prepareViewSprites = nullptr;
}

// Draws the overlay notes into a 320 x 64 frame whose screen is `height` rows high and gives the last row
// they touched (-1 for none).
void drawNotesInFrame(int height, int* last) {
    ASSERT_EQ(renderview_openFrame(320, 64), 0);
    ydim = height;
    std::memset(renderview_frame(), 0xEE, 320 * 64);
    editor_drawOverlayNotes();
    *last = -1;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 320; x++)
            if (renderview_frame()[y * 320 + x] != 0xEE) *last = y;
    renderview_closeFrame();
}

TEST_F(Editor3dTest, NotesAfterTheFirstStopEightRowsAboveTheBottom) {
    for (int k = 0; k < 3; k++)
        editor_addOverlayNote("MMMM");
    struct Case {
        int height, lastRowDrawn; // notes at y 8, 16, 24, 8 rows high
    } cases[] = {{24, 15}, {33, 31}, {32, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        int last = -1;
        ASSERT_NO_FATAL_FAILURE(drawNotesInFrame(c.height, &last));
        EXPECT_LE(last, c.lastRowDrawn);
        EXPECT_GT(last, c.lastRowDrawn - 8);
    }
}

// The 3D pass empties the notes by their count alone after drawing them: the texts of an earlier pass
// stay behind in the lines past the count and are not drawn again.
TEST_F(Editor3dTest, NotesPastTheCountAreNotDrawn) {
    editor_addOverlayNote("MMMM"); // two notes of an earlier pass
    editor_addOverlayNote("MMMM");
    overlayLineCount = 0; // the end of a pass
    editor_addOverlayNote("MMMM");
    int last = -1;
    ASSERT_NO_FATAL_FAILURE(drawNotesInFrame(64, &last));
    EXPECT_GE(last, 8);
    EXPECT_LT(last, 16); // the one note at y 8
}

TEST_F(Editor3dTest, SpritesPlacedWithTheGridLockSnap) {
    struct Case {
        int grid, lock, kind;
        int32_t x, y, z;
        int32_t snappedX, snappedY, snappedZ;
    } cases[] = {
        {4, 1, 2, 1000, -1000, -1500, 1024, -1024, -1500}, // a floor: x and y to the grid
        {4, 1, 0, 1000, -1000, -1500, 1000, -1000, -2048}, // a wall: z down to a multiple of 1024
        {4, 1, 4, 1000, 1000, 1023, 1000, 1000, 0},        // a masked wall likewise
        {0, 1, 2, 1000, 1000, 1000, 1000, 1000, 1000},     // grid 0: no snap
        {4, 0, 2, 1000, 1000, 1000, 1000, 1000, 1000},     // no lock: no snap
        {8, 1, 3, 524287, -524287, 0, 524288, -524288, 0}, // grid 8: steps of 8
        {1, 1, 1, 511, 513, 0, 0, 1024, 0},                // grid 1: steps of 1024
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grid << " " << c.kind << " " << c.x);
        grid = c.grid;
        gridLock = c.lock;
        int32_t x = c.x, y = c.y, z = c.z;
        editor_snapToGrid(&x, &y, &z, c.kind);
        EXPECT_EQ(x, c.snappedX);
        EXPECT_EQ(y, c.snappedY);
        EXPECT_EQ(z, c.snappedZ);
    }
}

TEST_F(Editor3dTest, ThePickRaysZTakesSixtyFourBitTerms) {
    // 2^27 * (100 - horizon) / range + 2^27 * (y - height / 2) / (aspect * width / 320), worked out here
    // with the powers of two cancelled.
    struct Case {
        int32_t horizon, y, width, height, range, aspect, z;
    } cases[] = {
        {100, 240, 640, 480, 65536, 65536, 0},
        {-99, 300, 640, 480, 65536, 65536, 199 * 2048 + 60 * 1024},
        {299, 12, 640, 480, 65536, 81920, -199 * 2048 + (-228 * 4096) / 5},
        {-99, 467, 1920, 1080, 65536, 65536, 199 * 2048 + (-73 + 540 - 540 + 0) * 0 + (467 - 540) * 341},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.horizon);
        if (c.width == 1920) {
            // (467 - 540) * 2^27 / (65536 * 1920 / 320) = -73 * 2^27 / 393216, truncated toward zero.
            const int32_t second = -int32_t((73LL << 27) / 393216);
            EXPECT_EQ(editor_rayZ(c.horizon, 0, c.y, c.width, c.height, c.range, c.aspect),
                      199 * 2048 + second);
            continue;
        }
        EXPECT_EQ(editor_rayZ(c.horizon, 0, c.y, c.width, c.height, c.range, c.aspect), c.z);
    }
    // aspect * width = 2^20 * 4096 = 2^32 does not fit 32 bits: 2^32 / 320 = 13421772 (truncated), and
    // 100 * 2^27 / 13421772 = 1000.00006 gives 1000.
    EXPECT_EQ(editor_rayZ(100, 0, 2148, 4096, 4096, 65536, 1 << 20), 1000);
}

TEST_F(Editor3dTest, TheCrosshairIsSmallUpTo640PixelsWide) {
    for (const int width : {640, 641}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(renderview_openFrame(width, 400), 0);
        std::memset(renderview_frame(), 0xEE, size_t(width) * 400);
        aimPointX = 300;
        aimPointY = 200;
        editor_drawCrosshair3D();
        std::set<std::pair<int, int>> drawn;
        for (int y = 0; y < 400; y++)
            for (int x = 0; x < width; x++)
                if (renderview_frame()[size_t(y) * width + x] != 0xEE) drawn.insert({x - 300, y - 200});
        const int arm = width <= 640 ? 3 : 7, tip = width <= 640 ? 4 : 8;
        std::set<std::pair<int, int>> expected{{0, 0}, {tip, 0}, {-tip, 0}, {0, tip}, {0, -tip}};
        for (int k = 1; k <= arm; k++)
            expected.insert({{k, 0}, {-k, 0}, {0, k}, {0, -k}});
        EXPECT_EQ(drawn, expected);
        renderview_closeFrame();
    }
}

// Before the next view is drawn the crosshair's pixels are cleared to 0, exactly its pixels within the
// screen and no other, also where it reaches past the screen's edges (a pointer at a corner or an edge);
// on a screen of another size since, nothing is cleared. The frame is wider than high so that a bound taken
// from the other side shows.
TEST_F(Editor3dTest, ClearingTheCrosshairTakesExactlyItsPixelsWithinTheScreen) {
    constexpr int width = 641, height = 400;
    const struct {
        int x, y;
        bool resized;
    } cases[] = {{300, 200, false},      {0, 0, false},         {width - 1, height - 1, false},
                 {3, height - 4, false}, {width - 2, 5, false}, {420, 390, false},
                 {300, 200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << (c.resized ? " resized" : ""));
        ASSERT_EQ(renderview_openFrame(width, height), 0);
        std::memset(renderview_frame(), 0xEE, size_t(width) * height);
        aimPointX = c.x;
        aimPointY = c.y;
        editor_drawCrosshair3D();
        std::set<std::pair<int, int>> cross;
        for (int k = -8; k <= 8; k++) {
            if (c.x + k >= 0 && c.x + k < width) cross.insert({c.x + k, c.y});
            if (c.y + k >= 0 && c.y + k < height) cross.insert({c.x, c.y + k});
        }
        // The next frame, as a view that paints every pixel leaves it: what the clearing changes shows.
        if (c.resized) {
            renderview_closeFrame();
            ASSERT_EQ(renderview_openFrame(width - 1, height), 0);
        }
        const int w = c.resized ? width - 1 : width;
        std::memset(renderview_frame(), 0xEE, size_t(w) * height);
        editor_clearCrosshair3D();
        std::set<std::pair<int, int>> cleared;
        int other = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t v = renderview_frame()[size_t(y) * w + x];
                if (v == 0)
                    cleared.insert({x, y});
                else if (v != 0xEE)
                    other++;
            }
        EXPECT_EQ(other, 0) << "pixels changed but to 0";
        const std::set<std::pair<int, int>> expected = c.resized ? std::set<std::pair<int, int>>() : cross;
        EXPECT_EQ(cleared, expected);
        renderview_closeFrame();
    }
}

TEST_F(Editor3dTest, CrosshairColoursPulseAroundWhiteAndTheBackground) {
    uint8_t arms, tips;
    // Tick 0: sine 0, no pulse; the colours are white and the background themselves (d = 0 - 15 < 0:
    // sgn -1 XOR 0 = -1 for the arms, +1 for the tips).
    editor_crosshairColours(0, 0, 15, &arms, &tips);
    EXPECT_EQ(arms, 14);
    EXPECT_EQ(tips, 1);
    // Tick 32: i = 512, sine 16384, s = 16; |d| = 15 gives k = 2, pulse 4.
    editor_crosshairColours(32, 0, 15, &arms, &tips);
    EXPECT_EQ(arms, uint8_t(15 + (-1 ^ 4)));
    EXPECT_EQ(tips, uint8_t(0 + (1 ^ 4)));
    // Colours 32 or more apart: the shift count wraps and the pulse is 0.
    editor_crosshairColours(32, 200, 15, &arms, &tips);
    EXPECT_EQ(arms, uint8_t(15 + (-1 ^ (16 >> 29))));
}

TEST_F(Editor3dTest, CrosshairColoursOfEqualColoursPulseUpwards) {
    // White and the background the same: no sign, the pulse 16 >> 3 added to both.
    uint8_t arms, tips;
    editor_crosshairColours(32, 15, 15, &arms, &tips);
    EXPECT_EQ(arms, 17);
    EXPECT_EQ(tips, 17);
}

std::vector<int> colourOnlyCalls;

TEST_F(Editor3dTest, TheCrosshairInEightBitsLeavesThePrismUniformsAlone) {
    prismCalls.setUniformColorOnly = [](int on) { colourOnlyCalls.push_back(on); };
    ASSERT_EQ(renderview_openFrame(320, 200), 0);
    currentRendmode = 0;
    aimPointX = 100;
    aimPointY = 100;
    colourOnlyCalls.clear();
    editor_drawCrosshair3D();
    EXPECT_TRUE(colourOnlyCalls.empty());
    renderview_closeFrame();
}

TEST_F(Editor3dTest, CtrlHoldsTheCameraOverTheHybridView) {
    struct Case {
        int key, hybrid, tag;
        bool moves;
    } cases[] = {
        {0, 1, 0, true},
        {0x1D, 1, 0, false},
        {0x9D, 1, 0, false},
        {0x1D, 0, 0, true},
        {0x1D, 1, VIDEO_MODE_TAG_3D, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.hybrid << " " << c.tag);
        loadRooms();
        editorPos = {-1024, 0, -8192};
        editorAngle = 0;
        frameTicks3D = 4;
        editorForwardVel = 100;
        editorTurnVel = 100;
        hybrid2d3dMode = c.hybrid;
        videoModeTag = c.tag;
        if (c.key) input_keyState[c.key] = 1;
        editor_applyKeyMovement();
        if (c.key) input_keyState[c.key] = 0;
        EXPECT_EQ(editorPos.x != -1024, c.moves);
        EXPECT_EQ(editorAngle != 0, c.moves);
        editorForwardVel = editorTurnVel = 0;
    }
    hybrid2d3dMode = 0;
    videoModeTag = 0;
}

TEST_F(Editor3dTest, NotesUseTheSmallFontUpTo640PixelsWide) {
    editor_addOverlayNote("MWMW");
    whiteColorIndex = 15; // the text apart from its background 0
    for (const int width : {640, 641}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(renderview_openFrame(width, 64), 0);
        ydim = 64;
        std::memset(renderview_frame(), 0, size_t(width) * 64);
        editor_drawOverlayNotes();
        const std::vector<uint8_t> drawn(renderview_frame(), renderview_frame() + size_t(width) * 64);
        // Drawing the same text again in the font expected changes nothing.
        printext256(4, 8, whiteColorIndex, 0, "MWMW", width <= 640 ? 1 : 0);
        EXPECT_EQ(std::vector<uint8_t>(renderview_frame(), renderview_frame() + size_t(width) * 64), drawn);
        printext256(4, 8, whiteColorIndex, 0, "MWMW", width <= 640 ? 0 : 1);
        EXPECT_NE(std::vector<uint8_t>(renderview_frame(), renderview_frame() + size_t(width) * 64), drawn);
        renderview_closeFrame();
    }
}

TEST_F(Editor3dTest, NotesAreCappedAtSixtyFourAndNotDrawnInASixteenRowView) {
    for (int k = 0; k < 70; k++)
        editor_addOverlayNote("note");
    EXPECT_EQ(overlayLineCount, 64);
    for (const int height : {16, 17}) {
        SCOPED_TRACE(height);
        ASSERT_EQ(renderview_openFrame(320, 64), 0);
        ydim = height; // a view of only this many rows in the frame
        std::memset(renderview_frame(), 0xEE, 320 * 64);
        editor_drawOverlayNotes();
        int changed = 0;
        for (int i = 0; i < 320 * 64; i++)
            changed += renderview_frame()[i] != 0xEE;
        if (height == 16)
            EXPECT_EQ(changed, 0);
        else
            EXPECT_GT(changed, 0);
        renderview_closeFrame();
    }
}

} // namespace

// The view has no art only while no tile but the editor's own room-over-room mark has both sides: a tile
// of width 0 or height 0 draws nothing either.
TEST_F(Editor3dTest, TheViewHasNoArtOnlyWhileNoTileButTheEditorsOwnHasASize) {
    struct Case {
        const char* what;
        int tile;
        TileSize size;
        bool noArt;
    } cases[] = {
        {"no tile", -1, {0, 0}, true},
        {"only the editor's own tile", EDITOR_ROR_TILE, {32, 32}, true},
        {"the first tile", 0, {48, 80}, false},
        {"a tile of the last file", EDITOR_ROR_TILE - 1, {8, 4}, false},
        {"a tile without height", 100, {16, 0}, true},
        {"a tile without width", 100, {0, 16}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memset(tileSize, 0, sizeof tileSize);
        if (c.tile >= 0) tileSize[c.tile] = c.size;
        EXPECT_EQ(editor_viewHasNoArt(), c.noArt);
    }
    memset(tileSize, 0, sizeof tileSize);
}
