/*
 * Appends sectors and their walls to the engine's global arrays, or writes a generated map to a
 * file and reads it back through the engine's own reader. Hand-built walls start one-sided and are
 * joined afterwards, by comparing end points or by grid arithmetic. A separate table of tiles
 * answers the art calls; each call looks its tile up afresh, so tiles may be set before or after
 * the calls are installed.
 */
#include "tests/support/testmap.h"

#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/video/engine.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <cstdlib>

#include <map>

int testmap_addSector(const std::vector<TestLoop>& loops, int32_t ceilingZ, int32_t floorZ) {
    const int s = numsectors++;
    sector& sec = sectors[s];
    sec = sector{};
    // Taken before any wall is added, so that the count below covers the walls of every loop,
    // holes included.
    sec.wallptr = numwalls;
    sec.ceilingz = ceilingZ;
    sec.floorz = floorZ;
    for (const TestLoop& loop : loops) {
        const int first = numwalls;
        for (size_t i = 0; i < loop.size(); ++i) {
            wall& w = walls[numwalls];
            w = wall{};
            w.x = loop[i].first;
            w.y = loop[i].second;
            // The last wall closes its own loop: a four-point loop whose first wall is 8 gets
            // point2 values 9, 10, 11 and 8.
            w.point2 = static_cast<int16_t>(i + 1 < loop.size() ? numwalls + 1 : first);
            w.nextwall = -1;
            w.nextsector = -1;
            w.extra = -1;
            ++numwalls;
        }
    }
    sec.wallnum = static_cast<int16_t>(numwalls - sec.wallptr);
    return s;
}

void testmap_linkWalls() {
    // Maps each wall back to its sector, which the link needs and which only the sectors' wall
    // ranges tell.
    std::vector<int> owner(numwalls, -1);
    for (int s = 0; s < numsectors; ++s)
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
            owner[w] = s;
    for (int a = 0; a < numwalls; ++a) {
        const wall& wa = walls[a];
        const wall& ea = walls[wa.point2];
        for (int b = 0; b < numwalls; ++b) {
            const wall& wb = walls[b];
            const wall& eb = walls[wb.point2];
            // Wall b must start where a ends and end where a starts. Only a's side is written
            // here; b gets its own when the outer loop reaches it. If several walls match, the
            // last one wins.
            if (wb.x == ea.x && wb.y == ea.y && eb.x == wa.x && eb.y == wa.y) {
                walls[a].nextwall = static_cast<int16_t>(b);
                walls[a].nextsector = static_cast<int16_t>(owner[b]);
            }
        }
    }
}

void testmap_grid(int columns, int rows, int32_t size, int32_t x0, int32_t y0) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int32_t x = x0 + c * size, y = y0 + r * size;
            // Walls: bottom (to +x), right (to +y), top (to -x), left (to -y).
            testmap_addSector({{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}});
        }
    }
    // Joining waits for a second pass because a cell refers to the first wall of its right and
    // upper neighbours, which are added after it.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Counts sectors from 0, so the map must hold none when the grid is built.
            const int s = r * columns + c;
            const int w = sectors[s].wallptr;
            auto join = [&](int side, int other, int otherSide) {
                walls[w + side].nextsector = static_cast<int16_t>(other);
                walls[w + side].nextwall = static_cast<int16_t>(sectors[other].wallptr + otherSide);
            };
            // In a 3 x 3 grid, sector 4 starts at wall 16, and its bottom wall joins wall 6, the
            // top of sector 1 (4 + 2). Walls on the outer border stay one-sided.
            if (r > 0) join(0, s - columns, 2);
            if (c + 1 < columns) join(1, s + 1, 3);
            if (r + 1 < rows) join(2, s + columns, 0);
            if (c > 0) join(3, s - 1, 1);
        }
    }
}

int testmap_startEngine(const std::string& folder) {
    // Has to be in the environment before SDL starts its video; the last argument replaces a value
    // already set.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (vfs_addSearchDir(folder.c_str(), 1) != 0) return -1;
    if (genpal_writeFile(folder + "/palette.dat", genpal_default()) != 0) return -1;
    return engineInit() == 0 ? 0 : -1;
}

int testmap_load(const GenMap& map, const std::string& folder) {
    const std::string path = folder + "/testmap.map";
    if (genmap_writeFile(path, map) != 0) return -1;
    int32_t start[3];
    int16_t angle, sector;
    // The map is named by its path, as the editor's start-up search mode names it.
    const int32_t oldMode = pathsearchmode;
    pathsearchmode = 1;
    const int result =
        engineReadMap(path.c_str(), MAPREAD_SKIP_LUSTER | MAPREAD_SKIP_EXTRAS, start, &angle, &sector);
    // Restored whether or not the read succeeded, so later file lookups keep the caller's mode.
    pathsearchmode = oldMode;
    return result;
}

namespace {
struct TestTile {
    int width = 0, height = 0, xOffset = 0, yOffset = 0;
    uint32_t animFlags = 0;
    std::vector<uint8_t> pixels;
};
std::map<int, TestTile> testTiles;

const TestTile* findTile(int tile) {
    const auto it = testTiles.find(tile);
    return it == testTiles.end() ? nullptr : &it->second;
}
} // namespace

void testtiles_set(int tile, int width, int height, int xOffset, int yOffset, uint32_t animFlags,
                   const std::vector<uint8_t>& pixels) {
    // Replaces the whole entry when the tile was set before; a pixel pointer handed out for it
    // earlier must no longer be used.
    testTiles[tile] = TestTile{width, height, xOffset, yOffset, animFlags, pixels};
}

void testtiles_install() {
    artCalls.tileWidth = [](int tile) { return findTile(tile) ? findTile(tile)->width : 0; };
    artCalls.tileHeight = [](int tile) { return findTile(tile) ? findTile(tile)->height : 0; };
    artCalls.tileXOffset = [](int tile) { return findTile(tile) ? findTile(tile)->xOffset : 0; };
    artCalls.tileYOffset = [](int tile) { return findTile(tile) ? findTile(tile)->yOffset : 0; };
    artCalls.tileAnim = [](int tile) -> uint32_t {
        const TestTile* t = findTile(tile);
        if (!t) return 0;
        // The two middle bytes come from the offsets, not from animFlags. Narrowing to 8 bits
        // first keeps a negative offset out of its neighbours: an xOffset of -3 becomes 0xFD and
        // adds just 0x0000FD00.
        return (t->animFlags & 0xFF0000FFu) | (uint32_t(uint8_t(t->xOffset)) << 8) |
               (uint32_t(uint8_t(t->yOffset)) << 16);
    };
    artCalls.tilePixels = [](int tile) -> const uint8_t* {
        const TestTile* t = findTile(tile);
        return t && !t->pixels.empty() ? t->pixels.data() : nullptr;
    };
}

void testtiles_clear() {
    testTiles.clear();
}

namespace {
// Defined after testTiles, so the table is constructed before the hook and destroyed after it.
const TestResetHook tilesResetHook(testtiles_clear);
} // namespace
