#pragma once
// Inserting sprites from the 2D view (S): a new sprite on the floor of the sector under the pointer,
// optionally with one of ten quick tiles chosen by holding a digit key.

#include "editor/services/command2d.h"

#include <cstdint>

// The pending quick tile: 0 none, 1 .. 10 (digit keys 1 .. 9 and 0); 0 when the 2D loop is entered and
// after every insertion.
extern int32_t pendingQuickTile;

// The digit keys held this pass (key state by engine key number): the lowest of 1 .. 9, 0 (keys 0x02 ..
// 0x0B) that is held sets the pending quick tile; with none held it stays as it was.
void editor_chooseQuickTile(const uint8_t* keyState);
// S without Alt: inserts a sprite at the pointer (grid-rounded) in the first sector under it that is not
// greyed out, standing on the floor there, with the pending quick tile (repeats 48) and the blocking bit
// for a picture 32 pixels high or more; raises the script event of a sprite added in 2D. Returns the
// sprite, or -1: no sector under the pointer (nothing said) or no free sprite ("Couldn't insert sprite.").
int editor_insertSpriteAtPointer(const Command2D& command);
