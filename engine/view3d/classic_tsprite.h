#pragma once
// The tsprite list and the masked pass. The scan copies the sprites it finds into `tsprites` (the
// editor and the game may change those copies before they are drawn); drawmasked then drops what can
// never be drawn, orders the rest by depth and draws them far to near, interleaved with the masked
// walls the bunch drawing queued, so that a sprite behind a see-through wall is drawn before it.
//
// Invariants:
// - tspriteDrawOrder[0 .. tspriteCount-1] point into tsprites (or are null once drawn) and
//   tspriteScreen[k] belongs to tspriteDrawOrder[k]; both move together when sorted.
// - After drawmasked, tspriteCount is 0 and the masked-wall queue is empty.
// - The level lists hold at most MAXSPRITESONSCREEN entries per level; a full level skips that level.
//
// addTsprite and the lists live in classic_tsprite.cpp; drawmasked, drawmaskwall and sortTsprites in
// classic_maskpass.cpp, apart from the list the sector scan fills.

#include "engine/view3d/classic_ror.h"
#include "engine/map/mapdata.h"

#include <cstdint>

// Screen record of a drawn tsprite: the centre's column x 256, the depth along the view direction, and
// the height used to order sprites of equal depth (written by sortTsprites where it is used).
struct TspriteScreen {
    int32_t x;
    int32_t depth;
    int32_t sortZ;
};

// One slot more than tsprites: the HUD model's tsprite stands at index r_maxspritesonscreen (up to 4096).
extern tsprite* tspriteDrawOrder[MAXSPRITESONSCREEN + 1];
extern TspriteScreen tspriteScreen[MAXSPRITESONSCREEN];

// The room-over-room level lists the no-draw pass fills are in classic_ror.h; the tags of their entries:
// carried up from the level below, carried down from the level above, filed while a bunch was scanned.
constexpr uint16_t YAX_SPRITE_CARRIED_UP = 0x4000;
constexpr uint16_t YAX_SPRITE_CARRIED_DOWN = 0x8000;
constexpr uint16_t YAX_SPRITE_IN_BUNCH = 0xC000;

// Adds sprite `sprite` of sector `sector` to the frame's tsprite list: 1 when the list is full (nothing
// added), else 0. Maps with room-over-room bunches fill the list from their level lists instead, so
// nothing is added for them here; in the no-draw pass the sprite is filed under its level and the
// levels above and below it reaches into (1 when its own level's list is full).
int addTsprite(int16_t sprite, int sector);

// Draws the frame's tsprites and queued masked walls in the render mode in effect; leaves tspriteCount
// at 0 and the queue empty.
void drawmasked();

// Draws entry `index` of maskedWallList.
void drawmaskwall(int16_t index);

// Orders entries first .. end-1 of tspriteDrawOrder (with their screen records) by depth, nearest first;
// equal depths by kind, status, owner and height.
void sortTsprites(int first, int end);
