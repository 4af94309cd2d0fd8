#pragma once
// The tsprite list the scan fills: the per-frame copies of the sprites to draw.

#include <cstdint>

// Adds sprite `sprite` of sector `sector` to the frame's tsprite list: 1 when the list is full (nothing
// added), else 0. Maps with room-over-room bunches fill the list from their level lists instead, so
// nothing is added for them here.
int addTsprite(int16_t sprite, int sector);
