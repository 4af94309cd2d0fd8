#include "engine/video/video_install.h"

#include "engine/core/upcalls.h"
#include "engine/video/videomode.h"

void video_install() {
    videoCalls.modeTag = [] { return int(videoModeTag); };
    videoCalls.renderMode = [] { return int(currentRendmode); };
    videoCalls.restart3dMode = videomode_restart3d;
    videoCalls.applyRenderMode = [](int mode) { videoApplyRenderMode(mode); };
    videoCalls.switchTo3dAgain = videomode_switchTo3dAgain;
    platformCalls.switchTo3d = videoSwitchTo3d;
    platformCalls.switchTo2d = videoSwitchTo2d;
    // While a mirror pass draws, the frame lock hands out the mirror frame instead of the screen's.
    rendererCalls.mirrorBuffer = []() -> uint8_t* { return mirrorPass ? mirrorFrame : nullptr; };
}
