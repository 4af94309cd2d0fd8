#pragma once
// What the 3D mode's two files share: the key numbers and key slots they test, the key state behind
// them, the script events they raise, the aspect set-up of the 3D view and the camera's clipped move.
// editor3d.cpp holds the view, crosshair, notes and movement; input3d.cpp the 3D input and its keys.
#include "editor/services/settings.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/platform/input.h"

#include <cstdint>

namespace editor3d_local {

// Engine key numbers of the 3D keys.
enum : int {
    KEY_S = 0x1F,
    KEY_SPACE = 0x39,
    KEY_F5 = 0x3F,
    KEY_F6 = 0x40,
    KEY_F7 = 0x41,
    KEY_F8 = 0x42,
    KEY_F9 = 0x43,
    KEY_LALT = 0x38,
    KEY_RALT = 0xB8,
};
// Slots of editorKeys.
enum : int {
    SLOT_FORWARD = 0,
    SLOT_BACKWARD = 1,
    SLOT_LEFT = 2,
    SLOT_RIGHT = 3,
    SLOT_RUN = 4,
    SLOT_STRAFE = 5,
    SLOT_STAND_HIGH = 8,
    SLOT_STAND_LOW = 9,
    SLOT_2D_MODE = 14,
};

struct AspectSave {
    int32_t range = 0, aspect = 0;
};

inline uint8_t& keyState(int key) {
    return input_keyState[input_keyRemap[key & 0xFF]];
}
inline bool keyDown(int key) {
    return keyState(key) != 0;
}
inline bool slotDown(int slot) {
    return keyDown(editorKeys[slot]);
}

inline int sine(int angle) {
    return sineTable[angle & 2047];
}
inline int cosine(int angle) {
    return sineTable[(angle + 512) & 2047];
}

inline void raise(int event, int spriteNumber = -1) {
    if (gameCalls.runScriptEvent) gameCalls.runScriptEvent(event, spriteNumber, 0);
}

// The new-aspect set-up the 3D view is drawn with (and a pick is made in), and its undoing.
AspectSave beginViewAspect();
void endViewAspect(const AspectSave& saved);
// Moves the camera by (dx, dy) with clipping against walls.
void moveCamera(int32_t dx, int32_t dy);

} // namespace editor3d_local
