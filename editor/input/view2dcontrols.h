#pragma once
// The 2D mode's view controls: how the map is looked at, not the map itself. Zoom (eased by the loop),
// panning with the right button, the grid and its snapping, the tilted side view, the textured floors,
// the locks, screenshots and the map's start position. Each command is one function the 2D loop's key
// tests call; its result is shown on the status line. Main thread only.
#include <cstdint>

// The grid level the automatic grid picks for a zoom: 0 below 136, then one more each time the zoom
// doubles, 8 from 17408 on.
int32_t editor_autoGridLevel(int32_t zoomLevel);

// The zoom keys and the wheel for one pass (`ticks` timer ticks; `buttons` this pass's mouse buttons):
// the zoom target, or the side view's elevation with Shift or the wheel in the side view. 1 when the
// zoom target changed.
int editor_zoomKeys(int32_t ticks, int32_t buttons);
// Q and W in the side view: turns it ("Sideview angle: %d").
void editor_sideViewTurnKeys(int32_t ticks);
// F3: the side view on or off; turning it on is refused while the map is being edited (`editing`).
void editor_toggleSideView(int editing);
// G (Shift: down; Ctrl: the mouse lock).
void editor_gridKey(int shift, int ctrl);
// L (Shift: the selection lock, else grid locking).
void editor_lockKey(int shift);
// Backspace with no outline drawn: the 2D textures 0 -> 1 -> 2 -> 0 (`backwards`: the other way).
void editor_texturesKey(int backwards);
// Scroll Lock: the map's start position becomes the camera's.
void editor_setStartPosition();
// F12: the screenshot "captxxxx.tga" (a PNG in the screenshot folder), then the frame is presented.
void editor_screenshot2D(int shift);
// The right button for one pass: panning, or with Ctrl the game's sector and sprite commands; the
// camera's sector is looked up again afterwards. `buttons` is this pass's mask; the right button is
// taken out of it when a game command ran.
void editor_rightButtonPan(int16_t* buttons);
