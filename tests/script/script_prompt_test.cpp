// The number prompt keywords: the maximum and the negative flag made from max, the flags of
// getnumberfromuser, the prompt chosen by the mode, the value the target starts from, and the flip
// keywords of the highlighted sectors.
#include "tests/script/script_testutil.h"

#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/services/settings.h"
#include "editor/mapops/transform2d.h"
#include "engine/platform/input.h"
#include "engine/video/videomode.h"
#include "tests/support/testmap.h"

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The keys the user types: queued one character each time the prompt waits for input.
std::string typed;
size_t typedAt;
int typeNext(int32_t) {
    if (typedAt < typed.size()) input_queueChar(uint8_t(typed[typedAt++]));
    return 1;
}

class ScriptPromptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        prompt_services = {nullptr, typeNext, nullptr, nullptr};
        memset(input_keyState, 0, sizeof input_keyState);
        videoModeTag = 0;
        quote.fill(0);
        strcpy(quote.data(), "Value: ");
        scriptQuotes[1] = quote.data();
    }
    // Runs the prompt keyword with variable 1 as its target (starting at `start`) while `keys` are
    // typed; the answer.
    int32_t ask(int32_t keyword, int32_t max, const std::string& keys, int32_t start = 0, int32_t flags = 0) {
        typed = keys;
        typedAt = 0;
        setGv(1, start);
        setGv(2, max);
        setGv(3, flags);
        ScriptAsm a;
        a.label("e").ins(keyword, {var(1), imm(1), var(2)});
        if (keyword == K_GETNUMBERFROMUSER) a.w(var(3));
        a.ins(K_ENDEVENT);
        EXPECT_TRUE(run(a)) << allLines();
        return gv(1);
    }
    std::array<char, SCRIPT_QUOTE_SIZE> quote;
};

struct PromptCase {
    const char* name;
    int32_t keyword, max;
    std::string keys;
    int32_t start, flags, expected;
};

TEST_F(ScriptPromptTest, TheMaximumAndTheSignComeFromMax) {
    // Minus negates the value typed so far (start 1 here, as 0 has no sign to change).
    const PromptCase cases[] = {
        {"2D, max 1000: no minus", K_GETNUMBER16, 1000, "-2\r", 1, 0, 12},
        {"2D, max -1000: minus allowed", K_GETNUMBER16, -1000, "-2\r", 1, 0, -12},
        {"2D, max -10: 10 is the bound", K_GETNUMBER16, -10, "-9\r", 1, 0, -1},
        {"2D, max 0: the largest int32", K_GETNUMBER16, 0, "-147483647\r", 1, 0, -1147483647},
        {"2D, max INT_MIN: the largest int32", K_GETNUMBER16, INT32_MIN, "147483647\r", 2, 0, 2147483647},
        {"3D, max 50", K_GETNUMBER256, 50, "77\r", 0, 0, 7},
        {"3D, max -50", K_GETNUMBER256, -50, "-4\r", 3, 0, -34},
        {"either, flags 1", K_GETNUMBERFROMUSER, 100, "-7\r", 1, 0x101, -17},
        {"either, flags 0", K_GETNUMBERFROMUSER, -100, "-7\r", 1, 0x100, 17},
        {"the start value", K_GETNUMBER16, 1000, "5\r", 12, 0, 125},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        videoModeTag = c.keyword == K_GETNUMBER256 ? 200 : 0;
        statusLineText[0] = 0;
        EXPECT_EQ(ask(c.keyword, c.max, c.keys, c.start, c.flags), c.expected);
        // Only the 2D prompt leaves its line on the status line.
        const bool twoD =
            c.keyword == K_GETNUMBER16 || (c.keyword == K_GETNUMBERFROMUSER && videoModeTag != 200);
        EXPECT_EQ(std::string(statusLineText).find("Value: ") == 0, twoD) << statusLineText;
    }
    // getnumberfromuser asks in the 3D view there (the 3D prompt's line has 66 columns, the 2D one 62):
    // both answer the same keys.
    videoModeTag = 200;
    statusLineText[0] = 0;
    EXPECT_EQ(ask(K_GETNUMBERFROMUSER, 100, "42\r", 0, 0), 42);
    EXPECT_STREQ(statusLineText, "");
}

TEST_F(ScriptPromptTest, TheFlipKeywordsFlipTheHighlightedSectors) {
    struct Flip {
        int32_t keyword;
        int inX, mirror;
    };
    const Flip flips[] = {{K_XFLIPHIGHLIGHTEDSECTORS, 1, 0},
                          {K_YFLIPHIGHLIGHTEDSECTORS, 0, 0},
                          {K_XMIRRORHIGHLIGHTEDSECTORS, 1, 1},
                          {K_YMIRRORHIGHLIGHTEDSECTORS, 0, 1}};
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.keyword);
        auto prepare = [] {
            mapdata_clear();
            testmap_addSector({{{0, 0}, {3000, 0}, {1000, 2000}}});
            testmap_addSector({{{5000, 0}, {6000, 0}, {6000, 1000}, {5000, 1000}}});
            walls[1].cstat = 0;
            editor_clearSectorHighlights();
            highlightSetBit(selSectors, 0, true);
            updatehighlightsector();
        };
        prepare();
        editor_flipHighlightedSectors(f.inX, f.mirror, grid);
        const std::vector<wall> expected(walls, walls + numwalls);
        prepare();
        ScriptAsm a;
        a.label("e").ins(f.keyword).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        ASSERT_EQ(numwalls, int(expected.size()));
        EXPECT_EQ(memcmp(expected.data(), walls, sizeof(wall) * expected.size()), 0);
        EXPECT_NE(walls[1].x, 3000); // something moved
    }
}

} // namespace
