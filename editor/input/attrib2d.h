#pragma once
// The one-key attribute commands of the 2D mode: blocking (B) and hitscan (Ctrl+H) bits, hi-tags (H,
// Alt+H), a sector's palettes (P), a sprite's status list (E), a sector's first wall (Alt+F) and placing
// a sprite against the wall behind it (O).
//
// A sprite under the pointer is the context's pointHighlight with the sprite bit, naming a sprite in
// use; a wall is its lineHighlight naming a wall below numwalls; a sector is the first sector in index
// order that is not greyed out and holds the pointer. A pick that names none of these (an index a
// deletion left behind while the selection lock keeps the picks) counts as nothing under the pointer.
// B, Ctrl+H and Alt+F first pick again at the pointer (pointHighlight, lineHighlight updated).

#include "editor/services/command2d.h"

#include <cstdint>

// B: a sprite's blocking bit toggles and its hitscan bit follows it; else a wall's blocking bit toggles
// and its hitscan bit clears, the partner of a red wall getting the same (unless Shift is held).
// 1 when something changed (mapChanged set).
int editor_toggleBlocking(const Command2D& command);
// Ctrl+H: a sprite's hitscan bit (0x100) or a wall's (0x40, the partner following unless Shift).
int editor_toggleHitscan(const Command2D& command);
// H: with Alt the hi-tag of the sprite or else the wall under the pointer ("Sprite (%d) Hi-tag: ",
// "Wall (%d) Hi-tag: "; a typed letter opens the tag-label entry when the script's link-tag answer for
// it names the hi-tag), without Alt the sector's ("Sector (%d) Hi-tag: "). 1 when a prompt was shown.
int editor_hitagKey(const Command2D& command);
// P: "Sector (%d) Ceilingpal: " and "Sector (%d) Floorpal: " for the sector under the pointer. 1 when
// asked.
int editor_paletteKey(const Command2D& command);
// E without Ctrl: "Sprite (%d) Status list: "; a new list moves the sprite to its head. 1 when moved.
int editor_statusListKey(const Command2D& command);
// Alt+F: the wall under the pointer becomes its sector's first wall, and the walls linked to it through
// one-to-one bunches above and below become their sectors' first walls. 1 when something changed.
int editor_firstWallKey(const Command2D& command);
// O: the sprite under the pointer moves, at its own height, to what a ray cast backwards from it along
// its angle meets, and turns against that wall. 1 when it moved.
int editor_spriteAgainstWall(const Command2D& command);
