// Wall clipping, column bounds, the sector scan, the depth order of walls and bunches, and the wall
// texture set-up, driven directly.
#include "tests/view3d/render_testutil.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_bunch.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_scan.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_view.h"
#include "engine/view3d/classic_walls.h"
#include "engine/video/engine.h"
#include "engine/view3d/loops.h"
#include "engine/core/upcalls.h"

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include "engine/video/videomode.h"
#include "engine/map/geometry.h"
#include "engine/map/mapfile.h"
#include "tests/support/logcapture.h"

using namespace rendertest;

namespace {

class ClassicScanTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        load(genmap_twoRooms());
        openFrame(160, 120);
    }
    // The scan entry of wall w after the last frame, or -1.
    int entryOf(int w) const {
        for (int e = 0; e < scanCount; e++)
            if (scanWall[e] == w) return e;
        return -1;
    }
    int findWall(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
        for (int w = 0; w < numwalls; w++)
            if (walls[w].x == x1 && walls[w].y == y1 && walls[walls[w].point2].x == x2 &&
                walls[walls[w].point2].y == y2)
                return w;
        return -1;
    }
    // Draws the two-rooms map from a camera in room `camera` twice, once without and once with the
    // sprites `edit(map, true)` adds in the other room (`edit(map, false)` makes the rest of the map the
    // same in both), and fails for each sprite pixel that did not replace a pixel of that far room.
    // `check` runs on each map once it is loaded and may stop the test. Returns the sprite pixels drawn.
    template <class Edit, class Check>
    int spritePixelsOverTheFarRoom(int32_t x, int32_t y, int32_t z, int angle, int16_t camera, int spriteTile,
                                   Edit edit, Check check) {
        const int16_t far = int16_t(1 - camera);
        std::vector<uint8_t> frames[2];
        for (int withSprite : {0, 1}) {
            GenMap map = genmap_twoRooms();
            edit(map, withSprite != 0);
            load(map);
            check();
            if (HasFatalFailure()) return 0;
            clearFrame();
            renderview_drawView(x, y, z, angle << 16, 100 << 16, camera, nullptr);
            frames[withSprite].assign(renderview_frame(), renderview_frame() + 160 * 120);
        }
        std::set<int> farColours = {ceilingColour(far), floorColour(far)};
        for (int w = sectors[far].wallptr; w < sectors[far].wallptr + sectors[far].wallnum; w++)
            farColours.insert(wallColour(w));
        int spritePixels = 0, wrong = 0;
        for (size_t k = 0; k < frames[1].size(); k++) {
            if (frames[1][k] != spriteTile) continue;
            spritePixels++;
            if (!farColours.count(frames[0][k]) && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << k % 160 << "," << k / 160 << " showed " << int(frames[0][k]);
            }
        }
        EXPECT_EQ(wrong, 0);
        return spritePixels;
    }
};

struct ClipCase {
    const char* what;
    int32_t ax, ay, bx, by;
    int visible;
    int32_t x1, d1, x2, d2;
};
// View 160 columns wide: half width 80.
const ClipCase kClips[] = {
    {"both ends left of the left edge", -1000, 500, -900, 600, 0, 0, 0, 0, 0},
    {"start depth below 256", 0, 100, 100, 1000, 0, 0, 0, 0, 0},
    // Ends nearer than 512 but not below 256 are kept.
    {"start depth 300", 0, 300, 100, 1000, 1, 81, 300, 88, 1000},
    {"end depth 300", -100, 1000, 0, 300, 1, 72, 1000, 80, 300},
    {"end on the right edge keeps its column", 0, 1000, 1000, 1000, 1, 81, 1000, 159, 1000},
    {"start moved onto the left edge", -2000, 1000, 1000, 1000, 1, 0, 1000, 159, 1000},
    {"end moved onto the right edge", 0, 1000, 3000, 1000, 1, 81, 1000, 159, 1000},
    {"behind the camera", 100, -500, -100, -500, 0, 0, 0, 0, 0},
    {"narrower than a column", 10, 1000, 11, 1000, 0, 0, 0, 0, 0},
    {"left half up to the centre", -500, 1000, 0, 1000, 1, 40, 1000, 80, 1000},
    // A start exactly on the right edge (ax = ay) is inside: its own column is the last one, and the end
    // beyond the edge comes back to it at the same depth.
    {"start exactly on the right edge", 1000, 1000, 2000, 1000, 1, 159, 1000, 159, 1000},
    {"start one unit right of the right edge", 1001, 1000, 2000, 1000, 0, 0, 0, 0, 0},
    {"start and end exactly on the right edge", 1000, 1000, 2000, 2000, 1, 159, 1000, 159, 2000},
};

TEST_F(ClassicScanTest, ClipWallToTheView) {
    for (const ClipCase& c : kClips) {
        SCOPED_TRACE(c.what);
        int32_t x1 = -7, d1 = -7, x2 = -7, d2 = -7;
        ASSERT_EQ(classicClipWallToView(c.ax, c.ay, c.bx, c.by, &x1, &d1, &x2, &d2), c.visible);
        if (c.visible) {
            EXPECT_EQ(x1, c.x1);
            EXPECT_EQ(d1, c.d1);
            EXPECT_EQ(x2, c.x2);
            EXPECT_EQ(d2, c.d2);
        } else {
            EXPECT_EQ(x1, -7); // nothing written
        }
    }
}

TEST_F(ClassicScanTest, FlatEdgesAboveBelowAndInsideTheView) {
    classicSetCamera(0, 0, 0, 0, 100 << 16);
    scanX1[0] = 0;
    scanX2[0] = 159;
    scanY1[0] = scanY2[0] = 256 * 1000;
    std::vector<int16_t> rows(160, -1);
    EXPECT_EQ(classicWallEdgeFlat(rows.data(), 0, -1000000) & 3, 3);
    for (int16_t r : rows)
        EXPECT_EQ(r, 0);
    EXPECT_EQ(classicWallEdgeFlat(rows.data(), 0, 1000000) & 12, 12);
    for (int16_t r : rows)
        EXPECT_EQ(r, viewHeight);
    // 5000 z units down at depth 1000 lie 20 rows below the horizon (row 60) in a 160-wide view:
    // 32768 * 5000 * 128 / (4096 * 256000).
    EXPECT_EQ(classicWallEdgeFlat(rows.data(), 0, 5000), 0);
    for (int16_t r : rows)
        EXPECT_EQ(r, 80);
}

TEST_F(ClassicScanTest, SlopedEdgesMeetTheSlopeAtTheWallsEnds) {
    sectors[0].ceilingstat |= 2;
    sectors[0].ceilingheinum = 1024;
    clearFrame();
    renderview_draw(-1900, 100, -8000, 0, 100 << 16, 0);
    const int w =
        findWall(0, -1024, 0, 1024) >= 0 ? findWall(0, -1024, 0, 1024) : findWall(0, 1024, 0, -1024);
    ASSERT_GE(w, 0);
    ASSERT_NE(w, sectors[0].wallptr);
    const int e = entryOf(w);
    ASSERT_GE(e, 0);
    ASSERT_GT(scanX1[e], 0);
    ASSERT_LT(scanX2[e], viewWidth - 1);
    std::vector<int16_t> sloped(160), atStart(160), atEnd(160);
    classicWallEdge(sloped.data(), e, 0, 0);
    const wall& a = walls[w];
    const wall& b = walls[a.point2];
    classicWallEdgeFlat(atStart.data(), e, getceilzofslope(0, a.x, a.y) - viewPosZ);
    classicWallEdgeFlat(atEnd.data(), e, getceilzofslope(0, b.x, b.y) - viewPosZ);
    EXPECT_NEAR(sloped[scanX1[e]], atStart[scanX1[e]], 1);
    EXPECT_NEAR(sloped[scanX2[e]], atEnd[scanX2[e]], 1);
    EXPECT_NE(atStart[scanX1[e]], atEnd[scanX2[e]]); // the slope shows

    // Along the first wall (the hinge) the sloped plane gives the flat plane's rows.
    const int first = sectors[0].wallptr;
    scanWall[0] = int16_t(first);
    scanX1[0] = 10;
    scanX2[0] = 100;
    scanY1[0] = scanY2[0] = 256 * 700;
    std::vector<int16_t> hinge(160), flat(160);
    EXPECT_EQ(classicWallEdge(hinge.data(), 0, 0, 0),
              classicWallEdgeFlat(flat.data(), 0, sectors[0].ceilingz - viewPosZ));
    EXPECT_EQ(hinge, flat);
}

TEST_F(ClassicScanTest, OneWayWallNeverBringsItsNeighbourIn) {
    const int w =
        findWall(0, -1024, 0, 1024) >= 0 ? findWall(0, -1024, 0, 1024) : findWall(0, 1024, 0, -1024);
    ASSERT_GE(w, 0);
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    EXPECT_TRUE(sectorSeen[0] & 2);
    walls[w].cstat |= 0x20;
    aimPointX = 80;
    aimPointY = 60;
    aimRequest = 2;
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    EXPECT_FALSE(sectorSeen[0] & 2);
    EXPECT_EQ(pixel(80, 60), wallColour(w)); // the over-picture, over the whole height
    EXPECT_EQ(aimKind, 4);
    EXPECT_EQ(aimIndex, w);
}

// A mirror pass draws only the columns of the camera's sector's two-sided walls (the mirror is seen
// through one), closing every other column before the first bunch: here the portal of the two rooms,
// seen at angles off the axes from both sides of the room, its columns found by casting each column's
// ray against the portal's segment.
TEST_F(ClassicScanTest, MirrorPassDrawsOnlyThePortalsColumns) {
    struct Pose {
        int32_t x, y;
        int angle;
    };
    const Pose poses[] = {{-1800, -600, 200}, {-1500, 700, 1900}, {-1900, 900, 1850}, {-1200, -800, 120}};
    constexpr int W = 160, H = 120;
    // The portal whole, and cut in two at y = 0 into two rooms beyond: the columns are those of both.
    GenMap split;
    // Its walls start on the portal's right part, so the part scanned last is not the rightmost.
    genmap_addSector(split, {{0, 0}, {0, 1024}, {-2048, 1024}, {-2048, -1024}, {0, -1024}});
    genmap_addSector(split, {{0, -1024}, {2048, -1024}, {2048, 0}, {0, 0}});
    genmap_addSector(split, {{0, 0}, {2048, 0}, {2048, 1024}, {0, 1024}});
    ASSERT_EQ(genmap_joinSectors(split, 0, 1), 1);
    ASSERT_EQ(genmap_joinSectors(split, 0, 2), 1);
    ASSERT_EQ(genmap_joinSectors(split, 1, 2), 1);
    for (int k = 0; k < 2 * 4; k++) {
        const Pose& p = poses[k % 4];
        if (k == 4) load(split);
        SCOPED_TRACE(testing::Message() << (k < 4 ? "one portal" : "two portals") << ", camera " << p.x << ","
                                        << p.y << " angle " << p.angle);
        uint8_t* mirror = nullptr;
        mirrorPass = 1;
        if (rendererCalls.mirrorBuffer) mirror = rendererCalls.mirrorBuffer();
        if (mirror) std::memset(mirror, SENTINEL, size_t(W) * H);
        clearFrame();
        renderview_draw(p.x, p.y, -8192, p.angle << 16, 100 << 16, 0);
        const uint8_t* f = mirror ? mirror : renderview_frame();
        mirrorPass = 0;
        const double a = p.angle * M_PI / 1024, c = std::cos(a), s = std::sin(a);
        int inside = 0, outside = 0;
        for (int x = 0; x < W; x++) {
            // The ray of column x meets the line x = 0 at y = p.y + t * dirY.
            const double lateral = (x - W / 2.0) / (W / 2.0);
            const double dirX = c - lateral * s, dirY = s + lateral * c;
            if (dirX <= 1e-9) {
                outside++;
                for (int y = 0; y < H; y++)
                    ASSERT_EQ(f[y * W + x], SENTINEL) << "column " << x << " row " << y;
                continue;
            }
            const double hitY = p.y + (-p.x / dirX) * dirY;
            if (std::fabs(std::fabs(hitY) - 1024) < 4) continue; // the ray passes a portal end
            const bool throughPortal = std::fabs(hitY) < 1024;
            (throughPortal ? inside : outside)++;
            for (int y = 0; y < H; y++) {
                if (throughPortal)
                    ASSERT_NE(f[y * W + x], SENTINEL) << "column " << x << " row " << y;
                else
                    ASSERT_EQ(f[y * W + x], SENTINEL) << "column " << x << " row " << y;
            }
        }
        EXPECT_GT(inside, 10);
        EXPECT_GT(outside, 10);
    }
}

TEST_F(ClassicScanTest, CameraOnAPortalLineSeesBothRoomsUnlessTheWallIsOneWay) {
    // The camera stands on the shared wall's line (x = 0), looking along it (+y): sector 0 lies to the
    // right on screen, sector 1 to the left. Only the rule for a camera on the line brings sector 1 in.
    const int w =
        findWall(0, -1024, 0, 1024) >= 0 ? findWall(0, -1024, 0, 1024) : findWall(0, 1024, 0, -1024);
    ASSERT_GE(w, 0);
    ASSERT_EQ(sectorofwall(w), 0);
    auto count = [&](int colour) {
        int n = 0;
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 160; x++)
                n += pixel(x, y) == colour;
        return n;
    };
    clearFrame();
    renderview_draw(0, 0, -8192, 512 << 16, 100 << 16, MAXSECTORS + 0);
    EXPECT_TRUE(sectorSeen[0] & 2);
    EXPECT_GT(count(floorColour(1)), 500);
    EXPECT_GT(count(floorColour(0)), 500);
    EXPECT_EQ(count(SENTINEL), 0);
    walls[w].cstat |= 0x20;
    clearFrame();
    renderview_draw(0, 0, -8192, 512 << 16, 100 << 16, MAXSECTORS + 0);
    EXPECT_FALSE(sectorSeen[0] & 2);
    EXPECT_EQ(count(floorColour(1)), 0);
    EXPECT_GT(count(floorColour(0)), 500);
}

TEST_F(ClassicScanTest, LowerPartWithBitOneTakesTheTileOfTheWallBehind) {
    // Sector 1's floor 4096 units up: from (-1000, 0) at z -8192 the step's lower part fills rows 77..92
    // of the middle column (depth 1000: 4 rows per 1000 z units below the horizon row 60).
    const int w =
        findWall(0, -1024, 0, 1024) >= 0 ? findWall(0, -1024, 0, 1024) : findWall(0, 1024, 0, -1024);
    ASSERT_GE(w, 0);
    const int behind = walls[w].nextwall;
    ASSERT_GE(behind, 0);
    sectors[1].floorz = -4096;
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    EXPECT_EQ(pixel(80, 85), wallColour(w));
    EXPECT_EQ(pixel(80, 70), floorColour(1));
    walls[w].cstat |= 2;
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    EXPECT_EQ(pixel(80, 85), wallColour(behind));
    EXPECT_EQ(pixel(80, 70), floorColour(1));
}

// A one-way wall (cstat bit 5) shows its over-picture, not its picture, over its whole height.
TEST_F(ClassicScanTest, OneWayWallShowsItsOverPicture) {
    const int w =
        findWall(0, -1024, 0, 1024) >= 0 ? findWall(0, -1024, 0, 1024) : findWall(0, 1024, 0, -1024);
    ASSERT_GE(w, 0);
    walls[w].cstat |= 0x20;
    walls[w].overpicnum = 77;
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    EXPECT_EQ(pixel(80, 60), 77);
    EXPECT_EQ(pixel(80, 30), 77);
}

TEST_F(ClassicScanTest, ScanStopsAtTheEntryLimitWithOneErrorAndDrawsWhatItHas) {
    // A 64 x 64 grid of 256-unit rooms seen diagonally across an 8192-column view: more portal and wall
    // faces than the scan holds.
    load(genmap_grid(4096, 256));
    openFrame(8192, 64);
    LogCapture log;
    clearFrame();
    renderview_draw(100, 100, -8192, 256 << 16, 100 << 16, 0);
    int drawn = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 8192; x++)
            drawn += pixel(x, y) != SENTINEL;
    EXPECT_EQ(log.count(LOG_ERROR), 1);
    EXPECT_TRUE(log.has(LOG_ERROR, "!!numscans"));
    EXPECT_LE(scanCount, 8191);
    // What was scanned before the stop is drawn: everything but the far rooms along the diagonal.
    EXPECT_GT(drawn, 8192 * 64 * 9 / 10);
    EXPECT_LT(drawn, 8192 * 64);
}

TEST_F(ClassicScanTest, WallSeenEdgeOnIsNotScanned) {
    // The camera stands on the line of the room's left wall (x = -2048), looking along it.
    const int w = findWall(-2048, 1024, -2048, -1024) >= 0 ? findWall(-2048, 1024, -2048, -1024)
                                                           : findWall(-2048, -1024, -2048, 1024);
    ASSERT_GE(w, 0);
    clearFrame();
    renderview_draw(-2048, 0, -8192, 512 << 16, 100 << 16, MAXSECTORS + 0);
    EXPECT_EQ(entryOf(w), -1);
    clearFrame();
    renderview_draw(-1000, 0, -8192, 1024 << 16, 100 << 16, 0);
    EXPECT_GE(entryOf(w), 0);
}

TEST_F(ClassicScanTest, NearerWallIsInFront) {
    load(genmap_sectorWithHole());
    clearFrame();
    // Looking along +x from (-1500, 0): the hole's face at x = -512 hides the outer wall at x = 2048.
    renderview_draw(-1500, 0, -8192, 0, 100 << 16, 0);
    int nearEntry = -1, farEntry = -1;
    for (int e = 0; e < scanCount; e++) {
        const wall& a = walls[scanWall[e]];
        const wall& b = walls[a.point2];
        if (a.x == -512 && b.x == -512) nearEntry = e;
        if (a.x == 2048 && b.x == 2048) farEntry = e;
    }
    ASSERT_GE(nearEntry, 0);
    ASSERT_GE(farEntry, 0);
    EXPECT_EQ(wallInFront(nearEntry, farEntry), 0);
    EXPECT_EQ(wallInFront(farEntry, nearEntry), 1);
    EXPECT_EQ(wallInFront(nearEntry, nearEntry), -1); // on its own line
}

TEST_F(ClassicScanTest, BunchesWithoutACommonColumnAreNotOrdered) {
    scanX1[0] = 0;
    scanX2[0] = 50;
    scanNext[0] = -1;
    scanX1[1] = 51;
    scanX2[1] = 159;
    scanNext[1] = -1;
    bunchStart[0] = bunchEnd[0] = 0;
    bunchStart[1] = bunchEnd[1] = 1;
    EXPECT_EQ(bunchInFront(0, 1), -1);
    EXPECT_EQ(bunchInFront(1, 0), -1);
}

TEST_F(ClassicScanTest, InvisibleSpritesAreNotGathered) {
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 500, 0, 0);   // ahead: gathered
    genmap_addSprite(map, 0, 500, 100, 0); // xrepeat 0
    map.sprites.back().xrepeat = 0;
    genmap_addSprite(map, 0, 500, -100, 0); // invisible
    map.sprites.back().cstat = 0x8000;
    genmap_addSprite(map, 0, 0, 500, 0);   // exactly beside the camera (cos * dx + sin * dy = 0)
    genmap_addSprite(map, 0, 500, 200, 0); // one-sided wall sprite facing away (angle 0, camera behind)
    map.sprites.back().cstat = 0x50;
    genmap_addSprite(map, 0, 500, -200, 0); // one-sided wall sprite facing the camera (angle 1024)
    map.sprites.back().cstat = 0x50;
    map.sprites.back().ang = 1024;
    load(map);
    clearFrame();
    renderview_draw(0, 0, -8192, 0, 100 << 16, 0);
    ASSERT_EQ(tspriteCount, 2);
    std::set<std::pair<int, int>> gathered;
    for (int i = 0; i < tspriteCount; i++)
        gathered.insert({tsprites[i].x, tsprites[i].y});
    EXPECT_EQ(gathered, (std::set<std::pair<int, int>>{{500, 0}, {500, -200}}));
}

// Which of two walls is nearer when an end of one lies on the other's line (as at every corner of a
// room): worked out by hand from the side of each line the camera and the other wall's free end lie on.
struct InFrontCase {
    const char* name;
    int ax1, ay1, ax2, ay2, bx1, by1, bx2, by2, camX, camY;
    int expected;
};
const InFrontCase kInFront[] = {
    {"b ends on a's line, camera on b's side", 0, 0, 1000, 0, 500, -1000, 500, 0, 500, -2000, 1},
    {"b ends on a's line, camera beyond a", 0, 0, 1000, 0, 500, -1000, 500, 0, 500, 2000, 0},
    {"b ends on a's line from the other side", 0, 0, 1000, 0, 500, 1000, 500, 0, 500, 2000, 1},
    {"the same, camera beyond a", 0, 0, 1000, 0, 500, 1000, 500, 0, 500, -2000, 0},
    {"b starts on a's line", 0, 0, 1000, 0, 500, 0, 500, -1000, 500, -2000, 1},
    {"b starts on a's line, other side", 0, 0, 1000, 0, 500, 0, 500, 1000, 500, -2000, 0},
    {"b wholly on a's line", 0, 0, 1000, 0, 200, 0, 700, 0, 500, -2000, -1},
    {"the walls cross", 0, 0, 1000, 0, 500, -1000, 500, 1000, -2000, -2000, -2},
};

TEST_F(ClassicScanTest, WallInFrontWithAnEndOnTheOtherWallsLine) {
    load(genmap_boxRoom());
    for (const InFrontCase& c : kInFront) {
        SCOPED_TRACE(c.name);
        // Walls 0 and 2 of the box: their ends are points 0, 1 and 2, 3.
        walls[0].x = c.ax1, walls[0].y = c.ay1, walls[1].x = c.ax2, walls[1].y = c.ay2;
        walls[2].x = c.bx1, walls[2].y = c.by1, walls[3].x = c.bx2, walls[3].y = c.by2;
        ASSERT_EQ(walls[0].point2, 1);
        ASSERT_EQ(walls[2].point2, 3);
        scanWall[0] = 0;
        scanWall[1] = 2;
        viewPosX = c.camX;
        viewPosY = c.camY;
        EXPECT_EQ(wallInFront(0, 1), c.expected);
    }
}

TEST_F(ClassicScanTest, WallTextureHeightPaths) {
    const int w = 0;
    tiles_setSize(30, 16, 48);
    tiles_setSize(31, 16, 1024);
    tiles_setSize(32, 16, 0);
    ASSERT_LE(mapLoadedVersion, 9);
    classicSetCamera(-1000, 0, -8192, 0, 100 << 16);

    classicSetupWallTile(w, 30);
    classicSetupWallTexY(w, 0, sectors[0].ceilingz, sectors[0].ceilingz);
    EXPECT_EQ(drawColumnShift, 32 - 6); // 48 rows tiled as 64 in maps of version 7 to 9
    const int32_t step = drawStepV;

    tileAnim[30].extraFlags = 2; // exact height
    classicSetupWallTile(w, 30);
    classicSetupWallTexY(w, 0, sectors[0].ceilingz, sectors[0].ceilingz);
    EXPECT_EQ(drawColumnShift, 0);
    EXPECT_EQ(loopTexHeight, 48u);

    classicSetupWallTile(w, 31);
    classicSetupWallTexY(w, 0, sectors[0].ceilingz, sectors[0].ceilingz);
    EXPECT_EQ(drawColumnShift, 0); // taller than 512: multiply path

    tileAnim[30].extraFlags = 0;
    walls[w].cstat |= 0x100; // y-flip runs the texture upward
    classicSetupWallTile(w, 30);
    classicSetupWallTexY(w, 0, sectors[0].ceilingz, sectors[0].ceilingz);
    EXPECT_EQ(drawStepV, -step);
    walls[w].cstat &= ~0x100;

    classicSetupWallTile(w, 32);
    classicSetupWallTexY(w, 0, sectors[0].ceilingz, sectors[0].ceilingz);
    EXPECT_EQ(drawColumnShift, -1); // no height: nothing drawn
}

// The wall columns between row limits that leave the view at one end: a wall part whose bottom is above
// the view at one end but inside it at the other (either way round) draws its visible rows; one whose tile
// has no width draws nothing.
TEST_F(ClassicScanTest, WallScanDrawsRowsInViewWhenOneEndLeavesIt) {
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    const int w = 0, tile = 40, x1 = 10, x2 = 20;
    tiles_setSize(41, 0, 16);
    int16_t top[160], bottom[160];
    int32_t scale[160], texU[160];
    for (int x = 0; x < 160; x++) {
        viewOpenTop[x] = 0;
        viewOpenBottom[x] = int16_t(viewHeight);
        scale[x] = 4096;
        texU[x] = 0;
    }
    for (int upward : {0, 1}) {
        SCOPED_TRACE(upward ? "bottom leaving the view at the first column" : "at the last column");
        for (int x = x1; x <= x2; x++) {
            top[x] = -40;
            bottom[x] = int16_t(upward ? 3 * (x - x1) - 5 : 25 - 3 * (x - x1));
        }
        for (const int pic : {tile, 41}) {
            clearFrame();
            classicSetupWallTile(w, pic);
            classicSetupWallTexY(w, 0, sectors[0].ceilingz, sectors[0].ceilingz);
            classicWallScan(x1, x2, top, bottom, scale, texU);
            int drawn = 0, wrong = 0;
            for (int y = 0; y < 120; y++)
                for (int x = 0; x < 160; x++) {
                    const bool inside = pic == tile && x >= x1 && x <= x2 && y < bottom[x];
                    drawn += pixel(x, y) != SENTINEL;
                    wrong += pixel(x, y) != (inside ? tile : SENTINEL);
                }
            EXPECT_EQ(wrong, 0) << "tile " << pic;
            EXPECT_GT(drawn, pic == tile ? 50 : -1);
        }
    }
    // A wall as near as can be in a map of high visibility: the product of visibility and scale passes
    // 2^32, and every column takes the last shade (shade rows here give 100 + shade).
    std::vector<uint8_t> saved(palookup[0], palookup[0] + 256 * shadeCount);
    for (int sh = 0; sh < shadeCount; sh++)
        std::memset(palookup[0] + 256 * sh, 100 + sh, 256);
    for (int x = x1; x <= x2; x++) {
        top[x] = 0;
        bottom[x] = 10;
        scale[x] = (1 << 16) + 1000 * x;
    }
    clearFrame();
    classicSetupWallTile(w, tile);
    classicSetupWallTexY(w, 0, sectors[0].ceilingz, sectors[0].ceilingz);
    drawVisibility = 1 << 20;
    classicWallScan(x1, x2, top, bottom, scale, texU);
    std::memcpy(palookup[0], saved.data(), saved.size());
    for (int x = x1; x <= x2; x++)
        EXPECT_EQ(pixel(x, 5), 100 + shadeCount - 1) << x;
}

TEST_F(ClassicScanTest, XFlipReversesTheTextureColumns) {
    clearFrame();
    renderview_draw(-1000, 300, -8192, 0, 100 << 16, 0);
    int e = -1;
    for (int k = 0; k < scanCount; k++)
        if (scanX2[k] - scanX1[k] > 20) e = k;
    ASSERT_GE(e, 0);
    const int w = scanWall[e];
    classicSetupWallTile(w, walls[w].picnum);
    classicPrepareWallColumns(e, w);
    std::vector<int32_t> plain(colTexU + scanX1[e], colTexU + scanX2[e] + 1);
    walls[w].cstat |= 8;
    classicPrepareWallColumns(e, w);
    const int32_t R = walls[w].xrepeat * 8;
    for (size_t k = 0; k < plain.size(); k++)
        EXPECT_EQ(colTexU[scanX1[e] + int(k)], R - 1 - plain[k]);
    // The columns run from 0 to R - 1 over the wall, rising left to right without the flip.
    EXPECT_LE(plain.front(), plain.back());
    for (int32_t u : plain) {
        EXPECT_GE(u, 0);
        EXPECT_LT(u, R);
    }
    // Every wall seen from poses off the axes, its ends inside the view or beyond its edges, flipped or
    // not: each column shows one of the wall's own texel columns, none from beyond its ends.
    const int poses[][4] = {
        {-1000, 300, 0, 0}, {-700, -450, 0, 150}, {-300, 520, 0, 1710}, {-1200, -100, 0, 1890}};
    int entries = 0;
    for (const auto& pose : poses) {
        clearFrame();
        renderview_draw(pose[0], pose[1], -8192, pose[3] << 16, 100 << 16, 0);
        for (int k = 0; k < scanCount; k++) {
            const int wk = scanWall[k];
            if (wk < 0 || wk >= numwalls) continue;
            const int32_t rk = walls[wk].xrepeat * 8;
            for (const int flip : {0, 8}) {
                walls[wk].cstat = uint16_t((walls[wk].cstat & ~8) | flip);
                classicSetupWallTile(wk, walls[wk].picnum);
                classicPrepareWallColumns(k, wk);
                for (int x = scanX1[k]; x <= scanX2[k]; x++) {
                    SCOPED_TRACE(testing::Message() << "pose angle " << pose[3] << ", wall " << wk
                                                    << ", flip " << flip << ", column " << x);
                    ASSERT_GE(colTexU[x], 0);
                    ASSERT_LT(colTexU[x], rk);
                }
                entries++;
            }
            walls[wk].cstat &= ~8;
        }
    }
    EXPECT_GT(entries, 12);
}

TEST_F(ClassicScanTest, PlaneBelowTheCameraIsNotSetUpAsACeiling) {
    classicSetCamera(-1000, 0, -8192, 0, 100 << 16);
    EXPECT_EQ(classicSetupFlatPlane(0, 0, 100, sectors[0].ceilingpicnum, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(classicSetupFlatPlane(0, 0, 0, sectors[0].ceilingpicnum, 0, 0, 0, 0, 0), 0); // at the camera
    // Aligned to a first wall of zero length: set up without dividing by zero.
    walls[walls[sectors[0].wallptr].point2].x = walls[sectors[0].wallptr].x;
    walls[walls[sectors[0].wallptr].point2].y = walls[sectors[0].wallptr].y;
    EXPECT_EQ(classicSetupFlatPlane(0, 0, -1000, sectors[0].ceilingpicnum, 0, 0x40, 0, 0, 0), 0);
}

} // namespace

namespace {

TEST_F(ClassicScanTest, MaskedFloorLeavesClearTexelsUnchanged) {
    // Tile 200: 16 x 16, columns 0-7 colour 200, columns 8-15 clear (255).
    std::vector<uint8_t> pixels(256, 200);
    std::fill(pixels.begin() + 128, pixels.end(), uint8_t(255));
    tiles_storePixels(200, 256, pixels.data());
    tiles_setSize(200, 16, 16);
    for (int s = 0; s < numsectors; s++) {
        sectors[s].floorpicnum = 200;
        sectors[s].floorstat = 0x80;
    }
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    int kept = 0, drawn = 0, other = 0;
    for (int y = 100; y < viewHeight; y++)
        for (int x = 0; x < viewWidth; x++) {
            const uint8_t p = pixel(x, y);
            kept += p == SENTINEL;
            drawn += p == 200;
            other += p != SENTINEL && p != 200;
        }
    EXPECT_GT(kept, 500);
    EXPECT_GT(drawn, 500);
    EXPECT_EQ(other, 0);
}

// A camera within sqrt(32) units of a portal's line gathers the sector behind it even facing away (the
// wall may be too near to be scanned); a camera farther off, facing away, does not. The same for a
// portal 2048 units long and one 500,000 long, whose length times the distance passes 2^18 (where the
// test used to give up) and 2^31.
TEST_F(ClassicScanTest, TheSectorBehindAPortalIsGatheredWhenTheCameraIsOnItsLine) {
    for (const int32_t half : {1024, 250000}) {
        GenMap map;
        genmap_addSector(map, {{-2 * half, -half}, {0, -half}, {0, half}, {-2 * half, half}}, 0, -16384);
        genmap_addSector(map, {{0, -half}, {2 * half, -half}, {2 * half, half}, {0, half}}, 0, -16384);
        genmap_joinSectors(map, 0, 1);
        load(map);
        for (const int32_t distance : {1, 5, 6, 100}) {
            SCOPED_TRACE(testing::Message() << "half " << half << " distance " << distance);
            renderview_draw(-distance, 17, -8192, 1024 << 16, 100 << 16, 0); // looking along -x
            const bool gathered = sectorSeen[0] & 2;
            EXPECT_EQ(gathered, distance * distance <= 32);
        }
    }
}

// A portal whose sector number is past the map's count (a damaged wall, or one into the slot of a sector
// the editor deleted, whose walls are still in the arrays) leads nowhere, even with the camera on the
// portal's line where a real portal brings its sector in at once: the frame is the same whether the slot
// still holds a room in view or holds nothing, and the slot is never marked seen.
TEST_F(ClassicScanTest, APortalPastTheSectorCountLeadsNowhereEvenFromItsLine) {
    GenMap map = genmap_twoRooms();
    // A third room drawn inside the first, ahead of the camera.
    genmap_addSector(map, {{-1700, -300}, {-1100, -500}, {-900, 400}, {-1600, 600}});
    load(map);
    ASSERT_EQ(numsectors, 3);
    const int w =
        findWall(0, -1024, 0, 1024) >= 0 ? findWall(0, -1024, 0, 1024) : findWall(0, 1024, 0, -1024);
    ASSERT_GE(w, 0);
    ASSERT_EQ(sectorofwall(w), 0);
    numsectors = 2;
    walls[w].nextsector = 2;
    std::vector<uint8_t> frames[2];
    for (int emptied : {0, 1}) {
        if (emptied) sectors[2].wallnum = 0;
        clearFrame();
        renderview_draw(-3, 310, -8192, 1090 << 16, 100 << 16, 0); // 3 units from the portal's line
        EXPECT_FALSE(sectorSeen[0] & 4);
        frames[emptied].assign(renderview_frame(), renderview_frame() + 160 * 120);
    }
    EXPECT_EQ(frames[0], frames[1]);
}

// A wall exactly one unit ahead, square to the view (256 depth units, the nearest depth a wall is kept
// at), is scanned and fills the view: looking each way along the axes from points along the walls.
TEST_F(ClassicScanTest, AWallOneUnitAheadFillsTheView) {
    load(genmap_boxRoom());
    const struct {
        int32_t x, y;
        int angle;
        int32_t wx1, wy1, wx2, wy2; // the wall ahead, either way round
    } poses[] = {{-1023, 137, 1024, -1024, -1024, -1024, 1024},
                 {1023, -211, 0, 1024, -1024, 1024, 1024},
                 {77, 1023, 512, -1024, 1024, 1024, 1024},
                 {-95, -1023, 1536, -1024, -1024, 1024, -1024}};
    for (const auto& p : poses) {
        SCOPED_TRACE(p.angle);
        const int w = findWall(p.wx1, p.wy1, p.wx2, p.wy2) >= 0 ? findWall(p.wx1, p.wy1, p.wx2, p.wy2)
                                                                : findWall(p.wx2, p.wy2, p.wx1, p.wy1);
        ASSERT_GE(w, 0);
        clearFrame();
        renderview_draw(p.x, p.y, -5000, p.angle << 16, 100 << 16, 0);
        int other = 0;
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 160; x++)
                other += pixel(x, y) != wallColour(w);
        EXPECT_EQ(other, 0);
    }
}

// A portal into a room whose ceiling meets its floor (a shut door) leaves no row open in its columns:
// the room behind is not gathered, nor marked seen. Opened a little it is; from either room, off the axes.
TEST_F(ClassicScanTest, TheRoomBehindAShutDoorIsNotGathered) {
    const struct {
        int32_t x, y;
        int angle;
        int16_t camera, door;
    } poses[] = {{-1300, 170, 60, 0, 1}, {1500, -260, 1000, 1, 0}};
    for (const auto& p : poses)
        for (const int32_t gap : {0, 2048}) {
            SCOPED_TRACE(testing::Message() << "camera in " << p.camera << ", gap " << gap);
            load(genmap_twoRooms());
            sectors[p.door].floorz = -3000;
            sectors[p.door].ceilingz = -3000 - gap;
            clearFrame();
            renderview_draw(p.x, p.y, -8192, p.angle << 16, 100 << 16, p.camera);
            EXPECT_EQ(bool(sectorSeen[0] & (1 << p.door)), gap > 0);
        }
}

// A camera below its sector's floor or above its ceiling (the editor lets it go anywhere): a one-sided
// wall still hides all that lies behind it in its columns; only a wall with a storey below (above) it
// keeps the rows under its floor (over its ceiling) open. Here the hole's near face hides the room's far
// wall.
TEST_F(ClassicScanTest, AOneSidedWallHidesWhatIsBehindItFromBelowTheFloor) {
    load(genmap_sectorWithHole());
    const int face = findWall(-512, -512, -512, 512) >= 0 ? findWall(-512, -512, -512, 512)
                                                          : findWall(-512, 512, -512, -512);
    const int far = findWall(2048, -2048, 2048, 2048) >= 0 ? findWall(2048, -2048, 2048, 2048)
                                                           : findWall(2048, 2048, 2048, -2048);
    ASSERT_GE(face, 0);
    ASSERT_GE(far, 0);
    for (const int32_t z : {-8192, 3000, -20000}) {
        SCOPED_TRACE(z);
        clearFrame();
        renderview_draw(-1500, 230, z, 30 << 16, 100 << 16, 0);
        const int e = entryOf(face);
        ASSERT_GE(e, 0);
        int faceShown = 0, farShown = 0;
        for (int x = scanX1[e] + 1; x < scanX2[e]; x++)
            for (int y = 0; y < 120; y++) {
                faceShown += pixel(x, y) == wallColour(face);
                farShown += pixel(x, y) == wallColour(far);
            }
        EXPECT_GT(faceShown, 100);
        EXPECT_EQ(farShown, 0);
    }
}

// A sprite in the room beyond a portal changes only pixels that show that room: from a camera higher
// than the far room's lower ceiling, the portal's upper part hides the top of a sprite far behind it
// (the top of a sprite there looks higher on screen than the portal's edge). Off the axes, both rooms.
TEST_F(ClassicScanTest, ASpriteBeyondAPortalShowsOnlyThroughTheOpening) {
    constexpr int SPRITE_TILE = 250;
    const struct {
        int32_t x, y, z;
        int angle;
        int16_t camera;
        int32_t spriteX, spriteY;
    } poses[] = {{-1700, 300, -9000, 70, 0, 1700, -500}, {1800, -200, -9500, 990, 1, -1750, 400}};
    for (const auto& p : poses) {
        SCOPED_TRACE(p.camera);
        const int16_t far = int16_t(1 - p.camera);
        const int spritePixels = spritePixelsOverTheFarRoom(
            p.x, p.y, p.z, p.angle, p.camera, SPRITE_TILE,
            [&](GenMap& map, bool withSprite) {
                map.sectors[size_t(far)].ceilingz = -6000;
                if (withSprite) {
                    genmap_addSprite(map, far, p.spriteX, p.spriteY, 0, SPRITE_TILE);
                    map.sprites.back().yrepeat = 90;
                    map.sprites.back().xrepeat = 120;
                }
            },
            [] {});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(spritePixels, 20);
    }
}

// The same from a camera below both ceilings, where the near room's sloped ceiling meets the portal
// lower than the far room's flat ceiling at one end and higher at the other: where the near ceiling
// is the lower one it hides the top of a tall sprite beyond the portal (the far ceiling's own row
// alone would let it show over the near ceiling). From either room, the slope both ways, the camera
// and the sprite off the axes.
TEST_F(ClassicScanTest, ASpriteBeyondAPortalStaysUnderANearSlopeThatIsLowerAtOneEnd) {
    constexpr int SPRITE_TILE = 250;
    const struct {
        int32_t x, y, z;
        int angle;
        int16_t camera;
        int16_t heinum;
        int32_t spriteX;
    } poses[] = {{-1700, -300, -3000, 90, 0, 900, 700},
                 {1750, 250, -2500, 1080, 1, -1100, -650},
                 {-1650, 350, -2800, 1970, 0, -950, 750},
                 {1800, -350, -3100, 960, 1, 1000, -600}};
    for (const auto& p : poses) {
        SCOPED_TRACE(testing::Message() << "camera in " << p.camera << ", slope " << p.heinum);
        const int16_t far = int16_t(1 - p.camera);
        const int spritePixels = spritePixelsOverTheFarRoom(
            p.x, p.y, p.z, p.angle, p.camera, SPRITE_TILE,
            [&](GenMap& map, bool withSprite) {
                map.sectors[size_t(far)].ceilingz = -11000;
                map.sectors[size_t(p.camera)].ceilingz = -11000 - (p.heinum > 0 ? 4500 : -4500);
                map.sectors[size_t(p.camera)].ceilingstat = 2;
                map.sectors[size_t(p.camera)].ceilingheinum = p.heinum;
                if (withSprite) {
                    // A row of sprites across the far room, so some stand where either ceiling is the lower.
                    for (int32_t y = -850; y <= 850; y += 340) {
                        genmap_addSprite(map, far, p.spriteX + y / 7, y, 0, SPRITE_TILE);
                        map.sprites.back().yrepeat = 250;
                        map.sprites.back().xrepeat = 70;
                    }
                }
            },
            [&] {
                // The near ceiling crosses the far one along the portal, and the camera is below both.
                const int32_t nearA = getceilzofslope(p.camera, 0, -1024),
                              nearB = getceilzofslope(p.camera, 0, 1024);
                ASSERT_TRUE((nearA < -11000 && nearB > -11000) || (nearA > -11000 && nearB < -11000))
                    << nearA << " " << nearB;
                ASSERT_GT(p.z, getceilzofslope(p.camera, p.x, p.y));
                ASSERT_GT(p.z, -11000);
            });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(spritePixels, 20);
    }
}

// The floor's twin: a camera above both floors, the near room's sloped floor meeting the portal higher
// than the far room's flat floor at one end and lower at the other. Where the near floor is the higher
// it hides the feet of the sprites standing beyond the portal (their own floor's row alone would not).
TEST_F(ClassicScanTest, SpritesBeyondAPortalStayAboveANearSlopedFloorThatIsHigherAtOneEnd) {
    constexpr int SPRITE_TILE = 250;
    const struct {
        int32_t x, y, z;
        int angle;
        int16_t camera;
        int16_t heinum;
        int32_t spriteX;
    } poses[] = {{-1700, -300, -7000, 90, 0, 900, 700},
                 {1750, 250, -7500, 1080, 1, -1100, -650},
                 {-1650, 350, -7200, 1970, 0, -950, 750},
                 {1800, -350, -6900, 960, 1, 1000, -600}};
    for (const auto& p : poses) {
        SCOPED_TRACE(testing::Message() << "camera in " << p.camera << ", slope " << p.heinum);
        const int16_t far = int16_t(1 - p.camera);
        const int spritePixels = spritePixelsOverTheFarRoom(
            p.x, p.y, p.z, p.angle, p.camera, SPRITE_TILE,
            [&](GenMap& map, bool withSprite) {
                map.sectors[size_t(far)].floorz = -1000;
                map.sectors[size_t(p.camera)].floorz = -1000 - (p.heinum > 0 ? 4500 : -4500);
                map.sectors[size_t(p.camera)].floorstat = 2;
                map.sectors[size_t(p.camera)].floorheinum = p.heinum;
                if (withSprite) {
                    for (int32_t y = -850; y <= 850; y += 340) {
                        genmap_addSprite(map, far, p.spriteX + y / 7, y, -1000, SPRITE_TILE);
                        map.sprites.back().yrepeat = 60;
                        map.sprites.back().xrepeat = 70;
                    }
                }
            },
            [&] {
                const int32_t nearA = getflorzofslope(p.camera, 0, -1024),
                              nearB = getflorzofslope(p.camera, 0, 1024);
                ASSERT_TRUE((nearA < -1000 && nearB > -1000) || (nearA > -1000 && nearB < -1000))
                    << nearA << " " << nearB;
                ASSERT_LT(p.z, getflorzofslope(p.camera, p.x, p.y));
            });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(spritePixels, 20);
    }
}

} // namespace
