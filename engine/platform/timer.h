#pragma once
// The engine's clock: whole ticks at a fixed rate (120 a second in this program) counted from the
// monotonic clock, a fixed-point tick clock with the fraction of the current tick, and a handler run
// once for every tick that passes. Nothing runs in the background: the counters move only inside
// timer_update, and stay constant between calls.

#include <cstdint>

// Ticks per second; 0 until timer_init.
extern int32_t timer_rateHz;
// The moment up to which whole ticks have been counted, in units of 1/(rate * 10000) second.
extern int64_t timer_reference;
// Whole ticks counted since the timer started (always the high 32 bits of timer_tickClock).
extern int32_t timer_tickCount;
// Whole ticks in bits 32..63, the elapsed part of the current tick as a 16-bit fraction in bits 16..31.
extern uint64_t timer_tickClock;
// Time-stamp counter ticks per second, measured once per process (0 until then).
extern uint64_t timer_tscFrequency;
// The sys_timer cvar: which timing backend is reported (0 auto, 2 SDL, 3 RDTSC).
extern int32_t sys_timer;

using TimerTickHandler = int (*)();
// A clock reading in seconds and nanoseconds.
using TimerClock = void (*)(int64_t* seconds, int64_t* nanoseconds);

// Starts or restarts the timer at `rate` ticks per second: counts from now, clears the tick handler and
// keeps the tick counts. The first call registers sys_timer with the console (when there is one) and
// measures the TSC frequency (100 ms).
// Returns 0.
int timer_init(int rate);
// Counts the whole ticks since the reference and runs the handler once per tick. Nothing at rate 0.
void timer_update();
// Installs the tick handler (null: none); returns the previous one.
TimerTickHandler timer_setTickHandler(TimerTickHandler handler);
int32_t timer_rate();
// rate * 10000: the reference's units per second.
int64_t timer_unitsPerSecond();
// The monotonic clock in 1/120 s, in milliseconds (both kept to 32 bits), and in exact milliseconds.
uint32_t timer_ticks120();
uint32_t timer_millis();
double timer_millisPrecise();
// Counts from now: the reference moves to the current clock reading, the tick counts stay.
void timer_restartReference();

// Replaces the monotonic clock that every reading above uses (null: the monotonic clock again).
// Returns the previous clock. For tests; the TSC measurement always uses the real clock.
TimerClock timer_setClock(TimerClock clock);
