// The status line and the prompts through the real event pump: SDL's dummy video driver with a 640 x 480
// 8-bit 2D screen, and typed text and keys fed in step with the prompt's pumps and waits (EventFeed). The
// status rows of the frame are compared with a band painted here and printext16 of the expected text.
// The prompts' presentation and wait go through counting wrappers of the real ones.

#include "editor/views/prompts.h"

#include "editor/views/editor3d.h"
#include "editor/files/mapio.h"
#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/services/statusline.h"
#include "editor/services/taglabels.h"
#include "editor/services/tilenames.h"
#include "editor/mapops/wallpoints.h"
#include "engine/art/palette.h"
#include "engine/video/engine.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/core/memory.h"
#include "engine/files/vfs.h"
#include "engine/map/dragpoint.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"
#include "tests/support/eventfeed.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_palette.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each step reaches the prompt at its next pump (or at once when it waits for input).
FeedStep text(const char* t) {
    return feedStep({feedText(t)});
}
// A key pressed and released in one step, as a quick typist's key arrives between two pumps.
FeedStep key(SDL_Scancode scancode, SDL_Keycode symbol) {
    return feedStep({feedKey(scancode, true, symbol), feedKey(scancode, false, symbol)});
}
// The auto-repeat of a key held down (its letter typed once more).
FeedStep repeated(SDL_Scancode scancode) {
    return feedStep({feedKeyOf(scancode | kFeedRepeat)});
}
FeedStep hold(SDL_Scancode scancode, SDL_Keycode symbol) {
    return feedStep({feedKey(scancode, true, symbol)});
}
const FeedStep enter = key(SDL_SCANCODE_RETURN, SDLK_RETURN);
const FeedStep backspace = key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
const FeedStep tab = key(SDL_SCANCODE_TAB, SDLK_TAB);
const FeedStep escape = hold(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
const FeedStep windowClose = feedStep({feedQuit()});
const FeedStep mouseMove = feedStep({feedMotion(5, 5)});

int presents = 0, waits = 0, draws3D = 0, frameKeysRuns = 0;
std::vector<int32_t> waitTimeouts;
void countingPresent(int flags) {
    presents++;
    videoShowFrame(flags);
}
int countingWait(int32_t timeoutMs) {
    waits++;
    waitTimeouts.push_back(timeoutMs);
    return sdlayer_waitForEvent(timeoutMs);
}
void countingDraw3D() {
    draws3D++;
}
void countingFrameKeys() {
    frameKeysRuns++;
}
std::vector<int32_t> namesAsked;
const char* nameOf(int32_t value) {
    namesAsked.push_back(value);
    return "NAME";
}

class PromptTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_EQ(testmap_startEngine(tempDir()), 0);
        ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
        SDL_StopTextInput();
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        prompt_services.present = countingPresent;
        prompt_services.waitForEvent = countingWait;
        prompt_services.draw3DView = countingDraw3D;
        prompt_services.frameKeys = countingFrameKeys;
        // The clock moves only where a test moves it: a cursor blink would be one more refresh.
        feed.nanosecondsPerPump = 0;
        presents = waits = draws3D = frameKeysRuns = 0;
        waitTimeouts.clear();
        namesAsked.clear();
        log.attach();
    }
    void TearDown() override {
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineShutdown();
        unsetenv("SDL_VIDEODRIVER");
        OstravelTest::TearDown();
    }
    // Feeds the steps to the next prompt, one per pump; the engine's clock moves only with the pumps.
    void play(std::vector<FeedStep> steps) { feed.play(std::move(steps)); }
    // The 26 status rows of the frame.
    static std::vector<uint8_t> statusRows() {
        sdlayer_lockFrame();
        std::vector<uint8_t> rows(frameBuffer + (ydim - 26) * xdim, frameBuffer + ydim * xdim);
        sdlayer_unlockFrame();
        return rows;
    }
    // The band painted here (pairs of rows from 2D colour 25 down, black below index 2) with the text
    // drawn over it by printext16; the frame's status rows are replaced by it.
    static std::vector<uint8_t> expectedStatus(const char* text) {
        sdlayer_lockFrame();
        const int c = editorColorIndex[25];
        bool dark = false;
        for (int row = 0; row < 26; row++) {
            const int shade = c - row / 2;
            dark |= shade < 2;
            memset(frameBuffer + (ydim - 26 + row) * xdim, dark ? 0 : shade, size_t(xdim));
        }
        sdlayer_unlockFrame();
        printext16(8, ydim - 16, whiteColorIndex, -1, text, 0);
        return statusRows();
    }
    EventFeed feed;
    LogCapture log;
};

// ---- the status line ----

TEST_F(PromptTest, StatusBandForSeveralStartColours) {
    for (int c : {1, 5, 14}) {
        editorColorIndex[25] = uint8_t(c);
        editor_clearStatusLine();
        const auto rows = statusRows();
        for (int row = 0; row < 26; row++) {
            // Pair k is c - k while that is 2 or more; black from the first pair below 2 on.
            int expected = 0;
            if (c - row / 2 >= 2) expected = c - row / 2;
            for (int x = 0; x < 640; x++)
                ASSERT_EQ(rows[row * 640 + x], expected) << "colour " << c << " row " << row;
        }
    }
}

TEST_F(PromptTest, PrintmessageDrawsTheStatusLine) {
    for (int k = 0; k < 256; k++)
        editorColorIndex[k] = uint8_t(k);
    printmessage16("Deleted %d walls of sector %d", 4, 12);
    EXPECT_STREQ(statusLineText, "Deleted 4 walls of sector 12");
    const auto shown = statusRows();
    EXPECT_EQ(shown, expectedStatus("Deleted 4 walls of sector 12"));
    // A frame that repaints the status area draws the kept text again.
    editor_clearStatusLine();
    editor_drawStatusLine(statusLineText);
    EXPECT_EQ(statusRows(), shown);
}

TEST_F(PromptTest, AnEditingOperationsMessageIsDrawn) {
    testmap_addSector({{{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    dragpoint(1, 1024, 0, 0);
    editor_deletePoints(1024, 0);
    ASSERT_STREQ(statusLineText, "Point deleted");
    const auto shown = statusRows();
    EXPECT_EQ(shown, expectedStatus("Point deleted"));
}

TEST_F(PromptTest, WideScreensShowTheProgramsNameOnTheBand) {
    engineShutdown();
    ASSERT_EQ(engineInit(), 0);
    ASSERT_EQ(videoSwitchTo2d(0, 800, 600, 1), 0);
    editorColorIndex[4] = 4;
    editorColorIndex[12] = 12;
    editorColorIndex[25] = 1;
    editor_clearStatusLine();
    const auto rows = statusRows();
    const int width = 8 * int(strlen("Ostravel 0.1-dev"));
    int credit = 0;
    for (int row = 0; row < 26; row++)
        for (int x = 0; x < 800; x++) {
            const uint8_t p = rows[row * 800 + x];
            if (p == 12 || p == 4) {
                credit++;
                EXPECT_GE(x, 800 - width - 3);
            }
        }
    EXPECT_GT(credit, 50);
    // Pixel for pixel: the band painted here, the name in colour 4 at (800 - 8 * 16 - 3, 584) and again
    // in colour 12 one pixel right and one row up.
    const std::vector<uint8_t> expected = [width] {
        expectedStatus("");
        printext16(800 - width - 3, 600 - 16, 4, -1, "Ostravel 0.1-dev", 0);
        printext16(800 - width - 2, 600 - 17, 12, -1, "Ostravel 0.1-dev", 0);
        return statusRows();
    }();
    EXPECT_TRUE(rows == expected);
}

// A message after the window is gone (the mode's size still set, no frame to draw into) is kept for the
// status line and draws nothing; clearing the info panel's band does nothing either.
TEST_F(PromptTest, AMessageWithoutAFrameIsKeptAndDrawsNothing) {
    engineShutdown();
    ASSERT_GT(xdim, 0);
    ASSERT_GT(ydim, 0);
    sdlayer_lockFrame();
    ASSERT_EQ(frameBuffer, nullptr);
    sdlayer_unlockFrame();
    printmessage16("Saved board to %s.", "x.map");
    EXPECT_STREQ(statusLineText, "Saved board to x.map.");
    editor_clear2DStatusBar();
    editor_holdStatusBar(); // nothing to keep
    EXPECT_FALSE(editor_statusBarHeld());
    editor_drawHeldStatusBar();
    ASSERT_EQ(engineInit(), 0);
    ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
}

TEST_F(PromptTest, ClearingTheInfoPanelBand) {
    sdlayer_lockFrame();
    memset(frameBuffer, 9, size_t(xdim) * ydim);
    sdlayer_unlockFrame();
    editor_clear2DStatusBar();
    sdlayer_lockFrame();
    for (int y = 0; y < ydim; y++)
        EXPECT_EQ(frameBuffer[y * xdim + 5], y >= ydim - 119 && y <= ydim - 24 ? 0 : 9) << y;
    sdlayer_unlockFrame();
}

// A held band comes back over whatever the frame holds since, rows ydim - 119 .. ydim - 27 exactly (not the
// status line's rows below them, not the map's above).
TEST_F(PromptTest, AHeldBandIsDrawnBackOverTheFrame) {
    for (const auto& size : {std::pair{640, 480}, std::pair{1024, 768}}) {
        SCOPED_TRACE(size.second);
        ASSERT_EQ(videoSwitchTo2d(0, size.first, size.second, 1), 0);
        sdlayer_lockFrame();
        for (int y = 0; y < ydim; y++)
            for (int x = 0; x < xdim; x++)
                frameBuffer[size_t(y) * frameBytesPerLine + x] = uint8_t((x * 7 + y * 13) % 251 + 1);
        sdlayer_unlockFrame();
        input_mouseButtons = 0;
        memset(input_keyState, 0, sizeof input_keyState);
        editor_holdStatusBar();
        ASSERT_TRUE(editor_statusBarHeld());
        sdlayer_lockFrame();
        for (int y = 0; y < ydim; y++)
            memset(frameBuffer + size_t(y) * frameBytesPerLine, 0xFF, size_t(xdim));
        sdlayer_unlockFrame();
        EXPECT_TRUE(editor_updateStatusBarHold(0));
        editor_drawHeldStatusBar();
        sdlayer_lockFrame();
        int wrong = 0;
        for (int y = 0; y < ydim; y++)
            for (int x = 0; x < xdim; x++) {
                const bool kept = y >= ydim - 119 && y <= ydim - 27;
                const uint8_t want = kept ? uint8_t((x * 7 + y * 13) % 251 + 1) : 0xFF;
                wrong += frameBuffer[size_t(y) * frameBytesPerLine + x] != want;
            }
        sdlayer_unlockFrame();
        EXPECT_EQ(wrong, 0);
    }
    // Rows kept from one screen size are not drawn on another, wider or taller, even before the loop has
    // let them go.
    for (const auto& size : {std::pair{800, 480}, std::pair{640, 600}}) {
        SCOPED_TRACE(size.first);
        ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
        editor_holdStatusBar();
        ASSERT_TRUE(editor_statusBarHeld());
        ASSERT_EQ(videoSwitchTo2d(0, size.first, size.second, 1), 0);
        sdlayer_lockFrame();
        for (int y = 0; y < ydim; y++)
            memset(frameBuffer + size_t(y) * frameBytesPerLine, 0xFF, size_t(xdim));
        sdlayer_unlockFrame();
        editor_drawHeldStatusBar();
        sdlayer_lockFrame();
        int changed = 0;
        for (int y = 0; y < ydim; y++)
            changed +=
                int(xdim - std::count(frameBuffer + size_t(y) * frameBytesPerLine,
                                      frameBuffer + size_t(y) * frameBytesPerLine + xdim, uint8_t(0xFF)));
        sdlayer_unlockFrame();
        EXPECT_EQ(changed, 0);
    }
}

// What ends a held band: a key going down or a mouse button pressed that was not down when it was held
// (one held then counts once it was let go and comes again), a new screen size, a new clear of the band.
// The screenshot key and the modifiers alone do not: F12 and Shift + F12 take the band in the picture. A
// notice held on the line with it ends the same way, but for the band's own ends (its size, its clear), and
// it also ends with those keys, which are the user's acts all the same.
TEST_F(PromptTest, AHeldBandStaysUntilTheUserActs) {
    constexpr int kA = 0x1E, kN = 0x31, kF12 = 0x58, kF11 = 0x57, kShift = 0x2A, kRShift = 0x36,
                  kLCtrl = 0x1D, kRCtrl = 0x9D, kLAlt = 0x38, kRAlt = 0xB8;
    struct State {
        std::vector<int> keys;
        int32_t buttons;
    };
    struct Case {
        const char* what;
        State atHold;
        std::vector<State> passes; // what each pass after the hold sees
        bool held;
        std::function<void()> also; // done after the passes (null: nothing)
        bool noticeGoes = false;    // the passes end the notice though the band stays
    };
    const Case cases[] = {
        {"nothing happens", {{}, 0}, {{{}, 0}, {{}, 0}, {{}, 0}}, true, nullptr},
        {"a key held since the hold", {{kA}, 0}, {{{kA}, 0}, {{kA}, 0}}, true, nullptr},
        {"that key let go", {{kA}, 0}, {{{kA}, 0}, {{}, 0}}, true, nullptr},
        {"that key pressed again", {{kA}, 0}, {{{}, 0}, {{kA}, 0}}, false, nullptr},
        {"a new key", {{kA}, 0}, {{{kA}, 0}, {{kA, kN}, 0}}, false, nullptr},
        {"F12", {{}, 0}, {{{kF12}, 0}, {{}, 0}, {{kF12}, 0}}, true, nullptr, true},
        {"Shift, then F12 with it", {{}, 0}, {{{kShift}, 0}, {{kShift, kF12}, 0}}, true, nullptr, true},
        {"each modifier alone",
         {{}, 0},
         {{{kRShift}, 0}, {{kLCtrl}, 0}, {{kRCtrl}, 0}, {{kLAlt}, 0}, {{kRAlt}, 0}},
         true,
         nullptr,
         true},
        {"F11 beside F12", {{}, 0}, {{{kF11}, 0}}, false, nullptr},
        {"a modifier with a key", {{}, 0}, {{{kLCtrl}, 0}, {{kLCtrl, kN}, 0}}, false, nullptr},
        {"key number 0 is no key", {{}, 0}, {{{0}, 0}}, true, nullptr},
        {"the last key number", {{}, 0}, {{{INPUT_KEY_COUNT - 1}, 0}}, false, nullptr},
        {"a button held since the hold", {{}, INPUT_MOUSE_LEFT}, {{{}, INPUT_MOUSE_LEFT}}, true, nullptr},
        {"that button clicked again",
         {{}, INPUT_MOUSE_LEFT},
         {{{}, 0}, {{}, INPUT_MOUSE_LEFT}},
         false,
         nullptr},
        {"another button",
         {{}, INPUT_MOUSE_LEFT},
         {{{}, INPUT_MOUSE_LEFT | INPUT_MOUSE_RIGHT}},
         false,
         nullptr},
        {"a new screen size", {{}, 0}, {}, false, [] { ASSERT_EQ(videoSwitchTo2d(0, 800, 600, 1), 0); }},
        {"the band cleared", {{}, 0}, {}, false, [] { editor_clear2DStatusBar(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
        const auto set = [](const State& state) {
            memset(input_keyState, 0, sizeof input_keyState);
            for (int k : state.keys)
                input_keyState[k] = 1;
            input_mouseButtons = state.buttons;
        };
        set(c.atHold);
        editor_holdStatusBar();
        editor_holdNotice();
        ASSERT_TRUE(editor_statusBarHeld());
        bool held = true;
        for (const State& pass : c.passes) {
            set(pass);
            held = editor_updateStatusBarHold(pass.buttons);
        }
        if (c.also) {
            c.also();
            held = editor_updateStatusBarHold(input_mouseButtons);
        }
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(editor_statusBarHeld(), c.held);
        EXPECT_EQ(editor_noticeHeld(), (c.held && !c.noticeGoes) || c.also != nullptr) << "the notice";
        editor_releaseNotice();
    }
    // A new message on either line takes the notice's place.
    editor_holdNotice();
    printmessage16("another");
    EXPECT_FALSE(editor_noticeHeld());
    editor_holdNotice();
    editor_show3DMessage("another");
    EXPECT_FALSE(editor_noticeHeld());
    memset(input_keyState, 0, sizeof input_keyState);
    input_mouseButtons = 0;
}

TEST_F(PromptTest, MessageOverThe3dViewIs62Columns) {
    sdlayer_lockFrame();
    memset(frameBuffer, 3, size_t(xdim) * ydim);
    sdlayer_unlockFrame();
    printmessage256(0, 0, "");
    sdlayer_lockFrame();
    EXPECT_TRUE(std::all_of(frameBuffer, frameBuffer + xdim * ydim, [](uint8_t p) { return p == 3; }))
        << "62 blanks without background draw nothing";
    sdlayer_unlockFrame();
    printmessage256(0, 0, std::string(70, 'M').c_str());
    sdlayer_lockFrame();
    int lastColumn = -1;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < xdim; x++)
            if (frameBuffer[y * xdim + x] != 3) lastColumn = std::max(lastColumn, x);
    sdlayer_unlockFrame();
    EXPECT_GT(lastColumn, 61 * 8);
    EXPECT_LT(lastColumn, 62 * 8 + 2);
}

// A failure goes to the console and to the line the user looks at: the 3D message line while the 3D
// view's mode is set, the status line in another mode, no screen line before any mode.
TEST_F(PromptTest, AFailureIsShownWhereTheModeLooks) {
    const int32_t mode2D = videoModeTag;
    ASSERT_NE(mode2D, 0);
    ASSERT_NE(mode2D, int32_t(VIDEO_MODE_TAG_3D));
    struct Case {
        int32_t tag;
        const char* statusLine;
        const char* line3D;
    } cases[] = {
        {mode2D, "SAVING BOARD FAILED: 7.", ""},
        {VIDEO_MODE_TAG_3D, "", "SAVING BOARD FAILED: 7."},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        statusLineText[0] = 0;
        message3DText[0] = 0;
        log.clear();
        videoModeTag = c.tag;
        editor_reportFailure("^13SAVING BOARD FAILED: %d.", 7);
        videoModeTag = mode2D;
        EXPECT_TRUE(log.contains("SAVING BOARD FAILED: 7."));
        EXPECT_STREQ(statusLineText, c.statusLine);
        EXPECT_STREQ(message3DText, c.line3D);
    }
}

TEST_F(PromptTest, TheThreeDMessageLineHoldsItsTextForThreeSeconds) {
    auto drawnRows = [] {
        sdlayer_lockFrame();
        memset(frameBuffer, 3, size_t(xdim) * ydim);
        sdlayer_unlockFrame();
        editor_draw3DMessage();
        sdlayer_lockFrame();
        int rows = 0;
        for (int y = 0; y < ydim; y++)
            rows += std::any_of(frameBuffer + y * xdim, frameBuffer + (y + 1) * xdim,
                                [](uint8_t p) { return p != 3; });
        sdlayer_unlockFrame();
        return rows;
    };
    timer_tickCount = 5000;
    editor_show3DMessage("SAVING BOARD FAILED.");
    EXPECT_GT(drawnRows(), 0) << "drawn in the tick it was given";
    timer_tickCount = 5000 + MESSAGE3D_TICKS - 1;
    const int rows = drawnRows();
    EXPECT_GT(rows, 0);
    EXPECT_LE(rows, 10); // one line of the 8x8 font and its shadow, at the top
    timer_tickCount = 5000 + MESSAGE3D_TICKS;
    EXPECT_EQ(drawnRows(), 0);
    EXPECT_STREQ(message3DText, "");
    // A clock set back (the start-up resets it) does not keep an old message up.
    timer_tickCount = 5000;
    editor_show3DMessage("old");
    timer_tickCount = 10;
    EXPECT_EQ(drawnRows(), 0);
}

// The working folder moved to `folder` for a scope: the save's backup copy is written there.
struct PromptInFolder {
    explicit PromptInFolder(const std::string& folder) {
        moved = getcwd(previous, sizeof previous) != nullptr && chdir(folder.c_str()) == 0;
    }
    ~PromptInFolder() {
        if (moved && chdir(previous) != 0) ADD_FAILURE() << "could not return to " << previous;
    }
    char previous[4096] = {};
    bool moved = false;
};

// A save that failed in the 3D view stays on its message line long past a message's three seconds, until
// a key goes down; then the line ages as any message does. The map's folder does not exist.
TEST_F(PromptTest, AFailedSaveHoldsTheThreeDMessageLineUntilAKey) {
    // The backup copy is still written, into the working folder: the test's.
    const PromptInFolder here(tempDir());
    ASSERT_TRUE(here.moved);
    pathsearchmode = 1;
    const std::string path = tempDir() + "/no/such/folder/x.map";
    const int32_t mode2D = videoModeTag;
    const auto drawn = [] {
        sdlayer_lockFrame();
        memset(frameBuffer, 3, size_t(frameBytesPerLine) * size_t(ydim));
        sdlayer_unlockFrame();
        editor_draw3DMessage();
        sdlayer_lockFrame();
        const bool any = std::any_of(frameBuffer, frameBuffer + size_t(frameBytesPerLine) * 10,
                                     [](uint8_t p) { return p != 3; });
        sdlayer_unlockFrame();
        return any;
    };
    timer_tickCount = 5000;
    videoModeTag = VIDEO_MODE_TAG_3D;
    EXPECT_EQ(editor_saveMapWithReport(path.c_str()), -1);
    const std::string failure = "SAVING BOARD FAILED: No such file or directory.";
    EXPECT_EQ(message3DText, failure);
    for (const int32_t later : {int32_t(MESSAGE3D_TICKS), 10 * int32_t(MESSAGE3D_TICKS)}) {
        timer_tickCount = 5000 + later;
        EXPECT_TRUE(editor_updateNoticeHold(0));
        EXPECT_TRUE(drawn()) << later;
        EXPECT_EQ(message3DText, failure);
    }
    input_keyState[0x25] = 1; // K
    EXPECT_FALSE(editor_updateNoticeHold(0));
    input_keyState[0x25] = 0;
    EXPECT_FALSE(drawn());
    EXPECT_STREQ(message3DText, "");
    videoModeTag = mode2D;
}

// ---- the number prompts ----

struct NumberCase {
    const char* name;
    int32_t start, maximum, flags;
    std::vector<FeedStep> steps;
    int32_t expected;
    int16_t changed;
};

TEST_F(PromptTest, NumberPrompt2dEdgeCases) {
    const NumberCase cases[] = {
        {"digits past the maximum, Backspace", 5, 100, 0, {text("3"), text("7"), backspace, enter}, 5, 0},
        {"digits", 5, 100, 0, {text("3"), enter}, 53, 1},
        {"nine", 0, 100, 0, {text("9"), enter}, 9, 1},
        {"minus", 12, 1000, 1, {text("-"), text("5"), enter}, -125, 1},
        {"minus below the minimum", 12, 100, 1, {text("-"), text("5"), enter}, -12, 1},
        {"minus without the flag", 12, 1000, 0, {text("-"), text("5"), enter}, 125, 1},
        {"Backspace on -7", -7, 100, 1, {backspace, enter}, 0, 1},
        {"Delete (127) drops the last digit like Backspace", 53, 100, 0, {text("\x7f"), enter}, 5, 1},
        // Without the flag a negative starting value takes no digit.
        {"a digit on -7 without the flag", -7, 100, 0, {text("5"), enter}, -7, 0},
        // The digit is taken (41 is within the maximum) before Esc gives the starting value back.
        {"held Esc after a digit", 4, 100, 0, {text("1"), escape}, 4, 0},
        {"held Esc without a value", 4, 100, 8, {text("1"), escape}, PROMPT_CANCELLED, 0},
        {"a window close is dropped", 0, 100, 0, {windowClose, text("7"), enter}, 7, 1},
        {"64-bit digits", 214748364, 2147483647, 0, {text("7"), text("9"), enter}, 2147483647, 1},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        mapChanged = 0;
        memset(input_keyState, 0, sizeof input_keyState);
        play(c.steps);
        EXPECT_EQ(getnumber16("Value: ", c.start, c.maximum, c.flags, nullptr), c.expected);
        EXPECT_TRUE(feed.done()) << "the prompt ended on the last step, not before";
        EXPECT_EQ(mapChanged, c.changed);
        EXPECT_EQ(input_keyState[0x01], 0) << "the key state is cleared";
        EXPECT_EQ(input_quitRequested, 0);
    }
}

TEST_F(PromptTest, NumberPrompt2dShowsItsLineAndName) {
    play({text("3"), text("7"), backspace, enter});
    EXPECT_EQ(getnumber16("Lotag: ", 5, 100, 0, nameOf), 5);
    // Asked once per refresh: the start value, 53, and 5 again after Backspace; 537 never existed.
    EXPECT_EQ(namesAsked, (std::vector<int32_t>{5, 53, 5}));
    // The clock stands still, so the cursor is off: the last line printed again on Enter.
    EXPECT_STREQ(statusLineText, "Lotag: ^0115");
    const auto shown = statusRows();
    EXPECT_EQ(shown, expectedStatus("Lotag: ^0115"));
}

// The name function's text stands on the status line three cells after the number, in 2D colour 11:
// at 8 pixels per character of the prompt, the four of the colour code and the number's digits.
TEST_F(PromptTest, NumberPrompt2dDrawsTheNameThreeCellsAfterTheNumber) {
    struct Case {
        const char* prompt;
        const char* typed[2];
        const char* line;
        int nameX;
    } cases[] = {{"Tag: ", {"4", "2"}, "Tag: ^01142", 8 * (5 + 4 + 2)},
                 {"Lotag: ", {"7", "-"}, "Lotag: ^0117", 8 * (7 + 4 + 1)}};
    for (int k = 0; k < 256; k++)
        editorColorIndex[k] = uint8_t(255 - k);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        std::vector<uint8_t> shown;
        FeedStep capture;
        capture.action = [&shown] { shown = statusRows(); };
        play({text(c.typed[0]), text(c.typed[1]), feedStep({}), capture, enter});
        getnumber16(c.prompt, 0, 100, 0, nameOf);
        ASSERT_FALSE(shown.empty());
        std::vector<uint8_t> expected = expectedStatus(c.line);
        printext16(c.nameX, ydim - 16, editorColorIndex[11], -1, "NAME", 0);
        expected = statusRows();
        EXPECT_EQ(shown, expected);
    }
}

// Over the 3D view the prompt first blanks the top line, at most 127 characters of 8 pixels: on a screen
// wider than 1016 pixels the rest of the line is left as the view drew it. Narrower screens are
// blanked to their last whole character.
TEST_F(PromptTest, The3DPromptBlanksAtMost127CharactersOfTheTopLine) {
    struct Case {
        int width, height, blankedTo;
    } cases[] = {{1280, 720, 1016}, {1020, 600, 1016}, {1012, 600, 1008}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(videoSwitchTo2d(0, c.width, c.height, 1), 0);
        ASSERT_EQ(xdim, c.width);
        sdlayer_lockFrame();
        for (int y = 0; y < 12; y++)
            memset(frameBuffer + int64_t(y) * frameBytesPerLine, 77, size_t(xdim));
        sdlayer_unlockFrame();
        play({text("5"), enter});
        EXPECT_EQ(getnumber256("Tag: ", 0, 100, PROMPT_NO_3D_REDRAW, nullptr), 5);
        int blanked = 0, kept = 0;
        sdlayer_lockFrame();
        for (int y = 0; y < 8; y++)
            for (int x = 520; x < xdim; x++) {
                const uint8_t p = frameBuffer[int64_t(y) * frameBytesPerLine + x];
                if (x < c.blankedTo)
                    blanked += p == 0;
                else
                    kept += p == 77;
            }
        sdlayer_unlockFrame();
        EXPECT_EQ(blanked, 8 * (c.blankedTo - 520));
        EXPECT_EQ(kept, 8 * (xdim - c.blankedTo));
    }
}

TEST_F(PromptTest, LongPromptsAreCut) {
    std::string prompt;
    for (int i = 0; i < 70; i++)
        prompt.push_back(char('A' + i % 26));
    play({enter});
    EXPECT_EQ(getnumber16(prompt.c_str(), 9, 100, 0, nullptr), 9);
    EXPECT_EQ(std::string(statusLineText), prompt.substr(0, 62) + "^0119");
    // 3D: 66 characters, then the value, over the top line. The text's colour differs from the blanked
    // line's 0, so that a letter more or less changes pixels; the timer stands still with the cursor off.
    const uint8_t white = whiteColorIndex;
    whiteColorIndex = 77;
    timer_rateHz = 0;
    timer_tickCount = 0;
    play({enter});
    EXPECT_EQ(getnumber256(prompt.c_str(), 9, 100, PROMPT_NO_3D_REDRAW, nullptr), 9);
    std::vector<uint8_t> shown(size_t(xdim) * 8);
    sdlayer_lockFrame();
    memcpy(shown.data(), frameBuffer, shown.size());
    memset(frameBuffer, 0, size_t(xdim) * 12);
    sdlayer_unlockFrame();
    printext256(0, 0, whiteColorIndex, 0, (prompt.substr(0, 66) + "9").c_str(), 0);
    whiteColorIndex = white;
    EXPECT_GT(std::count(shown.begin(), shown.end(), uint8_t(77)), 0);
    sdlayer_lockFrame();
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), frameBuffer));
    sdlayer_unlockFrame();
}

const char* seventyLetters(int32_t) {
    static const std::string name(70, 'M');
    return name.c_str();
}

// The 3D prompt's name line keeps 62 characters of a longer name: its last drawn letter fills the 62nd
// cell (x 488 to 495), not one to its left or right.
TEST_F(PromptTest, The3DNameLineKeeps62CharactersOfALongName) {
    sdlayer_lockFrame();
    memset(frameBuffer, 3, size_t(xdim) * ydim);
    sdlayer_unlockFrame();
    // The shadow is drawn in colour 0: the text's own colour must differ from it and from the ground.
    const uint8_t white = whiteColorIndex;
    whiteColorIndex = 77;
    play({enter});
    EXPECT_EQ(getnumber256("Tag: ", 9, 100, PROMPT_NO_3D_REDRAW, seventyLetters), 9);
    whiteColorIndex = white;
    int first = xdim, last = -1;
    sdlayer_lockFrame();
    for (int y = 9; y < 17; y++)
        for (int x = 0; x < xdim; x++)
            if (frameBuffer[y * xdim + x] == 77) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    sdlayer_unlockFrame();
    EXPECT_LT(first, 8) << "the name starts at the left edge";
    EXPECT_GE(last, 61 * 8);
    EXPECT_LT(last, 62 * 8);
}

// The idle prompt: one refresh per change, not one per turn; between changes it waits.
TEST_F(PromptTest, AnIdlePromptPresentsOnlyWhatChanged) {
    std::vector<FeedStep> steps = {text("1")};
    for (int i = 0; i < 10; i++)
        steps.push_back(mouseMove);
    steps.push_back(text("2"));
    steps.push_back(enter);
    play(steps);
    EXPECT_EQ(getnumber16("Idle: ", 0, 1000, 0, nullptr), 12);
    EXPECT_EQ(presents, 3); // 0, 1, 12
    EXPECT_EQ(waits, 10);   // after each turn that brought no character: the ten motions
    for (int32_t t : waitTimeouts)
        EXPECT_GT(t, 0);
}

// With the timer running on a clock the test moves, the cursor's blink is the only other reason to
// draw: the wait asks for the next blink edge, 32 ticks away.
int64_t fakeNanoseconds = 0;
void fakeClock(int64_t* seconds, int64_t* nanoseconds) {
    *seconds = fakeNanoseconds / 1000000000;
    *nanoseconds = fakeNanoseconds % 1000000000;
}
int blinkWait(int32_t timeoutMs) {
    waits++;
    waitTimeouts.push_back(timeoutMs);
    fakeNanoseconds += int64_t(timeoutMs) * 1000000; // the deadline passes
    if (waits == 5) input_keyState[0x01] = 1;        // then Esc
    return 0;
}

TEST_F(PromptTest, TheCursorBlinkIsRedrawnAtItsEdges) {
    fakeNanoseconds = 1000000000;
    timer_setClock(fakeClock);
    timer_init(120);
    prompt_services.waitForEvent = blinkWait;
    EXPECT_EQ(getnumber16("Blink: ", 4, 10, 0, nullptr), 4);
    timer_setClock(nullptr);
    // One refresh at the start and one per blink edge: on, off, on, off.
    EXPECT_EQ(presents, 5);
    ASSERT_GE(waitTimeouts.size(), 2u);
    EXPECT_NEAR(waitTimeouts[1], 267, 2); // 32 ticks at 120 a second
}

// A millisecond per wait and nothing typed: the prompt shows nothing new until the blink edge, so each
// wait asks for that edge (about 267 ms at 120 ticks a second), not for the next tick.
int shortWait(int32_t timeoutMs) {
    waits++;
    waitTimeouts.push_back(timeoutMs);
    fakeNanoseconds += 1000000;
    if (waits == 3) input_keyState[0x01] = 1;
    return 0;
}

TEST_F(PromptTest, AnUnchangedPromptWaitsForTheBlinkEdge) {
    fakeNanoseconds = 1000000000;
    timer_setClock(fakeClock);
    timer_init(120);
    prompt_services.waitForEvent = shortWait;
    EXPECT_EQ(getnumber16("Idle: ", 4, 10, 0, nullptr), 4);
    timer_setClock(nullptr);
    EXPECT_EQ(presents, 1);
    ASSERT_EQ(waits, 3);
    for (int32_t t : waitTimeouts)
        EXPECT_GE(t, 250);
    // With the timer stopped there is no edge to wait for: each wait is the idle look at the key state.
    timer_rateHz = 0;
    waits = 0;
    waitTimeouts.clear();
    input_keyState[0x01] = 0;
    EXPECT_EQ(getnumber16("Idle: ", 4, 10, 0, nullptr), 4);
    ASSERT_EQ(waits, 3);
    for (int32_t t : waitTimeouts)
        EXPECT_EQ(t, 500);
}

// In 3D a value changed within the tick of the last redraw is left for the next tick: the wait asks for
// that tick's edge (at most 9 ms at 120 ticks a second), not for the blink edge.
TEST_F(PromptTest, A3DChangeWithinTheTickWaitsForTheNextTick) {
    play({text("1"), mouseMove, enter});
    timer_init(120); // the feed's clock stands still
    ASSERT_EQ(timer_tickCount & 31, 0);
    EXPECT_EQ(getnumber256("Tag: ", 0, 1000, 0, nullptr), 1);
    ASSERT_FALSE(waitTimeouts.empty());
    EXPECT_LE(waitTimeouts[0], 9);
}

int stepClockWait(int32_t timeoutMs) {
    waits++;
    waitTimeouts.push_back(timeoutMs);
    EventFeed::advanceClock(EventFeed::kTickNanoseconds); // one tick per wait
    return sdlayer_waitForEvent(timeoutMs);
}

TEST_F(PromptTest, NumberPrompt3dRedrawsTheViewAtMostOncePerTick) {
    // The clock stands still: every character lands in the same tick, so only the first refresh runs.
    play({text("1"), text("2"), text("3"), enter});
    timer_init(120); // counts from the feed's clock
    EXPECT_EQ(getnumber256("Tag: ", 0, 1000, 0, nullptr), 123);
    EXPECT_EQ(draws3D, 1);
    EXPECT_EQ(frameKeysRuns, 1);
    EXPECT_EQ(lastFrameClock3D, timer_tickCount);
    // A tick per wait: the view follows the value.
    prompt_services.waitForEvent = stepClockWait;
    draws3D = frameKeysRuns = presents = 0;
    // Each character comes when the prompt waits for input, and each wait moves the clock a tick.
    std::vector<FeedStep> steps = {text("4"), text("5"), enter};
    for (FeedStep& step : steps)
        step.pumps = FeedStep::kWhenWaiting;
    play(steps);
    EXPECT_EQ(getnumber256("Tag: ", 0, 1000, 0, nullptr), 45);
    EXPECT_EQ(draws3D, 3);
    EXPECT_EQ(frameKeysRuns, 3);
    EXPECT_EQ(presents, 3);
    // Flag 0x10: the view is left alone.
    draws3D = frameKeysRuns = 0;
    play({text("6"), enter});
    EXPECT_EQ(getnumber256("Tag: ", 0, 1000, PROMPT_NO_3D_REDRAW, nullptr), 6);
    EXPECT_EQ(draws3D, 0);
    EXPECT_EQ(frameKeysRuns, 0);
}

// With the timer stopped there are no ticks to wait for: in 3D every change is drawn at once, as in 2D.
TEST_F(PromptTest, NumberPrompt3dWithTheTimerStoppedDrawsEveryChange) {
    timer_rateHz = 0;
    play({text("1"), text("2"), enter});
    EXPECT_EQ(getnumber256("Tag: ", 0, 1000, 0, nullptr), 12);
    EXPECT_TRUE(feed.done());
    EXPECT_EQ(presents, 3); // 0, 1, 12
    EXPECT_EQ(draws3D, 3);
}

TEST_F(PromptTest, NumberPrompt3dHoldsTheAimPointAndClearsItsKeys) {
    aimPointX = 100;
    aimPointY = 50;
    aimPointPrevX = 7;
    aimPointPrevY = 8;
    play({text("2"), escape});
    EXPECT_EQ(getnumber256("Tag: ", 5, 1000, 0, nullptr), 5);
    EXPECT_EQ(aimPointX, 7);
    EXPECT_EQ(aimPointY, 8);
    EXPECT_EQ(input_mouseButtons, 0);
}

// ---- yes/no and key questions ----

struct QuestionCase {
    const char* name;
    const char* question;
    int32_t flags;
    std::vector<FeedStep> steps;
    int32_t expected;
    const char* shown;
};

TEST_F(PromptTest, YesNoQuestions) {
    const QuestionCase cases[] = {
        {"null question, Y", nullptr, 0, {text("Y")}, 1, "Are you sure?"},
        {"y", "Delete?", 0, {text("y")}, 1, "Delete?"},
        {"Space says no", "Delete?", 0, {text(" ")}, 0, "Delete?"},
        {"n says no", "Delete?", 0, {text("x"), text("n")}, 0, "Delete?"},
        {"Enter says no", "Delete?", 0, {enter}, 0, "Delete?"},
        {"Esc says no", "Delete?", 0, {escape}, 0, "Delete?"},
        {"C says no", "Delete?", 0, {hold(SDL_SCANCODE_C, SDLK_c)}, 0, "Delete?"},
        {"a window close with flag 1 says yes", "Quit?", 1, {windowClose}, 1, "Quit?"},
        {"a window close without it is dropped", "Quit?", 0, {windowClose, text("n")}, 0, "Quit?"},
        {"Esc with flag 1 says no and is taken", "Quit?", 1, {escape}, 0, "Quit?"},
        // A key held from before the question: its auto-repeat types no answer, a fresh press does.
        {"Y's auto-repeat is no answer",
         "Delete?",
         0,
         {repeated(SDL_SCANCODE_Y), repeated(SDL_SCANCODE_Y), key(SDL_SCANCODE_N, SDLK_n)},
         0,
         "Delete?"},
        {"N's auto-repeat is no answer",
         "Delete?",
         0,
         {repeated(SDL_SCANCODE_N), key(SDL_SCANCODE_Y, SDLK_y)},
         1,
         "Delete?"},
    };
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.name);
        memset(input_keyState, 0, sizeof input_keyState);
        input_quitRequested = 0;
        play(c.steps);
        EXPECT_EQ(editor_askYesNo(c.question, c.flags), c.expected);
        EXPECT_TRUE(feed.done()) << "the question ended on the last step, not before";
        EXPECT_STREQ(statusLineText, c.shown);
        EXPECT_EQ(input_keyState[0x01], 0);
        EXPECT_EQ(presents > 0, true);
    }
    EXPECT_EQ(input_quitRequested, 0);
    // A close request from before the question is no answer: only one the pump reports now is.
    input_quitRequested = 1;
    play({text("n")});
    EXPECT_EQ(editor_askYesNo("Quit?", 1), 0);
    input_quitRequested = 0;
    // A key typed before the question came is no answer to it: only what is typed while it is shown.
    SDL_Event typedBefore = feedKey(SDL_SCANCODE_Y, true, SDLK_y);
    ASSERT_EQ(SDL_PushEvent(&typedBefore), 1);
    sdlayer_pumpEvents();
    play({key(SDL_SCANCODE_N, SDLK_n)});
    EXPECT_EQ(editor_askYesNo("Typed before?", 0), 0);
    // Flags 2 and more leave the key state alone.
    play({escape});
    EXPECT_EQ(editor_askYesNo("Again?", 2), 0);
    EXPECT_EQ(input_keyState[0x01], 1);
    // Waiting costs no refreshes: one presentation per question.
    presents = 0;
    memset(input_keyState, 0, sizeof input_keyState);
    play({mouseMove, mouseMove, mouseMove, text("y")});
    EXPECT_EQ(editor_askYesNo("Sure?", 0), 1);
    EXPECT_EQ(presents, 1);
}

// Every prompt ended by a key that stays down: once it has returned, the key's auto-repeat sets no key
// state and types nothing (it would act on the caller), until the key is let go and pressed again.
TEST_F(PromptTest, TheKeyThatEndedAPromptDoesNotRepeatIntoTheCaller) {
    struct Case {
        const char* name;
        SDL_Scancode held;
        SDL_Keycode symbol;
        std::vector<FeedStep> before; // typed first
        std::function<int32_t()> ask;
        int32_t expected;
    } cases[] = {
        {"yes/no, Y", SDL_SCANCODE_Y, SDLK_y, {}, [] { return editor_askYesNo("Delete?", 0); }, 1},
        {"yes/no, Space",
         SDL_SCANCODE_SPACE,
         SDLK_SPACE,
         {},
         [] { return editor_askYesNo("Delete?", 1); },
         0},
        {"yes/no, Esc",
         SDL_SCANCODE_ESCAPE,
         SDLK_ESCAPE,
         {},
         [] { return editor_askYesNo("Delete?", 0); },
         0},
        {"key question, Z",
         SDL_SCANCODE_Z,
         SDLK_z,
         {},
         [] { return editor_promptText("a or z?", "az", 2); },
         1},
        {"key question, Esc",
         SDL_SCANCODE_ESCAPE,
         SDLK_ESCAPE,
         {},
         [] { return editor_promptText("a or z?", "az", 2); },
         -1},
        {"2D number, Enter",
         SDL_SCANCODE_RETURN,
         SDLK_RETURN,
         {text("4"), text("6")},
         [] { return getnumber16("Tag: ", 0, 100, 0, nullptr); },
         46},
        {"2D number, Esc",
         SDL_SCANCODE_ESCAPE,
         SDLK_ESCAPE,
         {text("4")},
         [] { return getnumber16("Tag: ", 5, 100, 0, nullptr); },
         5},
        {"3D number, Enter",
         SDL_SCANCODE_RETURN,
         SDLK_RETURN,
         {text("3")},
         [] { return getnumber256("Tag: ", 0, 100, 0, nullptr); },
         3},
        {"tag label, Enter",
         SDL_SCANCODE_RETURN,
         SDLK_RETURN,
         {text("d"), text("o"), text("o"), text("r")},
         [] { return getnumber16("Tag: ", 0, 32767, PROMPT_TAG_LABELS, nullptr); },
         7},
    };
    editor_tagLabelsInit();
    editor_tagLabelSet("DOOR", 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(input_keyState, 0, sizeof input_keyState);
        std::vector<FeedStep> steps = c.before;
        steps.push_back(hold(c.held, c.symbol));
        play(steps);
        EXPECT_EQ(c.ask(), c.expected);
        EXPECT_TRUE(feed.done());
        feed.stop();
        input_clearChars();
        const int key = input_scancodeToKey[c.held];
        for (int k = 0; k < 3; k++) {
            SDL_Event repeat = feedKeyOf(c.held | kFeedRepeat, c.symbol);
            ASSERT_EQ(SDL_PushEvent(&repeat), 1);
            sdlayer_pumpEvents();
        }
        EXPECT_EQ(input_keyState[key], 0);
        EXPECT_EQ(input_readChar(), 0);
        // Let go and pressed again, it acts.
        SDL_Event up = feedKeyOf(c.held | kFeedUp, c.symbol), down = feedKeyOf(c.held, c.symbol);
        ASSERT_EQ(SDL_PushEvent(&up), 1);
        sdlayer_pumpEvents();
        ASSERT_EQ(SDL_PushEvent(&down), 1);
        sdlayer_pumpEvents();
        EXPECT_EQ(input_keyState[key], 1);
        up = feedKeyOf(c.held | kFeedUp, c.symbol);
        ASSERT_EQ(SDL_PushEvent(&up), 1);
        sdlayer_pumpEvents();
        input_clearChars();
    }
}

TEST_F(PromptTest, KeyQuestions) {
    play({text("q"), text("Z")});
    EXPECT_EQ(editor_promptText("a or z?", "az", 2), 1);
    play({text("a")});
    EXPECT_EQ(editor_promptText("a or z?", "az", 2), 0);
    play({text("z"), escape});
    EXPECT_EQ(editor_promptText("a only?", "az", 1), -1) << "keys past the count do not answer";
    EXPECT_EQ(input_keyState[0x01], 0);
    // Answer keys that one character matches alike (a letter in either case): the last of them answers.
    play({text("A")});
    EXPECT_EQ(editor_promptText("a, n or A?", "anA", 3), 2);
    // The auto-repeat of a key held from before answers nothing; a fresh press does.
    play({repeated(SDL_SCANCODE_A), key(SDL_SCANCODE_Z, SDLK_z)});
    EXPECT_EQ(editor_promptText("a or z?", "az", 2), 1);
    // Esc or C already held when the question comes: no answer is read at all.
    for (const int held : {0x01, 0x2E}) {
        SCOPED_TRACE(held);
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        play({text("a")});
        input_keyState[held] = 1;
        EXPECT_EQ(editor_promptText("a or z?", "az", 2), -1);
        EXPECT_EQ(input_keyState[held], 0);
    }
}

// Backspace and Delete take back the last letter of a label.
TEST_F(PromptTest, BackspaceAndDeleteTakeBackALabelsLastLetter) {
    editor_tagLabelsInit();
    editor_tagLabelSet("DOOR", 7);
    play({text("d"), text("x"), backspace, text("y"), key(SDL_SCANCODE_DELETE, SDLK_DELETE), text("o"),
          text("o"), text("r"), enter});
    EXPECT_EQ(getnumber16("Tag: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 7);
}

// ---- labels ----

TEST_F(PromptTest, ALabelOfAnotherTagGivesThatTag) {
    editor_tagLabelsInit();
    ASSERT_EQ(editor_tagLabelSet("DOOR", 12), 0);
    play({text("7"), text("d"), text("o"), text("o"), text("r"), enter});
    EXPECT_EQ(getnumber16("Lotag: ", 3, 32767, PROMPT_TAG_LABELS, nullptr), 12);
    EXPECT_EQ(mapChanged, 1);
}

TEST_F(PromptTest, LabelCompletionWithTab) {
    editor_tagLabelsInit();
    editor_tagLabelSet("DOORBELL", 5);
    editor_tagLabelSet("DOORMAT", 6);
    play({text("d"), tab, text("b"), tab, enter});
    EXPECT_EQ(getnumber16("Tag: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 5);
    // Tab with nothing to add lists the candidates; an unknown label goes to the next free tag.
    play({text("d"), tab, tab, enter});
    EXPECT_EQ(getnumber16("Tag: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 1);
    EXPECT_STREQ(statusLineText, "Tag: dOOR_{bell,mat}");
    EXPECT_TRUE(log.contains("Automatically added label 'DOOR' for tag 1"));
    EXPECT_STREQ(editor_tagLabelOf(1), "DOOR");
    // A label given to a tag that had another one.
    play({text("r"), text("o"), text("o"), text("m"), enter});
    EXPECT_EQ(getnumber16("Tag: ", 6, 32767, PROMPT_TAG_LABELS, nullptr), 6);
    EXPECT_TRUE(log.contains("Added label 'ROOM' for tag 6, deleting old label"));
    // Esc in the entry gives up and the prompt goes on.
    play({text("x"), escape, text("4"), enter});
    EXPECT_EQ(getnumber16("Tag: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 4);
}

// Tab that completes does not list; the list comes only when there is nothing left to add. On a screen
// of 40 columns the list is cut one column before the edge.
TEST_F(PromptTest, TabListsOnlyWhenNothingIsAddedAndTheListStopsBeforeTheEdge) {
    editor_tagLabelsInit();
    editor_tagLabelSet("DOORBELL", 5);
    editor_tagLabelSet("DOORMAT", 6);
    static std::string line;
    FeedStep look;
    look.action = [] { line = labelEditLine; };
    play({text("d"), tab, look, enter});
    EXPECT_EQ(getnumber16("Tag: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 1);
    EXPECT_EQ(line, "Tag: dOOR_");
    EXPECT_TRUE(log.contains("Automatically added label 'DOOR' for tag 1"));
    EXPECT_FALSE(log.contains("deleting")); // tag 1 had no label to lose

    editor_tagLabelsInit();
    editor_tagLabelSet("ABCDEFGHIJKLMNOPQR", 5);
    editor_tagLabelSet("ACDEFGHIJKLMNOPQRS", 6);
    editor_tagLabelSet("ADEFGHIJKLMNOPQRST", 7);
    xdim = 320;
    line.clear();
    play({text("a"), tab, look, escape, enter});
    EXPECT_EQ(getnumber16("Value: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 0);
    xdim = 640;
    EXPECT_EQ(line, "Value: a_{bcdefghijklmno,cdefghijklmnop"); // 39 columns
}

// Tab completes only from labels longer than what is typed: a label equal to it is no candidate.
TEST_F(PromptTest, ALabelEqualToTheTypedTextIsNoCandidate) {
    editor_tagLabelsInit();
    editor_tagLabelSet("DOOR", 5);
    editor_tagLabelSet("DOORMAT", 6);
    play({text("d"), text("o"), text("o"), text("r"), tab, enter});
    EXPECT_EQ(getnumber16("Tag: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 6);
}

// With more than three candidates the list shows the first three (in tag order) and no more.
TEST_F(PromptTest, TheCandidateListShowsOnlyTheFirstThreeOfMore) {
    editor_tagLabelsInit();
    editor_tagLabelSet("DOORA", 5);
    editor_tagLabelSet("DOORB", 6);
    editor_tagLabelSet("DOORC", 7);
    editor_tagLabelSet("DOORD", 8);
    editor_tagLabelSet("DOORE", 9);
    play({text("d"), tab, tab, enter});
    EXPECT_EQ(getnumber16("Tag: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 1);
    EXPECT_STREQ(statusLineText, "Tag: dOOR_{a,b,c}");
}

// A label that names tag 0 gives 0, whatever value the prompt held: it is not taken as a new label for
// that value.
TEST_F(PromptTest, ALabelOfTagZeroGivesZero) {
    editor_tagLabelsInit();
    editor_tagLabelSet("ZERO", 0);
    play({text("z"), text("e"), text("r"), text("o"), enter});
    EXPECT_EQ(getnumber16("Tag: ", 7, 32767, PROMPT_TAG_LABELS, nullptr), 0);
    EXPECT_EQ(editor_tagLabelOf(7), nullptr);
    EXPECT_FALSE(log.contains("Added label"));
}

// A value past the last tag takes no label: the letters are dropped and the prompt goes on.
TEST_F(PromptTest, AValuePastTheLastTagTakesNoLabel) {
    editor_tagLabelsInit();
    play({text("x"), enter, enter});
    EXPECT_EQ(getnumber16("Tag: ", TAGLABEL_TAGS, 65535, PROMPT_TAG_LABELS, nullptr), TAGLABEL_TAGS);
    EXPECT_TRUE(feed.done());
    EXPECT_FALSE(log.contains("Added label"));
    EXPECT_LT(editor_tagOfLabel("X"), 0);
}

// The first and the last tag take a new label for the prompt's own value.
TEST_F(PromptTest, TheFirstAndTheLastTagTakeANewLabel) {
    for (const int32_t tag : {1, TAGLABEL_TAGS - 1}) {
        SCOPED_TRACE(tag);
        editor_tagLabelsInit();
        log.clear();
        play({text("r"), text("o"), text("o"), text("m"), enter});
        EXPECT_EQ(getnumber16("Tag: ", tag, 65535, PROMPT_TAG_LABELS, nullptr), tag);
        EXPECT_TRUE(feed.done());
        EXPECT_STREQ(editor_tagLabelOf(int16_t(tag)), "ROOM");
        EXPECT_TRUE(log.contains("Added label 'ROOM' for tag " + std::to_string(tag)));
    }
}

TEST_F(PromptTest, FedStepByStep) {
    struct Case {
        const char* name;
        int32_t start, maximum, flags;
        std::vector<FeedStep> steps;
        int32_t expected;
    } cases[] = {
        {"the minimum itself", 10, 100, PROMPT_ALLOW_NEGATIVE, {text("-"), text("0"), enter}, -100},
        {"past the minimum", 10, 99, PROMPT_ALLOW_NEGATIVE, {text("-"), text("0"), enter}, -10},
        {"the maximum itself", 10, 100, 0, {text("0"), enter}, 100},
        // A blank in a new tag label becomes '_'.
        {"a blank in a label", 0, 32767, PROMPT_TAG_LABELS, {text("d"), text(" "), text("x"), enter}, 1},
    };
    editor_tagLabelsInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c.steps);
        EXPECT_EQ(getnumber16("Value: ", c.start, c.maximum, c.flags, nullptr), c.expected);
        EXPECT_TRUE(feed.done());
    }
    EXPECT_STREQ(editor_tagLabelOf(1), "D_X");
    EXPECT_TRUE(log.contains("Automatically added label 'D_X' for tag 1"));
}

std::vector<FeedStep> promptsTyped(const std::string& letters) {
    std::vector<FeedStep> steps;
    for (char c : letters)
        steps.push_back(text(std::string(1, c).c_str()));
    return steps;
}

TEST_F(PromptTest, LabelEntriesTakeAtMost24Or39Characters) {
    editor_tagLabelsInit();
    snprintf(tileNames[5], sizeof tileNames[5], "%s", "ABCDEFGHIJKLMNOPQRSTUVWX"); // 24 letters
    // 26 letters, cut to what the name room holds (through a std::string: the cut is meant)
    snprintf(tileNames[6], sizeof tileNames[6], "%s", std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").c_str());
    struct Case {
        const char* name;
        int32_t start, flags;
        std::string letters;
        int32_t expected;
    } cases[] = {
        {"a tile name of 24 letters", 0, PROMPT_TILE_NAMES, "abcdefghijklmnopqrstuvwx", 5},
        // Only 24 letters are taken: the 26-letter name cannot be typed, and the first 24 name tile 5.
        {"a tile name of 26 letters", 0, PROMPT_TILE_NAMES, "abcdefghijklmnopqrstuvwxyz", 5},
        // A label of 45 letters is cut to 39 and given the next free tag.
        {"a long label", 0, PROMPT_TAG_LABELS, std::string(45, 'q'), 1},
        // A negative value takes no label: the letters do nothing.
        {"a negative value", -5, PROMPT_TAG_LABELS | PROMPT_ALLOW_NEGATIVE, "door", -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FeedStep> steps = promptsTyped(c.letters);
        steps.push_back(enter);
        play(std::move(steps));
        EXPECT_EQ(getnumber16("Value: ", c.start, 32767, c.flags, nullptr), c.expected);
        EXPECT_TRUE(feed.done());
    }
    EXPECT_STREQ(editor_tagLabelOf(1), std::string(39, 'Q').c_str());
}

// On a narrow screen the edge limits a label before its length does: 320 pixels are 40 columns, and the
// cursor stays left of column 38, so after "Value: " (7 columns) 31 letters fit.
TEST_F(PromptTest, ALabelStopsTwoColumnsBeforeTheScreensEdge) {
    editor_tagLabelsInit();
    xdim = 320; // the 2D modes start at 640 wide: only the width the entry reads is narrowed
    std::vector<FeedStep> steps = promptsTyped(std::string(39, 'q'));
    steps.push_back(enter);
    play(std::move(steps));
    EXPECT_EQ(getnumber16("Value: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 1);
    xdim = 640;
    EXPECT_STREQ(editor_tagLabelOf(1), std::string(31, 'Q').c_str());
    // Tab completes up to the same column and no further.
    const std::string long39 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM";
    editor_tagLabelsInit();
    editor_tagLabelSet(long39.c_str(), 5);
    xdim = 320;
    play({text("a"), tab, enter});
    EXPECT_EQ(getnumber16("Value: ", 0, 32767, PROMPT_TAG_LABELS, nullptr), 1);
    xdim = 640;
    EXPECT_STREQ(editor_tagLabelOf(1), long39.substr(0, 31).c_str());
}

// Without a place to keep the screen the sector question still asks (nothing is saved or put back).
TEST_F(PromptTest, ASectorQuestionWithoutASavedScreenStillAsks) {
    play({text("y")});
    EXPECT_EQ(editor_askAboutSector(nullptr, -1, "Join?"), 1);
    EXPECT_TRUE(feed.done());
}

TEST_F(PromptTest, The3DNumberPromptRestartsTheFrameClock) {
    timer_tickCount = 500;
    lastFrameClock3D = 20;
    play({text("7"), enter});
    EXPECT_EQ(getnumber256("Tag: ", 0, 100, 0, nullptr), 7);
    EXPECT_EQ(lastFrameClock3D, timer_tickCount);
    EXPECT_NE(lastFrameClock3D, 20);
    // The 2D prompt leaves it.
    lastFrameClock3D = 20;
    play({text("7"), enter});
    EXPECT_EQ(getnumber16("Tag: ", 0, 100, 0, nullptr), 7);
    EXPECT_EQ(lastFrameClock3D, 20);
}

TEST_F(PromptTest, TileNameEntry) {
    snprintf(tileNames[77], sizeof tileNames[77], "%s", "FIREEXT");
    play({text("f"), tab, enter});
    EXPECT_EQ(getnumber16("Tile: ", 0, 30463, PROMPT_TILE_NAMES, nullptr), 77);
    EXPECT_STREQ(statusLineText, "Tile: ^0110") << "the last prompt line once more";
    play({text("q"), enter, enter});
    EXPECT_EQ(getnumber16("Tile: ", 3, 30463, PROMPT_TILE_NAMES, nullptr), 3) << "no tile of that name";
    // With Esc giving no value the prompt line is not printed again: the entry's line stays.
    play({text("f"), tab, enter});
    EXPECT_EQ(getnumber16("Tile: ", 0, 30463, PROMPT_TILE_NAMES | PROMPT_ESC_NO_VALUE, nullptr), 77);
    EXPECT_STREQ(statusLineText, labelEditLine);
    EXPECT_STREQ(statusLineText, "Tile: fIREEXT_");
}

TEST_F(PromptTest, SectorQuestionFadesAroundTheSector) {
    for (int k = 0; k < 256; k++)
        editorColorIndex[k] = uint8_t(k);
    sdlayer_lockFrame();
    memset(frameBuffer, 40, size_t(xdim) * ydim);
    sdlayer_unlockFrame();
    SavedScreen saved;
    play({text("n")});
    EXPECT_EQ(editor_askAboutSector(&saved, -1, "Join?"), 0);
    ASSERT_NE(saved.pixels, nullptr);
    EXPECT_EQ(saved.pixels[100], 40);
    EXPECT_EQ(saved.width, 640);
    EXPECT_EQ(saved.height, 480);
    sdlayer_lockFrame();
    EXPECT_EQ(frameBuffer[100], uint8_t(whiteColorIndex - 25));
    sdlayer_unlockFrame();
    // The second question starts from the saved screen.
    play({text("y")});
    EXPECT_EQ(editor_askAboutSector(&saved, -1, "Delete?"), 1);
    sdlayer_lockFrame();
    EXPECT_EQ(frameBuffer[100], uint8_t(whiteColorIndex - 25));
    sdlayer_unlockFrame();
    editor_freeSavedScreen(&saved);
    EXPECT_EQ(saved.pixels, nullptr);
    EXPECT_EQ(saved.width, 0);
    editor_freeSavedScreen(&saved); // an empty record: nothing
}

// A screen of checks: blocks of 8 x 8 pixels, black where the block's row and column add up to a
// multiple of `period`, colour 40 + (x + 3 y) % 50 elsewhere (never black, 9 or the faded colour).
void paintChecks(int period) {
    sdlayer_lockFrame();
    for (int y = 0; y < ydim; y++)
        for (int x = 0; x < xdim; x++)
            frameBuffer[int64_t(y) * frameBytesPerLine + x] =
                ((x / 8 + y / 8) % period == 0) ? 0 : uint8_t(40 + (x + 3 * y) % 50);
    sdlayer_unlockFrame();
}

// A window resized while a sector question waits (the 2D mode set again at the new size, the frame
// cleared and drawn anew) leaves a copy of the old size behind: the next question takes a copy of the
// screen as it is now instead of putting the old one back, larger or smaller. Its copy is that screen,
// row by row, and the faded map area shows that screen's black blocks, not the old one's.
TEST_F(PromptTest, ASectorQuestionAfterAResizeTakesTheScreenAsItIsNow) {
    struct Case {
        int fromWidth, fromHeight, toWidth, toHeight;
    } cases[] = {{640, 480, 1024, 768}, {800, 600, 640, 480}, {640, 480, 800, 480}, {800, 600, 800, 480}};
    for (int k = 0; k < 256; k++)
        editorColorIndex[k] = uint8_t(k);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x" << c.toHeight);
        ASSERT_EQ(videoSwitchTo2d(0, c.fromWidth, c.fromHeight, 1), 0);
        ASSERT_EQ(xdim, c.fromWidth);
        paintChecks(3);
        SavedScreen saved;
        play({text("n")});
        EXPECT_EQ(editor_askAboutSector(&saved, -1, "Join?"), 0);
        ASSERT_EQ(videoSwitchTo2d(0, c.toWidth, c.toHeight, 1), 0);
        ASSERT_EQ(xdim, c.toWidth);
        ASSERT_EQ(ydim, c.toHeight);
        paintChecks(2);
        std::vector<uint8_t> now(size_t(xdim) * size_t(ydim));
        sdlayer_lockFrame();
        for (int y = 0; y < ydim; y++)
            memcpy(&now[size_t(y) * size_t(xdim)], frameBuffer + int64_t(y) * frameBytesPerLine,
                   size_t(xdim));
        sdlayer_unlockFrame();

        play({text("y")});
        EXPECT_EQ(editor_askAboutSector(&saved, -1, "Delete?"), 1);
        ASSERT_NE(saved.pixels, nullptr);
        EXPECT_EQ(saved.width, c.toWidth);
        EXPECT_EQ(saved.height, c.toHeight);
        ASSERT_GE(saved.pitch, c.toWidth);
        int copied = 0;
        for (int y = 0; y < ydim; y++)
            copied += memcmp(saved.pixels + size_t(y) * size_t(saved.pitch), &now[size_t(y) * size_t(xdim)],
                             size_t(xdim)) == 0;
        EXPECT_EQ(copied, ydim) << "rows of the copy that are the screen's";
        // Above the status area: black where this screen's checks are black, the faded colour elsewhere.
        const uint8_t faded = uint8_t(whiteColorIndex - 25);
        int wrong = 0;
        sdlayer_lockFrame();
        for (int y = 0; y < ydim - 26; y++)
            for (int x = 0; x < xdim; x++)
                wrong +=
                    frameBuffer[int64_t(y) * frameBytesPerLine + x] != ((x / 8 + y / 8) % 2 == 0 ? 0 : faded);
        sdlayer_unlockFrame();
        EXPECT_EQ(wrong, 0);
        editor_freeSavedScreen(&saved);
    }
}

} // namespace
