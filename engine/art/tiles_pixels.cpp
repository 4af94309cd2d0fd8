// Tile pixels: reading them from their ART file, a stored copy or a rotated source, making them
// resident in the block cache, and the compressed stored copies.

#include "engine/art/cache1d.h"
#include "engine/art/tiles.h"
#include "engine/art/tiles_local.h"
#include "engine/core/crc32.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/upcalls.h"
#include "engine/platform/timer.h"

#include <lz4.h>

#include <cstdio>

namespace {

// A file whose pixels could not be read is reported once; its tiles are left without pixels until the
// files are loaded again.
int fileFails(int fileNumber, const char* message, const char* name) {
    if (!tileStore.failedFile[fileNumber]) LOG_F(LOG_ERROR, message, name);
    tileStore.failedFile[fileNumber] = true;
    tiles_closeOpenFile();
    return -1;
}

int readFromArtFile(int tile, int32_t byteCount, uint8_t* buffer) {
    const int fileNumber = tileArtFile[tile];
    if (fileNumber >= ART_MAP_FIRST + ART_MAP_FILES) return 0; // no source: left as it is
    if (tileStore.failedFile[fileNumber]) return -1;
    char name[ART_MAP_NAME_BUFFER];
    const bool named = tiles_fileName(fileNumber, name, sizeof name) == 0;
    if (!named) snprintf(name, sizeof name, "art file %d", fileNumber);
    if (fileNumber != tileStore.openFile) {
        tiles_closeOpenFile();
        const VfsHandle handle = named ? vfs_openInModDir(name, 0) : -1;
        if (handle < 0) return fileFails(fileNumber, "Failed opening .art file %s!", name);
        tileStore.openFile = fileNumber;
        tileStore.openHandle = handle;
        tileStore.openPosition = 0;
        timer_update();
    }
    const int32_t offset = tileFileOffset[tile];
    if (offset != tileStore.openPosition) {
        if (vfs_seek(tileStore.openHandle, offset, 0) != offset)
            return fileFails(fileNumber, "Failed reading .art file %s!", name);
        timer_update();
    }
    if (!tiles_readExactly(tileStore.openHandle, buffer, byteCount))
        return fileFails(fileNumber, "Failed reading .art file %s!", name);
    timer_update();
    tileStore.openPosition = offset + byteCount;
    return 0;
}

// Source column x becomes the copy's row W-1-x, source row y the copy's column y. The copy is written
// into its own block when that is what the caller passed (the source's load may evict it).
int readRotated(int tile, int source, int32_t byteCount, uint8_t* buffer) {
    // Only an ordinary tile is turned, so a copy never leads back to itself.
    if (!tiles_valid(source) || source == tile || tileRotatedCopy[source].source != -1) return -1;
    const bool intoBlock = buffer == tilePixels[tile];
    if (!tilePixels[source]) tiles_loadTile(source);
    const uint8_t* from = tilePixels[source];
    uint8_t* to = intoBlock ? tilePixels[tile] : buffer;
    const int width = tileSize[source].x, height = tileSize[source].y;
    if (!from || !to || width <= 0 || height <= 0 || int64_t(width) * height > byteCount) return -1;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            to[(width - 1 - x) + y * width] = from[x * height + y];
    tiles_setSize(tile, height, width);
    return 0;
}

} // namespace

int tiles_readPixels(int tile, int32_t byteCount, uint8_t* buffer) {
    if (!tiles_valid(tile) || !buffer || byteCount <= 0) return 0;
    const int source = tileRotatedCopy[tile].source;
    if (source != -1) return readRotated(tile, source, byteCount, buffer);
    if (tiles_bit(tileDummyBits, tile)) {
        if (tileStoredPixels[tile])
            LZ4_decompress_safe_partial(reinterpret_cast<const char*>(tileStoredPixels[tile]),
                                        reinterpret_cast<char*>(buffer), tileStoredSize[tile], byteCount,
                                        byteCount);
        timer_update();
        return 0;
    }
    return readFromArtFile(tile, byteCount, buffer);
}

bool tiles_loadTile(int tileNumber) {
    const int tile = uint16_t(tileNumber);
    if (tile >= MAXTILES) return false;
    const int64_t size = int64_t(tileSize[tile].x) * tileSize[tile].y;
    if (tileSize[tile].x <= 0 || tileSize[tile].y <= 0) return false;
    // A tile of a file known to be unreadable is not given a block at all.
    if (tileRotatedCopy[tile].source == -1 && !tiles_bit(tileDummyBits, tile) &&
        tileArtFile[tile] < ART_MAP_FIRST + ART_MAP_FILES && tileStore.failedFile[tileArtFile[tile]]) {
        tilePixels[tile] = nullptr;
        return false;
    }
    // A tile the cache cannot hold comes from the data, not from a caller's mistake: it is shown empty.
    if (size > blockCache.arenaSize) {
        if (!tiles_bit(tileStore.tooLargeReported, tile))
            LOG_F(LOG_ERROR, "Tile %d (%d x %d) is larger than the tile cache (%d bytes); it is not shown.", tile,
                  tileSize[tile].x, tileSize[tile].y, blockCache.arenaSize);
        tiles_setBit(tileStore.tooLargeReported, tile, true);
        return false;
    }
    if (!tilePixels[tile]) {
        tileLock[tile] = ART_LOCK_LOADED;
        allocateBlock(&blockCache, &tilePixels[tile], int32_t(size), &tileLock[tile]);
    }
    if (tiles_readPixels(tile, int32_t(size), tilePixels[tile]) != 0) {
        tilePixels[tile] = nullptr;
        tileLock[tile] = ART_LOCK_DROPPED;
        return false;
    }
    const bool glIn3d = videoCalls.renderMode && videoCalls.renderMode() >= 3 && videoCalls.modeTag &&
                        videoCalls.modeTag() == 200;
    if (glIn3d && glCalls.refreshTileTextures) glCalls.refreshTileTextures(tile);
    return tilePixels[tile] && tileSize[tile].x > 0 && tileSize[tile].y > 0;
}

void tiles_releaseStoredCopy(int tile) {
    const MapArtBackup* backup = tileStore.backup;
    if (!backup || backup->storedPixels[tile] != tileStoredPixels[tile]) memory_free(tileStoredPixels[tile]);
    tileStoredPixels[tile] = nullptr;
    tileStoredSize[tile] = 0;
}

void tiles_storePixels(int tile, int32_t byteCount, const uint8_t* pixels) {
    if (!tiles_valid(tile)) return;
    tiles_releaseStoredCopy(tile);
    const int bound = byteCount >= 0 && byteCount <= LZ4_MAX_INPUT_SIZE ? LZ4_compressBound(byteCount) : 0;
    uint8_t* copy = bound > 0 ? static_cast<uint8_t*>(memory_alloc(size_t(bound))) : nullptr;
    const int packed = copy && (pixels || byteCount == 0)
                           ? LZ4_compress_fast(reinterpret_cast<const char*>(pixels), reinterpret_cast<char*>(copy),
                                               byteCount, bound, 1)
                           : 0;
    if (packed <= 0) {
        memory_free(copy);
        tiles_setBit(tileDummyBits, tile, false);
        return;
    }
    tileStoredPixels[tile] = static_cast<uint8_t*>(memory_realloc(copy, size_t(packed)));
    tileStoredSize[tile] = packed;
    tiles_setBit(tileDummyBits, tile, true);
    tileArtFile[tile] = ART_STORED_COPY;
}

void tiles_makeDummyTile(int tile) {
    if (!tiles_valid(tile)) return;
    tiles_setBit(tileDummyBits, tile, true);
    tiles_releaseStoredCopy(tile);
}

uint32_t tiles_pixelCrc32(int tile) {
    if (!tiles_valid(tile) || tileSize[tile].x <= 0 || tileSize[tile].y <= 0) return 0;
    const int32_t size = int32_t(tileSize[tile].x) * tileSize[tile].y;
    uint8_t* pixels = static_cast<uint8_t*>(memory_calloc(size_t(size), 1));
    const uint32_t crc = tiles_readPixels(tile, size, pixels) == 0 ? crc32_update(pixels, size, 0) : 0;
    memory_free(pixels);
    return crc;
}
