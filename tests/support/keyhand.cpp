/*
 * Key presses become lists of feed steps, one key event per step, which a test joins and hands to
 * EventFeed. The events are not built with the list: each step's action makes its event when the
 * feed reaches it and reads the modifiers from the engine's key state at that moment. The modifier
 * bits are therefore right only if the loop has pumped the earlier steps.
 */
#include "tests/support/keyhand.h"

#include "engine/platform/input.h"

#include <cctype>
#include <utility>

namespace {

struct ModifierBit {
    SDL_Scancode scancode;
    uint16_t bit;
};
constexpr ModifierBit kModifierBits[] = {
    {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT}, {SDL_SCANCODE_RSHIFT, KMOD_RSHIFT}, {SDL_SCANCODE_LCTRL, KMOD_LCTRL},
    {SDL_SCANCODE_RCTRL, KMOD_RCTRL},   {SDL_SCANCODE_LALT, KMOD_LALT},     {SDL_SCANCODE_RALT, KMOD_RALT},
};

// The modifiers held now, as the keyboard reports them with a key event: those whose down the loop has
// already pumped.
uint16_t heldModifiers() {
    uint16_t mod = 0;
    for (const ModifierBit& m : kModifierBits) {
        // A scan code that maps to key 0 has no engine key and is skipped; the others go through
        // the remap table before their state is read.
        const uint8_t key = input_scancodeToKey[m.scancode];
        if (key && input_keyState[input_keyRemap[key]]) mod |= m.bit;
    }
    return mod;
}

// A step pushing one key event, made when the feed reaches it so that it carries the modifiers held then.
FeedStep keyStep(SDL_Scancode scancode, bool down) {
    FeedStep step;
    // Reading the modifiers while the list is built would miss those the script itself presses.
    // For left Ctrl, left Shift, D, the Shift press carries KMOD_LCTRL and the D press carries
    // both bits; a modifier's own press does not yet carry its own bit.
    step.action = [scancode, down] {
        SDL_Event event = feedKey(scancode, down);
        event.key.keysym.mod = heldModifiers();
        SDL_PushEvent(&event);
    };
    return step;
}

// Zero has its own case because SDL numbers it after 9, while '3' is SDL_SCANCODE_1 plus 2. Both
// cases of a letter give the same key, with no Shift added.
SDL_Scancode scancodeOfCharacter(char c) {
    if (c == '-') return SDL_SCANCODE_MINUS;
    if (c == '0') return SDL_SCANCODE_0;
    if (c >= '1' && c <= '9') return SDL_Scancode(SDL_SCANCODE_1 + (c - '1'));
    if (std::isalpha(static_cast<unsigned char>(c)))
        return SDL_Scancode(SDL_SCANCODE_A + (std::tolower(static_cast<unsigned char>(c)) - 'a'));
    return SDL_SCANCODE_UNKNOWN;
}

} // namespace

// Two modifiers and a key give six steps: two down, key down, key up, two up in reverse.
std::vector<FeedStep> keyhand_press(const std::vector<SDL_Scancode>& modifiers, SDL_Scancode key) {
    std::vector<FeedStep> steps;
    for (SDL_Scancode m : modifiers)
        steps.push_back(keyStep(m, true));
    steps.push_back(keyStep(key, true));
    steps.push_back(keyStep(key, false));
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        steps.push_back(keyStep(*m, false));
    return steps;
}

std::vector<FeedStep> keyhand_press(SDL_Scancode key) {
    return keyhand_press({}, key);
}

std::vector<FeedStep> keyhand_hold(SDL_Scancode modifier) {
    return {keyStep(modifier, true)};
}

std::vector<FeedStep> keyhand_release(SDL_Scancode modifier) {
    return {keyStep(modifier, false)};
}

// Sends key events alone, with no text input events. "12" gives six steps, and an empty text just
// the two for Enter.
std::vector<FeedStep> keyhand_answer(const char* text) {
    std::vector<FeedStep> steps;
    for (const char* c = text; *c; ++c) {
        const SDL_Scancode s = scancodeOfCharacter(*c);
        steps.push_back(keyStep(s, true));
        steps.push_back(keyStep(s, false));
    }
    steps.push_back(keyStep(SDL_SCANCODE_RETURN, true));
    steps.push_back(keyStep(SDL_SCANCODE_RETURN, false));
    return steps;
}

FeedStep keyhand_action(std::function<void()> action, int pumps) {
    FeedStep step;
    step.pumps = pumps;
    step.action = std::move(action);
    return step;
}

// Pump counts run from the step before, so a group's first step counts from the last step of the
// group ahead of it. Empty groups add nothing.
std::vector<FeedStep> keyhand_join(const std::vector<std::vector<FeedStep>>& groups) {
    std::vector<FeedStep> steps;
    for (const std::vector<FeedStep>& g : groups)
        steps.insert(steps.end(), g.begin(), g.end());
    return steps;
}
