#pragma once
// Private declarations shared by the video-mode and window files.

#include <cstdint>

// Applies sdlayer_vsyncEffective to a new OpenGL context and reads it back.
void sdlayer_applySwapIntervalOfMode();
