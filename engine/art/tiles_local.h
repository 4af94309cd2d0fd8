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
    uint8_t* arena = nullptr; // the block cache's memory, memory_alloc'd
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
