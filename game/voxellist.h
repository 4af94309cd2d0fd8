#pragma once
// The game's voxel list "krvoxfil.txt": which tile is drawn as which voxel slot, and from which KVX file.
//
// Text, one entry a line: tile number, voxel slot number, file name (any run of characters above code 32
// other than '#'). Characters of code 32 and below are blanks; '#' outside a token starts a comment to
// the end of the line. Numbers are read from a token's leading decimal digits (none gives 0).
// A line without its slot or file name ends the reading (error "Line %i is incomplete"), keeping the
// entries before it; a slot outside 0..2047 or a tile outside 0..30719 is logged and its line skipped.

#include "engine/map/mapdata.h"

#include <cstdint>

constexpr const char* GAMEEXT_VOXEL_LIST = "krvoxfil.txt";

// Per tile the voxel slot the game draws it with, -1 for none (apart from the engine's tileToVoxel).
extern int32_t gameext_tileToVoxel[MAXTILES];

// Reads the list file (a missing file is no error): every tile first loses its voxel, then each entry's
// KVX file is loaded into its slot and voxelSlotCount is raised past the slot.
void gameext_loadVoxelList(const char* fileName);
// The same over a text in memory (`length` bytes, NUL not needed).
void gameext_parseVoxelList(const char* text, int32_t length);
