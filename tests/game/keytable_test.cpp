// The editor's keys pressed as a user presses them: SDL key and mouse events pumped through the 2D and 3D
// loops (with the game's frame hooks installed, as the program runs), modifiers held by hand (left and
// right told apart), on a map whose rooms lie far from the origin and away from sector 0. Each row names
// the key, what is held, the mode and what is aimed at, and checks what it did to the map or the editor.
// Rows of one letter with different modifiers stand side by side: a key read from the wrong Shift, or a
// handler that takes another's key first, fails its row.

#include "editor/files/mapio.h"
#include "editor/input/loop2d.h"
#include "editor/main/editormain.h"
#include "editor/mapops/pointinsert.h"
#include "editor/mapops/wallblocks.h"
#include "editor/services/editkeys.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/loopstate.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/views/editor3d.h"
#include "editor/views/view2d.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/timer.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "game/gameext.h"
#include "game/tagkeys.h"
#include "game/viewthrough.h"
#include "tools/gen/gen_bytes.h"
#include "tests/support/eventfeed.h"
#include "tests/support/fixture.h"
#include "tests/support/keyhand.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The rooms, far out in the map: sector 0 is a closet in the opposite corner; sectors 1, 2 and 3 lie in a
// row from north to south (2 is the room the rows work in), joined by red walls; sector 4 is a storey
// stacked on sector 3 (bunch 0), so it is greyed out while the camera stands in the lower storey.
constexpr int32_t KT_X0 = 300032, KT_Y0 = -200064, KT_SIZE = 4096;
constexpr int32_t KT_FLOOR = 0, KT_CEILING = -32768, KT_UPPER_CEILING = -65536;
constexpr int KT_ROOM = 2, KT_SOUTH = 3, KT_NORTH = 1, KT_UPPER = 4;
constexpr int KT_WALLS = 20; // five rooms of four walls

int16_t ktWestWall = -1, ktEastWall = -1, ktSouthWall = -1, ktSprite = -1;

GenMap keyTableMap() {
    GenMap map;
    genmap_addSector(map, {{-500000, -500000}, {-499000, -500000}, {-499000, -499000}, {-500000, -499000}},
                     KT_FLOOR, KT_CEILING);
    for (int row = -1; row <= 1; row++) {
        const int32_t y = KT_Y0 + row * KT_SIZE;
        genmap_addSector(
            map, {{KT_X0, y}, {KT_X0 + KT_SIZE, y}, {KT_X0 + KT_SIZE, y + KT_SIZE}, {KT_X0, y + KT_SIZE}},
            KT_FLOOR, KT_CEILING);
    }
    const int32_t southY = KT_Y0 + KT_SIZE;
    genmap_addSector(map,
                     {{KT_X0, southY},
                      {KT_X0 + KT_SIZE, southY},
                      {KT_X0 + KT_SIZE, southY + KT_SIZE},
                      {KT_X0, southY + KT_SIZE}},
                     KT_CEILING, KT_UPPER_CEILING);
    genmap_joinSectors(map, KT_NORTH, KT_ROOM);
    genmap_joinSectors(map, KT_ROOM, KT_SOUTH);
    genmap_stackSectors(map, KT_SOUTH, KT_UPPER, 0);
    for (GenWall& w : map.walls)
        w.picnum = 1;
    for (GenSector& s : map.sectors)
        s.ceilingpicnum = s.floorpicnum = 1;
    // The room's own values, each apart from its default and from its neighbours'.
    GenSector& room = map.sectors[KT_ROOM];
    room.hitag = 3;
    room.ceilingxpanning = 21;
    room.ceilingypanning = 22;
    room.floorxpanning = 23;
    room.ceilingpal = 1;
    room.floorpal = 4;
    ktWestWall = int16_t(genmap_findWall(map, KT_X0, KT_Y0 + KT_SIZE, KT_X0, KT_Y0));
    ktEastWall = int16_t(genmap_findWall(map, KT_X0 + KT_SIZE, KT_Y0, KT_X0 + KT_SIZE, KT_Y0 + KT_SIZE));
    ktSouthWall = int16_t(genmap_findWall(map, KT_X0 + KT_SIZE, KT_Y0 + KT_SIZE, KT_X0, KT_Y0 + KT_SIZE));
    for (int16_t w : {ktWestWall, ktEastWall, ktSouthWall}) {
        map.walls[w].xpanning = 12;
        map.walls[w].ypanning = 13;
        map.walls[w].hitag = 14;
    }
    // The red wall to the south is a masked wall (over-picture 2) that hitscan meets, not blocking, its
    // other side also hit by hitscan.
    map.walls[ktSouthWall].cstat = 0x50;
    map.walls[ktSouthWall].overpicnum = 2;
    map.walls[map.walls[ktSouthWall].nextwall].cstat = 0x40;
    ktSprite = int16_t(genmap_addSprite(map, KT_ROOM, KT_X0 + 3072, KT_Y0 + 3200, KT_FLOOR, 3));
    GenSprite& s = map.sprites[ktSprite];
    s.hitag = 4321;
    s.clipdist = 21;
    s.ang = 100;
    s.xrepeat = 40;
    s.yrepeat = 48;
    s.extra = 0;
    map.startX = KT_X0 + 512;
    map.startY = KT_Y0 + 2048;
    map.startSector = KT_ROOM;
    return map;
}

// Where the 2D loop shows a map point (zoom 768, the view's centre at the camera, 640 x 480).
void ktScreenOf(int32_t x, int32_t y, int* sx, int* sy) {
    *sx = 320 + int((int64_t(x - editorPos.x) * 768) >> 14);
    *sy = (480 - 26) / 2 + int((int64_t(y - editorPos.y) * 768) >> 14);
}

SDL_Event ktMotion(int x, int y) {
    return feedMotion(x, y, 0, 0);
}

// The pointer moved onto a map point, placed on the screen as the view stands when the step is fed.
FeedStep ktPointAt2D(int32_t x, int32_t y) {
    FeedStep step;
    step.action = [x, y] {
        int sx, sy;
        ktScreenOf(x, y, &sx, &sy);
        SDL_Event motion = ktMotion(sx, sy);
        SDL_PushEvent(&motion);
    };
    return step;
}

int ktRoomNow();

class KeyTableTest : public OstravelTest {
public:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_EQ(testmap_startEngine(tempDir()), 0);
        ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
        SDL_StopTextInput();
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        input_mouseActive = 1;
        input_grabWanted = 0;
        pathsearchmode = 1;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        timer_tickClock = uint64_t(1000) << 32; // past the welcome lines
        timer_tickCount = 1000;
        gameHooks.onExit = [] {};  // quitting the 3D loop writes no settings
        editorgridextent = 524288; // the settings' largest grid: the 2D view reaches the whole map
        // Walls, planes and sprites of tiles that are not square, with pixels, so the view draws and picks.
        tiles_loadArtFiles("tiles000.art", int64_t(4) << 20); // no ART file: only the cache's arena
        for (int t = 1; t <= 3; t++) {
            const int height = 32 + 16 * t;
            tiles_setSize(t, 64, height);
            const std::vector<uint8_t> pixels(size_t(64) * height, uint8_t(40 + t));
            tiles_storePixels(t, int32_t(pixels.size()), pixels.data());
        }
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

    void loadMap() {
        ASSERT_GE(testmap_load(keyTableMap(), tempDir()), 0);
        snprintf(boardName, sizeof boardName, "%s/keys.map", tempDir().c_str());
        memset(input_keyState, 0, sizeof input_keyState);
        input_mouseButtons = 0;
        mapChanged = 0;
    }

    // The 2D loop entered with the camera in the room, fed `steps`, then `check` run between two passes,
    // then left with the 2D-mode key.
    void run2D(std::vector<FeedStep> steps, std::function<void()> check,
               vec3_t camera = {KT_X0 + 1024, KT_Y0 + 2048, -8192}) {
        editorPos = camera;
        editorSector = KT_ROOM;
        editorAngle = 0;
        zoom = zoomTarget = 768;
        input_mousePos = {100, 400};
        steps.push_back(keyhand_action(
            [check] {
                check();
                // A row may delete the camera's room: leaving needs the camera in a sector.
                int16_t sect = editorSector;
                if (updatesector(editorPos.x, editorPos.y, &sect), sect < 0) {
                    editorPos = {-499500, -499500, -8192};
                    editorSector = -1;
                }
            },
            2));
        // The 2D-mode key: the loop ends on its way down.
        steps.push_back(feedStep({feedKey(SDL_SCANCODE_KP_ENTER, true)}));
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        feed.play(std::move(steps));
        try {
            editor_loop2D();
        } catch (const EventFeedRunaway&) {
            ADD_FAILURE() << "status line: " << statusLineText << " camera sector " << editorSector << " at "
                          << editorPos.x << "," << editorPos.y;
        }
        EXPECT_TRUE(feed.done()) << feed.fed() << " steps fed";
    }

    // The 3D loop with the camera in the room, looking along `angle` at `horizon`, the pointer at (px, py);
    // fed `steps`, then `check`, then quit. Without `asked` the check's changes are forgotten, so no
    // question about them comes; with it they stay, and *asked tells whether "Save changes?" came.
    void run3D(int16_t angle, int32_t horizon, int px, int py, std::vector<FeedStep> steps,
               std::function<void()> check, bool* asked = nullptr) {
        editorPos = {KT_X0 + 1024, KT_Y0 + 2048, -8192};
        editorSector = KT_ROOM;
        editorAngle = angle;
        editorHorizon = horizon;
        input_mousePos = {px, py};
        std::vector<FeedStep> all = {feedStep({ktMotion(px, py)}), feedStep({}, 2)};
        all.insert(all.end(), steps.begin(), steps.end());
        all.push_back(keyhand_action(
            [check, asked] {
                check();
                if (!asked) mapChanged = 0;
            },
            2));
        const size_t fedBeforeQuit = all.size();
        playQuit(std::move(all), asked != nullptr);
        if (asked)
            *asked = quitAskedToSave(fedBeforeQuit);
        else
            EXPECT_TRUE(feed.done()) << feed.fed() << " steps fed";
    }

    // The quit from the 3D loop, after the steps of the 2D loop (it has returned) or of the 3D loop:
    // true when "Save changes?" was asked.
    bool quitFrom3D() {
        editorPos = {KT_X0 + 1024, KT_Y0 + 2048, -8192};
        editorSector = KT_ROOM;
        if (ktRoomNow() < 0) { // the row deleted the room: from the closet
            editorPos = {-499500, -499500, -8192};
            editorSector = 0;
        }
        playQuit({}, true);
        return quitAskedToSave(0);
    }

    EventFeed feed;

private:
    // Plays `steps` in the 3D loop, then the quit: Esc asks whether to quit, Y says yes as it goes down.
    // With `answerSave`, N follows: when the map has unsaved changes the loop asks "Save changes?" and N
    // quits without saving; without them the loop has ended at Y and N is never fed.
    void playQuit(std::vector<FeedStep> steps, bool answerSave) {
        for (const FeedStep& s : keyhand_press(SDL_SCANCODE_ESCAPE))
            steps.push_back(s);
        steps.push_back(feedStep({feedKey(SDL_SCANCODE_Y, true)}));
        quitSteps = steps.size();
        if (answerSave) steps.push_back(feedStep({feedKey(SDL_SCANCODE_N, true)}));
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        feed.runawayCalls = 200;
        feed.play(std::move(steps));
        EXPECT_EQ(editor_loop3D(), 0);
    }
    // Whether the N of playQuit was taken: the loop went on past Y to the save question.
    bool quitAskedToSave(size_t fedBeforeQuit) {
        EXPECT_GE(feed.fed(), std::max(fedBeforeQuit, quitSteps)) << "the loop ended before the quit";
        return feed.done();
    }
    size_t quitSteps = 0;
};

// Reads the map back from a save of it: what a key changed must reach the file.
void ktSaveAndReload(const std::string& folder) {
    const std::string path = folder + "/saved.map";
    const int32_t start[3] = {editorPos.x, editorPos.y, editorPos.z};
    ASSERT_EQ(engineWriteMap(path.c_str(), start, editorAngle, editorSector), 0);
    int32_t position[3];
    int16_t angle, sect;
    ASSERT_GE(engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect),
              0);
}

// What a save of the map would write, read from the map arrays: the counts, every sector and wall in use,
// every sprite in use with its slot, and the start position. The sprites' hidden bit (cstat 0x8000, the
// game's view switch) is left out: every save and every load clears it first.
std::vector<uint8_t> ktMapImage() {
    std::vector<uint8_t> image;
    auto put = [&image](const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        image.insert(image.end(), bytes, bytes + size);
    };
    const int32_t counts[3] = {numsectors, numwalls, Numsprites};
    put(counts, sizeof counts);
    put(sectors, sizeof(sector) * size_t(std::max(0, int(numsectors))));
    put(walls, sizeof(wall) * size_t(std::max(0, int(numwalls))));
    for (int i = 0; i < MAXSPRITES; i++) {
        if (sprites[i].statnum >= MAXSTATUS) continue;
        sprite record = sprites[i];
        record.cstat = int16_t(record.cstat & 0x7FFF);
        put(&i, sizeof i);
        put(&record, sizeof record);
    }
    put(&startPosition, sizeof startPosition);
    return image;
}

// A step, once the loop has drawn (a frame normalises the game's fields), that takes the map as the user
// finds it; nothing is unsaved then.
FeedStep ktSnapshotStep(std::vector<uint8_t>* image) {
    return keyhand_action(
        [image] {
            *image = ktMapImage();
            mapChanged = 0;
        },
        2);
}

// The family check of every key and command: the quit asked "Save changes?" exactly when the map was
// left other than it was found.
void ktExpectAskedOnChange(bool asked, const std::vector<uint8_t>& before,
                           const std::vector<uint8_t>& after) {
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(asked, after != before) << (asked ? "asked to save a map that did not change"
                                                : "the map changed, and the quit did not ask to save it");
}

// Map points the 2D rows point at.
struct KtPoint {
    int32_t x, y;
};
constexpr KtPoint KT_AT_SPRITE = {KT_X0 + 3072, KT_Y0 + 3200};
constexpr KtPoint KT_AT_EAST_WALL = {KT_X0 + KT_SIZE - 48, KT_Y0 + 840};
constexpr KtPoint KT_AT_SOUTH_WALL = {KT_X0 + 1300, KT_Y0 + KT_SIZE - 40};
constexpr KtPoint KT_IN_ROOM = {KT_X0 + 1500, KT_Y0 + 1900};
constexpr KtPoint KT_IN_NORTH = {KT_X0 + 1500, KT_Y0 - 1700};
constexpr KtPoint KT_AT_CORNER = {KT_X0 + KT_SIZE, KT_Y0 + KT_SIZE};
constexpr KtPoint KT_OUTSIDE = {KT_X0 + KT_SIZE + 900, KT_Y0 + 1900};

enum KtMode { KT_2D, KT_3D };
// What the 3D rows aim at: the camera's angle and horizon and the pointer on the screen.
struct KtAim {
    int16_t angle;
    int px, py;
};
constexpr KtAim KT_AIM_EAST_WALL = {0, 320, 200};
constexpr KtAim KT_AIM_SPRITE = {167, 320, 250};
constexpr KtAim KT_AIM_CEILING = {0, 320, 30};
constexpr KtAim KT_AIM_FLOOR = {0, 320, 455};
constexpr KtAim KT_AIM_MASKED_WALL = {512, 320, 200};

struct KtRow {
    const char* name;
    KtMode mode;
    std::vector<SDL_Scancode> modifiers;
    SDL_Scancode key;
    KtPoint point; // 2D: the map point under the pointer
    KtAim aim;     // 3D: what the crosshair is on
    std::vector<const char*> answers;
    std::function<void()> prepare; // after the map is loaded (null: nothing)
    std::function<void()> check;
    bool saved = false; // the check reads the map back from a save
};

constexpr SDL_Scancode LSHIFT = SDL_SCANCODE_LSHIFT, RSHIFT = SDL_SCANCODE_RSHIFT, LCTRL = SDL_SCANCODE_LCTRL,
                       RCTRL = SDL_SCANCODE_RCTRL, LALT = SDL_SCANCODE_LALT, RALT = SDL_SCANCODE_RALT,
                       APOSTROPHE = SDL_SCANCODE_APOSTROPHE, SEMICOLON = SDL_SCANCODE_SEMICOLON;
constexpr KtAim NO_AIM = {0, 0, 0};
constexpr KtPoint NO_POINT = {0, 0};

int16_t ktOtherSide() {
    return walls[ktSouthWall].nextwall;
}
const sprite& ktTheSprite() {
    return sprites[ktSprite];
}
// The room's first wall as the map has it: its north wall, drawn first.
int ktRoomFirstWall() {
    return 4 * KT_ROOM;
}
// The sector whose hi-tag is the room's (sector numbers move when sectors are deleted), or -1.
int ktRoomNow() {
    for (int s = 0; s < numsectors; s++)
        if (sectors[s].hitag == 3) return s;
    return -1;
}
void ktNoHitscanOnTheRedWall() {
    walls[ktSouthWall].cstat = 0x10;
    walls[ktOtherSide()].cstat = 0;
}
void ktHighlightRoom() {
    memset(selSectors, 0, sizeof selSectors);
    selSectors[KT_ROOM >> 3] |= uint8_t(1 << (KT_ROOM & 7));
}
void ktHighlightNorthAndSouth() {
    memset(selSectors, 0, sizeof selSectors);
    selSectors[KT_NORTH >> 3] |= uint8_t(1 << (KT_NORTH & 7));
    selSectors[KT_SOUTH >> 3] |= uint8_t(1 << (KT_SOUTH & 7));
    selSectors[KT_UPPER >> 3] |= uint8_t(1 << (KT_UPPER & 7)); // the whole bunch
}

std::vector<KtRow> ktRows() {
    return {
        // ---- 2D view controls: L and G with and without each modifier ----
        {"L: grid lock off",
         KT_2D,
         {},
         SDL_SCANCODE_L,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(gridLock, 0);
             EXPECT_EQ(selectionLock, 0);
         }},
        {"left Shift + L: selection lock",
         KT_2D,
         {LSHIFT},
         SDL_SCANCODE_L,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(gridLock, 1);
             EXPECT_EQ(selectionLock, 1);
         }},
        {"right Shift + L: selection lock",
         KT_2D,
         {RSHIFT},
         SDL_SCANCODE_L,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(gridLock, 1);
             EXPECT_EQ(selectionLock, 1);
         }},
        {"G: the automatic grid gives way to no grid",
         KT_2D,
         {},
         SDL_SCANCODE_G,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(autoGrid, 0);
             EXPECT_EQ(grid, 0);
         }},
        {"right Shift + G: to the coarsest grid",
         KT_2D,
         {RSHIFT},
         SDL_SCANCODE_G,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(autoGrid, 0);
             EXPECT_EQ(grid, 8);
         }},
        {"right Ctrl + G: the mouse lock, the grid stays",
         KT_2D,
         {RCTRL},
         SDL_SCANCODE_G,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(mouseLockedToWindow, 1);
             EXPECT_EQ(autoGrid, 1);
         }},
        // ---- 2D attributes ----
        {"B on the sprite: blocking and hit by hitscan",
         KT_2D,
         {},
         SDL_SCANCODE_B,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().cstat, 0x101); },
         true},
        {"B on the red wall: both sides block",
         KT_2D,
         {},
         SDL_SCANCODE_B,
         KT_AT_SOUTH_WALL,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(walls[ktSouthWall].cstat & 0x41, 0x01);
             EXPECT_EQ(walls[ktOtherSide()].cstat & 0x41, 0x01);
         },
         true},
        {"left Shift + B on the red wall: one side only",
         KT_2D,
         {LSHIFT},
         SDL_SCANCODE_B,
         KT_AT_SOUTH_WALL,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ((walls[ktSouthWall].cstat & 1) + (walls[ktOtherSide()].cstat & 1), 1); }},
        {"left Ctrl + H on the red wall: hitscan on both sides",
         KT_2D,
         {LCTRL},
         SDL_SCANCODE_H,
         KT_AT_SOUTH_WALL,
         NO_AIM,
         {},
         ktNoHitscanOnTheRedWall,
         [] {
             EXPECT_EQ(walls[ktSouthWall].cstat & 0x40, 0x40);
             EXPECT_EQ(walls[ktOtherSide()].cstat & 0x40, 0x40);
             EXPECT_EQ(walls[ktSouthWall].hitag, 14); // no prompt
         },
         true},
        {"right Ctrl + right Shift + H on the red wall: one side",
         KT_2D,
         {RCTRL, RSHIFT},
         SDL_SCANCODE_H,
         KT_AT_SOUTH_WALL,
         NO_AIM,
         {},
         ktNoHitscanOnTheRedWall,
         [] {
             EXPECT_EQ(((walls[ktSouthWall].cstat | walls[ktOtherSide()].cstat) & 0x40), 0x40);
             EXPECT_NE(walls[ktSouthWall].cstat & 0x40, walls[ktOtherSide()].cstat & 0x40);
         }},
        {"left Ctrl + left Alt + H on the east wall: hitscan, no hi-tag prompt",
         KT_2D,
         {LCTRL, LALT},
         SDL_SCANCODE_H,
         KT_AT_EAST_WALL,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(walls[ktEastWall].cstat & 0x40, 0x40);
             EXPECT_EQ(walls[ktEastWall].hitag, 14);
         }},
        {"H in the room: the sector's hi-tag prompt",
         KT_2D,
         {},
         SDL_SCANCODE_H,
         KT_IN_ROOM,
         NO_AIM,
         {"5"},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].hitag, 35); },
         true},
        {"H on the sprite: still the sector's",
         KT_2D,
         {},
         SDL_SCANCODE_H,
         KT_AT_SPRITE,
         NO_AIM,
         {"5"},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].hitag, 35);
             EXPECT_EQ(ktTheSprite().hitag, 4321);
         }},
        {"left Alt + H on the sprite: its hi-tag, from its hi-tag",
         KT_2D,
         {LALT},
         SDL_SCANCODE_H,
         KT_AT_SPRITE,
         NO_AIM,
         {"7"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().hitag, int16_t(43217));
             EXPECT_EQ(sectors[KT_ROOM].hitag, 3);
         },
         true},
        {"right Alt + H on the sprite",
         KT_2D,
         {RALT},
         SDL_SCANCODE_H,
         KT_AT_SPRITE,
         NO_AIM,
         {"7"},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().hitag, int16_t(43217)); }},
        {"left Alt + H on the east wall: its hi-tag",
         KT_2D,
         {LALT},
         SDL_SCANCODE_H,
         KT_AT_EAST_WALL,
         NO_AIM,
         {"6"},
         nullptr,
         [] {
             EXPECT_EQ(walls[ktEastWall].hitag, 146);
             EXPECT_EQ(sectors[KT_ROOM].hitag, 3);
         },
         true},
        {"P in the room: ceiling, then floor palette",
         KT_2D,
         {},
         SDL_SCANCODE_P,
         KT_IN_ROOM,
         NO_AIM,
         {"2", "3"},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].ceilingpal, 12);
             EXPECT_EQ(sectors[KT_ROOM].floorpal, 43);
         },
         true},
        {"E on the sprite: its status list",
         KT_2D,
         {},
         SDL_SCANCODE_E,
         KT_AT_SPRITE,
         NO_AIM,
         {"5"},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().statnum, 5); },
         true},
        {"left Ctrl + E on the sprite: no status list prompt",
         KT_2D,
         {LCTRL},
         SDL_SCANCODE_E,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().statnum, 0); }},
        {"O on the sprite: against the wall behind it",
         KT_2D,
         {},
         SDL_SCANCODE_O,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] {
             // Angle 100 looks a little south of east: the ray backwards meets the west wall.
             EXPECT_NEAR(ktTheSprite().x, KT_X0, 4);
             EXPECT_NEAR(ktTheSprite().y, KT_Y0 + 2226, 4);
             EXPECT_EQ(ktTheSprite().sectnum, KT_ROOM);
         },
         true},
        {"left Alt + F on the east wall: the room's first wall",
         KT_2D,
         {LALT},
         SDL_SCANCODE_F,
         KT_AT_EAST_WALL,
         NO_AIM,
         {},
         nullptr,
         [] {
             const wall& first = walls[sectors[KT_ROOM].wallptr];
             EXPECT_EQ(first.x, KT_X0 + KT_SIZE);
             EXPECT_EQ(first.y, KT_Y0);
         },
         true},
        {"F alone on the east wall: nothing",
         KT_2D,
         {},
         SDL_SCANCODE_F,
         KT_AT_EAST_WALL,
         NO_AIM,
         {},
         nullptr,
         [] {
             const wall& first = walls[sectors[KT_ROOM].wallptr];
             EXPECT_EQ(first.x, KT_X0);
             EXPECT_EQ(first.y, KT_Y0);
         }},
        {"comma with the room highlighted: a quarter turn",
         KT_2D,
         {},
         SDL_SCANCODE_COMMA,
         KT_IN_ROOM,
         NO_AIM,
         {},
         ktHighlightRoom,
         [] { EXPECT_EQ(ktTheSprite().ang, 612); }},
        {"left Shift + comma with the room highlighted: one unit",
         KT_2D,
         {LSHIFT},
         SDL_SCANCODE_COMMA,
         KT_IN_ROOM,
         NO_AIM,
         {},
         ktHighlightRoom,
         [] { EXPECT_EQ(ktTheSprite().ang, 101); }},
        {"left Alt + period with the room highlighted: the angle asked",
         KT_2D,
         {LALT},
         SDL_SCANCODE_PERIOD,
         KT_IN_ROOM,
         NO_AIM,
         {"37"},
         ktHighlightRoom,
         [] { EXPECT_EQ(ktTheSprite().ang, 137); }},
        {"right Shift + B on the red wall: one side only",
         KT_2D,
         {RSHIFT},
         SDL_SCANCODE_B,
         KT_AT_SOUTH_WALL,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ((walls[ktSouthWall].cstat & 1) + (walls[ktOtherSide()].cstat & 1), 1); }},
        {"period on the sprite: an eighth of a turn's half",
         KT_2D,
         {},
         SDL_SCANCODE_PERIOD,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().ang, 228); }},
        {"comma on the sprite",
         KT_2D,
         {},
         SDL_SCANCODE_COMMA,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().ang, 2020); }},
        {"right Shift + period on the sprite: one unit",
         KT_2D,
         {RSHIFT},
         SDL_SCANCODE_PERIOD,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().ang, 101); }},
        // ---- 2D building and deleting ----
        {"S in the room: a sprite there",
         KT_2D,
         {},
         SDL_SCANCODE_S,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] {
             ASSERT_EQ(Numsprites, 2);
             int added = -1;
             for (int i = 0; i < MAXSPRITES; i++)
                 if (sprites[i].statnum == 0 && i != ktSprite) added = i;
             ASSERT_GE(added, 0);
             EXPECT_EQ(sprites[added].sectnum, KT_ROOM);
             EXPECT_NEAR(sprites[added].x, KT_IN_ROOM.x, 128);
             EXPECT_NEAR(sprites[added].y, KT_IN_ROOM.y, 128);
         }},
        {"D on the sprite: deleted",
         KT_2D,
         {},
         SDL_SCANCODE_D,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(Numsprites, 0);
             EXPECT_EQ(numsectors, 5);
         }},
        {"left Ctrl + left Shift + D: every highlighted sector",
         KT_2D,
         {LCTRL, LSHIFT},
         SDL_SCANCODE_D,
         KT_IN_ROOM,
         NO_AIM,
         {},
         ktHighlightNorthAndSouth,
         [] {
             EXPECT_EQ(numsectors, 2);
             EXPECT_GE(ktRoomNow(), 0);
         }},
        {"left Ctrl + right Shift + D: the sector under the pointer",
         KT_2D,
         {LCTRL, RSHIFT},
         SDL_SCANCODE_D,
         KT_IN_ROOM,
         NO_AIM,
         {},
         ktHighlightNorthAndSouth,
         [] {
             EXPECT_EQ(numsectors, 4);
             EXPECT_EQ(ktRoomNow(), -1);
         }},
        {"X with the room highlighted: flipped in x",
         KT_2D,
         {},
         SDL_SCANCODE_X,
         KT_IN_ROOM,
         NO_AIM,
         {},
         ktHighlightRoom,
         [] {
             EXPECT_EQ(ktTheSprite().x, KT_X0 + 1024);
             EXPECT_EQ(ktTheSprite().y, KT_Y0 + 3200);
         }},
        {"Y with the room highlighted: flipped in y",
         KT_2D,
         {},
         SDL_SCANCODE_Y,
         KT_IN_ROOM,
         NO_AIM,
         {},
         ktHighlightRoom,
         [] {
             // About the walls' centre snapped to the grid of the view (256 units): Y0 + 2176.
             EXPECT_EQ(ktTheSprite().x, KT_X0 + 3072);
             EXPECT_EQ(ktTheSprite().y, KT_Y0 + 1152);
         }},
        {"left Ctrl + Y with the room highlighted: no flip, nothing else",
         KT_2D,
         {LCTRL},
         SDL_SCANCODE_Y,
         KT_IN_ROOM,
         NO_AIM,
         {},
         ktHighlightRoom,
         [] {
             EXPECT_EQ(ktTheSprite().y, KT_Y0 + 3200);
             EXPECT_EQ(numsectors, 5);
         }},
        {"I on the east wall: a point inserted",
         KT_2D,
         {},
         SDL_SCANCODE_I,
         KT_AT_EAST_WALL,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].wallnum, 5); },
         true},
        {"Insert on the east wall: a point inserted",
         KT_2D,
         {},
         SDL_SCANCODE_INSERT,
         KT_AT_EAST_WALL,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].wallnum, 5); }},
        {"D on a corner: the point deleted",
         KT_2D,
         {},
         SDL_SCANCODE_D,
         KT_AT_CORNER,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_LT(numwalls, KT_WALLS); }},
        {"Delete alone on a corner: nothing",
         KT_2D,
         {},
         SDL_SCANCODE_DELETE,
         KT_AT_CORNER,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(numwalls, KT_WALLS); }},
        {"right Shift + Delete on a corner: the point deleted",
         KT_2D,
         {RSHIFT},
         SDL_SCANCODE_DELETE,
         KT_AT_CORNER,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_LT(numwalls, KT_WALLS); }},
        {"Delete on the sprite: deleted",
         KT_2D,
         {},
         SDL_SCANCODE_DELETE,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(Numsprites, 0); }},
        {"right Ctrl + D in the north room: that sector deleted",
         KT_2D,
         {RCTRL},
         SDL_SCANCODE_D,
         KT_IN_NORTH,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(numsectors, 4);
             EXPECT_GE(ktRoomNow(), 0);
         }},
        // With Ctrl, D and Delete take the sector under the pointer, a sprite there or not.
        {"left Ctrl + Delete in the north room: that sector deleted",
         KT_2D,
         {LCTRL},
         SDL_SCANCODE_DELETE,
         KT_IN_NORTH,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(numsectors, 4);
             EXPECT_GE(ktRoomNow(), 0);
         },
         true},
        {"right Ctrl + Delete on the sprite: the room deleted, not the sprite alone",
         KT_2D,
         {RCTRL},
         SDL_SCANCODE_DELETE,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(numsectors, 4);
             EXPECT_EQ(ktRoomNow(), -1);
         },
         true},
        {"left Ctrl + D on the sprite: the room deleted, not the sprite alone",
         KT_2D,
         {LCTRL},
         SDL_SCANCODE_D,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(numsectors, 4);
             EXPECT_EQ(ktRoomNow(), -1);
         },
         true},
        {"C with the room highlighted: the room duplicated",
         KT_2D,
         {},
         SDL_SCANCODE_C,
         KT_IN_ROOM,
         NO_AIM,
         {},
         ktHighlightRoom,
         [] {
             EXPECT_EQ(numsectors, 6);
             EXPECT_EQ(Numsprites, 2);
         }},
        {"I with the room highlighted: duplicated, no point inserted",
         KT_2D,
         {},
         SDL_SCANCODE_I,
         KT_AT_EAST_WALL,
         NO_AIM,
         {},
         ktHighlightRoom,
         [] {
             EXPECT_EQ(numsectors, 6);
             EXPECT_EQ(sectors[KT_ROOM].wallnum, 4);
         }},
        {"C on the east wall: the circle tool, the map unchanged",
         KT_2D,
         {},
         SDL_SCANCODE_C,
         KT_AT_EAST_WALL,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(numsectors, 5);
             EXPECT_EQ(numwalls, KT_WALLS);
         }},
        {"left Ctrl + E with the room highlighted: extended into a new bunch",
         KT_2D,
         {LCTRL},
         SDL_SCANCODE_E,
         KT_IN_ROOM,
         NO_AIM,
         {"!a"},
         ktHighlightRoom,
         [] {
             EXPECT_EQ(numsectors, 6);
             EXPECT_NE(sectors[KT_ROOM].ceilingstat & 0x400, 0);
             EXPECT_EQ(ktTheSprite().statnum, 0); // no status list prompt
         }},
        {"F8 on the sprite, 1: its skill level",
         KT_2D,
         {},
         SDL_SCANCODE_F8,
         KT_AT_SPRITE,
         NO_AIM,
         {"!1", "2"},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().extra, 2); }},
        {"Backspace: textured floors on",
         KT_2D,
         {},
         SDL_SCANCODE_BACKSPACE,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(graphicsmode, 1); }},
        {"right Shift + Backspace: textured floors backwards",
         KT_2D,
         {RSHIFT},
         SDL_SCANCODE_BACKSPACE,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(graphicsmode, 2); }},
        {"left Shift + Backspace: backwards too (the run key)",
         KT_2D,
         {LSHIFT},
         SDL_SCANCODE_BACKSPACE,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(graphicsmode, 2); }},
        {"left Ctrl + Backspace: forwards",
         KT_2D,
         {LCTRL},
         SDL_SCANCODE_BACKSPACE,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(graphicsmode, 1); }},
        {"Scroll Lock: the start position is the camera's",
         KT_2D,
         {},
         SDL_SCANCODE_SCROLLLOCK,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(startPosition.x, KT_X0 + 1024);
             EXPECT_EQ(startPosition.y, KT_Y0 + 2048);
             EXPECT_EQ(startPosition.sector, KT_ROOM);
         },
         true},
        // ---- the game's keys in 2D ----
        {"' + M, 3: every shade adjusted",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_M,
         KT_IN_ROOM,
         NO_AIM,
         {"!3", "5"},
         nullptr,
         [] {
             EXPECT_EQ(walls[ktEastWall].shade, 5);
             EXPECT_EQ(sectors[KT_ROOM].floorshade, 5);
             EXPECT_EQ(ktTheSprite().shade, 5);
         },
         true},
        {"' + V: the next caption level",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_V,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(gameext_captionLevel, 3); }},
        {"' + 1 on the sprite: its hitag",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_1,
         KT_AT_SPRITE,
         NO_AIM,
         {"5"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().hitag, int16_t(43215));
             EXPECT_EQ(sectors[KT_ROOM].hitag, 3);
         }},
        {"3: the view-through display on",
         KT_2D,
         {},
         SDL_SCANCODE_3,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(viewThrough.on, 1); }},
        {"' + 3 on the sprite: its clipdist",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_3,
         KT_AT_SPRITE,
         NO_AIM,
         {"2"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().clipdist, 212);
             EXPECT_EQ(viewThrough.on, 0);
         },
         true},
        {"' + 4 on the sprite: its angle",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_4,
         KT_AT_SPRITE,
         NO_AIM,
         {"7"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().ang, 1007);
             EXPECT_EQ(viewThrough.on, 0);
         },
         true},
        {"' + 3 on the east wall in 2D: used up, nothing changes",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_3,
         KT_AT_EAST_WALL,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(walls[ktEastWall].xpanning, 12);
             EXPECT_EQ(viewThrough.on, 0);
         }},
        {"' + 4 in the room in 2D: used up, nothing changes",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_4,
         KT_IN_ROOM,
         NO_AIM,
         {},
         [] { viewThrough.on = 1; },
         [] {
             EXPECT_EQ(sectors[KT_ROOM].ceilingypanning, 22);
             EXPECT_EQ(viewThrough.on, 1);
         }},
        {"' + 7 on the sprite: the high byte of zvel",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_7,
         KT_AT_SPRITE,
         NO_AIM,
         {"1"},
         [] { sprites[ktSprite].zvel = 0x0305; },
         [] {
             EXPECT_EQ(ktTheSprite().zvel, (31 << 8) | 5); // 3, then 1 typed
         },
         true},
        {"' + 8 on the sprite: the low byte of zvel",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_8,
         KT_AT_SPRITE,
         NO_AIM,
         {"1"},
         [] { sprites[ktSprite].zvel = 0x0305; },
         [] { EXPECT_EQ(ktTheSprite().zvel, (3 << 8) | 51); },
         true},
        {"; + 1 on the sprite: boolean tag 1",
         KT_2D,
         {SEMICOLON},
         SDL_SCANCODE_1,
         KT_AT_SPRITE,
         NO_AIM,
         {"1"},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().extra, 1 << 6); },
         true},
        {"; + right Shift + 1 on the sprite: boolean tag 11",
         KT_2D,
         {SEMICOLON, RSHIFT},
         SDL_SCANCODE_1,
         KT_AT_SPRITE,
         NO_AIM,
         {"1"},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().extra, 1 << 5); }},
        {"' + left Shift + 1 on the sprite: its shade",
         KT_2D,
         {APOSTROPHE, LSHIFT},
         SDL_SCANCODE_1,
         KT_AT_SPRITE,
         NO_AIM,
         {"9"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().shade, 9);
             EXPECT_EQ(ktTheSprite().hitag, 4321);
         }},
        {"; + 3 on the sprite: boolean tag 3",
         KT_2D,
         {SEMICOLON},
         SDL_SCANCODE_3,
         KT_AT_SPRITE,
         NO_AIM,
         {"1"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().extra, 1 << 8);
             EXPECT_EQ(viewThrough.on, 0);
         }},
        {"' + left Shift + 3 on the sprite: x and y offset",
         KT_2D,
         {APOSTROPHE, LSHIFT},
         SDL_SCANCODE_3,
         KT_AT_SPRITE,
         NO_AIM,
         {"258"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().xoffset, 2);
             EXPECT_EQ(ktTheSprite().yoffset, 1);
             EXPECT_EQ(ktTheSprite().clipdist, 21);
         },
         true},
        {"' + K on the sprite: the next skill",
         KT_2D,
         {APOSTROPHE},
         SDL_SCANCODE_K,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().extra, 1); }},
        {"right Alt + right Ctrl + keypad +: visibility up",
         KT_2D,
         {RALT, RCTRL},
         SDL_SCANCODE_KP_PLUS,
         KT_IN_ROOM,
         NO_AIM,
         {},
         [] { viewVisibility = 512; },
         [] { EXPECT_EQ(viewVisibility, 576); }},
        {"left Alt + right Ctrl + keypad +: not the visibility",
         KT_2D,
         {LALT, RCTRL},
         SDL_SCANCODE_KP_PLUS,
         KT_IN_ROOM,
         NO_AIM,
         {},
         [] { viewVisibility = 512; },
         [] { EXPECT_EQ(viewVisibility, 512); }},
        // ---- 3D ----
        {"3D: 3 switches the view-through display on",
         KT_3D,
         {},
         SDL_SCANCODE_3,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {},
         nullptr,
         [] {
             EXPECT_EQ(viewThrough.on, 1);
             EXPECT_EQ(walls[ktEastWall].xpanning, 12);
         }},
        {"3D: ' + 3 on a wall: its x-panning",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_3,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {"4"},
         nullptr,
         [] {
             EXPECT_EQ(walls[ktEastWall].xpanning, 124);
             EXPECT_EQ(viewThrough.on, 0);
         },
         true},
        {"3D: ' + 4 on a wall: its y-panning",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_4,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {"5"},
         nullptr,
         [] {
             EXPECT_EQ(walls[ktEastWall].ypanning, 135);
             EXPECT_EQ(walls[ktEastWall].xpanning, 12);
         },
         true},
        {"3D: ' + 4 on a wall with the view-through display on: its y-panning",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_4,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {"5"},
         [] { viewThrough.on = 1; },
         [] {
             EXPECT_EQ(walls[ktEastWall].ypanning, 135);
             EXPECT_EQ(viewThrough.on, 1);
         },
         true},
        {"3D: 4 with the view-through display on: not the wall's y-panning",
         KT_3D,
         {},
         SDL_SCANCODE_4,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {},
         [] { viewThrough.on = 1; },
         [] {
             EXPECT_EQ(walls[ktEastWall].ypanning, 13);
             EXPECT_EQ(viewThrough.on, 1);
         }},
        {"3D: ' + 3 on a ceiling: its x-panning",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_3,
         NO_POINT,
         KT_AIM_CEILING,
         {"6"},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].ceilingxpanning, 216);
             EXPECT_EQ(viewThrough.on, 0);
         },
         true},
        {"3D: ' + 4 on a ceiling: its y-panning",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_4,
         NO_POINT,
         KT_AIM_CEILING,
         {"7"},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].ceilingypanning, 227); },
         true},
        {"3D: ' + 3 on a floor: the sector's ceiling x-panning",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_3,
         NO_POINT,
         KT_AIM_FLOOR,
         {"6"},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].ceilingxpanning, 216);
             EXPECT_EQ(sectors[KT_ROOM].floorxpanning, 23);
         },
         true},
        {"3D: ' + 3 on a sprite: its clipdist",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_3,
         NO_POINT,
         KT_AIM_SPRITE,
         {"2"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().clipdist, 212);
             EXPECT_EQ(viewThrough.on, 0);
         },
         true},
        {"3D: ' + 4 on a sprite: its angle",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_4,
         NO_POINT,
         KT_AIM_SPRITE,
         {"7"},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().ang, 1007); },
         true},
        {"3D: ; + 4 on a sprite: boolean tag 4",
         KT_3D,
         {SEMICOLON},
         SDL_SCANCODE_4,
         NO_POINT,
         KT_AIM_SPRITE,
         {"1"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().extra, 1 << 9);
             EXPECT_EQ(viewThrough.on, 0);
         }},
        {"3D: ; + 4 on a sprite with the view-through display on: boolean tag 4",
         KT_3D,
         {SEMICOLON},
         SDL_SCANCODE_4,
         NO_POINT,
         KT_AIM_SPRITE,
         {"1"},
         [] { viewThrough.on = 1; },
         [] { EXPECT_EQ(ktTheSprite().extra, 1 << 9); }},
        {"3D: ' + right Shift + 4 on a sprite: x and y repeat",
         KT_3D,
         {APOSTROPHE, RSHIFT},
         SDL_SCANCODE_4,
         NO_POINT,
         KT_AIM_SPRITE,
         {"2"},
         nullptr,
         [] {
             // From 48 * 256 + 40 = 12328 with a 2 typed: 123282 is past the prompt's limit,
             // so the value stays; the angle prompt of ' + 4 did not run.
             EXPECT_EQ(ktTheSprite().xrepeat, 40);
             EXPECT_EQ(ktTheSprite().ang, 100);
         }},
        {"3D: S on a masked wall: a wall sprite against it",
         KT_3D,
         {},
         SDL_SCANCODE_S,
         NO_POINT,
         KT_AIM_MASKED_WALL,
         {},
         nullptr,
         [] {
             ASSERT_EQ(Numsprites, 2);
             int added = -1;
             for (int i = 0; i < MAXSPRITES; i++)
                 if (sprites[i].statnum == 0 && i != ktSprite) added = i;
             ASSERT_GE(added, 0);
             EXPECT_EQ(sprites[added].cstat & 0x30, 0x10);
             EXPECT_NEAR(sprites[added].y, KT_Y0 + KT_SIZE, 8);
         },
         true},
        {"3D: S on the floor: a sprite on the floor",
         KT_3D,
         {},
         SDL_SCANCODE_S,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         nullptr,
         [] {
             ASSERT_EQ(Numsprites, 2);
             int added = -1;
             for (int i = 0; i < MAXSPRITES; i++)
                 if (sprites[i].statnum == 0 && i != ktSprite) added = i;
             ASSERT_GE(added, 0);
             EXPECT_EQ(sprites[added].cstat & 0x30, 0);
             EXPECT_EQ(sprites[added].sectnum, KT_ROOM);
         },
         true},
        {"3D: right Ctrl + Page Up on a ceiling: a storey up",
         KT_3D,
         {RCTRL},
         SDL_SCANCODE_PAGEUP,
         NO_POINT,
         KT_AIM_CEILING,
         {},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].ceilingz, KT_CEILING - 8192); },
         true},
        {"3D: left Ctrl + Page Up on a ceiling: not the storey key",
         KT_3D,
         {LCTRL},
         SDL_SCANCODE_PAGEUP,
         NO_POINT,
         KT_AIM_CEILING,
         {},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].ceilingz, KT_CEILING); }},
        {"3D: R on a ceiling: its relative alignment shown, not changed",
         KT_3D,
         {},
         SDL_SCANCODE_R,
         NO_POINT,
         KT_AIM_CEILING,
         {},
         nullptr,
         [] {
             EXPECT_STREQ(gameext_messageText, "Ceiling Relative ON");
             EXPECT_EQ(sectors[KT_ROOM].ceilingstat & 0x41, 0);
         }},
        {"3D: R on a floor",
         KT_3D,
         {},
         SDL_SCANCODE_R,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         nullptr,
         [] { EXPECT_STREQ(gameext_messageText, "Floor Relative ON"); }},
        {"3D: W on a wall: nothing copied, nothing put",
         KT_3D,
         {},
         SDL_SCANCODE_W,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {},
         nullptr,
         [] { EXPECT_EQ(walls[ktEastWall].picnum, 1); }},
        {"3D: ; + S on a floor: no sprite put there",
         KT_3D,
         {SEMICOLON},
         SDL_SCANCODE_S,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         nullptr,
         [] { EXPECT_EQ(Numsprites, 1); }},
        {"3D: ' + S on a sprite: no sprite put there",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_S,
         NO_POINT,
         KT_AIM_SPRITE,
         {"2"},
         nullptr,
         [] {
             EXPECT_EQ(Numsprites, 1);
             EXPECT_EQ(ktTheSprite().shade, 2);
         }},
        {"3D: ' + 1 on a wall: its hitag",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_1,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {"5"},
         nullptr,
         [] { EXPECT_EQ(walls[ktEastWall].hitag, 145); },
         true},
        {"3D: ' + left Shift + 1 on a wall: used up, no hitag prompt",
         KT_3D,
         {APOSTROPHE, LSHIFT},
         SDL_SCANCODE_1,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {"5"},
         nullptr,
         [] { EXPECT_EQ(walls[ktEastWall].hitag, 14); }},
        {"3D: ' + 5 on a floor: the floor's x-panning",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_5,
         NO_POINT,
         KT_AIM_FLOOR,
         {"1"},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].floorxpanning, 231);
             EXPECT_EQ(sectors[KT_ROOM].ceilingxpanning, 21);
         },
         true},
        {"3D: ' + 5 on a wall: used up, nothing",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_5,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {"1"},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].floorxpanning, 23);
             EXPECT_EQ(walls[ktEastWall].xpanning, 12);
         }},
        {"3D: ' + T on a wall: its lotag",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_T,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {"7"},
         nullptr,
         [] {
             EXPECT_EQ(walls[ktEastWall].lotag, 7);
             EXPECT_EQ(walls[ktEastWall].hitag, 14);
         },
         true},
        {"3D: ' + S on a floor: the floor's shade",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_S,
         NO_POINT,
         KT_AIM_FLOOR,
         {"9"},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].floorshade, 9);
             EXPECT_EQ(sectors[KT_ROOM].ceilingshade, 0);
             EXPECT_EQ(Numsprites, 1); // not S's sprite
         },
         true},
        {"3D: ' + S on a ceiling: the ceiling's shade",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_S,
         NO_POINT,
         KT_AIM_CEILING,
         {"9"},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].ceilingshade, 9);
             EXPECT_EQ(sectors[KT_ROOM].floorshade, 0);
         },
         true},
        {"3D: ' + V on a floor: the sector's visibility",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_V,
         NO_POINT,
         KT_AIM_FLOOR,
         {"8"},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].visibility, 8); },
         true},
        {"3D: ' + keypad + on a ceiling: a shade brighter",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_KP_PLUS,
         NO_POINT,
         KT_AIM_CEILING,
         {},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].ceilingshade, -1);
             EXPECT_EQ(sectors[KT_ROOM].floorshade, 0);
         },
         true},
        {"3D: right Ctrl + Page Down on a floor: a storey down",
         KT_3D,
         {RCTRL},
         SDL_SCANCODE_PAGEDOWN,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].floorz, KT_FLOOR + 8192);
             EXPECT_EQ(sectors[KT_ROOM].ceilingz, KT_CEILING);
         },
         true},
        {"3D: ' + M: the helper sprites hidden",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_M,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         nullptr,
         [] {
             EXPECT_EQ(gameext_spriteHideState, 1);
             EXPECT_EQ(ktTheSprite().cstat & 0x8000, 0);
         }},
        // Hidden sprites are the view's: a save clears the bit, so there is nothing to save.
        {"3D: ' + M after the helpers: every sprite hidden",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_M,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         [] { gameext_spriteHideState = 1; },
         [] {
             EXPECT_EQ(gameext_spriteHideState, 2);
             EXPECT_NE(ktTheSprite().cstat & 0x8000, 0);
         }},
        {"3D: ' + X: the game's voxels off",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_X,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         nullptr,
         [] { EXPECT_EQ(gameext_voxelsOn, 0); }},
        {"3D: ' + K on a sprite: the next skill",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_K,
         NO_POINT,
         KT_AIM_SPRITE,
         {},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().extra, 1); }},
        {"3D: ' + K on a wall: nothing",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_K,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().extra, 0); }},
        {"3D: ' + H on a ceiling: the sector's hitag",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_H,
         NO_POINT,
         KT_AIM_CEILING,
         {"9"},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].hitag, 39); },
         true},
        {"3D: ' + H on a sprite: its hitag",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_H,
         NO_POINT,
         KT_AIM_SPRITE,
         {"1"},
         nullptr,
         [] {
             EXPECT_EQ(ktTheSprite().hitag, int16_t(43211));
             EXPECT_EQ(sectors[KT_ROOM].hitag, 3);
         },
         true},
        // ---- 2D attributes: the limits of the prompts and the sprite's own room, saved ----
        {"P in the room with both palettes 25: 252 is past the ceiling's limit, 251 the floor's last",
         KT_2D,
         {},
         SDL_SCANCODE_P,
         KT_IN_ROOM,
         NO_AIM,
         {"2", "1"},
         [] {
             sectors[KT_ROOM].ceilingpal = 25;
             sectors[KT_ROOM].floorpal = 25;
         },
         [] {
             EXPECT_EQ(sectors[KT_ROOM].ceilingpal, 25);
             EXPECT_EQ(sectors[KT_ROOM].floorpal, 251);
         },
         true},
        {"E on the sprite in list 102, 4: past the last list, unchanged",
         KT_2D,
         {},
         SDL_SCANCODE_E,
         KT_AT_SPRITE,
         NO_AIM,
         {"4"},
         [] { changespritestat(ktSprite, 102); },
         [] { EXPECT_EQ(ktTheSprite().statnum, 102); },
         true},
        {"E on the sprite in list 102, 3: the last list",
         KT_2D,
         {},
         SDL_SCANCODE_E,
         KT_AT_SPRITE,
         NO_AIM,
         {"3"},
         [] { changespritestat(ktSprite, 102); },
         [] { EXPECT_EQ(ktTheSprite().statnum, 1023); },
         true},
        {"O on the sprite with a hitscan sprite behind it: against that sprite, at its angle",
         KT_2D,
         {},
         SDL_SCANCODE_O,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         [] {
             // Halfway along the ray to the west wall (Y0 + 2226 there), facing south-west.
             const int other = insertsprite(KT_ROOM, 0);
             ASSERT_GE(other, 0);
             sprites[other] = sprites[ktSprite];
             sprites[other].x = KT_X0 + 1536;
             sprites[other].y = KT_Y0 + 2713;
             sprites[other].z = KT_FLOOR + 1024;
             sprites[other].cstat = 0x101;
             sprites[other].ang = 777;
             sprites[other].hitag = 1;
         },
         [] {
             EXPECT_GT(ktTheSprite().x, KT_X0 + 1000);
             EXPECT_LT(ktTheSprite().x, KT_X0 + 2000);
             // Within a half turn of the camera's angle (0), the hit sprite's angle turned round.
             EXPECT_EQ(ktTheSprite().ang, 777 ^ 1024);
             EXPECT_EQ(ktTheSprite().sectnum, KT_ROOM);
         },
         true},
        {"O on the sprite facing south: through the red wall to the north room's far wall",
         KT_2D,
         {},
         SDL_SCANCODE_O,
         KT_AT_SPRITE,
         NO_AIM,
         {},
         [] {
             // Half way up the rooms: a ray at the floor's own height would meet the red wall's foot.
             sprites[ktSprite].ang = 512;
             sprites[ktSprite].z = KT_CEILING / 2;
         },
         [] {
             EXPECT_EQ(ktTheSprite().sectnum, KT_NORTH);
             EXPECT_NEAR(ktTheSprite().y, KT_Y0 - KT_SIZE, 4);
             EXPECT_EQ(ktTheSprite().x, KT_X0 + 3072);
             EXPECT_EQ(ktTheSprite().z, KT_CEILING / 2);
         },
         true},
        {"left Alt + F on the south room's east wall, its bunch's floor side two sectors: that room's alone",
         KT_2D,
         {LALT},
         SDL_SCANCODE_F,
         {KT_X0 + KT_SIZE - 48, KT_Y0 + KT_SIZE + 840},
         NO_AIM,
         {},
         [] {
             // The closet's floor joins the bunch beside the upper storey's: the links are no longer one
             // to one, so the upper storey keeps its first wall.
             yaxSetBunch(0, 1, 0);
             yaxRecompute(0);
         },
         [] {
             const wall& south = walls[sectors[KT_SOUTH].wallptr];
             EXPECT_EQ(south.x, KT_X0 + KT_SIZE);
             EXPECT_EQ(south.y, KT_Y0 + KT_SIZE);
             const wall& upper = walls[sectors[KT_UPPER].wallptr];
             EXPECT_EQ(upper.x, KT_X0);
             EXPECT_EQ(upper.y, KT_Y0 + KT_SIZE);
         },
         true},
        {"left Shift + G on grid 5: one size down",
         KT_2D,
         {LSHIFT},
         SDL_SCANCODE_G,
         KT_IN_ROOM,
         NO_AIM,
         {},
         [] {
             autoGrid = 0;
             grid = 5;
         },
         [] {
             EXPECT_EQ(grid, 4);
             EXPECT_EQ(autoGrid, 0);
         }},
        {"G on grid 5: one size up",
         KT_2D,
         {},
         SDL_SCANCODE_G,
         KT_IN_ROOM,
         NO_AIM,
         {},
         [] {
             autoGrid = 0;
             grid = 5;
         },
         [] {
             EXPECT_EQ(grid, 6);
             EXPECT_EQ(autoGrid, 0);
         }},
        // ---- commands that find nothing to act on, prompts left with Esc, looking around ----
        {"H in the room, Esc: the hi-tag kept",
         KT_2D,
         {},
         SDL_SCANCODE_H,
         KT_IN_ROOM,
         NO_AIM,
         {"!\x1b"},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].hitag, 3); }},
        {"P outside every sector: nothing asked",
         KT_2D,
         {},
         SDL_SCANCODE_P,
         KT_OUTSIDE,
         NO_AIM,
         {},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].ceilingpal, 1);
             EXPECT_EQ(sectors[KT_ROOM].floorpal, 4);
         }},
        {"B outside every sector: the nearest wall blocks, from its outer side",
         KT_2D,
         {},
         SDL_SCANCODE_B,
         KT_OUTSIDE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(walls[ktEastWall].cstat, 1); }},
        {"S outside every sector: no sprite",
         KT_2D,
         {},
         SDL_SCANCODE_S,
         KT_OUTSIDE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(Numsprites, 1); }},
        {"left Alt + F outside every sector: no first wall",
         KT_2D,
         {LALT},
         SDL_SCANCODE_F,
         KT_OUTSIDE,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_EQ(sectors[KT_ROOM].wallptr, ktRoomFirstWall()); }},
        {"E on the sprite, Esc: its status list kept",
         KT_2D,
         {},
         SDL_SCANCODE_E,
         KT_AT_SPRITE,
         NO_AIM,
         {"!\x1b"},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().statnum, 0); }},
        // A key held for a few passes: here A, held while left Shift goes down and up.
        {"A held: zoomed in",
         KT_2D,
         {SDL_SCANCODE_A},
         SDL_SCANCODE_LSHIFT,
         KT_IN_ROOM,
         NO_AIM,
         {},
         nullptr,
         [] { EXPECT_GT(zoomTarget, 768); }},
        {"3D: Up held: the camera walks on",
         KT_3D,
         {SDL_SCANCODE_UP},
         SDL_SCANCODE_RSHIFT,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {},
         [] { timer_setTickHandler(editor_moveTimer); }, // as the editor's start-up does
         [] { EXPECT_GT(editorPos.x, KT_X0 + 1024); }},
        {"3D: ' + 1 on a wall, Esc: its hitag kept",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_1,
         NO_POINT,
         KT_AIM_EAST_WALL,
         {"!\x1b"},
         nullptr,
         [] { EXPECT_EQ(walls[ktEastWall].hitag, 14); }},
        // ---- the game's edits without a prompt, and their twins ----
        {"F8 on the sprite, 2: a multi-player item",
         KT_2D,
         {},
         SDL_SCANCODE_F8,
         KT_AT_SPRITE,
         NO_AIM,
         {"!2"},
         nullptr,
         [] { EXPECT_EQ(ktTheSprite().extra, 0x200); },
         true},
        {"3D: ' + keypad - on a floor: a shade darker, the sprite brighter",
         KT_3D,
         {APOSTROPHE},
         SDL_SCANCODE_KP_MINUS,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         nullptr,
         [] {
             EXPECT_EQ(sectors[KT_ROOM].floorshade, 1);
             EXPECT_EQ(sectors[KT_ROOM].ceilingshade, 0);
             EXPECT_EQ(ktTheSprite().shade, -1);
         },
         true},
        {"3D: right Alt + right Ctrl + keypad -: visibility down",
         KT_3D,
         {RALT, RCTRL},
         SDL_SCANCODE_KP_MINUS,
         NO_POINT,
         KT_AIM_FLOOR,
         {},
         [] { viewVisibility = 600; },
         [] {
             EXPECT_EQ(viewVisibility, 525);
             EXPECT_EQ(sectors[0].extra, 525);
         },
         true},
    };
}

// ---- first: what the 3D view picks where the rows point ----

TEST_F(KeyTableTest, The3DPickFindsTheRowsTargets) {
    loadMap();
    int kind = -9, sector = -9, index = -9;
    run3D(0, 100, 320, 240, {}, [&] {
        kind = aimKind;
        sector = aimSector;
        index = aimIndex;
    });
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(sector, KT_ROOM);
    EXPECT_EQ(index, ktEastWall);
}

// A sector box (the middle button dragged round the room and the stacked room south of it) ends with
// Shift, Home or End held or not: with either Shift, or Home, the greyed-out upper storey is taken too.
TEST_F(KeyTableTest, ShiftOrHomeWhenASectorBoxEndsTakesGreyedSectorsToo) {
    struct Case {
        std::vector<SDL_Scancode> held;
        bool upperTaken;
    } cases[] = {{{}, false},
                 {{SDL_SCANCODE_LSHIFT}, true},
                 {{SDL_SCANCODE_RSHIFT}, true},
                 // Home: the bunch of each taken sector's ceiling (the south room's holds the upper storey);
                 // End: of its floor, which none of them has.
                 {{SDL_SCANCODE_HOME}, true},
                 {{SDL_SCANCODE_END}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held.empty() ? "no Shift" : SDL_GetScancodeName(c.held[0]));
        loadMap();
        const vec3_t camera = {KT_X0 + 2048, KT_Y0 + 3900, -8192};
        editorPos = camera;
        int ax, ay, bx, by;
        ktScreenOf(KT_X0 - 200, KT_Y0 - 200, &ax, &ay);
        ktScreenOf(KT_X0 + KT_SIZE + 200, KT_Y0 + 2 * KT_SIZE + 200, &bx, &by);
        std::vector<FeedStep> steps = {
            feedStep({ktMotion(ax, ay)}), feedStep({feedButton(SDL_BUTTON_MIDDLE, true, ax, ay)}),
            feedStep({ktMotion((ax + bx) / 2, (ay + by) / 2)}), feedStep({ktMotion(bx, by)})};
        for (SDL_Scancode m : c.held)
            for (const FeedStep& s : keyhand_hold(m))
                steps.push_back(s);
        steps.push_back(feedStep({feedButton(SDL_BUTTON_MIDDLE, false, bx, by)}));
        for (SDL_Scancode m : c.held)
            for (const FeedStep& s : keyhand_release(m))
                steps.push_back(s);
        bool room = false, south = false, upper = false, north = false;
        run2D(
            std::move(steps),
            [&] {
                auto taken = [](int s) { return (selSectors[s >> 3] >> (s & 7)) & 1; };
                room = taken(KT_ROOM);
                south = taken(KT_SOUTH);
                upper = taken(KT_UPPER);
                north = taken(KT_NORTH);
            },
            camera);
        EXPECT_TRUE(room);
        EXPECT_TRUE(south);
        EXPECT_FALSE(north);
        EXPECT_EQ(upper, c.upperTaken);
    }
}

// One row: the map loaded fresh, the row's own set-up, then the key pressed in its mode with its
// modifiers held by hand, its prompts answered, and its check run before the loop is left. Then, for
// every row alike, the editor is quit from the 3D loop: "Save changes?" must come exactly when the row
// changed what a save writes (compared in full, not through the flag), or a key's work is lost at the
// next quit, or a look around asks about changes that are not there.
class KeyRowTest : public KeyTableTest, public testing::WithParamInterface<size_t> {
protected:
    void runRow(const KtRow& row) {
        loadMap();
        if (row.prepare) row.prepare();
        std::vector<uint8_t> before, after;
        std::vector<FeedStep> steps;
        if (row.mode == KT_2D) steps.push_back(ktPointAt2D(row.point.x, row.point.y));
        steps.push_back(ktSnapshotStep(&before));
        for (const FeedStep& s : keyhand_press(row.modifiers, row.key))
            steps.push_back(s);
        for (const char* answer : row.answers) {
            // "!k": the key k alone (a menu's choice); else typed and ended with Enter (a number prompt).
            const std::vector<FeedStep> more =
                answer[0] == '!' ? keyhand_press(SDL_GetScancodeFromKey(SDL_Keycode(answer[1])))
                                 : keyhand_answer(answer);
            steps.insert(steps.end(), more.begin(), more.end());
        }
        const std::string folder = tempDir();
        auto check = [&row, &after, folder] {
            after = ktMapImage();
            if (row.saved) ktSaveAndReload(folder);
            if (row.check) row.check();
        };
        bool asked = false;
        if (row.mode == KT_2D) {
            run2D(std::move(steps), check);
            asked = quitFrom3D();
        } else {
            run3D(row.aim.angle, 100, row.aim.px, row.aim.py, std::move(steps), check, &asked);
        }
        ktExpectAskedOnChange(asked, before, after);
    }
};

TEST_P(KeyRowTest, PressedThroughTheEventPump) {
    runRow(ktRows()[GetParam()]);
}

// The game's own tables of number-prompt keys, every row pressed on what it serves (in 3D, and in 2D
// for the sprite rows) and answered with a 1 typed after the value shown: a row added to the tables is
// pressed here without a row of its own, and the quit must ask exactly when the answer changed the map.
struct KtTableKey {
    TagPromptKey key;
    KtMode mode;
};
std::vector<KtTableKey> ktTableKeys() {
    std::vector<KtTableKey> keys;
    for (const TagPromptKey& k : gameext_tagPromptKeys()) {
        keys.push_back({k, KT_3D});
        if (k.kind == 3) keys.push_back({k, KT_2D});
    }
    return keys;
}

class KeyTablesTest : public KeyRowTest {};

TEST_P(KeyTablesTest, EveryPromptKeyOfTheGamesTablesMarksWhatItChanges) {
    const KtTableKey t = ktTableKeys()[GetParam()];
    ASSERT_GE(t.key.key, 0x02);
    ASSERT_LE(t.key.key, 0x0B);
    // Engine keys 2 to 10 are the digits 1 to 9, key 11 the 0.
    const SDL_Scancode digit =
        t.key.key == 0x0B ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + (t.key.key - 0x02));
    std::vector<SDL_Scancode> held = {t.key.prefix == TAGKEY_SEMICOLON ? SEMICOLON : APOSTROPHE};
    if (t.key.shift) held.push_back(LSHIFT);
    const KtAim aim = t.key.kind == 0 ? KT_AIM_EAST_WALL : t.key.kind == 1 ? KT_AIM_FLOOR : KT_AIM_SPRITE;
    // The sprite is a marker: the game keeps an owner only on markers (it sets every other sprite's back
    // to -1 each frame, so an owner typed for it changes nothing).
    runRow({"table key",
            t.mode,
            held,
            digit,
            KT_AT_SPRITE,
            aim,
            {"1"},
            [] {
                sprites[ktSprite].picnum = GAMEEXT_MARKER_TILE;
                // Drawn, so that the 3D view's pick finds it.
                tiles_setSize(GAMEEXT_MARKER_TILE, 64, 72);
                const std::vector<uint8_t> pixels(size_t(64) * 72, 44);
                tiles_storePixels(GAMEEXT_MARKER_TILE, int32_t(pixels.size()), pixels.data());
            },
            nullptr});
}

std::string ktTableKeyName(const testing::TestParamInfo<size_t>& info) {
    const KtTableKey t = ktTableKeys()[info.param];
    static const char* const kinds[] = {"Wall", "Sector", "", "Sprite"};
    return std::to_string(info.param) + (t.mode == KT_3D ? "_3D" : "_2D") +
           (t.key.prefix == TAGKEY_SEMICOLON ? "Semicolon" : "Apostrophe") + (t.key.shift ? "Shift" : "") +
           std::to_string((t.key.key - 0x01) % 10) + kinds[t.key.kind];
}

INSTANTIATE_TEST_SUITE_P(Tables, KeyTablesTest, testing::Range(size_t(0), ktTableKeys().size()),
                         ktTableKeyName);

// A row's text as its test's name, after the row's number: its words joined with capitals, and the signs
// a key's name holds spelled out.
std::string rowTestName(size_t index, const char* text) {
    std::string name;
    bool upper = true;
    for (const char* c = text; *c; ++c) {
        if (isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? char(toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
        if (*c == '\'') name += "Apostrophe";
        if (*c == ';') name += "Semicolon";
        if (*c == '+') name += "Plus";
    }
    return std::to_string(index) + "_" + name;
}

std::string ktRowName(const testing::TestParamInfo<size_t>& info) {
    return rowTestName(info.param, ktRows()[info.param].name);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyRowTest, testing::Range(size_t(0), ktRows().size()), ktRowName);

// ---- keys held and mouse drags, as a hand does them ----

// The rooms of the key table and, east of the room, a room with a hole (sector 5) under a room with the
// same hole (sector 6), stacked in bunch 1: the walls of the lower hole carry ceiling links (cstat 0x400,
// lo-tag the wall above). The hole is not square and lies off the room's centre.
constexpr int KH_HOLED = 5;
constexpr int32_t KH_HOLE_X0 = KT_X0 + 5800, KH_HOLE_Y0 = KT_Y0 + 1100, KH_HOLE_X1 = KT_X0 + 6900,
                  KH_HOLE_Y1 = KT_Y0 + 2300;
GenMap keyHandMap() {
    GenMap map = keyTableMap();
    const std::vector<GenPoint> outline = {{KT_X0 + 5120, KT_Y0 + 300},
                                           {KT_X0 + 7900, KT_Y0 + 300},
                                           {KT_X0 + 7900, KT_Y0 + 3300},
                                           {KT_X0 + 5120, KT_Y0 + 3300}};
    const std::vector<GenPoint> hole = {{KH_HOLE_X0, KH_HOLE_Y0},
                                        {KH_HOLE_X0, KH_HOLE_Y1},
                                        {KH_HOLE_X1, KH_HOLE_Y1},
                                        {KH_HOLE_X1, KH_HOLE_Y0}};
    genmap_addSector(map, outline, KT_FLOOR, KT_CEILING);
    genmap_addLoop(map, KH_HOLED, hole);
    genmap_addSector(map, outline, KT_CEILING, KT_UPPER_CEILING);
    genmap_addLoop(map, KH_HOLED + 1, hole);
    genmap_stackSectors(map, KH_HOLED, KH_HOLED + 1, 1);
    for (GenWall& w : map.walls)
        w.picnum = 1;
    for (GenSector& s : map.sectors)
        s.ceilingpicnum = s.floorpicnum = 1;
    return map;
}

// `key` held down with `modifiers` while `during` is fed, then for `passes` more pumps, then let go.
std::vector<FeedStep> khHeld(const std::vector<SDL_Scancode>& modifiers, SDL_Scancode key,
                             std::vector<FeedStep> during, int passes = 6) {
    std::vector<FeedStep> steps;
    for (SDL_Scancode m : modifiers)
        for (const FeedStep& s : keyhand_hold(m))
            steps.push_back(s);
    for (const FeedStep& s : keyhand_hold(key))
        steps.push_back(s);
    steps.insert(steps.end(), during.begin(), during.end());
    steps.push_back(feedStep({}, passes));
    for (const FeedStep& s : keyhand_release(key))
        steps.push_back(s);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        for (const FeedStep& s : keyhand_release(*m))
            steps.push_back(s);
    return steps;
}

// A mouse button pressed on a map point, dragged through `via` (one pump each) and let go on the last.
// While a button is down the loop captures the mouse and follows the relative motion, so each motion
// carries both its place and its step from the last one.
std::vector<FeedStep> khDrag(uint8_t button, KtPoint from, const std::vector<KtPoint>& via) {
    auto last = std::make_shared<std::pair<int, int>>(0, 0);
    auto at = [last](KtPoint p, std::function<SDL_Event(int, int, int, int)> make) {
        FeedStep step;
        step.action = [p, make, last] {
            int sx, sy;
            ktScreenOf(p.x, p.y, &sx, &sy);
            SDL_Event e = make(sx, sy, sx - last->first, sy - last->second);
            *last = {sx, sy};
            SDL_PushEvent(&e);
        };
        return step;
    };
    auto motion = [](int x, int y, int dx, int dy) { return feedMotion(x, y, dx, dy); };
    std::vector<FeedStep> steps = {at(from, motion), at(from, [button](int x, int y, int, int) {
                                       return feedButton(button, true, x, y);
                                   })};
    for (const KtPoint& p : via)
        steps.push_back(at(p, motion));
    steps.push_back(
        at(via.back(), [button](int x, int y, int, int) { return feedButton(button, false, x, y); }));
    return steps;
}

std::vector<FeedStep> khPress(const std::vector<SDL_Scancode>& modifiers, SDL_Scancode key, KtPoint at) {
    return keyhand_join({{ktPointAt2D(at.x, at.y)}, keyhand_press(modifiers, key)});
}

// The grid the hand rows draw on: locked, 256 units (level 3).
void khGrid() {
    autoGrid = 0;
    grid = 3;
    gridLock = 1;
}

int64_t khFileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? int64_t(in.tellg()) : -1;
}

struct KhCase {
    const char* name;
    std::function<void()> prepare; // after the map is loaded (null: nothing)
    std::function<std::vector<FeedStep>()> steps;
    std::function<void()> check; // between two passes, before the loop is left
    bool saved = false;          // the check reads the map back from the editor's save first
};

std::string khSaveFolder;

// Saved as the editor saves (highlighted sectors joined back for the write) and read back.
void khSaveAndReload(const std::string& folder) {
    const std::string path = folder + "/saved.map";
    ASSERT_NE(editor_writeMap(path.c_str()), nullptr);
    int32_t position[3];
    int16_t angle, sect;
    ASSERT_GE(engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect),
              0);
}
int64_t khOtherSize = -1, khKeysSize = -1;
std::vector<uint8_t> khOtherBytes, khKeysBytes;

// Three points of the 256-unit grid in the room (Y0 lies half a step off it), an outline's first points.
constexpr KtPoint KH_A = {KT_X0 + 768, KT_Y0 + 1152}, KH_B = {KT_X0 + 2304, KT_Y0 + 896},
                  KH_C = {KT_X0 + 2560, KT_Y0 + 2944};

std::vector<KhCase> khCases() {
    return {
        // Deletion: one per press however long the keys are held.
        {"left Ctrl + left Shift + D held: the highlighted sectors, not then the one under the pointer",
         ktHighlightNorthAndSouth,
         [] {
             return keyhand_join(
                 {{ktPointAt2D(KT_IN_ROOM.x, KT_IN_ROOM.y)}, khHeld({LCTRL, LSHIFT}, SDL_SCANCODE_D, {})});
         },
         [] {
             EXPECT_EQ(numsectors, 4);
             EXPECT_GE(ktRoomNow(), 0);
         }},
        {"right Ctrl + D held while the pointer moves on into the room: one sector", nullptr,
         [] {
             return keyhand_join({{ktPointAt2D(KT_IN_NORTH.x, KT_IN_NORTH.y)},
                                  khHeld({RCTRL}, SDL_SCANCODE_D,
                                         {feedStep({}, 3), ktPointAt2D(KT_IN_ROOM.x, KT_IN_ROOM.y)})});
         },
         [] {
             EXPECT_EQ(numsectors, 6);
             EXPECT_GE(ktRoomNow(), 0);
         }},
        {"D held on two sprites at one spot: one deleted",
         [] {
             const int twin = insertsprite(KT_ROOM, 0);
             ASSERT_GE(twin, 0);
             sprites[twin] = sprites[ktSprite];
             sprites[twin].hitag = 1234;
         },
         [] {
             return keyhand_join(
                 {{ktPointAt2D(KT_AT_SPRITE.x, KT_AT_SPRITE.y)}, khHeld({}, SDL_SCANCODE_D, {})});
         },
         [] { EXPECT_EQ(Numsprites, 1); }},
        // (The room's other corners are refused once it has three walls: the pointer moves on to a
        // corner of the holed room's outline, which has four.)
        {"D held on a corner while the pointer moves to another room's corner: one point", khGrid,
         [] {
             return keyhand_join(
                 {{ktPointAt2D(KT_X0 + KT_SIZE, KT_Y0 + KT_SIZE)},
                  khHeld({}, SDL_SCANCODE_D, {feedStep({}, 3), ktPointAt2D(KT_X0 + 5120, KT_Y0 + 300)})});
         },
         [] {
             EXPECT_LT(numwalls, KT_WALLS + 16); // the corner's point went
             EXPECT_EQ(sectors[KH_HOLED].wallnum, 8);
         }},
        // Drawing: one point per Space, one taken back per Backspace.
        {"Space held while the pointer moves: one point drawn", khGrid,
         [] {
             return keyhand_join({{ktPointAt2D(KH_A.x, KH_A.y)},
                                  khHeld({}, SDL_SCANCODE_SPACE,
                                         {feedStep({}, 2), ktPointAt2D(KH_B.x, KH_B.y), feedStep({}, 2),
                                          ktPointAt2D(KH_C.x, KH_C.y)})});
         },
         [] {
             EXPECT_EQ(newnumwalls, numwalls + 1);
             EXPECT_EQ(walls[numwalls].x, KH_A.x);
             EXPECT_EQ(walls[numwalls].y, KH_A.y);
             newnumwalls = -1;
         }},
        {"Backspace held after three points: one taken back, textured floors untouched", khGrid,
         [] {
             return keyhand_join(
                 {khPress({}, SDL_SCANCODE_SPACE, KH_A), khPress({}, SDL_SCANCODE_SPACE, KH_B),
                  khPress({}, SDL_SCANCODE_SPACE, KH_C), khHeld({}, SDL_SCANCODE_BACKSPACE, {})});
         },
         [] {
             EXPECT_EQ(newnumwalls, numwalls + 2);
             EXPECT_EQ(walls[numwalls + 1].x, KH_B.x);
             EXPECT_EQ(walls[numwalls + 1].y, KH_B.y);
             EXPECT_EQ(graphicsmode, 0);
             newnumwalls = -1;
         }},
        // Insertion: one point per I, one count step per keypad +, one circle per Space.
        {"I held on the east wall while the pointer slides along it: one point", nullptr,
         [] {
             return keyhand_join({{ktPointAt2D(KT_AT_EAST_WALL.x, KT_AT_EAST_WALL.y)},
                                  khHeld({}, SDL_SCANCODE_I,
                                         {feedStep({}, 2), ktPointAt2D(KT_AT_EAST_WALL.x, KT_Y0 + 2900)})});
         },
         [] { EXPECT_EQ(sectors[KT_ROOM].wallnum, 5); }},
        {"C on the east wall, keypad + held, Space held: one more circle point, one circle, no drawing",
         khGrid,
         [] {
             return keyhand_join({khPress({}, SDL_SCANCODE_C, KT_AT_EAST_WALL),
                                  {ktPointAt2D(KT_X0 + 3413, KT_Y0 + 1707)},
                                  khHeld({}, SDL_SCANCODE_KP_PLUS, {}),
                                  {keyhand_action([] { EXPECT_EQ(circlePointCount, 8); })},
                                  khHeld({}, SDL_SCANCODE_SPACE, {})});
         },
         [] {
             EXPECT_EQ(sectors[KT_ROOM].wallnum, 4 + 8);
             EXPECT_EQ(circleWall, -1);
             EXPECT_LT(newnumwalls, numwalls);
         }},
        // Joining: J held marks once; the next J on the north room joins it to the room.
        // While J is held the pointer leaves every sector: a second J there would drop the mark.
        {"J held in the room while the pointer leaves it, then J in the north room: the two joined", nullptr,
         [] {
             return keyhand_join({{ktPointAt2D(KT_IN_ROOM.x, KT_IN_ROOM.y)},
                                  khHeld({}, SDL_SCANCODE_J, {ktPointAt2D(KT_X0 + 4600, KT_Y0 + 1500)}),
                                  khPress({}, SDL_SCANCODE_J, KT_IN_NORTH)});
         },
         [] {
             EXPECT_EQ(numsectors, 6);
             const int room = ktRoomNow();
             ASSERT_GE(room, 0);
             EXPECT_EQ(sectors[room].wallnum, 6);
         }},
        // The room highlighted with a middle-button box, then dragged with the left button between points
        // off the grid: every corner lands on the grid, the sprite moves by the same step.
        {"the room box-highlighted and dragged with the grid lock on: saved moved by whole grid steps",
         khGrid,
         [] {
             return keyhand_join(
                 {khDrag(SDL_BUTTON_MIDDLE, {KT_X0 - 230, KT_Y0 - 170},
                         {{KT_X0 + 2000, KT_Y0 + 2100}, {KT_X0 + KT_SIZE + 190, KT_Y0 + KT_SIZE + 210}}),
                  khDrag(SDL_BUTTON_LEFT, {KT_X0 + 1537, KT_Y0 + 1991},
                         {{KT_X0 + 1800, KT_Y0 + 2300}, {KT_X0 + 2290, KT_Y0 + 3329}})});
         },
         [] {
             const int room = ktRoomNow();
             ASSERT_GE(room, 0);
             const wall& first = walls[sectors[room].wallptr];
             // The room's corners lie at whole steps of the grid from where they were (Y0 itself lies
             // half a step off the grid, so the corners stay half a step off it in y).
             const int32_t corners[4][2] = {{KT_X0, KT_Y0},
                                            {KT_X0 + KT_SIZE, KT_Y0},
                                            {KT_X0 + KT_SIZE, KT_Y0 + KT_SIZE},
                                            {KT_X0, KT_Y0 + KT_SIZE}};
             ASSERT_EQ(sectors[room].wallnum, 4);
             for (int k = 0; k < 4; k++) {
                 const wall& corner = walls[sectors[room].wallptr + k];
                 EXPECT_EQ(corner.x - first.x, corners[k][0] - KT_X0) << k;
                 EXPECT_EQ(corner.y - first.y, corners[k][1] - KT_Y0) << k;
             }
             // The hand moved 753 east and 1338 south; the grid makes each a multiple of 256 near it.
             const int32_t dx = first.x - KT_X0, dy = first.y - KT_Y0;
             EXPECT_NEAR(dx, 753, 256);
             EXPECT_NEAR(dy, 1338, 256);
             EXPECT_EQ(dx % 256, 0);
             EXPECT_EQ(dy % 256, 0);
             EXPECT_EQ(ktTheSprite().x, KT_X0 + 3072 + dx);
             EXPECT_EQ(ktTheSprite().y, KT_Y0 + 3200 + dy);
             EXPECT_EQ(ktTheSprite().sectnum, room);
         },
         true},
        // The sprite box-highlighted with the left button, then dragged by itself into the north room,
        // whose floor is raised: dropped there, it takes that room and stands on its floor.
        {"the sprite box-highlighted and dragged into a room with a raised floor: saved standing on it",
         [] {
             khGrid();
             sectors[KT_NORTH].floorz = -4096;
         },
         [] {
             return keyhand_join({khDrag(SDL_BUTTON_LEFT, {KT_X0 + 2600, KT_Y0 + 2700},
                                         {{KT_X0 + 3000, KT_Y0 + 3100}, {KT_X0 + 3500, KT_Y0 + 3650}}),
                                  khDrag(SDL_BUTTON_LEFT, {KT_AT_SPRITE.x, KT_AT_SPRITE.y},
                                         {{KT_X0 + 3072, KT_Y0 + 1000}, {KT_X0 + 2900, KT_Y0 - 1500}})});
         },
         [] {
             EXPECT_EQ(ktTheSprite().sectnum, KT_NORTH);
             EXPECT_LT(ktTheSprite().y, KT_Y0);
             EXPECT_EQ(ktTheSprite().z, -4096);
         },
         true},
        // The wall under the pointer stays highlighted while the pointer rests on a sprite: Alt + H is
        // still the sprite's.
        {"the pointer from the east wall onto the sprite, left Alt + H: the sprite's hi-tag", nullptr,
         [] {
             return keyhand_join({{ktPointAt2D(KT_AT_EAST_WALL.x, KT_AT_EAST_WALL.y), feedStep({}, 2)},
                                  khPress({LALT}, SDL_SCANCODE_H, KT_AT_SPRITE),
                                  keyhand_answer("7")});
         },
         [] {
             EXPECT_EQ(ktTheSprite().hitag, int16_t(43217));
             EXPECT_EQ(walls[ktEastWall].hitag, 14);
         },
         true},
        {"the sprite box-highlighted, C: a copy on the same spot", nullptr,
         [] {
             return keyhand_join({khDrag(SDL_BUTTON_LEFT, {KT_X0 + 2600, KT_Y0 + 2700},
                                         {{KT_X0 + 3000, KT_Y0 + 3100}, {KT_X0 + 3500, KT_Y0 + 3650}}),
                                  khPress({}, SDL_SCANCODE_C, KT_IN_ROOM)});
         },
         [] {
             ASSERT_EQ(Numsprites, 2);
             const int copy =
                 headspritesect[KT_ROOM] == ktSprite ? nextspritesect[ktSprite] : headspritesect[KT_ROOM];
             ASSERT_GE(copy, 0);
             EXPECT_EQ(memcmp(&sprites[copy], &ktTheSprite(), sizeof(sprite)), 0);
             EXPECT_STREQ(statusLineText, "Sprites duplicated.");
         }},
        // The clip distance prompt starts at 0: answered 0 it shows no change, yet the sprite's 21 goes.
        {"the sprite box-highlighted, ' + D, 0: its clip distance 0", nullptr,
         [] {
             return keyhand_join({khDrag(SDL_BUTTON_LEFT, {KT_X0 + 2600, KT_Y0 + 2700},
                                         {{KT_X0 + 3000, KT_Y0 + 3100}, {KT_X0 + 3500, KT_Y0 + 3650}}),
                                  khPress({APOSTROPHE}, SDL_SCANCODE_D, KT_IN_ROOM), keyhand_answer("0")});
         },
         [] {
             EXPECT_EQ(ktTheSprite().clipdist, 0);
             EXPECT_EQ(Numsprites, 1);
         },
         true},
        // Alt+S on the hole's wall: the new sector's walls face the hole and keep none of its links upward.
        {"left Alt + S on a hole whose walls link up: the new walls' lo-tags clear, saved", nullptr,
         [] {
             return khPress({LALT}, SDL_SCANCODE_S, {KH_HOLE_X0 - 40, KT_Y0 + 1500});
         },
         [] {
             ASSERT_EQ(numsectors, 8);
             const sector& made = sectors[numsectors - 1];
             ASSERT_EQ(made.wallnum, 4);
             for (int w = made.wallptr; w < made.wallptr + made.wallnum; w++) {
                 SCOPED_TRACE(w);
                 EXPECT_EQ(walls[w].lotag, 0);
                 EXPECT_EQ(walls[w].cstat & 0xC00, 0);
                 const int hole = walls[w].nextwall;
                 ASSERT_GE(hole, 0);
                 EXPECT_EQ(sectorofwall(hole), KH_HOLED);
                 // The hole's own walls keep their link to the storey above.
                 EXPECT_EQ(walls[hole].cstat & 0x400, 0x400);
                 EXPECT_EQ(sectorofwall(walls[hole].lotag), KH_HOLED + 1);
             }
         },
         true},
        // Save as onto another map whose file has the board's size but other bytes: it holds the board,
        // with the start position the board was opened with (in the north room, not the camera's).
        {"Esc, A, another map's name of the board's size, Y: that map holds the board",
         [] {
             const std::string keys = khSaveFolder + "/keys.map", other = khSaveFolder + "/other.map";
             const int32_t start[3] = {KT_IN_NORTH.x, KT_IN_NORTH.y, -8192};
             ASSERT_EQ(engineWriteMap(keys.c_str(), start, 1234, KT_NORTH), 0);
             khKeysSize = khFileSize(keys);
             ASSERT_EQ(editor_openMap(keys.c_str(), 0), 0);
             ASSERT_EQ(engineWriteMap(other.c_str(), start, 0, KT_ROOM), 0);
             khOtherSize = khFileSize(other);
             sectors[KT_ROOM].lotag = 77; // the board differs from it by this field alone
         },
         [] {
             std::vector<FeedStep> steps = khPress({}, SDL_SCANCODE_ESCAPE, KT_IN_ROOM);
             for (const std::vector<FeedStep>& more :
                  {keyhand_press(SDL_SCANCODE_A), keyhand_press(SDL_SCANCODE_BACKSPACE),
                   keyhand_press(SDL_SCANCODE_BACKSPACE), keyhand_press(SDL_SCANCODE_BACKSPACE),
                   keyhand_press(SDL_SCANCODE_BACKSPACE), keyhand_answer("other"),
                   keyhand_press(SDL_SCANCODE_Y)})
                 steps.insert(steps.end(), more.begin(), more.end());
             return steps;
         },
         [] {
             const std::string other = khSaveFolder + "/other.map";
             EXPECT_EQ(std::string(boardName), other);
             EXPECT_EQ(khFileSize(other), khOtherSize);
             int32_t position[3];
             int16_t angle, sect;
             ASSERT_GE(engineReadMap(other.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position,
                                     &angle, &sect),
                       0);
             const int room = ktRoomNow();
             ASSERT_GE(room, 0);
             EXPECT_EQ(sectors[room].lotag, 77);
             EXPECT_EQ(position[0], KT_IN_NORTH.x);
             EXPECT_EQ(position[1], KT_IN_NORTH.y);
             EXPECT_EQ(angle, 1234);
             // The start sector as the file holds it (the reader finds the start point's sector itself):
             // bytes 18 and 19, after the version, x, y, z and angle.
             std::ifstream file(other, std::ios::binary);
             uint8_t header[20] = {};
             file.read(reinterpret_cast<char*>(header), sizeof header);
             EXPECT_EQ(int16_t(header[18] | header[19] << 8), KT_NORTH);
             EXPECT_EQ(khFileSize(khSaveFolder + "/keys.map"), khKeysSize);
         }},
        // Its twin answered N: the board opened from its own file, the other map of that file's size is
        // another file all the same, so the question comes and N leaves both files byte for byte.
        {"Esc, A, another map's name of the board's size, N: both files stay as they were",
         [] {
             const std::string keys = khSaveFolder + "/keys.map", other = khSaveFolder + "/other.map";
             const int32_t start[3] = {KT_IN_NORTH.x, KT_IN_NORTH.y, -8192};
             ASSERT_EQ(engineWriteMap(keys.c_str(), start, 1234, KT_NORTH), 0);
             ASSERT_EQ(editor_openMap(keys.c_str(), 0), 0);
             ASSERT_EQ(engineWriteMap(other.c_str(), start, 0, KT_ROOM), 0);
             ASSERT_EQ(khFileSize(keys), khFileSize(other));
             ASSERT_EQ(gen_readFile(keys, khKeysBytes), 0);
             ASSERT_EQ(gen_readFile(other, khOtherBytes), 0);
             ASSERT_NE(khKeysBytes, khOtherBytes);
             sectors[KT_ROOM].lotag = 77;
         },
         [] {
             std::vector<FeedStep> steps = khPress({}, SDL_SCANCODE_ESCAPE, KT_IN_ROOM);
             for (const std::vector<FeedStep>& more :
                  {keyhand_press(SDL_SCANCODE_A), keyhand_press(SDL_SCANCODE_BACKSPACE),
                   keyhand_press(SDL_SCANCODE_BACKSPACE), keyhand_press(SDL_SCANCODE_BACKSPACE),
                   keyhand_press(SDL_SCANCODE_BACKSPACE), keyhand_answer("other"),
                   keyhand_press(SDL_SCANCODE_N)})
                 steps.insert(steps.end(), more.begin(), more.end());
             return steps;
         },
         [] {
             const std::string keys = khSaveFolder + "/keys.map", other = khSaveFolder + "/other.map";
             EXPECT_EQ(std::string(boardName), keys);
             std::vector<uint8_t> bytes;
             ASSERT_EQ(gen_readFile(other, bytes), 0);
             EXPECT_TRUE(bytes == khOtherBytes);
             ASSERT_EQ(gen_readFile(keys, bytes), 0);
             EXPECT_TRUE(bytes == khKeysBytes);
             EXPECT_EQ(sectors[KT_ROOM].lotag, 77); // the board keeps its change
         }},
        // The start position is what Scroll Lock set, not where the camera went afterwards.
        {"Scroll Lock, then the camera moved to the north room: saved start where it was set", nullptr,
         [] {
             return keyhand_join({{keyhand_action([] { editorAngle = 1234; })},
                                  khPress({}, SDL_SCANCODE_SCROLLLOCK, KT_IN_ROOM),
                                  {keyhand_action(
                                      [] {
                                          EXPECT_EQ(mapChanged, 1);
                                          editorPos = {KT_IN_NORTH.x, KT_IN_NORTH.y, -4096};
                                          editorSector = KT_NORTH;
                                          editorAngle = 300;
                                      },
                                      2)}});
         },
         [] {
             std::ifstream file(khSaveFolder + "/saved.map", std::ios::binary);
             uint8_t header[20] = {};
             file.read(reinterpret_cast<char*>(header), sizeof header);
             auto at = [&header](int i) {
                 return int32_t(uint32_t(header[i]) | uint32_t(header[i + 1]) << 8 |
                                uint32_t(header[i + 2]) << 16 | uint32_t(header[i + 3]) << 24);
             };
             EXPECT_EQ(at(4), KT_X0 + 1024);
             EXPECT_EQ(at(8), KT_Y0 + 2048);
             EXPECT_EQ(at(12), -8192);
             EXPECT_EQ(int16_t(header[16] | header[17] << 8), 1234);
             EXPECT_EQ(int16_t(header[18] | header[19] << 8), KT_ROOM);
         },
         true},
    };
}

// A hand's case: the map with the holed rooms loaded fresh, the case's set-up, its steps fed through the
// 2D loop, its check run before the loop is left. The working folder is the test's own: a save writes its
// backup copy there.
class KeyHandTest : public KeyTableTest, public testing::WithParamInterface<size_t> {
public:
    void SetUp() override {
        KeyTableTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        KeyTableTest::TearDown();
    }
    std::string oldCwd;
};

TEST_P(KeyHandTest, HeldAndDraggedThroughTheEventPump) {
    const KhCase c = khCases()[GetParam()];
    ASSERT_GE(testmap_load(keyHandMap(), tempDir()), 0);
    snprintf(boardName, sizeof boardName, "%s/keys.map", tempDir().c_str());
    memset(input_keyState, 0, sizeof input_keyState);
    input_mouseButtons = 0;
    mapChanged = 0;
    khSaveFolder = tempDir();
    if (c.prepare) c.prepare();
    const std::string folder = tempDir();
    // Then the quit: "Save changes?" comes exactly when the case left the map other than it found it
    // (a save through the file menu leaves nothing to ask about).
    std::vector<uint8_t> before, after;
    run2D(keyhand_join({{ktSnapshotStep(&before)}, c.steps()}), [&c, &after, folder] {
        after = ktMapImage();
        if (c.saved) khSaveAndReload(folder);
        c.check();
    });
    ktExpectAskedOnChange(quitFrom3D(), before, after);
}

std::string khCaseName(const testing::TestParamInfo<size_t>& info) {
    return rowTestName(info.param, khCases()[info.param].name);
}

INSTANTIATE_TEST_SUITE_P(Hands, KeyHandTest, testing::Range(size_t(0), khCases().size()), khCaseName);

// ---- the questions a key asks, answered through the real question ----

// The rooms of the key table and a copy of the room (sector 5, hi-tag 9) laid over it 1536 east and 1024
// south, as a duplicate that was moved part of the way off its original: where the two overlap, both lie
// under the pointer, and a key that acts on the sector under the pointer offers each in turn (the room
// first: sectors are offered in index order).
constexpr int KQ_COPY = 5;
constexpr int32_t KQ_DX = 1536, KQ_DY = 1024;
constexpr KtPoint KQ_IN_BOTH = {KT_X0 + 2600, KT_Y0 + 2100};

GenMap keyQuestionMap() {
    GenMap map = keyTableMap();
    const int32_t x0 = KT_X0 + KQ_DX, y0 = KT_Y0 + KQ_DY;
    const int copy = genmap_addSector(
        map, {{x0, y0}, {x0 + KT_SIZE, y0}, {x0 + KT_SIZE, y0 + KT_SIZE}, {x0, y0 + KT_SIZE}}, KT_FLOOR,
        KT_CEILING);
    EXPECT_EQ(copy, KQ_COPY);
    GenSector& s = map.sectors[copy];
    s.hitag = 9;
    s.ceilingpicnum = s.floorpicnum = 1;
    for (int w = s.wallptr; w < s.wallptr + s.wallnum; w++)
        map.walls[w].picnum = 1;
    return map;
}

// The sector whose hi-tag is the copy's, or -1.
int kqCopyNow() {
    for (int s = 0; s < numsectors; s++)
        if (sectors[s].hitag == 9) return s;
    return -1;
}

struct KqCase {
    const char* name;
    std::vector<SDL_Scancode> modifiers;
    SDL_Scancode key;
    const char* answers;        // each letter pressed as its own key, one question each
    std::vector<FeedStep> then; // fed after the answers
    std::function<void()> check;
    bool saved = false;
};

std::vector<KqCase> kqCases() {
    return {
        {"left Ctrl + D, Y: the room deleted, its copy kept",
         {LCTRL},
         SDL_SCANCODE_D,
         "y",
         {},
         [] {
             EXPECT_EQ(numsectors, 5);
             EXPECT_EQ(ktRoomNow(), -1);
             EXPECT_GE(kqCopyNow(), 0);
             EXPECT_STREQ(statusLineText, "Sector deleted.");
         },
         true},
        {"right Ctrl + D, N then Y: the copy deleted, the room kept",
         {RCTRL},
         SDL_SCANCODE_D,
         "ny",
         {},
         [] {
             EXPECT_EQ(numsectors, 5);
             const int room = ktRoomNow();
             ASSERT_GE(room, 0);
             EXPECT_EQ(sectors[room].wallnum, 4);
             EXPECT_EQ(kqCopyNow(), -1);
         },
         true},
        {"left Ctrl + Delete, N then N: nothing deleted",
         {LCTRL},
         SDL_SCANCODE_DELETE,
         "nn",
         {},
         [] {
             EXPECT_EQ(numsectors, 6);
             EXPECT_EQ(numwalls, KT_WALLS + 4);
             EXPECT_EQ(mapChanged, 0);
         }},
        {"right Ctrl + Delete, Y: the room deleted, its copy kept",
         {RCTRL},
         SDL_SCANCODE_DELETE,
         "y",
         {},
         [] {
             EXPECT_EQ(numsectors, 5);
             EXPECT_EQ(ktRoomNow(), -1);
             EXPECT_GE(kqCopyNow(), 0);
         },
         true},
        {"J, Y, then J in the north room: the room and the north room joined",
         {},
         SDL_SCANCODE_J,
         "y",
         khPress({}, SDL_SCANCODE_J, KT_IN_NORTH),
         [] {
             EXPECT_EQ(numsectors, 5);
             const int room = ktRoomNow();
             ASSERT_GE(room, 0);
             EXPECT_EQ(sectors[room].wallnum, 6);
             EXPECT_GE(kqCopyNow(), 0);
             EXPECT_STREQ(statusLineText, "Sectors joined.");
         },
         true},
        {"J, N then Y: the copy is the first joining sector",
         {},
         SDL_SCANCODE_J,
         "ny",
         {},
         [] {
             EXPECT_EQ(loop2dCall.joinPendingSector, KQ_COPY);
             EXPECT_EQ(numsectors, 6);
         }},
        {"J, N then N: no joining sector",
         {},
         SDL_SCANCODE_J,
         "nn",
         {},
         [] {
             EXPECT_EQ(loop2dCall.joinPendingSector, -1);
             EXPECT_EQ(numsectors, 6);
             EXPECT_EQ(mapChanged, 0);
         }},
    };
}

std::vector<FeedStep> kqAnswers(const char* answers) {
    std::vector<FeedStep> steps;
    for (const char* a = answers; *a; a++)
        for (const FeedStep& s : keyhand_press(SDL_GetScancodeFromKey(SDL_Keycode(*a))))
            steps.push_back(s);
    return steps;
}

class KeyQuestionTest : public KeyTableTest {
public:
    void loadQuestionMap() {
        ASSERT_GE(testmap_load(keyQuestionMap(), tempDir()), 0);
        snprintf(boardName, sizeof boardName, "%s/keys.map", tempDir().c_str());
        memset(input_keyState, 0, sizeof input_keyState);
        input_mouseButtons = 0;
        mapChanged = 0;
    }
};
class KeyQuestionRowTest : public KeyQuestionTest, public testing::WithParamInterface<size_t> {};

// The key pressed with the pointer where the room and its copy overlap, each question answered with its
// own key press: the question takes its copy of the screen and reads the keys itself.
// Then the quit: "Save changes?" comes exactly when the answers changed the map.
TEST_P(KeyQuestionRowTest, AnsweredThroughTheRealQuestion) {
    const KqCase c = kqCases()[GetParam()];
    loadQuestionMap();
    const std::string folder = tempDir();
    std::vector<uint8_t> before, after;
    run2D(keyhand_join({{ktSnapshotStep(&before)},
                        khPress(c.modifiers, c.key, KQ_IN_BOTH),
                        kqAnswers(c.answers),
                        c.then}),
          [&c, &after, folder] {
              after = ktMapImage();
              if (c.saved) ktSaveAndReload(folder);
              c.check();
          });
    ktExpectAskedOnChange(quitFrom3D(), before, after);
}

std::string kqCaseName(const testing::TestParamInfo<size_t>& info) {
    return rowTestName(info.param, kqCases()[info.param].name);
}

INSTANTIATE_TEST_SUITE_P(Questions, KeyQuestionRowTest, testing::Range(size_t(0), kqCases().size()),
                         kqCaseName);

// The 8-bit frame as it stands.
std::vector<uint8_t> kqFrame() {
    sdlayer_lockFrame();
    std::vector<uint8_t> frame;
    if (frameBuffer) frame.assign(frameBuffer, frameBuffer + size_t(xdim) * size_t(ydim));
    sdlayer_unlockFrame();
    return frame;
}

// The screen rectangle (inclusive) of the map rectangle from (x0, y0) to (x1, y1).
struct KqRect {
    int left, top, right, bottom;
};
KqRect kqScreenRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    KqRect r;
    ktScreenOf(x0, y0, &r.left, &r.top);
    ktScreenOf(x1, y1, &r.right, &r.bottom);
    return r;
}
bool kqInside(const KqRect& r, int x, int y, int margin) {
    return x >= r.left - margin && x <= r.right + margin && y >= r.top - margin && y <= r.bottom + margin;
}
// How many pixels of the rectangle hold `colour`, and how many it has.
std::pair<int, int> kqCount(const std::vector<uint8_t>& frame, const KqRect& r, uint8_t colour) {
    int hits = 0, all = 0;
    for (int y = r.top; y <= r.bottom; y++)
        for (int x = r.left; x <= r.right; x++) {
            all++;
            hits += frame[size_t(y) * size_t(xdim) + size_t(x)] == colour;
        }
    return {hits, all};
}

// After N the next question shows the screen as it was before the first one, faded afresh around the
// next sector: the sector offered first is no longer filled, and what lies outside both sectors is
// faded once, as in the first question, not twice. For the deletion's questions and the join's.
TEST_F(KeyQuestionTest, AfterNTheNextQuestionStartsFromTheScreenBeforeTheFirst) {
    struct Case {
        const char* name;
        std::vector<SDL_Scancode> modifiers;
        SDL_Scancode key;
    } cases[] = {{"right Ctrl + D", {RCTRL}, SDL_SCANCODE_D}, {"J", {}, SDL_SCANCODE_J}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadQuestionMap();
        // The 2D colours apart from each other, from black and from the faded colour (white - 25).
        for (int k = 0; k < 256; k++)
            editorColorIndex[k] = uint8_t(16 + k % 192);
        whiteColorIndex = 255;
        std::vector<uint8_t> first, second;
        run2D(keyhand_join({khPress(c.modifiers, c.key, KQ_IN_BOTH),
                            {keyhand_action([&first] { first = kqFrame(); })},
                            kqAnswers("n"),
                            {keyhand_action([&second] { second = kqFrame(); })},
                            kqAnswers("n")}),
              [] { EXPECT_EQ(numsectors, 6); });
        ASSERT_EQ(first.size(), size_t(xdim) * size_t(ydim));
        ASSERT_EQ(second.size(), first.size());
        const uint8_t fill = editorColorIndex[9];
        // Inside the room only, and inside the copy only (east of the room, where nothing else lies).
        const KqRect roomOnly = kqScreenRect(KT_X0 + 150, KT_Y0 + 150, KT_X0 + 1400, KT_Y0 + 900);
        const KqRect copyOnly = kqScreenRect(KT_X0 + KT_SIZE + 200, KT_Y0 + KQ_DY + 150,
                                             KT_X0 + KQ_DX + KT_SIZE - 150, KT_Y0 + KT_SIZE - 150);
        // The first question offers the room, the second the copy.
        const auto roomFirst = kqCount(first, roomOnly, fill), copyFirst = kqCount(first, copyOnly, fill);
        const auto roomSecond = kqCount(second, roomOnly, fill), copySecond = kqCount(second, copyOnly, fill);
        EXPECT_EQ(roomFirst.first, roomFirst.second);
        EXPECT_LT(copyFirst.first, copyFirst.second);
        EXPECT_EQ(copySecond.first, copySecond.second);
        EXPECT_LT(roomSecond.first, roomSecond.second) << "the room offered first is still filled";
        // Outside both sectors (a few pixels off their outlines) the map area is the same in both.
        const KqRect room = kqScreenRect(KT_X0, KT_Y0, KT_X0 + KT_SIZE, KT_Y0 + KT_SIZE);
        const KqRect copy =
            kqScreenRect(KT_X0 + KQ_DX, KT_Y0 + KQ_DY, KT_X0 + KQ_DX + KT_SIZE, KT_Y0 + KQ_DY + KT_SIZE);
        int compared = 0, lit = 0, differ = 0;
        for (int y = 0; y < ydim - 26; y++)
            for (int x = 0; x < xdim; x++) {
                if (kqInside(room, x, y, 3) || kqInside(copy, x, y, 3)) continue;
                const size_t i = size_t(y) * size_t(xdim) + size_t(x);
                compared++;
                lit += first[i] != 0;
                differ += first[i] != second[i];
            }
        EXPECT_GT(compared, 100000);
        EXPECT_GT(lit, 100) << "nothing drawn outside the sectors: the comparison shows nothing";
        EXPECT_EQ(differ, 0);
    }
}

// The window resized from 640 x 480 while the first of two sector questions waits (the pump sets the 2D
// mode again at the new size, which clears the frame), then N and Y: the second question draws on the
// screen as it is now, not on a copy of the old size put back, and the command ends as it would without
// the resize. For the deletion's questions and the join's.
SDL_Event kqResize(int width, int height) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_RESIZED;
    event.window.data1 = width;
    event.window.data2 = height;
    return event;
}

TEST_F(KeyQuestionTest, AWindowResizedBetweenTwoSectorQuestions) {
    struct Case {
        const char* name;
        std::vector<SDL_Scancode> modifiers;
        SDL_Scancode key;
        int width, height; // asked for: the pump makes them even
        std::function<void()> check;
        bool saved;
    } cases[] = {{"right Ctrl + D, N then Y: the copy deleted",
                  {RCTRL},
                  SDL_SCANCODE_D,
                  1023,
                  769,
                  [] {
                      EXPECT_EQ(numsectors, 5);
                      const int room = ktRoomNow();
                      ASSERT_GE(room, 0);
                      EXPECT_EQ(sectors[room].wallnum, 4);
                      EXPECT_EQ(kqCopyNow(), -1);
                  },
                  true},
                 {"J, N then Y: the copy is the first joining sector",
                  {},
                  SDL_SCANCODE_J,
                  901,
                  601,
                  [] {
                      EXPECT_EQ(loop2dCall.joinPendingSector, KQ_COPY);
                      EXPECT_EQ(numsectors, 6);
                      EXPECT_EQ(numwalls, KT_WALLS + 4);
                  },
                  false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0); // where the pointer is put on the map
        loadQuestionMap();
        for (int k = 0; k < 256; k++)
            editorColorIndex[k] = uint8_t(16 + k % 192);
        whiteColorIndex = 255;
        std::vector<uint8_t> second;
        int width = 0, height = 0;
        const std::string folder = tempDir();
        run2D(keyhand_join({khPress(c.modifiers, c.key, KQ_IN_BOTH),
                            {feedStep({kqResize(c.width, c.height)})},
                            kqAnswers("n"),
                            {keyhand_action([&] {
                                width = xdim;
                                height = ydim;
                                second = kqFrame();
                            })},
                            kqAnswers("y")}),
              [&c, folder] {
                  if (c.saved) ktSaveAndReload(folder);
                  c.check();
                  mapChanged = 0;
              });
        ASSERT_EQ(width, c.width & ~1);
        ASSERT_EQ(height, c.height & ~1);
        ASSERT_EQ(second.size(), size_t(width) * size_t(height));
        // The copy offered second is filled where it lies alone; everything else of the map area, cleared
        // by the mode set, stays black (a copy of the old screen put back would show its lines).
        const uint8_t fill = editorColorIndex[9];
        auto screenOf = [width, height](int32_t x, int32_t y, int* sx, int* sy) {
            *sx = width / 2 + int((int64_t(x - editorPos.x) * 768) >> 14);
            *sy = (height - 26) / 2 + int((int64_t(y - editorPos.y) * 768) >> 14);
        };
        KqRect copyOnly, copy;
        screenOf(KT_X0 + KT_SIZE + 200, KT_Y0 + KQ_DY + 150, &copyOnly.left, &copyOnly.top);
        screenOf(KT_X0 + KQ_DX + KT_SIZE - 150, KT_Y0 + KT_SIZE - 150, &copyOnly.right, &copyOnly.bottom);
        screenOf(KT_X0 + KQ_DX, KT_Y0 + KQ_DY, &copy.left, &copy.top);
        screenOf(KT_X0 + KQ_DX + KT_SIZE, KT_Y0 + KQ_DY + KT_SIZE, &copy.right, &copy.bottom);
        int filled = 0, inside = 0, lit = 0, outside = 0;
        for (int y = 0; y < height - 26; y++)
            for (int x = 0; x < width; x++) {
                const uint8_t p = second[size_t(y) * size_t(width) + size_t(x)];
                if (kqInside(copyOnly, x, y, 0)) {
                    inside++;
                    filled += p == fill;
                }
                if (kqInside(copy, x, y, 3)) continue;
                outside++;
                lit += p != 0;
            }
        EXPECT_GT(inside, 1000);
        EXPECT_EQ(filled, inside);
        EXPECT_GT(outside, width * (height - 26) / 2);
        EXPECT_EQ(lit, 0);
    }
}

// ---- a key held at a question: its auto-repeat does not act once the question is over ----

std::vector<int> hkPresses; // engine keys the key callback was told went down
void hkRecordPress(int32_t key, int32_t down) {
    if (down) hkPresses.push_back(key);
}

struct HkCase {
    const char* name;
    bool in3D;
    SDL_Scancode held;               // answers the last question and stays down over four repeats
    std::vector<FeedStep> lead;      // brings that question up (answering the ones before)
    std::function<void()> whileHeld; // more to check while the key is still held (null: nothing)
    std::function<void()> check;     // after it is let go
    bool changed = false;            // the map counts as changed (the quit question asks to save)
};

std::vector<HkCase> hkCases() {
    const std::vector<FeedStep> delete2D =
        keyhand_join({khPress({RCTRL}, SDL_SCANCODE_D, KQ_IN_BOTH), kqAnswers("n")});
    auto nothingDeleted = [] {
        EXPECT_EQ(numsectors, 6);
        EXPECT_EQ(numwalls, KT_WALLS + 4);
        EXPECT_EQ(mapChanged, 0);
    };
    auto noOutline = [] { EXPECT_EQ(newnumwalls, -1) << "an outline begun"; };
    auto noFileMenu = [] { EXPECT_EQ(std::string(statusLineText).find("(N)ew"), std::string::npos); };
    const std::vector<FeedStep> quit3D = keyhand_press(SDL_SCANCODE_ESCAPE);
    const std::vector<FeedStep> save3D =
        keyhand_join({keyhand_press(SDL_SCANCODE_ESCAPE), keyhand_press(SDL_SCANCODE_Y)});
    auto nothing3D = [] {
        EXPECT_EQ(walls[ktEastWall].xpanning, 12);
        EXPECT_EQ(numsectors, 5);
    };
    return {
        {"2D Delete this sector, Y: the copy deleted", false, SDL_SCANCODE_Y, delete2D, nullptr,
         [] {
             EXPECT_EQ(numsectors, 5);
             EXPECT_GE(ktRoomNow(), 0);
             EXPECT_EQ(kqCopyNow(), -1);
         }},
        {"2D Delete this sector, N", false, SDL_SCANCODE_N, delete2D, nullptr, nothingDeleted},
        {"2D Delete this sector, Space", false, SDL_SCANCODE_SPACE, delete2D, noOutline, nothingDeleted},
        {"2D Delete this sector, Enter", false, SDL_SCANCODE_RETURN, delete2D, nullptr, nothingDeleted},
        {"2D Delete this sector, Esc", false, SDL_SCANCODE_ESCAPE, delete2D, noFileMenu, nothingDeleted},
        {"2D first joining sector, Space", false, SDL_SCANCODE_SPACE,
         keyhand_join({khPress({}, SDL_SCANCODE_J, KQ_IN_BOTH), kqAnswers("n")}), noOutline,
         [] { EXPECT_EQ(loop2dCall.joinPendingSector, -1); }},
        {"2D file menu, quit, save changes, Esc", false, SDL_SCANCODE_ESCAPE,
         keyhand_join({keyhand_press(SDL_SCANCODE_ESCAPE), keyhand_press(SDL_SCANCODE_Q),
                       keyhand_press(SDL_SCANCODE_Y)}),
         [] { EXPECT_STREQ(statusLineText, "Operation cancelled"); },
         [] {
             EXPECT_EQ(numsectors, 6);
             EXPECT_EQ(mapChanged, 1);
         },
         true},
        {"2D sky and shade menu, Esc", false, SDL_SCANCODE_ESCAPE,
         keyhand_press({APOSTROPHE}, SDL_SCANCODE_M), noFileMenu, nothingDeleted},
        {"2D sky and shade menu, Enter", false, SDL_SCANCODE_RETURN,
         keyhand_press({APOSTROPHE}, SDL_SCANCODE_M), noOutline, nothingDeleted},
        {"3D quit, N", true, SDL_SCANCODE_N, quit3D, nullptr, nothing3D},
        {"3D quit, Space", true, SDL_SCANCODE_SPACE, quit3D, nullptr, nothing3D},
        {"3D quit, Esc", true, SDL_SCANCODE_ESCAPE, quit3D, nullptr, nothing3D},
        {"3D save changes, Esc", true, SDL_SCANCODE_ESCAPE, save3D, nullptr, nothing3D, true},
        {"3D save changes, C", true, SDL_SCANCODE_C, save3D, nullptr, nothing3D, true},
        {"3D number prompt of ' + 3 on a wall, 4 and Enter", true, SDL_SCANCODE_RETURN,
         keyhand_join({keyhand_press({APOSTROPHE}, SDL_SCANCODE_3), keyhand_press(SDL_SCANCODE_4)}), nullptr,
         [] { EXPECT_EQ(walls[ktEastWall].xpanning, 124); }},
    };
}

class KeyHeldQuestionTest : public KeyQuestionTest, public testing::WithParamInterface<size_t> {};

// The key goes down afresh and answers; then it repeats four times and is let go. Between the answer
// and the release the key callback hears nothing of it, nor does the loop the question returned to act
// on it; the map holds the answer and nothing more.
TEST_P(KeyHeldQuestionTest, ItsRepeatDoesNotActAfterTheQuestion) {
    const HkCase c = hkCases()[GetParam()];
    if (c.in3D)
        loadMap();
    else
        loadQuestionMap();
    mapChanged = c.changed ? 1 : 0;
    hkPresses.clear();
    input_keyCallback = hkRecordPress;
    const int key = input_scancodeToKey[c.held];
    size_t mark = 0;
    std::vector<FeedStep> steps = c.lead;
    steps.push_back(feedStep({feedKeyOf(c.held)}));
    steps.push_back(keyhand_action([&mark] { mark = hkPresses.size(); }));
    for (int k = 0; k < 4; k++)
        steps.push_back(feedStep({feedKeyOf(c.held | kFeedRepeat)}));
    steps.push_back(keyhand_action(
        [&] {
            int after = 0;
            for (size_t i = mark; i < hkPresses.size(); i++)
                after += hkPresses[i] == key;
            EXPECT_EQ(after, 0) << "presses of the held key after its question";
            EXPECT_EQ(input_keyState[key], 0);
            if (c.whileHeld) c.whileHeld();
        },
        2));
    steps.push_back(feedStep({feedKeyOf(c.held | kFeedUp)}));
    if (c.in3D) {
        run3D(KT_AIM_EAST_WALL.angle, 100, KT_AIM_EAST_WALL.px, KT_AIM_EAST_WALL.py, std::move(steps),
              c.check);
    } else {
        run2D(std::move(steps), [&c] {
            c.check();
            mapChanged = 0;
        });
    }
    EXPECT_GT(mark, 0u) << "the answer reached the key callback";
}

std::string hkCaseName(const testing::TestParamInfo<size_t>& info) {
    return rowTestName(info.param, hkCases()[info.param].name);
}

INSTANTIATE_TEST_SUITE_P(Questions, KeyHeldQuestionTest, testing::Range(size_t(0), hkCases().size()),
                         hkCaseName);

// ---- a sector drawn onto a neighbour with the Space key: what it takes from its template, in the file ----

// A room T (sector 2) whose outline is no rectangle and whose walls run off the axes; its west neighbour
// (sector 1) and a closet (sector 0) hold other values. Sector 3 is a storey stacked on T's ceiling or
// under its floor (bunch 0, the same outline), or with no bunch a room far away. The new sector is drawn
// east of T along T's wall from P1 to P2, out to Q1 and Q2.
enum DsStack { DS_NO_BUNCH, DS_CEILING_BUNCH, DS_FLOOR_BUNCH };
constexpr int32_t DS_X0 = 300032, DS_Y0 = -200192; // on the 256-unit grid
constexpr KtPoint DS_P0 = {DS_X0, DS_Y0}, DS_P1 = {DS_X0 + 2304, DS_Y0 + 512},
                  DS_P2 = {DS_X0 + 2048, DS_Y0 + 3072}, DS_P3 = {DS_X0 - 256, DS_Y0 + 2560},
                  DS_Q1 = {DS_X0 + 4352, DS_Y0 + 768}, DS_Q2 = {DS_X0 + 4608, DS_Y0 + 3328};
constexpr int DS_T = 2, DS_OTHER = 3, DS_NEW = 4;
constexpr int32_t DS_CEILING = -36864, DS_FLOOR = 4096;

GenMap drawnSectorMap(DsStack stack) {
    GenMap map;
    genmap_addSector(map, {{-500000, -500000}, {-499000, -500000}, {-499000, -499000}, {-500000, -499000}},
                     KT_FLOOR, KT_CEILING);
    genmap_addSector(
        map,
        {{DS_X0 - 2304, DS_Y0 - 256}, {DS_P0.x, DS_P0.y}, {DS_P3.x, DS_P3.y}, {DS_X0 - 2560, DS_Y0 + 2816}},
        KT_FLOOR, KT_CEILING);
    const std::vector<GenPoint> outline = {
        {DS_P0.x, DS_P0.y}, {DS_P1.x, DS_P1.y}, {DS_P2.x, DS_P2.y}, {DS_P3.x, DS_P3.y}};
    genmap_addSector(map, outline, DS_FLOOR, DS_CEILING);
    genmap_joinSectors(map, 1, DS_T);
    for (GenWall& w : map.walls)
        w.picnum = 1;
    // T's values: each apart from its default, the ceiling's apart from the floor's.
    GenSector& t = map.sectors[DS_T];
    t.ceilingstat = 0x156; // sloped, with the swap, relative, masking and translucency bits
    t.floorstat = 0x0AA;   // sloped, with the flip, alignment and reversed translucency bits
    t.ceilingpicnum = 3;
    t.floorpicnum = 2;
    t.ceilingheinum = 300;
    t.floorheinum = -500;
    t.ceilingshade = 7;
    t.floorshade = -4;
    t.ceilingpal = 5;
    t.floorpal = 9;
    t.ceilingxpanning = 21;
    t.ceilingypanning = 22;
    t.floorxpanning = 23;
    t.floorypanning = 24;
    t.visibility = 17;
    t.fogpal = 3;
    t.lotag = 11;
    t.hitag = 12;
    t.extra = 13;
    GenSector& west = map.sectors[1];
    west.ceilingpicnum = west.floorpicnum = 1;
    west.ceilingshade = west.floorshade = -9;
    west.visibility = 40;
    // T's walls from P1 to P2 and from P2 to P3 (the two a drawing from there copies), each field apart.
    GenWall& a = map.walls[genmap_findWall(map, DS_P1.x, DS_P1.y, DS_P2.x, DS_P2.y)];
    a.cstat = 0x3FF;
    a.picnum = 2;
    a.overpicnum = 3;
    a.shade = 5;
    a.pal = 6;
    a.xrepeat = 9;
    a.yrepeat = 24;
    a.xpanning = 31;
    a.ypanning = 47;
    a.lotag = 7;
    a.hitag = 8;
    a.extra = 9;
    GenWall& b = map.walls[genmap_findWall(map, DS_P2.x, DS_P2.y, DS_P3.x, DS_P3.y)];
    b.cstat = 0x2C5;
    b.picnum = 4;
    b.overpicnum = 1;
    b.shade = -3;
    b.pal = 8;
    b.xrepeat = 11;
    b.yrepeat = 40;
    b.xpanning = 13;
    b.ypanning = 17;
    b.lotag = 15;
    b.hitag = 16;
    b.extra = 18;
    if (stack == DS_NO_BUNCH) {
        genmap_addSector(map,
                         {{-400000, -500000}, {-399000, -500000}, {-399000, -499000}, {-400000, -499000}},
                         KT_FLOOR, KT_CEILING);
    } else if (stack == DS_CEILING_BUNCH) {
        map.sectors[DS_T].ceilingstat &= ~2;
        map.sectors[DS_T].ceilingheinum = 0;
        genmap_addSector(map, outline, DS_CEILING, DS_CEILING - 32768);
        genmap_stackSectors(map, DS_T, DS_OTHER, 0);
    } else {
        map.sectors[DS_T].floorstat &= ~2;
        map.sectors[DS_T].floorheinum = 0;
        genmap_addSector(map, outline, DS_FLOOR + 32768, DS_FLOOR);
        genmap_stackSectors(map, DS_OTHER, DS_T, 0);
    }
    for (GenSector& s : map.sectors)
        if (&s != &map.sectors[DS_T]) s.ceilingpicnum = s.floorpicnum = 1;
    map.startX = DS_X0 + 1024;
    map.startY = DS_Y0 + 2176;
    map.startSector = DS_T;
    return map;
}

struct DsCase {
    const char* name;
    DsStack stack;
    std::vector<KtPoint> clicks;
    // The template wall each new wall copies, by the new wall's first point: 0 T's wall from P1, 1 from P2.
    std::vector<std::pair<KtPoint, int>> copies;
};

std::vector<DsCase> dsCases() {
    return {
        // Clockwise from P2: the first template is T's wall from P1 (the last point on the map), which is
        // also the partner found first.
        {"clockwise from P2, T in no bunch",
         DS_NO_BUNCH,
         {DS_P2, DS_P1, DS_Q1, DS_Q2, DS_P2},
         {{DS_P2, 0}, {DS_P1, 0}, {DS_Q1, 0}, {DS_Q2, 0}}},
        // Counter-clockwise from P1: the last point on the map is P2, so the walls up to the partner copy
        // T's wall from P2; the loop is turned round, and only the wall after the partner copies it.
        {"counter-clockwise from P1, T in no bunch",
         DS_NO_BUNCH,
         {DS_P1, DS_P2, DS_Q2, DS_Q1, DS_P1},
         {{DS_Q1, 1}, {DS_Q2, 1}, {DS_P2, 1}, {DS_P1, 0}}},
        {"clockwise from P2, T's ceiling in a bunch",
         DS_CEILING_BUNCH,
         {DS_P2, DS_P1, DS_Q1, DS_Q2, DS_P2},
         {{DS_P2, 0}, {DS_P1, 0}, {DS_Q1, 0}, {DS_Q2, 0}}},
        {"counter-clockwise from P1, T's floor in a bunch",
         DS_FLOOR_BUNCH,
         {DS_P1, DS_P2, DS_Q2, DS_Q1, DS_P1},
         {{DS_Q1, 1}, {DS_Q2, 1}, {DS_P2, 1}, {DS_P1, 0}}},
    };
}

class DrawnSectorKeysTest : public KeyHandTest {};

TEST_P(DrawnSectorKeysTest, SpaceDrawnOntoANeighbourSavedAndReadBack) {
    const DsCase c = dsCases()[GetParam()];
    ASSERT_GE(testmap_load(drawnSectorMap(c.stack), tempDir()), 0);
    snprintf(boardName, sizeof boardName, "%s/keys.map", tempDir().c_str());
    memset(input_keyState, 0, sizeof input_keyState);
    input_mouseButtons = 0;
    mapChanged = 0;
    khGrid();
    std::vector<std::vector<FeedStep>> groups;
    for (const KtPoint& p : c.clicks)
        groups.push_back(khPress({}, SDL_SCANCODE_SPACE, p));
    const std::string folder = tempDir();
    bool reached = false;
    run2D(keyhand_join(groups),
          [&] {
              reached = true;
              ASSERT_EQ(newnumwalls, -1);
              ASSERT_EQ(numsectors, DS_NEW + 1);
              EXPECT_EQ(mapChanged, 1); // the quit asks to save the drawn sector
              khSaveAndReload(folder);
              mapChanged = 0;
          },
          {DS_X0 + 1024, DS_Y0 + 2176, -8192});
    ASSERT_TRUE(reached);
    // The map as the file holds it.
    ASSERT_EQ(numsectors, DS_NEW + 1);
    const sector& made = sectors[DS_NEW];
    const bool ceilingBunch = c.stack == DS_CEILING_BUNCH, floorBunch = c.stack == DS_FLOOR_BUNCH;
    struct Field {
        const char* name;
        int64_t value, expected;
    } fields[] = {
        // Taken from T, the ceiling's and the floor's each from its own side.
        {"ceilingz", made.ceilingz, DS_CEILING},
        {"floorz", made.floorz, DS_FLOOR},
        {"ceilingpicnum", made.ceilingpicnum, 3},
        {"floorpicnum", made.floorpicnum, 2},
        {"ceilingshade", made.ceilingshade, 7},
        {"floorshade", made.floorshade, -4},
        // (A side in a bunch holds the bunch in its x-panning byte: the copy keeps it as a panning.)
        {"ceilingxpanning", made.ceilingxpanning, ceilingBunch ? 0 : 21},
        {"ceilingypanning", made.ceilingypanning, 22},
        {"floorxpanning", made.floorxpanning, floorBunch ? 0 : 23},
        {"floorypanning", made.floorypanning, 24},
        {"visibility", made.visibility, 17},
        {"fogpal", made.fogpal, 3},
        // The stat bits without the slope and the bunch.
        {"ceilingstat", made.ceilingstat, 0x154},
        {"floorstat", made.floorstat, 0x0A8},
        // Cleared: slopes, palettes, tags, extra.
        {"ceilingheinum", made.ceilingheinum, 0},
        {"floorheinum", made.floorheinum, 0},
        {"ceilingpal", made.ceilingpal, 0},
        {"floorpal", made.floorpal, 0},
        {"lotag", made.lotag, 0},
        {"hitag", made.hitag, 0},
        {"extra", made.extra, -1},
        {"wallnum", made.wallnum, 4},
        {"ceiling bunch", yaxGetBunch(DS_NEW, 0), -1},
        {"floor bunch", yaxGetBunch(DS_NEW, 1), -1},
        // T keeps its own.
        {"T's ceiling bunch", yaxGetBunch(DS_T, 0), ceilingBunch ? 0 : -1},
        {"T's floor bunch", yaxGetBunch(DS_T, 1), floorBunch ? 0 : -1},
        {"T's ceilingpal", sectors[DS_T].ceilingpal, 5},
        {"T's floorpal", sectors[DS_T].floorpal, 9},
        {"T's lotag", sectors[DS_T].lotag, 11},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.value, f.expected) << f.name;
    // The two template walls of T, as the file holds them, and what the new walls must hold of them.
    struct Template {
        uint16_t cstat;
        int16_t picnum, overpicnum;
        int8_t shade;
        uint8_t pal, yrepeat, xpanning, ypanning;
    } templates[2] = {{0x38E, 2, 3, 5, 6, 24, 31, 47}, {0x284, 4, 1, -3, 8, 40, 13, 17}};
    int linked = 0;
    for (int w = made.wallptr; w < made.wallptr + made.wallnum; w++) {
        SCOPED_TRACE(w);
        int source = -1;
        for (const auto& [at, from] : c.copies)
            if (walls[w].x == at.x && walls[w].y == at.y) source = from;
        ASSERT_GE(source, 0) << walls[w].x << "," << walls[w].y;
        const Template& t = templates[source];
        EXPECT_EQ(walls[w].cstat, t.cstat);
        EXPECT_EQ(walls[w].picnum, t.picnum);
        EXPECT_EQ(walls[w].overpicnum, t.overpicnum);
        EXPECT_EQ(walls[w].shade, t.shade);
        EXPECT_EQ(walls[w].pal, t.pal);
        EXPECT_EQ(walls[w].yrepeat, t.yrepeat);
        EXPECT_EQ(walls[w].xpanning, t.xpanning);
        EXPECT_EQ(walls[w].ypanning, t.ypanning);
        EXPECT_EQ(walls[w].lotag, 0);
        EXPECT_EQ(walls[w].hitag, 0);
        // (The game clears the walls' extra on every load and save: it holds nothing of the file.)
        // The repeat follows the wall's length: 24 or 40 per 1024 units of 2572 (the long walls) or 2063.
        const bool longWall = !(walls[w].x == DS_P1.x && walls[w].y == DS_P1.y);
        EXPECT_EQ(walls[w].xrepeat, source == 0 ? (longWall ? 60 : 48) : 100);
        if (walls[w].nextwall >= 0) {
            linked++;
            EXPECT_EQ(walls[w].nextsector, DS_T);
            EXPECT_EQ(walls[walls[w].nextwall].nextwall, w);
        }
    }
    EXPECT_EQ(linked, 1);
    // T's wall along the new sector keeps its own tags; in a bunch, its link to the other storey.
    for (int w = sectors[DS_T].wallptr; w < sectors[DS_T].wallptr + sectors[DS_T].wallnum; w++) {
        if (walls[w].nextsector != DS_NEW) continue;
        EXPECT_EQ(walls[w].hitag, 8);
        if (ceilingBunch) {
            EXPECT_EQ(sectorofwall(yaxGetNextWall(w, 0)), DS_OTHER);
        } else {
            EXPECT_EQ(walls[w].lotag, 7);
        }
        if (floorBunch) {
            EXPECT_EQ(sectorofwall(yaxGetNextWall(w, 1)), DS_OTHER);
        }
    }
}

// An outline drawn with Space where it touches no point and lies in no sector: a sector of its own, with
// the heights and walls of a new sector and nothing of its neighbours', as the file holds it.
TEST_F(DrawnSectorKeysTest, SpaceDrawnFreeStandingSavedAndReadBack) {
    ASSERT_GE(testmap_load(drawnSectorMap(DS_NO_BUNCH), tempDir()), 0);
    snprintf(boardName, sizeof boardName, "%s/keys.map", tempDir().c_str());
    memset(input_keyState, 0, sizeof input_keyState);
    input_mouseButtons = 0;
    mapChanged = 0;
    khGrid();
    // Counter-clockwise on the screen: the points are turned round, so the sector runs clockwise from B.
    const KtPoint a = {DS_X0 + 512, DS_Y0 - 2304}, b = {DS_X0 + 3072, DS_Y0 - 2048},
                  c = {DS_X0 + 2816, DS_Y0 - 768}, d = {DS_X0 + 256, DS_Y0 - 1024};
    std::vector<std::vector<FeedStep>> groups;
    for (const KtPoint& p : {a, d, c, b, a})
        groups.push_back(khPress({}, SDL_SCANCODE_SPACE, p));
    const std::string folder = tempDir();
    bool reached = false;
    run2D(keyhand_join(groups),
          [&] {
              reached = true;
              ASSERT_EQ(numsectors, DS_NEW + 1);
              EXPECT_EQ(mapChanged, 1); // the quit asks to save the drawn sector
              khSaveAndReload(folder);
              mapChanged = 0;
          },
          {DS_X0 + 1024, DS_Y0 + 2176, -8192});
    ASSERT_TRUE(reached);
    ASSERT_EQ(numsectors, DS_NEW + 1);
    const sector& made = sectors[DS_NEW];
    EXPECT_EQ(made.ceilingz, -8192);
    EXPECT_EQ(made.floorz, 8192);
    EXPECT_EQ(made.extra, -1);
    EXPECT_EQ(made.wallnum, 4);
    for (int64_t v : {int64_t(made.ceilingstat), int64_t(made.floorstat), int64_t(made.ceilingpicnum),
                      int64_t(made.floorpicnum), int64_t(made.ceilingshade), int64_t(made.floorshade),
                      int64_t(made.ceilingpal), int64_t(made.floorpal), int64_t(made.ceilingxpanning),
                      int64_t(made.floorypanning), int64_t(made.visibility), int64_t(made.lotag),
                      int64_t(made.hitag), int64_t(made.ceilingheinum), int64_t(made.floorheinum)})
        EXPECT_EQ(v, 0);
    // Clockwise from B; every wall one-sided with the default repeat of 8 per 1024 units of its length.
    const KtPoint order[4] = {b, c, d, a};
    const int xrepeats[4] = {10, 20, 10, 20};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        const wall& w = walls[made.wallptr + k];
        EXPECT_EQ(w.x, order[k].x);
        EXPECT_EQ(w.y, order[k].y);
        EXPECT_EQ(w.nextwall, -1);
        EXPECT_EQ(w.cstat, 0);
        EXPECT_EQ(w.picnum, 0);
        EXPECT_EQ(w.yrepeat, 8);
        EXPECT_EQ(w.xrepeat, xrepeats[k]);
    }
}

std::string dsCaseName(const testing::TestParamInfo<size_t>& info) {
    return rowTestName(info.param, dsCases()[info.param].name);
}

INSTANTIATE_TEST_SUITE_P(Drawn, DrawnSectorKeysTest, testing::Range(size_t(0), dsCases().size()), dsCaseName);

} // namespace
