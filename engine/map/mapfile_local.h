#pragma once
// Private declarations shared by the map file reader, the old-version reader and the writer.

#include "engine/core/byteorder.h"
#include "engine/map/connectivity.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "map records are stored in file byte order");

// A whole file in memory (memory_alloc'd; mapfile_freeBytes releases it).
struct MapFileBytes {
    uint8_t* data = nullptr;
    size_t size = 0;
};

// The largest map file read: far above the largest map (about 1.4 MB), so that only trailing junk of
// absurd size is refused rather than read into memory.
constexpr size_t MAPFILE_MAX_BYTES = size_t(64) << 20;

// Opens `name` with the file system's search mode. -1 when it cannot be opened, else a handle for
// mapfile_readVersion / mapfile_readAll / mapfile_close.
int mapfile_open(const char* name, int searchMode);
// Reads the first 4 bytes as the version; 0, or -1 when fewer than 4 bytes arrive.
int mapfile_readVersion(int handle, int32_t* version);
// Reads the whole file from its start into `bytes`; 0, or -1 (logged) when it is too large or the read
// comes up short.
int mapfile_readAll(int handle, const char* name, MapFileBytes* bytes);
void mapfile_close(int handle);
void mapfile_freeBytes(MapFileBytes* bytes);

// Bounded little-endian reader over a buffer: a read past the end yields 0 and clears `ok`.
struct MapReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool ok = true;

    bool has(size_t count) const { return ok && count <= size - pos; }
    const uint8_t* take(size_t count) {
        if (!has(count)) {
            ok = false;
            return nullptr;
        }
        const uint8_t* at = data + pos;
        pos += count;
        return at;
    }
    uint8_t u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return p ? static_cast<uint16_t>(byteorder_le16(p)) : 0;
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() {
        const uint8_t* p = take(4);
        return p ? static_cast<int32_t>(byteorder_le32(p)) : 0;
    }
};

// The header fields before the sector count.
struct MapHeader {
    int32_t x, y, z;
    int16_t angle;
    int16_t sector;
};

// Staging arrays: a file is parsed into these, and only a good file is copied into the map.
extern sector mapStagingSectors[MAXSECTORS];
extern wall mapStagingWalls[MAXWALLS];
extern sprite mapStagingSprites[MAXSPRITES];

// 1 when every sector's wall range (wallptr, wallnum taken unsigned 16-bit) lies inside wallCount walls.
bool mapfile_wallRangesFit(int sectorCount, int wallCount);

// Replaces the map with the staged one: resets the sprite lists and the derived state the old map
// left (connectivity, change counters, editor bitmaps, renderer caches), copies the staged sectors,
// walls and sprites 0 .. spriteCount-1 in and sets the counts.
void mapfile_commit(int sectorCount, int wallCount, int spriteCount);
// Checks sprite i of a committed map: bad status or tile removes it, a bad sector is searched for at the
// sprite's position (moved there, or removed). Each repair is logged.
void mapfile_checkSprite(int i);
// Finishes a load of spriteCount file sprites: links every sprite into its lists at its own index, frees
// the ones marked free, corrects the start sector and rebuilds the derived state. Returns the number of
// sprites freed.
int mapfile_finishLoad(int spriteCount, int flags, int16_t* startSector, int32_t startX, int32_t startY);
// Logs the trailing-bytes warning when `count` is not 0.
void mapfile_reportTrailing(size_t count);
