// The overhead map: a generated map at zoom levels 256..16384 keeps to the 2D area and shows every
// wall where a line walk written here (the pixel of step i lies floor(i * (minor + 1) / (major + 1)) off
// the major axis, drawn from the end with the smaller major coordinate) between the wall's projected end
// points says; then hand-worked cases: wall colours by kind and by a squared length past 2^31, grey and
// one-way walls, floor-height ticks, sprite glyphs, extents and colours, the grid in the flat and the
// side view (grid level 0, the edges at zoom 16), the blinking pointed-at vertex and the side view's
// floor steps and vertex colours.

#include "engine/draw2d/overhead2d.h"

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/defs_tiles.h"
#include "engine/art/tiles.h"
#include "engine/draw2d/draw2d.h"
#include "engine/video/videomode.h"
#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/platform/timer.h"
#include "tests/view3d/render_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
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

TEST_F(Overhead2dTest, WallsWhoseSquaredLengthPasses32BitsAreLong) {
    // 70,000 units: 4.9e9 squared, which a 32-bit sum would wrap to 605,032,704 (below 2^31); and a
    // diagonal of 80,000 x 80,000 (1.28e10 squared).
    GenMap map;
    genmap_addSector(map, {{-35000, 0}, {35000, 0}, {35000, 1000}, {-35000, 1000}});
    genmap_addSector(map, {{-40000, 3000}, {40000, 83000}, {-40000, 83000}});
    load(map);
    draw2d_map(0, 500, 0, 1536, 64);
    const auto [x0, y0] = project(0, 0, 0, 500, 64);
    EXPECT_EQ(pixel(int(x0), int(y0)), ec(9));
    const auto [x1, y1] = project(0, 500, 0, 500, 64);
    EXPECT_EQ(pixel(int(x1) + 100, int(y1)), BACK);
    clearFrame();
    draw2d_map(0, 43000, 0, 1536, 64);
    const auto [x4, y4] = project(25600, 68600, 0, 43000, 64); // 100 pixels along the diagonal
    EXPECT_EQ(pixel(int(x4), int(y4)), ec(9));
}

// Sector 0 stands for a storey greyed out, sector 1 for the one shown. The shared wall on sector 0's side
// is one-way: its marks beside the line are its own (its partner draws the line only), so they show the
// colour it is drawn in. A sprite in the grey sector is left out of the flat view; one in the other shows.
TEST_F(Overhead2dTest, GreyWallsAreDrawnFirstInGreyAndOnlyWithTheirNextWallGrey) {
    GenMap map = genmap_grid(2, 1024, 2); // sectors 0 and 1 side by side, one shared wall
    genmap_addSprite(map, 0, 400, 700, 0, 77);
    genmap_addSprite(map, 1, 1650, 700, 0, 77);
    load(map);
    int shared = -1;
    for (int w = 0; w < numwalls && shared < 0; w++)
        if (walls[w].nextwall >= 0) shared = w;
    ASSERT_GE(shared, 0);
    ASSERT_EQ(sectorofwall(int16_t(shared)), 0);
    const int other = walls[shared].nextwall;
    walls[shared].cstat |= 0x40;
    // Sector 0's outer walls grey; the shared wall only on sector 0's side.
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
        yaxGrayWalls[w >> 3] |= uint8_t(1 << (w & 7));
    yaxGraySectors[0] |= 1;
    yaxGrayCount = 1;
    draw2d_map(1024, 512, 0, 1536, 4096);
    // Sector 0's left wall (x = 0) is grey; sector 1's right wall (x = 2048) is not.
    const auto [xl, yl] = project(0, 512, 1024, 512, 4096);
    const auto [xr, yr] = project(2048, 512, 1024, 512, 4096);
    EXPECT_EQ(pixel(int(xl), int(yl) + 100), ec(8));
    EXPECT_EQ(pixel(int(xr), int(yr) + 100), ec(15));
    // Wall 0, sector 0's top wall, is grey too: the grey pass reaches the first wall.
    const auto [xt, yt] = project(512, 0, 1024, 512, 4096);
    EXPECT_EQ(pixel(int(xt), int(yt)), ec(8));
    // The shared wall: its other side is not grey, so neither is it, nor are its one-way marks.
    const auto [xs, ys] = project(1024, 512, 1024, 512, 4096);
    EXPECT_EQ(pixel(int(xs), int(ys) + 100), ec(4));
    EXPECT_EQ(pixel(int(xs) - 1, int(ys) + 100), ec(4));
    EXPECT_EQ(pixel(int(xs) + 1, int(ys) + 100), ec(4));
    // The sprites: nothing but the background around the grey sector's, its own colour at the other's.
    const uint8_t spriteColour = draw2d_spriteColor(1);
    auto spriteShown = [&](int32_t mx, int32_t my) {
        const auto [px, py] = project(mx, my, 1024, 512, 4096);
        int n = 0;
        for (int y = int(py) - 6; y <= int(py) + 6; y++)
            for (int x = int(px) - 6; x <= int(px) + 6; x++)
                n += pixel(x, y) == spriteColour;
        return n;
    };
    EXPECT_EQ(spriteShown(400, 700), 0);
    EXPECT_GT(spriteShown(1650, 700), 4);
    // With the other side grey as well, the pair is grey.
    yaxGrayWalls[other >> 3] |= uint8_t(1 << (other & 7));
    clearFrame();
    draw2d_map(1024, 512, 0, 1536, 4096);
    EXPECT_EQ(pixel(int(xs), int(ys) + 100), ec(8));
    EXPECT_EQ(pixel(int(xs) + 1, int(ys) + 100), ec(8));
    // Without grey-out nothing is grey.
    yaxGrayCount = 0;
    clearFrame();
    draw2d_map(1024, 512, 0, 1536, 4096);
    EXPECT_EQ(pixel(int(xl), int(yl) + 100), ec(15));
    EXPECT_EQ(count(ec(8)), 0);
    std::fill(std::begin(yaxGrayWalls), std::end(yaxGrayWalls), 0);
    std::fill(std::begin(yaxGraySectors), std::end(yaxGraySectors), 0);
}

TEST_F(Overhead2dTest, FloorSpriteOutlineIsDashedAndThePatternSolidAfterIt) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2048, 2048, 0, 77);
    load(map);
    sprites[0].cstat = 0x20;
    sprites[0].xrepeat = sprites[0].yrepeat = 64;
    draw2d_linePattern = 0xFFFFFFFF;
    draw2d_map(2048, 2048, 0, 1536, 4096);
    EXPECT_EQ(draw2d_linePattern, 0xFFFFFFFFu);
}

// A floor sprite's outline: at angle 0 its yrepeat side (16 x 32 / 64 = 8 units, half 4 * 16 = 64 pixels
// at zoom 16384) runs along x and its xrepeat side (16 units, half 128 pixels) along y.
TEST_F(Overhead2dTest, FloorSpriteOutlineTakesEachSideFromItsOwnRepeat) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2248, 2048, 0, 77);
    load(map);
    sprites[0].cstat = 0x20;
    sprites[0].xrepeat = 64;
    sprites[0].yrepeat = 32;
    draw2d_map(2048, 2048, 0, 1536, 16384);
    const int sx = W / 2 + 200, sy = AREA / 2;
    auto column = [&](int x) {
        int n = 0;
        for (int y = sy - 120; y <= sy + 120; y++)
            n += pixel(x, y) != BACK;
        return n;
    };
    auto row = [&](int y) {
        int n = 0;
        for (int x = sx - 60; x <= sx + 60; x++)
            n += pixel(x, y) != BACK;
        return n;
    };
    // The edges are dashed (three pixels in four drawn); the lines to the corners cross once or twice.
    EXPECT_GT(column(sx - 64), 150);
    EXPECT_GT(column(sx + 64), 150);
    EXPECT_GT(row(sy - 128), 75);
    EXPECT_GT(row(sy + 128), 75);
    EXPECT_LT(column(sx + 67), 8);
    EXPECT_LT(row(sy + 131), 8);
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
    sideViewAngle = 300;     // the wall runs across the screen's columns, not along one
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

namespace {

// A wall sprite shows its extent as a line through its position along its plane: at angle 0 and zoom
// 4096, xrepeat 64 on a 16-texel tile makes it 16 units wide, a line 32 pixels either side (the y
// component (cos * zoom >> 13) * 16 / 4096); a face sprite draws no such line.
TEST_F(Overhead2dTest, WallSpriteShowsItsExtentAlongItsPlane) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2448, 2048, 0, 77); // 100 pixels right of the view's position arrow
    load(map);
    sprites[0].xrepeat = sprites[0].yrepeat = 64;
    sprites[0].ang = 0;
    for (const uint16_t cstat : {uint16_t(0), uint16_t(0x10)}) {
        SCOPED_TRACE(cstat);
        sprites[0].cstat = cstat;
        clearFrame();
        draw2d_map(2048, 2048, 0, 1536, 4096);
        const int cx = W / 2 + 100, cy = AREA / 2;
        int along = 0;
        for (int d = 12; d <= 30; d++)
            along += (pixel(cx, cy + d) != BACK) + (pixel(cx, cy - d) != BACK);
        if (cstat == 0x10) {
            EXPECT_EQ(along, 2 * 19);
            // (xrepeat * width) >> 6 = 16 units, 32 pixels at this zoom: nothing beyond.
            for (int d = 34; d <= 40; d++) {
                EXPECT_EQ(pixel(cx, cy + d), BACK) << d;
                EXPECT_EQ(pixel(cx, cy - d), BACK) << d;
            }
        } else {
            EXPECT_EQ(along, 0);
        }
    }
}

} // namespace

namespace {

// A sprite's 2D colour starts from its tile's most frequent colour and walks toward brighter palette
// entries (brightness r + g + b): up while the next index is brighter (then 4 back) when white lies above
// black, else down while the previous one is brighter (then 4 on). The palette here rises in blue from
// index 77 to 90, stays at 90's brightness up to 95 (not brighter: the walk stops at 90), drops at 96; it
// rises in green from 77 down to 70, and is flat elsewhere.
TEST_F(Overhead2dTest, SpriteColourWalksToTheBrightestNeighbourOfItsTilesCommonestColour) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2048, 2048, 0, 77); // tile 77: all colour 77
    load(map);
    uint8_t rgb[768];
    for (int i = 0; i < 256; i++) {
        uint8_t* c = &rgb[i * 3];
        c[0] = 4, c[1] = 3, c[2] = 3;
        if (i >= 77 && i <= 90)
            c[2] = uint8_t(20 + 3 * (i - 77));
        else if (i >= 70 && i <= 76)
            c[1] = uint8_t(20 + 3 * (77 - i));
        else if (i >= 91 && i <= 95)
            c[2] = 53;
        else if (i == 96)
            c[0] = c[1] = c[2] = 1;
    }
    palette_setBasePalette(3, rgb);
    palette_setCurrent(0, 3, 0);
    const uint8_t savedWhite = whiteColorIndex, savedBlack = blackColorIndex;
    whiteColorIndex = 200;
    blackColorIndex = 0;
    draw2d_tileColorCache[77] = 0;
    EXPECT_EQ(draw2d_spriteColor(0), 90 - 4); // up to 90, the last brighter one
    EXPECT_EQ(draw2d_tileColorCache[77], 86);
    whiteColorIndex = 0;
    blackColorIndex = 200;
    draw2d_tileColorCache[77] = 0;
    EXPECT_EQ(draw2d_spriteColor(0), 70 + 4); // down to 70, the last brighter one
    whiteColorIndex = savedWhite;
    blackColorIndex = savedBlack;
    // The index goes through the sprite's palette, unless that lands within 4 of black: then palette 0's.
    ASSERT_EQ(palookup[0][74], 74);
    ASSERT_GT(std::abs(74 + 40 - int(blackColorIndex)), 4);
    std::vector<uint8_t> shifted(size_t(shadeCount) * 256), dark(size_t(shadeCount) * 256);
    for (size_t i = 0; i < shifted.size(); i++) {
        shifted[i] = uint8_t(i + 40);
        dark[i] = uint8_t(std::min(blackColorIndex + 3, 255));
    }
    palette_setPalookup(5, shifted.data());
    palette_setPalookup(6, dark.data());
    sprites[0].pal = 5;
    EXPECT_EQ(draw2d_spriteColor(0), 74 + 40);
    sprites[0].pal = 6;
    EXPECT_EQ(draw2d_spriteColor(0), 74);
    palette_removePalookup(5);
    palette_removePalookup(6);
}

} // namespace

namespace {

// Grid lines lie on multiples of the step, each on the screen row (column) cy + ceil((y - posy) * zoom /
// 16384): at zoom 4096 and level 3 (step 256) the view at (2, 2) has its lines 64 pixels apart on the
// rows and columns 0, 64, 128, ... from the centre, with nothing on the rows and columns beside them.
TEST_F(Overhead2dTest, GridLinesLieOnTheRowsAndColumnsOfTheirMapPositions) {
    draw2d_grid(2, 2, 0, -1, 4096, 3);
    const int cx = W / 2, cy = AREA / 2;
    for (int m = -3; m <= 3; m++) {
        SCOPED_TRACE(m);
        const int row = cy + 64 * m, column = cx + 64 * m;
        for (int d : {5, 30, -30}) {
            EXPECT_EQ(pixel(cx + d, row), ec(25));
            EXPECT_EQ(pixel(cx + d, row - 1), BACK);
            EXPECT_EQ(pixel(cx + d, row + 1), BACK);
            EXPECT_EQ(pixel(column, cy + d), ec(25));
            EXPECT_EQ(pixel(column - 1, cy + d), BACK);
            EXPECT_EQ(pixel(column + 1, cy + d), BACK);
        }
    }
}

// A one-way wall (cstat 0x40) gets a line one pixel to either side of it: above and below a flat wall,
// left and right of a steep one; other walls are one pixel wide.
TEST_F(Overhead2dTest, OneWayWallsAreDrawnThreePixelsWideAcrossTheirDirection) {
    GenMap map;
    genmap_addSector(map, {{200, 200}, {400, 200}, {400, 400}, {200, 400}});
    load(map);
    // At zoom 8192 the walls lie 100 and 200 pixels right of and below the centre.
    const int cx = W / 2, cy = AREA / 2;
    for (int oneWay : {0, 1, 2, 3}) {
        SCOPED_TRACE(oneWay);
        walls[0].cstat = uint16_t(oneWay & 1 ? 0x40 : 0); // (200,200) -> (400,200): flat
        walls[1].cstat = uint16_t(oneWay & 2 ? 0x40 : 0); // (400,200) -> (400,400): steep
        clearFrame();
        draw2d_map(0, 0, 0, 0, 8192);
        const int topRow = cy + 100, rightColumn = cx + 200;
        for (int along : {130, 150, 170}) {
            EXPECT_EQ(pixel(cx + along, topRow), ec(15));
            EXPECT_EQ(pixel(cx + along, topRow - 1), oneWay & 1 ? ec(15) : BACK);
            EXPECT_EQ(pixel(cx + along, topRow + 1), oneWay & 1 ? ec(15) : BACK);
            EXPECT_EQ(pixel(cx + along, topRow - 2), BACK);
            EXPECT_EQ(pixel(cx + along, topRow + 2), BACK);
            EXPECT_EQ(pixel(rightColumn, cy + along), ec(15));
            EXPECT_EQ(pixel(rightColumn - 1, cy + along), oneWay & 2 ? ec(15) : BACK);
            EXPECT_EQ(pixel(rightColumn + 1, cy + along), oneWay & 2 ? ec(15) : BACK);
            EXPECT_EQ(pixel(rightColumn + 2, cy + along), BACK);
            // The walls without the flag: the left and bottom ones.
            EXPECT_EQ(pixel(cx + 100 - 1, cy + along), BACK);
            EXPECT_EQ(pixel(cx + along, cy + 200 + 1), BACK);
        }
    }
}

// One-way walls off the axes, far out in the map: along a flat wall each column shows the wall's pixel
// and the ones above and below it; along a steep wall each row shows it and the ones left and right.
TEST_F(Overhead2dTest, SlantedOneWayWallsAreWidenedAcrossTheirMajorAxis) {
    constexpr int32_t X = -350000, Y = 280000;
    GenMap map;
    genmap_addSector(map, {{X, Y}, {X + 600, Y + 200}, {X + 400, Y + 800}});
    load(map);
    for (int w = 0; w < numwalls; w++)
        walls[w].cstat = 0x40;
    for (int w = 0; w < numwalls; w++) {
        const wall &a = walls[w], &b = walls[a.point2];
        SCOPED_TRACE(testing::Message() << "wall " << w << " to " << b.x - X << "," << b.y - Y);
        clearFrame();
        draw2d_wall(w, X + 300, Y + 400, 0, 8192, 0);
        const auto [x1, y1] = project(a.x, a.y, X + 300, Y + 400, 8192);
        const auto [x2, y2] = project(b.x, b.y, X + 300, Y + 400, 8192);
        const bool steep = std::llabs(y2 - y1) > std::llabs(x2 - x1);
        const std::vector<std::pair<int64_t, int64_t>> walk = lineWalk(x1, y1, x2, y2);
        for (size_t i = 8; i + 8 < walk.size(); i++) {
            const auto [x, y] = walk[i];
            for (int d : {-1, 0, 1})
                EXPECT_NE(pixel(int(steep ? x + d : x), int(steep ? y : y + d)), BACK)
                    << x << "," << y << " " << d;
            EXPECT_EQ(pixel(int(steep ? x + 3 : x), int(steep ? y : y + 3)), BACK) << x << "," << y;
            EXPECT_EQ(pixel(int(steep ? x - 3 : x), int(steep ? y : y - 3)), BACK) << x << "," << y;
        }
    }
}

// Two sectors far out in the map share a slanted wall; sector 0 is a quadrilateral, sector 1 a triangle.
struct SlantedPair {
    static constexpr int32_t X = 300000, Y = -200000;
    GenMap map;
    SlantedPair(int32_t floor0, int32_t floor1) {
        genmap_addSector(map,
                         {{X - 950, Y - 650}, {X + 850, Y + 350}, {X + 150, Y + 1300}, {X - 1200, Y + 450}},
                         floor0, floor0 - 16384);
        genmap_addSector(map, {{X + 600, Y - 1250}, {X + 850, Y + 350}, {X - 950, Y - 650}}, floor1,
                         floor1 - 16384);
        genmap_joinSectors(map, 0, 1);
    }
    // The loaded wall of `sector` between the two points, either way round.
    static int wallOf(int sector, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        for (int w = sectors[sector].wallptr; w < sectors[sector].wallptr + sectors[sector].wallnum; w++) {
            const wall &a = walls[w], &b = walls[a.point2];
            if ((a.x == ax && a.y == ay && b.x == bx && b.y == by) ||
                (a.x == bx && a.y == by && b.x == ax && b.y == ay))
                return w;
        }
        return -1;
    }
    // The mean of a sector's corners.
    static std::pair<double, double> centreOf(int sector) {
        double x = 0, y = 0;
        const int n = sectors[sector].wallnum;
        for (int w = sectors[sector].wallptr; w < sectors[sector].wallptr + n; w++)
            x += walls[w].x, y += walls[w].y;
        return {x / n, y / n};
    }
};

int32_t indicatorSetting = 0;

// The floor-height tick of a wall (flat view, `showheightindicators` 1 or 2): a short line from the
// wall's midpoint, across the wall, min(zoom, 4096) * 8 / 2560 pixels long (12.8 at zoom 4096 and above,
// 6.4 at 2048). It points into the side whose floor is lower (larger z); between equal floors (setting 2
// only) into the wall's neighbour; on a one-sided wall (setting 2 only) into the wall's own sector.
// Setting 0 draws none; setting 1 none between equal floors nor on one-sided walls. Each wall is drawn
// alone, and the tick sought along the wall's normal worked out here in floating point.
TEST_F(Overhead2dTest, FloorHeightTicksPointAcrossTheWallToTheLowerFloor) {
    using P = SlantedPair;
    struct Case {
        int32_t setting, floor0, floor1, zoom;
        int towards0, towards1, towardsOneSided; // sector the tick points into, -1 for no tick
    };
    const Case cases[] = {
        {1, 0, 3000, 8192, 1, 1, -1}, // sector 1 lower: both twins point into it
        {1, 3000, 0, 2048, 0, 0, -1}, // sector 0 lower, a shorter tick at zoom 2048
        {1, -500, -500, 8192, -1, -1, -1},
        {2, -500, -500, 8192, 1, 0, 0}, // equal: each into its neighbour; one-sided: into its own sector
        {2, 0, 3000, 16384, 1, 1, 0},
        {0, 0, 3000, 8192, -1, -1, -1},
    };
    editorViewCalls.heightIndicators = [] { return indicatorSetting; };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << " floors " << c.floor0 << ", "
                                        << c.floor1 << " zoom " << c.zoom);
        indicatorSetting = c.setting;
        const P pair(c.floor0, c.floor1);
        load(pair.map);
        const int shared0 = P::wallOf(0, P::X - 950, P::Y - 650, P::X + 850, P::Y + 350);
        const int shared1 = P::wallOf(1, P::X - 950, P::Y - 650, P::X + 850, P::Y + 350);
        const int oneSided = P::wallOf(0, P::X + 850, P::Y + 350, P::X + 150, P::Y + 1300);
        ASSERT_GE(shared0, 0);
        ASSERT_GE(shared1, 0);
        ASSERT_GE(oneSided, 0);
        const double length = std::min(c.zoom, 4096) * 8.0 / 2560;
        const struct {
            int wall, towards;
        } walls3[] = {{shared0, c.towards0}, {shared1, c.towards1}, {oneSided, c.towardsOneSided}};
        for (const auto& wc : walls3) {
            SCOPED_TRACE(testing::Message() << "wall " << wc.wall);
            const wall &a = walls[wc.wall], &b = walls[a.point2];
            // View at the wall's midpoint: the tick starts at the screen centre.
            const int32_t vx = int32_t((int64_t(a.x) + b.x) / 2), vy = int32_t((int64_t(a.y) + b.y) / 2);
            double nx = -(b.y - a.y), ny = b.x - a.x;
            const double norm = std::hypot(nx, ny);
            nx /= norm, ny /= norm;
            const auto [tx, ty] = P::centreOf(wc.towards >= 0 ? wc.towards : 0);
            if ((tx - vx) * nx + (ty - vy) * ny < 0) nx = -nx, ny = -ny;
            clearFrame();
            draw2d_wall(wc.wall, vx, vy, 0, c.zoom, 0);
            // Something drawn within one pixel of the point k pixels along (nx, ny) from the centre.
            auto near = [&](double k, double sx, double sy) {
                const int px = int(std::lround(W / 2 + k * sx)), py = int(std::lround(AREA / 2 + k * sy));
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if (pixel(px + dx, py + dy) != BACK) return true;
                return false;
            };
            for (double k = 3; k <= 12; k += 1) {
                if (wc.towards < 0) {
                    EXPECT_FALSE(near(k, nx, ny)) << k;
                    EXPECT_FALSE(near(k, -nx, -ny)) << k;
                } else {
                    if (k <= length - 1.5) {
                        EXPECT_TRUE(near(k, nx, ny)) << k;
                    }
                    if (k >= length + 2.5) {
                        EXPECT_FALSE(near(k, nx, ny)) << k;
                    }
                    EXPECT_FALSE(near(k, -nx, -ny)) << "the other side, " << k;
                }
            }
            if (wc.towards >= 0) {
                EXPECT_FALSE(near(length + 2.5, nx, ny)) << "beyond the tick";
            }
        }
    }
}

// In the side view a two-sided wall's vertex circle tells the step at its first point: ec(7) where its
// own floor there is higher (smaller z) than the neighbour's, ec(4) where they are level, else the plain
// ec(15). The view is turned (angle 400) and tilted (elevation 300); the shared walls block on both sides
// so the wall's own lines are ec(5). In the last row sector 1's floor slopes so that it lies above
// sector 0's at one end of the shared wall and below it at the other: only the first point counts.
TEST_F(Overhead2dTest, SideViewVertexColourTellsTheStepAtTheFirstPoint) {
    using P = SlantedPair;
    struct Case {
        int32_t floor0, floor1;
        int16_t heinum1;
    };
    const Case cases[] = {{-2000, 1500, 0}, {1500, -2000, 0}, {700, 700, 0}, {0, 0, 1500}};
    sideView = 1;
    sideViewAngle = 400;
    sideViewElevation = 300;
    draw2d_setupSideView();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "floors " << c.floor0 << ", " << c.floor1 << " slope " << c.heinum1);
        P pair(c.floor0, c.floor1);
        genmap_setSlopes(pair.map, 1, 0, c.heinum1);
        load(pair.map);
        int tested = 0;
        for (int sector : {0, 1}) {
            const int w = P::wallOf(sector, P::X - 950, P::Y - 650, P::X + 850, P::Y + 350);
            ASSERT_GE(w, 0);
            walls[w].cstat = walls[walls[w].nextwall].cstat = 1;
            const wall &a = walls[w], &b = walls[a.point2];
            const int other = 1 - sector;
            const int32_t own1 = getflorzofslope(int16_t(sector), a.x, a.y);
            const int32_t next1 = getflorzofslope(int16_t(other), a.x, a.y);
            auto colourFor = [](int32_t own, int32_t next) {
                return own < next ? ec(7) : own == next ? ec(4) : ec(15);
            };
            const int expected = colourFor(own1, next1);
            if (c.heinum1) { // the step changes along the wall
                ASSERT_NE(expected, colourFor(getflorzofslope(int16_t(sector), b.x, b.y),
                                              getflorzofslope(int16_t(other), b.x, b.y)));
            }
            clearFrame();
            draw2d_wall(w, P::X, P::Y, -3000, 4000, 0);
            const int sx = sideViewWallScreen[w][0], sy = sideViewWallScreen[w][1];
            ASSERT_TRUE(sx > 5 && sx < W - 5 && sy > 5 && sy < AREA - 5) << sx << "," << sy;
            int counts[256] = {};
            for (int y = sy - 3; y <= sy + 3; y++)
                for (int x = sx - 3; x <= sx + 3; x++)
                    counts[pixel(x, y)]++;
            EXPECT_GE(counts[expected], 4) << "wall " << w;
            for (int colour : {ec(7), ec(4), ec(15)})
                if (colour != expected) {
                    EXPECT_EQ(counts[colour], 0) << "wall " << w << " colour " << colour;
                }
            tested++;
        }
        EXPECT_EQ(tested, 2);
    }
    sideView = 0;
}

int32_t wideGrid() {
    return 524288;
}

// The side view's grid lies in the plane of the floor under the view position, turned by the view angle
// and squeezed by the tilt: a map point (mx, my) shows at the centre plus R(angle) * (mx - x, my - y) *
// zoom / 16384 with the row part times sin(elevation), lifted by (floor - z) * zoom * cos(elevation) /
// 2^18 rows. Every grid pixel lies within 3 pixels of a line x or y = k * step (the integer projection,
// the clip at the screen's edge and the line walk each round by up to a pixel), and each such line near
// the centre shows. A level whose cell would be under a pixel tall is lowered (not below 2) until it is
// not: at zoom 512 and elevation 450, levels 8, 7 and 6 draw what level 5 draws, and level 4 differs.
TEST_F(Overhead2dTest, SideViewGridLinesLieInTheTurnedTiltedFloorPlane) {
    editorViewCalls.gridExtent = wideGrid;
    const int32_t px = -400123, py = 350456, pz = 3000, floorz = 1500;
    GenMap map;
    genmap_addSector(
        map, {{px - 9000, py - 7000}, {px + 8000, py - 7500}, {px + 8500, py + 6000}, {px - 7000, py + 8000}},
        floorz, floorz - 16384);
    load(map);
    sideView = 1;
    sideViewAngle = 200;
    sideViewElevation = 180;
    draw2d_setupSideView();
    const double pi = std::acos(-1.0), a = 200 * 2 * pi / 2048, e = 180 * 2 * pi / 2048;
    const int32_t zoom = 2048, step = 256;
    clearFrame();
    draw2d_grid(px, py, pz, 0, zoom, 3);
    // The projection and its inverse, in floating point.
    const double k = zoom / 16384.0, lift = (floorz - pz) * double(zoom) * std::cos(e) / 262144.0;
    const double a11 = std::cos(a) * k, a12 = -std::sin(a) * k;
    const double a21 = std::sin(a) * std::sin(e) * k, a22 = std::cos(a) * std::sin(e) * k;
    const double det = a11 * a22 - a12 * a21;
    const double perY = std::fabs(det) / std::hypot(a11, a21), perX = std::fabs(det) / std::hypot(a12, a22);
    int gridPixels = 0;
    for (int y = 0; y < AREA; y++)
        for (int x = 0; x < W; x++) {
            if (pixel(x, y) == BACK) continue;
            ASSERT_EQ(pixel(x, y), ec(25));
            const double sx = x - W / 2, sy = y - AREA / 2 - lift;
            const double mx = px + (a22 * sx - a12 * sy) / det, my = py + (-a21 * sx + a11 * sy) / det;
            const double offX = std::fabs(mx - std::round(mx / step) * step) * perX;
            const double offY = std::fabs(my - std::round(my / step) * step) * perY;
            ASSERT_LE(std::min(offX, offY), 3.0)
                << "pixel " << x << "," << y << " at map " << mx << "," << my;
            gridPixels++;
        }
    EXPECT_GT(gridPixels, 2000);
    auto drawnNear = [&](double mx, double my) {
        const double dx = mx - px, dy = my - py;
        const int sx = int(std::lround(W / 2 + a11 * dx + a12 * dy));
        const int sy = int(std::lround(AREA / 2 + a21 * dx + a22 * dy + lift));
        for (int oy = -2; oy <= 2; oy++)
            for (int ox = -2; ox <= 2; ox++)
                if (sx + ox >= 0 && sx + ox < W && sy + oy >= 0 && sy + oy < AREA &&
                    pixel(sx + ox, sy + oy) == ec(25))
                    return true;
        return false;
    };
    const int32_t gx = int32_t(std::floor(px / double(step))) * step,
                  gy = int32_t(std::floor(py / double(step))) * step;
    for (int m = -3; m <= 3; m++)
        for (int t = -600; t <= 600; t += 300) {
            EXPECT_TRUE(drawnNear(px + t, gy + m * step)) << "line y = " << gy + m * step << " at x + " << t;
            EXPECT_TRUE(drawnNear(gx + m * step, py + t)) << "line x = " << gx + m * step << " at y + " << t;
        }

    sideViewElevation = 450;
    draw2d_setupSideView();
    auto picture = [&](int level) {
        clearFrame();
        draw2d_grid(px, py, pz, 0, 512, int16_t(level));
        return std::vector<uint8_t>(renderview_frame(), renderview_frame() + W * H);
    };
    const std::vector<uint8_t> level5 = picture(5);
    for (int level : {8, 7, 6})
        EXPECT_TRUE(picture(level) == level5) << level;
    EXPECT_FALSE(picture(4) == level5);
    sideView = 0;
}

// A sprite's glyph by position: a circle of radius 4 round its point, its clip circle of radius
// zoom * clipdist / 4096 when the zoom is above 512 and the clip distance above 32, and its angle line
// (cos a, sin a) * zoom / 2^11 / 768 long from its point; cstat 0x100 adds copies of the line one pixel
// to each side.
TEST_F(Overhead2dTest, SpriteGlyphCirclesAndAngleLineLieWhereTheSpriteIs) {
    // Far out in the map, the view's x and y unequal.
    constexpr int32_t VX = -300000, VY = 250000;
    GenMap map;
    genmap_addSector(
        map,
        {{VX - 4096, VY - 4096}, {VX + 4096, VY - 4096}, {VX + 4096, VY + 4096}, {VX - 4096, VY + 4096}});
    genmap_addSprite(map, 0, VX + 400, VY, 0, 77);
    load(map);
    sprites[0].ang = 512; // along +y: down the screen
    sprites[0].clipdist = 40;
    const int sx = W / 2 + 200, sy = AREA / 2; // zoom 8192: half a pixel per unit
    struct Case {
        int zoom;
        uint8_t clipdist;
        uint16_t cstat;
        int clipRadius, lineLength; // 0: no clip circle
    };
    const Case cases[] = {
        {8192, 40, 0, 80, 85},     // 8192 * 16384 >> 11 = 65536, / 768 = 85
        {8192, 32, 0, 0, 85},      // a clip distance of 32 draws no clip circle
        {8192, 40, 0x100, 80, 85}, // the line with copies one pixel off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clipdist " << int(c.clipdist) << " cstat " << c.cstat);
        sprites[0].clipdist = c.clipdist;
        sprites[0].cstat = c.cstat;
        clearFrame();
        draw2d_map(VX, VY, 0, 0, c.zoom);
        const int colour = pixel(sx + 4, sy);
        ASSERT_NE(colour, BACK);
        EXPECT_EQ(pixel(sx - 4, sy), colour);
        EXPECT_EQ(pixel(sx, sy - 4), colour);
        EXPECT_EQ(pixel(sx + 2, sy), BACK); // inside the small circle
        EXPECT_EQ(pixel(sx - 2, sy), BACK);
        EXPECT_EQ(pixel(sx, sy - 2), BACK);
        // The angle line runs down from the point, not up.
        for (int d : {10, 40, c.lineLength - 2})
            EXPECT_EQ(pixel(sx, sy + d), colour) << d;
        EXPECT_EQ(pixel(sx, sy + c.lineLength + 3), BACK);
        EXPECT_EQ(pixel(sx, sy - 20), BACK);
        for (int d : {20, 50}) {
            EXPECT_EQ(pixel(sx - 1, sy + d), c.cstat & 0x100 ? colour : BACK) << d;
            EXPECT_EQ(pixel(sx + 1, sy + d), c.cstat & 0x100 ? colour : BACK) << d;
            EXPECT_EQ(pixel(sx + 2, sy + d), BACK) << d;
        }
        // The clip circle crosses the axes at its radius.
        if (c.clipRadius) {
            EXPECT_EQ(pixel(sx + c.clipRadius, sy), colour);
            EXPECT_EQ(pixel(sx - c.clipRadius, sy), colour);
            EXPECT_EQ(pixel(sx, sy - c.clipRadius), colour);
            EXPECT_EQ(pixel(sx + c.clipRadius + 2, sy), BACK);
            EXPECT_EQ(pixel(sx + c.clipRadius - 2, sy), BACK);
        }
        EXPECT_EQ(pixel(sx + 40, sy), BACK);
        EXPECT_EQ(pixel(sx - 80, sy) == colour, c.clipRadius != 0);
    }
    // The clip circle needs a zoom above 512: radius 5 at 512 is not drawn, radius 10 at 1024 is.
    sprites[0].clipdist = 40;
    sprites[0].cstat = 0;
    for (int zoom : {512, 1024}) {
        SCOPED_TRACE(zoom);
        clearFrame();
        draw2d_map(VX, VY, 0, 0, zoom);
        const int x = W / 2 + ((400 * zoom) >> 14), radius = (zoom * 40) >> 12;
        const int colour = pixel(x + 4, sy);
        ASSERT_NE(colour, BACK);
        EXPECT_EQ(pixel(x + radius, sy) == colour, zoom > 512);
        EXPECT_EQ(pixel(x - radius, sy) == colour, zoom > 512);
        EXPECT_EQ(pixel(x, sy - radius) == colour, zoom > 512);
    }
}

} // namespace

namespace {

int32_t gridExtentValue = 131072;
int32_t gridExtentSetting() {
    return gridExtentValue;
}

// The flat grid against a picture drawn here. With every map value a multiple of 16384 / zoom a map
// line m lies exactly on the screen's centre plus (m - view) * zoom / 16384; the grid is the lines m = -E,
// -E + step, ..., +E of each axis, each running between the square's edges, cut to the 2D area. Rows: a
// square inside the area, one past all four edges, and squares wholly above, below, left of and right of
// the area (nothing drawn).
TEST_F(Overhead2dTest, FlatGridMatchesItsLinesPixelByPixel) {
    editorViewCalls.gridExtent = gridExtentSetting;
    struct Case {
        int32_t extent, posx, posy, zoom;
        int16_t level;
    };
    const Case cases[] = {
        {1536, 296, -208, 2048, 3}, {4096, 296, -208, 4096, 2}, {1536, 296, 4000, 2048, 3},
        {1536, 0, -3400, 2048, 3},  {1536, 4200, 0, 2048, 3},   {1536, -4200, 0, 2048, 3},
        {16, 4, -8, 16384, 11}, // the finest level, a line on every unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "extent " << c.extent << " view " << c.posx << "," << c.posy
                                        << " zoom " << c.zoom << " level " << c.level);
        gridExtentValue = c.extent;
        clearFrame();
        draw2d_grid(c.posx, c.posy, 0, -1, c.zoom, c.level);
        const int64_t div = 16384 / c.zoom, step = 2048 >> c.level, E = c.extent;
        auto column = [&](int64_t m) { return W / 2 + (m - c.posx) / div; };
        auto row = [&](int64_t m) { return AREA / 2 + (m - c.posy) / div; };
        std::vector<uint8_t> expected(size_t(W) * H, BACK);
        auto set = [&](int64_t x, int64_t y) {
            if (x >= 0 && x < W && y >= 0 && y < AREA) expected[size_t(y * W + x)] = uint8_t(ec(25));
        };
        for (int64_t m = -E; m <= E; m += step) {
            for (int64_t x = column(-E); x <= column(E); x++)
                set(x, row(m));
            for (int64_t y = row(-E); y <= row(E); y++)
                set(column(m), y);
        }
        int wrong = 0, lines = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                lines += expected[size_t(y * W + x)] != BACK;
                if (pixel(x, y) != expected[size_t(y * W + x)] && wrong++ == 0)
                    ADD_FAILURE() << "first difference at " << x << "," << y << ": " << int(pixel(x, y))
                                  << " instead of " << int(expected[size_t(y * W + x)]);
            }
        EXPECT_EQ(wrong, 0);
        if (&c - cases < 2) {
            EXPECT_GT(lines, 2000);
        }
    }
}

// A point of the side view: the centre plus R(angle) * (m - view) * zoom / 16384, its row part times
// sin(elevation), lifted by (mz - z) * zoom * cos(elevation) / 2^18 rows.
struct SideView {
    double angle, elevation; // in 2048ths of a turn
    int32_t zoom;
    int32_t vx, vy, vz;
    std::pair<double, double> operator()(double mx, double my, double mz) const {
        const double pi = std::acos(-1.0), a = angle * 2 * pi / 2048, e = elevation * 2 * pi / 2048;
        const double k = zoom / 16384.0, dx = mx - vx, dy = my - vy;
        const double rx = dx * std::cos(a) - dy * std::sin(a), ry = dx * std::sin(a) + dy * std::cos(a);
        return {W / 2 + rx * k, AREA / 2 + ry * k * std::sin(e) + (mz - vz) * zoom * std::cos(e) / 262144.0};
    }
};

// The side view's grid ends on its extent on all four sides: with E = 1024, a multiple of the step, the
// lines x = +-E and y = +-E show, and nothing lies beyond them.
TEST_F(Overhead2dTest, SideViewGridEndsOnItsExtentLines) {
    editorViewCalls.gridExtent = gridExtentSetting;
    gridExtentValue = 1024;
    sideView = 1;
    sideViewAngle = 200;
    sideViewElevation = 180;
    draw2d_setupSideView();
    const SideView view{200, 180, 2048, 100, -150, 0};
    draw2d_grid(view.vx, view.vy, view.vz, -1, view.zoom, 3);
    auto drawnNear = [&](double mx, double my, int radius) {
        const auto [sx, sy] = view(mx, my, 0);
        for (int oy = -radius; oy <= radius; oy++)
            for (int ox = -radius; ox <= radius; ox++) {
                const int x = int(std::lround(sx)) + ox, y = int(std::lround(sy)) + oy;
                if (x >= 0 && x < W && y >= 0 && y < AREA && pixel(x, y) == ec(25)) return true;
            }
        return false;
    };
    for (const double t : {-900.0, -400.0, 130.0, 700.0})
        for (const double edge : {-1024.0, 1024.0}) {
            SCOPED_TRACE(testing::Message() << "edge " << edge << " at " << t);
            EXPECT_TRUE(drawnNear(edge, t, 2));
            EXPECT_TRUE(drawnNear(t, edge, 2));
            EXPECT_FALSE(drawnNear(edge * 1.3, t, 2));
            EXPECT_FALSE(drawnNear(t, edge * 1.3, 2));
        }
    sideView = 0;
}

int lineHighlightWall = -1, circleToolWall = -1;
uint8_t highlightedWallBits[MAXWALLS / 8];

// A wall's colour by kind and by what the editor marks, at tick 20 where the pulse P is
// |sin(20 * 16) >> 10| = 13: a one-sided wall under the pointer darkens by P, a two-sided one brightens
// by P / 4 (also when the pointer is on its twin), a long one darkens by P / 8; a wall highlighted with its
// next point's wall is ec(14) - P / 2, the circle tool's wall (or its twin) ec(14); a grey wall stays
// ec(8). Sector 0 has a long wall (0,0)-(46341,0) and shares (0,1024)-(1024,1024) with sector 1.
TEST_F(Overhead2dTest, WallColoursFollowTheEditorsMarksAndThePulse) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {46341, 0}, {46341, 1024}, {1024, 1024}, {0, 1024}});
    genmap_addSector(map, {{0, 1024}, {1024, 1024}, {1024, 2048}, {0, 2048}});
    genmap_joinSectors(map, 0, 1);
    load(map);
    auto find = [](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        for (int w = 0; w < numwalls; w++)
            if (walls[w].x == ax && walls[w].y == ay && walls[walls[w].point2].x == bx &&
                walls[walls[w].point2].y == by)
                return w;
        return -1;
    };
    const int longWall = find(0, 0, 46341, 0), oneSided = find(46341, 0, 46341, 1024);
    const int next = walls[oneSided].point2, shared = find(1024, 1024, 0, 1024);
    ASSERT_GE(longWall, 0);
    ASSERT_GE(oneSided, 0);
    ASSERT_GE(shared, 0);
    const int twin = walls[shared].nextwall;
    ASSERT_GE(twin, 0);
    editorViewCalls.lineHighlight = [] { return lineHighlightWall; };
    editorViewCalls.circleWall = [] { return circleToolWall; };
    editorViewCalls.highlightedWalls = []() -> const uint8_t* { return highlightedWallBits; };
    timer_tickCount = 20;
    const int P = std::abs(sineTable[320] >> 10);
    ASSERT_EQ(P, 13);
    struct Case {
        const char* name;
        int wall, line, circle;
        std::vector<int> highlighted;
        uint16_t cstatShared, cstatTwin;
        int mode, expected;
    };
    const Case cases[] = {
        {"one-sided", oneSided, -1, -1, {}, 0, 0, 0, ec(15)},
        {"one-sided under the pointer", oneSided, oneSided, -1, {}, 0, 0, 0, ec(15) - P},
        {"one-sided, another wall under the pointer", oneSided, shared, -1, {}, 0, 0, 0, ec(15)},
        {"two-sided", shared, -1, -1, {}, 0, 0, 0, ec(4)},
        {"two-sided under the pointer", shared, shared, -1, {}, 0, 0, 0, ec(4) + (P >> 2)},
        {"two-sided, its twin under the pointer", shared, twin, -1, {}, 0, 0, 0, ec(4) + (P >> 2)},
        {"two-sided blocking", shared, -1, -1, {}, 1, 1, 0, ec(5)},
        {"two-sided blocking under the pointer", shared, shared, -1, {}, 1, 1, 0, ec(5) + (P >> 2)},
        {"sides disagree, twin under the pointer", shared, twin, -1, {}, 1, 0, 0, ec(2) + (P >> 2)},
        {"sides disagree the other way", shared, -1, -1, {}, 0, 1, 0, ec(2)},
        {"long", longWall, -1, -1, {}, 0, 0, 0, ec(9)},
        {"long under the pointer", longWall, longWall, -1, {}, 0, 0, 0, ec(9) - (P >> 3)},
        {"long and highlighted", longWall, -1, -1, {longWall, walls[longWall].point2}, 0, 0, 0, ec(9)},
        {"highlighted with its next point", oneSided, -1, -1, {oneSided, next}, 0, 0, 0, ec(14) - (P >> 1)},
        {"highlighted, its next point not", oneSided, -1, -1, {oneSided}, 0, 0, 0, ec(15)},
        {"only its next point highlighted", oneSided, -1, -1, {next}, 0, 0, 0, ec(15)},
        {"the circle tool's", shared, -1, shared, {}, 0, 0, 0, ec(14)},
        {"the circle tool's twin", shared, -1, twin, {}, 0, 0, 0, ec(14)},
        {"another wall for the circle tool", shared, -1, oneSided, {}, 0, 0, 0, ec(4)},
        {"highlighted before the circle tool",
         oneSided,
         -1,
         oneSided,
         {oneSided, next},
         0,
         0,
         0,
         ec(14) - (P >> 1)},
        {"grey under the pointer", oneSided, oneSided, -1, {}, 0, 0, 1, ec(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lineHighlightWall = c.line;
        circleToolWall = c.circle;
        std::fill(std::begin(highlightedWallBits), std::end(highlightedWallBits), 0);
        for (int w : c.highlighted)
            highlightedWallBits[w >> 3] |= uint8_t(1 << (w & 7));
        walls[shared].cstat = c.cstatShared;
        walls[twin].cstat = c.cstatTwin;
        const wall &a = walls[c.wall], &b = walls[a.point2];
        clearFrame();
        // The view on the wall's midpoint: the line passes the screen's centre.
        draw2d_wall(c.wall, int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2), 0, 1024,
                    c.mode);
        EXPECT_EQ(pixel(W / 2, AREA / 2), uint8_t(c.expected));
    }
}

// In the side view a wall runs from its first point to its second at its own sector's floor height
// under each (the floor sloped here, at map-range coordinates), its screen start kept for picking; a wall
// with a room-over-room ceiling partner gets a dotted line (every fourth pixel) from its start straight up
// to the floor of the sector above, and the line pattern is solid again after it.
TEST_F(Overhead2dTest, SideViewWallsFollowTheFloorAndShowTheRoomAbove) {
    GenMap sloped;
    constexpr int32_t X = -310000, Y = 420000;
    genmap_addSector(sloped,
                     {{X - 900, Y - 700}, {X + 1100, Y - 300}, {X + 600, Y + 900}, {X - 800, Y + 500}}, 2000,
                     -14000);
    genmap_setSlopes(sloped, 0, 0, 1800);
    load(sloped);
    sideView = 1;
    sideViewAngle = 400;
    sideViewElevation = 300;
    draw2d_setupSideView();
    const SideView view{400, 300, 3000, X, Y, -1500};
    auto drawnNear = [&](double x, double y, int radius) {
        for (int oy = -radius; oy <= radius; oy++)
            for (int ox = -radius; ox <= radius; ox++) {
                const int px = int(std::lround(x)) + ox, py = int(std::lround(y)) + oy;
                if (px >= 0 && px < W && py >= 0 && py < AREA && pixel(px, py) != BACK) return true;
            }
        return false;
    };
    for (int w = 0; w < numwalls; w++) {
        SCOPED_TRACE(w);
        const wall &a = walls[w], &b = walls[a.point2];
        clearFrame();
        draw2d_wall(w, view.vx, view.vy, view.vz, view.zoom, 0);
        const auto [x1, y1] = view(a.x, a.y, getflorzofslope(0, a.x, a.y));
        const auto [x2, y2] = view(b.x, b.y, getflorzofslope(0, b.x, b.y));
        EXPECT_NEAR(sideViewWallScreen[w][0], x1, 2.5);
        EXPECT_NEAR(sideViewWallScreen[w][1], y1, 2.5);
        for (double t : {0.25, 0.5, 0.75, 1.0})
            EXPECT_TRUE(drawnNear(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, 2)) << t;
    }

    // Turned by 45 degrees, no wall of the square runs along a screen column.
    load(genmap_stackedRooms());
    sideViewAngle = 256;
    draw2d_setupSideView();
    const SideView stacked{256, 300, 2048, 0, 0, -8000};
    int tested = 0;
    for (int w = 0; w < numwalls; w++) {
        const int upper = yaxGetNextWall(w, 0);
        if (upper < 0) continue;
        SCOPED_TRACE(w);
        clearFrame();
        draw2d_wall(w, stacked.vx, stacked.vy, stacked.vz, stacked.zoom, 0);
        EXPECT_EQ(draw2d_linePattern, 0xFFFFFFFFu);
        const int x = sideViewWallScreen[w][0], y = sideViewWallScreen[w][1];
        const int top = int(std::lround(stacked(walls[upper].x, walls[upper].y, sectors[1].floorz).second));
        ASSERT_LT(top, y - 40);
        int dots = 0;
        for (int r = top + 2; r <= y - 6; r++)
            dots += pixel(x, r) != BACK;
        EXPECT_NEAR(dots, (y - 6 - top - 2) / 4.0, 2.0);
        for (int r = top - 12; r <= top - 4; r++)
            EXPECT_EQ(pixel(x, r), BACK) << r;
        tested++;
    }
    EXPECT_EQ(tested, 4);
    sideView = 0;
}

// The editor's position arrow against the line walk written here: with xl = (cos a * zoom >> 11) / 768
// and yl the same with sin, a shaft from c + (xl, yl) to c - (xl, yl) and barbs from its head to
// c + (yl, -xl) and c + (-yl, xl), c the view's centre; in the side view the angle is turned by the
// view's and the row parts are times sin(elevation). Nothing else is on screen.
TEST_F(Overhead2dTest, PositionArrowMatchesItsLinesPixelByPixel) {
    GenMap map;
    genmap_addSector(map, {{200000, 200000}, {201000, 200000}, {201000, 201000}, {200000, 201000}});
    load(map);
    struct Case {
        int16_t angle;
        int32_t zoom;
        int side;
    };
    const Case cases[] = {{300, 16384, 0}, {1700, 5000, 0}, {300, 12000, 1}, {1100, 16384, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " zoom " << c.zoom << " side " << c.side);
        sideView = c.side;
        sideViewAngle = 150;
        sideViewElevation = 250;
        clearFrame();
        draw2d_map(-5000, 7000, 0, c.angle, c.zoom);
        const int a = (c.angle + (c.side ? 150 : 0)) & 2047;
        const int64_t xl = ((int64_t(sineTable[(a + 512) & 2047]) * c.zoom) >> 11) / 768;
        const int64_t yl = ((int64_t(sineTable[a]) * c.zoom) >> 11) / 768;
        const int64_t sinE = c.side ? sineTable[250] : 16384;
        const int64_t xs = c.side ? (xl * sinE) >> 14 : xl, ys = c.side ? (yl * sinE) >> 14 : yl;
        const int64_t cx = W / 2, cy = AREA / 2;
        std::vector<uint8_t> expected(size_t(W) * H, BACK);
        for (const auto& [ex, ey] : {std::pair{cx - xl, cy - ys}, {cx + yl, cy - xs}, {cx - yl, cy + xs}})
            for (const auto& [x, y] : lineWalk(cx + xl, cy + ys, ex, ey))
                expected[size_t(y * W + x)] = uint8_t(ec(15));
        int wrong = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (pixel(x, y) != expected[size_t(y * W + x)] && wrong++ == 0)
                    ADD_FAILURE() << "first difference at " << x << "," << y;
        EXPECT_EQ(wrong, 0);
    }
    sideView = 0;
}

// Sprite outlines in general position, on a 24 x 40 tile with repeats 48 and 80 turned off the axes.
// A floor sprite is the rectangle with half-sides hx = (xrepeat * width / 64) * zoom / 2048 across and
// hy = (yrepeat * height / 64) * zoom / 2048 along its angle; a sloped one (cstat 0x30, slope h in its
// offsets' 16 bits) has hy times 4096 / sqrt(h^2 + 4096^2), its plain twin (0x20) with the same offsets
// not; in the side view the +hy corners rise and the -hy corners sink by the slope's height, (h * 4096 /
// sqrt(...)) * (yrepeat * height / 64) / 32 units. A wall sprite is a line from its point to +-(-sin a,
// cos a) * (xrepeat * width / 64) * zoom / 2048 (row part times sin(elevation) in the side view). The
// corners, edge midpoints and ends, and points beyond them, are worked out here in floating point.
TEST_F(Overhead2dTest, FloorAndWallSpriteOutlinesFollowTileSizeRepeatsAngleAndSlope) {
    constexpr int TILE = 300;
    constexpr int32_t X = 150000, Y = -260000, Z = -2000;
    tiles_setSize(TILE, 24, 40);
    tileSpriteColor[TILE].normal = 20; // no tile pixels are read
    GenMap map;
    genmap_addSector(
        map, {{X - 4000, Y - 4000}, {X + 4000, Y - 4000}, {X + 4000, Y + 4000}, {X - 4000, Y + 4000}});
    genmap_addSprite(map, 0, X + 30, Y - 50, Z, TILE);
    load(map);
    struct Case {
        uint16_t cstat;
        uint8_t xoffset, yoffset;
        int16_t angle;
        int side;
    };
    const Case cases[] = {
        {0x20, 0x34, 0x0A, 300, 0}, {0x30, 0x34, 0x0A, 300, 0}, {0x30, 0xCC, 0xF5, 1500, 0},
        {0x30, 0x34, 0x0A, 300, 1}, {0x120, 0, 0, 1500, 1},     {0x10, 0, 0, 300, 0},
        {0x50, 0, 0, 1500, 0},      {0x110, 0, 0, 300, 1},
    };
    const double pi = std::acos(-1.0);
    const int32_t zoom = 6144;
    const SideView view{150, 250, zoom, X, Y, 1000};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cstat " << c.cstat << " angle " << c.angle << " side " << c.side);
        sprite& s = sprites[0];
        s.cstat = c.cstat;
        s.xoffset = int8_t(c.xoffset);
        s.yoffset = int8_t(c.yoffset);
        s.ang = c.angle;
        s.xrepeat = 48;
        s.yrepeat = 80;
        sideView = c.side;
        sideViewAngle = 150;
        sideViewElevation = 250;
        draw2d_setupSideView();
        clearFrame();
        draw2d_sprite(0, X, Y, view.vz, zoom);
        double sx = W / 2 + 30 * zoom / 16384.0, sy = AREA / 2 - 50 * zoom / 16384.0;
        if (c.side) std::tie(sx, sy) = view(X + 30, Y - 50, Z);
        const double a = (c.angle + (c.side ? 150 : 0)) * 2 * pi / 2048;
        const double squeeze = c.side ? std::sin(250 * 2 * pi / 2048) : 1.0;
        std::vector<std::pair<double, double>> on, off;
        if (c.cstat & 0x20) {
            const double hx = 18.0 * zoom / 2048, h = int16_t(c.xoffset | c.yoffset << 8);
            const double scale = (c.cstat & 0x10) ? 4096 / std::sqrt(h * h + 4096.0 * 4096.0) : 1.0;
            const double hy = 50.0 * zoom / 2048 * scale;
            const double lift = (c.cstat & 0x10) && c.side
                                    ? h * scale * 50 / 32 * zoom * std::cos(250 * 2 * pi / 2048) / 262144
                                    : 0.0;
            auto point = [&](double along, double across, double outward) {
                const double f = 1 + outward;
                const double x = sx + f * (along * hy * std::cos(a) + across * hx * std::sin(a));
                const double y = sy + f * (along * hy * std::sin(a) - across * hx * std::cos(a)) * squeeze;
                return std::pair{x, y - along * lift};
            };
            for (double along : {-1.0, 1.0})
                for (double across : {-1.0, 1.0}) {
                    on.push_back(point(along, across, 0));
                    off.push_back(point(along, across, 0.12));
                }
            for (double k : {-1.0, 1.0}) {
                on.push_back(point(k, 0, 0));
                on.push_back(point(0, k, 0));
                off.push_back(point(k * 1.15, 0, 0));
                off.push_back(point(0, k * 1.2, 0));
            }
        } else {
            const double d = 18.0 * zoom / 2048;
            const double dx = -std::sin(a) * d, dy = std::cos(a) * d * squeeze;
            for (double k : {-1.0, -0.5, 0.5, 1.0})
                on.push_back({sx + k * dx, sy + k * dy});
            for (double k : {-1.25, 1.25})
                off.push_back({sx + k * dx, sy + k * dy});
        }
        auto drawnNear = [&](std::pair<double, double> p, int radius) {
            for (int oy = -radius; oy <= radius; oy++)
                for (int ox = -radius; ox <= radius; ox++) {
                    const int x = int(std::lround(p.first)) + ox, y = int(std::lround(p.second)) + oy;
                    if (x >= 0 && x < W && y >= 0 && y < AREA && pixel(x, y) == ec(20)) return true;
                }
            return false;
        };
        for (const auto& p : on)
            EXPECT_TRUE(drawnNear(p, 3)) << "at " << p.first << "," << p.second;
        for (const auto& p : off)
            EXPECT_FALSE(drawnNear(p, 1)) << "beyond, at " << p.first << "," << p.second;
    }
    sideView = 0;
}

// A floor sprite at the editor's largest zoom (39936) whose side, repeat times tile size, makes a screen
// size past 32 bits: a 26992-unit tile side at repeat 255 is about 2.1 million pixels at that zoom, so
// the outline's long edges cross the whole screen at the short side's distance from the sprite's point.
// Each row puts the long side on the other axis (tile width with xrepeat, then tile height with
// yrepeat); the points are worked out here in floating point, along the edges up to 150 pixels away.
TEST_F(Overhead2dTest, FloorSpriteLargerThan32BitsAtTheLargestZoomStillSpansTheScreen) {
    constexpr int TILE = 301;
    constexpr int32_t X = -310000, Y = 205000, zoom = 39936;
    tileSpriteColor[TILE].normal = 20; // no tile pixels are read
    GenMap map;
    genmap_addSector(
        map, {{X - 4000, Y - 4000}, {X + 4000, Y - 4000}, {X + 4000, Y + 4000}, {X - 4000, Y + 4000}});
    genmap_addSprite(map, 0, X, Y, 0, TILE);
    load(map);
    const struct {
        int16_t width, height;
        uint8_t xrepeat, yrepeat;
    } cases[] = {{26992, 30, 255, 16}, {34, 26992, 14, 255}};
    const double pi = std::acos(-1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.width << "x" << c.height);
        tiles_setSize(TILE, c.width, c.height);
        sprite& s = sprites[0];
        s.cstat = 0x20;
        s.ang = 700;
        s.xrepeat = c.xrepeat;
        s.yrepeat = c.yrepeat;
        clearFrame();
        draw2d_sprite(0, X, Y, 0, zoom);
        // Half-sides in pixels: across the angle from the width, along it from the height.
        const double hx = std::floor(c.xrepeat * c.width / 64.0) * zoom / 2048.0;
        const double hy = std::floor(c.yrepeat * c.height / 64.0) * zoom / 2048.0;
        const double a = 700 * 2 * pi / 2048, ca = std::cos(a), sa = std::sin(a);
        const double sx = W / 2, sy = AREA / 2;
        // The long sides run along u at distance `half` from the point, in direction +-n.
        const bool wide = hx > hy;
        const double half = wide ? hy : hx;
        const std::pair<double, double> n = wide ? std::pair{ca, sa} : std::pair{sa, -ca};
        const std::pair<double, double> u = {-n.second, n.first};
        auto drawnNear = [&](double px, double py, int radius) {
            for (int oy = -radius; oy <= radius; oy++)
                for (int ox = -radius; ox <= radius; ox++) {
                    const int x = int(std::lround(px)) + ox, y = int(std::lround(py)) + oy;
                    if (x >= 0 && x < W && y >= 0 && y < AREA && pixel(x, y) == ec(20)) return true;
                }
            return false;
        };
        for (const double side : {-1.0, 1.0})
            for (const double t : {-150.0, -70.0, 70.0, 150.0}) {
                const double px = sx + side * half * n.first + t * u.first;
                const double py = sy + side * half * n.second + t * u.second;
                EXPECT_TRUE(drawnNear(px, py, 2)) << "edge at " << px << "," << py;
                EXPECT_FALSE(drawnNear(sx + side * 1.3 * half * n.first + t * u.first,
                                       sy + side * 1.3 * half * n.second + t * u.second, 1))
                    << "beyond the edge";
            }
    }
}

// A sprite whose point lies more than zoom / 32 pixels outside the 2D area, across any one edge, is not
// drawn at all, though its clip circle (radius 800 at zoom 16384 and clip distance 200) would reach into
// the area; at the margin itself its circle's arc shows.
TEST_F(Overhead2dTest, SpritesBeyondTheMarginAreNotDrawn) {
    GenMap map;
    genmap_addSector(map, {{-4000, -4000}, {4000, -4000}, {4000, 4000}, {-4000, 4000}});
    genmap_addSprite(map, 0, 0, 0, 0, 77);
    load(map);
    sprites[0].clipdist = 200;
    // At zoom 16384 a map unit is a pixel; the margin is 512 pixels.
    const struct {
        int32_t x, y;   // the screen point 513 pixels beyond an edge
        int32_t dx, dy; // towards the area
    } cases[] = {{W - 1 + 513, AREA / 2, -1, 0},
                 {-513, AREA / 2, 1, 0},
                 {W / 2, AREA - 1 + 513, 0, -1},
                 {W / 2, -513, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        for (int nearer : {0, 1, 20}) {
            sprites[0].x = c.x + nearer * c.dx - W / 2;
            sprites[0].y = c.y + nearer * c.dy - AREA / 2;
            clearFrame();
            draw2d_sprite(0, 0, 0, 0, 16384);
            EXPECT_EQ(drawnPixels() > 0, nearer > 0) << nearer;
        }
    }
}

// In the side view items are drawn farthest first: of two sprites at one x and y, the higher one (smaller
// z, nearer the eye looking down) shows over the lower one where their glyphs overlap, whatever their
// order in the sprite array. The picture is the lower sprite's glyph drawn alone with the higher one's
// drawn alone over it.
TEST_F(Overhead2dTest, SideViewDrawsTheNearerOfTwoSpritesOnTop) {
    GenMap map;
    genmap_addSector(map, {{-30000, -30000}, {30000, -30000}, {30000, 30000}, {-30000, 30000}});
    genmap_addSprite(map, 0, 600, 200, 0, 78);   // higher: nearer
    genmap_addSprite(map, 0, 600, 200, 300, 79); // lower: farther
    load(map);
    tileSpriteColor[78].normal = 20;
    tileSpriteColor[79].normal = 30;
    sideView = 1;
    sideViewAngle = 100;
    sideViewElevation = 250;
    draw2d_setupSideView();
    auto picture = [&] { return std::vector<uint8_t>(renderview_frame(), renderview_frame() + W * H); };
    for (const int nearer : {0, 1}) {
        SCOPED_TRACE(nearer);
        sprites[nearer].z = 0;
        sprites[1 - nearer].z = 300;
        clearFrame();
        draw2d_sprite(1 - nearer, 0, 0, 0, 4096);
        std::vector<uint8_t> expected = picture();
        clearFrame();
        draw2d_sprite(nearer, 0, 0, 0, 4096);
        const std::vector<uint8_t> top = picture();
        int overlap = 0;
        for (size_t i = 0; i < top.size(); i++)
            if (top[i] != BACK) {
                overlap += expected[i] != BACK && expected[i] != top[i];
                expected[i] = top[i];
            }
        ASSERT_GT(overlap, 3);
        clearFrame();
        draw2d_map(0, 0, 0, 0, 4096);
        const std::vector<uint8_t> shown = picture();
        int wrong = 0;
        for (int y = 0; y < AREA; y++)
            for (int x = W / 2 + 60; x < W; x++) // clear of the position arrow
                wrong += shown[size_t(y * W + x)] != expected[size_t(y * W + x)];
        EXPECT_EQ(wrong, 0);
        // The farther item sorts first; an item is level with itself.
        const int16_t far = int16_t(MAXWALLS + 1 - nearer), near = int16_t(MAXWALLS + nearer);
        EXPECT_LT(draw2d_compareDepth(far, near), 0);
        EXPECT_GT(draw2d_compareDepth(near, far), 0);
        EXPECT_EQ(draw2d_compareDepth(near, near), 0);
    }
    sideView = 0;
}

} // namespace

namespace {

int pulseAt(int tick) {
    return std::abs(sineTable[(tick & 127) * 16] >> 10);
}

// The vertex circle at a wall's first point: radius 2 in ec(15); pointed at (the wall itself, or any wall
// starting at the same point) ec(15) - P / 2 with radius 3 while bit 4 of the tick count is set; a
// highlighted wall's ec(14) - P / 2, drawn even below zoom 256; drawn only while its point lies 2 or more
// pixels inside every edge of the 2D area. The wall runs right from (X, Y), far out in the map.
TEST_F(Overhead2dTest, VertexCircleColourRadiusAndPlace) {
    constexpr int32_t X = 410000, Y = -130000;
    GenMap map;
    genmap_addSector(map, {{X, Y - 800}, {X + 1000, Y - 800}, {X + 1000, Y}, {X, Y}});
    genmap_addSector(map, {{X, Y}, {X + 1000, Y}, {X + 1000, Y + 700}, {X, Y + 700}});
    genmap_joinSectors(map, 0, 1);
    load(map);
    int w = -1, other = -1;
    for (int i = 0; i < numwalls; i++) {
        const wall &a = walls[i], &b = walls[a.point2];
        if (a.x == X && a.y == Y && b.x == X + 1000 && b.y == Y)
            w = i;
        else if (a.x == X && a.y == Y)
            other = i;
    }
    ASSERT_GE(w, 0);
    ASSERT_GE(other, 0);
    editorViewCalls.pointHighlight = [] { return pointed; };
    editorViewCalls.highlightedWalls = []() -> const uint8_t* { return highlightedWallBits; };
    const int P20 = pulseAt(20), P36 = pulseAt(36);
    struct Case {
        const char* name;
        int tick, point;
        bool highlighted;
        int32_t zoom;
        int sx, sy, colour, radius; // colour -1: no circle
    };
    const Case cases[] = {
        {"plain", 20, -1, false, 256, 200, 150, ec(15), 2},
        {"pointed, tick bit 4 set", 20, w, false, 256, 200, 150, ec(15) - (P20 >> 1), 3},
        {"pointed, tick bit 4 clear", 36, w, false, 256, 200, 150, ec(15) - (P36 >> 1), 2},
        {"another wall from the point pointed", 20, other, false, 256, 200, 150, ec(15) - (P20 >> 1), 3},
        {"highlighted, zoom 128", 36, -1, true, 128, 200, 150, ec(14) - (P36 >> 1), 2},
        {"pointed and highlighted", 20, w, true, 256, 200, 150, ec(14) - (P20 >> 1), 3},
        {"zoom 128", 20, -1, false, 128, 200, 150, -1, 0},
        {"2 from the left edge", 20, -1, false, 256, 2, 150, ec(15), 2},
        {"1 from the left edge", 20, -1, false, 256, 1, 150, -1, 0},
        {"3 from the right edge", 20, -1, false, 256, W - 3, 150, ec(15), 2},
        {"2 from the right edge", 20, -1, false, 256, W - 2, 150, -1, 0},
        {"2 from the top", 20, -1, false, 256, 200, 2, ec(15), 2},
        {"1 from the top", 20, -1, false, 256, 200, 1, -1, 0},
        {"3 from the bottom", 20, -1, false, 256, 200, AREA - 3, ec(15), 2},
        {"2 from the bottom", 20, -1, false, 256, 200, AREA - 2, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timer_tickCount = c.tick;
        pointed = c.point;
        std::fill(std::begin(highlightedWallBits), std::end(highlightedWallBits), 0);
        if (c.highlighted) highlightedWallBits[w >> 3] |= uint8_t(1 << (w & 7));
        const int32_t unitsPerPixel = 16384 / c.zoom;
        clearFrame();
        draw2d_wall(w, X - (c.sx - W / 2) * unitsPerPixel, Y - (c.sy - AREA / 2) * unitsPerPixel, 0, c.zoom,
                    0);
        // The wall's line runs along row sy: the circle shows above and below it.
        const int dir = c.sy >= 4 ? -1 : 1;
        if (c.colour < 0) {
            for (int k = 1; k <= 3; k++)
                for (int x = std::max(c.sx - 3, 0); x <= std::min(c.sx + 3, W - 1); x++) {
                    EXPECT_EQ(pixel(x, c.sy + k * dir), BACK) << x << "," << c.sy + k * dir;
                }
        } else {
            EXPECT_EQ(pixel(c.sx, c.sy + c.radius * dir), c.colour);
            EXPECT_EQ(pixel(c.sx, c.sy + (c.radius + 1) * dir), BACK);
            EXPECT_EQ(pixel(c.sx, c.sy + (c.radius - 1) * dir), BACK);
        }
    }
}

// A sprite's colour: its tile's 2D colour for its blocking state, else ec(5) for a blocking sprite, and
// ec(4) outside any sector; pointed at (the sprite itself, or in the flat view any sprite at its x and y)
// it darkens by P / 2 when that tile colour is 8..15 and else brightens by P / 4; a highlighted sprite is
// ec(14) - P / 2. Read off the glyph (circle and angle line) at tick 20.
TEST_F(Overhead2dTest, SpriteColourFollowsItsTileItsBlockingAndTheEditorsMarks) {
    constexpr int32_t X = -220000, Y = 330000;
    GenMap map;
    genmap_addSector(
        map, {{X - 3000, Y - 3000}, {X + 3000, Y - 3000}, {X + 3000, Y + 3000}, {X - 3000, Y + 3000}});
    genmap_addSprite(map, 0, X + 300, Y - 200, 0, 80);
    genmap_addSprite(map, 0, X + 300, Y - 200, 0, 81); // at the same place
    genmap_addSprite(map, 0, X + 300, Y - 400, 0, 81); // at the same x only
    load(map);
    tileSpriteColor[80] = {10, 20};
    tileSpriteColor[81] = {0, 0};
    sprites[0].ang = 512;
    editorViewCalls.pointHighlight = [] { return pointed; };
    editorViewCalls.highlightedSprites = []() -> const uint8_t* { return highlightedSpriteBits; };
    timer_tickCount = 20;
    const int P = pulseAt(20);
    struct Case {
        const char* name;
        uint16_t cstat;
        int16_t tile, sector;
        int point; // sprite pointed at, -1 for none
        bool highlighted;
        int side, expected;
    };
    const Case cases[] = {
        {"its tile's colour", 0, 80, 0, -1, false, 0, ec(10)},
        {"its tile's blocking colour", 1, 80, 0, -1, false, 0, ec(20)},
        {"blocking without a tile colour", 1, 81, 0, -1, false, 0, ec(5)},
        {"in no sector", 1, 80, -1, -1, false, 0, ec(4)},
        {"pointed, tile colour 10", 0, 80, 0, 0, false, 0, ec(10) - (P >> 1)},
        {"pointed, tile colour 20", 1, 80, 0, 0, false, 0, ec(20) + (P >> 2)},
        {"pointed, blocking without a tile colour", 1, 81, 0, 0, false, 0, ec(5) + (P >> 2)},
        {"a sprite at its place pointed", 0, 80, 0, 1, false, 0, ec(10) - (P >> 1)},
        {"a sprite at its place pointed, side view", 0, 80, 0, 1, false, 1, ec(10)},
        {"itself pointed, side view", 0, 80, 0, 0, false, 1, ec(10) - (P >> 1)},
        {"a sprite at its x only pointed", 0, 80, 0, 2, false, 0, ec(10)},
        {"highlighted", 0, 80, 0, -1, true, 0, ec(14) - (P >> 1)},
        {"highlighted and pointed", 0, 80, 0, 0, true, 0, ec(10) - (P >> 1)},
    };
    const SideView view{150, 250, 8192, X, Y, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sprites[0].cstat = c.cstat;
        sprites[0].picnum = c.tile;
        sprites[0].sectnum = c.sector;
        pointed = c.point < 0 ? -1 : c.point + MAXWALLS;
        highlightedSpriteBits[0] = c.highlighted ? 1 : 0;
        sideView = c.side;
        sideViewAngle = 150;
        sideViewElevation = 250;
        draw2d_setupSideView();
        clearFrame();
        draw2d_sprite(0, X, Y, 0, 8192);
        double sx = W / 2 + 150, sy = AREA / 2 - 100;
        if (c.side) std::tie(sx, sy) = view(X + 300, Y - 200, 0);
        int shown = 0, other = 0;
        for (int y = int(sy) - 6; y <= int(sy) + 6; y++)
            for (int x = int(sx) - 6; x <= int(sx) + 6; x++) {
                shown += pixel(x, y) == uint8_t(c.expected);
                other += pixel(x, y) != BACK && pixel(x, y) != uint8_t(c.expected);
            }
        EXPECT_GT(shown, 10);
        EXPECT_EQ(other, 0);
    }
    sideView = 0;
}

// A wall sprite's glyph against the line walk written here, outside its radius-4 circle: the angle line
// from S to S + (xl, yl), xl = (cos a * zoom >> 11) / 768; a two-sided one's back line to S - (xl, yl) / 8
// (divided by 6144 instead); its extent from S to S +- d, d = ((-sin a * zoom >> 13) * wd / 4096, (cos a *
// zoom >> 13) * wd / 4096), wd = xrepeat * width / 64. With cstat 0x100 the angle line has copies one
// pixel above, below, left and right; the back line and a short front line to S + (xl, yl) / 8 (a
// one-sided sprite's angle line instead) copies offset by -(M, N) and +(M, N), (M, N) = (1, 0) when
// (a + 256) >> 9 is odd, else (0, 1); and each extent line copies one pixel off in all eight directions.
TEST_F(Overhead2dTest, WallSpriteGlyphMatchesItsLinesPixelByPixel) {
    constexpr int TILE = 300;
    constexpr int32_t X = 150000, Y = -260000;
    tiles_setSize(TILE, 24, 40);
    tileSpriteColor[TILE].normal = 20;
    GenMap map;
    genmap_addSector(
        map, {{X - 4000, Y - 4000}, {X + 4000, Y - 4000}, {X + 4000, Y + 4000}, {X - 4000, Y + 4000}});
    genmap_addSprite(map, 0, X, Y, 0, TILE);
    load(map);
    sprites[0].xrepeat = 48;
    sprites[0].yrepeat = 80;
    const struct {
        uint16_t cstat;
        int16_t angle;
    } cases[] = {{0x10, 300},  {0x110, 100},  {0x110, 1300}, {0x110, 300},
                 {0x110, 900}, {0x150, 1800}, {0x150, 700},  {0x50, 100}};
    constexpr int32_t zoom = 16384;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cstat " << c.cstat << " angle " << c.angle);
        sprites[0].cstat = c.cstat;
        sprites[0].ang = c.angle;
        clearFrame();
        draw2d_sprite(0, X, Y, 0, zoom);
        const int64_t a = c.angle, cs = sineTable[(a + 512) & 2047], sn = sineTable[a & 2047];
        const int64_t xl = ((cs * zoom) >> 11) / 768, yl = ((sn * zoom) >> 11) / 768;
        const int64_t xl8 = ((cs * zoom) >> 11) / 6144, yl8 = ((sn * zoom) >> 11) / 6144;
        const int64_t dx = ((-sn * zoom) >> 13) * 18 / 4096, dy = ((cs * zoom) >> 13) * 18 / 4096;
        const int64_t M = ((a + 256) >> 9) & 1, N = 1 - M;
        const bool thick = c.cstat & 0x100, twoSided = !(c.cstat & 0x40);
        const int64_t sx = W / 2, sy = AREA / 2;
        std::vector<uint8_t> expected(size_t(W) * H, BACK);
        auto add = [&](int64_t ex, int64_t ey, int64_t ox, int64_t oy) {
            for (const auto& [x, y] : lineWalk(sx + ox, sy + oy, sx + ex + ox, sy + ey + oy))
                expected[size_t(y * W + x)] = uint8_t(ec(20));
        };
        add(xl, yl, 0, 0);
        if (thick)
            for (const auto& [ox, oy] : {std::pair{0, -1}, {0, 1}, {-1, 0}, {1, 0}})
                add(xl, yl, ox, oy);
        if (twoSided) add(-xl8, -yl8, 0, 0);
        for (const int64_t sign : {-1, 1})
            if (thick && twoSided) {
                add(-xl8, -yl8, sign * M, sign * N);
                add(xl8, yl8, sign * M, sign * N);
            } else if (thick) {
                add(xl, yl, sign * M, sign * N);
            }
        for (const int64_t sign : {-1, 1}) {
            add(sign * dx, sign * dy, 0, 0);
            if (thick)
                for (int ox = -1; ox <= 1; ox++)
                    for (int oy = -1; oy <= 1; oy++)
                        if (ox || oy) add(sign * dx, sign * dy, ox, oy);
        }
        int wrong = 0, compared = 0;
        for (int y = 0; y < AREA; y++)
            for (int x = 0; x < W; x++) {
                if ((x - sx) * (x - sx) + (y - sy) * (y - sy) <= 36) continue;
                compared += expected[size_t(y * W + x)] != BACK;
                if (pixel(x, y) != expected[size_t(y * W + x)] && wrong++ == 0)
                    ADD_FAILURE() << "first difference at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(compared, 300);
    }
}

// A floor sprite's glyph against the line walk written here, outside its radius-4 circle: the angle line
// (solid, with copies one pixel above, below, left and right under cstat 0x100), then with the dash
// pattern 0xCFCFCFCF (pattern bit i & 31 for step i of a line's walk) the four edges between the corners
// S +- ax +- bx, ax = (hy cos a, hy sin a) >> 14, bx = (hx sin a, -hx cos a) >> 14, each with the same four
// copies under 0x100, and a line from S to each corner. A sloped sprite's hy is hy * 4096 / isqrt(h^2 +
// 4096^2) with the slope h from its offsets.
TEST_F(Overhead2dTest, FloorSpriteGlyphMatchesItsDashedLinesPixelByPixel) {
    constexpr int TILE = 300;
    constexpr int32_t X = -150000, Y = 260000;
    tiles_setSize(TILE, 24, 40);
    tileSpriteColor[TILE].normal = 20;
    GenMap map;
    genmap_addSector(
        map, {{X - 4000, Y - 4000}, {X + 4000, Y - 4000}, {X + 4000, Y + 4000}, {X - 4000, Y + 4000}});
    genmap_addSprite(map, 0, X, Y, 0, TILE);
    load(map);
    sprites[0].xrepeat = 48;
    sprites[0].yrepeat = 80;
    const struct {
        uint16_t cstat;
        int16_t angle;
    } cases[] = {{0x20, 300}, {0x120, 700}, {0x130, 1900}};
    constexpr int32_t zoom = 6144;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cstat " << c.cstat << " angle " << c.angle);
        sprites[0].cstat = c.cstat;
        sprites[0].ang = c.angle;
        sprites[0].xoffset = 0x34;
        sprites[0].yoffset = 0x0A; // slope 0x0A34 when sloped
        clearFrame();
        draw2d_sprite(0, X, Y, 0, zoom);
        const int64_t a = c.angle, cs = sineTable[(a + 512) & 2047], sn = sineTable[a & 2047];
        const int64_t xl = ((cs * zoom) >> 11) / 768, yl = ((sn * zoom) >> 11) / 768;
        const int64_t hx = ((18 * zoom) >> 10) >> 1;
        int64_t hy = ((50 * zoom) >> 10) >> 1;
        if ((c.cstat & 0x30) == 0x30) hy = hy * 4096 / int64_t(std::sqrt(0x0A34 * 0x0A34 + 4096.0 * 4096.0));
        const int64_t ax = (hy * cs) >> 14, ay = (hy * sn) >> 14, bx = (hx * sn) >> 14, by = (-hx * cs) >> 14;
        const bool thick = c.cstat & 0x100;
        const int64_t sx = W / 2, sy = AREA / 2;
        std::vector<uint8_t> expected(size_t(W) * H, BACK);
        auto add = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool dashed) {
            const auto walk = lineWalk(x1, y1, x2, y2);
            for (size_t i = 0; i < walk.size(); i++)
                if (!dashed || (0xCFCFCFCFu >> (i & 31)) & 1)
                    expected[size_t(walk[i].second * W + walk[i].first)] = uint8_t(ec(20));
        };
        const std::pair<int64_t, int64_t> copies[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        add(sx, sy, sx + xl, sy + yl, false);
        if (thick)
            for (const auto& [ox, oy] : copies)
                add(sx + ox, sy + oy, sx + xl + ox, sy + yl + oy, false);
        const int64_t cx[4] = {sx + ax + bx, sx + ax - bx, sx - ax - bx, sx - ax + bx};
        const int64_t cy[4] = {sy + ay + by, sy + ay - by, sy - ay - by, sy - ay + by};
        for (int k = 0; k < 4; k++) {
            add(cx[k], cy[k], cx[(k + 1) & 3], cy[(k + 1) & 3], true);
            if (thick)
                for (const auto& [ox, oy] : copies)
                    add(cx[k] + ox, cy[k] + oy, cx[(k + 1) & 3] + ox, cy[(k + 1) & 3] + oy, true);
        }
        for (int k = 0; k < 4; k++)
            add(sx, sy, cx[k], cy[k], true);
        int wrong = 0, compared = 0;
        for (int y = 0; y < AREA; y++)
            for (int x = 0; x < W; x++) {
                if ((x - sx) * (x - sx) + (y - sy) * (y - sy) <= 36) continue;
                compared += expected[size_t(y * W + x)] != BACK;
                if (pixel(x, y) != expected[size_t(y * W + x)] && wrong++ == 0)
                    ADD_FAILURE() << "first difference at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(compared, 500);
    }
}

} // namespace
