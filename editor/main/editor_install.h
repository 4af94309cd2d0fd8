#pragma once
// The editor's set-up of the call tables through which the engine, and the editor's own lower parts,
// reach it.

// Fills the editor's entries: its main function and crash save, the start-up window's "forcesetup" and
// "usecwd" settings, the wall hint table of detached sectors, the map loader's clearing of the highlights,
// and what the 2D overhead map reads (grid extent, height indicators, wall and sprite highlights); and
// the editor's own table (the 2D loop's reset after a load, the exit sequence) that the file commands
// call through.
void editor_install();
