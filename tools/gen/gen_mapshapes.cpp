// Maps for the collision and ray queries: a ring of wedges, and grids of rooms joined by corridors or
// windows.

#include "tools/gen/gen_map.h"

#include <cmath>

// An index outside the sector list is ignored. Bit 2 of each stat word follows its heinum: a
// non-zero value sets it, zero clears it, and the other bits stay as they were. Both surfaces are
// written on each call, so a caller that means to change one has to pass the other's present
// value.
void genmap_setSlopes(GenMap& map, int sector, int16_t ceilingHeinum, int16_t floorHeinum) {
    if (sector < 0 || sector >= static_cast<int>(map.sectors.size())) return;
    GenSector& s = map.sectors[sector];
    s.ceilingheinum = ceilingHeinum;
    s.floorheinum = floorHeinum;
    s.ceilingstat = static_cast<uint16_t>(ceilingHeinum ? (s.ceilingstat | 2) : (s.ceilingstat & ~2));
    s.floorstat = static_cast<uint16_t>(floorHeinum ? (s.floorstat | 2) : (s.floorstat & ~2));
}

// Fewer than three wedges give an empty map. Wedge k is the triangle of the centre, rim point k
// and rim point k + 1; with 4 wedges and radius 1000 the rim is (1000, 0), (0, 1000), (-1000, 0),
// (0, -1000).
GenMap genmap_ring(int sectorCount, int32_t radius) {
    GenMap map;
    if (sectorCount < 3) return map;
    std::vector<GenPoint> rim;
    for (int k = 0; k < sectorCount; k++) {
        const double a = 2.0 * M_PI * k / sectorCount;
        rim.push_back(
            {int32_t(std::lround(radius * std::cos(a))), int32_t(std::lround(radius * std::sin(a)))});
    }
    for (int k = 0; k < sectorCount; k++)
        genmap_addSector(map, {{0, 0}, rim[k], rim[(k + 1) % sectorCount]});
    // Joining takes a second pass because the last wedge pairs with wedge 0 and each earlier one
    // with its successor, so both sectors of a pair must already exist.
    for (int k = 0; k < sectorCount; k++)
        genmap_joinSectors(map, k, (k + 1) % sectorCount);
    // A point inside wedge 0, an eighth of the way out along its bisector.
    const double half = M_PI / sectorCount;
    map.startX = int32_t(radius / 8.0 * std::cos(half));
    map.startY = int32_t(radius / 8.0 * std::sin(half));
    return map;
}

namespace {

constexpr int32_t kRoom = 4096, kGap = 1024, kPitch = kRoom + kGap, kOpening = 512;

enum class Connectors { Corridors, Windows };

// Rooms go in first, row by row, so the room at column c of row r is sector r * columns + c; the
// connectors across follow, then the connectors down. A grid of 3 columns and 2 rows has rooms 0
// to 5, connectors 6 to 9 across and 10 to 12 down. genmap_slopedRooms also counts on this order.
GenMap roomGrid(int columns, int rows, Connectors kind, bool pillars, int32_t ceiling) {
    GenMap map;
    if (columns <= 0 || rows <= 0) return map;
    // Centres the opening in its side: 1792 to 2304 of 4096.
    const int32_t lo = (kRoom - kOpening) / 2, hi = (kRoom + kOpening) / 2;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            const int32_t x0 = c * kPitch, y0 = r * kPitch, x1 = x0 + kRoom, y1 = y0 + kRoom;
            // Clockwise on screen (y downwards): top edge left to right, right edge down, bottom edge
            // right to left, left edge up, with the openings' end points on the sides that have a
            // neighbour.
            std::vector<GenPoint> outline{{x0, y0}};
            if (r > 0) outline.insert(outline.end(), {{x0 + lo, y0}, {x0 + hi, y0}});
            outline.push_back({x1, y0});
            if (c + 1 < columns) outline.insert(outline.end(), {{x1, y0 + lo}, {x1, y0 + hi}});
            outline.push_back({x1, y1});
            if (r + 1 < rows) outline.insert(outline.end(), {{x0 + hi, y1}, {x0 + lo, y1}});
            outline.push_back({x0, y1});
            if (c > 0) outline.insert(outline.end(), {{x0, y0 + hi}, {x0, y0 + lo}});
            const int room = genmap_addSector(map, outline, 0, ceiling);
            if (pillars) {
                // The pillar covers 2816 to 3328 from the room's corner on both axes, which keeps
                // it clear of the start point at 2048 and of the 1792 to 2304 band between
                // opposite openings.
                const int32_t px = x0 + kRoom / 2 + 1024, py = y0 + kRoom / 2 + 1024;
                genmap_addLoop(
                    map, room,
                    {{px - 256, py - 256}, {px + 256, py - 256}, {px + 256, py + 256}, {px - 256, py + 256}});
            }
        }
    }
    int connector = 0;
    auto addConnector = [&](int roomA, int roomB, std::vector<GenPoint> outline) {
        int32_t floorz = 0, ceilingz = ceiling;
        if (kind == Connectors::Windows) {
            // Up is negative z. Sills cycle through -2048, -4096 and -6144, and the top changes
            // between -14336 and -12288 after every three connectors, so connector 4 spans -4096
            // to -12288.
            floorz = -2048 * (1 + connector % 3);
            ceilingz = -16384 + 2048 * (1 + (connector / 3) % 2);
        }
        const int s = genmap_addSector(map, outline, floorz, ceilingz);
        genmap_joinSectors(map, s, roomA);
        genmap_joinSectors(map, s, roomB);
        connector++;
    };
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c + 1 < columns; c++) {
            const int32_t x = c * kPitch + kRoom, y = r * kPitch;
            // Both ends reuse the opening points of the rooms but walk them the other way: the
            // left room runs down its right side from lo to hi, and this outline closes from hi
            // back up to lo.
            addConnector(r * columns + c, r * columns + c + 1,
                         {{x, y + lo}, {x + kGap, y + lo}, {x + kGap, y + hi}, {x, y + hi}});
        }
    }
    for (int r = 0; r + 1 < rows; r++) {
        for (int c = 0; c < columns; c++) {
            const int32_t x = c * kPitch, y = r * kPitch + kRoom;
            addConnector(r * columns + c, (r + 1) * columns + c,
                         {{x + lo, y}, {x + hi, y}, {x + hi, y + kGap}, {x + lo, y + kGap}});
        }
    }
    map.startX = kRoom / 2;
    map.startY = kRoom / 2;
    return map;
}

} // namespace

GenMap genmap_roomsCorridorsPillars(int columns, int rows) {
    return roomGrid(columns, rows, Connectors::Corridors, true, -16384);
}

GenMap genmap_roomsWithWindows(int columns, int rows) {
    return roomGrid(columns, rows, Connectors::Windows, false, -16384);
}

GenMap genmap_slopedRooms(int columns, int rows) {
    GenMap map = roomGrid(columns, rows, Connectors::Corridors, true, -32768);
    const int rooms = columns * rows;
    for (int i = 0; i < static_cast<int>(map.sectors.size()); i++) {
        // Room 0 gets -192 and 384; room 2 has a flat ceiling, room 3 a flat floor, and room 17 is
        // the first with both flat. Connector floors cycle through -200, 0 and 200.
        if (i < rooms)
            genmap_setSlopes(map, i, int16_t(96 * ((i % 5) - 2)), int16_t(-128 * ((i % 7) - 3)));
        else
            genmap_setSlopes(map, i, 0, int16_t(200 * (((i - rooms) % 3) - 1)));
    }
    return map;
}

// Storey k adds sector 2k, a ring, and sector 2k + 1, the opening that fills its hole. Each
// storey's ceiling lies at the z of the next one's floor. A count outside 1 to 128 gives an empty
// map.
GenMap genmap_stackedStoreys(int storeys, int16_t heinum) {
    GenMap map;
    if (storeys < 1 || storeys > 128) return map;
    constexpr int32_t storeyHeight = 2048;
    const std::vector<GenPoint> outer = {{-2048, -2048}, {2048, -2048}, {2048, 2048}, {-2048, 2048}};
    const std::vector<GenPoint> hole = {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}};
    for (int k = 0; k < storeys; k++) {
        const int32_t floorz = -k * storeyHeight, ceilingz = -(k + 1) * storeyHeight;
        const int ring = genmap_addSector(map, outer, floorz, ceilingz);
        genmap_addLoop(map, ring, hole);
        const int opening = genmap_addSector(map, hole, floorz, ceilingz);
        genmap_joinSectors(map, ring, opening);
        if (k > 0) {
            // Two sectors are added per storey, so opening - 2 is the opening directly below. The
            // last argument runs from 0 to storeys - 2, one number per seam.
            genmap_stackSectors(map, opening - 2, opening, k - 1);
            if (heinum != 0) {
                // The two faces at a seam take the same heinum so that they stay one plane.
                // Passing floorheinum back keeps the slope which the lower opening's floor got on
                // the previous pass; the upper ceiling stays flat until the next storey tilts it.
                GenSector& below = map.sectors[size_t(opening - 2)];
                genmap_setSlopes(map, opening - 2, heinum, below.floorheinum);
                genmap_setSlopes(map, opening, 0, heinum);
            }
        }
    }
    map.startX = 0;
    map.startY = 0;
    // Half way up the ground storey, whose opening is sector 1.
    map.startZ = -1024;
    map.startSector = 1;
    return map;
}
