#pragma once
// The game screens' tests: an 8-bit 640 x 480 2D screen on SDL's dummy video driver, keys and a window
// close fed into the real event queue in step with the screen's pumps and waits (EventFeed), and the
// screens' text, status-bar clearing and frame presentation captured through their services.

#include "engine/art/palette.h"
#include "engine/files/vfs.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "game/taghelp.h"
#include "tests/game/game_testutil.h"
#include "tests/support/eventfeed.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_palette.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace screentest {

// One step of input, fed at the screen's next pump (or wait).
struct Step {
    enum Kind { Hold, Release, Tap, Text, Quit } kind;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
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
    return {Step::Tap, s, symbol};
}
// Typed text, as the number prompt reads its digits.
inline Step typed(const char* text) {
    return {Step::Text, SDL_SCANCODE_UNKNOWN, 0, text};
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
// The palette index of 2D colour n.
inline int colour2D(int n) {
    return editorColorIndex[n & 255];
}
inline Drawn clearMark() {
    return {0, 0, 0, 0, "<clear>"};
}

// The fixture's 640 x 480 screen: its status bar's top, 144 rows above the bottom, from which the
// screens place their lines (all of them inside the band the status-bar clear empties, rows 361 .. 456).
inline constexpr int kStatusTop = 480 - 144;

inline std::vector<Drawn> drawn;
inline int presents = 0;
inline int holds = 0; // screens kept on the band until the user acts
// More frames than any screen of these tests shows.
inline constexpr int kPresentLimit = 1000;

inline std::vector<SDL_Event> eventsOf(const Step& s) {
    switch (s.kind) {
    case Step::Quit:
        return {feedQuit()};
    case Step::Text:
        return {feedText(s.text)};
    case Step::Hold:
        return {feedKey(s.scancode, true, s.symbol)};
    case Step::Release:
        return {feedKey(s.scancode, false, s.symbol)};
    case Step::Tap:
        break;
    }
    return {feedKey(s.scancode, true, s.symbol), feedKey(s.scancode, false, s.symbol)};
}

class ScreenTest : public gametest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_EQ(testmap_startEngine(tempDir()), 0);
        ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
        SDL_StopTextInput();
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        drawn.clear();
        presents = 0;
        holds = 0;
        gamescreen_services.hold = [] { holds++; };
        // Distinct 2D colours, none of them its own number: a screen that draws colour n as the palette
        // index n shows it.
        for (int k = 0; k < 256; k++)
            editorColorIndex[k] = uint8_t(64 + k % 128);
        gamescreen_services.print = [](int32_t x, int32_t y, int32_t colour, int16_t background,
                                       const char* text, int32_t flags) {
            EXPECT_EQ(background, -1) << text;
            drawn.push_back({x, y, colour, flags, text});
            return int32_t(0);
        };
        gamescreen_services.clearBar = [] { drawn.push_back(clearMark()); };
        gamescreen_services.present = [](int) {
            // A screen that redraws itself for ever without asking for input ends the test.
            if (++presents > kPresentLimit) {
                ADD_FAILURE() << "the screen was shown " << kPresentLimit << " times without input";
                throw EventFeedRunaway("the screen redraws without end");
            }
        };
        // No script yet: a screen that waits for input nobody feeds fails the test instead of blocking.
        feed.guard();
    }
    void TearDown() override {
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineShutdown();
        unsetenv("SDL_VIDEODRIVER");
        GameTest::TearDown();
    }
    // Feeds the steps to the screen, one per pump. A window close follows them when the screen waits for
    // input once more, so a screen that wrongly waits on ends the test instead of hanging it.
    void play(const std::vector<Step>& steps) {
        std::vector<FeedStep> fed;
        for (const Step& s : steps)
            fed.push_back(feedStep(eventsOf(s)));
        FeedStep close = feedStep({feedQuit()});
        close.pumps = FeedStep::kWhenWaiting;
        fed.push_back(close);
        feed.play(std::move(fed));
    }
    // Ends the script; waits after it are guarded again (see SetUp).
    void stop() {
        feed.stop();
        feed.guard();
    }
    // The steps fed (the safety close included).
    size_t stepsTaken() const { return feed.fed(); }
    // The texts drawn (clears as "<clear>").
    static std::vector<std::string> texts() {
        std::vector<std::string> all;
        for (const Drawn& d : drawn)
            all.push_back(d.text);
        return all;
    }
    EventFeed feed;
};

} // namespace screentest
