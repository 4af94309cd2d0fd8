#pragma once
// The game screens' tests: an 8-bit 640 x 480 2D screen on SDL's dummy video driver, an SDL timer thread
// that pushes keys and a window close into the real event queue while a screen waits, and the screens'
// text, status-bar clearing and frame presentation captured through their services.

#include "engine/files/vfs.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "game/taghelp.h"
#include "tests/game/game_testutil.h"
#include "tools/gen/gen_palette.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace screentest {

// One thing the timer thread does, `delay` milliseconds after the previous one.
struct Step {
    enum Kind { Hold, Release, Tap, Text, Quit } kind;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    uint32_t delay = 30;
    SDL_Keycode symbol = 0;
    const char* text = "";
};
// A key going down (and staying down: the screens clear the key state themselves). A press and its
// release pushed together would be drained by one pump, leaving no key down to see.
inline Step press(SDL_Scancode s) {
    return {Step::Hold, s};
}
inline Step hold(SDL_Scancode s) {
    return {Step::Hold, s};
}
inline Step release(SDL_Scancode s) {
    return {Step::Release, s};
}
// A key pressed and released at once, for the number prompt, which reads Enter from the key's symbol.
inline Step tap(SDL_Scancode s, SDL_Keycode symbol) {
    return {Step::Tap, s, 30, symbol};
}
// Typed text, as the number prompt reads its digits.
inline Step typed(const char* text) {
    return {Step::Text, SDL_SCANCODE_UNKNOWN, 30, 0, text};
}
inline Step windowClose() {
    return {Step::Quit};
}

// What a screen drew: a text (x, y, colour, flags) or a blanking of the status bar ("<clear>").
struct Drawn {
    int x, y, colour, flags;
    std::string text;
    bool operator==(const Drawn& o) const {
        return x == o.x && y == o.y && colour == o.colour && flags == o.flags && text == o.text;
    }
};
inline std::ostream& operator<<(std::ostream& out, const Drawn& d) {
    return out << "(" << d.x << "," << d.y << " c" << d.colour << " f" << d.flags << " \"" << d.text << "\")";
}
inline Drawn clearMark() {
    return {0, 0, 0, 0, "<clear>"};
}

inline std::vector<Step> script;
inline std::atomic<size_t> nextStep;
inline std::vector<Drawn> drawn;
inline int presents = 0;

inline void pushKey(SDL_Scancode scancode, bool down, SDL_Keycode symbol = 0) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = symbol;
    SDL_PushEvent(&event);
}

inline Uint32 runStep(Uint32, void*) {
    const size_t i = nextStep++;
    if (i >= script.size()) return 0;
    const Step& s = script[i];
    SDL_Event event{};
    if (s.kind == Step::Quit) {
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    } else if (s.kind == Step::Text) {
        event.type = SDL_TEXTINPUT;
        snprintf(event.text.text, sizeof event.text.text, "%s", s.text);
        SDL_PushEvent(&event);
    } else {
        if (s.kind != Step::Release) pushKey(s.scancode, true, s.symbol);
        if (s.kind != Step::Hold) pushKey(s.scancode, false, s.symbol);
    }
    return i + 1 < script.size() ? std::max<Uint32>(script[i + 1].delay, 1) : 0;
}

class ScreenTest : public gametest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
        ASSERT_EQ(genpal_writeFile(tempDir() + "/palette.dat", genpal_default()), 0);
        ASSERT_EQ(engineInit(), 0);
        ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
        SDL_StopTextInput();
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        drawn.clear();
        presents = 0;
        gamescreen_services.print = [](int32_t x, int32_t y, int32_t colour, int16_t background,
                                       const char* text, int32_t flags) {
            EXPECT_EQ(background, -1) << text;
            drawn.push_back({x, y, colour, flags, text});
            return int32_t(0);
        };
        gamescreen_services.clearBar = [] { drawn.push_back(clearMark()); };
        gamescreen_services.present = [](int) { presents++; };
    }
    void TearDown() override {
        stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineShutdown();
        unsetenv("SDL_VIDEODRIVER");
        GameTest::TearDown();
    }
    // Starts the timer thread on the steps. A window close follows them after a long pause, so a screen
    // that wrongly waits on ends the test instead of hanging it.
    void play(std::vector<Step> steps) {
        stop();
        steps.push_back({Step::Quit, SDL_SCANCODE_UNKNOWN, 3000});
        script = std::move(steps);
        nextStep = 0;
        timer = SDL_AddTimer(std::max<Uint32>(script.front().delay, 1), runStep, nullptr);
        ASSERT_NE(timer, 0);
    }
    void stop() {
        if (timer) SDL_RemoveTimer(timer);
        timer = 0;
    }
    // The steps the timer has taken (the safety close included).
    static size_t stepsTaken() { return nextStep.load(); }
    // The texts drawn (clears as "<clear>").
    static std::vector<std::string> texts() {
        std::vector<std::string> all;
        for (const Drawn& d : drawn)
            all.push_back(d.text);
        return all;
    }
    SDL_TimerID timer = 0;
};

} // namespace screentest
