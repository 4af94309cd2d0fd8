/*
 * Defines the static storage behind the map's array pointers, with its counts and change counters;
 * mapdata_clear zeroes the storage directly, while tspriteAppend goes through the pointers.
 */
#include "engine/map/mapdata.h"

#include <cstring>

namespace {
sector sectorStorage[SECTOR_SLOTS];
wall wallStorage[WALL_SLOTS];
sprite spriteStorage[MAXSPRITES];
tsprite tspriteStorage[MAXSPRITESONSCREEN];
} // namespace

sector* sectors = sectorStorage;
wall* walls = wallStorage;
sprite* sprites = spriteStorage;
tsprite* tsprites = tspriteStorage;

int16_t numsectors;
int16_t numwalls;
int32_t Numsprites;
int32_t tspriteCount;

uint32_t sectorChangeCount[SECTOR_SLOTS];
uint32_t wallChangeCount[WALL_SLOTS];
uint32_t spriteChangeCount[MAXSPRITES];

void mapdata_init() {
    sectors = sectorStorage;
    walls = wallStorage;
    sprites = spriteStorage;
    tsprites = tspriteStorage;
}

void mapdata_clearChangeCounts() {
    memset(sectorChangeCount, 0, sizeof(sectorChangeCount));
    memset(wallChangeCount, 0, sizeof(wallChangeCount));
    memset(spriteChangeCount, 0, sizeof(spriteChangeCount));
}

// Numsprites and the change counters keep their values, so this zeroing does not show up as a
// change.
void mapdata_clear() {
    numsectors = 0;
    numwalls = 0;
    tspriteCount = 0;
    memset(sectorStorage, 0, sizeof(sectorStorage));
    memset(wallStorage, 0, sizeof(wallStorage));
    memset(spriteStorage, 0, sizeof(spriteStorage));
    memset(tspriteStorage, 0, sizeof(tspriteStorage));
}

int tspriteAppend(int spritenum) {
    if (spritenum < 0 || spritenum >= MAXSPRITES || tspriteCount < 0 || tspriteCount >= MAXSPRITESONSCREEN)
        return -1;
    tsprite& copy = tsprites[tspriteCount];
    copy = sprites[spritenum];
    // This byte holds render flags in a tsprite; a sprite's clipdist with 0x10 set would otherwise
    // turn picnum into a voxel index.
    copy.clipdist = 0;
    copy.owner = static_cast<int16_t>(spritenum);
    // The count before the increment is the new record's index: the first append returns 0 and
    // leaves 1.
    return tspriteCount++;
}
