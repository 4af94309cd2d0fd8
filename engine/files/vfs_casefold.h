#pragma once
// The case folding of every case-insensitive name comparison of the file system (group entries, ZIP
// members, wildcard patterns): 'a'..'z' to 'A'..'Z' and every other byte to itself; the backslash maps
// to '/' once vfs_addGroupFile has been called. It lies below the archive layer and the vfs, which both
// compare through it.

#include <cstdint>

extern uint8_t vfs_caseFold[256];

// Returns the table to its start value (the upper-casing alone). vfs_reset calls it.
void vfs_resetCaseFold();
