// Frame pacing: the wait before the next frame, the rate r_maxfps asks for, and that a paced loop
// really takes at least its frames' time (a lower bound only: a loaded machine can only make it slower).
#include "engine/platform/framepacing.h"

#include "tests/support/fixture.h"

#include <SDL.h>

#include <chrono>

namespace {

class FramePacingTest : public OstravelTest {};

TEST_F(FramePacingTest, TheWaitIsWhatIsLeftOfTheFramesPeriodRoundedUp) {
    struct Case {
        int64_t sinceLastNs;
        int32_t fps;
        int32_t expectedMs;
    };
    for (const Case& c :
         {Case{0, 60, 17}, Case{16'000'000, 60, 1}, Case{16'666'665, 60, 1}, Case{16'666'666, 60, 0},
          Case{40'000'000, 60, 0}, Case{0, 1000, 1}, Case{999'999, 1000, 1}, Case{1'000'000, 1000, 0},
          Case{0, 30, 34}, Case{0, 1, 1000}, Case{0, 0, 0}, Case{0, -1, 0}, Case{-5, 0, 0}}) {
        EXPECT_EQ(framepacing_waitMs(c.sinceLastNs, c.fps), c.expectedMs)
            << c.sinceLastNs << " ns at " << c.fps << " fps";
    }
}

TEST_F(FramePacingTest, TheRateOfTheConsoleSetting) {
    struct Case {
        int32_t maxfps;
        double refresh;
        int32_t expected;
    };
    for (const Case& c : {Case{144, 60.0, 144}, Case{30, 0.0, 30}, Case{1000, 75.0, 1000}, Case{0, 60.0, 0},
                          Case{-1, 75.0, 75}, Case{-1, 59.94, 60}, Case{-1, 0.0, 60}, Case{-2, 120.0, 120},
                          Case{-2, 0.0, 60}, Case{-1, 100000.0, 60}}) {
        EXPECT_EQ(framepacing_rateOf(c.maxfps, c.refresh), c.expected) << c.maxfps << " at " << c.refresh;
    }
}

double millisecondsOf(void (*passes)()) {
    const auto start = std::chrono::steady_clock::now();
    passes();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Eleven frames at 100 a second take at least ten periods, whether the event queue is empty (the event
// wait) or holds an event (a plain sleep, so motion events cannot raise the rate); with no limit the
// same loop never sleeps, which the first part's bound would not tell apart from a slow machine, so
// only the paced loops are bounded.
TEST_F(FramePacingTest, APacedLoopTakesAtLeastItsFramesTimeWithOrWithoutQueuedEvents) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const auto paced = [] {
        for (int i = 0; i < 11; i++)
            framepacing_wait(100);
    };
    EXPECT_GE(millisecondsOf(paced), 100.0);
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_GE(millisecondsOf(paced), 100.0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
