/*
 * Each key test goes through the engine's remap table before it reaches the state array, so
 * callers name a fixed key number and still follow the current remapping. The modifier helpers
 * accept either the left or the right key, and all the tests share one accessor that hands out the
 * state byte itself.
 */
#pragma once
// Engine key numbers the editor's modes test, and the key state behind them (by remapped key number).
#include "engine/platform/input.h"

#include <cstdint>

enum EditorKey : int {
    EKEY_ESC = 0x01,
    EKEY_1 = 0x02,
    EKEY_0 = 0x0B,
    EKEY_BACKSPACE = 0x0E,
    EKEY_Q = 0x10,
    EKEY_W = 0x11,
    EKEY_E = 0x12,
    EKEY_Y = 0x15,
    EKEY_I = 0x17,
    EKEY_O = 0x18,
    EKEY_P = 0x19,
    EKEY_ENTER = 0x1C,
    EKEY_LCTRL = 0x1D,
    EKEY_S = 0x1F,
    EKEY_D = 0x20,
    EKEY_F = 0x21,
    EKEY_G = 0x22,
    EKEY_H = 0x23,
    EKEY_J = 0x24,
    EKEY_L = 0x26,
    EKEY_SEMICOLON = 0x27,
    EKEY_APOSTROPHE = 0x28,
    EKEY_LSHIFT = 0x2A,
    EKEY_X = 0x2D,
    EKEY_C = 0x2E,
    EKEY_B = 0x30,
    EKEY_COMMA = 0x33,
    EKEY_PERIOD = 0x34,
    EKEY_RSHIFT = 0x36,
    EKEY_LALT = 0x38,
    EKEY_SPACE = 0x39,
    EKEY_F3 = 0x3D,
    EKEY_F5 = 0x3F,
    EKEY_F6 = 0x40,
    EKEY_F7 = 0x41,
    EKEY_F8 = 0x42,
    EKEY_SCROLLLOCK = 0x46,
    EKEY_KP8 = 0x48,
    EKEY_KPMINUS = 0x4A,
    EKEY_KP4 = 0x4B,
    EKEY_KP6 = 0x4D,
    EKEY_KPPLUS = 0x4E,
    EKEY_KP2 = 0x50,
    EKEY_F12 = 0x58,
    // This code and the right-hand modifiers are their counterparts with 0x80 added: 0x1C + 0x80 =
    // 0x9C, 0x1D + 0x80 = 0x9D.
    EKEY_KPENTER = 0x9C,
    EKEY_RCTRL = 0x9D,
    EKEY_RALT = 0xB8,
    EKEY_HOME = 0xC7,
    EKEY_END = 0xCF,
    EKEY_INSERT = 0xD2,
    EKEY_DELETE = 0xD3,
};

// The result is a reference, so writing 0 through it clears the key. The mask keeps the remap
// index within 0 .. 255.
inline uint8_t& editor_keyState(int key) {
    return input_keyState[input_keyRemap[key & 0xFF]];
}
inline bool editor_keyDown(int key) {
    return editor_keyState(key) != 0;
}
inline bool editor_ctrlDown() {
    return editor_keyDown(EKEY_LCTRL) || editor_keyDown(EKEY_RCTRL);
}
inline bool editor_shiftDown() {
    return editor_keyDown(EKEY_LSHIFT) || editor_keyDown(EKEY_RSHIFT);
}
inline bool editor_altDown() {
    return editor_keyDown(EKEY_LALT) || editor_keyDown(EKEY_RALT);
}
