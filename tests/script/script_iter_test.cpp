// The for keyword: what each iterator visits and in which order, the current sprite during sprite walks,
// the index checks, broken wall loops, break, the lights walk that ignores break, and the tsprite walk.
#include "tests/script/script_testutil.h"

#include "editor/services/highlight.h"
#include "engine/console/osd.h"
#include "engine/luster/lights.h"
#include "engine/map/spritelist.h"
#include "tests/support/testmap.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

enum Iterator : int32_t {
    IT_ALLSPRITES,
    IT_ALLSECTORS,
    IT_ALLWALLS,
    IT_ACTIVELIGHTS,
    IT_SELSPRITES,
    IT_SELSECTORS,
    IT_SELWALLS,
    IT_DRAWNSPRITES,
    IT_SPRITESOFSECTOR,
    IT_WALLSOFSECTOR,
    IT_LOOPOFWALL,
    IT_RANGE
};

class ScriptIterTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        testmap_grid(2, 1, 1024); // sectors 0 and 1, walls 0..3 and 4..7
        spriteListsReset();
        seen.assign(256, -99);
        current.assign(256, -99);
        scriptGameArrays[1] = {"seen", seen.data(), SCRIPT_ARRAY_INT32, 256, 256};
        scriptGameArrays[2] = {"current", current.data(), SCRIPT_ARRAY_INT32, 256, 256};
        lotags.assign(256, -99);
        scriptGameArrays[3] = {"lotags", lotags.data(), SCRIPT_ARRAY_INT32, 256, 256};
        scriptGameArrayCount = 4;
        scriptInstructionBudget = 100000; // a walk that never ends fails instead of hanging
        sprites[EVENT_SPRITE].lotag = EVENT_SPRITE_LOTAG;
    }
    int addSprite(int sector, int status = 0) {
        const int i = insertsprite(sector, status);
        sprites[i].sectnum = int16_t(sector);
        return i;
    }
    // Runs `for var(1), iterator [, index]` over a body recording the loop variable, the current sprite
    // and the lotag of the current sprite record, then the extra instructions; afterwards var(9) = 1. True
    // when no error.
    bool walk(int32_t iterator, int32_t indexCode, const std::function<void(ScriptAsm&)>& extra = nullptr) {
        setGv(3, 0);
        setGv(9, 0);
        ScriptAsm a;
        a.label("e").ins(K_FOR, {var(1), iterator});
        if (iterator >= IT_SPRITESOFSECTOR) a.w(indexCode);
        a.rel("end")
            .ins(K_LBRACE)
            .ins(K_SETVARVAR, {elemVar(1, var(3)), var(1)})
            .ins(K_SETVARVAR, {elemVar(2, var(3)), CURRENT_SPRITE})
            .ins(K_SPGETLOTAG)
            .ins(K_SETVARVAR, {elemVar(3, var(3)), var(7)})
            .ins(K_ADDVAR, {var(3), 1});
        if (extra) extra(a);
        // After the walk: the event's own current sprite (number and record) must be back.
        a.ins(K_RBRACE)
            .label("end")
            .ins(K_SETVARVAR, {var(8), CURRENT_SPRITE})
            .ins(K_SPGETLOTAG)
            .ins(K_SETVAR, {var(9), 1})
            .ins(K_ENDEVENT);
        return run(a, EVENT_SPRITE);
    }
    static constexpr int EVENT_SPRITE = 4000;
    static constexpr int16_t EVENT_SPRITE_LOTAG = 4321;
    // The event's sprite number and, through spgetlotag (game variable 7), its record.
    static int32_t currentAfterWalk() { return gv(8); }
    static int32_t lotagAfterWalk() { return gv(7); }
    std::vector<int32_t> visited() const { return {seen.begin(), seen.begin() + gv(3)}; }
    std::vector<int32_t> currents() const { return {current.begin(), current.begin() + gv(3)}; }
    std::vector<int32_t> recordLotags() const { return {lotags.begin(), lotags.begin() + gv(3)}; }

    std::vector<int32_t> seen, current, lotags;
};

struct WalkCase {
    const char* name;
    int32_t iterator;
    int32_t index;
    std::vector<int32_t> expected;
};

TEST_F(ScriptIterTest, EachIteratorVisitsItsObjectsInOrder) {
    const WalkCase cases[] = {
        {"allsectors", IT_ALLSECTORS, 0, {0, 1}},
        {"allwalls", IT_ALLWALLS, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"range 3", IT_RANGE, imm(3), {0, 1, 2}},
        {"range 0", IT_RANGE, imm(0), {}},
        {"range -5", IT_RANGE, imm(-5), {}},
        {"wallsofsector 0", IT_WALLSOFSECTOR, imm(0), {0, 1, 2, 3}},
        {"wallsofsector 1", IT_WALLSOFSECTOR, imm(1), {4, 5, 6, 7}},
        {"loopofwall 5", IT_LOOPOFWALL, imm(5), {5, 6, 7, 4}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(walk(c.iterator, c.index)) << allLines();
        EXPECT_EQ(visited(), c.expected);
        EXPECT_EQ(gv(9), 1);
    }
}

// Every walk run inside a state with a per-block loop variable, a body that keeps sums in the state's
// locals and calls another state: the loop variable lives in the calling state's element, the called
// state sees its own element (written by it, never the loop's), and the event's element and locals come
// back unchanged.
TEST_F(ScriptIterTest, WalksInsideAStateKeepTheirLoopVariableInTheStatesElement) {
    const int first = addSprite(1), second = addSprite(1), third = addSprite(0);
    int32_t blocks[32];
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(blocks), 0, "pb", SCRIPT_VAR_PER_BLOCK};
    const int32_t P = var(1);
    const WalkCase cases[] = {
        {"allsectors", IT_ALLSECTORS, 0, {0, 1}},
        {"allwalls", IT_ALLWALLS, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"allsprites", IT_ALLSPRITES, 0, {first, second, third}},
        {"spritesofsector 1", IT_SPRITESOFSECTOR, imm(1), {second, first}},
        {"wallsofsector 1", IT_WALLSOFSECTOR, imm(1), {4, 5, 6, 7}},
        {"loopofwall 6", IT_LOOPOFWALL, imm(6), {6, 7, 4, 5}},
        {"range 5", IT_RANGE, imm(5), {0, 1, 2, 3, 4}},
        {"range 0", IT_RANGE, imm(0), {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 32; i++)
            blocks[i] = 1000 + i;
        for (int n = 4; n <= 9; n++)
            setGv(n, 0);
        ScriptAsm a;
        a.label("e")
            .ins(K_SETVAR, {local(3), 333})
            .ins(K_STATE, {0})
            .ins(K_SETVARVAR, {var(9), P})
            .ins(K_SETVARVAR, {var(8), local(3)})
            .ins(K_ENDEVENT);
        a.label("s0").ins(K_FOR, {P, c.iterator});
        if (c.iterator >= IT_SPRITESOFSECTOR) a.w(c.index);
        a.rel("end")
            .ins(K_LBRACE)
            .ins(K_ADDVARVAR, {local(5), P})
            .ins(K_ADDVAR, {local(6), 1})
            .ins(K_STATE, {1})
            .ins(K_ADDVARVAR, {local(3), P})
            .ins(K_RBRACE)
            .label("end")
            .ins(K_SETVARVAR, {var(5), local(5)})
            .ins(K_SETVARVAR, {var(6), local(6)})
            .ins(K_SETVARVAR, {var(7), local(3)})
            .ins(K_SETVARVAR, {var(4), P})
            .ins(K_ENDS);
        a.label("s1").ins(K_ADDVARVAR, {var(10), P}).ins(K_SETVAR, {P, 77}).ins(K_ENDS);
        setGv(10, 0);
        load(a);
        program->state("s0", 8);
        program->state("s1", 1);
        Script_RunEvent(0, -1);
        ASSERT_EQ(scriptEventEnabled[0], 1) << allLines();
        int32_t sum = 0;
        for (int32_t v : c.expected)
            sum += v;
        const int count = int(c.expected.size());
        EXPECT_EQ(gv(5), sum);
        EXPECT_EQ(gv(7), sum) << "the loop variable read after the called state";
        EXPECT_EQ(gv(6), count);
        EXPECT_EQ(gv(4), count ? c.expected.back() : 1021);
        // The called state reads element 22: its start value once, then what it wrote itself.
        EXPECT_EQ(gv(10), count ? 1022 + 77 * (count - 1) : 0);
        EXPECT_EQ(gv(9), 1001);
        EXPECT_EQ(gv(8), 333);
        for (int i = 0; i < 32; i++) {
            const int32_t want = i == 21 && count ? c.expected.back() : i == 22 && count ? 77 : 1000 + i;
            EXPECT_EQ(blocks[i], want) << "element " << i;
        }
    }
}

TEST_F(ScriptIterTest, AThreeWallLoopVisitsTheWallAndItsTwoSuccessors) {
    mapdata_clear();
    testmap_addSector({{{0, 0}, {2048, 0}, {0, 2048}}});
    ASSERT_EQ(numwalls, 3);
    ASSERT_TRUE(walk(IT_LOOPOFWALL, imm(1))) << allLines();
    EXPECT_EQ(visited(), (std::vector<int32_t>{1, 2, 0}));
}

TEST_F(ScriptIterTest, SpriteWalksSkipFreeSpritesAndMakeEachVisitedSpriteCurrent) {
    const int a = addSprite(0), b = addSprite(1), c = addSprite(0);
    deletesprite(b);
    const int d = addSprite(1, 5); // takes a later free slot
    // Each sprite's record has a lotag of its own: the body reads the visited sprite's record.
    for (const int i : {a, c, d})
        sprites[i].lotag = int16_t(100 + 7 * i);
    ASSERT_TRUE(walk(IT_ALLSPRITES, 0)) << allLines();
    std::vector<int32_t> expected = {a, c, d};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(visited(), expected);
    EXPECT_EQ(currents(), expected);
    std::vector<int32_t> expectedLotags;
    for (const int i : expected)
        expectedLotags.push_back(100 + 7 * i);
    EXPECT_EQ(recordLotags(), expectedLotags);
    // Inside the event, after the walk, the event's own current sprite is back.
    EXPECT_EQ(currentAfterWalk(), EVENT_SPRITE);
    EXPECT_EQ(lotagAfterWalk(), EVENT_SPRITE_LOTAG);

    // The sector list is walked from its head: the sprite inserted last first.
    ASSERT_TRUE(walk(IT_SPRITESOFSECTOR, imm(0))) << allLines();
    EXPECT_EQ(visited(), (std::vector<int32_t>{c, a}));
    EXPECT_EQ(currents(), (std::vector<int32_t>{c, a}));
    EXPECT_EQ(recordLotags(), (std::vector<int32_t>{100 + 7 * c, 100 + 7 * a}));
    EXPECT_EQ(currentAfterWalk(), EVENT_SPRITE);
    EXPECT_EQ(lotagAfterWalk(), EVENT_SPRITE_LOTAG);
}

// Every walk that lends the current sprite to its body gives the event's own back when it ends.
TEST_F(ScriptIterTest, EveryWalkRestoresTheCurrentSprite) {
    const int a = addSprite(0), b = addSprite(1);
    sprites[a].lotag = 11;
    sprites[b].lotag = 22;
    selWallSpriteList[0] = 0x4000 | a;
    selWallSpriteList[1] = 0x4000 | b;
    selWallSpriteCount = 2;
    tspriteAppend(a);
    tspriteAppend(b);
    const struct {
        const char* name;
        int32_t iterator, index;
    } cases[] = {
        {"allsprites", IT_ALLSPRITES, 0},     {"selsprites", IT_SELSPRITES, 0},
        {"drawnsprites", IT_DRAWNSPRITES, 0}, {"spritesofsector", IT_SPRITESOFSECTOR, imm(1)},
        {"allsectors", IT_ALLSECTORS, 0},     {"range", IT_RANGE, imm(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setGv(7, 0);
        setGv(8, 0);
        ASSERT_TRUE(walk(c.iterator, c.index)) << allLines();
        EXPECT_GT(gv(3), 0);
        EXPECT_EQ(currentAfterWalk(), EVENT_SPRITE);
        EXPECT_EQ(lotagAfterWalk(), EVENT_SPRITE_LOTAG);
    }
}

TEST_F(ScriptIterTest, HighlightWalksFollowTheLists) {
    // Wall and sprite numbers on both sides of 8192: every bit of an entry's low 14 names the slot.
    selWallSpriteList[0] = 9000;
    selWallSpriteList[1] = 0x4000 | 12000;
    selWallSpriteList[2] = 2;
    selWallSpriteList[3] = 0x4000 | 3;
    selWallSpriteList[4] = 1; // past the count: not part of the list
    selWallSpriteList[5] = 0x4000 | 1;
    selWallSpriteCount = 4;
    selSectorList[0] = 1;
    selSectorList[1] = 0;
    selSectorList[2] = 1;
    selSectorCount = 2;
    ASSERT_TRUE(walk(IT_SELWALLS, 0));
    EXPECT_EQ(visited(), (std::vector<int32_t>{9000, 2}));
    EXPECT_EQ(currents(), (std::vector<int32_t>{4000, 4000}));
    sprites[12000].lotag = 12;
    sprites[3].lotag = 33;
    ASSERT_TRUE(walk(IT_SELSPRITES, 0));
    EXPECT_EQ(visited(), (std::vector<int32_t>{12000, 3}));
    EXPECT_EQ(currents(), (std::vector<int32_t>{12000, 3}));
    EXPECT_EQ(recordLotags(), (std::vector<int32_t>{12, 33}));
    ASSERT_TRUE(walk(IT_SELSECTORS, 0));
    EXPECT_EQ(visited(), (std::vector<int32_t>{1, 0}));
}

// A highlight count beyond the sector table visits the table's entries only.
TEST_F(ScriptIterTest, SelectedSectorsStopAtTheTable) {
    selSectorCount = MAXSECTORS + 5;
    setGv(3, 0);
    ScriptAsm a;
    a.label("e")
        .ins(K_FOR, {var(1), IT_SELSECTORS})
        .rel("end")
        .ins(K_LBRACE)
        .ins(K_ADDVAR, {var(3), 1})
        .ins(K_RBRACE)
        .label("end")
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(3), MAXSECTORS);
}

TEST_F(ScriptIterTest, ABreakEndsTheWalkAndTheForClearsIt) {
    ASSERT_TRUE(walk(IT_RANGE, imm(10), [](ScriptAsm& a) {
        a.ins(K_IFVARE, {var(1), 2}).rel("go").ins(K_BREAK).label("go");
    })) << allLines();
    EXPECT_EQ(visited(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(gv(9), 1);
}

// Every walk but the lights' ends at the first break or return in its body, whatever it walks: a break
// goes on after the for, a return leaves the event there.
TEST_F(ScriptIterTest, EveryWalkButTheLightsEndsAtABreakOrAReturn) {
    const int a = addSprite(0), b = addSprite(0);
    selWallSpriteList[0] = 0x4000 | a;
    selWallSpriteList[1] = 5;
    selWallSpriteList[2] = 0x4000 | b;
    selWallSpriteList[3] = 2;
    selWallSpriteCount = 4;
    selSectorList[0] = 1;
    selSectorList[1] = 0;
    selSectorCount = 2;
    tspriteAppend(a);
    tspriteAppend(b);
    const struct {
        const char* name;
        int32_t iterator, index, first;
    } cases[] = {
        {"allsprites", IT_ALLSPRITES, 0, std::min(a, b)},
        {"allsectors", IT_ALLSECTORS, 0, 0},
        {"allwalls", IT_ALLWALLS, 0, 0},
        {"selsprites", IT_SELSPRITES, 0, a},
        {"selsectors", IT_SELSECTORS, 0, 1},
        {"selwalls", IT_SELWALLS, 0, 5},
        {"drawnsprites", IT_DRAWNSPRITES, 0, 0},
        {"spritesofsector", IT_SPRITESOFSECTOR, imm(0), b},
        {"wallsofsector", IT_WALLSOFSECTOR, imm(1), 4},
        {"loopofwall", IT_LOOPOFWALL, imm(6), 6},
        {"range", IT_RANGE, imm(4), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop variable keeps the first object: the walk handed it no other.
        ASSERT_TRUE(walk(c.iterator, c.index, [](ScriptAsm& s) { s.ins(K_BREAK); })) << allLines();
        EXPECT_EQ(visited(), (std::vector<int32_t>{c.first}));
        EXPECT_EQ(gv(1), c.first);
        EXPECT_EQ(gv(9), 1);
        ASSERT_TRUE(walk(c.iterator, c.index, [](ScriptAsm& s) { s.ins(K_RETURN); })) << allLines();
        EXPECT_EQ(visited(), (std::vector<int32_t>{c.first}));
        EXPECT_EQ(gv(1), c.first);
        EXPECT_EQ(gv(9), 0);
    }
}

// Walks of sectors, walls and numbers leave the current sprite alone: it stays the event's own in the
// body.
TEST_F(ScriptIterTest, OnlyTheSpriteWalksLendTheCurrentSprite) {
    selWallSpriteList[0] = 3;
    selWallSpriteList[1] = 6;
    selWallSpriteCount = 2;
    selSectorList[0] = 1;
    selSectorList[1] = 0;
    selSectorCount = 2;
    lusterLights[7].flags |= LIGHT_ACTIVE;
    const struct {
        const char* name;
        int32_t iterator, index;
    } cases[] = {
        {"allsectors", IT_ALLSECTORS, 0},      {"allwalls", IT_ALLWALLS, 0},
        {"selsectors", IT_SELSECTORS, 0},      {"selwalls", IT_SELWALLS, 0},
        {"activelights", IT_ACTIVELIGHTS, 0},  {"wallsofsector", IT_WALLSOFSECTOR, imm(1)},
        {"loopofwall", IT_LOOPOFWALL, imm(2)}, {"range", IT_RANGE, imm(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(walk(c.iterator, c.index)) << allLines();
        ASSERT_FALSE(visited().empty());
        EXPECT_EQ(currents(), std::vector<int32_t>(visited().size(), EVENT_SPRITE));
        EXPECT_EQ(recordLotags(), std::vector<int32_t>(visited().size(), EVENT_SPRITE_LOTAG));
    }
}

// The walk of a sector's sprites goes on along the list the visited sprite is in when its body ends: a
// body that moves each sprite into sector 1 carries the walk into sector 1's list.
TEST_F(ScriptIterTest, ASectorWalkFollowsTheSpriteJustVisited) {
    const int a = addSprite(0), b = addSprite(1), c = addSprite(0);
    ASSERT_EQ(headspritesect[0], c);
    ASSERT_TRUE(walk(IT_SPRITESOFSECTOR, imm(0), [](ScriptAsm& s) {
        s.ins(K_CHANGESPRITESECT, {CURRENT_SPRITE, imm(1)});
    })) << allLines();
    EXPECT_EQ(visited(), (std::vector<int32_t>{c, b}));
    EXPECT_EQ(sprites[c].sectnum, 1);
    EXPECT_EQ(sprites[a].sectnum, 0);
}

TEST_F(ScriptIterTest, TheLightsWalkVisitsEveryActiveLightEvenAfterABreak) {
    for (const int i : {3, 40, 1023})
        lusterLights[i].flags |= LIGHT_ACTIVE;
    ASSERT_TRUE(walk(IT_ACTIVELIGHTS, 0)) << allLines();
    EXPECT_EQ(visited(), (std::vector<int32_t>{3, 40, 1023}));
    // With a break in the body the walk still hands every light to the loop variable.
    ASSERT_TRUE(walk(IT_ACTIVELIGHTS, 0, [](ScriptAsm& a) { a.ins(K_BREAK); })) << allLines();
    EXPECT_EQ(visited(), (std::vector<int32_t>{3}));
    EXPECT_EQ(gv(1), 1023);
    EXPECT_EQ(gv(9), 1);
}

TEST_F(ScriptIterTest, DeletingTheVisitedSpriteDuringASectorWalkNeitherHangsNorFails) {
    addSprite(0);
    addSprite(0);
    const int head = addSprite(0);
    ASSERT_TRUE(walk(IT_SPRITESOFSECTOR, imm(0), [](ScriptAsm& a) {
        a.ins(K_DELETESPRITE, {CURRENT_SPRITE});
    })) << allLines();
    ASSERT_FALSE(visited().empty());
    EXPECT_EQ(visited()[0], head);
    EXPECT_EQ(sprites[head].statnum, MAXSTATUS);
    for (const int32_t i : visited())
        EXPECT_EQ(sprites[i].statnum, MAXSTATUS) << i;
}

// A sector list that links back to itself is followed for MAXSPRITES visits, then left.
TEST_F(ScriptIterTest, ASectorListThatNeverEndsIsFollowedForMaxspritesSteps) {
    const int s = addSprite(0);
    headspritesect[0] = int16_t(s);
    nextspritesect[s] = int16_t(s);
    setGv(3, 0);
    ScriptAsm a;
    a.label("e")
        .ins(K_FOR, {var(1), IT_SPRITESOFSECTOR, imm(0)})
        .rel("end")
        .ins(K_LBRACE)
        .ins(K_ADDVAR, {var(3), 1})
        .ins(K_RBRACE)
        .label("end")
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(3), MAXSPRITES);
    // A link just past the sprite table ends the walk like the end of the list.
    nextspritesect[s] = int16_t(MAXSPRITES);
    setGv(3, 0);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(3), 1);
    EXPECT_EQ(gv(1), s);
    nextspritesect[s] = -1;
}

struct RangeCase {
    const char* name;
    int32_t iterator;
    int32_t index;
    const char* iteratorName;
};

TEST_F(ScriptIterTest, IndicesOutsideTheMapAreReportedOnTheConsole) {
    const RangeCase cases[] = {
        {"sector 4096", IT_SPRITESOFSECTOR, imm(4096), "spritesofsector"},
        {"sector numsectors", IT_SPRITESOFSECTOR, imm(2), "spritesofsector"},
        {"sector -1", IT_SPRITESOFSECTOR, imm(-1), "spritesofsector"},
        {"walls of sector numsectors", IT_WALLSOFSECTOR, imm(2), "wallsofsector"},
        {"walls of sector -1", IT_WALLSOFSECTOR, imm(-1), "wallsofsector"},
        {"loop of numwalls", IT_LOOPOFWALL, imm(8), "loopofwall"},
        {"loop of -1", IT_LOOPOFWALL, imm(-1), "loopofwall"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(walk(c.iterator, c.index));
        EXPECT_TRUE(visited().empty());
        const std::string expected = std::string("Line 1, for ") + c.iteratorName + ": index " +
                                     std::to_string(c.index >> 16) + " out of range!";
        bool found = false;
        for (const std::string& line : infoLines)
            found = found || line.find(expected) != std::string::npos;
        EXPECT_TRUE(found) << expected;
        infoLines.clear();
    }
    EXPECT_FALSE(walk(12, imm(0)));
    EXPECT_TRUE(logged("ctexec", "Line 1, for: Unknown iteration type 12!")) << allLines();
    EXPECT_FALSE(walk(-1, imm(0)));
    EXPECT_TRUE(logged("ctexec", "Line 1, for: Unknown iteration type -1!")) << allLines();
    EXPECT_TRUE(visited().empty());
}

TEST_F(ScriptIterTest, ABrokenLoopEndsWithinNumwallsStepsWithAnError) {
    // Walls 4..7 form sector 1's loop; 7 now leads back to 5, so the loop never returns to 4.
    walls[7].point2 = 5;
    EXPECT_FALSE(walk(IT_LOOPOFWALL, imm(4)));
    EXPECT_LE(gv(3), numwalls);
    EXPECT_EQ(visited()[0], 4);
    // A point2 leaving the map ends the walk at once.
    walls[7].point2 = 4;
    walls[5].point2 = 9999;
    EXPECT_FALSE(walk(IT_LOOPOFWALL, imm(4)));
    EXPECT_EQ(visited(), (std::vector<int32_t>{4, 5}));
}

TEST_F(ScriptIterTest, WallsOfASectorStayInsideTheMap) {
    sectors[1].wallnum = 100; // runs past numwalls
    ASSERT_TRUE(walk(IT_WALLSOFSECTOR, imm(1))) << allLines();
    EXPECT_EQ(visited(), (std::vector<int32_t>{4, 5, 6, 7}));
}

TEST_F(ScriptIterTest, DrawnSpritesLendEachTspriteAndLeaveTheMapsSpritesAlone) {
    const int s = addSprite(0);
    sprites[s].pal = 1;
    tspriteAppend(s);
    tspriteAppend(s);
    // Sprite 16383 is in use and is written by index during the walk.
    sprites[MAXSPRITES - 1].lotag = 5;
    const uint32_t countBefore = spriteChangeCount[MAXSPRITES - 1];
    const uint32_t sCountBefore = spriteChangeCount[s];
    ASSERT_TRUE(walk(IT_DRAWNSPRITES, 0, [](ScriptAsm& a) {
        a.ins(K_SPRITEPAL, {imm(9)}).ins(K_SETVAR, {member(S_SPRITE, SPR_LOTAG, MAXSPRITES - 1), 77});
    })) << allLines();
    EXPECT_EQ(visited(), (std::vector<int32_t>{0, 1}));
    // The current sprite index is left alone: the event's own (4000).
    EXPECT_EQ(currents(), (std::vector<int32_t>{4000, 4000}));
    EXPECT_EQ(tsprites[0].pal, 9);
    EXPECT_EQ(tsprites[1].pal, 9);
    EXPECT_EQ(sprites[s].pal, 1);
    EXPECT_EQ(sprites[MAXSPRITES - 1].lotag, 77);
    EXPECT_EQ(spriteChangeCount[MAXSPRITES - 1], countBefore + 2);
    EXPECT_EQ(spriteChangeCount[s], sCountBefore);
}

// A tsprite count beyond the table (a damaged frame state) visits the table's entries only.
TEST_F(ScriptIterTest, DrawnSpritesStopAtTheTable) {
    tspriteCount = MAXSPRITESONSCREEN + 5;
    setGv(3, 0);
    ScriptAsm a;
    a.label("e")
        .ins(K_FOR, {var(1), IT_DRAWNSPRITES})
        .rel("end")
        .ins(K_LBRACE)
        .ins(K_ADDVAR, {var(3), 1})
        .ins(K_RBRACE)
        .label("end")
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(3), MAXSPRITESONSCREEN);
    EXPECT_EQ(gv(1), MAXSPRITESONSCREEN - 1);
    tspriteCount = 0;
}

} // namespace
