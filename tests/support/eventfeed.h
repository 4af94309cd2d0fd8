#pragma once
// Input for the tests of event loops (the editor's loops, prompts and menus, the game's screens), fed in
// step with the loop instead of from a timer thread, so a test sees the same thing on an idle machine and
// on one loaded far beyond its cores.
//
// A script is a list of steps. The platform's event hook (sdlayer_eventFeed) calls the feed from the
// loop's own thread each time the loop pumps events or waits for input:
// - the next step is fed at the pump (or wait) where `pumps` pumps have passed since the previous step
//   (the default 1: one step per pump) and its `when` condition (if any) holds; a step whose `pumps` is
//   FeedStep::kWhenWaiting is fed only when the loop waits for input, i.e. once the loop has gone idle;
// - a wait never sleeps while the feed is installed: the loop goes on pumping, and so the script goes on.
// Feeding a step pushes its events into SDL's queue, in order, then runs its action; the pump that follows
// (or the same one) drains them.
//
// While a script plays, the engine's clock (timer_setClock) is the feed's own: it moves
// `nanosecondsPerPump` at every pump (default kTickNanoseconds: one tick of the 120 Hz timer) and nowhere
// else, so the timer ticks a loop counts depend on its pumps, not on the scheduler. stop() gives the clock
// back and counts on from now.
//
// A loop that keeps running for kRunawayCalls (or runawayCalls) pumps and waits without a step being fed (the
// script ended or a condition never came true) fails the test and throws EventFeedRunaway out of the hook, so
// a loop that does not end costs a test failure, not a hang.
//
// guard() is the same hook with no script and without the clock: for tests that push their events
// themselves (from a game hook, say) and step their own clock. No wait sleeps, and a loop that goes on
// asking for input that never comes (a question nobody answers) fails the test instead of blocking for
// ever in SDL's wait.
//
//   EventFeed feed;                       // one per test (a fixture member); the destructor stops it
//   feed.play({feedStep({feedText("7")}), feedStep({feedKey(SDL_SCANCODE_RETURN, true)})});
//   EXPECT_EQ(getnumber16("Value: ", 0, 100, 0, nullptr), 7);
//   EXPECT_TRUE(feed.done());

#include <SDL.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct FeedStep {
    // For `pumps`: the step comes only when the loop waits for input (it has gone idle).
    static constexpr int kWhenWaiting = INT_MAX;

    std::vector<SDL_Event> events; // pushed in order
    int pumps = 1;                 // pumps from the previous step (or from play) to this one, at least 1
    std::function<bool()> when;    // when set, the step also waits until this holds
    std::function<void()> action;  // run after the events are pushed (null: none)
};

// Thrown out of the event hook when a loop runs on without input (see above).
struct EventFeedRunaway : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class EventFeed {
public:
    static constexpr int kRunawayCalls = 5000;
    // One tick of the 120 Hz timer, rounded up to whole nanoseconds: the timer cuts the clock down to its
    // units, so steps of 1/120 s rounded down would fall a unit short now and then, and a pump would bring
    // no tick at a point that depends on the real clock the feed's clock starts from.
    static constexpr int64_t kTickNanoseconds = (1000000000 + 119) / 120;

    EventFeed() = default;
    EventFeed(const EventFeed&) = delete;
    EventFeed& operator=(const EventFeed&) = delete;
    ~EventFeed();

    // Installs the hook and the clock (when not yet installed) and starts the steps; a script still
    // playing is dropped (its events already queued stay in SDL's queue).
    void play(std::vector<FeedStep> steps);
    // Installs the hook with no steps and leaves the engine's clock as it is (see above); the runaway
    // count starts again.
    void guard();
    // Uninstalls the hook and gives the engine its clock back; steps not fed are dropped.
    void stop();
    // Steps fed of the script playing (or of the last one).
    size_t fed() const;
    // Every step of the script was fed.
    bool done() const;
    // Moves the feed's clock (for a test's own wait wrapper that stands for time passing).
    static void advanceClock(int64_t nanoseconds);

    int64_t nanosecondsPerPump = kTickNanoseconds;
    // The runaway limit of the next play or guard: lower it for loops whose passes are slow (a whole
    // 3D frame each), so a loop that does not end fails soon.
    int runawayCalls = kRunawayCalls;
};

// A step of one event, or of several.
FeedStep feedStep(std::vector<SDL_Event> events, int pumps = 1);
// A key going down or up, with the scan code's symbol on the current layout or the one given.
SDL_Event feedKey(SDL_Scancode scancode, bool down);
SDL_Event feedKey(SDL_Scancode scancode, bool down, SDL_Keycode symbol);
// Key events for tables of keys: a scan code alone stands for a press, with kFeedRepeat added for the
// auto-repeat of the key held down (a press with SDL's repeat flag set), with kFeedUp for its release.
constexpr int kFeedRepeat = 0x10000, kFeedUp = 0x20000;
SDL_Event feedKeyOf(int key);
SDL_Event feedKeyOf(int key, SDL_Keycode symbol);
// A text input event of up to 31 bytes.
SDL_Event feedText(const char* text);
// A window close.
SDL_Event feedQuit();
// Mouse motion to (x, y) by (xrel, yrel).
SDL_Event feedMotion(int x, int y, int xrel = 0, int yrel = 0);
// A mouse button (SDL_BUTTON_LEFT ...) going down or up at (x, y).
SDL_Event feedButton(uint8_t button, bool down, int x = 0, int y = 0);
// A step that drops the file `path` on the window (the event's copy of the path is made when it is fed).
FeedStep feedDropStep(const std::string& path, int pumps = 1);
