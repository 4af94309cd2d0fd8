#include "engine/platform/input.h"
#include "engine/console/osd.h"
#include "engine/console/osd_input.h"
#include "engine/platform/sdlayer.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "tests/support/osd_testutil.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class InputTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_StopTextInput();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        log.attach();
        callbacks().clear();
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        OstravelTest::TearDown();
    }

    static std::vector<std::pair<int, int>>& callbacks() {
        static std::vector<std::pair<int, int>> calls;
        return calls;
    }
    static void recordKey(int32_t key, int32_t down) { callbacks().emplace_back(key, down); }

    static void pushKey(SDL_Scancode scancode, SDL_Keycode symbol, bool down, uint16_t modifiers = 0,
                        bool repeat = false) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = symbol;
        event.key.keysym.mod = modifiers;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    static std::string drainChars() {
        std::string text;
        while (int c = input_readChar())
            text.push_back(char(c));
        return text;
    }
    LogCapture log;
};

// The character of a key press without SDL text input, from the US layout.
struct CharCase {
    SDL_Scancode scancode;
    SDL_Keycode symbol;
    uint16_t modifiers;
    bool textInput;
    int expected;
};
constexpr CharCase charCases[] = {
    {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, false, 3},
    {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, true, 3},
    {SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL, false, 'c'},
    {SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL, true, 0},
    {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LSHIFT, false, 'C'},
    {SDL_SCANCODE_A, SDLK_a, KMOD_CAPS, false, 'A'},
    {SDL_SCANCODE_A, SDLK_a, KMOD_CAPS | KMOD_RSHIFT, false, 'a'},
    {SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT, false, '!'},
    {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, KMOD_LSHIFT, false, '"'},
    {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, KMOD_LSHIFT, false, 0}, // the console key's own character
    {SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_RSHIFT, false, '?'},
    {SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM, false, '5'},
    {SDL_SCANCODE_KP_5, SDLK_KP_5, 0, false, 0},
    {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, false, '.'},
    {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, false, '+'},
    {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, true, 13},
    {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, false, 13},
    {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, false, 27},
    {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, false, 8},
    {SDL_SCANCODE_TAB, SDLK_TAB, 0, false, 9},
    {SDL_SCANCODE_F1, SDLK_F1, 0, false, 0},
};

TEST_F(InputTest, CharacterOfAKeyFollowsTheUsLayout) {
    for (const CharCase& c : charCases)
        EXPECT_EQ(input_charForKey(c.scancode, c.symbol, c.modifiers, c.textInput, '`'), c.expected)
            << SDL_GetScancodeName(c.scancode) << " modifiers " << c.modifiers;
}

TEST_F(InputTest, LeftCtrlLetterQueuesAControlCharacterRightCtrlDoesNot) {
    pushKey(SDL_SCANCODE_C, SDLK_c, true, KMOD_LCTRL);
    pushKey(SDL_SCANCODE_C, SDLK_c, false, KMOD_LCTRL);
    pushKey(SDL_SCANCODE_C, SDLK_c, true, KMOD_RCTRL);
    // The release of a key pressed in the same pump waits for the next one.
    EXPECT_EQ(sdlayer_pumpEvents(), 0);
    EXPECT_EQ(sdlayer_pumpEvents(), 0);
    EXPECT_EQ(drainChars(), std::string("\x03"
                                        "c"));
    EXPECT_EQ(input_keyState[0x2E], 1);
}

TEST_F(InputTest, TextInputGivesTheCharacterInsteadOfTheKeyPress) {
    SDL_StartTextInput();
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    snprintf(text.text.text, sizeof text.text.text, "a");
    SDL_PushEvent(&text);
    sdlayer_pumpEvents();
    SDL_StopTextInput();
    EXPECT_EQ(drainChars(), "a");
}

// The console key's own character never reaches the queue: not from a text event (the bytes around it
// do), nor from the key's press without text input. Another symbol with it is typed.
TEST_F(InputTest, TheConsoleKeysCharacterIsNeverQueued) {
    SDL_StartTextInput();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    snprintf(text.text.text, sizeof text.text.text, "a`b~");
    SDL_PushEvent(&text);
    sdlayer_pumpEvents();
    SDL_StopTextInput();
    EXPECT_EQ(drainChars(), "ab~");
    pushKey(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true);
    pushKey(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false);
    pushKey(SDL_SCANCODE_MINUS, SDLK_MINUS, true);
    // Two pumps: a release waits for the next pump, so that the tap is seen down for one pass.
    sdlayer_pumpEvents();
    sdlayer_pumpEvents();
    EXPECT_EQ(drainChars(), "-");
}

// Pointer and trackball motion add to the relative motion only while the window has the focus and the
// mouse is grabbed; the absolute position follows the pointer always.
TEST_F(InputTest, MotionCountsOnlyInAnActiveGrabbedWindow) {
    struct Case {
        bool ball;
        uint8_t active, grabbed;
        int expectedX, expectedY;
    } cases[] = {{false, 1, 1, 7, -3}, {false, 0, 1, 0, 0}, {false, 1, 0, 0, 0},
                 {true, 1, 1, -7, 3},  {true, 0, 1, 0, 0},  {true, 1, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ball << int(c.active) << int(c.grabbed));
        input_mouseDelta = InputPoint{};
        input_appActive = c.active;
        input_mouseGrabbed = c.grabbed;
        SDL_Event event{};
        if (c.ball) {
            event.type = SDL_JOYBALLMOTION;
            event.jball.xrel = -7;
            event.jball.yrel = 3;
        } else {
            event.type = SDL_MOUSEMOTION;
            event.motion.x = 41;
            event.motion.y = 29;
            event.motion.xrel = 7;
            event.motion.yrel = -3;
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        sdlayer_pumpEvents();
        EXPECT_EQ(input_mouseDelta.x, c.expectedX);
        EXPECT_EQ(input_mouseDelta.y, c.expectedY);
        if (!c.ball) {
            EXPECT_EQ(input_mousePos.x, 41);
            EXPECT_EQ(input_mousePos.y, 29);
        }
    }
    input_mouseGrabbed = 0;
    input_appActive = 1;
}

// The wheel is the console's to scroll only while mouse input is taken: without it the pump leaves the
// wheel bits alone for later. The clipboard is pasted on the right button only into an open console;
// with the console closed the button stays the program's.
TEST_F(InputTest, TheWheelAndTheClipboardGoToTheConsoleOnlyWhenItTakesThem) {
    static int scrolls, pastes;
    static int consoleOpen;
    scrolls = pastes = consoleOpen = 0;
    consoleInputCalls.scrollWheel = [] { scrolls++; };
    consoleInputCalls.pasteClipboard = [](char*) { pastes++; };
    consoleInputCalls.takesInput = [] { return consoleOpen; };

    input_mouseActive = 0;
    input_mouseButtons = INPUT_MOUSE_WHEEL_DOWN | INPUT_MOUSE_X1;
    input_consumeWheel = 1;
    sdlayer_pumpEvents();
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(input_mouseButtons, INPUT_MOUSE_WHEEL_DOWN | INPUT_MOUSE_X1);
    EXPECT_EQ(input_consumeWheel, 0);
    input_mouseActive = 1;
    input_consumeWheel = 1;
    sdlayer_pumpEvents();
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(input_mouseButtons, INPUT_MOUSE_X1);

    ASSERT_EQ(SDL_SetClipboardText("pasted"), 0) << SDL_GetError();
    ASSERT_TRUE(SDL_HasClipboardText());
    input_mouseButtons = INPUT_MOUSE_RIGHT;
    sdlayer_pumpEvents();
    EXPECT_EQ(pastes, 0) << "the console is closed";
    EXPECT_EQ(input_mouseButtons, INPUT_MOUSE_RIGHT);
    consoleOpen = 1;
    sdlayer_pumpEvents();
    EXPECT_EQ(pastes, 1);
    input_mouseActive = 0;
}

// The wait for the next event leaves the event to the pump; without one it gives up at its deadline.
TEST_F(InputTest, WaitForEventLeavesTheEventQueued) {
    EXPECT_EQ(sdlayer_waitForEvent(0), 0);
    EXPECT_EQ(sdlayer_waitForEvent(1), 0);
    pushKey(SDL_SCANCODE_K, SDLK_k, true);
    EXPECT_EQ(sdlayer_waitForEvent(1000), 1);
    EXPECT_EQ(sdlayer_waitForEvent(0), 1);
    // SDL's own pump inside the wait may leave its poll marker ahead of the event: a second pump, as
    // the waiting loops' next turn, takes it.
    sdlayer_pumpEvents();
    sdlayer_pumpEvents();
    EXPECT_EQ(drainChars(), "k");
    EXPECT_EQ(sdlayer_waitForEvent(0), 0);
    // The wait without a deadline returns once an event is queued, and 0 when none can come.
    pushKey(SDL_SCANCODE_K, SDLK_k, true);
    EXPECT_EQ(sdlayer_waitForAnyEvent(), 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Quit();
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
    EXPECT_EQ(sdlayer_waitForAnyEvent(), 0);
}

// The feed (tests' in-step input) is asked before every pump drains the queue and before every wait looks
// at it; what it queues is seen by that same pump or wait, and a wait it asks not to sleep returns at once.
std::vector<int> feedCalls;
bool feedPushesK; // the next call queues a K press
int feedPushingK(int waiting) {
    feedCalls.push_back(waiting);
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_K;
    event.key.keysym.sym = SDLK_k;
    if (feedPushesK) SDL_PushEvent(&event);
    feedPushesK = false;
    return 1;
}

TEST_F(InputTest, TheFeedIsAskedBeforeEachPumpAndWait) {
    feedCalls.clear();
    feedPushesK = true;
    sdlayer_eventFeed = feedPushingK;
    EXPECT_EQ(sdlayer_pumpEvents(), 0);
    EXPECT_EQ(input_keyState[0x25], 1) << "the pump that asked drained what the feed queued";
    // Nothing queued and the feed says not to sleep: the wait returns at once (else it would sleep the
    // whole 30 seconds and the test time out).
    EXPECT_EQ(sdlayer_waitForEvent(30000), 0);
    EXPECT_EQ(feedCalls, (std::vector<int>{0, 1}));
    // What the feed queues at a wait is waiting for the next pump.
    feedCalls.clear();
    feedPushesK = true;
    input_keyState[0x25] = 0;
    EXPECT_EQ(sdlayer_waitForEvent(30000), 1);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[0x25], 1);
    EXPECT_EQ(feedCalls, (std::vector<int>{1, 0}));
    // The wait without a deadline asks too, and does not sleep when told not to.
    feedCalls.clear();
    EXPECT_EQ(sdlayer_waitForAnyEvent(), 1);
    EXPECT_FALSE(SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) << "it returned without waiting for one";
    EXPECT_EQ(feedCalls, (std::vector<int>{1}));
    // The reset between tests takes the feed away.
    testreset_all();
    EXPECT_EQ(sdlayer_eventFeed, nullptr);
}

TEST_F(InputTest, PauseStaysDownAfterItsRelease) {
    input_keyCallback = recordKey;
    pushKey(SDL_SCANCODE_PAUSE, SDLK_PAUSE, true);
    pushKey(SDL_SCANCODE_PAUSE, SDLK_PAUSE, false);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[INPUT_KEY_PAUSE], 1);
    EXPECT_EQ(callbacks(), (std::vector<std::pair<int, int>>{{INPUT_KEY_PAUSE, 1}}));
}

TEST_F(InputTest, AutoRepeatCallsTheKeyCallbackOnce) {
    input_keyCallback = recordKey;
    pushKey(SDL_SCANCODE_X, SDLK_x, true);
    pushKey(SDL_SCANCODE_X, SDLK_x, true, 0, true);
    pushKey(SDL_SCANCODE_X, SDLK_x, true, 0, true);
    pushKey(SDL_SCANCODE_X, SDLK_x, false);
    sdlayer_pumpEvents();
    sdlayer_pumpEvents();
    EXPECT_EQ(callbacks(), (std::vector<std::pair<int, int>>{{0x2D, 1}, {0x2D, 0}}));
    EXPECT_EQ(input_keyState[0x2D], 0);
    EXPECT_EQ(drainChars(), "xxx");
}

// A question clears the key state on its way out and holds over the keys still held: their auto-repeat is
// dropped whole (no state, no callback, no character, nor the text that follows it) until the key is let
// go or pressed afresh; other keys repeat as before. Both ends of the hold, with and without text input.
TEST_F(InputTest, AKeyHeldOverFromAQuestionIsDroppedUntilLetGo) {
    struct Case {
        const char* name;
        bool textInput;
        bool endByRelease; // else by a fresh press without a release seen
    } cases[] = {{"release", false, true},
                 {"fresh press", false, false},
                 {"release, text", true, true},
                 {"fresh press, text", true, false}};
    auto pushText = [](const char* typed) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        snprintf(text.text.text, sizeof text.text.text, "%s", typed);
        SDL_PushEvent(&text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(input_keyState, 0, sizeof input_keyState);
        memset(input_keyHeldOver, 0, sizeof input_keyHeldOver);
        memset(input_keyHeld, 0, sizeof input_keyHeld);
        input_clearChars();
        callbacks().clear();
        input_keyCallback = recordKey;
        if (c.textInput) SDL_StartTextInput();
        // Space (0x39) answers; N (0x31) is held too, but the program took its state itself already; M
        // (0x32) was tapped and let go before the question ended.
        pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
        pushKey(SDL_SCANCODE_N, SDLK_n, true);
        pushKey(SDL_SCANCODE_M, SDLK_m, true);
        sdlayer_pumpEvents();
        pushKey(SDL_SCANCODE_M, SDLK_m, false);
        sdlayer_pumpEvents();
        input_keyState[0x31] = 0;
        input_clearKeysHoldingOver();
        EXPECT_EQ(input_keyState[0x39], 0);
        EXPECT_EQ(input_keyHeldOver[0x39], 1);
        EXPECT_EQ(input_keyHeldOver[0x31], 1) << "held by the hand, its state taken";
        EXPECT_EQ(input_keyHeldOver[0x32], 0) << "let go before";
        input_clearChars();
        callbacks().clear();

        // The repeats of the held keys do nothing; a key pressed meanwhile repeats as it always did.
        pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true, 0, true);
        if (c.textInput) pushText(" ");
        pushKey(SDL_SCANCODE_N, SDLK_n, true, 0, true);
        if (c.textInput) pushText("n");
        pushKey(SDL_SCANCODE_B, SDLK_b, true);
        if (c.textInput) pushText("b");
        pushKey(SDL_SCANCODE_B, SDLK_b, true, 0, true);
        if (c.textInput) pushText("b");
        pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true, 0, true);
        if (c.textInput) pushText(" ");
        sdlayer_pumpEvents();
        EXPECT_EQ(input_keyState[0x39], 0);
        EXPECT_EQ(input_keyState[0x31], 0);
        EXPECT_EQ(input_keyState[0x30], 1);
        EXPECT_EQ(callbacks(), (std::vector<std::pair<int, int>>{{0x30, 1}}));
        EXPECT_EQ(drainChars(), "bb");
        callbacks().clear();

        // Let go (or pressed afresh, its release lost): Space acts again, N stays held over.
        if (c.endByRelease) {
            pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
            sdlayer_pumpEvents();
            EXPECT_EQ(input_keyHeldOver[0x39], 0);
            pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true, 0, true); // a repeat after a lost press
            sdlayer_pumpEvents();
            EXPECT_EQ(input_keyState[0x39], 1) << "no longer held over";
            input_keyState[0x39] = 0;
            callbacks().clear();
            input_clearChars();
        }
        pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
        if (c.textInput) pushText(" ");
        pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true, 0, true);
        if (c.textInput) pushText(" ");
        pushKey(SDL_SCANCODE_N, SDLK_n, true, 0, true);
        if (c.textInput) pushText("n");
        sdlayer_pumpEvents();
        EXPECT_EQ(input_keyState[0x39], 1);
        EXPECT_EQ(input_keyState[0x31], 0);
        EXPECT_EQ(callbacks(), (std::vector<std::pair<int, int>>{{0x39, 1}}));
        EXPECT_EQ(drainChars(), "  ");
        EXPECT_EQ(input_keyHeldOver[0x31], 1);
        if (c.textInput) SDL_StopTextInput();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// One key: only its own state is taken and held over, under the key it is stored as; a key that is not
// down is not held over.
TEST_F(InputTest, OneKeyHeldOverUnderItsRemappedKey) {
    input_keyRemap[0x15] = 0x16; // Y stored as U
    input_keyState[0x16] = 1;
    input_keyState[0x31] = 1;
    input_clearKeyHoldingOver(0x15);
    EXPECT_EQ(input_keyState[0x16], 0);
    EXPECT_EQ(input_keyHeldOver[0x16], 1);
    EXPECT_EQ(input_keyHeldOver[0x15], 0);
    EXPECT_EQ(input_keyState[0x31], 1) << "another key";
    EXPECT_EQ(input_keyHeldOver[0x31], 0);
    input_clearKeyHoldingOver(0x39);
    EXPECT_EQ(input_keyHeldOver[0x39], 0) << "not down";
    // The repeat of the key pressed as Y is dropped; U's own state stays clear.
    input_keyCallback = recordKey;
    pushKey(SDL_SCANCODE_Y, SDLK_y, true, 0, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[0x16], 0);
    EXPECT_TRUE(callbacks().empty());
    EXPECT_EQ(drainChars(), "");
}

// A press is numbered only when it is fresh (not a held key's auto-repeat), also when the key's state
// was cleared by the program and the repeat sets it again; the characters of a repeat, and the text
// input that follows a repeat, are marked so that a question can skip them. The numbering wraps.
TEST_F(InputTest, FreshPressesAreNumberedAndRepeatedCharactersMarked) {
    input_pressCount = 0xFFFFFFFEu; // the count wraps on the second press below
    const uint32_t before = input_pressCount;
    pushKey(SDL_SCANCODE_X, SDLK_x, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_pressCount, before + 1);
    EXPECT_TRUE(input_keyPressedSince(0x2D, before));
    EXPECT_FALSE(input_keyPressedSince(0x1E, before)) << "another key";

    // A question appears, the program takes the key's state; the held key repeats.
    const uint32_t shown = input_pressCount;
    input_keyState[0x2D] = 0;
    pushKey(SDL_SCANCODE_X, SDLK_x, true, 0, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[0x2D], 1) << "a repeat sets a cleared state again";
    EXPECT_EQ(input_pressCount, shown);
    EXPECT_FALSE(input_keyPressedSince(0x2D, shown));
    // The first character was typed, the second repeated.
    EXPECT_EQ(input_readPressedChar(), 'x');
    EXPECT_EQ(input_readPressedChar(), 0);

    // Released and pressed again: fresh, across the wrap of the count. A press while the state is still
    // set (its release was never seen) is fresh too.
    pushKey(SDL_SCANCODE_X, SDLK_x, false);
    sdlayer_pumpEvents();
    EXPECT_FALSE(input_keyPressedSince(0x2D, shown)) << "released";
    pushKey(SDL_SCANCODE_X, SDLK_x, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_pressCount, 0u);
    EXPECT_TRUE(input_keyPressedSince(0x2D, shown));
    const uint32_t again = input_pressCount;
    pushKey(SDL_SCANCODE_X, SDLK_x, true);
    sdlayer_pumpEvents();
    EXPECT_TRUE(input_keyPressedSince(0x2D, again));

    // Remapped keys are numbered under the key they are stored as.
    input_keyRemap[0x1E] = 0x30;
    const uint32_t remapped = input_pressCount;
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyPressedAt[0x30], input_pressCount);
    EXPECT_EQ(input_keyPressedAt[0x1E], 0u);
    EXPECT_TRUE(input_keyPressedSince(0x1E, remapped));
    input_clearChars();

    // With text input: the text after a repeated press is repeated, text of its own (an input method's)
    // after it is typed; a repeat's characters before a typed one are skipped, the typed one is read.
    SDL_StartTextInput();
    auto pushText = [](const char* typed) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        snprintf(text.text.text, sizeof text.text.text, "%s", typed);
        SDL_PushEvent(&text);
    };
    pushKey(SDL_SCANCODE_Y, SDLK_y, true, 0, true);
    pushText("y");
    pushText("n");
    pushKey(SDL_SCANCODE_Y, SDLK_y, true, 0, true);
    pushText("y");
    pushKey(SDL_SCANCODE_Y, SDLK_y, false);
    pushText("j");
    sdlayer_pumpEvents();
    sdlayer_pumpEvents(); // the release of a key that went down in a pump waits for the next
    SDL_StopTextInput();
    EXPECT_EQ(input_readPressedChar(), 'n');
    EXPECT_EQ(input_readPressedChar(), 'j');
    EXPECT_EQ(input_readPressedChar(), 0);
    // Plain reading still takes every character, repeated or not.
    pushKey(SDL_SCANCODE_Z, SDLK_z, true);
    pushKey(SDL_SCANCODE_Z, SDLK_z, true, 0, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(drainChars(), "zz");
    // A slot used again by a typed character loses the mark of the repeat it held.
    input_clearChars();
    for (int k = 0; k < INPUT_CHAR_QUEUE_SIZE + 5; k++) {
        input_queueChar('r', true);
        EXPECT_EQ(input_readPressedChar(), 0);
    }
    input_queueChar('t');
    EXPECT_EQ(input_readPressedChar(), 't');
}

// A tap shorter than a frame (press and release queued before one pump) is seen down for one pump and
// up after the next, in order, with the events queued behind it; the same for a mouse click. A key
// the console takes is not held back.
TEST_F(InputTest, ATapWithinOnePumpIsSeenDownForOnePump) {
    input_keyCallback = recordKey;
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    pushKey(SDL_SCANCODE_A, SDLK_a, false);
    pushKey(SDL_SCANCODE_B, SDLK_b, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[0x1E], 1);
    EXPECT_EQ(input_keyState[0x30], 0);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[0x1E], 0);
    EXPECT_EQ(input_keyState[0x30], 1);
    EXPECT_EQ(callbacks(), (std::vector<std::pair<int, int>>{{0x1E, 1}, {0x1E, 0}, {0x30, 1}}));

    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    ASSERT_EQ(SDL_PushEvent(&click), 1);
    click.type = SDL_MOUSEBUTTONUP;
    ASSERT_EQ(SDL_PushEvent(&click), 1);
    sdlayer_pumpEvents();
    EXPECT_NE(input_mouseButtons & INPUT_MOUSE_LEFT, 0);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_mouseButtons & INPUT_MOUSE_LEFT, 0);
}

TEST_F(InputTest, RemappedKeySetsItsTarget) {
    input_keyRemap[0x1E] = 0x30;
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[0x30], 1);
    EXPECT_EQ(input_keyState[0x1E], 0);
}

TEST_F(InputTest, AKeyTheConsoleTakesLeavesTheKeyStateAlone) {
    osd_init();
    input_keyCallback = recordKey;
    pushKey(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true);
    sdlayer_pumpEvents();
    ASSERT_TRUE(osd_takesInput());
    EXPECT_EQ(drainChars(), ""); // the console key's own character is never typed
    pushKey(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false);
    pushKey(SDL_SCANCODE_Q, SDLK_q, true);
    pushKey(SDL_SCANCODE_Q, SDLK_q, false);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[0x10], 0);
    EXPECT_TRUE(callbacks().empty());
    EXPECT_STREQ(osd->editBuffer, "q");
    EXPECT_EQ(drainChars(), "");

    // Escape closes it and keys reach the program again at once.
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    pushKey(SDL_SCANCODE_Q, SDLK_q, true);
    sdlayer_pumpEvents();
    EXPECT_FALSE(osd_takesInput());
    EXPECT_EQ(input_keyState[0x10], 1);
    EXPECT_EQ(drainChars(), "q");
}

TEST_F(InputTest, ToggleKeyReleasesEveryKeyHeldDown) {
    osd_init();
    input_keyCallback = recordKey;
    pushKey(SDL_SCANCODE_W, SDLK_w, true);
    pushKey(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_keyState[0x11], 0);
    EXPECT_EQ(callbacks(), (std::vector<std::pair<int, int>>{{0x11, 1}, {0x11, 0}}));
}

struct ResizeCall {
    int calls = 0, fullscreen = -1, width = 0, height = 0, bitsPerPixel = 0, upscale = 0;
};
ResizeCall resize3d, resize2d;

TEST_F(InputTest, ResizeIsAppliedAfterThePumpWhileNoFrameIsLocked) {
    resize3d = resize2d = ResizeCall{};
    videoCalls.modeTag = [] { return 200; };
    platformCalls.switchTo3d = [](int fs, int w, int h, int depth, int upscale) {
        resize3d = ResizeCall{resize3d.calls + 1, fs, w, h, depth, upscale};
        return 0;
    };
    platformCalls.switchTo2d = [](int fs, int w, int h, int upscale) {
        resize2d = ResizeCall{resize2d.calls + 1, fs, w, h, 0, upscale};
        return 0;
    };
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_RESIZED;
    event.window.data1 = 1023;
    event.window.data2 = 767;

    uint8_t lockedFrame[4];
    frameBuffer = lockedFrame;
    SDL_PushEvent(&event);
    sdlayer_pumpEvents();
    EXPECT_EQ(resize3d.calls, 0);
    EXPECT_EQ(sdlayer_pendingResize[0], 1022);
    EXPECT_EQ(sdlayer_pendingResize[1], 766);

    frameBuffer = nullptr;
    sdlayer_pumpEvents();
    EXPECT_EQ(resize3d.calls, 1);
    EXPECT_EQ(resize3d.width, 1022);
    EXPECT_EQ(resize3d.height, 766);
    EXPECT_EQ(resize3d.bitsPerPixel, bpp);
    EXPECT_EQ(resize2d.calls, 0);
    EXPECT_EQ(sdlayer_pendingResize[0], 0);

    videoCalls.modeTag = [] { return 0; };
    SDL_PushEvent(&event);
    sdlayer_pumpEvents();
    EXPECT_EQ(resize2d.calls, 1);
    EXPECT_EQ(resize2d.width, 1022);
    EXPECT_EQ(resize3d.calls, 1);
}

void pushWindowEvent(uint8_t kind, int32_t data1 = 0, int32_t data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// The window events other than a resize, one after another through the pump: each changes exactly the
// state it stands for.
TEST_F(InputTest, WindowEventsKeepTheWindowState) {
    fullscreen = 0;
    windowPosX = windowPosY = 0;
    windowPosValid = 0;
    input_appActive = input_mouseInWindow = 1;
    sdlayer_minimized = 0;
    struct Step {
        const char* name;
        uint8_t kind;
        int32_t data1, data2;
        int posX, posY, posValid, minimized, active, inWindow;
    };
    const Step steps[] = {
        {"moved", SDL_WINDOWEVENT_MOVED, 120, 45, 120, 45, 1, 0, 1, 1},
        {"minimised", SDL_WINDOWEVENT_MINIMIZED, 0, 0, 120, 45, 1, 1, 1, 1},
        {"restored", SDL_WINDOWEVENT_RESTORED, 0, 0, 120, 45, 1, 0, 1, 1},
        {"minimised again", SDL_WINDOWEVENT_MINIMIZED, 0, 0, 120, 45, 1, 1, 1, 1},
        {"maximised", SDL_WINDOWEVENT_MAXIMIZED, 0, 0, 120, 45, 1, 0, 1, 1},
        {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, 120, 45, 1, 0, 0, 1},
        {"focus gained", SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, 120, 45, 1, 0, 1, 1},
        {"pointer left", SDL_WINDOWEVENT_LEAVE, 0, 0, 120, 45, 1, 0, 1, 0},
        {"pointer entered", SDL_WINDOWEVENT_ENTER, 0, 0, 120, 45, 1, 0, 1, 1},
        {"moved again", SDL_WINDOWEVENT_MOVED, -30, 700, -30, 700, 1, 0, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        pushWindowEvent(step.kind, step.data1, step.data2);
        sdlayer_pumpEvents();
        EXPECT_EQ(windowPosX, step.posX);
        EXPECT_EQ(windowPosY, step.posY);
        EXPECT_EQ(windowPosValid, step.posValid);
        EXPECT_EQ(sdlayer_minimized, step.minimized);
        EXPECT_EQ(input_appActive, step.active);
        EXPECT_EQ(input_mouseInWindow, step.inWindow);
    }
    // A fullscreen window's moves are not its windowed position.
    fullscreen = 1;
    pushWindowEvent(SDL_WINDOWEVENT_MOVED, 5, 6);
    sdlayer_pumpEvents();
    EXPECT_EQ(windowPosX, -30);
    EXPECT_EQ(windowPosY, 700);
    fullscreen = 0;
}

TEST_F(InputTest, TwoQuitEventsAndAMotionReturnMinusOne) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    SDL_PushEvent(&quit);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 17;
    motion.motion.y = 9;
    SDL_PushEvent(&motion);
    EXPECT_EQ(sdlayer_pumpEvents(), -1);
    EXPECT_EQ(input_quitRequested, 1);
    EXPECT_EQ(input_mousePos.x, 17);
    EXPECT_EQ(input_mousePos.y, 9);
    EXPECT_EQ(sdlayer_pumpEvents(), 0);
}

TEST_F(InputTest, MouseButtonsAndWheelBits) {
    const struct {
        uint8_t button;
        int bit;
    } buttons[] = {{1, 0x1}, {2, 0x4}, {3, 0x2}, {4, 0x8}, {5, 0x40}, {6, 0}};
    for (const auto& b : buttons) {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = b.button;
        SDL_PushEvent(&event);
        sdlayer_pumpEvents();
        EXPECT_EQ(input_mouseButtons, b.bit) << int(b.button);
        event.type = SDL_MOUSEBUTTONUP;
        SDL_PushEvent(&event);
        sdlayer_pumpEvents();
        EXPECT_EQ(input_mouseButtons, 0);
    }
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    SDL_PushEvent(&wheel);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_mouseButtons, INPUT_MOUSE_WHEEL_UP);
    sdlayer_pumpEvents();
    EXPECT_EQ(input_mouseButtons, INPUT_MOUSE_WHEEL_UP); // kept until a frame consumes it
    input_mouseActive = 1;
    input_consumeWheel = 1;
    sdlayer_pumpEvents();
    EXPECT_EQ(input_mouseButtons, 0);
    EXPECT_EQ(input_consumeWheel, 0);
}

TEST_F(InputTest, CharacterQueueHoldsSixtyThreeCharacters) {
    for (int i = 0; i < 70; i++)
        input_queueChar(uint8_t('A' + i % 26));
    const std::string text = drainChars();
    EXPECT_EQ(text.size(), 63u);
    EXPECT_EQ(text.substr(0, 3), "ABC");
    EXPECT_EQ(input_readChar(), 0);
}

TEST_F(InputTest, MouseReadsNeedActiveGrabbedInput) {
    input_mouseDelta = InputPoint{5, -3};
    input_mouseButtons = INPUT_MOUSE_LEFT;
    int32_t x = 1, y = 1;
    input_readMouseDelta(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(input_readMouseButtons(), 0);
    input_mouseActive = 1;
    input_mouseGrabbed = 1;
    input_readMouseDelta(&x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -3);
    input_readMouseDelta(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(input_readMouseButtons(), INPUT_MOUSE_LEFT);
    input_mouseInWindow = 0;
    EXPECT_EQ(input_readMouseButtons(), 0);
}

TEST_F(InputTest, GrabWithoutFocusOnlyStoresTheState) {
    input_mouseActive = 1;
    input_appActive = 0;
    input_mouseDelta = InputPoint{4, 4};
    sdlayer_setMouseCapture(1);
    EXPECT_EQ(input_mouseGrabbed, 1);
    EXPECT_EQ(input_grabWanted, 1);
    EXPECT_EQ(input_mouseDelta.x, 0);
    sdlayer_setMouseCapture(2); // cursor only
    EXPECT_EQ(input_mouseGrabbed, 1);
    sdlayer_setMouseCapture(0);
    EXPECT_EQ(input_mouseGrabbed, 0);
    EXPECT_EQ(input_grabWanted, 0);
    input_mouseGrabbed = 1;
    sdlayer_releaseInput();
    EXPECT_EQ(input_mouseGrabbed, 0);
    EXPECT_EQ(input_mouseActive, 0);
}

TEST_F(InputTest, DroppedFileReachesTheCallback) {
    static std::string dropped;
    dropped.clear();
    input_dropFileCallback = [](const char* path) { dropped = path; };
    SDL_Event event{};
    event.type = SDL_DROPFILE;
    event.drop.file = SDL_strdup("/tmp/e1m1.map");
    SDL_PushEvent(&event);
    sdlayer_pumpEvents();
    EXPECT_EQ(dropped, "/tmp/e1m1.map");
}

// ---- controllers ----

class ControllerTest : public InputTest {
protected:
    void TearDown() override {
        sdlayer_releaseInput();
        if (virtualIndex >= 0) SDL_JoystickDetachVirtual(virtualIndex);
        InputTest::TearDown();
    }
    void attachVirtualPad() {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Ostravel Test Pad";
        virtualIndex = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(virtualIndex, 0) << SDL_GetError();
    }
    int virtualIndex = -1;
};

TEST_F(ControllerTest, NoDeviceIsLogged) {
    sdlayer_initInput(nullptr);
    EXPECT_TRUE(log.contains("No game controllers found."));
    EXPECT_EQ(input_joystickCount, 0);
}

TEST_F(ControllerTest, VirtualGameControllerIsFoundAndOpened) {
    attachVirtualPad();
    sdlayer_initInput(nullptr);
    EXPECT_TRUE(log.contains("Game controllers:"));
    EXPECT_TRUE(log.contains("  1. Ostravel Test Pad"));
    EXPECT_TRUE(log.contains("Using controller: Ostravel Test Pad ["));
    EXPECT_EQ(input_controllerFlags & INPUT_CONTROLLER_IS_GAMECONTROLLER, INPUT_CONTROLLER_IS_GAMECONTROLLER);
    EXPECT_EQ(input_axisCount, 6);
    EXPECT_GE(input_buttonCount, 15);
    EXPECT_EQ(input_joystickCount, 1);
    EXPECT_FALSE(log.contains("Loaded game controller database.")); // no file here
}

TEST_F(ControllerTest, OneLineMappingDatabaseIsLoaded) {
    const std::string path = tempDir() + "/gamecontrollerdb.txt";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("03000000de2800000112000001000000,Ostravel Mapped Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n", file);
    fclose(file);
    ASSERT_GE(vfs_addSearchDir(tempDir().c_str(), 0), 0);
    attachVirtualPad();
    sdlayer_initInput(nullptr);
    EXPECT_TRUE(log.contains("Loaded game controller database."));
    EXPECT_EQ(input_controllerDbLoaded, 1);
}

TEST_F(ControllerTest, HotplugHandlerRunsWhenTheDeviceCountChanges) {
    static int hotplugCalls;
    hotplugCalls = 0;
    sdlayer_initInput([] { hotplugCalls++; });
    EXPECT_EQ(input_joystickCount, 0);
    attachVirtualPad();
    sdlayer_pumpEvents();
    EXPECT_GE(hotplugCalls, 1);
    // A handler that rescans makes the counts agree again: further events change nothing.
    sdlayer_initControllers();
    const int calls = hotplugCalls;
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    SDL_PushEvent(&added);
    sdlayer_pumpEvents();
    EXPECT_EQ(hotplugCalls, calls);
}

} // namespace
