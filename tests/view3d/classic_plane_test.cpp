// Flat and sloped planes at the edges of their inputs: tiles with a side one texel long are never read
// past their pixels (a side of one texel has one size bit, which addresses two texels), and planes whose
// first wall is 65536 units or longer (a squared length that no longer fits 32 bits) keep their slope and
// their wall-relative texture scale.
#include "tests/view3d/plane_testutil.h"

#include "engine/art/tiles.h"
#include "engine/draw2d/textured2d.h"
#include "engine/console/baselayer_cvars.h"

#include <algorithm>
#include <memory>

using namespace planetest;

namespace {

constexpr int FLOOR_TILE = 5;
constexpr int CEILING_TILE = 3;
constexpr uint8_t TILE_COLOUR = 240; // every texel of the tile
constexpr uint8_t CANARY = 241;      // the bytes just past the tile's pixels

class PlaneEdgeTest : public PlaneTest {
protected:
    void TearDown() override {
        tilePixels[FLOOR_TILE] = savedPixels;
        tiles_setSize(FLOOR_TILE, 16, 16);
        PlaneTest::TearDown();
    }
    // Shows `pixels` (width x height texels) as the floor tile.
    void useFloorPixels(uint8_t* pixels, int width, int height) {
        if (!savedPixels) savedPixels = tilePixels[FLOOR_TILE];
        tiles_setSize(FLOOR_TILE, width, height);
        tilePixels[FLOOR_TILE] = pixels;
        tileLock[FLOOR_TILE] = 255;
    }
    int count(const std::vector<uint8_t>& frame, uint8_t colour) const {
        return int(std::count(frame.begin(), frame.end(), colour));
    }
    uint8_t* savedPixels = nullptr;
};

struct TileCase {
    int width, height;
    bool drawn; // a side of one texel is not drawn as a plane; the others are
};

// The floor tile in one colour with canary bytes after its pixels: no drawn pixel may show the canary.
// The same tile in an allocation of exactly its size lets AddressSanitizer see any read past it. Flat
// planes (opaque and masked) and the textured overhead map are drawn.
TEST_F(PlaneEdgeTest, TilesWithASideOfOneTexelAreNotReadPastTheirPixels) {
    const TileCase cases[] = {{1, 1, false}, {1, 64, false}, {64, 1, false}, {1, 2, false},
                              {2, 2, true},  {3, 5, true},   {2, 64, true},  {16, 16, true}};
    load(genmap_boxRoom());
    sectors[0].ceilingpicnum = CEILING_TILE;
    sectors[0].floorpicnum = FLOOR_TILE;
    openFrame(160, 120);
    const PlanePose poses[] = {{0, 0, -8192, 0, 100 << 16, 0}, {300, -200, -2000, 700 << 16, 60 << 16, 0}};
    for (const TileCase& c : cases) {
        const size_t size = size_t(c.width) * c.height;
        std::vector<uint8_t> padded(size + 64, CANARY);
        std::fill(padded.begin(), padded.begin() + ptrdiff_t(size), TILE_COLOUR);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
        std::fill(exact.get(), exact.get() + size, TILE_COLOUR);
        for (uint8_t* pixels : {padded.data(), exact.get()}) {
            useFloorPixels(pixels, c.width, c.height);
            for (uint16_t stat : {uint16_t(0), uint16_t(0x80)}) {
                sectors[0].floorstat = stat;
                for (const PlanePose& pose : poses) {
                    const std::vector<uint8_t> frame = draw(pose);
                    EXPECT_EQ(count(frame, CANARY), 0) << c.width << "x" << c.height << " stat " << stat;
                    EXPECT_EQ(count(frame, TILE_COLOUR) > 0, c.drawn)
                        << c.width << "x" << c.height << " stat " << stat;
                }
            }
            sectors[0].floorstat = 0;
            clearFrame();
            std::memset(shownSectors, 0xFF, sizeof shownSectors);
            drawTextured2dMap(0, 0, 16384, 1536);
            const uint8_t* f = renderview_frame();
            const std::vector<uint8_t> map(f, f + size_t(renderview_width()) * renderview_height());
            EXPECT_EQ(count(map, CANARY), 0) << c.width << "x" << c.height << " overhead map";
            EXPECT_EQ(count(map, TILE_COLOUR) > 0, c.drawn) << c.width << "x" << c.height << " overhead map";
        }
    }
}

// A square room of side `side` whose first wall (the slopes' hinge) runs from (0, 0) along +x.
GenMap squareRoom(int32_t side) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {side, 0}, {side, side}, {0, side}}, 0, -8 * 65536);
    return map;
}

// The fraction of pixels two frames share.
double agreement(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t same = 0;
    for (size_t k = 0; k < a.size(); k++)
        same += a[k] == b[k];
    return double(same) / double(a.size());
}

// Rooms of side 65536 and 65534 (the first just too long for its squared length to fit 32 bits) differ
// by two units at their far walls only: seen from well inside, their sloped floors and their floors
// textured relative to the first wall look the same. A squared length wrapped to 0 would draw the first
// flat and give the second a texture scale with no relation to the wall.
TEST_F(PlaneEdgeTest, AFirstWall65536LongKeepsTheSlopeAndTheRelativeTexture) {
    // Slopes of 1024 move the floor by 4 z units per unit from the first wall (y = 0): the cameras
    // stay 65536 above the floor rising that way.
    const PlanePose poses[] = {{20000, 12000, -65536 - 4 * 12000, 512 << 16, 100 << 16, 0},
                               {30000, 30000, -65536 - 4 * 30000, 0, 60 << 16, 0},
                               {9000, 40000, -65536 - 4 * 40000, 1536 << 16, 80 << 16, 0},
                               {40000, 8000, -65536 - 4 * 8000, 1024 << 16, 70 << 16, 0}};
    struct Surface {
        uint16_t stat;
        int16_t heinum;
        int16_t picnum;
        double agree; // the least share of pixels the two rooms' pictures have in common
    };
    // A solid floor sloped both ways (a texture this far away only shows aliasing), and a patterned flat
    // floor textured along the first wall (its scale comes from the wall's length, so far texels of the two
    // rooms alias a little apart).
    const Surface surfaces[] = {{2, 1024, 7, 0.995},
                                {2, -1024, 7, 0.995},
                                {0x40, 0, PATTERN_TILE, 0.95},
                                {0x44, 0, PATTERN_TILE + 2, 0.95}};
    openFrame(160, 120);
    for (const Surface& s : surfaces)
        for (const PlanePose& pose : poses) {
            std::vector<uint8_t> frames[2];
            for (int k = 0; k < 2; k++) {
                load(squareRoom(k == 0 ? 65536 : 65534));
                sectors[0].floorstat = s.stat;
                sectors[0].floorheinum = s.heinum;
                sectors[0].floorpicnum = s.picnum;
                sectors[0].ceilingpicnum = CEILING_TILE;
                for (int fp : {0, 1}) {
                    r_fpgrouscan = fp;
                    const std::vector<uint8_t> frame = draw(pose);
                    if (fp == 0) frames[k] = frame;
                    if (k == 0 && fp == 1) {
                        EXPECT_GE(agreement(frame, frames[0]), 0.95) << "drawers, stat " << s.stat;
                    }
                }
            }
            EXPECT_GE(agreement(frames[0], frames[1]), s.agree)
                << "stat " << s.stat << " heinum " << s.heinum << " pose " << pose.x << "," << pose.y;
            if (s.stat & 0x40) {
                // The textured overhead map scales the floor by the same length.
                std::vector<uint8_t> maps[2];
                for (int k = 0; k < 2; k++) {
                    load(squareRoom(k == 0 ? 65536 : 65534));
                    sectors[0].floorstat = s.stat;
                    sectors[0].floorpicnum = s.picnum;
                    clearFrame();
                    std::memset(shownSectors, 0xFF, sizeof shownSectors);
                    drawTextured2dMap(pose.x, pose.y, 1024, 1536);
                    const uint8_t* f = renderview_frame();
                    maps[k].assign(f, f + size_t(renderview_width()) * renderview_height());
                }
                // Both floors are drawn; the far texels (20000 and more units from the wall's first point)
                // move by about a texel between the two scales.
                for (const std::vector<uint8_t>& m : maps)
                    EXPECT_GT(std::count_if(m.begin(), m.end(), [](uint8_t c) { return c >= 128; }),
                              int(m.size() / 2));
                EXPECT_GE(agreement(maps[0], maps[1]), 0.8) << "overhead map, stat " << s.stat;
            }
            if (s.stat & 2) {
                // And the slope is really there: the flat floor looks different.
                sectors[0].floorstat = 0;
                const std::vector<uint8_t> flat = draw(pose);
                EXPECT_LT(agreement(flat, frames[1]), 0.99) << "heinum " << s.heinum;
            }
        }
}

} // namespace
