#pragma once
// Frame pacing for the editor's loops: a loop that calls framepacing_wait once a pass draws at most the
// given number of frames a second, sleeping in the event wait between frames, so an idle view costs
// little. Main thread only.

#include <cstdint>

// The milliseconds to wait before the next frame when `sinceLastNs` nanoseconds have passed since the
// last one began, at `framesPerSecond` (0 or less: no limit, 0). Rounded up, so the rate never exceeds
// the limit.
int32_t framepacing_waitMs(int64_t sinceLastNs, int32_t framesPerSecond);

// Waits until the next frame is due at `framesPerSecond` (0 or less: returns at once). While no event
// is queued it sleeps in SDL's event wait and returns early when one arrives, so the first key of an
// idle user is answered at once; while events are queued it sleeps until the frame is due, so a stream
// of mouse motion cannot raise the rate above the limit. Starts the next frame's period on return.
void framepacing_wait(int32_t framesPerSecond);

// For tests: the clock the pacing reads, in nanoseconds from any origin (null: the steady clock), and a
// call made as each event wait begins, with its milliseconds (null: none). A test's clock lets a wait
// that could never end by time show that an event ended it. The reset clears both.
struct FramePacingHooks {
    int64_t (*now)() = nullptr;
    void (*beforeEventWait)(int32_t milliseconds) = nullptr;
};
extern FramePacingHooks framepacing_hooks;

// The rate the console's r_maxfps asks for: a positive value itself, 0 no limit, and the other
// (negative) values the display's refresh rate, or 60 when the display reports none.
int32_t framepacing_rateOf(int32_t maxfps, double refreshRate);
