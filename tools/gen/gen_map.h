#pragma once
// Map files for tests: plain sector, wall and sprite records, a small builder that makes consistent
// maps from outlines, canned maps, and a writer for file versions 5 to 9.
//
// The records here are the generator's own (they do not share the engine's structs), so a test that
// reads a written file with the engine checks two independent views of the format.
//
// Builder invariants, kept by every genmap_ call below:
// - The walls of sector s are walls[wallptr] .. walls[wallptr + wallnum - 1], sectors in index order and
//   walls contiguous: a loop can be added only to the last sector (genmap_addLoop).
// - Each loop is closed through `point2` (the last wall of a loop points back to the loop's first wall).
// - Outer loops run clockwise on screen (x to the right, y downwards), inner loops counter-clockwise:
//   the builder reverses a loop given the other way round.
// - Two-sided walls are joined both ways (nextwall, nextsector on both sides).
// Nothing checks the records when a map is written: a test may set any field to any value (a bad
// wallptr, a sprite in sector 4096, a count beyond a version's limit) and the writer stores it as given.

#include <cstdint>
#include <string>
#include <vector>

// Field names, types and order follow the 40-byte sector record of map versions 7 to 9.
struct GenSector {
    int16_t wallptr = 0;
    int16_t wallnum = 0;
    int32_t ceilingz = -16384;
    int32_t floorz = 0;
    uint16_t ceilingstat = 0;
    uint16_t floorstat = 0;
    int16_t ceilingpicnum = 0;
    int16_t ceilingheinum = 0;
    int8_t ceilingshade = 0;
    uint8_t ceilingpal = 0;
    uint8_t ceilingxpanning = 0;
    uint8_t ceilingypanning = 0;
    int16_t floorpicnum = 0;
    int16_t floorheinum = 0;
    int8_t floorshade = 0;
    uint8_t floorpal = 0;
    uint8_t floorxpanning = 0;
    uint8_t floorypanning = 0;
    uint8_t visibility = 0;
    uint8_t fogpal = 0;
    int16_t lotag = 0;
    int16_t hitag = 0;
    int16_t extra = -1;
};

// The 32-byte wall record. `extra` -1 and `lotag` 0 are also the "not linked" values of the
// room-over-room next-wall fields.
struct GenWall {
    int32_t x = 0;
    int32_t y = 0;
    int16_t point2 = 0;
    int16_t nextwall = -1;
    int16_t nextsector = -1;
    uint16_t cstat = 0;
    int16_t picnum = 0;
    int16_t overpicnum = 0;
    int8_t shade = 0;
    uint8_t pal = 0;
    uint8_t xrepeat = 8;
    uint8_t yrepeat = 8;
    uint8_t xpanning = 0;
    uint8_t ypanning = 0;
    int16_t lotag = 0;
    int16_t hitag = 0;
    int16_t extra = -1;
};

// The 44-byte sprite record. Every sprite in GenMap::sprites is written; a free sprite is one with
// statnum 1024 (and sectnum 4096).
struct GenSprite {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint16_t cstat = 0;
    int16_t picnum = 0;
    int8_t shade = 0;
    uint8_t pal = 0;
    uint8_t clipdist = 32;
    uint8_t blend = 0;
    uint8_t xrepeat = 64;
    uint8_t yrepeat = 64;
    int8_t xoffset = 0;
    int8_t yoffset = 0;
    int16_t sectnum = 0;
    int16_t statnum = 0;
    int16_t ang = 0;
    int16_t owner = -1;
    int16_t xvel = 0;
    int16_t yvel = 0;
    int16_t zvel = 0;
    int16_t lotag = 0;
    int16_t hitag = 0;
    int16_t extra = -1;
};

struct GenPoint {
    int32_t x;
    int32_t y;
};

// One map: the start position and the three record lists. The counts written are the list sizes.
struct GenMap {
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t startZ = 0;
    int16_t startAngle = 0;
    int16_t startSector = 0;
    std::vector<GenSector> sectors;
    std::vector<GenWall> walls;
    std::vector<GenSprite> sprites;
};

// Record sizes in the file, by version (5..9); 0 for any other version.
int genmap_sectorSize(int version);
int genmap_wallSize(int version);
int genmap_spriteSize(int version);

// --- Building -------------------------------------------------------------------------------------

// Appends a sector whose outer loop has the given corners (at least 3), in either winding; the loop
// is stored clockwise starting at points[0]. The new walls are one-sided and get the sector's
// defaults; the sector gets floor and ceiling heights `floorz` and `ceilingz`. Returns the new
// sector's index, or -1 when fewer than 3 points are given.
int genmap_addSector(GenMap& map, const std::vector<GenPoint>& points, int32_t floorz = 0,
                     int32_t ceilingz = -16384);

// Appends an inner loop (a hole, or the outline of a sector inside) to `sector`, which must be the
// last sector of the map. The loop is stored counter-clockwise starting at points[0]. Returns the
// index of the loop's first wall, or -1 when the sector is not the last one or fewer than 3 points are
// given.
int genmap_addLoop(GenMap& map, int sector, const std::vector<GenPoint>& points);

// The sector whose wall range holds `wall`, or -1.
int genmap_sectorOfWall(const GenMap& map, int wall);

// The wall running from (x1, y1) to (x2, y2) (its own point to its point2's point), or -1.
int genmap_findWall(const GenMap& map, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Makes walls a and b two-sided partners: each one's nextwall is the other and its nextsector the
// other's sector. Returns 0, or -1 when either index is out of range, either wall is in no sector, or
// the two do not run along the same segment in opposite directions.
int genmap_joinWalls(GenMap& map, int a, int b);

// Joins every wall of sector a to the wall of sector b that runs the other way along the same segment
// (the usual shared wall between neighbouring rooms). Returns the number of pairs joined (0 when the
// sectors share no wall), or -1 for a bad sector index.
int genmap_joinSectors(GenMap& map, int a, int b);

// Appends a sprite at (x, y, z) in `sector` with status 0 and the given picture; the other fields
// keep GenSprite's defaults. Returns the new sprite's index.
int genmap_addSprite(GenMap& map, int sector, int32_t x, int32_t y, int32_t z, int16_t picnum = 0);

// Stacks `upper` above `lower` in room-over-room bunch `bunch` (0..255): lower's ceiling and upper's
// floor join the bunch (stat bit 0x400, bunch number in the x-panning byte), and every wall of lower
// whose segment is also a wall of upper (same points, same direction) is linked to it: the lower wall
// gets cstat 0x400 with `lotag` = the upper wall, the upper wall cstat 0x800 with `extra` = the lower
// wall. Returns the number of wall pairs linked, or -1 for a bad sector or bunch.
int genmap_stackSectors(GenMap& map, int lower, int upper, int bunch);

// True when any sector's ceiling or floor has stat bit 0x400 (the map then needs version 9).
bool genmap_hasBunches(const GenMap& map);

// --- Canned maps ------------------------------------------------------------------------------------
// Each has its start position inside sector 0 at floor height, angle 0.

// One square sector, corners (-1024,-1024) and (1024,1024), floor 0, ceiling -16384: 1 sector, 4 walls.
GenMap genmap_boxRoom();

// Two squares side by side sharing the wall on x = 0: sector 0 spans x -2048..0, sector 1 spans
// 0..2048, both y -1024..1024. 2 sectors, 8 walls, walls 1 and 7 joined.
GenMap genmap_twoRooms();

// One square sector (-2048..2048) with a square hole (-512..512) as an inner loop of one-sided walls:
// 1 sector, 8 walls (outer loop walls 0-3, inner loop walls 4-7).
GenMap genmap_sectorWithHole();

// Two sectors of the same square outline (-1024..1024) stacked in bunch 0: sector 0 is the lower room
// (floor 0, ceiling -16384), sector 1 the upper one (floor -16384, ceiling -32768). 2 sectors, 8 walls,
// each lower wall linked to the upper wall above it. Needs version 9.
GenMap genmap_stackedRooms();

// A grid of `sectorCount` square sectors of `cellSize` units, `columns` to a row (0 picks the
// smallest square grid that holds them), filled row by row from (0, 0) towards +x and +y; every two
// neighbouring cells are joined through their shared wall. 4 walls per sector, so 4096 sectors give
// 16384 walls. Each sector's walls start at its top-left corner. An empty map for a count of 0 or less.
GenMap genmap_grid(int sectorCount, int32_t cellSize = 1024, int columns = 0);

// Whether (x, y) lies inside the sector by the even-odd rule over all its loops (a point in a hole is
// outside). Points exactly on a wall may count either way. False for a bad sector index.
bool genmap_pointInSector(const GenMap& map, int sector, int32_t x, int32_t y);

// Fills the map with sprites up to `count` in all (nothing when it already holds that many), spread
// over its sectors in turn, statnum 0, picnum 0, on the sector's floor. Each sprite is placed at the
// centre of its sector's bounding box when that lies inside the sector, else at the first point of a
// 16 x 16 raster over the box that does; a sector with no such point gets the box centre.
void genmap_fillSprites(GenMap& map, int count);

// The largest map the format and the engine allow: a 64 x 64 grid (4096 sectors, 16384 walls) with
// 16384 sprites, 4 in each sector.
GenMap genmap_maximal();

// --- Shapes for the collision and ray queries ------------------------------------------------------

// Sets a sector's ceiling and floor slopes (stat bit 0x2 with the heinum; 0 clears the bit). Does
// nothing for a bad sector index.
void genmap_setSlopes(GenMap& map, int sector, int16_t ceilingHeinum, int16_t floorHeinum);

// A ring of `sectorCount` (at least 3) wedge sectors around the origin: sector k is the triangle of the
// origin and the circle points at angles k and k + 1 (of sectorCount) on a circle of `radius`, rounded
// to whole units; neighbouring wedges are joined through their shared spoke, so every sector touches
// the origin. Floors 0, ceilings -16384. Start inside sector 0 an eighth of the way out. Needs radius large
// enough for distinct points (radius >= sectorCount).
GenMap genmap_ring(int sectorCount, int32_t radius);

// Rooms joined by small sectors in a columns x rows grid. Room (c, r) is sector r * columns + c, a
// square of 4096 units from (c * 5120, r * 5120), floor 0, ceiling -16384. Rooms side by side are
// joined through a connector sector that spans the 1024-unit gap between them, 512 units wide at the
// middle of the side; the connectors follow the rooms, horizontal ones first (row by row), then the
// vertical ones. The rooms' outlines carry the connectors' end points, so each connector shares its
// two open ends with the rooms as two-sided walls; its long sides are one-sided.
// - genmap_roomsCorridorsPillars: connectors are corridors (floor 0, ceiling -16384) and each room has a
//   512-unit square pillar (an inner loop of one-sided walls) centred 1024 units right of and below the
//   room's centre.
// - genmap_roomsWithWindows: connectors are windows with raised floors and lowered ceilings: connector i
//   has floor -2048 * (1 + i % 3) and ceiling -16384 + 2048 * (1 + (i / 3) % 2). No pillars.
// - genmap_slopedRooms: the corridors-and-pillars layout with ceiling -32768, and sloped ceilings and
//   floors: room i gets ceiling heinum 96 * ((i % 5) - 2) and floor heinum -128 * ((i % 7) - 3), corridor j
//   floor heinum 200 * ((j % 3) - 1) (a zero heinum leaves the plane flat).
// Start in room 0 at its centre.
GenMap genmap_roomsCorridorsPillars(int columns, int rows);
GenMap genmap_roomsWithWindows(int columns, int rows);
GenMap genmap_slopedRooms(int columns, int rows);

// A shaft of `storeys` (1..128) stacked storeys. Storey k (0 the lowest) has floor -k * 2048 and ceiling
// -(k + 1) * 2048 and is two sectors: a ring, sector 2k (outer square -2048..2048 with a hole
// -1024..1024), and the opening, sector 2k + 1 (the square -1024..1024, joined to the ring's hole).
// The ring's ceiling and floor are solid; the opening of storey k is stacked on the opening of storey
// k - 1 in bunch k - 1 (each opening wall linked to the one above it). With `heinum` non-zero the stacked
// planes are sloped: each opening's ceiling and floor that lie in a bunch get the heinum (hinged on the
// opening's first wall, so the two sides of a bunch stay one plane). Start in the lowest opening at its
// centre, 1024 above its floor, angle 0. An empty map for a count outside 1..128.
GenMap genmap_stackedStoreys(int storeys, int16_t heinum = 0);

// --- Writing ----------------------------------------------------------------------------------------

// The version the map's own writer would choose: 9 with any bunch, else 8 when there are more than
// 1024 sectors, 8192 walls or 4096 sprites in use (statnum other than 1024), else 7.
int genmap_chooseVersion(const GenMap& map);

// The bytes of a map file of `version` 5 to 9 (0: genmap_chooseVersion). Versions 7 to 9 store the
// records as they are. Versions 5 and 6 store the older records, converted so that a reader converting
// them back gets the same values where the old record can hold them:
// - sector heinum / 32 (the old slope unit), stats cut to their low byte, no fogpal;
// - version 6 wall fields reordered; version 5 walls have no `pal` (a reader takes the `floorpal` of
//   the wall's sector) and four unused bytes written as 0;
// - version 6 sprites have no `blend`; version 5 sprites keep only the low byte of `cstat` and have no
//   `pal`, `clipdist`, offsets or `blend` (a reader sets clipdist 32 and derives pal from the sector).
// Counts are written as 16-bit values whatever the version's limits. Returns an empty vector for
// any other version.
std::vector<uint8_t> genmap_write(const GenMap& map, int version = 0);

// genmap_write into a file. Returns 0, or -1 for a bad version or a file that cannot be written.
int genmap_writeFile(const std::string& path, const GenMap& map, int version = 0);
