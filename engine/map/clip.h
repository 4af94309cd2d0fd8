#pragma once
// Clipped movement: clipmove moves a point horizontally through the map by a velocity and stops it
// against walls and sprites, sliding along what it hits (at most three slides a call).
//
// The cliptype word: its low 16 bits are the wall mask (a wall whose cstat shares a bit with it is solid),
// its high 16 bits the sprite mask (only sprites whose cstat shares a bit with it are obstacles). Bit
// 0x1 of cliptype adds 0x200 and bit 0x40 adds 0x800 to the bunch mask: a room-over-room ceiling whose
// ceilingstat shares a bit with it is solid for the query.
//
// The lists clipmove collects and the limit flags are the working state of clipstate.h.
//
// Every index read from the map (nextsector, point2, the room-over-room next walls, the sprite lists)
// that lies outside the map counts as none, and every walk along such links stops after as many steps
// as the map has items, so a damaged map gives a wrong answer at worst.

#include "engine/map/clipstate.h"
#include "engine/map/mapdata.h"

#include <cstdint>

// Moves *pos by (xvect >> 14, yvect >> 14) map units, stopping walldist in front of walls and sprites and
// sliding along them; *sectnum follows the point. pos.z (with ceildist and flordist) only decides which
// sprites and room-over-room openings are in the way. Returns 0 when nothing was hit, else the object
// value (32768 + wall, 49152 + sprite) of the first line hit, even when later slides hit others. A zero
// vector, or a sector that is not in the map, returns 0 and changes nothing. When pos is the position of
// a sprite record (&sprites[i] cast to vec3_t*), the limit messages name that sprite.
uint32_t clipmove(vec3_t* pos, int16_t* sectnum, int32_t xvect, int32_t yvect, int32_t walldist,
                  int32_t ceildist, int32_t flordist, uint32_t cliptype);

// The sector holding (x, y), searched from *sectnum: first among the sectors the current clipmove
// collected, then through walls within the distance bound (or 32775 when the start sector is farther
// than the bound from the point), then, in a room-over-room map, by updatesector. 0 when *sectnum now
// holds the point (possibly unchanged), 1 when no sector was found (*sectnum is left as it was). A sector
// found in the second pass is appended to clipsectorlist.
int clipUpdateSector(int32_t x, int32_t y, int16_t* sectnum, int32_t bound);

// Clip maps: extra sector sets a game can name for the collision queries. Nothing in this system names
// one, so the list of names stays empty: clip_loadMaps finds no file, changes nothing and returns 0 (a
// result above 0 would be an error status). clipmove, getzrange and hitscan always work on the map's own
// sectors and walls.
int clip_loadMaps();
// Empties the list of clip-map names (already empty).
void clip_clearMapNames();
