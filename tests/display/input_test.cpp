#include "engine/platform/input.h"
#include "engine/console/osd.h"
#include "engine/console/osd_input.h"
#include "engine/platform/sdlayer.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"

#include <SDL.h>

#include <csignal>
#include <string>
#include <sys/wait.h>

namespace {

SDL_Window* testWindow;

class InputDisplayTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
        unsetenv("SDL_VIDEODRIVER");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        testWindow = SDL_CreateWindow("Ostravel input test", 100, 100, 320, 240, SDL_WINDOW_SHOWN);
        ASSERT_NE(testWindow, nullptr) << SDL_GetError();
        sdlayer_window = testWindow;
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        xdotool("search --sync --name '^Ostravel input test$' windowfocus --sync");
        if (HasFailure()) return;
        // The window has the keyboard once SDL has seen the focus event; what came before is dropped.
        ASSERT_TRUE(pumpUntil([] { return SDL_GetKeyboardFocus() == testWindow && input_appActive; }));
        sdlayer_pumpEvents();
        input_clearChars();
    }
    void TearDown() override {
        sdlayer_window = nullptr;
        if (testWindow) SDL_DestroyWindow(testWindow);
        testWindow = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        OstravelTest::TearDown();
    }
    // Pumps events until `done` holds; whether it held. The X server's events come from another process,
    // so this waits on the state they bring, giving up after 3000 rounds of 10 ms sleeps (30 s or more).
    template <typename Done> static bool pumpUntil(Done done) {
        for (int round = 0; round < 3000; round++) {
            sdlayer_pumpEvents();
            if (done()) return true;
            SDL_Delay(10);
        }
        return false;
    }
    // Runs xdotool and pumps this window's events while it runs: the test never waits on xdotool with its
    // own event queue left unread, and an xdotool that does not end is stopped after 3000 rounds (30 s or
    // more) instead of holding the test until its time-out.
    static void xdotool(const std::string& arguments) {
        const pid_t pid = startCommand("exec xdotool " + arguments);
        ASSERT_GT(pid, 0);
        int status = 0;
        pid_t ended = 0;
        for (int round = 0; round < 3000 && ended == 0; round++) {
            ended = waitpid(pid, &status, WNOHANG);
            if (ended == 0) {
                sdlayer_pumpEvents();
                SDL_Delay(10);
            }
        }
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "xdotool " << arguments << " did not end";
            return;
        }
        EXPECT_TRUE(ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments;
    }
    static std::string typed;
    static bool readTyped(size_t count) {
        while (int c = input_readChar())
            typed.push_back(char(c));
        return typed.size() >= count;
    }
};
std::string InputDisplayTest::typed;

TEST_F(InputDisplayTest, TypedTextReachesTheCharacterQueue) {
    typed.clear();
    xdotool("type --delay 50 abc");
    EXPECT_TRUE(pumpUntil([] { return readTyped(3); }));
    EXPECT_EQ(typed, "abc");
}

TEST_F(InputDisplayTest, ConsoleKeyOpensTheConsoleAndEscapeHandsKeysBack) {
    osd_init();
    xdotool("key grave");
    EXPECT_TRUE(pumpUntil([] { return osd_takesInput() != 0; }));
    typed.clear();
    xdotool("type --delay 50 ab");
    pumpUntil([] { return osd->lineLength >= 2; });
    EXPECT_STREQ(osd->editBuffer, "ab");
    EXPECT_FALSE(readTyped(1)); // the console took them

    xdotool("key Escape");
    EXPECT_TRUE(pumpUntil([] { return osd_takesInput() == 0; }));
    xdotool("keydown d");
    EXPECT_TRUE(pumpUntil([] { return input_keyState[0x20] == 1; }));
    xdotool("keyup d");
    EXPECT_TRUE(pumpUntil([] { return input_keyState[0x20] == 0; }));
}

} // namespace
