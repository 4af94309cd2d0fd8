// Running events: save and restore, disabling a failed handler, nesting, highlight rebuilds, the dump,
// quotes, the unknown-keyword path and the nesting bound.
#include "tests/script/script_testutil.h"

#include "script/script_local.h"

#include "app/install.h"
#include "editor/services/highlight.h"
#include "engine/core/testreset.h"
#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "engine/map/spritelist.h"
#include "tests/support/testmap.h"

#include <algorithm>

namespace {

class ScriptEventsTest : public ScriptTest {
protected:
    bool infoLogged(const std::string& text) const {
        return std::any_of(infoLines.begin(), infoLines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

TEST_F(ScriptEventsTest, AnInvalidEventIsReportedWithoutTheErrorFlag) {
    Script_RunEvent(20, -1);
    Script_RunEvent(-1, -1);
    EXPECT_EQ(lines.size(), size_t(2));
    EXPECT_TRUE(logged("ctexec", "Line 0, nullop: Invalid event ID")) << allLines();
    EXPECT_EQ(scriptVm.flags, 0u);
}

TEST_F(ScriptEventsTest, EventsWithoutHandlersOrDisabledReturnAtOnce) {
    ScriptAsm a;
    a.label("e").ins(K_SETVAR, {var(1), 1}).ins(K_ENDEVENT);
    load(a);
    scriptEventEnabled[0] = 0;
    Script_RunEvent(0, -1);
    EXPECT_EQ(gv(1), 0);
    scriptEventEnabled[0] = 1;
    scriptEventOffset[0] = -1;
    Script_RunEvent(0, -1);
    EXPECT_EQ(gv(1), 0);
    scriptEventOffset[0] = 0; // offset 0 is the first word
    Script_RunEvent(0, -1);
    EXPECT_EQ(gv(1), 1);
    // Without a program loaded nothing runs (the program's own state).
    testreset_all();
    app_install();
    EXPECT_EQ(gameCalls.runScriptEvent(SCRIPT_EVENT_LINK_TAGS, 3, 42), 42);
}

TEST_F(ScriptEventsTest, TheMachineIsRestoredAroundEveryEventAndAFailedHandlerIsDisabled) {
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVAR, {var(1), 1})
        .ins(K_DIVVAR, {var(1), 0})
        .ins(K_SETVAR, {var(2), 1})
        .ins(K_ENDEVENT);
    a.label("ok").ins(K_ADDVAR, {var(3), 1}).ins(K_RETURN);
    load(a, 4);
    program->event(5, "ok");
    strcpy(scriptEventNames[4], "EVENT_AFTER_DRAW_2D");
    scriptPc = 1234;
    scriptVm = {9, 77, &sprites[9], 0, 0};
    Script_RunEvent(4, 3);
    EXPECT_EQ(gv(1), 1); // changes before the error stay
    EXPECT_EQ(gv(2), 0);
    EXPECT_EQ(scriptEventEnabled[4], 0);
    EXPECT_TRUE(logged("ctexec", "Line 1, divvar: Divide by zero.")) << allLines();
    EXPECT_TRUE(infoLogged("ERROR executing EVENT_AFTER_DRAW_2D. Event disabled."));
    EXPECT_EQ(scriptPc, 1234);
    EXPECT_EQ(scriptVm.currentSprite, 9);
    EXPECT_EQ(scriptVm.currentBlock, 77);
    EXPECT_EQ(scriptVm.currentSpritePtr, &sprites[9]);
    EXPECT_EQ(scriptVm.flags, 0u);
    Script_RunEvent(4, -1); // disabled now
    EXPECT_EQ(gv(1), 1);
    Script_RunEvent(5, -1); // other events still run; a return flag stays inside
    Script_RunEvent(5, -1);
    EXPECT_EQ(gv(3), 2);
    EXPECT_EQ(scriptVm.flags, 0u);
}

TEST_F(ScriptEventsTest, TheCurrentSpriteRecordFollowsTheEventsSprite) {
    ScriptAsm a;
    a.label("e").ins(K_SETVARVAR, {var(1), CURRENT_SPRITE}).ins(K_ENDEVENT);
    load(a);
    Script_RunEvent(0, 6);
    EXPECT_EQ(gv(1), 6);
    EXPECT_EQ(scriptVm.currentSpritePtr, nullptr); // restored
}

// A handler raised while another runs (as a prompt raises event 18): the outer run's frame, position
// and registers are untouched, and the inner handler gets a cleared frame of its own.
TEST_F(ScriptEventsTest, EventsNest) {
    ScriptAsm a;
    a.label("e").ins(K_SETVARVAR, {var(2), local(0)}).ins(K_SETVAR, {local(0), 9}).ins(K_ENDEVENT);
    load(a, 18);
    int32_t frame[SCRIPT_MAX_LOCALS] = {};
    frame[0] = 5;
    scriptGameArrays[0].data = frame;
    scriptGameArrays[0].allocated = SCRIPT_MAX_LOCALS;
    scriptPc = 3;
    scriptVm = {2, 1, &sprites[2], 0, 0};
    setGv(2, 7);
    Script_RunEvent(18, -1);
    EXPECT_EQ(gv(2), 0);
    EXPECT_EQ(frame[0], 5);
    EXPECT_EQ(scriptPc, 3);
    EXPECT_EQ(scriptGameArrays[0].data, frame);
    EXPECT_EQ(scriptVm.currentSprite, 2);
    EXPECT_EQ(scriptVm.currentBlock, 1);
}

TEST_F(ScriptEventsTest, HighlightRebuildsAfterTheHandler) {
    testmap_grid(4, 1, 1024); // 16 walls
    spriteListsReset();
    for (int i = 0; i < 8; i++)
        insertsprite(0, 0);
    for (int w : {9, 2, 5})
        highlightSetBit(selWalls, w, true);
    highlightSetBit(selSprites, 7, true);
    highlightSetBit(selSprites, 100, true); // free: loses its mark
    highlightSetBit(selSectors, 2, true);
    highlightSetBit(selSectors, 0, true);
    sectors[2].floorz = 100;
    // The handler asks for both rebuilds through the update flags (the keywords that set them come with
    // the highlight family); here a reference variable exposes the flags word.
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(&scriptVm.updateFlags), 0, "upd", SCRIPT_VAR_INT32_REF};
    ScriptAsm a;
    a.label("e").ins(K_SETVAR, {var(1), 3}).ins(K_ENDEVENT);
    load(a);
    walls[0].nextwall = 4; // a link from the highlighted sector 0 to the unhighlighted sector 1
    Script_RunEvent(0, -1);
    ASSERT_EQ(selWallSpriteCount, 4);
    EXPECT_EQ(selWallSpriteList[0], 2);
    EXPECT_EQ(selWallSpriteList[1], 5);
    EXPECT_EQ(selWallSpriteList[2], 9);
    EXPECT_EQ(selWallSpriteList[3], 16391);
    EXPECT_FALSE(highlightBit(selSprites, 100));
    EXPECT_EQ(selSectorCount, 2);
    EXPECT_EQ(selSectorMinFloorZ, 100);
    EXPECT_EQ(scriptVm.updateFlags, 0u);
    EXPECT_EQ(detachedNextWalls, detachedNextWallTable); // detached outside the 3D view
}

TEST_F(ScriptEventsTest, NoSectorHighlightGivesCountMinusOneAndIn3DNoDetach) {
    testmap_grid(2, 1, 1024); // wall 1 of sector 0 and wall 7 of sector 1 join the two
    videoCalls.modeTag = [] { return 200; };
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(&scriptVm.updateFlags), 0, "upd", SCRIPT_VAR_INT32_REF};
    ScriptAsm a;
    a.label("e").ins(K_SETVAR, {var(1), 2}).ins(K_ENDEVENT);
    load(a);
    // Stale values from an earlier highlight must not survive the rebuild.
    selSectorCount = 3;
    selSectorMinFloorZ = 77;
    selSectorWallTotal = 12;
    Script_RunEvent(0, -1);
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_EQ(selSectorMinFloorZ, 0);
    EXPECT_EQ(selSectorWallTotal, 0);
    EXPECT_EQ(detachedNextWalls, nullptr);

    // With sector 0 highlighted the 3D view rebuilds the list but keeps the link to sector 1.
    sectors[0].floorz = 4096;
    sectors[1].floorz = 100;
    highlightSetBit(selSectors, 0, true);
    Script_RunEvent(0, -1);
    EXPECT_EQ(selSectorCount, 1);
    EXPECT_EQ(selSectorList[0], 0);
    EXPECT_EQ(selSectorMinFloorZ, 4096);
    EXPECT_EQ(selSectorWallTotal, 4);
    EXPECT_EQ(detachedNextWalls, nullptr);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[7].nextwall, 1);
    EXPECT_EQ(walls[7].nextsector, 0);

    // The same event outside the 3D view cuts the link.
    videoCalls.modeTag = [] { return 0; };
    Script_RunEvent(0, -1);
    EXPECT_EQ(detachedNextWalls, detachedNextWallTable);
    EXPECT_EQ(walls[1].nextwall, -1);
    EXPECT_EQ(walls[7].nextwall, -1);
}

TEST_F(ScriptEventsTest, DeclarationsAndUnknownKeywordsEndTheRunAndDisableTheEvent) {
    const int32_t keywords[] = {K_DEFINE, K_INCLUDE, K_INCLUDEOPTIONAL, K_DEFSTATE,    K_ONEVENT, K_GAMEVAR,
                                K_CASE,   K_DEFAULT, K_GAMEARRAY,       K_DEFINEQUOTE, 244,       4095};
    for (const int32_t keyword : keywords) {
        SCOPED_TRACE(keyword);
        ScriptAsm a;
        a.line(12)
            .label("e")
            .ins(K_SETVAR, {var(1), 1})
            .ins(keyword)
            .ins(K_SETVAR, {var(1), 2})
            .ins(K_ENDEVENT);
        setGv(1, 0);
        EXPECT_FALSE(run(a));
        EXPECT_EQ(gv(1), 1);
        // The run-time error line, with the keyword's name ("<null>" past the last keyword).
        const std::string name = keyword < 244 ? script_keywordName(keyword) : "<null>";
        EXPECT_TRUE(
            logged("ctexec", "Line 12, " + name + ": An error has occurred in the Carthex virtual machine."))
            << allLines();
    }
}

TEST_F(ScriptEventsTest, TheDumpListsOnlyWordsOfTheCode) {
    ScriptAsm a;
    a.line(7).label("e").ins(K_SETVAR, {var(1), 1}).ins(K_ENDEVENT);
    load(a);
    std::vector<std::string> dump;
    auto emit = [](void* user, const char* line) {
        static_cast<std::vector<std::string>*>(user)->push_back(line);
    };
    scriptPc = 1;
    g_errorLineNum = 7;
    g_tw = K_SETVAR;
    Script_DumpStateLines(emit, &dump);
    std::string all;
    for (const std::string& line : dump)
        all += line + "\n";
    EXPECT_NE(all.find("    0: L    7:  setvar <<"), std::string::npos) << all;
    EXPECT_NE(all.find(" 1>>"), std::string::npos) << all;
    EXPECT_NE(all.find("endevent"), std::string::npos) << all;
    EXPECT_NE(all.find("g_errorLineNum: 7, g_tw: setvar"), std::string::npos) << all;
    // A position far outside the code lists no word (and reads none: the sanitizers would see it).
    dump.clear();
    scriptPc = 100000;
    g_tw = 3000;
    scriptVm.currentSprite = 4;
    Script_DumpStateLines(emit, &dump);
    ASSERT_EQ(dump.size(), size_t(3));
    EXPECT_EQ(dump[0], " ");
    EXPECT_EQ(dump[1], "current sprite: 4");
    EXPECT_EQ(dump[2], "g_errorLineNum: 7, g_tw: 3000");
    // The first number past the keywords is a number too.
    dump.clear();
    g_tw = SCRIPT_KEYWORD_COUNT;
    Script_DumpStateLines(emit, &dump);
    EXPECT_EQ(dump.back(), "g_errorLineNum: 7, g_tw: 244");

    // Word 4096 is keyword 0 (nullop) on line 1, not a number; 4095 is a number, and so is 4096 + 244,
    // one past the last keyword.
    ScriptAsm b;
    b.line(1).label("e").ins(K_NULLOP).w(4095).w(4096 + SCRIPT_KEYWORD_COUNT).ins(K_ENDEVENT);
    load(b);
    ASSERT_EQ(b.words()[0], 4096);
    dump.clear();
    scriptPc = 0;
    scriptVm.currentSprite = -1;
    Script_DumpStateLines(emit, &dump);
    all.clear();
    for (const std::string& line : dump)
        all += line + "\n";
    EXPECT_NE(all.find("    0: L    1:  nullop >> 4095 4340"), std::string::npos) << all;
}

// Outside any event the budget message names the run, not an event table entry.
TEST_F(ScriptEventsTest, TheBudgetMessageOutsideAnEvent) {
    script_runningEvent = SCRIPT_MAX_EVENTS;
    script_eventBudgetSpent();
    script_runningEvent = -1;
    EXPECT_TRUE(logged("ctexec", "Line 0, nullop: a run outside any event ran past script_maxinstructions (" +
                                     std::to_string(script_maxinstructions) +
                                     " instructions) and was stopped"))
        << allLines();
}

TEST_F(ScriptEventsTest, QuotesInlineAndByNumber) {
    ScriptAsm a;
    a.label("s4").str("abcd").label("after4").str("hello").label("after5");
    load(a, 0, "");
    scriptPc = a.at("s4");
    EXPECT_STREQ(Script_GetQuote(-1), "abcd");
    EXPECT_EQ(scriptPc, a.at("after4")); // past the all-zero word after the four characters
    EXPECT_EQ(a.at("after4"), 2);
    EXPECT_STREQ(Script_GetQuote(-1), "hello");
    EXPECT_EQ(scriptPc, a.at("after5"));
    // A string running off the end of the code.
    program->code().back() = 0x41414141;
    scriptPc = a.at("after4");
    EXPECT_EQ(Script_GetQuote(-1), nullptr);
    EXPECT_TRUE(logged("ctexec", "Line 0, nullop: script index out of bounds (5)")) << allLines();

    char buffer[SCRIPT_QUOTE_SIZE] = "quoted";
    scriptQuotes[3] = buffer;
    scriptVm.flags = 0;
    EXPECT_EQ(Script_GetQuote(imm(3)), buffer);
    lines.clear();
    setGv(1, 16384);
    EXPECT_EQ(Script_GetQuote(var(1)), nullptr);
    EXPECT_TRUE(logged("ctexec", "Line 0, nullop: Invalid quote number 16384!")) << allLines();
    EXPECT_EQ(Script_GetQuote(imm(0)), nullptr);
    EXPECT_TRUE(logged("ctexec", "Line 0, nullop: Null quote 0!")) << allLines();
    EXPECT_EQ(Script_GetQuote(imm(3)), nullptr); // the error flag of this instruction is set
}

TEST_F(ScriptEventsTest, NestingBeyondTheBoundIsAnError) {
    // A state that calls itself forever.
    ScriptAsm a;
    a.label("e").ins(K_STATE, {0}).ins(K_ENDEVENT);
    a.label("s").ins(K_ADDVAR, {var(1), 1}).ins(K_STATE, {0}).ins(K_ENDS);
    load(a);
    program->state("s");
    Script_RunEvent(0, -1);
    EXPECT_EQ(scriptEventEnabled[0], 0);
    EXPECT_NE(allLines().find("script nesting too deep"), std::string::npos) << allLines();
    EXPECT_LT(gv(1), SCRIPT_MAX_DEPTH);
    EXPECT_GT(gv(1), SCRIPT_MAX_DEPTH / 4);
    // The same bound holds for blocks within blocks.
    ScriptAsm b;
    b.label("e");
    for (int i = 0; i < SCRIPT_MAX_DEPTH + 5; i++)
        b.ins(K_LBRACE);
    b.ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
}

// The per-event instruction budget, set through its console cvar.
class ScriptBudgetTest : public ScriptEventsTest {
protected:
    void SetUp() override {
        ScriptEventsTest::SetUp();
        Script_RegisterCvars();
    }
    static void setBudget(const char* value) {
        osd_dispatch((std::string("script_maxinstructions ") + value).c_str(), 1);
    }
};

TEST_F(ScriptBudgetTest, TheCvarStartsAtFiftyMillionAndKeepsItsFloor) {
    ASSERT_GE(osd_findCvar("script_maxinstructions"), 0);
    EXPECT_EQ(script_maxinstructions, 50000000);
    setBudget("5");
    EXPECT_EQ(script_maxinstructions, 1000);
    setBudget("2500");
    EXPECT_EQ(script_maxinstructions, 2500);
}

// Handlers that never end: each is stopped after exactly the budget's instructions, reported with its
// line, keyword and event, and disabled; the other events go on running.
TEST_F(ScriptBudgetTest, HandlersThatNeverEndAreStoppedAndDisabled) {
    setBudget("1000");
    struct Case {
        const char* name;
        void (*build)(ScriptAsm&);
        const char* message;
        int32_t rounds; // var(2) when it stops
    };
    const Case cases[] = {
        // whilevarn 0 != 1 with a three-instruction body ({, addvar, }): one whilevarn, then 333 rounds
        // make 1000 instructions, and the next "{" is the one too many.
        {"whilevarn",
         [](ScriptAsm& a) {
             a.label("e")
                 .line(7)
                 .ins(K_WHILEVARN, {var(1), 1})
                 .rel("done")
                 .ins(K_LBRACE)
                 .ins(K_ADDVAR, {var(2), 1})
                 .ins(K_RBRACE)
                 .label("done")
                 .ins(K_ENDEVENT);
         },
         "Line 7, {: EVENT_KEYS_2D ran past script_maxinstructions (1000 instructions) and was stopped", 333},
        {"jump to itself", [](ScriptAsm& a) { a.label("e").ins(K_JUMP).absImm("e"); },
         "Line 1, jump: EVENT_KEYS_2D ran past script_maxinstructions (1000 instructions) and was stopped",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        infoLines.clear();
        setGv(2, 0);
        setGv(3, 0);
        ScriptAsm a;
        c.build(a);
        a.label("other").ins(K_ADDVAR, {var(3), 1}).ins(K_ENDEVENT);
        load(a, 8, "");
        program->event(8, "e", 0, "EVENT_KEYS_2D");
        program->event(4, "other");
        Script_RunEvent(8, -1);
        EXPECT_EQ(scriptEventEnabled[8], 0);
        EXPECT_TRUE(logged("ctexec", c.message)) << allLines();
        EXPECT_TRUE(infoLogged("ERROR executing EVENT_KEYS_2D. Event disabled."));
        EXPECT_EQ(gv(2), c.rounds);
        EXPECT_EQ(scriptVm.flags, 0u);
        Script_RunEvent(8, -1); // disabled: returns at once
        EXPECT_EQ(gv(2), c.rounds);
        Script_RunEvent(4, -1); // a fresh budget for every raise
        Script_RunEvent(4, -1);
        EXPECT_EQ(gv(3), 2);
        EXPECT_EQ(scriptEventEnabled[4], 1);
    }
}

// The budget counts every instruction of one run and starts afresh with the next: a handler of exactly
// the budget's instructions finishes, one more is stopped, and neither run's count carries over. The
// message names the event as the loader's table does, or by number.
TEST_F(ScriptBudgetTest, AHandlerOfExactlyTheBudgetFinishesAndAStoppedOneIsNamed) {
    setBudget("1000");
    for (const int nullops : {999, 999, 1000}) {
        ScriptAsm a;
        a.label("e");
        for (int i = 0; i < nullops; i++)
            a.ins(K_NULLOP);
        a.ins(K_ENDEVENT);
        EXPECT_EQ(run(a), nullops + 1 <= 1000) << nullops;
    }
    ScriptAsm b;
    b.label("e").ins(K_JUMP).absImm("e");
    // A name of all 32 characters, with no terminator in the table, is named whole.
    load(b, 4);
    memcpy(scriptEventNames[4], "EVENT_THIRTY_TWO_CHARACTERS_LONG", SCRIPT_EVENT_NAME_SIZE);
    Script_RunEvent(4, -1);
    EXPECT_TRUE(logged("ctexec",
                       "Line 1, jump: EVENT_THIRTY_TWO_CHARACTERS_LONG ran past script_maxinstructions "
                       "(1000 instructions) and was stopped"))
        << allLines();
    // A handler without a name in the loader's table is named by its number.
    load(b, 3);
    memset(scriptEventNames[3], 0, SCRIPT_EVENT_NAME_SIZE);
    Script_RunEvent(3, -1);
    EXPECT_TRUE(logged("ctexec",
                       "Line 1, jump: event 3 ran past script_maxinstructions (1000 instructions) and was "
                       "stopped"))
        << allLines();
}

// Events a handler raises (here the link-type question, event 10) have budgets of their own, and what
// they run counts against the handler that raised them.
TEST_F(ScriptBudgetTest, RaisedEventsCountAgainstTheHandlerThatRaisedThem) {
    setBudget("1000");
    spriteListsReset();
    insertsprite(0, 0);
    auto assemble = [](int raises, bool inner400) {
        ScriptAsm a;
        a.label("e");
        for (int i = 0; i < raises; i++)
            a.ins(K_ADDVAR, {var(1), 1}).ins(K_GETSPRITELINKTYPE, {imm(0), var(5)});
        a.ins(K_ENDEVENT);
        a.label("inner");
        if (inner400) {
            for (int i = 0; i < 399; i++)
                a.ins(K_NULLOP);
            a.ins(K_ENDEVENT);
        } else {
            a.ins(K_JUMP).absImm("inner");
        }
        return a;
    };
    // Two raises: 4 + 2 x 400 instructions in all.
    load(assemble(2, true));
    program->event(10, "inner", 0, "EVENT_LINKTAGS");
    Script_RunEvent(0, -1);
    EXPECT_EQ(scriptEventEnabled[0], 1) << allLines();
    EXPECT_EQ(scriptEventEnabled[10], 1);
    // Three: 6 + 3 x 400; the third raise runs whole, then the outer handler is stopped.
    setGv(1, 0);
    load(assemble(3, true));
    program->event(10, "inner", 0, "EVENT_LINKTAGS");
    Script_RunEvent(0, -1);
    EXPECT_EQ(scriptEventEnabled[0], 0);
    EXPECT_EQ(scriptEventEnabled[10], 1);
    EXPECT_EQ(gv(1), 3);
    EXPECT_TRUE(logged("ctexec",
                       "Line 1, endevent: EVENT_0 ran past script_maxinstructions (1000 instructions) "
                       "and was stopped"))
        << allLines();
    // A raised event that never ends is stopped and disabled, and the handler that raised it, having
    // spent its budget waiting, is stopped at its next instruction.
    lines.clear();
    setGv(1, 0);
    load(assemble(2, false));
    program->event(10, "inner", 0, "EVENT_LINKTAGS");
    Script_RunEvent(0, -1);
    EXPECT_EQ(scriptEventEnabled[10], 0);
    EXPECT_EQ(scriptEventEnabled[0], 0);
    EXPECT_EQ(gv(1), 1);
    EXPECT_TRUE(logged("ctexec", "Line 1, jump: EVENT_LINKTAGS ran past script_maxinstructions (1000 "
                                 "instructions) and was stopped"))
        << allLines();
    EXPECT_TRUE(logged("ctexec",
                       "Line 1, addvar: EVENT_0 ran past script_maxinstructions (1000 instructions) "
                       "and was stopped"))
        << allLines();
    EXPECT_EQ(scriptVm.flags, 0u);
}

// An event name that fills its whole 32-character entry (no terminating zero) is shown whole, and
// nothing of the next entry with it.
TEST_F(ScriptEventsTest, AFailedEventsNameMayFillItsWholeEntry) {
    ScriptAsm a;
    a.label("e").ins(K_DIVVAR, {var(1), 0}).ins(K_ENDEVENT);
    load(a, 6);
    std::string name = "EVENT_";
    while (name.size() < size_t(SCRIPT_EVENT_NAME_SIZE))
        name += char('A' + name.size() % 26);
    memcpy(scriptEventNames[6], name.data(), name.size());
    strcpy(scriptEventNames[7], "NEXT");
    Script_RunEvent(6, -1);
    EXPECT_EQ(scriptEventEnabled[6], 0);
    EXPECT_TRUE(infoLogged("ERROR executing " + name + ". Event disabled."));
}

} // namespace
