#pragma once
// The editor's set-up of the call tables through which the engine reaches it.

// Fills the editor's entries: its main function and crash save, the start-up window's "forcesetup" and
// "usecwd" settings, the wall hint table of detached sectors, the map loader's clearing of the highlights,
// and what the 2D overhead map reads (grid extent, height indicators, wall and sprite highlights).
void editor_install();
