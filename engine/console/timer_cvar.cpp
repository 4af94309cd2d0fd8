/*
 * Ties the sys_timer cvar to the tick timer. Registration hands the row to the console with
 * timer_cvarChanged as its handler, which lets the default handler process the command first, then
 * normalises sys_timer, logs the backend and restarts the timer's reference. A snapshot of the row
 * is kept for the test reset.
 */
#include "engine/console/timer_cvar.h"

#include "engine/console/osd.h"
#include "engine/console/osd_snapshot.h"
#include "engine/core/cpuid.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/platform/timer.h"

#include <SDL.h>

namespace {

OsdCvar sysTimerCvar = {
    "sys_timer",
    "engine timing backend:\n   0: auto\n   2: SDL_GetPerformanceCounter\n   3: CPU RDTSC instruction\n",
    &sys_timer,
    CVAR_TYPE_INT | CVAR_OWN_HANDLER,
    0,
    4,
};

const char* const backendNames[] = {"auto", "QPC", "SDL", "RDTSC"};

// The row as it starts (and sys_timer with it), for the test reset.
const OsdCvarSnapshot sysTimerStart(&sysTimerCvar, 1);

void timer_cvar_reset() {
    sysTimerStart.restore();
}
const TestResetHook resetHook(timer_cvar_reset);

} // namespace

void timer_registerCvar() {
    osd_registerCvar(&sysTimerCvar, timer_cvarChanged);
}

int timer_cvarChanged(const OsdCommandArgs* args) {
    const int result = osd_defaultCvarHandler(args);
    // Must come before the name lookup: the row's upper limit is 4, but backendNames ends at index
    // 3.
    if (sys_timer == 1 || sys_timer > 3) sys_timer = 0;
    // Auto is reported only at exec depth 0, an explicit 2 or 3 at any depth.
    if (sys_timer == 2 || sys_timer == 3 || (sys_timer == 0 && osd_getExecDepth() == 0)) {
        const double frequency = sys_timer == 3 ? static_cast<double>(timer_tscFrequency)
                                                : static_cast<double>(SDL_GetPerformanceFrequency());
        LOG_F(LOG_INFO, "Using '%s' timer with %g MHz frequency", backendNames[sys_timer],
              frequency / 1000000.0);
    }
    if (sys_timer == 3 && !cpuid_invariantTsc)
        LOG_F(LOG_WARNING, "Invariant TSC support not detected! You may experience timing issues.");
    timer_restartReference();
    return result;
}
