/*
 * Reads art files into the per-tile tables and sets up the memory block that the tile cache works
 * in. tiles_loadArtFiles runs tiles_loadArtFile over the numbered base files; per-map files use
 * the same function with higher numbers. Each file passes through header, tables and, for a zip
 * member, compressed copies of its pixels, all gathered in an ArtHeader. Only then does
 * commitArtFile change the tile tables, so a refused file leaves them as they were. Tiles of plain
 * files get a file number and offset instead of a copy. The arena, open file and per-map backup
 * are shared through tileStore.
 */
#include "engine/art/tiles.h"

#include "engine/art/cache1d.h"
#include "engine/art/tiles_local.h"
#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/timer.h"

#include <lz4.h>

#include <algorithm>
#include <iterator>
#include <bit>
#include <cstdio>
#include <cstring>
#include <unistd.h>

TileSize tileSize[MAXTILES];
TileAnim tileAnim[MAXTILES];
uint8_t* tilePixels[MAXTILES];
uint8_t tileLock[MAXTILES];
uint8_t tileSizeBits[MAXTILES];
uint8_t tileArtFile[MAXTILES];
int32_t tileFileOffset[MAXTILES];
TileRotatedCopy tileRotatedCopy[MAXTILES];
uint8_t tileDummyBits[MAXTILES / 8];
uint8_t* tileStoredPixels[MAXTILES];
int32_t tileStoredSize[MAXTILES];
uint8_t tileDrawnBits[MAXTILES / 8];

TileStoreState tileStore;

namespace {

// tiles_readArtHeader compares this in two halves of four bytes, because the first word of a file
// may be the version instead.
constexpr char ART_MAGIC[] = "QUARNART";

void logCorrupt(const char* fileName, const char* why) {
    LOG_F(LOG_ERROR, "Unable to load %s: %s: file likely corrupt.", fileName, why);
}

void clearRotatedCopies() {
    for (TileRotatedCopy& pair : tileRotatedCopy)
        pair = TileRotatedCopy{-1, -1};
}

void tilesReset() {
    tiles_closeOpenFile();
    // The backup and the live table can hold the same pointer. Only the backup's differing
    // pointers are freed here, and the loop below frees the live ones, so each copy is freed once.
    // This has to run before the live table is cleared.
    if (MapArtBackup* backup = tileStore.backup) {
        for (int tile = 0; tile < MAXTILES; ++tile)
            if (backup->storedPixels[tile] != tileStoredPixels[tile]) memory_free(backup->storedPixels[tile]);
        memory_free(backup);
    }
    for (uint8_t*& stored : tileStoredPixels)
        memory_free(stored);
    memory_free(tileStore.arena);
    memset(tileSize, 0, sizeof tileSize);
    memset(tileAnim, 0, sizeof tileAnim);
    memset(tilePixels, 0, sizeof tilePixels);
    memset(tileLock, 0, sizeof tileLock);
    memset(tileSizeBits, 0, sizeof tileSizeBits);
    memset(tileArtFile, 0, sizeof tileArtFile);
    memset(tileFileOffset, 0, sizeof tileFileOffset);
    clearRotatedCopies();
    memset(tileDummyBits, 0, sizeof tileDummyBits);
    memset(tileStoredPixels, 0, sizeof tileStoredPixels);
    memset(tileStoredSize, 0, sizeof tileStoredSize);
    memset(tileDrawnBits, 0, sizeof tileDrawnBits);
    tileStore = TileStoreState{};
}
const TestResetHook resetHook(tilesReset);

// The width and height exponent of one side.
int sizeExponent(int side) {
    if (side >= 16384) return 14;
    // Rounds down to a power of two: 64 and 100 both give 6. Sides below 4, zero included, give 1.
    if (side >= 4) return std::bit_width(unsigned(side)) - 1;
    return 1;
}

// Zero bytes the arena carries past the size the block cache is told. In maps of version 9 and older the
// software renderer reads a wall or sky tile's column over the next power of two of the tile's height, so a
// tile that ends the arena is read up to that many rows beyond its last byte. Heights are 16-bit, so
// fewer than 16384 rows are read past; the tail keeps those reads inside the allocation, showing
// colour 0, instead of reading whatever memory follows it.
constexpr int64_t ARENA_OVERREAD_TAIL = 32 * 1024;

// The cache size the machine can give: the request when it is below the physical memory, else 60 in
// every 100 bytes of it.
int64_t cacheSizeFor(int64_t request) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const long pages = sysconf(_SC_PHYS_PAGES);
    // When the system cannot tell its memory size, just under 4 GiB is assumed.
    const uint64_t physical = pageSize > 0 && pages > 0 ? uint64_t(pageSize) * uint64_t(pages) : 0xFFFFFFFFu;
    int64_t size = std::max<int64_t>(request, 0);
    // Dividing before multiplying keeps the product small. With 1073741824 bytes of memory, a
    // request of that size or more becomes 10737418 * 60 = 644245080.
    if (uint64_t(size) >= physical) size = int64_t(physical / 100 * 60);
    if (size > 0x7FFFFFF0) {
        LOG_F(LOG_WARNING, "Cache size %lld is more than the cache can count; using %d bytes.",
              static_cast<long long>(size), 0x7FFFFFF0);
        size = 0x7FFFFFF0;
    }
    return size;
}

// Refuses a per-map file that covers a tile the definitions made or a tile locked in the cache.
bool perMapRangeIsFree(const char* fileName, const ArtHeader& header) {
    // The whole range is checked, including tiles the file has no pixels for, because
    // commitArtFile drops the cached pixels of every tile in a per-map file's range.
    for (int tile = header.first; tile <= header.last; ++tile) {
        const bool locked = tileLock[tile] >= 200;
        if (locked || tiles_bit(tileDummyBits, tile)) {
            LOG_F(LOG_WARNING, "Per-map .art file could not be loaded %s: tile %d is locked by %s.", fileName,
                  tile, locked ? "cache1d" : "dummytile");
            return false;
        }
    }
    return true;
}

// Puts a checked file's tables into the tile tables. `pixelStart` is where the first present tile's
// pixels lie in a file read in place.
void commitArtFile(int fileNumber, ArtHeader& header, bool inMemory, int64_t pixelStart) {
    const bool perMap = fileNumber >= ART_MAP_FIRST;
    if (perMap) {
        // The old pixels of the whole range go, present in this file or not.
        for (int tile = header.first; tile <= header.last; ++tile) {
            tilePixels[tile] = nullptr;
            tileLock[tile] = ART_LOCK_DROPPED;
        }
    }
    int64_t position = pixelStart;
    for (int i = 0; i < header.count; ++i) {
        // A tile with a zero side keeps whatever the tables already said about it, and takes no
        // space in the pixel data.
        if (!tiles_bit(header.present, i)) continue;
        const int tile = header.first + i;
        // tileSizeBits is not updated here; tiles_loadArtFiles recomputes it for all tiles after
        // the last base file.
        tileSize[tile] = TileSize{header.widths[i], header.heights[i]};
        tiles_unpackAnim(tile, header.animWords[i]);
        if (inMemory) {
            // A per-map file's tiles never had a copy (dummy tiles are refused); the backup keeps what
            // a base tile had.
            if (!perMap) tiles_releaseStoredCopy(tile);
            tileStoredPixels[tile] = header.storedPixels[i];
            tileStoredSize[tile] = header.storedSizes[i];
            // Ownership has moved to tileStoredPixels. Without the null, tiles_freeArtHeader would
            // free the copy the tile now uses.
            header.storedPixels[i] = nullptr;
            // A stored tile carries the dummy bit as well, so tiles_isDummy reports it and a later
            // per-map file covering it is refused.
            tiles_setBit(tileDummyBits, tile, true);
            tileArtFile[tile] = ART_STORED_COPY;
        } else {
            tileArtFile[tile] = uint8_t(fileNumber);
            tileFileOffset[tile] = int32_t(position);
            // Pixels of present tiles lie back to back. With pixelStart 1000, a 64 x 64 tile sits
            // at 1000 and the next present one at 5096.
            position += int64_t(header.widths[i]) * header.heights[i];
            if (!perMap && tiles_bit(tileDummyBits, tile)) {
                // An earlier base file held in memory defined this tile: its copy would hide these pixels.
                tiles_setBit(tileDummyBits, tile, false);
                tiles_releaseStoredCopy(tile);
            }
        }
    }
}

} // namespace

// Builds the name by overwriting digits in a stored template: three at index 5 for base files, two
// at mapDigits for per-map files. Base file 12 puts "012" at indexes 5 to 7. Returns -1 for a
// number outside both ranges, a per-map number while mapDigits is negative, or a buffer too small
// for the name and its terminator.
int tiles_fileName(int fileNumber, char* out, int size) {
    if (fileNumber >= 0 && fileNumber < ART_BASE_FILES) {
        const size_t length = strlen(tileStore.baseName);
        // The template needs at least eight characters, or the digit at index 7 would land beyond
        // the name.
        if (length < 8 || size_t(size) <= length) return -1;
        memcpy(out, tileStore.baseName, length + 1);
        out[5] = char('0' + fileNumber / 100);
        out[6] = char('0' + fileNumber / 10 % 10);
        out[7] = char('0' + fileNumber % 10);
        return 0;
    }
    if (fileNumber >= ART_MAP_FIRST && fileNumber < ART_MAP_FIRST + ART_MAP_FILES &&
        tileStore.mapDigits >= 0) {
        const size_t length = strlen(tileStore.mapName);
        if (size_t(size) <= length) return -1;
        memcpy(out, tileStore.mapName, length + 1);
        const int number = fileNumber - ART_MAP_FIRST;
        out[tileStore.mapDigits] = char('0' + number / 10);
        out[tileStore.mapDigits + 1] = char('0' + number % 10);
        return 0;
    }
    return -1;
}

void tiles_closeOpenFile() {
    // The handle is -1 while nothing is open, so calling this again closes nothing twice.
    if (tileStore.openHandle >= 0) vfs_close(tileStore.openHandle);
    tileStore.openFile = -1;
    tileStore.openHandle = -1;
    tileStore.openPosition = 0;
}

bool tiles_readExactly(VfsHandle handle, void* buffer, int64_t count) {
    uint8_t* at = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // vfs_read counts in 32 bits, so a long read is split into pieces of at most 1 GiB. Short
        // reads are continued; a result of zero or less fails the whole read, with the buffer
        // possibly partly filled.
        const int32_t piece = int32_t(std::min<int64_t>(count, 1 << 30));
        const int32_t got = vfs_read(handle, at, piece);
        if (got <= 0) return false;
        at += got;
        count -= got;
    }
    return true;
}

void tiles_releaseStoredCopy(int tile) {
    const MapArtBackup* backup = tileStore.backup;
    // While a backup holds the same pointer, the copy belongs to the backup and is only let go
    // here. Freeing it would leave the backup with a dangling pointer.
    if (!backup || backup->storedPixels[tile] != tileStoredPixels[tile]) memory_free(tileStoredPixels[tile]);
    tileStoredPixels[tile] = nullptr;
    tileStoredSize[tile] = 0;
}

// Forgets the pixel pointers without freeing memory; the compressed copies in tileStoredPixels are
// untouched.
void tiles_dropAllPixels() {
    for (int tile = 0; tile < MAXTILES; ++tile) {
        tilePixels[tile] = nullptr;
        tileLock[tile] = ART_LOCK_DROPPED;
    }
}

bool ArtFileReader::take(void* out, int64_t count) {
    const int64_t need = position + count;
    // The buffer keeps everything read since the start, and `position` is an index into it. Bytes
    // already buffered are handed out without touching the file.
    if (need > filled) {
        // The first read takes a few kilobytes at once: the header and the tables of most files.
        const int64_t want = std::max<int64_t>(need, 4096);
        if (want > capacity) {
            buffer = static_cast<uint8_t*>(memory_realloc(buffer, size_t(want)));
            capacity = want;
        }
        // Stops as soon as the requested bytes are there, so a file shorter than the 4096 bytes
        // asked for still works. It may also read further than needed, which leaves the file
        // handle ahead of `position`. On failure `position` does not move.
        while (filled < need) {
            const int32_t got =
                vfs_read(handle, buffer + filled, int32_t(std::min<int64_t>(capacity - filled, 1 << 30)));
            if (got <= 0) return false;
            filled += got;
        }
    }
    memcpy(out, buffer + position, size_t(count));
    position += count;
    return true;
}

void ArtFileReader::release() {
    memory_free(buffer);
    buffer = nullptr;
    capacity = filled = 0;
}

int tiles_readArtHeader(ArtFileReader* reader, const char* fileName, ArtHeader* header) {
    uint8_t word[4];
    bool good = reader->take(word, 4);
    // The eight magic bytes are optional. Without them the word just read is the version; with
    // them the version is the third word. Either way `word` must end up holding 1.
    if (good && memcmp(word, ART_MAGIC, 4) == 0)
        good = reader->take(word, 4) && memcmp(word, ART_MAGIC + 4, 4) == 0 && reader->take(word, 4);
    if (!good || byteorder_le32(word) != 1) {
        LOG_F(LOG_ERROR, "Unable to load %s: bad version.", fileName);
        return 1;
    }
    uint8_t fields[12];
    if (!reader->take(fields, sizeof fields)) {
        logCorrupt(fileName, "the file ends inside its header");
        return 1;
    }
    // The first four bytes of `fields` are ignored.
    const int32_t first = int32_t(byteorder_le32(fields + 4));
    const int32_t last = int32_t(byteorder_le32(fields + 8));
    // The unsigned casts turn a negative tile number into a huge one, so one comparison covers
    // both ends of the range.
    if (last < first || uint32_t(first) >= uint32_t(MAXARTTILES) || uint32_t(last) >= uint32_t(MAXARTTILES)) {
        LOG_F(
            LOG_ERROR,
            "Unable to load %s: tile range is reversed, negative, or exceeds MAXTILES: file likely corrupt.",
            fileName);
        return 1;
    }
    header->first = first;
    header->last = last;
    // Both ends belong to the range: first 0 and last 255 make 256 tiles.
    header->count = last - first + 1;
    return 0;
}

int tiles_readArtTables(ArtFileReader* reader, const char* fileName, ArtHeader* header) {
    const int64_t length = reader->length;
    const int64_t position = reader->position;
    const int64_t n = header->count;
    // Nothing is allocated for tables the file cannot hold.
    if (length < 0 || length - position < 8 * n) {
        logCorrupt(fileName, "the file ends inside its tile tables");
        return 1;
    }
    uint8_t* tables = static_cast<uint8_t*>(memory_alloc(size_t(8 * n)));
    if (!reader->take(tables, 8 * n)) {
        memory_free(tables);
        logCorrupt(fileName, "the file ends inside its tile tables");
        return 1;
    }
    // From here on the arrays belong to the header. The error returns below leave them there, and
    // the caller's tiles_freeArtHeader frees them.
    header->widths = static_cast<int16_t*>(memory_alloc(size_t(n) * sizeof(int16_t)));
    header->heights = static_cast<int16_t*>(memory_alloc(size_t(n) * sizeof(int16_t)));
    header->animWords = static_cast<uint32_t*>(memory_alloc(size_t(n) * sizeof(uint32_t)));
    // One bit per tile, rounded up to whole bytes: 256 tiles take 32 bytes, 257 take 33.
    header->present = static_cast<uint8_t*>(memory_calloc(size_t(n + 7) / 8, 1));
    header->pixelBytes = 0;
    int negativeTile = -1;
    for (int i = 0; i < n; ++i) {
        const int16_t width = int16_t(byteorder_le16(tables + 2 * i));
        const int16_t height = int16_t(byteorder_le16(tables + 2 * n + 2 * i));
        header->widths[i] = width;
        header->heights[i] = height;
        header->animWords[i] = byteorder_le32(tables + 4 * n + 4 * i);
        // Only the first negative tile is remembered; the file is refused after the loop, once
        // `tables` has been freed. A pixelBytes total spoiled by a negative side is therefore
        // never used.
        if ((width < 0 || height < 0) && negativeTile < 0) negativeTile = header->first + i;
        if (width != 0 && height != 0) {
            tiles_setBit(header->present, i, true);
            header->pixelBytes += int64_t(width) * height;
        }
    }
    memory_free(tables);
    if (negativeTile >= 0) {
        LOG_F(LOG_ERROR, "Unable to load %s: tile %d has a negative width or height: file likely corrupt.",
              fileName, negativeTile);
        return 1;
    }
    // `position` was taken before the tables were read, so their 8 * n bytes are subtracted too.
    // Extra bytes after the pixels are accepted.
    const int64_t pixelSpace = length - position - 8 * n;
    if (header->pixelBytes > pixelSpace) {
        LOG_F(LOG_ERROR,
              "Unable to load %s: its tiles need %lld bytes of pixels but the file holds %lld: file likely "
              "corrupt.",
              fileName, static_cast<long long>(header->pixelBytes), static_cast<long long>(pixelSpace));
        return 1;
    }
    return 0;
}

int tiles_readArtIntoMemory(ArtFileReader* reader, const char* fileName, ArtHeader* header) {
    // The reader may have read past the tables: the pixels are read from the member itself.
    const VfsHandle handle = reader->handle;
    if (vfs_seek(handle, int32_t(reader->position), 0) != reader->position) {
        logCorrupt(fileName, "its pixel data cannot be read");
        return 1;
    }
    // Zeroed, so that after a failure halfway tiles_freeArtHeader frees the finished copies and
    // finds null for the rest.
    header->storedPixels = static_cast<uint8_t**>(memory_calloc(size_t(header->count), sizeof(uint8_t*)));
    header->storedSizes = static_cast<int32_t*>(memory_calloc(size_t(header->count), sizeof(int32_t)));
    uint8_t* pixels = nullptr;
    int64_t capacity = 0;
    int result = 0;
    for (int i = 0; i < header->count && result == 0; ++i) {
        if (!tiles_bit(header->present, i)) continue;
        const int64_t size = int64_t(header->widths[i]) * header->heights[i];
        // One scratch buffer serves all tiles and grows to the largest. Its old contents are not
        // needed, so it is freed and allocated anew instead of being copied.
        if (size > capacity) {
            memory_free(pixels);
            pixels = static_cast<uint8_t*>(memory_alloc(size_t(size)));
            capacity = size;
        }
        // One seek before the loop is enough, because the present tiles' pixels follow each other
        // without gaps.
        if (!tiles_readExactly(handle, pixels, size)) {
            logCorrupt(fileName, "its pixel data cannot be read");
            result = 1;
            break;
        }
        // The largest tile, 32767 x 32767, has 1073676289 bytes, which fits an int and is below
        // LZ4's input limit. The bound covers pixels that do not compress at all.
        const int bound = LZ4_compressBound(int(size));
        uint8_t* copy = static_cast<uint8_t*>(memory_alloc(size_t(bound)));
        const int packed = LZ4_compress_fast(reinterpret_cast<const char*>(pixels),
                                             reinterpret_cast<char*>(copy), int(size), bound, 1);
        if (packed <= 0) {
            memory_free(copy);
            logCorrupt(fileName, "its pixels cannot be compressed");
            result = 1;
            break;
        }
        // Shrinks the worst-case buffer to the bytes really used, as the copy stays in memory for
        // as long as the tile keeps it.
        header->storedPixels[i] = static_cast<uint8_t*>(memory_realloc(copy, size_t(packed)));
        header->storedSizes[i] = packed;
        timer_update();
    }
    memory_free(pixels);
    return result;
}

void tiles_freeArtHeader(ArtHeader* header) {
    // The array is null for a file read in place or refused early. After a commit its entries are
    // null, so only copies no tile took over are freed.
    if (header->storedPixels)
        for (int i = 0; i < header->count; ++i)
            memory_free(header->storedPixels[i]);
    memory_free(header->storedPixels);
    memory_free(header->storedSizes);
    memory_free(header->present);
    memory_free(header->widths);
    memory_free(header->heights);
    memory_free(header->animWords);
    *header = ArtHeader{};
}

// Returns 0 when the file was committed, -1 when it has no name or cannot be opened, 1 when its
// contents are refused, and -3 when a per-map file covers a tile that is taken.
int tiles_loadArtFile(int fileNumber) {
    char name[ART_MAP_NAME_BUFFER];
    if (tiles_fileName(fileNumber, name, sizeof name) != 0) return -1;
    const VfsHandle handle = vfs_open(name, 0);
    if (handle < 0) return -1;
    timer_update();

    // Everything is read and checked before a table changes.
    ArtFileReader reader;
    reader.handle = handle;
    reader.length = vfs_length(handle);
    ArtHeader header;
    int result = tiles_readArtHeader(&reader, name, &header);
    // Needs only the tile range, so it runs before any table or pixel is read.
    if (result == 0 && fileNumber >= ART_MAP_FIRST && !perMapRangeIsFree(name, header)) result = -3;
    if (result == 0) result = tiles_readArtTables(&reader, name, &header);
    // Pixels of a zip member are copied into memory now; those of a plain file stay on disk and
    // are found later by offset.
    const bool inMemory = vfs_isZipHandle(handle) != 0;
    if (result == 0 && inMemory) result = tiles_readArtIntoMemory(&reader, name, &header);
    if (result == 0) {
        // After the tables are read, reader.position is the first byte behind them, which is where
        // the pixels of a plain file begin.
        commitArtFile(fileNumber, header, inMemory, reader.position);
        if (fileNumber >= ART_MAP_FIRST) LOG_F(LOG_INFO, "Per-map .art file %s loaded", name);
    }
    // Success and every refusal after the open come through here, so the buffer, the header's
    // arrays and the handle are released in one place.
    reader.release();
    tiles_freeArtHeader(&header);
    vfs_close(handle);
    return result;
}

int tiles_loadArtFiles(const char* baseName, int64_t cacheBytes) {
    snprintf(tileStore.baseName, sizeof tileStore.baseName, "%s", baseName ? baseName : "");
    memset(tileSize, 0, sizeof tileSize);
    memset(tileAnim, 0, sizeof tileAnim);
    clearRotatedCopies();
    // Pixels read before come from the files as they were then.
    tiles_dropAllPixels();
    tiles_closeOpenFile();
    // Only the base files get another chance; the flags of per-map files stay as they are.
    std::fill(std::begin(tileStore.failedFile), std::begin(tileStore.failedFile) + ART_BASE_FILES, false);

    // Files load in rising order, so where two cover the same present tile the later one wins.
    // Results are ignored: a missing or refused number does not stop the ones after it.
    for (int fileNumber = 0; fileNumber < ART_BASE_FILES; ++fileNumber)
        tiles_loadArtFile(fileNumber);
    memset(tileDrawnBits, 0, sizeof tileDrawnBits);

    // The arena is made once. A later call keeps the existing block and its size, whatever
    // cacheBytes says, until tiles_shutdown frees it.
    if (!tileStore.arena) {
        const int64_t size = cacheSizeFor(cacheBytes);
        if (size > 0) {
            tileStore.arena = static_cast<uint8_t*>(memory_alloc(size_t(size + ARENA_OVERREAD_TAIL)));
            memset(tileStore.arena + size, 0, size_t(ARENA_OVERREAD_TAIL));
            // The cache is told the size without the tail, so it places no block in the zeroed
            // bytes.
            cache1d_init(&blockCache, tileStore.arena, size);
        }
    }
    for (int tile = 0; tile < MAXTILES; ++tile)
        tiles_updateSizeBits(tile);
    tiles_closeOpenFile();
    return 0;
}

int64_t tiles_cacheCapacity() {
    // Before the arena exists this is a forecast, based on the default request and the machine's
    // memory.
    return tileStore.arena ? int64_t(blockCache.arenaSize) : cacheSizeFor(ART_CACHE_REQUEST);
}

void tiles_setSize(int tile, int width, int height) {
    if (!tiles_valid(tile)) return;
    tileSize[tile] = TileSize{int16_t(width), int16_t(height)};
    tiles_updateSizeBits(tile);
}

void tiles_updateSizeBits(int tile) {
    if (!tiles_valid(tile)) return;
    // Width exponent in the low four bits, height exponent in the high four: 64 x 32 gives 6 | 5
    // << 4 = 0x56.
    tileSizeBits[tile] = uint8_t(sizeExponent(tileSize[tile].x) | sizeExponent(tileSize[tile].y) << 4);
}

// Bits 0 to 5 are the frames, 6 and 7 the type, 8 to 15 and 16 to 23 the signed offsets, 24 to 27
// the speed; the top four are ignored. 0x05FE03C2 gives frames 2, xOffset 3, yOffset -2 and
// typeSpeed 0xC5.
void tiles_unpackAnim(int tile, uint32_t word) {
    if (!tiles_valid(tile)) return;
    TileAnim& anim = tileAnim[tile];
    anim.frames = uint8_t(word & 0x3F);
    anim.xOffset = int8_t(uint8_t(word >> 8));
    anim.yOffset = int8_t(uint8_t(word >> 16));
    anim.typeSpeed = uint8_t((word & 0xC0) | (word >> 24 & 0x0F));
}

int32_t tiles_packedSize(int tile) {
    if (!tiles_valid(tile)) return 0;
    // Width in the low half, height in the high half: 64 x 128 gives 8388672. The 16-bit casts
    // keep a negative width from spilling its sign into the height.
    return int32_t(uint32_t(uint16_t(tileSize[tile].x)) | uint32_t(uint16_t(tileSize[tile].y)) << 16);
}

int tiles_isDummy(int tile) {
    return tiles_valid(tile) && tiles_bit(tileDummyBits, tile) ? 1 : 0;
}

void tiles_undefineTile(int tile) {
    if (!tiles_valid(tile)) return;
    tileSize[tile] = TileSize{0, 0};
    // Plain zero here, whereas tiles_updateSizeBits would give 0x11 for a tile of size 0 x 0.
    tileSizeBits[tile] = 0;
    tileLock[tile] = ART_LOCK_DROPPED;
    tilePixels[tile] = nullptr;
    tiles_setBit(tileDummyBits, tile, false);
    tileAnim[tile] = TileAnim{};
    tiles_releaseStoredCopy(tile);
    // These hooks belong to other parts of the engine and may not be set, so each is tested before
    // the call.
    if (tileRecordCalls.freeVoxelSlot) tileRecordCalls.freeVoxelSlot(tile);
    if (tileRecordCalls.clearReplacements) tileRecordCalls.clearReplacements(tile);
    if (modelCalls.clearTileModel) modelCalls.clearTileModel(tile);
}

int tiles_checkArtBuffer(const uint8_t* data, int32_t length) {
    // 25 bytes is the least a one-tile file can have: 16 of header, 8 of tables and one pixel.
    if (!data || length < 25) return -1;
    if (byteorder_le32(data) != 1) {
        LOG_F(LOG_ERROR, "Unable to load art: bad version.");
        return -2;
    }
    // The buffer starts directly with the version word; the optional magic is not accepted here.
    // The tile range therefore lies at bytes 8 and 12.
    const int32_t first = int32_t(byteorder_le32(data + 8));
    const int32_t last = int32_t(byteorder_le32(data + 12));
    if (last < first || uint32_t(first) >= uint32_t(MAXARTTILES) || uint32_t(last) >= uint32_t(MAXARTTILES)) {
        LOG_F(LOG_ERROR, "Unable to load art: tile range is reversed, negative, or exceeds MAXTILES: data "
                         "likely corrupt.");
        return -2;
    }
    // Only data for exactly one tile gives 0; a valid range of several tiles gives -3.
    return first == last ? 0 : -3;
}

// Pixel pointers are dropped and the cache is released before the arena goes, so neither is left
// referring to freed memory. Tile sizes and stored copies remain.
void tiles_shutdown() {
    tiles_closeOpenFile();
    tiles_dropAllPixels();
    cache1d_release(&blockCache);
    memory_free(tileStore.arena);
    // The null lets a later tiles_loadArtFiles allocate a new arena.
    tileStore.arena = nullptr;
}
