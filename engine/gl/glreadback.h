#pragma once
// Reading the rendered OpenGL frame back into memory (screenshots of the OpenGL 3D view).

#include <cstdint>

// Reads the bottom-left width x height pixels of the current read buffer as packed RGB rows (no row
// padding, bottom row first) into `rgb` (width x height x 3 bytes). 0; -1 for a size of 0 or less, null
// `rgb`, or when GL reports an error for the read.
int glreadback_rgb(int width, int height, uint8_t* rgb);
