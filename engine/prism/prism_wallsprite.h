#pragma once
// The wall-sprite wall cache: which map wall a wall sprite (alignment 0x10) lies flat against, so the GL
// renderers can draw it along that wall's exact direction and just in front of it instead of letting the
// two fight for depth.
//
// One entry per map sprite (a tsprite's owner), kept for the whole run and cleared (every byte zero) at a
// map load and at the GL set-up. An entry's `wall`:
// - 0: empty, never searched (wall 0 itself cannot be told from this, so a sprite on wall 0 is searched
//   on every use; the answer is still right);
// - -1: searched, no wall within reach; `checksum` then holds the sprite's change counter, and the
//   search runs again once the sprite has changed (so a sprite moved against a wall finds it);
// - a wall index: `checksum` = the sprite's change counter XOR the wall's; the search runs again when
//   either counter moves so that the XOR differs (equal steps of both from equal counts go unnoticed).
// `recompute` is set whenever a search stores a wall index; the drawer then computes `dirX`/`dirY` from
// the wall's angle, stores them and clears it.

#include "engine/map/mapdata.h"

#include <cstdint>

struct WallSpriteCacheEntry {
    uint32_t checksum;
    float dirX, dirY;
    int16_t wall;
    uint8_t recompute;
};

constexpr int WALL_SPRITE_CACHE_SIZE = 16384;
extern WallSpriteCacheEntry wallSpriteCache[WALL_SPRITE_CACHE_SIZE];

// Zeroes every entry of wallSpriteCache.
void prism_clearWallSpriteCache();

// The wall the sprite lies on, or -1. A candidate is a wall of the sprite's sector that is one-sided,
// has cstat 0x20, or whose opening does not hold the sprite's height (tile height x yrepeat x 4 above
// its z); it is found when the sprite's position lies within Manhattan distance 1 of its nearest point
// on the wall (the later wall wins a tie). A sector outside the map or without walls gives -1; a wall of
// zero length counts as its one point.
int16_t prism_findWallForWallSprite(const tsprite* spr);

// 1 when segment A (x1, y1)-(x2, y2) crosses segment B (x3, y3)-(x4, y4), else 0; parallel or collinear
// segments give 0. A crossing at the end of either segment never counts; one at the start counts only
// when the cross product of the directions is positive. Products in 64 bits, so map-range segments
// answer right.
int prism_segmentsIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            int32_t x4, int32_t y4);

// The cache's update rule. `wall` is in-out: preloaded with the entry's wall (-1 without an entry), on
// return the wall to use or -1. `entry` is the sprite's cache entry, or null when the owner has none
// (owners outside 0..16383 are searched every time and nothing is stored).
void prism_updateWallSpriteCache(const tsprite* spr, int16_t* wall, WallSpriteCacheEntry* entry);

// The cache entry of a tsprite's owner, or null when the owner is outside 0..16383.
WallSpriteCacheEntry* prism_wallSpriteCacheEntry(const tsprite* spr);
