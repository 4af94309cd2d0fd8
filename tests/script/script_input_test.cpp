// The input, mode and time keywords: key state with the protected keys, the mode and aim conditions,
// the random condition, the clock, the date, setaspect and the sound keywords.
#include "tests/script/script_testutil.h"

#include "editor/services/editstate.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "editor/views/view2d.h"
#include "engine/platform/input.h"
#include "script/scriptview.h"
#include "editor/services/settings.h"

#include <ctime>
#include <vector>

namespace {

// Runs tiny script programs, one keyword or a few at a time, and checks the result through game
// variables, engine globals and the log. A test sets globals such as the key table, the aim kind
// or the random seed, then runs the keyword through one of two helpers. One helper reports which
// way a branch went; the other proves that the event carried on after a plain keyword. Since those
// globals outlive a run, the fixture resets keys, aim and video mode before each test, and tests
// set them again between cases.
class ScriptInputTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        memset(input_keyState, 0, sizeof input_keyState);
        aimKind = -1;
        videoModeTag = 0;
    }
    void TearDown() override {
        memset(input_keyState, 0, sizeof input_keyState);
        ScriptTest::TearDown();
    }
    // 1 when the condition's branch was taken, 0 when not, -1 after an error.
    int condition(int32_t keyword, std::initializer_list<int32_t> operands) {
        setGv(2, 0);
        ScriptAsm a;
        // The instruction after the branch runs either way.
        a.label("e").ins(keyword, operands).rel("no").ins(K_SETVAR, {var(2), 1}).label("no");
        a.ins(K_SETVAR, {var(4), 1}).ins(K_ENDEVENT);
        setGv(4, 0);
        if (!run(a)) return -1;
        EXPECT_EQ(gv(4), 1);
        return gv(2);
    }
    bool one(int32_t keyword, std::initializer_list<int32_t> operands) {
        // A marker after the keyword: a keyword that did its work must let the event go on.
        setGv(AFTER_MARK, 0);
        ScriptAsm a;
        a.label("e").ins(keyword, operands).ins(K_SETVAR, {var(AFTER_MARK), 1}).ins(K_ENDEVENT);
        const bool ok = run(a);
        if (ok) {
            EXPECT_EQ(gv(AFTER_MARK), 1) << "the event stopped after keyword " << keyword;
        }
        return ok;
    }
    // Kept well away from the low-numbered variables that the tests pass as operands, so the
    // marker cannot overwrite a result.
    static constexpr int AFTER_MARK = 900;
};

TEST_F(ScriptInputTest, IfhitkeyReleasesTheKeyUnlessItIsProtected) {
    input_keyState[0x10] = 1;
    EXPECT_EQ(condition(K_IFHITKEY, {imm(0x10)}), 1);
    EXPECT_EQ(input_keyState[0x10], 0);
    EXPECT_EQ(condition(K_IFHITKEY, {imm(0x10)}), 0);
    // 42 and 54 are 0x2A and 0x36, the shift codes of EitherKeyConditions; the last four are its
    // ctrl and alt codes.
    const int protectedKeys[] = {0, 1, 41, 156, 42, 54, 0x1D, 0x9D, 0x38, 0xB8};
    for (const int key : protectedKeys) {
        SCOPED_TRACE(key);
        // Written straight into the table, because setkey leaves a protected key as it is. The
        // condition still fires on such a key but does not release it.
        input_keyState[key] = 1;
        EXPECT_EQ(condition(K_IFHITKEY, {imm(key)}), 1);
        EXPECT_EQ(input_keyState[key], 1);
        ASSERT_TRUE(one(K_RESETKEY, {imm(key)}));
        EXPECT_EQ(input_keyState[key], 1);
        // The key must be up here, or a setkey that wrongly wrote 1 would go unnoticed.
        input_keyState[key] = 0;
        ASSERT_TRUE(one(K_SETKEY, {imm(key)}));
        EXPECT_EQ(input_keyState[key], 0);
    }
    ASSERT_TRUE(one(K_SETKEY, {imm(0x20)}));
    EXPECT_EQ(input_keyState[0x20], 1);
    // Unlike ifhitkey, ifholdkey only reads the key, so it stays down until resetkey.
    EXPECT_EQ(condition(K_IFHOLDKEY, {imm(0x20)}), 1);
    EXPECT_EQ(input_keyState[0x20], 1);
    ASSERT_TRUE(one(K_RESETKEY, {imm(0x20)}));
    EXPECT_EQ(input_keyState[0x20], 0);
    EXPECT_EQ(condition(K_IFHOLDKEY, {imm(0x20)}), 0);
}

TEST_F(ScriptInputTest, KeysOutsideTheTableAreRefused) {
    struct Case {
        int32_t keyword, key;
    };
    const Case cases[] = {
        {K_SETKEY, 300}, {K_SETKEY, -1}, {K_RESETKEY, 256}, {K_IFHITKEY, -1}, {K_IFHOLDKEY, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        lines.clear();
        // The trailing 0 takes the place of the branch word that the two conditions expect. The
        // bad key ends the event before that word matters to setkey or resetkey.
        EXPECT_FALSE(one(c.keyword, {imm(c.key), 0}));
        EXPECT_TRUE(logged("ctexec", "Line 1, " + std::string(scriptKeywordNames[c.keyword]) +
                                         ": Invalid key " + std::to_string(c.key) + "!"))
            << allLines();
    }
}

TEST_F(ScriptInputTest, EitherKeyConditions) {
    struct Case {
        int32_t keyword;
        int key;
    };
    const Case cases[] = {{K_IFEITHERALT, 0x38},  {K_IFEITHERALT, 0xB8},   {K_IFEITHERCTRL, 0x1D},
                          {K_IFEITHERCTRL, 0x9D}, {K_IFEITHERSHIFT, 0x2A}, {K_IFEITHERSHIFT, 0x36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(condition(c.keyword, {}), 0);
        input_keyState[c.key] = 1;
        EXPECT_EQ(condition(c.keyword, {}), 1);
        // Released again so that the other key of the pair starts from 0 and is shown to be enough
        // alone.
        input_keyState[c.key] = 0;
    }
}

TEST_F(ScriptInputTest, ModeAndAimConditions) {
    EXPECT_EQ(condition(K_IFNOSOUNDS, {}), 1);
    EXPECT_EQ(condition(K_IFINTERACTIVE, {}), 0);
    EXPECT_EQ(condition(K_IFIN3DMODE, {}), 0);
    videoModeTag = 200;
    EXPECT_EQ(condition(K_IFIN3DMODE, {}), 1);
    struct Aim {
        int32_t kind;
        int sprite, wall, sector;
    };
    // Columns are kind, sprite, wall, sector. Kinds 0 and 4 both count as a wall, 1 and 2 both as
    // a sector, 3 as a sprite, and -1 as nothing. The mode tag is still 200, so only the aim kind
    // decides.
    const Aim aims[] = {{0, 0, 1, 0}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 0}, {4, 0, 1, 0}, {-1, 0, 0, 0}};
    for (const Aim& a : aims) {
        SCOPED_TRACE(a.kind);
        aimKind = a.kind;
        EXPECT_EQ(condition(K_IFAIMINGSPRITE, {}), a.sprite);
        EXPECT_EQ(condition(K_IFAIMINGWALL, {}), a.wall);
        EXPECT_EQ(condition(K_IFAIMINGSECTOR, {}), a.sector);
    }
    // Outside the 3D view the object under the 2D pointer counts too.
    for (const int32_t p : {-1, 0, 5, 16383, 16384, 16384 + 7}) {
        // The aim kind was left at -1 by the last row above, so any hit comes from this value
        // alone: 0 to 16383 is a wall, 16384 and up a sprite, -1 nothing.
        pointHighlight = int16_t(p);
        videoModeTag = 0;
        EXPECT_EQ(condition(K_IFAIMINGSPRITE, {}), p >= 16384 ? 1 : 0);
        EXPECT_EQ(condition(K_IFAIMINGWALL, {}), p >= 0 && p < 16384 ? 1 : 0);
        videoModeTag = 200;
        EXPECT_EQ(condition(K_IFAIMINGSPRITE, {}), 0);
        EXPECT_EQ(condition(K_IFAIMINGWALL, {}), 0);
    }
}

TEST_F(ScriptInputTest, TheEmbeddedThreeDWindowCondition) {
    scriptViewCalls.hybridWindow = [](int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
        *x1 = 100, *y1 = 50, *x2 = 300, *y2 = 150;
        return 1;
    };
    editorSector = 0;
    struct Case {
        int32_t x, y;
        int expected;
    };
    // The window's edges do not belong to it: x = 101 and 299 are inside, 100 and 300 outside, and
    // likewise for y.
    const Case cases[] = {{101, 51, 1}, {299, 149, 1}, {100, 80, 0},
                          {300, 80, 0}, {200, 50, 0},  {200, 150, 0}};
    for (const Case& c : cases) {
        input_mousePos = {c.x, c.y};
        EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), c.expected) << c.x << "," << c.y;
    }
    // With the pointer well inside the window, the outcome now depends on the sector, which must
    // lie in 0 to 4095.
    input_mousePos = {200, 100};
    editorSector = -1;
    EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), 0);
    editorSector = 4096;
    EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), 0);
    editorSector = 4095;
    EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), 1);
    editorSector = 0;
    videoModeTag = 200;
    EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), 0);
    videoModeTag = 0;
    // A return of 0 means there is no window, so the untouched coordinates must not count.
    scriptViewCalls.hybridWindow = [](int32_t*, int32_t*, int32_t*, int32_t*) { return 0; };
    EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), 0);
}

// The program's own entry: the editor's hybrid-view settings as the 2D loop places the window.
TEST_F(ScriptInputTest, TheEmbeddedWindowIsTheEditorsHybridView) {
    editorSector = 0;
    videoModeTag = 0;
    xdim = 800;
    ydim = 600;
    hybrid2d3dSize = 4; // 200 x 150
    // The window covers x from 596 to 796 and y from 420 to 570, so 700,500 is inside as soon as
    // the mode is on.
    hybrid2d3dX = 596;
    hybrid2d3dY = 420;
    hybrid2d3dMode = 0;
    input_mousePos = {700, 500};
    EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), 0);
    hybrid2d3dMode = 1;
    EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), 1);
    input_mousePos = {797, 500}; // past 596 + 200
    EXPECT_EQ(condition(K_IFIN2D3DMODE, {}), 0);
}

TEST_F(ScriptInputTest, IfrndComparesTheTopByteOfTheNextDraw) {
    // Seeds whose next draw (seed * 1664525 + 221297) has a known top byte.
    const uint32_t seeds[] = {0, 0x12345678, 0xFFFFFFFF, 0x80000000};
    // An immediate keeps its value in the upper 16 bits of its word, so the int32 limits have to
    // come from variables.
    setGv(30, INT32_MIN);
    setGv(31, INT32_MAX);
    for (const uint32_t seed : seeds) {
        const uint32_t top = (seed * 1664525u + 221297u) >> 24;
        // 255 - top is the smallest operand that succeeds and 254 - top just fails. Seed 0 draws
        // 221297, whose top byte is 0, so 255 passes and 254 does not.
        for (const int32_t p : {int32_t(255 - top), int32_t(254 - top), 255, -1}) {
            scriptRandomSeed = seed;
            // Widened to 64 bits so that the subtraction cannot overflow.
            EXPECT_EQ(condition(K_IFRND, {imm(p)}), int64_t(top) >= 255 - int64_t(p) ? 1 : 0)
                << seed << " " << p;
            // The condition must use up exactly one draw, whichever way it goes; hence the seed is
            // set anew before each run.
            EXPECT_EQ(scriptRandomSeed, seed * 1664525u + 221297u);
        }
        // The ends of the int32 range: no top byte reaches 255 + 2^31, every one reaches 255 - (2^31 - 1).
        scriptRandomSeed = seed;
        EXPECT_EQ(condition(K_IFRND, {var(30)}), 0);
        scriptRandomSeed = seed;
        EXPECT_EQ(condition(K_IFRND, {var(31)}), 1);
    }
}

TEST_F(ScriptInputTest, ClockDateAndAspect) {
    ScriptAsm a;
    a.label("e").ins(K_GETTICKS, {var(1)}).ins(K_GETTICKS, {var(2)});
    a.ins(K_GETTIMEDATE, {var(10), var(11), var(12), var(13), var(14), var(15), var(16), var(17)})
        .ins(K_ENDEVENT);
    const time_t before = time(nullptr);
    ASSERT_TRUE(run(a)) << allLines();
    ASSERT_TRUE(one(K_GETTIMEDATE, {var(20), var(21), var(22), var(23), var(24), var(25), var(26), var(27)}));
    ASSERT_TRUE(one(K_GETTICKS, {var(20)}));
    EXPECT_GE(gv(2) - gv(1), 0);
    tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(gv(15), local.tm_year + 1900);
    EXPECT_GE(gv(15), 2026);
    // Months count from 0, as in tm, and so do the weekday and the day of the year below; the day
    // of the month starts at 1.
    EXPECT_TRUE(gv(14) >= 0 && gv(14) <= 11);
    EXPECT_TRUE(gv(16) >= 0 && gv(16) <= 6);
    EXPECT_TRUE(gv(17) >= 0 && gv(17) <= 365);
    EXPECT_TRUE(gv(13) >= 1 && gv(13) <= 31);

    struct Aspect {
        int32_t range, aspect, storedRange, storedAspect;
    };
    // Both values are clamped to 4096..1048576: 100 rises to 4096, 2000000 drops to 1048576, -5
    // becomes 4096, and 70000 is stored unchanged.
    const Aspect aspects[] = {{100, 100, 4096, 4096},
                              {65536, 70000, 65536, 70000},
                              {2000000, -5, 1048576, 4096},
                              {4096, 1048576, 4096, 1048576}};
    for (const Aspect& c : aspects) {
        setGv(1, c.range);
        setGv(2, c.aspect);
        ASSERT_TRUE(one(K_SETASPECT, {var(1), var(2)}));
        EXPECT_EQ(viewRange, c.storedRange);
        EXPECT_EQ(viewAspect, c.storedAspect);
    }
}

TEST_F(ScriptInputTest, SoundKeywordsEndTheEventAndDisableIt) {
    // Each row is a keyword followed by its raw operand words; the final 0 of ifsound is its
    // branch word.
    const std::vector<std::vector<int32_t>> programs = {{K_SOUND, imm(3)},
                                                        {K_SOUNDONCE, imm(4)},
                                                        {K_STOPSOUND, imm(5)},
                                                        {K_GLOBALSOUND, imm(6)},
                                                        {K_GETSOUNDFLAGS, imm(7), var(1)},
                                                        {K_IFSOUND, imm(8), 0}};
    for (const auto& words : programs) {
        SCOPED_TRACE(words[0]);
        lines.clear();
        ScriptAsm a;
        a.label("e").op(words[0]);
        for (size_t k = 1; k < words.size(); k++)
            a.w(words[k]);
        a.ins(K_SETVAR, {var(3), 1}).ins(K_ENDEVENT);
        setGv(3, 0);
        EXPECT_FALSE(run(a));
        // The marker stays 0 because the refused sound stops the event before the next
        // instruction.
        EXPECT_EQ(gv(3), 0);
        // The shift takes the sound number back out of the immediate, so imm(3) is reported as 3.
        EXPECT_TRUE(logged("ctexec", "Line 1, " + std::string(scriptKeywordNames[words[0]]) +
                                         ": Invalid sound " + std::to_string(words[1] >> 16)))
            << allLines();
    }
    // This one takes no sound number, so there is nothing to refuse and the event runs on.
    EXPECT_TRUE(one(K_STOPALLSOUNDS, {}));
    EXPECT_TRUE(one(K_SETGAMEPALETTE, {imm(3)}));
}

} // namespace
