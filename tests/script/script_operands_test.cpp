// The keyword name table and the operand code: variables of every kind, constants, negation, elements
// and locals, read and written through assembled instructions.
#include "tests/script/script_testutil.h"

#include <cmath>
#include <cstring>

namespace {

// Checks that each kind of script operand code is read and written as the interpreter should do
// it, and that bad codes are refused with the right message. A typical test points entries of the
// global tables scriptGameVars and scriptGameArrays at its own local data, assembles a short event
// with ScriptAsm, runs it, and then looks at the game variables, the C++ data behind the
// references and the captured log. The tables hold raw addresses, so that data must live until the
// last run that uses it. Array entry 0 is the frame of the script's locals, which is why the tests
// define arrays from 1 up and set scriptGameArrayCount to the highest index plus one.
class ScriptOperandsTest : public ScriptTest {};

TEST_F(ScriptOperandsTest, TheKeywordNamesAreThoseOfTheInstructionLayouts) {
    // The loop below visits only the numbers listed in kKeywordNames, so a keyword absent from
    // that list would go unchecked; equal counts guard against that.
    ASSERT_EQ(std::size(kKeywordNames), size_t(SCRIPT_KEYWORD_COUNT));
    for (const auto& [number, name] : kKeywordNames)
        EXPECT_STREQ(scriptKeywordNames[number], name) << "keyword " << number;
    // The table has one entry past the last keyword, which is indexed directly here. The calls
    // below go through script_keywordName, which must check the range itself, since 4095 and -1
    // have no entry.
    EXPECT_STREQ(scriptKeywordNames[SCRIPT_KEYWORD_COUNT], "<null>");
    EXPECT_STREQ(script_keywordName(244), "<null>");
    EXPECT_STREQ(script_keywordName(4095), "<null>");
    EXPECT_STREQ(script_keywordName(-1), "<null>");
}

// The source line is bits 12-31 of the keyword word taken as a signed number: errors name the first and
// last positive lines and negative ones as such.
TEST_F(ScriptOperandsTest, ErrorsNameTheSignedLineOfTheInstruction) {
    // Twenty bits of signed line number run from -524288 to 524287, so these are the two extremes
    // and the values on either side of zero.
    for (const int32_t line : {1, 524287, -1, -524288}) {
        // The log gathers across runs, so it is emptied to make sure the message found belongs to
        // this line number.
        lines.clear();
        ScriptAsm a;
        // No array 7 is defined here, so the read fails and the error has to name the line packed
        // into the instruction.
        a.label("e").line(line).ins(K_SETVARVAR, {var(1), elem(7, 0)}).ins(K_ENDEVENT);
        EXPECT_FALSE(run(a));
        EXPECT_TRUE(
            logged("ctvars", "Line " + std::to_string(line) + ", setvarvar: Gv_GetVarX(): invalid array 7"))
            << allLines();
    }
}

TEST_F(ScriptOperandsTest, CodeFiveReadsTheCurrentSpriteButWritesVariableFive) {
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVARVAR, {var(1), CURRENT_SPRITE})
        .ins(K_SETVAR, {CURRENT_SPRITE, 77})
        .ins(K_SETVARVAR, {var(2), CURRENT_SPRITE})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a, 12));
    EXPECT_EQ(gv(1), 12);
    EXPECT_EQ(gv(5), 77);
    EXPECT_EQ(gv(2), 12); // still the sprite, not variable 5
    // With no current sprite the read gives -1 as an ordinary value and the run still succeeds.
    ASSERT_TRUE(run(a, -1));
    EXPECT_EQ(gv(1), -1);
}

// The constant sits in a 16-bit field and is sign-extended, hence the cases at -32768 and 32767.
// It is passed as the source of setvarvar because that operand is decoded as a code, while setvar
// takes its second operand as a literal.
TEST_F(ScriptOperandsTest, ImmediateConstants) {
    struct Case {
        int32_t code;
        int32_t expected;
    } cases[] = {
        {imm(-1), -1},         {imm(32767), 32767},
        {imm(-32768), -32768}, {neg(imm(5)), 5}, // bit 11 is ignored on constants
        {imm(0), 0},
    };
    for (const Case& c : cases) {
        ScriptAsm a;
        a.label("e").ins(K_SETVARVAR, {var(1), c.code}).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(gv(1), c.expected) << std::hex << c.code;
    }
    // Only kind 0, the default of imm, is a readable constant; the other three values of the kind
    // field must stop the script.
    for (int kind = 1; kind <= 3; kind++) {
        ScriptAsm a;
        a.label("e").ins(K_SETVARVAR, {var(1), imm(3, kind)}).ins(K_ENDEVENT);
        setGv(1, 9);
        EXPECT_FALSE(run(a));
        EXPECT_TRUE(logged("ctvars", "Line 1, setvarvar: Gv_GetVarX() (constant): WTF??")) << allLines();
        // The failed read must not reach the store: variable 1 keeps its 9 and does not receive
        // the -1 that a failed read returns.
        EXPECT_EQ(gv(1), 9);
    }
}

TEST_F(ScriptOperandsTest, NegationOfIntegersAndFloats) {
    // The one integer whose negation does not fit: 2147483648 is past the int32 range, so the
    // result must wrap back to INT32_MIN.
    setGv(1, INT32_MIN);
    setGv(2, 7);
    float f = 2.5f;
    // For a reference variable the value field holds the address of the data, not the data itself.
    scriptGameVars[3] = {reinterpret_cast<intptr_t>(&f), 0, "f", SCRIPT_VAR_FLOAT_REF};
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVARVAR, {var(10), neg(var(1))})
        .ins(K_SETVARVAR, {var(11), neg(var(2))})
        .ins(K_SETVARVAR, {var(12), neg(var(3))})
        .ins(K_SETVARVAR, {var(13), var(3)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(10), INT32_MIN);
    EXPECT_EQ(gv(11), -7);
    float read;
    // A float travels through integer variables as its raw bits, so it is copied back with memcpy.
    // The negation has to be done on the float: 2.5 is 0x40200000 and -2.5 is 0xC0200000, while
    // negating the bits as an integer would give 0xBFE00000, which is -1.75.
    int32_t bits = gv(12);
    memcpy(&read, &bits, 4);
    EXPECT_EQ(read, -2.5f);
    bits = gv(13);
    memcpy(&read, &bits, 4);
    EXPECT_EQ(read, 2.5f);
}

// The script reads all three references before it stores to them, so variables 10 to 12 show the
// starting values and the C++ variables show the stored ones. The int16 must be widened with its
// sign, the uint8 without one.
TEST_F(ScriptOperandsTest, ReferenceVariablesReadAndStoreByTheirType) {
    int32_t i32 = -5;
    int16_t i16 = -300;
    uint8_t u8 = 200;
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(&i32), 0, "a", SCRIPT_VAR_INT32_REF};
    scriptGameVars[2] = {reinterpret_cast<intptr_t>(&i16), 0, "b", SCRIPT_VAR_INT16_REF};
    scriptGameVars[3] = {reinterpret_cast<intptr_t>(&u8), 0, "c",
                         SCRIPT_VAR_UINT8_REF | 0x100}; // 0x100 ignored
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVARVAR, {var(10), var(1)})
        .ins(K_SETVARVAR, {var(11), var(2)})
        .ins(K_SETVARVAR, {var(12), var(3)})
        .ins(K_SETVAR, {var(2), 98304})
        .ins(K_SETVAR, {var(3), 0x1FF})
        .ins(K_SETVAR, {var(1), 123456})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(10), -5);
    EXPECT_EQ(gv(11), -300);
    EXPECT_EQ(gv(12), 200);
    // 98304 is 0x18000; the low 16 bits, 0x8000, are -32768 as an int16.
    EXPECT_EQ(i16, -32768);
    // 0x1FF is cut to its low byte, 0xFF.
    EXPECT_EQ(u8, 255);
    EXPECT_EQ(i32, 123456);
}

TEST_F(ScriptOperandsTest, PlainVariablesStoreSignExtended) {
    ScriptAsm a;
    a.label("e").ins(K_SETVAR, {var(1), -2}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a));
    // The value field is wider than the script's 32-bit numbers. Without sign extension it would
    // hold 4294967294 instead of -2.
    EXPECT_EQ(scriptGameVars[1].value, int64_t(-2));
}

TEST_F(ScriptOperandsTest, BadVariableFlagsAreErrors) {
    // Two reference types at once match no single type. The address is null, so the flags have to
    // be refused before anything is read or written through it.
    scriptGameVars[1] = {0, 0, "bad", SCRIPT_VAR_INT32_REF | SCRIPT_VAR_INT16_REF};
    ScriptAsm a;
    a.label("e").ins(K_SETVARVAR, {var(2), var(1)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(a));
    EXPECT_TRUE(logged("ctvars", "Line 1, setvarvar: Gv_GetVarX(): WTF??")) << allLines();
    lines.clear();
    // Reading and writing decode the flags separately, and each names itself in its message, so
    // both directions are tried.
    ScriptAsm b;
    b.label("e").ins(K_SETVAR, {var(1), 3}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
    EXPECT_TRUE(logged("ctvars", "Line 1, setvar: Gv_SetVarX(): WTF??")) << allLines();
}

TEST_F(ScriptOperandsTest, FloatVariablesRefuseNaNAndInfinity) {
    float f = 1.0f;
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(&f), 0, "f", SCRIPT_VAR_FLOAT_REF};
    // 3.0e38 lies just under the largest finite float, about 3.4e38, and must still be accepted:
    // only the non-finite values are refused, not merely large ones.
    const float values[] = {INFINITY, -INFINITY, NAN, 3.0e38f};
    for (const float value : values) {
        int32_t bits;
        memcpy(&bits, &value, 4);
        // The bits go in through a plain variable, and setvarvar hands them to the float reference
        // unconverted. This is how a script can present a NaN at all.
        setGv(2, bits);
        f = 1.0f;
        lines.clear();
        ScriptAsm a;
        a.label("e").ins(K_SETVARVAR, {var(1), var(2)}).ins(K_ENDEVENT);
        const bool ok = run(a);
        // NaN compares unequal to everything, itself included, so it falls into the else branch
        // along with the infinities.
        if (value == 3.0e38f) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(f, 3.0e38f);
        } else {
            EXPECT_FALSE(ok);
            // The check comes before the store, so the float keeps its old value.
            EXPECT_EQ(f, 1.0f);
            EXPECT_TRUE(logged("ctvars",
                               "Line 1, setvarvar: Gv_SetVarX(): tried to set float var to NaN or infinity"));
        }
    }
}

TEST_F(ScriptOperandsTest, PerBlockVariablesUseTheElementOfTheRunningBlock) {
    // Element 0 is for code outside any block, event n uses element n + 1, and the states start at
    // SCRIPT_BLOCK_FIRST_STATE, so the array needs one element more than that index.
    int32_t blocks[SCRIPT_BLOCK_FIRST_STATE + 1] = {};
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(blocks), 0, "pb", SCRIPT_VAR_PER_BLOCK};
    ScriptAsm a;
    a.label("e").ins(K_SETVAR, {var(1), 33}).ins(K_STATE, {0}).ins(K_ENDEVENT);
    a.label("s").ins(K_SETVAR, {var(1), 44}).ins(K_ENDS);
    load(a, 3);
    // The state is registered after loading and becomes number 0, the operand of the state
    // instruction in the event; it has to be there before the event runs.
    program->state("s");
    Script_RunEvent(3, -1);
    EXPECT_EQ(blocks[4], 33);
    // The called state writes its own element, not that of the event calling it.
    EXPECT_EQ(blocks[SCRIPT_BLOCK_FIRST_STATE], 44);
    EXPECT_EQ(blocks[0], 0);
    EXPECT_EQ(Gv_GetVarX(var(1)), 0); // top level: element 0
}

TEST_F(ScriptOperandsTest, PerBlockVariablesAreReadFromTheElementOfTheRunningBlock) {
    int32_t blocks[SCRIPT_BLOCK_FIRST_STATE + 1] = {};
    // Each element holds 1000 plus its index, so the value read tells which element was used.
    for (int i = 0; i <= SCRIPT_BLOCK_FIRST_STATE; i++)
        blocks[i] = 1000 + i;
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(blocks), 0, "pb", SCRIPT_VAR_PER_BLOCK};
    ScriptAsm a;
    // Event 3 reads element 4; the state it calls reads element 21.
    a.label("e").ins(K_SETVARVAR, {var(2), var(1)}).ins(K_STATE, {0}).ins(K_ENDEVENT);
    a.label("s").ins(K_SETVARVAR, {var(3), var(1)}).ins(K_ENDS);
    load(a, 3);
    program->state("s");
    Script_RunEvent(3, -1);
    EXPECT_EQ(gv(2), 1004);
    EXPECT_EQ(gv(3), 1000 + SCRIPT_BLOCK_FIRST_STATE);
    EXPECT_EQ(Gv_GetVarX(var(1)), 1000); // top level: element 0
}

// Every event, not only one: the handler of event n reads and writes element n + 1 of a per-block
// variable, also where the variable is the index of an element code, and no other element.
TEST_F(ScriptOperandsTest, EveryEventUsesItsOwnElementOfAPerBlockVariable) {
    // One element more than the blocks need, so that a write just past the first state's element
    // would show in the sweep at the end.
    int32_t blocks[SCRIPT_BLOCK_FIRST_STATE + 2];
    for (int i = 0; i < SCRIPT_BLOCK_FIRST_STATE + 2; i++)
        blocks[i] = 2 * i + 5;
    scriptGameVars[1] = {reinterpret_cast<intptr_t>(blocks), 0, "pb", SCRIPT_VAR_PER_BLOCK};
    // The largest value in blocks serves as an index below 64 here. For event 3 the script reads
    // blocks[4], which is 13, and then table[13], which is 40.
    int32_t table[64];
    for (int i = 0; i < 64; i++)
        table[i] = 3 * i + 1;
    scriptGameArrays[4] = {"table", table, SCRIPT_ARRAY_INT32, 64, 64};
    scriptGameArrayCount = 5;
    for (int event = 0; event < SCRIPT_MAX_EVENTS; event++) {
        SCOPED_TRACE(event);
        ScriptAsm a;
        a.label("e")
            .ins(K_SETVARVAR, {var(2), var(1)})
            .ins(K_SETVARVAR, {var(3), elemVar(4, var(1))})
            .ins(K_SETVAR, {var(1), 500 + event})
            .ins(K_ENDEVENT);
        load(a, event);
        Script_RunEvent(event, -1);
        ASSERT_EQ(scriptEventEnabled[event], 1) << allLines();
        EXPECT_EQ(gv(2), 2 * (event + 1) + 5);
        EXPECT_EQ(gv(3), 3 * (2 * (event + 1) + 5) + 1);
    }
    // Checked only after all events have run, so that a later event overwriting an earlier one's
    // element would show. Event 3 left 503 in element 4; element 0 and those past the events keep
    // their starting values.
    for (int i = 0; i < SCRIPT_BLOCK_FIRST_STATE + 2; i++)
        EXPECT_EQ(blocks[i], i >= 1 && i <= SCRIPT_MAX_EVENTS ? 500 + i - 1 : 2 * i + 5) << i;
}

// Every way a read can fail gives -1 and sets the error flag; a failed member read is negated like any
// member value, so with bit 11 it gives 1.
TEST_F(ScriptOperandsTest, EveryFailedReadGivesMinusOne) {
    int32_t ints[4] = {10, 20, 30, 40};
    scriptGameArrays[1] = {"ints", ints, SCRIPT_ARRAY_INT32, 4, 4};
    scriptGameArrays[2] = {"odd", ints, 3, 4, 4};
    scriptGameArrayCount = 3;
    scriptGameVars[8] = {reinterpret_cast<intptr_t>(ints), 0, "bad",
                         SCRIPT_VAR_INT32_REF | SCRIPT_VAR_FLOAT_REF};
    const struct {
        const char* what;
        int32_t code, expected;
    } rows[] = {
        {"constant of the label form", imm(5, 1), -1},
        {"variable with bad flags", var(8), -1},
        {"element past the size", elem(1, 4), -1},
        {"element of a bad type", elem(2, 0), -1},
        {"element of an undefined array", elem(3, 0), -1},
        {"element whose index variable has bad flags", elemVar(1, var(8)), -1},
        {"member of a sprite past the table", member(S_SPRITE, SPR_Y, 20000), -1},
        {"negated member of a sprite past the table", neg(member(S_SPRITE, SPR_Y, 20000)), 1},
        {"member whose index variable has bad flags", memberVar(S_SECTOR, SEC_FLOORZ, var(8)), -1},
        {"negated member whose index variable has bad flags", neg(memberVar(S_WALL, WAL_Y, var(8))), 1},
        {"local past the frame", local(70), -1},
    };
    int32_t frame[SCRIPT_MAX_LOCALS] = {};
    // Gv_GetVarX is called without a running script, so a frame is lent by hand. With it in place,
    // local 70 fails for being out of bounds and not for want of a frame.
    scriptGameArrays[0].data = frame;
    scriptGameArrays[0].allocated = SCRIPT_MAX_LOCALS;
    for (const auto& row : rows) {
        // The error flag stays set once raised, so without this a row could pass on the failure of
        // the row before.
        scriptVm.flags = 0;
        EXPECT_EQ(Gv_GetVarX(row.code), row.expected) << row.what;
        EXPECT_TRUE(scriptVm.flags & SCRIPT_VMFLAG_ERROR) << row.what;
    }
    scriptVm.flags = 0;
    // The frame is an array on this function's stack; the global table must let go of its address
    // before the function returns.
    scriptGameArrays[0].data = nullptr;
    scriptGameArrays[0].allocated = 0;
}

// The variable named by an element's or a member's index field is read plain: a local or a per-block
// variable as well as a game variable, and with bit 11 set it is still not negated.
TEST_F(ScriptOperandsTest, IndexVariablesAreLocalsOrVariablesReadWithoutNegation) {
    int32_t ints[6] = {10, 20, 30, 40, 50, 60};
    scriptGameArrays[1] = {"ints", ints, SCRIPT_ARRAY_INT32, 6, 6};
    // With the size-in-variable flag the size field is an operand code, here local 6, to be read
    // at each access instead of being taken as a number.
    scriptGameArrays[2] = {"sized", ints, SCRIPT_ARRAY_INT32 | SCRIPT_ARRAY_SIZE_IN_VAR, local(6), 6};
    scriptGameArrayCount = 3;
    sprites[4].y = 4444;
    sprites[2].y = 2222;
    setGv(7, 2);
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVAR, {local(5), 4})
        .ins(K_SETVAR, {local(6), 3})
        .ins(K_SETVARVAR, {var(1), elemVar(1, local(5))})
        .ins(K_SETVARVAR, {var(2), elemVar(1, neg(var(7)))})
        .ins(K_SETVARVAR, {var(3), memberVar(S_SPRITE, SPR_Y, local(5))})
        .ins(K_SETVARVAR, {var(4), memberVar(S_SPRITE, SPR_Y, neg(var(7)))})
        .ins(K_SETVARVAR, {var(5), elem(2, 2)})
        .ins(K_SETVAR, {elemVar(1, local(5)), 77})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 50);
    // Variable 7 is 2, giving ints[2]. Had the negation bit been honoured, the index would have
    // been -2 and the read refused.
    EXPECT_EQ(gv(2), 30);
    EXPECT_EQ(gv(3), 4444);
    EXPECT_EQ(gv(4), 2222);
    EXPECT_EQ(gv(5), 30);
    // The event's last store replaces the 50 that variable 1 had already picked up from the same
    // element.
    EXPECT_EQ(ints[4], 77);
    // The size in a local: index 3 of a local size of 3 is refused.
    ScriptAsm b;
    // Locals do not survive from the previous run, so the size is set again; left at zero, it
    // would refuse index 3 for the wrong reason.
    b.label("e").ins(K_SETVAR, {local(6), 3}).ins(K_SETVARVAR, {var(5), elem(2, 3)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
}

TEST_F(ScriptOperandsTest, ArrayElementsByConstantAndVariableIndex) {
    int32_t ints[4] = {10, 20, 30, 40};
    uint8_t bytes[3] = {};
    int16_t shorts[3] = {};
    scriptGameArrays[1] = {"ints", ints, SCRIPT_ARRAY_INT32, 4, 4};
    scriptGameArrays[2] = {"bytes", bytes, SCRIPT_ARRAY_UINT8, 3, 3};
    scriptGameArrays[3] = {"shorts", shorts, SCRIPT_ARRAY_INT16, 3, 3};
    scriptGameArrayCount = 4;
    setGv(7, 2);
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVARVAR, {var(1), elem(1, 3)})
        .ins(K_SETVARVAR, {var(2), elemVar(1, var(7))})
        .ins(K_SETVARVAR, {var(3), neg(elem(1, 0))})
        .ins(K_SETVAR, {elem(2, 1), 0x1FF})
        .ins(K_SETVAR, {elemVar(3, var(7)), 98304})
        .ins(K_SETVARVAR, {var(4), elem(2, 1)})
        .ins(K_SETVARVAR, {var(5), elem(3, 2)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 40);
    EXPECT_EQ(gv(2), 30);
    EXPECT_EQ(gv(3), -10);
    // Stores narrow to the element type as they do for reference variables: 0x1FF becomes 255 in a
    // byte, and 98304 becomes -32768 in an int16.
    EXPECT_EQ(gv(4), 255);
    EXPECT_EQ(gv(5), -32768);
}

// An index must pass two bounds, the declared size and the allocation. Index 4 of the second array
// is within its size of 100 but outside the 4 elements that exist.
TEST_F(ScriptOperandsTest, ElementIndicesOutsideTheSizeOrTheAllocationAreRefused) {
    int32_t ints[4] = {1, 2, 3, 4};
    scriptGameArrays[1] = {"ints", ints, SCRIPT_ARRAY_INT32, 4, 4};
    scriptGameArrays[2] = {"liar", ints, SCRIPT_ARRAY_INT32, 100, 4}; // size beyond its allocation
    scriptGameArrayCount = 3;
    struct Case {
        int32_t code;
        bool write;
        const char* message;
    } cases[] = {
        {elem(1, 4), false, "Line 1, setvarvar: Gv_GetVarX(): invalid array index (ints[4])"},
        {elem(1, 4), true, "Line 1, setvarvar: Gv_SetVarX(): invalid array index ints[4], size=4"},
        {elem(2, 4), false, "Line 1, setvarvar: Gv_GetVarX(): invalid array index (liar[4])"},
        {elem(2, 50), true, "Line 1, setvarvar: Gv_SetVarX(): invalid array index liar[50], size=100"},
        {elem(3, 0), false, "Line 1, setvarvar: Gv_GetVarX(): invalid array 3"},
        {elem(200, 0), true, "Line 1, setvarvar: Gv_SetVarX(): invalid array 200"},
    };
    for (const Case& c : cases) {
        lines.clear();
        setGv(1, 5);
        ScriptAsm a;
        // The code under test is the target when writing and the source when reading; variable 1
        // takes the other side, and its 5 must survive either way.
        if (c.write)
            a.label("e").ins(K_SETVARVAR, {c.code, var(1)}).ins(K_ENDEVENT);
        else
            a.label("e").ins(K_SETVARVAR, {var(1), c.code}).ins(K_ENDEVENT);
        EXPECT_FALSE(run(a));
        EXPECT_TRUE(logged("ctvars", c.message)) << c.message << "\n" << allLines();
        EXPECT_EQ(gv(1), 5);
    }
    // The refused writes would have stored 5 somewhere, so an unchanged 1 + 2 + 3 + 4 shows that
    // none got through.
    EXPECT_EQ(ints[0] + ints[1] + ints[2] + ints[3], 10);
}

TEST_F(ScriptOperandsTest, DoubleIndexReadsAndWritesTheSameElement) {
    int32_t data[5] = {0, 0, 0, 0, 0};
    // Size 3 counts script indices, while 5 counts the int32 elements in memory: indices 0, 1 and
    // 2 land on elements 0, 2 and 4.
    scriptGameArrays[1] = {"pairs", data, SCRIPT_ARRAY_DOUBLE_INDEX, 3, 5};
    scriptGameArrayCount = 2;
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVAR, {elem(1, 2), 99})
        .ins(K_SETVARVAR, {var(1), elem(1, 2)})
        .ins(K_SETVAR, {elem(1, 1), 11})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(data[4], 99); // index size-1 is element 2*(size-1)
    EXPECT_EQ(gv(1), 99);
    EXPECT_EQ(data[2], 11);
    EXPECT_EQ(data[1], 0);
    // An allocation too short for the doubled index is refused.
    scriptGameArrays[1].allocated = 4;
    ScriptAsm b;
    b.label("e").ins(K_SETVARVAR, {var(1), elem(1, 2)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
}

TEST_F(ScriptOperandsTest, SizeHeldInAVariable) {
    int32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Variable 9 supplies the size at the time of access: at 3, index 2 reads the third element
    // and index 3 is refused.
    scriptGameArrays[1] = {"v", data, SCRIPT_ARRAY_SIZE_IN_VAR, var(9), 8};
    scriptGameArrayCount = 2;
    setGv(9, 3);
    ScriptAsm a;
    a.label("e").ins(K_SETVARVAR, {var(1), elem(1, 2)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a));
    EXPECT_EQ(gv(1), 3);
    ScriptAsm b;
    b.label("e").ins(K_SETVARVAR, {var(1), elem(1, 3)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
    setGv(9, 1000); // the variable may claim more than the allocation
    ScriptAsm c;
    // Index 8 passes the claimed size of 1000, so only the allocation of 8 stops a read past the
    // end of data.
    c.label("e").ins(K_SETVARVAR, {var(1), elem(1, 8)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(c));
}

TEST_F(ScriptOperandsTest, InvalidElementTypesAreErrors) {
    int32_t data[2] = {};
    scriptGameArrays[1] = {"odd", data, 3, 2, 2};
    scriptGameArrayCount = 2;
    ScriptAsm a;
    // Index 0 is within bounds, so the unknown element type is the only thing left to fail on.
    a.label("e").ins(K_SETVARVAR, {var(1), elem(1, 0)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(a));
    EXPECT_TRUE(logged("ctvars", "Line 1, setvarvar: Gv_GetVarX() (array): WTF??")) << allLines();
}

TEST_F(ScriptOperandsTest, LocalsAreClearedPerRunAndBoundedBy64) {
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVARVAR, {var(1), local(63)})
        .ins(K_SETVARVAR, {var(2), neg(local(3))})
        .ins(K_SETVAR, {local(63), 5})
        .ins(K_SETVAR, {local(3), 4})
        .ins(K_ENDEVENT);
    // Starting from 9 shows that the zeros below were really written by the script. It reads both
    // locals before setting them, so a frame kept from the first run would give 5 in the second.
    setGv(1, 9);
    setGv(2, 9);
    ASSERT_TRUE(run(a));
    EXPECT_EQ(gv(1), 0);
    EXPECT_EQ(gv(2), 0);
    Script_RunEvent(0, -1); // a second run sees a fresh frame
    EXPECT_EQ(gv(1), 0);
    ScriptAsm b;
    b.label("e").ins(K_SETVAR, {local(64), 1}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
    EXPECT_TRUE(logged("ctvars", "Line 1, setvar: invalid local variable 64")) << allLines();
    EXPECT_EQ(Gv_GetVarN(local(0)), -1); // no frame at top level
}

TEST_F(ScriptOperandsTest, GetVarNRefusesElementAndMemberCodes) {
    int32_t data[2] = {};
    scriptGameArrays[1] = {"a", data, 0, 2, 2};
    scriptGameArrayCount = 2;
    setGv(4, 0);
    // An element whose index names another element.
    ScriptAsm a;
    // The index field of an element code is 16 bits wide, so the inner code is cut to fit. Index
    // codes are read by Gv_GetVarN, which accepts no elements, and so lookups cannot nest.
    a.label("e").ins(K_SETVARVAR, {var(1), elemVar(1, elem(1, 0) & 0xFFFF)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(a));
    // One failure gives one log line: the outer element read must not add an error of its own to
    // that of its index.
    EXPECT_EQ(lines.size(), size_t(1));
    EXPECT_NE(allLines().find("Gv_GetVarN(): invalid var code"), std::string::npos) << allLines();
}

} // namespace
