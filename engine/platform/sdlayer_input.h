#pragma once
// The event pump and the input devices. sdlayer_pumpEvents drains SDL's event queue into the input
// state (input.h) and the window's deferred events; every typed character and key is offered to the
// console first. The controller functions open at most one device (game controller or joystick); the
// mouse functions take, grab and release the mouse. Main thread only.

#include <cstdint>

using InputHotplugHandler = void (*)();

// Drains SDL's event queue into the input state, lets an open console use the wheel and a right-click
// paste, advances the timer, applies a pending window resize while no frame is locked, and gives GTK
// one iteration. Returns -1 when a quit event was handled during this call, else 0.
int sdlayer_pumpEvents();
// Sleeps until SDL has an event queued for the next sdlayer_pumpEvents or `timeoutMs` milliseconds have
// passed (at once for 0 or less), whichever comes first; takes no event off the queue. For loops that
// have nothing to do until the user acts or a deadline (a cursor's blink) comes. Returns 1 when an
// event is waiting, else 0.
int sdlayer_waitForEvent(int32_t timeoutMs);
// Sleeps until SDL has an event queued for the next sdlayer_pumpEvents, with no deadline; takes no event
// off the queue. For questions that have nothing to do until the user answers. Returns 0 when no event
// can come any more (SDL's event system is down or failed), else 1 (also at once when the feed below
// asks the wait not to sleep: the caller pumps and looks again).
int sdlayer_waitForAnyEvent();

// A feed of input in step with the loop that asks for it, for tests (null in the program; the reset
// clears it). sdlayer_pumpEvents calls it with `waiting` 0 before it drains SDL's queue, and the two waits
// with `waiting` 1 before they look at the queue, so the feed can put the events the
// loop is to see next into SDL's queue (SDL_PushEvent) at the moment the loop asks for input, from the
// loop's own thread. A nonzero result of a call with `waiting` 1 means the wait must not sleep: the feed
// has already queued what comes next or has nothing more to give.
using SdlayerEventFeed = int (*)(int waiting);
extern SdlayerEventFeed sdlayer_eventFeed;

// Starts SDL's game-controller subsystem and scans the devices; `hotplug` (may be null) is called when
// the device count changes. Returns 0.
int sdlayer_initInput(InputHotplugHandler hotplug);
// Closes the open device and opens the first usable one (game controller first, then joystick); loads
// "gamecontrollerdb.txt" once per process when a game controller is opened.
void sdlayer_initControllers();
// Releases the mouse grab and closes the device; mouse input is off afterwards.
void sdlayer_releaseInput();
// Takes mouse input (input_mouseActive = input_grabWanted) and grabs it when wanted.
void sdlayer_initMouse();
// 0 releases the mouse, 1 grabs it; with bit 1 (value 2) set only the cursor is updated. The cursor is
// shown exactly while the console is open.
void sdlayer_setMouseCapture(int mode);
