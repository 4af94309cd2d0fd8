#pragma once
// The sys_timer cvar over the platform's tick timer.

struct OsdCommandArgs;

// Registers sys_timer (0..4, own handler). The timer's first start calls it through its call table.
void timer_registerCvar();
// Handler of sys_timer: 1 and values above 3 become 0; reports the backend and its frequency and
// counts the timer from now.
int timer_cvarChanged(const OsdCommandArgs* args);
