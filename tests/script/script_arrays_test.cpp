// The array keywords: the checks in their order, stores by element type, resizing, and copy's ranges
// and overlap.
#include "tests/script/script_testutil.h"

#include <numeric>

namespace {

class ScriptArraysTest : public ScriptTest {
protected:
    int32_t ints[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t bytes[4] = {};
    void SetUp() override {
        ScriptTest::SetUp();
        scriptGameArrays[1] = {"ints", ints, SCRIPT_ARRAY_INT32, 8, 8};
        scriptGameArrays[2] = {"bytes", bytes, SCRIPT_ARRAY_UINT8, 4, 4};
        scriptGameArrays[3] = {"fixed", ints, SCRIPT_ARRAY_READONLY, 8, 8};
        scriptGameArrayCount = 4;
    }
    void expectInts(std::initializer_list<int32_t> expected) {
        EXPECT_EQ(std::vector<int32_t>(ints, ints + 8), std::vector<int32_t>(expected));
    }
};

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
        a.label("e").op(c.words[0]);
        for (size_t i = 1; i < c.words.size(); i++)
            a.w(c.words[i]);
        a.ins(K_ENDEVENT);
        setGv(1, 77);
        EXPECT_FALSE(run(a));
        EXPECT_TRUE(logged("ctexec", c.message)) << c.message << "\n" << allLines();
        EXPECT_EQ(gv(1), 77);
    }
    expectInts({0, 1, 2, 3, 4, 5, 6, 7});
    // copy names the destination too.
    lines.clear();
    ScriptAsm a;
    a.label("e").ins(K_COPY, {1, imm(0), 2, imm(0), imm(1)}).ins(K_ENDEVENT);
    run(a);
    EXPECT_TRUE(logged("ctexec", "Line 1, copy: Invalid array 2!"));
}

TEST_F(ScriptArraysTest, SetarrayStoresByElementTypeAndChecksInOrder) {
    ScriptAsm a;
    a.label("e").ins(K_SETARRAY, {1, imm(7), imm(-9)}).ins(K_SETARRAY, {2, imm(3), var(5)}).ins(K_ENDEVENT);
    setGv(5, 0x1FF);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(ints[7], -9);
    EXPECT_EQ(bytes[3], 255);

    ScriptAsm b;
    b.label("e").ins(K_SETARRAY, {3, imm(8), imm(1)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
    EXPECT_TRUE(logged("ctexec", "Line 1, setarray: Tried to set on read-only array `fixed'"));
    EXPECT_TRUE(logged("ctexec", "Line 1, setarray: Array index 8 out of bounds"));
    lines.clear();
    ScriptAsm c;
    c.label("e").ins(K_SETARRAY, {1, imm(-1), imm(1)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(c));
    EXPECT_TRUE(logged("ctexec", "Line 1, setarray: Array index -1 out of bounds"));
    expectInts({0, 1, 2, 3, 4, 5, 6, -9});
}

TEST_F(ScriptArraysTest, GetarraysizeAndSizesInVariables) {
    scriptGameArrays[4] = {"v", ints, SCRIPT_ARRAY_SIZE_IN_VAR, var(9), 8};
    scriptGameArrayCount = 5;
    setGv(9, 6);
    ScriptAsm a;
    a.label("e").ins(K_GETARRAYSIZE, {1, var(1)}).ins(K_GETARRAYSIZE, {4, var(2)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a));
    EXPECT_EQ(gv(1), 8);
    EXPECT_EQ(gv(2), 6);
}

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
    setGv(8, 65536);
    ScriptAsm c;
    c.label("e").ins(K_RESIZEARRAY, {2, var(8)}).ins(K_SETARRAY, {2, imm(32767), imm(3)}).ins(K_ENDEVENT);
    EXPECT_TRUE(run(c)) << allLines();
    EXPECT_EQ(scriptGameArrays[2].size, 65536);

    lines.clear();
    ScriptAsm d;
    d.label("e").ins(K_RESIZEARRAY, {3, imm(0)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(d));
    EXPECT_TRUE(logged("ctexec", "Line 1, resizearray: Tried to resize read-only array `fixed'"));
    EXPECT_TRUE(logged("ctexec", "Line 1, resizearray: Invalid array size 0 (must be between 1 and 65536)"));
}

// The first array number, the smallest size, the second int32 type code, and copy's refusals of one
// bad array, each with its one message and nothing written.
TEST_F(ScriptArraysTest, EdgesOfTheArrayChecks) {
    scriptGameArrays[0].size = 5;
    ScriptAsm a;
    a.label("e").ins(K_GETARRAYSIZE, {0, var(1)}).ins(K_RESIZEARRAY, {1, imm(1)});
    a.ins(K_GETARRAYSIZE, {1, var(2)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 5);
    EXPECT_EQ(gv(2), 1);

    int32_t more[4] = {};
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
    a.label("e").ins(K_COPY, {1, imm(0), 1, imm(2), imm(5)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    expectInts({0, 1, 0, 1, 2, 3, 4, 7});
    std::iota(ints, ints + 8, 0);
    ScriptAsm b;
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
    d.label("e").ins(K_COPY, {1, imm(8), 2, imm(4), imm(0)}).ins(K_ENDEVENT);
    EXPECT_TRUE(run(d)) << allLines();

    std::iota(ints, ints + 8, 0);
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
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{254, 255, 0, 1}));
    lines.clear();
    ScriptAsm f;
    f.label("e").ins(K_COPY, {1, imm(0), 3, imm(0), imm(1)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(f));
    EXPECT_TRUE(logged("ctexec", "Line 1, copy: Array 3 is read-only!"));
}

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
