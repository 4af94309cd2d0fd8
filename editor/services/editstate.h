#pragma once
// What every editing operation shares beyond the map itself: the unsaved-changes flag and the editor
// camera, whose sector some operations keep valid and whose height picks the room-over-room level that
// the 2D view shows.

#include "engine/map/mapdata.h"

#include <cstdint>

// 1 while the map has changes that were not saved; set by every editing operation, cleared by opening
// and by a successful save.
extern int16_t mapChanged;

// The editor camera: position, angle (2048 units a turn) and sector (-1 outside every sector).
extern vec3_t editorPos;
extern int16_t editorAngle;
extern int16_t editorSector;
// The camera's eye height above the floor in z units divided by 256 (32 at start-up), and how the camera
// follows the floor height (0 at start-up).
extern int32_t editorEyeHeight;
extern int32_t editorHeightMode;
// 1 while dragged and drawn points, and sprites placed in 3D, snap to the grid (start 1).
extern int32_t gridLock;
