#pragma once
// The nearest tagged sector, wall or sprite in a direction.
//
// neartag keeps its sector queue in clipsectorlist (clipstate.h), so it shares that working state with the
// collision and ray queries and is not re-entrant. A queue that would pass MAXCLIPSECTORS entries stops
// growing: the sectors left out are not searched.

#include <cstdint>

// Tag flags: which tags count.
enum : int {
    NEARTAG_LOTAG = 1,      // a non-zero lotag
    NEARTAG_HITAG = 2,      // a non-zero hitag
    NEARTAG_NO_SPRITES = 4, // look at sectors and walls only
};

// Called for each candidate sprite; non-zero leaves it out.
using NeartagSpriteFilter = int32_t (*)(int32_t spritenum);

// Searches along the line from (x, y) in sectnum towards `angle` (2048 units a turn) for `range` units,
// breadth-first through the sectors it crosses, and reports the nearest tagged next sector and wall met
// on the line and the nearest tagged sprite it passes through (its upright strip). *tagSector, *tagWall
// and *tagSprite are -1 and *distance 0 unless something is found; each nearer hit moves the line's end,
// and a later nearer hit of one kind leaves the earlier outputs of the other kinds as they were.
// *distance is the distance of the latest hit along the direction. Nothing is searched when sectnum is
// not a sector of the map or flags has neither NEARTAG_LOTAG nor NEARTAG_HITAG. filter may be null.
void neartag(int32_t x, int32_t y, int32_t z, int16_t sectnum, int16_t angle, int16_t* tagSector,
             int16_t* tagWall, int16_t* tagSprite, int32_t* distance, int32_t range, uint8_t flags,
             NeartagSpriteFilter filter);
