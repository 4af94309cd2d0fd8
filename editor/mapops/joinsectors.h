#pragma once
// Joining two neighbouring sectors into one (J), making the floors of two neighbours in different
// room-over-room bunches one bunch, and making a sector of a sector's inner loop (Alt+S).
//
// The first J marks a sector (loop2dCall.joinPendingSector); the second J on a neighbour joins the two:
// the walls between them disappear and the walls of both are copied, loop by loop, into a new sector
// that takes the first sector's attributes and both sectors' sprites; both old sectors are then deleted.
// Every link into the copied walls (the neighbours' nextwall, the room-over-room links of the walls
// above and below) is written only after every loop was traced, so a join that fails leaves the map's
// records as they were. Deleting a sector drops a pending mark (the numbers move).

#include "editor/services/command2d.h"
#include "editor/mapops/delete2d.h"
#include "engine/map/mapdata.h"

#include <cstdint>

enum : int32_t {
    JOIN_LAST_WALL_SLOT = WALL_SLOTS - 1, // the last slot a join's copies may use
    JOIN_TRACE_BUDGET = 32768,            // walls one loop trace may copy
};

// What J did.
enum JoinResult : int32_t {
    JOIN_NOTHING = 0,   // nothing under the pointer accepted as the first sector
    JOIN_MARKED,        // the first sector is marked
    JOIN_REFUSED,       // a second J that joined nothing (the message says why); both marks cleared
    JOIN_JOINED,        // "Sectors joined."
    JOIN_FLOORS_MERGED, // "Made sector %d and %d floor bunchnums equal"
    JOIN_EDITING,       // a drawing in progress: nothing done, the mark kept
};

// J without Ctrl. The sectors under the pointer are those not greyed out that the context's
// pointer-in-sector test accepts; with two or more each is offered in index order to `ask` (null: yes)
// with "Use this as first joining sector? (Y/N)" or "Use this as second joining sector? (Y/N)" until
// one is accepted. The first J marks the sector ("Join sector - press J again on sector to join with.");
// the second checks adjacency and bunches and joins, merges the floor bunches or refuses.
JoinResult editor_joinSectorsKey(const Command2D& command, SectorQuestion ask);
// Joins s0 and s1 (s1 adjacent to s0, same bunches): a new sector from s0's record with the walls of
// both save the walls between them; both are deleted. "No sectors joined." for s1 unset, equal to s0 or
// either not in the map. A join that needs a wall slot past JOIN_LAST_WALL_SLOT ("Joining sectors
// failed: not enough space beyond wall[]") or whose trace does not come back to its first wall
// ("internal error while joining sectors: infloop!") changes no record of the map. Returns 1 when
// joined, ends with the sector connectivity brought up to date.
int editor_joinSectors(int s0, int s1);
// Makes the floor bunches of neighbours s0 and s1 one (w1 the first wall of s1 facing s0, w0 its
// nextwall): refused with one of five messages unless both floors are extended, flat, equally high and
// the walls under the shared wall are linked. 1 when merged.
int editor_makeFloorBunchesEqual(int s0, int s1, int w0, int w1);
// Alt+S: the white wall under the pointer (a wall of the map without a nextwall) has its loop made into
// a new sector facing the loop ("Inner loop made into new sector."). "Can't make a sector out there."
// for a loop that cannot hold a sector (an outer loop), "Making new sector from inner loop would exceed
// wall limits." past the limits. 1 when a sector was made.
int editor_innerLoopToSector(const Command2D& command);
