#pragma once
// The video layer's hook into the layers below it.

// Fills the call tables through which the layers below reach the video-mode switches, the render mode
// and the mirror frame.
void video_install();
