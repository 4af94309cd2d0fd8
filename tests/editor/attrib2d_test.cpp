#include "editor/input/attrib2d.h"

#include "editor/files/filemenu.h"

#include "editor/services/editkeys.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/input/keys2d.h"
#include "editor/input/loop2d.h"
#include "editor/mapops/drawsector.h"
#include "editor/mapops/pointinsert.h"
#include "editor/mapops/spriteinsert2d.h"
#include "editor/mapops/wallpoints.h"
#include "editor/mapops/wallblocks.h"
#include "editor/services/loopstate.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/services/settings.h"
#include "editor/views/view2d.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/draw2d.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "script/script_install.h"
#include "script/scriptvm.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptprogram.h"
#include "tests/support/testmap.h"

#include <string>
#include <vector>

namespace {

// The prompts' wait types the next character of the answers, one answer after another. A prompt that
// waits with nothing left to type is answered with Esc, so the test ends, and counted, so it fails.
std::string typed;
int strayPromptWaits;
int typeNext(int32_t) {
    if (!typed.empty()) {
        input_queueChar(uint8_t(typed[0]));
        typed.erase(0, 1);
    } else {
        ++strayPromptWaits;
        // The prompt reads the raw key, whatever the editor's key remap holds (without a remap every
        // editor key would land on key 0 and the prompt would wait on).
        input_keyState[EKEY_ESC] = 1;
    }
    return 1;
}

class Attrib2dTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
        prompt_services.waitForEvent = typeNext;
        prompt_services.present = [](int) {};
        prompt_services.draw3DView = nullptr;
        prompt_services.frameKeys = nullptr;
        typed.clear();
        strayPromptWaits = 0;
        zoom = 768;
        grid = 4; // points and sprites are picked near the pointer
        selectionLock = 0;
    }
    void TearDown() override {
        EXPECT_EQ(strayPromptWaits, 0) << "a prompt waited for an answer the test did not give";
        EditOpsTest::TearDown();
    }
    LogCapture log;
};

TestLoop square(int32_t x, int32_t y, int32_t size) {
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

// Two squares side by side (sector 0 left, sector 1 right), sharing the wall at x = 4096.
void twoRooms() {
    testmap_addSector({square(0, 0, 4096)});
    testmap_addSector({square(4096, 0, 4096)});
    testmap_linkWalls();
}
// Sector 0's wall on the shared line, and its partner.
int sharedWall() {
    return sectors[0].wallptr + 1;
}

TEST_F(Attrib2dTest, BlockingAndHitscanBits) {
    struct Case {
        const char* name;
        int (*command)(const Command2D&);
        bool shift;
        uint16_t wallBefore, partnerBefore;
        uint16_t wallAfter, partnerAfter;
    };
    const Case cases[] = {
        {"B on a red wall whose partner is hit by hitscan", editor_toggleBlocking, false, 0, 0x40, 0x1, 0x1},
        {"B again", editor_toggleBlocking, false, 0x41, 0x1, 0x0, 0x0},
        {"Shift+B changes the wall only", editor_toggleBlocking, true, 0x40, 0x40, 0x1, 0x40},
        {"Ctrl+H on a wall whose partner has the bit", editor_toggleHitscan, false, 0x1, 0x40, 0x41, 0x40},
        {"Ctrl+H clears both", editor_toggleHitscan, false, 0x40, 0x41, 0x0, 0x1},
        {"Shift+Ctrl+H changes the wall only", editor_toggleHitscan, true, 0x0, 0x0, 0x40, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        twoRooms();
        const int w = sharedWall(), p = walls[w].nextwall;
        walls[w].cstat = int16_t(c.wallBefore);
        walls[p].cstat = int16_t(c.partnerBefore);
        mapChanged = 0;
        // The pointer just inside sector 0, by the middle of the shared wall.
        Command2D command = edit2d_pointer(4090, 2048);
        command.shift = c.shift;
        EXPECT_EQ(c.command(command), 1);
        EXPECT_EQ(lineHighlight, w);
        EXPECT_EQ(uint16_t(walls[w].cstat), c.wallAfter);
        EXPECT_EQ(uint16_t(walls[p].cstat), c.partnerAfter);
        EXPECT_EQ(mapChanged, 1);
    }
}

// Wall 0 is a wall like any other: B and Ctrl+H change it.
TEST_F(Attrib2dTest, BlockingAndHitscanOnWallZero) {
    twoRooms();
    for (auto command : {editor_toggleBlocking, editor_toggleHitscan}) {
        walls[0].cstat = 0;
        mapChanged = 0;
        EXPECT_EQ(command(edit2d_pointer(2048, 6)), 1);
        EXPECT_EQ(lineHighlight, 0);
        EXPECT_EQ(uint16_t(walls[0].cstat), command == editor_toggleBlocking ? 0x1 : 0x40);
        EXPECT_EQ(mapChanged, 1);
    }
}

// H asks about sectors of the map only: a side-view pick that takes the pointer for being in the stale
// record behind the map's sectors names no sector.
TEST_F(Attrib2dTest, HitagAsksAboutSectorsOfTheMapOnly) {
    twoRooms();
    testmap_addSector({square(20000, 0, 4096)});
    --numsectors; // its record and walls stay behind the map's
    Command2D command = edit2d_pointer(22000, 2000);
    command.pointerInSector = [](int32_t s) -> int32_t { return s == 2 ? 1 : 0; };
    typed = "7\r";
    EXPECT_EQ(editor_hitagKey(command), 0);
    EXPECT_EQ(typed, "7\r");
    EXPECT_EQ(sectors[2].hitag, 0);
}

TEST_F(Attrib2dTest, BlockingOfASprite) {
    twoRooms();
    const int s = edit2dtest_sprite(0, 1000, 1000);
    sprites[s].cstat = 0;
    Command2D command = edit2d_pointer(1000, 1000);
    EXPECT_EQ(editor_toggleBlocking(command), 1);
    EXPECT_EQ(sprites[s].cstat, 0x101);
    EXPECT_EQ(editor_toggleBlocking(command), 1);
    EXPECT_EQ(sprites[s].cstat, 0);
    sprites[s].cstat = 0x100;
    EXPECT_EQ(editor_toggleBlocking(command), 1);
    EXPECT_EQ(sprites[s].cstat, 0x101);
    EXPECT_EQ(editor_toggleHitscan(command), 1);
    EXPECT_EQ(sprites[s].cstat, 0x001);
}

TEST_F(Attrib2dTest, StalePicksUnderTheSelectionLockAreNothing) {
    twoRooms();
    const int s = edit2dtest_sprite(0, 1000, 1000);
    deletesprite(s);
    selectionLock = 1;
    Command2D command = edit2d_pointer(4090, 2048);
    command.pointHighlight = int16_t(s | VIEW2D_SPRITE_BIT);
    command.lineHighlight = int16_t(numwalls + 3);
    command.alt = true;
    typed = "5\r5\r5\r";
    mapChanged = 0;
    const MapSnapshot before = MapSnapshot::take(numwalls + 8);
    EXPECT_EQ(editor_toggleBlocking(command), 0);
    EXPECT_EQ(editor_toggleHitscan(command), 0);
    EXPECT_EQ(editor_firstWallKey(command), 0);
    EXPECT_EQ(editor_hitagKey(command), 0);
    EXPECT_EQ(editor_statusListKey(command), 0);
    EXPECT_EQ(editor_spriteAgainstWall(command), 0);
    EXPECT_TRUE(MapSnapshot::take(numwalls + 8) == before);
    EXPECT_EQ(mapChanged, 0);
    EXPECT_EQ(typed, "5\r5\r5\r") << "no prompt was shown";
}

TEST_F(Attrib2dTest, HitagPrompts) {
    twoRooms();
    const int s = edit2dtest_sprite(1, 6000, 1000);
    // Sector hi-tag: the sector under the pointer, typed "12".
    typed = "12\r";
    EXPECT_EQ(editor_hitagKey(edit2d_pointer(6000, 3000)), 1);
    EXPECT_EQ(sectors[1].hitag, 12);
    EXPECT_STREQ(statusLineText, "Sector (1) Hi-tag: ^01112");
    // 65535 fits the field; Esc keeps the value.
    typed = "65535\r";
    EXPECT_EQ(editor_hitagKey(edit2d_pointer(2000, 2000)), 1);
    EXPECT_EQ(uint16_t(sectors[0].hitag), 65535);
    // Alt: the sprite under the pointer, else the wall.
    Command2D command = edit2d_pointer(6000, 1000);
    command.alt = true;
    command.pointHighlight = int16_t(s | VIEW2D_SPRITE_BIT);
    typed = "7\r";
    EXPECT_EQ(editor_hitagKey(command), 1);
    EXPECT_EQ(sprites[s].hitag, 7);
    EXPECT_STREQ(statusLineText, "Sprite (0) Hi-tag: ^0117");
    command.pointHighlight = -1;
    command.lineHighlight = int16_t(sharedWall());
    typed = "300\r";
    EXPECT_EQ(editor_hitagKey(command), 1);
    EXPECT_EQ(walls[sharedWall()].hitag, 300);
    EXPECT_EQ(walls[walls[sharedWall()].nextwall].hitag, 0);
    // Enter keeps the wall's own hi-tag, above 32767 here: not its lo-tag, nor its partner's hi-tag.
    const int partner = walls[sharedWall()].nextwall;
    walls[sharedWall()].hitag = int16_t(42435);
    walls[sharedWall()].lotag = 1234;
    walls[partner].hitag = 77;
    walls[partner].lotag = 4321;
    typed = "\r";
    EXPECT_EQ(editor_hitagKey(command), 1);
    EXPECT_EQ(uint16_t(walls[sharedWall()].hitag), 42435);
    EXPECT_EQ(walls[sharedWall()].lotag, 1234);
    EXPECT_EQ(walls[partner].hitag, 77);
    EXPECT_EQ(walls[partner].lotag, 4321);
    EXPECT_STREQ(statusLineText, "Wall (1) Hi-tag: ^01142435");
    // Wall 0 is a wall like any other.
    command.lineHighlight = 0;
    typed = "5\r";
    EXPECT_EQ(editor_hitagKey(command), 1);
    EXPECT_EQ(walls[0].hitag, 5);
    // Nothing under the pointer: no prompt.
    typed = "9\r";
    EXPECT_EQ(editor_hitagKey(edit2d_pointer(-9000, 0)), 0);
    EXPECT_EQ(typed, "9\r");
}

TEST_F(Attrib2dTest, TheScriptsLinkAnswerOpensTheLabelEntry) {
    twoRooms();
    const int s = edit2dtest_sprite(1, 6000, 1000);
    Command2D command = edit2d_pointer(6000, 1000);
    command.alt = true;
    command.pointHighlight = int16_t(s | VIEW2D_SPRITE_BIT);
    // No script: a letter is ignored by the number prompt.
    typed = "x7\r";
    EXPECT_EQ(editor_hitagKey(command), 1);
    EXPECT_EQ(sprites[s].hitag, 7);

    // A script whose event 10 answers "hi-tag" (2): the letter opens the label entry, whose new label
    // "x7" gets the next free tag instead of the typed digits.
    using namespace scriptasm;
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(&scriptReturnValue), 0, "RETURN", SCRIPT_VAR_INT32_REF};
    ScriptAsm a;
    a.label("e").ins(K_SETVAR, {var(1), 2}).ins(K_ENDEVENT);
    ScriptProgram program(a);
    program.event(SCRIPT_EVENT_LINK_TAGS, "e");
    script_install();
    sprites[s].hitag = 0;
    typed = "x7\r";
    EXPECT_EQ(editor_hitagKey(command), 1);
    EXPECT_NE(sprites[s].hitag, 7);
    EXPECT_GT(sprites[s].hitag, 0);
}

TEST_F(Attrib2dTest, TheLinkQuestionNamesTheSpriteOrTheWall) {
    twoRooms();
    const int s = edit2dtest_sprite(1, 6000, 1000);
    ASSERT_EQ(s, 0);
    static std::vector<std::pair<int, int>> raised;
    raised.clear();
    gameCalls.runScriptEvent = [](int event, int object, int32_t value) {
        raised.push_back({event, object});
        return value;
    };
    Command2D command = edit2d_pointer(6000, 1000);
    command.alt = true;
    command.pointHighlight = int16_t(s | VIEW2D_SPRITE_BIT);
    typed = "\r";
    EXPECT_EQ(editor_hitagKey(command), 1);
    command.pointHighlight = -1;
    command.lineHighlight = 5;
    typed = "\r";
    EXPECT_EQ(editor_hitagKey(command), 1);
    std::vector<std::pair<int, int>> linkQuestions;
    for (const auto& r : raised)
        if (r.first == SCRIPT_EVENT_LINK_TAGS) linkQuestions.push_back(r);
    EXPECT_EQ(linkQuestions,
              (std::vector<std::pair<int, int>>{{SCRIPT_EVENT_LINK_TAGS, 0}, {SCRIPT_EVENT_LINK_TAGS, 5}}));
}

TEST_F(Attrib2dTest, PalettesAndStatusList) {
    twoRooms();
    // P on an empty spot asks nothing.
    typed = "3\r4\r";
    EXPECT_EQ(editor_paletteKey(edit2d_pointer(-9000, 0)), 0);
    EXPECT_EQ(typed, "3\r4\r");
    EXPECT_EQ(editor_paletteKey(edit2d_pointer(6000, 2000)), 1);
    EXPECT_EQ(sectors[1].ceilingpal, 3);
    EXPECT_EQ(sectors[1].floorpal, 4);
    // The prompt starts at the current value: Backspace first. 251 is the largest palette: a digit
    // past it is not taken.
    typed = "\b2519\r\r";
    EXPECT_EQ(editor_paletteKey(edit2d_pointer(6000, 2000)), 1);
    EXPECT_EQ(sectors[1].ceilingpal, 251) << statusLineText;
    EXPECT_EQ(sectors[1].floorpal, 4);
    // 252 is past it on both prompts: its last digit is not taken.
    typed = "\b\b\b252\r\b252\r";
    EXPECT_EQ(editor_paletteKey(edit2d_pointer(6000, 2000)), 1);
    EXPECT_EQ(sectors[1].ceilingpal, 25) << statusLineText;
    EXPECT_EQ(sectors[1].floorpal, 25);

    const int a = edit2dtest_sprite(0, 1000, 1000);
    const int b = edit2dtest_sprite(0, 1200, 1000);
    Command2D command = edit2d_pointer(1000, 1000);
    command.pointHighlight = int16_t(a | VIEW2D_SPRITE_BIT);
    typed = "\r"; // its own list
    EXPECT_EQ(editor_statusListKey(command), 0);
    EXPECT_EQ(sprites[a].statnum, 0);
    typed = "5\r";
    EXPECT_EQ(editor_statusListKey(command), 1);
    EXPECT_EQ(sprites[a].statnum, 5);
    EXPECT_EQ(headspritestat[5], a);
    command.pointHighlight = int16_t(b | VIEW2D_SPRITE_BIT);
    typed = "5\r";
    EXPECT_EQ(editor_statusListKey(command), 1);
    EXPECT_EQ(headspritestat[5], b);
    EXPECT_EQ(nextspritestat[b], a);
    // And back to list 0.
    typed = "\b0\r";
    EXPECT_EQ(editor_statusListKey(command), 1);
    EXPECT_EQ(sprites[b].statnum, 0);
    EXPECT_EQ(headspritestat[5], a);
}

// P over sector 0, the first sector of the map.
TEST_F(Attrib2dTest, PalettesOfSectorZero) {
    twoRooms();
    typed = "3\r4\r";
    EXPECT_EQ(editor_paletteKey(edit2d_pointer(2000, 2000)), 1);
    EXPECT_EQ(sectors[0].ceilingpal, 3);
    EXPECT_EQ(sectors[0].floorpal, 4);
}

// A storey drawn over sector 0 (sector 2, from (1000, 1500) to (3000, 3500)): the sector hi-tag and the
// palettes go to the first sector under the pointer that is shown, passing over sector 0 while the
// room-over-room display greys it out.
TEST_F(Attrib2dTest, SectorPromptsPassOverAGreyedOutStorey) {
    twoRooms();
    testmap_addSector({square(1000, 1500, 2000)});
    highlightSetBit(yaxGraySectors, 0, true);
    typed = "12\r";
    EXPECT_EQ(editor_hitagKey(edit2d_pointer(1700, 2300)), 1);
    typed = "3\r4\r";
    EXPECT_EQ(editor_paletteKey(edit2d_pointer(1700, 2300)), 1);
    EXPECT_EQ(sectors[2].hitag, 12);
    EXPECT_EQ(sectors[2].ceilingpal, 3);
    EXPECT_EQ(sectors[2].floorpal, 4);
    EXPECT_EQ(sectors[0].hitag, 0);
    EXPECT_EQ(sectors[0].ceilingpal, 0);
    // Shown again, sector 0 comes first.
    highlightSetBit(yaxGraySectors, 0, false);
    typed = "9\r";
    EXPECT_EQ(editor_hitagKey(edit2d_pointer(1700, 2300)), 1);
    EXPECT_EQ(sectors[0].hitag, 9);
}

TEST_F(Attrib2dTest, FirstWall) {
    twoRooms();
    const int w = sectors[1].wallptr + 2; // (8192, 4096) -> (4096, 4096)
    const int32_t x = walls[w].x, y = walls[w].y;
    EXPECT_EQ(editor_firstWallKey(edit2d_pointer(6000, 4090)), 1);
    EXPECT_TRUE(log.logged("This wall now sector 1's first wall (sector[].wallptr)"));
    EXPECT_EQ(walls[sectors[1].wallptr].x, x);
    EXPECT_EQ(walls[sectors[1].wallptr].y, y);
    EXPECT_EQ(editops_structureFaults(), "");
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_firstWallKey(edit2d_pointer(6000, 4090)), 0);
    EXPECT_TRUE(log.logged("Wall " + std::to_string(sectors[1].wallptr) + " already first wall of sector 1"));
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(Attrib2dTest, FirstWallOnWallZero) {
    twoRooms();
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_firstWallKey(edit2d_pointer(2048, 6)), 0);
    EXPECT_EQ(lineHighlight, 0);
    EXPECT_TRUE(log.logged("Wall 0 already first wall of sector 0"));
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(Attrib2dTest, FirstWallDoesNotFollowABunchOfSeveralSectors) {
    // Sector 0's ceiling bunch holds the floor of sector 1 above and the ceilings of 0 and 2 below.
    testmap_addSector({square(0, 0, 4096)});
    testmap_addSector({square(20000, 0, 4096)});
    testmap_addSector({square(40000, 0, 4096)});
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(2, 0, 0);
    yaxSetBunch(1, 1, 0);
    const int w = 2, up = 4 + 2;
    yaxSetNextWall(w, 0, up);
    yaxSetNextWall(up, 1, w);
    yaxRecompute(0);
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    EXPECT_EQ(editor_firstWallKey(edit2d_pointer(2048, 4090)), 1);
    EXPECT_TRUE(log.logged("This wall now sector 0's first wall (sector[].wallptr)"));
    EXPECT_EQ(sectors[1].wallptr, 4);
    EXPECT_EQ(walls[4].x, 20000);
    EXPECT_EQ(walls[4].y, 0);
}

TEST_F(Attrib2dTest, FirstWallFollowsOneToOneBunchesUpAndDown) {
    // Sector 0 in the middle, sector 1 above it (floor in bunch 0), sector 2 below (ceiling in bunch 1).
    testmap_addSector({square(0, 0, 4096)});
    testmap_addSector({square(20000, 0, 4096)});
    testmap_addSector({square(40000, 0, 4096)});
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(1, 1, 0);
    yaxSetBunch(0, 1, 1);
    yaxSetBunch(2, 0, 1);
    const int w = 2, up = 4 + 2, down = 8 + 2;
    yaxSetNextWall(w, 0, up);
    yaxSetNextWall(up, 1, w);
    yaxSetNextWall(w, 1, down);
    yaxSetNextWall(down, 0, w);
    yaxRecompute(0);
    // Every level shown.
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    // A record past the map's sectors that still names sector 2's walls is no sector of the map.
    sectors[3] = sectors[2];
    EXPECT_EQ(editor_firstWallKey(edit2d_pointer(2048, 4090)), 1);
    EXPECT_TRUE(log.logged("Set first walls (sector[].wallptr) for 3 sectors"));
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(walls[sectors[s].wallptr].x, 20000 * s + 4096) << s;
        EXPECT_EQ(walls[sectors[s].wallptr].y, 4096) << s;
    }
    EXPECT_EQ(yaxGetNextWall(sectors[0].wallptr, 0), sectors[1].wallptr);
    EXPECT_EQ(yaxGetNextWall(sectors[0].wallptr, 1), sectors[2].wallptr);
}

// The status list prompt runs the game's scripts, which may free the sprite meanwhile: its slot stays
// free, in no list.
int freedDuringPrompt = -1;
int freeThenType(int32_t wait) {
    if (freedDuringPrompt >= 0) deletesprite(freedDuringPrompt);
    freedDuringPrompt = -1;
    return typeNext(wait);
}

TEST_F(Attrib2dTest, AStatusListForASpriteFreedDuringThePromptChangesNothing) {
    twoRooms();
    const int a = edit2dtest_sprite(0, 1000, 1000);
    Command2D command = edit2d_pointer(1000, 1000);
    command.pointHighlight = int16_t(a | VIEW2D_SPRITE_BIT);
    prompt_services.waitForEvent = freeThenType;
    freedDuringPrompt = a;
    typed = "5\r";
    EXPECT_EQ(editor_statusListKey(command), 0);
    EXPECT_EQ(typed, "") << "the prompt ran";
    EXPECT_EQ(sprites[a].statnum, MAXSTATUS);
    EXPECT_EQ(headspritestat[5], -1);
    EXPECT_EQ(headspritestat[0], -1);
}

// A bunch with nothing across (a damaged map: only sector 0's side is in bunch 0) is not followed, even
// where the wall names a partner across.
TEST_F(Attrib2dTest, FirstWallDoesNotFollowABunchWithNothingAcross) {
    for (const int cf : {0, 1}) {
        SCOPED_TRACE(cf);
        mapdata_clear();
        testmap_addSector({square(0, 0, 4096)});
        testmap_addSector({square(20000, 0, 4096)});
        yaxSetBunch(0, cf, 0);
        const int w = 2, across = 4 + 2;
        yaxSetNextWall(w, cf, across);
        yaxSetNextWall(across, 1 - cf, w);
        yaxRecompute(0);
        ASSERT_EQ(yaxGetBunch(0, cf), 0);
        ASSERT_EQ(yaxBunchFirstSector[1 - cf][0], -1);
        memset(yaxGraySectors, 0, sizeof yaxGraySectors);
        memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
        log.clear();
        EXPECT_EQ(editor_firstWallKey(edit2d_pointer(2048, 4090)), 1);
        EXPECT_TRUE(log.logged("This wall now sector 0's first wall (sector[].wallptr)"))
            << testing::PrintToString(log.lines());
        EXPECT_EQ(walls[sectors[0].wallptr].x, 4096);
        EXPECT_EQ(sectors[1].wallptr, 4);
        EXPECT_EQ(walls[4].x, 20000);
        EXPECT_EQ(walls[4].y, 0);
    }
}

// The partner above is the first wall of the next sector in the map: it is that sector's wall, not one of
// the sector before it.
// The partner across may be wall 0 (here the first wall of the sector above, sector 0): it is followed
// like any other, and its sector counts among the sectors set.
TEST_F(Attrib2dTest, FirstWallWhosePartnerIsWallZero) {
    testmap_addSector({square(20000, 0, 4096)}); // above: its floor in bunch 0
    testmap_addSector({square(0, 0, 4096)});     // below: its ceiling in bunch 0
    yaxSetBunch(0, 1, 0);
    yaxSetBunch(1, 0, 0);
    const int w = 4 + 2;
    yaxSetNextWall(w, 0, 0);
    yaxSetNextWall(0, 1, w);
    yaxRecompute(0);
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    EXPECT_EQ(editor_firstWallKey(edit2d_pointer(2048, 4090)), 1);
    EXPECT_TRUE(log.logged("Set first walls (sector[].wallptr) for 2 sectors"));
    EXPECT_EQ(walls[sectors[1].wallptr].x, 4096);
    EXPECT_EQ(walls[sectors[1].wallptr].y, 4096);
    EXPECT_EQ(yaxGetNextWall(sectors[1].wallptr, 0), sectors[0].wallptr);
}

// Only the two room-over-room bits make a wall's lotag and extra name partners: a wall of a floor in a
// one-to-one bunch, not linked down but with a higher cstat bit set, does not carry its extra's sector
// along.
TEST_F(Attrib2dTest, FirstWallFollowsNoExtraWithoutTheLinkBit) {
    testmap_addSector({square(0, 0, 4096)});     // its floor in bunch 0
    testmap_addSector({square(20000, 0, 4096)}); // its ceiling in bunch 0
    testmap_addSector({square(40000, 0, 4096)}); // named by the extra
    yaxSetBunch(0, 1, 0);
    yaxSetBunch(1, 0, 0);
    yaxRecompute(0);
    walls[2].cstat |= 0x1000;
    walls[2].extra = 8 + 2;
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    EXPECT_EQ(editor_firstWallKey(edit2d_pointer(2048, 4090)), 1);
    EXPECT_TRUE(log.logged("This wall now sector 0's first wall (sector[].wallptr)"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(walls[sectors[2].wallptr].x, 40000);
    EXPECT_EQ(walls[sectors[2].wallptr].y, 0);
}

TEST_F(Attrib2dTest, FirstWallWhosePartnerStartsTheNextSector) {
    testmap_addSector({square(0, 0, 4096)});
    testmap_addSector({square(20000, 0, 4096)});
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(1, 1, 0);
    const int w = 2, up = 4; // sector 1's first wall
    yaxSetNextWall(w, 0, up);
    yaxSetNextWall(up, 1, w);
    yaxRecompute(0);
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    EXPECT_EQ(editor_firstWallKey(edit2d_pointer(2048, 4090)), 1);
    EXPECT_TRUE(log.logged("Set first walls (sector[].wallptr) for 2 sectors"));
    EXPECT_EQ(walls[sectors[0].wallptr].x, 4096);
    EXPECT_EQ(walls[sectors[0].wallptr].y, 4096);
    EXPECT_EQ(yaxGetNextWall(sectors[0].wallptr, 0), sectors[1].wallptr);
}

TEST_F(Attrib2dTest, SpriteAgainstTheWallBehindIt) {
    struct Case {
        const char* name;
        uint16_t sharedCstat;
        int16_t angle;
        int32_t endX, endY;
        int endSector;
        int16_t endAngle; // facing away from the wall it was put against
    };
    // The sprite stands at (7000, 1500) in sector 1; the ray runs backwards from its facing. Facing
    // angle 0 (+x) it runs towards decreasing x. Facing angle 100 (17.578 degrees) it runs down and to
    // the left: through the red wall it meets sector 0's wall along y = 0 at x = 7000 - 1500 / tan 17.578
    // degrees, and the sprite turns to face +y, into the room.
    const Case cases[] = {
        {"through a red wall into the room behind", 0, 0, 0, 1500, 0, 0},
        {"stopped by a red wall hit by hitscan", 0x40, 0, 4096, 1500, 1, 0},
        {"off the axes, through the red wall onto the wall at y = 0", 0, 100, 2265, 0, 0, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        spriteListsReset();
        twoRooms();
        walls[sharedWall()].cstat = walls[walls[sharedWall()].nextwall].cstat = int16_t(c.sharedCstat);
        const int s = edit2dtest_sprite(1, 7000, 1500, 1234, c.angle);
        Command2D command = edit2d_pointer(7000, 1500);
        command.pointHighlight = int16_t(s | VIEW2D_SPRITE_BIT);
        mapChanged = 0;
        EXPECT_EQ(editor_spriteAgainstWall(command), 1);
        EXPECT_EQ(mapChanged, 1);
        EXPECT_NEAR(sprites[s].x, c.endX, c.angle == 0 ? 1 : 2);
        EXPECT_NEAR(sprites[s].y, c.endY, c.angle == 0 ? 0 : 1); // on the wall's line or one unit inside
        EXPECT_EQ(sprites[s].z, 1234);
        EXPECT_EQ(sprites[s].sectnum, c.endSector);
        EXPECT_EQ(sprites[s].ang, c.endAngle);
        EXPECT_EQ(sectorContainsPoint(sprites[s].x, sprites[s].y, c.endSector), 1);
    }
}

} // namespace

namespace {

// The key rows of a pass: each attribute key is consumed whenever it is held; F without Alt and E with
// Ctrl (nothing highlighted to extend) do nothing of theirs.
TEST_F(Attrib2dTest, KeyRowsConsumeTheirLetters) {
    input_identityKeyRemap();
    twoRooms();
    struct Case {
        const char* name;
        std::vector<int> keys; // held this pass
        int letter;
        bool consumed;
        uint16_t cstatAfter; // of the shared wall (0 before)
    };
    const Case cases[] = {
        {"B", {EKEY_B}, EKEY_B, true, 0x1},
        {"Shift+B", {EKEY_B, EKEY_LSHIFT}, EKEY_B, true, 0x1},
        {"Ctrl+H", {EKEY_H, EKEY_LCTRL}, EKEY_H, true, 0x40},
        {"F without Alt", {EKEY_F}, EKEY_F, true, 0x0},
        {"Ctrl+E with nothing highlighted", {EKEY_E, EKEY_LCTRL}, EKEY_E, true, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(input_keyState, 0, sizeof input_keyState);
        walls[sharedWall()].cstat = walls[walls[sharedWall()].nextwall].cstat = 0;
        pointerMapX = 4090;
        pointerMapY = 2048;
        pointHighlight = -1;
        lineHighlight = int16_t(sharedWall());
        for (int k : c.keys)
            editor_keyState(k) = 1;
        mapChanged = 0;
        editor_keyTests2D();
        EXPECT_EQ(editor_keyDown(c.letter), !c.consumed);
        EXPECT_EQ(uint16_t(walls[sharedWall()].cstat), c.cstatAfter);
        // The wall under the pointer stays where it was: no key here makes it its sector's first wall.
        EXPECT_EQ(sectors[0].wallptr, 0);
        EXPECT_EQ(walls[0].x, 0);
        EXPECT_EQ(walls[0].y, 0);
        EXPECT_EQ(walls[sharedWall()].x, 4096);
        EXPECT_EQ(walls[sharedWall()].y, 0);
        EXPECT_EQ(mapChanged, c.cstatAfter != 0);
    }
    memset(input_keyState, 0, sizeof input_keyState);
}

TEST_F(Attrib2dTest, AltSKeyRowFillsAHole) {
    input_identityKeyRemap();
    testmap_addSector({square(0, 0, 4096), {{1024, 1024}, {1024, 2048}, {2048, 2048}, {2048, 1024}}});
    pointerMapX = 1020;
    pointerMapY = 1536;
    pointHighlight = -1;
    lineHighlight = 4;
    editor_keyState(EKEY_S) = 1;
    editor_keyState(EKEY_LALT) = 1;
    editor_keyTests2D();
    EXPECT_EQ(numsectors, 2);
    EXPECT_STREQ(statusLineText, "Inner loop made into new sector.");
    EXPECT_FALSE(editor_keyDown(EKEY_S));
    memset(input_keyState, 0, sizeof input_keyState);
}

// One pass of the 2D key tests with these keys held; the keys are let go afterwards.
void keyPass2D(std::initializer_list<int> keys) {
    memset(input_keyState, 0, sizeof input_keyState);
    for (int k : keys)
        editor_keyState(k) = 1;
    editor_keyTests2D();
    memset(input_keyState, 0, sizeof input_keyState);
}

// The two rooms in the plan view with the circle tool started on wall 0, the pointer near its middle.
void startCircleOnWallZero() {
    input_identityKeyRemap();
    twoRooms();
    sideView = 0;
    pointerMapX = 2048;
    pointerMapY = 6;
    pointHighlight = -1;
    lineHighlight = 0;
    keyPass2D({EKEY_C});
    ASSERT_EQ(circleWall, 0);
}

// Ctrl+E with highlighted points but no highlighted sector tries to punch a loop: wall 0 starts a loop
// running the wrong way round for a punch, so the punch says why it found nothing.
TEST_F(Attrib2dTest, CtrlEWithOnlyPointsHighlightedLooksForALoopToPunch) {
    input_identityKeyRemap();
    twoRooms();
    highlightSetBit(selWalls, 0, true);
    updatehighlight();
    ASSERT_LE(selSectorCount, 0);
    ASSERT_EQ(selWallSpriteCount, 1);
    keyPass2D({EKEY_E, EKEY_LCTRL});
    EXPECT_TRUE(log.contains("Didn't find any non-grayed out CCW loop start walls"));
    EXPECT_EQ(numsectors, 2);
}

// Ctrl+J without highlighted sectors is the plain join: the sector under the pointer becomes the first.
TEST_F(Attrib2dTest, CtrlJWithoutHighlightedSectorsMarksTheFirstSectorToJoin) {
    input_identityKeyRemap();
    twoRooms();
    loop2dCall.joinPendingSector = -1;
    pointerMapX = 6000;
    pointerMapY = 2000;
    pointHighlight = lineHighlight = -1;
    keyPass2D({EKEY_J, EKEY_LCTRL});
    EXPECT_EQ(loop2dCall.joinPendingSector, 1);
    EXPECT_STREQ(statusLineText, "Join sector - press J again on sector to join with.");
    loop2dCall.joinPendingSector = -1;
}

// Backspace cycles the 2D textures, backwards with the right Shift; an outline being drawn takes it
// instead, also one that so far has only its free end.
TEST_F(Attrib2dTest, BackspaceCyclesTexturesUnlessAnOutlineIsBeingDrawn) {
    input_identityKeyRemap();
    twoRooms();
    drawBackspaceHeld = 0;
    graphicsmode = 0;
    keyPass2D({EKEY_BACKSPACE});
    EXPECT_EQ(graphicsmode, 1);
    keyPass2D({EKEY_BACKSPACE, EKEY_RSHIFT});
    EXPECT_EQ(graphicsmode, 0);
    keyPass2D({EKEY_BACKSPACE, EKEY_RSHIFT});
    EXPECT_EQ(graphicsmode, 2);

    newnumwalls = numwalls; // drawing: its first point is the free end
    keyPass2D({EKEY_BACKSPACE});
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(graphicsmode, 2);
    drawBackspaceHeld = 0;
    graphicsmode = 0;
}

// I alone and Insert alone each insert a point on the wall under the pointer.
TEST_F(Attrib2dTest, IOrInsertAloneInsertsAPoint) {
    input_identityKeyRemap();
    for (int key : {EKEY_I, EKEY_INSERT}) {
        SCOPED_TRACE(key);
        mapdata_clear();
        twoRooms();
        const int before = numwalls;
        pointerMapX = 2048;
        pointerMapY = 0;
        pointHighlight = lineHighlight = -1;
        insertLineHighlight = 0; // sector 0's top wall, a white one
        keyPass2D({key});
        EXPECT_EQ(numwalls, before + 1);
        EXPECT_FALSE(editor_keyDown(key));
    }
}

// The side view is refused while the circle tool works on wall 0, as on any other wall.
TEST_F(Attrib2dTest, F3IsRefusedWhileTheCircleToolWorksOnWallZero) {
    passMouseButtons = 0;
    loop2dCall.joinPendingSector = -1;
    ASSERT_NO_FATAL_FAILURE(startCircleOnWallZero());
    keyPass2D({EKEY_F3});
    EXPECT_EQ(sideView, 0);
    EXPECT_TRUE(log.contains("Must not be editing map while switching to side view mode."));
    circleWall = -1;
}

// F3 turns the side view on only while nothing is being edited: a join waiting for its second sector
// (here sector 0) or a held left button refuses it.
TEST_F(Attrib2dTest, F3IsRefusedWhileAJoinOrTheLeftButtonIsUnderway) {
    input_identityKeyRemap();
    twoRooms();
    struct Case {
        const char* name;
        int16_t joinPending;
        int16_t buttons;
        int32_t sideViewAfter;
    };
    const Case cases[] = {
        {"join pending on sector 0", 0, 0, 0},
        {"left button held", -1, INPUT_MOUSE_LEFT, 0},
        {"nothing underway", -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sideView = 0;
        circleWall = -1;
        pointerMapX = pointerMapY = 100000;
        pointHighlight = lineHighlight = -1;
        loop2dCall.joinPendingSector = c.joinPending;
        passMouseButtons = c.buttons;
        keyPass2D({EKEY_F3});
        EXPECT_EQ(sideView, c.sideViewAfter);
        loop2dCall.joinPendingSector = -1;
        passMouseButtons = 0;
    }
    sideView = 0;
}

// Ctrl+Delete over two overlapping sectors asks about each in turn and deletes the first one answered
// with yes.
TEST_F(Attrib2dTest, CtrlDeleteOverOverlappingSectorsDeletesTheOneAnsweredYes) {
    input_identityKeyRemap();
    testmap_addSector({square(0, 0, 4096)});
    testmap_addSector({square(1024, 1024, 1024)}); // overlaps sector 0, not a hole in it
    pointerMapX = pointerMapY = 1500;
    pointHighlight = lineHighlight = -1;
    typed = "ny";
    keyPass2D({EKEY_DELETE, EKEY_LCTRL});
    ASSERT_EQ(numsectors, 1);
    EXPECT_EQ(sectors[0].wallnum, 4);
    EXPECT_EQ(walls[sectors[0].wallptr].x, 0);
    EXPECT_STREQ(statusLineText, "Sector deleted.");
}

// A point box being drawn (its count 0 until the button is let go) is not a highlight: Ctrl+E then
// does not look for a loop to punch.
TEST_F(Attrib2dTest, CtrlEWhileAPointBoxIsDrawnDoesNotPunch) {
    input_identityKeyRemap();
    twoRooms();
    editor_clearHighlights();
    selWallSpriteCount = 0;
    passMouseButtons = 0;
    pointerMapX = pointerMapY = 100000;
    pointHighlight = lineHighlight = -1;
    keyPass2D({EKEY_E, EKEY_LCTRL});
    EXPECT_FALSE(log.contains("CCW loop"));
    EXPECT_EQ(numsectors, 2);
    editor_clearHighlights();
}

// C alone starts the circle tool on the line under the pointer; with Ctrl or Alt, or with no key, the
// tool is left alone.
TEST_F(Attrib2dTest, OnlyCAloneStartsTheCircleTool) {
    input_identityKeyRemap();
    twoRooms();
    struct Case {
        const char* name;
        std::vector<int> keys;
        int32_t circleAfter;
    };
    const Case cases[] = {
        {"no key", {}, -1},
        {"Ctrl+C", {EKEY_C, EKEY_LCTRL}, -1},
        {"Alt+C", {EKEY_C, EKEY_LALT}, -1},
        {"C", {EKEY_C}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        circleWall = -1;
        pointerMapX = pointerMapY = 100000;
        pointHighlight = -1;
        lineHighlight = 2;
        memset(input_keyState, 0, sizeof input_keyState);
        for (int k : c.keys)
            editor_keyState(k) = 1;
        editor_keyTests2D();
        EXPECT_EQ(circleWall, c.circleAfter);
        memset(input_keyState, 0, sizeof input_keyState);
    }
    circleWall = -1;
}

// J over two overlapping sectors asks about each in turn and marks the first one answered with yes.
TEST_F(Attrib2dTest, JOverOverlappingSectorsMarksTheOneAnsweredYes) {
    input_identityKeyRemap();
    testmap_addSector({square(0, 0, 4096)});
    testmap_addSector({square(1024, 1024, 1024)}); // overlaps sector 0, not a hole in it
    loop2dCall.joinPendingSector = -1;
    pointerMapX = pointerMapY = 1500;
    pointHighlight = lineHighlight = -1;
    typed = "ny";
    keyPass2D({EKEY_J});
    EXPECT_EQ(loop2dCall.joinPendingSector, 1);
    EXPECT_EQ(numsectors, 2);
    loop2dCall.joinPendingSector = -1;
}

// The 2D-mode key asks for the 3D mode once per press: a key already marked for leaving (2) asks no
// more, so the arrow's message does not come again while the camera is outside every sector.
TEST_F(Attrib2dTest, TheTwoDModeKeyAsksForTheThreeDModeOncePerPress) {
    input_identityKeyRemap();
    twoRooms();
    const int key = editorKeys[14];
    struct Case {
        const char* name;
        int32_t cameraX;
        uint8_t stateBefore, stateAfter;
        const char* status;
    };
    const Case cases[] = {
        {"inside a sector", 2048, 1, 2, ""},
        {"outside every sector", 100000, 1, 1, "Arrow must be inside a sector before entering 3D mode."},
        {"already marked, outside", 100000, 2, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editorPos = {c.cameraX, 2048, 0};
        editorSector = -1;
        statusLineText[0] = 0;
        pointerMapX = pointerMapY = 100000;
        pointHighlight = lineHighlight = -1;
        memset(input_keyState, 0, sizeof input_keyState);
        editor_keyState(key) = c.stateBefore;
        editor_keyTests2D();
        EXPECT_EQ(editor_keyState(key), c.stateAfter);
        EXPECT_STREQ(statusLineText, c.status);
        memset(input_keyState, 0, sizeof input_keyState);
    }
}

// Esc while a join waits for its second sector (here sector 0) only drops the join.
TEST_F(Attrib2dTest, EscDropsAPendingJoinOnSectorZero) {
    input_identityKeyRemap();
    twoRooms();
    loop2dCall.joinPendingSector = 0;
    statusLineText[0] = 0;
    // A menu opened by mistake is closed again by Esc as soon as it is shown, and counted.
    static int menuWaits;
    menuWaits = 0;
    const auto present = filemenu_services.present;
    filemenu_services.present = [](int) {
        ++menuWaits;
        editor_keyState(EKEY_ESC) = 1;
    };
    pointerMapX = pointerMapY = 100000;
    pointHighlight = lineHighlight = -1;
    memset(input_keyState, 0, sizeof input_keyState);
    editor_keyState(EKEY_ESC) = 1;
    editor_keyTests2D();
    EXPECT_EQ(loop2dCall.joinPendingSector, -1);
    EXPECT_STREQ(statusLineText, "No sectors joined.");
    EXPECT_FALSE(editor_keyDown(EKEY_ESC));
    EXPECT_EQ(menuWaits, 0);
    filemenu_services.present = present;
    memset(input_keyState, 0, sizeof input_keyState);
}

// With the circle tool on wall 0, Space belongs to the tool, not to sector drawing.
TEST_F(Attrib2dTest, SpaceWithTheCircleToolOnWallZeroStartsNoDrawing) {
    newnumwalls = -1;
    ASSERT_NO_FATAL_FAILURE(startCircleOnWallZero());
    pointerMapY = 1024; // the arc's bulge, inside sector 0
    keyPass2D({EKEY_SPACE});
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_STRNE(statusLineText, "Sector drawing started.");
    circleWall = -1;
    newnumwalls = -1;
}

} // namespace

namespace {

// Ctrl without E extends nothing and punches nothing, whatever is highlighted.
TEST_F(Attrib2dTest, CtrlWithoutEActsOnNoHighlight) {
    input_identityKeyRemap();
    twoRooms();
    highlightSetBit(selSectors, 0, true);
    highlightSetBit(selSectors, 1, true);
    updatehighlightsector();
    ASSERT_EQ(selSectorCount, 2);
    pointerMapX = pointerMapY = 100000;
    pointHighlight = lineHighlight = -1;
    keyPass2D({EKEY_LCTRL});
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(yaxBunchCount, 0);
    editor_clearHighlights();
    highlightSetBit(selWalls, 0, true);
    updatehighlight();
    ASSERT_EQ(selWallSpriteCount, 1);
    keyPass2D({EKEY_LCTRL});
    EXPECT_FALSE(log.contains("CCW loop"));
    editor_clearHighlights();
}

// A sector box being drawn (its count 0 until the button is let go) is no sector highlight: Ctrl+E
// then punches the highlighted points' loop, and Ctrl+J is the plain join.
TEST_F(Attrib2dTest, ASectorBoxBeingDrawnIsNoHighlightForCtrlEOrCtrlJ) {
    input_identityKeyRemap();
    twoRooms();
    for (int16_t sectorCount : {int16_t(-1), int16_t(0)}) {
        SCOPED_TRACE(sectorCount);
        log.clear();
        editor_clearHighlights();
        highlightSetBit(selWalls, 0, true);
        updatehighlight();
        selSectorCount = sectorCount;
        pointerMapX = pointerMapY = 100000;
        pointHighlight = lineHighlight = -1;
        keyPass2D({EKEY_E, EKEY_LCTRL});
        EXPECT_TRUE(log.contains("Didn't find any non-grayed out CCW loop start walls"));

        editor_clearHighlights();
        selSectorCount = sectorCount;
        // A sector box runs while the middle button is held.
        if (sectorCount == 0) passMouseButtons = prevMouseButtons = INPUT_MOUSE_MIDDLE;
        loop2dCall.joinPendingSector = -1;
        pointerMapX = 6000;
        pointerMapY = 2000;
        keyPass2D({EKEY_J, EKEY_LCTRL});
        EXPECT_EQ(loop2dCall.joinPendingSector, 1);
        loop2dCall.joinPendingSector = -1;
        passMouseButtons = prevMouseButtons = 0;
    }
    editor_clearHighlights();
}

// Only left Shift with left Ctrl makes Enter check every wall: with one of them Enter still ends a
// drawing with batch insertion, or checks the line under the pointer.
TEST_F(Attrib2dTest, EnterChecksEveryWallOnlyWithLeftShiftAndLeftCtrl) {
    input_identityKeyRemap();
    twoRooms();
    pointHighlight = -1;
    lineHighlight = int16_t(sharedWall());
    newnumwalls = numwalls;
    editor_addDrawnPoint(2000, 2000);
    pointerMapX = 6000;
    pointerMapY = 2000;
    keyPass2D({EKEY_ENTER, EKEY_LCTRL});
    EXPECT_TRUE(log.contains("Batch-inserted 1 points in total"));
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(numwalls, 10);

    keyPass2D({EKEY_ENTER, EKEY_LSHIFT});
    EXPECT_STREQ(statusLineText, "Checked pointers of highlighted line.");
    keyPass2D({EKEY_ENTER, EKEY_LSHIFT, EKEY_LCTRL});
    EXPECT_STREQ(statusLineText, "ALL POINTERS CHECKED!");

    // In a room-over-room map the keys ask first: no leaves the map alone, yes checks.
    yaxSetBunch(0, 0, 0);
    yaxSetBunch(1, 1, 0);
    yaxRecompute(0);
    ASSERT_EQ(yaxBunchCount, 1);
    walls[sharedWall()].nextwall = walls[sharedWall()].nextsector = -1;
    printmessage16("%s", "");
    typed = "n";
    keyPass2D({EKEY_ENTER, EKEY_LSHIFT, EKEY_LCTRL});
    EXPECT_EQ(typed, "") << "the question was asked";
    EXPECT_STREQ(statusLineText, "Really check all wall pointers in ROR map?");
    EXPECT_EQ(walls[sharedWall()].nextwall, -1);
    typed = "y";
    keyPass2D({EKEY_ENTER, EKEY_LSHIFT, EKEY_LCTRL});
    EXPECT_EQ(typed, "");
    EXPECT_STREQ(statusLineText, "ALL POINTERS CHECKED!");
    EXPECT_GE(walls[sharedWall()].nextwall, 0);
}

// D alone and Delete alone each delete the sprite under the pointer, sprite 0 too.
TEST_F(Attrib2dTest, DOrDeleteAloneDeletesTheSpriteUnderThePointer) {
    input_identityKeyRemap();
    twoRooms();
    for (int key : {EKEY_D, EKEY_DELETE}) {
        SCOPED_TRACE(key);
        const int i = edit2dtest_sprite(0, 1000, 1000);
        if (key == EKEY_D) {
            ASSERT_EQ(i, 0);
        }
        pointerMapX = pointerMapY = 1000;
        pointHighlight = int16_t(i | VIEW2D_SPRITE_BIT);
        lineHighlight = -1;
        const int walls0 = numwalls;
        mapChanged = 0;
        keyPass2D({key});
        EXPECT_EQ(mapChanged, 1);
        EXPECT_EQ(sprites[i].statnum, MAXSTATUS);
        EXPECT_EQ(Numsprites, 0);
        EXPECT_EQ(numwalls, walls0);
    }
}

// The digit keys choose the next sprite's quick tile through the key pass: 1 is tile 1, 0 is tile 10.
TEST_F(Attrib2dTest, DigitKeysChooseTheQuickTile) {
    input_identityKeyRemap();
    twoRooms();
    pointerMapX = pointerMapY = 100000;
    pointHighlight = lineHighlight = -1;
    struct Case {
        int key, tile;
    };
    for (const Case& c : {Case{EKEY_1, 1}, Case{EKEY_0, 10}}) {
        SCOPED_TRACE(c.tile);
        pendingQuickTile = 0;
        keyPass2D({c.key});
        EXPECT_EQ(pendingQuickTile, c.tile);
    }
    pendingQuickTile = 0;
}

} // namespace

namespace {

// Keypad - and + change the circle tool's point count once per press and are used up; a wheel step
// that changes it is taken out of the pass's buttons, so the zoom does not see it.
TEST_F(Attrib2dTest, TheCircleCountKeysAndWheelStepsAreUsedUp) {
    input_identityKeyRemap();
    twoRooms();
    pointerMapX = pointerMapY = 100000;
    pointHighlight = -1;
    lineHighlight = 2;
    keyPass2D({EKEY_C});
    ASSERT_EQ(circleWall, 2);
    const int before = circlePointCount;
    memset(input_keyState, 0, sizeof input_keyState);
    editor_keyState(EKEY_KPMINUS) = 1;
    editor_keyTests2D();
    EXPECT_EQ(circlePointCount, before - 1);
    EXPECT_FALSE(editor_keyDown(EKEY_KPMINUS));
    editor_keyTests2D(); // no new press
    EXPECT_EQ(circlePointCount, before - 1);
    editor_keyState(EKEY_KPPLUS) = 1;
    editor_keyTests2D();
    EXPECT_EQ(circlePointCount, before);
    EXPECT_FALSE(editor_keyDown(EKEY_KPPLUS));
    const int32_t zoomBefore = zoomTarget;
    passMouseButtons = INPUT_MOUSE_WHEEL_UP;
    editor_keyTests2D();
    EXPECT_EQ(circlePointCount, before + 1);
    EXPECT_EQ(passMouseButtons & INPUT_MOUSE_WHEEL_UP, 0);
    EXPECT_EQ(zoomTarget, zoomBefore);
    passMouseButtons = 0;
    circleWall = -1;
    memset(input_keyState, 0, sizeof input_keyState);
}

// Space with the circle tool inserts the points and is used up: the next pass, with the key still
// marked as it was, starts no drawing.
TEST_F(Attrib2dTest, SpaceInsertingCirclePointsIsUsedUp) {
    newnumwalls = -1;
    ASSERT_NO_FATAL_FAILURE(startCircleOnWallZero());
    pointerMapY = 1024; // the arc's bulge, inside sector 0
    memset(input_keyState, 0, sizeof input_keyState);
    editor_keyState(EKEY_SPACE) = 1;
    editor_keyTests2D();
    EXPECT_STREQ(statusLineText, "Circle points inserted.");
    EXPECT_FALSE(editor_keyDown(EKEY_SPACE));
    editor_keyTests2D();
    EXPECT_EQ(newnumwalls, -1);
    memset(input_keyState, 0, sizeof input_keyState);
    newnumwalls = -1;
}

} // namespace
