// Frame pacing: the time of the last frame's start and the wait before the next.
#include "engine/platform/framepacing.h"

#include "engine/core/testreset.h"

#include <SDL.h>

#include <chrono>
#include <cmath>

FramePacingHooks framepacing_hooks;

namespace {

struct FramePacingState {
    int64_t lastFrameNs = 0; // 0: no frame yet
};
FramePacingState state;

void framepacing_reset() {
    state = {};
    framepacing_hooks = {};
}
const TestResetHook resetHook(framepacing_reset);

int64_t nowNs() {
    if (framepacing_hooks.now) return framepacing_hooks.now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int32_t framepacing_waitMs(int64_t sinceLastNs, int32_t framesPerSecond) {
    if (framesPerSecond <= 0) return 0;
    const int64_t periodNs = 1000000000 / framesPerSecond;
    const int64_t remaining = periodNs - sinceLastNs;
    if (remaining <= 0) return 0;
    return int32_t((remaining + 999999) / 1000000);
}

void framepacing_wait(int32_t framesPerSecond) {
    if (framesPerSecond > 0 && state.lastFrameNs != 0) {
        // SDL's waits count whole milliseconds and may wake a little early: the time left is measured
        // again after each wait, so a frame never comes before its time.
        for (;;) {
            const int32_t waitMs = framepacing_waitMs(nowNs() - state.lastFrameNs, framesPerSecond);
            if (waitMs <= 0) break;
            const bool events = SDL_WasInit(SDL_INIT_EVENTS) != 0;
            const bool queued =
                events && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
            if (events && !queued) {
                if (framepacing_hooks.beforeEventWait) framepacing_hooks.beforeEventWait(waitMs);
                if (SDL_WaitEventTimeout(nullptr, waitMs)) break; // the user acted: answer at once
            } else {
                SDL_Delay(uint32_t(waitMs));
            }
        }
    }
    state.lastFrameNs = nowNs();
}

int32_t framepacing_rateOf(int32_t maxfps, double refreshRate) {
    if (maxfps >= 0) return maxfps;
    if (refreshRate >= 1.0 && refreshRate <= 1000.0) return int32_t(std::lround(refreshRate));
    return 60;
}
