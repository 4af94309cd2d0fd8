// The instruction loop and control flow: comparisons on both sides of their boundaries, branches and
// else, while loops, switch, jump, states, return and break, and offsets outside the code.
#include "tests/script/script_testutil.h"

#include <algorithm>

namespace {

class ScriptControlTest : public ScriptTest {};

struct CompareCase {
    int condition; // 0..14: l, le, g, ge, a, ae, b, be, e, n, and, or, xor, either, both
    int32_t a, b;
    bool expected;
};

const CompareCase compareCases[] = {
    {0, -1, 0, true},
    {0, 0, 0, false},
    {0, 0, -1, false},
    {1, 0, 0, true},
    {1, 1, 0, false},
    {1, -1, 0, true},
    {2, 0, -1, true},
    {2, 0, 0, false},
    {2, -1, 0, false},
    {3, 0, 0, true},
    {3, -1, 0, false},
    {3, 1, 0, true},
    {4, -1, 0, true},
    {4, 0, -1, false},
    {4, 1, 1, false},
    {5, 1, 1, true},
    {5, 0, -1, false},
    {5, -1, 0, true},
    {6, -1, 0, false},
    {6, 0, -1, true},
    {6, 0, 0, false},
    {7, 0, 0, true},
    {7, -1, 0, false},
    {7, 0, -1, true},
    {8, 5, 5, true},
    {8, 5, 6, false},
    {9, 5, 6, true},
    {9, -1, -1, false},
    {10, 6, 3, true},
    {10, 4, 3, false},
    {11, 0, 0, false},
    {11, 0, 8, true},
    {12, 5, 5, false},
    {12, 5, 4, true},
    {13, 0, 0, false},
    {13, 0, -3, true},
    {13, 2, 0, true},
    {14, 2, 0, false},
    {14, 0, 2, false},
    {14, 2, -2, true},
    // The sign bit alone makes the bit tests true.
    {10, INT32_MIN, INT32_MIN, true},
    {11, INT32_MIN, 0, true},
    {12, -1, 0, true},
    {12, INT32_MIN, INT32_MAX, true},
    {0, INT32_MIN, INT32_MAX, true},
    {4, INT32_MIN, INT32_MAX, true},
    {0, INT32_MAX, INT32_MIN, false},
};

TEST_F(ScriptControlTest, EveryComparisonOnBothSidesOfItsBoundary) {
    for (const CompareCase& c : compareCases) {
        for (const bool bothValues : {false, true}) {
            SCOPED_TRACE(testing::Message() << "condition " << c.condition << " a " << c.a << " b " << c.b
                                            << (bothValues ? " varvar" : " var"));
            setGv(1, c.a);
            setGv(3, c.b);
            setGv(2, 0);
            ScriptAsm a;
            a.label("e")
                .ins((bothValues ? K_IFVARVARL : K_IFVARL) + c.condition, {var(1), bothValues ? var(3) : c.b})
                .rel("skip")
                .ins(K_SETVAR, {var(2), 1})
                .label("skip")
                .ins(K_ENDEVENT);
            ASSERT_TRUE(run(a)) << allLines();
            EXPECT_EQ(gv(2), c.expected ? 1 : 0);
        }
    }
}

TEST_F(ScriptControlTest, ElseRunsOnlyWhenTheConditionFails) {
    for (const int32_t value : {4, 5}) {
        setGv(1, value);
        ScriptAsm a;
        a.label("e")
            .ins(K_IFVARE, {var(1), 5})
            .rel("else")
            .ins(K_LBRACE)
            .ins(K_SETVAR, {var(2), 10})
            .ins(K_RBRACE)
            .label("else")
            .ins(K_ELSE)
            .rel("end")
            .ins(K_SETVAR, {var(2), 20})
            .label("end")
            .ins(K_ADDVAR, {var(2), 1})
            .ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(gv(2), value == 5 ? 11 : 21);
    }
}

TEST_F(ScriptControlTest, AFalseConditionWithoutElseContinuesWhereTheOffsetPoints) {
    ScriptAsm a;
    a.label("e")
        .ins(K_IFVARE, {var(1), 1})
        .rel("far")
        .ins(K_SETVAR, {var(2), 1})
        .ins(K_SETVAR, {var(3), 1})
        .label("far")
        .ins(K_SETVAR, {var(4), 1})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a));
    EXPECT_EQ(gv(2) + gv(3), 0);
    EXPECT_EQ(gv(4), 1);
}

// Conditions without operands call the step with scriptPc on their keyword.
TEST_F(ScriptControlTest, TheConditionalStepStartsOnTheWordBeforeTheOffset) {
    ScriptAsm a;
    a.label("cond").ins(K_NULLOP).rel("else").ins(K_SETVAR, {var(1), 1});
    a.label("else").ins(K_ELSE).rel("end").ins(K_SETVAR, {var(2), 1}).label("end").ins(K_ENDEVENT);
    load(a, 0, "");
    scriptPc = a.at("cond");
    Script_Branch(1);
    EXPECT_EQ(gv(1), 1);
    EXPECT_EQ(scriptPc, a.at("else"));
    scriptPc = a.at("cond");
    Script_Branch(0);
    EXPECT_EQ(gv(2), 1);
    EXPECT_EQ(scriptPc, a.at("end"));
    EXPECT_EQ(scriptVm.flags, 0u);
}

TEST_F(ScriptControlTest, WhileLoopsAndBreak) {
    ScriptAsm a;
    a.label("e")
        .ins(K_WHILEVARL, {var(1), 10})
        .rel("done")
        .ins(K_LBRACE)
        .ins(K_ADDVAR, {var(1), 1})
        .ins(K_ADDVAR, {var(2), 2})
        .ins(K_RBRACE)
        .label("done")
        .ins(K_WHILEVARVARN, {var(3), var(1)})
        .rel("done2")
        .ins(K_LBRACE)
        .ins(K_ADDVAR, {var(3), 1})
        .ins(K_IFVARE, {var(3), 4})
        .rel("nobreak")
        .ins(K_BREAK)
        .label("nobreak")
        .ins(K_RBRACE)
        .label("done2")
        .ins(K_SETVAR, {var(4), 1})
        .ins(K_WHILEVARE, {var(4), 0})
        .rel("done3")
        .ins(K_SETVAR, {var(5), 1})
        .label("done3")
        .ins(K_ELSE)
        .rel("end")
        .ins(K_SETVAR, {var(6), 1})
        .label("end")
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 10);
    EXPECT_EQ(gv(2), 20);
    EXPECT_EQ(gv(3), 4); // the break ended the second loop only
    EXPECT_EQ(gv(4), 1); // the run went on after it
    EXPECT_EQ(gv(5), 0);
    EXPECT_EQ(gv(6), 1); // a failed while runs the else there
}

TEST_F(ScriptControlTest, WhileVarVarEqualAndLess) {
    setGv(2, 3);
    ScriptAsm a;
    a.label("e")
        .ins(K_WHILEVARVARL, {var(1), var(2)})
        .rel("d1")
        .ins(K_ADDVAR, {var(1), 1})
        .label("d1")
        .ins(K_WHILEVARVARE, {var(1), var(2)})
        .rel("d2")
        .ins(K_ADDVAR, {var(2), 1})
        .label("d2")
        .ins(K_WHILEVARN, {var(1), 7})
        .rel("d3")
        .ins(K_ADDVAR, {var(1), 1})
        .label("d3")
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 7);
    EXPECT_EQ(gv(2), 4);
}

TEST_F(ScriptControlTest, Switch) {
    struct Case {
        int32_t value;
        bool withDefault;
        int32_t expected;
    } cases[] = {{-5, true, 1}, {3, true, 3}, {10, true, 10}, {4, true, 99}, {4, false, 0}, {10, false, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setGv(1, c.value);
        setGv(2, 0);
        ScriptAsm a;
        a.label("e").switchTable(var(1), "end", {{10, "ten"}, {-5, "minus"}, {3, "three"}},
                                 c.withDefault ? "def" : "");
        a.label("minus").ins(K_SETVAR, {var(2), 1}).ins(K_BREAK);
        a.label("three").ins(K_SETVAR, {var(2), 3}).ins(K_ENDSWITCH);
        a.label("ten").ins(K_LBRACE).ins(K_SETVAR, {var(2), 10}).ins(K_RBRACE).ins(K_ENDSWITCH);
        a.label("def").ins(K_SETVAR, {var(2), 99}).ins(K_ENDSWITCH);
        a.label("end").ins(K_ADDVAR, {var(3), 1}).ins(K_ENDEVENT);
        setGv(3, 0);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(gv(2), c.expected);
        EXPECT_EQ(gv(3), 1);
    }
    // A default whose body comes first after the pairs has offset 0 and runs like any other.
    for (const int32_t value : {4, 3}) {
        setGv(1, value);
        setGv(2, 0);
        ScriptAsm b;
        b.label("e").switchTable(var(1), "end", {{3, "three"}}, "def");
        b.label("def").ins(K_SETVAR, {var(2), 99}).ins(K_ENDSWITCH);
        b.label("three").ins(K_SETVAR, {var(2), 3}).ins(K_ENDSWITCH);
        b.label("end").ins(K_ENDEVENT);
        ASSERT_TRUE(run(b)) << allLines();
        EXPECT_EQ(gv(2), value == 4 ? 99 : 3);
    }
}

// The search looks at the pairs only: a value equal to the word after them (the first case body's
// keyword word) matches no case.
TEST_F(ScriptControlTest, TheWordAfterThePairsIsNoCase) {
    ScriptAsm a;
    a.label("e").switchTable(var(1), "end", {{3, "three"}});
    a.label("three").ins(K_SETVAR, {var(2), 3}).ins(K_ENDSWITCH);
    a.label("end").ins(K_SETVAR, {var(3), 1}).ins(K_ENDEVENT);
    const int32_t bodyWord = a.words()[size_t(a.at("three"))];
    ASSERT_GT(bodyWord, 3);
    setGv(1, bodyWord);
    setGv(2, 0);
    setGv(3, 0);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(2), 0);
    EXPECT_EQ(gv(3), 1);
}

TEST_F(ScriptControlTest, SwitchTablesOutsideTheCodeAreRefused) {
    // A case count that reaches past the end of the code.
    ScriptAsm a;
    a.label("e").ins(K_SWITCH, {var(1), 0, 1000000, -1}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(a));
    EXPECT_NE(allLines().find("script index out of bounds"), std::string::npos);
    // A case offset outside the code.
    ScriptAsm b;
    b.label("e").ins(K_SWITCH, {var(1), 0, 1, -1, 0, -100}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
    ScriptAsm c;
    c.label("e").ins(K_SWITCH, {var(1), 0, -1, -1}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(c));
}

TEST_F(ScriptControlTest, JumpAndGetcurraddress) {
    ScriptAsm a;
    a.label("e")
        .ins(K_GETCURRADDRESS, {var(1)})
        .label("here")
        .ins(K_ADDVAR, {var(2), 1})
        .ins(K_IFVARL, {var(2), 3})
        .rel("out")
        .ins(K_JUMP, {var(1)})
        .label("out")
        .ins(K_JUMP, {0})
        .ins(K_SETVAR, {var(3), 1}); // skipped: the jump goes through variable 0 (code 0) to "end"
    a.label("end").ins(K_ENDEVENT);
    load(a);
    setGv(0, a.at("end"));
    Script_RunEvent(0, -1);
    EXPECT_EQ(scriptEventEnabled[0], 1) << allLines();
    EXPECT_EQ(gv(1), a.at("here"));
    EXPECT_EQ(gv(2), 3);
    EXPECT_EQ(gv(3), 0);

    for (const int32_t where : {-1, 0x7FFF}) {
        lines.clear();
        ScriptAsm c;
        c.label("e").ins(K_JUMP, {imm(where)}).ins(K_ENDEVENT);
        EXPECT_FALSE(run(c));
        EXPECT_TRUE(
            logged("ctexec", "Line 1, jump: script index out of bounds (" + std::to_string(where) + ")"))
            << allLines();
    }
    // Jump to scriptSize exactly.
    ScriptAsm d;
    d.label("e").ins(K_JUMP, {imm(3)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(d));
    EXPECT_TRUE(logged("ctexec", "Line 1, jump: script index out of bounds (3)")) << allLines();
}

TEST_F(ScriptControlTest, StatesRunWithTheirOwnFrameAndAReturnEndsOnlyTheState) {
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVAR, {local(0), 5})
        .ins(K_STATE, {0})
        .ins(K_SETVARVAR, {var(2), local(0)})
        .ins(K_STATE, {1})
        .ins(K_ADDVAR, {var(3), 1})
        .ins(K_RETURN)
        .ins(K_ADDVAR, {var(3), 100});
    a.label("s0").ins(K_SETVARVAR, {var(1), local(0)}).ins(K_SETVAR, {local(0), 9}).ins(K_ENDS);
    a.label("s1").ins(K_ADDVAR, {var(3), 1}).ins(K_RETURN).ins(K_ADDVAR, {var(3), 100}).ins(K_ENDS);
    load(a);
    program->state("s0", 1);
    program->state("s1");
    Script_RunEvent(0, -1);
    EXPECT_EQ(scriptEventEnabled[0], 1) << allLines();
    EXPECT_EQ(gv(1), 0); // the state's frame starts cleared
    EXPECT_EQ(gv(2), 5); // the event's frame is back
    EXPECT_EQ(gv(3), 2); // return in the state ended the state, return in the event the event
}

// States called from an event and from each other, with a per-block variable whose every element holds a
// value of its own and locals in slots the caller uses too: each state reads and writes the element of its
// own number (not of its caller, not of the order it was called in) and starts with a cleared frame; after
// each call the caller's element and locals are as it left them, a return ends only the state it is in,
// and no other element of the variable is touched.
TEST_F(ScriptControlTest, NestedStatesUseTheirOwnBlockAndFrameAndGiveTheCallersBack) {
    int32_t blocks[32];
    for (int i = 0; i < 32; i++)
        blocks[i] = 1000 + i;
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(blocks), 0, "pb", SCRIPT_VAR_PER_BLOCK};
    const int32_t P = var(1);
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVAR, {local(2), 222})
        .ins(K_SETVAR, {local(7), 777})
        .ins(K_SETVARVAR, {var(10), P})
        .ins(K_SETVAR, {P, 4444})
        .ins(K_STATE, {2})
        .ins(K_SETVARVAR, {var(11), P})
        .ins(K_SETVARVAR, {var(12), local(2)})
        .ins(K_SETVARVAR, {var(13), local(7)})
        .ins(K_ENDEVENT);
    a.label("s0")
        .ins(K_SETVARVAR, {var(24), P})
        .ins(K_SETVARVAR, {var(25), local(7)})
        .ins(K_SETVAR, {local(7), 66})
        .ins(K_SETVAR, {P, 2121})
        .ins(K_STATE, {1})
        .ins(K_SETVARVAR, {var(27), P})
        .ins(K_SETVARVAR, {var(28), local(7)})
        .ins(K_ENDS);
    a.label("s1")
        .ins(K_SETVARVAR, {var(26), P})
        .ins(K_SETVAR, {local(7), 88})
        .ins(K_SETVAR, {P, 2222})
        .ins(K_RETURN)
        .ins(K_SETVAR, {P, 9999})
        .ins(K_ENDS);
    a.label("s2")
        .ins(K_SETVARVAR, {var(20), P})
        .ins(K_SETVARVAR, {var(21), local(2)})
        .ins(K_SETVAR, {local(2), 55})
        .ins(K_SETVAR, {P, 2323})
        .ins(K_STATE, {0})
        .ins(K_SETVARVAR, {var(22), P})
        .ins(K_SETVARVAR, {var(23), local(2)})
        .ins(K_ENDS);
    load(a, 3);
    program->state("s0", 8);
    program->state("s1", 8);
    program->state("s2", 3);
    Script_RunEvent(3, -1);
    ASSERT_EQ(scriptEventEnabled[3], 1) << allLines();
    const std::vector<std::pair<int, int32_t>> expected = {
        {10, 1004}, {11, 4444}, {12, 222},  {13, 777},            // the event, block 4
        {20, 1023}, {21, 0},    {22, 2323}, {23, 55},             // state 2, block 23
        {24, 1021}, {25, 0},    {26, 1022}, {27, 2121}, {28, 66}, // states 0 and 1, blocks 21 and 22
    };
    for (const auto& [n, value] : expected)
        EXPECT_EQ(gv(n), value) << "variable " << n;
    for (int i = 0; i < 32; i++) {
        const int32_t want = i == 4 ? 4444 : i == 21 ? 2121 : i == 22 ? 2222 : i == 23 ? 2323 : 1000 + i;
        EXPECT_EQ(blocks[i], want) << "element " << i;
    }
    EXPECT_EQ(Gv_GetVarX(P), 1000); // top level again
}

// Only the return flag is the state's own: a break in a state ends the loop around the call.
TEST_F(ScriptControlTest, ABreakInAStateEndsTheLoopThatCalledIt) {
    ScriptAsm a;
    a.label("e")
        .ins(K_WHILEVARL, {var(1), 5})
        .rel("done")
        .ins(K_LBRACE)
        .ins(K_ADDVAR, {var(1), 1})
        .ins(K_STATE, {0})
        .ins(K_ADDVAR, {var(2), 1})
        .ins(K_RBRACE)
        .label("done")
        .ins(K_SETVAR, {var(3), 1})
        .ins(K_ENDEVENT);
    a.label("s").ins(K_IFVARE, {var(1), 2}).rel("go").ins(K_BREAK).label("go").ins(K_ENDS);
    load(a);
    program->state("s");
    setGv(1, 0);
    setGv(2, 0);
    setGv(3, 0);
    Script_RunEvent(0, -1);
    ASSERT_EQ(scriptEventEnabled[0], 1) << allLines();
    EXPECT_EQ(gv(1), 2);
    EXPECT_EQ(gv(2), 1);
    EXPECT_EQ(gv(3), 1);
}

TEST_F(ScriptControlTest, StateNumbersAndOffsetsAreChecked) {
    ScriptAsm a;
    a.label("e").ins(K_STATE, {1}).ins(K_ENDEVENT);
    a.label("s").ins(K_ENDS);
    load(a);
    program->state("s");
    Script_RunEvent(0, -1);
    EXPECT_TRUE(logged("ctexec", "Line 1, state: Invalid state 1")) << allLines();
    lines.clear();
    ScriptAsm b;
    b.label("e").ins(K_STATE, {0}).ins(K_ENDEVENT);
    load(b);
    std::vector<ScriptState> states = {{1000, 0, 0}};
    scriptStates = states.data();
    scriptStateCount = 1;
    Script_RunEvent(0, -1);
    EXPECT_EQ(scriptEventEnabled[0], 0);
    EXPECT_TRUE(logged("ctexec", "Line 1, state: script index out of bounds (1000)")) << allLines();
}

TEST_F(ScriptControlTest, BranchOffsetsAndOperandsOutsideTheCodeAreRefused) {
    ScriptAsm a;
    a.label("e").ins(K_IFVARE, {var(1), 1}).w(-50).ins(K_ENDEVENT);
    EXPECT_FALSE(run(a));
    ScriptAsm b;
    b.label("e").ins(K_ELSE).w(1000);
    EXPECT_FALSE(run(b));
    // An instruction cut off by the end of the code.
    ScriptAsm c;
    c.label("e").ins(K_SETVAR, {var(1)});
    setGv(1, 3);
    EXPECT_FALSE(run(c));
    EXPECT_EQ(gv(1), 3);
    // Running off the end.
    ScriptAsm d;
    d.label("e").ins(K_NULLOP);
    EXPECT_FALSE(run(d));
    EXPECT_TRUE(logged("ctexec", "Line 1, nullop: script index out of bounds (1)")) << allLines();
}

TEST_F(ScriptControlTest, TheInstructionBudgetStopsEndlessLoops) {
    scriptInstructionBudget = 1000;
    ScriptAsm a;
    a.label("e").ins(K_JUMP, {imm(0)});
    EXPECT_FALSE(run(a));
    EXPECT_TRUE(logged("ctexec", "Line 1, jump: instruction budget exhausted")) << allLines();
}

// A jump target outside the code is refused where the jump is made, before any word there is read:
// words that lie just past the code's end, or just before its start, are never taken for an else.
TEST_F(ScriptControlTest, BranchTargetsOutsideTheCodeAreRefusedBeforeAnyWordThereIsRead) {
    ScriptAsm a;
    a.label("before")
        .ins(K_ELSE)
        .rel("afterBefore")
        .ins(K_SETVAR, {var(3), 9})
        .label("afterBefore")
        .ins(K_ENDEVENT);
    a.label("e")
        .ins(K_IFVARE, {var(1), 5}) // variable 1 is 0: the condition fails and the branch jumps
        .rel("outside")
        .ins(K_ELSE) // would run (and log) were the refused jump taken as made
        .rel("eEnd")
        .ins(K_ADDLOG)
        .label("eEnd")
        .ins(K_ENDEVENT);
    a.label("low")
        .ins(K_IFVARE, {var(1), 5})
        .rel("before")
        .ins(K_ELSE)
        .rel("lowEnd")
        .ins(K_ADDLOG)
        .label("lowEnd")
        .ins(K_ENDEVENT);
    a.label("outside").ins(K_ELSE).rel("beyond").ins(K_SETVAR, {var(2), 7}).label("beyond").ins(K_ENDEVENT);
    // The code the machine sees runs from "e" up to, not including, "outside".
    load(a, 0, "");
    const int32_t first = a.at("e");
    scriptCode = program->code().data() + first;
    scriptSize = a.at("outside") - first;
    struct Case {
        const char* label;
        int32_t target;
    } cases[] = {{"e", scriptSize}, {"low", a.at("before") - first}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        lines.clear();
        infoLines.clear();
        scriptEventOffset[0] = a.at(c.label) - first;
        scriptEventEnabled[0] = 1;
        Script_RunEvent(0, -1);
        EXPECT_EQ(scriptEventEnabled[0], 0);
        const std::string all = allLines();
        EXPECT_NE(all.find("ifvare: script index out of bounds (" + std::to_string(c.target) + ")"),
                  std::string::npos)
            << all;
        EXPECT_EQ(all.find("out of bounds"), all.rfind("out of bounds")) << all;
        EXPECT_EQ(gv(2), 0);
        EXPECT_EQ(gv(3), 0);
        EXPECT_TRUE(std::none_of(infoLines.begin(), infoLines.end(), [](const std::string& line) {
            return line.find("L=") != std::string::npos;
        }));
    }
}

} // namespace
