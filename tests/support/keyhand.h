#pragma once
// Keys pressed as a hand presses them, for tests that drive the editor's loops through the real event pump
// (EventFeed): the modifiers go down one by one, each on a pump of its own, then the key goes down and, on
// the next pump, up; then the modifiers come up in the reverse order. While a modifier is held, the key
// events carry its SDL modifier bit (KMOD_LSHIFT for left Shift ...), as SDL's own events do, so what a
// prompt or the console makes of a key is what it makes of a real one.
//
//   feed.play(keyhand_join({keyhand_press({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_D)}));

#include "tests/support/eventfeed.h"

#include <SDL.h>

#include <vector>

// The steps of one press of `key` with `modifiers` held (in the order given).
std::vector<FeedStep> keyhand_press(const std::vector<SDL_Scancode>& modifiers, SDL_Scancode key);
// The steps of `key` alone.
std::vector<FeedStep> keyhand_press(SDL_Scancode key);
// The modifier held down alone, and let go: for a key tested while held across passes.
std::vector<FeedStep> keyhand_hold(SDL_Scancode modifier);
std::vector<FeedStep> keyhand_release(SDL_Scancode modifier);
// Typing `text` (digits, '-', letters) key by key, then Enter: a number prompt's answer.
std::vector<FeedStep> keyhand_answer(const char* text);
// One step with no event that runs `action` (a check, a snapshot) after `pumps` pumps.
FeedStep keyhand_action(std::function<void()> action, int pumps = 1);
// The steps of several groups in order.
std::vector<FeedStep> keyhand_join(const std::vector<std::vector<FeedStep>>& groups);
