// Writing map files of versions 5 to 9 from the generator's records.

#include "tools/gen/gen_bytes.h"
#include "tools/gen/gen_map.h"

#include <algorithm>

// Bytes per record in the file. Each number has to equal what the matching put function writes:
// the fields of putSector add up to 40 and those of putOldSector to 37. A field added to one of
// them needs the table changed too.
struct RecordSizes {
    int sector, wall, sprite;
};

// Indexed by version - 5.
static constexpr RecordSizes recordSizes[] = {
    {37, 35, 38}, {37, 32, 43}, {40, 32, 44}, {40, 32, 44}, {40, 32, 44}};

// Guards the table index version - 5, which is valid only from 0 to 4.
static bool versionKnown(int version) {
    return version >= 5 && version <= 9;
}

// An unknown version gives 0 instead of an index outside the table; the wall and sprite sizes
// behave the same way.
int genmap_sectorSize(int version) {
    return versionKnown(version) ? recordSizes[version - 5].sector : 0;
}
int genmap_wallSize(int version) {
    return versionKnown(version) ? recordSizes[version - 5].wall : 0;
}
int genmap_spriteSize(int version) {
    return versionKnown(version) ? recordSizes[version - 5].sprite : 0;
}

// Picks the lowest of versions 7 to 9 that the map calls for. Bunches force 9 whatever the counts
// are; otherwise more than 1024 sectors, 8192 walls or 4096 counted sprites give 8. Versions 5 and
// 6 are written only when a caller asks for them.
int genmap_chooseVersion(const GenMap& map) {
    if (genmap_hasBunches(map)) return 9;
    // Sprites with statnum 1024 do not count towards the limit.
    size_t spritesInUse = std::count_if(map.sprites.begin(), map.sprites.end(),
                                        [](const GenSprite& s) { return s.statnum != 1024; });
    if (map.sectors.size() >= 1025 || map.walls.size() >= 8193 || spritesInUse >= 4097) return 8;
    return 7;
}

// Sector record of versions 7 to 9. The order of the calls is the file layout, so neither the
// order nor a width can change without breaking readers.
static void putSector(GenBytes& out, const GenSector& s) {
    out.i16(s.wallptr);
    out.i16(s.wallnum);
    out.i32(s.ceilingz);
    out.i32(s.floorz);
    out.u16(s.ceilingstat);
    out.u16(s.floorstat);
    out.i16(s.ceilingpicnum);
    out.i16(s.ceilingheinum);
    out.u8(s.ceilingshade);
    out.u8(s.ceilingpal);
    out.u8(s.ceilingxpanning);
    out.u8(s.ceilingypanning);
    out.i16(s.floorpicnum);
    out.i16(s.floorheinum);
    out.u8(s.floorshade);
    out.u8(s.floorpal);
    out.u8(s.floorxpanning);
    out.u8(s.floorypanning);
    out.u8(s.visibility);
    out.u8(s.fogpal);
    out.i16(s.lotag);
    out.i16(s.hitag);
    out.i16(s.extra);
}

// Here nextwall comes before nextsector; the records of versions 5 and 6 have the two the other
// way round.
static void putWall(GenBytes& out, const GenWall& w) {
    out.i32(w.x);
    out.i32(w.y);
    out.i16(w.point2);
    out.i16(w.nextwall);
    out.i16(w.nextsector);
    out.u16(w.cstat);
    out.i16(w.picnum);
    out.i16(w.overpicnum);
    out.u8(w.shade);
    out.u8(w.pal);
    out.u8(w.xrepeat);
    out.u8(w.yrepeat);
    out.u8(w.xpanning);
    out.u8(w.ypanning);
    out.i16(w.lotag);
    out.i16(w.hitag);
    out.i16(w.extra);
}

// The only sprite layout with a blend byte, which makes it one byte longer than version 6.
static void putSprite(GenBytes& out, const GenSprite& s) {
    out.i32(s.x);
    out.i32(s.y);
    out.i32(s.z);
    out.u16(s.cstat);
    out.i16(s.picnum);
    out.u8(s.shade);
    out.u8(s.pal);
    out.u8(s.clipdist);
    out.u8(s.blend);
    out.u8(s.xrepeat);
    out.u8(s.yrepeat);
    out.u8(s.xoffset);
    out.u8(s.yoffset);
    out.i16(s.sectnum);
    out.i16(s.statnum);
    out.i16(s.ang);
    out.i16(s.owner);
    out.i16(s.xvel);
    out.i16(s.yvel);
    out.i16(s.zvel);
    out.i16(s.lotag);
    out.i16(s.hitag);
    out.i16(s.extra);
}

// The old records count slopes in units of 32 of the current ones; a reader multiplies by 32 again.
static int16_t oldHeinum(int16_t heinum) {
    // Division truncates towards zero, so only multiples of 32 survive a round trip: 96 is stored
    // as 3 and read back as 96, but 200 is stored as 6 and read back as 192. Values between -31
    // and 31 become 0.
    return static_cast<int16_t>(heinum / 32);
}

// Versions 5 and 6 share this 37-byte sector record.
static void putOldSector(GenBytes& out, const GenSector& s) {
    // Unlike putSector, this pairs each ceiling field with its floor field. The stat words get one
    // byte each, where the slope bit 2 still fits, and fogpal has no place in the record.
    out.i16(s.wallptr);
    out.i16(s.wallnum);
    out.i16(s.ceilingpicnum);
    out.i16(s.floorpicnum);
    out.i16(oldHeinum(s.ceilingheinum));
    out.i16(oldHeinum(s.floorheinum));
    out.i32(s.ceilingz);
    out.i32(s.floorz);
    out.u8(s.ceilingshade);
    out.u8(s.floorshade);
    out.u8(s.ceilingxpanning);
    out.u8(s.floorxpanning);
    out.u8(s.ceilingypanning);
    out.u8(s.floorypanning);
    out.u8(s.ceilingstat);
    out.u8(s.floorstat);
    out.u8(s.ceilingpal);
    out.u8(s.floorpal);
    out.u8(s.visibility);
    out.i16(s.lotag);
    out.i16(s.hitag);
    out.i16(s.extra);
}

// As long as the version 7 wall, 32 bytes, but cstat follows pal and the neighbour links are
// swapped, so a reader cannot use one layout for the other.
static void putWallV6(GenBytes& out, const GenWall& w) {
    out.i32(w.x);
    out.i32(w.y);
    out.i16(w.point2);
    out.i16(w.nextsector);
    out.i16(w.nextwall);
    out.i16(w.picnum);
    out.i16(w.overpicnum);
    out.u8(w.shade);
    out.u8(w.pal);
    out.u16(w.cstat);
    out.u8(w.xrepeat);
    out.u8(w.yrepeat);
    out.u8(w.xpanning);
    out.u8(w.ypanning);
    out.i16(w.lotag);
    out.i16(w.hitag);
    out.i16(w.extra);
}

// There is no pal field, and the neighbour links come after the panning bytes. With the four
// filler bytes the record is 35 bytes, the longest wall of the five versions.
static void putWallV5(GenBytes& out, const GenWall& w) {
    out.i32(w.x);
    out.i32(w.y);
    out.i16(w.point2);
    out.i16(w.picnum);
    out.i16(w.overpicnum);
    out.u8(w.shade);
    out.u16(w.cstat);
    out.u8(w.xrepeat);
    out.u8(w.yrepeat);
    out.u8(w.xpanning);
    out.u8(w.ypanning);
    out.i16(w.nextsector);
    out.i16(w.nextwall);
    out.fill(4); // not read by anyone
    out.i16(w.lotag);
    out.i16(w.hitag);
    out.i16(w.extra);
}

// Holds the fields of putSprite except blend, with picnum moved behind the byte fields.
static void putSpriteV6(GenBytes& out, const GenSprite& s) {
    out.i32(s.x);
    out.i32(s.y);
    out.i32(s.z);
    out.u16(s.cstat);
    out.u8(s.shade);
    out.u8(s.pal);
    out.u8(s.clipdist);
    out.u8(s.xrepeat);
    out.u8(s.yrepeat);
    out.u8(s.xoffset);
    out.u8(s.yoffset);
    out.i16(s.picnum);
    out.i16(s.ang);
    out.i16(s.xvel);
    out.i16(s.yvel);
    out.i16(s.zvel);
    out.i16(s.owner);
    out.i16(s.sectnum);
    out.i16(s.statnum);
    out.i16(s.lotag);
    out.i16(s.hitag);
    out.i16(s.extra);
}

// cstat gets a single byte here, and pal, clipdist, blend and the two offsets are left out, which
// brings the record down to 38 bytes.
static void putSpriteV5(GenBytes& out, const GenSprite& s) {
    out.i32(s.x);
    out.i32(s.y);
    out.i32(s.z);
    out.u8(s.cstat);
    out.u8(s.shade);
    out.u8(s.xrepeat);
    out.u8(s.yrepeat);
    out.i16(s.picnum);
    out.i16(s.ang);
    out.i16(s.xvel);
    out.i16(s.yvel);
    out.i16(s.zvel);
    out.i16(s.owner);
    out.i16(s.sectnum);
    out.i16(s.statnum);
    out.i16(s.lotag);
    out.i16(s.hitag);
    out.i16(s.extra);
}

// Version 0 means that genmap_chooseVersion decides. An unknown version returns an empty vector,
// which cannot be confused with an empty map, since that still yields its header and three counts.
std::vector<uint8_t> genmap_write(const GenMap& map, int version) {
    std::vector<uint8_t> bytes;
    if (version == 0) version = genmap_chooseVersion(map);
    if (!versionKnown(version)) return bytes;
    // Takes the widest record of each kind over the five versions, so the estimate is not too
    // small for any of them.
    bytes.reserve(22 + 6 + map.sectors.size() * 40 + map.walls.size() * 35 + map.sprites.size() * 44);
    GenBytes out{bytes};
    out.i32(version);
    out.i32(map.startX);
    out.i32(map.startY);
    out.i32(map.startZ);
    out.i16(map.startAngle);
    out.i16(map.startSector);

    // The three counts are 16 bits wide, so none of the lists may hold more than 65535 records.
    out.u16(static_cast<uint32_t>(map.sectors.size()));
    for (const GenSector& s : map.sectors)
        (version >= 7 ? putSector : putOldSector)(out, s);

    out.u16(static_cast<uint32_t>(map.walls.size()));
    for (const GenWall& w : map.walls) {
        if (version >= 7)
            putWall(out, w);
        else if (version == 6)
            putWallV6(out, w);
        else
            putWallV5(out, w);
    }

    out.u16(static_cast<uint32_t>(map.sprites.size()));
    for (const GenSprite& s : map.sprites) {
        if (version >= 7)
            putSprite(out, s);
        else if (version == 6)
            putSpriteV6(out, s);
        else
            putSpriteV5(out, s);
    }
    return bytes;
}

int genmap_writeFile(const std::string& path, const GenMap& map, int version) {
    std::vector<uint8_t> bytes = genmap_write(map, version);
    // Empty output means an unknown version; -1 is returned before the path is touched.
    if (bytes.empty()) return -1;
    return gen_writeFile(path, bytes);
}
