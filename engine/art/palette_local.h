#pragma once
// What the palette files share among themselves.

// The render mode in effect (through videoCalls; 0 while the video layer is not there).
int palette_renderMode();
