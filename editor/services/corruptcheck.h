#pragma once
// The corruption checker: walks the whole map model and reports what is inconsistent in it (the sector
// and wall counts against their limits, each sector's range of walls, each wall's point2, next wall and
// next sector, the room-over-room links, each sprite's sector, status, tile and position, and the
// engine's sprite lists). It prints numbered messages on the console, keeps the first
// CORRUPT_MAX_ERRORS errors in a list that the 2D mode marks on screen, and returns a level 0 .. 5:
//
//   0 nothing found, or only sprite tile numbers that were reset
//   1 a slope flag that disagrees with its slope (only with corruptcheck_heinum 2); a sprite of tile
//     1 .. 9 not face-aligned (only with corruptcheck_game_brannock)
//   3 a sector of two walls, a wall of length 0, a wall named as next wall twice, a sprite outside the
//     grid
//   4 a pointer out of range, an inconsistent first wall or link, a room-over-room link fault, a
//     sprite's sector or status out of range
//   5 a limit exceeded, an invalid value, sectors without walls or walls without sectors, broken
//     sprite lists
//
// Apart from reporting, a check changes the map in one way only: a sprite whose tile number is out of
// range gets tile 0. Nothing outside the record arrays is ever read, whatever the indices hold.

#include <cstdint>

enum : int { CORRUPT_MAX_ERRORS = 64 };

// What a listed error is about.
enum : int32_t {
    CORRUPT_SUBJECT_MAP = 0,
    CORRUPT_SUBJECT_SECTOR = 0x20000, // + sector number
    CORRUPT_SUBJECT_WALL = 0x40000,   // + wall number
    CORRUPT_SUBJECT_SPRITE = 0x80000, // + sprite number, or + the sprite-list fault code 1 .. 14
};

// Sprite-list fault codes (the first fault found stops the list test).
enum : int {
    SPRITELIST_TOO_MANY = 1,         // Numsprites above 16384
    SPRITELIST_FREE_MISMATCH = 2,    // a free slot with a sector, or a used one without
    SPRITELIST_NUMBER_RANGE = 3,     // a status above 1024, or a sector above numsectors
    SPRITELIST_COUNT = 4,            // the used slots differ from Numsprites
    SPRITELIST_SECTOR_RANGE = 5,     // a sector list names a sprite above 16383
    SPRITELIST_SECTOR_TWICE = 6,     // a sprite met twice in the sector lists
    SPRITELIST_SECTOR_WRONG = 7,     // a sprite in another sector's list
    SPRITELIST_SECTOR_END = 8,       // a sector list ends in a negative number other than -1
    SPRITELIST_SECTOR_MISSING = 9,   // a used slot in no sector list
    SPRITELIST_STATUS_RANGE = 10,    // a status list names a sprite above 16383
    SPRITELIST_STATUS_UNMARKED = 11, // a status-list sprite in no sector list, or met twice
    SPRITELIST_STATUS_WRONG = 12,    // a sprite in another status's list
    SPRITELIST_STATUS_END = 13,      // a status list ends in a negative number other than -1
    SPRITELIST_STATUS_MISSING = 14,  // a sprite in a sector list but in no status list
};

// The results of the last check, kept until the next one.
extern int32_t corruptErrorCount;                 // 0 .. CORRUPT_MAX_ERRORS
extern int32_t corruptErrors[CORRUPT_MAX_ERRORS]; // subjects, in the order found
extern int32_t corruptLevel;                      // the level the last check returned

// Checks the map. A message of level L is printed when printThreshold <= L (every caller passes 4);
// errors below the threshold are still listed and counted in the level. fixMask asks for repairs, of
// which none exist: callers pass 0. Returns the level, 0 .. 5. The settings corruptcheck_noalreadyrefd,
// corruptcheck_game_brannock and corruptcheck_heinum steer the check.
int32_t editor_checkCorruption(int32_t printThreshold, uint64_t fixMask);
// Prints repair suggestions for wall `wallnum` (a wall of the map) whose next pointers disagree with
// those of wall `nextWall` (any number).
void editor_suggestWallLinks(int nextWall, int wallnum);
