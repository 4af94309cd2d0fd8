#include "engine/console/osd.h"
#include "engine/platform/timer.h"
#include "engine/core/upcalls.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "tests/support/osd_testutil.h"

namespace {

int64_t nowNanos;
void fakeClock(int64_t* seconds, int64_t* nanoseconds) {
    *seconds = nowNanos / 1000000000;
    *nanoseconds = nowNanos % 1000000000;
}

struct Drawn {
    std::vector<std::string> chars; // "x,y,c,shade"
    std::vector<std::string> texts; // "x,y,text"
    int shownChanges[2] = {0, 0};
};
Drawn drawn;

class OsdDrawTest : public OsdTest {
protected:
    void SetUp() override {
        OsdTest::SetUp();
        drawn = Drawn{};
        nowNanos = 50LL * 1000000000;
        timer_setClock(fakeClock);
        OsdDrawCallbacks callbacks{};
        callbacks.drawChar = [](int x, int y, char c, int shade, int) {
            drawn.chars.push_back(std::to_string(x) + "," + std::to_string(y) + "," + c + "," +
                                  std::to_string(shade));
        };
        callbacks.drawText = [](int x, int y, const char* text, int length, int, int) {
            std::string s(text, static_cast<size_t>(length));
            s.erase(s.find_last_not_of(' ') + 1);
            drawn.texts.push_back(std::to_string(x) + "," + std::to_string(y) + "," + s);
        };
        callbacks.shownChanged = [](int shown) { drawn.shownChanges[shown]++; };
        osd_setDrawCallbacks(callbacks);
        osd_resize(640, 480); // 79 columns, 58 rows at most, 29 open
    }
    void advance(int ms) { nowNanos += static_cast<int64_t>(ms) * 1000000; }
    // What the toggle key does when opening.
    void open() {
        osd->slideDirection = 1;
        osd_rowsShown = 0;
        osd_slideTime = static_cast<int>(timer_millis());
    }
};

TEST_F(OsdDrawTest, LayoutFromTheCallbacks) {
    EXPECT_EQ(osd->columns, 79);
    EXPECT_EQ(osd_rowsMax, 58);
    EXPECT_EQ(osd->rows, 29);
    EXPECT_EQ(osd->viewEnd, 75);
    EXPECT_EQ(osd_defaultDrawCallbacks.columns(640), 79);
    EXPECT_EQ(osd_defaultDrawCallbacks.rows(480), 60);
}

TEST_F(OsdDrawTest, OpeningSlidesOverAbout200ms) {
    open();
    osd_draw();
    EXPECT_TRUE(osd->flags & OSD_SHOWN);
    EXPECT_TRUE(osd->flags & OSD_INPUT_ACTIVE);
    EXPECT_EQ(drawn.shownChanges[1], 1);
    EXPECT_EQ(osd_rowsShown, 1);
    advance(100);
    osd_draw();
    EXPECT_GT(osd_rowsShown, 10);
    EXPECT_LT(osd_rowsShown, 29);
    // Reverse halfway: closing.
    osd->slideDirection = -1;
    advance(50);
    osd_draw();
    const int afterClosing = osd_rowsShown;
    EXPECT_LT(afterClosing, 18);
    osd->slideDirection = 1;
    advance(250);
    osd_draw();
    EXPECT_EQ(osd_rowsShown, 29);
    osd_draw();
    EXPECT_EQ(osd->slideDirection, 0);
}

TEST_F(OsdDrawTest, ClosingHidesAfterZero) {
    open();
    osd_draw();
    advance(300);
    osd_draw();
    ASSERT_EQ(osd_rowsShown, 29);
    osd->slideDirection = -1;
    osd_rowsShown--;
    advance(300);
    osd_draw();
    EXPECT_EQ(osd_rowsShown, 0);
    osd_draw(); // rows 0: switched hidden, then one more step to -1
    EXPECT_FALSE(osd->flags & OSD_SHOWN);
    EXPECT_EQ(drawn.shownChanges[0], 1);
    EXPECT_EQ(osd_rowsShown, -1);
}

TEST_F(OsdDrawTest, TextPromptAndPulse) {
    initDivisionTables();
    initLookupTables();
    osd_print("first\nsecond\n");
    open();
    osd_draw();
    advance(300);
    nowNanos = 1008LL * 1000000000 + 1000000000LL * 32 / 120 +
               1; // 32 ticks into a pulse (1008 s is a whole number of 128-tick periods): the peak
    drawn = Drawn{};
    osd_draw();
    ASSERT_EQ(osd_rowsShown, 29);
    EXPECT_NE(std::find(drawn.texts.begin(), drawn.texts.end(), "0,27,second"), drawn.texts.end());
    EXPECT_NE(std::find(drawn.texts.begin(), drawn.texts.end(), "0,26,first"), drawn.texts.end());
    EXPECT_NE(std::find(drawn.chars.begin(), drawn.chars.end(), "2,29,>,8"), drawn.chars.end())
        << ::testing::PrintToString(drawn.chars);
    nowNanos = 1008LL * 1000000000 + 1000000000LL * 96 / 120 + 1; // the trough
    drawn = Drawn{};
    osd_draw();
    EXPECT_NE(std::find(drawn.chars.begin(), drawn.chars.end(), "2,29,>,-8"), drawn.chars.end());
}

TEST_F(OsdDrawTest, DefaultCallbacksDrawThroughTheRenderer) {
    static std::vector<std::string> printed;
    printed.clear();
    rendererCalls.printext256 = [](int x, int y, int colour, int background, const char* text, int font) {
        printed.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(colour) + "," +
                          std::to_string(background) + "," + text + "," + std::to_string(font));
    };
    static uint8_t palette[256 * 4];
    for (int i = 0; i < 256; i++) {
        palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = static_cast<uint8_t>(i);
    }
    palette[77 * 4] = 190, palette[77 * 4 + 1] = 219, palette[77 * 4 + 2] = 250;
    paletteCalls.currentRgba = [] { return static_cast<const uint8_t*>(palette); };
    paletteCalls.palookupEntry = [](int pal, int colour) { return pal * 1000 + colour; };
    osd_defaultDrawCallbacks.drawCursor(1, 2, 0, 0);
    EXPECT_EQ(osd_cursorColour, 77);
    EXPECT_TRUE(printed.empty());
    osd_defaultDrawCallbacks.drawCursor(1, 2, 1, 0);
    osd_defaultDrawCallbacks.drawChar(3, 4, 'q', 0, 0);
    osd_print("^5pal five");
    osd_flushText(0);
    osd_defaultDrawCallbacks.drawText(0, 1, osd->text, 8, 0, 0);
    EXPECT_EQ(printed,
              (std::vector<std::string>{"12,22,77,-1,#,0", "28,36,77,-1,q,0", "4,12,5077,-1,pal five,0"}));
}

} // namespace
