/*
 * Drives the timer from a fake nanosecond clock, so elapsed time is exact and no test waits. Each
 * test moves the clock, calls timer_update or a reading function, and checks ticks, handler calls
 * or the reported time. The clock must be injected before timer_init, which takes its starting
 * point from it.
 */
#include "engine/platform/timer.h"

#include "engine/console/osd.h"
#include "tests/support/osd_testutil.h"

namespace {

int64_t fakeNanos; // the injected monotonic clock
void fakeClock(int64_t* seconds, int64_t* nanoseconds) {
    *seconds = fakeNanos / 1000000000;
    *nanoseconds = fakeNanos % 1000000000;
}
int handlerCalls;
int countCall() {
    return ++handlerCalls;
}

class TimerTest : public OsdTest {
protected:
    void SetUp() override {
        OsdTest::SetUp();
        fakeNanos = 1000LL * 1000000000 + 123456789;
        handlerCalls = 0;
        timer_setClock(fakeClock);
        timer_init(120);
    }
};

TEST_F(TimerTest, TwentyFiveMillisecondsAreThreeTicks) {
    timer_setTickHandler(countCall);
    const int64_t reference = timer_reference;
    fakeNanos += 25000000;
    timer_update();
    EXPECT_EQ(timer_tickCount, 3);
    EXPECT_EQ(handlerCalls, 3);
    // The tick clock holds whole ticks in its upper 32 bits. The reference counts 1200000 units a
    // second, so 25 ms move it by 30000, or 10000 per tick.
    EXPECT_EQ(timer_tickClock, uint64_t{3} << 32);
    EXPECT_EQ(timer_reference - reference, 30000);
}

TEST_F(TimerTest, FourMillisecondsAreAFraction) {
    fakeNanos += 4000000;
    timer_update();
    EXPECT_EQ(timer_tickCount, 0);
    // 4 ms at 120 Hz are 0.48 of a tick; 0.48 * 65536 is 31457 rounded down, placed in the top 16
    // bits of the fraction.
    EXPECT_EQ(timer_tickClock, uint64_t{31457} << 16);
}

TEST_F(TimerTest, SecondInitKeepsCountsAndClearsHandler) {
    timer_setTickHandler(countCall);
    fakeNanos += 1000000000;
    timer_update();
    EXPECT_EQ(timer_tickCount, 120);
    timer_init(120);
    // One tick lasts 8333333.3 ns; the division rounds down, so one more nanosecond is needed to
    // complete it.
    fakeNanos += 1000000000 / 120 + 1;
    timer_update();
    EXPECT_EQ(timer_tickCount, 121);
    // Tick 121 is counted but not handled, because the second init removed the handler.
    EXPECT_EQ(handlerCalls, 120);
    EXPECT_EQ(timer_setTickHandler(nullptr), nullptr);
}

TEST_F(TimerTest, ClockReadings) {
    fakeNanos = 2LL * 1000000000 + 500000000;
    EXPECT_EQ(timer_millis(), 2500u);
    EXPECT_EQ(timer_ticks120(), 300u);
    EXPECT_DOUBLE_EQ(timer_millisPrecise(), 2500.0);
    EXPECT_EQ(timer_unitsPerSecond(), 1200000);
    EXPECT_EQ(timer_rate(), 120);
}

TEST_F(TimerTest, SysTimerAcceptsOnlyKnownBackends) {
    EXPECT_GT(timer_tscFrequency, 0u);
    for (const char* line : {"sys_timer 1", "sys_timer 4"}) {
        // Values 1 and 4 are refused and leave the setting at 0.
        osd_dispatch(line, 0);
        EXPECT_EQ(sys_timer, 0) << line;
    }
    EXPECT_TRUE(log.contains("Using 'auto' timer with"));
    osd_dispatch("sys_timer 3", 0);
    EXPECT_EQ(sys_timer, 3);
    EXPECT_TRUE(log.contains("Using 'RDTSC' timer with"));
    // From a command file, 0 reports nothing.
    log.clear();
    // A raised execDepth makes the command look as if it came from a file; it is restored
    // afterwards.
    osd->execDepth++;
    osd_dispatch("sys_timer 0", 0);
    osd->execDepth--;
    EXPECT_EQ(sys_timer, 0);
    EXPECT_FALSE(log.contains("timer with"));
}

TEST_F(TimerTest, NothingBeforeInit) {
    OstravelTest::SetUp(); // back to a timer that was never started
    timer_setClock(fakeClock);
    fakeNanos += 1000000000;
    timer_update();
    EXPECT_EQ(timer_tickCount, 0);
    EXPECT_EQ(timer_rate(), 0);
}

} // namespace
