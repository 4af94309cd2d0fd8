#pragma once
// Shared set-up of the renderer's tests: solid-colour art (tile k is one colour, k, that no shade
// changes), maps loaded through the map reader, a headless frame, and the colour each surface shows.

#include "engine/map/mapdata.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <cstring>
#include <string>

namespace rendertest {

constexpr uint8_t SENTINEL = 0;

// The viewing range and y/x aspect the editor draws its 3D view at on a 16:9 window (range 3/4 of the
// width over the height, 4/3 here; aspect 1.25 on every window), for setaspect. The tests' frames are
// drawn at 1.0 and 1.0 unless they set these.
constexpr int32_t EDITOR_RANGE = 87381, EDITOR_ASPECT = 81920;
struct RangeAndAspect {
    int32_t range, aspect;
};

// The colour a wall, ceiling or floor gets: never 0 (the sentinel) nor 255 (clear).
inline int wallColour(int w) {
    return 1 + (w * 37 + 11) % 254;
}
inline int ceilingColour(int s) {
    return 1 + (s * 53 + 101) % 254;
}
inline int floorColour(int s) {
    return 1 + (s * 71 + 29) % 254;
}

// Writes tiles000.art (tiles 0..255, 16 x 16, tile k all colour k) and palette.dat (identity shade
// tables of 32 shades) into `folder`.
inline void writeSolidArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 256; k++) {
        GenTile tile;
        tile.width = 16;
        tile.height = 16;
        tile.pixels.assign(256, uint8_t(k));
        art.tiles.push_back(tile);
    }
    genart_writeFile(folder + "/tiles000.art", art);
    genpal_writeFile(folder + "/palette.dat", genpal_identityShades(32));
}

// Gives every wall, ceiling and floor of the loaded map its own tile (and so its colour).
inline void paintSurfaces() {
    for (int w = 0; w < numwalls; w++) {
        walls[w].picnum = int16_t(wallColour(w));
        walls[w].overpicnum = int16_t(wallColour(w));
    }
    for (int s = 0; s < numsectors; s++) {
        sectors[s].ceilingpicnum = int16_t(ceilingColour(s));
        sectors[s].floorpicnum = int16_t(floorColour(s));
    }
}

class RenderTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        renderview_initEngine();
        writeSolidArt(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void load(const GenMap& map) {
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        paintSurfaces();
    }
    void openFrame(int width, int height) { ASSERT_EQ(renderview_openFrame(width, height), 0); }
    void clearFrame() {
        std::memset(renderview_frame(), SENTINEL, size_t(renderview_width()) * renderview_height());
    }
    uint8_t pixel(int x, int y) const { return renderview_frame()[size_t(y) * renderview_width() + x]; }
};

} // namespace rendertest
