#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"
#include "engine/map/clip.h"
#include "engine/map/clip_sprites.h"
#include "engine/map/mapdata.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kPlainTile = 1;  // 64 x 64, no offsets
constexpr int kOffsetTile = 2; // 64 x 64, picture offsets (8, 4)
constexpr int kWallTile = 3;   // 40 x 24, picture offsets (7, -3)
constexpr int kLongTile = 4;   // 56 x 72, picture offsets (-21, 6)

class ClipSpritesTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        testtiles_set(kPlainTile, 64, 64);
        testtiles_set(kOffsetTile, 64, 64, 8, 4);
        testtiles_set(kWallTile, 40, 24, 7, -3);
        testtiles_set(kLongTile, 56, 72, -21, 6);
        testtiles_install();
    }
    // A 32768-unit square room with one sprite at (1000, 0, z) of tile 1, repeats 64, clipdist 32.
    void loadRoomWithSprite(int32_t z) {
        GenMap map;
        genmap_addSector(map, {{-16384, -16384}, {16384, -16384}, {16384, 16384}, {-16384, 16384}}, 8192,
                         -32768);
        genmap_addSprite(map, 0, 1000, 0, z, kPlainTile);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
    }
    // Moves from (0, 0, z) by 2048 along +x (walldist 128, ceildist and flordist 1024 unless given).
    int32_t moveRight(int32_t z, uint32_t* result = nullptr, int32_t ceildist = 1024,
                      int32_t flordist = 1024) {
        vec3_t pos{0, 0, z};
        int16_t sector = 0;
        const uint32_t r = clipmove(&pos, &sector, 2048 << 14, 0, 128, ceildist, flordist, 0x10001);
        if (result) *result = r;
        return pos.x;
    }
    // The lines of sprite 0 that clipAddSectorSprites adds for a mover at pos (box of reach 4096).
    std::vector<clipLine> spriteLines(const vec3_t& pos, int32_t ceildist = 1024, int32_t flordist = 1024) {
        clipnum = 0;
        clipLimitFlags = 0;
        clipAddSectorSprites(pos, 0, 128, ceildist, flordist, 0xFFFF, pos.x - 4096, pos.y - 4096,
                             pos.x + 4096, pos.y + 4096, pos.x, pos.y, 16, 0, 4096);
        return std::vector<clipLine>(clipLines, clipLines + clipnum);
    }
};

// A face sprite of picture height 4 * 64 * 64 = 16384 standing on z = 0 blocks with a square of half-size
// walldist + 4 * clipdist = 256 while pos.z lies strictly between its top minus flordist (-17408) and its
// bottom plus ceildist (1024); the mover then stops at x = 1000 - 256 - 1.
struct FaceCase {
    const char* name;
    uint16_t cstat;
    int32_t z;
    bool blocks;
};
const FaceCase kFaceCases[] = {
    {"NoMaskBitNoLine", 0x0100, -8000, false},     {"Blocks", 0x0001, -8000, true},
    {"AtBottomPlusCeildist", 0x0001, 1024, false}, {"JustAboveThat", 0x0001, 1023, true},
    {"AtTopMinusFlordist", 0x0001, -17408, false}, {"JustBelowThat", 0x0001, -17407, true},
};

class FaceSpriteTest : public ClipSpritesTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FaceSpriteTest, BlocksWithinItsHeight) {
    const FaceCase& c = GetParam();
    loadRoomWithSprite(0);
    sprites[0].cstat = c.cstat;
    uint32_t result;
    const int32_t x = moveRight(c.z, &result);
    EXPECT_EQ(x, c.blocks ? 1000 - 256 - 1 : 2048);
    EXPECT_EQ(result, c.blocks ? 49152u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaceSpriteTest, ::testing::ValuesIn(kFaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A wall sprite at angle 0 spans (1000, 512) -> (1000, -512); a mover left of it sees its back. At angle
// 1024 the mover sees its front. One-sided sprites block only from the front.
struct WallCase {
    const char* name;
    int16_t ang;
    uint16_t cstat;
    bool blocks;
};
const WallCase kWallCases[] = {
    {"OneSidedFront", 1024, 0x51, true},
    {"OneSidedBack", 0, 0x51, false},
    {"TwoSidedBack", 0, 0x11, true},
};

class WallSpriteTest : public ClipSpritesTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(WallSpriteTest, BlocksFromItsFront) {
    const WallCase& c = GetParam();
    loadRoomWithSprite(0);
    sprites[0].cstat = c.cstat;
    sprites[0].ang = c.ang;
    const int32_t x = moveRight(-8000);
    if (c.blocks) {
        // The face line lies walldist along the diagonal (91 in x), or half that when the mover is near.
        EXPECT_LT(x, 1000 - 44);
        EXPECT_GT(x, 1000 - 93);
    } else {
        EXPECT_EQ(x, 2048);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WallSpriteTest, ::testing::ValuesIn(kWallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A mover beyond the end of a wall sprite gets a blocker across that end; it carries the ignore bit, so
// the push-out step leaves it alone, and it is the only line of the sprite that does.
TEST_F(ClipSpritesTest, WallSpriteSideBlockerIsIgnoredByPushOut) {
    loadRoomWithSprite(0);
    sprites[0].cstat = 0x11;
    const std::vector<clipLine> beyond = spriteLines({1000, 900, -8000});
    ASSERT_EQ(beyond.size(), 2u);
    EXPECT_FALSE(clipIgnore[0] & 1);
    EXPECT_TRUE(clipIgnore[0] & 2);
    // The blocker lies across the end at y = 512 (between the sprite's line and the mover).
    EXPECT_GT(std::min(beyond[1].y1, beyond[1].y2), 400);
    EXPECT_LT(std::max(beyond[1].y1, beyond[1].y2), 700);
    // Beside the sprite's middle there is no blocker.
    EXPECT_EQ(spriteLines({500, 0, -8000}).size(), 1u);
}

// A wall sprite off the axes, of a non-square tile with picture offsets (7, -3), xoffset 5, xrepeat 48
// and yrepeat 20, against a picture worked out here in floating point: it runs along (sin a, -cos a),
// xrepeat / 4 units per texel, from (40 / 2 + 7 + 5) texels before its position (the offsets negated
// when x-flipped; a y-flip changes nothing); the mover stands `distance` in front (+1, along the angle)
// or behind (-1) the point `along` of its length. Its picture is 4 * 24 * 20 = 1920 units high, its
// bottom at z - (-3) * 20 * 4, half the height lower when centred (0x80); the mover (ceildist 300,
// flordist 700) is blocked only while top - flordist < pos.z < bottom + ceildist. The face line runs
// parallel to the sprite, walldist / sqrt 2 off it and as much past each end, or half that when the
// mover lies beyond the parallel through the first end moved by v = walldist x (sin(a + 135 deg),
// sin(a + 45 deg)); a mover beyond an end gets a blocker across that end, walldist from it.
TEST_F(ClipSpritesTest, WallSpriteEndsAndHeightsInGeneralPosition) {
    struct Case {
        int16_t ang;
        uint16_t cstat;
        int side;
        int32_t z;
        size_t lines; // the face line, and the blocker when the mover stands beyond an end
        double along = 0.5, distance = 600;
    };
    const int32_t bottom = -6000 + 240, centredBottom = bottom + 960;
    const Case cases[] = {
        {300, 0x11, 1, -6500, 1},
        {300, 0x15, 1, -6500, 1},                 // x-flipped
        {1700, 0x19, -1, -6500, 1},               // y-flipped: the same ends
        {1700, 0x1D, 1, -6500, 1},                // both flips
        {300, 0x51, 1, -6500, 1},                 // one-sided, from the front
        {300, 0x55, -1, -6500, 0},                // one-sided, from behind
        {1100, 0x11, 1, bottom + 299, 1},         // just above bottom + ceildist
        {1100, 0x11, 1, bottom + 300, 0},         // at it
        {1100, 0x11, -1, bottom - 1920 - 699, 1}, // just below top - flordist
        {1100, 0x11, -1, bottom - 1920 - 700, 0}, // at it
        {1100, 0x91, 1, centredBottom + 299, 1},  // centred: bottom and top half the height lower
        {1100, 0x91, 1, centredBottom + 300, 0},
        {1100, 0x91, 1, centredBottom - 1920 - 699, 1},
        {1100, 0x91, 1, centredBottom - 1920 - 700, 0},
        {300, 0x11, 1, -6500, 1, 0.3, 50}, // near, on both sides
        {300, 0x11, -1, -6500, 1, 0.7, 50},
        {1700, 0x15, -1, -6500, 2, -0.4, 300}, // beyond the first end
        {1700, 0x15, 1, -6500, 2, -0.2, 40},
        {1100, 0x19, 1, -6500, 2, 1.4, 40}, // beyond the last end
        {1100, 0x19, -1, -6500, 2, 1.3, 500},
        {620, 0x11, 1, -6500, 2, 1.2, 30},
        {620, 0x11, -1, -6500, 2, 1.2, 30},
    };
    const double pi = std::acos(-1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ang " << c.ang << " cstat " << c.cstat << " side " << c.side << " z " << c.z
                     << " along " << c.along << " distance " << c.distance);
        GenMap map;
        const int32_t cx = -350000, cy = 160000;
        genmap_addSector(
            map,
            {{cx - 8192, cy - 8192}, {cx + 8192, cy - 8192}, {cx + 8192, cy + 8192}, {cx - 8192, cy + 8192}},
            0, -32768);
        genmap_addSprite(map, 0, cx - 3000, cy + 2000, -6000, kWallTile); // another sprite first
        const int i = genmap_addSprite(map, 0, cx, cy, -6000, kWallTile);
        map.sprites[i].cstat = c.cstat;
        map.sprites[i].ang = c.ang;
        map.sprites[i].xrepeat = 48;
        map.sprites[i].yrepeat = 20;
        map.sprites[i].xoffset = 5;
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        const double a = c.ang * 2 * pi / 2048, dx = std::sin(a), dy = -std::cos(a), texel = 48 / 4.0;
        const double before = (20 + (c.cstat & 4 ? -12 : 12)) * texel, length = 40 * texel;
        const double p1x = cx - before * dx, p1y = cy - before * dy;
        const double p2x = p1x + length * dx, p2y = p1y + length * dy;
        const vec3_t pos{
            int32_t(std::lround(p1x + c.along * length * dx + c.side * c.distance * std::cos(a))),
            int32_t(std::lround(p1y + c.along * length * dy + c.side * c.distance * std::sin(a))), c.z};
        clipnum = 0;
        clipLimitFlags = 0;
        clipAddSectorSprites(pos, 0, 128, 300, 700, 0xFFFF, pos.x - 4096, pos.y - 4096, pos.x + 4096,
                             pos.y + 4096, pos.x, pos.y, 16, 0, 4096);
        ASSERT_EQ(size_t(clipnum), c.lines);
        if (clipnum == 0) continue;
        for (int n = 0; n < clipnum; ++n)
            EXPECT_EQ(clipObjectValue[n], 49152 + i);
        const double vx = 128 * std::sin(a + 3 * pi / 4), vy = 128 * std::sin(a + pi / 4);
        const bool halved = (pos.y - p1y - vy) * (p2x - p1x) < (pos.x - p1x - vx) * (p2y - p1y);
        const double push = (halved ? 64 : 128) / std::sqrt(2.0);
        const clipLine& l = clipLines[0];
        for (auto [x, y] : {std::pair{l.x1, l.y1}, {l.x2, l.y2}}) {
            const double across = std::fabs((x - p1x) * dy - (y - p1y) * dx);
            const double at = (x - p1x) * dx + (y - p1y) * dy;
            EXPECT_NEAR(across, push, 3) << x << "," << y;
            EXPECT_NEAR(std::min(std::fabs(at + push), std::fabs(at - length - push)), 0, 3) << x << "," << y;
        }
        if (clipnum < 2) continue;
        EXPECT_FALSE(clipIgnore[0] & 1);
        EXPECT_TRUE(clipIgnore[0] & 2);
        const double endX = c.along < 0 ? p1x : p2x, endY = c.along < 0 ? p1y : p2y;
        const clipLine& b = clipLines[1];
        EXPECT_NEAR(std::hypot(b.x1 - endX, b.y1 - endY), 128, 3);
        EXPECT_NEAR(std::hypot(b.x2 - endX, b.y2 - endY), 128, 3);
    }
}

// A wall sprite adds its lines only when its segment comes within the reach of the box's centre: a
// centre far from it, wherever else it lies, gets none.
TEST_F(ClipSpritesTest, WallSpriteFarFromTheBoxAddsNothing) {
    GenMap map;
    const int32_t cx = -350000, cy = 160000;
    genmap_addSector(map, {{-400000, -400000}, {400000, -400000}, {400000, 400000}, {-400000, 400000}}, 0,
                     -32768);
    const int i = genmap_addSprite(map, 0, cx, cy, -6000, kWallTile);
    map.sprites[i].cstat = 0x11;
    map.sprites[i].ang = 300;
    map.sprites[i].xrepeat = 48;
    map.sprites[i].yrepeat = 20;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    for (auto [x, y, lines] :
         {std::tuple{cx + 600, cy + 300, 1}, {cy, cy, 0}, {cx, cx, 0}, {cx, -100000, 0}, {cy, cx, 0}}) {
        const vec3_t pos{x, y, -6500};
        clipnum = 0;
        clipLimitFlags = 0;
        clipAddSectorSprites(pos, 0, 128, 300, 700, 0xFFFF, pos.x - 4096, pos.y - 4096, pos.x + 4096,
                             pos.y + 4096, pos.x, pos.y, 16, 0, 4096);
        EXPECT_EQ(clipnum > 0, lines > 0) << x << "," << y;
    }
}

// A one-sided floor sprite (a 1024-unit square around (1000, 0) at z = 0) blocks only from its visible
// side: from above when it is not y-flipped, from below when it is. A sloped one (slope 1024: its plane
// falls by 1024 / 256 = 4 units per unit towards -x, so it lies at z = 4000 where the mover starts, 1000
// units before the sprite) blocks a mover of ceildist 300 and flordist 700 only while the plane there
// lies strictly between the mover's head (z - 300) and its feet (z + 700).
struct FloorCase {
    const char* name;
    uint16_t cstat;
    int32_t z;
    bool blocks;
    int16_t slope = 0;
    int32_t ceildist = 1024, flordist = 1024;
};
const FloorCase kFloorCases[] = {
    {"FromAbove", 0x61, -512, true},
    {"FromBelow", 0x61, 512, false},
    {"FlippedFromBelow", 0x69, 512, true},
    {"FlippedFromAbove", 0x69, -512, false},
    {"TwoSidedFromBelow", 0x21, 512, true},
    {"OutOfHeightRange", 0x21, -1024, false},
    // Level with the sprite: it counts as seen from above.
    {"AtItsHeight", 0x61, 0, true},
    {"FlippedAtItsHeight", 0x69, 0, false},
    {"SlopedFeetJustBelowThePlane", 0x31, 3301, true, 1024, 300, 700},
    {"SlopedFeetOnThePlane", 0x31, 3300, false, 1024, 300, 700},
    {"SlopedHeadJustAboveThePlane", 0x31, 4299, true, 1024, 300, 700},
    {"SlopedHeadOnThePlane", 0x31, 4300, false, 1024, 300, 700},
};

class FloorSpriteTest : public ClipSpritesTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(FloorSpriteTest, BlocksFromItsVisibleSide) {
    const FloorCase& c = GetParam();
    loadRoomWithSprite(0);
    sprites[0].cstat = c.cstat;
    sprites[0].xoffset = static_cast<int8_t>(c.slope & 0xFF);
    sprites[0].yoffset = static_cast<int8_t>(c.slope >> 8);
    const int32_t x = moveRight(c.z, nullptr, c.ceildist, c.flordist);
    if (c.blocks) {
        EXPECT_LT(x, 1000 - 512);
        EXPECT_GT(x, 1000 - 512 - 128 - 2);
    } else {
        EXPECT_EQ(x, 2048);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FloorSpriteTest, ::testing::ValuesIn(kFloorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipSpritesTest, FloorPointsOfAPlainSprite) {
    loadRoomWithSprite(0);
    sprites[0].cstat = 0x20;
    // 64 pixels at repeat 64 cover 1024 units: a square of half-size 512 around the sprite.
    const SpriteCorners c = spriteGetFloorPoints(sprites[0], 0, 0, 0);
    const int32_t xs[4] = {1512, 1512, 488, 488}, ys[4] = {-512, 512, 512, -512};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.x[i], xs[i]) << i;
        EXPECT_EQ(c.y[i], ys[i]) << i;
    }
}

// The corners of a floor sprite off the axes against a rectangle built here in floating point: the
// picture's x axis runs along (-sin a, cos a) at xrepeat / 4 units per texel, its y axis along
// (-cos a, -sin a) at yrepeat / 4 units per texel, foreshortened by 4096 / sqrt(h^2 + 4096^2) for a
// sloped sprite; corner 0 lies ((width / 2 + xo) x xrepeat / 4, (height / 2 + yo) x yrepeat / 4) before the
// position along them, with xo and yo the picture offsets (the sprite's own ones only while flat), each
// negated by its flip. A non-square tile with offsets, unequal repeats, every flip and map-range
// coordinates: a swapped axis, repeat or flip moves a corner by hundreds of units.
TEST_F(ClipSpritesTest, FloorPointsOffTheAxesAgreeWithARotatedRectangle) {
    struct Case {
        int16_t ang;
        uint16_t cstat;
        int16_t slope;
    };
    const Case cases[] = {{300, 0x20, 0},    {1700, 0x24, 0},    {1100, 0x28, 0},    {77, 0x2C, 0},
                          {300, 0x30, 3000}, {1700, 0x34, -900}, {1100, 0x38, 5000}, {620, 0x3C, -7000}};
    const double pi = std::acos(-1.0);
    const int32_t sx = -411111, sy = 377777, px = sx + 1234, py = sy - 567;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ang " << c.ang << " cstat " << c.cstat << " slope " << c.slope);
        sprite s{};
        s.x = sx;
        s.y = sy;
        s.picnum = kWallTile; // 40 x 24, offsets (7, -3)
        s.cstat = c.cstat;
        s.ang = c.ang;
        s.xrepeat = 48;
        s.yrepeat = 20;
        s.xoffset = 5;
        s.yoffset = -9;
        const double a = c.ang * 2 * pi / 2048, sn = std::sin(a), cs = std::cos(a);
        const double k = 4096 / std::sqrt(double(c.slope) * c.slope + 4096.0 * 4096.0);
        const double xo = (7 + (c.slope ? 0 : 5)) * (c.cstat & 4 ? -1 : 1);
        const double yo = (-3 + (c.slope ? 0 : -9)) * (c.cstat & 8 ? -1 : 1);
        const double ax = (20 + xo) * 48 / 4.0, ay = k * (12 + yo) * 20 / 4.0;
        const double wx = 40 * 48 / 4.0, wy = k * 24 * 20 / 4.0;
        double ex[4], ey[4];
        ex[0] = sx - px + ax * sn + ay * cs;
        ey[0] = sy - py - ax * cs + ay * sn;
        ex[1] = ex[0] - wx * sn, ey[1] = ey[0] + wx * cs;
        ex[2] = ex[1] - wy * cs, ey[2] = ey[1] - wy * sn;
        ex[3] = ex[0] - wy * cs, ey[3] = ey[0] - wy * sn;
        const SpriteCorners got = spriteGetFloorPoints(s, px, py, c.slope);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(got.x[i], ex[i], 3) << "corner " << i;
            EXPECT_NEAR(got.y[i], ey[i], 3) << "corner " << i;
        }
    }
}

// The height of a sloped sprite's plane falls by h / 256 per unit along the sprite's angle and keeps
// its height across it; a flat sprite is at its z everywhere.
TEST_F(ClipSpritesTest, SlopedSpritePlaneHeightOffTheAxes) {
    const double pi = std::acos(-1.0);
    for (int16_t ang : {300, 1700, 1100}) {
        sprite s{};
        s.x = 300001;
        s.y = -499999;
        s.z = -7777;
        s.ang = ang;
        s.cstat = 0x31;
        s.xoffset = static_cast<int8_t>(0xB8); // slope 0x0BB8 = 3000
        s.yoffset = 0x0B;
        ASSERT_EQ(spriteGetSlope(s), 3000);
        const double a = ang * 2 * pi / 2048;
        for (auto [dx, dy] : {std::pair{700, -300}, {-1500, -2200}, {90, 4000}}) {
            const double along = dx * std::cos(a) + dy * std::sin(a);
            EXPECT_NEAR(spriteGetZOfSlope(s, s.x + dx, s.y + dy), -7777 - along * 3000 / 256, 3)
                << ang << " " << dx << "," << dy;
        }
        s.cstat = 0x21; // the same offsets on a flat sprite are no slope
        EXPECT_EQ(spriteGetZOfSlope(s, s.x + 900, s.y - 100), -7777);
    }
}

// A floor or sloped sprite's picture as a rectangle in map units, built in floating point: its x axis
// runs along u = (-sin a, cos a), its y axis along v = (-cos a, -sin a) foreshortened by
// 4096 / sqrt(h^2 + 4096^2); corner 0 lies ((w / 2 + xo) x xrepeat / 4, (h / 2 + yo) x yrepeat / 4)
// before the position along them.
struct RefRect {
    double x[4], y[4];
};
RefRect referenceRect(const sprite& s, int tw, int th, double xo, double yo, int16_t slope) {
    const double a = s.ang * 2 * std::acos(-1.0) / 2048, sn = std::sin(a), cs = std::cos(a);
    const double k = 4096 / std::sqrt(double(slope) * slope + 4096.0 * 4096.0);
    const double ax = ((tw >> 1) + xo) * s.xrepeat / 4.0, ay = k * ((th >> 1) + yo) * s.yrepeat / 4.0;
    const double wx = tw * s.xrepeat / 4.0, wy = k * th * s.yrepeat / 4.0;
    RefRect r;
    r.x[0] = s.x + ax * sn + ay * cs;
    r.y[0] = s.y - ax * cs + ay * sn;
    r.x[1] = r.x[0] - wx * sn, r.y[1] = r.y[0] + wx * cs;
    r.x[2] = r.x[1] - wy * cs, r.y[2] = r.y[1] - wy * sn;
    r.x[3] = r.x[0] - wy * cs, r.y[3] = r.y[0] - wy * sn;
    return r;
}

bool sameLines(const std::vector<clipLine>& a, const std::vector<clipLine>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 || a[i].y2 != b[i].y2)
            return false;
    return true;
}

// A sloped sprite with slope 0 is a flat floor sprite at its z; with a slope it adds a line across it at
// each of pos.z, pos.z + flordist and pos.z - ceildist. Its plane at angle 0 rises by h / 256 per unit
// of x (slope 4096: 16 per unit, 45 degrees), so for a mover standing on it at x = 1100 the three cuts
// lie at x = 1100, 1036 and 1164, each moved 91 units (walldist along the diagonal, or half that) to
// one side.
TEST_F(ClipSpritesTest, SlopedSpriteCutsAtThreeHeights) {
    loadRoomWithSprite(0);
    sprites[0].cstat = 0x21;
    const vec3_t beside{300, 0, -256};
    const std::vector<clipLine> flat = spriteLines(beside);
    EXPECT_EQ(flat.size(), 1u); // the edge facing the mover
    sprites[0].cstat = 0x31;    // slope 0 (both offsets 0)
    EXPECT_TRUE(sameLines(spriteLines(beside), flat));

    sprites[0].xoffset = 0;
    sprites[0].yoffset = 16; // slope 4096
    ASSERT_EQ(spriteGetSlope(sprites[0]), 4096);
    EXPECT_EQ(spriteGetZOfSlope(sprites[0], 900, 0), 1600);
    EXPECT_EQ(spriteGetZOfSlope(sprites[0], 1100, 0), -1600);
    const std::vector<clipLine> cuts = spriteLines({1100, 0, -1600});
    ASSERT_EQ(cuts.size(), 3u); // standing on it, no edge faces the mover
    std::vector<bool> found(3, false);
    const int32_t expected[3] = {1100, 1036, 1164};
    for (const clipLine& l : cuts) {
        EXPECT_EQ(l.x1, l.x2); // across the slope
        for (int k = 0; k < 3; ++k)
            if (!found[k] && std::abs(l.x1 - expected[k]) <= 92 && std::abs(l.x1 - expected[k]) >= 44) {
                found[k] = true;
                break;
            }
    }
    EXPECT_EQ(found, std::vector<bool>(3, true));
}

// For an unflipped sloped sprite the cut ignores the tile's picture offsets, while its outline moves with
// them. The mover stands left of the sprite's lower edge (the plane's projection spans x = 638 .. 1362)
// at the plane's height: its edge faces the mover, and the cut at pos.z - ceildist (x = 664) lies on it.
TEST_F(ClipSpritesTest, UnflippedSlopedCutsIgnoreTileOffsets) {
    loadRoomWithSprite(0);
    sprites[0].cstat = 0x31;
    sprites[0].yoffset = 16;
    const vec3_t beside{600, 0, 6400};
    const std::vector<clipLine> plain = spriteLines(beside);
    ASSERT_EQ(plain.size(), 2u);
    sprites[0].picnum = kOffsetTile;
    const std::vector<clipLine> offset = spriteLines(beside);
    ASSERT_EQ(offset.size(), 2u);
    EXPECT_TRUE(sameLines({plain[1]}, {offset[1]}));
    EXPECT_FALSE(sameLines({plain[0]}, {offset[0]}));
}

// The outline of a floor sprite off the axes, against its rectangle built in floating point: a mover
// beyond the middle of one edge gets one line, along that edge, pushed out from it by walldist along
// the diagonals (walldist / sqrt 2 = 90.5 across the edge and as much past each end), or by half that
// when the mover lies beyond the parallel through the edge's first corner moved by (b, a). A
// non-square tile with offsets, unequal repeats, x- and y-flips, flat and sloped, and the mover on every
// side.
TEST_F(ClipSpritesTest, FloorOutlineOffTheAxesFollowsTheFacingEdge) {
    struct Case {
        int16_t ang;
        uint16_t cstat;
        int16_t slope;
    };
    const Case cases[] = {
        {300, 0x21, 0}, {1300, 0x25, 0}, {1850, 0x29, 0}, {700, 0x31, 2500}, {1500, 0x3D, -1800}};
    for (const Case& c : cases) {
        GenMap map;
        const int32_t cx = 410000, cy = -455000;
        genmap_addSector(
            map,
            {{cx - 8192, cy - 8192}, {cx + 8192, cy - 8192}, {cx + 8192, cy + 8192}, {cx - 8192, cy + 8192}},
            0, -32768);
        genmap_addSprite(map, 0, cx + 3000, cy, -6000, kLongTile); // another sprite first
        const int i = genmap_addSprite(map, 0, cx, cy, -6000, kLongTile);
        map.sprites[i].cstat = c.cstat;
        map.sprites[i].ang = c.ang;
        map.sprites[i].xrepeat = 40;
        map.sprites[i].yrepeat = 24;
        map.sprites[i].xoffset = static_cast<int8_t>(c.slope ? c.slope & 0xFF : 9);
        map.sprites[i].yoffset = static_cast<int8_t>(c.slope ? c.slope >> 8 : -4);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        const sprite& s = sprites[i];
        const double xo = (-21 + (c.slope ? 0 : 9)) * (c.cstat & 4 ? -1 : 1);
        const double yo = (6 + (c.slope ? 0 : -4)) * (c.cstat & 8 ? -1 : 1);
        const RefRect r = referenceRect(s, 56, 72, xo, yo, c.slope);
        for (int edge = 0; edge < 4; ++edge) {
            const int e2 = (edge + 1) & 3;
            const double ex = r.x[e2] - r.x[edge], ey = r.y[e2] - r.y[edge], len = std::hypot(ex, ey);
            // Outward normal: away from the rectangle's centre.
            const double mx = (r.x[edge] + r.x[e2]) / 2, my = (r.y[edge] + r.y[e2]) / 2;
            const double ccx = (r.x[0] + r.x[2]) / 2, ccy = (r.y[0] + r.y[2]) / 2;
            double nx = -ey / len, ny = ex / len;
            if (nx * (mx - ccx) + ny * (my - ccy) < 0) nx = -nx, ny = -ny;
            for (double distance : {600.0, 40.0}) {
                SCOPED_TRACE(testing::Message() << "ang " << c.ang << " cstat " << c.cstat << " edge " << edge
                                                << " distance " << distance);
                vec3_t pos{int32_t(std::lround(mx + nx * distance)), int32_t(std::lround(my + ny * distance)),
                           0};
                pos.z = spriteGetZOfSlope(s, pos.x, pos.y) - 100;
                clipnum = 0;
                clipLimitFlags = 0;
                clipAddSectorSprites(pos, 0, 128, 300, 700, 0xFFFF, pos.x - 4096, pos.y - 4096, pos.x + 4096,
                                     pos.y + 4096, pos.x, pos.y, 16, 0, 4096);
                // A sloped sprite may add cuts after its outline.
                ASSERT_GE(clipnum, 1);
                if (!c.slope) {
                    EXPECT_EQ(clipnum, 1);
                }
                EXPECT_EQ(clipObjectValue[0], 49152 + i);
                // Halved when the mover lies on the far side of the line through the edge's first corner
                // moved by (b, a) = walldist x (sin(ang + 45 deg), sin(ang - 45 deg)), parallel to the edge.
                const double ang = c.ang * 2 * std::acos(-1.0) / 2048;
                const double wa = 128 * std::sin(ang - std::acos(-1.0) / 4),
                             wb = 128 * std::sin(ang + std::acos(-1.0) / 4);
                const bool halved = (pos.y - r.y[edge] - wa) * ex < (pos.x - r.x[edge] - wb) * ey;
                const double push = (halved ? 64 : 128) / std::sqrt(2.0);
                const clipLine& l = clipLines[0];
                for (auto [px, py] : {std::pair{l.x1, l.y1}, {l.x2, l.y2}}) {
                    EXPECT_NEAR((px - r.x[edge]) * nx + (py - r.y[edge]) * ny, push, 3) << px << "," << py;
                    const double along = ((px - r.x[edge]) * ex + (py - r.y[edge]) * ey) / len;
                    EXPECT_NEAR(std::min(std::fabs(along + push), std::fabs(along - len - push)), 0, 3)
                        << px << "," << py;
                }
            }
        }
    }
}

// A sloped sprite off the axes cut at the mover's three heights: its plane falls by h / 256 per unit
// along the angle, so the cut at height zc lies (z - zc) x 256 / h along it from the sprite, across the
// picture's width. The mover stands on the plane at the sprite's position (inside the outline, which
// then adds no edge), with ceildist 1500 and flordist 3500 unequal; each line lies walldist / sqrt 2
// (or half that) from its cut and spans the picture's width (the x offset counted only when x-flipped)
// widened by as much.
TEST_F(ClipSpritesTest, SlopedCutsOffTheAxesLieWhereThePlaneMeetsEachHeight) {
    for (uint16_t cstat : {0x31, 0x35}) {
        GenMap map;
        const int32_t cx = -300000, cy = 500000;
        genmap_addSector(
            map,
            {{cx - 8192, cy - 8192}, {cx + 8192, cy - 8192}, {cx + 8192, cy + 8192}, {cx - 8192, cy + 8192}},
            0, -65536);
        const int i = genmap_addSprite(map, 0, cx, cy, -20000, kLongTile);
        map.sprites[i].cstat = cstat;
        map.sprites[i].ang = 300;
        map.sprites[i].xrepeat = 40;
        map.sprites[i].yrepeat = 90;
        map.sprites[i].xoffset = static_cast<int8_t>(1500 & 0xFF);
        map.sprites[i].yoffset = static_cast<int8_t>(1500 >> 8);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        const sprite& s = sprites[i];
        ASSERT_EQ(spriteGetSlope(s), 1500);
        const vec3_t pos{cx, cy, s.z};
        clipnum = 0;
        clipLimitFlags = 0;
        clipAddSectorSprites(pos, 0, 128, 1500, 3500, 0xFFFF, pos.x - 4096, pos.y - 4096, pos.x + 4096,
                             pos.y + 4096, pos.x, pos.y, 16, 0, 4096);
        // The cuts at pos.z + flordist and pos.z - ceildist lie where the plane's height is just the
        // mover's height limit: whether the rounded plane height there lets them count is the arithmetic's
        // choice. The cut at pos.z always counts.
        ASSERT_GE(clipnum, 2) << cstat;
        ASSERT_LE(clipnum, 3) << cstat;
        const double a = 300 * 2 * std::acos(-1.0) / 2048, cs = std::cos(a), sn = std::sin(a);
        // The picture's width along u = (-sin a, cos a), from the sprite's position.
        const double xo = (28 + ((cstat & 4) ? 21 : 0)) * 40 / 4.0;
        const double u1 = -xo, u2 = u1 + 56 * 40 / 4.0;
        const double cuts[3] = {0, -3500 * 256 / 1500.0, 1500 * 256 / 1500.0};
        std::vector<bool> found(3, false);
        int matched = 0;
        for (int n = 0; n < clipnum; ++n) {
            const clipLine& l = clipLines[n];
            EXPECT_EQ(clipObjectValue[n], 49152 + i);
            const double a1 = (l.x1 - cx) * cs + (l.y1 - cy) * sn, a2 = (l.x2 - cx) * cs + (l.y2 - cy) * sn;
            const double w1 = -(l.x1 - cx) * sn + (l.y1 - cy) * cs, w2 = -(l.x2 - cx) * sn + (l.y2 - cy) * cs;
            for (int k = 0; k < 3; ++k) {
                const double d1 = std::fabs(a1 - cuts[k]), d2 = std::fabs(a2 - cuts[k]);
                if (found[k] || d1 > 94 || d2 > 94 || std::fabs(d1 - d2) > 2) continue;
                found[k] = true;
                ++matched;
                EXPECT_GE(d1, 45 - 3) << "cut " << k;
                EXPECT_LE(std::min(std::fabs(std::min(w1, w2) - u1), std::fabs(std::max(w1, w2) - u2)), 94)
                    << "cut " << k << " spans " << w1 << ".." << w2;
                EXPECT_NEAR(std::fabs(w2 - w1), u2 - u1 + 2 * std::fabs(d1), 4) << "cut " << k;
            }
        }
        EXPECT_TRUE(found[0]) << cstat;
        EXPECT_EQ(matched, clipnum) << "every line lies on a cut";
    }
}

} // namespace

namespace {

// A mover standing on a sloped sprite, far out in the map, with a ceildist (300) apart from its
// flordist (700): no edge of the outline faces it, so only the cuts can stop it. The sprite (tile 64 x
// 64, xrepeat 48, yrepeat 100: 768 units across, 1600 along its slope) has slope 256, so its plane rises
// one unit per unit along its angle: z = -along, with along measured from the sprite's position in the
// direction of its angle. The mover stands at along 100, 150 units below the plane there (z = 50): the
// cut at its own height lies at along -50, the one at its feet (z + 700) at -750 and the one at its head
// (z - 300) at 250. Each line lies on the mover's side of its cut, at most walldist along both axes
// turned by the sprite's angle (91 units along the slope) away from it. The cuts at the feet and the head
// lie exactly at the edges of the height range a cut must meet, so a unit of rounding in the plane's
// height decides whether they are kept; the cut at the mover's own height is always kept.
struct SlopedStand {
    const char* name;
    int16_t ang;
    int32_t across; // the mover's offset across the slope
};

const SlopedStand kSlopedStands[] = {
    {"FirstQuadrant", 300, 100},
    {"SecondQuadrant", 700, -150},
    {"ThirdQuadrant", 1400, 60},
    {"FourthQuadrant", 1750, -90},
};

class SlopedStandTest : public ClipSpritesTest, public ::testing::WithParamInterface<SlopedStand> {
protected:
    static constexpr int32_t kX = -420000, kY = 370000;
    void load(int16_t ang) {
        GenMap map;
        genmap_addSector(
            map,
            {{kX - 8192, kY - 8192}, {kX + 8192, kY - 8192}, {kX + 8192, kY + 8192}, {kX - 8192, kY + 8192}},
            16384, -32768);
        const int i = genmap_addSprite(map, 0, kX, kY, 0, kPlainTile);
        map.sprites[i].cstat = 0x31;
        map.sprites[i].ang = ang;
        map.sprites[i].xrepeat = 48;
        map.sprites[i].yrepeat = 100;
        map.sprites[i].xoffset = 0; // slope 256: low byte 0, high byte 1
        map.sprites[i].yoffset = 1;
        ASSERT_GE(testmap_load(map, tempDir()), 0);
    }
    // The point at (along, across) in the sprite's frame.
    static void at(int16_t ang, double along, double across, int32_t* x, int32_t* y) {
        const double a = ang * 2 * M_PI / 2048, c = std::cos(a), s = std::sin(a);
        *x = kX + int32_t(std::lround(along * c - across * s));
        *y = kY + int32_t(std::lround(along * s + across * c));
    }
    static double alongOf(int16_t ang, double x, double y) {
        const double a = ang * 2 * M_PI / 2048;
        return (x - kX) * std::cos(a) + (y - kY) * std::sin(a);
    }
};

TEST_P(SlopedStandTest, CutsLieAtTheOwnHeightTheFeetAndTheHead) {
    const SlopedStand& c = GetParam();
    load(c.ang);
    int32_t x, y;
    at(c.ang, 100, c.across, &x, &y);
    const vec3_t pos{x, y, 50};
    ASSERT_NEAR(spriteGetZOfSlope(sprites[0], x, y), -100, 2); // the plane above the mover
    clipnum = 0;
    clipLimitFlags = 0;
    clipAddSectorSprites(pos, 0, 128, 300, 700, 0xFFFF, pos.x - 4096, pos.y - 4096, pos.x + 4096,
                         pos.y + 4096, pos.x, pos.y, 16, 0, 4096);
    // Up to three lines, each across the slope (its ends differ little along it) near one expected cut,
    // the cut at the mover's own height among them.
    const double cuts[3] = {-50, -750, 250};
    std::vector<int> found(3, 0);
    EXPECT_GE(clipnum, 1);
    EXPECT_LE(clipnum, 3);
    for (int i = 0; i < clipnum; ++i) {
        const double a1 = alongOf(c.ang, clipLines[i].x1, clipLines[i].y1);
        const double a2 = alongOf(c.ang, clipLines[i].x2, clipLines[i].y2);
        EXPECT_NEAR(a1, a2, 200) << i;
        const double mid = (a1 + a2) / 2;
        for (int k = 0; k < 3; ++k) {
            // On the mover's side (along 100) of the cut, by up to 91 units and a little rounding.
            const double toward = cuts[k] < 100 ? mid - cuts[k] : cuts[k] - mid;
            if (toward >= -3 && toward <= 95) ++found[k];
        }
        EXPECT_EQ(std::count(found.begin(), found.end(), 0), 3 - (i + 1)) << "line " << i << " at " << mid;
    }
    EXPECT_EQ(found[0], 1);

    // Moving down the slope, the cut at the mover's own height stops it; moving up, the head's cut when
    // it is kept, else nothing within the move.
    for (const int dir : {1, -1}) {
        SCOPED_TRACE(dir);
        vec3_t p = pos;
        int16_t sector = 0;
        double ux, uy;
        const double a = c.ang * 2 * M_PI / 2048;
        ux = std::cos(a) * dir, uy = std::sin(a) * dir;
        clipmove(&p, &sector, int32_t(std::lround(ux * 600)) << 14, int32_t(std::lround(uy * 600)) << 14, 128,
                 300, 700, 0x10001);
        const double stop = alongOf(c.ang, p.x, p.y);
        if (dir > 0 && found[2]) {
            EXPECT_GE(stop, 250 - 95) << p.x << "," << p.y;
            EXPECT_LT(stop, 250) << p.x << "," << p.y;
        } else if (dir > 0) {
            EXPECT_NEAR(stop, 700, 2) << p.x << "," << p.y;
        } else {
            EXPECT_LE(stop, -50 + 95) << p.x << "," << p.y;
            EXPECT_GT(stop, -50) << p.x << "," << p.y;
        }
        EXPECT_EQ(sector, 0);
    }
}

// A cut is kept while it lies within the sprite's length along its slope, which comes from yrepeat
// alone: 800 units to each side here, where xrepeat would give 384. A mover 500 along the slope either
// way, at the height the plane has 600 along, has its own height's cut there: walking 250 units on
// outwards it stops in front of that cut, on either side of the sprite.
TEST_P(SlopedStandTest, OwnHeightCutsReachTheSpritesWholeLength) {
    const SlopedStand& c = GetParam();
    load(c.ang);
    for (const int dir : {1, -1}) {
        SCOPED_TRACE(dir);
        int32_t x, y;
        at(c.ang, 500 * dir, c.across, &x, &y);
        vec3_t pos{x, y, -600 * dir};
        ASSERT_NEAR(spriteGetZOfSlope(sprites[0], x, y), -500 * dir, 2);
        int16_t sector = 0;
        const double a = c.ang * 2 * M_PI / 2048;
        clipmove(&pos, &sector, int32_t(std::lround(std::cos(a) * 250 * dir)) << 14,
                 int32_t(std::lround(std::sin(a) * 250 * dir)) << 14, 128, 300, 700, 0x10001);
        const double stop = alongOf(c.ang, pos.x, pos.y) * dir;
        EXPECT_LT(stop, 600) << pos.x << "," << pos.y;
        EXPECT_GE(stop, 600 - 95) << pos.x << "," << pos.y;
        EXPECT_EQ(sector, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, SlopedStandTest, ::testing::ValuesIn(kSlopedStands),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A flat floor sprite far out in the map, turned off the axes, blocks a mover at its height that walks
// into it from outside, on each of its four sides: the mover stops in front of the side it meets (the
// outline moved out by walldist along both of the sprite's turned axes, 91 units, or half that). The
// long sprite's sides run past the box the short move reaches: only the part of a side inside the box
// decides.
TEST_F(ClipSpritesTest, FarOutFloorSpriteStopsAMoverOnEachSide) {
    for (const auto& [yrepeat, outside, walk] : {std::tuple{100, 600, 1000}, std::tuple{255, 200, 300}}) {
        constexpr int32_t kX = 433000, kY = -388000;
        const int16_t ang = 1650;
        GenMap map;
        genmap_addSector(
            map,
            {{kX - 8192, kY - 8192}, {kX + 8192, kY - 8192}, {kX + 8192, kY + 8192}, {kX - 8192, kY + 8192}},
            16384, -32768);
        const int i = genmap_addSprite(map, 0, kX, kY, 0, kPlainTile);
        map.sprites[i].cstat = 0x21;
        map.sprites[i].ang = ang;
        map.sprites[i].xrepeat = 48;               // 768 across
        map.sprites[i].yrepeat = uint8_t(yrepeat); // 1600 or 4080 along
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        const double a = ang * 2 * M_PI / 2048, c = std::cos(a), s = std::sin(a);
        // (along, across) unit directions towards each side, and the half-size on that axis.
        const struct {
            double ua, uc, half;
        } sides[] = {{1, 0, yrepeat * 8.0}, {-1, 0, yrepeat * 8.0}, {0, 1, 384}, {0, -1, 384}};
        for (const auto& side : sides) {
            SCOPED_TRACE(testing::Message() << yrepeat << ": " << side.ua << "," << side.uc);
            // Start outside the side, 100 off its middle, and walk straight in.
            const double along0 = side.ua * (side.half + outside) + side.uc * 100;
            const double across0 = side.uc * (side.half + outside) + side.ua * 100;
            vec3_t pos{kX + int32_t(std::lround(along0 * c - across0 * s)),
                       kY + int32_t(std::lround(along0 * s + across0 * c)), -200};
            const double dirX = -(side.ua * c - side.uc * s), dirY = -(side.ua * s + side.uc * c);
            int16_t sector = 0;
            const uint32_t result = clipmove(&pos, &sector, int32_t(std::lround(dirX * walk)) << 14,
                                             int32_t(std::lround(dirY * walk)) << 14, 128, 300, 700, 0x10001);
            EXPECT_EQ(result, 49152u + i);
            // The distance left to the side, measured along the walk.
            const double along = (pos.x - kX) * c + (pos.y - kY) * s,
                         across = -(pos.x - kX) * s + (pos.y - kY) * c;
            const double gap = (side.ua != 0 ? side.ua * along : side.uc * across) - side.half;
            EXPECT_GE(gap, 40) << pos.x << "," << pos.y;
            EXPECT_LE(gap, 95) << pos.x << "," << pos.y;
        }
    }
}

} // namespace
