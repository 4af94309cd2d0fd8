// Frame pacing: the wait before the next frame, the rate r_maxfps asks for, and that a paced loop
// really takes at least its frames' time (a lower bound only: a loaded machine can only make it slower).
#include "engine/platform/framepacing.h"

#include "tests/support/fixture.h"

#include <SDL.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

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
                          Case{-2, 0.0, 60}, Case{-1, 100000.0, 60}, Case{-1, 1.0, 1}, Case{-1, 0.99, 60},
                          Case{-1, 1000.0, 1000}, Case{-1, 1000.5, 60}}) {
        EXPECT_EQ(framepacing_rateOf(c.maxfps, c.refresh), c.expected) << c.maxfps << " at " << c.refresh;
    }
}

// A pacing that never ends its wait reads the clock without end; the clocks of these tests throw past
// this many readings, so such a fault fails the test instead of hanging it. A paced frame reads the
// clock a few times.
constexpr int framePacingMaxReads = 10000;

int framePacingSteadyReads = 0;
int64_t framePacingCountedSteadyNow() {
    if (++framePacingSteadyReads > framePacingMaxReads) throw std::runtime_error("the wait never ends");
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    framepacing_hooks.now = framePacingCountedSteadyNow; // the steady clock, its readings counted
    const auto paced = [] {
        framePacingSteadyReads = 0;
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

// A clock that stands at `start` for its first `readsBeforeDue` readings and then jumps `due` on: a wait
// can end by time only after those readings, so a wait that ends sooner was ended by something else.
struct SteppedClock {
    int64_t start = 5'000'000'000;
    int64_t due = 0;
    int readsBeforeDue = 0;
    int reads = 0;
    std::vector<int32_t> eventWaits; // the milliseconds of each event wait begun
};
SteppedClock clock;
int64_t steppedNow() {
    if (++clock.reads > framePacingMaxReads) throw std::runtime_error("the wait never ends");
    return clock.reads > clock.readsBeforeDue ? clock.start + clock.due : clock.start;
}

class FramePacingWaitTest : public FramePacingTest {
protected:
    void SetUp() override {
        FramePacingTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        clock = {};
        framepacing_hooks.now = steppedNow;
        framepacing_hooks.beforeEventWait = [](int32_t ms) { clock.eventWaits.push_back(ms); };
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        FramePacingTest::TearDown();
    }
    static int queuedEvents() {
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
};

// The first frame has no period to finish; the second waits for what is left of its period, measured
// from the first frame's start: 10 ms into a frame of 1/60 s, 6.67 ms are left, rounded up to 7.
TEST_F(FramePacingWaitTest, TheSecondFrameWaitsWhatIsLeftOfThePeriodTheFirstNothing) {
    clock.readsBeforeDue = 2;
    clock.due = 10'000'000; // read 3 on: 10 ms later
    framepacing_wait(60);
    EXPECT_TRUE(clock.eventWaits.empty()) << "the first frame";
    clock.start += 10'000'000; // the second frame is asked for 10 ms after the first began
    clock.due = 20'000'000;    // and after its wait the period is over
    framepacing_wait(60);
    EXPECT_EQ(clock.eventWaits, std::vector<int32_t>{7});
}

// An event that arrives while the queue was empty ends the wait at once: the clock here would never
// let a whole second pass, and the event is pushed from another thread once the wait has begun. The
// wait takes nothing off the queue.
TEST_F(FramePacingWaitTest, AnEventDuringTheWaitEndsItAtOnce) {
    clock.readsBeforeDue = 4; // a safety net: a pacing that ignored the event still ends, late
    clock.due = 10'000'000'000;
    framepacing_wait(1);

    static std::promise<void> released, pushed;
    released = {};
    pushed = {};
    std::thread pusher([] {
        released.get_future().wait();
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
        pushed.set_value();
    });
    static bool waitBegun;
    waitBegun = false;
    framepacing_hooks.beforeEventWait = [](int32_t ms) {
        clock.eventWaits.push_back(ms);
        if (waitBegun) return;
        waitBegun = true;
        released.set_value();
        pushed.get_future().wait();
    };
    framepacing_wait(1);
    if (!waitBegun) released.set_value(); // no wait began: let the thread end all the same
    pusher.join();

    EXPECT_EQ(clock.eventWaits, std::vector<int32_t>{1000});
    EXPECT_LE(clock.reads, clock.readsBeforeDue) << "the frame's time never came";
    EXPECT_EQ(queuedEvents(), 1);
}

// With an event already queued the pacing sleeps until the frame is due, however many events wait: it
// reads the clock until it says so, and no event wait begins.
TEST_F(FramePacingWaitTest, QueuedEventsDoNotShortenTheFrame) {
    clock.readsBeforeDue = 4;
    clock.due = 1'000'000; // a whole frame at 1000 a second
    framepacing_wait(1000);
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    framepacing_wait(1000);
    EXPECT_TRUE(clock.eventWaits.empty());
    EXPECT_EQ(clock.reads, clock.readsBeforeDue + 2)
        << "until the clock said the frame was due, and once more";
    EXPECT_EQ(queuedEvents(), 1);
}

// The first frame has nothing to wait for whatever the clock reads, also a clock only 1 ms from its
// origin, where a frame period measured from "no frame yet" would not be over: no wait begins and
// the clock is read once, for the frame's start.
TEST_F(FramePacingWaitTest, TheFirstFrameNeverWaitsEvenWhenTheClockReadsOneMillisecond) {
    clock.start = 1'000'000;
    clock.readsBeforeDue = 1; // a pacing that waited would find the period over after one wait
    clock.due = 1'000'000'000;
    framepacing_wait(60);
    EXPECT_TRUE(clock.eventWaits.empty());
    EXPECT_EQ(clock.reads, 1);
}

} // namespace
