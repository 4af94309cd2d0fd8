// The textured overhead map: the 4096-sector grid against the sector each pixel's sample point lies in
// (worked out here by exact integer arithmetic from the projection's scale), its edge cases, and the
// corners of floor sprites against hand-worked rectangles.

#include "engine/draw2d/textured2d.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/floorcorners.h"
#include "engine/draw2d/polyfill.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "tests/view3d/render_testutil.h"
#include "tests/support/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace {

using rendertest::floorColour;
using rendertest::SENTINEL;

class Textured2dTest : public rendertest::RenderTest {
protected:
    void showAll() { std::memset(shownSectors, 0xFF, sizeof shownSectors); }
    int countColour(int colour) {
        int count = 0;
        for (int y = 0; y < renderview_height(); y++)
            for (int x = 0; x < renderview_width(); x++)
                count += pixel(x, y) == colour;
        return count;
    }
    // Draws the frame centred on (viewX, viewY) and checks sprite 0, a floor sprite of a width x height tile,
    // against its corner model: the texture's axes run from corner 0 along the sides to corners 1 (u, the
    // tile's width) and 3 (v, its height), so the sample point S of a pixel shows texel
    // (floor(w (S - K0).E / |E|^2), floor(h (S - K0).F / |F|^2)), E = K1 - K0 and F = K3 - K0 from the
    // sprite's integer corners; an x-flip reverses u. Pixel (c, r) samples the screen point (c + 1, r + 1)
    // pixels from the frame's top left. The tile is read in cells of block x block texels: a pixel more than
    // a pixel inside the corners and more than margin texels from a cell border must show colour(cell u,
    // cell v), at least minChecked such pixels; nothing may be drawn more than a pixel outside the corners.
    // Both sides of the sprite must be longer than minSide units. A sloped sprite's corners are placed with
    // the given slope.
    template <typename Colour>
    void expectFloorSpriteFollowsItsCorners(int32_t viewX, int32_t viewY, int zoom, int angle, int w, int h,
                                            int block, double margin, int minChecked, double minSide,
                                            Colour colour, int32_t slope = 0) {
        int32_t kx[4] = {sprites[0].x}, ky[4] = {sprites[0].y};
        floorSpriteCorners(&sprites[0], &kx[0], &kx[1], &kx[2], &kx[3], &ky[0], &ky[1], &ky[2], &ky[3],
                           slope);
        const double ex = kx[1] - kx[0], ey = ky[1] - ky[0], fx = kx[3] - kx[0], fy = ky[3] - ky[0];
        const double cross = ex * fy - ey * fx, lenE = std::hypot(ex, ey), lenF = std::hypot(fx, fy);
        ASSERT_GT(std::min(lenE, lenF), minSide);
        clearFrame();
        drawTextured2dMap(viewX, viewY, zoom, int16_t(angle));
        const double unitsPerPixel = 16384.0 / zoom;
        const double cs = std::sin((2048 - angle) * M_PI / 1024), sn = std::sin((1536 - angle) * M_PI / 1024);
        const bool xFlip = (sprites[0].cstat & 0x4) != 0;
        int checked = 0, wrong = 0, outside = 0;
        double worstV = 0;
        for (int r = 0; r < 240; r++)
            for (int c = 0; c < 320; c++) {
                const double sx = (c + 1 - 160) * unitsPerPixel, sy = (r + 1 - 120) * unitsPerPixel;
                const double qx = viewX + sx * cs + sy * sn - kx[0], qy = viewY + sy * cs - sx * sn - ky[0];
                // Affine coordinates along the sides, for the distance to each side.
                const double al = (qx * fy - qy * fx) / cross, be = (ex * qy - ey * qx) / cross;
                const double dist =
                    std::min({al * std::abs(cross) / lenF, (1 - al) * std::abs(cross) / lenF,
                              be * std::abs(cross) / lenE, (1 - be) * std::abs(cross) / lenE});
                if (dist < -unitsPerPixel) {
                    outside += pixel(c, r) != SENTINEL;
                    continue;
                }
                if (dist <= unitsPerPixel) continue;
                double u = w * (qx * ex + qy * ey) / (lenE * lenE);
                const double v = h * (qx * fx + qy * fy) / (lenF * lenF);
                if (xFlip) u = w - u;
                const double fu = u - block * std::floor(u / block), fv = v - block * std::floor(v / block);
                if (fu < margin || fu > block - margin || fv < margin || fv > block - margin) continue;
                const int wantU = std::clamp(int(std::floor(u / block)), 0, w / block - 1),
                          wantV = std::clamp(int(std::floor(v / block)), 0, h / block - 1);
                checked++;
                if (pixel(c, r) != colour(wantU, wantV)) {
                    wrong++;
                    worstV = v;
                }
            }
        EXPECT_GT(checked, minChecked);
        EXPECT_EQ(wrong, 0) << "v " << worstV;
        EXPECT_EQ(outside, 0);
    }
};

// Zoom 1024: one pixel is 16 map units, one sub-pixel (1/4096) 1/256 of a unit. Pixel (c, r) samples
// the point (c * 4096 + 4095, r * 4096 + 4095) sub-pixels; with the map point (px, py) at the screen
// centre (xdim * 2048, ydim * 2048), that is map x = px + (Xs - xdim * 2048) / 256.
TEST_F(Textured2dTest, GridOf4096SectorsFillsEveryPixelOverASectorAndNoneOutside) {
    load(genmap_grid(4096));
    ASSERT_EQ(numsectors, 4096);
    openFrame(640, 480);
    const int area = 480 - 26;
    renderview_setWindow(0, 0, 639, area - 1);
    struct View {
        int32_t px, py;
    };
    // The centre near the grid's top-left corner and near its bottom-right one: both show the edge.
    for (const View view :
         {View{3000, 2000}, View{64 * 1024 - 5000, 64 * 1024 - 1000}, View{32768 + 7, 30000 + 3}}) {
        clearFrame();
        showAll();
        drawTextured2dMap(view.px, view.py, 1024, 1536);
        int over = 0;
        for (int r = 0; r < 480; r++)
            for (int c = 0; c < 640; c++) {
                const int64_t mx256 = int64_t(view.px) * 256 + (int64_t(c) * 4096 + 4095 - 640 * 2048);
                const int64_t my256 = int64_t(view.py) * 256 + (int64_t(r) * 4096 + 4095 - 480 * 2048);
                const int64_t col = mx256 >= 0 ? mx256 / (1024 * 256) : -1;
                const int64_t row = my256 >= 0 ? my256 / (1024 * 256) : -1;
                const bool inside = r < area && col >= 0 && col < 64 && row >= 0 && row < 64;
                const int expected = inside ? floorColour(int(row * 64 + col)) : SENTINEL;
                over += inside;
                ASSERT_EQ(pixel(c, r), expected) << "pixel " << c << "," << r << " view " << view.px;
            }
        EXPECT_GT(over, 1000);
    }
}

TEST_F(Textured2dTest, UnrotatedPointLandsAtItsOffsetFromTheCentre) {
    // A two-unit square sector at (100, 50) from the centre point, zoom 16384 (a unit is a pixel). (A
    // one-unit square is too small for the collinearity test, which halves the corner's cross product.)
    GenMap map;
    genmap_addSector(map, {{1100, 1050}, {1102, 1050}, {1102, 1052}, {1100, 1052}});
    load(map);
    openFrame(320, 240);
    clearFrame();
    showAll();
    drawTextured2dMap(1000, 1000, 16384, 1536);
    EXPECT_EQ(pixel(160 + 100, 120 + 50), floorColour(0));
    EXPECT_EQ(pixel(160 + 101, 120 + 51), floorColour(0));
    EXPECT_EQ(countColour(floorColour(0)), 4);
}

struct FloorCase {
    const char* name;
    uint16_t floorstat;
    bool filled;
};

TEST_F(Textured2dTest, FloorKindsThatAreAndAreNotFilled) {
    const FloorCase cases[] = {
        {"plain floor", 0, true},
        {"parallaxed floor", 1, false},
        {"room-over-room floor", 0x400, false},
        {"room-over-room floor with 0x80", 0x480, true},
        {"room-over-room floor with 0x100", 0x500, true},
    };
    for (const FloorCase& test : cases) {
        GenMap map;
        genmap_addSector(map, {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}});
        load(map);
        sectors[0].floorstat = test.floorstat;
        openFrame(320, 240);
        clearFrame();
        showAll();
        const uint32_t before = sectorChangeCount[0];
        drawTextured2dMap(512, 512, 4096, 1536);
        EXPECT_EQ(countColour(floorColour(0)) > 0, test.filled) << test.name;
        EXPECT_EQ(sectorChangeCount[0] - before, (test.floorstat & 0x400) ? 2u : 1u) << test.name;
        EXPECT_EQ(sectorSeen[0] & 1, (test.floorstat & 0x400) && !(test.floorstat & 0x180) ? 0 : 1)
            << test.name;
    }
}

TEST_F(Textured2dTest, HiddenSectorsAreNotDrawn) {
    load(genmap_grid(4));
    openFrame(320, 240);
    clearFrame();
    std::memset(shownSectors, 0, sizeof shownSectors);
    shownSectors[0] = 0x2; // sector 1 only
    drawTextured2dMap(1024, 1024, 4096, 1536);
    EXPECT_GT(countColour(floorColour(1)), 0);
    EXPECT_EQ(countColour(floorColour(0)), 0);
    EXPECT_EQ(countColour(floorColour(2)), 0);
}

TEST_F(Textured2dTest, FirstWallOfLengthZeroSkipsAlignedFloor) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}});
    load(map);
    sectors[0].floorstat = 0x40;
    openFrame(320, 240);
    clearFrame();
    showAll();
    drawTextured2dMap(512, 512, 4096, 1536);
    EXPECT_EQ(countColour(floorColour(0)), 0);
    sectors[0].floorstat = 0;
    drawTextured2dMap(512, 512, 4096, 1536);
    EXPECT_GT(countColour(floorColour(0)), 0);
}

TEST_F(Textured2dTest, FloorSpritesLowestFirstAndHiddenKindsLeftOut) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2048, 2048, 0, 40);
    genmap_addSprite(map, 0, 2048, 2048, 1024, 41);
    // 60 pixels left and right of the centre at zoom 16384: well inside the 320 x 240 frame.
    genmap_addSprite(map, 0, 1988, 2048, 0, 42);
    genmap_addSprite(map, 0, 2108, 2048, 0, 43);
    load(map);
    for (int i = 0; i < 4; i++) {
        sprites[i].cstat = 0x20;
        sprites[i].xrepeat = sprites[i].yrepeat = 4; // 16 units: 16 pixels at zoom 16384
    }
    sprites[2].cstat = 0x20 | 0x48; // one-sided and facing down
    sprites[3].cstat = 0x20 | 0x8000;
    openFrame(320, 240);
    clearFrame();
    showAll();
    drawTextured2dMap(2048, 2048, 16384, 1536);
    // The sprite at z 0 is drawn after (over) the one at z 1024 in the same place.
    EXPECT_EQ(pixel(160, 120), 40);
    EXPECT_EQ(countColour(41), 0);
    EXPECT_EQ(countColour(42), 0);
    EXPECT_EQ(countColour(43), 0);
    EXPECT_EQ(countColour(40), 16 * 16);
    // Without the bits that hide them, the same two sprites are drawn where they stand.
    sprites[2].cstat = 0x20 | 0x40; // one-sided, facing up
    sprites[3].cstat = 0x20;
    clearFrame();
    drawTextured2dMap(2048, 2048, 16384, 1536);
    EXPECT_EQ(countColour(42), 16 * 16);
    EXPECT_EQ(countColour(43), 16 * 16);
    EXPECT_EQ(pixel(100, 120), 42);
    EXPECT_EQ(pixel(220, 120), 43);
    // Lowest first: moved apart a little, the sprite at z 1024 shows only where the one at z 0 is not.
    sprites[1].x = 2056;
    clearFrame();
    drawTextured2dMap(2048, 2048, 16384, 1536);
    EXPECT_EQ(countColour(40), 16 * 16);
    EXPECT_EQ(countColour(41), 8 * 16);
    // A sprite with no length along either one of its sides covers nothing and is left out whole.
    for (const auto& [xrepeat, yrepeat] : {std::pair{0, 4}, std::pair{4, 0}}) {
        sprites[0].xrepeat = uint8_t(xrepeat);
        sprites[0].yrepeat = uint8_t(yrepeat);
        clearFrame();
        drawTextured2dMap(2048, 2048, 16384, 1536);
        EXPECT_EQ(countColour(40), 0) << xrepeat << " x " << yrepeat;
        EXPECT_EQ(countColour(41), 16 * 16) << xrepeat << " x " << yrepeat;
    }
}

TEST_F(Textured2dTest, AspectIsRestoredAfterTheDraw) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}});
    load(map);
    openFrame(640, 480);
    showAll();
    setaspect(70000, 50000);
    r_usenewaspect = 1;
    drawTextured2dMap(512, 512, 4096, 1536);
    EXPECT_EQ(viewRange, 70000);
    EXPECT_EQ(viewAspect, 50000);
    r_usenewaspect = 0;
    drawTextured2dMap(512, 512, 4096, 1536);
    EXPECT_EQ(viewRange, 65536);
    EXPECT_EQ(viewAspect, int32_t(65536LL * 480 * 320 / (640 * 200)));
}

TEST_F(Textured2dTest, SectorWithMoreThanTheListsHoldIsSkippedWithOneLogLine) {
    // A saw-toothed sector of POLY_CAPACITY + 8 points, none of them on a straight line.
    std::vector<GenPoint> points;
    const int n = POLY_CAPACITY + 8;
    for (int i = 0; i < n - 2; i++)
        points.push_back({i * 4, (i & 1) ? 8 : 0});
    points.push_back({(n - 3) * 4, 4096});
    points.push_back({0, 4096});
    GenMap map;
    genmap_addSector(map, points);
    load(map);
    openFrame(320, 240);
    clearFrame();
    showAll();
    LogCapture log;
    drawTextured2dMap(16384, 2048, 1024, 1536);
    EXPECT_EQ(countColour(floorColour(0)), 0);
    EXPECT_EQ(log.count(LOG_WARNING), 1);
}

struct CornerCase {
    const char* name;
    int16_t ang;
    uint16_t cstat;
    int8_t xoffset, yoffset;
    int32_t slope;
    int32_t x[4], y[4];
};

TEST_F(Textured2dTest, FloorSpriteCorners) {
    // Tile 5 is 16 x 16 with no offsets; repeats 64 make the picture 256 units square. Angle 0: cos 1,
    // sin 0: corner 0 = (x + 128, y - 128), then +256 in y, then -256 in x.
    const CornerCase cases[] = {
        {"angle 0", 0, 0x20, 0, 0, 0, {1128, 1128, 872, 872}, {872, 1128, 1128, 872}},
        {"angle 512", 512, 0x20, 0, 0, 0, {1128, 872, 872, 1128}, {1128, 1128, 872, 872}},
        // An x offset of 4 texels moves the rectangle by 4 * 16 units along the picture's width.
        {"angle 0, x offset 4", 0, 0x20, 4, 0, 0, {1128, 1128, 872, 872}, {808, 1064, 1064, 808}},
        {"angle 0, x offset 4, flipped", 0, 0x24, 4, 0, 0, {1128, 1128, 872, 872}, {936, 1192, 1192, 936}},
        // A sloped sprite ignores its offsets; slope 4096 shortens the height side by 1 / sqrt(2).
        {"angle 0, slope 4096", 0, 0x30, 4, 0, 4096, {1090, 1090, 909, 909}, {872, 1128, 1128, 872}},
    };
    openFrame(320, 240);
    for (const CornerCase& test : cases) {
        tsprite spr{};
        spr.x = 1000;
        spr.y = 1000;
        spr.picnum = 5;
        spr.ang = test.ang;
        spr.cstat = test.cstat;
        spr.xoffset = test.xoffset;
        spr.yoffset = test.yoffset;
        spr.xrepeat = spr.yrepeat = 64;
        int32_t x[4] = {spr.x}, y[4] = {spr.y};
        floorSpriteCorners(&spr, &x[0], &x[1], &x[2], &x[3], &y[0], &y[1], &y[2], &y[3], test.slope);
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(x[k], test.x[k], 1) << test.name << " corner " << k;
            EXPECT_NEAR(y[k], test.y[k], 1) << test.name << " corner " << k;
        }
    }
}

std::vector<int32_t> glFills;
std::vector<uint32_t> glOrientations;

TEST_F(Textured2dTest, CollinearPointIsLeftOutAndGlModesHandTheFillToTheirRenderer) {
    // A square with an extra point on its top side: in the middle of it (dropped), then 64 units above
    // it (a corner of its own). Zoom 2048 shows the whole 1024-unit square in 128 pixels, so that the
    // window clip leaves every side in place. Then a quadrilateral far out in the map, off the axes, whose
    // second corner has a cross product of exactly 2^32 (sides (70127, 9137) and (-4924, 60604)), and one
    // whose second side is twice as long (2^33): each a corner of its own, which a product kept in 32 bits
    // would take for a straight line. The GL renderers get
    // every corner and the floor's orientation bits (their translucency); the 8-bit fill covers the outline.
    prismCalls.fillPolygon = [](int32_t n) {
        glFills.push_back(n);
        glOrientations.push_back(drawOrientation);
    };
    lusterCalls.fillPolygon = [](int32_t n) {
        glFills.push_back(-n);
        glOrientations.push_back(drawOrientation);
    };
    struct Outline {
        const char* name;
        std::vector<GenPoint> points;
        int32_t corners, px, py, zoom, angle;
    };
    const Outline outlines[] = {
        {"collinear point", {{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 4, 512, 512, 2048, 1536},
        {"point 64 units above",
         {{0, 0}, {512, -64}, {1024, 0}, {1024, 1024}, {0, 1024}},
         5,
         512,
         512,
         2048,
         1536},
        {"far out, cross product 2^32",
         {{-493021, 428317}, {-422894, 437454}, {-427818, 498058}, {-499311, 489970}},
         4,
         -460761,
         463449,
         36,
         1236},
        {"far out, cross product 2^33",
         {{-493021, 428317}, {-352767, 446591}, {-357691, 507195}, {-499311, 489970}},
         4,
         -425697,
         468018,
         20,
         1236},
    };
    for (const Outline& outline : outlines) {
        SCOPED_TRACE(outline.name);
        GenMap map;
        genmap_addSector(map, outline.points);
        load(map);
        sectors[0].floorstat = 0x180;
        sectors[0].ceilingstat = 0x1;
        openFrame(320, 240);
        clearFrame();
        showAll();
        glFills.clear();
        glOrientations.clear();
        currentRendmode = 3;
        videoModeTag = VIDEO_MODE_TAG_3D;
        drawTextured2dMap(outline.px, outline.py, outline.zoom, int16_t(outline.angle));
        currentRendmode = 4;
        drawTextured2dMap(outline.px, outline.py, outline.zoom, int16_t(outline.angle));
        currentRendmode = 0;
        videoModeTag = 0;
        EXPECT_EQ(glFills, (std::vector<int32_t>{outline.corners, -outline.corners}));
        EXPECT_EQ(glOrientations, (std::vector<uint32_t>{0x180, 0x180}));
        EXPECT_EQ(countColour(floorColour(0)), 0); // nothing drawn into the 8-bit frame

        // In the 8-bit frame: pixel (c, r) samples the screen point (c + 1, r + 1) pixels from the top left;
        // one more than a pixel and a half inside every side is filled, one as far outside any side is not.
        drawTextured2dMap(outline.px, outline.py, outline.zoom, int16_t(outline.angle));
        const double unitsPerPixel = 16384.0 / outline.zoom, margin = 1.5 * unitsPerPixel;
        const double cs = std::sin((2048 - outline.angle) * M_PI / 1024),
                     sn = std::sin((1536 - outline.angle) * M_PI / 1024);
        const size_t n = outline.points.size();
        int inside = 0, wrong = 0;
        for (int r = 0; r < 240; r++)
            for (int c = 0; c < 320; c++) {
                const double sx = (c + 1 - 160) * unitsPerPixel, sy = (r + 1 - 120) * unitsPerPixel;
                const double mx = outline.px + sx * cs + sy * sn, my = outline.py + sy * cs - sx * sn;
                double nearest = 1e300;
                for (size_t k = 0; k < n; k++) {
                    const GenPoint a = outline.points[k], b = outline.points[(k + 1) % n];
                    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
                    nearest = std::min(nearest, (ex * (my - a.y) - ey * (mx - a.x)) / std::hypot(ex, ey));
                }
                if (nearest > margin) {
                    inside++;
                    wrong += pixel(c, r) != floorColour(0);
                } else if (nearest < -margin) {
                    wrong += pixel(c, r) != SENTINEL;
                }
            }
        EXPECT_GT(inside, 10000);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Textured2dTest, FloorAlignedToItsFirstWallKeepsItsTextureWhenTheViewMoves) {
    // Tile 9 becomes a pattern: pixel (x, y) of the 16 x 16 tile is 1 + x + 16 * (y & 7) (never 0).
    GenMap map;
    genmap_addSector(map, {{100, 200}, {1124, 200}, {1124, 1224}, {100, 1224}});
    load(map);
    ASSERT_TRUE(tiles_loadTile(9));
    for (int x = 0; x < 16; x++)
        for (int y = 0; y < 16; y++)
            tilePixels[9][x * 16 + y] = uint8_t(1 + x + 16 * (y & 7));
    sectors[0].floorpicnum = 9;
    sectors[0].floorstat = 0x40;
    openFrame(320, 240);
    showAll();
    // Zoom 16384: a unit is a pixel. The wall's first point at (100, 200) lands at the centre + (100 - px,
    // 200 - py); move the view by whole pixels and compare the texture near that point.
    std::vector<uint8_t> first;
    for (int shift : {0, 7, 23}) {
        clearFrame();
        drawTextured2dMap(150 + shift, 250 + shift, 16384, 1536);
        const int cx = 160 + 100 - 150 - shift, cy = 120 + 200 - 250 - shift;
        std::vector<uint8_t> patch;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++)
                patch.push_back(pixel(cx + x, cy + y));
        if (first.empty())
            first = patch;
        else
            EXPECT_EQ(patch, first) << shift;
        EXPECT_NE(patch[0], SENTINEL);
    }
    // The wall's start shows the tile's first texel; a floor aligned to the map shows another one there.
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[5 * 20 + 5], 1);
    sectors[0].floorstat = 0;
    clearFrame();
    drawTextured2dMap(150, 250, 16384, 1536);
    EXPECT_NE(pixel(110, 70), 1);
}

TEST_F(Textured2dTest, TranslucentFloorSpriteOperandOrderFollowsCstat0x200) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2048, 2048, 0, 40);
    load(map);
    sprites[0].xrepeat = sprites[0].yrepeat = 4;
    sprites[0].blend = 3;
    // blend[d * 256 + s]: 200 when the first operand is the sprite's colour 40, else 100.
    static uint8_t table[65536];
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            table[a * 256 + b] = uint8_t(a == 40 ? 200 : 100);
    uint8_t* const saved = blendtable[3];
    blendtable[3] = table;
    openFrame(320, 240);
    showAll();
    for (uint16_t reverse : {0, 0x200}) {
        sprites[0].cstat = uint16_t(0x20 | 0x2 | reverse);
        clearFrame();
        drawTextured2dMap(2048, 2048, 16384, 1536);
        EXPECT_EQ(pixel(160, 120), reverse ? 200 : 100) << reverse;
    }
    blendtable[3] = saved;
}

} // namespace

namespace {

// Tile 9 numbered: texel (u, v) of the 16 x 16 tile has colour 1 + u + 16 * (v & 7), so a pixel tells u
// and v & 7.
void numberTile9() {
    ASSERT_TRUE(tiles_loadTile(9));
    for (int u = 0; u < 16; u++)
        for (int v = 0; v < 16; v++)
            tilePixels[9][u * 16 + v] = uint8_t(1 + u + 16 * (v & 7));
}

// The textured overhead map of a floor at zoom 16384 (a map unit is a pixel), unrotated: the texel a
// pixel shows follows the map point under it. A floor aligned to the map has one texel per 16 units (8
// with stat bit 3) whatever the tile's size, u along x and v against y as in the 3D view, panning of 256
// a whole tile; bit 4 reverses u, bit 5 reverses v, bit 2 exchanges the axes (u against y, v along x).
// Tile 9 is made square, wider than tall and taller than wide, so that the two axes' sizes cannot stand in
// for each other. Pixel (c, r) samples the map point (px + c + 1 - 160, py + r + 1 - 120) of a 320 x 240
// frame.
TEST_F(Textured2dTest, FloorTexelsFollowTheMapPointUnderEachPixelForEveryOrientation) {
    GenMap map;
    genmap_addSector(map, {{-4096, -4096}, {4096, -4096}, {4096, 4096}, {-4096, 4096}});
    load(map);
    ASSERT_TRUE(tiles_loadTile(9));
    sectors[0].floorpicnum = 9;
    openFrame(320, 240);
    showAll();
    struct Orientation {
        uint16_t stat;
        uint8_t xpanning, ypanning;
    };
    const Orientation cases[] = {{0, 0, 0},          {0, 64, 0},          {0, 0, 96},     {0x8, 0, 0},
                                 {0x10, 0, 0},       {0x20, 0, 0},        {0x10, 64, 32}, {0x4, 0, 0},
                                 {0x4 | 0x10, 0, 0}, {0x4 | 0x20, 32, 64}};
    struct Shape {
        int width, height;
    };
    for (const Shape shape : {Shape{16, 16}, Shape{32, 8}, Shape{4, 64}}) {
        // Texel (u, v) numbered 1 + (u % um) + um * (v % vm), never 0; the tile's 256 bytes hold each shape.
        const int um = std::min(shape.width, 16), vm = std::min(shape.height, 128 / um);
        tileSize[9].x = int16_t(shape.width);
        tileSize[9].y = int16_t(shape.height);
        tiles_updateSizeBits(9);
        for (int u = 0; u < shape.width; u++)
            for (int v = 0; v < shape.height; v++)
                tilePixels[9][u * shape.height + v] = uint8_t(1 + u % um + um * (v % vm));
        for (const Orientation& o : cases) {
            SCOPED_TRACE(testing::Message()
                         << "tile " << shape.width << " x " << shape.height << " stat " << o.stat
                         << " panning " << int(o.xpanning) << "," << int(o.ypanning));
            sectors[0].floorstat = o.stat;
            sectors[0].floorxpanning = o.xpanning;
            sectors[0].floorypanning = o.ypanning;
            const double unit = (o.stat & 0x8) ? 8 : 16;
            // Unrotated (1536), half a turn (512: both screen axes reversed), a quarter turn (1024: the
            // screen's x runs against the map's y, its y along the map's x) and two slanted views. A
            // screen offset (sx, sy) turns back into the map offset (sx c + sy s, sy c - sx s) with c =
            // sin(2048 - angle) and s = sin(1536 - angle) (angles in 2048ths of a turn).
            for (const auto& [px, py, angle] :
                 {std::tuple{37, -211, 1536}, std::tuple{-1300, 905, 1536}, std::tuple{500, 700, 512},
                  std::tuple{-900, 300, 1024}, std::tuple{200, -100, 1792}, std::tuple{-50, 60, 1236}}) {
                SCOPED_TRACE(angle);
                clearFrame();
                drawTextured2dMap(px, py, 16384, int16_t(angle));
                int checked = 0, wrong = 0;
                for (int r = 0; r < 240; r++)
                    for (int c = 0; c < 320; c++) {
                        const double sx = c + 1 - 160 + 0.5, sy = r + 1 - 120 + 0.5;
                        const double cs = std::sin((2048 - angle) * M_PI / 1024),
                                     sn = std::sin((1536 - angle) * M_PI / 1024);
                        const double mx = px + sx * cs + sy * sn, my = py + sy * cs - sx * sn;
                        double u = mx / unit, v = -my / unit;
                        if (o.stat & 0x4) {
                            u = -my / unit;
                            v = mx / unit;
                        }
                        if (o.stat & 0x10) u = -u;
                        if (o.stat & 0x20) v = -v;
                        u += o.xpanning * shape.width / 256.0;
                        v += o.ypanning * shape.height / 256.0;
                        // Skip pixels within a tenth of a texel of a texel border.
                        const double fu = u - std::floor(u), fv = v - std::floor(v);
                        if (fu < 0.1 || fu > 0.9 || fv < 0.1 || fv > 0.9) continue;
                        const int wantU = int(std::floor(u)) & (shape.width - 1),
                                  wantV = int(std::floor(v)) & (shape.height - 1);
                        checked++;
                        wrong += pixel(c, r) != 1 + wantU % um + um * (wantV % vm);
                    }
                EXPECT_GT(checked, 20000);
                EXPECT_LE(wrong * 100, checked)
                    << wrong << " of " << checked << " at view " << px << "," << py;
            }
        }
    }
}

} // namespace

namespace {

// The floor is filled with the floor's own shade and palette, never the ceiling's (which differ here),
// and a floor aligned to its first wall (a slanted one) and sloped runs its texture across that wall along
// the slope's surface: v stretched by sqrt(1 + (heinum / 4096)^2) against the map distance, whatever the
// ceiling's slope; u along the wall from its first point.
TEST_F(Textured2dTest, TheFloorsOwnShadePaletteAndSlopeAreUsed) {
    GenMap map;
    genmap_addSector(map, {{-300, -900}, {1500, -200}, {1200, 1700}, {-1400, 1300}});
    load(map);
    ASSERT_TRUE(tiles_loadTile(9));
    for (int x = 0; x < 16; x++)
        for (int y = 0; y < 16; y++)
            tilePixels[9][x * 16 + y] = uint8_t(1 + x + 16 * (y & 7));
    sectors[0].floorpicnum = sectors[0].ceilingpicnum = 9;
    openFrame(320, 240);
    showAll();

    // Shade and palette: each palette's shade rows paint one colour per shade, palette 0 from 100, the
    // floor's from 140 and the ceiling's from 180.
    constexpr int FLOOR_PAL = 3, CEILING_PAL = 4;
    maybe_alloc_palookup(FLOOR_PAL);
    maybe_alloc_palookup(CEILING_PAL);
    std::vector<uint8_t> saved(palookup[0], palookup[0] + 256 * shadeCount);
    for (int sh = 0; sh < shadeCount; sh++) {
        std::memset(palookup[0] + 256 * sh, 100 + sh, 256);
        std::memset(palookup[FLOOR_PAL] + 256 * sh, 140 + sh, 256);
        std::memset(palookup[CEILING_PAL] + 256 * sh, 180 + sh, 256);
    }
    sectors[0].floorshade = 5;
    sectors[0].ceilingshade = 17;
    sectors[0].floorpal = FLOOR_PAL;
    sectors[0].ceilingpal = CEILING_PAL;
    clearFrame();
    drawTextured2dMap(0, 300, 16384, 1536);
    EXPECT_EQ(pixel(160, 120), 140 + 5);
    sectors[0].floorpal = 0;
    clearFrame();
    drawTextured2dMap(0, 300, 16384, 1536);
    EXPECT_EQ(pixel(160, 120), 100 + 5);
    std::memcpy(palookup[0], saved.data(), saved.size());
    sectors[0].floorshade = 0;

    const wall& first = walls[sectors[0].wallptr];
    const double wx = first.x, wy = first.y, ex = walls[first.point2].x - wx, ey = walls[first.point2].y - wy;
    const double length = std::hypot(ex, ey);
    for (const auto& [floorHeinum, ceilingHeinum] :
         {std::pair{0, 2500}, std::pair{3000, 0}, std::pair{-2500, 1200}, std::pair{6000, -6000}}) {
        SCOPED_TRACE(testing::Message() << "floor heinum " << floorHeinum << ", ceiling " << ceilingHeinum);
        sectors[0].floorstat = uint16_t(0x40 | (floorHeinum ? 2 : 0));
        sectors[0].ceilingstat = uint16_t(0x40 | (ceilingHeinum ? 2 : 0));
        sectors[0].floorheinum = int16_t(floorHeinum);
        sectors[0].ceilingheinum = int16_t(ceilingHeinum);
        const double stretch = std::sqrt(1 + (floorHeinum / 4096.0) * (floorHeinum / 4096.0));
        clearFrame();
        drawTextured2dMap(0, 300, 16384, 1536); // a unit a pixel, unrotated
        int checked = 0, wrong = 0;
        std::string firstWrong;
        for (int r = 0; r < 240; r++)
            for (int c = 0; c < 320; c++) {
                const double mx = c + 1 - 160 + 0.5, my = 300 + r + 1 - 120 + 0.5;
                const double ox = mx - wx, oy = my - wy;
                if (pixel(c, r) == SENTINEL) continue;
                const double u = (ox * ex + oy * ey) / length / 16;
                const double v = (ex * oy - ey * ox) / length / 16 * stretch;
                const double fu = u - std::floor(u), fv = v - std::floor(v);
                if (fu < 0.1 || fu > 0.9 || fv < 0.1 || fv > 0.9) continue;
                const int want = 1 + (int(std::floor(u)) & 15) + 16 * (int(std::floor(v)) & 7);
                checked++;
                if (pixel(c, r) != want && !wrong++)
                    firstWrong = "pixel " + std::to_string(c) + "," + std::to_string(r) + ": " +
                                 std::to_string(pixel(c, r)) + ", want " + std::to_string(want);
            }
        EXPECT_GT(checked, 20000);
        EXPECT_LE(wrong * 100, checked) << wrong << " of " << checked << "; " << firstWrong;
    }
}

// A floor sprite is shaded six steps darker than its sector's floor (its ceiling under a parallaxed
// ceiling) plus its own shade, within the shade table.
TEST_F(Textured2dTest, FloorSpriteShadeIsItsSectorsPlusItsOwnPlusSix) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2048, 2048, 0, 40);
    load(map);
    sprites[0].cstat = 0x20;
    sprites[0].xrepeat = sprites[0].yrepeat = 4;
    openFrame(320, 240);
    showAll();
    // Each palette's shade rows paint one colour per shade: palette 0 from 100, palette 3 (the floor's in
    // some rows) from 140, palette 5 from 200; palette 7 has no table of its own.
    constexpr int FLOOR_PAL = 3, SPRITE_PAL = 5, NO_TABLE_PAL = 7;
    maybe_alloc_palookup(FLOOR_PAL);
    maybe_alloc_palookup(SPRITE_PAL);
    for (int s = 0; s < shadeCount; s++) {
        std::memset(palookup[0] + 256 * s, 100 + s, 256);
        std::memset(palookup[FLOOR_PAL] + 256 * s, 140 + s, 256);
        std::memset(palookup[SPRITE_PAL] + 256 * s, 200 + s, 256);
    }
    struct Case {
        int8_t floorShade, ceilingShade, spriteShade;
        uint16_t ceilingStat;
        int shade;
        uint8_t floorPal = 0, spritePal = 0;
        int firstColour = 100; // the colour of shade 0 in the palette the sprite is drawn with
    };
    const Case cases[] = {
        {3, 10, 2, 0, 11},
        {3, 10, 2, 1, 18},
        {-20, 0, 4, 0, 0},
        {20, 0, 10, 0, 31},
        // The sprite's own palette, never its floor's.
        {3, 10, 2, 0, 11, FLOOR_PAL, SPRITE_PAL, 200},
        {4, 10, 1, 0, 11, FLOOR_PAL, 0, 100},
        {2, 10, 3, 1, 19, 0, SPRITE_PAL, 200},
        {5, 10, 2, 0, 13, FLOOR_PAL, NO_TABLE_PAL, 100},
    };
    for (const Case& c : cases) {
        sectors[0].floorshade = c.floorShade;
        sectors[0].ceilingshade = c.ceilingShade;
        sectors[0].ceilingstat = c.ceilingStat;
        sectors[0].floorpal = c.floorPal;
        sprites[0].shade = c.spriteShade;
        sprites[0].pal = c.spritePal;
        clearFrame();
        drawTextured2dMap(2048, 2048, 16384, 1536);
        EXPECT_EQ(pixel(160, 120), c.firstColour + c.shade)
            << int(c.floorShade) << " " << int(c.spriteShade) << " palettes " << int(c.floorPal) << " "
            << int(c.spritePal);
    }
}

} // namespace

namespace {

// A sector with a hole (an inner loop) is filled around the hole and not inside it.
TEST_F(Textured2dTest, HoleInASectorIsNotFilled) {
    load(genmap_sectorWithHole()); // -2048..2048 with a hole -512..512
    openFrame(320, 240);
    clearFrame();
    showAll();
    drawTextured2dMap(0, 0, 2048, 1536); // 8 units a pixel: the hole spans 128 pixels
    EXPECT_EQ(pixel(160, 120), SENTINEL);
    EXPECT_EQ(pixel(160 + 40, 120 - 40), SENTINEL);
    EXPECT_EQ(pixel(160 + 100, 120), floorColour(0));
    EXPECT_EQ(pixel(160, 120 + 100), floorColour(0));
    EXPECT_EQ(pixel(10, 10), floorColour(0));
}

// A sector with four holes of their own shapes (a rectangle, a triangle with a point in the middle of a
// side, a slanted quadrilateral, a triangle last), the third filled by a second sector of its own: each
// hole's loop is closed on itself, so every pixel whose sample point lies in the outer loop and in no
// hole shows the first sector's floor, those in the third hole the second sector's, and the other holes
// nothing. The
// reference is an even-odd point-in-polygon test of each pixel's sample point, at a view turned off the
// axes; pixels within two pixels of an edge are not judged.
TEST_F(Textured2dTest, EveryHoleOfASectorWithSeveralIsLeftOpen) {
    using Loop = std::vector<GenPoint>;
    const Loop outer = {{-2600, -2200}, {2500, -2400}, {2300, 2600}, {-2400, 2300}};
    const std::vector<Loop> holes = {{{-1900, -1700}, {-700, -1700}, {-700, -900}, {-1900, -900}},
                                     {{600, -1800}, {1200, -1200}, {1800, -600}, {1900, -1900}},
                                     {{-1400, 500}, {-300, 300}, {200, 1600}, {-1100, 1800}},
                                     {{1200, 1000}, {1900, 1300}, {1500, 1900}}};
    GenMap map;
    genmap_addSector(map, outer);
    for (const Loop& hole : holes)
        genmap_addLoop(map, 0, hole);
    genmap_addSector(map, holes[2]);
    load(map);
    openFrame(320, 240);
    const auto inside = [](const Loop& loop, double x, double y) {
        bool in = false;
        for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
            const double xi = loop[i].x, yi = loop[i].y, xj = loop[j].x, yj = loop[j].y;
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
    const auto edgeDistance = [](const Loop& loop, double x, double y) {
        double best = 1e18;
        for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
            const double ax = loop[j].x, ay = loop[j].y, bx = loop[i].x - ax, by = loop[i].y - ay;
            const double t = std::clamp(((x - ax) * bx + (y - ay) * by) / (bx * bx + by * by), 0.0, 1.0);
            best = std::min(best, std::hypot(x - ax - t * bx, y - ay - t * by));
        }
        return best;
    };
    for (const int angle : {1536, 1700}) {
        SCOPED_TRACE(angle);
        clearFrame();
        showAll();
        const int zoom = 1024, viewX = 100, viewY = 50; // 16 units a pixel
        drawTextured2dMap(viewX, viewY, zoom, int16_t(angle));
        const double unitsPerPixel = 16384.0 / zoom;
        const double cs = std::sin((2048 - angle) * M_PI / 1024), sn = std::sin((1536 - angle) * M_PI / 1024);
        int counts[3] = {}, wrong = 0;
        for (int r = 0; r < 240; r++)
            for (int c = 0; c < 320; c++) {
                const double sx = (c + 1 - 160) * unitsPerPixel, sy = (r + 1 - 120) * unitsPerPixel;
                const double qx = viewX + sx * cs + sy * sn, qy = viewY + sy * cs - sx * sn;
                double near = edgeDistance(outer, qx, qy);
                for (const Loop& hole : holes)
                    near = std::min(near, edgeDistance(hole, qx, qy));
                if (near < 2 * unitsPerPixel) continue;
                int want = SENTINEL, kind = 0;
                if (inside(outer, qx, qy)) {
                    want = floorColour(0), kind = 1;
                    if (inside(holes[0], qx, qy) || inside(holes[1], qx, qy) || inside(holes[3], qx, qy))
                        want = SENTINEL, kind = 0;
                    if (inside(holes[2], qx, qy)) want = floorColour(1), kind = 2;
                }
                counts[kind]++;
                if (pixel(c, r) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << c << ", " << r << " shows " << int(pixel(c, r)) << ", not "
                                  << want;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(counts[0], 4000); // the two open holes and the outside
        EXPECT_GT(counts[1], 20000);
        EXPECT_GT(counts[2], 2000);
    }
}

} // namespace

namespace {

// A floor sprite's texels at zoom 16384, unrotated: the 16 x 16 numbered tile at repeats 32 covers 128 x
// 128 units, 8 per texel, u running from its corner 0 (x + 64, y - 64) toward corner 1 (+y) and v toward
// corner 3 (-x). An x-flip (cstat 0x4) reverses u; a y-flip (0x8) changes nothing here, since it only
// mirrors the tile's y offset and this tile has none.
TEST_F(Textured2dTest, FloorSpriteTexelsAndTheirFlips) {
    GenMap map;
    genmap_addSector(map, {{-4096, -4096}, {4096, -4096}, {4096, 4096}, {-4096, 4096}});
    genmap_addSprite(map, 0, 0, 0, 0, 9);
    load(map);
    numberTile9();
    sectors[0].floorstat = 1; // parallaxed: no floor fill, only the sprite
    sprites[0].xrepeat = sprites[0].yrepeat = 32;
    openFrame(320, 240);
    showAll();
    for (uint16_t flips : {0, 0x4, 0x8, 0xC}) {
        SCOPED_TRACE(testing::Message() << "flips " << flips);
        sprites[0].cstat = uint16_t(0x20 | flips);
        clearFrame();
        // The tile drawn is marked drawn for the art cache and its pixels held at least at the loaded lock;
        // a higher lock is kept.
        tileDrawnBits[9 >> 3] = 0;
        const int lock = (flips & 0x4) ? ART_LOCK_LOADED + 1 : ART_LOCK_DROPPED;
        tileLock[9] = uint8_t(lock);
        drawTextured2dMap(0, 0, 16384, 1536);
        EXPECT_EQ(tileDrawnBits[9 >> 3], 1 << (9 & 7));
        EXPECT_EQ(tileLock[9], std::max(lock, ART_LOCK_LOADED));
        int checked = 0, wrong = 0;
        for (int r = 0; r < 240; r++)
            for (int c = 0; c < 320; c++) {
                // Pixel (c, r) samples the map point (c + 1 - 160, r + 1 - 120) (its centre half a unit on).
                const double mx = c + 1 - 160 + 0.5, my = r + 1 - 120 + 0.5;
                double u = (my + 64) / 8, v = (64 - mx) / 8;
                if (u < 0 || u >= 16 || v < 0 || v >= 16) {
                    if (u < -0.5 || u > 16.5 || v < -0.5 || v > 16.5) {
                        EXPECT_EQ(pixel(c, r), SENTINEL);
                    }
                    continue;
                }
                if (flips & 0x4) u = 16 - u;
                const double fu = u - std::floor(u), fv = v - std::floor(v);
                if (fu < 0.1 || fu > 0.9 || fv < 0.1 || fv > 0.9) continue;
                checked++;
                wrong += pixel(c, r) != 1 + int(u) + 16 * (int(v) & 7);
            }
        EXPECT_GT(checked, 5000);
        EXPECT_EQ(wrong, 0);
    }
}

// A floor sprite in general position: a tile whose sides are not powers of two (12 x 20), one wider than
// tall (32 x 8) and two with just one side a power of two (12 x 16, 16 x 12), unequal repeats, tile and
// sprite offsets, sprite and view turned off the axes, every flip, two zooms. The texture's axes run from
// corner 0 along the sides to corners 1 (u, the tile's width) and 3 (v, its height), so the sample point S of
// a pixel shows texel (floor(w (S - K0).E / |E|^2), floor(h (S - K0).F / |F|^2)), E = K1 - K0 and F = K3 - K0
// from the sprite's integer corners; an x-flip reverses u, a y-flip only mirrors the offsets. Pixel (c, r)
// samples the screen point (c + 1, r + 1) pixels from the frame's top left (its coverage sample is 1/4096
// pixel before that). The fill keeps the texture origin to 1/1024 of a tile and the gradients to about 2^-20
// of a tile a pixel, well under 0.05 texel over the frame, so a pixel inside the corners by more than one
// pixel and more than 0.05 texel from a texel border shows exactly the model's texel, and no pixel is drawn
// farther than one pixel outside the corners.
TEST_F(Textured2dTest, FloorSpriteTexelsFollowItsCornersInGeneralPosition) {
    GenMap map;
    genmap_addSector(map, {{-4096, -4096}, {4096, -4096}, {4096, 4096}, {-4096, 4096}});
    genmap_addSprite(map, 0, 37, -21, 0, 9);
    load(map);
    ASSERT_TRUE(tiles_loadTile(9));
    sectors[0].floorstat = 1; // parallaxed: no floor fill, only the sprite
    tileAnim[9].xOffset = 2;
    tileAnim[9].yOffset = -3;
    sprites[0].xoffset = -5;
    sprites[0].yoffset = 4;
    openFrame(320, 240);
    showAll();
    struct Shape {
        int width, height, xrepeat, yrepeat;
    };
    for (const Shape shape :
         {Shape{12, 20, 37, 23}, Shape{32, 8, 13, 51}, Shape{12, 16, 29, 31}, Shape{16, 12, 27, 37}}) {
        const int w = shape.width, h = shape.height, um = std::min(w, 16), vm = std::min(h, 128 / um);
        tileSize[9].x = int16_t(w);
        tileSize[9].y = int16_t(h);
        tiles_updateSizeBits(9);
        for (int u = 0; u < w; u++)
            for (int v = 0; v < h; v++)
                tilePixels[9][u * h + v] = uint8_t(1 + u % um + um * (v % vm));
        sprites[0].xrepeat = uint8_t(shape.xrepeat);
        sprites[0].yrepeat = uint8_t(shape.yrepeat);
        for (const int spriteAngle : {0, 300, 1100}) {
            sprites[0].ang = int16_t(spriteAngle);
            for (const uint16_t flips : {0, 0x4, 0x8, 0xC}) {
                sprites[0].cstat = uint16_t(0x20 | flips);
                for (const auto& [zoom, angle] : {std::pair{16384, 1536}, std::pair{16384, 1236},
                                                  std::pair{23000, 700}, std::pair{11000, 1960}}) {
                    SCOPED_TRACE(testing::Message()
                                 << "tile " << w << " x " << h << " sprite angle " << spriteAngle << " flips "
                                 << flips << " zoom " << zoom << " view " << angle);
                    ASSERT_NO_FATAL_FAILURE(expectFloorSpriteFollowsItsCorners(
                        5, 9, zoom, angle, w, h, 1, 0.05, 3000, 0,
                        [um, vm](int u, int v) { return 1 + u % um + um * (v % vm); }));
                }
            }
        }
    }
}

// A floor sprite whose sides pass 32,768 units, far out in the map: a 1000 x 700 tile at repeats 255 and 200
// (63,750 x 35,000 units) around (400,000, -300,000), turned off the axes, at zooms that fit it in the frame.
// The squares of such sides pass 32 bits, so this checks the mapping against the same corner model as above;
// so do smaller repeats with sides of about 23,250 and 10,000 units, where a gradient taken through a
// truncated reciprocal of the side's square is already several per cent off.
// The fill keeps the texture origin only to 1/1024 of a tile (about a texel here), so the tile is painted in
// blocks of 100 x 100 texels and a pixel more than a pixel inside the corners and more than 3 texels from a
// block border must show the model's block; nothing is drawn more than a pixel outside the corners.
TEST_F(Textured2dTest, FloorSpriteWithSidesPast32768UnitsKeepsItsTextureFarOut) {
    const int32_t cx = 400000, cy = -300000;
    GenMap map;
    genmap_addSector(map, {{cx - 100000, cy - 100000},
                           {cx + 100000, cy - 100000},
                           {cx + 100000, cy + 100000},
                           {cx - 100000, cy + 100000}});
    genmap_addSprite(map, 0, cx + 37, cy - 21, 0, 9);
    load(map);
    ASSERT_TRUE(tiles_loadTile(9));
    sectors[0].floorstat = 1; // parallaxed: no floor fill, only the sprite
    const int w = 1000, h = 700, block = 100, blocksU = w / block;
    std::vector<uint8_t> bigTile(size_t(w) * h);
    for (int u = 0; u < w; u++)
        for (int v = 0; v < h; v++)
            bigTile[size_t(u) * h + v] = uint8_t(1 + u / block + blocksU * (v / block));
    uint8_t* const savedPixels = tilePixels[9];
    const TileSize savedSize = tileSize[9];
    tilePixels[9] = bigTile.data();
    tileSize[9].x = int16_t(w);
    tileSize[9].y = int16_t(h);
    tiles_updateSizeBits(9);
    openFrame(320, 240);
    showAll();
    struct Size {
        int xrepeat, yrepeat; // sides of 1000 xrepeat / 4 and 700 yrepeat / 4 units
        double minSide;
        int zooms[2]; // fitting it in the frame
    };
    for (const Size size : {Size{255, 200, 32768.0, {48, 40}}, Size{93, 133, 23000.0, {160, 130}},
                            Size{40, 57, 9900.0, {360, 300}}}) {
        sprites[0].xrepeat = uint8_t(size.xrepeat);
        sprites[0].yrepeat = uint8_t(size.yrepeat);
        for (const int spriteAngle : {300, 1100}) {
            sprites[0].ang = int16_t(spriteAngle);
            for (const uint16_t flips : {0, 0x4}) {
                sprites[0].cstat = uint16_t(0x20 | flips);
                for (const std::pair<int, int>& view :
                     {std::pair{size.zooms[0], 1236}, std::pair{size.zooms[1], 700}}) {
                    const int zoom = view.first, angle = view.second;
                    SCOPED_TRACE(testing::Message() << "repeats " << size.xrepeat << " x " << size.yrepeat
                                                    << " sprite angle " << spriteAngle << " flips " << flips
                                                    << " zoom " << zoom << " view " << angle);
                    ASSERT_NO_FATAL_FAILURE(expectFloorSpriteFollowsItsCorners(
                        cx, cy, zoom, angle, w, h, block, 3, 5000, size.minSide,
                        [blocksU](int u, int v) { return 1 + u + blocksU * v; }));
                }
            }
        }
    }
    // Sloped (cstat 0x30): the two offset bytes are the slope, the x offset its low byte and the y offset its
    // high one, and no longer move the picture; the slope shortens the height side. The bytes differ, and
    // one slope is negative.
    sprites[0].xrepeat = 93;
    sprites[0].yrepeat = 133;
    sprites[0].ang = 1100;
    struct Slope {
        int8_t xoffset, yoffset;
        int32_t slope;
    };
    for (const Slope slope : {Slope{0x37, 0x0A, 0x0A37}, Slope{0x37, -11, 0xF537 - 0x10000}}) {
        sprites[0].xoffset = slope.xoffset;
        sprites[0].yoffset = slope.yoffset;
        for (const uint16_t flips : {0, 0x4}) {
            sprites[0].cstat = uint16_t(0x30 | flips);
            for (const std::pair<int, int>& view : {std::pair{160, 1236}, std::pair{130, 700}}) {
                SCOPED_TRACE(testing::Message() << "slope " << slope.slope << " flips " << flips << " zoom "
                                                << view.first << " view " << view.second);
                ASSERT_NO_FATAL_FAILURE(expectFloorSpriteFollowsItsCorners(
                    cx, cy, view.first, view.second, w, h, block, 3, 5000, 9900.0,
                    [blocksU](int u, int v) { return 1 + u + blocksU * v; }, slope.slope));
            }
        }
    }
    tilePixels[9] = savedPixels;
    tileSize[9] = savedSize;
    tiles_updateSizeBits(9);
}

// The operand order of a translucent floor sprite follows cstat 0x200 for a tile whose sides are not
// powers of two as well: tile 9 made 12 x 16.
TEST_F(Textured2dTest, TranslucentFloorSpriteOfAnOddSizedTileKeepsTheOperandOrder) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
    genmap_addSprite(map, 0, 2048, 2048, 0, 9);
    load(map);
    ASSERT_TRUE(tiles_loadTile(9));
    std::memset(tilePixels[9], 40, 16 * 16);
    tileSize[9].x = 12; // the pixels stay (16 x 16 bytes hold 12 x 16)
    tiles_updateSizeBits(9);
    sprites[0].xrepeat = sprites[0].yrepeat = 4;
    sprites[0].blend = 3;
    static uint8_t table[65536];
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            table[a * 256 + b] = uint8_t(a == 40 ? 200 : 100);
    uint8_t* const saved = blendtable[3];
    blendtable[3] = table;
    openFrame(320, 240);
    showAll();
    for (uint16_t reverse : {0, 0x200}) {
        sprites[0].cstat = uint16_t(0x20 | 0x2 | reverse);
        clearFrame();
        drawTextured2dMap(2048, 2048, 16384, 1536);
        EXPECT_EQ(pixel(160, 120), reverse ? 200 : 100) << reverse;
    }
    blendtable[3] = saved;
}

} // namespace

namespace {

// sectorSeen marks exactly the shown sectors whose floor reaches the window, bit s & 7 of byte s >> 3, for
// sector numbers far past the first byte; a floor whose tile is one texel high (or wide) is not filled.
TEST_F(Textured2dTest, SectorSeenBitsOfHighSectorNumbersAndFloorsOfOneTexelSides) {
    load(genmap_grid(256)); // 16 x 16 sectors of 1024 units
    ASSERT_EQ(numsectors, 256);
    openFrame(320, 240);
    clearFrame();
    showAll();
    // Zoom 2048: 8 units a pixel, the frame 2560 x 1920 units around (5 * 1024 + 512, 9 * 1024 + 512):
    // x 4352 .. 6912 and y 8768 .. 10688: sector columns 4..6 and rows 8..10 reach it.
    drawTextured2dMap(5 * 1024 + 512, 9 * 1024 + 512, 2048, 1536);
    for (int s = 0; s < 256; s++) {
        const int col = s % 16, row = s / 16;
        const bool seen = col >= 4 && col <= 6 && row >= 8 && row <= 10;
        EXPECT_EQ((sectorSeen[s >> 3] >> (s & 7)) & 1, seen ? 1 : 0) << "sector " << s;
    }
    const int middle = 9 * 16 + 5;
    EXPECT_EQ(pixel(160, 120), floorColour(middle));
    for (const GenPoint size : {GenPoint{16, 1}, GenPoint{1, 16}}) {
        tileSize[floorColour(middle)].x = int16_t(size.x);
        tileSize[floorColour(middle)].y = int16_t(size.y);
        tiles_updateSizeBits(floorColour(middle));
        clearFrame();
        drawTextured2dMap(5 * 1024 + 512, 9 * 1024 + 512, 2048, 1536);
        EXPECT_EQ(pixel(160, 120), SENTINEL) << size.x << " x " << size.y;
    }
}

} // namespace
