#pragma once
// The editor's 3D mode: the view drawn from the editor camera, the crosshair over it, and the 3D input
// that moves the camera, picks what lies under the crosshair and runs the 3D keys.
//
// One pass of the 3D loop draws the view (editor_draw3DView), then runs the game's per-frame key hook,
// which runs editor_input3D twice and then draws the crosshair. Main thread only.

#include <cstdint>

// Draws the 3D view from the editor camera: the storeys seen through room-over-room bunches, the
// camera's storey, the game's pass over the view's sprites, then sprites and masked walls. Answers a
// pending pick (aimRequest 2) in aimKind, aimSector and aimIndex.
void editor_draw3DView();
// Moves the camera from the keys and the mouse, keeps it between ceiling and floor, asks the next view
// for a pick and runs the 3D keys (S, F5-F9, the 2D-mode key).
void editor_input3D();
// Draws the pulsing plus sign at the aim point (small arms at widths up to 640).
void editor_drawCrosshair3D();
