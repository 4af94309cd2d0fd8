#pragma once
// The highlight sets: what the user has marked in the 2D view to move, copy, flip, rotate, scale or
// delete together. Each kind of object has a bitmap, which the marking commands and the 2D drawing use,
// and a list, which the editing operations walk; the rebuild operations make the lists from the bitmaps.
//
// Invariants:
// - Bit i of a bitmap is bit (i & 7) of byte i >> 3.
// - The lists are valid only after the matching rebuild (updatehighlight, updatehighlightsector); every
//   operation that changes a bitmap rebuilds its list before an editing operation reads it.
// - A count is -1 when its list is empty, never 0 after a rebuild.
// - detachedNextWalls is null, or points at detachedNextWallTable between a detach and the editing
//   operation that clears it; it must be null after a map load or anything that renumbers sectors.
//   While it is set, wallFindNextWall re-joins a wall to the partner recorded for it first.

#include "engine/map/mapdata.h"

#include <cstdint>

extern uint8_t selWalls[MAXWALLS / 8];     // highlighted walls
extern uint8_t selSprites[MAXSPRITES / 8]; // highlighted sprites
// Highlighted walls by index, then highlighted sprites as index | 0x4000.
extern int16_t selWallSpriteList[MAXWALLS + MAXSPRITES];
extern int16_t selWallSpriteCount;

extern uint8_t selSectors[MAXSECTORS / 8]; // highlighted sectors
extern int16_t selSectorList[MAXSECTORS];  // in increasing index order
extern int16_t selSectorCount;
extern int32_t selSectorMinFloorZ; // smallest floor z of the highlighted sectors; 0 when none
extern int32_t selSectorWallTotal; // sum of their wall counts

// The former wall partners of detached highlighted sectors (-1 for walls not cut). The table doubles as
// scratch space of other editing operations.
extern int16_t detachedNextWallTable[MAXWALLS];
extern int16_t* detachedNextWalls;

// 1 when the bit of object i is set in the bitmap.
inline bool highlightBit(const uint8_t* bitmap, int i) {
    return (bitmap[i >> 3] >> (i & 7)) & 1;
}
inline void highlightSetBit(uint8_t* bitmap, int i, bool on) {
    if (on)
        bitmap[i >> 3] |= uint8_t(1 << (i & 7));
    else
        bitmap[i >> 3] &= uint8_t(~(1 << (i & 7)));
}

// Rebuilds selWallSpriteList from the bitmaps: the highlighted walls below numwalls, then the
// highlighted sprites in use; a free sprite loses its bit. Returns the new selWallSpriteCount.
int updatehighlight();
// Zeroes selWalls and selSprites and rebuilds the list. Returns -1 (the new count).
int editor_clearHighlights();
// Rebuilds selSectorList, selSectorMinFloorZ and selSectorWallTotal from selSectors (sectors below
// numsectors).
void updatehighlightsector();
// Re-joins the highlighted sectors with their neighbours (editor_rejoinDetachedSectors over the sectors
// whose bits are set), then zeroes selSectors, rebuilds its list and sets detachedNextWalls to null: a
// highlight never goes away leaving its sectors cut off from the map.
void editor_clearSectorHighlights();
// clear non-zero: clears the sector's bit and re-joins its walls with their neighbours (through
// wallFindNextWall, preferring the partners a detach recorded). clear 0: sets the bit, unless the sector
// is greyed out by the room-over-room display and force is 0. The list is not rebuilt. A sector number
// outside the map changes nothing.
void editor_setSectorHighlight(int sectnum, int clear, int force);
// Cuts the links between the highlighted sectors (taken from selSectorList) and the rest of the map,
// recording each cut wall's partner in detachedNextWallTable (-1 elsewhere). With relink non-zero every
// wall of the map is first re-joined through wallFindNextWall. Returns detachedNextWalls: the table when
// selSectorCount > 0, else null.
int16_t* editor_detachHighlightedSectors(int relink);
// Re-joins every wall of the highlighted sectors with the wall across from it (its recorded partner
// first, through wallFindNextWall), undoing a detach: what leaving the 2D mode does, and what a map write
// does first while the highlight is cut off, so that the file keeps the portals. Afterwards the sectors
// no longer count as cut off; detachedNextWalls is left as it was.
void editor_rejoinDetachedSectors();
// 1 from a detach of a non-empty highlight until editor_rejoinDetachedSectors or a clear of the sector
// highlight: the highlighted sectors are cut off from their neighbours, whether or not detachedNextWalls
// still holds the partners.
int editor_sectorsDetached();
// 1 when wall w has no nextwall only because a highlight cut it off: w or a wall running back along it
// with no nextwall either belongs to a highlighted sector. Such a wall is two-sided in the map the user
// edits.
int editor_wallCutOff(int w);
// Drops every highlight of a map being replaced (the map loader's entry): the wall, sprite and sector
// bitmaps and lists, and detachedNextWalls. Nothing is re-joined: the walls are the new map's.
void editor_clearHighlightBitmaps();
// Drops the sector highlight without re-joining anything, with the record of cut partners: for a map
// that was replaced, or a highlight whose sectors were re-joined already.
void editor_dropSectorHighlights();
// Keeps the sector highlight in step with the deletion of sector s (the sectors behind it moved down one
// number): s loses its bit, the bits above it move down and the list is rebuilt. Called by
// editor_deleteSector after the sector is gone.
void editor_highlightSectorDeleted(int s);
// Keeps the records of former partners in step with walls moved by delta slots from first on (delta < 0:
// the walls first .. first - delta - 1 were removed; delta > 0: delta empty slots were opened at first):
// entries travel with their walls and name the partners' new numbers; a partner that was removed is
// forgotten (-1). detachedNextWallTable is left alone while detachedNextWalls is null (it is then
// scratch space of others). Called by every operation that moves the map's walls.
void editor_highlightWallsMoved(int first, int delta);
// Wall `to` (a copy of wall `from` built behind the map's walls) takes over the partner recorded for
// `from`, so that the copy of a cut-off wall finds it again. Out-of-range numbers change nothing.
void editor_highlightWallCopied(int from, int to);
// The partners wallFindNextWall tries first: detachedNextWalls while it is set; else, while the
// highlighted sectors are cut off, the pairs the detach cut (kept after detachedNextWalls was dropped, so
// that a re-join finds them again); else null.
const int16_t* editor_wallHintTable();
