// The 3D mode's pieces that do not need a window: the velocities of the tick handler, the aim point's
// clamp, the map-hack key, the grid snap of placed sprites, the pick ray's z, the crosshair and the
// notes over the view.
#include "editor/editor3d.h"

#include "editor/editstate.h"
#include "editor/mapio.h"
#include "editor/settings.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/console/osd.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/mapdata.h"
#include "engine/gl/glcvars.h"
#include "engine/core/upcalls.h"
#include "engine/platform/input.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"
#include "tools/render/render_view.h"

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
    // The two-room map loaded, the camera in the first room at walking height.
    void loadRooms() {
        GenMap map = genmap_twoRooms();
        for (GenSector& s : map.sectors)
            s.ceilingz = -32768; // room for the walking height
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        snprintf(boardName, sizeof boardName, "%s/testmap.map", tempDir().c_str());
        editorPos = {-1024, 0, -58 * 256};
        editorSector = 0;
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

TEST_F(Editor3dTest, SKeyPutsASpriteWhereTheCrosshairPoints) {
    struct Case {
        int kind; // what the pick answered: 2 a floor, 0 a wall
        uint16_t alignment;
    } cases[] = {{2, 0x00}, {0, 0x50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        loadRooms();
        ASSERT_EQ(Numsprites, 0);
        xdim = 640;
        ydim = 480;
        setaspect(65536, 65536);
        editorPos = {-1024, 0, -8192};
        editorAngle = 0;
        editorHorizon = -99; // looking down: the ray meets the floor ahead
        gridLock = 0;
        input_mousePos = {320, 240};
        mapChanged = 0;
        aimKind = c.kind;
        aimSector = 0;
        aimIndex = 0;
        input_keyState[0x1F] = 1;
        editor_input3D();
        EXPECT_EQ(input_keyState[0x1F], 0);
        ASSERT_EQ(Numsprites, 1);
        EXPECT_EQ(mapChanged, 1);
        EXPECT_GT(sprites[0].x, -1024); // ahead of the camera
        EXPECT_EQ(sprites[0].z, 0);     // on the floor
        EXPECT_EQ(sprites[0].cstat & 0x70, c.alignment);
    }
}

TEST_F(Editor3dTest, SKeyWithTheGridLockPutsTheSpriteOnTheGrid) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    setaspect(65536, 65536);
    editorPos = {-1000, 10, -8192};
    editorAngle = 0;
    editorHorizon = -99;
    gridLock = 1;
    grid = 4; // steps of 128
    input_mousePos = {320, 240};
    aimKind = 2;
    aimSector = 0;
    aimIndex = 0;
    input_keyState[0x1F] = 1;
    editor_input3D();
    ASSERT_EQ(Numsprites, 1);
    EXPECT_EQ(sprites[0].sectnum, 0);
    EXPECT_EQ(sprites[0].x % 128, 0);
    EXPECT_EQ(sprites[0].y % 128, 0);
}

TEST_F(Editor3dTest, SKeyWithARayThatMeetsNoSectorSaysTheSpriteCouldNotBeInserted) {
    loadRooms();
    xdim = 640;
    ydim = 480;
    setaspect(65536, 65536);
    editorPos = {900000, 900000, -8192}; // far outside the map: the ray starts in no sector
    editorSector = 0;
    editorHorizon = -99;
    gridLock = 0;
    input_mousePos = {320, 240};
    mapChanged = 0;
    aimKind = 2;
    aimSector = 0;
    aimIndex = 0;
    input_keyState[0x1F] = 1;
    editor_input3D();
    EXPECT_EQ(input_keyState[0x1F], 0);
    EXPECT_EQ(Numsprites, 0);
    EXPECT_EQ(mapChanged, 0);
    EXPECT_TRUE(log.contains("Couldn't insert sprite."));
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
} // namespace pick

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

TEST_F(Editor3dTest, NotesAfterTheFirstStopEightRowsAboveTheBottom) {
    for (int k = 0; k < 3; k++)
        editor_addOverlayNote("MMMM");
    struct Case {
        int height, lastRowDrawn; // notes at y 8, 16, 24, 8 rows high
    } cases[] = {{24, 15}, {33, 31}, {32, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        ASSERT_EQ(renderview_openFrame(320, 64), 0);
        ydim = c.height;
        std::memset(renderview_frame(), 0xEE, 320 * 64);
        editor_drawOverlayNotes();
        int last = -1;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 320; x++)
                if (renderview_frame()[y * 320 + x] != 0xEE) last = y;
        EXPECT_LE(last, c.lastRowDrawn);
        EXPECT_GT(last, c.lastRowDrawn - 8);
        renderview_closeFrame();
    }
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
