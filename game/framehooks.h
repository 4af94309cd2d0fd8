#pragma once
// The game's per-frame hooks: before the editor draws a frame (the view-through keys), and after it (the
// aim behind a see-through surface, the field normalising, the visibility kept in sector 0, the
// frame-rate figure, the game's editing keys, the game message line, the editor's 3D input twice and
// the crosshair). Main thread only.

#include <cstdint>

enum : int {
    GAMEEXT_RATE_RING = 16,    // frames the frame-rate figure averages over
    GAMEEXT_RATE_TICKS = 1920, // 16 frames at 120 ticks a second
    GAMEEXT_RATE_BIAS = 3,     // added to the figure
};

// The frame-rate figure's ring of tick counts and the index of the oldest entry.
struct FrameRateRing {
    int32_t ticks[GAMEEXT_RATE_RING];
    int32_t index;
};
extern FrameRateRing gameext_frameRate;

// What the frame keys run of the editor: its 3D input and its crosshair. editor_input3D and
// editor_drawCrosshair3D by default; tests put counting ones in (the reset restores them).
struct FrameHookServices {
    void (*input3D)();
    void (*crosshair3D)();
};
extern FrameHookServices frameHook_services;

// Once per drawn frame of either mode: the view-through keys.
void gameext_beforeFrame();
// The game's keys, once per frame in both modes and on every refresh of the 3D number prompt.
void gameext_frameKeys();
// The frame-rate figure (3D): the text drawn this frame, or null when the tick count equals that of 16
// frames before (nothing drawn then).
const char* gameext_drawFrameRate();
// The game message line (3D): while frames are left, one is used and the text drawn at (4, 8).
void gameext_drawMessageLine();
