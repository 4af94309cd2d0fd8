#pragma once
// The input state: the key state by engine key number, the typed-character queue, the mouse position,
// motion and buttons, window focus, the quit request and the open controller's description. The event
// pump (sdlayer_input.h) writes it; the editor's loops, prompts and the console poll it through the
// globals and queries below.
//
// Invariants:
// - input_charQueue is a ring of 64 bytes: empty when the write index equals the read index, full when
//   write + 1 equals read (63 characters at most). Both indices are 6 bits.
// - input_keyState is indexed by the remapped key number (input_keyRemap[key]).
// - At most one controller device (game controller or joystick) is open.
// Main thread only.

#include <cstdint>

enum : int {
    INPUT_SCANCODE_COUNT = 512,
    INPUT_KEY_COUNT = 256,
    INPUT_CHAR_QUEUE_SIZE = 64,
    INPUT_KEY_PAUSE = 0x59,
    INPUT_KEY_LSHIFT = 0x2A,
};

// Mouse button bits of input_mouseButtons.
enum : int {
    INPUT_MOUSE_LEFT = 0x1,
    INPUT_MOUSE_RIGHT = 0x2,
    INPUT_MOUSE_MIDDLE = 0x4,
    INPUT_MOUSE_X1 = 0x8,
    INPUT_MOUSE_WHEEL_UP = 0x10,
    INPUT_MOUSE_WHEEL_DOWN = 0x20,
    INPUT_MOUSE_X2 = 0x40,
};

// input_controllerFlags bits.
enum : int {
    INPUT_CONTROLLER_IS_GAMECONTROLLER = 0x1,
    INPUT_CONTROLLER_HAS_RUMBLE = 0x2,
};

struct InputPoint {
    int32_t x;
    int32_t y;
};

using InputKeyCallback = void (*)(int32_t key, int32_t down);
using InputDropFileCallback = void (*)(const char* path);

// Keyboard.
// SDL scan code -> engine key number (the PC keyboard's set-1 make codes; keys with the 0xE0 prefix
// have bit 7 set); 0 for no key. Filled at process start (sdlayer_fillScancodeTable).
extern uint8_t input_scancodeToKey[INPUT_SCANCODE_COUNT];
extern uint8_t input_keyRemap[INPUT_KEY_COUNT]; // key number -> key number stored
extern uint8_t input_keyState[INPUT_KEY_COUNT]; // by remapped key: 1 while down
extern InputKeyCallback input_keyCallback;      // (key before remapping, down), or null
extern uint8_t input_charQueue[INPUT_CHAR_QUEUE_SIZE];
extern uint8_t input_charWrite, input_charRead;
// Bit i set: the character in slot i of input_charQueue came from a held key's auto-repeat.
extern uint64_t input_charRepeats;
// Presses of a key that is not a held key's auto-repeat ("fresh" presses), passed on by the console: a
// question notes input_pressCount when it appears and takes as its answer only a key whose last fresh
// press came later, so a key held across several questions answers at most the first.
extern uint32_t input_pressCount;                    // counts the fresh presses (wraps)
extern uint32_t input_keyPressedAt[INPUT_KEY_COUNT]; // by remapped key: input_pressCount at its last one
// Keys held over from a question (by remapped key, 1 while held over). A question clears the key state
// on its way out so that the key that answered it does not act on what asked; but while that key is
// still held, its auto-repeat would set the state again and act after all. The pump drops the
// auto-repeat of a held-over key whole (no key state, no character, no key callback); the key's release,
// or a fresh press of it, ends the hold.
extern uint8_t input_keyHeldOver[INPUT_KEY_COUNT];
// By remapped key: 1 from a press the pump handled until the key's release, whatever the editor has done
// to input_keyState meanwhile (a prompt clears it while it reads keys).
extern uint8_t input_keyHeld[INPUT_KEY_COUNT];

// Mouse and window.
extern InputPoint input_mousePos;   // absolute, window coordinates
extern InputPoint input_mouseDelta; // relative motion since the last read
extern int32_t input_mouseButtons;  // INPUT_MOUSE_* bits
extern uint8_t input_appActive;     // the window has keyboard focus (1 at start)
extern uint8_t input_mouseInWindow; // the pointer is inside the window (1 at start)
extern uint8_t input_mouseActive;   // mouse input is taken
extern uint8_t input_grabWanted;    // the editor wants the mouse grabbed (1 at start)
extern uint8_t input_mouseGrabbed;  // the grab is in effect
extern int input_consumeWheel;      // set once per frame: the next pump lets the console use the wheel
extern uint8_t input_quitRequested; // 1 after a quit event; raised by the start-up window's close
extern InputDropFileCallback input_dropFileCallback;

// Controllers.
extern int input_controllerFlags;
extern int input_joystickCount; // SDL_NumJoysticks at the last scan
extern int input_axisCount, input_buttonCount, input_hatCount;
extern uint8_t input_controllerDbLoaded;

// Sets the grab (window grab and relative mode) to `wanted` when it differs, clearing the motion;
// without focus or mouse input only the state is stored. A refused relative mode keeps the old state.
void input_setGrab(int wanted);

// The next typed character, or 0 when the queue is empty.
int input_readChar();
// The next character typed by a fresh press: characters of a held key's auto-repeat before it are taken
// from the queue and dropped. 0 when there is none.
int input_readPressedChar();
// Empties the character queue and zeroes its bytes.
void input_clearChars();
// Appends a character when the queue is not full (`autoRepeat`: it comes from a held key's
// auto-repeat); false when it was full.
bool input_queueChar(uint8_t character, bool autoRepeat = false);
// A question's way out: clears the whole key state, and every key that is down or still held by the
// hand is held over (above).
void input_clearKeysHoldingOver();
// The same for one key (engine key number, remapped here).
void input_clearKeyHoldingOver(int key);
// True when the key (engine key number, remapped here) is down and was last pressed afresh after the
// fresh press numbered `mark` (an earlier input_pressCount).
bool input_keyPressedSince(int key, uint32_t mark);
// When mouse input is on, grabbed and the window active: the motion since the last read (then reset);
// else 0, 0.
void input_readMouseDelta(int32_t* x, int32_t* y);
// input_mouseButtons when mouse input is on, the window active, the pointer inside and the console
// closed; else 0.
int32_t input_readMouseButtons();
// Every remap entry that is 0 becomes its own index.
void input_identityKeyRemap();

// The character a key press gives without SDL text input (Return 13, Escape 27, Backspace 8, Tab 9,
// Left-Ctrl letters 1..26, US-layout shifted characters, Num Lock keypad digits), or 0 for none.
// `scancode` and `keycode` are SDL's, `modifiers` SDL's KMOD bits, `textInputActive` whether SDL
// text input is on, `consoleChar` the console key's own character (never produced).
int input_charForKey(int scancode, int keycode, int modifiers, bool textInputActive, int consoleChar);
