#pragma once
// Set-up shared by the sloped-plane and sky tests: art where walls are solid colours 1..127 and the
// textured tiles use only colours 128..255 (so a pixel's colour tells which kind of surface drew it),
// a sky tile whose rows are numbered by colour, random cameras inside sloped maps, and frame helpers.

#include "engine/art/palette.h"
#include "engine/video/videomode.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace planetest {

constexpr uint8_t PLANE_SENTINEL = 0;
constexpr int PATTERN_TILE = 256;   // four textured 64 x 64 tiles, 256..259
constexpr int ROWS_TILE = 260;      // 16 x 64, row r has colour 1 + r
constexpr int ROWS_TILE_TALL = 261; // 16 x 128, row r has colour 1 + r
constexpr int ROWS_TILE_NPOT = 262; // 16 x 48, row r has colour 1 + r
constexpr int EMPTY_TILE = 263;     // 16 x 0: no pixels

inline int planeWallColour(int w) {
    return 1 + w % 126;
}

// Tiles 0..255: 16 x 16, tile k all colour k. 256..259: 64 x 64, four by four blocks of 16 x 16
// texels in colours 128..255.
// 260, 261, 262: rows numbered by colour. 263: 16 wide and no rows.
// Identity shade tables of 32 shades.
inline void writeArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 256; k++) {
        GenTile tile;
        tile.width = 16;
        tile.height = 16;
        tile.pixels.assign(256, uint8_t(k));
        art.tiles.push_back(tile);
    }
    for (int k = 0; k < 4; k++) {
        GenTile tile;
        tile.width = 64;
        tile.height = 64;
        for (int x = 0; x < 64; x++)
            for (int y = 0; y < 64; y++)
                tile.pixels.push_back(uint8_t(128 | ((k * 37 + (x / 16) * 8 + y / 16) & 127)));
        art.tiles.push_back(tile);
    }
    for (int height : {64, 128, 48}) {
        GenTile tile;
        tile.width = 16;
        tile.height = int16_t(height);
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < height; y++)
                tile.pixels.push_back(uint8_t(1 + y));
        art.tiles.push_back(tile);
    }
    GenTile empty;
    empty.width = 16;
    art.tiles.push_back(empty);
    genart_writeFile(folder + "/tiles000.art", art);
    genpal_writeFile(folder + "/palette.dat", genpal_identityShades(32));
}

struct PlanePose {
    int32_t x, y, z, angleQ16, horizonQ16;
    int16_t sector;
};

// A camera inside a sector of the loaded map, 256 z units clear of its (sloped) ceiling and floor and
// away from the walls' corners, looking anywhere.
inline PlanePose randomPlanePose(const GenMap& map, std::mt19937& rng) {
    for (;;) {
        const int s = int(rng() % map.sectors.size());
        const GenSector& sec = map.sectors[s];
        int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
            minX = std::min(minX, map.walls[w].x);
            maxX = std::max(maxX, map.walls[w].x);
            minY = std::min(minY, map.walls[w].y);
            maxY = std::max(maxY, map.walls[w].y);
        }
        if (maxX - minX < 128 || maxY - minY < 128) continue;
        const int32_t x = minX + 32 + int32_t(rng() % uint32_t(maxX - minX - 63));
        const int32_t y = minY + 32 + int32_t(rng() % uint32_t(maxY - minY - 63));
        if (!genmap_pointInSector(map, s, x, y)) continue;
        const int32_t cz = getceilzofslope(s, x, y), fz = getflorzofslope(s, x, y);
        if (fz - cz < 1024) continue;
        const int32_t z = cz + 256 + int32_t(rng() % uint32_t(fz - cz - 511));
        const int32_t angle = int32_t(rng() % (2048u << 16));
        const int32_t horizon = (20 << 16) + int32_t(rng() % (160u << 16));
        return {x, y, z, angle, horizon, int16_t(s)};
    }
}

class PlaneTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        renderview_initEngine();
        writeArt(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    // Loads the map; walls get solid colours, ceilings and floors the textured tiles.
    void load(const GenMap& map) {
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        for (int w = 0; w < numwalls; w++) {
            walls[w].picnum = int16_t(planeWallColour(w));
            walls[w].overpicnum = int16_t(planeWallColour(w));
        }
        for (int s = 0; s < numsectors; s++) {
            sectors[s].ceilingpicnum = int16_t(PATTERN_TILE + s % 4);
            sectors[s].floorpicnum = int16_t(PATTERN_TILE + (s + 2) % 4);
        }
    }
    void openFrame(int width, int height) { ASSERT_EQ(renderview_openFrame(width, height), 0); }
    void clearFrame() {
        std::memset(renderview_frame(), PLANE_SENTINEL, size_t(renderview_width()) * renderview_height());
    }
    std::vector<uint8_t> draw(const PlanePose& p) {
        clearFrame();
        renderview_draw(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
        const uint8_t* f = renderview_frame();
        return std::vector<uint8_t>(f, f + size_t(renderview_width()) * renderview_height());
    }
    uint8_t pixel(int x, int y) const { return renderview_frame()[size_t(y) * renderview_width() + x]; }
};

} // namespace planetest
