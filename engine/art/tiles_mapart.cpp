// Per-map ART: a map's own ART files (200..219) replace tiles while that map is loaded; the tables
// they change are saved first, so that the next map, or a new empty map, gets the base tiles back.

#include "engine/art/tiles.h"
#include "engine/art/tiles_local.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/upcalls.h"

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {

void forgetMapName() {
    tileStore.mapName[0] = '\0';
    tileStore.mapDigits = -1;
    std::fill(std::begin(tileStore.failedFile) + ART_MAP_FIRST, std::end(tileStore.failedFile), false);
}

// The name pattern: `name` with the extension of its last path component replaced by "_XX.art" (or
// "_XX.art" appended when that component has none). A '.' in a folder name is no extension.
bool makeMapName(const char* name) {
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(slash ? slash + 1 : name, '.');
    const size_t stem = dot ? size_t(dot - name) : strlen(name);
    static constexpr char suffix[] = "_00.art";
    if (stem + sizeof suffix > sizeof tileStore.mapName) {
        LOG_F(LOG_ERROR, "Per-map .art name for %s does not fit in %d characters; its art is not loaded.", name,
              int(sizeof tileStore.mapName) - 1);
        return false;
    }
    memcpy(tileStore.mapName, name, stem);
    memcpy(tileStore.mapName + stem, suffix, sizeof suffix);
    tileStore.mapDigits = int(stem) + 1;
    return true;
}

void takeBackup() {
    MapArtBackup* backup = static_cast<MapArtBackup*>(memory_alloc(sizeof(MapArtBackup)));
    memcpy(backup->artFile, tileArtFile, sizeof tileArtFile);
    memcpy(backup->fileOffset, tileFileOffset, sizeof tileFileOffset);
    memcpy(backup->size, tileSize, sizeof tileSize);
    memcpy(backup->anim, tileAnim, sizeof tileAnim);
    memcpy(backup->rotatedCopy, tileRotatedCopy, sizeof tileRotatedCopy);
    memcpy(backup->dummyBits, tileDummyBits, sizeof tileDummyBits);
    memcpy(backup->storedPixels, tileStoredPixels, sizeof tileStoredPixels);
    memcpy(backup->storedSize, tileStoredSize, sizeof tileStoredSize);
    tileStore.backup = backup;
}

} // namespace

void tiles_afterMapArtChange() {
    for (int tile = 0; tile < MAXTILES; ++tile)
        tiles_updateSizeBits(tile);
    if (glCalls.invalidateTextures) glCalls.invalidateTextures(1);
    if (modelCalls.deleteSkinTextures) modelCalls.deleteSkinTextures(1);
    if (videoCalls.renderMode && videoCalls.renderMode() == 4 && lusterCalls.staleAllTextures)
        lusterCalls.staleAllTextures();
}

int tiles_mapArtActive() {
    return tileStore.backup ? 1 : 0;
}

void tiles_restoreMapArt() {
    MapArtBackup* backup = tileStore.backup;
    if (!backup) return;
    forgetMapName();
    if (tileStore.openFile >= ART_MAP_FIRST) tiles_closeOpenFile();

    for (int tile = 0; tile < MAXTILES; ++tile) {
        if (tileArtFile[tile] < ART_MAP_FIRST) continue;
        tileLock[tile] = ART_LOCK_DROPPED;
        tilePixels[tile] = nullptr;
        tileFileOffset[tile] = backup->fileOffset[tile];
        tileSize[tile] = backup->size[tile];
        tileAnim[tile] = backup->anim[tile];
        tileRotatedCopy[tile] = backup->rotatedCopy[tile];
    }
    memcpy(tileDummyBits, backup->dummyBits, sizeof tileDummyBits);
    for (int tile = 0; tile < MAXARTTILES; ++tile) {
        if (tileArtFile[tile] >= ART_MAP_FIRST && tileStoredPixels[tile] != backup->storedPixels[tile]) {
            memory_free(tileStoredPixels[tile]);
            tileStoredPixels[tile] = backup->storedPixels[tile];
            tileStoredSize[tile] = backup->storedSize[tile];
        }
    }
    for (int tile = 0; tile < MAXTILES; ++tile)
        if (tileArtFile[tile] >= ART_MAP_FIRST) tileArtFile[tile] = backup->artFile[tile];
    memory_free(backup);
    tileStore.backup = nullptr;
    tiles_afterMapArtChange();
}

void tiles_loadMapArt(const char* name) {
    tiles_restoreMapArt();
    if (!name) return;
    forgetMapName();
    if (!makeMapName(name)) return;
    const VfsHandle first = vfs_openInModDir(tileStore.mapName, 0);
    if (first < 0) {
        forgetMapName();
        return;
    }
    vfs_close(first);

    takeBackup();
    for (int fileNumber = ART_MAP_FIRST; fileNumber < ART_MAP_FIRST + ART_MAP_FILES; ++fileNumber) {
        const int result = tiles_loadArtFile(fileNumber);
        if (result == 0) continue;
        // A missing later file ends the set; anything else undoes the whole map's art.
        if (fileNumber == ART_MAP_FIRST || result != -1) {
            tiles_restoreMapArt();
            return;
        }
        break;
    }
    tiles_afterMapArtChange();
}
