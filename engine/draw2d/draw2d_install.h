#pragma once
// The 2D drawing's hook into the layers below it.

// Fills the call tables through which the layers below reach the 8-bit frame's text and the overhead
// map's sprite colours.
void draw2d_install();
