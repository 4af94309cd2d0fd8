#pragma once
// The map in memory: the sector, wall and sprite arrays with their counts, the per-frame tsprites, and
// one change counter per record slot.
//
// The three record layouts are also the record layouts of map files of versions 7 to 9, so they are
// fixed byte for byte (little-endian, no padding); the static_asserts below pin every field.
//
// Invariants:
// - `sectors`, `walls`, `sprites` and `tsprites` point at static storage for the whole run.
// - Sectors 0 .. numsectors-1 and walls 0 .. numwalls-1 are in use. A sector owns the walls wallptr ..
//   wallptr+wallnum-1; a wall's point2 names the next wall of its loop, nextwall/nextsector the other
//   side of a two-sided wall (-1 for none). Indices read from a damaged map may lie outside the map:
//   the map queries treat such an index as none and leave it in place for the corruption checker.
// - Every write to a record field through the *Set helpers adds 1 to that record's change counter.
//   Counters only grow, except that mapdata_clearChangeCounts (run by the map loader) zeroes them.

#include <cstddef>
#include <cstdint>

constexpr int MAXSECTORS = 4096;
constexpr int MAXWALLS = 16384;
constexpr int MAXSPRITES = 16384;
constexpr int MAXSTATUS = 1024;
constexpr int MAXSPRITESONSCREEN = 4096;
constexpr int MAXTILES = 30720;
// Record slots: a few more than the limits, for code that builds a sector or wall past the end.
constexpr int SECTOR_SLOTS = MAXSECTORS + 2;
constexpr int WALL_SLOTS = MAXWALLS + 512;

#pragma pack(push, 1)
struct sector {
    int16_t wallptr;  // first wall of the sector
    int16_t wallnum;  // walls of all the sector's loops
    int32_t ceilingz; // z grows downwards
    int32_t floorz;
    uint16_t ceilingstat; // 0x1 sky, 0x2 sloped, 0x200 stop bunch walk, 0x400 in a bunch
    uint16_t floorstat;
    int16_t ceilingpicnum;
    int16_t ceilingheinum; // slope
    int8_t ceilingshade;
    uint8_t ceilingpal;
    uint8_t ceilingxpanning; // the ceiling's bunch while ceilingstat has 0x400
    uint8_t ceilingypanning;
    int16_t floorpicnum;
    int16_t floorheinum;
    int8_t floorshade;
    uint8_t floorpal;
    uint8_t floorxpanning; // the floor's bunch while floorstat has 0x400
    uint8_t floorypanning;
    uint8_t visibility;
    uint8_t fogpal;
    int16_t lotag;
    int16_t hitag;
    int16_t extra;
};

struct wall {
    int32_t x; // first point of the wall
    int32_t y;
    int16_t point2;     // next wall of the loop; its point is this wall's second point
    int16_t nextwall;   // wall on the other side, -1 for none
    int16_t nextsector; // sector on the other side, -1 for none
    uint16_t cstat;     // 0x400: lotag holds the ceiling-side next wall; 0x800: extra the floor-side one
    int16_t picnum;
    int16_t overpicnum;
    int8_t shade;
    uint8_t pal;
    uint8_t xrepeat;
    uint8_t yrepeat;
    uint8_t xpanning;
    uint8_t ypanning;
    int16_t lotag;
    int16_t hitag;
    int16_t extra;
};

struct sprite {
    int32_t x;
    int32_t y;
    int32_t z;
    uint16_t cstat;
    int16_t picnum;
    int8_t shade;
    uint8_t pal;
    uint8_t clipdist; // in a tsprite: render flags (0x10: picnum is a voxel index)
    uint8_t blend;
    uint8_t xrepeat;
    uint8_t yrepeat;
    int8_t xoffset;
    int8_t yoffset;
    int16_t sectnum; // MAXSECTORS while the sprite is free
    int16_t statnum; // MAXSTATUS while the sprite is free
    int16_t ang;
    int16_t owner;
    int16_t xvel;
    int16_t yvel;
    int16_t zvel;
    int16_t lotag;
    int16_t hitag;
    int16_t extra;
};
#pragma pack(pop)

// A map position (x, y, z), laid out like the first 12 bytes of a sprite record, so that a query may be
// handed a sprite's own position.
struct vec3_t {
    int32_t x;
    int32_t y;
    int32_t z;
};

// A render copy of a sprite, in the same layout.
using tsprite = sprite;

static_assert(sizeof(sector) == 40);
static_assert(offsetof(sector, wallptr) == 0 && offsetof(sector, wallnum) == 2);
static_assert(offsetof(sector, ceilingz) == 4 && offsetof(sector, floorz) == 8);
static_assert(offsetof(sector, ceilingstat) == 12 && offsetof(sector, floorstat) == 14);
static_assert(offsetof(sector, ceilingpicnum) == 16 && offsetof(sector, ceilingheinum) == 18);
static_assert(offsetof(sector, ceilingshade) == 20 && offsetof(sector, ceilingpal) == 21);
static_assert(offsetof(sector, ceilingxpanning) == 22 && offsetof(sector, ceilingypanning) == 23);
static_assert(offsetof(sector, floorpicnum) == 24 && offsetof(sector, floorheinum) == 26);
static_assert(offsetof(sector, floorshade) == 28 && offsetof(sector, floorpal) == 29);
static_assert(offsetof(sector, floorxpanning) == 30 && offsetof(sector, floorypanning) == 31);
static_assert(offsetof(sector, visibility) == 32 && offsetof(sector, fogpal) == 33);
static_assert(offsetof(sector, lotag) == 34 && offsetof(sector, hitag) == 36 &&
              offsetof(sector, extra) == 38);

static_assert(sizeof(wall) == 32);
static_assert(offsetof(wall, x) == 0 && offsetof(wall, y) == 4);
static_assert(offsetof(wall, point2) == 8 && offsetof(wall, nextwall) == 10 &&
              offsetof(wall, nextsector) == 12);
static_assert(offsetof(wall, cstat) == 14 && offsetof(wall, picnum) == 16 &&
              offsetof(wall, overpicnum) == 18);
static_assert(offsetof(wall, shade) == 20 && offsetof(wall, pal) == 21);
static_assert(offsetof(wall, xrepeat) == 22 && offsetof(wall, yrepeat) == 23);
static_assert(offsetof(wall, xpanning) == 24 && offsetof(wall, ypanning) == 25);
static_assert(offsetof(wall, lotag) == 26 && offsetof(wall, hitag) == 28 && offsetof(wall, extra) == 30);

static_assert(sizeof(vec3_t) == 12);
static_assert(sizeof(sprite) == 44);
static_assert(offsetof(sprite, x) == 0 && offsetof(sprite, y) == 4 && offsetof(sprite, z) == 8);
static_assert(offsetof(sprite, cstat) == 12 && offsetof(sprite, picnum) == 14);
static_assert(offsetof(sprite, shade) == 16 && offsetof(sprite, pal) == 17);
static_assert(offsetof(sprite, clipdist) == 18 && offsetof(sprite, blend) == 19);
static_assert(offsetof(sprite, xrepeat) == 20 && offsetof(sprite, yrepeat) == 21);
static_assert(offsetof(sprite, xoffset) == 22 && offsetof(sprite, yoffset) == 23);
static_assert(offsetof(sprite, sectnum) == 24 && offsetof(sprite, statnum) == 26);
static_assert(offsetof(sprite, ang) == 28 && offsetof(sprite, owner) == 30);
static_assert(offsetof(sprite, xvel) == 32 && offsetof(sprite, yvel) == 34 && offsetof(sprite, zvel) == 36);
static_assert(offsetof(sprite, lotag) == 38 && offsetof(sprite, hitag) == 40 &&
              offsetof(sprite, extra) == 42);

// The four arrays (SECTOR_SLOTS, WALL_SLOTS, MAXSPRITES and MAXSPRITESONSCREEN records).
extern sector* sectors;
extern wall* walls;
extern sprite* sprites;
extern tsprite* tsprites;

extern int16_t numsectors;
extern int16_t numwalls;
extern int32_t Numsprites;   // sprites in use, kept by the sprite-list operations
extern int32_t tspriteCount; // tsprites gathered for the frame being drawn

// One counter per record slot, parallel to the record arrays.
extern uint32_t sectorChangeCount[SECTOR_SLOTS];
extern uint32_t wallChangeCount[WALL_SLOTS];
extern uint32_t spriteChangeCount[MAXSPRITES];

// Points the four array pointers at their static storage (they already do from start-up; engine
// pre-initialisation calls this again). Returns nothing.
void mapdata_init();
// Zeroes the three change-counter arrays (the map loader does this before reading a map).
void mapdata_clearChangeCounts();
// Empties the map: numsectors, numwalls and tspriteCount 0, every record slot zeroed. The sprite lists
// are not touched (see spriteListsReset).
void mapdata_clear();

// Field writes that count: store the value and add 1 to the record's change counter. The index must be
// a record slot (0 .. slots-1).
template <typename T, typename V> inline void sectorSet(int sectnum, T sector::*field, V value) {
    sectors[sectnum].*field = static_cast<T>(value);
    ++sectorChangeCount[sectnum];
}
template <typename T, typename V> inline void wallSet(int wallnum, T wall::*field, V value) {
    walls[wallnum].*field = static_cast<T>(value);
    ++wallChangeCount[wallnum];
}
template <typename T, typename V> inline void spriteSet(int spritenum, T sprite::*field, V value) {
    sprites[spritenum].*field = static_cast<T>(value);
    ++spriteChangeCount[spritenum];
}

// Whole-record writes that count: store the record and add 1 to the slot's change counter.
inline void sectorStore(int sectnum, const sector& value) {
    sectors[sectnum] = value;
    ++sectorChangeCount[sectnum];
}
inline void wallStore(int wallnum, const wall& value) {
    walls[wallnum] = value;
    ++wallChangeCount[wallnum];
}
inline void spriteStore(int spritenum, const sprite& value) {
    sprites[spritenum] = value;
    ++spriteChangeCount[spritenum];
}

// Index checks against the map in use: 1 when the index names a sector / wall in use, else 0.
inline bool sectorInMap(int sectnum) {
    return sectnum >= 0 && sectnum < numsectors;
}
inline bool wallInMap(int wallnum) {
    return wallnum >= 0 && wallnum < numwalls;
}

// The walls a sector owns, clipped to the walls in use: first .. end-1 (empty when first >= end). A
// damaged sector whose range runs past numwalls only owns the part inside the map.
struct WallRange {
    int first;
    int end;
};
inline WallRange sectorWalls(int sectnum) {
    const sector& s = sectors[sectnum];
    const int first = s.wallptr;
    if (first < 0 || first >= numwalls || s.wallnum <= 0) return {0, 0};
    const int end = first + s.wallnum;
    return {first, end < numwalls ? end : static_cast<int>(numwalls)};
}
// The end point's wall of wall w (its point2) when that is a wall in use, else -1.
inline int wallPoint2(int wallnum) {
    const int p = walls[wallnum].point2;
    return wallInMap(p) ? p : -1;
}

// Appends a render copy of sprite spritenum at tspriteCount: every field copied, then clipdist 0 and
// owner = spritenum. Returns the tsprite's index, or -1 (nothing appended) when the array is full or
// spritenum is not a sprite slot.
int tspriteAppend(int spritenum);
