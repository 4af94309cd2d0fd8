#pragma once
// The tile store: every picture the engine draws, up to MAXTILES tiles of 8-bit palette indices laid
// out column by column (column 0 top to bottom, then column 1 ...), with sizes, animation fields and
// draw offsets.
//
// Tiles come from ART files: "tiles000.art" to "tiles199.art" (file numbers 0..199) at start-up, and
// up to twenty per-map files (200..219) that replace tiles while one map is loaded. The tables are
// filled when a file is read; a tile's pixels come into the block cache only when tiles_loadTile asks
// for them, and the cache may drop them again (tilePixels becomes null) at any allocation. Files that
// lie in a ZIP archive are held in memory as LZ4-compressed copies instead (tileArtFile 220, the dummy
// bit set), so that nothing seeks inside a compressed member later.
//
// Invariants:
// - ART files define tiles 0..MAXARTTILES-1 only; the top 256 tile numbers never come from ART data.
// - A file is checked whole (header, range, sizes against the file's length, per-map locks, and for a
//   ZIP member every tile's pixels read) before any table changes: a refused file changes nothing.
// - A tile with the dummy bit set reads its pixels from its stored copy (or leaves them unfilled when
//   it has none); any other tile with a size reads them from ART file tileArtFile at tileFileOffset.
// - Only one ART file is open at a time; reads in file order continue without a seek.
// Main thread only.

#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"

#include <cstdint>

constexpr int MAXARTTILES = 30464;  // tile numbers an ART file may define
constexpr int ART_BASE_FILES = 200; // base files 0..199
constexpr int ART_MAP_FIRST = 200;  // per-map files 200..219
constexpr int ART_MAP_FILES = 20;
constexpr uint8_t ART_STORED_COPY = 220; // tileArtFile of a tile held as a compressed copy
constexpr int ART_BASE_NAME_CHARS = 19;  // at most this many characters of the base name are kept
constexpr int ART_MAP_NAME_BUFFER = 256; // the per-map name pattern, its NUL included
constexpr int ART_LOCK_LOADED = 199;     // tileLock while the pixels were loaded by tiles_loadTile
constexpr int ART_LOCK_DROPPED = 1;      // tileLock after the pixels were dropped

struct TileSize {
    int16_t x; // width
    int16_t y; // height
};

// Animation and draw offsets, filled from an ART animation word by tiles_unpackAnim.
struct TileAnim {
    uint8_t frames;     // animation frames, 0..63
    int8_t xOffset;     // x draw offset
    int8_t yOffset;     // y draw offset
    uint8_t typeSpeed;  // bits 6-7 animation type, bits 0-3 speed; 0x10 and 0x20 belong to definitions
    uint8_t extraFlags; // set only by definitions (0x2 "truenpot"); the ART loader never writes it
};
static_assert(sizeof(TileAnim) == 5);

// The rotated copy of a tile (made by the software renderer): `copy` is the slot holding this tile
// turned by 90 degrees (-1 none); `source` is, for such a slot, the tile whose pixels it holds (-1 for
// an ordinary tile).
struct TileRotatedCopy {
    int16_t copy;
    int16_t source;
};

// The per-tile tables, MAXTILES entries each. Bitmaps keep tile t in byte t >> 3 under 1 << (t & 7).
extern TileSize tileSize[MAXTILES];
extern TileAnim tileAnim[MAXTILES];
extern uint8_t* tilePixels[MAXTILES];  // width x height bytes in the block cache, null when not resident
extern uint8_t tileLock[MAXTILES];     // the pixels' block-cache lock byte
extern uint8_t tileSizeBits[MAXTILES]; // low nibble width exponent, high nibble height exponent
extern uint8_t tileArtFile[MAXTILES];  // 0..199 base file, 200..219 per-map file, 220 stored copy
extern int32_t tileFileOffset[MAXTILES];
extern TileRotatedCopy tileRotatedCopy[MAXTILES];
extern uint8_t tileDummyBits[MAXTILES / 8];
extern uint8_t* tileStoredPixels[MAXTILES]; // LZ4-compressed pixels (memory_alloc'd), null when none
extern int32_t tileStoredSize[MAXTILES];
extern uint8_t tileDrawnBits[MAXTILES / 8];

// Start-up: keeps the base name ("tiles000.art"; at most 19 characters), clears the sizes, animation
// fields and rotated copies, loads files 0..199 (missing ones are skipped), clears tileDrawnBits, then
// gives the block cache its arena: `cacheBytes` when that is below the machine's physical memory, else
// 60 in every 100 of it (no arena for 0; at most 0x7FFFFFF0 bytes). Returns 0. Called once; a second
// call drops every resident tile and keeps the arena.
int tiles_loadArtFiles(const char* baseName, int64_t cacheBytes);

// The cache the editor asks tiles_loadArtFiles for at start-up (128 MiB).
constexpr int64_t ART_CACHE_REQUEST = int64_t(128) << 20;
// The most pixels one tile may have to be drawn at all: the block cache's arena once
// tiles_loadArtFiles made it, before that the arena it makes for ART_CACHE_REQUEST on this machine.
// A tile with more pixels is never resident (tiles_loadTile refuses it), so the definitions refuse to
// make or copy such tiles in the first place.
int64_t tiles_cacheCapacity();

// Loads ART file n: 0..199 from the base name, 200..219 from the per-map name. Results: 0 loaded; -1
// the file cannot be opened (silent); 1 the file is refused (bad magic or version, bad range, negative
// sizes, shorter than its tiles need, an unreadable ZIP member; logged); -3 a per-map file covers a
// tile that is a dummy tile or has a lock of 200 or more (logged). On any result but 0 no table changed.
int tiles_loadArtFile(int fileNumber);

// Makes the tile's pixels resident: allocates its block (lock 199) when it has none and reads the
// pixels again on every call. The tile number is taken as unsigned 16-bit. Returns true when the tile
// now has pixels and a positive width and height; false at once (nothing allocated) for tiles 30720 and
// above, tiles without a positive size, tiles larger than the cache's arena, and tiles whose ART file
// cannot be read (logged once per file; the tile is left without pixels).
bool tiles_loadTile(int tile);

// Fills `buffer` (byteCount bytes) with the tile's pixels: a rotated copy from its source, a dummy tile
// from its stored copy (unchanged when it has none), any other tile from its ART file. 0, or -1 when
// the ART file cannot be opened or read ("Failed opening .art file %s!" / "Failed reading .art file
// %s!", logged once per file until the files are loaded again); the buffer's content is then undefined.
int tiles_readPixels(int tile, int32_t byteCount, uint8_t* buffer);

// Sets the tile's width and height and recomputes its size bits. Tiles outside 0..MAXTILES-1 are
// ignored.
void tiles_setSize(int tile, int width, int height);
// Recomputes tileSizeBits of one tile: per side 14 for 16384 and more, floor(log2) for 4..16383, and 1
// for anything smaller (negative sizes included).
void tiles_updateSizeBits(int tile);
// Fills tileAnim bytes 0-3 from an animation word: bits 0-5 frames, 6-7 type, 8-15 x offset, 16-23 y
// offset, 24-27 speed.
void tiles_unpackAnim(int tile, uint32_t word);
// Width in the low and height in the high 16 bits; 0 for tiles outside 0..MAXTILES-1.
int32_t tiles_packedSize(int tile);

// Sets the tile's dummy bit and frees its stored copy; the tile keeps its size.
void tiles_makeDummyTile(int tile);
// Compresses `byteCount` pixels into the tile's stored copy and sets its dummy bit and tileArtFile 220.
// When compression fails the tile is left with no copy and no dummy bit.
void tiles_storePixels(int tile, int32_t byteCount, const uint8_t* pixels);
// Forgets a tile entirely: size, size bits, animation fields, pixels (lock 1), dummy bit and stored
// copy; then the voxel slot, replacement textures and model entry kept for it elsewhere.
void tiles_undefineTile(int tile);
// The CRC-32 of the tile's pixels as tiles_readPixels gives them; 0 for a tile outside 0..MAXTILES-1,
// without a positive size, or whose pixels cannot be read.
uint32_t tiles_pixelCrc32(int tile);

// Checks single-tile ART data in memory (no magic; the version at offset 0, first at 8, last at 12,
// width at 16, height at 18, animation word at 20, pixels from 24): -1 when shorter than 25 bytes; -2
// for a bad version or a bad range (logged); -3 when it holds more than one tile; 0 when it holds
// exactly one. The size and the pixels are not checked: the caller compares them with the length.
int tiles_checkArtBuffer(const uint8_t* data, int32_t length);

// Closes the open ART file, drops every resident tile and frees the block cache's arena.
void tiles_shutdown();

// tileDummyBits of a tile (0 or 1); tiles outside 0..MAXTILES-1 read 0.
int tiles_isDummy(int tile);

// Per-map ART files: the map's own files named after `name` (the map's file name, or its map-info
// record's ART name) with the extension of its last path component replaced by "_XX.art" (appended
// when that component has no '.'), XX = 00 to 19. Undoes any active per-map art first. When file 00
// exists, the tile tables are saved and the files are loaded as ART files 200, 201, ... until one is
// missing; a refused first file, or a later file refused for anything but being missing, undoes the
// whole per-map load. A name whose pattern does not fit in 256 characters is refused with a message.
// Afterwards every size bit is recomputed and derived images (GL textures, voxel textures, Luster's
// records) are invalidated.
void tiles_loadMapArt(const char* name);
// Undoes active per-map art: every replaced tile gets back its size, animation fields, file and offset,
// rotated copy, dummy bit and stored copy, and its pixels are dropped; then as the end of
// tiles_loadMapArt. Nothing while no per-map art is active.
void tiles_restoreMapArt();
// 1 while per-map art is active.
int tiles_mapArtActive();
