// Reading map files of versions 5 and 6: older, shorter records converted to the current layout.

#include "engine/map/mapfile.h"
#include "engine/map/mapfile_local.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Loads version 5 and 6 maps by pulling each field through a bounded reader into the staging
// arrays: sectors, then walls, then sprites. Version 5 depends on that order, because its walls
// and sprites take their palettes from sectors already staged. The live map stays untouched until
// the whole file has parsed; then the records are committed, the sprites checked and the load
// finished with the steps shared with the newer reader. The statement order in the record readers
// is the file's field order, so reads there cannot be swapped.
constexpr int OLD_SECTOR_SIZE = 37;
// Each size must equal the bytes its record reader consumes, since parseOldMap uses it to check a
// whole block before the loop. A version 5 wall is 8 (x, y) + 6 + 1 (shade) + 2 (cstat) + 4 + 4 +
// 4 unused + 6 = 35.
constexpr int V5_WALL_SIZE = 35, V6_WALL_SIZE = 32;
constexpr int V5_SPRITE_SIZE = 38, V6_SPRITE_SIZE = 43;

// The old slope unit is 32 times coarser; a flat (unsloped) side keeps no slope.
int16_t convertHeinum(int16_t old, uint8_t stat) {
    if (!(stat & 2)) return 0;
    // The product is formed in 32 bits and clamped so that steep slopes do not wrap: 1000 becomes
    // 32000, while 2000 would be 64000 and becomes 32767.
    return static_cast<int16_t>(std::clamp(int32_t(old) * 32, -32768, 32767));
}

void readOldSector(MapReader& r, sector& s) {
    s = sector{};
    s.wallptr = r.i16();
    s.wallnum = r.i16();
    s.ceilingpicnum = r.i16();
    s.floorpicnum = r.i16();
    // The slopes are stored ahead of the stat bytes that decide whether they count, so they wait
    // in locals until both stats have been read.
    const int16_t ceilingHeinum = r.i16();
    const int16_t floorHeinum = r.i16();
    s.ceilingz = r.i32();
    s.floorz = r.i32();
    s.ceilingshade = static_cast<int8_t>(r.u8());
    s.floorshade = static_cast<int8_t>(r.u8());
    s.ceilingxpanning = r.u8();
    s.floorxpanning = r.u8();
    s.ceilingypanning = r.u8();
    s.floorypanning = r.u8();
    s.ceilingstat = r.u8();
    s.floorstat = r.u8();
    s.ceilingpal = r.u8();
    s.floorpal = r.u8();
    s.visibility = r.u8();
    s.lotag = r.i16();
    s.hitag = r.i16();
    s.extra = r.i16();
    s.ceilingheinum = convertHeinum(ceilingHeinum, uint8_t(s.ceilingstat));
    s.floorheinum = convertHeinum(floorHeinum, uint8_t(s.floorstat));
    s.fogpal = 0;
}

void readV6Wall(MapReader& r, wall& w) {
    w = wall{};
    w.x = r.i32();
    w.y = r.i32();
    w.point2 = r.i16();
    w.nextsector = r.i16();
    w.nextwall = r.i16();
    w.picnum = r.i16();
    w.overpicnum = r.i16();
    w.shade = static_cast<int8_t>(r.u8());
    w.pal = r.u8();
    w.cstat = r.u16();
    w.xrepeat = r.u8();
    w.yrepeat = r.u8();
    w.xpanning = r.u8();
    w.ypanning = r.u8();
    w.lotag = r.i16();
    w.hitag = r.i16();
    w.extra = r.i16();
}

// A version 5 wall has no palette; the caller fills it from the wall's sector.
void readV5Wall(MapReader& r, wall& w) {
    w = wall{};
    w.x = r.i32();
    w.y = r.i32();
    w.point2 = r.i16();
    w.picnum = r.i16();
    w.overpicnum = r.i16();
    w.shade = static_cast<int8_t>(r.u8());
    w.cstat = r.u16();
    w.xrepeat = r.u8();
    w.yrepeat = r.u8();
    w.xpanning = r.u8();
    w.ypanning = r.u8();
    // The neighbour links follow the panning bytes here, whereas version 6 stores them directly
    // after point2.
    w.nextsector = r.i16();
    w.nextwall = r.i16();
    r.take(4); // unused
    w.lotag = r.i16();
    w.hitag = r.i16();
    w.extra = r.i16();
}

void readV6Sprite(MapReader& r, sprite& s) {
    s = sprite{};
    s.x = r.i32();
    s.y = r.i32();
    s.z = r.i32();
    s.cstat = r.u16();
    s.shade = static_cast<int8_t>(r.u8());
    s.pal = r.u8();
    s.clipdist = r.u8();
    s.xrepeat = r.u8();
    s.yrepeat = r.u8();
    s.xoffset = static_cast<int8_t>(r.u8());
    s.yoffset = static_cast<int8_t>(r.u8());
    s.picnum = r.i16();
    s.ang = r.i16();
    s.xvel = r.i16();
    s.yvel = r.i16();
    s.zvel = r.i16();
    s.owner = r.i16();
    s.sectnum = r.i16();
    s.statnum = r.i16();
    s.lotag = r.i16();
    s.hitag = r.i16();
    s.extra = r.i16();
    s.blend = 0;
}

// A version 5 sprite has no palette, clip distance, offsets or blend; the palette comes from its sector.
void readV5Sprite(MapReader& r, sprite& s, int sectorCount) {
    s = sprite{};
    s.x = r.i32();
    s.y = r.i32();
    s.z = r.i32();
    // Version 5 stores this field in one byte, so the upper eight bits of the current field stay
    // 0; version 6 reads two bytes.
    s.cstat = r.u8();
    s.shade = static_cast<int8_t>(r.u8());
    s.xrepeat = r.u8();
    s.yrepeat = r.u8();
    s.picnum = r.i16();
    s.ang = r.i16();
    s.xvel = r.i16();
    s.yvel = r.i16();
    s.zvel = r.i16();
    s.owner = r.i16();
    s.sectnum = r.i16();
    s.statnum = r.i16();
    s.lotag = r.i16();
    s.hitag = r.i16();
    s.extra = r.i16();
    s.clipdist = 32;
    // A sprite whose stored sector is not one of the file's sectors takes palette 0.
    if (s.sectnum >= 0 && s.sectnum < sectorCount) {
        // The sector number is used as stored, before mapfile_checkSprite runs. A sprite whose bad
        // sector is repaired later therefore keeps palette 0 and does not pick up the palette of
        // the sector it is moved to.
        const sector& sec = mapStagingSectors[s.sectnum];
        s.pal = (sec.ceilingstat & 1) ? sec.ceilingpal : sec.floorpal;
    }
}

// Gives every version 5 wall the floorpal of the first sector (in index order) whose wall range holds
// it; walls in no range keep palette 0. Each wall is assigned once: `nextOpen` skips assigned runs.
void fillV5WallPalettes(int sectorCount, int wallCount) {
    // An entry equal to its own index marks a wall without a palette yet; any other entry points
    // towards the next such wall. The extra entry at wallCount is never assigned, because every
    // range ends at or before it, so each search has a place to stop.
    std::vector<int> nextOpen(size_t(wallCount) + 1);
    for (int w = 0; w <= wallCount; ++w)
        nextOpen[size_t(w)] = w;
    auto findOpen = [&](int w) {
        int root = w;
        while (nextOpen[size_t(root)] != root)
            root = nextOpen[size_t(root)];
        // Second pass: every entry walked over is pointed straight at the result, so later
        // overlapping ranges do not step through the same assigned walls again.
        while (nextOpen[size_t(w)] != root) {
            const int next = nextOpen[size_t(w)];
            nextOpen[size_t(w)] = root;
            w = next;
        }
        return root;
    };
    for (int s = 0; s < sectorCount; ++s) {
        const int first = uint16_t(mapStagingSectors[s].wallptr);
        const int end = first + uint16_t(mapStagingSectors[s].wallnum); // checked to fit wallCount
        // With sector 0 holding walls 0..3 and sector 1 holding walls 2..5, sector 1 starts at
        // findOpen(2) = 4 and colours only walls 4 and 5; walls 2 and 3 keep sector 0's palette.
        // An empty range ends the loop at once.
        for (int w = findOpen(first); w < end; w = findOpen(w)) {
            mapStagingWalls[w].pal = mapStagingSectors[s].floorpal;
            nextOpen[size_t(w)] = w + 1;
        }
    }
}

bool parseOldMap(const MapFileBytes& bytes, int version, MapHeader* header, int* sectorCount, int* wallCount,
                 int* spriteCount, size_t* trailing) {
    MapReader r{bytes.data, bytes.size};
    // Skips the version, which the caller has read already.
    r.pos = 4;
    header->x = r.i32();
    header->y = r.i32();
    header->z = r.i32();
    header->angle = static_cast<int16_t>(r.i16() & 2047);
    header->sector = r.i16();

    const int S = r.u16();
    if (r.ok && S > MAXSECTORS) {
        LOG_F(LOG_ERROR, "Error in map file: %d sectors, more than %d.", S, MAXSECTORS);
        return false;
    }
    // The whole block is checked before any record is converted, so a file cut off inside the
    // sectors stages none of them. Once ok is false, later reads yield 0 and the loops are
    // skipped, which lets the early end be reported once at the bottom.
    if (!r.has(size_t(S) * OLD_SECTOR_SIZE)) r.ok = false;
    for (int s = 0; r.ok && s < S; ++s)
        readOldSector(r, mapStagingSectors[s]);

    const int W = r.u16();
    if (r.ok && W > MAXWALLS) {
        LOG_F(LOG_ERROR, "Error in map file: %d walls, more than %d.", W, MAXWALLS);
        return false;
    }
    // Must precede fillV5WallPalettes, which indexes the staged walls by these ranges without
    // checking them again.
    if (r.ok && !mapfile_wallRangesFit(S, W)) return false;
    const int wallSize = version == 5 ? V5_WALL_SIZE : V6_WALL_SIZE;
    if (!r.has(size_t(W) * wallSize)) r.ok = false;
    for (int w = 0; r.ok && w < W; ++w) {
        if (version == 5)
            readV5Wall(r, mapStagingWalls[w]);
        else
            readV6Wall(r, mapStagingWalls[w]);
    }
    if (r.ok && version == 5) fillV5WallPalettes(S, W);

    const int P = r.u16();
    if (r.ok && P > MAXSPRITES) {
        LOG_F(LOG_ERROR, "Error in map file: %d sprites, more than %d.", P, MAXSPRITES);
        return false;
    }
    const int spriteSize = version == 5 ? V5_SPRITE_SIZE : V6_SPRITE_SIZE;
    if (!r.has(size_t(P) * spriteSize)) r.ok = false;
    for (int i = 0; r.ok && i < P; ++i) {
        if (version == 5)
            readV5Sprite(r, mapStagingSprites[i], S);
        else
            readV6Sprite(r, mapStagingSprites[i]);
    }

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
} // namespace

int engineReadOldMap(const char* filename, int searchMode, int32_t* startPosition, int16_t* startAngle,
                     int16_t* startSector) {
    const int handle = mapfile_open(filename, searchMode);
    if (handle < 0) {
        // A file that cannot be opened reports version 5, but one too short to hold a version
        // leaves mapFileVersion as it was.
        mapFileVersion = 5;
        return -1;
    }
    int32_t version;
    if (mapfile_readVersion(handle, &version) != 0) {
        mapfile_close(handle);
        return -1;
    }
    mapFileVersion = version;
    if (version != 5 && version != 6) {
        mapfile_close(handle);
        return -2;
    }

    MapFileBytes bytes;
    const int readResult = mapfile_readAll(handle, filename, &bytes);
    mapfile_close(handle);
    if (readResult != 0) return -1;

    MapHeader header;
    int S = 0, W = 0, P = 0;
    size_t trailing = 0;
    const bool good = parseOldMap(bytes, version, &header, &S, &W, &P, &trailing);
    // Every record now lives in the staging arrays, so the file buffer can go whether or not the
    // parse succeeded.
    mapfile_freeBytes(&bytes);
    if (!good) return -1;
    mapfile_reportTrailing(trailing);

    mapfile_commit(S, W, P);
    // The checks run on the committed map because the search for a replacement sector needs the
    // new sectors and walls in place.
    for (int i = 0; i < P; ++i)
        mapfile_checkSprite(i);
    mapLoadedVersion = mapFileVersion;
    // Old maps have no bunches; the bookkeeping of the map they replace must not survive them.
    yaxRecompute(1);
    yaxUpdateEditorMask(header.z);

    int16_t sector = header.sector;
    // Flags of 0 leave the Luster step enabled. The stored start sector goes in through a local
    // and comes back corrected, so the caller's outputs are written after the last step that can
    // change them.
    const int freed = mapfile_finishLoad(P, 0, &sector, header.x, header.y);
    startPosition[0] = header.x;
    startPosition[1] = header.y;
    startPosition[2] = header.z;
    *startAngle = header.angle;
    *startSector = sector;
    return freed;
}
