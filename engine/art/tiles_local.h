#pragma once
// Private to the tile store's files (tiles, tiles_pixels, tiles_mapart): the store's own state and the
// helpers they share.

#include "engine/art/tiles.h"
#include "engine/files/vfs.h"

#include <cstdint>

// The saved tables of per-map art, taken just before the per-map files are read. Per-map art is active
// exactly while it exists.
struct MapArtBackup {
    uint8_t artFile[MAXTILES];
    int32_t fileOffset[MAXTILES];
    TileSize size[MAXTILES];
    TileAnim anim[MAXTILES];
    TileRotatedCopy rotatedCopy[MAXTILES];
    uint8_t dummyBits[MAXTILES / 8];
    uint8_t* storedPixels[MAXTILES];
    int32_t storedSize[MAXTILES];
};

struct TileStoreState {
    char baseName[ART_BASE_NAME_CHARS + 1] = {}; // "tiles000.art"; the file number goes in chars 5-7
    // The one open ART file: its number (-1 none), its handle (-1 none) and the position read up to.
    int openFile = -1;
    VfsHandle openHandle = -1;
    int32_t openPosition = 0;
    // The per-map name pattern and where its two digits go; empty while no per-map art is active.
    char mapName[ART_MAP_NAME_BUFFER] = {};
    int mapDigits = -1;
    // The block cache's memory, memory_alloc'd with a zero tail past the size the cache is told.
    uint8_t* arena = nullptr;
    // Files whose pixels could not be read since they were last loaded: reported once, then their
    // tiles are left without pixels.
    bool failedFile[ART_MAP_FIRST + ART_MAP_FILES] = {};
    uint8_t tooLargeReported[MAXTILES / 8] = {}; // tiles larger than the cache, reported once each
    MapArtBackup* backup = nullptr;
};
extern TileStoreState tileStore;

inline bool tiles_valid(int tile) {
    return static_cast<unsigned>(tile) < static_cast<unsigned>(MAXTILES);
}
inline void tiles_setBit(uint8_t* bits, int tile, bool on) {
    if (on)
        bits[tile >> 3] |= uint8_t(1 << (tile & 7));
    else
        bits[tile >> 3] &= uint8_t(~(1 << (tile & 7)));
}
inline bool tiles_bit(const uint8_t* bits, int tile) {
    return bits[tile >> 3] >> (tile & 7) & 1;
}

// An ART file read from its start through one buffer, so that the header and the tables of a file
// arrive in a single read. `length` is the file's length (-1 when it cannot be taken).
struct ArtFileReader {
    VfsHandle handle = -1;
    int64_t length = -1;
    uint8_t* buffer = nullptr; // bytes 0 .. filled - 1 of the file (memory_alloc'd)
    int64_t capacity = 0;
    int64_t filled = 0;
    int64_t position = 0; // where the next take starts

    // Copies `count` bytes from the position on and moves past them; false when the file ends first.
    bool take(void* out, int64_t count);
    void release();
};

// What tiles_loadArtFile learns of a file before it changes anything: the header, the file's tables
// and, for a file read into memory, every present tile's compressed pixels. The arrays are
// memory_alloc'd by the step that fills them and freed by tiles_freeArtHeader.
struct ArtHeader {
    int32_t first = 0;
    int32_t last = 0;
    int32_t count = 0;          // last - first + 1
    uint8_t* present = nullptr; // bit i: tile first + i has a non-zero width and height
    int16_t* widths = nullptr;  // count entries each
    int16_t* heights = nullptr;
    uint32_t* animWords = nullptr;
    int64_t pixelBytes = 0;           // width x height summed over the present tiles
    uint8_t** storedPixels = nullptr; // per tile of the file: its LZ4 copy (null when absent)
    int32_t* storedSizes = nullptr;
};

// The three steps of tiles_loadArtFile, none of which changes a tile.
// The header: the optional magic, the version, the count, first and last. 0, or 1 after logging "Unable
// to load %s: bad version." (a broken magic, a version other than 1, a file too short for a version),
// the range message, or that the file ends inside its header.
int tiles_readArtHeader(ArtFileReader* reader, const char* fileName, ArtHeader* header);
// The widths, heights and animation words, and the present tiles. 0, or 1 after logging why when the
// file is shorter than its tables or its tiles' pixels, or a width or height is negative.
int tiles_readArtTables(ArtFileReader* reader, const char* fileName, ArtHeader* header);
// For a ZIP member: every present tile's pixels in file order, each compressed into the header's stored
// copies. 0, or 1 after logging when the member's data cannot be read.
int tiles_readArtIntoMemory(ArtFileReader* reader, const char* fileName, ArtHeader* header);
// Frees what the steps allocated (stored copies not taken over included) and empties the record.
void tiles_freeArtHeader(ArtHeader* header);

// The name of ART file n (0..199 from the base name, 200..219 from the per-map name) in `out`.
// 0, or -1 when there is no such name (no per-map name set, n out of range).
int tiles_fileName(int fileNumber, char* out, int size);
// Closes the open ART file, if any, and forgets it.
void tiles_closeOpenFile();
// Reads exactly `count` bytes; false on a short read or an error.
bool tiles_readExactly(VfsHandle handle, void* buffer, int64_t count);
// Sets every tile's pixels to none (lock 1): their blocks become evictable.
void tiles_dropAllPixels();
// Frees the tile's stored copy unless the per-map backup still holds it, and forgets it.
void tiles_releaseStoredCopy(int tile);
// The end of a per-map load or restore: every tile's size bits again, then derived images invalidated.
void tiles_afterMapArtChange();
