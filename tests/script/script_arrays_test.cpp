// The array keywords: the checks in their order, stores by element type, resizing, and copy's ranges
// and overlap.
#include "tests/script/script_testutil.h"

#include <numeric>

namespace {

// Exercises the array keywords against a small table of arrays rebuilt for each test. Most tests
// assemble an event, run it and then look at three things: whether the run succeeded, which
// messages were logged, and what the storage holds. Larger arrays are added at numbers 4 and up,
// and the array count must be raised to cover a number before a script can use it. Resizing
// replaces an array's storage, so pointers into it are taken again from the table afterwards.
class ScriptArraysTest : public ScriptTest {
protected:
    int32_t ints[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t bytes[4] = {};
    void SetUp() override {
        ScriptTest::SetUp();
        // The initialisers are name, storage, element type, size and allocated length. The last
        // two differ for double-indexed arrays, which allocate two values for each element.
        scriptGameArrays[1] = {"ints", ints, SCRIPT_ARRAY_INT32, 8, 8};
        scriptGameArrays[2] = {"bytes", bytes, SCRIPT_ARRAY_UINT8, 4, 4};
        // Shares its storage with array 1, so a write that slipped through the read-only check
        // would show up in expectInts.
        scriptGameArrays[3] = {"fixed", ints, SCRIPT_ARRAY_READONLY, 8, 8};
        scriptGameArrayCount = 4;
    }
    // Compares all eight elements, so a test states what must not have changed along with what
    // must.
    void expectInts(std::initializer_list<int32_t> expected) {
        EXPECT_EQ(std::vector<int32_t>(ints, ints + 8), std::vector<int32_t>(expected));
    }
};

// A count of 0 makes even number 0 invalid, although the entries set up by the fixture are still
// in the table. The check must therefore go by the count and not by what an entry contains.
TEST_F(ScriptArraysTest, WithNoArraysEveryKeywordReportsItsArray) {
    scriptGameArrayCount = 0;
    const struct {
        std::vector<int32_t> words;
        const char* message;
    } cases[] = {
        {{K_SETARRAY, 1, imm(0), imm(5)}, "Line 1, setarray: Invalid array 1!"},
        {{K_GETARRAYSIZE, 2, var(1)}, "Line 1, getarraysize: Invalid array 2!"},
        {{K_RESIZEARRAY, 3, imm(5)}, "Line 1, resizearray: Invalid array 3!"},
        {{K_COPY, 1, imm(0), 2, imm(0), imm(1)}, "Line 1, copy: Invalid array 1!"},
        {{K_COLLECTSECTORS, 0, imm(0), 0, 0}, "Line 1, collectsectors: Invalid array 0!"},
        {{K_SORT, 255, imm(0), 0}, "Line 1, sort: Invalid array 255!"},
        {{K_SETARRAY, -1, imm(0), imm(5)}, "Line 1, setarray: Invalid array -1!"},
    };
    for (const auto& c : cases) {
        lines.clear();
        ScriptAsm a;
        // The instruction is written word by word because the operand count varies from row to
        // row: the array number is a raw word, while indices and values are encoded operands.
        a.label("e").op(c.words[0]);
        for (size_t i = 1; i < c.words.size(); i++)
            a.w(c.words[i]);
        a.ins(K_ENDEVENT);
        // Variable 1 is the target of the getarraysize row, and 77 shows that a refused query
        // stores nothing.
        setGv(1, 77);
        EXPECT_FALSE(run(a));
        EXPECT_TRUE(logged("ctexec", c.message)) << c.message << "\n" << allLines();
        EXPECT_EQ(gv(1), 77);
    }
    expectInts({0, 1, 2, 3, 4, 5, 6, 7});
    // copy names the destination too.
    lines.clear();
    // Both arrays are invalid here, and the check of the second goes ahead although the first has
    // already failed.
    ScriptAsm a;
    a.label("e").ins(K_COPY, {1, imm(0), 2, imm(0), imm(1)}).ins(K_ENDEVENT);
    run(a);
    EXPECT_TRUE(logged("ctexec", "Line 1, copy: Invalid array 2!"));
}

// A store keeps the low bits that fit the element type: 0x1FF in a uint8 array becomes 255. A
// failed check does not stop the ones after it, so one instruction can log several errors.
TEST_F(ScriptArraysTest, SetarrayStoresByElementTypeAndChecksInOrder) {
    ScriptAsm a;
    a.label("e").ins(K_SETARRAY, {1, imm(7), imm(-9)}).ins(K_SETARRAY, {2, imm(3), var(5)}).ins(K_ENDEVENT);
    setGv(5, 0x1FF);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(ints[7], -9);
    EXPECT_EQ(bytes[3], 255);

    ScriptAsm b;
    // Wrong on two counts, a read-only array and index 8 of 8, and both must be reported.
    b.label("e").ins(K_SETARRAY, {3, imm(8), imm(1)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
    EXPECT_TRUE(logged("ctexec", "Line 1, setarray: Tried to set on read-only array `fixed'"));
    EXPECT_TRUE(logged("ctexec", "Line 1, setarray: Array index 8 out of bounds"));
    lines.clear();
    ScriptAsm c;
    c.label("e").ins(K_SETARRAY, {1, imm(-1), imm(1)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(c));
    EXPECT_TRUE(logged("ctexec", "Line 1, setarray: Array index -1 out of bounds"));
    // Only the -9 from the first script is there; neither refused store reached the shared buffer.
    expectInts({0, 1, 2, 3, 4, 5, 6, -9});
}

TEST_F(ScriptArraysTest, GetarraysizeAndSizesInVariables) {
    // For this type the size field holds a variable's code rather than a number. The reported size
    // is the 6 in variable 9, not the 8 allocated elements.
    scriptGameArrays[4] = {"v", ints, SCRIPT_ARRAY_SIZE_IN_VAR, var(9), 8};
    scriptGameArrayCount = 5;
    setGv(9, 6);
    ScriptAsm a;
    a.label("e").ins(K_GETARRAYSIZE, {1, var(1)}).ins(K_GETARRAYSIZE, {4, var(2)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a));
    EXPECT_EQ(gv(1), 8);
    EXPECT_EQ(gv(2), 6);
}

// Shrinks to 3 and grows to 6 in one event. Element 2 survives with its value 2, while element 5,
// which held 5 before the shrink, must read 0.
TEST_F(ScriptArraysTest, ResizeKeepsElementsAndZeroesNewOnes) {
    ScriptAsm a;
    a.label("e")
        .ins(K_RESIZEARRAY, {1, imm(3)})
        .ins(K_RESIZEARRAY, {1, imm(6)})
        .ins(K_GETARRAYSIZE, {1, var(1)})
        .ins(K_SETVARVAR, {var(2), elem(1, 2)})
        .ins(K_SETVARVAR, {var(3), elem(1, 5)})
        .ins(K_SETARRAY, {1, imm(5), imm(11)})
        .ins(K_SETVARVAR, {var(4), elem(1, 5)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 6);
    EXPECT_EQ(gv(2), 2);
    EXPECT_EQ(gv(3), 0);
    EXPECT_EQ(gv(4), 11);
    expectInts({0, 1, 2, 3, 4, 5, 6, 7}); // the loader's buffer is left alone

    // The sizes on either side of the accepted range, and a negative one. They go through a
    // variable, and each message must quote the size as a signed number.
    for (const int32_t size : {0, 65537, -1}) {
        lines.clear();
        setGv(8, size);
        ScriptAsm b;
        b.label("e").ins(K_RESIZEARRAY, {2, var(8)}).ins(K_ENDEVENT);
        EXPECT_FALSE(run(b));
        EXPECT_TRUE(logged("ctexec", "Line 1, resizearray: Invalid array size " + std::to_string(size) +
                                         " (must be between 1 and 65536)"))
            << allLines();
    }
    // The largest size is accepted, and a store at 32767 reaches the enlarged storage.
    setGv(8, 65536);
    ScriptAsm c;
    c.label("e").ins(K_RESIZEARRAY, {2, var(8)}).ins(K_SETARRAY, {2, imm(32767), imm(3)}).ins(K_ENDEVENT);
    EXPECT_TRUE(run(c)) << allLines();
    EXPECT_EQ(scriptGameArrays[2].size, 65536);

    lines.clear();
    ScriptAsm d;
    // Read-only array and bad size together: both messages are expected.
    d.label("e").ins(K_RESIZEARRAY, {3, imm(0)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(d));
    EXPECT_TRUE(logged("ctexec", "Line 1, resizearray: Tried to resize read-only array `fixed'"));
    EXPECT_TRUE(logged("ctexec", "Line 1, resizearray: Invalid array size 0 (must be between 1 and 65536)"));
}

// The first array number, the smallest size, the second int32 type code, and copy's refusals of one
// bad array, each with its one message and nothing written.
TEST_F(ScriptArraysTest, EdgesOfTheArrayChecks) {
    // Array 0 is a valid number like any other, which an off-by-one in the lower bound would
    // refuse.
    scriptGameArrays[0].size = 5;
    ScriptAsm a;
    a.label("e").ins(K_GETARRAYSIZE, {0, var(1)}).ins(K_RESIZEARRAY, {1, imm(1)});
    a.ins(K_GETARRAYSIZE, {1, var(2)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 5);
    EXPECT_EQ(gv(2), 1);

    int32_t more[4] = {};
    // Type 4 resizes like int32. Its neighbours 3 and 5 are refused with the message used for an
    // invalid array, and their size stays at 4.
    for (const int32_t type : {3, 4, 5}) {
        SCOPED_TRACE(type);
        lines.clear();
        scriptGameArrays[4] = {"typed", more, type, 4, 4};
        scriptGameArrayCount = 5;
        ScriptAsm b;
        b.label("e").ins(K_RESIZEARRAY, {4, imm(2)}).ins(K_ENDEVENT);
        EXPECT_EQ(run(b), type == 4) << allLines();
        EXPECT_EQ(scriptGameArrays[4].size, type == 4 ? 2 : 4);
        if (type != 4) {
            EXPECT_TRUE(logged("ctexec", "Line 1, resizearray: Invalid array 4!")) << allLines();
        }
    }

    // Number 7 is past the count of 4, once as source and once as destination. The other array is
    // valid, so exactly one error must appear.
    const struct { int32_t from, to; } copies[] = {{7, 1}, {1, 7}};
    scriptGameArrayCount = 4;
    for (const auto& c : copies) {
        lines.clear();
        ScriptAsm d;
        d.label("e").ins(K_COPY, {c.from, imm(0), c.to, imm(2), imm(3)}).ins(K_ENDEVENT);
        EXPECT_FALSE(run(d));
        EXPECT_EQ(errorCount(), 1) << allLines();
        EXPECT_TRUE(logged("ctexec", "Line 1, copy: Invalid array 7!")) << allLines();
    }
    expectInts({0, 1, 2, 3, 4, 5, 6, 7});
}

TEST_F(ScriptArraysTest, CopyRangesTypesAndOverlap) {
    // Forward and backward overlaps in one array copy as memmove does.
    ScriptAsm a;
    // The destination starts inside the source. Copying upwards one element at a time would read
    // values already overwritten and repeat 0, 1 across the range.
    a.label("e").ins(K_COPY, {1, imm(0), 1, imm(2), imm(5)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    expectInts({0, 1, 0, 1, 2, 3, 4, 7});
    std::iota(ints, ints + 8, 0);
    ScriptAsm b;
    // The opposite overlap, where copying downwards would be the wrong direction.
    b.label("e").ins(K_COPY, {1, imm(3), 1, imm(1), imm(5)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(b));
    expectInts({0, 3, 4, 5, 6, 7, 6, 7});
    // Between element types: stores take the low bits.
    std::iota(ints, ints + 8, 254);
    ScriptAsm c;
    c.label("e").ins(K_COPY, {1, imm(0), 2, imm(0), imm(4)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(c));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{254, 255, 0, 1}));
    // A count of zero copies nothing and is no error.
    ScriptAsm d;
    // Both indices are one past the end, which is accepted because no element is touched.
    d.label("e").ins(K_COPY, {1, imm(8), 2, imm(4), imm(0)}).ins(K_ENDEVENT);
    EXPECT_TRUE(run(d)) << allLines();

    std::iota(ints, ints + 8, 0);
    // Bounds are tested on the first and the last element of each range, and the message names the
    // offending index. Source 6 with count 3 ends at 6 + 3 - 1 = 8, and count -1 from index 0
    // gives -1. The destination is the four-element array, so index 3 with count 2 fails at 4.
    const struct {
        int32_t sourceIndex, destinationIndex, count;
        const char* message;
    } refused[] = {
        {0, 0, -1, "Line 1, copy: Array index -1 out of bounds"},
        {6, 0, 3, "Line 1, copy: Array index 8 out of bounds"},
        {-1, 0, 2, "Line 1, copy: Array index -1 out of bounds"},
        {0, 3, 2, "Line 1, copy: Array index 4 out of bounds"},
        {0, 0, 100000, "Line 1, copy: Array index 99999 out of bounds"},
    };
    for (const auto& r : refused) {
        lines.clear();
        setGv(1, r.sourceIndex);
        setGv(2, r.destinationIndex);
        setGv(3, r.count);
        ScriptAsm e;
        e.label("e").ins(K_COPY, {1, var(1), 2, var(2), var(3)}).ins(K_ENDEVENT);
        EXPECT_FALSE(run(e));
        EXPECT_TRUE(logged("ctexec", r.message)) << r.message << "\n" << allLines();
    }
    // The bytes still hold the values from the earlier copy, although the source was refilled from
    // 0 since. A partly performed copy would have changed them.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{254, 255, 0, 1}));
    lines.clear();
    ScriptAsm f;
    f.label("e").ins(K_COPY, {1, imm(0), 3, imm(0), imm(1)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(f));
    EXPECT_TRUE(logged("ctexec", "Line 1, copy: Array 3 is read-only!"));
}

// Indices on both sides of 8192, 16384 and 32768 up to the last of 65536, in every element type, written
// through each path (an element code with a constant index, one with a variable index, setarray) and read
// back through both element forms. Every value differs from its neighbours', and after each pass the
// whole storage holds the written values at their own indices and zero everywhere else, so an index cut
// to fewer bits, read as signed, or written beside its element shows as a value in the wrong place.
TEST_F(ScriptArraysTest, IndicesAboveEightThousandInEveryTypeAndPath) {
    // Values around each power of two expose a lost bit: 8192 cut to 13 bits would land on element
    // 0, and 65535 read as a signed 16-bit number would be -1.
    const int32_t indices[] = {0, 1, 255, 8190, 8191, 8192, 8193, 16383, 16384, 32767, 32768, 49151, 65535};
    constexpr int count = int(sizeof indices / sizeof indices[0]);
    // Two slots for each index: the even one receives the read through a constant index, the odd
    // one the read through a variable index.
    int32_t results[2 * count] = {};
    scriptGameArrays[5] = {"results", results, SCRIPT_ARRAY_INT32, 2 * count, 2 * count};
    const struct {
        int32_t type;
        // The values differ between indices and between paths, and stay within the element type.
        // For uint8 the largest is 1 + 12 * 17 + 2 * 5 = 215, so nothing is truncated on the way
        // in.
        int32_t (*value)(int k, int path);
    } types[] = {
        {SCRIPT_ARRAY_INT32,
         [](int k, int path) { return int32_t(0x5A000000u ^ uint32_t(k * 977 + path * 31 + 1)); }},
        {SCRIPT_ARRAY_INT16, [](int k, int path) { return -16000 + k * 2011 + path * 7; }},
        {SCRIPT_ARRAY_UINT8, [](int k, int path) { return 1 + k * 17 + path * 5; }},
    };
    for (const auto& type : types) {
        for (int path = 0; path < 3; path++) {
            SCOPED_TRACE("type " + std::to_string(type.type) + " path " + std::to_string(path));
            // Each pass starts from an empty array with no storage, so elements left over from the
            // previous path cannot hide a missing write.
            scriptGameArrays[4] = {"big", nullptr, type.type, 0, 0};
            scriptGameArrayCount = 6;
            lines.clear();
            ScriptAsm a;
            a.label("e").ins(K_RESIZEARRAY, {4, var(30)});
            for (int k = 0; k < count; k++) {
                const int32_t v = type.value(k, path);
                a.ins(K_SETVAR, {var(20), indices[k]});
                if (path == 0) a.ins(K_SETVAR, {elem(4, indices[k]), v});
                if (path == 1) a.ins(K_SETVAR, {elemVar(4, var(20)), v});
                if (path == 2) a.ins(K_SETVAR, {var(21), v}).ins(K_SETARRAY, {4, var(20), var(21)});
            }
            // Reading begins only after all the writes, so a store that landed on another listed
            // index is seen as well.
            for (int k = 0; k < count; k++) {
                a.ins(K_SETVAR, {var(20), indices[k]});
                a.ins(K_SETVARVAR, {elem(5, 2 * k), elem(4, indices[k])});
                a.ins(K_SETVARVAR, {elem(5, 2 * k + 1), elemVar(4, var(20))});
            }
            a.ins(K_GETARRAYSIZE, {4, var(22)}).ins(K_ENDEVENT);
            // The script names variable 30 as the size. It is set before the run, because the
            // value is read when the instruction executes.
            setGv(30, 65536);
            ASSERT_TRUE(run(a)) << allLines();
            EXPECT_EQ(gv(22), 65536);
            std::vector<int32_t> expected(65536, 0);
            for (int k = 0; k < count; k++) {
                expected[size_t(indices[k])] = type.value(k, path);
                EXPECT_EQ(results[2 * k], type.value(k, path)) << "constant index " << indices[k];
                EXPECT_EQ(results[2 * k + 1], type.value(k, path)) << "variable index " << indices[k];
            }
            const ScriptGameArray& big = scriptGameArrays[4];
            ASSERT_EQ(big.allocated, 65536);
            std::vector<int32_t> stored(65536, 0);
            // Reads the storage directly with the element type's own width, bypassing the script's
            // index decoding. An error shared by its reads and writes would otherwise cancel out.
            for (size_t i = 0; i < stored.size(); i++)
                stored[i] = type.type == SCRIPT_ARRAY_INT32   ? static_cast<const int32_t*>(big.data)[i]
                            : type.type == SCRIPT_ARRAY_INT16 ? static_cast<const int16_t*>(big.data)[i]
                                                              : static_cast<const uint8_t*>(big.data)[i];
            EXPECT_TRUE(stored == expected) << "an element outside the written indices changed";
        }
    }
}

// The last index of a size that is not a power of two is accepted by every path and the next refused,
// and a copy that crosses 8191 and 32767 moves each element to its own place.
TEST_F(ScriptArraysTest, TheBoundOfANineThousandElementArrayAndACopyAcross8192) {
    // 9000 is not a power of two, so a bound enforced by masking the index would let 9000 through.
    scriptGameArrays[4] = {"big", nullptr, SCRIPT_ARRAY_INT16, 0, 0};
    scriptGameArrayCount = 5;
    const struct {
        int32_t index;
        bool accepted;
    } rows[] = {{8999, true}, {9000, false}, {8192, true}, {-1, false}, {65535, false}, {65536, false}};
    for (const auto& row : rows) {
        for (int path = 0; path < 3; path++) {
            SCOPED_TRACE(std::to_string(row.index) + " path " + std::to_string(path));
            lines.clear();
            setGv(20, row.index);
            setGv(21, 0);
            ScriptAsm a;
            // The resize runs in each script, but after the first one the size is already 9000 and
            // stays so.
            a.label("e").ins(K_RESIZEARRAY, {4, var(30)});
            if (path == 0) a.ins(K_SETVAR, {elemVar(4, var(20)), 1234});
            if (path == 1) a.ins(K_SETARRAY, {4, var(20), imm(1234)});
            // This path covers reads: only acceptance or refusal is compared, as the element's
            // value depends on the rows before it.
            if (path == 2) a.ins(K_SETVARVAR, {var(21), elemVar(4, var(20))});
            a.ins(K_ENDEVENT);
            setGv(30, 9000);
            EXPECT_EQ(run(a), row.accepted) << allLines();
            if (row.accepted && path < 2) {
                EXPECT_EQ(Gv_GetVarX(elem(4, row.index)), 1234);
                // The element before must still be zero, which catches a store one place too low.
                EXPECT_EQ(Gv_GetVarX(elem(4, row.index - 1)), 0);
            }
        }
    }
    // Taken after the last resize of array 4; the script below resizes only array 6, so the
    // pointer stays valid.
    int16_t* data = static_cast<int16_t*>(scriptGameArrays[4].data);
    for (int i = 0; i < 9000; i++)
        data[i] = int16_t(i * 3 + 1);
    scriptGameArrays[6] = {"wide", nullptr, SCRIPT_ARRAY_INT32, 0, 0};
    scriptGameArrayCount = 7;
    setGv(30, 40000);
    setGv(31, 32760);
    ScriptAsm c;
    c.label("e")
        .ins(K_RESIZEARRAY, {6, var(30)})
        .ins(K_COPY, {4, imm(8185), 6, var(31), imm(12)})
        .ins(K_COPY, {6, var(31), 4, imm(12), imm(12)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(c)) << allLines();
    const int32_t* wide = static_cast<const int32_t*>(scriptGameArrays[6].data);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(wide[32760 + i], (8185 + i) * 3 + 1) << i;
        EXPECT_EQ(data[12 + i], (8185 + i) * 3 + 1) << i;
    }
    // The elements on either side of the copied range must be untouched: zeros in the wide array,
    // and i * 3 + 1 for 11 and 24 in the source.
    EXPECT_EQ(wide[32759], 0);
    EXPECT_EQ(wide[32772], 0);
    EXPECT_EQ(data[11], 34);
    EXPECT_EQ(data[24], 73);
}

// Shrinking drops the elements past the new size for good: grown again, the array reads zeros there, not
// the values it once held; below the new size every value stays at its index.
TEST_F(ScriptArraysTest, ElementsDroppedByAShrinkDoNotComeBack) {
    scriptGameArrays[4] = {"big", nullptr, SCRIPT_ARRAY_INT32, 0, 0};
    scriptGameArrayCount = 5;
    setGv(30, 20000);
    ScriptAsm a;
    a.label("e").ins(K_RESIZEARRAY, {4, var(30)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a));
    int32_t* data = static_cast<int32_t*>(scriptGameArrays[4].data);
    // Filled directly through the storage, with no zero among the values, so a zero read later can
    // only mean a cleared element.
    for (int i = 0; i < 20000; i++)
        data[i] = i * 5 + 2;
    setGv(30, 8193);
    setGv(31, 12001);
    ScriptAsm b;
    // Both resizes happen in one event, with no access between them. Growing back must clear
    // elements 8193 to 12000 even if the old storage still had room for them.
    b.label("e").ins(K_RESIZEARRAY, {4, var(30)}).ins(K_RESIZEARRAY, {4, var(31)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(b)) << allLines();
    EXPECT_EQ(scriptGameArrays[4].size, 12001);
    for (int i = 0; i < 12001; i++)
        ASSERT_EQ(Gv_GetVarX(elem(4, i)), i < 8193 ? i * 5 + 2 : 0) << i;
    EXPECT_EQ(errorCount(), 0) << allLines();
    // A read past the end gives -1. It comes after the error count, so that the count covers only
    // valid accesses.
    EXPECT_EQ(Gv_GetVarX(elem(4, 12001)), -1);
}

// A double-indexed array keeps its pairs where they were when it is resized: element i of a read is data
// 2i before and after, the odd halves stay beside them, the new pairs are zero, and after a shrink the
// bound is the new size while the pairs below it keep their place.
TEST_F(ScriptArraysTest, ADoubleIndexedArrayKeepsItsPairsAcrossResizes) {
    std::vector<int32_t> pairs(6002);
    // The stored value identifies its raw position, so element i, which reads raw value 2i, must
    // give 6i + 1.
    for (size_t p = 0; p < pairs.size(); p++)
        pairs[p] = int32_t(p) * 3 + 1;
    scriptGameArrays[4] = {"grid", pairs.data(), SCRIPT_ARRAY_DOUBLE_INDEX, 3001, 6002};
    scriptGameArrayCount = 5;
    setGv(30, 5003);
    ScriptAsm a;
    a.label("e").ins(K_RESIZEARRAY, {4, var(30)}).ins(K_GETARRAYSIZE, {4, var(1)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 5003);
    // Allocation counts raw values, two for each of the 5003 elements, while size counts elements.
    ASSERT_EQ(scriptGameArrays[4].allocated, 10006);
    const int32_t* data = static_cast<const int32_t*>(scriptGameArrays[4].data);
    // The raw storage is checked first, because the element reads below see only the even halves.
    for (int p = 0; p < 10006; p++)
        ASSERT_EQ(data[p], p < 6002 ? p * 3 + 1 : 0) << p;
    for (int i = 0; i < 5003; i++)
        ASSERT_EQ(Gv_GetVarX(elem(4, i)), i < 3001 ? 6 * i + 1 : 0) << i;
    EXPECT_EQ(Gv_GetVarX(elem(4, 5003)), -1);
    // Clears the state left by the out-of-bounds read above, so the next run is judged on its own.
    scriptVm.flags = 0;
    lines.clear();

    setGv(30, 1000);
    setGv(31, 4100);
    ScriptAsm b;
    // Element 999 is the last one kept by the shrink to 1000 and reads 6 * 999 + 1 = 5995. Element
    // 1000 existed before, so its 0 after growing back shows that the shrink discarded it.
    b.label("e").ins(K_RESIZEARRAY, {4, var(30)}).ins(K_SETVARVAR, {var(2), elem(4, 999)});
    b.ins(K_RESIZEARRAY, {4, var(31)}).ins(K_SETVARVAR, {var(3), elem(4, 1000)});
    b.ins(K_SETVARVAR, {var(4), elem(4, 999)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(b)) << allLines();
    EXPECT_EQ(gv(2), 5995);
    EXPECT_EQ(gv(3), 0);
    EXPECT_EQ(gv(4), 5995);
    // The odd half of the last kept pair, 1999 * 3 + 1 = 5998. The next raw value begins the first
    // dropped pair and must be zero.
    EXPECT_EQ(static_cast<const int32_t*>(scriptGameArrays[4].data)[1999], 5998);
    EXPECT_EQ(static_cast<const int32_t*>(scriptGameArrays[4].data)[2000], 0);
}

// Given a valid array, both keywords succeed and leave its contents alone. The setvar after them
// works as a probe: if either took too many or too few words, the machine would start the next
// instruction in the wrong place.
TEST_F(ScriptArraysTest, CollectsectorsAndSortCheckTheirArrayOnly) {
    ScriptAsm a;
    a.label("e")
        .ins(K_COLLECTSECTORS, {1, imm(0), 5, 6})
        .ins(K_SORT, {1, imm(3), 4})
        .ins(K_SETVAR, {var(1), 1});
    a.ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 1); // the operand layouts were consumed exactly
    expectInts({0, 1, 2, 3, 4, 5, 6, 7});
}

} // namespace
