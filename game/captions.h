#pragma once
// The game's captions in the 2D view: a sector's and a wall's tags, and a sprite's caption at the
// detail level gameext_captionLevel (0 none, 1 skill and tags, 2 name and tags, 3 and 4 more fields).
// A sprite's name is its marker tag's name (markers, picture 2307, and sprites with extra bit 6), else
// the name of the game item or actor its picture shows. Making the caption of a key or a lock sets the
// sprite's palette to the key's colour (counted as a change only when it differs).
//
// All three caption functions return a pointer into one shared buffer that the next call overwrites.
// Main thread only.

#include <cstdint>

enum : int {
    CAPTION_BYTES = 160,
    CAPTION_LEVEL_MAX = 4,
    CAPTION_TAG_BOX_HITAG = 78,    // a sector object's clip box: the box around the sprite
    CAPTION_SECTOR_BOX_HITAG = 39, // a sector object's clip distance: the box around its sector
    CAPTION_TAG_BOX_COLOUR = 3,
};

// "%d,%d" of the hitag and lotag, "" when both are 0 or the number is no sector (wall).
const char* gameext_sectorText2D(int sectnum);
const char* gameext_wallText2D(int wallnum);
// The sprite's caption at gameext_captionLevel; "" for none or a number that is no sprite slot. At level
// 2 a sprite with hitag 78 or 39 also gets its box drawn first.
const char* gameext_spriteText2D(int spritenum);
// The square of half size zoom x lotag / 16384 around the sprite (hitag 78) or the average point of its
// sector's walls (hitag 39), placed as the 2D view places map points around its centre.
void gameext_drawSpriteTagBox(int spritenum);
// The item or actor name of a picture ("" for none), e.g. "UZI,"; keys' and locks' names included.
const char* gameext_pictureName(int picnum);
