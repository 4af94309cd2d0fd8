#pragma once
// The 2D mode's key tests, run once per pass in a fixed order, and the pointer context the 2D commands
// take. Main thread only.
#include "editor/services/command2d.h"

// What a 2D command knows of this pass: the pointer's map and screen point, the grid, the picks under
// the pointer, the modifier keys held and the 2D view's pointer-in-sector test.
Command2D editor_commandContext2D();
// 1 while an interactive rotation or scaling is under way.
int editor_interactiveTransformRunning();
// The key tests of one pass.
void editor_keyTests2D();
