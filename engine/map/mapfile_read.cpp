// Reading map files of versions 7 to 9, and the steps every map load shares: replacing the map with a
// staged one, the sprite checks and the finishing of the sprite lists and derived state.

#include "engine/map/mapfile.h"
#include "engine/map/mapfile_local.h"
#include "engine/map/dragpoint.h"

#include "engine/map/spritelist.h"

#include "engine/core/log.h"
#include "engine/core/md4.h"
#include "engine/console/osd.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_video.h"

#include <cstdio>
#include <cstring>

namespace {
// No map was read yet.
constexpr int32_t NO_LOADED_VERSION = -1;
} // namespace

// Set as soon as a version has been read, before the rest of the file is checked. After a refused
// or damaged file it can therefore differ from mapLoadedVersion, which the readers set only once
// the new map is committed.
int32_t mapFileVersion;
int32_t mapLoadedVersion = NO_LOADED_VERSION;
uint8_t mapDigest[16];

// Both readers share these arrays and overwrite them from the front, so after a refused file they
// may hold a mixture of records. Their contents count only between a successful parse and
// mapfile_commit, and only up to the parsed counts.
sector mapStagingSectors[MAXSECTORS];
wall mapStagingWalls[MAXWALLS];
sprite mapStagingSprites[MAXSPRITES];

namespace {
void mapfile_reset() {
    mapFileVersion = 0;
    mapLoadedVersion = NO_LOADED_VERSION;
    memset(mapDigest, 0, sizeof(mapDigest));
}
const TestResetHook resetHook(mapfile_reset);

// Limits of a version 7 file; versions 8 and 9 take the engine's full limits.
constexpr int V7_MAX_SECTORS = 1024;
constexpr int V7_MAX_WALLS = 8192;
constexpr int V7_MAX_SPRITES = 4096;

// Marks a sprite removed: the whole record zeroed, then free status and sector.
void removeSprite(int i) {
    // The status MAXSTATUS is the mark mapfile_finishLoad looks for. No list needs updating here,
    // because the sprites are not linked until that step.
    memset(&sprites[i], 0, sizeof(sprite));
    sprites[i].statnum = MAXSTATUS;
    sprites[i].sectnum = MAXSECTORS;
}
} // namespace

bool mapfile_wallRangesFit(int sectorCount, int wallCount) {
    for (int s = 0; s < sectorCount; ++s) {
        const uint32_t first = uint16_t(mapStagingSectors[s].wallptr);
        const uint32_t count = uint16_t(mapStagingSectors[s].wallnum);
        // Testing first before subtracting keeps the unsigned difference from wrapping. With 100
        // walls, a range starting at 90 may hold 10 walls, but 11 is refused; an empty range
        // starting at 100 passes. A stored -1 reads as 65535 and cannot slip through as a negative
        // index.
        if (first > uint32_t(wallCount) || count > uint32_t(wallCount) - first) {
            LOG_F(LOG_ERROR, "Error in map file: sector #%d's walls %u..%u lie outside the %d walls.", s,
                  first, first + count - 1, wallCount);
            return false;
        }
    }
    return true;
}

void mapfile_commit(int sectorCount, int wallCount, int spriteCount) {
    // The sprite lists are emptied here and stay empty until mapfile_finishLoad links the copied
    // records, so each commit must be followed by the sprite checks and that call. Resetting first
    // also gives finishLoad the fresh free list its index order relies on.
    spriteListsReset();
    sectorConnectivityFree();
    if (mapFileCalls.clearEditorBitmaps) mapFileCalls.clearEditorBitmaps();
    dragpoint_clearMarks();
    mapdata_clearChangeCounts();
    if (mapFileCalls.clearRendererSpriteCache) mapFileCalls.clearRendererSpriteCache();

    memcpy(sectors, mapStagingSectors, size_t(sectorCount) * sizeof(sector));
    memcpy(walls, mapStagingWalls, size_t(wallCount) * sizeof(wall));
    memcpy(sprites, mapStagingSprites, size_t(spriteCount) * sizeof(sprite));
    // The counts must be in place before mapfile_checkSprite runs, as its sector test and search
    // depend on the new map's size.
    numsectors = static_cast<int16_t>(sectorCount);
    numwalls = static_cast<int16_t>(wallCount);
}

void mapfile_checkSprite(int i) {
    sprite& s = sprites[i];
    // MAXSTATUS itself falls in this range, so a sprite stored as free is logged, zeroed and later
    // counted among the freed ones too.
    if (s.statnum < 0 || s.statnum >= MAXSTATUS) {
        LOG_F(LOG_ERROR, "Error in map file: sprite #%d (%d,%d) with illegal statnum (%d) was REMOVED.", i,
              s.x, s.y, s.statnum);
        removeSprite(i);
        return;
    }
    if (s.picnum < 0 || s.picnum >= MAXTILES) {
        LOG_F(LOG_ERROR, "Error in map file: sprite #%d (%d,%d) with illegal picnum (%d) was REMOVED.", i,
              s.x, s.y, s.picnum);
        removeSprite(i);
        return;
    }
    if (sectorInMap(s.sectnum)) return;

    const int oldSector = s.sectnum;
    // Starting from -1 gives the search no sector to prefer, and the value stays negative when no
    // sector holds the point, which leads to removal.
    int16_t found = -1;
    updatesector(s.x, s.y, &found);
    if (found >= 0) {
        s.sectnum = found;
        LOG_F(LOG_ERROR, "Error in map file: sprite #%d (%d,%d) with illegal sector (%d) moved to sector %d.",
              i, s.x, s.y, oldSector, found);
    } else {
        LOG_F(LOG_ERROR, "Error in map file: sprite #%d (%d,%d) with illegal sector (%d) REMOVED.", i, s.x,
              s.y, oldSector);
        removeSprite(i);
    }
}

namespace {

// The limits themselves count as inside: 524288 passes and 524289 does not.
bool outsideEditableRange(int32_t x, int32_t y) {
    return x < -MAP_EDITABLE_EXTENT || x > MAP_EDITABLE_EXTENT || y < -MAP_EDITABLE_EXTENT ||
           y > MAP_EDITABLE_EXTENT;
}

// One warning for the whole map, however many of its points lie outside the editable range.
void warnOutsideEditableRange(int spriteCount) {
    int wallsOut = 0, spritesOut = 0;
    int32_t firstX = 0, firstY = 0;
    auto count = [&](int32_t x, int32_t y, int& counter) {
        if (!outsideEditableRange(x, y)) return;
        // The first offender is recorded while both counters are still 0. Walls are scanned before
        // sprites, so a wall point is named whenever one lies outside.
        if (wallsOut + spritesOut == 0) {
            firstX = x;
            firstY = y;
        }
        counter++;
    };
    for (int w = 0; w < numwalls; ++w)
        count(walls[w].x, walls[w].y, wallsOut);
    for (int i = 0; i < spriteCount; ++i)
        if (sprites[i].statnum != MAXSTATUS) count(sprites[i].x, sprites[i].y, spritesOut);
    if (wallsOut + spritesOut == 0) return;
    LOG_F(LOG_WARNING,
          "Map lies outside the editable range of -%d .. %d: %d wall points and %d sprites, the first at "
          "(%d,%d). The 2D grid does not reach them and the 3D view may draw them wrongly or not at all.",
          MAP_EDITABLE_EXTENT, MAP_EDITABLE_EXTENT, wallsOut, spritesOut, firstX, firstY);
}

} // namespace

// Linking and freeing take two passes. Freeing a sprite during the first pass would return its
// index to the free list, where the next insertion could pick it up, and later sprites would no
// longer be linked at their own index.
int mapfile_finishLoad(int spriteCount, int flags, int16_t* startSector, int32_t startX, int32_t startY) {
    bool anyMarked = false;
    for (int i = 0; i < spriteCount; ++i) {
        sprite& s = sprites[i];
        if ((s.cstat & 0x30) == 0x30 && s.xoffset == 0 && s.yoffset == 0) s.cstat &= ~0x30;
        const bool marked = s.statnum == MAXSTATUS;
        if (marked) {
            // A removed sprite still has to use up its index, so it is linked under sector 0,
            // status 0 for the moment. If sprite 1 of 3 were skipped instead, sprite 2 would be
            // linked as sprite 1.
            s.sectnum = 0;
            s.statnum = 0;
            anyMarked = true;
        }
        // After the reset the free list hands out 0, 1, 2 ...: the sprite is linked at its own index.
        insertsprite(s.sectnum, s.statnum);
        // Puts the mark back for the second pass; the sprite itself remains linked under status 0.
        if (marked) s.statnum = MAXSTATUS;
    }
    int freed = 0;
    if (anyMarked) {
        for (int i = 0; i < spriteCount; ++i) {
            if (sprites[i].statnum != MAXSTATUS) continue;
            // The status must again name the list the sprite was linked into before deletesprite
            // takes it out.
            sprites[i].statnum = 0;
            deletesprite(i);
            ++freed;
        }
    }
    warnOutsideEditableRange(spriteCount);

    // startSector is both input and output: it arrives holding the sector stored in the file and
    // leaves holding the result of the search at the start point.
    updatesector(startX, startY, startSector);

    if (mapFileCalls.clearSpriteSideRecords) mapFileCalls.clearSpriteSideRecords();
    if (!(flags & MAPREAD_SKIP_LUSTER) && videoCalls.renderMode && videoCalls.renderMode() == 4 &&
        lusterCalls.prepareMap)
        lusterCalls.prepareMap();
    if (mapFileCalls.clearSpriteColourCache) mapFileCalls.clearSpriteColourCache();
    // Rebuilds what mapfile_commit released; it needs the final sectors and walls.
    computeSectorConnectivity();
    return freed;
}

void mapfile_reportTrailing(size_t count) {
    if (count == 0) return;
    LOG_F(
        LOG_WARNING,
        "Ignoring %d bytes of unknown data appended to map file. Saving changes to this file will result in "
        "loss of this data.",
        int(count));
}

int mapfile_commandFileName(const char* mapName, char* out, int size) {
    if (size <= 0) return -1;
    out[0] = 0;
    if (!mapName) return -1;
    const size_t length = strlen(mapName);
    // Only a '.' in the last path component starts an extension; "maps/old.levels/test" has none.
    const char* slash = strrchr(mapName, '/');
    // Searching from behind the last slash keeps a dot in a directory name from being taken for an
    // extension.
    const char* dot = strrchr(slash ? slash + 1 : mapName, '.');
    const size_t stem = dot ? size_t(dot - mapName) : length;
    // The 5 covers ".cfg" and its terminating NUL. For "maps/a.map" the stem is the 6 bytes
    // "maps/a", so the buffer needs at least 11 bytes; with 10 the result is -1 and out stays
    // empty.
    if (stem + 5 > size_t(size)) return -1;
    memcpy(out, mapName, stem);
    memcpy(out + stem, ".cfg", 5);
    return 0;
}

namespace {
// Parses a version 7..9 file into the staging arrays. The counts are returned through the pointers;
// false (logged) for bad or short data.
bool parseMap(const MapFileBytes& bytes, int version, MapHeader* header, int* sectorCount, int* wallCount,
              int* spriteCount, size_t* trailing) {
    MapReader r{bytes.data, bytes.size};
    r.pos = 4;
    header->x = r.i32();
    header->y = r.i32();
    header->z = r.i32();
    header->angle = static_cast<int16_t>(r.i16() & 2047);
    header->sector = r.i16();

    const bool small = version == 7;
    const int maxSectors = small ? V7_MAX_SECTORS : MAXSECTORS;
    const int maxWalls = small ? V7_MAX_WALLS : MAXWALLS;
    const int maxSprites = small ? V7_MAX_SPRITES : MAXSPRITES;

    // Read unsigned, so a stored -1 becomes 65535 and fails the version 7 limit of 1024 instead of
    // passing as a negative count.
    const int S = r.u16();
    if (r.ok && S > maxSectors) {
        LOG_F(LOG_ERROR, "Error in map file: %d sectors, more than version %d holds (%d).", S, version,
              maxSectors);
        return false;
    }
    // The records are copied as raw bytes, so the in-memory struct must match the file layout
    // exactly. A block that runs past the end copies nothing and clears ok; from then on every
    // count reads as 0 and the failure is reported once at the end.
    if (const uint8_t* p = r.take(size_t(S) * sizeof(sector)))
        memcpy(mapStagingSectors, p, size_t(S) * sizeof(sector));

    const int W = r.u16();
    if (r.ok && W > maxWalls) {
        LOG_F(LOG_ERROR, "Error in map file: %d walls, more than version %d holds (%d).", W, version,
              maxWalls);
        return false;
    }
    // Depends on the sectors staged above, hence the ok test: after a short read the array would
    // still hold records from an earlier file.
    if (r.ok && !mapfile_wallRangesFit(S, W)) return false;
    if (const uint8_t* p = r.take(size_t(W) * sizeof(wall)))
        memcpy(mapStagingWalls, p, size_t(W) * sizeof(wall));

    const int P = r.u16();
    if (r.ok && P > maxSprites) {
        LOG_F(LOG_ERROR, "Error in map file: %d sprites, more than version %d holds (%d).", P, version,
              maxSprites);
        return false;
    }
    if (const uint8_t* p = r.take(size_t(P) * sizeof(sprite)))
        memcpy(mapStagingSprites, p, size_t(P) * sizeof(sprite));

    if (!r.ok) {
        LOG_F(LOG_ERROR, "Error in map file: the file ends early (%zu bytes).", bytes.size);
        return false;
    }
    *sectorCount = S;
    *wallCount = W;
    *spriteCount = P;
    *trailing = bytes.size - r.pos;
    return true;
}

void runMapExtras(const char* filename) {
    char commandFile[MAPFILE_NAME_BUFFER];
    // A name that does not fit skips just the command file; the swap interval and map art steps
    // below still run.
    if (mapfile_commandFileName(filename, commandFile, sizeof(commandFile)) != 0) {
        LOG_F(LOG_ERROR, "Map file name %s is too long for its command file's name; not running it.",
              filename);
    } else {
        osd_execFile(commandFile);
    }
    // The command file may have set r_vsync: apply the setting again and keep the one in effect.
    r_vsync = sdlayer_applySwapInterval(r_vsync);

    const char* artName = filename;
    // Looks up art by the digest of the file, so mapDigest must already belong to this map.
    // Without a lookup function or a match, the map's own file name is passed on.
    if (mapFileCalls.mapinfoArt) {
        if (const char* mapart = mapFileCalls.mapinfoArt(mapDigest)) {
            LOG_F(LOG_INFO, "Using mapinfo-defined mapart %s", mapart);
            artName = mapart;
        }
    }
    if (mapFileCalls.loadMapArt) mapFileCalls.loadMapArt(artName);
}
} // namespace

int engineReadMap(const char* filename, int flags, int32_t* startPosition, int16_t* startAngle,
                  int16_t* startSector) {
    const int handle = mapfile_open(filename, flags & MAPREAD_SEARCH_MODE_MASK);
    if (handle < 0) {
        mapFileVersion = 7;
        return -1;
    }
    int32_t version;
    // A file too short for a version is reported like an unsupported version, but mapFileVersion
    // keeps its earlier value.
    if (mapfile_readVersion(handle, &version) != 0) {
        mapfile_close(handle);
        return -2;
    }
    mapFileVersion = version;
    if (version < 7 || version > 9) {
        mapfile_close(handle);
        return -2;
    }

    MapFileBytes bytes;
    const int readResult = mapfile_readAll(handle, filename, &bytes);
    mapfile_close(handle);
    if (readResult != 0) return -3;

    MapHeader header;
    int S = 0, W = 0, P = 0;
    size_t trailing = 0;
    if (!parseMap(bytes, version, &header, &S, &W, &P, &trailing)) {
        mapfile_freeBytes(&bytes);
        return -3;
    }
    mapfile_reportTrailing(trailing);
    // Taken after the parse succeeded, so a damaged file leaves the previous digest in place, and
    // before the buffer is freed. The size limit in mapfile_readAll guarantees that the length
    // fits 32 bits.
    md4_digest(bytes.data, static_cast<uint32_t>(bytes.size), mapDigest);
    mapfile_freeBytes(&bytes);

    // The whole file was good: from here on the map is replaced.
    mapfile_commit(S, W, P);
    // Each check changes just its own sprite, so the direction affects the order of the messages
    // and not the outcome.
    for (int i = P - 1; i >= 0; --i)
        mapfile_checkSprite(i);

    mapLoadedVersion = mapFileVersion;
    // Mode 0 counts the bunches of a version 9 map; versions 7 and 8 have none, and mode 1 clears
    // what the replaced map left behind.
    yaxRecompute(version < 9 ? 1 : 0);
    yaxUpdateEditorMask(header.z);

    // Runs once the new map is in memory and its sprites are checked, but before
    // mapfile_finishLoad links them into their lists.
    if (!(flags & MAPREAD_SKIP_EXTRAS)) runMapExtras(filename);

    int16_t sector = header.sector;
    // The search mode bits are stripped because they concern opening the file; the remaining flags
    // tell the finishing step whether to skip Luster.
    const int freed = mapfile_finishLoad(P, flags & ~MAPREAD_SEARCH_MODE_MASK, &sector, header.x, header.y);
    startPosition[0] = header.x;
    startPosition[1] = header.y;
    startPosition[2] = header.z;
    *startAngle = header.angle;
    *startSector = sector;
    return freed;
}
