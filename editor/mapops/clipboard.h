#pragma once
// The highlighted sectors lifted out of the map into a self-contained copy, with their walls, their
// sprites and the room-over-room bunches that lie wholly inside them, and laid back into the map as new
// sectors; duplication of the highlighted sectors and of the highlighted sprites.
//
// Inside a clipboard every index counts from 0 within the copy: a wall's point2 and nextwall, a
// sector's wallptr, a sprite's sectnum. Links to what was not copied are cleared in the copy (a red wall
// to a sector that is not highlighted becomes white; a bunch shared with such a sector is dropped).

#include <cstdint>

struct sector;
struct wall;
struct sprite;

struct SectorClipboard {
    int16_t sectorCount = 0;
    int16_t wallCount = 0;
    int16_t spriteCount = 0;
    int16_t bunchCount = 0; // bunches carried into the copy, numbered 0 .. bunchCount-1
    // 1 when the copy came from a map with bunches: its walls' room-over-room bits carry meaning then.
    int16_t fromBunchMap = 0;
    int16_t* sectorBunches = nullptr; // per sector: carried ceiling and floor bunch, -1 none (bunchCount > 0)
    int16_t* wallLinks = nullptr;     // per wall: ceiling- and floor-side next wall as copy index, -1 none
    sector* sectors = nullptr;
    wall* walls = nullptr;
    sprite* sprites = nullptr; // null when spriteCount is 0
};

// Fills the clipboard (which must be empty) with the highlighted sectors in selSectorList order, their
// walls, the sprites on their lists and the bunches all of whose sectors are highlighted. 0, or -1 when
// no sector is highlighted (the clipboard stays empty).
int editor_copyHighlightedSectors(SectorClipboard* clipboard);
// Appends the clipboard's sectors, walls, sprites and bunches to the map and highlights the new sectors
// (only them). An outline being drawn is kept safe behind the map's walls. 0, or -1 (nothing changed)
// when the sector, wall, bunch or sprite limit would be passed. Frees the clipboard in both cases.
int editor_pasteSectors(SectorClipboard* clipboard);
// Releases the clipboard's arrays and empties it.
void editor_freeClipboard(SectorClipboard* clipboard);

// The step by which a duplicate is moved: 2048 >> gridLevel for a level 1 .. 8, at least 128; 512 for
// any other level (no grid).
int32_t editor_duplicateStep(int gridLevel);
// Copies the highlighted sectors and pastes the copy one grid step right and up (the other way near
// the edge of the grid extent), re-joining the originals with their neighbours; the copies end up
// highlighted, the originals not. "Sectors duplicated." or "Sectors duplicated, creating %d new
// bunches."; "Copying sectors would exceed sector or wall limit." (nothing changed). Nothing with no
// sector highlighted.
void editor_duplicateHighlightedSectors(int gridLevel);
// Puts a copy of every highlighted sprite in use exactly on it, in the same sector and status:
// "Sprites duplicated."; "Copying sprites would exceed sprite limit." (nothing changed). A listed
// sprite that has become free is skipped.
void editor_duplicateHighlightedSprites();
// A new board's and a load's carrying of highlighted sectors: copied before (usable: a copy was made),
// laid into the new map after; a copy that does not fit says so and clears the sector highlight.
void editor_carryHighlightedSectors(SectorClipboard* copy, bool* usable);
void editor_pasteCarriedSectors(SectorClipboard* copy, bool usable);
