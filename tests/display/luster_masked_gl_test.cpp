// The lit renderer's masked walls in a real GL context (Xvfb, Mesa's software driver) against the
// software renderer: the demo's grated doorway seen from both rooms. The grate's pixels are those the
// software renderer's masked pass changes in its frame; the lit renderer must show the same texels
// there, where without its masked walls it would show the room behind.

#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "tests/display/luster_gl_fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"

#include <cstdio>
#include <vector>

namespace {

class LusterMaskedGlTest : public LusterGlFixture {
protected:
    LusterMaskedGlTest() : LusterGlFixture("luster masked test") {}
};

// The grate across the doorway between the hall and the east room: from the demo's start view, nearer
// in the hall, and from the east room (its other side, masked too). Where the software renderer's
// masked pass draws a bar, the lit renderer shows the same palette index and never the room behind.
// From the start view a pixel spans more than two of the grate's texels, so a bar seen one pixel
// wide may show the bright texel in one renderer and the dim one beside it in the other (Prism's and
// the software renderer's differ there as well).
TEST_F(LusterMaskedGlTest, TheDemoGrateShowsAsInTheSoftwareRenderer) {
    const int16_t startSector = loadDemo();
    ASSERT_GE(startSector, 0);
    const struct {
        const char* name;
        int32_t x, y, z;
        int16_t angle;
        int least;    // grate pixels the software renderer draws
        double alike; // the share of them the lit renderer shows alike
    } views[] = {{"start", 1024, 2048, -14848, 0, 150, 0.75},
                 {"near", 3000, 2048, -14848, 0, 1500, 0.99},
                 {"east side", 5200, 2048, -14848, 1024, 1500, 0.99}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        int16_t sector = startSector;
        updatesector(v.x, v.y, &sector);
        ASSERT_GE(sector, 0);
        const std::vector<uint8_t> opaque = softwareFrame(v.x, v.y, v.z, v.angle, sector, 100, false);
        const std::vector<uint8_t> whole = softwareFrame(v.x, v.y, v.z, v.angle, sector, 100, true);
        const std::vector<int> lit = lusterFrame(v.x, v.y, v.z, v.angle, sector);
        int grate = 0, same = 0, behind = 0;
        for (size_t i = 0; i < whole.size(); i++) {
            if (whole[i] == opaque[i]) continue;
            grate++;
            same += lit[i] == whole[i];
            behind += lit[i] == opaque[i];
        }
        std::printf("%s: %d grate pixels, %d alike, %d showing what lies behind\n", v.name, grate, same,
                    behind);
        EXPECT_GE(grate, v.least);
        EXPECT_GE(same, grate * v.alike);
        EXPECT_EQ(behind, 0);
    }
}

// The masked wall's record is found by its wall number, and wall 0 is a wall like any other: two rooms
// whose shared wall is the map's first wall, masked with a picture holed in a checkerboard, seen from the
// first room. Where the software renderer's masked pass draws the picture, the lit renderer shows the
// same palette index, never the room behind.
TEST_F(LusterMaskedGlTest, AMaskedWallThatIsTheMapsFirstWallShows) {
    GenArt art;
    for (int k = 0; k < 16; k++)
        art.tiles.push_back(texturedTile(k));
    for (int x = 0; x < 16; x++)
        for (int y = 0; y < 16; y++)
            if (((x / 4) + (y / 4)) % 2) art.tiles[9].pixels[size_t(x) * 16 + size_t(y)] = 255;
    genart_writeFile(tempDir() + "/tiles000.art", art);
    writePalette(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    GenMap map;
    // The first room's outline starts on the shared wall (x = 0), so that wall is wall 0.
    genmap_addSector(map, {{0, -1024}, {0, 1024}, {-2048, 1024}, {-2048, -1024}});
    genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}});
    ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
    for (auto& w : map.walls)
        w.picnum = 3;
    for (auto& s : map.sectors)
        s.ceilingpicnum = 5, s.floorpicnum = 6;
    map.walls[0].cstat = 0x10;
    map.walls[0].overpicnum = 9;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    ASSERT_GE(walls[0].nextwall, 0);
    const std::vector<uint8_t> opaque = softwareFrame(-1500, 0, -8192, 0, 0, 100, false);
    const std::vector<uint8_t> whole = softwareFrame(-1500, 0, -8192, 0, 0, 100, true);
    const std::vector<int> lit = lusterFrame(-1500, 0, -8192, 0, 0);
    int picture = 0, same = 0, behind = 0;
    for (size_t i = 0; i < whole.size(); i++) {
        if (whole[i] == opaque[i]) continue;
        picture++;
        same += lit[i] == whole[i];
        behind += lit[i] == opaque[i];
    }
    EXPECT_GE(picture, 5000);
    EXPECT_GE(same, picture * 0.95) << same << " of " << picture;
    EXPECT_EQ(behind, 0);
}

} // namespace
