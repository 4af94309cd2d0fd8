#pragma once
// The game extension's hook into the layers below it.

// Fills gameHooks with the game extension's hooks that exist; the per-frame hooks, the 2D captions and
// the function-key panels stay empty until the game's editing screens are built.
void game_install();
