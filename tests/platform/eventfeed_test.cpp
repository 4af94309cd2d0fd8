// The tests' in-step input (tests/support/eventfeed.h) over the real event pump: when each step reaches
// SDL's queue, the clock it moves, and the failure of a loop that runs on without input.
#include "tests/support/eventfeed.h"

#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/timer.h"
#include "tests/support/fixture.h"

#include <SDL.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class EventFeedTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_StopTextInput();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
    }
    void TearDown() override {
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        OstravelTest::TearDown();
    }
    // The characters the pump queued since the last call.
    static std::string typed() {
        std::string text;
        while (int c = input_readChar())
            text.push_back(char(c));
        return text;
    }
    EventFeed feed;
};

TEST_F(EventFeedTest, StepsComeOnePerPumpAfterTheirPumpCount) {
    FeedStep third = feedStep({feedText("c")}, 3);
    feed.play({feedStep({feedText("a")}), feedStep({feedText("b"), feedText("B")}), third});
    sdlayer_pumpEvents();
    EXPECT_EQ(typed(), "a");
    sdlayer_pumpEvents();
    EXPECT_EQ(typed(), "bB") << "a step's events come together, in order";
    sdlayer_pumpEvents();
    sdlayer_pumpEvents();
    EXPECT_EQ(typed(), "") << "the third step waits three pumps";
    EXPECT_EQ(feed.fed(), 2u);
    sdlayer_pumpEvents();
    EXPECT_EQ(typed(), "c");
    EXPECT_TRUE(feed.done());
}

TEST_F(EventFeedTest, AWaitTakesTheStepThatWaitsForIt) {
    FeedStep idle = feedStep({feedText("i")});
    idle.pumps = FeedStep::kWhenWaiting;
    feed.play({idle, feedStep({feedText("n")})});
    sdlayer_pumpEvents();
    sdlayer_pumpEvents();
    EXPECT_EQ(feed.fed(), 0u) << "pumps alone never bring it";
    EXPECT_EQ(sdlayer_waitForEvent(1000), 1);
    EXPECT_EQ(feed.fed(), 1u);
    sdlayer_pumpEvents();
    EXPECT_EQ(typed(), "i") << "the pump after the wait drains it and feeds nothing more";
    sdlayer_pumpEvents();
    EXPECT_EQ(typed(), "n");
    // With nothing left the wait returns at once instead of sleeping (else this would sleep a minute).
    EXPECT_EQ(sdlayer_waitForEvent(60000), 0);
}

TEST_F(EventFeedTest, AConditionHoldsTheStepAndAnActionRunsWithIt) {
    static int gate;
    static int actions;
    gate = actions = 0;
    FeedStep step = feedStep({feedText("x")});
    step.when = [] { return gate != 0; };
    step.action = [] { actions++; };
    feed.play({step});
    sdlayer_pumpEvents();
    sdlayer_waitForEvent(0);
    EXPECT_EQ(typed(), "");
    gate = 1;
    sdlayer_pumpEvents();
    EXPECT_EQ(typed(), "x");
    EXPECT_EQ(actions, 1);
}

TEST_F(EventFeedTest, TheClockMovesOnlyWithThePumps) {
    timer_init(120);
    feed.nanosecondsPerPump = 1000000000 / 120 * 3 + 1; // a little over three ticks
    feed.play({});
    timer_init(120); // counts from the feed's clock
    const int32_t start = timer_tickCount;
    timer_update();
    EXPECT_EQ(timer_tickCount, start) << "no pump, no time";
    for (int i = 0; i < 4; i++)
        sdlayer_pumpEvents();
    EXPECT_EQ(timer_tickCount, start + 12);
    EventFeed::advanceClock(1000000000);
    sdlayer_pumpEvents();
    EXPECT_EQ(timer_tickCount, start + 12 + 3 + 120);
    // Stopped: the real clock again, counting on from where the feed's clock left the ticks.
    feed.stop();
    const int32_t afterStop = timer_tickCount;
    timer_update();
    EXPECT_GE(timer_tickCount, afterStop);
    EXPECT_LT(timer_tickCount, afterStop + 120 * 60);
}

// Every pump is one tick of the timer, wherever the real clock the feed's clock starts from stands: a
// step a little short of a tick would lose one somewhere in any 2500 pumps.
TEST_F(EventFeedTest, EveryPumpMovesTheTimerByOneTick) {
    feed.play({});
    timer_init(120); // counts from the feed's clock
    const int32_t start = timer_tickCount;
    int wrong = 0;
    for (int i = 1; i <= 3000; i++) {
        sdlayer_pumpEvents();
        if (timer_tickCount != start + i) wrong++;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(EventFeedTest, ALoopThatRunsOnWithoutInputFails) {
    feed.play({feedStep({feedText("a")})});
    int pumps = 0;
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                for (;;) {
                    sdlayer_pumpEvents();
                    pumps++;
                }
            } catch (const EventFeedRunaway&) {
            }
        },
        "without input (1 of 1 steps fed)");
    EXPECT_EQ(pumps, 1 + EventFeed::kRunawayCalls) << "the step's pump, then the limit";
}

// The guard feeds nothing and keeps the test's clock: a question that waits for an answer nobody gives
// fails the test after the limit instead of sleeping in SDL's wait for ever; a script played after it
// takes the clock and gives the test's back when it stops.
void guardedClock(int64_t* seconds, int64_t* nanoseconds) {
    *seconds = 77;
    *nanoseconds = 0;
}

TEST_F(EventFeedTest, TheGuardEndsAWaitNobodyAnswersAndLeavesTheClock) {
    timer_setClock(guardedClock);
    feed.guard();
    EXPECT_EQ(timer_setClock(guardedClock), guardedClock) << "the guard takes no clock";
    int waits = 0;
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                while (sdlayer_waitForAnyEvent()) {
                    waits++;
                    sdlayer_pumpEvents();
                }
            } catch (const EventFeedRunaway&) {
            }
        },
        "without input (0 of 0 steps fed)");
    EXPECT_EQ(waits, EventFeed::kRunawayCalls / 2) << "a wait and a pump per turn";

    feed.play({feedStep({feedText("x")})});
    const TimerClock during = timer_setClock(nullptr);
    EXPECT_NE(during, guardedClock) << "a script plays on the feed's clock";
    timer_setClock(during);
    feed.stop();
    EXPECT_EQ(timer_setClock(nullptr), guardedClock) << "stopped: the test's clock again";
}

TEST_F(EventFeedTest, ADroppedFileIsCopiedWhenFed) {
    static std::string dropped;
    dropped.clear();
    input_dropFileCallback = [](const char* path) { dropped = path; };
    {
        const std::string path = "/maps/dropped.map";
        feed.play({feedDropStep(path)});
    }
    sdlayer_pumpEvents();
    EXPECT_EQ(dropped, "/maps/dropped.map");
}

} // namespace
