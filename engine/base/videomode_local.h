#pragma once
// Private declarations shared by the video-mode and window files.

#include <cstdint>

// Applies sdlayer_vsyncEffective to a new OpenGL context and reads it back.
void sdlayer_applySwapIntervalOfMode();

// The 8-bit OpenGL surface and the GL presentation settings, as the window code uses them.
void video_glframeDestroy();
uint8_t* video_glframeBuffer();
void video_glframeBlit();
void video_glframeRebindTexture();
void video_glframeSetPalette(const uint8_t* rgba);
bool video_glFinishSetting();         // r_glfinish is 1
bool video_finishBeforeSwapSetting(); // r_finishbeforeswap is 1
