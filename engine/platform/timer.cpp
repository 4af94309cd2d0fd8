// The tick timer over the monotonic clock.

#include "engine/platform/timer.h"

#include "engine/core/cpuid.h"
#include "engine/core/log.h"
#include "engine/core/upcalls.h"
#include "engine/core/testreset.h"

#include <SDL.h>
#include <time.h>
#include <x86intrin.h>

// Turns a clock reading into whole ticks plus a fraction, and runs a handler once per tick.
// timer_init sets the rate and the reference; each timer_update measures the time since the
// reference, then moves it forward by the whole ticks it counted. Readings go through readClock,
// which a test can redirect, except for the TSC measurement.
int32_t timer_rateHz;
int64_t timer_reference;
int32_t timer_tickCount;
uint64_t timer_tickClock;
uint64_t timer_tscFrequency;
int32_t sys_timer;

namespace {

struct TimerState {
    TimerTickHandler tickHandler = nullptr;
    TimerClock injectedClock = nullptr; // a test's clock; null: the monotonic clock
    bool started = false;               // the first timer_init ran (sys_timer registered, TSC measured)
};
TimerState state;

void realClock(int64_t* seconds, int64_t* nanoseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *seconds = now.tv_sec;
    *nanoseconds = now.tv_nsec;
}

void readClock(int64_t* seconds, int64_t* nanoseconds) {
    (state.injectedClock ? state.injectedClock : realClock)(seconds, nanoseconds);
}

int64_t nowInUnits() {
    int64_t seconds, nanoseconds;
    readClock(&seconds, &nanoseconds);
    const int64_t units = timer_unitsPerSecond();
    // Seconds and nanoseconds are scaled separately to stay within 64 bits. At rate 120, 2.5 s
    // gives 2400000 + 600000 = 3000000 units.
    return seconds * units + nanoseconds * units / 1000000000;
}

// Bypasses the injected clock: with a test clock that stands still, the wait in
// measureTscFrequency would not end.
double realMillis() {
    int64_t seconds, nanoseconds;
    realClock(&seconds, &nanoseconds);
    return static_cast<double>(seconds) * 1000.0 + static_cast<double>(nanoseconds) * 1000.0 / 1e9;
}

uint64_t fencedRdtsc() {
    // The fences keep neighbouring instructions from drifting across the counter read.
    _mm_lfence();
    const uint64_t value = __rdtsc();
    _mm_lfence();
    return value;
}

// Counter ticks of 100 ms less the cost of one read, scaled to a second.
void measureTscFrequency() {
    const double end = realMillis() + 100.0;
    const uint64_t t0 = fencedRdtsc();
    while (realMillis() < end) {
    }
    const uint64_t t1 = fencedRdtsc();
    const uint64_t t2 = fencedRdtsc();
    // This is ((t1 - t0) - (t2 - t1)) * 10. With readings 0, 300000050 and 300000100 it gives
    // 300000000 * 10 = 3 GHz.
    timer_tscFrequency = (2 * t1 - t2 - t0) * 10;
}

// The measured TSC frequency is a property of the machine and survives the reset.
void timer_reset() {
    timer_rateHz = 0;
    timer_reference = 0;
    timer_tickCount = 0;
    timer_tickClock = 0;
    sys_timer = 0;
    state = {};
}
const TestResetHook resetHook(timer_reset);

} // namespace

int timer_init(int rate) {
    if (!state.started) {
        if (consoleInputCalls.registerTimerCvar) consoleInputCalls.registerTimerCvar();
        SDL_InitSubSystem(SDL_INIT_TIMER);
        if (timer_tscFrequency == 0) measureTscFrequency();
        state.started = true;
    }
    // The rate must be set before nowInUnits, whose units depend on it.
    timer_rateHz = rate;
    timer_reference = nowInUnits();
    state.tickHandler = nullptr;
    return 0;
}

void timer_update() {
    if (timer_rateHz == 0) return;
    const int64_t units = timer_unitsPerSecond();
    // At rate 120, 25000 units past the reference give 2 ticks and a fraction of 32768, half a
    // tick. The reference moves by 20000 and the other 5000 count next time.
    const int64_t elapsed = (nowInUnits() - timer_reference) * timer_rateHz;
    const int64_t ticks = elapsed / units;
    const int64_t fraction = (elapsed % units) * 65536 / units;
    timer_tickClock =
        (timer_tickClock & ~uint64_t{0xFFFFFFFF}) | (static_cast<uint64_t>(fraction & 0xFFFF) << 16);
    if (ticks <= 0) return;
    timer_tickClock += static_cast<uint64_t>(ticks) << 32;
    timer_tickCount = static_cast<int32_t>(timer_tickClock >> 32);
    timer_reference += ticks * 10000;
    // Counters and reference are already moved, so each handler call sees the final count. The
    // handler is read again each time and may replace itself.
    for (int64_t i = 0; i < ticks; i++)
        if (state.tickHandler) state.tickHandler();
}

TimerTickHandler timer_setTickHandler(TimerTickHandler handler) {
    const TimerTickHandler previous = state.tickHandler;
    state.tickHandler = handler;
    return previous;
}

int32_t timer_rate() {
    return timer_rateHz;
}

int64_t timer_unitsPerSecond() {
    return static_cast<int64_t>(timer_rateHz) * 10000;
}

uint32_t timer_ticks120() {
    int64_t seconds, nanoseconds;
    readClock(&seconds, &nanoseconds);
    return static_cast<uint32_t>(seconds * 120 + nanoseconds * 120 / 1000000000);
}

uint32_t timer_millis() {
    int64_t seconds, nanoseconds;
    readClock(&seconds, &nanoseconds);
    // Wraps after about 49.7 days; compare readings by unsigned subtraction.
    return static_cast<uint32_t>(seconds * 1000 + nanoseconds * 1000 / 1000000000);
}

double timer_millisPrecise() {
    int64_t seconds, nanoseconds;
    readClock(&seconds, &nanoseconds);
    return static_cast<double>(seconds) * 1000.0 + static_cast<double>(nanoseconds) * 1000.0 / 1e9;
}

void timer_restartReference() {
    // Time not yet counted is dropped, so a long pause does not cause a burst of handler calls.
    timer_reference = nowInUnits();
}

TimerClock timer_setClock(TimerClock clock) {
    const TimerClock previous = state.injectedClock;
    // The reference is not converted; call timer_restartReference after a swap, or the gap between
    // the clocks counts as elapsed time.
    state.injectedClock = clock;
    return previous;
}
