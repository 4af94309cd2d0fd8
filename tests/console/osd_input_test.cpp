/*
 * Feeds synthetic keys, characters, clipboard text and wheel movements to the console and checks
 * the edit line, history, queue, completion and scrolling that result. Text and control characters
 * go through osd_handleChar, while arrows, Insert, Delete, Escape and the toggle key go through
 * osd_handleKey as presses and releases. Both change the one global console record, so the tests
 * read results straight from osd, osd_rowsShown and the captured log. The fixture first marks the
 * console as taking input, because otherwise both handlers hand the input back. Entered lines only
 * wait in a queue until osd_runQueued, whereas pasted lines run at once.
 */
#include "engine/platform/input.h"
#include "engine/console/osd_input.h"
#include "tests/support/osd_testutil.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

constexpr int keyLeft = 0xCB, keyHome = 0xC7, keyInsert = 0xD2, keyDelete = 0xD3, keyUp = 0xC8,
              keyDown = 0xD0, keyCtrl = 0x1D, keyToggle = 0x29, keyEscape = 0x01;

class OsdInputTest : public OsdTest {
protected:
    void SetUp() override {
        OsdTest::SetUp();
        // Without this flag osd_handleChar returns the character and osd_handleKey returns 2, and
        // nothing reaches the edit line.
        osd->flags |= OSD_INPUT_ACTIVE;
    }
    // Control bytes travel the same way as letters, so one string can mix typing and editing: "set
    // foo\x17" types seven characters and then sends Ctrl-W.
    static void type(const std::string& text) {
        for (char c : text)
            osd_handleChar(uint8_t(c));
    }
    // Each press is followed by its release, so no key stays held for the next step. A test that
    // needs a held key, such as Ctrl, calls osd_handleKey itself.
    static void press(int key, int times = 1) {
        for (int i = 0; i < times; i++) {
            osd_handleKey(key, 1);
            osd_handleKey(key, 0);
        }
    }
    // Takes its length from lineLength, not from the terminator, so a missing terminator would not
    // show here.
    static std::string line() { return std::string(osd->editBuffer, size_t(osd->lineLength)); }
    static void enter(const std::string& text) {
        type(text);
        osd_handleChar(13);
    }
};

// One edit, run on an empty line in insert mode, with the text and cursor position it must leave.
struct EditCase {
    const char* name;
    std::function<void()> edit;
    std::string line;
    int cursor;
};

TEST_F(OsdInputTest, LineEditingCases) {
    const auto type = [](const std::string& text) { OsdInputTest::type(text); };
    const auto press = [](int key, int times = 1) { OsdInputTest::press(key, times); };
    // The longest line the edit buffer accepts: one more letter must change neither text nor
    // cursor, in insert and in overtype mode.
    const std::string full(511, 'k');
    const EditCase cases[] = {
        {"Ctrl-W removes the word before the cursor", [&] { type("set foo\x17"); }, "set ", 4},
        {"Ctrl-W takes the spaces first", [&] { type("set foo  \x17"); }, "set ", 4},
        {"Backspace in insert mode removes", [&] { type("abc\b"); }, "ab", 2},
        {"Backspace in overtype mode only moves",
         [&] {
             type("abc");
             press(keyInsert);
             type("\b");
         },
         "abc", 2},
        {"Backspace at the start does nothing",
         [&] {
             type("ab");
             press(keyHome);
             type("\b");
         },
         "ab", 0},
        {"a full line takes no more letters", [&] { type(full + "x"); }, full, 511},
        {"a full line takes no more letters in overtype",
         [&] {
             type(full);
             press(keyInsert);
             type("x");
         },
         full, 511},
        {"overtype replaces under the cursor",
         [&] {
             type("abc");
             press(keyHome);
             press(keyInsert);
             type("x");
         },
         "xbc", 1},
        {"insert in the middle",
         [&] {
             type("ac");
             press(keyLeft);
             type("b");
         },
         "abc", 2},
        {"Ctrl-U removes before the cursor",
         [&] {
             type("hello world");
             // Five steps back from 11 put the cursor at 6, so Ctrl-U takes "hello " and the
             // cursor lands at 0.
             press(keyLeft, 5);
             type("\x15");
         },
         "world", 0},
        {"Ctrl-K cuts at the cursor",
         [&] {
             type("hello world");
             // Six steps back from 11 put the cursor at 5, before the space, so the space goes
             // with the cut.
             press(keyLeft, 6);
             type("\x0b");
         },
         "hello", 5},
        {"Delete removes under the cursor",
         [&] {
             type("abc");
             press(keyHome);
             press(keyDelete);
         },
         "bc", 0},
        {"Delete at the end does nothing",
         [&] {
             type("abc");
             press(keyDelete);
         },
         "abc", 3},
        {"Ctrl-A and Ctrl-E",
         [&] {
             type("abc\x01");
             type("x\x05y");
         },
         "xabcy", 5},
        {"Ctrl-B and Ctrl-F", [&] { type("abc\x02\x02\x06z"); }, "abzc", 3},
        {"Ctrl-Left goes to the previous word",
         [&] {
             type("set foo bar");
             // Ctrl is held around the arrow press and released before typing. From 11 the cursor
             // jumps to 8, the start of "bar", and the underscore moves it to 9.
             osd_handleKey(keyCtrl, 1);
             press(keyLeft);
             osd_handleKey(keyCtrl, 0);
             type("_");
         },
         "set foo _bar", 9},
        {"Ctrl-C empties the line", [&] { type("abc\x03"); }, "", 0},
        {"control characters without a meaning are ignored",
         [&] {
             // The literal is split because a hex escape takes every hex digit that follows:
             // "\x1fb" would be read as one escape.
             type("a\x07\x1f"
                  "b");
         },
         "ab", 2},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one console, and some press Insert, which would leave overtype on for
        // the next one.
        osd->flags &= ~OSD_OVERTYPE;
        // Ctrl-A moves to the start and Ctrl-K cuts from there to the end, so the old cursor
        // position does not matter.
        type("\x01\x0b"); // empty the line
        c.edit();
        EXPECT_EQ(line(), c.line);
        EXPECT_EQ(osd->cursor, c.cursor);
        // The terminator must follow the text after each edit, also after one that shortens the
        // line.
        EXPECT_EQ(strlen(osd->editBuffer), size_t(osd->lineLength));
    }
}

TEST_F(OsdInputTest, ConsumedKeysAndCharactersReturnZero) {
    EXPECT_EQ(osd_handleChar('a'), 0);
    EXPECT_EQ(osd_handleKey(0x1E, 1), 0);
    EXPECT_EQ(osd_handleKey(0x1E, 0), 0);
    osd->flags &= ~OSD_INPUT_ACTIVE;
    EXPECT_EQ(osd_handleChar('a'), 'a');
    // A key not taken gives 2 while a console exists, but 1 when there is none, as the next test
    // checks.
    EXPECT_EQ(osd_handleKey(0x1E, 1), 2);
}

TEST_F(OsdInputTest, WithoutAConsoleKeysGoOn) {
    osd_shutdown();
    EXPECT_EQ(osd_handleKey(0x1E, 1), 1);
    EXPECT_EQ(osd_handleChar('a'), 'a');
}

// At namespace scope because the callback lambda captures nothing and can only reach static
// storage. It outlives a test, hence the clear before use.
std::vector<int> shownCalls;

TEST_F(OsdInputTest, ToggleKeyOpensReleaseKeepsItOpenSecondPressCloses) {
    shownCalls.clear();
    OsdDrawCallbacks callbacks = {};
    callbacks.shownChanged = [](int shown) { shownCalls.push_back(shown); };
    osd_setDrawCallbacks(callbacks);
    osd->flags &= ~OSD_INPUT_ACTIVE;
    osd_rowsShown = -1;
    osd->rows = 10;
    // A held button and a waiting character stand for input from before the opening; both must be
    // gone once the console takes over.
    input_mouseButtons = INPUT_MOUSE_LEFT;
    input_queueChar('z');
    EXPECT_EQ(osd_handleKey(keyToggle, 1), -1);
    EXPECT_EQ(osd_rowsShown, 0);
    EXPECT_TRUE(osd_takesInput());
    EXPECT_EQ(input_mouseButtons, 0);
    EXPECT_EQ(input_readChar(), 0);
    EXPECT_EQ(osd_handleKey(keyToggle, 0), -1);
    EXPECT_TRUE(osd_takesInput());
    // The console counts as sliding because 0 rows are shown and 10 are wanted.
    EXPECT_TRUE(osd_isSliding());

    // Halfway through the slide a press reverses it.
    osd_rowsShown = 5;
    EXPECT_EQ(osd_handleKey(keyToggle, 1), -1);
    EXPECT_EQ(osd_rowsShown, 4);
    EXPECT_FALSE(osd_takesInput());

    osd_rowsShown = 10;
    // The reversal cleared the flag, so a fully open console needs it set again by hand. The
    // closing press then takes the first row off at once, from 10 to 9.
    osd->flags |= OSD_INPUT_ACTIVE;
    EXPECT_EQ(osd_handleKey(keyToggle, 1), -1);
    EXPECT_EQ(osd_rowsShown, 9);
    EXPECT_FALSE(osd_takesInput());
    // Shown changed hears of the opening, the reversal and the closing.
    EXPECT_EQ(shownCalls, (std::vector<int>{1, 0, 0}));
}

TEST_F(OsdInputTest, EscapeHandsTheKeysBack) {
    osd_rowsShown = 10;
    osd->rows = 10;
    // Escape starts the same one-row closing step as the toggle key, but returns 0 instead of -1.
    EXPECT_EQ(osd_handleKey(keyEscape, 1), 0);
    EXPECT_EQ(osd_rowsShown, 9);
    EXPECT_FALSE(osd_takesInput());
    EXPECT_EQ(osd_handleKey(0x1E, 1), 2);
}

TEST_F(OsdInputTest, EnteringLinesFillsHistoryAndQueue) {
    enter("rec one");
    enter("rec one");
    // An empty line goes into neither history nor queue. The repeated line is kept once in the
    // history but queued twice, so it still runs twice.
    enter("");
    EXPECT_EQ(osd->historyInUse, 1);
    EXPECT_EQ(osd->linesQueued, 2);
    osd_runQueued();
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|one", "rec|one"}));
    EXPECT_EQ(line(), "");
}

TEST_F(OsdInputTest, HistoryDropsTheOldestAndBrowses) {
    // The slot numbers and the 33 lines below hold only for this depth, so another value ends the
    // test here.
    ASSERT_EQ(osd->historyDepth, 32);
    for (int i = 1; i <= 33; i++)
        enter("echo " + std::to_string(i));
    EXPECT_EQ(osd->historyInUse, 32);
    // Slot 0 holds the newest line. With 33 entered and 32 kept, "echo 1" is dropped and "echo 2"
    // is the last.
    EXPECT_STREQ(osd->history[0], "echo 33");
    EXPECT_STREQ(osd->history[31], "echo 2");
    EXPECT_EQ(osd->history[32], nullptr);
    EXPECT_EQ(osd->linesEntered, 33);
    // The queue holds osdhistorydepth lines: the 33rd pushed out the first.
    EXPECT_TRUE(
        log.contains("Buffer full! Consider increasing 'osdhistorydepth' beyond current value of 32."));

    press(keyUp);
    EXPECT_EQ(line(), "echo 33");
    press(keyUp);
    EXPECT_EQ(line(), "echo 32");
    type("\x10"); // Ctrl-P
    EXPECT_EQ(line(), "echo 31");
    press(keyDown);
    EXPECT_EQ(line(), "echo 32");
    type("\x0e"); // Ctrl-N
    EXPECT_EQ(line(), "echo 33");
    // Going down past the newest entry leaves browsing: the line is empty and the index is -1,
    // where a further press keeps it.
    press(keyDown);
    EXPECT_EQ(line(), "");
    EXPECT_EQ(osd->historyBrowse, -1);
    press(keyDown);
    EXPECT_EQ(line(), "");
    // More presses than entries: browsing stops at the oldest line, with the cursor at its end.
    press(keyUp, 40);
    EXPECT_EQ(line(), "echo 2");
    EXPECT_EQ(osd->cursor, 6);
}

TEST_F(OsdInputTest, TabListsTheConsoleCvarsThenCycles) {
    // The first Tab extends the word only to what all matches share, here "osd", and lists them.
    type("os\t");
    EXPECT_EQ(line(), "osd");
    EXPECT_TRUE(log.contains("Found 11 possible completions for \"os\":"));
    EXPECT_TRUE(log.contains("Press TAB again to cycle through matches"));
    const char* names[] = {"osdclipboard", "osdeditpal",   "osdeditshade",   "osdhistorydepth",
                           "osdlogcutoff", "osdpromptpal", "osdpromptshade", "osdrows",
                           "osdtextmode",  "osdtextpal",   "osdtextshade"};
    // Listed in alphabetical order.
    std::string listing;
    for (const std::string& logged : log.lines())
        listing += logged + "\n";
    size_t position = 0;
    for (const char* name : names) {
        // Each search starts where the previous name was found, so a name listed out of order is
        // not found.
        const size_t found = listing.find(std::string(name) + " ", position);
        ASSERT_NE(found, std::string::npos) << name;
        position = found;
    }
    for (const char* name : names) {
        type("\t");
        EXPECT_EQ(line(), name);
    }
    type("\t");
    EXPECT_EQ(line(), "osdclipboard"); // wraps
}

// With the game's style the highlight and the error prefix are the same colour code ("^14"): the
// completion list's lines are still notices, logged at info level, not counted against osdlogcutoff
// (which would stop the console's text), while a line printed with that prefix stays an error.
TEST_F(OsdInputTest, CompletionLinesAreNoErrorsWhereTheHighlightIsTheErrorColour) {
    osd_setStyle(0, 0, 0, 4, 2, 4, "^14", "^14", "^14", 0);
    osd_dispatch("osdlogcutoff 1", 0);
    // Drops what the set-up lines logged, so the error count covers the completion lists alone.
    log.clear();
    type("os\t");
    type("\x15o\t"); // Ctrl-U empties the line; a second list
    EXPECT_EQ(log.count(LOG_ERROR), 0);
    EXPECT_TRUE(log.has(LOG_INFO, "Found 11 possible completions for \"os\":"));
    EXPECT_TRUE(log.has(LOG_INFO, "Press TAB again to cycle through matches"));
    EXPECT_EQ(osd_errorCount, 0);
    // The counter-check: the same prefix through osd_printf still counts, so the zero above does
    // not come from counting being off.
    osd_printf("^14an error\n");
    EXPECT_TRUE(log.has(LOG_ERROR, "an error"));
    EXPECT_EQ(osd_errorCount, 1);
}

TEST_F(OsdInputTest, TabCompletesOnlyTheArgument) {
    type("help osdhist\t");
    EXPECT_EQ(line(), "help osdhistorydepth");
    EXPECT_EQ(osd->cursor, osd->lineLength);
}

TEST_F(OsdInputTest, TabWithoutAMatchChangesNothing) {
    type("zzq\t");
    EXPECT_EQ(line(), "zzq");
    EXPECT_FALSE(log.contains("possible completions"));
}

TEST_F(OsdInputTest, PasteRunsEveryLineWithoutEcho) {
    // Mixes line endings, has blank lines and ends without a line break; only the three lines with
    // text may run or be counted.
    char text[] = "rec a\r\nrec b\n\n\rrec c";
    input_mouseButtons = INPUT_MOUSE_RIGHT | INPUT_MOUSE_LEFT;
    osd_pasteClipboard(text);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|a", "rec|b", "rec|c"}));
    EXPECT_TRUE(log.contains("Pasted 3 lines."));
    EXPECT_FALSE(log.contains(">rec a"));
    // Only the right button is cleared by the paste; the left one stays held.
    EXPECT_EQ(input_mouseButtons, INPUT_MOUSE_LEFT);
    EXPECT_EQ(osd->execDepth, 0);
}

TEST_F(OsdInputTest, WheelScrollsTheText) {
    osd->linesInUse = 100;
    osd_rowsShown = 20;
    OsdDrawCallbacks callbacks{};
    callbacks.rows = [](int) { return 64; }; // a step of 4
    osd_setDrawCallbacks(callbacks);
    input_mouseButtons = INPUT_MOUSE_WHEEL_UP;
    osd_scrollWheel();
    EXPECT_EQ(osd->scrollOffset, 4);
    // A step of 4 would give 82, but 100 lines in use minus 20 shown allows 80. The wheel bit is
    // still set from the first scroll.
    osd->scrollOffset = 78;
    osd_scrollWheel();
    EXPECT_EQ(osd->scrollOffset, 80); // never beyond lines in use minus rows shown
    input_mouseButtons = INPUT_MOUSE_WHEEL_DOWN;
    // A step of 4 down would give -2, so the offset stops at 0.
    osd->scrollOffset = 2;
    osd_scrollWheel();
    EXPECT_EQ(osd->scrollOffset, 0);
}

} // namespace
