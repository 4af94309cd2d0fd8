// Floor sprites and their rows, driven directly after a frame of a large box room: the row scanner on
// hand-made column bounds, the plane height, flat and sloped sprites against a floating-point ray test,
// one-sided sprites, translucency and the pick.
#include "tests/view3d/render_testutil.h"
#include "tests/support/logcapture.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_floorsprite.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_slope.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/video/engine.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <set>
#include <vector>

using namespace rendertest;

namespace {

constexpr int FLOORSPRITE_PATTERN_TILE = 256; // 64 x 64, colour 1 + (column / 8) * 8 + row / 8
constexpr int NPOT_TILE = 257;                // 48 x 64, the same pattern
constexpr int HOLE_TILE = 258;                // 64 x 64, clear (255) where column and row are both below 16
constexpr int WIDE_TILE = 259;                // 40 x 24, the same pattern: neither side a power of two
constexpr int TALL_TILE = 260;                // 32 x 48, the same pattern: only the width a power of two
constexpr int OBLONG_TILE = 261;              // 64 x 16, the same pattern: powers of two, not square

uint8_t patternColour(int column, int row) {
    return uint8_t(1 + (column / 8) * 8 + row / 8);
}

constexpr int W = 320, H = 200;
constexpr int32_t CAM_Z = -8192; // 512 map units above the floor (z 0)

class FloorSpriteTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        GenArt art;
        for (int k = 0; k < 256; k++) {
            GenTile tile;
            tile.width = tile.height = 16;
            tile.pixels.assign(256, uint8_t(k));
            art.tiles.push_back(tile);
        }
        const int widths[6] = {64, 48, 64, 40, 32, 64}, heights[6] = {64, 64, 64, 24, 48, 16};
        for (int t = 0; t < 6; t++) {
            GenTile tile;
            tile.width = int16_t(widths[t]);
            tile.height = int16_t(heights[t]);
            for (int c = 0; c < tile.width; c++)
                for (int r = 0; r < tile.height; r++)
                    tile.pixels.push_back(t == 2 && c < 16 && r < 16 ? 255 : patternColour(c, r));
            art.tiles.push_back(tile);
        }
        genart_writeFile(tempDir() + "/tiles000.art", art);
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        load(genmap_boxRoom());
        for (int w = 0; w < numwalls; w++) {
            walls[w].x *= 32;
            walls[w].y *= 32;
        }
        sectors[0].ceilingz = -(1 << 24);
        openFrame(W, H);
    }

    // A frame of the room from (x, y, CAM_Z + dz) at angle a, then the frame cleared to the sentinel.
    void view(int32_t x, int32_t y, int32_t z, int a, int horizon = 100) {
        camX = x, camY = y, camZ = z, camA = a;
        renderview_draw(x, y, z, a << 16, horizon << 16, 0);
        clearFrame();
    }
    tsprite floorSprite(int32_t x, int32_t y, int32_t z, int ang, int picnum, uint16_t cstat = 0x20) {
        tsprite s{};
        s.x = x, s.y = y, s.z = z, s.ang = int16_t(ang), s.picnum = int16_t(picnum), s.cstat = cstat;
        s.xrepeat = s.yrepeat = 64;
        s.sectnum = 0;
        s.owner = 7;
        return s;
    }
    int32_t depthOf(const tsprite& s) const {
        return int32_t((int64_t(s.x - viewPosX) * viewCosRange + int64_t(s.y - viewPosY) * viewSinRange) >>
                       6);
    }
    void draw(const tsprite& s) {
        const bool sloped = (s.cstat & 0x30) == 0x30;
        classicDrawFloorSprite(&s, depthOf(s), sloped ? 0 : s.xoffset, sloped ? 0 : s.yoffset);
    }
    std::vector<uint8_t> frameCopy() const {
        const uint8_t* f = renderview_frame();
        return std::vector<uint8_t>(f, f + W * H);
    }
    int drawnCount() const {
        int n = 0;
        for (int i = 0; i < W * H; i++)
            n += renderview_frame()[i] != SENTINEL;
        return n;
    }

    // The colour a floating-point ray through the pixel's centre finds on the sprite (0 for none): the
    // sprite's rectangle on its plane, seen with the renderer's projection (screen x
    // = hw + hw * lateral / (depth * range), screen y = horizon + hw * 0.8 * dz * aspect / (16 * depth *
    // range) for depth and lateral in map units, dz in z units, and the viewing range and y/x aspect
    // that setaspect was given). `depthOut`, when given, receives the depth of the point found.
    int referenceColour(const tsprite& s, int w, int h, double px, double py,
                        double* depthOut = nullptr) const {
        double across, back, t;
        if (!planePoint(s, w, h, px, py, &across, &back, &t)) return 0;
        if (across < 0 || across >= w || back < 0 || back >= h) return 0;
        if (depthOut) *depthOut = t;
        return texelColour(s, w, h, int(across), int(back));
    }

    // Where the ray through screen point (px, py) meets the sprite's plane, in texels from corner 0:
    // `across` toward corner 1 and `back` toward corner 3, unbounded (the plane goes on past the
    // rectangle), and the depth `t` of the point. False when the ray meets the plane nowhere ahead.
    bool planePoint(const tsprite& s, int w, int h, double px, double py, double* across, double* back,
                    double* t) const {
        const double hw = W / 2.0, range = viewRange / 65536.0, aspect = viewAspect / 65536.0;
        const double ax = (px - hw) / hw * range, by = (py - viewHorizonRow) / hw;
        const double cosT = viewCos / 16384.0, sinT = viewSin / 16384.0;
        const double dirX = cosT - ax * sinT, dirY = sinT + ax * cosT; // per unit of depth
        const double dzPerDepth = by * 16.0 / 0.8 * range / aspect;    // z units per map unit of depth
        auto unit = [](int angle, double* ux, double* uy) {
            *ux = sineTable[(angle + 512) & 2047] / 16384.0;
            *uy = sineTable[angle & 2047] / 16384.0;
        };
        double fx, fy;
        unit(s.ang, &fx, &fy);
        const int k =
            (s.cstat & 0x30) == 0x30 ? int16_t(uint16_t(uint8_t(s.xoffset)) | uint8_t(s.yoffset) << 8) : 0;
        // Plane: z(P) = s.z - ((P - centre) . f) * k / 256.
        const double ox = camX - s.x, oy = camY - s.y;
        const double a0 = camZ - s.z + (ox * fx + oy * fy) * k / 256.0;
        const double a1 = dzPerDepth + (dirX * fx + dirY * fy) * k / 256.0;
        if (a1 == 0) return false;
        *t = -a0 / a1;
        if (*t <= 0) return false;
        const double qx = camX + *t * dirX - s.x, qy = camY + *t * dirY - s.y;
        const double stretch = std::sqrt(1.0 + (k / 4096.0) * (k / 4096.0));
        const bool xflip = s.cstat & 4;
        const double xo = k ? 0 : (xflip ? -s.xoffset : s.xoffset),
                     yo = k ? 0 : ((s.cstat & 8) ? -s.yoffset : s.yoffset);
        const double sx = s.xrepeat / 4.0, sy = s.yrepeat / 4.0 / stretch;
        double ax0, ay0, bx0, by0;
        unit(s.ang - 512, &ax0, &ay0); // toward corner 0 across the angle
        unit(s.ang, &bx0, &by0);
        const double c0x = (w / 2 + xo) * sx * ax0 + (h / 2 + yo) * sy * bx0;
        const double c0y = (w / 2 + xo) * sx * ay0 + (h / 2 + yo) * sy * by0;
        // Distances from corner 0 across (toward corner 1) and back (toward corner 3).
        *across = -((qx - c0x) * ax0 + (qy - c0y) * ay0) / sx;
        *back = -((qx - c0x) * bx0 + (qy - c0y) * by0) / sy;
        return true;
    }

    // The colour of texel (across, back) counted from corner 0, the tile repeating past its edges as
    // the drawers' wrapping texture coordinates make it (0 for a clear texel).
    int texelColour(const tsprite& s, int w, int h, int across, int back) const {
        across = ((across % w) + w) % w;
        back = ((back % h) + h) % h;
        const int column = (s.cstat & 4) ? w - 1 - across : across;
        if (s.picnum == HOLE_TILE && column < 16 && back < 16) return 0; // a clear texel shows nothing
        return patternColour(column, back);
    }

    // Colour agreement of a sloped sprite's drawn pixels with its plane when the texture position is
    // exact only every 16 rows: each column is taken from its bottom row (clipBottom - 1, the rows the
    // drawer was given) upward in runs of 16, the last shorter, the position found by the ray through
    // the pixel centre at each run's first row and at the row just past it, and stepped linearly in
    // between. A pixel agrees when a texel within an eighth of a texel of that position has its colour (the
    // drawer's corners are whole view units, the plane here is exact).
    double steppedColour(const tsprite& s, int w, int h) const {
        int both = 0, same = 0;
        for (int x = 0; x < W; x++) {
            const int top = clipTop[x], bottom = clipBottom[x];
            for (int y = top; y < bottom; y++) {
                const int got = pixel(x, y);
                if (got == SENTINEL) continue;
                const int start = bottom - 1 - (bottom - 1 - y) / 16 * 16;
                const int len = std::min(16, start - top + 1);
                double a0, b0, a1, b1, t;
                if (!planePoint(s, w, h, x + 0.5, start + 0.5, &a0, &b0, &t) ||
                    !planePoint(s, w, h, x + 0.5, start - len + 0.5, &a1, &b1, &t))
                    continue;
                const double f = double(start - y) / len;
                const double across = a0 + (a1 - a0) * f, back = b0 + (b1 - b0) * f;
                bool seen = false;
                for (double da : {-0.125, 0.0, 0.125})
                    for (double db : {-0.125, 0.0, 0.125})
                        seen |= texelColour(s, w, h, int(std::floor(across + da)),
                                            int(std::floor(back + db))) == got;
                both++;
                same += seen;
            }
        }
        return both ? double(same) / both : 1.0;
    }

    // Agreement within a pixel: the ray test is sampled across the pixel and the rows next to it (the
    // renderer's rows start where an edge enters a row and take the depth of the row's lower edge).
    struct Agreement {
        int union_ = 0, agree = 0, both = 0, sameColour = 0;
        double coverage() const { return union_ ? double(agree) / union_ : 1.0; }
        double colour() const { return both ? double(sameColour) / both : 1.0; }
    };
    Agreement compare(const tsprite& s, int w, int h, int rows = H) const {
        Agreement a;
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < W; x++) {
                const int got = pixel(x, y);
                bool any = false, all = true, colourSeen = false;
                for (double dy : {-0.5, 0.0, 0.5, 1.0, 1.5})
                    for (double dx : {0.0, 0.5, 1.0}) {
                        const int want = referenceColour(s, w, h, x + dx, y + dy);
                        any |= want != 0;
                        all &= want != 0;
                        colourSeen |= want == got;
                    }
                if (!any && !got) continue;
                a.union_++;
                a.agree += got ? any : !all;
                if (got && any) {
                    a.both++;
                    a.sameColour += colourSeen;
                }
            }
        return a;
    }

    int32_t camX = 0, camY = 0, camZ = 0;
    int camA = 0;
};

// ---- the row scanner ----

// Fills the plane state for a solid-colour row: every open pixel of the scan becomes `colour`, or with
// the counting blend table one more than it was.
void solidRows(uint8_t colour) {
    static uint8_t pixels[16 * 16];
    std::fill(std::begin(pixels), std::end(pixels), colour);
    planePixels = pixels;
    loopTexXBits = loopTexY = 4;
    floorTexPow2 = 1;
    drawPal = 0;
    drawShade = 0;
    drawVisibility = 0;
    drawStartV = 1 << 20;
    planeStepU = planeStepV = planeBaseU = planeBaseV = drawPanU = drawPanV = 0;
}

// A blend table whose result is the frame byte plus one: each pixel then counts its writes.
std::vector<uint8_t> countingTable() {
    std::vector<uint8_t> table(65536);
    for (int d = 0; d < 256; d++)
        for (int s = 0; s < 256; s++)
            table[(d << 8) | s] = uint8_t(d + 1);
    return table;
}

TEST_F(FloorSpriteTest, ScanDrawsEveryOpenPixelExactlyOnce) {
    view(0, 0, CAM_Z, 0);
    const std::vector<uint8_t> table = countingTable();
    std::mt19937 random(24);
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(round);
        clearFrame();
        solidRows(9);
        drawOrientation = 0x2;
        loopBlendTable = table.data();
        loopBlendReverse = 0;
        const int x1 = int(random() % 100), x2 = x1 + int(random() % 120);
        std::vector<int> top(W), bottom(W);
        int t = int(random() % H), b = t + int(random() % 40);
        for (int x = x1; x <= x2; x++) {
            // Walks, jumps above or below the last column, and closed columns.
            switch (random() % 8) {
            case 0:
                t = int(random() % H), b = t + int(random() % 60);
                break;
            case 1:
                b = t;
                break;
            default:
                t += int(random() % 7) - 3, b += int(random() % 7) - 3;
            }
            top[x] = std::clamp(t, 0, H), bottom[x] = std::clamp(b, 0, H);
            clipTop[x] = int16_t(top[x]);
            clipBottom[x] = int16_t(bottom[x]);
        }
        classicFloorSpriteScan(x1, x2);
        for (int x = 0; x < W; x++)
            for (int y = 0; y < H; y++) {
                const bool open = x >= x1 && x <= x2 && y >= top[x] && y < bottom[x];
                ASSERT_EQ(pixel(x, y), open ? 1 : 0) << "column " << x << " row " << y;
            }
    }
}

TEST_F(FloorSpriteTest, ScanEdgeCases) {
    view(0, 0, CAM_Z, 0);
    solidRows(9);
    for (int x = 0; x < W; x++)
        clipTop[x] = 10, clipBottom[x] = 20;
    classicFloorSpriteScan(50, 49); // nothing
    EXPECT_EQ(drawnCount(), 0);

    clipTop[60] = 33, clipBottom[60] = 34; // one pixel
    classicFloorSpriteScan(60, 60);
    EXPECT_EQ(drawnCount(), 1);
    EXPECT_EQ(pixel(60, 33), 9);
}

TEST_F(FloorSpriteTest, ClosedColumnSplitsRowsWithoutShiftingTheTexture) {
    view(0, 0, CAM_Z, 0);
    // A real floor sprite's plane state, then the same rows drawn whole and with column 160 closed.
    const tsprite s = floorSprite(1500, 0, 0, 0, FLOORSPRITE_PATTERN_TILE);
    draw(s);
    const std::vector<uint8_t> whole = frameCopy();
    ASSERT_GT(drawnCount(), 1000);
    int lx = W, rx = -1;
    for (int x = 0; x < W; x++)
        for (int y = 0; y < H; y++)
            if (whole[y * W + x]) lx = std::min(lx, x), rx = std::max(rx, x);
    ASSERT_LT(lx, 160);
    ASSERT_GT(rx, 160);
    // The plane state and bounds the flat drawing left, scanned again with one column closed.
    clearFrame();
    clipBottom[160] = clipTop[160];
    floorTexPow2 = 1;
    classicFloorSpriteScan(lx, rx);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            ASSERT_EQ(pixel(x, y), x == 160 ? SENTINEL : whole[y * W + x]) << x << "," << y;
}

TEST_F(FloorSpriteTest, RowShadeGrowsWithDistanceAndStopsAtTheTableEnds) {
    view(0, 0, CAM_Z, 0);
    // Shade table rows that paint every colour with the shade's number.
    std::vector<uint8_t> shades(size_t(shadeCount + 1) * 256);
    for (int s = 0; s < shadeCount; s++)
        std::fill(shades.begin() + s * 256, shades.begin() + (s + 1) * 256, uint8_t(s + 1));
    uint8_t* saved = palookup[0];
    palookup[0] = shades.data();
    solidRows(9);
    drawStartV = int64_t(1) << 26;
    drawVisibility = 2000; // shade about 500 / (rows below the horizon)
    for (int x = 0; x < W; x++)
        clipTop[x] = int16_t(viewHorizonRow + 1), clipBottom[x] = int16_t(H);
    classicFloorSpriteScan(0, 9);
    int previous = 1000;
    for (int y = viewHorizonRow + 1; y < H; y++) {
        const int shade = pixel(5, y) - 1;
        EXPECT_LE(shade, previous) << "row " << y; // nearer rows are lighter
        EXPECT_GE(shade, 0);
        EXPECT_LE(shade, shadeCount - 1);
        previous = shade;
    }
    EXPECT_EQ(pixel(5, viewHorizonRow + 1) - 1, shadeCount - 1); // far rows stop at the last shade
    drawShade = -1000;
    clearFrame();
    classicFloorSpriteScan(0, 9);
    EXPECT_EQ(pixel(5, H - 1), 1); // a negative sum stops at shade 0
    palookup[0] = saved;
}

TEST_F(FloorSpriteTest, NonPowerOfTwoTileDrawsEveryOpenPixel) {
    view(0, 0, CAM_Z, 0);
    int counts[2];
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE(t);
        clearFrame();
        std::fill(clipTop, clipTop + W, 0);
        std::fill(clipBottom, clipBottom + W, 0);
        draw(floorSprite(2500, 100, 0, 300, t == 0 ? FLOORSPRITE_PATTERN_TILE : NPOT_TILE));
        counts[t] = drawnCount();
        // Every row fills exactly the columns the rasteriser opened on it.
        for (int y = 0; y < H; y++) {
            int open = 0, drawn = 0;
            for (int x = 0; x < W; x++) {
                open += clipTop[x] <= y && y < clipBottom[x];
                drawn += pixel(x, y) != SENTINEL;
            }
            ASSERT_EQ(drawn, open) << "row " << y;
        }
    }
    EXPECT_GT(counts[0], 500);
    EXPECT_NEAR(double(counts[1]) / counts[0], 0.75, 0.05); // 48 of 64 texels across
}

// ---- plane height ----

TEST_F(FloorSpriteTest, PlaneHeight) {
    sprite s{};
    s.x = 1000, s.y = -500, s.z = 4096, s.ang = 0;
    s.cstat = 0x30;
    s.xoffset = 0, s.yoffset = 0x10; // slope 4096: one map unit up per unit along the angle
    EXPECT_EQ(spritePlaneHeight(&s, s.x, s.y), s.z);
    struct Case {
        int ang, slope;
        int32_t px, py;
    };
    const Case cases[] = {{0, 4096, 1100, -500}, {0, 4096, 900, -500},  {512, -2048, 1000, -300},
                          {256, 1000, 1400, 0},  {1536, 300, 0, -2000}, {1024, 32767, 1003, -500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slope);
        s.ang = int16_t(c.ang);
        s.xoffset = int8_t(c.slope & 255), s.yoffset = int8_t(c.slope >> 8);
        const double along =
            (c.px - s.x) * std::cos(c.ang * M_PI / 1024) + (c.py - s.y) * std::sin(c.ang * M_PI / 1024);
        const double want = s.z - along * c.slope / 256.0;
        EXPECT_NEAR(spritePlaneHeight(&s, c.px, c.py), want, 1.0 + std::fabs(along * c.slope) / 256000.0);
    }
    s.cstat = 0x20; // flat: z everywhere, whatever the offset bytes
    EXPECT_EQ(spritePlaneHeight(&s, 5000, 5000), s.z);
    s.cstat = 0x30, s.xoffset = s.yoffset = 0;
    EXPECT_EQ(spritePlaneHeight(&s, 5000, 5000), s.z);
}

// ---- flat and sloped sprites against a ray test ----

struct Pose {
    const char* what;
    int32_t sx, sy, sz;
    int ang;
    uint16_t cstat;
    int slope; // sloped sprites
    int8_t xoffset, yoffset;
    int camAngle;
    int xrepeat = 64, yrepeat = 64;
    int tile = FLOORSPRITE_PATTERN_TILE, tileWidth = 64, tileHeight = 64;
    // A sloped plane seen nearly edge-on: the texture position, exact only every 16 rows of a column,
    // strays from the exact ray's by a texel or more inside a run, so only the stepped model holds.
    bool glancing = false;
};
const Pose kPoses[] = {
    {"ahead, turned", 1500, 200, 0, 300, 0x20, 0, 0, 0, 0},
    {"to the side", 1000, -800, 0, 1024, 0x20, 0, 0, 0, 1800},
    {"x-flipped with offsets", 1400, 300, 0, 700, 0x24, 0, 5, -7, 0},
    {"y-flipped with offsets", 1400, -300, 0, 0, 0x28, 0, -4, 9, 100},
    {"above the camera", 1600, 0, -16384, 200, 0x20, 0, 0, 0, 0},
    {"partly behind the camera", 200, 0, 0, 0, 0x20, 0, 0, 0, 0},
    {"sloped up", 1600, 0, 0, 0, 0x30, 1500, 0, 0, 0},
    {"sloped down, turned", 1500, 400, -1000, 400, 0x30, -2500, 0, 0, 0},
    {"sloped, x-flipped", 1500, -200, 0, 1500, 0x34, 800, 0, 0, 0},
    {"sloped, partly behind", 250, 50, 0, 100, 0x30, 600, 0, 0, 0},
    {"unequal repeats, offsets", 1300, -100, 0, 1700, 0x20, 0, 3, -5, 0, 40, 96},
    {"a tile 48 wide, turned view", 1400, 250, 0, 500, 0x24, 0, 4, 2, 150, 72, 50, NPOT_TILE, 48},
    {"sloped, a tile 48 wide", 1500, -300, 0, 1300, 0x38, -1200, 0, 0, 1900, 80, 56, NPOT_TILE, 48},
    {"a tile 40 x 24, y-flipped", 1300, 350, 0, 900, 0x28, 0, -3, 6, 250, 70, 45, WIDE_TILE, 40, 24},
    {"a tile 32 x 48, x-flipped", 1200, -250, -12000, 1650, 0x24, 0, 5, 3, 1990, 44, 90, TALL_TILE, 32, 48},
    {"sloped, a tile 40 x 24", 1400, 150, 0, 330, 0x30, 1100, 0, 0, 60, 96, 52, WIDE_TILE, 40, 24},
    {"sloped, a tile 32 x 48, flipped", 1450, -100, -800, 1150, 0x3C, -900, 0, 0, 1940, 58, 76, TALL_TILE, 32,
     48},
    {"a tile 64 x 16, y-flipped", 1350, -150, 0, 1380, 0x28, 0, 6, -5, 40, 52, 150, OBLONG_TILE, 64, 16},
    {"a tile 64 x 16, x-flipped", 1250, 200, -9000, 610, 0x24, 0, -7, 3, 1980, 66, 170, OBLONG_TILE, 64, 16},
    {"sloped, a tile 64 x 16", 1500, 120, 0, 1800, 0x30, 1300, 0, 0, 2010, 54, 160, OBLONG_TILE, 64, 16},
    {"sloped, a tile 64 x 16, x-flipped", 1400, -180, -600, 450, 0x34, -1000, 0, 0, 70, 70, 140, OBLONG_TILE,
     64, 16},
    // A corner of clear texels: the ray test sees the wall behind it, so the sprite leaves it undrawn.
    {"a tile with holes, turned", 1350, 180, 0, 1250, 0x20, 0, 0, 0, 60, 72, 56, HOLE_TILE},
    {"sloped, a tile with holes", 1450, -120, 0, 300, 0x30, 1400, 0, 0, 1990, 76, 60, HOLE_TILE},
    {"sloped, a tile with holes, x-flipped", 1450, 120, 0, 1748, 0x34, 1400, 0, 0, 58, 76, 60, HOLE_TILE},
    // Sloped planes rising toward the camera at a glancing angle, tilted either way and turned into
    // every quadrant.
    {"sloped, glancing", 1600, 0, 0, 700, 0x30, 1500, 0, 0, 0, 64, 64, FLOORSPRITE_PATTERN_TILE, 64, 64,
     true},
    {"sloped, glancing the other way", 1600, 0, 0, 1348, 0x30, 1500, 0, 0, 0, 64, 64,
     FLOORSPRITE_PATTERN_TILE, 64, 64, true},
    {"sloped, glancing, repeats", 1500, 150, 0, 700, 0x30, 1500, 0, 0, 40, 70, 58, FLOORSPRITE_PATTERN_TILE,
     64, 64, true},
    {"sloped, glancing, x-flipped", 1450, -130, -500, 1340, 0x34, 1300, 0, 0, 2000, 62, 74,
     FLOORSPRITE_PATTERN_TILE, 64, 64, true},
    {"sloped down, glancing", 1500, 100, 0, 1720, 0x30, -1500, 0, 0, 30, 68, 60, FLOORSPRITE_PATTERN_TILE, 64,
     64, true},
    {"sloped down, glancing, flipped", 1550, -120, -400, 330, 0x3C, -1400, 0, 0, 1995, 60, 72, NPOT_TILE, 48,
     64, true},
};

// The sprite of pose `p` (`s` made at its place, angle, tile and flags) given its repeats, and its offsets
// or, sloped, its slope, which a sloped sprite keeps in its offsets' bytes.
tsprite withPosesRepeatsAndOffsets(tsprite s, const Pose& p) {
    s.xrepeat = uint8_t(p.xrepeat);
    s.yrepeat = uint8_t(p.yrepeat);
    if (p.slope)
        s.xoffset = int8_t(p.slope & 255), s.yoffset = int8_t(p.slope >> 8);
    else
        s.xoffset = p.xoffset, s.yoffset = p.yoffset;
    return s;
}

// Every pose at the tests' square view and at the editor's range and aspect.
TEST_F(FloorSpriteTest, PixelsMatchARayTest) {
    for (const RangeAndAspect view_ :
         {RangeAndAspect{65536, 65536}, RangeAndAspect{EDITOR_RANGE, EDITOR_ASPECT}})
        for (const Pose& p : kPoses) {
            SCOPED_TRACE(testing::Message() << p.what << ", range " << view_.range);
            setaspect(view_.range, view_.aspect);
            view(0, 0, CAM_Z, p.camAngle);
            tsprite s = withPosesRepeatsAndOffsets(floorSprite(p.sx, p.sy, p.sz, p.ang, p.tile, p.cstat), p);
            draw(s);
            ASSERT_GT(drawnCount(), 200);
            // At the editor's range a sprite cut by the view's bottom plane may end a row short of the
            // frame's last row (the plane crossing is found in whole units): that row is left out there.
            const Agreement a = compare(s, p.tileWidth, p.tileHeight, view_.range == 65536 ? H : H - 1);
            std::printf("  %-26s coverage %.4f colour %.4f (%d pixels)\n", p.what, a.coverage(), a.colour(),
                        a.both);
            EXPECT_GE(a.coverage(), 0.97);
            if (p.tile == HOLE_TILE) {
                // Pixels wholly over clear texels (where the sprite's rectangle is, a hole's texels are
                // all the rays meet) keep the frame as it was.
                tsprite solid = s;
                solid.picnum = FLOORSPRITE_PATTERN_TILE;
                int holePixels = 0, drawnInHoles = 0;
                for (int y = 0; y < H - 1; y++)
                    for (int x = 0; x < W; x++) {
                        bool hole = true;
                        for (double dy : {-0.5, 0.0, 0.5, 1.0, 1.5})
                            for (double dx : {0.0, 0.5, 1.0})
                                hole = hole &&
                                       referenceColour(solid, p.tileWidth, p.tileHeight, x + dx, y + dy) &&
                                       !referenceColour(s, p.tileWidth, p.tileHeight, x + dx, y + dy);
                        holePixels += hole;
                        drawnInHoles += hole && pixel(x, y) != SENTINEL;
                    }
                EXPECT_GT(holePixels, 40);
                EXPECT_LE(drawnInHoles * 50, holePixels) << drawnInHoles << " of " << holePixels;
            }
            // Sloped sprites at the editor's range are smaller on screen, more of their pixels at a
            // texel block's border.
            if (!p.glancing) {
                EXPECT_GE(a.colour(), p.slope ? (view_.range == 65536 ? 0.9 : 0.88) : 0.97);
            }
            // A sloped sprite's texture is placed exactly every 16 rows of a column and stepped linearly
            // between: every drawn pixel matches that model, glancing or not.
            if (p.slope) {
                const double stepped = steppedColour(s, p.tileWidth, p.tileHeight);
                std::printf("  %-26s stepped colour %.4f\n", p.what, stepped);
                EXPECT_GE(stepped, 0.98);
            }
        }
}

// Depth shading of floor sprites, flat and sloped (tilted either way, flipped, seen from either side of
// their plane), at the square view and at the editor's range and aspect, in a sector of no visibility
// of its own and of two of its own: a pixel's shade is the sprite's shade plus 0.8 x visibility x depth
// / 2^19 steps (four fifths of a wall's rate at the same depth, the depth in map units along the view),
// where a sector's visibility v scales the map's by ((v + 16) mod 256) / 16. The sloped drawer steps its
// shade per row from one exact value per column and may be a step further off on a few pixels.
TEST_F(FloorSpriteTest, ShadeFollowsTheDepthAndTheSectorsVisibility) {
    constexpr int MAP_VISIBILITY = 400;
    struct Restore {
        std::vector<uint8_t> saved{palookup[0], palookup[0] + 256 * shadeCount};
        int32_t visibility = viewVisibility;
        uint8_t sectorVisibility = sectors[0].visibility;
        ~Restore() {
            std::memcpy(palookup[0], saved.data(), saved.size());
            viewVisibility = visibility;
            sectors[0].visibility = sectorVisibility;
            drawShade = 0;
        }
    } restore;
    for (int sh = 0; sh < shadeCount; sh++)
        std::memset(palookup[0] + 256 * sh, 100 + sh, 256);
    viewVisibility = MAP_VISIBILITY;
    for (const RangeAndAspect view_ :
         {RangeAndAspect{65536, 65536}, RangeAndAspect{EDITOR_RANGE, EDITOR_ASPECT}})
        for (const int visibility : {0, 40, 200})
            for (const int pose : {0, 1, 4, 6, 7, 8, 10, 16}) {
                const Pose& p = kPoses[pose];
                SCOPED_TRACE(testing::Message()
                             << p.what << ", range " << view_.range << ", visibility " << visibility);
                setaspect(view_.range, view_.aspect);
                sectors[0].visibility = uint8_t(visibility);
                view(0, 0, CAM_Z, p.camAngle);
                tsprite s =
                    withPosesRepeatsAndOffsets(floorSprite(p.sx, p.sy, p.sz, p.ang, p.tile, p.cstat), p);
                s.shade = int8_t(pose % 3);
                drawPal = 0;
                drawShade = s.shade; // as the sprite entry sets it
                draw(s);
                const double scale = visibility ? ((visibility + 16) & 255) / 16.0 : 1.0;
                int checked = 0, wrong = 0;
                std::string firstWrong;
                for (int y = 1; y < H - 1; y++)
                    for (int x = 1; x < W - 1; x++) {
                        if (pixel(x, y) == SENTINEL) continue;
                        // The pixel's depth across its height (the rows take the depth of their lower
                        // edge): a sprite seen at a slant changes shade by more than a step a row.
                        double depth = 0, lower = 0;
                        if (!referenceColour(s, p.tileWidth, p.tileHeight, x + 0.5, y + 0.5, &depth))
                            continue;
                        if (!referenceColour(s, p.tileWidth, p.tileHeight, x + 0.5, y + 1.5, &lower))
                            lower = depth;
                        auto shadeAt = [&](double d) {
                            return std::clamp(
                                std::floor(0.8 * MAP_VISIBILITY * scale * d / 524288.0 + s.shade), 0.0,
                                double(shadeCount - 1));
                        };
                        const double lo = std::min(shadeAt(depth), shadeAt(lower)),
                                     hi = std::max(shadeAt(depth), shadeAt(lower));
                        const int got = pixel(x, y) - 100;
                        checked++;
                        if ((got < lo - 1 || got > hi + 1) && !wrong++)
                            firstWrong = "pixel " + std::to_string(x) + "," + std::to_string(y) + ": shade " +
                                         std::to_string(got) + " want " + std::to_string(lo) + ".." +
                                         std::to_string(hi);
                    }
                ASSERT_GT(checked, 200);
                EXPECT_LE(wrong * 100, checked * (p.slope ? 2 : 1))
                    << wrong << " of " << checked << "; " << firstWrong;
            }
}

// A floor sprite is drawn through the shade table of the palette it is given (each of that palette's
// shade rows here maps colour c to 1 + (3 c + 7) mod 250), and through palette 0's when its palette has
// no table or lies outside the palettes: flat and sloped, x-flipped and not.
TEST_F(FloorSpriteTest, FloorSpritesAreDrawnThroughTheirPalettesTableOrElsePaletteZeros) {
    constexpr int PAL = 5, EMPTY_PAL = 6;
    auto mapped = [](uint8_t c) { return uint8_t(1 + (3 * c + 7) % 250); };
    std::vector<uint8_t> table(size_t(shadeCount) * 256);
    for (int k = 0; k < shadeCount; k++)
        for (int c = 0; c < 256; c++)
            table[size_t(k) * 256 + c] = mapped(uint8_t(c));
    // The tables are put back however the test ends: an assertion leaves it early.
    struct Restore {
        uint8_t* saved[2] = {palookup[PAL], palookup[EMPTY_PAL]};
        ~Restore() {
            drawPal = 0;
            palookup[PAL] = saved[0];
            palookup[EMPTY_PAL] = saved[1];
        }
    } restore;
    palookup[PAL] = table.data();
    palookup[EMPTY_PAL] = nullptr;
    for (const int pose : {1, 8, 10, 12}) {
        const Pose& p = kPoses[pose];
        SCOPED_TRACE(p.what);
        view(0, 0, CAM_Z, p.camAngle);
        tsprite s = withPosesRepeatsAndOffsets(floorSprite(p.sx, p.sy, p.sz, p.ang, p.tile, p.cstat), p);
        drawPal = 0;
        draw(s);
        const std::vector<uint8_t> plain = frameCopy();
        ASSERT_GT(drawnCount(), 200);
        for (const int pal : {PAL, EMPTY_PAL, int(PALETTE_COUNT), -1}) {
            SCOPED_TRACE(pal);
            clearFrame();
            drawPal = pal;
            draw(s);
            for (int i = 0; i < W * H; i++) {
                const uint8_t want = plain[size_t(i)] == SENTINEL ? SENTINEL
                                     : pal == PAL                 ? mapped(plain[size_t(i)])
                                                                  : plain[size_t(i)];
                ASSERT_EQ(renderview_frame()[i], want) << "pixel " << i % W << "," << i / W;
            }
        }
    }
}

TEST_F(FloorSpriteTest, SlopeZeroIsTheFlatPath) {
    view(0, 0, CAM_Z, 0);
    tsprite flat = floorSprite(2500, 150, 0, 250, FLOORSPRITE_PATTERN_TILE, 0x20);
    draw(flat);
    const std::vector<uint8_t> want = frameCopy();
    ASSERT_GT(drawnCount(), 500);
    clearFrame();
    tsprite sloped = flat;
    sloped.cstat = 0x30; // offset bytes 0: slope 0
    // Whatever offsets the entry hands in, a slope-0 sprite is drawn with offsets 0.
    classicDrawFloorSprite(&sloped, depthOf(sloped), 12, -9);
    EXPECT_EQ(frameCopy(), want);
}

TEST_F(FloorSpriteTest, FlatSpriteAtTheCameraHeightDrawsNothing) {
    view(0, 0, CAM_Z, 0);
    draw(floorSprite(2500, 0, CAM_Z, 0, FLOORSPRITE_PATTERN_TILE));
    EXPECT_EQ(drawnCount(), 0);
}

TEST_F(FloorSpriteTest, OneSidedSpritesShowOneFace) {
    struct Case {
        uint16_t cstat;
        int32_t camZ;
        bool seen;
    };
    // Camera above (smaller z) or below the sprite at z -4096.
    const Case cases[] = {{0x60, CAM_Z, true}, {0x60, 0, false},    {0x68, CAM_Z, false}, {0x68, 0, true},
                          {0x20, 0, true},     {0x70, CAM_Z, true}, {0x78, CAM_Z, false}, {0x78, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cstat << " " << c.camZ);
        view(0, 0, c.camZ, 0);
        tsprite s = floorSprite(2500, 0, -4096, 0, FLOORSPRITE_PATTERN_TILE, c.cstat);
        draw(s);
        EXPECT_EQ(drawnCount() > 0, c.seen);
    }
}

// A one-sided sloped sprite seen from both sides of its line: the side is that of the camera against the
// tilted plane where the camera stands (z - ((camera - centre) . facing) x slope / 256, the facing the
// sprite's angle), not against the sprite's own z. The camera looks at the sprite from either end of a
// line through it, off the axes, at one height 4096 above the sprite's centre.
TEST_F(FloorSpriteTest, OneSidedSlopedSpritesSeenFromBothSidesOfTheirLine) {
    struct Case {
        uint16_t cstat;
        int ang, slope;
        int32_t camX, camY;
    };
    constexpr int32_t SX = 1200, SY = 300, SZ = -4096;
    const Case cases[] = {
        {0x70, 0, 1500, -1300, -400},    {0x70, 0, 1500, 3700, 1000},     {0x78, 0, 1500, -1300, -400},
        {0x78, 0, 1500, 3700, 1000},     {0x70, 0, -1500, -1300, -400},   {0x78, 0, -1500, 3700, 1000},
        {0x70, 1638, 1500, -1300, -400}, {0x78, 1638, 1500, -1300, -400}, {0x70, 1638, -1500, 1200, 2800},
        {0x78, 1638, -1500, 1200, 2800}, {0x70, 1638, 1500, 1200, -2200}, {0x78, 1638, 1500, 1200, -2200},
        {0x74, 300, 1100, 3500, 2000},   {0x7C, 300, 1100, 3500, 2000},   {0x70, 300, 1100, -1100, -1400},
    };
    for (const Case& c : cases) {
        const double fx = std::cos(c.ang * M_PI / 1024), fy = std::sin(c.ang * M_PI / 1024);
        const double planeAtCamera = SZ - ((c.camX - SX) * fx + (c.camY - SY) * fy) * c.slope / 256.0;
        const bool fromAbove = CAM_Z <= planeAtCamera, seen = fromAbove != bool(c.cstat & 8);
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.cstat << std::dec << " angle " << c.ang << " slope " << c.slope
                     << " camera " << c.camX << "," << c.camY << " plane there " << planeAtCamera);
        const int camAngle = int(std::lround(std::atan2(SY - c.camY, SX - c.camX) * 1024 / M_PI)) & 2047;
        view(c.camX, c.camY, CAM_Z, camAngle);
        tsprite s = floorSprite(SX, SY, SZ, c.ang, FLOORSPRITE_PATTERN_TILE, c.cstat);
        s.xoffset = int8_t(c.slope & 255), s.yoffset = int8_t(c.slope >> 8);
        draw(s);
        if (seen)
            EXPECT_GT(drawnCount(), 200);
        else
            EXPECT_EQ(drawnCount(), 0);
    }
}

TEST_F(FloorSpriteTest, TranslucentSpritesBlendPixelByPixel) {
    // A blend table that no formula of the renderer produces: a fixed random mixing.
    std::vector<uint8_t> table(65536);
    std::mt19937 random(5);
    for (uint8_t& t : table)
        t = uint8_t(1 + random() % 250);
    // The tile 48 texels wide (not a power of two) takes the other pair of span loops.
    for (const auto& [p, tile] : {std::pair{kPoses[0], HOLE_TILE},
                                  {kPoses[2], HOLE_TILE},
                                  {kPoses[6], HOLE_TILE},
                                  {kPoses[0], NPOT_TILE}}) {
        for (uint16_t reverse : {uint16_t(0), uint16_t(0x200)}) {
            SCOPED_TRACE(testing::Message() << p.what << " " << reverse << " tile " << tile);
            view(0, 0, CAM_Z, p.camAngle);
            tsprite s = floorSprite(p.sx, p.sy, p.sz, p.ang, tile, p.cstat);
            if (p.slope) s.xoffset = int8_t(p.slope & 255), s.yoffset = int8_t(p.slope >> 8);
            // Opaque on the sentinel, then translucent on a background pattern.
            draw(s);
            const std::vector<uint8_t> opaque = frameCopy();
            std::vector<uint8_t> background(W * H);
            for (int i = 0; i < W * H; i++)
                background[i] = uint8_t(1 + (i * 7) % 200);
            std::copy(background.begin(), background.end(), renderview_frame());
            s.cstat |= 0x2 | reverse;
            loopBlendTable = table.data();
            loopBlendReverse = reverse ? 1 : 0;
            draw(s);
            int blended = 0;
            for (int i = 0; i < W * H; i++) {
                const uint8_t d = background[i], c = opaque[i];
                const uint8_t want = c == 0 ? d : reverse ? table[(c << 8) | d] : table[(d << 8) | c];
                blended += c != 0;
                ASSERT_EQ(renderview_frame()[i], want) << "pixel " << i;
            }
            EXPECT_GT(blended, 300);
        }
    }
}

TEST_F(FloorSpriteTest, PickCountsTheBottomRow) {
    view(0, 0, CAM_Z, 0);
    const tsprite s = floorSprite(2500, 0, 0, 0, FLOORSPRITE_PATTERN_TILE);
    draw(s);
    const int x = 160;
    ASSERT_LT(clipTop[x], clipBottom[x]);
    const int bottomRow = clipBottom[x];
    struct Case {
        int y;
        int16_t request;
        bool hit;
        int16_t level = 8; // the storey being drawn: 8 the camera's
    };
    // A plain request (1) is answered only while the camera's storey is drawn; request 2 at any storey.
    const Case cases[] = {{bottomRow, 2, true},       {bottomRow + 1, 2, false}, {clipTop[x], 2, true},
                          {clipTop[x] - 1, 2, false}, {bottomRow, 0, false},     {bottomRow, 1, true},
                          {bottomRow, 1, false, 7},   {clipTop[x], 1, false, 9}, {bottomRow, 2, true, 7}};
    const int16_t savedLevel = yaxDrawLevel;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << " request " << c.request << " storey " << c.level);
        yaxDrawLevel = c.level;
        aimRequest = c.request;
        aimKind = -1;
        aimPointX = x, aimPointY = c.y;
        clearFrame();
        draw(s);
        EXPECT_EQ(aimKind == 3, c.hit);
        if (c.hit) {
            EXPECT_EQ(aimRequest, 1);
            EXPECT_EQ(aimIndex, 7);
            EXPECT_EQ(aimSector, 0);
        }
    }
    yaxDrawLevel = savedLevel;
    aimRequest = 0;
}

TEST_F(FloorSpriteTest, BadTilesAndSectorsDrawNothing) {
    view(0, 0, CAM_Z, 0);
    for (int picnum : {-1, 30720, 32767}) {
        tsprite s = floorSprite(2500, 0, 0, 0, 0);
        s.picnum = int16_t(picnum);
        draw(s);
    }
    tsprite s = floorSprite(2500, 0, 0, 0, FLOORSPRITE_PATTERN_TILE);
    s.sectnum = 4000;
    draw(s);
    s.sectnum = -1;
    draw(s);
    EXPECT_EQ(drawnCount(), 0);
}

TEST_F(FloorSpriteTest, SteepSlopesStayInsideTheShadeRowTable) {
    // Every slope and angle, seen from far below the view's middle row and from far above it (the
    // horizon row below the frame, the sprite above the camera; the horizon row above the frame, the
    // sprite below), a shade past the table's last row and one before its first: every shade row the
    // drawing puts into slopalookup is a row of the sprite's shade table, and every drawn pixel lies in
    // the rows the rasteriser opened (that no entry past slopalookup is read is the sanitizer builds' to
    // check).
    struct Look {
        int horizon;
        int32_t spriteZ;
        int32_t shade;
    };
    const int32_t savedShade = drawShade;
    for (const Look look : {Look{250, CAM_Z - 8192, 127}, Look{-50, 0, -20}}) {
        view(0, 0, CAM_Z, 0, look.horizon);
        drawShade = look.shade;
        for (int slope : {-32768, -20000, -4096, 100, 4096, 20000, 32767})
            for (int ang = 0; ang < 2048; ang += 256) {
                SCOPED_TRACE(testing::Message()
                             << "horizon " << look.horizon << " slope " << slope << " angle " << ang);
                clearFrame();
                std::fill(std::begin(slopalookup), std::end(slopalookup), nullptr);
                for (int c = 0; c < W; c++) // every column closed but those the rasteriser opens
                    clipTop[c] = H, clipBottom[c] = 0;
                tsprite s = floorSprite(1600, 0, look.spriteZ, ang, FLOORSPRITE_PATTERN_TILE, 0x30);
                s.xoffset = int8_t(slope & 255), s.yoffset = int8_t(slope >> 8);
                draw(s);
                int drawn = 0, outside = 0;
                for (int c = 0; c < W; c++)
                    for (int r = 0; r < H; r++)
                        if (pixel(c, r) != SENTINEL) {
                            drawn++;
                            outside += r < clipTop[c] || r >= clipBottom[c];
                        }
                EXPECT_GT(drawn, 0);
                EXPECT_EQ(outside, 0);
                const uint8_t* const table = palookup[s.pal];
                int rows = 0, stray = 0;
                for (const uint8_t* row : slopalookup) {
                    if (!row) continue;
                    rows++;
                    const ptrdiff_t at = row - table;
                    stray += at < 0 || at >= ptrdiff_t(shadeCount) * 256 || at % 256 != 0;
                }
                EXPECT_GT(rows, 0);
                EXPECT_EQ(stray, 0) << "of " << rows << " shade rows";
            }
    }
    drawShade = savedShade;
}

} // namespace

namespace {

class FloorSpriteWallTest : public FloorSpriteTest {
protected:
    // Draws the two rooms from (-1500, 200) in room 0, looking through the doorway into room 1; the scan
    // entry of that doorway, -1 when none.
    int drawTwoRoomsAndFindTheDoorway() {
        load(genmap_twoRooms());
        renderview_draw(-1500, 200, CAM_Z, 64 << 16, 100 << 16, 0);
        int portal = -1;
        for (int e = 0; e < scanCount; e++)
            if (walls[scanWall[e]].nextsector == 1) portal = e;
        return portal;
    }
};

TEST_F(FloorSpriteWallTest, SpriteOnAPortalLineIsHiddenOnlyFromItsOwnSector) {
    const int portal = drawTwoRoomsAndFindTheDoorway();
    ASSERT_GE(portal, 0);
    // The portal's own record: a lower bound a few rows below the horizon over its columns.
    spriteClipWallSlot[spriteClipCount] = int16_t(portal);
    spriteClipKind[spriteClipCount] = 2;
    spriteClipStart[spriteClipCount] = spriteClipRowCount;
    for (int x = scanX1[portal]; x <= scanX2[portal]; x++)
        spriteClipRows[spriteClipRowCount++] = int16_t(viewHorizonRow + 5);
    spriteClipCount++;
    auto count = [&](int sectnum, bool records) {
        const int16_t saved = spriteClipCount;
        if (!records) spriteClipCount = 0;
        clearFrame();
        tsprite s = floorSprite(0, 0, -1024, 0, FLOORSPRITE_PATTERN_TILE);
        s.xrepeat = s.yrepeat = 16;
        s.sectnum = int16_t(sectnum);
        draw(s);
        spriteClipCount = saved;
        return drawnCount();
    };
    const int free = count(0, false);
    ASSERT_GT(free, 100);
    EXPECT_EQ(count(0, true), free);
    EXPECT_LT(count(1, true), free);
}

// The tile of a floor sprite is marked as drawn only when some column of it is left to draw: not for one
// that covers no column boundary on screen, nor for one that a wall's whole-column record hides from
// its first column to past its last, wherever the record starts from that first column on.
TEST_F(FloorSpriteWallTest, AFloorSpriteLeftNoColumnLeavesItsTileUnmarked) {
    auto marked = [] {
        return (tileDrawnBits[FLOORSPRITE_PATTERN_TILE >> 3] >> (FLOORSPRITE_PATTERN_TILE & 7)) & 1;
    };
    view(0, 0, CAM_Z, 0);
    // 16 units square, 3000 units ahead: on screen between columns 160 and 161 (its middle near 160.5).
    tsprite tiny = floorSprite(3000, 9, 0, 0, FLOORSPRITE_PATTERN_TILE);
    tiny.xrepeat = tiny.yrepeat = 1;
    std::memset(tileDrawnBits, 0, sizeof tileDrawnBits);
    draw(tiny);
    EXPECT_EQ(drawnCount(), 0);
    EXPECT_EQ(marked(), 0);
    tiny.y = 15; // across column 161's left edge: one column
    draw(tiny);
    EXPECT_EQ(marked(), 1);

    const int portal = drawTwoRoomsAndFindTheDoorway();
    ASSERT_GE(portal, 0);
    // The sprite's columns, drawn with no record: the rasteriser writes the rows of those only.
    const tsprite s = [&] {
        tsprite t = floorSprite(300, 150, -1024, 300, FLOORSPRITE_PATTERN_TILE);
        t.xrepeat = 20, t.yrepeat = 36;
        t.sectnum = 1;
        return t;
    }();
    clearFrame();
    std::fill(clipTop, clipTop + W, int16_t(-777));
    draw(s);
    ASSERT_GT(drawnCount(), 50);
    int first = W, last = -1;
    for (int x = 0; x < W; x++)
        if (clipTop[x] != -777) first = std::min(first, x), last = std::max(last, x);
    ASSERT_LT(first, last);
    // A whole-column record of the portal (nearer than the sprite), its columns from `from` to past the last.
    spriteClipWallSlot[spriteClipCount] = int16_t(portal);
    spriteClipKind[spriteClipCount] = 0;
    spriteClipCount++;
    scanY1[portal] = scanY2[portal] = 1;
    for (const int from : {first - 1, first}) {
        SCOPED_TRACE(from);
        scanX1[portal] = int16_t(from);
        scanX2[portal] = int16_t(last + 4);
        std::memset(tileDrawnBits, 0, sizeof tileDrawnBits);
        clearFrame();
        draw(s);
        EXPECT_EQ(drawnCount(), 0);
        EXPECT_EQ(marked(), 0);
    }
}

// A floor sprite behind a portal wall a million units long, 3072 units past the wall's line, is clipped
// by the rows the portal drew: the side of the wall it lies on is the sign of a cross product of
// 3 * 2^30, whose sign cut to 32 bits was the opposite one, and the sprite showed through.
TEST_F(FloorSpriteWallTest, ASpriteBehindALongPortalIsClippedByIt) {
    constexpr int32_t HALF = 524288;
    GenMap map;
    genmap_addSector(map, {{-8192, -HALF}, {0, -HALF}, {0, HALF}, {-8192, HALF}}, 0, -(1 << 24));
    genmap_addSector(map, {{0, -HALF}, {8192, -HALF}, {8192, HALF}, {0, HALF}}, 0, -(1 << 24));
    genmap_joinSectors(map, 0, 1);
    load(map);
    // Looking 45 degrees off the portal: its depth runs from about 1400 to far beyond the sprite's.
    renderview_draw(-2000, 0, -40000, 256 << 16, 100 << 16, 0);
    int portal = -1;
    for (int e = 0; e < scanCount; e++)
        if (walls[scanWall[e]].nextsector == 1) portal = e;
    ASSERT_GE(portal, 0);
    spriteClipWallSlot[spriteClipCount] = int16_t(portal);
    spriteClipKind[spriteClipCount] = 2;
    spriteClipStart[spriteClipCount] = spriteClipRowCount;
    for (int x = scanX1[portal]; x <= scanX2[portal]; x++)
        spriteClipRows[spriteClipRowCount++] = int16_t(viewHorizonRow + 5);
    spriteClipCount++;
    auto count = [&](bool records) {
        const int16_t saved = spriteClipCount;
        if (!records) spriteClipCount = 0;
        clearFrame();
        tsprite s = floorSprite(3072, 3000, -1024, 0, FLOORSPRITE_PATTERN_TILE);
        s.xrepeat = s.yrepeat = 128;
        s.sectnum = 1;
        draw(s);
        spriteClipCount = saved;
        return drawnCount();
    };
    const int free = count(false);
    ASSERT_GT(free, 100);
    EXPECT_EQ(count(true), 0);
}

// Floor sprites hidden by the walls the frame drew, against a ray test that knows the map's walls: a
// sprite on the floor behind a pillar (whose walls hide whole columns) and one on a lower floor past a
// drop (whose edge bounds the rows from below), both seen off the axes, with unequal repeats. A pixel
// shows the sprite exactly when its ray meets the sprite's rectangle before any wall or step edge
// (pixels next to a change are left out). Which walls apply is decided once per sprite, from its
// middle: so the sprites lie with their middles behind the pillar and past the drop, their ends
// reaching out beside the pillar and beyond the drop's shadow, and inside the rooms.
TEST_F(FloorSpriteWallTest, WallsTheFrameDrewHideFloorSpritesWhereARayMeetsThemFirst) {
    struct Scene {
        const char* what;
        bool drop;
        int32_t camX, camY;
        int camAngle;
        int32_t sx, sy, sz;
        int ang;
    };
    const Scene scenes[] = {
        {"behind a pillar", false, 1300, 1900, 190, 3550, 3200, -64, 700},
        {"past a drop", true, -1900, 350, 1960, 600, -150, 2048, 20},
    };
    for (const Scene& sc : scenes) {
        SCOPED_TRACE(sc.what);
        if (sc.drop) {
            GenMap map = genmap_twoRooms(); // rooms x -2048..0 and 0..2048 joined at x = 0
            load(map);
            sectors[1].floorz = 2048; // 128 units below room 0's floor
        } else {
            load(genmap_roomsCorridorsPillars(1, 1)); // pillar 2816..3328 in both directions
        }
        view(sc.camX, sc.camY, sc.drop ? CAM_Z : -15000, sc.camAngle);
        tsprite s = floorSprite(sc.sx, sc.sy, sc.sz, sc.ang, FLOORSPRITE_PATTERN_TILE);
        s.xrepeat = uint8_t(sc.drop ? 24 : 16), s.yrepeat = uint8_t(sc.drop ? 44 : 100);
        s.sectnum = int16_t(sc.drop ? 1 : 0);
        draw(s);
        // Whether the ray through (px, py) meets the sprite before every wall and step edge.
        auto seen = [&](double px, double py) {
            if (!referenceColour(s, 64, 64, px, py)) return false;
            const double hw = W / 2.0, ax = (px - hw) / hw, by = (py - viewHorizonRow) / hw;
            const double cosT = viewCos / 16384.0, sinT = viewSin / 16384.0;
            const double dx = cosT - ax * sinT, dy = sinT + ax * cosT, dz = by * 16.0 / 0.8;
            const double depth = (s.z - camZ) / dz;
            for (int w = 0; w < numwalls; w++) {
                const wall& a = walls[w];
                const wall& b = walls[a.point2];
                const double ex = double(b.x) - a.x, ey = double(b.y) - a.y, det = dx * -ey - dy * -ex;
                if (std::fabs(det) < 1e-12) continue;
                const double rx = a.x - camX, ry = a.y - camY;
                const double t = (rx * -ey - ry * -ex) / det, f = (dx * ry - dy * rx) / det;
                if (f < 0 || f > 1 || t <= 0 || t >= depth) continue;
                if (a.nextsector < 0) return false;
                const double z = camZ + t * dz;
                const sector& one = sectors[sectorofwall(w)];
                const sector& other = sectors[a.nextsector];
                if (z > std::min(one.floorz, other.floorz) || z < std::max(one.ceilingz, other.ceilingz))
                    return false;
            }
            return true;
        };
        int shown = 0, hidden = 0, wrong = 0;
        for (int y = 1; y < H - 1; y++)
            for (int x = 1; x < W - 1; x++) {
                const bool want = seen(x + 0.5, y + 0.5);
                bool sure = true;
                for (int dy = -1; dy <= 1 && sure; dy++)
                    for (int dx = -1; dx <= 1 && sure; dx++)
                        sure = seen(x + 0.5 + dx, y + 0.5 + dy) == want;
                // Only the pixels where the rectangle is there: the rest is the rasteriser's own test.
                if (!sure || !referenceColour(s, 64, 64, x + 0.5, y + 0.5)) continue;
                (want ? shown : hidden)++;
                wrong += (pixel(x, y) != SENTINEL) != want;
            }
        EXPECT_EQ(wrong, 0) << "of " << shown + hidden;
        EXPECT_GT(shown, 50);
        EXPECT_GT(hidden, 50);
    }
}

// A sprite larger than the view seen with the camera turned off the axes, flat and sloped: every column
// from the first to the one before the last gets pixels; the last column is never filled (the column
// range ends one before the rightmost edge, clamped to the last column).
TEST_F(FloorSpriteTest, ASpritePastBothSidesOfTheViewFillsEveryColumnButTheLast) {
    struct Wide {
        const char* what;
        int camAngle;
        uint16_t cstat;
        int slope;
    };
    constexpr Wide kWide[] = {
        {"flat, turned one way", 300, 0x20, 0},
        {"flat, turned the other way", 1750, 0x20, 0},
        {"sloped, x-flipped", 300, 0x34, 700},
        {"sloped down, turned the other way", 1750, 0x30, -900},
    };
    for (const Wide& w : kWide) {
        SCOPED_TRACE(w.what);
        view(0, 0, CAM_Z, w.camAngle);
        const int dirX = sineTable[(w.camAngle + 512) & 2047], dirY = sineTable[w.camAngle & 2047];
        tsprite s = floorSprite(int32_t(int64_t(dirX) * 1500 / 16384), int32_t(int64_t(dirY) * 1500 / 16384),
                                0, w.camAngle + 90, FLOORSPRITE_PATTERN_TILE, w.cstat);
        s.xrepeat = 255, s.yrepeat = 200;
        if (w.slope) s.xoffset = int8_t(w.slope & 255), s.yoffset = int8_t(w.slope >> 8);
        draw(s);
        auto columnDrawn = [&](int x) {
            for (int y = 0; y < H; y++)
                if (pixel(x, y) != SENTINEL) return true;
            return false;
        };
        for (int x = 0; x < W - 1; x++)
            ASSERT_TRUE(columnDrawn(x)) << "column " << x;
        EXPECT_FALSE(columnDrawn(W - 1));
    }
}

TEST_F(FloorSpriteTest, ScanKeepsToTheViewRows) {
    view(0, 0, CAM_Z, 0);
    solidRows(9);
    for (int x = 0; x < W; x++)
        clipTop[x] = -500, clipBottom[x] = 30000;
    classicFloorSpriteScan(0, W - 1);
    EXPECT_EQ(drawnCount(), W * H);

    // A view taller than wide, its columns open from a row below its width's number to past its end:
    // each column fills exactly those rows.
    constexpr int TW = 120, TH = 200, FROM = 150;
    renderview_closeFrame();
    openFrame(TW, TH);
    view(0, 0, CAM_Z, 0);
    solidRows(9);
    for (int x = 0; x < TW; x++)
        clipTop[x] = FROM, clipBottom[x] = 30000;
    classicFloorSpriteScan(0, TW - 1);
    int drawn = 0, outside = 0;
    for (int y = 0; y < TH; y++)
        for (int x = 0; x < TW; x++) {
            drawn += pixel(x, y) != SENTINEL;
            outside += pixel(x, y) != SENTINEL && y < FROM;
        }
    EXPECT_EQ(drawn, TW * (TH - FROM));
    EXPECT_EQ(outside, 0);
}

} // namespace

namespace {

// Shade tables that paint every colour with its shade's number plus one.
class ShadeTables {
public:
    ShadeTables() : table_(size_t(shadeCount + 1) * 256), saved_(palookup[0]) {
        for (int s = 0; s < shadeCount; s++)
            std::fill(table_.begin() + s * 256, table_.begin() + (s + 1) * 256, uint8_t(s + 1));
        palookup[0] = table_.data();
    }
    ~ShadeTables() { palookup[0] = saved_; }

private:
    std::vector<uint8_t> table_;
    uint8_t* saved_;
};

TEST_F(FloorSpriteTest, SlopedShadingFollowsTheFlatShading) {
    viewVisibility = 4096;
    view(0, 0, CAM_Z, 0);
    ShadeTables shades;
    tsprite flat = floorSprite(1600, 0, 0, 0, FLOORSPRITE_PATTERN_TILE, 0x20);
    draw(flat);
    const std::vector<uint8_t> want = frameCopy();
    clearFrame();
    tsprite sloped = flat;
    sloped.cstat = 0x30;
    sloped.xoffset = 8; // slope 8: about half a z unit per map unit
    draw(sloped);
    int both = 0, close = 0;
    std::set<int> seen;
    for (int i = 0; i < W * H; i++)
        if (want[i] && renderview_frame()[i]) {
            both++;
            close += std::abs(want[i] - renderview_frame()[i]) <= 1;
            seen.insert(want[i]);
        }
    ASSERT_GT(both, 1000);
    EXPECT_GE(seen.size(), 3u); // the depths span several shades
    EXPECT_GE(double(close) / both, 0.97);
}

} // namespace

namespace {

TEST_F(FloorSpriteTest, TheMaskedPassDrawsFloorSpritesThroughThisPath) {
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 500, 100, 0, FLOORSPRITE_PATTERN_TILE);
    load(map);
    for (int w = 0; w < numwalls; w++) {
        walls[w].x *= 32;
        walls[w].y *= 32;
    }
    sectors[0].ceilingz = -(1 << 24);
    sprites[0].x = 1500;
    sprites[0].cstat = 0x20;
    sprites[0].ang = 300;
    renderview_draw(0, 0, CAM_Z, 0, 100 << 16, 0);
    clearFrame();
    drawmasked();
    const std::vector<uint8_t> viaPass = frameCopy();
    ASSERT_GT(drawnCount(), 1000);
    view(0, 0, CAM_Z, 0);
    tsprite s = sprites[0];
    s.owner = 0;
    draw(s);
    EXPECT_EQ(frameCopy(), viaPass);
}

} // namespace

namespace {

TEST_F(FloorSpriteTest, WideViewOfASteepSlopeRunsOutOfShadeRowsAndSaysSo) {
    // Each column moves the shade-row index by the rows the slope climbs per column; across 6000
    // columns a steep sprite seen sideways passes entry 16383.
    LogCapture log(LOG_ERROR);
    openFrame(6000, 64);
    renderview_draw(0, 0, CAM_Z, 0, 100 << 16, 0);
    const int width = 6000;
    std::memset(renderview_frame(), SENTINEL, size_t(width) * 64);
    tsprite s = floorSprite(400, 0, 0, 0, FLOORSPRITE_PATTERN_TILE, 0x30);
    s.xrepeat = s.yrepeat = 255;
    s.ang = 512; // climbing across the view
    s.xoffset = int8_t(0xFF), s.yoffset = 0x7F;
    classicDrawFloorSprite(&s, 400 * 256, 0, 0);
    // Columns past the table are skipped with a message naming the entry and the sprite's owner.
    EXPECT_TRUE(log.contains("overflow drawing spritenum 7!"));
    EXPECT_TRUE(log.contains(": slopalookup["));
}

} // namespace
