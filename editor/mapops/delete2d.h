#pragma once
// Deleting from the 2D view (D and Delete): with Ctrl the sector under the pointer or the highlighted
// sectors, dissolving every room-over-room bunch that a deleted sector belonged to; without Ctrl the
// sprite or the wall point under the pointer.

#include "editor/services/command2d.h"

#include <cstdint>

// The question asked when several sectors lie under the pointer: true to delete the sector shown.
// A null question answers yes.
using SectorQuestion = bool (*)(int sectnum, const char* question);

// The D key (deleteKey false) or the Delete key (true) of the 2D loop, both cleared by the loop: with
// Ctrl (and walls in the map) the sector deletion below; else on a sprite under the pointer the sprite
// deletion; else on a wall point with D, or with Delete and Shift, the point deletion (Delete alone leaves
// a point alone). Returns 1 when something was deleted.
int editor_deleteKey2D(const Command2D& command, bool deleteKey, SectorQuestion ask);
// Ctrl+D / Ctrl+Delete. Deletes the highlighted sectors (left Shift held, or the pointer on one of them)
// or the sector under the pointer, asking "Delete this sector? (Y/N)" for each candidate when more than
// one lies under the pointer. Afterwards no sector keeps a bunch that a deleted sector was in, every
// highlight is cleared and a sector drawing ends. Returns the number of sectors deleted (0: nothing
// under the pointer, or every question answered no; the map is then untouched).
int editor_deleteSectorsAtPointer(const Command2D& command, SectorQuestion ask);
// D or Delete on a sprite (sprite: its index): deletes it, "Sprite deleted.", and rebuilds the wall and
// sprite highlight list. Returns 1 when a sprite was deleted (a free sprite is not: no message then).
int editor_deleteSpriteAt(int spritenum);
// D or Shift+Delete on a wall point: drags the point onto the next point of its loop and removes the
// walls that collapse, unless a sector or loop it belongs to has three walls only. A drawing in progress
// is set aside and put back, and the sector connectivity is brought up to date (a removed two-sided wall
// may have been the only way between two sectors). Returns 1 when walls were removed.
int editor_deletePointAt(int w);
