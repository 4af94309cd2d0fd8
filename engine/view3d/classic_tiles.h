#pragma once
// Tile access of the software renderer: the pixels a drawer reads for a tile (the tile's own, or an
// 8-bit picture made from its replacement image), and the animation frame offset of a tile now.
//
// Invariants:
// - classicHightileCache[t].pixels is a block-cache handle: null while not resident; when resident it
//   holds (width << xshift) x (height << yshift) bytes column by column, 0..254 colours, 255 clear.
// - lock 254 marks a tile whose image failed once; it is never tried again until the reset.
// - Tile numbers from the map are checked as unsigned against MAXTILES everywhere here, so a negative
//   picnum never indexes a table.

#include <cstdint>

constexpr uint8_t HIGHTILE_LOCK_FAILED = 254;
constexpr uint8_t HIGHTILE_LOCK_RESIDENT = 199;
// Largest replacement picture turned into an 8-bit copy, in pixels (4096 x 4096): the copy lives in
// the block cache beside the tiles, and anything bigger would only evict the map's own tiles.
constexpr int64_t HIGHTILE_MAX_PIXELS = int64_t(1) << 24;

struct ClassicHightileEntry {
    uint8_t* pixels;
    int16_t xshift; // log2 of the image width over the tile width
    int16_t yshift;
    uint8_t lock;
};

extern ClassicHightileEntry classicHightileCache[];
// The entry the surface being drawn takes its pixels from, null for the tile's own pixels.
extern ClassicHightileEntry* drawReplacementImage;

// 1 when tile is a tile number of the store (0 .. MAXTILES-1), compared unsigned.
inline bool classicValidTile(int tile) {
    return static_cast<unsigned>(tile) < 30720u;
}

// The replacement picture of the tile as an 8-bit copy, made on first use; null when the tile has no
// usable palette-0 image of its current ART file (none, imported, not a power-of-two enlargement, too
// large, undecodable, replacement images off, no palette loaded) or the tile number is out of range.
// The entry stays owned by the cache; its pixels may be evicted by any later block allocation.
ClassicHightileEntry* classicLoadHightileTile(int tile);

// The pixels to draw for the tile: the replacement copy (and *shifts = xshift | yshift << 16) or the
// tile's own pixels, loaded when absent (*shifts unchanged). Sets drawReplacementImage. Null for a tile
// out of range or without pixels.
uint8_t* classicGetTilePixels(int tile, int32_t* shifts);

// The signed frame offset of an animated tile at frameClock; 0 for a tile out of range or without
// frames. Oscillating: 0, 1, .., f, f-1, ..; forward: 0 .. f; backward: 0, -1 .. -f.
int tileAnimationOffset(int tile);

// The tile a surface shows for picnum: picnum out of range gives 0; an animated tile (type byte >= 64,
// frames > 0) takes its offset; a result that the offset moves out of range falls back to the
// unanimated tile.
int classicAnimatedTile(int picnum);

// The data pointer of the tile's replacement copy (for the block listing), null when none.
uint8_t* classicHightileCopy(int tile);
