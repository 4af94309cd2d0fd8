// Screen tiles against the tile bytes written here, with the placement checked in floating point (the
// pixel centre turned back into the tile's frame with the exact sine and cosine); the permanent ring
// through what each finished frame shows; the end of a frame with the console open.

#include "engine/draw2d/rotatesprite.h"

#include "engine/art/palette.h"
#include "engine/art/hightile.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "engine/core/log.h"
#include "engine/map/spriteext.h"
#include "engine/platform/timer.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int ROT_W = 200, ROT_H = 150;
constexpr uint8_t EMPTY = 0;

// The tiles: 0 a 13 x 9 pattern, 1 a 64 x 64 pattern (neither has 0 or 255), 2 a 16 x 16 tile of
// colour 40 with one clear texel at (3, 4), 3 an 8 x 8 tile of colour 50, 4 a 16 x 16 tile of colour 60,
// 5 tile 0's pattern with the animation offsets x 3 and y -2, 6 a 10 x 12 tile, 7 an 11 x 5 tile and 8
// tile 0's pattern with the offsets x -10 and y -9.
struct TileDef {
    int width, height;
    std::function<uint8_t(int, int)> texel;
};
const std::vector<TileDef>& tileDefs() {
    static const std::vector<TileDef> defs = {
        {13, 9, [](int c, int r) { return uint8_t(1 + (c * 9 + r) % 250); }},
        {64, 64, [](int c, int r) { return uint8_t(1 + (c * 37 + r * 11) % 250); }},
        {16, 16, [](int c, int r) { return uint8_t(c == 3 && r == 4 ? 255 : 40); }},
        {8, 8, [](int, int) { return uint8_t(50); }},
        {16, 16, [](int, int) { return uint8_t(60); }},
        {13, 9, [](int c, int r) { return uint8_t(1 + (c * 9 + r) % 250); }}, // 5: tile 0 with offsets
        {10, 12, [](int c, int r) { return uint8_t(70 + c + r); }},           // 6: taller than wide
        {11, 5, [](int c, int r) { return uint8_t(90 + c + r); }},            // 7: wider than tall
        {13, 9, [](int c, int r) { return uint8_t(1 + (c * 9 + r) % 250); }}, // 8: origin above the tile
    };
    return defs;
}
uint8_t texel(int tile, int c, int r) {
    return tileDefs()[size_t(tile)].texel(c, r);
}

class RotateSpriteTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        renderview_initEngine();
        GenArt art;
        for (const TileDef& d : tileDefs()) {
            GenTile tile;
            if (&d == &tileDefs()[5]) tile.anim = genart_animWord(0, 0, 3, -2, 0);
            if (&d == &tileDefs()[8]) tile.anim = genart_animWord(0, 0, -10, -9, 0);
            tile.width = int16_t(d.width);
            tile.height = int16_t(d.height);
            for (int c = 0; c < d.width; c++)
                for (int r = 0; r < d.height; r++)
                    tile.pixels.push_back(d.texel(c, r));
            art.tiles.push_back(tile);
        }
        ASSERT_EQ(genart_writeFile(tempDir() + "/tiles000.art", art), 0);
        GenPalette palette = genpal_default(32);
        ASSERT_EQ(genpal_writeFile(tempDir() + "/palette.dat", palette), 0);
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        ASSERT_EQ(renderview_openFrame(ROT_W, ROT_H), 0);
        clear();
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void clear() { std::memset(renderview_frame(), EMPTY, size_t(ROT_W) * ROT_H); }
    uint8_t at(int x, int y) { return renderview_frame()[size_t(y) * ROT_W + x]; }
    int drawnCount() {
        int n = 0;
        for (int i = 0; i < ROT_W * ROT_H; i++)
            n += renderview_frame()[i] != EMPTY;
        return n;
    }
    int ringCount() { return (permanentTail - permanentHead) & (PERMANENT_SPRITE_SLOTS - 1); }
    // A plain screen tile over the whole screen, top-left at (x, y), no aspect correction.
    void put(int tile, int x, int y, int32_t dastat = 0) {
        rotatesprite(x << 16, y << 16, 65536, 0, int16_t(tile), 0, 0, RS_TOPLEFT | RS_FULLSCREEN | dastat, 0,
                     0, 0, 0, ROT_W - 1, ROT_H - 1);
    }
    // Two pages, as in a 32-bit mode, but drawn into the 8-bit frame so every replay can be seen.
    void twoPages() {
        videoModeTag = VIDEO_MODE_TAG_3D;
        videoPageCount = 2;
    }
};

TEST_F(RotateSpriteTest, UnitZoomPlacesEveryTexel) {
    const int w = 13, h = 9;
    // Where texel (c, r) lands: pixel (x0 + dx * c + ex * r, y0 + dy * c + ey * r) for each angle, and
    // the vertical flip about the top.
    const struct {
        const char* name;
        int32_t sx, sy, angle, dastat;
        int x0, y0, dxc, dyc, dxr, dyr;
        bool flip;
    } cases[] = {
        {"top-left", 20, 30, 0, RS_TOPLEFT, 20, 30, 1, 0, 0, 1, false},
        {"centred", 50, 60, 0, 0, 50 - w / 2, 60 - h / 2, 1, 0, 0, 1, false},
        {"quarter turn", 100, 40, 512, RS_TOPLEFT, 99, 40, 0, 1, -1, 0, false},
        {"half turn", 100, 100, 1024, RS_TOPLEFT, 99, 99, -1, 0, 0, -1, false},
        {"three quarters", 40, 120, 1536, RS_TOPLEFT, 40, 119, 0, -1, 1, 0, false},
        {"flipped", 120, 10, 0, RS_TOPLEFT | RS_YFLIP, 120, 10, 1, 0, 0, 1, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        clear();
        rotatesprite(k.sx << 16, k.sy << 16, 65536, int16_t(k.angle), 0, 0, 0, k.dastat | RS_FULLSCREEN, 0, 0,
                     0, 0, ROT_W - 1, ROT_H - 1);
        for (int c = 0; c < w; c++)
            for (int r = 0; r < h; r++) {
                const int x = k.x0 + k.dxc * c + k.dxr * r, y = k.y0 + k.dyc * c + k.dyr * r;
                ASSERT_EQ(at(x, y), texel(0, c, k.flip ? h - 1 - r : r)) << c << "," << r;
            }
        EXPECT_EQ(drawnCount(), w * h);
    }
    // A centred tile's origin is its centre (6, 4) plus its animation offsets (3, -2): texel (9, 2) lies
    // on the point given. Flipped, the origin's row is counted from the bottom (9 - 2 = 7 rows above the
    // point is the flipped tile's top) and the rows run upward.
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "offsets, flipped" : "offsets");
        clear();
        rotatesprite(50 << 16, 60 << 16, 65536, 0, 5, 0, 0, RS_FULLSCREEN | (flip ? RS_YFLIP : 0), 0, 0, 0, 0,
                     ROT_W - 1, ROT_H - 1);
        for (int c = 0; c < w; c++)
            for (int r = 0; r < h; r++)
                ASSERT_EQ(at(41 + c, flip ? 61 - r : 58 + r), texel(5, c, r)) << c << "," << r;
        EXPECT_EQ(drawnCount(), w * h);
    }
}

TEST_F(RotateSpriteTest, ShadePaletteTransparencyAndTranslucency) {
    // Shade 8 of the default palette: level l of a ramp becomes level max(0, l - 8).
    rotatesprite(10 << 16, 10 << 16, 65536, 0, 4, 8, 0, RS_TOPLEFT | RS_FULLSCREEN, 0, 0, 0, 0, ROT_W - 1,
                 ROT_H - 1);
    EXPECT_EQ(at(10, 10), 60 - 8);
    // Colour 255 is clear unless the tile is opaque.
    clear();
    put(2, 0, 0);
    EXPECT_EQ(at(3, 4), EMPTY);
    EXPECT_EQ(at(4, 4), 40);
    put(2, 0, 0, RS_OPAQUE);
    EXPECT_EQ(at(3, 4), palookup[0][255]);
    // Translucency through the blending table, both operand orders and the alpha ranges; table 3 weighs
    // its operands otherwise, and a table that is not loaded (6) falls back to table 0. The shaded rows
    // blend the tile's colour 60 at shade 5, that is 55.
    std::vector<uint8_t> third(65536);
    for (int i = 0; i < 65536; i++) {
        blendtable[0][i] = uint8_t((i >> 8) * 3 + (i & 255)); // [frame, shaded]
        third[size_t(i)] = uint8_t((i >> 8) * 5 + (i & 255) * 2);
    }
    palette_setBlendTable(3, third.data());
    palette_removeBlendTable(6);
    const struct {
        int32_t dastat;
        uint8_t alpha, blend;
        int8_t shade;
        uint8_t expected;
    } cases[] = {
        {0, 0, 0, 0, 60},
        {RS_TRANSLUCENT, 0, 0, 0, uint8_t(7 * 3 + 60)},
        {RS_TRANSLUCENT | RS_TRANS_REVERSE, 0, 0, 0, uint8_t(60 * 3 + 7)},
        {0, 84, 0, 0, 60},
        {0, 85, 0, 0, uint8_t(7 * 3 + 60)},
        {0, 168, 0, 0, uint8_t(7 * 3 + 60)},
        {0, 169, 0, 0, uint8_t(60 * 3 + 7)},
        {0, 254, 0, 0, uint8_t(60 * 3 + 7)},
        {0, 255, 0, 0, 7},
        {RS_TRANSLUCENT, 0, 3, 5, uint8_t(7 * 5 + 55 * 2)},
        {RS_TRANSLUCENT | RS_TRANS_REVERSE, 0, 3, 5, uint8_t(55 * 5 + 7 * 2)},
        {0, 120, 3, 0, uint8_t(7 * 5 + 60 * 2)},
        {0, 200, 3, 5, uint8_t(55 * 5 + 7 * 2)},
        {RS_TRANSLUCENT | RS_TRANS_REVERSE, 0, 6, 5, uint8_t(55 * 3 + 7)},
        {RS_OPAQUE, 0, 3, 5, 55}, // opaque without translucency: no table
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "dastat " << k.dastat << " alpha " << int(k.alpha) << " table "
                                        << int(k.blend) << " shade " << int(k.shade));
        std::memset(renderview_frame(), 7, size_t(ROT_W) * ROT_H);
        rotatesprite(0, 0, 65536, 0, 4, k.shade, 0, RS_TOPLEFT | RS_FULLSCREEN | k.dastat, k.alpha, k.blend,
                     0, 0, ROT_W - 1, ROT_H - 1);
        EXPECT_EQ(at(5, 5), k.expected);
        EXPECT_EQ(at(16, 5), 7);
    }
    palette_removeBlendTable(3);
}

// Every pixel written lies inside the clip rectangle and inside the turned, zoomed tile; every pixel
// whose centre lies clearly inside both is written, with the texel under its centre.
TEST_F(RotateSpriteTest, RandomZoomsAndAnglesStayInsideTheTile) {
    std::mt19937 rng(12);
    const double pi = std::acos(-1.0);
    int checkedPixels = 0;
    for (int iteration = 0; iteration < 400; iteration++) {
        // Tile 8's offsets put its origin above and left of it, so the origin is outside the tile.
        const int tile = iteration % 3 == 2 ? 8 : iteration % 3;
        const int w = tileDefs()[size_t(tile)].width, h = tileDefs()[size_t(tile)].height;
        const int32_t z = std::uniform_int_distribution<int32_t>(6000, 300000)(rng);
        const int angle = std::uniform_int_distribution<int>(0, 2047)(rng);
        const int32_t sx = std::uniform_int_distribution<int32_t>(-40 << 16, (ROT_W + 40) << 16)(rng);
        const int32_t sy = std::uniform_int_distribution<int32_t>(-40 << 16, (ROT_H + 40) << 16)(rng);
        int cx1 = std::uniform_int_distribution<int>(-20, ROT_W - 1)(rng);
        int cy1 = std::uniform_int_distribution<int>(-20, ROT_H - 1)(rng);
        int cx2 = std::uniform_int_distribution<int>(cx1, ROT_W + 20)(rng);
        int cy2 = std::uniform_int_distribution<int>(cy1, ROT_H + 20)(rng);
        const int32_t flags = std::uniform_int_distribution<int>(0, 7)(rng);
        const int32_t dastat = RS_OPAQUE | (flags & 1 ? RS_TOPLEFT : 0) | (flags & 2 ? RS_FULLSCREEN : 0) |
                               (flags & 4 ? RS_YFLIP : 0);
        clear();
        rotatesprite(sx, sy, z, int16_t(angle), int16_t(tile), 0, 0, dastat, 0, 0, cx1, cy1, cx2, cy2);

        // The expected geometry: horizontal size z, vertical size z (0x8) or z * 1.2 (4:3 art).
        const double zx = z / 65536.0, zy = (dastat & RS_FULLSCREEN) ? zx : zx * 65536.0 / 54613.0;
        const double ox = (dastat & RS_TOPLEFT) ? 0 : w / 2 + (tile == 8 ? -10 : 0);
        double oy = (dastat & RS_TOPLEFT) ? 0 : h / 2 + (tile == 8 ? -9 : 0);
        if ((dastat & RS_YFLIP) && !(dastat & RS_TOPLEFT)) oy = h - oy;
        const double th = angle * 2 * pi / 2048, c = std::cos(th), s = std::sin(th);
        cx1 = std::max(cx1, 0), cy1 = std::max(cy1, 0), cx2 = std::min(cx2, ROT_W - 1),
        cy2 = std::min(cy2, ROT_H - 1);
        const double tol = 0.05;
        for (int y = 0; y < ROT_H; y++)
            for (int x = 0; x < ROT_W; x++) {
                const double dx = x + 0.5 - sx / 65536.0, dy = y + 0.5 - sy / 65536.0;
                const double lx = (c * dx + s * dy) / zx + ox, ly = (-s * dx + c * dy) / zy + oy;
                const bool inClip = x >= cx1 && x <= cx2 && y >= cy1 && y <= cy2;
                const double mx = tol / zx, my = tol / zy;
                const bool inside = lx >= -mx && lx <= w + mx && ly >= -my && ly <= h + my;
                const uint8_t got = at(x, y);
                if (got != EMPTY) {
                    ASSERT_TRUE(inClip) << "iteration " << iteration << " pixel " << x << "," << y;
                    ASSERT_TRUE(inside) << "iteration " << iteration << " pixel " << x << "," << y << " at "
                                        << lx << "," << ly;
                    checkedPixels++;
                }
                // Away from texel edges (by more than the 14-bit sines can move a point this far from
                // the origin) the pixel shows the texel under its centre.
                const double fx = lx - std::floor(lx), fy = ly - std::floor(ly);
                const double ex = 0.02 + 0.03 / zx, ey = 0.02 + 0.03 / zy;
                if (inClip && lx > 0 && ly > 0 && lx < w && ly < h && fx > ex && fx < 1 - ex && fy > ey &&
                    fy < 1 - ey) {
                    const int tc = int(lx), tr = int(ly);
                    const int row = (dastat & RS_YFLIP) ? h - 1 - tr : tr;
                    ASSERT_EQ(got, texel(tile, tc, row)) << "iteration " << iteration << " pixel " << x << ","
                                                         << y << " at " << lx << "," << ly;
                }
            }
    }
    EXPECT_GT(checkedPixels, 10000);
}

// Pixel centres that fall exactly on a tile's edge: the near edges (texel position 0) are inside, the
// far edges (the tile's width or height) are not, so a tile at zoom 2 placed on a half pixel covers
// exactly twice its size in each direction, at every quarter turn, flipped or not, with a clip window
// that cuts none of it. The expected picture is the pixel centre turned back into the tile's frame,
// exact at these angles.
TEST_F(RotateSpriteTest, PixelCentresOnTheTilesEdgesAreHalfOpen) {
    const int32_t z = 2 << 16;
    const int32_t sx = (97 << 16) + 32768, sy = (71 << 16) + 32768;
    for (const int tile : {6, 7})
        for (const int angle : {0, 512, 1024, 1536})
            for (const bool flip : {false, true}) {
                SCOPED_TRACE("tile " + std::to_string(tile) + " angle " + std::to_string(angle) +
                             (flip ? " flipped" : ""));
                const int w = tileDefs()[size_t(tile)].width, h = tileDefs()[size_t(tile)].height;
                // The frame starts in a colour no tile has, so a pixel read from past the tile's
                // bytes (zeros) shows.
                constexpr uint8_t UNTOUCHED = 254;
                std::memset(renderview_frame(), UNTOUCHED, size_t(ROT_W) * ROT_H);
                rotatesprite(sx, sy, z, int16_t(angle), int16_t(tile), 0, 0,
                             RS_TOPLEFT | RS_FULLSCREEN | RS_OPAQUE | (flip ? RS_YFLIP : 0), 0, 0, 30, 20,
                             170, 130);
                const int c = angle == 0 ? 1 : angle == 1024 ? -1 : 0;
                const int s = angle == 512 ? 1 : angle == 1536 ? -1 : 0;
                int drawn = 0;
                for (int y = 0; y < ROT_H; y++)
                    for (int x = 0; x < ROT_W; x++) {
                        // Twice the texel position, an integer here; flipped, the rows are read
                        // upward from the bottom edge.
                        const int dx = x - 97, dy = y - 71;
                        const int u2 = c * dx + s * dy, ly2 = -s * dx + c * dy;
                        const int v2 = flip ? 2 * h - ly2 : ly2;
                        const bool inside = u2 >= 0 && u2 < 2 * w && v2 >= 0 && v2 < 2 * h;
                        if (!inside) {
                            ASSERT_EQ(at(x, y), UNTOUCHED) << x << "," << y;
                            continue;
                        }
                        ASSERT_EQ(at(x, y), texel(tile, u2 / 2, v2 / 2)) << x << "," << y;
                        drawn++;
                    }
                EXPECT_EQ(drawn, 4 * w * h);
            }
}

// A 16 x 16 tile centred on the screen at zooms that make it tens of thousands of pixels wide covers
// the whole clip rectangle.
TEST_F(RotateSpriteTest, HugeZoomsFillTheClipRectangle) {
    for (const int32_t z : {1 << 24, 1 << 26, 1 << 27, (1 << 27) + (1 << 26), 1 << 28}) {
        for (const int angle : {0, 100, 512}) {
            SCOPED_TRACE("zoom " + std::to_string(z) + " angle " + std::to_string(angle));
            clear();
            rotatesprite((ROT_W / 2) << 16, (ROT_H / 2) << 16, z, int16_t(angle), 4, 0, 0, RS_FULLSCREEN, 0,
                         0, 0, 0, ROT_W - 1, ROT_H - 1);
            EXPECT_EQ(drawnCount(), ROT_W * ROT_H);
        }
    }
}

// A 10 x 12 tile 40100 pixels wide, turned off the axes, with one side of it past the 16.16 range (more
// than 32768 pixels off the screen) and the opposite edge through the point (100, 75): the part on this
// side of that edge is drawn and the rest is not, a pixel centre being turned back into the tile's frame
// here. Pixels within 16 pixels of an edge are left out: at 4010 pixels a texel the 16.16 texel step
// loses up to 1/65536 texel, 0.06 pixels, on every pixel of a run.
TEST_F(RotateSpriteTest, SpritesReachingPastThe1616RangeKeepTheirNearEdge) {
    const double pi = std::acos(-1.0);
    constexpr int TILE = 6, w = 10, h = 12;
    constexpr int32_t z = 4010 << 16; // 4010 pixels a texel: the half-sides are 20050 and 24060 pixels
    const struct {
        const char* name;
        int cx, cy, angle;
    } cases[] = {
        {"past the left", -19821, -2196, 37},
        {"past the right", 19607, 4708, 1100},
        {"past the top", -3430, -23725, 2000},
        {"past the bottom", -4304, 23729, 60},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        clear();
        rotatesprite(k.cx << 16, k.cy << 16, z, int16_t(k.angle), TILE, 0, 0, RS_FULLSCREEN | RS_OPAQUE, 0, 0,
                     0, 0, ROT_W - 1, ROT_H - 1);
        const double th = k.angle * 2 * pi / 2048, c = std::cos(th), s = std::sin(th), zx = 4010;
        int inside = 0, outside = 0;
        for (int y = 0; y < ROT_H; y++)
            for (int x = 0; x < ROT_W; x++) {
                const double dx = x + 0.5 - k.cx, dy = y + 0.5 - k.cy;
                // Pixels from the tile's edges, negative outside.
                const double lx = (c * dx + s * dy) / zx + w / 2, ly = (-s * dx + c * dy) / zx + h / 2;
                const double margin = std::min(std::min(lx, w - lx), std::min(ly, h - ly)) * zx;
                if (std::abs(margin) < 16) continue;
                if (margin > 0) {
                    inside++;
                    ASSERT_NE(at(x, y), EMPTY) << x << "," << y;
                } else {
                    outside++;
                    ASSERT_EQ(at(x, y), EMPTY) << x << "," << y;
                }
            }
        EXPECT_GT(inside, 2000);
        EXPECT_GT(outside, 2000);
    }
}

// ---- interpolation of calls with a unique id ----

struct Placement {
    int32_t sx, sy, z;
    int16_t a;
    bool operator==(const Placement&) const = default;
};
std::vector<Placement> glDraws; // what each call handed to the GL renderer

void recordGlDraw(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t, int8_t, uint8_t, int32_t, uint8_t,
                  uint8_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    glDraws.push_back({sx, sy, z, a});
}

std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << "(" << p.sx / 65536.0 << ", " << p.sy / 65536.0 << ", zoom " << p.z / 65536.0 << ", angle "
               << p.a << ")";
}

// Two calls of one id: A in tick 10, then B in a later tick, the second drawn at a fraction of that
// tick. The placements are read where the call reaches the GL renderer, which gets the interpolated
// values like the 8-bit path.
TEST_F(RotateSpriteTest, UniqueIdCallsInterpolateBetweenTicks) {
    videoModeTag = VIDEO_MODE_TAG_3D;
    currentRendmode = 3;
    prismCalls.dorotatesprite = recordGlDraw;
    constexpr int32_t ONE = 65536;
    const Placement A{0, 0, ONE, 0}, B{100 * ONE, 50 * ONE, 2 * ONE, 512};
    const struct {
        const char* name;
        int interp; // r_rotatespriteinterp
        int32_t firstId, secondId;
        int32_t secondTick; // the first call is in tick 10 at fraction 0
        int32_t fraction;   // of the second call's tick, 16 bits
        int32_t dastat;     // of the second call
        Placement a, b;     // the two calls' own placements
        Placement expected; // what the second call draws
    } cases[] = {
        {"half a tick later", 1, 7, 7, 11, ONE / 2, 0, A, B, {50 * ONE, 25 * ONE, 3 * ONE / 2, 256}},
        {"a quarter", 1, 7, 7, 11, ONE / 4, 0, A, B, {25 * ONE, 25 * ONE / 2, 5 * ONE / 4, 128}},
        {"at the tick's start the previous tick shows", 1, 7, 7, 11, 0, 0, A, B, A},
        {"interpolation off", 0, 7, 7, 11, ONE / 2, 0, A, B, B},
        {"unique id 0", 1, 0, 0, 11, ONE / 2, 0, A, B, B},
        {"another id", 1, 7, 8, 11, ONE / 2, 0, A, B, B},
        {"a jump (0x1000)", 1, 7, 7, 11, ONE / 2, RS_NO_LERP, A, B, B},
        {"two ticks later starts afresh", 1, 7, 7, 12, ONE / 2, 0, A, B, B},
        {"two ticks later with 0x2000",
         1,
         7,
         7,
         12,
         ONE / 2,
         RS_LERP_OVER_GAPS,
         A,
         B,
         {50 * ONE, 25 * ONE, 3 * ONE / 2, 256}},
        {"position as given (0x4000)",
         1,
         7,
         7,
         11,
         ONE / 2,
         RS_NO_POS_LERP,
         A,
         B,
         {100 * ONE, 50 * ONE, 3 * ONE / 2, 256}},
        {"zoom as given (0x8000)",
         1,
         7,
         7,
         11,
         ONE / 2,
         RS_NO_ZOOM_LERP,
         A,
         B,
         {50 * ONE, 25 * ONE, 2 * ONE, 256}},
        {"angle as given (0x10000)",
         1,
         7,
         7,
         11,
         ONE / 2,
         RS_NO_ANGLE_LERP,
         A,
         B,
         {50 * ONE, 25 * ONE, 3 * ONE / 2, 512}},
        {"the angle turns the short way through 0",
         1,
         7,
         7,
         11,
         ONE / 2,
         0,
         {0, 0, ONE, 2000},
         {0, 0, ONE, 48},
         {0, 0, ONE, 0}},
        {"and back", 1, 7, 7, 11, ONE / 4, 0, {0, 0, ONE, 48}, {0, 0, ONE, 2000}, {0, 0, ONE, 24}},
        {"negative moves", 1, 7, 7, 11, ONE / 2, 0, B, A, {50 * ONE, 25 * ONE, 3 * ONE / 2, 256}},
        {"a move across most of the 16.16 range",
         1,
         7,
         7,
         11,
         ONE / 2,
         0,
         {-30000 * ONE, 30000 * ONE, ONE, 0},
         {30000 * ONE, -30000 * ONE, ONE, 0},
         {0, 0, ONE, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rotateSpriteState = {};
        glDraws.clear();
        r_rotatespriteinterp = c.interp;
        timer_tickClock = uint64_t(10) << 32;
        dorotatesprite(c.a.sx, c.a.sy, c.a.z, c.a.a, 0, 0, 0, 0, 0, 0, 0, 0, ROT_W - 1, ROT_H - 1, c.firstId);
        timer_tickClock = (uint64_t(c.secondTick) << 32) | (uint64_t(c.fraction) << 16);
        dorotatesprite(c.b.sx, c.b.sy, c.b.z, c.b.a, 0, 0, 0, c.dastat, 0, 0, 0, 0, ROT_W - 1, ROT_H - 1,
                       c.secondId);
        ASSERT_EQ(glDraws.size(), 2u);
        EXPECT_EQ(glDraws[0], c.a);
        EXPECT_EQ(glDraws[1], c.expected);
    }
    r_rotatespriteinterp = 1;
}

// Several calls in one tick all count as that tick's values; the next tick starts from the last of
// them. rotatesprite's own calls (id 0) are never interpolated.
TEST_F(RotateSpriteTest, InterpolationFollowsTheLatestValueOfEachTick) {
    videoModeTag = VIDEO_MODE_TAG_3D;
    currentRendmode = 3;
    prismCalls.dorotatesprite = recordGlDraw;
    r_rotatespriteinterp = 1;
    constexpr int32_t ONE = 65536;
    auto call = [](int64_t tick, int32_t fraction, int32_t sx, int32_t id = 3) {
        timer_tickClock = (uint64_t(tick) << 32) | (uint64_t(fraction) << 16);
        dorotatesprite(sx, 0, ONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, ROT_W - 1, ROT_H - 1, id);
        return glDraws.back().sx;
    };
    EXPECT_EQ(call(5, 0, 0), 0);
    EXPECT_EQ(call(6, ONE / 2, 40 * ONE), 20 * ONE);
    EXPECT_EQ(call(6, ONE / 2, 80 * ONE), 40 * ONE); // the tick's value changed: still from tick 5's 0
    EXPECT_EQ(call(7, ONE / 4, 80 * ONE), 80 * ONE); // from tick 6's last value to the same
    EXPECT_EQ(call(8, ONE / 4, 0), 60 * ONE);
    // More ids than the table holds: every call still draws, and a new id starts where it is given.
    for (int id = 1; id <= 2 * ROTATESPRITE_LERP_SLOTS; id++)
        ASSERT_EQ(call(9, ONE / 2, id * ONE, 1000 + id), id * ONE);
    EXPECT_EQ(call(10, ONE / 2, 0, 1000 + 2 * ROTATESPRITE_LERP_SLOTS), ROTATESPRITE_LERP_SLOTS * ONE);
    // A full table makes room by dropping the id drawn longest ago: id 77, in a slot in the middle of the
    // table, drawn in its first tick. The others keep their records, which 0x2000 interpolates from
    // across the gap.
    rotateSpriteState = {};
    auto callOverGap = [](int64_t tick, int32_t sx, int32_t id) {
        timer_tickClock = (uint64_t(tick) << 32) | (uint64_t(ONE / 2) << 16);
        dorotatesprite(sx, 0, ONE, 0, 0, 0, 0, RS_LERP_OVER_GAPS, 0, 0, 0, 0, ROT_W - 1, ROT_H - 1, id);
        return glDraws.back().sx;
    };
    constexpr int LAST = ROTATESPRITE_LERP_SLOTS;
    for (int id = 1; id <= LAST; id++)
        callOverGap(100 + (id * 37 + 223) % LAST, 0, id); // ticks 100..355 shuffled; id 77 at 100
    EXPECT_EQ(callOverGap(400, 0, 999), 0);
    EXPECT_EQ(callOverGap(401, 100 * ONE, 1), 50 * ONE);
    EXPECT_EQ(callOverGap(401, 100 * ONE, 76), 50 * ONE);
    EXPECT_EQ(callOverGap(401, 100 * ONE, 78), 50 * ONE);
    EXPECT_EQ(callOverGap(401, 100 * ONE, LAST), 50 * ONE);
    EXPECT_EQ(callOverGap(401, 100 * ONE, 77), 100 * ONE);
    glDraws.clear();
    timer_tickClock = (uint64_t(11) << 32) | (uint64_t(ONE / 2) << 16);
    rotatesprite(10 * ONE, 0, ONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, ROT_W - 1, ROT_H - 1);
    ASSERT_EQ(glDraws.size(), 1u);
    EXPECT_EQ(glDraws[0].sx, 10 * ONE);
}

// 320x200 coordinates on 4:3, wide and narrow screens, worked by hand: the 320x200 frame fills the
// height of the screen with its 4:3 area (or the width of a narrow screen), centred on the screen (0x8)
// or on the clip rectangle, or set against an edge on wide screens.
TEST_F(RotateSpriteTest, ScaledCoordinates) {
    const struct {
        int width, height;
        int32_t dastat;
        int clipXSum, clipYSum;
        double sx, sy, z;  // in, in 320x200 units and 16.16 zoom / 65536
        double ex, ey, ez; // expected screen pixels and zoom
    } cases[] = {
        {200, 150, RS_SCALE320 | RS_FULLSCREEN, 0, 0, 160, 100, 1, 100, 75, 0.625},
        {200, 150, RS_SCALE320 | RS_FULLSCREEN, 0, 0, 0, 0, 2, 0, 0, 1.25},
        {200, 150, RS_SCALE320 | RS_FULLSCREEN, 0, 0, 320, 200, 1, 200, 150, 0.625},
        {200, 150, RS_SCALE320, 99, 149, 160, 100, 1, 50, 75, 0.625},
        {320, 150, RS_SCALE320 | RS_FULLSCREEN, 0, 0, 0, 0, 1, 60, 0, 0.625},
        {320, 150, RS_SCALE320 | RS_FULLSCREEN | RS_ALIGN_LEFT, 0, 0, 0, 0, 1, 0, 0, 0.625},
        {320, 150, RS_SCALE320 | RS_FULLSCREEN | RS_ALIGN_RIGHT, 0, 0, 320, 200, 1, 320, 150, 0.625},
        {320, 150, RS_SCALE320 | RS_FULLSCREEN | RS_ALIGN_LEFT | RS_ALIGN_RIGHT, 0, 0, 320, 200, 1, 320, 150,
         0.625},
        {100, 150, RS_SCALE320 | RS_FULLSCREEN, 0, 0, 0, 0, 1, 0, 37.5, 0.3125},
        {320, 150, RS_SCALE320 | RS_FULLSCREEN | RS_NO_WIDESCREEN, 0, 0, 0, 100, 1, 0, 75, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height) + " stat " +
                     std::to_string(k.dastat));
        ASSERT_EQ(renderview_openFrame(k.width, k.height), 0);
        int32_t sx = int32_t(k.sx * 65536), sy = int32_t(k.sy * 65536), z = int32_t(k.z * 65536);
        int32_t xs = 0, ys = 0;
        rotatespriteScaleCoords(&sx, &sy, &z, k.dastat, k.clipXSum, k.clipYSum, &xs, &ys);
        EXPECT_NEAR(sx / 65536.0, k.ex, 0.001);
        EXPECT_NEAR(sy / 65536.0, k.ey, 0.001);
        EXPECT_NEAR(z / 65536.0, k.ez, 0.001);
        EXPECT_EQ(xs, 78643);
        EXPECT_EQ(ys, 54613);
    }
    // Without 0x2 nothing moves; the pair is 1.2 and 1 / 1.2, or the view's own scale.
    ASSERT_EQ(renderview_openFrame(ROT_W, ROT_H), 0);
    int32_t sx = 5, sy = 6, z = 7, xs = 0, ys = 0;
    rotatespriteScaleCoords(&sx, &sy, &z, 0, 0, 0, &xs, &ys);
    EXPECT_EQ(sx + sy + z, 18);
    EXPECT_EQ(xs, 78643);
    EXPECT_EQ(ys, 54613);
    rotatespriteScaleCoords(&sx, &sy, &z, RS_NO_WIDESCREEN, 0, 0, &xs, &ys);
    EXPECT_EQ(xs, viewXScale);
    EXPECT_EQ(ys, viewXScaleInv);
}

// A 320x200 placement without 0x8 is centred on the clip rectangle: on this 200 x 150 screen a unit
// is 0.625 pixels across and 0.75 down, so (176, 88) in a clip rectangle centred on (90, 70) is pixel
// (100, 61); zoom 2 becomes 1.25 across and 1.5 down.
TEST_F(RotateSpriteTest, ScaledPlacementIsCentredOnTheClipRectangle) {
    rotatesprite(176 << 16, 88 << 16, 2 << 16, 0, 6, 0, 0, RS_SCALE320 | RS_TOPLEFT | RS_OPAQUE, 0, 0, 30, 20,
                 149, 119);
    const int w = tileDefs()[6].width, h = tileDefs()[6].height;
    int checked = 0;
    for (int y = 0; y < ROT_H; y++)
        for (int x = 0; x < ROT_W; x++) {
            const double u = (x + 0.5 - 100) / 1.25, v = (y + 0.5 - 61) / 1.5;
            const double fu = u - std::floor(u), fv = v - std::floor(v);
            if (u < -0.05 || v < -0.05 || u > w + 0.05 || v > h + 0.05) {
                ASSERT_EQ(at(x, y), EMPTY) << x << "," << y;
            } else if (u > 0 && v > 0 && u < w && v < h && fu > 0.05 && fu < 0.95 && fv > 0.05 && fv < 0.95) {
                ASSERT_EQ(at(x, y), texel(6, int(u), int(v))) << x << "," << y;
                checked++;
            }
        }
    EXPECT_GT(checked, 100);
}

TEST_F(RotateSpriteTest, BadArgumentsDrawNothing) {
    twoPages();
    tiles_setSize(101, 0, 5);
    tiles_setSize(102, 5, 0);
    const struct {
        const char* name;
        int16_t picnum;
        int32_t z;
        int cx1, cy1, cx2, cy2;
    } cases[] = {
        {"tile 30720", 30720, 65536, 0, 0, ROT_W - 1, ROT_H - 1},
        {"tile -1", -1, 65536, 0, 0, ROT_W - 1, ROT_H - 1},
        {"tile without size", 100, 65536, 0, 0, ROT_W - 1, ROT_H - 1},
        {"tile without width", 101, 65536, 0, 0, ROT_W - 1, ROT_H - 1},
        {"tile without height", 102, 65536, 0, 0, ROT_W - 1, ROT_H - 1},
        {"zoom 16", 0, 16, 0, 0, ROT_W - 1, ROT_H - 1},
        {"zoom 0", 0, 0, 0, 0, ROT_W - 1, ROT_H - 1},
        {"zoom negative", 0, -65536, 0, 0, ROT_W - 1, ROT_H - 1},
        {"empty clip x", 0, 65536, 50, 0, 49, ROT_H - 1},
        {"empty clip y", 0, 65536, 0, 50, ROT_W - 1, 49},
    };
    for (int drawn = 0; drawn < 2; drawn++)
        for (const auto& k : cases) {
            SCOPED_TRACE(k.name);
            viewDrawnThisFrame = uint8_t(drawn);
            rotatesprite(20 << 16, 20 << 16, k.z, 0, k.picnum, 0, 0, RS_PERMANENT | RS_TOPLEFT, 0, 0, k.cx1,
                         k.cy1, k.cx2, k.cy2);
            videoFinishFrame(); // both pages: a refused permanent tile reaches neither
            videoFinishFrame();
            EXPECT_EQ(drawnCount(), 0);
            EXPECT_EQ(permanentTail, 0);
        }
    // A clip rectangle beside the screen draws nothing.
    rotatesprite(20 << 16, 20 << 16, 65536, 0, 0, 0, 0, RS_TOPLEFT, 0, 0, ROT_W, ROT_H, ROT_W + 100,
                 ROT_H + 100);
    EXPECT_EQ(drawnCount(), 0);
    // Out-of-range palettes fall back to palette 0; huge zooms and positions stay in the frame.
    rotatesprite(0, 0, 65536, 0, 3, 127, 200, RS_TOPLEFT | RS_FULLSCREEN, 0, 0, 0, 0, ROT_W - 1, ROT_H - 1);
    EXPECT_EQ(at(0, 0), palookup[0][31 * 256 + 50]);
    rotatesprite(INT32_MAX, INT32_MIN, INT32_MAX, 300, 1, 0, 0, RS_SCALE320, 0, 0, 0, 0, ROT_W - 1,
                 ROT_H - 1);
    rotatesprite(ROT_W << 15, ROT_H << 15, INT32_MAX, 300, 1, 0, 0, RS_SCALE320 | RS_FULLSCREEN, 0, 0,
                 INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
}

// The listed edge cases of the ring and the end of a frame, each from a fresh ring and frame.
TEST_F(RotateSpriteTest, RingAndFrameEndCases) {
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"8-bit mode: a permanent tile is drawn once and the ring stays empty",
         [&] {
             videoModeTag = VIDEO_MODE_TAG_3D;
             viewDrawnThisFrame = 1;
             put(3, 5, 5, RS_PERMANENT);
             EXPECT_EQ(at(5, 5), 50);
             EXPECT_EQ(ringCount(), 0);
             clear();
             videoFinishFrame();
             EXPECT_EQ(drawnCount(), 0);
         }},
        {"two pages, after the 3D view: shown in the next two finished frames only",
         [&] {
             twoPages();
             viewDrawnThisFrame = 1;
             put(3, 5, 5, RS_PERMANENT);
             EXPECT_EQ(drawnCount(), 0);
             EXPECT_EQ(ringCount(), 1);
             for (int frame = 0; frame < 3; frame++) {
                 clear();
                 videoFinishFrame();
                 EXPECT_EQ(at(5, 5), frame < 2 ? 50 : EMPTY) << frame;
             }
             EXPECT_EQ(ringCount(), 0);
         }},
        {"two pages, after the 3D view: the replay keeps the shade, translucency and blend table",
         [&] {
             twoPages();
             viewDrawnThisFrame = 1;
             std::vector<uint8_t> table(65536);
             for (int i = 0; i < 65536; i++)
                 table[size_t(i)] = uint8_t((i >> 8) * 5 + (i & 255) * 2); // [frame, shaded]
             palette_setBlendTable(3, table.data());
             rotatesprite(5 << 16, 5 << 16, 65536, 0, 4, 5, 0,
                          RS_TOPLEFT | RS_FULLSCREEN | RS_PERMANENT | RS_TRANSLUCENT, 0, 3, 0, 0, ROT_W - 1,
                          ROT_H - 1);
             std::memset(renderview_frame(), 7, size_t(ROT_W) * ROT_H);
             videoFinishFrame();
             EXPECT_EQ(at(5, 5), uint8_t(7 * 5 + 55 * 2)); // colour 60 at shade 5 is 55
             EXPECT_EQ(at(21, 5), 7);
             palette_removeBlendTable(3);
         }},
        {"two pages, before the 3D view: drawn now and once more after presenting",
         [&] {
             twoPages();
             put(3, 5, 5, RS_PERMANENT);
             EXPECT_EQ(at(5, 5), 50);
             EXPECT_EQ(permanentSprites[0].pages, 130);
             clear();
             videoFinishFrame();
             EXPECT_EQ(at(5, 5), 50);
             clear();
             videoFinishFrame();
             EXPECT_EQ(drawnCount(), 0);
             EXPECT_EQ(ringCount(), 0);
         }},
        {"an opaque tile at the same place with a tile at least as large kills the older one",
         [&] {
             twoPages();
             viewDrawnThisFrame = 1;
             put(3, 5, 5, RS_PERMANENT | RS_OPAQUE); // the same tile twice: the second kills the first
             put(3, 5, 5, RS_PERMANENT | RS_OPAQUE);
             EXPECT_EQ(permanentSprites[0].pages, 0);
             EXPECT_EQ(permanentSprites[1].pages, 2);
             put(4, 5, 5, RS_PERMANENT | RS_OPAQUE);
             EXPECT_EQ(permanentSprites[1].pages, 0);
             // A smaller tile kills nothing; a plain one over a larger area does.
             put(3, 5, 5, RS_PERMANENT | RS_OPAQUE);
             EXPECT_EQ(permanentSprites[2].pages, 2);
             put(3, 60, 60, RS_PERMANENT);
             put(4, 56, 56, RS_PERMANENT | RS_OPAQUE);
             EXPECT_EQ(permanentSprites[4].pages, 0);
             EXPECT_EQ(permanentSprites[2].pages, 2);
         }},
        {"an opaque full-screen 320x200 picture empties the ring",
         [&] {
             twoPages();
             viewDrawnThisFrame = 1;
             put(3, 5, 5, RS_PERMANENT);
             put(3, 9, 9, RS_PERMANENT);
             rotatesprite(160 << 16, 100 << 16, 65536, 0, 3, 0, 0, RS_OPAQUE, 0, 0, 0, 0, ROT_W - 1,
                          ROT_H - 1);
             EXPECT_EQ(ringCount(), 0);
         }},
        {"the 2D mode: nothing presented or replayed, the cache aged, the frame counted",
         [&] {
             twoPages();
             for (int t = 0; t < 5; t++)
                 put(t, 0, 0);
             clear();
             viewDrawnThisFrame = 1;
             put(3, 5, 5, RS_PERMANENT);
             videoModeTag = (ROT_W << 16) | ROT_H;
             int locks = 0;
             for (int t = 0; t < 5; t++)
                 locks += tileLock[t];
             const int frames = videoFrameCount;
             videoFinishFrame();
             EXPECT_EQ(drawnCount(), 0);
             EXPECT_EQ(permanentSprites[0].pages, 2);
             EXPECT_EQ(videoFrameCount, frames + 1);
             EXPECT_EQ(viewDrawnThisFrame, 0);
             int after = 0;
             for (int t = 0; t < 5; t++)
                 after += tileLock[t];
             EXPECT_LT(after, locks);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        permanentHead = permanentTail = 0;
        videoModeTag = 0;
        videoPageCount = 1;
        viewDrawnThisFrame = 0;
        for (int t = 0; t < 5; t++)
            tileLock[t] = 199;
        clear();
        k.run();
    }
}

// The ring is emptied only by an opaque, untranslucent 320x200 picture at the centre with zoom 1.0 and
// angle 0 whose clip rectangle covers the screen; any one of those conditions missing keeps the ring.
TEST_F(RotateSpriteTest, OnlyAnOpaqueFullScreenPictureResetsTheRing) {
    struct Case {
        const char* name;
        int32_t sx, sy, z;
        int16_t a;
        int32_t stat, cx1, cy1, cx2, cy2;
        bool resets;
    };
    const Case cases[] = {
        {"opaque full screen", 160, 100, 65536, 0, RS_OPAQUE, 0, 0, ROT_W - 1, ROT_H - 1, true},
        {"clip beyond the screen", 160, 100, 65536, 0, RS_OPAQUE, -5, -5, ROT_W + 10, ROT_H + 10, true},
        {"translucent", 160, 100, 65536, 0, RS_OPAQUE | RS_TRANSLUCENT, 0, 0, ROT_W - 1, ROT_H - 1, false},
        {"not opaque", 160, 100, 65536, 0, 0, 0, 0, ROT_W - 1, ROT_H - 1, false},
        {"turned", 160, 100, 65536, 1, RS_OPAQUE, 0, 0, ROT_W - 1, ROT_H - 1, false},
        {"zoomed", 160, 100, 65537, 0, RS_OPAQUE, 0, 0, ROT_W - 1, ROT_H - 1, false},
        {"off centre in x", 161, 100, 65536, 0, RS_OPAQUE, 0, 0, ROT_W - 1, ROT_H - 1, false},
        {"off centre in y", 160, 99, 65536, 0, RS_OPAQUE, 0, 0, ROT_W - 1, ROT_H - 1, false},
        {"clip from column 1", 160, 100, 65536, 0, RS_OPAQUE, 1, 0, ROT_W - 1, ROT_H - 1, false},
        {"clip from row 1", 160, 100, 65536, 0, RS_OPAQUE, 0, 1, ROT_W - 1, ROT_H - 1, false},
        {"clip short of the right edge", 160, 100, 65536, 0, RS_OPAQUE, 0, 0, ROT_W - 2, ROT_H - 1, false},
        {"clip short of the bottom", 160, 100, 65536, 0, RS_OPAQUE, 0, 0, ROT_W - 1, ROT_H - 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permanentHead = permanentTail = 0;
        twoPages();
        viewDrawnThisFrame = 1;
        put(3, 5, 5, RS_PERMANENT);
        put(3, 9, 9, RS_PERMANENT);
        ASSERT_EQ(ringCount(), 2);
        rotatesprite(c.sx << 16, c.sy << 16, c.z, c.a, 3, 0, 0, c.stat, 0, 0, c.cx1, c.cy1, c.cx2, c.cy2);
        EXPECT_EQ(ringCount(), c.resets ? 0 : 2);
    }
}

// The kill rules compare place, zoom, angle, tile width and height each with its own, and clip
// rectangle (tile 3 is 8 x 8, tile 4 16 x 16, tile 0 13 x 9, tile 6 10 x 12, tile 7 11 x 5).
TEST_F(RotateSpriteTest, AnOpaquePermanentSpriteKillsOnlyItsEqualOrSmallerTwin) {
    struct Case {
        const char* name;
        int32_t dx, dy, z;
        int16_t a;
        int tile;
        int32_t cx1, cy1;
        bool kills;
        int older = 3; // the older one's tile
    };
    const Case cases[] = {
        {"the same", 0, 0, 65536, 0, 3, 0, 0, true},
        {"a larger tile", 0, 0, 65536, 0, 4, 0, 0, true},
        {"moved a pixel", 1, 0, 65536, 0, 4, 0, 0, false},
        {"moved down a pixel", 0, 1, 65536, 0, 4, 0, 0, false},
        {"zoomed", 0, 0, 65537, 0, 4, 0, 0, false},
        {"turned", 0, 0, 65536, 8, 4, 0, 0, false},
        {"a smaller clip rectangle", 0, 0, 65536, 0, 4, 2, 0, false},
        // At zoom 1.0 and angle 0 a larger tile whose rectangle holds the older one's kills it wherever
        // it is placed.
        {"around it, a pixel up and left", -1, -1, 65536, 0, 4, 0, 0, true},
        {"around it, sharing its left edge", 0, -1, 65536, 0, 4, 0, 0, true},
        {"around it, sharing its top edge", -1, 0, 65536, 0, 4, 0, 0, true},
        {"around it but zoomed", -1, -1, 65537, 0, 4, 0, 0, false},
        {"wider but not as tall", 0, 0, 65536, 0, 0, 0, 0, false, 6},
        {"taller but not as wide", 0, 0, 65536, 0, 6, 0, 0, false, 7},
        {"wider and taller", 0, 0, 65536, 0, 0, 0, 0, true, 7},
        {"around it, wider and taller", -1, -2, 65536, 0, 0, 0, 0, true, 7},
        {"around it but short of its bottom", -1, -5, 65536, 0, 0, 0, 0, false, 7},
        {"around it but short of its right edge", -1, -1, 65536, 0, 6, 0, 0, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permanentHead = permanentTail = 0;
        twoPages();
        viewDrawnThisFrame = 1;
        rotatesprite(40 << 16, 30 << 16, 65536, 0, int16_t(c.older), 0, 0, RS_PERMANENT | RS_OPAQUE, 0, 0, 0,
                     0, ROT_W - 1, ROT_H - 1);
        rotatesprite((40 + c.dx) << 16, (30 + c.dy) << 16, c.z, c.a, int16_t(c.tile), 0, 0,
                     RS_PERMANENT | RS_OPAQUE, 0, 0, c.cx1, c.cy1, ROT_W - 1, ROT_H - 1);
        EXPECT_EQ(permanentSprites[0].pages, c.kills ? 0 : 2);
        EXPECT_EQ(permanentSprites[1].pages, 2);
    }
}

// A full ring (511 live slots) makes room only by dropping an expired slot, keeping the order; with
// none expired the new tile is drawn once without being kept, and that is logged once.
// The ring is filled from its start and from a slot past the middle, where the tail wraps round
// below the head.
TEST_F(RotateSpriteTest, FullRingKeepsItsLiveSlots) {
    for (const int32_t start : {0, 300}) {
        SCOPED_TRACE(start);
        LogCapture log(LOG_WARNING);
        log.attach();
        twoPages();
        viewDrawnThisFrame = 1;
        permanentHead = permanentTail = start;
        rotateSpriteState.ringFullLogged = 0;
        std::vector<int32_t> expected;
        auto add = [&](int x, int y, int32_t dastat) {
            put(3, x, y, RS_PERMANENT | dastat);
            expected.push_back(x << 16);
        };
        add(0, 0, 0);
        add(100, 100, RS_OPAQUE); // killed below
        for (int i = 0; i < 508; i++)
            add(i % 150, 1 + i / 150, 0);
        add(100, 100, RS_OPAQUE);
        ASSERT_EQ(ringCount(), 511);
        ASSERT_EQ(permanentSprites[(start + 1) & 511].pages, 0);
        expected.erase(expected.begin() + 1);
        add(7, 140, 0);
        ASSERT_EQ(ringCount(), 511);
        std::vector<int32_t> order;
        for (int32_t i = permanentHead; i != permanentTail; i = (i + 1) & 511) {
            EXPECT_NE(permanentSprites[i].pages, 0) << i;
            order.push_back(permanentSprites[i].sx);
        }
        EXPECT_EQ(order, expected);
        EXPECT_EQ(permanentSprites[(permanentTail + 511) & 511].sy, 140 << 16);

        // Every slot live: the next one shows once, now, and the ring is unchanged.
        auto snapshot = [] {
            std::vector<std::vector<int32_t>> slots;
            for (const PermanentSprite& p : permanentSprites)
                slots.push_back(
                    {p.sx, p.sy, p.z, p.a, p.picnum, p.dastat, p.pages, p.cx1, p.cy1, p.cx2, p.cy2});
            return slots;
        };
        const auto before = snapshot();
        const int head = permanentHead, tail = permanentTail;
        clear();
        put(3, 180, 120, RS_PERMANENT);
        put(3, 190, 120, RS_PERMANENT);
        EXPECT_EQ(at(180, 120), 50);
        EXPECT_EQ(at(190, 120), 50);
        EXPECT_EQ(permanentHead, head);
        EXPECT_EQ(permanentTail, tail);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(log.count(LOG_WARNING), 1);
    }
}

TEST_F(RotateSpriteTest, FrameTimeIsKeptIn64Bits) {
    static_assert(sizeof(frameTimeMs) == 8 && sizeof(framePrevTimeMs) == 8);
    auto nowMs = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    // A previous frame end 25 days before now: beyond what 32 bits of milliseconds hold.
    const int64_t start = nowMs();
    const int64_t previous = start - int64_t(25) * 24 * 3600 * 1000;
    frameTimeMs = previous;
    spriteExtension[7].flags = SPREXT_NOANIM;
    spriteExtension[7].animStartTime = 1000;
    spriteExtension[8].animStartTime = 1000;
    videoFinishFrame();
    const int64_t end = nowMs();
    EXPECT_EQ(framePrevTimeMs, previous);
    EXPECT_GE(frameTimeMs, start);
    EXPECT_LE(frameTimeMs, end);
    EXPECT_EQ(spriteExtension[7].animStartTime, int32_t(uint32_t(1000) + uint32_t(frameTimeMs - previous)));
    EXPECT_EQ(spriteExtension[8].animStartTime, 1000);
}

// The console drawn over the 8-bit frame by the end of a frame: its newest line starts with the "A"
// glyph at the first text cell.
TEST_F(RotateSpriteTest, ConsoleTextOverTheFrame) {
    videoModeTag = VIDEO_MODE_TAG_3D;
    osd_init();
    osd_resize(ROT_W, ROT_H);
    osd_cursorColour = 31;
    osd_print("A");
    osd->slideDirection = 1;
    osd_rowsShown = 0;
    osd_slideTime = int(timer_millis());
    videoFinishFrame();
    ASSERT_GE(osd_rowsShown, 1);
    const int top = (osd_rowsShown - 1) * 8 + 4;
    const uint8_t colour = palookup[0][31];
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
            const bool set = textFont8x8['A'][r] & (0x80 >> k);
            EXPECT_EQ(at(4 + k, top + r), set ? colour : EMPTY) << k << "," << r;
        }
}

// Tile 5 (13 x 9, animation offsets 3 and -2) with a replacement image twice as wide and four times as
// tall, a TGA written here: each pixel shows the image texel under its centre, the centre turned back
// into the tile's frame in floating point and scaled by 2 and 4, for a centred tile at angle 0, a quarter
// turn and an angle off the axes.
TEST_F(RotateSpriteTest, ReplacementImagesAreSampledAtTheirOwnResolution) {
    constexpr int W2 = 26, H2 = 36, TILE = 5;
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2; // uncompressed true colour
    tga[12] = W2;
    tga[14] = H2;
    tga[16] = 24;
    tga[17] = 0x20; // rows from the top
    for (int y = 0; y < H2; y++)
        for (int x = 0; x < W2; x++) {
            tga.push_back(uint8_t((x * y * 5) & 255)); // blue, green, red
            tga.push_back(uint8_t(y * 7));
            tga.push_back(uint8_t(x * 9));
        }
    std::ofstream(tempDir() + "/big.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
    hightile_reset();
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "big.tga", 0, 0.5f, 1, 1, 0, 0), 0);
    const double pi = std::acos(-1.0);
    for (const int angle : {0, 512, 300}) {
        SCOPED_TRACE(angle);
        clear();
        rotatesprite(90 << 16, 70 << 16, 3 << 16, int16_t(angle), TILE, 0, 0, RS_FULLSCREEN, 0, 0, 0, 0,
                     ROT_W - 1, ROT_H - 1);
        const ClassicHightileEntry& image = classicHightileCache[TILE];
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_EQ(image.xshift, 1);
        ASSERT_EQ(image.yshift, 2);
        const double th = angle * 2 * pi / 2048, c = std::cos(th), s = std::sin(th);
        int checked = 0;
        for (int y = 0; y < ROT_H; y++)
            for (int x = 0; x < ROT_W; x++) {
                const double dx = x + 0.5 - 90, dy = y + 0.5 - 70;
                const double u = ((c * dx + s * dy) / 3 + 9) * 2, v = ((-s * dx + c * dy) / 3 + 2) * 4;
                const double fu = u - std::floor(u), fv = v - std::floor(v);
                if (u <= 0 || v <= 0 || u >= W2 || v >= H2) {
                    if (u < -0.1 || v < -0.1 || u > W2 + 0.1 || v > H2 + 0.1) {
                        ASSERT_EQ(at(x, y), EMPTY);
                    }
                    continue;
                }
                if (fu < 0.1 || fu > 0.9 || fv < 0.1 || fv > 0.9) continue;
                ASSERT_EQ(at(x, y), image.pixels[int(u) * H2 + int(v)])
                    << x << "," << y << " at " << u << "," << v;
                checked++;
            }
        EXPECT_GT(checked, 300);
    }
}

} // namespace
