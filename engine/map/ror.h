#pragma once
// Room over room: bunches join the ceilings of the sectors below an opening with the floors of the
// sectors above it. A bunch is a number 0 .. MAXYAXBUNCHES-1 and lives inside the map records:
// - a ceiling (floor) with stat bit 0x400 holds its bunch in ceilingxpanning (floorxpanning);
// - a wall with cstat 0x400 holds its ceiling-side next wall (on the level above) in lotag, with cstat
//   0x800 its floor-side next wall (on the level below) in extra. Unlinked values: lotag 0, extra -1.
// Side cf is 0 for the ceiling and 1 for the floor throughout.
//
// Those bits carry meaning only in maps that have bunches (version 9 maps and maps the editor gave a
// bunch); in other maps they are ordinary flags and panning. The getters therefore answer -1 while the
// map holds no bunch: after yaxRecompute(1), or after yaxRecompute(0) found no extended side, until a
// setter links something. A next wall or sector they return is always inside the map.
//
// Derived bookkeeping (valid after the latest yaxRecompute): per bunch the ascending list of sectors
// whose ceiling (cf 0) or floor (cf 1) is in it, and yaxBunchCount.

#include "engine/map/mapdata.h"

#include <cstdint>

constexpr int MAXYAXBUNCHES = 256;

extern int16_t yaxBunchFirstSector[2][MAXYAXBUNCHES]; // -1: empty
extern int16_t yaxBunchNextSector[2][MAXSECTORS];     // -1: end of list
extern int32_t yaxBunchCount; // bunch numbers used by at least one ceiling; 0: no room over room

// The editor's gray-out mask: sectors that do not belong to the level being edited, and their walls.
extern uint8_t yaxGraySectors[MAXSECTORS / 8];
extern uint8_t yaxGrayWalls[MAXWALLS / 8];
extern int32_t yaxGrayCount;
extern int32_t autogray; // settings key: also gray sectors reaching past the edited level's height range

// 1 while the map's records hold room-over-room links (see above), else 0.
int yaxMapHasBunches();

// The bunch of the sector's side, or -1 when the side is not extended, the map holds no bunch or the
// sector is not in the map.
int yaxGetBunch(int sectnum, int cf);
// bunch >= 0: extends the side with the bunch's low byte (and marks the map as holding bunches).
// -1: unlinks the side-cf next walls of the sector's walls and, first, the opposite-side links of the
// walls they named; -2: unlinks the sector's own walls only; any negative value then clears the side.
// Sectors outside 0 .. numsectors-1 are left alone.
void yaxSetBunch(int sectnum, int cf, int bunch);
void yaxSetBunches(int sectnum, int ceilingBunch, int floorBunch);
// The wall's next wall on side cf, or -1 when there is none, the map holds no bunch or the stored
// index is not a wall of the map.
int yaxGetNextWall(int wallnum, int cf);
// next >= 0: sets the side's cstat bit and stores next (marks the map as holding bunches); negative:
// clears the bit and stores the unlinked value (lotag 0, extra -1).
void yaxSetNextWall(int wallnum, int cf, int next);
// The nextsector of the wall's side-cf next wall, or -1 (no next wall, or no sector of the map there).
int yaxGetNextSector(int wallnum, int cf);

// Rebuilds the bookkeeping. Mode 1 (maps of versions 7 and 8, new maps): no bunches, whatever the
// records hold. Mode 0: renumbers the bunches in use to 0 .. k-1 in their old order, rewriting the
// records, then builds the per-bunch lists.
void yaxRecompute(int mode);
// The first sector (in list order) across the sector's side-cf bunch that contains (x, y), or -1.
int yaxFindSectorAcross(int32_t x, int32_t y, int sectnum, int cf);
// Ceiling and floor heights seen from the sector through stacked bunches: up through ceiling bunches
// (unless ceilingstat has 0x200) and down through floor bunches (unless floorstat has 0x200), each height
// taken in the last sector reached, at (x, y) or, when the point is outside it, at the nearest point of
// its walls. A sector number not in the map gives 0 for both.
void yaxGetCeilFlorZ(int sectnum, int32_t x, int32_t y, int32_t* ceilingZ, int32_t* floorZ);
// Rebuilds the gray-out mask for the level at height z.
void yaxUpdateEditorMask(int32_t z);
