#pragma once
// Sector construction and deletion: adding a drawn loop to a sector as an inner loop (filling the hole
// of a room-over-room sector with a new sector in the same bunches), making a sector whose outline runs
// back along a loop, tracing the outer boundary of a group of sectors into new walls, deleting a
// sector, and finding the connected groups among the highlighted sectors.
//
// The drawn loop of the operations below is the outline being drawn: walls numwalls .. newnumwalls-1,
// closed (the last one's point2 is numwalls). A refused operation changes nothing but what it says.

#include "engine/map/mapdata.h"

#include <cstdint>

// The two connected groups that editor_classifyHighlightedComponents found.
struct SectorComponent {
    int16_t list[MAXSECTORS];
    uint8_t bitmap[MAXSECTORS / 8];
    int16_t count;
};
extern SectorComponent sectorComponents[2];

// Scratch of the outer-loop trace, which its caller clears before tracing: the walls already traced,
// and the sectors the containing-sector search must skip (one bit each).
extern uint8_t traceWallBits[MAXWALLS / 8];
extern uint8_t traceSkipSectors[MAXSECTORS / 8];

// Adds the drawn loop to sector s as an inner loop (reversed first when it runs clockwise). When s is in
// a room-over-room bunch the hole gets a new sector in the same bunches, and the sprites of s inside it
// move there. With count given, the loop's wall count is stored there; without, s's old first wall is
// made first again. 1 new inner sector made, 0 plain inner loop; -1 an extended sector with a sloped
// extended side ("Sloped extended sectors cannot be subdivided."), -2 the limits would be exceeded: both
// refusals drop the last drawn point and change nothing else. A sector number not in the map or a drawn
// loop that is not closed returns -2 as well.
int AddLoopToSector(int s, int32_t* count);
// Builds a new sector record at numsectors (a copy of the template, wallptr numwalls, wallnum counting
// the new walls; the caller raises numsectors) whose loop runs backwards along the loop through `start`,
// each new wall at numwalls onward facing the old wall that ends at its start point (nextwall, and the
// sector of that wall as nextsector). Returns one past the last new wall, -1 when the new loop is not
// clockwise, 16385 when the sector or wall limit is reached.
int editor_newSectorFromLoop(int templateSector, int start);
// Copies the outer boundary that white wall `ref` lies on, from numwalls onward (each copy's point2 its
// index + 1, no links; with side >= 0 a room-over-room link of that side to the traced wall). With a
// flag pointer only walls whose start point lies in the sector containing ref's start point (found
// skipping traceSkipSectors) are copied, the first one outside ending the copying: *flag tells whether
// that happened and *sector receives the sector. Returns the new end index; 0 when ref is red or already
// traced, -1 no containing sector, -2 wall limit, -3 the walk did not come back to ref.
int editor_traceOuterLoop(int ref, int16_t* flag, int16_t* sector, int side);
// Deletes sector s with its sprites and walls: later sectors move down one slot (their sprites with
// them), the walls behind its walls become white, and every index is renumbered; a pending join mark is
// dropped. A sector whose wall range is damaged (wallptr outside the map, wallnum below 1, or a range past
// numwalls) loses only the walls of its range that lie in the map, so the other sectors' walls stay as they
// were. editorSector becomes -1 when it no longer names a sector. A number not in the map does nothing.
void editor_deleteSector(int s);
// Breadth-first search of the sectors reachable from `start` through two-sided walls, and optionally
// through the detached-wall table and room-over-room bunches, into list / bitmap / count. Returns the
// count (0 for a start not in the map).
int editor_sectorComponent(int16_t* list, uint8_t* bitmap, int16_t* count, int start, int viaBunches,
                           int viaDetached);
// How the n first highlighted sectors (selSectorList) fall into connected groups: 0 none, 1 one group,
// 2 two groups (sectorComponents hold them), 3 more than two, -1 a sector in both groups.
int editor_classifyHighlightedComponents(int n, int viaBunches, int viaDetached);
