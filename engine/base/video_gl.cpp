// The window code's links to the 8-bit OpenGL surface and the GL presentation settings.
#include "engine/base/videomode_local.h"

void video_glframeDestroy() {}
uint8_t* video_glframeBuffer() {
    return nullptr;
}
void video_glframeBlit() {}
void video_glframeRebindTexture() {}
void video_glframeSetPalette(const uint8_t*) {}
bool video_glFinishSetting() {
    return false;
}
bool video_finishBeforeSwapSetting() {
    return false;
}
