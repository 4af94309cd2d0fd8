// Sector and wall geometry of the lit renderer: change detection, texture coordinates recomputed here
// from their definitions, wall parts, plane bases and degenerate input.
#include "engine/art/tiles.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_geometry.h"
#include "engine/map/geometry.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_state.h"
#include "tests/luster/luster_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cmath>
#include <vector>

namespace {

class LusterGeometryTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        initDivisionTables();
        initLookupTables();
        lustergl::install();
        xdim = 640;
        ydim = 480;
        tiles_setSize(0, 64, 64);
        tiles_setSize(5, 64, 32);
        tiles_setSize(6, 48, 40); // not powers of two: pw 32, ph 32
    }
    void start(const GenMap& map) {
        lustergl::loadMap(map);
        ASSERT_EQ(luster_startup(), 1);
    }
    LogCapture log;
};

bool finite(const LusterPlane& plane) {
    for (const auto& row : plane.tbn)
        for (float f : row)
            if (!std::isfinite(f)) return false;
    for (float f : plane.plane)
        if (!std::isfinite(f)) return false;
    for (int i = 0; i < plane.vertcount; i++)
        if (!std::isfinite(plane.buffer[i].u) || !std::isfinite(plane.buffer[i].v)) return false;
    return true;
}

bool identity(const LusterPlane& plane) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (plane.tbn[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

TEST_F(LusterGeometryTest, UnchangedMapIsOnlyCompared) {
    start(genmap_roomsWithWindows(2, 2));
    // Every index of a good triangulation names a point of its sector: no warning.
    EXPECT_FALSE(log.contains("sad sector"));
    const int calls = lustergl::state().calls;
    std::vector<int32_t> revisions;
    for (int s = 0; s < numsectors; s++)
        revisions.push_back(lusterSectors[s]->revision);
    for (int s = 0; s < numsectors; s++)
        luster_refreshSector(int16_t(s));
    for (int w = 0; w < numwalls; w++)
        luster_refreshWall(int16_t(w));
    EXPECT_EQ(lustergl::state().calls, calls);
    for (int s = 0; s < numsectors; s++) {
        EXPECT_EQ(lusterSectors[s]->revision, revisions[size_t(s)]);
        EXPECT_TRUE(lusterSectors[s]->flags & LUSTER_UP_TO_DATE);
    }
    for (int w = 0; w < numwalls; w++)
        EXPECT_TRUE(lusterWalls[w]->flags & LUSTER_UP_TO_DATE);
}

TEST_F(LusterGeometryTest, VisibilityAloneReuploadsAndRaisesTheRevisionSoWallsFollow) {
    start(genmap_twoRooms());
    const int32_t revision = lusterSectors[1]->revision;
    sectors[1].visibility = 9; // written without the counter
    lustergl::state().subData.clear();
    luster_refreshSector(1);
    EXPECT_EQ(lusterSectors[1]->revision, revision + 1);
    ASSERT_EQ(lustergl::state().subData.size(), 2u);
    EXPECT_EQ(lustergl::state().subData[0].first, 2 * sectors[1].wallptr * 24);
    EXPECT_EQ(lustergl::state().subData[1].first, (2 * sectors[1].wallptr + 4) * 24);

    // The wall between the rooms sees the neighbour's new revision and is rebuilt.
    lustergl::state().subData.clear();
    luster_refreshWall(1);
    EXPECT_FALSE(lustergl::state().subData.empty());
    EXPECT_EQ(lusterWalls[1]->revision, lusterSectors[0]->revision + lusterSectors[1]->revision);
    // Again: nothing to do.
    lustergl::state().subData.clear();
    luster_refreshSector(1);
    luster_refreshWall(1);
    EXPECT_TRUE(lustergl::state().subData.empty());
}

TEST_F(LusterGeometryTest, ChangeCountersRebuildTextureCoordinatesAndWalls) {
    start(genmap_boxRoom());
    sectors[0].floorxpanning = 128;
    sectorChangeCount[0]++;
    luster_refreshSector(0);
    // 128 x 64 / (64 x 256) added to every u.
    EXPECT_NEAR(lusterSectors[0]->floor.buffer[0].u, float(walls[0].x) / (64 * 16) + 0.5f, 1e-6);

    walls[2].xpanning = 16;
    wallChangeCount[2]++;
    lustergl::state().subData.clear();
    luster_refreshWall(2);
    EXPECT_FALSE(lustergl::state().subData.empty());
    EXPECT_NEAR(lusterWalls[2]->wall.buffer[0].u, 16.0f / 64, 1e-6);
}

// A ceiling whose picture animates takes the frame's tile when the clock moves, though the floor and
// every byte of the sector stay as they were: its texture coordinates become those of a ceiling made
// with that tile.
TEST_F(LusterGeometryTest, AnAnimatedCeilingAloneFollowsItsFrame) {
    GenMap map = genmap_boxRoom();
    map.sectors[0].ceilingpicnum = 6;
    start(map);
    std::vector<std::pair<float, float>> expected;
    for (int i = 0; i < lusterSectors[0]->ceil.vertcount; i++)
        expected.push_back({lusterSectors[0]->ceil.buffer[i].u, lusterSectors[0]->ceil.buffer[i].v});
    luster_shutdown();

    tileAnim[5].frames = 1;
    tileAnim[5].typeSpeed = 2 << 6; // forward, a frame per tick
    frameClock = 0;
    map.sectors[0].ceilingpicnum = 5;
    start(map);
    ASSERT_NE(lusterSectors[0]->ceil.buffer[1].u, expected[1].first);
    frameClock = 1; // tile 6
    luster_refreshSector(0);
    for (int i = 0; i < lusterSectors[0]->ceil.vertcount; i++) {
        EXPECT_FLOAT_EQ(lusterSectors[0]->ceil.buffer[i].u, expected[size_t(i)].first) << i;
        EXPECT_FLOAT_EQ(lusterSectors[0]->ceil.buffer[i].v, expected[size_t(i)].second) << i;
    }
    tileAnim[5] = {};
    frameClock = 0;
}

TEST_F(LusterGeometryTest, EqualHeightsSkipTheWall) {
    GenMap map = genmap_boxRoom();
    map.sectors[0].ceilingz = map.sectors[0].floorz = 4096;
    r_pr_verbosity = 2;
    start(map);
    for (int w = 0; w < 4; w++)
        EXPECT_TRUE(log.has(LOG_PR, "Skipped wall " + std::to_string(w) + "."));
    EXPECT_FALSE(lusterWalls[0]->flags & LUSTER_UP_TO_DATE);
}

TEST_F(LusterGeometryTest, EqualFloorsHaveNoLowerPartUnlessMasked) {
    GenMap map = genmap_twoRooms();
    start(map);
    const LusterWall* w = lusterWalls[1];
    EXPECT_EQ(w->parts, 0);
    EXPECT_EQ(w->wall.buffer, nullptr);
    const LusterSector* own = lusterSectors[0];
    const int a = 1, b = walls[1].point2 - sectors[0].wallptr;
    EXPECT_EQ(w->mask.buffer[0].y, own->floor.buffer[a].y);
    EXPECT_EQ(w->mask.buffer[0].x, own->floor.buffer[a].x);
    EXPECT_EQ(w->mask.buffer[1].z, own->floor.buffer[b].z);
    EXPECT_EQ(w->mask.buffer[3].x, own->ceil.buffer[a].x);
    EXPECT_EQ(w->mask.buffer[3].y, own->ceil.buffer[a].y);

    // Masked: the lower quad is built from the neighbour's floor, yet no lower part exists.
    map.walls[1].cstat = 0x10;
    start(map);
    ASSERT_NE(lusterWalls[1]->wall.buffer, nullptr);
    EXPECT_EQ(lusterWalls[1]->parts & 1, 0);

    // A raised neighbour floor and a lowered neighbour ceiling make both parts.
    map.walls[1].cstat = 0;
    map.sectors[1].floorz = -2048;
    map.sectors[1].ceilingz = -8192;
    start(map);
    const LusterWall* both = lusterWalls[1];
    EXPECT_EQ(both->parts, 3);
    // Lower quad: own floor at A, own floor at B, neighbour floor at B, at A (GL y = -z / 16).
    EXPECT_FLOAT_EQ(both->wall.buffer[0].y, 0.0f);
    EXPECT_FLOAT_EQ(both->wall.buffer[2].y, 128.0f);
    EXPECT_FLOAT_EQ(both->wall.buffer[3].y, 128.0f);
    // Upper quad: neighbour ceiling at A, B, own ceiling at B, A.
    EXPECT_FLOAT_EQ(both->over.buffer[0].y, 512.0f);
    EXPECT_FLOAT_EQ(both->over.buffer[2].y, 1024.0f);
    EXPECT_FLOAT_EQ(both->over.buffer[3].y, 1024.0f);
    // The mask spans the opening between them.
    EXPECT_FLOAT_EQ(both->mask.buffer[0].y, 128.0f);
    EXPECT_FLOAT_EQ(both->mask.buffer[3].y, 512.0f);
}

// The texture coordinates of a floor point, from their definition.
struct PlanePoint {
    double u, v;
};
PlanePoint expectedFloor(int s, int i, double pointY, double firstY) {
    const sector& sec = sectors[s];
    const int tile = sec.floorpicnum;
    const wall& w = walls[sec.wallptr + i];
    const wall& w0 = walls[sec.wallptr];
    const wall& w1 = walls[w0.point2];
    double p = w.x, q = -double(w.y);
    if (sec.floorstat & 0x40) {
        const long double dx = (long double)w1.x - w0.x, dy = (long double)w1.y - w0.y;
        const long double len = std::sqrt(dx * dx + dy * dy);
        const int32_t r = vectorLength(int64_t(dx), int64_t(dy));
        const long double scale = (sec.floorstat & 2) ? (r ? len * classicInverse(r) / 1073741824.0L : 0)
                                                      : len * (r ? 1048576 / r : 1024) / 1048576.0L;
        // Rotate the point's offset from the first point so that the first wall runs along an axis.
        const long double a = std::atan2(dy, dx) + M_PI / 2;
        const long double ox = (w.x - w0.x) * scale, oy = (w0.y - w.y) * scale;
        p = double(ox * std::sin(a) + oy * std::cos(a));
        q = double(ox * std::cos(a) - oy * std::sin(a));
    }
    if ((sec.floorstat & 0x42) == 0x42) {
        const double d = std::trunc(pointY - firstY);
        q = (q < 0 ? -1 : 1) * std::hypot(q, d);
    }
    double sCoord = (sec.floorstat & 4) ? q : p, tCoord = (sec.floorstat & 4) ? p : q;
    if (sec.floorstat & 0x10) sCoord = -sCoord;
    if (sec.floorstat & 0x20) tCoord = -tCoord;
    const double k = (sec.floorstat & 8) ? 8 : 16;
    const double width = tileSize[tile].x, height = tileSize[tile].y;
    const double pw = 1 << (tileSizeBits[tile] & 15), ph = 1 << (tileSizeBits[tile] >> 4);
    return {sCoord / (width * k) + sec.floorxpanning * pw / (width * 256),
            tCoord / (height * k) + sec.floorypanning * ph / (height * 256)};
}

TEST_F(LusterGeometryTest, FloorTextureCoordinatesFollowTheirDefinition) {
    const uint16_t stats[] = {0, 0x8, 0x4, 0x10, 0x20, 0x34, 0x40, 0x48, 0x44, 0x70, 0x42, 0x4a, 0x2};
    for (int tile : {5, 6}) {
        for (uint16_t stat : stats) {
            SCOPED_TRACE(testing::Message() << "tile " << tile << " stat " << stat);
            // An irregular pentagon at map-range coordinates, its first wall askew.
            GenMap map;
            genmap_addSector(map, {{-300000, 200000},
                                   {-250000, 260000},
                                   {310000, 240000},
                                   {290000, -180000},
                                   {-280000, -220000}});
            map.sectors[0].floorstat = stat;
            map.sectors[0].floorpicnum = int16_t(tile);
            map.sectors[0].floorxpanning = 40;
            map.sectors[0].floorypanning = 200;
            map.sectors[0].floorheinum = (stat & 2) ? 512 : 0;
            map.sectors[0].floorz = 65536;
            map.sectors[0].ceilingz = -65536;
            start(map);
            const LusterSector* record = lusterSectors[0];
            for (int i = 0; i < 5; i++) {
                const PlanePoint e =
                    expectedFloor(0, i, record->floor.buffer[i].y, record->floor.buffer[0].y);
                EXPECT_NEAR(record->floor.buffer[i].u, e.u, 1e-4 * std::max(1.0, std::fabs(e.u))) << i;
                EXPECT_NEAR(record->floor.buffer[i].v, e.v, 1e-4 * std::max(1.0, std::fabs(e.v))) << i;
            }
            EXPECT_TRUE(finite(record->floor));
        }
    }
}

// The square of a first wall of 46341 units or more does not fit 32 bits.
TEST_F(LusterGeometryTest, RelativeAlignmentOfALongFirstWall) {
    for (int32_t length : {46341, 60000, 400000}) {
        SCOPED_TRACE(length);
        GenMap map;
        genmap_addSector(map, {{0, 0}, {length, 0}, {length, 1000}, {0, 1000}});
        map.sectors[0].floorstat = 0x40;
        map.sectors[0].floorpicnum = 5;
        start(map);
        const LusterSector* record = lusterSectors[0];
        for (int i = 0; i < 4; i++) {
            const PlanePoint e = expectedFloor(0, i, 0, 0);
            ASSERT_TRUE(std::isfinite(record->floor.buffer[i].u));
            EXPECT_NEAR(record->floor.buffer[i].u, e.u, 1e-4 * std::max(1.0, std::fabs(e.u))) << i;
            EXPECT_NEAR(record->floor.buffer[i].v, e.v, 1e-4 * std::max(1.0, std::fabs(e.v))) << i;
        }
    }
}

TEST_F(LusterGeometryTest, ZeroLengthFirstWallCollapsesRelativeCoordinatesToThePanning) {
    for (uint16_t stat : {0x40, 0x42}) {
        GenMap map;
        genmap_addSector(map, {{0, 0}, {0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}});
        map.sectors[0].floorstat = stat;
        map.sectors[0].floorheinum = stat & 2 ? 256 : 0;
        map.sectors[0].floorpicnum = 5;
        map.sectors[0].floorxpanning = 32;
        map.sectors[0].floorypanning = 64;
        start(map);
        for (int i = 0; i < 5; i++) {
            EXPECT_FLOAT_EQ(lusterSectors[0]->floor.buffer[i].u, 32.0f * 64 / (64 * 256)) << i;
            EXPECT_FLOAT_EQ(lusterSectors[0]->floor.buffer[i].v, 64.0f * 32 / (32 * 256)) << i;
        }
    }
}

TEST_F(LusterGeometryTest, ScaleIsEightWithStatBitThreeElseSixteen) {
    EXPECT_EQ(luster_surfaceScale(0x8), 8.0f);
    EXPECT_EQ(luster_surfaceScale(0x0), 16.0f);
    EXPECT_EQ(luster_surfaceScale(0xfff7), 16.0f);
    GenMap map = genmap_boxRoom(); // corners at +-1024
    map.sectors[0].floorstat = 0x8;
    map.sectors[0].floorpicnum = 0;
    start(map);
    EXPECT_FLOAT_EQ(std::fabs(lusterSectors[0]->floor.buffer[0].u), 1024.0f / (64 * 8));
    EXPECT_FLOAT_EQ(std::fabs(lusterSectors[0]->ceil.buffer[0].u), 1024.0f / (64 * 16));
}

TEST_F(LusterGeometryTest, OneSidedWallTextureCoordinates) {
    struct Case {
        uint16_t cstat;
        uint8_t ypanning;
    };
    const Case cases[] = {{0, 0}, {0x4, 0}, {0x8, 0}, {0x100, 0}, {0, 100}, {0x4, 250}, {0x10c, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cstat);
        GenMap map = genmap_boxRoom();
        map.sectors[0].floorz = 8192;
        map.sectors[0].ceilingz = -8192;
        GenWall& w = map.walls[0];
        w.picnum = 6;
        w.cstat = c.cstat;
        w.xrepeat = 12;
        w.yrepeat = 20;
        w.xpanning = 5;
        w.ypanning = c.ypanning;
        start(map);
        const LusterVertex* quad = lusterWalls[0]->wall.buffer;
        ASSERT_NE(quad, nullptr);
        // Recomputed: the 48 x 40 tile pans within 64 texels (its power of two, doubled as 40 > 32).
        const double p = 64, h = 40;
        int pan = c.ypanning;
        if (!(c.cstat & 4)) {
            const int d = int(std::lround(255.0 / p * (p - h)));
            if (pan > 256 - d) pan -= d;
        }
        const double v0 = p * (pan % 256) / (h * 256);
        const double zref = (c.cstat & 4) ? 8192 : -8192;
        for (int i = 0; i < 4; i++) {
            const bool right = (i == 1 || i == 2) != bool(c.cstat & 8);
            EXPECT_NEAR(quad[i].u, (12 * 8.0 * right + 5) / 48, 1e-6) << i;
            const double z = (i < 2) ? 8192 : -8192;
            double v = (z - zref) / (h * 2048 / 20) + v0;
            if (c.cstat & 0x100) v = -v;
            EXPECT_NEAR(quad[i].v, v, 1e-5) << i;
        }
        EXPECT_EQ(lusterWalls[0]->parts, 1);
        EXPECT_EQ(memcmp(lusterWalls[0]->mask.buffer, quad, 4 * sizeof(LusterVertex)), 0);
    }
}

TEST_F(LusterGeometryTest, WallTextureScale) {
    // Tile 6: height 40, power 32 doubled to 64; d = round(255 / 64 x 24) = 96.
    const LusterTextureScale plain = luster_wallTextureScale(100, 6, 0);
    EXPECT_FLOAT_EQ(plain.fraction, 100.0f / (40 * 256));
    EXPECT_FLOAT_EQ(plain.offset, 64 * 100.0f / (40 * 256));
    EXPECT_FLOAT_EQ(luster_wallTextureScale(160, 6, 1).fraction, 160.0f / (40 * 256));
    EXPECT_FLOAT_EQ(luster_wallTextureScale(161, 6, 1).fraction, 65.0f / (40 * 256));
    // A tile without height pans nothing.
    EXPECT_EQ(luster_wallTextureScale(100, 9, 1).offset, 0.0f);
    EXPECT_EQ(luster_wallTextureScale(100, 9, 1).fraction, 0.0f);
}

// A basis is checked by its definition: the normal is a unit vector across two edges of the plane,
// and tbn inverts the rows {T, B, N}: tbn x N = (0, 0, 1).
TEST_F(LusterGeometryTest, WallBasisIsTheInverseOfItsTangentSpace) {
    GenMap map = genmap_boxRoom();
    map.walls[1].picnum = 0;
    start(map);
    const LusterPlane& plane = lusterWalls[1]->wall;
    ASSERT_TRUE(finite(plane));
    const double n[3] = {plane.plane[0], plane.plane[1], plane.plane[2]};
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-6);
    for (int e = 0; e < 2; e++) {
        const LusterVertex &a = plane.buffer[e], &b = plane.buffer[e + 1];
        EXPECT_NEAR(n[0] * (b.x - a.x) + n[1] * (b.y - a.y) + n[2] * (b.z - a.z), 0.0, 1e-3);
    }
    const LusterVertex& first = plane.buffer[0];
    EXPECT_NEAR(plane.plane[0] * first.x + plane.plane[1] * first.y + plane.plane[2] * first.z +
                    plane.plane[3],
                0, 1e-2);
    for (int r = 0; r < 3; r++) {
        const double value = plane.tbn[r][0] * n[0] + plane.tbn[r][1] * n[1] + plane.tbn[r][2] * n[2];
        EXPECT_NEAR(value, r == 2 ? 1.0 : 0.0, 1e-5) << r;
    }
    // The bottom edge runs along u alone and the side edge along v alone: the basis takes each to its
    // own texture axis.
    for (int e = 0; e < 2; e++) {
        SCOPED_TRACE(e);
        const LusterVertex &a = plane.buffer[e], &b = plane.buffer[e + 1];
        double d[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double du = double(b.u) - a.u, dv = double(b.v) - a.v;
        ASSERT_TRUE(e == 0 ? (du != 0 && dv == 0) : (du == 0 && dv != 0));
        const double want[3] = {e == 0 ? (du > 0 ? 1.0 : -1.0) : 0.0, e == 1 ? (dv > 0 ? 1.0 : -1.0) : 0.0,
                                0.0};
        for (int r = 0; r < 3; r++) {
            const double value =
                (plane.tbn[r][0] * d[0] + plane.tbn[r][1] * d[1] + plane.tbn[r][2] * d[2]) / length;
            EXPECT_NEAR(value, want[r], 1e-5) << r;
        }
    }
}

TEST_F(LusterGeometryTest, PlanesUnderThreeVerticesHaveNoBasis) {
    for (int walls_ : {0, 1, 2}) {
        SCOPED_TRACE(walls_);
        lustergl::install();
        mapdata_clear();
        numsectors = 1;
        sectors[0] = sector{};
        sectors[0].wallnum = int16_t(walls_);
        sectors[0].floorz = 1024;
        for (int i = 0; i < walls_; i++) {
            walls[i] = wall{};
            walls[i].x = 100 * i;
            walls[i].y = 50;
            walls[i].point2 = int16_t((i + 1) % walls_);
            walls[i].nextwall = walls[i].nextsector = -1;
        }
        numwalls = int16_t(walls_);
        ASSERT_EQ(luster_startup(), 1);
        for (const LusterPlane* plane : {&lusterSectors[0]->floor, &lusterSectors[0]->ceil}) {
            EXPECT_TRUE(identity(*plane));
            EXPECT_EQ(plane->plane[0], 0.0f);
            EXPECT_EQ(plane->plane[1], 0.0f);
            EXPECT_EQ(plane->plane[2], 0.0f);
            EXPECT_TRUE(finite(*plane));
        }
        for (int i = 0; i < walls_; i++)
            EXPECT_TRUE(finite(lusterWalls[i]->mask));
        LusterPlane empty = {};
        luster_computePlaneBasis(&empty);
        EXPECT_TRUE(identity(empty));
    }
}

TEST_F(LusterGeometryTest, DegenerateTextureCoordinatesGiveIdentityBasisAndNoNaN) {
    struct Case {
        int16_t picnum;
        uint8_t xrepeat, yrepeat;
    };
    // A tile without size, a tile with size but repeats of 0, and in both directions.
    const Case cases[] = {{9, 8, 8}, {0, 0, 8}, {0, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picnum);
        GenMap map = genmap_boxRoom();
        map.walls[0].picnum = c.picnum;
        map.walls[0].xrepeat = c.xrepeat;
        map.walls[0].yrepeat = c.yrepeat;
        map.sectors[0].floorpicnum = 9;
        start(map);
        EXPECT_TRUE(finite(lusterWalls[0]->wall));
        EXPECT_TRUE(identity(lusterWalls[0]->wall));
        EXPECT_TRUE(finite(lusterSectors[0]->floor));
        EXPECT_EQ(lusterSectors[0]->floor.buffer[2].u, 0.0f);
        EXPECT_EQ(lusterSectors[0]->floor.buffer[2].v, 0.0f);
    }
}

TEST_F(LusterGeometryTest, NextWallOutsideTheNextSectorMakesAOneSidedWall) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorz = -2048;
    map.walls[1].nextwall = 2; // a wall of sector 0, not of sector 1
    start(map);
    const LusterWall* w = lusterWalls[1];
    EXPECT_EQ(w->parts, 1);
    const LusterSector* own = lusterSectors[0];
    EXPECT_FLOAT_EQ(w->wall.buffer[0].y, own->floor.buffer[1].y);
    EXPECT_FLOAT_EQ(w->wall.buffer[2].y, own->ceil.buffer[2].y);

    map.walls[1].nextwall = 7; // the real partner: two-sided with a lower part
    start(map);
    EXPECT_EQ(lusterWalls[1]->parts, 1);
    EXPECT_FLOAT_EQ(lusterWalls[1]->wall.buffer[3].y, 128.0f);
}

// A wall whose next point lies past its sector's walls (a damaged loop) is built from its own point at
// both ends: a quad of no width, brought up to date like any other wall.
TEST_F(LusterGeometryTest, ANextPointPastTheSectorsWallsGivesAQuadOfNoWidth) {
    GenMap map = genmap_twoRooms();
    ASSERT_EQ(map.sectors[1].wallptr, 4);
    map.walls[3].point2 = 4; // the first wall of the next sector
    start(map);
    const LusterWall* record = lusterWalls[3];
    EXPECT_TRUE(record->flags & LUSTER_UP_TO_DATE);
    ASSERT_NE(record->wall.buffer, nullptr);
    const LusterSector* own = lusterSectors[0];
    const LusterVertex* quad = record->wall.buffer;
    const LusterVertex expected[4] = {own->floor.buffer[3], own->floor.buffer[3], own->ceil.buffer[3],
                                      own->ceil.buffer[3]};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(quad[i].x, expected[i].x) << i;
        EXPECT_EQ(quad[i].y, expected[i].y) << i;
        EXPECT_EQ(quad[i].z, expected[i].z) << i;
    }
}

// A sector record made for fewer points than its sector now has (walls added behind the renderer's
// back) leaves the walls that would read past its points alone; the walls within it are rebuilt.
TEST_F(LusterGeometryTest, WallsPastTheRecordsPointsAreLeftAlone) {
    start(genmap_boxRoom());
    LusterSector* own = lusterSectors[0];
    own->floor.vertcount = own->ceil.vertcount = 3;
    struct Row {
        int wall;
        bool rebuilt; // the wall's next point is within the record's first three
    };
    const Row rows[] = {{1, true}, {2, false}, {3, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wall);
        LusterWall* record = lusterWalls[row.wall];
        record->flags = uint8_t((record->flags | LUSTER_INVALIDATE) & ~LUSTER_UP_TO_DATE);
        luster_refreshWall(int16_t(row.wall));
        EXPECT_EQ((record->flags & LUSTER_UP_TO_DATE) != 0, row.rebuilt);
        EXPECT_EQ((record->flags & LUSTER_INVALIDATE) == 0, row.rebuilt);
    }
    own->floor.vertcount = own->ceil.vertcount = 4;
}

// Points that move without changing the number of triangles are triangulated again into the element
// buffers as they are: their storage is made again only when the triangulation outgrows it.
TEST_F(LusterGeometryTest, ATriangulationOfTheSameSizeReusesTheElementBuffers) {
    start(genmap_boxRoom());
    static int elementStores;
    elementStores = 0;
    static void (*dataFake)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;
    dataFake = gl.bufferData;
    gl.bufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        if (target == GL_ELEMENT_ARRAY_BUFFER) elementStores++;
        dataFake(target, size, data, usage);
    };
    LusterSector* record = lusterSectors[0];
    ASSERT_EQ(record->indicesCapacity, 6);
    lustergl::state().subData.clear();
    walls[0].x += 100;
    luster_refreshSector(0);
    gl.bufferData = dataFake;
    EXPECT_EQ(record->ceil.indicescount, 6);
    EXPECT_EQ(elementStores, 0);
    int indexWrites = 0;
    for (auto [offset, size] : lustergl::state().subData)
        indexWrites += (offset == 0 && size == 12) ? 1 : 0;
    EXPECT_EQ(indexWrites, 2); // the floor's and the ceiling's
}

TEST_F(LusterGeometryTest, UninitialisedSectorIsLogged) {
    start(genmap_boxRoom());
    luster_refreshSector(3);
    EXPECT_TRUE(log.has(LOG_PR, "Can't update uninitialized sector 3."));
    luster_refreshWall(-1);
    luster_refreshWall(400);
    // A wall whose sector has lost its record waits for it: the wall's change is taken once it is back.
    walls[2].xpanning = 16;
    wallChangeCount[2]++;
    LusterSector* const saved = lusterState.sectors[0];
    lusterState.sectors[0] = nullptr;
    const float before = lusterWalls[2]->wall.buffer[0].u;
    luster_refreshWall(2);
    EXPECT_EQ(lusterWalls[2]->wall.buffer[0].u, before);
    lusterState.sectors[0] = saved;
    luster_refreshWall(2);
    EXPECT_NEAR(lusterWalls[2]->wall.buffer[0].u, 16.0f / 64, 1e-6);
}

TEST_F(LusterGeometryTest, NullRenderThreeDoesNothing) {
    start(genmap_boxRoom());
    r_pr_nullrender = 3;
    walls[0].x += 64;
    const int calls = lustergl::state().calls;
    luster_refreshSector(0);
    luster_refreshWall(0);
    EXPECT_EQ(lustergl::state().calls, calls);
    EXPECT_EQ(lusterSectors[0]->floor.buffer[0].z, -float(walls[0].x - 64));
}

} // namespace

namespace {

TEST_F(LusterGeometryTest, HeightsAndPointsWrittenWithoutTheCounterAreSeen) {
    start(genmap_boxRoom());
    LusterSector* record = lusterSectors[0];
    const int32_t revision = record->revision;
    sectors[0].floorz = 4096;
    luster_refreshSector(0);
    EXPECT_FLOAT_EQ(record->floor.buffer[2].y, -256.0f);
    sectors[0].ceilingz = -32768;
    luster_refreshSector(0);
    EXPECT_FLOAT_EQ(record->ceil.buffer[1].y, 2048.0f);
    // A slope written alone (its stat bit was set with the counter before).
    sectors[0].floorstat |= 2;
    sectorChangeCount[0]++;
    luster_refreshSector(0);
    sectors[0].floorheinum = 4096;
    luster_refreshSector(0);
    int32_t ceilingZ = 0, floorZ = 0;
    sectorGetCeilFlorZ(0, walls[2].x, walls[2].y, &ceilingZ, &floorZ);
    EXPECT_FLOAT_EQ(record->floor.buffer[2].y, -float(floorZ) / 16);
    EXPECT_NE(floorZ, 4096);
    EXPECT_EQ(record->revision, revision + 4);

    // A point moved without the counter: position and texture coordinates follow.
    walls[2].x += 512;
    luster_refreshSector(0);
    EXPECT_FLOAT_EQ(record->floor.buffer[2].z, -float(walls[2].x));
    EXPECT_NEAR(record->ceil.buffer[2].u, float(walls[2].x) / (64 * 16), 1e-6);
}

TEST_F(LusterGeometryTest, WallQuadsJoinTheWallPointAndTheNextOne) {
    start(genmap_boxRoom());
    for (int w = 0; w < 4; w++) {
        SCOPED_TRACE(w);
        const LusterWall* record = lusterWalls[w];
        const LusterSector* own = lusterSectors[0];
        const int a = w, b = walls[w].point2;
        const LusterVertex* quad = record->wall.buffer;
        const LusterVertex expected[4] = {own->floor.buffer[a], own->floor.buffer[b], own->ceil.buffer[b],
                                          own->ceil.buffer[a]};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(quad[i].x, expected[i].x);
            EXPECT_EQ(quad[i].y, expected[i].y);
            EXPECT_EQ(quad[i].z, expected[i].z);
            // The outline: 4 positions at a stride of 5 floats, in the same order.
            EXPECT_EQ(record->outline[5 * i], expected[i].x);
            EXPECT_EQ(record->outline[5 * i + 1], expected[i].y);
            EXPECT_EQ(record->outline[5 * i + 2], expected[i].z);
        }
    }
}

TEST_F(LusterGeometryTest, RotatedCopyOnlyWithTheWallsBit) {
    tiles_setSize(7, 32, 64);
    tileRotatedCopy[6].copy = 7;
    for (uint16_t cstat : {0x0, 0x1000}) {
        GenMap map = genmap_boxRoom();
        map.walls[0].picnum = 6;
        map.walls[0].cstat = cstat;
        start(map);
        EXPECT_EQ(lusterWalls[0]->picnum, cstat ? 7 : 6);
        // u spans xrepeat x 8 texels of the picture shown.
        EXPECT_NEAR(lusterWalls[0]->wall.buffer[1].u, 8 * 8.0f / (cstat ? 32 : 48), 1e-6);
    }
}

// The lower part of a wall with swapped bottoms shows the other side's wall: a change there alone
// rebuilds it.
TEST_F(LusterGeometryTest, SwappedBottomsFollowTheOtherSidesWall) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorz = -2048;
    map.walls[1].cstat = 0x2;
    map.walls[7].picnum = 6;
    start(map);
    EXPECT_EQ(lusterWalls[1]->parts & 1, 1);
    EXPECT_NEAR(lusterWalls[1]->wall.buffer[0].u, 0.0f, 1e-6);
    for (auto change : {0, 1, 2}) {
        if (change == 0) walls[7].xpanning = 24;
        if (change == 1) walls[7].picnum = 0;
        if (change == 2) walls[7].ypanning = 100;
        luster_refreshWall(1);
        const float width = walls[7].picnum == 6 ? 48.0f : 64.0f;
        EXPECT_NEAR(lusterWalls[1]->wall.buffer[0].u, 24.0f / width, 1e-6) << change;
    }
    EXPECT_EQ(lusterWalls[1]->neighbourYpanning, 100);
}

} // namespace

namespace {

TEST_F(LusterGeometryTest, MaskedWallTextureCoordinates) {
    struct Case {
        uint16_t cstat;
        double zref;
    };
    // Own sector: floor 0, ceiling -16384; the other side: floor -1024, ceiling -12288.
    const Case cases[] = {{0x10, -12288}, {0x14, -1024},  {0x20, -12288},
                          {0x24, -16384}, {0x30, -12288}, {0x118, -12288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cstat);
        GenMap map = genmap_twoRooms();
        map.sectors[1].floorz = -1024;
        map.sectors[1].ceilingz = -12288;
        GenWall& w = map.walls[1];
        w.cstat = c.cstat;
        w.overpicnum = 6;
        w.picnum = 0;
        w.xrepeat = 10;
        w.yrepeat = 24;
        w.xpanning = 3;
        w.ypanning = 50;
        start(map);
        const LusterVertex* mask = lusterWalls[1]->mask.buffer;
        const double v0 = 50.0 / (40 * 256) * 64;
        const double z[4] = {-1024, -1024, -12288, -12288};
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(-16.0 * mask[i].y, z[i], 1e-3) << i;
            const bool right = (i == 1 || i == 2) != bool(c.cstat & 8);
            EXPECT_NEAR(mask[i].u, (10 * 8.0 * right + 3) / 48, 1e-6) << i;
            double v = (z[i] - c.zref) * 24 / (40 * 2048.0) + v0;
            if (c.cstat & 0x100) v = -v;
            EXPECT_NEAR(mask[i].v, v, 1e-5) << i;
        }
        EXPECT_EQ(lusterWalls[1]->parts, 3);
    }
}

// A masked picture whose height is a power of two pans by whole tile heights: the panning's scale is
// not doubled as for the 40-high picture above.
TEST_F(LusterGeometryTest, AMaskedPictureOfPowerOfTwoHeightPansByItsHeight) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorz = -1024;
    map.sectors[1].ceilingz = -12288;
    GenWall& w = map.walls[1];
    w.cstat = 0x10;
    w.overpicnum = 0; // 64 x 64
    w.yrepeat = 24;
    w.ypanning = 50;
    start(map);
    const LusterVertex* mask = lusterWalls[1]->mask.buffer;
    const double v0 = 50.0 / (64 * 256) * 64;
    const double z[4] = {-1024, -1024, -12288, -12288};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(mask[i].v, (z[i] + 12288) * 24 / (64 * 2048.0) + v0, 1e-5) << i;
}

// A neighbour's sloped floor that rises above this side's floor at one end of the wall only still
// makes a lower part.
TEST_F(LusterGeometryTest, ANeighbourFloorHigherAtOneEndMakesALowerPart) {
    GenMap map = genmap_twoRooms();
    // Sector 1's floor is hinged on its first wall (y = -1024, level with sector 0's floor there) and
    // rises towards y = 1024.
    genmap_setSlopes(map, 1, 0, -512);
    start(map);
    ASSERT_EQ(walls[sectors[1].wallptr].y, -1024);
    ASSERT_EQ(walls[walls[sectors[1].wallptr].point2].y, -1024);
    EXPECT_TRUE(lusterWalls[1]->parts & 0x1);
}

// A triangular room's floor and ceiling, three points each, have their unit normals: up for the
// floor, down for the ceiling (GL y is up).
TEST_F(LusterGeometryTest, ATriangleHasItsNormal) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {2048, 0}, {0, 2048}});
    start(map);
    ASSERT_EQ(lusterSectors[0]->floor.vertcount, 3);
    EXPECT_NEAR(lusterSectors[0]->floor.plane[1], 1.0f, 1e-6);
    EXPECT_NEAR(lusterSectors[0]->ceil.plane[1], -1.0f, 1e-6);
}

} // namespace
