// Collision, ray, sight and sector queries on a stacked map in general position: four storeys of one
// slanted outline far out in the map, the third of them split into two sectors, so that each bunch next
// to it has two sectors on one side. Expected values come from the outline and the heights alone (the
// ray's and the move's geometry worked out here in doubles), never from the engine's own routines.

#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/cansee.h"
#include "engine/map/clip.h"
#include "engine/map/geometry.h"
#include "engine/map/hitscan.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/zrange.h"
#include "tests/map/map_reference.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <cmath>
#include <string>

namespace stacked_query {
namespace {

constexpr int kTile = 1; // 64 x 64: a face sprite of yrepeat 50 stands 12800 high, a floor sprite covers 1024
constexpr int32_t kCX = -233000, kCY = 318000;

// Sector numbers of the storeys, bottom to top: the second storey from the bottom is sector 0, the top
// sector 1, the bottom sector 2, and the third storey is split into A (sector 3, the left part) and B
// (sector 4, the right part), joined to each other.
constexpr int kStorey1 = 0, kTop = 1, kBottom = 2, kA = 3, kB = 4;
// Floors and ceilings of the storeys: bottom 0 .. -12000, storey 1 -12000 .. -26000, A and B -26000 ..
// -39000, top -39000 .. -52000. Every plane between two storeys is a bunch.
constexpr int32_t kBottomFloor = 0, kPlane01 = -12000, kPlane12 = -26000, kPlane23 = -39000,
                  kTopCeiling = -52000;

GenPoint at(int32_t x, int32_t y) {
    return {kCX + x, kCY + y};
}

// The outline, relative to (kCX, kCY): a slanted quadrilateral whose top and bottom edges carry their
// midpoints (-200, -1800) and (450, 2300) as corners; the split runs between them.
const GenPoint kP0{-3000, -1400}, kM01{-200, -1800}, kP1{2600, -2200}, kP2{3300, 1900}, kM23{450, 2300},
    kP3{-2400, 2700};

std::vector<GenPoint> placed(const std::vector<GenPoint>& points) {
    std::vector<GenPoint> out;
    for (const GenPoint& p : points)
        out.push_back(at(p.x, p.y));
    return out;
}

GenMap tower() {
    GenMap map;
    const std::vector<GenPoint> whole = placed({kP0, kM01, kP1, kP2, kM23, kP3});
    EXPECT_EQ(genmap_addSector(map, whole, kPlane01, kPlane12), kStorey1);
    EXPECT_EQ(genmap_addSector(map, whole, kPlane23, kTopCeiling), kTop);
    EXPECT_EQ(genmap_addSector(map, whole, kBottomFloor, kPlane01), kBottom);
    EXPECT_EQ(genmap_addSector(map, placed({kP0, kM01, kM23, kP3}), kPlane12, kPlane23), kA);
    EXPECT_EQ(genmap_addSector(map, placed({kM01, kP1, kP2, kM23}), kPlane12, kPlane23), kB);
    EXPECT_EQ(genmap_joinSectors(map, kA, kB), 1);
    genmap_stackSectors(map, kBottom, kStorey1, 0);
    genmap_stackSectors(map, kStorey1, kA, 1);
    genmap_stackSectors(map, kStorey1, kB, 1);
    genmap_stackSectors(map, kA, kTop, 2);
    genmap_stackSectors(map, kB, kTop, 2);
    map.startX = kCX;
    map.startY = kCY;
    map.startZ = -20000;
    map.startSector = kStorey1;
    return map;
}

class StackedQueryTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
    void load(const GenMap& map) {
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        testtiles_set(kTile, 64, 64);
        testtiles_install();
    }
};

// --- Clipped movement: a face sprite across a bunch whose side has two sectors -------------------------

// A face sprite of clipdist 32 (a square of half-size 128 + 128 = 256 for walldist 128) stands on the
// floor of A or B (bottom -26000, 12800 high: up to -38800). A mover in storey 1 whose head reaches
// through the glass above it (z -24500, ceildist 2500), or one in the top storey whose feet reach down
// through the glass below it (z -40500, flordist 2500), meets the square's side that faces the move: the
// move of 1400 along one axis and 200 across it, from 1000 before the sprite and 150 beside it, crosses
// that side 744 along, and the rest slides along the side to the goal's coordinate across it. A sprite
// that does not block leaves the move at its goal.
struct BunchSpriteCase {
    const char* name;
    int moverSector;
    int spriteSector;
    int axis;             // 0: the move runs along x, 1: along y
    int sign;             // +1 or -1: the direction along that axis
    uint16_t spriteCstat; // the sprite's stat
    uint32_t cliptype;
    bool blocks;
};

// Where the sprite of each part stands, relative to (kCX, kCY).
GenPoint spriteSpot(int sector) {
    return sector == kA ? GenPoint{-1500, 300} : GenPoint{1500, 200};
}

const BunchSpriteCase kBunchSpriteCases[] = {
    // The second sector of the bunch's upper side (B), seen from below and from above, each way.
    {"SecondSectorFromBelowPlusX", kStorey1, kB, 0, 1, 1, 0x10001, true},
    {"SecondSectorFromBelowMinusX", kStorey1, kB, 0, -1, 1, 0x10001, true},
    {"SecondSectorFromBelowPlusY", kStorey1, kB, 1, 1, 1, 0x10001, true},
    {"SecondSectorFromBelowMinusY", kStorey1, kB, 1, -1, 1, 0x10001, true},
    {"SecondSectorFromAbovePlusX", kTop, kB, 0, 1, 1, 0x10001, true},
    {"SecondSectorFromAboveMinusY", kTop, kB, 1, -1, 1, 0x10001, true},
    // The first sector (A), from below and above.
    {"FirstSectorFromBelowMinusX", kStorey1, kA, 0, -1, 1, 0x10001, true},
    {"FirstSectorFromAbovePlusY", kTop, kA, 1, 1, 1, 0x10001, true},
    // Sprite bits above the low byte: the editor's cliptype 0x1000040 has only cstat bit 0x100 in its
    // sprite mask, so a sprite with only that bit blocks and one with only bit 0x1 does not; 0x10001
    // the other way round.
    {"OnlyCstat256BlocksCliptype1000040", kStorey1, kB, 0, 1, 0x100, 0x1000040, true},
    {"OnlyCstat256BlocksCliptype1000040FromAbove", kTop, kB, 1, 1, 0x100, 0x1000040, true},
    {"Cstat1PassesCliptype1000040", kStorey1, kB, 0, 1, 1, 0x1000040, false},
    {"Cstat256PassesCliptype10001", kTop, kB, 0, -1, 0x100, 0x10001, false},
    // A sprite mask with only the top bit (0x80000000 of cliptype).
    {"TopSpriteBitBlocks", kStorey1, kB, 1, -1, 0x8000, 0x80000000, true},
};

class StackedBunchSpriteTest : public StackedQueryTest,
                               public ::testing::WithParamInterface<BunchSpriteCase> {};

TEST_P(StackedBunchSpriteTest, SpriteAcrossTheBunchStopsTheMover) {
    const BunchSpriteCase& c = GetParam();
    GenMap map = tower();
    const GenPoint spot = spriteSpot(c.spriteSector);
    const int i = genmap_addSprite(map, c.spriteSector, kCX + spot.x, kCY + spot.y, kPlane12, kTile);
    map.sprites[i].cstat = c.spriteCstat;
    map.sprites[i].clipdist = 32;
    map.sprites[i].yrepeat = 50;
    load(map);
    ASSERT_EQ(ref::pointInSector(map, c.spriteSector, kCX + spot.x, kCY + spot.y), ref::Where::Inside);

    // Along the move's axis: 1000 before the sprite, 1400 on; across it: 150 on the far side, 200 back.
    const int32_t along = -1000 * c.sign, across = 150 * c.sign;
    const int32_t startRelX = c.axis == 0 ? along : -across, startRelY = c.axis == 0 ? -across : along;
    const int32_t moveX = c.axis == 0 ? 1400 * c.sign : 200 * c.sign;
    const int32_t moveY = c.axis == 0 ? 200 * c.sign : 1400 * c.sign;
    const int32_t sx = kCX + spot.x, sy = kCY + spot.y;
    vec3_t pos{sx + startRelX, sy + startRelY, c.moverSector == kTop ? -40500 : -24500};
    int16_t sector = static_cast<int16_t>(c.moverSector);
    ASSERT_EQ(ref::pointInSector(map, c.moverSector, pos.x, pos.y), ref::Where::Inside);
    const int32_t goalX = pos.x + moveX, goalY = pos.y + moveY;
    const uint32_t result = clipmove(&pos, &sector, moveX << 14, moveY << 14, 128, 2500, 2500, c.cliptype);
    EXPECT_EQ(sector, c.moverSector);
    if (!c.blocks) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(pos.x, goalX);
        EXPECT_EQ(pos.y, goalY);
        return;
    }
    EXPECT_EQ(result, 49152u + i);
    // Stopped just before the side at 256 from the sprite, and slid across to the goal's coordinate.
    const int32_t stopAlong = c.axis == 0 ? (pos.x - sx) * -c.sign : (pos.y - sy) * -c.sign;
    EXPECT_GE(stopAlong, 257) << pos.x - sx << "," << pos.y - sy;
    EXPECT_LE(stopAlong, 259) << pos.x - sx << "," << pos.y - sy;
    const int32_t slid = c.axis == 0 ? pos.y - goalY : pos.x - goalX;
    EXPECT_LE(std::abs(slid), 2) << pos.x - sx << "," << pos.y - sy;
}

INSTANTIATE_TEST_SUITE_P(Cases, StackedBunchSpriteTest, ::testing::ValuesIn(kBunchSpriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Clipped movement: a start within walldist of the first wall gathered ----------------------------

// Two separate slanted rooms far apart; the mover starts in either, near the middle of that room's first
// wall (the first one the move gathers), inside the room at a distance from the wall's line. A blocking
// wall's face line lies at (ox, oy) from it, with ox = -walldist when the wall runs towards +y (else
// +walldist) and oy = -walldist when it runs towards -x (else +walldist); a start behind that line
// halves the offset. The mover stops just in front of the face line and slides along it to the foot of
// the goal on it.
GenMap twoSlantedRooms() {
    GenMap map;
    genmap_addSector(map, {{411000, -322000}, {417100, -322900}, {417600, -316500}, {411600, -316100}});
    genmap_addSector(map, {{-512000, 498300}, {-506200, 497500}, {-505500, 503400}, {-511300, 504100}});
    return map;
}

struct FirstWallCase {
    const char* name;
    int sector;
    double distance;    // of the start from the wall's line, inside the room
    double into, along; // the move: towards the wall (negative: away), and along it from p1 to p2
    bool hits;
};

const FirstWallCase kFirstWallCases[] = {
    // Behind the face line but in front of its halved offset (which lies about 73 from the wall here).
    {"CloseStartIntoIt", 0, 110, 700, 150, true},
    {"CloseStartIntoItTheOtherWay", 0, 110, 500, -400, true},
    {"CloseStartAway", 0, 110, -600, 200, false},
    {"CloseStartAlongItTheOtherWayAway", 0, 110, -20, -700, false},
    {"FarStartIntoIt", 0, 300, 900, 150, true},
    {"FarStartIntoItTheOtherWay", 0, 300, 800, -300, true},
    {"SecondRoomCloseStartIntoIt", 1, 110, 700, 150, true},
    {"SecondRoomCloseStartIntoItTheOtherWay", 1, 120, 650, -350, true},
    {"SecondRoomFarStartIntoIt", 1, 300, 900, -150, true},
    {"SecondRoomCloseStartAway", 1, 110, -600, -200, false},
    // Closer than half the offset: the start lies behind even the halved face line, so the push-out step
    // first moves it in front of that line.
    {"VeryCloseStartIntoIt", 0, 30, 500, 120, true},
    {"VeryCloseStartAway", 0, 30, -500, 120, false},
    {"SecondRoomVeryCloseStartIntoIt", 1, 25, 500, -120, true},
};

class StackedFirstWallTest : public StackedQueryTest, public ::testing::WithParamInterface<FirstWallCase> {};

TEST_P(StackedFirstWallTest, StopsAtTheFaceLineOfTheFirstWall) {
    const FirstWallCase& c = GetParam();
    const GenMap map = twoSlantedRooms();
    load(map);
    constexpr int32_t wd = 128;
    const GenWall& w1 = map.walls[map.sectors[c.sector].wallptr];
    const GenWall& w2 = map.walls[w1.point2];
    const double ex = double(w2.x) - w1.x, ey = double(w2.y) - w1.y, len = std::hypot(ex, ey);
    const double ux = ex / len, uy = ey / len, nx = -uy, ny = ux; // along, and inwards
    const double mx = (w1.x + w2.x) / 2.0, my = (w1.y + w2.y) / 2.0;
    vec3_t pos{int32_t(std::lround(mx + nx * c.distance)), int32_t(std::lround(my + ny * c.distance)), -8000};
    ASSERT_EQ(ref::pointInSector(map, c.sector, pos.x, pos.y), ref::Where::Inside);
    const int32_t dx = int32_t(std::lround(-nx * c.into + ux * c.along));
    const int32_t dy = int32_t(std::lround(-ny * c.into + uy * c.along));
    const int32_t goalX = pos.x + dx, goalY = pos.y + dy;

    // The face line, from the start's side of the offset line.
    double ox = ey > 0 ? -wd : wd, oy = ex < 0 ? -wd : wd;
    if ((pos.y - w1.y - oy) * ex < (pos.x - w1.x - ox) * ey) {
        ox = std::trunc(ox / 2);
        oy = std::trunc(oy / 2);
    }
    const double fx = w1.x + ox, fy = w1.y + oy; // a point of the face line
    auto inFront = [&](double x, double y) { return (x - fx) * nx + (y - fy) * ny; };

    int16_t sector = static_cast<int16_t>(c.sector);
    const uint32_t result = clipmove(&pos, &sector, dx << 14, dy << 14, wd, 1024, 1024, 0x10001);
    EXPECT_EQ(sector, c.sector);
    if (!c.hits) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(pos.x, goalX);
        EXPECT_EQ(pos.y, goalY);
        return;
    }
    ASSERT_LT(inFront(goalX, goalY), 0); // the goal lies behind the face line
    EXPECT_EQ(result, 32768u + map.sectors[c.sector].wallptr);
    const double d = inFront(pos.x, pos.y);
    EXPECT_GT(d, 0) << pos.x << "," << pos.y;
    EXPECT_LE(d, 3) << pos.x << "," << pos.y;
    // Slid to the goal's foot on the face line.
    const double footAlong = (goalX - fx) * ux + (goalY - fy) * uy;
    EXPECT_NEAR((pos.x - fx) * ux + (pos.y - fy) * uy, footAlong, 3) << pos.x << "," << pos.y;
}

INSTANTIATE_TEST_SUITE_P(Cases, StackedFirstWallTest, ::testing::ValuesIn(kFirstWallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Clipped movement: a position outside its sector, in a room joined to nothing --------------------

// The tower with a separate room R (sector 5) far beside it, joined to nothing; a mover given one of the
// tower's sectors stands inside R. No wall leads from the given sector to R, so only a sector whose
// ceiling or floor is in a bunch looks for the point's sector by position and finds R; the move then
// runs to its goal inside R. A plain room given instead (sector 6, another separate room) keeps the
// mover where it was.
struct StrayCase {
    const char* name;
    int given;
    bool finds;
};

const StrayCase kStrayCases[] = {
    {"GivenTheTopWithOnlyAFloorBunch", kTop, true},
    {"GivenTheBottomWithOnlyACeilingBunch", kBottom, true},
    {"GivenSector0WithBoth", kStorey1, true},
    {"GivenTheSecondPart", kB, true},
    {"GivenAPlainRoom", 6, false},
};

class StackedStrayTest : public StackedQueryTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StackedStrayTest, SectorUpdateFindsTheRoomByPosition) {
    const StrayCase& c = GetParam();
    GenMap map = tower();
    EXPECT_EQ(genmap_addSector(map,
                               {at(61000, -43000), at(66300, -44100), at(65700, -38200), at(60400, -39000)},
                               0, -20000),
              5);
    EXPECT_EQ(genmap_addSector(map, {at(-70000, 52000), at(-64000, 51500), at(-64500, 57000)}, 0, -20000), 6);
    load(map);
    vec3_t pos{kCX + 62000, kCY - 41000, -8000};
    ASSERT_EQ(ref::pointInSector(map, 5, pos.x, pos.y), ref::Where::Inside);
    const int32_t goalX = pos.x + 700, goalY = pos.y + 450;
    const int32_t startX = pos.x, startY = pos.y;
    int16_t sector = static_cast<int16_t>(c.given);
    EXPECT_EQ(clipmove(&pos, &sector, 700 << 14, 450 << 14, 128, 1024, 1024, 0x10001), 0u);
    if (c.finds) {
        EXPECT_EQ(sector, 5);
        EXPECT_EQ(pos.x, goalX);
        EXPECT_EQ(pos.y, goalY);
    } else {
        EXPECT_EQ(sector, c.given);
        EXPECT_EQ(pos.x, startX);
        EXPECT_EQ(pos.y, startY);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StackedStrayTest, ::testing::ValuesIn(kStrayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Hitscan across the four storeys -------------------------------------------------------------------

// A steep ray (|vz| 30000, far more than half of any height it climbs or falls within the tower) passes
// every bunch plane inside the outline and meets the top storey's ceiling or the bottom storey's floor
// where the straight line reaches that height; a floor sprite of the split storey on its way (at z
// -30000, placed where the ray passes that height, in A or in B) is met first. The expected point is
// the ray's own: pos + v × (z - pos.z) / vz.
struct TowerRayCase {
    const char* name;
    int startSector;
    int32_t x, y, z; // relative to (kCX, kCY) in x and y
    int32_t vx, vy, vz;
    uint32_t cliptype;
    int spriteSector;     // -1: no sprite
    uint16_t spriteCstat; // with 0x20 (floor sprite)
    int expectedSector;   // of the hit; -1 for nothing
    bool expectSprite;
};

const TowerRayCase kTowerRayCases[] = {
    {"FromTheBottomUp", kBottom, 300, 400, -6000, 700, -450, -30000, 0x1000040, -1, 0, kTop, false},
    {"FromStorey1Up", kStorey1, 300, 400, -14000, 700, -450, -30000, 0x1000040, -1, 0, kTop, false},
    {"FromTheSecondOfTheSplitUp", kB, 1500, 200, -30000, 500, -350, -30000, 0x1000040, -1, 0, kTop, false},
    {"FromTheFirstOfTheSplitUp", kA, -1500, 300, -30000, -350, 250, -30000, 0x1000040, -1, 0, kTop, false},
    {"FromTheTopDown", kTop, 1200, -300, -48000, -600, 500, 30000, 0x1000040, -1, 0, kBottom, false},
    {"FromStorey1Down", kStorey1, 900, 1000, -20000, 400, 300, 30000, 0x1000040, -1, 0, kBottom, false},
    {"FromTheSecondOfTheSplitDown", kB, 1500, 200, -30000, -500, 350, 30000, 0x1000040, -1, 0, kBottom,
     false},
    {"FromTheFirstOfTheSplitDown", kA, -1500, 300, -30000, 350, -250, 30000, 0x1000040, -1, 0, kBottom,
     false},
    // A floor sprite in the second sector of the bunch side above storey 1, from below and from above;
    // the twin in the first sector.
    {"SpriteInTheSecondFromBelow", kBottom, 300, 400, -6000, 700, -450, -30000, 0x1000040, kB, 0x120, kB,
     true},
    {"SpriteInTheSecondFromAbove", kTop, 1200, -300, -48000, -600, 500, 30000, 0x1000040, kB, 0x120, kB,
     true},
    {"SpriteInTheFirstFromBelow", kBottom, -800, 900, -6000, -400, -200, -30000, 0x1000040, kA, 0x120, kA,
     true},
    {"SpriteInTheFirstFromAbove", kTop, -2000, -200, -48000, 300, 450, 30000, 0x1000040, kA, 0x120, kA, true},
    // Sprite bits above the low byte: cliptype 0x1000040 hits only a sprite with bit 0x100; a sprite with
    // only bit 0x1 is passed, and the ray goes on to the top ceiling. With the low sprite bit in the mask
    // it is the other way round.
    {"Cstat1PassedByCliptype1000040", kBottom, 300, 400, -6000, 700, -450, -30000, 0x1000040, kB, 0x21, kTop,
     false},
    {"Cstat256PassedByCliptype10040", kBottom, 300, 400, -6000, 700, -450, -30000, 0x10040, kB, 0x120, kTop,
     false},
    {"Cstat1HitByCliptype10040", kTop, 1200, -300, -48000, -600, 500, 30000, 0x10040, kB, 0x21, kB, true},
    // No sprite mask at all: the ray does not look through the bunches, and hits nothing.
    {"NoSpriteMaskStaysInItsStorey", kStorey1, 300, 400, -14000, 700, -450, -30000, 0x40, -1, 0, -1, false},
};

class StackedTowerRayTest : public StackedQueryTest, public ::testing::WithParamInterface<TowerRayCase> {};

TEST_P(StackedTowerRayTest, HitsWhatTheStraightRayMeetsFirst) {
    const TowerRayCase& c = GetParam();
    GenMap map = tower();
    const double px = double(kCX) + c.x, py = double(kCY) + c.y;
    auto rayAt = [&](double z, double* x, double* y) {
        const double t = (z - c.z) / c.vz;
        *x = px + c.vx * t;
        *y = py + c.vy * t;
    };
    int sprite = -1;
    double sx = 0, sy = 0;
    if (c.spriteSector >= 0) {
        rayAt(-30000, &sx, &sy);
        sprite = genmap_addSprite(map, c.spriteSector, int32_t(std::lround(sx)), int32_t(std::lround(sy)),
                                  -30000, kTile);
        map.sprites[sprite].cstat = c.spriteCstat;
    }
    load(map);
    ASSERT_EQ(ref::pointInSector(map, c.startSector, px, py), ref::Where::Inside);
    // The ray crosses every plane between its start and its end inside the outline; a sprite lies in its
    // own part of the split storey where the ray passes.
    for (const int32_t plane : {kPlane01, kPlane12, kPlane23}) {
        double x, y;
        rayAt(plane, &x, &y);
        ASSERT_EQ(ref::pointInSector(map, kStorey1, std::lround(x), std::lround(y)), ref::Where::Inside);
    }
    if (sprite >= 0) {
        ASSERT_EQ(ref::pointInSector(map, c.spriteSector, sx, sy), ref::Where::Inside);
    }

    hitscanHit hit{};
    const vec3_t pos{kCX + c.x, kCY + c.y, c.z};
    EXPECT_EQ(hitscan(pos, static_cast<int16_t>(c.startSector), c.vx, c.vy, c.vz, &hit, c.cliptype), 0);
    EXPECT_EQ(hit.sector, c.expectedSector);
    EXPECT_EQ(hit.wall, -1);
    if (c.expectedSector < 0) {
        EXPECT_EQ(hit.x, HITSCAN_NOTHING);
        EXPECT_EQ(hit.sprite, -1);
        return;
    }
    EXPECT_EQ(hit.sprite, c.expectSprite ? sprite : -1);
    const int32_t z = c.expectSprite ? -30000 : c.vz < 0 ? kTopCeiling : kBottomFloor;
    double x, y;
    rayAt(z, &x, &y);
    EXPECT_EQ(hit.z, z);
    EXPECT_NEAR(hit.x, x, 1.01);
    EXPECT_NEAR(hit.y, y, 1.01);
}

INSTANTIATE_TEST_SUITE_P(Cases, StackedTowerRayTest, ::testing::ValuesIn(kTowerRayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Floor and ceiling range through a bunch side of two sectors --------------------------------------

// A point in storey 1 under B (or A) looks up through the bunch into B (or A) and on into the top storey;
// with a face sprite standing on the floor of the part above it (its bottom at the bunch plane, within
// walldist + 1 + 4 × clipdist of the point), the sprite's bottom becomes the ceiling. Likewise downwards
// from the top storey: the sprite's top (12800 above its bottom) becomes the floor.
struct RangeCase {
    const char* name;
    int startSector;
    int part; // A or B: the part of the split storey above or below the point
    bool withSprite;
    uint16_t spriteCstat;
    uint32_t cliptype;
    int32_t ceilz, ceilhit, florz, florhit;                // hit -1: the sprite
    uint16_t storey1CeilingStat = 0, storey1FloorStat = 0; // added to storey 1's bunch planes
};

const RangeCase kRangeCases[] = {
    {"UpThroughTheSecond", kStorey1, kB, false, 0, 0x10001, kTopCeiling, 16384 + kTop, kBottomFloor,
     16384 + kBottom},
    {"UpThroughTheFirst", kStorey1, kA, false, 0, 0x10001, kTopCeiling, 16384 + kTop, kBottomFloor,
     16384 + kBottom},
    {"DownThroughTheSecond", kTop, kB, false, 0, 0x10001, kTopCeiling, 16384 + kTop, kBottomFloor,
     16384 + kBottom},
    {"UpFromTheBottomThroughThree", kBottom, kB, false, 0, 0x10001, kTopCeiling, 16384 + kTop, kBottomFloor,
     16384 + kBottom},
    {"UpFromTheBottomThroughTheFirst", kBottom, kA, false, 0, 0x10001, kTopCeiling, 16384 + kTop,
     kBottomFloor, 16384 + kBottom},
    {"SpriteInTheSecondAbove", kStorey1, kB, true, 1, 0x10001, kPlane12, -1, kBottomFloor, 16384 + kBottom},
    {"SpriteInTheFirstAbove", kStorey1, kA, true, 1, 0x10001, kPlane12, -1, kBottomFloor, 16384 + kBottom},
    {"SpriteInTheSecondBelow", kTop, kB, true, 1, 0x10001, kTopCeiling, 16384 + kTop, kPlane12 - 12800, -1},
    {"OnlyCstat256SpriteWithCliptype1000040", kTop, kB, true, 0x100, 0x1000040, kTopCeiling, 16384 + kTop,
     kPlane12 - 12800, -1},
    {"Cstat1SpritePassedByCliptype1000040", kStorey1, kB, true, 1, 0x1000040, kTopCeiling, 16384 + kTop,
     kBottomFloor, 16384 + kBottom},
    // A bunch plane with a bit of the bunch mask (0x200 for cliptype bit 0x1, 0x800 for bit 0x40) is solid
    // for the query: the range stops at it on its own side only.
    {"SolidCeilingStopsOnlyTheCeiling", kStorey1, kB, false, 0, 0x10001, kPlane12, 16384 + kStorey1,
     kBottomFloor, 16384 + kBottom, 0x200, 0},
    {"SolidFloorStopsOnlyTheFloor", kStorey1, kB, false, 0, 0x10001, kTopCeiling, 16384 + kTop, kPlane01,
     16384 + kStorey1, 0, 0x200},
    {"Bit800SolidForCliptype40", kStorey1, kA, false, 0, 0x1000040, kTopCeiling, 16384 + kTop, kPlane01,
     16384 + kStorey1, 0x200, 0x800},
    {"Bit800NotSolidForCliptype1", kStorey1, kA, false, 0, 0x10001, kTopCeiling, 16384 + kTop, kBottomFloor,
     16384 + kBottom, 0x800, 0x800},
};

class StackedRangeTest : public StackedQueryTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(StackedRangeTest, RangeThroughTheSplitStorey) {
    const RangeCase& c = GetParam();
    GenMap map = tower();
    const GenPoint spot = spriteSpot(c.part);
    int sprite = -1;
    if (c.withSprite) {
        sprite = genmap_addSprite(map, c.part, kCX + spot.x + 120, kCY + spot.y - 90, kPlane12, kTile);
        map.sprites[sprite].cstat = c.spriteCstat;
        map.sprites[sprite].clipdist = 32;
        map.sprites[sprite].yrepeat = 50;
    }
    map.sectors[kStorey1].ceilingstat |= c.storey1CeilingStat;
    map.sectors[kStorey1].floorstat |= c.storey1FloorStat;
    load(map);
    const vec3_t pos{kCX + spot.x, kCY + spot.y,
                     c.startSector == kTop      ? -45000
                     : c.startSector == kBottom ? -6000
                                                : -20000};
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange(pos, static_cast<int16_t>(c.startSector), &ceilz, &ceilhit, &florz, &florhit, 128, c.cliptype);
    EXPECT_EQ(ceilz, c.ceilz);
    EXPECT_EQ(ceilhit, c.ceilhit < 0 ? 49152 + sprite : c.ceilhit);
    EXPECT_EQ(florz, c.florz);
    EXPECT_EQ(florhit, c.florhit < 0 ? 49152 + sprite : c.florhit);
}

INSTANTIATE_TEST_SUITE_P(Cases, StackedRangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Sector searches across the storeys ----------------------------------------------------------------

// Each row: the start (MAXSECTORS + s marks s to be taken without the height test), the point and the
// sector expected from the height-aware neighbour search and from updatesectorz. A point in storey 1's
// height range is answered by sector 0 whichever storey the search starts from.
struct StoreySearchCase {
    const char* name;
    int start;
    int32_t x, y, z; // x, y relative to (kCX, kCY)
    int expected;    // -1: none
};

const StoreySearchCase kStoreySearchCases[] = {
    {"UpIntoSector0", kBottom, 900, 600, -20000, kStorey1},
    {"DownIntoSector0", kTop, -900, 600, -20000, kStorey1},
    {"DownIntoSector0FromTheSecondPart", kB, 1500, 200, -15000, kStorey1},
    {"DownIntoSector0FromTheFirstPart", kA, -1500, 300, -15000, kStorey1},
    {"UpThroughSector0IntoTheSecondPart", kBottom, 1500, 200, -30000, kB},
    {"UpThroughSector0IntoTheFirstPart", kBottom, -1500, 300, -30000, kA},
    {"DownIntoTheSecondPart", kTop, 1500, 200, -30000, kB},
    {"UpFromSector0IntoTheTop", kStorey1, 1500, 200, -45000, kTop},
    {"DownFromSector0IntoTheBottom", kStorey1, -1500, 300, -3000, kBottom},
    {"FromTheBottomToTheTop", kBottom, 1500, 200, -50000, kTop},
    {"FromTheTopToTheBottom", kTop, -1500, 300, -100, kBottom},
    // Exactly on a plane between two storeys the search stays where it starts; one unit past it, it
    // crosses.
    {"OnTheBottomsCeiling", kBottom, 900, 600, kPlane01, kBottom},
    {"OnStorey1sFloor", kStorey1, 900, 600, kPlane01, kStorey1},
    {"JustAboveTheBottomsCeiling", kBottom, 900, 600, kPlane01 - 1, kStorey1},
    {"JustBelowStorey1sFloor", kStorey1, 900, 600, kPlane01 + 1, kBottom},
    // A marked start: past the last storey above the top and below the bottom, the start itself.
    {"MarkedTopAboveTheTop", MAXSECTORS + kTop, 1500, 200, -60000, kTop},
    {"MarkedBottomBelowTheBottom", MAXSECTORS + kBottom, -1500, 300, 5000, kBottom},
    {"MarkedSector0WithinItself", MAXSECTORS + kStorey1, 900, 600, -20000, kStorey1},
    // A marked start still crosses into the storey that holds the height.
    {"MarkedSector0UpIntoTheSecondPart", MAXSECTORS + kStorey1, 1500, 200, -30000, kB},
    {"MarkedBottomUpIntoSector0", MAXSECTORS + kBottom, 900, 600, -20000, kStorey1},
    {"MarkedTopDownIntoSector0", MAXSECTORS + kTop, 900, 600, -20000, kStorey1},
    // Unmarked, past the last storey: nothing holds the height.
    {"TopAboveTheTop", kTop, 1500, 200, -60000, -1},
    {"BottomBelowTheBottom", kBottom, -1500, 300, 5000, -1},
};

class StackedStoreySearchTest : public StackedQueryTest,
                                public ::testing::WithParamInterface<StoreySearchCase> {};

TEST_P(StackedStoreySearchTest, FindsTheStoreyThatHoldsTheHeight) {
    const StoreySearchCase& c = GetParam();
    load(tower());
    const int32_t x = kCX + c.x, y = kCY + c.y;
    int16_t s = static_cast<int16_t>(c.start);
    EXPECT_EQ(updatesectorneighborz(x, y, c.z, &s, 256, 1536), c.expected);
    EXPECT_EQ(s, c.expected);
    s = static_cast<int16_t>(c.start);
    EXPECT_EQ(updatesectorz(x, y, c.z, &s), c.expected);
    EXPECT_EQ(s, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StackedStoreySearchTest, ::testing::ValuesIn(kStoreySearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Line of sight from a wall line and a vertex, and to a plane's exact height ------------------------

// Points relative to (kCX, kCY). The split's wall runs from (-200, -1800) to (450, 2300) and passes
// through (125, 250); the outline's top edge passes through (-1600, -1600) (the middle of (-3000, -1400)
// and (-200, -1800)).
struct SightCase {
    const char* name;
    int32_t x1, y1, z1;
    int s1;
    int32_t x2, y2, z2;
    int s2;
    int visible;
};

const SightCase kSightCases[] = {
    // An eye on the outline's one-sided wall, and an end there: the room lies in front of it.
    {"EyeOnTheOuterWall", -1600, -1600, -20000, kStorey1, 1000, 500, -15000, kStorey1, 1},
    {"EndOnTheOuterWall", 1000, 500, -15000, kStorey1, -1600, -1600, -20000, kStorey1, 1},
    // An eye on a corner of the outline.
    {"EyeOnACorner", -2400, 2700, -20000, kStorey1, 1000, 500, -15000, kStorey1, 1},
    {"EndOnACorner", 1000, 500, -15000, kStorey1, -2400, 2700, -20000, kStorey1, 1},
    {"EyeOnTheOtherCorner", 2600, -2200, -14000, kStorey1, -700, 1900, -24000, kStorey1, 1},
    // An eye on the split's two-sided wall sees into either part, whichever part it is given in.
    {"EyeOnTheSplitGivenInAIntoB", 125, 250, -30000, kA, 1500, 200, -32000, kB, 1},
    {"EyeOnTheSplitGivenInAIntoA", 125, 250, -30000, kA, -1500, 300, -32000, kA, 1},
    {"EyeOnTheSplitGivenInBIntoA", 125, 250, -30000, kB, -1500, 300, -32000, kA, 1},
    {"EyeOnTheSplitGivenInBIntoB", 125, 250, -30000, kB, 1500, 200, -32000, kB, 1},
    // An end on the split named in the part the line comes from is reached; named in the other part it
    // lies on the wall, which the line reaches without crossing it.
    {"EndOnTheSplitNamedInB", 1500, 200, -32000, kB, 125, 250, -30000, kB, 1},
    {"EndOnTheSplitNamedInA", 1500, 200, -32000, kB, 125, 250, -30000, kA, 0},
    // An eye on the split's end corner, on the outline: A's split wall starts there, so the line from A
    // crosses it at its first point and goes on into B; B's split wall ends there, and a wall is crossed
    // from its first point up to, not including, its end, so the line from B never enters A.
    {"EyeOnTheSplitsCornerIntoB", -200, -1800, -30000, kA, 1500, 200, -32000, kB, 1},
    {"EyeOnTheSplitsCornerFromBIntoA", -200, -1800, -30000, kB, -1500, 300, -32000, kA, 0},
    {"EyeOnTheSplitsOtherCornerIntoA", 450, 2300, -30000, kB, -1500, 300, -32000, kA, 1},
    {"EyeOnTheSplitsOtherCornerFromAIntoB", 450, 2300, -30000, kA, 1500, 200, -32000, kB, 0},
    // Up and down through two bunches, through B and through A.
    {"UpThroughTheSecondPart", 300, 400, -20000, kStorey1, 1100, -100, -45000, kTop, 1},
    {"DownThroughTheFirstPart", -1800, 600, -45000, kTop, -1100, 200, -20000, kStorey1, 1},
    {"FromTheBottomToTheTop", 300, 400, -6000, kBottom, 1100, -100, -45000, kTop, 1},
    {"FromTheTopToTheBottom", -1800, 600, -45000, kTop, -1100, 200, -6000, kBottom, 1},
    // Ending exactly on the plane between B and the top: the end named in B is reached, named in the top
    // it lies on the plane, not above it, and the line never leaves B.
    {"EndOnThePlaneNamedBelow", 300, 400, -20000, kStorey1, 1100, -100, kPlane23, kB, 1},
    {"EndOnThePlaneNamedAbove", 300, 400, -20000, kStorey1, 1100, -100, kPlane23, kTop, 0},
    // The floor twin: from the top down to the plane between storey 1 and A.
    {"EndOnTheLowerPlaneNamedAbove", -1800, 600, -45000, kTop, -1100, 200, kPlane12, kA, 1},
    {"EndOnTheLowerPlaneNamedBelow", -1800, 600, -45000, kTop, -1100, 200, kPlane12, kStorey1, 0},
    // An eye exactly on a plane: given in the storey the line goes into, it sees on.
    {"EyeOnThePlaneGivenAbove", 300, 400, kPlane12, kB, 1100, -100, -45000, kTop, 1},
    {"EyeOnThePlaneGivenBelowLooksDown", 300, 400, kPlane12, kStorey1, 900, 700, -5000, kBottom, 1},
    // Given in the storey on the other side, the eye is not strictly beyond the plane it stands on.
    {"EyeOnThePlaneGivenBelowLooksUp", 300, 400, kPlane12, kStorey1, 1100, -100, -45000, kTop, 0},
    {"EyeOnThePlaneGivenAboveLooksDown", 300, 400, kPlane12, kB, 900, 700, -5000, kBottom, 0},
    // Through the split's wall exactly at the height of A's ceiling (at (125, 250), halfway): the line
    // leaves A there through its ceiling into the top storey, which has no wall along the split; exactly
    // at A's floor it leaves into storey 1 below. Both directions.
    {"ThroughTheSplitExactlyAtTheCeiling", -1175, 350, -37000, kA, 1425, 150, -41000, kTop, 1},
    {"DownThroughTheSplitLineExactlyAtItsTop", 1425, 150, -41000, kTop, -1175, 350, -37000, kA, 1},
    {"ThroughTheSplitExactlyAtTheFloor", -1175, 350, -28000, kA, 1425, 150, -24000, kStorey1, 1},
    {"UpThroughTheSplitLineExactlyAtItsFoot", 1425, 150, -24000, kStorey1, -1175, 350, -28000, kA, 1},
    // Ending exactly on the outermost planes, inside their own storeys.
    {"EndOnTheTopCeiling", 300, 400, -20000, kStorey1, 1100, -100, kTopCeiling, kTop, 1},
    {"EndOnTheBottomFloor", -1800, 600, -45000, kTop, -1100, 200, kBottomFloor, kBottom, 1},
};

class StackedSightTest : public StackedQueryTest, public ::testing::WithParamInterface<SightCase> {};

TEST_P(StackedSightTest, Cansee) {
    const SightCase& c = GetParam();
    load(tower());
    EXPECT_EQ(cansee(kCX + c.x1, kCY + c.y1, c.z1, static_cast<int16_t>(c.s1), kCX + c.x2, kCY + c.y2, c.z2,
                     static_cast<int16_t>(c.s2), 1),
              c.visible);
}

INSTANTIATE_TEST_SUITE_P(Cases, StackedSightTest, ::testing::ValuesIn(kSightCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace stacked_query
