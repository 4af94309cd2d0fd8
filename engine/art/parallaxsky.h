#pragma once
// Parallax sky descriptions: per sky tile, how its panels wrap around the camera and where its
// horizon sits. The definition reader ("multipsky"), the game's start-up and every renderer share
// them. Record 0 is the default sky (key -1), created by the game right after engine start-up; a tile
// without a record of its own is drawn with record 0.

#include <cstdint>

struct ParallaxSky {
    int32_t horizfrac;      // 65536: the view's own horizon row; less moves it toward the middle
    int32_t yoffset;        // added to half the tile height
    int8_t lognumtiles;     // log2 of the panel count
    int8_t panelOffset[16]; // per panel: added to the sky's tile number
    int32_t yscale;         // 65536 = 1.0
};

// One growable array of records, with a parallel array of keys (tile number, -1 for the default sky).
extern ParallaxSky* parallaxSkyRecords;
extern int32_t* parallaxSkyKeys;
extern int32_t parallaxSkyCount;

// The record of key `tile` (-1: the default sky), made when there is none: all zero but yscale 65536.
// The pointer stays valid until the next record is added. Running out of memory ends the program.
ParallaxSky* parallaxSkyFindOrAdd(int32_t tile);

// The record a renderer uses for sky tile `tile`: its own, searched from the newest, else record 0;
// null while there is no record at all.
const ParallaxSky* parallaxSkyForTile(int32_t tile);

// Forgets every record (engine shut-down).
void parallaxSkyFreeAll();
