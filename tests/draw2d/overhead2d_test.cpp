// The overhead map: a generated map at zoom levels 256..16384 keeps to the 2D area and shows every
// wall where a line walk written here (the pixel of step i lies floor(i * (minor + 1) / (major + 1)) off
// the major axis, drawn from the end with the smaller major coordinate) between the wall's projected end
// points says; then the documented edge cases of walls, sprites, grid and vertices.

#include "engine/draw2d/overhead2d.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/draw2d/draw2d.h"
#include "engine/video/videomode.h"
#include "engine/core/upcalls.h"
#include "engine/platform/timer.h"
#include "tests/view3d/render_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint8_t BACK = 0;
constexpr int W = 640, H = 480, AREA = H - 26;

uint8_t highlightedSpriteBits[MAXSPRITES / 8];
int pointed = -1;

class Overhead2dTest : public rendertest::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        openFrame(W, H);
        ydim2d = AREA;
        view2dCenterX = W / 2;
        view2dCenterY = AREA / 2;
        for (int k = 0; k < 256; k++)
            editorColorIndex[k] = uint8_t(100 + k); // 2D colour k is palette index 100 + k
        std::fill(std::begin(highlightedSpriteBits), std::end(highlightedSpriteBits), 0);
        pointed = -1;
        clearFrame();
    }
    static int ec(int k) { return 100 + k; }
    int count(int colour) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                n += pixel(x, y) == colour;
        return n;
    }
    int drawnPixels() { return W * H - count(BACK); }
    // The screen point of a map point in the flat view: centre + (offset * zoom) >> 14.
    static std::pair<int64_t, int64_t> project(int32_t mx, int32_t my, int32_t px, int32_t py, int32_t zoom) {
        return {W / 2 + ((int64_t(mx - px) * zoom) >> 14), AREA / 2 + ((int64_t(my - py) * zoom) >> 14)};
    }
};

std::vector<std::pair<int64_t, int64_t>> lineWalk(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const int64_t adx = std::llabs(x2 - x1), ady = std::llabs(y2 - y1);
    const bool xMajor = adx >= ady;
    int64_t sx = x1, sy = y1, ex = x2, ey = y2;
    if (xMajor ? x2 < x1 : y2 < y1) std::swap(sx, ex), std::swap(sy, ey);
    const int64_t major = std::max(adx, ady), minor = std::min(adx, ady);
    std::vector<std::pair<int64_t, int64_t>> pixels;
    for (int64_t i = 0; i <= major; i++) {
        const int64_t off = i * (minor + 1) / (major + 1);
        pixels.push_back(
            {xMajor ? sx + i : sx + (ex < sx ? -off : off), xMajor ? sy + (ey < sy ? -off : off) : sy + i});
    }
    return pixels;
}

TEST_F(Overhead2dTest, GeneratedMapAtEveryZoomKeepsToTheAreaAndShowsEveryWall) {
    load(genmap_roomsCorridorsPillars(3, 3));
    const int32_t px = 3000, py = 2500;
    const std::vector<int> wallColours = {ec(2), ec(4), ec(5), ec(9), ec(15)};
    int total = 0;
    for (int32_t zoom = 256; zoom <= 16384; zoom *= 2) {
        clearFrame();
        draw2d_map(px, py, 0, 1536, zoom);
        for (int y = AREA; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(pixel(x, y), BACK)
                    << "status area written at " << x << "," << y << " zoom " << zoom;
        int checked = 0;
        for (int w = 0; w < numwalls; w++) {
            const wall &a = walls[w], &b = walls[a.point2];
            const auto [x1, y1] = project(a.x, a.y, px, py, zoom);
            const auto [x2, y2] = project(b.x, b.y, px, py, zoom);
            if (std::min(x1, x2) < 0 || std::max(x1, x2) >= W || std::min(y1, y2) < 0 ||
                std::max(y1, y2) >= AREA)
                continue;
            for (const auto& [x, y] : lineWalk(x1, y1, x2, y2)) {
                const int colour = pixel(int(x), int(y));
                ASSERT_NE(std::find(wallColours.begin(), wallColours.end(), colour), wallColours.end())
                    << "wall " << w << " at " << x << "," << y << " zoom " << zoom << " shows " << colour;
            }
            checked++;
        }
        total += checked;
    }
    EXPECT_GT(total, 100);
}

TEST_F(Overhead2dTest, WallColoursByKind) {
    // Sector 0: a long wall (squared length 2^31 or more) and one just shorter; sector 1 and 2 share a wall.
    GenMap map;
    genmap_addSector(map, {{0, 0}, {46341, 0}, {46341, 1000}, {1, 1000}});
    genmap_addSector(map, {{0, 2000}, {46340, 2000}, {46340, 3000}, {0, 3000}});
    load(map);
    // Wall 0 runs from (0, 0) to (46341, 0): 46341^2 >= 2^31; wall 4 from (0, 2000) to (46340, 2000).
    draw2d_map(23170, 1500, 0, 1536, 64);
    const auto [x0, y0] = project(23170, 0, 23170, 1500, 64);
    const auto [x4, y4] = project(23170, 2000, 23170, 1500, 64);
    EXPECT_EQ(pixel(int(x0), int(y0)), ec(9));
    EXPECT_EQ(pixel(int(x4), int(y4)), ec(15));
}

TEST_F(Overhead2dTest, TwoSidedWallsByBlocking) {
    struct Case {
        const char* name;
        uint16_t cstatA, cstatB;
        int colour;
    };
    const Case cases[] = {
        {"neither blocks", 0, 0, 4},
        {"both block", 1, 1, 5},
        {"sides disagree", 1, 0, 2},
    };
    for (const Case& test : cases) {
        load(genmap_grid(2, 1024, 2));
        // The shared wall runs at x = 1024 from y = 0 to 1024.
        int shared = -1;
        for (int w = 0; w < numwalls; w++)
            if (walls[w].nextwall >= 0 && shared < 0) shared = w;
        ASSERT_GE(shared, 0);
        walls[shared].cstat = test.cstatA;
        walls[walls[shared].nextwall].cstat = test.cstatB;
        clearFrame();
        draw2d_map(1024, 512, 0, 1536, 4096);
        const auto [x, y] = project(1024, 512, 1024, 512, 4096);
        EXPECT_EQ(pixel(int(x), int(y) + 100), ec(test.colour)) << test.name; // clear of the position arrow
    }
}

TEST_F(Overhead2dTest, SpritesShowFromZoom256OrWhenHighlighted) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2048, 2048, 0, 3);
    load(map);
    // Only the sprite's circle lies near the centre: walls are off screen at these zooms.
    auto spriteDrawn = [&](int zoom) {
        clearFrame();
        draw2d_map(2048, 2048, 0, 0, zoom);
        int n = 0;
        for (int y = AREA / 2 - 6; y <= AREA / 2 + 6; y++)
            for (int x = W / 2 - 6; x <= W / 2 + 6; x++)
                n += pixel(x, y) != BACK && pixel(x, y) != ec(15);
        return n > 0;
    };
    EXPECT_FALSE(spriteDrawn(255));
    EXPECT_TRUE(spriteDrawn(256));
    editorViewCalls.highlightedSprites = []() -> const uint8_t* { return highlightedSpriteBits; };
    editorViewCalls.highlightCount = [] { return 1; };
    highlightedSpriteBits[0] = 1;
    EXPECT_TRUE(spriteDrawn(255));
    EXPECT_TRUE(spriteDrawn(16));
}

TEST_F(Overhead2dTest, SpriteColourOfATileWithoutPixelsIsColour3) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2048, 2048, 0, 300); // no tile 300 in the art
    genmap_addSprite(map, 0, 2048, 2048, 0, 77);  // tile 77: all colour 77
    load(map);
    EXPECT_EQ(draw2d_spriteColor(0), ec(3));
    // Colour 77 of the test palette, walked up while the next index is brighter, minus 4, through the
    // identity shade table: some index at or below 77 - 4 + (240 - 77).
    const uint8_t c = draw2d_spriteColor(1);
    EXPECT_NE(c, ec(3));
    EXPECT_EQ(draw2d_tileColorCache[77], c);
    EXPECT_EQ(draw2d_spriteColor(1), c); // cached
}

TEST_F(Overhead2dTest, GridLevelZeroDrawsNothingAndTheEdgesAtZoom16AreDrawn) {
    draw2d_grid(0, 0, 0, -1, 16, 0);
    EXPECT_EQ(drawnPixels(), 0);
    draw2d_grid(0, 0, 0, -1, 16, 4);
    // E = 131072 at zoom 16 is 128 pixels each way from the centre.
    const int cx = W / 2, cy = AREA / 2;
    for (int d = -128; d <= 128; d += 16) {
        EXPECT_EQ(pixel(cx + d, cy - 128), ec(25)) << d;
        EXPECT_EQ(pixel(cx + d, cy + 128), ec(25)) << d;
        EXPECT_EQ(pixel(cx - 128, cy + d), ec(25)) << d;
        EXPECT_EQ(pixel(cx + 128, cy + d), ec(25)) << d;
    }
    EXPECT_EQ(pixel(cx - 130, cy), BACK);
    for (int x = 0; x < W; x++)
        EXPECT_EQ(pixel(x, AREA), BACK);
}

TEST_F(Overhead2dTest, PointedVertexBlinksBetweenRadius2And3) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    load(map);
    editorViewCalls.pointHighlight = [] { return pointed; };
    pointed = 0;
    auto vertexPixels = [&](int32_t ticks) {
        timer_tickCount = ticks;
        clearFrame();
        draw2d_wall(0, 2048, 2048, 0, 1024, 0);
        // Wall 0 starts at (0, 0): the vertex lies 128 pixels up and left of the centre.
        int n = 0;
        for (int y = AREA / 2 - 128 - 4; y <= AREA / 2 - 128 + 4; y++)
            for (int x = W / 2 - 128 - 4; x <= W / 2 - 128 + 4; x++)
                n += pixel(x, y) != BACK && !(y == AREA / 2 - 128 && x >= W / 2 - 128);
        return n;
    };
    const int small = vertexPixels(0), large = vertexPixels(16), smallAgain = vertexPixels(32);
    EXPECT_GT(large, small);
    EXPECT_EQ(small, smallAgain);
}

TEST_F(Overhead2dTest, SideViewShowsTheStepBetweenFloorsAtTheWallsFirstPoint) {
    load(genmap_grid(2, 1024, 2));
    sectors[1].floorz = -8192;
    int shared = -1;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].nextwall >= 0 && shared < 0 && walls[w].nextsector == 1) shared = w;
    ASSERT_GE(shared, 0);
    sideView = 1;
    sideViewAngle = 0;
    sideViewElevation = 256; // 45 degrees
    draw2d_setupSideView();
    draw2d_wall(shared, 1024, 512, 0, 4096, 0);
    const int32_t sx = sideViewWallScreen[shared][0], sy = sideViewWallScreen[shared][1];
    const int32_t step = draw2d_sideHeightToScreen(-8192, 4096);
    ASSERT_NE(step, 0);
    // A vertical run from the wall's first point towards the neighbour's floor.
    for (int k = 1; k < std::abs(step); k++)
        EXPECT_NE(pixel(sx, sy + (step < 0 ? -k : k)), BACK) << k;
    sideView = 0;
}

} // namespace
