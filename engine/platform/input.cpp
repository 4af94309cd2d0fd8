// The input state: keys, typed characters, mouse, focus, the mouse grab.
#include "engine/platform/input.h"

#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_window.h"

#include <SDL.h>

#include <cstring>

namespace {
// Start values, for the definitions below and the reset: the window counts as focused and holding the
// pointer until SDL says otherwise, and the editor wants the mouse grabbed.
constexpr uint8_t startAppActive = 1;
constexpr uint8_t startMouseInWindow = 1;
constexpr uint8_t startGrabWanted = 1;
} // namespace

uint8_t input_scancodeToKey[INPUT_SCANCODE_COUNT];
uint8_t input_keyRemap[INPUT_KEY_COUNT];
uint8_t input_keyState[INPUT_KEY_COUNT];
InputKeyCallback input_keyCallback;
uint8_t input_charQueue[INPUT_CHAR_QUEUE_SIZE];
uint8_t input_charWrite, input_charRead;
// A bit means something only while its slot holds an unread character; input_queueChar rewrites it
// each time the slot is reused.
uint64_t input_charRepeats;
static_assert(INPUT_CHAR_QUEUE_SIZE <= 64, "one bit of input_charRepeats per queue slot");
uint32_t input_pressCount;
uint32_t input_keyPressedAt[INPUT_KEY_COUNT];
uint8_t input_keyHeldOver[INPUT_KEY_COUNT];
uint8_t input_keyHeld[INPUT_KEY_COUNT];

InputPoint input_mousePos;
InputPoint input_mouseDelta;
int32_t input_mouseButtons;
uint8_t input_appActive = startAppActive;
uint8_t input_mouseInWindow = startMouseInWindow;
// Zero at start, so input_readMouseDelta and input_readMouseButtons report nothing until this
// becomes 1.
uint8_t input_mouseActive;
uint8_t input_grabWanted = startGrabWanted;
uint8_t input_mouseGrabbed;
int input_consumeWheel;
uint8_t input_quitRequested;
InputDropFileCallback input_dropFileCallback;

int input_controllerFlags;
int input_joystickCount;
int input_axisCount, input_buttonCount, input_hatCount;
uint8_t input_controllerDbLoaded;

namespace {

// Puts the globals above back to their initial values, so a new one needs a line here too. It
// makes no SDL calls: clearing input_mouseGrabbed does not release a grab that SDL holds.
void input_reset() {
    memset(input_scancodeToKey, 0, sizeof input_scancodeToKey);
    // With a zeroed table every key is stored as key 0, until input_identityKeyRemap or other
    // writes fill it.
    memset(input_keyRemap, 0, sizeof input_keyRemap);
    memset(input_keyState, 0, sizeof input_keyState);
    input_keyCallback = nullptr;
    memset(input_charQueue, 0, sizeof input_charQueue);
    input_charWrite = input_charRead = 0;
    input_charRepeats = 0;
    input_pressCount = 0;
    memset(input_keyPressedAt, 0, sizeof input_keyPressedAt);
    memset(input_keyHeldOver, 0, sizeof input_keyHeldOver);
    memset(input_keyHeld, 0, sizeof input_keyHeld);
    input_mousePos = input_mouseDelta = InputPoint{};
    input_mouseButtons = 0;
    input_appActive = startAppActive;
    input_mouseInWindow = startMouseInWindow;
    input_mouseActive = 0;
    input_grabWanted = startGrabWanted;
    input_mouseGrabbed = 0;
    input_consumeWheel = 0;
    input_quitRequested = 0;
    input_dropFileCallback = nullptr;
    input_controllerFlags = 0;
    input_joystickCount = 0;
    input_axisCount = input_buttonCount = input_hatCount = 0;
    input_controllerDbLoaded = 0;
}
const TestResetHook resetHook(input_reset);

// Without a console nothing takes the mouse from the program.
int consoleTakesInput() {
    return consoleInputCalls.takesInput ? consoleInputCalls.takesInput() : 0;
}

int shiftedCharacter(int symbol) {
    static constexpr uint8_t table[][2] = {
        {0x27, 0x22}, {0x2C, 0x3C}, {0x2D, 0x5F}, {0x2E, 0x3E}, {0x2F, 0x3F}, {0x30, 0x29}, {0x31, 0x21},
        {0x32, 0x40}, {0x33, 0x23}, {0x34, 0x24}, {0x35, 0x25}, {0x36, 0x5E}, {0x37, 0x26}, {0x38, 0x2A},
        {0x39, 0x28}, {0x3B, 0x3A}, {0x3D, 0x2B}, {0x5B, 0x7B}, {0x5C, 0x7C}, {0x5D, 0x7D}, {0x60, 0x7E}};
    for (const auto& row : table)
        if (row[0] == symbol) return row[1];
    // Zero tells input_charForKey that there is no shifted form, and it goes on to the plain
    // character: Shift+Space still gives 32.
    return 0;
}

} // namespace

// The order of the tests matters: control keys and Left-Ctrl letters are answered first, so they
// come through even while text input is on; printable characters are then left to text input.
int input_charForKey(int scancode, int keycode, int modifiers, bool textInputActive, int consoleChar) {
    switch (keycode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    default:
        break;
    }
    // Scan codes go by key position, not layout. SDL_SCANCODE_A is 4, so A gives 1, and C gives 6
    // - 3 = 3. Right Ctrl, or a further Shift, Alt or GUI key, fails the comparison; Caps Lock and
    // Num Lock are outside the mask and do not matter.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z &&
        (modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == KMOD_LCTRL)
        return scancode - 3;
    // The keycode ignores Shift, so the console key's shifted character is held back as well.
    if (keycode == consoleChar || textInputActive) return 0;

    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    if (keycode >= 'a' && keycode <= 'z') {
        const bool caps = (modifiers & KMOD_CAPS) != 0;
        // Shift and Caps Lock cancel out: with both on, 'q' stays 'q'; with just one, 113 - 97 +
        // 65 = 81, 'Q'.
        return shift != caps ? keycode - 'a' + 'A' : keycode;
    }
    switch (keycode) {
    case SDLK_KP_DIVIDE:
        return 0x2F;
    case SDLK_KP_MULTIPLY:
        return 0x2A;
    case SDLK_KP_MINUS:
        return 0x2D;
    case SDLK_KP_PLUS:
        return 0x2B;
    default:
        break;
    }
    if (shift) {
        if (int shifted = shiftedCharacter(keycode)) return shifted;
    } else if (modifiers & KMOD_NUM) {
        // SDL numbers keypad 1 to 9 in sequence with 0 after 9, hence the separate test for 0.
        // Keypad 5 gives '1' + 4 = '5'. With Shift down this branch is skipped and keypad digits
        // give 0.
        if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return '1' + (keycode - SDLK_KP_1);
        if (keycode == SDLK_KP_0) return '0';
        if (keycode == SDLK_KP_PERIOD) return 0x2E;
        if (keycode == SDLK_KP_COMMA) return 0x2C;
    }
    // SDL keycodes for keys without a character, such as arrows and function keys, lie far above
    // 127 and end as 0.
    return keycode >= 0 && keycode < 128 ? keycode : 0;
}

bool input_queueChar(uint8_t character, bool autoRepeat) {
    // One slot stays unused so that full and empty differ. With read at 0 and write at 63, next
    // wraps to 0 and the new character is refused; the queued ones stay.
    const uint8_t next = uint8_t((input_charWrite + 1) % INPUT_CHAR_QUEUE_SIZE);
    if (next == input_charRead) return false;
    input_charQueue[input_charWrite] = character;
    // The 1 must be 64 bits wide, since the slot number reaches 63. The bit is cleared for a fresh
    // character because the slot may still carry one from an earlier lap.
    const uint64_t bit = uint64_t(1) << input_charWrite;
    input_charRepeats = autoRepeat ? input_charRepeats | bit : input_charRepeats & ~bit;
    input_charWrite = next;
    return true;
}

// A queued character 0 would look the same to the caller as an empty queue.
int input_readChar() {
    if (input_charRead == input_charWrite) return 0;
    const int character = input_charQueue[input_charRead];
    input_charRead = uint8_t((input_charRead + 1) % INPUT_CHAR_QUEUE_SIZE);
    return character;
}

int input_readPressedChar() {
    while (input_charRead != input_charWrite) {
        // Read the bit before input_readChar moves the read index, or it would belong to the next
        // slot.
        const bool repeated = (input_charRepeats >> input_charRead) & 1;
        const int character = input_readChar();
        if (!repeated) return character;
    }
    return 0;
}

void input_clearChars() {
    memset(input_charQueue, 0, sizeof input_charQueue);
    input_charWrite = input_charRead = 0;
    input_charRepeats = 0;
}

void input_clearKeyHoldingOver(int key) {
    const uint8_t stored = input_keyRemap[key & 0xFF];
    // input_keyHeld counts too, since a prompt may already have cleared the state of a key that is
    // still down. A key that is neither down nor held gets no mark.
    if (input_keyState[stored] || input_keyHeld[stored]) input_keyHeldOver[stored] = 1;
    input_keyState[stored] = 0;
}

// Walks the stored numbers directly, without input_keyRemap. Marks already set stay, and queued
// characters are not touched.
void input_clearKeysHoldingOver() {
    for (int stored = 0; stored < INPUT_KEY_COUNT; stored++) {
        if (input_keyState[stored] || input_keyHeld[stored]) input_keyHeldOver[stored] = 1;
        input_keyState[stored] = 0;
    }
}

// A press numbered exactly `mark` does not count. Across the wrap, mark 0xFFFFFFFE and press 1
// differ by 3, so the press is later. A key already released fails, however recent its press.
bool input_keyPressedSince(int key, uint32_t mark) {
    const uint8_t stored = input_keyRemap[key & 0xFF];
    // Press numbers wrap: "later" is within half the counter's range after the mark.
    return input_keyState[stored] && int32_t(input_keyPressedAt[stored] - mark) > 0;
}

void input_readMouseDelta(int32_t* x, int32_t* y) {
    if (input_mouseActive == 1 && input_mouseGrabbed && input_appActive) {
        *x = input_mouseDelta.x;
        *y = input_mouseDelta.y;
        // Only a successful read uses up the motion; the zero branch leaves input_mouseDelta as it
        // is.
        input_mouseDelta = InputPoint{};
    } else {
        *x = 0;
        *y = 0;
    }
}

// Needs no grab, unlike the motion, and clears no bits, so repeated reads give the same buttons.
int32_t input_readMouseButtons() {
    if (input_mouseActive == 1 && input_appActive && input_mouseInWindow && !consoleTakesInput())
        return input_mouseButtons;
    return 0;
}

// Zero counts as unset, so remaps made earlier survive, but a key other than 0 cannot stay mapped
// to 0. Running it again changes nothing.
void input_identityKeyRemap() {
    for (int key = 0; key < INPUT_KEY_COUNT; key++)
        if (input_keyRemap[key] == 0) input_keyRemap[key] = uint8_t(key);
}

void input_setGrab(int wanted) {
    // Reduced to 0 or 1 so that the comparison with the stored state works for any nonzero
    // argument.
    wanted = wanted ? 1 : 0;
    if (wanted == input_mouseGrabbed) return;
    input_mouseDelta = InputPoint{};
    if (input_appActive && input_mouseActive) {
        if (SDL_Window* window = sdlayer_getWindow())
            SDL_SetWindowGrab(window, wanted ? SDL_TRUE : SDL_FALSE);
        // SDL returns 0 on success; the state changes only then, so it does not claim a relative
        // mode that was refused.
        if (SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE) == 0)
            input_mouseGrabbed = uint8_t(wanted);
    } else {
        // SDL is not called here; the stored value is what later calls compare against.
        input_mouseGrabbed = uint8_t(wanted);
    }
}
