#pragma once
// The frame row offset table that every 8-bit drawing routine indexes: entry y is y times the bytes
// per line, for y from 0 to the frame height inclusive.

#include <cstdint>

extern int64_t* frameRowOffsets;    // null until first filled
extern int frameRowOffsetsCapacity; // entries allocated
extern int frameRowOffsetsPitch;    // the bytes per line it was last filled for

// Fills entries 0..height with y * bytesPerLine, growing the table (never shrinking it) when height
// does not fit. A negative height fills nothing.
void baselayer_setRowOffsets(int bytesPerLine, int height);
