/*
 * Scripted steps are pushed into SDL's queue from inside the loop under test, through a hook
 * called at each pump and each wait. Play stores the steps, installs the hook and swaps in a clock
 * that moves by a fixed amount per pump; the hook then decides on each call whether the next step
 * is due. All of this state is a single static object, so EventFeed instances share it and
 * stopping one ends whatever script is playing. The remaining functions build events and steps.
 */
#include "tests/support/eventfeed.h"

#include "engine/platform/sdlayer_input.h"
#include "engine/platform/timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

namespace {

// The hook is a plain function pointer: one script plays at a time, and its state lives here.
struct FeedState {
    std::vector<FeedStep> steps;
    size_t next = 0;
    int pumpsSinceStep = 0;
    bool fedAtWait = false; // the last step was fed at a wait: the pump after it drains it
    int idleCalls = 0;      // hook calls since a step was last fed
    bool installed = false;
    bool ownsClock = false; // play installed the feed's clock (guard does not)
    TimerClock previousClock = nullptr;
    int64_t clockNanoseconds = 0;
    int64_t nanosecondsPerPump = 0;
    int runawayCalls = EventFeed::kRunawayCalls;
};
FeedState feed;

// Splits the feed's single nanosecond count for the timer: 2500000000 becomes 2 seconds and
// 500000000 nanoseconds.
void feedClock(int64_t* seconds, int64_t* nanoseconds) {
    *seconds = feed.clockNanoseconds / 1000000000;
    *nanoseconds = feed.clockNanoseconds % 1000000000;
}

// A null clock stands for the monotonic system clock, which is read directly here.
int64_t currentClockNanoseconds(TimerClock clock) {
    int64_t seconds = 0, nanoseconds = 0;
    if (clock) {
        clock(&seconds, &nanoseconds);
    } else {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        seconds = now.tv_sec;
        nanoseconds = now.tv_nsec;
    }
    return seconds * 1000000000 + nanoseconds;
}

// The next step may be fed: at a pump once its pumps have passed, at a wait also when it waits for one;
// either way only when its condition holds.
bool nextReady(bool waiting) {
    if (feed.next >= feed.steps.size()) return false;
    const FeedStep& step = feed.steps[feed.next];
    // Waits do not add to pumpsSinceStep, so a step with a pump count is fed at a wait only if its
    // pumps had already passed and its condition has come true since. The condition is not called
    // before the step is due.
    const bool due = step.pumps == FeedStep::kWhenWaiting ? waiting : feed.pumpsSinceStep >= step.pumps;
    return due && (!step.when || step.when());
}

void feedNext() {
    // The step is copied out: its action may play a new script.
    const FeedStep step = feed.steps[feed.next++];
    feed.pumpsSinceStep = 0;
    feed.idleCalls = 0;
    for (SDL_Event event : step.events)
        SDL_PushEvent(&event);
    if (step.action) step.action();
}

int feedHook(int waiting) {
    // With a limit of 5000, the 5001st call in a row without a step throws.
    if (++feed.idleCalls > feed.runawayCalls) {
        char message[160];
        snprintf(message, sizeof message,
                 "the loop ran %d pumps and waits without input (%zu of %zu steps fed)", feed.runawayCalls,
                 feed.next, feed.steps.size());
        // Cleared before the throw, so a loop entered after the exception is caught gets the full
        // allowance again. The failure is recorded first and stands even if the exception is
        // swallowed.
        feed.idleCalls = 0;
        ADD_FAILURE() << message;
        throw EventFeedRunaway(message);
    }
    if (waiting) {
        if (nextReady(true)) {
            feedNext();
            // Set after feedNext, because an action that plays a new script clears the flag, and
            // the events pushed here still need their pump.
            feed.fedAtWait = true;
        }
        return 1;
    }
    feed.clockNanoseconds += feed.nanosecondsPerPump;
    // This pump only drains what the wait fed and is not counted. Otherwise a following step with
    // pumps 1 would be pushed now, and the loop would see both steps in one pass; instead it comes
    // at the next pump.
    if (feed.fedAtWait) {
        feed.fedAtWait = false;
        return 0;
    }
    feed.pumpsSinceStep++;
    if (nextReady(false)) feedNext();
    return 0;
}

} // namespace

EventFeed::~EventFeed() {
    stop();
}

void EventFeed::play(std::vector<FeedStep> steps) {
    // A reset between tests clears the hook and the clock: install them again then.
    if (!feed.installed || sdlayer_eventFeed != feedHook || !feed.ownsClock) {
        // Puts the saved clock back first, so that the exchange below cannot save feedClock as its
        // own predecessor.
        if (feed.installed && feed.ownsClock) timer_setClock(feed.previousClock);
        feed.previousClock = timer_setClock(nullptr);
        // Starting from the old clock's reading keeps time from jumping when the feed takes over.
        // A script played while another is running skips this block, and the clock runs on.
        feed.clockNanoseconds = currentClockNanoseconds(feed.previousClock);
        timer_setClock(feedClock);
        feed.installed = true;
        feed.ownsClock = true;
    }
    feed.steps = std::move(steps);
    feed.next = 0;
    feed.pumpsSinceStep = 0;
    feed.fedAtWait = false;
    feed.idleCalls = 0;
    feed.nanosecondsPerPump = nanosecondsPerPump;
    feed.runawayCalls = runawayCalls;
    sdlayer_eventFeed = feedHook;
}

void EventFeed::guard() {
    // Gives back the clock if a script was holding it, before the state is marked as not owning
    // one.
    stop();
    feed.steps.clear();
    feed.next = 0;
    feed.pumpsSinceStep = 0;
    feed.fedAtWait = false;
    feed.idleCalls = 0;
    feed.nanosecondsPerPump = 0; // the clock is not the feed's: nothing to move
    feed.runawayCalls = runawayCalls;
    feed.installed = true;
    feed.ownsClock = false;
    sdlayer_eventFeed = feedHook;
}

void EventFeed::stop() {
    if (!feed.installed) return;
    sdlayer_eventFeed = nullptr;
    if (feed.ownsClock) {
        // The clock goes back before the reference is restarted, so that counting resumes from the
        // restored clock and not from the feed's time.
        timer_setClock(feed.previousClock);
        timer_restartReference();
    }
    feed.installed = false;
    feed.ownsClock = false;
    feed.previousClock = nullptr;
    feed.steps.clear();
}

// Stays readable after stop, which leaves the count alone; the next play or guard resets it.
size_t EventFeed::fed() const {
    return feed.next;
}

// Ask before stop: that empties the steps, and an empty script counts as done.
bool EventFeed::done() const {
    return feed.next >= feed.steps.size();
}

// Reaches the engine only while a script owns the clock; under guard the timer does not read this
// count.
void EventFeed::advanceClock(int64_t nanoseconds) {
    feed.clockNanoseconds += nanoseconds;
}

FeedStep feedStep(std::vector<SDL_Event> events, int pumps) {
    FeedStep step;
    step.events = std::move(events);
    step.pumps = pumps;
    return step;
}

SDL_Event feedKey(SDL_Scancode scancode, bool down) {
    return feedKey(scancode, down, SDL_GetKeyFromScancode(scancode));
}

SDL_Event feedKey(SDL_Scancode scancode, bool down, SDL_Keycode symbol) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = symbol;
    return event;
}

SDL_Event feedKeyOf(int key) {
    return feedKeyOf(key, SDL_GetKeyFromScancode(SDL_Scancode(key & 0xFFFF)));
}

// The low 16 bits hold the scan code and the two flags sit above them: 4 is a press of
// SDL_SCANCODE_A, 0x10004 its repeat and 0x20004 its release.
SDL_Event feedKeyOf(int key, SDL_Keycode symbol) {
    SDL_Event event = feedKey(SDL_Scancode(key & 0xFFFF), !(key & kFeedUp), symbol);
    if (key & kFeedRepeat) event.key.repeat = 1;
    return event;
}

SDL_Event feedText(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // Longer text is cut to fit the event's fixed buffer, with room kept for the closing zero.
    snprintf(event.text.text, sizeof event.text.text, "%s", text);
    return event;
}

SDL_Event feedQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

SDL_Event feedMotion(int x, int y, int xrel, int yrel) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    return event;
}

SDL_Event feedButton(uint8_t button, bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    return event;
}

FeedStep feedDropStep(const std::string& path, int pumps) {
    FeedStep step;
    step.pumps = pumps;
    step.action = [path] {
        SDL_Event event{};
        event.type = SDL_DROPFILE;
        // The receiver of a drop event frees the path with SDL_free, so it must come from SDL's
        // allocator. The lambda holds its own string, so the caller's may be gone by then.
        event.drop.file = SDL_strdup(path.c_str());
        SDL_PushEvent(&event);
    };
    return step;
}
