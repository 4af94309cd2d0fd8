#pragma once
// The tile sheets: the palette indices of every ART tile packed into a few large single-channel GL
// textures, so that indexed drawing binds one texture for many tiles.
//
// Rectangles are packed transposed: a tile w wide and h high takes a rectangle h wide and w high,
// because its column-major pixels are texture rows. Packing places the largest rectangles first, each
// in a binary tree of free space per sheet; what does not fit in one sheet waits in the reject ring for
// the next, up to 64 sheets. A rectangle larger than an empty sheet is never placed: its tile gets a
// texture of its own. Sheets are at most 4096 texels on a side (or the driver's smaller maximum), so a
// driver that allows huge textures does not make one huge sheet for a few tiles.
//
// Invariants:
// - Nothing is allocated: nodes, ring and placements are fixed tables. The node pool holds pending
//   rectangles from its bottom and tree nodes from its top; a full pool leaves a split without child.
// - Placements never overlap and lie inside their sheet; entry 0 is the 2 x 2 block of the transparent
//   index 255, entry tile + 1 a tile's rectangle; an entry with width 0 is empty.
// - Packing runs once per process; later GL set-ups keep the placements and only remake missing
//   sheet textures.
// Main thread only; the sheet textures need the GL context current.

#include <cstdint>

enum : int {
    TILESHEET_POOL_NODES = 61506,
    TILESHEET_POOL_TOP = 61441, // the first tree node taken
    TILESHEET_MAX_SHEETS = 64,  // the roots are nodes 61505 - sheet
    TILESHEET_RING = 30720,
    TILESHEET_PLACEMENTS = 30721, // index = tile + 1; 0 is the transparent block
    TILESHEET_MAX_SIDE = 4096,
};

struct TilesheetNode {
    TilesheetNode* parent;      // null for a sheet's root (and for pending rectangles)
    TilesheetNode* firstChild;  // the free rectangles left after this node was used
    TilesheetNode* secondChild; // null when none
    uint32_t x, y;
    uint32_t width, height;
    uint32_t key; // the larger of width and height
    int32_t id;   // pending: the placement index; tree node: the index stored there, -1 while free
};

struct TilesheetPlacement {
    int32_t sheet, x, y, width, height;
};

extern TilesheetPlacement tilesheetPlacement[TILESHEET_PLACEMENTS];
// Sheets packed so far (0 until packing has run).
extern int32_t tilesheetCount;
// GL texture names of the packed sheets (0 until made).
extern uint32_t tilesheetTextures[TILESHEET_MAX_SHEETS];
// The side of the sheets of the current GL set-up, its inverse and half a texel in sheet coordinates
// (the shader's texture position and clamp); 0 until the first set-up.
extern int32_t tilesheetSize;
extern float tilesheetInverseSize;
extern float tilesheetHalfTexel;

// Makes the sheet's root node a free rectangle at (0, 0) of that size (sheets 0..63; others ignored).
void tilesheet_init(int sheet, uint32_t width, uint32_t height);
// Appends a pending rectangle; ignored when a side is 0 or the pool is full. Returns the pending count.
int tilesheet_addRect(int32_t id, uint32_t width, uint32_t height);
// Places what it can in the sheet: first what the reject ring holds, then every pending rectangle,
// largest first. A rectangle that does not fit waits in the ring for the next sheet, unless it is
// larger than the empty sheet (it is dropped, never placed). True when nothing waits in the ring; false
// at once for sheets 64 and above.
bool tilesheet_pack(int sheet);
// Places one rectangle in the sheet's tree (first fit, depth first) and records its placement. True
// when placed.
bool tilesheet_insertRect(int sheet, const TilesheetNode& rect);
// False for an index outside 0..30720 or an empty entry; else copies the entry (when `out` is given).
bool tilesheet_getPlacement(int index, TilesheetPlacement* out);
// Rectangles waiting in the reject ring.
int tilesheet_rejectCount();

// The side of a sheet: the driver's maximum texture size, at most TILESHEET_MAX_SIDE (that side when
// the maximum is not known yet).
int32_t tilesheet_sheetSize();
// Packs every tile with a size into sheets of `size` x `size`: the transparent block as rectangle 0,
// then tile t (width w, height h, both positive) as rectangle t + 1 of h x w; sheet after sheet until
// nothing is left over or 64 sheets are made. Sets tilesheetCount.
void tilesheet_packAllTiles(int32_t size);
// The GL set-up's sheet steps: records the sheet size (tilesheetSize and the values after it), packs the
// tiles at the sheet size when nothing is packed yet, creates the GL texture of every packed sheet that does
// not exist (one channel, one level, nearest filters, anisotropy 1) and writes the transparent index into the
// block of placement 0.
void prism_setupTileSheets();
