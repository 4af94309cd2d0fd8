#pragma once
// Sprite placement and map repair: the z range in which a sprite fits inside its sector, inserting a
// sprite with the editor's defaults, turning a sprite placed against a wall or sprite, the link-tag
// value of a sprite, fitting a wall's horizontal repeat to its length, and the repair pass that runs
// after a map is loaded and whenever the 2D mode hands back to the 3D mode.

#include "engine/map/hitscan.h"

#include <cstdint>

// The z values at which the sprite fits between its sector's ceiling and floor at the sprite's x, y,
// allowing for its picture: floor sprites fit the whole height, sloped floor sprites their slope's rise
// across the picture, face and wall sprites their picture's height. A sprite whose sector is not in the
// map gets its own z as both ends (it fits only where it is).
void editor_spriteZRange(int spritenum, int32_t* top, int32_t* bottom);
// Inserts a sprite at (x, y) in the sector, status 0, with the editor's defaults; its picnum is the tile
// most used by the other sprites (the lowest number on ties, 0 when there is none), z is left to the
// caller. Returns its index, or -1 when no sprite slot is free or the sector is not in the map.
int editor_insertSprite(int16_t sectnum, int32_t x, int32_t y);
// Turns a sprite placed by a hitscan: facing away from a hit sprite (or along it when the camera looks
// its way), or along a hit wall, moved one unit off the wall when it then lies outside its sector.
// Nothing when neither was hit.
void editor_orientSpriteToWall(int spritenum, const hitscanHit& hit);
// The value of the sprite's link-tag field (the lowest kind bit the script machine gives), sign-extended;
// 0x80000000 when it has none.
int32_t editor_spriteLinkTag(int spritenum);
// Fits the wall's xrepeat to its length: yrepeat * length >> 10, limited to 1 .. 255. Sets mapChanged.
void fixrepeats(int wallnum);
// The repair pass. Deletes every sector with fewer than three walls or a wall range outside the map
// (logging "Deleting sector %d with corrupt %s"), then the walls that no sector owns any more, makes the
// room-over-room grey-out again for the renumbered sectors (at the camera's height), and rejoins every
// wall; then moves each sprite that lies outside its sector into the first sector that
// holds its x, y and z (logging "Changed sectnum of sprite #%d from %d to %d"): always for a sprite whose
// sector is not in the map, otherwise only while the setting fixmaponsave_sprites is on. The undamaged
// sectors keep their walls and sprites, renumbered.
void editor_repairLoadedMap();
